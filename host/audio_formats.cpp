// The framework's description of sound stream formats: the 'fmti' query that
// completes a format record's packet fields, and sound descriptions made
// from a completed record.
#include <cstring>

#include "platform/memory.h"
#include "platform/sound.h"

namespace {

// Completes the packet fields of a sound format record and builds sound descriptions from finished
// records. The query works on a copy: packet sizes follow directly from the record for PCM, A-law
// and u-law, and from a WAVE header in the atom list for 'ms' formats.
// SoundDescriptionFromStreamFormat refuses a record whose packet fields are zero, so a record
// without them goes through the query first. No state is kept between calls.
constexpr uint32_t kWaveFormatPrefix = 0x6D730000;   // 'ms' followed by a WAVE tag
constexpr uint16_t kTagMsAdpcm = 0x0002;
constexpr uint16_t kTagImaAdpcm = 0x0011;
constexpr uint16_t kTagGsm610 = 0x0031;
constexpr uint16_t kTagMpegLayers12 = 0x0050;
constexpr uint16_t kTagMpegLayer3 = 0x0055;

// Atom sizes and types are big-endian, the WAVE header fields inside an atom little-endian, so the
// loaders are not interchangeable. All read bytewise and need no alignment.
uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The WAVE header in the list's atom of the format's type; n gets its size.
const uint8_t* FindWaveHeader(const uint8_t* list, uint32_t size, uint32_t format, uint32_t* n) {
    uint32_t at = 0;
    while (list != nullptr && at + 8 <= size) {
        const uint32_t atomSize = LoadBE32(list + at);
        const uint32_t type = LoadBE32(list + at + 4);
        // An atom's size counts its own 8-byte header. A smaller size could stall the walk, and a
        // larger one than the remaining bytes would put the payload outside the list.
        if (atomSize < 8 || atomSize > size - at) return nullptr;
        if (type == 0) return nullptr;
        if (type == format) {
            *n = atomSize - 8;
            return list + at + 8;
        }
        at += atomSize;
    }
    return nullptr;
}

// bytesPerFrame stays 0 for the WAVE formats, whose frames have no byte size of their own.
struct Packets {
    uint32_t bytes = 0;
    uint32_t frames = 0;
    uint32_t bytesPerFrame = 0;
};

bool DescribeWaveTag(uint16_t tag, const uint8_t* w, uint32_t n, uint32_t rate, Packets* p) {
    // Also catches a format with no matching atom, since FindWaveHeader then returns null.
    if (w == nullptr || n < 16) return false;
    const uint16_t channels = LoadLE16(w + 2);
    const uint32_t averageBytes = LoadLE32(w + 8);
    const uint16_t blockAlign = LoadLE16(w + 12);
    // The extension size exists only from 18 bytes on; a bare 16-byte header counts as having no
    // extension.
    const uint16_t extra = n >= 18 ? LoadLE16(w + 16) : 0;
    // The rate arrives cut to whole hertz, and a zero would divide by zero in the MPEG case.
    if (channels == 0 || rate == 0) return false;
    switch (tag) {
    case kTagMsAdpcm:
    case kTagImaAdpcm: {
        if (blockAlign == 0) return false;
        uint32_t frames = 0;
        if (extra >= 2 && n >= 20) frames = LoadLE16(w + 18);
        // The header's own samples-per-block count wins; the computed one serves only when it is
        // absent or 0. A mono block of 256 bytes gives (256 - 7) * 2 + 2 = 500 for MS and (256 -
        // 4) * 2 + 1 = 505 for IMA.
        if (frames == 0) {
            // Samples a block holds: the header's samples, then two (MS) or
            // eight (IMA, 4 bits) a channel for each byte after the headers.
            const uint32_t header = (tag == kTagMsAdpcm ? 7u : 4u) * channels;
            // Without this the unsigned subtraction below would wrap to a huge frame count.
            if (blockAlign < header) return false;
            frames = tag == kTagMsAdpcm ? (blockAlign - header) * 2 / channels + 2
                                        : (blockAlign - header) * 2 / channels + 1;
        }
        p->bytes = blockAlign;
        p->frames = frames;
        return true;
    }
    case kTagGsm610:
        p->bytes = 65;
        p->frames = 320;
        return true;
    case kTagMpegLayers12:
    case kTagMpegLayer3: {
        // At 16000 bytes a second and 44100 Hz, 1152 frames give 16000 * 1152 / 44100 = 417 bytes,
        // rounded down.
        uint32_t frames = 1152;
        if (tag == kTagMpegLayer3 && rate < 32000) frames = 576;
        if (tag == kTagMpegLayers12 && n >= 20 && LoadLE16(w + 18) == 1) frames = 384;
        // MPEG audio frames vary around their nominal size (the padding
        // byte, or the bit rate); the nominal size comes from the byte rate.
        uint32_t bytes = averageBytes > 0 ? static_cast<uint32_t>(uint64_t{averageBytes} * frames / rate) : blockAlign;
        // A zero packet size would make SoundDescriptionFromStreamFormat refuse the record.
        if (bytes == 0) bytes = 1;
        p->bytes = bytes;
        p->frames = frames;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

// The caller's record and size are written only on success, so any error leaves both as they were.
// A buffer larger than the record is accepted.
OSErr AudioFormatQuery(OSType query, uint32_t atomListSize, const void* atomList, uint32_t* inOutSize, void* record) {
    if (query != kAudioFormatQueryCompleteFormat || inOutSize == nullptr || record == nullptr ||
        *inOutSize < sizeof(AudioStreamFormatRecord)) {
        return ErrBadParameter;
    }
    AudioStreamFormatRecord r;
    std::memcpy(&r, record, sizeof r);
    if (r.channelsPerFrame == 0 || !(r.sampleRate > 0)) return ErrAudioFormatUnsupported;
    Packets p;
    if (r.formatId == kAudioFormatLinearPcm) {
        if (r.bitsPerChannel == 0) return ErrAudioFormatUnsupported;
        // Samples take whole bytes: two channels of 12 bits make 2 * 2 = 4 bytes a frame.
        p.bytesPerFrame = r.channelsPerFrame * ((r.bitsPerChannel + 7) / 8);
        p.bytes = p.bytesPerFrame;
        p.frames = 1;
    } else if (r.formatId == kAudioFormatALaw || r.formatId == kAudioFormatULaw) {
        p.bytesPerFrame = r.channelsPerFrame;
        p.bytes = p.bytesPerFrame;
        p.frames = 1;
    } else if ((r.formatId & 0xFFFF0000u) == kWaveFormatPrefix) {
        uint32_t n = 0;
        const uint8_t* w = FindWaveHeader(static_cast<const uint8_t*>(atomList), atomListSize, r.formatId, &n);
        if (!DescribeWaveTag(static_cast<uint16_t>(r.formatId & 0xFFFF), w, n, static_cast<uint32_t>(r.sampleRate), &p)) {
            return ErrAudioFormatUnsupported;
        }
    } else {
        return ErrAudioFormatUnsupported;
    }
    r.bytesPerPacket = p.bytes;
    r.framesPerPacket = p.frames;
    r.bytesPerFrame = p.bytesPerFrame;
    std::memcpy(record, &r, sizeof r);
    *inOutSize = sizeof r;
    return 0;
}

OSErr SoundDescriptionFromStreamFormat(const AudioStreamFormatRecord* record, const void*, uint32_t,
                                       const void* atomList, uint32_t atomListSize, OSType, Handle* outDescription) {
    if (outDescription == nullptr) return ErrBadParameter;
    *outDescription = nullptr;
    // Channels must fit their 16-bit field, and the list size limit keeps the total with its 60
    // extra bytes below 2^31.
    if (record == nullptr || record->channelsPerFrame == 0 || record->channelsPerFrame > 0xFFFF ||
        !(record->sampleRate > 0) || record->bytesPerPacket == 0 || record->framesPerPacket == 0 ||
        (atomList == nullptr && atomListSize != 0) || atomListSize > 0x7FFFFF00u) {
        return ErrBadParameter;
    }
    const bool pcm = record->formatId == kAudioFormatLinearPcm;
    // The list is wrapped in one atom with an 8-byte header: 28 bytes of atoms give 36, and a
    // description of 88. An empty list adds nothing.
    const uint32_t waveSize = atomList != nullptr && atomListSize > 0 ? 8 + atomListSize : 0;
    const uint32_t size = 52 + waveSize;
    // Cleared memory matters, as the fields not written below must read as zero. The caller
    // receives the handle.
    Handle h = HandleAllocClear(static_cast<Size>(size));
    if (h == nullptr) return MemLastError() != 0 ? MemLastError() : static_cast<OSErr>(-108);
    uint8_t* d = *h;
    // The fixed fields go in the host's byte order, unlike the atom header at the end.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(d + at, &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(d + at, &v, 2); };
    const uint32_t hz = static_cast<uint32_t>(record->sampleRate);
    // The 16.16 rate keeps rates of 32768 Hz and more in its top bit, as
    // the framework's descriptions do.
    const uint32_t rate = hz < 32768 ? (hz << 16) : (((hz - 32768) & 0x7FFF) << 16) | 0x80000000u;
    // For 44100 Hz the rate is (11332 << 16) | 0x80000000 = 0xAC440000.
    put32(0, size);
    put32(4, record->formatId);
    put16(14, 1);
    put16(16, 1);
    put16(24, static_cast<uint16_t>(record->channelsPerFrame));
    put16(26, static_cast<uint16_t>(pcm ? record->bitsPerChannel : 16));
    put16(28, static_cast<uint16_t>(pcm ? 0 : -1));
    put32(32, rate);
    put32(36, record->framesPerPacket);
    put32(40, record->bytesPerPacket);
    // A WAVE format completed by the query has no frame size, so its packet size stands in.
    put32(44, record->bytesPerFrame != 0 ? record->bytesPerFrame : record->bytesPerPacket);
    put32(48, 2);
    if (waveSize != 0) {
        // Big-endian like the atoms it encloses, which are copied unchanged.
        PutBE32(d + 52, waveSize);
        PutBE32(d + 56, kSoundInfoDecompressionAtoms);
        std::memcpy(d + 60, atomList, atomListSize);
    }
    *outDescription = h;
    return 0;
}
