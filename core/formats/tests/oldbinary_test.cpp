// The old binary message format: exact bytes, reading back, bad data, files, fast loading.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/formats/oldbinary.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace oldbinary_test {

namespace
{

t_atom L(t_atom_long v)
{
    t_atom a;
    a.type = atomtype_long;
    a.value.w_long = v;
    return a;
}
t_atom F(double v)
{
    t_atom a;
    a.type = atomtype_float;
    a.value.w_float = v;
    return a;
}
t_atom S(const char *s, short type = atomtype_sym)
{
    t_atom a;
    a.type = type;
    a.value.w_sym = gensym(s);
    return a;
}
t_atom K(short type, t_atom_long v = 0)
{
    t_atom a;
    a.type = type;
    a.value.w_long = v;
    return a;
}

std::vector<unsigned char> encode(const std::vector<t_atom> &atoms)
{
    t_handle h = nullptr;
    EXPECT_EQ(oldbinary_encode((long)atoms.size(), atoms.data(), &h), 0);
    if (!h) return {};
    // Copies the whole handle, sized by sysmem_handlesize, so the result holds the four header
    // bytes followed by the body; the handle is freed here, so callers own only the vector.
    std::vector<unsigned char> out(*h, *h + sysmem_handlesize(h));
    sysmem_freehandle(h);
    return out;
}

bool decode(const std::vector<unsigned char> &bytes, std::vector<t_atom> &atoms)
{
    long n = 0;
    t_atom *a = nullptr;
    // A nonzero return means failure, and nothing is assigned; on success the decoder hands back
    // an array of n atoms, which is copied and then released with sysmem_freeptr.
    if (oldbinary_decode(bytes.data(), bytes.size(), &n, &a)) return false;
    atoms.assign(a, a + n);
    sysmem_freeptr(a);
    return true;
}

bool same(const std::vector<t_atom> &a, const std::vector<t_atom> &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type) return false;
        // Floats are compared by value and every other type through w_long, so the symbol identity
        // in TheExampleMessage is checked separately against gensym.
        if (a[i].type == atomtype_float ? a[i].value.w_float != b[i].value.w_float
                                        : a[i].value.w_long != b[i].value.w_long)
            return false;
    }
    return true;
}

std::vector<unsigned char> B(std::initializer_list<int> v)
{
    return std::vector<unsigned char>(v.begin(), v.end());
}

std::vector<unsigned char> cat(std::vector<unsigned char> a, const std::vector<unsigned char> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<unsigned char> name(const char *s)
{
    // The length includes the terminating zero, because each symbol name in the encoded bytes ends
    // with one.
    return std::vector<unsigned char>(s, s + strlen(s) + 1);
}

class OldBinary : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test boots the kernel and starts with an empty console, so a console check sees
        // only the messages from that test.
        nox_test_boot();
        nox_test_console_clear();
    }
};

} // namespace

TEST_F(OldBinary, TheExampleMessageHasExactBytesAndReadsBack)
{
    std::vector<t_atom> msg = {S("foo"), L(1), L(300), L(-1), L(70000), F(2.5), K(atomtype_semicolon)};
    // Each atom is followed by its bytes: 300 is 0x012C, written low byte first after 0x12; 70000
    // is 0x00011170, written as four bytes after 0x14; and the float 2.5 takes four bytes after
    // 0x24.
    auto want = cat(cat(B({2, 0, 0, 0, 0x70}), name("foo")),
                    B({0x51, 0x12, 0x2C, 0x01, 0x12, 0xFF, 0xFF, 0x14, 0x70, 0x11, 0x01, 0x00, 0x24, 0x00,
                       0x00, 0x20, 0x40, 0xA0}));
    EXPECT_EQ(encode(msg), want);
    std::vector<t_atom> back;
    ASSERT_TRUE(decode(want, back));
    EXPECT_TRUE(same(back, msg));
    EXPECT_EQ(back[0].value.w_sym, gensym("foo"));
}

TEST_F(OldBinary, EncodingOfEachKind)
{
    struct {
        const char *what;
        std::vector<t_atom> atoms;
        std::vector<unsigned char> body; // after the header
    } cases[] = {
        {"second use is one byte", {S("foo"), S("foo")}, cat(cat(B({0x70}), name("foo")), B({0x70}))},
        {"small ints",
         {L(0), L(15), L(16), L(255), L(256)},
         B({0x50, 0x5F, 0x11, 16, 0x11, 255, 0x12, 0x00, 0x01})},
        {"negative", {L(-32768), L(-32769)}, B({0x12, 0x00, 0x80, 0x14, 0xFF, 0x7F, 0xFF, 0xFF})},
        {"dollar argument", {K(atomtype_dollar, 3)}, B({0xC3})},
        {"dollar symbol", {S("1-foo", atomtype_dollsym)}, cat(B({0x90}), name("1-foo"))},
        {"comma", {K(atomtype_comma)}, B({0xB0})},
    };
    for (const auto &c : cases) {
        // Every body is checked twice: once as the encoder's output after the header 2 0 0 0, and
        // once by decoding it back.
        EXPECT_EQ(encode(c.atoms), cat(B({2, 0, 0, 0}), c.body)) << c.what;
        std::vector<t_atom> back;
        ASSERT_TRUE(decode(cat(B({2, 0, 0, 0}), c.body), back)) << c.what;
        EXPECT_TRUE(same(back, c.atoms)) << c.what;
    }

    // The seventeenth distinct symbol takes the tagged form: 31 10 and its name.
    std::vector<t_atom> syms;
    for (int i = 0; i < 17; ++i)
        syms.push_back(S(("s" + std::to_string(i)).c_str()));
    auto bytes = encode(syms);
    auto tail = cat(B({0x31, 0x10}), name("s16"));
    ASSERT_GE(bytes.size(), tail.size());
    // Only the tail is compared, so the bytes written for the first sixteen symbols don't matter
    // here.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - (long)tail.size()));
    std::vector<t_atom> back;
    ASSERT_TRUE(decode(bytes, back));
    EXPECT_TRUE(same(back, syms));
}

TEST_F(OldBinary, ValuesBeyond32BitsWarnInBothDirections)
{
    // Both values are one step past 2^32 in magnitude, so neither fits in 32 bits.
    for (t_atom_long v : {4294967297LL, -4294967297LL}) {
        nox_test_console_clear();
        auto bytes = encode({L(v)});
        EXPECT_TRUE(nox_test_console_contains("bf_putatom: atom contains value too big for binbuf!")) << v;
        std::vector<t_atom> back;
        ASSERT_TRUE(decode(bytes, back));
        // The value read back is the low 32 bits taken as signed: 4294967297 is 2^32+1, which
        // gives 1, and -4294967297 keeps the low word 0xFFFFFFFF, which gives -1.
        EXPECT_EQ(back[0].value.w_long, (t_atom_long)(int32_t)(uint32_t)(uint64_t)v);
    }
}

TEST_F(OldBinary, BadDataFailsWithAMessage)
{
    struct {
        const char *what;
        std::vector<unsigned char> bytes;
        const char *message;
    } cases[] = {
        {"invalid code", B({2, 0, 0, 0, 0x51, 0x40}), "bad file byte 64"},
        {"symbol index beyond the table", B({2, 0, 0, 0, 0x75}), "bad symbol index 5"},
        {"tagged index beyond the table", cat(cat(B({2, 0, 0, 0, 0x70}), name("a")), B({0x31, 0x20})),
         "bad symbol index 32"},
        {"negative index", B({2, 0, 0, 0, 0x32, 0xFF, 0xFF}), "bad symbol index -1"},
        {"name runs off the end", B({2, 0, 0, 0, 0x70, 'a', 'b'}), "past the end"},
        {"integer cut short", B({2, 0, 0, 0, 0x14, 1, 2}), "error reading file"},
        {"float cut short", B({2, 0, 0, 0, 0x24, 0}), "error reading file"},
        {"header 4", B({4, 0, 0, 0, 0x51}), "bad magic number"},
        {"older generation", B({2, 0, 0, 1, 0x51}), "bad magic number"},
        {"no header", B({2, 0}), "bad magic number"},
    };
    for (const auto &c : cases) {
        // The console is cleared for each case, so each message must come from that case's own
        // bytes.
        nox_test_console_clear();
        std::vector<t_atom> back;
        EXPECT_FALSE(decode(c.bytes, back)) << c.what;
        EXPECT_TRUE(nox_test_console_contains(c.message)) << c.what;
    }
    // A tagged size other than 1, 2 or 4 reads as 0 after a message, and reading goes on.
    nox_test_console_clear();
    std::vector<t_atom> back;
    ASSERT_TRUE(decode(B({2, 0, 0, 0, 0x13, 0x51}), back));
    EXPECT_TRUE(nox_test_console_contains("bf_getlong: data size error 3"));
    EXPECT_TRUE(same(back, {L(0), L(1)}));
}

TEST_F(OldBinary, ReadersAndWritersAreIndependent)
{
    // In the first stream "alpha" is repeated, and in the second "gamma" is repeated, so each
    // repeat must be resolved from its own reader's symbol table.
    auto one = encode({S("alpha"), S("beta"), S("alpha")});
    auto two = encode({S("gamma"), S("gamma")});
    t_bfreader r1, r2;
    ASSERT_EQ(bf_openfrommemory(&r1, one.data(), one.size()), 0);
    ASSERT_EQ(bf_openfrommemory(&r2, two.data(), two.size()), 0);
    t_atom a;
    std::vector<std::string> seen;
    // The reads alternate between the readers. The second stream holds only two atoms, so its
    // third read fails, and five names are collected.
    for (int i = 0; i < 3; ++i) {
        if (bf_getatom(&r1, &a) == 0) seen.push_back(a.value.w_sym->name);
        if (bf_getatom(&r2, &a) == 0) seen.push_back(a.value.w_sym->name);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"alpha", "gamma", "beta", "gamma", "alpha"}));
    // Reading past the last atom returns -1 and sets the type to none, but this counts as a normal
    // end, not a failed read.
    EXPECT_EQ(bf_getatom(&r1, &a), -1);
    EXPECT_EQ(a.type, atomtype_none);
    EXPECT_FALSE(bf_readfailed(&r1));
    bf_closeread(&r1);
    bf_closeread(&r2);

    nox_test_console_clear();
    t_bfwriter none;
    // The zeroed writer was never opened, so putting an atom only produces the "no text yet"
    // message.
    memset(&none, 0, sizeof(none));
    t_atom x = L(1);
    bf_putatom(&none, &x);
    EXPECT_TRUE(nox_test_console_contains("no text yet"));
}

class OldBinaryFiles : public OldBinary
{
  protected:
    std::string root;
    short folder = 0;
    void SetUp() override
    {
        OldBinary::SetUp();
        char tmpl[] = "/tmp/noxbin-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The temporary path is resolved with realpath before the folder lookup, so the folder is
        // built from the real directory rather than a symbolic link.
        char *real = realpath(tmpl, nullptr);
        root = real;
        free(real);
        t_sysref r;
        ASSERT_EQ(sysref_frompath(&r, root.c_str()), 0);
        // This folder number is what the bf_ and path_ calls in these tests use to find files in
        // the temporary directory.
        folder = path_fromfsref(&r);
    }
    // The whole temporary directory goes, along with any files the test left in it.
    void TearDown() override { sysfolders_deletetree(root.c_str()); }
    std::string read(const std::string &n)
    {
        std::ifstream f(root + "/" + n, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    void write(const std::string &n, const std::vector<unsigned char> &b)
    {
        std::ofstream f(root + "/" + n, std::ios::binary);
        f.write((const char *)b.data(), (std::streamsize)b.size());
    }
};

TEST_F(OldBinaryFiles, WriteThroughATemporaryFileAndReadBack)
{
    // A file with this name already exists before writing, so the result must replace these three
    // bytes rather than add to them.
    write("msg.kzb", B({9, 9, 9}));
    std::vector<t_atom> msg = {S("foo"), L(1), L(300), L(-1), L(70000), F(2.5), K(atomtype_semicolon)};
    t_bfwriter w;
    ASSERT_EQ(bf_opentowrite(&w, "msg.kzb", folder, 1), 0);
    for (const auto &a : msg)
        bf_putatom(&w, &a);
    EXPECT_EQ(bf_closewrite(&w), 0);
    auto want = encode(msg);
    // The file holds exactly the bytes that encode produces for the same atoms.
    EXPECT_EQ(read("msg.kzb"), std::string(want.begin(), want.end()));

    // Only the target remains: the temporary file is gone.
    t_folderstate *st = path_openfolder(folder);
    char n[MAX_FILENAME_CHARS];
    int count = 0;
    // Every entry in the folder is counted; a leftover temporary file would make the count 2.
    while (path_foldernextfile(st, nullptr, n, 0))
        ++count;
    path_closefolder(st);
    EXPECT_EQ(count, 1);

    long isnew = -1;
    // A file with the header 2 0 0 0 reports isnew as 1.
    EXPECT_EQ(bf_newformat("msg.kzb", folder, &isnew), 0);
    EXPECT_EQ(isnew, 1);
    t_bfreader r;
    ASSERT_EQ(bf_opentoread(&r, "msg.kzb", folder, 1), 0);
    std::vector<t_atom> back;
    t_atom a;
    while (bf_getatom(&r, &a) == 0)
        back.push_back(a);
    bf_closeread(&r);
    EXPECT_TRUE(same(back, msg));

    // The header 2 0 0 1 still counts as a known format, with isnew 0, but opening it to read
    // fails, just as the "older generation" case fails to decode.
    write("old.kzb", B({2, 0, 0, 1}));
    EXPECT_EQ(bf_newformat("old.kzb", folder, &isnew), 0);
    EXPECT_EQ(isnew, 0);
    EXPECT_NE(bf_opentoread(&r, "old.kzb", folder, 1), 0);
    bf_closeread(&r);
    nox_test_console_clear();
    // A missing file makes bf_newformat fail and print its name with "error".
    EXPECT_NE(bf_newformat("absent.kzb", folder, &isnew), 0);
    EXPECT_TRUE(nox_test_console_contains("absent.kzb: error"));
}

TEST_F(OldBinaryFiles, FastLoaders)
{
    // A table evaluates to nothing; a bad header fails with its message; header 3 marks protection.
    std::vector<t_atom> table = {S("table"), L(1), L(2), L(3)};
    auto bytes = encode(table);
    write("t.kzb", bytes);
    nox_test_console_clear();
    // Loading a table evaluates to nothing and prints nothing.
    EXPECT_EQ(bf_fastload("t.kzb", folder, 1, 0, nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_take().empty());

    write("bad.kzb", B({7, 0, 0, 0, 0x51}));
    EXPECT_EQ(bf_fastload("bad.kzb", folder, 1, 0, nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("bad.kzb: can't open, bad header."));
    EXPECT_EQ(bf_fastload("none.kzb", folder, 1, 0, nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("none.kzb: can't open, error"));

    // The flag is cleared first, so only the header byte 3 can set it; it is cleared again
    // afterwards so later tests start from 0.
    g_nox_no_unlock = 0;
    bytes[0] = 3;
    write("p.kzb", bytes);
    bf_fastload("p.kzb", folder, 1, 0, nullptr);
    EXPECT_EQ(g_nox_no_unlock, 1);
    g_nox_no_unlock = 0;

    // The same bad header 7 given from memory fails with the same message as a file, just without
    // a file name.
    t_handle h = sysmem_newhandle(5);
    memcpy(*h, "\x07\x00\x00\x00\x51", 5);
    nox_test_console_clear();
    EXPECT_EQ(bf_singlefast(h, 5, 0, nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("can't open, bad header."));
    sysmem_freehandle(h);
}

}  // namespace oldbinary_test
