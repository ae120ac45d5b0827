// Component properties: requests -11, -12 and -13, which any component may
// answer for the classes and ids it knows.
#pragma once

#include "platform/components.h"

// Wraps the three property requests as typed calls that pack their arguments into one parameter
// block and hand back the component's result unchanged. The argument order is what the receiver
// unpacks, so it must not change.
inline ComponentResult ComponentGetPropertyInfo(ComponentInstance c, OSType propertyClass, OSType id,
                                                OSType* outType, Size* outSize, uint32_t* outFlags) {
    return ComponentSendRequest(c, ComponentRequestGetPropertyInfo, propertyClass, id, outType, outSize, outFlags);
}
// Five arguments travel, so the block's paramSize is 4 x 5 = 20; setting a property sends four,
// giving 16.
inline ComponentResult ComponentGetProperty(ComponentInstance c, OSType propertyClass, OSType id, Size size,
                                            void* value, Size* outSize) {
    return ComponentSendRequest(c, ComponentRequestGetProperty, propertyClass, id, size, value, outSize);
}
inline ComponentResult ComponentSetProperty(ComponentInstance c, OSType propertyClass, OSType id, Size size,
                                            const void* value) {
    return ComponentSendRequest(c, ComponentRequestSetProperty, propertyClass, id, size, value);
}
