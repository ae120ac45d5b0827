// The framework's XML parser component ('pars'/'xml '): reads a document
// through a data handler and calls a start-element procedure for each
// element, stopping at the procedure's first non-zero answer.
#pragma once

#include "platform/components.h"

inline constexpr OSType kXmlParserType = FourCharCode("pars");
inline constexpr OSType kXmlParserSubType = FourCharCode("xml ");

// Called for each start tag: the element's name as written, its attributes
// as name/value pairs in document order ending with a null name (an
// attribute written without a value has the value ""), and the caller's
// word. A non-zero answer stops the parse, which answers it.
using XmlStartElementProc = ComponentResult (*)(const char* name, const char* const* attributes,
                                                uintptr_t refcon);

enum : int16_t {
    XmlParserRequestParseDataRef = 1,
    XmlParserRequestSetCallbackData = 2,
    XmlParserRequestSetStartHandler = 3,
};

// Parse flags. The parser always takes loose markup: unquoted and
// single-quoted attribute values, elements left open, entities and
// character references; 4 asks for exactly that.
inline constexpr uint32_t kXmlParseFlagLooseMarkup = 4;

// Parses the data of the reference: 0 at the end of the document, the
// start procedure's non-zero answer when it stops the parse, or the data
// handler's error when the document cannot be read.
inline ComponentResult XmlParserParseDataRef(ComponentInstance parser, Handle dataRef, OSType dataRefType,
                                             uint32_t flags, uint32_t reserved) {
    return ComponentSendRequest(parser, XmlParserRequestParseDataRef, dataRef, dataRefType, flags, reserved);
}
inline ComponentResult XmlParserSetCallbackData(ComponentInstance parser, uintptr_t refcon) {
    return ComponentSendRequest(parser, XmlParserRequestSetCallbackData, refcon);
}
inline ComponentResult XmlParserSetStartHandler(ComponentInstance parser, XmlStartElementProc handler) {
    return ComponentSendRequest(parser, XmlParserRequestSetStartHandler, handler);
}
