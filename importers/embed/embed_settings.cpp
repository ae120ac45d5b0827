// Copying the parsed settings onto the opened movie: its base reference,
// the request text, user data items, flag properties and volume.
#include <cstring>
#include <initializer_list>

#include "common/byte_order.h"
#include "importers/embed/embed_import.h"
#include "platform/memory.h"

namespace embed {
namespace {

// Applies the parsed settings to the opened movie and frees them when the import is over.
// EmbedCopySettings sets the base reference and request text, then walks the settings list type by
// type: plug-in items are merged by prefix, kNoSave becomes a movie flag, and other types go
// through CopyItemsOfType, which replaces the movie's own items.
constexpr OSType kPlugin = FourCharCode("plug");
constexpr OSType kNoSave = FourCharCode("nsav");
constexpr OSType kVolume = FourCharCode("volu");
constexpr OSType kLoop = FourCharCode("LOOP");

bool BeginsWith(Handle item, const char* prefix) {
    const size_t n = std::strlen(prefix);
    // The size test comes first so that memcmp does not read past the end of a short item.
    return static_cast<size_t>(HandleGetSize(item)) >= n && std::memcmp(*item, prefix, n) == 0;
}

// Index (from 1) of the first item of the type that begins with the
// prefix, 0 when none does; the item's bytes go to `into`.
int32_t FindPrefixed(UserData list, OSType type, const char* prefix, Handle into) {
    const int16_t count = UserDataCountType(list, type);
    for (int32_t i = 1; i <= count; ++i) {
        if (UserDataGetItem(list, into, type, i) == 0 && BeginsWith(into, prefix)) return i;
    }
    return 0;
}

// The first "moviename=" and "movieid=" items of the settings replace the
// movie's first items with the same prefix, or are added.
OSErr CopyPluginItems(UserData settings, UserData movieData, Handle item, Handle scratch) {
    for (const char* prefix : {"moviename=", "movieid="}) {
        if (FindPrefixed(settings, kPlugin, prefix, item) == 0) continue;
        // The search fills scratch, because item still holds the bytes to be stored.
        int32_t index = FindPrefixed(movieData, kPlugin, prefix, scratch);
        // One past the count appends: with two items and no match, index 3 is used. The count is
        // taken again for each prefix, so the second sees what the first added.
        if (index == 0) index = UserDataCountType(movieData, kPlugin) + 1;
        if (OSErr e = UserDataSetItem(movieData, *item, HandleGetSize(item), kPlugin, index); e != 0) return e;
    }
    return 0;
}

OSErr CopyItemsOfType(EmbedImporterState* s, UserData movieData, OSType type, Handle item) {
    // Read before the movie's items are removed, so a failed read leaves them in place.
    if (OSErr e = UserDataGetItem(s->settings, item, type, 1); e != 0) return e;
    for (int16_t n = UserDataCountType(movieData, type); n > 0; n = UserDataCountType(movieData, type)) {
        if (OSErr e = UserDataRemoveItem(movieData, type, n); e != 0) return e;
    }
    // A two-byte volume is set on the movie itself, as current and preferred volume, and is not
    // added as user data.
    if (type == kVolume && HandleGetSize(item) == 2) {
        const int16_t volume = LoadBigEndianSigned16(*item);
        MovieSetVolume(s->movie, volume);
        MovieSetPreferredVolume(s->movie, volume);
        return MovieLastError();
    }
    if (type == kLoop && s->loopOff != 0) return 0;
    return UserDataAdd(movieData, item, type);
}

}  // namespace

ComponentResult EmbedCopySettings(EmbedImporterState* s) {
    const UserData movieData = MovieGetUserData(s->movie);
    if (movieData == UserData::None) return 0;
    if (OSErr e = MovieSetBaseDataRef(s->movie, s->dataRef, s->dataRefType); e != 0) return e;
    if (s->requestText != DataObject::None) {
        const uint32_t token = static_cast<uint32_t>(s->requestText);
        const OSErr e = MoviePropertySet(s->movie, kMoviePropertyClassKeys, kMoviePropertyFetchText, 4, &token);
        // Released and cleared before the error is looked at, so a failed set does not leak the
        // object and EmbedReleaseImport does not release it again.
        ObjectRelease(s->requestText);
        s->requestText = DataObject::None;
        if (e != 0) return e;
    }
    Handle item = HandleAlloc(0);
    Handle scratch = HandleAlloc(0);
    OSErr e = item == nullptr || scratch == nullptr ? ErrOutOfMemory : 0;
    for (OSType type = UserDataNextType(s->settings, 0); e == 0 && type != 0;
         type = UserDataNextType(s->settings, type)) {
        if (type == kPlugin) {
            e = CopyPluginItems(s->settings, movieData, item, scratch);
        } else if (type == kNoSave) {
            e = MovieSetFlagProperty(kNoSave, s->movie, 1);
        } else {
            e = CopyItemsOfType(s, movieData, type, item);
        }
    }
    HandleFree(item);
    HandleFree(scratch);
    if (e != 0) return e;
    // The copying above edits the movie; clearing the mark keeps it from looking changed when it
    // has only just been opened.
    MovieClearChanged(s->movie);
    return 0;
}

// Each field goes back to None or null once freed, so a second call, such as close after a failed
// import, does not free it twice.
void EmbedReleaseImport(EmbedImporterState* s) {
    if (s->settings != UserData::None) UserDataFree(s->settings);
    s->settings = UserData::None;
    HandleFree(s->sourceRef);
    s->sourceRef = nullptr;
    if (s->requestText != DataObject::None) ObjectRelease(s->requestText);
    s->requestText = DataObject::None;
    HandleFree(s->dataRef);
    s->dataRef = nullptr;
}

}  // namespace embed
