// The text of tag frames: the frame table, the frame layouts, the four ID3v2
// text encodings, and the rules that decide what becomes user data and what
// becomes metadata (the first tag read wins).
#include <cstring>
#include <utility>

#include "importers/mpeg/mp3_tags.h"
#include "platform/memory.h"

namespace mp3import {
namespace {

// The parameter is an array of five chars, so an ID must be a literal of four characters plus its
// terminating zero; any other length fails to compile.
constexpr OSType F(const char (&id)[5]) { return FourCharCode(id); }

// Columns are frame ID, user data type and metadata key; a key of 0 keeps the frame out of
// metadata. The three-letter IDs of ID3v2.2 are filled up to four characters with '!', so TT2! and
// TIT2 lead to the same targets. PIC! and APIC have rows too, but HandleTagText turns them away.
constexpr FrameTableRow kFrameTable[] = {
    {F("TT2!"), CopyrightCode("nam"), F("name")}, {F("TIT2"), CopyrightCode("nam"), F("name")},
    {F("TT1!"), CopyrightCode("des"), 0},         {F("TIT1"), CopyrightCode("des"), 0},
    {F("TT3!"), CopyrightCode("inf"), F("info")}, {F("TIT3"), CopyrightCode("inf"), F("info")},
    {F("TP1!"), CopyrightCode("ART"), F("arts")}, {F("TPE1"), CopyrightCode("ART"), F("arts")},
    {F("TP2!"), CopyrightCode("prf"), 0},         {F("TPE2"), CopyrightCode("prf"), 0},
    {F("TAL!"), CopyrightCode("alb"), F("albm")}, {F("TALB"), CopyrightCode("alb"), F("albm")},
    {F("TRK!"), CopyrightCode("trk"), 0},         {F("TRCK"), CopyrightCode("trk"), 0},
    {F("TYE!"), CopyrightCode("day"), 0},         {F("TYER"), CopyrightCode("day"), 0},
    {F("TDRC"), CopyrightCode("day"), 0},
    {F("TEN!"), CopyrightCode("enc"), 0},         {F("TENC"), CopyrightCode("enc"), 0},
    {F("TCM!"), CopyrightCode("com"), 0},         {F("TCOM"), CopyrightCode("com"), 0},
    {F("TXT!"), CopyrightCode("wrt"), 0},         {F("TEXT"), CopyrightCode("wrt"), 0},
    {F("TXX!"), CopyrightCode("cmt"), F("cmmt")}, {F("COM!"), CopyrightCode("cmt"), F("cmmt")},
    {F("TXXX"), CopyrightCode("cmt"), F("cmmt")}, {F("COMM"), CopyrightCode("cmt"), F("cmmt")},
    {F("TCR!"), CopyrightCode("cpy"), F("cprt")}, {F("TCOP"), CopyrightCode("cpy"), F("cprt")},
    {F("TOA!"), CopyrightCode("ope"), 0},         {F("TOPE"), CopyrightCode("ope"), 0},
    {F("WXX!"), CopyrightCode("url"), 0},         {F("WXXX"), CopyrightCode("url"), 0},
    {F("TSS!"), CopyrightCode("swr"), 0},         {F("TSSE"), CopyrightCode("swr"), 0},
    {F("ULT!"), CopyrightCode("lyr"), F("lyrc")}, {F("USLT"), CopyrightCode("lyr"), F("lyrc")},
    {F("PIC!"), CopyrightCode("url"), 0},         {F("APIC"), CopyrightCode("url"), F("artw")},
};
static_assert(sizeof kFrameTable / sizeof kFrameTable[0] == 39);

// Encodings 1 and 2 hold 16-bit units, so their strings end with two zero bytes; 0 and 3 end with
// one.
bool IsWide(uint8_t encoding) { return encoding == 1 || encoding == 2; }

// The length of the string at data (up to `size` bytes): up to its
// terminator, a 0 byte or, for the 16-bit encodings, a 0 unit on a unit
// boundary; *outNext gets where the bytes after the terminator begin.
uint32_t StringLength(const uint8_t* data, uint32_t size, uint8_t encoding, uint32_t* outNext) {
    if (IsWide(encoding)) {
        // Steps of two keep the test on unit boundaries: in 41 00 00 42 00 00 the zeros at 1 and 2
        // belong to different units, so the length is 4 and the next string begins at 6. The bound
        // i + 1 < size keeps an odd last byte from being read as half a pair.
        for (uint32_t i = 0; i + 1 < size; i += 2) {
            if (data[i] == 0 && data[i + 1] == 0) {
                *outNext = i + 2;
                return i;
            }
        }
        *outNext = size;
        // Without a terminator an odd last byte is left out of the text: 7 bytes give a length of
        // 6, while *outNext is 7 and nothing remains to read.
        return size & ~1u;
    }
    const void* zero = std::memchr(data, 0, size);
    // An empty range ends up here as well, giving length 0 and next 0.
    if (zero == nullptr) {
        *outNext = size;
        return size;
    }
    const uint32_t n = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - data);
    *outNext = n + 1;
    return n;
}

uint32_t WithoutTrailingSpaces(const uint8_t* text, uint32_t length) {
    while (length > 0 && text[length - 1] == ' ') --length;
    return length;
}

// Shifts put the key in big-endian order whatever the host's order is: 'name' becomes 6E 61 6D 65.
void PutKey(OSType key, uint8_t out[4]) {
    out[0] = uint8_t(key >> 24);
    out[1] = uint8_t(key >> 16);
    out[2] = uint8_t(key >> 8);
    out[3] = uint8_t(key);
}

// The text as a metadata item under the key; language frames add their
// language as the item's locale.
void InsertMetadata(MetadataRef metadata, OSType key, uint8_t encoding, const uint8_t* text, uint32_t length,
                    const uint8_t* language) {
    if (metadata == MetadataRef::None || length == 0) return;
    uint8_t keyBytes[4];
    PutKey(key, keyBytes);
    const uint8_t* value = text;
    uint32_t valueSize = length;
    uint32_t dataType = kMetadataDataTypeUtf8;
    Ptr converted = nullptr;
    // Each case sets value, valueSize and dataType. For encodings 2 and 3 value points straight
    // into the caller's text and converted stays null; for 0 and 1 converted owns a buffer that
    // has to live until the insertion below is done.
    switch (encoding) {
    case 0: {
        // Latin-1 through a string object into UTF-8 (at most two bytes a
        // character).
        const StringObject string = StringObjectFromBytes(text, static_cast<Size>(length), kTextEncodingLatin1);
        if (string == StringObject::None) return;
        // A 30-character field gets 61 bytes: two for each character and one for the terminating
        // zero.
        const Size capacity = static_cast<Size>(2 * length + 1);
        converted = PtrAllocClear(capacity);
        Size produced = 0;
        const bool ok = converted != nullptr &&
                        StringObjectFromCStringEncoded(string, kTextEncodingUtf8, reinterpret_cast<char*>(converted),
                                                       capacity, &produced) == 0;
        // Released before ok is tested, so that success and failure both let go of the string
        // exactly once.
        ObjectRelease(string);
        if (!ok) {
            PtrFree(converted);
            return;
        }
        value = reinterpret_cast<const uint8_t*>(converted);
        // The size has to come from the conversion, because characters above 0x7F grow from one
        // byte to two.
        valueSize = static_cast<uint32_t>(produced);
        break;
    }
    case 1: {
        // Little-endian text (mark FF FE) is turned big-endian; only text
        // that then starts with the big-endian mark is kept, without it.
        const uint32_t units = length / 2;
        converted = PtrAllocClear(static_cast<Size>(units * 2 + 1));
        if (converted == nullptr) return;
        // The swap below works in place, so it needs a copy; the caller's bytes are const. Copying
        // units * 2 bytes drops an odd last byte.
        std::memcpy(converted, text, units * 2);
        auto* u = reinterpret_cast<uint8_t*>(converted);
        // FF FE 41 00 becomes FE FF 00 41, and after the mark is skipped the value is 00 41 with a
        // size of 2.
        if (units > 0 && u[0] == 0xFF && u[1] == 0xFE) {
            for (uint32_t i = 0; i < units; ++i) std::swap(u[2 * i], u[2 * i + 1]);
        }
        if (units == 0 || u[0] != 0xFE || u[1] != 0xFF) {
            PtrFree(converted);
            return;
        }
        value = u + 2;
        // At least one unit is certain here, so this cannot wrap; text that is just the mark gives
        // 0 and is not inserted.
        valueSize = units * 2 - 2;
        dataType = kMetadataDataTypeUtf16BigEndian;
        break;
    }
    case 2:
        dataType = kMetadataDataTypeUtf16BigEndian;
        break;
    case 3:
        break;
    default:
        return;
    }
    if (valueSize > 0) {
        MetadataItem item = MetadataItem::None;
        // The locale is set after the insertion because it needs the new item. "XXX" is ID3v2's
        // code for an unknown language and sets none.
        if (MetadataInsertItem(metadata, kMetadataStorageMovie, kMetadataKeyFormatCommon, keyBytes, 4, value,
                               static_cast<Size>(valueSize), dataType, &item) == 0 &&
            language != nullptr && std::memcmp(language, "XXX", 3) != 0) {
            MetadataItemSetProperty(metadata, item, kMetadataItemPropertyClass, kMetadataItemPropertyLocale, 3,
                                    language);
        }
    }
    PtrFree(converted);
}

}  // namespace

// A linear search that returns a pointer into the static table, so the row stays valid and is not
// to be freed. Null means the frame has no target.
const FrameTableRow* FindFrameRow(OSType frameId) {
    for (const FrameTableRow& row : kFrameTable) {
        if (row.frameId == frameId) return &row;
    }
    return nullptr;
}

// A missing metadata object or a key of 0 answers false, which callers read as "nothing there
// yet".
bool MetadataHasKey(MetadataRef metadata, OSType key) {
    if (metadata == MetadataRef::None || key == 0) return false;
    uint8_t keyBytes[4];
    PutKey(key, keyBytes);
    MetadataItem item = MetadataItem::None;
    return MetadataFindItem(metadata, kMetadataKeyFormatCommon, keyBytes, 4, MetadataItem::None, &item) == 0 &&
           item != MetadataItem::None;
}

// Cuts at the first zero byte before trimming spaces; the other order would stop at zero padding
// and keep the spaces in front of it. "Song \0\0\0" goes from 8 to 5 to 4 bytes. An existing item
// of the type is left as it is, so the earlier tag wins.
void AddUserDataText(UserData userData, OSType type, const uint8_t* text, uint32_t length) {
    if (userData == UserData::None) return;
    const void* zero = std::memchr(text, 0, length);
    if (zero != nullptr) length = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - text);
    length = WithoutTrailingSpaces(text, length);
    if (length == 0 || UserDataCountType(userData, type) != 0) return;
    Handle h = nullptr;
    if (HandleFromBytes(text, &h, static_cast<Size>(length)) != 0) return;
    UserDataAddText(userData, h, type, 1, 0);
    // The handle remains this function's own after the add, whether or not the text was taken.
    HandleFree(h);
}

// The text goes into user data alone; metadata is just consulted, so that a value from an earlier
// tag holds back the ID3v1 one. With key 0 the type count in AddUserDataText is the sole guard.
void AddId3v1Field(const TagSinks& sinks, OSType type, OSType key, const uint8_t* text, uint32_t maxLength) {
    if (key != 0 && MetadataHasKey(sinks.metadata, key)) return;
    AddUserDataText(sinks.userData, type, text, maxLength);
}

void HandleTagText(MpegImporterState&, const TagSinks& sinks, OSType frameId, const uint8_t* data,
                   uint32_t length) {
    const FrameTableRow* row = FindFrameRow(frameId);
    if (row == nullptr || data == nullptr) return;
    // A key already present ends the frame for user data too, so TXXX after COMM adds nothing once
    // 'cmmt' exists.
    if (row->metadataKey != 0 && MetadataHasKey(sinks.metadata, row->metadataKey)) return;

    const bool withLanguage = frameId == F("USLT") || frameId == F("ULT!") || frameId == F("COMM") ||
                              frameId == F("COM!");
    const bool withDescription = withLanguage || frameId == F("TXXX") || frameId == F("TXX!") ||
                                 frameId == F("WXXX") || frameId == F("WXX!");
    // Frames without a description must be T frames, which is where PIC! and APIC stop.
    if (!withDescription && (frameId >> 24) != 'T') return;
    const uint32_t head = withLanguage ? 4 : 1;
    // Covers the encoding byte and, for language frames, the three language bytes after it, so the
    // reads below stay inside data and left cannot wrap.
    if (length < head) return;
    const uint8_t encoding = data[0];
    if (encoding > 3) return;
    const uint8_t* language = withLanguage ? data + 1 : nullptr;
    const uint8_t* text = data + head;
    uint32_t left = length - head;
    if (withDescription) {
        uint32_t next = 0;
        const uint32_t descriptionLength = StringLength(text, left, encoding, &next);
        // TXXX shares this type with COMM, so a described TXXX is dropped as well. For WXXX and
        // USLT the description is just skipped and the text kept.
        if (row->userDataType == CopyrightCode("cmt") && descriptionLength != 0) {
            // Only a comment without description is taken; a UTF-16
            // description that is nothing but a byte-order mark is empty.
            const bool onlyMark = encoding == 1 && descriptionLength == 2 &&
                                  ((text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF));
            if (!onlyMark) return;
        }
        // next is at most left, with or without a terminator, so the subtraction cannot wrap.
        text += next;
        left -= next;
    }
    uint32_t ignored = 0;
    // Whatever follows the first terminator is ignored, so a frame with several strings gives its
    // first one.
    const uint32_t textLength = StringLength(text, left, encoding, &ignored);
    if (row->metadataKey != 0) {
        InsertMetadata(sinks.metadata, row->metadataKey, encoding, text, textLength, language);
    }
    // User data takes Latin-1 text alone; the other encodings can reach the movie through a
    // metadata key.
    if (encoding == 0) AddUserDataText(sinks.userData, row->userDataType, text, textLength);
}

}  // namespace mp3import
