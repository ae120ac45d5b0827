// The eighteen decode workers and six scan-only passes of the Graphics
// decoder, each one instance of the decode loop.
#include "codecs/graphics/smc_workers.h"

#include "codecs/graphics/smc_decode.h"

using namespace smc;

namespace {

// A worker draws, or runs its family's scan-only pass when asked to walk.
template <class P, int S, ComponentResult (*Scan)(SmcInstance*)>
ComponentResult Worker(SmcInstance* in) {
    // The flag is read on each call, so one chosen worker can walk some bands and draw others. The
    // slots a scan fills are read by later drawing calls, so Scan must use a pixel form whose Form
    // and Entry match those of P.
    if (in->drawFlags & kSmcDrawScanOnly) return Scan(in);
    return DecodeRows<P, S, true>(in);
}

}  // namespace

// The 16-bit forms share one cache form and so one scan.
ComponentResult SmcScanBand16(SmcInstance* in) { return DecodeRows<PixelsL555, 1, false>(in); }
// Each 32-bit layout needs a scan of its own because Form already stores the finished pixel. For a
// table entry of 0x00112233 the ARGB cache word is 0x332211FF and the BGRA one 0xFF112233.
ComponentResult SmcScanBandARGB(SmcInstance* in) { return DecodeRows<PixelsARGB, 1, false>(in); }
ComponentResult SmcScanBandABGR(SmcInstance* in) { return DecodeRows<PixelsABGR, 1, false>(in); }
ComponentResult SmcScanBandBGRA(SmcInstance* in) { return DecodeRows<PixelsBGRA, 1, false>(in); }
ComponentResult SmcScanBandRGBA(SmcInstance* in) { return DecodeRows<PixelsRGBA, 1, false>(in); }
// Both 8-bit forms cache the raw index, so the direct form's scan also keeps the caches right for
// the mapped workers.
ComponentResult SmcScanBand8(SmcInstance* in) { return DecodeRows<Pixels8Direct, 1, false>(in); }

// The 16-bit workers differ in Draw alone: byte order or widening is applied after the cache,
// which is why they can all name SmcScanBand16. A doubled worker names the same scan as its single
// one, since an entry does not depend on scale.
ComponentResult SmcDecode16(SmcInstance* in) { return Worker<Pixels16, 1, SmcScanBand16>(in); }
ComponentResult SmcDecode16Double(SmcInstance* in) { return Worker<Pixels16, 2, SmcScanBand16>(in); }
ComponentResult SmcDecodeL555(SmcInstance* in) { return Worker<PixelsL555, 1, SmcScanBand16>(in); }
ComponentResult SmcDecodeL555Double(SmcInstance* in) { return Worker<PixelsL555, 2, SmcScanBand16>(in); }
ComponentResult SmcDecodeL565(SmcInstance* in) { return Worker<PixelsL565, 1, SmcScanBand16>(in); }
ComponentResult SmcDecodeL565Double(SmcInstance* in) { return Worker<PixelsL565, 2, SmcScanBand16>(in); }
ComponentResult SmcDecodeARGB(SmcInstance* in) { return Worker<PixelsARGB, 1, SmcScanBandARGB>(in); }
ComponentResult SmcDecodeARGBDouble(SmcInstance* in) { return Worker<PixelsARGB, 2, SmcScanBandARGB>(in); }
ComponentResult SmcDecodeABGR(SmcInstance* in) { return Worker<PixelsABGR, 1, SmcScanBandABGR>(in); }
ComponentResult SmcDecodeABGRDouble(SmcInstance* in) { return Worker<PixelsABGR, 2, SmcScanBandABGR>(in); }
ComponentResult SmcDecodeBGRA(SmcInstance* in) { return Worker<PixelsBGRA, 1, SmcScanBandBGRA>(in); }
ComponentResult SmcDecodeBGRADouble(SmcInstance* in) { return Worker<PixelsBGRA, 2, SmcScanBandBGRA>(in); }
ComponentResult SmcDecodeRGBA(SmcInstance* in) { return Worker<PixelsRGBA, 1, SmcScanBandRGBA>(in); }
ComponentResult SmcDecodeRGBADouble(SmcInstance* in) { return Worker<PixelsRGBA, 2, SmcScanBandRGBA>(in); }
ComponentResult SmcDecode8Mapped(SmcInstance* in) { return Worker<Pixels8Mapped, 1, SmcScanBand8>(in); }
ComponentResult SmcDecode8MappedDouble(SmcInstance* in) { return Worker<Pixels8Mapped, 2, SmcScanBand8>(in); }
ComponentResult SmcDecode8(SmcInstance* in) { return Worker<Pixels8Direct, 1, SmcScanBand8>(in); }
ComponentResult SmcDecode8Double(SmcInstance* in) { return Worker<Pixels8Direct, 2, SmcScanBand8>(in); }

// translated matters for 8-bit destinations alone; the other forms look colours up in the table
// when they fill a slot.
SmcWorkerChoice SmcChooseWorker(PixelFormat format, bool doubled, bool translated) {
    // bytes is the size of one destination pixel, not of a doubled one: a doubled 16-bit worker
    // still reports 2.
    auto pick = [doubled](SmcWorker one, SmcWorker two, uint8_t bytes) {
        return SmcWorkerChoice{doubled ? two : one, bytes};
    };
    switch (format) {
        case kPixelDepth8:
            return translated ? pick(SmcDecode8Mapped, SmcDecode8MappedDouble, 1)
                              : pick(SmcDecode8, SmcDecode8Double, 1);
        case kPixelDepth16:
            return pick(SmcDecode16, SmcDecode16Double, 2);
        case kPixelFormatL555:
            return pick(SmcDecodeL555, SmcDecodeL555Double, 2);
        case kPixelFormatL565:
            return pick(SmcDecodeL565, SmcDecodeL565Double, 2);
        case kPixelDepth32:
            return pick(SmcDecodeARGB, SmcDecodeARGBDouble, 4);
        case kPixelFormatABGR:
            return pick(SmcDecodeABGR, SmcDecodeABGRDouble, 4);
        case kPixelFormatBGRA:
            return pick(SmcDecodeBGRA, SmcDecodeBGRADouble, 4);
        case kPixelFormatRGBA:
            return pick(SmcDecodeRGBA, SmcDecodeRGBADouble, 4);
        default:
            // An unlisted format gives a null worker and 0 bytes, so the caller must test worker
            // before calling it.
            return SmcWorkerChoice{nullptr, 0};
    }
}
