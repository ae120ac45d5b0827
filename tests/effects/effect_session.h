// The effects as the framework meets them: the component library loaded and
// registered through its own registration entry, an effect opened by its
// effect type, its sources queued as decompress sources in the pixels the
// test gives, and frames drawn on a time base into a guarded destination.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host/component_registry.h"
#include "host/effect_hooks.h"
#include "host/memory_hooks.h"
#include "host/standins.h"
#include "platform/atoms.h"
#include "platform/effects.h"
#include "platform/memory.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/guarded_picture.h"
#include "tests/support/library_components.h"

namespace effecttest {

inline constexpr OSType kDissolve = FourCharCode("dslv");
inline constexpr OSType kPush = FourCharCode("push");
inline constexpr OSType kSlide = FourCharCode("slid");
inline constexpr OSType kNameA = FourCharCode("srcA");
inline constexpr OSType kNameB = FourCharCode("srcB");
inline constexpr uint32_t kScale = 600;
inline constexpr uint32_t kDuration = 600;
inline constexpr Fixed kOne = 0x10000;

inline void LoadLibraryOnce() {
    std::string error;
    ASSERT_EQ(testsupport::LoadComponentLibraryOnce(VMK_LIBRARY_PATH, &error), noErr) << error;
}

inline int BytesOf(PixelFormat f) {
    return (f == 16 || f == FourCharCode("L555") || f == FourCharCode("L565")) ? 2 : 4;
}

// ---- Effect descriptions ------------------------------------------------------

inline std::vector<uint8_t> BigEndian32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// An atom container built with the framework's atom services.
class Description {
public:
    Description() { AtomContainerNew(&c_); }
    ~Description() { AtomContainerFree(c_); }
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;

    Atom Leaf(Atom parent, OSType type, AtomID id, const std::vector<uint8_t>& data) {
        Atom a = 0;
        EXPECT_EQ(AtomInsertChild(c_, parent, type, id, 0, Size(data.size()), data.data(), &a), noErr);
        return a;
    }
    Atom Source(Atom parent, AtomID id, OSType name) {
        return Leaf(parent, kEffectSourceAtomType, id, BigEndian32(name));
    }
    // A nested effect: a 'src ' with a 'what' child; its sources are added to it.
    Atom Nested(Atom parent, AtomID id, OSType effect) {
        Atom a = 0;
        EXPECT_EQ(AtomInsertChild(c_, parent, kEffectSourceAtomType, id, 0, 0, nullptr, &a), noErr);
        Leaf(a, kEffectWhatAtomType, 1, BigEndian32(effect));
        return a;
    }
    Atom Word(OSType type, uint32_t value) { return Leaf(kAtomRoot, type, 1, BigEndian32(value)); }
    // Two root sources named A and B.
    Description& TwoSources() {
        Source(kAtomRoot, 1, kNameA);
        Source(kAtomRoot, 2, kNameB);
        return *this;
    }
    std::vector<uint8_t> Bytes() const { return {*c_, *c_ + HandleGetSize(c_)}; }
    AtomContainer Container() const { return c_; }

private:
    AtomContainer c_ = nullptr;
};

// ---- Sources -----------------------------------------------------------------

// One decompress source with a queue of timed frames, all in one format.
struct QueuedSource {
    DecompressSourceRecord record{};
    SourceFrameQueue queue{};
    std::deque<SourceFrameEntry> entries;
    std::deque<std::vector<uint8_t>> pixels;
    std::vector<ImageFormatHandle> descriptions;
    bool withProcedure = true;
    int procedureCalls = 0;
    OSErr procedureAnswer = noErr;
    std::vector<uint8_t> lastWanted;   // the last description asked for

    QueuedSource() = default;
    QueuedSource(const QueuedSource&) = delete;
    QueuedSource& operator=(const QueuedSource&) = delete;
    ~QueuedSource() {
        for (ImageFormatHandle h : descriptions) HandleFree(h);
    }

    static OSErr Procedure(uintptr_t refcon, uint32_t, ImageFormatHandle wanted, uint32_t, uint32_t, uint32_t,
                           uint32_t, uint32_t) {
        auto* s = reinterpret_cast<QueuedSource*>(refcon);
        s->procedureCalls += 1;
        if (wanted != nullptr && *wanted != nullptr) s->lastWanted.assign(*wanted, *wanted + HandleGetSize(wanted));
        return s->procedureAnswer;
    }

    // Names the source and queues one frame of the pixels (width x height
    // in format, rows without padding) from start for duration.
    void Queue(OSType name, PixelFormat format, int width, int height, std::vector<uint8_t> data,
               int32_t start = 0, uint32_t duration = kDuration, uint32_t size = UINT32_MAX) {
        record.type = name;
        record.frameQueue = &queue;
        record.prepareProc = withProcedure ? &Procedure : nullptr;
        record.prepareRefcon = reinterpret_cast<uintptr_t>(this);
        ImageFormatRecord r{};
        r.recordSize = kImageFormatRecordSize;
        r.codecType = (format == 16 || format == 32) ? kCodecTypeRaw : format;
        r.width = int16_t(width);
        r.height = int16_t(height);
        r.frameCount = 1;
        r.depth = int16_t(BytesOf(format) * 8);
        r.colorTableId = -1;
        Handle h = nullptr;
        HandleFromBytes(&r, &h, sizeof r);
        descriptions.push_back(h);
        pixels.push_back(std::move(data));
        SourceFrameEntry e{};
        e.description = h;
        e.data = pixels.back().data();
        e.dataSize = size == UINT32_MAX ? uint32_t(pixels.back().size()) : size;
        e.startTime = start;
        e.duration = duration;
        if (!entries.empty()) {
            entries.back().next = nullptr;
        }
        entries.push_back(e);
        for (size_t i = 0; i + 1 < entries.size(); ++i) entries[i].next = &entries[i + 1];
        queue.first = &entries.front();
    }
};

// ---- The framework's side ----------------------------------------------------------

// Keeps the counts of handles, blocks and open instances and checks that a
// test leaves them as it found them.
class EffectTest : public testsupport::LeakCheckedTest {
protected:
    void SetUp() override {
        LoadLibraryOnce();
        StartLeakCheck();
        tweens_ = host::LiveTweenCount();
    }
    void TearDown() override {
        host::SetBlitterNotNowCount(0);
        ExpectNoLeaks();
        EXPECT_EQ(host::LiveTweenCount(), tweens_) << "tweens left";
    }

private:
    int tweens_ = 0;
};

// One effect instance playing into a destination of the given format.
class EffectSession {
public:
    EffectSession(OSType effect, PixelFormat format, int width, int height)
        : destination(width, height, BytesOf(format) * 8, format, 3) {
        openResult = ComponentOpenDefaultOut(FourCharCode("imdc"), effect, &instance);
        timeBase = host::TimeBaseNew();
        ImageFormatRecord r{};
        r.recordSize = kImageFormatRecordSize;
        r.codecType = effect;
        r.width = int16_t(width);
        r.height = int16_t(height);
        r.frameCount = 1;
        r.depth = 32;
        r.colorTableId = -1;
        HandleFromBytes(&r, reinterpret_cast<Handle*>(&imageDescription), sizeof r);
        MatrixSetIdentity(&matrix);
        clock = {0, kScale, kDuration};
        request.sequence = 0x5E000001;
        request.imageDescription = imageDescription;
        request.capabilities = &caps;
        request.sourceRect = {0, 0, int16_t(height), int16_t(width)};
        request.matrix = &matrix;
        request.quality = 512;
        request.frameClock = &clock;
        request.sourceChangeSeed = 1;
        SetDestination(destination.map.bounds);
    }
    ~EffectSession() {
        if (instance != ComponentInstance::None) ComponentClose(instance);
        host::TimeBaseDispose(timeBase);
        HandleFree(imageDescription);
    }
    EffectSession(const EffectSession&) = delete;
    EffectSession& operator=(const EffectSession&) = delete;

    void SetDestination(RectRecord rect) {
        request.destination = destination.map;
        request.destinationRect = rect;
        prepared = false;
    }
    // The sources, in order, as the request's side-data list.
    void UseSources(std::initializer_list<QueuedSource*> sources) {
        DecompressSourceRecord* next = nullptr;
        for (auto it = std::rbegin(sources); it != std::rend(sources); ++it) {
            (*it)->record.next = next;
            next = &(*it)->record;
        }
        request.sources = next;
    }
    void UseDescription(const std::vector<uint8_t>& bytes) {
        description = bytes;
        request.data = description.empty() ? nullptr : description.data();
        request.bytesAvailable = uint32_t(description.size());
    }

    ComponentResult Prepare() {
        ComponentSendRequest(instance, CodecRequestSetTimeBase, timeBase);
        caps = {};
        request.pixelFormatList = nullptr;
        request.changeFlags = kChangeNewSequence | kChangeDestination;
        const ComponentResult r = ComponentSendRequest(instance, CodecRequestPrepareDecompress, &request);
        prepared = r == noErr;
        return r;
    }

    // Draws the frame at time t of the effect (prepares first when needed).
    ComponentResult DrawAt(int64_t t) {
        uint32_t flags = kChangeFirstBand | kChangeLastBand;
        if (!prepared) {
            if (ComponentResult r = Prepare(); r != noErr) return r;
            flags |= kChangeNewSequence | kChangeDestination;
        }
        host::TimeBaseSetTime(timeBase, t, kScale);
        request.startLine = 0;
        request.stopLine = request.destinationRect.bottom - request.destinationRect.top;
        request.changeFlags = flags;
        return ComponentSendRequest(instance, CodecRequestDecompressBand, &request);
    }

    ComponentInstance instance = ComponentInstance::None;
    ComponentResult openResult = noErr;
    testsupport::GuardedPicture destination;
    TimeBase timeBase = TimeBase::None;
    ImageFormatHandle imageDescription = nullptr;
    TransformMatrix matrix{};
    FrameClockRecord clock{};
    CodecCapabilityRecord caps{};
    DecompressRequestRecord request{};
    std::vector<uint8_t> description;
    bool prepared = false;
};

// ---- Pixels ----------------------------------------------------------------------

// A picture of width x height pixels in a format, rows without padding,
// each pixel a value the test can tell apart.
inline std::vector<uint8_t> PatternPixels(PixelFormat format, int width, int height, uint32_t seed) {
    const int bytes = BytesOf(format);
    std::vector<uint8_t> out(size_t(width) * height * bytes);
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = uint8_t(x >> 8);
    }
    return out;
}

// The destination's pixels as rows without padding.
inline std::vector<uint8_t> Packed(const testsupport::GuardedPicture& p) {
    std::vector<uint8_t> out;
    for (int y = 0; y < p.height; ++y) {
        const auto row = p.RowBytes(y, size_t(p.width) * p.bytesPerPixel);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace effecttest
