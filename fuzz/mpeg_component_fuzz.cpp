// The MPEG audio decompressor fed arbitrary 'wave' atom lists and packet
// streams through the component services, the way the sound system drives
// it: attach a packet source, set the 'wave' information, ask for the
// packet geometry, pull until the source has ended, with a new list now
// and then on the way.
//
// Input: byte 0 chooses the source's buffers (bit 0: extended records with
// byte counts, bit 1: packets taken from the end, bit 2: a second list
// mid-stream, bits 3-5: packets a buffer less one, bit 6: records without a
// channel count, bit 7: a list built from the next 12 bytes rather than
// taken as it stands); bytes 1-2 the length of the list; then the list;
// then the packets.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/mpeg/component/mp3_decompressor.h"
#include "host/component_registry.h"
#include "host/sound_packet_source.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

constexpr OSType kFormat = 0x6D730055;
constexpr size_t kListBlockBytes = 65536;
// Keeps the reads of the decoded samples from being left out.
volatile uint64_t g_sink = 0;

void Register() { testsupport::RequireLibraryComponents(); }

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

// A list of the decompressor's own form from 12 bytes of fields.
std::vector<uint8_t> BuiltList(const uint8_t* f) {
    static constexpr uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    std::vector<uint8_t> b;
    PutBE32(b, 12);
    PutBE32(b, FourCharCode("frma"));
    PutBE32(b, kFormat);
    PutBE32(b, 38);
    PutBE32(b, kFormat);
    PutLE16(b, 85);
    PutLE16(b, uint16_t(1 + (f[0] & 1)));
    PutLE32(b, kRates[f[1] % 9]);
    PutLE32(b, uint32_t(f[2] | (f[3] << 8)) * 8);
    PutLE16(b, 1);
    PutLE16(b, 0);
    PutLE16(b, 12);
    PutLE16(b, 1);
    PutLE32(b, (f[4] & 1) ? 0x100 : 0);
    PutLE16(b, uint16_t((f[5] & 0x80) ? (f[6] | (f[7] << 8)) & 0x1FFF : 0));
    PutLE16(b, uint16_t(1 + (f[8] & 15)));
    PutLE16(b, 0);
    PutBE32(b, 10);
    PutBE32(b, FourCharCode("enda"));
    b.push_back(0);
    b.push_back(f[9] & 1);
    PutBE32(b, 8);
    PutBE32(b, 0);
    return b;
}

ComponentResult SetWave(ComponentInstance d, const std::vector<uint8_t>& list) {
    static std::vector<uint8_t> block(kListBlockBytes);
    std::fill(block.begin(), block.end(), 0);
    if (!list.empty()) std::memcpy(block.data(), list.data(), std::min(list.size(), block.size()));
    return ComponentSendRequest(d, SoundRequestSetInfo, uint32_t(1), kSoundInfoDecompressionAtoms, block.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    Register();
    const uint8_t mode = data[0];
    size_t listBytes = size_t(data[1] | (data[2] << 8)) % 2048;
    size_t at = 3;
    std::vector<uint8_t> list;
    if (mode & 0x80) {
        if (size - at < 12) return 0;
        list = BuiltList(data + at);
        at += 12;
    } else {
        listBytes = std::min(listBytes, size - at);
        list.assign(data + at, data + at + listBytes);
        at += listBytes;
    }
    const std::vector<uint8_t> packets(data + at, data + size);

    ComponentInstance d = ComponentInstance::None;
    ComponentInstance source = ComponentInstance::None;
    if (ComponentOpenDefaultOut(FourCharCode("sdec"), kFormat, &d) != 0) return 0;
    if (ComponentOpenDefaultOut(host::kSoundPacketSourceType, host::kSoundPacketSourceSubType, &source) != 0) {
        ComponentClose(d);
        return 0;
    }
    ComponentSendRequest(d, SoundRequestAttachSource, uint32_t(1), source);
    SetWave(d, list);
    CompressionInfoRecord info{};
    info.recordSize = 20;
    ComponentSendRequest(d, SoundRequestGetInfo, uint32_t(1), kSoundInfoCompression, &info);
    Handle wave = nullptr;
    if (ComponentSendRequest(d, SoundRequestGetInfo, uint32_t(1), kSoundInfoDecompressionAtoms, &wave) == 0) {
        HandleFree(wave);
    }

    host::SoundSourceScript script;
    script.format = kFormat;
    script.channels = (mode & 0x40) ? 0 : 2;
    script.sampleRate = 44100u << 16;
    const uint32_t packetsPerBuffer = 1 + ((mode >> 3) & 7);
    if (mode & 1) {
        const uint32_t piece = info.bytesPerPacket > 0 ? info.bytesPerPacket : 512;
        std::vector<uint32_t> sizes((packets.size() + piece - 1) / piece, piece * packetsPerBuffer);
        script.buffers = host::VariablePacketBuffers(packets.data(), packets.size(), sizes, info.samplesPerPacket,
                                                     nullptr);
        script.extendedEnd = true;
    } else {
        script.buffers = host::FixedPacketBuffers(packets.data(), packets.size(), info, packetsPerBuffer, nullptr);
    }
    if (mode & 2) {
        for (host::SoundSourceBuffer& b : script.buffers) b.extraFlags |= kSoundBufferFromEnd;
    }
    const size_t buffers = script.buffers.size();
    host::SoundPacketSourceLoad(source, std::move(script));
    SoundBufferRecord wanted{};
    wanted.format = kSoundFormatTwos16Native;
    wanted.sampleSize = 16;
    SoundBufferRecord* actual = nullptr;
    ComponentSendRequest(d, SoundRequestSetOutputFormat, &wanted, &actual);

    const int maxPulls = static_cast<int>(2 * buffers + 64);
    uint64_t sum = 0;
    for (int pull = 0; pull < maxPulls; ++pull) {
        if ((mode & 4) && pull == 2) {
            // Another list: the same one with its last atom's bytes reversed.
            std::vector<uint8_t> other = list;
            if (other.size() > 16) std::reverse(other.end() - 16, other.end());
            SetWave(d, other);
        }
        SoundBufferRecord* record = nullptr;
        if (ComponentSendRequest(d, SoundRequestPullBuffer, &record) != 0 || record == nullptr) break;
        if (record->data == nullptr) break;
        // Every sample a record announces must be readable.
        const size_t bytes = size_t(record->sampleCount) * size_t(std::max<int16_t>(record->channels, 0)) * 2;
        for (size_t i = 0; i < bytes; i += 97) sum += record->data[i];
        if (bytes > 0) sum += record->data[bytes - 1];
        host::SoundPacketSourceStatus status;
        host::SoundPacketSourceGetStatus(source, &status);
        if (status.ended && record->sampleCount == 0) break;
    }
    ComponentClose(d);
    g_sink = sum;
    return 0;
}
