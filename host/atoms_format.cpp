// Checked walks over the atom-container layout of atoms_format.h.
#include "host/atoms_format.h"

namespace host::atom_format {

namespace {

// Reads the header of an atom at depth that must lie in [offset, limit).
OSErr ReadAtom(const Bytes& bytes, int32_t offset, int32_t limit, int32_t depth, Node* out) {
    if (offset < kContainerHeaderSize || limit > bytes.size || limit - offset < kAtomHeaderSize) {
        return ErrAtomContainerBad;
    }
    const uint8_t* header = bytes.data + offset;
    const uint32_t size = LoadBigEndian32(header);
    if (size < uint32_t{kAtomHeaderSize} || size > uint32_t(limit - offset)) return ErrAtomContainerBad;
    const int32_t childCount = LoadBigEndian16(header + 12);
    if (childCount > kAtomMaxChildren) return ErrAtomContainerBad;
    if (childCount > 0) {
        // Children one level below the deepest allowed, or more of them
        // than even empty headers could fit, mean the bytes lie.
        if (depth >= kAtomMaxDepth) return ErrAtomContainerBad;
        if (int64_t{childCount} * kAtomHeaderSize > int64_t{size} - kAtomHeaderSize) return ErrAtomContainerBad;
    }
    out->offset = offset;
    out->payload = offset + kAtomHeaderSize;
    out->end = offset + static_cast<int32_t>(size);
    out->type = LoadBigEndian32(header + 4);
    out->id = static_cast<AtomID>(LoadBigEndian32(header + 8));
    out->childCount = childCount;
    out->depth = depth;
    return noErr;
}

}  // namespace

OSErr ReadContainer(AtomContainer container, Bytes* out) {
    if (container == nullptr || *container == nullptr) return kBadParameter;
    const uint8_t* data = *container;
    // The total-size field is all we know of the block's length: reading
    // the rest of the header is only safe once it says the header is there.
    const uint32_t total = LoadBigEndian32(data);
    if (total < uint32_t{kContainerHeaderSize} || total > uint32_t{INT32_MAX}) return ErrAtomContainerBad;
    if (LoadBigEndian32(data + 4) != kFormatTag) return ErrAtomContainerBad;
    if (LoadBigEndian16(data + 8) > kAtomMaxChildren) return ErrAtomContainerBad;
    out->data = data;
    out->size = static_cast<int32_t>(total);
    return noErr;
}

Node RootNode(const Bytes& bytes) {
    Node root;
    root.offset = 0;
    root.payload = kContainerHeaderSize;
    root.end = bytes.size;
    root.childCount = LoadBigEndian16(bytes.data + 8);
    root.depth = 0;
    return root;
}

OSErr CheckChildren(const Bytes& bytes, const Node& parent) {
    if (parent.IsLeaf()) return noErr;
    int32_t position = parent.payload;
    for (int32_t i = 0; i < parent.childCount; ++i) {
        Node child;
        const OSErr err = ReadAtom(bytes, position, parent.end, parent.depth + 1, &child);
        if (err != noErr) return err;
        position = child.end;
    }
    return position == parent.end ? noErr : ErrAtomContainerBad;
}

ChildWalk::ChildWalk(const Bytes& bytes, const Node& parent)
    : bytes_(bytes),
      childDepth_(parent.depth + 1),
      parentEnd_(parent.end),
      position_(parent.payload),
      remaining_(parent.IsLeaf() ? 0 : parent.childCount) {}

bool ChildWalk::Next(Node* child) {
    if (remaining_ <= 0) return false;
    // The list was checked, so this only fails if the caller skipped the
    // check; stopping is then the safe answer.
    if (ReadAtom(bytes_, position_, parentEnd_, childDepth_, child) != noErr) {
        remaining_ = 0;
        return false;
    }
    position_ = child->end;
    --remaining_;
    return true;
}

OSErr Locate(const Bytes& bytes, Atom atom, Node* out, Path* path) {
    Node node = RootNode(bytes);
    int32_t length = 0;
    if (atom != kAtomRoot) {
        // No range test first: a reference outside the tree is simply found
        // in no child, and broken bytes on the way answer as such.
        for (;;) {
            const OSErr err = CheckChildren(bytes, node);
            if (err != noErr) return err;
            ChildWalk walk(bytes, node);
            Node child;
            bool inside = false;
            while (walk.Next(&child)) {
                if (atom >= child.offset && atom < child.end) {
                    inside = true;
                    break;
                }
            }
            if (!inside) return kNotFound;
            // ReadAtom bounds the depth already; this keeps the path in range
            // on its own.
            if (length == kAtomMaxDepth) return ErrAtomContainerBad;
            ++length;
            if (path != nullptr) path->offsets[length - 1] = child.offset;
            if (child.offset == atom) {
                node = child;
                break;
            }
            // Inside a header or a leaf's data is not an atom.
            if (atom < child.payload || child.IsLeaf()) return kNotFound;
            node = child;
        }
    }
    if (path != nullptr) path->length = length;
    *out = node;
    return noErr;
}

OSErr CheckSubtree(const Bytes& bytes, const Node& node) {
    OSErr err = CheckChildren(bytes, node);
    if (err != noErr) return err;
    ChildWalk walk(bytes, node);
    Node child;
    while (walk.Next(&child)) {
        if (child.childCount == 0) continue;
        // Recursion is bounded by kAtomMaxDepth, which ReadAtom enforces.
        err = CheckSubtree(bytes, child);
        if (err != noErr) return err;
    }
    return noErr;
}

}  // namespace host::atom_format
