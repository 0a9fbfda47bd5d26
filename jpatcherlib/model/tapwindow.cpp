// The Watchpoints window's model: the controller that makes and keeps the window, the list
// viewer box and its data-view client messages, the rows, the cell menus and the number badge.
#include "jpatcherlib/model/tapwindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/attr_owner.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/model/dataview_viewer.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/wiretap.h"
#include "jpatcherlib/model/windowpatcher.h"

// Wraps each function as a kernel method pointer, so the class methods, attribute accessors,
// preference accessors and the deferred remove can all be passed to the kernel.
#define M(f) nox_kernel_internal::as_method(f)

using namespace nox_model;

namespace {

using Rows = std::vector<t_tapdisplay *>;

// Set once by tapwindow_initclass; a non-null controller class also makes a second init call
// return at once. A null display class makes tapdisplay_new fail, so the viewer shows no rows.
t_noxclass *s_controller_class = nullptr, *s_viewer_class = nullptr, *s_display_class = nullptr;
// The one controller, set by make_controller and cleared by tapcontroller_free; tapcontroller_show
// reuses it while it lives.
t_tapcontroller *s_tapcontroller_instance = nullptr;
// The newest viewer made; tapcontroller_redraw, patcherview_invis and tapviewer_addwiretap with a
// null viewer all act on it.
t_tapviewer *s_tapviewer_instance = nullptr;
// The window's place as x, y, width, height. It is updated when a window closes and by
// pref_set_rect, and make_controller opens the next window there.
t_rect s_tapcontroller_defrect = {300., 100., 380., 400.};
// Installed by tapviewer_setbadgepainter; while it is null the number column paints nothing.
t_tapbadge_painter s_badgepainter = nullptr;

// Badge colours: watching, breaking, neither.
const t_jrgba s_tapviewer_monitor = {235. / 255., 161. / 255., 88. / 255., 1.};
const t_jrgba s_tapviewer_break = {221. / 255., 70. / 255., 82. / 255., 1.};
const t_jrgba s_tapviewer_disabled = {204. / 255., 219. / 255., 204. / 255., 1.};

// Cell kinds and option bits of the menu columns: integer value 1, custom paint 4, click first 8.
constexpr long kMenuComponent = 5;
// 13 = 1 + 4 + 8: integer value, custom paint and click first, since the number column is custom
// painted.
constexpr long kNumberOptions = 13;
// 9 = 1 + 8: integer value and click first, without custom paint, since the action column draws
// plain text.
constexpr long kActionOptions = 9;
// The history cell gets at most this many bytes, even when the data view offers a larger buffer.
constexpr long kHistoryTextSize = 256;
// Holds the saved column widths: written when the window's view is hidden and read when a
// controller is made.
constexpr const char *kPrefsFile = "tapwindow.noxpref";

// One data view column. Its name is also the prefix of its messages (name_paint,
// name_rowcomponent, name_setvalue), so those names must match the methods registered in
// tapwindow_initclass.
struct Column {
    const char *name;
    const char *label;
    long width, minwidth, maxwidth;
    bool hideable;
    bool menu;
    bool custompaint;
};

// Table order is the order of the columns; only number and action get menus, and only number is
// custom painted.
const Column kColumns[] = {
    {"number", "", 22, 22, 22, false, true, true},
    {"action", "Action", 50, 40, 80, true, true, false},
    {"classname", "Sender", 75, 50, 150, true, false, false},
    {"patchername", "Patcher", 75, 50, 150, true, false, false},
    {"value", "Value", 75, 50, 250, false, false, false},
    {"count", "Count", 60, 30, 100, true, false, false},
    {"history", "History", 100, 30, 350, true, false, false},
};

// The index of each label is the watchpoint flags value it stands for: getcellmenu marks w->flags
// as current, and action_setvalue stores the chosen index as the new flags.
const char *const kActionLabels[] = {"none", "watch", "break", "break/watch"};

// Symbols are interned, so column names are compared by pointer against S(...).
t_symbol *S(const char *s) { return gensym(s); }

// The viewer keeps its row list behind an untyped field; it is null when the allocation in
// tapviewer_new failed and after tapviewer_free.
Rows *rows_of(t_tapviewer *v) { return v ? static_cast<Rows *>(v->rows) : nullptr; }

// A linear search of the list; a row pointer handed back by the data view is used only while this
// list still holds it.
bool has_row(t_tapviewer *v, t_tapdisplay *r)
{
    Rows *rows = rows_of(v);
    return r && rows && std::find(rows->begin(), rows->end(), r) != rows->end();
}


// Does nothing while the viewer has no data view.
void redraw_row(t_tapviewer *v, t_tapdisplay *r)
{
    if (v && v->dv)
        object_method(v->dv, S("redrawrow"), r);
}

// ---- rows ----

void *tapdisplay_notify(t_tapdisplay *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    // Only notifications sent by this row's own watchpoint are handled.
    if (!x || !sender || sender != x->wiretap)
        return nullptr;
    // A change to the watchpoint's lastmessage or flags attribute redraws just this row; every
    // other attribute change is ignored.
    if (msg == _sym_attr_modified && data) {
        t_symbol *name = static_cast<t_attr *>(data)->name;
        if (name == S("lastmessage") || name == S("flags"))
            redraw_row(x->viewer, x);
    } else if (msg == _sym_free) {
        // The watchpoint is going: so does its row. Detached first, so the watchpoint's
        // unregistering does not reach the freed row afterwards.
        object_detach_byptr(x, x->wiretap);
        x->wiretap = nullptr;
        // The row leaves the data view first, then the list, and only then is freed. Because
        // wiretap is already null, tapdisplay_free skips a second detach.
        t_tapviewer *v = x->viewer;
        if (v && v->dv)
            object_method(v->dv, S("deleterow"), x);
        if (Rows *rows = rows_of(v))
            rows->erase(std::remove(rows->begin(), rows->end(), x), rows->end());
        object_free(x);
    }
    return nullptr;
}

// Stops the watchpoint's notifications reaching a freed row; the pointer is nulled, so a second
// call does nothing.
void tapdisplay_free(t_tapdisplay *x)
{
    if (x->wiretap)
        object_detach_byptr(x, x->wiretap);
    x->wiretap = nullptr;
}

// Returns null when the display class is missing, when either argument is null, or when allocation
// fails.
t_tapdisplay *tapdisplay_new(t_wiretap *w, t_tapviewer *v)
{
    if (!s_display_class || !w || !v)
        return nullptr;
    auto *r = static_cast<t_tapdisplay *>(object_alloc(s_display_class));
    if (!r)
        return nullptr;
    r->wiretap = w;
    r->viewer = v;
    // The patcher's title is read once here, so a later change of title does not show in the row;
    // with no patcher or title the name is the empty symbol.
    t_symbol *title = w->patcher ? jpatcher_get_title(w->patcher) : nullptr;
    r->patchername = title ? title : _sym_nothing;
    object_register(_sym_nobox, symbol_unique(), r);
    // Attaching makes the watchpoint's notifications arrive at tapdisplay_notify.
    object_attach_byptr(r, w);
    return r;
}

// ---- the viewer's attributes ----

t_noxerr get_color(double *c, long *ac, t_atom **av) { return answer_floats(ac, av, c, 4); }
// Reads the first four atoms as red, green, blue, alpha and ignores any beyond them; with fewer
// than four it fails and leaves the colour unchanged.
t_noxerr set_color(double *c, long ac, t_atom *av)
{
    if (ac < 4 || !av)
        return NOX_ERR_GENERIC;
    for (int i = 0; i < 4; i++)
        c[i] = atom_getfloat(av + i);
    return NOX_ERR_NONE;
}
// Each getter answers its colour as four floats.
t_noxerr get_brgba(t_tapviewer *x, void *, long *ac, t_atom **av) { return get_color(x->brgba, ac, av); }
t_noxerr get_frgba(t_tapviewer *x, void *, long *ac, t_atom **av) { return get_color(x->frgba, ac, av); }
t_noxerr get_frgba2(t_tapviewer *x, void *, long *ac, t_atom **av) { return get_color(x->frgba2, ac, av); }
t_noxerr set_brgba(t_tapviewer *x, void *, long ac, t_atom *av)
{
    t_noxerr err = set_color(x->brgba, ac, av);
    if (err == NOX_ERR_NONE) {
        // The box is redrawn only once it is ready: in tapviewer_new the creation dictionary sets
        // the colours before jbox_ready runs.
        dv_color(x->dv, "setrowcolor1", x->brgba);
        if (x->box.b_boxstate & JBOX_STATE_READY)
            jbox_redraw(&x->box);
    }
    return err;
}
t_noxerr set_frgba(t_tapviewer *x, void *, long ac, t_atom *av)
{
    t_noxerr err = set_color(x->frgba, ac, av);
    // frgba becomes the data view's second row colour and frgba2 its selection colour; neither
    // redraws the box.
    if (err == NOX_ERR_NONE)
        dv_color(x->dv, "setrowcolor2", x->frgba);
    return err;
}
t_noxerr set_frgba2(t_tapviewer *x, void *, long ac, t_atom *av)
{
    t_noxerr err = set_color(x->frgba2, ac, av);
    if (err == NOX_ERR_NONE)
        dv_color(x->dv, "setselectcolor", x->frgba2);
    return err;
}

// ---- the data view ----

void make_dataview(t_tapviewer *x)
{
    // Makes a data view only when the jdataview class is already loaded; otherwise x->dv stays
    // null and every path that needs it skips.
    if (!class_getifloaded(_sym_nobox, S("jdataview")))
        return;
    t_object *dv = static_cast<t_object *>(object_new_typed(_sym_nobox, S("jdataview"), 0, nullptr));
    if (!dv)
        return;
    x->dv = dv;
    // Makes this viewer the data view's client, so the view sends it getcelltext, getcellmenu and
    // the per-column messages below.
    object_method(dv, S("setclient"), x);
    dv_long(dv, "setautosizeright", 1);
    dv_long(dv, "setautosizebottom", 1);
    // Row height, font and colours are taken from attributes already set from the creation
    // dictionary, so this must run after attr_dictionary_process.
    dv_float(dv, "setheight", x->rowheight);
    // The font name is passed on only when it is set and not empty, and the size only when it is
    // positive.
    t_symbol *font = object_attr_getsym(x, S("fontname"));
    if (font && font != _sym_nothing)
        dv_sym(dv, "setfontname", font);
    double size = object_attr_getfloat(x, S("fontsize"));
    if (size > 0)
        dv_float(dv, "setfontsize", size);
    dv_color(dv, "setrowcolor1", x->brgba);
    dv_color(dv, "setrowcolor2", x->frgba);
    dv_color(dv, "setselectcolor", x->frgba2);
    dv_long(dv, "setdragenabled", 0);
    dv_sym(dv, "setcolumnheadercluemsg", S("columnclue"));
    // A column the data view fails to add is skipped, and the rest are still made.
    for (const Column &c : kColumns) {
        auto *col = static_cast<t_object *>(object_method(dv, S("addcolumn"), S(c.name), nullptr));
        if (!col)
            continue;
        // An empty label (the number column) stays empty; every other label is translated.
        dv_sym(col, "setlabel", S(*c.label ? str_tr(c.label) : ""));
        dv_long(col, "setwidth", c.width);
        dv_long(col, "setminwidth", c.minwidth);
        dv_long(col, "setmaxwidth", c.maxwidth);
        dv_long(col, "sethideable", c.hideable ? 1 : 0);
        // For the number column this gives "number_paint", the name tapviewer_number_paint is
        // registered under.
        if (c.custompaint)
            dv_sym(col, "setcustompaint", S((std::string(c.name) + "_paint").c_str()));
        // For example, the action column sends "action_rowcomponent" to ask for its editor and
        // "action_setvalue" when a menu item is chosen.
        if (c.menu) {
            std::string base(c.name);
            dv_sym(col, "setrowcomponentmsg", S((base + "_rowcomponent").c_str()));
            dv_sym(col, "setvaluemsg", S((base + "_setvalue").c_str()));
        }
    }
}

// Does nothing when the viewer has no row list or the row cannot be made. The row joins the list
// before the data view, so the data view only ever holds rows the list knows.
void add_row(t_tapviewer *v, t_wiretap *w)
{
    Rows *rows = rows_of(v);
    if (!rows)
        return;
    t_tapdisplay *r = tapdisplay_new(w, v);
    if (!r)
        return;
    rows->push_back(r);
    if (v->dv)
        object_method(v->dv, S("addrow"), r);
}

// Order matters: default colours, then the dictionary's attributes, then the data view built from
// them, then one row per existing watchpoint, and only then the ready state.
void *tapviewer_new(t_symbol *, long argc, t_atom *argv)
{
    // Drawn with its first and last inlets, without a frame, growing both ways.
    auto *x = reinterpret_cast<t_tapviewer *>(
        jbox_alloc(s_viewer_class, JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_DRAWINLAST | JBOX_GROWBOTH, argc, argv));
    if (!x)
        return nullptr;
    // These defaults match the attribute defaults in tapwindow_initclass; the creation dictionary
    // may override them.
    const double b[4] = {1., 1., 1., 1.}, f[4] = {0.95, 0.95, 0.95, 1.}, f2[4] = {0.65, 0.67, 0.75, 1.};
    memcpy(x->brgba, b, sizeof b);
    memcpy(x->frgba, f, sizeof f);
    memcpy(x->frgba2, f2, sizeof f2);
    x->rowheight = 18.;
    // nothrow: if this fails the list stays null and the viewer works with no rows, since add_row
    // and the row queries check for it.
    x->rows = new (std::nothrow) Rows();
    attr_dictionary_process(x, object_dictionaryarg(argc, argv));
    make_dataview(x);
    // Fills in every watchpoint that exists now; later ones arrive through tapviewer_addwiretap.
    for (long i = 0; i < wiretap_count(); i++)
        add_row(x, wiretap_getindex(i));
    jbox_ready(&x->box);
    // The newest viewer replaces any earlier one as the shared instance.
    s_tapviewer_instance = x;
    return x;
}

// Rows are freed before the data view, and the shared instance is cleared only when it is this
// viewer.
void tapviewer_free(t_tapviewer *x)
{
    if (Rows *rows = rows_of(x)) {
        // Walks a copy of the list, so the loop stays valid even if freeing a row changes the
        // list, as tapdisplay_notify does when it erases a row.
        for (t_tapdisplay *r : Rows(*rows))
            object_free(r);
        delete rows;
        x->rows = nullptr;
    }
    if (x->dv)
        object_free(x->dv);
    x->dv = nullptr;
    if (s_tapviewer_instance == x)
        s_tapviewer_instance = nullptr;
    jbox_free(&x->box);
}

// Per-column and client messages the data view sends.
void *m_getcelltext(t_tapviewer *x, t_symbol *column, t_tapdisplay *row, char *text, t_ptr_int size)
{
    // These handlers adapt the data view's message signatures to the public functions below, which
    // do the work.
    tapviewer_getcelltext(x, column, row, text, static_cast<long>(size));
    return nullptr;
}
void *m_getcellvalue(t_tapviewer *x, t_symbol *column, t_tapdisplay *row, long *argc, t_atom *argv)
{
    tapviewer_getcellvalue(x, column, row, argc, argv);
    return nullptr;
}
void *m_getcellmenu(t_tapviewer *x, t_symbol *column, t_tapdisplay *row, long *argc, t_atom *argv, char **enabled,
                    long *current)
{
    // The error code of tapviewer_getcellmenu travels back as the method's pointer result.
    return reinterpret_cast<void *>(
        static_cast<t_ptr_int>(tapviewer_getcellmenu(x, column, row, argc, argv, enabled, current)));
}
// Each row pointer is its own row object.
void *m_getrowobject(t_tapviewer *, t_tapdisplay *row) { return row; }
// Selection changes are ignored.
void *m_selected(t_tapviewer *, t_symbol *, t_tapdisplay *) { return nullptr; }
// The menu columns' editor: kind 5 (menu) with the column's option bits.
void *m_number_rowcomponent(t_tapviewer *, t_symbol *, t_tapdisplay *, long *kind, long *options)
{
    if (kind)
        *kind = kMenuComponent;
    if (options)
        *options = kNumberOptions;
    return nullptr;
}
void *m_action_rowcomponent(t_tapviewer *, t_symbol *, t_tapdisplay *, long *kind, long *options)
{
    if (kind)
        *kind = kMenuComponent;
    if (options)
        *options = kActionOptions;
    return nullptr;
}
void *m_number_setvalue(t_tapviewer *x, t_symbol *, t_tapdisplay *row, t_ptr_int argc, t_atom *argv)
{
    tapviewer_number_setvalue(x, row, static_cast<long>(argc), argv);
    return nullptr;
}
void *m_action_setvalue(t_tapviewer *x, t_symbol *, t_tapdisplay *row, t_ptr_int argc, t_atom *argv)
{
    tapviewer_action_setvalue(x, row, static_cast<long>(argc), argv);
    return nullptr;
}
// The number column's custom paint, called directly: (view, column, row, selected, width, height).
void *tapviewer_number_paint(t_tapviewer *x, t_object *view, t_symbol *, t_tapdisplay *row, long, double width,
                             double)
{
    if (!has_row(x, row) || !row->wiretap || !s_badgepainter)
        return nullptr;
    t_tapbadge b;
    tapviewer_badge(row->wiretap, width, msg_debug_tracing(), &b);
    s_badgepainter(view, &b);
    return nullptr;
}
void *m_columnclue(t_tapviewer *, t_symbol *column, t_symbol **clueclass, t_symbol **cluename)
{
    if (clueclass)
        *clueclass = S("tapwindow");
    // A null column answers the empty symbol as the clue name.
    if (cluename)
        *cluename = column ? column : _sym_nothing;
    return reinterpret_cast<void *>(1);
}

// ---- menu actions ----

t_tapdisplay *live_row(t_tapviewer *v, t_tapdisplay *row)
{
    // A row counts as live only while it is still listed and still has a watchpoint.
    return has_row(v, row) && row->wiretap ? row : nullptr;
}

// Runs from the system queue, after the menu's handling: the cord must still carry the
// watchpoint of that number.
void remove_later(t_object *cord, t_symbol *, short argc, t_atom *argv)
{
    // Runs later, so the cord may have lost its watchpoint or carry another one by now; either
    // case returns without changes.
    auto *c = reinterpret_cast<t_jpatchline *>(cord);
    if (!c || argc < 1 || !argv || !c->wiretap)
        return;
    // For example, if the menu acted on watchpoint 3 but by now the cord carries watchpoint 4,
    // nothing is removed.
    if (reinterpret_cast<t_wiretap *>(c->wiretap)->id != atom_getlong(argv))
        return;
    wiretap_edit(c, "Remove Watchpoint", 0, 0);
}

// ---- the controller ----

t_object *window_view(t_jpatcher *p) { return p ? jpatcher_get_firstview(p) : nullptr; }

// The patcher pointer is nulled before it is detached and freed, so its free notification cannot
// match it in tapcontroller_notify and free this controller a second time.
void tapcontroller_free(t_tapcontroller *x)
{
    if (x->patcher) {
        t_jpatcher *p = x->patcher;
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p);
    }
    if (x->viewer)
        object_detach_byptr(x, x->viewer);
    x->viewer = nullptr;
    if (x->widths)
        object_free(x->widths);
    x->widths = nullptr;
    if (s_tapcontroller_instance == x)
        s_tapcontroller_instance = nullptr;
}

void *tapcontroller_notify(t_tapcontroller *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    // Only the free of this controller's own window patcher closes the controller.
    if (msg == _sym_free && x->patcher && sender == x->patcher) {
        // The window is closing: keep its place for the next one.
        if (t_object *v = window_view(x->patcher)) {
            t_rect r;
            // A view that never had a size (headless) keeps the place the window had.
            if (object_attr_get_rect(v, S("rect"), &r) == NOX_ERR_NONE && r.width > 0 && r.height > 0)
                s_tapcontroller_defrect = r;
        }
        // Detached and nulled before object_free(x), so tapcontroller_free does not free the
        // patcher again.
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
        if (x->viewer && sender)
            x->viewer = nullptr; // freed with its patcher
        // The controller goes with its window; the next tapcontroller_show makes a new one.
        object_free(x);
    } else if (msg == _sym_free && sender == x->viewer) {
        x->viewer = nullptr;
    }
    return nullptr;
}

// When the view is hidden, the shared viewer's column widths replace the stored dictionary and are
// written to the preferences file; without a viewer or data view nothing changes.
void *tapcontroller_patcherview_invis(t_tapcontroller *x, t_object *)
{
    t_tapviewer *v = s_tapviewer_instance;
    if (!v || !v->dv)
        return nullptr;
    if (x->widths)
        object_free(x->widths);
    x->widths = nullptr;
    t_dictionary *d = nullptr;
    // If the data view answers no dictionary, widths stays null and nothing is written.
    object_method(v->dv, S("savecolumnwidths"), &d);
    x->widths = d;
    if (d)
        preferences_writedictionary(d, kPrefsFile);
    return nullptr;
}

// The class registers no commands: every command asked about is handled, and disabled.
void *tapcontroller_updatecommand(t_tapcontroller *x, t_symbol *command, long *enabled)
{
    if (enabled)
        *enabled = command ? object_commandenabled(x, command) : 0;
    return reinterpret_cast<void *>(1);
}

// Builds the window patcher at the saved place with a translated title and a white background,
// loads saved column widths, then fills the patcher with a tapviewer box.
t_tapcontroller *make_controller()
{
    if (!s_controller_class)
        return nullptr;
    auto *c = static_cast<t_tapcontroller *>(object_alloc(s_controller_class));
    if (!c)
        return nullptr;
    const t_rect &r = s_tapcontroller_defrect;
    t_dictionary *pd = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title \"%s\" @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid \"\"", r.x,
        r.y, r.width, r.height, str_tr("Watchpoints"), 1., 1., 1., 1.);
    // Without a window the half-made controller is freed and null is returned.
    auto *p = reinterpret_cast<t_jpatcher *>(windowpatcher_new(pd, &c->ob, 0));
    if (!p) {
        object_free(c);
        return nullptr;
    }
    c->patcher = p;
    t_dictionary *widths = nullptr;
    // Widths are kept only when the preferences file reads without error.
    if (preferences_readdictionary(kPrefsFile, &widths) == NOX_ERR_NONE)
        c->widths = widths;
    t_symbol *font = preferences_getsym("system_fontname");
    // Starts from the saved size in case jpatcher_get_rect leaves the rect untouched; the box is
    // placed at the origin and fills the patcher.
    t_rect pr = {0., 0., r.width, r.height};
    jpatcher_get_rect(p, &pr);
    t_object *box = newobject_sprintf(&p->p_ob,
                                      "@noxclass tapviewer @patching_rect %.6f %.6f %.6f %.6f @fontname \"%s\" "
                                      "\t\t@fontsize 14. @rowheight 21. @frgba .97 .97 .89 1.0 @brgba 1.0 1.0 1.0 1.0",
                                      0., 0., pr.width, pr.height, font && font->name ? font->name : "Arial");
    // The class name is checked because the call may return some other object. On failure the
    // window is kept without a viewer, and the controller is still returned.
    if (!box || object_classname(box) != S("tapviewer")) {
        error("could not make tapviewer");
    } else {
        c->viewer = reinterpret_cast<t_tapviewer *>(box);
        object_attach_byptr(c, box);
    }
    // The controller becomes the shared one even when its viewer failed.
    s_tapcontroller_instance = c;
    return c;
}

// "tapwindow_rect": the open window's place, else the place of the next one.
t_noxerr pref_get_rect(t_object *, void *, long *ac, t_atom **av)
{
    // If the view's rect cannot be read, r keeps the saved place.
    t_rect r = s_tapcontroller_defrect;
    if (s_tapcontroller_instance && s_tapcontroller_instance->patcher)
        if (t_object *v = window_view(s_tapcontroller_instance->patcher))
            object_attr_get_rect(v, S("rect"), &r);
    double d[4] = {r.x, r.y, r.width, r.height};
    return answer_floats(ac, av, d, 4);
}
t_noxerr pref_set_rect(t_object *, void *, long ac, t_atom *av)
{
    if (ac < 4 || !av)
        return NOX_ERR_GENERIC;
    // Takes the first four atoms as x, y, width, height, with no check of size.
    s_tapcontroller_defrect = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return NOX_ERR_NONE;
}

} // namespace

// ---- start-up ------------------------------------------------------------------------------------

void tapwindow_initclass(void)
{
    // Only the first call registers anything.
    if (s_controller_class)
        return;
    // If the controller class cannot be made, nothing at all is registered.
    t_noxclass *c = class_new("tapcontroller", nullptr, M(tapcontroller_free), sizeof(t_tapcontroller), nullptr, 0);
    if (!c)
        return;
    class_addmethod(c, M(tapcontroller_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(tapcontroller_patcherview_invis), "patcherview_invis", atomtype_private, 0);
    class_addmethod(c, M(tapcontroller_updatecommand), "updatecommand", atomtype_private, 0);
    class_register(_sym_nobox, c);
    s_controller_class = c;

    // If the display class fails, the viewer still registers, but tapdisplay_new returns null, so
    // it shows no rows.
    t_noxclass *d = class_new("tapdisplay", nullptr, M(tapdisplay_free), sizeof(t_tapdisplay), nullptr, 0);
    if (d) {
        class_addmethod(d, M(tapdisplay_notify), "notify", atomtype_private, 0);
        class_register(_sym_nobox, d);
    }
    s_display_class = d;

    // The viewer is a box class made from gimme arguments with a creation dictionary.
    t_noxclass *v = class_new("tapviewer", M(tapviewer_new), M(tapviewer_free), sizeof(t_tapviewer), nullptr,
                              atomtype_gimme, 0);
    if (v) {
        v->flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(v, JBOX_COLOR | JBOX_FONTATTR);
        const long user = ATTR_SET_OPAQUE_USER;
        // dv is hidden from the user and read-only through viewer_setreadonly.
        const ClassAttr attrs[] = {
            {"brgba", "float64", 0, M(get_brgba), M(set_brgba), "1. 1. 1. 1."},
            {"frgba", "float64", 0, M(get_frgba), M(set_frgba), "0.95 0.95 0.95 1."},
            {"frgba2", "float64", 0, M(get_frgba2), M(set_frgba2), "0.65 0.67 0.75 1."},
            {"rowheight", "float64", 0, M(viewer_getrowheight<t_tapviewer>), M(viewer_setrowheight<t_tapviewer>), "18"},
            {"dv", "object", user, M(viewer_getdv<t_tapviewer>), M(viewer_setreadonly), nullptr},
        };
        add_class_attrs(v, attrs, std::size(attrs));
        // The per-column message names must match the ones make_dataview derives from kColumns.
        class_addmethod(v, M(m_getcelltext), "getcelltext", atomtype_private, 0);
        class_addmethod(v, M(m_getcellvalue), "getcellvalue", atomtype_private, 0);
        class_addmethod(v, M(m_getcellmenu), "getcellmenu", atomtype_private, 0);
        class_addmethod(v, M(m_getrowobject), "getrowobject", atomtype_private, 0);
        class_addmethod(v, M(m_selected), "selected", atomtype_private, 0);
        class_addmethod(v, M(viewer_containersizechange<t_tapviewer>), "containersizechange", atomtype_private, 0);
        class_addmethod(v, M(m_columnclue), "columnclue", atomtype_private, 0);
        class_addmethod(v, M(tapviewer_number_paint), "number_paint", atomtype_private, 0);
        class_addmethod(v, M(m_number_rowcomponent), "number_rowcomponent", atomtype_private, 0);
        class_addmethod(v, M(m_number_setvalue), "number_setvalue", atomtype_private, 0);
        class_addmethod(v, M(m_action_rowcomponent), "action_rowcomponent", atomtype_private, 0);
        class_addmethod(v, M(m_action_setvalue), "action_setvalue", atomtype_private, 0);
        class_addmethod(v, M(viewer_newpatcherview<t_tapviewer>), "newpatcherview", atomtype_private, 0);
        class_addmethod(v, M(viewer_freepatcherview<t_tapviewer>), "freepatcherview", atomtype_private, 0);
        class_addmethod(v, M(jbox_notify), "notify", atomtype_private, 0);
        class_register(_sym_box, v);
    }
    s_viewer_class = v;

    // Stores tapcontroller_show in the symbol's thing field, so other code can find it by name.
    gensym("tapcontroller_show")->thing = reinterpret_cast<t_object *>(tapcontroller_show);
    // A hidden preference whose value is read and written through pref_get_rect and pref_set_rect.
    preferences_define("tapwindow_rect", "atom", "Wiretap Window Location", "rect", "Windows", 0, M(pref_get_rect),
                       M(pref_set_rect), PREFERENCES_FLAG_INVISIBLE);
}

// ---- the controller ----------------------------------------------------------------------------------

void tapcontroller_show(void)
{
    // Reuses the live controller, or makes one; if that fails or it has no window, nothing is
    // shown.
    t_tapcontroller *c = s_tapcontroller_instance;
    if (!c)
        c = make_controller();
    if (!c || !c->patcher)
        return;
    t_tapviewer *v = c->viewer;
    // Widths are restored only while the window has no view yet, that is before it is first shown.
    if (!window_view(c->patcher) && c->widths && v && v->dv)
        object_method(v->dv, S("restorecolumnwidths"), c->widths);
    // The view exists only after vis, so its owner is set after looking it up again.
    object_method(c->patcher, S("vis"));
    if (t_object *view = window_view(c->patcher))
        object_attr_setobj(view, S("owner"), &c->ob);
}

void tapcontroller_redraw(void)
{
    t_tapviewer *v = s_tapviewer_instance;
    if (v && v->dv)
        object_method(v->dv, S("redrawrow"), nullptr);
}

t_tapcontroller *tapcontroller_get(void) { return s_tapcontroller_instance; }

void tapcontroller_getdefrect(t_rect *r)
{
    if (r)
        *r = s_tapcontroller_defrect;
}

// ---- the viewer --------------------------------------------------------------------------------------

t_tapviewer *tapviewer_get(void) { return s_tapviewer_instance; }

void tapviewer_addwiretap(t_wiretap *w, t_tapviewer *v)
{
    // A null viewer means the shared instance; with none, the watchpoint gets no row.
    if (!v)
        v = s_tapviewer_instance;
    if (v && w)
        add_row(v, w);
}

long tapviewer_rowcount(t_tapviewer *v)
{
    Rows *rows = rows_of(v);
    return rows ? static_cast<long>(rows->size()) : 0;
}

t_tapdisplay *tapviewer_getrow(t_tapviewer *v, long index)
{
    Rows *rows = rows_of(v);
    // Out-of-range indexes, negative ones included, and a missing list give null.
    if (!rows || index < 0 || index >= static_cast<long>(rows->size()))
        return nullptr;
    return (*rows)[static_cast<size_t>(index)];
}

void tapviewer_initialize(t_tapviewer *v)
{
    Rows *rows = rows_of(v);
    if (!rows)
        return;
    // Frees every row (walking a copy of the list), empties the list, then rebuilds it from the
    // current watchpoints.
    for (t_tapdisplay *r : Rows(*rows))
        object_free(r);
    rows->clear();
    for (long i = 0; i < wiretap_count(); i++)
        add_row(v, wiretap_getindex(i));
}

void tapviewer_notify_redraw(t_tapviewer *v, t_tapdisplay *row) { redraw_row(v, row); }

// The buffer is emptied first, so dead rows, a null column and columns without text all give an
// empty string.
void tapviewer_getcelltext(t_tapviewer *v, t_symbol *column, t_tapdisplay *row, char *text, long size)
{
    if (!text || size <= 0)
        return;
    text[0] = '\0';
    row = live_row(v, row);
    if (!row || !column)
        return;
    t_wiretap *w = row->wiretap;
    if (column == S("classname")) {
        // snprintf cuts the text to fit size bytes, including the terminator.
        snprintf(text, static_cast<size_t>(size), "%s", w->classname ? w->classname->name : "");
    } else if (column == S("value")) {
        // The last message's text is allocated by wiretap_lastmessagetext and freed here; null
        // leaves the cell empty.
        if (char *t = wiretap_lastmessagetext(w)) {
            snprintf(text, static_cast<size_t>(size), "%s", t);
            sysmem_freeptr(t);
        }
    } else if (column == S("patchername")) {
        snprintf(text, static_cast<size_t>(size), "%s", row->patchername ? row->patchername->name : "");
    } else if (column == S("count")) {
        snprintf(text, static_cast<size_t>(size), "%ld", w->count);
    } else if (column == S("history")) {
        // The three most recent history entries, in at most min(size, 256) bytes.
        history_textrecent(w->history, 3, std::min(size, kHistoryTextSize), text);
    }
}

// Only the action column has a value: the watchpoint's flags as one integer; everything else
// answers zero atoms.
void tapviewer_getcellvalue(t_tapviewer *v, t_symbol *column, t_tapdisplay *row, long *argc, t_atom *argv)
{
    if (!argc)
        return;
    *argc = 0;
    row = live_row(v, row);
    if (row && column == S("action") && argv) {
        atom_setlong(argv, row->wiretap->flags);
        *argc = 1;
    }
}

// argc holds the array's capacity on entry and the number of items written on return. enabled,
// when asked for, gets a new array of n flags for the caller to own.
t_noxerr tapviewer_getcellmenu(t_tapviewer *v, t_symbol *column, t_tapdisplay *row, long *argc, t_atom *argv,
                               char **enabled, long *current)
{
    if (!argc)
        return NOX_ERR_GENERIC;
    long capacity = *argc;
    *argc = 0;
    if (enabled)
        *enabled = nullptr;
    if (current)
        *current = -1;
    row = live_row(v, row);
    if (!row || !argv || capacity <= 0)
        return NOX_ERR_GENERIC;
    t_wiretap *w = row->wiretap;
    std::vector<const char *> labels;
    std::vector<char> on;
    if (column == S("number")) {
        // The Clear and Open history items are enabled only when the history holds entries.
        bool history = history_getcount(w->history) > 0;
        labels = {str_tr("Remove Watchpoint"), str_tr("Show in Patcher"), str_tr("Reset Count"), "-",
                  str_tr(w->historyon ? "Disable History" : "Enable History"), str_tr("Clear History"),
                  str_tr("Open History in Text Window")};
        // Remove is disabled while a trace loop runs, and the "-" separator is always disabled.
        on = {static_cast<char>(g_msg_debug_intraceloop ? 0 : 1), 1, 1, 0, 1, static_cast<char>(history),
              static_cast<char>(history)};
    } else if (column == S("action")) {
        for (const char *l : kActionLabels) {
            labels.push_back(str_tr(l));
            on.push_back(1);
        }
        // current is the flags value, which is also the index of its label.
        if (current)
            *current = w->flags;
    } else {
        return NOX_ERR_GENERIC;
    }
    // The caller's array holds capacity atoms: the items past it are left out.
    size_t n = std::min(labels.size(), static_cast<size_t>(capacity));
    char *flags = nullptr;
    if (enabled) {
        flags = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n)));
        // On allocation failure argc stays 0 and no array is returned.
        if (!flags)
            return NOX_ERR_OUT_OF_MEM;
    }
    for (size_t i = 0; i < n; i++) {
        atom_setsym(argv + i, gensym(labels[i]));
        if (flags)
            flags[i] = on[i];
    }
    *argc = static_cast<long>(n);
    if (enabled)
        *enabled = flags;
    return NOX_ERR_NONE;
}

void tapviewer_number_setvalue(t_tapviewer *v, t_tapdisplay *row, long argc, t_atom *argv)
{
    row = live_row(v, row);
    if (!row || argc < 1 || !argv)
        return;
    t_wiretap *w = row->wiretap;
    switch (atom_getlong(argv)) {
    case TAPMENU_REMOVE:
        // Removal is deferred to the low-priority system queue with the watchpoint's id, so the
        // cord is edited after the menu handling; nothing is queued during a trace loop or without
        // a cord.
        if (!g_msg_debug_intraceloop && w->patchline) {
            t_atom id;
            atom_setlong(&id, w->id);
            defer_sys_low(&w->patchline->ob, nox_kernel_internal::as_method(remove_later), nullptr, 1, &id);
        }
        break;
    case TAPMENU_SHOW:
        if (w->patcher)
            object_method(w->patcher, S("vis"));
        break;
    case TAPMENU_RESETCOUNT:
        // Resetting the count and toggling or clearing history each redraw only this row.
        w->count = 0;
        redraw_row(v, row);
        break;
    case TAPMENU_HISTORYONOFF:
        w->historyon = w->historyon ? 0 : 1;
        redraw_row(v, row);
        break;
    case TAPMENU_CLEARHISTORY:
        history_clear(w->history);
        redraw_row(v, row);
        break;
    case TAPMENU_OPENHISTORY:
        history_open(w->history, w->classname);
        break;
    default:
        break;
    }
}

void tapviewer_action_setvalue(t_tapviewer *v, t_tapdisplay *row, long argc, t_atom *argv)
{
    row = live_row(v, row);
    if (!row || argc < 1 || !argv)
        return;
    t_wiretap *w = row->wiretap;
    t_atom_long flags = atom_getlong(argv);
    // Only values 0..3 that differ from the current flags are applied, and only through the
    // watchpoint's cord as an edit.
    if (flags >= 0 && flags <= 3 && flags != w->flags && w->patchline)
        wiretap_edit(w->patchline, "Modify Watchpoint", w->id, static_cast<long>(flags));
    // The edit may have changed or removed the row's watchpoint: redraw only a row still shown.
    if (live_row(v, row))
        redraw_row(v, row);
}

// Lays out the number badge around c = width / 2 on both axes. For example, a 22-wide column gives
// c = 11 and a 16-wide circle at (3, 3); the watch colour wins over the break colour.
void tapviewer_badge(t_wiretap *w, double width, long tracing, t_tapbadge *b)
{
    if (!b)
        return;
    memset(b, 0, sizeof *b);
    long flags = w ? w->flags : 0;
    double c = width * 0.5;
    if (flags & WIRETAP_FLAG_WATCH)
        b->fill = s_tapviewer_monitor;
    else if (flags & WIRETAP_FLAG_BREAK)
        b->fill = s_tapviewer_break;
    else
        b->fill = s_tapviewer_disabled;
    b->circle = {c - 8., c - 8., 16., 16.};
    // The dot appears only when both watch and break are set. Its alpha is 1 while tracing and
    // 0.68 otherwise; with c = 11 it sits at (6, 6), 9 wide.
    if (flags == (WIRETAP_FLAG_WATCH | WIRETAP_FLAG_BREAK)) {
        b->hasdot = 1;
        b->dotcolor = s_tapviewer_break;
        b->dotcolor.alpha = tracing ? 1. : 0.68;
        b->dotrect = {c - 5., c - 5., 9., 9.};
    }
    // The watchpoint's id, or 0 without a watchpoint.
    snprintf(b->text, sizeof b->text, "%ld", w ? w->id : 0L);
    // White text on the coloured fill whenever any flag is set, black on the plain one.
    b->textcolor = flags ? t_jrgba{1., 1., 1., 1.} : t_jrgba{0., 0., 0., 1.};
    // With c = 11 the text box starts at (7, 4) and is 20 by 20.
    b->textrect = {c - 4., c - 7., 20., 20.};
    b->fontname = "Arial";
    b->fontsize = 11.5;
    b->bold = 1;
}

// Passing null turns badge painting off.
void tapviewer_setbadgepainter(t_tapbadge_painter fn) { s_badgepainter = fn; }
