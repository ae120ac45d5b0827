// Tests of image descriptions: extensions (round trip, byte layout,
// malformed records) and the colour table attached to a description.
#include <string>

#include "host/imaging_hooks.h"
#include "imaging_test_support.h"

namespace {

using namespace imaging_test;

// Builds image descriptions in handles and checks the extensions stored behind the 86-byte record,
// then the colour table kept as one of them. Add and Get wrap the two extension calls with
// strings, so a test can write data, read it back and compare. The colour-table tests use the same
// calls to look at the stored 'clut' bytes or to plant bad ones. Many failure tests keep a copy of
// the record's bytes and compare it afterwards, since a refused call must change nothing.
constexpr OSType kBmp = FourCharCode("bmp ");
constexpr OSType kBmp1 = FourCharCode("bmp1");
constexpr OSType kClut = FourCharCode("clut");

// The caller owns the handle. Data with zero bytes needs a string built with an explicit length,
// or it would end at the first zero.
Handle BytesHandle(const std::string& s) {
    Handle h = nullptr;
    EXPECT_EQ(HandleFromBytes(s.data(), &h, Size(s.size())), noErr);
    return h;
}

// The data handle is freed on return, so a later Get succeeds only if the record took a copy of
// the bytes.
OSErr Add(Handle record, const std::string& data, OSType type) {
    OwnedHandle h(BytesHandle(data));
    return ImageDescAddExtension(record, h.get(), type);
}

// An error and an extension without data both give an empty string; err tells them apart.
std::string Get(Handle record, OSType type, int32_t index, OSErr* err) {
    OwnedHandle out;
    *err = ImageDescGetExtension(record, out.out(), type, index);
    const auto bytes = out.contents();
    return std::string(bytes.begin(), bytes.end());
}

// Reads the record's first four bytes in the machine's own order, unlike the atoms behind the
// record, which are big-endian.
uint32_t SizeField(Handle record) { return U32At(*record); }

class ImageDescExtensions : public LeakCheckedTest {};

TEST_F(ImageDescExtensions, RoundTripByTypeAndIndex) {
    OwnedHandle record(NewDescription(8, -1));
    ASSERT_EQ(Add(record.get(), std::string("\0\0\0\1", 4), kBmp), noErr);
    ASSERT_EQ(Add(record.get(), std::string("\1", 1), kBmp1), noErr);
    ASSERT_EQ(Add(record.get(), "second", kBmp), noErr);
    // Each atom costs 8 bytes of header besides its data: 4, 1 and 6 bytes become 12, 9 and 14,
    // 121 in all with the record. The size field and the handle must grow together.
    EXPECT_EQ(SizeField(record.get()), 86u + 12 + 9 + 14);
    EXPECT_EQ(record.size(), 86 + 12 + 9 + 14);

    OSErr err;
    EXPECT_EQ(Get(record.get(), kBmp, 1, &err), std::string("\0\0\0\1", 4));
    EXPECT_EQ(err, noErr);
    EXPECT_EQ(Get(record.get(), kBmp1, 1, &err), std::string("\1", 1));
    // Indices start at 1 and count within one type, so the 'bmp1' atom stored between the two 'bmp
    // ' atoms is not counted.
    EXPECT_EQ(Get(record.get(), kBmp, 2, &err), "second");
    EXPECT_EQ(err, noErr);

    OwnedHandle out;
    EXPECT_EQ(ImageDescGetExtension(record.get(), out.out(), kBmp, 3), ErrImageExtensionNotFound);
    EXPECT_EQ(out.get(), nullptr);
    EXPECT_EQ(ImageDescGetExtension(record.get(), out.out(), FourCharCode("bmp2"), 1),
              ErrImageExtensionNotFound);
    EXPECT_EQ(ImageDescGetExtension(record.get(), out.out(), kBmp, 0), ErrBadParameter);
}

TEST_F(ImageDescExtensions, AtomsAreBigEndianSizeAndTypeAfterTheRecord) {
    OwnedHandle record(NewDescription(8, -1));
    ASSERT_EQ(Add(record.get(), "abc", FourCharCode("pxfm")), noErr);
    const std::vector<uint8_t> bytes = record.contents();
    ASSERT_EQ(bytes.size(), 86u + 11);
    const std::vector<uint8_t> atom(bytes.begin() + 86, bytes.end());
    EXPECT_EQ(atom, (std::vector<uint8_t>{0, 0, 0, 11, 'p', 'x', 'f', 'm', 'a', 'b', 'c'}));
}

TEST_F(ImageDescExtensions, EmptyDataAndTheRecordAsItsOwnData) {
    OwnedHandle record(NewDescription(8, -1));
    OwnedHandle empty(HandleAlloc(0));
    // A handle of size 0 is valid data and makes an atom of just the header, while a null handle
    // is refused.
    ASSERT_EQ(ImageDescAddExtension(record.get(), empty.get(), FourCharCode("none")), noErr);
    OSErr err;
    EXPECT_EQ(Get(record.get(), FourCharCode("none"), 1, &err), "");
    EXPECT_EQ(err, noErr);

    // The record's bytes as they were before the call become the data.
    const std::vector<uint8_t> before = record.contents();
    // Here the handle that grows is also the source. The data must be the 94 bytes from before the
    // call, without the new atom's header or the raised size field.
    ASSERT_EQ(ImageDescAddExtension(record.get(), record.get(), FourCharCode("self")), noErr);
    EXPECT_EQ(Get(record.get(), FourCharCode("self"), 1, &err), std::string(before.begin(), before.end()));
}

TEST_F(ImageDescExtensions, SlackBeyondTheSizeFieldIsNotPartOfTheRecord) {
    OwnedHandle record(NewDescription(8, -1));
    HandleSetSize(record.get(), 100);   // 14 bytes the size field does not count
    std::memset(*record.get() + 86, 0xEE, 14);
    OSErr err;
    // The text is dropped because the error is what counts: 0xEE bytes read as an atom would give
    // a huge size and the malformed error instead of not found.
    Get(record.get(), kBmp, 1, &err);
    EXPECT_EQ(err, ErrImageExtensionNotFound);
    ASSERT_EQ(Add(record.get(), "x", kBmp), noErr);
    EXPECT_EQ(SizeField(record.get()), 86u + 9);
    // The new atom starts at byte 86, over the slack, so the handle shrinks from 100 bytes to 95.
    EXPECT_EQ(record.size(), 86 + 9);
    EXPECT_EQ(Get(record.get(), kBmp, 1, &err), "x");
}

// Records whose sizes don't fit their handle: refused, never read beyond.
TEST_F(ImageDescExtensions, MalformedRecordsAreRefused) {
    struct Case {
        const char* what;
        uint32_t sizeField;
        std::vector<uint8_t> tail;   // bytes after the 86
    };
    // The handle holds 86 bytes plus the tail, so 94 fits an 8-byte tail exactly. An atom of size
    // 9 would end at 95, one too far. Size 0 would keep a walk on the same spot, and 0xFFFFFFFF
    // added to 86 in 32 bits wraps to 85, which looks in range. In the last case the wanted atom
    // is good, yet the lookup must still fail because of the one behind it.
    const std::vector<Case> cases = {
        {"size field below 86", 80, {}},
        {"size field beyond the handle", 200, {}},
        {"atom size 0", 94, {0, 0, 0, 0, 'b', 'm', 'p', ' '}},
        {"atom size below its header", 94, {0, 0, 0, 7, 'b', 'm', 'p', ' '}},
        {"atom beyond the record", 94, {0, 0, 0, 9, 'b', 'm', 'p', ' '}},
        {"atom size wrapping", 94, {0xFF, 0xFF, 0xFF, 0xFF, 'b', 'm', 'p', ' '}},
        {"a partial atom header", 90, {0, 0, 0, 8}},
        {"a good atom, then a bad one", 104,
         {0, 0, 0, 9, 'b', 'm', 'p', ' ', 1, 0, 0, 0, 99, 'j', 'u', 'n', 'k', 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedHandle record(NewDescription(8, -1));
        HandleSetSize(record.get(), Size(86 + c.tail.size()));
        if (!c.tail.empty()) std::memcpy(*record.get() + 86, c.tail.data(), c.tail.size());
        // Written last and in the machine's order, since HandleSetSize changes the handle but not
        // the field.
        std::memcpy(*record.get(), &c.sizeField, 4);
        const std::vector<uint8_t> before = record.contents();

        OwnedHandle out;
        EXPECT_EQ(ImageDescGetExtension(record.get(), out.out(), kBmp, 1), ErrImageDescriptionMalformed);
        EXPECT_EQ(out.get(), nullptr);
        EXPECT_EQ(Add(record.get(), "x", kBmp1), ErrImageDescriptionMalformed);
        EXPECT_EQ(ImageDescGetColorTable(record.get(), out.out()), ErrImageDescriptionMalformed);
        // The table itself is well formed, so the refusal can only come from the record.
        OwnedHandle table(NewTable({{0, 0, 0}}));
        EXPECT_EQ(ImageDescSetColorTable(record.get(), table.get()), ErrImageDescriptionMalformed);
        EXPECT_EQ(record.contents(), before);
    }
}

TEST_F(ImageDescExtensions, ShortHandlesAndMissingArguments) {
    // 40 bytes cannot hold the 86-byte record: that is malformed, whereas a missing handle is a
    // bad parameter.
    OwnedHandle shortRecord(HandleAllocClear(40));
    OwnedHandle out;
    EXPECT_EQ(ImageDescGetExtension(shortRecord.get(), out.out(), kBmp, 1), ErrImageDescriptionMalformed);
    EXPECT_EQ(ImageDescGetExtension(nullptr, out.out(), kBmp, 1), ErrBadParameter);

    OwnedHandle record(NewDescription(8, -1));
    EXPECT_EQ(ImageDescGetExtension(record.get(), nullptr, kBmp, 1), ErrBadParameter);
    EXPECT_EQ(ImageDescAddExtension(record.get(), nullptr, kBmp), ErrBadParameter);
    EXPECT_EQ(ImageDescAddExtension(nullptr, record.get(), kBmp), ErrBadParameter);

    // A stale data handle is reported by the memory services.
    Handle stale = HandleAlloc(4);
    HandleFree(stale);
    EXPECT_EQ(ImageDescAddExtension(record.get(), stale, kBmp), ErrBadHandle);
    EXPECT_EQ(SizeField(record.get()), 86u);
}

TEST_F(ImageDescExtensions, OutOfMemoryLeavesTheRecordAsItWas) {
    OwnedHandle record(NewDescription(8, -1));
    ASSERT_EQ(Add(record.get(), "one", kBmp), noErr);
    const std::vector<uint8_t> before = record.contents();
    // Made before the failure scope opens, so that the allocation made to fail belongs to the call
    // under test.
    OwnedHandle data(BytesHandle("two"));
    {
        auto failing = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(ImageDescAddExtension(record.get(), data.get(), kBmp), ErrOutOfMemory);
    }
    EXPECT_EQ(record.contents(), before);
    {
        auto failing = host::AllocationFailureScope::Nth(1);
        OwnedHandle out;
        EXPECT_EQ(ImageDescGetExtension(record.get(), out.out(), kBmp, 1), ErrOutOfMemory);
        EXPECT_EQ(out.get(), nullptr);
    }
}

// ---- The attached colour table --------------------------------------------------

class ImageDescColorTable : public LeakCheckedTest {};

// A positive id names the table, even against the depth: depth 8 with id 40 gives the grey ramp.
// With -1 or 0 and nothing attached the depth decides, as in depth 36 with id 0.
TEST_F(ImageDescColorTable, WithoutAnAttachedTableTheDefaultOfTheIdOrDepth) {
    struct Case {
        int16_t depth, id;
        uint32_t seed;       // = the default table's id
        size_t count;
        // Entry 0 is white in all these tables, so entry 1 is the first that tells them apart:
        // 0xCCCC in blue for the 8-bit colours, 0xFEFE (254 * 257) for the 8-bit greys.
        RGBColorRecord index1;
    };
    const std::vector<Case> cases = {
        {8, -1, 8, 256, {0xFFFF, 0xFFFF, 0xCCCC}},
        {8, 8, 8, 256, {0xFFFF, 0xFFFF, 0xCCCC}},
        {8, 40, 40, 256, {0xFEFE, 0xFEFE, 0xFEFE}},    // an 8-bit grey image
        {40, -1, 40, 256, {0xFEFE, 0xFEFE, 0xFEFE}},
        {36, 0, 36, 16, {0xEEEE, 0xEEEE, 0xEEEE}},
        {4, 36, 36, 16, {0xEEEE, 0xEEEE, 0xEEEE}},
        {1, -1, 1, 2, {0, 0, 0}},
        {34, -1, 34, 4, {0xAAAA, 0xAAAA, 0xAAAA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " id " << c.id);
        OwnedHandle record(NewDescription(c.depth, c.id));
        OwnedHandle table;
        ASSERT_EQ(ImageDescGetColorTable(record.get(), table.out()), noErr);
        const TableView v = ReadTable(table.get());
        EXPECT_EQ(v.seed, c.seed);
        ASSERT_EQ(v.colors.size(), c.count);
        EXPECT_TRUE(v.colors[1] == c.index1);
        // 8 bytes of header and 8 per entry, so 256 colours take 2056 bytes with no slack.
        EXPECT_EQ(table.size(), Size(8 + 8 * c.count));
    }
}

TEST_F(ImageDescColorTable, DeepRecordsHaveNoDefault) {
    for (int16_t depth : {16, 24, 32}) {
        OwnedHandle record(NewDescription(depth, -1));
        OwnedHandle table;
        // Direct depths have no default table to fall back on, so the call fails and leaves the
        // output null.
        EXPECT_EQ(ImageDescGetColorTable(record.get(), table.out()), ErrNoColorTable);
        EXPECT_EQ(table.get(), nullptr);
    }
    OwnedHandle record(NewDescription(8, -1));
    EXPECT_EQ(ImageDescGetColorTable(record.get(), nullptr), ErrBadParameter);
}

TEST_F(ImageDescColorTable, SetAttachesACopyAndMakesTheIdZero) {
    const std::vector<RGBColorRecord> colors = {{0x1000, 0x2000, 0x3000}, {0xFFFF, 0, 0}, {0, 0, 0}};
    OwnedHandle record(NewDescription(8, -1));
    ASSERT_EQ(Add(record.get(), "kept", kBmp), noErr);
    // Seed 0 stands for a table that has not been given a seed yet; attaching it must assign one.
    OwnedHandle source(NewTable(colors, 0));
    ASSERT_EQ(ImageDescSetColorTable(record.get(), source.get()), noErr);

    int16_t id;
    std::memcpy(&id, *record.get() + ImageFormatOffsets::kColorTableId, 2);
    EXPECT_EQ(id, 0);
    OwnedHandle got;
    ASSERT_EQ(ImageDescGetColorTable(record.get(), got.out()), noErr);
    ASSERT_NE(got.get(), source.get());
    const TableView v = ReadTable(got.get());
    ASSERT_EQ(v.colors.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(v.colors[i] == colors[i]);
    // A seed of 0 would equal the id 0 that codecs compare it with.
    EXPECT_GE(v.seed, kFirstColorTableSeed);

    OSErr err;
    // Attaching a table adds or replaces just the 'clut' atom, and other extensions stay readable.
    EXPECT_EQ(Get(record.get(), kBmp, 1, &err), "kept");
}

TEST_F(ImageDescColorTable, SetReplacesTheTableAndKeepsAssignedSeeds) {
    OwnedHandle record(NewDescription(8, -1));
    OwnedHandle first(NewTable({{1, 2, 3}}, 7));
    OwnedHandle second(NewTable({{4, 5, 6}, {7, 8, 9}}, 5000));
    ASSERT_EQ(ImageDescSetColorTable(record.get(), first.get()), noErr);
    ASSERT_EQ(ImageDescSetColorTable(record.get(), second.get()), noErr);
    OwnedHandle out;
    // A second 'clut' atom would mean the table was appended, and the lookup of index 1 would go
    // on finding the old one.
    EXPECT_EQ(ImageDescGetExtension(record.get(), out.out(), kClut, 2), ErrImageExtensionNotFound);
    OwnedHandle got;
    ASSERT_EQ(ImageDescGetColorTable(record.get(), got.out()), noErr);
    const TableView v = ReadTable(got.get());
    // Just a seed of 0 is replaced; 5000 comes back as it was given.
    EXPECT_EQ(v.seed, 5000u);
    ASSERT_EQ(v.colors.size(), 2u);
    EXPECT_TRUE(v.colors[1] == (RGBColorRecord{7, 8, 9}));
}

TEST_F(ImageDescColorTable, TheAttachedTableIsStoredBigEndian) {
    OwnedHandle record(NewDescription(8, -1));
    OwnedHandle table(NewTable({{0x1234, 0x5678, 0x9ABC}}, 0x01020304));
    ASSERT_EQ(ImageDescSetColorTable(record.get(), table.get()), noErr);
    OwnedHandle data;
    ASSERT_EQ(ImageDescGetExtension(record.get(), data.out(), kClut, 1), noErr);
    // In order: the seed, two zero bytes, the count minus one (0 for a single colour), then the
    // entry's index 0 and its red, green and blue.
    EXPECT_EQ(data.contents(), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56,
                                                     0x78, 0x9A, 0xBC}));
}

TEST_F(ImageDescColorTable, BadTablesAreRefused) {
    OwnedHandle record(NewDescription(8, -1));
    const std::vector<uint8_t> before = record.contents();
    OwnedHandle shortTable(NewTable({{1, 2, 3}, {4, 5, 6}}));
    // The count field still says two entries, which need 24 bytes, but the handle is cut to 16.
    HandleSetSize(shortTable.get(), 8 + 8);   // claims two entries, holds one
    EXPECT_EQ(ImageDescSetColorTable(record.get(), shortTable.get()), ErrBadParameter);
    EXPECT_EQ(ImageDescSetColorTable(record.get(), nullptr), ErrBadParameter);
    EXPECT_EQ(record.contents(), before);

    // An attached table whose bytes do not hold its count.
    ASSERT_EQ(Add(record.get(), std::string("\0\0\0\0\0\0\0\5", 8), kClut), noErr);
    OwnedHandle got;
    // The stored count minus one is 5, so six entries or 48 bytes should follow the header, and
    // none do. A bad table inside the record is a malformed description, while one passed by the
    // caller is a bad parameter.
    EXPECT_EQ(ImageDescGetColorTable(record.get(), got.out()), ErrImageDescriptionMalformed);
    EXPECT_EQ(got.get(), nullptr);
}

TEST_F(ImageDescColorTable, OutOfMemory) {
    OwnedHandle record(NewDescription(8, -1));
    OwnedHandle table(NewTable({{1, 2, 3}}));
    const std::vector<uint8_t> before = record.contents();
    {
        auto failing = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(ImageDescSetColorTable(record.get(), table.get()), ErrOutOfMemory);
    }
    // The id must not be 0 already when storing the table fails, or the record would point to a
    // table it lacks.
    EXPECT_EQ(record.contents(), before);
    {
        auto failing = host::AllocationFailureScope::Nth(1);
        OwnedHandle got;
        EXPECT_EQ(ImageDescGetColorTable(record.get(), got.out()), ErrOutOfMemory);
        EXPECT_EQ(got.get(), nullptr);
    }
}

}  // namespace
