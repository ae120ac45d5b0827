// Groundwork objects: reference-counted values (data, strings, numbers,
// booleans, dates, arrays and dictionaries) passed to and from other
// services as 32-bit object tokens. Every kind lives in one token space and
// takes the same ObjectRetain and ObjectRelease; the last release frees the
// object, and a container releases what it holds when it goes.
//
// An object made by a function below comes with one reference, which the
// caller owns. Values read out of a container (ArrayGetValueAt,
// DictionaryLookup, ...) are borrowed: they live as long as the container
// holds them, and a caller that keeps one retains it.
#pragma once

#include <type_traits>

#include "platform/types.h"

// Any groundwork object, of whichever kind.
enum class GWObject : uint32_t { None = 0 };
// Objects of one kind.
enum class DataObject : uint32_t { None = 0 };
enum class StringObject : uint32_t { None = 0 };
enum class NumberObject : uint32_t { None = 0 };
enum class BooleanObject : uint32_t { None = 0 };
enum class DateObject : uint32_t { None = 0 };
enum class ArrayObject : uint32_t { None = 0 };
enum class DictionaryObject : uint32_t { None = 0 };

enum class GWObjectKind : uint8_t { None = 0, Data, String, Number, Boolean, Date, Array, Dictionary };

// A token that names no live object of the kind an operation wants.
inline constexpr OSErr ErrBadGroundworkObject = -3300;

// ---- Every kind ------------------------------------------------------------------

template <typename T>
concept GroundworkObjectType =
    std::is_same_v<T, DataObject> || std::is_same_v<T, StringObject> || std::is_same_v<T, NumberObject> ||
    std::is_same_v<T, BooleanObject> || std::is_same_v<T, DateObject> || std::is_same_v<T, ArrayObject> ||
    std::is_same_v<T, DictionaryObject>;

// The object as "any object", and back: the As... functions answer None
// when the object is not of that kind (or names nothing).
template <GroundworkObjectType T>
constexpr GWObject AsObject(T object) { return static_cast<GWObject>(static_cast<uint32_t>(object)); }
GWObjectKind ObjectGetKind(GWObject object);
DataObject AsDataObject(GWObject object);
StringObject AsStringObject(GWObject object);
NumberObject AsNumberObject(GWObject object);
BooleanObject AsBooleanObject(GWObject object);
DateObject AsDateObject(GWObject object);
ArrayObject AsArrayObject(GWObject object);
DictionaryObject AsDictionaryObject(GWObject object);

// A further reference (the object is answered, for chaining), and giving
// one back. Tokens that name nothing are ignored.
GWObject ObjectRetain(GWObject object);
void ObjectRelease(GWObject object);
template <GroundworkObjectType T>
T ObjectRetain(T object) { ObjectRetain(AsObject(object)); return object; }
template <GroundworkObjectType T>
void ObjectRelease(T object) { ObjectRelease(AsObject(object)); }

// ---- Data objects ------------------------------------------------------------------

// Allocators of the groundwork services. The default allocator holds
// memory of its own; the null allocator holds none and frees nothing.
using GWAllocator = uint32_t;
inline constexpr GWAllocator kGWAllocatorDefault = 0;
inline constexpr GWAllocator kGWAllocatorNull = 1;

// A data object holding a copy of the bytes; None when memory runs out, for
// a bad count, or for the null allocator (which can hold no copy).
DataObject DataObjectCreate(GWAllocator allocator, const void* bytes, Size length);
// A data object over the caller's bytes, not copied. The bytes must stay
// put and unchanged while the object lives; `bytesDeallocator` says who
// frees them, and only kGWAllocatorNull (the caller keeps them) is taken.
// `allocator` may be either allocator.
DataObject DataObjectCreateNoCopy(GWAllocator allocator, const void* bytes, Size length,
                                  GWAllocator bytesDeallocator);
// A new empty object that grows as bytes are appended; None when memory
// runs out.
DataObject DataObjectNew();
// Appends bytes: 0; -50 for a token that names no live object that can
// grow (objects over the caller's bytes cannot) or a bad count; -108 when
// memory runs out.
OSErr DataObjectAppendBytes(DataObject object, const void* bytes, Size count);
// The object's bytes (valid until it changes or goes; never null for a
// live object) and their count; null and 0 for a token that names no live
// data object.
const uint8_t* DataObjectBytes(DataObject object, Size* outCount);

// ---- String objects ------------------------------------------------------------------

// Text encodings.
inline constexpr uint32_t kTextEncodingLatin1 = 0x0201;
inline constexpr uint32_t kTextEncodingUtf8 = 0x08000100;
inline constexpr OSErr ErrUnknownTextEncoding = -2181;

// A string made from bytes in an encoding (Latin-1, or UTF-8, which must be
// valid); None otherwise.
StringObject StringObjectFromBytes(const void* bytes, Size size, uint32_t encoding);
// The same from a zero-terminated text.
StringObject StringObjectFromCString(const char* text, uint32_t encoding);
// The string in an encoding, with a terminating 0, into a buffer of
// `capacity` bytes; *outLength gets its length without the 0. A buffer too
// small answers -50 and writes nothing; a token that names no string,
// ErrBadGroundworkObject.
OSErr StringObjectFromCStringEncoded(StringObject string, uint32_t encoding, char* buffer, Size capacity,
                                     Size* outLength);
// The string's UTF-8 bytes (no terminator is promised; valid while the
// object lives) and their count; null and 0 for a token that names no
// string.
const char* StringObjectUtf8(StringObject string, Size* outLength);

// ---- Numbers, booleans and dates ---------------------------------------------------------

// A number is an integer or a real; reading one as the other converts it
// (a real is truncated toward 0 and saturates at the ends of 64 bits).
NumberObject NumberObjectFromInteger(int64_t value);
NumberObject NumberObjectFromReal(double value);
bool NumberObjectIsReal(NumberObject number);
OSErr NumberObjectGetInteger(NumberObject number, int64_t* outValue);
OSErr NumberObjectGetReal(NumberObject number, double* outValue);

BooleanObject BooleanObjectFromValue(bool value);
// False for a token that names no boolean.
bool BooleanObjectGetValue(BooleanObject boolean);

// A moment as whole seconds since 2001-01-01 00:00:00 UTC.
DateObject DateObjectFromSeconds(int64_t secondsSince2001);
OSErr DateObjectGetSeconds(DateObject date, int64_t* outSeconds);

// ---- Arrays ---------------------------------------------------------------------------

ArrayObject ArrayObjectNew();
// Appends the value, which the array retains: 0, -50 for a value that names
// nothing, ErrBadGroundworkObject for a bad array, -108.
OSErr ArrayAppendValue(ArrayObject array, GWObject value);
// Values in order; -1 for a token that names no array.
int32_t ArrayGetCount(ArrayObject array);
// The value at an index from 0 (borrowed); None outside the array.
GWObject ArrayGetValueAt(ArrayObject array, int32_t index);

// ---- Dictionaries -------------------------------------------------------------------

// Keys are strings, compared by their text; entries keep the order of their
// keys' first setting.
DictionaryObject DictionaryObjectNew();
// Sets the key's value, replacing (and releasing) one it had; the
// dictionary retains the key and the value: 0, -50 for a key or value that
// names nothing, ErrBadGroundworkObject for a bad dictionary, -108.
OSErr DictionarySetValue(DictionaryObject dictionary, StringObject key, GWObject value);
// The key's value (borrowed), None when it has none.
GWObject DictionaryLookup(DictionaryObject dictionary, StringObject key);
// The same with the key given as UTF-8 text.
GWObject DictionaryLookupUtf8(DictionaryObject dictionary, const char* key);
// Entries; -1 for a token that names no dictionary.
int32_t DictionaryGetCount(DictionaryObject dictionary);
// The entry at an index from 0, in order (both borrowed): 0, or -50
// outside the dictionary.
OSErr DictionaryGetEntryAt(DictionaryObject dictionary, int32_t index, StringObject* outKey, GWObject* outValue);
