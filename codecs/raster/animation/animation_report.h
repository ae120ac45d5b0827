// The drawn-pixel report of draw band: the pixels a frame's literals and
// runs cover, set to 1 in a mask bitmap.
#pragma once

#include "codecs/raster/animation/animation_instance.h"

// Walks the frame the instance last parsed (its lines from frameLines, the
// header's start line and line count) and sets the bit of every pixel a
// literal or run covers, clipped to the image width and to the mask's own
// width and rows. Only 16-, 24- and 32-bit frames have a builder; answers
// whether one ran.
bool RleReportDrawnPixels(const RleInstance& instance, int16_t describedDepth, const MaskBitmapRecord& mask);
