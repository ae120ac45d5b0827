// The component frame: request tables, selector lookup, dispatch and can-do,
// shared by every component of the library.
//
// A component describes itself with a ComponentFrame: its negative entries
// (selectors -N .. -1), its ranges of own selectors (256 a range, or 128 in
// the short form) and the storage word that holds its delegate. Its exported
// entry point is one call to FrameDispatch.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "platform/components.h"

namespace frame {

// What an entry does when its selector arrives.
enum class EntryKind : uint8_t {
    Forward,         // handler 0: forward to the delegate (an empty entry reads the same)
    Unimplemented,   // handler -1: answer ErrUnimplementedSelector
    AnswerZero,      // handler -2: answer 0 without calling anything
    Handler,         // call the routine through the call-with-storage service
};

struct RequestEntry {
    EntryKind kind = EntryKind::Forward;
    uint32_t parameterLayout = 0;        // 2 bits a field; 0 for the three markers
    ComponentRoutine routine = nullptr;  // the handler's unpacking routine
};

inline constexpr RequestEntry kForward{EntryKind::Forward, 0, nullptr};
inline constexpr RequestEntry kUnimplemented{EntryKind::Unimplemented, 0, nullptr};
inline constexpr RequestEntry kAnswerZero{EntryKind::AnswerZero, 0, nullptr};

// Size code of one field of the parameter-layout word: 1 = 1 byte, 2 = 2
// bytes, 3 = 4 bytes. Pointers are 4-byte fields on the framework's side.
template <class T>
constexpr uint32_t LayoutSizeCode() {
    if constexpr (std::is_pointer_v<T>) {
        return 3;
    } else {
        return sizeof(T) == 1 ? 1 : sizeof(T) == 2 ? 2 : 3;
    }
}

template <class R>
constexpr ComponentResult WidenResult(R r) {
    if constexpr (std::is_enum_v<R>) {
        return WidenResult(static_cast<std::underlying_type_t<R>>(r));
    } else if constexpr (std::is_signed_v<R>) {
        return static_cast<ComponentResult>(r);   // 16-bit codes sign-extend
    } else {
        return static_cast<ComponentResult>(static_cast<uint32_t>(r));
    }
}

// Binds a handler with its real signature, Result (Storage*, A...), to a
// routine that unpacks the block's slots into the declared parameter types.
// The layout word is computed from the signature: result 3, storage 3, then
// one code a parameter.
template <auto Handler>
struct RequestBinding;

template <class R, class S, class... A, R (*Handler)(S*, A...)>
struct RequestBinding<Handler> {
    static_assert(sizeof...(A) <= 12, "the layout word holds at most 12 parameters");
    static_assert(std::is_integral_v<R> || std::is_enum_v<R>, "handlers return a result code");

    static constexpr uint32_t layout = [] {
        uint32_t word = (3u << 4) | (3u << 6);
        int shift = 8;
        ((word |= LayoutSizeCode<A>() << shift, shift += 2), ...);
        return word;
    }();

    static ComponentResult Invoke(void* storage, const ComponentParameters* p) {
        // A block that carries fewer parameters than the handler takes would
        // hand it values nobody passed.
        if (ParameterCount(*p) < static_cast<int>(sizeof...(A))) return ErrBadParameter;
        return [&]<size_t... I>(std::index_sequence<I...>) {
            return WidenResult(Handler(static_cast<S*>(storage), FromParameterSlot<A>(p->params[I])...));
        }(std::index_sequence_for<A...>{});
    }
};

// A handler entry whose layout word comes from the handler's signature.
template <auto Handler>
inline constexpr RequestEntry H{EntryKind::Handler, RequestBinding<Handler>::layout,
                                &RequestBinding<Handler>::Invoke};

// A shared handler entered under a request with more parameters than it
// reads: the entry carries the request's layout word.
template <auto Handler, uint32_t RequestLayout>
inline constexpr RequestEntry HL{EntryKind::Handler, RequestLayout, &RequestBinding<Handler>::Invoke};

// One row of a table, written by selector.
struct SelectorEntry {
    int16_t selector;
    RequestEntry entry;
};

// Evaluating a call to this in a constant expression stops the build: a
// table row names a selector its table does not hold, or names one twice.
void TableRowOutsideItsTableOrRepeated();

// Negative entries for selectors -N .. -1, stored in ascending selector
// order; unnamed selectors get the fill entry.
template <size_t N>
constexpr std::array<RequestEntry, N> NegativeTable(std::initializer_list<SelectorEntry> rows,
                                                    RequestEntry fill = kUnimplemented) {
    std::array<RequestEntry, N> table{};
    std::array<bool, N> named{};
    table.fill(fill);
    for (const SelectorEntry& row : rows) {
        int index = row.selector + static_cast<int>(N);
        if (row.selector >= 0 || index < 0 || named[index]) TableRowOutsideItsTableOrRepeated();
        table[index] = row.entry;
        named[index] = true;
    }
    return table;
}

// Entries of one range: selectors first .. first + Count - 1.
template <size_t Count>
constexpr std::array<RequestEntry, Count> RangeTable(int first, std::initializer_list<SelectorEntry> rows,
                                                     RequestEntry fill = kUnimplemented) {
    std::array<RequestEntry, Count> table{};
    std::array<bool, Count> named{};
    table.fill(fill);
    for (const SelectorEntry& row : rows) {
        int index = row.selector - first;
        if (index < 0 || index >= static_cast<int>(Count) || named[index]) {
            TableRowOutsideItsTableOrRepeated();
        }
        table[index] = row.entry;
        named[index] = true;
    }
    return table;
}

struct RequestRange {
    int16_t count;                 // 0 = an empty range
    const RequestEntry* entries;
};

// Which 32-bit word of the storage record holds the delegate instance.
enum class DelegateWord : int8_t { None = -1, First = 0, Second = 1, Third = 2 };

struct ComponentFrame {
    const RequestEntry* negative;   // entry i answers selector -negativeCount + i
    int16_t negativeCount;          // N
    const RequestRange* ranges;
    int16_t rangeCount;             // R
    uint8_t rangeShift;             // 8, or 7 for the 128-selector form
    DelegateWord delegate;
    // A selector outside the table reads as an empty (forward) entry, or,
    // for components whose table refuses every selector it does not list,
    // as a not-implemented one.
    bool refusesUnlisted = false;
};

// The entry for a selector; a selector outside the table reads as an empty
// (forward) entry, or a not-implemented one when the frame refuses
// unlisted selectors. The entry's layout word goes to *outLayout, which an
// entry from outside the table leaves untouched.
RequestEntry FrameLookupSelector(const ComponentFrame& frame, int16_t selector, uint32_t* outLayout);

// The delegate instance from the storage record (None without storage or
// without a delegate word).
ComponentInstance FrameDelegate(const ComponentFrame& frame, const void* storage);

// The entry point's whole work: look the request up and forward it, refuse
// it, answer 0 or call its handler.
ComponentResult FrameDispatch(const ComponentFrame& frame, ComponentParameters* params, void* storage);

// Request -3: 1 for a handler or -2 entry; otherwise the delegate's answer,
// or 0 without one.
ComponentResult FrameCanDo(const ComponentFrame& frame, const void* storage, int16_t selector);

}  // namespace frame

// Exported entry points keep their names and C linkage.
#define VMK_EXPORT extern "C" __attribute__((visibility("default")))
