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

constexpr uint32_t kDvReadBytes = 131072;
constexpr uint32_t kDifBlock = 80;

// Reads the DV frame at the chunk's data into *out, from the start of its
// first DIF sequence: a header block followed by two subcode, three VAUX
// and an audio block. The read is cut to the data there is, so that a short
// last frame can still be read. -39 when no sequence starts in it.
OSErr ReadDvFrame(AviImporterState& s, const AviChunkRecord& chunk, Handle* out) {
    *out = nullptr;
    const int64_t at = chunk.position + 8;
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kDvReadBytes, std::max<int64_t>(0, s.dataSize - at)));
    Handle h = HandleAlloc(static_cast<Size>(n));
    if (h == nullptr) return MemLastError();
    const int64_t saved = s.position;
    Seek(s, at);
    OSErr e = ReadBytes(s, n, *h);
    Seek(s, saved);
    if (e != 0) {
        HandleFree(h);
        return e;
    }
    static constexpr uint8_t kSections[6] = {1, 1, 2, 2, 2, 3};
    const uint8_t* d = *h;
    int64_t found = -1;
    for (uint32_t i = 0; found < 0 && uint64_t{i} + 7 * kDifBlock <= n; ++i) {
        if (d[i] >= 32 || d[i + 1] >= 16) continue;
        bool sequence = true;
        for (int b = 0; b < 6 && sequence; ++b) sequence = (d[i + kDifBlock * (b + 1)] >> 5) == kSections[b];
        if (sequence) found = i;
    }
    if (found < 0) {
        HandleFree(h);
        return ErrEndOfData;
    }
    if (found > 0) {
        const uint32_t m = static_cast<uint32_t>(std::min<int64_t>(kDvReadBytes, s.dataSize - at - found));
        HandleSetSize(h, static_cast<Size>(m));
        Seek(s, at + found);
        e = ReadBytes(s, m, *h);
        Seek(s, saved);
        if (e != 0) {
            HandleFree(h);
            return e;
        }
    }
    *out = h;
    return 0;
}

// The exact DV type from the frame's video source pack and its APT fields.
OSType DvTypeOfFrame(const uint8_t* d, Size n, OSType type) {
    if (n < 460) return type;
    int pack = -1;
    if ((d[240] >> 5) == 2) {
        pack = 243;
    } else if ((d[400] >> 5) == 2) {
        pack = 448;
    }
    const bool fifty = pack >= 0 && (d[pack + 3] & 0x20) != 0;
    const bool fiftyMbit = pack == 448 && (d[pack + 3] & 0x1F) == 4;
    bool aptAllOne = true;
    for (int i = 4; i <= 7; ++i) aptAllOne = aptAllOne && (d[i] & 7) == 1;
    return aptAllOne && fifty && !fiftyMbit ? Code("dvpp") : type;
}

void DvVideoCheck(AviImporterState& s, const AviChunkRecord& chunk) {
    ImageFormatRecord* r = reinterpret_cast<ImageFormatRecord*>(*s.videoDescription);
    OSType type = r->codecType;
    if (chunk.size == 240000) {
        type = Code("dv5n");
    } else if (chunk.size == 288000) {
        type = Code("dv5p");
    } else if (type == Code("dvcp")) {
        Handle frame = nullptr;
        if (ReadDvFrame(s, chunk, &frame) == 0) {
            type = DvTypeOfFrame(*frame, HandleGetSize(frame), type);
            HandleFree(frame);
        }
        r = reinterpret_cast<ImageFormatRecord*>(*s.videoDescription);
    }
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

// The DV sound description from the frame's audio source pack.
void DvSoundDescription(AviImporterState& s, const AviChunkRecord& chunk, Media media) {
    Handle frame = nullptr;
    if (ReadDvFrame(s, chunk, &frame) != 0) return;
    const uint8_t* d = *frame;
    const Size n = HandleGetSize(frame);
    int64_t pack = -1;
    for (int j = 0; j < 10 && pack < 0; ++j) {
        for (int k = 0; k < 9 && pack < 0; ++k) {
            const int64_t block = 480 * (j + 1) + 1280 * (9 * j + k);
            if (block + 8 <= n && d[block + 3] == 0x50) pack = block + 3;
        }
    }
    if (pack >= 0) {
        const bool fifty = (d[pack + 3] & 0x20) != 0;
        static constexpr uint32_t kRates[3] = {48000, 44100, 32000};
        static constexpr uint32_t kSamples[2][3] = {{1602, 1472, 1068}, {1920, 1764, 1280}};
        const uint32_t code = (d[pack + 4] >> 3) & 7;
        if (code < 3 && s.soundDescription != nullptr && HandleGetSize(s.soundDescription) >= 52) {
            const uint32_t rate = kRates[code];
            s.dvSamplesPerFrame = kSamples[fifty ? 1 : 0][code];
            const bool wide = chunk.size == 240000 || chunk.size == 288000;
            const uint32_t frameBytes = (fifty ? 144000u : 120000u) * (wide ? 2 : 1);
            uint8_t* o = *s.soundDescription;
            std::memset(o, 0, 52);
            auto put32 = [&](int at, uint32_t v) { std::memcpy(o + at, &v, 4); };
            auto put16 = [&](int at, uint16_t v) { std::memcpy(o + at, &v, 2); };
            put32(0, 52);
            put32(4, Code("dvca"));
            put16(16, 1);
            put16(24, 2);
            put16(26, 16);
            put32(32, rate < 32768 ? rate << 16 : (((rate - 32768) & 0x7FFF) << 16) | 0x80000000u);
            put32(36, s.dvSamplesPerFrame);
            put32(40, frameBytes / 2);
            put32(44, frameBytes);
            put32(48, 2);
            if (media != Media::None) MediaSetTimeScale(media, static_cast<TimeScale>(rate));
        }
    }
    HandleFree(frame);
}

OSErr SoundChunk(AviImporterState& s, const AviChunkRecord& chunk) {
    const Media media = TrackGetMedia(s.soundTrack);
    if (s.dvSoundPending) {
        DvSoundDescription(s, chunk, media);
        s.dvSoundPending = 0;
    }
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
