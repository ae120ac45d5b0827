// The reference pictures of an independent H.261 encoder and its decode
// (tests/h261/data, copied from the shared fixtures).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "h261_harness.h"

namespace h261_test {

struct FixtureCase {
    const char* folder;
    int width;
    int height;
    int frames;
};

inline const FixtureCase kQcifFixture{"qcif-testsrc", 176, 144, 12};
inline const FixtureCase kCifFixture{"cif-mandel", 352, 288, 8};
// Made here with the same encoder, with the loop filter and quantiser
// changes (data/qcif-loop-mquant/info.txt).
inline const FixtureCase kQcifFilterFixture{"qcif-loop-mquant", 176, 144, 10};

// Frame 1..frames, one picture a file.
std::vector<uint8_t> FixtureFrame(const FixtureCase& f, int frame);
// The reference decode of frame 1..frames.
Planes FixtureReference(const FixtureCase& f, int frame);

// Tolerance of the fixtures: every sample within 4, at least 50 dB per plane.
struct PlaneComparison {
    int maxDifference[3];
    double psnr[3];
    bool WithinTolerance() const;
};
PlaneComparison Compare(const Planes& got, const Planes& want);

}  // namespace h261_test
