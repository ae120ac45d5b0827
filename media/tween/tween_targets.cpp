// The sending side of modifier input: finding the tracks that take this
// track as an input, handing them values, and the bookkeeping of queued
// tweens until their receivers release them.
#include <algorithm>

#include "media/modifier_input/modifier_input.h"
#include "media/tween/tween_handler.h"
#include "platform/component_properties.h"
#include "platform/memory.h"

namespace tween_media {
namespace {

// Keeps the list of inputs in other tracks that this track's tweens feed. A rebuild walks the
// movie's tracks, turns each modifier reference to this track into targets and, when a sample is
// current, makes one tween per target. Queued tweens live in contexts, each held in a target's
// slot and counted as a user of the sample record with the same slot number. Releasing or flushing
// a context lowers that count, and a record is freed once it reaches 0. The target and record
// lists in the handler state are shared by all these steps.
void FreeRecordIfUnused(TweenHandlerState* s, size_t slot) {
    TweenSampleRecord* r = s->records[slot];
    if (r == nullptr || r->users != 0) return;
    HandleFree(r->sample);
    MemFree(r);
    s->records[slot] = nullptr;
}

// The tween ID of an input; false for a 'subi' of the wrong size.
bool TweenIdOf(AtomContainer table, Atom input, int32_t* out) {
    return modifier_input::ReadTweenId(table, input, out) == 0;
}

// Only a handler that answers the property request with a nonzero byte becomes a queued target.
// Any other handler, or a track without one, still gets a target, but with no slots.
void AddTarget(TweenHandlerState* s, Track track, int32_t inputIndex, int32_t tweenId) {
    TweenTarget t{};
    t.track = track;
    t.trackId = TrackGetID(track);
    t.handler = MediaGetHandlerInstance(TrackGetMedia(track));
    t.inputIndex = inputIndex;
    t.tweenId = tweenId;
    uint8_t accepts = 0;
    if (t.handler != ComponentInstance::None &&
        ComponentGetProperty(t.handler, kMediaPropertyClass, kMediaPropertyTweenInput, 1, &accepts, nullptr) == noErr &&
        accepts != 0) {
        t.acceptsQueued = 1;
        s->queuedInUse = 1;
        // The record list must have its size before the slots are assigned, because one slot
        // number indexes both.
        if (s->records.empty()) s->records.resize(kSlotGrowth, nullptr);
        t.slots.assign(s->records.size(), nullptr);
    }
    s->targets.push_back(std::move(t));
}

// The targets one 'ssrc' reference r of another track makes.
void AddTargetsOfReference(TweenHandlerState* s, Track other, int32_t r) {
    AtomContainer table = nullptr;
    if (MediaGetInputTable(TrackGetMedia(other), &table) != 0 || table == nullptr) return;
    const Atom input = AtomFindChildByID(table, kAtomRoot, kInputAtomType, r, nullptr);
    int32_t tweenId = 1;
    // An input whose id equals the reference index wins, and only without one are the wildcards
    // tried. With r = 2, an input atom of id 2 gives at most one target, while its absence may
    // give several.
    if (input != 0) {
        if (TweenIdOf(table, input, &tweenId)) AddTarget(s, other, r, tweenId);
    } else {
        // Inputs that any referencing tween track feeds.
        const int16_t count = AtomCountChildrenOfType(table, kAtomRoot, kInputAtomType);
        for (int16_t i = 1; i <= count; ++i) {
            AtomID id = 0;
            const Atom wildcard = AtomFindChildByIndex(table, kAtomRoot, kInputAtomType, i, &id);
            // Wildcards have negative ids. That id, not the reference index, is then stored as the
            // target's input index.
            if (wildcard == 0 || id >= 0) continue;
            if (AtomFindChildByIndex(table, wildcard, kInputTweenIdAtomType, 1, nullptr) == 0) continue;
            if (TweenIdOf(table, wildcard, &tweenId)) AddTarget(s, other, id, tweenId);
        }
    }
    AtomContainerFree(table);
}

}  // namespace

void DisposeTargetTweens(TweenHandlerState* s) {
    for (TweenTarget& t : s->targets) {
        TweenDispose(t.tween);
        t.tween = Tween::None;
    }
}

void ForgetSample(TweenHandlerState* s) {
    DisposeTargetTweens(s);
    // The handle is emptied but kept, so a later sample can reuse it.
    if (s->sample != nullptr) HandleSetSize(s->sample, 0);
    s->sampleNumber = 0;
    s->sampleTime = 0;
    s->sampleDuration = 0;
}

// Overwrites each target's tween without disposing of the old one, so targets must hold none on
// entry. An error stops the loop and leaves the tweens already made in their targets, for
// DisposeTargetTweens to free.
OSErr MakeTargetTweens(TweenHandlerState* s) {
    for (TweenTarget& t : s->targets) {
        if (OSErr e = TweenHandlerReadTween(s->sample, t.tweenId, s->sampleDuration, &t.tween, nullptr, nullptr);
            e != 0) {
            return e;
        }
    }
    return 0;
}

void FlushAllQueued(TweenHandlerState* s) {
    // Receivers give their queued tweens back while they flush.
    for (size_t i = 0; i < s->targets.size(); ++i) {
        if (s->targets[i].acceptsQueued) MediaHandlerFlushInput(s->targets[i].handler, s->targets[i].inputIndex);
    }
    // What a receiver kept is freed here; it will not be asked for again.
    for (TweenTarget& t : s->targets) {
        for (TweenQueuedContext*& c : t.slots) {
            if (c == nullptr) continue;
            TweenDispose(c->tween);
            if (static_cast<size_t>(c->slot) < s->records.size() && s->records[static_cast<size_t>(c->slot)] != nullptr) {
                // This context counted as one user of its record. The count has to drop here, or
                // the sweep below would keep the record.
                --s->records[static_cast<size_t>(c->slot)]->users;
            }
            MemFree(c);
            c = nullptr;
        }
    }
    for (size_t slot = 0; slot < s->records.size(); ++slot) FreeRecordIfUnused(s, slot);
}

OSErr TweenHandlerRebuildTargets(TweenHandlerState* s) {
    if (!s->targets.empty()) {
        // Contexts name their target by its index in the list, so they must be gone before the
        // list is cleared and refilled.
        FlushAllQueued(s);
        DisposeTargetTweens(s);
        s->targets.clear();
    }
    s->queuedInUse = 0;
    const int32_t tracks = MovieCountTracks(s->movie);
    for (int32_t i = 1; i <= tracks; ++i) {
        const Track other = MovieGetIndexedTrack(s->movie, i);
        if (other == Track::None || other == s->track) continue;
        const int32_t references = TrackCountReferences(other, kTrackReferenceModifier);
        for (int32_t r = 1; r <= references; ++r) {
            if (TrackGetReference(other, kTrackReferenceModifier, r) == s->track) AddTargetsOfReference(s, other, r);
        }
    }
    OSErr result = 0;
    if (s->targets.empty()) {
        TrackSetFlagsMasked(s->track, 0, 1);
    } else {
        // Sample number 0 means no current sample, as ForgetSample leaves it, so there is nothing
        // to make tweens from yet.
        if (s->sampleNumber != 0) result = MakeTargetTweens(s);
        TrackSetFlagsMasked(s->track, 1, 1);
    }
    s->lastTime = -1;
    return result;
}

OSErr TweenHandlerDeliverValue(TweenEvalRecord* record, const void* value, uint32_t size, uint32_t seed,
                               Handle description, void* completion, uintptr_t reserved1, uintptr_t reserved2) {
    if (record == nullptr) return static_cast<OSErr>(ErrBadParameter);
    // The first caller word carries the receiving handler and the second its input index, so
    // whoever fills the record must store them in that order.
    const auto handler = static_cast<ComponentInstance>(static_cast<uint32_t>(record->callerWords[0]));
    const auto inputIndex = static_cast<int32_t>(record->callerWords[1]);
    return static_cast<OSErr>(MediaHandlerDeliverInput(handler, inputIndex, seed, description, value, size,
                                                       static_cast<const InputCompletion*>(completion), reserved1,
                                                       reserved2));
}

ComponentResult TweenHandlerReleaseQueued(uintptr_t, int32_t, void* refcon) {
    auto* context = static_cast<TweenQueuedContext*>(refcon);
    if (context == nullptr) return noErr;
    TweenHandlerState* s = context->state;
    TweenDispose(context->tween);
    const auto slot = static_cast<size_t>(context->slot);
    if (context->target >= 0 && static_cast<size_t>(context->target) < s->targets.size()) {
        TweenTarget& t = s->targets[static_cast<size_t>(context->target)];
        // The slot is cleared only if it still holds this very context, so another one stored
        // there stays. Without the clearing, FlushAllQueued would free the context a second time.
        if (slot < t.slots.size() && t.slots[slot] == context) t.slots[slot] = nullptr;
    }
    if (slot < s->records.size() && s->records[slot] != nullptr) {
        // With two users, the first release leaves the count at 1 and the sample stays; the second
        // brings it to 0 and frees the record.
        --s->records[slot]->users;
        FreeRecordIfUnused(s, slot);
    }
    MemFree(context);
    return noErr;
}

}  // namespace tween_media
