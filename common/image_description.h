// The one reader (and writer) of the framework's image description: the
// 86-byte record at the start of an image-description handle, in host byte
// order (little-endian), followed by its extensions. Fields are loaded one
// by one; the record's struct is never copied over the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/image_codec.h"

// Fills `out` from the description's first 86 bytes. Answers noErr, or:
// - ErrBadParameter for no handle, or for a block shorter than the 86 bytes
//   (an emptied, purged handle included);
// - the memory services' error when they cannot give the block's size (a
//   handle they did not hand out, or one already freed).
// On an error `out` is left as it was. Extensions after the record are not
// read here (ImageDescGetExtension reads them).
OSErr ReadImageDescription(ImageFormatHandle description, ImageFormatRecord* out);

// The same over bytes in hand: false when fewer than 86 are given.
bool ReadImageDescriptionBytes(const uint8_t* bytes, size_t size, ImageFormatRecord* out);

// Writes the record's 86 bytes field by field.
void WriteImageDescriptionBytes(const ImageFormatRecord& record, uint8_t* bytes);
