// Script messages (typed parameters, one completion) and object tokens
// that route messages to their owner's procedure.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/host/scripting_test_support.h"

namespace {

using testsupport::OwnedMessage;

// The tests work on messages and tokens directly, with no component in between. Those on
// parameters put values into a message, read them back and follow an object's reference count to
// see who owns it at each step. Those on tokens use RecordingProc, which notes each delivery in
// g_delivery, releases a token during the call if told to, and completes the message with 42.
// g_delivery is not reset by the fixture, so the test that relies on it does so itself.
class ScriptMessages : public testsupport::ScriptingTest {};

constexpr OSType kLong = FourCharCode("long");
constexpr OSType kValue = FourCharCode("valu");

TEST_F(ScriptMessages, ParametersComeBackByKeyAndTypeAsTheyWereGiven) {
    OwnedMessage m(FourCharCode("kids"), FourCharCode("indx"));
    OSType cls = 0, id = 0;
    ASSERT_EQ(ScriptMessageGetClassAndID(m.get(), &cls, &id), 0);
    EXPECT_EQ(cls, FourCharCode("kids"));
    EXPECT_EQ(id, FourCharCode("indx"));
    EXPECT_EQ(ScriptMessageGetClassAndID(m.get(), nullptr, nullptr), 0);

    ASSERT_EQ(host::AddScriptValue(m.get(), kValue, kLong, int32_t{-7}), 0);
    int32_t value = 0;
    Size size = 0;
    ASSERT_EQ(ScriptMessageGetParam(m.get(), 0, kValue, kLong, 4, &value, &size), 0);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(size, 4);
    // The type must be the one that was put: nothing is converted, though -7 would fit a smaller
    // integer.
    EXPECT_EQ(ScriptMessageGetParam(m.get(), 0, kValue, FourCharCode("shor"), 4, &value, &size),
              ErrScriptParamWrongType);
    EXPECT_EQ(ScriptMessageGetParam(m.get(), 0, FourCharCode("clas"), kLong, 4, &value, &size),
              ErrScriptParamNotFound);
    EXPECT_EQ(ScriptMessageGetParam(m.get(), 0, kValue, kLong, 4, nullptr, &size), ErrBadParameter);

    // A longer value fills the buffer and says how long it is.
    const char name[] = "a sprite name";
    // Goes under the key that held the long. The size counts the terminator: 13 characters and 1
    // make 14.
    ASSERT_EQ(host::AddScriptParam(m.get(), kValue, FourCharCode("cstr"), name, sizeof name), 0);
    char small[4] = {'x', 'x', 'x', 'x'};
    // Only 3 of the 14 bytes fit, yet the call succeeds; a caller learns of the cut by comparing
    // the returned size with its buffer.
    ASSERT_EQ(ScriptMessageGetParam(m.get(), 0, kValue, FourCharCode("cstr"), 3, small, &size), 0);
    EXPECT_EQ(size, Size{sizeof name});
    EXPECT_EQ(std::memcmp(small, "a sx", 4), 0);   // nothing written past the 3 bytes

    // Disposed of while OwnedMessage still holds the token, which from now on names no message.
    host::DisposeScriptMessage(m.get());
    EXPECT_EQ(ScriptMessageGetClassAndID(m.get(), &cls, &id), ErrBadScriptMessage);
    EXPECT_EQ(ScriptMessagePutParam(m.get(), 0, kValue, kLong, 4, &value, kScriptParamCopy), ErrBadScriptMessage);
}

TEST_F(ScriptMessages, AMessageOwnsTheObjectsPutIntoItWithTheObjectFlags) {
    const DataObject list = DataObjectCreate(kGWAllocatorDefault, "abcd", 4);
    {
        OwnedMessage m(FourCharCode("prop"), FourCharCode("get "));
        ObjectRetain(list);   // the reference the answer hands over
        const uint32_t word = static_cast<uint32_t>(list);
        ASSERT_EQ(ScriptMessagePutParam(m.get(), 0, kScriptParamResult, FourCharCode("gwdt"), 4, &word,
                                        kScriptParamOwnedObject | kScriptParamCopy),
                  0);
        // Still 2, the creator's and the one handed over: the put took that reference and did not
        // add its own.
        EXPECT_EQ(host::ObjectReferenceCount(list), 2);
        uint32_t back = 0;
        ASSERT_TRUE(host::ScriptMessageParamValue(m.get(), kScriptParamResult, &back));
        EXPECT_EQ(back, word);
        host::ScriptParamRecord p;
        ASSERT_TRUE(host::ScriptMessageFindParam(m.get(), kScriptParamResult, &p));
        EXPECT_EQ(p.type, FourCharCode("gwdt"));
        EXPECT_EQ(p.flags, kScriptParamOwnedObject | kScriptParamCopy);

        // Replacing an owned result gives its reference back.
        ASSERT_EQ(host::AddScriptValue(m.get(), kScriptParamResult, kLong, int32_t{5}), 0);
        EXPECT_EQ(host::ObjectReferenceCount(list), 1);

        // Owned again, then the message goes.
        ObjectRetain(list);
        // Passed as a number, 0x62 has the same effect: the reference is taken, and given back
        // when the message ends with the block.
        ASSERT_EQ(ScriptMessagePutParam(m.get(), 0, kScriptParamResult, FourCharCode("gwdt"), 4, &word, 0x62), 0);
        EXPECT_EQ(host::ObjectReferenceCount(list), 2);
    }
    EXPECT_EQ(host::ObjectReferenceCount(list), 1);

    // Copied with flag 2 alone, the message holds only the word.
    {
        OwnedMessage m(FourCharCode("prop"), FourCharCode("get "));
        const uint32_t word = static_cast<uint32_t>(list);
        // No extra reference was retained for this put, and the message must not release one at
        // its end; the count staying at 1 shows that.
        ASSERT_EQ(ScriptMessagePutParam(m.get(), 0, kScriptParamResult, FourCharCode("gwdt"), 4, &word, 2), 0);
    }
    EXPECT_EQ(host::ObjectReferenceCount(list), 1);
    ObjectRelease(list);
}

TEST_F(ScriptMessages, AnObjectHandedOverInABadPutIsStillReleased) {
    const DataObject list = DataObjectCreate(kGWAllocatorDefault, "ab", 2);
    OwnedMessage m(FourCharCode("prop"), FourCharCode("get "));
    // Two words, so that the 8-byte put below has 8 bytes to read.
    const uint32_t words[2] = {static_cast<uint32_t>(list), 0};
    ObjectRetain(list);
    // Eight bytes are no object token.
    EXPECT_EQ(ScriptMessagePutParam(m.get(), 0, kScriptParamResult, FourCharCode("gwdt"), 8, words, 0x62),
              ErrBadParameter);
    EXPECT_EQ(host::ObjectReferenceCount(list), 2);   // not taken: it was never a 4-byte object
    // The refused put left the reference with the test, which gives it back itself.
    ObjectRelease(list);
    ObjectRetain(list);
    // Here the word is a proper object, so its reference is used up although the message is bad:
    // the count goes from 2 to 1. A caller must not release it again after this error.
    EXPECT_EQ(ScriptMessagePutParam(ScriptMessage::None, 0, kScriptParamResult, FourCharCode("gwdt"), 4, words, 0x62),
              ErrBadScriptMessage);
    EXPECT_EQ(host::ObjectReferenceCount(list), 1);
    // A word that names no object is refused.
    const uint32_t stale = 0x7FFFFFF0;
    EXPECT_EQ(ScriptMessagePutParam(m.get(), 0, kScriptParamResult, FourCharCode("gwdt"), 4, &stale, 0x62),
              ErrBadParameter);
    // A refused put leaves no parameter behind; none of the puts into this message succeeded.
    EXPECT_FALSE(host::ScriptMessageFindParam(m.get(), kScriptParamResult, nullptr));
    ObjectRelease(list);
}

TEST_F(ScriptMessages, AMessageIsCompletedExactlyOnce) {
    OwnedMessage m(FourCharCode("cmd "), FourCharCode("play"));
    EXPECT_EQ(host::ScriptMessageCompletionCount(m.get()), 0);
    ASSERT_EQ(ScriptMessageComplete(m.get(), 0, -2194, 0), 0);
    EXPECT_EQ(ScriptMessageComplete(m.get(), 0, 0, 0), ErrScriptMessageCompleted);
    // The count includes the refused second attempt, while the result stays that of the first. A
    // count of 1 elsewhere therefore means that nobody even tried to complete the message twice.
    EXPECT_EQ(host::ScriptMessageCompletionCount(m.get()), 2);
    EXPECT_EQ(host::ScriptMessageCompletionResult(m.get()), -2194);
    EXPECT_EQ(ScriptMessageComplete(ScriptMessage::None, 0, 0, 0), ErrBadScriptMessage);
}

struct Delivery {
    uintptr_t refcon = 0;
    ScriptMessage message = ScriptMessage::None;
    int calls = 0;
    // When set, RecordingProc releases this reference in the middle of a delivery.
    ScriptTokenReference releaseDuringCall = ScriptTokenReference::None;
};
Delivery g_delivery;

ComponentResult RecordingProc(uintptr_t refcon, ScriptMessage message) {
    ++g_delivery.calls;
    g_delivery.refcon = refcon;
    g_delivery.message = message;
    if (g_delivery.releaseDuringCall != ScriptTokenReference::None) {
        // Comes before the completion, so the message is completed and answered when its token is
        // already gone.
        ScriptObjectTokenRelease(g_delivery.releaseDuringCall);
    }
    ScriptMessageComplete(message, 0, 42, 0);
    return 42;
}

TEST_F(ScriptMessages, MessagesSentToATokenReachItsProcedureUntilItIsReleased) {
    g_delivery = {};
    ScriptObjectToken parent = ScriptObjectToken::None, child = ScriptObjectToken::None;
    ScriptTokenReference parentRef = ScriptTokenReference::None, childRef = ScriptTokenReference::None;
    // The two tokens share one procedure and differ in refcon, 7 and 8, which tells whose message
    // was delivered.
    ASSERT_EQ(ScriptObjectTokenNew(&parent, &parentRef, ScriptObjectToken::None, 0, &RecordingProc, 7), 0);
    ASSERT_EQ(ScriptObjectTokenNew(&child, &childRef, parent, 0, &RecordingProc, 8), 0);
    EXPECT_NE(parent, child);
    EXPECT_EQ(host::ScriptTokenParent(child), parent);
    EXPECT_EQ(host::ScriptTokenParent(parent), ScriptObjectToken::None);

    OwnedMessage m(FourCharCode("prop"), FourCharCode("get "));
    EXPECT_EQ(host::SendScriptMessageToToken(child, m.get()), 42);
    EXPECT_EQ(g_delivery.refcon, 8u);
    EXPECT_EQ(g_delivery.message, m.get());
    EXPECT_EQ(host::ScriptMessageCompletionResult(m.get()), 42);

    ASSERT_EQ(ScriptObjectTokenRelease(childRef), 0);
    EXPECT_FALSE(host::ScriptTokenIsLive(child));
    // A reference can be given back once; the second release finds nothing.
    EXPECT_EQ(ScriptObjectTokenRelease(childRef), ErrBadScriptToken);
    OwnedMessage later(FourCharCode("prop"), FourCharCode("get "));
    EXPECT_EQ(host::SendScriptMessageToToken(child, later.get()), ErrBadScriptToken);
    // The message sent after the release never reached the procedure, so the first delivery is
    // still the only one.
    EXPECT_EQ(g_delivery.calls, 1);

    // A procedure may release its own token while it answers.
    g_delivery.releaseDuringCall = parentRef;
    EXPECT_EQ(host::SendScriptMessageToToken(parent, later.get()), 42);
    EXPECT_FALSE(host::ScriptTokenIsLive(parent));
    // Clears the released reference, so that a later delivery does not try to release it again.
    g_delivery = {};
}

TEST_F(ScriptMessages, ATokenNeedsAProcedureAndSomewhereToPutItself) {
    ScriptObjectToken t = ScriptObjectToken::None;
    ScriptTokenReference r = ScriptTokenReference::None;
    // Without a procedure, or without a place for either result, no token is made.
    EXPECT_EQ(ScriptObjectTokenNew(&t, &r, ScriptObjectToken::None, 0, nullptr, 0), ErrBadParameter);
    EXPECT_EQ(ScriptObjectTokenNew(nullptr, &r, ScriptObjectToken::None, 0, &RecordingProc, 0), ErrBadParameter);
    EXPECT_EQ(ScriptObjectTokenNew(&t, nullptr, ScriptObjectToken::None, 0, &RecordingProc, 0), ErrBadParameter);
    EXPECT_EQ(ScriptObjectTokenRelease(ScriptTokenReference::None), ErrBadScriptToken);
    // A token is not its own reference.
    ASSERT_EQ(ScriptObjectTokenNew(&t, &r, ScriptObjectToken::None, 0, &RecordingProc, 0), 0);
    // The token's own number is passed off as a reference. Someone who can send to a token cannot
    // release it with that alone.
    EXPECT_EQ(ScriptObjectTokenRelease(static_cast<ScriptTokenReference>(static_cast<uint32_t>(t))),
              ErrBadScriptToken);
    // The failed attempt did no harm to the token: its real reference still releases it.
    EXPECT_EQ(ScriptObjectTokenRelease(r), 0);
}

}  // namespace
