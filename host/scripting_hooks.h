// Test and tool hooks of the scripting layer: messages made and read by the
// sender's side, messages sent to tokens, and what is alive (for leak
// checks).
#pragma once

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/scripting.h"

namespace host {

// ---- Messages, as their sender sees them ---------------------------------------------

// A new message of the class and ID, with no parameters and not completed.
ScriptMessage NewScriptMessage(OSType messageClass, OSType messageID);
// Disposes of a message: the objects its parameters own are released.
void DisposeScriptMessage(ScriptMessage message);
// Adds (or replaces) a parameter, copying the bytes: what a script sends.
OSErr AddScriptParam(ScriptMessage message, OSType key, OSType type, const void* bytes, Size size);
// The same with a value's bytes in host order: AddScriptValue(m, 'valu',
// 'long', int32_t{3}).
template <class T>
OSErr AddScriptValue(ScriptMessage message, OSType key, OSType type, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return AddScriptParam(message, key, type, &value, static_cast<Size>(sizeof value));
}

struct ScriptParamRecord {
    OSType type = 0;
    std::vector<uint8_t> bytes;
    uint32_t flags = 0;   // as put; 0x60 set when the message owns the object
};
// The parameter of the key (by default the result 'rslt'); false when the
// message or the parameter does not exist.
bool ScriptMessageFindParam(ScriptMessage message, OSType key, ScriptParamRecord* out);
// A parameter's value as a T when its size is exactly sizeof(T); false otherwise.
template <class T>
bool ScriptMessageParamValue(ScriptMessage message, OSType key, T* out) {
    static_assert(std::is_trivially_copyable_v<T>);
    ScriptParamRecord p;
    if (!ScriptMessageFindParam(message, key, &p) || p.bytes.size() != sizeof(T)) return false;
    std::memcpy(out, p.bytes.data(), sizeof(T));
    return true;
}
// How often the message was completed (a second completion is refused, but
// counted here), and the result of the first completion (0 before any).
int ScriptMessageCompletionCount(ScriptMessage message);
ComponentResult ScriptMessageCompletionResult(ScriptMessage message);

// ---- Tokens ---------------------------------------------------------------------------

// Sends the message to the token's procedure and answers what it answers;
// ErrBadScriptToken when the token names nothing (released).
ComponentResult SendScriptMessageToToken(ScriptObjectToken token, ScriptMessage message);
// Whether the token is live, and its parent (None for none or a dead token).
bool ScriptTokenIsLive(ScriptObjectToken token);
ScriptObjectToken ScriptTokenParent(ScriptObjectToken token);

// ---- Objects as text --------------------------------------------------------------

// One line for an object and all it holds: strings and keys quoted with '"'
// and '\' escaped and every byte outside printable ASCII written \xNN
// (of its UTF-8); dictionaries {"key":value,...} with their keys sorted by
// those bytes; arrays [a,b]; true and false; integers "i:N"; reals "r:"
// and the 16 hex digits of their 64-bit pattern; data "d:" and its bytes
// in hex; dates "t:" and their seconds since 2001-01-01 UTC; "?" for a
// token that names nothing; "..." for containers nested past four times
// the depth of a property list (a tree that holds itself ends there).
std::string ObjectAsText(GWObject object);

// ---- Failure injection -------------------------------------------------------------

// The n-th new groundwork object from now on, of any kind (1 = the next),
// is refused as when memory runs out: its maker answers None. Once; n <= 0
// cancels. Apart from the memory services' injections, whose counts it
// leaves alone.
void RefuseNthGroundworkObject(int n);

// ---- Leak checks ------------------------------------------------------------------

// Live groundwork objects of every kind; live messages; live tokens.
int LiveGroundworkObjectCount();
int LiveScriptMessageCount();
int LiveScriptTokenCount();
// The references the object has (0 for a token that names nothing).
int ObjectReferenceCount(GWObject object);
template <GroundworkObjectType T>
int ObjectReferenceCount(T object) { return ObjectReferenceCount(AsObject(object)); }

}  // namespace host
