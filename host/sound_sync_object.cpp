// The framework's synchronisation objects. Requests come one at a time, so
// a lock only records that it is held; tokens carry a generation so that a
// freed lock's token is refused rather than reused by mistake.
#include <deque>

#include "host/sound_hooks.h"
#include "platform/sync_object.h"

namespace host {
namespace {

// A token has the kind in its top 6 bits, the generation in the next 10 and the slot number,
// counted from 1, in the low 16. The first lock of all has slot 1 and generation 1, so its token
// is 0xAC010001.
constexpr uint32_t kSyncKind = 0x2Bu << 26;   // kind bits of the token
constexpr uint32_t kSlotBits = 16;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kGenerationMask = (1u << (26 - kSlotBits)) - 1;
// Slot numbers run from 1 to 65535, the most that 16 bits hold.
constexpr size_t kMaxSyncObjects = kSlotMask;

// One slot of the table. Slots are never removed, only marked not live and used again; depth
// counts nested enters.
struct SyncEntry {
    bool live = false;
    int depth = 0;
    uint32_t generation = 1;
};

struct SyncState {
    std::deque<SyncEntry> entries;
    uint64_t enterCount = 0;
    bool newFails = false;
};

SyncState& State() {
    static SyncState state;
    return state;
}

// Answers the live entry a token names, or null when the kind, slot or generation does not match.
SyncEntry* Find(SyncObject object) {
    const uint32_t token = static_cast<uint32_t>(object);
    if ((token & ~((1u << 26) - 1)) != kSyncKind) return nullptr;
    const uint32_t slot = token & kSlotMask;
    const uint32_t generation = (token >> kSlotBits) & kGenerationMask;
    if (slot == 0 || slot > State().entries.size()) return nullptr;
    SyncEntry& e = State().entries[slot - 1];
    return e.live && e.generation == generation ? &e : nullptr;
}

}  // namespace

int LiveSyncObjectCount() {
    int n = 0;
    for (const SyncEntry& e : State().entries) n += e.live ? 1 : 0;
    return n;
}

uint64_t SyncObjectEnterCount() { return State().enterCount; }

bool AnySyncObjectHeld() {
    for (const SyncEntry& e : State().entries) {
        if (e.live && e.depth > 0) return true;
    }
    return false;
}

void SetSyncObjectNewFails(bool fails) { State().newFails = fails; }

}  // namespace host

using namespace host;

OSErr SyncObjectNew(SyncObject* out) {
    if (out == nullptr) return static_cast<OSErr>(ErrBadParameter);
    *out = SyncObject::None;
    SyncState& s = State();
    // The caller's token is already None here, so a failed call leaves no old token behind.
    if (s.newFails) return static_cast<OSErr>(ErrOutOfMemory);
    size_t slot = s.entries.size();
    // The lowest free slot is taken before the table grows.
    for (size_t i = 0; i < s.entries.size(); ++i) {
        if (!s.entries[i].live) {
            slot = i;
            break;
        }
    }
    if (slot == s.entries.size()) {
        if (slot >= kMaxSyncObjects) return static_cast<OSErr>(ErrOutOfMemory);
        s.entries.emplace_back();
    }
    SyncEntry& e = s.entries[slot];
    e.live = true;
    e.depth = 0;
    *out = static_cast<SyncObject>(kSyncKind | ((e.generation & kGenerationMask) << kSlotBits) |
                                   static_cast<uint32_t>(slot + 1));
    return 0;
}

// Moves the generation on, so the freed token no longer matches when the slot is used again. After
// 1023 comes 1; 0 is skipped.
void SyncObjectFree(SyncObject object) {
    SyncEntry* e = Find(object);
    if (e == nullptr) return;
    e->live = false;
    e->depth = 0;
    e->generation = (e->generation + 1) & kGenerationMask;
    if (e->generation == 0) e->generation = 1;
}

// Never waits: a lock already held just goes one deeper. A refused token changes neither the depth
// nor the count.
void SyncObjectEnter(SyncObject object) {
    if (SyncEntry* e = Find(object)) {
        ++e->depth;
        ++State().enterCount;
    }
}

// A leave without a matching enter is ignored, so depth stays at 0 or above.
void SyncObjectLeave(SyncObject object) {
    if (SyncEntry* e = Find(object); e != nullptr && e->depth > 0) --e->depth;
}
