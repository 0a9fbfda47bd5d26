// Device files and signed text of `nox`: "makeakzd" packs a patcher file into a device file
// beside it (kinds, the open dialog, overwriting, failures), and the signed-text messages pass
// their values through to the service.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/tests/files_fixture.h"
#include "core/formats/compression.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "tests/support/test_objects.h"

namespace nox_devicefiles_test {

namespace {

// Shorthand that turns a C string into a symbol.
t_symbol *S(const char *s) { return gensym(s); }

// These overloads build word and number atoms for the argument lists below.
t_atom A(const char *s) { return nox_test::S(s); }
t_atom A(long v) { return nox_test::L(v); }

// Sends "makeakzd" to the nox object with the given atoms as its arguments.
void send(std::vector<t_atom> atoms)
{
    typedmess(nox_get(), S("makeakzd"), static_cast<long>(atoms.size()), atoms.data());
}

// The open dialog: counts the calls and answers the file set here (empty: cancelled).
long g_asked = 0;
std::string g_choice;
short g_choicepath = 0;
short dialog_getfile(char *name, short *path, uint32_t *type, const uint32_t *, short, short, const char *,
                     const char *)
{
    g_asked++;
    if (g_choice.empty())
        return 1;
    // The copy stops at MAX_FILENAME_CHARS - 1 characters; a non-zero return is read as a
    // cancelled dialog.
    strncpy(name, g_choice.c_str(), MAX_FILENAME_CHARS - 1);
    *path = g_choicepath;
    *type = NOX_FOURCC('J', 'S', 'O', 'N');
    return 0;
}

std::string le32(uint32_t v)
{
    // Low byte first: le32(4) gives the bytes 04 00 00 00.
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

// The device file of a patcher file's bytes, as it must come out.
std::string device(const char *kind, const std::string &body)
{
    // A 20-byte header: "ampf", the fixed field le32(4), the four-letter kind, "ptch" and the body
    // length, followed by the patcher bytes.
    return "ampf" + le32(4) + kind + "ptch" + le32(static_cast<uint32_t>(body.size())) + body;
}

class MakeAkzdTest : public FilesTest {
protected:
    short dir = 0;
    const std::string body = "{\"patcher\":{\"boxes\":[]}}";

    void SetUp() override
    {
        FilesTest::SetUp();
        mkdirs("pat");
        dir = folder("pat");
        ASSERT_NE(dir, 0);
        // Bare names such as "f.noxpat" are looked up in and written to "pat", as every
        // expectation reads.
        path_setdefault(dir, 0);
        write("pat/f.noxpat", body);
        g_asked = 0;
        g_choice.clear();
        // The dialog answers from the same folder, so a chosen file is packed beside itself.
        g_choicepath = dir;
        t_filedialog_hooks h = {dialog_getfile, nullptr, nullptr};
        filedialog_sethooks(&h);
    }
    void TearDown() override
    {
        filedialog_sethooks(nullptr);
        FilesTest::TearDown();
    }
};

TEST_F(MakeAkzdTest, KindWordsAndTheFileName)
{
    struct Case {
        std::vector<t_atom> args;
        const char *kind;
    } cases[] = {
        {{A("midi"), A("f.noxpat")}, "mmmm"},
        {{A("m"), A("f.noxpat")}, "mmmm"},
        {{A("instrument"), A("f.noxpat")}, "iiii"},
        {{A("i"), A("f.noxpat")}, "iiii"},
        {{A("audio"), A("f.noxpat")}, "aaaa"},
        {{A("a"), A("f.noxpat")}, "aaaa"},
        {{A("f.noxpat"), A("sideways")}, "aaaa"}, // a word that names no kind: the file comes first
        {{A(3L), A("f.noxpat")}, "aaaa"},          // no word: the file comes second
        {{A(""), A("f.noxpat")}, "aaaa"},
    };
    for (Case &c : cases) {
        // Removing the previous output means each case reads a file written by its own message.
        unlink((root + "/pat/f.akzd").c_str());
        send(c.args);
        EXPECT_EQ(read("pat/f.akzd"), device(c.kind, body)) << c.kind;
    }
    // Every case names its file, so the dialog is never asked.
    EXPECT_EQ(g_asked, 0);
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(MakeAkzdTest, OneAtomOrNoneAsksThroughTheOpenDialog)
{
    write("pat/chosen.json", "{}");
    g_choice = "chosen.json";
    // A lone kind word is not taken as a name: the dialog is asked and chosen.json becomes
    // chosen.akzd.
    send({A("instrument")});
    EXPECT_EQ(read("pat/chosen.akzd"), device("iiii", "{}"));
    send({A("f.noxpat")}); // one atom: never a name
    EXPECT_EQ(read("pat/chosen.akzd"), device("aaaa", "{}"));
    EXPECT_FALSE(exists("pat/f.akzd"));
    EXPECT_EQ(g_asked, 2);

    g_choice.clear(); // cancelled
    unlink((root + "/pat/chosen.akzd").c_str());
    // An empty message also asks; a cancelled dialog writes nothing and logs nothing.
    send({});
    EXPECT_EQ(g_asked, 3);
    EXPECT_FALSE(exists("pat/chosen.akzd"));
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(MakeAkzdTest, PackingAgainReplacesTheDeviceFile)
{
    write("pat/noext", body);
    // A name without an extension gets ".akzd" appended.
    send({A("m"), A("noext")});
    EXPECT_EQ(read("pat/noext.akzd"), device("mmmm", body));
    send({A("midi"), A("f.noxpat")});
    write("pat/f.noxpat", "{}");
    send({A("midi"), A("f.noxpat")});
    EXPECT_EQ(read("pat/f.akzd"), device("mmmm", "{}"));
    // 20 header bytes plus the 2-byte body: the shorter second packing replaces the first in full
    // rather than leaving its tail behind.
    EXPECT_EQ(read("pat/f.akzd").size(), 2u + 20u);
}

TEST_F(MakeAkzdTest, NothingIsWrittenForMissingEmptyOrUnwritableFiles)
{
    // A missing source and an empty source are both skipped without a console message.
    send({A("midi"), A("missing.noxpat")});
    write("pat/empty.noxpat", "");
    send({A("midi"), A("empty.noxpat")});
    EXPECT_FALSE(exists("pat/missing.akzd"));
    EXPECT_FALSE(exists("pat/empty.akzd"));
    EXPECT_TRUE(nox_test_console_take().empty());

    // A folder where the device file would go: neither created nor opened.
    mkdirs("pat/f.akzd");
    // Only an unwritable target is reported, and the source file is left as it was.
    send({A("midi"), A("f.noxpat")});
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"error: Could not open f.akzd for writing"});
    EXPECT_EQ(read("pat/f.noxpat"), body);
}

TEST_F(MakeAkzdTest, AFileTooLargeForTheLengthFieldIsRefused)
{
    // A sparse file of exactly 4 GiB: its length does not fit 32 bits.
    int fd = open((root + "/pat/huge.noxpat").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 0x100000000 is 2^32 bytes, one more than the largest value a 32-bit length field can hold.
    if (ftruncate(fd, 0x100000000ll) != 0) {
        close(fd);
        GTEST_SKIP() << "the file system cannot hold a 4 GiB sparse file";
    }
    close(fd);
    send({A("midi"), A("huge.noxpat")});
    EXPECT_EQ(nox_test_console_take(),
              std::vector<std::string>{"error: makeakzd: huge.noxpat: file too large for a device file"});
    EXPECT_FALSE(exists("pat/huge.akzd"));
}

// ---- signed text ---------------------------------------------------------------------------------------

TEST(NoxSignedText, TheMessagesPassThroughToTheService)
{
    nox_test_boot();
    char *pub = nullptr, *priv = nullptr;
    // 512 bits keeps key creation quick; 0 means the pair was made.
    ASSERT_EQ(rsakey_createkeypair(&pub, &priv, 512), 0);
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, S("answer"), 42);
    // An empty handle the signing message fills with the signed text.
    t_handle h = sysmem_newhandle(0);
    t_object *nox = nox_get();
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(nox, S("dictionarytosignedtext"), priv, d, h)), 0);
    t_dictionary *back = nullptr;
    // The text length is taken up to its terminator and passed to verification as a pointer-sized
    // value.
    t_atom_long len = static_cast<t_atom_long>(strlen(*h));
    EXPECT_EQ(reinterpret_cast<t_atom_long>(
                  object_method(nox, S("signedtexttodictionary"), pub, *h, reinterpret_cast<void *>(len), &back)),
              0);
    ASSERT_NE(back, nullptr);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(back, S("answer"), &v), 0);
    EXPECT_EQ(v, 42);
    object_free(back);

    // A text signed with another key fails, and nothing is stored.
    back = nullptr;
    // The private key stands in for the wrong key here: verification fails and the output
    // dictionary stays null.
    EXPECT_NE(reinterpret_cast<t_atom_long>(
                  object_method(nox, S("signedtexttodictionary"), priv, *h, reinterpret_cast<void *>(len), &back)),
              0);
    EXPECT_EQ(back, nullptr);
    // The handle, the dictionary and both key strings are released in turn.
    sysmem_freehandle(h);
    object_free(d);
    sysmem_freeptr(pub);
    sysmem_freeptr(priv);
}

} // namespace

}  // namespace nox_devicefiles_test
