// The stand-in upstream sound source (see sound_packet_source.h).
#include "host/sound_packet_source.h"

#include <algorithm>
#include <memory>

#include "frame/frame.h"
#include "host/component_registry.h"

namespace host {
namespace {

using namespace frame;

// Plays a scripted list of sound buffers through the component interface. Opening an instance
// allocates this storage; SoundPacketSourceLoad, which finds it through StorageOf, then installs
// the script, and pull requests arriving by way of SourceDispatch step through it. The instance
// has one record and one data block, which each successful pull refills and lends to the caller.
// Stop rewinds, and the status gathers what the tests ask about.
struct SourceStorage {
    ComponentInstance self;
    SoundSourceScript script;
    size_t next = 0;
    SoundPacketSourceStatus status;
    ExtendedSoundBufferRecord record{};
    // The data of the record served last; replaced at the next pull, so a
    // reader that keeps it longer reads freed memory.
    std::unique_ptr<uint8_t[]> data;
};

// StorageOf compares against this to recognise the instances whose storage is a SourceStorage.
Component g_registered = Component::None;

// With 5 buffers and endAfter 3 the source serves 3; the default SIZE_MAX leaves the buffer count
// as the limit.
size_t ServedTotal(const SoundSourceScript& script) { return std::min(script.buffers.size(), script.endAfter); }

// The storage belongs to the instance until SourceClose deletes it.
ComponentResult SourceOpen(void*, ComponentInstance self) {
    auto* s = new SourceStorage;
    s->self = self;
    ComponentSetStorage(self, s);
    return noErr;
}

ComponentResult SourceClose(SourceStorage* s, ComponentInstance) {
    delete s;
    return noErr;
}

// Declared ahead because kNegative names it, while its body needs kFrame, which is built from
// kNegative.
ComponentResult SourceCanDo(SourceStorage* s, int16_t selector);
ComponentResult SourceVersion(void*) { return static_cast<ComponentResult>(kSoundPacketSourceVersion); }

// Clears the whole record, so it must run before the tail fields and the data pointer are set. A
// buffer marked noData relies on this for its null pointer.
void FillRecordHeader(SourceStorage& s, uint32_t flags, uint32_t sampleCount) {
    s.record = {};
    s.record.base.flags = flags;
    s.record.base.format = s.script.format;
    s.record.base.channels = s.script.channels;
    s.record.base.sampleSize = s.script.sampleSize;
    s.record.base.sampleRate = s.script.sampleRate;
    s.record.base.sampleCount = sampleCount;
}

ComponentResult SourcePull(SourceStorage* s, SoundBufferRecord** out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    // Frees the last block whatever this pull goes on to answer.
    s->data.reset();
    // next does not move here, so further pulls keep getting end records until a stop or a new
    // script.
    if (s->next >= ServedTotal(s->script)) {
        // The end: a record with nothing in it, whose data points at a
        // block of no bytes.
        s->data = std::make_unique<uint8_t[]>(1);
        FillRecordHeader(*s, s->script.extendedEnd ? kSoundBufferExtended : 0, 0);
        if (s->script.extendedEnd) s->record.tailFlags = kSoundBufferTailByteCountValid;
        s->record.base.data = s->data.get();
        s->status.ended = true;
        *out = &s->record.base;
        return noErr;
    }
    // Steps on before pullResult is looked at, so a scripted error uses up its buffer: it counts
    // as served, and the next pull goes on to the following one.
    const SoundSourceBuffer& b = s->script.buffers[s->next++];
    ++s->status.served;
    if (b.pullResult != noErr) return b.pullResult;
    FillRecordHeader(*s, (b.extended ? kSoundBufferExtended : 0) | b.extraFlags, b.sampleCount);
    if (b.extended) {
        s->record.tailFlags = kSoundBufferTailByteCountValid;
        s->record.byteCount = static_cast<uint32_t>(b.bytes.size());
    }
    if (!b.noData) {
        // At least one byte is allocated, so an empty buffer still has its own block, and
        // byteCount keeps the real size of 0.
        s->data = std::make_unique<uint8_t[]>(std::max<size_t>(b.bytes.size(), 1));
        std::copy(b.bytes.begin(), b.bytes.end(), s->data.get());
        s->record.base.data = s->data.get();
    }
    *out = &s->record.base;
    return noErr;
}

ComponentResult SourceSetOutputFormat(SourceStorage* s, SoundBufferRecord* requested, SoundBufferRecord** actual) {
    if (s == nullptr) return ErrBadParameter;
    if (requested != nullptr) s->status.requestedFormat = *requested;
    // Points at the instance's own record, whose contents change with the next pull.
    if (actual != nullptr) *actual = &s->record.base;
    return noErr;
}

ComponentResult SourceGetInfo(SourceStorage* s, uint32_t, OSType selector, void* info) {
    if (s == nullptr) return ErrBadParameter;
    auto it = s->script.info.find(selector);
    // Looked up before info is checked, so an unknown selector gets its own error even with a null
    // pointer.
    if (it == s->script.info.end()) return ErrUnknownInfoSelector;
    if (info == nullptr) return ErrBadParameter;
    *static_cast<uint32_t*>(info) = it->second;
    return noErr;
}

ComponentResult SourceSetInfo(SourceStorage* s, uint32_t, OSType selector, void* info) {
    if (s == nullptr || info == nullptr) return ErrBadParameter;
    // Adds or replaces the word, and SourceGetInfo answers it from then on. Loading a new script
    // drops it with the old table.
    s->script.info[selector] = *static_cast<const uint32_t*>(info);
    return noErr;
}

ComponentResult SourceStop(SourceStorage* s, int16_t, void*) {
    if (s == nullptr) return ErrBadParameter;
    // Only the position, served and ended go back; stops and startBuffers keep counting over the
    // instance's life.
    s->next = 0;
    s->status.served = 0;
    s->status.ended = false;
    ++s->status.stops;
    return noErr;
}

ComponentResult SourceStartBuffer(SourceStorage* s, uint32_t, void*, uint32_t) {
    if (s == nullptr) return ErrBadParameter;
    ++s->status.startBuffers;
    return noErr;
}

constexpr auto kNegative = NegativeTable<6>({
    {ComponentRequestVersion, H<&SourceVersion>},
    {ComponentRequestCanDo, H<&SourceCanDo>},
    {ComponentRequestClose, H<&SourceClose>},
    {ComponentRequestOpen, H<&SourceOpen>},
});

constexpr auto kRange0 = RangeTable<6>(0x000, {
    {1, kAnswerZero},
    {3, kAnswerZero},
    {SoundRequestPullBuffer, H<&SourcePull>},
    {SoundRequestSetOutputFormat, H<&SourceSetOutputFormat>},
});

// Nine slots from 0x100 reach 264, the start-buffer request; the table above needs six to reach 5.
constexpr auto kRange1 = RangeTable<9>(0x100, {
    {257, kAnswerZero},
    {258, kAnswerZero},
    {SoundRequestGetInfo, H<&SourceGetInfo>},
    {SoundRequestSetInfo, H<&SourceSetInfo>},
    {261, kAnswerZero},
    {SoundRequestStop, H<&SourceStop>},
    {263, kAnswerZero},
    {SoundRequestStartBuffer, H<&SourceStartBuffer>},
});

// The 6 and 9 repeat the sizes of the two tables and must change with them.
constexpr RequestRange kRanges[] = {{6, kRange0.data()}, {9, kRange1.data()}};
constexpr ComponentFrame kFrame{kNegative.data(), 6, kRanges, 2, 8, DelegateWord::None};

ComponentResult SourceCanDo(SourceStorage* s, int16_t selector) { return FrameCanDo(kFrame, s, selector); }

ComponentResult SourceDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kFrame, params, storage);
}

SourceStorage* StorageOf(ComponentInstance source) {
    // Storage of another component must not be cast to SourceStorage. The second test covers the
    // time before registration, when an instance that yields None would otherwise match.
    if (ComponentFromInstance(source) != g_registered || g_registered == Component::None) return nullptr;
    return static_cast<SourceStorage*>(ComponentGetStorage(source));
}

}  // namespace

void RegisterSoundPacketSource() {
    // Registers again if the registry no longer knows the component, so repeated calls are fine.
    if (g_registered != Component::None && RegistrationOf(g_registered) != nullptr) return;
    ComponentRegistration r;
    r.description = {kSoundPacketSourceType, kSoundPacketSourceSubType, FourCharCode("host"), 0, 0};
    r.name = "Sound packet source";
    r.entry = &SourceDispatch;
    g_registered = RegisterComponent(r);
}

OSErr SoundPacketSourceLoad(ComponentInstance source, SoundSourceScript script) {
    SourceStorage* s = StorageOf(source);
    if (s == nullptr) return static_cast<OSErr>(ErrBadComponentInstance);
    s->script = std::move(script);
    s->next = 0;
    s->status.served = 0;
    s->status.ended = false;
    // Reads s->script, since the parameter has been moved from by now.
    s->status.total = ServedTotal(s->script);
    return 0;
}

bool SoundPacketSourceGetStatus(ComponentInstance source, SoundPacketSourceStatus* out) {
    SourceStorage* s = StorageOf(source);
    if (s == nullptr || out == nullptr) return false;
    *out = s->status;
    return true;
}

std::vector<SoundSourceBuffer> FixedPacketBuffers(const uint8_t* data, size_t size, const CompressionInfoRecord& info,
                                                  uint32_t packetsPerBuffer, size_t* leftover) {
    std::vector<SoundSourceBuffer> out;
    const size_t packetBytes = info.bytesPerFrame;
    // Without a packet size or a count per buffer the division and the loop could not work, so the
    // whole input is reported as left over.
    if (packetBytes == 0 || packetsPerBuffer == 0) {
        if (leftover != nullptr) *leftover = size;
        return out;
    }
    const size_t packets = size / packetBytes;
    for (size_t first = 0; first < packets; first += packetsPerBuffer) {
        // The last buffer may be shorter. With 110 bytes, 34 a packet and 2 packets a buffer there
        // are 3 packets: buffers of 68 and 34 bytes, and 8 bytes left over.
        const size_t n = std::min<size_t>(packetsPerBuffer, packets - first);
        SoundSourceBuffer b;
        b.bytes.assign(data + first * packetBytes, data + (first + n) * packetBytes);
        b.sampleCount = static_cast<uint32_t>(n * info.samplesPerPacket);
        out.push_back(std::move(b));
    }
    if (leftover != nullptr) *leftover = size - packets * packetBytes;
    return out;
}

std::vector<SoundSourceBuffer> VariablePacketBuffers(const uint8_t* data, size_t size,
                                                     const std::vector<uint32_t>& packetSizes,
                                                     uint32_t samplesPerPacket, size_t* leftover) {
    std::vector<SoundSourceBuffer> out;
    size_t at = 0;
    for (uint32_t packet : packetSizes) {
        // n is never more than what is left, so size - at cannot wrap. With 100 bytes and sizes
        // 60, 60, 10 the buffers get 60 and 40, and the third size finds nothing and ends the
        // loop.
        const size_t n = std::min<size_t>(packet, size - at);
        // A listed size of 0 ends the loop too, and the remaining bytes count as left over.
        if (n == 0) break;
        SoundSourceBuffer b;
        b.bytes.assign(data + at, data + at + n);
        b.sampleCount = samplesPerPacket;
        // Packets differ in size, so each record has to carry its own byte count.
        b.extended = true;
        at += n;
        out.push_back(std::move(b));
    }
    if (leftover != nullptr) *leftover = size - at;
    return out;
}

}  // namespace host
