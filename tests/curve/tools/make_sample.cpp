// Writes the vector-drawing sample of the main job: one frame of filled,
// anti-aliased shapes (a triangle, a blob of quadratic arcs and a
// self-intersecting star, drawn with the default fill rule) in the vector
// stream format.
//   curve_make_sample OUT_FILE
#include <cmath>
#include <cstdio>

#include "curve_test_support.h"

using namespace curve_test;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: curve_make_sample OUT_FILE\n");
        return 2;
    }
    const double pi = 3.14159265358979323846;
    Contour star;
    for (int i = 0; i < 5; ++i) {
        const double angle = -pi / 2 + i * 4 * pi / 5;
        star.push_back({120 + 36 * std::cos(angle), 48 + 36 * std::sin(angle)});
    }
    // Four quadratic arcs: on-curve points at the sides, control points at the corners.
    const Contour blob = {{72, 14}, {104, 14, true}, {104, 48}, {104, 86, true},
                          {72, 86}, {40, 86, true}, {40, 48}, {40, 14, true}};
    const Contour triangle = {{8, 86}, {36, 10}, {60, 86}};
    StreamBuilder s;
    s.Word("anti", 1)
        .Color(0xFFFF, 0x2000, 0x6000, 0xE000).Path({triangle})
        .Color(0xC000, 0xFFFF, 0x9000, 0x0000).Path({blob})
        .Color(0xFFFF, 0xE000, 0x1000, 0x3000).Path({star})
        .End();
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(s.Bytes().data(), 1, s.Bytes().size(), f) != s.Bytes().size()) {
        std::fprintf(stderr, "curve_make_sample: cannot write %s\n", argv[1]);
        return 1;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
