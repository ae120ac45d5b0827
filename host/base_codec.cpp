// The base image decompressor 'imdc'/'base': the component shell (request
// table, open, close, can-do, version, target, status), its settings and its
// registration. Preparing is base_codec_prepare.cpp, drawing a frame
// base_codec_draw.cpp, the scratch map base_codec_pixels.cpp.
//
// Requests it answers: -1 open, -2 close, -3 can-do, -4 version, -6 set
// target, 5 prepare decompress, 6 decompress band, 7 status (0: never busy).
// Everything else is refused with ErrUnimplementedSelector, among them the
// requests band codecs pass on to their base (14, 25, 52, 53, 0x207-0x20E).
#include <new>

#include "frame/frame.h"
#include "host/base_codec.h"
#include "host/base_codec_internal.h"
#include "host/component_registry.h"
#include "platform/memory.h"

namespace host {
namespace {

using namespace frame;
using base_codec::BaseCodecStorage;

int g_bandHeight = 0;

ComponentResult BaseOpen(BaseCodecStorage*, ComponentInstance self) {
    void* block = PtrAllocClear(sizeof(BaseCodecStorage));
    if (block == nullptr) return MemLastError() != 0 ? MemLastError() : ErrOutOfMemory;
    auto* s = new (block) BaseCodecStorage{};
    s->self = self;
    s->target = self;
    ComponentSetStorage(self, s);
    return noErr;
}

ComponentResult BaseClose(BaseCodecStorage* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    base_codec::ReleaseScratch(s);
    PtrFree(s->bandRecord);
    // The pixel-format list belongs to the codec that named it.
    PtrFree(s);
    return noErr;
}

ComponentResult BaseCanDo(BaseCodecStorage* s, int16_t selector);

ComponentResult BaseVersion(BaseCodecStorage*) { return static_cast<ComponentResult>(kBaseCodecVersion); }

ComponentResult BaseSetTarget(BaseCodecStorage* s, ComponentInstance target) {
    if (s == nullptr) return ErrBadParameter;
    s->target = target;
    return noErr;
}

ComponentResult BaseStatus(BaseCodecStorage*, uint32_t) { return noErr; }

constexpr auto kBaseNegative = NegativeTable<6>({
    {ComponentRequestOpen, H<&BaseOpen>},
    {ComponentRequestClose, H<&BaseClose>},
    {ComponentRequestCanDo, H<&BaseCanDo>},
    {ComponentRequestVersion, H<&BaseVersion>},
    {ComponentRequestSetTarget, H<&BaseSetTarget>},
});

constexpr auto kBaseCodecRequests = RangeTable<8>(0, {
    {CodecRequestPrepareDecompress, H<&base_codec::BasePrepareDecompress>},
    {CodecRequestDecompressBand, H<&base_codec::BaseDecompressBand>},
    {CodecRequestStatus, H<&BaseStatus>},
});

constexpr RequestRange kBaseRanges[] = {{8, kBaseCodecRequests.data()}};

constexpr ComponentFrame kBaseFrame{kBaseNegative.data(), 6, kBaseRanges, 1, 8, DelegateWord::None};

ComponentResult BaseCanDo(BaseCodecStorage* s, int16_t selector) { return FrameCanDo(kBaseFrame, s, selector); }

ComponentResult BaseCodecDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kBaseFrame, params, storage);
}

Component g_registered = Component::None;

}  // namespace

void SetBaseCodecBandHeight(int lines) { g_bandHeight = lines > 0 ? lines : 0; }
int BaseCodecBandHeight() { return g_bandHeight; }

void RegisterBaseCodec() {
    if (g_registered != Component::None && RegistrationOf(g_registered) != nullptr) return;
    ComponentRegistration r;
    r.description = {kBaseCodecType, kBaseCodecSubType, FourCharCode("host"), 0, 0};
    r.name = "Base image decompressor";
    r.entry = &BaseCodecDispatch;
    g_registered = RegisterComponent(r);
}

}  // namespace host
