// The tween media handler: its instance record and the operations its
// files share. A tween track's samples are atom containers of tween
// descriptions; the handler feeds their values to the tracks that take this
// track as a modifier input, live at every idle and, for targets that take
// queued input, ahead of time.
#pragma once

#include <vector>

#include "frame/shared_handlers.h"
#include "platform/media_handlers.h"

namespace tween_media {

struct TweenHandlerState;

// One queued sample (allocated with MemCalloc).
struct TweenSampleRecord {
    Handle sample;         // its atom container
    uint32_t users;        // queued contexts still using it
    uint32_t number;
    uint32_t mediaTime;
    uint32_t duration;
    int32_t start;         // movie time
    int32_t end;
};

// The reference value of a queued tween's completion.
struct TweenQueuedContext {
    Tween tween;
    int32_t slot;          // of its sample record
    int32_t target;        // index of its target
    TweenHandlerState* state;
};

// One accepting input of another track.
struct TweenTarget {
    Track track;
    int32_t trackId;       // to notice a deleted or replaced track
    ComponentInstance handler;
    int32_t inputIndex;
    int32_t tweenId;       // the root 'twen' ID that feeds it
    Tween tween;           // made from the current sample
    uint8_t acceptsQueued;
    std::vector<TweenQueuedContext*> slots;   // one per sample-record slot
};

struct TweenHandlerState {
    frame::StorageWithTarget words;   // self, target, the generic media handler (the delegate)
    Media media;
    Track track;
    Movie movie;
    TimeBase timeBase;
    std::vector<TweenTarget> targets;
    uint8_t queuedInUse;
    std::vector<TweenSampleRecord*> records;
    TimeValue lastTime;
    Handle sample;                    // the current sample's container (owned)
    int32_t sampleNumber;             // 0 = none
    TimeValue sampleTime;
    TimeValue sampleDuration;
    uint8_t enabled;
    TimeValue playStart;
    TimeValue playDuration;
    IdleScheduler scheduler;
    Fixed rate;
};

// Slots are added this many at a time.
inline constexpr size_t kSlotGrowth = 5;
// The most bytes a compressed sample may claim to inflate to.
inline constexpr uint32_t kMaxInflatedSample = 64u << 20;

// Samples (tween_samples.cpp).
OSErr TweenHandlerLoadSample(Handle sample, Media media, TimeValue time, TimeValue* outSampleTime,
                             TimeValue* outDuration);
OSErr TweenHandlerReadTween(AtomContainer container, int32_t tweenId, TimeValue defaultDuration, Tween* outTween,
                            TimeValue* outStart, TimeValue* outDuration);
ComponentResult TweenHandlerPrefetch(TweenHandlerState* s);
ComponentResult TweenHandlerQueueSample(TweenHandlerState* s, int32_t number, TimeValue mediaTime,
                                        TimeValue editStart, TimeValue editMediaStart, Fixed editRate);
// A media time of an edit as movie time: edit start + (media time - edit
// media start) / rate, rounded, converted to the movie's scale. 64-bit.
int64_t MediaToMovieTime(int64_t mediaTime, int64_t editStart, int64_t editMediaStart, Fixed editRate,
                         TimeScale mediaScale, TimeScale movieScale);

// Targets and modifier input (tween_targets.cpp).
OSErr TweenHandlerRebuildTargets(TweenHandlerState* s);
OSErr TweenHandlerDeliverValue(TweenEvalRecord* record, const void* value, uint32_t size, uint32_t seed,
                               Handle description, void* completion, uintptr_t reserved1, uintptr_t reserved2);
ComponentResult TweenHandlerReleaseQueued(uintptr_t zero, int32_t three, void* context);
// Flushes every accepting target and frees whatever queued contexts and
// sample records remain.
void FlushAllQueued(TweenHandlerState* s);
void DisposeTargetTweens(TweenHandlerState* s);
// Makes every target's tween from the current sample; the first error ends the pass.
OSErr MakeTargetTweens(TweenHandlerState* s);
void ForgetSample(TweenHandlerState* s);

}  // namespace tween_media
