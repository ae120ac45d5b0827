/*
 * Builds inputs for the Graphics codec, sends them through component requests and collects what
 * comes back, so that tests can compare frames and pixels. On the compressing side an Image is
 * copied into padded rows, sent band by band, and gathered into a CompressOutcome from the output
 * buffer or through the flush callback. On the decoding side a Decoder must be prepared with a
 * description and a Destination before it draws, and it carries its band record and pending change
 * flags from one frame to the next. Colour tables and descriptions are plain handles which the
 * caller frees. The image generators at the end are driven by a seed, so a failing case can be
 * repeated.
 */
#include "graphics_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "host/base_codec.h"
#include "host/component_registry.h"
#include "host/current_destination.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace smc_test {

const std::vector<uint8_t>& TestCodecInfo() {
    static const std::vector<uint8_t> info = [] {
        // The name is stored as a length byte followed by its characters: "Graphics" gives 8 at
        // offset 0 and the letters at 1 to 8. The numbers are copied in the host's byte order, and
        // bytes not written here stay zero.
        std::vector<uint8_t> b(72, 0);
        const char name[] = "Graphics";
        b[0] = sizeof name - 1;
        std::memcpy(b.data() + 1, name, sizeof name - 1);
        const uint16_t version = 3, revision = 0x1E;
        std::memcpy(b.data() + 32, &version, 2);
        std::memcpy(b.data() + 34, &revision, 2);
        const uint32_t vendor = FourCharCode("vlmk");
        std::memcpy(b.data() + 36, &vendor, 4);
        return b;
    }();
    return info;
}

// ASSERT_EQ returns from the enclosing function, so it needs one that returns void. A failure
// leaves only this function: the constructors that call it still go on to open the codec.
void RegisterOnce() { ASSERT_EQ(testsupport::RegisterLibraryComponents(), 0); }

namespace {

// Colour i of the tables the tests use: 256 distinct colours.
RGBColorRecord TestColor(int i) {
    // Multiplying by 257 repeats the byte in both halves of the 16-bit component, so 0x12 becomes
    // 0x1212 and 255 becomes 0xFFFF. Red alone already differs for every i from 0 to 255, which
    // keeps the colours distinct.
    auto c = [](int v) { return static_cast<uint16_t>((v & 255) * 257); };
    return {c(i), c(255 - i), c(i * 7 + 3)};
}

// Entry i holds the index i and the test colour numbered order[i]. The order must have at least
// 256 elements, since it is indexed without a check. The caller owns the handle.
Handle TableOf(const std::vector<uint8_t>& order) {
    const Size size = kColorTableHeaderSize + 256 * ColorTableOffsets::kEntrySize;
    Handle h = HandleAllocClear(size);
    uint8_t* b = *h;
    // Each table asks for a new seed, so two tables built here do not share a fixed one even when
    // their colours are equal.
    const uint32_t seed = ColorTableSeedNew();
    std::memcpy(b, &seed, 4);
    const uint16_t countMinusOne = 255;
    std::memcpy(b + ColorTableOffsets::kCountMinusOne, &countMinusOne, 2);
    for (int i = 0; i < 256; ++i) {
        const RGBColorRecord c = TestColor(order[size_t(i)]);
        const uint16_t entry[4] = {static_cast<uint16_t>(i), c.red, c.green, c.blue};
        std::memcpy(b + kColorTableHeaderSize + i * ColorTableOffsets::kEntrySize, entry, sizeof entry);
    }
    return h;
}

// With data, appends at the current position; with null data, count is instead a new absolute
// position. A move to 0 is logged as -1, and a following 4-byte call then overwrites the first
// four bytes of the frame. The refcon points to a pair on the stack of CompressOn, so it is valid
// only during that call.
OSErr CollectFlush(uint8_t* data, int32_t count, uintptr_t refcon) {
    auto* state = reinterpret_cast<std::pair<CompressOutcome*, size_t>*>(refcon);
    CompressOutcome* out = state->first;
    if (data == nullptr) {
        out->flushes.push_back(-1 - count);
        state->second = static_cast<size_t>(count);
        return 0;
    }
    out->flushes.push_back(count);
    size_t& position = state->second;
    // The frame only grows here. Writing again at an earlier position must not cut off the bytes
    // already collected after it.
    if (out->frame.size() < position + size_t(count)) out->frame.resize(position + size_t(count));
    std::memcpy(out->frame.data() + position, data, size_t(count));
    position += size_t(count);
    return 0;
}

OSErr CollectProgress(int16_t message, Fixed fraction, uintptr_t refcon) {
    reinterpret_cast<CompressOutcome*>(refcon)->progress.emplace_back(message, fraction);
    return 0;
}

}  // namespace

Handle DefaultTable() {
    std::vector<uint8_t> order(256);
    for (int i = 0; i < 256; ++i) order[size_t(i)] = static_cast<uint8_t>(i);
    return TableOf(order);
}

Handle PermutedTable(const std::vector<uint8_t>& permutation) { return TableOf(permutation); }

Handle MakeDescription(int width, int height, int16_t depth, Handle table) {
    Handle h = HandleAllocClear(kImageFormatRecordSize);
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = kGraphicsType;
    r.width = static_cast<int16_t>(width);
    r.height = static_cast<int16_t>(height);
    r.frameCount = 1;
    r.depth = depth;
    // The id -1 goes with a table attached to the description below. The record is copied into the
    // handle first, because the attaching call works on the handle.
    r.colorTableId = table == nullptr ? 8 : -1;
    std::memcpy(*h, &r, sizeof r);
    // The caller still has to free its own table after this, as DecodeToIndices does.
    if (table != nullptr) ImageDescSetColorTable(h, table);
    return h;
}

// ---- Compression ------------------------------------------------------------------

Compressor::Compressor() {
    // The component has to be registered before it can be opened by type. The check on opening is
    // an EXPECT because the ASSERT macros cannot be used in a constructor.
    RegisterOnce();
    EXPECT_EQ(codec_.Open(FourCharCode("imco"), kGraphicsType), 0);
}

Compressor::~Compressor() = default;

CompressOutcome CompressOn(ComponentInstance instance_, const Image& image, const CompressSettings& s) {
    CompressOutcome out;
    Handle description = MakeDescription(image.width, image.height, s.depth);
    // Rectangles are given as top, left, bottom, right, hence height before width.
    RectRecord rect{0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)};
    uint32_t maxSize = 0;
    ComponentSendRequest(instance_, CodecRequestMaxCompressedSize, static_cast<PixelMapRecord*>(nullptr), &rect,
                         int16_t{8}, uint32_t{1024}, &maxSize);
    const uint32_t bufferSize = s.bufferSize != 0 ? s.bufferSize : maxSize;
    std::vector<uint8_t> buffer(bufferSize + 64, 0xEE);   // 64 guard bytes after the buffer

    // With a width of 10 and a padding of 6, rows start 16 bytes apart and the last 6 bytes keep
    // the pad value. Giving the source and the previous frame different pad bytes shows whether
    // the padding influences the result.
    const int rowBytes = image.width + s.sourcePadding;
    std::vector<uint8_t> source(size_t(rowBytes) * image.height, s.sourcePadByte);
    std::vector<uint8_t> previous(source.size(), s.previousPadByte);
    for (int y = 0; y < image.height && rowBytes > 0; ++y) {
        std::memcpy(source.data() + size_t(y) * rowBytes, image.pixels.data() + size_t(y) * image.width,
                    size_t(image.width));
        // The previous image is read with the width and height of the new one, so both must have
        // the same size.
        if (s.previous != nullptr) {
            std::memcpy(previous.data() + size_t(y) * rowBytes, s.previous->pixels.data() + size_t(y) * image.width,
                        size_t(image.width));
        }
    }

    CodecCapabilityRecord capabilities{};
    CompressRequestRecord request{};
    request.imageDescription = description;
    request.data = buffer.data();
    request.bufferSize = bufferSize;
    request.frameNumber = s.frameNumber;
    request.capabilities = &capabilities;
    // The maps point straight into the vectors, which therefore must not be resized while requests
    // are being sent.
    auto map = [&](std::vector<uint8_t>& pixels) {
        PixelMapRecord m{};
        m.baseAddress = pixels.data();
        m.rowBytes = static_cast<uint32_t>(rowBytes);
        m.bounds = rect;
        m.pixelSize = s.sourcePixelSize;
        m.pixelFormat = 0;
        return m;
    };
    request.source = map(source);
    if (s.previous != nullptr) {
        request.previous = map(previous);
        request.temporalQuality = 1024;
        request.callerFlags = kCompressUsePreviousFrame;
    }
    std::pair<CompressOutcome*, size_t> flushState{&out, 0};
    if (s.mode == OutputMode::Flush) {
        request.flushProcRecord = {CollectFlush, reinterpret_cast<uintptr_t>(&flushState)};
    }
    // Flush mode reports progress too; only OneGo runs without the callback.
    if (s.mode != OutputMode::OneGo) request.progressProcRecord = {CollectProgress, reinterpret_cast<uintptr_t>(&out)};

    out.result = ComponentSendRequest(instance_, CodecRequestPrepareCompress, &request);
    const int band = s.bandLines > 0 ? s.bandLines : image.height;
    // A height of 10 with 4-line bands gives [0,4), [4,8) and [8,10). An error from the prepare
    // request or from a band stops the loop.
    for (int first = 0; out.result == noErr && first < image.height; first += band) {
        const int stop = std::min(first + band, image.height);
        request.startLine = first;
        request.stopLine = stop;
        // A single band carries both the first and the last flag. For frame 0 the new-sequence
        // flag is set on every band, not just the first.
        request.changeFlags = (first == 0 ? kChangeFirstBand : 0u) | (stop == image.height ? kChangeLastBand : 0u) |
                              (s.frameNumber == 0 ? kChangeNewSequence : 0u);
        out.result = ComponentSendRequest(instance_, CodecRequestCompressBand, &request);
        if (request.bufferSize != bufferSize) out.result = -1;   // the size field is only read
    }
    std::memcpy(&out.dataSize, *description + ImageFormatOffsets::kDataSize, 4);
    out.similarity = request.similarity;
    // This runs after failures as well, and -2 replaces an earlier result, so an overrun is
    // reported before other errors.
    for (size_t i = bufferSize; i < buffer.size(); ++i) {
        if (buffer[i] != 0xEE) out.result = -2;   // written past the buffer
    }
    if (out.result == noErr && s.mode != OutputMode::Flush) {
        // Byte 0 holds the flags and bytes 1 to 3 the frame size, high byte first: 00 01 2C is
        // 300. The size is capped at bufferSize so that guard bytes never end up in the frame.
        const uint32_t size = (uint32_t{buffer[1]} << 16) | (uint32_t{buffer[2]} << 8) | buffer[3];
        out.frame.assign(buffer.begin(), buffer.begin() + std::min<uint32_t>(size, bufferSize));
    } else if (out.result == noErr && out.frame.size() > out.dataSize) {
        // Flushed output may reach further than the final size in the description; the surplus is
        // dropped. A shorter frame is left as it is, so the tests can see the difference.
        out.frame.resize(out.dataSize);
    }
    HandleFree(description);
    return out;
}

// ---- Decompression --------------------------------------------------------------

Destination::Destination(int w, int h, PixelFormat f, int extraRowBytes) : width(w), height(h), format(f) {
    bytesPerPixel = static_cast<int>(PixelFormatBitsPerPixel(f) / 8);
    // A width of 8 in a 32-bit format with 4 extra bytes gives rows of 36 bytes.
    rowBytes = w * bytesPerPixel + extraRowBytes;
    buffer.assign(2 * kGuard + size_t(rowBytes) * h, kGuardByte);
    Fill(0);
    // The map points into this object's own buffer. Resizing the buffer, or using a copy's map,
    // would address the wrong memory.
    map.baseAddress = First();
    map.rowBytes = static_cast<uint32_t>(rowBytes);
    map.bounds = {0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    map.pixelSize = static_cast<int16_t>(bytesPerPixel * 8);
    map.pixelFormat = f;
}

bool Destination::GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
        if (buffer[i] != kGuardByte || buffer[buffer.size() - 1 - i] != kGuardByte) return false;
    }
    return true;
}

// Clears the row padding along with the pixels but leaves both guard areas alone, so it can be
// used between frames without upsetting GuardsIntact.
void Destination::Fill(uint8_t value) { std::fill(buffer.begin() + kGuard, buffer.end() - kGuard, value); }

Image Destination::Indices(int w, int h) const {
    Image image(w, h);
    for (int y = 0; y < h; ++y) {
        // Takes one byte per pixel, which is a colour index only in an 8-bit destination. The
        // requested size may be smaller than the destination, which leaves out the columns and
        // rows added by rounding up to whole blocks.
        for (int x = 0; x < w; ++x) image.at(x, y) = *Pixel(x, y);
    }
    return image;
}

Decoder::Decoder() {
    RegisterOnce();
    EXPECT_EQ(codec_.Open(FourCharCode("imdc"), kGraphicsType), 0);
}

Decoder::~Decoder() = default;

ComponentResult Decoder::Prepare(Handle d, Destination& destination, uint8_t matrixFlags) {
    // Only the handle is kept and DrawFrame reads the height from it again, so the description
    // must outlive the drawing.
    description = d;
    // The table reaches the map only here. A colorTable set on the destination later has no effect
    // until the next Prepare.
    destination.map.colorTable = destination.colorTable;
    request = {};
    request.imageDescription = d;
    request.capabilities = &capabilities;
    request.destination = destination.map;
    request.matrixFlags = matrixFlags;
    ImageFormatRecord r;
    std::memcpy(&r, *d, sizeof r);
    request.sourceRect = {0, 0, r.height, r.width};
    // BeginBand uses the scale to find a band's first output row. Exact doubling counts only while
    // bit 6 is clear.
    scale = (matrixFlags & kMatrixFlagExact2x) && !(matrixFlags & kMatrixFlagBit6) ? 2 : 1;
    if (ComponentResult res = ComponentSendRequest(codec_.get(), CodecRequestPrepareBands, &request); res != noErr) {
        return res;
    }
    BandCodecSetupRecord setup{};
    if (ComponentResult res = ComponentSendRequest(codec_.get(), CodecRequestBandSetup, &setup); res != noErr) return res;
    // The codec states how large its band record is. It is zeroed once here and then kept across
    // bands and frames, so what the codec stores there lasts until the next Prepare.
    bandRecordSize = setup.bandRecordSize;
    bandRecord.assign(bandRecordSize, 0);
    pendingChanges = kChangeNewSequence | kChangeDestination;
    return noErr;
}

ComponentResult Decoder::BeginBand(uint8_t* data, Destination& destination, int first, int stop, uint32_t changeFlags,
                                   const DecodeSettings& s) {
    request.startLine = first;
    request.stopLine = stop;
    request.changeFlags = changeFlags;
    request.dataLoadProcRecord = s.dataLoad;
    request.progressProcRecord = s.progress;
    request.destination = destination.map;
    band.baseAddress = destination.First() + size_t(first) * scale * destination.rowBytes;
    band.rowBytes = static_cast<uint32_t>(destination.rowBytes);
    band.dataPtr = data;
    band.dataLoadProcRecord = s.dataLoad;
    band.progressProcRecord = s.progress;
    band.codecBandRecord = bandRecord.data();
    return ComponentSendRequest(codec_.get(), CodecRequestBeginBand, &request, &band, uint32_t{0});
}

ComponentResult Decoder::DrawBand() { return ComponentSendRequest(codec_.get(), CodecRequestDrawBand, &band); }

ComponentResult Decoder::DrawFrame(const std::vector<uint8_t>& frame, Destination& destination,
                                   const DecodeSettings& s) {
    ImageFormatRecord r;
    std::memcpy(&r, *description, sizeof r);
    const int height = r.height;
    // The band record takes a non-const pointer, so the frame is copied to keep the caller's bytes
    // unchanged. Pointers into the copy hold only until this call returns.
    std::vector<uint8_t> data = frame;
    request.data = data.data();
    // A setting of 0 or more declares that many bytes instead of the real size, which lets a test
    // present a frame as only partly loaded.
    request.bytesAvailable = s.bytesAvailable < 0 ? static_cast<uint32_t>(frame.size())
                                                  : static_cast<uint32_t>(s.bytesAvailable);
    host::CurrentDestinationScope current(&destination.map);
    ComponentSendRequest(codec_.get(), CodecRequestDrawingStarts);
    const int bandLines = s.bandLines > 0 ? s.bandLines : height;
    uint8_t* cursor = data.data();
    ComponentResult result = noErr;
    // With height 28, firstLine 8 and 8-line bands, the bands are [8,16), [16,24) and [24,28).
    for (int first = s.firstLine; first < height; first += bandLines) {
        const int stop = std::min(first + bandLines, height);
        uint32_t flags = 0;
        if (first == s.firstLine) {
            // The flags left by Prepare are sent once and then cleared, so later frames continue
            // the same sequence unless the settings add flags.
            flags = kChangeFirstBand | pendingChanges | s.changeFlags;
            pendingChanges = 0;
        }
        if (stop == height) flags |= kChangeLastBand;
        result = BeginBand(cursor, destination, first, stop, flags, s);
        if (result == noErr) result = DrawBand();
        // Sent even when beginning or drawing failed, with that result passed along. Leaving the
        // loop by break rather than return also ensures that the closing drawing-stops request is
        // sent.
        ComponentSendRequest(codec_.get(), CodecRequestEndBand, &band, static_cast<int16_t>(result), uint32_t{0});
        if (result != noErr) break;
        // The next band goes on reading where the codec left the data pointer, as the frame has no
        // table of band offsets here.
        cursor = band.dataPtr;
    }
    ComponentSendRequest(codec_.get(), CodecRequestDrawingStops);
    return result;
}

Image DecodeToIndices(const std::vector<uint8_t>& frame, int width, int height, const DecodeSettings& settings,
                      const Image* under) {
    Handle table = DefaultTable();
    Handle d = MakeDescription(width, height, 8, table);
    // The codec works in blocks of 4x4 pixels, so the size is rounded up to whole blocks: 70x38
    // becomes 72x40.
    Destination destination((width + 3) & ~3, (height + 3) & ~3, kPixelDepth8);
    destination.colorTable = table;
    if (under != nullptr) {
        for (int y = 0; y < height; ++y) {
            std::memcpy(destination.First() + size_t(y) * destination.rowBytes, &under->pixels[size_t(y) * width],
                        size_t(width));
        }
    }
    Decoder decoder;
    Image out;
    // The order matters: drawing needs a successful Prepare, and the guards are checked after the
    // drawing. On failure the image stays empty with size 0x0, and the handles below are still
    // freed.
    if (decoder.Prepare(d, destination) == noErr && decoder.DrawFrame(frame, destination, settings) == noErr &&
        destination.GuardsIntact()) {
        out = destination.Indices(width, height);
    }
    HandleFree(d);
    ColorTableFree(table);
    return out;
}

// ---- Content ----------------------------------------------------------------------

Image RandomImage(int width, int height, uint32_t seed, int maxColorsPerBlock) {
    std::mt19937 rng(seed);
    Image image(width, height);
    for (int by = 0; by < height; by += 4) {
        for (int bx = 0; bx < width; bx += 4) {
            // maxColorsPerBlock must be from 1 to 16, the size of the palette. It is an upper
            // limit, since the random palette may contain the same value twice.
            const int colors = 1 + int(rng() % uint32_t(maxColorsPerBlock));
            uint8_t palette[16];
            for (int i = 0; i < colors; ++i) palette[i] = static_cast<uint8_t>(rng());
            for (int y = by; y < std::min(by + 4, height); ++y) {
                for (int x = bx; x < std::min(bx + 4, width); ++x) image.at(x, y) = palette[rng() % uint32_t(colors)];
            }
        }
    }
    return image;
}

Image ManySetsImage(int width, int height, uint32_t seed, int pool) {
    std::mt19937 rng(seed);
    // Each kind's pool of sets: sizes 2, 3-4 and 5-8.
    std::vector<std::vector<uint8_t>> pools[3];
    auto newSet = [&](int kind) {
        const int colors = kind == 0 ? 2 : kind == 1 ? 3 + int(rng() % 2) : 5 + int(rng() % 4);
        std::vector<uint8_t> set;
        // Draws again on a duplicate, so a set really has the stated number of different colours.
        while (int(set.size()) < colors) {
            const uint8_t c = static_cast<uint8_t>(rng());
            if (std::find(set.begin(), set.end(), c) == set.end()) set.push_back(c);
        }
        return set;
    };
    for (int kind = 0; kind < 3; ++kind) {
        for (int i = 0; i < pool; ++i) pools[kind].push_back(newSet(kind));
    }
    Image image(width, height);
    uint8_t last[16] = {};
    for (int by = 0; by < height; by += 4) {
        for (int bx = 0; bx < width; bx += 4) {
            // Of ten picks, 0 repeats the left block, 1-2 use two colours, 3-5 use three or four,
            // 6-8 use five to eight, and 9 is flat. In the first column a 0 has no left block and
            // becomes a two-colour block.
            const uint32_t pick = rng() % 10;
            uint8_t block[16];
            if (pick == 0 && bx > 0) {
                std::memcpy(block, last, 16);   // a repeat of the block to the left
            } else if (pick == 9) {
                std::memset(block, static_cast<int>(rng() & 255), 16);
            } else {
                const int kind = pick < 3 ? 0 : pick < 6 ? 1 : 2;
                const std::vector<uint8_t> set =
                    pool > 0 ? pools[kind][rng() % uint32_t(pool)] : newSet(kind);
                // The first positions take each colour of the set once, so a set of 5 fills
                // positions 0 to 4 and the other 11 are random. The shuffle then spreads them
                // without losing a colour.
                for (size_t i = 0; i < 16; ++i) block[i] = set[i < set.size() ? i : rng() % set.size()];
                // The standard does not fix how std::shuffle uses the generator, so one seed can
                // give different pictures with different standard libraries.
                std::shuffle(block, block + 16, rng);
            }
            // The whole block is remembered, even where the image edge clips it, and a repeat can
            // itself be repeated.
            std::memcpy(last, block, 16);
            for (int y = 0; y < 4 && by + y < height; ++y) {
                for (int x = 0; x < 4 && bx + x < width; ++x) image.at(bx + x, by + y) = block[4 * y + x];
            }
        }
    }
    return image;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The space goes before every byte but the first, so {1, 171} gives "01 AB" and an empty
        // vector gives an empty string.
        if (i) s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

}  // namespace smc_test
