// Sprite images: loading images named by data references through a data
// handler and a graphics importer, shared images added and removed through
// the interface, and the requests that describe the track's images.
#include <algorithm>
#include <cstring>

#include "media/sprite/sprite_handler.h"
#include "platform/component_properties.h"
#include "platform/data_handlers.h"
#include "platform/graphics_import.h"

namespace sprt {
namespace {

inline constexpr OSType kImageCatalog = FourCharCode("imct");
inline constexpr OSType kImage = FourCharCode("imag");
inline constexpr OSType kReference = FourCharCode("imre");
inline constexpr OSType kReferenceType = FourCharCode("imrt");
inline constexpr OSType kGroup = FourCharCode("imgr");
inline constexpr OSType kName = FourCharCode("name");
inline constexpr OSType kCacheClass = FourCharCode("cach");
inline constexpr OSType kCachePersistent = FourCharCode("pers");
inline constexpr OSType kContextClass = FourCharCode("ctxt");
inline constexpr OSType kContextObject = FourCharCode("cops");

// An image by reference larger than this is refused rather than read.
constexpr int64_t kLargestImageByReference = 64 << 20;

// One load in flight: what its completions need. The image's entry owns it
// until the load ends.
struct LoadContext {
    SpriteHandlerState* state;
    int16_t index;
    int64_t size;
};

// The entry a completion's context still belongs to, or null.
SpriteImageEntry* EntryOf(LoadContext* context) {
    SpriteHandlerState* s = context->state;
    if (context->index < 1 || context->index > s->imageCount || Images(s) == nullptr) return nullptr;
    SpriteImageEntry* entry = &Images(s)[context->index];
    return entry->loadContext == context ? entry : nullptr;
}

// A load that failed leaves the entry as the key frame or the interface made
// it (ID, group, registration point, placeholder, name): only what loading
// made goes.
void EndFailedLoad(SpriteImageEntry* entry) {
    if (entry->dataHandler != ComponentInstance::None) ComponentClose(entry->dataHandler);
    entry->dataHandler = ComponentInstance::None;
    PtrFree(static_cast<Ptr>(entry->loadContext));
    entry->loadContext = nullptr;
    HandleFree(entry->dataHandle);
    entry->dataHandle = nullptr;
    HandleFree(entry->description);
    entry->description = nullptr;
    entry->data = nullptr;
    entry->dataSize = 0;
    entry->loaded = entry->loading = 0;
}

// Binds again every sprite that shows the image, directly or as the
// placeholder of an image that is not loaded; the first error ends it.
OSErr RebindSpritesShowing(SpriteHandlerState* s, int16_t index) {
    for (int16_t p = 1; p <= s->spriteCount; ++p) {
        const int16_t own = Records(s)[p].imageIndex;
        bool shows = own == index;
        if (!shows && own >= 1 && own <= s->imageCount) {
            const SpriteImageEntry& e = Images(s)[own];
            shows = !e.loaded && e.placeholder == index;
        }
        if (!shows) continue;
        if (OSErr e = BindImage(s, p, own, false); e != 0) return e;
    }
    return 0;
}

int16_t SharedCount(SpriteHandlerState* s) {
    const Atom catalog = SharedCatalog(s);
    return catalog == 0 ? 0 : AtomCountChildrenOfType(s->sharedImages, catalog, kImage);
}

// The first index of the shared images in the per-image arrays.
int16_t FirstSharedIndex(SpriteHandlerState* s) { return static_cast<int16_t>(s->imageCount - SharedCount(s) + 1); }

// A name from the data handler: only shared images keep one.
OSErr TakeNameFromHandler(SpriteHandlerState* s, int16_t index, const uint8_t* name) {
    if (index < 1 || index > s->imageCount) return ErrBadParameter;
    if (index < FirstSharedIndex(s)) return ErrBadImageIndex;
    if (name[0] == 0) return ErrBadParameter;
    const Atom image = AtomFindChildByIndex(s->sharedImages, SharedCatalog(s),
                                            kImage, static_cast<int16_t>(index - FirstSharedIndex(s) + 1), nullptr);
    if (image == 0) return ErrAtomNotFound;
    if (AtomFindChildByIndex(s->sharedImages, image, kName, 1, nullptr) == 0) {
        if (OSErr e = AtomInsertChild(s->sharedImages, image, kName, 1, 0, name[0] + 1, name, nullptr); e != 0) {
            return e;
        }
    }
    auto* copy = static_cast<uint8_t*>(PtrAllocClear(name[0] + 1));
    if (copy == nullptr) return MemLastError();
    std::memcpy(copy, name, name[0] + 1u);
    SpriteImageEntry& entry = Images(s)[index];
    PtrFree(reinterpret_cast<Ptr>(entry.name));
    entry.name = copy;
    return 0;
}

// The 'hndl' reference to the bytes read: the data handle, the image's name
// and, when the data handler knows it, the MIME type.
OSErr HandleReference(const SpriteImageEntry& entry, Handle* out) {
    *out = nullptr;
    if (OSErr e = DataRefFromHandle(entry.dataHandle, out); e != 0) return e;
    const uint8_t none = 0;
    const uint8_t* name = entry.name != nullptr ? entry.name : &none;
    OSErr e = HandleAppendBytes(name, *out, name[0] + 1);
    uint8_t type[256] = {};
    if (e == 0 && DataHandlerGetMimeType(entry.dataHandler, type) == 0 && type[0] != 0) {
        char text[256];
        std::memcpy(text, type + 1, type[0]);
        text[type[0]] = 0;
        e = DataRefAppendMimeExtension(*out, text);
    }
    if (e != 0) {
        HandleFree(*out);
        *out = nullptr;
    }
    return e;
}

// The importer's image description, as a whole record even when the
// importer answers a shorter one.
OSErr DescribeImage(ComponentInstance importer, ImageFormatHandle* out) {
    *out = nullptr;
    ImageFormatHandle d = nullptr;
    OSErr e = static_cast<OSErr>(GraphicsImporterGetImageDescription(importer, &d));
    if (e == 0 && (d == nullptr || *d == nullptr)) e = ErrBadImageData;
    if (e == 0 && HandleGetSize(d) < kImageFormatRecordSize) {
        const Size have = HandleGetSize(d);
        HandleSetSize(d, kImageFormatRecordSize);
        e = MemLastError();
        if (e == 0) std::memset(*d + have, 0, size_t(kImageFormatRecordSize - have));
    }
    if (e != 0) {
        HandleFree(d);
        return e;
    }
    *out = d;
    return 0;
}

void ImageLoadDone(Ptr, uintptr_t refcon, OSErr error) {
    auto* context = reinterpret_cast<LoadContext*>(refcon);
    SpriteImageEntry* entry = EntryOf(context);
    if (entry == nullptr) return;
    SpriteHandlerState* s = context->state;
    const int16_t index = context->index;
    OSErr e = error;
    Handle reference = nullptr;
    ComponentInstance importer = ComponentInstance::None;
    ImageFormatHandle description = nullptr;
    uint32_t offset = 0, size = 0;
    if (e == 0) e = HandleReference(*entry, &reference);
    if (e == 0) e = GraphicsImporterOpenForDataRef(reference, kDataRefHandle, &importer, entry->name != nullptr);
    if (e == 0) e = DescribeImage(importer, &description);
    if (e == 0) e = static_cast<OSErr>(GraphicsImporterGetDataLocation(importer, &offset, &size));
    // The importer's word on where the pixels lie must stay inside what was read.
    if (e == 0 && int64_t{offset} + size > HandleGetSize(entry->dataHandle)) e = ErrBadImageData;
    if (importer != ComponentInstance::None) ComponentClose(importer);
    HandleFree(reference);
    PtrFree(reinterpret_cast<Ptr>(context));
    entry->loadContext = nullptr;
    entry->loading = 0;
    if (e != 0) {
        HandleFree(description);
        HandleFree(entry->dataHandle);
        entry->dataHandle = nullptr;
        HandleFree(entry->description);
        entry->description = nullptr;
        entry->loaded = 0;
        return;
    }
    HandleFree(entry->description);
    entry->description = description;
    entry->data = *entry->dataHandle + offset;
    entry->dataSize = size;
    entry->loaded = 1;
    RebindSpritesShowing(s, index);
}

void ImageDataArrived(Ptr, uintptr_t refcon, OSErr error) {
    auto* context = reinterpret_cast<LoadContext*>(refcon);
    SpriteImageEntry* entry = EntryOf(context);
    if (entry == nullptr) return;
    OSErr e = error;
    if (e == 0 && context->size <= 0) e = ErrBadImageData;
    if (e == 0 && context->size > kLargestImageByReference) e = ErrOutOfMemory;
    if (e == 0) {
        entry->dataHandle = HandleAlloc(static_cast<Size>(context->size));
        if (entry->dataHandle == nullptr) e = MemLastError();
    }
    if (e == 0) {
        HandleLock(entry->dataHandle);
        e = static_cast<OSErr>(DataHandlerReadWithCompletion(entry->dataHandler, *entry->dataHandle, 0,
                                                             static_cast<uint32_t>(context->size), &ImageLoadDone,
                                                             refcon));
    }
    if (e != 0) {
        EndFailedLoad(entry);
        return;
    }
    entry->loading = 1;
    context->state->loadsPending = 1;
}

// A handler for the reference itself, given the reference.
OSErr OpenHandlerFor(Handle dataRef, OSType dataRefType, ComponentInstance* out) {
    const Component c = DataHandlerFind(dataRef, dataRefType, 1);
    if (c == Component::None) return ErrNoDataHandler;
    if (OSErr e = ComponentOpen(c, out); e != 0) return e;
    return static_cast<OSErr>(DataHandlerUseDataRef(*out, dataRef));
}

// The movie's one-byte 'cach'/'pers' setting (1 when it has none) and its
// context object (None without one).
uint8_t MovieCaches(Movie movie) {
    uint8_t cache = 1;
    if (Handle h = HandleAlloc(0); h != nullptr) {
        if (MoviePropertyGet(movie, kCacheClass, kCachePersistent, h) == 0 && HandleGetSize(h) == 1) cache = **h;
        HandleFree(h);
    }
    return cache;
}
MovieContext MovieContextObject(Movie movie) {
    MovieContext context = MovieContext::None;
    if (Handle h = HandleAlloc(0); h != nullptr) {
        if (MoviePropertyGet(movie, kContextClass, kContextObject, h) == 0 && HandleGetSize(h) == 4) {
            std::memcpy(&context, *h, 4);
        }
        HandleFree(h);
    }
    return context;
}

// Opens the data handler that reads the image: the one of the movie's base
// location when it resolves the reference against that location, else one
// for the reference itself.
OSErr OpenImageHandler(SpriteHandlerState* s, Handle dataRef, OSType dataRefType, ComponentInstance* out) {
    *out = ComponentInstance::None;
    Handle base = nullptr;
    OSType baseType = 0;
    if (OSErr e = MovieGetBaseDataRef(s->movie, &base, &baseType); e != 0) return e;
    OSErr e = 0;
    if (base != nullptr) {
        const Component c = DataHandlerFind(base, baseType, 1);
        e = c == Component::None ? ErrNoDataHandler : ComponentOpen(c, out);
    }
    if (e == 0 && *out != ComponentInstance::None && MovieCaches(s->movie) == 0) {
        const uint8_t off = 0;
        ComponentSetProperty(*out, kCacheClass, kCachePersistent, 1, &off);
    }
    OSErr refusal = 0;
    if (e == 0 && !ContextAllowsDataRef(MovieGetContext(s->movie, 0), dataRef, dataRefType, &refusal)) {
        e = refusal != 0 ? refusal : ErrDataRefRefused;
    }
    if (e == 0) {
        // A movie without a base location still reads references that
        // stand on their own.
        const ComponentResult r = *out == ComponentInstance::None
                                      ? ErrDataRefNotResolved
                                      : DataHandlerResolveReference(*out, base, dataRefType, dataRef);
        if (r == ErrDataRefNotResolved) {
            if (*out != ComponentInstance::None) ComponentClose(*out);
            *out = ComponentInstance::None;
            e = OpenHandlerFor(dataRef, dataRefType, out);
        } else {
            e = static_cast<OSErr>(r);
        }
    }
    HandleFree(base);
    if (e != 0 && *out != ComponentInstance::None) {
        ComponentClose(*out);
        *out = ComponentInstance::None;
    }
    return e;
}

// The duration of the current sample in the movie's time scale.
TimeValue CurrentSampleDuration(SpriteHandlerState* s) {
    TimeValue duration = 0;
    const TimeValue at = s->lastTime >= 0 ? s->lastTime : s->keyTime;
    if (at < 0 || MediaSampleAtTime(s->media, at, nullptr, nullptr, &duration) != 0) return 0;
    const TimeScale mediaScale = MediaGetTimeScale(s->media);
    if (mediaScale <= 0) return 0;
    const int64_t converted = int64_t{duration} * MovieGetTimeScale(s->movie) / mediaScale;
    return static_cast<TimeValue>(std::clamp<int64_t>(converted, 0, 0x7FFFFFFF));
}

}  // namespace

Atom SharedCatalog(SpriteHandlerState* s) {
    if (s->sharedImages == nullptr) return 0;
    return AtomFindChildByID(s->sharedImages, kAtomRoot, kImageCatalog, 1, nullptr);
}

void ReleaseImageEntry(SpriteImageEntry* entry) {
    // Closing the handler first cancels its pending completions, so none
    // of them meets the freed context.
    if (entry->dataHandler != ComponentInstance::None) ComponentClose(entry->dataHandler);
    PtrFree(static_cast<Ptr>(entry->loadContext));
    HandleFree(entry->dataHandle);
    HandleFree(entry->description);
    PtrFree(reinterpret_cast<Ptr>(entry->name));
    *entry = SpriteImageEntry{};
}

OSErr LoadImageByReference(SpriteHandlerState* s, int16_t index, Handle dataRef, OSType dataRefType) {
    if (index < 1 || index > s->imageCount || Images(s) == nullptr || dataRef == nullptr) return ErrBadParameter;
    auto* context = reinterpret_cast<LoadContext*>(PtrAllocClear(sizeof(LoadContext)));
    if (context == nullptr) return MemLastError();
    context->state = s;
    context->index = index;
    const MovieContext held = MovieContextObject(s->movie);
    ComponentInstance handler = ComponentInstance::None;
    OSErr e = OpenImageHandler(s, dataRef, dataRefType, &handler);
    if (e == 0) {
        const TimeScale scale = MovieGetTimeScale(s->movie);
        const TimeValue now = MovieGetTime(s->movie, nullptr);
        DataHandlerUseTimeBase(handler, MovieGetTimeBase(s->movie));
        DataHandlerSetReadWindow(handler, 0, 30, scale, now, now + CurrentSampleDuration(s));
        e = static_cast<OSErr>(DataHandlerStartReading(handler));
    }
    SpriteImageEntry* entry = &Images(s)[index];
    if (e == 0) {
        entry->dataHandler = handler;
        uint8_t name[256] = {};
        e = static_cast<OSErr>(DataHandlerGetFileName(handler, name));
        if (e == 0) TakeNameFromHandler(s, index, name);
    }
    if (e == 0) {
        entry = &Images(s)[index];
        entry->loadContext = context;
        entry->loading = 1;
        s->loadsPending = 1;
        const ComponentResult r = DataHandlerGetDataSizeAsync(handler, &context->size, &ImageDataArrived,
                                                              reinterpret_cast<uintptr_t>(context));
        if ((r & 0xFFFF) == (ErrUnimplementedSelector & 0xFFFF)) {
            // The handler tells its size only when asked directly.
            uint32_t size = 0;
            e = static_cast<OSErr>(DataHandlerGetDataSize(handler, &size));
            if (e == 0) {
                context->size = size;
                ImageDataArrived(nullptr, reinterpret_cast<uintptr_t>(context), 0);
            }
        } else {
            e = static_cast<OSErr>(r);
        }
    }
    if (held != MovieContext::None) ContextRelease(held);
    if (e != 0) {
        entry = &Images(s)[index];
        if (entry->loadContext == context) {
            EndFailedLoad(entry);   // closes the handler, frees the context
        } else {
            if (handler != ComponentInstance::None) ComponentClose(handler);
            entry->dataHandler = ComponentInstance::None;
            PtrFree(reinterpret_cast<Ptr>(context));
        }
    }
    return e;
}

void LoadImageOfAtom(SpriteHandlerState* s, AtomContainer c, Atom image, int16_t index, bool fromSample) {
    if (AtomFindChildByIndex(c, image, FourCharCode("imda"), 1, nullptr) != 0) return;
    const Atom reference = AtomFindChildByIndex(c, image, kReference, 1, nullptr);
    const Atom type = AtomFindChildByIndex(c, image, kReferenceType, 1, nullptr);
    uint8_t word[4];
    if (reference == 0 || type == 0 || AtomCopyDataRange(c, type, 0, 4, word, nullptr) != 0) return;
    // A handle reference names memory of this process: one read from a
    // movie's samples would read wherever the file points. Only the
    // interface's own shared images may use them.
    if (fromSample && LoadBigEndian32(word) == kDataRefHandle) return;
    Handle copy = HandleAlloc(0);
    if (copy == nullptr) return;
    // An image that can't be loaded shows as not loaded; the others still show.
    if (AtomCopyDataToHandle(c, reference, copy) == 0) LoadImageByReference(s, index, copy, LoadBigEndian32(word));
    HandleFree(copy);
}

void PollImageLoads(SpriteHandlerState* s) {
    bool loading = false;
    // A completion may bind sprites; the arrays stay, but are read afresh.
    for (int16_t i = 1; Images(s) != nullptr && i <= s->imageCount; ++i) {
        const ComponentInstance handler = Images(s)[i].dataHandler;
        if (Images(s)[i].loading && handler != ComponentInstance::None) DataHandlerGiveTime(handler);
        if (Images(s) != nullptr && i <= s->imageCount) loading = loading || Images(s)[i].loading;
    }
    s->loadsPending = loading;
}

// ---- Requests -----------------------------------------------------------------------
namespace {

bool ImageIdInUse(SpriteHandlerState* s, uint32_t id) {
    for (int16_t i = 1; Images(s) != nullptr && i <= s->imageCount; ++i) {
        if (Images(s)[i].id == id) return true;
    }
    if (Images(s) != nullptr) return false;
    // No arrays: the images the next build will make.
    if (Atom catalog = SharedCatalog(s);
        catalog != 0 && AtomFindChildByID(s->sharedImages, catalog, kImage, static_cast<AtomID>(id), nullptr) != 0) {
        return true;
    }
    if (!s->key.lent) return false;
    AtomContainer c = ContainerOf(s->key);
    const Atom defaults = AtomFindChildByIndex(c, kAtomRoot, FourCharCode("dflt"), 1, nullptr);
    const Atom catalog = defaults == 0 ? 0 : AtomFindChildByIndex(c, defaults, kImageCatalog, 1, nullptr);
    return catalog != 0 && AtomFindChildByID(c, catalog, kImage, static_cast<AtomID>(id), nullptr) != 0;
}

// Inserts the shared 'imag' atom; *outPosition gets its place among them.
OSErr InsertSharedAtom(SpriteHandlerState* s, Handle dataRef, OSType type, uint32_t id, Atom* outImage,
                       int16_t* outPosition) {
    Atom catalog = SharedCatalog(s);
    if (catalog == 0) {
        if (OSErr e = AtomInsertChild(s->sharedImages, kAtomRoot, kImageCatalog, 1, 0, 0, nullptr, &catalog); e != 0) {
            return e;
        }
    }
    const int16_t count = AtomCountChildrenOfType(s->sharedImages, catalog, kImage);
    if (count >= 32767) return ErrBadImageData;
    const int16_t position = static_cast<int16_t>(count + 1);
    Atom image = 0;
    if (OSErr e = AtomInsertChild(s->sharedImages, catalog, kImage, static_cast<AtomID>(id), 0, 0, nullptr, &image);
        e != 0) {
        return e;
    }
    uint8_t typeBytes[4], groupBytes[4];
    StoreBigEndian32(typeBytes, type);
    StoreBigEndian32(groupBytes, static_cast<uint32_t>(position));
    // The reference's bytes: it may lie in a block that moves.
    const Size size = HandleGetSize(dataRef);
    OSErr e = AtomInsertChild(s->sharedImages, image, kReference, 1, 0, size, *dataRef, nullptr);
    if (e == 0) e = AtomInsertChild(s->sharedImages, image, kReferenceType, 1, 0, 4, typeBytes, nullptr);
    if (e == 0) e = AtomInsertChild(s->sharedImages, image, kGroup, 1, 0, 4, groupBytes, nullptr);
    if (e != 0) {
        AtomRemove(s->sharedImages, image);
        return e;
    }
    *outImage = image;
    *outPosition = position;
    return 0;
}

const SpriteImageEntry* EntryAt(SpriteHandlerState* s, int16_t index) {
    if (index < 1 || index > s->imageCount || Images(s) == nullptr) return nullptr;
    return &Images(s)[index];
}

// Copies a length-prefixed text of at most `have` bytes into a 256-byte buffer.
void CopyName(const uint8_t* name, Size have, uint8_t* out) {
    if (have < 1) return;
    const uint8_t length = static_cast<uint8_t>(std::min<Size>(name[0], have - 1));
    out[0] = length;
    std::memcpy(out + 1, name + 1, length);
}

}  // namespace

ComponentResult AddSharedImage(SpriteHandlerState* s, Handle dataRef, OSType type, uint32_t id) {
    if (dataRef == nullptr || *dataRef == nullptr || s->sharedImages == nullptr) return ErrBadParameter;
    if (id != 0 && ImageIdInUse(s, id)) return ErrBadParameter;
    if (id == 0) {
        id = static_cast<uint32_t>(s->imageCount) + 1;
        while (ImageIdInUse(s, id)) ++id;
    }
    if (s->imageCount >= 32767) return ErrBadImageData;
    Atom image = 0;
    int16_t position = 0;
    if (OSErr e = InsertSharedAtom(s, dataRef, type, id, &image, &position); e != 0) return e;
    if (s->images == nullptr) return 0;   // loaded when the world is next built
    const int16_t index = static_cast<int16_t>(s->imageCount + 1);
    Handle grown = HandleAllocClear(static_cast<Size>(sizeof(SpriteImageEntry) * (index + 1)));
    if (grown == nullptr) {
        const OSErr e = MemLastError();
        AtomRemove(s->sharedImages, image);
        return e != 0 ? e : ErrOutOfMemory;
    }
    // The entries move by value: whatever they own now belongs to the new
    // arrays, and the old block is freed as a block only.
    std::memcpy(*grown, *s->images, sizeof(SpriteImageEntry) * size_t(index));
    Handle old = s->images;
    s->images = grown;
    s->imageCount = index;
    SpriteImageEntry& entry = Images(s)[index];
    entry.group = static_cast<uint32_t>(index);
    entry.id = id;
    // The reference may name the handle it came in; a copy is loaded.
    Handle copy = nullptr;
    OSErr e = HandleFromBytes(*dataRef, &copy, HandleGetSize(dataRef));
    if (e == 0) e = LoadImageByReference(s, index, copy, type);
    HandleFree(copy);
    if (e == 0) {
        HandleFree(old);
        IdleSoon(s);
        return 0;
    }
    ReleaseImageEntry(&Images(s)[index]);
    s->images = old;
    s->imageCount = static_cast<int16_t>(index - 1);
    HandleFree(grown);
    AtomRemove(s->sharedImages, image);
    return e;
}

ComponentResult RemoveSharedImage(SpriteHandlerState* s, int16_t index) {
    const Atom catalog = SharedCatalog(s);
    if (catalog == 0) return ErrNoSharedImages;
    const int16_t first = FirstSharedIndex(s);
    if (index < first || index > s->imageCount || index < 1) return ErrBadImageIndex;
    for (int16_t p = 1; p <= s->spriteCount; ++p) {
        if (Records(s)[p].imageIndex != index) continue;
        if (OSErr e = BindImage(s, p, 0, false); e != 0) return e;
    }
    const Atom image =
        AtomFindChildByIndex(s->sharedImages, catalog, kImage, static_cast<int16_t>(index - first + 1), nullptr);
    if (image == 0) return ErrAtomNotFound;
    if (OSErr e = AtomRemoveChildren(s->sharedImages, image); e != 0) return e;
    ReleaseImageEntry(&Images(s)[index]);
    // Sprites that showed it in place of an image still loading show what
    // their own image now allows, not the freed bytes.
    const OSErr e = RebindSpritesShowing(s, index);
    IdleSoon(s);
    return e;
}

ComponentResult ImageCount(SpriteHandlerState* s, int16_t* out) {
    if (out == nullptr) return ErrBadParameter;
    *out = s->imageCount;
    return 0;
}

ComponentResult CopyImageDescription(SpriteHandlerState* s, int16_t index, Handle out) {
    if (out == nullptr) return ErrBadParameter;
    const SpriteImageEntry* entry = EntryAt(s, index);
    if (entry == nullptr || entry->description == nullptr) return ErrBadImageIndex;
    HandleSetSize(out, 0);
    if (OSErr e = MemLastError(); e != 0) return e;
    return HandleAppendHandle(entry->description, out);
}

ComponentResult ImageName(SpriteHandlerState* s, int16_t index, uint8_t* out) {
    const SpriteImageEntry* entry = EntryAt(s, index);
    if (entry == nullptr || out == nullptr) return ErrBadParameter;
    out[0] = 0;
    if (index < FirstSharedIndex(s)) {
        if (entry->name != nullptr) CopyName(entry->name, entry->name[0] + 1, out);
        return 0;
    }
    const Atom catalog = SharedCatalog(s);
    const Atom image = catalog == 0 ? 0
                                    : AtomFindChildByIndex(s->sharedImages, catalog, kImage,
                                                           static_cast<int16_t>(index - FirstSharedIndex(s) + 1), nullptr);
    if (image == 0) return ErrAtomNotFound;
    const Atom name = AtomFindChildByIndex(s->sharedImages, image, kName, 1, nullptr);
    if (name == 0) return ErrBadImageIndex;
    uint8_t bytes[256];
    Size copied = 0;
    if (OSErr e = AtomCopyDataRange(s->sharedImages, name, 1, sizeof bytes, bytes, &copied); e != 0) return e;
    CopyName(bytes, copied, out);
    return 0;
}

ComponentResult ImageInfo(SpriteHandlerState* s, int16_t index, uint32_t kind, void* out) {
    const SpriteImageEntry* entry = EntryAt(s, index);
    if (entry == nullptr || out == nullptr) return ErrBadParameter;
    if (kind == kSpriteImageRegistration) {
        const Fixed point[2] = {entry->registrationX, entry->registrationY};
        std::memcpy(out, point, 8);
    } else if (kind == kSpriteImageGroup) {
        std::memcpy(out, &entry->group, 4);
    } else {
        return ErrBadParameter;
    }
    return 0;
}

ComponentResult ImageIdOfIndex(SpriteHandlerState* s, int16_t index, uint32_t* out) {
    const SpriteImageEntry* entry = EntryAt(s, index);
    if (entry == nullptr || out == nullptr) return ErrBadParameter;
    *out = entry->id;
    return 0;
}

ComponentResult IndexOfImageId(SpriteHandlerState* s, uint32_t id, int16_t* out) {
    if (out == nullptr) return ErrBadParameter;
    *out = 0;
    for (int16_t i = 1; Images(s) != nullptr && i <= s->imageCount; ++i) {
        if (Images(s)[i].id == id) {
            *out = i;
            return 0;
        }
    }
    return ErrBadImageIndex;
}

}  // namespace sprt
