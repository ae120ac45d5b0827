/*
 * Loads a fixture's encoded pictures and reference decode from disk and measures how far a decode
 * strays from that reference. Pictures are one file per frame, while the reference is a single
 * planar 4:2:0 file cut up by frame number. Compare reduces two sets of planes to the figures
 * WithinTolerance judges.
 */
#include "fixture_data.h"

#include <cstdio>

namespace h261_test {

namespace {
std::string Folder(const FixtureCase& f) { return std::string(H261_TEST_DATA_DIR) + "/" + f.folder; }
}  // namespace

std::vector<uint8_t> FixtureFrame(const FixtureCase& f, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frames/%03d.bin", frame);
    return ReadFile(Folder(f) + name);
}

Planes FixtureReference(const FixtureCase& f, int frame) {
    static std::string cachedFolder;
    static std::vector<uint8_t> cached;
    // The last reference file stays loaded, so stepping through one fixture's frames reads it
    // once; another folder replaces it.
    if (cachedFolder != f.folder) {
        cached = ReadFile(Folder(f) + "/reference.yuv");
        cachedFolder = f.folder;
    }
    const size_t luma = static_cast<size_t>(f.width) * f.height;
    const size_t frameSize = luma * 3 / 2;
    Planes p;
    p.width = f.width;
    p.height = f.height;
    // A file too short for this frame gives empty planes, which score 256 and -1 dB against a real
    // picture and so fail.
    if (cached.size() < frameSize * frame) return p;
    // Frames count from 1: at 176x144 a frame takes 25344 + 2 x 6336 = 38016 bytes, so frame 2
    // starts at byte 38016.
    const uint8_t* at = cached.data() + frameSize * (frame - 1);
    p.y.assign(at, at + luma);
    p.cb.assign(at + luma, at + luma + luma / 4);
    p.cr.assign(at + luma + luma / 4, at + frameSize);
    return p;
}

bool PlaneComparison::WithinTolerance() const {
    for (int i = 0; i < 3; ++i) {
        if (maxDifference[i] > 4 || psnr[i] < 50.0) return false;
    }
    return true;
}

PlaneComparison Compare(const Planes& got, const Planes& want) {
    PlaneComparison c{};
    const std::vector<uint8_t>* g[3] = {&got.y, &got.cb, &got.cr};
    const std::vector<uint8_t>* w[3] = {&want.y, &want.cb, &want.cr};
    for (int i = 0; i < 3; ++i) {
        c.maxDifference[i] = MaxDifference(*g[i], *w[i]);
        c.psnr[i] = Psnr(*g[i], *w[i]);
    }
    return c;
}

}  // namespace h261_test
