// Drives the Graphics codec through the framework's component services:
// compression with request 4 in each output mode, and band decompression
// with the band requests as the base decompressor sends them, into a
// destination with guard bytes around it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/image_codec.h"
#include "tests/support/opened_component.h"

extern "C" ComponentResult SMC_CDComponentDispatch(ComponentParameters* params, void* storage);

namespace smc_test {

inline constexpr OSType kGraphicsType = FourCharCode("smc ");

// Registers the framework's stand-ins and the library's components this
// program holds (the codec as 'imdc'/'smc ' and 'imco'/'smc ') through the
// library's registration data, once.
void RegisterOnce();
// The codec information the library registers for the codec.
const std::vector<uint8_t>& TestCodecInfo();

// An 8-bit image, one byte a pixel, rows packed.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    Image() = default;
    Image(int w, int h, uint8_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint8_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    bool operator==(const Image&) const = default;
};

// A new image description (depth 8 or 40) of that size; with a table the
// table is attached, else the description names the default table of id 8.
Handle MakeDescription(int width, int height, int16_t depth = 8, Handle table = nullptr);
// A colour table of 256 distinct colours: the default 8-bit one, or one
// whose colour i is the default's colour permutation[i].
Handle DefaultTable();
Handle PermutedTable(const std::vector<uint8_t>& permutation);

// ---- Compression -------------------------------------------------------------

enum class OutputMode { OneGo, Progress, Flush };

struct CompressSettings {
    OutputMode mode = OutputMode::OneGo;
    int bandLines = 0;               // 0 = one band; else a multiple of 4
    uint32_t bufferSize = 0;         // 0 = the codec's maximum size
    const Image* previous = nullptr; // code against this frame
    uint32_t frameNumber = 0;
    int16_t depth = 8;
    int sourcePadding = 0;           // extra bytes at the end of each source row
    uint8_t sourcePadByte = 0x77;    // their values in the source
    uint8_t previousPadByte = 0x77;  // and in the previous frame
    int16_t sourcePixelSize = 8;
};

struct CompressOutcome {
    ComponentResult result = 0;
    std::vector<uint8_t> frame;      // the frame's bytes, header included
    Fixed similarity = 0;
    uint32_t dataSize = 0;           // from the description after the last band
    std::vector<std::pair<int16_t, Fixed>> progress;
    std::vector<int32_t> flushes;    // byte counts handed to the flush procedure (-1 - n: position set to n)
};

// Compresses one frame with the compress requests sent to the instance.
CompressOutcome CompressOn(ComponentInstance instance, const Image& image, const CompressSettings& settings = {});

class Compressor {
public:
    Compressor();
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    ComponentInstance instance() const { return codec_.get(); }
    CompressOutcome Compress(const Image& image, const CompressSettings& settings = {}) {
        return CompressOn(codec_.get(), image, settings);
    }

private:
    testsupport::OpenedComponent codec_;
};

// ---- Decompression -------------------------------------------------------------

// A destination of width x height pixels in one format, with guard bytes
// before and after, and for 8-bit destinations an optional colour table.
struct Destination {
    Destination(int width, int height, PixelFormat format, int extraRowBytes = 0);
    int width;
    int height;
    PixelFormat format;
    int bytesPerPixel;
    int rowBytes;
    static constexpr size_t kGuard = 256;
    static constexpr uint8_t kGuardByte = 0xA5;
    std::vector<uint8_t> buffer;
    Handle colorTable = nullptr;     // borrowed (8-bit destinations)
    PixelMapRecord map{};
    uint8_t* First() { return buffer.data() + kGuard; }
    const uint8_t* Pixel(int x, int y) const {
        return buffer.data() + kGuard + size_t(y) * rowBytes + size_t(x) * bytesPerPixel;
    }
    bool GuardsIntact() const;
    void Fill(uint8_t value);
    // Pixels of an 8-bit destination as an image of w x h.
    Image Indices(int w, int h) const;
};

struct DecodeSettings {
    int bandLines = 0;                     // 0 = one band
    int firstLine = 0;                     // lines above it are not drawn
    uint32_t changeFlags = 0;              // added to the first band's flags
    int64_t bytesAvailable = -1;           // < 0: the frame's size
    DataLoadProcRecord dataLoad{};
    ProgressProcRecord progress{};
};

class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ComponentInstance instance() const { return codec_.get(); }

    // Requests 0x200 and 0x201; the next frame's first band carries 0x804.
    ComponentResult Prepare(Handle description, Destination& destination, uint8_t matrixFlags = 0);
    // The bands of one frame (begin, draw, end band each); the first error ends it.
    ComponentResult DrawFrame(const std::vector<uint8_t>& frame, Destination& destination,
                              const DecodeSettings& settings = {});
    // One band of lines [first, stop) of the frame at data.
    ComponentResult BeginBand(uint8_t* data, Destination& destination, int first, int stop, uint32_t changeFlags,
                              const DecodeSettings& settings);
    ComponentResult DrawBand();

    DecompressRequestRecord request{};
    BandDecodeRecord band{};
    CodecCapabilityRecord capabilities{};
    uint32_t bandRecordSize = 0;
    std::vector<uint8_t> bandRecord;
    uint32_t pendingChanges = 0;
    int scale = 1;
    Handle description = nullptr;   // borrowed

private:
    testsupport::OpenedComponent codec_;
};

// Decodes one frame into an 8-bit destination with the frame's own
// palette, over `under` when a previous picture is given; the decoded
// indices of the image's area (an empty image on any failure).
Image DecodeToIndices(const std::vector<uint8_t>& frame, int width, int height,
                      const DecodeSettings& settings = {}, const Image* under = nullptr);

// ---- Hand-built frames -----------------------------------------------------------

// Bytes after a header of the given flags; Finish writes the size.
struct FrameBuilder {
    std::vector<uint8_t> bytes;
    explicit FrameBuilder(uint8_t flags = 0x80) : bytes{flags, 0, 0, 0} {}
    FrameBuilder& Add(std::initializer_list<int> values) {
        for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    FrameBuilder& Repeat(int value, int count) {
        bytes.insert(bytes.end(), size_t(count), static_cast<uint8_t>(value));
        return *this;
    }
    std::vector<uint8_t> Finish() const {
        std::vector<uint8_t> b = bytes;
        const uint32_t n = static_cast<uint32_t>(b.size());
        b[1] = static_cast<uint8_t>(n >> 16);
        b[2] = static_cast<uint8_t>(n >> 8);
        b[3] = static_cast<uint8_t>(n);
        return b;
    }
};

// Random images of `colors` distinct values per block region.
Image RandomImage(int width, int height, uint32_t seed, int maxColorsPerBlock = 16);
// An image of blocks with colour sets of 2, 3-4 and 5-8 colours, with some
// repeats and flat blocks. With a pool, each kind's sets are drawn from that
// many sets (so they recur and are found in the caches); without, every set
// is new.
Image ManySetsImage(int width, int height, uint32_t seed, int pool = 0);

std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace smc_test
