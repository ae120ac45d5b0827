// Public resources of registered components (which codec claims which AVI
// compression code, for one) and finding a component by description.
#include "host/component_registry.h"
#include "platform/atoms.h"
#include "platform/components.h"

using namespace host;

namespace {

// Builds, for one resource type and id, a container that pairs each matching registered component
// with that resource, and turns an id from such a list back into a component. An entry is an outer
// atom whose id is the component's token, with one child holding the resource's bytes under its
// own type and id. ComponentFromPublicResourceId undoes the cast that made the outer id, while
// ComponentAcquireByDescription is a first-match search that opens nothing.
constexpr AtomType kComponentAtom = FourCharCode("comp");

bool Matches(OSType wanted, OSType have) { return wanted == 0 || wanted == have; }

}  // namespace

OSErr ComponentsPublicResourceList(OSType resourceType, int16_t resourceId, uint32_t,
                                   const ComponentDescription* description, uint32_t, uint32_t, Handle* outList) {
    if (description == nullptr || outList == nullptr) return ErrBadParameter;
    *outList = nullptr;
    AtomContainer list = nullptr;
    if (OSErr e = AtomContainerNew(&list); e != 0) return e;
    for (Component c : RegisteredComponents()) {
        const ComponentRegistration* r = RegistrationOf(c);
        if (r == nullptr || !Matches(description->componentType, r->description.componentType) ||
            !Matches(description->componentSubType, r->description.componentSubType) ||
            !Matches(description->componentManufacturer, r->description.componentManufacturer)) {
            continue;
        }
        for (const ResourceData& res : r->resources) {
            if (res.type != resourceType || res.id != resourceId) continue;
            Atom component = 0;
            OSErr e = AtomInsertChild(list, 0, kComponentAtom, static_cast<AtomID>(c), 0, 0, nullptr, &component);
            if (e == 0) {
                e = AtomInsertChild(list, component, resourceType, resourceId, 0,
                                    static_cast<Size>(res.bytes.size()), res.bytes.data(), nullptr);
            }
            // One failed insert drops the whole list; the caller gets the error and a null handle.
            if (e != 0) {
                AtomContainerFree(list);
                return e;
            }
            // The first hit ends the search, so a component with two resources of the same type
            // and id yields one entry.
            break;
        }
    }
    *outList = list;
    return 0;
}

Component ComponentFromPublicResourceId(int32_t id) { return static_cast<Component>(static_cast<uint32_t>(id)); }

Component ComponentAcquireByDescription(uint32_t, const ComponentDescription* description, uint32_t, uint32_t) {
    if (description == nullptr) return Component::None;
    return ComponentFindNext(Component::None, description);
}
