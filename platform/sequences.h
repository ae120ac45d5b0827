// Framework decompression sequences as the codecs reach them.
#pragma once

#include "platform/geometry.h"

// Sets the matrix of a decompression sequence; the framework rebuilds the
// sequence's decompression with it before its next frame. -50 for a null
// matrix.
OSErr SequenceSetMatrix(uint32_t sequence, const TransformMatrix* matrix);
