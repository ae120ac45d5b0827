// Whether a data reference holds MPEG audio the importer takes: MPEG system
// and video streams are refused, leading ID3v2 tags are skipped, and the
// first block must scan as frames (of Layer III, unless Layers I and II are
// allowed).
#include <algorithm>

#include "importers/mpeg/mp3_import.h"
#include "platform/component_properties.h"

namespace mp3import {
namespace {

constexpr uint32_t kValidationBlock = 12288;
constexpr uint32_t kProgramStreamStart = 0x000001BA;
constexpr uint32_t kVideoSequenceStart = 0x000001B3;
constexpr uint8_t kVerdictYes = 128;

bool HandlerIsRemote(ComponentInstance handler) {
    if (ComponentCanDo(handler, DataHandlerRequestGetDataSizeAsync) <= 0) return false;
    OSType type = 0;
    Size size = 0;
    uint32_t flags = 0;
    return ComponentGetPropertyInfo(handler, kDataHandlerPropertyClassNet, kDataHandlerPropertyRemote, &type, &size,
                                    &flags) == 0;
}

ComponentResult AvailableSize(ComponentInstance handler, int64_t* out) {
    ComponentResult e = DataHandlerGetAvailableSize64(handler, out);
    if (e == ErrUnimplementedSelector) {
        uint32_t size = 0;
        e = DataHandlerGetAvailableSize(handler, &size);
        *out = size;
    }
    return e;
}

// The verdict over the opened data; the answer is the last error.
ComponentResult Judge(MpegImporterState& s, bool remote, bool* outYes) {
    *outYes = false;
    while (s.remaining > 10) {
        if (remote) {
            int64_t available = 0;
            if (ComponentResult e = AvailableSize(s.dataHandler, &available); e != 0) return e;
            if (available < s.position + 10) return ErrDataNotAvailable;
        }
        uint8_t head[14] = {};
        const uint32_t headSize = static_cast<uint32_t>(std::min<int64_t>(s.remaining, 14));
        if (ComponentResult e = ReadData(s, s.position, head, std::min<uint32_t>(headSize, 10)); e != 0) return e;
        const uint32_t word = LoadBigEndian32(head);
        if (word == kProgramStreamStart || word == kVideoSequenceStart) return 0;
        const Id3v2Header tag = Id3v2ParseHeader(head, 10);
        if (tag.totalSize != 0) {
            s.position += tag.totalSize;
            s.remaining -= tag.totalSize;
            if (s.remaining <= 0) return 0;
            continue;
        }
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(s.remaining, kValidationBlock));
        if (ComponentResult e = ReadData(s, s.position, s.inlineBuffer, n); e != 0) return e;
        ScanResult scan;
        if (!ScanBlock(s.inlineBuffer, n, s.describeVariable != 0, &scan)) return 0;
        if (scan.wave.formatTag == kWaveTagLayer12 && !s.allowLayer12) return 0;
        *outYes = true;
        return 0;
    }
    return 0;
}

}  // namespace

ComponentResult ValidateDataRef(MpegImporterState* sp, Handle dataRef, OSType type, uint8_t* outVerdict) {
    if (sp == nullptr || outVerdict == nullptr) return ErrBadParameter;
    MpegImporterState& s = *sp;
    *outVerdict = 0;
    // Validation keeps nothing: it runs on its own data handler and leaves
    // the import's place in the data as it was.
    const ComponentInstance importHandler = s.dataHandler;
    const int64_t keptPosition = s.position, keptRemaining = s.remaining, keptSize = s.dataSize;
    s.dataHandler = ComponentInstance::None;

    ComponentResult e = 0;
    const Component found = DataHandlerFind(dataRef, type, 1);
    if (found == Component::None) e = ErrNoDataHandler;
    if (e == 0) e = ComponentOpen(found, &s.dataHandler);
    if (e == 0) e = DataHandlerUseDataRef(s.dataHandler, dataRef);
    bool yes = false;
    if (e == 0) {
        const bool remote = HandlerIsRemote(s.dataHandler);
        DataHandlerSetReadWindow(s.dataHandler, 1, 30, 600, 0, 0x7FFFFFFF);
        e = DataHandlerStartReading(s.dataHandler);
        if (e == 0) e = MeasureData(s);
        if (e == ErrNothingImported) e = 0;   // nothing in the range: no
        else if (e == 0) e = Judge(s, remote, &yes);
    }
    *outVerdict = yes ? kVerdictYes : 0;
    if (s.dataHandler != ComponentInstance::None) ComponentClose(s.dataHandler);
    s.dataHandler = importHandler;
    s.position = keptPosition;
    s.remaining = keptRemaining;
    s.dataSize = keptSize;
    return e;
}

}  // namespace mp3import
