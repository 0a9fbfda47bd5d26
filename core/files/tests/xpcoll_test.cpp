// Collectives: the container layout, reading damaged directories, name lookups, the load walks,
// lifetime and reference counts, the collective-load search, decryption, and the path layer's
// operations on positive path ids.
#include "core/files/tests/files_fixture.h"

#include <stddef.h>

#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/locatefile.h"
#include "core/files/xpcoll.h"
#include "core/files/xpcoll_internal.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/sched/eventcontext.h"
#include "tests/support/tick_loop.h"

namespace
{

using nox_kernel_internal::as_method;

// Packs the first four characters of a tag into the four-character code that the collective API
// compares types with; no length is checked, so the text must hold at least four characters.
uint32_t fcc(const char *t)
{
    return NOX_FOURCC(t[0], t[1], t[2], t[3]);
}

// Builds the fields of one directory entry for build_container; a null name leaves hasname false,
// so the entry is written with no name, and a null type gives type 0.
nox_xpcoll::Fields entry(const char *name, const char *type, uint32_t flags = 0)
{
    nox_xpcoll::Fields e;
    if (name) {
        e.name = name;
        e.hasname = true;
    }
    e.type = type ? fcc(type) : 0;
    e.flags = flags;
    return e;
}

// Big-endian encoding, most significant byte first; be(16) gives the bytes 00 00 00 10, which is
// how every size and offset appears in the expected layouts below.
std::string be(uint32_t v)
{
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

// A tagged chunk: exactly four tag bytes, then a big-endian size that counts the eight header
// bytes plus the payload, so chunk("flag", be(0)) is twelve bytes long and carries size 12.
std::string chunk(const char *tag, const std::string &payload)
{
    return std::string(tag, 4) + be((uint32_t)(8 + payload.size())) + payload;
}

// A container over hand-made directory bytes: the header, then the "dlst" payload as given.
std::string with_directory(const std::string &body, const std::string &dlst)
{
    // The 16-byte header holds the tag, its own size 16, a zero, and the directory offset, which
    // is 16 plus the body length so that "dlst" starts right after the body; a body of "x" puts
    // the directory at 17.
    std::string h = "kz@c" + be(16) + be(0) + be((uint32_t)(16 + body.size()));
    return h + body + dlst;
}

// A collective over bytes in memory (the collective owns the file when it opens).
t_xpcoll *open_bytes(const std::string &bytes, const char *name = "mem.kzf", t_sysfile **failed = nullptr)
{
    // An empty input still gets a zero-size handle, and the copy is skipped for it.
    t_handle h = sysmem_newhandle(bytes.size());
    if (!bytes.empty()) memcpy(*h, bytes.data(), bytes.size());
    t_sysfile *f = nullptr;
    // SYSFILE_OWNS_MEMORY hands the handle to the file, so h is not freed here and goes away with
    // sysfile_close.
    sysfile_openhandle(h, SYSFILE_OWNS_MEMORY, &f);
    t_xpcoll *x = xpcoll_opensysfile(name, fcc("kz@c"), f, 0, 0, nullptr);
    // A failed open leaves the file open, which DamagedDirectoriesFailTheOpenAndRegisterNothing
    // relies on; the file is either passed back through failed for inspection or closed here. On
    // success the collective holds it.
    if (!x) {
        if (failed)
            *failed = f;
        else
            sysfile_close(f);
    }
    return x;
}

// Reads from the current position to the end in 256-byte pieces and stops on the first error or on
// a read of zero bytes.
std::string read_all(t_sysfile *f)
{
    std::string out;
    char buf[256];
    for (;;) {
        t_ptr_size n = sizeof buf;
        t_noxerr e = sysfile_read(f, &n, buf); // the last read answers end of file with what it got
        // Appending before the check keeps the bytes of the last short read, which comes back
        // together with an end-of-file error.
        out.append(buf, n);
        if (e || n == 0) break;
    }
    return out;
}

// A stand-in for a patcher in a collective-load context: "vol" and "filename".
struct t_ctxob {
    // The object header comes first, so a t_ctxob pointer also serves as a t_object pointer.
    t_object ob;
    // Exposed as the "vol" attribute; the cases set it to a collective's volume id, or to 0 for
    // the context whose collective cannot be found.
    t_atom_long vol;
    // Exposed as the "filename" attribute; it appears in the console line "bad trigger of
    // collective load for patcher ..." when its volume finds no collective.
    t_symbol *filename;
};
// Created by the first call to new_ctx and shared by every later call.
t_noxclass *s_ctxclass = nullptr;

t_object *new_ctx(long vol, const char *filename)
{
    if (!s_ctxclass) {
        // No new or free method is given: objects are made with object_alloc and only their two
        // fields are set.
        t_noxclass *c = class_new("xpcoll_testctx", nullptr, nullptr, sizeof(t_ctxob), nullptr, 0);
        // Offset attributes let code that holds only a t_object read the two fields by name.
        class_addattr(c, attr_offset_new("vol", _sym_long, 0, nullptr, nullptr, (long)offsetof(t_ctxob, vol)));
        class_addattr(c, attr_offset_new("filename", _sym_symbol, 0, nullptr, nullptr,
                                         (long)offsetof(t_ctxob, filename)));
        class_register(gensym("nobox"), c);
        s_ctxclass = c;
    }
    // The caller releases the result with object_free, as the collective-load case does at its
    // end.
    auto *o = (t_ctxob *)object_alloc(s_ctxclass);
    o->vol = vol;
    o->filename = gensym(filename);
    return &o->ob;
}

// Decryptors: one that gives the stored bytes reversed, one that gives nothing.
void *decrypt_reverse(t_object *, t_sysfile *f, t_handle *out)
{
    std::string s = read_all(f);
    std::string r(s.rbegin(), s.rend());
    *out = sysmem_newhandle(r.size());
    memcpy(**out, r.data(), r.size());
    return nullptr;
}
void *decrypt_nothing(t_object *, t_sysfile *, t_handle *)
{
    return nullptr;
}
t_noxclass *s_reverse = nullptr, *s_nothing = nullptr;
// Constructor given to class_new; it allocates a bare t_object of the registered class.
void *new_reverse()
{
    return object_alloc(s_reverse);
}
void *new_nothing()
{
    return object_alloc(s_nothing);
}
void register_decryptors()
{
    // The classes are registered on the first call only, and later calls in the same process reuse
    // them.
    static bool done = false;
    if (done) return;
    done = true;
    s_reverse = class_new("xpcoll_testreverse", as_method(new_reverse), nullptr, sizeof(t_object), nullptr, 0);
    // Registered under the name "decrypt" with a private argument type; an entry's decryptor field
    // names the class that is used.
    class_addmethod(s_reverse, as_method(decrypt_reverse), "decrypt", atomtype_private, 0);
    class_register(gensym("nobox"), s_reverse);
    s_nothing = class_new("xpcoll_testnothing", as_method(new_nothing), nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(s_nothing, as_method(decrypt_nothing), "decrypt", atomtype_private, 0);
    class_register(gensym("nobox"), s_nothing);
}

class XpcollTest : public FilesTest
{
  protected:
    // Leftover event contexts are ended first, so the collective-load search starts with an empty
    // context stack.
    void SetUp() override
    {
        FilesTest::SetUp();
        while (eventcontext_get()) eventcontext_end();
        // Collectives left over by earlier tests are freed, so counts and volume ids start fresh.
        xpcoll_freeall_internal();
        // Volume ids then begin at 10: the first collective opened gets 10 and the next 11, as the
        // volume test checks.
        xpcoll_setnextvolid_internal(10);
        // Debug output stays off so that the console holds only the lines the tests look for.
        xpcoll_setdebug(0);
    }
    void TearDown() override
    {
        // Every collective is freed before the base teardown runs.
        xpcoll_freeall_internal();
        FilesTest::TearDown();
    }
    // A collective file in the scratch folder, opened by name.
    t_xpcoll *open_file(const std::string &file, const std::vector<nox_xpcoll::Fields> &entries,
                        const std::vector<std::string> &data)
    {
        // The bytes go into the scratch folder and are opened by name; the returned collective
        // starts with no references, which the lifetime counts below build on.
        write(file, nox_xpcoll::build_container(entries, data));
        return xpcoll_open(file.c_str(), folder(""), fcc("kz@c"), 0, 0, nullptr);
    }
};

// ---- layout ----------------------------------------------------------------------------------------

TEST_F(XpcollTest, EmptyCollectiveIsAHeaderAndAnEmptyDirectory)
{
    std::string bytes = nox_xpcoll::build_container({}, {});
    // Twenty-four bytes: a 16-byte header whose directory offset is 16, then an empty "dlst" chunk
    // of size 8. The length is given explicitly because the literal contains NULs.
    EXPECT_EQ(bytes, std::string("kz@c\0\0\0\x10\0\0\0\0\0\0\0\x10" "dlst\0\0\0\x08", 24));
    t_xpcoll *x = open_bytes(bytes);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(xpcoll_getnumentries(x), 0);
}

TEST_F(XpcollTest, StringFieldsArePaddedToFourBytes)
{
    // The "fnam" field's size follows "type" (12 bytes) at the start of the "dire" payload.
    const struct {
        const char *name;
        uint32_t size;
    } cases[] = {{"abc", 12}, {"abcd", 16}, {"abcde", 16}, {"abcdefg", 16}, {"abcdefgh", 20}};
    for (const auto &c : cases) {
        std::string bytes = nox_xpcoll::build_container({entry(c.name, "TEXT")}, {"x"});
        // Finds the first "fnam" tag; the test data holds no other occurrence of those four bytes.
        size_t at = bytes.find("fnam");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(bytes.substr(at + 4, 4), be(c.size)) << c.name;
        // The name and its NUL follow directly after the size, with any padding after that.
        EXPECT_EQ(bytes.substr(at + 8, strlen(c.name) + 1), std::string(c.name, strlen(c.name) + 1));
        t_xpcoll *x = open_bytes(bytes);
        ASSERT_NE(x, nullptr);
        EXPECT_STREQ(xpcentry_getname(xpcoll_getentry(x, 0)), c.name);
        // Freed each round so that the next case opens with a fresh collective.
        xpcoll_free_internal(x);
    }
}

TEST_F(XpcollTest, WriterRoundTripsEveryField)
{
    nox_xpcoll::Fields e = entry("Foo.txt", "rsrc", 17);
    e.rsrctype = fcc("STR#");
    e.rsrcid = -3;
    e.rsrcname = "names";
    e.author = "me";
    e.creator = fcc("noxx");
    e.creatorversion = 7;
    e.compression = 0xabc;
    e.moddate = 123456;
    t_xpcoll *x = open_bytes(nox_xpcoll::build_container({e}, {"hello"}));
    ASSERT_NE(x, nullptr);
    // details decodes every stored field of the entry; the pointer only shortens the expectations
    // below.
    const nox_xpcoll::Fields all = nox_xpcoll::details(x, xpcoll_getentry(x, 0)), *r = &all;
    EXPECT_EQ(r->name, "Foo.txt"); // case kept
    EXPECT_EQ(r->type, fcc("rsrc"));
    EXPECT_EQ(r->rsrctype, fcc("STR#"));
    EXPECT_EQ(r->rsrcid, -3);
    EXPECT_EQ(r->rsrcname, "names");
    EXPECT_EQ(r->author, "me");
    EXPECT_EQ(r->creator, fcc("noxx"));
    EXPECT_EQ(r->creatorversion, 7u);
    EXPECT_EQ(r->compression, 0xabcu);
    EXPECT_EQ(r->flags, 17u);
    EXPECT_EQ(r->moddate, 123456u);
    // The single entry's data starts right after the 16-byte header, so "hello" gives offset 16
    // and size 5.
    EXPECT_EQ(r->offset, 16u);
    EXPECT_EQ(r->size, 5u);
}

TEST_F(XpcollTest, ReaderIgnoresUnknownTagsAndChecksumsAndRenamesOneType)
{
    // A chunk whose payload is a single big-endian number.
    auto value = [](const char *tag, uint32_t v) { return chunk(tag, be(v)); };
    // The smallest full entry: one byte of data at offset 16, which is the body "x" placed right
    // after the header.
    std::string plain = value("type", fcc("TEXT")) + chunk("fnam", std::string("a.txt\0\0\0", 8)) +
                        value("sz32", 1) + value("of32", 16) + value("flag", 0);
    // The same fields as plain, preceded by a checksum and an unknown tag; the reader skips both,
    // so entry b must equal entry a.
    std::string extra = value("cksm", 99) + chunk("zzzz", "whatever") + plain;
    std::string renamed = value("type", fcc("xcfm")) + chunk("fnam", std::string("b.txt\0\0\0", 8));
    // The "note" chunk between entries inside "dlst" yields no entry, so the three "dire" chunks
    // give exactly three entries.
    t_xpcoll *x = open_bytes(with_directory("x", chunk("dlst", chunk("dire", plain) + chunk("dire", extra) +
                                                                   chunk("note", "skip") + chunk("dire", renamed))));
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(xpcoll_getnumentries(x), 3);
    const t_xpcentry *a = xpcoll_getentry(x, 0), *b = xpcoll_getentry(x, 1), *c = xpcoll_getentry(x, 2);
    EXPECT_EQ(b->name, a->name);
    EXPECT_EQ(b->type, a->type);
    EXPECT_EQ(b->size, a->size);
    EXPECT_EQ(b->offset, a->offset);
    EXPECT_EQ(c->type, fcc("iLaF"));
}

TEST_F(XpcollTest, NamesWithHighBytesAreReadComposed)
{
    // "café.txt" written decomposed (e + combining acute) reads as the composed form.
    t_xpcoll *x = open_bytes(nox_xpcoll::build_container({entry("cafe\xCC\x81.txt", "TEXT")}, {"x"}));
    ASSERT_NE(x, nullptr);
    // The decomposed e plus combining accent reads back as the single composed character.
    EXPECT_STREQ(xpcentry_getname(xpcoll_getentry(x, 0)), "caf\xC3\xA9.txt");
    // Lookup with the composed form still ignores the case of the ASCII letters.
    EXPECT_NE(xpcoll_getnamedentry(x, "CAF\xC3\xA9.TXT"), nullptr);
    // The high byte past the first eight bytes of a name; a text field read when asked for.
    nox_xpcoll::Fields e = entry("abcdefgha\xCC\x81.txt", "TEXT");
    e.author = "Rene\xCC\x81";
    t_xpcoll *y = open_bytes(nox_xpcoll::build_container({e}, {"x"}), "y.kzf");
    ASSERT_NE(y, nullptr);
    EXPECT_STREQ(xpcentry_getname(xpcoll_getentry(y, 0)), "abcdefgh\xC3\xA1.txt");
    // A text field other than the name is composed the same way when details reads it.
    EXPECT_EQ(nox_xpcoll::details(y, xpcoll_getentry(y, 0)).author, "Ren\xC3\xA9");
}

TEST_F(XpcollTest, DamagedDirectoriesFailTheOpenAndRegisterNothing)
{
    // The smallest valid entry: a type and a one-character name padded to four bytes.
    std::string good = chunk("dire", chunk("type", be(fcc("TEXT"))) + chunk("fnam", std::string("a\0\0\0", 4)));
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"short file", "kz@c"},
        {"header size below 16", "kz@c" + be(8) + be(0) + be(16) + "dlst" + be(8)},
        {"directory past the end", "kz@c" + be(16) + be(0) + be(1000) + "dlst" + be(8)},
        {"not dlst", with_directory("", chunk("dlsx", ""))},
        {"dlst past the file", with_directory("", "dlst" + be(64) + good)},
        {"dlst size below 8", with_directory("", "dlst" + be(4) + good)},
        {"child size below 8", with_directory("", chunk("dlst", "dire" + be(7) + std::string(8, 'x')))},
        {"child past dlst", with_directory("", chunk("dlst", "dire" + be(200) + std::string(8, 'x')))},
        {"child header cut", with_directory("", chunk("dlst", good + "dir"))},
        {"field past dire", with_directory("", chunk("dlst", chunk("dire", "type" + be(40) + be(1))))},
        {"field size below 8", with_directory("", chunk("dlst", chunk("dire", "type" + be(0) + be(1))))},
        {"value field too short", with_directory("", chunk("dlst", chunk("dire", chunk("flag", "ab"))))},
        {"name without NUL", with_directory("", chunk("dlst", chunk("dire", chunk("fnam", "abcd"))))},
        // Fields the collective parses only when asked for are checked when the directory is read.
        {"decryptor without NUL", with_directory("", chunk("dlst", chunk("dire", chunk("dcpt", "abcd"))))},
        {"author after a good name without NUL",
         with_directory("", chunk("dlst", chunk("dire", chunk("fnam", std::string("a\0\0\0", 4)) + chunk("auth", "abcd"))))},
        {"date field too short", with_directory("", chunk("dlst", good + chunk("dire", chunk("mdat", "ab"))))},
    };
    for (const auto &c : cases) {
        // The count taken before the open shows that a failed open registers nothing.
        long before = xpcoll_count_internal();
        nox_test_console_clear();
        t_sysfile *kept = nullptr;
        // The file comes back through kept because the failed open leaves it open.
        EXPECT_EQ(open_bytes(c.bytes, "bad.kzf", &kept), nullptr) << c.what;
        EXPECT_EQ(xpcoll_count_internal(), before) << c.what;
        EXPECT_TRUE(nox_test_console_contains("bad.kzf: error -1 making directory")) << c.what;
        // The caller's file was not closed by the failed open.
        ASSERT_NE(kept, nullptr);
        // Seeking succeeds, which shows the file is still open and usable after the failed open.
        EXPECT_EQ(sysfile_setpos(kept, SYSFILE_FROMSTART, 0), 0);
        sysfile_close(kept);
    }
}

// ---- lookups ---------------------------------------------------------------------------------------

TEST_F(XpcollTest, NameLookups)
{
    // Entry 1 has no name and flag 16, entry 2 has flag 2, and entries 3 and 4 share a name that
    // differs only in case, with different types.
    t_xpcoll *x = open_bytes(nox_xpcoll::build_container(
        {entry("main.json", "JSON"), entry(nullptr, "JSON", 16), entry("res.txt", "TEXT", 2),
         entry("Twice.txt", "TEXT"), entry("twice.TXT", "JSON")},
        {"a", "b", "c", "d", "e"}));
    ASSERT_NE(x, nullptr);
    const struct {
        const char *name;
        uint32_t type;
        long index; // -1: not found
    } cases[] = {
        {"Main.JSON", 0, 0},     {"MAIN.json", fcc("JSON"), 0}, {"main.json", fcc("TEXT"), -1},
        {nullptr, 0, 1},         {"res.txt", 0, -1},            {"twice.txt", 0, 3},
        {"twice.txt", fcc("JSON"), 4}, {"", 0, -1},             {"nothere", 0, -1},
    };
    for (const auto &c : cases) {
        // In the cases, type 0 accepts any type; the null name finds the nameless entry 1;
        // "res.txt", flagged 2, is not found by name; "twice.txt" finds the first match, 3, unless
        // the type JSON selects 4.
        t_xpcentry *e = xpcoll_gettypenamedentry(x, c.name, c.type);
        EXPECT_EQ(e, c.index < 0 ? nullptr : xpcoll_getentry(x, c.index)) << (c.name ? c.name : "(null)");
    }
    t_xpcentry **all = nullptr;
    long count = 0;
    // Substring match ignoring case: "WICE" matches both Twice entries, listed in directory order;
    // the array is freed with sysmem_freeptr.
    xpcoll_getmatchingentries(x, "WICE", &all, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(all[0], xpcoll_getentry(x, 3));
    sysmem_freeptr(all);
    xpcoll_getmatchingentries(x, "zzz", &all, &count);
    EXPECT_EQ(count, 0);
    // When nothing matches, the count is 0 and no array is allocated.
    EXPECT_EQ(all, nullptr);
}

TEST_F(XpcollTest, NoMainPatcherMeansNoNullNameMatch)
{
    // The nameless entry here carries flag 1 rather than 16, and the named one carries 18.
    t_xpcoll *x = open_bytes(nox_xpcoll::build_container({entry(nullptr, "JSON", 1), entry("a", "TEXT", 18)}, {}));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(xpcoll_getnamedentry(x, nullptr), nullptr); // the flag-16 entry is a resource entry
}

TEST_F(XpcollTest, VolumesAndTheSearchAcrossCollectives)
{
    const char *names[] = {"shared.txt"};
    // A collective still being written, holding one name; it gets volume 0 and is passed by in the
    // name search.
    t_xpcoll *writing = xpcoll_newwriting_internal("w.kzf", names, 1);
    t_xpcoll *a = open_bytes(nox_xpcoll::build_container({entry("shared.txt", "TEXT")}, {"a"}), "a.kzf");
    t_xpcoll *b = open_bytes(
        nox_xpcoll::build_container({entry("Shared.txt", "TEXT"), entry("low.txt", "TEXT", 32)}, {"b", "l"}), "b.kzf");
    ASSERT_TRUE(writing && a && b);
    EXPECT_EQ(xpcoll_getvol(writing), 0);
    // Ids follow the order of opening, starting at the 10 set in SetUp.
    EXPECT_EQ(xpcoll_getvol(a), 10);
    EXPECT_EQ(xpcoll_getvol(b), 11);
    EXPECT_EQ(xpcoll_fromvolid(11), b);
    EXPECT_EQ(xpcoll_fromvolid(12), nullptr);
    char name[MAX_FILENAME_CHARS];
    EXPECT_EQ(xpcoll_voltoname(10, name), 0);
    EXPECT_STREQ(name, "a.kzf");
    EXPECT_EQ(xpcoll_voltoname(99, name), -1);
    // The collective being written is passed by; of the open ones the first opened wins.
    EXPECT_EQ(xpcoll_fromname("SHARED.TXT"), a);
    short path = 0;
    uint32_t type = 0;
    long low = -1;
    // Volume 0 searches every open collective; the result's path is the volume id of the
    // collective that answered, and low is 0 for an ordinary entry.
    EXPECT_EQ(xpcoll_filesearch("shared.txt", 0, &path, &type, nullptr, 0, &low), 0);
    EXPECT_EQ(path, 10);
    EXPECT_EQ(type, fcc("TEXT"));
    EXPECT_EQ(low, 0);
    // A given volume limits the search to that collective, so b's "Shared.txt" is found under 11.
    EXPECT_EQ(xpcoll_filesearch("shared.txt", 11, &path, &type, nullptr, 0, &low), 0);
    EXPECT_EQ(path, 11);
    EXPECT_EQ(xpcoll_filesearch("low.txt", 0, &path, &type, nullptr, 0, &low), 0);
    // The flag-32 entry is found with low set to 1.
    EXPECT_EQ(low, 1);
    const uint32_t json[] = {fcc("JSON")};
    // A type list that excludes TEXT makes the search fail even though the name exists.
    EXPECT_EQ(xpcoll_filesearch("shared.txt", 0, &path, &type, json, 1, &low), -1);
    EXPECT_EQ(xpcoll_filesearch("shared.txt", 99, &path, &type, nullptr, 0, &low), -1);
    // gettype applies the same type list: JSON fails, while no list accepts the entry.
    EXPECT_EQ(xpcoll_gettype("shared.txt", 11, json, 1, &type), -1);
    EXPECT_EQ(xpcoll_gettype("shared.txt", 11, nullptr, 0, &type), 0);
    // The path layer's search goes through the same lookup.
    char buf[MAX_PATH_CHARS] = "Shared.txt";
    // The path layer's locatefile_extended resolves the name to a's volume, like the direct
    // search.
    EXPECT_EQ(locatefile_extended(buf, &path, &type, nullptr, -1), 0);
    EXPECT_EQ(path, 10);
}

TEST_F(XpcollTest, VolumeIdsStopBeforeTheMemoryMarker)
{
    std::string bytes = nox_xpcoll::build_container({}, {});
    // Setting the next id to 32766 lets exactly one more open succeed before the ids run out.
    xpcoll_setnextvolid_internal(32766);
    t_xpcoll *last = open_bytes(bytes);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(xpcoll_getvol(last), 32766);
    nox_test_console_clear();
    long before = xpcoll_count_internal();
    // The refused open leaves the count unchanged and logs the message checked next.
    EXPECT_EQ(open_bytes(bytes, "more.kzf"), nullptr);
    EXPECT_EQ(xpcoll_count_internal(), before);
    EXPECT_TRUE(nox_test_console_contains("more.kzf: no more collectives can be opened"));
    // newvolid also answers -1 once the ids are used up.
    EXPECT_EQ(xpcoll_newvolid(), -1);
}

// ---- loading ---------------------------------------------------------------------------------------

std::vector<t_object *> g_loaded;
// Client callback for the load walk: counts each load through arg, records the object, and returns
// 0.
long count_loads(void *arg, t_xpcoll *, t_object *o)
{
    ++*(long *)arg;
    g_loaded.push_back(o);
    return 0;
}

TEST_F(XpcollTest, LoadWalksTakeInitFilesThenMarkedPatchers)
{
    const struct {
        nox_xpcoll::Fields e;
        long loads;
    } cases[] = {
        {entry("init*foo.txt", "TEXT"), 1}, {entry("INIT*Bar.txt", "TEXT"), 1}, {entry("initfoo.txt", "TEXT"), 0},
        {entry("init*x.json", "JSON"), 0},  {entry("p.json", "JSON", 17), 1},   {entry("q.json", "JSON", 16), 0},
        {entry("pic.pict", "PICT", 1), 0},  {entry("b.pat", "noxb", 1), 1},     {entry("t.txt", "TEXT", 1), 1},
        {entry("init*t.txt", "TEXT", 1), 2},
    };
    // TEXT entries named "init*..." load once in any case, and without the star they do not load;
    // a JSON "init*" entry does not load; JSON loads with flag 17 but not 16; flag 1 loads noxb
    // and TEXT but not PICT; an "init*" TEXT entry with flag 1 loads twice.
    for (const auto &c : cases) {
        t_xpcoll *x = open_bytes(nox_xpcoll::build_container({c.e}, {"max v2;\n"}));
        ASSERT_NE(x, nullptr);
        long loads = 0;
        xpcoll_setclientcallback(x, &loads, count_loads);
        xpcoll_load(x, 0, nullptr);
        EXPECT_EQ(loads, c.loads) << c.e.name;
        // The load's own reference is given back without freeing.
        EXPECT_EQ(xpcoll_refcount_internal(x), 0);
        EXPECT_EQ(xpcoll_fromvolid(xpcoll_getvol(x)), x);
        // Freed here because dropping the load's reference did not free it.
        xpcoll_free_internal(x);
    }
}

// ---- lifetime --------------------------------------------------------------------------------------

TEST_F(XpcollTest, ClosingTheLastEntryFileFreesTheCollectiveAndItsFolder)
{
    t_xpcoll *x = open_file("life.kzf", {entry("a.txt", "TEXT"), entry("b.txt", "TEXT")}, {"0123456789", "abc"});
    ASSERT_NE(x, nullptr);
    short vol = xpcoll_getvol(x);
    // Each instance gets its own temporary folder; its name contains "/kzt/life_coll_" for the
    // file "life.kzf".
    short temp = xpcoll_gettemppath_forinstance(x);
    ASSERT_NE(temp, 0);
    char tempname[MAX_PATH_CHARS];
    ASSERT_EQ(path_toabsolutesystempath(temp, "", tempname), 0);
    EXPECT_NE(std::string(tempname).find("/kzt/life_coll_"), std::string::npos) << tempname;
    struct stat sb;
    EXPECT_EQ(stat(tempname, &sb), 0);
    t_sysfile *fa = nullptr, *fb = nullptr;
    // The volume id serves as a path id, and entry names match without regard to case; each open
    // entry file adds a reference, giving 2 after two opens.
    ASSERT_EQ(path_opensysfile("A.TXT", vol, &fa, 1), 0);
    ASSERT_EQ(path_opensysfile("b.txt", vol, &fb, 1), 0);
    EXPECT_EQ(xpcoll_refcount_internal(x), 2);
    EXPECT_EQ(read_all(fa), "0123456789"); // the entry's bytes, no more
    EXPECT_EQ(read_all(fb), "abc");
    sysfile_close(fa);
    // Closing one of the two files keeps the collective registered.
    EXPECT_EQ(xpcoll_fromvolid(vol), x);
    sysfile_close(fb);
    // Closing the last file frees the collective and its volume id and removes the temporary
    // folder.
    EXPECT_EQ(xpcoll_fromvolid(vol), nullptr);
    EXPECT_NE(stat(tempname, &sb), 0);
}

TEST_F(XpcollTest, MemoryCollectiveGoesAMinuteAfterItsLastDereference)
{
    // Timers run on the test tick loop from time 0, so the removal delay is stepped by hand.
    nox_tickloop_install(0);
    t_handle h = sysmem_newhandle(5);
    memcpy(*h, "bytes", 5);
    // With create set to 0, no collective is made for data that is not already known.
    EXPECT_EQ(xpcoll_fromnameddata(h, 0, "data.txt"), nullptr); // nothing made without create
    // h is freed right after and the entry still reads "bytes", so the collective does not depend
    // on the caller's handle.
    t_xpcoll *x = xpcoll_fromnameddata(h, 1, "data.txt");
    sysmem_freehandle(h);
    ASSERT_NE(x, nullptr);
    // Lookup by name alone, with null data, finds the same collective regardless of case.
    EXPECT_EQ(xpcoll_fromnameddata(nullptr, 0, "DATA.txt"), x);
    short vol = xpcoll_getvol(x);
    t_sysfile *f = nullptr;
    ASSERT_EQ(path_opensysfile("data.txt", vol, &f, 1), 0);
    EXPECT_EQ(read_all(f), "bytes");
    uint32_t type = 0;
    EXPECT_EQ(getfiletype("data.txt", vol, &type), 0);
    EXPECT_EQ(type, fcc("TEXT"));
    sysfile_close(f);
    // Just under a minute after the last close, the collective is still present.
    nox_tickloop_run(59999, 5);
    EXPECT_EQ(xpcoll_fromvolid(vol), x);
    // Referenced again before the minute is out: it stays.
    xpcoll_reference(x);
    nox_tickloop_run(nox_tickloop_now() + 120000, 5);
    EXPECT_EQ(xpcoll_fromvolid(vol), x);
    xpcoll_dereference(x);
    // After the dereference, 59 seconds later it remains, and 2 more seconds, 61 in all, remove
    // it.
    nox_tickloop_run(nox_tickloop_now() + 59000, 5);
    EXPECT_EQ(xpcoll_fromvolid(vol), x);
    nox_tickloop_run(nox_tickloop_now() + 2000, 5);
    EXPECT_EQ(xpcoll_fromvolid(vol), nullptr);
    nox_tickloop_uninstall();
}

TEST_F(XpcollTest, EntriesPastTheEndOfTheFileAreRefused)
{
    nox_xpcoll::Fields e = entry("far.txt", "TEXT");
    std::string bytes = nox_xpcoll::build_container({e, entry("near.txt", "TEXT")}, {"abc", "de"});
    // Move the first entry's offset past the end.
    size_t at = bytes.find("of32");
    bytes.replace(at + 8, 4, be(1000));
    write("far.kzf", bytes);
    t_xpcoll *x = xpcoll_open("far.kzf", folder(""), fcc("kz@c"), 0, 0, nullptr);
    ASSERT_NE(x, nullptr);
    // The same bytes opened from memory, so the loop checks both the disk and the memory path.
    t_xpcoll *m = open_bytes(bytes);
    ASSERT_NE(m, nullptr);
    for (t_xpcoll *c : {x, m}) {
        t_sysfile *f = nullptr;
        // The out-of-range entry is refused, nothing is returned, and no reference is left behind.
        EXPECT_EQ(xpcoll_openentry(c, xpcoll_getentry(c, 0), &f), -1);
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(xpcoll_refcount_internal(c), 0);
        ASSERT_EQ(xpcoll_openentry(c, xpcoll_getentry(c, 1), &f), 0);
        EXPECT_EQ(read_all(f), "de");
        xpcoll_reference(c); // keeps it while the file closes
        sysfile_close(f);
    }
}

TEST_F(XpcollTest, OpeningAFileThatIsNoCollective)
{
    write("plain.kzf", "not a collective");
    nox_test_console_clear();
    // A "kz@c" open of bytes that are not a container fails while the directory is made.
    EXPECT_EQ(xpcoll_open("plain.kzf", folder(""), fcc("kz@c"), 0, 0, nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("plain.kzf: error -1 making directory"));
    EXPECT_EQ(xpcoll_open("missing.kzf", folder(""), fcc("kz@c"), 0, 0, nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("missing.kzf: error opening file"));
    // Other types are old resource-file collectives, which are not read.
    EXPECT_EQ(xpcoll_open("plain.kzf", folder(""), fcc("noxc"), 0, 0, nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("plain.kzf: error opening file"));
    // None of the three failed opens registered a collective.
    EXPECT_EQ(xpcoll_count_internal(), 0);
}

TEST_F(XpcollTest, AFileOfAnotherTypeIsOneEntry)
{
    t_handle h = sysmem_newhandle(4);
    memcpy(*h, "PNG!", 4);
    t_sysfile *f = nullptr;
    sysfile_openhandle(h, SYSFILE_OWNS_MEMORY, &f);
    // A file of any other type opens as one entry carrying the collective's name, the given type,
    // the whole size, and flag 1.
    t_xpcoll *x = xpcoll_opensysfile("pic.png", fcc("PNG "), f, 0, 0, nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(xpcoll_getnumentries(x), 1);
    t_xpcentry *e = xpcoll_getentry(x, 0);
    EXPECT_STREQ(xpcentry_getname(e), "pic.png");
    EXPECT_EQ(xpcentry_gettype(e), fcc("PNG "));
    EXPECT_EQ(xpcentry_getsize(e), 4u);
    EXPECT_EQ(xpcentry_getflags(e), 1);
}

// ---- the collective-load search ------------------------------------------------------------------

TEST_F(XpcollTest, CollectiveLoadSearchesTheInnermostLoadingPatcher)
{
    t_xpcoll *outer = open_bytes(nox_xpcoll::build_container({entry("child.noxpat", "JSON")}, {"{}"}), "o.kzf");
    // Inner holds one normal patcher and two flag-32 entries; outer holds only "child.noxpat".
    t_xpcoll *inner = open_bytes(nox_xpcoll::build_container(
        {entry("sub.noxpat", "JSON"), entry("low.noxpat", "JSON", 32), entry("lowonly", "JSON", 32)}, {"{}", "{}", "{}"}),
        "i.kzf");
    ASSERT_TRUE(outer && inner);
    // Each context object points at its collective's volume; bad has volume 0, so no collective
    // matches it.
    t_object *po = new_ctx(xpcoll_getvol(outer), "o.noxpat"), *pi = new_ctx(xpcoll_getvol(inner), "i.noxpat");
    t_object *bad = new_ctx(0, "nowhere.noxpat");
    const uint32_t types[] = {fcc("JSON")};
    char name[MAX_PATH_CHARS];
    short path = 0;
    uint32_t type = 0;
    // No loading context: the caller searches elsewhere.
    strncpy_zero(name, "sub", sizeof name);
    // With no loading context the answer is 1, and the caller searches elsewhere.
    EXPECT_EQ(event_locatefile_collectiveload(name, &path, &type, types, 1), 1);
    eventcontext_begin(EVENTCONTEXT_CLASS_PASTE, 0, 0, po);
    eventcontext_begin(EVENTCONTEXT_CLASS_PASTE, 0, 0, pi);
    eventcontext_begin(EVENTCONTEXT_CLASS_UI, 0, 0, nullptr);
    // The stack ends with bad innermost, then a UI context with no object, then pi: the cases show
    // that bad is reported and passed by, the UI context is skipped, inner answers, and outer is
    // not asked.
    eventcontext_begin(EVENTCONTEXT_CLASS_PASTE, 0, 0, bad);
    nox_test_console_clear();
    const struct {
        const char *asked, *found;
        short result;
    } cases[] = {
        {"sub", "sub.noxpat", 0},              // a suffix is tried
        {"SUB.noxpat", "SUB.noxpat", 0},       // the name as given
        {"child", "child", 1},                 // only the innermost collective answers
        {"low", "low.noxpat", 1},              // low priority: found, yet the disk may be preferred
        {"lowonly", "lowonly", 1},
        {"missing.noxpat", "missing.noxpat", 1},
    };
    for (const auto &c : cases) {
        strncpy_zero(name, c.asked, sizeof name);
        path = 0;
        EXPECT_EQ(event_locatefile_collectiveload(name, &path, &type, types, 1), c.result) << c.asked;
        // The name is rewritten to the entry that was found even when the answer is 1, as "low"
        // becomes "low.noxpat".
        EXPECT_STREQ(name, c.found);
        if (c.result == 0) {
            EXPECT_EQ(path, xpcoll_getvol(inner));
        }
    }
    EXPECT_TRUE(nox_test_console_contains("bad trigger of collective load for patcher nowhere.noxpat"));
    // The file search asks the collective being loaded first.
    strncpy_zero(name, "sub", sizeof name);
    // While the contexts are active, the general file search asks the collective being loaded
    // first.
    EXPECT_EQ(locatefile_extended(name, &path, &type, types, 1), 0);
    EXPECT_EQ(path, xpcoll_getvol(inner));
    EXPECT_STREQ(name, "sub.noxpat");
    // Its search path is the collective's instance folder.
    long count = 0;
    short *ids = nullptr;
    // One path is returned, and it is the inner collective's instance folder.
    EXPECT_EQ(path_getsearchpath_forcontext(&count, &ids), 1);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], xpcoll_gettemppath_forinstance(inner));
    sysmem_freeptr(ids);
    // All four contexts that were begun are ended.
    for (int i = 0; i < 4; ++i)
        eventcontext_end();
    for (t_object *o : {po, pi, bad})
        object_free(o);
}

// ---- opening entries -------------------------------------------------------------------------------

TEST_F(XpcollTest, DecryptorsTurnStoredBytesIntoTheFile)
{
    register_decryptors();
    nox_xpcoll::Fields rev = entry("rev.txt", "TEXT"), none = entry("none.txt", "TEXT"), gone = entry("gone.txt", "TEXT");
    // The decryptor field names a class; "gone" names a class that does not exist.
    rev.decryptor = "xpcoll_testreverse";
    none.decryptor = "xpcoll_testnothing";
    gone.decryptor = "xpcoll_nosuchclass";
    t_xpcoll *x = open_file("enc.kzf", {rev, none, gone}, {"olleh", "abc", "def"});
    ASSERT_NE(x, nullptr);
    // A reference keeps the collective alive while entry files open and close; the final count of
    // 1 shows the failed opens took none.
    xpcoll_reference(x);
    t_sysfile *f = nullptr;
    ASSERT_EQ(xpcoll_openfile("rev.txt", xpcoll_getvol(x), &f, 1), 0);
    EXPECT_EQ(read_all(f), "hello");
    sysfile_close(f);
    for (const char *n : {"none.txt", "gone.txt"}) {
        nox_test_console_clear();
        // Both a decryptor that returns nothing and a missing class give -1, no file, and a
        // console line.
        EXPECT_EQ(xpcoll_openfile(n, xpcoll_getvol(x), &f, 1), -1);
        EXPECT_EQ(f, nullptr);
        EXPECT_TRUE(nox_test_console_contains(std::string("Unable to open entry ") + n)) << n;
    }
    EXPECT_EQ(xpcoll_refcount_internal(x), 1);
}

TEST_F(XpcollTest, OpenFileWithAnUnknownVolumeUsesTheSearchPath)
{
    write("ondisk.txt", "disk");
    path_setdefault(folder(""), 0);
    t_sysfile *f = nullptr;
    // Volume 99 belongs to no collective, so the open falls back to the default search path set
    // above.
    ASSERT_EQ(xpcoll_openfile("ondisk.txt", 99, &f, 1), 0);
    EXPECT_EQ(read_all(f), "disk");
    sysfile_close(f);
    EXPECT_EQ(xpcoll_openfile("nothere.txt", 99, &f, 1), -1);
    // A name that is missing or null gives -1 there too.
    EXPECT_EQ(xpcoll_openfile(nullptr, 99, &f, 1), -1);
}

TEST_F(XpcollTest, PathOperationsOnPositiveIds)
{
    t_xpcoll *x = open_file("ops.kzf", {entry("img.png", "PNG "), entry("doc.txt", "TEXT")}, {"\x89PNG", "text"});
    ASSERT_NE(x, nullptr);
    xpcoll_reference(x);
    short vol = xpcoll_getvol(x);
    t_fileinfo info = {};
    // The flags are preset to 7 so that the reset to 0 below is visible.
    info.flags = 7;
    EXPECT_EQ(path_fileinfo("IMG.png", vol, &info), 0);
    EXPECT_EQ(info.type, fcc("PNG "));
    EXPECT_EQ(info.flags, 0);
    const uint32_t text[] = {fcc("TEXT")};
    // A type list of TEXT rejects the PNG entry.
    EXPECT_EQ(path_extendedfileinfo("img.png", vol, &info, text, 1, 1), -1);
    EXPECT_EQ(path_fileinfo("missing", vol, &info), -1);
    uint32_t type = 0;
    EXPECT_EQ(getfiletype("doc.txt", vol, &type), 0);
    EXPECT_EQ(type, fcc("TEXT"));
    // For an unknown volume getfiletype returns 1, while the open below returns -1.
    EXPECT_EQ(getfiletype("doc.txt", 99, &type), 1);
    t_sysfile *f = nullptr;
    EXPECT_EQ(path_opensysfile("doc.txt", 99, &f, 1), -1);
    ASSERT_EQ(path_openressysfile("doc.txt", vol, &f, 1), 0);
    // The resource-fork open of an entry gives a file marked SYSFILE_COLLECTIVE whose fork field
    // holds the volume id.
    EXPECT_TRUE(f->flags & SYSFILE_COLLECTIVE);
    EXPECT_EQ(f->fork, vol);
    sysfile_close(f);
    EXPECT_NE(path_openressysfile("doc.txt", 99, &f, 1), 0);
    // An entry copied out to a temporary file.
    short tpath = 0;
    char tname[MAX_FILENAME_CHARS];
    // The entry is copied out to a temporary file, whose path and name come back for an ordinary
    // open.
    ASSERT_EQ(path_copytotempfile(vol, "doc.txt", &tpath, tname), 0);
    ASSERT_EQ(path_opensysfile(tname, tpath, &f, 1), 0);
    EXPECT_EQ(read_all(f), "text");
    sysfile_close(f);
    // With every file closed, only the reference taken above remains.
    EXPECT_EQ(xpcoll_refcount_internal(x), 1);
}

TEST_F(XpcollTest, AssetCopyWritesOnlyPlainFileNames)
{
    // Registers the ".jar" extension with type "JAR ", the type of the entries below.
    fileformat_add(gensym(".jar"), gensym("JAR "), 0, nullptr, gensym("java"));
    // One plain jar name, three jar names that contain a separator or dots, and one TEXT entry.
    t_xpcoll *x = open_bytes(nox_xpcoll::build_container(
        {entry("lib.jar", "JAR "), entry("../up.jar", "JAR "), entry("a/b.jar", "JAR "), entry("..", "JAR "),
         entry("other.txt", "TEXT")},
        {"jar", "x", "y", "z", "t"}));
    ASSERT_NE(x, nullptr);
    nox_test_console_clear();
    xpcoll_reference(x);
    EXPECT_NE(xpcoll_copyassets(x), 0);
    short temp = xpcoll_gettemppath_forinstance(x);
    ASSERT_NE(temp, 0);
    t_sysfile *f = nullptr;
    ASSERT_EQ(path_opensysfile("lib.jar", temp, &f, 1), 0);
    EXPECT_EQ(read_all(f), "jar");
    sysfile_close(f);
    // Only the plain jar is written to the instance folder; the TEXT entry is not copied.
    EXPECT_NE(path_opensysfile("other.txt", temp, &f, 1), 0);
    char tempname[MAX_PATH_CHARS];
    ASSERT_EQ(path_toabsolutesystempath(temp, "", tempname), 0);
    struct stat sb;
    // Nothing was written above the instance folder by the "../up.jar" entry.
    EXPECT_NE(stat((std::string(tempname) + "/../up.jar").c_str(), &sb), 0);
    std::vector<std::string> lines = nox_test_console_take();
    long skipped = 0;
    for (const std::string &l : lines)
        skipped += l.find("entry name is not a file name") != std::string::npos;
    // Each of the three rejected names logs exactly one line.
    EXPECT_EQ(skipped, 3);
}

TEST_F(XpcollTest, DebugLinesDescribeTheDirectory)
{
    // Debug is on only around this one open, so the captured lines come from its directory alone.
    xpcoll_setdebug(1);
    nox_test_console_clear();
    nox_xpcoll::Fields e = entry("d.txt", "TEXT", 1);
    t_xpcoll *x = open_bytes(nox_xpcoll::build_container({e}, {"x"}), "dbg.kzf");
    xpcoll_setdebug(0);
    ASSERT_NE(x, nullptr);
    std::vector<std::string> lines = nox_test_console_take();
    // The directory starts at 17, after the 16-byte header and one data byte; the entry sits at
    // offset 16 and has no modification date.
    for (const char *want : {"reading directory: starts at offset 17", "--- chunk type dire:", "  filetype: TEXT",
                             "  filename: d.txt", "  size: 1", "  offset: 16", "  item flags: 1",
                             "  file mod date is zero", "-------", "---- end of directory for"}) {
        bool found = false;
        for (const std::string &l : lines)
            found = found || l.find(want) != std::string::npos;
        EXPECT_TRUE(found) << want;
    }
}

} // namespace
