// What the five tweeners share: the request table every one of them
// answers (open, close, can-do, version; set up, run, reset; no delegate),
// reading the tweener's own subtype, handing a value to the evaluation
// record's output procedure, and putting values of the framework's tween
// value types into host byte order.
#pragma once

#include <array>

#include "common/byte_order.h"
#include "frame/frame.h"
#include "frame/shared_handlers.h"
#include "platform/tween.h"

namespace tweener {

// Set up (container, 'twen' atom, its 'data' atom), run (evaluation record)
// and reset are selectors 1-3 of the one range; selector 0 is refused.
inline constexpr int kRangeEntries = 4;

// Can-do: 1 for open, close, can-do, version and the three tweener
// requests, 0 for every other selector.
ComponentResult CanDo(void* storage, int16_t selector);

template <auto Open, auto Close>
inline constexpr auto kNegativeEntries = frame::NegativeTable<4>({
    {ComponentRequestOpen, frame::H<Open>},
    {ComponentRequestClose, frame::H<Close>},
    {ComponentRequestCanDo, frame::H<&CanDo>},
    {ComponentRequestVersion, frame::H<&frame::TweenerVersion>},
});

template <auto SetUp, auto Run, auto Reset>
inline constexpr auto kRangeEntriesOf = frame::RangeTable<kRangeEntries>(0, {
    {TweenerRequestSetUp, frame::H<SetUp>},
    {TweenerRequestRun, frame::H<Run>},
    {TweenerRequestReset, frame::H<Reset>},
});

// The subtype the instance's component was registered under; 0 when the
// framework does not know the instance.
OSType OwnSubtype(ComponentInstance self);

// Hands the value to the record's output procedure, once, with (record,
// value, size, 1, 0, 0, 0, 0); its answer is ignored. A record without a
// procedure gets nothing.
void HandOut(TweenEvalRecord* record, const void* value, uint32_t size);

// The bytes one value of the type takes at least: for a region its size
// word. 0 for a number outside 1..12.
uint32_t ValueTypeMinimumSize(uint32_t valueType);

// Converts one stored (big-endian) value of the type at the start of
// buffer, of size bytes, to host order in place; a 32-bit float value
// (type 10) becomes the float of its stored integer. A region converts its
// size word and, when that size is at least 10 and within the buffer, the
// words it covers. Nothing is read or written past size bytes: a buffer
// shorter than the type's value, or a type outside 1..12, answers -50 and
// stays as it was.
OSErr ConvertValueToHost(uint32_t valueType, uint8_t* buffer, uint32_t size);

}  // namespace tweener
