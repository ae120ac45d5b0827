// The information dictionary of a component's properties, built from the
// property lists ('pnfo'/'list') that the instance and its base answer.
#include <cstring>
#include <vector>

#include "platform/component_properties.h"
#include "platform/scripting.h"

namespace {

// These bits are tested against the flags field of a property record. The last constant is two
// bits, 0x40 and 0x20, and counts only when both are set, which is why Flag compares the masked
// value with the whole mask.
constexpr uint32_t kFlagReadable = 8;
constexpr uint32_t kFlagWritable = 2;
constexpr uint32_t kFlagOwnedObject = 0x60;

// Adds the records of the instance's list that `records` lacks. An
// instance that answers no list adds nothing, unless it ran out of memory
// making one: that is answered.
OSErr GatherList(ComponentInstance instance, std::vector<PropertyInfoRecord>* records) {
    // The maker passes self and base without looking, so an absent one counts as an empty list.
    if (instance == ComponentInstance::None) return 0;
    uint32_t word = 0;
    const ComponentResult answer =
        ComponentGetProperty(instance, FourCharCode("pnfo"), FourCharCode("list"), 4, &word, nullptr);
    if (answer == ErrOutOfMemory) return ErrOutOfMemory;
    if (answer != noErr) return 0;
    // Only a data object is the list; anything else is not the caller's to release.
    const DataObject list = AsDataObject(static_cast<GWObject>(word));
    if (list == DataObject::None) return 0;
    Size length = 0;
    const uint8_t* bytes = DataObjectBytes(list, &length);
    // The bound asks for a whole record ahead of `at`, so a tail shorter than one record is
    // ignored and an empty list adds nothing.
    for (Size at = 0; at + Size{sizeof(PropertyInfoRecord)} <= length; at += Size{sizeof(PropertyInfoRecord)}) {
        PropertyInfoRecord r;
        // Copied out instead of cast, since the object's bytes need not be aligned for the struct.
        std::memcpy(&r, bytes + at, sizeof r);
        bool known = false;
        // Class and ID alone decide sameness. The first record met wins, even if its type, size or
        // flags differ, and a repeat within one list is dropped as well.
        for (const PropertyInfoRecord& k : *records) known |= k.propertyClass == r.propertyClass && k.id == r.id;
        if (!known) records->push_back(r);
    }
    // Comes after the last read through `bytes`, which points at what the list object holds.
    ObjectRelease(list);
    return 0;
}

// Builds one dictionary; any failure releases what was built.
class Builder {
public:
    // Goes from true to false and stays there. Callers keep building after a failure and look at
    // it once at the end, so no step needs its own cleanup.
    bool ok = true;

    DictionaryObject NewDictionary() { return Check(DictionaryObjectNew()); }
    ArrayObject NewArray() { return Check(ArrayObjectNew()); }

    // Sets a key to a value and gives up the caller's reference to the value.
    void Set(DictionaryObject d, const char* key, GWObject value) {
        // A missing key or value is caught before the dictionary is called. Both references are
        // dropped on success and failure alike, so a caller must not use the value afterwards
        // unless it holds another reference.
        const StringObject k = StringObjectFromCString(key, kTextEncodingUtf8);
        if (k == StringObject::None || value == GWObject::None || DictionarySetValue(d, k, value) != 0) ok = false;
        ObjectRelease(k);
        ObjectRelease(value);
    }
    void Append(ArrayObject a, GWObject value) {
        if (value == GWObject::None || ArrayAppendValue(a, value) != 0) ok = false;
        ObjectRelease(value);
    }
    static GWObject Code(uint32_t code) {
        // Highest byte first: 0x70726F70 gives 70 72 6F 70, the text "prop". Latin-1 has a
        // character for each byte value, so a code with bytes above 0x7F still makes a string.
        const uint8_t text[4] = {static_cast<uint8_t>(code >> 24), static_cast<uint8_t>(code >> 16),
                                 static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
        return AsObject(StringObjectFromBytes(text, 4, kTextEncodingLatin1));
    }
    static GWObject Flag(uint32_t flags, uint32_t bits) {
        return AsObject(BooleanObjectFromValue((flags & bits) == bits));
    }

private:
    template <class T>
    T Check(T object) {
        if (object == T::None) ok = false;
        return object;
    }
};

DictionaryObject MessageEntry(Builder& b, const char* id) {
    const DictionaryObject m = b.NewDictionary();
    b.Set(m, "Class", Builder::Code(FourCharCode("prop")));
    b.Set(m, "ID", AsObject(StringObjectFromCString(id, kTextEncodingUtf8)));
    return m;
}

}  // namespace

OSErr ScriptInfoDictionaryMake(DictionaryObject* outDictionary, ComponentInstance self, ComponentInstance base,
                               uint32_t) {
    if (outDictionary == nullptr) return ErrBadParameter;
    *outDictionary = DictionaryObject::None;
    std::vector<PropertyInfoRecord> records;
    // Self comes first so that its record hides one of the same class and ID in base.
    for (ComponentInstance instance : {self, base}) {
        if (OSErr e = GatherList(instance, &records); e != 0) return e;
    }

    Builder b;
    const DictionaryObject info = b.NewDictionary();
    const ArrayObject properties = b.NewArray();
    bool anyReadable = false, anyWritable = false;
    for (const PropertyInfoRecord& r : records) {
        const DictionaryObject p = b.NewDictionary();
        b.Set(p, "Class", Builder::Code(r.propertyClass));
        b.Set(p, "ID", Builder::Code(r.id));
        b.Set(p, "DataType", Builder::Code(r.type));
        b.Set(p, "Size", AsObject(NumberObjectFromInteger(r.size)));
        b.Set(p, "CanRead", Builder::Flag(r.flags, kFlagReadable));
        b.Set(p, "CanWrite", Builder::Flag(r.flags, kFlagWritable));
        b.Set(p, "ValueMustBeReleased", Builder::Flag(r.flags, kFlagOwnedObject));
        b.Append(properties, AsObject(p));
        // Gathered over all records: one readable property is enough for the "get " entry below,
        // one writable for "set ".
        anyReadable |= (r.flags & kFlagReadable) != 0;
        anyWritable |= (r.flags & kFlagWritable) != 0;
    }
    const ArrayObject messages = b.NewArray();
    if (anyReadable) b.Append(messages, AsObject(MessageEntry(b, "get ")));
    if (anyWritable) b.Append(messages, AsObject(MessageEntry(b, "set ")));
    b.Set(info, "Properties", AsObject(properties));
    b.Set(info, "Messages", AsObject(messages));
    // By now each part was handed to Set or Append, which dropped the local references, so
    // releasing `info` lets go of the whole tree. The out parameter is still None here.
    if (!b.ok) {
        ObjectRelease(info);
        return ErrOutOfMemory;
    }
    *outDictionary = info;
    return 0;
}
