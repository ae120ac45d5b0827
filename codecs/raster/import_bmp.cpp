// The BMP graphics importer: lets the framework's graphics import machinery
// open BMP files. A thin component over the framework's base graphics
// importer ('grip'/'grip'), which owns the data source and answers every
// generic import request; this one validates the data, describes the image
// and says where the pixel data lies.
//
// The description has the codec type 'WRLE' (the BMP image decompressor)
// and carries the headers' facts in three extensions, values big-endian:
// 'bmp ' the compression, 'bmp1' the row order (1 bottom-up, 0 top-down),
// 'bmp2' the four bit-field masks when the compression is 3.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "codecs/raster/import_bmp_headers.h"
#include "common/byte_order.h"
#include "common/image_description.h"
#include "frame/frame_values.h"
#include "frame/shared_handlers.h"
#include "platform/graphics_import.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace {

using namespace frame;
using import_bmp::BmpFileFacts;

constexpr OSType kBmpCodecType = FourCharCode("WRLE");
constexpr OSType kVendor = FourCharCode("crvn");
constexpr uint32_t kSpatialQuality = 1024;
constexpr Fixed kDefaultResolution = 72 << 16;
// 16.16 inches per metre: dots per metre x 1664 is the 16.16 dots per inch.
constexpr int64_t kMetresPerInchFixed = 1664;
constexpr int32_t kMaxImageSide = 32767;
constexpr int16_t kMimeTypesId = -19084;

struct BmpImporterStorage {
    ComponentInstance self;
    ComponentInstance target;   // receives the importer's own reads
    ComponentInstance base;
    uint8_t fileHeader[import_bmp::kFileHeaderBytes];
    uint8_t infoHeader[import_bmp::kInfoHeaderBytes];
    uint32_t masks[4];
    uint32_t pixelOffset;
    uint32_t pixelSize;
};
static_assert(offsetof(BmpImporterStorage, base) == offsetof(StorageWithTarget, base));

// Reads the headers and keeps what the record keeps.
OSErr ReadHeaders(BmpImporterStorage* s, BmpFileFacts* facts) {
    const OSErr err = import_bmp::ReadBmpHeaders(s->base, s->target, facts);
    if (err != noErr) return err;
    std::memcpy(s->fileHeader, facts->fileHeader, sizeof s->fileHeader);
    std::memcpy(s->infoHeader, facts->infoHeader, sizeof s->infoHeader);
    std::memcpy(s->masks, facts->masks, sizeof s->masks);
    s->pixelOffset = facts->pixelOffset;
    s->pixelSize = facts->pixelSize;
    return noErr;
}

// ---- Open, close, target ----------------------------------------------------------

ComponentResult ImportOpen(void*, ComponentInstance self) {
    auto* s = static_cast<BmpImporterStorage*>(PtrAllocClear(sizeof(BmpImporterStorage)));
    if (s == nullptr) return MemLastError() != noErr ? MemLastError() : OSErr(ErrOutOfMemory);
    ComponentSetStorage(self, s);
    s->self = self;
    s->target = self;
    s->base = ComponentOpenDefault(kGraphicsImporterComponentType, kBaseGraphicsImporterSubType);
    ComponentResult result = s->base == ComponentInstance::None ? ErrBaseNotOpened : ComponentSetTarget(s->base, self);
    if (result != noErr) {
        // A failed open leaves nothing behind.
        if (s->base != ComponentInstance::None) ComponentClose(s->base);
        ComponentSetStorage(self, nullptr);
        PtrFree(s);
    }
    return result;
}

ComponentResult ImportClose(BmpImporterStorage* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    if (s->base != ComponentInstance::None) ComponentClose(s->base);
    PtrFree(s);
    return noErr;
}

ComponentResult ImportCanDo(BmpImporterStorage* s, int16_t selector);

ComponentResult ImportSetTarget(BmpImporterStorage* s, ComponentInstance target) {
    s->target = target;
    return noErr;
}

// ---- Validate, MIME types, data location ---------------------------------------------

ComponentResult ImportValidate(BmpImporterStorage* s, uint8_t* valid) {
    if (valid == nullptr) return ErrBadParameter;
    *valid = 0;
    uint32_t offset = 0;
    if (ComponentResult r = GraphicsImporterGetDataLocation(s->base, &offset, nullptr); r != noErr) return r;
    uint8_t type[2];
    if (ComponentResult r = GraphicsImporterReadData(s->target, type, offset, sizeof type); r != noErr) return r;
    *valid = type[0] == 'B' && type[1] == 'M' ? 1 : 0;
    return noErr;
}

ComponentResult ImportGetMimeTypes(BmpImporterStorage* s, Handle* outMimeTypes) {
    if (outMimeTypes == nullptr) return ErrBadParameter;
    return ComponentGetResource(s->self, FourCharCode("mime"), kMimeTypesId, outMimeTypes);
}

ComponentResult ImportGetDataLocation(BmpImporterStorage* s, uint32_t* outOffset, uint32_t* outSize) {
    BmpFileFacts facts;
    const OSErr err = ReadHeaders(s, &facts);
    ColorTableFree(facts.colorTable);
    if (err != noErr) return err;
    if (outOffset != nullptr) *outOffset = s->pixelOffset;
    if (outSize != nullptr) *outSize = s->pixelSize;
    return noErr;
}

// ---- Image description ---------------------------------------------------------------

// The 16.16 dots per inch of a pixels-per-metre field; 72 without one.
Fixed Resolution(int32_t pixelsPerMetre) {
    if (pixelsPerMetre <= 0) return kDefaultResolution;
    return Fixed(std::min<int64_t>(int64_t(pixelsPerMetre) * kMetresPerInchFixed, 0x7FFFFFFF));
}

// A side of the image: 1 .. 32767 pixels, a 16-bit field of the description.
bool ImageSide(int32_t stored, int16_t* out) {
    const int64_t side = std::llabs(int64_t(stored));
    if (side < 1 || side > kMaxImageSide) return false;
    *out = int16_t(side);
    return true;
}

OSErr AddExtension(ImageFormatHandle description, OSType type, const uint8_t* bytes, Size count) {
    Handle data = nullptr;
    if (OSErr err = HandleFromBytes(bytes, &data, count); err != noErr) return err;
    const OSErr err = ImageDescAddExtension(description, data, type);
    HandleFree(data);
    return err;
}

OSErr FillDescription(ImageFormatHandle description, const BmpFileFacts& facts, uint32_t flags, int16_t width,
                      int16_t height) {
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = kBmpCodecType;
    r.vendor = kVendor;
    r.spatialQuality = kSpatialQuality;
    r.frameCount = 1;
    r.depth = int16_t(facts.bitCount);
    r.colorTableId = -1;
    const bool fileResolution = (flags & GraphicsImportFlagUseFileResolution) != 0;
    r.horizontalResolution = fileResolution ? Resolution(facts.xPixelsPerMetre) : kDefaultResolution;
    r.verticalResolution = fileResolution ? Resolution(facts.yPixelsPerMetre) : kDefaultResolution;
    r.width = width;
    r.height = height;
    WriteImageDescriptionBytes(r, *description);

    if (facts.colorTable != nullptr) {
        if (OSErr err = ImageDescSetColorTable(description, facts.colorTable); err != noErr) return err;
    }
    uint8_t bytes[16];
    StoreBigEndian32(bytes, facts.compression);
    if (OSErr err = AddExtension(description, FourCharCode("bmp "), bytes, 4); err != noErr) return err;
    const uint8_t bottomUp = facts.height < 0 ? 0 : 1;
    if (OSErr err = AddExtension(description, FourCharCode("bmp1"), &bottomUp, 1); err != noErr) return err;
    if (facts.compression == 3) {
        for (int i = 0; i < 4; ++i) StoreBigEndian32(bytes + 4 * i, facts.masks[i]);
        if (OSErr err = AddExtension(description, FourCharCode("bmp2"), bytes, 16); err != noErr) return err;
    }

    CodecInfoRecord info;
    if (CodecGetInfo(&info, kBmpCodecType, 0) == noErr) {
        // A length-prefixed name of at most 31 characters fits the field.
        const uint8_t length = std::min<uint8_t>(info.name[0], 31);
        uint8_t* name = *description + ImageFormatOffsets::kName;
        std::memset(name, 0, 32);
        name[0] = length;
        std::memcpy(name + 1, info.name + 1, length);
    }
    return noErr;
}

ComponentResult ImportDescribeImage(BmpImporterStorage* s, ImageFormatHandle* outDescription) {
    if (outDescription == nullptr) return ErrBadParameter;
    *outDescription = nullptr;
    uint32_t flags = 0;
    if (ComponentResult r = GraphicsImporterGetFlags(s->target, &flags); r != noErr) flags = 0;
    BmpFileFacts facts;
    if (OSErr err = ReadHeaders(s, &facts); err != noErr) return err;
    int16_t width, height;
    if (!ImageSide(facts.width, &width) || !ImageSide(facts.height, &height)) {
        ColorTableFree(facts.colorTable);
        return ErrCodecBadData;
    }
    ImageFormatHandle description = HandleAllocClear(kImageFormatRecordSize);
    OSErr err = description != nullptr ? OSErr(noErr) : OSErr(ErrOutOfMemory);
    if (err == noErr) err = FillDescription(description, facts, flags, width, height);
    ColorTableFree(facts.colorTable);
    // The description goes to the caller even when a later step failed.
    *outDescription = description;
    return err;
}

// ---- The request table -----------------------------------------------------------------

constexpr auto kImportNegative = NegativeTable<6>({
    {ComponentRequestOpen, H<&ImportOpen>},
    {ComponentRequestClose, H<&ImportClose>},
    {ComponentRequestCanDo, H<&ImportCanDo>},
    {ComponentRequestVersion, H<&ImporterAndH261Version>},
    {ComponentRequestRegister, kUnimplemented},
    {ComponentRequestSetTarget, H<&ImportSetTarget>},
});

// Every selector the importer does not answer itself goes to the base.
constexpr auto kImportRange0 = RangeTable<34>(0, {
    {0, kUnimplemented},
    {GraphicsImportRequestDescribeImage, H<&ImportDescribeImage>},
    {GraphicsImportRequestGetDataLocation, H<&ImportGetDataLocation>},
    {GraphicsImportRequestValidate, H<&ImportValidate>},
    {GraphicsImportRequestGetMimeTypes, H<&ImportGetMimeTypes>},
}, kForward);

constexpr RequestRange kImportRanges[] = {{static_cast<int16_t>(kImportRange0.size()), kImportRange0.data()}};

constexpr ComponentFrame kImportFrame{kImportNegative.data(), 6, kImportRanges, 1, 8, DelegateWord::Third};
static_assert(FrameMatchesValues(FrameValuesOf("ImportBMPComponentDispatch"), kImportFrame));

ComponentResult ImportCanDo(BmpImporterStorage* s, int16_t selector) { return FrameCanDo(kImportFrame, s, selector); }

}  // namespace

VMK_EXPORT ComponentResult ImportBMPComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kImportFrame, params, storage);
}
