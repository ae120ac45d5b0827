// Component resource files: opening a component's own resources as the
// current file, reading, purging and reading again, detaching, closing, the
// chain of open files and the errors.
#include <gtest/gtest.h>

#include <cstring>

#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "host/resource_hooks.h"
#include "host/standins.h"
#include "platform/components.h"
#include "platform/memory.h"

namespace {

// The fixture registers two components that differ only in subtype and resources, opens an
// instance of each, and notes the current file and the live handle count. The ResourceFiles tests
// open files through those instances and must put both back, since TearDown compares them with
// what was noted. The entry procedure answers 0 to every request, so what the tests see comes from
// the resource lists alone. A last test, on owner contexts, uses none of this state.
ComponentResult QuietEntry(ComponentParameters*, void*) { return 0; }

Component RegisterWith(OSType subType, std::vector<host::ResourceData> resources) {
    host::ComponentRegistration r;
    r.description = {FourCharCode("rtst"), subType, FourCharCode("test"), 0, 0};
    r.name = "resource test";
    r.entry = &QuietEntry;
    r.resources = std::move(resources);
    return host::RegisterComponent(r);
}

class ResourceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        host::RegisterStandInComponents();
        a_ = RegisterWith(FourCharCode("resa"), {{FourCharCode("cdci"), -5, {1, 2, 3, 4}},
                                                {FourCharCode("mime"), 7, {'x', 0}}});
        b_ = RegisterWith(FourCharCode("resb"), {{FourCharCode("cdci"), -6, {9, 9}}});
        ASSERT_EQ(ComponentOpen(a_, &ia_), 0);
        ASSERT_EQ(ComponentOpen(b_, &ib_), 0);
        // Taken after both opens, so handles that opening an instance may allocate are not held
        // against the test.
        current_ = ResourceGetCurrentFile();
        handles_ = host::LiveHandleCount();
    }
    void TearDown() override {
        // These checks come before the instances are closed, so a test has to close its own files;
        // the closes below cannot hide one left open.
        EXPECT_EQ(host::OpenComponentResourceFileCount(), 0);
        EXPECT_EQ(ResourceGetCurrentFile(), current_);
        EXPECT_EQ(host::LiveHandleCount(), handles_);
        ComponentClose(ia_);
        ComponentClose(ib_);
        host::UnregisterComponent(a_);
        host::UnregisterComponent(b_);
    }
    // Copies the bytes out, so the result stays good after the handle is purged or freed. The
    // handle must be loaded: a purged one has a null *h.
    static std::vector<uint8_t> Bytes(Handle h) {
        return std::vector<uint8_t>(*h, *h + HandleGetSize(h));
    }
    Component a_ = Component::None, b_ = Component::None;
    ComponentInstance ia_ = ComponentInstance::None, ib_ = ComponentInstance::None;
    ResourceFileRef current_ = 0;
    int handles_ = 0;
};

TEST_F(ResourceFiles, ReadPurgeReloadDetachAndClose) {
    const ResourceFileRef file = ComponentOpenResFile(ia_);
    ASSERT_NE(file, kResourceFileNone);
    EXPECT_EQ(ResourceGetCurrentFile(), file);
    Handle info = ResourceGet(FourCharCode("cdci"), -5);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(ResourceLastError(), 0);
    EXPECT_EQ(Bytes(info), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(ResourceGet(FourCharCode("cdci"), -5), info);   // the same handle while loaded

    // Purged, it is filled again by ResourceLoad, and by ResourceGet.
    HandleMakePurgeable(info);
    ASSERT_GE(host::PurgeAll(), 1);
    // Purging empties the handle but keeps it: *info is null while info itself is unchanged, which
    // lets the later calls fill the same handle.
    ASSERT_EQ(*info, nullptr);
    ResourceLoad(info);
    EXPECT_EQ(ResourceLastError(), 0);
    EXPECT_EQ(Bytes(info), (std::vector<uint8_t>{1, 2, 3, 4}));
    host::PurgeAll();
    EXPECT_EQ(ResourceGet(FourCharCode("cdci"), -5), info);
    EXPECT_EQ(Bytes(info), (std::vector<uint8_t>{1, 2, 3, 4}));

    // Detached, it outlives the file; what was not detached goes with it.
    ResourceDetach(info);
    EXPECT_EQ(ResourceLastError(), 0);
    // Left attached, so that closing the file has one resource to dispose of beside the detached
    // one.
    Handle mime = ResourceGet(FourCharCode("mime"), 7);
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(ComponentCloseResFile(ia_, file), 0);
    EXPECT_EQ(ResourceGetCurrentFile(), current_);
    EXPECT_EQ(Bytes(info), (std::vector<uint8_t>{1, 2, 3, 4}));
    // The one handle above the noted count is info; mime went with the file.
    EXPECT_EQ(host::LiveHandleCount(), handles_ + 1);
    // Once detached, the handle belongs to the test, and TearDown's count would be one too high
    // without this.
    HandleFree(info);
    // Not a resource of an open file any more.
    ResourceLoad(mime);
    EXPECT_EQ(ResourceLastError(), ErrResourceNotFound);
}

TEST_F(ResourceFiles, SearchGoesFromTheCurrentFileAlongTheChain) {
    const ResourceFileRef fa = ComponentOpenResFile(ia_);
    const ResourceFileRef fb = ComponentOpenResFile(ib_);
    ASSERT_NE(fb, kResourceFileNone);
    EXPECT_NE(fa, fb);
    // The file opened last is the current one, so the search starts at fb and goes on to fa.
    EXPECT_NE(ResourceGet(FourCharCode("cdci"), -6), nullptr);   // b's own
    EXPECT_NE(ResourceGet(FourCharCode("cdci"), -5), nullptr);   // a's, opened before
    ResourceSetCurrentFile(fa);
    EXPECT_EQ(ResourceGet(FourCharCode("cdci"), -6), nullptr);   // b opened after a
    EXPECT_EQ(ResourceLastError(), ErrResourceNotFound);
    // With fb current again, the next close removes a file from the middle of the chain and not
    // its head.
    ResourceSetCurrentFile(fb);
    // Closing a leaves b's chain without it.
    EXPECT_EQ(ComponentCloseResFile(ia_, fa), 0);
    EXPECT_EQ(ResourceGet(FourCharCode("cdci"), -5), nullptr);
    EXPECT_EQ(ComponentCloseResFile(ib_, fb), 0);
    EXPECT_EQ(ResourceGetCurrentFile(), current_);
}

TEST_F(ResourceFiles, Errors) {
    EXPECT_EQ(ComponentOpenResFile(ComponentInstance::None), kResourceFileNone);
    {
        host::ResourceFileOpenFailureScope failing;
        EXPECT_EQ(ComponentOpenResFile(ia_), kResourceFileNone);
        // A failed open leaves the current file as it was.
        EXPECT_EQ(ResourceGetCurrentFile(), current_);
    }
    EXPECT_EQ(ComponentCloseResFile(ia_, 0x4321), ErrResourceFileNotOpen);
    const ResourceFileRef file = ComponentOpenResFile(ia_);
    EXPECT_EQ(ResourceGet(FourCharCode("cdci"), -99), nullptr);
    EXPECT_EQ(ResourceLastError(), ErrResourceNotFound);
    {
        // Refuses the first allocation in this scope. The resource exists but has not been loaded
        // in this test, so ResourceGet must allocate and reports lack of memory, not a missing
        // resource.
        auto failure = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(ResourceGet(FourCharCode("cdci"), -5), nullptr);
        EXPECT_EQ(ResourceLastError(), ErrOutOfMemory);
    }
    // This handle came from no resource file, so detaching it is an error and it remains the
    // test's to free.
    Handle plain = HandleAlloc(4);
    ResourceDetach(plain);
    EXPECT_EQ(ResourceLastError(), ErrResourceNotFound);
    HandleFree(plain);
    EXPECT_EQ(ComponentCloseResFile(ia_, file), 0);
    EXPECT_EQ(ComponentCloseResFile(ia_, file), ErrResourceFileNotOpen);
}

TEST(OwnerContext, InstancesKeepTheContextThatOpenedThem) {
    host::RegisterStandInComponents();
    ComponentInstance shared = ComponentInstance::None, client = ComponentInstance::None;
    ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("base"), &shared), 0);
    {
        host::OwnerContextScope owner(42);
        ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("base"), &client), 0);
    }
    // Read after the scope has ended: 42 must have been kept with the instance when it was opened,
    // not looked up now. No instance at all also gives 0.
    EXPECT_EQ(ComponentGetOwnerContext(shared), 0u);
    EXPECT_EQ(ComponentGetOwnerContext(client), 42u);
    EXPECT_EQ(ComponentGetOwnerContext(ComponentInstance::None), 0u);
    ComponentClose(shared);
    ComponentClose(client);
}

}  // namespace
