// Framework atom containers: trees of typed, numbered atoms whose leaf data
// is opaque bytes (big-endian by convention; readers swap).
//
// A container is a handle. Read operations work on nothing but the bytes the
// handle's master pointer refers to, so a caller may build a "handle" from
// the address of its own pointer to bytes it holds (a lent sample, a frame)
// and read them in place. The bytes carry their own size; reads never trust
// anything inside them without checking it against that size.
#pragma once

#include "platform/types.h"

using AtomContainer = Handle;
using Atom = int32_t;       // 0 = the root; otherwise a reference into the container
using AtomID = int32_t;
using AtomType = FourCC;

inline constexpr Atom kAtomRoot = 0;

// Rules every operation keeps:
// - Ids are unique per type under one parent. Inserting with id 0 gives the
//   smallest positive id not yet used by a child of that type under that
//   parent (negative ids may be given, but are never chosen).
// - Indexes count the children of one type under one parent, in stored
//   order, from 1.
// - An atom holds either data or children, never both; the root never holds
//   data. A leaf that holds no data (0 bytes) may take children; a leaf
//   holding data may not (ErrAtomHasData).
// - Atoms nest at most kAtomMaxDepth deep (the root's children are at depth
//   1), one parent holds at most kAtomMaxChildren children, and a container
//   stays below 2 GB (beyond any of these: ErrAtomContainerFull).
// - An Atom is valid until the container next changes: an edit may move the
//   atoms after the place it changed.
// - An Atom that names no atom answers ErrAtomNotFound (0 from the count
//   and find operations). A reference is checked by walking from the root,
//   never trusted as it stands.
// - A container whose bytes break the format (total size, format tag, atom
//   sizes, child counts, nesting) answers ErrAtomContainerBad (0 from the
//   count and find operations). Reads check the part of the tree they walk:
//   the whole list of siblings at every level from the root down to the
//   atom named, and the children of the parent asked about. A copy into a
//   new container checks the whole subtree it copies.
// - A null container, a container whose master pointer is null, a null out
//   pointer the operation needs, a negative size or index, or data missing
//   for a positive size answer ErrBadParameter (-50).
// - Failed operations change nothing, neither the container nor the out
//   parameters, except that AtomCopyDataRange's copied count and the new
//   container of AtomContainerNew and AtomCopyToNewContainer become 0.
//
// Caller's contract for fake handles (the address of the caller's own
// pointer to bytes): the bytes must really be as long as the total size
// they claim, and at least the 4 bytes of that size; nothing else is relied
// on. Only reads and lock/unlock may be used on a fake handle; insert, set
// data, remove and free need a handle of the memory manager (an edit of a
// handle that holds fewer bytes than the header claims, as a fake appears
// to the memory manager, answers ErrAtomContainerBad). Lock and unlock touch
// the memory manager only for containers made by AtomContainerNew or
// AtomCopyToNewContainer, which are locked while the lock count is above 0
// (and stay locked after it if their owner had locked them); any other
// handle only gets the count kept. Free a container with AtomContainerFree,
// which accepts 0.
inline constexpr int32_t kAtomMaxDepth = 64;
inline constexpr int32_t kAtomMaxChildren = 32767;

// Results of ours (the framework leaves them open).
inline constexpr OSErr ErrAtomDuplicateID = -3100;    // that parent already has a child of that type and id
inline constexpr OSErr ErrAtomHasData = -3101;        // children asked for under a leaf holding data
inline constexpr OSErr ErrAtomContainerBad = -3102;   // the bytes break the container format
inline constexpr OSErr ErrAtomContainerFull = -3103;  // deeper than kAtomMaxDepth, more than kAtomMaxChildren children, or 2 GB
inline constexpr OSErr ErrAtomNotLocked = -3104;      // data pointer asked for, or unlock, while the lock count is 0
inline constexpr OSErr ErrAtomDataTooShort = -3105;   // AtomCopyDataRange without acceptShorter on a shorter leaf

OSErr AtomContainerNew(AtomContainer* out);
OSErr AtomContainerFree(AtomContainer container);
OSErr AtomContainerLock(AtomContainer container);
OSErr AtomContainerUnlock(AtomContainer container);

int16_t AtomCountChildrenOfType(AtomContainer container, Atom parent, AtomType type);
// index counts from 1 among the children of that type; 0 when there is none.
Atom AtomFindChildByIndex(AtomContainer container, Atom parent, AtomType type, int16_t index,
                          AtomID* outId);
Atom AtomFindChildByID(AtomContainer container, Atom parent, AtomType type, AtomID id,
                       int16_t* outIndex);
// Next child of any type after previous (0 = the first); *outNext = 0 past
// the last. A previous that is no child of parent answers ErrAtomNotFound.
OSErr AtomNextChildAnyType(AtomContainer container, Atom parent, Atom previous, Atom* outNext);
// The type, id and child count of an atom (type and id 0 for the root); any
// out pointer may be null.
OSErr AtomGetInfo(AtomContainer container, Atom atom, AtomType* outType, AtomID* outId,
                  int16_t* outChildCount);

// Copies count bytes of a leaf's data. With acceptShorter 0 a leaf shorter
// than count is an error; with 1 (any other value) what it has is copied.
// *outCopied (may be null) receives the number of bytes copied. Never
// copies beyond the leaf. The root and atoms with children answer
// ErrAtomNotLeaf, here and in the other two data reads.
OSErr AtomCopyDataRange(AtomContainer container, Atom atom, int32_t acceptShorter, Size count,
                        void* destination, Size* outCopied);
// Sizes destination (a handle of the memory manager, not the container) to
// the leaf's data and copies it.
OSErr AtomCopyDataToHandle(AtomContainer container, Atom atom, Handle destination);
// Only between AtomContainerLock and AtomContainerUnlock (else
// ErrAtomNotLocked); the pointer is into the container's bytes and lasts
// while it stays locked and unchanged.
OSErr AtomGetDataPointer(AtomContainer container, Atom atom, Size* outSize, Ptr* outData);

// id 0 = a new unique id; index 0 = after the last child of that type (at
// the end when there is none); index k = before the k-th child of that
// type, so the new atom becomes the k-th; k = count + 1 is the same as 0, a
// larger k answers ErrAtomNotFound. outAtom may be null.
OSErr AtomInsertChild(AtomContainer container, Atom parent, AtomType type, AtomID id,
                      int16_t index, Size size, const void* data, Atom* outAtom);
// Replaces a leaf's data, resizing it. data may lie in the container itself.
OSErr AtomSetData(AtomContainer container, Atom atom, Size size, const void* data);
// Removes an atom with its subtree; the root cannot be removed (-50).
OSErr AtomRemove(AtomContainer container, Atom atom);
// Removes all children, leaving an empty leaf; a leaf is left as it is.
// 0 empties the container.
OSErr AtomRemoveChildren(AtomContainer container, Atom atom);
// A new container whose only root child is a copy of atom with its subtree
// (type and id kept); for the root, a copy of the whole container.
OSErr AtomCopyToNewContainer(AtomContainer container, Atom atom, AtomContainer* outNew);
