// Component services of the stand-in framework: the registry, instances with
// their storage, calls into entry points, delegation and the request log.
//
// Components and instances are 32-bit tokens: a kind in the top bits, a
// generation and a slot, so a closed or forged instance is refused with an
// error instead of reaching freed state.
#include <deque>
#include <memory>
#include <new>

#include "host/component_registry.h"
#include "host/resource_hooks.h"

namespace host {
namespace {

// Keeps a table of components and a table of instances and resolves tokens into them. Requests to
// an instance pass through Deliver, which finds the entry, logs the request if logging is on and
// calls the entry point with the instance's storage. Opening claims a slot and then sends the open
// request; closing sends the close request and then frees the slot under a new generation, so old
// tokens stop resolving. Component slots are not reused: unregistering closes the instances and
// clears the live flag. Each instance also remembers the owner context that was current when it
// was opened.
uint32_t g_ownerContext = 0;

constexpr uint32_t kComponentKind = 0x40000000u;
constexpr uint32_t kInstanceKind = 0x80000000u;
constexpr uint32_t kKindMask = 0xC0000000u;
constexpr uint32_t kSlotMask = 0x0000FFFFu;
constexpr int kGenerationShift = 16;
constexpr uint32_t kGenerationMask = 0x3FFFu;
// Tokens carry the index plus 1, so the last index, 0xFFFE, becomes 0xFFFF and still fits the slot
// mask.
constexpr size_t kMaxSlots = 0xFFFF;

// An entry stays in the table after its component is unregistered, so the indices held by tokens
// and instances keep their meaning.
struct ComponentEntry {
    bool live = false;
    ComponentRegistration registration;
    // One value for the whole component, shared by all its instances.
    uintptr_t refcon = 0;
};

struct InstanceEntry {
    bool live = false;
    // Set while the close request runs. The instance is still live then and can receive requests,
    // but a second close is refused.
    bool closing = false;
    // Runs from 1 to 0x3FFF and skips 0 when it wraps.
    uint32_t generation = 1;
    uint32_t component = 0;   // index into the component table
    void* storage = nullptr;
    uint32_t ownerContext = 0;   // the context current when it was opened
};

// deque: references stay valid while entry points open further components.
std::deque<ComponentEntry>& Components() {
    // Built on the first call, so code that registers components during another file's static
    // initialisation finds the table ready.
    static std::deque<ComponentEntry> table;
    return table;
}
std::deque<InstanceEntry>& Instances() {
    static std::deque<InstanceEntry> table;
    return table;
}

bool g_logging = false;
std::vector<LoggedRequest>& Log() {
    static std::vector<LoggedRequest> log;
    return log;
}

ComponentEntry* FindComponent(Component c) {
    uint32_t t = TokenValue(c);
    if ((t & kKindMask) != kComponentKind) return nullptr;
    uint32_t slot = t & kSlotMask;
    if (slot == 0 || slot > Components().size()) return nullptr;
    ComponentEntry& e = Components()[slot - 1];
    return e.live ? &e : nullptr;
}

// Beyond the kind and the slot, the generation has to match: once a slot is reused, a token from
// its previous holder differs there and is refused.
InstanceEntry* FindInstance(ComponentInstance ci) {
    uint32_t t = TokenValue(ci);
    if ((t & kKindMask) != kInstanceKind) return nullptr;
    uint32_t slot = t & kSlotMask;
    uint32_t generation = (t >> kGenerationShift) & kGenerationMask;
    if (slot == 0 || slot > Instances().size()) return nullptr;
    InstanceEntry& e = Instances()[slot - 1];
    if (!e.live || e.generation != generation) return nullptr;
    return &e;
}

Component ComponentToken(size_t index) {
    return static_cast<Component>(kComponentKind | static_cast<uint32_t>(index + 1));
}

// Index 2 with generation 1 gives 0x80000000 | 0x00010000 | 3 = 0x80010003.
ComponentInstance InstanceToken(size_t index, uint32_t generation) {
    return static_cast<ComponentInstance>(kInstanceKind | ((generation & kGenerationMask) << kGenerationShift) |
                                          static_cast<uint32_t>(index + 1));
}

void Record(ComponentInstance target, ComponentParameters* p, bool delegated) {
    if (!g_logging) return;
    LoggedRequest r{};
    r.target = target;
    r.block = p;
    r.what = p->what;
    r.paramSize = p->paramSize;
    // Copies every parameter slot, not just the paramSize bytes in use, because the block may be
    // gone when the log is read.
    for (int i = 0; i < kMaxRequestParameters; ++i) r.params[i] = p->params[i];
    r.delegated = delegated;
    Log().push_back(r);
}

ComponentResult Deliver(ComponentInstance ci, ComponentParameters* p, bool delegated) {
    if (p == nullptr) return ErrBadParameter;
    InstanceEntry* inst = FindInstance(ci);
    if (inst == nullptr) return ErrBadComponentInstance;
    ComponentEntryPoint entry = Components()[inst->component].registration.entry;
    // Read before the call, so storage set by the entry point during a request is passed from the
    // next request on. The open request therefore arrives with null storage.
    void* storage = inst->storage;
    // Logged before the call, so requests the entry point sends in turn appear after the one that
    // caused them.
    Record(ci, p, delegated);
    return entry(p, storage);
}

bool Matches(const ComponentDescription& have, const ComponentDescription& want) {
    if (want.componentType != 0 && want.componentType != have.componentType) return false;
    if (want.componentSubType != 0 && want.componentSubType != have.componentSubType) return false;
    if (want.componentManufacturer != 0 && want.componentManufacturer != have.componentManufacturer) {
        return false;
    }
    // Only bits in the wanted mask count. With mask 6 and flags 2, a component with flags 0x12
    // matches and one with 0x16 does not; a mask of 0 accepts any flags.
    return (have.componentFlags & want.componentFlagsMask) == (want.componentFlags & want.componentFlagsMask);
}

// The register request goes to the entry point before any instance exists.
bool ComponentAcceptsRegistration(const ComponentRegistration& r) {
    if (!r.asksToRegister) return true;
    ComponentParameters p{};
    p.what = ComponentRequestRegister;
    // Only an answer of 1 declines; any other answer, an error code included, lets the component
    // in.
    return r.entry(&p, nullptr) != 1;
}

}  // namespace

void SetOwnerContext(uint32_t context) { g_ownerContext = context; }
uint32_t CurrentOwnerContext() { return g_ownerContext; }

Component RegisterComponent(const ComponentRegistration& registration) {
    if (registration.entry == nullptr) return Component::None;
    if (!ComponentAcceptsRegistration(registration)) return Component::None;
    auto& table = Components();
    // Since slots are not reused, this limits all registrations made over the life of the process,
    // not just those still live.
    if (table.size() >= kMaxSlots) return Component::None;
    table.push_back(ComponentEntry{true, registration, 0});
    return ComponentToken(table.size() - 1);
}

void UnregisterComponent(Component component) {
    ComponentEntry* e = FindComponent(component);
    if (e == nullptr) return;
    uint32_t index = (TokenValue(component) & kSlotMask) - 1;
    // The size is read again on each pass because a close handler may open further instances.
    for (size_t i = 0; i < Instances().size(); ++i) {
        InstanceEntry& inst = Instances()[i];
        // An instance already closing is left alone, which matters when a close handler
        // unregisters its own component.
        if (inst.live && !inst.closing && inst.component == index) {
            ComponentClose(InstanceToken(i, inst.generation));
        }
    }
    // Cleared last, so the component can still be looked up while its instances close.
    e->live = false;
}

std::vector<Component> RegisteredComponents() {
    std::vector<Component> out;
    for (size_t i = 0; i < Components().size(); ++i) {
        if (Components()[i].live) out.push_back(ComponentToken(i));
    }
    return out;
}

const ComponentRegistration* RegistrationOf(Component component) {
    ComponentEntry* e = FindComponent(component);
    return e ? &e->registration : nullptr;
}

void StartRequestLog() {
    Log().clear();
    g_logging = true;
}
void StopRequestLog() { g_logging = false; }
std::vector<LoggedRequest> TakeRequestLog() {
    std::vector<LoggedRequest> out;
    // Takes the entries and leaves the log empty; logging goes on if it was on.
    out.swap(Log());
    return out;
}

int OpenInstanceCount() {
    int n = 0;
    for (const InstanceEntry& e : Instances()) n += e.live ? 1 : 0;
    return n;
}

}  // namespace host

using namespace host;

ComponentResult CallComponentFunctionWithStorage(void* storage, const ComponentParameters* params,
                                                 ComponentRoutine routine) {
    if (routine == nullptr || params == nullptr) return ErrBadParameter;
    return routine(storage, params);
}

ComponentResult ComponentCallParams(ComponentInstance instance, ComponentParameters* params) {
    return Deliver(instance, params, false);
}

// Differs from ComponentCallParams only in the log's delegated mark: the target runs with its own
// storage, not the caller's.
ComponentResult ComponentDelegateCall(ComponentParameters* params, ComponentInstance instance) {
    return Deliver(instance, params, true);
}

ComponentResult ComponentCanDo(ComponentInstance instance, int16_t selector) {
    ComponentResult r = ComponentSendRequest(instance, ComponentRequestCanDo, selector);
    // Errors, such as a refused token, also come out as 0, so callers can't tell them from a plain
    // no.
    return r == 1 ? 1 : 0;
}

Component ComponentFindNext(Component previous, const ComponentDescription* description) {
    if (description == nullptr) return Component::None;
    size_t start = 0;
    if (previous != Component::None) {
        // A search can't go on from a component that has since been unregistered; it ends here.
        if (FindComponent(previous) == nullptr) return Component::None;
        // The slot number is the index plus 1, which is already the next index to try: after index
        // 3 the search starts at 4.
        start = TokenValue(previous) & kSlotMask;
    }
    for (size_t i = start; i < Components().size(); ++i) {
        const ComponentEntry& e = Components()[i];
        if (e.live && Matches(e.registration.description, *description)) return ComponentToken(i);
    }
    return Component::None;
}

OSErr ComponentOpen(Component component, ComponentInstance* outInstance) {
    if (outInstance != nullptr) *outInstance = ComponentInstance::None;
    if (FindComponent(component) == nullptr) return ErrComponentNotFound;
    auto& instances = Instances();
    size_t slot = instances.size();
    // Takes the lowest free slot and grows the table only when there is none.
    for (size_t i = 0; i < instances.size(); ++i) {
        if (!instances[i].live) {
            slot = i;
            break;
        }
    }
    if (slot == instances.size()) {
        if (slot >= kMaxSlots) return ErrNoMoreComponents;
        instances.emplace_back();
    }
    InstanceEntry& inst = instances[slot];
    // Must be live before the open request goes out, or Deliver would refuse the new token.
    inst.live = true;
    inst.closing = false;
    inst.component = (TokenValue(component) & kSlotMask) - 1;
    inst.storage = nullptr;
    inst.ownerContext = CurrentOwnerContext();
    ComponentInstance token = InstanceToken(slot, inst.generation);

    ComponentResult r = ComponentSendRequest(token, ComponentRequestOpen, token);
    if (r != 0) {
        // A failed open leaves no instance behind.
        InstanceEntry& failed = Instances()[slot];
        failed.live = false;
        failed.storage = nullptr;
        // The entry point may have kept the token it was opened with; the new generation makes
        // that token useless.
        failed.generation = (failed.generation + 1) & kGenerationMask;
        if (failed.generation == 0) failed.generation = 1;
        return static_cast<OSErr>(r);
    }
    if (outInstance != nullptr) *outInstance = token;
    return 0;
}

OSErr ComponentOpenDefaultOut(OSType type, OSType subType, ComponentInstance* outInstance) {
    if (outInstance != nullptr) *outInstance = ComponentInstance::None;
    // Manufacturer and flags are left open, so the component registered first wins among those
    // with this type and subtype.
    ComponentDescription want{type, subType, 0, 0, 0};
    Component c = ComponentFindNext(Component::None, &want);
    if (c == Component::None) return ErrComponentNotFound;
    return ComponentOpen(c, outInstance);
}

ComponentInstance ComponentOpenDefault(OSType type, OSType subType) {
    ComponentInstance ci = ComponentInstance::None;
    if (ComponentOpenDefaultOut(type, subType, &ci) != 0) return ComponentInstance::None;
    return ci;
}

OSErr ComponentClose(ComponentInstance instance) {
    InstanceEntry* inst = FindInstance(instance);
    if (inst == nullptr || inst->closing) return static_cast<OSErr>(ErrBadComponentInstance);
    inst->closing = true;
    size_t slot = (TokenValue(instance) & kSlotMask) - 1;
    ComponentResult r = ComponentSendRequest(instance, ComponentRequestClose, instance);
    InstanceEntry& closed = Instances()[slot];
    // The slot is freed whatever the component answered. Until this point it stayed live, so an
    // open made by the close handler could not take it.
    closed.live = false;
    closed.closing = false;
    closed.storage = nullptr;
    closed.generation = (closed.generation + 1) & kGenerationMask;
    if (closed.generation == 0) closed.generation = 1;
    return static_cast<OSErr>(r);
}

void ComponentSetStorage(ComponentInstance instance, void* storage) {
    if (InstanceEntry* inst = FindInstance(instance)) inst->storage = storage;
}

void* ComponentGetStorage(ComponentInstance instance) {
    InstanceEntry* inst = FindInstance(instance);
    return inst ? inst->storage : nullptr;
}

uintptr_t ComponentGetRefcon(ComponentInstance instance) {
    InstanceEntry* inst = FindInstance(instance);
    // A refused token gives 0, the same as a refcon that was never set.
    return inst ? Components()[inst->component].refcon : 0;
}

uint32_t ComponentGetOwnerContext(ComponentInstance instance) {
    InstanceEntry* inst = FindInstance(instance);
    return inst ? inst->ownerContext : 0;
}

void ComponentSetRefcon(ComponentInstance instance, uintptr_t value) {
    if (InstanceEntry* inst = FindInstance(instance)) Components()[inst->component].refcon = value;
}

int32_t ComponentCountInstances(ComponentInstance instance) {
    InstanceEntry* inst = FindInstance(instance);
    if (inst == nullptr) return 0;
    int32_t n = 0;
    // Includes the asking instance and any that are closing, so the last instance still counts 1
    // inside its close handler.
    for (const InstanceEntry& e : Instances()) n += (e.live && e.component == inst->component) ? 1 : 0;
    return n;
}

Component ComponentFromInstance(ComponentInstance instance) {
    InstanceEntry* inst = FindInstance(instance);
    return inst ? ComponentToken(inst->component) : Component::None;
}

OSErr ComponentGetInfo(Component component, ComponentDescription* out, Handle, Handle, Handle) {
    ComponentEntry* e = FindComponent(component);
    if (e == nullptr) return ErrComponentNotFound;
    if (out != nullptr) *out = e->registration.description;
    return 0;
}

OSErr ComponentGetInfo(ComponentInstance instance, ComponentDescription* out, Handle name, Handle info,
                       Handle icon) {
    return ComponentGetInfo(ComponentFromInstance(instance), out, name, info, icon);
}
