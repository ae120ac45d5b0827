// The MPEG audio decoder object: the compressed-data ring, the frame
// synchroniser and the Layer III frame decoder, reporting each step with a
// status word.
#pragma once

#include <cstdint>

#include "audio/mpeg/mp3_huffman.h"
#include "audio/mpeg/mp3_status.h"
#include "audio/mpeg/mpeg_bit_stream.h"

struct MpegFrameInfo {
    uint32_t layer = 0;
    uint32_t versionIndex = 0;
    uint32_t bitRate = 0;
    uint32_t bitRateIndex = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t outputChannels = 0;   // 1 when forced mono, else channels
    uint32_t outputRate = 0;       // sample rate shifted right by the rate shift
    uint32_t outputBits = 0;       // 16, or 8 with the 8-bit option
    uint32_t frameLengthBits = 0;
    float durationMs = 0.0f;
    uint32_t reservoirRestarted = 0;
    uint32_t concealed = 0;
};

class MpegAudioDecoder {
public:
    // `ring` is the compressed-data ring of `ringSize` bytes (a power of two
    // up to 65536; of another size only the largest power of two within it
    // is used). rateShift 0 decodes at full rate, 1 at half, 2 at quarter.
    MpegAudioDecoder(uint8_t* ring, uint32_t ringSize, int rateShift, bool eightBit, bool forceMono);

    void Reset();

    uint32_t PutInput(const uint8_t* bytes, uint32_t count) { return m_stream.Write(bytes, count); }
    uint32_t GetInputSpace() const { return m_stream.GetFreeBytes(); }
    uint32_t GetBufferedBytes() const {
        return m_stream.ValidBits() > 0 ? static_cast<uint32_t>(m_stream.ValidBits()) / 8 : 0;
    }
    // No more input will come: once the ring holds no further frame the
    // decoder answers Mp3StatusEndOfStream.
    void MarkEndOfInput() { m_stream.MarkEnd(); }
    const MpegFrameInfo& GetFrameInfo() const { return m_info; }

    // Decodes the next frame into `out` (16-bit, 8-bit or, with floatOutput,
    // 32-bit float samples, channels interleaved). Without an output buffer
    // the frame is only located and stays in the ring.
    Mp3Status DecodeFrame(void* out, uint32_t space, uint32_t* produced, bool floatOutput);
    Mp3Status Decode(void* out, uint32_t space, uint32_t* produced) {
        return DecodeFrame(out, space, produced, false);
    }

    bool EndReached() const { return m_endReached != 0; }

private:
    void UpdateFrameInfo(Mp3Status status);

    MpegFrameInfo m_info;
    CMpegBitStream m_stream;
    CMp3Huffman m_decoder;
    int m_rateShift;
    bool m_eightBit;
    bool m_forceMono;
    uint8_t m_endReached;
};
