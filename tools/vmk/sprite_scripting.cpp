// vmk sprites --property and --message: values are written and read in the
// form of their type: integers for 'bool', 'shor', 'ui16', 'long' and
// 'ui32'; "r,g,b" for 'cRGB'; "v,h" for 'ZXpt' and "top,left,bottom,right"
// for 'zxrt' (the records' own order); four characters for 'code'; the
// token number for 'mobj'; the text of a 'pstr'; the nine entries of a
// 'matr'; "object" for the groundwork objects, which are given back.
#include "tools/vmk/sprite_scripting.h"

#include <cstring>

#include "host/scripting_hooks.h"
#include "platform/component_properties.h"
#include "platform/data_object.h"
#include "platform/scripting.h"
#include "tools/vmk/command_support.h"
#include "tools/vmk/commands.h"

namespace vmk {
namespace {

using Bytes = std::vector<uint8_t>;

// It is constexpr so that codes can be case labels in Encode. The bound of 5 admits four
// characters and the closing NUL, so shorter codes are padded with spaces, as in "ID  ".
constexpr OSType T(const char (&s)[5]) { return FourCharCode(s); }

// Empty parts are kept: "1,,2" gives three parts and an empty text gives one, so Encode can refuse
// a wrong count.
std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t to; (to = text.find(at, from)) != std::string::npos; from = to + 1) parts.push_back(text.substr(from, to - from));
    parts.push_back(text.substr(from));
    return parts;
}

// CLASS/ID, each of one to four characters.
bool ParsePair(const std::string& text, OSType* propertyClass, OSType* id) {
    const size_t slash = text.find('/');
    return slash != std::string::npos && ParseCodecType(text.substr(0, slash), propertyClass) &&
           ParseCodecType(text.substr(slash + 1), id);
}

// The width written is that of W, so callers cast the value to the field's size first. On a
// little-endian machine the 16-bit 0x0102 becomes 02 01.
template <class W>
void Append(Bytes* out, W value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out->insert(out->end(), p, p + sizeof value);
}

// The value's bytes (host order) for a type; false when the text does not fit it.
bool Encode(OSType type, const std::string& text, Bytes* out) {
    long v = 0;
    const std::vector<std::string> parts = Split(text, ',');
    // Appends count comma-separated numbers as 16-bit words. A bad part stops it with the earlier
    // words already in *out, so the bytes are of use only after true. -1 is stored as 0xFFFF,
    // which Decode shows as -1 for 'shor' and as 65535 for 'ui16'.
    const auto words = [&](size_t count, long min, long max) {
        if (parts.size() != count) return false;
        for (const std::string& part : parts) {
            if (!ParseInteger(part, min, max, &v)) return false;
            Append(out, static_cast<uint16_t>(v));
        }
        return true;
    };
    switch (type) {
        case T("bool"):
            if (!ParseInteger(text, 0, 255, &v)) return false;
            out->push_back(static_cast<uint8_t>(v));
            return true;
        case T("shor"): return words(1, -32768, 32767);
        case T("ui16"): return words(1, 0, 65535);
        case T("long"):
        case T("ui32"):
        case T("mobj"):
            // Only 'long' is signed here: its -1 is stored as 0xFFFFFFFF, while 'ui32' and 'mobj'
            // start at 0 and refuse it.
            if (!ParseInteger(text, type == T("long") ? -2147483648L : 0, type == T("long") ? 2147483647L : 4294967295L, &v)) {
                return false;
            }
            Append(out, static_cast<uint32_t>(v));
            return true;
        case T("cRGB"): return words(3, 0, 65535);
        case T("ZXpt"): return words(2, -32768, 32767);
        case T("zxrt"): return words(4, -32768, 32767);
        case T("code"): {
            OSType code = 0;
            if (!ParseCodecType(text, &code)) return false;
            Append(out, code);
            return true;
        }
        // Types that Decode can show but nobody can set end here, such as 'pstr' and 'matr', and
        // so does a type of 0. Both callers turn this into ErrBadParameter.
        default: return false;
    }
}

// A type's own form is used only when the byte count fits it; 'pstr' needs no more than its length
// byte. Anything else falls through to the type code and a hex dump, so a value of unexpected size
// is still shown whole.
std::string Decode(OSType type, const Bytes& b) {
    const auto word = [&](size_t i) { int16_t v; std::memcpy(&v, b.data() + 2 * i, 2); return v; };
    const auto list = [&](size_t count, bool isSigned) {
        std::string out;
        for (size_t i = 0; i < count; ++i) {
            const int16_t v = word(i);
            if (i > 0) out += ',';
            out += std::to_string(isSigned ? int32_t(v) : int32_t(uint16_t(v)));
        }
        return out;
    };
    uint32_t u = 0;
    if (b.size() == 4) std::memcpy(&u, b.data(), 4);
    if (type == T("bool") && b.size() == 1) return std::to_string(b[0]);
    if (type == T("shor") && b.size() == 2) return list(1, true);
    if (type == T("ui16") && b.size() == 2) return list(1, false);
    if (type == T("long") && b.size() == 4) return std::to_string(int32_t(u));
    if ((type == T("ui32") || type == T("mobj")) && b.size() == 4) return std::to_string(u);
    if (type == T("cRGB") && b.size() == 6) return list(3, false);
    if (type == T("ZXpt") && b.size() == 4) return list(2, true);
    if (type == T("zxrt") && b.size() == 8) return list(4, true);
    if (type == T("code") && b.size() == 4) return FourCCText(u);
    if ((type == T("gwdr") || type == T("gwdt")) && b.size() == 4) return "object";
    if (type == T("pstr") && !b.empty()) {
        std::string out = "\"";
        // The first byte is the length, capped by the bytes at hand: a length of 5 with only 3
        // characters behind it ends at min(4, 6) = 4, which takes those 3.
        out.append(b.begin() + 1, b.begin() + std::min<size_t>(b.size(), 1u + b[0]));
        out += '"';
        return out;
    }
    if (type == T("matr") && b.size() == 36) {
        std::string out;
        for (size_t i = 0; i < 9; ++i) {
            int32_t v;
            std::memcpy(&v, b.data() + 4 * i, 4);
            if (i > 0) out += ',';
            out += std::to_string(v);
        }
        return out;
    }
    std::string hex;
    for (uint8_t c : b) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return FourCCText(type) + " " + hex;
}

// Takes the bytes of each code from the highest down and keeps padding spaces: 'prop' and 'get '
// give "prop/get ". out is empty only before the first code, so the slash falls between the two.
std::string PairText(OSType c, OSType id) {
    std::string out;
    for (OSType code : {c, id}) {
        if (!out.empty()) out += '/';
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((code >> shift) & 0xFF);
    }
    return out;
}

ComponentResult Refuse(ComponentResult r, const std::string& what, std::string* line) {
    *line = what + ": " + ResultText(r);
    return r;
}

// A message that goes at the end of the scope.
struct Message {
    // Owned by the struct, so that early returns dispose of it too. Pass a Message by reference: a
    // copy would dispose of the same message a second time.
    ScriptMessage m;
    Message(OSType c, OSType id) : m(host::NewScriptMessage(c, id)) {}
    ~Message() { host::DisposeScriptMessage(m); }
};

// The type of a sprite property, as the sprite's property list gives it.
OSType SpritePropertyType(ScriptObjectToken sprite, OSType c, OSType id) {
    Message get(T("prop"), T("get "));
    // The list is itself read as a property, 'pnfo'/'list', with class and ID sent as one 8-byte
    // 'pspc' parameter. The reply comes back in the same message under 'rslt', so it is looked up
    // after the send.
    const uint32_t pair[2] = {T("pnfo"), T("list")};
    host::AddScriptParam(get.m, T("pspc"), T("pspc"), pair, 8);
    uint32_t list = 0;
    if (host::SendScriptMessageToToken(sprite, get.m) != 0 || !host::ScriptMessageParamValue(get.m, T("rslt"), &list)) {
        return 0;
    }
    Size count = 0;
    const uint8_t* rows = DataObjectBytes(static_cast<DataObject>(list), &count);
    // A row is five 32-bit words that begin with class, ID and type. The bound leaves out an
    // incomplete last row: 50 bytes give the rows at 0 and 20.
    for (Size at = 0; at + 20 <= count; at += 20) {
        uint32_t row[5];
        std::memcpy(row, rows + at, 20);
        if (row[0] == c && row[1] == id) return row[2];
    }
    return 0;
}

}  // namespace

bool ParseSpriteProperty(const std::string& text, SpritePropertyArg* out) {
    // Only the first = splits, so the value may contain more of them. "abcd/efgh=" sets an empty
    // value; without any = it is a get, and the substr below takes the whole text.
    const size_t equals = text.find('=');
    out->set = equals != std::string::npos;
    if (out->set) out->value = text.substr(equals + 1);
    return ParsePair(text.substr(0, equals), &out->propertyClass, &out->id);
}

bool ParseSpriteMessage(const std::string& text, SpriteMessageArg* out) {
    const size_t first = text.find(':');
    if (first == std::string::npos) return false;
    const std::string object = text.substr(0, first);
    out->track = object == "track";
    long id = 0;
    if (!out->track) {
        if (!ParseInteger(object, 1, 4294967295L, &id)) return false;
        out->spriteId = static_cast<uint32_t>(id);
    }
    const std::string rest = text.substr(first + 1);
    const size_t second = rest.find(':');
    out->set = second != std::string::npos;
    if (out->set) {
        std::string value = rest.substr(second + 1);
        // The first = ends a type code, so a value that contains one itself needs its type written
        // ahead. "5:abcd/efgh:shor=3" gives the type 'shor' and the value 3; without = the type
        // keeps its 0 and SendSpriteMessage looks it up.
        if (const size_t equals = value.find('='); equals != std::string::npos) {
            if (!ParseCodecType(value.substr(0, equals), &out->type)) return false;
            value = value.substr(equals + 1);
        }
        out->value = value;
    }
    return ParsePair(rest.substr(0, second), &out->propertyClass, &out->id);
}

// The type is asked for first, since it governs both the text to set and the bytes read. A set is
// followed by a read, so the line shows what the handler then answers, not the text given; if that
// read fails, its error is returned although the set went through.
ComponentResult ApplySpriteProperty(ComponentInstance handler, const SpritePropertyArg& arg, std::string* line) {
    const std::string name = "property " + PairText(arg.propertyClass, arg.id);
    OSType type = 0;
    Size size = 0;
    uint32_t flags = 0;
    if (ComponentResult r = ComponentGetPropertyInfo(handler, arg.propertyClass, arg.id, &type, &size, &flags); r != 0) {
        return Refuse(r, name, line);
    }
    if (arg.set) {
        Bytes value;
        if (!Encode(type, arg.value, &value)) return Refuse(ErrBadParameter, name + " can't be " + arg.value, line);
        if (ComponentResult r = ComponentSetProperty(handler, arg.propertyClass, arg.id, Size(value.size()), value.data());
            r != 0) {
            return Refuse(r, name, line);
        }
    }
    Bytes value(size_t(std::max<Size>(size, 4)));
    Size used = size;
    if (ComponentResult r = ComponentGetProperty(handler, arg.propertyClass, arg.id, Size(value.size()), value.data(), &used);
        r != 0) {
        return Refuse(r, name, line);
    }
    // Decode compares sizes, so the buffer is cut to what was used: a 'bool' read into the 4-byte
    // minimum has to shrink to 1 byte or it would come out as hex. The cap keeps resize from
    // adding bytes that were not fetched.
    value.resize(size_t(std::min<Size>(used, Size(value.size()))));
    *line = name + (arg.set ? " set to " : ": ") + Decode(type, value);
    // An object answered is ours to give back.
    if ((flags & 0x60) != 0 && value.size() == 4) {
        uint32_t object;
        std::memcpy(&object, value.data(), 4);
        ObjectRelease(static_cast<GWObject>(object));
    }
    return 0;
}

ComponentResult SendSpriteMessage(ComponentInstance handler, const SpriteMessageArg& arg, std::string* line) {
    const std::string name =
        "message " + (arg.track ? std::string("track") : std::to_string(arg.spriteId)) + ":" + PairText(arg.propertyClass, arg.id);
    ScriptObjectToken sprite = ScriptObjectToken::None;
    // A sprite is addressed by token, so its ID is first resolved through a message to the
    // handler.
    if (!arg.track) {
        Message resolve(T("kids"), T("ID  "));
        host::AddScriptValue(resolve.m, T("clas"), T("code"), T("sprt"));
        // The ID travels as a signed 'long' with its bits unchanged: 4294967295 is sent as -1.
        host::AddScriptValue(resolve.m, T("valu"), T("long"), static_cast<int32_t>(arg.spriteId));
        if (ComponentResult r = ComponentObjectMessage(handler, resolve.m, 0); r != 0) return Refuse(r, name, line);
        uint32_t token = 0;
        host::ScriptMessageParamValue(resolve.m, T("rslt"), &token);
        sprite = static_cast<ScriptObjectToken>(token);
    }
    // Messages for the track go to the component, those for a sprite to its token; the set and the
    // get below share this choice.
    const auto send = [&](Message& m) {
        return arg.track ? ComponentObjectMessage(handler, m.m, 0) : host::SendScriptMessageToToken(sprite, m.m);
    };
    const uint32_t pair[2] = {arg.propertyClass, arg.id};
    if (arg.set) {
        OSType type = arg.type;
        if (type == 0 && arg.track) ComponentGetPropertyInfo(handler, arg.propertyClass, arg.id, &type, nullptr, nullptr);
        // If the type is still 0 after this, Encode refuses the value and no set message is sent.
        if (type == 0 && !arg.track) type = SpritePropertyType(sprite, arg.propertyClass, arg.id);
        Bytes value;
        if (!Encode(type, arg.value, &value)) return Refuse(ErrBadParameter, name + " can't be " + arg.value, line);
        Message set(T("prop"), T("set "));
        host::AddScriptParam(set.m, T("pspc"), T("pspc"), pair, 8);
        host::AddScriptParam(set.m, T("data"), type, value.data(), Size(value.size()));
        if (ComponentResult r = send(set); r != 0) return Refuse(r, name, line);
    }
    // A new message reads the property back after a set as well. The answer is decoded by the type
    // it carries, not by the one used for setting.
    Message get(T("prop"), T("get "));
    host::AddScriptParam(get.m, T("pspc"), T("pspc"), pair, 8);
    if (ComponentResult r = send(get); r != 0) return Refuse(r, name, line);
    host::ScriptParamRecord result;
    host::ScriptMessageFindParam(get.m, T("rslt"), &result);
    *line = name + (arg.set ? " set to " : ": ") + Decode(result.type, result.bytes);
    return 0;
}

}  // namespace vmk
