// Writes the main job's tween track samples (samples/tween-track) with the
// tests' sample writer: two one-second samples, each with a matrix tween
// (ID 1), a point tween (ID 2), a colour tween (ID 3) and a path tween
// along a curve (ID 4).
#include <cstdio>
#include <string>

#include "tests/tween_media/tween_sample_writer.h"
#include "tests/tweeners/path_test_support.h"

using namespace tween_media_test;

namespace {

// Builds two tween samples in memory and writes them as moves-1.atoms and moves-2.atoms into the
// directory named by the one argument, which must already exist. Matrix and Join lay out the
// values, Describe turns each into a tween's description, and TweenSampleBytes gathers four of
// these into a sample. Both samples are complete before Write is first called. The exit status is
// 2 for a wrong argument count and 1 when a file can't be written.
Bytes Matrix(double sx, double sy, double tx, double ty) {
    return Big32s({static_cast<uint32_t>(F(sx)), 0, 0, 0, static_cast<uint32_t>(F(sy)), 0,
                   static_cast<uint32_t>(F(tx)), static_cast<uint32_t>(F(ty)), 0x40000000});
}

// Puts the value a tween starts from before the one it ends at. Two matrices of 36 bytes make 72.
Bytes Join(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

bool Write(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the condition so that the file is closed even after a short write.
    // Buffered bytes may fail only here, so its result counts too.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    tween_test::SegmentPath arch(0, 0);
    arch.QuadTo(50, 80, 100, 0);
    const Bytes first = TweenSampleBytes({
        Describe(1, 7, Join(Matrix(1, 1, 0, 0), Matrix(2, 2, 40, 20))),
        Describe(2, 4, Big16s({0, 0, 100, 200})),
        Describe(3, 8, Big16s({65535, 0, 0, 0, 0, 65535})),
        Describe(4, FourCharCode("vzfp"), tween_test::PathStream({arch.AsContour()})),
    });
    tween_test::SegmentPath back(100, 0);
    back.LineTo(0, 0);
    // The matrix, point and path start where the first sample left them, at (40, 20), (100, 200)
    // and (100, 0), and return to its starting values.
    const Bytes second = TweenSampleBytes({
        Describe(1, 7, Join(Matrix(2, 2, 40, 20), Matrix(1, 1, 0, 0))),
        Describe(2, 4, Big16s({100, 200, 0, 0}), 300),
        Describe(3, 8, Big16s({0, 0, 65535, 65535, 65535, 65535})),
        Describe(4, FourCharCode("vzfp"), tween_test::PathStream({back.AsContour()})),
    });
    if (!Write(dir + "/moves-1.atoms", first) || !Write(dir + "/moves-2.atoms", second)) {
        std::fprintf(stderr, "can't write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
