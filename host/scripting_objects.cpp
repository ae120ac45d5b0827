// Groundwork objects (platform/data_object.h): one table of reference-counted
// records under tokens of the movie model's token space, so that every kind
// takes the same retain and release and a stale token names nothing.
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/movie_hooks.h"
#include "host/movie_model_internal.h"
#include "host/scripting_hooks.h"
#include "platform/data_object.h"

namespace host {
namespace {

// Stores scripting values and lends them out by token instead of by pointer. A creator fills a
// record and passes it to Make, which files it with one reference that belongs to the caller;
// accessors look the token up again and check the kind before touching a field. Arrays and
// dictionaries hold a reference to what they contain, while their getters lend tokens without
// retaining them. Dropping the last reference erases the record and passes the release on to its
// contents.
struct ObjectRecord {
    GWObjectKind kind = GWObjectKind::None;
    int references = 1;
    // Data: its own bytes, or the caller's (not copied, never freed).
    // String: its UTF-8 text.
    std::vector<uint8_t> bytes;
    const uint8_t* foreign = nullptr;
    Size foreignLength = 0;
    // A flag of its own, because an empty no-copy object may have a null foreign pointer and must
    // still refuse appends.
    bool usesForeign = false;
    // Number, boolean, date.
    int64_t integer = 0;
    double real = 0;
    // Tells which of integer and real holds the number; booleans and dates use integer and leave
    // this false.
    bool isReal = false;
    // Array values, or dictionary entries (key, value).
    std::vector<GWObject> values;
    // In order of insertion, with no two keys of the same text; key and value are both retained.
    std::vector<std::pair<StringObject, GWObject>> entries;
};

// Growth of an unordered_map leaves references to its elements valid, so a record pointer from
// Find survives new objects and dies only with the erasure of its own entry.
std::unordered_map<uint32_t, ObjectRecord> g_objects;

// No default label, so a compiler can warn when a new kind lacks a case. Make takes its token from
// the result.
TokenKind TokenKindOf(GWObjectKind kind) {
    switch (kind) {
        case GWObjectKind::Data: return TokenKind::DataObject;
        case GWObjectKind::String: return TokenKind::String;
        case GWObjectKind::Number: return TokenKind::Number;
        case GWObjectKind::Boolean: return TokenKind::Boolean;
        case GWObjectKind::Date: return TokenKind::Date;
        case GWObjectKind::Array: return TokenKind::Array;
        case GWObjectKind::Dictionary: return TokenKind::Dictionary;
        case GWObjectKind::None: break;
    }
    return TokenKind::DataObject;
}

ObjectRecord* Find(uint32_t token) {
    auto it = g_objects.find(token);
    return it == g_objects.end() ? nullptr : &it->second;
}

// Guards typed handles: a string's token cast to DataObject finds a record, but of the wrong kind,
// and gives null just as a stale token does.
ObjectRecord* FindOfKind(uint32_t token, GWObjectKind kind) {
    ObjectRecord* r = Find(token);
    return r != nullptr && r->kind == kind ? r : nullptr;
}

template <class T>
ObjectRecord* FindOf(T object, GWObjectKind kind) { return FindOfKind(static_cast<uint32_t>(object), kind); }

// New objects left until one is refused (0: none is).
int g_objectsUntilRefusal = 0;

// A new record of the kind; its token, or 0 when the failure injection
// refuses it.
uint32_t Make(ObjectRecord record) {
    // Counts down to a single refusal. Set to 2, the first call leaves 1 and succeeds, the second
    // reaches 0 and is refused, and later calls pass because 0 means off. The test comes before
    // NewToken, so a refused object uses up no token.
    if (g_objectsUntilRefusal > 0 && --g_objectsUntilRefusal == 0) return 0;
    const uint32_t token = NewToken(TokenKindOf(record.kind));
    // emplace would leave an existing record in place, so this relies on NewToken giving a token
    // that is not in the table.
    g_objects.emplace(token, std::move(record));
    return token;
}

ObjectRecord Of(GWObjectKind kind) {
    ObjectRecord r;
    r.kind = kind;
    return r;
}

// Whether the bytes are UTF-8 as the standard has it: no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
bool ValidUtf8(const uint8_t* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The top bits of the lead byte give the number of bytes that follow: 110 gives 1, 1110
        // gives 2, 11110 gives 3. A stray continuation byte or one from 0xF8 up gives -1.
        const int more = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Refuses a sequence cut off by the end: 0xE2 needs 2 more bytes, and with 2 left in total
        // the test 2 <= 2 fails it. This keeps the reads below within n.
        if (more < 0 || n - i <= static_cast<size_t>(more)) return false;
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3
        // more bytes. E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC.
        uint32_t code = c & (0x3Fu >> more);
        for (int k = 1; k <= more; ++k) {
            const uint8_t t = s[i + static_cast<size_t>(k)];
            if ((t >> 6) != 2) return false;
            code = (code << 6) | (t & 0x3Fu);
        }
        // The smallest code that needs each length, indexed by more. C0 80 decodes to 0, below
        // 0x80, and is refused as overlong; ED A0 80 gives 0xD800, a surrogate.
        static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

// Compares bytes without normalising, so a composed and a decomposed accent are different keys. A
// stale token equals nothing, not even itself.
bool SameStringText(StringObject a, StringObject b) {
    const ObjectRecord* x = FindOf(a, GWObjectKind::String);
    const ObjectRecord* y = FindOf(b, GWObjectKind::String);
    return x != nullptr && y != nullptr && x->bytes == y->bytes;
}

}  // namespace

int LiveDataObjectCount() {
    int count = 0;
    for (const auto& [token, r] : g_objects) count += r.kind == GWObjectKind::Data;
    return count;
}

// Counts objects of any kind, including those that only a container still holds.
int LiveGroundworkObjectCount() { return static_cast<int>(g_objects.size()); }

// Replaces whatever countdown was running; 0 or a negative n turns the refusal off.
void RefuseNthGroundworkObject(int n) { g_objectsUntilRefusal = n > 0 ? n : 0; }

int ObjectReferenceCount(GWObject object) {
    const ObjectRecord* r = Find(static_cast<uint32_t>(object));
    return r == nullptr ? 0 : r->references;
}

}  // namespace host

using namespace host;

// ---- Every kind ------------------------------------------------------------------

GWObjectKind ObjectGetKind(GWObject object) {
    const ObjectRecord* r = Find(static_cast<uint32_t>(object));
    return r == nullptr ? GWObjectKind::None : r->kind;
}

namespace {
// Changes the handle's type only: the token stays the same and no reference is added, so the
// result shares the caller's reference.
template <class T>
T AsKind(GWObject object, GWObjectKind kind) {
    return ObjectGetKind(object) == kind ? static_cast<T>(static_cast<uint32_t>(object)) : T::None;
}
}  // namespace

DataObject AsDataObject(GWObject o) { return AsKind<DataObject>(o, GWObjectKind::Data); }
StringObject AsStringObject(GWObject o) { return AsKind<StringObject>(o, GWObjectKind::String); }
NumberObject AsNumberObject(GWObject o) { return AsKind<NumberObject>(o, GWObjectKind::Number); }
BooleanObject AsBooleanObject(GWObject o) { return AsKind<BooleanObject>(o, GWObjectKind::Boolean); }
DateObject AsDateObject(GWObject o) { return AsKind<DateObject>(o, GWObjectKind::Date); }
ArrayObject AsArrayObject(GWObject o) { return AsKind<ArrayObject>(o, GWObjectKind::Array); }
DictionaryObject AsDictionaryObject(GWObject o) { return AsKind<DictionaryObject>(o, GWObjectKind::Dictionary); }

// Hands the token back even when it names nothing, so that a call can be nested; callers that need
// a live object check with Find first.
GWObject ObjectRetain(GWObject object) {
    if (ObjectRecord* r = Find(static_cast<uint32_t>(object))) ++r->references;
    return object;
}

void ObjectRelease(GWObject object) {
    // A worklist rather than recursion: containers may nest deeply.
    std::vector<uint32_t> pending{static_cast<uint32_t>(object)};
    while (!pending.empty()) {
        const uint32_t token = pending.back();
        pending.pop_back();
        auto it = g_objects.find(token);
        // A token not in the table is skipped, so releasing a null or stale handle does nothing.
        // Otherwise one reference goes, and the record stays while others remain.
        if (it == g_objects.end() || --it->second.references > 0) continue;
        // One entry is queued per reference held. A string that is in an array twice, with no
        // other owner, has a count of 2; its token is queued twice, and the second round erases
        // it.
        for (GWObject v : it->second.values) pending.push_back(static_cast<uint32_t>(v));
        for (const auto& [key, value] : it->second.entries) {
            pending.push_back(static_cast<uint32_t>(key));
            pending.push_back(static_cast<uint32_t>(value));
        }
        // Comes after the contents are queued, because erasing destroys the vectors that list
        // them.
        g_objects.erase(it);
    }
}

// ---- Data objects ------------------------------------------------------------------

DataObject DataObjectCreate(GWAllocator allocator, const void* bytes, Size length) {
    // Null bytes are accepted only with a length of 0. The bytes are copied below, so the caller
    // may free its buffer after the call.
    if (allocator != kGWAllocatorDefault || length < 0 || (length > 0 && bytes == nullptr)) return DataObject::None;
    ObjectRecord r = Of(GWObjectKind::Data);
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (length > 0) r.bytes.assign(p, p + length);
    return static_cast<DataObject>(Make(std::move(r)));
}

DataObject DataObjectCreateNoCopy(GWAllocator allocator, const void* bytes, Size length,
                                  GWAllocator bytesDeallocator) {
    // The object's own record is ours whichever allocator is named; only
    // the bytes' deallocator matters, and it must leave them to the caller.
    const bool knownAllocator = allocator == kGWAllocatorDefault || allocator == kGWAllocatorNull;
    if (!knownAllocator || bytesDeallocator != kGWAllocatorNull || length < 0 ||
        (length > 0 && bytes == nullptr)) {
        return DataObject::None;
    }
    ObjectRecord r = Of(GWObjectKind::Data);
    // Only the address is kept: the caller's bytes must outlive the object, and changes to them
    // show through it.
    r.foreign = static_cast<const uint8_t*>(bytes);
    r.foreignLength = length;
    r.usesForeign = true;
    return static_cast<DataObject>(Make(std::move(r)));
}

DataObject DataObjectNew() { return static_cast<DataObject>(Make(Of(GWObjectKind::Data))); }

OSErr DataObjectAppendBytes(DataObject object, const void* bytes, Size count) {
    ObjectRecord* r = FindOf(object, GWObjectKind::Data);
    // A no-copy object cannot grow, as its bytes belong to the caller.
    if (r == nullptr || r->usesForeign || count < 0 || (count > 0 && bytes == nullptr)) return ErrBadParameter;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // May move the storage, so a pointer obtained earlier from DataObjectBytes must be fetched
    // again after an append.
    r->bytes.insert(r->bytes.end(), p, p + count);
    return 0;
}

// Lends a pointer into the object or to the caller's own bytes. For a copied object it holds until
// the next append or the last release.
const uint8_t* DataObjectBytes(DataObject object, Size* outCount) {
    const ObjectRecord* r = FindOf(object, GWObjectKind::Data);
    // Written even when the lookup failed, so the caller reads a count of 0 beside the null
    // result.
    if (outCount != nullptr) {
        *outCount = r == nullptr ? 0 : r->usesForeign ? r->foreignLength : static_cast<Size>(r->bytes.size());
    }
    if (r == nullptr) return nullptr;
    // Never null for a live object, even an empty one.
    static const uint8_t kNoBytes = 0;
    const uint8_t* bytes = r->usesForeign ? r->foreign : r->bytes.data();
    return bytes != nullptr ? bytes : &kNoBytes;
}

// ---- String objects ------------------------------------------------------------------

StringObject StringObjectFromBytes(const void* bytes, Size size, uint32_t encoding) {
    if (size < 0 || (size > 0 && bytes == nullptr)) return StringObject::None;
    const auto* b = static_cast<const uint8_t*>(bytes);
    ObjectRecord r = Of(GWObjectKind::String);
    if (encoding == kTextEncodingLatin1) {
        for (Size i = 0; i < size; ++i) {
            const uint8_t c = b[i];
            if (c < 0x80) {
                r.bytes.push_back(c);
            } else {
                // Latin-1 codes equal the Unicode ones, so a byte from 0x80 up becomes two: 0xE9
                // gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
                r.bytes.push_back(static_cast<uint8_t>(0xC0 | (c >> 6)));
                r.bytes.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
            }
        }
    } else if (encoding == kTextEncodingUtf8) {
        // Checked here once, so that later readers of the record can trust its lead bytes.
        if (!ValidUtf8(b, static_cast<size_t>(size))) return StringObject::None;
        if (size > 0) r.bytes.assign(b, b + size);
    } else {
        return StringObject::None;
    }
    return static_cast<StringObject>(Make(std::move(r)));
}

StringObject StringObjectFromCString(const char* text, uint32_t encoding) {
    if (text == nullptr) return StringObject::None;
    return StringObjectFromBytes(text, static_cast<Size>(std::strlen(text)), encoding);
}

OSErr StringObjectFromCStringEncoded(StringObject string, uint32_t encoding, char* buffer, Size capacity,
                                     Size* outLength) {
    const ObjectRecord* r = FindOf(string, GWObjectKind::String);
    if (r == nullptr) return ErrBadGroundworkObject;
    std::string out;
    if (encoding == kTextEncodingUtf8) {
        out.assign(r->bytes.begin(), r->bytes.end());
    } else if (encoding == kTextEncodingLatin1) {
        // The text is valid UTF-8: lead bytes say how many follow.
        const std::vector<uint8_t>& s = r->bytes;
        for (size_t i = 0; i < s.size();) {
            const uint8_t c = s[i];
            const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            // Undoes the packing: C3 A9 has length 2, so C3 & 0x1F leaves 3, and adding the six
            // bits of A9 gives 0xE9.
            uint32_t code = length == 1 ? c : c & (0x3Fu >> (length - 1));
            for (size_t k = 1; k < length && i + k < s.size(); ++k) code = (code << 6) | (s[i + k] & 0x3Fu);
            // A character beyond Latin-1 becomes a single question mark, so the output has one
            // byte per character.
            out.push_back(code < 256 ? static_cast<char>(code) : '?');
            i += length;
        }
    } else {
        return ErrUnknownTextEncoding;
    }
    // Needs room for the terminating zero: 5 bytes of text require a capacity of 6. On failure
    // neither the buffer nor outLength is written, so the text is not cut short.
    if (buffer == nullptr || capacity < static_cast<Size>(out.size()) + 1) return ErrBadParameter;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    if (outLength != nullptr) *outLength = static_cast<Size>(out.size());
    return 0;
}

// Lends a pointer into the record, good until the string's last release. The length goes with it,
// since the text may contain zero bytes.
const char* StringObjectUtf8(StringObject string, Size* outLength) {
    const ObjectRecord* r = FindOf(string, GWObjectKind::String);
    if (outLength != nullptr) *outLength = r == nullptr ? 0 : static_cast<Size>(r->bytes.size());
    if (r == nullptr) return nullptr;
    // Never null for a live string, even an empty one.
    return r->bytes.empty() ? "" : reinterpret_cast<const char*>(r->bytes.data());
}

// ---- Numbers, booleans and dates ---------------------------------------------------------

NumberObject NumberObjectFromInteger(int64_t value) {
    ObjectRecord r = Of(GWObjectKind::Number);
    r.integer = value;
    return static_cast<NumberObject>(Make(std::move(r)));
}

NumberObject NumberObjectFromReal(double value) {
    ObjectRecord r = Of(GWObjectKind::Number);
    r.real = value;
    r.isReal = true;
    return static_cast<NumberObject>(Make(std::move(r)));
}

bool NumberObjectIsReal(NumberObject number) {
    const ObjectRecord* r = FindOf(number, GWObjectKind::Number);
    return r != nullptr && r->isReal;
}

OSErr NumberObjectGetInteger(NumberObject number, int64_t* outValue) {
    const ObjectRecord* r = FindOf(number, GWObjectKind::Number);
    if (r == nullptr) return ErrBadGroundworkObject;
    if (outValue == nullptr) return ErrBadParameter;
    // Casting a double outside the int64_t range is undefined, so NaN becomes 0 and large values
    // are clamped first. The upper literal rounds to 2^63 as a double, hence the >= test. The rest
    // is cut towards zero: -2.7 gives -2.
    if (!r->isReal) {
        *outValue = r->integer;
    } else if (std::isnan(r->real)) {
        *outValue = 0;
    } else if (r->real >= 9223372036854775807.0) {
        *outValue = INT64_MAX;
    } else if (r->real <= -9223372036854775808.0) {
        *outValue = INT64_MIN;
    } else {
        *outValue = static_cast<int64_t>(r->real);
    }
    return 0;
}

// An integer beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
OSErr NumberObjectGetReal(NumberObject number, double* outValue) {
    const ObjectRecord* r = FindOf(number, GWObjectKind::Number);
    if (r == nullptr) return ErrBadGroundworkObject;
    if (outValue == nullptr) return ErrBadParameter;
    *outValue = r->isReal ? r->real : static_cast<double>(r->integer);
    return 0;
}

BooleanObject BooleanObjectFromValue(bool value) {
    ObjectRecord r = Of(GWObjectKind::Boolean);
    r.integer = value ? 1 : 0;
    return static_cast<BooleanObject>(Make(std::move(r)));
}

// False also stands for a token that is not a live boolean; ObjectGetKind tells the two apart.
bool BooleanObjectGetValue(BooleanObject boolean) {
    const ObjectRecord* r = FindOf(boolean, GWObjectKind::Boolean);
    return r != nullptr && r->integer != 0;
}

DateObject DateObjectFromSeconds(int64_t secondsSince2001) {
    ObjectRecord r = Of(GWObjectKind::Date);
    r.integer = secondsSince2001;
    return static_cast<DateObject>(Make(std::move(r)));
}

OSErr DateObjectGetSeconds(DateObject date, int64_t* outSeconds) {
    const ObjectRecord* r = FindOf(date, GWObjectKind::Date);
    if (r == nullptr) return ErrBadGroundworkObject;
    if (outSeconds == nullptr) return ErrBadParameter;
    *outSeconds = r->integer;
    return 0;
}

// ---- Arrays ---------------------------------------------------------------------------

ArrayObject ArrayObjectNew() { return static_cast<ArrayObject>(Make(Of(GWObjectKind::Array))); }

OSErr ArrayAppendValue(ArrayObject array, GWObject value) {
    ObjectRecord* r = FindOf(array, GWObjectKind::Array);
    if (r == nullptr) return ErrBadGroundworkObject;
    if (Find(static_cast<uint32_t>(value)) == nullptr) return ErrBadParameter;
    // The array takes a reference of its own and the caller keeps its own. The same value may be
    // appended again and is then retained again.
    r->values.push_back(ObjectRetain(value));
    return 0;
}

// -1 means not a live array, which keeps it apart from an empty one with 0.
int32_t ArrayGetCount(ArrayObject array) {
    const ObjectRecord* r = FindOf(array, GWObjectKind::Array);
    return r == nullptr ? -1 : static_cast<int32_t>(r->values.size());
}

// The result is borrowed: a caller that wants it to outlast the array must retain it.
GWObject ArrayGetValueAt(ArrayObject array, int32_t index) {
    const ObjectRecord* r = FindOf(array, GWObjectKind::Array);
    if (r == nullptr || index < 0 || static_cast<size_t>(index) >= r->values.size()) return GWObject::None;
    return r->values[static_cast<size_t>(index)];
}

// ---- Dictionaries -------------------------------------------------------------------

DictionaryObject DictionaryObjectNew() {
    return static_cast<DictionaryObject>(Make(Of(GWObjectKind::Dictionary)));
}

OSErr DictionarySetValue(DictionaryObject dictionary, StringObject key, GWObject value) {
    ObjectRecord* r = FindOf(dictionary, GWObjectKind::Dictionary);
    if (r == nullptr) return ErrBadGroundworkObject;
    // Both tokens are checked before anything changes, so a failed call leaves the dictionary and
    // the counts as they were.
    if (FindOf(key, GWObjectKind::String) == nullptr || Find(static_cast<uint32_t>(value)) == nullptr) {
        return ErrBadParameter;
    }
    // Retained before the old value is released. Setting the value already stored, with a count of
    // 1, goes to 2 and back to 1; the other order would erase it.
    ObjectRetain(value);
    // A linear search by text. On a match the stored key object stays, and the caller's key is not
    // retained.
    for (auto& [k, v] : r->entries) {
        if (SameStringText(k, key)) {
            const GWObject old = v;
            v = value;
            // Released last: the old value may be what holds the dictionary.
            ObjectRelease(old);
            // Leaves at once, because the release may have erased the record that r, k and v refer
            // to.
            return 0;
        }
    }
    // Only a new entry retains the key; the value's reference was taken above.
    r->entries.emplace_back(ObjectRetain(key), value);
    return 0;
}

namespace {
GWObject LookupText(DictionaryObject dictionary, const uint8_t* key, size_t length) {
    const ObjectRecord* r = FindOf(dictionary, GWObjectKind::Dictionary);
    if (r == nullptr) return GWObject::None;
    for (const auto& [k, v] : r->entries) {
        const ObjectRecord* text = FindOf(k, GWObjectKind::String);
        // Lengths are compared first, so "ab" does not match "abc". memcmp is skipped for empty
        // text, where data() may be null.
        if (text != nullptr && text->bytes.size() == length &&
            (length == 0 || std::memcmp(text->bytes.data(), key, length) == 0)) {
            return v;
        }
    }
    return GWObject::None;
}
}  // namespace

GWObject DictionaryLookup(DictionaryObject dictionary, StringObject key) {
    const ObjectRecord* k = FindOf(key, GWObjectKind::String);
    if (k == nullptr) return GWObject::None;
    return LookupText(dictionary, k->bytes.data(), k->bytes.size());
}

// Searches without creating a string object, so it does not advance the refusal countdown. The key
// is not validated; malformed UTF-8 simply matches no entry.
GWObject DictionaryLookupUtf8(DictionaryObject dictionary, const char* key) {
    if (key == nullptr) return GWObject::None;
    return LookupText(dictionary, reinterpret_cast<const uint8_t*>(key), std::strlen(key));
}

int32_t DictionaryGetCount(DictionaryObject dictionary) {
    const ObjectRecord* r = FindOf(dictionary, GWObjectKind::Dictionary);
    return r == nullptr ? -1 : static_cast<int32_t>(r->entries.size());
}

// The index follows insertion order, and replacing a value keeps its entry's place. Both results
// are borrowed, and either pointer may be null if that part is not wanted.
OSErr DictionaryGetEntryAt(DictionaryObject dictionary, int32_t index, StringObject* outKey, GWObject* outValue) {
    const ObjectRecord* r = FindOf(dictionary, GWObjectKind::Dictionary);
    if (r == nullptr) return ErrBadGroundworkObject;
    if (index < 0 || static_cast<size_t>(index) >= r->entries.size()) return ErrBadParameter;
    const auto& [key, value] = r->entries[static_cast<size_t>(index)];
    if (outKey != nullptr) *outKey = key;
    if (outValue != nullptr) *outValue = value;
    return 0;
}
