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

// JSON as Python's json.dumps writes it (", " and ": " between items).
std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string ExpectedJson() {
    std::string out = "{\"ObjectMetaData\": {\"version\": 1, \"Properties\": [";
    bool first = true;
    for (const Description& d : kExpected) {
        if (!first) out += ", ";
        first = false;
        out += "{\"Name\": " + Quoted(d.name) + ", \"Class\": " + Quoted(d.cls) + ", \"ID\": " + Quoted(d.id) +
               ", \"DataType\": " + Quoted(d.type);
        if (d.readOnly) out += ", \"CanWrite\": false";
        if (d.released) out += ", \"ValueMustBeReleased\": true, \"ValueIsGWTypeRef\": true";
        out += "}";
    }
    return out + "]}}";
}

// The handler's tree in the same JSON form.
std::string TreeJson(GWObject o) {
    switch (ObjectGetKind(o)) {
        case GWObjectKind::Dictionary: {
            const DictionaryObject d = AsDictionaryObject(o);
            std::string out = "{";
            for (int32_t i = 0; i < DictionaryGetCount(d); ++i) {
                StringObject key = StringObject::None;
                GWObject value = GWObject::None;
                EXPECT_EQ(DictionaryGetEntryAt(d, i, &key, &value), 0);
                if (i > 0) out += ", ";
                out += TreeJson(AsObject(key)) + ": " + TreeJson(value);
            }
            return out + "}";
        }
        case GWObjectKind::Array: {
            const ArrayObject a = AsArrayObject(o);
            std::string out = "[";
            for (int32_t i = 0; i < ArrayGetCount(a); ++i) out += (i > 0 ? ", " : "") + TreeJson(ArrayGetValueAt(a, i));
            return out + "]";
        }
        case GWObjectKind::String: {
            Size length = 0;
            const char* text = StringObjectUtf8(AsStringObject(o), &length);
            return Quoted(std::string(text, size_t(length)));
        }
        case GWObjectKind::Number: {
            int64_t v = 0;
            EXPECT_EQ(NumberObjectGetInteger(AsNumberObject(o), &v), 0);
            return std::to_string(v);
        }
        case GWObjectKind::Boolean: return BooleanObjectGetValue(AsBooleanObject(o)) ? "true" : "false";
        default: return "?";
    }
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

std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(SpriteObjectList, PythonsPlistReaderReadsTheExpectedTable) {
    VMK_REQUIRE_TOOL("python3");
    const std::string doc = LibraryDocument();
    ASSERT_FALSE(doc.empty());
    testsupport::ScratchFolder folder("sprite_object_list");
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.Path("list.plist");
    ASSERT_TRUE(testsupport::WriteFile(path, std::vector<uint8_t>(doc.begin(), doc.end())));
    const std::string json =
        CommandOutput("python3 -c 'import json, plistlib, sys; print(json.dumps(plistlib.load(open(sys.argv[1], \"rb\"))))' '" +
            path + "'");
    EXPECT_EQ(json, ExpectedJson());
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
    const uint32_t spec[2] = {FourCharCode("intf"), FourCharCode("iall")};
    host::AddScriptParam(get, FourCharCode("pspc"), FourCharCode("pspc"), spec, 8);
    ASSERT_EQ(host::SendScriptMessageToToken(static_cast<ScriptObjectToken>(token), get), 0);
    uint32_t root = 0;
    ASSERT_TRUE(host::ScriptMessageParamValue(get, FourCharCode("rslt"), &root));
    EXPECT_EQ(TreeJson(static_cast<GWObject>(root)), ExpectedJson());
    host::DisposeScriptMessage(get);
}

}  // namespace
