// Groundwork data objects (platform/data_object.h).
#include <map>
#include <vector>

#include "host/movie_hooks.h"
#include "host/movie_model_internal.h"
#include "platform/data_object.h"

namespace host {
namespace {

// Keeps growable byte blocks in one global map, keyed by token, each with a reference count that
// starts at 1 for its maker. Calls look the token up anew, so for an unknown or erased one
// appending answers an error, reading gives null and a count of 0, and retain and release do
// nothing. The release that brings the count to 0 erases the record.
struct DataObjectRecord {
    std::vector<uint8_t> bytes;
    int references = 1;
};
std::map<uint32_t, DataObjectRecord> g_objects;

DataObjectRecord* Find(DataObject object) {
    auto it = g_objects.find(static_cast<uint32_t>(object));
    return it == g_objects.end() ? nullptr : &it->second;
}

}  // namespace

int LiveDataObjectCount() { return static_cast<int>(g_objects.size()); }

}  // namespace host

using namespace host;

DataObject DataObjectNew() {
    const uint32_t token = NewToken(TokenKind::DataObject);
    g_objects[token] = DataObjectRecord{};
    return static_cast<DataObject>(token);
}

OSErr DataObjectAppendBytes(DataObject object, const void* bytes, Size count) {
    DataObjectRecord* r = Find(object);
    if (r == nullptr || count < 0 || (count > 0 && bytes == nullptr)) return ErrBadParameter;
    const auto* p = static_cast<const uint8_t*>(bytes);
    r->bytes.insert(r->bytes.end(), p, p + count);
    return 0;
}

// The pointer leads into the vector itself: a later append may move the bytes, and the last
// release frees them.
const uint8_t* DataObjectBytes(DataObject object, Size* outCount) {
    const DataObjectRecord* r = Find(object);
    if (outCount != nullptr) *outCount = r == nullptr ? 0 : static_cast<Size>(r->bytes.size());
    return r == nullptr ? nullptr : r->bytes.data();
}

void ObjectRetain(DataObject object) {
    if (DataObjectRecord* r = Find(object)) ++r->references;
}

void ObjectRelease(DataObject object) {
    DataObjectRecord* r = Find(object);
    if (r != nullptr && --r->references == 0) g_objects.erase(static_cast<uint32_t>(object));
}
