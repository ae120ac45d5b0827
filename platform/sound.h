// The sound decompressor protocol: the records that cross between the
// framework's sound system, a sound decompressor and the decompressor's
// upstream source, the request selectors both sides answer, and the
// framework's sound services the decompressors call (system queries and the
// requests sent to a source).
//
// A decompressor keeps its source as its delegate: what it does not answer
// itself goes to the source unchanged.
#pragma once

#include "platform/components.h"

// ---- Records ---------------------------------------------------------------

// Flags of a SoundBufferRecord.
inline constexpr uint32_t kSoundBufferExtended = 0x4000;   // the extended tail is present
inline constexpr uint32_t kSoundBufferFromEnd = 0x10000;   // chunks are taken from the end of the data
// Tail flags: the tail's byte count is valid.
inline constexpr uint32_t kSoundBufferTailByteCountValid = 2;

// Native-order signed 16-bit linear samples.
inline constexpr OSType kSoundFormatTwos16Native = FourCharCode("sowt");

// A buffer of sound passed between sound components (host byte order). The
// framework's record is 28 bytes with a 4-byte data pointer; here the
// pointer is pointer-sized, so nothing may assume the 28 bytes.
struct SoundBufferRecord {
    uint32_t flags;        // +0
    OSType format;         // +4: 'sowt', or the compressed format
    int16_t channels;      // +8
    int16_t sampleSize;    // +10: bits
    uint32_t sampleRate;   // +12: unsigned 16.16
    uint32_t sampleCount;  // +16: for compressed data in units of the samples-per-packet field
    uint8_t* data;         // +20
    uint32_t reserved;     // +24
};

// The record with its extended tail, present when flags has
// kSoundBufferExtended. The plain record is its first member, so a
// SoundBufferRecord* of an extended buffer may be viewed as this.
struct ExtendedSoundBufferRecord {
    SoundBufferRecord base;
    uint32_t unused;       // +28: not read by the decompressors
    uint32_t tailFlags;    // +32: kSoundBufferTailByteCountValid
    uint32_t byteCount;    // +36: bytes of data
};

// Compression kinds.
inline constexpr int16_t CompressionKindFixed = -1;      // packets of constant size
inline constexpr int16_t CompressionKindVariable = -2;

// The compression information of a sound format (info selector 'cmfa'); no
// pointers, so it keeps the framework's 20 bytes exactly.
struct CompressionInfoRecord {
    int32_t recordSize;          // +0: above 20 is set to 20 before the rest is written
    OSType format;               // +4
    int16_t compressionKind;     // +8: CompressionKindFixed or CompressionKindVariable
    uint16_t samplesPerPacket;   // +10
    uint16_t bytesPerPacket;     // +12
    uint16_t bytesPerFrame;      // +14
    uint16_t bytesPerSample;     // +16
    uint8_t notWritten[2];       // +18
};
static_assert(sizeof(CompressionInfoRecord) == 20);

inline constexpr int32_t kCompressionInfoRecordSize = 20;

// Info selectors of the get-info and set-info requests.
inline constexpr OSType kSoundInfoCompression = FourCharCode("cmfa");   // a CompressionInfoRecord
inline constexpr OSType kSoundInfoDecompressionAtoms = FourCharCode("wave");   // a DecompressionAtomList

// A DecompressionAtomList is a run of atoms {u32 big-endian size including
// the 8 header bytes, u32 big-endian type, payload} ended by a terminator
// atom {8, 0}. The atoms the decompressors know:
inline constexpr OSType kFormatAtomType = FourCharCode("frma");   // 12 bytes: the compressed format
inline constexpr OSType kEndianAtomType = FourCharCode("enda");   // 10 bytes: u16 0
inline constexpr OSType kTerminatorAtomType = 0;                  // 8 bytes
inline constexpr uint32_t kAtomHeaderBytes = 8;

// ---- Requests --------------------------------------------------------------

// Requests of the protocol. A decompressor answers them, and sends the same
// numbers to its source (the SoundSource... senders below).
enum : int16_t {
    SoundRequestAttachSource = 2,     // u32 source id, ComponentInstance source
    SoundRequestPullBuffer = 4,       // SoundBufferRecord** out
    SoundRequestSetOutputFormat = 5,  // SoundBufferRecord* requested, SoundBufferRecord** actual
    SoundRequestGetInfo = 259,        // u32 source id, OSType selector, void* info
    SoundRequestSetInfo = 260,        // u32 source id, OSType selector, void* info
    SoundRequestStop = 262,           // i16 count, void*
    SoundRequestStartBuffer = 264,    // u32 source id, void*, u32 word
};

// Result codes of the protocol.
inline constexpr ComponentResult ErrFormatMismatch = -206;         // a 'frma' atom names another format
inline constexpr ComponentResult ErrUnknownInfoSelector = -231;
inline constexpr ComponentResult ErrBadAtomSize = -2106;           // an atom size below 8

// ---- Sound system services -------------------------------------------------

// The system attribute that describes the sound system; bit 3 says it can
// host sound decompressors.
inline constexpr OSType kSystemAttributeSound = FourCharCode("snd ");
inline constexpr int32_t kSoundAttributeDecompressors = 8;
// SystemGetAttribute's answer for a selector it does not know.
inline constexpr OSErr ErrUnknownSystemAttribute = -5551;

OSErr SystemGetAttribute(OSType selector, int32_t* response);
// Major version in the top byte, minor in the next.
uint32_t SoundSystemGetVersion();

// Requests to an upstream source; each answers the source's 32-bit result.
ComponentResult SoundSourcePullBuffer(ComponentInstance source, SoundBufferRecord** out);
ComponentResult SoundSourceSetOutputFormat(ComponentInstance source, SoundBufferRecord* requested,
                                           SoundBufferRecord** actual);
ComponentResult SoundSourceGetInfo(ComponentInstance source, uint32_t sourceId, OSType selector, void* info);
ComponentResult SoundSourceSetInfo(ComponentInstance source, uint32_t sourceId, OSType selector, void* info);
ComponentResult SoundSourceStop(ComponentInstance source, int16_t count, void* pointer);
ComponentResult SoundSourceStartBuffer(ComponentInstance source, uint32_t sourceId, void* pointer, uint32_t word);

// ---- Stream formats and sound descriptions --------------------------------

// A stream's format as the framework's sound services take it (40 bytes,
// host order).
struct AudioStreamFormatRecord {
    double sampleRate;          // +0
    uint32_t formatId;          // +8: 'lpcm', 'alaw', 'ulaw', 'ms' + a WAVE tag, ...
    uint32_t formatFlags;       // +12: kAudioFormatFlag...
    uint32_t bytesPerPacket;    // +16
    uint32_t framesPerPacket;   // +20
    uint32_t bytesPerFrame;     // +24
    uint32_t channelsPerFrame;  // +28
    uint32_t bitsPerChannel;    // +32
    uint32_t reserved;          // +36
};
static_assert(sizeof(AudioStreamFormatRecord) == 40);

inline constexpr uint32_t kAudioFormatLinearPcm = FourCharCode("lpcm");
inline constexpr uint32_t kAudioFormatALaw = FourCharCode("alaw");
inline constexpr uint32_t kAudioFormatULaw = FourCharCode("ulaw");
inline constexpr uint32_t kAudioFormatFlagFloat = 1;
inline constexpr uint32_t kAudioFormatFlagSignedInteger = 4;
inline constexpr uint32_t kAudioFormatFlagPacked = 8;
// The query that completes a record's packet fields.
inline constexpr OSType kAudioFormatQueryCompleteFormat = FourCharCode("fmti");
// What the query answers for a format it can't describe.
inline constexpr OSErr ErrAudioFormatUnsupported = -2009;

// Completes the packet fields (bytes and frames per packet, bytes per frame)
// of the record in *inOutSize (40) bytes at `record` from its format,
// channels and bits, and, for 'ms' + tag formats, from the WAVE header in
// the atom list's format atom: PCM, A-law and mu-law; the WAVE tags of MS
// and IMA ADPCM (block align, samples per block), GSM 6.10 (65 bytes, 320
// frames) and MPEG audio (frames of 1152 samples, 576 for Layer III below
// 32000 Hz, 384 for Layer I; the nominal frame size from the average byte
// rate, the frames varying around it). Anything else answers
// ErrAudioFormatUnsupported and changes nothing.
OSErr AudioFormatQuery(OSType query, uint32_t atomListSize, const void* atomList, uint32_t* inOutSize,
                       void* record);

// A sound description (the version-1 layout of the framework's sound
// description: size, format, 6 bytes 0, data reference index 1, version 1,
// revision 0, vendor 0, u16 channels, u16 sample size, i16 compression kind,
// u16 packet size 0, u32 rate 16.16, u32 samples per packet, u32 bytes per
// packet, u32 bytes per frame, u32 bytes per sample; then, with an atom
// list, a 'wave' atom holding it) for a completed record. PCM has
// compression kind 0 and its own sample size; other formats kind -1 and
// sample size 16. The channel layout is accepted and not kept. -50 for a
// record without channels, rate or packet fields.
OSErr SoundDescriptionFromStreamFormat(const AudioStreamFormatRecord* record, const void* layout,
                                       uint32_t layoutSize, const void* atomList, uint32_t atomListSize,
                                       OSType flavor, Handle* outDescription);
