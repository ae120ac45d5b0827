// BMP files drawn end to end: opened through the graphics importers, drawn
// by the base graphics importer through the decompression driver and the
// BMP decompressor. Files from independent encoders are compared with an
// independent decoder's pictures; hand-made files with what their bytes say.
#include <cstdlib>
#include <memory>

#include "host/graphics_importer.h"
#include "tests/bmp/bmp_support.h"

namespace bmptest {
namespace {

using Fixtures = BmpTest;
using HandMade = BmpTest;
using BaseImporter = BmpTest;

// Draws the importer's image into a new 32-bit picture of its natural size.
std::unique_ptr<Picture> DrawArgb(ComponentInstance importer, ComponentResult* result) {
    // A null picture comes back only when the bounds cannot be read. After a later error the
    // picture exists but may be undrawn, so callers check the result before using it.
    RectRecord bounds{};
    *result = GraphicsImporterGetNaturalBounds(importer, &bounds);
    if (*result != noErr) return nullptr;
    // Right and bottom serve as width and height, which holds for natural bounds that start at 0,
    // 0.
    auto picture = std::make_unique<Picture>(bounds.right, bounds.bottom, 32);
    *result = GraphicsImporterSetDestination(importer, &picture->map);
    if (*result == noErr) *result = GraphicsImporterDraw(importer);
    // The map whose address was given to the importer lives on the heap with the picture, so it
    // does not move when the pointer is returned.
    return picture;
}

// R, G, B of every pixel, rows top-down, and whether every alpha is 0xFF.
std::vector<uint8_t> RgbOf(const Picture& p, bool* opaque) {
    // Going through Row skips any row padding, so the result is packed like the .rgb24 reference
    // files and can be compared with them directly.
    std::vector<uint8_t> rgb;
    *opaque = true;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // Bytes are alpha, red, green, blue. Alpha is only checked, and the other three are
            // copied.
            const uint8_t* px = p.Row(y) + 4 * x;
            *opaque = *opaque && px[0] == 0xFF;
            rgb.insert(rgb.end(), px + 1, px + 4);
        }
    }
    return rgb;
}

// The 16-bit destination keeps 5 bits of green: the reference's 6-bit green
// (widened by repeating its top bits) loses its lowest bit and is widened
// again from 5.
std::vector<uint8_t> WithFiveBitGreen(std::vector<uint8_t> rgb) {
    // Green is the second byte of each triple, hence the start at 1.
    for (size_t i = 1; i < rgb.size(); i += 3) {
        // The first shift recovers the six bits, the second drops the lowest. A byte of 134 holds
        // 33, which becomes 16 and is widened to 128 | 4 = 132.
        const uint32_t g5 = (rgb[i] >> 2) >> 1;
        rgb[i] = uint8_t(g5 << 3 | g5 >> 2);
    }
    return rgb;
}

// Each name stands for a pair of data files: the .bmp that is drawn and the .rgb24 picture it is
// compared with.
const char* const kFixtureNames[] = {"4bit",     "bgr24",    "bgra", "monob",    "pal8",      "rgb555le",
                                     "rgb565le", "rle8",     "im-v5-24", "im-v5-565", "im-v5-argb"};

// A new 5-6-5 file in the list above must be named here too. Otherwise its six-bit reference green
// is compared with the five bits that were drawn.
bool IsFiveSixFive(const std::string& name) { return name == "rgb565le" || name == "im-v5-565"; }

TEST_F(Fixtures, EveryFileDrawsAsTheReferenceDecoderDrewIt) {
    for (const char* name : kFixtureNames) {
        OwnedHandle ref;
        ASSERT_EQ(host::NewFileDataReference(DataPath(std::string(name) + ".bmp"), &ref.h), noErr);
        OpenImporter open(ref.h, kDataRefTypeURL);
        ASSERT_EQ(open.result, noErr) << name;
        ComponentResult r;
        auto picture = DrawArgb(open.importer, &r);
        // This has to stop the test, since the picture may be null after an error.
        ASSERT_EQ(r, noErr) << name;
        EXPECT_TRUE(picture->GuardsIntact()) << name;
        bool opaque = false;
        const std::vector<uint8_t> drawn = RgbOf(*picture, &opaque);
        std::vector<uint8_t> expected = ReadFile(DataPath(std::string(name) + ".rgb24"));
        if (IsFiveSixFive(name)) expected = WithFiveBitGreen(expected);
        EXPECT_EQ(drawn.size(), expected.size()) << name;
        // Compared inside EXPECT_TRUE so that a mismatch reports the file's name without printing
        // both pictures.
        EXPECT_TRUE(drawn == expected) << name;
        EXPECT_TRUE(opaque) << name;
    }
}

TEST_F(Fixtures, FiveSixFiveFilesKeepRedAndBlueExactly) {
    OwnedHandle ref;
    ASSERT_EQ(host::NewFileDataReference(DataPath("rgb565le.bmp"), &ref.h), noErr);
    OpenImporter open(ref.h, kDataRefTypeURL);
    ASSERT_EQ(open.result, noErr);
    ComponentResult r;
    auto picture = DrawArgb(open.importer, &r);
    ASSERT_EQ(r, noErr);
    bool opaque;
    const std::vector<uint8_t> drawn = RgbOf(*picture, &opaque);
    const std::vector<uint8_t> reference = ReadFile(DataPath("rgb565le.rgb24"));
    ASSERT_EQ(drawn.size(), reference.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        if (i % 3 == 1) {
            // Losing the lowest of six bits moves green only a little: the six-bit value 1 widens
            // to 4 in the reference and to 0 when drawn. Red and blue have five bits on both sides
            // and must be equal.
            EXPECT_LE(std::abs(int(drawn[i]) - int(reference[i])), 8) << i;
        } else {
            EXPECT_EQ(drawn[i], reference[i]) << i;
        }
    }
}

TEST_F(Fixtures, AHandleReferenceDrawsLikeTheFile) {
    for (const char* name : kFixtureNames) {
        const std::vector<uint8_t> bytes = ReadFile(DataPath(std::string(name) + ".bmp"));
        OwnedHandle data, ref;
        ASSERT_EQ(HandleFromBytes(bytes.data(), &data.h, Size(bytes.size())), noErr);
        // A handle reference is a small block that holds the data's handle itself, not the data,
        // hence the address and size of data.h. The data has to stay alive for as long as the
        // importer reads through the reference.
        ASSERT_EQ(HandleFromBytes(&data.h, &ref.h, sizeof data.h), noErr);
        OpenImporter open(ref.h, kDataRefTypeHandle);
        ASSERT_EQ(open.result, noErr) << name;
        ComponentResult r;
        auto fromHandle = DrawArgb(open.importer, &r);
        ASSERT_EQ(r, noErr) << name;
        OwnedHandle fileRef;
        ASSERT_EQ(host::NewFileDataReference(DataPath(std::string(name) + ".bmp"), &fileRef.h), noErr);
        OpenImporter fromFile(fileRef.h, kDataRefTypeURL);
        auto picture = DrawArgb(fromFile.importer, &r);
        // The second open has no check of its own; a failure there shows up as an error from
        // DrawArgb.
        ASSERT_EQ(r, noErr) << name;
        // Compares the whole pictures, alpha included, not just the colours.
        EXPECT_EQ(fromHandle->Copy(), picture->Copy()) << name;
    }
}

TEST_F(Fixtures, AnEightBitDestinationGetsTheFilesIndices) {
    const std::vector<uint8_t> bytes = ReadFile(DataPath("pal8.bmp"));
    ASSERT_GT(bytes.size(), 54u);
    // The BMP file header keeps the offset of the pixels at byte 10. Only its low 16 bits are
    // read, which is enough for a small file.
    const uint32_t offset = uint32_t(bytes[10] | bytes[11] << 8);
    // Width and height are four-byte fields at 18 and 22. Their low bytes suffice as long as both
    // are below 256 and the height is positive, meaning bottom-up rows.
    const int width = bytes[18], height = bytes[22];
    OwnedHandle ref;
    ASSERT_EQ(host::NewFileDataReference(DataPath("pal8.bmp"), &ref.h), noErr);
    OpenImporter open(ref.h, kDataRefTypeURL);
    ASSERT_EQ(open.result, noErr);
    Picture picture(width, height, 8);
    ASSERT_EQ(GraphicsImporterSetDestination(open.importer, &picture.map), noErr);
    ASSERT_EQ(GraphicsImporterDraw(open.importer), noErr);
    // Stored rows are padded to a multiple of four bytes, so a width of 37 takes 40.
    const uint32_t rowBytes = uint32_t((width + 3) & ~3);
    for (int y = 0; y < height; ++y) {
        // The file stores its bottom row first, so picture row 0 is the last one stored.
        const uint8_t* stored = bytes.data() + offset + size_t(height - 1 - y) * rowBytes;
        EXPECT_EQ(picture.RowBytes(y, size_t(width)), std::vector<uint8_t>(stored, stored + width)) << y;
    }
}

// ---- Hand-made files ---------------------------------------------------------------------

// Sixteen colours, index i = (i x 16, 255 - i x 16, i).
std::vector<std::array<uint8_t, 3>> SixteenColours() {
    std::vector<std::array<uint8_t, 3>> c;
    // Index 3 is 48, 207, 3. No two entries share a value in any channel, so a wrong index shows
    // in the expected bytes.
    for (int i = 0; i < 16; ++i) c.push_back({uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i)});
    return c;
}

// The picture an index grid (rows top-down) shows through SixteenColours.
std::vector<uint8_t> RgbOfIndices(const std::vector<std::vector<int>>& rows) {
    // Indices must lie between 0 and 15, as they are used unchecked.
    const auto colours = SixteenColours();
    std::vector<uint8_t> rgb;
    for (const auto& row : rows) {
        for (int i : row) rgb.insert(rgb.end(), colours[size_t(i)].begin(), colours[size_t(i)].end());
    }
    return rgb;
}

// Draws a file held in memory through a handle reference. An error at opening or drawing gives an
// empty vector and leaves its code in the result. The checks here are EXPECTs because the function
// returns a value.
std::vector<uint8_t> Drawn(const std::vector<uint8_t>& file, ComponentResult* result) {
    OwnedHandle data, ref;
    EXPECT_EQ(HandleFromBytes(file.data(), &data.h, Size(file.size())), noErr);
    EXPECT_EQ(HandleFromBytes(&data.h, &ref.h, sizeof data.h), noErr);
    OpenImporter open(ref.h, kDataRefTypeHandle);
    *result = open.result;
    if (open.result != noErr) return {};
    auto picture = DrawArgb(open.importer, result);
    if (*result != noErr) return {};
    EXPECT_TRUE(picture->GuardsIntact());
    bool opaque;
    return RgbOf(*picture, &opaque);
}

TEST_F(HandMade, FilesDecodeAsTheirBytesSay) {
    struct Case {
        const char* what;
        BmpFile file;
        std::vector<uint8_t> expected;   // R, G, B, rows top-down
    };
    std::vector<Case> cases;
    {
        // RLE4, 5 x 3, bottom-up: the bottom row a run and an absolute run,
        // the middle row a delta past two pixels, the top row one run.
        BmpFile f;
        f.width = 5;
        f.height = 3;
        f.bitCount = 4;
        f.compression = 2;
        f.palette = PaletteBytes(SixteenColours());
        // 02 12 is a run of two pixels taken alternately from the nibbles 1 and 2. 00 03 announces
        // three literal pixels, 3 4 5, whose nibbles fill two bytes, so no further padding is
        // needed. 00 00 ends a row. 00 02 02 00 moves two pixels right and no rows up. 00 01 ends
        // the image.
        f.pixels = {0x02, 0x12, 0x00, 0x03, 0x34, 0x50, 0x00, 0x00,   // 1 2 | 3 4 5
                    0x00, 0x02, 0x02, 0x00, 0x03, 0x67, 0x00, 0x00,   // skip 2 | 6 7 6
                    0x05, 0xAB, 0x00, 0x01};                          // A B A B A
        // The expected rows are listed top-down, so they run opposite to the stream. The two
        // pixels passed over by the delta are expected to show index 0.
        cases.push_back({"RLE4", f, RgbOfIndices({{10, 11, 10, 11, 10}, {0, 0, 6, 7, 6}, {1, 2, 3, 4, 5}})});
    }
    {
        // RLE4 with an odd absolute run and its padding, top-down.
        BmpFile f;
        f.width = 4;
        f.height = -2;
        f.bitCount = 4;
        f.compression = 2;
        f.palette = PaletteBytes(SixteenColours());
        f.pixels = {0x00, 0x05, 0x12, 0x34, 0x50, 0x00};   // five entries of a row of four: too long
        // An empty expectation marks a file that must be refused, see the loop at the end of the
        // test.
        cases.push_back({"RLE4 absolute run longer than the row", f, {}});
        // The case above holds its own copy of f, so changing the pixels here does not affect it.
        // Literals 15 14 13 leave the low nibble of D0 unused, 01 10 completes the row with a
        // single 1, and 04 98 fills the next one with 9 8 9 8.
        f.pixels = {0x00, 0x03, 0xFE, 0xD0, 0x01, 0x10, 0x00, 0x00, 0x04, 0x98, 0x00, 0x01};
        cases.push_back({"RLE4 top-down", f, RgbOfIndices({{15, 14, 13, 1}, {9, 8, 9, 8}})});
    }
    {
        BmpFile f;
        f.width = 2;
        f.height = -2;
        f.bitCount = 24;
        // Pixels are stored blue, green, red, so 01 02 03 is red 3, green 2, blue 1. Two pixels
        // take six bytes and two zero bytes pad the row to eight.
        f.pixels = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0, 0};
        cases.push_back({"24 bits top-down", f, {0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0x0C, 0x0B, 0x0A}});
    }
    {
        BmpFile f;
        f.width = 3;
        f.height = -2;
        f.bitCount = 8;
        f.compression = 1;
        // Without this count an 8-bit file would be taken to have 256 palette entries, and the
        // pixel data after these sixteen would be read as colours.
        f.colorsUsed = 16;
        f.palette = PaletteBytes(SixteenColours());
        // 03 01 is three pixels of index 1. The literal run 02 03 04 has an odd number of bytes
        // and is followed by a padding 00, which must not be read as the start of the next code.
        f.pixels = {0x03, 0x01, 0x00, 0x00, 0x00, 0x03, 0x02, 0x03, 0x04, 0x00, 0x00, 0x01};
        cases.push_back({"RLE8 top-down", f, RgbOfIndices({{1, 1, 1}, {2, 3, 4}})});
    }
    {
        BmpFile f;
        f.headerSize = 12;
        f.width = 9;
        f.height = 1;
        f.bitCount = 1;
        f.palette = PaletteBytes({{10, 20, 30}, {200, 210, 220}}, true);
        // The highest bit is the leftmost pixel: A5 is 1 0 1 0 0 1 0 1, and the ninth pixel is the
        // top bit of 80. Two zero bytes pad the row to four.
        f.pixels = {0xA5, 0x80, 0, 0};
        std::vector<uint8_t> rgb;
        for (int bit : {1, 0, 1, 0, 0, 1, 0, 1, 1}) {
            const std::array<uint8_t, 3> c = bit ? std::array<uint8_t, 3>{200, 210, 220} : std::array<uint8_t, 3>{10, 20, 30};
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
        cases.push_back({"1 bit, core header", f, rgb});
    }
    {
        BmpFile f;
        f.width = 2;
        f.height = 1;
        f.bitCount = 16;
        f.compression = 3;
        f.masks = {0xF800, 0x07E0, 0x001F};
        // The 16-bit values are stored low byte first: 0xF800 as 00 F8 and 0x07E0 as E0 07. Both
        // fields are full, so they widen to 0xFF even though the destination keeps one bit less of
        // green.
        f.pixels = {0x00, 0xF8, 0xE0, 0x07};   // red, green
        cases.push_back({"5-6-5 bit fields", f, {0xFF, 0, 0, 0, 0xFF, 0}});
    }
    for (const Case& c : cases) {
        ComponentResult r;
        const std::vector<uint8_t> drawn = Drawn(c.file.Bytes(), &r);
        if (c.expected.empty()) {
            // Nothing was drawn in this case, so the code alone is checked.
            EXPECT_EQ(r, ErrCodecBadData) << c.what;
        } else {
            ASSERT_EQ(r, noErr) << c.what;
            EXPECT_EQ(drawn, c.expected) << c.what;
        }
    }
}

TEST_F(HandMade, TruncatedFilesAreErrorsAtEveryLength) {
    BmpFile rle;
    rle.width = 5;
    rle.height = 3;
    rle.bitCount = 4;
    rle.compression = 2;
    rle.palette = PaletteBytes(SixteenColours());
    // Like the RLE4 case above, but the middle row is a full run of five instead of a delta.
    rle.pixels = {0x02, 0x12, 0x00, 0x03, 0x34, 0x50, 0x00, 0x00, 0x05, 0x12, 0x00, 0x00, 0x05, 0xAB, 0x00, 0x01};
    BmpFile rows;
    rows.width = 3;
    rows.height = 2;
    rows.bitCount = 24;
    // Two rows of three 24-bit pixels: 9 bytes each, padded to 12.
    rows.pixels.assign(24, 0x31);
    for (const BmpFile& file : {rle, rows}) {
        const std::vector<uint8_t> whole = file.Bytes();
        // The whole length is left out, since that file is valid. The longest cut removes only the
        // final byte, the second half of the end code in one file and mere row padding in the
        // other, and even that must fail.
        for (size_t length = 0; length < whole.size(); ++length) {
            ComponentResult r;
            Drawn(std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(length)), &r);
            // The code may come from opening or from drawing, depending on where the cut falls, so
            // any error will do.
            EXPECT_NE(r, noErr) << length;
        }
    }
}

// ---- The base importer's own requests -------------------------------------------------------

class BaseSession {
public:
    // Opens the base importer directly, with no format's importer in front of it, so the tests
    // reach its own answers. A constructor cannot use ASSERT, so a failed open is recorded and the
    // test goes on.
    BaseSession() {
        EXPECT_EQ(ComponentOpenDefaultOut(kGraphicsImporterComponentType, kBaseGraphicsImporterSubType, &base_), noErr);
    }
    ~BaseSession() { ComponentClose(base_); }
    ComponentInstance Base() const { return base_; }

private:
    ComponentInstance base_ = ComponentInstance::None;
};

TEST_F(BaseImporter, ReadsItsDataSource) {
    BaseSession session;
    uint8_t buffer[8] = {};
    // Both start at 1 so that the offset of 0 checked below must really have been written.
    uint32_t offset = 1, size = 1;
    EXPECT_EQ(GraphicsImporterReadData(session.Base(), buffer, 0, 1), ErrDataSourceNotSet);
    EXPECT_EQ(GraphicsImporterGetDataLocation(session.Base(), &offset, &size), ErrDataSourceNotSet);
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    OwnedHandle data;
    ASSERT_EQ(HandleFromBytes(bytes.data(), &data.h, 5), noErr);
    ASSERT_EQ(GraphicsImporterSetDataHandle(session.Base(), data.h), noErr);
    ASSERT_EQ(GraphicsImporterGetDataLocation(session.Base(), &offset, &size), noErr);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(size, 5u);
    // Offset 1 and size 4 end exactly at the last of the five bytes, the furthest read of that
    // size that is allowed.
    ASSERT_EQ(GraphicsImporterReadData(session.Base(), buffer, 1, 4), noErr);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{2, 3, 4, 5}));
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(GraphicsImporterReadData(session.Base(), buffer, 2, 4), ErrDataEndOfFile);
    // In 32 bits this offset plus 2 wraps round to 1, which would look like a range inside the
    // data. The range check has to withstand that.
    EXPECT_EQ(GraphicsImporterReadData(session.Base(), buffer, 0xFFFFFFFF, 2), ErrDataEndOfFile);
    // The buffer was cleared before the two failing reads, and its first byte must still be zero
    // after them.
    EXPECT_EQ(buffer[0], 0);
    // Reading nothing at the very end is not an error.
    EXPECT_EQ(GraphicsImporterReadData(session.Base(), buffer, 5, 0), noErr);
    EXPECT_EQ(GraphicsImporterReadData(session.Base(), nullptr, 0, 1), ErrBadParameter);
}

TEST_F(BaseImporter, ReadsFilesNamedByReference) {
    BaseSession session;
    const std::vector<uint8_t> bytes = ReadFile(DataPath("monob.bmp"));
    OwnedHandle ref;
    ASSERT_EQ(host::NewFileDataReference(DataPath("monob.bmp"), &ref.h), noErr);
    ASSERT_EQ(GraphicsImporterSetDataReference(session.Base(), ref.h, kDataRefTypeURL), noErr);
    uint32_t size = 0;
    // A caller that wants only the size may pass null for the offset.
    ASSERT_EQ(GraphicsImporterGetDataLocation(session.Base(), nullptr, &size), noErr);
    EXPECT_EQ(size, bytes.size());
    std::vector<uint8_t> read(bytes.size());
    ASSERT_EQ(GraphicsImporterReadData(session.Base(), read.data(), 0, uint32_t(read.size())), noErr);
    EXPECT_EQ(read, bytes);
    // The full size from offset 1 runs one byte past the end of the file.
    EXPECT_EQ(GraphicsImporterReadData(session.Base(), read.data(), 1, uint32_t(read.size())), ErrDataEndOfFile);
}

TEST_F(BaseImporter, RefusesReferencesItCannotRead) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        OSType type;
        ComponentResult result;
    };
    // A URL reference is text with its terminating 0 byte, hence size() + 1. The empty text is
    // therefore one byte long, not an empty handle.
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.c_str(), s.c_str() + s.size() + 1); };
    const Case cases[] = {
        {"a missing file", text(DataPath("no-such-file.bmp")), kDataRefTypeURL, ErrDataFileNotFound},
        {"a missing file as a URL", text("file://" + DataPath("no-such-file.bmp")), kDataRefTypeURL, ErrDataFileNotFound},
        {"another scheme", text("http://example.com/a.bmp"), kDataRefTypeURL, ErrDataRefTypeUnknown},
        {"text without its 0 byte", {'a', 'b'}, kDataRefTypeURL, ErrDataRefTypeUnknown},
        {"an empty path", text(""), kDataRefTypeURL, ErrDataRefTypeUnknown},
        {"a handle reference too short", {1, 2}, kDataRefTypeHandle, ErrBadParameter},
        {"an unknown type", text("x"), FourCharCode("alis"), ErrDataRefTypeUnknown},
    };
    for (const Case& c : cases) {
        // A new session for each case keeps one reference from influencing the next.
        BaseSession session;
        OwnedHandle ref;
        ASSERT_EQ(HandleFromBytes(c.bytes.data(), &ref.h, Size(c.bytes.size())), noErr);
        EXPECT_EQ(GraphicsImporterSetDataReference(session.Base(), ref.h, c.type), c.result) << c.what;
    }
    BaseSession session;
    EXPECT_EQ(GraphicsImporterSetDataReference(session.Base(), nullptr, kDataRefTypeURL), ErrBadParameter);
    EXPECT_EQ(GraphicsImporterSetDataHandle(session.Base(), nullptr), ErrBadParameter);
}

TEST_F(BaseImporter, KeepsItsFlags) {
    BaseSession session;
    // Starts at a value other than the expected 0, so the first check proves that the call wrote
    // it.
    uint32_t flags = 99;
    ASSERT_EQ(GraphicsImporterGetFlags(session.Base(), &flags), noErr);
    EXPECT_EQ(flags, 0u);
    ASSERT_EQ(GraphicsImporterSetFlags(session.Base(), 6), noErr);
    ASSERT_EQ(GraphicsImporterGetFlags(session.Base(), &flags), noErr);
    EXPECT_EQ(flags, 6u);
    EXPECT_EQ(GraphicsImporterGetFlags(session.Base(), nullptr), ErrBadParameter);
}

TEST_F(BaseImporter, KnowsNoFormatOfItsOwn) {
    BaseSession session;
    uint8_t valid = 0;
    // The base importer cannot judge a file; the request is left to the importers of the formats.
    EXPECT_EQ(GraphicsImporterValidate(session.Base(), &valid), ErrUnimplementedSelector);
    OwnedHandle ref;
    // Raw pixels with no header: the file exists and can be read, but no importer recognises it.
    ASSERT_EQ(host::NewFileDataReference(DataPath("bgr24.rgb24"), &ref.h), noErr);
    OpenImporter notBmp(ref.h, kDataRefTypeURL);
    EXPECT_EQ(notBmp.result, ErrComponentNotFound);
    OwnedHandle missing;
    // Making a reference does not look for the file. The error appears only when an importer is
    // sought for it.
    ASSERT_EQ(host::NewFileDataReference(DataPath("no-such-file.bmp"), &missing.h), noErr);
    OpenImporter none(missing.h, kDataRefTypeURL);
    EXPECT_EQ(none.result, ErrDataFileNotFound);
}

TEST_F(BaseImporter, DrawsOnlyIntoDestinationsItCanFill) {
    OwnedHandle ref;
    ASSERT_EQ(host::NewFileDataReference(DataPath("bgr24.bmp"), &ref.h), noErr);
    OpenImporter open(ref.h, kDataRefTypeURL);
    ASSERT_EQ(open.result, noErr);
    // No destination has been set yet.
    EXPECT_EQ(GraphicsImporterDraw(open.importer), ErrBadParameter);
    RectRecord bounds;
    ASSERT_EQ(GraphicsImporterGetNaturalBounds(open.importer, &bounds), noErr);
    EXPECT_EQ(bounds.right, 37);
    EXPECT_EQ(bounds.bottom, 21);
    // A format of no pixel layout (every other format is drawn, see
    // bmp_destination_formats_test.cpp).
    Picture unknown(37, 21, 16);
    unknown.map.pixelFormat = FourCharCode("raw ");
    ASSERT_EQ(GraphicsImporterSetDestination(open.importer, &unknown.map), noErr);
    // The unknown format passes when it is set and is refused only when drawing.
    EXPECT_EQ(GraphicsImporterDraw(open.importer), ErrCodecUnsupportedDestination);
    EXPECT_TRUE(unknown.GuardsIntact());
    // One column narrower than the image.
    Picture small(36, 21, 32);
    ASSERT_EQ(GraphicsImporterSetDestination(open.importer, &small.map), noErr);
    EXPECT_NE(GraphicsImporterDraw(open.importer), noErr);
    EXPECT_TRUE(small.GuardsIntact());
    // A destination whose bounds do not start at 0, 0 gets the image at its top-left.
    Picture offset(37, 21, 32);
    // Top 10, left 20, bottom 31, right 57: 21 rows of 37 pixels, just the image's size. The same
    // importer is used again after two refused draws, which must not have spoiled it.
    offset.map.bounds = {10, 20, 31, 57};
    ASSERT_EQ(GraphicsImporterSetDestination(open.importer, &offset.map), noErr);
    ASSERT_EQ(GraphicsImporterDraw(open.importer), noErr);
    bool opaque;
    EXPECT_EQ(RgbOf(offset, &opaque), ReadFile(DataPath("bgr24.rgb24")));
}

}  // namespace
}  // namespace bmptest
