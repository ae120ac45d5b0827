// Atom containers: making, freeing, locking, and every read operation.
//
// Reads use nothing but the bytes *container points at, bounded by the
// total size those bytes declare, so that callers may read their own
// bytes in place through a handle made from the address of their pointer.
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "host/atoms_format.h"
#include "platform/atoms.h"
#include "platform/memory.h"

using namespace host::atom_format;

namespace {

// What the atom layer knows of a handle beyond its bytes: whether it made
// the handle (so the memory manager knows it too) and the lock count.
struct ContainerState {
    bool ours = false;
    bool lockedBefore = false;   // already locked by its owner when the count left 0
    int32_t locks = 0;
};

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<AtomContainer, ContainerState>& Registry() {
    static std::unordered_map<AtomContainer, ContainerState> registry;
    return registry;
}

void RegisterOurs(AtomContainer container) {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    Registry()[container] = ContainerState{true, false, 0};
}

void WriteContainerHeader(uint8_t* data, int32_t total, int32_t rootChildren) {
    StoreBigEndian32(data, static_cast<uint32_t>(total));
    StoreBigEndian32(data + 4, kFormatTag);
    StoreBigEndian16(data + 8, static_cast<uint16_t>(rootChildren));
    StoreBigEndian16(data + 10, 0);
}

// Checks the container and finds atom in it.
OSErr Open(AtomContainer container, Atom atom, Bytes* bytes, Node* node) {
    const OSErr err = ReadContainer(container, bytes);
    if (err != noErr) return err;
    return Locate(*bytes, atom, node);
}

// Finds the parent and checks its children, ready for a ChildWalk.
OSErr OpenParent(AtomContainer container, Atom parent, Bytes* bytes, Node* node) {
    const OSErr err = Open(container, parent, bytes, node);
    if (err != noErr) return err;
    return CheckChildren(*bytes, *node);
}

// Finds a leaf, the only kind of atom with data.
OSErr OpenLeaf(AtomContainer container, Atom atom, Bytes* bytes, Node* node) {
    const OSErr err = Open(container, atom, bytes, node);
    if (err != noErr) return err;
    return node->IsLeaf() ? noErr : kNotLeaf;
}

// Walks the children of parent that have type, in order, numbering them
// from 1, until stop(child, number) answers true. Answers the child that
// stopped the walk (0 when none did or the parent cannot be read) and how
// many children of that type were seen.
struct TypedChildSearch {
    Atom found = 0;
    int32_t seen = 0;
};

template <typename Stop>
TypedChildSearch SearchChildrenOfType(AtomContainer container, Atom parent, AtomType type, Stop stop) {
    TypedChildSearch search;
    Bytes bytes;
    Node node;
    if (OpenParent(container, parent, &bytes, &node) != noErr) return search;
    ChildWalk walk(bytes, node);
    Node child;
    while (walk.Next(&child)) {
        if (child.type != type) continue;
        ++search.seen;
        if (stop(child, search.seen)) {
            search.found = child.offset;
            break;
        }
    }
    return search;
}

}  // namespace

OSErr AtomContainerNew(AtomContainer* out) {
    if (out == nullptr) return kBadParameter;
    *out = nullptr;
    const Handle handle = HandleAlloc(kContainerHeaderSize);
    const OSErr err = MemLastError();
    if (handle == nullptr) return err != noErr ? err : kOutOfMemory;
    WriteContainerHeader(*handle, kContainerHeaderSize, 0);
    RegisterOurs(handle);
    *out = handle;
    return noErr;
}

OSErr AtomContainerFree(AtomContainer container) {
    if (container == nullptr) return noErr;
    {
        std::lock_guard<std::mutex> guard(RegistryMutex());
        Registry().erase(container);
    }
    HandleFree(container);
    return noErr;
}

OSErr AtomContainerLock(AtomContainer container) {
    if (container == nullptr) return kBadParameter;
    std::lock_guard<std::mutex> guard(RegistryMutex());
    ContainerState& state = Registry()[container];
    if (state.locks == INT32_MAX) return kBadParameter;
    if (state.locks == 0 && state.ours) {
        state.lockedBefore = (HandleGetState(container) & kHandleStateLocked) != 0;
        if (!state.lockedBefore) HandleLock(container);
    }
    ++state.locks;
    return noErr;
}

OSErr AtomContainerUnlock(AtomContainer container) {
    if (container == nullptr) return kBadParameter;
    std::lock_guard<std::mutex> guard(RegistryMutex());
    auto found = Registry().find(container);
    if (found == Registry().end() || found->second.locks == 0) return ErrAtomNotLocked;
    ContainerState& state = found->second;
    if (--state.locks > 0) return noErr;
    if (state.ours) {
        if (!state.lockedBefore) HandleUnlock(container);
    } else {
        // A handle we did not make is known only while it is locked.
        Registry().erase(found);
    }
    return noErr;
}

int16_t AtomCountChildrenOfType(AtomContainer container, Atom parent, AtomType type) {
    const TypedChildSearch search =
        SearchChildrenOfType(container, parent, type, [](const Node&, int32_t) { return false; });
    return static_cast<int16_t>(search.seen);   // at most kAtomMaxChildren
}

Atom AtomFindChildByIndex(AtomContainer container, Atom parent, AtomType type, int16_t index,
                          AtomID* outId) {
    if (index < 1) return 0;
    return SearchChildrenOfType(container, parent, type, [&](const Node& child, int32_t number) {
               if (number != index) return false;
               if (outId != nullptr) *outId = child.id;
               return true;
           }).found;
}

Atom AtomFindChildByID(AtomContainer container, Atom parent, AtomType type, AtomID id,
                       int16_t* outIndex) {
    return SearchChildrenOfType(container, parent, type, [&](const Node& child, int32_t number) {
               if (child.id != id) return false;
               if (outIndex != nullptr) *outIndex = static_cast<int16_t>(number);
               return true;
           }).found;
}

OSErr AtomNextChildAnyType(AtomContainer container, Atom parent, Atom previous, Atom* outNext) {
    if (outNext == nullptr) return kBadParameter;
    Bytes bytes;
    Node node;
    const OSErr err = OpenParent(container, parent, &bytes, &node);
    if (err != noErr) return err;
    ChildWalk walk(bytes, node);
    Node child;
    bool previousSeen = previous == 0;
    while (walk.Next(&child)) {
        if (previousSeen) {
            *outNext = child.offset;
            return noErr;
        }
        previousSeen = child.offset == previous;
    }
    if (!previousSeen) return kNotFound;   // previous is no child of parent
    *outNext = 0;
    return noErr;
}

OSErr AtomGetInfo(AtomContainer container, Atom atom, AtomType* outType, AtomID* outId,
                  int16_t* outChildCount) {
    Bytes bytes;
    Node node;
    const OSErr err = Open(container, atom, &bytes, &node);
    if (err != noErr) return err;
    if (outType != nullptr) *outType = node.type;
    if (outId != nullptr) *outId = node.id;
    if (outChildCount != nullptr) *outChildCount = static_cast<int16_t>(node.childCount);
    return noErr;
}

OSErr AtomCopyDataRange(AtomContainer container, Atom atom, int32_t acceptShorter, Size count,
                        void* destination, Size* outCopied) {
    if (outCopied != nullptr) *outCopied = 0;
    if (count < 0 || (count > 0 && destination == nullptr)) return kBadParameter;
    Bytes bytes;
    Node node;
    const OSErr err = OpenLeaf(container, atom, &bytes, &node);
    if (err != noErr) return err;
    Size copied = count;
    if (node.DataSize() < count) {
        if (acceptShorter == 0) return ErrAtomDataTooShort;
        copied = node.DataSize();
    }
    if (copied > 0) std::memmove(destination, bytes.data + node.payload, static_cast<size_t>(copied));
    if (outCopied != nullptr) *outCopied = copied;
    return noErr;
}

OSErr AtomCopyDataToHandle(AtomContainer container, Atom atom, Handle destination) {
    if (destination == nullptr || destination == container) return kBadParameter;
    Bytes bytes;
    Node node;
    OSErr err = OpenLeaf(container, atom, &bytes, &node);
    if (err != noErr) return err;
    HandleSetSize(destination, node.DataSize());
    err = MemLastError();
    if (err != noErr) return err;
    if (HandleGetSize(destination) != node.DataSize()) return kOutOfMemory;
    // Only the destination was resized; the container's bytes stay where
    // they were, but take the master pointer afresh all the same.
    if (node.DataSize() > 0) {
        std::memcpy(*destination, *container + node.payload, static_cast<size_t>(node.DataSize()));
    }
    return noErr;
}

OSErr AtomGetDataPointer(AtomContainer container, Atom atom, Size* outSize, Ptr* outData) {
    if (container == nullptr || outSize == nullptr || outData == nullptr) return kBadParameter;
    {
        std::lock_guard<std::mutex> guard(RegistryMutex());
        auto found = Registry().find(container);
        if (found == Registry().end() || found->second.locks == 0) return ErrAtomNotLocked;
    }
    Bytes bytes;
    Node node;
    const OSErr err = OpenLeaf(container, atom, &bytes, &node);
    if (err != noErr) return err;
    *outSize = node.DataSize();
    // The framework hands the data out writable; the bytes are the caller's.
    *outData = const_cast<uint8_t*>(bytes.data + node.payload);
    return noErr;
}

OSErr AtomCopyToNewContainer(AtomContainer container, Atom atom, AtomContainer* outNew) {
    if (outNew == nullptr) return kBadParameter;
    *outNew = nullptr;
    Bytes bytes;
    Node node;
    OSErr err = Open(container, atom, &bytes, &node);
    if (err != noErr) return err;
    // The copy is a container of the memory manager that its owner may edit
    // later, so it must be sound all the way down.
    err = CheckSubtree(bytes, node);
    if (err != noErr) return err;

    // The root copies as the whole container; an atom becomes the only
    // root child of the new one.
    const int32_t subtree = node.IsRoot() ? node.end - node.payload : node.end - node.offset;
    if (int64_t{subtree} + kContainerHeaderSize > INT32_MAX) return ErrAtomContainerFull;
    const int32_t total = kContainerHeaderSize + subtree;
    const Handle handle = HandleAlloc(total);
    err = MemLastError();
    if (handle == nullptr) return err != noErr ? err : kOutOfMemory;

    // Allocating may have moved an unlocked source; read it afresh.
    const uint8_t* source = *container;
    WriteContainerHeader(*handle, total, node.IsRoot() ? node.childCount : 1);
    std::memcpy(*handle + kContainerHeaderSize, source + (node.IsRoot() ? node.payload : node.offset),
                static_cast<size_t>(subtree));
    RegisterOurs(handle);
    *outNew = handle;
    return noErr;
}
