// The library's registration data: which components the library holds, the
// description each is registered under, the name of its entry point and its
// resources. The framework keeps this beside the library; here it is ours.
//
// Codec types are the four-character codes that stored files carry. A
// component may be registered more than once (a codec as decompressor and as
// compressor, an effect under each of its effect types).
#include <cstring>

#include "common/codec_info_record.h"
#include "host/base_codec.h"
#include "host/component_registry.h"
#include "platform/image_codec.h"

namespace host {
namespace {

constexpr OSType kManufacturer = FourCharCode("vlmk");
constexpr OSType kCodecInfoType = FourCharCode("cdci");
constexpr OSType kAviCodesType = FourCharCode("avvd");

// A 72-byte codec information record in host byte order, as codecs copy it
// into their answer to the information request. The first flag word says
// what the base decompressor may leave to the codec (host/base_codec.h).
ResourceData CodecInfo(int16_t id, const char* name, uint16_t version, uint16_t revision, uint32_t flags = 0) {
    CodecInfoRecord info{};
    size_t length = std::strlen(name);
    if (length > 31) length = 31;
    info.name[0] = static_cast<uint8_t>(length);
    std::memcpy(info.name + 1, name, length);
    info.version = version;
    info.revision = revision;
    info.vendor = kManufacturer;
    info.flagWord40 = flags;
    ResourceData r{kCodecInfoType, id, std::vector<uint8_t>(kCodecInfoRecordSize)};
    WriteCodecInfoBytes(info, r.bytes.data());
    return r;
}

// The AVI compression codes a codec claims: big-endian 32-bit words.
ResourceData AviCodes(std::initializer_list<uint32_t> codes) {
    ResourceData r{kAviCodesType, 1, {}};
    for (uint32_t c : codes) {
        for (int shift = 24; shift >= 0; shift -= 8) r.bytes.push_back(static_cast<uint8_t>(c >> shift));
    }
    return r;
}

// A list of MIME types: each name followed by a 0 byte.
ResourceData MimeList(int16_t id, std::initializer_list<const char*> types) {
    ResourceData r{FourCharCode("mime"), id, {}};
    for (const char* t : types) {
        for (const char* c = t; *c != 0; ++c) r.bytes.push_back(static_cast<uint8_t>(*c));
        r.bytes.push_back(0);
    }
    return r;
}

// A string list: big-endian u16 count, then each string with a length byte.
ResourceData StringList(int16_t id, std::initializer_list<const char*> strings) {
    ResourceData r{FourCharCode("STR#"), id, {}};
    r.bytes.push_back(static_cast<uint8_t>(strings.size() >> 8));
    r.bytes.push_back(static_cast<uint8_t>(strings.size()));
    for (const char* s : strings) {
        const size_t length = std::strlen(s);
        r.bytes.push_back(static_cast<uint8_t>(length));
        r.bytes.insert(r.bytes.end(), s, s + length);
    }
    return r;
}

ComponentRegistration WithResources(ComponentRegistration r, std::vector<ResourceData> resources) {
    r.resources = std::move(resources);
    return r;
}

ComponentRegistration Entry(const char* name, const char (&type)[5], OSType subType, const char* symbol,
                            bool asksToRegister = false) {
    ComponentRegistration r;
    r.description = {FourCharCode(type), subType, kManufacturer, 0, 0};
    r.name = name;
    r.entrySymbol = symbol;
    r.asksToRegister = asksToRegister;
    return r;
}

ComponentRegistration Entry(const char* name, const char (&type)[5], const char (&subType)[5],
                            const char* symbol, bool asksToRegister = false) {
    return Entry(name, type, FourCharCode(subType), symbol, asksToRegister);
}

}  // namespace

std::vector<ComponentRegistration> LibraryRegistrations() {
    constexpr OSType kMpegAudioFormat = 0x6D730055;   // 'ms', 0x0055
    return {
        WithResources(Entry("Animation decompressor", "imdc", "rle ", "RLE_CDComponentDispatch"),
                      {CodecInfo(-19135, "Animation", 3, 0x1F, kCodecInfoDrawsDoubled)}),
        WithResources(Entry("Animation compressor", "imco", "rle ", "RLE_CDComponentDispatch"),
                      {CodecInfo(-19135, "Animation", 3, 0x1F, kCodecInfoDrawsDoubled)}),
        WithResources(Entry("Graphics decompressor", "imdc", "smc ", "SMC_CDComponentDispatch"),
                      {CodecInfo(-19133, "Graphics", 3, 0x1E)}),
        WithResources(Entry("Graphics compressor", "imco", "smc ", "SMC_CDComponentDispatch"),
                      {CodecInfo(-19133, "Graphics", 3, 0x1E)}),
        WithResources(Entry("Video 1 decompressor", "imdc", "msvc", "MSVC_CDComponentDispatch"),
                      {CodecInfo(-19067, "Video 1", 3, 0x14),
                       AviCodes({FourCharCode("CRAM"), FourCharCode("MSVC"), FourCharCode("msvc"),
                                 FourCharCode("WHAM")})}),
        WithResources(Entry("BMP decompressor", "imdc", "WRLE", "BMP_CDComponentDispatch"),
                      {CodecInfo(-19111, "BMP", 2, 0x1A), AviCodes({0, 1, 2, 3})}),
        Entry("Blit decompressor", "imdc", "blit", "Blit_CDComponentDispatch"),
        WithResources(Entry("H.261 decompressor", "imdc", "h261", "H261_DComponentDispatch"),
                      {CodecInfo(-19090, "H.261", 3, 0x13), AviCodes({FourCharCode("H261"), FourCharCode("h261")})}),
        WithResources(Entry("Curve decompressor", "imdc", "path", "Curve_CDComponentDispatch"),
                      {CodecInfo(-19100, "Curve", 3, 0x1A)}),
        Entry("Effect playback", "imdc", "geff", "GenericEffectPlaybackComponentDispatch"),
        WithResources(Entry("Dissolve effect", "imdc", "dslv", "DissolveComponentDispatch"),
                      {CodecInfo(-19098, "Dissolve", 3, 0x1A)}),
        WithResources(Entry("Push effect", "imdc", "push", "PushSlideComponentDispatch"),
                      {CodecInfo(-19076, "Push", 3, 0x1A)}),
        WithResources(Entry("Slide effect", "imdc", "slid", "PushSlideComponentDispatch"),
                      {CodecInfo(-19076, "Slide", 3, 0x1A)}),
        WithResources(Entry("BMP graphics importer", "grip", "BMP ", "ImportBMPComponentDispatch"),
                      {MimeList(-19084, {"image/bmp", "image/x-bmp"})}),
        Entry("Spotlist", "spot", "list", "SpotlistComponentDispatch"),
        Entry("NVOX decoder", "sdec", "NVOX", "NVOXDecoder_ComponentDispatch", true),
        Entry("MPEG audio decompressor", "sdec", kMpegAudioFormat, "__mp3DecompComponentDispatch", true),
        // The format of sound descriptions of variable-rate MPEG audio.
        Entry("MPEG audio decompressor (variable rate)", "sdec", ".mp3", "__mp3DecompComponentDispatch", true),
        // String 1 stands before an ID3v1.1 track number; the number alone
        // reads as the other tags' track text does.
        WithResources(Entry("MPEG audio importer", "eat ", "MP3 ", "__mp3ImportComponentDispatch"),
                      {MimeList(-18206, {"audio/mpeg", "audio/x-mpeg", "audio/mp3", "audio/x-mp3",
                                         "audio/mpeg3", "audio/x-mpeg3"}),
                       StringList(-18206, {""})}),
        WithResources(Entry("AVI importer", "eat ", "AVI ", "EatAVIComponentDispatch"),
                      {MimeList(-19137, {"video/avi", "video/x-msvideo", "video/msvideo", "video/x-avi"})}),
        WithResources(Entry("Embed importer", "eat ", "embd", "EatEmbedComponentDispatch"),
                      {MimeList(-18471, {"text/html", "application/xhtml+xml"})}),
        Entry("Sprite media handler", "mhlr", "sprt", "SpriteComponentDispatch"),
        // String 1 is the handler's number, string 2 its name.
        WithResources(Entry("Tween media handler", "mhlr", "twen", "TweenComponentDispatch"),
                      {StringList(-19150, {"1", "Tween"})}),
        Entry("List tweener", "twen", "list", "ListTweenComponentDispatch"),
        Entry("Multi-matrix tweener", "twen", "mtrx", "MultiMatrixTweenComponentDispatch"),
        Entry("Polygon tweener", "twen", "poly", "PolygonTweenComponentDispatch"),
        Entry("Spin tweener", "twen", "spin", "SpinTweenComponentDispatch"),
        Entry("Path tweener (matrix)", "twen", "vzmt", "PathTweenComponentDispatch"),
        Entry("Path tweener (matrix with rotation)", "twen", "vzmr", "PathTweenComponentDispatch"),
        Entry("Path tweener (rotation)", "twen", "vzpr", "PathTweenComponentDispatch"),
        Entry("Path tweener (point)", "twen", "vzfp", "PathTweenComponentDispatch"),
        Entry("Path tweener (y of x)", "twen", "vzxy", "PathTweenComponentDispatch"),
        Entry("Path tweener (x of y)", "twen", "vzyx", "PathTweenComponentDispatch"),
    };
}

}  // namespace host
