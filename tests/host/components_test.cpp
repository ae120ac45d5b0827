// The stand-in framework's component services, exercised with small entry
// points of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "platform/memory.h"

namespace {

// A component whose behaviour the test steers.
struct Steering {
    ComponentResult openAnswer = 0;
    bool allocateStorage = true;
    bool openBase = false;            // opens another 'tcmp'/'base' in its open
    // Starts at -1, which no instance count can be, so a close that never ran can be told from one
    // that saw a count.
    int32_t countSeenAtClose = -1;
    int closes = 0;
    // Kept even when the open is refused, so a test can try the token of an instance that never
    // came to life.
    ComponentInstance lastSelf{};
} g_steer;

// Allocated cleared by the open request; close relies on a zero base meaning that no nested
// instance was opened.
struct Storage {
    ComponentInstance self;
    ComponentInstance base;
};

// Entry point of the 'tcmp'/'main' component. Open builds a Storage and registers it with the
// instance, and later requests get it back as the storage argument. Apart from the component
// requests it answers only selector 0x42, which adds its two parameters, so 40 and 2 give 42.
ComponentResult SteeredEntry(ComponentParameters* p, void* storage) {
    auto* s = static_cast<Storage*>(storage);
    switch (p->what) {
        case ComponentRequestOpen: {
            auto self = static_cast<ComponentInstance>(p->params[0]);
            g_steer.lastSelf = self;
            // Leaves before anything is allocated, so a refused open has nothing to undo.
            if (g_steer.openAnswer != 0) return g_steer.openAnswer;
            if (!g_steer.allocateStorage) return 0;
            auto* mine = static_cast<Storage*>(PtrAllocClear(sizeof(Storage)));
            if (mine == nullptr) return MemLastError();
            mine->self = self;
            if (g_steer.openBase) {
                OSErr e = ComponentOpenDefaultOut(FourCharCode("tcmp"), FourCharCode("base"), &mine->base);
                if (e != 0) {
                    // The block is not registered with the instance yet, so this is the last place
                    // that can free it; returning without this would leak it and fail the pointer
                    // count in TearDown.
                    PtrFree(mine);
                    return e;
                }
            }
            // Comes last, once no step can fail, so the instance never holds a pointer to a freed
            // block.
            ComponentSetStorage(self, mine);
            return 0;
        }
        case ComponentRequestClose:
            ++g_steer.closes;
            // Read while the close request is still running, to show whether the closing instance
            // is itself still counted.
            g_steer.countSeenAtClose = ComponentCountInstances(static_cast<ComponentInstance>(p->params[0]));
            if (s != nullptr) {
                // The base token lives inside the storage block, so the base has to be closed
                // before the block is freed.
                if (s->base != ComponentInstance::None) ComponentClose(s->base);
                PtrFree(s);
            }
            return 0;
        case ComponentRequestCanDo:
            return p->params[0] == 0x42 ? 1 : 0;
        case 0x42:
            return static_cast<ComponentResult>(p->params[0] + p->params[1]);
        default:
            return ErrUnimplementedSelector;
    }
}

// Entry point of 'tcmp'/'base'. It opens and closes without storage and answers can-do with
// 0x12345, a value that is neither 0 nor 1, to see what ComponentCanDo makes of it.
ComponentResult BaseEntry(ComponentParameters* p, void*) {
    if (p->what == ComponentRequestOpen || p->what == ComponentRequestClose) return 0;
    return p->what == ComponentRequestCanDo ? static_cast<ComponentResult>(0x12345) : ErrUnimplementedSelector;
}

class ComponentServices : public ::testing::Test {
protected:
    void SetUp() override {
        // The steering is global, so each test has to start from the defaults or it would inherit
        // the switches of the one before.
        g_steer = {};
        host::ClearAllocationFailures();
        // The baselines are taken before the two registrations; TearDown compares only after
        // unregistering both, so whatever a registration holds must be gone by then as well.
        handles_ = host::LiveHandleCount();
        pointers_ = host::LivePointerCount();
        instances_ = host::OpenInstanceCount();
        host::ComponentRegistration r;
        // The flags are 0x10 here and 0x11 for the base, so bit 0 alone tells the two apart in a
        // masked search.
        r.description = {FourCharCode("tcmp"), FourCharCode("main"), FourCharCode("test"), 0x10, 0};
        r.name = "steered";
        r.entry = &SteeredEntry;
        r.resources.push_back({FourCharCode("cdci"), -19135, {1, 2, 3, 4}});
        // A string list: count 2, then "ab" and "xyz".
        r.resources.push_back({FourCharCode("STR#"), -19153, {0, 2, 2, 'a', 'b', 3, 'x', 'y', 'z'}});
        main_ = host::RegisterComponent(r);
        host::ComponentRegistration b;
        b.description = {FourCharCode("tcmp"), FourCharCode("base"), FourCharCode("test"), 0x11, 0};
        b.entry = &BaseEntry;
        // Registered after main_; the FindNext test depends on this order.
        base_ = host::RegisterComponent(b);
    }
    void TearDown() override {
        host::UnregisterComponent(main_);
        host::UnregisterComponent(base_);
        host::ClearAllocationFailures();
        EXPECT_EQ(host::OpenInstanceCount(), instances_);
        EXPECT_EQ(host::LiveHandleCount(), handles_);
        EXPECT_EQ(host::LivePointerCount(), pointers_);
    }
    Component main_{}, base_{};
    size_t handles_ = 0, pointers_ = 0;
    int instances_ = 0;
};

TEST_F(ComponentServices, OpenRegistersStorageAndCloseClearsIt) {
    ComponentInstance ci{};
    ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("tcmp"), FourCharCode("main"), &ci), 0);
    auto* s = static_cast<Storage*>(ComponentGetStorage(ci));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->self, ci);
    EXPECT_EQ(g_steer.lastSelf, ci);
    EXPECT_EQ(ComponentSendRequest(ci, 0x42, 40, 2), 42);
    EXPECT_EQ(ComponentClose(ci), 0);
    EXPECT_EQ(g_steer.closes, 1);
    // The storage was freed during close, so the lookup must give null and not the old pointer.
    EXPECT_EQ(ComponentGetStorage(ci), nullptr);
}

TEST_F(ComponentServices, ClosedOrForgedInstancesAreRefused) {
    ComponentInstance ci = ComponentOpenDefault(FourCharCode("tcmp"), FourCharCode("main"));
    ASSERT_NE(ci, ComponentInstance::None);
    ASSERT_EQ(ComponentClose(ci), 0);
    EXPECT_EQ(ComponentClose(ci), ErrBadComponentInstance);
    EXPECT_EQ(ComponentSendRequest(ci, 0x42, 1, 1), ErrBadComponentInstance);
    // The slot is reused by the next open, but the old token stays dead.
    ComponentInstance again = ComponentOpenDefault(FourCharCode("tcmp"), FourCharCode("main"));
    EXPECT_NE(again, ci);
    EXPECT_EQ(ComponentSendRequest(ci, 0x42, 1, 1), ErrBadComponentInstance);
    EXPECT_EQ(ComponentSendRequest(again, 0x42, 1, 1), 2);
    // The last value is the token of a registered component, which must not pass for one of its
    // instances.
    for (uint32_t forged : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, TokenValue(main_)}) {
        EXPECT_EQ(ComponentSendRequest(static_cast<ComponentInstance>(forged), 0x42), ErrBadComponentInstance);
        EXPECT_EQ(ComponentClose(static_cast<ComponentInstance>(forged)), ErrBadComponentInstance);
    }
    EXPECT_EQ(ComponentClose(again), 0);
}

TEST_F(ComponentServices, FailedOpenLeavesNothingBehind) {
    g_steer.openAnswer = -2004;
    // Starts as something other than None, so the check below proves that the failed open wrote
    // the result.
    ComponentInstance ci = static_cast<ComponentInstance>(7);
    EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("tcmp"), FourCharCode("main"), &ci), -2004);
    EXPECT_EQ(ci, ComponentInstance::None);
    EXPECT_EQ(ComponentSendRequest(g_steer.lastSelf, 0x42), ErrBadComponentInstance);
    EXPECT_EQ(ComponentOpenDefault(FourCharCode("tcmp"), FourCharCode("main")), ComponentInstance::None);
    EXPECT_EQ(host::OpenInstanceCount(), instances_);
}

TEST_F(ComponentServices, OutOfMemoryInOpenReachesTheCaller) {
    // Armed right before the open. The entry returns MemLastError when it cannot get its Storage,
    // and the caller should see that code, -108, unchanged.
    host::FailNthAllocation(1);
    ComponentInstance ci{};
    EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("tcmp"), FourCharCode("main"), &ci), -108);
    EXPECT_EQ(ci, ComponentInstance::None);
}

TEST_F(ComponentServices, NestedOpenAndCloseOfABase) {
    g_steer.openBase = true;
    ComponentInstance ci{};
    ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("tcmp"), FourCharCode("main"), &ci), 0);
    auto* s = static_cast<Storage*>(ComponentGetStorage(ci));
    ASSERT_NE(s->base, ComponentInstance::None);
    EXPECT_EQ(ComponentCanDo(s->base, 3), 0);   // an answer other than 1 counts as 0
    // Two more than at the start: the outer instance and the base it opened. Closing the outer one
    // alone must bring the count back, because SteeredEntry closes the base itself.
    EXPECT_EQ(host::OpenInstanceCount(), instances_ + 2);
    EXPECT_EQ(ComponentClose(ci), 0);
    EXPECT_EQ(host::OpenInstanceCount(), instances_);
}

TEST_F(ComponentServices, UnknownTypeAnswersAnError) {
    ComponentInstance ci{};
    EXPECT_NE(ComponentOpenDefaultOut(FourCharCode("none"), FourCharCode("none"), &ci), 0);
    EXPECT_EQ(ci, ComponentInstance::None);
}

TEST_F(ComponentServices, CountIncludesTheCallerAndTheClosingInstance) {
    ComponentInstance a = ComponentOpenDefault(FourCharCode("tcmp"), FourCharCode("main"));
    ComponentInstance b = ComponentOpenDefault(FourCharCode("tcmp"), FourCharCode("main"));
    EXPECT_EQ(ComponentCountInstances(a), 2);
    ComponentClose(a);
    // Both were open and a still counted during its own close, hence 2; once that close has
    // returned, b sees only itself.
    EXPECT_EQ(g_steer.countSeenAtClose, 2);
    EXPECT_EQ(ComponentCountInstances(b), 1);
    ComponentClose(b);
    EXPECT_EQ(g_steer.countSeenAtClose, 1);
}

TEST_F(ComponentServices, RefconIsPointerSizedAndSharedByInstances) {
    ComponentInstance a = ComponentOpenDefault(FourCharCode("tcmp"), FourCharCode("main"));
    ComponentInstance b = ComponentOpenDefault(FourCharCode("tcmp"), FourCharCode("main"));
    EXPECT_EQ(ComponentGetRefcon(a), 0u);
    // Needs more than 32 bits: cut to 32 it would come back as 0x56789ABC and the comparison would
    // fail.
    const uintptr_t big = static_cast<uintptr_t>(0x123456789ABCull);
    ComponentSetRefcon(a, big);
    EXPECT_EQ(ComponentGetRefcon(b), big);
    ComponentClose(a);
    ComponentClose(b);
    ComponentInstance c = ComponentOpenDefault(FourCharCode("tcmp"), FourCharCode("main"));
    EXPECT_EQ(ComponentGetRefcon(c), big);   // it belongs to the component
    ComponentSetRefcon(c, 0);
    ComponentClose(c);
}

TEST_F(ComponentServices, FindNextWalksMatchesInRegistrationOrder) {
    // Zero fields match anything, so only the type narrows this search.
    ComponentDescription any{FourCharCode("tcmp"), 0, 0, 0, 0};
    Component first = ComponentFindNext(Component::None, &any);
    EXPECT_EQ(first, main_);
    EXPECT_EQ(ComponentFindNext(first, &any), base_);
    EXPECT_EQ(ComponentFindNext(base_, &any), Component::None);
    // The last two fields are the wanted flags and their mask. Under mask 0x01, main's 0x10 gives
    // 0 and does not match, while base's 0x11 gives 1 and does.
    ComponentDescription flagged{FourCharCode("tcmp"), 0, FourCharCode("test"), 0x01, 0x01};
    EXPECT_EQ(ComponentFindNext(Component::None, &flagged), base_);
    ComponentDescription wrongMaker{FourCharCode("tcmp"), 0, FourCharCode("else"), 0, 0};
    EXPECT_EQ(ComponentFindNext(Component::None, &wrongMaker), Component::None);
}

TEST_F(ComponentServices, InfoOfAComponentOrItsInstance) {
    ComponentDescription d{};
    ASSERT_EQ(ComponentGetInfo(main_, &d, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(d.componentSubType, FourCharCode("main"));
    ComponentInstance ci = ComponentOpenDefault(FourCharCode("tcmp"), FourCharCode("main"));
    ComponentDescription fromInstance{};
    ASSERT_EQ(ComponentGetInfo(ci, &fromInstance, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(fromInstance.componentType, FourCharCode("tcmp"));
    EXPECT_EQ(fromInstance.componentFlags, 0x10u);
    ComponentClose(ci);
    // A closed instance no longer leads to its component, even though the component is still
    // registered.
    EXPECT_NE(ComponentGetInfo(ci, &d, nullptr, nullptr, nullptr), 0);
}

TEST_F(ComponentServices, ResourcesAreFreshCopies) {
    ComponentInstance ci = ComponentOpenDefault(FourCharCode("tcmp"), FourCharCode("main"));
    Handle h = nullptr;
    ASSERT_EQ(ComponentGetResource(ci, FourCharCode("cdci"), -19135, &h), 0);
    ASSERT_EQ(HandleGetSize(h), 4);
    (*h)[0] = 99;
    HandleFree(h);
    // The first copy had its first byte set to 99 before it was freed; reading 1 again shows that
    // the write never reached the registered bytes.
    ASSERT_EQ(ComponentGetResource(ci, FourCharCode("cdci"), -19135, &h), 0);
    EXPECT_EQ((*h)[0], 1);
    HandleFree(h);
    // No resource has this id. h still holds the freed handle, so the call has to reset it to
    // null.
    EXPECT_NE(ComponentGetResource(ci, FourCharCode("cdci"), -1, &h), 0);
    EXPECT_EQ(h, nullptr);
    ComponentClose(ci);
}

TEST_F(ComponentServices, StringListsCountFromOne) {
    ComponentInstance ci = ComponentOpenDefault(FourCharCode("tcmp"), FourCharCode("main"));
    // Room for the longest Pascal string: one length byte and up to 255 characters.
    uint8_t text[256];
    ASSERT_EQ(ComponentGetIndString(ci, text, -19153, 2), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "xyz");
    ASSERT_EQ(ComponentGetIndString(ci, text, -19153, 1), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "ab");
    // The list holds two strings, so 0, 3 and -1 all fall outside 1 to 2; each must fail and leave
    // an empty string instead of the earlier text.
    for (int16_t bad : {int16_t{0}, int16_t{3}, int16_t{-1}}) {
        EXPECT_NE(ComponentGetIndString(ci, text, -19153, bad), 0);
        EXPECT_EQ(text[0], 0);
    }
    ComponentClose(ci);
}

TEST_F(ComponentServices, RequestLogSeesSentAndDelegatedBlocks) {
    ComponentInstance ci = ComponentOpenDefault(FourCharCode("tcmp"), FourCharCode("main"));
    // Logging starts after the open and stops before the close, so exactly the two calls between
    // them are recorded.
    host::StartRequestLog();
    ComponentSendRequest(ci, 0x42, int16_t{-3}, 9);
    ComponentParameters p{};
    p.what = 0x42;
    p.paramSize = 8;
    ComponentDelegateCall(&p, ci);
    host::StopRequestLog();
    std::vector<host::LoggedRequest> log = host::TakeRequestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].what, 0x42);
    // Two parameters at 4 bytes each, although the log keeps them in wider slots.
    EXPECT_EQ(log[0].paramSize, 8);
    EXPECT_EQ(static_cast<intptr_t>(log[0].params[0]), -3);   // widened by its sign
    EXPECT_EQ(log[0].params[1], 9u);
    EXPECT_FALSE(log[0].delegated);
    EXPECT_TRUE(log[1].delegated);
    // Delegation passes on the caller's own parameter block, not a copy, so the addresses agree.
    EXPECT_EQ(log[1].block, &p);
    ComponentClose(ci);
}

// Answering 1 to the register request means the component does not want to be registered.
ComponentResult DecliningEntry(ComponentParameters* p, void*) {
    return p->what == ComponentRequestRegister ? 1 : ErrUnimplementedSelector;
}
// Does not know the register request at all; that error must not count as declining.
ComponentResult RefusingRegisterEntry(ComponentParameters*, void*) { return ErrUnimplementedSelector; }

TEST_F(ComponentServices, RegisterRequestMayDecline) {
    host::ComponentRegistration declines;
    declines.description = {FourCharCode("tdcl"), 0, 0, 0, 0};
    declines.entry = &DecliningEntry;
    declines.asksToRegister = true;
    // Copied after asksToRegister is set, so both are asked and share the type; only subtype and
    // entry differ.
    host::ComponentRegistration refuses = declines;
    refuses.description.componentSubType = FourCharCode("rfse");
    refuses.entry = &RefusingRegisterEntry;
    ResourceFileRef file = host::MakeResourceFile({declines, refuses});
    // A component that declines is not an error: the call still answers 0.
    EXPECT_EQ(ComponentRegisterResourceFile(file, 1), 0);
    ComponentDescription want{FourCharCode("tdcl"), 0, 0, 0, 0};
    Component only = ComponentFindNext(Component::None, &want);
    ASSERT_NE(only, Component::None);
    EXPECT_EQ(host::RegistrationOf(only)->description.componentSubType, FourCharCode("rfse"));
    EXPECT_EQ(ComponentFindNext(only, &want), Component::None);
    // The fixture unregisters only main_ and base_, so this one has to be removed here.
    host::UnregisterComponent(only);
}

TEST_F(ComponentServices, RegisteringAnUnknownResourceFileFails) {
    EXPECT_NE(ComponentRegisterResourceFile(0, 1), 0);
    EXPECT_NE(ComponentRegisterResourceFile(12345, 1), 0);
}

}  // namespace
