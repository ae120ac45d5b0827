// The framework's world-script component ('wire'/'coco'), which a sprite
// track whose key frame holds a 'Wrld' atom opens and hands its world's
// events: 'init' when the key frame becomes current, 'idle' at each idle and
// 'clos' when the track closes.
#pragma once

#include "platform/atoms.h"
#include "platform/components.h"
#include "platform/movies.h"

inline constexpr OSType kWorldScriptType = FourCharCode("wire");
inline constexpr OSType kWorldScriptSubType = FourCharCode("coco");

inline constexpr OSType kWorldEventInit = FourCharCode("init");
inline constexpr OSType kWorldEventIdle = FourCharCode("idle");
inline constexpr OSType kWorldEventClose = FourCharCode("clos");

// The event handed with the deliver-event request (host order, fields not
// named 0; the framework's words widened where they hold a pointer, field
// order kept). Movie, track, container and atom are given with 'init' only.
struct WorldScriptEventRecord {
    Movie movie;                // +0
    uint32_t reserved4;
    OSType code;                // +8
    Track track;                // +12
    uint32_t reserved16[3];
    AtomContainer container;    // +28: the key frame
    Atom atom;                  // +32: its 'Wrld' atom
};

inline ComponentResult WorldScriptDeliverEvent(ComponentInstance instance, const WorldScriptEventRecord* event) {
    return ComponentSendRequest(instance, ComponentRequestDeliverEvent, event);
}
