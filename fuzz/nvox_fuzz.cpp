// The NVOX decoder fed arbitrary 'wave' atom lists and packets: through the
// component services the way the sound system drives it (attach a packet
// source, set the 'wave' information, ask for the packet geometry, start,
// pull until the source has ended), or straight into the decoder core with
// packets of arbitrary lengths.
//
// Input: byte 0 chooses (bit 0: extended records whose byte counts may fall
// short of their packets, bits 1-3: packets a buffer less one, bit 4: a
// list built from the next 8 bytes rather than taken as it stands, bit 5: a
// stop and a second list mid-stream, bit 6: sample counts that are not
// whole packets, bit 7: the core alone); bytes 1-2 the length of the list;
// then the list; then the packets.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/nvox/music_decoder.h"
#include "host/component_registry.h"
#include "host/sound_packet_source.h"
#include "platform/memory.h"
#include "platform/sound.h"
#include "tests/support/library_components.h"

namespace {

constexpr OSType kNvox = FourCharCode("NVOX");
constexpr size_t kListBlockBytes = 65536;
volatile uint64_t g_sink = 0;

void Register() { testsupport::RequireLibraryComponents(); }

void PutBE32(std::vector<uint8_t>& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

uint32_t LE16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

// Stream parameters from 8 bytes: mostly ones the decoder takes, sometimes
// ones it must refuse.
MusicStreamParams BuiltParams(const uint8_t* f) {
    static constexpr uint32_t kRates[] = {8000, 11025, 15999, 16000, 22050, 31999, 32000, 44100, 48000, 0};
    MusicStreamParams p{1, uint32_t(1 + (f[0] & 1)), kRates[f[1] % 10], (LE16(f + 2) + 1) * (1u + (f[4] & 7)), 0, 0, 0};
    if (f[0] & 0x80) p.channels = f[0] & 3;
    MusicDeriveStreamSizes(&p);
    if (f[5] & 0x80) p.packetSize = LE16(f + 6);   // sizes that may disagree
    return p;
}

std::vector<uint8_t> ListOf(const MusicStreamParams& p) {
    std::vector<uint8_t> b;
    PutBE32(b, 12);
    PutBE32(b, FourCharCode("frma"));
    PutBE32(b, kNvox);
    PutBE32(b, 36);
    PutBE32(b, FourCharCode("NVCA"));
    for (uint32_t w : {p.version, p.channels, p.sampleRate, p.bitRate, p.blockSize, p.frameSize, p.packetSize}) {
        PutBE32(b, w);
    }
    PutBE32(b, 8);
    PutBE32(b, 0);
    return b;
}

ComponentResult SetList(ComponentInstance nvox, const std::vector<uint8_t>& list) {
    // The list goes over at the start of a zeroed block, as the sound
    // system hands it: no walk can leave the block.
    std::vector<uint8_t> block(kListBlockBytes, 0);
    if (!list.empty()) std::memcpy(block.data(), list.data(), std::min(list.size(), kListBlockBytes - 8));
    return ComponentSendRequest(nvox, SoundRequestSetInfo, uint32_t(1), kSoundInfoDecompressionAtoms, block.data());
}

void RunCore(const MusicStreamParams& given, const uint8_t* data, size_t size) {
    MusicStreamParams params = given;
    MusicDecoderState* core = nullptr;
    if (MusicDecoderCreate(&core) != 0) return;
    if (MusicDecoderConfigure(core, &params) == 0) {
        const uint32_t m = params.frameSize;
        std::vector<int16_t> out(2 * m * params.channels + 8);
        size_t at = 0;
        while (at + 2 <= size) {
            const size_t length = std::min<size_t>(LE16(data + at) % (2 * params.packetSize + 7), size - at - 2);
            at += 2;
            // Each packet in a block of exactly its size.
            std::vector<uint8_t> packet(data + at, data + at + length);
            at += length;
            const MusicPacketCursor cursor{static_cast<uint32_t>(packet.size()), packet.data()};
            for (int k = 0; k < 32; k++) {
                MusicOutputCursor o{static_cast<uint32_t>(2 * m * params.channels), out.data()};
                MusicDecoderDecodeSubframe(core, &cursor, &o);
                if (o.byteCount > 2 * m * params.channels) __builtin_trap();
                g_sink = g_sink + static_cast<uint16_t>(out[k % (o.byteCount / 2 + 1)]);
            }
        }
    }
    MusicDecoderDestroy(&core);
}

void RunComponent(uint8_t options, const std::vector<uint8_t>& list, const uint8_t* data, size_t size) {
    ComponentInstance nvox = ComponentInstance::None;
    ComponentInstance source = ComponentInstance::None;
    if (ComponentOpenDefaultOut(FourCharCode("sdec"), kNvox, &nvox) != 0) return;
    if (ComponentOpenDefaultOut(host::kSoundPacketSourceType, host::kSoundPacketSourceSubType, &source) != 0) {
        ComponentClose(nvox);
        return;
    }
    host::SoundSourceScript empty;
    empty.format = kNvox;
    host::SoundPacketSourceLoad(source, empty);
    ComponentSendRequest(nvox, SoundRequestAttachSource, uint32_t(1), source);
    SetList(nvox, list);

    CompressionInfoRecord geometry{};
    geometry.recordSize = kCompressionInfoRecordSize;
    ComponentSendRequest(nvox, SoundRequestGetInfo, uint32_t(1), kSoundInfoCompression, &geometry);
    const size_t packetBytes = geometry.bytesPerFrame > 0 ? geometry.bytesPerFrame : 64;
    const uint32_t perBuffer = 1 + ((options >> 1) & 7);

    host::SoundSourceScript script;
    script.format = kNvox;
    script.channels = 2;
    script.sampleRate = 44100u << 16;
    uint32_t shave = 0x9E37u;
    for (size_t at = 0; at < size; at += packetBytes * perBuffer) {
        host::SoundSourceBuffer b;
        const size_t n = std::min(packetBytes * perBuffer, size - at);
        b.bytes.assign(data + at, data + at + n);
        const uint32_t packets = static_cast<uint32_t>((n + packetBytes - 1) / packetBytes);
        b.sampleCount = packets * geometry.samplesPerPacket;
        shave = shave * 1103515245u + 12345u;
        if ((options & 0x40) && b.sampleCount > 0) b.sampleCount -= (shave >> 16) % b.sampleCount;
        if (options & 0x01) {
            b.extended = true;
        } else if (n < packets * packetBytes) {
            // Without a byte count a record must hold all its packets.
            b.bytes.resize(packets * packetBytes, 0);
        }
        script.buffers.push_back(std::move(b));
    }
    host::SoundPacketSourceLoad(source, std::move(script));

    SoundBufferRecord wanted{};
    wanted.format = kSoundFormatTwos16Native;
    wanted.sampleSize = 16;
    SoundBufferRecord* actual = nullptr;
    ComponentSendRequest(nvox, SoundRequestSetOutputFormat, &wanted, &actual);
    ComponentSendRequest(nvox, SoundRequestStartBuffer, uint32_t(1), static_cast<void*>(nullptr), uint32_t(0));

    // The bound only guards the harness: every pull either takes a buffer
    // or decodes from one.
    for (int pull = 0; pull < 20000; pull++) {
        if ((options & 0x20) && pull == 3) {
            ComponentSendRequest(nvox, SoundRequestStop, int16_t(0), static_cast<void*>(nullptr));
            SetList(nvox, list);
            ComponentSendRequest(nvox, SoundRequestStartBuffer, uint32_t(1), static_cast<void*>(nullptr), uint32_t(0));
        }
        SoundBufferRecord* record = nullptr;
        if (ComponentSendRequest(nvox, SoundRequestPullBuffer, &record) != 0 || record == nullptr) break;
        host::SoundPacketSourceStatus status;
        host::SoundPacketSourceGetStatus(source, &status);
        if (record->data == nullptr) break;
        if (record->format == kSoundFormatTwos16Native && record->sampleCount > 0) {
            if (record->sampleCount * 2u * static_cast<uint32_t>(std::max<int16_t>(record->channels, 0)) > 32768) {
                __builtin_trap();
            }
            const auto* pcm = reinterpret_cast<const int16_t*>(record->data);
            g_sink = g_sink + static_cast<uint16_t>(pcm[record->sampleCount - 1]);
        }
        if (status.ended && record->sampleCount == 0) break;
    }
    ComponentClose(nvox);   // closes the source too
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    Register();
    const uint8_t options = data[0];
    size_t listSize = std::min<size_t>(LE16(data + 1), size - 3);
    data += 3;
    size -= 3;
    std::vector<uint8_t> list;
    MusicStreamParams params{1, 2, 44100, 24000, 8192, 256, 556};
    if (options & 0x10) {
        if (size < 8) return 0;
        params = BuiltParams(data);
        list = ListOf(params);
        listSize = 8;
    } else {
        list.assign(data, data + listSize);
    }
    data += listSize;
    size -= listSize;
    if (options & 0x80) {
        RunCore(params, data, size);
    } else {
        RunComponent(options, list, data, size);
    }
    return 0;
}
