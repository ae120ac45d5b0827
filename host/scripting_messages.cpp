// Script messages with typed parameters and one completion, and object
// tokens that route messages to their owner's procedure.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "host/movie_model_internal.h"
#include "host/scripting_hooks.h"
#include "platform/scripting.h"

namespace host {
namespace {

// The bytes are the message's own copy. When the flags mark an owned object, the four bytes are
// its token and the message holds one reference to it.
struct Param {
    OSType type = 0;
    std::vector<uint8_t> bytes;
    uint32_t flags = 0;
};

// One parameter per key. `completions` also counts refused attempts, while `result` belongs to the
// first one.
struct MessageRecord {
    OSType messageClass = 0;
    OSType messageID = 0;
    std::map<OSType, Param> params;
    int completions = 0;
    ComponentResult result = 0;
};

// `reference` is the separate token that releases this one. `parent` is just a stored number, and
// nothing here keeps the parent alive.
struct TokenRecord {
    ScriptObjectToken parent = ScriptObjectToken::None;
    ScriptMessageProc proc = nullptr;
    uintptr_t refcon = 0;
    ScriptTokenReference reference = ScriptTokenReference::None;
};

// The maps are keyed by token number, and a token is live exactly while its entry exists.
// g_references leads from a release reference to the token it ends.
std::map<uint32_t, MessageRecord> g_messages;
std::map<uint32_t, TokenRecord> g_tokens;
std::map<uint32_t, ScriptObjectToken> g_references;

// The pointer stays good while other messages are added, as map nodes do not move, but not past
// the erase in DisposeScriptMessage.
MessageRecord* FindMessage(ScriptMessage message) {
    auto it = g_messages.find(static_cast<uint32_t>(message));
    return it == g_messages.end() ? nullptr : &it->second;
}

TokenRecord* FindToken(ScriptObjectToken token) {
    auto it = g_tokens.find(static_cast<uint32_t>(token));
    return it == g_tokens.end() ? nullptr : &it->second;
}

// The object a parameter owns, if it owns one.
GWObject OwnedObject(const Param& p) {
    // Callers get None for plain bytes and pass it to ObjectRelease all the same.
    if ((p.flags & kScriptParamOwnedObject) == 0 || p.bytes.size() != 4) return GWObject::None;
    uint32_t token = 0;
    std::memcpy(&token, p.bytes.data(), 4);
    return static_cast<GWObject>(token);
}

// Sets a parameter; an object the old one owned is released after, since it
// may be the very object the new one names.
void Store(MessageRecord& m, OSType key, Param p) {
    auto it = m.params.find(key);
    if (it == m.params.end()) {
        m.params.emplace(key, std::move(p));
        return;
    }
    const GWObject old = OwnedObject(it->second);
    it->second = std::move(p);
    ObjectRelease(old);
}

}  // namespace

ScriptMessage NewScriptMessage(OSType messageClass, OSType messageID) {
    const uint32_t token = NewToken(TokenKind::ScriptMessage);
    MessageRecord m;
    m.messageClass = messageClass;
    m.messageID = messageID;
    g_messages.emplace(token, std::move(m));
    return static_cast<ScriptMessage>(token);
}

void DisposeScriptMessage(ScriptMessage message) {
    auto it = g_messages.find(static_cast<uint32_t>(message));
    if (it == g_messages.end()) return;
    // The tokens are collected first because the parameters die with the record. The releases
    // follow the erase, so the message is already gone from the table when its objects go.
    std::vector<GWObject> owned;
    for (const auto& [key, p] : it->second.params) owned.push_back(OwnedObject(p));
    g_messages.erase(it);
    for (GWObject o : owned) ObjectRelease(o);
}

OSErr AddScriptParam(ScriptMessage message, OSType key, OSType type, const void* bytes, Size size) {
    return ScriptMessagePutParam(message, 0, key, type, size, bytes, kScriptParamCopy);
}

bool ScriptMessageFindParam(ScriptMessage message, OSType key, ScriptParamRecord* out) {
    const MessageRecord* m = FindMessage(message);
    if (m == nullptr) return false;
    auto it = m->params.find(key);
    if (it == m->params.end()) return false;
    // A copy, so it outlives the message. No reference is added for an object named in the bytes:
    // that one remains the message's.
    if (out != nullptr) *out = {it->second.type, it->second.bytes, it->second.flags};
    return true;
}

// An unknown message answers 0, just like one not yet completed.
int ScriptMessageCompletionCount(ScriptMessage message) {
    const MessageRecord* m = FindMessage(message);
    return m == nullptr ? 0 : m->completions;
}

ComponentResult ScriptMessageCompletionResult(ScriptMessage message) {
    const MessageRecord* m = FindMessage(message);
    return m == nullptr ? 0 : m->result;
}

ComponentResult SendScriptMessageToToken(ScriptObjectToken token, ScriptMessage message) {
    // Only this token's own procedure is asked. The parent is not tried, whatever the procedure
    // answers.
    const TokenRecord* t = FindToken(token);
    if (t == nullptr) return ErrBadScriptToken;
    // Copied out: the procedure may release this very token.
    const ScriptMessageProc proc = t->proc;
    const uintptr_t refcon = t->refcon;
    return proc(refcon, message);
}

bool ScriptTokenIsLive(ScriptObjectToken token) { return FindToken(token) != nullptr; }

// The parent is answered as it was stored, even if it has been released since.
ScriptObjectToken ScriptTokenParent(ScriptObjectToken token) {
    const TokenRecord* t = FindToken(token);
    return t == nullptr ? ScriptObjectToken::None : t->parent;
}

int LiveScriptMessageCount() { return static_cast<int>(g_messages.size()); }
int LiveScriptTokenCount() { return static_cast<int>(g_tokens.size()); }

}  // namespace host

using namespace host;

OSErr ScriptMessageGetClassAndID(ScriptMessage message, OSType* outClass, OSType* outID) {
    const MessageRecord* m = FindMessage(message);
    if (m == nullptr) return ErrBadScriptMessage;
    if (outClass != nullptr) *outClass = m->messageClass;
    if (outID != nullptr) *outID = m->messageID;
    return 0;
}

OSErr ScriptMessageGetParam(ScriptMessage message, uint32_t, OSType key, OSType type, Size size, void* buffer,
                            Size* outSize) {
    const MessageRecord* m = FindMessage(message);
    if (m == nullptr) return ErrBadScriptMessage;
    // Size 0 with a null buffer is allowed, which lets a caller ask for the size alone.
    if (size < 0 || (size > 0 && buffer == nullptr)) return ErrBadParameter;
    auto it = m->params.find(key);
    if (it == m->params.end()) return ErrScriptParamNotFound;
    const Param& p = it->second;
    // The type must match exactly, with no conversion. On this and the earlier errors, buffer and
    // outSize are left untouched.
    if (p.type != type) return ErrScriptParamWrongType;
    // A short buffer is no error: for 8 stored bytes and a size of 4, four bytes are copied,
    // outSize becomes 8 and the answer is 0. A caller compares the two sizes to notice.
    const size_t n = std::min(p.bytes.size(), static_cast<size_t>(size));
    if (n > 0) std::memcpy(buffer, p.bytes.data(), n);
    if (outSize != nullptr) *outSize = static_cast<Size>(p.bytes.size());
    return 0;
}

OSErr ScriptMessagePutParam(ScriptMessage message, uint32_t, OSType key, OSType type, Size size, const void* value,
                            uint32_t flags) {
    const bool owned = (flags & kScriptParamOwnedObject) != 0;
    GWObject object = GWObject::None;
    // The object is read before any check, so the refusal below can still release it. An owned
    // parameter of another size yields None here and is refused there.
    if (owned && size == 4 && value != nullptr) {
        uint32_t token = 0;
        std::memcpy(&token, value, 4);
        object = static_cast<GWObject>(token);
    }
    MessageRecord* m = FindMessage(message);
    const bool sizeBad = size < 0 || (size > 0 && value == nullptr);
    if (m == nullptr || sizeBad || (owned && (size != 4 || ObjectGetKind(object) == GWObjectKind::None))) {
        // The reference handed over is the message's to drop all the same.
        ObjectRelease(object);
        return m == nullptr ? ErrBadScriptMessage : ErrBadParameter;
    }
    Param p;
    p.type = type;
    p.flags = flags;
    const auto* b = static_cast<const uint8_t*>(value);
    // Size 0 stores an empty parameter, and value may then be null.
    if (size > 0) p.bytes.assign(b, b + size);
    // An owned object's reference moves in with its token. Nothing is retained, so the caller has
    // given its reference up.
    Store(*m, key, std::move(p));
    return 0;
}

OSErr ScriptMessageComplete(ScriptMessage message, uint32_t, ComponentResult result, uint32_t) {
    MessageRecord* m = FindMessage(message);
    if (m == nullptr) return ErrBadScriptMessage;
    // The count rises even when refused: the first call sees 0 and passes, the second sees 1,
    // fails and leaves 2. The first result therefore stands.
    if (m->completions++ > 0) return ErrScriptMessageCompleted;
    m->result = result;
    return 0;
}

OSErr ScriptObjectTokenNew(ScriptObjectToken* outToken, ScriptTokenReference* outReference,
                           ScriptObjectToken parent, uint32_t, ScriptMessageProc proc, uintptr_t refcon) {
    // A null procedure is refused here because SendScriptMessageToToken calls it unchecked.
    if (outToken == nullptr || outReference == nullptr || proc == nullptr) return ErrBadParameter;
    const auto token = static_cast<ScriptObjectToken>(NewToken(TokenKind::ScriptToken));
    const auto reference = static_cast<ScriptTokenReference>(NewToken(TokenKind::ScriptTokenReference));
    // The values follow the field order of TokenRecord. Both tables are filled together and
    // emptied together on release.
    g_tokens[static_cast<uint32_t>(token)] = TokenRecord{parent, proc, refcon, reference};
    g_references[static_cast<uint32_t>(reference)] = token;
    *outToken = token;
    *outReference = reference;
    return 0;
}

OSErr ScriptObjectTokenRelease(ScriptTokenReference reference) {
    auto it = g_references.find(static_cast<uint32_t>(reference));
    if (it == g_references.end()) return ErrBadScriptToken;
    // Goes before the erase of the reference entry, since the token is read from that entry. A
    // second release finds no entry and answers ErrBadScriptToken.
    g_tokens.erase(static_cast<uint32_t>(it->second));
    g_references.erase(it);
    return 0;
}
