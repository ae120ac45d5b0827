// Effect descriptions and parameter atoms, all chosen by the input, played
// by Dissolve, Push or Slide over generic effect playback through the
// framework's decompression path: the description either as raw bytes or
// built of 'src ' atoms (leaves, nested effects, names the side data has or
// lacks) and parameter atoms ('pcnt', 'angl', 'from') of any length or as
// tweens, the sources' queued frames of any size (or without data), the
// destination's format and rectangle, and the times of up to four frames.
// Every buffer is exactly as large as it claims, so the sanitizer catches
// any access outside it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "host/component_registry.h"
#include "host/effect_hooks.h"
#include "host/standins.h"
#include "platform/atoms.h"
#include "platform/effects.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

// The input first fills three sources with queued frames, then yields the effect description,
// which is sent as the frame's data. An effect component is opened, given a time base, prepared,
// and asked for one to four frames at times that may jump either way. Results of the frames are
// ignored. The request, the source list and the queues are linked by bare pointers into local
// objects, so the component is closed before any of them goes away. When the input runs out, the
// provider returns the lowest value of each range, which ends the loops and the recursion.
constexpr OSType kEffects[] = {FourCharCode("dslv"), FourCharCode("push"), FourCharCode("slid")};
constexpr PixelFormat kFormats[] = {16, 32, FourCharCode("L555"), FourCharCode("L565"), FourCharCode("BGRA"),
                                    FourCharCode("ABGR"), FourCharCode("RGBA"), 8, 24};
constexpr OSType kNames[] = {FourCharCode("srcA"), FourCharCode("srcB"), FourCharCode("srcC")};
constexpr OSType kParameters[] = {FourCharCode("pcnt"), FourCharCode("angl"), FourCharCode("from"),
                                  FourCharCode("twnt"), FourCharCode("data")};

void Register() { testsupport::RequireLibraryComponents(); }

// Four-character codes go into atoms high byte first whatever the host's order: 'srcA' becomes the
// bytes s, r, c, A.
std::vector<uint8_t> BigEndian32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// 'src ' children of parent: leaves naming a source, or nested effects.
void AddSources(FuzzedDataProvider& in, AtomContainer c, Atom parent, int depth) {
    const int count = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < count; ++i) {
        // Half the ids count up from 1; the rest may repeat one already used or be zero or
        // negative, so an insertion can fail.
        const AtomID id = in.ConsumeBool() ? AtomID(i + 1) : in.ConsumeIntegralInRange<AtomID>(-1, 5);
        // The depth limit bounds the recursion. It starts at 1, so the deepest call has depth 40
        // and adds leaves only.
        if (depth < 40 && in.ConsumeIntegralInRange(0, 4) == 0) {
            Atom nested = 0;
            if (AtomInsertChild(c, parent, kEffectSourceAtomType, id, 0, 0, nullptr, &nested) != noErr) continue;
            if (in.ConsumeBool()) {
                const auto what = BigEndian32(in.PickValueInArray(kEffects));
                // A length below 4 cuts the effect's code short; 0 leaves the atom empty.
                AtomInsertChild(c, nested, kEffectWhatAtomType, 1, 0, in.ConsumeIntegralInRange(0, 4), what.data(),
                                nullptr);
            }
            AddSources(in, c, nested, depth + 1);
        } else {
            auto name = BigEndian32(in.PickValueInArray(kNames));
            AtomInsertChild(c, parent, kEffectSourceAtomType, id, 0, in.ConsumeIntegralInRange(0, 4), name.data(),
                            nullptr);
        }
    }
}

// Parameter atoms at the root: constants of any length, or tween atoms.
void AddParameters(FuzzedDataProvider& in, AtomContainer c) {
    const int count = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        const OSType type = in.PickValueInArray(kParameters);
        const AtomID id = in.ConsumeBool() ? 1 : in.ConsumeIntegralInRange<AtomID>(0, 3);
        if (in.ConsumeBool()) {
            // The atom's length is that of the bytes received, which may be fewer than the number
            // drawn.
            const auto bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 12));
            AtomInsertChild(c, kAtomRoot, type, id, 0, Size(bytes.size()), bytes.data(), nullptr);
            continue;
        }
        // Inserted without data, because its contents are the child atoms added below; if that
        // fails there is no parent to add them to.
        Atom tween = 0;
        if (AtomInsertChild(c, kAtomRoot, type, id, 0, 0, nullptr, &tween) != noErr) continue;
        const int children = in.ConsumeIntegralInRange(0, 3);
        for (int k = 0; k < children; ++k) {
            const OSType childType = in.ConsumeBool() ? FourCharCode("twnt") : FourCharCode("data");
            const auto bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 24));
            AtomInsertChild(c, tween, childType, in.ConsumeIntegralInRange<AtomID>(1, 2), 0, Size(bytes.size()),
                            bytes.data(), nullptr);
        }
    }
}

std::vector<uint8_t> MakeDescription(FuzzedDataProvider& in) {
    // One description in four is plain bytes with no atom structure built for it.
    if (in.ConsumeIntegralInRange(0, 3) == 0) return in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 256));
    AtomContainer c = nullptr;
    if (AtomContainerNew(&c) != noErr) return {};
    AddSources(in, c, kAtomRoot, 1);
    AddParameters(in, c);
    // The bytes are copied out before the container is freed, so the description is a block of
    // exactly the container's size.
    std::vector<uint8_t> bytes(*c, *c + HandleGetSize(c));
    AtomContainerFree(c);
    // A cut or a lying size word.
    if (in.ConsumeIntegralInRange(0, 7) == 0 && !bytes.empty()) bytes.resize(in.ConsumeIntegralInRange<size_t>(0, bytes.size()));
    return bytes;
}

// Owns all that one source's record points to. The record points at the queue inside the same
// object and the queue at the entries, so a filled Source must stay where it is; the entry
// function keeps them in a fixed array. Deques leave references to their elements valid as they
// grow. The descriptions are handles and need the destructor to free them.
struct Source {
    DecompressSourceRecord record{};
    SourceFrameQueue queue{};
    std::deque<SourceFrameEntry> entries;
    std::deque<std::vector<uint8_t>> pixels;
    std::vector<ImageFormatHandle> descriptions;
    ~Source() {
        for (ImageFormatHandle h : descriptions) HandleFree(h);
    }
    // Ignores all but the refcon, which is the result itself: -50 stored as an unsigned
    // pointer-sized value becomes -50 again when narrowed to OSErr.
    static OSErr Procedure(uintptr_t answer, uint32_t, ImageFormatHandle, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t) {
        return OSErr(answer);
    }
};

void FillSource(FuzzedDataProvider& in, Source* s, OSType name, int width, int height) {
    s->record.type = name;
    if (in.ConsumeBool()) {
        s->record.prepareProc = &Source::Procedure;
        // The refcon is the answer: now and then an error.
        s->record.prepareRefcon = in.ConsumeIntegralInRange(0, 8) == 0 ? uintptr_t(-50) : 0;
    }
    const int frames = in.ConsumeIntegralInRange(0, 3);
    if (frames == 0 && in.ConsumeBool()) return;   // neither description nor queue
    // Without frames the record gets either no queue or one whose first entry is null; with frames
    // it has a queue.
    s->record.frameQueue = frames > 0 || in.ConsumeBool() ? &s->queue : nullptr;
    for (int i = 0; i < frames; ++i) {
        ImageFormatRecord r{};
        r.recordSize = kImageFormatRecordSize;
        const PixelFormat f = in.PickValueInArray(kFormats);
        // The codec type and the depth are drawn separately, so they may contradict each other.
        r.codecType = in.ConsumeBool() ? kCodecTypeRaw : f;
        r.depth = int16_t(in.ConsumeBool() ? 32 : 16);
        r.width = int16_t(in.ConsumeBool() ? width : in.ConsumeIntegralInRange(0, 40));
        r.height = int16_t(in.ConsumeBool() ? height : in.ConsumeIntegralInRange(0, 40));
        Handle h = nullptr;
        HandleFromBytes(&r, &h, sizeof r);
        s->descriptions.push_back(h);
        // Counts four bytes for each pixel whatever the depth, after raising negative sizes to 0:
        // 40 by 40 gives 6400. The block is either that size or anything from empty to 8 bytes
        // more.
        const size_t full = size_t(std::max<int>(r.width, 0)) * std::max<int>(r.height, 0) * 4;
        s->pixels.emplace_back(in.ConsumeBool() ? full : in.ConsumeIntegralInRange<size_t>(0, full + 8), 0x5A);
        SourceFrameEntry e{};
        e.description = h;
        const int dataKind = in.ConsumeIntegralInRange(0, 9);
        // Of ten values, one gives a null pointer and one a pointer with all bits set; dataSize
        // below still gives the block's size in both cases.
        e.data = dataKind == 0 ? nullptr
                 : dataKind == 1 ? reinterpret_cast<uint8_t*>(intptr_t{-1})
                                 : s->pixels.back().data();
        e.dataSize = uint32_t(s->pixels.back().size());
        // Times are not sorted: entries may overlap, leave gaps, start before 0 or last no time at
        // all.
        e.startTime = in.ConsumeIntegralInRange<int32_t>(-10, 700);
        e.duration = in.ConsumeIntegralInRange<uint32_t>(0, 700);
        s->entries.push_back(e);
    }
    // Linked once all entries exist. Writing i + 1 < size keeps an empty deque from wrapping below
    // zero, and the last entry keeps its null next.
    for (size_t i = 0; i + 1 < s->entries.size(); ++i) s->entries[i].next = &s->entries[i + 1];
    s->queue.first = s->entries.empty() ? nullptr : &s->entries.front();
    // Shares the first frame's handle; the descriptions vector still owns it and frees it once.
    if (!s->descriptions.empty() && in.ConsumeBool()) s->record.description = s->descriptions.front();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    Register();
    FuzzedDataProvider in(input, size);
    const OSType effect = in.PickValueInArray(kEffects);
    const PixelFormat format = in.PickValueInArray(kFormats);
    const int width = in.ConsumeIntegralInRange(0, 40);
    const int height = in.ConsumeIntegralInRange(0, 40);
    const int pixelSize = format == 16 || format == FourCharCode("L555") || format == FourCharCode("L565") ? 16
                          : format == 8                                                                    ? 8
                          : format == 24                                                                   ? 24
                                                                                                           : 32;
    // At least one pixel wide even for width 0, so the buffer is not empty: width 0 at 16 bits
    // without padding gives 2 bytes.
    const uint32_t rowBytes = uint32_t(std::max(width, 1) * pixelSize / 8 + in.ConsumeIntegralInRange(0, 3));
    std::vector<uint8_t> pixels(size_t(rowBytes) * std::max(height, 1));

    Source sources[3];
    for (int i = 0; i < 3; ++i) FillSource(in, &sources[i], kNames[i], width, height);
    DecompressSourceRecord* list = nullptr;
    const int listed = in.ConsumeIntegralInRange(0, 3);
    // Built from the back so that the list starts with srcA. With listed at 2 it is srcA, srcB,
    // and a leaf naming srcC finds no record of that name.
    for (int i = listed - 1; i >= 0; --i) {
        sources[i].record.next = list;
        list = &sources[i].record;
    }
    std::vector<uint8_t> description = MakeDescription(in);

    ComponentInstance instance = ComponentInstance::None;
    // Nothing needs freeing by hand here, as the sources release their own handles.
    if (ComponentOpenDefaultOut(FourCharCode("imdc"), effect, &instance) != noErr) return 0;
    TimeBase timeBase = host::TimeBaseNew();
    // The rate is 1.0 or -1.0 in 16.16, so time may also run backwards.
    host::TimeBaseSetRate(timeBase, in.ConsumeBool() ? 0x10000 : -0x10000);
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = effect;
    r.width = int16_t(width);
    r.height = int16_t(height);
    r.depth = 32;
    ImageFormatHandle imageDescription = nullptr;
    HandleFromBytes(&r, reinterpret_cast<Handle*>(&imageDescription), sizeof r);
    TransformMatrix matrix;
    MatrixSetIdentity(&matrix);
    FrameClockRecord clock{in.ConsumeIntegralInRange<int64_t>(-5, 5), 600, in.ConsumeIntegralInRange<uint32_t>(0, 700)};
    CodecCapabilityRecord caps{};
    DecompressRequestRecord request{};
    request.sequence = 1;
    request.imageDescription = imageDescription;
    request.capabilities = &caps;
    request.sourceRect = {0, 0, int16_t(height), int16_t(width)};
    request.matrix = &matrix;
    request.frameClock = &clock;
    request.destination.baseAddress = pixels.data();
    request.destination.rowBytes = rowBytes;
    // The bounds are at least 1 by 1, while the destination rectangle keeps the chosen size and
    // may be empty.
    request.destination.bounds = {0, 0, int16_t(std::max(height, 1)), int16_t(std::max(width, 1))};
    request.destination.pixelSize = int16_t(pixelSize);
    request.destination.pixelFormat = format;
    request.destinationRect = {0, 0, int16_t(height), int16_t(width)};
    request.data = description.empty() ? nullptr : description.data();
    request.bytesAvailable = uint32_t(description.size());
    request.sources = list;
    request.sourceChangeSeed = 1;

    // Sent before the prepare request, so the component has its clock by the time it sees the
    // first sources.
    ComponentSendRequest(instance, CodecRequestSetTimeBase, timeBase);
    request.changeFlags = kChangeNewSequence | kChangeDestination;
    if (ComponentSendRequest(instance, CodecRequestPrepareDecompress, &request) == noErr) {
        const int frames = in.ConsumeIntegralInRange(1, 4);
        for (int i = 0; i < frames; ++i) {
            host::TimeBaseSetTime(timeBase, in.ConsumeIntegralInRange<int64_t>(-10, 800), 600);
            // Each frame is sent as a single band, both first and last. The destination is marked
            // as changed on the first frame only, and the new-sequence flag is not repeated.
            request.changeFlags = kChangeFirstBand | kChangeLastBand | (i == 0 ? kChangeDestination : 0u);
            // Otherwise the seed of the frame before is kept, which tells the component that the
            // sources are the same.
            if (in.ConsumeIntegralInRange(0, 3) == 0) request.sourceChangeSeed = in.ConsumeIntegral<uint16_t>();
            if (in.ConsumeIntegralInRange(0, 3) == 0) request.frameNumber = in.ConsumeIntegralInRange<uint32_t>(0, 3);
            host::SetBlitterNotNowCount(in.ConsumeIntegralInRange(0, 7) == 0 ? 1 : 0);
            request.startLine = 0;
            request.stopLine = height;
            ComponentSendRequest(instance, CodecRequestDecompressBand, &request);
        }
    }
    // This count is set outside the instance, so it is cleared to keep it from reaching the next
    // run.
    host::SetBlitterNotNowCount(0);
    // Closed before the time base it was given is disposed of and before the image description is
    // freed.
    ComponentClose(instance);
    host::TimeBaseDispose(timeBase);
    HandleFree(imageDescription);
    return 0;
}
