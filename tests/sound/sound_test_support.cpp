/*
 * Builds the inputs and the reference output for the sound tests, and drives the MPEG decompressor
 * through component requests. Byte vectors are the common currency: the Put helpers append numbers
 * to them, Atom and AtomList wrap them, and SetWave hands the finished list to the component. The
 * Decompressor methods run in an order: construction registers and opens, Attach creates the
 * packet source, Load fills it, and the pulls then gather samples. DirectDecode bypasses the
 * component layer, which gives a second decode of a stream to compare with.
 */
#include "tests/sound/sound_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/mpeg/mpeg_header.h"
#include "host/component_registry.h"
#include "tests/support/library_components.h"
#include "tests/support/test_files.h"

namespace soundtest {

// The check is non-fatal: a file that cannot be opened is reported by its path, and the read is
// tried all the same.
std::vector<uint8_t> ReadFile(const std::string& path) {
    EXPECT_TRUE(std::ifstream(path, std::ios::binary).good()) << path;
    return testsupport::ReadFile(path);
}

std::string SoundDataPath(const std::string& name) { return testsupport::DataFile(SOUND_TEST_DATA_DIR, name); }
std::string MpegDataPath(const std::string& name) { return testsupport::DataFile(MPEG_TEST_DATA_DIR, name); }

// Pairs are read low byte first whatever the host's order, so 0x34 0x12 gives 0x1234 and 0xFF 0xFF
// gives -1. An odd last byte is dropped by the division.
std::vector<int16_t> AsInt16(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return out;
}

// A failed ASSERT returns from this function alone, so the Decompressor constructor still goes on
// to its Open.
void RegisterSoundComponents() {
    ASSERT_EQ(testsupport::RegisterLibraryComponents(), 0);
    ComponentDescription wanted{FourCharCode("sdec"), kMpegFormat, 0, 0, 0};
    ASSERT_NE(ComponentFindNext(Component::None, &wanted), Component::None)
        << "the MPEG audio decompressor is not registered";
}

namespace {

void PutBE32(std::vector<uint8_t>& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}
void PutLE16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void PutLE32(std::vector<uint8_t>& b, uint32_t v) {
    PutLE16(b, uint16_t(v));
    PutLE16(b, uint16_t(v >> 16));
}

}  // namespace

// The size is written as given, not computed from the payload, so callers must count the 8 header
// bytes themselves; a deliberately wrong size is possible too.
std::vector<uint8_t> Atom(uint32_t size, OSType type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> b;
    PutBE32(b, size);
    PutBE32(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

std::vector<uint8_t> AtomList(const std::vector<std::vector<uint8_t>>& atoms) {
    std::vector<uint8_t> b;
    for (const auto& a : atoms) b.insert(b.end(), a.begin(), a.end());
    PutBE32(b, 8);
    PutBE32(b, 0);
    return b;
}

// Two byte orders meet here: atom headers, the format and the endian field are big-endian, the
// wave fields little-endian. The sizes are 8 + 4 = 12, 8 + 30 = 38 and 8 + 2 = 10, and with the
// 8-byte terminator they make 68.
std::vector<uint8_t> WaveList(const WaveFields& f, OSType format) {
    std::vector<uint8_t> frma;
    PutBE32(frma, format);
    std::vector<uint8_t> wave;
    PutLE16(wave, f.tag);
    PutLE16(wave, f.channels);
    PutLE32(wave, f.sampleRate);
    PutLE32(wave, f.averageBytesPerSecond);
    PutLE16(wave, 1);
    PutLE16(wave, 0);
    // Counts the bytes that follow this field: 2 + 4 + 2 + 2 + 2 = 12. Adding a field below
    // changes this number and the atom size of 38.
    PutLE16(wave, 12);
    PutLE16(wave, 1);
    PutLE32(wave, f.waveFlags);
    PutLE16(wave, f.blockSize);
    PutLE16(wave, f.framesPerBlock);
    PutLE16(wave, 0);
    const std::vector<uint8_t> enda = {uint8_t(f.endian >> 8), uint8_t(f.endian)};
    return AtomList({Atom(12, FourCharCode("frma"), frma), Atom(38, format, wave),
                     Atom(10, FourCharCode("enda"), enda)});
}

std::vector<uint32_t> FrameSizes(const std::vector<uint8_t>& stream) {
    std::vector<uint32_t> sizes;
    size_t at = 0;
    while (stream.size() - at >= 4) {
        // An MPEG frame header is four bytes, high byte first. The first header that is not valid
        // ends the walk, and the sizes found so far are returned.
        CMpegHeader header((uint32_t(stream[at]) << 24) | (uint32_t(stream[at + 1]) << 16) |
                           (uint32_t(stream[at + 2]) << 8) | stream[at + 3]);
        if (!header.valid) break;
        const uint32_t bytes = header.frameLengthBits / 8;
        sizes.push_back(static_cast<uint32_t>(std::min<size_t>(bytes, stream.size() - at)));
        at += bytes;
    }
    return sizes;
}

std::vector<int16_t> DirectDecode(const std::vector<uint8_t>& stream) {
    // Static, so successive calls share this ring and two decodes must not run at the same time.
    static uint8_t ring[8192];
    MpegAudioDecoder decoder(ring, sizeof ring, 0, false, false);
    std::vector<int16_t> out;
    std::vector<uint8_t> frame(mp3dec::kFrameOutputBytes);
    size_t at = 0;
    // The bound keeps a decoder that makes no progress from hanging the test.
    for (int guard = 0; guard < 1000000; ++guard) {
        at += decoder.PutInput(stream.data() + at, static_cast<uint32_t>(stream.size() - at));
        // The end is marked before Decode, once the last byte has been taken, so that the decoder
        // can finish what it still holds rather than wait for more.
        if (at == stream.size()) decoder.MarkEndOfInput();
        uint32_t produced = 0;
        const Mp3Status status = decoder.Decode(frame.data(), static_cast<uint32_t>(frame.size()), &produced);
        // A status that is neither a success, the end of the stream, nor one with both top bits
        // set goes round again, which offers the decoder more input.
        if (Mp3StatusSucceeded(status)) {
            const auto pcm = AsInt16(std::vector<uint8_t>(frame.begin(), frame.begin() + produced));
            out.insert(out.end(), pcm.begin(), pcm.end());
        } else if (status == Mp3StatusEndOfStream || (status >> 30) == 3) {
            break;
        }
    }
    return out;
}

int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    if (a.size() != b.size()) return -1;
    int worst = 0;
    // Widened to int because a difference can reach 32767 - (-32768) = 65535, which does not fit
    // in 16 bits. Two empty runs give 0.
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

Decompressor::Decompressor() {
    RegisterSoundComponents();
    EXPECT_EQ(decompressor_.Open(FourCharCode("sdec"), kMpegFormat), 0);
}

Decompressor::~Decompressor() = default;

mp3dec::MpegSoundDecompressorState* Decompressor::state() const {
    return static_cast<mp3dec::MpegSoundDecompressorState*>(ComponentGetStorage(decompressor_.get()));
}

ComponentResult Decompressor::Attach() {
    EXPECT_EQ(ComponentOpenDefaultOut(host::kSoundPacketSourceType, host::kSoundPacketSourceSubType, &source_), 0);
    return ComponentSendRequest(decompressor_.get(), SoundRequestAttachSource, uint32_t(7), source_);
}

void Decompressor::Load(host::SoundSourceScript script) {
    EXPECT_EQ(host::SoundPacketSourceLoad(source_, std::move(script)), 0);
}

ComponentResult Decompressor::SetWave(const std::vector<uint8_t>& list) {
    std::vector<uint8_t> block(65536, 0);
    // A list longer than the block is cut to 65536 bytes; after a shorter one the component reads
    // zeros.
    std::memcpy(block.data(), list.data(), std::min(list.size(), block.size()));
    return ComponentSendRequest(decompressor_.get(), SoundRequestSetInfo, uint32_t(7), kSoundInfoDecompressionAtoms,
                                block.data());
}

ComponentResult Decompressor::GetCompression(CompressionInfoRecord* info) {
    return ComponentSendRequest(decompressor_.get(), SoundRequestGetInfo, uint32_t(7), kSoundInfoCompression, info);
}

ComponentResult Decompressor::Pull(SoundBufferRecord** out) {
    return ComponentSendRequest(decompressor_.get(), SoundRequestPullBuffer, out);
}

std::vector<int16_t> Decompressor::PullAll(int maxPulls) {
    std::vector<int16_t> out;
    for (int i = 0; i < maxPulls; ++i) {
        SoundBufferRecord* record = nullptr;
        const ComponentResult r = Pull(&record);
        EXPECT_EQ(r, noErr);
        if (r != noErr || record == nullptr || record->data == nullptr) break;
        // A negative channel count is taken as 0, since converting it to size_t would give a huge
        // length.
        const size_t n = size_t(record->sampleCount) * size_t(std::max<int16_t>(record->channels, 0));
        if (record->format == kSoundFormatTwos16Native) {
            const auto* pcm = reinterpret_cast<const int16_t*>(record->data);
            out.insert(out.end(), pcm, pcm + n);
        }
        host::SoundPacketSourceStatus status;
        host::SoundPacketSourceGetStatus(source_, &status);
        // The ended flag alone is not enough: the source may have run out while decoded samples
        // are still to be delivered, so an empty pull is needed as well.
        if (status.ended && n == 0) break;
    }
    return out;
}

}  // namespace soundtest
