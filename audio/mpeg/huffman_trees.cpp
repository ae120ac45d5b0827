/*
 * Builds the Huffman trees and their first-level lookups at compile time and publishes them
 * through two arrays indexed by table number. The decoder selects one number and uses it for both
 * arrays, so their entries must stay in step. Tables that differ only in their linbits share one
 * tree and one lookup.
 */
#include "audio/mpeg/huffman_trees.h"

#include <bit>

namespace mp3 {
namespace {

// The gaps in the numbering are deliberate: 4 and 14 have no tree, 17 to 23 reuse tree 16, and 25
// to 31 reuse tree 24.
constexpr auto kTree1 = detail::MakeHuffmanTree<1>();
constexpr auto kTree2 = detail::MakeHuffmanTree<2>();
constexpr auto kTree3 = detail::MakeHuffmanTree<3>();
constexpr auto kTree5 = detail::MakeHuffmanTree<5>();
constexpr auto kTree6 = detail::MakeHuffmanTree<6>();
constexpr auto kTree7 = detail::MakeHuffmanTree<7>();
constexpr auto kTree8 = detail::MakeHuffmanTree<8>();
constexpr auto kTree9 = detail::MakeHuffmanTree<9>();
constexpr auto kTree10 = detail::MakeHuffmanTree<10>();
constexpr auto kTree11 = detail::MakeHuffmanTree<11>();
constexpr auto kTree12 = detail::MakeHuffmanTree<12>();
constexpr auto kTree13 = detail::MakeHuffmanTree<13>();
constexpr auto kTree15 = detail::MakeHuffmanTree<15>();
constexpr auto kTree16 = detail::MakeHuffmanTree<16>();
constexpr auto kTree24 = detail::MakeHuffmanTree<24>();
// The two quadruple tables take numbers 32 and 33 because DecodeCount1 selects 32 plus
// count1table_select.
constexpr auto kTreeA = detail::MakeHuffmanTree<32>();
constexpr auto kTreeB = detail::MakeHuffmanTree<33>();

// The first-level lookups, each as wide as the table's longest code (up to
// ten bits).
template <int Table, std::size_t Size>
constexpr auto LookupFor(const std::array<uint32_t, Size>& tree) {
    // The tree passed in must be the one made for the same table number, since the width and the
    // quadruples flag come from that number's code list.
    return detail::MakeHuffmanLookup<detail::HuffmanLookupBits(HuffmanCodeListFor(Table))>(
        tree, HuffmanCodeListFor(Table).quadruples);
}

constexpr auto kLookup1 = LookupFor<1>(kTree1);
constexpr auto kLookup2 = LookupFor<2>(kTree2);
constexpr auto kLookup3 = LookupFor<3>(kTree3);
constexpr auto kLookup5 = LookupFor<5>(kTree5);
constexpr auto kLookup6 = LookupFor<6>(kTree6);
constexpr auto kLookup7 = LookupFor<7>(kTree7);
constexpr auto kLookup8 = LookupFor<8>(kTree8);
constexpr auto kLookup9 = LookupFor<9>(kTree9);
constexpr auto kLookup10 = LookupFor<10>(kTree10);
constexpr auto kLookup11 = LookupFor<11>(kTree11);
constexpr auto kLookup12 = LookupFor<12>(kTree12);
constexpr auto kLookup13 = LookupFor<13>(kTree13);
constexpr auto kLookup15 = LookupFor<15>(kTree15);
constexpr auto kLookup16 = LookupFor<16>(kTree16);
constexpr auto kLookup24 = LookupFor<24>(kTree24);
constexpr auto kLookupA = LookupFor<32>(kTreeA);
constexpr auto kLookupB = LookupFor<33>(kTreeB);

template <std::size_t Size>
constexpr HuffmanLookup Of(const std::array<uint16_t, Size>& lookup) {
    // The index width is recovered from the array size, which must be a power of two: 1024 entries
    // give 10 bits. The result only points into the array, so the array has to outlive it.
    return {std::countr_zero(Size), lookup.data()};
}

}  // namespace

// The first value is the linbits, the extra bits read after a value of 15. Table 20 has 6, so a
// value there can reach 15 + 63 = 78. A null tree makes DecodeBigValues write zeros for the region
// without reading any bits.
const HuffmanDirectoryEntry kHuffmanDirectory[34] = {
    {0, nullptr},         {0, kTree1.data()},   {0, kTree2.data()},   {0, kTree3.data()},
    {0, nullptr},         {0, kTree5.data()},   {0, kTree6.data()},   {0, kTree7.data()},
    {0, kTree8.data()},   {0, kTree9.data()},   {0, kTree10.data()},  {0, kTree11.data()},
    {0, kTree12.data()},  {0, kTree13.data()},  {0, nullptr},         {0, kTree15.data()},
    {1, kTree16.data()},  {2, kTree16.data()},  {3, kTree16.data()},  {4, kTree16.data()},
    {6, kTree16.data()},  {8, kTree16.data()},  {10, kTree16.data()}, {13, kTree16.data()},
    {4, kTree24.data()},  {5, kTree24.data()},  {6, kTree24.data()},  {7, kTree24.data()},
    {8, kTree24.data()},  {9, kTree24.data()},  {11, kTree24.data()}, {13, kTree24.data()},
    {0, kTreeA.data()},   {0, kTreeB.data()},
};

// A lookup covers codes but not linbits, hence the repeats for 16 to 23 and 24 to 31. The null
// entries match the null trees above, which DecodeBigValues tests before it uses a lookup.
const HuffmanLookup kHuffmanLookups[34] = {
    {0, nullptr}, Of(kLookup1), Of(kLookup2), Of(kLookup3),
    {0, nullptr}, Of(kLookup5), Of(kLookup6), Of(kLookup7),
    Of(kLookup8), Of(kLookup9), Of(kLookup10), Of(kLookup11),
    Of(kLookup12), Of(kLookup13), {0, nullptr}, Of(kLookup15),
    Of(kLookup16), Of(kLookup16), Of(kLookup16), Of(kLookup16),
    Of(kLookup16), Of(kLookup16), Of(kLookup16), Of(kLookup16),
    Of(kLookup24), Of(kLookup24), Of(kLookup24), Of(kLookup24),
    Of(kLookup24), Of(kLookup24), Of(kLookup24), Of(kLookup24),
    Of(kLookupA), Of(kLookupB),
};

}  // namespace mp3
