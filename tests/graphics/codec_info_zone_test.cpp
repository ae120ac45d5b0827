// Where the Graphics codec keeps its shared codec information: in the
// shared zone for an instance opened for every process (owner context 0),
// in the current zone for one opened by a client context.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics_harness.h"
#include "host/memory_hooks.h"
#include "host/resource_hooks.h"
#include "platform/memory.h"

using namespace smc_test;

namespace {

TEST(GraphicsCodecInfo, IsLoadedIntoTheSharedZoneOnlyForTheSharedOwner) {
    RegisterOnce();
    for (uint32_t context : {0u, 7u}) {
        SCOPED_TRACE(context);
        ComponentInstance ci = ComponentInstance::None;
        {
            host::OwnerContextScope owner(context);
            ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), kGraphicsType, &ci), 0);
        }
        EXPECT_EQ(ComponentGetOwnerContext(ci), context);
        // No copy held: the next request loads one.
        host::PurgeAll();
        CodecInfoRecord info{};
        {
            auto failure = host::AllocationFailureScope::InZone(HeapZone::System);
            EXPECT_EQ(ComponentSendRequest(ci, CodecRequestGetInfo, &info), context == 0 ? ErrOutOfMemory : noErr);
        }
        EXPECT_EQ(HeapZoneGetCurrent(), HeapZone::Application);
        ASSERT_EQ(ComponentSendRequest(ci, CodecRequestGetInfo, &info), noErr);
        EXPECT_EQ(std::memcmp(&info, TestCodecInfo().data(), sizeof info), 0);
        ComponentClose(ci);
    }
}

}  // namespace
