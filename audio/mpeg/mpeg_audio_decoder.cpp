#include "audio/mpeg/mpeg_audio_decoder.h"

namespace {

// The ring stream rounds its size up to a power of two and writes the whole
// capacity, so a ring of another size is used only up to the largest power
// of two it holds (none at all when it is empty).
uint32_t UsableRingSize(uint32_t size) {
    uint32_t usable = 1;
    while (usable * 2 <= size && usable < CBitStream::kMaxCapacity) usable *= 2;
    return usable;
}

}  // namespace

MpegAudioDecoder::MpegAudioDecoder(uint8_t* ring, uint32_t ringSize, int rateShift, bool eightBit, bool forceMono)
    : m_info(),
      m_stream(ringSize > 0 ? ring : nullptr, UsableRingSize(ringSize), false),
      m_decoder(m_stream, rateShift, eightBit, forceMono),
      m_rateShift(rateShift < 0 ? 0 : (rateShift > 2 ? 2 : rateShift)),
      m_eightBit(eightBit),
      m_forceMono(forceMono),
      m_endReached(0) {
    m_stream.Reset();
    m_decoder.Reset(true);
}

void MpegAudioDecoder::Reset() {
    m_endReached = 0;
    m_stream.Reset();
    m_decoder.Reset(true);
}

Mp3Status MpegAudioDecoder::DecodeFrame(void* out, uint32_t space, uint32_t* produced, bool floatOutput) {
    if (produced != nullptr) *produced = 0;
    Mp3Status status = m_stream.NextFrame();
    if (!Mp3StatusSucceeded(status)) {
        if (status == Mp3StatusEndOfStream) m_endReached = 1;
        if (status == Mp3StatusSyncLost) m_decoder.Reset(true);
        return status;
    }
    if (out != nullptr) {
        status = m_decoder.Decode(static_cast<uint8_t*>(out), space, produced, floatOutput);
        if (status == Mp3StatusWrongLayer) {
            // A frame of another layer is passed over, so that the stream
            // does not stall on it.
            m_stream.SkipBits(static_cast<int>(m_stream.header.frameLengthBits));
        }
    }
    UpdateFrameInfo(status);
    return status;
}

void MpegAudioDecoder::UpdateFrameInfo(Mp3Status status) {
    const CMpegHeader& header = m_stream.header;
    m_info.layer = header.layer;
    m_info.versionIndex = header.versionIndex;
    m_info.bitRate = header.bitRate;
    m_info.bitRateIndex = header.bitRateIndex;
    m_info.channels = header.channels;
    m_info.sampleRate = header.sampleRate;
    m_info.frameLengthBits = header.frameLengthBits;
    m_info.durationMs = header.durationMs;
    m_info.outputChannels = m_forceMono ? 1 : header.channels;
    m_info.outputRate = header.sampleRate >> m_rateShift;
    m_info.outputBits = m_eightBit ? 8 : 16;
    m_info.reservoirRestarted = status == Mp3StatusReservoirReset ? 1 : 0;
    m_info.concealed = status == Mp3StatusSilenceOutput ? 1 : 0;
}
