// The six fixed Huffman codes of the side information. They are not sent in
// the stream: every decoder builds them from frequency tables, with a
// construction whose tie-breaking fixes the exact codes.
#pragma once

#include <cstdint>

#include "audio/nvox/music_bit_reader.h"

inline constexpr int kMusicCodeCount = 6;
inline constexpr int kMusicCodeSymbols = 256;
// A tree of 256 leaves has 511 entries.
inline constexpr int kMusicTreeCapacity = 512;

// Which code reads what.
enum MusicCode : int {
    kMusicCodeLevel = 0,           // band level values
    kMusicCodeLevelRun = 1,        // band level run lengths (value classes)
    kMusicCodeAmplitude = 2,       // tone amplitudes
    kMusicCodePositionStep = 3,    // tone position steps (value classes)
    kMusicCodeAmplitudeDiff = 4,   // second-channel amplitude differences
    kMusicCodePhaseDiff = 5,       // second-channel phase differences
};

// An entry of a decode tree; entry 0 is the root.
struct MusicTreeEntry {
    int32_t symbol;      // -1 for an inner node
    uint16_t child[2];   // entries for bit 0 and bit 1
};

struct MusicHuffmanTree {
    MusicTreeEntry entries[kMusicTreeCapacity];
    int32_t entryCount;
};

// A symbol's code: `length` bits, the first one decoded in bit 0.
struct MusicCodeWord {
    uint32_t bits;
    uint32_t length;   // 0 = the symbol has no code
};

// The frequency of every symbol of a code (symbol 0 is the escape).
void MusicCodeFrequencies(int code, uint32_t frequencies[kMusicCodeSymbols]);

// Builds the code words of one code from its frequencies; answers 0.
int MusicHuffmanBuildCode(const uint32_t frequencies[kMusicCodeSymbols],
                          MusicCodeWord words[kMusicCodeSymbols], uint8_t memberOrder[kMusicCodeSymbols],
                          int* memberCount);

// Builds the decode tree from the code's members in their final order;
// answers 0, or ErrHuffmanTooDeep when the work stack would overflow.
inline constexpr int ErrHuffmanTooDeep = -2207;
int MusicHuffmanBuildTree(const MusicCodeWord words[kMusicCodeSymbols], const uint8_t memberOrder[],
                          int memberCount, MusicHuffmanTree* tree);

// Builds the six decode trees; answers 0 or the first build error.
int MusicHuffmanInitCodes(MusicHuffmanTree trees[kMusicCodeCount]);

// Value classes: base[v] + (v >> 2) more bits. Class values above the table
// can only come through the escape and lie outside the format; they read as
// this value, past every position and run a frame holds, and read no more
// bits.
inline constexpr int kMusicValueClassCount = 65;
inline constexpr uint32_t kMusicValueClassBeyond = 262140u + 65536u;
uint32_t MusicValueClassBase(uint32_t valueClass);

// Reads one value with the tree: the symbol's value, or after the escape a
// variable-width value; with value classes that value is a class.
uint32_t MusicHuffmanDecodeSymbol(MusicBitReader* reader, const MusicHuffmanTree& tree, bool withClasses);
