// Framework user data (typed items of a movie), metadata (keyed items with a
// data type and properties) and text helpers.
#pragma once

#include "platform/data_object.h"
#include "platform/movies.h"

enum class UserData : uint32_t { None = 0 };
enum class MetadataRef : uint32_t { None = 0 };
enum class MetadataItem : uint32_t { None = 0 };

inline constexpr OSErr ErrUserDataItemNotFound = -2026;
inline constexpr OSErr ErrMetadataItemNotFound = -2180;

// ---- User data -----------------------------------------------------------------
// A movie's own list, made with the movie.
UserData MovieGetUserData(Movie movie);
OSErr UserDataNew(UserData* outList);
OSErr UserDataFree(UserData list);
// Items of the type.
int16_t UserDataCountType(UserData list, OSType type);
// The type after `type` in order of first appearance; 0 starts, 0 ends.
OSType UserDataNextType(UserData list, OSType type);
// Appends an item holding the handle's bytes.
OSErr UserDataAdd(UserData list, Handle data, OSType type);
// Replaces item index (from 1) of the type; count + 1 appends.
OSErr UserDataSetItem(UserData list, const void* data, Size size, OSType type, int32_t index);
// Removes item index (from 1) of the type; the later ones move up.
OSErr UserDataRemoveItem(UserData list, OSType type, int32_t index);
// Copies item index (from 1) of the type into the handle, resized to fit.
OSErr UserDataGetItem(UserData list, Handle data, OSType type, int32_t index);
// Text items: characters without terminator, in a region's script. A text
// item is added to the type's index-th item (a new item when there is none).
OSErr UserDataAddText(UserData list, Handle text, OSType type, int32_t index, int16_t regionCode);
OSErr UserDataGetText(UserData list, Handle text, OSType type, int32_t index, int16_t* outRegionCode);

// ---- Metadata ------------------------------------------------------------------
inline constexpr OSType kMetadataStorageMovie = FourCharCode("mdta");
inline constexpr OSType kMetadataKeyFormatCommon = FourCharCode("comn");
inline constexpr OSType kMetadataItemPropertyClass = FourCharCode("mdit");
inline constexpr OSType kMetadataItemPropertyLocale = FourCharCode("loc ");
// Data types of a value.
inline constexpr uint32_t kMetadataDataTypeUtf8 = 1;
inline constexpr uint32_t kMetadataDataTypeUtf16BigEndian = 2;

// A reference to the movie's metadata; released with MetadataRelease.
OSErr MovieCopyMetadata(Movie movie, MetadataRef* outMetadata);
void MetadataRelease(MetadataRef metadata);
// The first item after `previous` (None = from the start) with the key.
OSErr MetadataFindItem(MetadataRef metadata, OSType keyFormat, const void* key, Size keySize,
                       MetadataItem previous, MetadataItem* outItem);
OSErr MetadataInsertItem(MetadataRef metadata, OSType storageFormat, OSType keyFormat, const void* key,
                         Size keySize, const void* value, Size valueSize, uint32_t dataType,
                         MetadataItem* outItem);
OSErr MetadataItemSetProperty(MetadataRef metadata, MetadataItem item, OSType propertyClass, OSType propertyId,
                              Size size, const void* value);
// Items in insertion order (index from 1), and what each holds.
int32_t MetadataCountItems(MetadataRef metadata);
MetadataItem MetadataGetIndexedItem(MetadataRef metadata, int32_t index);
// Copies the item's key and value into the handles (resized) and answers its
// data type.
OSErr MetadataItemGetValue(MetadataRef metadata, MetadataItem item, Handle outKey, Handle outValue,
                           uint32_t* outDataType);
// Copies a property's value into the handle (resized).
OSErr MetadataItemGetProperty(MetadataRef metadata, MetadataItem item, OSType propertyClass, OSType propertyId,
                              Handle outValue);

// String objects and their text encodings: platform/data_object.h.

// ---- Text helpers ----------------------------------------------------------------
// A length-prefixed string into a C string in place (the length byte is
// dropped, a 0 is appended).
void TextPascalToC(uint8_t* text);

// ---- Text handles ----------------------------------------------------------------
// Text encodings of the old numbering used with text handles.
inline constexpr uint32_t kTextEncodingWindowsLatin1 = 1280;
inline constexpr uint32_t kTextEncodingFrameworkDefault = 0;
// Converts a handle's text in place from one encoding to another. The
// framework's own text (user data text) is Latin-1: Windows Latin-1 text
// keeps its bytes, except the characters Latin-1 lacks (0x80-0x9F), which
// become '?'. Other pairs answer ErrUnknownTextEncoding.
OSErr TextHandleConvertEncoding(Handle text, uint32_t fromEncoding, uint32_t toEncoding);
// The decimal number a length-prefixed string starts with: spaces and tabs
// skipped, an optional '+' or '-', then digits up to the first other
// character. No digits give 0; a number beyond 32 bits saturates by its
// sign.
void StringToNumber(const uint8_t* text, int32_t* outNumber);
