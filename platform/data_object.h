// Groundwork data objects: reference-counted byte strings that grow as
// bytes are appended, passed to other services as 32-bit object tokens.
#pragma once

#include "platform/types.h"

enum class DataObject : uint32_t { None = 0 };

// A new empty object with one reference; None when memory runs out.
DataObject DataObjectNew();
// Appends bytes: 0, -50 for a token that names no live object or a bad
// count, -108 when memory runs out.
OSErr DataObjectAppendBytes(DataObject object, const void* bytes, Size count);
// The object's bytes (valid until it changes or goes) and their count;
// null and 0 for a token that names no live object.
const uint8_t* DataObjectBytes(DataObject object, Size* outCount);
// A further reference, and giving one back; the last one frees the object.
void ObjectRetain(DataObject object);
void ObjectRelease(DataObject object);
