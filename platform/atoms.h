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
//   parent.
// - Indexes count the children of one type under one parent, in stored
//   order, from 1.
// - An atom holds either data or children, never both. A leaf that holds no
//   data (0 bytes) may take children; a leaf holding data may not.
// - Atoms nest at most kAtomMaxDepth deep (the root's children are at depth
//   1), and one parent holds at most kAtomMaxChildren children.
// - A container whose bytes break the format (total size, format tag, atom
//   sizes, child counts, nesting) answers ErrAtomContainerBad from the
//   operations that return a result, 0 from the count and find operations.
//   Reads only check the part of the tree they walk: the path from the root
//   to the atoms named and the children of the parent asked about.
// - Failed operations change nothing: no container, no out parameter except
//   AtomCopyDataRange's copied count (0) and the new container of
//   AtomCopyToNewContainer (0).
//
// Caller's contract for fake handles (the address of the caller's own
// pointer to bytes): the bytes must really be as long as the total size
// they claim; that is all the reads rely on. Only reads and lock/unlock may
// be used on a fake handle; insert, set data, remove and free need a handle
// of the memory manager. Lock and unlock touch the memory manager only for
// containers made by AtomContainerNew or AtomCopyToNewContainer (those are
// locked while the lock count is above 0); for any other handle they keep
// the count alone. Free a container with AtomContainerFree.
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
// Next child of any type after previous (0 = the first); *outNext = 0 past the last.
OSErr AtomNextChildAnyType(AtomContainer container, Atom parent, Atom previous, Atom* outNext);
// The type and id of an atom (0 for the root).
OSErr AtomGetInfo(AtomContainer container, Atom atom, AtomType* outType, AtomID* outId,
                  int16_t* outChildCount);

// Copies count bytes of a leaf's data. With acceptShorter 0 a leaf shorter
// than count is an error; with 1 what it has is copied. *outCopied (may be
// null) receives the number of bytes copied.
OSErr AtomCopyDataRange(AtomContainer container, Atom atom, int32_t acceptShorter, Size count,
                        void* destination, Size* outCopied);
OSErr AtomCopyDataToHandle(AtomContainer container, Atom atom, Handle destination);
// Only between AtomContainerLock and AtomContainerUnlock.
OSErr AtomGetDataPointer(AtomContainer container, Atom atom, Size* outSize, Ptr* outData);

// id 0 = a new unique id; index 0 = after the last child of that type.
OSErr AtomInsertChild(AtomContainer container, Atom parent, AtomType type, AtomID id,
                      int16_t index, Size size, const void* data, Atom* outAtom);
OSErr AtomSetData(AtomContainer container, Atom atom, Size size, const void* data);
OSErr AtomRemove(AtomContainer container, Atom atom);
OSErr AtomRemoveChildren(AtomContainer container, Atom atom);   // 0 empties the container
OSErr AtomCopyToNewContainer(AtomContainer container, Atom atom, AtomContainer* outNew);
