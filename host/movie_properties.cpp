// Movie properties that importers set: activity, the base data reference,
// the preferred volume and properties by class and id.
#include <cstring>

#include "host/movie_model_internal.h"
#include "platform/data_object.h"
#include "platform/memory.h"

using namespace host;


// Reads and writes settings kept directly on the movie object, with each call first turning the
// movie token into its object through MovieOrError. Without such an object the void setters do
// nothing, the plain getters answer false or 0, and the rest answer ErrInvalidMovieObject. Data
// references and property values are kept as byte copies, so the caller's handle or buffer is not
// needed after the call, and reads copy the bytes out again.
bool MovieIsActive(Movie movie) {
    const MovieObject* m = MovieOrError(movie);
    return m != nullptr && m->active;
}

void MovieSetActive(Movie movie, bool active) {
    if (MovieObject* m = MovieOrError(movie)) m->active = active;
}

OSErr MovieSetBaseDataRef(Movie movie, Handle dataRef, OSType dataRefType) {
    MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return ErrInvalidMovieObject;
    if (dataRef == nullptr || *dataRef == nullptr) return ErrBadParameter;
    m->baseDataRef.assign(*dataRef, *dataRef + HandleGetSize(dataRef));
    m->baseDataRefType = dataRefType;
    return 0;
}

OSErr MovieGetBaseDataRef(Movie movie, Handle* outDataRef, OSType* outDataRefType) {
    const MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return ErrInvalidMovieObject;
    if (outDataRef == nullptr) return ErrBadParameter;
    *outDataRef = nullptr;
    if (outDataRefType != nullptr) *outDataRefType = m->baseDataRefType;
    // A stored type of 0 counts as no base reference: the call succeeds and leaves a null handle,
    // so callers must test the handle as well as the result.
    if (m->baseDataRefType == 0) return 0;
    return HandleFromBytes(m->baseDataRef.data(), outDataRef, static_cast<Size>(m->baseDataRef.size()));
}

int16_t MovieGetPreferredVolume(Movie movie) {
    const MovieObject* m = MovieOrError(movie);
    return m == nullptr ? 0 : m->preferredVolume;
}

void MovieSetPreferredVolume(Movie movie, int16_t volume) {
    if (MovieObject* m = MovieOrError(movie)) m->preferredVolume = volume;
}

OSErr MoviePropertySet(Movie movie, OSType propertyClass, OSType propertyId, Size size, const void* value) {
    MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return ErrInvalidMovieObject;
    if (size < 0 || (size > 0 && value == nullptr)) return ErrBadParameter;
    const auto* bytes = static_cast<const uint8_t*>(value);
    std::vector<uint8_t> kept(bytes, bytes + size);
    // For this property the value is a 4-byte data object token. Its bytes are fetched now and
    // kept in the token's place, so MoviePropertyGet later gives the text itself.
    if (propertyClass == kMoviePropertyClassKeys && propertyId == kMoviePropertyFetchText) {
        if (size != 4) return ErrBadParameter;
        uint32_t token = 0;
        std::memcpy(&token, value, 4);
        Size count = 0;
        const uint8_t* text = DataObjectBytes(static_cast<DataObject>(token), &count);
        if (text == nullptr) return ErrBadParameter;
        kept.assign(text, text + count);
    }
    m->properties[{propertyClass, propertyId}] = std::move(kept);
    return 0;
}

OSErr MoviePropertyGet(Movie movie, OSType propertyClass, OSType propertyId, Handle outValue) {
    const MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return ErrInvalidMovieObject;
    if (outValue == nullptr) return ErrBadParameter;
    auto it = m->properties.find({propertyClass, propertyId});
    if (it == m->properties.end()) return ErrUnknownProperty;
    HandleSetSize(outValue, static_cast<Size>(it->second.size()));
    // The resize has no result of its own, so its failure must be caught here before the copy
    // writes into the handle.
    if (OSErr e = MemLastError(); e != 0) return e;
    if (!it->second.empty()) std::memcpy(*outValue, it->second.data(), it->second.size());
    return 0;
}
