// Atom containers: the operations that change a container (insert, set
// data, remove, remove children).
//
// They need a handle of the memory manager: they resize it with
// HandleSetSize, which moves an unlocked handle whenever it grows, so no
// pointer into the bytes is kept across a resize. Each one checks
// everything it relies on before the first byte changes, and grows the
// handle before moving anything, so a failure leaves the container as it
// was.
#include <cstring>

#include "host/atoms_format.h"
#include "platform/atoms.h"
#include "platform/memory.h"

using namespace host::atom_format;

namespace {

// Checks the container for an edit: its header, and that the handle
// really holds the bytes the header claims.
OSErr OpenForEdit(AtomContainer container, Bytes* bytes) {
    const OSErr err = ReadContainer(container, bytes);
    if (err != noErr) return err;
    return HandleGetSize(container) < bytes->size ? ErrAtomContainerBad : noErr;
}

// An edit's target: the checked container and the atom found in it, with
// the path of atoms that hold it.
OSErr OpenAtomForEdit(AtomContainer container, Atom atom, Bytes* bytes, Node* node, Path* path) {
    const OSErr err = OpenForEdit(container, bytes);
    if (err != noErr) return err;
    return Locate(*bytes, atom, node, path);
}

// Grows the handle to total bytes (a shrink when it carries spare bytes).
OSErr ResizeForGrowth(AtomContainer container, int32_t total) {
    HandleSetSize(container, total);
    const OSErr err = MemLastError();
    if (err != noErr) return err;
    return HandleGetSize(container) == total ? noErr : kOutOfMemory;
}

// Moves the bytes from `from` to the old end by delta, for room (delta > 0)
// or to close a gap (delta < 0, the gap being [from + delta, from)). The
// handle must already hold max(old, new) bytes.
void ShiftTail(uint8_t* data, int32_t oldTotal, int32_t from, int32_t delta) {
    std::memmove(data + from + delta, data + from, static_cast<size_t>(oldTotal - from));
}

// Adds delta to the size of the first count atoms of path (all of them lie
// before any shifted bytes) and to the total size.
void AdjustSizes(uint8_t* data, const Path& path, int32_t count, int32_t delta) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* size = data + path.offsets[i];
        StoreBigEndian32(size, static_cast<uint32_t>(static_cast<int32_t>(LoadBigEndian32(size)) + delta));
    }
    StoreBigEndian32(data, static_cast<uint32_t>(static_cast<int32_t>(LoadBigEndian32(data)) + delta));
}

// The child count field of an atom or of the root.
uint8_t* ChildCountField(uint8_t* data, int32_t atom) { return data + (atom == kAtomRoot ? 8 : atom + 12); }

// Data the caller passes may lie in the container's own block (a pointer
// from AtomGetDataPointer); the edit moves those bytes, so take a copy
// first. Frees the copy when it goes.
class SourceBytes {
  public:
    SourceBytes(AtomContainer container, const void* data, Size size) : data_(data) {
        if (size <= 0 || data == nullptr) return;
        const auto begin = reinterpret_cast<uintptr_t>(*container);
        const auto end = begin + static_cast<uintptr_t>(HandleGetSize(container));
        const auto first = reinterpret_cast<uintptr_t>(data);
        if (first + static_cast<uintptr_t>(size) <= begin || first >= end) return;
        copy_ = PtrAlloc(size);
        if (copy_ == nullptr) {
            failed_ = true;
            return;
        }
        std::memcpy(copy_, data, static_cast<size_t>(size));
        data_ = copy_;
    }
    ~SourceBytes() { PtrFree(copy_); }
    SourceBytes(const SourceBytes&) = delete;
    SourceBytes& operator=(const SourceBytes&) = delete;

    bool Failed() const { return failed_; }
    const void* Data() const { return data_; }

  private:
    const void* data_;
    Ptr copy_ = nullptr;
    bool failed_ = false;
};

// Where a new child of type goes and which id it gets, from one walk over
// the parent's (checked) children.
struct Placement {
    int32_t offset = 0;
    AtomID id = 0;
};

OSErr PlaceChild(const Bytes& bytes, const Node& parent, AtomType type, AtomID id, int16_t index,
                 Placement* out) {
    // Ids in use among that type: the smallest unused positive id is at
    // most one more than the number of children of that type.
    constexpr int32_t kIdBits = kAtomMaxChildren + 2;
    uint64_t used[(kIdBits + 63) / 64] = {};
    int32_t ofType = 0;
    int32_t before = 0;          // offset of the index-th child of that type
    int32_t afterLastOfType = 0;
    ChildWalk walk(bytes, parent);
    Node child;
    while (walk.Next(&child)) {
        if (child.type != type) continue;
        ++ofType;
        if (id != 0 && child.id == id) return ErrAtomDuplicateID;
        if (child.id > 0 && child.id < kIdBits) used[child.id / 64] |= uint64_t{1} << (child.id % 64);
        if (ofType == index) before = child.offset;
        afterLastOfType = child.end;
    }
    if (index > ofType + 1) return kNotFound;
    if (before != 0) {
        out->offset = before;
    } else {
        out->offset = ofType > 0 ? afterLastOfType : parent.end;
    }
    out->id = id;
    if (id == 0) {
        AtomID candidate = 1;
        while (used[candidate / 64] & (uint64_t{1} << (candidate % 64))) ++candidate;
        out->id = candidate;
    }
    return noErr;
}

}  // namespace

OSErr AtomInsertChild(AtomContainer container, Atom parent, AtomType type, AtomID id,
                      int16_t index, Size size, const void* data, Atom* outAtom) {
    if (size < 0 || (size > 0 && data == nullptr) || index < 0) return kBadParameter;
    Bytes bytes;
    Node node;
    Path path;
    OSErr err = OpenAtomForEdit(container, parent, &bytes, &node, &path);
    if (err != noErr) return err;
    if (node.IsLeaf() && node.DataSize() > 0) return ErrAtomHasData;
    if (node.depth >= kAtomMaxDepth || node.childCount >= kAtomMaxChildren) return ErrAtomContainerFull;
    err = CheckChildren(bytes, node);
    if (err != noErr) return err;
    Placement place;
    err = PlaceChild(bytes, node, type, id, index, &place);
    if (err != noErr) return err;

    if (int64_t{bytes.size} + kAtomHeaderSize + size > INT32_MAX) return ErrAtomContainerFull;
    const int32_t added = kAtomHeaderSize + size;
    const int32_t oldTotal = bytes.size;
    SourceBytes source(container, data, size);
    if (source.Failed()) return kOutOfMemory;
    err = ResizeForGrowth(container, oldTotal + added);
    if (err != noErr) return err;

    uint8_t* out = *container;
    ShiftTail(out, oldTotal, place.offset, added);
    uint8_t* header = out + place.offset;
    StoreBigEndian32(header, static_cast<uint32_t>(added));
    StoreBigEndian32(header + 4, type);
    StoreBigEndian32(header + 8, static_cast<uint32_t>(place.id));
    StoreBigEndian16(header + 12, 0);
    StoreBigEndian16(header + 14, 0);
    if (size > 0) std::memcpy(header + kAtomHeaderSize, source.Data(), static_cast<size_t>(size));
    uint8_t* count = ChildCountField(out, node.offset);
    StoreBigEndian16(count, static_cast<uint16_t>(LoadBigEndian16(count) + 1));
    AdjustSizes(out, path, path.length, added);
    if (outAtom != nullptr) *outAtom = place.offset;
    return noErr;
}

OSErr AtomSetData(AtomContainer container, Atom atom, Size size, const void* data) {
    if (size < 0 || (size > 0 && data == nullptr)) return kBadParameter;
    Bytes bytes;
    Node node;
    Path path;
    OSErr err = OpenAtomForEdit(container, atom, &bytes, &node, &path);
    if (err != noErr) return err;
    if (!node.IsLeaf()) return kNotLeaf;

    const int32_t delta = size - node.DataSize();
    if (int64_t{bytes.size} + delta > INT32_MAX) return ErrAtomContainerFull;
    const int32_t oldTotal = bytes.size;
    SourceBytes source(container, data, size);
    if (source.Failed()) return kOutOfMemory;
    if (delta > 0) {
        err = ResizeForGrowth(container, oldTotal + delta);
        if (err != noErr) return err;
    }
    uint8_t* out = *container;
    if (delta != 0) ShiftTail(out, oldTotal, node.end, delta);
    if (size > 0) std::memmove(out + node.payload, source.Data(), static_cast<size_t>(size));
    AdjustSizes(out, path, path.length, delta);
    // The container is complete at its new size already; a shrink that the
    // memory manager refuses only leaves spare bytes after it.
    if (delta < 0) HandleSetSize(container, oldTotal + delta);
    return noErr;
}

OSErr AtomRemove(AtomContainer container, Atom atom) {
    if (atom == kAtomRoot) return kBadParameter;   // AtomRemoveChildren(container, 0) empties it
    Bytes bytes;
    Node node;
    Path path;
    OSErr err = OpenAtomForEdit(container, atom, &bytes, &node, &path);
    if (err != noErr) return err;

    const int32_t removed = node.end - node.offset;
    const int32_t parent = path.length >= 2 ? path.offsets[path.length - 2] : kAtomRoot;
    uint8_t* out = *container;
    ShiftTail(out, bytes.size, node.end, -removed);
    uint8_t* count = ChildCountField(out, parent);
    StoreBigEndian16(count, static_cast<uint16_t>(LoadBigEndian16(count) - 1));
    AdjustSizes(out, path, path.length - 1, -removed);
    HandleSetSize(container, bytes.size - removed);
    return noErr;
}

OSErr AtomRemoveChildren(AtomContainer container, Atom atom) {
    Bytes bytes;
    Node node;
    Path path;
    OSErr err = OpenAtomForEdit(container, atom, &bytes, &node, &path);
    if (err != noErr) return err;
    // A leaf has no children to remove, whatever data it holds. The root
    // is emptied even when its count is 0, which also drops bytes that
    // should not be there.
    if (node.IsLeaf()) return noErr;

    // Only the atom's own size was checked, not its children: that is all
    // that removing them as one block relies on.
    const int32_t removed = node.end - node.payload;
    uint8_t* out = *container;
    ShiftTail(out, bytes.size, node.end, -removed);
    StoreBigEndian16(ChildCountField(out, node.offset), 0);
    AdjustSizes(out, path, path.length, -removed);
    if (removed > 0) HandleSetSize(container, bytes.size - removed);
    return noErr;
}
