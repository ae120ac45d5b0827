// Feeds arbitrary bytes to every read operation of the atom containers,
// read in place through a fake handle as components read lent samples and
// frame data. The input sits in a block of exactly its size, so the
// sanitizer catches any read outside it.
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/atoms.h"
#include "platform/memory.h"

namespace {

constexpr int kMaxWalkDepth = kAtomMaxDepth + 2;   // a little past the limit, to see it hold
// Keeps the quadratic find-by-index walks of wide inputs quick.
constexpr int kMaxChildrenVisited = 512;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void ReadLeaf(AtomContainer container, Atom atom, Handle scratch) {
    uint8_t buffer[64];
    Size copied = -1;
    const OSErr shortResult = AtomCopyDataRange(container, atom, 0, sizeof buffer, buffer, &copied);
    Check(shortResult != noErr || copied == Size{sizeof buffer});
    const OSErr anyResult = AtomCopyDataRange(container, atom, 1, sizeof buffer, buffer, &copied);
    Check(anyResult != noErr ? copied == 0 : copied >= 0 && copied <= Size{sizeof buffer});

    Size size = -1;
    Ptr data = nullptr;
    if (AtomContainerLock(container) == noErr) {
        if (AtomGetDataPointer(container, atom, &size, &data) == noErr) {
            Check(anyResult == noErr);
            // Touch every byte handed out: it must all lie inside the input.
            volatile uint8_t sum = 0;
            for (Size i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t*>(data)[i]);
            (void)sum;
            Check(size >= copied);
        }
        Check(AtomContainerUnlock(container) == noErr);
    }
    if (scratch != nullptr && AtomCopyDataToHandle(container, atom, scratch) == noErr) {
        Check(HandleGetSize(scratch) == size);
    }
}

void CopyOut(AtomContainer container, Atom atom) {
    AtomContainer copy = nullptr;
    if (AtomCopyToNewContainer(container, atom, &copy) != noErr) {
        Check(copy == nullptr);
        return;
    }
    // A copy is sound all the way down, so its first child reads back.
    Atom first = 0;
    Check(AtomNextChildAnyType(copy, kAtomRoot, 0, &first) == noErr);
    Check(atom == kAtomRoot || first != 0);
    AtomContainerFree(copy);
}

void Walk(AtomContainer container, Atom parent, int depth, Handle scratch) {
    if (depth > kMaxWalkDepth) return;
    int16_t childCount = 0;
    if (AtomGetInfo(container, parent, nullptr, nullptr, &childCount) != noErr) return;
    ReadLeaf(container, parent, scratch);
    CopyOut(container, parent);

    AtomType typesBefore[kMaxChildrenVisited];
    Atom child = 0;
    int visited = 0;
    bool walkedToTheEnd = false;
    while (visited < kMaxChildrenVisited) {
        if (AtomNextChildAnyType(container, parent, child, &child) != noErr) break;
        if (child == 0) {
            walkedToTheEnd = true;
            break;
        }
        AtomType type = 0;
        AtomID id = 0;
        Check(AtomGetInfo(container, child, &type, &id, nullptr) == noErr);

        // The same child again by its type and index among that type...
        int16_t index = 1;
        for (int i = 0; i < visited; ++i) index = static_cast<int16_t>(index + (typesBefore[i] == type));
        typesBefore[visited++] = type;
        AtomID indexedId = 0;
        Check(AtomFindChildByIndex(container, parent, type, index, &indexedId) == child);
        Check(indexedId == id);
        const int16_t ofType = AtomCountChildrenOfType(container, parent, type);
        Check(ofType >= index);
        // ...and by its id: outside bytes may repeat an id, so the first
        // of them answers, at an index no later than this one.
        int16_t idIndex = 0;
        const Atom byId = AtomFindChildByID(container, parent, type, id, &idIndex);
        Check(byId != 0 && idIndex >= 1 && idIndex <= index);
        Check(AtomFindChildByIndex(container, parent, type, idIndex, nullptr) == byId);

        Walk(container, child, depth + 1, scratch);
    }
    if (walkedToTheEnd) Check(visited == childCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the input's bytes, on the heap: nothing to read beyond them.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(bytes.get(), data, size);
    // A header claims at least 4 bytes for its size field; shorter inputs
    // cannot even state one, which is the caller's side of the contract.
    if (size < 4) return 0;
    // The caller's contract: the bytes are as long as they claim. An input
    // claiming more is held to it by claiming its own length instead.
    const uint32_t claimed = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                             (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
    if (claimed > size) {
        bytes[0] = static_cast<uint8_t>(size >> 24);
        bytes[1] = static_cast<uint8_t>(size >> 16);
        bytes[2] = static_cast<uint8_t>(size >> 8);
        bytes[3] = static_cast<uint8_t>(size);
    }

    uint8_t* pointer = bytes.get();
    const AtomContainer fake = &pointer;
    Handle scratch = HandleAlloc(0);
    Walk(fake, kAtomRoot, 0, scratch);

    // References nowhere near an atom, and every offset of a small input.
    for (const Atom odd : {-1, 1, 11, 12, 13, static_cast<Atom>(size), INT32_MAX}) {
        AtomType type = 0;
        AtomGetInfo(fake, odd, &type, nullptr, nullptr);
        ReadLeaf(fake, odd, scratch);
    }
    if (size <= 512) {
        for (Atom offset = 0; offset < static_cast<Atom>(size); ++offset) ReadLeaf(fake, offset, nullptr);
    }
    HandleFree(scratch);
    return 0;
}
