// The XML property-list reader: every document of a table is read by us and
// by Python's plistlib, an independent reader, and both trees written out in
// one canonical text must agree; malformed documents are refused without
// leaving objects behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/host/scripting_test_support.h"
#include "tests/support/outside_tools.h"
#include "tests/support/plist_oracle.h"

namespace {

// Feeds XML documents to ScriptPropertyListParse and checks the resulting tree or error code.
// Plist wraps a body in the usual head and tail, OurAnswer turns the outcome into one string, and
// three tables hold documents that are accepted, refused by both readers, or refused by ours. The
// first two tables also go to plistlib, and answers are matched by index. The remaining tests
// cover the nesting limit, refused allocations, wrong arguments and the independence of two trees.
// A successful parse hands the caller one reference, which has to be released; a failed one has to
// leave the root at None.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Velamark//DTD PLIST 1.0//EN\" \"http://example.invalid/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
const std::string kTail = "\n</plist>\n";

std::string Plist(const std::string& body) { return kHead + body + kTail; }

// Gives exactly depth arrays, one inside the other, with inner in the innermost: Nested(2, "x") is
// <array><array>x</array></array>. An empty inner leaves the last array empty.
std::string Nested(int depth, const std::string& inner) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<array>";
    s += inner;
    for (int i = 0; i < depth; ++i) s += "</array>";
    return s;
}

// Reads a document; its canonical text, or "ERROR n".
std::string OurAnswer(const std::string& document) {
    // The data object borrows the string's bytes, so document has to outlive it, and the null
    // allocator keeps a release from freeing them. The length comes from size(), so a zero byte
    // inside a document is passed on and does not end it.
    const DataObject text = DataObjectCreateNoCopy(kGWAllocatorDefault, document.data(),
                                                   static_cast<Size>(document.size()), kGWAllocatorNull);
    GWObject root = GWObject::None;
    const OSErr e = ScriptPropertyListParse(text, &root);
    // Released before the tree is looked at, so the tree must not lean on the source text.
    ObjectRelease(text);
    if (e != 0) {
        // After an error there must be nothing for the caller to release.
        EXPECT_EQ(root, GWObject::None);
        return "ERROR " + std::to_string(e);
    }
    const std::string out = host::ObjectAsText(root);
    // Counted after the tree has been written out, so this also catches a reference left behind by
    // ObjectAsText. With a count of 1, the release below gives up the whole tree.
    EXPECT_EQ(host::ObjectReferenceCount(root), 1);
    ObjectRelease(root);
    return out;
}

// A new entry needs no expected text beside it, because plistlib supplies that, but plistlib has
// to be able to read it. What only our reader refuses belongs in LaxDocuments.
const std::vector<std::string>& WellFormedDocuments() {
    static const std::vector<std::string> documents = {
        // An object description, as scripting reads them.
        Plist("<dict><key>ObjectMetaData</key><dict><key>version</key><integer>1</integer>"
              "<key>Properties</key><array>"
              "<dict><key>Name</key><string>Height</string><key>Class</key><string>area</string>"
              "<key>ID</key><string>hght</string><key>DataType</key><string>long</string></dict>"
              "<dict><key>Name</key><string>InfoList</string><key>Class</key><string>pnfo</string>"
              "<key>ID</key><string>list</string><key>DataType</key><string>gwdt</string>"
              "<key>CanWrite</key><false/><key>ValueMustBeReleased</key><true/>"
              "<key>ValueIsGWTypeRef</key><true/></dict>"
              "</array></dict></dict>"),
        // Empty containers, alone and inside others.
        Plist("<dict/>"),
        Plist("<array></array>"),
        Plist("<dict><key>a</key><array/><key>b</key><dict></dict><key>c</key><array><dict/><array/></array></dict>"),
        // Escapes, character references, CDATA and comments in text.
        Plist("<dict><key>&lt;tag&gt; &amp; &quot;q&quot; &apos;a&apos;</key>"
              "<string>&#65;&#x263A;&#x1F600;<![CDATA[<raw> & ]]>end</string>"
              "<key>split</key><string>be<!-- a comment -->fore</string></dict>"),
        // UTF-8 text, in keys and values.
        Plist("<dict><key>Gr\xC3\xBC\xC3\x9F" "e</key><string>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E</string>"
              "<key>\xF0\x9F\x98\x80</key><string>emoji \xF0\x9F\x98\x80 and \xC3\xA9</string></dict>"),
        // White space kept in strings, line ends as XML makes them.
        Plist("<array><string>  two spaces  </string><string>line\r\nend\rand</string><string></string>"
              "<string/></array>"),
        // Integers.
        Plist("<array><integer>0</integer><integer>-1</integer><integer>9223372036854775807</integer>"
              "<integer>-9223372036854775808</integer><integer>0x1F</integer><integer> 42 </integer>"
              "<integer>+7</integer><integer>007</integer></array>"),
        // Reals, infinities and out-of-range texts.
        Plist("<array><real>1.5</real><real>-0.0</real><real>1e10</real><real>3.14159</real><real>2.5E-3</real>"
              "<real>1e400</real><real>-1e400</real><real>1e-400</real><real>inf</real><real>-Infinity</real>"
              "<real> 7 </real><real>+0.1</real><real>.5</real><real>4.9e-324</real></array>"),
        // Data, with white space and padding.
        Plist("<array><data>AAECAw==</data><data>\n  AAEC\n  AwQF\n</data><data></data><data>/+8=</data>"
              "<data>YQ==</data></array>"),
        // Dates.
        Plist("<array><date>2001-01-01T00:00:00Z</date><date>1999-12-31T23:59:59Z</date>"
              "<date>2024-02-29T12:34:56Z</date><date>1970-01-01T00:00:00Z</date></array>"),
        // A key given twice: the later value holds.
        Plist("<dict><key>k</key><integer>1</integer><key>other</key><true/><key>k</key><integer>2</integer></dict>"),
        // Roots that are not dictionaries.
        Plist("<string>alone</string>"),
        Plist("<integer>5</integer>"),
        Plist("<true/>"),
        // Keys out of order.
        Plist("<dict><key>zeta</key><integer>1</integer><key>Alpha</key><integer>2</integer>"
              "<key>alpha</key><integer>3</integer><key></key><integer>4</integer></dict>"),
        // Nesting within the limit.
        Plist(Nested(kPropertyListMaxDepth, "<string>deep</string>")),
        // Another encoding, declared.
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist version=\"1.0\"><dict><key>caf\xE9</key>"
        "<string>\xFC\xDF</string></dict></plist>",
        // No declaration, no document type, no version.
        "<plist><array><integer>1</integer></array></plist>",
    };
    return documents;
}

// Adds nothing to ScriptingTest; it gives these tests a suite name of their own.
class PropertyLists : public testsupport::ScriptingTest {};

TEST_F(PropertyLists, EveryDocumentReadsAsTheSameTreeAsPlistlibReadsIt) {
    VMK_REQUIRE_TOOL("python3");
    const std::vector<std::string>& documents = WellFormedDocuments();
    const std::vector<std::string> expected = testsupport::PlistlibAnswers(documents);
    // The loop pairs both lists by index, so a short answer list has to stop the test here.
    ASSERT_EQ(expected.size(), documents.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(documents[i]);
        ASSERT_NE(expected[i], "ERROR");   // the table holds only documents plistlib reads
        EXPECT_EQ(OurAnswer(documents[i]), expected[i]);
    }
}

// Documents that are no property list for either reader.
const std::vector<std::string>& BrokenDocuments() {
    // The entity document would expand to only 150 characters (3 times 5 times 10) and is refused
    // all the same. The last entry states its length, 35, because a string built from the literal
    // alone would end at the zero byte after "a".
    static const std::vector<std::string> documents = {
        "not xml at all",
        Plist("<dict><key>a</key><string>unclosed</dict>"),
        Plist("<dict><key>a</key></dict>"),                          // a key without its value
        Plist("<dict><key>a</key><integer>1</integer><integer>2</integer></dict>"),   // a value without a key
        Plist("<integer>12a</integer>"),
        Plist("<integer></integer>"),
        Plist("<integer>1.5</integer>"),
        Plist("<real>abc</real>"),
        Plist("<real></real>"),
        Plist("<data>A</data>"),
        Plist("<data>YQ</data>"),   // unpadded
        Plist("<date>2020-13-01T00:00:00Z</date>"),
        Plist("<date>2021-02-29T00:00:00Z</date>"),
        Plist("<date>yesterday</date>"),
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
        "<plist><string>&b;&b;&b;</string></plist>",
        "<plist><string>one</string></plist><plist/>",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY % outside SYSTEM \"/etc/hostname\"> %outside;]>"
        "<plist><string>x</string></plist>",
        std::string("<plist><string>a\0b</string></plist>", 35),
    };
    return documents;
}

// Documents plistlib passes over in some way but that are no property list
// of the document form: we refuse them.
const std::vector<std::string>& LaxDocuments() {
    // These never go to plistlib, so its answers are not checked here. The integer is one more
    // than the largest signed 64-bit value, which the well-formed table accepts.
    static const std::vector<std::string> documents = {
        "<dict><key>a</key><string>no plist element</string></dict>",
        Plist("<string>one</string><string>two</string>"),
        Plist(""),
        Plist("<array><unknown/></array>"),
        Plist("<array>loose text</array>"),
        Plist("<string>an <b>element</b> inside</string>"),
        Plist("<true>yes</true>"),
        Plist("<key>outside</key>"),
        Plist("<integer>9223372036854775808</integer>"),
        Plist("<data>!!!!</data>"),
        // plistlib passes over a reference to an entity the document never declares.
        Plist("<string>bad &undeclared; entity</string>"),
        Plist("<date>2020-01-01T00:00:00Zjunk</date>"),
    };
    return documents;
}

TEST_F(PropertyLists, BrokenDocumentsAreRefusedByBothReaders) {
    VMK_REQUIRE_TOOL("python3");
    const std::vector<std::string>& documents = BrokenDocuments();
    const std::vector<std::string> expected = testsupport::PlistlibAnswers(documents);
    ASSERT_EQ(expected.size(), documents.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(documents[i]);
        EXPECT_EQ(expected[i], "ERROR");
        // Our answer carries the error code and plistlib's is the bare word, so each is compared
        // with its own text. The code matters: a document refused for another reason would fail
        // here.
        EXPECT_EQ(OurAnswer(documents[i]), "ERROR " + std::to_string(ErrPropertyListMalformed));
    }
}

TEST_F(PropertyLists, WhatIsNoPropertyListOfTheDocumentFormIsRefused) {
    for (const std::string& d : LaxDocuments()) {
        SCOPED_TRACE(d);
        EXPECT_EQ(OurAnswer(d), "ERROR " + std::to_string(ErrPropertyListMalformed));
    }
}

TEST_F(PropertyLists, NestingBeyondTheLimitIsRefusedAtAnyDepth) {
    // One array more than the deepest document in the well-formed table, so the two tests together
    // fix the limit from both sides. There the string inside the last array does not count as a
    // level.
    EXPECT_EQ(OurAnswer(Plist(Nested(kPropertyListMaxDepth + 1, ""))),
              "ERROR " + std::to_string(ErrPropertyListTooDeep));
    // Far deeper than the XML reader itself goes: still an error, no crash.
    const std::string deepest = OurAnswer(Plist(Nested(100000, "")));
    // Only the word is compared, because which error stops such a document is left open.
    EXPECT_EQ(deepest.rfind("ERROR", 0), 0u) << deepest;
    // The limit counts dictionaries too.
    std::string dicts;
    // The <= makes one dictionary more than the limit. Each is the value of key k in the one
    // around it, and the innermost holds <true/>, so the document is well formed and only its
    // depth is at fault.
    for (int i = 0; i <= kPropertyListMaxDepth; ++i) dicts += "<dict><key>k</key>";
    dicts += "<true/>";
    for (int i = 0; i <= kPropertyListMaxDepth; ++i) dicts += "</dict>";
    EXPECT_EQ(OurAnswer(Plist(dicts)), "ERROR " + std::to_string(ErrPropertyListTooDeep));
}

TEST_F(PropertyLists, RunningOutOfMemoryAnywhereInAReadLeavesNothingBehind) {
    const std::string doc = Plist("<dict><key>a</key><array><string>s</string><integer>1</integer><real>2</real>"
                                  "<true/><data>AA==</data><date>2001-01-01T00:00:00Z</date><dict/></array></dict>");
    // Made outside the lambda, so that its own allocation is not among those refused and every run
    // reads the same text.
    const DataObject text = DataObjectCreate(kGWAllocatorDefault, doc.data(), static_cast<Size>(doc.size()));
    // The lambda is run repeatedly, so each run starts with an empty root and releases what it
    // gets. It returns the error so that the helper can tell a refused run from a complete one.
    const int refusals = testsupport::RefusingEachNewObjectInTurn([&] {
        GWObject root = GWObject::None;
        const OSErr e = ScriptPropertyListParse(text, &root);
        // An error together with a root, or success without one, both fail.
        EXPECT_EQ(root == GWObject::None, e != 0);
        if (e == 0) {
            // The real is written as the bits of its double, 2.0 being 4000000000000000 in hex.
            // The date gives 0 because it is itself the moment that dates are counted from.
            EXPECT_EQ(host::ObjectAsText(root), "{\"a\":[\"s\",i:1,r:4000000000000000,true,d:00,t:0,{}]}");
            ObjectRelease(root);
        }
        return e;
    });
    // This is tied to how many objects the reader makes: if it came to share or add objects for
    // this document, the number would have to change with it.
    EXPECT_EQ(refusals, 10);   // the root, its key, the array and its seven values
    ObjectRelease(text);
}

TEST_F(PropertyLists, OnlyADataObjectIsRead) {
    GWObject root = GWObject::None;
    const StringObject s = StringObjectFromCString("<plist><true/></plist>", kTextEncodingUtf8);
    // The cast gets a string object past the compiler as a data object, so the kind has to be
    // checked at run time.
    EXPECT_EQ(ScriptPropertyListParse(static_cast<DataObject>(static_cast<uint32_t>(s)), &root),
              ErrBadGroundworkObject);
    ObjectRelease(s);
    EXPECT_EQ(ScriptPropertyListParse(DataObject::None, &root), ErrBadGroundworkObject);
    const DataObject empty = DataObjectNew();
    // An empty data object is of the right kind, so the error is about its contents, unlike the
    // two above.
    EXPECT_EQ(ScriptPropertyListParse(empty, &root), ErrPropertyListMalformed);
    // The same empty data with no place for the root gives the parameter error, so that check wins
    // over the malformed text.
    EXPECT_EQ(ScriptPropertyListParse(empty, nullptr), ErrBadParameter);
    ObjectRelease(empty);
}

TEST_F(PropertyLists, ReadingTheSameTextAgainGivesAnIndependentTree) {
    const std::string doc = Plist("<dict><key>Properties</key><array><string>x</string></array></dict>");
    const DataObject text = DataObjectCreate(kGWAllocatorDefault, doc.data(), static_cast<Size>(doc.size()));
    GWObject a = GWObject::None, b = GWObject::None;
    ASSERT_EQ(ScriptPropertyListParse(text, &a), 0);
    ASSERT_EQ(ScriptPropertyListParse(text, &b), 0);
    EXPECT_NE(a, b);
    // The entry is borrowed from a and not released here; it must not be used once a is gone.
    const GWObject entry = DictionaryLookupUtf8(AsDictionaryObject(a), "Properties");
    EXPECT_EQ(ObjectGetKind(entry), GWObjectKind::Array);
    // Released before b is written out: if the two trees shared any part without holding it, b
    // would now be damaged.
    ObjectRelease(a);
    EXPECT_EQ(host::ObjectAsText(b), "{\"Properties\":[\"x\"]}");
    ObjectRelease(b);
    ObjectRelease(text);
}

}  // namespace
