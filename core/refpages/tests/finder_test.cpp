// Class categories: filing through `nox` "oblist", the three listings, "findertest", and filings
// that arrive on another thread.
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/refpages/finder.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"
#include "tests/support/tick_loop.h"

namespace {

using Names = std::vector<std::string>;

t_symbol *S(const char *s) { return gensym(s); }

void oblist(const std::vector<const char *> &words)
{
    // Each word becomes one atom of the message. The namespaced nox_test::S fills a t_atom here,
    // unlike the local S, which returns a symbol.
    std::vector<t_atom> av;
    for (const char *w : words)
        av.push_back(nox_test::S(w));
    // The message goes to the object bound to the symbol "nox". In every case below, the first
    // word is the category and the second is the class, so {"Foo", "x"} files class x under Foo.
    typedmess(S("nox")->thing, S("oblist"), static_cast<long>(av.size()), av.data());
}

// A result array as names, freed.
Names take(long count, t_symbol **array)
{
    Names out;
    for (long i = 0; i < count; i++)
        out.push_back(array[i]->name);
    // The caller owns the array the finder hands back. An empty answer may come with a null array,
    // so it is freed only when count is positive and the array is there.
    if (count > 0 && array)
        sysmem_freeptr(array);
    return out;
}

Names categories()
{
    // With n starting at -1, a call that never writes it makes take loop zero times and free
    // nothing.
    long n = -1;
    t_symbol **a = nullptr;
    finder_getcategories(&n, &a);
    return take(n, a);
}

Names classes(const std::string &category)
{
    long n = -1;
    t_symbol **a = nullptr;
    finder_getclasses(S(category.c_str()), &n, &a);
    return take(n, a);
}

Names categories_of(const std::string &classname)
{
    long n = -1;
    // The pointer starts non-null so that the check below can see the finder set it to null when
    // the class has no categories.
    t_symbol **a = reinterpret_cast<t_symbol **>(&n); // anything but null: it must be reset
    // A zero return means the lookup succeeded, even when it finds no categories.
    EXPECT_EQ(finder_getcategories_forclassname(S(classname.c_str()), &n, &a), 0);
    if (n == 0) {
        EXPECT_EQ(a, nullptr);
    }
    return take(n, a);
}

Names findertest_lines()
{
    // The console is emptied first, so the lines returned are only what "findertest" posted.
    nox_test_console_clear();
    typedmess(S("nox")->thing, S("findertest"), 0, nullptr);
    return nox_test_console_take();
}

class FinderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        nox_test_boot();
        // Each test starts from an empty registry. The cases below call this again for the same
        // reason.
        finder_init();
        nox_test_console_clear();
    }
};

TEST_F(FinderTest, FilingAndListing)
{
    struct Case {
        const char *what;
        // Each inner vector is sent as one "oblist", in order. A third word, as in the last case,
        // does not stop the filing.
        std::vector<std::vector<const char *>> oblists;                // each: the words of one "oblist"
        // Categories paired with their classes, in the order the listings must give them. The same
        // pairs also give the lines "findertest" must post.
        std::vector<std::pair<std::string, Names>> registry;           // expected, in order
        const char *classname;                                         // a class to ask the categories of
        Names categories_of_class;
    };
    const Case cases[] = {
        {"nothing filed", {}, {}, "x", {}},
        {"categories equal but for case are two, older first",
         {{"Foo", "x"}, {"foo", "y"}},
         {{"Foo", {"x"}}, {"foo", {"y"}}},
         "x",
         {"Foo"}},
        {"classes ascend regardless of case, ties in filing order",
         {{"C", "abc"}, {"C", "ABD"}, {"C", "Abc"}},
         {{"C", {"abc", "Abc", "ABD"}}},
         "Abc",
         {"C"}},
        {"a class filed twice is listed twice, its category once",
         {{"A", "x"}, {"A", "x"}},
         {{"A", {"x", "x"}}},
         "x",
         {"A"}},
        {"the categories of a class come in registry order",
         {{"B", "x"}, {"a", "x"}},
         {{"a", {"x"}}, {"B", {"x"}}},
         "x",
         {"a", "B"}},
        {"a third word files all the same",
         {{"Cat", "one", "extra"}},
         {{"Cat", {"one"}}},
         "one",
         {"Cat"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        finder_init();
        for (const auto &words : c.oblists)
            oblist(words);
        Names cats, posted;
        // The expected console text follows from the registry. Each category posts "post: cat: "
        // plus its name, and each class under it posts "post:  " plus its name, with two spaces.
        // For example, {"A", {"x","x"}} gives three lines.
        for (const auto &[cat, cls] : c.registry) {
            cats.push_back(cat);
            EXPECT_EQ(classes(cat), cls) << cat;
            posted.push_back("post: cat: " + cat);
            for (const std::string &n : cls)
                posted.push_back("post:  " + n);
        }
        EXPECT_EQ(categories(), cats);
        EXPECT_EQ(categories_of(c.classname), c.categories_of_class);
        // A category that was never filed lists no classes rather than failing.
        EXPECT_EQ(classes("never filed"), Names{});
        EXPECT_EQ(findertest_lines(), posted);
    }
}

TEST_F(FinderTest, MissingOutArgumentsAndTheExternalEntry)
{
    oblist({"Cat", "x"});
    long n = 0;
    t_symbol **a = nullptr;
    // Either out pointer being null makes this lookup answer -1.
    EXPECT_EQ(finder_getcategories_forclassname(S("x"), nullptr, &a), -1);
    EXPECT_EQ(finder_getcategories_forclassname(S("x"), &n, nullptr), -1);
    // The listings without somewhere to put the answer do nothing.
    finder_getcategories(nullptr, &a);
    finder_getclasses(S("Cat"), &n, nullptr);

    // The test expects these two filings through finder_addclass to leave the registry as it was:
    // afterwards only Cat, holding only x, is listed.
    finder_addclass("Cat", "y");
    finder_addclass("Other", "z");
    EXPECT_EQ(categories(), Names{"Cat"});
    EXPECT_EQ(classes("Cat"), Names{"x"});
}

TEST_F(FinderTest, FilingsFromAnotherThreadWaitForTheMainThread)
{
    // A filing made off the main thread is queued. It reaches the registry only when the main
    // thread ticks.
    std::thread other([] {
        oblist({"Foo", "x"});
        oblist({"foo", "y"});
    });
    other.join();
    // Queued, not filed: the main thread may be reading the registry.
    EXPECT_EQ(categories(), Names{});
    // One tick drains the queue in arrival order, so Foo is filed before foo and both appear.
    nox_tickloop_tick();
    EXPECT_EQ(findertest_lines(), (Names{"post: cat: Foo", "post:  x", "post: cat: foo", "post:  y"}));

    // "findertest" sent from another thread posts on the main thread too.
    std::thread reader([] { typedmess(S("nox")->thing, S("findertest"), 0, nullptr); });
    reader.join();
    // A "findertest" sent from the worker thread posts nothing until the main thread runs its
    // queue.
    EXPECT_EQ(nox_test_console_take(), Names{});
    nox_tickloop_tick();
    EXPECT_EQ(nox_test_console_take(), (Names{"post: cat: Foo", "post:  x", "post: cat: foo", "post:  y"}));
}

} // namespace
