// What the patcher view tests share: a box class that paints (fill, border, io-when-locked and
// draw-in-last through its "testflags"), a recording holder class "jwind", reference-picture
// comparison, and a fixture with a patcher.
#ifndef NOX_JPATCHERLIB_UI_TESTS_PATCHERVIEW_FIXTURE_H
#define NOX_JPATCHERLIB_UI_TESTS_PATCHERVIEW_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/jpatchline_painter.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/reference_picture.h"

namespace pvtest {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

inline t_symbol *S(const char *s) { return gensym(s); }

// ---- the painting box "pvpaintbox" ----
// Its drawing parameters come from its fields; its paint fills the box with `paintcolor` (when its
// alpha is not 0) and records the pixel at which the context's origin lies.
struct PaintBox {
    t_jbox box;
    t_jrgba fill;
    t_jrgba border;
    double bordersize;
    double corner;
    t_jrgba paintcolor;
    long paints;
    double originx, originy;
};

inline void *paintbox_new(t_symbol *s, long argc, t_atom *argv)
{
    t_noxclass *c = class_findbyname(_sym_box, s);
    t_dictionary *d = reinterpret_cast<t_dictionary *>(object_dictionaryarg(argc, argv));
    auto *x = c && d ? static_cast<PaintBox *>(object_alloc(c)) : nullptr;
    if (!x)
        return nullptr;
    t_atom_long flags = 0;
    if (d)
        dictionary_getlong(d, S("testflags"), &flags);
    if (jbox_new(&x->box, static_cast<long>(flags), argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.b_firstin = &x->box.b_ob;
    x->fill = {0.2, 0.6, 0.2, 1.};
    x->border = {0.8, 0., 0., 1.};
    x->bordersize = 2.;
    x->corner = 0.;
    x->paintcolor = {0., 0., 0., 0.};
    outlet_new(x, nullptr);
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

inline void paintbox_free(PaintBox *x) { jbox_free(&x->box); }

inline void *paintbox_getdrawparams(PaintBox *x, t_object *, t_jboxdrawparams *p)
{
    p->d_boxfillcolor = x->fill;
    p->d_bordercolor = x->border;
    p->d_bordersize = static_cast<float>(x->bordersize);
    p->d_cornersize = static_cast<float>(x->corner);
    return nullptr;
}

inline void *paintbox_paint(PaintBox *x, t_object *view)
{
    x->paints++;
    t_jgraphics *g = patcherview_get_jgraphics(view);
    if (!g)
        return nullptr;
    const auto p = juce::Point<float>(0.f, 0.f).transformedBy(jgraphics_get_user_to_screen_transform(g));
    x->originx = p.x;
    x->originy = p.y;
    if (x->paintcolor.alpha > 0.) {
        t_rect r = {0., 0., 0., 0.};
        jbox_get_rect_for_view(&x->box.b_ob, view, &r);
        jgraphics_set_source_jrgba(g, &x->paintcolor);
        jgraphics_rectangle(g, 0., 0., r.width, r.height);
        jgraphics_fill(g);
    }
    return nullptr;
}

inline void *paintbox_jsave(PaintBox *, void *) { return nullptr; }

// A box class made of a PaintBox with its drawing parameters; the caller adds its methods and
// registers it.
inline t_noxclass *paintbox_class_new(const char *name)
{
    t_noxclass *c = class_new(name, M(paintbox_new), M(paintbox_free), sizeof(PaintBox), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_COLOR);
    class_addmethod(c, M(paintbox_getdrawparams), "getdrawparams", atomtype_private, 0);
    return c;
}

inline void paintbox_initclass()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    t_noxclass *c = paintbox_class_new("pvpaintbox");
    class_addmethod(c, M(paintbox_paint), "paint", atomtype_private, 0);
    class_addmethod(c, M(paintbox_jsave), "jsave", atomtype_private, 0);
    class_register(_sym_box, c);
}

// ---- the recording holder "jwind" ----
struct Holder {
    t_object ob;
    t_object *view;
    long argc;
    long retained;
    t_object *commandtarget;
};
inline long &holders_alive()
{
    static long n = 0;
    return n;
}
inline void *holder_new(t_symbol *, long argc, t_atom *argv);
inline t_noxclass *&holder_class()
{
    static t_noxclass *c = nullptr;
    return c;
}
inline void *holder_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<Holder *>(object_alloc(holder_class()));
    x->view = argc > 0 ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    x->argc = argc;
    holders_alive()++;
    return x;
}
inline void holder_free(Holder *) { holders_alive()--; }
inline void *holder_retain(Holder *x)
{
    x->retained++;
    return nullptr;
}
inline void holder_initclass()
{
    if (holder_class())
        return;
    t_noxclass *c = class_new("jwind", M(holder_new), M(holder_free), sizeof(Holder), nullptr, atomtype_gimme, 0);
    class_addmethod(c, M(holder_retain), "retain", atomtype_private, 0);
    class_addattr(c, attr_offset_new("commandtarget", S("object"), 0, nullptr, nullptr, offsetof(Holder, commandtarget)));
    class_register(_sym_nobox, c);
    holder_class() = c;
}

// The start-up of the cord view tests: the patcher model, the cord test box, cord drawing, views
// and the recording holder.
inline void cordview_boot()
{
    nox_test_boot_patcher();
    nox_test_cord_classes_init();
    jpatchline_painter_init();
    patcherview_initclass();
    holder_initclass();
}

// ---- views ----
inline t_object *make_view(t_jpatcher *p, const char *holderclass = nullptr)
{
    t_atom a[2];
    atom_setobj(a, p);
    long n = 1;
    if (holderclass) {
        atom_setsym(a + 1, S(holderclass));
        n = 2;
    }
    return static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), n, a));
}
// A view without a window of its own, for a test that puts its canvas in a window of its own
// making. A view made without a holder class makes a "jwind" window whenever that class is loaded,
// and it stays loaded once any test of the program has loaded it: that window would then lie over
// the test's own, or the canvas would be laid out in its frame.
inline t_object *make_bare_view(t_jpatcher *p) { return make_view(p, ""); }
inline t_patcherview *pv(t_object *v) { return reinterpret_cast<t_patcherview *>(v); }
inline PatcherComponent *canvas(t_object *v) { return pv(v)->canvas; }

// A window on the desktop at (x, y) holding the view's canvas over all of it.
inline std::unique_ptr<juce::Component> window_showing(t_object *v, int x, int y, int w, int h)
{
    auto window = std::make_unique<juce::Component>();
    window->setBounds(x, y, w, h);
    canvas(v)->setBounds(0, 0, w, h);
    window->addAndMakeVisible(canvas(v));
    window->addToDesktop(0);
    window->setVisible(true);
    return window;
}
inline BoxComponent *boxview(t_object *v, t_object *box) { return canvas(v)->boxComponentFromBox(box); }

// ---- pictures ----
inline std::string data_folder()
{
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data";
}

// Compares with the reference picture (tests/support/reference_picture.h).
inline void expect_picture(const juce::Image &got, const std::string &file)
{
    expect_reference_picture(got, data_folder() + "/" + file);
}

} // namespace pvtest

#endif
