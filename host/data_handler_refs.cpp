// Data references: aliases of files, handle and URL references, their
// extensions, and finding and opening the data handler for one.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "common/byte_order.h"
#include "platform/data_handlers.h"
#include "platform/memory.h"

namespace {

// Builds data references as handles of raw bytes: a resolved path, a URL with its terminator, or
// another handle's value. Extensions follow those own bytes as records of a big-endian size that
// counts the 8-byte header, a type and the payload, so a walk can step from one record to the
// next. Nothing in the bytes marks where the extensions begin, so the finder must be told the size
// of the own part. Opening a reference first probes the matching components, then opens the one
// that accepted it again for the caller.
OSErr AppendExtension(Handle dataRef, OSType type, const uint8_t* payload, size_t payloadSize) {
    if (dataRef == nullptr) return ErrBadParameter;
    uint8_t header[8];
    StoreBigEndian32(header, static_cast<uint32_t>(8 + payloadSize));
    StoreBigEndian32(header + 4, type);
    if (OSErr e = HandleAppendBytes(header, dataRef, 8); e != 0) return e;
    return HandleAppendBytes(payload, dataRef, static_cast<Size>(payloadSize));
}

}  // namespace

OSErr AliasFromFileSpec(const FileSpec* file, Handle* outAlias) {
    if (file == nullptr || file->path == nullptr || outAlias == nullptr) return ErrBadParameter;
    char resolved[PATH_MAX];
    struct stat st {};
    // realpath makes the path absolute and follows links, so the alias does not depend on the
    // working directory. A directory or device answers ErrFileNotFound too.
    if (realpath(file->path, resolved) == nullptr || stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) {
        return ErrFileNotFound;
    }
    return HandleFromBytes(resolved, outAlias, static_cast<Size>(std::strlen(resolved) + 1));
}

OSErr DataRefFromHandle(Handle data, Handle* outRef) {
    if (outRef == nullptr) return ErrBadParameter;
    // The bytes are those of the handle's own value, not of the block it leads to, so the data
    // must outlive the reference.
    return HandleFromBytes(&data, outRef, static_cast<Size>(sizeof data));
}

OSErr DataRefFromUrl(const char* url, Handle* outRef) {
    if (url == nullptr || outRef == nullptr) return ErrBadParameter;
    return HandleFromBytes(url, outRef, static_cast<Size>(std::strlen(url) + 1));
}

OSErr DataRefDuplicate(Handle dataRef, Handle* outCopy) {
    if (dataRef == nullptr || outCopy == nullptr) return ErrBadParameter;
    // The size is the whole handle's, so extensions already appended are carried over.
    return HandleFromBytes(*dataRef, outCopy, HandleGetSize(dataRef));
}

OSErr DataRefAppendMimeExtension(Handle dataRef, const char* mimeType) {
    if (mimeType == nullptr) return ErrBadParameter;
    // The length goes into one byte, hence the cut at 255. "video/mp4" gives a payload of 1 + 9 =
    // 10 bytes and a record of 18.
    const size_t length = std::min<size_t>(std::strlen(mimeType), 255);
    uint8_t payload[256];
    payload[0] = static_cast<uint8_t>(length);
    std::memcpy(payload + 1, mimeType, length);
    return AppendExtension(dataRef, kDataRefExtensionMime, payload, length + 1);
}

OSErr DataRefAppendCacheExtension(Handle dataRef, uint32_t flag) {
    uint8_t payload[4];
    StoreBigEndian32(payload, flag);
    return AppendExtension(dataRef, kDataRefExtensionCache, payload, 4);
}

bool DataRefFindMimeExtension(Handle dataRef, Size ownSize, char* outType, Size capacity) {
    if (outType == nullptr || capacity < 1) return false;
    // Emptied before the other checks, so each false answer from here on leaves an empty string.
    outType[0] = 0;
    if (dataRef == nullptr || *dataRef == nullptr || ownSize < 0) return false;
    const Size total = HandleGetSize(dataRef);
    Size at = ownSize;
    while (at + 8 <= total) {
        const uint8_t* p = *dataRef + at;
        const uint32_t size = LoadBigEndian32(p);
        // A size below 8 would not get past its own header (0 would loop forever), and one beyond
        // the remaining bytes would lead outside the handle.
        if (size < 8 || size > static_cast<uint32_t>(total - at)) return false;
        if (LoadBigEndian32(p + 4) == kDataRefExtensionMime && size >= 9) {
            // The least of the stored length, the bytes the record has and the room left for a
            // terminator: "video/mp4" in a record of 18 with capacity 6 gives min(9, 9, 5) = 5,
            // "video".
            const size_t length = std::min<size_t>({p[8], size - 9, static_cast<size_t>(capacity - 1)});
            std::memcpy(outType, p + 9, length);
            outType[length] = 0;
            return true;
        }
        at += static_cast<Size>(size);
    }
    return false;
}

Component DataHandlerFind(Handle dataRef, OSType dataRefType, uint32_t) {
    if (dataRef == nullptr) return Component::None;
    ComponentDescription wanted{kDataHandlerType, dataRefType, 0, 0, 0};
    for (Component c = ComponentFindNext(Component::None, &wanted); c != Component::None;
         c = ComponentFindNext(c, &wanted)) {
        ComponentInstance h = ComponentInstance::None;
        // A component that cannot be opened is passed over, and the search goes on.
        if (ComponentOpen(c, &h) != 0) continue;
        uint8_t accepts = 0;
        const ComponentResult r = ComponentSendRequest(h, DataHandlerRequestCanUseDataRef, dataRef, &accepts);
        // The instance served only to ask, so it is closed whatever the answer was.
        ComponentClose(h);
        if (r == 0 && accepts != 0) return c;
    }
    return Component::None;
}

OSErr DataHandlerOpenForDataRef(Handle dataRef, OSType dataRefType, Handle, TimeBase, uint32_t flags,
                                ComponentInstance* outHandler) {
    if (outHandler == nullptr) return ErrBadParameter;
    *outHandler = ComponentInstance::None;
    const Component c = DataHandlerFind(dataRef, dataRefType, flags);
    // A null dataRef ends here too, as the search answers None for it.
    if (c == Component::None) return ErrNoDataHandler;
    ComponentInstance h = ComponentInstance::None;
    if (OSErr e = ComponentOpen(c, &h); e != 0) return e;
    if (ComponentResult r = DataHandlerUseDataRef(h, dataRef); r != 0) {
        // The caller gets an instance to close only on success; on failure *outHandler stays None.
        ComponentClose(h);
        return static_cast<OSErr>(r);
    }
    *outHandler = h;
    return 0;
}
