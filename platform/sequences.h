// Framework decompression sequences as the codecs reach them.
#pragma once

#include "platform/geometry.h"
#include "platform/offscreens.h"

// Sets the matrix of a decompression sequence; the framework rebuilds the
// sequence's decompression with it before its next frame. -50 for a null
// matrix.
OSErr SequenceSetMatrix(uint32_t sequence, const TransformMatrix* matrix);

// ---- Decompression into an offscreen ------------------------------------------------
// What media handlers use to show compressed frames that another track
// hands them: an offscreen the size of the frames, and a sequence that
// decodes each frame into it with the image decompressor of the
// description's codec type.
struct InputCompletion;

// A 32-bit offscreen as wide and high as the description says; -50 for a
// description without a size, -108 without memory. The flags are not used.
OSErr OffscreenNewForImageDesc(Offscreen* out, ImageFormatHandle description, uint32_t flags);
// A sequence for frames of the description into the offscreen (which must
// outlive it); the first frame's data is not drawn here. The mode is the
// transfer mode. Answers the decompressor's refusal.
OSErr SequenceDecompressBeginWithData(uint32_t* outSequence, ImageFormatHandle description, const void* data,
                                      uint32_t size, Offscreen destination, uint32_t mode);
// Draws the frame; the completion, when given, is called as (0, 3,
// reference) once the frame is done, whether or not it could be drawn.
OSErr SequenceDecompressFrame(uint32_t sequence, const void* data, uint32_t size, const InputCompletion* completion);
void SequenceDecompressEnd(uint32_t sequence);   // 0 and ended sequences are accepted
int32_t LiveDecompressSequenceCount();
