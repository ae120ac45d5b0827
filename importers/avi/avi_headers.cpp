// The header list of an AVI file: 'avih', the stream lists 'strl' with
// 'strh', 'strf' and 'indx', the numbering of the streams and the tracks
// made for the first video and the first sound stream; and the 'INFO' list,
// whose texts become user data of the movie.
#include <algorithm>
#include <cstring>

#include "importers/avi/avi_import.h"
#include "platform/memory.h"
#include "platform/user_data.h"

namespace avi {
namespace {

constexpr uint32_t kIndexOffsetsFlags = 0x10 | 0x400;

uint32_t Le32At(const uint8_t* b, int at) { return LoadLE32(b + at); }

OSErr MainHeader(AviImporterState& s, uint32_t paddedSize, uint32_t, uintptr_t, uintptr_t) {
    if (paddedSize != 56) return ErrBadFormat;
    uint8_t b[56];
    if (OSErr e = ReadBytes(s, 56, b); e != 0) return e;
    AviMainHeader& h = s.mainHeader;
    h.microsecondsPerFrame = Le32At(b, 0);
    h.maxBytesPerSecond = Le32At(b, 4);
    h.paddingGranularity = Le32At(b, 8);
    h.flags = Le32At(b, 12);
    h.totalFrames = Le32At(b, 16);
    h.initialFrames = Le32At(b, 20);
    h.streams = Le32At(b, 24);
    h.suggestedBufferSize = Le32At(b, 28);
    h.width = Le32At(b, 32);
    h.height = Le32At(b, 36);
    for (int i = 0; i < 4; ++i) h.reserved[i] = Le32At(b, 40 + 4 * i);
    if ((h.flags & kIndexOffsetsFlags) == 0) s.idx1Relative = 1;
    return 0;
}

OSErr NewStreamMedia(AviImporterState& s, Track track, OSType type, TimeScale scale) {
    TrackNewMedia(track, type, scale, s.dataRef, s.dataRefType);
    return MovieLastError();
}

OSErr TakeVideo(AviImporterState& s, Track track, const AviStreamHeader& h, uint32_t duration) {
    TrackSetDimensions(track, static_cast<Fixed>(s.mainHeader.width << 16), static_cast<Fixed>(s.mainHeader.height << 16));
    if (OSErr e = NewStreamMedia(s, track, kVideoMediaType, 1000000); e != 0) return e;
    s.videoTrack = track;
    s.videoStreamHeader = h;
    s.videoChunkPrefix = StreamPrefix(s.streamNumber);
    s.videoDurationInMovie = duration;
    s.videoTaken = 1;
    return 0;
}

OSErr TakeSound(AviImporterState& s, Track track, const AviStreamHeader& h, uint32_t duration) {
    TrackSetVolume(track, 256);
    if (OSErr e = NewStreamMedia(s, track, kSoundMediaType, static_cast<TimeScale>(h.rate)); e != 0) return e;
    s.soundTrack = track;
    s.soundStreamHeader = h;
    s.soundChunkPrefix = StreamPrefix(s.streamNumber);
    s.soundDurationInMovie = duration;
    s.soundTaken = 1;
    return 0;
}

OSErr StreamHeader(AviImporterState& s, uint32_t, uint32_t, uintptr_t movieSlot, uintptr_t trackSlot) {
    const Movie movie = static_cast<Movie>(movieSlot);
    const Track track = static_cast<Track>(trackSlot);
    uint8_t b[48];
    if (OSErr e = ReadBytes(s, 48, b); e != 0) return e;
    AviStreamHeader h;
    h.type = LoadBE32(b);
    h.handler = LoadBE32(b + 4);
    h.flags = Le32At(b, 8);
    h.priority = LoadLE16(b + 12);
    h.language = LoadLE16(b + 14);
    h.initialFrames = Le32At(b, 16);
    h.scale = Le32At(b, 20);
    h.rate = Le32At(b, 24);
    h.start = Le32At(b, 28);
    h.length = Le32At(b, 32);
    h.suggestedBufferSize = Le32At(b, 36);
    h.quality = Le32At(b, 40);
    h.sampleSize = Le32At(b, 44);
    // The stream's length in its own units (scale/rate seconds each), as a
    // 64-bit product: scale x length overflows 32 bits for long streams of
    // microsecond-based rates.
    const uint64_t units = uint64_t{h.scale} * h.length;
    TimeValueRecord t{static_cast<int64_t>(std::min<uint64_t>(units, INT64_MAX)), h.rate, 0};
    TimeRecordConvertScale(&t, static_cast<uint32_t>(MovieGetTimeScale(movie)));
    // A stream without a rate has no duration to tell.
    const uint32_t duration = h.rate == 0 || t.value < 0   ? 0
                              : t.value > UINT32_MAX ? UINT32_MAX
                                                     : static_cast<uint32_t>(t.value);

    if (h.type == Code("auds")) {
        if (s.soundTaken) return 0;
        return TakeSound(s, track, h, duration);
    }
    if (h.type == Code("iavs")) {
        s.dvInterleaved = 1;
        if (s.videoTaken || s.soundTaken) {
            if (OSErr e = TakeSound(s, track, h, duration); e != 0) return e;
            s.soundChunkPrefix = s.videoChunkPrefix;
            return 0;
        }
        if (s.mainHeader.width == 0) s.mainHeader.width = 720;
        if (s.mainHeader.height == 0) s.mainHeader.height = h.rate == 30000 ? 480 : 576;
        return TakeVideo(s, track, h, duration);
    }
    if (h.type == Code("vids")) {
        if (s.videoTaken) return 0;
        return TakeVideo(s, track, h, duration);
    }
    return 0;
}

OSErr SuperIndex(AviImporterState& s, uint32_t paddedSize, uint32_t, uintptr_t, uintptr_t trackSlot) {
    return ReadSuperIndex(s, paddedSize, static_cast<Track>(trackSlot));
}

constexpr ChunkTableEntry kStreamListTable[] = {
    {Code("strh"), &StreamHeader},
    {Code("strf"), &StreamFormat},
    {Code("indx"), &SuperIndex},
};

OSErr StreamList(AviImporterState& s, uint32_t, uint32_t, uintptr_t movieSlot, uintptr_t) {
    const Movie movie = static_cast<Movie>(movieSlot);
    const int64_t start = s.position;
    uint32_t type = 0;
    if (OSErr e = ReadFourCC(s, &type); e != 0) return e;
    Seek(s, start);
    const bool wasVideoTaken = s.videoTaken != 0;
    Track track = MovieNewTrack(movie, 0, 0, 0);
    if (track == Track::None) return MovieLastError();
    const OSErr e = WalkList(s, Code("strl"), kStreamListTable, 3, movieSlot, static_cast<uintptr_t>(track));
    // A DV stream that holds both video and sound: the list is walked once
    // more with a new track, which takes the sound.
    if (e == 0 && s.dvInterleaved && !wasVideoTaken && s.videoTrack == track) {
        Seek(s, start);
        track = MovieNewTrack(movie, 0, 0, 0);
        if (track != Track::None) WalkList(s, Code("strl"), kStreamListTable, 3, movieSlot, static_cast<uintptr_t>(track));
    }
    if (type == Code("strl") && s.streamNumber < UINT16_MAX) s.streamNumber++;
    return e;
}

constexpr ChunkTableEntry kHeaderListTable[] = {
    {Code("avih"), &MainHeader},
    {kList, &StreamList},
};

// The user data type of an 'INFO' chunk.
OSType InfoType(uint32_t id) {
    switch (id) {
    case Code("INAM"): return 0xA96E616D;   // (c)nam
    case Code("ISBJ"): return 0xA9696E66;   // (c)inf
    case Code("ICOP"): return 0xA9637079;   // (c)cpy
    case Code("ICRD"): return 0xA9646179;   // (c)day
    case Code("ISRC"): return 0xA9737263;   // (c)src
    case Code("IMED"): return 0xA9666D74;   // (c)fmt
    default: return 0xA9000000u | (id & 0x00FFFFFFu);
    }
}

OSErr InfoItem(AviImporterState& s, uint32_t paddedSize, uint32_t id, uintptr_t movieSlot, uintptr_t) {
    const Movie movie = static_cast<Movie>(movieSlot);
    // The text is the chunk's own bytes up to its first 0: the size counts
    // the terminator when the writer stored one, and a writer that left it
    // out loses no character.
    const int64_t dataStart = s.position;
    Seek(s, dataStart - 4);
    uint32_t size = 0;
    if (OSErr e = ReadU32(s, &size); e != 0) return e;
    if (size > paddedSize) size = paddedSize;
    if (int64_t{size} > s.dataSize - dataStart) return ErrEndOfData;
    Handle text = HandleAlloc(static_cast<Size>(size));
    if (text == nullptr) return MemLastError();
    OSErr e = ReadBytes(s, size, *text);
    if (e == 0) {
        const void* nul = std::memchr(*text, 0, size);
        if (nul != nullptr) HandleSetSize(text, static_cast<Size>(static_cast<const uint8_t*>(nul) - *text));
        TextHandleConvertEncoding(text, kTextEncodingWindowsLatin1, kTextEncodingFrameworkDefault);
        e = UserDataAddText(MovieGetUserData(movie), text, InfoType(id), 1, 0);
    }
    HandleFree(text);
    return e;
}

constexpr ChunkTableEntry kInfoTable[] = {{0, &InfoItem}};

}  // namespace

OSErr ReadHeaderList(AviImporterState& s) {
    return WalkList(s, Code("hdrl"), kHeaderListTable, 2, static_cast<uintptr_t>(s.movie), 0);
}

OSErr ReadInfoList(AviImporterState& s) {
    if (OSErr e = FindList(s, s.riffStart, s.riffSize, Code("INFO")); e != 0) return e;
    Seek(s, s.position + 8);
    return WalkList(s, Code("INFO"), kInfoTable, 1, static_cast<uintptr_t>(s.movie), 0);
}

}  // namespace avi
