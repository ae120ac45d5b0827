// The stand-in data handler components (see data_handlers.h). One storage
// record and one set of request handlers serve every kind; each kind is its
// own component, so that can-do answers what that kind really does.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "frame/frame.h"
#include "host/component_registry.h"
#include "host/data_handlers.h"
#include "host/url_resolve.h"
#include "platform/component_properties.h"
#include "platform/memory.h"

namespace host {
namespace {

using namespace frame;

// Selects, for each handler, which of the storage's source fields is in use: path and file for
// File, data for Handle, remote and available for Remote, and none of them for Null.
enum class SourceKind { File, Handle, Null, Remote };

// One published remote source. It is const once it is in g_remote, so handlers can share it;
// initial is how many bytes a handler sees at first, and step how many more each GiveTime adds.
struct RemoteData {
    std::vector<uint8_t> bytes;
    size_t initial = 0;
    size_t step = 0;
};
// Published data by its full URL text. The lookup is an exact match, so a reference must hold the
// same characters that were published.
std::map<std::string, std::shared_ptr<const RemoteData>> g_remote;

constexpr const char kRemoteScheme[] = "sim:";
constexpr const char kFileScheme[] = "file://";

// A read or size question waiting for RunPending. With sizeOnly set, only outSize, completion and
// refcon count; otherwise destination, offset and size describe the read. The memory behind
// outSize or destination is the caller's and must stay valid until the completion runs or the
// handler is closed.
struct PendingRequest {
    bool sizeOnly = false;
    uint8_t* destination = nullptr;
    int64_t offset = 0;
    uint32_t size = 0;
    int64_t* outSize = nullptr;
    DataHandlerCompletion completion = nullptr;
    uintptr_t refcon = 0;
};

struct HandlerStorage {
    ComponentInstance self = ComponentInstance::None;
    const ComponentFrame* frame = nullptr;   // what this kind answers (can-do)
    SourceKind kind = SourceKind::Null;
    // Guards the source fields: they keep old values when a reference fails to resolve, so
    // requests test this flag before relying on them.
    bool haveRef = false;
    std::string path;
    ::Handle data = nullptr;
    // Shared ownership keeps the bytes alive for this handler even after the URL is withdrawn or
    // published again.
    std::shared_ptr<const RemoteData> remote;
    // How many of the remote bytes have arrived for this handler. It is kept here and not in
    // RemoteData, so two handlers on the same URL progress independently.
    size_t available = 0;
    // Opened by the first read that needs it, and closed by StopReading, by a new reference or by
    // the destructor.
    FILE* file = nullptr;
    std::vector<PendingRequest> pending;
    bool haveResolved = false;
    std::string resolved;   // the last reference resolved, as a URL
    // Kept for the reader's sake; the stand-ins read without waiting on time
    // and keep nothing beyond the instance.
    TimeBase timeBase = TimeBase::None;
    bool cachePersistent = true;
    ~HandlerStorage() {
        if (file != nullptr) std::fclose(file);
    }
};

// The open handlers, not owned: HandlerOpen adds a storage and HandlerClose removes it before
// deleting it, so a pointer found here is alive.
std::vector<HandlerStorage*> g_open;

// The reference's own text (up to its 0 byte), or "" when it holds none.
std::string RefText(::Handle ref) {
    if (ref == nullptr || *ref == nullptr) return "";
    const Size size = HandleGetSize(ref);
    const auto* bytes = reinterpret_cast<const char*>(*ref);
    // The search is bounded by the handle's size, so text without a terminator yields "" and
    // nothing past the block is read. A size of 0 ends the same way.
    const void* nul = std::memchr(bytes, 0, static_cast<size_t>(size));
    if (nul == nullptr) return "";
    return std::string(bytes, static_cast<const char*>(nul));
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file a local URL names ("file://PATH" or a plain path), or "".
std::string LocalUrlPath(const std::string& url) {
    if (url.rfind(kFileScheme, 0) == 0) return url.substr(sizeof kFileScheme - 1);
    if (url.find("://") != std::string::npos || url.rfind(kRemoteScheme, 0) == 0) return "";
    return url;
}

// The full size of the source, whether or not all of it has arrived. A file is measured anew on
// each call, so growth or removal shows at once; a file that can't be examined counts as 0 bytes.
int64_t DataSize(const HandlerStorage& s) {
    switch (s.kind) {
    case SourceKind::File: {
        struct stat st {};
        return stat(s.path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    }
    case SourceKind::Handle:
        return s.data == nullptr ? 0 : HandleGetSize(s.data);
    case SourceKind::Remote:
        return s.remote == nullptr ? 0 : static_cast<int64_t>(s.remote->bytes.size());
    case SourceKind::Null:
        return 0;
    }
    return 0;
}

// Only remote data arrives gradually; for the other kinds everything that exists is available.
int64_t AvailableSize(const HandlerStorage& s) {
    return s.kind == SourceKind::Remote ? static_cast<int64_t>(s.available) : DataSize(s);
}

// The one place where bytes are copied; direct reads and pending requests both end here. It copies
// the whole range or returns an error, and ErrDataNotAvailable is the only error that RunPending
// treats as worth waiting for.
ComponentResult ReadBytes(HandlerStorage& s, void* destination, int64_t offset, uint32_t size) {
    if (!s.haveRef) return ErrBadParameter;
    if (destination == nullptr || offset < 0) return ErrBadParameter;
    // The end of the data is tested before availability, so a range that can never be filled isn't
    // taken for one that is merely late. With 100 bytes of which 40 have arrived, 20 bytes at 90
    // give ErrEndOfFile, while 20 bytes at 30 give ErrDataNotAvailable.
    if (offset + int64_t{size} > DataSize(s)) return ErrEndOfFile;
    if (offset + int64_t{size} > AvailableSize(s)) return ErrDataNotAvailable;
    // An empty read inside the bounds succeeds without opening the file; this is also the only
    // read that Null data can satisfy.
    if (size == 0) return 0;
    switch (s.kind) {
    case SourceKind::File:
        if (s.file == nullptr) s.file = std::fopen(s.path.c_str(), "rb");
        // The seek is made for every read, so reads may come in any order. A failed open, a failed
        // seek and a short read all give ErrEndOfFile.
        if (s.file == nullptr || std::fseek(s.file, static_cast<long>(offset), SEEK_SET) != 0 ||
            std::fread(destination, 1, size, s.file) != size) {
            return ErrEndOfFile;
        }
        return 0;
    case SourceKind::Handle:
        // The handle is dereferenced for each read and the block's address is not kept, so a block
        // that has moved since the last read is still found.
        std::memcpy(destination, *s.data + offset, size);
        return 0;
    case SourceKind::Remote:
        std::memcpy(destination, s.remote->bytes.data() + offset, size);
        return 0;
    case SourceKind::Null:
        return ErrEndOfFile;
    }
    return ErrEndOfFile;
}

// Runs the pending requests that can end now (all of them when `force`).
void RunPending(HandlerStorage& s, bool force, const void* onlyBuffer) {
    std::vector<PendingRequest> still;
    std::vector<std::pair<PendingRequest, OSErr>> done;
    for (const PendingRequest& p : s.pending) {
        if (onlyBuffer != nullptr && p.destination != onlyBuffer) {
            still.push_back(p);
            continue;
        }
        if (p.sizeOnly) {
            if (p.outSize != nullptr) *p.outSize = DataSize(s);
            done.emplace_back(p, 0);
            continue;
        }
        const ComponentResult r = ReadBytes(s, p.destination, p.offset, p.size);
        // Under force a read whose bytes have not arrived is not waited for: it completes with
        // ErrDataNotAvailable.
        if (r == ErrDataNotAvailable && !force) {
            still.push_back(p);
        } else {
            done.emplace_back(p, static_cast<OSErr>(r));
        }
    }
    // The new list is in place before any completion runs, so a completion may queue further
    // requests without disturbing the loop. From here on only the local list is used, which also
    // lets a completion close this handler.
    s.pending = std::move(still);
    for (const auto& [p, result] : done) {
        if (p.completion != nullptr) p.completion(reinterpret_cast<Ptr>(p.destination), p.refcon, result);
    }
}

// ---- Requests ---------------------------------------------------------------------

template <SourceKind Kind, bool AsyncSize>
struct HandlerFrame;

// The template arguments fix the kind and its request table when the component is opened; the
// other handlers are plain functions that look at the storage.
template <SourceKind Kind, bool AsyncSize>
ComponentResult HandlerOpen(void*, ComponentInstance self) {
    auto* s = new HandlerStorage;
    s->self = self;
    s->kind = Kind;
    s->frame = &HandlerFrame<Kind, AsyncSize>::kFrame;
    g_open.push_back(s);
    ComponentSetStorage(self, s);
    return 0;
}

// Closing cancels the pending requests: their completions are not called,
// since whoever started them may already have let go of what they name.
ComponentResult HandlerClose(HandlerStorage* s, ComponentInstance) {
    if (s != nullptr) {
        g_open.erase(std::remove(g_open.begin(), g_open.end(), s), g_open.end());
        delete s;
    }
    return 0;
}

ComponentResult HandlerVersion(HandlerStorage*) { return 0x00010000; }

// Tells whether this kind can read what the reference names right now; nothing in the storage
// changes. HandlerUseDataRef relies on it having checked the reference's form before it copies
// anything out.
bool Accepts(const HandlerStorage& s, ::Handle ref) {
    switch (s.kind) {
    case SourceKind::File: {
        const std::string text = RefText(ref);
        // The text is tried as a plain path first and then as a URL, so an existing file wins even
        // if its name looks like a URL.
        return IsRegularFile(text) || IsRegularFile(LocalUrlPath(text));
    }
    case SourceKind::Handle: {
        // The reference's block must hold another handle, the one with the data, so it has to be
        // at least as large as a handle.
        if (ref == nullptr || *ref == nullptr || HandleGetSize(ref) < static_cast<Size>(sizeof(::Handle))) return false;
        ::Handle h;
        std::memcpy(&h, *ref, sizeof h);
        // Called for its effect on MemLastError, which the next line reads; the size itself is not
        // needed.
        HandleGetSize(h);
        return h != nullptr && MemLastError() == 0;
    }
    case SourceKind::Remote:
        return g_remote.count(RefText(ref)) != 0;
    case SourceKind::Null:
        return ref != nullptr;
    }
    return false;
}

ComponentResult HandlerCanUseDataRef(HandlerStorage* s, ::Handle ref, uint8_t* outAccepts) {
    if (s == nullptr || outAccepts == nullptr) return ErrBadParameter;
    *outAccepts = Accepts(*s, ref) ? 1 : 0;
    return 0;
}

// Switches the handler to another source. A reference that is not accepted is refused before
// anything changes, so the previous source stays usable.
ComponentResult HandlerUseDataRef(HandlerStorage* s, ::Handle ref) {
    if (s == nullptr) return ErrBadParameter;
    if (!Accepts(*s, ref)) return s->kind == SourceKind::File ? ErrFileNotFound : ErrBadParameter;
    // ReadBytes opens a file only when none is open, so the old one must be closed here or later
    // reads would still come from it.
    if (s->file != nullptr) {
        std::fclose(s->file);
        s->file = nullptr;
    }
    switch (s->kind) {
    case SourceKind::File: {
        const std::string text = RefText(ref);
        // Makes the same choice as Accepts, plain path before URL, so the path stored is the one
        // that was found to be a file.
        s->path = IsRegularFile(text) ? text : LocalUrlPath(text);
        break;
    }
    case SourceKind::Handle:
        // Only the inner handle is copied. The storage never frees it, so its owner must keep it
        // alive while the handler reads from it.
        std::memcpy(&s->data, *ref, sizeof s->data);
        break;
    case SourceKind::Remote:
        s->remote = g_remote[RefText(ref)];
        // Arrival starts over for each use of a reference. The initial amount is capped: 500
        // initial bytes of a 200-byte source make 200 available.
        s->available = std::min(s->remote->initial, s->remote->bytes.size());
        break;
    case SourceKind::Null:
        break;
    }
    s->haveRef = true;
    return 0;
}

// Checks the source but opens nothing. The file is tested again because it may have gone since it
// was accepted, or HandlerResolveReference may have set a path with no file behind it.
ComponentResult HandlerStartReading(HandlerStorage* s) {
    if (s == nullptr || !s->haveRef) return ErrBadParameter;
    if (s->kind == SourceKind::File && !IsRegularFile(s->path)) return ErrFileNotFound;
    return 0;
}

// Reading may go on afterwards, since the next read opens the file again. Pending requests are
// left as they are.
ComponentResult HandlerStopReading(HandlerStorage* s) {
    if (s == nullptr) return ErrBadParameter;
    if (s->file != nullptr) {
        std::fclose(s->file);
        s->file = nullptr;
    }
    return 0;
}

ComponentResult HandlerReadAt(HandlerStorage* s, void* destination, uint32_t offset, uint32_t size) {
    if (s == nullptr) return ErrBadParameter;
    return ReadBytes(*s, destination, offset, size);
}

ComponentResult HandlerReadAt64(HandlerStorage* s, void* destination, const int64_t* offset, uint32_t size) {
    if (s == nullptr || offset == nullptr) return ErrBadParameter;
    return ReadBytes(*s, destination, *offset, size);
}

ComponentResult HandlerGetDataSize64(HandlerStorage* s, int64_t* out) {
    if (s == nullptr || out == nullptr || !s->haveRef) return ErrBadParameter;
    *out = DataSize(*s);
    return 0;
}

ComponentResult HandlerGetAvailableSize64(HandlerStorage* s, int64_t* out) {
    if (s == nullptr || out == nullptr || !s->haveRef) return ErrBadParameter;
    *out = AvailableSize(*s);
    return 0;
}

// The 32-bit forms answer sizes beyond 32 bits as the largest they hold.
template <ComponentResult (*Wide)(HandlerStorage*, int64_t*)>
ComponentResult Narrowed(HandlerStorage* s, uint32_t* out) {
    if (out == nullptr) return ErrBadParameter;
    int64_t size = 0;
    const ComponentResult r = Wide(s, &size);
    // A size of 5,000,000,000 is answered as 4,294,967,295. On an error the caller's value is left
    // alone.
    if (r == 0) *out = static_cast<uint32_t>(std::min<int64_t>(size, UINT32_MAX));
    return r;
}

ComponentResult HandlerGetDataSize(HandlerStorage* s, uint32_t* out) { return Narrowed<&HandlerGetDataSize64>(s, out); }

ComponentResult HandlerGetAvailableSize(HandlerStorage* s, uint32_t* out) {
    return Narrowed<&HandlerGetAvailableSize64>(s, out);
}

// Read ranges and windows are hints about what will be read; nothing needs them.
ComponentResult HandlerSetReadRange(HandlerStorage* s, uint32_t, uint32_t, uint32_t, uint32_t) {
    return s == nullptr ? ErrBadParameter : 0;
}
ComponentResult HandlerSetReadRange64(HandlerStorage* s, uint32_t, const int64_t* start, const int64_t* size,
                                      uint32_t) {
    return s == nullptr || start == nullptr || size == nullptr ? ErrBadParameter : 0;
}
ComponentResult HandlerSetReadWindow(HandlerStorage* s, uint32_t, int32_t, TimeScale, TimeValue, TimeValue) {
    return s == nullptr ? ErrBadParameter : 0;
}

ComponentResult HandlerGetInfoFlags(HandlerStorage* s, uint32_t* out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    *out = s->kind == SourceKind::Remote ? 0 : kDataHandlerInfoLocal;
    return 0;
}

// The bytes arrive before the pending requests run, so a read can complete in the same call that
// brings its last byte. With 95 of 100 bytes available and a step of 10, the cap gives 100.
ComponentResult HandlerGiveTime(HandlerStorage* s) {
    if (s == nullptr) return ErrBadParameter;
    if (s->kind == SourceKind::Remote && s->remote != nullptr) {
        s->available = std::min(s->available + s->remote->step, s->remote->bytes.size());
    }
    RunPending(*s, false, nullptr);
    return 0;
}

// Completes the reads into one buffer, or everything pending when buffer is null, without waiting
// for more data.
ComponentResult HandlerFinishReads(HandlerStorage* s, void* buffer, int32_t) {
    if (s == nullptr) return ErrBadParameter;
    RunPending(*s, true, buffer);
    return 0;
}

// Only queues the question. The size is written to outSize and the completion called at the next
// GiveTime, or at a FinishReads with no buffer.
ComponentResult HandlerGetDataSizeAsync(HandlerStorage* s, int64_t* outSize, DataHandlerCompletion completion,
                                        uintptr_t refcon) {
    if (s == nullptr || outSize == nullptr || !s->haveRef) return ErrBadParameter;
    PendingRequest p;
    p.sizeOnly = true;
    p.outSize = outSize;
    p.completion = completion;
    p.refcon = refcon;
    s->pending.push_back(p);
    return 0;
}

ComponentResult HandlerReadWithCompletion(HandlerStorage* s, void* destination, uint32_t offset, uint32_t size,
                                          DataHandlerCompletion completion, uintptr_t refcon) {
    if (s == nullptr || destination == nullptr || !s->haveRef) return ErrBadParameter;
    // A range beyond the data is refused at once and its completion is never called. Bytes that
    // exist but have not arrived are no error here; the request waits for them.
    if (int64_t{offset} + size > DataSize(*s)) return ErrEndOfFile;
    PendingRequest p;
    p.destination = static_cast<uint8_t*>(destination);
    p.offset = offset;
    p.size = size;
    p.completion = completion;
    p.refcon = refcon;
    // Even local data is not read here, so the completion never runs inside this call but from a
    // later GiveTime or FinishReads.
    s->pending.push_back(p);
    return 0;
}

ComponentResult HandlerGetPropertyInfo(HandlerStorage* s, OSType propertyClass, OSType id, OSType* outType,
                                       Size* outSize, uint32_t* outFlags) {
    if (s == nullptr) return ErrBadParameter;
    if (s->kind != SourceKind::Remote || propertyClass != kDataHandlerPropertyClassNet ||
        id != kDataHandlerPropertyRemote) {
        return ErrUnknownProperty;
    }
    if (outType != nullptr) *outType = FourCharCode("bool");
    if (outSize != nullptr) *outSize = 1;
    if (outFlags != nullptr) *outFlags = 2;
    return 0;
}

// The URL that references in the data resolve against: a file's absolute
// path as a file URL, a remote reference's own URL; "" when there is none.
std::string BaseUrlOf(const HandlerStorage& s, ::Handle baseRef) {
    const std::string text = RefText(baseRef);
    if (s.kind == SourceKind::Remote) return g_remote.count(text) != 0 ? text : "";
    std::string path = IsRegularFile(text) ? text : LocalUrlPath(text);
    char absolute[PATH_MAX];
    if (!IsRegularFile(path) || realpath(path.c_str(), absolute) == nullptr) return "";
    return FileUrlFromPath(absolute);
}

// Resolves a 'url ' reference against the base this handler's kind reads.
// When the target is data this handler reads, it becomes the handler's
// data (a local file that is missing too: reading it answers -43);
// otherwise the handler keeps no data until it is given some.
// ErrDataRefNotResolved when the reference is of another type or the base
// is no location this handler knows.
ComponentResult HandlerResolveReference(HandlerStorage* s, ::Handle baseRef, OSType referenceType,
                                        ::Handle reference) {
    if (s == nullptr || reference == nullptr || *reference == nullptr) return ErrBadParameter;
    if (referenceType != kDataRefUrl) return ErrDataRefNotResolved;
    const Size size = HandleGetSize(reference);
    const auto* text = reinterpret_cast<const char*>(*reference);
    // The text is used below as a C string, so its 0 byte must lie within the block.
    if (std::memchr(text, 0, static_cast<size_t>(size)) == nullptr) return ErrBadParameter;
    const std::string base = BaseUrlOf(*s, baseRef);
    if (base.empty()) return ErrDataRefNotResolved;
    // The resolved URL is recorded before it is known whether this handler can read it, so
    // HandlerGetDataRefAs can pass it on for another handler to open.
    s->resolved = ResolveUrlReference(base, text);
    s->haveResolved = true;
    ::Handle target = nullptr;
    if (DataRefFromUrl(s->resolved.c_str(), &target) != 0) return ErrOutOfMemory;
    if (Accepts(*s, target)) {
        HandlerUseDataRef(s, target);
    } else if (s->kind == SourceKind::File && !LocalUrlPath(s->resolved).empty()) {
        // A file that is not there: reading it says so.
        s->path = LocalUrlPath(s->resolved);
        // Counts as having a reference although the file is missing, so that StartReading reports
        // ErrFileNotFound and not ErrBadParameter.
        s->haveRef = true;
    } else {
        s->haveRef = false;
    }
    // Nothing still points at the handle: a file handler has copied the path, and a remote one
    // holds the published record.
    HandleFree(target);
    return 0;
}

// Hands out the last resolved reference as a URL, not the one given to UseDataRef; before any has
// been resolved it is an error.
ComponentResult HandlerGetDataRefAs(HandlerStorage* s, OSType type, ::Handle* outRef) {
    if (s == nullptr || outRef == nullptr) return ErrBadParameter;
    *outRef = nullptr;
    if (type != kDataRefUrl || !s->haveResolved) return ErrBadParameter;
    return DataRefFromUrl(s->resolved.c_str(), outRef);
}

// The last part of the path or URL the handler reads, as a length-prefixed
// text (empty for data without a name: handles, nothing).
std::string NameOf(const HandlerStorage& s) {
    std::string where;
    if (s.kind == SourceKind::File) where = s.path;
    if (s.kind == SourceKind::Remote) {
        for (const auto& [url, data] : g_remote) {
            // Remote storage does not hold its URL, so the record is looked up by identity. Once
            // the URL is withdrawn or published anew, nothing matches and the name is empty.
            if (data == s.remote) where = url;
        }
    }
    // The colon counts as a separator so that the scheme is cut off as well: "sim:clip.mp3" gives
    // "clip.mp3", just as "/tmp/a.bmp" gives "a.bmp".
    const size_t slash = where.find_last_of("/:");
    return slash == std::string::npos ? where : where.substr(slash + 1);
}

ComponentResult HandlerGetFileName(HandlerStorage* s, uint8_t* outName) {
    if (s == nullptr || outName == nullptr) return ErrBadParameter;
    if (!s->haveRef) return ErrBadParameter;
    const std::string name = NameOf(*s);
    // The length has to fit in one byte, so longer names are cut at 255; the caller's buffer needs
    // room for up to 256 bytes.
    const size_t length = std::min<size_t>(name.size(), 255);
    outName[0] = static_cast<uint8_t>(length);
    std::memcpy(outName + 1, name.data(), length);
    return 0;
}

// The MIME type of named data, from its name's extension; ErrDataNotAvailable
// when the handler can't tell.
ComponentResult HandlerGetMimeType(HandlerStorage* s, uint8_t* outType) {
    if (s == nullptr || outType == nullptr) return ErrBadParameter;
    outType[0] = 0;
    if (!s->haveRef) return ErrBadParameter;
    static constexpr std::pair<const char*, const char*> kTypes[] = {
        {".bmp", "image/bmp"}, {".mp3", "audio/mpeg"}, {".avi", "video/x-msvideo"}};
    std::string name = NameOf(*s);
    // Extensions match in any case. The cast matters because tolower is undefined for negative
    // values, which a plain char may hold.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [extension, type] : kTypes) {
        const size_t n = std::strlen(extension);
        // The name must be longer than the extension, so a file called just ".bmp" has no type.
        // For "song.mp3", 8 is more than 4 and the last 4 characters are compared.
        if (name.size() > n && name.compare(name.size() - n, n, extension) == 0) {
            outType[0] = static_cast<uint8_t>(std::strlen(type));
            std::memcpy(outType + 1, type, outType[0]);
            return 0;
        }
    }
    return ErrDataNotAvailable;
}

// Declared ahead because the request tables below name it, while its body needs the complete frame
// of the storage's kind.
ComponentResult HandlerCanDo(HandlerStorage* s, int16_t selector);

ComponentResult HandlerUseTimeBase(HandlerStorage* s, TimeBase timeBase) {
    if (s == nullptr) return ErrBadParameter;
    s->timeBase = timeBase;
    return 0;
}

// 'cach'/'pers' (1 byte): whether what is read may be kept for later.
ComponentResult HandlerSetProperty(HandlerStorage* s, OSType propertyClass, OSType id, Size size, const void* value) {
    if (s == nullptr) return ErrBadParameter;
    if (propertyClass != FourCharCode("cach") || id != FourCharCode("pers")) return ErrUnknownProperty;
    if (size != 1 || value == nullptr) return ErrBadParameter;
    s->cachePersistent = *static_cast<const uint8_t*>(value) != 0;
    return 0;
}

// Data without a location (handles, nothing) has nothing to resolve against.
ComponentResult HandlerCannotResolve(HandlerStorage* s, ::Handle, OSType, ::Handle) {
    return s == nullptr ? ErrBadParameter : ErrDataRefNotResolved;
}

// The requests a kind answers. Handlers that read data in place (files,
// handles) and remote data answer reads with completions; AsyncSize says
// whether the kind also tells its size with a completion.
template <SourceKind Kind, bool AsyncSize>
struct HandlerFrame {
    static constexpr bool kData = Kind != SourceKind::Null;
    // Kinds whose data has a path or URL, against which a relative reference can be resolved.
    static constexpr bool kLocated = Kind == SourceKind::Remote || Kind == SourceKind::File;
    static constexpr auto kNegative = NegativeTable<13>({
        {ComponentRequestSetProperty, H<&HandlerSetProperty>},
        {ComponentRequestGetPropertyInfo, H<&HandlerGetPropertyInfo>},
        {ComponentRequestVersion, H<&HandlerVersion>},
        {ComponentRequestCanDo, H<&HandlerCanDo>},
        {ComponentRequestClose, H<&HandlerClose>},
        {ComponentRequestOpen, H<&HandlerOpen<Kind, AsyncSize>>},
    });
    // The conditional entries are settled at compile time, so each kind gets its own table and
    // can-do reflects it. The length 54 is repeated in kRanges and must change with it, as must
    // the 13 of kNegative in kFrame.
    static constexpr auto kRange0 = RangeTable<54>(0, {
        {DataHandlerRequestUseDataRef, H<&HandlerUseDataRef>},
        {DataHandlerRequestCanUseDataRef, H<&HandlerCanUseDataRef>},
        {DataHandlerRequestStartReading, H<&HandlerStartReading>},
        {DataHandlerRequestStopReading, H<&HandlerStopReading>},
        {DataHandlerRequestReadAt, H<&HandlerReadAt>},
        {DataHandlerRequestReadAt64, H<&HandlerReadAt64>},
        {DataHandlerRequestGetDataSize, H<&HandlerGetDataSize>},
        {DataHandlerRequestGetDataSize64, H<&HandlerGetDataSize64>},
        {DataHandlerRequestSetReadRange, H<&HandlerSetReadRange>},
        {DataHandlerRequestSetReadRange64, H<&HandlerSetReadRange64>},
        {DataHandlerRequestSetReadWindow, H<&HandlerSetReadWindow>},
        {DataHandlerRequestGetInfoFlags, H<&HandlerGetInfoFlags>},
        {DataHandlerRequestGiveTime, H<&HandlerGiveTime>},
        {DataHandlerRequestGetAvailableSize, H<&HandlerGetAvailableSize>},
        {DataHandlerRequestGetAvailableSize64, H<&HandlerGetAvailableSize64>},
        {DataHandlerRequestFinishReads, H<&HandlerFinishReads>},
        {DataHandlerRequestResolveReference, kLocated ? H<&HandlerResolveReference> : H<&HandlerCannotResolve>},
        {DataHandlerRequestGetDataRefAs, kLocated ? H<&HandlerGetDataRefAs> : kUnimplemented},
        {DataHandlerRequestGetFileName, H<&HandlerGetFileName>},
        {DataHandlerRequestGetMimeType, H<&HandlerGetMimeType>},
        {DataHandlerRequestUseTimeBase, H<&HandlerUseTimeBase>},
        {DataHandlerRequestGetDataSizeAsync, kData && AsyncSize ? H<&HandlerGetDataSizeAsync> : kUnimplemented},
        {DataHandlerRequestReadWithCompletion, kData ? H<&HandlerReadWithCompletion> : kUnimplemented},
    });
    static constexpr RequestRange kRanges[] = {{54, kRange0.data()}};
    static constexpr ComponentFrame kFrame{kNegative.data(), 13, kRanges, 1, 8, DelegateWord::None};
    // The component's entry point. Each instantiation is a separate function bound to its own
    // frame, which is how one set of handlers serves several components.
    static ComponentResult Dispatch(ComponentParameters* params, void* storage) {
        return FrameDispatch(kFrame, params, storage);
    }
};

// Not a template, so it finds the kind's table through the storage. Without storage it answers 0.
ComponentResult HandlerCanDo(HandlerStorage* s, int16_t selector) {
    if (s == nullptr || s->frame == nullptr) return 0;
    return FrameCanDo(*s->frame, s, selector);
}

std::vector<Component> g_registered;

template <SourceKind Kind, bool AsyncSize>
void Register(const char* name, OSType subType) {
    ComponentRegistration r;
    r.description = {kDataHandlerType, subType, FourCharCode("host"), 0, 0};
    r.name = name;
    r.entry = &HandlerFrame<Kind, AsyncSize>::Dispatch;
    g_registered.push_back(RegisterComponent(r));
}

}  // namespace

// May be called repeatedly: while every component is still registered it does nothing. If even one
// is gone, the rest are removed first and the whole set is registered again, so none appears
// twice.
void RegisterDataHandlers() {
    // An empty list has to count as not registered; the loop alone would leave the flag true and
    // nothing would ever be registered.
    bool all = !g_registered.empty();
    for (Component c : g_registered) all = all && RegistrationOf(c) != nullptr;
    if (all) return;
    for (Component c : g_registered) {
        if (RegistrationOf(c) != nullptr) UnregisterComponent(c);
    }
    g_registered.clear();
    // Local files named by a URL tell their size only when asked directly.
    Register<SourceKind::File, true>("File data handler", kDataRefAlias);
    Register<SourceKind::File, false>("Local URL data handler", kDataRefUrl);
    // Shares its subtype with the local URL handler. What tells them apart is CanUseDataRef: this
    // one takes published URLs, the other existing files.
    Register<SourceKind::Remote, true>("Simulated remote data handler", kDataRefUrl);
    Register<SourceKind::Handle, true>("Handle data handler", kDataRefHandle);
    Register<SourceKind::Null, false>("Null data handler", kDataRefNull);
}

// Publishing a URL again puts a new record in its place. Handlers already using the old record
// keep its bytes and see the new ones only after being given the reference again.
void PublishRemoteData(const std::string& url, std::vector<uint8_t> bytes, size_t initialBytes,
                       size_t bytesPerGiveTime) {
    auto data = std::make_shared<RemoteData>();
    data->bytes = std::move(bytes);
    data->initial = initialBytes;
    data->step = bytesPerGiveTime;
    g_remote[url] = std::move(data);
}

// Gives the open handlers one GiveTime each and returns true when one of them gained bytes or its
// number of pending requests changed.
bool GiveTimeToDataHandlers() {
    bool arrived = false;
    // The loop walks a copy because completions may open or close handlers, which changes g_open.
    // Handlers opened meanwhile get their first turn in the next call.
    const std::vector<HandlerStorage*> open = g_open;
    for (HandlerStorage* s : open) {
        // A completion may have closed a handler met later in the list.
        if (std::find(g_open.begin(), g_open.end(), s) == g_open.end()) continue;
        const size_t before = s->available;
        const size_t pendingBefore = s->pending.size();
        DataHandlerGiveTime(s->self);
        arrived = arrived || s->available != before || s->pending.size() != pendingBefore;
    }
    return arrived;
}

// New references to the URL are refused from now on, while handlers already using the data can
// read on. Withdrawing an unknown URL does nothing.
void WithdrawRemoteData(const std::string& url) { g_remote.erase(url); }

}  // namespace host
