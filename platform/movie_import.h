// The movie import protocol: the requests every movie importer ('eat ')
// answers, their flags and load states, and the framework's driver that
// opens a file as a movie through them.
#pragma once

#include "platform/component_properties.h"
#include "platform/data_handlers.h"
#include "platform/movies.h"

inline constexpr OSType kMovieImporterType = FourCharCode("eat ");

enum : int16_t {
    ImportRequestFromHandle = 1,
    ImportRequestFromFile = 2,
    ImportRequestValidateFile = 14,
    ImportRequestFromDataRef = 16,
    ImportRequestGetMimeTypes = 18,
    ImportRequestSetDataRange = 19,
    ImportRequestSetDataRange64 = 22,
    ImportRequestIdle = 23,
    ImportRequestValidateDataRef = 24,
    ImportRequestGetLoadState = 25,
    ImportRequestGetLoadedTime = 26,
    ImportRequestEstimateTimeLeft = 27,
    ImportRequestSetNonBlocking = 28,
    ImportRequestGetNonBlocking = 29,
    ImportRequestSetMovieFlags = 31,
};

// In flags.
inline constexpr uint32_t kImportInIdleAllowed = 0x10;
// Out flags.
inline constexpr uint32_t kImportOutTrackCreated = 0x1;
inline constexpr uint32_t kImportOutMultipleTracks = 0x8;
inline constexpr uint32_t kImportOutNeedsIdle = 0x20;
inline constexpr uint32_t kImportOutComplete = 0x40;

inline constexpr OSErr ErrNothingImported = -2048;

// The property class of importer settings.
inline constexpr OSType kImportPropertyClass = FourCharCode("eat ");

// Senders of the protocol's requests.
inline ComponentResult MovieImporterFromDataRef(ComponentInstance importer, Handle dataRef, OSType dataRefType,
                                                Movie movie, Track targetTrack, Track* outTrack, TimeValue time,
                                                TimeValue* outDuration, uint32_t inFlags, uint32_t* outFlags) {
    return ComponentSendRequest(importer, ImportRequestFromDataRef, dataRef, dataRefType, movie, targetTrack,
                                outTrack, time, outDuration, inFlags, outFlags);
}
// The same request sent by an importer to itself.
inline ComponentResult MovieImporterLoadDataRef(ComponentInstance importer, Handle dataRef, OSType dataRefType,
                                                Movie movie, Track targetTrack, Track* outTrack, TimeValue time,
                                                TimeValue* outDuration, uint32_t inFlags, uint32_t* outFlags) {
    return MovieImporterFromDataRef(importer, dataRef, dataRefType, movie, targetTrack, outTrack, time,
                                    outDuration, inFlags, outFlags);
}
inline ComponentResult MovieImporterFromFile(ComponentInstance importer, const FileSpec* file, Movie movie,
                                             Track targetTrack, Track* outTrack, TimeValue time,
                                             TimeValue* outDuration, uint32_t inFlags, uint32_t* outFlags) {
    return ComponentSendRequest(importer, ImportRequestFromFile, file, movie, targetTrack, outTrack, time,
                                outDuration, inFlags, outFlags);
}
inline ComponentResult MovieImporterFromHandle(ComponentInstance importer, Handle data, Movie movie,
                                               Track targetTrack, Track* outTrack, TimeValue time,
                                               TimeValue* outDuration, uint32_t inFlags, uint32_t* outFlags) {
    return ComponentSendRequest(importer, ImportRequestFromHandle, data, movie, targetTrack, outTrack, time,
                                outDuration, inFlags, outFlags);
}
inline ComponentResult MovieImporterValidateFile(ComponentInstance importer, const FileSpec* file, Handle data,
                                                 uint8_t* outVerdict) {
    return ComponentSendRequest(importer, ImportRequestValidateFile, file, data, outVerdict);
}
inline ComponentResult MovieImporterValidateDataRef(ComponentInstance importer, Handle dataRef,
                                                    OSType dataRefType, uint8_t* outVerdict) {
    return ComponentSendRequest(importer, ImportRequestValidateDataRef, dataRef, dataRefType, outVerdict);
}
inline ComponentResult MovieImporterGetMimeTypes(ComponentInstance importer, Handle* outMimeTypes) {
    return ComponentSendRequest(importer, ImportRequestGetMimeTypes, outMimeTypes);
}
inline ComponentResult MovieImporterIdle(ComponentInstance importer, uint32_t inFlags, uint32_t* outFlags) {
    return ComponentSendRequest(importer, ImportRequestIdle, inFlags, outFlags);
}
inline ComponentResult MovieImporterGetLoadState(ComponentInstance importer, int32_t* outState) {
    return ComponentSendRequest(importer, ImportRequestGetLoadState, outState);
}
inline ComponentResult MovieImporterGetMaxLoadedTime(ComponentInstance importer, TimeValue* outTime) {
    return ComponentSendRequest(importer, ImportRequestGetLoadedTime, outTime);
}
inline ComponentResult MovieImporterEstimateCompletionTime(ComponentInstance importer, TimeValueRecord* outTime) {
    return ComponentSendRequest(importer, ImportRequestEstimateTimeLeft, outTime);
}
inline ComponentResult MovieImporterSetDataRange64(ComponentInstance importer, const int64_t* start,
                                                   const int64_t* limit) {
    return ComponentSendRequest(importer, ImportRequestSetDataRange64, start, limit);
}
inline ComponentResult MovieImporterSetNonBlocking(ComponentInstance importer, uint8_t value) {
    return ComponentSendRequest(importer, ImportRequestSetNonBlocking, value);
}

// ---- Opening a movie ------------------------------------------------------------
// One property of MovieOpenWithProperties.
struct MovieProperty {
    OSType propertyClass;
    OSType propertyId;
    Size size;
    const void* value;
    uint32_t reserved;   // 0
};
// 'dloc'/'dref': where the data is.
inline constexpr OSType kMoviePropertyDataLocation = FourCharCode("dloc");
inline constexpr OSType kMoviePropertyDataRef = FourCharCode("dref");
struct MovieDataRefValue {
    OSType dataRefType;
    Handle dataRef;
};
// 'mins'/'idle' (u8): the caller accepts a movie that goes on loading while
// it plays; the driver then leaves the importer idling.
inline constexpr OSType kMoviePropertyInstantiation = FourCharCode("mins");
inline constexpr OSType kMoviePropertyAllowIdle = FourCharCode("idle");
// 'mins'/'asok' and 'mins'/'imok' (u8): the caller takes a movie that is
// opened asynchronously, or imported while idling; either lets the driver
// leave the importer idling, as 'idle' does.
inline constexpr OSType kMoviePropertyAsyncOk = FourCharCode("asok");
inline constexpr OSType kMoviePropertyIdleImportOk = FourCharCode("imok");
// 'mprp'/'actv' (u8): whether the opened movie is active.
inline constexpr OSType kMoviePropertyClassMovie = FourCharCode("mprp");
inline constexpr OSType kMoviePropertyActive = FourCharCode("actv");
// Movies opened from within an import (a document naming a movie) nest at
// most this deep; a deeper open answers ErrMovieNestedTooDeep.
inline constexpr int kMaxNestedMovieOpens = 8;
inline constexpr OSErr ErrMovieNestedTooDeep = -2056;

// Opens the data of the 'dloc'/'dref' property as a movie: the importer is
// picked by the reference's MIME extension, else by each importer's
// validation; the import runs into *inOutMovie (a new movie when it holds
// None) and, unless idling was allowed, is idled until it completes.
OSErr MovieOpenWithProperties(int32_t count, const MovieProperty* properties, int32_t reserved1,
                              int32_t reserved2, Movie* inOutMovie);
// Gives time to every import left idling in the movie; answers whether any
// still goes on.
bool MovieTaskImports(Movie movie);
