/*
 * Finds frame boundaries in the compressed-data ring. NextFrame searches bit by bit through
 * FindSync until two matching headers lie one frame length apart, then steps from frame to frame
 * with CheckSync. Both put back what they read, so on success the read position is at the frame's
 * header and the caller must consume the frame before asking again.
 */
#include "audio/mpeg/mpeg_bit_stream.h"

CMpegBitStream::CMpegBitStream(uint8_t* buffer, uint32_t size, bool prefilled) : CBitStream(buffer, size, prefilled) {}

CMpegBitStream::~CMpegBitStream() = default;

void CMpegBitStream::Reset() {
    CBitStream::Reset();
    status = Mp3StatusNeedData;
    lockedHeader = 0;
    recheckCount = 0;
    skippedBits = 0;
}

Mp3Status CMpegBitStream::FindSync() {
    m_consumed = 0;
    while (m_validBits >= 32) {
        const uint32_t candidate = ReadWord32();
        if (header.Parse(candidate)) {
            const int32_t length = static_cast<int32_t>(header.frameLengthBits);
            // The whole frame and the header after it must be in the ring.
            if (m_validBits < length) {
                UnreadBits(m_consumed);
                return Mp3StatusNeedData;
            }
            SkipBits(length - 32);
            const uint32_t next = ReadWord32();
            if (((next ^ candidate) & kLockMask) == 0) {
                lockedHeader = candidate & kLockMask;
                // The next ten calls of CheckSync that succeed still look at the following header
                // where it is available.
                recheckCount = 10;
                UnreadBits(m_consumed);
                return Mp3StatusOk;
            }
        }
        ++skippedBits;
        // Back to one bit after the candidate.
        UnreadBits(m_consumed - 1);
        m_consumed = 0;
    }
    return Mp3StatusNeedData;
}

Mp3Status CMpegBitStream::CheckSync() {
    skippedBits = 0;
    m_consumed = 0;
    const uint32_t word = ReadWord32();
    if ((word & kLockMask) != lockedHeader || !header.Parse(word)) {
        UnreadBits(m_consumed);
        return Mp3StatusSyncLost;
    }
    const int32_t length = static_cast<int32_t>(header.frameLengthBits);
    // Unlike FindSync, this needs only the frame itself, so a last frame with no header after it
    // still passes.
    if (m_validBits + 32 < length) {
        UnreadBits(m_consumed);
        return Mp3StatusNeedDataInSync;
    }
    if (recheckCount > 0 && m_validBits >= length) {
        SkipBits(length - 32);
        const uint32_t next = ReadWord32();
        if ((next & kLockMask) != lockedHeader) {
            UnreadBits(m_consumed);
            return Mp3StatusSyncLost;
        }
    }
    if (recheckCount > 0) --recheckCount;
    UnreadBits(m_consumed);
    return Mp3StatusOk;
}

Mp3Status CMpegBitStream::NextFrame() {
    // The end is final until Reset.
    if (status == Mp3StatusEndOfStream) return status;
    const bool inSync = status == Mp3StatusOk || status == Mp3StatusNeedDataInSync;
    if (m_validBits < 32) {
        status = inSync ? Mp3StatusNeedDataInSync : Mp3StatusNeedData;
    } else {
        status = inSync ? CheckSync() : FindSync();
    }
    // A lost sync is not turned into the end: the next call searches the remaining bits first.
    if (IsAtEnd() && (status == Mp3StatusNeedData || status == Mp3StatusNeedDataInSync)) status = Mp3StatusEndOfStream;
    return status;
}
