// Resource files of the stand-in framework: the registration data of the
// component library (component descriptions with their resources), the
// current resource file, and the components' access to their own resources.
#include <dlfcn.h>

#include <deque>

#include "common/byte_order.h"
#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/memory.h"

namespace host {
namespace {

struct ResourceFile {
    std::vector<ComponentRegistration> registrations;
    void* module = nullptr;   // where entry symbols are looked up
};

std::deque<ResourceFile>& Files() {
    static std::deque<ResourceFile> files;
    return files;
}

ResourceFileRef g_current = 0;
OSErr g_lastRegistration = 0;

ResourceFile* FindFile(ResourceFileRef ref) {
    if (ref <= 0 || static_cast<size_t>(ref) > Files().size()) return nullptr;
    return &Files()[static_cast<size_t>(ref) - 1];
}

const ResourceData* FindResource(ComponentInstance self, OSType type, int16_t id) {
    const ComponentRegistration* r = RegistrationOf(ComponentFromInstance(self));
    if (r == nullptr) return nullptr;
    for (const ResourceData& res : r->resources) {
        if (res.type == type && res.id == id) return &res;
    }
    return nullptr;
}

}  // namespace

ResourceFileRef MakeResourceFile(std::vector<ComponentRegistration> registrations, void* module) {
    if (Files().size() >= 0x7FFF) return 0;
    Files().push_back(ResourceFile{std::move(registrations), module});
    return static_cast<ResourceFileRef>(Files().size());
}

void SetCurrentResourceFile(ResourceFileRef file) { g_current = file; }

OSErr LastRegistrationResult() { return g_lastRegistration; }

OSErr LoadComponentLibrary(const std::string& path, std::string* error) {
    // The framework's own components are there before any library registers.
    RegisterStandInComponents();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        if (error != nullptr) *error = dlerror();
        return ErrComponentNotFound;
    }
    using RegistrationEntry = int16_t (*)();
    auto entry = reinterpret_cast<RegistrationEntry>(dlsym(module, "NINI_Proc"));
    if (entry == nullptr) {
        if (error != nullptr) *error = "the library has no registration entry";
        return ErrComponentNotFound;
    }
    ResourceFileRef file = MakeResourceFile(LibraryRegistrations(), module);
    ResourceFileRef previous = g_current;
    g_current = file;
    entry();
    g_current = previous;
    return g_lastRegistration;
}

}  // namespace host

using namespace host;

ResourceFileRef ResourceGetCurrentFile() { return g_current; }

OSErr ComponentRegisterResourceFile(ResourceFileRef file, int16_t /*global: one process here*/) {
    ResourceFile* f = FindFile(file);
    if (f == nullptr) {
        g_lastRegistration = ErrResourceNotFound;
        return g_lastRegistration;
    }
    for (ComponentRegistration r : f->registrations) {
        if (r.entry == nullptr && f->module != nullptr && !r.entrySymbol.empty()) {
            r.entry = reinterpret_cast<ComponentEntryPoint>(dlsym(f->module, r.entrySymbol.c_str()));
        }
        // Components the library does not hold are not registered.
        if (r.entry != nullptr) RegisterComponent(r);
    }
    g_lastRegistration = 0;
    return 0;
}

OSErr ComponentGetResource(ComponentInstance self, OSType type, int16_t id, Handle* outHandle) {
    if (outHandle == nullptr) return static_cast<OSErr>(ErrBadParameter);
    *outHandle = nullptr;
    const ResourceData* res = FindResource(self, type, id);
    if (res == nullptr) return ErrResourceNotFound;
    return HandleFromBytes(res->bytes.data(), outHandle, static_cast<Size>(res->bytes.size()));
}

// A string list: big-endian u16 count, then that many length-prefixed strings.
OSErr ComponentGetIndString(ComponentInstance self, uint8_t* outText, int16_t listId, int16_t index) {
    if (outText == nullptr) return static_cast<OSErr>(ErrBadParameter);
    outText[0] = 0;
    const ResourceData* res = FindResource(self, FourCharCode("STR#"), listId);
    if (res == nullptr) return ErrResourceNotFound;
    const std::vector<uint8_t>& b = res->bytes;
    if (b.size() < 2) return ErrResourceNotFound;
    int count = LoadBigEndian16(b.data());
    if (index < 1 || index > count) return ErrResourceNotFound;
    size_t at = 2;
    for (int i = 1; i <= index; ++i) {
        if (at >= b.size()) return ErrResourceNotFound;
        size_t length = b[at];
        if (at + 1 + length > b.size()) return ErrResourceNotFound;
        if (i == index) {
            outText[0] = static_cast<uint8_t>(length);
            for (size_t k = 0; k < length; ++k) outText[1 + k] = b[at + 1 + k];
            return 0;
        }
        at += 1 + length;
    }
    return ErrResourceNotFound;
}
