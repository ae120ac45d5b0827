// Lookup trees for the Layer III Huffman codes, two bits a step.
//
// A tree is an array of groups of four 32-bit entries, one entry for each
// value of the next two bits (most significant first). An entry whose second
// byte is nonzero is a leaf: its low byte is the symbol and its second byte
// the full code length. Otherwise it is a node and its low byte is the group
// that the next two bits select. A code of odd length ends in the first bit
// of a pair, so both entries of that pair hold the leaf.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "audio/mpeg/huffman_code_lists.h"

namespace mp3 {

struct HuffmanDirectoryEntry {
    uint32_t linbits;
    const uint32_t* tree;   // null: the region decodes as zeros
};

// Entries 0-31: big-value tables; 32 and 33: count1 tables A and B.
extern const HuffmanDirectoryEntry kHuffmanDirectory[34];

// A first-level lookup over a tree that resolves most codes with one read:
// the next `bits` bits of the stream (an even count, at most 10) index
// 2^bits entries. An entry with a nonzero length field (bits 8-12) is a
// leaf found within those bits: the number of sign bits that follow the code
// (one for each nonzero value of the symbol, up to four) << 13 | code length
// << 8 | symbol. An entry whose length field is 0 holds the tree group
// reached after those bits in its low byte, and the walk goes on from there
// two bits a step.
struct HuffmanLookup {
    int bits;                   // 0: no code table
    const uint16_t* entries;
};

// Parallel to kHuffmanDirectory.
extern const HuffmanLookup kHuffmanLookups[34];

inline bool IsHuffmanLeaf(uint32_t lookupEntry) { return (lookupEntry & 0x1F00) != 0; }

// Decodes the symbol whose code starts at the top of `window` (at least the
// 19 bits of the longest code) and gives its length.
inline uint32_t LookupHuffmanSymbol(const HuffmanLookup& lookup, const uint32_t* tree, uint64_t window,
                                    int& length) {
    uint32_t entry = lookup.entries[window >> (64 - lookup.bits)];
    if (IsHuffmanLeaf(entry)) [[likely]] {
        length = static_cast<int>((entry >> 8) & 31);
        return entry & 0xFF;
    }
    int used = lookup.bits;
    do {
        entry = tree[(entry & 0xFF) * 4 + ((window >> (62 - used)) & 3)];
        used += 2;
    } while ((entry & 0xFF00) == 0);
    length = static_cast<int>((entry >> 8) & 0xFF);
    return entry & 0xFF;
}

namespace detail {

inline constexpr int kMaxGroups = 256;

// Builds the tree of one code list; answers the number of groups used, or -1
// when the list is not a prefix code that fits the layout.
constexpr int BuildHuffmanTree(const HuffmanCodeList& list, uint32_t* entries) {
    const int symbols = list.quadruples ? 16 : list.size * list.size;
    int groups = 1;
    for (int i = 0; i < kMaxGroups * 4; ++i) entries[i] = 0;
    for (int s = 0; s < symbols; ++s) {
        const int length = list.lengths[s];
        const uint32_t code = list.codes[s];
        const int x = s / list.size;
        const int y = s % list.size;
        const uint32_t symbol = list.quadruples ? static_cast<uint32_t>(s) : static_cast<uint32_t>(x * 16 + y);
        const uint32_t leaf = (static_cast<uint32_t>(length) << 8) | symbol;
        int group = 0;
        int depth = 0;
        for (;;) {
            const int left = length - depth;
            if (left <= 2) {
                if (left == 2) {
                    const uint32_t index = code & 3;
                    if (entries[group * 4 + index] != 0) return -1;
                    entries[group * 4 + index] = leaf;
                } else {
                    const uint32_t bit = code & 1;
                    if (entries[group * 4 + bit * 2] != 0 || entries[group * 4 + bit * 2 + 1] != 0) return -1;
                    entries[group * 4 + bit * 2] = leaf;
                    entries[group * 4 + bit * 2 + 1] = leaf;
                }
                break;
            }
            const uint32_t index = (code >> (left - 2)) & 3;
            uint32_t& entry = entries[group * 4 + index];
            if (entry == 0) {
                if (groups >= kMaxGroups) return -1;
                entry = static_cast<uint32_t>(groups);   // node: second byte stays 0
                ++groups;
            } else if ((entry & 0xFF00) != 0) {
                return -1;
            }
            group = static_cast<int>(entry & 0xFF);
            depth += 2;
        }
    }
    // Every entry must be filled: the codes are complete.
    for (int i = 0; i < groups * 4; ++i)
        if (entries[i] == 0 && i != 0) return -1;
    return groups;
}

template <int Table>
constexpr int HuffmanGroupCount() {
    std::array<uint32_t, kMaxGroups * 4> scratch{};
    return BuildHuffmanTree(HuffmanCodeListFor(Table), scratch.data());
}

template <int Table>
constexpr auto MakeHuffmanTree() {
    constexpr int groups = HuffmanGroupCount<Table>();
    static_assert(groups > 0, "Huffman code list is not a complete prefix code");
    std::array<uint32_t, kMaxGroups * 4> scratch{};
    BuildHuffmanTree(HuffmanCodeListFor(Table), scratch.data());
    std::array<uint32_t, groups * 4> tree{};
    for (int i = 0; i < groups * 4; ++i) tree[i] = scratch[i];
    return tree;
}

constexpr int HuffmanLookupBits(const HuffmanCodeList& list) {
    const int symbols = list.quadruples ? 16 : list.size * list.size;
    int longest = 0;
    for (int s = 0; s < symbols; ++s)
        if (list.lengths[s] > longest) longest = list.lengths[s];
    const int even = (longest + 1) & ~1;
    return even < 10 ? even : 10;
}

// The sign bits after a symbol: one for each nonzero value.
constexpr uint32_t SignBitsOf(uint32_t symbol, bool quadruples) {
    if (quadruples) return (symbol & 1) + ((symbol >> 1) & 1) + ((symbol >> 2) & 1) + ((symbol >> 3) & 1);
    return ((symbol >> 4) != 0 ? 1u : 0u) + ((symbol & 15) != 0 ? 1u : 0u);
}

template <int Bits, std::size_t Size>
constexpr auto MakeHuffmanLookup(const std::array<uint32_t, Size>& tree, bool quadruples) {
    std::array<uint16_t, (1u << Bits)> lookup{};
    for (uint32_t prefix = 0; prefix < (1u << Bits); ++prefix) {
        uint32_t group = 0;
        int used = 0;
        for (;;) {
            const uint32_t entry = tree[group * 4 + ((prefix >> (Bits - used - 2)) & 3)];
            used += 2;
            if ((entry & 0xFF00) != 0) {
                lookup[prefix] = static_cast<uint16_t>((SignBitsOf(entry & 0xFF, quadruples) << 13) | (entry & 0xFFFF));
                break;
            }
            if (used == Bits) {
                lookup[prefix] = static_cast<uint16_t>(entry & 0xFF);
                break;
            }
            group = entry & 0xFF;
        }
    }
    return lookup;
}

}  // namespace detail

// A code's symbol, its length and the count of sign bits after it: from the
// lookup entry when the code fits the first level, else from the tree.
struct HuffmanCode {
    uint32_t symbol;
    int length;
    int signs;
};
inline HuffmanCode DecodeHuffmanCode(const HuffmanLookup& lookup, const uint32_t* tree, uint64_t window,
                                     bool quadruples) {
    const uint32_t found = lookup.entries[window >> (64 - lookup.bits)];
    if (IsHuffmanLeaf(found)) [[likely]] {
        return {found & 0xFF, static_cast<int>((found >> 8) & 31), static_cast<int>(found >> 13)};
    }
    HuffmanCode code;
    code.symbol = LookupHuffmanSymbol(lookup, tree, window, code.length);
    code.signs = static_cast<int>(detail::SignBitsOf(code.symbol, quadruples));
    return code;
}

}  // namespace mp3
