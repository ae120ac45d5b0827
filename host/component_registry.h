// The stand-in framework's side of the component services: registering
// components, loading the component library, and what tests observe.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/components.h"

namespace host {

struct ResourceData {
    OSType type;
    int16_t id;
    std::vector<uint8_t> bytes;
};

struct ComponentRegistration {
    ComponentDescription description;
    std::string name;
    ComponentEntryPoint entry = nullptr;
    // For the library's components: the exported name of the entry point,
    // looked up in the library when its resource file is registered; a name
    // the library does not export (a component not built) is skipped.
    std::string entrySymbol;
    std::vector<ResourceData> resources;
    // Send the register request (-5) first; an answer of 1 declines.
    bool asksToRegister = false;
};

// Adds a component to the registry; Component::None when it declined or the
// registry is full.
Component RegisterComponent(const ComponentRegistration& registration);
// Removes it; its open instances are closed first.
void UnregisterComponent(Component component);
// Every registered component in registration order.
std::vector<Component> RegisteredComponents();
const ComponentRegistration* RegistrationOf(Component component);

// Loads the component library at path, makes its registration data the
// current resource file and calls its registration entry, as the framework
// does. Answers 0, or an error when the library can't be loaded or has no
// registration entry. The library stays loaded.
OSErr LoadComponentLibrary(const std::string& path, std::string* error = nullptr);
// What the last registration of a resource file answered (the registration
// entry itself always answers 0).
OSErr LastRegistrationResult();
// The library's registration data: its components, their descriptions and
// their resources.
std::vector<ComponentRegistration> LibraryRegistrations();
// Registration of components into a resource file of the caller's own: a
// test makes one, makes it current and calls the library's entry.
ResourceFileRef MakeResourceFile(std::vector<ComponentRegistration> registrations,
                                 void* module = nullptr);
void SetCurrentResourceFile(ResourceFileRef file);

// One request as it crossed the component services.
struct LoggedRequest {
    ComponentInstance target;
    ComponentParameters* block;   // the block as passed (valid only during the call)
    int16_t what;
    uint8_t paramSize;
    std::array<uintptr_t, kMaxRequestParameters> params;
    bool delegated;               // came through the delegate call
};
void StartRequestLog();
void StopRequestLog();
std::vector<LoggedRequest> TakeRequestLog();

// Number of open instances of every component together.
int OpenInstanceCount();

}  // namespace host
