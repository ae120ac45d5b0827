// Image descriptions: their extensions and the colour table attached to
// them.
//
// The record's size field and every extension's size come from the handle's
// bytes and are checked against the handle before anything is read. The
// attached colour table is an extension of type 'clut' whose data is the
// table in big-endian order ({u32 seed, u16 flags, u16 count - 1, entries
// {u16 value, red, green, blue}}), like the other extensions' data.
#include <vector>

#include "host/imaging_internal.h"
#include "platform/memory.h"

using namespace host::imaging;

namespace {

constexpr OSType kAttachedTableType = kImageExtensionColorTable;
constexpr size_t kAtomHeaderSize = 8;

struct ExtensionSpan {
    size_t offset;   // of the atom header
    size_t size;     // header included
    OSType type;
};

// A readable view of a record: its bytes up to its size field, and its
// extensions. Fails for a bad handle or sizes that do not fit.
struct RecordView {
    const uint8_t* bytes = nullptr;
    size_t recordSize = 0;
    std::vector<ExtensionSpan> extensions;
};

OSErr ViewRecord(ImageFormatHandle record, RecordView* view) {
    if (record == nullptr) return ErrBadParameter;
    const Size handleSize = HandleGetSize(record);
    if (MemLastError() != noErr) return MemLastError();
    if (handleSize < kImageFormatRecordSize || *record == nullptr) return ErrImageDescriptionMalformed;
    const uint8_t* bytes = *record;
    const uint32_t recordSize = LoadLittleEndian32(bytes + ImageFormatOffsets::kRecordSize);
    if (recordSize < uint32_t(kImageFormatRecordSize) || recordSize > uint32_t(handleSize)) {
        return ErrImageDescriptionMalformed;
    }
    view->bytes = bytes;
    view->recordSize = recordSize;
    view->extensions.clear();
    size_t offset = kImageFormatRecordSize;
    while (offset < recordSize) {
        if (recordSize - offset < kAtomHeaderSize) return ErrImageDescriptionMalformed;
        const uint32_t atomSize = LoadBigEndian32(bytes + offset);
        if (atomSize < kAtomHeaderSize || atomSize > recordSize - offset) {
            return ErrImageDescriptionMalformed;
        }
        view->extensions.push_back({offset, atomSize, LoadBigEndian32(bytes + offset + 4)});
        offset += atomSize;
    }
    return noErr;
}

const ExtensionSpan* FindExtension(const RecordView& view, OSType type, int32_t index) {
    for (const ExtensionSpan& e : view.extensions) {
        if (e.type == type && --index == 0) return &e;
    }
    return nullptr;
}

// Replaces the record's bytes with `bytes` (their size field already set).
// On failure the record is unchanged.
OSErr RewriteRecord(ImageFormatHandle record, const std::vector<uint8_t>& bytes) {
    HandleSetSize(record, Size(bytes.size()));
    if (MemLastError() != noErr) return MemLastError();
    std::memcpy(*record, bytes.data(), bytes.size());
    return noErr;
}

void AppendAtom(std::vector<uint8_t>* bytes, OSType type, const uint8_t* data, size_t size) {
    const size_t at = bytes->size();
    bytes->resize(at + kAtomHeaderSize + size);
    StoreBigEndian32(bytes->data() + at, uint32_t(kAtomHeaderSize + size));
    StoreBigEndian32(bytes->data() + at + 4, type);
    if (size != 0) std::memcpy(bytes->data() + at + kAtomHeaderSize, data, size);
}

// Largest record we build: sizes must fit the framework's 32-bit signed size.
constexpr size_t kMaxRecordSize = 0x7FFFFFFF;

std::vector<uint8_t> EncodeTable(const ColorTableContents& table) {
    std::vector<uint8_t> out(kColorTableHeaderSize + table.colors.size() * ColorTableOffsets::kEntrySize);
    StoreBigEndian32(out.data(), table.seed);
    StoreBigEndian16(out.data() + 4, table.flags);
    StoreBigEndian16(out.data() + 6, uint16_t(table.colors.empty() ? 0xFFFF : table.colors.size() - 1));
    for (size_t i = 0; i < table.colors.size(); ++i) {
        uint8_t* e = out.data() + kColorTableHeaderSize + i * ColorTableOffsets::kEntrySize;
        StoreBigEndian16(e, uint16_t(i));
        StoreBigEndian16(e + 2, table.colors[i].red);
        StoreBigEndian16(e + 4, table.colors[i].green);
        StoreBigEndian16(e + 6, table.colors[i].blue);
    }
    return out;
}

bool DecodeTable(const uint8_t* data, size_t size, ColorTableContents* out) {
    if (size < kColorTableHeaderSize) return false;
    const uint16_t countMinusOne = LoadBigEndian16(data + 6);
    const size_t count = countMinusOne == 0xFFFF ? 0 : size_t(countMinusOne) + 1;
    if (size < kColorTableHeaderSize + count * ColorTableOffsets::kEntrySize) return false;
    out->seed = LoadBigEndian32(data);
    out->flags = LoadBigEndian16(data + 4);
    out->colors.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = data + kColorTableHeaderSize + i * ColorTableOffsets::kEntrySize;
        out->colors[i] = {LoadBigEndian16(e + 2), LoadBigEndian16(e + 4), LoadBigEndian16(e + 6)};
    }
    return true;
}

}  // namespace

OSErr ImageDescGetExtension(ImageFormatHandle record, Handle* outData, OSType type, int32_t index) {
    if (outData == nullptr) return ErrBadParameter;
    *outData = nullptr;
    if (index < 1) return ErrBadParameter;
    RecordView view;
    if (OSErr err = ViewRecord(record, &view); err != noErr) return err;
    const ExtensionSpan* found = FindExtension(view, type, index);
    if (found == nullptr) return ErrImageExtensionNotFound;
    // A new handle moves no other block, so the record's bytes stay put.
    return HandleFromBytes(view.bytes + found->offset + kAtomHeaderSize, outData,
                           Size(found->size - kAtomHeaderSize));
}

OSErr ImageDescAddExtension(ImageFormatHandle record, Handle data, OSType type) {
    if (data == nullptr) return ErrBadParameter;
    RecordView view;
    if (OSErr err = ViewRecord(record, &view); err != noErr) return err;
    const Size dataSize = HandleGetSize(data);
    if (MemLastError() != noErr) return MemLastError();
    if (size_t(dataSize) > kMaxRecordSize - kAtomHeaderSize - view.recordSize) return ErrBadParameter;
    // Both are copied first: the data handle may be the record itself.
    std::vector<uint8_t> bytes(view.bytes, view.bytes + view.recordSize);
    std::vector<uint8_t> payload;
    if (dataSize > 0 && *data != nullptr) payload.assign(*data, *data + dataSize);
    AppendAtom(&bytes, type, payload.data(), payload.size());
    StoreLittleEndian32(bytes.data() + ImageFormatOffsets::kRecordSize, uint32_t(bytes.size()));
    return RewriteRecord(record, bytes);
}

OSErr ImageDescGetColorTable(ImageFormatHandle record, Handle* outTable) {
    if (outTable == nullptr) return ErrBadParameter;
    *outTable = nullptr;
    RecordView view;
    if (OSErr err = ViewRecord(record, &view); err != noErr) return err;
    ColorTableContents table;
    if (const ExtensionSpan* attached = FindExtension(view, kAttachedTableType, 1)) {
        if (!DecodeTable(view.bytes + attached->offset + kAtomHeaderSize,
                         attached->size - kAtomHeaderSize, &table)) {
            return ErrImageDescriptionMalformed;
        }
    } else {
        const int16_t id = LoadLittleEndianSigned16(view.bytes + ImageFormatOffsets::kColorTableId);
        const int16_t depth = LoadLittleEndianSigned16(view.bytes + ImageFormatOffsets::kDepth);
        const int32_t defaultId = IsDefaultColorTableId(id) ? id : depth;
        if (!IsDefaultColorTableId(defaultId)) return ErrNoColorTable;
        table.seed = uint32_t(defaultId);
        table.colors = DefaultPalette(defaultId);
    }
    return NewColorTable(table, outTable);
}

OSErr ImageDescSetColorTable(ImageFormatHandle record, Handle table) {
    ColorTableContents contents;
    if (!ReadColorTable(table, &contents)) return ErrBadParameter;
    RecordView view;
    if (OSErr err = ViewRecord(record, &view); err != noErr) return err;
    if (contents.seed < kFirstColorTableSeed) contents.seed = ColorTableSeedNew();
    const std::vector<uint8_t> encoded = EncodeTable(contents);
    // The record again: its 86 bytes, every extension but an attached table,
    // then the new table.
    std::vector<uint8_t> bytes(view.bytes, view.bytes + kImageFormatRecordSize);
    for (const ExtensionSpan& e : view.extensions) {
        if (e.type == kAttachedTableType) continue;
        bytes.insert(bytes.end(), view.bytes + e.offset, view.bytes + e.offset + e.size);
    }
    if (encoded.size() > kMaxRecordSize - kAtomHeaderSize - bytes.size()) return ErrBadParameter;
    AppendAtom(&bytes, kAttachedTableType, encoded.data(), encoded.size());
    StoreLittleEndian32(bytes.data() + ImageFormatOffsets::kRecordSize, uint32_t(bytes.size()));
    StoreLittleEndian16(bytes.data() + ImageFormatOffsets::kColorTableId, 0);   // the attached table
    return RewriteRecord(record, bytes);
}
