// The MPEG audio importer's requests that its own files share: the import
// from a data reference, idle, validation and what close releases.
#pragma once

#include "importers/mpeg/mp3_import_state.h"

// The exported entry point. Its exported name begins with two underscores,
// which C++ reserves, so the function has a name of its own and the symbol
// takes the exported name.
extern "C" __attribute__((visibility("default"))) ComponentResult Mp3ImportDispatch(ComponentParameters* params,
                                                                                   void* storage)
    __asm__("__mp3ImportComponentDispatch");

namespace mp3import {

inline constexpr uint32_t kVersion = 0x0001000F;

// Request 16.
ComponentResult ImportDataRef(MpegImporterState* s, Handle dataRef, OSType type, Movie movie, Track targetTrack,
                              Track* outTrack, TimeValue time, TimeValue* outDuration, uint32_t inFlags,
                              uint32_t* outFlags);
// Request 23.
ComponentResult ImportIdle(MpegImporterState* s, uint32_t inFlags, uint32_t* outFlags);
// Request 24.
ComponentResult ValidateDataRef(MpegImporterState* s, Handle dataRef, OSType type, uint8_t* outVerdict);
// Releases what an import still holds: the data handler, the placeholder
// track, the description, the reference batch and the big buffer.
void FinishImportOnClose(MpegImporterState& s);
// The read-ahead's completion procedure.
DataHandlerCompletion ReadAheadCompletion();
// Opens the data handler for a reference and starts reading.
ComponentResult OpenDataAndRange(MpegImporterState& s, Handle dataRef, OSType type, TimeBase timeBase);
// The data size and the range to import: remaining, position.
ComponentResult MeasureData(MpegImporterState& s);

}  // namespace mp3import
