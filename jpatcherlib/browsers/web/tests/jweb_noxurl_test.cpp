// Message URLs: cutting a text into atoms, the outlet and "nox" messages they make, which pages
// may send to "nox", the limits of a message, and the documentation search that reloads the page.
#include <cstring>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/web/tests/jweb_fixture.h"

namespace jweb_noxurl_test {

using namespace jweb_fixture;
using Calls = std::vector<std::string>;

// Returns a NUL-terminated copy of the text in memory from sysmem_newptr, because the callbacks
// below are handed a buffer of that kind and not a literal; size + 1 bytes so the terminator is
// copied too.
char *owned(const std::string &text)
{
    auto *p = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(text.size() + 1)));
    std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

TEST(JwebMakeAtom, PiecesBecomeLongsFloatsOrSymbols)
{
    nox_test_boot();
    struct Case {
        const char *piece;
        long type;
        double value; // for numbers
        // The count make_atom returns: 1 for each non-empty piece, 0 only for the empty piece.
        long made;
    };
    // Leading zeros still make a long ("007" gives 7), and a dot at either end makes a float
    // ("1.", "-.5"). Two dots, an exponent, a trailing sign, or a lone sign or dot leave a symbol.
    // The 23-digit piece is held at the largest 64-bit long.
    const Case cases[] = {
        {"-5", atomtype_long, -5, 1},   {"007", atomtype_long, 7, 1},   {"7", atomtype_long, 7, 1},
        {"-.5", atomtype_float, -0.5, 1}, {"1.", atomtype_float, 1.0, 1}, {"-", atomtype_sym, 0, 1},
        {".", atomtype_sym, 0, 1},      {"1.5.2", atomtype_sym, 0, 1}, {"1e3", atomtype_sym, 0, 1},
        {"5-", atomtype_sym, 0, 1},     {"-.", atomtype_sym, 0, 1},    {"x", atomtype_sym, 0, 1},
        {"", atomtype_sym, 0, 0},
        {"99999999999999999999999", atomtype_long, 9223372036854775807.0, 1}, // saturates, no overflow
    };
    for (const Case &k : cases) {
        t_atom a;
        EXPECT_EQ(make_atom(&a, k.piece), k.made) << k.piece;
        // ASSERT, not EXPECT, because the value checks below read the atom as the type named here.
        ASSERT_EQ(a.type, k.type) << k.piece;
        // Both number kinds are compared as double, so the single value field serves both, and the
        // saturated long matches the 9223372036854775807.0 literal after conversion.
        if (k.type == atomtype_long)
            EXPECT_EQ(static_cast<double>(atom_getlong(&a)), k.value) << k.piece;
        else if (k.type == atomtype_float)
            EXPECT_EQ(atom_getfloat(&a), k.value) << k.piece;
        else
            EXPECT_STREQ(atom_getsym(&a)->name, k.piece) << "a symbol keeps the piece";
    }
}

// SetUp binds a Recorder to the nox symbol so that each message sent to nox lands as text in
// toNox. TearDown puts the saved binding back before freeing the spy, so the symbol never points
// at freed memory.
class NoxUrlTest : public JwebTest {
protected:
    void SetUp() override
    {
        JwebTest::SetUp();
        spy = static_cast<Recorder *>(object_alloc(recorder_class()));
        spy->log = &toNox;
        saved = _sym_nox->thing;
        _sym_nox->thing = &spy->ob;
        // Cleared so that the warning count in a test sees only that test's lines.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        _sym_nox->thing = saved;
        object_free(spy);
        JwebTest::TearDown();
    }
    Recorder *spy = nullptr;
    t_object *saved = nullptr;
    std::vector<std::string> toNox;
};

TEST_F(NoxUrlTest, TextsCutIntoMessages)
{
    t_jweb *x = box();
    struct Case {
        const char *text;
        const char *out; // the outlet message of a "noxmessage:" link
    };
    // A slash cuts, but a trailing slash adds no piece and a leading one stays inside "/a". A
    // double slash leaves an empty middle piece, shown as two spaces. %2F is decoded after
    // cutting, so it stays inside its piece. A float prints with an f suffix. Empty text gives the
    // selector alone.
    const Case cases[] = {
        {"a/b/", "noxmessage a b"},
        {"a\\/b", "noxmessage a\\/b"}, // an escaped slash does not cut; the backslash stays
        {"/a", "noxmessage /a"},
        {"a//b", "noxmessage a  b"},
        {"set/3/2.5", "noxmessage set 3 2.5f"},
        {"a%2Fb/c", "noxmessage a/b c"},
        {"+5", "noxmessage  5"}, // '+' is a space: the symbol " 5", not the number
        {"db.refwindowsearch/x", "noxmessage db.refwindowsearch x"},
        {"", "noxmessage"},
    };
    for (const Case &k : cases) {
        // The flag 1 routes to the outlet, and 0 (used below) routes to nox. Outlet messages are
        // accepted here although the origin is another page.
        jweb_noxurlcallback(x, 1, owned(k.text), noxweb::MessageOrigin::otherPage, "http://h.org/");
        EXPECT_EQ(take(), Calls{k.out}) << k.text;
    }
    EXPECT_EQ(toNox, Calls{}) << "outlet messages never reach nox";
}

TEST_F(NoxUrlTest, NoxMessagesFromLocalPagesAndOwnReadsOnly)
{
    t_jweb *x = box();
    t_object *v = view();
    FakeWebComponent *c = component(x, v);
    ASSERT_NE(c, nullptr);
    // A page from a file.
    object_method(x, S("read"), S("file:///tmp/doc.html"));
    finish(c, "file:///tmp/doc.html");
    // The view is told to ignore a nox: URL, so it never navigates to it, and its pieces go to nox
    // as "hello 1 two".
    EXPECT_EQ(c->engine.client->decideNavigation("nox:hello/1/two", true), noxweb::Policy::ignore);
    EXPECT_EQ(toNox, Calls{"hello 1 two"});
    toNox.clear();
    c->engine.client->decideNavigation("nox:5/x", true);
    ASSERT_EQ(toNox.size(), 1u);
    // The first piece 5 is a number, so it cannot be the selector; the recorded text is " x",
    // without the 5.
    EXPECT_EQ(toNox[0], " x") << "a numeric first piece sends the empty selector";
    toNox.clear();
    c->engine.client->decideNavigation("nox:", true);
    EXPECT_EQ(toNox, Calls{}) << "no atom, no message";

    // A remote page taking over from the file page: its scripts run before it has finished.
    EXPECT_EQ(c->engine.client->decideNavigation("http://early.org/", true), noxweb::Policy::use);
    c->engine.client->decideNavigation("nox:quit", true);
    EXPECT_EQ(toNox, Calls{}) << "the file page's trust ends when another page starts loading";

    // A remote page: dropped, one warning for the page.
    nox_test_console_clear();
    object_method(x, S("read"), S("http://h.org/"));
    finish(c, "http://h.org/");
    c->engine.client->decideNavigation("nox:quit", true);
    c->engine.client->decideNavigation("nox:quit", true);
    EXPECT_EQ(toNox, Calls{});
    // Counts console lines that name both the page and "refused"; the two refused messages above
    // must produce only one.
    long warnings = 0;
    for (const std::string &line : nox_test_console_take())
        warnings += line.find("http://h.org/") != std::string::npos && line.find("refused") != std::string::npos;
    EXPECT_EQ(warnings, 1) << "one warning per page";
    take();
    c->engine.client->decideNavigation("noxmessage:still/1", true);
    EXPECT_EQ(take(), Calls{"noxmessage still 1"}) << "outlet messages go on from any page";

    // The box's own read of a message URL.
    object_method(x, S("read"), S("nox:fromread"));
    // A nox: URL read by the box itself reaches nox even while a remote page is shown.
    EXPECT_EQ(toNox, Calls{"fromread"});
}

TEST_F(NoxUrlTest, LongTextsStayWithinTheLimits)
{
    t_jweb *x = box();
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += "a/";
    // 3,000 "a/" is 6,000 bytes. Cut to 1,023 bytes, that is 511 whole "a/" plus one "a", so 512
    // pieces, each printed as " a".
    jweb_noxurlcallback(x, 1, owned(text), noxweb::MessageOrigin::ownRead, "");
    ASSERT_EQ(out.size(), 1u);
    // 1,023 bytes of "a/" hold 512 pieces.
    EXPECT_EQ(out[0].size(), std::string("noxmessage").size() + 2 * 512);
    std::string big(5000, 'b');
    // A single 5,000-byte piece with flag 0 goes to nox as the selector.
    jweb_noxurlcallback(x, 0, owned(big), noxweb::MessageOrigin::ownRead, "");
    ASSERT_EQ(toNox.size(), 1u);
    EXPECT_EQ(toNox[0].size(), 1023u) << "the selector is cut to 1,023 bytes";
}

TEST_F(NoxUrlTest, DocumentationSearchWritesResultsAndReloadsOnlyFilePages)
{
    t_jweb *x = box();
    t_object *v = view();
    FakeWebComponent *c = component(x, v);
    ASSERT_NE(c, nullptr);
    char temp[MAX_PATH_CHARS] = "";
    ASSERT_EQ(path_toabsolutesystempath(path_tempfolder(), "", temp), 0);
    std::string tempfolder = temp;
    // Trailing slashes are stripped so the built paths have exactly one slash before "docs".
    while (!tempfolder.empty() && tempfolder.back() == '/')
        tempfolder.pop_back();
    const std::string page = "file://" + tempfolder + "/docs/search%20page.html";

    // The page already carries results and a query; the search must replace both.
    object_method(x, S("read"), S((page + "?search_results=old.json&query=old").c_str()));
    // Discards the load made by the read, so the next take sees only the search's reload.
    c->engine.take();
    jweb_noxurlcallback(x, 0, owned("db.refwindowsearch/metro two"), noxweb::MessageOrigin::localFilePage, page.c_str());
    const std::string url = x->url->name;
    // The results file is named relative to the docs folder: "../" leads back to the temp folder
    // where it is written, as the check on results below confirms.
    const std::string head = page + "?search_results=../";
    ASSERT_EQ(url.rfind(head, 0), 0u) << url;
    const size_t amp = url.find("&query=");
    ASSERT_NE(amp, std::string::npos) << url;
    EXPECT_EQ(url.substr(amp), "&query=metro%20two") << "escaped";
    const std::string name = url.substr(head.size(), amp - head.size());
    ASSERT_GT(name.size(), 5u);
    EXPECT_EQ(name.substr(name.size() - 5), ".json");
    EXPECT_EQ(name.find_first_of("0123456789"), std::string::npos) << name;
    // A local file page is reloaded exactly once, at the new URL.
    EXPECT_EQ(c->engine.take(), Calls{"load " + url});
    const juce::File results(tempfolder + "/" + name);
    EXPECT_TRUE(results.existsAsFile()) << results.getFullPathName();
    results.deleteFile();

    // Read by the box itself while it shows a remote page: results written, nothing reloaded.
    object_method(x, S("read"), S("http://h.org/"));
    c->engine.take();
    // JSON files are listed before and after, so the single new results file can be found and
    // removed.
    const juce::Array<juce::File> before = juce::File(tempfolder).findChildFiles(juce::File::findFiles, false, "*.json");
    // An own read on a remote page still writes results (one more .json file) but leaves url
    // unchanged and loads nothing.
    jweb_noxurlcallback(x, 0, owned("db.refwindowsearch/metro"), noxweb::MessageOrigin::ownRead, "http://h.org/");
    EXPECT_EQ(x->url, S("http://h.org/"));
    EXPECT_EQ(c->engine.take(), Calls{});
    const juce::Array<juce::File> after = juce::File(tempfolder).findChildFiles(juce::File::findFiles, false, "*.json");
    EXPECT_EQ(after.size(), before.size() + 1);
    for (const juce::File &f : after)
        if (!before.contains(f))
            f.deleteFile();
}

} // namespace jweb_noxurl_test
