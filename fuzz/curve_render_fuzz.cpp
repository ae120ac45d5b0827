// Arbitrary vector frames drawn into small destinations of every format,
// each with guard bytes around it that must stay untouched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/vector/curve_frame.h"
#include "codecs/vector/curve_stream.h"
#include "platform/memory.h"

namespace {

// Calls the stream renderer directly, without a component. Eight control bytes choose format, size
// and matrix, and the rest is a stream of atoms. A first pass over the atoms sizes the work buffer
// for the paths found; the renderer then draws the same stream with that buffer, which it may
// replace in the frame record. Last, the bytes around the picture are compared with the guard
// value.
struct Format {
    uint32_t code;
    int16_t size;
};
constexpr Format kFormats[] = {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 16}, {FourCharCode("L555"), 16},
                               {FourCharCode("L565"), 16}, {32, 32}, {FourCharCode("BGRA"), 32},
                               {FourCharCode("ABGR"), 32}, {FourCharCode("RGBA"), 32}};
constexpr int kGuard = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const Format format = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
    const int width = 1 + data[1] % 40, height = 1 + data[2] % 40;
    TransformMatrix m{};
    // Scales are 16.16 numbers around 1.0 in steps of 1/16: a byte of 16 adds 0x10000 and gives
    // 2.0, and -16 gives 0. Negative scales, which mirror the picture, occur too.
    m.matrix[0][0] = 0x10000 + (int32_t(int8_t(data[3])) << 12);
    m.matrix[1][1] = 0x10000 + (int32_t(int8_t(data[4])) << 12);
    m.matrix[0][1] = (data[5] & 1) ? (int32_t(int8_t(data[5])) << 11) : 0;
    m.matrix[1][0] = (data[5] & 2) ? (int32_t(int8_t(data[6])) << 11) : 0;
    m.matrix[0][2] = (data[5] & 4) ? (int32_t(int8_t(data[6])) << 16) : 0;
    // Offsets move in quarter pixels, since 1 << 14 is 0.25 in 16.16: a byte of 4 shifts by one
    // pixel.
    m.matrix[2][0] = int32_t(int8_t(data[6])) << 14;
    m.matrix[2][1] = int32_t(int8_t(data[7])) << 14;
    // The last column of the matrix is in 2.30 form, where this is 1.0.
    m.matrix[2][2] = 0x40000000;
    const uint8_t* stream = data + 8;
    const size_t length = size - 8;

    const size_t rowBytes = (static_cast<size_t>(width) * format.size + 7) / 8 + 2 * kGuard;
    std::vector<uint8_t> pixels(rowBytes * (height + 2 * kGuard), 0x5A);
    // The stream in a block of its own size, so that reads past it are caught.
    std::vector<uint8_t> copy(stream, stream + length);

    RenderWorkBuffer* buffer = nullptr;
    CurveAtomReader reader(copy.data(), copy.size());
    CurveAtom atom;
    int32_t fill = 3;
    while (reader.Next(&atom)) {
        // Takes the low byte of a big-endian number. The fill applies to the paths after it, as
        // the buffer is prepared in stream order; until one is met it is 3.
        if (atom.type == kCurveAtomFill && atom.dataLength >= 4) fill = static_cast<int32_t>(atom.data[3]);
        if (atom.type == kCurveAtomPath) {
            RenderWorkBuffer* grown = CurveEnsureRenderBuffer(buffer, atom.data, atom.dataLength, fill);
            buffer = grown;
        }
    }
    CurveFrameRecord frame{};
    frame.data = copy.data();
    frame.dataLength = static_cast<uint32_t>(copy.size());
    frame.workBuffer = buffer;
    frame.matrix = m;
    frame.baseAddress = pixels.data() + kGuard * rowBytes + kGuard;
    frame.rowBytes = static_cast<uint32_t>(rowBytes);
    frame.pixelSize = format.size;
    frame.pixelFormat = format.code;
    frame.drawRect = RectRecord{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    frame.defaultPixel = 0xFFFFFFFFu;
    // A stream without a path atom leaves the buffer null and is not drawn, but the guards are
    // still checked.
    if (buffer != nullptr) CurveRenderStream(&frame, (data[1] & 0x80) != 0, nullptr);
    // A path that outgrew the buffer replaced it.
    CurveFreeRenderBuffer(frame.workBuffer);

    const size_t used = (static_cast<size_t>(width) * format.size + 7) / 8;
    for (int y = -kGuard; y < height + kGuard; ++y) {
        const uint8_t* row = pixels.data() + (y + kGuard) * rowBytes;
        for (size_t x = 0; x < rowBytes; ++x) {
            // Partial bytes count as inside: at 1 bit, a width of 10 uses 2 bytes, and the 6 spare
            // bits are not checked.
            const bool inside = y >= 0 && y < height && x >= static_cast<size_t>(kGuard) && x < kGuard + used;
            if (!inside && row[x] != 0x5A) abort();
        }
    }
    return 0;
}
