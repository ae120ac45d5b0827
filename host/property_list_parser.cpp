// XML property lists read into groundwork objects. libxml2 reads the
// document into a tree (no network, no external subset, entities never
// expanded); the walk below turns the plist elements into objects and
// refuses anything else, so a malformed document answers an error and
// leaves no object behind.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "host/property_list_values.h"
#include "platform/scripting.h"

namespace host {
namespace {

bool Named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool AllBlank(const xmlChar* text) {
    for (const xmlChar* p = text; p != nullptr && *p != 0; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
    }
    return true;
}

// A holder of one reference, given up unless taken.
class Held {
public:
    Held() = default;
    explicit Held(GWObject o) : object_(o) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { ObjectRelease(object_); }
    GWObject Get() const { return object_; }
    GWObject Take() {
        const GWObject o = object_;
        object_ = GWObject::None;
        return o;
    }
    void Reset(GWObject o) {
        ObjectRelease(object_);
        object_ = o;
    }

private:
    GWObject object_ = GWObject::None;
};

class Reader {
public:
    OSErr error = 0;

    // The object of a value element; None (with `error` set) when it is
    // not one.
    GWObject Value(const xmlNode* node, int depth) {
        if (Named(node, "dict")) return Container(node, depth, true);
        if (Named(node, "array")) return Container(node, depth, false);
        if (Named(node, "true") || Named(node, "false")) {
            if (!EmptyElement(node)) return Fail();
            return Made(AsObject(BooleanObjectFromValue(Named(node, "true"))));
        }
        std::string text;
        if (!Text(node, &text)) return Fail();
        if (Named(node, "string")) return Made(AsObject(StringFromUtf8(text)));
        if (Named(node, "integer")) {
            int64_t value = 0;
            if (!ParsePlistInteger(text, &value)) return Fail();
            return Made(AsObject(NumberObjectFromInteger(value)));
        }
        if (Named(node, "real")) {
            double value = 0;
            if (!ParsePlistReal(text, &value)) return Fail();
            return Made(AsObject(NumberObjectFromReal(value)));
        }
        if (Named(node, "data")) {
            std::vector<uint8_t> bytes;
            if (!DecodeBase64(text, &bytes)) return Fail();
            return Made(AsObject(DataObjectCreate(kGWAllocatorDefault, bytes.data(), static_cast<Size>(bytes.size()))));
        }
        if (Named(node, "date")) {
            int64_t seconds = 0;
            if (!ParsePlistDate(text, &seconds)) return Fail();
            return Made(AsObject(DateObjectFromSeconds(seconds)));
        }
        return Fail();
    }

    // The value elements under a node (whitespace, comments and processing
    // instructions between them are passed over); false when the node holds
    // anything else.
    static bool Elements(const xmlNode* node, std::vector<const xmlNode*>* out) {
        for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
            switch (c->type) {
                case XML_ELEMENT_NODE: out->push_back(c); break;
                case XML_TEXT_NODE:
                    if (!AllBlank(c->content)) return false;
                    break;
                case XML_COMMENT_NODE:
                case XML_PI_NODE: break;
                default: return false;
            }
        }
        return true;
    }

private:
    GWObject Fail(OSErr e = ErrPropertyListMalformed) {
        if (error == 0) error = e;
        return GWObject::None;
    }
    GWObject Made(GWObject o) { return o == GWObject::None ? Fail(ErrOutOfMemory) : o; }

    static StringObject StringFromUtf8(const std::string& text) {
        return StringObjectFromBytes(text.data(), static_cast<Size>(text.size()), kTextEncodingUtf8);
    }

    static bool EmptyElement(const xmlNode* node) {
        std::vector<const xmlNode*> children;
        return Elements(node, &children) && children.empty();
    }

    // The character data of a leaf element; false when it has elements or
    // entity references inside.
    static bool Text(const xmlNode* node, std::string* out) {
        for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
            switch (c->type) {
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    if (c->content != nullptr) out->append(reinterpret_cast<const char*>(c->content));
                    break;
                case XML_COMMENT_NODE:
                case XML_PI_NODE: break;
                default: return false;
            }
        }
        return true;
    }

    GWObject Container(const xmlNode* node, int depth, bool isDictionary) {
        if (depth >= kPropertyListMaxDepth) return Fail(ErrPropertyListTooDeep);
        std::vector<const xmlNode*> children;
        if (!Elements(node, &children)) return Fail();
        if (!isDictionary) {
            Held array(AsObject(ArrayObjectNew()));
            if (array.Get() == GWObject::None) return Fail(ErrOutOfMemory);
            for (const xmlNode* c : children) {
                Held value(Value(c, depth + 1));
                if (value.Get() == GWObject::None) return GWObject::None;
                if (OSErr e = ArrayAppendValue(AsArrayObject(array.Get()), value.Get()); e != 0) return Fail(e);
            }
            return array.Take();
        }
        // Keys and values alternate; a later key of the same text replaces
        // the value of an earlier one.
        if (children.size() % 2 != 0) return Fail();
        Held dictionary(AsObject(DictionaryObjectNew()));
        if (dictionary.Get() == GWObject::None) return Fail(ErrOutOfMemory);
        for (size_t i = 0; i < children.size(); i += 2) {
            std::string keyText;
            if (!Named(children[i], "key") || !Text(children[i], &keyText)) return Fail();
            Held key(AsObject(StringFromUtf8(keyText)));
            if (key.Get() == GWObject::None) return Fail(ErrOutOfMemory);
            Held value(Value(children[i + 1], depth + 1));
            if (value.Get() == GWObject::None) return GWObject::None;
            if (OSErr e = DictionarySetValue(AsDictionaryObject(dictionary.Get()), AsStringObject(key.Get()),
                                             value.Get());
                e != 0) {
                return Fail(e);
            }
        }
        return dictionary.Take();
    }
};

// Whether the document declares entities of its own: their expansion is
// refused, as it lets a few bytes stand for any amount of text.
bool DeclaresEntities(const xmlDoc* doc) {
    for (const xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
        if (dtd == nullptr) continue;
        for (const xmlNode* c = dtd->children; c != nullptr; c = c->next) {
            if (c->type == XML_ENTITY_DECL) return true;
        }
    }
    return false;
}

void Quiet(void*, const char*, ...) {}

}  // namespace
}  // namespace host

using namespace host;

OSErr ScriptPropertyListParse(DataObject text, GWObject* outRoot) {
    if (outRoot == nullptr) return ErrBadParameter;
    *outRoot = GWObject::None;
    if (ObjectGetKind(AsObject(text)) != GWObjectKind::Data) return ErrBadGroundworkObject;
    Size length = 0;
    const uint8_t* bytes = DataObjectBytes(text, &length);
    // An empty document is no document; libxml2 wants a real pointer too.
    if (length == 0) return ErrPropertyListMalformed;

    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) return ErrOutOfMemory;
    xmlSetGenericErrorFunc(nullptr, &Quiet);
    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr doc = xmlCtxtReadMemory(context, reinterpret_cast<const char*>(bytes), length, nullptr, nullptr,
                                      kOptions);
    const bool wellFormed = doc != nullptr && context->wellFormed != 0;
    xmlFreeParserCtxt(context);
    if (!wellFormed || DeclaresEntities(doc)) {
        xmlFreeDoc(doc);
        return ErrPropertyListMalformed;
    }

    Reader reader;
    GWObject root = GWObject::None;
    const xmlNode* plist = xmlDocGetRootElement(doc);
    std::vector<const xmlNode*> values;
    if (plist != nullptr && Named(plist, "plist") && Reader::Elements(plist, &values) && values.size() == 1) {
        root = reader.Value(values[0], 0);
    } else {
        reader.error = ErrPropertyListMalformed;
    }
    xmlFreeDoc(doc);
    if (root == GWObject::None) return reader.error != 0 ? reader.error : ErrPropertyListMalformed;
    *outRoot = root;
    return 0;
}
