// The request handlers of the Animation codec, with their real signatures.
// The request table binds them in animation_component.cpp.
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

