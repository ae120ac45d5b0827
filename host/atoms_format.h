// The byte layout of atom containers and the checked walks over it that
// every atom operation goes through.
//
// A container's bytes, all numbers big-endian:
//   header  {u32 total size, u32 format tag 'vmac', u16 root child count, u16 0}
//   then the root's children, back to back;
//   an atom {u32 size including this header and everything below it,
//            u32 type, u32 id, u16 child count, u16 0}
//           then its data (child count 0) or its children.
// An Atom is the byte offset of its header; 0 is the root (the container
// header). The bytes are often outside data read in place, so nothing here
// trusts a field before checking it against the enclosing sizes.
#pragma once

#include "common/byte_order.h"
#include "platform/atoms.h"

namespace host::atom_format {

inline constexpr uint32_t kFormatTag = FourCharCode("vmac");
inline constexpr int32_t kContainerHeaderSize = 12;
inline constexpr int32_t kAtomHeaderSize = 16;

// Results as the 16-bit codes the atom operations answer.
inline constexpr OSErr kNotFound = static_cast<OSErr>(ErrAtomNotFound);
inline constexpr OSErr kNotLeaf = static_cast<OSErr>(ErrAtomNotLeaf);
inline constexpr OSErr kBadParameter = static_cast<OSErr>(ErrBadParameter);
inline constexpr OSErr kOutOfMemory = static_cast<OSErr>(ErrOutOfMemory);

// The container's bytes as its own header bounds them.
struct Bytes {
    const uint8_t* data = nullptr;
    int32_t size = 0;   // the total-size field, already checked
};

// One atom (or the root) whose header has been checked against its parent.
struct Node {
    int32_t offset = 0;    // of the header; 0 = the root
    int32_t payload = 0;   // first byte after the header: data or first child
    int32_t end = 0;       // one past the last byte of the atom and its subtree
    AtomType type = 0;
    AtomID id = 0;
    int32_t childCount = 0;
    int32_t depth = 0;     // 0 = the root

    bool IsRoot() const { return offset == 0; }
    // A leaf holds data; the root never does, even when it has no children.
    bool IsLeaf() const { return !IsRoot() && childCount == 0; }
    int32_t DataSize() const { return end - payload; }
};

// The atoms from the root's child down to a located atom, for edits that
// must fix the size of every enclosing atom.
struct Path {
    int32_t length = 0;                  // 0 when the located atom is the root
    int32_t offsets[kAtomMaxDepth] = {};   // offsets[length - 1] is the atom itself
};

// Checks the container header that *container points at: a non-null
// master pointer, a total size of at least the header size and at most
// 2^31 - 1, and the format tag. Uses no memory-manager call.
OSErr ReadContainer(AtomContainer container, Bytes* out);

Node RootNode(const Bytes& bytes);

// Checks parent's children as a whole: each header inside what is left of
// the parent, each size at least a header, as many atoms as the child count
// says and together exactly filling the parent, within the depth limit.
// A leaf passes (it has no children); the root must be exactly filled.
OSErr CheckChildren(const Bytes& bytes, const Node& parent);

// Steps through the children of a parent that passed CheckChildren.
class ChildWalk {
  public:
    ChildWalk(const Bytes& bytes, const Node& parent);
    bool Next(Node* child);

  private:
    Bytes bytes_;
    int32_t childDepth_;
    int32_t parentEnd_;
    int32_t position_;
    int32_t remaining_;
};

// Finds the atom whose header is at offset atom by walking from the root,
// checking every sibling list on the way. kNotFound when no atom header
// starts there, ErrAtomContainerBad when the walk meets broken bytes.
OSErr Locate(const Bytes& bytes, Atom atom, Node* out, Path* path = nullptr);

// Checks the atom's whole subtree (every level), as a copy of it needs.
OSErr CheckSubtree(const Bytes& bytes, const Node& node);

}  // namespace host::atom_format
