// The sound system's pull loop over a sound decompressor (see
// sound_pull_driver.h).
#include "host/sound_pull_driver.h"

#include <cstring>

#include "common/byte_order.h"
#include "host/sound_packet_source.h"

namespace host {
namespace {

// The set-info request gives a decompressor only a pointer to the atom
// list; the list is handed over at the start of a zeroed block this long,
// so that no walk over it can leave the block.
constexpr size_t kWaveBlockBytes = 65536;
// Pulls that deliver nothing and take nothing from the source before the
// loop gives up on the decompressor.
constexpr int kMaxIdlePulls = 64;
// Pulls after the source has ended; a decoder holds far fewer frames.
constexpr int kMaxPullsAfterEnd = 256;

// Holds the two component instances for one PullSound call. The destructor runs on each way out,
// so Prepare and PullLoop can return early without closing anything themselves.
struct Session {
    ComponentInstance decompressor = ComponentInstance::None;
    ComponentInstance source = ComponentInstance::None;
    bool sourceAttached = false;
    ~Session() {
        if (decompressor != ComponentInstance::None) ComponentClose(decompressor);
        // Once attached the decompressor closes the source itself.
        if (!sourceAttached && source != ComponentInstance::None) ComponentClose(source);
    }
};

// Records the code and the step, and answers false so that Prepare can report and leave in one
// statement; PullLoop drops the answer and returns by itself.
bool Fail(SoundPullResult* r, ComponentResult code, const char* step) {
    r->result = code;
    r->failedStep = step;
    return false;
}

// Runs the set-up requests in the order the decompressor needs them and stops at the first that
// fails, with that step named in the result. The source is loaded twice: with the format alone for
// the attach, and with the real buffers once the geometry is known.
bool Prepare(const SoundPullRequest& q, Session& s, SoundPullResult* r) {
    if (OSErr e = ComponentOpenDefaultOut(kSoundDecompressorType, q.format, &s.decompressor); e != 0) {
        return Fail(r, e, "open decompressor");
    }
    if (OSErr e = ComponentOpenDefaultOut(kSoundPacketSourceType, kSoundPacketSourceSubType, &s.source); e != 0) {
        return Fail(r, e, "open source");
    }
    SoundSourceScript empty;
    empty.format = q.format;
    SoundPacketSourceLoad(s.source, empty);
    s.sourceAttached = true;
    if (ComponentResult e = ComponentSendRequest(s.decompressor, SoundRequestAttachSource, uint32_t(1), s.source)) {
        return Fail(r, e, "attach source");
    }
    if (!q.waveAtoms.empty()) {
        // The list may take 65528 bytes at most, which leaves at least 8 zero bytes behind it:
        // room for one atom header of size 0 and type 0.
        if (q.waveAtoms.size() > kWaveBlockBytes - 8) return Fail(r, ErrBadParameter, "set info 'wave'");
        std::vector<uint8_t> block(kWaveBlockBytes, 0);
        std::memcpy(block.data(), q.waveAtoms.data(), q.waveAtoms.size());
        if (ComponentResult e = ComponentSendRequest(s.decompressor, SoundRequestSetInfo, uint32_t(1),
                                                     kSoundInfoDecompressionAtoms, block.data())) {
            return Fail(r, e, "set info 'wave'");
        }
    }
    // The record's size is filled in before the request, which receives the record by address.
    r->geometry.recordSize = kCompressionInfoRecordSize;
    if (ComponentResult e = ComponentSendRequest(s.decompressor, SoundRequestGetInfo, uint32_t(1),
                                                 kSoundInfoCompression, &r->geometry)) {
        return Fail(r, e, "get info 'cmfa'");
    }
    SoundSourceScript script;
    script.format = q.format;
    script.channels = q.channels;
    // Rates in the records are 16.16 fixed point: 44100 Hz becomes 44100 * 65536 = 2890137600. A
    // rate has to stay below 65536 Hz to fit the 32 bits.
    script.sampleRate = q.sampleRate << 16;
    script.endAfter = q.endAfter;
    if (r->geometry.compressionKind == CompressionKindVariable) {
        std::vector<uint32_t> sizes = q.packetSizes;
        // Without given packet sizes the data is cut evenly: 10000 bytes in pieces of 4096 give
        // three entries, for offsets 0, 4096 and 8192. The fallback of 4096 also keeps the step
        // above zero, without which the loop would not end.
        if (sizes.empty()) {
            const uint32_t piece = r->geometry.bytesPerPacket > 0 ? r->geometry.bytesPerPacket : 4096;
            for (size_t at = 0; at < q.data.size(); at += piece) sizes.push_back(piece);
        }
        script.buffers = VariablePacketBuffers(q.data.data(), q.data.size(), sizes, r->geometry.samplesPerPacket,
                                               &r->leftoverBytes);
        script.extendedEnd = true;
    } else {
        script.buffers = FixedPacketBuffers(q.data.data(), q.data.size(), r->geometry, q.packetsPerBuffer,
                                            &r->leftoverBytes);
    }
    for (SoundSourceBuffer& b : script.buffers) b.extraFlags |= q.extraFlags;
    // With the default endAfter of SIZE_MAX this is the count of buffers; a smaller endAfter caps
    // it.
    r->buffers = std::min(script.buffers.size(), q.endAfter);
    SoundPacketSourceLoad(s.source, std::move(script));

    SoundBufferRecord wanted{};
    wanted.format = kSoundFormatTwos16Native;
    wanted.channels = q.channels;
    wanted.sampleSize = 16;
    wanted.sampleRate = q.sampleRate << 16;
    SoundBufferRecord* actual = nullptr;
    // The record answered in actual is not looked at; PullLoop checks the format of each record it
    // pulls instead.
    if (ComponentResult e = ComponentSendRequest(s.decompressor, SoundRequestSetOutputFormat, &wanted, &actual)) {
        return Fail(r, e, "set output format");
    }
    if (ComponentResult e = ComponentSendRequest(s.decompressor, SoundRequestStartBuffer, uint32_t(1),
                                                 static_cast<void*>(nullptr), uint32_t(0))) {
        return Fail(r, e, "start buffer");
    }
    return true;
}

// Pulls until a record without data, an error, a refusal by deliver, the end of the source or a
// stall. Prepare must have succeeded first. The source may still be queried here, as it stays open
// until Session closes the decompressor.
void PullLoop(const SoundPullRequest& q, Session& s, SoundPullResult* r) {
    int idle = 0;
    int afterEnd = 0;
    size_t servedBefore = 0;
    for (int pull = 0;; ++pull) {
        if (q.beforePull) q.beforePull(pull, s.decompressor);
        SoundBufferRecord* record = nullptr;
        const ComponentResult e = ComponentSendRequest(s.decompressor, SoundRequestPullBuffer, &record);
        ++r->pulls;
        if (e != noErr) {
            Fail(r, e, "pull buffer");
            return;
        }
        if (record == nullptr) {
            Fail(r, ErrBadParameter, "pull buffer");
            return;
        }
        // The status is read after the pull, so served already counts the buffers this pull took.
        SoundPacketSourceStatus status;
        SoundPacketSourceGetStatus(s.source, &status);
        if (q.progress) q.progress(status.served, status.total);
        // This comes before the format check because a record without data ends the sound whatever
        // its other fields say.
        if (record->data == nullptr) return;   // handed through: nothing more to play
        if (record->format != kSoundFormatTwos16Native || record->sampleSize != 16) {
            Fail(r, ErrBadParameter, "pull buffer");
            return;
        }
        // sampleCount counts per channel: 1152 samples in 2 channels are 2304 values. A negative
        // channel count is taken as 0, so it cannot turn into a huge size.
        const size_t samples = size_t(record->sampleCount) * size_t(record->channels > 0 ? record->channels : 0);
        if (samples > 0) {
            // The first record with samples fixes the shape reported in the result; later records
            // do not change it.
            if (r->channels == 0) {
                r->channels = record->channels;
                r->sampleRate = record->sampleRate >> 16;
            }
            const auto* pcm = reinterpret_cast<const int16_t*>(record->data);
            if (!q.deliver) {
                r->samples.insert(r->samples.end(), pcm, pcm + samples);
            } else if (!q.deliver(pcm, samples)) {
                Fail(r, ErrCodecDataProcFailed, "deliver samples");
                return;
            }
        }
        if (status.ended) {
            // afterEnd grows only on pulls that still deliver, since an empty pull returns before
            // the increment. The 256th delivering pull after the end is the last.
            if (samples == 0 || ++afterEnd >= kMaxPullsAfterEnd) return;
            continue;
        }
        // Either samples or a newly served buffer sets the count back to 0, so a decoder that
        // takes input for a while before it delivers is not cut off. Only 64 fruitless pulls in a
        // row count as a stall, which leaves the result code at 0.
        idle = (samples == 0 && status.served == servedBefore) ? idle + 1 : 0;
        servedBefore = status.served;
        if (idle >= kMaxIdlePulls) {
            r->stalled = true;
            return;
        }
    }
}

}  // namespace

SoundPullResult PullSound(const SoundPullRequest& request) {
    SoundPullResult result;
    Session session;
    if (Prepare(request, session, &result)) PullLoop(request, session, &result);
    return result;
}

// Walks the atoms, each a big-endian size (header included) and type, until one gives the shape.
// The outputs are written only when it answers true.
bool StreamShapeFromAtoms(const std::vector<uint8_t>& atoms, OSType format, int16_t* channels, uint32_t* sampleRate) {
    size_t at = 0;
    while (atoms.size() - at >= 8) {
        const uint32_t size = LoadBigEndian32(&atoms[at]);
        const uint32_t type = LoadBigEndian32(&atoms[at + 4]);
        // A size below 8 would make payloadSize wrap around, and one past the remaining bytes
        // would carry the walk outside the list. With both refused, at never exceeds atoms.size()
        // and the subtraction in the loop condition cannot wrap.
        if (type == 0 || size < 8 || size > atoms.size() - at) return false;
        const uint8_t* payload = &atoms[at + 8];
        const uint32_t payloadSize = size - 8;
        if (type == FourCharCode("NVCA") && payloadSize >= 12) {
            *channels = static_cast<int16_t>(LoadBigEndian32(payload + 4));
            *sampleRate = LoadBigEndian32(payload + 8);
            return true;
        }
        if (type == format && payloadSize >= 8) {
            *channels = static_cast<int16_t>(LoadLittleEndian16(payload + 2));
            *sampleRate = LoadLittleEndian32(payload + 4);
            return true;
        }
        // An atom of a wanted type with too short a payload is passed over like an unknown one.
        at += size;
    }
    return false;
}

}  // namespace host
