// The MPEG audio decoder object: the compressed-data ring, the frame
// synchroniser and the Layer III frame decoder, reporting each step with a
// status word.
//
// A frame's way from packets to samples, in order:
//  1. The component pulls packets from its source and copies them into the
//     ring: PullBuffer and DecodeChunk (component/mp3_pull.cpp), through
//     MpegAudioDecoder::PutInput into CBitStream (bit_stream.cpp).
//  2. Find the next frame: CMpegBitStream::NextFrame, FindSync and
//     CheckSync (mpeg_bit_stream.cpp) look for a sync word whose header,
//     CMpegHeader::Parse (mpeg_header.cpp), is followed by another.
//  3. Decode the frame: MpegAudioDecoder::DecodeFrame (mpeg_audio_decoder.cpp)
//     hands it to CMp3Huffman::Decode (mp3_huffman.cpp), which reads the
//     header word and CRC and goes on below.
//  4. Side information: CMp3Huffman::ReadSideInfo, ParseSideInfo and
//     ParseGranule (side_info.cpp), checked with MpegCrc16.
//  5. Main data from the bit reservoir: CMp3Huffman::FillReservoir and
//     MainDataFits (mp3_huffman.cpp); a frame whose data is not there yet
//     is concealed (ConcealGranule, concealment.cpp).
//  6. For each granule and channel (CMp3Huffman::DecodeGranuleOfFrame):
//     a. scale factors: ReadScaleFactorsMpeg1 / ReadScaleFactorsLowRate
//        (scale_factors.cpp);
//     b. Huffman-coded lines: CHuffmanDecoder::DecodeGranule and
//        DecodeBigValues (huffman_decoder.cpp, trees in huffman_trees.cpp);
//     c. requantisation: Requantize (layer3_requantise.cpp).
//  7. Stereo processing (mid/side, intensity): ProcessStereo
//     (layer3_requantise.cpp).
//  8. Per output channel: ReorderShortBlocks and ReduceAliases
//     (layer3_requantise.cpp); the spectrum kept, or a damaged one
//     replaced, by Mp3Concealment::Store / Replace (concealment.cpp).
//  9. Hybrid filter (IMDCT, windows, overlap-add): Mp3HybridFilter::Process
//     (hybrid_filter.cpp, hybrid_filter_sse2.cpp).
// 10. Polyphase synthesis into 16-bit, 8-bit or float samples:
//     Mp3SynthesisFilter::Synthesize (synthesis_filter.cpp, kernels in
//     synthesis_kernels*.cpp, window in synthesis_window.cpp).
// 11. The stream is left at the next frame, and the component delivers
//     the samples: FinishOutput and PullBuffer (component/mp3_pull.cpp).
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
