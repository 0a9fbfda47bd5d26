// Cord paths and painting, and box layers, drawn into image surfaces through a small view that
// answers what a patcher view answers for them.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jbox_layer.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatchline_draw.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jpatchline_painter.h"
#include "jpatcherlib/ui/tests/paint_canvas.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

#define M(f) nox_kernel_internal::as_method(f)

namespace {

// A view: its current drawing context, device scale and zoom, and the box layers it keeps.
struct View {
    // Must stay the first member: the same pointer is used as a View by the methods below and as
    // &v->ob by the code under test.
    t_object ob;
    // Returned by getjgraphics; the tests point it at a Canvas's context, and null means the view
    // is not painting now.
    t_jgraphics *g;
    double scale;
    double zoomfactor;
    // Created with new in view_new and deleted in view_free, so a View never copies or shares it.
    std::map<std::pair<t_object *, t_symbol *>, t_boxlayer *> *layers;
};
// Built on the first view_new and reused by every later view.
t_noxclass *s_viewclass = nullptr;

void *view_getjgraphics(View *v) { return v->g; }
void view_getdevicescalefactor(View *v, double *s) { *s = v->scale; }
void *view_getboxlayer(View *v, t_object *box, t_symbol *name)
{
    // operator[] inserts a null entry for an unseen (box, name) pair, so the first request makes
    // the layer and later requests return that same layer with its state.
    t_boxlayer *&l = (*v->layers)[{box, name}];
    if (!l)
        l = boxlayer_new(name);
    return l;
}
// Only an existing layer is invalidated; an unknown pair is not created here.
void view_invalidateboxlayer(View *v, t_object *box, t_symbol *name)
{
    auto it = v->layers->find({box, name});
    if (it != v->layers->end())
        object_method(it->second, gensym("invalidate"));
}
// Reaches every layer of the box whatever its name, which is what a null layer name asks for.
void view_invalidateallboxlayers(View *v, t_object *box)
{
    for (auto &e : *v->layers)
        if (e.first.first == box)
            object_method(e.second, gensym("invalidate"));
}
// Frees and erases the entry, so a later getboxlayer makes a fresh, invalid layer.
void view_removeboxlayer(View *v, t_object *box, t_symbol *name)
{
    auto it = v->layers->find({box, name});
    if (it != v->layers->end()) {
        object_free(it->second);
        v->layers->erase(it);
    }
}
void view_free(View *v)
{
    for (auto &e : *v->layers)
        object_free(e.second);
    delete v->layers;
}

View *view_new()
{
    if (!s_viewclass) {
        t_noxclass *c = class_new("testlayerview", nullptr, M(view_free), sizeof(View), nullptr, 0);
        // Every method is registered with the private type, so callers pass raw pointers through
        // object_method.
        const char P = atomtype_private;
        class_addmethod(c, M(view_getjgraphics), "getjgraphics", P, 0);
        class_addmethod(c, M(view_getdevicescalefactor), "getdevicescalefactor", P, 0);
        class_addmethod(c, M(view_getboxlayer), "getboxlayer", P, 0);
        class_addmethod(c, M(view_invalidateboxlayer), "invalidateboxlayer", P, 0);
        class_addmethod(c, M(view_invalidateallboxlayers), "invalidateallboxlayers", P, 0);
        class_addmethod(c, M(view_removeboxlayer), "removeboxlayer", P, 0);
        // Exposes the zoomfactor field as a float64 attribute at its offset, so setting
        // v->zoomfactor directly changes what an attribute read returns.
        class_addattr(c, attr_offset_new("zoomfactor", _sym_float64, 0, nullptr, nullptr, offsetof(View, zoomfactor)));
        class_register(_sym_nobox, c);
        s_viewclass = c;
    }
    auto *v = static_cast<View *>(object_alloc(s_viewclass));
    // A fresh view paints at scale 1 and zoom 1 with no context until a test sets g.
    v->scale = 1.;
    v->zoomfactor = 1.;
    v->layers = new std::map<std::pair<t_object *, t_symbol *>, t_boxlayer *>;
    return v;
}

using painttest::Canvas;

// Source (100, 100) and destination (100, 300): a vertical cord from (109.5, 119) to (109.5, 300).
const char *kPatch = R"({"patcher":{"boxes":[
  {"box":{"noxclass":"testcordbox","id":"obj-1","patching_rect":[100,100,60,20]}},
  {"box":{"noxclass":"testcordbox","id":"obj-2","patching_rect":[100,300,60,20]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

// Each test gets a patch with two boxes and one cord between them, plus one view with no drawing
// context.
class PainterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The kernel and classes are set up before the JSON is read, because the patch
        // instantiates testcordbox boxes and a cord.
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        jpatchline_painter_init();
        jbox_layer_images_init();
        p = nox_test_patcher_fromjson(kPatch);
        ASSERT_TRUE(p);
        // The patch holds exactly one line, so the first line is the cord under test.
        c = reinterpret_cast<t_jpatchline *>(jpatcher_getfirstline(p));
        ASSERT_TRUE(c);
        v = view_new();
    }
    void TearDown() override
    {
        // Views are unlinked before any is freed; v is freed once even when it is in linked, and x
        // != v keeps it from a second free.
        for (View *x : linked)
            jpatcher_unlinkview(p, &x->ob);
        object_free(v);
        for (View *x : linked)
            if (x != v)
                object_free(x);
        object_free(p);
    }
    // Tests a 3 x 3 rectangle centred on (x, y): hit(109.5, 200) tests (108, 198.5, 3, 3). The
    // answer is preset to 99 so a call that never writes it cannot pass for 0 or -1.
    long hit(double x, double y)
    {
        t_atom a[4], r;
        atom_setfloat(a, x - 1.5);
        atom_setfloat(a + 1, y - 1.5);
        atom_setfloat(a + 2, 3);
        atom_setfloat(a + 3, 3);
        atom_setlong(&r, 99);
        jpatchline_hittest(c, 4, a, &r);
        return atom_getlong(&r);
    }
    // Keeps JUCE's GUI side initialised for the life of the fixture, which the image surfaces and
    // canvases use.
    juce::ScopedJuceInitialiser_GUI gui;
    t_jpatcher *p = nullptr;
    t_jpatchline *c = nullptr;
    View *v = nullptr;
    std::vector<View *> linked;
};

TEST_F(PainterTest, CachedPathBoundsAndHitTest)
{
    auto *path = static_cast<t_jpath *>(object_method(c, gensym("getpath")));
    ASSERT_TRUE(path);
    // A second request gives back the same path object.
    EXPECT_EQ(object_method(c, gensym("getpath")), path) << "cached";
    t_rect r;
    object_method(c, gensym("getbounds"), &r);
    // A vertical cord is a straight line from (109.5, 119.5) to (109.5, 300).
    EXPECT_NEAR(r.x, 107.5, 1e-3);
    // The path's bounds grow by 2 on each side: x = 109.5 - 2 = 107.5, y = 119.5 - 2 = 117.5,
    // width 4, height 180.5 + 4 = 184.5.
    EXPECT_NEAR(r.y, 117.5, 1e-3);
    EXPECT_NEAR(r.width, 4., 1e-3);
    EXPECT_NEAR(r.height, 300. - 119.5 + 4., 1e-3);
    // Without bend points the drawn path is tested.
    EXPECT_EQ(hit(109.5, 200), 0);
    EXPECT_EQ(hit(120, 200), -1);
    // A change of the points drops the path; it is built again when asked.
    jpatchline_setcurved(1);
    jpatchline_animatortick();
    object_method(c, gensym("lineup"));
    // lineup leaves no cached path, and the next jpatchline_getpath builds one again.
    EXPECT_EQ(c->drawnpath, nullptr);
    EXPECT_TRUE(jpatchline_getpath(c));
    EXPECT_EQ(hit(109.5, 250), 2) << "with bend points the segments are tested: the last runs to the inlet";
}

TEST_F(PainterTest, DefaultPaintingAndHighlight)
{
    Canvas cv(400, 400);
    v->g = cv.g;
    t_jrgba red = {1., 0., 0., 1.};
    jpatchline_setcolor(c, &red);
    // Called through the class method with the view and both flags 0.
    object_method(c, gensym("paint"), v, 0L, 0L);
    juce::Colour mid = cv.at(109, 200);
    EXPECT_GT(mid.getRed(), 200);
    EXPECT_LT(mid.getGreen(), 60);
    // Column 112 lies past the cord at 109.5 and its outline, so it stays transparent.
    EXPECT_EQ(cv.at(112, 200).getAlpha(), 0) << "beyond the cord's width and outline";
    EXPECT_EQ(cv.at(200, 200).getAlpha(), 0);

    // Selected: the 5-pixel highlight (0, 0.2, 0.8, 0.35) around it; not while the view edits it.
    Canvas sel(400, 400);
    v->g = sel.g;
    // With editactive set the selected cord gets no highlight at column 111; cleared, the bluish
    // glow shows there.
    c->editactive = 1;
    jpatchline_paint(c, &v->ob, 1, 0);
    EXPECT_EQ(sel.at(111, 200).getAlpha(), 0) << "being edited: no highlight";
    c->editactive = 0;
    jpatchline_paint(c, &v->ob, 1, 0);
    juce::Colour glow = sel.at(111, 200);
    EXPECT_GT(glow.getAlpha(), 60);
    EXPECT_GT(glow.getBlue(), glow.getRed());

    // No drawing context: nothing.
    v->g = nullptr;
    // With no context the call has nothing to draw into; the test only asks that it returns.
    jpatchline_paint(c, &v->ob, 1, 0);
}

TEST_F(PainterTest, TypePainters)
{
    // A cord from an untyped outlet whose default painter is "signal" uses the signal painter.
    object_attr_setsym(c, gensym("defpaintmethod"), gensym("signal"));
    ASSERT_TRUE(c->paintmethod);
    EXPECT_EQ(c->paintmethod->a, 3);
    EXPECT_EQ(c->paintmethod->b, 3);

    t_jrgba first, second;
    // Set before the colours are asked for, so the signal colour comes from here.
    p->p_default_sigplcolor = {1., 0.8, 0., 1.};
    // Coloured with the patcher's default cord colour, the cord is not custom coloured: it takes
    // the signal colour.
    jpatchline_setcolor(c, &p->p_default_plcolor);
    EXPECT_EQ(c->customcolor, 0);
    jpatchline_typepaint_colors(c, gensym("signal"), &first, &second);
    const t_jrgba &sig = p->p_default_sigplcolor;
    EXPECT_NEAR(first.red, sig.red, 1e-2);
    EXPECT_NEAR(first.green, sig.green, 1e-2);
    EXPECT_NEAR(first.blue, sig.blue, 1e-2);
    // Custom coloured: that colour; matrix and texture cords draw the base colour dashed.
    t_jrgba green = {0., 1., 0., 1.};
    jpatchline_setcolor(c, &green);
    // For a matrix cord with a custom colour, the second colour is that custom green.
    jpatchline_typepaint_colors(c, gensym("qvr_matrix"), &first, &second);
    EXPECT_NEAR(second.green, 1., 1e-2);
    jpatchline_setcolor(c, &p->p_default_plcolor);
    // With the default colour again, a texture cord's second colour is the fixed one checked
    // below.
    jpatchline_typepaint_colors(c, gensym("qvr_gl_texture"), &first, &second);
    EXPECT_NEAR(second.red, 142. / 255., 1e-2);
    EXPECT_NEAR(second.blue, 243. / 255., 1e-2);

    Canvas cv(400, 400);
    v->g = cv.g;
    jpatchline_paint(c, &v->ob, 0, 0);
    int drawn = 0;
    // Of the 160 rows from 130 to 289 at column 109, more than 100 must be drawn by the type
    // painter.
    for (int y = 130; y < 290; y++)
        drawn += cv.at(109, y).getAlpha() > 0;
    EXPECT_GT(drawn, 100);
}

TEST_F(PainterTest, BoxLayers)
{
    Canvas cv(400, 400);
    v->g = cv.g;
    t_object *box = reinterpret_cast<t_object *>(jpatcher_getfirstobject(p));
    t_symbol *bg = gensym("background");

    // A new layer is invalid, so start hands back a context of 40 x 10 to draw into.
    auto *g = static_cast<t_jgraphics *>(jbox_start_layer(box, &v->ob, bg, 40, 10));
    ASSERT_TRUE(g) << "a new layer is invalid: drawn";
    jgraphics_set_source_rgba(g, 0., 0., 1., 1.);
    jgraphics_rectangle(g, 0, 0, 40, 10);
    jgraphics_fill(g);
    // End answers 0 after a drawing and -1 when none is under way.
    EXPECT_EQ(jbox_end_layer(box, &v->ob, bg), 0);
    EXPECT_EQ(jbox_end_layer(box, &v->ob, bg), -1) << "no drawing under way";
    // Valid and the same size: no context, so the cached image is reused.
    EXPECT_EQ(jbox_start_layer(box, &v->ob, bg, 40, 10), nullptr) << "valid and the same size";
    // Painted at (10, 20) the 40 x 10 image covers x 10 to 49 and y 20 to 29, so (49, 29) is blue
    // and (51, 25) is not.
    EXPECT_EQ(jbox_paint_layer(box, &v->ob, bg, 10, 20), 0);
    EXPECT_EQ(cv.at(15, 25).getBlue(), 255);
    EXPECT_EQ(cv.at(49, 29).getBlue(), 255);
    EXPECT_EQ(cv.at(51, 25).getAlpha(), 0);

    // A view zoomed 8: the image is made at zoom 4 and drawn scaled to the box's size.
    v->zoomfactor = 8.;
    g = static_cast<t_jgraphics *>(jbox_start_layer(box, &v->ob, bg, 40, 10));
    ASSERT_TRUE(g) << "the pixel size changed";
    auto *layer = reinterpret_cast<t_boxlayer *>(jbox_get_layer(box, &v->ob, bg));
    EXPECT_EQ(layer->drawzoom, 4.);
    EXPECT_EQ(jgraphics_image_surface_get_width(static_cast<t_jsurface *>(layer->surface)), 160);
    EXPECT_EQ(jgraphics_image_surface_get_height(static_cast<t_jsurface *>(layer->surface)), 40);
    jgraphics_set_source_rgba(g, 1., 0., 0., 1.);
    jgraphics_rectangle(g, 0, 0, 40, 10);
    jgraphics_fill(g);
    jbox_end_layer(box, &v->ob, bg);
    Canvas zoomed(400, 400);
    v->g = zoomed.g;
    EXPECT_EQ(jbox_paint_layer(box, &v->ob, bg, 100, 100), 0);
    // Painted at (100, 100) and scaled to 40 x 10, it covers x 100 to 139: (120, 105) is red and
    // (141, 105) empty.
    EXPECT_EQ(zoomed.at(120, 105).getRed(), 255);
    EXPECT_EQ(zoomed.at(141, 105).getAlpha(), 0) << "scaled down to 40 x 10";

    // Width 0: the box's width in this view (60).
    v->zoomfactor = 1.;
    // Width 0 takes the box's width from its patching_rect, 60.
    g = static_cast<t_jgraphics *>(jbox_start_layer(box, &v->ob, gensym("frame"), 0, 5));
    ASSERT_TRUE(g);
    layer = reinterpret_cast<t_boxlayer *>(jbox_get_layer(box, &v->ob, gensym("frame")));
    EXPECT_EQ(layer->width, 60.);
    EXPECT_EQ(jgraphics_image_surface_get_width(static_cast<t_jsurface *>(layer->surface)), 60);
    jbox_end_layer(box, &v->ob, gensym("frame"));

    // Nothing to draw into: no context, and painting answers -1.
    EXPECT_EQ(jbox_start_layer(box, &v->ob, gensym("empty"), 0.5, 10), nullptr);
    EXPECT_EQ(jbox_paint_layer(box, &v->ob, gensym("empty"), 0, 0), -1);
    v->g = nullptr;
    EXPECT_EQ(jbox_paint_layer(box, &v->ob, gensym("frame"), 0, 0), -1) << "the view is not painting";
    // A null box or null view gives no context and no painting.
    EXPECT_EQ(jbox_start_layer(nullptr, &v->ob, bg, 10, 10), nullptr);
    EXPECT_EQ(jbox_paint_layer(box, nullptr, bg, 0, 0), -1);
}

TEST_F(PainterTest, InvalidatingLayersInEveryView)
{
    // Both views are linked to the patcher so a null view reaches each of them.
    View *w = view_new();
    linked = {v, w};
    jpatcher_linkview(p, &v->ob);
    jpatcher_linkview(p, &w->ob);
    t_object *box = reinterpret_cast<t_object *>(jpatcher_getfirstobject(p));
    t_symbol *a = gensym("a"), *b = gensym("b");
    // Every view draws both layers once, so all four start valid.
    for (View *x : linked)
        for (t_symbol *n : {a, b}) {
            ASSERT_TRUE(jbox_start_layer(box, &x->ob, n, 10, 10));
            jbox_end_layer(box, &x->ob, n);
        }
    auto layer = [&](View *x, t_symbol *n) { return reinterpret_cast<t_boxlayer *>(jbox_get_layer(box, &x->ob, n)); };

    // A null view invalidates layer a in every linked view and leaves b alone.
    jbox_invalidate_layer(box, nullptr, a); // every view, layer a
    EXPECT_EQ(layer(v, a)->invalid, 1);
    EXPECT_EQ(layer(w, a)->invalid, 1);
    EXPECT_EQ(layer(v, b)->invalid, 0);
    // A null name invalidates all of this box's layers, but only in w.
    jbox_invalidate_layer(box, &w->ob, nullptr); // one view, all its layers of the box
    EXPECT_EQ(layer(w, b)->invalid, 1);
    EXPECT_EQ(layer(v, b)->invalid, 0);
    EXPECT_TRUE(jbox_start_layer(box, &v->ob, a, 10, 10)) << "invalid: drawn again";
    jbox_end_layer(box, &v->ob, a);

    // A null view removes layer a from every view; b stays.
    jbox_remove_layer(box, nullptr, a);
    EXPECT_EQ(v->layers->count({box, a}), 0u);
    EXPECT_EQ(w->layers->count({box, a}), 0u);
    EXPECT_EQ(v->layers->count({box, b}), 1u);
}

} // namespace
