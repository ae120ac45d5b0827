// The AVI importer's instance state and the pieces its files share: the
// RIFF reader and the ways of finding the chunks of 'movi' (avi_riff.cpp,
// avi_indexes.cpp, avi_scan.cpp), the sample descriptions (avi_formats.cpp)
// and the per-chunk work (avi_chunks.cpp).
#pragma once

#include <cstdint>

#include "platform/data_handlers.h"
#include "platform/movie_import.h"

extern "C" __attribute__((visibility("default"))) ComponentResult EatAVIComponentDispatch(ComponentParameters* params,
                                                                                         void* storage);

namespace avi {

inline constexpr uint32_t kVersion = 0x0002001E;
inline constexpr int16_t kMimeResourceId = -19137;

// Result codes.
inline constexpr OSErr ErrEndOfData = -39;
inline constexpr OSErr ErrBadFormat = -50;
inline constexpr OSErr ErrBadImageData = -208;
inline constexpr OSErr ErrTrackWithoutMedia = -2009;
inline constexpr OSErr ErrStopWalk = -2098;
inline constexpr OSErr ErrNotYetAvailable = -2149;

constexpr uint32_t Code(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

inline constexpr uint32_t kRiff = Code("RIFF");
inline constexpr uint32_t kList = Code("LIST");
inline constexpr uint32_t kFormAvi = Code("AVI ");
inline constexpr uint32_t kFormAviExtension = Code("AVIX");
inline constexpr uint32_t kKeyFrameFlag = 16;

// The 56-byte 'avih' record as read (little-endian in the file).
struct AviMainHeader {
    uint32_t microsecondsPerFrame;
    uint32_t maxBytesPerSecond;
    uint32_t paddingGranularity;
    uint32_t flags;
    uint32_t totalFrames;
    uint32_t initialFrames;
    uint32_t streams;
    uint32_t suggestedBufferSize;
    uint32_t width;
    uint32_t height;
    uint32_t reserved[4];
};

// The first 48 bytes of a 'strh' record; the two codes as big-endian values.
struct AviStreamHeader {
    uint32_t type;
    uint32_t handler;
    uint32_t flags;
    uint16_t priority;
    uint16_t language;
    uint32_t initialFrames;
    uint32_t scale;
    uint32_t rate;
    uint32_t start;
    uint32_t length;
    uint32_t suggestedBufferSize;
    uint32_t quality;
    uint32_t sampleSize;
};

// One chunk as found.
struct AviChunkRecord {
    uint32_t id;         // high 16 bits the stream number as two characters, low 16 the kind
    uint32_t flags;      // kKeyFrameFlag
    int64_t position;    // of the chunk header
    uint32_t size;       // from the header
};

// One standard index of an OpenDML index table: its base offset and a
// handle of {u32 offset, u32 size} pairs.
struct AviIndexRecord {
    int64_t baseOffset;
    Handle pairs;
};

struct AviImporterState {
    ComponentInstance self;
    AviMainHeader mainHeader;
    AviStreamHeader videoStreamHeader, soundStreamHeader;
    Handle videoDescription;
    Handle soundDescription;
    OSType dataRefType;
    Handle dataRef;
    Movie movie;
    Track videoTrack, soundTrack;
    uint8_t idx1Relative;
    int64_t moviBase;
    uint32_t frameDuration;
    int64_t dataSize, availableSize;
    ComponentInstance dataHandler;
    int64_t position;
    uint8_t fieldInfoPending;
    Handle videoIndex, soundIndex;   // handles of AviIndexRecord
    uint16_t streamNumber;
    uint16_t videoChunkPrefix, soundChunkPrefix;
    uint32_t soundBytesPerPacket, soundFramesPerPacket;
    uint32_t videoDurationInMovie, soundDurationInMovie;
    int64_t scanPosition, moviEnd;
    uint32_t nextIdleTick;
    int64_t riffStart;
    uint32_t riffSize;
    Track placeholderTrack;
    uint32_t pendingEmptyChunks;
    uint32_t startTicks, startLoadedTime;
    uint32_t dvSamplesPerFrame;
    uint32_t dvTypeFromInfo;
    uint8_t wrleCheckPending;
    uint8_t noKeyFrameTest;
    uint8_t dvInterleaved;
    uint8_t soundRefused;
    uint8_t dvVideoCheckPending;
    uint8_t dvSoundPending;
    // Beyond the fields above.
    uint8_t videoTaken, soundTaken;   // the video and sound streams have been chosen
    uint8_t progressiveFilled;         // the progressive scan inserted the tracks' media
    uint8_t scanDepth;                 // nesting of the 'movi' scans
    uint8_t moviScanned;               // the progressive scan has reached the end of 'movi'
};

// ---- Reader (avi_riff.cpp) ---------------------------------------------------------
OSErr ReadBytes(AviImporterState& s, uint32_t count, void* destination);
OSErr ReadFourCC(AviImporterState& s, uint32_t* out);
OSErr ReadU32(AviImporterState& s, uint32_t* out);
inline void Seek(AviImporterState& s, int64_t position) { s.position = position; }
inline int64_t Tell(const AviImporterState& s) { return s.position; }

using ChunkHandler = OSErr (*)(AviImporterState& s, uint32_t paddedSize, uint32_t id, uintptr_t value1,
                               uintptr_t value2);
struct ChunkTableEntry {
    uint32_t id;   // 0 matches every chunk
    ChunkHandler handler;
};
// Walks the list whose type code is at the position.
OSErr WalkList(AviImporterState& s, uint32_t listType, const ChunkTableEntry* table, int count, uintptr_t value1,
               uintptr_t value2);
OSErr FindChunk(AviImporterState& s, int64_t start, int64_t length, uint32_t id);
OSErr FindList(AviImporterState& s, int64_t start, int64_t length, uint32_t listType);
// Opens the LIST at p ('movi' or 'rec '); the position ends after its type.
OSErr OpenMoviList(AviImporterState& s, int64_t p, int64_t* outSize);
// Reads a chunk header at the position, with the key-frame test of the
// video stream's codec.
OSErr ReadChunkHeader(AviImporterState& s, AviChunkRecord* out);
// The stream number of chunk ids ("00".."99") as a 16-bit value.
uint16_t StreamPrefix(uint16_t number);

// ---- Header list (avi_headers.cpp) --------------------------------------------------
// Walks 'hdrl' (position at its type code).
OSErr ReadHeaderList(AviImporterState& s);
// The 'INFO' list of the RIFF range into the movie's user data.
OSErr ReadInfoList(AviImporterState& s);

// ---- Indexes and scans (avi_indexes.cpp, avi_scan.cpp) -----------------------------
// The super index at the position (the 'indx' chunk of a stream list).
OSErr ReadSuperIndex(AviImporterState& s, uint32_t paddedSize, Track track);
OSErr AddChunksFromIndexTables(AviImporterState& s);
// 'idx1' at the position (its header).
OSErr AddChunksFromIdx1(AviImporterState& s);
// Scans the LIST at p ('movi' or 'rec ') without an index.
OSErr ScanMovi(AviImporterState& s, int64_t p);
// The progressive scan of what has arrived.
OSErr ScanAvailable(AviImporterState& s, int64_t limit, bool nested, bool* outDone, bool* outChanged);
void FreeIndexTable(Handle* table);

// ---- Descriptions and samples (avi_formats.cpp, avi_chunks.cpp) ---------------------
OSErr StreamFormat(AviImporterState& s, uint32_t paddedSize, uint32_t id, uintptr_t movie, uintptr_t track);
OSErr AddChunk(AviImporterState& s, const AviChunkRecord& chunk, uint32_t frameCount);
OSErr AddSampleReference(Media media, uint32_t size, int64_t position, uint32_t durationPerSample,
                         Handle description, uint32_t count, uint16_t flags);
OSErr PaletteToColorTable(uint32_t count, const uint8_t* entries, Handle description, bool blueFirst);

// ---- Import (avi_import.cpp) -----------------------------------------------------------
ComponentResult ImportDataRef(AviImporterState* s, Handle dataRef, OSType type, Movie movie, Track targetTrack,
                              Track* outTrack, TimeValue time, TimeValue* outDuration, uint32_t inFlags,
                              uint32_t* outFlags);
ComponentResult ImportIdle(AviImporterState* s, uint32_t inFlags, uint32_t* outFlags);
// Releases what an import holds (end of an import and close).
void Release(AviImporterState& s);
// The loaded time (request 26).
TimeValue LoadedTime(const AviImporterState& s);
// Removes the taken tracks whose media is empty and every track without media.
void RemoveEmptyTracks(AviImporterState& s);

// Little-endian loads.
inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace avi
