// Groundwork objects written out as one line of text (host/scripting_hooks.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/scripting_hooks.h"

namespace host {
namespace {

// The length is taken from the call, so a zero byte inside the text does not cut it short.
std::string Utf8Of(StringObject s) {
    Size length = 0;
    const char* text = StringObjectUtf8(s, &length);
    return text == nullptr ? std::string() : std::string(text, static_cast<size_t>(length));
}

std::string Quoted(const std::string& bytes) {
    std::string out = "\"";
    char hex[8];
    // Unsigned, so that bytes from 0x80 up compare as 128 to 255 and not as negative numbers. An e
    // with acute accent, C3 A9 in UTF-8, comes out as \xc3\xa9.
    for (unsigned char c : bytes) {
        // The backslash is escaped too, so a text that really contains \x41 differs from an
        // escaped byte.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Containers nested deeper than this (only a tree made by hand, or one
// that holds itself, goes so deep) are written "...".
constexpr int kMaxTextDepth = 4 * kPropertyListMaxDepth;

// Recurses into arrays and dictionaries with depth + 1, starting from 0. Values are read in place
// and not released here, so they must stay alive during the call.
std::string Text(GWObject o, int depth) {
    // Comes before the kind is looked at, so a plain value this deep is written "..." as well.
    if (depth > kMaxTextDepth) return "...";
    // The longest content is a negative 64-bit integer: "i:" and 20 characters, plus the
    // terminator.
    char buffer[32];
    switch (ObjectGetKind(o)) {
        case GWObjectKind::String: return Quoted(Utf8Of(AsStringObject(o)));
        case GWObjectKind::Boolean: return BooleanObjectGetValue(AsBooleanObject(o)) ? "true" : "false";
        case GWObjectKind::Number: {
            const NumberObject n = AsNumberObject(o);
            if (NumberObjectIsReal(n)) {
                double d = 0;
                NumberObjectGetReal(n, &d);
                uint64_t bits = 0;
                // The bit pattern keeps reals exact and apart from integers: real 1 is
                // r:3ff0000000000000, integer 1 is i:1, and 0.0 and -0.0 differ.
                std::memcpy(&bits, &d, 8);
                std::snprintf(buffer, sizeof buffer, "r:%016llx", static_cast<unsigned long long>(bits));
            } else {
                int64_t i = 0;
                NumberObjectGetInteger(n, &i);
                std::snprintf(buffer, sizeof buffer, "i:%lld", static_cast<long long>(i));
            }
            return buffer;
        }
        case GWObjectKind::Data: {
            Size length = 0;
            const uint8_t* bytes = DataObjectBytes(AsDataObject(o), &length);
            std::string out = "d:";
            for (Size i = 0; i < length; ++i) {
                // Two digits for each byte, so 0A is "0a" and the text length is fixed by the
                // data's length.
                std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
                out += buffer;
            }
            return out;
        }
        case GWObjectKind::Date: {
            int64_t seconds = 0;
            DateObjectGetSeconds(AsDateObject(o), &seconds);
            std::string out = "t:";
            out += std::to_string(seconds);
            return out;
        }
        case GWObjectKind::Array: {
            const ArrayObject a = AsArrayObject(o);
            std::string out = "[";
            // Built piece by piece: g++ 12 at -O3 warns wrongly on a literal
            // added in front of a temporary string.
            for (int32_t i = 0; i < ArrayGetCount(a); ++i) {
                if (i > 0) out += ',';
                out += Text(ArrayGetValueAt(a, i), depth + 1);
            }
            return out + "]";
        }
        case GWObjectKind::Dictionary: {
            const DictionaryObject d = AsDictionaryObject(o);
            std::vector<std::pair<std::string, GWObject>> entries;
            for (int32_t i = 0; i < DictionaryGetCount(d); ++i) {
                StringObject key = StringObject::None;
                GWObject value = GWObject::None;
                DictionaryGetEntryAt(d, i, &key, &value);
                entries.emplace_back(Utf8Of(key), value);
            }
            // Makes the text independent of the order in which the dictionary lists its entries.
            // The raw keys are compared, before quoting, and std::string compares bytes as
            // unsigned, so a key starting with C3 sorts after "z".
            std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            std::string out = "{";
            for (size_t i = 0; i < entries.size(); ++i) {
                if (i > 0) out += ',';
                out += Quoted(entries[i].first);
                out += ':';
                out += Text(entries[i].second, depth + 1);
            }
            return out + "}";
        }
        case GWObjectKind::None: break;
    }
    // Reached for a token without a live object, at the top or inside a container.
    return "?";
}

}  // namespace

std::string ObjectAsText(GWObject object) { return Text(object, 0); }

}  // namespace host
