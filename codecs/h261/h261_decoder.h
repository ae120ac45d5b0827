// The per-instance decoder: the picture format it was made for, the two
// frame buffers (the picture being decoded and the reference it predicts
// from), the state of the bitstream layers and the bit reader; and the
// decoding of one picture.
#pragma once

#include "codecs/h261/h261_bit_reader.h"
#include "codecs/h261/h261_output.h"
#include "codecs/h261/h261_tables.h"

namespace h261 {

inline constexpr ComponentResult ErrPictureStartNotFound = -1;

struct H261PictureFormat {
    int16_t flag;              // 1 CIF, 0 QCIF
    int32_t width;
    int32_t height;
    int32_t gobCount;
    int32_t macroblockCount;
    int32_t lumaSamples;
};
inline constexpr H261PictureFormat kCifFormat{1, 352, 288, 12, 396, 101376};
inline constexpr H261PictureFormat kQcifFormat{0, 176, 144, 3, 99, 25344};

struct H261PictureHeader {
    uint32_t temporalReference;   // TR, 5 bits
    uint32_t type;                // PTYPE, 6 bits
    uint32_t extraInsertion;      // PEI
    uint32_t spare;               // the last PSPARE read
};

struct H261DecoderState {
    H261SharedTables* tables;
    // What the state was made for.
    int16_t formatFlag;
    int32_t madeForWidth;
    int32_t madeForHeight;
    const H261PictureFormat* format;
    const H261MacroblockOffsets* offsets;
    int32_t lumaWidth, lumaHeight, chromaWidth, chromaHeight;

    H261Frame current;
    H261Frame reference;

    // Frame identity: a new frame number exchanges the two buffers.
    uint32_t lastFrameNumber;
    uint32_t previousFrameNumber;

    H261PictureHeader picture;
    // The group being decoded.
    int32_t gobIndex;
    uint32_t gobNumber;           // GN
    int32_t quantiser;            // GQUANT, replaced by MQUANT
    // The macroblock layer.
    int32_t macroblockIndex;      // -1 before the group's first macroblock
    int32_t type;
    int32_t previousType;
    int32_t pattern;
    int32_t mvx, mvy;
    int32_t blocks[6][64];

    H261BitReader reader;
};

// Makes the state for a picture format, replacing one made for another
// format or size; answers the memory error.
OSErr H261CreateDecoderState(H261DecoderState** slot, H261SharedTables* tables, int32_t width, int32_t height,
                         const H261PictureFormat& format);
OSErr H261DestroyDecoderState(H261DecoderState** slot);

// One picture to decode and where it goes.
struct H261PictureRequest {
    const uint8_t* data;
    uint32_t readable;       // bytes that may be read at data
    bool sizeKnown;          // the caller gave the data size
    uint32_t frameNumber;
    int32_t width;           // destination size
    int32_t height;
    int32_t rowBytes;
    uint8_t* destination;
    int32_t pixelSize;
    uint32_t pixelFormat;
};

// Decodes one picture into the current frame and converts it into the
// destination. Answers 0, ErrPictureStartNotFound, ErrCodecBadData (a picture
// header that is not followed by a group) or ErrCodecUnsupportedDestination
// (the picture stays in the frame buffer).
ComponentResult H261DecodePicture(H261DecoderState& state, const H261PictureRequest& request);

}  // namespace h261
