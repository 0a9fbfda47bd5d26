// The code box without a display, with stand-in views that hold its components as a patcher view
// does: the code saved only once there is one, code loaded into a view without making the patcher
// modified, a closing view's edits kept, "setcode", error annotations, highlight ranges, drawer mode
// and mouse taking, the sidebar form and the margin.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/CodeTokenisers.h"
#include "jpatcherlib/components/codebox.h"
#include "jpatcherlib/components/tests/codebox_compile_spy.h"
#include "jpatcherlib/components/jed.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace codebox_test {

using codebox_spy::CompileSpy;
using codebox_spy::new_compile_spy;

t_symbol *S(const char *s) { return gensym(s); }
// Passes a function through void (*)(void) to the kernel's method type so that a captureless
// lambda of any signature can be registered; callers write a leading + to turn the lambda into a
// plain function pointer.
template <typename F> method fn(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// A stand-in patcher view: "locked", "zoomfactor" and "rect" attributes; it holds the box's
// contained component and deletes it when it lets the box go, as the patcher view does.
struct FakeView {
    // Object header first, so that kernel calls can take a FakeView pointer as an object.
    t_object ob;
    // Slot whose offset view_class registers with class_obexoffset_set.
    void *obex;
    char locked;
    double zoomfactor;
    double rect[4];
    // The component the box handed over through "setcontainedcomponent". The view owns it, and
    // close deletes it after every box has let the view go.
    juce::Component *contained;
};

// Builds and registers the class on the first call only. Later calls return the cached class, so
// every test shares one class.
t_noxclass *view_class()
{
    static t_noxclass *c = nullptr;
    if (c)
        return c;
    c = class_new("codeboxfakeview", nullptr, nullptr, sizeof(FakeView), nullptr, 0);
    class_obexoffset_set(c, offsetof(FakeView, obex));
    class_addattr(c, attr_offset_new("locked", _sym_char, 0, nullptr, nullptr, offsetof(FakeView, locked)));
    class_addattr(c, attr_offset_new("zoomfactor", _sym_float64, 0, nullptr, nullptr, offsetof(FakeView, zoomfactor)));
    // Four float64 values. open fills only width [2] and height [3], which drawer mode copies into
    // the box's rect.
    class_addattr(c, attr_offset_array_new("rect", _sym_float64, 4, 0, nullptr, nullptr, 0, offsetof(FakeView, rect)));
    // The view reports no component of its own and writes null whenever it is asked for one.
    class_addmethod(c, fn(+[](FakeView *, juce::Component **out) -> void * {
                        if (out)
                            *out = nullptr;
                        return nullptr;
                    }),
                    "getcomponent", atomtype_private, 0);
    // Replaces any earlier pointer without deleting it; ownership stays with whoever called close.
    class_addmethod(c, fn(+[](FakeView *v, t_object *, juce::Component *comp) -> void * {
                        v->contained = comp;
                        return nullptr;
                    }),
                    "setcontainedcomponent", atomtype_private, 0);
    class_addmethod(c, fn(+[](FakeView *v, t_object *, juce::Component **out) -> void * {
                        if (out)
                            *out = v->contained;
                        return nullptr;
                    }),
                    "getcontainedcomponent", atomtype_private, 0);
    class_register(_sym_nobox, c);
    return c;
}

class CodeBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The patcher kernel has to boot and the editor class has to exist before any code box or
        // view is made.
        nox_test_boot_patcher();
        jed_initclass();
        patcher = nox_test_patcher_new();
        ASSERT_NE(patcher, nullptr);
    }
    // Views are closed first, so each box drops its parts for a view and the components are
    // deleted before the boxes and the patcher are freed.
    void TearDown() override
    {
        for (FakeView *v : views)
            close(v);
        for (t_codebox *b : boxes)
            object_free(b);
        object_free(patcher);
    }
    t_codebox *box(const char *attrs = "")
    {
        // A null box is not recorded, so TearDown never frees it.
        auto *b = reinterpret_cast<t_codebox *>(nox_test_box_new(patcher, "codebox", attrs));
        if (b)
            boxes.push_back(b);
        return b;
    }
    // Loads the code through a dictionary, as a saved patcher would. This leaves the box with code
    // but no view yet.
    t_codebox *box_with_code(const char *code)
    {
        t_dictionary *d = dictionary_new();
        dictionary_appendstring(d, S("code"), code);
        auto *b = reinterpret_cast<t_codebox *>(nox_test_box_fromdictionary(patcher, "codebox", d));
        object_free(d);
        if (b)
            boxes.push_back(b);
        return b;
    }
    // The view is 300 by 200, but the component is then set to 200 by 150. The layout checks below
    // assume that size.
    FakeView *open(t_codebox *b, char locked = 1)
    {
        auto *v = static_cast<FakeView *>(object_alloc(view_class()));
        v->locked = locked;
        v->zoomfactor = 1.;
        v->rect[2] = 300.;
        v->rect[3] = 200.;
        v->contained = nullptr;
        views.push_back(v);
        // The box answers by making its component and handing it back through
        // "setcontainedcomponent", which fills contained.
        object_method(b, S("newpatcherview"), v);
        if (v->contained)
            v->contained->setBounds(0, 0, 200, 150);
        return v;
    }
    // The view lets its boxes go and deletes their components.
    void close(FakeView *v)
    {
        // Every box hears about the view, including boxes that never opened it.
        for (t_codebox *b : boxes)
            object_method(b, S("freepatcherview"), v);
        delete v->contained;
        v->contained = nullptr;
        object_free(v);
    }
    // Removing the view from the list first keeps TearDown from closing it a second time.
    void close_now(FakeView *v)
    {
        views.erase(std::remove(views.begin(), views.end(), v), views.end());
        close(v);
    }
    static CodeBoxComponent *comp(FakeView *v) { return dynamic_cast<CodeBoxComponent *>(v->contained); }
    static std::string text(FakeView *v)
    {
        return comp(v)->getEditor().getDocument().getAllContent().toStdString();
    }
    static std::string saved(t_codebox *b)
    {
        t_dictionary *d = dictionary_new();
        object_method(b, S("jsave"), d);
        const char *code = nullptr;
        // "(none)" stands for a save with no "code" key or with a null string. This is what a box
        // writes before it has had a view.
        std::string out = dictionary_getstring(d, S("code"), &code) == NOX_ERR_NONE && code ? code : "(none)";
        object_free(d);
        return out;
    }
    void notify_attr(t_codebox *b, FakeView *v, const char *name)
    {
        // Sends the view's own attribute-modified notification, with the attribute object as data,
        // as a real view does when that attribute changes.
        object_method(b, S("notify"), _sym_nothing, _sym_attr_modified, v, object_attr_get(v, S(name)));
    }

    // A member, so it is built before SetUp and torn down after TearDown, around every component
    // the test makes.
    juce::ScopedJuceInitialiser_GUI gui;
    t_jpatcher *patcher = nullptr;
    std::vector<t_codebox *> boxes;
    std::vector<FakeView *> views;
};

TEST_F(CodeBoxTest, DefaultsAndCodeSavedOnlyOnceThereIsAView)
{
    t_codebox *b = box();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->syntax, S(".js"));
    EXPECT_EQ(b->margin, 4);
    EXPECT_EQ(b->insidebar, 0);
    EXPECT_EQ(b->dirty, 0);
    // The code is not saved until a view exists, even for a freshly made box.
    EXPECT_EQ(saved(b), "(none)");
    FakeView *v = open(b);
    ASSERT_NE(comp(v), nullptr);
    comp(v)->getEditor().getCodeEditor().insertTextAtCaret("post(1);");
    EXPECT_EQ(b->dirty, 1);
    EXPECT_EQ(saved(b), "post(1);");
}

TEST_F(CodeBoxTest, LoadedCodeLeavesTheBoxCleanAndAClosingViewKeepsItsEdits)
{
    t_codebox *b = box_with_code("var a;");
    FakeView *v = open(b);
    EXPECT_EQ(text(v), "var a;");
    EXPECT_EQ(b->dirty, 0);
    EXPECT_NE(dynamic_cast<JSCodeTokeniser *>(comp(v)->getEditor().getTokeniser()), nullptr);
    comp(v)->getEditor().getCodeEditor().insertTextAtCaret("edited ");
    EXPECT_EQ(b->dirty, 1);
    // Closing the view copies the editor's text back into b->code. Without that, the edit would be
    // lost with the component.
    close_now(v);
    EXPECT_STREQ(b->code, "edited var a;");
    EXPECT_EQ(saved(b), "edited var a;");
    // A second view shows what the first left.
    FakeView *w = open(b);
    EXPECT_EQ(text(w), "edited var a;");
}

TEST_F(CodeBoxTest, SetCodeReachesEveryView)
{
    t_codebox *b = box_with_code("old");
    FakeView *v = open(b), *w = open(b);
    t_string *s = string_new("new code");
    object_method(b, S("setcode"), s);
    object_free(s);
    EXPECT_EQ(text(v), "new code");
    EXPECT_EQ(text(w), "new code");
    EXPECT_STREQ(b->code, "new code");
    // A null string empties the box and every view.
    object_method(b, S("setcode"), nullptr);
    EXPECT_EQ(text(v), "");
    EXPECT_EQ(text(w), "");
    EXPECT_STREQ(b->code, "");
}

TEST_F(CodeBoxTest, ErrorsAnnotateEveryViewAndViewsMadeLater)
{
    t_codebox *b = box_with_code("a\nb\nc\n");
    FakeView *v = open(b);
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, S("line"), 2);
    dictionary_appendstring(d, S("msg"), "bad");
    t_atom a;
    atom_setobj(&a, d);
    object_method_typed(b, S("seterror"), 1, &a, nullptr);
    object_free(d);
    // Opened after the error, this view still gets the annotation, so errors are kept on the box
    // in b->errors and replayed on each new view.
    FakeView *w = open(b);
    EXPECT_EQ(comp(v)->getEditor().getAnnotationComponent().getNumAnnotations(), 1);
    EXPECT_EQ(comp(w)->getEditor().getAnnotationComponent().getNumAnnotations(), 1);
    EXPECT_EQ(comp(w)->getEditor().getAnnotationComponent().getAnnotation(0)->getLine(), 2);
    object_method(b, S("clearerrors"));
    EXPECT_EQ(comp(v)->getEditor().getAnnotationComponent().getNumAnnotations(), 0);
    EXPECT_EQ(comp(w)->getEditor().getAnnotationComponent().getNumAnnotations(), 0);
    EXPECT_EQ(linklist_getsize(b->errors), 0);
}

TEST_F(CodeBoxTest, HighlightRangeNeedsFourNumbersAndMarksOneView)
{
    t_codebox *b = box_with_code("first line\nsecond line\n");
    FakeView *v = open(b), *w = open(b);
    // Renders the editor to an image. same compares the images pixel by pixel over p's size, so
    // equal bounds are assumed.
    auto picture = [](FakeView *view) {
        JedCodeEditorComponent &ed = comp(view)->getEditor().getCodeEditor();
        return ed.createComponentSnapshot(ed.getLocalBounds(), false);
    };
    auto same = [](const juce::Image &p, const juce::Image &q) {
        for (int y = 0; y < p.getHeight(); y++)
            for (int x = 0; x < p.getWidth(); x++)
                if (p.getPixelAt(x, y) != q.getPixelAt(x, y))
                    return false;
        return true;
    };
    const juce::Image v0 = picture(v), w0 = picture(w);
    // The values are {0, 0, 1, 5}. Element 2 is set to 1 and element 3 to 5.
    t_atom a[4]; // line 0, index 0 to line 1, index 5
    for (int i = 0; i < 4; i++)
        atom_setlong(a + i, i == 2 ? 1 : i == 3 ? 5 : 0);
    // With only three atoms the range is ignored and the picture stays the same.
    object_method_typed(b, S("highlight_range"), 3, a, nullptr);
    EXPECT_TRUE(same(picture(v), v0));
    object_method_typed(b, S("highlight_range"), 4, a, nullptr);
    EXPECT_FALSE(same(picture(v), v0));
    // Only view v is marked; view w's picture is unchanged.
    EXPECT_TRUE(same(picture(w), w0));
    object_method(b, S("clear_highlights"));
    EXPECT_TRUE(same(picture(v), v0));
}

TEST_F(CodeBoxTest, DrawerModeFollowsTheViewAndLetsTheEditorTakeClicks)
{
    t_codebox *b = box_with_code("x");
    FakeView *v = open(b, 1);
    auto takes = [](FakeView *view) {
        bool self = false, children = false;
        comp(view)->getEditor().getAnnotationComponent().getInterceptsMouseClicks(self, children);
        // Takes clicks only when the annotation component intercepts both for itself and for its
        // children.
        return self && children;
    };
    EXPECT_FALSE(takes(v)); // locked: clicks reach the frame only
    v->locked = 0;
    notify_attr(b, v, "locked");
    EXPECT_TRUE(takes(v));
    v->locked = 1;
    notify_attr(b, v, "locked");
    EXPECT_FALSE(takes(v));

    // Drawer mode lets the editor take clicks even in a locked view. Before this, locked meant no
    // clicks.
    object_attr_setchar(b, S("drawermode"), 1);
    notify_attr(b, v, "locked");
    EXPECT_TRUE(takes(v));
    v->rect[2] = 480.;
    v->rect[3] = 320.;
    notify_attr(b, v, "rect");
    t_rect r = {};
    // In drawer mode the box fills the view: 480 by 320 at the origin, following the new rect.
    jbox_get_rect_for_view(b, &v->ob, &r);
    EXPECT_EQ(r.x, 0.);
    EXPECT_EQ(r.y, 0.);
    EXPECT_EQ(r.width, 480.);
    EXPECT_EQ(r.height, 320.);
}

TEST_F(CodeBoxTest, InsideSidebarAtViewCreationHasNoFrameIsReadOnlyAndTheButtonIsInert)
{
    t_codebox *b = box_with_code("x");
    CompileSpy *spy = new_compile_spy();
    ASSERT_NE(spy, nullptr);
    // Set directly, and reset to null before the spy is freed, so the box never keeps a freed
    // target.
    b->compiletarget = &spy->ob;
    object_attr_setlong(b, S("insidebar"), 5);
    // Any nonzero value is stored as 1.
    EXPECT_EQ(b->insidebar, 1);
    FakeView *v = open(b);
    CodeBoxComponent *c = comp(v);
    EXPECT_TRUE(c->isInsideSidebar());
    EXPECT_TRUE(c->getEditor().getCodeEditor().isReadOnly());
    // Without top and bottom bands.
    EXPECT_EQ(c->getEditor().getAnnotationComponent().getBounds(), juce::Rectangle<int>(4, 0, 192, 150));
    // In the sidebar the box still forwards "compile", and evaluate also forwards it, so the count
    // reaches 2.
    object_method(b, S("compile"));
    EXPECT_EQ(spy->compiled, 1);
    c->evaluate(); // Ctrl-Return still asks
    EXPECT_EQ(spy->compiled, 2);

    // A framed view's button sends "compile"; changing insidebar later changes the frame only.
    object_attr_setlong(b, S("insidebar"), 0);
    FakeView *w = open(b);
    EXPECT_FALSE(comp(w)->getEditor().getCodeEditor().isReadOnly());
    // Turning insidebar off drops the sidebar form of the existing view, but that view stays
    // read-only. Read-only is fixed when the view is made, so only the new view w can be edited.
    EXPECT_FALSE(c->isInsideSidebar());
    EXPECT_TRUE(c->getEditor().getCodeEditor().isReadOnly());
    b->compiletarget = nullptr;
    object_free(spy);
}

TEST_F(CodeBoxTest, MarginAndZoomLayOutEveryView)
{
    t_codebox *b = box_with_code("x");
    FakeView *v = open(b), *w = open(b);
    // In a 200 by 150 component with margin 4: x = 4, width = 200 - 2*4 = 192, a 16-pixel band on
    // top, and height 150 - 16 - 16 = 118.
    EXPECT_EQ(comp(v)->getEditor().getAnnotationComponent().getBounds(), juce::Rectangle<int>(4, 16, 192, 118));
    // With margin 10, both views lay out again: x = 10 and width = 200 - 20 = 180.
    object_attr_setlong(b, S("margin"), 10);
    for (FakeView *view : {v, w})
        EXPECT_EQ(comp(view)->getEditor().getAnnotationComponent().getBounds(),
                  juce::Rectangle<int>(10, 16, 180, 118));
    // The font height at zoom 1 is taken as the base for the doubled height checked below.
    const float height = comp(v)->getEditor().getCodeEditor().getFont().getHeight();
    v->zoomfactor = 2.;
    notify_attr(b, v, "zoomfactor");
    EXPECT_FLOAT_EQ(comp(v)->getZoom(), 2.f);
    EXPECT_FLOAT_EQ(comp(v)->getEditor().getCodeEditor().getFont().getHeight(), 2.f * height);
    // Zoom 2 doubles both the margin and the bands: x = 20, width = 200 - 40 = 160, top = 32,
    // height = 150 - 64 = 86. View w keeps zoom 1.
    EXPECT_EQ(comp(v)->getEditor().getAnnotationComponent().getBounds(), juce::Rectangle<int>(20, 32, 160, 86));
    EXPECT_FLOAT_EQ(comp(w)->getZoom(), 1.f);
}

} // namespace codebox_test
