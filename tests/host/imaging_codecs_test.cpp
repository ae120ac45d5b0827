// Tests of codec information by codec type and of frame completion.
#include <cstring>

#include "host/component_registry.h"
#include "host/imaging_hooks.h"
#include "imaging_test_support.h"

namespace {

using namespace imaging_test;

// Registers a small codec of its own and checks how CodecGetInfo finds it, asks it and closes it,
// then how SequenceFrameComplete reports a finished frame. InfoCodec takes its orders from
// variables at file level and counts its requests there; the fixture sets them back before each
// test, because they outlive one. The completion test needs no codec: it passes the address of a
// local Completion as the refcon and compares what arrives there with the host's log.
constexpr OSType kTestCodecType = FourCharCode("tinf");

// What the test codec answers to request 0; anything else it refuses.
ComponentResult g_answer = noErr;
// Separate from g_answer, so the codec can succeed without touching the record, or fill the record
// and still answer with an error.
bool g_writes = true;
int g_infoRequests = 0;

ComponentResult InfoCodec(ComponentParameters* p, void*) {
    switch (p->what) {
        case ComponentRequestOpen:
        case ComponentRequestClose:
            return noErr;
        case CodecRequestGetInfo: {
            ++g_infoRequests;
            auto* info = FromParameterSlot<CodecInfoRecord*>(p->params[0]);
            if (info == nullptr) return ErrBadParameter;
            if (g_writes) {
                // The name starts with its length: 0x0a counts the ten characters of "Test codec",
                // so 11 bytes are copied and the literal's closing zero is left out. The escape
                // ends at the T, which is no hex digit.
                std::memcpy(info->name, "\x0aTest codec", 11);
                info->version = 3;
                info->revision = 7;
                info->vendor = FourCharCode("vlmk");
                info->flagWord40 = 0x12345678;
                info->word68 = 99;
            }
            return g_answer;
        }
        default:
            return ErrUnimplementedSelector;
    }
}

class CodecGetInfoTest : public LeakCheckedTest {
protected:
    void SetUp() override {
        LeakCheckedTest::SetUp();
        g_answer = noErr;
        g_writes = true;
        g_infoRequests = 0;
        host::ComponentRegistration r;
        r.description = {FourCharCode("imdc"), kTestCodecType, FourCharCode("vlmk"), 0, 0};
        r.name = "information test codec";
        r.entry = &InfoCodec;
        component_ = host::RegisterComponent(r);
        ASSERT_NE(component_, Component::None);
        // Counted after registration, so TearDown compares just the opens and closes made by the
        // test body.
        instances_ = host::OpenInstanceCount();
    }
    void TearDown() override {
        EXPECT_EQ(host::OpenInstanceCount(), instances_);   // every open was closed
        host::UnregisterComponent(component_);
        LeakCheckedTest::TearDown();
    }
    Component component_{};
    int instances_ = 0;
};

TEST_F(CodecGetInfoTest, AsksTheCodecOfTheTypeAndClosesIt) {
    CodecInfoRecord info{};
    ASSERT_EQ(CodecGetInfo(&info, kTestCodecType, 0), noErr);
    EXPECT_EQ(g_infoRequests, 1);
    EXPECT_EQ(std::memcmp(info.name, "\x0aTest codec", 11), 0);
    EXPECT_EQ(info.version, 3);
    EXPECT_EQ(info.revision, 7);
    EXPECT_EQ(info.vendor, FourCharCode("vlmk"));
    EXPECT_EQ(info.flagWord40, 0x12345678u);
    EXPECT_EQ(info.word68, 99u);
}

TEST_F(CodecGetInfoTest, ACodecThatWritesNothingGivesAnEmptyRecord) {
    g_writes = false;
    CodecInfoRecord info;
    // The codec writes nothing here, so zeros found afterwards must come from CodecGetInfo itself.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(CodecGetInfo(&info, kTestCodecType, 0), noErr);
    EXPECT_EQ(info.name[0], 0);
    EXPECT_EQ(info.vendor, 0u);
}

TEST_F(CodecGetInfoTest, FailuresLeaveTheRecordAlone) {
    CodecInfoRecord info;
    std::memset(&info, 0xAB, sizeof info);
    g_answer = -192;   // the codec's resource is missing
    EXPECT_EQ(CodecGetInfo(&info, kTestCodecType, 0), -192);
    // g_writes is still true, so the codec put version 3 in the record it was handed before it
    // failed. The caller's 0xAB bytes survive only if that was not the caller's own record.
    EXPECT_EQ(info.version, 0xABAB);
    g_answer = ErrUnimplementedSelector;
    // The component error for an unknown selector is turned into the codec error, while -192 above
    // came through unchanged.
    EXPECT_EQ(CodecGetInfo(&info, kTestCodecType, 0), ErrCodecUnimplemented);
    EXPECT_EQ(CodecGetInfo(&info, FourCharCode("none"), 0), ErrComponentNotFound);
    EXPECT_EQ(info.version, 0xABAB);
    EXPECT_EQ(CodecGetInfo(nullptr, kTestCodecType, 0), ErrBadParameter);
}

// ---- Frame completion ----------------------------------------------------------------

struct Completion {
    int calls = 0;
    // Starts at a value other than noErr, so a callback that reports success differs from no
    // callback.
    OSErr result = 1;
    int16_t flags = 0;
};

void RecordCompletion(OSErr result, int16_t flags, uintptr_t refcon) {
    auto* c = reinterpret_cast<Completion*>(refcon);
    ++c->calls;
    c->result = result;
    c->flags = flags;
}

TEST(CodecFrameCompletion, CallsTheProcedureAtOnceAndLogs) {
    Completion seen;
    const CompletionProcRecord record{&RecordCompletion, reinterpret_cast<uintptr_t>(&seen)};
    host::StartFrameCompletionLog();
    EXPECT_EQ(SequenceFrameComplete(5, ErrCodecBadData, 3, &record), noErr);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.result, ErrCodecBadData);
    EXPECT_EQ(seen.flags, 3);

    // A record without a procedure and a missing record both succeed, and both are logged: hence
    // three entries, with the null record at index 2.
    const CompletionProcRecord empty{nullptr, 0};
    EXPECT_EQ(SequenceFrameComplete(6, noErr, 3, &empty), noErr);
    EXPECT_EQ(SequenceFrameComplete(7, noErr, 3, nullptr), noErr);
    const auto log = host::TakeFrameCompletionLog();
    host::StopFrameCompletionLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].sequence, 5u);
    EXPECT_EQ(log[0].result, ErrCodecBadData);
    EXPECT_EQ(log[0].completion, &record);
    EXPECT_EQ(log[2].completion, nullptr);

    // The callback does not depend on logging: calls goes from 1 to 2 although the log stays
    // empty.
    EXPECT_EQ(SequenceFrameComplete(8, noErr, 3, &record), noErr);
    EXPECT_TRUE(host::TakeFrameCompletionLog().empty());   // not logging any more
    EXPECT_EQ(seen.calls, 2);
}

}  // namespace
