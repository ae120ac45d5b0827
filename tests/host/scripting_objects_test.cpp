// Groundwork objects: data objects with and without a copy, strings in
// their encodings, numbers, booleans, dates, arrays and dictionaries, all
// reference counted under one token space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/movie_hooks.h"
#include "tests/host/scripting_test_support.h"

namespace {

using testsupport::TextOf;

// Every test runs under the counts that ScriptingTest takes in SetUp and compares in TearDown, so
// each object a test makes must be released before it ends. An ASSERT that fails returns early and
// skips the releases below it, so leak failures may follow the real one.
class GroundworkObjects : public testsupport::ScriptingTest {};

TEST_F(GroundworkObjects, ACopyKeepsItsBytesWhileAnObjectOverTheCallersBytesSeesThem) {
    uint8_t source[4] = {1, 2, 3, 4};
    const DataObject copy = DataObjectCreate(kGWAllocatorDefault, source, 4);
    // The null allocator as last argument goes with bytes the object must not free; source lives
    // on the stack.
    const DataObject over = DataObjectCreateNoCopy(kGWAllocatorNull, source, 4, kGWAllocatorNull);
    ASSERT_NE(copy, DataObject::None);
    ASSERT_NE(over, DataObject::None);
    source[0] = 9;
    Size n = 0;
    // The bytes are read only after source[0] became 9, so a 1 here shows that they were copied at
    // creation.
    const uint8_t* copied = DataObjectBytes(copy, &n);
    ASSERT_EQ(n, 4);
    EXPECT_NE(copied, source);
    EXPECT_EQ(copied[0], 1);
    EXPECT_EQ(DataObjectBytes(over, &n), source);
    EXPECT_EQ(n, 4);
    // An object over the caller's bytes cannot grow; one of its own can.
    EXPECT_EQ(DataObjectAppendBytes(over, source, 1), ErrBadParameter);
    // The 4 copied bytes and 2 more make 6. The length is asked for again because n still holds
    // the 4 from the earlier call.
    EXPECT_EQ(DataObjectAppendBytes(copy, source, 2), 0);
    DataObjectBytes(copy, &n);
    EXPECT_EQ(n, 6);
    ObjectRelease(copy);
    // Releasing the object over them leaves the caller's bytes alone (the
    // sanitizer would see a free of the stack).
    ObjectRelease(over);
    EXPECT_EQ(source[1], 2);
}

// Each refused creation answers None and leaves nothing to release; an object left half made would
// show up in the fixture's count.
TEST_F(GroundworkObjects, DataObjectsRefuseWhatTheyCannotHold) {
    const uint8_t b[2] = {1, 2};
    EXPECT_EQ(DataObjectCreate(kGWAllocatorNull, b, 2), DataObject::None);   // the null allocator holds nothing
    EXPECT_EQ(DataObjectCreate(kGWAllocatorDefault, b, -1), DataObject::None);
    // A null pointer is refused only together with a length above zero; the same pointer with
    // length 0 makes the empty object below.
    EXPECT_EQ(DataObjectCreate(kGWAllocatorDefault, nullptr, 2), DataObject::None);
    EXPECT_EQ(DataObjectCreateNoCopy(kGWAllocatorDefault, b, 2, kGWAllocatorDefault), DataObject::None);
    EXPECT_EQ(DataObjectCreateNoCopy(kGWAllocatorDefault, nullptr, 2, kGWAllocatorNull), DataObject::None);
    EXPECT_EQ(DataObjectCreateNoCopy(7, b, 2, kGWAllocatorNull), DataObject::None);
    const DataObject empty = DataObjectCreate(kGWAllocatorDefault, nullptr, 0);
    ASSERT_NE(empty, DataObject::None);
    // Starting at -1 shows that the 0 was really written. An empty object still answers a pointer
    // that is not null, which tells it from a stale token, whose bytes are null.
    Size n = -1;
    EXPECT_NE(DataObjectBytes(empty, &n), nullptr);
    EXPECT_EQ(n, 0);
    ObjectRelease(empty);
}

// The reference count goes 1, 2, 1, 0 here, and the token must stay good up to the last step.
TEST_F(GroundworkObjects, TheLastReleaseFreesAndTheTokenThenNamesNothing) {
    const DataObject d = DataObjectCreate(kGWAllocatorDefault, "ab", 2);
    // Taken after d was made, so the last release has to bring it down by exactly one.
    const int dataObjects = host::LiveDataObjectCount();
    EXPECT_EQ(host::ObjectReferenceCount(d), 1);
    EXPECT_EQ(ObjectRetain(d), d);
    EXPECT_EQ(host::ObjectReferenceCount(d), 2);
    ObjectRelease(d);
    EXPECT_EQ(ObjectGetKind(AsObject(d)), GWObjectKind::Data);
    ObjectRelease(d);
    EXPECT_EQ(host::LiveDataObjectCount(), dataObjects - 1);
    EXPECT_EQ(ObjectGetKind(AsObject(d)), GWObjectKind::None);
    // A failed call must also clear the length, so n starts at a value that is not 0.
    Size n = 5;
    EXPECT_EQ(DataObjectBytes(d, &n), nullptr);
    EXPECT_EQ(n, 0);
    // A stale token is ignored by both, and never comes back to life.
    ObjectRetain(d);
    ObjectRelease(d);
    EXPECT_EQ(host::ObjectReferenceCount(d), 0);
    ObjectRelease(GWObject::None);
}

TEST_F(GroundworkObjects, EveryKindSharesOneTokenSpaceAndAnOperationTakesOnlyItsKind) {
    const GWObject objects[] = {
        AsObject(DataObjectNew()),
        AsObject(StringObjectFromCString("x", kTextEncodingUtf8)),
        AsObject(NumberObjectFromInteger(1)),
        AsObject(BooleanObjectFromValue(true)),
        AsObject(DateObjectFromSeconds(0)),
        AsObject(ArrayObjectNew()),
        AsObject(DictionaryObjectNew()),
    };
    // In the same order as objects, since one index walks both arrays; a kind added to one needs
    // its place in the other.
    const GWObjectKind kinds[] = {GWObjectKind::Data,  GWObjectKind::String, GWObjectKind::Number,
                                  GWObjectKind::Boolean, GWObjectKind::Date, GWObjectKind::Array,
                                  GWObjectKind::Dictionary};
    for (size_t i = 0; i < std::size(objects); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ObjectGetKind(objects[i]), kinds[i]);
        // Comparing with the earlier objects only is enough to cover each pair once: 7 objects
        // make 21 pairs.
        for (size_t j = 0; j < i; ++j) EXPECT_NE(objects[i], objects[j]);
        const GWObject o = objects[i];
        // Exactly one of these seven conversions may answer an object for each i. For i = 1, the
        // string, AsStringObject answers its token and the other six answer None.
        EXPECT_EQ(AsDataObject(o) != DataObject::None, kinds[i] == GWObjectKind::Data);
        EXPECT_EQ(AsStringObject(o) != StringObject::None, kinds[i] == GWObjectKind::String);
        EXPECT_EQ(AsNumberObject(o) != NumberObject::None, kinds[i] == GWObjectKind::Number);
        EXPECT_EQ(AsBooleanObject(o) != BooleanObject::None, kinds[i] == GWObjectKind::Boolean);
        EXPECT_EQ(AsDateObject(o) != DateObject::None, kinds[i] == GWObjectKind::Date);
        EXPECT_EQ(AsArrayObject(o) != ArrayObject::None, kinds[i] == GWObjectKind::Array);
        EXPECT_EQ(AsDictionaryObject(o) != DictionaryObject::None, kinds[i] == GWObjectKind::Dictionary);
    }
    // Operations of one kind given another answer as for no object.
    const auto notData = static_cast<DataObject>(static_cast<uint32_t>(objects[1]));
    EXPECT_EQ(DataObjectBytes(notData, nullptr), nullptr);
    // The array call gets the dictionary and the dictionary call gets the array. Both are empty,
    // so a count of 0 would mean the kind went unchecked; -1 is the answer for no object.
    EXPECT_EQ(ArrayGetCount(static_cast<ArrayObject>(static_cast<uint32_t>(objects[6]))), -1);
    EXPECT_EQ(DictionaryGetCount(static_cast<DictionaryObject>(static_cast<uint32_t>(objects[5]))), -1);
    for (GWObject o : objects) ObjectRelease(o);
}

TEST_F(GroundworkObjects, StringsConvertBetweenLatin1AndUtf8) {
    // 0xFC and 0xDF are one byte each in Latin-1 but two in UTF-8 (C3 BC and C3 9F), so the same
    // five characters take 5 bytes in one encoding and 7 in the other.
    const uint8_t latin1[] = {'G', 'r', 0xFC, 0xDF, 'e'};
    const StringObject s = StringObjectFromBytes(latin1, 5, kTextEncodingLatin1);
    // The literal is split before the e because e is a hex digit and would otherwise be read as
    // part of the \x9F escape.
    EXPECT_EQ(TextOf(AsObject(s)), "Gr\xC3\xBC\xC3\x9F" "e");
    char buffer[16];
    Size length = 0;
    // The length answered leaves out the terminating zero: 5 here, with the zero at buffer[5].
    ASSERT_EQ(StringObjectFromCStringEncoded(s, kTextEncodingLatin1, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::memcmp(buffer, latin1, 5), 0);
    EXPECT_EQ(buffer[5], 0);
    ASSERT_EQ(StringObjectFromCStringEncoded(s, kTextEncodingUtf8, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(length, 7);
    // Room for the text but not its terminator.
    EXPECT_EQ(StringObjectFromCStringEncoded(s, kTextEncodingUtf8, buffer, 7, &length), ErrBadParameter);
    EXPECT_EQ(StringObjectFromCStringEncoded(s, 0x1234, buffer, sizeof buffer, &length), ErrUnknownTextEncoding);
    ObjectRelease(s);
    // The token is stale after the release, and that has an error of its own, apart from those for
    // a short buffer or an unknown encoding.
    EXPECT_EQ(StringObjectFromCStringEncoded(s, kTextEncodingUtf8, buffer, sizeof buffer, &length),
              ErrBadGroundworkObject);

    // Characters Latin-1 lacks come out as '?'.
    const StringObject wide = StringObjectFromCString("a\xE2\x98\xBA" "b\xF0\x9F\x98\x80", kTextEncodingUtf8);
    ASSERT_EQ(StringObjectFromCStringEncoded(wide, kTextEncodingLatin1, buffer, sizeof buffer, &length), 0);
    EXPECT_STREQ(buffer, "a?b?");
    ObjectRelease(wide);
}

TEST_F(GroundworkObjects, TextThatIsNotUtf8IsRefused) {
    // The overlong forms both decode to 0x2F, which fits in one byte; ED A0 80 decodes to U+D800
    // and F4 90 80 80 to U+110000, one past the last code point. A decoder that only counts
    // continuation bytes would take all four.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a lone continuation byte", "a\x80"},
        {"a sequence cut short", "ab\xE2\x98"},
        {"an overlong form of '/'", "\xC0\xAF"},
        {"an overlong three-byte form", "\xE0\x80\xAF"},
        {"a surrogate", "\xED\xA0\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"a byte that never starts a sequence", "\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StringObjectFromBytes(c.bytes.data(), static_cast<Size>(c.bytes.size()), kTextEncodingUtf8),
                  StringObject::None);
    }
    // The bytes are plain ASCII, so only the encoding can be the cause of the refusal.
    EXPECT_EQ(StringObjectFromBytes("ab", 2, 0x1234), StringObject::None);
    EXPECT_EQ(StringObjectFromCString(nullptr, kTextEncodingUtf8), StringObject::None);
    // No bytes at all is valid text. The pointer answered must not be null, since TextOf takes
    // null to mean that the object is no string.
    const StringObject empty = StringObjectFromBytes(nullptr, 0, kTextEncodingUtf8);
    ASSERT_NE(empty, StringObject::None);
    Size length = -1;
    EXPECT_NE(StringObjectUtf8(empty, &length), nullptr);
    EXPECT_EQ(length, 0);
    ObjectRelease(empty);
}

TEST_F(GroundworkObjects, NumbersBooleansAndDatesKeepTheirValues) {
    const struct {
        double real;
        int64_t asInteger;
    } reals[] = {{2.75, 2}, {-2.75, -2}, {1e300, INT64_MAX}, {-1e300, INT64_MIN}, {NAN, 0}, {INFINITY, INT64_MAX}};
    for (const auto& r : reals) {
        SCOPED_TRACE(r.real);
        const NumberObject n = NumberObjectFromReal(r.real);
        EXPECT_TRUE(NumberObjectIsReal(n));
        int64_t i = 1;
        ASSERT_EQ(NumberObjectGetInteger(n, &i), 0);
        EXPECT_EQ(i, r.asInteger);
        ObjectRelease(n);
    }
    // INT64_MIN is -2 to the 63rd, a power of two, so the double below holds it exactly and can be
    // compared with EXPECT_EQ.
    const NumberObject big = NumberObjectFromInteger(INT64_MIN);
    int64_t i = 0;
    double d = 0;
    EXPECT_FALSE(NumberObjectIsReal(big));
    ASSERT_EQ(NumberObjectGetInteger(big, &i), 0);
    EXPECT_EQ(i, INT64_MIN);
    ASSERT_EQ(NumberObjectGetReal(big, &d), 0);
    EXPECT_EQ(d, -9223372036854775808.0);
    EXPECT_EQ(NumberObjectGetReal(big, nullptr), ErrBadParameter);
    ObjectRelease(big);
    EXPECT_EQ(NumberObjectGetInteger(big, &i), ErrBadGroundworkObject);

    const BooleanObject yes = BooleanObjectFromValue(true), no = BooleanObjectFromValue(false);
    EXPECT_TRUE(BooleanObjectGetValue(yes));
    EXPECT_FALSE(BooleanObjectGetValue(no));
    ObjectRelease(yes);
    ObjectRelease(no);
    // A getter without an error result can only answer false for a stale token, so false alone
    // does not prove that a boolean is there.
    EXPECT_FALSE(BooleanObjectGetValue(yes));

    // A negative count has to keep its sign; this one lies a day of 86400 seconds before zero.
    const DateObject date = DateObjectFromSeconds(-86400);
    int64_t seconds = 0;
    ASSERT_EQ(DateObjectGetSeconds(date, &seconds), 0);
    EXPECT_EQ(seconds, -86400);
    ObjectRelease(date);
}

TEST_F(GroundworkObjects, AnArrayHoldsAReferenceToEachValueAndGivesThemBackWhenItGoes) {
    const ArrayObject a = ArrayObjectNew();
    const NumberObject one = NumberObjectFromInteger(1);
    const StringObject two = StringObjectFromCString("two", kTextEncodingUtf8);
    ASSERT_EQ(ArrayAppendValue(a, AsObject(one)), 0);
    ASSERT_EQ(ArrayAppendValue(a, AsObject(two)), 0);
    // The same object may stand in an array more than once, and each place holds its own
    // reference: the caller's and two places make 3.
    ASSERT_EQ(ArrayAppendValue(a, AsObject(one)), 0);
    EXPECT_EQ(host::ObjectReferenceCount(one), 3);
    EXPECT_EQ(ArrayGetCount(a), 3);
    // The values answered are borrowed. Nothing here releases them, and the counts must still
    // balance at the end.
    EXPECT_EQ(ArrayGetValueAt(a, 0), AsObject(one));
    EXPECT_EQ(ArrayGetValueAt(a, 1), AsObject(two));
    // With three values the valid indexes are 0 to 2; the count itself and -1 both answer None.
    EXPECT_EQ(ArrayGetValueAt(a, 3), GWObject::None);
    EXPECT_EQ(ArrayGetValueAt(a, -1), GWObject::None);
    // A refused append must not keep a reference to the value, or one would outlive the array
    // below.
    EXPECT_EQ(ArrayAppendValue(a, GWObject::None), ErrBadParameter);
    EXPECT_EQ(ArrayAppendValue(ArrayObject::None, AsObject(one)), ErrBadGroundworkObject);
    // After these two releases the array alone holds both: one goes from 3 to 2 references and two
    // from 2 to 1.
    ObjectRelease(one);
    ObjectRelease(two);
    // The array keeps them alive until it goes itself.
    EXPECT_EQ(TextOf(ArrayGetValueAt(a, 1)), "two");
    ObjectRelease(a);
    EXPECT_EQ(ObjectGetKind(AsObject(one)), GWObjectKind::None);
    EXPECT_EQ(ObjectGetKind(AsObject(two)), GWObjectKind::None);
}

TEST_F(GroundworkObjects, ADictionaryFindsAValueByTheTextOfItsKey) {
    const DictionaryObject d = DictionaryObjectNew();
    const StringObject key = StringObjectFromCString("Properties", kTextEncodingUtf8);
    const StringObject other = StringObjectFromCString("Messages", kTextEncodingUtf8);
    const NumberObject first = NumberObjectFromInteger(1), second = NumberObjectFromInteger(2);
    ASSERT_EQ(DictionarySetValue(d, key, AsObject(first)), 0);
    ASSERT_EQ(DictionarySetValue(d, other, AsObject(second)), 0);
    EXPECT_EQ(host::ObjectReferenceCount(key), 2);

    // Another string object of the same text finds the entry.
    const StringObject sameText = StringObjectFromBytes("Properties", 10, kTextEncodingLatin1);
    EXPECT_EQ(DictionaryLookup(d, sameText), AsObject(first));
    EXPECT_EQ(DictionaryLookupUtf8(d, "Messages"), AsObject(second));
    // Keys match in case and over their whole length: a small p misses, and so does a key one
    // letter short.
    EXPECT_EQ(DictionaryLookupUtf8(d, "properties"), GWObject::None);
    EXPECT_EQ(DictionaryLookupUtf8(d, "Propertie"), GWObject::None);
    EXPECT_EQ(DictionaryLookup(d, StringObject::None), GWObject::None);

    // Setting the key again replaces the value in place and gives the old one back.
    ASSERT_EQ(DictionarySetValue(d, sameText, AsObject(second)), 0);
    EXPECT_EQ(host::ObjectReferenceCount(first), 1);
    EXPECT_EQ(host::ObjectReferenceCount(sameText), 1);   // the first key stays
    EXPECT_EQ(DictionaryGetCount(d), 2);
    StringObject k = StringObject::None;
    GWObject v = GWObject::None;
    // The replaced entry stays at index 0. Index 2 equals the count and is therefore out of range.
    ASSERT_EQ(DictionaryGetEntryAt(d, 0, &k, &v), 0);
    EXPECT_EQ(k, key);
    EXPECT_EQ(v, AsObject(second));
    EXPECT_EQ(DictionaryGetEntryAt(d, 2, &k, &v), ErrBadParameter);

    EXPECT_EQ(DictionarySetValue(d, StringObject::None, AsObject(first)), ErrBadParameter);
    EXPECT_EQ(DictionarySetValue(d, key, GWObject::None), ErrBadParameter);
    EXPECT_EQ(DictionarySetValue(DictionaryObject::None, key, AsObject(first)), ErrBadGroundworkObject);
    // The caller's references go before the dictionary's. sameText and first have no other holder
    // and go at once; key, other and second live on until d is released.
    for (GWObject o : {AsObject(key), AsObject(other), AsObject(sameText), AsObject(first), AsObject(second)}) {
        ObjectRelease(o);
    }
    ObjectRelease(d);
}

TEST_F(GroundworkObjects, AnArrayThatHoldsItselfIsWrittenOutAsFarAsTheDepthLimit) {
    const ArrayObject a = ArrayObjectNew();
    // Appending retains the value even when it is the array itself, so a now has two references:
    // the one from its creation and the one from its own element.
    ASSERT_EQ(ArrayAppendValue(a, AsObject(a)), 0);
    const std::string text = host::ObjectAsText(AsObject(a));
    EXPECT_EQ(text.substr(0, 3), "[[[");
    EXPECT_NE(text.find("..."), std::string::npos);
    // The cycle holds a reference of its own, which only the caller can
    // drop; once it is gone the array goes, and its element (itself) with it.
    EXPECT_EQ(host::ObjectReferenceCount(a), 2);
    // The first release takes the count from 2 to 1 and the array lives on through its own
    // element. The second stands in for that element's reference; without it the fixture would
    // report a leak.
    ObjectRelease(a);
    ObjectRelease(a);
}

TEST_F(GroundworkObjects, ReleasingADeeplyNestedTreeFreesItAllWithoutRecursion) {
    // Deep enough that a recursive release would run out of stack.
    constexpr int kDepth = 200000;
    ArrayObject outer = ArrayObjectNew();
    const ArrayObject top = outer;
    for (int i = 0; i < kDepth; ++i) {
        const ArrayObject inner = ArrayObjectNew();
        ASSERT_EQ(ArrayAppendValue(outer, AsObject(inner)), 0);
        // Dropping the creation reference leaves the parent as the only holder. inner stays valid
        // as the next outer, and the whole chain hangs from top.
        ObjectRelease(inner);
        outer = inner;
    }
    // This one call has to free 200001 arrays, each found only while its parent is being freed.
    ObjectRelease(top);
}

}  // namespace
