// The built-in property list that describes sprite objects: the text the
// library holds is read by Python's plistlib, an independent reader, and
// must give the expected table; the tree the handler answers for 'iall'
// (read by the framework's property-list reader) must be the same tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/scripting_hooks.h"
#include "platform/scripting.h"
#include "tests/sprite/sprite_test_support.h"
#include "tests/support/outside_tools.h"
#include "tests/support/plist_oracle.h"
#include "tests/support/test_files.h"

namespace {

using namespace sprite_test;

// The descriptions as the scripting layer is to read them.
struct Description {
    const char *name, *cls, *id, *type;
    bool readOnly = false, released = false;
};
const Description kExpected[] = {
    {"Height", "area", "hght", "long"},          {"Width", "area", "widt", "long"},
    {"Location", "area", "loc ", "ZXpt"},        {"TopLeft", "area", "topl", "ZXpt"},
    {"Rectangle", "area", "rect", "zxrt"},       {"Right", "area", "rght", "long"},
    {"Left", "area", "left", "long"},            {"Top", "area", "top ", "long"},
    {"Bottom", "area", "botm", "long"},          {"BottomRight", "area", "btrt", "ZXpt"},
    {"Matrix", "area", "mtrx", "matr"},          {"Visible", "nrml", "visi", "bool"},
    {"CanBeHitTested", "nrml", "hts?", "bool"},  {"Layer", "nrml", "layr", "shor"},
    {"Name", "nrml", "name", "pstr", true},      {"UniqueID", "nrml", "ID  ", "ui32", true},
    {"Number", "nrml", "numb", "shor", true},    {"Size", "nrml", "size", "long", true},
    {"ImageIndex", "imag", "imnd", "long"},      {"TransferMode", "imag", "tmod", "long"},
    {"OpColor", "imag", "oclr", "cRGB"},         {"ObjectToken", "objt", "tokn", "mobj", true},
    {"Parent", "objt", "momy", "mobj", true},    {"ObjectClass", "objt", "clas", "code", true},
    {"ObjectSubClass", "objt", "scls", "code", true}, {"InfoList", "pnfo", "list", "gwdt", true, true},
};

// The tree in the text host::ObjectAsText writes (and the plist oracle
// writes for what plistlib reads): keys in byte order, "i:" integers.
std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string ExpectedTree() {
    std::string out = "{\"ObjectMetaData\":{\"Properties\":[";
    bool first = true;
    for (const Description& d : kExpected) {
        if (!first) out += ",";
        first = false;
        // Keys in byte order: CanWrite, Class, DataType, ID, Name, ValueIsGWTypeRef, ValueMustBeReleased.
        out += "{";
        if (d.readOnly) out += "\"CanWrite\":false,";
        out += "\"Class\":" + Quoted(d.cls) + ",\"DataType\":" + Quoted(d.type) + ",\"ID\":" + Quoted(d.id) +
               ",\"Name\":" + Quoted(d.name);
        if (d.released) out += ",\"ValueIsGWTypeRef\":true,\"ValueMustBeReleased\":true";
        out += "}";
    }
    return out + "],\"version\":i:1}}";
}

// The document as the library holds it: the property list that names
// "ObjectMetaData", found in the library's bytes.
std::string LibraryDocument() {
    const std::vector<uint8_t> bytes = testsupport::ReadFile(VMK_LIBRARY_PATH);
    const std::string all(bytes.begin(), bytes.end());
    for (size_t at = all.find("<?xml"); at != std::string::npos; at = all.find("<?xml", at + 1)) {
        const size_t end = all.find("</plist>", at);
        if (end == std::string::npos) break;
        const std::string doc = all.substr(at, end + 8 - at);
        if (doc.find("ObjectMetaData") != std::string::npos && doc.find('\0') == std::string::npos) return doc;
    }
    return "";
}

TEST(SpriteObjectList, PythonsPlistReaderReadsTheExpectedTable) {
    VMK_REQUIRE_TOOL("python3");
    const std::string doc = LibraryDocument();
    ASSERT_FALSE(doc.empty());
    const std::vector<std::string> read = testsupport::PlistlibAnswers({doc});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], ExpectedTree());
}

TEST(SpriteObjectList, TheHandlersTreeIsTheTreeThePlistReaderReads) {
    ImageEntry image;
    image.imda = EncodeImage(Blocks(2, 2, {{200, 16, 16, 255}}));
    SpriteProps p;
    p.visible = 1;
    p.imageIndex = 1;
    SpriteMovie movie(8, 8, {{WriteKeyFrame({image}, {{1, p}}), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    const ScriptMessage resolve = host::NewScriptMessage(FourCharCode("kids"), FourCharCode("ID  "));
    host::AddScriptValue(resolve, FourCharCode("clas"), FourCharCode("code"), FourCharCode("sprt"));
    host::AddScriptValue(resolve, FourCharCode("valu"), FourCharCode("long"), int32_t{1});
    ASSERT_EQ(ComponentObjectMessage(player.handler, resolve, 0), 0);
    uint32_t token = 0;
    ASSERT_TRUE(host::ScriptMessageParamValue(resolve, FourCharCode("rslt"), &token));
    host::DisposeScriptMessage(resolve);

    const ScriptMessage get = host::NewScriptMessage(FourCharCode("prop"), FourCharCode("get "));
    const uint32_t pair[2] = {FourCharCode("intf"), FourCharCode("iall")};
    host::AddScriptParam(get, FourCharCode("pspc"), FourCharCode("pspc"), pair, 8);
    ASSERT_EQ(host::SendScriptMessageToToken(static_cast<ScriptObjectToken>(token), get), 0);
    uint32_t root = 0;
    ASSERT_TRUE(host::ScriptMessageParamValue(get, FourCharCode("rslt"), &root));
    // The framework's reader gives the tree plistlib reads from the same text.
    VMK_REQUIRE_TOOL("python3");
    const std::vector<std::string> read = testsupport::PlistlibAnswers({LibraryDocument()});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(host::ObjectAsText(static_cast<GWObject>(root)), read[0]);
    EXPECT_EQ(host::ObjectAsText(static_cast<GWObject>(root)), ExpectedTree());
    host::DisposeScriptMessage(get);
}

}  // namespace
