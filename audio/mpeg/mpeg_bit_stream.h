// Finds and keeps MPEG audio frame sync in a ring of compressed bytes.
#pragma once

#include "audio/mpeg/bit_stream.h"
#include "audio/mpeg/mp3_status.h"
#include "audio/mpeg/mpeg_header.h"

class CMpegBitStream : public CBitStream {
public:
    // Header bits that must agree between the frames of one stream: sync,
    // bit 20, ID, layer and sample-rate index.
    static constexpr uint32_t kLockMask = 0xFFFE0C00;

    CMpegBitStream(uint8_t* buffer, uint32_t size, bool prefilled);
    ~CMpegBitStream() override;
    void Reset() override;

    // Locates the next frame. On success the read position is at the first
    // bit of its header, `header` describes it and nothing is consumed.
    Mp3Status NextFrame();
    Mp3Status FindSync();
    Mp3Status CheckSync();

    CMpegHeader header;
    uint32_t lockedHeader = 0;
    uint32_t recheckCount = 0;
    uint32_t skippedBits = 0;
    Mp3Status status = Mp3StatusNeedData;
};
