/*
 * Exercises the buffered toolfile streams against real files in a per-test scratch folder and
 * against memory handles from sysmem. Each test makes a stream with toolfile_new,
 * toolfile_fromhandle or toolfile_tohandle, drives it with the byte, block and integer calls, and
 * frees it with object_free, which the write tests rely on to flush the bytes still buffered. The
 * fixture's makefile and filebytes move bytes through std streams, so toolfile results are checked
 * by a separate path. Sizes such as 513 and 1000 are picked around the 512 bytes that the handle
 * test expects one buffer to hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/toolfile.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace {

// Each test has a folder of its own: the application's temporary folder is shared by every
// process of a run and emptied by each one's first use, so tests running in parallel would
// empty it under one another.
class ToolfileTest : public ScratchFolderTest {
protected:
    // Order matters: the kernel is booted and the toolfile class set up before any stream is made.
    // make_root turns the template into a unique folder, and path_frompathname turns that into the
    // short folder number that every toolfile call takes. The ASSERTs end the test early, so no
    // later step runs with folder still 0.
    void SetUp() override {
        nox_test_boot();
        toolfile_initclass();
        ASSERT_TRUE(make_root("/tmp/nox-toolfile-XXXXXX"));
        char name[MAX_FILENAME_CHARS] = {0};
        ASSERT_EQ(path_frompathname(root.c_str(), &folder, name), 0);
        ASSERT_NE(folder, 0);
    }
    // Writes bytes to a fresh file in the test's folder and answers its name.
    std::string makefile(const std::string &tag, const std::vector<unsigned char> &bytes) {
        // The tag keeps each test's file name distinct inside its folder.
        std::string name = "toolfile_test_" + tag + ".bin";
        char full[4096] = {0};
        // The file is written through std::ofstream at the system path, not through toolfile, so a
        // reading test does not depend on the writer it may also be testing. trunc makes a second
        // call with the same tag replace the old contents.
        EXPECT_EQ(path_toabsolutesystempath(folder, name.c_str(), full), 0);
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
        out.close();
        return name;
    }
    // Reads the whole file back as raw bytes so the tests can compare it with what was written,
    // whatever toolfile reports.
    std::vector<unsigned char> filebytes(const std::string &name) {
        char full[4096] = {0};
        EXPECT_EQ(path_toabsolutesystempath(folder, name.c_str(), full), 0);
        std::ifstream in(full, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Gives a repeatable byte run that is not all one value, so an offset error changes the data:
    // i=0 gives 3, i=1 gives 10, and i=37 gives 262, which wraps to 6 in an unsigned char.
    static std::vector<unsigned char> pattern(size_t n) {
        std::vector<unsigned char> v(n);
        for (size_t i = 0; i < n; i++) v[i] = (unsigned char)(i * 7 + 3);
        return v;
    }
    // Filled by SetUp; 0 means unset, and SetUp asserts it is nonzero.
    short folder = 0;
};

// 513 bytes is one full 512-byte buffer plus a single byte, so the reads must cross a refill
// boundary. tell is checked before every byte to show it counts bytes consumed, not bytes
// buffered.
TEST_F(ToolfileTest, FileOf513BytesReadsAsTwoRefillsThenEndsUntilSeek) {
    auto bytes = pattern(513);
    std::string name = makefile("513", bytes);
    t_toolfile *x = toolfile_new(name.c_str(), folder, 0);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(toolfile_length(x), 513);
    for (size_t i = 0; i < 513; i++) {
        ASSERT_EQ(toolfile_tell(x), (long)i) << "position before byte " << i;
        ASSERT_EQ(toolfile_getc(x), (long)bytes[i]) << "byte " << i;
    }
    EXPECT_EQ(toolfile_tell(x), 513);
    // At the end getc keeps answering -1 on repeated calls rather than reading past the data.
    for (int i = 0; i < 3; i++) EXPECT_EQ(toolfile_getc(x), -1);
    // Seeking back is expected to clear the end state, so the last two bytes can be read again
    // before -1 returns.
    toolfile_seek(x, 511);
    EXPECT_EQ(toolfile_tell(x), 511);
    EXPECT_EQ(toolfile_getc(x), (long)bytes[511]);
    EXPECT_EQ(toolfile_getc(x), (long)bytes[512]);
    EXPECT_EQ(toolfile_getc(x), -1);
    object_free(x);
}

TEST_F(ToolfileTest, MissingFileGivesNull) {
    // A missing name and an empty name both make toolfile_new return null rather than an empty
    // stream.
    EXPECT_EQ(toolfile_new("toolfile_test_no_such_file.bin", folder, 0), nullptr);
    EXPECT_EQ(toolfile_new("", folder, 0), nullptr);
}

TEST_F(ToolfileTest, WritingAFileRoundTripsAndTellCountsBufferedBytes) {
    std::string name = "toolfile_test_write.bin";
    // A longer file already at this name checks that opening for writing truncates it: the final
    // contents must equal the 1300 new bytes, not the 2000 old ones.
    makefile("write", pattern(2000)); // an old, longer file is truncated
    // A nonzero type argument is what makes this call open the file for writing; the other calls
    // pass 0 and read.
    t_toolfile *w = toolfile_new(name.c_str(), folder, 0x54455854u /* TEXT */);
    ASSERT_NE(w, nullptr);
    auto bytes = pattern(1300);
    EXPECT_EQ(toolfile_fwrite(w, bytes.data(), 1000), 1000);
    // After 1000 bytes, part of them has gone to disk and the rest is still buffered, and tell is
    // expected to count both.
    EXPECT_EQ(toolfile_tell(w), 1000);
    for (size_t i = 1000; i < bytes.size(); i++) ASSERT_EQ(toolfile_putc(w, bytes[i]), 0);
    // length likewise includes the bytes written by putc that are still in the buffer.
    EXPECT_EQ(toolfile_length(w), 1300);
    EXPECT_EQ(toolfile_error(w), 0);
    // The file is compared only after object_free, because freeing the writer is what flushes the
    // last buffered bytes.
    object_free(w);
    EXPECT_EQ(filebytes(name), bytes);

    t_toolfile *r = toolfile_new(name.c_str(), folder, 0);
    ASSERT_NE(r, nullptr);
    std::vector<unsigned char> back(1400);
    // Asking for 1400 bytes from a 1300-byte file is a short read: fread answers the count it got,
    // and back is trimmed to that count before the compare.
    EXPECT_EQ(toolfile_fread(r, back.data(), 1400), 1300);
    back.resize(1300);
    EXPECT_EQ(back, bytes);
    object_free(r);
}

TEST_F(ToolfileTest, IntegerRunsInBothByteOrders) {
    std::vector<unsigned char> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    // The handle holds nine bytes, 0x01 to 0x09, so every decoded value shows which bytes went
    // where.
    t_handle h = sysmem_newhandle(bytes.size());
    ASSERT_NE(h, nullptr);
    std::memcpy(*h, bytes.data(), bytes.size());

    struct Case {
        const char *what;
        long size;
        long n;
        bool big;
        bool wide;
        long got;
        std::vector<uint32_t> values;
    };
    // Each case reads n values from the first size bytes and expects got values. For example,
    // "short big, odd byte left" has 3 bytes and asks for 2 shorts: bytes 01 02 give 0x0102, and
    // the lone third byte does not make a second value, so 1 is returned. "long little" with 9
    // bytes gets only two longs, and "long, too few bytes" gets none from 3 bytes.
    const Case cases[] = {
        {"short big, odd byte left", 3, 2, true, false, 1, {0x0102}},
        {"short little", 4, 2, false, false, 2, {0x0201, 0x0403}},
        {"short big", 4, 2, true, false, 2, {0x0102, 0x0304}},
        {"long little", 9, 3, false, true, 2, {0x04030201u, 0x08070605u}},
        {"long big", 8, 2, true, true, 2, {0x01020304u, 0x05060708u}},
        {"long, too few bytes", 3, 1, true, true, 0, {}},
    };
    for (const Case &c : cases) {
        // A new reader on the same handle for each case, bounded to c.size bytes, so no case sees
        // another's position.
        t_toolfile *x = toolfile_fromhandle(h, c.size);
        ASSERT_NE(x, nullptr) << c.what;
        std::vector<uint32_t> got;
        long n;
        if (c.wide) {
            // The output is prefilled so that only the first n slots are compared; anything after
            // them is ignored whatever the reader left there.
            std::vector<uint32_t> v(c.n, 0xdeadbeefu);
            n = c.big ? toolfile_longfrombigendian(x, v.data(), c.n) : toolfile_longfromlittleendian(x, v.data(), c.n);
            got.assign(v.begin(), v.begin() + (n > 0 ? n : 0));
        } else {
            std::vector<uint16_t> v(c.n, 0xbeef);
            n = c.big ? toolfile_shortfrombigendian(x, v.data(), c.n) : toolfile_shortfromlittleendian(x, v.data(), c.n);
            for (long i = 0; i < n; i++) got.push_back(v[i]);
        }
        EXPECT_EQ(n, c.got) << c.what;
        EXPECT_EQ(got, c.values) << c.what;
        object_free(x);
    }
    sysmem_freehandle(h);
}

TEST_F(ToolfileTest, HandleStreamsWriteReadAndKeepLockState) {
    t_handle h = sysmem_newhandle(10);
    ASSERT_NE(h, nullptr);
    // Opening a writer on the handle empties it, even though it was made 10 bytes long.
    t_toolfile *w = toolfile_tohandle(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(sysmem_handlesize(h), 0u);
    auto bytes = pattern(1000);
    EXPECT_EQ(toolfile_fwrite(w, bytes.data(), 1000), 1000);
    // After 1000 bytes the handle is expected to hold exactly one flushed 512-byte buffer, and the
    // other 488 bytes are still buffered but already counted by tell.
    EXPECT_EQ(sysmem_handlesize(h), 512u); // the full buffer went out
    EXPECT_EQ(toolfile_tell(w), 1000);
    object_free(w);
    // Freeing the writer flushes the last 488 bytes, bringing the handle to the full 1000.
    ASSERT_EQ(sysmem_handlesize(h), 1000u);
    EXPECT_EQ(0, std::memcmp(*h, bytes.data(), 1000));

    // The same reads run with the handle unlocked and then locked. The last check sets that same
    // lock state again and expects the returned state to be the one set before the reader, so
    // freeing the reader must leave the handle's lock state as it was.
    for (bool locked : {false, true}) {
        sysmem_lockhandle(h, locked ? 1 : 0);
        t_toolfile *r = toolfile_fromhandle(h, 1000);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(toolfile_getc(r), (long)bytes[0]);
        toolfile_seek(r, 998);
        EXPECT_EQ(toolfile_tell(r), 998);
        EXPECT_EQ(toolfile_getc(r), (long)bytes[998]);
        EXPECT_EQ(toolfile_getc(r), (long)bytes[999]);
        EXPECT_EQ(toolfile_getc(r), -1);
        // Seeking past the data is expected to land at the end, so the next getc gives -1.
        toolfile_seek(r, 5000); // bounded to the end of the data
        EXPECT_EQ(toolfile_getc(r), -1);
        object_free(r);
        EXPECT_EQ(sysmem_lockhandle(h, locked ? 1 : 0), locked ? SYSMEM_HANDLE_LOCKED : 0) << locked;
    }
    sysmem_lockhandle(h, 0);
    sysmem_freehandle(h);
}

TEST_F(ToolfileTest, BurpKeepsBufferedBytesAndReadsTheRest) {
    auto bytes = pattern(700);
    std::string name = makefile("burp", bytes);
    t_toolfile *x = toolfile_new(name.c_str(), folder, 0);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(toolfile_getc(x), (long)bytes[0]);
    // After one byte has been read, burp is expected to close the file and keep the remaining 699
    // bytes in a handle, from which all later reads come; length then counts only those bytes.
    toolfile_burp(x);
    EXPECT_EQ(x->t_file, nullptr);
    ASSERT_NE(x->t_handle, nullptr);
    EXPECT_EQ(toolfile_length(x), 699);
    std::vector<unsigned char> rest(699);
    EXPECT_EQ(toolfile_fread(x, rest.data(), 699), 699);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), bytes.begin() + 1));
    EXPECT_EQ(toolfile_getc(x), -1);
    // freedata releases the handle taken by burp, and the stream is still freed afterwards with
    // object_free.
    toolfile_freedata(x);
    EXPECT_EQ(x->t_handle, nullptr);
    object_free(x);
}

TEST_F(ToolfileTest, CheckAcceptsOnlyVersionsTwoAndThree) {
    t_handle h = sysmem_newhandle(0);
    t_toolfile *x = toolfile_fromhandle(h, 0);
    ASSERT_NE(x, nullptr);
    // Each pair is (value passed, expected return): only 2 and 3 give 0, and 0, 1, 4 and -2 give
    // 1. t_check must hold the value passed in every case, accepted or not.
    const std::pair<long, long> cases[] = {{0, 1}, {1, 1}, {2, 0}, {3, 0}, {4, 1}, {-2, 1}};
    for (auto [value, want] : cases) {
        EXPECT_EQ(toolfile_check(x, value), want) << value;
        EXPECT_EQ(x->t_check, value);
    }
    object_free(x);
    sysmem_freehandle(h);
}

TEST_F(ToolfileTest, WrongDirectionCallsDoNothing) {
    t_handle h = sysmem_newhandle(4);
    t_toolfile *r = toolfile_fromhandle(h, 4);
    ASSERT_NE(r, nullptr);
    // A reader refuses putc with -1, and a writer refuses getc with -1.
    EXPECT_EQ(toolfile_putc(r, 1), -1);
    object_free(r);
    t_toolfile *w = toolfile_tohandle(h);
    EXPECT_EQ(toolfile_getc(w), -1);
    object_free(w);
    // A size of 0 shows that the refused putc wrote nothing, and that opening the writer emptied
    // the four bytes.
    EXPECT_EQ(sysmem_handlesize(h), 0u);
    sysmem_freehandle(h);
}

} // namespace
