// The browsing history: adding and visiting, the back/forward stack, the trailing '/', the
// "gethistory" output, writing the history file into the history folder and reading it back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/formats/xmltree.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/connection.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/browsers/web/jweb_history.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace jweb_history_test {

using Log = std::vector<std::string>;

// An object whose "anything" method records each message as one line of text.
struct Recorder {
    t_object ob;
    Log *log;
};

// Writes the selector, then each atom: symbols by name, everything else through atom_getlong, so
// the numbers appear as integers.
void *rec_anything(Recorder *x, t_symbol *s, long ac, t_atom *av)
{
    std::string line = s->name;
    for (long i = 0; i < ac; i++) {
        line += ' ';
        if (av[i].type == atomtype_sym)
            line += av[i].value.w_sym->name;
        else
            line += std::to_string(atom_getlong(av + i));
    }
    x->log->push_back(line);
    return nullptr;
}

t_noxclass *recorder_class()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        // Made and registered once; the static pointer hands the same class to every later call in
        // the process.
        c = class_new("jweb_history_test_recorder", nullptr, nullptr, sizeof(Recorder), nullptr, 0);
        class_addmethod(c, nox_kernel_internal::as_method(rec_anything), "anything", atomtype_gimme, 0);
        class_register(gensym("nobox"), c);
    }
    return c;
}

class HistoryTest : public ScratchFolderTest {
protected:
    t_jweb_historystate h{};

    void SetUp() override
    {
        nox_test_boot();
        jweb_history_init();
        // XDG_CONFIG_HOME points at the scratch root, so the history folder "Orrery" is made
        // inside it, where the tests look for "Orrery/...".
        ASSERT_TRUE(make_root("/tmp/jweb-history-XXXXXX"));
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        jweb_historystate_init(&h);
        // Cleared so the console checks see only what this test posts.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        jweb_historystate_free(&h);
        ScratchFolderTest::TearDown();
    }
    // Reports a loaded page as the box does: the URL in a buffer of the box's size.
    t_jweb_history *visit(const char *url, const char *title = "")
    {
        // jweb_history_add may rewrite the URL in place (adding a '/'), so it gets a writable
        // buffer of the box's size; strncpy and the forced terminator cut an overlong URL.
        char buf[JWEB_URL_BUFSIZE];
        strncpy(buf, url, sizeof(buf) - 1);
        buf[sizeof(buf) - 1] = '\0';
        return jweb_history_add(&h, buf, sizeof(buf), gensym(title));
    }
    // The back/forward stack as URLs, newest first; empty when the stack was never made.
    Log stack() const
    {
        Log out;
        for (t_atom_long i = 0; h.history_stack && i < linklist_getsize(h.history_stack); i++)
            out.push_back(static_cast<t_symbol *>(linklist_getindex(h.history_stack, i))->name);
        return out;
    }
    // The history entries' URLs, most recent first.
    Log urls() const
    {
        Log out;
        for (t_atom_long i = 0; h.history && i < linklist_getsize(h.history); i++)
            out.push_back(static_cast<t_jweb_history *>(linklist_getindex(h.history, i))->url->name);
        return out;
    }
    static std::string sym_name(t_symbol *s) { return s ? s->name : "(none)"; }
    // Connects a temporary recorder to a fresh outlet, runs jweb_history_get into it, then frees
    // both and returns what arrived.
    Log output()
    {
        Log got;
        auto *r = static_cast<Recorder *>(object_alloc(recorder_class()));
        r->log = &got;
        auto *out = static_cast<t_outlet *>(outlet_new(nullptr, nullptr));
        outlet_add(out, r);
        jweb_history_get(&h, out);
        object_free(out);
        object_free(r);
        return got;
    }
    void writehistory(const char *arg)
    {
        t_atom a;
        atom_setsym(&a, gensym(arg));
        // Sends the arguments as the "writehistory" message would, with no box object.
        jweb_history_write(nullptr, &h, gensym("writehistory"), 1, &a);
    }
    static std::string read_golden(const char *name)
    {
        std::ifstream in(std::string(NOX_SOURCE_DIR) + "/jpatcherlib/browsers/web/tests/data/" + name);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(HistoryTest, SameUrlTwiceCountsOneVisitAndOnePush)
{
    t_jweb_history *a = visit("http://a.com/x", "A");
    ASSERT_NE(a, nullptr);
    // Kept to check that a repeat of the front page leaves the access time alone.
    t_atom_long when = a->last_access;
    EXPECT_EQ(visit("http://a.com/x", "A again"), a);
    EXPECT_EQ(a->views, 1);
    EXPECT_EQ(a->last_access, when);
    EXPECT_STREQ(a->title->name, "A") << "the front entry stays unchanged";
    EXPECT_EQ(stack(), (Log{"http://a.com/x"}));

    // Revisiting an older page moves it to the front with one more visit.
    visit("http://b.com/y", "B");
    // An older URL moves to the front, gains a visit and takes the new title, and is pushed again,
    // so the stack holds it twice.
    EXPECT_EQ(visit("http://a.com/x", "A2"), a);
    EXPECT_EQ(a->views, 2);
    EXPECT_STREQ(a->title->name, "A2");
    EXPECT_EQ(urls(), (Log{"http://a.com/x", "http://b.com/y"}));
    EXPECT_EQ(stack(), (Log{"http://a.com/x", "http://b.com/y", "http://a.com/x"}));
}

TEST_F(HistoryTest, EmptyUrlAddsNothing)
{
    // An empty URL leaves h.history null, so nothing was allocated; a null buffer with size 0 is
    // refused too.
    EXPECT_EQ(visit(""), nullptr);
    EXPECT_EQ(h.history, nullptr);
    EXPECT_EQ(jweb_history_add(&h, nullptr, 0, nullptr), nullptr);
}

TEST_F(HistoryTest, BackForwardWalkTheStackAndALinkDropsThePagesAhead)
{
    // Starts at 9 so the checks show that canback and canforward actually write 0 or 1.
    char can = 9;
    jweb_history_canback(&h, &can);
    EXPECT_EQ(can, 0) << "no stack";
    EXPECT_EQ(jweb_history_back(&h), nullptr);
    visit("http://p.com/1");
    jweb_history_canback(&h, &can);
    EXPECT_EQ(can, 0) << "a stack of one";
    jweb_history_canforward(&h, &can);
    EXPECT_EQ(can, 0);
    visit("http://p.com/2");
    visit("http://p.com/3");
    jweb_history_canback(&h, &can);
    EXPECT_EQ(can, 1);
    // history_pos counts steps back from the newest stack entry: 0 is P3, 1 is P2, 2 is P1.
    EXPECT_EQ(sym_name(jweb_history_back(&h)), "http://p.com/2");
    EXPECT_EQ(h.history_pos, 1);
    EXPECT_EQ(sym_name(jweb_history_back(&h)), "http://p.com/1");
    EXPECT_EQ(h.history_pos, 2);
    // At the oldest entry back returns null and history_pos stays 2.
    EXPECT_EQ(jweb_history_back(&h), nullptr);
    EXPECT_EQ(h.history_pos, 2) << "nothing moves beyond the oldest";
    jweb_history_canback(&h, &can);
    EXPECT_EQ(can, 0);
    jweb_history_canforward(&h, &can);
    EXPECT_EQ(can, 1);
    EXPECT_EQ(sym_name(jweb_history_forward(&h)), "http://p.com/2");
    EXPECT_EQ(h.history_pos, 1);

    // The box clears history_push for a page reached by back: the stack stays.
    h.history_push = 0;
    // With history_push cleared, the visit counts (views 2) but pushes nothing, and history_push
    // goes back to 1.
    t_jweb_history *p2 = visit("http://p.com/2");
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p2->views, 2);
    EXPECT_EQ(h.history_push, 1);
    EXPECT_EQ(stack(), (Log{"http://p.com/3", "http://p.com/2", "http://p.com/1"}));
    // A link followed from P2 drops P3.
    visit("http://p.com/4");
    // From position 1 the new page replaces everything ahead (P3), goes on top, and history_pos
    // resets to 0, so there is nothing to go forward to.
    EXPECT_EQ(stack(), (Log{"http://p.com/4", "http://p.com/2", "http://p.com/1"}));
    EXPECT_EQ(h.history_pos, 0);
    EXPECT_EQ(jweb_history_forward(&h), nullptr);
}

TEST_F(HistoryTest, OnlySchemeAndHostGainASlash)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"http://host", "http://host/"},
        {"http://host/", "http://host/"},
        {"http://host/a", "http://host/a"},
        {"http://host/a/b", "http://host/a/b"},
        {"about:blank", "about:blank"},
        {"mailto:x", "mailto:x"},
        {"file:///x", "file:///x"},
        {"http://host?q=1", "http://host?q=1"},
    };
    // Only a bare scheme and host gain a '/'; a path, a query, or a URL without "//" keeps its
    // text, in the buffer and in the stored symbol alike.
    for (const Case &c : cases) {
        char buf[JWEB_URL_BUFSIZE];
        strcpy(buf, c.in);
        t_jweb_history *e = jweb_history_add(&h, buf, sizeof(buf), gensym(""));
        ASSERT_NE(e, nullptr) << c.in;
        EXPECT_STREQ(buf, c.out) << "the box's buffer, for " << c.in;
        EXPECT_STREQ(e->url->name, c.out);
    }
    // A full buffer keeps its text rather than overrun.
    char tight[12] = "http://host";
    ASSERT_NE(jweb_history_add(&h, tight, sizeof(tight), gensym("")), nullptr);
    EXPECT_STREQ(tight, "http://host");
}

TEST_F(HistoryTest, GethistorySendsEveryEntryThenDone)
{
    // An empty history sends nothing at all.
    EXPECT_EQ(output(), Log{}) << "without history, not even done";
    // Times are set after adding so the output is fixed.
    visit("http://a.com/x", "A")->last_access = 100;
    visit("http://b.com/y", "B b")->last_access = 200;
    // Newest first, each as "history url title views time"; the title "B b" is one symbol, then
    // "history done" ends the list.
    EXPECT_EQ(output(), (Log{"history http://b.com/y B b 1 200", "history http://a.com/x A 1 100", "history done"}));
}

TEST_F(HistoryTest, WriteWithoutHistoryMakesNoFile)
{
    writehistory("_documentation");
    EXPECT_FALSE(exists("Orrery/jweb_documentation_history.xml"));
}

TEST_F(HistoryTest, WriteDocumentationHistoryMatchesGoldenAndReadsBack)
{
    // "A & a" checks that an XML special character survives, and times above 2^31−1 check that the
    // full value is written and read back.
    visit("http://a.com/x", "A & a")->last_access = 3000000000LL;
    visit("http://b.com", "B")->last_access = 3000000100LL;
    visit("file:///tmp/c.html", "")->last_access = 3000000200LL;
    // "_documentation" writes jweb_documentation_history.xml and "_default" writes
    // jweb_history.xml; any other name is used as given, all inside Orrery.
    writehistory("_documentation");
    std::string text = read("Orrery/jweb_documentation_history.xml");
    EXPECT_EQ(text, read_golden("documentation_history.xml"));

    writehistory("_default");
    EXPECT_TRUE(exists("Orrery/jweb_history.xml"));
    writehistory("mine.xml");
    EXPECT_TRUE(exists("Orrery/mine.xml"));

    // Reading back into a box that has a history: views and times kept, oldest first.
    t_jweb_historystate back{};
    jweb_historystate_init(&back);
    char seed[JWEB_URL_BUFSIZE] = "http://seed.com/";
    // A history that already holds one entry, at time 1, shows that reading appends rather than
    // replaces.
    jweb_history_add(&back, seed, sizeof(seed), gensym("S"))->last_access = 1;
    t_atom a;
    atom_setsym(&a, gensym("_documentation"));
    jweb_history_read(nullptr, &back, gensym("readhistory"), 1, &a);
    Log got;
    for (t_atom_long i = 0; i < linklist_getsize(back.history); i++) {
        auto *e = static_cast<t_jweb_history *>(linklist_getindex(back.history, i));
        got.push_back(std::string(e->url->name) + "|" + e->title->name + "|" + std::to_string(e->views) + "|" +
                      std::to_string(e->last_access));
    }
    EXPECT_EQ(got, (Log{"http://seed.com/|S|1|1", "http://a.com/x|A & a|1|3000000000", "http://b.com/|B|1|3000000100",
                        "file:///tmp/c.html||1|3000000200"}));
    jweb_historystate_free(&back);
}

TEST_F(HistoryTest, ReadErrorsLeaveTheHistoryAlone)
{
    visit("http://a.com/x", "A");
    ASSERT_NE(jweb_history_getpath(), 0) << "the history folder is made when missing";
    // other.xml is valid XML with the wrong root; broken.xml is cut off mid-element.
    write("Orrery/other.xml", "<?xml version=\"1.0\"?><something/>");
    write("Orrery/broken.xml", "<jweb_history><history_entry url=");
    for (const char *name : {"other.xml", "broken.xml"}) {
        t_atom a;
        atom_setsym(&a, gensym(name));
        // Cleared before each read so the posted text belongs to that read alone.
        nox_test_console_clear();
        jweb_history_read(nullptr, &h, gensym("readhistory"), 1, &a);
        std::string posted;
        for (const std::string &line : nox_test_console_take())
            posted += line + "\n";
        EXPECT_NE(posted.find(std::string(name) == "other.xml" ? "not a jweb_history file" : "error reading document"),
                  std::string::npos)
            << name << ": " << posted;
    }
    // Neither failed read changed the history.
    EXPECT_EQ(urls(), (Log{"http://a.com/x"}));
}

TEST_F(HistoryTest, WriteWithoutHistoryFolderPostsAndWritesNothing)
{
    visit("http://a.com/x", "A");
    // The folder's place is taken by a file: the folder can't be made.
    write("Orrery", "not a folder");
    nox_test_console_clear();
    writehistory("_default");
    EXPECT_TRUE(nox_test_console_contains("Orrery folder"));
    EXPECT_FALSE(exists("jweb_history.xml"));
}

} // namespace jweb_history_test
