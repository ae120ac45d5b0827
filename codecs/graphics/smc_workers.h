// The Graphics decode workers, one for each destination format, scale and
// (for 8-bit destinations) translation, and the scan-only passes they run
// when the instance's draw flags ask only for a walk of the data.
#pragma once

#include "codecs/graphics/smc_instance.h"

ComponentResult SmcDecode16(SmcInstance* in);
ComponentResult SmcDecode16Double(SmcInstance* in);
ComponentResult SmcDecodeL555(SmcInstance* in);
ComponentResult SmcDecodeL555Double(SmcInstance* in);
ComponentResult SmcDecodeL565(SmcInstance* in);
ComponentResult SmcDecodeL565Double(SmcInstance* in);
ComponentResult SmcDecodeARGB(SmcInstance* in);
ComponentResult SmcDecodeARGBDouble(SmcInstance* in);
ComponentResult SmcDecodeABGR(SmcInstance* in);
ComponentResult SmcDecodeABGRDouble(SmcInstance* in);
ComponentResult SmcDecodeBGRA(SmcInstance* in);
ComponentResult SmcDecodeBGRADouble(SmcInstance* in);
ComponentResult SmcDecodeRGBA(SmcInstance* in);
ComponentResult SmcDecodeRGBADouble(SmcInstance* in);
ComponentResult SmcDecode8Mapped(SmcInstance* in);
ComponentResult SmcDecode8MappedDouble(SmcInstance* in);
ComponentResult SmcDecode8(SmcInstance* in);
ComponentResult SmcDecode8Double(SmcInstance* in);

ComponentResult SmcScanBand16(SmcInstance* in);
ComponentResult SmcScanBandARGB(SmcInstance* in);
ComponentResult SmcScanBandABGR(SmcInstance* in);
ComponentResult SmcScanBandBGRA(SmcInstance* in);
ComponentResult SmcScanBandRGBA(SmcInstance* in);
ComponentResult SmcScanBand8(SmcInstance* in);

// The worker for a destination format code, or 0 when there is none.
struct SmcWorkerChoice {
    SmcWorker worker;
    uint8_t bytesPerPixel;   // of the destination, and of a cache colour
};
SmcWorkerChoice SmcChooseWorker(PixelFormat format, bool doubled, bool translated);
