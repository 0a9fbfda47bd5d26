// Writing collectives (the layout written, bundles, resource entries, encryption, duplication,
// failed builds), rebuilding and loading bundles held in collectives, and resource files: old
// resource-file collectives and resource files added to collectives.
#include "core/files/tests/files_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core/files/classload.h"
#include "core/files/xpcoll.h"
#include "core/files/xpcoll_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "system/tests/resfile_builder.h"

// A named namespace: test files are compiled together (unity build).
namespace xpcoll_write_test
{

using nox_kernel_internal::as_method;

// Packs the first four characters of t into a four-char code with NOX_FOURCC, so t must hold at
// least four characters; each type literal in these tests, such as "rsrc" or "kz@c", is exactly
// four.
uint32_t fcc(const char *t)
{
    return NOX_FOURCC(t[0], t[1], t[2], t[3]);
}

// Makes a handle of exactly s.size() bytes and copies s into it; the copy is skipped for an empty
// s, which leaves a zero-size handle.
t_handle handle_of(const std::string &s)
{
    t_handle h = sysmem_newhandle(s.size());
    if (!s.empty()) memcpy(*h, s.data(), s.size());
    return h;
}

// Reads a handle's whole content as a string, using the handle size rather than a terminator, so
// embedded zero bytes such as a bundle placeholder's survive; a null handle gives the empty
// string.
std::string text_of(t_handle h)
{
    return h ? std::string(*h, sysmem_handlesize(h)) : std::string();
}

// Opens the entry as a file, reads all of it into a handle and closes the file before returning
// its text. A failed open returns "<unopened>", so a comparison with expected text fails visibly
// instead of matching an empty entry.
std::string read_entry(t_xpcoll *x, t_xpcentry *e)
{
    t_sysfile *f = nullptr;
    if (xpcoll_openentry(x, e, &f)) return "<unopened>";
    t_handle h = nullptr;
    sysfile_readtohandle(f, &h);
    sysfile_close(f);
    std::string s = text_of(h);
    if (h) sysmem_freehandle(h);
    return s;
}

// A test encryptor (XOR 0x5A) naming its decryptor, and the decryptor.
t_noxclass *s_enc = nullptr, *s_dec = nullptr, *s_noenc = nullptr;
// Answers the "decryptor" message by writing the decryptor class name into *out. Both the working
// encryptor and the one that cannot encrypt share it, so both pass the registration check in
// xpcoll_setencrypt.
void *enc_decryptor(t_object *, t_symbol **out)
{
    *out = gensym("xpcw_testdec");
    return nullptr;
}
// XORs every byte with 0x5A. Applying it twice gives the input back, so one function serves both
// encrypt and decrypt.
t_handle xored(const std::string &s)
{
    std::string o = s;
    for (char &c : o)
        c = (char)(c ^ 0x5A);
    return handle_of(o);
}
// The "encrypt" method: takes the bytes of the in handle and writes a new XORed handle to *out;
// the in handle itself is not changed.
void *enc_encrypt(t_object *, t_handle in, t_handle *out)
{
    *out = xored(text_of(in));
    return nullptr;
}
// The "decrypt" method: reads the stored bytes from the entry's open file, XORs them back into
// *out and frees the temporary handle.
void *dec_decrypt(t_object *, t_sysfile *f, t_handle *out)
{
    t_handle h = nullptr;
    sysfile_readtohandle(f, &h);
    *out = xored(text_of(h));
    if (h) sysmem_freehandle(h);
    return nullptr;
}
// Each constructor allocates a bare t_object of its class; the classes carry no fields beyond
// t_object.
void *new_enc()
{
    return object_alloc(s_enc);
}
void *new_dec()
{
    return object_alloc(s_dec);
}
void *new_noenc()
{
    return object_alloc(s_noenc);
}
// Registers the three test classes in the "nobox" namespace. The s_enc check turns later calls
// into no-ops, so any test can call it without registering a class twice.
void register_crypto()
{
    if (s_enc) return;
    // The encryptor answers both "decryptor" and "encrypt". The decryptor class registered next
    // answers only "decrypt", which is why setencrypt refuses it.
    s_enc = class_new("xpcw_testenc", as_method(new_enc), nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(s_enc, as_method(enc_decryptor), "decryptor", atomtype_private, 0);
    class_addmethod(s_enc, as_method(enc_encrypt), "encrypt", atomtype_private, 0);
    class_register(gensym("nobox"), s_enc);
    s_dec = class_new("xpcw_testdec", as_method(new_dec), nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(s_dec, as_method(dec_decrypt), "decrypt", atomtype_private, 0);
    class_register(gensym("nobox"), s_dec);
    // Names its decryptor but cannot encrypt.
    s_noenc = class_new("xpcw_testnoenc", as_method(new_noenc), nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(s_noenc, as_method(enc_decryptor), "decryptor", atomtype_private, 0);
    class_register(gensym("nobox"), s_noenc);
}

// Each test starts with no collectives loaded, volume ids counting from 10, and an empty folder
// "w" whose path id is held in dir; TearDown frees every collective again.
class XpcollWriteTest : public FilesTest
{
  protected:
    short dir = 0;
    void SetUp() override
    {
        FilesTest::SetUp();
        // Collectives left by an earlier test are freed first, and the next volume id is fixed so
        // volume numbers do not depend on test order.
        xpcoll_freeall_internal();
        xpcoll_setnextvolid_internal(10);
        mkdirs("w");
        dir = folder("w");
        ASSERT_NE(dir, 0);
    }
    void TearDown() override
    {
        xpcoll_freeall_internal();
        FilesTest::TearDown();
    }
    // Begins a collective file in the folder "w".
    t_xpcoll *begin(const char *name)
    {
        t_xpcoll *x = nullptr;
        // EXPECT rather than ASSERT, because gtest's ASSERT can only be used in functions
        // returning void; on failure the caller receives a null x.
        EXPECT_EQ(xpcoll_beginwrite(name, dir, &x), 0);
        return x;
    }
    // Ends it, frees the record and opens the file for reading.
    t_xpcoll *end_and_open(t_xpcoll *x, const char *name)
    {
        EXPECT_EQ(xpcoll_endwrite(x), 0);
        // The write record is freed before opening, so the reads below go through a freshly opened
        // collective rather than through the record that wrote the file.
        xpcoll_free_internal(x);
        return open(name);
    }
    // Opens a collective file of "w" and holds a reference on it (closing an entry file of an
    // unreferenced collective would free it).
    t_xpcoll *open(const char *name, uint32_t type = NOX_FOURCC('k', 'z', '@', 'c'))
    {
        // The reference keeps the collective alive while read_entry opens and closes its entry
        // files.
        t_xpcoll *c = xpcoll_open(name, dir, type, 0, 0, nullptr);
        if (c) xpcoll_reference(c);
        return c;
    }
    // A bundle folder "<name>.kzo" in "w" with an executable and an Info.plist.
    void bundle(const std::string &stem, bool plist = true)
    {
        // Builds the layout xpcoll_addfile expects for a bundle: Contents/Linux/<stem>.so holding
        // "code of <stem>", plus Contents/Info.plist unless plist is false.
        mkdirs("w/" + stem + ".kzo/Contents/Linux");
        write("w/" + stem + ".kzo/Contents/Linux/" + stem + ".so", "code of " + stem);
        if (plist) write("w/" + stem + ".kzo/Contents/Info.plist", "<plist/>");
    }
};

// ---- writing -----------------------------------------------------------------------------------------

TEST_F(XpcollWriteTest, BeginThenEndIsTheEmptyCollectiveAndBeginTruncates)
{
    // build_container({}, {}) is the reference layout of a collective with no entries; a record
    // still being written reports volume 0.
    t_xpcoll *x = begin("empty.kzc");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(xpcoll_getvol(x), 0);
    EXPECT_EQ(xpcoll_endwrite(x), 0);
    xpcoll_free_internal(x);
    EXPECT_EQ(read("w/empty.kzc"), nox_xpcoll::build_container({}, {}));
    // Over a file that holds something: the same bytes.
    write("w/old.kzc", std::string(500, 'j'));
    x = begin("old.kzc");
    EXPECT_EQ(xpcoll_endwrite(x), 0);
    xpcoll_free_internal(x);
    EXPECT_EQ(read("w/old.kzc"), nox_xpcoll::build_container({}, {}));
    // A file handle the caller opened: truncated first.
    t_handle h = handle_of(std::string(100, 'j'));
    t_sysfile *f = nullptr;
    // The memory file writes into h, which the test frees itself at the end after checking that
    // its 100 old bytes were replaced by the empty layout.
    ASSERT_EQ(sysfile_openhandle(h, SYSFILE_WRITEABLE | SYSFILE_GROWABLE | SYSFILE_NEVER_FREE, &f), 0);
    ASSERT_EQ(xpcoll_beginwritetofilehandle("mem", 0, f, &x), 0);
    EXPECT_EQ(xpcoll_endwrite(x), 0);
    xpcoll_free_internal(x);
    EXPECT_EQ(text_of(h), nox_xpcoll::build_container({}, {}));
    sysmem_freehandle(h);
    // A file that cannot be made.
    EXPECT_EQ(xpcoll_beginwrite("x.kzc", folder("w") - 1000, &x), -1);
    EXPECT_EQ(x, nullptr);
    EXPECT_TRUE(nox_test_console_contains("x.kzc: can't create file error"));
}

TEST_F(XpcollWriteTest, EntriesReadBackWithEveryField)
{
    t_xpcoll *x = begin("some.kzc");
    t_handle a = handle_of("first"), r = handle_of("resource bytes");
    // The first entry's data starts at offset 16 and is 5 bytes long ("first"). The moddate
    // 3000000000 does not fit in 31 bits, yet it reads back whole after reopening.
    t_xpcentry *e = xpcoll_addhandle(x, a, "Main.noxpat", fcc("JSON"), 0, 0, 17, 3000000000LL);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(xpcentry_getoffset(e), 16u);
    EXPECT_EQ(xpcentry_getsize(e), 5u);
    // A resource entry: flag 2 added, never found by name.
    e = xpcoll_addhandle(x, r, "Icon", fcc("rsrc"), fcc("PICT"), 300, 0, 7);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(xpcentry_getflags(e), XPCENTRY_FLAG_RESOURCE);
    EXPECT_EQ(xpcoll_getnamedentry(x, "Icon"), nullptr);
    write("w/file.txt", "a file's text");
    // addfile stores file.txt under the new name "renamed.txt" with flags 32. A missing source
    // answers -43 and adds nothing, which is why only 3 entries are found after reopening.
    EXPECT_EQ(xpcoll_addfile(x, "file.txt", "renamed.txt", dir, fcc("TEXT"), 9, 32), 0);
    EXPECT_EQ(xpcoll_addfile(x, "missing.txt", "missing.txt", dir, fcc("TEXT"), 9, 0), -43);
    sysmem_freehandle(a);
    sysmem_freehandle(r);
    t_xpcoll *c = end_and_open(x, "some.kzc");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(xpcoll_getnumentries(c), 3);
    nox_xpcoll::Fields f0 = nox_xpcoll::details(c, xpcoll_getentry(c, 0));
    EXPECT_EQ(f0.name, "Main.noxpat");
    EXPECT_EQ(f0.type, fcc("JSON"));
    EXPECT_EQ(f0.flags, 17u);
    EXPECT_EQ(f0.moddate, 3000000000u);
    // A null name finds entry 0.
    EXPECT_EQ(xpcoll_getnamedentry(c, nullptr), xpcoll_getentry(c, 0));
    nox_xpcoll::Fields f1 = nox_xpcoll::details(c, xpcoll_getentry(c, 1));
    EXPECT_EQ(f1.type, fcc("rsrc"));
    EXPECT_EQ(f1.rsrctype, fcc("PICT"));
    EXPECT_EQ(f1.rsrcid, 300);
    EXPECT_EQ(f1.flags, 2u);
    // Name lookup ignores case ("RENAMED.TXT" below finds "renamed.txt"), yet "icon" still misses
    // because resource entries are never found by name; they are reached by index.
    EXPECT_EQ(xpcoll_getnamedentry(c, "icon"), nullptr);
    EXPECT_EQ(read_entry(c, xpcoll_getentry(c, 1)), "resource bytes");
    t_xpcentry *t = xpcoll_getnamedentry(c, "RENAMED.TXT");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(xpcentry_getflags(t), 32);
    EXPECT_EQ(read_entry(c, t), "a file's text");
}

TEST_F(XpcollWriteTest, EncryptorAndDecryptorRoundTripAnEntry)
{
    register_crypto();
    EXPECT_EQ(xpcoll_setencrypt(fcc("TEXT"), gensym("xpcw_testenc")), 0);
    t_xpcoll *x = begin("enc.kzc");
    t_handle h = handle_of("secret text");
    ASSERT_NE(xpcoll_addhandle(x, h, "a.txt", fcc("TEXT"), 0, 0, 0, 0), nullptr);
    ASSERT_NE(xpcoll_addhandle(x, h, "b.json", fcc("JSON"), 0, 0, 0, 0), nullptr); // no encryptor for JSON
    sysmem_freehandle(h);
    EXPECT_EQ(xpcoll_setencrypt(fcc("TEXT"), gensym("")), 0); // removed again
    t_xpcoll *c = end_and_open(x, "enc.kzc");
    ASSERT_NE(c, nullptr);
    // find equal to rfind means "secret text" appears once in the file in clear, from the
    // unencrypted b.json; a.txt is stored XORed.
    EXPECT_EQ(read("w/enc.kzc").find("secret text"), read("w/enc.kzc").rfind("secret text")); // stored once in clear
    t_xpcentry *a = xpcoll_getnamedentry(c, "a.txt");
    ASSERT_NE(a, nullptr);
    // Each entry records the name of its decryptor, and reading it through read_entry gives back
    // the plain text.
    EXPECT_EQ(nox_xpcoll::details(c, a).decryptor, "xpcw_testdec");
    EXPECT_EQ(read_entry(c, a), "secret text");
    EXPECT_EQ(nox_xpcoll::details(c, xpcoll_getnamedentry(c, "b.json")).decryptor, "");

    // Registry errors.
    nox_test_console_clear();
    // An unknown class cannot be instantiated, and a class that does not answer "decryptor" is
    // refused; both answer -1 with a console message.
    EXPECT_EQ(xpcoll_setencrypt(fcc("TEXT"), gensym("xpcw_nosuchclass")), -1);
    EXPECT_TRUE(nox_test_console_contains("setencrypt: unable to create xpcw_nosuchclass object"));
    EXPECT_EQ(xpcoll_setencrypt(fcc("TEXT"), gensym("xpcw_testdec")), -1);
    EXPECT_TRUE(nox_test_console_contains("setencrypt: encryptor doesn't support decryptor message."));
    // The class answers "decryptor", so registration succeeds. The missing "encrypt" only shows
    // when an entry is added, and the add then answers null.
    EXPECT_EQ(xpcoll_setencrypt(fcc("JSON"), gensym("xpcw_testnoenc")), 0);
    x = begin("noenc.kzc");
    h = handle_of("x");
    EXPECT_EQ(xpcoll_addhandle(x, h, "c.json", fcc("JSON"), 0, 0, 0, 0), nullptr);
    EXPECT_TRUE(nox_test_console_contains("xpcoll_addhandle: encryptor doesn't encrypt!"));
    sysmem_freehandle(h);
    EXPECT_EQ(xpcoll_setencrypt(fcc("JSON"), nullptr), 0);
    EXPECT_EQ(xpcoll_endwrite(x), 0); // nothing was written for the refused entry
    // The refused entry is not counted, so the collective ends with no entries.
    EXPECT_EQ(xpcoll_getnumentries(x), 0);
}

TEST_F(XpcollWriteTest, DuplicateCopiesEveryEntry)
{
    // The three entries cover a named text entry, a resource with a negative id, and an entry of
    // type 0 with flags 48; each one's data differs in length ("1", "22", "333").
    std::vector<nox_xpcoll::Fields> in(3);
    in[0].name = "one.txt", in[0].hasname = true, in[0].type = fcc("TEXT"), in[0].flags = 1, in[0].moddate = 11;
    in[1].name = "pic", in[1].hasname = true, in[1].type = fcc("rsrc"), in[1].rsrctype = fcc("PICT");
    in[1].rsrcid = -5, in[1].flags = 2, in[1].moddate = 12;
    in[2].name = "three", in[2].hasname = true, in[2].type = 0, in[2].flags = 48;
    write("w/src.kzc", nox_xpcoll::build_container(in, {"1", "22", "333"}));
    t_xpcoll *src = xpcoll_open("src.kzc", dir, fcc("kz@c"), 0, 0, nullptr); // not referenced: duplicating holds it;
    ASSERT_NE(src, nullptr);
    t_xpcoll *x = begin("dup.kzc");
    EXPECT_EQ(xpcoll_duplicate(src, x), 0);
    EXPECT_EQ(xpcoll_endwrite(x), 0);
    xpcoll_free_internal(x);
    // Byte for byte what the same entries make.
    EXPECT_EQ(read("w/dup.kzc"), read("w/src.kzc"));
}

TEST_F(XpcollWriteTest, AFullDiskFailsTheBuild)
{
    // A fixed-size memory file: its writes come back short once it is full.
    char buf[40] = {};
    t_sysfile *f = nullptr;
    ASSERT_EQ(sysfile_openptrsize(buf, sizeof buf, SYSFILE_WRITEABLE, &f), 0);
    t_xpcoll *x = nullptr;
    ASSERT_EQ(xpcoll_beginwritetofilehandle("full", 0, f, &x), 0);
    t_handle small = handle_of("0123456789"), big = handle_of(std::string(100, 'b'));
    EXPECT_NE(xpcoll_addhandle(x, small, "a", fcc("TEXT"), 0, 0, 0, 0), nullptr);
    EXPECT_EQ(xpcoll_addhandle(x, big, "b", fcc("TEXT"), 0, 0, 0, 0), nullptr);
    EXPECT_TRUE(nox_test_console_contains("b: error writing entry to collective full"));
    // Once failed, later adds answer null and the end reports the failure.
    EXPECT_EQ(xpcoll_addhandle(x, small, "c", fcc("TEXT"), 0, 0, 0, 0), nullptr);
    EXPECT_EQ(xpcoll_endwrite(x), -1);
    xpcoll_free_internal(x);
    // The directory itself not fitting fails too.
    ASSERT_EQ(sysfile_openptrsize(buf, 30, SYSFILE_WRITEABLE, &f), 0);
    ASSERT_EQ(xpcoll_beginwritetofilehandle("full", 0, f, &x), 0);
    EXPECT_NE(xpcoll_addhandle(x, small, "a", fcc("TEXT"), 0, 0, 0, 0), nullptr);
    EXPECT_EQ(xpcoll_endwrite(x), -1);
    EXPECT_TRUE(nox_test_console_contains("full: error writing directory of collective"));
    xpcoll_free_internal(x);
    sysmem_freehandle(small);
    sysmem_freehandle(big);
}

TEST_F(XpcollWriteTest, AFailedBuildLeavesTheTargetAsItWas)
{
    // Entries whose offset would pass 4 GiB are refused (the output's position is moved there, the
    // file stays sparse): an existing file stays byte for byte, a new file is deleted.
    std::string before = nox_xpcoll::build_container({}, {}) + "tail";
    write("w/keep.kzc", before);
    t_handle h = handle_of(std::string(16, 'x'));
    for (const char *name : {"keep.kzc", "new.kzc"}) {
        nox_test_console_clear();
        t_xpcoll *x = begin(name);
        ASSERT_NE(x, nullptr);
        EXPECT_NE(xpcoll_addhandle(x, h, "fits", fcc("TEXT"), 0, 0, 0, 0), nullptr);
        // Moving the output position to 4 GiB - 8 means a 16-byte entry would end at 4 GiB + 8, so
        // it is refused.
        ASSERT_EQ(xpcoll_seekto(x, (long)((1ll << 32) - 8)), 0);
        EXPECT_EQ(xpcoll_addhandle(x, h, "past", fcc("TEXT"), 0, 0, 0, 0), nullptr);
        EXPECT_TRUE(nox_test_console_contains("past: entry would pass 4 GiB in collective"));
        EXPECT_EQ(xpcoll_endwrite(x), -1);
        xpcoll_free_internal(x);
    }
    EXPECT_EQ(read("w/keep.kzc"), before);
    EXPECT_FALSE(exists("w/new.kzc"));
    // Nothing is left beside them either.
    size_t items = 0;
    // Counting every item in "w": the single remaining item is keep.kzc.
    for (const auto &it : std::filesystem::directory_iterator(root + "/w")) {
        (void)it;
        items++;
    }
    EXPECT_EQ(items, 1u);
    // An entry that ends exactly at 4 GiB still fits.
    t_xpcoll *x = begin("edge.kzc");
    // At 4 GiB - 16 a 16-byte entry ends exactly at 4 GiB and is accepted, and its offset still
    // fits in 32 bits.
    ASSERT_EQ(xpcoll_seekto(x, (long)((1ll << 32) - 16)), 0);
    t_xpcentry *e = xpcoll_addhandle(x, h, "edge", fcc("TEXT"), 0, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(xpcentry_getoffset(e), (uint32_t)((1ll << 32) - 16));
    // Never ended: freeing the record keeps an existing file and removes a new one.
    xpcoll_free_internal(x);
    EXPECT_FALSE(exists("w/edge.kzc"));
    x = begin("keep.kzc");
    EXPECT_NE(xpcoll_addhandle(x, h, "fits", fcc("TEXT"), 0, 0, 0, 0), nullptr);
    xpcoll_free_internal(x);
    EXPECT_EQ(read("w/keep.kzc"), before);
    sysmem_freehandle(h);
}

// ---- bundles ----------------------------------------------------------------------------------------

TEST_F(XpcollWriteTest, ABundleIsAPlaceholderAndItsPieces)
{
    bundle("filter");
    t_xpcoll *x = begin("b.kzc");
    // Adding a bundle folder yields three entries: a placeholder named after the folder, with the
    // type given and 4 zero bytes of data, then "<stem>/executable" and "<stem>/plist" of type 0.
    EXPECT_EQ(xpcoll_addfile(x, "filter.kzo", "filter.kzo", dir, fcc("iNoX"), 5, 0), 0);
    t_xpcoll *c = end_and_open(x, "b.kzc");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(xpcoll_getnumentries(c), 3);
    const struct {
        const char *name;
        uint32_t type;
        std::string data;
    } want[] = {{"filter.kzo", fcc("iNoX"), std::string(4, '\0')},
                {"filter/executable", 0, "code of filter"},
                {"filter/plist", 0, "<plist/>"}};
    for (long i = 0; i < 3; ++i) {
        t_xpcentry *e = xpcoll_getentry(c, i);
        EXPECT_STREQ(xpcentry_getname(e), want[i].name);
        EXPECT_EQ(xpcentry_gettype(e), want[i].type);
        EXPECT_EQ(read_entry(c, e), want[i].data);
    }
    // Windows builds found on the search path join it.
    path_setdefault(dir, 0);
    write("w/filter.kze", "x86 code");
    x = begin("b2.kzc");
    EXPECT_EQ(xpcoll_addfile(x, "filter.kzo", "filter.kzo", dir, fcc("iNoX"), 5, 0), 0);
    EXPECT_TRUE(nox_test_console_contains("adding Windows x86 external filter to collective"));
    t_xpcentry *w = xpcoll_getnamedentry(x, "filter.kze");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(xpcentry_gettype(w), fcc("xdll"));
    EXPECT_EQ(xpcoll_getnamedentry(x, "filter.kze64"), nullptr);
    EXPECT_EQ(xpcoll_endwrite(x), 0);
}

TEST_F(XpcollWriteTest, RebuildingABundleMakesItsFolderFromThePieces)
{
    // Every piece gets the moddate 3000000000, so the rebuilt folder's date can be checked against
    // it.
    auto field = [](const char *name, uint32_t type = 0) {
        nox_xpcoll::Fields f;
        f.name = name;
        f.hasname = true;
        f.type = type;
        f.moddate = 3000000000u;
        return f;
    };
    write("w/pieces.kzc",
          nox_xpcoll::build_container({field("filter.kzo", fcc("iNoX")), field("filter/executable"),
                                       field("filter/plist"), field("filter/resfile/Sounds.rsrc"),
                                       field("xfilter/resfile/Other.rsrc")},
                                      {std::string(4, '\0'), "elf", "<plist/>", "sounds", "other"}));
    t_xpcoll *c = open("pieces.kzc");
    ASSERT_NE(c, nullptr);
    mkdirs("out");
    short out = folder("out");
    // A plain file already sits where the bundle folder goes; the rebuild still succeeds.
    write("out/filter.kzo", "a file in the way");
    t_xpcentry *e = xpcoll_getnamedentry(c, "filter.kzo");
    ASSERT_EQ(xpcoll_writemachoextern(c, e, "filter.kzo", "filter.kzo", out, 1), 0);
    EXPECT_EQ(read("out/filter.kzo/Contents/Info.plist"), "<plist/>");
    EXPECT_EQ(read("out/filter.kzo/Contents/PkgInfo"), "iNoX????");
    EXPECT_EQ(read("out/filter.kzo/Contents/Linux/filter.so"), "elf");
    // The resource piece "filter/resfile/Sounds.rsrc" becomes Contents/Resources/sounds.rsrc, with
    // the name lowercased.
    EXPECT_EQ(read("out/filter.kzo/Contents/Resources/sounds.rsrc"), "sounds");
    // Another bundle's pieces whose name only contains the stem stay out.
    EXPECT_FALSE(exists("out/filter.kzo/Contents/Resources/other.rsrc"));
    t_atom_long date = 0;
    // The rebuilt folder takes the placeholder's moddate.
    EXPECT_EQ(path_getfilemoddate("filter.kzo", out, &date), 0);
    EXPECT_EQ(date, 3000000000LL);
    EXPECT_TRUE(xpcentry_ismachosubfile(xpcoll_getnamedentry(c, "filter/plist")));
    EXPECT_FALSE(xpcentry_ismachosubfile(e));

    // Without resource pieces there is no Resources folder; made afresh each time.
    write("w/plain.kzc", nox_xpcoll::build_container({field("plain.kzo", fcc("iNoX")), field("plain/executable"),
                                                      field("plain/plist")},
                                                     {std::string(4, '\0'), "elf2", "<p/>"}));
    t_xpcoll *p = open("plain.kzc");
    ASSERT_NE(p, nullptr);
    // A stale Resources folder is made beforehand. It is gone after the rebuild, so the bundle
    // folder is replaced rather than merged.
    mkdirs("out/plain.kzo/Contents/Resources");
    ASSERT_EQ(xpcoll_writemachoextern(p, xpcoll_getnamedentry(p, "plain.kzo"), "plain.kzo", "plain.kzo", out, 0), 0);
    EXPECT_EQ(read("out/plain.kzo/Contents/Linux/plain.so"), "elf2");
    EXPECT_FALSE(exists("out/plain.kzo/Contents/Resources"));

    // Names that are not one plain file name are refused and nothing is written.
    nox_test_console_clear();
    // A bundle name with path parts is refused before anything is written.
    EXPECT_EQ(xpcoll_writemachoextern(p, xpcoll_getnamedentry(p, "plain.kzo"), "plain.kzo", "../up.kzo", out, 0), -1);
    EXPECT_TRUE(nox_test_console_contains("../up.kzo: bundle name is not a file name, nothing written"));
    EXPECT_FALSE(exists("up.kzo"));
    // A resource piece named ".." fails the whole bundle: no folder "out/bad.kzo" is made.
    write("w/bad.kzc", nox_xpcoll::build_container({field("bad.kzo", fcc("iNoX")), field("bad/executable"),
                                                    field("bad/resfile/..")},
                                                   {std::string(4, '\0'), "elf", "x"}));
    t_xpcoll *b = open("bad.kzc");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(xpcoll_writemachoextern(b, xpcoll_getnamedentry(b, "bad.kzo"), "bad.kzo", "bad.kzo", out, 0), -1);
    EXPECT_TRUE(nox_test_console_contains("bad.kzo: resource file name .. is not a file name, nothing written"));
    EXPECT_FALSE(exists("out/bad.kzo"));
}

TEST_F(XpcollWriteTest, ABundleInACollectiveLoadsByItsClassName)
{
    // The bundle folder is filled with the test's loadable library NOX_TEST_BUNDLE_GOOD, renamed
    // after the bundle.
    mkdirs("w/xpcw_collbundle.kzo/Contents/Linux");
    std::error_code ec;
    std::filesystem::copy_file(NOX_TEST_BUNDLE_GOOD, root + "/w/xpcw_collbundle.kzo/Contents/Linux/xpcw_collbundle.so",
                               ec);
    ASSERT_FALSE(ec) << ec.message();
    t_xpcoll *x = begin("withbundle.kzc");
    EXPECT_EQ(xpcoll_addfile(x, "xpcw_collbundle.kzo", "xpcw_collbundle.kzo", dir, fcc("iNoX"), 0, 0), 0);
    EXPECT_EQ(xpcoll_endwrite(x), 0);
    xpcoll_free_internal(x);
    // Only the collective holds the bundle now.
    path_deletefolder(dir, "xpcw_collbundle.kzo");
    t_xpcoll *c = open("withbundle.kzc");
    ASSERT_NE(c, nullptr);
    short vol = xpcoll_getvol(c);
    // A lookup under volume -1 fails, and so does an unknown name in the collective's own volume.
    EXPECT_EQ(xpcoll_extload("xpcw_collbundle.kzo", gensym("xpcw_collbundle"), -1), -1);
    EXPECT_EQ(xpcoll_extload("nosuch.kzo", gensym("nosuch"), vol), -1);
    EXPECT_EQ(external_load("nosuch.kzo", vol, gensym("nosuch")) == 0, false);
    // Loading by the class name alone finds the bundle held in the opened collective, and the new
    // object is of that class.
    void *o = newload(gensym("xpcw_collbundle"), 0, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(object_classname(o), gensym("xpcw_collbundle"));
    object_free(o);
    // It was rebuilt into the global temporary folder.
    short temp = xpcoll_globaltemppath_internal();
    EXPECT_TRUE(path_namesfolder(temp, "xpcw_collbundle.kzo", 0));
}

// ---- resources --------------------------------------------------------------------------------------

TEST_F(XpcollWriteTest, AResourceFileOpensAsACollectiveOfItsNamedResources)
{
    using nox_test_resfile::Resource;
    // Of the six resources only four are listed: the PICT with an empty name and the resource of
    // type "zzzz" are left out.
    write("w/old.rsrc", nox_test_resfile::build({{"TEXT", 1500, "Main", "main text"},
                                                  {"TEXT", 2100, "Later", "later text"},
                                                  {"nOxL", 7, "Ext", "x"},
                                                  {"PICT", 128, "", "no name: not listed"},
                                                  {"zzzz", 1, "Unlisted", "type not listed"},
                                                  {"noxb", 3, "Bin", "b"}}));
    t_xpcoll *c = open("old.rsrc", fcc("????"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(xpcoll_sourcetype(xpcoll_getvol(c)), 1);
    ASSERT_EQ(xpcoll_getnumentries(c), 4);
    const struct {
        const char *name;
        const char *type;
        long flags;
        std::string data;
    } want[] = {{"bin", "noxb", 5, "b"},
                {"main", "TEXT", 5, "main text"},
                {"later", "TEXT", 4, "later text"},
                {"ext", "iLaF", 4, "x"}};
    for (long i = 0; i < 4; ++i) {
        t_xpcentry *e = xpcoll_getentry(c, i);
        EXPECT_STREQ(xpcentry_getname(e), want[i].name);
        EXPECT_EQ(xpcentry_gettype(e), fcc(want[i].type));
        EXPECT_EQ(xpcentry_getflags(e), want[i].flags);
        EXPECT_EQ(read_entry(c, e), want[i].data);
    }
    // "MAIN" finds "main", and the entry keeps its resource id 1500.
    EXPECT_EQ(nox_xpcoll::details(c, xpcoll_getnamedentry(c, "MAIN")).rsrcid, 1500);
    EXPECT_EQ(xpcoll_resfile(0), nullptr);
    // A file without the layout has no resources.
    write("w/plain.txt", "just text");
    nox_test_console_clear();
    // A file without the resource layout neither opens as a collective nor as a resource file; the
    // latter answers -43.
    EXPECT_EQ(xpcoll_open("plain.txt", dir, fcc("TEXT"), 0, 0, nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("plain.txt: error opening file"));
    short number = 0;
    EXPECT_EQ(path_opendataforkresfile(dir, "plain.txt", &number), -43);
}

TEST_F(XpcollWriteTest, ResourceFilesAddedToACollective)
{
    // The "vers" and "cfrg" resources are not added; only "first" and "high" come from one.rsrc.
    write("w/one.rsrc", nox_test_resfile::build({{"TEXT", 128, "first", "1"},
                                                  {"vers", 1, "v", "skipped"},
                                                  {"cfrg", 0, "c", "skipped"},
                                                  {"PICT", 2500, "high", "h"}}));
    write("w/two.rsrc", nox_test_resfile::build({{"TEXT", 128, "second", "2"}, {"TEXT", 5, "first", "dup"}}));
    t_xpcoll *x = begin("res.kzc");
    // 77 reads back as the moddate of the added resource entries (first.moddate below).
    EXPECT_EQ(xpcoll_addfile(x, "one.rsrc", "one.rsrc", dir, fcc("rsrc"), 77, 0), 0);
    // A "TEXT" resource whose name and type the collective already holds is skipped.
    t_handle h = handle_of("patcher");
    // A plain TEXT entry named "first" is accepted even though a resource entry named "first" is
    // already held.
    ASSERT_NE(xpcoll_addhandle(x, h, "first", fcc("TEXT"), 0, 0, 0, 0), nullptr);
    sysmem_freehandle(h);
    EXPECT_EQ(xpcoll_addresfile(x, "two.rsrc", dir, fcc("rsrc"), 77), 0);
    EXPECT_EQ(xpcoll_addresfile(x, "none.rsrc", dir, fcc("rsrc"), 77), -1);
    EXPECT_TRUE(nox_test_console_contains("can't open none.rsrc"));
    // Four entries: first and high from one.rsrc, the "first" handle, and second from two.rsrc;
    // two.rsrc's own "first" is not among them.
    ASSERT_EQ(xpcoll_getnumentries(x), 4);
    nox_xpcoll::Fields first = nox_xpcoll::details(x, xpcoll_getentry(x, 0));
    nox_xpcoll::Fields high = nox_xpcoll::details(x, xpcoll_getentry(x, 1));
    nox_xpcoll::Fields second = nox_xpcoll::details(x, xpcoll_getentry(x, 3));
    EXPECT_EQ(first.name, "first");
    EXPECT_EQ(first.type, fcc("rsrc"));
    EXPECT_EQ(first.rsrctype, fcc("TEXT"));
    EXPECT_EQ(first.flags, 2u);
    EXPECT_EQ(first.moddate, 77u);
    EXPECT_EQ(second.name, "second");
    // The two "TEXT" 128 resources take consecutive ids of the same counter; the id of 2000 and up
    // takes the other.
    EXPECT_EQ(second.rsrcid, first.rsrcid + 1);
    EXPECT_EQ(high.rsrctype, fcc("PICT"));
    EXPECT_EQ(xpcoll_endwrite(x), 0);
}

} // namespace xpcoll_write_test
