// vmk components: every registered component with its type, subtype,
// manufacturer, version and entry point.
#include <cstdio>

#include "host/component_registry.h"
#include "tools/vmk/commands.h"

namespace vmk {

// Prints one table row for each registered component and then a total. Names and codes come from
// the registration record, but the version has to be asked of a live instance, so each component
// is opened and closed again in turn. One that fails to open is still listed and counted, and the
// exit status stays 0.
int RunComponents(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "vmk components: takes no arguments\n");
        return 2;
    }
    std::printf("%-6s  %-10s  %-6s  %-10s  %s\n", "type", "subtype", "maker", "version", "entry point");
    int count = 0;
    for (Component c : host::RegisteredComponents()) {
        const host::ComponentRegistration* r = host::RegistrationOf(c);
        const ComponentDescription& d = r->description;
        // The version is what an open instance answers to the version request.
        std::string version = "-";
        ComponentInstance instance = ComponentInstance::None;
        OSErr err = ComponentOpen(c, &instance);
        if (err == 0) {
            char text[16];
            // Needs 11 bytes: the prefix, eight digits and the terminating zero.
            std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(ComponentGetVersion(instance)));
            version = text;
            ComponentClose(instance);
        } else {
            // Shows the error code in the version column instead of ending the listing.
            version = "open:" + std::to_string(err);
        }
        std::printf("%-6s  %-10s  %-6s  %-10s  %s\n", FourCCText(d.componentType).c_str(),
                    FourCCText(d.componentSubType).c_str(), FourCCText(d.componentManufacturer).c_str(),
                    version.c_str(), r->entrySymbol.empty() ? r->name.c_str() : r->entrySymbol.c_str());
        ++count;
    }
    std::printf("%d component%s registered\n", count, count == 1 ? "" : "s");
    return 0;
}

}  // namespace vmk
