// What the import protocol stands on: the data reference extensions, the
// framework's zlib data decompressor, the data handlers (the simulated
// remote one above all) and the import driver's choice of importer.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "host/data_handlers.h"
#include "host/import_driver.h"
#include "platform/data_decompressor.h"
#include "platform/memory.h"
#include "tests/import/import_test_support.h"

using namespace importtest;

namespace {

class ProtocolServices : public ::testing::Test {
protected:
    void SetUp() override { LoadLibrary(); }
};

// The braces reach the vector's iterator-range constructor, since pointers do not convert to
// bytes. The result is a copy, so it stays valid after the handle is resized or freed.
std::vector<uint8_t> HandleBytes(Handle h) { return {*h, *h + HandleGetSize(h)}; }

TEST_F(ProtocolServices, DataRefExtensions) {
    Handle ref = nullptr;
    ASSERT_EQ(DataRefFromUrl("http://x/y", &ref), 0);
    const Size own = HandleGetSize(ref);
    // Ten characters of URL and one byte more. This length is kept because it is also the offset
    // at which the first extension will start.
    ASSERT_EQ(own, 11);
    // Longer than a one-byte length can state, so the extension has to cut it to 255 characters.
    const std::string longType(300, 'm');
    ASSERT_EQ(DataRefAppendMimeExtension(ref, longType.c_str()), 0);
    ASSERT_EQ(DataRefAppendCacheExtension(ref, 0x01020304), 0);
    const std::vector<uint8_t> b = HandleBytes(ref);
    // The MIME extension is 4 bytes of size, 4 of type, a length byte and 255 characters, 264 in
    // all; the cache one is 4 + 4 + 4. With the reference's own 11 bytes that makes 287. Sizes are
    // big-endian: 0, 0, 1, 8 is 264.
    ASSERT_EQ(b.size(), size_t(11 + 264 + 12));
    // 'mime': size 264, the length byte 255 and the first 255 characters.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 11, b.begin() + 20),
              (std::vector<uint8_t>{0, 0, 1, 8, 'm', 'i', 'm', 'e', 255}));
    // The text starts at 20, after 11 bytes of URL and 9 of extension header, and ends at 275,
    // where the next extension begins.
    EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 275), std::string(255, 'm'));
    // 'cach': always 12 bytes.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 275, b.end()),
              (std::vector<uint8_t>{0, 0, 0, 12, 'c', 'a', 'c', 'h', 1, 2, 3, 4}));
    char type[300];
    // The search is told where the reference's own data ends, here 11. The 300-byte buffer has
    // room for the 255 characters and their terminator.
    EXPECT_TRUE(DataRefFindMimeExtension(ref, own, type, sizeof type));
    EXPECT_EQ(std::string(type), std::string(255, 'm'));
    HandleFree(ref);
}

// Makes a zlib stream of the input. compress takes the buffer's capacity in `size` and leaves the
// true length there, so the buffer is first made for the worst case and then cut to what was
// written.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, in.data(), static_cast<uLong>(in.size())), Z_OK);
    out.resize(size);
    return out;
}

TEST_F(ProtocolServices, ZlibDataDecompressor) {
    ComponentInstance ddec = ComponentInstance::None;
    ASSERT_EQ(ComponentOpenDefaultOut(kDataDecompressorType, kDataDecompressorZlib, &ddec), 0);
    const std::vector<uint8_t> text(5000, 'z');
    std::vector<uint8_t> stream = Deflate(text);
    // Larger than the 5000 bytes expected and filled with a marker, so that a write beyond the
    // produced bytes shows up.
    std::vector<uint8_t> out(6000, 0xAA);
    uint32_t produced = 0;
    // Bytes after the stream's end are allowed.
    std::vector<uint8_t> trailing = stream;
    trailing.insert(trailing.end(), 40, 0x77);
    EXPECT_EQ(DataDecompressorDecompress(ddec, trailing.data(), uint32_t(trailing.size()), out.data(), 6000, &produced), 0);
    EXPECT_EQ(produced, 5000u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 5000), text);
    // The first byte after the output still holds the marker: the decompressor wrote no further
    // than it reported.
    EXPECT_EQ(out[5000], 0xAA);
    // The output does not fit; the stream is cut short; not a stream at all.
    EXPECT_EQ(DataDecompressorDecompress(ddec, stream.data(), uint32_t(stream.size()), out.data(), 4999, &produced),
              ErrDataDecompressNoRoom);
    // Only a failure is asked for here, not a particular code, unlike the cases before and after
    // it.
    EXPECT_NE(DataDecompressorDecompress(ddec, stream.data(), uint32_t(stream.size() / 2), out.data(), 6000, &produced), 0);
    // A zlib stream names method 8 in the low four bits of its first byte; this one has 1 there,
    // so the header itself is refused.
    const std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(DataDecompressorDecompress(ddec, junk.data(), 8, out.data(), 6000, &produced), ErrDataDecompressBadData);
    ComponentClose(ddec);
}

// The refcon carries the address of the caller's result variable, which must outlive the request.
// The tests set it to 1 beforehand, so 1 means "not called yet" and 0 means "called with success".
void Completed(Ptr, uintptr_t refcon, OSErr result) { *reinterpret_cast<OSErr*>(refcon) = result; }

TEST_F(ProtocolServices, SimulatedRemoteHandler) {
    std::vector<uint8_t> bytes(1000);
    // The values wrap at 256, and as 7 is odd, any 256 bytes in a row all differ. A read from a
    // slightly wrong offset therefore gives a wrong first byte.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    // 100 bytes are there at the start and each GiveTime brings 300 more: the checks below follow
    // the amount through 100, 400, 700 and 1000.
    host::PublishRemoteData("sim:handler.bin", bytes, 100, 300);
    Handle ref = nullptr;
    ASSERT_EQ(DataRefFromUrl("sim:handler.bin", &ref), 0);
    ComponentInstance h = ComponentInstance::None;
    ASSERT_EQ(DataHandlerOpenForDataRef(ref, kDataRefUrl, nullptr, TimeBase::None, 1, &h), 0);
    ASSERT_EQ(DataHandlerStartReading(h), 0);
    EXPECT_EQ(ComponentCanDo(h, DataHandlerRequestGetDataSizeAsync), 1);
    EXPECT_EQ(ComponentCanDo(h, DataHandlerRequestReadWithCompletion), 1);
    uint32_t info = 0xFF;
    EXPECT_EQ(DataHandlerGetInfoFlags(h, &info), 0);
    EXPECT_EQ(info & kDataHandlerInfoLocal, 0u);
    int64_t size = 0, available = 0;
    // The full size is known at once, although only the first 100 bytes have arrived.
    EXPECT_EQ(DataHandlerGetDataSize64(h, &size), 0);
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(DataHandlerGetAvailableSize64(h, &available), 0);
    EXPECT_EQ(available, 100);
    uint8_t out[200] = {};
    // Bytes 50 to 99 end exactly at the available amount, so this read still succeeds.
    int64_t at = 50;
    EXPECT_EQ(DataHandlerReadAt64(h, out, &at, 50), 0);
    EXPECT_EQ(out[0], uint8_t(50 * 7));
    // Ten bytes too far: 60 + 50 is 110 with 100 available. It lies within the 1000 bytes of the
    // data, so the answer is "not yet" and not end of file.
    at = 60;
    EXPECT_EQ(DataHandlerReadAt64(h, out, &at, 50), ErrDataNotAvailable);
    // An asynchronous read ends at a later GiveTime, once the data is there.
    OSErr result = 1;
    // Wants bytes 300 to 499, so it can finish only when at least 500 are available. The buffer
    // and `result` have to stay alive until then.
    ASSERT_EQ(DataHandlerReadWithCompletion(h, out, 300, 200, &Completed, reinterpret_cast<uintptr_t>(&result)), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(DataHandlerGiveTime(h), 0);   // 400 available: not yet
    EXPECT_EQ(result, 1);
    EXPECT_EQ(DataHandlerGiveTime(h), 0);   // 700
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out[0], uint8_t(300 * 7));
    // The third step takes 700 to 1000, which is the whole of the data.
    EXPECT_EQ(DataHandlerGiveTime(h), 0);
    EXPECT_EQ(DataHandlerGetAvailableSize64(h, &available), 0);
    EXPECT_EQ(available, 1000);
    // With everything available, 990 + 20 passes the end at 1000. Waiting cannot help any more,
    // hence the end-of-file error.
    at = 990;
    EXPECT_EQ(DataHandlerReadAt64(h, out, &at, 20), ErrEndOfFile);
    ComponentClose(h);
    HandleFree(ref);
    host::WithdrawRemoteData("sim:handler.bin");

    // A handle's handler is local; it tells its size and reads with
    // completions too, which run at its give-time.
    const std::vector<uint8_t> local = {1, 2, 3};
    Handle data = nullptr, handleRef = nullptr;
    ASSERT_EQ(HandleFromBytes(local.data(), &data, 3), 0);
    ASSERT_EQ(DataRefFromHandle(data, &handleRef), 0);
    ASSERT_EQ(DataHandlerOpenForDataRef(handleRef, kDataRefHandle, nullptr, TimeBase::None, 1, &h), 0);
    EXPECT_EQ(ComponentCanDo(h, DataHandlerRequestGetDataSizeAsync), 1);
    EXPECT_EQ(ComponentCanDo(h, DataHandlerRequestReadWithCompletion), 1);
    EXPECT_EQ(DataHandlerGetInfoFlags(h, &info), 0);
    EXPECT_EQ(info & kDataHandlerInfoLocal, kDataHandlerInfoLocal);
    int64_t asyncSize = -1;
    result = 1;
    // The call only queues the request: size and result are filled in by the GiveTime below, so
    // both variables must live until then.
    ASSERT_EQ(DataHandlerGetDataSizeAsync(h, &asyncSize, &Completed, reinterpret_cast<uintptr_t>(&result)), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(DataHandlerGiveTime(h), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(asyncSize, 3);
    // Closing cancels what is pending: the completion is not called.
    result = 1;
    ASSERT_EQ(DataHandlerReadWithCompletion(h, out, 0, 3, &Completed, reinterpret_cast<uintptr_t>(&result)), 0);
    ComponentClose(h);
    EXPECT_EQ(result, 1);
    // A non-zero length byte to start with, so that a call that wrote nothing could not pass for
    // an empty name.
    uint8_t name[256] = {9};
    ASSERT_EQ(DataHandlerOpenForDataRef(handleRef, kDataRefHandle, nullptr, TimeBase::None, 1, &h), 0);
    EXPECT_EQ(DataHandlerGetFileName(h, name), 0);
    EXPECT_EQ(name[0], 0);   // a handle has no name
    EXPECT_EQ(DataHandlerResolveReference(h, handleRef, kDataRefUrl, handleRef), ErrDataRefNotResolved);
    ComponentClose(h);
    HandleFree(handleRef);
    HandleFree(data);
}

// A file named by a URL reads with completions but tells its size only when
// asked directly; one named by an alias does both. Both resolve references
// against their file, and read the file they resolve to.
TEST_F(ProtocolServices, LocalFileHandlers) {
    const std::string dir = testing::TempDir();
    // The process number keeps test runs going on at the same time from sharing files.
    const std::string base = dir + "/vmk-local-handlers-" + std::to_string(getpid()) + ".bin";
    // In the same folder as the first file, so that its bare name can be resolved against it. The
    // capital extension also checks that the MIME type is found regardless of case.
    const std::string other = dir + "/vmk-local-handlers-" + std::to_string(getpid()) + "-image.BMP";
    for (const std::string& path : {base, other}) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Four bytes against seven: the size alone tells which of the two files a handler is
        // reading.
        std::fputs(path == base ? "base" : "picture", f);
        std::fclose(f);
    }
    Handle urlRef = nullptr, aliasRef = nullptr;
    ASSERT_EQ(DataRefFromUrl(base.c_str(), &urlRef), 0);
    const FileSpec file{base.c_str()};
    ASSERT_EQ(AliasFromFileSpec(&file, &aliasRef), 0);
    // The third value is the expected answer of ComponentCanDo and also selects the expected
    // result of the size request itself.
    for (const auto& [ref, type, async] : {std::tuple{urlRef, kDataRefUrl, 0}, std::tuple{aliasRef, kDataRefAlias, 1}}) {
        ComponentInstance h = ComponentInstance::None;
        ASSERT_EQ(DataHandlerOpenForDataRef(ref, type, nullptr, TimeBase::None, 1, &h), 0);
        EXPECT_EQ(ComponentCanDo(h, DataHandlerRequestGetDataSizeAsync), async);
        EXPECT_EQ(ComponentCanDo(h, DataHandlerRequestReadWithCompletion), 1);
        int64_t size = -1;
        EXPECT_EQ(DataHandlerGetDataSizeAsync(h, &size, nullptr, 0),
                  async ? ComponentResult(0) : ComponentResult(ErrUnimplementedSelector));
        uint8_t name[256] = {};
        ASSERT_EQ(DataHandlerGetFileName(h, name), 0);
        // The name is a Pascal string: its length in byte 0 and the characters from byte 1, with
        // the folder left out.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), base.substr(base.rfind('/') + 1));
        EXPECT_EQ(DataHandlerGetMimeType(h, name), ErrDataNotAvailable);
        // Resolving the other file's name makes it the handler's data.
        Handle relative = nullptr;
        ASSERT_EQ(DataRefFromUrl(other.substr(other.rfind('/') + 1).c_str(), &relative), 0);
        // A URL reference passed off as an alias is refused. The handler must stay usable after
        // that, as the next call resolves the same name properly.
        EXPECT_EQ(DataHandlerResolveReference(h, ref, kDataRefAlias, relative), ErrDataRefNotResolved);
        ASSERT_EQ(DataHandlerResolveReference(h, ref, kDataRefUrl, relative), 0);
        HandleFree(relative);
        uint32_t bytes = 0;
        EXPECT_EQ(DataHandlerGetDataSize(h, &bytes), 0);
        EXPECT_EQ(bytes, 7u);
        // One byte more than is read, and zeroed, so that the text is terminated for the string
        // comparison.
        char text[8] = {};
        OSErr result = 1;
        ASSERT_EQ(DataHandlerReadWithCompletion(h, text, 0, 7, &Completed, reinterpret_cast<uintptr_t>(&result)), 0);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(DataHandlerGiveTime(h), 0);
        EXPECT_EQ(result, 0);
        EXPECT_STREQ(text, "picture");
        EXPECT_EQ(DataHandlerGetMimeType(h, name), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "image/bmp");
        ComponentClose(h);
    }
    HandleFree(urlRef);
    HandleFree(aliasRef);
    std::remove(base.c_str());
    std::remove(other.c_str());
}

TEST_F(ProtocolServices, DriverPicksTheImporter) {
    // By validation (no MIME type) and by the MIME type.
    const std::vector<uint8_t> stream = SmallStream();
    // The two spellings of the type must lead to the same result, so the match may not depend on
    // case.
    for (const char* mime : {"", "audio/mpeg", "Audio/MPEG"}) {
        Handle data = nullptr, ref = nullptr;
        ASSERT_EQ(HandleFromBytes(stream.data(), &data, Size(stream.size())), 0);
        ASSERT_EQ(DataRefFromHandle(data, &ref), 0);
        Movie m = Movie::None;
        ASSERT_EQ(host::OpenMovieDataRef(ref, kDataRefHandle, mime, false, &m), 0) << mime;
        OwnedMovie movie(m);
        EXPECT_EQ(MovieCountTracks(m), 1);
        HandleFree(ref);
        HandleFree(data);
    }
    // Nothing takes data that is no movie; a file that is not there.
    const std::string path = WriteTempFile("junk.bin", std::vector<uint8_t>(5000, 0x33));
    // An MPEG frame header needs a byte 0xFF to begin with, and the file holds nothing but 0x33.
    // The movie starts as None and must still be None after the failure.
    Movie m = Movie::None;
    EXPECT_EQ(host::OpenMovieFile(path, false, &m), ErrNothingImported);
    EXPECT_EQ(m, Movie::None);
    EXPECT_EQ(host::OpenMovieFile("/nonexistent/file.mp3", false, &m), ErrFileNotFound);
    std::remove(path.c_str());
}

}  // namespace
