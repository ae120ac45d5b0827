// Framework data references and data handlers: references to a file (an
// alias), to a handle, to a URL or to nothing, the extensions that may follow
// a reference, and the requests a data handler answers.
#pragma once

#include "platform/components.h"
#include "platform/movies.h"

// Reference types; a data handler's subtype is the type it resolves.
inline constexpr OSType kDataRefAlias = FourCharCode("alis");
inline constexpr OSType kDataRefHandle = FourCharCode("hndl");
inline constexpr OSType kDataRefUrl = FourCharCode("url ");
inline constexpr OSType kDataRefNull = FourCharCode("null");
inline constexpr OSType kDataHandlerType = FourCharCode("dhlr");

// A file: its path.
struct FileSpec {
    const char* path;
};

// Codes.
inline constexpr OSErr ErrFileNotFound = -43;
inline constexpr OSErr ErrEndOfFile = -39;
inline constexpr OSErr ErrNoDataHandler = -2003;   // no data handler resolves the reference
inline constexpr OSErr ErrDataRefNotResolved = -2000;   // the handler can't resolve the reference

// An alias of an existing file: a handle holding its absolute path and a 0.
OSErr AliasFromFileSpec(const FileSpec* file, Handle* outAlias);
// A 'hndl' reference: a handle holding the data handle itself.
OSErr DataRefFromHandle(Handle data, Handle* outRef);
// A 'url ' reference: the URL text with its terminating 0.
OSErr DataRefFromUrl(const char* url, Handle* outRef);
OSErr DataRefDuplicate(Handle dataRef, Handle* outCopy);

// Extensions appended after a reference's own bytes: {u32 size, type, payload},
// big-endian.
inline constexpr OSType kDataRefExtensionMime = FourCharCode("mime");
inline constexpr OSType kDataRefExtensionCache = FourCharCode("cach");
// A 'mime' extension: a length byte (at most 255) and that many characters.
OSErr DataRefAppendMimeExtension(Handle dataRef, const char* mimeType);
// A 'cach' extension: a u32 flag.
OSErr DataRefAppendCacheExtension(Handle dataRef, uint32_t flag);
// The MIME type of a reference's 'mime' extension ("" without one); the
// reference's own bytes end at `ownSize`.
bool DataRefFindMimeExtension(Handle dataRef, Size ownSize, char* outType, Size capacity);

// ---- Data handler requests --------------------------------------------------------
enum : int16_t {
    DataHandlerRequestUseDataRef = 1,
    DataHandlerRequestGetDataRef = 2,
    DataHandlerRequestCanUseDataRef = 3,
    DataHandlerRequestStartReading = 4,
    DataHandlerRequestStopReading = 5,
    DataHandlerRequestReadAt = 6,
    DataHandlerRequestReadAt64 = 7,
    DataHandlerRequestGetDataSize = 8,
    DataHandlerRequestGetDataSize64 = 9,
    DataHandlerRequestSetReadRange = 10,
    DataHandlerRequestSetReadRange64 = 11,
    DataHandlerRequestSetReadWindow = 12,
    DataHandlerRequestGetInfoFlags = 13,
    DataHandlerRequestGiveTime = 14,
    DataHandlerRequestGetAvailableSize = 15,
    DataHandlerRequestGetAvailableSize64 = 16,
    DataHandlerRequestFinishReads = 17,
    DataHandlerRequestResolveReference = 18,
    DataHandlerRequestGetDataRefAs = 19,
    DataHandlerRequestGetFileName = 20,
    DataHandlerRequestGetMimeType = 21,
    DataHandlerRequestUseTimeBase = 22,
    // Handlers of data (files, handles, remote data) answer reads with
    // completions; the size with a completion only some of them.
    DataHandlerRequestGetDataSizeAsync = 38,
    DataHandlerRequestReadWithCompletion = 53,
};

// Info flags: bit 0, all the data can be read without waiting.
inline constexpr uint32_t kDataHandlerInfoLocal = 1;
// The property a handler of network data knows.
inline constexpr OSType kDataHandlerPropertyClassNet = FourCharCode("inet");
inline constexpr OSType kDataHandlerPropertyRemote = FourCharCode("apra");

// Called when an asynchronous read or size request ends: its result and the
// caller's word.
using DataHandlerCompletion = void (*)(Ptr request, uintptr_t refcon, OSErr result);

// The handler component for a reference (the first registered one that
// accepts it), or None.
Component DataHandlerFind(Handle dataRef, OSType dataRefType, uint32_t flags);
// Find, open and hand the reference over. The time base is kept for reads
// that wait.
OSErr DataHandlerOpenForDataRef(Handle dataRef, OSType dataRefType, Handle anchor, TimeBase timeBase,
                                uint32_t flags, ComponentInstance* outHandler);

inline ComponentResult DataHandlerUseDataRef(ComponentInstance h, Handle dataRef) {
    return ComponentSendRequest(h, DataHandlerRequestUseDataRef, dataRef);
}
inline ComponentResult DataHandlerStartReading(ComponentInstance h) {
    return ComponentSendRequest(h, DataHandlerRequestStartReading);
}
inline ComponentResult DataHandlerStopReading(ComponentInstance h) {
    return ComponentSendRequest(h, DataHandlerRequestStopReading);
}
// Synchronous reads: past what has arrived -2149, past the end -39.
inline ComponentResult DataHandlerReadAt(ComponentInstance h, void* destination, uint32_t offset, uint32_t size) {
    return ComponentSendRequest(h, DataHandlerRequestReadAt, destination, offset, size);
}
inline ComponentResult DataHandlerReadAt64(ComponentInstance h, void* destination, const int64_t* offset,
                                           uint32_t size) {
    return ComponentSendRequest(h, DataHandlerRequestReadAt64, destination, offset, size);
}
inline ComponentResult DataHandlerGetDataSize(ComponentInstance h, uint32_t* outSize) {
    return ComponentSendRequest(h, DataHandlerRequestGetDataSize, outSize);
}
inline ComponentResult DataHandlerGetDataSize64(ComponentInstance h, int64_t* outSize) {
    return ComponentSendRequest(h, DataHandlerRequestGetDataSize64, outSize);
}
inline ComponentResult DataHandlerSetReadRange(ComponentInstance h, uint32_t flags, uint32_t start, uint32_t size,
                                               uint32_t chunk) {
    return ComponentSendRequest(h, DataHandlerRequestSetReadRange, flags, start, size, chunk);
}
inline ComponentResult DataHandlerSetReadRange64(ComponentInstance h, uint32_t flags, const int64_t* start,
                                                 const int64_t* size, uint32_t chunk) {
    return ComponentSendRequest(h, DataHandlerRequestSetReadRange64, flags, start, size, chunk);
}
inline ComponentResult DataHandlerSetReadWindow(ComponentInstance h, uint32_t flags, int32_t seconds,
                                                TimeScale scale, TimeValue start, TimeValue end) {
    return ComponentSendRequest(h, DataHandlerRequestSetReadWindow, flags, seconds, scale, start, end);
}
inline ComponentResult DataHandlerGetInfoFlags(ComponentInstance h, uint32_t* outFlags) {
    return ComponentSendRequest(h, DataHandlerRequestGetInfoFlags, outFlags);
}
// Lets the handler move on: pending completions run, data may arrive.
inline ComponentResult DataHandlerGiveTime(ComponentInstance h) {
    return ComponentSendRequest(h, DataHandlerRequestGiveTime);
}
inline ComponentResult DataHandlerGetAvailableSize(ComponentInstance h, uint32_t* outSize) {
    return ComponentSendRequest(h, DataHandlerRequestGetAvailableSize, outSize);
}
inline ComponentResult DataHandlerGetAvailableSize64(ComponentInstance h, int64_t* outSize) {
    return ComponentSendRequest(h, DataHandlerRequestGetAvailableSize64, outSize);
}
// Completes (with `complete` 1) or cancels the pending reads into the buffer.
inline ComponentResult DataHandlerFinishReads(ComponentInstance h, void* buffer, int32_t complete) {
    return ComponentSendRequest(h, DataHandlerRequestFinishReads, buffer, complete);
}
inline ComponentResult DataHandlerGetDataSizeAsync(ComponentInstance h, int64_t* outSize,
                                                   DataHandlerCompletion completion, uintptr_t refcon) {
    return ComponentSendRequest(h, DataHandlerRequestGetDataSizeAsync, outSize, completion, refcon);
}
// Starts a read that ends at a later GiveTime; the completion gets the
// destination as its request pointer.
inline ComponentResult DataHandlerReadWithCompletion(ComponentInstance h, void* destination, uint32_t offset,
                                                     uint32_t size, DataHandlerCompletion completion,
                                                     uintptr_t refcon) {
    return ComponentSendRequest(h, DataHandlerRequestReadWithCompletion, destination, offset, size, completion,
                                refcon);
}

// Opens the data handler for a reference the way a movie reads it: the
// movie's context must allow the reference (else its refusal code), then as
// DataHandlerOpenForDataRef. The two reserved arguments are 0.
OSErr DataHandlerOpenInContext(Handle dataRef, OSType dataRefType, uint32_t reserved1, uint32_t reserved2,
                               TimeBase timeBase, MovieContext context, uint32_t flags,
                               ComponentInstance* outHandler);
// Resolves a reference of the type ('url ': text with its terminating 0)
// relative to the base reference the handler's kind reads (a file or
// remote data); the handler keeps the result, which GetDataRefAs hands out
// as a new reference of the type asked ('url '), the caller's to free, and
// when the result is data of its kind it reads that data from then on.
// Handlers of data without a location (handles, nothing), references of
// other types and bases the handler doesn't know answer
// ErrDataRefNotResolved. Closing a handler cancels its pending requests
// without calling their completions.
inline ComponentResult DataHandlerResolveReference(ComponentInstance h, Handle baseRef, OSType referenceType,
                                                   Handle reference) {
    return ComponentSendRequest(h, DataHandlerRequestResolveReference, baseRef, referenceType, reference);
}
// The name of the data (the last part of its path or URL) as a
// length-prefixed text of up to 256 bytes; empty for data without a name.
inline ComponentResult DataHandlerGetFileName(ComponentInstance h, uint8_t* outName) {
    return ComponentSendRequest(h, DataHandlerRequestGetFileName, outName);
}
// The data's MIME type as a length-prefixed text of up to 256 bytes;
// ErrDataNotAvailable when the handler can't tell.
inline ComponentResult DataHandlerGetMimeType(ComponentInstance h, uint8_t* outType) {
    return ComponentSendRequest(h, DataHandlerRequestGetMimeType, outType);
}
// The time base that reads waiting for data go by.
inline ComponentResult DataHandlerUseTimeBase(ComponentInstance h, TimeBase timeBase) {
    return ComponentSendRequest(h, DataHandlerRequestUseTimeBase, timeBase);
}
inline ComponentResult DataHandlerGetDataRefAs(ComponentInstance h, OSType type, Handle* outRef) {
    return ComponentSendRequest(h, DataHandlerRequestGetDataRefAs, type, outRef);
}
