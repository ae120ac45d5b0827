// A fixture base for tests that must leave the framework as they found it:
// as many live handles, fixed blocks and (where asked) open component
// instances after the test as before it. Fixtures call StartLeakCheck at the
// end of their SetUp, once everything the whole fixture keeps is in place,
// and ExpectNoLeaks in TearDown before they undo that.
#pragma once

#include <gtest/gtest.h>

#include "host/component_registry.h"
#include "host/memory_hooks.h"

namespace testsupport {

// What is alive in the framework's memory and component services now.
struct LiveCounts {
    int handles = 0;
    int pointers = 0;
    int instances = 0;

    static LiveCounts Now() {
        return {host::LiveHandleCount(), host::LivePointerCount(), host::OpenInstanceCount()};
    }
};

enum class CountInstances { Yes, No };

class LeakCheckedTest : public ::testing::Test {
protected:
    void StartLeakCheck() {
        const LiveCounts now = LiveCounts::Now();
        handles_ = now.handles;
        pointers_ = now.pointers;
        instances_ = now.instances;
    }
    // Ends any allocation failures the test set up, then expects the counts
    // taken at StartLeakCheck.
    void ExpectNoLeaks(CountInstances instances = CountInstances::Yes) {
        host::ClearAllocationFailures();
        EXPECT_EQ(host::LiveHandleCount(), handles_) << "handles leaked";
        EXPECT_EQ(host::LivePointerCount(), pointers_) << "fixed blocks leaked";
        if (instances == CountInstances::Yes) {
            EXPECT_EQ(host::OpenInstanceCount(), instances_) << "instances left open";
        }
    }

    int handles_ = 0, pointers_ = 0, instances_ = 0;
};

}  // namespace testsupport
