// What the tag readers share: the ID3v2 frame table, where text goes (the
// movie's user data and metadata) and the text handler.
#pragma once

#include "importers/mpeg/mp3_import_state.h"

namespace mp3import {

// The user data lists and metadata a tag's text goes into.
struct TagSinks {
    UserData userData = UserData::None;
    MetadataRef metadata = MetadataRef::None;
};

// One row of the frame table: ID3v2 frame id (2.2 ids as the three letters
// and '!') -> user-data type and common metadata key (0 = none).
struct FrameTableRow {
    OSType frameId;
    OSType userDataType;
    OSType metadataKey;
};
const FrameTableRow* FindFrameRow(OSType frameId);

// User-data types: 0xA9 followed by three letters.
constexpr OSType CopyrightCode(const char (&letters)[4]) {
    return (0xA9u << 24) | (uint32_t(uint8_t(letters[0])) << 16) | (uint32_t(uint8_t(letters[1])) << 8) |
           uint32_t(uint8_t(letters[2]));
}

// Parses one piece of ID3v2 frame bytes; answers the bytes of whole frames
// consumed (a frame skipped past the piece counts whole). `piece` may be
// rewritten (de-unsynchronisation).
uint32_t ParseId3v2Frames(MpegImporterState& s, const TagSinks& sinks, uint8_t* piece, uint32_t size,
                          uint8_t version, uint8_t tagFlags, uint32_t capacity);

// The text of one ID3v2 frame into user data and metadata.
void HandleTagText(MpegImporterState& s, const TagSinks& sinks, OSType frameId, const uint8_t* data,
                   uint32_t length);
// One ID3v1 field (Latin-1, up to its 0 byte, trailing spaces dropped) as
// user data of the type, unless the list has such an item or the metadata
// has an item with the key.
void AddId3v1Field(const TagSinks& sinks, OSType type, OSType key, const uint8_t* text, uint32_t maxLength);
bool MetadataHasKey(MetadataRef metadata, OSType key);
// Latin-1 text as a user-data text item of the type, when the list has none
// of that type yet and the text is not empty after trailing spaces go.
void AddUserDataText(UserData userData, OSType type, const uint8_t* text, uint32_t length);

}  // namespace mp3import
