// The sprite track's settings, kept in the media's property atoms.
#include <cstring>

#include "media/sprite/sprite_settings.h"

namespace sprt {
namespace {

// Reads the atom of the type (ID 1) when it has exactly `size` bytes.
bool ReadSetting(AtomContainer c, AtomType type, Size size, uint8_t* out) {
    const Atom atom = AtomFindChildByID(c, kAtomRoot, type, 1, nullptr);
    if (atom == 0) return false;
    Size have = 0;
    Ptr data = nullptr;
    // The pointer leads into the container's own bytes, so the lock is held until the copy is
    // done.
    AtomContainerLock(c);
    // A leaf of another size counts as absent: nothing is copied and the caller's default stands.
    const bool exact = AtomGetDataPointer(c, atom, &have, &data) == 0 && have == size;
    if (exact) std::memcpy(out, data, static_cast<size_t>(size));
    AtomContainerUnlock(c);
    return exact;
}

}  // namespace

AtomContainer ReadMediaProperties(Media media) {
    AtomContainer c = nullptr;
    if (MediaGetPropertyAtom(media, &c) != 0 || c == nullptr) return nullptr;
    // The atom operations trust the size a container's header claims; the
    // container comes from the movie, so one whose bytes fall short of its
    // claim is not read at all.
    const Size have = HandleGetSize(c);
    // The test for four bytes comes first because the claimed size is read from the first four. A
    // claim of 100 in an 80-byte handle is refused, while 100 in 120 passes.
    if (have < 4 || *c == nullptr || LoadBigEndian32(reinterpret_cast<const uint8_t*>(*c)) > static_cast<uint32_t>(have)) {
        AtomContainerFree(c);
        return nullptr;
    }
    return c;
}

// Fields not named here start at zero, so the background is black. The depth mode comes from the
// caller, which lets an absent atom leave it as it was.
TrackSettings DefaultSettings(int16_t depthMode) {
    TrackSettings t{};
    t.sampleFormat = 2;
    t.visible = 1;
    t.idleFrequency = 0xFFFFFFFFu;
    t.depthMode = depthMode;
    return t;
}

// Overwrites just the fields whose atoms are found, so the settings must hold their defaults
// beforehand. A null container changes nothing and answers false.
bool ParseSettings(AtomContainer c, TrackSettings* t) {
    if (c == nullptr) return false;
    // Six bytes fit the largest setting, the colour. The buffer is shared, and each use waits for
    // its own read to succeed.
    uint8_t b[6];
    if (ReadSetting(c, 101, 6, b)) t->background = RGBColorRecord{LoadBigEndian16(b), LoadBigEndian16(b + 2), LoadBigEndian16(b + 4)};
    if (ReadSetting(c, 102, 2, b)) t->offscreenDepth = LoadBigEndian16(b);
    if (ReadSetting(c, 103, 4, b)) t->sampleFormat = LoadBigEndian32(b);
    if (ReadSetting(c, 104, 1, b)) t->scaleSprites = b[0];
    if (ReadSetting(c, 105, 1, b)) t->hasActions = b[0];
    if (ReadSetting(c, 106, 1, b)) t->visible = b[0];
    if (ReadSetting(c, 108, 2, b)) t->hitTestMode = LoadBigEndian16(b);
    if (ReadSetting(c, 109, 2, b)) t->depthMode = static_cast<int16_t>(LoadBigEndian16(b));
    const bool frequency = ReadSetting(c, 107, 4, b);
    if (frequency) t->idleFrequency = LoadBigEndian32(b);
    return frequency;
}

void ReadTrackSettings(SpriteHandlerState* s) {
    AtomContainerFree(s->mediaProperties);
    s->mediaProperties = ReadMediaProperties(s->media);
    // Starting from defaults means a setting whose atom has gone returns to its default instead of
    // keeping the state's old value, the depth mode excepted.
    TrackSettings t = DefaultSettings(s->depthMode);
    const bool frequency = ParseSettings(s->mediaProperties, &t);
    s->backgroundColor = t.background;
    s->offscreenDepth = t.offscreenDepth;
    s->sampleFormat = t.sampleFormat;
    s->scaleSprites = t.scaleSprites;
    s->hasActions = t.hasActions;
    s->visible = t.visible;
    s->hitTestMode = t.hitTestMode;
    s->depthMode = t.depthMode;
    s->idleFrequency = t.idleFrequency;
    if (frequency) IdleSoon(s);
}

// Covers the same nine fields that ParseSettings can fill. A field added there must be compared
// here too, or a change in it goes unnoticed.
bool SettingsEqual(const SpriteHandlerState* s, const TrackSettings& t) {
    return t.sampleFormat == s->sampleFormat && t.background.red == s->backgroundColor.red &&
           t.background.green == s->backgroundColor.green && t.background.blue == s->backgroundColor.blue &&
           t.offscreenDepth == s->offscreenDepth && t.scaleSprites == s->scaleSprites &&
           t.hasActions == s->hasActions && t.visible == s->visible && t.hitTestMode == s->hitTestMode &&
           t.depthMode == s->depthMode && t.idleFrequency == s->idleFrequency;
}

}  // namespace sprt
