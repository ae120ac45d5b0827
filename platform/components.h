// Framework component services: the parameter block in which requests
// travel, calls into instances, delegation, opening and closing components,
// instance storage, the per-component reference word, descriptions,
// resources and registration.
#pragma once

#include <type_traits>

#include "platform/types.h"

// The most parameters a request carries (the layout word has room for 12).
inline constexpr int kMaxRequestParameters = 12;

// One request as the framework delivers it. Slots are pointer-sized so that
// pointers and handles fit; paramSize keeps the framework's count of 4 bytes
// a parameter, so paramSize / 4 is the number of parameters.
struct ComponentParameters {
    uint8_t flags;       // +0: 0 in every block the library builds
    uint8_t paramSize;   // +1: 4 x the number of parameters
    int16_t what;        // +2: the request selector
    uint32_t reserved;   // keeps the slots aligned
    uintptr_t params[kMaxRequestParameters];   // first parameter first
};

inline int ParameterCount(const ComponentParameters& p) { return p.paramSize / 4; }

// The component's exported entry point.
using ComponentEntryPoint = ComponentResult (*)(ComponentParameters* params, void* storage);

// What the call-with-storage service calls: a routine that unpacks the
// parameters of the block itself (the frame makes one per handler).
using ComponentRoutine = ComponentResult (*)(void* storage, const ComponentParameters* params);

// Generic request selectors.
enum : int16_t {
    ComponentRequestOpen = -1,
    ComponentRequestClose = -2,
    ComponentRequestCanDo = -3,
    ComponentRequestVersion = -4,
    ComponentRequestRegister = -5,
    ComponentRequestSetTarget = -6,
    ComponentRequestDeliverEvent = -9,
    ComponentRequestGetPropertyInfo = -11,
    ComponentRequestGetProperty = -12,
    ComponentRequestSetProperty = -13,
    ComponentRequestObjectMessage = -16,
};

// A component's description; 0 in type, subtype or manufacturer matches any
// when searching, and flags are compared under flagsMask.
struct ComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    uint32_t componentFlags;
    uint32_t componentFlagsMask;
};

// A reference to a set of resources (the library's registration data).
using ResourceFileRef = int16_t;

// Slot packing: integers are widened by their signedness, enumerations by
// their underlying type, pointers stored as addresses.
template <class T>
constexpr uintptr_t ToParameterSlot(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<uintptr_t>(value);
    } else if constexpr (std::is_enum_v<T>) {
        return ToParameterSlot(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<uintptr_t>(static_cast<intptr_t>(value));
    } else {
        return static_cast<uintptr_t>(value);
    }
}

template <class T>
constexpr T FromParameterSlot(uintptr_t slot) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(slot);
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(FromParameterSlot<std::underlying_type_t<T>>(slot));
    } else {
        return static_cast<T>(slot);
    }
}

// Calls the routine with the instance storage and the block's parameters.
ComponentResult CallComponentFunctionWithStorage(void* storage, const ComponentParameters* params,
                                                 ComponentRoutine routine);
// Delivers one request in block form to another instance.
ComponentResult ComponentCallParams(ComponentInstance instance, ComponentParameters* params);
// Forwards the request being handled, unchanged, to the given instance.
ComponentResult ComponentDelegateCall(ComponentParameters* params, ComponentInstance instance);

// Builds a request block from arguments and delivers it.
template <class... Args>
ComponentResult ComponentSendRequest(ComponentInstance instance, int16_t what, Args... args) {
    static_assert(sizeof...(Args) <= kMaxRequestParameters);
    ComponentParameters p{};
    p.what = what;
    p.paramSize = static_cast<uint8_t>(4 * sizeof...(Args));
    int i = 0;
    ((p.params[i++] = ToParameterSlot(args)), ...);
    (void)i;
    return ComponentCallParams(instance, &p);
}

// Senders of the generic requests.
inline ComponentResult ComponentSetTarget(ComponentInstance instance, ComponentInstance target) {
    return ComponentSendRequest(instance, ComponentRequestSetTarget, target);
}
// 1 when the instance answers the selector; an instance that refuses can-do counts as 0.
ComponentResult ComponentCanDo(ComponentInstance instance, int16_t selector);
inline ComponentResult ComponentGetVersion(ComponentInstance instance) {
    return ComponentSendRequest(instance, ComponentRequestVersion);
}

// Finding and opening.
Component ComponentFindNext(Component previous, const ComponentDescription* description);
OSErr ComponentOpen(Component component, ComponentInstance* outInstance);
OSErr ComponentOpenDefaultOut(OSType type, OSType subType, ComponentInstance* outInstance);
ComponentInstance ComponentOpenDefault(OSType type, OSType subType);
OSErr ComponentClose(ComponentInstance instance);

// Instance storage, 0 before any.
void ComponentSetStorage(ComponentInstance instance, void* storage);
void* ComponentGetStorage(ComponentInstance instance);

// One pointer-sized word per component, shared by all its instances, 0 until set.
uintptr_t ComponentGetRefcon(ComponentInstance instance);
void ComponentSetRefcon(ComponentInstance instance, uintptr_t value);

// Open instances of the instance's component, the caller included (1 while
// the last one closes).
int32_t ComponentCountInstances(ComponentInstance instance);

// The component's description; accepts a component or one of its instances.
OSErr ComponentGetInfo(Component component, ComponentDescription* out, Handle name, Handle info,
                       Handle icon);
OSErr ComponentGetInfo(ComponentInstance instance, ComponentDescription* out, Handle name,
                       Handle info, Handle icon);
// The component an instance belongs to (None for an unknown instance).
Component ComponentFromInstance(ComponentInstance instance);

// The component's own resources: a new handle with a copy, which the caller frees.
OSErr ComponentGetResource(ComponentInstance self, OSType type, int16_t id, Handle* outHandle);
// One length-prefixed string of a string list, index from 1; out of range
// gives an empty string and an error.
OSErr ComponentGetIndString(ComponentInstance self, uint8_t* outText, int16_t listId,
                            int16_t index);

// Registers every component that the resource file describes; global = 1
// registers for all processes.
OSErr ComponentRegisterResourceFile(ResourceFileRef file, int16_t global);

// The current resource file (the library's own while its registration runs).
ResourceFileRef ResourceGetCurrentFile();
// Makes a resource file current again (one ResourceGetCurrentFile answered).
void ResourceSetCurrentFile(ResourceFileRef file);

// What ComponentOpenResFile answers when the file cannot be opened.
inline constexpr ResourceFileRef kResourceFileNone = -1;   // 0xFFFF

// Opens the file of the component's own resources and makes it current;
// kResourceFileNone when it cannot be opened. ComponentCloseResFile closes
// it (the file that was current when it was opened becomes current again
// when it is the current one), freeing the resource handles that were not
// detached: 0, or ErrResourceFileNotOpen for a file that is not open.
ResourceFileRef ComponentOpenResFile(ComponentInstance self);
OSErr ComponentCloseResFile(ComponentInstance self, ResourceFileRef file);

// Resources of the current resource file and of the files opened before it.
// ResourceGet answers the resource's handle, the same one while it stays
// loaded, or 0 (ResourceLastError ErrResourceNotFound). The handle belongs to
// the file until ResourceDetach makes it the caller's own. ResourceLoad
// fills a resource handle that was purged again. Each sets ResourceLastError:
// 0, ErrResourceNotFound for a handle that is not a resource of an open file,
// or the memory error.
Handle ResourceGet(OSType type, int16_t id);
void ResourceLoad(Handle resource);
void ResourceDetach(Handle resource);
OSErr ResourceLastError();

// The context that opened the instance: 0 = the framework for every
// process, whose shared data belongs in the shared (system) zone.
uint32_t ComponentGetOwnerContext(ComponentInstance self);

// The public resources of the registered components of a description's
// type: an atom container with one root 'comp' atom per component that has
// the resource (its id the component's number), holding the resource's
// bytes in an atom of the resource type and id. The caller frees it.
// Arguments: resource type, resource id, flags (0), description, two 0s.
OSErr ComponentsPublicResourceList(OSType resourceType, int16_t resourceId, uint32_t flags,
                                   const ComponentDescription* description, uint32_t reserved1,
                                   uint32_t reserved2, Handle* outList);   // an AtomContainer
// The component of a 'comp' atom's id in that list.
Component ComponentFromPublicResourceId(int32_t id);
// A component of the description, found now (this framework loads no
// component on demand): the same as ComponentFindNext from the start.
Component ComponentAcquireByDescription(uint32_t reserved, const ComponentDescription* description,
                                        uint32_t reserved2, uint32_t reserved3);
