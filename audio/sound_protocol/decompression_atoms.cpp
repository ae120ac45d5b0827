/*
 * Steps through a list of big-endian atoms, checking each one against the bytes that remain before
 * its payload reaches the visitor, so that a visitor sees atoms in list order up to the terminator
 * or the first error.
 */
#include "audio/sound_protocol/decompression_atoms.h"

namespace sound {

ComponentResult WalkDecompressionAtoms(const uint8_t* list, size_t limit, OSType ownFormat,
                                       DecompressionAtomVisitor visit, void* context) {
    if (list == nullptr) return ErrBadParameter;
    size_t offset = 0;
    while (true) {
        // The subtraction can't wrap: offset starts at 0 and grows only by a size already found to
        // fit in what was left.
        if (limit - offset < kAtomHeaderBytes) return ErrBadAtomSize;
        const uint8_t* atom = list + offset;
        const uint32_t size = LoadBigEndian32(atom);
        const OSType type = LoadBigEndian32(atom + 4);
        if (size < kAtomHeaderBytes) return ErrBadAtomSize;
        if (type == kTerminatorAtomType) return noErr;
        if (size > limit - offset) return ErrBadAtomSize;
        const DecompressionAtom found{type, atom + kAtomHeaderBytes, size - kAtomHeaderBytes};
        if (type == kFormatAtomType && found.payloadSize >= 4 && LoadBigEndian32(found.payload) != ownFormat) {
            return ErrFormatMismatch;
        }
        if (visit != nullptr) {
            if (const ComponentResult r = visit(context, found); r != noErr) return r;
        }
        offset += size;
    }
}

}  // namespace sound
