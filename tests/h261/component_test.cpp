// The decompressor as a component: its request table, can-do, codec
// information, the tables its instances share, preflight, band setup, begin
// band and draw band, and what allocation failures leave behind.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/h261/h261_component.h"
#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "stream_model.h"
#include "tests/support/library_components.h"

namespace h261_test {
namespace {

TEST(H261Component, AnswersItsRequestTable) {
    Decoder d;
    ASSERT_EQ(d.openResult(), 0);
    ComponentInstance c = d.instance();
    EXPECT_EQ(ComponentGetVersion(c), 0x00030013);
    // An entry in the table does not mean success: the first two requests answer
    // ErrCodecUnimplemented and the third ErrCodecGeneric. All three differ from
    // ErrUnimplementedSelector, which the selectors further down get.
    EXPECT_EQ(ComponentSendRequest(c, CodecRequestCompressedSize, 0u, 0u, 0u, 0u, 0u), ErrCodecUnimplemented);
    EXPECT_EQ(ComponentSendRequest(c, CodecRequest9, 0u, 0u, 0u, 0u, 0u), ErrCodecUnimplemented);
    EXPECT_EQ(ComponentSendRequest(c, CodecRequest10, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u), ErrCodecGeneric);
    BandDecodeRecord band{};
    // End band and the two drawing notices answer 0 even though no band was begun and the record
    // is all zeros.
    EXPECT_EQ(ComponentSendRequest(c, CodecRequestEndBand, &band, int16_t{0}, 0u), 0);
    EXPECT_EQ(ComponentSendRequest(c, CodecRequestDrawingStarts), 0);
    EXPECT_EQ(ComponentSendRequest(c, CodecRequestDrawingStops), 0);
    // Selectors of the table without an entry are refused, not forwarded.
    for (int16_t s : {int16_t{1}, int16_t{3}, int16_t{4}, int16_t{16}, int16_t{35}, int16_t{54}, int16_t{66}}) {
        EXPECT_EQ(ComponentSendRequest(c, s), ErrUnimplementedSelector) << s;
    }
    EXPECT_EQ(ComponentSendRequest(c, ComponentRequestRegister), ErrUnimplementedSelector);
    EXPECT_EQ(ComponentSendRequest(c, static_cast<int16_t>(-7)), ErrUnimplementedSelector);
}

// Only the listed forward entries reach the base; every other selector,
// also those beyond the table's ranges, is refused here.
TEST(H261Component, ForwardsOnlyTheListedRequestsToItsBase) {
    // The instance is opened directly here, so the test has to close it itself at the end.
    RegisterComponentsOnce();
    ComponentInstance c;
    ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("h261"), &c), 0);
    struct Case {
        int16_t selector;
        bool forwarded;
    };
    // The cases sit on both sides of the borders: 0x20E is forwarded and its neighbour 0x20F is
    // not, and -6 is forwarded while -16 and -300 are refused.
    const Case cases[] = {{5, true},       {6, true},       {14, true},      {25, true},      {52, true},
                          {53, true},      {0x207, true},   {0x20E, true},   {-6, true},      {-16, false},
                          {-300, false},   {0x36, false},   {0x43, false},   {0xFF, false},   {0x100, false},
                          {0x150, false},  {0x20F, false},  {0x300, false},  {0x7FFF, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.selector);
        // The log runs around this one request, so that the open and the earlier cases cannot
        // leave entries that would count for this selector.
        host::StartRequestLog();
        const ComponentResult r = ComponentSendRequest(c, k.selector, 0u);
        host::StopRequestLog();
        bool delegated = false;
        // An entry counts only when it is marked as delegated and carries this selector. The log
        // is the sole evidence for a forwarded request, because its result is the base's own and
        // is not checked.
        for (const auto& entry : host::TakeRequestLog()) delegated = delegated || (entry.delegated && entry.what == k.selector);
        EXPECT_EQ(delegated, k.forwarded);
        if (!k.forwarded) {
            EXPECT_EQ(r, ErrUnimplementedSelector);
        }
    }
    EXPECT_EQ(ComponentClose(c), 0);
}

TEST(H261Component, CanDo) {
    Decoder d;
    ComponentInstance c = d.instance();
    for (int16_t s : {int16_t{-1}, int16_t{-2}, int16_t{-3}, int16_t{-4}, int16_t{0}, int16_t{7}, int16_t{8},
                      int16_t{9}, int16_t{10}, int16_t{0x200}, int16_t{0x201}, int16_t{0x202}, int16_t{0x203},
                      int16_t{0x204}, int16_t{0x205}, int16_t{0x206}}) {
        EXPECT_EQ(ComponentCanDo(c, s), 1) << s;
    }
    // Everything else is what the base says.
    for (int16_t s : {int16_t{5}, int16_t{6}, int16_t{1}, int16_t{0x207}, int16_t{0x300}}) {
        // The base instance is read out of the component's storage and asked the same question, so
        // the test holds whatever the base answers. Selector 1 is refused when it is sent, yet its
        // can-do answer still has to match the base's.
        ComponentInstance base = static_cast<const h261::H261Storage*>(ComponentGetStorage(c))->words.base;
        EXPECT_EQ(ComponentCanDo(c, s), ComponentCanDo(base, s)) << s;
    }
}

TEST(H261Component, GetInfoCopiesTheCodecInformation) {
    Decoder d;
    CodecInfoRecord info;
    // The record is filled with 0xCC first, so that bytes the request leaves unwritten show up in
    // the comparison of the 72 bytes.
    std::memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(ComponentSendRequest(d.instance(), CodecRequestGetInfo, &info), 0);
    EXPECT_EQ(std::memcmp(&info, TestCodecInfo().data(), 72), 0);
    EXPECT_EQ(ComponentSendRequest(d.instance(), CodecRequestGetInfo, static_cast<CodecInfoRecord*>(nullptr)),
              ErrBadParameter);
}

TEST(H261Component, WithoutItsCodecInformationItDoesNotOpen) {
    RegisterComponentsOnce();
    // A static initialised by a lambda registers the component once per process, also when the
    // test is repeated.
    static bool registered = [] {
        // The library's registration under another subtype, without its resources.
        host::ComponentRegistration r = testsupport::LibraryRegistration(FourCharCode("imdc"), FourCharCode("h261"));
        // The separate subtype h26x lets the test open this registration by name, without touching
        // the opens of h261 elsewhere.
        r.description = {FourCharCode("imdc"), FourCharCode("h26x"), FourCharCode("test"), 0, 0};
        r.name = "H.261 without resources";
        r.resources.clear();
        return host::RegisterComponent(r) != Component::None;
    }();
    ASSERT_TRUE(registered);
    // The counts are taken after the registration, so that whatever it allocates is not mistaken
    // for something the failed open left behind.
    int pointers = host::LivePointerCount(), handles = host::LiveHandleCount();
    int instances = host::OpenInstanceCount();
    ComponentInstance c;
    EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("h26x"), &c), ErrResourceNotFound);
    EXPECT_EQ(host::LivePointerCount(), pointers);
    EXPECT_EQ(host::LiveHandleCount(), handles);
    EXPECT_EQ(host::OpenInstanceCount(), instances) << "the base is closed again";
}

TEST(H261Component, InstancesShareOneTableSetUntilTheLastCloses) {
    RegisterComponentsOnce();
    // These counts are taken before the first open. They must be reached again once both decoders
    // are gone, which shows that the last close frees the shared set as well.
    int pointers = host::LivePointerCount(), handles = host::LiveHandleCount();
    auto first = std::make_unique<Decoder>();
    auto second = std::make_unique<Decoder>();
    // The component's refcon holds the address of the shared table set. Equal refcons in two
    // instances therefore mean one set, which the comparison of their storage confirms below.
    uintptr_t shared = ComponentGetRefcon(first->instance());
    ASSERT_NE(shared, 0u);
    EXPECT_EQ(ComponentGetRefcon(second->instance()), shared);
    ASSERT_EQ(first->Prepare(176, 144), 0);
    ASSERT_EQ(second->Prepare(352, 288), 0);
    const auto* s1 = static_cast<const h261::H261Storage*>(ComponentGetStorage(first->instance()));
    const auto* s2 = static_cast<const h261::H261Storage*>(ComponentGetStorage(second->instance()));
    EXPECT_EQ(s1->shared, s2->shared);
    EXPECT_TRUE(h261::H261TableSetComplete(*s1->shared));
    ComponentInstance survivor = second->instance();
    // Closing the first instance must neither free the set nor clear the refcon while the second
    // still uses them.
    first.reset();
    EXPECT_EQ(ComponentGetRefcon(survivor), shared);
    // The survivor still decodes with the shared tables.
    Destination dest(352, 288, 16, kPixelFormatYUVS);
    StreamWriter w;
    // Macroblock 1 of group 1 lies in the top left corner, so its flat luma of 66 has to appear at
    // index 0 of the plane.
    w.Picture(true).Gob(1, 8).Macroblock(FlatIntra(1, 66, 128, 128));
    ASSERT_EQ(second->Draw(w.Bytes(), 1, dest), 0);
    EXPECT_EQ(PlanesFromPacked(dest).y[0], 66);
    second.reset();
    EXPECT_EQ(host::LivePointerCount(), pointers);
    EXPECT_EQ(host::LiveHandleCount(), handles);
    // A new first instance builds a new set.
    Decoder again;
    // The value is only compared with 0: the new set may or may not land at the address of the old
    // one.
    EXPECT_NE(ComponentGetRefcon(again.instance()), 0u);
    EXPECT_EQ(again.Prepare(176, 144), 0);
}

// A purged codec information is loaded again by the next open; when that
// fails, the open fails, but the instances already open keep the tables
// they decode with.
TEST(H261Component, AFailedReloadLeavesTheOtherInstancesTheirTables) {
    auto first = std::make_unique<Decoder>();
    ASSERT_EQ(first->Prepare(176, 144), 0);
    auto* storage = static_cast<h261::H261Storage*>(ComponentGetStorage(first->instance()));
    // Marking the handle purgeable is what lets PurgeAll empty it. The result of at least 1 makes
    // sure that something was purged, since otherwise the next open would have nothing to load and
    // the test would prove nothing.
    HandleMakePurgeable(storage->shared->codecInfo);
    ASSERT_GE(host::PurgeAll(), 1);
    {
        // The failure scope ends with this block, so the draw and the later open allocate normally
        // again.
        host::AllocationFailureScope failure = host::AllocationFailureScope::InZone(HeapZone::System);
        ComponentInstance second;
        EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("h261"), &second), ErrOutOfMemory);
    }
    // The failed open must leave the refcon pointing at the same set with its tables complete. The
    // draw that follows uses them through the first instance.
    EXPECT_EQ(ComponentGetRefcon(first->instance()), reinterpret_cast<uintptr_t>(storage->shared));
    EXPECT_TRUE(h261::H261TableSetComplete(*storage->shared));
    Destination dest(176, 144, 16, kPixelFormatYUVS);
    StreamWriter w;
    w.Picture(false).Gob(1, 8).Macroblock(FlatIntra(1, 44, 128, 128));
    ASSERT_EQ(first->Draw(w.Bytes(), 1, dest), 0);
    EXPECT_EQ(PlanesFromPacked(dest).y[0], 44);
    // The next open loads it again.
    Decoder second;
    // This open succeeds with the purged information loaded again, and the 72 bytes must equal the
    // original ones.
    ASSERT_EQ(second.openResult(), 0);
    CodecInfoRecord info;
    ASSERT_EQ(ComponentSendRequest(second.instance(), CodecRequestGetInfo, &info), 0);
    EXPECT_EQ(std::memcmp(&info, TestCodecInfo().data(), 72), 0);
}

TEST(H261Component, PreflightNamesItsFormatsAndPadsToBlocks) {
    // The extension rounds each side up to a multiple of 8, not 16: 170 grows by 6 to 176, 130 by
    // 6 to 136 and 1 by 7 to 8, while 120 is 15 * 8 and stays as it is.
    const struct {
        int width, height;
        int extendWidth, extendHeight;
    } cases[] = {{176, 144, 0, 0}, {160, 120, 0, 0}, {170, 130, 6, 6}, {352, 288, 0, 0}, {1, 1, 7, 7}};
    for (const auto& c : cases) {
        Decoder d;
        // This bit is set before preflight and is still part of the expected 0x1024, which is
        // 0x1000, 0x20 and 0x4 together.
        d.capabilities.flags = 0x4;
        ASSERT_EQ(d.Prepare(c.width, c.height), 0);
        EXPECT_EQ(d.capabilities.wantedPixelSize, 32);
        EXPECT_EQ(d.capabilities.flags, 0x1024u);
        // Minimum and step both equal the image height, so the picture is always asked for as one
        // band.
        EXPECT_EQ(d.capabilities.bandMinimum, c.height);
        EXPECT_EQ(d.capabilities.bandStep, c.height);
        EXPECT_EQ(d.capabilities.extendWidth, c.extendWidth) << c.width;
        EXPECT_EQ(d.capabilities.extendHeight, c.extendHeight) << c.height;
        ASSERT_NE(d.request.pixelFormatList, nullptr);
        uint32_t formats[3];
        // The list is reached through a handle, hence the double indirection, and ends with a 0
        // after its two formats.
        std::memcpy(formats, *d.request.pixelFormatList, sizeof formats);
        EXPECT_EQ(formats[0], kPixelFormatYUVU);
        EXPECT_EQ(formats[1], kPixelFormatYUVS);
        EXPECT_EQ(formats[2], 0u);
        EXPECT_EQ(d.bandRecordSize, sizeof(h261::H261FrameRecord));
        EXPECT_EQ(d.bandSetupFlag19, 1);
    }
}

TEST(H261Component, PreflightRejectsAnEmptyImage) {
    Decoder d;
    EXPECT_EQ(d.Prepare(0, 144), ErrCodecBadData);
    EXPECT_EQ(d.Prepare(176, -3), ErrCodecBadData);
}

// The picture format comes from the image description: wider than 176 or
// taller than 144 is CIF. Group number 2 lies at x = 176 in CIF and at the
// origin in QCIF.
TEST(H261Component, ThePictureFormatComesFromTheImageSize) {
    // The first two cases exceed the QCIF size in one direction each, 180 in width and 150 in
    // height, so either one alone must select CIF. The last two stay within both limits.
    const struct {
        int width, height;
        bool cif;
    } cases[] = {{180, 144, true}, {176, 150, true}, {176, 144, false}, {160, 120, false}};
    for (const auto& c : cases) {
        Decoder d;
        ASSERT_EQ(d.Prepare(c.width, c.height), 0);
        // The destination includes the extension that preflight asked for: 180 x 144 becomes 184 x
        // 144, and 176 x 150 becomes 176 x 152.
        Destination dest(c.width + d.capabilities.extendWidth, c.height + d.capabilities.extendHeight, 16,
                         kPixelFormatYUVS);
        StreamWriter w;
        w.Picture(false).Gob(2, 8).Macroblock(FlatIntra(1, 123, 128, 128));
        ASSERT_EQ(d.Draw(w.Bytes(), 1, dest), 0);
        Planes p = PlanesFromPacked(dest);
        EXPECT_EQ(p.y[0], c.cif ? 0 : 123) << c.width << "x" << c.height;
        // Column 176 exists only in the wider image. At a width of 176, index 176 would already be
        // the first pixel of the second row, so 176 x 150 is judged by the 0 at the origin alone.
        if (c.cif && c.width > 176) {
            EXPECT_EQ(p.y[176], 123) << c.width << "x" << c.height;
        }
        EXPECT_TRUE(dest.GuardsIntact());
    }
}

TEST(H261Component, BeginBandTakesOnlyWholeBytePixelSizes) {
    StreamWriter w;
    w.Picture(false).Gob(1, 8).Macroblock(FlatIntra(1, 50, 128, 128));
    std::vector<uint8_t> data = w.Bytes();
    // Begin band looks at the pixel size and draw band at the format: 16 bits with format 0 passes
    // the first and fails in the second. Where begin already fails, the draw column is not used.
    const struct {
        int pixelSize;
        PixelFormat format;
        ComponentResult begin, draw;
    } cases[] = {
        {32, 0, 0, 0},
        {32, kPixelDepth32, 0, 0},
        {16, kPixelFormatYUVS, 0, 0},
        {16, kPixelFormatYUVU, 0, 0},
        {16, 0, 0, ErrCodecUnsupportedDestination},
        {16, kPixelFormatL565, 0, ErrCodecUnsupportedDestination},
        {24, 0, 0, ErrCodecUnsupportedDestination},
        {8, 0, 0, ErrCodecUnsupportedDestination},
        {32, kPixelFormatBGRA, 0, ErrCodecUnsupportedDestination},
        {1, 0, ErrCodecUnsupportedDestination, 0},
        {4, 0, ErrCodecUnsupportedDestination, 0},
        {12, 0, ErrCodecUnsupportedDestination, 0},
    };
    for (const auto& c : cases) {
        Decoder d;
        ASSERT_EQ(d.Prepare(176, 144), 0);
        // Sizes below 8 bits get an 8-bit buffer, and the field is overwritten afterwards, so
        // begin band sees the odd size while the buffer stays a regular one.
        Destination dest(176, 144, c.pixelSize < 8 ? 8 : c.pixelSize, c.format);
        dest.pixelSize = c.pixelSize;
        ASSERT_EQ(d.BeginBand(data, 1, dest), c.begin) << c.pixelSize;
        if (c.begin != 0) continue;
        EXPECT_EQ(d.DrawBand(), c.draw) << c.pixelSize << " " << c.format;
        EXPECT_TRUE(dest.GuardsIntact());
        if (c.draw != 0) {
            // Nothing is written, but the picture is in the frame buffer:
            // drawing it again into a good destination shows it.
            for (size_t i = Destination::kGuard; i < dest.buffer.size() - Destination::kGuard; ++i) {
                ASSERT_EQ(dest.buffer[i], 0);
            }
            Destination good(176, 144, 16, kPixelFormatYUVS);
            StreamWriter skipAll;
            // The three groups of a QCIF picture carry no macroblocks here, so the previous
            // picture shows through unchanged. The 50 found below can only come from the data
            // whose drawing was refused.
            skipAll.Picture(false).Gob(1, 8).Gob(3, 8).Gob(5, 8);
            ASSERT_EQ(d.Draw(skipAll.Bytes(), 2, good), 0);
            EXPECT_EQ(PlanesFromPacked(good).y[0], 50);
        }
    }
}

TEST(H261Component, ASmallerDestinationReceivesOnlyItsOwnPixels) {
    PictureModel model(false);
    // A group has 33 macroblocks, so the factor 33 gives each macroblock of the picture its own
    // level, and one drawn in the wrong place cannot go unnoticed. The model records the expected
    // planes.
    std::vector<uint8_t> data = FlatIntraPicture(false, [](int g, int m) { return 20 + g * 33 + m; }, &model);
    for (auto [size, format] : {std::pair{16, kPixelFormatYUVS}, std::pair{32, PixelFormat{0}}}) {
        Decoder d;
        ASSERT_EQ(d.Prepare(168, 120), 0);
        Destination dest(168, 120, size, format);
        ASSERT_EQ(d.Draw(data, 1, dest), 0);
        EXPECT_TRUE(dest.GuardsIntact());
        if (format == kPixelFormatYUVS) {
            Planes p = PlanesFromPacked(dest);
            for (int y = 0; y < 120; ++y) {
                for (int x = 0; x < 168; ++x) ASSERT_EQ(p.y[y * 168 + x], model.Y(x, y));
            }
        } else {
            // For 32 bits a single byte is checked, in the last pixel of the last row. The buffer
            // starts out as zeros, so 255 there shows that drawing reached the far corner.
            EXPECT_EQ(dest.Row(119)[4 * 167], 255);
        }
    }
}

TEST(H261Component, RowBytesTooSmallForTheWidthAreRefused) {
    Decoder d;
    ASSERT_EQ(d.Prepare(176, 144), 0);
    StreamWriter w;
    w.Picture(false).Gob(1, 8).Macroblock(FlatIntra(1, 50, 128, 128));
    std::vector<uint8_t> data = w.Bytes();
    Destination dest(176, 144, 16, kPixelFormatYUVS);
    ASSERT_EQ(d.BeginBand(data, 1, dest), 0);
    // The value is changed after begin band has accepted the destination, so it is draw band that
    // must refuse it. A row of 176 pixels at 16 bits needs 352 bytes.
    d.band.rowBytes = 100;
    EXPECT_EQ(d.DrawBand(), ErrBadParameter);
    EXPECT_TRUE(dest.GuardsIntact());
}

TEST(H261Component, DrawBandAdvancesTheDataToTheLastWordRead) {
    PictureModel model(false);
    std::vector<uint8_t> data = FlatIntraPicture(false, [](int, int) { return 99; }, &model);
    Decoder d;
    ASSERT_EQ(d.Prepare(176, 144), 0);
    Destination dest(176, 144, 16, kPixelFormatYUVS);
    ASSERT_EQ(d.Draw(data, 1, dest), 0);
    // Drawing moves the data pointer in the band record, so its distance from the start of the
    // buffer tells how much was read.
    const auto* rec = static_cast<const h261::H261FrameRecord*>(d.band.codecBandRecord);
    ptrdiff_t advance = rec->data - data.data();
    // Data is read in words of 4 bytes, and the pointer may not pass the end. For 101 bytes the
    // three checks would allow 96 or 100.
    EXPECT_GT(advance, static_cast<ptrdiff_t>(data.size()) - 8);
    EXPECT_LE(advance, static_cast<ptrdiff_t>(data.size()));
    EXPECT_EQ(advance % 4, 0);
}

TEST(H261Component, DrawingBeforeAnyPreflightIsRefused) {
    RegisterComponentsOnce();
    ComponentInstance c;
    ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("h261"), &c), 0);
    // The band record has its full size but holds only zeros, since no preflight or begin band has
    // run. Draw band must answer with an error here, and likewise for a null record.
    std::vector<uint8_t> record(sizeof(h261::H261FrameRecord), 0);
    BandDecodeRecord band{};
    band.codecBandRecord = record.data();
    EXPECT_EQ(ComponentSendRequest(c, CodecRequestDrawBand, &band), ErrBadParameter);
    band.codecBandRecord = nullptr;
    EXPECT_EQ(ComponentSendRequest(c, CodecRequestDrawBand, &band), ErrBadParameter);
    EXPECT_EQ(ComponentSendRequest(c, CodecRequestBandSetup, static_cast<BandCodecSetupRecord*>(nullptr)),
              ErrBadParameter);
    EXPECT_EQ(ComponentClose(c), 0);
}

TEST(H261Component, BeginBandWithAnEmptyAreaIsBadData) {
    Decoder d;
    ASSERT_EQ(d.Prepare(176, 144), 0);
    // The first and third values are equal, so the rectangle has no extent in one direction.
    d.request.sourceRect = {10, 10, 10, 100};
    Destination dest(176, 144, 16, kPixelFormatYUVS);
    std::vector<uint8_t> data{0};
    EXPECT_EQ(d.BeginBand(data, 1, dest), ErrCodecBadData);
}

TEST(H261Component, BeginBandWithAMatrixThatCannotMapIsRefused) {
    Decoder d;
    ASSERT_EQ(d.Prepare(176, 144), 0);
    // The matrix is changed after a successful preflight, so the refusal comes from begin band.
    // Its code is ErrBadParameter, unlike the ErrCodecBadData for an empty area.
    d.matrix.matrix[0][2] = 1 << 20;   // perspective
    Destination dest(176, 144, 16, kPixelFormatYUVS);
    std::vector<uint8_t> data{0};
    EXPECT_EQ(d.BeginBand(data, 1, dest), ErrBadParameter);
}

// ---- Memory -------------------------------------------------------------------------

TEST(H261Memory, AFailedOpenLeavesNothingBehind) {
    RegisterComponentsOnce();
    int pointers = host::LivePointerCount(), handles = host::LiveHandleCount();
    int instances = host::OpenInstanceCount();
    // Each round lets a different allocation fail, from the first to the eighth, so that an open
    // is broken off at successive points. Once n is beyond the allocations an open makes, it
    // succeeds and is closed. In both outcomes the counts must return to their starting values.
    for (int n = 1; n <= 8; ++n) {
        host::AllocationFailureScope failure = host::AllocationFailureScope::Nth(n);
        ComponentInstance c = ComponentInstance::None;
        OSErr err = ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("h261"), &c);
        if (err == 0) {
            EXPECT_EQ(ComponentClose(c), 0);
        } else {
            EXPECT_EQ(err, ErrOutOfMemory) << n;
        }
        EXPECT_EQ(host::LivePointerCount(), pointers) << n;
        EXPECT_EQ(host::LiveHandleCount(), handles) << n;
        EXPECT_EQ(host::OpenInstanceCount(), instances) << n;
    }
}

TEST(H261Memory, PreflightReportsFailuresAndRecovers) {
    Decoder d;
    // The frame buffers cannot be had in any heap.
    {
        // The limit lets small blocks through and stops the picture buffers: the luma plane of a
        // QCIF picture alone takes 176 * 144 = 25344 bytes.
        host::AllocationFailureScope failure = host::AllocationFailureScope::Above(20000);
        EXPECT_EQ(d.Prepare(176, 144), ErrOutOfMemory);
    }
    // A failed preflight leaves the pointer null and not a partly built decoder, so a later
    // preflight can start afresh.
    EXPECT_EQ(static_cast<const h261::H261Storage*>(ComponentGetStorage(d.instance()))->decoder, nullptr);
    // The shared tables cannot be had in the system heap.
    {
        host::AllocationFailureScope failure = host::AllocationFailureScope::InZone(HeapZone::System);
        EXPECT_EQ(d.Prepare(176, 144), ErrOutOfMemory);
        const auto* s = static_cast<const h261::H261Storage*>(ComponentGetStorage(d.instance()));
        EXPECT_EQ(s->shared->vlc, nullptr);
        EXPECT_EQ(s->shared->color, nullptr);
    }
    // The same instance must recover from both failures without being reopened, and the draw below
    // shows that its buffers and tables work.
    ASSERT_EQ(d.Prepare(176, 144), 0);
    Destination dest(176, 144, 16, kPixelFormatYUVS);
    StreamWriter w;
    w.Picture(false).Gob(1, 8).Macroblock(FlatIntra(1, 50, 128, 128));
    ASSERT_EQ(d.Draw(w.Bytes(), 1, dest), 0);
    EXPECT_EQ(PlanesFromPacked(dest).y[0], 50);
}

TEST(H261Memory, LargeBlocksComeFromTemporaryMemoryWhenTheHeapsAreFull) {
    Decoder d;
    // The scope is opened after the instance and lasts to the end of the test, so preflight and
    // drawing both run without the application heap.
    host::AllocationFailureScope failure = host::AllocationFailureScope::InZone(HeapZone::Application);
    ASSERT_EQ(d.Prepare(352, 288), 0);
    Destination dest(352, 288, 16, kPixelFormatYUVS);
    StreamWriter w;
    // Macroblock 33 of group 12 is the bottom right one of a CIF picture. Its 70 at index 287 *
    // 352 + 351 = 101375, the last luma sample, shows that the buffers are usable to their end.
    w.Picture(true).Gob(12, 8).Macroblock(FlatIntra(33, 70, 128, 128));
    ASSERT_EQ(d.Draw(w.Bytes(), 1, dest), 0);
    EXPECT_EQ(PlanesFromPacked(dest).y[287 * 352 + 351], 70);
}

TEST(H261Memory, ANewPictureFormatReplacesTheDecoderState) {
    Decoder d;
    ASSERT_EQ(d.Prepare(176, 144), 0);
    // The count is taken with one QCIF state in place. Going to CIF and back must give the same
    // number, so a change of format has to free the state it replaces.
    int pointers = host::LivePointerCount();
    ASSERT_EQ(d.Prepare(176, 144), 0);
    EXPECT_EQ(host::LivePointerCount(), pointers) << "the same format keeps the state";
    ASSERT_EQ(d.Prepare(352, 288), 0);
    ASSERT_EQ(d.Prepare(176, 144), 0);
    EXPECT_EQ(host::LivePointerCount(), pointers);
}

}  // namespace
}  // namespace h261_test
