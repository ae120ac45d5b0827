// The H.261 decompressor component: a band codec under the base image
// decompressor, which drives the band protocol and forwards to it what it
// does not answer itself. Each draw-band request decodes one picture.
//
// A picture's way from the band requests to pixels, in order:
//  1. Open: the shared VLC, dequantisation and colour tables are built once
//     and shared by the instances: H261Open and H261AcquireSharedTables
//     (h261_component.cpp; tables from H261BuildVlcTables, h261_vlc.cpp,
//     H261BuildDequantTables, h261_idct.cpp, H261BuildColorTables,
//     h261_output.cpp).
//  2. Prepare: H261Preflight (h261_component.cpp) reads the image
//     description, names the formats drawn (32-bit, 'yuvs', 'yuvu') and
//     makes the decoder and its two frames for CIF or QCIF:
//     H261CreateDecoderState (h261_decoder_state.cpp).
//  3. Begin band: H261BeginBand (h261_component.cpp) records the
//     destination and how many bytes may be read.
//  4. Draw band: H261DecodeBand (h261_component.cpp) calls
//     H261DecodePicture (h261_picture.cpp), which finds the picture start
//     code and reads the picture header with H261BitReader
//     (h261_bit_reader.h); the picture decoded last becomes the reference.
//  5. Each group of blocks: H261DecodeGob (h261_picture.cpp) reads its
//     header, then per macroblock the address (H261DecodeMba), type
//     (H261DecodeMtype), quantiser, motion vector (H261DecodeMvd) and
//     coded block pattern (H261DecodeCbp), all in h261_vlc.cpp; skipped
//     macroblocks are copied from the reference (CopySkipped). A damaged
//     group resynchronises at the next start code (Resynchronise).
//  6. Each coded block: H261DecodeMacroblock and H261DecodeBlock
//     (h261_picture.cpp) read the coefficients (H261DecodeTcoeff,
//     h261_vlc.cpp), dequantise them and run the inverse transform,
//     H261IdctBlock (h261_idct.cpp).
//  7. Reconstruction: H261ReconstructMacroblock (h261_reconstruct.cpp)
//     predicts from the reference (motion, loop filter H261LoopFilter)
//     and adds the residual, or puts the intra blocks.
//  8. Output: Convert (h261_picture.cpp) writes the picture into the
//     destination as 32-bit RGB, H261ConvertToArgb32, or as 4:2:2 YUV,
//     H261ConvertToYuv422 (h261_output.cpp); H261DecodeBand then moves the
//     data pointer past what was read.
#pragma once

#include "codecs/h261/h261_decoder.h"
#include "frame/shared_handlers.h"
#include "platform/image_codec.h"

namespace h261 {

inline constexpr int16_t kCodecInfoResourceId = -19090;
inline constexpr OSType kCodecInfoResourceType = FourCharCode("cdci");

// Largest coded picture the Recommendation allows (64 kbit QCIF, 256 kbit
// CIF): how much is read when the caller gives no data size and the image
// description gives none either.
inline constexpr uint32_t kLargestQcifPicture = 64 * 1024 / 8;
inline constexpr uint32_t kLargestCifPicture = 256 * 1024 / 8;

struct H261Storage {
    frame::StorageWithBase words;   // own instance, base decompressor
    H261DecoderState* decoder;          // made by the first preflight
    H261SharedTables* shared;           // the component's shared tables
    Handle pixelFormatList;         // offered at preflight
};

// The private per-band record that the base allocates after band setup.
struct H261FrameRecord {
    uint8_t* data;            // the picture's compressed data; advanced by draw band
    int32_t pixelSize;        // destination pixel size
    uint32_t pixelFormat;     // 0 (by size), 'yuvs' or 'yuvu'
    int32_t width;            // destination area, padded to whole blocks
    int32_t height;
    int32_t rowBytes;
    uint8_t* destination;     // first destination pixel
    H261Storage* storage;
    uint32_t dataSize;        // bytes available, 0 = not given
    uint32_t frameNumber;
    uint32_t readable;        // bytes the decoder may read at data
};

}  // namespace h261
