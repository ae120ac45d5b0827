// Colour values, packing and conversion between colour spaces. The RGB and
// CMYK families and Yxy and YIQ use the integer formulas of the format;
// L*a*b* and L*u*v* use double precision for their cube roots and
// quotients, rounded into the storage scales.
#include "codecs/vector/curve_color.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/vector/curve_math.h"
#include "platform/memory.h"

namespace {

// These bits are set only in the packed pixel codes. Clearing them leaves the space the pixel
// holds: 0x0501 becomes 0x01, plain RGB.
constexpr uint32_t kPackingBits = 0xFF00;
constexpr Fixed kFixedSix = 6 << 16;

// The D50 white of the XYZ family.
constexpr double kWhiteX = 63188, kWhiteY = 65535, kWhiteZ = 54059;
// The YIQ channel factors (16.16) applied to X, Y, Z before encoding and
// after decoding. They are chosen so that the white maps to linear R, G, B
// of exactly 1.0 and the neutral YIQ white decodes to the white again.
constexpr Fixed kYiqEncodeFactor[3] = {32302, 32769, 43260};
constexpr Fixed kYiqDecodeFactor[3] = {132974, 131074, 99297};

uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }
// The test is written as a negated comparison so that NaN also returns 0, along with zero and
// negatives. Values of 65535 and above are cut before lround, so the cast cannot wrap.
uint16_t Round16(double v) {
    if (!(v > 0)) return 0;
    return v >= 65535 ? 65535 : static_cast<uint16_t>(std::lround(v));
}

// Conversion goes through one base space per family: RGB, CMYK or XYZ. None covers codes with no
// base of their own, such as the indexed code, which has to be resolved to its entry code first.
enum class Family { Rgb, Cmyk, Xyz, None };

// The packing bits are tested before the switch, so a packed code counts as RGB without needing a
// case of its own.
Family FamilyOf(uint32_t code) {
    if ((code & kPackingBits) != 0) return Family::Rgb;
    switch (code) {
        case kColorCodeRgb: case kColorCodeHsv: case kColorCodeHls: case kColorCodeGray:
        case kColorCodeRgbAlpha: case kColorCodeGrayAlpha:
            return Family::Rgb;
        case kColorCodeCmyk:
            return Family::Cmyk;
        case kColorCodeYxy: case kColorCodeXyz: case kColorCodeLuv: case kColorCodeLab: case kColorCodeYiq:
            return Family::Xyz;
        default:
            return Family::None;
    }
}

// The colour table's entry for a 1-based index: its code and its words
// (as many as the entry code has; the rest 0 with component 3 at 65535).
// Only entries that lie within the handle are read.
bool LookupIndexed(Handle table, uint16_t index, uint32_t* code, uint16_t components[4]) {
    if (table == nullptr || *table == nullptr) return false;
    const Size size = HandleGetSize(table);
    if (size < 8) return false;
    // The fields are copied out with memcpy, which needs no alignment of the table's bytes.
    uint16_t entryCode;
    int16_t count;
    std::memcpy(&entryCode, *table + 4, sizeof entryCode);
    std::memcpy(&count, *table + 6, sizeof count);
    entryCode &= 0x7FFF;
    const int words = ColorWordCount(entryCode);
    if (words == 0 || entryCode == kColorCodeIndexed || !ColorCodeSupported(entryCode)) return false;
    // Index 0 wraps to slot 65535. The count is a signed 16-bit number and cannot exceed 32767, so
    // the next test refuses that slot without a separate check for 0.
    const uint16_t slot = static_cast<uint16_t>(index - 1);
    if (count <= 0 || slot >= count) return false;
    // For RGB entries of three words, index 2 is slot 1 and starts at 8 + 1 * 3 * 2 = 14, so the
    // handle must hold at least 20 bytes. The 64-bit product keeps large slots from overflowing
    // before the bounds test.
    const int64_t start = (entryCode == 0 ? 10 : 8) + int64_t{slot} * words * 2;
    if (start + words * 2 > size) return false;
    uint16_t out[4] = {0, 0, 0, 65535};
    std::memcpy(out, *table + start, static_cast<size_t>(words) * 2);
    // Both outputs are written only after the last test that can fail, so a refused lookup leaves
    // the caller's code and components alone.
    std::memcpy(components, out, sizeof out);
    *code = entryCode;
    return true;
}

uint16_t FixedClamp(Fixed v) { return Clamp16(v); }

// Rewrites c in place as R, G, B and alpha. The cases that carry their own alpha return early;
// those that break fall to the last line, which makes the colour opaque.
void DecodeRgbFamily(uint32_t code, uint16_t c[4]) {
    uint16_t rgb[3];
    switch (code) {
        case kColorCodeGray: c[1] = c[2] = c[0]; break;
        // Alpha sits in word 1 here, so it has to be saved before the gray level is spread over
        // words 1 and 2.
        case kColorCodeGrayAlpha: {
            const uint16_t alpha = c[1];
            c[1] = c[2] = c[0];
            c[3] = alpha;
            return;
        }
        case kColorCodeHsv: ColorHsvToRgb(c, rgb); std::memcpy(c, rgb, sizeof rgb); break;
        case kColorCodeHls: ColorHlsToRgb(c, rgb); std::memcpy(c, rgb, sizeof rgb); break;
        case kColorCodeRgbAlpha: return;
        default: break;
    }
    c[3] = 65535;
}

// The reverse of DecodeRgbFamily, in place. RGB and RGB with alpha take the default case, because
// the base form already is their layout.
void EncodeRgbFamily(uint32_t code, uint16_t c[4]) {
    uint16_t out[3];
    switch (code) {
        case kColorCodeGray: c[0] = ColorRgbToGray(c); c[1] = c[2] = 0; break;
        case kColorCodeGrayAlpha: {
            // Alpha moves from word 3 back to word 1. The gray level is computed before word 1 is
            // overwritten, since it needs all three colour words.
            const uint16_t alpha = c[3];
            c[0] = ColorRgbToGray(c);
            c[1] = alpha;
            c[2] = c[3] = 0;
            break;
        }
        case kColorCodeHsv: ColorRgbToHsv(c, out); std::memcpy(c, out, sizeof out); break;
        case kColorCodeHls: ColorRgbToHls(c, out); std::memcpy(c, out, sizeof out); break;
        default: break;
    }
}

// Each converter writes to a separate buffer that is then copied over c. No space in this family
// has an alpha, so word 3 becomes opaque.
void DecodeXyzFamily(uint32_t code, uint16_t c[4]) {
    uint16_t xyz[3];
    switch (code) {
        case kColorCodeYxy: ColorYxyToXyz(c, xyz); break;
        case kColorCodeLab: ColorLabToXyz(c, xyz); break;
        case kColorCodeLuv: ColorLuvToXyz(c, xyz); break;
        case kColorCodeYiq: ColorYiqToXyz(c, xyz); break;
        default: std::memcpy(xyz, c, sizeof xyz); break;
    }
    std::memcpy(c, xyz, sizeof xyz);
    c[3] = 65535;
}

// XYZ itself returns with c untouched. The others replace the first three words and leave word 3
// as it was.
void EncodeXyzFamily(uint32_t code, uint16_t c[4]) {
    uint16_t out[3];
    switch (code) {
        case kColorCodeYxy: ColorXyzToYxy(c, out); break;
        case kColorCodeLab: ColorXyzToLab(c, out); break;
        case kColorCodeLuv: ColorXyzToLuv(c, out); break;
        case kColorCodeYiq: ColorXyzToYiq(c, out); break;
        default: return;
    }
    std::memcpy(c, out, sizeof out);
}

// Cube root with a straight line near black, where the root would be too steep. The two pieces
// meet: at t = 0.008856 both give about 0.2069.
double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
// The caller picks the branch because the callers test different quantities: the stored L word for
// Y, and f itself for X and Z.
double LabFInverse(double f, bool cube) { return cube ? f * f * f : (f - 16.0 / 116.0) / 7.787; }
double LStar(double ty) { return 116.0 * LabF(ty) - 16.0; }
// Takes the stored L word, where 65535 is L* 100. The word 5243 is L* 8, the point where LabF
// changes from line to cube root. A word of 32768 is L* 50, f about 0.569, and gives Y of about
// 12071.
double YFromL(uint16_t l) {
    const double lStar = l * 100.0 / 65535.0;
    const double fy = (lStar + 16.0) / 116.0;
    return kWhiteY * LabFInverse(fy, l > 5243);
}

// The u' and v' of the D50 white, about 0.2092 and 0.4881. Both L*u*v* directions measure from
// this point, so they must share it for neutrals to survive a round trip.
void WhiteChromaticity(double* un, double* vn) {
    const double d = kWhiteX + 15 * kWhiteY + 3 * kWhiteZ;
    *un = 4 * kWhiteX / d;
    *vn = 9 * kWhiteY / d;
}

// Stores a signed difference around 32768 as zero. The limits lie about where the scaled value
// leaves the 16-bit range: for a*, 128000 * 0.256 is 32768, which would reach 65536.
uint16_t StoreDifference(double difference, double scale, double high, double low) {
    if (difference >= high) return 65535;
    if (difference < low) return 0;
    return Round16(32768.0 + scale * difference);
}

}  // namespace

// A nonzero result does not prove that a code converts: code 0 counts four words here, yet
// ColorCodeSupported refuses it. LookupIndexed therefore asks both.
int ColorWordCount(uint32_t code) {
    if ((code & kPackingBits) != 0) return ((code >> 8) & 0xF) == 5 ? 1 : 2;
    const uint32_t base = code & 0x7F;
    int words;
    switch (base) {
        case kColorCodeNone: case kColorCodeCmyk: words = 4; break;
        case kColorCodeGray: case kColorCodeIndexed: words = 1; break;
        default: words = base <= kColorCodeYiq ? 3 : 0; break;
    }
    // Gray with alpha (0x8A) has 1 + 1 = 2 words and RGB with alpha (0x81) has 3 + 1 = 4. The cap
    // keeps the count within the four components of a ColorValue.
    if (words != 0 && (code & kColorFlagAlpha) != 0) words = std::min(words + 1, 4);
    return words;
}

// The alpha flag is accepted on RGB and gray only. A code such as 0x83, HSV with the flag, is
// refused although ColorWordCount gives it a size.
bool ColorCodeSupported(uint32_t code) {
    if (code == kColorCodePacked16 || code == kColorCodePacked32) return true;
    if ((code & ~0x7Fu) == 0) return code >= kColorCodeRgb && code <= kColorCodeIndexed;
    return code == kColorCodeRgbAlpha || code == kColorCodeGrayAlpha;
}

// Keeps the top bits of each channel and drops the rest without rounding. In the 16-bit form
// 65535, 32768, 0 becomes 31, 16, 0 and packs to 0x7E00; bit 15 stays 0.
uint32_t ColorPack(uint32_t code, const uint16_t c[4]) {
    if (code == kColorCodePacked16) return uint32_t(c[0] >> 11) << 10 | uint32_t(c[1] >> 11) << 5 | uint32_t(c[2] >> 11);
    if (code == kColorCodePacked32) return uint32_t(c[0] >> 8) << 16 | uint32_t(c[1] >> 8) << 8 | uint32_t(c[2] >> 8);
    return 0;
}

// Returns the code of the unpacked space, so that the caller can go on with plain RGB. Packing the
// result again gives the same pixel fields, because widening leaves the top bits as they were.
uint32_t ColorUnpack(uint32_t code, uint32_t packed, uint16_t c[4]) {
    auto widen = [](uint32_t field, int bits) {
        uint32_t v = field << (16 - bits);
        // Repeats the field downwards until 16 bits are filled, so full scale stays full scale: 31
        // becomes 0xFFFF rather than 0xF800. A 5-bit 16 goes 0x8000, 0x8400, 0x8421; an 8-bit
        // field needs one pass.
        for (int filled = bits; filled < 16; filled *= 2) v |= v >> filled;
        return static_cast<uint16_t>(v & 0xFFFF);
    };
    const int bits = code == kColorCodePacked16 ? 5 : code == kColorCodePacked32 ? 8 : 0;
    if (bits == 0) {
        c[0] = c[1] = c[2] = c[3] = 0;
        return code & ~kPackingBits;
    }
    const uint32_t mask = (1u << bits) - 1;
    c[0] = widen((packed >> (2 * bits)) & mask, bits);
    c[1] = widen((packed >> bits) & mask, bits);
    c[2] = widen(packed & mask, bits);
    c[3] = 65535;
    return code & ~kPackingBits;
}

uint16_t ColorFraction(uint32_t a, uint32_t b) {
    // This test keeps a zero b out of the division and also holds the quotient below 65536, so the
    // cast loses nothing. For 1 and 3 the result is 21845.
    if (a >= b) return 0xFFFF;
    return static_cast<uint16_t>((uint64_t{a} << 16) / b);
}

// Shifts and adds that amount to (5r + 9g + 2b) / 16. The weights add up to 16, so a neutral input
// keeps its level: 65535 gives 196605 + 65535 = 262140, and a quarter of that is 65535.
uint16_t ColorRgbToGray(const uint16_t rgb[3]) {
    const uint32_t r = rgb[0], g = rgb[1], b = rgb[2];
    return static_cast<uint16_t>((r + 2 * g + ((r + g + 2 * b) >> 2)) >> 2);
}

// Hue is a fraction of a full turn in 16 bits: red at 0, green at 21845, blue at 43691. Black
// returns early, as the saturation divides by the largest channel.
void ColorRgbToHsv(const uint16_t rgb[3], uint16_t hsv[3]) {
    const int32_t r = rgb[0], g = rgb[1], b = rgb[2];
    const int32_t max = std::max({r, g, b}), min = std::min({r, g, b});
    const int32_t d = max - min;
    hsv[2] = static_cast<uint16_t>(max);
    if (max == 0) {
        hsv[0] = hsv[1] = 0;
        return;
    }
    // When the smallest channel is 0 the ratio is a full 1.0, or 65536, which would wrap to 0 in
    // 16 bits without the limit.
    const int32_t s = std::min(CurveFixDiv(d, max), 65535);
    hsv[1] = static_cast<uint16_t>(s);
    // A gray has no hue and is stored with 0. Leaving here also keeps a zero d out of the hue
    // divisor.
    if (s == 0) {
        hsv[0] = 0;
        return;
    }
    const Fixed e = CurveFixMul(kFixedSix, d);
    int32_t h;
    // The difference over 6d gives at most a sixth of a turn either side of the largest channel's
    // own hue. On a tie red is taken before green, and green before blue.
    if (r == max) h = CurveFixDiv(g - b, e);
    else if (g == max) h = 21845 + CurveFixDiv(b - r, e);
    else h = CurveFixDiv(r - g, e) - 21845;
    // Negative hues wrap round the turn through the cast. Pure blue yields -21845, which is stored
    // as 43691.
    hsv[0] = static_cast<uint16_t>(h);
}

void ColorHsvToRgb(const uint16_t hsv[3], uint16_t rgb[3]) {
    const int32_t h = hsv[0], s = hsv[1], v = hsv[2];
    if (s == 0) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint16_t>(v);
        return;
    }
    // Six times the hue splits into a sector in the high word and the position within it in the
    // low word. Hue 21845 gives 131070: sector 1 with f = 65534, almost at the pure green that
    // opens sector 2.
    const int32_t h6 = 6 * h;
    const int32_t sector = h6 >> 16, f = h6 & 0xFFFF;
    const int32_t k = CurveFixMul(s, v), kf = CurveFixMul(k, f);
    const uint16_t p = static_cast<uint16_t>(v - k), q = static_cast<uint16_t>(v - kf),
                   t = static_cast<uint16_t>(v - k + kf), V = static_cast<uint16_t>(v);
    // One row per sector, in R, G, B order. V is the largest channel, p the smallest, and q and t
    // are the falling and rising channel between them.
    const uint16_t table[6][3] = {{V, t, p}, {q, V, p}, {p, V, t}, {p, q, V}, {t, p, V}, {V, p, q}};
    const int row = sector >= 1 && sector <= 5 ? sector : 0;
    std::memcpy(rgb, table[row], 3 * sizeof(uint16_t));
}

// Goes through HSV for the hue and the largest channel, then recovers the smallest one from the
// saturation. Lightness is the mean of the two.
void ColorRgbToHls(const uint16_t rgb[3], uint16_t hls[3]) {
    uint16_t hsv[3];
    ColorRgbToHsv(rgb, hsv);
    const int32_t sv = hsv[1], v = hsv[2];
    hls[0] = hsv[0];
    if (sv == 0) {
        hls[1] = static_cast<uint16_t>(v);
        hls[2] = 0;
        return;
    }
    const int32_t min = v - CurveFixMul(v, sv);
    const int32_t l = CurveFixMul(0x8000, min + v);
    // Above half lightness the divisor is measured from white, with 0x20000 as 2.0. For max 65535
    // and min 32768 it is 131072 - 98303 = 32769, so s is close to full. Black and grays have
    // returned already, so the divisor is not zero.
    const int32_t s = CurveFixDiv(v - min, l <= 32768 ? min + v : 0x20000 - min - v);
    hls[1] = FixedClamp(l);
    hls[2] = FixedClamp(s);
}

void ColorHlsToRgb(const uint16_t hls[3], uint16_t rgb[3]) {
    const int32_t h = hls[0], l = hls[1], s = hls[2];
    // k is half the spread between the largest and smallest channel. Scaling by the distance to
    // the nearer end, black or white, keeps l - k and l + k within range. The rest is handed to
    // ColorHsvToRgb.
    const int32_t k = CurveFixMul(l > 32768 ? 65535 - l : l, s);
    const int32_t max = l + k, min = l - k;
    const uint16_t hsv[3] = {static_cast<uint16_t>(h), max == 0 ? uint16_t{0} : FixedClamp(CurveFixDiv(max - min, max)),
                             FixedClamp(max)};
    ColorHsvToRgb(hsv, rgb);
}

// K is what the largest channel lacks, and each ink is its channel's distance from that largest
// one, with no division by 1 - K. So 40000, 30000, 10000 gives inks 0, 10000, 30000 and K 25535,
// which ColorCmykToRgb turns back exactly.
void ColorRgbToCmyk(const uint16_t rgb[3], uint16_t cmyk[4]) {
    const uint16_t max = std::max({rgb[0], rgb[1], rgb[2]});
    cmyk[3] = static_cast<uint16_t>(65535 - max);
    for (int i = 0; i < 3; ++i) cmyk[i] = static_cast<uint16_t>(max - rgb[i]);
}

void ColorCmykToRgb(const uint16_t cmyk[4], uint16_t rgb[3]) {
    for (int i = 0; i < 3; ++i) {
        const int32_t level = 65535 - cmyk[i];
        // Ink plus black may exceed full coverage; the comparison then yields 0 where the
        // subtraction would wrap.
        rgb[i] = level > cmyk[3] ? static_cast<uint16_t>(level - cmyk[3]) : 0;
    }
}

void ColorXyzToYxy(const uint16_t xyz[3], uint16_t yxy[3]) {
    const uint32_t s = uint32_t{xyz[0]} + xyz[1] + xyz[2];
    // Black has no chromaticity, and ColorFraction would answer 0xFFFF for 0 over 0, so zeros are
    // stored instead.
    if (s == 0) {
        yxy[0] = yxy[1] = yxy[2] = 0;
        return;
    }
    // Y is capped at 32767 and stored doubled. Adding its low bit makes 32767 reach 65535, and
    // ColorYxyToXyz gets yc back by halving.
    const uint32_t yc = std::min<uint32_t>(xyz[1], 32767);
    yxy[0] = static_cast<uint16_t>(2 * yc + (yc & 1));
    yxy[1] = ColorFraction(xyz[0], s);
    yxy[2] = ColorFraction(yc, s);
}

void ColorYxyToXyz(const uint16_t yxy[3], uint16_t xyz[3]) {
    xyz[1] = static_cast<uint16_t>(yxy[0] >> 1);
    // k is half of Y over y, as a 16-bit fraction; the shift by 15 below makes up for the half.
    // With 32768, 21845, 21845 k is 24576, and X and Z come out as 16383 beside Y 16384.
    const uint32_t k = ColorFraction(yxy[0] >> 2, yxy[2]);
    // True exactly when ColorFraction has saturated at 0xFFFF. That covers y = 0 and a y too small
    // for its luminance, and both become black.
    if (4 * k >= 0x3FFFC) {
        xyz[0] = xyz[1] = xyz[2] = 0;
        return;
    }
    xyz[0] = Clamp16((int64_t{yxy[1]} * k) >> 15);
    // x and y together may exceed 65535; the remainder for z is then negative and Clamp16 stores
    // 0.
    xyz[2] = Clamp16((int64_t{65535 - yxy[1] - yxy[2]} * k) >> 15);
}

void ColorXyzToLab(const uint16_t xyz[3], uint16_t lab[3]) {
    // Zero luminance is stored with a and b words of 0, not the neutral 32768. ColorLabToXyz
    // returns black on L 0 before it looks at them.
    if (xyz[1] == 0) {
        lab[0] = lab[1] = lab[2] = 0;
        return;
    }
    const double fx = LabF(xyz[0] / kWhiteX), fy = LabF(xyz[1] / kWhiteY), fz = LabF(xyz[2] / kWhiteZ);
    lab[0] = Round16(LStar(xyz[1] / kWhiteY) * 65535.0 / 100.0);
    lab[1] = StoreDifference(fx - fy, 256.0 * 500.0, 16777.0 / 65536.0, -16776.0 / 65536.0);
    lab[2] = StoreDifference(fy - fz, 256.0 * 200.0, 41943.0 / 65536.0, -41942.0 / 65536.0);
}

void ColorLabToXyz(const uint16_t lab[3], uint16_t xyz[3]) {
    if (lab[0] == 0) {
        xyz[0] = xyz[1] = xyz[2] = 0;
        return;
    }
    const double lStar = lab[0] * 100.0 / 65535.0;
    const double fy = (lStar + 16.0) / 116.0;
    // Undoes the storage scale: 256 steps are one unit of a* or b*, so an a word of 33024 is a* 1
    // and moves fx by 1/500.
    const double fx = fy + (lab[1] - 32768.0) / 256.0 / 500.0;
    const double fz = fy - (lab[2] - 32768.0) / 256.0 / 200.0;
    // About 0.2069, the value of LabF where its two pieces meet, so X and Z are inverted by the
    // piece that produced them.
    const double threshold = 13560.0 / 65536.0;
    xyz[0] = Round16(kWhiteX * LabFInverse(fx, fx >= threshold));
    xyz[1] = Round16(YFromL(lab[0]));
    xyz[2] = Round16(kWhiteZ * LabFInverse(fz, fz >= threshold));
}

void ColorXyzToLuv(const uint16_t xyz[3], uint16_t luv[3]) {
    const double x = xyz[0], y = xyz[1], z = xyz[2];
    const double d = x + 15 * y + 3 * z;
    // Black has no chromaticity: it stores as L 0 at the neutral point.
    if (d == 0) {
        luv[0] = 0;
        luv[1] = luv[2] = 32768;
        return;
    }
    double un, vn;
    WhiteChromaticity(&un, &vn);
    const double lStar = LStar(y / kWhiteY);
    const double du = 4 * x / d - un, dv = 9 * y / d - vn;
    luv[0] = Round16(lStar * 65535.0 / 100.0);
    // One unit of u* or v* is 128 steps from 32768. The tests on the raw difference catch only
    // extreme chromaticities; Round16 limits whatever else leaves the range.
    auto store = [&](double difference) {
        if (difference >= 1.0) return uint16_t{65535};
        if (difference <= -1.0) return uint16_t{0};
        return Round16(32768.0 + 128.0 * 13.0 * lStar * difference);
    };
    luv[1] = store(du);
    luv[2] = store(dv);
}

void ColorLuvToXyz(const uint16_t luv[3], uint16_t xyz[3]) {
    xyz[0] = xyz[1] = xyz[2] = 0;
    // Besides meaning black, this keeps the zero L* out of the divisions below. The output was
    // cleared first, so both early returns leave black.
    if (luv[0] == 0) return;
    double un, vn;
    WhiteChromaticity(&un, &vn);
    const double lStar = luv[0] * 100.0 / 65535.0;
    const double y = YFromL(luv[0]);
    const double u = un + (luv[1] - 32768.0) / 128.0 / (13.0 * lStar);
    const double v = vn + (luv[2] - 32768.0) / 128.0 / (13.0 * lStar);
    // A chromaticity at or below v' = 0 is no colour: black.
    if (!(v > 0)) return;
    // X and Z follow from Y and the ratios u and v. At the neutral words u and v are the white's
    // own, and X is about 0.964 of Y, as in the D50 white.
    xyz[0] = Round16(y * 9.0 * u / (4.0 * v));
    xyz[1] = Round16(y);
    xyz[2] = Round16(y * (12.0 - 3.0 * u - 20.0 * v) / (4.0 * v));
}

// Straight lines between nine knots, 8192 apart, over 0 to 65536. Input outside that range takes
// the end value.
int32_t Gamma(int32_t x, const int32_t (&knots)[9]) {
    x = std::clamp(x, 0, 65536);
    // Subtracting 1 puts each knot at the end of its segment, so 65536 uses segment 7 and knots[i
    // + 1] stays inside the array. In the decode table 12288 is halfway through segment 1: 676 +
    // 1214 = 1890.
    const int i = x == 0 ? 0 : (x - 1) / 8192;
    return knots[i] + static_cast<int32_t>((int64_t{x - i * 8192} * (knots[i + 1] - knots[i])) >> 13);
}

int32_t ColorGammaDecode(int32_t x) {
    static constexpr int32_t kDecode[9] = {0, 676, 3104, 7574, 14263, 23303, 34803, 48854, 65536};
    return Gamma(x, kDecode);
}

// Each table is interpolated on its own, so the two are only roughly inverse: 8192 encodes to
// 25467, which decodes to 8301.
int32_t ColorGammaEncode(int32_t x) {
    static constexpr int32_t kEncode[9] = {0, 25467, 34899, 41962, 47824, 52930, 57503, 61677, 65536};
    return Gamma(x, kEncode);
}

void ColorXyzToYiq(const uint16_t xyz[3], uint16_t yiq[3]) {
    int64_t v[3];
    for (int i = 0; i < 3; ++i) v[i] = CurveFixMul(xyz[i], kYiqEncodeFactor[i]);
    static constexpr int32_t kToRgb[3][3] = {{64588, -18006, -9746}, {-31249, 63446, -899}, {2089, -4243, 32163}};
    int32_t rgb[3];
    for (int c = 0; c < 3; ++c) {
        int64_t linear = 0;
        for (int i = 0; i < 3; ++i) linear += (kToRgb[c][i] * v[i]) >> 14;
        // The clamp makes the cast to 32 bits fit; its bounds lie outside the range of Gamma,
        // which does the real limiting. Halving leaves 0 to 32768, the scale the sums below
        // expect.
        rgb[c] = ColorGammaEncode(static_cast<int32_t>(std::clamp<int64_t>(linear, -1, 70000))) >> 1;
    }
    const int64_t r = rgb[0], g = rgb[1], b = rgb[2];
    yiq[0] = Clamp16(((9794 * r) >> 14) + ((19222 * g) >> 14) + ((3751 * b) >> 14));
    // The factors of this row and of the next add up to 0, so equal channels cancel and a neutral
    // stays at or close to 32768.
    yiq[1] = Clamp16(32768 + ((19529 * r) >> 15) + ((-8984 * g) >> 15) + ((-10545 * b) >> 15));
    yiq[2] = Clamp16(32768 + ((6929 * r) >> 15) + ((-17125 * g) >> 15) + ((10196 * b) >> 15));
}

void ColorYiqToXyz(const uint16_t yiq[3], uint16_t xyz[3]) {
    const int64_t y = yiq[0], i = int64_t{yiq[1]} - 32768, q = int64_t{yiq[2]} - 32768;
    // Takes a channel from gamma-encoded to linear and halves it, so that 1.0 is 32768 for the
    // matrix below.
    auto decode = [](int64_t v) { return int64_t{ColorGammaDecode(static_cast<int32_t>(std::clamp<int64_t>(v, -1, 70000)))} >> 1; };
    const int64_t r = decode(y + ((31329 * i) >> 14) + ((20345 * q) >> 14));
    const int64_t g = decode(y + ((-8892 * i) >> 14) + ((-21254 * q) >> 14));
    const int64_t b = decode(y + ((-36229 * i) >> 14) + ((55788 * q) >> 14));
    const int64_t out[3] = {((19270 * r) >> 15) + ((5870 * g) >> 15) + ((6003 * b) >> 15),
                            ((9491 * r) >> 15) + ((19847 * g) >> 15) + ((3430 * b) >> 15),
                            ((2236 * g) >> 15) + ((33445 * b) >> 15)};
    // The factors bring the half-scale sums back to full scale. With r, g and b at 32768 the
    // middle row gives 32768, which 131074 turns into 65537 and the clamp into 65535.
    for (int k = 0; k < 3; ++k) xyz[k] = Clamp16(CurveFixMul(static_cast<Fixed>(out[k]), kYiqDecodeFactor[k]));
}

// Works in steps on local copies: resolve an index, unpack, decode to the family's base, cross
// families, encode, pack. The value is not touched on the paths that return false.
bool CurveColorConvert(ColorValue* value, uint32_t target, Handle parameter) {
    if (!ColorCodeSupported(target)) return false;
    uint32_t code = value->code;
    uint16_t c[4];
    std::memcpy(c, value->components, sizeof c);
    Handle table = value->table;
    if (code == kColorCodeIndexed) {
        if (parameter != nullptr && parameter == value->table) {
            value->code = target;
            value->reserved = 0;
            return true;
        }
        // Replaces the index by the colour it stands for, so from here on the code is the entry's.
        // If that already equals the target, the entry's words are stored without conversion.
        if (!LookupIndexed(value->table, c[0], &code, c)) return false;
    } else if (!ColorCodeSupported(code)) {
        return false;
    }
    uint32_t packed = value->packed;
    if (code != target) {
        if ((code & kPackingBits) != 0) code = ColorUnpack(code, packed, c);
        // Into the source family's base.
        const Family from = FamilyOf(code);
        // The two bases need only a full fourth word. CMYK matches none of these branches: its
        // four words already are its base, and word 3 holds K.
        if (code == kColorCodeRgb || code == kColorCodeXyz) c[3] = 65535;
        else if (from == Family::Rgb) DecodeRgbFamily(code, c);
        else if (from == Family::Xyz) DecodeXyzFamily(code, c);
        // Into the target family.
        uint32_t targetCode = target;
        if (target == kColorCodeIndexed) {
            uint32_t entryCode = 0;
            uint16_t ignored[4];
            if (!LookupIndexed(parameter, 1, &entryCode, ignored)) return false;
            targetCode = entryCode;
        }
        const Family to = FamilyOf(targetCode);
        // Only crossings into or out of CMYK compute anything here. Between the RGB and XYZ
        // families the three words are handed over as they are.
        if (from == Family::Cmyk && to != Family::Cmyk) {
            uint16_t rgb[3];
            ColorCmykToRgb(c, rgb);
            std::memcpy(c, rgb, sizeof rgb);
            c[3] = 65535;
        } else if (from != Family::Cmyk && to == Family::Cmyk) {
            uint16_t cmyk[4];
            ColorRgbToCmyk(c, cmyk);
            std::memcpy(c, cmyk, sizeof cmyk);
        }
        if (target == kColorCodeIndexed) {
            table = parameter;
        } else {
            // Without its packing bits a packed target names RGB, which EncodeRgbFamily leaves
            // alone, so ColorPack receives plain channels.
            const uint32_t plain = target & ~kPackingBits;
            if (to == Family::Rgb) EncodeRgbFamily(plain, c);
            else if (to == Family::Xyz) EncodeXyzFamily(plain, c);
            if ((target & kPackingBits) != 0) {
                const uint32_t p = ColorPack(target, c);
                // A 16-bit pixel replaces only the low half of the word: 0x12340000 with pixel
                // 0x7E00 becomes 0x12347E00. A 32-bit pixel replaces it all.
                packed = target == kColorCodePacked16 ? (packed & 0xFFFF0000u) | (p & 0xFFFF) : p;
            }
        }
    }
    value->code = target;
    value->reserved = 0;
    std::memcpy(value->components, c, sizeof c);
    value->packed = packed;
    value->table = table;
    return true;
}
