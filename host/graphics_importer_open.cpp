// Opening the graphics importer for a data reference: every registered
// format importer is asked in turn whether the data is its format.
#include "host/graphics_importer.h"
#include "platform/graphics_import.h"

OSErr GraphicsImporterOpenForDataRef(Handle dataRef, OSType dataRefType, ComponentInstance* outImporter,
                                     uint32_t /*flags*/) {
    if (outImporter == nullptr) return ErrBadParameter;
    *outImporter = ComponentInstance::None;
    const ComponentDescription wanted{kGraphicsImporterComponentType, 0, 0, 0, 0};
    OSErr sourceError = noErr;
    for (Component c = ComponentFindNext(Component::None, &wanted); c != Component::None;
         c = ComponentFindNext(c, &wanted)) {
        ComponentDescription found{};
        if (ComponentGetInfo(c, &found, nullptr, nullptr, nullptr) != noErr) continue;
        // The base importer reads any data but knows no format.
        if (found.componentSubType == kBaseGraphicsImporterSubType) continue;
        ComponentInstance importer = ComponentInstance::None;
        if (ComponentOpen(c, &importer) != noErr) continue;
        if (ComponentResult r = GraphicsImporterSetDataReference(importer, dataRef, dataRefType); r != noErr) {
            sourceError = OSErr(r);
            ComponentClose(importer);
            continue;
        }
        uint8_t valid = 0;
        if (GraphicsImporterValidate(importer, &valid) == noErr && valid != 0) {
            *outImporter = importer;
            return noErr;
        }
        ComponentClose(importer);
    }
    return sourceError != noErr ? sourceError : ErrComponentNotFound;
}
