// The Layer III frame decoder: decodes the frame that the stream layer has
// located at the read position of its bit stream and writes the frame's PCM.
#pragma once

#include <cstdint>

#include "audio/mpeg/bit_stream.h"
#include "audio/mpeg/concealment.h"
#include "audio/mpeg/huffman_decoder.h"
#include "audio/mpeg/hybrid_filter.h"
#include "audio/mpeg/layer3_types.h"
#include "audio/mpeg/mp3_status.h"
#include "audio/mpeg/mpeg_bit_stream.h"
#include "audio/mpeg/layer3_requantise.h"
#include "audio/mpeg/synthesis_filter.h"

namespace mp3 {

// CRC-16 of the MPEG audio standard (polynomial 0x8005, MSB first).
uint16_t MpegCrc16(uint16_t crc, const uint8_t* bytes, uint32_t count);

// Side information: reads it from `bytes` (the side-information bytes of
// the frame) into `side`, applying this decoder's guards.
void ParseSideInfo(const uint8_t* bytes, const FrameParams& frame, SideInfo& side);
int SideInfoBytes(const FrameParams& frame);

// Reads the scale factors of one granule and channel.
void ReadScaleFactorsMpeg1(CBitStream& stream, const SideInfo& side, int granuleIndex, int channel,
                           ScaleFactors& scale);
void ReadScaleFactorsLowRate(CBitStream& stream, GranuleInfo& granule, const FrameParams& frame, int channel,
                             ScaleFactors& scale);

}  // namespace mp3

class CMp3Huffman : public CHuffmanDecoder {
public:
    static constexpr uint32_t kReservoirBytes = 2048;

    CMp3Huffman(CMpegBitStream& stream, int rateShift, bool eightBit, bool forceMono);
    ~CMp3Huffman() override;

    // Empties the reservoir; with `full` also clears the overlap and
    // synthesis buffers, the concealment history and the spectra.
    void Reset(bool full);

    Mp3Status Decode(uint8_t* out, uint32_t space, uint32_t* produced, bool floatOutput);

    // Output bytes one frame of the current header needs.
    uint32_t BytesNeeded(bool floatOutput) const;

    const mp3::FrameParams& Frame() const { return m_frame; }
    const mp3::SideInfo& Side() const { return m_side; }

private:
    void RefreshFrameParams();
    bool ReadSideInfo();   // false: the CRC did not match
    bool FillReservoir();  // false: the reservoir lacks the frame's main data
    bool MainDataFits() const;
    void DecodeGranuleOfFrame(int granuleIndex, int outputChannels, bool damaged);
    void ConcealGranule(int outputChannels);

    mp3::FrameParams m_frame;
    CMpegBitStream& m_stream;
    uint8_t m_reservoirBuffer[kReservoirBytes];
    CBitStream m_reservoir;
    mp3::SideInfo m_side;
    mp3::ScaleFactors m_scale[2];
    int32_t m_values[2][mp3::kLinesPerGranule];
    float m_spectrum[2][mp3::kLinesPerGranule];
    float m_slots[2][mp3::kLinesPerSubband][mp3::kSubbands];
    mp3::SpectralTables m_tables;
    mp3::Mp3HybridFilter m_hybrid;
    mp3::Mp3SynthesisFilter m_synthesis;
    mp3::Mp3Concealment m_concealment;
    int m_rateShift;
    bool m_eightBit;
    bool m_forceMono;
    int m_mainDataBytes = 0;
    uint32_t m_headerWord = 0;
    uint16_t m_checkWord = 0;
};
