// Idle schedulers: tokens over the last wish each handler told.
#include <map>

#include "host/media_handler_hooks.h"

namespace host {
namespace {

// Maps each live token to the state last set for it, in one table shared by the whole process. The
// setters overwrite the wish and count the call; unknown or disposed tokens are ignored. No lock
// is taken, so callers on several threads must serialise their calls.
constexpr uint32_t kSchedulerKind = 0x14000000u;
// The low 26 bits, which don't overlap the kind bits; the first token is 0x14000001.
constexpr uint32_t kSerialMask = 0x03FFFFFFu;

struct Table {
    std::map<uint32_t, IdleSchedulerState> schedulers;
    uint32_t serial = 0;
};

Table& Schedulers() {
    static Table table;
    return table;
}

// The pointer stays valid while other schedulers come and go, as map entries don't move, but not
// past the disposal of its own.
IdleSchedulerState* Find(IdleScheduler s) {
    auto& all = Schedulers().schedulers;
    auto it = all.find(TokenValue(s));
    return it == all.end() ? nullptr : &it->second;
}

}  // namespace

IdleScheduler IdleSchedulerNew() {
    Table& t = Schedulers();
    t.serial = (t.serial + 1) & kSerialMask;
    // After 0x03FFFFFF the serial wraps to 0, which is skipped.
    if (t.serial == 0) t.serial = 1;
    const uint32_t token = kSchedulerKind | t.serial;
    t.schedulers[token] = IdleSchedulerState{};
    return static_cast<IdleScheduler>(token);
}

void IdleSchedulerDispose(IdleScheduler scheduler) { Schedulers().schedulers.erase(TokenValue(scheduler)); }

bool IdleSchedulerGetState(IdleScheduler scheduler, IdleSchedulerState* out) {
    const IdleSchedulerState* s = Find(scheduler);
    if (s == nullptr) return false;
    // A null out turns the call into a test of whether the token is live.
    if (out != nullptr) *out = *s;
    return true;
}

int LiveIdleSchedulerCount() { return static_cast<int>(Schedulers().schedulers.size()); }

}  // namespace host

void IdleSchedulerSetNow(IdleScheduler scheduler) {
    if (host::IdleSchedulerState* s = host::Find(scheduler)) {
        s->wish = host::IdleWish::Now;
        ++s->calls;
    }
}

void IdleSchedulerSetNever(IdleScheduler scheduler) {
    if (host::IdleSchedulerState* s = host::Find(scheduler)) {
        s->wish = host::IdleWish::Never;
        ++s->calls;
    }
}

void IdleSchedulerSetDelay(IdleScheduler scheduler, int32_t delay, int32_t scale) {
    host::IdleSchedulerState* s = host::Find(scheduler);
    if (s == nullptr) return;
    // Counted before the values are judged, so a delay of 0 counts too; it leaves the earlier
    // delay and scale in place.
    ++s->calls;
    // A delay of nothing, or in no scale, is an idle at once.
    if (delay <= 0 || scale <= 0) {
        s->wish = host::IdleWish::Now;
        return;
    }
    s->wish = host::IdleWish::Delay;
    s->delay = delay;
    s->scale = scale;
}
