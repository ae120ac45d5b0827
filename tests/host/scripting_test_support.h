// Scripting tests: a fixture that also expects as many live groundwork
// objects, messages and tokens after a test as before it, and a test
// component that answers the property list and scripting requests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host/scripting_hooks.h"
#include "platform/scripting.h"
#include "tests/support/leak_checked_test.h"

namespace testsupport {

class ScriptingTest : public LeakCheckedTest {
protected:
    void SetUp() override { StartScriptingLeakCheck(); }
    void TearDown() override { ExpectNoScriptingLeaks(); }

    void StartScriptingLeakCheck() {
        StartLeakCheck();
        objects_ = host::LiveGroundworkObjectCount();
        messages_ = host::LiveScriptMessageCount();
        tokens_ = host::LiveScriptTokenCount();
    }
    void ExpectNoScriptingLeaks() {
        ExpectNoLeaks();
        EXPECT_EQ(host::LiveGroundworkObjectCount(), objects_) << "groundwork objects leaked";
        EXPECT_EQ(host::LiveScriptMessageCount(), messages_) << "messages leaked";
        EXPECT_EQ(host::LiveScriptTokenCount(), tokens_) << "tokens leaked";
    }

    int objects_ = 0, messages_ = 0, tokens_ = 0;
};

// A message disposed of when its owner ends.
class OwnedMessage {
public:
    OwnedMessage(OSType messageClass, OSType messageID)
        : message_(host::NewScriptMessage(messageClass, messageID)) {}
    ~OwnedMessage() { host::DisposeScriptMessage(message_); }
    OwnedMessage(const OwnedMessage&) = delete;
    OwnedMessage& operator=(const OwnedMessage&) = delete;
    ScriptMessage get() const { return message_; }

private:
    ScriptMessage message_;
};

// Runs `attempt` with the first new groundwork object refused, then the
// second, and so on until it succeeds; each refused run must answer -108
// and leave as many objects alive as before it. `attempt` answers its
// result and gives up what it made on success. Answers the refused runs.
inline int RefusingEachNewObjectInTurn(const std::function<OSErr()>& attempt, int most = 500) {
    int refusals = 0;
    for (int n = 1; n <= most; ++n) {
        SCOPED_TRACE(n);
        const int before = host::LiveGroundworkObjectCount();
        host::RefuseNthGroundworkObject(n);
        const OSErr e = attempt();
        host::RefuseNthGroundworkObject(0);
        if (e == 0) return refusals;
        ++refusals;
        EXPECT_EQ(e, ErrOutOfMemory);
        EXPECT_EQ(host::LiveGroundworkObjectCount(), before);
    }
    ADD_FAILURE() << "never succeeded";
    return refusals;
}

// The UTF-8 text of a string object ("" for anything else).
inline std::string TextOf(GWObject object) {
    Size length = 0;
    const char* text = StringObjectUtf8(AsStringObject(object), &length);
    return text == nullptr ? std::string() : std::string(text, static_cast<size_t>(length));
}

}  // namespace testsupport
