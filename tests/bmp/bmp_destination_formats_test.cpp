// BMP files drawn through the graphics importers into every destination
// format of the protocol: the base graphics importer has the decompressor
// draw the image in its own kind of pixels and converts them. The expected
// pixels are worked out here from an independent decoder's pictures of the
// files, by each format's layout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "host/graphics_importer.h"
#include "host/imaging_hooks.h"
#include "tests/bmp/bmp_support.h"

namespace bmptest {
namespace {

using DestinationFormats = BmpTest;

// Channels run from 0 to 255 but are ints, so the shifted table values in TableColours fit a
// braced list without narrowing and Distance can subtract them and go below zero.
struct Rgb {
    int r, g, b;
};

// Files whose reference pictures are exactly what the image holds, one of
// each kind the decompressor draws: 24- and 32-bit colour, 5-5-5, indices
// of 8, 4 and 1 bits.
const char* const kSources[] = {"bgr24", "bgra", "rgb555le", "pal8", "4bit", "monob"};

// Splits the packed R, G, B triples of the reference picture. Its rows have no padding, so pixel
// x, y is entry y * width + x. The loop condition drops one or two stray bytes at the end instead
// of reading past them.
std::vector<Rgb> Reference(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFile(DataPath(name + ".rgb24"));
    std::vector<Rgb> rgb;
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) rgb.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
    return rgb;
}

struct Size2 {
    int width = 0, height = 0;
};

// Opens the file through the importers, sets the destination and draws.
ComponentResult DrawFile(const std::string& name, const PixelMapRecord& destination) {
    OwnedHandle ref;
    if (OSErr err = host::NewFileDataReference(DataPath(name + ".bmp"), &ref.h); err != noErr) return err;
    OpenImporter open(ref.h, kDataRefTypeURL);
    if (open.result != noErr) return open.result;
    // Setting the destination and drawing can both refuse. The first error ends the function, so a
    // caller learns the code but not which call gave it.
    if (ComponentResult r = GraphicsImporterSetDestination(open.importer, &destination); r != noErr) return r;
    return GraphicsImporterDraw(open.importer);
}

// Uses EXPECT rather than ASSERT because a failing ASSERT returns without a value, which a
// function with a result cannot do. When the open fails, the bounds stay zero and the size comes
// back as 0 x 0.
Size2 NaturalSize(const std::string& name) {
    OwnedHandle ref;
    EXPECT_EQ(host::NewFileDataReference(DataPath(name + ".bmp"), &ref.h), noErr);
    OpenImporter open(ref.h, kDataRefTypeURL);
    EXPECT_EQ(open.result, noErr);
    RectRecord bounds{};
    if (open.result == noErr) {
        EXPECT_EQ(GraphicsImporterGetNaturalBounds(open.importer, &bounds), noErr);
    }
    return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

// ---- Direct colour ---------------------------------------------------------------------

std::vector<uint8_t> Little16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
// 0x7E01 becomes 7E 01 here and 01 7E in Little16.
std::vector<uint8_t> Big16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

// The bytes of one opaque pixel of a colour in each direct format.
std::vector<uint8_t> DirectBytes(PixelFormat format, const Rgb& c) {
    // The low three bits are cut off, not rounded: 255 gives 31, 128 gives 16 and 7 gives 0. The
    // comparison with the drawn pixels is exact, so the drawing has to truncate in the same way.
    const uint32_t r5 = uint32_t(c.r) >> 3, g5 = uint32_t(c.g) >> 3, b5 = uint32_t(c.b) >> 3;
    const uint8_t r = uint8_t(c.r), g = uint8_t(c.g), b = uint8_t(c.b);
    switch (format) {
        // The colour 255, 128, 8 has the fields 31, 16 and 1, which make 0x7C00 | 0x0200 | 0x0001
        // = 0x7E01. The top bit stays 0.
        case 16: return Big16(r5 << 10 | g5 << 5 | b5);
        case kPixelFormatL555: return Little16(r5 << 10 | g5 << 5 | b5);
        // Green keeps six bits here, so red moves up by one: 255, 128, 8 gives 0xF800 | 0x0400 |
        // 0x0001 = 0xFC01, stored as 01 FC.
        case kPixelFormatL565: return Little16(r5 << 11 | (uint32_t(c.g) >> 2) << 5 | b5);
        case 24: return {r, g, b};
        case kPixelFormat24BG: return {b, g, r};
        // Alpha is expected to be 0xFF for every source, the 32-bit one included.
        case 32: return {0xFF, r, g, b};
        case kPixelFormatBGRA: return {b, g, r, 0xFF};
        case kPixelFormatABGR: return {0xFF, b, g, r};
        case kPixelFormatRGBA: return {r, g, b, 0xFF};
        // An empty vector equals no pixel's bytes, so a format added to the test but not here
        // fails instead of passing unnoticed.
        default: return {};
    }
}

// Gives the bits of one pixel, which for 4:2:2 is the average over a pair. The grey formats are
// their depth plus 32, so 36 gives 4. The default is meant for plain depths of 1 to 8; a
// four-character code without a case of its own would come back as a huge number.
int BitsOf(PixelFormat format) {
    switch (format) {
        case 16: case kPixelFormatL555: case kPixelFormatL565: case kPixelFormatYUVS: case kPixelFormatYUVU: return 16;
        case 24: case kPixelFormat24BG: return 24;
        case 32: case kPixelFormatBGRA: case kPixelFormatABGR: case kPixelFormatRGBA: return 32;
        case 33: case 34: case 36: case 40: return int(format) - 32;
        default: return int(format);
    }
}

// Pictures are filled with this byte before drawing, so a byte that still holds it afterwards
// counts as not written.
constexpr uint8_t kUntouched = 0x5C;
constexpr int kPadding = 3;

// The padding at the end of every row is left as it was.
bool PaddingUntouched(const Picture& p, size_t packed) {
    for (int y = 0; y < p.height; ++y) {
        // packed is the number of bytes the pixels of a row take, rounded up to a whole byte by
        // the caller. Spare bits in the last pixel byte are therefore not looked at.
        for (size_t i = packed; i < p.rowBytes; ++i) {
            if (p.Row(y)[i] != kUntouched) return false;
        }
    }
    return true;
}

TEST_F(DestinationFormats, DirectColourFormatsGetEachPixelInTheirLayout) {
    const PixelFormat formats[] = {16, kPixelFormatL555, kPixelFormatL565, 24, kPixelFormat24BG,
                                   32, kPixelFormatBGRA, kPixelFormatABGR, kPixelFormatRGBA};
    for (const char* name : kSources) {
        const std::vector<Rgb> reference = Reference(name);
        const Size2 size = NaturalSize(name);
        // The loops below index the reference by y * width + x, so its size has to match first.
        // This also catches a NaturalSize that failed and returned 0 x 0.
        ASSERT_EQ(reference.size(), size_t(size.width) * size_t(size.height)) << name;
        for (PixelFormat format : formats) {
            SCOPED_TRACE(testing::Message() << name << " into " << format);
            const int bytes = BitsOf(format) / 8;
            Picture picture(size.width, size.height, BitsOf(format), kPadding);
            // Depth and format are separate fields. Several layouts share one depth, so the depth
            // given to the constructor does not settle which layout is wanted.
            picture.map.pixelFormat = format;
            picture.Fill(kUntouched);
            ASSERT_EQ(DrawFile(name, picture.map), noErr);
            EXPECT_TRUE(picture.GuardsIntact());
            EXPECT_TRUE(PaddingUntouched(picture, size_t(size.width) * bytes));
            int wrong = 0;
            for (int y = 0; y < size.height; ++y) {
                for (int x = 0; x < size.width; ++x) {
                    const Rgb& c = reference[size_t(y) * size.width + x];
                    const uint8_t* at = picture.Row(y) + size_t(x) * bytes;
                    // The increment stands after the &&, so it runs for wrong pixels only. All of
                    // them are counted, but just the first is reported.
                    if (std::vector<uint8_t>(at, at + bytes) != DirectBytes(format, c) && wrong++ == 0) {
                        ADD_FAILURE() << "first wrong pixel " << x << "," << y;
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// ---- 4:2:2 -----------------------------------------------------------------------------------

// BT.601 in video range, worked in real numbers.
double Luma(const Rgb& c) { return 16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255; }
// The negative weights add up to -112, the opposite of blue's, so greys give exactly 128. Full
// blue gives 240 and full yellow 16.
double BlueChroma(const Rgb& c) { return 128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255; }
double RedChroma(const Rgb& c) { return 128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255; }

// Each group of four bytes holds first luma, blue chroma, second luma, red chroma, and covers two
// pixels side by side. The test keeps the largest error of the whole image and checks it once,
// rather than failing pixel by pixel.
TEST_F(DestinationFormats, FourTwoTwoFormatsGetLumaAndThePairsMeanChroma) {
    for (const char* name : kSources) {
        const std::vector<Rgb> reference = Reference(name);
        const Size2 size = NaturalSize(name);
        for (PixelFormat format : {kPixelFormatYUVS, kPixelFormatYUVU}) {
            SCOPED_TRACE(testing::Message() << name << " into " << (format == kPixelFormatYUVS ? "yuvs" : "yuvu"));
            // The second format stores chroma as signed bytes around 0 instead of 128. Flipping
            // the top bit turns one into the other: 0x70 becomes 0xF0, which is 240, and 0x00
            // becomes 128.
            const uint8_t flip = format == kPixelFormatYUVU ? 0x80 : 0;
            // An odd width still writes a whole last pair: 37 pixels take 19 pairs, or 76 bytes,
            // not 74.
            const size_t packed = size_t((size.width + 1) / 2) * 4;
            Picture picture(size.width + 1, size.height, 16, kPadding);   // room for an odd last pair
            picture.map.pixelFormat = format;
            // The memory is one pixel wider than the image, but the bounds state the image's true
            // width, so an odd width is really what the drawing code sees.
            picture.map.bounds.right = int16_t(size.width);
            picture.Fill(kUntouched);
            ASSERT_EQ(DrawFile(name, picture.map), noErr);
            EXPECT_TRUE(picture.GuardsIntact());
            EXPECT_TRUE(PaddingUntouched(picture, packed));
            double worstLuma = 0, worstChroma = 0;
            for (int y = 0; y < size.height; ++y) {
                for (int x = 0; x < size.width; x += 2) {
                    const Rgb& first = reference[size_t(y) * size.width + x];
                    // The last pixel of an odd row is paired with itself. The second luma must
                    // then repeat the first, and the mean chroma is that pixel's own.
                    const Rgb& second = x + 1 < size.width ? reference[size_t(y) * size.width + x + 1] : first;
                    const uint8_t* pair = picture.Row(y) + size_t(x) * 2;
                    worstLuma = std::max({worstLuma, std::abs(pair[0] - Luma(first)), std::abs(pair[2] - Luma(second))});
                    // The chroma formulas are linear, so the mean of two chromas equals the chroma
                    // of the mean colour, apart from rounding.
                    const double cb = (BlueChroma(first) + BlueChroma(second)) / 2;
                    const double cr = (RedChroma(first) + RedChroma(second)) / 2;
                    worstChroma = std::max({worstChroma, std::abs((pair[1] ^ flip) - cb), std::abs((pair[3] ^ flip) - cr)});
                }
            }
            // Whole numbers of eighth-bit coefficients: within a step and a half.
            EXPECT_LE(worstLuma, 1.5);
            EXPECT_LE(worstChroma, 1.5);
        }
    }
}

// ---- Indexed destinations ---------------------------------------------------------------------

std::vector<Rgb> TableColours(Handle table) {
    std::vector<Rgb> colours;
    uint16_t countMinusOne;
    // The table starts with eight bytes, of which the last two hold the number of entries less
    // one. Entries of four 16-bit values follow: an index, then red, green and blue, in the
    // machine's own byte order.
    std::memcpy(&countMinusOne, *table + 6, 2);
    // The stored count is one less than the number of entries, hence <=: 255 means 256 colours.
    for (int i = 0; i <= countMinusOne; ++i) {
        uint16_t e[4];
        std::memcpy(e, *table + 8 + 8 * i, 8);
        // The high byte of each 16-bit channel is kept, so 65535 becomes 255. The entry's own
        // index is skipped; a colour's place in the table is its index.
        colours.push_back({e[1] >> 8, e[2] >> 8, e[3] >> 8});
    }
    return colours;
}

// The squared distance orders colours as the true distance does, without a root. Its largest
// value, 3 * 255 * 255 = 195075, fits an int easily.
int Distance(const Rgb& a, const Rgb& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// A table of the depth's size, ours: colours spread over the cube. The
// caller frees it.
Handle SpreadTable(int bits) {
    const int count = 1 << bits;
    std::vector<uint8_t> table(8 + 8 * size_t(count), 0);
    const uint32_t seed = 4242;
    const uint16_t countMinusOne = uint16_t(count - 1);
    std::memcpy(table.data(), &seed, 4);
    std::memcpy(table.data() + 6, &countMinusOne, 2);
    for (int i = 0; i < count; ++i) {
        // 97 and 41 are odd and count is a power of two, so each multiplication only reorders the
        // levels and none is repeated. With 256 entries, i = 3 gives red 291 % 256 = 35, or 35 *
        // 257 = 8995, green 123 * 257 = 31611 and blue 3 * 257 = 771.
        const uint16_t e[4] = {uint16_t(i), uint16_t((i * 97 % count) * 65535 / (count - 1)),
                               uint16_t((i * 41 % count) * 65535 / (count - 1)), uint16_t(i * 65535 / (count - 1))};
        std::memcpy(table.data() + 8 + 8 * i, e, 8);
    }
    Handle h = nullptr;
    EXPECT_EQ(HandleFromBytes(table.data(), &h, Size(table.size())), noErr);
    return h;
}

TEST_F(DestinationFormats, IndexedAndGreyFormatsGetTheNearestColourOfTheirTable) {
    struct Case {
        PixelFormat format;
        bool ownTable;   // else the default table of the format
    };
    const Case cases[] = {{1, false}, {2, false}, {2, true}, {4, false}, {4, true}, {8, false}, {8, true},
                          {33, false}, {34, false}, {36, false}, {40, false}};
    for (const char* name : kSources) {
        const std::vector<Rgb> reference = Reference(name);
        const Size2 size = NaturalSize(name);
        for (const Case& c : cases) {
            const int bits = BitsOf(c.format);
            // Indices of the image's own depth and kind are copied as they
            // are (a test of their own); here every other pairing.
            if (std::string(name) == "pal8" && c.format == 8) continue;
            if (std::string(name) == "4bit" && c.format == 4) continue;
            if (std::string(name) == "monob" && c.format == 1) continue;
            SCOPED_TRACE(testing::Message() << name << " into " << c.format << (c.ownTable ? " (own table)" : ""));
            OwnedHandle table(c.ownTable ? SpreadTable(bits) : nullptr);
            OwnedHandle defaults;
            if (!c.ownTable) {
                // The format goes in as it is, grey offset included, so 8 and 40 ask for different
                // tables of the same depth.
                ASSERT_EQ(host::NewDefaultColorTable(int32_t(c.format), &defaults.h), noErr);
            }
            const std::vector<Rgb> colours = TableColours(c.ownTable ? table.h : defaults.h);
            Picture picture(size.width, size.height, bits, kPadding);
            picture.map.pixelFormat = c.format;
            // Without a table of its own the destination carries a null handle. The drawing must
            // then pick the format's default table, the one fetched above for the expected
            // colours.
            picture.map.colorTable = table.h;
            picture.Fill(kUntouched);
            ASSERT_EQ(DrawFile(name, picture.map), noErr);
            EXPECT_TRUE(picture.GuardsIntact());
            // Rows of less than a byte per pixel round up: 37 pixels of 2 bits are 74 bits, or 10
            // bytes.
            EXPECT_TRUE(PaddingUntouched(picture, size_t((size.width * bits + 7) / 8)));
            int wrong = 0;
            for (int y = 0; y < size.height; ++y) {
                for (int x = 0; x < size.width; ++x) {
                    const Rgb& want = reference[size_t(y) * size.width + x];
                    // Only the distance is compared, not the index, so when two entries are
                    // equally near either of them is accepted.
                    int best = INT32_MAX;
                    for (const Rgb& colour : colours) best = std::min(best, Distance(colour, want));
                    const uint32_t index = picture.Value(x, y);
                    // The range check comes first because an index beyond the table would
                    // otherwise read outside colours.
                    if ((index >= colours.size() || Distance(colours[index], want) != best) && wrong++ == 0) {
                        ADD_FAILURE() << "first wrong pixel " << x << "," << y << ": index " << index;
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// ---- Placement and refusals --------------------------------------------------------------------

TEST_F(DestinationFormats, AConvertedImageLandsAtTheDestinationsTopLeft) {
    const std::vector<Rgb> reference = Reference("bgr24");
    const Size2 size = NaturalSize("bgr24");
    Picture picture(size.width + 2, size.height + 1, 16);
    picture.map.pixelFormat = kPixelFormatL565;
    // The order is top, left, bottom, right. For this 37 x 21 file that makes 10, 20, 32, 59. The
    // bounds only name coordinates, so the image's first pixel still belongs at the first byte of
    // the memory.
    picture.map.bounds = {10, 20, int16_t(10 + size.height + 1), int16_t(20 + size.width + 2)};
    picture.Fill(kUntouched);
    ASSERT_EQ(DrawFile("bgr24", picture.map), noErr);
    for (int y = 0; y < size.height + 1; ++y) {
        for (int x = 0; x < size.width + 2; ++x) {
            const uint8_t* at = picture.Row(y) + 2 * x;
            if (x < size.width && y < size.height) {
                ASSERT_EQ(std::vector<uint8_t>(at, at + 2),
                          DirectBytes(kPixelFormatL565, reference[size_t(y) * size.width + x]))
                    << x << "," << y;
            } else {
                // The two extra columns and the extra row must keep the fill, which shows that the
                // image is neither stretched nor repeated to cover the destination.
                ASSERT_EQ(at[0], kUntouched);
                ASSERT_EQ(at[1], kUntouched);
            }
        }
    }
    EXPECT_TRUE(picture.GuardsIntact());
}

TEST_F(DestinationFormats, DestinationsThatCannotTakeTheImageAreRefusedUntouched) {
    const Size2 size = NaturalSize("pal8");
    struct Case {
        const char* what;
        int width, height, pixelSize;
        PixelFormat format;
        int rowBytes;   // 0 = the picture's
        ComponentResult result;
    };
    // Each case breaks one thing and keeps the rest valid, so the expected code can be traced to
    // that one cause.
    const Case cases[] = {
        {"a format of no layout", size.width, size.height, 32, FourCharCode("raw "), 0, ErrCodecUnsupportedDestination},
        {"a pixel size that does not fit the format", size.width, size.height, 32, kPixelFormatL555, 0, ErrBadParameter},
        {"too narrow", size.width - 1, size.height, 16, kPixelFormatL555, 0, ErrBadParameter},
        {"too short", size.width, size.height - 1, 24, kPixelFormat24BG, 0, ErrBadParameter},
        {"rows too short", size.width, size.height, 24, 24, 3 * size.width - 1, ErrBadParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture picture(c.width, c.height, c.pixelSize);
        picture.map.pixelFormat = c.format;
        // Only the map is told of the shorter rows; 3 * width - 1 is one byte less than a row of
        // 24-bit pixels needs.
        if (c.rowBytes != 0) picture.map.rowBytes = uint32_t(c.rowBytes);
        picture.Fill(kUntouched);
        EXPECT_EQ(DrawFile("pal8", picture.map), c.result);
        const std::vector<uint8_t> after = picture.Copy();
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint8_t b) { return b == kUntouched; }));
        EXPECT_TRUE(picture.GuardsIntact());
    }
}

}  // namespace
}  // namespace bmptest
