// The request handlers of the Animation codec, with their real signatures.
// The request table binds them in animation_component.cpp.
//
// A frame's way from the band requests to pixels, in order:
//  1. Open: RleOpen (animation_component.cpp) makes the instance and its
//     constant tables (RleFillConstantTables).
//  2. Prepare: RlePreflight (animation_decompress.cpp) reads the image
//     description and says which destinations it draws and how bands are
//     cut.
//  3. Begin band: RleBeginBand (animation_decompress.cpp). When the
//     destination, mode or palette changed, RebuildDrawingState chooses the
//     decompress loop for source depth, destination format and variant
//     (RleSelectDecoder, animation_frame.cpp; the loops in
//     animation_loops_16/24/32.cpp and animation_loops_units.cpp). Then
//     RleParseFrame (animation_frame.cpp) passes the auxiliary chunks
//     (RleFindImageChunk) and reads the image chunk's header
//     (RleReadImageHeader): the first line and how many lines are coded.
//  4. Draw band: RleDrawBand and RleDrawLines (animation_decompress.cpp)
//     run the loop over the band's lines (RunLoopOnLines); lines above the
//     band are passed over with the line-skip walkers.
//  5. Each line: the shared walk of animation_walk.h reads skip, literal and
//     run codes, bounded by the bytes available, and hands each literal or
//     run to the loop's drawer (animation_drawers.h, pixels packed by
//     animation_pixels.h), which writes the destination, doubled, masked,
//     dithered or translated as the loop was made.
//  6. The hit test walks the same codes with a drawer that looks for the
//     point (animation_hit_test.cpp).
#pragma once

#include "codecs/raster/animation/animation_instance.h"
#include "common/image_description.h"

// Component requests.
ComponentResult RleOpen(RleInstance* storage, ComponentInstance self);
ComponentResult RleClose(RleInstance* storage, ComponentInstance self);
ComponentResult RleCanDo(RleInstance* storage, int16_t selector);

// Information, status and sizes.
ComponentResult RleGetInfo(RleInstance* storage, CodecInfoRecord* info);
ComponentResult RleStatus(RleInstance* storage, uint32_t sequence);
ComponentResult RleCompressedSize(RleInstance* storage, ImageFormatHandle format, uint8_t* data,
                                  uint32_t bufferSize, DataLoadProcRecord* dataLoad, uint32_t* outSize);

// Hit tests. The point travels by value in one 4-byte parameter: its bytes
// are a PointRecord {i16 v, i16 h}.
ComponentResult RleHitTest(RleInstance* storage, ImageFormatHandle format, uint8_t* data, uint32_t bufferSize,
                           uint32_t point, uint8_t* outHit);
ComponentResult RleHitTestWithFlags(RleInstance* storage, ImageFormatHandle format, uint8_t* data,
                                    uint32_t bufferSize, uint32_t point, uint32_t* outHit, uint32_t flags);

// The band protocol.
ComponentResult RlePreflight(RleInstance* storage, DecompressRequestRecord* request);
ComponentResult RleBandSetup(RleInstance* storage, BandCodecSetupRecord* setup);
ComponentResult RleBeginBand(RleInstance* storage, DecompressRequestRecord* request, BandDecodeRecord* band,
                             uint32_t flags);
ComponentResult RleDrawBand(RleInstance* storage, BandDecodeRecord* band);
ComponentResult RleDrawingStarts(RleInstance* storage);
ComponentResult RleDrawingStops(RleInstance* storage);

// Compression.
ComponentResult RleAdjustQuality(RleInstance* storage, PixelMapRecord* source, RectRecord* rect, int16_t depth,
                                 uint32_t* spatialQuality, uint32_t* temporalQuality, uint32_t* outWord);
ComponentResult RleMaxCompressedSize(RleInstance* storage, PixelMapRecord* source, RectRecord* rect, int16_t depth,
                                     uint32_t quality, uint32_t* outSize);
ComponentResult RleMaxCompressedSizeWithSources(RleInstance* storage, PixelMapRecord* source, RectRecord* rect,
                                                int16_t depth, uint32_t quality, DecompressSourceRecord* sources,
                                                uint32_t* outSize);
ComponentResult RlePrepareCompress(RleInstance* storage, CompressRequestRecord* request);
ComponentResult RleCompressBand(RleInstance* storage, CompressRequestRecord* request);

// Internal steps shared between the files.
void RleUnlockTranslation(RleInstance* instance);
ComponentResult RleMaskToRuns(const MaskBitmapRecord* mask, int16_t sourceDepth, Handle runs);
// The banded line driver: draws lines first .. stop of the image, or with
// drawing false passes over lines 0 .. first.
ComponentResult RleDrawLines(RleInstance* instance, RleBandRecord* band, BandDecodeRecord* decode,
                             uint16_t first, uint16_t stop, bool drawing);

