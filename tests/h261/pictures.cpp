// Destinations with guard bytes, planes read back from packed pixels, and
// picture comparisons.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "h261_harness.h"
#include "tests/support/test_files.h"

namespace h261_test {

namespace {
constexpr uint8_t kGuardByte = 0xA5;
}  // namespace

Destination::Destination(int w, int h, int size, PixelFormat f, int extraRowBytes)
    : width(w), height(h), pixelSize(size), format(f) {
    // The packed formats take 2 bytes per pixel whatever size says; other formats go by size in
    // bits.
    int bytesPerPixel = (f == kPixelFormatYUVS || f == kPixelFormatYUVU) ? 2 : size / 8;
    rowBytes = w * bytesPerPixel + extraRowBytes;
    // The whole buffer first gets the guard value, then Fill clears the rows and leaves the
    // guards. A 176x144 packed picture takes 128 + 352 * 144 = 50816 bytes.
    buffer.assign(2 * kGuard + static_cast<size_t>(rowBytes) * h, kGuardByte);
    Fill(0);
}

void Destination::Fill(uint8_t value) {
    std::memset(buffer.data() + kGuard, value, static_cast<size_t>(rowBytes) * height);
}

bool Destination::GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
        // One index walks the leading guard forwards and the trailing guard backwards.
        if (buffer[i] != kGuardByte || buffer[buffer.size() - 1 - i] != kGuardByte) return false;
    }
    return true;
}

Planes PlanesFromPacked(const Destination& d, bool signedChroma) {
    Planes p;
    p.width = d.width;
    p.height = d.height;
    // Flipping the top bit turns signed chroma into the form centred on 128: 0x00 becomes 128 and
    // 0xFF, which is -1, becomes 127.
    uint8_t flip = signedChroma ? 0x80 : 0;
    for (int y = 0; y < d.height; ++y) {
        const uint8_t* row = d.Row(y);
        for (int x = 0; x < d.width; ++x) p.y.push_back(row[2 * x]);
        if (y % 2 == 0) {
            for (int x = 0; x < d.width / 2; ++x) {
                // Four bytes hold two pixels as Y, Cb, Y, Cr, so chroma sits at offsets 1 and 3.
                p.cb.push_back(row[4 * x + 1] ^ flip);
                p.cr.push_back(row[4 * x + 3] ^ flip);
            }
        }
    }
    return p;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // A value of -1 fails any dB limit, so planes that are empty or differ in size cannot pass.
    if (a.size() != b.size() || a.empty()) return -1;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Equal planes would otherwise divide by zero below.
    if (sum == 0) return 99;
    double mse = sum / static_cast<double>(a.size());
    // The fixtures' limit of 50 dB corresponds to a mean squared error of about 0.65.
    return 10 * std::log10(255.0 * 255.0 / mse);
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // One more than two bytes can differ, so a size mismatch stands apart from real differences.
    if (a.size() != b.size()) return 256;
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

std::vector<uint8_t> ReadFile(const std::string& path) { return testsupport::ReadFile(path); }

}  // namespace h261_test
