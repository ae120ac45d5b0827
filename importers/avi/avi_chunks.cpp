// The work for every chunk found in 'movi': palette changes and the
// fix-ups that only the first chunk of a stream can settle, then the sample
// references of the video and sound media.
#include <algorithm>
#include <cstring>

#include "importers/avi/avi_import.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace avi {
namespace {

constexpr uint32_t kSoundReferenceLimit = 98304;
constexpr uint32_t kPaletteChangeMaxBytes = 4 + 256 * 4;
constexpr uint32_t kFieldInfoProbeBytes = 256;

// Reads n bytes of the chunk's data into out and restores the position.
OSErr ReadChunkData(AviImporterState& s, const AviChunkRecord& chunk, uint32_t n, uint8_t* out) {
    const int64_t at = s.position;
    Seek(s, chunk.position + 8);
    const OSErr e = ReadBytes(s, n, out);
    Seek(s, at);
    return e;
}

OSErr PaletteChange(AviImporterState& s, const AviChunkRecord& chunk) {
    // A change needs at least one entry after its 4-byte header; a table
    // holds at most 256 entries, so no more than that is read.
    if (chunk.size < 8) return 0;
    const uint32_t n = std::min(chunk.size, kPaletteChangeMaxBytes);
    uint8_t data[kPaletteChangeMaxBytes];
    if (OSErr e = ReadChunkData(s, chunk, n, data); e != 0) return e;
    return PaletteToColorTable((n - 4) / 4, data + 4, s.videoDescription, false);
}

OSErr FieldInfo(AviImporterState& s, const AviChunkRecord& chunk) {
    // The probe is cut to the chunk, so that a last short chunk still gives it.
    const uint32_t n = std::min(chunk.size, kFieldInfoProbeBytes);
    uint8_t data[kFieldInfoProbeBytes];
    if (OSErr e = ReadChunkData(s, chunk, n, data); e != 0) return e;
    uint8_t fields[2] = {1, 0};
    for (uint32_t i = 0; i + 4 < n; ++i) {
        if (std::memcmp(data + i, "AVI1", 4) == 0) {
            if (data[i + 4] != 0) fields[0] = 2;
            break;
        }
    }
    Handle h = nullptr;
    if (OSErr e = HandleFromBytes(fields, &h, 2); e != 0) return e;
    const OSErr e = ImageDescAddExtension(s.videoDescription, h, Code("fiel"));
    HandleFree(h);
    s.fieldInfoPending = 0;
    return e;
}

void RawFrameCheck(AviImporterState& s, const AviChunkRecord& chunk) {
    const ImageFormatRecord* r = reinterpret_cast<const ImageFormatRecord*>(*s.videoDescription);
    const uint16_t rowBytes = static_cast<uint16_t>(((int32_t{r->width} * r->depth + 31) / 32) * 4);
    if (int64_t{chunk.size} == int64_t{rowBytes} * r->height) {
        uint8_t none[4] = {0, 0, 0, 0};
        Handle h = nullptr;
        if (HandleFromBytes(none, &h, 4) == 0) {
            ImageDescAddExtension(s.videoDescription, h, Code("bmp "));
            HandleFree(h);
        }
    }
    s.wrleCheckPending = 0;
}

void DvVideoCheck(AviImporterState& s, const AviChunkRecord& chunk) {
    ImageFormatRecord* r = reinterpret_cast<ImageFormatRecord*>(*s.videoDescription);
    OSType type = r->codecType;
    if (chunk.size == 240000) type = Code("dv5n");
    if (chunk.size == 288000) type = Code("dv5p");
    if (type != r->codecType) {
        r->codecType = type;
        CodecInfoRecord info{};
        if (CodecGetInfo(&info, type, 0) == 0) std::memcpy(*s.videoDescription + 50, info.name, 32);
    }
    s.dvVideoCheckPending = 0;
}

OSErr VideoChunk(AviImporterState& s, const AviChunkRecord& chunk, uint32_t frameCount) {
    if ((chunk.id & 0xFFFF) == ((uint32_t('p') << 8) | 'c')) return PaletteChange(s, chunk);
    if (s.fieldInfoPending) {
        if (OSErr e = FieldInfo(s, chunk); e != 0) return e;
    }
    if (s.wrleCheckPending) RawFrameCheck(s, chunk);
    if (s.dvVideoCheckPending) DvVideoCheck(s, chunk);
    const uint64_t duration = uint64_t{s.frameDuration} * frameCount;
    if (duration > INT32_MAX) return ErrInvalidDuration;
    return AddSampleReference(TrackGetMedia(s.videoTrack), chunk.size, chunk.position + 8,
                              static_cast<uint32_t>(duration), s.videoDescription, 1,
                              (chunk.flags & kKeyFrameFlag) == 0 ? kSampleFlagNotKey : 0);
}

OSErr SoundChunk(AviImporterState& s, const AviChunkRecord& chunk) {
    if (s.dvSoundPending) s.dvSoundPending = 0;   // DV sound is not read (see README)
    const Media media = TrackGetMedia(s.soundTrack);
    if (s.dvInterleaved) {
        if (s.dvSamplesPerFrame == 0 || s.soundDescription == nullptr) return 0;
        return AddSampleReference(media, chunk.size, chunk.position + 8, 1, s.soundDescription, s.dvSamplesPerFrame, 0);
    }
    const uint32_t b = s.soundBytesPerPacket;
    const uint32_t f = s.soundFramesPerPacket;
    if (b == 0 || f == 0 || media == Media::None || s.soundDescription == nullptr) return 0;
    int64_t position = chunk.position + 8;
    if (s.soundStreamHeader.sampleSize == 0 && f > 1) {
        // Each chunk holds whole packets whose sizes vary around b (MPEG
        // audio stored a frame a chunk): the chunk is referred to whole, so
        // that no byte of a longer packet is lost.
        const uint64_t packets = std::max<uint64_t>(1, (uint64_t{chunk.size} + b / 2) / b);
        const uint64_t frames = packets * f;
        if (frames > UINT32_MAX) return ErrInvalidDuration;
        return AddSampleReference(media, chunk.size, position, 1, s.soundDescription, static_cast<uint32_t>(frames), 0);
    }
    // References of whole packets, at most 98304 bytes each (one packet
    // when packets are larger), so that every reference starts on a packet.
    uint64_t packets = chunk.size / b;
    const uint64_t perReference = std::max<uint64_t>(1, kSoundReferenceLimit / b);
    while (packets > 0) {
        const uint64_t n = std::min(packets, perReference);
        const uint64_t bytes = n * b;
        const uint64_t frames = n * f;
        if (frames > UINT32_MAX) return ErrInvalidDuration;
        if (OSErr e = AddSampleReference(media, static_cast<uint32_t>(bytes), position, 1, s.soundDescription,
                                         static_cast<uint32_t>(frames), 0);
            e != 0) {
            return e;
        }
        position += static_cast<int64_t>(bytes);
        packets -= n;
    }
    return 0;
}

}  // namespace

OSErr AddSampleReference(Media media, uint32_t size, int64_t position, uint32_t durationPerSample,
                         Handle description, uint32_t count, uint16_t flags) {
    const SampleReferenceRecord r{position, size, durationPerSample, count, flags};
    return MediaAddSampleReferences64(media, description, 1, &r, nullptr);
}

OSErr AddChunk(AviImporterState& s, const AviChunkRecord& chunk, uint32_t frameCount) {
    // A chunk whose data runs past the end of the data (a cut file) has no
    // sample to give.
    if (chunk.position < 0 || chunk.position + 8 + int64_t{chunk.size} > s.dataSize) return 0;
    const uint16_t stream = static_cast<uint16_t>(chunk.id >> 16);
    if (stream == s.videoChunkPrefix && s.videoChunkPrefix != 0 && s.videoTrack != Track::None &&
        s.videoDescription != nullptr) {
        if (OSErr e = VideoChunk(s, chunk, frameCount); e != 0) return e;
    }
    if (stream == s.soundChunkPrefix && s.soundChunkPrefix != 0 && s.soundTrack != Track::None) {
        if (OSErr e = SoundChunk(s, chunk); e != 0) return e;
    }
    return 0;
}

}  // namespace avi
