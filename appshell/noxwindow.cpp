// The console's window: the patcher, its one box showing the viewer's data view, the window's
// place and font, and the start-up flag that follows the window's visibility outside a quit.
#include "appshell/noxwindow.h"

#include <math.h>
#include <stdio.h>

#include <string>

#include "appshell/cluewindow.h"
#include "appshell/shellwindow.h"
#include "appshell/sysabout.h"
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
#include "core/kernel/quittask.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/console.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/dataview_box.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/graphics/fontpanel.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

struct t_noxviewerbox {
    t_jbox box;
};

t_noxclass *s_box_class = nullptr;
double s_rect[4] = {730., 100., 575., 480.};

t_jdataview *console_dataview()
{
    t_object *v = jnoxwindow_viewer();
    return v ? static_cast<t_jdataview *>(object_attr_getobj(v, S("dv"))) : nullptr;
}

// The font's height × 1.33, as the rows' height.
double row_height(t_symbol *name, double size)
{
    t_jgraphics_font_extents e = {};
    if (t_jfont *f = jfont_create(name ? name->name : "Arial", 0, 0, size)) {
        jfont_extents(f, &e);
        jfont_destroy(f);
    }
    const double h = e.height > 0 ? e.height : size;
    return h * 1.33;
}

// Applies the console's font to the data view and the viewer's row height.
void apply_font()
{
    t_jdataview *dv = console_dataview();
    t_object *viewer = jnoxwindow_viewer();
    if (!dv || !viewer)
        return;
    t_symbol *name = jnoxwindow_fontname();
    const double size = jnoxwindow_fontsize();
    jdataview_setfontname(dv, name);
    jdataview_setfontsize(dv, size);
    const double h = row_height(name, size);
    object_attr_setfloat(viewer, S("rowheight"), h);
    jdataview_setheight(dv, static_cast<long>(lround(h)));
    // The font panel shows the console's font.
    fontpanel_clientwindow_setfontinfo(jnoxwindow_get(), name, 0, size);
}

// The columns and settings of the console's data view, once per data view; then the saved widths.
void configure_dataview()
{
    t_jdataview *dv = console_dataview();
    // A new console comes with a new data view, which has no columns yet.
    if (!dv || jdataview_getnamedcolumn(dv, S("message")))
        return;
    jdataview_setusecharheightfont(dv, 1);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    jdataview_setautosizerightcolumn(dv, 1);
    jdataview_setcanselectmultiple(dv, 1);
    jdataview_setdragenabled(dv, 1);
    jdataview_setenabledeletekey(dv, 1);
    jdataview_setcolumnheadercluemsg(dv, S("columnclue"));
    struct Col {
        const char *name, *label;
        long width, min, max, visible, numeric;
    } cols[] = {{"order", "#", 35, 20, 100, 0, 1},
                {"object", "Object", 50, 35, 500, 1, 0},
                {"message", "Message", 250, 35, 2000, 1, 0}};
    for (const Col &c : cols) {
        t_jcolumn *col = jdataview_addcolumn(dv, S(c.name), nullptr);
        if (!col)
            continue;
        jcolumn_setlabel(col, S(c.label));
        // The limits come before the width: a column's default greatest width (100) would cut
        // the message column's own 250 and any wider width the user saved.
        jcolumn_setmaxwidth(col, c.max);
        jcolumn_setminwidth(col, c.min);
        jcolumn_setwidth(col, c.width);
        jcolumn_sethideable(col, 1);
        jcolumn_setnumeric(col, c.numeric);
        jcolumn_setvisible(col, c.visible);
        jcolumn_setcellcluemsg(col, S("cellclue"));
    }
    apply_font();
    if (t_object *state = jnoxwindow_getstate())
        jdataview_restorecolumnwidths(dv, reinterpret_cast<t_dictionary *>(state));
}

// ---- the box ----

void *vbox_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_noxviewerbox *>(
        jbox_alloc(s_box_class, JBOX_NODRAWBOX | JBOX_GROWBOTH | JBOX_HILITE, argc, argv));
    if (!x)
        return nullptr;
    return jbox_endnew(&x->box, argc, argv);
}

void vbox_free(t_noxviewerbox *x) { jbox_free(&x->box); }

void *vbox_newpatcherview(t_noxviewerbox *x, t_object *view)
{
    configure_dataview();
    if (t_jdataview *dv = console_dataview())
        jdataview_patchervis(dv, view, &x->box.b_ob);
    return nullptr;
}

void *vbox_freepatcherview(t_noxviewerbox *, t_object *view)
{
    if (t_jdataview *dv = console_dataview())
        jdataview_patcherinvis(dv, view);
    return nullptr;
}

// ---- the window ----

t_object *first_view(t_object *patcher)
{
    return patcher ? jpatcher_get_firstview(reinterpret_cast<t_jpatcher *>(patcher)) : nullptr;
}

// A console patcher: locked, without scroll bars, its box filling it. No toolbar: the interface
// file defines none for the console.
t_object *make_patcher(const double *r)
{
    char text[512];
    snprintf(text, sizeof text,
             "@defrect %.6f %.6f %.6f %.6f @title Nox @bgcolor %.6f %.6f %.6f %.6f @presentation 0 "
             "@toolbarid \"\" @defaultfocusbox thenoxviewer",
             r[0], r[1], r[2], r[3], 0.999, 0.999, 0.999, 1.);
    t_object *p = shellwindow_makepatcher(text, nullptr, 0);
    if (!p)
        return nullptr;
    // The box carries the console's font.
    const std::string font = shellwindow_word(jnoxwindow_fontname()->name, true);
    t_object *box = newobject_sprintf(
        p, "@noxclass noxviewerbox @patching_rect %.6f %.6f %.6f %.6f @fontname %s @fontsize %.2f @varname thenoxviewer",
        0., 0., r[2], r[3], font.c_str(), jnoxwindow_fontsize());
    if (!box) {
        error("could not make the Nox Window's box");
        object_free(p);
        return nullptr;
    }
    return p;
}

// The console's own answer to its window closing: the place is kept and, outside a quit, the
// window is no longer shown at start-up.
void *console_patcherview_invis(t_object *, t_object *view)
{
    t_rect r;
    if (view && object_attr_get_rect(view, S("rect"), &r) == NOX_ERR_NONE && r.width > 0 && r.height > 0) {
        s_rect[0] = r.x, s_rect[1] = r.y, s_rect[2] = r.width, s_rect[3] = r.height;
    }
    if (!object_attr_getchar(nox_get(), S("quitting")))
        g_nox_startupwind = 0;
    // The widths as the user left them, for the next start.
    if (t_jdataview *dv = console_dataview()) {
        t_dictionary *d = nullptr;
        jdataview_savecolumnwidths(dv, &d);
        if (d && dictionary_getentrycount(d) > 0)
            jnoxwindow_setstate(reinterpret_cast<t_object *>(d));
        else if (d)
            object_free(d);
    }
    return nullptr;
}

// Takes the font panel's font.
void *console_fontinfochanged(t_object *x)
{
    t_symbol *name = nullptr;
    double size = 0;
    long face = 0;
    fontpanel_clientwindow_getfontinfo(x, &name, &size, &face);
    jnoxwindow_setfont(name, size);
    apply_font();
    return nullptr;
}

// The message cell's tooltip: the whole text when the console font draws it wider than the
// column leaves room for.
void *viewer_getcelltooltip(t_object *, t_symbol *column, t_postrow *r, t_rect *, char *text, t_ptr_int size)
{
    if (!text || size <= 0)
        return nullptr;
    text[0] = 0;
    t_jdataview *dv = console_dataview();
    t_jcolumn *col = dv ? jdataview_getnamedcolumn(dv, S("message")) : nullptr;
    if (!r || !r->text || !col || column != S("message"))
        return nullptr;
    double width = 0, height = 0;
    if (t_jfont *f = jfont_create(jnoxwindow_fontname()->name, 0, 0, jnoxwindow_fontsize())) {
        jfont_text_measure(f, r->text, &width, &height);
        jfont_destroy(f);
    }
    if (width > static_cast<double>(jcolumn_getwidth(col)) - 4.)
        snprintf(text, static_cast<size_t>(size), "%s", r->text);
    return nullptr;
}

// The view of the active window when it shows a console box (a console window, or a console shown
// inside another window), else null.
t_object *command_view()
{
    t_object *win = static_cast<t_object *>(object_attr_getobj(nox_get(), S("activewindow")));
    t_object *view = win ? static_cast<t_object *>(object_attr_getobj(win, S("commandtarget"))) : nullptr;
    if (!view || object_classname(view) != S("patcherview"))
        return nullptr;
    auto *p = reinterpret_cast<t_jpatcher *>(patcherview_get_patcher(view));
    for (t_jbox *b = p ? reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(p)) : nullptr; b; b = jbox_get_nextobject(b))
        if (object_classname(b) == S("noxviewerbox"))
            return view;
    return nullptr;
}

// The rows the console's commands act on: the selection in the active window's console view, or
// in the first view showing the data view; -1 while none shows it.
long console_selection(t_object *dataview, void ***rows)
{
    auto *dv = reinterpret_cast<t_jdataview *>(dataview);
    if (!dv || !rows || jdataview_numcomponents(dv) == 0)
        return -1;
    // Every console view shows the one viewer's data view.
    t_object *view = command_view();
    void **got = view ? jdataview_getselectedrowsforview(dv, view) : jdataview_getselectedrows(dv);
    long n = 0;
    while (got && got[n])
        n++;
    *rows = got;
    return n;
}

long console_selectall(t_object *dataview)
{
    auto *dv = reinterpret_cast<t_jdataview *>(dataview);
    if (!dv || jdataview_numcomponents(dv) == 0)
        return -1;
    jdataview_selectallforview(dv, command_view());
    return 0;
}

// `nox`'s "noxwindow".
// Answers nothing: a message file that runs it takes the answer as the object it loaded.
void *nox_noxwindow(t_object *, t_symbol *, long, t_atom *)
{
    jnoxwindow_show();
    return nullptr;
}

// ---- preferences ----

t_noxerr answer_floats(long *ac, t_atom **av, const double *v, long n)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    if (!*av || *ac < n) {
        *av = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n * sizeof(t_atom))));
        if (!*av)
            return NOX_ERR_GENERIC;
    }
    for (long i = 0; i < n; i++)
        atom_setfloat(*av + i, v[i]);
    *ac = n;
    return NOX_ERR_NONE;
}

t_noxerr pref_get_rect(t_object *, void *, long *ac, t_atom **av)
{
    double d[4] = {s_rect[0], s_rect[1], s_rect[2], s_rect[3]};
    t_rect r;
    if (t_object *v = first_view(jnoxwindow_getpatcher()))
        if (object_attr_get_rect(v, S("rect"), &r) == NOX_ERR_NONE && r.width > 0 && r.height > 0)
            d[0] = r.x, d[1] = r.y, d[2] = r.width, d[3] = r.height;
    return answer_floats(ac, av, d, 4);
}

t_noxerr pref_set_rect(t_object *, void *, long ac, t_atom *av)
{
    if (ac < 4 || !av)
        return NOX_ERR_GENERIC;
    s_rect[0] = atom_getfloat(av);
    s_rect[1] = atom_getfloat(av + 1);
    s_rect[2] = fmax(100., atom_getfloat(av + 2));
    s_rect[3] = fmax(100., atom_getfloat(av + 3));
    return NOX_ERR_NONE;
}

t_noxerr pref_get_fontname(t_object *, void *, long *ac, t_atom **av)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    if (!*av || *ac < 1)
        *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
    if (!*av)
        return NOX_ERR_GENERIC;
    atom_setsym(*av, jnoxwindow_fontname());
    *ac = 1;
    return NOX_ERR_NONE;
}

t_noxerr pref_set_fontname(t_object *, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av || atom_gettype(av) != atomtype_sym)
        return NOX_ERR_GENERIC;
    jnoxwindow_setfont(atom_getsym(av), 0);
    return NOX_ERR_NONE;
}

t_noxerr pref_get_fontsize(t_object *, void *, long *ac, t_atom **av)
{
    const double d = jnoxwindow_fontsize();
    return answer_floats(ac, av, &d, 1);
}

t_noxerr pref_set_fontsize(t_object *, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    jnoxwindow_setfont(nullptr, atom_getfloat(av));
    return NOX_ERR_NONE;
}

} // namespace

void noxwindow_initclass(void)
{
    if (s_box_class)
        return;
    jnoxwindow_initclass();
    t_noxclass *c = class_new("noxviewerbox", M(vbox_new), M(vbox_free), sizeof(t_noxviewerbox), nullptr,
                              atomtype_gimme, 0);
    if (!c)
        return;
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_COLOR | JBOX_FONTATTR);
    class_addmethod(c, M(vbox_newpatcherview), "newpatcherview", atomtype_private, 0);
    class_addmethod(c, M(vbox_freepatcherview), "freepatcherview", atomtype_private, 0);
    class_addmethod(c, M(dataviewbox_containersizechange<t_noxviewerbox>), "containersizechange", atomtype_private, 0);
    class_attr_addattr_parse(c, S("patching_rect"), "default", _sym_float64, 0, "0. 0. 200. 200.");
    class_register(_sym_box, c);
    s_box_class = c;

    if (t_noxclass *console = class_findbyname(_sym_nobox, S("jnoxwindow"))) {
        class_addmethod(console, M(console_patcherview_invis), "patcherview_invis", atomtype_private, 0);
        class_addmethod(console, M(console_fontinfochanged), "fontinfochanged", atomtype_private, 0);
        fontpanel_clientwindow_initclass(console, 0);
    }
    if (t_noxclass *viewer = class_findbyname(_sym_nobox, S("noxviewer")))
        class_addmethod(viewer, M(viewer_getcelltooltip), "getcelltooltip", atomtype_private, 0);
    if (t_noxclass *nox = nox_class())
        class_addmethod(nox, M(nox_noxwindow), "noxwindow", atomtype_gimme, 0);
    preferences_define("noxwindow_rect", "atom", "Nox Window Location", "rect", "Windows", 0, M(pref_get_rect),
                       M(pref_set_rect), PREFERENCES_FLAG_INVISIBLE);
    preferences_define("noxwindow_fontname", "symbol", "Nox Window Font Name", "font", "Windows", 0,
                       M(pref_get_fontname), M(pref_set_fontname), PREFERENCES_FLAG_INVISIBLE);
    preferences_define("noxwindow_fontsize", "long", "Nox Window Font Size", "", "Windows", 0, M(pref_get_fontsize),
                       M(pref_set_fontsize), PREFERENCES_FLAG_INVISIBLE);
    post_setshowhandler(jnoxwindow_show);
    jnoxwindow_setselectionhook(console_selection, console_selectall);
}

namespace {

// At quit: the console writes its column widths and goes, and the clue window goes.
void shellwindows_quit(void *)
{
    jnoxwindow_shutdown();
    jclue_shutdown();
}

} // namespace

void shellwindows_initclass(void)
{
    noxwindow_initclass();
    sysabout_initclass();
    cluewindow_initclass();
    static bool installed = false;
    if (!installed) {
        quittask_install(M(shellwindows_quit), nullptr);
        installed = true;
    }
}

void jnoxwindow_show(void)
{
    noxwindow_initclass();
    if (!jnoxwindow_getinstance())
        return;
    t_object *p = jnoxwindow_getpatcher();
    if (!p) {
        p = make_patcher(s_rect);
        if (!p)
            return;
        jnoxwindow_setpatcher(p);
    }
    object_method(p, S("vis"));
    if (t_object *view = first_view(p)) {
        object_attr_setobj(view, S("owner"), jnoxwindow_get());
        object_attr_setlong(view, S("listwindow"), 0);
    }
    g_nox_startupwind = 1;
}

t_object *jnoxwindow_makeview(t_symbol *container)
{
    noxwindow_initclass();
    if (!jnoxwindow_getinstance())
        return nullptr;
    t_object *p = make_patcher(s_rect);
    if (!p)
        return nullptr;
    t_object *view = jnoxwindow_makeviewforpatcher(p, container);
    if (!view)
        object_free(p);
    return view;
}

t_object *jnoxwindow_makeviewforpatcher(t_object *patcher, t_symbol *container)
{
    if (!patcher || !jnoxwindow_getinstance())
        return nullptr;
    t_atom a[2];
    atom_setobj(a, patcher);
    atom_setsym(a + 1, container ? container : _sym_nothing);
    auto *view = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), container ? 2 : 1, a));
    if (view)
        object_attr_setobj(view, S("owner"), jnoxwindow_get());
    return view;
}

void jnoxwindow_setupdataview(void) { configure_dataview(); }

void jnoxwindow_getsavedrect(double *rect)
{
    if (rect)
        for (int i = 0; i < 4; i++)
            rect[i] = s_rect[i];
}
