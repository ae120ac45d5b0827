// Services the movie importers of stored streams use beside the movie model:
// disposing a media, preparing a track for an insert, 64-bit division,
// opening a data handler in a movie's context, properties of image
// descriptions and the conversion of text handles.
#include <cstring>

#include "host/movie_model_internal.h"
#include "platform/data_handlers.h"
#include "platform/fixmath.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "platform/user_data.h"

namespace host {
void RemoveMediaObject(Media media);
}  // namespace host

using namespace host;

// Takes the media off its track before removing the object, so the track does not keep the id of a
// media that is gone. A media whose track no longer exists is still removed.
void MediaDispose(Media media) {
    MediaObject* m = FindMedia(media);
    if (m == nullptr) {
        SetMovieError(ErrInvalidMovieObject);
        return;
    }
    if (TrackObject* t = FindTrack(m->track)) {
        if (t->media == media) t->media = Media::None;
        if (MovieObject* movie = FindMovie(t->movie)) movie->changed = true;
    }
    RemoveMediaObject(media);
    SetMovieError(0);
}

// Does no preparation: it only checks the track and sets the movie error.
void TrackPrepareForInsert(Track track) { SetMovieError(FindTrack(track) == nullptr ? ErrInvalidMovieObject : 0); }

// Division truncates toward zero, so -7 by 2 gives -3. A zero divisor answers 0. INT64_MIN by -1
// has no 64-bit result and would overflow, so it answers INT64_MAX.
int64_t Int64Divide(int64_t value, int64_t divisor) {
    if (divisor == 0) return 0;
    if (divisor == -1) return value == INT64_MIN ? INT64_MAX : -value;
    return value / divisor;
}

OSErr DataHandlerOpenInContext(Handle dataRef, OSType dataRefType, uint32_t, uint32_t, TimeBase timeBase,
                               MovieContext context, uint32_t flags, ComponentInstance* outHandler) {
    if (outHandler == nullptr) return ErrBadParameter;
    *outHandler = ComponentInstance::None;
    OSErr refusal = 0;
    // Without a context no policy is asked. A refusal that gives no error code of its own becomes
    // ErrDataRefRefused, so that a refused open never answers 0; outHandler is already None by
    // then.
    if (context != MovieContext::None && !ContextAllowsDataRef(context, dataRef, dataRefType, &refusal)) {
        return refusal != 0 ? refusal : ErrDataRefRefused;
    }
    return DataHandlerOpenForDataRef(dataRef, dataRefType, nullptr, timeBase, flags, outHandler);
}

OSErr ImageDescSetProperty(ImageFormatHandle record, OSType, OSType propertyId, Size size, const void* value) {
    if (record == nullptr || *record == nullptr || size < 0 || (size > 0 && value == nullptr)) return ErrBadParameter;
    // A property set again replaces the one before: the record is rebuilt
    // without the old extension.
    Handle old = nullptr;
    // The fetched copy only tells whether the extension exists, and is freed at once.
    if (ImageDescGetExtension(record, &old, propertyId, 1) == 0) {
        HandleFree(old);
        const Size total = HandleGetSize(record);
        Size at = kImageFormatRecordSize;
        while (at + 8 <= total) {
            const uint8_t* p = *record + at;
            // Each extension starts with a big-endian size, which counts the 8 header bytes, and a
            // big-endian type. Bytes 00 00 00 14 mean 20 bytes in all.
            const Size atomSize = static_cast<Size>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                                                    (uint32_t(p[2]) << 8) | p[3]);
            const OSType type = (uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7];
            // A size of 0 would keep the loop in place for ever, and one past the end would make
            // the move below read outside the record.
            if (atomSize < 8 || atomSize > total - at) break;
            if (type == propertyId) {
                // Closes the gap, then drops the tail. For an extension of 20 bytes at 90 in a
                // record of 120, the 10 bytes from 110 move to 90 and the handle shrinks to 100.
                std::memmove(*record + at, *record + at + atomSize, static_cast<size_t>(total - at - atomSize));
                HandleSetSize(record, total - atomSize);
                uint32_t recordSize = 0;
                // The record's first four bytes hold its own size in host order, unlike the
                // extension headers, and must shrink by the same amount.
                std::memcpy(&recordSize, *record, 4);
                recordSize -= static_cast<uint32_t>(atomSize);
                std::memcpy(*record, &recordSize, 4);
                break;
            }
            at += atomSize;
        }
    }
    Handle data = nullptr;
    if (OSErr e = HandleFromBytes(value, &data, size); e != 0) return e;
    const OSErr e = ImageDescAddExtension(record, data, propertyId);
    HandleFree(data);
    return e;
}

// Converts in place and supports just this one pair of encodings; the length does not change.
OSErr TextHandleConvertEncoding(Handle text, uint32_t fromEncoding, uint32_t toEncoding) {
    if (text == nullptr) return ErrBadParameter;
    if (fromEncoding != kTextEncodingWindowsLatin1 || toEncoding != kTextEncodingFrameworkDefault) {
        return ErrUnknownTextEncoding;
    }
    const Size size = HandleGetSize(text);
    for (Size i = 0; i < size; ++i) {
        uint8_t& c = (*text)[i];
        // Windows Latin-1 puts printable characters at 0x80 to 0x9F where ISO Latin-1 has control
        // codes. Those become '?', so 0x93 is replaced while 0xE9 stays.
        if (c >= 0x80 && c <= 0x9F) c = '?';
    }
    return 0;
}
