// The BMP graphics importer over the base graphics importer: its table,
// validation, MIME types, and the description and data location of every
// header layout.
#include "tests/bmp/bmp_support.h"

namespace bmptest {
namespace {

using ImporterRequests = BmpTest;
using Describe = BmpTest;

// An open BMP importer whose data source is a handle of the file's bytes.
class ImporterSession {
public:
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow. A failed step is therefore recorded and the later ones still run.
    explicit ImporterSession(const std::vector<uint8_t>& file) {
        EXPECT_EQ(ComponentOpenDefaultOut(kGraphicsImporterComponentType, kBmpImporterSubType, &importer_), noErr);
        EXPECT_EQ(HandleFromBytes(file.data(), &data_, Size(file.size())), noErr);
        EXPECT_EQ(GraphicsImporterSetDataHandle(importer_, data_), noErr);
    }
    ~ImporterSession() {
        // The importer reads from the handle, so it is closed before the handle is freed.
        ComponentClose(importer_);
        HandleFree(data_);
    }
    // A copy would close the same importer and free the same handle a second time.
    ImporterSession(const ImporterSession&) = delete;
    ImporterSession& operator=(const ImporterSession&) = delete;
    ComponentInstance Importer() const { return importer_; }

private:
    // Both members start out empty, so the destructor sees defined values even when opening
    // failed.
    ComponentInstance importer_ = ComponentInstance::None;
    Handle data_ = nullptr;
};

// A null or too short description gives a record of zeros, so the caller's comparisons fail
// instead of reading past the handle. The copy takes sizeof r bytes and so relies on
// kImageFormatRecordSize being no smaller.
ImageFormatRecord RecordOf(Handle description) {
    ImageFormatRecord r{};
    if (description != nullptr && HandleGetSize(description) >= kImageFormatRecordSize) {
        std::memcpy(&r, *description, sizeof r);
    }
    return r;
}

// The reference to an array of five accepts just four-letter literals with their terminator. An
// extension that is absent gives an empty vector, so callers can test for absence by comparing
// with one.
std::vector<uint8_t> ExtensionOf(Handle description, const char (&type)[5]) {
    OwnedHandle data;
    if (ImageDescGetExtension(description, &data.h, FourCharCode(type), 1) != noErr) return {};
    return {*data.h, *data.h + HandleGetSize(data.h)};
}

// Red, green and blue of every entry of the description's attached table.
std::vector<RGBColorRecord> ColorsOf(Handle description) {
    OwnedHandle table;
    if (ImageDescGetColorTable(description, &table.h) != noErr) return {};
    // The table keeps its entry count less one at byte 6 and entries of 8 bytes from byte 8: an
    // index, then red, green and blue in 16 bits. A stored 255 means 256 entries.
    uint16_t countMinusOne;
    std::memcpy(&countMinusOne, *table.h + 6, 2);
    std::vector<RGBColorRecord> colors(size_t(countMinusOne) + 1);
    for (size_t i = 0; i < colors.size(); ++i) {
        uint16_t e[4];
        std::memcpy(e, *table.h + 8 + 8 * i, sizeof e);
        // Each entry must carry its own position, so entries out of order are caught here for the
        // tests that call this.
        EXPECT_EQ(e[0], i);
        colors[i] = {e[1], e[2], e[3]};
    }
    return colors;
}

std::vector<std::array<uint8_t, 3>> Ramp(int count) {
    std::vector<std::array<uint8_t, 3>> rgb;
    // Red rises, green falls and blue climbs three times as fast, wrapping at 256, so swapped
    // channels show. Entry 100 is 100, 155 and 44, the last from 300 - 256.
    for (int i = 0; i < count; ++i) rgb.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
    return rgb;
}

// ---- Requests ---------------------------------------------------------------------------

TEST_F(ImporterRequests, AnswersItsVersionAndWhatItCanDo) {
    ImporterSession session(BmpFile{}.Bytes());
    EXPECT_EQ(ComponentGetVersion(session.Importer()), 0x00030013);
    struct Case {
        int16_t selector;
        int answer;
    };
    // An answer of 1 means the request is supported. The importer answers for the base as well, so
    // requests it passes on count as supported, while unknown selectors, zero and negative ones
    // among them, get 0.
    const Case cases[] = {
        {ComponentRequestOpen, 1}, {ComponentRequestClose, 1}, {ComponentRequestCanDo, 1},
        {ComponentRequestVersion, 1}, {ComponentRequestSetTarget, 1}, {ComponentRequestRegister, 0},
        {GraphicsImportRequestDescribeImage, 1}, {GraphicsImportRequestGetDataLocation, 1},
        {GraphicsImportRequestValidate, 1}, {GraphicsImportRequestGetMimeTypes, 1},
        // The base's answers.
        {GraphicsImportRequestSetDataHandle, 1}, {GraphicsImportRequestReadData, 1}, {GraphicsImportRequestDraw, 1},
        {0, 0}, {6, 0}, {32, 0}, {34, 0}, {-7, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ComponentCanDo(session.Importer(), c.selector), c.answer) << c.selector;
}

TEST_F(ImporterRequests, RefusesRegisterAndSelectorZero) {
    ImporterSession session(BmpFile{}.Bytes());
    // Sending the requests agrees with the zero answers above: a selector reported as unsupported
    // is also refused when it is sent.
    EXPECT_EQ(ComponentSendRequest(session.Importer(), ComponentRequestRegister), ErrUnimplementedSelector);
    EXPECT_EQ(ComponentSendRequest(session.Importer(), int16_t(0), uintptr_t(0)), ErrUnimplementedSelector);
}

TEST_F(ImporterRequests, ItsOwnReadsGoToTheTargetItIsGiven) {
    BmpFile notBmp;
    // Makes the second file fail validation, so the result tells whose bytes were read.
    notBmp.signature = {'X', 'X'};
    ImporterSession session(BmpFile{}.Bytes());
    ImporterSession other(notBmp.Bytes());
    uint8_t valid = 0;
    ASSERT_EQ(GraphicsImporterValidate(session.Importer(), &valid), noErr);
    EXPECT_EQ(valid, 1);
    // The other importer's reads reach its own base, whose data is not a BMP file.
    ASSERT_EQ(ComponentSetTarget(session.Importer(), other.Importer()), noErr);
    ASSERT_EQ(GraphicsImporterValidate(session.Importer(), &valid), noErr);
    EXPECT_EQ(valid, 0);
    // The base of the first still reads its own data.
    uint8_t bytes[2] = {};
    // A read requested from outside is not redirected: it goes straight down to the first
    // importer's base, which still has the file that begins with BM.
    ASSERT_EQ(GraphicsImporterReadData(session.Importer(), bytes, 0, 2), noErr);
    EXPECT_EQ(bytes[0], 'B');
}

TEST_F(ImporterRequests, OpenFailsWithoutTheBase) {
    const ComponentDescription baseDescription{kGraphicsImporterComponentType, kBaseGraphicsImporterSubType, 0, 0, 0};
    const Component base = ComponentFindNext(Component::None, &baseDescription);
    // An assertion, because the next step unregisters this component and needs a real one.
    ASSERT_NE(base, Component::None);
    host::UnregisterComponent(base);
    ComponentInstance importer = ComponentInstance::None;
    EXPECT_EQ(ComponentOpenDefaultOut(kGraphicsImporterComponentType, kBmpImporterSubType, &importer), ErrBaseNotOpened);
    // After a failed open the caller must not be left with an instance that looks usable.
    EXPECT_EQ(importer, ComponentInstance::None);
    // Registration outlives this test body, so the base is put back; the check after it makes sure
    // that it can be found again.
    host::RegisterStandInComponents();
    EXPECT_NE(ComponentFindNext(Component::None, &baseDescription), Component::None);
}

TEST_F(ImporterRequests, OpenFailsCleanlyWithoutMemory) {
    ComponentInstance importer = ComponentInstance::None;
    // The first allocation belongs to the importer itself and reports lack of memory. When the
    // second fails it is the base that cannot open, and the importer reports that instead of the
    // base's own reason.
    for (int n = 1; n <= 2; ++n) {
        auto failure = host::AllocationFailureScope::Nth(n);
        EXPECT_EQ(ComponentOpenDefaultOut(kGraphicsImporterComponentType, kBmpImporterSubType, &importer), n == 1 ? ErrOutOfMemory : ErrBaseNotOpened);
    }
}

TEST_F(ImporterRequests, ValidatesTheTwoLetters) {
    struct Case {
        std::vector<uint8_t> file;
        ComponentResult result;
        uint8_t valid;
    };
    // Validation looks at two bytes and no further, so a file of just BM is valid. Other letters
    // are a normal answer of 0 with noErr; a file too short to hold both letters is an error.
    const Case cases[] = {
        {{'B', 'M'}, noErr, 1},
        {{'B', 'M', 0, 0, 0}, noErr, 1},
        {{'M', 'B', 0}, noErr, 0},
        {{'B', 'A', 0}, noErr, 0},
        {{'B'}, ErrDataEndOfFile, 0},
    };
    for (const Case& c : cases) {
        ImporterSession session(c.file);
        // Neither 0 nor 1, so the check shows that the answer is written in every case, also when
        // the call returns an error.
        uint8_t valid = 0xCC;
        EXPECT_EQ(GraphicsImporterValidate(session.Importer(), &valid), c.result);
        EXPECT_EQ(valid, c.valid);
    }
    ImporterSession session(BmpFile{}.Bytes());
    EXPECT_EQ(GraphicsImporterValidate(session.Importer(), nullptr), ErrBadParameter);
}

TEST_F(ImporterRequests, MimeTypesAreItsResource) {
    ImporterSession session(BmpFile{}.Bytes());
    // The caller owns the handle it gets back, and OwnedHandle frees it at the end of the test.
    OwnedHandle types;
    ASSERT_EQ(GraphicsImporterGetMimeTypes(session.Importer(), &types.h), noErr);
    EXPECT_EQ(std::vector<uint8_t>(*types.h, *types.h + HandleGetSize(types.h)), MimeTypeBytes());
    EXPECT_EQ(GraphicsImporterGetMimeTypes(session.Importer(), nullptr), ErrBadParameter);
}

// ---- Header layouts ----------------------------------------------------------------------

struct Layout {
    const char* what;
    BmpFile file;
    // What the description should say, which can differ from the file's header: a file height of
    // -100 is expected as 100.
    int width, height, depth;
    uint32_t compression;
    uint8_t bottomUp;
    std::vector<uint32_t> masks;   // 'bmp2', when compression is 3
    size_t colors;                 // 0: no table attached
    // Counted from the start of the file, with its 14-byte file header included.
    uint32_t pixelOffset;
};

std::vector<Layout> Layouts() {
    std::vector<Layout> layouts;
    // Each layout starts from a default BmpFile and changes just what its name mentions. The
    // change is a generic parameter because every lambda has its own type.
    auto add = [&](const char* what, auto change, int width, int height, int depth, uint32_t compression, uint8_t bottomUp,
                   std::vector<uint32_t> masks, size_t colors, uint32_t offset) {
        BmpFile f;
        change(f);
        layouts.push_back({what, f, width, height, depth, compression, bottomUp, masks, colors, offset});
    };
    // The pixels follow 14 + 12 = 26 bytes of headers. A row of three pixels is 9 bytes padded to
    // 12, which makes 24 for two rows.
    add("core header, 24 bits", [](BmpFile& f) { f.headerSize = 12; f.width = 3; f.bitCount = 24; f.pixels.assign(24, 0); },
        3, 2, 24, 0, 1, {}, 0, 26);
    // Palette entries after a core header have 3 bytes: 26 + 2 * 3 = 32.
    add("core header, 1 bit, 3-byte palette", [](BmpFile& f) { f.headerSize = 12; f.bitCount = 1; f.palette = PaletteBytes(Ramp(2), true); },
        4, 2, 1, 0, 1, {}, 2, 32);
    // A count of 0 stands for the full palette of the depth, 256 entries here: 54 + 256 * 4 =
    // 1078.
    add("8 bits, colours used 0", [](BmpFile& f) { f.palette = PaletteBytes(Ramp(256)); },
        4, 2, 8, 0, 1, {}, 256, 1078);
    // A smaller count is taken as it is, and the pixels move up: 54 + 17 * 4 = 122.
    add("8 bits, colours used 17", [](BmpFile& f) { f.colorsUsed = 17; f.palette = PaletteBytes(Ramp(17)); },
        4, 2, 8, 0, 1, {}, 17, 122);
    // A count above what 8 bits can address is held at 256, for the table and for the offset
    // alike.
    add("8 bits, colours used 300", [](BmpFile& f) { f.colorsUsed = 300; f.palette = PaletteBytes(Ramp(256)); },
        4, 2, 8, 0, 1, {}, 256, 1078);
    add("RLE8", [](BmpFile& f) { f.compression = 1; f.palette = PaletteBytes(Ramp(256)); },
        4, 2, 8, 1, 1, {}, 256, 1078);
    // Four bits give 16 colours: 54 + 16 * 4 = 118.
    add("RLE4", [](BmpFile& f) { f.compression = 2; f.bitCount = 4; f.palette = PaletteBytes(Ramp(16)); },
        4, 2, 4, 2, 1, {}, 16, 118);
    // After a 40-byte header the three masks take 12 bytes before the palette: 54 + 12 + 2 * 4 =
    // 74. With no fourth mask in the file, the description carries 0 in its place.
    add("bit fields after a 40-byte header, palette 12 bytes later, data offset 0",
        [](BmpFile& f) { f.bitCount = 16; f.compression = 3; f.masks = {0xF800, 0x07E0, 0x001F}; f.colorsUsed = 2;
                         f.palette = PaletteBytes(Ramp(2)); f.dataOffset = 0; },
        4, 2, 16, 3, 1, {0xF800, 0x07E0, 0x001F, 0}, 2, 74);
    // The masks lie within the header, so nothing is added for them: 14 + 108 = 122. The fourth
    // mask is present here and is passed on.
    add("bit fields inside a 108-byte header",
        [](BmpFile& f) { f.headerSize = 108; f.bitCount = 32; f.compression = 3;
                         f.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}; },
        4, 2, 32, 3, 1, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 0, 122);
    add("124-byte header", [](BmpFile& f) { f.headerSize = 124; f.bitCount = 24; }, 4, 2, 24, 0, 1, {}, 0, 138);
    add("64-byte header", [](BmpFile& f) { f.headerSize = 64; f.bitCount = 24; }, 4, 2, 24, 0, 1, {}, 0, 78);
    // The sign goes into the row order and the height is described as 100.
    add("negative height: top-down", [](BmpFile& f) { f.height = -100; f.bitCount = 24; }, 4, 100, 24, 0, 0, {}, 0, 54);
    // With no offset in the file it is worked out from what comes before the pixels: 54 + 2 * 4 =
    // 62.
    add("data offset 0: the pixels follow the palette",
        [](BmpFile& f) { f.colorsUsed = 2; f.palette = PaletteBytes(Ramp(2)); f.dataOffset = 0; }, 4, 2, 8, 0, 1, {}, 2, 62);
    // The headers end at 54, but the offset in the file takes precedence. The 30 bytes are a gap
    // of 6 and two rows of 12.
    add("data offset given", [](BmpFile& f) { f.bitCount = 24; f.dataOffset = 60; f.pixels.assign(30, 0); },
        4, 2, 24, 0, 1, {}, 0, 60);
    // Sizes are 32 bits wide here, unlike in the 12-byte core header. The pixels start at 14 + 16
    // = 30.
    add("16-byte header: 32-bit sizes", [](BmpFile& f) { f.headerSize = 16; f.width = 5; f.height = 3; f.bitCount = 24; },
        5, 3, 24, 0, 1, {}, 0, 30);
    // Palette entries have 4 bytes as soon as the header is longer than the core one: 30 + 2 * 4 =
    // 38.
    add("16-byte header, 1 bit: 4-byte palette", [](BmpFile& f) { f.headerSize = 16; f.bitCount = 1; f.palette = PaletteBytes(Ramp(2)); },
        4, 2, 1, 0, 1, {}, 2, 38);
    // 32767 is the largest size accepted in either direction; 32768 is among the refused files
    // further down.
    add("widest", [](BmpFile& f) { f.width = 32767; f.height = -32767; f.bitCount = 24; }, 32767, 32767, 24, 0, 0, {}, 0, 54);
    return layouts;
}

TEST_F(Describe, EveryHeaderLayout) {
    for (const Layout& c : Layouts()) {
        ImporterSession session(c.file.Bytes());
        OwnedHandle description;
        ASSERT_EQ(GraphicsImporterGetImageDescription(session.Importer(), &description.h), noErr) << c.what;
        const ImageFormatRecord r = RecordOf(description.h);
        EXPECT_EQ(r.codecType, kBmpCodecType) << c.what;
        EXPECT_EQ(r.width, c.width) << c.what;
        EXPECT_EQ(r.height, c.height) << c.what;
        EXPECT_EQ(r.depth, c.depth) << c.what;
        EXPECT_EQ(ExtensionOf(description.h, "bmp "), BigEndian32({c.compression})) << c.what;
        EXPECT_EQ(ExtensionOf(description.h, "bmp1"), std::vector<uint8_t>{c.bottomUp}) << c.what;
        // Stays empty unless the compression is 3. ExtensionOf gives an empty vector for a missing
        // extension, so the comparison also proves that no masks are attached to the other
        // layouts.
        std::vector<uint8_t> masks;
        if (c.compression == 3) {
            for (uint32_t m : c.masks) {
                auto b = BigEndian32({m});
                masks.insert(masks.end(), b.begin(), b.end());
            }
        }
        EXPECT_EQ(ExtensionOf(description.h, "bmp2"), masks) << c.what;
        // An id of 0 goes with an attached table, and -1 means that there is none.
        EXPECT_EQ(r.colorTableId, c.colors != 0 ? 0 : -1) << c.what;
        if (c.colors != 0) {
            EXPECT_EQ(ColorsOf(description.h).size(), c.colors) << c.what;
        }

        uint32_t offset = 0, size = 0;
        ASSERT_EQ(GraphicsImporterGetDataLocation(session.Importer(), &offset, &size), noErr) << c.what;
        EXPECT_EQ(offset, c.pixelOffset) << c.what;
        // The data reaches from the first pixel to the end of the file, whatever the image size
        // would call for.
        EXPECT_EQ(size, c.file.Bytes().size() - c.pixelOffset) << c.what;
    }
}

TEST_F(Describe, TheRecordsOtherFields) {
    BmpFile file;
    file.palette = PaletteBytes(Ramp(256));
    ImporterSession session(file.Bytes());
    OwnedHandle description;
    ASSERT_EQ(GraphicsImporterGetImageDescription(session.Importer(), &description.h), noErr);
    const ImageFormatRecord r = RecordOf(description.h);
    // The record's size takes in what is attached behind it, the extensions and the colour table,
    // and so equals the size of the whole handle.
    EXPECT_EQ(r.recordSize, uint32_t(HandleGetSize(description.h)));
    EXPECT_EQ(r.vendor, FourCharCode("crvn"));
    EXPECT_EQ(r.spatialQuality, 1024u);
    EXPECT_EQ(r.temporalQuality, 0u);
    EXPECT_EQ(r.frameCount, 1);
    EXPECT_EQ(r.dataSize, 0u);
    // 72 dots per inch in 16.16 fixed point, the value used when the file's own resolution is not
    // asked for.
    EXPECT_EQ(r.horizontalResolution, 72 << 16);
    EXPECT_EQ(r.verticalResolution, 72 << 16);
    // The name of the codec the description names.
    EXPECT_EQ(r.name[0], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.name + 1), 3), "BMP");
    // Palette entries B, G, R widened to 16 bits.
    const std::vector<RGBColorRecord> colors = ColorsOf(description.h);
    ASSERT_EQ(colors.size(), 256u);
    for (int i : {0, 1, 100, 255}) {
        const auto rgb = Ramp(256)[size_t(i)];
        // Multiplying by 257 repeats the byte in both halves, so 0 stays 0 and 255 becomes 65535.
        // The red of entry 100 becomes 25700.
        EXPECT_EQ(colors[size_t(i)].red, rgb[0] * 257);
        EXPECT_EQ(colors[size_t(i)].green, rgb[1] * 257);
        EXPECT_EQ(colors[size_t(i)].blue, rgb[2] * 257);
    }
}

TEST_F(Describe, ACodecNameTooLongForTheFieldIsCut) {
    // The registered codec has to go first, so that the description finds the one with the altered
    // name.
    host::UnregisterComponent(codec_);
    std::vector<uint8_t> info = CodecInfoBytes();
    info[0] = 200;   // says more than the 31 characters a name field holds
    // Fills the 31 characters a name field can hold; the vector must have at least 32 bytes for
    // this.
    for (int i = 1; i < 32; ++i) info[size_t(i)] = uint8_t('a' + i % 26);
    // The library's registration with a codec information of this test's.
    host::ComponentRegistration codec = testsupport::LibraryRegistration(FourCharCode("imdc"), kBmpCodecType);
    // Its codec information (beside it, the AVI codes it claims).
    auto cdci = std::find_if(codec.resources.begin(), codec.resources.end(),
                             [](const host::ResourceData& r) { return r.type == FourCharCode("cdci"); });
    ASSERT_NE(cdci, codec.resources.end());
    cdci->bytes = info;
    // Kept in the fixture's member in place of the registration removed above.
    codec_ = host::RegisterComponent(codec);
    BmpFile file;
    file.bitCount = 24;
    ImporterSession session(file.Bytes());
    OwnedHandle description;
    ASSERT_EQ(GraphicsImporterGetImageDescription(session.Importer(), &description.h), noErr);
    const ImageFormatRecord r = RecordOf(description.h);
    // The length byte is cut along with the text. Had 200 stayed, a reader of the name would run
    // on into the fields behind it.
    EXPECT_EQ(r.name[0], 31);
    EXPECT_EQ(std::memcmp(r.name + 1, info.data() + 1, 31), 0);
    // A field outside the name, still correct: the long name has not spilled over it.
    EXPECT_EQ(r.depth, 24);
}

TEST_F(Describe, TheFileResolutionWhenAskedFor) {
    struct Case {
        const char* what;
        uint32_t headerSize;
        int32_t pixelsPerMetre;
        uint32_t flags;
        Fixed resolution;
    };
    // One inch is 0.0254 m, and 0.0254 * 65536 is 1664.6, cut to 1664. So 2835 per metre gives
    // 4717440, about 71.98 dpi and distinct from the default 72 << 16. Zero, negative or absent
    // values fall back to 72, and a product too large for 32 bits is held at 0x7FFFFFFF.
    const Case cases[] = {
        {"not asked", 40, 2835, 0, 72 << 16},
        {"2835 per metre", 40, 2835, GraphicsImportFlagUseFileResolution, 1664 * 2835},
        {"1200 dots per inch", 40, 47244, GraphicsImportFlagUseFileResolution, 1664 * 47244},
        {"none given", 40, 0, GraphicsImportFlagUseFileResolution, 72 << 16},
        {"negative", 40, -5, GraphicsImportFlagUseFileResolution, 72 << 16},
        {"core header", 12, 0, GraphicsImportFlagUseFileResolution, 72 << 16},
        {"beyond 16.16", 40, 0x7FFFFFFF, GraphicsImportFlagUseFileResolution, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        BmpFile file;
        file.headerSize = c.headerSize;
        file.bitCount = 24;
        file.xPixelsPerMetre = c.pixelsPerMetre;
        file.yPixelsPerMetre = c.pixelsPerMetre;
        ImporterSession session(file.Bytes());
        ASSERT_EQ(GraphicsImporterSetFlags(session.Importer(), c.flags), noErr);
        OwnedHandle description;
        ASSERT_EQ(GraphicsImporterGetImageDescription(session.Importer(), &description.h), noErr) << c.what;
        EXPECT_EQ(RecordOf(description.h).horizontalResolution, c.resolution) << c.what;
        EXPECT_EQ(RecordOf(description.h).verticalResolution, c.resolution) << c.what;
    }
}

TEST_F(Describe, RefusesWhatIsNotADescribableBmpFile) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        ComponentResult result;
        // Set for files whose image size alone is out of range: finding the pixels does not depend
        // on it. Where the header, the offset or the palette is at fault, both calls give the same
        // error.
        bool located = false;   // the data location is still answered
    };
    auto file = [](auto change) {
        BmpFile f;
        f.bitCount = 24;
        change(f);
        return f.Bytes();
    };
    // Wrong contents give ErrCodecBadData, and a file that ends too early gives ErrDataEndOfFile.
    // The value -2^31 has no positive counterpart in 32 bits, so dropping its sign cannot work.
    // The masks would fill bytes 54 to 66, so cutting the file at 60 stops inside the second.
    const Case cases[] = {
        {"no BM", file([](BmpFile& f) { f.signature = {'M', 'B'}; }), ErrCodecBadData},
        {"compression 4", file([](BmpFile& f) { f.compression = 4; }), ErrCodecBadData},
        {"compression 5", file([](BmpFile& f) { f.compression = 5; }), ErrCodecBadData},
        {"header size 0", [] { auto b = BmpFile{}.Bytes(); b[14] = 0; return b; }(), ErrCodecBadData},
        {"header size 11", file([](BmpFile& f) { f.headerSize = 11; }), ErrCodecBadData},
        {"header size 13", file([](BmpFile& f) { f.headerSize = 13; }), ErrCodecBadData},
        {"header size 15", file([](BmpFile& f) { f.headerSize = 15; }), ErrCodecBadData},
        {"bit fields in a 20-byte header", file([](BmpFile& f) { f.headerSize = 20; f.compression = 3; }), ErrCodecBadData},
        {"width 0", file([](BmpFile& f) { f.width = 0; }), ErrCodecBadData, true},
        {"height 0", file([](BmpFile& f) { f.height = 0; }), ErrCodecBadData, true},
        {"width -2^31", file([](BmpFile& f) { f.width = INT32_MIN; }), ErrCodecBadData, true},
        {"height -2^31", file([](BmpFile& f) { f.height = INT32_MIN; }), ErrCodecBadData, true},
        {"width 32768", file([](BmpFile& f) { f.width = 32768; }), ErrCodecBadData, true},
        {"height -32768", file([](BmpFile& f) { f.height = -32768; }), ErrCodecBadData, true},
        {"core width 40000", file([](BmpFile& f) { f.headerSize = 12; f.width = 40000; }), ErrCodecBadData, true},
        {"data offset past the end", file([](BmpFile& f) { f.dataOffset = 100000; }), ErrCodecBadData},
        {"data offset near 2^32", file([](BmpFile& f) { f.dataOffset = 0xFFFFFFF0; }), ErrCodecBadData},
        {"palette cut short", [] { BmpFile f; f.palette = PaletteBytes(Ramp(100)); return f.Bytes(); }(), ErrDataEndOfFile},
        {"masks cut short", [] { BmpFile f; f.bitCount = 16; f.compression = 3; auto b = f.Bytes(); b.resize(60); return b; }(),
         ErrDataEndOfFile},
        {"file header only", std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ErrDataEndOfFile},
        {"info header cut short", [] { auto b = BmpFile{}.Bytes(); b.resize(30); return b; }(), ErrDataEndOfFile},
        {"empty", {}, ErrDataEndOfFile},
    };
    for (const Case& c : cases) {
        ImporterSession session(c.file);
        // A value that is not null, so the check below shows that a failed call clears it. It
        // points at nothing and must not be freed or read.
        Handle description = reinterpret_cast<Handle>(uintptr_t(1));
        EXPECT_EQ(GraphicsImporterGetImageDescription(session.Importer(), &description), c.result) << c.what;
        EXPECT_EQ(description, nullptr) << c.what;
        uint32_t offset = 0;
        EXPECT_EQ(GraphicsImporterGetDataLocation(session.Importer(), &offset, nullptr), c.located ? noErr : c.result)
            << c.what;
    }
    ImporterSession session(BmpFile{}.Bytes());
    EXPECT_EQ(GraphicsImporterGetImageDescription(session.Importer(), nullptr), ErrBadParameter);
}

TEST_F(Describe, TheDataLocationPointersMayBeLeftOut) {
    BmpFile file;
    file.bitCount = 24;
    file.pixels.assign(24, 0);
    ImporterSession session(file.Bytes());
    uint32_t offset = 0, size = 0;
    // Each pointer is left out in turn and then both, and the one that is given is still filled
    // in.
    EXPECT_EQ(GraphicsImporterGetDataLocation(session.Importer(), &offset, nullptr), noErr);
    EXPECT_EQ(GraphicsImporterGetDataLocation(session.Importer(), nullptr, &size), noErr);
    EXPECT_EQ(GraphicsImporterGetDataLocation(session.Importer(), nullptr, nullptr), noErr);
    EXPECT_EQ(offset, 54u);
    // Four pixels of 3 bytes make rows of 12 without padding, two of them here.
    EXPECT_EQ(size, 24u);
}

TEST_F(Describe, EveryAllocationFailureIsAnErrorAndLeavesNothingBehind) {
    BmpFile file;
    // Bit fields and a palette together, so the description needs the mask extension and a colour
    // table besides the rest, and the failures reach the allocations for these too.
    file.bitCount = 16;
    file.compression = 3;
    file.masks = {0xF800, 0x07E0, 0x001F};
    file.colorsUsed = 4;
    file.palette = PaletteBytes(Ramp(4));
    ImporterSession session(file.Bytes());
    // Fails the first allocation, then the second, and so on, with one session for all rounds, so
    // a failed call must leave the importer able to answer the next. Once n exceeds the number of
    // allocations in the call, nothing fails and noErr is right.
    for (int n = 1; n < 40; ++n) {
        Handle description = nullptr;
        ComponentResult r;
        {
            // Limited to the one call, so that freeing the description and the next round are not
            // affected.
            auto failure = host::AllocationFailureScope::Nth(n);
            r = GraphicsImporterGetImageDescription(session.Importer(), &description);
        }
        EXPECT_TRUE(r == noErr || r == ErrOutOfMemory) << n << ": " << r;
        // The caller frees a description also when the answer is an error.
        HandleFree(description);
    }
}

}  // namespace
}  // namespace bmptest
