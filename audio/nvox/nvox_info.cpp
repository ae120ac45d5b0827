// The NVOX decompressor's information: the packet geometry ('cmfa') and the
// decompression atom list ('wave') that carries the stream parameters.
#include <cstring>

#include "audio/nvox/nvox_component.h"
#include "audio/sound_protocol/decompression_atoms.h"

namespace nvox {
namespace {

// Exchanges the stream parameters with callers, as a packet geometry record and as an atom list.
// An incoming list is walked atom by atom, and its parameters are checked before they replace
// those in the storage. The core is not touched here: it takes the stored parameters when
// ConfigureCore next runs. The geometry handed out is worked out from the same stored parameters.
constexpr uint32_t kParamWords = 7;

// The word order is the atom's layout, so LoadParams must list the fields in the same order. A
// sample rate of 44100 is the third word and goes out as 00 00 AC 44.
void StoreParams(uint8_t* p, const MusicStreamParams& params) {
    const uint32_t words[kParamWords] = {params.version,   params.channels,  params.sampleRate, params.bitRate,
                                         params.blockSize, params.frameSize, params.packetSize};
    for (uint32_t i = 0; i < kParamWords; i++) StoreBigEndian32(p + 4 * i, words[i]);
}

MusicStreamParams LoadParams(const uint8_t* p) {
    MusicStreamParams params;
    uint32_t* fields[kParamWords] = {&params.version,   &params.channels,  &params.sampleRate, &params.bitRate,
                                     &params.blockSize, &params.frameSize, &params.packetSize};
    for (uint32_t i = 0; i < kParamWords; i++) *fields[i] = LoadBigEndian32(p + 4 * i);
    return params;
}

// The walker calls this with the storage as context. Atoms of other types pass with noErr, a
// payload beyond the seven words is ignored, and a later parameter atom replaces an earlier one.
ComponentResult VisitAtom(void* context, const sound::DecompressionAtom& atom) {
    auto* s = static_cast<NvoxDecoderStorage*>(context);
    // A format atom too short to name its format names none.
    if (atom.type == kFormatAtomType && atom.payloadSize < 4) return ErrBadAtomSize;
    if (atom.type != kMusicCodecParamsAtomType) return noErr;
    // The parameter atom must hold its seven words.
    if (atom.payloadSize < kParamWords * 4) return ErrBadAtomSize;
    const MusicStreamParams params = LoadParams(atom.payload);
    if (!StreamParamsSupported(params)) return ErrBadParameter;
    s->params = params;
    return noErr;
}

}  // namespace

// The sizes given are kept until the next start writes the derived ones
// over them; the pull goes by the configuration alone.
bool StreamParamsSupported(const MusicStreamParams& params) {
    // Deriving writes into its argument, so it works on a copy and the caller's sizes stay as
    // given.
    MusicStreamParams derived = params;
    if (MusicDeriveStreamSizes(&derived) != 0) return false;
    return derived.packetSize >= 6 && derived.packetSize <= 0xFFFF;
}

ComponentResult GetCompressionInfo(NvoxDecoderStorage* s, CompressionInfoRecord* info) {
    if (info == nullptr) return ErrBadParameter;
    if (info->recordSize > kCompressionInfoRecordSize) info->recordSize = kCompressionInfoRecordSize;
    CompressionInfoRecord& own = s->compressionInfo;
    // These three are refreshed on each call, so values given to SetCompressionInfo do not last
    // here; format, kind and bytes per sample do. The defaults give 8192, 556 / 2 = 278 and 556.
    // Zero channels answer 0 instead of dividing by zero.
    own.samplesPerPacket = static_cast<uint16_t>(s->params.blockSize);
    own.bytesPerPacket = static_cast<uint16_t>(s->params.channels != 0 ? s->params.packetSize / s->params.channels : 0);
    own.bytesPerFrame = static_cast<uint16_t>(s->params.packetSize);
    info->format = own.format;
    info->compressionKind = own.compressionKind;
    info->samplesPerPacket = own.samplesPerPacket;
    info->bytesPerPacket = own.bytesPerPacket;
    info->bytesPerFrame = own.bytesPerFrame;
    info->bytesPerSample = own.bytesPerSample;
    return noErr;
}

// Changes only the stored record; the stream parameters and the core stay as they are.
ComponentResult SetCompressionInfo(NvoxDecoderStorage* s, const CompressionInfoRecord* info) {
    if (info == nullptr) return ErrBadParameter;
    CompressionInfoRecord& own = s->compressionInfo;
    own.recordSize = kCompressionInfoRecordSize;
    own.format = info->format;
    own.compressionKind = info->compressionKind;
    own.samplesPerPacket = info->samplesPerPacket;
    own.bytesPerPacket = info->bytesPerPacket;
    own.bytesPerFrame = info->bytesPerFrame;
    own.bytesPerSample = info->bytesPerSample;
    return noErr;
}

ComponentResult GetDecompressionAtoms(NvoxDecoderStorage* s, Handle* out) {
    if (out == nullptr) return ErrBadParameter;
    Handle h = HandleAlloc(kDecompressionAtomListBytes);
    // A handle can come back along with an error, so it is freed before the error is returned, and
    // out is left unwritten.
    if (const OSErr e = MemLastError(); h == nullptr || e != noErr) {
        if (h != nullptr) HandleFree(h);
        return e != noErr ? e : ErrOutOfMemory;
    }
    // The atoms lie end to end: format at 0, parameters at 12, terminator at 48, 56 bytes in all.
    uint8_t* p = *h;
    StoreBigEndian32(p, kFormatAtomBytes);
    StoreBigEndian32(p + 4, kFormatAtomType);
    StoreBigEndian32(p + 8, kNvoxFormat);
    p += kFormatAtomBytes;
    StoreBigEndian32(p, kMusicCodecParamsAtomBytes);
    StoreBigEndian32(p + 4, kMusicCodecParamsAtomType);
    StoreParams(p + 8, s->params);
    p += kMusicCodecParamsAtomBytes;
    StoreBigEndian32(p, kAtomHeaderBytes);
    StoreBigEndian32(p + 4, kTerminatorAtomType);
    *out = h;
    return noErr;
}

// Parameters met before a fault stay set; the list counts as set only when
// its terminator is reached.
ComponentResult SetDecompressionAtoms(NvoxDecoderStorage* s, const uint8_t* list) {
    if (list == nullptr) return ErrBadParameter;
    // The list comes without a length, so the walk is given an upper bound.
    const ComponentResult r =
        sound::WalkDecompressionAtoms(list, sound::kMaxDecompressionAtomListBytes, kNvoxFormat, &VisitAtom, s);
    // The configured flag stays as it is: after a start, new parameters wait for a stop and the
    // next start.
    if (r == noErr) s->paramsSet = 1;
    return r;
}

}  // namespace nvox
