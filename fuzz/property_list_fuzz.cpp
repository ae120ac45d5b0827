// Feeds arbitrary bytes to the property-list reader as the text of a data
// object over them (not copied, as a component reads its own text), walks
// every object of a tree it answers, and checks that releasing the root
// gives back every object: nothing of a refused document, and nothing of a
// read one, may stay alive.
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/scripting_hooks.h"
#include "platform/scripting.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Touches every value; answers the number of objects seen.
int Walk(GWObject object, int depth) {
    Check(depth <= kPropertyListMaxDepth + 1);
    int seen = 1;
    switch (ObjectGetKind(object)) {
        case GWObjectKind::String: {
            Size length = -1;
            const char* text = StringObjectUtf8(AsStringObject(object), &length);
            Check(text != nullptr && length >= 0);
            // The text is UTF-8 a string object accepts again.
            const StringObject again = StringObjectFromBytes(text, length, kTextEncodingUtf8);
            Check(again != StringObject::None);
            ObjectRelease(again);
            break;
        }
        case GWObjectKind::Data: {
            Size length = -1;
            const uint8_t* bytes = DataObjectBytes(AsDataObject(object), &length);
            Check(bytes != nullptr && length >= 0);
            volatile uint8_t sum = 0;
            for (Size i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
            (void)sum;
            break;
        }
        case GWObjectKind::Number: {
            int64_t i = 0;
            double d = 0;
            Check(NumberObjectGetInteger(AsNumberObject(object), &i) == 0);
            Check(NumberObjectGetReal(AsNumberObject(object), &d) == 0);
            break;
        }
        case GWObjectKind::Date: {
            int64_t seconds = 0;
            Check(DateObjectGetSeconds(AsDateObject(object), &seconds) == 0);
            break;
        }
        case GWObjectKind::Boolean: BooleanObjectGetValue(AsBooleanObject(object)); break;
        case GWObjectKind::Array: {
            const ArrayObject a = AsArrayObject(object);
            const int32_t n = ArrayGetCount(a);
            Check(n >= 0);
            for (int32_t i = 0; i < n; ++i) {
                const GWObject v = ArrayGetValueAt(a, i);
                Check(v != GWObject::None);
                seen += Walk(v, depth + 1);
            }
            break;
        }
        case GWObjectKind::Dictionary: {
            const DictionaryObject d = AsDictionaryObject(object);
            const int32_t n = DictionaryGetCount(d);
            Check(n >= 0);
            for (int32_t i = 0; i < n; ++i) {
                StringObject key = StringObject::None;
                GWObject value = GWObject::None;
                Check(DictionaryGetEntryAt(d, i, &key, &value) == 0);
                // Keys are distinct: each finds its own entry.
                Check(DictionaryLookup(d, key) == value);
                seen += 1 + Walk(value, depth + 1);
            }
            break;
        }
        case GWObjectKind::None: Check(false); break;
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    // Exactly the input's bytes, on the heap: nothing to read beyond them.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(bytes.get(), data, size);
    const int before = host::LiveGroundworkObjectCount();
    const DataObject text =
        DataObjectCreateNoCopy(kGWAllocatorDefault, bytes.get(), static_cast<Size>(size), kGWAllocatorNull);
    Check(text != DataObject::None);
    GWObject root = GWObject::None;
    const OSErr result = ScriptPropertyListParse(text, &root);
    ObjectRelease(text);
    if (result != 0) {
        Check(root == GWObject::None);
        Check(result == ErrPropertyListMalformed || result == ErrPropertyListTooDeep || result == ErrOutOfMemory);
    } else {
        Check(root != GWObject::None);
        Walk(root, 0);
        Check(!host::ObjectAsText(root).empty());
        ObjectRelease(root);
    }
    Check(host::LiveGroundworkObjectCount() == before);
    return 0;
}
