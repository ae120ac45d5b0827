// The BMP pixel decoders: uncompressed rows of 1, 4, 8, 16, 24 and 32 bits,
// RLE8 and RLE4, reading from memory or through the caller's data-load
// procedure, writing into a destination pixel map.
//
// Every write is checked against the whole destination pixel map and every
// read against the frame's data (when its size is known), so a frame that
// does not fit its description ends with ErrCodecBadData instead of reading
// or writing outside its buffers. Rows drawn before the failure stay.
//
// A frame's way from the decompress request to pixels, in order:
//  1. Open: BmpOpen (bmp.cpp).
//  2. Prepare: BmpPrepare (bmp.cpp) reads the image description and its
//     'bmp ', 'bmp1' and 'bmp2' extensions (compression, row order, 5-6-5
//     masks) into the instance, and asks for the pixel size it writes.
//  3. Decompress: BmpDecompress (bmp.cpp) takes the frame's data on the
//     first band (TakeFrameData: size from the request or the description,
//     the caller's data-load procedure, a refill buffer for run-length
//     data) and draws it (DrawFrame).
//  4. DrawFrame (bmp.cpp) makes the destination target (MakeTarget), checks
//     its pixel size, fills the pixels run-length skips leave with the
//     palette's first white (BmpPrefill) and picks the decoder
//     (RunDecoder).
//  5. The decoders (bmp_decode.cpp): BmpDecodeRows for uncompressed rows,
//     BmpDecodeRLE8 and BmpDecodeRLE4 for run-length data, reading through
//     NextByte / NextBytes / Refill and writing rows top-down or bottom-up
//     (DestinationRow), 16-, 24- and 32-bit pixels repacked on the way
//     (Draw16, Draw24, Draw32).
//  6. Progress and completion are reported to the caller as the frame
//     ends (BmpDecompress).
// The BMP importer (import_bmp.cpp) reads a file's headers
// (import_bmp_headers.cpp) into an image description and hands the pixels
// to this codec through the framework's decompression path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/image_codec.h"

namespace bmp {

// What a data-load procedure answers when it could not make every byte
// asked for readable; the decoders go on with the bytes that are there.
inline constexpr OSErr kDataLoadEndOfData = -39;

inline constexpr int32_t kRefillBytes = 1024;

// The compression values of the 'bmp ' extension.
enum BmpCompression : uint32_t {
    kBmpUncompressed = 0,
    kBmpRLE8 = 1,
    kBmpRLE4 = 2,
    kBmpBitFields = 3,
};

// Where the compressed data comes from. With a data-load procedure the
// procedure makes the bytes readable at the cursor (and may move it) before
// each row or refill; without one every byte must already be there.
struct BmpSource {
    uint8_t* cursor = nullptr;
    const uint8_t* start = nullptr;
    uint32_t size = 0;          // bytes from start; meaningful when sizeKnown
    bool sizeKnown = false;
    DataLoadProcRecord load{};
    // RLE only: the buffer the procedure's bytes are copied into.
    uint8_t* refill = nullptr;  // kRefillBytes long
    uint16_t refillPosition = 0;
    uint16_t refillLeft = 0;
};

// The destination, as byte offsets into the whole pixel map.
struct BmpTarget {
    uint8_t* base = nullptr;    // the pixel map's first byte
    size_t size = 0;            // bytes of the pixel map: its rows x row bytes
    uint32_t rowBytes = 0;
    size_t firstPixel = 0;      // offset of the image's top-left pixel
    uint32_t rowLimit = 0;      // bytes from the first pixel to the end of its row
};

// The image as the description and its extensions give it.
struct BmpImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;   // 1, 4, 8, 16, 24, 32
    uint32_t rowBytes = 0;      // source row bytes, padded to 4
    bool bottomUp = true;
    bool masks565 = false;      // 16-bit rows hold 5-6-5 bit fields
};

// Source row bytes of an image: rows are padded to 4 bytes. 0 when the row
// would not fit 32 bits.
uint32_t BmpRowBytes(int32_t width, int32_t bitsPerPixel);

// Bytes of destination row that hold `width` pixels written at the
// decoder's output size.
uint32_t BmpDestinationRowBytes(int32_t width, int32_t bitsPerPixel);

// Bits per pixel the decoder writes for a source depth: 1, 4 and 8 as they
// are, 16 as big-endian 5-5-5, 24 and 32 as 32-bit A, R, G, B. 0 for others.
int32_t BmpOutputBits(int32_t bitsPerPixel);

// Row decoders: one image row after another, each made readable through the
// data-load procedure first.
OSErr BmpDecodeRows(const BmpImage& image, BmpSource* source, const BmpTarget& target);

// Run-length decoders, 8 and 4 bits per pixel.
OSErr BmpDecodeRLE8(const BmpImage& image, BmpSource* source, const BmpTarget& target);
OSErr BmpDecodeRLE4(const BmpImage& image, BmpSource* source, const BmpTarget& target);

// Fills every image row of the destination with a palette index (both
// nibbles for 4 bits a pixel).
void BmpPrefill(const BmpImage& image, const BmpTarget& target, uint8_t index);

// The forms that turn a row of 24-bit (b, g, r) pixels into (0xFF, r, g,
// b): the one the decoder uses, and each it chooses among by the processor
// (the shuffled one answers false where the processor lacks shuffles).
void BmpDraw24(uint8_t* out, const uint8_t* in, uint32_t pixels);
void BmpDraw24Plain(uint8_t* out, const uint8_t* in, uint32_t pixels);
void BmpDraw24Words(uint8_t* out, const uint8_t* in, uint32_t pixels);
bool BmpDraw24Shuffled(uint8_t* out, const uint8_t* in, uint32_t pixels);

}  // namespace bmp
