// Generic effect playback: an effect description parsed into its source
// records, and the queued frame of a source picked for a time.
//
// The description is the frame's data used in place: the request's data
// pointer is the atom container's master pointer, and the container may
// not claim more bytes than the request says it holds.
#include <cstring>

#include "common/byte_order.h"
#include "effects/effect_playback.h"
#include "platform/atoms.h"
#include "platform/memory.h"

namespace effects::playback {
namespace {

// Longest queue walked; a queue that does not end by then is taken as ending there.
constexpr int kMaxQueueEntries = 1 << 16;

// The first 4 bytes of a 'src ' atom (its source name), or ErrAtomNotLeaf
// for a nested one.
OSErr ReadFirstWord(AtomContainer container, Atom atom, uint32_t* out) {
    // The child lookups pass their result straight in, so a gap in the ids, which must run from 1
    // upward, turns into this error.
    if (atom == 0) return static_cast<OSErr>(ErrEffectSourceNotFound);
    uint8_t bytes[4];
    const OSErr err = AtomCopyDataRange(container, atom, 0, 4, bytes, nullptr);
    if (err == noErr) *out = LoadBigEndian32(bytes);
    return err;
}

// The number of records the 'src ' children of parent make, nested ones
// included; negative for an error.
int32_t CountSources(AtomContainer container, Atom parent, int depth) {
    // The root counts as depth 1, so 32 levels are read and the 33rd is refused, which bounds the
    // recursion.
    if (depth > kMaxSourceDepth) return ErrEffectSourceNotFound;
    const int16_t children = AtomCountChildrenOfType(container, parent, kEffectSourceAtomType);
    // Direct children are counted at once and nested ones added: three children, one of them
    // holding two more, make 5.
    int32_t count = children;
    for (int16_t id = 1; id <= children; ++id) {
        const Atom child = AtomFindChildByID(container, parent, kEffectSourceAtomType, id, nullptr);
        uint32_t name;
        const OSErr err = ReadFirstWord(container, child, &name);
        if (err == static_cast<OSErr>(ErrAtomNotLeaf)) {
            const int32_t nested = CountSources(container, child, depth + 1);
            if (nested < 0) return nested;
            count += nested;
        } else if (err != noErr) {
            // The error is not returned here: BuildSourceList walks the atoms in the same order
            // and reports it, or an earlier one.
            break;
        }
    }
    return count;
}

// One builder is shared by all levels of the recursion, so nextFree runs through a single array
// for the whole tree.
struct Builder {
    AtomContainer container;
    DecompressSourceRecord* sources;
    CacheEntry* entry;
    int32_t nextFree;
};

DecompressSourceRecord* FindSource(DecompressSourceRecord* list, OSType name) {
    int walked = 0;
    // The walk is bounded so that a list linked into a circle still ends; the first of several
    // sources with the same name wins.
    for (DecompressSourceRecord* s = list; s != nullptr && walked < kMaxQueueEntries; s = s->next, ++walked) {
        if (s->type == name) return s;
    }
    return nullptr;
}

// Records are given out depth first and siblings are linked through next. With A holding B and C,
// followed by D, the array is A, B, C, D; A's firstChild is B and its next is D.
ComponentResult BuildSourceList(Builder* b, Atom parent, int depth, EffectSourceRecord** outFirst) {
    if (depth > kMaxSourceDepth) return ErrEffectSourceNotFound;
    const int16_t children = AtomCountChildrenOfType(b->container, parent, kEffectSourceAtomType);
    EffectSourceRecord* previous = nullptr;
    for (int16_t id = 1; id <= children; ++id) {
        // The array has exactly the counted number of records, so a tree that yields more than
        // CountSources found is refused here instead of running past the end.
        if (b->nextFree >= b->entry->recordCount) return ErrEffectSourceNotFound;
        EffectSourceRecord* r = &b->entry->records[b->nextFree++];
        // A start of -1 marks a record that has no queued frame yet.
        r->frameStart = -1;
        r->frameDuration = 0;
        r->frameWord = 0;
        if (previous != nullptr) {
            previous->next = r;
        } else {
            *outFirst = r;
        }
        previous = r;
        r->parentAtom = parent;
        const Atom child = AtomFindChildByID(b->container, parent, kEffectSourceAtomType, id, nullptr);
        uint32_t name = 0;
        const OSErr err = ReadFirstWord(b->container, child, &name);
        if (err == static_cast<OSErr>(ErrAtomNotLeaf)) {
            // A nested source must name its effect in a child atom with id 1; without one the
            // whole parse fails.
            const Atom what = AtomFindChildByID(b->container, child, kEffectWhatAtomType, 1, nullptr);
            uint32_t type = 0;
            if (what == 0) return ErrAtomNotFound;
            if (OSErr e = ReadFirstWord(b->container, what, &type); e != noErr) return e;
            r->effectType = type;
            if (ComponentResult e = BuildSourceList(b, child, depth + 1, &r->firstChild); e != noErr) return e;
            continue;
        }
        if (err != noErr) return err;
        r->effectType = 0;
        DecompressSourceRecord* source = FindSource(b->sources, name);
        if (source == nullptr) return ErrEffectSourceNotFound;
        // Data may still be missing at this point, but a source with neither a description nor a
        // queue could never supply any.
        if (source->description == nullptr && source->frameQueue == nullptr) return ErrDataNotAvailable;
        r->source = source;
    }
    return noErr;
}

}  // namespace

void FreeEntryRecords(CacheEntry* entry) {
    if (entry->records != nullptr) {
        for (int32_t i = 0; i < entry->recordCount; ++i) HandleFree(entry->records[i].keptDescription);
        PtrFree(entry->records);
    }
    // Resetting both fields leaves a valid empty entry that can be freed again or parsed into.
    entry->records = nullptr;
    entry->recordCount = 0;
}

ComponentResult ParseDescription(CacheEntry* entry, const DecompressRequestRecord& request) {
    FreeEntryRecords(entry);
    // The container's own size must lie within the bytes the request holds.
    if (request.bytesAvailable < 4 || LoadBigEndian32(request.data) > request.bytesAvailable) return ErrCodecBadData;
    // The address of the request's own pointer serves as the container handle, so it is usable
    // only while the request lives. It is not stored in the entry.
    AtomContainer container = const_cast<uint8_t**>(&request.data);
    const int32_t count = CountSources(container, kAtomRoot, 1);
    if (count < 0) return count;
    // A description without sources is valid: it leaves no array, and BeginBound gives the effect
    // a null first source.
    if (count > 0) {
        entry->records = static_cast<EffectSourceRecord*>(PtrAllocClear(count * Size(sizeof(EffectSourceRecord))));
        if (entry->records == nullptr) return MemLastError() != noErr ? MemLastError() : ErrOutOfMemory;
    }
    // Set before the build, so that when it fails halfway FreeEntryRecords still covers every
    // record. The array was allocated cleared, so unfilled ones hold no description.
    entry->recordCount = count;
    Builder b{container, request.sources, entry, 0};
    // The result is not needed, because the root list starts at the first record.
    EffectSourceRecord* first = nullptr;
    return BuildSourceList(&b, kAtomRoot, 1, &first);
}

ComponentResult PickQueuedFrame(DecompressSourceRecord* source, EffectSourceRecord* record, int64_t t, bool* changed) {
    uint8_t* const data = source->data;
    const int32_t time = record->frameStart;
    const uint32_t duration = record->frameDuration;
    const uint32_t word = record->frameWord;
    // The old state is saved above and cleared here; if the queue proves empty, the source is left
    // without data and EffectDrawBand cancels the frame.
    source->data = nullptr;
    record->frameStart = -1;

    SourceFrameEntry* first = source->frameQueue->first;
    SourceFrameEntry* last = nullptr;
    SourceFrameEntry* chosen = nullptr;
    int walked = 0;
    for (SourceFrameEntry* e = first; e != nullptr && walked < kMaxQueueEntries; e = e->next, ++walked) {
        last = e;
        // Both ends are included and the first match wins: with frames 100 to 150 and 150 to 200,
        // time 150 picks the earlier. The sum is 64-bit, so a late start plus a long duration
        // cannot overflow.
        if (e->startTime <= t && t <= int64_t{e->startTime} + e->duration) {
            chosen = e;
            break;
        }
    }
    if (first == nullptr) return ErrBadParameter;
    // A time before the queue gets the first frame, and one past its end keeps showing the last.
    if (chosen == nullptr) chosen = t <= first->startTime ? first : last;

    // The same start time means the same frame, so the saved data pointer goes back even if it no
    // longer equals the queue entry's, and framesTaken does not rise.
    if (!NoData(data) && chosen->startTime == time) {
        source->data = data;
        record->frameStart = time;
        record->frameDuration = duration;
        record->frameWord = word;
        *changed = false;
        return noErr;
    }
    source->data = chosen->data;
    source->description = chosen->description;
    source->dataSize = chosen->dataSize;
    // The taken fields remember the form the queue delivered, which TakeSourceFrames later
    // compares with the source's current description.
    source->takenData = chosen->data;
    source->takenSize = chosen->dataSize;
    source->takenDescription = chosen->description;
    source->takenWord = chosen->word4;
    source->framesTaken += 1;
    record->frameStart = chosen->startTime;
    record->frameDuration = chosen->duration;
    record->frameWord = chosen->word32;
    *changed = true;
    return noErr;
}

}  // namespace effects::playback
