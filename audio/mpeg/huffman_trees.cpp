#include "audio/mpeg/huffman_trees.h"

namespace mp3 {
namespace {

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
constexpr auto kTreeA = detail::MakeHuffmanTree<32>();
constexpr auto kTreeB = detail::MakeHuffmanTree<33>();

}  // namespace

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

}  // namespace mp3
