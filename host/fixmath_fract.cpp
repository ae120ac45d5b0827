// Fract operations: sine and cosine in degrees, square root, conversion to Fixed.
#include <cmath>

#include "platform/fixmath.h"

namespace {

Fract FractFromDouble(double x) {
    const double scaled = std::floor(x * 1073741824.0 + 0.5);
    if (scaled >= 2147483647.0) return 0x7FFFFFFF;
    if (scaled <= -2147483648.0) return static_cast<Fract>(0x80000000u);
    return static_cast<Fract>(scaled);
}

}  // namespace

void FractSineCosine(Fixed degrees, Fract* outSine, Fract* outCosine) {
    // Reduce to [0, 360) degrees exactly, in Fixed units.
    constexpr int64_t kFull = int64_t{360} << 16;
    int64_t a = int64_t{degrees} % kFull;
    if (a < 0) a += kFull;
    Fract sine, cosine;
    if (a % (int64_t{90} << 16) == 0) {
        static constexpr Fract kSines[4] = {0, kFractOne, 0, -kFractOne};
        const int quadrant = static_cast<int>(a / (int64_t{90} << 16));
        sine = kSines[quadrant];
        cosine = kSines[(quadrant + 1) % 4];
    } else {
        const double radians = static_cast<double>(a) / 65536.0 * (M_PI / 180.0);
        sine = FractFromDouble(std::sin(radians));
        cosine = FractFromDouble(std::cos(radians));
    }
    if (outSine != nullptr) *outSine = sine;
    if (outCosine != nullptr) *outCosine = cosine;
}

Fract FractSquareRoot(uint32_t x) {
    // sqrt(x / 2^30) x 2^30 = sqrt(x x 2^30), rounded: r + 1 when
    // (r + 1/2)^2 <= v, that is v - r^2 > r.
    const uint64_t v = uint64_t{x} << 30;
    uint64_t r = Int64SquareRoot(v);
    if (v - r * r > r) ++r;
    return r > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<Fract>(r);
}

Fixed FractToFixed(Fract x) { return static_cast<Fixed>((int64_t{x} + 0x2000) >> 14); }
