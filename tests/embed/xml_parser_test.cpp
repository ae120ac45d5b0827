// The framework's XML parser component as a page's importer uses it: each
// start tag with its name and attributes as written, in document order,
// until the start procedure answers non-zero.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "platform/xml_parser.h"
#include "tests/embed/embed_test_support.h"

namespace {

using namespace embedtest;

// Feeds markup to the XML parser component and compares the start tags it reports with expected
// lists. A callback appends each tag to a recorder that reaches it through the parser's callback
// data, and its answer decides whether parsing goes on. The parse helper opens a fresh parser for
// each text, while the error test drives a parser directly.
struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool operator==(const Element&) const = default;
};

struct Recorder {
    std::vector<Element> elements;
    size_t stopAfter = 0;   // 0 = never
};

// The attributes arrive as one flat array of alternating names and values ended by a null name,
// hence the step of two. The element is stored before the stop check, so the one that triggers
// -128 is itself recorded.
ComponentResult Record(const char* name, const char* const* attributes, uintptr_t refcon) {
    auto* r = reinterpret_cast<Recorder*>(refcon);
    Element e{name, {}};
    for (const char* const* a = attributes; a[0] != nullptr; a += 2) e.attributes.emplace_back(a[0], a[1]);
    r->elements.push_back(e);
    return r->stopAfter != 0 && r->elements.size() >= r->stopAfter ? -128 : 0;
}

// The recorder travels as an integer and is written to during the parse, so it must stay alive
// until this returns. The reference and its data are released only after parsing has finished.
ComponentResult Parse(const std::string& text, Recorder* recorder) {
    LoadLibrary();
    const ComponentInstance parser = ComponentOpenDefault(kXmlParserType, kXmlParserSubType);
    EXPECT_NE(parser, ComponentInstance::None);
    XmlParserSetCallbackData(parser, reinterpret_cast<uintptr_t>(recorder));
    XmlParserSetStartHandler(parser, &Record);
    Handle data = nullptr, ref = nullptr;
    EXPECT_EQ(HandleFromBytes(text.data(), &data, static_cast<Size>(text.size())), 0);
    EXPECT_EQ(DataRefFromHandle(data, &ref), 0);
    const ComponentResult r = XmlParserParseDataRef(parser, ref, kDataRefHandle, kXmlParseFlagLooseMarkup, 0);
    HandleFree(ref);
    HandleFree(data);
    ComponentClose(parser);
    return r;
}

TEST(XmlParser, NamesAndAttributesAsWrittenInDocumentOrder) {
    Recorder r;
    // The entities in the unquoted value decode to "<A>", since 0x41 is the letter A. Src and src
    // stay separate attributes, and a name without a value is reported with an empty one.
    ASSERT_EQ(Parse("<Body BGColor=red><EMBED Src='a' src=\"b\" AutoPlay a=&lt;&#x41;&gt; empty=\"\" bare></Body>",
                    &r),
              0);
    const std::vector<Element> expected = {
        {"html", {}},   // implied around the page, as the parser does
        {"Body", {{"BGColor", "red"}}},
        {"EMBED", {{"Src", "a"}, {"src", "b"}, {"AutoPlay", ""}, {"a", "<A>"}, {"empty", ""}, {"bare", ""}}},
    };
    EXPECT_EQ(r.elements, expected);
}

TEST(XmlParser, StopsAtTheFirstNonZeroAnswer) {
    Recorder r;
    // The fourth start tag is b, after html, body and a; the same text without a limit yields six
    // elements although no tag is closed.
    r.stopAfter = 4;
    EXPECT_EQ(Parse("<html><body><a><b><c><d>", &r), -128);
    ASSERT_EQ(r.elements.size(), 4u);
    EXPECT_EQ(r.elements[3].name, "b");
    Recorder all;
    EXPECT_EQ(Parse("<html><body><a><b><c><d>", &all), 0);
    EXPECT_EQ(all.elements.size(), 6u);
}

TEST(XmlParser, AnUnreadableDocumentAnswersTheDataHandlerError) {
    LoadLibrary();
    const ComponentInstance parser = ComponentOpenDefault(kXmlParserType, kXmlParserSubType);
    Handle ref = nullptr;
    ASSERT_EQ(DataRefFromUrl("/no/such/page.html", &ref), 0);
    EXPECT_EQ(XmlParserParseDataRef(parser, ref, kDataRefUrl, kXmlParseFlagLooseMarkup, 0), ErrNoDataHandler);
    // The same parser instance is used after a failed parse, now with a null reference, which is
    // refused as a bad parameter.
    EXPECT_EQ(XmlParserParseDataRef(parser, nullptr, kDataRefUrl, 0, 0), ErrBadParameter);
    HandleFree(ref);
    ComponentClose(parser);
}

}  // namespace
