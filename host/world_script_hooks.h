// The stand-in world-script component 'wire'/'coco': it keeps every event
// it is handed, for tests and tools to read.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/world_script.h"

namespace host {

void RegisterWorldScript();

// One event as the component saw it.
struct WorldScriptEvent {
    uint32_t instance;          // the instance that was handed it
    OSType code;
    Movie movie;
    Track track;
    bool hasContainer;          // a container was given
    AtomType atomType;          // the type of the atom given (0 = none)
};
// The events of every instance since the last call, in order.
std::vector<WorldScriptEvent> TakeWorldScriptEvents();
// Instances open now.
int LiveWorldScriptCount();

}  // namespace host
