// vmk sprites --property and --message: component properties of the
// sprite track, and script messages to the track or to one of its sprites,
// each answered with one printed line.
#pragma once

#include <string>
#include <vector>

#include "platform/components.h"

namespace vmk {

// --property CLASS/ID[=VALUE]: get, or set, a component property.
struct SpritePropertyArg {
    OSType propertyClass = 0, id = 0;
    bool set = false;
    std::string value;
};
// --message OBJECT:CLASS/ID[:[TYPE=]VALUE]: get, or set, a property of the
// track ("track") or of the sprite with that ID, through a script message.
struct SpriteMessageArg {
    bool track = true;
    uint32_t spriteId = 0;
    OSType propertyClass = 0, id = 0;
    bool set = false;
    OSType type = 0;   // 0 = the type the object's property list gives
    std::string value;
};

// Parse the argument's text; false when it does not have the form.
bool ParseSpriteProperty(const std::string& text, SpritePropertyArg* out);
bool ParseSpriteMessage(const std::string& text, SpriteMessageArg* out);

// Each answers 0 and sets *line to the answer, or answers the error and
// sets *line to what went wrong.
ComponentResult ApplySpriteProperty(ComponentInstance handler, const SpritePropertyArg& arg, std::string* line);
ComponentResult SendSpriteMessage(ComponentInstance handler, const SpriteMessageArg& arg, std::string* line);

}  // namespace vmk
