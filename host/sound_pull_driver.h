// The framework's sound system pulling decoded sound from a sound
// decompressor, as it plays a compressed sound:
//   open the decompressor ('sdec', its format), attach the packet source to
//   it, set its 'wave' information (after the attach: attaching starts a
//   fresh decoder, which forgets the stream parameters), ask it for the
//   packet geometry ('cmfa') and cut the compressed data into the source's
//   buffers by it, set the output format ('sowt', 16 bits), start, and pull
//   until the sound ends; then close the decompressor, which closes its
//   source.
// The sound has ended when the decompressor hands through a record without
// data, or, once the source has served everything, when a pull delivers no
// samples (a decoder still holding frames delivers them on these last
// pulls).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace host {

inline constexpr OSType kSoundDecompressorType = FourCharCode("sdec");

struct SoundPullRequest {
    OSType format = 0;                   // the decompressor's subtype and the packets' format
    std::vector<uint8_t> waveAtoms;      // the 'wave' information; empty: none is set
    std::vector<uint8_t> data;           // the compressed sound
    // The packets of `data` for decompressors whose packets are of variable
    // size; empty: cut into pieces of the geometry's bytes per packet.
    std::vector<uint32_t> packetSizes;
    uint32_t packetsPerBuffer = 1;       // for packets of fixed size
    int16_t channels = 0;                // of the source's records
    uint32_t sampleRate = 0;             // Hz, of the source's records
    uint32_t extraFlags = 0;             // more flags of every buffer, e.g. kSoundBufferFromEnd
    size_t endAfter = SIZE_MAX;          // the source ends after this many buffers
    // Called before every pull with its number (from 0) and the
    // decompressor, e.g. to change its information mid-stream.
    std::function<void(int pull, ComponentInstance decompressor)> beforePull;
    // Called after every pull with the buffers served so far and in all.
    std::function<void(size_t served, size_t total)> progress;
    // When set, each pull's samples (interleaved, `count` in all) are handed
    // here as they come instead of being gathered in the result, so that a
    // long sound need not be held whole; returning false ends the sound
    // with ErrCodecDataProcFailed.
    std::function<bool(const int16_t* samples, size_t count)> deliver;
};

struct SoundPullResult {
    ComponentResult result = 0;          // 0, or the code that ended the sound early
    std::string failedStep;              // which request answered it
    int16_t channels = 0;                // of the decoded records
    uint32_t sampleRate = 0;             // Hz
    std::vector<int16_t> samples;        // interleaved; empty when the request delivers them
    CompressionInfoRecord geometry{};    // what the decompressor answered to 'cmfa'
    size_t buffers = 0;                  // the source's buffers
    size_t leftoverBytes = 0;            // bytes of data after the last whole packet, not served
    int pulls = 0;
    bool stalled = false;                // pulls stopped delivering before the source ended
};

SoundPullResult PullSound(const SoundPullRequest& request);

// Channels and rate of a stream from its 'wave' atoms: from an MPEG
// WaveFormatAtom (type `format`, WAVE header) or an NVOX 'NVCA' atom.
bool StreamShapeFromAtoms(const std::vector<uint8_t>& atoms, OSType format, int16_t* channels, uint32_t* sampleRate);

}  // namespace host
