// The text field: construction and defaults, the text buffer's operations, measuring through the
// layout cache, layouts and painting into a view's context, and the notifications it passes on.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/tests/paint_canvas.h"
#include "jpatcherlib/ui/textfield.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace {

// Shorthand for gensym, so attribute and message names read as plain strings throughout the tests.
t_symbol *S(const char *s) { return gensym(s); }
using Strings = std::vector<std::string>;

// Field methods return their status through the pointer that object_method hands back; this turns
// it back into a long, so 0 reads as success and -1 as failure, as the cases below expect.
long result(void *r) { return static_cast<long>(reinterpret_cast<t_ptr_int>(r)); }

// ---- a box class whose own "getptr_forview" answers the text views show ----
struct ViewTextBox {
    // The box is the only member and comes first, so a ViewTextBox pointer also serves as its
    // t_jbox and as its object.
    t_jbox box;
};
// Allocates an instance of the class registered under the box namespace by the name s; if the
// allocation or jbox_new fails, it frees what was built and returns null.
void *viewtextbox_new(t_symbol *s, long argc, t_atom *argv)
{
    auto *x = static_cast<ViewTextBox *>(object_alloc(class_findbyname(_sym_box, s)));
    if (!x)
        return nullptr;
    if (jbox_new(&x->box, JBOX_TEXTFIELD | JBOX_FONTATTR, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.b_firstin = &x->box.b_ob;
    // Called last, once the box's first inlet is set.
    jbox_ready(&x->box);
    return x;
}
void viewtextbox_free(ViewTextBox *x) { jbox_free(&x->box); }
// Ignores its arguments and always answers the same fixed string; the layout test sets the field's
// text to "field" yet expects "shown", so this answer takes the place of the field's own text.
void *viewtextbox_getptr_forview(ViewTextBox *, t_object *, t_object *) { return const_cast<char *>("shown"); }

// SetUp calls this before every test; the static flag makes the class get created and registered
// only once per process.
void viewtextbox_initclass()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Casts any function pointer through a plain void function pointer to the method type that
    // class_new and class_addmethod take.
    auto M = [](auto f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); };
    t_noxclass *c = class_new("tfviewtextbox", M(viewtextbox_new), M(viewtextbox_free), sizeof(ViewTextBox), nullptr,
                              atomtype_gimme, 0);
    // Set before registering; the layout test makes this box from a dictionary through
    // nox_test_box_fromdictionary.
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_TEXTFIELD | JBOX_FONTATTR);
    // Marked private: the field calls it when building a layout, not a user message.
    class_addmethod(c, M(viewtextbox_getptr_forview), "getptr_forview", atomtype_private, 0);
    // Registered under the box namespace, which is where viewtextbox_new looks its own class up by
    // name.
    class_register(_sym_box, c);
}

// Each test gets a fresh patcher and a view on it; the kernel and the classes come up before the
// patcher is made, and the view only after it.
class TextField : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        textfield_initclass();
        nox_test_box_classes_init();
        viewtextbox_initclass();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        view = nox_test_view_new(p);
        // Cleared last, so console checks see only what the test itself prints.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // The view goes before the patcher it was made for, the reverse of the order SetUp made
        // them in.
        nox_test_view_free(p, view);
        object_free(p);
    }
    // A text box in the patcher (ready) holding the text.
    t_jbox *box(const char *text, const char *attrs = "@patching_rect 10 10 200 20")
    {
        // The attribute text is parsed first and the text appended after, so the dictionary
        // carries both the rectangle and the box's text.
        t_dictionary *d = dictionary_fromtext(attrs);
        dictionary_appendstring(d, S("text"), text);
        t_jbox *b = nox_test_box_fromdictionary(p, "testtextbox", d);
        object_free(d);
        EXPECT_TRUE(b && b->b_textfield);
        // Drains the notifications the new box sent, so a later notices() call sees only what the
        // test itself caused.
        nox_test_view_take(view);
        return b;
    }
    t_textfield *field(t_jbox *b) { return reinterpret_cast<t_textfield *>(b->b_textfield); }
    // Copies the buffer into a std::string, so the result stays valid after the field resizes or
    // frees its buffer.
    std::string text(t_jbox *b) { return field(b)->text; }
    // The box notifications the patcher's view received since the last call.
    Strings notices()
    {
        Strings out;
        // Keeps only entries that start with "box:" and strips that prefix, so "box:textchanged"
        // becomes "textchanged"; taking the entries also empties the view's record.
        for (const std::string &e : nox_test_view_take(view))
            if (e.rfind("box:", 0) == 0)
                out.push_back(e.substr(4));
        return out;
    }
    // The width and height go in as the requested size and come back as the measured one; lines,
    // minwidth and minheight are outputs only.
    struct Layout {
        double width = 0, height = 0, minwidth = 0, minheight = 0;
        long lines = 0;
    };
    Layout measure(t_jbox *b, double width, double height = 10., bool ws = true)
    {
        Layout l;
        l.width = width;
        l.height = height;
        // The wrap flag travels as a pointer-sized integer, 1 or 0, before the five out-pointers.
        object_method(b->b_textfield, S("getlayoutinfo"), reinterpret_cast<void *>(ws ? 1 : 0), &l.width, &l.height,
                      &l.lines, &l.minwidth, &l.minheight);
        return l;
    }
    t_jpatcher *p = nullptr;
    t_object *view = nullptr;
};

// ---- construction ----

TEST_F(TextField, ANewFieldHasItsDefaults)
{
    t_jbox *b = box("");
    t_textfield *x = field(b);
    // Capacity counts characters without the terminator: 31 characters in a 32-byte buffer.
    EXPECT_EQ(x->capacity, 31);
    EXPECT_EQ(sysmem_ptrsize(x->text), 32u);
    EXPECT_STREQ(x->text, "");
    EXPECT_EQ(x->owner, &b->b_ob);
    double m[4] = {0, 0, 0, 0};
    // These margins add 4 + 4 to measured widths and 3 + 3 to heights, the 8 and 6 the measuring
    // test adds.
    ASSERT_EQ(textfield_get_textmargins(x, m, m + 1, m + 2, m + 3), NOX_ERR_NONE);
    EXPECT_EQ(std::vector<double>(m, m + 4), (std::vector<double>{4, 3, 4, 3}));
    EXPECT_EQ(std::vector<double>(x->textcolor, x->textcolor + 4), (std::vector<double>{0, 0, 0, 1}));
    EXPECT_EQ(x->emptytext, _sym_nothing);
    const struct {
        const char *name;
        long value;
    } flags[] = {
        {"editwhenunlocked", 0}, {"editonclick", 1}, {"selectallonedit", 1}, {"noactivate", 0},
        {"readonly", 0},         {"wordwrap", 1},    {"useellipsis", 0},     {"autoscroll", 0},
        {"wantsreturn", 1},      {"wantstab", 0},    {"autofixwidth", 0},    {"isediting", 0},
        {"underline", 0},        {"dontsave", 0},    {"visible", 1},         {"ready", 1}, // the box made it ready
        {"justification", 1},
    };
    // Each flag is read back by its attribute name; a failure prints that name.
    for (const auto &f : flags)
        EXPECT_EQ(object_attr_getlong(x, S(f.name)), f.value) << f.name;
    // The attributes only the field and its box write.
    for (const char *name : {"owner", "editview", "ready"})
        EXPECT_FALSE(object_attr_usercanset(x, S(name))) << name;
    // The ready attribute refuses an ordinary setter, which returns an error and leaves the value
    // at 1; the notification test below gets round this with the internal setter.
    EXPECT_NE(object_attr_setlong(x, S("ready"), 0), NOX_ERR_NONE);
    EXPECT_EQ(x->ready, 1);
    object_free(b);
}

TEST_F(TextField, ConstructionNeedsAnOwnerAndTakesTheDictionarysText)
{
    // No argument at all, and a number where the owner should be, both fail and each prints the
    // same console line, hence exactly two lines.
    EXPECT_EQ(object_new_typed(_sym_nobox, S("textfield"), 0, nullptr), nullptr);
    t_atom bad;
    atom_setlong(&bad, 3);
    EXPECT_EQ(object_new_typed(_sym_nobox, S("textfield"), 1, &bad), nullptr);
    Strings lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string &l : lines)
        EXPECT_NE(l.find("textfield_new: first parameter needs to be the owner."), std::string::npos) << l;

    t_jbox *b = box("");
    t_dictionary *d = dictionary_new();
    dictionary_appendstring(d, S("text"), "from the dictionary");
    t_atom a[2];
    atom_setobj(a, b);
    atom_setobj(a + 1, d);
    // An owner and a dictionary as the second argument: the field takes its text from the
    // dictionary's "text" entry.
    auto *x = static_cast<t_textfield *>(object_new_typed(_sym_nobox, S("textfield"), 2, a));
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->text, "from the dictionary");
    // Made directly rather than by its box, the field stays not ready until someone readies it.
    EXPECT_EQ(x->ready, 0);
    t_dictionary *out = dictionary_new();
    // Writing the field back out puts its text under the same "text" key.
    object_method(x, S("appendtodictionary"), out);
    const char *saved = nullptr;
    ASSERT_EQ(dictionary_getstring(out, S("text"), &saved), NOX_ERR_NONE);
    EXPECT_STREQ(saved, "from the dictionary");
    object_free(out);
    // The field goes before the dictionary and the box that owns it.
    object_free(x);
    object_free(d);
    object_free(b);
}

// ---- the text ----

TEST_F(TextField, TextOperationsGiveExactTextsAndCapacities)
{
    // Forty characters, more than the default 31, to force the buffer to grow.
    const std::string longer(40, 'x');
    const struct {
        const char *start;
        const char *op;
        std::string arg;
        std::string text;
        long capacity;
    } cases[] = {
        {"abc", "settext", "abcd", "abcd", 31},
        {"abc", "settext", longer, longer, 40},
        {"abc", "settext", "", "", 31},
        {"abc", "appendtext", "def", "abcdef", 31},
        {"abc", "appendtext", longer, "abc" + longer, 43},
        {"abc", "prependtext", "xy", "xyabc", 31},
        {"abc", "prependtext", longer, longer + "abc", 43},
        {"", "prependtext", "only", "only", 31},
    };
    // Growth goes to the exact length: 40 for the long text, 3 + 40 = 43 when appended or
    // prepended to "abc"; setting a shorter or empty text leaves 31, so capacity never shrinks
    // here.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.arg);
        t_jbox *b = box(c.start);
        EXPECT_EQ(result(object_method(b->b_textfield, S(c.op), const_cast<char *>(c.arg.c_str()))), 0);
        EXPECT_EQ(text(b), c.text);
        EXPECT_EQ(field(b)->capacity, c.capacity);
        // The buffer holds at least one byte more than the capacity, for the terminator.
        EXPECT_GE(static_cast<long>(sysmem_ptrsize(field(b)->text)), c.capacity + 1);
        object_free(b);
    }
}

TEST_F(TextField, ResizingBelowTheTextKeepsATerminatedPrefix)
{
    t_jbox *b = box("hello world");
    // Shrinking to 5 cuts "hello world" to "hello" and still terminates it.
    EXPECT_EQ(result(object_method(b->b_textfield, S("resizetextbuffer"), reinterpret_cast<void *>(5))), 0);
    EXPECT_EQ(field(b)->capacity, 5);
    EXPECT_EQ(text(b), "hello");
    EXPECT_EQ(result(object_method(b->b_textfield, S("resizetextbuffer"), reinterpret_cast<void *>(64))), 0);
    EXPECT_EQ(text(b), "hello");
    EXPECT_EQ(field(b)->capacity, 64);
    // A negative size is refused with -1 and changes neither text nor capacity.
    EXPECT_EQ(result(object_method(b->b_textfield, S("resizetextbuffer"), reinterpret_cast<void *>(-1))), -1);
    EXPECT_EQ(text(b), "hello");
    // Text taken from the buffer itself.
    EXPECT_EQ(textfield_appendtext(field(b), field(b)->text), 0);
    EXPECT_EQ(text(b), "hellohello");
    EXPECT_EQ(textfield_settext(field(b), field(b)->text + 5), 0);
    EXPECT_EQ(text(b), "hello");
    // A null text or a null field is refused with -1.
    EXPECT_EQ(textfield_settext(field(b), nullptr), -1);
    EXPECT_EQ(textfield_settext(nullptr, "x"), -1);
    object_free(b);
}

TEST_F(TextField, TextChangesAreAnnouncedOnceAndOnlyWhenReady)
{
    t_jbox *b = box("one");
    // Setting the same text again sends nothing, so two identical settext calls give one notice,
    // while each append and prepend sends its own.
    object_method(b->b_textfield, S("settext"), const_cast<char *>("two"));
    object_method(b->b_textfield, S("settext"), const_cast<char *>("two"));
    EXPECT_EQ(notices(), (Strings{"textchanged"}));
    object_method(b->b_textfield, S("appendtext"), const_cast<char *>("!"));
    object_method(b->b_textfield, S("prependtext"), const_cast<char *>("!"));
    EXPECT_EQ(notices(), (Strings{"textchanged", "textchanged"}));
    // A field that is not ready yet tells nobody, attribute changes included.
    t_atom owner;
    atom_setobj(&owner, b);
    // A field made directly with the box as owner is not ready, so neither its text nor its colour
    // change reaches the view.
    auto *x = static_cast<t_textfield *>(object_new_typed(_sym_nobox, S("textfield"), 1, &owner));
    ASSERT_NE(x, nullptr);
    textfield_settext(x, "quiet");
    const t_jrgba red = {1, 0, 0, 1};
    textfield_set_textcolor(x, &red);
    EXPECT_EQ(notices(), Strings{});
    object_free(x);
    object_free(b);
}

// ---- measuring ----

TEST_F(TextField, MeasuringFollowsTheMarginsWrappingAndEditing)
{
    const std::string line = "a line long enough to need wrapping at eighty units";
    t_jbox *b = box(line.c_str());
    // Made from the box's font attributes so the reference measurements match the field's;
    // destroyed at the end.
    t_jfont *font = jbox_createfont(b);
    ASSERT_NE(font, nullptr);
    double emw = 0, emh = 0;
    jfont_get_em_dimensions(font, &emw, &emh);

    // Without wrapping: the full width plus the margins (4 + 4).
    textfield_set_wordwrap(b->b_textfield, 0);
    double w = 0, h = 0;
    long n = 0;
    // The reference measure for one unwrapped line uses a width too wide to wrap.
    jfont_text_measuretext_wrapped(font, line.c_str(), 1e9, 1, &w, &h, &n);
    Layout l = measure(b, 80.);
    // Rounding up after taking off 0.0001 absorbs float noise: a width of 52.00005 counts as 52,
    // not 53, then the margins add 8.
    EXPECT_EQ(l.width, std::ceil(w - 0.0001) + 8.);
    EXPECT_EQ(l.height, std::ceil(h - 0.0001) + 6.);
    EXPECT_EQ(l.lines, 1);
    // The minimum size is one em plus the margins.
    EXPECT_EQ(l.minwidth, std::ceil(emw - 0.0001) + 8.);
    EXPECT_EQ(l.minheight, std::ceil(emh - 0.0001) + 6.);

    // Wrapped at 80 less the margins.
    textfield_set_wordwrap(b->b_textfield, 1);
    // 72 is the requested 80 less the 4 + 4 margins, the width the field wraps at.
    jfont_text_measuretext_wrapped(font, line.c_str(), 72., 1, &w, &h, &n);
    l = measure(b, 80.);
    EXPECT_GT(l.lines, 1);
    EXPECT_EQ(l.lines, n);
    EXPECT_EQ(l.width, std::ceil(w - 0.0001) + 8.);
    // A width below one em grows to it.
    l = measure(b, 1., 1.);
    EXPECT_GE(l.lines, 1);

    // While editing, a text ending in a line break measures as if an M followed it.
    object_method(b->b_textfield, S("settext"), const_cast<char *>("ab\n"));
    const double plain = measure(b, 200.).height;
    // Giving the field an edit view starts editing, which changes how a trailing line break is
    // measured.
    object_method(b->b_textfield, S("seteditview"), view);
    EXPECT_EQ(field(b)->isediting, 1);
    // 192 is 200 less the margins; the added M gives the empty last line a height, so "ab\n"
    // counts as two lines.
    jfont_text_measuretext_wrapped(font, "ab\nM", 192., 1, &w, &h, &n);
    l = measure(b, 200.);
    EXPECT_EQ(l.height, std::ceil(h - 0.0001) + 6.);
    EXPECT_EQ(l.lines, 2);
    EXPECT_GE(l.height, plain);
    // A null edit view ends editing and clears the stored view.
    object_method(b->b_textfield, S("seteditview"), nullptr);
    EXPECT_EQ(field(b)->isediting, 0);
    EXPECT_EQ(field(b)->editview, nullptr);
    jfont_destroy(font);
    object_free(b);
}

TEST_F(TextField, TheSecondMeasurementComesFromTheCache)
{
    t_jbox *b = box("cached text");
    t_object *tf = b->b_textfield;
    measure(b, 100.);
    // textfield_measurecount counts real measurements, so an unchanged count shows the repeat
    // request came from the cache.
    const long first = textfield_measurecount(tf);
    const Layout a = measure(b, 100.);
    EXPECT_EQ(textfield_measurecount(tf), first);
    const Layout again = measure(b, 100.);
    EXPECT_EQ(again.width, a.width);
    EXPECT_EQ(again.lines, a.lines);
    // Whatever may change the size measures again; so does what hands the buffer out.
    const struct {
        const char *what;
        void (*change)(t_object *);
        bool remeasures;
    } cases[] = {
        {"same request", [](t_object *) {}, false},
        {"textmargins", [](t_object *f) { textfield_set_textmargins(f, 2, 2, 2, 2); }, true},
        {"getptr", [](t_object *f) { object_method(f, gensym("getptr")); }, true},
        {"gettextptr",
         [](t_object *f) {
             char *t = nullptr;
             object_method(f, gensym("gettextptr"), &t, nullptr);
         },
         true},
        {"settext", [](t_object *f) { object_method(f, gensym("settext"), const_cast<char *>("new")); }, true},
        {"textcolor",
         [](t_object *f) {
             const t_jrgba c = {0, 0, 1, 1};
             textfield_set_textcolor(f, &c);
         },
         false},
        {"wordwrap", [](t_object *f) { textfield_set_wordwrap(f, 0); }, true},
        {"useellipsis", [](t_object *f) { textfield_set_useellipsis(f, 1); }, true},
        {"justification", [](t_object *f) { object_attr_setlong(f, gensym("justification"), 4); }, true},
        {"getptr_forview", [](t_object *f) { object_method(f, gensym("getptr_forview"), nullptr); }, false},
        {"the box's fontsize",
         [](t_object *f) { object_attr_setfloat(reinterpret_cast<t_textfield *>(f)->owner, gensym("fontsize"), 17.); },
         true},
        {"the box's fontname",
         [](t_object *f) {
             object_attr_setsym(reinterpret_cast<t_textfield *>(f)->owner, gensym("fontname"), gensym("DejaVu Serif"));
         },
         true},
        {"underline", [](t_object *f) { object_attr_setlong(f, gensym("underline"), 1); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Refills the cache, so the count difference reflects the change alone.
        measure(b, 100.);
        const long before = textfield_measurecount(tf);
        c.change(tf);
        measure(b, 100.);
        EXPECT_EQ(textfield_measurecount(tf) - before, c.remeasures ? 1 : 0);
    }
    // Another width or flag measures again as well.
    textfield_set_wordwrap(tf, 1);
    measure(b, 100.);
    long before = textfield_measurecount(tf);
    measure(b, 150.);
    measure(b, 150., 10., false);
    // The new width measures once, and the same width with the wrap flag off measures once more:
    // two in all.
    EXPECT_EQ(textfield_measurecount(tf) - before, 1 + 1);
    object_free(b);
}

// ---- layouts and painting ----

std::string layout_text(t_jtextlayout *l)
{
    // Characters beyond ASCII become '?', so layouts compare as plain byte strings.
    std::string s;
    for (long i = 0; i < jtextlayout_getnumchars(l); i++) {
        long c = 0;
        jtextlayout_getchar(l, i, &c);
        s += c < 128 ? static_cast<char>(c) : '?';
    }
    return s;
}

TEST_F(TextField, LayoutsUseTheBoxsTextAndTheFlags)
{
    painttest::Canvas canvas(220, 60);
    // A paint view drawing into the canvas's graphics context; newtextlayout builds its layouts
    // against it.
    painttest::PaintView *pv = painttest::paintview_new(canvas.g);
    t_object *v = &pv->ob;
    const std::string words = "several words that wrap over more than one line";
    t_jbox *b = box(words.c_str(), "@patching_rect 0 0 80 60");
    // For each pair of wordwrap and useellipsis, whether the layout must fit on one line and end
    // in the ellipsis.
    const struct {
        char wordwrap, useellipsis;
        bool oneline;
        bool ellipsis;
    } cases[] = {
        {1, 0, false, false},
        {0, 0, true, false},
        {0, 1, true, true},
        {1, 1, true, true}, // the ellipsis flag (3) holds the one-line bit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.wordwrap) + " " + std::to_string(c.useellipsis));
        textfield_set_wordwrap(b->b_textfield, c.wordwrap);
        textfield_set_useellipsis(b->b_textfield, c.useellipsis);
        t_jtextlayout *l = nullptr;
        // Returns 0 and fills the out-pointer with a layout the caller then destroys.
        ASSERT_EQ(result(object_method(b->b_textfield, S("newtextlayout"), v, &l)), 0);
        ASSERT_NE(l, nullptr);
        long lines = 0;
        jtextlayout_measuretext(l, 0, -1, 0, nullptr, nullptr, &lines);
        EXPECT_EQ(lines == 1, c.oneline) << lines;
        long last = 0;
        jtextlayout_getchar(l, jtextlayout_getnumchars(l) - 1, &last);
        // A last character of '.' is the sign that the text was cut with an ellipsis.
        EXPECT_EQ(last == '.', c.ellipsis);
        jtextlayout_destroy(l);
    }
    // An empty text shows the placeholder; a box class's own text comes first.
    object_method(b->b_textfield, S("settext"), const_cast<char *>(""));
    // With the text empty, the layout shows this placeholder instead.
    object_attr_setsym(b->b_textfield, S("emptytext"), S("placeholder"));
    textfield_set_wordwrap(b->b_textfield, 1);
    textfield_set_useellipsis(b->b_textfield, 0);
    t_jtextlayout *l = nullptr;
    object_method(b->b_textfield, S("newtextlayout"), v, &l);
    EXPECT_EQ(layout_text(l), "placeholder");
    jtextlayout_destroy(l);
    // Without an out-pointer there is nowhere to put the layout, and the call returns -1.
    EXPECT_EQ(result(object_method(b->b_textfield, S("newtextlayout"), v, nullptr)), -1);

    t_dictionary *d = dictionary_fromtext("@patching_rect 0 0 80 20");
    t_jbox *own = nox_test_box_fromdictionary(p, "tfviewtextbox", d);
    object_free(d);
    ASSERT_TRUE(own && own->b_textfield);
    // This field's text is "field", yet its layout shows the box's own "shown".
    object_method(own->b_textfield, S("settext"), const_cast<char *>("field"));
    l = nullptr;
    object_method(own->b_textfield, S("newtextlayout"), v, &l);
    EXPECT_EQ(layout_text(l), "shown");
    jtextlayout_destroy(l);
    object_free(own);
    object_free(b);
    object_free(pv);
}

// Pixels of the canvas whose colour is near the given one.
long pixels_near(const painttest::Canvas &c, int w, int h, juce::Colour want)
{
    // Counts pixels that are mostly opaque (alpha above 200) and within 7 of the wanted colour in
    // each channel, so (250, 5, 3) counts as red.
    long n = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const juce::Colour a = c.at(x, y);
            if (a.getAlpha() > 200 && std::abs(a.getRed() - want.getRed()) < 8 &&
                std::abs(a.getGreen() - want.getGreen()) < 8 && std::abs(a.getBlue() - want.getBlue()) < 8)
                n++;
        }
    return n;
}

TEST_F(TextField, PaintingDrawsTheTextOrThePlaceholderInGrey)
{
    // The expected colour is the red set below for real text, or mid grey for the placeholder;
    // drawn says whether more than 20 pixels of that colour appear.
    const struct {
        const char *text;
        const char *emptytext;
        bool editing;
        juce::Colour colour;
        bool drawn;
    } cases[] = {
        {"HHHH", "", false, juce::Colour(255, 0, 0), true},
        {"", "EMPTY", false, juce::Colour(128, 128, 128), true},
        {"", "", false, juce::Colour(128, 128, 128), false},
        {"HHHH", "", true, juce::Colour(255, 0, 0), false}, // the editing view's editor shows it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + "/" + c.emptytext);
        painttest::Canvas canvas(120, 40);
        painttest::PaintView *pv = painttest::paintview_new(canvas.g);
        // A 20 point font makes the text cover well over the 20-pixel threshold.
        t_jbox *b = box(c.text, "@patching_rect 0 0 120 40 @fontsize 20");
        const t_jrgba red = {1, 0, 0, 1};
        textfield_set_textcolor(b->b_textfield, &red);
        object_attr_setsym(b->b_textfield, S("emptytext"), S(c.emptytext));
        if (c.editing)
            object_method(b->b_textfield, S("seteditview"), &pv->ob);
        object_method(b->b_textfield, S("paint"), &pv->ob);
        EXPECT_EQ(pixels_near(canvas, 120, 40, c.colour) > 20, c.drawn);
        object_free(b);
        object_free(pv);
    }
    // A view that is not painting gets nothing, and a huge font paints in bounded time.
    painttest::PaintView *idle = painttest::paintview_new(nullptr);
    // A font size of a million points checks that painting still ends within five seconds.
    t_jbox *b = box("WWWW", "@patching_rect 0 0 120 40 @fontsize 1000000");
    object_method(b->b_textfield, S("paint"), &idle->ob);
    painttest::Canvas canvas(120, 40);
    painttest::PaintView *pv = painttest::paintview_new(canvas.g);
    const auto start = std::chrono::steady_clock::now();
    object_method(b->b_textfield, S("paint"), &pv->ob);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    object_free(b);
    object_free(pv);
    object_free(idle);
}

// ---- notifications ----

TEST_F(TextField, AttributeChangesBecomeBoxNotificationsOnceReady)
{
    // Each setter sends one box notice named after its attribute; autofixwidth and emptytext send
    // none.
    t_jbox *b = box("notify");
    t_object *tf = b->b_textfield;
    const t_jrgba blue = {0, 0, 1, 1};
    const struct {
        const char *what;
        void (*change)(t_object *, const t_jrgba *);
        Strings sent;
    } cases[] = {
        {"textcolor", [](t_object *f, const t_jrgba *c) { textfield_set_textcolor(f, c); }, {"textcolor"}},
        {"textmargins", [](t_object *f, const t_jrgba *) { textfield_set_textmargins(f, 1, 1, 1, 1); }, {"textmargins"}},
        {"wordwrap", [](t_object *f, const t_jrgba *) { textfield_set_wordwrap(f, 0); }, {"wordwrap"}},
        {"readonly", [](t_object *f, const t_jrgba *) { textfield_set_readonly(f, 1); }, {"readonly"}},
        {"editonclick", [](t_object *f, const t_jrgba *) { textfield_set_editonclick(f, 0); }, {"editonclick"}},
        {"autofixwidth", [](t_object *f, const t_jrgba *) { textfield_set_autofixwidth(f, 1); }, {}},
        {"emptytext", [](t_object *f, const t_jrgba *) { object_attr_setsym(f, gensym("emptytext"), gensym("e")); }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The same blue reaches every case, though only the colour case uses it.
        c.change(tf, &blue);
        EXPECT_EQ(notices(), c.sent);
    }
    object_free(b);

    // A ready field whose box is in no patcher says so.
    t_jbox fake = {};
    t_atom owner;
    atom_setobj(&owner, &fake);
    auto *x = static_cast<t_object *>(object_new_typed(_sym_nobox, S("textfield"), 1, &owner));
    ASSERT_NE(x, nullptr);
    // The internal setter readies the field, which the ordinary setter refuses.
    object_attr_setlong_internal(x, S("ready"), 1);
    // Cleared so only the message from this colour change is checked.
    nox_test_console_clear();
    textfield_set_textcolor(x, &blue);
    EXPECT_TRUE(nox_test_console_contains("textfield_notify: no patcher."));
    object_free(x);
}

} // namespace
