// print: the posted texts, the name the console shows, and the popup text handed to the bubble.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/sched/qelem.h"
#include "internals/print.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

using nox_test::box_new;
using nox_test::send;

namespace {

// Every test starts from a booted kernel with the built-in classes and an empty console capture.
class PrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        // Clearing after booting drops whatever the boot posted, so the first take in a test holds
        // only that test's own lines.
        nox_test_console_clear();
    }
    // The texts x posted since the last take.
    static std::vector<std::string> posted(t_object *x)
    {
        std::vector<std::string> out;
        // Taking the lines empties the capture, so each call returns only what was posted since
        // the previous call; lines from other objects are consumed and dropped as well.
        for (const NoxPostedLine &l : nox_test_console_take_lines()) {
            std::string t = l.text;
            // A trailing newline is stripped so expectations compare bare text, e.g. "bang\n"
            // becomes "bang".
            if (!t.empty() && t.back() == '\n')
                t.pop_back();
            // Only lines posted by x are kept, prefixed by the name of their kind, so a post-kind
            // "bang" becomes "post: bang".
            if (l.object == x)
                out.push_back(nox_test_kindname(l.kind) + ": " + t);
        }
        return out;
    }
    static std::string postname(t_object *x)
    {
        // The method returns a symbol pointer; a null result is mapped to "<null>" so a missing
        // name fails the equality check instead of being dereferenced.
        auto *s = static_cast<t_symbol *>(object_method(x, gensym("postname")));
        return s ? s->name : "<null>";
    }
};

TEST_F(PrintTest, PostsEachMessageAsOneLine)
{
    t_object *x = box_new("print");
    ASSERT_NE(x, nullptr);
    // Each row pairs a message with the single line it must post: a lone float gets six decimals
    // ("3.14" becomes "3.140000") while a list keeps "3.14 2", a bare selector "foo" ends with a
    // space, and the "list" selector is dropped before its atoms.
    const struct {
        const char *in, *out;
    } rows[] = {
        {"3.14", "post: 3.140000"},   {"3.14 2", "post: 3.14 2"}, {"bang", "post: bang"},
        {"-5", "post: -5"},           {"symbol abc", "post: symbol abc"}, {"foo", "post: foo "},
        {"hello world", "post: hello world"}, {"list a 1.5", "post: a 1.5"},
    };
    for (const auto &r : rows) {
        send(x, r.in);
        // posted() is taken after every send, so each message must yield exactly one line from x
        // and leave nothing for the next row.
        EXPECT_EQ(posted(x), std::vector<std::string>{r.out}) << r.in;
    }
    object_free(x);
}

TEST_F(PrintTest, NameShownByTheConsole)
{
    t_object *a = box_new("print foo");
    t_object *b = box_new("print");
    t_object *c = box_new("print 7");
    t_object *d = box_new("print @popup 1");
    // The console name is the first argument as a symbol, also when it is a number ("print 7"
    // shows "7"); with no argument, or only an attribute argument such as @popup, the name is
    // empty and the attribute is set instead.
    EXPECT_EQ(postname(a), "foo");
    EXPECT_EQ(postname(b), "");
    EXPECT_EQ(postname(c), "7");
    EXPECT_EQ(postname(d), "");
    EXPECT_EQ(object_attr_getlong(d, gensym("popup")), 1);
    EXPECT_EQ(object_attr_getlong(a, gensym("popup")), 0);
    for (t_object *x : {a, b, c, d})
        object_free(x);
}

TEST_F(PrintTest, LongSelectorsAndArgumentsAreCut)
{
    t_object *x = box_new("print");
    std::string sel(3000, 'a');
    // A 3000-character selector with no arguments posts exactly one line, its text cut to exactly
    // 2,047 characters after the kind prefix.
    typedmess(x, gensym(sel.c_str()), 0, nullptr);
    std::vector<std::string> lines = posted(x);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "post: " + std::string(2047, 'a'));

    // A short selector with long arguments: the whole line stays within 2,047 characters.
    std::vector<t_atom> args(600);
    for (t_atom &a : args)
        atom_setsym(&a, gensym("word"));
    typedmess(x, gensym("sel"), static_cast<long>(args.size()), args.data());
    lines = posted(x);
    ASSERT_EQ(lines.size(), 1u);
    // Only an upper bound and the start are checked here: 600 arguments of "word" are far over the
    // limit, so the exact cut point is left free.
    EXPECT_LE(lines[0].size(), std::string("post: ").size() + 2047);
    // rfind from position 0 is a prefix test: it returns 0 only when the line starts with that
    // text.
    EXPECT_EQ(lines[0].rfind("post: sel word word", 0), 0u);
    object_free(x);
}

TEST_F(PrintTest, AssistanceText)
{
    t_object *x = box_new("print");
    char text[ASSIST_STRING_MAXSIZE] = "";
    // The buffer starts empty and is sized by ASSIST_STRING_MAXSIZE; 1 and 0 ask for the text of
    // the first inlet, as inlets are numbered 1 and outlets 2 in these calls.
    object_method(x, gensym("assist"), nullptr, 1L, 0L, text);
    EXPECT_STREQ(text, " Anything to be Printed in Nox Window");
    object_free(x);
}

// ---- the bubble, through stand-in hooks and patcher --------------------------------------------

int g_made = 0, g_freed = 0;
std::vector<std::string> g_shown;
// popup_new returns the address of g_made after incrementing it, so every handle is non-null and
// g_made counts creations.
void *fake_popup_new() { return &++g_made; }
// Only the text is recorded; the two object arguments are ignored, so g_shown holds every text
// handed to the show hook in order.
void fake_popup_show(void *, t_object *, t_object *, const char *text) { g_shown.push_back(text); }
void fake_popup_free(void *) { ++g_freed; }

// A stand-in patcher whose attribute "firstview" is its view.
struct t_fakepatcher {
    // The object header comes first so instances can be made with object_alloc for this class and
    // passed wherever a t_object is expected.
    t_object ob;
    // Read back through the "firstview" attribute registered in fake_patcher_class; the tests set
    // it to any object.
    t_object *view;
};

t_noxclass *fake_patcher_class()
{
    // The class is made on the first call only and kept in a static, so every test in the process
    // shares one class.
    static t_noxclass *pc = nullptr;
    if (!pc) {
        pc = class_new("print_test_patcher", nullptr, nullptr, sizeof(t_fakepatcher), nullptr, 0);
        // An object-typed attribute read straight from the view field by offset, with no getter or
        // setter.
        class_addattr(pc, attr_offset_new("firstview", gensym("object"), 0, nullptr, nullptr,
                                          offsetof(t_fakepatcher, view)));
    }
    return pc;
}

void install_fake_hooks()
{
    // The table lists new, show and free in that order; each test that installs it resets the
    // hooks with nullptr at its end so later tests do not call into these functions.
    const t_print_popuphooks hooks = {fake_popup_new, fake_popup_show, fake_popup_free};
    print_setpopuphooks(&hooks);
}

TEST_F(PrintTest, PopupShowsTheLastTextThroughTheHooks)
{
    t_noxclass *pc = fake_patcher_class();
    install_fake_hooks();
    // The counters are reset after the hooks are installed and before the box is made, so they
    // count only this test's popups.
    g_made = g_freed = 0;
    g_shown.clear();

    t_object *x = box_new("print @popup 1");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(g_made, 1);
    // Without a box and a patcher with a view nothing is shown.
    send(x, "1");
    // Showing is left to the scheduler: a text reaches the show hook only when queued work runs in
    // sched_dequeue.
    sched_dequeue();
    EXPECT_TRUE(g_shown.empty());

    auto *patcher = static_cast<t_fakepatcher *>(object_alloc(pc));
    t_object *box = static_cast<t_object *>(object_alloc(pc)); // any object stands for the box
    patcher->view = box;                                        // and any for the view
    // The print object finds its patcher and box through the "#P" and "#B" entries; both must be
    // stored before a send for anything to be shown.
    object_obex_store(x, gensym("#P"), &patcher->ob);
    object_obex_store(x, gensym("#B"), box);
    send(x, "2");
    send(x, "3 4"); // several messages in one tick show the last text only
    sched_dequeue();
    EXPECT_EQ(g_shown, std::vector<std::string>{"3 4"});

    // Turning popup off frees the handle at once (g_freed becomes 1) and stops updates; turning it
    // on again makes a new handle (g_made becomes 2).
    object_attr_setlong(x, gensym("popup"), 0);
    EXPECT_EQ(g_freed, 1);
    send(x, "5");
    sched_dequeue();
    EXPECT_EQ(g_shown.size(), 1u); // no longer updated
    object_attr_setlong(x, gensym("popup"), 1);
    EXPECT_EQ(g_made, 2);
    send(x, "6.5");
    sched_dequeue();
    // The popup text of a lone float has the same six-decimal form as the console line, 6.5
    // becoming "6.500000".
    EXPECT_EQ(g_shown.back(), "6.500000");
    object_free(x);
    // Freeing the print object frees its second handle, so both handles made in this test have
    // been freed.
    EXPECT_EQ(g_freed, 2);
    object_free(box);
    object_free(patcher);
    print_setpopuphooks(nullptr);
}

// Messages from another thread while the main thread shows the bubble: the text handed over is
// always whole (under the sanitizers: never freed while read).
TEST_F(PrintTest, PopupTextFromAnotherThreadWhileTheBubbleShowsIt)
{
    t_noxclass *pc = fake_patcher_class();
    install_fake_hooks();
    g_shown.clear();
    t_object *x = box_new("print @popup 1");
    auto *patcher = static_cast<t_fakepatcher *>(object_alloc(pc));
    // The patcher serves as its own view and as the box, so one allocation covers all three roles.
    patcher->view = &patcher->ob;
    object_obex_store(x, gensym("#P"), &patcher->ob);
    object_obex_store(x, gensym("#B"), &patcher->ob);

    std::atomic<bool> done{false};
    // The sender posts 3000 two-atom lists while the main loop keeps draining the queue, so show
    // calls overlap with new texts arriving.
    std::thread sender([x, &done] {
        for (int i = 0; i < 3000; ++i) {
            t_atom a[2];
            atom_setsym(a, gensym("value"));
            atom_setlong(a + 1, i);
            // The "list" selector is not part of the text, so every shown text must start with
            // "value ".
            typedmess(x, gensym("list"), 2, a);
        }
        done = true;
    });
    while (!done)
        sched_dequeue();
    sender.join();
    // The last drain after join shows the final text, which must come from the 3000th list, "value
    // 2999".
    sched_dequeue();
    ASSERT_FALSE(g_shown.empty());
    for (const std::string &t : g_shown)
        EXPECT_EQ(t.rfind("value ", 0), 0u) << t;
    EXPECT_EQ(g_shown.back(), "value 2999");
    object_free(x);
    object_free(patcher);
    print_setpopuphooks(nullptr);
    // The console lines posted by these 3000 messages are cleared so they are not left in the
    // capture.
    nox_test_console_clear();
}

} // namespace
