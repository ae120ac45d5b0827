// The framework's scripting layer: messages to scriptable objects, with
// typed parameters and one completion each; object tokens, through which
// messages reach the procedure of the object's owner; the information
// dictionary of a component's properties; and XML property lists read into
// groundwork objects (platform/data_object.h).
//
// Messages, tokens and token references are 32-bit tokens of the same
// token space as the groundwork objects, but they are not reference
// counted: a message lives until its sender disposes of it, a token until
// its owner releases it through its reference.
#pragma once

#include "platform/components.h"
#include "platform/data_object.h"

enum class ScriptMessage : uint32_t { None = 0 };
// An object's token, as scripts and messages carry it ('mobj', 4 bytes).
enum class ScriptObjectToken : uint32_t { None = 0 };
// The owner's hold on a token, which releases it.
enum class ScriptTokenReference : uint32_t { None = 0 };

// Result codes of the scripting layer.
inline constexpr OSErr ErrWrongElementClass = -1731;
inline constexpr OSErr ErrUnsupportedSpecifier = -2186;
inline constexpr OSErr ErrPropertyReadOnly = -2191;
inline constexpr OSErr ErrCommandNotSupported = -2194;
// ErrUnknownProperty (-2195): platform/types.h.
inline constexpr OSErr ErrBadScriptMessage = -3301;      // names no live message
inline constexpr OSErr ErrScriptParamNotFound = -3302;   // the message has no parameter of that key
inline constexpr OSErr ErrScriptParamWrongType = -3303;  // it has one, of another type
inline constexpr OSErr ErrScriptMessageCompleted = -3304;  // completed before
inline constexpr OSErr ErrBadScriptToken = -3305;        // names no live token or reference
inline constexpr OSErr ErrPropertyListMalformed = -3310; // not a well-formed property list
inline constexpr OSErr ErrPropertyListTooDeep = -3311;   // containers nested deeper than the limit

// Containers of a property list nest at most this deep.
inline constexpr int kPropertyListMaxDepth = 64;

// Keys and types of message parameters.
inline constexpr OSType kScriptParamResult = FourCharCode("rslt");
inline constexpr OSType kScriptParamData = FourCharCode("data");
inline constexpr OSType kScriptParamPropertySpec = FourCharCode("pspc");  // type 'pspc': u32 class, u32 ID

// Flags of ScriptMessagePutParam: 2 copies the bytes; with 0x60 the value
// is a 4-byte groundwork object whose reference the message takes over
// (the message releases it when it goes).
inline constexpr uint32_t kScriptParamCopy = 2;
inline constexpr uint32_t kScriptParamOwnedObject = 0x60;

// ---- Messages ----------------------------------------------------------------------

// The message's class and ID (either pointer may be null).
OSErr ScriptMessageGetClassAndID(ScriptMessage message, OSType* outClass, OSType* outID);
// Copies the parameter of the key, which must have the type, into the
// buffer: at most `size` bytes, and *outSize (when not null) gets the size
// the parameter has (more than `size` when the buffer was too small).
// -50 for a null buffer with a size above 0.
OSErr ScriptMessageGetParam(ScriptMessage message, uint32_t reserved, OSType key, OSType type, Size size,
                            void* buffer, Size* outSize);
// Sets the parameter of the key (replacing one it had) to `size` bytes of
// the type. Flags as above; 0x60 needs a size of 4 and a live object. A
// 4-byte put with 0x60 hands its reference over even when it fails.
OSErr ScriptMessagePutParam(ScriptMessage message, uint32_t reserved, OSType key, OSType type, Size size,
                            const void* value, uint32_t flags);
// Tells the sender the message's result. Exactly once per message: a
// second completion answers ErrScriptMessageCompleted and changes nothing.
OSErr ScriptMessageComplete(ScriptMessage message, uint32_t reserved, ComponentResult result, uint32_t reserved2);

// ---- Object tokens ---------------------------------------------------------------

// Called for each message sent to a token, with the token's reference
// value; the procedure answers the message and completes it.
using ScriptMessageProc = ComponentResult (*)(uintptr_t refcon, ScriptMessage message);

// A new token for an object whose parent has `parent` (None for none):
// messages sent to it reach proc(refcon, message). *outReference is the
// caller's hold on it. -50 for a null out pointer or procedure.
OSErr ScriptObjectTokenNew(ScriptObjectToken* outToken, ScriptTokenReference* outReference,
                           ScriptObjectToken parent, uint32_t reserved, ScriptMessageProc proc, uintptr_t refcon);
// Releases the token: messages sent to it from now on are not delivered.
OSErr ScriptObjectTokenRelease(ScriptTokenReference reference);

// Request -16 to a component: a scripting message for the object the
// instance stands for (its track).
inline ComponentResult ComponentObjectMessage(ComponentInstance instance, ScriptMessage message, uint32_t word) {
    return ComponentSendRequest(instance, ComponentRequestObjectMessage, message, word);
}

// ---- Information dictionary ---------------------------------------------------------

// One record of a property list ('pnfo'/'list'), host byte order.
struct PropertyInfoRecord {
    uint32_t propertyClass;
    uint32_t id;
    uint32_t type;
    uint32_t size;
    uint32_t flags;
};
static_assert(sizeof(PropertyInfoRecord) == 20);

// Describes the properties of an instance and its base (either may be
// None) to the scripting layer. Each is asked for its property list
// (component property 'pnfo'/'list': a data object of 20-byte records
// {u32 class, ID, type, size, flags} in host byte order); an instance that
// answers none adds nothing (one that answers -108 stops the making with
// -108). The dictionary holds:
//   "Properties": an array with one dictionary per distinct {class, ID},
//     the instance's records first, then the base's it lacks: "Class",
//     "ID" and "DataType" (four-character strings), "Size" (integer),
//     "CanRead", "CanWrite" (flags 8 and 2) and "ValueMustBeReleased"
//     (flags 0x60) as booleans;
//   "Messages": an array of dictionaries {"Class", "ID"} of the messages
//     those properties answer: 'prop'/'get ' when one is readable and
//     'prop'/'set ' when one is writable.
// The dictionary is the caller's. -50 for a null out pointer; -108.
OSErr ScriptInfoDictionaryMake(DictionaryObject* outDictionary, ComponentInstance self, ComponentInstance base,
                               uint32_t reserved);

// ---- Property lists -------------------------------------------------------------

// Reads an XML property list (version 1.0 document form) from the data
// object's bytes: dict, array, string, integer, real, true, false, data
// and date elements become dictionaries, arrays, strings, numbers,
// booleans, data objects and dates. *outRoot gets the root object (the
// caller's). A document that is not well formed, not a property list, or
// declares entities answers ErrPropertyListMalformed; containers nested
// deeper than kPropertyListMaxDepth, ErrPropertyListTooDeep; nothing is
// left behind on an error.
OSErr ScriptPropertyListParse(DataObject text, GWObject* outRoot);
