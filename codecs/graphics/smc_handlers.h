// The Graphics codec's request handlers and the operations that its files
// share.
//
// A frame's way from the band requests to pixels, in order:
//  1. Open: SmcOpen (smc_component.cpp) makes the instance.
//  2. Prepare: SmcPreflight (smc_band.cpp) says which destinations it
//     draws (8-bit, 16-bit, 32-bit, at 1x or 2x) and how bands are cut.
//  3. Begin band: SmcBeginBand (smc_band.cpp). When the destination, colour
//     table or scale changed, RebuildDrawing fetches the colour table
//     (KeepOrFetchColorTable), sizes the colour caches (SmcSizeColorCaches,
//     smc_band_caches.cpp) and picks the worker for the destination form
//     and scale (SmcChooseWorker, smc_workers.cpp). The first band of a
//     frame reads the frame header (ReadFrameHeader).
//  4. Draw band: SmcDrawBand and SmcDecodeBandRows (smc_band.cpp) make
//     each block row's worst case readable and run the worker on it.
//  5. The worker (smc_workers.cpp) runs the decode loop of smc_decode.h
//     written for its pixel form (smc_pixels.h): per opcode, skipped
//     blocks, repeats of the blocks before, one-colour blocks, and blocks
//     of 2, 4 or 8 colours taken from the colour caches or given in full
//     (and kept in the caches), or 16 colours, each block's four lines
//     written at fixed offsets. A run owed to the next row is kept in the
//     instance so the next band goes on from there.
//  6. Bands above the first line drawn are walked by the scan-only form,
//     which keeps the caches current without drawing.
#pragma once

#include "codecs/graphics/smc_instance.h"

// Component (smc_component.cpp).
ComponentResult SmcOpen(SmcInstance* storage, ComponentInstance self);
ComponentResult SmcClose(SmcInstance* storage, ComponentInstance self);
ComponentResult SmcCanDo(SmcInstance* storage, int16_t selector);
ComponentResult SmcGetCodecInfo(SmcInstance* storage, CodecInfoRecord* info);
ComponentResult SmcGetCompressionTime(SmcInstance* storage, PixelMapRecord* source, RectRecord* rect,
                                      int16_t depth, uint32_t* spatialQuality, uint32_t* temporalQuality,
                                      uint32_t* time);
ComponentResult SmcGetMaxCompressionSize(SmcInstance* storage, PixelMapRecord* source, RectRecord* rect,
                                         int16_t depth, uint32_t quality, uint32_t* size);
ComponentResult SmcGetCompressedImageSize(SmcInstance* storage, ImageFormatHandle description, uint8_t* data,
                                          uint32_t bufferSize, DataLoadProcRecord* dataLoad, uint32_t* size);
ComponentResult SmcPreCompress(SmcInstance* storage, CompressRequestRecord* request);
ComponentResult SmcBusy(SmcInstance* storage, uint32_t sequence);

// Band decompression (smc_band.cpp).
ComponentResult SmcPreflight(SmcInstance* storage, DecompressRequestRecord* request);
ComponentResult SmcInitialize(SmcInstance* storage, BandCodecSetupRecord* setup);
ComponentResult SmcBeginBand(SmcInstance* storage, DecompressRequestRecord* request, BandDecodeRecord* band,
                             uint32_t flags);
ComponentResult SmcDrawBand(SmcInstance* storage, BandDecodeRecord* band);
ComponentResult SmcQueueStarting(SmcInstance* storage);
ComponentResult SmcQueueStopping(SmcInstance* storage);

// The band loop over R block rows of the instance copy, the last with E lines.
ComponentResult SmcDecodeBandRows(SmcInstance* copy, const BandDecodeRecord* band, uint16_t blockRows,
                                  uint16_t lastRowLines);

// Decoder colour caches (smc_band_caches.cpp).
ComponentResult SmcSizeColorCaches(SmcInstance* instance, uint16_t depth);
void SmcDisposeColorCaches(SmcInstance* instance);
inline void SmcReleaseColorCaches(SmcInstance* instance) { SmcDisposeColorCaches(instance); }
void SmcResetCacheCounters(SmcInstance* instance);
void SmcUnlockColorMap(SmcInstance* instance);
void SmcLockColorCaches(SmcInstance* instance);
void SmcUnlockColorCaches(SmcInstance* instance);
HeapZone SmcPickRoomiestZone();
// The allocation's error goes to *error (the zone change would overwrite it).
Handle SmcNewHandleInRoomiestZone(Size size, OSErr* error);

// Compression (smc_compress.cpp, smc_encode.cpp, smc_encoder_caches.cpp).
ComponentResult SmcBandCompress(SmcInstance* storage, CompressRequestRecord* request);
ComponentResult SmcAllocEncoderCaches(SmcInstance* instance);
void SmcDisposeEncoderCaches(SmcInstance* instance);
