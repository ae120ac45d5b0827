// The information dictionary of a component's properties.
#include "platform/scripting.h"

OSErr ScriptInfoDictionaryMake(DictionaryObject* outDictionary, ComponentInstance, ComponentInstance, uint32_t) {
    if (outDictionary == nullptr) return ErrBadParameter;
    *outDictionary = DictionaryObject::None;
    return ErrOutOfMemory;
}
