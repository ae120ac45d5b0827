// Helpers of the sound decompressor tests: data files, 'wave' atom lists,
// the MPEG audio decompressor and the packet source opened through the
// component services, and direct decodes to compare with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/mpeg/component/mp3_decompressor.h"
#include "host/sound_packet_source.h"
#include "host/sound_pull_driver.h"
#include "tests/support/opened_component.h"

namespace soundtest {

inline constexpr OSType kMpegFormat = 0x6D730055;

std::vector<uint8_t> ReadFile(const std::string& path);
std::string SoundDataPath(const std::string& name);   // tests/sound/data
std::string MpegDataPath(const std::string& name);    // tests/mpeg/data
std::vector<int16_t> AsInt16(const std::vector<uint8_t>& bytes);

// Registers the stand-ins (the packet source among them) and the library's
// components this program holds (the decompressor, 'sdec'/kMpegFormat,
// which asks to register) through the library's registration data, once.
void RegisterSoundComponents();

// The fields of an MPEG 'wave' list.
struct WaveFields {
    uint16_t tag = 85;
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint32_t averageBytesPerSecond = 16000;
    uint32_t waveFlags = 0;
    uint16_t blockSize = 0;
    uint16_t framesPerBlock = 1;
    uint16_t endian = 0;
};
// {frma, WaveFormatAtom of `format`, enda, terminator}: the 68 bytes the
// decompressor's own get-info 'wave' builds for the same fields.
std::vector<uint8_t> WaveList(const WaveFields& f, OSType format = kMpegFormat);

// An atom {size, type, payload}, big-endian header.
std::vector<uint8_t> Atom(uint32_t size, OSType type, const std::vector<uint8_t>& payload = {});
// A list from atoms, with a terminator appended.
std::vector<uint8_t> AtomList(const std::vector<std::vector<uint8_t>>& atoms);

// A Layer III stream cut into its frames (the stream is well formed).
std::vector<uint32_t> FrameSizes(const std::vector<uint8_t>& stream);

// The whole stream through an MpegAudioDecoder fed as the component feeds
// it (8192-byte ring, full rate, 16 bits), until it reports the end.
std::vector<int16_t> DirectDecode(const std::vector<uint8_t>& stream);

// Largest difference between two sample runs over the shorter; -1 when
// their sizes differ.
int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b);

// An opened decompressor with a packet source attached (or not).
class Decompressor {
public:
    Decompressor();
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    ComponentInstance instance() const { return decompressor_.get(); }
    ComponentInstance source() const { return source_; }
    mp3dec::MpegSoundDecompressorState* state() const;

    // Opens a packet source and attaches it (answers the attach result).
    ComponentResult Attach();
    void Load(host::SoundSourceScript script);
    ComponentResult SetWave(const std::vector<uint8_t>& list);   // in a zeroed 64 KiB block
    ComponentResult GetCompression(CompressionInfoRecord* info);
    ComponentResult Pull(SoundBufferRecord** out);
    // Pulls until the source has ended and a pull delivers nothing (at most
    // `maxPulls`), gathering the samples.
    std::vector<int16_t> PullAll(int maxPulls = 100000);

private:
    testsupport::OpenedComponent decompressor_;
    ComponentInstance source_ = ComponentInstance::None;
};

}  // namespace soundtest
