// The decompressor's shared codec information, read from the component's
// resource file: a file that cannot be opened, a purged copy read again, and
// the resource file and heap zone left as they were.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/h261/h261_component.h"
#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "host/resource_hooks.h"
#include "platform/components.h"
#include "platform/memory.h"
#include "tests/h261/h261_harness.h"

namespace {

using namespace h261_test;

TEST(H261ResourceFile, AFileThatCannotBeOpenedFailsTheFirstOpenWithOutOfMemory) {
    RegisterComponentsOnce();
    const int pointers = host::LivePointerCount(), handles = host::LiveHandleCount();
    const int instances = host::OpenInstanceCount();
    const ResourceFileRef current = ResourceGetCurrentFile();
    ComponentInstance c = ComponentInstance::None;
    {
        host::ResourceFileOpenFailureScope failing;
        EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("h261"), &c), ErrOutOfMemory);
    }
    EXPECT_EQ(host::LivePointerCount(), pointers);
    EXPECT_EQ(host::LiveHandleCount(), handles);
    EXPECT_EQ(host::OpenInstanceCount(), instances);
    EXPECT_EQ(ResourceGetCurrentFile(), current);
    // With the file back, the component opens.
    Decoder d;
    EXPECT_EQ(d.openResult(), 0);
}

// The information is read through the component's resource file, which is
// closed again, and the caller's resource file and zone are current after.
TEST(H261ResourceFile, OpenReadsTheInformationAndClosesTheFile) {
    RegisterComponentsOnce();
    const ResourceFileRef current = ResourceGetCurrentFile();
    const HeapZone zone = HeapZoneGetCurrent();
    Decoder d;
    ASSERT_EQ(d.openResult(), 0);
    EXPECT_EQ(host::OpenComponentResourceFileCount(), 0);
    EXPECT_EQ(ResourceGetCurrentFile(), current);
    EXPECT_EQ(HeapZoneGetCurrent(), zone);
    auto* storage = static_cast<h261::H261Storage*>(ComponentGetStorage(d.instance()));
    ASSERT_NE(storage->shared->codecInfo, nullptr);
    // Detached from the file and kept from purging while the decoder is open.
    EXPECT_EQ(HandleGetState(storage->shared->codecInfo) & kHandleStatePurgeable, 0);
    host::PurgeAll();
    CodecInfoRecord info;
    ASSERT_EQ(ComponentSendRequest(d.instance(), CodecRequestGetInfo, &info), 0);
    EXPECT_EQ(std::memcmp(&info, TestCodecInfo().data(), sizeof info), 0);
}

// A purged copy is read again from the resource file by the next open.
TEST(H261ResourceFile, APurgedInformationIsReadAgain) {
    RegisterComponentsOnce();
    Decoder first;
    ASSERT_EQ(first.openResult(), 0);
    auto* storage = static_cast<h261::H261Storage*>(ComponentGetStorage(first.instance()));
    Handle held = storage->shared->codecInfo;
    HandleMakePurgeable(held);
    ASSERT_GE(host::PurgeAll(), 1);
    ASSERT_EQ(*held, nullptr);
    Decoder second;
    ASSERT_EQ(second.openResult(), 0);
    ASSERT_NE(storage->shared->codecInfo, nullptr);
    EXPECT_NE(*storage->shared->codecInfo, nullptr);
    EXPECT_EQ(host::OpenComponentResourceFileCount(), 0);
    for (ComponentInstance instance : {first.instance(), second.instance()}) {
        CodecInfoRecord info;
        ASSERT_EQ(ComponentSendRequest(instance, CodecRequestGetInfo, &info), 0);
        EXPECT_EQ(std::memcmp(&info, TestCodecInfo().data(), sizeof info), 0);
    }
}

}  // namespace
