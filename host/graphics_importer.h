// The base graphics importer 'grip'/'grip' of the stand-in framework.
//
// A format's graphics importer opens it as its delegate and makes itself
// its target. The base owns the data source (a handle, or what a data
// reference names: a handle or a local file), reads from it, keeps the
// import flags and the destination, and draws: it asks its target for the
// image description (7) and where the pixel data lies (8), reads that data
// and decompresses it with the decompressor of the description's codec type
// through the decompression driver (see platform/graphics_import.h for the
// requests).
#pragma once

#include <string>

#include "platform/graphics_import.h"

namespace host {

inline constexpr uint32_t kBaseGraphicsImporterVersion = 0x00010001;

// Registers 'grip'/'grip' with the component registry; a second call does
// nothing while the first registration stands.
void RegisterBaseGraphicsImporter();

// Draws an image's data (decompressed by the decompressor its description
// names) into a destination of any format of the protocol: directly when the
// destination is of the image's own kind, else through a pixel map of that
// kind, indices through the description's colour table, converted.
ComponentResult DrawImageData(ImageFormatHandle description, const uint8_t* data, uint32_t size,
                              const PixelMapRecord& destination);

// A new 'url ' data reference naming the local file at path; the caller
// frees it.
OSErr NewFileDataReference(const std::string& path, Handle* outDataRef);

}  // namespace host
