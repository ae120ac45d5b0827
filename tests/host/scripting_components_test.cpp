// What the scripting layer asks of components: the generic media handler's
// property list and track token (whose messages reach the handler built on
// it), and the information dictionary built from the property lists of an
// instance and its base.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/component_properties.h"
#include "platform/media_handlers.h"
#include "tests/host/scripting_test_support.h"
#include "tests/support/opened_component.h"

namespace {

using testsupport::OwnedMessage;
using testsupport::TextOf;

// Two test components, lst1 and lst2, answer from the global states g_first and g_second. The
// dictionary tests fill in records there, open instances, let ScriptInfoDictionaryMake merge the
// two lists and read the outcome back with PropertiesOf and MessagesOf. The other tests ask the
// generic media handler for its own properties and send messages to its track token, which go on
// to the component set as its target. SetUp clears both states and starts a leak check that
// TearDown completes, so a test must release every object it is handed.
constexpr OSType kPnfo = FourCharCode("pnfo");
constexpr OSType kList = FourCharCode("list");

// A component that answers its property list with the records it is given
// (or refuses it), and records the scripting messages it gets.
struct ListingState {
    // The tests write each record as class, ID, type, size and flags.
    std::vector<PropertyInfoRecord> records;
    // When false, the list request gets ErrUnknownProperty, like a component that has no list.
    bool answersList = true;
    // When false, the entry still returns 17 but leaves the message for its sender to complete.
    bool completesMessages = true;
    size_t trailingBytes = 0;   // bytes of a part record after the records
    std::vector<ScriptMessage> messages;
};
// Globals because the entry procedure must find its state without being passed it. They outlive a
// test, so SetUp resets them.
ListingState g_first, g_second;

// The state is a template argument because a registration takes a plain function:
// ListingEntry<&g_first> and ListingEntry<&g_second> are two functions, each tied to its own
// state.
template <ListingState* State>
ComponentResult ListingEntry(ComponentParameters* params, void*) {
    ListingState& s = *State;
    switch (params->what) {
        case ComponentRequestOpen:
        case ComponentRequestClose: return noErr;
        case ComponentRequestGetProperty: {
            // Slots 0 and 1 carry the class and ID, and slot 3 the address for the value. Only the
            // list itself is answered; the properties it describes are not.
            if (!s.answersList || params->params[0] != kPnfo || params->params[1] != kList) return ErrUnknownProperty;
            // The 0xEE filling survives only in the trailing bytes, as the copy below covers the
            // whole records. One record with 19 trailing bytes makes 39 bytes in all.
            std::vector<uint8_t> bytes(s.records.size() * sizeof(PropertyInfoRecord) + s.trailingBytes, 0xEE);
            // The test for empty is needed because data() of an empty vector may be null, which
            // memcpy does not accept. The copy counts 20 bytes a record while the buffer uses
            // sizeof, so a change in the record's layout concerns both.
            if (!s.records.empty()) std::memcpy(bytes.data(), s.records.data(), s.records.size() * 20);
            const DataObject list = DataObjectCreate(kGWAllocatorDefault, bytes.data(), static_cast<Size>(bytes.size()));
            if (list == DataObject::None) return ErrOutOfMemory;
            // An object crosses the property interface as a 32-bit word. The reference made by
            // DataObjectCreate goes with it and is the caller's to release.
            const uint32_t word = static_cast<uint32_t>(list);
            std::memcpy(reinterpret_cast<void*>(params->params[3]), &word, 4);
            return noErr;
        }
        case ComponentRequestObjectMessage: {
            const auto message = static_cast<ScriptMessage>(static_cast<uint32_t>(params->params[0]));
            s.messages.push_back(message);
            // Completes with the same 17 that is returned, so a test can find the handler's answer
            // in either place.
            if (s.completesMessages) ScriptMessageComplete(message, 0, 17, 0);
            return 17;
        }
        default: return ErrUnimplementedSelector;
    }
}

class ScriptingComponents : public testsupport::ScriptingTest {
protected:
    void SetUp() override {
        host::RegisterStandInComponents();
        first_ = Register("lst1", &ListingEntry<&g_first>);
        second_ = Register("lst2", &ListingEntry<&g_second>);
        g_first = {};
        g_second = {};
        // Started last, after the registrations, so that the check covers what the test body does.
        StartScriptingLeakCheck();
    }
    void TearDown() override {
        // The instances a test opened are locals of its body and are closed by now, so whatever
        // they held should be gone too.
        ExpectNoScriptingLeaks();
        host::UnregisterComponent(first_);
        host::UnregisterComponent(second_);
    }
    // The array reference of five accepts just four characters and the terminator; a literal of
    // another length does not compile.
    static Component Register(const char (&subType)[5], ComponentEntryPoint entry) {
        host::ComponentRegistration r;
        r.description = {FourCharCode("test"), FourCharCode(subType), FourCharCode("test"), 0, 0};
        r.name = "Property list test component";
        r.entry = entry;
        return host::RegisterComponent(r);
    }
    Component first_ = Component::None, second_ = Component::None;
};

TEST_F(ScriptingComponents, TheGenericHandlerDescribesItsScriptingProperties) {
    testsupport::OpenedComponent base(kMediaHandlerType, kGenericMediaHandlerSubType);
    ASSERT_EQ(base.result(), 0);
    const struct {
        OSType cls, id, type;
        Size size;
        // The dictionary test below shows how such flags read: 10 is readable and writable, 0x68
        // is readable with a value that must be released.
        uint32_t flags;
    } expected[] = {
        {kPnfo, kList, FourCharCode("gwdt"), 4, 0x68},
        {FourCharCode("objt"), FourCharCode("tokn"), FourCharCode("mobj"), 4, 8},
        {FourCharCode("trak"), FourCharCode("fcen"), FourCharCode("bool"), 1, 10},
        {FourCharCode("trak"), FourCharCode("fcfl"), FourCharCode("ui16"), 2, 10},
    };
    for (const auto& e : expected) {
        // Marks failures inside the loop with the ID, as the checks are the same for each entry.
        SCOPED_TRACE(e.id);
        OSType type = 0;
        Size size = 0;
        uint32_t flags = 0;
        ASSERT_EQ(ComponentGetPropertyInfo(base.get(), e.cls, e.id, &type, &size, &flags), noErr);
        EXPECT_EQ(type, e.type);
        EXPECT_EQ(size, e.size);
        EXPECT_EQ(flags, e.flags);
    }
    // Another class of the same IDs is not the list or the token.
    EXPECT_EQ(ComponentGetPropertyInfo(base.get(), FourCharCode("trak"), kList, nullptr, nullptr, nullptr),
              ErrUnknownProperty);
    EXPECT_EQ(ComponentGetPropertyInfo(base.get(), kPnfo, FourCharCode("tokn"), nullptr, nullptr, nullptr),
              ErrUnknownProperty);
}

TEST_F(ScriptingComponents, TheGenericHandlersListIsAnEmptyDataObjectForTheCallerToRelease) {
    testsupport::OpenedComponent base(kMediaHandlerType, kGenericMediaHandlerSubType);
    uint32_t word = 0;
    Size used = 0;
    ASSERT_EQ(ComponentGetProperty(base.get(), kPnfo, kList, 4, &word, &used), noErr);
    EXPECT_EQ(used, 4);
    const DataObject list = AsDataObject(static_cast<GWObject>(word));
    ASSERT_NE(list, DataObject::None);
    // Starts at -1 so that the 0 expected below has to come from the call.
    Size length = -1;
    DataObjectBytes(list, &length);
    EXPECT_EQ(length, 0);
    // The single reference is the caller's, so the property keeps none for itself and the release
    // below ends the object.
    EXPECT_EQ(host::ObjectReferenceCount(list), 1);
    ObjectRelease(list);
    uint8_t small[2];
    // Two bytes cannot hold the 4-byte word, so the request is refused. An object made before the
    // refusal and then dropped would show up in the leak check.
    EXPECT_EQ(ComponentGetProperty(base.get(), kPnfo, kList, 2, small, nullptr), ErrBadParameter);
}

TEST_F(ScriptingComponents, MessagesToTheTrackTokenReachTheHandlerBuiltOnTheBase) {
    // Declared outside the block, so the handler outlives the base that targets it.
    testsupport::OpenedComponent handler(FourCharCode("test"), FourCharCode("lst1"));
    ScriptObjectToken token = ScriptObjectToken::None;
    {
        testsupport::OpenedComponent base(kMediaHandlerType, kGenericMediaHandlerSubType);
        // From here the base passes messages for its token to the handler; without a target they
        // end as in the next test.
        ASSERT_EQ(ComponentSetTarget(base.get(), handler.get()), noErr);
        uint32_t first = 0, second = 0;
        ASSERT_EQ(ComponentGetProperty(base.get(), FourCharCode("objt"), FourCharCode("tokn"), 4, &first, nullptr),
                  noErr);
        ASSERT_EQ(ComponentGetProperty(base.get(), FourCharCode("objt"), FourCharCode("tokn"), 4, &second, nullptr),
                  noErr);
        EXPECT_EQ(first, second);   // one token for the track
        token = static_cast<ScriptObjectToken>(first);
        ASSERT_TRUE(host::ScriptTokenIsLive(token));

        OwnedMessage m(FourCharCode("kids"), FourCharCode("cont"));
        // The 17 is ListingEntry's answer, handed back through the base to the sender.
        EXPECT_EQ(host::SendScriptMessageToToken(token, m.get()), 17);
        ASSERT_EQ(g_first.messages.size(), 1u);
        EXPECT_EQ(g_first.messages[0], m.get());
        // One completion, made by the handler: the base must notice it and not add a second.
        EXPECT_EQ(host::ScriptMessageCompletionCount(m.get()), 1);

        // A handler that leaves the message open gets it completed for it,
        // once, with its answer.
        g_first.completesMessages = false;
        OwnedMessage open(FourCharCode("kids"), FourCharCode("cont"));
        EXPECT_EQ(host::SendScriptMessageToToken(token, open.get()), 17);
        EXPECT_EQ(host::ScriptMessageCompletionCount(open.get()), 1);
        EXPECT_EQ(host::ScriptMessageCompletionResult(open.get()), 17);
    }
    // Closing the base releases the token.
    EXPECT_FALSE(host::ScriptTokenIsLive(token));
}

TEST_F(ScriptingComponents, ATrackTokenWithNoHandlerAboveTheBaseAnswersUnsupported) {
    testsupport::OpenedComponent base(kMediaHandlerType, kGenericMediaHandlerSubType);
    uint32_t word = 0;
    ASSERT_EQ(ComponentGetProperty(base.get(), FourCharCode("objt"), FourCharCode("tokn"), 4, &word, nullptr), noErr);
    OwnedMessage m(FourCharCode("prop"), FourCharCode("get "));
    // No target was set, so nobody takes the message. The sender gets the error, and the message
    // is still completed with that same error and not left open.
    EXPECT_EQ(host::SendScriptMessageToToken(static_cast<ScriptObjectToken>(word), m.get()), ErrUnimplementedSelector);
    EXPECT_EQ(host::ScriptMessageCompletionCount(m.get()), 1);
    EXPECT_EQ(host::ScriptMessageCompletionResult(m.get()), ErrUnimplementedSelector);
}

// The entries of the "Properties" array, as {class, ID, type} texts, size
// and the three flags.
struct Described {
    std::string cls, id, type;
    // 64 bits wide because NumberObjectGetInteger writes its result straight into it.
    int64_t size;
    bool canRead, canWrite, released;
    bool operator==(const Described&) const = default;
};

// Keeps the order of the array, so comparing with an expected vector checks the order as well.
// What is looked up is not released here; it stays the dictionary's.
std::vector<Described> PropertiesOf(DictionaryObject info) {
    std::vector<Described> out;
    const ArrayObject properties = AsArrayObject(DictionaryLookupUtf8(info, "Properties"));
    for (int32_t i = 0; i < ArrayGetCount(properties); ++i) {
        const DictionaryObject p = AsDictionaryObject(ArrayGetValueAt(properties, i));
        // The size begins at -1, which no record here uses, and is filled in after the other
        // fields.
        Described d{TextOf(DictionaryLookupUtf8(p, "Class")), TextOf(DictionaryLookupUtf8(p, "ID")),
                    TextOf(DictionaryLookupUtf8(p, "DataType")), -1,
                    BooleanObjectGetValue(AsBooleanObject(DictionaryLookupUtf8(p, "CanRead"))),
                    BooleanObjectGetValue(AsBooleanObject(DictionaryLookupUtf8(p, "CanWrite"))),
                    BooleanObjectGetValue(AsBooleanObject(DictionaryLookupUtf8(p, "ValueMustBeReleased")))};
        NumberObjectGetInteger(AsNumberObject(DictionaryLookupUtf8(p, "Size")), &d.size);
        out.push_back(d);
    }
    return out;
}

// Gives each message as class/ID. Codes are four characters long, so the space in "prop/get "
// belongs to the ID.
std::vector<std::string> MessagesOf(DictionaryObject info) {
    std::vector<std::string> out;
    const ArrayObject messages = AsArrayObject(DictionaryLookupUtf8(info, "Messages"));
    for (int32_t i = 0; i < ArrayGetCount(messages); ++i) {
        const DictionaryObject m = AsDictionaryObject(ArrayGetValueAt(messages, i));
        out.push_back(TextOf(DictionaryLookupUtf8(m, "Class")) + "/" + TextOf(DictionaryLookupUtf8(m, "ID")));
    }
    return out;
}

TEST_F(ScriptingComponents, TheInformationDictionaryDescribesTheInstanceAndWhatItsBaseAdds) {
    g_first.records = {
        {FourCharCode("nrml"), FourCharCode("visi"), FourCharCode("bool"), 1, 10},
        {FourCharCode("intf"), FourCharCode("iall"), FourCharCode("gwdr"), 4, 0x68},
    };
    g_second.records = {
        {FourCharCode("nrml"), FourCharCode("visi"), FourCharCode("ui32"), 4, 8},   // the instance's answer holds
        {FourCharCode("trak"), FourCharCode("fcen"), FourCharCode("bool"), 1, 10},
    };
    testsupport::OpenedComponent self(FourCharCode("test"), FourCharCode("lst1"));
    testsupport::OpenedComponent base(FourCharCode("test"), FourCharCode("lst2"));
    DictionaryObject info = DictionaryObject::None;
    ASSERT_EQ(ScriptInfoDictionaryMake(&info, self.get(), base.get(), 0), 0);
    // The instance's records come first, then those the base adds. "visi" is in both lists: the
    // instance's bool of size 1 is kept and the base's ui32 of size 4 is dropped, so four records
    // give three entries.
    const std::vector<Described> expected = {
        {"nrml", "visi", "bool", 1, true, true, false},
        {"intf", "iall", "gwdr", 4, true, false, true},
        {"trak", "fcen", "bool", 1, true, true, false},
    };
    EXPECT_EQ(PropertiesOf(info), expected);
    // The set message is there because at least one property is writable; with read-only
    // properties alone, only get is listed, as a later test shows.
    EXPECT_EQ(MessagesOf(info), (std::vector<std::string>{"prop/get ", "prop/set "}));
    EXPECT_EQ(host::ObjectReferenceCount(info), 1);
    ObjectRelease(info);   // the whole tree goes with it (the fixture counts)
}

TEST_F(ScriptingComponents, RunningOutOfMemoryAnywhereWhileMakingTheDictionaryLeavesNothingBehind) {
    g_first.records = {{FourCharCode("nrml"), FourCharCode("visi"), FourCharCode("bool"), 1, 10}};
    g_second.records = {{FourCharCode("trak"), FourCharCode("idle"), FourCharCode("ui32"), 4, 8}};
    testsupport::OpenedComponent self(FourCharCode("test"), FourCharCode("lst1"));
    testsupport::OpenedComponent base(FourCharCode("test"), FourCharCode("lst2"));
    // The helper gets the error of each attempt back from the lambda, which must therefore clean
    // up after itself whenever an attempt succeeds.
    const int refusals = testsupport::RefusingEachNewObjectInTurn([&] {
        DictionaryObject info = DictionaryObject::None;
        const OSErr e = ScriptInfoDictionaryMake(&info, self.get(), base.get(), 0);
        // The output is an object exactly when the call succeeds, so a caller has nothing to
        // release after an error.
        EXPECT_EQ(info == DictionaryObject::None, e != 0);
        if (e == 0) {
            // Success has to mean a full dictionary, one property from each list; a refused object
            // may not simply be left out.
            EXPECT_EQ(PropertiesOf(info).size(), 2u);
            ObjectRelease(info);
        }
        return e;
    });
    // Every object it makes was refused once on the way (lists, keys,
    // values, containers): a good many of them.
    EXPECT_GT(refusals, 20);
}

TEST_F(ScriptingComponents, InstancesWithoutAListAddNothingToTheDictionary) {
    // The instance now refuses its list with ErrUnknownProperty, which must not make the whole
    // call fail.
    g_first.answersList = false;
    g_second.records = {{FourCharCode("objt"), FourCharCode("tokn"), FourCharCode("mobj"), 4, 8}};
    testsupport::OpenedComponent self(FourCharCode("test"), FourCharCode("lst1"));
    testsupport::OpenedComponent base(FourCharCode("test"), FourCharCode("lst2"));
    DictionaryObject info = DictionaryObject::None;
    ASSERT_EQ(ScriptInfoDictionaryMake(&info, self.get(), base.get(), 0), 0);
    // The one entry is the base's.
    EXPECT_EQ(PropertiesOf(info).size(), 1u);
    EXPECT_EQ(MessagesOf(info), (std::vector<std::string>{"prop/get "}));   // nothing is writable
    ObjectRelease(info);

    // With neither instance there is still a dictionary, and both arrays are present but empty.
    ASSERT_EQ(ScriptInfoDictionaryMake(&info, ComponentInstance::None, ComponentInstance::None, 0), 0);
    EXPECT_EQ(ArrayGetCount(AsArrayObject(DictionaryLookupUtf8(info, "Properties"))), 0);
    EXPECT_EQ(ArrayGetCount(AsArrayObject(DictionaryLookupUtf8(info, "Messages"))), 0);
    ObjectRelease(info);
    EXPECT_EQ(ScriptInfoDictionaryMake(nullptr, self.get(), base.get(), 0), ErrBadParameter);
}

TEST_F(ScriptingComponents, ATrailingPartRecordOfAListIsLeftOut) {
    testsupport::OpenedComponent self(FourCharCode("test"), FourCharCode("lst1"));
    // Set after the instance is opened, which works because the entry reads its state at each
    // request.
    g_first.records = {{FourCharCode("nrml"), FourCharCode("layr"), FourCharCode("shor"), 2, 10}};
    // One byte short of another 20-byte record: of the 39 bytes, 39 / 20 = 1 whole record counts
    // and the other 19 are ignored.
    g_first.trailingBytes = 19;
    DictionaryObject info = DictionaryObject::None;
    ASSERT_EQ(ScriptInfoDictionaryMake(&info, self.get(), ComponentInstance::None, 0), 0);
    EXPECT_EQ(PropertiesOf(info).size(), 1u);
    ObjectRelease(info);
}

}  // namespace
