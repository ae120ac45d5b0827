// The base graphics importer's instance record and the pieces its files
// share. Only host/graphics_importer*.cpp include this.
#pragma once

#include <cstdio>

#include "platform/graphics_import.h"

namespace host::graphics_importer {

enum class SourceKind : uint8_t { None, Handle, File };

// The instance record. It begins {own instance, target}: the target is the
// format's importer that wraps this instance, which describes the image.
struct BaseImporterStorage {
    ComponentInstance self;
    ComponentInstance target;
    SourceKind source;
    Handle data;          // borrowed, for SourceKind::Handle
    std::FILE* file;      // for SourceKind::File
    uint32_t fileSize;
    uint32_t flags;
    bool haveDestination;
    PixelMapRecord destination;
};

// Copies count bytes of the data source from offset; ErrDataEndOfFile when
// they are not all there.
OSErr ReadSource(BaseImporterStorage* s, void* buffer, uint32_t offset, uint32_t count);
// Bytes in the data source.
OSErr SourceSize(const BaseImporterStorage* s, uint32_t* outSize);

// Request 13: draws the target's image into the destination.
ComponentResult BaseImporterDraw(BaseImporterStorage* s);

}  // namespace host::graphics_importer
