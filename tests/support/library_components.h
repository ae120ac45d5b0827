// The library's components in a test, fuzz or benchmark program, registered
// the way the framework registers the library: its registration data
// (host::LibraryRegistrations) becomes the current resource file and the
// library's registration entry, NINI_Proc, registers what that file
// describes. The entry points are looked up by their exported names in the
// program itself, which links the components' code and exports their entry
// points (ENABLE_EXPORTS). A component whose registration or resources are
// wrong here is wrong in the library too, and its tests fail.
//
// Tests that need the built library as a file (vmk in-process) load it with
// LoadComponentLibraryOnce.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/components.h"

// The library's registration entry (frame/registration_entry.cpp).
extern "C" int16_t NINI_Proc();

namespace testsupport {

// This program, where entry points are looked up.
inline void* ProgramModule() {
    static void* self = dlopen(nullptr, RTLD_NOW);
    return self;
}

// The library's registration of the component with this type and subtype,
// its entry point resolved in this program; entry is null when the library
// has no such component or this program does not hold its code.
inline host::ComponentRegistration LibraryRegistration(OSType type, OSType subType) {
    for (host::ComponentRegistration& r : host::LibraryRegistrations()) {
        if (r.description.componentType != type || r.description.componentSubType != subType) continue;
        r.entry = reinterpret_cast<ComponentEntryPoint>(dlsym(ProgramModule(), r.entrySymbol.c_str()));
        return std::move(r);
    }
    return {};
}

// A resource of that component as the registration data holds it; empty
// when there is none.
inline std::vector<uint8_t> LibraryResource(OSType type, OSType subType, OSType resourceType, int16_t id) {
    for (const host::ResourceData& res : LibraryRegistration(type, subType).resources) {
        if (res.type == resourceType && res.id == id) return res.bytes;
    }
    return {};
}

// Registers what the resource file describes through the registration entry,
// with the framework's own components there first, as LoadComponentLibrary
// does. Answers what the registration answered.
inline OSErr RegisterThroughEntry(ResourceFileRef file) {
    host::RegisterStandInComponents();
    if (file == 0) return ErrResourceNotFound;
    const ResourceFileRef previous = ResourceGetCurrentFile();
    host::SetCurrentResourceFile(file);
    NINI_Proc();
    host::SetCurrentResourceFile(previous);
    return host::LastRegistrationResult();
}

// Registers every component of the library that this program holds, once a
// process. Answers the registration's result.
inline OSErr RegisterLibraryComponents() {
    static const OSErr result = RegisterThroughEntry(host::MakeResourceFile(host::LibraryRegistrations(),
                                                                            ProgramModule()));
    return result;
}

// For fuzz and benchmark programs: registers the library's components or
// stops the program, since a run without them would exercise nothing.
inline void RequireLibraryComponents() {
    const OSErr result = RegisterLibraryComponents();
    if (result == 0) return;
    std::fprintf(stderr, "the library's components did not register (%d)\n", int(result));
    std::abort();
}

// Registers one more instance of the library's registration of this
// component (for fixtures that register in set-up and unregister in tear
// down). Answers the new component, or Component::None when the library has
// no such component, the program does not hold it, or it declined.
inline Component RegisterLibraryComponent(OSType type, OSType subType) {
    // One resource file for each component, made on first use.
    static std::map<std::pair<OSType, OSType>, ResourceFileRef> files;
    ResourceFileRef& file = files[{type, subType}];
    if (file == 0) {
        host::ComponentRegistration r = LibraryRegistration(type, subType);
        if (r.entry == nullptr) return Component::None;
        r.entry = nullptr;   // looked up by its name when the file is registered
        file = host::MakeResourceFile({std::move(r)}, ProgramModule());
    }
    const std::vector<Component> before = host::RegisteredComponents();
    if (RegisterThroughEntry(file) != 0) return Component::None;
    for (Component c : host::RegisteredComponents()) {
        bool known = false;
        for (Component b : before) known = known || b == c;
        const host::ComponentRegistration* r = host::RegistrationOf(c);
        if (!known && r != nullptr && r->description.componentType == type && r->description.componentSubType == subType) return c;
    }
    return Component::None;
}

// Opens the component of this type and subtype after registering the
// library's components; answers the open's result.
inline OSErr OpenLibraryComponent(OSType type, OSType subType, ComponentInstance* outInstance) {
    *outInstance = ComponentInstance::None;
    const OSErr registered = RegisterLibraryComponents();
    if (registered != 0) return registered;
    return ComponentOpenDefaultOut(type, subType, outInstance);
}

// Loads the built component library from its file once a process, as the
// framework does. Answers the load's result; error says why it failed.
inline OSErr LoadComponentLibraryOnce(const std::string& path, std::string* error = nullptr) {
    static std::string why;
    static const OSErr result = [&] {
        host::RegisterStandInComponents();
        return host::LoadComponentLibrary(path, &why);
    }();
    if (error != nullptr) *error = why;
    return result;
}

}  // namespace testsupport
