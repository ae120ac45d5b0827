// The H.261 decompressor component: a band codec under the base image
// decompressor, which drives the band protocol and forwards to it what it
// does not answer itself. Each draw-band request decodes one picture.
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
