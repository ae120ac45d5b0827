// Resource files of the stand-in framework: the registration data of the
// component library (component descriptions with their resources), the
// current resource file, and the components' access to their own resources,
// by copy (ComponentGetResource) or through the component's resource file
// (ComponentOpenResFile, ResourceGet, ResourceLoad, ResourceDetach,
// ComponentCloseResFile).
//
// A component's resource file lists the resources of its registration. Its
// reference counts from kFirstComponentFileRef, apart from the references of
// the registration data files. The files form a chain: each remembers the
// file that was current when it was opened, and ResourceGet searches the
// current file and then along that chain while the files on it are
// component files. A resource is read into a handle once; ResourceGet
// answers that handle again (filling it again when it was purged) until the
// file closes, which frees it, or ResourceDetach hands it to the caller.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "common/byte_order.h"
#include "host/component_registry.h"
#include "host/resource_hooks.h"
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

constexpr ResourceFileRef kFirstComponentFileRef = 0x4000;
constexpr size_t kMaxComponentFiles = 0x3FFF;

struct LoadedResource {
    OSType type;
    int16_t id;
    Handle handle;
};

struct ComponentFile {
    bool open = false;
    Component component = Component::None;
    ResourceFileRef previous = 0;
    std::vector<LoadedResource> loaded;
};

std::deque<ComponentFile>& ComponentFiles() {
    static std::deque<ComponentFile> files;
    return files;
}

bool g_openFails = false;
OSErr g_resourceError = 0;

ComponentFile* FindComponentFile(ResourceFileRef ref) {
    if (ref < kFirstComponentFileRef) return nullptr;
    const size_t slot = static_cast<size_t>(ref - kFirstComponentFileRef);
    if (slot >= ComponentFiles().size() || !ComponentFiles()[slot].open) return nullptr;
    return &ComponentFiles()[slot];
}

const ResourceData* FindOwnResource(Component component, OSType type, int16_t id) {
    const ComponentRegistration* r = RegistrationOf(component);
    if (r == nullptr) return nullptr;
    for (const ResourceData& res : r->resources) {
        if (res.type == type && res.id == id) return &res;
    }
    return nullptr;
}

// The loaded resource that a handle is, in any open file.
LoadedResource* FindLoaded(Handle h, ComponentFile** owner) {
    if (h == nullptr) return nullptr;
    for (ComponentFile& f : ComponentFiles()) {
        if (!f.open) continue;
        for (LoadedResource& l : f.loaded) {
            if (l.handle == h) {
                if (owner != nullptr) *owner = &f;
                return &l;
            }
        }
    }
    return nullptr;
}

// Makes the handle hold the resource's bytes again.
OSErr Refill(Handle h, const ResourceData& res) {
    const Size size = static_cast<Size>(res.bytes.size());
    if (*h == nullptr || HandleGetSize(h) != size) {
        HandleSetSize(h, size);
        if (OSErr err = MemLastError(); err != 0) return err;
    }
    if (size > 0) std::memcpy(*h, res.bytes.data(), res.bytes.size());
    return 0;
}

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

void SetResourceFileOpenFails(bool fails) { g_openFails = fails; }

int OpenComponentResourceFileCount() {
    return static_cast<int>(std::count_if(ComponentFiles().begin(), ComponentFiles().end(),
                                          [](const ComponentFile& f) { return f.open; }));
}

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

void ResourceSetCurrentFile(ResourceFileRef file) { g_current = file; }

ResourceFileRef ComponentOpenResFile(ComponentInstance self) {
    const Component component = ComponentFromInstance(self);
    if (g_openFails || component == Component::None || RegistrationOf(component) == nullptr) {
        return kResourceFileNone;
    }
    auto& files = ComponentFiles();
    size_t slot = files.size();
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i].open) {
            slot = i;
            break;
        }
    }
    if (slot == files.size()) {
        if (slot >= kMaxComponentFiles) return kResourceFileNone;
        files.emplace_back();
    }
    ComponentFile& f = files[slot];
    f.open = true;
    f.component = component;
    f.previous = g_current;
    f.loaded.clear();
    g_current = static_cast<ResourceFileRef>(kFirstComponentFileRef + static_cast<ResourceFileRef>(slot));
    return g_current;
}

OSErr ComponentCloseResFile(ComponentInstance, ResourceFileRef file) {
    ComponentFile* f = FindComponentFile(file);
    if (f == nullptr) return ErrResourceFileNotOpen;
    for (const LoadedResource& l : f->loaded) HandleFree(l.handle);
    f->loaded.clear();
    f->open = false;
    // The chain closes over the file.
    for (ComponentFile& other : ComponentFiles()) {
        if (other.open && other.previous == file) other.previous = f->previous;
    }
    if (g_current == file) g_current = f->previous;
    return 0;
}

Handle ResourceGet(OSType type, int16_t id) {
    for (ComponentFile* f = FindComponentFile(g_current); f != nullptr; f = FindComponentFile(f->previous)) {
        const ResourceData* res = FindOwnResource(f->component, type, id);
        if (res == nullptr) continue;
        auto held = std::find_if(f->loaded.begin(), f->loaded.end(),
                                 [&](const LoadedResource& l) { return l.type == type && l.id == id; });
        if (held != f->loaded.end()) {
            g_resourceError = *held->handle == nullptr ? Refill(held->handle, *res) : OSErr{0};
            return g_resourceError == 0 ? held->handle : nullptr;
        }
        Handle h = nullptr;
        g_resourceError = HandleFromBytes(res->bytes.data(), &h, static_cast<Size>(res->bytes.size()));
        if (g_resourceError != 0) return nullptr;
        f->loaded.push_back({type, id, h});
        return h;
    }
    g_resourceError = ErrResourceNotFound;
    return nullptr;
}

void ResourceLoad(Handle resource) {
    ComponentFile* owner = nullptr;
    const LoadedResource* l = FindLoaded(resource, &owner);
    const ResourceData* res = l != nullptr ? FindOwnResource(owner->component, l->type, l->id) : nullptr;
    if (res == nullptr) {
        g_resourceError = ErrResourceNotFound;
        return;
    }
    g_resourceError = Refill(resource, *res);
}

void ResourceDetach(Handle resource) {
    ComponentFile* owner = nullptr;
    const LoadedResource* l = FindLoaded(resource, &owner);
    if (l == nullptr) {
        g_resourceError = ErrResourceNotFound;
        return;
    }
    owner->loaded.erase(owner->loaded.begin() + (l - owner->loaded.data()));
    g_resourceError = 0;
}

OSErr ResourceLastError() { return g_resourceError; }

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
