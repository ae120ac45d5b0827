// The shared image-description reader: where its bounds lie (86 bytes, no
// fewer), what it answers for handles the memory services did not hand out
// or have emptied, and that every field comes from its own offset in the
// description's little-endian bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/image_description.h"
#include "host/memory_hooks.h"
#include "platform/memory.h"

namespace {

// Bytes whose every field has a distinct value, written by hand at the
// offsets of the record, so that a swapped or shifted field shows; sizes
// below the record's cut it short.
std::vector<uint8_t> DescriptionBytes(size_t size) {
    std::vector<uint8_t> b(std::max<size_t>(size, 86), 0);
    auto put = [&](size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, size, 4);
    put(4, FourCharCode("rle "), 4);
    for (int i = 0; i < 12; ++i) b[8 + size_t(i)] = uint8_t(0xC0 + i);
    put(20, FourCharCode("vlmk"), 4);
    put(24, 0x11223344, 4);
    put(28, 0x55667788, 4);
    put(32, 0xFFFE, 2);          // width -2: signed
    put(34, 0x0123, 2);
    put(36, 0x00480000, 4);
    put(40, 0xFFB80000, 4);      // -72.0: signed
    put(44, 0xA1B2C3D4, 4);
    put(48, 0x0102, 2);
    b[50] = 3, b[51] = 'a', b[52] = 'b', b[53] = 'c', b[81] = 0x7E;
    put(82, 0x0028, 2);
    put(84, 0xFFFF, 2);
    b.resize(size);
    return b;
}

Handle HandleOf(const std::vector<uint8_t>& bytes) {
    Handle h = nullptr;
    EXPECT_EQ(HandleFromBytes(bytes.data(), &h, Size(bytes.size())), noErr);
    return h;
}

ImageFormatRecord Marked() {
    ImageFormatRecord r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
}

bool Untouched(const ImageFormatRecord& r) {
    const ImageFormatRecord m = Marked();
    return std::memcmp(&r, &m, sizeof r) == 0;
}

void ExpectFieldsOf(const std::vector<uint8_t>& bytes, const ImageFormatRecord& r) {
    EXPECT_EQ(r.recordSize, bytes.size());
    EXPECT_EQ(r.codecType, FourCharCode("rle "));
    EXPECT_EQ(std::memcmp(r.reserved1, bytes.data() + 8, 12), 0);
    EXPECT_EQ(r.vendor, FourCharCode("vlmk"));
    EXPECT_EQ(r.temporalQuality, 0x11223344u);
    EXPECT_EQ(r.spatialQuality, 0x55667788u);
    EXPECT_EQ(r.width, -2);
    EXPECT_EQ(r.height, 0x0123);
    EXPECT_EQ(r.horizontalResolution, 72 << 16);
    EXPECT_EQ(r.verticalResolution, -(72 << 16));
    EXPECT_EQ(r.dataSize, 0xA1B2C3D4u);
    EXPECT_EQ(r.frameCount, 0x0102);
    EXPECT_EQ(std::memcmp(r.name, bytes.data() + 50, 32), 0);
    EXPECT_EQ(r.depth, 40);
    EXPECT_EQ(r.colorTableId, -1);
}

TEST(ImageDescriptionReader, ReadsEveryFieldFromItsOffsetAtExactlyTheRecordSizeAndWithExtensions) {
    for (size_t size : {size_t{86}, size_t{86 + 8}, size_t{86 + 300}}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> bytes = DescriptionBytes(size);
        Handle h = HandleOf(bytes);
        ImageFormatRecord r = Marked();
        ASSERT_EQ(ReadImageDescription(h, &r), noErr);
        ExpectFieldsOf(bytes, r);
        HandleFree(h);
    }
}

TEST(ImageDescriptionReader, FewerThanTheRecordsBytesAreRefusedAndLeaveTheRecord) {
    // 36 and 48 bytes hold the height and the data size, but not the record.
    for (size_t size : {size_t{0}, size_t{1}, size_t{36}, size_t{48}, size_t{85}}) {
        SCOPED_TRACE(size);
        Handle h = HandleOf(DescriptionBytes(size));
        ImageFormatRecord r = Marked();
        EXPECT_EQ(ReadImageDescription(h, &r), ErrBadParameter);
        EXPECT_TRUE(Untouched(r));
        HandleFree(h);
        r = Marked();
        const std::vector<uint8_t> bytes = DescriptionBytes(size);
        EXPECT_FALSE(ReadImageDescriptionBytes(bytes.data(), bytes.size(), &r));
        EXPECT_TRUE(Untouched(r));
    }
}

TEST(ImageDescriptionReader, MissingAndEmptiedDescriptionsAreBadParameters) {
    ImageFormatRecord r = Marked();
    EXPECT_EQ(ReadImageDescription(nullptr, &r), ErrBadParameter);
    EXPECT_TRUE(Untouched(r));

    Handle h = HandleOf(DescriptionBytes(86));
    EXPECT_EQ(ReadImageDescription(h, nullptr), ErrBadParameter);
    HandleMakePurgeable(h);
    ASSERT_GE(host::PurgeAll(), 1);
    ASSERT_EQ(*h, nullptr);
    EXPECT_EQ(ReadImageDescription(h, &r), ErrBadParameter);
    EXPECT_TRUE(Untouched(r));
    HandleFree(h);
}

TEST(ImageDescriptionReader, AHandleTheMemoryServicesDoNotKnowAnswersTheirError) {
    // A "handle" made from the address of a pointer of one's own, and one
    // already freed: neither is read, and the memory error is the answer.
    const std::vector<uint8_t> bytes = DescriptionBytes(86);
    uint8_t* own = const_cast<uint8_t*>(bytes.data());
    ImageFormatRecord r = Marked();
    EXPECT_EQ(ReadImageDescription(reinterpret_cast<Handle>(&own), &r), ErrBadHandle);
    EXPECT_TRUE(Untouched(r));

    Handle freed = HandleOf(bytes);
    HandleFree(freed);
    EXPECT_EQ(ReadImageDescription(freed, &r), ErrBadHandle);
    EXPECT_TRUE(Untouched(r));
}

TEST(ImageDescriptionWriter, WritesTheBytesTheReaderReads) {
    const std::vector<uint8_t> bytes = DescriptionBytes(86);
    ImageFormatRecord r;
    ASSERT_TRUE(ReadImageDescriptionBytes(bytes.data(), bytes.size(), &r));
    std::vector<uint8_t> written(86, 0xEE);
    WriteImageDescriptionBytes(r, written.data());
    EXPECT_EQ(written, bytes);
}

}  // namespace
