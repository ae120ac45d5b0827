// The Dissolve effect: a cross-fade from its first source to its second,
// drawn by the framework's blend blitter. Dissolve opens generic effect
// playback as its base, which drives it with the effect requests; it keeps
// the blitter told about its sources and destination, reads the animated
// percentage 'pcnt' once per effect, turns it into a level for every frame
// and holds a record for each frame begun and not yet drawn.
#include <algorithm>
#include <new>

#include "effects/effect_parameters.h"
#include "frame/codec_info.h"
#include "frame/frame_values.h"
#include "frame/shared_handlers.h"
#include "platform/effects.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "platform/queues.h"
#include "platform/sequences.h"

namespace {

using namespace frame;
using namespace effects;

constexpr int16_t kDissolveCodecInfoId = -19098;
// The number of frames that can be begun and not yet drawn or cancelled; with all 30 waiting, the
// next begin is refused.
constexpr int kFrameRecords = 30;
// Any one of these change flags makes DissolveBegin send the destination again and forget which
// sources the blitter has.
constexpr uint32_t kRedoSourcesFlags = 0xA1C;
constexpr OSType kPercent = FourCharCode("pcnt");

// A record is in one of two places: on the free list, linked by nextFree, or in the inProgress
// queue, linked by element. DissolveBegin moves it to the queue and FinishFrame moves it back.
struct DissolveFrameRecord {
    QueueElement element;          // first: the queue's element is the record
    DissolveFrameRecord* nextFree;
    int32_t level;                 // 0 .. 255
};

struct DissolveStorage {
    StorageWithTarget words;       // self, target, the effect player (the delegate)
    ComponentInstance blitter;
    // Becomes 1 once the context and the percentage have both been made, and returns to 0 when the
    // frame number or effect duration changes.
    uint32_t parametersRead;
    uint32_t lastFrameNumber;
    uint32_t lastEffectDuration;
    // The seed of the last source set the blitter accepted in full; a request with another seed
    // makes DissolveBegin send the sources again.
    uint32_t lastSourceSeed;
    EffectParameterContext context;
    EffectParameter percent;
    QueueHeader inProgress;
    DissolveFrameRecord records[kFrameRecords];
    DissolveFrameRecord* freeList;
};
// The dispatch frame names its delegate by position, as the third word of the storage, so words
// must stay at the front.
static_assert(offsetof(DissolveStorage, words) == 0);

// The storage is attached to the instance before the two components are opened. If either open
// fails, whatever was opened is closed, the storage is detached and then freed, so that the close
// handler finds null instead of a freed block.
ComponentResult DissolveOpen(DissolveStorage*, ComponentInstance self) {
    void* block = PtrAllocClear(sizeof(DissolveStorage));
    if (block == nullptr) return MemLastError();
    auto* s = new (block) DissolveStorage{};
    ComponentSetStorage(self, s);
    s->words.self = self;
    s->words.target = self;
    OSErr err = ComponentOpenDefaultOut(FourCharCode("imdc"), kEffectPlaybackSubType, &s->words.base);
    if (err == noErr) {
        err = ComponentOpenDefaultOut(kBlitterType, kBlendBlitterSubType, &s->blitter);
        if (err != noErr) ComponentClose(s->words.base);
    }
    if (err != noErr) {
        ComponentSetStorage(self, nullptr);
        PtrFree(s);
        return err;
    }
    ComponentSetTarget(s->words.base, self);
    ComponentSetTarget(s->blitter, self);
    // Chains the records in array order, 0 to 1 and so on up to 29, whose link is null and marks
    // the end of the free list.
    for (int i = 0; i < kFrameRecords; ++i) s->records[i].nextFree = i + 1 < kFrameRecords ? &s->records[i + 1] : nullptr;
    s->freeList = &s->records[0];
    return noErr;
}

ComponentResult DissolveClose(DissolveStorage* s, ComponentInstance) {
    // There is no storage when the open failed, and then nothing is left to release.
    if (s == nullptr) return noErr;
    EffectDisposeParameter(&s->percent);
    EffectDisposeParameterContext(&s->context);
    if (s->blitter != ComponentInstance::None) ComponentClose(s->blitter);
    if (s->words.base != ComponentInstance::None) ComponentClose(s->words.base);
    PtrFree(s);
    return noErr;
}

// Declared ahead because the handler table names it, while its body needs the dispatch frame built
// from that table.
ComponentResult DissolveCanDo(DissolveStorage* s, int16_t selector);

// The base and the blitter get the same target, so the whole chain calls the outermost component.
// words.self stays as it was and still names this instance.
ComponentResult DissolveSetTarget(DissolveStorage* s, ComponentInstance target) {
    s->words.target = target;
    ComponentSetTarget(s->words.base, target);
    ComponentSetTarget(s->blitter, target);
    return noErr;
}

ComponentResult DissolveGetInfo(DissolveStorage* s, CodecInfoRecord* info) {
    return CopyCodecInfoResource(s->words.self, kDissolveCodecInfoId, info);
}

ComponentResult DissolveSetUp(DissolveStorage* s, DecompressRequestRecord* request) {
    return BlitterSetUp(s->blitter, request);
}

// Asks the framework to rebuild the decompression: the same matrix set
// twice, nudged and then as it was.
void NudgeSequenceMatrix(const DecompressRequestRecord& request) {
    TransformMatrix m;
    if (request.matrix != nullptr) {
        m = *request.matrix;
    } else {
        MatrixSetIdentity(&m);
    }
    // The change is made on a local copy, so the request's own matrix is untouched. A horizontal
    // scale of 1.0 is set as 2.0 and then as 1.0 again.
    m.matrix[0][0] += kFixedOne;
    SequenceSetMatrix(request.sequence, &m);
    m.matrix[0][0] -= kFixedOne;
    SequenceSetMatrix(request.sequence, &m);
}

// Tells the blitter about the frame's first two sources. 1 = the blitter
// cannot take them now.
ComponentResult SendSources(DissolveStorage* s, const DecompressRequestRecord& request, const EffectFrameRecord& frame) {
    ComponentResult result = noErr;
    int count = 0;
    EffectSourceRecord* record = frame.firstSource;
    for (int32_t index = 0; index < 2 && record != nullptr; ++index, record = record->next) {
        ++count;
        const ComponentResult r = ComponentSendRequest(s->blitter, BlitterRequestSetSource, index, record);
        // A positive answer ends the frame at once. The seed is not recorded, so a later begin
        // sends the sources again.
        if (r > 0) {
            NudgeSequenceMatrix(request);
            return ErrEffectFrameRefused;
        }
        // The first error is the frame's.
        if (r < 0 && result == noErr) result = r;
    }
    if (result != noErr) return result;
    // Clears the places that have no source: with one source given, count is 1 and index 1 is sent
    // null, so the blitter does not keep an earlier frame's second source.
    for (int32_t index = count; index < 2; ++index) {
        const ComponentResult r =
            ComponentSendRequest(s->blitter, BlitterRequestSetSource, index, static_cast<EffectSourceRecord*>(nullptr));
        if (r != noErr) return r > 0 ? ErrEffectFrameRefused : r;
    }
    // Recorded only after both places were accepted; after an error the old seed stays and the
    // sources still count as changed.
    s->lastSourceSeed = request.sourceChangeSeed;
    return noErr;
}

ComponentResult DissolveBegin(DissolveStorage* s, DecompressRequestRecord* request, EffectFrameRecord* frame) {
    if (request == nullptr || frame == nullptr) return ErrBadParameter;
    // The record is only looked at here and leaves the free list at the very end, so an error on
    // the way needs no cleanup of the list.
    DissolveFrameRecord* record = s->freeList;
    if (record == nullptr) return ErrEffectFrameRefused;
    frame->effectWord = record;
    frame->taken = 1;
    if ((request->changeFlags & kRedoSourcesFlags) != 0) {
        // With the seed at 0, a request carrying any other seed counts as changed below, and the
        // sources follow the new destination.
        s->lastSourceSeed = 0;
        const ComponentResult r = ComponentSendRequest(s->blitter, BlitterRequestSetDestination, &request->destination,
                                                       &request->destinationRect);
        if (r != noErr) return r;
    }
    ComponentResult result = noErr;
    if (request->sourceChangeSeed != s->lastSourceSeed) result = SendSources(s, *request, *frame);
    // The percentage belongs to one effect, told apart by frame number and duration. When either
    // differs, the old parameter and context are released and read afresh below.
    if (frame->frameNumber != s->lastFrameNumber || frame->effectDuration != s->lastEffectDuration) {
        EffectDisposeParameter(&s->percent);
        EffectDisposeParameterContext(&s->context);
        s->parametersRead = 0;
        s->lastFrameNumber = frame->frameNumber;
        s->lastEffectDuration = frame->effectDuration;
    }
    if (result == noErr && s->parametersRead == 0) {
        result = EffectMakeParameterContext(&s->context, request);
        if (result == noErr) {
            result = EffectGetWordParameter(&s->context, &s->percent, kPercent, 1, 3, 0, static_cast<uint32_t>(kFixedOne),
                                            static_cast<TimeValue>(frame->effectDuration));
        }
        if (result == noErr) s->parametersRead = 1;
    }
    const TimeValue elapsed = static_cast<TimeValue>(static_cast<uint32_t>(frame->frameTime - frame->effectStart));
    if (result == noErr) {
        int32_t value = 0;
        result = EffectParameterWord(&s->percent, elapsed, &value);
        // Scales the 16.16 percentage to 0..255, dropping the fraction: 0.5 gives 127.5 and so
        // 127, while 1.0 gives 255. The clamp catches values outside the range, such as 2.0, which
        // gives 510 and ends as 255.
        const int16_t level = static_cast<int16_t>(FixedMultiply(255 * kFixedOne, value) >> 16);
        record->level = std::clamp<int32_t>(level, 0, 255);
    }
    // Exactly one of the two bytes is set to 1, depending on whether the parameters change over
    // time.
    const bool tweened = s->context.tweened != 0;
    request->effectByte190 = tweened ? 1 : 0;
    request->effectByte192 = tweened ? 0 : 1;
    // Only a frame that was begun waits for its render or cancel.
    if (result == noErr) {
        s->freeList = record->nextFree;
        record->nextFree = nullptr;
        QueueInsertElement(&record->element, &s->inProgress);
    }
    return result;
}

// Takes the frame's record out of the queue; false when the frame was not begun.
bool FinishFrame(DissolveStorage* s, const EffectFrameRecord* frame, DissolveFrameRecord** out) {
    if (frame == nullptr) return false;
    auto* record = static_cast<DissolveFrameRecord*>(frame->effectWord);
    // effectWord is a plain pointer kept in the frame, so it is used only if it points into this
    // instance's own records; null is turned away here too.
    if (record < &s->records[0] || record >= &s->records[kFrameRecords]) return false;
    // DissolveBegin sets effectWord even when it then fails. Such a record never entered the
    // queue, so the removal fails and the frame counts as not begun.
    if (QueueRemoveElement(&record->element, &s->inProgress) != noErr) return false;
    // Freeing only relinks the record and leaves level as it was, so DissolveRender can still read
    // it straight afterwards.
    record->nextFree = s->freeList;
    s->freeList = record;
    *out = record;
    return true;
}

ComponentResult DissolveRender(DissolveStorage* s, EffectFrameRecord* frame) {
    DissolveFrameRecord* record = nullptr;
    if (!FinishFrame(s, frame, &record)) return noErr;
    // One blitter serves all the frames in progress, so each frame's level is sent just before its
    // blend.
    ComponentSendRequest(s->blitter, BlitterRequestSetLevel, record->level);
    ComponentSendRequest(s->blitter, BlitterRequestBlend);
    return noErr;
}

// Only gives the record back. The result is ignored, so cancelling a frame that was not begun also
// succeeds.
ComponentResult DissolveCancel(DissolveStorage* s, EffectFrameRecord* frame) {
    DissolveFrameRecord* record = nullptr;
    FinishFrame(s, frame, &record);
    return noErr;
}

ComponentResult DissolveGetSpeed(DissolveStorage*, uint32_t, Fixed* out) {
    // The same 30.0 in 16.16 is given whatever the second argument is.
    if (out != nullptr) *out = 30 * kFixedOne;
    return noErr;
}

constexpr auto kDissolveNegative = NegativeTable<8>(
    {
        {ComponentRequestOpen, H<&DissolveOpen>},
        {ComponentRequestClose, H<&DissolveClose>},
        {ComponentRequestCanDo, H<&DissolveCanDo>},
        {ComponentRequestVersion, H<&VectorAndEffectVersion>},
        {ComponentRequestSetTarget, H<&DissolveSetTarget>},
    },
    kForward);

constexpr auto kDissolveRange0 = RangeTable<0x1C>(0, {{CodecRequestGetInfo, H<&DissolveGetInfo>}}, kForward);

constexpr auto kDissolveRange3 = RangeTable<6>(0x300,
                                               {
                                                   {EffectRequestSetUp, H<&DissolveSetUp>},
                                                   {EffectRequestBeginFrame, H<&DissolveBegin>},
                                                   {EffectRequestRenderFrame, H<&DissolveRender>},
                                                   {EffectRequestCancelFrame, H<&DissolveCancel>},
                                                   {EffectRequestGetSpeed, H<&DissolveGetSpeed>},
                                               },
                                               kForward);

// A range's index matches the high byte of its first request, so the table starting at 0x300 must
// stay at index 3; the two empty entries hold the places between.
constexpr RequestRange kDissolveRanges[] = {
    {static_cast<int16_t>(kDissolveRange0.size()), kDissolveRange0.data()},
    {0, nullptr},
    {0, nullptr},
    {static_cast<int16_t>(kDissolveRange3.size()), kDissolveRange3.data()},
};

// The delegate is the third storage word, words.base, so the generic effect player gets what
// Dissolve forwards.
constexpr ComponentFrame kDissolveFrame{kDissolveNegative.data(), 8, kDissolveRanges, 4, 8, DelegateWord::Third};
static_assert(FrameMatchesValues(FrameValuesOf("DissolveComponentDispatch"), kDissolveFrame));

// Answers from the same tables that dispatch uses, so a handler added there needs no change here.
ComponentResult DissolveCanDo(DissolveStorage* s, int16_t selector) { return FrameCanDo(kDissolveFrame, s, selector); }

}  // namespace

VMK_EXPORT ComponentResult DissolveComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kDissolveFrame, params, storage);
}
