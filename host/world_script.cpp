// The stand-in world-script component 'wire'/'coco': it answers open,
// close, can-do and deliver-event, and keeps each event it is given.
#include <new>

#include "frame/frame.h"
#include "host/component_registry.h"
#include "host/world_script_hooks.h"

namespace host {
namespace {

using namespace frame;

// Records events handed to a component so that callers can collect them later. Dispatch goes
// through a constant frame whose table maps request codes to the handlers here. Open and close
// manage one storage per instance and keep g_live in step, while deliver appends to g_events, a
// list shared by all instances.
struct WorldScriptStorage {
    ComponentInstance self;
};

std::vector<WorldScriptEvent> g_events;
int g_live = 0;

ComponentResult WorldScriptOpen(WorldScriptStorage*, ComponentInstance self) {
    auto* s = new (std::nothrow) WorldScriptStorage{self};
    if (s == nullptr) return ErrOutOfMemory;
    ComponentSetStorage(self, s);
    // Counted only once the storage exists, so a failed allocation leaves g_live unchanged.
    ++g_live;
    return noErr;
}

ComponentResult WorldScriptClose(WorldScriptStorage* s, ComponentInstance) {
    // No storage means nothing was counted, so g_live must not drop.
    if (s == nullptr) return noErr;
    --g_live;
    delete s;
    return noErr;
}

ComponentResult WorldScriptDeliver(WorldScriptStorage* s, const WorldScriptEventRecord* event) {
    if (event == nullptr) return ErrBadParameter;
    WorldScriptEvent e{};
    e.instance = static_cast<uint32_t>(s->self);
    e.code = event->code;
    e.movie = event->movie;
    e.track = event->track;
    e.hasContainer = event->container != nullptr;
    // Without a container or with atom 0 the lookup is skipped, and atomType keeps the zero set by
    // e{}.
    if (event->container != nullptr && event->atom != 0) {
        AtomGetInfo(event->container, event->atom, &e.atomType, nullptr, nullptr);
    }
    g_events.push_back(e);
    return noErr;
}

// Declared ahead because the table needs its address, while its body needs the frame built from
// that table.
ComponentResult WorldScriptCanDo(WorldScriptStorage* s, int16_t selector);

constexpr auto kWorldScriptNegative = NegativeTable<9>(
    {
        {ComponentRequestOpen, H<&WorldScriptOpen>},
        {ComponentRequestClose, H<&WorldScriptClose>},
        {ComponentRequestCanDo, H<&WorldScriptCanDo>},
        {ComponentRequestDeliverEvent, H<&WorldScriptDeliver>},
    },
    kUnimplemented);
// The 9 must match the size given to NegativeTable above; change both together.
constexpr ComponentFrame kWorldScriptFrame{kWorldScriptNegative.data(), 9, nullptr, 0, 8, DelegateWord::None, true};

ComponentResult WorldScriptCanDo(WorldScriptStorage* s, int16_t selector) {
    return FrameCanDo(kWorldScriptFrame, s, selector);
}

ComponentResult WorldScriptDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kWorldScriptFrame, params, storage);
}

Component g_registered = Component::None;

}  // namespace

void RegisterWorldScript() {
    // Repeated calls do nothing while the registration still exists; once it is gone, the
    // component is registered again.
    if (g_registered != Component::None && RegistrationOf(g_registered) != nullptr) return;
    ComponentRegistration r;
    r.description = {kWorldScriptType, kWorldScriptSubType, FourCharCode("host"), 0, 0};
    r.name = "World script";
    r.entry = &WorldScriptDispatch;
    g_registered = RegisterComponent(r);
}

std::vector<WorldScriptEvent> TakeWorldScriptEvents() {
    std::vector<WorldScriptEvent> out;
    // Swapping empties g_events, so each event is handed out once and a second call straight after
    // returns an empty list.
    out.swap(g_events);
    return out;
}

int LiveWorldScriptCount() { return g_live; }

}  // namespace host
