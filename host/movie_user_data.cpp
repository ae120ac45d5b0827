// User data lists and the movie's metadata.
#include <algorithm>
#include <cstring>

#include "host/decimal_digits.h"
#include "host/movie_model_internal.h"
#include "platform/memory.h"

namespace host {
namespace {

// Keeps user data lists and references to movies' metadata behind number tokens in two global
// maps, and copies bytes in and out through handles. A user data item is addressed by its type and
// its place, from 1, among the items of that type in list order. A metadata item is addressed by
// an id from its store, and every reference to one movie's metadata works on the same store, so a
// change through one shows through the others. Two small text helpers close the code.
struct UserDataItem {
    OSType type;
    std::vector<uint8_t> bytes;
    int16_t region = 0;
};
struct UserDataList {
    std::vector<UserDataItem> items;
};
// Holds a share of the store, so the store lives on for as long as a reference does, even if the
// movie lets go of its own share.
struct MetadataReference {
    std::shared_ptr<MetadataStore> store;
};

// Owns the lists: erasing an entry frees the list with all its items, so a pointer from FindList
// must not be kept across that.
std::map<uint32_t, std::unique_ptr<UserDataList>> g_lists;
std::map<uint32_t, MetadataReference> g_metadata;

UserDataList* FindList(UserData list) {
    auto it = g_lists.find(static_cast<uint32_t>(list));
    return it == g_lists.end() ? nullptr : it->second.get();
}

MetadataStore* FindStore(MetadataRef ref) {
    auto it = g_metadata.find(static_cast<uint32_t>(ref));
    return it == g_metadata.end() ? nullptr : it->second.store.get();
}

// The pointer leads into the store's own items, so use it before anything is inserted, as growth
// may move them.
MetadataEntry* FindEntry(MetadataStore& store, MetadataItem item) {
    for (MetadataEntry& e : store.items) {
        if (e.id == static_cast<uint32_t>(item)) return &e;
    }
    return nullptr;
}

// The index-th item (from 1) of the type, or null.
UserDataItem* NthOfType(UserDataList& l, OSType type, int32_t index) {
    int32_t seen = 0;
    for (UserDataItem& item : l.items) {
        // The count rises only on a matching type. In a list of types A, B, A, index 2 of A is the
        // third item. An index below 1 never matches, because the first match already counts as 1.
        if (item.type == type && ++seen == index) return &item;
    }
    return nullptr;
}

OSErr CopyIntoHandle(const std::vector<uint8_t>& bytes, Handle h) {
    if (h == nullptr) return ErrBadParameter;
    HandleSetSize(h, static_cast<Size>(bytes.size()));
    // A failed resize must stop the copy, which would otherwise write past the handle's old size.
    if (OSErr e = MemLastError(); e != 0) return e;
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return 0;
}

std::vector<uint8_t> HandleBytes(Handle h) {
    // A null or emptied handle counts as no bytes, so callers store an empty item instead of
    // failing.
    if (h == nullptr || *h == nullptr) return {};
    return std::vector<uint8_t>(*h, *h + HandleGetSize(h));
}

}  // namespace

// Does nothing for an unknown token, whereas UserDataFree reports one as an error.
void FreeUserDataOf(UserData list) { g_lists.erase(static_cast<uint32_t>(list)); }

}  // namespace host

using namespace host;

UserData MovieGetUserData(Movie movie) {
    const MovieObject* m = FindMovie(movie);
    // Sets the movie error on both paths, so a successful call clears an earlier one.
    SetMovieError(m == nullptr ? ErrInvalidMovieObject : 0);
    return m == nullptr ? UserData::None : m->userData;
}

OSErr UserDataNew(UserData* outList) {
    if (outList == nullptr) return ErrBadParameter;
    const uint32_t token = NewToken(TokenKind::UserData);
    g_lists[token] = std::make_unique<UserDataList>();
    *outList = static_cast<UserData>(token);
    return 0;
}

OSErr UserDataFree(UserData list) {
    if (FindList(list) == nullptr) return ErrInvalidMovieObject;
    FreeUserDataOf(list);
    return 0;
}

int16_t UserDataCountType(UserData list, OSType type) {
    const UserDataList* l = FindList(list);
    if (l == nullptr) return 0;
    const auto n = std::count_if(l->items.begin(), l->items.end(), [&](const auto& i) { return i.type == type; });
    // The count is capped at 32767 so that it cannot turn negative in the 16-bit result.
    return static_cast<int16_t>(std::min<long>(n, INT16_MAX));
}

// Walks the distinct types in order of first appearance. For items A, B, A, C the order is A, B,
// C: type 0 asks for the first and gets A, A gets B, and C gets 0 for the end. An unknown list or
// type also gives 0.
OSType UserDataNextType(UserData list, OSType type) {
    const UserDataList* l = FindList(list);
    if (l == nullptr) return 0;
    std::vector<OSType> order;
    for (const UserDataItem& i : l->items) {
        if (std::find(order.begin(), order.end(), i.type) == order.end()) order.push_back(i.type);
    }
    if (type == 0) return order.empty() ? 0 : order.front();
    auto it = std::find(order.begin(), order.end(), type);
    return it == order.end() || it + 1 == order.end() ? 0 : *(it + 1);
}

OSErr UserDataAdd(UserData list, Handle data, OSType type) {
    UserDataList* l = FindList(list);
    if (l == nullptr) return ErrInvalidMovieObject;
    if (data == nullptr) return ErrBadParameter;
    // Adds at the end even when items of this type exist, and the new item has region 0.
    l->items.push_back({type, HandleBytes(data), 0});
    return 0;
}

OSErr UserDataSetItem(UserData list, const void* data, Size size, OSType type, int32_t index) {
    UserDataList* l = FindList(list);
    if (l == nullptr) return ErrInvalidMovieObject;
    if (size < 0 || (size > 0 && data == nullptr) || index < 1) return ErrBadParameter;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> value(bytes, bytes + size);
    if (UserDataItem* item = NthOfType(*l, type, index)) {
        // Only the bytes change here; the item keeps the region that UserDataAddText gave it.
        item->bytes = std::move(value);
        return 0;
    }
    // An item may be added only directly after the last of its type, so that the numbering has no
    // gaps: with two items, index 3 appends and index 4 is refused.
    if (index != UserDataCountType(list, type) + 1) return ErrUserDataItemNotFound;
    l->items.push_back({type, std::move(value), 0});
    return 0;
}

OSErr UserDataGetItem(UserData list, Handle data, OSType type, int32_t index) {
    UserDataList* l = FindList(list);
    if (l == nullptr) return ErrInvalidMovieObject;
    const UserDataItem* item = NthOfType(*l, type, index);
    if (item == nullptr) return ErrUserDataItemNotFound;
    return CopyIntoHandle(item->bytes, data);
}

// Later items of the same type move down by one. To remove all of a type, keep removing index 1 or
// go from the highest index down; counting upwards would skip items.
OSErr UserDataRemoveItem(UserData list, OSType type, int32_t index) {
    UserDataList* l = FindList(list);
    if (l == nullptr) return ErrInvalidMovieObject;
    int32_t seen = 0;
    for (auto it = l->items.begin(); it != l->items.end(); ++it) {
        if (it->type == type && ++seen == index) {
            l->items.erase(it);
            return 0;
        }
    }
    return ErrUserDataItemNotFound;
}

OSErr UserDataAddText(UserData list, Handle text, OSType type, int32_t index, int16_t regionCode) {
    UserDataList* l = FindList(list);
    if (l == nullptr) return ErrInvalidMovieObject;
    if (text == nullptr || index < 1) return ErrBadParameter;
    if (UserDataItem* item = NthOfType(*l, type, index)) {
        item->bytes = HandleBytes(text);
        item->region = regionCode;
        return 0;
    }
    // Unlike UserDataSetItem, any index beyond the existing items appends: with two texts, index 5
    // adds the third, which is then found under index 3.
    l->items.push_back({type, HandleBytes(text), regionCode});
    return 0;
}

OSErr UserDataGetText(UserData list, Handle text, OSType type, int32_t index, int16_t* outRegionCode) {
    UserDataList* l = FindList(list);
    if (l == nullptr) return ErrInvalidMovieObject;
    const UserDataItem* item = NthOfType(*l, type, index);
    if (item == nullptr) return ErrUserDataItemNotFound;
    // The region is written before the copy, so it is set even when the copy then fails.
    if (outRegionCode != nullptr) *outRegionCode = item->region;
    return CopyIntoHandle(item->bytes, text);
}

// ---- Metadata -----------------------------------------------------------------------

OSErr MovieCopyMetadata(Movie movie, MetadataRef* outMetadata) {
    const MovieObject* m = FindMovie(movie);
    if (m == nullptr) return ErrInvalidMovieObject;
    if (outMetadata == nullptr) return ErrBadParameter;
    const uint32_t token = NewToken(TokenKind::Metadata);
    // Each call makes a new token for the same store, and the caller gives every one back with
    // MetadataRelease.
    g_metadata[token] = {m->metadata};
    *outMetadata = static_cast<MetadataRef>(token);
    return 0;
}

// Drops this reference only; the store itself goes when its last holder does. An unknown token is
// ignored.
void MetadataRelease(MetadataRef metadata) { g_metadata.erase(static_cast<uint32_t>(metadata)); }

OSErr MetadataFindItem(MetadataRef metadata, OSType keyFormat, const void* key, Size keySize,
                       MetadataItem previous, MetadataItem* outItem) {
    MetadataStore* s = FindStore(metadata);
    if (s == nullptr) return ErrInvalidMovieObject;
    if (outItem == nullptr || keySize < 0 || (keySize > 0 && key == nullptr)) return ErrBadParameter;
    const auto* k = static_cast<const uint8_t*>(key);
    const std::vector<uint8_t> wanted(k, k + keySize);
    // Without a previous item, matching starts at the first entry. Otherwise entries are passed
    // over up to and including the previous one, so a caller walks all matches by handing back
    // each found item. If the previous item is not in the store, nothing is found.
    bool afterPrevious = previous == MetadataItem::None;
    for (const MetadataEntry& e : s->items) {
        if (!afterPrevious) {
            afterPrevious = e.id == static_cast<uint32_t>(previous);
            continue;
        }
        // Format and key bytes must both match in full; a key that is only a prefix does not
        // count.
        if (e.keyFormat == keyFormat && e.key == wanted) {
            *outItem = static_cast<MetadataItem>(e.id);
            return 0;
        }
    }
    *outItem = MetadataItem::None;
    return ErrMetadataItemNotFound;
}

OSErr MetadataInsertItem(MetadataRef metadata, OSType storageFormat, OSType keyFormat, const void* key,
                         Size keySize, const void* value, Size valueSize, uint32_t dataType,
                         MetadataItem* outItem) {
    MetadataStore* s = FindStore(metadata);
    if (s == nullptr) return ErrInvalidMovieObject;
    // A key needs at least one byte, while a value may be empty.
    if (storageFormat != kMetadataStorageMovie || keySize <= 0 || key == nullptr || valueSize < 0 ||
        (valueSize > 0 && value == nullptr)) {
        return ErrBadParameter;
    }
    const auto* k = static_cast<const uint8_t*>(key);
    const auto* v = static_cast<const uint8_t*>(value);
    // The id comes from the store's running counter, so it is independent of the item's position.
    MetadataEntry e{s->nextId++, keyFormat, {k, k + keySize}, {v, v + valueSize}, dataType, {}};
    s->items.push_back(std::move(e));
    if (outItem != nullptr) *outItem = static_cast<MetadataItem>(s->items.back().id);
    return 0;
}

OSErr MetadataItemSetProperty(MetadataRef metadata, MetadataItem item, OSType propertyClass, OSType propertyId,
                              Size size, const void* value) {
    MetadataStore* s = FindStore(metadata);
    if (s == nullptr) return ErrInvalidMovieObject;
    MetadataEntry* e = FindEntry(*s, item);
    if (e == nullptr) return ErrMetadataItemNotFound;
    if (size < 0 || (size > 0 && value == nullptr)) return ErrBadParameter;
    const auto* v = static_cast<const uint8_t*>(value);
    // A second value under the same class and id replaces the first.
    e->properties[{propertyClass, propertyId}] = std::vector<uint8_t>(v, v + size);
    return 0;
}

int32_t MetadataCountItems(MetadataRef metadata) {
    const MetadataStore* s = FindStore(metadata);
    return s == nullptr ? 0 : static_cast<int32_t>(s->items.size());
}

// Turns a position, from 1, into an item id. The two are different numbers, and the other item
// calls want the id.
MetadataItem MetadataGetIndexedItem(MetadataRef metadata, int32_t index) {
    const MetadataStore* s = FindStore(metadata);
    if (s == nullptr || index < 1 || index > static_cast<int32_t>(s->items.size())) return MetadataItem::None;
    return static_cast<MetadataItem>(s->items[static_cast<size_t>(index - 1)].id);
}

OSErr MetadataItemGetValue(MetadataRef metadata, MetadataItem item, Handle outKey, Handle outValue,
                           uint32_t* outDataType) {
    MetadataStore* s = FindStore(metadata);
    if (s == nullptr) return ErrInvalidMovieObject;
    const MetadataEntry* e = FindEntry(*s, item);
    if (e == nullptr) return ErrMetadataItemNotFound;
    // Each output is optional. The key is copied first, so it may already be filled when copying
    // the value fails.
    if (outKey != nullptr) {
        if (OSErr err = CopyIntoHandle(e->key, outKey); err != 0) return err;
    }
    if (outValue != nullptr) {
        if (OSErr err = CopyIntoHandle(e->value, outValue); err != 0) return err;
    }
    if (outDataType != nullptr) *outDataType = e->dataType;
    return 0;
}

OSErr MetadataItemGetProperty(MetadataRef metadata, MetadataItem item, OSType propertyClass, OSType propertyId,
                              Handle outValue) {
    MetadataStore* s = FindStore(metadata);
    if (s == nullptr) return ErrInvalidMovieObject;
    const MetadataEntry* e = FindEntry(*s, item);
    if (e == nullptr) return ErrMetadataItemNotFound;
    auto it = e->properties.find({propertyClass, propertyId});
    // A missing property gives the same error as a missing item, so the result alone does not tell
    // them apart.
    if (it == e->properties.end()) return ErrMetadataItemNotFound;
    return CopyIntoHandle(it->second, outValue);
}

void TextPascalToC(uint8_t* text) {
    if (text == nullptr) return;
    const uint8_t length = text[0];
    // The bytes move down over the length byte, and the ranges overlap, hence memmove. The bytes
    // 3, a, b, c become a, b, c, 0, so the text needs no extra room.
    std::memmove(text, text + 1, length);
    text[length] = 0;
}

void StringToNumber(const uint8_t* text, int32_t* outNumber) {
    if (outNumber == nullptr) return;
    *outNumber = 0;
    if (text == nullptr) return;
    const host::DecimalDigits digits = host::ReadDecimalDigits(text, true);
    // Digits beyond 32 bits count as 2147483648, one more than the largest result. The clamp then
    // gives 2147483647, or exactly -2147483648 for a negative number.
    const int64_t magnitude = digits.beyond32 ? int64_t{INT32_MAX} + 1 : int64_t{digits.low32};
    *outNumber = static_cast<int32_t>(std::clamp<int64_t>(digits.negative ? -magnitude : magnitude, INT32_MIN, INT32_MAX));
}
