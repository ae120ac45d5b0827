// The Layer III frame flow: header, side information and CRC, the main-data
// reservoir, the per-granule pipeline and the concealment paths.
#include "audio/mpeg/mp3_huffman.h"

#include <cstring>

#include "audio/mpeg/layer3_tables.h"

using namespace mp3;

CMp3Huffman::CMp3Huffman(CMpegBitStream& stream, int rateShift, bool eightBit, bool forceMono)
    : m_stream(stream),
      m_reservoir(m_reservoirBuffer, kReservoirBytes, false),
      m_hybrid(m_frame, rateShift),
      m_synthesis(m_frame, rateShift, eightBit, forceMono),
      m_rateShift(rateShift < 0 ? 0 : (rateShift > 2 ? 2 : rateShift)),
      m_eightBit(eightBit),
      m_forceMono(forceMono) {
    // Row 3 is MPEG-1 at 44100 Hz (table set 1 x 3 + index 0), so the band pointer is usable
    // before the first header has been read.
    m_frame.bands = &kBandTables[3];
    std::memset(m_reservoirBuffer, 0, sizeof(m_reservoirBuffer));
    Reset(true);
}

CMp3Huffman::~CMp3Huffman() = default;

void CMp3Huffman::Reset(bool full) {
    m_reservoir.Reset();
    if (!full) return;
    m_hybrid.Reset();
    m_synthesis.Reset();
    m_concealment.Reset();
    std::memset(m_spectrum, 0, sizeof(m_spectrum));
    std::memset(m_values, 0, sizeof(m_values));
    for (ScaleFactors& s : m_scale) s = ScaleFactors();
}

// The shift scales the whole byte count: 1152 stereo samples of 16 bits take 4608 bytes, or 2304
// at half rate.
uint32_t CMp3Huffman::BytesNeeded(bool floatOutput) const {
    const CMpegHeader& header = m_stream.header;
    const uint32_t channels = m_forceMono ? 1 : header.channels;
    const uint32_t samples = header.GetSamplesPerFrame();
    uint32_t bytes;
    if (floatOutput) bytes = samples * channels * 4;
    else bytes = m_eightBit ? samples * channels : samples * 2 * channels;
    return bytes >> m_rateShift;
}

void CMp3Huffman::RefreshFrameParams() {
    const CMpegHeader& header = m_stream.header;
    m_frame.channels = static_cast<int>(header.channels);
    m_frame.sampleRateIndex = static_cast<int>(header.sampleRateIndex);
    m_frame.frameLengthBits = static_cast<int>(header.frameLengthBits);
    m_frame.mode = static_cast<int>(header.mode);
    m_frame.modeExtension = static_cast<int>(header.modeExtension);
    m_frame.crcPresent = static_cast<int>(header.crcPresent);
    // The 16-bit check word counts as header here, so that FillReservoir subtracts it from the
    // main-data size.
    m_frame.headerBits = header.crcPresent ? 48 : 32;
    m_frame.tableSet = header.versionIndex == 0 ? 1 : (header.versionIndex == 1 ? 0 : 2);
    m_frame.twoGranules = header.versionIndex == 0 ? 1 : 0;
    // Must follow the two fields BandRow reads; table set 2 with index 2 gives row 8.
    m_frame.bands = &kBandTables[m_frame.BandRow()];
}

// Relies on m_headerWord and m_checkWord, which Decode sets first. The bytes are taken from the
// stream even if the CRC fails, so the read position still reaches the main data.
bool CMp3Huffman::ReadSideInfo() {
    // The header has been read up to (and with a CRC including) the check
    // word; the CRC covers the header's last 16 bits and the side info.
    const int count = SideInfoBytes(m_frame);
    uint8_t bytes[32];
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(m_stream.ReadBits(8));
    bool good = true;
    if (m_frame.crcPresent) {
        const uint32_t word = m_headerWord;
        const uint8_t headerTail[2] = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
        uint16_t crc = MpegCrc16(0xFFFF, headerTail, 2);
        crc = MpegCrc16(crc, bytes, static_cast<uint32_t>(count));
        good = crc == m_checkWord;
    }
    // On a mismatch the zeroed record keeps corrupt lengths and offsets away from the later
    // stages.
    if (good) ParseSideInfo(bytes, m_frame, m_side);
    else m_side = SideInfo();
    return good;
}

// Moves this frame's main data into the reservoir and puts the read position main_data_begin bytes
// before it, where the first granule starts. A 417-byte MPEG-1 stereo frame without CRC carries
// 417 - 4 - 32 = 381 bytes.
bool CMp3Huffman::FillReservoir() {
    int mainData = (m_frame.frameLengthBits - m_frame.headerBits) / 8 - SideInfoBytes(m_frame);
    if (mainData < 0) mainData = 0;
    m_mainDataBytes = mainData;
    // Measured before appending, because main_data_begin reaches back only into bytes of earlier
    // frames.
    const int32_t held = m_reservoir.ValidBits() / 8;
    const uint32_t freeBytes = m_reservoir.GetFreeBytes();
    // The oldest bytes give way when the new ones would not fit.
    if (freeBytes < static_cast<uint32_t>(mainData))
        m_reservoir.SkipBits(static_cast<int>((static_cast<uint32_t>(mainData) - freeBytes) * 8));
    const uint32_t appended = m_reservoir.WriteFromStream(m_stream, static_cast<uint32_t>(mainData));
    // The appended bytes stay in the reservoir even on failure, so later frames can refer back to
    // them.
    if (appended < static_cast<uint32_t>(mainData) || held < m_side.main_data_begin) return false;
    // Counted from the end of the data: with 500 bytes held, main_data_begin 200 and 381 new
    // bytes, 581 are kept and 300 skipped.
    const int32_t keep = (m_side.main_data_begin + mainData) * 8;
    const int32_t older = m_reservoir.ValidBits() - keep;
    if (older > 0) m_reservoir.SkipBits(older);
    return true;
}

bool CMp3Huffman::MainDataFits() const {
    // Everything the granules claim must lie in the main data at hand.
    int64_t claimed = 0;
    for (int gr = 0; gr < (m_frame.twoGranules ? 2 : 1); ++gr)
        for (int ch = 0; ch < m_frame.channels; ++ch) claimed += m_side.granules[gr][ch].part2_3_length;
    return claimed <= static_cast<int64_t>(m_side.main_data_begin + m_mainDataBytes) * 8;
}

// Decodes every coded channel first, since the stereo stage needs both spectra even for mono
// output; only the output channels go on to the filter bank.
void CMp3Huffman::DecodeGranuleOfFrame(int granuleIndex, int outputChannels, bool damaged) {
    GranuleInfo* granules = m_side.granules[granuleIndex];
    for (int ch = 0; ch < m_frame.channels; ++ch) {
        GranuleInfo& g = granules[ch];
        // part2_3_length covers scale factors and Huffman bits together, so the count restarts
        // ahead of both.
        m_reservoir.ResetConsumed();
        // m_scale outlives the granule because scfsi lets the second MPEG-1 granule reuse factors
        // of the first.
        if (m_frame.IsMpeg1()) ReadScaleFactorsMpeg1(m_reservoir, m_side, granuleIndex, ch, m_scale[ch]);
        else ReadScaleFactorsLowRate(m_reservoir, g, m_frame, ch, m_scale[ch]);
        DecodeGranule(m_reservoir, g, m_frame, m_values[ch]);
        Requantize(m_tables, g, m_scale[ch], m_frame, m_values[ch], m_spectrum[ch]);
    }
    // The second channel's scale factors double as the intensity positions.
    ProcessStereo(m_tables, granules, m_scale[1], m_frame, m_spectrum, m_forceMono);
    for (int ch = 0; ch < outputChannels; ++ch) {
        GranuleInfo& g = granules[ch];
        ReorderShortBlocks(g, m_frame, m_spectrum[ch]);
        ReduceAliases(m_tables, g, m_frame, m_rateShift, m_spectrum[ch]);
        // A damaged spectrum is not stored, so it does not enter the history that replacements
        // draw on.
        if (damaged) m_concealment.Replace(ch, g, m_spectrum[ch], *m_frame.bands);
        else m_concealment.Store(ch, g, m_spectrum[ch]);
        m_hybrid.Process(ch, g, m_spectrum[ch], m_slots[ch]);
    }
}

// Stands in for a granule without touching the reservoir. The hybrid filter still runs, so its
// overlap carries on into the next granule.
void CMp3Huffman::ConcealGranule(int outputChannels) {
    for (int ch = 0; ch < outputChannels; ++ch) {
        std::memset(m_spectrum[ch], 0, sizeof(m_spectrum[ch]));
        GranuleInfo g;
        m_concealment.Replace(ch, g, m_spectrum[ch], *m_frame.bands);
        m_hybrid.Process(ch, g, m_spectrum[ch], m_slots[ch]);
    }
}

Mp3Status CMp3Huffman::Decode(uint8_t* out, uint32_t space, uint32_t* produced, bool floatOutput) {
    if (produced != nullptr) *produced = 0;
    const CMpegHeader& header = m_stream.header;
    // Both refusals come before any read, leaving the frame in the stream; the caller skips one of
    // another layer.
    if (header.layer != 3) return Mp3StatusWrongLayer;
    const uint32_t needed = BytesNeeded(floatOutput);
    if (space < needed || out == nullptr) return Mp3StatusOutputTooSmall;
    const int outputChannels = m_forceMono ? 1 : static_cast<int>(header.channels);

    // Restarts the count from which the distance to the next frame is worked out at the end.
    m_stream.ResetConsumed();
    RefreshFrameParams();
    m_headerWord = m_stream.ReadWord32();
    m_checkWord = m_frame.crcPresent ? static_cast<uint16_t>(m_stream.ReadBits(16)) : 0;

    bool damaged = !ReadSideInfo();
    // Runs after ReadSideInfo, which supplies main_data_begin and moves the stream to the main
    // data. A damaged frame goes through it too.
    const bool haveData = FillReservoir();
    if (haveData && !damaged && !MainDataFits()) {
        // The granules claim more bits than the reservoir holds: treat the
        // frame as damaged rather than read stale bytes.
        damaged = true;
        m_side = SideInfo();
    }

    Mp3Status status = Mp3StatusOk;
    const int granules = m_frame.twoGranules ? 2 : 1;
    uint8_t* cursor = out;
    for (int gr = 0; gr < granules; ++gr) {
        if (haveData) {
            DecodeGranuleOfFrame(gr, outputChannels, damaged);
        } else {
            ConcealGranule(outputChannels);
        }
        cursor += m_synthesis.Synthesize(m_slots, outputChannels, floatOutput, cursor);
    }
    if (!haveData) status = Mp3StatusSilenceOutput;

    // Leave the stream exactly at the next frame.
    const int32_t rest = m_frame.frameLengthBits - m_stream.Consumed();
    // Positive if part of the frame was left unread, negative if reading ran past its end.
    if (rest > 0) m_stream.SkipBits(rest);
    else if (rest < 0) m_stream.UnreadBits(-rest);

    if (produced != nullptr) *produced = needed;
    // Overrides the silence status. With the reservoir emptied, a following frame whose
    // main_data_begin is above 0 finds 0 bytes held and is concealed.
    if (damaged) {
        m_reservoir.Reset();
        status = Mp3StatusReservoirReset;
    }
    return status;
}
