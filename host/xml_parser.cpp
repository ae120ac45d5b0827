// The stand-in XML parser component. Markup is read by libxml2's HTML push
// parser in SAX mode, which takes loose markup (unquoted and single-quoted
// values, elements left open, entities and character references) and never
// builds a tree. That parser reports names in lower case and drops an
// attribute whose name an earlier one of the tag has; the names as written,
// and the repeated attributes, are read back from the tag's own bytes,
// which the parser reports the position of (when the two disagree, the
// parser's own attributes are used).
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "host/component_registry.h"
#include "host/xml_parser.h"
#include "platform/data_handlers.h"
#include "platform/memory.h"
#include "platform/xml_parser.h"

namespace host {
namespace {

using namespace frame;

constexpr uint32_t kChunkSize = 16384;
// Bytes of the document kept behind the parser for reading names back.
constexpr size_t kWindowLimit = 1 << 20;

struct ParserStorage {
    ComponentInstance self = ComponentInstance::None;
    uintptr_t refcon = 0;
    XmlStartElementProc startHandler = nullptr;
};

// One parse under way.
struct ParseRun {
    const ParserStorage* parser = nullptr;
    htmlParserCtxtPtr context = nullptr;
    ComponentResult answer = 0;
    bool stopped = false;
    std::string window;       // document bytes from windowStart on
    int64_t windowStart = 0;
    int64_t lastEventEnd = 0; // document offset where the last reported event ended
};

void Quiet(void*, const char*, ...) {}

int64_t ParsedOffset(const ParseRun& run) { return static_cast<int64_t>(xmlByteConsumed(run.context)); }

bool NameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '.'; }
bool NameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '-' || c == '_' || c == '.';
}
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One attribute of a start tag as written: its name and the text of its
// value (quotes included), if it has one.
struct WrittenAttribute {
    std::string name;
    std::string value;
    bool hasValue = false;
    bool repeated = false;   // an earlier attribute has the name, in any case
};

// The element name and attributes of the start tag at `at`, read the way
// the parser reads them.
bool ReadTag(const std::string& text, size_t at, std::string* element, std::vector<WrittenAttribute>* attributes) {
    size_t i = at + 1;
    const size_t begin = i;
    while (i < text.size() && NameChar(text[i])) ++i;
    *element = text.substr(begin, i - begin);
    while (i < text.size()) {
        while (i < text.size() && Blank(text[i])) ++i;
        if (i >= text.size() || text[i] == '>' || (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '>')) {
            break;
        }
        if (!NameStart(text[i])) {
            while (i < text.size() && !Blank(text[i]) && text[i] != '>' &&
                   !(text[i] == '/' && i + 1 < text.size() && text[i + 1] == '>')) {
                ++i;
            }
            continue;
        }
        WrittenAttribute a;
        const size_t nameBegin = i;
        while (i < text.size() && NameChar(text[i])) ++i;
        a.name = text.substr(nameBegin, i - nameBegin);
        while (i < text.size() && Blank(text[i])) ++i;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && Blank(text[i])) ++i;
            const size_t valueBegin = i;
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                const size_t close = text.find(text[i], i + 1);
                if (close == std::string::npos) return false;
                i = close + 1;
            } else {
                while (i < text.size() && !Blank(text[i]) && text[i] != '>') ++i;
            }
            a.value = text.substr(valueBegin, i - valueBegin);
            a.hasValue = true;
        }
        a.repeated = std::any_of(attributes->begin(), attributes->end(),
                                 [&](const WrittenAttribute& b) { return Lower(b.name) == Lower(a.name); });
        attributes->push_back(std::move(a));
    }
    return true;
}

void OnValueElement(void* context, const xmlChar*, const xmlChar** attributes) {
    auto* out = static_cast<std::string*>(static_cast<htmlParserCtxtPtr>(context)->_private);
    if (attributes != nullptr && attributes[0] != nullptr && attributes[1] != nullptr) {
        *out = reinterpret_cast<const char*>(attributes[1]);
    }
}

// The value of an attribute the parser dropped because an earlier one has
// its name: its written text read by the parser on its own, so that its
// entities and references are decoded the same way.
std::string DecodeWrittenValue(const WrittenAttribute& a) {
    if (!a.hasValue) return "";
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = &OnValueElement;
    sax.warning = &Quiet;
    sax.error = &Quiet;
    sax.fatalError = &Quiet;
    std::string value;
    htmlParserCtxtPtr context = htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
    if (context == nullptr) return "";
    htmlCtxtUseOptions(context, HTML_PARSE_NOIMPLIED | HTML_PARSE_NONET);
    context->_private = &value;
    context->userData = context;
    const std::string tag = "<x v=" + a.value + ">";
    htmlParseChunk(context, tag.data(), static_cast<int>(tag.size()), 1);
    if (context->myDoc != nullptr) xmlFreeDoc(context->myDoc);
    htmlFreeParserCtxt(context);
    return value;
}

// The element and attributes as written for the tag the parser just
// reported, when the document's bytes since the last event hold a tag that
// matches it: names in their own spelling, and attributes the parser
// dropped for a repeated name put back. Otherwise (an element the parser
// implied, such as the html and body around a bare tag) the parser's own.
bool RecoverWrittenTag(const ParseRun& run, const char* name, const std::vector<std::string>& parsedNames,
                       const std::vector<std::string>& parsedValues, std::string* element,
                       std::vector<std::pair<std::string, std::string>>* attributes) {
    const int64_t from = std::max(run.lastEventEnd, run.windowStart) - run.windowStart;
    const int64_t to = std::min<int64_t>(ParsedOffset(run) - run.windowStart, static_cast<int64_t>(run.window.size()));
    for (int64_t at = from; at < to; ++at) {
        if (run.window[static_cast<size_t>(at)] != '<' || at + 1 >= to ||
            !NameStart(run.window[static_cast<size_t>(at) + 1])) {
            continue;
        }
        std::string writtenElement;
        std::vector<WrittenAttribute> written;
        if (!ReadTag(run.window, static_cast<size_t>(at), &writtenElement, &written)) continue;
        if (Lower(writtenElement) != name) continue;
        std::vector<std::pair<std::string, std::string>> result;
        size_t parsed = 0;
        for (const WrittenAttribute& a : written) {
            if (a.repeated) {
                result.emplace_back(a.name, DecodeWrittenValue(a));
                continue;
            }
            if (parsed >= parsedNames.size() || Lower(a.name) != parsedNames[parsed]) return false;
            result.emplace_back(a.name, parsedValues[parsed++]);
        }
        if (parsed != parsedNames.size()) return false;
        *element = writtenElement;
        *attributes = std::move(result);
        return true;
    }
    return false;
}

ParseRun* RunOf(void* context) {
    return static_cast<ParseRun*>(static_cast<htmlParserCtxtPtr>(context)->_private);
}

void NoteEventEnd(void* context) {
    ParseRun* run = RunOf(context);
    run->lastEventEnd = ParsedOffset(*run);
}

void OnStartElement(void* context, const xmlChar* name, const xmlChar** attributes) {
    ParseRun* run = RunOf(context);
    if (run->stopped) return;
    std::vector<std::string> parsedNames, parsedValues;
    std::vector<std::pair<std::string, std::string>> list;
    for (const xmlChar** a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
        parsedNames.emplace_back(reinterpret_cast<const char*>(a[0]));
        parsedValues.emplace_back(a[1] != nullptr ? reinterpret_cast<const char*>(a[1]) : "");
        list.emplace_back(parsedNames.back(), parsedValues.back());
    }
    std::string element = reinterpret_cast<const char*>(name);
    // Only a tag read from the document moves the point where the next
    // one is looked for: an implied element is reported while the tag
    // after it is being read.
    if (RecoverWrittenTag(*run, reinterpret_cast<const char*>(name), parsedNames, parsedValues, &element, &list)) {
        run->lastEventEnd = ParsedOffset(*run);
    }
    std::vector<const char*> pairs;
    for (const auto& [n, v] : list) {
        pairs.push_back(n.c_str());
        pairs.push_back(v.c_str());
    }
    pairs.push_back(nullptr);
    pairs.push_back(nullptr);
    if (run->parser->startHandler == nullptr) return;
    const ComponentResult r = run->parser->startHandler(element.c_str(), pairs.data(), run->parser->refcon);
    if (r != 0) {
        run->answer = r;
        run->stopped = true;
        xmlStopParser(run->context);
    }
}

void OnEndElement(void* context, const xmlChar*) { NoteEventEnd(context); }
void OnCharacters(void* context, const xmlChar*, int) { NoteEventEnd(context); }
void OnComment(void* context, const xmlChar*) { NoteEventEnd(context); }
void OnInstruction(void* context, const xmlChar*, const xmlChar*) { NoteEventEnd(context); }
void OnSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) { NoteEventEnd(context); }

// Feeds a piece of the document; answers whether parsing goes on.
bool Feed(ParseRun& run, const char* bytes, int count, bool last) {
    run.window.append(bytes, static_cast<size_t>(count));
    htmlParseChunk(run.context, bytes, count, last ? 1 : 0);
    // Keep only what a tag still being read may need.
    const int64_t keepFrom = run.lastEventEnd;
    if (run.window.size() > kWindowLimit && keepFrom > run.windowStart) {
        const size_t drop = static_cast<size_t>(std::min<int64_t>(keepFrom - run.windowStart,
                                                                  static_cast<int64_t>(run.window.size())));
        run.window.erase(0, drop);
        run.windowStart += static_cast<int64_t>(drop);
    }
    return !run.stopped;
}

ComponentResult ParseWith(ParseRun& run, ComponentInstance handler) {
    int64_t size = 0;
    if (ComponentResult r = DataHandlerGetDataSize64(handler, &size); r != 0) return r;
    std::vector<char> chunk(kChunkSize);
    int64_t offset = 0;
    while (offset < size) {
        const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(kChunkSize, size - offset));
        if (ComponentResult r = DataHandlerReadAt64(handler, chunk.data(), &offset, count); r != 0) return r;
        offset += count;
        if (!Feed(run, chunk.data(), static_cast<int>(count), false)) return run.answer;
    }
    Feed(run, "", 0, true);
    return run.stopped ? run.answer : 0;
}

// ---- Requests ---------------------------------------------------------------------

ComponentResult ParserOpen(void*, ComponentInstance self) {
    auto* s = new ParserStorage;
    s->self = self;
    ComponentSetStorage(self, s);
    return 0;
}

ComponentResult ParserClose(ParserStorage* s, ComponentInstance) {
    delete s;
    return 0;
}

ComponentResult ParserVersion(ParserStorage*) { return 0x00010000; }

ComponentResult ParserSetCallbackData(ParserStorage* s, uintptr_t refcon) {
    if (s == nullptr) return ErrBadParameter;
    s->refcon = refcon;
    return 0;
}

ComponentResult ParserSetStartHandler(ParserStorage* s, XmlStartElementProc handler) {
    if (s == nullptr) return ErrBadParameter;
    s->startHandler = handler;
    return 0;
}

ComponentResult ParserParseDataRef(ParserStorage* s, ::Handle dataRef, OSType dataRefType, uint32_t, uint32_t) {
    if (s == nullptr || dataRef == nullptr) return ErrBadParameter;
    ComponentInstance handler = ComponentInstance::None;
    if (OSErr e = DataHandlerOpenForDataRef(dataRef, dataRefType, nullptr, TimeBase::None, 0, &handler); e != 0) {
        return e;
    }
    xmlInitParser();
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = &OnStartElement;
    sax.endElement = &OnEndElement;
    sax.characters = &OnCharacters;
    sax.ignorableWhitespace = &OnCharacters;
    sax.cdataBlock = &OnCharacters;
    sax.comment = &OnComment;
    sax.processingInstruction = &OnInstruction;
    sax.internalSubset = &OnSubset;
    sax.warning = &Quiet;
    sax.error = &Quiet;
    sax.fatalError = &Quiet;
    ParseRun run;
    run.parser = s;
    run.context = htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
    ComponentResult r = ErrOutOfMemory;
    if (run.context != nullptr) {
        htmlCtxtUseOptions(run.context, HTML_PARSE_NONET);
        // The SAX procedures find the run through the context.
        run.context->_private = &run;
        run.context->userData = run.context;
        r = ParseWith(run, handler);
        if (run.context->myDoc != nullptr) xmlFreeDoc(run.context->myDoc);
        htmlFreeParserCtxt(run.context);
    }
    ComponentClose(handler);
    return r;
}

ComponentResult ParserCanDo(ParserStorage* s, int16_t selector);

constexpr auto kParserNegative = NegativeTable<4>({
    {ComponentRequestOpen, H<&ParserOpen>},
    {ComponentRequestClose, H<&ParserClose>},
    {ComponentRequestCanDo, H<&ParserCanDo>},
    {ComponentRequestVersion, H<&ParserVersion>},
});
constexpr auto kParserRange0 = RangeTable<4>(0, {
    {XmlParserRequestParseDataRef, H<&ParserParseDataRef>},
    {XmlParserRequestSetCallbackData, H<&ParserSetCallbackData>},
    {XmlParserRequestSetStartHandler, H<&ParserSetStartHandler>},
});
constexpr RequestRange kParserRanges[] = {{4, kParserRange0.data()}};
constexpr ComponentFrame kParserFrame{kParserNegative.data(), 4, kParserRanges, 1, 8, DelegateWord::None};

ComponentResult ParserCanDo(ParserStorage* s, int16_t selector) { return FrameCanDo(kParserFrame, s, selector); }

ComponentResult ParserDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kParserFrame, params, storage);
}

Component g_registered = Component::None;

}  // namespace

void RegisterXmlParser() {
    if (g_registered != Component::None && RegistrationOf(g_registered) != nullptr) return;
    ComponentRegistration r;
    r.description = {kXmlParserType, kXmlParserSubType, FourCharCode("host"), 0, 0};
    r.name = "XML parser";
    r.entry = &ParserDispatch;
    g_registered = RegisterComponent(r);
}

}  // namespace host
