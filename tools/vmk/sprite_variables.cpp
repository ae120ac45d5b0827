/*
 * Gathers the IDs of the variables that a sprite sample's defaults name, then prints those whose
 * text differs from the one last printed. Both functions work on one VariableWatch: the first
 * fills ids, the second walks ids and keeps the printed texts in last. Samples have to be watched
 * before printing, as a variable outside ids is not asked for.
 */
#include "tools/vmk/sprite_variables.h"

#include <algorithm>

#include "media/sprite/sprite_requests.h"
#include "platform/atoms.h"
#include "platform/memory.h"

namespace vmk {

void WatchSampleVariables(const std::vector<uint8_t>& sample, VariableWatch* watch) {
    if (sample.size() < 4) return;
    // The big-endian size at the start of the container. A sample shorter than this is left alone
    // before the atom calls walk its data.
    const uint32_t claimed = (uint32_t(sample[0]) << 24) | (uint32_t(sample[1]) << 16) | (uint32_t(sample[2]) << 8) |
                             sample[3];
    if (claimed > sample.size()) return;
    uint8_t* data = const_cast<uint8_t*>(sample.data());
    AtomContainer c = &data;
    const Atom defaults = AtomFindChildByIndex(c, kAtomRoot, FourCharCode("dflt"), 1, nullptr);
    const Atom vars = defaults == 0 ? 0 : AtomFindChildByIndex(c, defaults, FourCharCode("vars"), 1, nullptr);
    if (vars == 0) return;
    for (OSType type : {FourCharCode("strv"), FourCharCode("flov")}) {
        const int16_t count = AtomCountChildrenOfType(c, vars, type);
        for (int16_t i = 1; i <= count; ++i) {
            AtomID id = 0;
            if (AtomFindChildByIndex(c, vars, type, i, &id) == 0 || id <= 0) continue;
            if (std::find(watch->ids.begin(), watch->ids.end(), uint32_t(id)) == watch->ids.end()) {
                watch->ids.push_back(uint32_t(id));
            }
        }
    }
    // IDs of several samples gather in one list, so sorting after each keeps the printing in
    // ascending order.
    std::sort(watch->ids.begin(), watch->ids.end());
}

void PrintChangedVariables(ComponentInstance spriteHandler, const std::string& label, VariableWatch* watch,
                           FILE* out) {
    for (uint32_t id : watch->ids) {
        Handle text = nullptr;
        if (ComponentSendRequest(spriteHandler, SpriteRequestGetTextVariable, id, &text) != 0 || text == nullptr) {
            HandleFree(text);
            continue;
        }
        const Size size = HandleGetSize(text);
        std::string value(reinterpret_cast<const char*>(*text), static_cast<size_t>(size));
        HandleFree(text);
        value = value.substr(0, value.find('\0'));
        auto known = watch->last.find(id);
        // A variable without an entry in last is printed even when its text is empty.
        if (known != watch->last.end() && known->second == value) continue;
        watch->last[id] = value;
        std::fprintf(out, "%s: variable %u = %s\n", label.c_str(), id, value.c_str());
    }
}

}  // namespace vmk
