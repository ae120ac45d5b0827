// The stand-in upstream sound source: a component that serves compressed
// packets, from a file or from memory, as SoundBufferRecords, the way the
// framework's sound media hands a sound decompressor its data.
//
// It serves the buffers of its script in order, one a pull request (4);
// each record and its data stay valid until the next pull. Past the last
// buffer (or where the script ends early) it serves end records: no
// samples, no bytes, data that points at nothing to read. Stop (262)
// rewinds to the first buffer. Set output format (5) accepts any request
// and points the caller at the source's record. Get info (259) answers the
// 4-byte words of its info table, set info (260) stores one; other
// selectors answer ErrUnknownInfoSelector. Requests 1, 3, 257, 258, 261,
// 263 and start buffer (264) answer 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace host {

inline constexpr OSType kSoundPacketSourceType = FourCharCode("ssrc");
inline constexpr OSType kSoundPacketSourceSubType = FourCharCode("pkts");
inline constexpr uint32_t kSoundPacketSourceVersion = 0x00010001;

// One buffer the source serves.
struct SoundSourceBuffer {
    std::vector<uint8_t> bytes;
    uint32_t sampleCount = 0;      // for compressed data in samples-per-packet units
    bool extended = false;         // carries the extended tail with a valid byte count
    uint32_t extraFlags = 0;       // more record flags, e.g. kSoundBufferFromEnd
    bool noData = false;           // a record whose data pointer is 0
    ComponentResult pullResult = 0;   // nonzero: the pull answers this instead of serving the buffer
};

struct SoundSourceScript {
    OSType format = 0;             // of the buffers ('sowt' for decoded sound)
    int16_t channels = 0;
    int16_t sampleSize = 16;
    uint32_t sampleRate = 0;       // unsigned 16.16
    std::vector<SoundSourceBuffer> buffers;
    // The source ends after this many buffers even when it holds more.
    size_t endAfter = SIZE_MAX;
    // Extended end records (with a byte count of 0), as the buffers are when
    // they carry byte counts.
    bool extendedEnd = false;
    std::map<OSType, uint32_t> info;   // answers of get info
};

void RegisterSoundPacketSource();

// Gives an open source instance its script and rewinds it.
OSErr SoundPacketSourceLoad(ComponentInstance source, SoundSourceScript script);

struct SoundPacketSourceStatus {
    size_t served = 0;             // buffers served since the script was loaded or rewound
    size_t total = 0;              // buffers it serves before it ends
    bool ended = false;            // has served an end record
    SoundBufferRecord requestedFormat{};   // the last set-output-format request
    int stops = 0;
    int startBuffers = 0;
};
// The status of an open source; false for anything else.
bool SoundPacketSourceGetStatus(ComponentInstance source, SoundPacketSourceStatus* out);

// Buffers of fixed-size packets: `packetsPerBuffer` packets of the
// geometry's bytes per frame each, with the matching sample count. Bytes
// after the last whole packet are not served; their count goes to
// *leftover.
std::vector<SoundSourceBuffer> FixedPacketBuffers(const uint8_t* data, size_t size, const CompressionInfoRecord& info,
                                                  uint32_t packetsPerBuffer, size_t* leftover);
// One extended buffer a packet, of the given sizes, each with the sample
// count of one packet; sizes past the data are cut to what is left, and
// bytes the sizes do not cover go to *leftover.
std::vector<SoundSourceBuffer> VariablePacketBuffers(const uint8_t* data, size_t size,
                                                     const std::vector<uint32_t>& packetSizes,
                                                     uint32_t samplesPerPacket, size_t* leftover);

}  // namespace host
