// Helpers of the atom-container tests: a writer of container bytes that
// follows the documented layout on its own (so it can check what the atom
// operations build), and byte buffers read in place through fake handles.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/atoms.h"

namespace atom_test {

inline constexpr FourCC kTag = FourCharCode("vmac");

// One atom of a tree to write: data for a leaf, or children.
struct TestAtom {
    AtomType type = 0;
    AtomID id = 0;
    std::vector<uint8_t> data;
    std::vector<TestAtom> children;
};

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline uint32_t Get32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void Set32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void Set16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void WriteAtom(std::vector<uint8_t>& out, const TestAtom& atom) {
    const size_t start = out.size();
    Put32(out, 0);   // size, patched below
    Put32(out, atom.type);
    Put32(out, static_cast<uint32_t>(atom.id));
    Put16(out, static_cast<uint16_t>(atom.children.size()));
    Put16(out, 0);
    if (atom.children.empty()) {
        out.insert(out.end(), atom.data.begin(), atom.data.end());
    } else {
        for (const TestAtom& child : atom.children) WriteAtom(out, child);
    }
    Set32(out.data() + start, static_cast<uint32_t>(out.size() - start));
}

// The bytes of a container whose root holds these children.
inline std::vector<uint8_t> WriteContainer(const std::vector<TestAtom>& rootChildren) {
    std::vector<uint8_t> out;
    Put32(out, 0);
    Put32(out, kTag);
    Put16(out, static_cast<uint16_t>(rootChildren.size()));
    Put16(out, 0);
    for (const TestAtom& child : rootChildren) WriteAtom(out, child);
    Set32(out.data(), static_cast<uint32_t>(out.size()));
    return out;
}

inline TestAtom Leaf(AtomType type, AtomID id, std::vector<uint8_t> data) {
    TestAtom atom;
    atom.type = type;
    atom.id = id;
    atom.data = std::move(data);
    return atom;
}

inline TestAtom Parent(AtomType type, AtomID id, std::vector<TestAtom> children) {
    TestAtom atom;
    atom.type = type;
    atom.id = id;
    atom.children = std::move(children);
    return atom;
}

// The container's bytes, as far as its total-size field says.
inline std::vector<uint8_t> ContainerBytes(AtomContainer container) {
    const uint8_t* p = *container;
    return std::vector<uint8_t>(p, p + Get32(p));
}

// Bytes placed so that they end exactly at an inaccessible page: any read
// past their end faults, in every build. Read through Fake(), a fake
// handle made from the address of a pointer, as callers do with bytes they
// were lent.
class GuardedBytes {
  public:
    explicit GuardedBytes(const std::vector<uint8_t>& bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t pages = (bytes.size() + page - 1) / page + 1;
        length_ = pages * page;
        void* base = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = base == MAP_FAILED ? nullptr : static_cast<uint8_t*>(base);
        if (base_ == nullptr) return;
        uint8_t* guard = base_ + length_ - page;
        mprotect(guard, page, PROT_NONE);
        data_ = guard - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~GuardedBytes() {
        if (base_ != nullptr) munmap(base_, length_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    bool ok() const { return base_ != nullptr; }
    uint8_t* data() const { return data_; }
    AtomContainer Fake() { return &data_; }

  private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t length_ = 0;
};

}  // namespace atom_test
