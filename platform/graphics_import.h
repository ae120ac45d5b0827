// Graphics importers: components ('grip') that open still-image files and
// draw them. A format's importer answers what is particular to its format
// (validating the data, describing the image, where the pixel data lies) and
// delegates everything else to the framework's base graphics importer
// ('grip'/'grip'), which owns the data source, reads from it and draws the
// image through the image decompressor the description names.
//
// Requests 7, 8, 31 and 33 are the framework's own numbers; the others are
// the platform's and all lie in the ranges a format's importer forwards to
// its base (1-6, 9-30, 32).
#pragma once

#include "platform/image_codec.h"

inline constexpr OSType kGraphicsImporterComponentType = FourCharCode("grip");
inline constexpr OSType kBaseGraphicsImporterSubType = FourCharCode("grip");

enum : int16_t {
    // (Handle dataRef, OSType dataRefType): the data source becomes what the
    // reference names; the reference is copied.
    GraphicsImportRequestSetDataReference = 1,
    // (Handle data): the data source becomes the handle's bytes. The handle
    // is borrowed: it must stay until the source changes or the importer
    // closes; it is read where it is at every read.
    GraphicsImportRequestSetDataHandle = 3,
    // (RectRecord* outBounds): {0, 0, height, width} of the image.
    GraphicsImportRequestGetNaturalBounds = 5,
    // (ImageFormatHandle* outDescription): a new image description the
    // caller frees (also when the answer is an error, if it is not 0).
    GraphicsImportRequestDescribeImage = 7,
    // (uint32_t* outOffset, uint32_t* outSize), either may be 0. The base
    // answers where its whole data source lies (0 and its size); a format's
    // importer answers where its pixel data lies.
    GraphicsImportRequestGetDataLocation = 8,
    // (void* buffer, uint32_t offset, uint32_t count): count bytes of the
    // data source from offset. ErrDataEndOfFile when they are not all there
    // (nothing is copied then).
    GraphicsImportRequestReadData = 9,
    // (uint32_t flags) and (uint32_t* outFlags): the import flags.
    GraphicsImportRequestSetFlags = 10,
    GraphicsImportRequestGetFlags = 11,
    // (const PixelMapRecord* destination): where Draw draws; the record is
    // copied, its pixels (and colour table) are borrowed.
    GraphicsImportRequestSetDestination = 12,
    // (): draws the whole image with its top-left pixel at the destination's
    // top-left.
    GraphicsImportRequestDraw = 13,
    // (uint8_t* outValid): 1 when the data source holds the importer's format.
    GraphicsImportRequestValidate = 31,
    // (Handle* outMimeTypes): the importer's MIME type list.
    GraphicsImportRequestGetMimeTypes = 33,
};

// Import flags.
inline constexpr uint32_t GraphicsImportFlagUseFileResolution = 2;

// Data reference types the base graphics importer reads: 'hndl', whose
// bytes are one Handle (the data, borrowed as with SetDataHandle), and
// 'url ', whose bytes are a local file's path or "file://" URL ending in a
// 0 byte.
inline constexpr OSType kDataRefTypeHandle = FourCharCode("hndl");
inline constexpr OSType kDataRefTypeURL = FourCharCode("url ");

// Result codes of the data source.
inline constexpr OSErr ErrDataReadFailed = -36;      // the file could not be read
inline constexpr OSErr ErrDataEndOfFile = -39;       // the bytes asked for are not all there
inline constexpr OSErr ErrDataFileNotFound = -43;    // the file could not be opened
inline constexpr OSErr ErrDataSourceNotSet = -2010;  // no data source yet
inline constexpr OSErr ErrDataRefTypeUnknown = -2003; // no way to read a reference of that type

// Senders.
inline ComponentResult GraphicsImporterSetDataReference(ComponentInstance importer, Handle dataRef, OSType type) {
    return ComponentSendRequest(importer, GraphicsImportRequestSetDataReference, dataRef, type);
}
inline ComponentResult GraphicsImporterSetDataHandle(ComponentInstance importer, Handle data) {
    return ComponentSendRequest(importer, GraphicsImportRequestSetDataHandle, data);
}
inline ComponentResult GraphicsImporterGetNaturalBounds(ComponentInstance importer, RectRecord* outBounds) {
    return ComponentSendRequest(importer, GraphicsImportRequestGetNaturalBounds, outBounds);
}
inline ComponentResult GraphicsImporterGetImageDescription(ComponentInstance importer,
                                                           ImageFormatHandle* outDescription) {
    return ComponentSendRequest(importer, GraphicsImportRequestDescribeImage, outDescription);
}
inline ComponentResult GraphicsImporterGetDataLocation(ComponentInstance importer, uint32_t* outOffset,
                                                       uint32_t* outSize) {
    return ComponentSendRequest(importer, GraphicsImportRequestGetDataLocation, outOffset, outSize);
}
inline ComponentResult GraphicsImporterReadData(ComponentInstance importer, void* buffer, uint32_t offset,
                                                uint32_t count) {
    return ComponentSendRequest(importer, GraphicsImportRequestReadData, buffer, offset, count);
}
inline ComponentResult GraphicsImporterSetFlags(ComponentInstance importer, uint32_t flags) {
    return ComponentSendRequest(importer, GraphicsImportRequestSetFlags, flags);
}
inline ComponentResult GraphicsImporterGetFlags(ComponentInstance importer, uint32_t* outFlags) {
    return ComponentSendRequest(importer, GraphicsImportRequestGetFlags, outFlags);
}
inline ComponentResult GraphicsImporterSetDestination(ComponentInstance importer, const PixelMapRecord* destination) {
    return ComponentSendRequest(importer, GraphicsImportRequestSetDestination, destination);
}
inline ComponentResult GraphicsImporterDraw(ComponentInstance importer) {
    return ComponentSendRequest(importer, GraphicsImportRequestDraw);
}
inline ComponentResult GraphicsImporterValidate(ComponentInstance importer, uint8_t* outValid) {
    return ComponentSendRequest(importer, GraphicsImportRequestValidate, outValid);
}
inline ComponentResult GraphicsImporterGetMimeTypes(ComponentInstance importer, Handle* outMimeTypes) {
    return ComponentSendRequest(importer, GraphicsImportRequestGetMimeTypes, outMimeTypes);
}

// Opens the first registered format importer (every 'grip' but the base)
// that validates the data the reference names, with that reference as its
// data source. ErrComponentNotFound when none does; the reference's own
// errors (a file that can't be opened) when no importer could read it. The
// flags are 0.
OSErr GraphicsImporterOpenForDataRef(Handle dataRef, OSType dataRefType, ComponentInstance* outImporter,
                                     uint32_t flags);
