// The MPEG audio importer's instance state and the pieces its files share:
// the file scan, the sound description, the sample references and the tag
// readers.
#pragma once

#include <cstdint>

#include "common/byte_order.h"
#include "platform/data_handlers.h"
#include "platform/movie_import.h"
#include "platform/user_data.h"

namespace mp3import {

// The stream's WAVE format header (40 bytes little-endian in files and
// atoms). Fields at 18..31 mean one thing for tag 85 (Layer III) and another
// for tag 80 (Layers I and II).
struct MpegWaveFormatRecord {
    uint16_t formatTag;         // 85 or 80
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign;        // 85: 1; 80: bytes per block, 1 = variable
    uint16_t bitsPerSample;
    uint16_t extraSize;         // 85: 12; 80: 22
    uint16_t idOrLayer;         // 85: id 1; 80: 1, 2 or 4 for Layers I, II, III
    uint32_t flagsOrBitRate;    // 85: kWave... flags; 80: bit rate (bit/s)
    uint16_t blockSizeOrModes;  // 85: bytes per packet; 80: mode bits
    uint16_t framesPerBlockOrModeExtensions;
    uint16_t codecDelayOrEmphasis;
    uint16_t headFlags;         // 80: 16 for MPEG-1
    uint32_t timeStampLow;
    uint32_t timeStampHigh;
};
static_assert(sizeof(MpegWaveFormatRecord) == 40);

inline constexpr uint16_t kWaveTagLayer3 = 85;
inline constexpr uint16_t kWaveTagLayer12 = 80;
inline constexpr uint32_t kWavePaddingAlways = 1;
inline constexpr uint32_t kWavePaddingNever = 2;
inline constexpr uint32_t kWaveCrcAlways = 16;
inline constexpr uint32_t kWaveCrcNever = 32;
inline constexpr uint32_t kWaveVariableRate = 0x100;

inline constexpr uint32_t kInlineBufferSize = 16384;
inline constexpr uint32_t kDefaultBufferSize = 8192;
inline constexpr uint32_t kBigBufferSize = 65536;
inline constexpr int16_t kResourceId = -18206;

struct MpegImporterState {
    ComponentInstance self;
    int64_t rangeStart, rangeLimit;
    int64_t dataSize;
    int64_t position;
    int64_t remaining;
    Movie movie;
    ComponentInstance dataHandler;
    Handle description;
    MpegWaveFormatRecord wave;
    uint32_t sampleRate;
    uint32_t samplesPerFrame;
    int32_t samplesAdded, durationPending, durationInserted;
    Track track;
    Media media;
    int64_t readOffset;
    int64_t bytesDone, bytesLeft;
    uint32_t startTicks, startDuration;
    Track placeholderTrack;
    int32_t placeholderDuration;
    uint32_t loadBudget;
    uint32_t estimatedFrames;
    SampleReferenceRecord* references;
    uint32_t referenceCapacity, referenceCount;
    uint8_t* buffer;
    uint32_t bufferSize;
    uint8_t inlineBuffer[kInlineBufferSize];
    Handle bigBuffer;
    uint8_t* savedBuffer;
    uint32_t savedBufferSize;
    DataHandlerCompletion readCallback;
    uint32_t idleCalls, idleCallsSinceCheck;
    uint8_t allLocal;
    uint8_t waveOverride;
    uint8_t nonBlocking;
    uint8_t describeVariable;
    uint8_t allowLayer12;
    // Beyond the fields above: how the current load runs.
    uint8_t idleAllowed;
    uint8_t deferred;
    uint8_t incremental;
    uint8_t trailingTagsRead;
    uint8_t readAheadPending;   // the read-ahead has not ended yet
    uint8_t importActive;       // an import is set up (idle has something to do)
};

// ---- Scan (mp3_scan.cpp) -----------------------------------------------------------

struct ScanResult {
    int64_t firstFrameOffset;   // -1: no usable frame
    uint32_t totalBytes;        // of the frames found
    uint32_t frameCount;
    uint32_t layer;
    MpegWaveFormatRecord wave;
};
// Scans a block of n bytes for frames and their statistics.
bool ScanBlock(const uint8_t* data, uint32_t n, bool describeVariable, ScanResult* out);
bool WaveIsVariable(const MpegWaveFormatRecord& wave);
// 1152/576 (Layer III by rate), 1152 (Layer II), 384 (Layer I); 0 when the
// record names no layer.
uint32_t SamplesPerFrameOf(const MpegWaveFormatRecord& wave);
// The frame count of a "Xing" or "VBRI" header in the frame that begins the
// buffer, or the estimate from what the load has seen; *found says whether a
// header was there.
uint32_t VariableRateFrameCount(const MpegImporterState& s, const uint8_t* buffer, uint32_t n, bool* found);
// The variable-rate decision after the first scan (block = the bytes read at
// the old position, firstScan = its result).
ComponentResult DecideVariableRate(MpegImporterState& s, const uint8_t* block, uint32_t n,
                                   const ScanResult& firstScan);
// The 40 little-endian bytes of the record.
void StoreWaveRecord(const MpegWaveFormatRecord& wave, uint8_t* out);
MpegWaveFormatRecord LoadWaveRecord(const uint8_t* in);
// The sound description handle for the record; -50 for a tag-80 record whose
// layer is neither 1 nor 2.
ComponentResult BuildSoundDescription(const MpegWaveFormatRecord& wave, Handle* out);

// ---- Sample references (mp3_references.cpp) ----------------------------------------

ComponentResult AddFixedRateReferences(MpegImporterState& s, TimeValue time);
// The first load of a variable-rate stream; *notFinished says whether idle
// requests must go on.
ComponentResult FirstVariableLoad(MpegImporterState& s, bool* notFinished);
// Walks the frames of n bytes read at readOffset; answers the bytes consumed.
uint32_t WalkFrames(MpegImporterState& s, const uint8_t* data, uint32_t n, ComponentResult* error);
// Adds the references of the batch to the media.
ComponentResult FlushReferences(MpegImporterState& s);
void FreeReferences(MpegImporterState& s);

// ---- Data reads (mp3_import_load.cpp) ------------------------------------------------

// A synchronous read through the data handler.
ComponentResult ReadData(MpegImporterState& s, int64_t offset, void* destination, uint32_t size);

// ---- Tags (mp3_tags_*.cpp; the pieces they share are in mp3_tags.h) ---------------

struct Id3v2Header {
    uint32_t totalSize;     // 0: no tag
    uint8_t version;
    uint8_t flags;
    uint32_t framesStart;
    uint32_t framesSize;
};
// Reads the 10-byte header (and, with 14 or more bytes, the extended
// header's size).
Id3v2Header Id3v2ParseHeader(const uint8_t* bytes, uint32_t length);
// Reads the ID3v2 tag at the offset into the movie's user data and metadata.
void ReadId3v2Tag(MpegImporterState& s, int64_t offset, uint32_t totalSize);
// Takes the tags at the end of the audio range off `remaining`, reading their
// text.
void ReadTrailingTags(MpegImporterState& s);

// A 28-bit size of four 7-bit bytes; false when a byte has its top bit set.
inline bool LoadSyncsafe(const uint8_t* p, uint32_t* out) {
    if (((p[0] | p[1] | p[2] | p[3]) & 0x80) != 0) return false;
    *out = (uint32_t(p[0]) << 21) | (uint32_t(p[1]) << 14) | (uint32_t(p[2]) << 7) | p[3];
    return true;
}

}  // namespace mp3import
