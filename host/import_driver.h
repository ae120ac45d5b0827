// The framework's import driver as tools and tests reach it: a file opened
// as a movie through MovieOpenWithProperties.
#pragma once

#include <string>

#include "platform/movie_import.h"

namespace host {

// Registers the stand-ins the driver needs (data handlers, data
// decompressors) once.
void RegisterMovieServices();

// Opens the file as a new movie; with allowIdle the import may still be
// going on (MovieTaskImports finishes it).
OSErr OpenMovieFile(const std::string& path, bool allowIdle, Movie* outMovie);
// The same for data under a "sim:" URL or any other reference; a MIME type
// (may be empty) is appended as the reference's 'mime' extension.
OSErr OpenMovieDataRef(Handle dataRef, OSType dataRefType, const std::string& mimeType, bool allowIdle,
                       Movie* outMovie);

// The importer component that took the last movie opened (None before any).
Component LastMovieImporter();

}  // namespace host
