// The tween media handler component: request table, open, initialise,
// close, idle with its live values, the next step, enable and the requests
// that only keep a setting. It builds on the generic media handler, which
// gets every request the handler does not answer itself.
#include <algorithm>
#include <cstring>
#include <new>

#include "frame/frame_values.h"
#include "media/tween/tween_handler.h"
#include "platform/byte_order.h"
#include "platform/memory.h"
#include "platform/text_numbers.h"

namespace tween_media {
namespace {

using namespace frame;

// Answers the requests sent to one tween media handler instance through constant tables: the
// dispatcher picks a function, and what the tables do not name goes on to the generic handler
// opened along with the instance. The functions share one state record, created at open, filled at
// initialise and destroyed at close. Idling is the centre: a media time selects the current
// sample, tweens are made from it, and running them sends values to the targets. Enabling, rate
// and scheduler changes are stored first and then decide whether further idles are asked for.
constexpr int16_t kHandlerNameList = -19150;
constexpr uint32_t kCapabilities = 704;
constexpr uint32_t kTweenHandlerVersion = 0x00020014;

// Idles are wanted just while the handler is enabled and the rate is not 0. The requests that set
// the scheduler, the enabled flag or the rate call this after storing the new value, since it
// reads all three from the state.
void TellScheduler(TweenHandlerState* s) {
    if (s->scheduler == IdleScheduler::None) return;
    if (s->enabled && s->rate != 0) {
        IdleSchedulerSetNow(s->scheduler);
    } else {
        IdleSchedulerSetNever(s->scheduler);
    }
}

// Reads the time base in the movie's scale, limits the 64-bit result to what a TimeValue holds,
// and maps it through the track's edits to a media time. TweenIdle takes -1 as a moment without
// media.
TimeValue CurrentMediaTime(TweenHandlerState* s) {
    TimeValueRecord now{};
    TimeBaseGetTimeRecord(s->timeBase, &now);
    TimeRecordConvertScale(&now, static_cast<uint32_t>(MovieGetTimeScale(s->movie)));
    return TrackTimeInMedia(s->track, static_cast<TimeValue>(std::clamp<int64_t>(now.value, INT32_MIN, INT32_MAX)));
}

ComponentResult TweenOpen(TweenHandlerState*, ComponentInstance self) {
    void* block = PtrAllocClear(sizeof(TweenHandlerState));
    if (block == nullptr) return MemLastError();
    // The block is raw zeroed memory, but the state holds vectors, so it has to be constructed in
    // place and later destroyed by an explicit destructor call before PtrFree.
    auto* s = new (block) TweenHandlerState{};
    s->words.self = self;
    s->words.target = self;
    s->lastTime = -1;
    s->words.base = ComponentOpenDefault(kMediaHandlerType, kGenericMediaHandlerSubType);
    if (s->words.base == ComponentInstance::None) {
        s->~TweenHandlerState();
        PtrFree(block);
        return ErrBaseNotOpened;
    }
    // Storage is set only once the base handler is open. A failed open leaves no state behind,
    // which is why TweenClose accepts a null one.
    ComponentSetStorage(self, s);
    SetTargetAndForward(&s->words, self);
    return noErr;
}

ComponentResult TweenClose(TweenHandlerState* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    ComponentClose(s->words.base);
    if (!s->targets.empty()) {
        FlushAllQueued(s);
        DisposeTargetTweens(s);
    }
    // Destroying the records vector frees only its array of pointers, so each remaining record and
    // its sample handle are released by hand. Unused slots are null. This runs even without
    // targets, because records are kept apart from them.
    for (TweenSampleRecord*& r : s->records) {
        if (r == nullptr) continue;
        HandleFree(r->sample);
        MemFree(r);
        r = nullptr;
    }
    HandleFree(s->sample);
    s->~TweenHandlerState();
    PtrFree(s);
    return noErr;
}

// Declared ahead because the request table names it, while its body needs the frame that is built
// from that table.
ComponentResult TweenCanDo(TweenHandlerState* s, int16_t selector);

ComponentResult TweenVersion(TweenHandlerState*) { return static_cast<ComponentResult>(kTweenHandlerVersion); }

// Starts the instance disabled and with no time played. An earlier sample handle is freed before
// the new one is made, so a repeated initialise keeps one handle. It begins empty, and
// TweenHandlerLoadSample fills it later.
ComponentResult TweenInitialize(TweenHandlerState* s, MediaInitRecord* init) {
    if (init == nullptr) return ErrBadParameter;
    s->media = init->media;
    s->track = init->track;
    s->movie = init->movie;
    s->timeBase = init->timeBase;
    s->enabled = 0;
    MediaHandlerSetCapabilities(s->words.base, kCapabilities, kCapabilities);
    s->queuedInUse = 0;
    s->lastTime = -1;
    HandleFree(s->sample);
    s->sample = HandleAlloc(0);
    if (s->sample == nullptr) return MemLastError();
    return noErr;
}

// A time of -1 means no media now: the targets are told once that there is no value. Any other
// time, when enabled and with targets, evaluates the current sample, loading it first if the time
// has left the old one. The remaining cases drop the current sample.
ComponentResult TweenIdle(TweenHandlerState* s, TimeValue time, uint32_t inFlags, uint32_t* outFlags,
                          const TimeValueRecord*) {
    if (outFlags != nullptr) *outFlags = 0;
    if ((inFlags & kMediaIdleUpdateOnly) != 0) return noErr;
    // Uses the last unit inside the play range, as the end itself is already outside: start 0 and
    // duration 600 give 599. The sum is 64-bit so that it cannot overflow before it is limited.
    if ((inFlags & kMediaIdleJustBeforeEnd) != 0) {
        time = TrackTimeInMedia(s->track, static_cast<TimeValue>(std::clamp<int64_t>(
                                              int64_t{s->playStart} + s->playDuration - 1, INT32_MIN, INT32_MAX)));
    }
    if (time == -1) {
        // lastTime lets the empty value go out once per stop: idles at 100, -1 and -1 send it on
        // the second call only.
        if (s->lastTime != -1) {
            for (size_t i = 0; i < s->targets.size(); ++i) {
                const TweenTarget& t = s->targets[i];
                if (t.tween != Tween::None) {
                    MediaHandlerDeliverInput(t.handler, t.inputIndex, 1, nullptr, kInputValueNone, 0, nullptr, 0, 0);
                }
            }
        }
        s->lastTime = -1;
    } else if (!s->targets.empty() && s->enabled) {
        // The same time would give the same values, so nothing is run again. TweenReevaluate sets
        // lastTime to -1 to get past this test.
        if (time == s->lastTime) return noErr;
        if (ComponentResult r = TweenHandlerPrefetch(s); r != noErr) return r;
        OSErr makeError = 0;
        // The sample covers a half-open span: time 100 with duration 50 holds 100 to 149, and 150
        // asks for a new sample. Number 0 means that none is loaded.
        const bool covered = s->sampleNumber != 0 && time >= s->sampleTime &&
                             int64_t{time} < int64_t{s->sampleTime} + s->sampleDuration;
        if (!covered) {
            ForgetSample(s);
            int32_t number = 0;
            if (OSErr e = MediaSampleAtTime(s->media, time, &number, nullptr, nullptr); e != 0) return e;
            TimeValue sampleTime = 0, duration = 0;
            if (OSErr e = TweenHandlerLoadSample(s->sample, s->media, time, &sampleTime, &duration); e != 0) {
                ForgetSample(s);
                return e;
            }
            // Stored only after the load has succeeded, so the covered test cannot accept a sample
            // whose data never arrived.
            s->sampleNumber = number;
            s->sampleTime = sampleTime;
            s->sampleDuration = duration;
            // A target whose tween cannot be made ends the making; those
            // made still play, and the error is answered.
            makeError = MakeTargetTweens(s);
        }
        AtomContainerLock(s->sample);
        // By index: a receiver may send requests back while it takes a value.
        for (size_t i = 0; i < s->targets.size(); ++i) {
            // A copy, since a receiver's request may rebuild the targets while the tween runs and
            // would leave a reference dangling. The vector's size is read again on each round for
            // the same reason.
            const TweenTarget t = s->targets[i];
            if (t.tween == Tween::None) continue;
            TweenEvalRecord record{};
            record.version = 1;
            // The value callback gets no target argument, so the receiver's token and input index
            // travel in the record's caller words.
            record.callerWords[0] = TokenValue(t.handler);
            record.callerWords[1] = static_cast<uint32_t>(t.inputIndex);
            TweenRun(t.tween, time - s->sampleTime, nullptr, nullptr, &TweenHandlerDeliverValue, &record);
        }
        AtomContainerUnlock(s->sample);
        // Stored even when a tween could not be made. The next idle at this time returns early,
        // and a later one in the same sample does not repeat the making.
        s->lastTime = time;
        return makeError;
    }
    // Reached when there is no media time, no target, or the handler is disabled.
    if (s->sampleNumber != 0) ForgetSample(s);
    // Queueing goes on in a gap of the track, so that samples after the gap can reach their
    // targets ahead of time.
    if (time == -1) return TweenHandlerPrefetch(s);
    return noErr;
}

// Turning off with a current sample drops that sample and withdraws queued input before the
// scheduler is told to stop.
ComponentResult TweenEnable(TweenHandlerState* s, uint8_t enable) {
    if (!enable && s->sampleNumber != 0) {
        ForgetSample(s);
        FlushAllQueued(s);
    }
    s->enabled = enable ? 1 : 0;
    TellScheduler(s);
    return noErr;
}

ComponentResult TweenSetPlayRate(TweenHandlerState* s, Fixed rate) {
    if (rate == s->rate) return noErr;
    s->rate = rate;
    TellScheduler(s);
    return noErr;
}

// The flush must come first: TweenHandlerQueueSample skips a sample whose movie start is already
// recorded, so old records would keep the changed content from being queued.
ComponentResult TweenContentChanged(TweenHandlerState* s) {
    FlushAllQueued(s);
    return TweenHandlerPrefetch(s);
}

// The base handler's answer stands, except that stepping is claimed here in any case, because
// TweenNextStep provides it.
ComponentResult TweenHasFeature(TweenHandlerState* s, OSType feature, uint8_t* outHas) {
    uint8_t has = 0;
    MediaHandlerHasFeature(s->words.base, feature, &has);
    if (has == 0 && feature == kMediaFeatureStep) has = 1;
    if (outHas != nullptr) *outHas = has;
    return noErr;
}

ComponentResult TweenQueryFeature(TweenHandlerState* s, OSType feature, uint32_t word, uint8_t* out) {
    if (feature == kMediaFeatureAlwaysSynchronous) {
        if (out != nullptr) *out = 1;
        return noErr;
    }
    return MediaHandlerQueryFeature(s->words.base, feature, word, out);
}

// The number is kept as text in string 1, and outName serves as the buffer for reading it before
// string 2, the name, overwrites it. The caller's buffer must therefore hold either string.
ComponentResult TweenGetHandlerName(TweenHandlerState* s, uint8_t* outName, uint32_t, int32_t* outNumber) {
    if (outName == nullptr) return ErrBadParameter;
    if (outNumber != nullptr) {
        if (OSErr e = ComponentGetIndString(s->words.self, outName, kHandlerNameList, 1); e != 0) return e;
        *outNumber = StringToNumber(outName);
    }
    return ComponentGetIndString(s->words.self, outName, kHandlerNameList, 2);
}

ComponentResult TweenSetPlayRange(TweenHandlerState* s, TimeValue start, TimeValue duration) {
    s->playStart = start;
    s->playDuration = duration;
    return noErr;
}

// Steps are a thirtieth of a second in media units, at least 1, counted from the time rounded down
// to a multiple of 30. At scale 600 the step is 20: going forward, time 60 gives 80 and time 45
// gives 30 + 40 = 70; going backward, 45 gives 10.
ComponentResult TweenNextStep(TweenHandlerState* s, int16_t flags, TimeValue time, TimeValue* outTime, Fixed rate) {
    if (outTime == nullptr) return ErrBadParameter;
    const int64_t step = std::max<int64_t>(1, MediaGetTimeScale(s->media) / 30);
    const int64_t base = int64_t{time} / 30 * 30;
    int64_t next = 0;
    if (rate >= 0) {
        if ((flags & kMediaNextStepTimeQualifies) != 0 && base == time) {
            next = time;
        } else {
            next = base == time ? base + step : base + 2 * step;
            // The 30-unit grid may lie behind the time when steps are short:
            // the next step is never before it.
            if (next <= time) next = (int64_t{time} / step + 1) * step;
        }
        next = std::min<int64_t>(next, MediaGetDuration(s->media));
    } else {
        next = std::max<int64_t>(0, base - step);
    }
    *outTime = static_cast<TimeValue>(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX));
    return noErr;
}

ComponentResult TweenTrackLinksChanged(TweenHandlerState* s) { return TweenHandlerRebuildTargets(s); }

// Reversing bytes undoes itself, so this one function serves both swap requests in the table. The
// size at the front is read in host order and left as it is.
ComponentResult TweenSwapDescription(TweenHandlerState*, Handle description) {
    if (description == nullptr || *description == nullptr) return ErrBadParameter;
    const Size held = HandleGetSize(description);
    if (held < 4) return noErr;
    uint32_t sizeField = 0;
    std::memcpy(&sizeField, *description, 4);
    // Only fields that the description says it has and that it really holds.
    const int64_t size = std::min<int64_t>(sizeField, held);
    for (size_t offset : {size_t{16}, size_t{20}}) {
        // A size of 20 has room for the field at 16 but not for the one at 20, which needs 24.
        if (size < static_cast<int64_t>(offset + 4)) break;
        uint32_t v = 0;
        std::memcpy(&v, *description + offset, 4);
        v = ByteSwap32(v);
        std::memcpy(*description + offset, &v, 4);
    }
    return noErr;
}

ComponentResult TweenGetIdleScheduler(TweenHandlerState* s, IdleScheduler* out) {
    if (out == nullptr) return ErrBadParameter;
    *out = s->scheduler;
    return noErr;
}

ComponentResult TweenSetIdleScheduler(TweenHandlerState* s, IdleScheduler scheduler) {
    s->scheduler = scheduler;
    TellScheduler(s);
    return noErr;
}

ComponentResult TweenReevaluate(TweenHandlerState* s);

constexpr auto kTweenNegative = NegativeTable<6>(
    {
        {ComponentRequestOpen, H<&TweenOpen>},
        {ComponentRequestClose, H<&TweenClose>},
        {ComponentRequestCanDo, H<&TweenCanDo>},
        {ComponentRequestVersion, H<&TweenVersion>},
        {ComponentRequestSetTarget, H<&SetTargetAndForward>},
    },
    kForward);

constexpr auto kTweenRange0 = RangeTable<0x5D>(0,
                                               {
                                                   {0, kUnimplemented},
                                                   {MediaRequestReevaluate, H<&TweenReevaluate>},
                                                   {MediaRequestQueryFeature, H<&TweenQueryFeature>},
                                               },
                                               kForward);

constexpr auto kTweenRange5 = RangeTable<0x6E>(0x500,
                                               {
                                                   {MediaRequestInitialize, H<&TweenInitialize>},
                                                   {MediaRequestIdle, H<&TweenIdle>},
                                                   {MediaRequestEnable, H<&TweenEnable>},
                                                   {MediaRequestSetPlayRate, H<&TweenSetPlayRate>},
                                                   {MediaRequestContentChanged, H<&TweenContentChanged>},
                                                   {MediaRequestHasFeature, H<&TweenHasFeature>},
                                                   {MediaRequestGetHandlerName, H<&TweenGetHandlerName>},
                                                   {MediaRequestSetPlayRange, H<&TweenSetPlayRange>},
                                                   {MediaRequestNextStep, H<&TweenNextStep>},
                                                   {MediaRequestTrackLinksChanged, H<&TweenTrackLinksChanged>},
                                                   {MediaRequestSwapDescription, H<&TweenSwapDescription>},
                                                   {MediaRequestSwapDescriptionBack, H<&TweenSwapDescription>},
                                                   {MediaRequestGetIdleScheduler, H<&TweenGetIdleScheduler>},
                                                   {MediaRequestSetIdleScheduler, H<&TweenSetIdleScheduler>},
                                               },
                                               kForward);

// A range's position stands for the high byte of its request numbers: entry 0 serves those from 0
// and entry 5 those from 0x500. The four between are empty and must stay to keep entry 5 in place.
constexpr RequestRange kTweenRanges[] = {
    {static_cast<int16_t>(kTweenRange0.size()), kTweenRange0.data()},
    {0, nullptr},
    {0, nullptr},
    {0, nullptr},
    {0, nullptr},
    {static_cast<int16_t>(kTweenRange5.size()), kTweenRange5.data()},
};

// The delegate is the third word of the instance storage, after self and target, so those words
// must remain at the front of TweenHandlerState.
constexpr ComponentFrame kTweenFrame{kTweenNegative.data(), 6, kTweenRanges, 6, 8, DelegateWord::Third};
// The build stops here if a changed table no longer agrees with the values recorded for this
// dispatcher.
static_assert(FrameMatchesValues(FrameValuesOf("TweenComponentDispatch"), kTweenFrame));

ComponentResult TweenCanDo(TweenHandlerState* s, int16_t selector) { return FrameCanDo(kTweenFrame, s, selector); }

// The base handler goes first and its result is the answer. The idle that follows sends fresh
// values at the current time, and its own result is dropped.
ComponentResult TweenReevaluate(TweenHandlerState* s) {
    const ComponentResult result = ComponentSendRequest(s->words.base, MediaRequestReevaluate);
    const TimeValue time = CurrentMediaTime(s);
    s->lastTime = -1;
    TweenIdle(s, time, 0, nullptr, nullptr);
    return result;
}

}  // namespace
}  // namespace tween_media

VMK_EXPORT ComponentResult TweenComponentDispatch(ComponentParameters* params, void* storage) {
    return frame::FrameDispatch(tween_media::kTweenFrame, params, storage);
}
