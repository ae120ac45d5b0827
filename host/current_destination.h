// The current graphics destination: the pixel map the framework is drawing
// into at the moment. The image services that answer "for the current
// destination" (colour translation tables, ColorToIndex, the current graphics
// device) read it. The base image decompressor sets it around each band
// drive from the request's destination pixel map; tests set it directly.
//
// The pointer is only borrowed: the caller keeps the pixel map (and, for an
// indexed destination, the colour table in PixelMapRecord::colorTable) alive
// for as long as it is current. With none set, the destination is a 32-bit
// direct-colour one.
#pragma once

#include "platform/image_codec.h"

namespace host {

void SetCurrentDestination(const PixelMapRecord* destination);  // 0 = none
const PixelMapRecord* CurrentDestination();

// Makes a destination current for the lifetime of the scope and restores the
// one that was current before.
class CurrentDestinationScope {
public:
    explicit CurrentDestinationScope(const PixelMapRecord* destination)
        : previous_(CurrentDestination()) {
        SetCurrentDestination(destination);
    }
    ~CurrentDestinationScope() { SetCurrentDestination(previous_); }
    CurrentDestinationScope(const CurrentDestinationScope&) = delete;
    CurrentDestinationScope& operator=(const CurrentDestinationScope&) = delete;

private:
    const PixelMapRecord* previous_;
};

}  // namespace host
