// Test hooks of the component resource files and owner contexts. For tests
// and tools; the component library never calls these.
#pragma once

#include <cstdint>

#include "platform/components.h"

namespace host {

// The owner context that instances opened from now on get, and that
// ComponentGetOwnerContext answers for them: 0 (the default) = opened for
// every process, so what components share goes into the shared zone; any
// other value names one client context.
void SetOwnerContext(uint32_t context);
uint32_t CurrentOwnerContext();

// While set, ComponentOpenResFile fails (answers kResourceFileNone).
void SetResourceFileOpenFails(bool fails);

// Component resource files open now (ComponentOpenResFile not yet closed).
int OpenComponentResourceFileCount();

class OwnerContextScope {
public:
    explicit OwnerContextScope(uint32_t context) : previous_(CurrentOwnerContext()) { SetOwnerContext(context); }
    ~OwnerContextScope() { SetOwnerContext(previous_); }
    OwnerContextScope(const OwnerContextScope&) = delete;
    OwnerContextScope& operator=(const OwnerContextScope&) = delete;

private:
    uint32_t previous_;
};

class ResourceFileOpenFailureScope {
public:
    ResourceFileOpenFailureScope() { SetResourceFileOpenFails(true); }
    ~ResourceFileOpenFailureScope() { SetResourceFileOpenFails(false); }
    ResourceFileOpenFailureScope(const ResourceFileOpenFailureScope&) = delete;
    ResourceFileOpenFailureScope& operator=(const ResourceFileOpenFailureScope&) = delete;
};

}  // namespace host
