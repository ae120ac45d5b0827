// The Embed importer: a markup document whose first `embed` element names
// a movie ("src") opens that movie into the target movie with the settings
// the element gives (autoplay, controller, size, looping, volume, links).
#pragma once

#include "platform/data_object.h"
#include "platform/movie_import.h"
#include "platform/user_data.h"

extern "C" __attribute__((visibility("default"))) ComponentResult EatEmbedComponentDispatch(
    ComponentParameters* params, void* storage);

namespace embed {

inline constexpr uint32_t kVersion = 0x00010009;
inline constexpr int16_t kMimeResourceId = -18471;
inline constexpr ComponentResult ErrParseStopped = -128;
inline constexpr ComponentResult ErrNoSource = -2010;
inline constexpr uint32_t kRefusedInFlags = 0x1 | 0x4;

// The instance storage: a zero-filled block.
struct EmbedImporterState {
    ComponentInstance self;
    // The document: a copy of the reference, owned here, so that an import
    // that finishes in later idle calls still has it after the caller freed
    // its own.
    Handle dataRef;
    OSType dataRefType;
    UserData settings;         // the parsed settings
    DataObject requestText;    // request attributes, None when there are none
    Handle sourceRef;          // 'url ' reference of "src", 0 until one is met
    Movie movie;               // the movie opened from "src"
    uint8_t copying;
    uint8_t loopOff;
    uint8_t keepCached;
    // Per element while parsing: the "type" and "cache" attributes.
    uint8_t typeGiven;
    uint8_t cacheGiven;
    uint32_t cacheFlag;
    char mimeType[256];
};

// Parses the document into the state: 0, ErrNoSource when the first
// `embed` element names no movie, or the error that stopped the parse.
ComponentResult EmbedParse(EmbedImporterState* s, Handle dataRef, OSType dataRefType);
// Resolves a URL value against the document into a new handle (0 for an
// empty value).
ComponentResult EmbedResolveUrl(EmbedImporterState* s, const char* value, Handle* out);
// Copies the settings onto the opened movie.
ComponentResult EmbedCopySettings(EmbedImporterState* s);
// Frees what one import made (settings, source, request text).
void EmbedReleaseImport(EmbedImporterState* s);

}  // namespace embed
