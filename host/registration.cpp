// The library's registration data: which components the library holds, the
// description each is registered under, the name of its entry point and its
// resources. The framework keeps this beside the library; here it is ours.
//
// Codec types are the four-character codes that stored files carry. A
// component may be registered more than once (a codec as decompressor and as
// compressor, an effect under each of its effect types).
#include "host/component_registry.h"

namespace host {
namespace {

constexpr OSType kManufacturer = FourCharCode("vlmk");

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
        Entry("Animation decompressor", "imdc", "rle ", "RLE_CDComponentDispatch"),
        Entry("Animation compressor", "imco", "rle ", "RLE_CDComponentDispatch"),
        Entry("Graphics decompressor", "imdc", "smc ", "SMC_CDComponentDispatch"),
        Entry("Graphics compressor", "imco", "smc ", "SMC_CDComponentDispatch"),
        Entry("Video 1 decompressor", "imdc", "msvc", "MSVC_CDComponentDispatch"),
        Entry("BMP decompressor", "imdc", "WRLE", "BMP_CDComponentDispatch"),
        Entry("Blit decompressor", "imdc", "blit", "Blit_CDComponentDispatch"),
        Entry("H.261 decompressor", "imdc", "h261", "H261_DComponentDispatch"),
        Entry("Curve decompressor", "imdc", "path", "Curve_CDComponentDispatch"),
        Entry("Effect playback", "imdc", "geff", "GenericEffectPlaybackComponentDispatch"),
        Entry("Dissolve effect", "imdc", "dslv", "DissolveComponentDispatch"),
        Entry("Push effect", "imdc", "push", "PushSlideComponentDispatch"),
        Entry("Slide effect", "imdc", "slid", "PushSlideComponentDispatch"),
        Entry("BMP graphics importer", "grip", "BMP ", "ImportBMPComponentDispatch"),
        Entry("Spotlist", "spot", "list", "SpotlistComponentDispatch"),
        Entry("NVOX decoder", "sdec", "NVOX", "NVOXDecoder_ComponentDispatch", true),
        Entry("MPEG audio decompressor", "sdec", kMpegAudioFormat, "__mp3DecompComponentDispatch", true),
        Entry("MPEG audio importer", "eat ", "MP3 ", "__mp3ImportComponentDispatch"),
        Entry("AVI importer", "eat ", "AVI ", "EatAVIComponentDispatch"),
        Entry("Embed importer", "eat ", "embd", "EatEmbedComponentDispatch"),
        Entry("Sprite media handler", "mhlr", "sprt", "SpriteComponentDispatch"),
        Entry("Tween media handler", "mhlr", "twen", "TweenComponentDispatch"),
        Entry("List tweener", "twen", "list", "ListTweenComponentDispatch"),
        Entry("Multi-matrix tweener", "twen", "mtrx", "MultiMatrixTweenComponentDispatch"),
        Entry("Polygon tweener", "twen", "poly", "PolygonTweenComponentDispatch"),
        Entry("Spin tweener", "twen", "spin", "SpinTweenComponentDispatch"),
        Entry("Path tweener (matrix)", "twen", "vzmt", "PathTweenComponentDispatch"),
        Entry("Path tweener (matrix with rotation)", "twen", "vzmr", "PathTweenComponentDispatch"),
        Entry("Path tweener (point)", "twen", "vzfp", "PathTweenComponentDispatch"),
        Entry("Path tweener (y of x)", "twen", "vzxy", "PathTweenComponentDispatch"),
        Entry("Path tweener (x of y)", "twen", "vzyx", "PathTweenComponentDispatch"),
    };
}

}  // namespace host
