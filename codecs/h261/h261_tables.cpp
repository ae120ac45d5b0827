/*
 * Builds and frees the shared lookup tables, using a null pointer to mean that a table is not
 * built. Creation fills only the null slots, so a call after a failure carries on with the missing
 * tables, and destruction sets the slots back to null.
 */
#include "codecs/h261/h261_tables.h"

#include "codecs/h261/h261_memory.h"

namespace h261 {
namespace {

void H261BuildOffsetTables(H261MacroblockOffsets* t, int32_t width) {
    const int32_t chromaWidth = width / 2;
    t->width = width;
    for (int slot = 1; slot <= 12; ++slot) {
        int32_t row = (slot - 1) / 2;
        bool right = (slot % 2) == 0;
        // A group is three macroblock rows high, hence 48 luma lines. At width 352, slot 4 is the
        // right half of row 1: 48 * 352 + 176 = 17072.
        t->gobLuma[slot] = row * 48 * width + (right ? width / 2 : 0);
        t->gobChroma[slot] = row * 24 * chromaWidth + (right ? chromaWidth / 2 : 0);
    }
    for (int m = 0; m < 33; ++m) {
        t->macroblockLuma[m] = (m / 11) * 16 * width + (m % 11) * 16;
        t->macroblockChroma[m] = (m / 11) * 8 * chromaWidth + (m % 11) * 8;
    }
}

// Allocates one table in the system heap unless it exists; answers the error.
template <class T, class Build>
OSErr Make(T** slot, Build build) {
    if (*slot != nullptr) return 0;
    T* table = static_cast<T*>(H261SysAllocClear(static_cast<Size>(sizeof(T))));
    OSErr err = MemLastError();
    // A null result without a reported error still becomes a failure, or the caller would go on
    // with an empty slot.
    if (table == nullptr) return err != 0 ? err : static_cast<OSErr>(ErrOutOfMemory);
    build(table);
    *slot = table;
    return 0;
}

template <class T>
void Drop(T** slot) {
    H261SysFree(*slot);
    *slot = nullptr;
}

}  // namespace

OSErr H261CreateTableSet(H261SharedTables* t) {
    OSErr err = Make(&t->color, H261BuildColorTables);
    if (err == 0) err = Make(&t->offsets176, [](H261MacroblockOffsets* o) { H261BuildOffsetTables(o, 176); });
    if (err == 0) err = Make(&t->offsets352, [](H261MacroblockOffsets* o) { H261BuildOffsetTables(o, 352); });
    if (err == 0) err = Make(&t->dequant, H261BuildDequantTables);
    if (err == 0) err = Make(&t->vlc, H261BuildVlcTables);
    return err;
}

OSErr H261DestroyTableSet(H261SharedTables* t) {
    Drop(&t->color);
    Drop(&t->offsets176);
    Drop(&t->offsets352);
    Drop(&t->dequant);
    Drop(&t->vlc);
    return 0;
}

// The codecInfo handle plays no part in this answer.
bool H261TableSetComplete(const H261SharedTables& t) {
    return t.color != nullptr && t.offsets176 != nullptr && t.offsets352 != nullptr &&
           t.dequant != nullptr && t.vlc != nullptr;
}

}  // namespace h261
