// The base graphics importer 'grip'/'grip': the component shell (request
// table, open, close, target), the data source and the requests answered
// from it. Drawing is graphics_importer_draw.cpp, opening an importer for a
// data reference graphics_importer_open.cpp.
//
// Requests it answers: -1 open, -2 close, -3 can-do, -4 version, -6 set
// target; 1 set data reference, 3 set data handle, 5 natural bounds, 8 data
// location (of the whole source), 9 read data, 10 and 11 flags, 12 set
// destination, 13 draw. Everything else, the format's own requests (7
// describe, 31 validate, 33 MIME types) among them, is refused with
// ErrUnimplementedSelector.
#include <cstring>
#include <new>
#include <string>

#include "common/image_description.h"
#include "frame/frame.h"
#include "host/component_registry.h"
#include "host/graphics_importer.h"
#include "host/graphics_importer_internal.h"
#include "platform/memory.h"

namespace host {
namespace graphics_importer {
namespace {

using namespace frame;

// Requests arrive at BaseImporterDispatch, which hands them to the handlers through constant
// tables, with the instance's storage as the shared state. That storage holds one data source at a
// time, a borrowed handle or an open file, and SourceSize and ReadSource hide which of the two it
// is. Open creates the storage, the two source requests replace its source, and close releases it.
// Natural bounds and drawing ask the target for the image description, so a format's importer has
// to be set as target before either is requested.
constexpr char kFileScheme[] = "file://";

// The file is closed because OpenFile opened it, while the handle is merely forgotten because it
// belongs to the caller. With the fields cleared a second call does no harm, and SourceSize
// answers ErrDataSourceNotSet.
void CloseSource(BaseImporterStorage* s) {
    if (s->file != nullptr) std::fclose(s->file);
    s->file = nullptr;
    s->data = nullptr;
    s->fileSize = 0;
    s->source = SourceKind::None;
}

// Opens the file for reading and learns its size; sources are read with
// 32-bit offsets, so larger files are refused.
OSErr OpenFile(const std::string& path, std::FILE** outFile, uint32_t* outSize) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return ErrDataFileNotFound;
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return ErrDataReadFailed;
    }
    const long size = std::ftell(f);
    // ftell reports failure as -1, so the sign is tested before the cast: where long has 32 bits,
    // -1 would become 0xFFFFFFFF and pass the second test.
    if (size < 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul) {
        std::fclose(f);
        return ErrDataReadFailed;
    }
    *outFile = f;
    *outSize = static_cast<uint32_t>(size);
    return noErr;
}

// The path a 'url ' reference names: its text up to the 0 byte, without a
// "file://" prefix. False for text without its 0 byte or another scheme.
bool PathOfReference(Handle ref, std::string* path) {
    const Size size = HandleGetSize(ref);
    const uint8_t* bytes = *ref;
    // The search is bounded by the handle's size, so once a 0 byte is found the string built below
    // is certain to end inside the block.
    const void* end = size > 0 ? std::memchr(bytes, 0, size_t(size)) : nullptr;
    if (end == nullptr) return false;
    std::string text(reinterpret_cast<const char*>(bytes));
    if (text.compare(0, sizeof kFileScheme - 1, kFileScheme) == 0) {
        text.erase(0, sizeof kFileScheme - 1);
    } else if (text.find("://") != std::string::npos) {
        return false;
    }
    if (text.empty()) return false;
    *path = text;
    return true;
}

ComponentResult ImporterOpen(BaseImporterStorage*, ComponentInstance self) {
    void* block = PtrAllocClear(sizeof(BaseImporterStorage));
    if (block == nullptr) return MemLastError() != noErr ? MemLastError() : OSErr(ErrOutOfMemory);
    auto* s = new (block) BaseImporterStorage{};
    s->self = self;
    // Until a set target request comes, the instance is its own target.
    s->target = self;
    ComponentSetStorage(self, s);
    return noErr;
}

ComponentResult ImporterClose(BaseImporterStorage* s, ComponentInstance) {
    // ImporterOpen sets no storage when its allocation fails, so there may be nothing to release.
    if (s == nullptr) return noErr;
    CloseSource(s);
    PtrFree(s);
    return noErr;
}

// Declared ahead because the request table names it, while its body needs the frame built from
// that table.
ComponentResult ImporterCanDo(BaseImporterStorage* s, int16_t selector);

ComponentResult ImporterVersion(BaseImporterStorage*) {
    return static_cast<ComponentResult>(kBaseGraphicsImporterVersion);
}

ComponentResult ImporterSetTarget(BaseImporterStorage* s, ComponentInstance target) {
    s->target = target;
    return noErr;
}

// The handle is borrowed, not copied: it must stay valid until another source is set or the
// importer is closed.
ComponentResult ImporterSetDataHandle(BaseImporterStorage* s, Handle data) {
    if (data == nullptr) return ErrBadParameter;
    CloseSource(s);
    s->source = SourceKind::Handle;
    s->data = data;
    return noErr;
}

ComponentResult ImporterSetDataReference(BaseImporterStorage* s, Handle ref, OSType type) {
    if (ref == nullptr || *ref == nullptr) return ErrBadParameter;
    if (type == kDataRefTypeHandle) {
        if (HandleGetSize(ref) < Size(sizeof(Handle))) return ErrBadParameter;
        Handle data;
        // The reference's block holds the data handle itself as raw bytes, whose presence the size
        // check above has ensured.
        std::memcpy(&data, *ref, sizeof data);
        return ImporterSetDataHandle(s, data);
    }
    if (type != kDataRefTypeURL) return ErrDataRefTypeUnknown;
    std::string path;
    if (!PathOfReference(ref, &path)) return ErrDataRefTypeUnknown;
    std::FILE* file = nullptr;
    uint32_t size = 0;
    // The new file is opened before the old source is closed, so a reference that fails leaves the
    // previous source in use.
    if (OSErr err = OpenFile(path, &file, &size); err != noErr) return err;
    CloseSource(s);
    s->source = SourceKind::File;
    s->file = file;
    s->fileSize = size;
    return noErr;
}

// Either output may be null, and an importer without a source still answers with SourceSize's
// error.
ComponentResult ImporterGetDataLocation(BaseImporterStorage* s, uint32_t* outOffset, uint32_t* outSize) {
    uint32_t size = 0;
    if (OSErr err = SourceSize(s, &size); err != noErr) return err;
    if (outOffset != nullptr) *outOffset = 0;
    if (outSize != nullptr) *outSize = size;
    return noErr;
}

ComponentResult ImporterReadData(BaseImporterStorage* s, void* buffer, uint32_t offset, uint32_t count) {
    return ReadSource(s, buffer, offset, count);
}

ComponentResult ImporterSetFlags(BaseImporterStorage* s, uint32_t flags) {
    s->flags = flags;
    return noErr;
}

ComponentResult ImporterGetFlags(BaseImporterStorage* s, uint32_t* outFlags) {
    if (outFlags == nullptr) return ErrBadParameter;
    *outFlags = s->flags;
    return noErr;
}

// The record is copied, but the pixels it points to stay the caller's and must outlive the
// drawing. Null removes the destination, after which drawing answers ErrBadParameter.
ComponentResult ImporterSetDestination(BaseImporterStorage* s, const PixelMapRecord* destination) {
    s->haveDestination = destination != nullptr;
    s->destination = destination != nullptr ? *destination : PixelMapRecord{};
    return noErr;
}

ComponentResult ImporterGetNaturalBounds(BaseImporterStorage* s, RectRecord* outBounds) {
    if (outBounds == nullptr) return ErrBadParameter;
    ImageFormatHandle description = nullptr;
    const ComponentResult r = GraphicsImporterGetImageDescription(s->target, &description);
    ImageFormatRecord record{};
    // The outcome is kept in a flag so that the description is freed before any of the returns
    // below. A record 320 wide and 240 high gives the bounds {0, 0, 240, 320}.
    const bool whole = r == noErr && ReadImageDescription(description, &record) == noErr;
    HandleFree(description);
    if (r != noErr) return r;
    if (!whole) return ErrBadParameter;
    *outBounds = {0, 0, record.height, record.width};
    return noErr;
}

ComponentResult ImporterDraw(BaseImporterStorage* s) { return BaseImporterDraw(s); }

// Sized by the lowest selector, -6, so five entries fill six places and -5 has no handler. The
// frame below repeats the 6.
constexpr auto kImporterNegative = NegativeTable<6>({
    {ComponentRequestOpen, H<&ImporterOpen>},
    {ComponentRequestClose, H<&ImporterClose>},
    {ComponentRequestCanDo, H<&ImporterCanDo>},
    {ComponentRequestVersion, H<&ImporterVersion>},
    {ComponentRequestSetTarget, H<&ImporterSetTarget>},
});

// Covers selectors 0 to 33. kImporterRanges repeats the 34, so the two change together.
constexpr auto kImporterRequests = RangeTable<34>(0, {
    {GraphicsImportRequestSetDataReference, H<&ImporterSetDataReference>},
    {GraphicsImportRequestSetDataHandle, H<&ImporterSetDataHandle>},
    {GraphicsImportRequestGetNaturalBounds, H<&ImporterGetNaturalBounds>},
    {GraphicsImportRequestGetDataLocation, H<&ImporterGetDataLocation>},
    {GraphicsImportRequestReadData, H<&ImporterReadData>},
    {GraphicsImportRequestSetFlags, H<&ImporterSetFlags>},
    {GraphicsImportRequestGetFlags, H<&ImporterGetFlags>},
    {GraphicsImportRequestSetDestination, H<&ImporterSetDestination>},
    {GraphicsImportRequestDraw, H<&ImporterDraw>},
});

constexpr RequestRange kImporterRanges[] = {{34, kImporterRequests.data()}};

constexpr ComponentFrame kImporterFrame{kImporterNegative.data(), 6, kImporterRanges, 1, 8, DelegateWord::None};

ComponentResult ImporterCanDo(BaseImporterStorage* s, int16_t selector) {
    return FrameCanDo(kImporterFrame, s, selector);
}

ComponentResult BaseImporterDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kImporterFrame, params, storage);
}

Component g_registered = Component::None;

}  // namespace

OSErr SourceSize(const BaseImporterStorage* s, uint32_t* outSize) {
    switch (s->source) {
        case SourceKind::Handle: {
            // Asked anew each time, since the handle's owner may have resized it; a file keeps the
            // size measured when it was opened.
            const Size size = HandleGetSize(s->data);
            if (MemLastError() != noErr) return MemLastError();
            *outSize = uint32_t(size);
            return noErr;
        }
        case SourceKind::File:
            *outSize = s->fileSize;
            return noErr;
        default:
            return ErrDataSourceNotSet;
    }
}

OSErr ReadSource(BaseImporterStorage* s, void* buffer, uint32_t offset, uint32_t count) {
    if (buffer == nullptr && count != 0) return ErrBadParameter;
    uint32_t size = 0;
    if (OSErr err = SourceSize(s, &size); err != noErr) return err;
    // Subtracting avoids the wrap that offset + count could have: with size 100, offset 90 and
    // count 0xFFFFFFF0 the sum would wrap to 74 and pass, whereas here the count is compared with
    // 10. Testing offset first keeps the subtraction from going below 0.
    if (offset > size || count > size - offset) return ErrDataEndOfFile;
    if (count == 0) return noErr;
    if (s->source == SourceKind::Handle) {
        // A purged handle holds nothing.
        if (*s->data == nullptr) return ErrDataEndOfFile;
        std::memcpy(buffer, *s->data + offset, count);
        return noErr;
    }
    // Each read seeks first, because OpenFile leaves the position at the end and earlier reads
    // move it.
    if (std::fseek(s->file, long(offset), SEEK_SET) != 0) return ErrDataReadFailed;
    if (std::fread(buffer, 1, count, s->file) != count) return ErrDataReadFailed;
    return noErr;
}

}  // namespace graphics_importer

void RegisterBaseGraphicsImporter() {
    using graphics_importer::g_registered;
    // The remembered component is looked up as well, so that one unregistered in the meantime is
    // registered again.
    if (g_registered != Component::None && RegistrationOf(g_registered) != nullptr) return;
    ComponentRegistration r;
    r.description = {kGraphicsImporterComponentType, kBaseGraphicsImporterSubType, FourCharCode("host"), 0, 0};
    r.name = "Base graphics importer";
    r.entry = &graphics_importer::BaseImporterDispatch;
    g_registered = RegisterComponent(r);
}

OSErr NewFileDataReference(const std::string& path, Handle* outDataRef) {
    if (outDataRef == nullptr) return ErrBadParameter;
    *outDataRef = nullptr;
    const std::string text = graphics_importer::kFileScheme + path;
    // The extra byte is the closing 0, without which PathOfReference refuses the text. "/tmp/a"
    // gives 13 characters and so 14 bytes.
    return HandleFromBytes(text.c_str(), outDataRef, Size(text.size() + 1));
}

}  // namespace host
