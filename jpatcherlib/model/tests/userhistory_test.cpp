// The typed-text history: order and distinct texts, searching, reading the file (once, skipping
// what it cannot use), writing it (only after use, keys in their order, against a golden file),
// and the object box's records and completion order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/files/path.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/preferences.h"
#include "core/shell/preferences_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jnewobj.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/userhistory.h"
#include "system/sysfolders.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_preferences.h"

namespace userhistory_test {

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Cuts the last path part off this source file's own path and adds "/data", so
// ".../tests/userhistory_test.cpp" gives ".../tests/data", where the golden file lies.
std::string data_folder()
{
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data";
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so a missing
// file compares equal to empty contents.
std::string slurp(const std::string &file)
{
    std::ifstream f(file, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A scratch preferences folder (XDG_CONFIG_HOME in a temporary folder) and a forgotten history.
class UserHistory : public ::testing::Test {
protected:
    // The patcher is booted before the scratch preferences folder is made, and the history is
    // forgotten last, so no lists or read state from an earlier test carry into this one.
    void SetUp() override
    {
        nox_test_boot_patcher();
        scratch = std::make_unique<ScratchPreferences>("/tmp/noxhistory-XXXXXX");
        ASSERT_TRUE(scratch->ok());
        userhistory_reset_internal();
    }
    // Undoes SetUp in reverse order: the history is forgotten while the scratch folder still
    // exists, then the folder is released.
    void TearDown() override
    {
        userhistory_reset_internal();
        scratch.reset();
    }
    // The absolute path of the history file: USERHISTORY_FILENAME joined to the preferences folder
    // that preferences_path answers.
    std::string file()
    {
        short path = 0;
        EXPECT_EQ(preferences_path(nullptr, 1, &path), 0);
        char out[MAX_PATH_CHARS] = "";
        path_toabsolutesystempath(path, USERHISTORY_FILENAME, out);
        return out;
    }
    // Replaces the file's contents with the text exactly as given, with no newline added.
    void write(const std::string &text) { std::ofstream(file(), std::ios::binary) << text; }
    bool exists()
    {
        struct stat st;
        return stat(file().c_str(), &st) == 0;
    }
    // The texts (and kinds) a search answers, in order.
    std::vector<std::string> search(const char *key, const char *text, std::vector<std::string> *kinds = nullptr)
    {
        // n starts at -1, so the loop below does nothing if the search leaves it unset.
        long n = -1;
        t_symbol **t = nullptr, **k = nullptr;
        userhistory_search(S(key), text, &n, &t, &k);
        std::vector<std::string> out;
        for (long i = 0; i < n; i++) {
            out.push_back(t[i]->name);
            if (kinds)
                kinds->push_back(k[i]->name);
        }
        // An empty answer must come with null arrays, never with allocated empty ones; every
        // search made through this helper checks that rule.
        if (n == 0) {
            EXPECT_EQ(t, nullptr);
            EXPECT_EQ(k, nullptr);
        }
        // The caller owns both arrays and frees them with sysmem_freeptr; the symbols in them are
        // not freed.
        if (t)
            sysmem_freeptr(t);
        if (k)
            sysmem_freeptr(k);
        return out;
    }
    std::unique_ptr<ScratchPreferences> scratch;
};

using Texts = std::vector<std::string>;

TEST_F(UserHistory, TheLatestTextComesFirstAndEachTextOnce)
{
    // Adding "A" again moves it to the front instead of adding a second entry, so the list is A,
    // B.
    for (const char *t : {"A", "B", "A"})
        userhistory_add(S("k"), S(t), S("object"), _sym_nothing);
    EXPECT_EQ(search("k", ""), (Texts{"A", "B"}));
    userhistory_add(S("k"), S("B"), S("message"), _sym_nothing);
    std::vector<std::string> kinds;
    EXPECT_EQ(search("k", "", &kinds), (Texts{"B", "A"}));
    EXPECT_EQ(kinds, (Texts{"message", "object"})); // the new entry's kind
    // Keys keep their own lists.
    userhistory_add(S("other"), S("A"), S("object"), nullptr);
    EXPECT_EQ(search("other", ""), (Texts{"A"}));
    EXPECT_EQ(search("k", ""), (Texts{"B", "A"}));
}

TEST_F(UserHistory, SearchFindsInsideWordsInTheSameCase)
{
    // Matching is by substring and case-sensitive, and the results are newest first: "etro" finds
    // both metro texts, while "METRO" finds neither.
    for (const char *t : {"metro", "Metronome", "pack", "unpack"})
        userhistory_add(S("k"), S(t), S("object"), _sym_nothing);
    const struct {
        const char *text;
        Texts found;
    } cases[] = {
        {"etro", {"Metronome", "metro"}},
        {"Metro", {"Metronome"}},
        {"METRO", {}},
        {"pack", {"unpack", "pack"}},
        {"nothing like it", {}},
        {"", {"unpack", "pack", "Metronome", "metro"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(search("k", c.text), c.found);
    }
}

// Searches one after another, each extending the last or not, with texts added between them:
// each finds what a first search would.
TEST_F(UserHistory, EachSearchOfASeriesFindsWhatAFirstSearchWould)
{
    // The steps check that each search answers from the current history rather than narrowing an
    // earlier result. After "pax" and "paxo" find nothing, adding "paxos" must still make "paxo"
    // find it. Adding "pan" again moves it first.
    for (const char *t : {"pan", "pack", "apple", "pak"})
        userhistory_add(S("k"), S(t), S("object"), _sym_nothing);
    userhistory_add(S("other"), S("packet"), S("object"), _sym_nothing);
    const struct {
        const char *add;  // added to "k" before the search, or null
        const char *key, *text;
        Texts found;
    } steps[] = {
        {nullptr, "k", "p", {"pak", "apple", "pack", "pan"}},
        {nullptr, "k", "pa", {"pak", "pack", "pan"}},
        {nullptr, "k", "pac", {"pack"}},
        {nullptr, "other", "pac", {"packet"}},
        {nullptr, "k", "pack", {"pack"}},
        {"spackle", "k", "pack", {"spackle", "pack"}},
        {nullptr, "k", "pa", {"spackle", "pak", "pack", "pan"}},
        {nullptr, "k", "pax", {}},
        {nullptr, "k", "paxo", {}},
        {"paxos", "k", "paxo", {"paxos"}},
        {nullptr, "k", "", {"paxos", "spackle", "pak", "apple", "pack", "pan"}},
        {"pan", "k", "an", {"pan"}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.key) + " " + s.text);
        if (s.add)
            userhistory_add(S("k"), S(s.add), S("object"), _sym_nothing);
        EXPECT_EQ(search(s.key, s.text), s.found);
    }
}

TEST_F(UserHistory, AnUnknownKeyOrABadArgumentGivesNothing)
{
    userhistory_add(S("k"), S("A"), S("object"), _sym_nothing);
    // The outputs are preset to junk so the test can see that a failed search overwrites them with
    // 0 and null.
    long n = 7;
    t_symbol *junk[1] = {nullptr};
    t_symbol **t = junk, **k = junk;
    userhistory_search(S("neverused"), "A", &n, &t, &k);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(k, nullptr);
    n = 7;
    t = k = junk;
    userhistory_search(S("k"), nullptr, &n, &t, &k);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(t, nullptr);
    // With nothing to write into, the search must still return without touching memory.
    userhistory_search(S("k"), "A", nullptr, nullptr, nullptr); // nothing to write into: no crash
    // An add with a null key or a null text is ignored, so "k" still holds only "A".
    userhistory_add(nullptr, S("A"), S("object"), _sym_nothing);
    userhistory_add(S("k"), nullptr, S("object"), _sym_nothing);
    EXPECT_EQ(search("k", ""), (Texts{"A"}));
}

TEST_F(UserHistory, SavingWritesTheGoldenFileAndReadsBack)
{
    // The lists keep the file's order, not date order: "line" has the later date but stays second.
    // The unknown "othertext" field must survive the save to match the golden file.
    write("{\"newobj\":[{\"kind\":\"object\",\"date\":3900000000,\"text\":\"metro\"},"
          "{\"kind\":\"object\",\"othertext\":\"tempo\",\"date\":3900000001,\"text\":\"line\"}],"
          "\"message\":[{\"kind\":\"message\",\"date\":12,\"text\":\"set 1\"}]}");
    EXPECT_EQ(search("newobj", ""), (Texts{"metro", "line"}));
    userhistory_save();
    EXPECT_EQ(slurp(file()), slurp(data_folder() + "/userhistory_golden.json"));
    // Read back in a new run: the same lists, othertext kept where it was.
    userhistory_reset_internal();
    EXPECT_EQ(search("newobj", ""), (Texts{"metro", "line"}));
    EXPECT_EQ(search("message", "1"), (Texts{"set 1"}));
}

TEST_F(UserHistory, TheFileIsReadOnceAndWrittenOnlyAfterUse)
{
    write("{\"newobj\":[{\"kind\":\"object\",\"date\":1,\"text\":\"metro\"}]}");
    const std::string before = slurp(file());
    // Nothing has been added or searched yet, so the save must leave the file byte for byte as it
    // was.
    userhistory_save(); // never used this run
    EXPECT_EQ(slurp(file()), before);
    // The file is read lazily: the count stays 0 until the first search, and after a search and an
    // add it is still 1, so the file was read only once.
    EXPECT_EQ(userhistory_readcount_internal(), 0);
    EXPECT_EQ(search("newobj", "m"), (Texts{"metro"}));
    userhistory_add(S("newobj"), S("pack"), S("object"), _sym_nothing);
    EXPECT_EQ(search("newobj", ""), (Texts{"pack", "metro"}));
    EXPECT_EQ(userhistory_readcount_internal(), 1);
    userhistory_save();
    EXPECT_NE(slurp(file()), before);
    // A used history that ends empty writes nothing either.
    userhistory_reset_internal();
    // The file is removed before writing so that no earlier contents can remain.
    std::remove(file().c_str());
    write("{\"newobj\":[]}");
    EXPECT_EQ(search("newobj", ""), Texts{});
    userhistory_save();
    // The history was used by the search but ends empty, so the save writes nothing and the file
    // keeps its exact text.
    EXPECT_EQ(slurp(file()), "{\"newobj\":[]}");
}

TEST_F(UserHistory, BadEntriesAreSkippedAndABadDateReadsZero)
{
    const struct {
        const char *file;
        Texts texts;
    } cases[] = {
        {"not json at all", {}},
        {"[1, 2, 3]", {}},
        {"{\"newobj\": 5}", {}},
        {"{\"newobj\": [7, \"text\", {\"kind\":\"object\"}, {\"text\": 12}, {\"text\":\"ok\"}]}", {"ok"}},
        {"{\"newobj\": [{\"text\":\"a\"}, {\"text\":\"a\"}, {\"text\":\"b\"}]}", {"a", "b"}},
        {"{\"newobj\": [{\"text\":\"d\", \"date\":\"yesterday\", \"kind\": 4}]}", {"d"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Each case starts from a forgotten history, because the file is read only once.
        userhistory_reset_internal();
        write(c.file);
        EXPECT_EQ(search("newobj", ""), c.texts);
    }
    // The last file's entry: a date that is not a number reads 0, a kind that is not a symbol
    // reads empty.
    userhistory_save();
    t_dictionary *d = nullptr;
    short path = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &path), 0);
    ASSERT_EQ(dictionary_read(USERHISTORY_FILENAME, path, &d), NOX_ERR_NONE);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, S("newobj"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 1);
    auto *e = reinterpret_cast<t_dictionary *>(atom_getobj(av));
    t_atom_long date = -1;
    EXPECT_EQ(dictionary_getlong(e, S("date"), &date), NOX_ERR_NONE);
    EXPECT_EQ(date, 0);
    t_symbol *kind = nullptr;
    EXPECT_EQ(dictionary_getsym(e, S("kind"), &kind), NOX_ERR_NONE);
    EXPECT_EQ(kind, _sym_nothing);
    object_free(d);
}

// ---- the object box ----

void *histobj_new(t_symbol *, long, t_atom *) { return object_alloc(class_findbyname(S("nox_histns"), S("pack"))); }

TEST_F(UserHistory, ObjectBoxRecordsItsClassAndCompletionListsItFirst)
{
    // The four classes are registered only the first time this test runs in a process.
    static bool made = false;
    if (!made) {
        made = true;
        // The box needs the textfield class to have a text field; it is loaded only when it is
        // missing.
        if (!class_getifloaded(_sym_nobox, S("textfield")))
            nox_test_textfield_init();
        for (const char *n : {"pack", "pak", "pan", "pipe"})
            class_register(S("nox_histns"), class_new(n, reinterpret_cast<method>(histobj_new), nullptr,
                                                      sizeof(t_object), nullptr, atomtype_gimme, 0));
    }
    t_jpatcher *p = nox_test_patcher_new();
    ASSERT_NE(p, nullptr);
    t_dictionary *d = dictionary_fromtext("@noxclass newobj @text \"pan\"");
    auto *b = reinterpret_cast<t_jbox *>(newobject_fromdictionary(&p->p_ob, d));
    object_free(d);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->b_textfield, nullptr);
    // The box's text is set and then entered; the box is then looked up again as the patcher's
    // first object instead of reusing b.
    for (const char *t : {"pan 1", "pack 1 2"}) {
        object_method(b->b_textfield, S("settext"), const_cast<char *>(t));
        object_method(b, S("enter"));
        b = reinterpret_cast<t_jbox *>(jpatcher_getfirstobject(p));
        ASSERT_NE(b, nullptr);
    }
    // Only the class name is recorded, without its arguments, and the latest text comes first:
    // "pack" before "pan".
    EXPECT_EQ(search("newobj", "pa"), (Texts{"pack", "pan"}));
    // Completion lists the names of the patcher's class name space.
    p->p_classnamespace = S("nox_histns");
    long n = 0;
    t_symbol **names = nullptr, **kinds = nullptr;
    jnewobj_autocompletion_query(reinterpret_cast<t_jnewobj *>(b), "pa", 0, &n, &names, &kinds);
    Texts got;
    for (long i = 0; i < n; i++)
        got.push_back(names[i]->name);
    // The history names come first, pack then pan, followed by the namespace's other match "pak";
    // "pipe" does not contain "pa".
    EXPECT_EQ(got, (Texts{"pack", "pan", "pak"}));
    sysmem_freeptr(names);
    sysmem_freeptr(kinds);
    p->p_classnamespace = _sym_box;
    object_free(p);
}

// The history reorders a completion list: each history entry, most recent first, brings the first
// result of its name not brought yet to the front; kinds move with their names; the rest keep
// their order.
TEST_F(UserHistory, CompletionResultsFollowTheHistory)
{
    // Most recent first, the history is gamma, beta, alpha.
    for (const char *t : {"alpha", "beta", "gamma"})
        userhistory_add(S("newobj"), S(t), S("object"), nullptr);
    struct Case {
        const char *text;
        Texts names;
        Texts expected; // "name/kind", kinds given as k0, k1, ... in the list's order
    };
    // In the first case, gamma (k3) moves to the front, then alpha (k1), and x and y keep their
    // order. Only entries containing the text count: "zzz" matches no entry, so beta stays before
    // alpha, and "mm" brings only gamma.
    const Case cases[] = {
        {"a", {"x", "alpha", "y", "gamma"}, {"gamma/k3", "alpha/k1", "x/k0", "y/k2"}},
        {"a", {"alpha", "beta", "alpha"}, {"beta/k1", "alpha/k0", "alpha/k2"}},
        {"a", {"gamma", "gamma", "beta", "gamma"}, {"gamma/k0", "beta/k2", "gamma/k1", "gamma/k3"}},
        {"a", {"x", "y"}, {"x/k0", "y/k1"}},
        {"mm", {"gamma", "alpha"}, {"gamma/k0", "alpha/k1"}},
        {"zzz", {"beta", "alpha"}, {"beta/k0", "alpha/k1"}},
    };
    for (const Case &c : cases) {
        std::vector<t_symbol *> names, kinds;
        for (size_t i = 0; i < c.names.size(); i++) {
            names.push_back(S(c.names[i].c_str()));
            kinds.push_back(S(("k" + std::to_string(i)).c_str()));
        }
        // Both arrays are reordered in place and together, so each kind stays at the same index as
        // its name.
        jnewobj_sort_results_with_history(c.text, static_cast<long>(names.size()), names.data(), kinds.data());
        Texts got;
        for (size_t i = 0; i < names.size(); i++)
            got.push_back(std::string(names[i]->name) + "/" + kinds[i]->name);
        EXPECT_EQ(got, c.expected) << c.text << " over " << c.names.size() << " names";
    }
}

} // namespace

}  // namespace userhistory_test
