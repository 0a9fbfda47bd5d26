// File handles: memory and window positioning, reading and writing, text files, safe overwrite.
#include <gtest/gtest.h>

#include <dirent.h>

#include "core/files/tests/files_fixture.h"
#include "core/kernel/sysmem.h"
#include "tests/support/file_size_limit.h"

using SysFile = FilesTest;

namespace
{

// handle_of makes a handle exactly the size of s and copies the bytes in. An empty string gets a
// zero-size handle with nothing copied.
t_handle handle_of(const std::string &s)
{
    t_handle h = sysmem_newhandle(s.size());
    if (!s.empty()) memcpy(*h, s.data(), s.size());
    return h;
}

// text_of takes the handle's full size as bytes, so zero bytes inside are kept.
std::string text_of(t_handle h)
{
    return std::string(*h, sysmem_handlesize(h));
}

// Reads a file's text through a handle with the given flags.
std::string readtext(const std::string &path, long flags, t_noxerr *err = nullptr)
{
    t_sysfile *f = nullptr;
    EXPECT_EQ(sysfile_openpath(path.c_str(), 1, 0, &f), 0);
    // If the open failed, a marker string is returned so the caller's comparison fails visibly
    // instead of dereferencing null.
    if (!f) return "<no handle>";
    t_handle h = sysmem_newhandle(0);
    // A maximum of 0 reads the whole file, as the encoding cases show, and flags select line-break
    // and encoding handling.
    t_noxerr e = sysfile_readtextfile(f, h, 0, flags);
    if (err) *err = e;
    std::string s = text_of(h);
    sysmem_freehandle(h);
    sysfile_close(f);
    return s;
}

} // namespace

// Positions in the 5-byte "abcde" handle are clamped to 0..5. FROMLEOF counts from the end and
// FROMMARK from the current position, while ATMARK and an unknown mode such as 17 leave the
// position alone. setpos returns 0 in every case. For example, from 1 with FROMLEOF -2 the
// position is 5 - 2 = 3; from 2 with FROMMARK 9 it is 11, clamped to 5.
TEST(SysFileMemory, Positioning)
{
    struct {
        long startpos;
        long mode;
        long offset;
        long want;
    } cases[] = {
        {3, SYSFILE_FROMLEOF, -10, 0},
        {3, SYSFILE_FROMSTART, 100, 5},
        {3, SYSFILE_FROMSTART, -4, 0},
        {1, SYSFILE_FROMLEOF, -2, 3},
        {1, SYSFILE_FROMLEOF, 7, 5},
        {5, SYSFILE_FROMMARK, -3, 5},
        {2, SYSFILE_FROMMARK, 2, 4},
        {2, SYSFILE_FROMMARK, 9, 5},
        {2, SYSFILE_FROMMARK, -9, 0},
        {2, SYSFILE_ATMARK, 3, 2},
        {2, 17, 3, 2},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh handle, so no case depends on where an earlier one left
        // the position.
        t_handle h = handle_of("abcde");
        t_sysfile *f = nullptr;
        ASSERT_EQ(sysfile_openhandle(h, 0, &f), 0);
        sysfile_setpos(f, SYSFILE_FROMSTART, c.startpos);
        EXPECT_EQ(sysfile_setpos(f, c.mode, c.offset), 0);
        long pos = -1;
        sysfile_getpos(f, &pos);
        EXPECT_EQ(pos, c.want) << "from " << c.startpos << " mode " << c.mode << " offset " << c.offset;
        sysfile_close(f);
        sysmem_freehandle(h);
    }
}

// Writing 10 bytes at position 2 of "abcd" into a growable handle makes the length 12. The handle
// may be larger while open, and close trims it to the length.
TEST(SysFileMemory, ReadWriteGrowAndPermissions)
{
    t_handle h = handle_of("abcd");
    t_sysfile *f = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, SYSFILE_WRITEABLE | SYSFILE_GROWABLE, &f), 0);
    sysfile_setpos(f, SYSFILE_FROMSTART, 2);
    t_ptr_size n = 10;
    EXPECT_EQ(sysfile_write(f, &n, "0123456789"), 0);
    EXPECT_EQ(n, 10u);
    long len = 0;
    sysfile_geteof(f, &len);
    EXPECT_EQ(len, 12);
    EXPECT_GE(sysmem_handlesize(h), 24u);
    EXPECT_EQ(sysfile_close(f), 0); // the caller's handle is sized to the length and kept
    EXPECT_EQ(text_of(h), "ab0123456789");

    // Not writable: refused. Writable but not growable: cut to what fits.
    ASSERT_EQ(sysfile_openhandle(h, 0, &f), 0);
    n = 3;
    // Without SYSFILE_WRITEABLE the write is refused with -1.
    EXPECT_EQ(sysfile_write(f, &n, "xyz"), -1);
    sysfile_close(f);
    ASSERT_EQ(sysfile_openhandle(h, SYSFILE_WRITEABLE, &f), 0);
    // The position becomes 12 - 2 = 10. Without SYSFILE_GROWABLE only 2 of the 5 bytes fit, n is
    // set to 2, and the text becomes "ab01234567VW".
    sysfile_setpos(f, SYSFILE_FROMLEOF, -2);
    n = 5;
    EXPECT_EQ(sysfile_write(f, &n, "VWXYZ"), 0);
    EXPECT_EQ(n, 2u);
    // Reading past the end of memory gives what is there and success.
    sysfile_setpos(f, SYSFILE_FROMLEOF, -3);
    char buf[16];
    n = sizeof(buf);
    EXPECT_EQ(sysfile_read(f, &n, buf), 0);
    EXPECT_EQ(std::string(buf, n), "7VW");
    EXPECT_EQ(sysfile_seteof(f, 100), -1); // larger than the memory
    // The length is cut to 4, and the read position, which was 12, is pulled back to 4.
    EXPECT_EQ(sysfile_seteof(f, 4), 0);
    long pos = 0;
    sysfile_getpos(f, &pos);
    EXPECT_EQ(pos, 4);
    sysfile_close(f);
    sysmem_freehandle(h);

    char raw[4] = {'p', 'q', 'r', 's'};
    // A raw pointer cannot be opened as growable; the same pointer opened without that flag works.
    EXPECT_EQ(sysfile_openptrsize(raw, 4, SYSFILE_GROWABLE, &f), -1);
    ASSERT_EQ(sysfile_openptrsize(raw, 4, 0, &f), 0);
    t_handle copy = nullptr;
    EXPECT_EQ(sysfile_readtohandle(f, &copy), 0);
    EXPECT_EQ(text_of(copy), "pqrs");
    sysmem_freehandle(copy);
    EXPECT_EQ(sysfile_close(f), 0); // the caller's pointer is not freed
    EXPECT_EQ(raw[0], 'p');
}

// sysfile_subfile(2, 5) limits the file to bytes 2..6. Reads and positions are relative to that
// window, its length reads as 5, and writes are refused. FROMLEOF -2 gives 5 - 2 = 3.
TEST_F(SysFile, WindowsAreBoundedAndReadOnly)
{
    write("w.bin", "0123456789");
    t_sysfile *f = nullptr;
    ASSERT_EQ(sysfile_openpath((root + "/w.bin").c_str(), 1, 0, &f), 0);
    ASSERT_EQ(sysfile_subfile(f, 2, 5), 0);
    char buf[16];
    t_ptr_size n = sizeof(buf);
    EXPECT_EQ(sysfile_read(f, &n, buf), 0);
    EXPECT_EQ(std::string(buf, n), "23456");
    n = 4;
    // The window is used up, so a further read returns SYSFILE_ERR_EOF with nothing read.
    EXPECT_EQ(sysfile_read(f, &n, buf), SYSFILE_ERR_EOF);
    EXPECT_EQ(n, 0u);
    sysfile_setpos(f, SYSFILE_FROMLEOF, -2);
    long pos = 0;
    sysfile_getpos(f, &pos);
    EXPECT_EQ(pos, 3);
    n = 1;
    EXPECT_EQ(sysfile_write(f, &n, "x"), -1);
    long len = 0;
    sysfile_geteof(f, &len);
    EXPECT_EQ(len, 5);
    sysfile_close(f);

    // A plain file read past its end reports the end.
    ASSERT_EQ(sysfile_openpath((root + "/w.bin").c_str(), 1, 0, &f), 0);
    n = sizeof(buf);
    EXPECT_EQ(sysfile_read(f, &n, buf), SYSFILE_ERR_EOF);
    // 16 bytes were asked for and 10 were read, but the end is still reported as an error.
    EXPECT_EQ(n, 10u);
    sysfile_close(f);
    EXPECT_EQ(sysfile_openpath((root + "/none").c_str(), 1, 0, &f), SYSFOLDERS_ERR_NOTFOUND);
}

TEST_F(SysFile, LineBreaksAcrossChunkEdges)
{
    // The CR ends the first 4096-byte chunk and its LF starts the next: one break.
    std::string body = std::string(4095, 'a') + "\r\nb\r\nc\rd\n";
    write("crlf.txt", body);
    // TEXT_LB_UNIX turns CRLF, a lone CR and LF all into LF. TEXT_LB_MAC turns them into CR and
    // TEXT_LB_PC into CRLF, including the CRLF split across the chunk edge.
    EXPECT_EQ(readtext(root + "/crlf.txt", TEXT_LB_UNIX), std::string(4095, 'a') + "\nb\nc\nd\n");
    EXPECT_EQ(readtext(root + "/crlf.txt", TEXT_LB_MAC), std::string(4095, 'a') + "\rb\rc\rd\r");
    EXPECT_EQ(readtext(root + "/crlf.txt", TEXT_LB_PC), std::string(4095, 'a') + "\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(readtext(root + "/crlf.txt", 0), body); // no line-break flag: bytes as they are
    write("lf.txt", "x\n\ny");
    // With both PC and UNIX set, each LF becomes CRLF.
    EXPECT_EQ(readtext(root + "/lf.txt", TEXT_LB_PC | TEXT_LB_UNIX), "x\r\n\r\ny");
}

// Each case is written as a file and read with no flags, and the output must be UTF-8 with a byte
// order mark removed. The error starts at -7 so that a 0 proves the call wrote it.
TEST_F(SysFile, EncodingsBecomeUtf8)
{
    struct {
        const char *name;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"bom-only", "\xEF\xBB\xBF", ""},
        {"bom", "\xEF\xBB\xBFhi", "hi"},
        {"utf8", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"macroman", "caf\x8E \xA5", "caf\xC3\xA9 \xE2\x80\xA2"},
        {"utf16le", std::string("\xFF\xFEh\0\xE9\0", 6), "h\xC3\xA9"},
        {"utf16be", std::string("\xFE\xFF\0h\0\xE9", 6), "h\xC3\xA9"},
        {"utf16le-nomark", std::string("a\0b\0c\0d\0", 8), "abcd"},
        {"empty", "", ""},
    };
    for (const auto &c : cases) {
        write(c.name, c.bytes);
        t_noxerr e = -7;
        EXPECT_EQ(readtext(root + "/" + c.name, 0, &e), c.want) << c.name;
        EXPECT_EQ(e, 0) << c.name;
    }
    // Keeping the file's encoding leaves the bytes alone.
    EXPECT_EQ(readtext(root + "/macroman", TEXT_ENCODING_USE_FILE), "caf\x8E \xA5");
    EXPECT_EQ(readtext(root + "/bom", TEXT_ENCODING_USE_FILE), "\xEF\xBB\xBFhi");
}

TEST_F(SysFile, TerminatorAndMaximum)
{
    write("t.txt", "abcdef");
    t_sysfile *f = nullptr;
    ASSERT_EQ(sysfile_openpath((root + "/t.txt").c_str(), 1, 0, &f), 0);
    t_handle h = sysmem_newhandle(0);
    // A maximum of 4 reads "abcd". TEXT_NULL_TERMINATE appends a zero byte, which makes the handle
    // 5 bytes.
    EXPECT_EQ(sysfile_readtextfile(f, h, 4, TEXT_NULL_TERMINATE), 0);
    ASSERT_EQ(sysmem_handlesize(h), 5u);
    EXPECT_STREQ(*h, "abcd");
    // A null file or a null handle returns 0 without reading.
    EXPECT_EQ(sysfile_readtextfile(nullptr, h, 0, 0), 0);
    EXPECT_EQ(sysfile_readtextfile(f, nullptr, 0, 0), 0);
    sysmem_freehandle(h);
    sysfile_close(f);
}

TEST_F(SysFile, WritingTextCutsOldLongerContents)
{
    write("out.txt", std::string(10000, 'z'));
    t_sysfile *f = nullptr;
    // The handle text mixes LF, CRLF and a lone CR. TEXT_LB_PC turns each into CRLF, and the file
    // ends where the new text ends, leaving none of the old 10000 bytes beyond it.
    ASSERT_EQ(sysfile_openpath((root + "/out.txt").c_str(), 3, 0, &f), 0);
    std::string text = "one\ntwo\r\nthree\r" + std::string(5000, 'q') + "\n";
    t_handle h = sysmem_newhandle(text.size() + 1);
    memcpy(*h, text.c_str(), text.size() + 1); // a last zero byte is not written
    EXPECT_EQ(sysfile_writetextfile(f, h, TEXT_LB_PC), 0);
    EXPECT_EQ(sysfile_close(f), 0);
    sysmem_freehandle(h);
    EXPECT_EQ(read("out.txt"), "one\r\ntwo\r\nthree\r\n" + std::string(5000, 'q') + "\r\n");
}

// Writes through a file opened over an existing one go to a temporary copy. The original stays
// unchanged until close replaces it.
TEST_F(SysFile, WritingOverAFileGoesThroughATemporaryCopy)
{
    write("keep.txt", "old contents that must survive");
    t_sysfile *f = nullptr;
    ASSERT_EQ(sysfile_openpath((root + "/keep.txt").c_str(), 3, 0, &f), 0);
    char buf[3];
    t_ptr_size n = 3;
    sysfile_read(f, &n, buf); // the old contents are there to read
    EXPECT_EQ(std::string(buf, 3), "old");
    sysfile_setpos(f, SYSFILE_FROMSTART, 0);
    n = 3;
    sysfile_write(f, &n, "NEW");
    EXPECT_EQ(read("keep.txt"), "old contents that must survive"); // untouched until the close
    EXPECT_EQ(sysfile_close(f), 0);
    EXPECT_EQ(read("keep.txt"), "NEW contents that must survive");

    // A write that fails (the file-size limit stands in for a full disk) leaves the old file whole
    // and no temporary file behind.
    ASSERT_EQ(sysfile_openpath((root + "/keep.txt").c_str(), 2, 0, &f), 0);
    std::string big(1000, 'B');
    n = big.size();
    t_noxerr e = NOX_ERR_NONE;
    {
        ScopedFileSizeLimit full(64);
        e = sysfile_write(f, &n, big.data());
    }
    EXPECT_NE(e, 0);
    EXPECT_LT(n, big.size());
    EXPECT_EQ(sysfile_close(f), -1);
    EXPECT_EQ(read("keep.txt"), "NEW contents that must survive");
    DIR *d = opendir(root.c_str());
    int hidden = 0;
    while (struct dirent *ent = readdir(d))
        if (ent->d_name[0] == '.' && strcmp(ent->d_name, ".") && strcmp(ent->d_name, "..")) ++hidden;
    closedir(d);
    EXPECT_EQ(hidden, 0);
}

TEST_F(SysFile, SpoolCopyAndWholeReads)
{
    std::string data(10000, 'x');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)('a' + i % 26);
    write("src.bin", data);
    t_sysfile *in = nullptr, *out = nullptr;
    ASSERT_EQ(sysfile_openpath((root + "/src.bin").c_str(), 1, 0, &in), 0);
    ASSERT_EQ(sysfile_openpath((root + "/dst.bin").c_str(), 3, 1, &out), 0);
    EXPECT_EQ(sysfile_spoolcopy(in, out, 0), 0);
    // out is closed before dst.bin is read, since written data reaches the file only at close.
    sysfile_close(out);
    // The copy left in at its end, so it is rewound before readtoptr reads the whole file into a
    // new pointer, which is freed with sysmem_freeptr.
    sysfile_setpos(in, SYSFILE_FROMSTART, 0);
    char *p = nullptr;
    EXPECT_EQ(sysfile_readtoptr(in, &p), 0);
    EXPECT_EQ(std::string(p, data.size()), data);
    sysmem_freeptr(p);
    sysfile_close(in);
    EXPECT_EQ(read("dst.bin"), data);
}
