#include "audio/nvox/music_huffman.h"

#include <array>
#include <cstddef>

namespace {

struct SymbolFrequency {
    uint16_t symbol;
    uint32_t frequency;
};

// Symbols not listed have frequency 0 and no code.
constexpr SymbolFrequency kLevelFrequencies[] = {
    {0, 1},    {1, 3233}, {2, 1195}, {3, 1897}, {4, 877}, {5, 1240}, {6, 368}, {7, 364}, {8, 222},
    {9, 103},  {10, 125}, {11, 18},  {12, 68},  {13, 10}, {14, 25},  {15, 7},  {16, 13}, {18, 18},
    {20, 20},  {22, 31},  {24, 28},  {26, 31},  {28, 19}, {30, 23},  {32, 10}, {34, 9},  {36, 1},
};
constexpr SymbolFrequency kLevelRunFrequencies[] = {
    {0, 1}, {1, 7647}, {2, 1011}, {3, 380}, {4, 215}, {5, 180}, {6, 65}, {7, 33}, {8, 12}, {9, 4}, {13, 16}, {17, 84},
};
constexpr SymbolFrequency kAmplitudeFrequencies[] = {
    {0, 1},      {1, 2436},   {2, 1411},   {3, 692},    {4, 389},    {5, 316},   {6, 310},
    {7, 368},    {8, 457},    {9, 651},    {10, 1359},  {11, 2563},  {12, 4732}, {13, 8946},
    {14, 17150}, {15, 29621}, {16, 44245}, {17, 50156}, {18, 45928}, {19, 33262}, {20, 20474},
    {21, 9855},  {22, 3813},  {23, 1378},  {24, 514},   {25, 154},   {26, 82},   {27, 3},
};
constexpr SymbolFrequency kPositionStepFrequencies[] = {
    {0, 1},     {1, 57884}, {2, 27424}, {3, 14988}, {4, 11027}, {5, 17889}, {6, 14609}, {7, 11790},
    {8, 9479},  {9, 15948}, {10, 11581}, {11, 7815}, {12, 6917}, {13, 10486}, {14, 6603}, {15, 4897},
    {16, 3983}, {17, 5120}, {18, 3479}, {19, 2949}, {20, 2626}, {21, 3443}, {22, 2984}, {23, 3725},
    {24, 3593}, {25, 3307}, {26, 3283}, {27, 2954}, {28, 2384}, {29, 1777}, {30, 2042}, {31, 1641},
    {32, 798},  {33, 769},  {34, 863},  {35, 776},  {36, 239},  {37, 162},  {38, 104},  {39, 63},
    {40, 43},   {41, 49},   {42, 30},   {43, 6},    {44, 1},    {46, 4},    {47, 1},
};
constexpr SymbolFrequency kAmplitudeDiffFrequencies[] = {
    {0, 1}, {1, 8392}, {2, 14998}, {3, 5103}, {4, 1797}, {5, 648}, {6, 237}, {7, 42}, {8, 7},
};
constexpr SymbolFrequency kPhaseDiffFrequencies[] = {
    {0, 1}, {1, 8860}, {2, 9620}, {3, 2138}, {4, 897}, {5, 618}, {6, 834}, {7, 1920}, {8, 6337},
};

struct FrequencyTable {
    const SymbolFrequency* entries;
    int count;
};

template <std::size_t N>
constexpr FrequencyTable TableOf(const SymbolFrequency (&entries)[N]) {
    return {entries, static_cast<int>(N)};
}

constexpr FrequencyTable kFrequencyTables[kMusicCodeCount] = {
    TableOf(kLevelFrequencies),         TableOf(kLevelRunFrequencies),      TableOf(kAmplitudeFrequencies),
    TableOf(kPositionStepFrequencies),  TableOf(kAmplitudeDiffFrequencies), TableOf(kPhaseDiffFrequencies),
};

constexpr uint32_t kNoMember = 16384;

// One group of the construction: the symbols that share a subtree, chained
// through the symbols' next links from first to last.
struct Group {
    uint32_t frequency;
    uint32_t first;
    uint32_t last;
};

// The groups ordered by frequency, largest first. A group goes in front of
// the first one whose frequency is not larger than its own, so it precedes
// groups of equal frequency.
struct GroupList {
    std::array<Group, kMusicCodeSymbols> groups;
    int count = 0;

    void Insert(const Group& g) {
        int at = 0;
        while (at < count && groups[at].frequency > g.frequency) at++;
        for (int i = count; i > at; i--) groups[i] = groups[i - 1];
        groups[at] = g;
        count++;
    }
};

constexpr std::array<uint32_t, kMusicValueClassCount> kValueClassBases = [] {
    std::array<uint32_t, kMusicValueClassCount> base{};
    for (int v = 1; v < kMusicValueClassCount; v++) base[v] = base[v - 1] + (1u << ((v - 1) >> 2));
    return base;
}();
static_assert(kValueClassBases[63] == 229372 && kValueClassBases[64] == 262140);

}  // namespace

void MusicCodeFrequencies(int code, uint32_t frequencies[kMusicCodeSymbols]) {
    for (int s = 0; s < kMusicCodeSymbols; s++) frequencies[s] = 0;
    if (code < 0 || code >= kMusicCodeCount) return;
    const FrequencyTable& table = kFrequencyTables[code];
    for (int i = 0; i < table.count; i++) frequencies[table.entries[i].symbol] = table.entries[i].frequency;
}

int MusicHuffmanBuildCode(const uint32_t frequencies[kMusicCodeSymbols], MusicCodeWord words[kMusicCodeSymbols],
                          uint8_t memberOrder[kMusicCodeSymbols], int* memberCount) {
    std::array<uint32_t, kMusicCodeSymbols> next;
    GroupList list;
    for (uint32_t s = 0; s < kMusicCodeSymbols; s++) {
        words[s] = {0, 0};
        next[s] = kNoMember;
        if (frequencies[s] != 0) list.Insert({frequencies[s], s, s});
    }
    while (list.count > 1) {
        const Group x = list.groups[list.count - 1];
        const Group y = list.groups[list.count - 2];
        list.count -= 2;
        for (uint32_t m = x.first; m != kNoMember; m = next[m]) {
            words[m].bits = words[m].bits * 2 + 1;
            words[m].length++;
        }
        for (uint32_t m = y.first; m != kNoMember; m = next[m]) {
            words[m].bits = words[m].bits * 2;
            words[m].length++;
        }
        // The members of X follow those of Y.
        next[y.last] = x.first;
        list.Insert({x.frequency + y.frequency, y.first, x.last});
    }
    int count = 0;
    if (list.count == 1) {
        for (uint32_t m = list.groups[0].first; m != kNoMember; m = next[m]) memberOrder[count++] = uint8_t(m);
    }
    *memberCount = count;
    return 0;
}

int MusicHuffmanBuildTree(const MusicCodeWord words[kMusicCodeSymbols], const uint8_t memberOrder[],
                          int memberCount, MusicHuffmanTree* tree) {
    // Write the tree in pre-order, leaves in member order, an inner node
    // added until the depth reaches the next leaf's code length. The work
    // stack holds the depths of the bit-1 children still to be written.
    constexpr int kStackCapacity = 509;
    std::array<uint32_t, kStackCapacity + 1> pending;
    std::array<int32_t, kMusicTreeCapacity> serial;   // -1 inner node, else the leaf's symbol
    int serialCount = 0;
    int depthCount = 0;
    uint32_t depth = 0;
    for (int i = 0; i < memberCount; i++) {
        const uint32_t symbol = memberOrder[i];
        if (i > 0) {
            if (depthCount == 0) return ErrHuffmanTooDeep;   // a member order that is no tree
            depth = pending[--depthCount];
        }
        while (depth < words[symbol].length) {
            if (depthCount >= kStackCapacity || serialCount >= kMusicTreeCapacity) return ErrHuffmanTooDeep;
            serial[serialCount++] = -1;
            pending[depthCount++] = depth + 1;
            depth++;
        }
        if (serialCount >= kMusicTreeCapacity) return ErrHuffmanTooDeep;
        serial[serialCount++] = static_cast<int32_t>(symbol);
    }

    // Read it back: an inner node's bit-0 child is the entry after it, its
    // bit-1 child the entry after its bit-0 subtree.
    std::array<uint16_t, kMusicTreeCapacity> openInner;   // inner nodes whose bit-1 child is still due
    int openCount = 0;
    for (int e = 0; e < serialCount; e++) {
        MusicTreeEntry& entry = tree->entries[e];
        entry.symbol = serial[e];
        entry.child[0] = entry.child[1] = 0;
        if (e > 0) {
            // This entry is the bit-0 child of the entry before it when that
            // one is inner, otherwise the bit-1 child of the newest open one.
            if (serial[e - 1] == -1) {
                tree->entries[e - 1].child[0] = uint16_t(e);
            } else {
                if (openCount == 0) return ErrHuffmanTooDeep;
                tree->entries[openInner[--openCount]].child[1] = uint16_t(e);
            }
        }
        if (entry.symbol == -1) openInner[openCount++] = uint16_t(e);
    }
    tree->entryCount = serialCount;
    return openCount == 0 ? 0 : ErrHuffmanTooDeep;
}

int MusicHuffmanInitCodes(MusicHuffmanTree trees[kMusicCodeCount]) {
    for (int code = 0; code < kMusicCodeCount; code++) {
        uint32_t frequencies[kMusicCodeSymbols];
        MusicCodeWord words[kMusicCodeSymbols];
        uint8_t order[kMusicCodeSymbols];
        int members = 0;
        MusicCodeFrequencies(code, frequencies);
        if (const int r = MusicHuffmanBuildCode(frequencies, words, order, &members); r != 0) return r;
        if (const int r = MusicHuffmanBuildTree(words, order, members, &trees[code]); r != 0) return r;
    }
    return 0;
}

uint32_t MusicValueClassBase(uint32_t valueClass) {
    return valueClass < kMusicValueClassCount ? kValueClassBases[valueClass] : kMusicValueClassBeyond;
}

uint32_t MusicHuffmanDecodeSymbol(MusicBitReader* reader, const MusicHuffmanTree& tree, bool withClasses) {
    // Each step goes one level down, and the trees were built to end in
    // leaves, so the walk ends within the tree's depth.
    uint32_t e = 0;
    while (tree.entries[e].symbol < 0) e = tree.entries[e].child[MusicReadBits(reader, 1)];
    const int32_t symbol = tree.entries[e].symbol;
    const uint32_t value = symbol >= 1 ? uint32_t(symbol - 1) : MusicReadVariableWidth(reader);
    if (!withClasses) return value;
    if (value >= kMusicValueClassCount) return kMusicValueClassBeyond;
    return kValueClassBases[value] + MusicReadBits(reader, static_cast<int>(value >> 2));
}
