// Framework offscreens, graphics ports, regions and drawing a pixel map
// through a matrix.
//
// An offscreen is a pixel map of its own in one of the formats 8 (indices
// through a colour table), 16 (5-5-5 in a big-endian word), 32 (A, R, G, B
// bytes) and 'BGRA' (B, G, R, A bytes); 24 and '24BG' are made as 32 and
// 'BGRA'. Every offscreen is also a graphics port: the framework's drawing
// goes to the current port, which has a background, an op and a foreground
// colour. A port with a pixel map deeper than 8 bits is a colour port.
//
// Tokens of freed offscreens are refused, never followed.
#pragma once

#include "platform/geometry.h"
#include "platform/image_codec.h"
#include "platform/imaging.h"

enum class Offscreen : uint32_t { None = 0 };
using GraphicsPort = Offscreen;   // every port of this framework is an offscreen's

inline constexpr OSErr ErrBadOffscreen = -50;

// A new offscreen of the depth or pixel format over the rectangle (its
// bounds keep the rectangle's origin), cleared to white. An 8-bit offscreen
// keeps a copy of the colour table, or the default 256-colour table without
// one. -108 when there is no memory for the pixels, -50 for a format not
// listed above or an empty rectangle.
OSErr OffscreenNew(Offscreen* out, PixelFormat depthOrFormat, const RectRecord* rect, Handle colorTable,
                   GraphicsDevice device, uint32_t flags);
void OffscreenFree(Offscreen offscreen);   // None and freed tokens are accepted
// The offscreen's pixel map (0 for a token that names nothing); it stays at
// the same address while the offscreen lives.
PixelMapRecord* OffscreenGetPixMap(Offscreen offscreen);
// Keeps the pixels where they are; always true for a pixel map of an offscreen.
bool PixMapLockPixels(PixelMapRecord* pixelMap);
int32_t LiveOffscreenCount();

// ---- Ports ---------------------------------------------------------------------
GraphicsPort PortGetCurrent();
void PortSetCurrent(GraphicsPort port);
bool PortIsColor(GraphicsPort port);
void PortGetBackColor(GraphicsPort port, RGBColorRecord* out);
void PortSetBackColor(GraphicsPort port, const RGBColorRecord* color);
void PortGetOpColor(GraphicsPort port, RGBColorRecord* out);
void PortSetOpColor(GraphicsPort port, const RGBColorRecord* color);
void PortSetForeColor(GraphicsPort port, const RGBColorRecord* color);
// Paints the rectangle (clipped to the port's bounds) with the current
// port's foreground colour.
void PortPaintRect(const RectRecord* rect);

// ---- Regions -------------------------------------------------------------------
// A region is a handle: big-endian u16 byte size, then its bounding box as
// four big-endian i16 (top, left, bottom, right). Only rectangular regions
// are made here; a longer region's extra bytes are kept and not read.
Handle RegionNewRect(const RectRecord* rect);
void RegionFree(Handle region);   // 0 is accepted
// The bounding box; false for a null or malformed region.
bool RegionGetBounds(Handle region, RectRecord* out);

// ---- Images --------------------------------------------------------------------
// A new description of codec type 'raw ' for the pixel map's size and
// depth; for up to 8 bits the pixel map's colour table is attached.
OSErr ImageDescFromPixMap(const PixelMapRecord* pixelMap, ImageFormatHandle* out);

// Draws the part `bounds` of the pixel map into the current port through
// the matrix (0 = identity), nearest sampling, clipped to the port's bounds
// and to the clip region's box when one is given. Graphics modes: 36
// (transparent) leaves the port's pixels where the source pixel equals the
// port's op colour; 256-258, 260 and 261 blend by the source's alpha;
// every other mode copies. The last three parameters must be 0.
OSErr PixMapDrawThroughMatrix(const PixelMapRecord* pixelMap, const RectRecord* bounds, const TransformMatrix* matrix,
                              uint32_t graphicsMode, Handle clip, uint32_t reserved1, uint32_t reserved2,
                              uint32_t reserved3);

// Converts a big-endian image description in the handle to host order in
// place; only the fields that lie wholly inside the handle are touched.
void ByteSwapImageDesc(ImageFormatHandle description);
