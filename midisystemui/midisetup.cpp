// The MIDI Setup window: the single "midisetup" object that makes and keeps the window (a locked
// patcher holding one "deviceviewer" box), the viewer box as the client of a data view with one
// row per MIDI port, and the two hooks through which the MIDI system shows and redraws it. What
// each cell shows and what each edit does come from the MIDI system's setup model.
#include "midisystemui/midisetup.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/dataview_box.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "midisystem/midisetup_model.h"
#include "midisystem/sysmidi.h"
#include "midisystem/sysmidi_ui.h"
#include "midisystemui/midisystemui.h"
#include "jpatcherlib/model/windowpatcher.h"

namespace {

template <class F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

struct t_deviceviewer {
    t_jbox box;
    double colors[5][4]; // instripe1, instripe2, outstripe1, outstripe2, frgba2 (MIDISETUP_ order)
    t_jdataview *dv;
    t_linklist *rows; // of t_devdisplay, owned
    double rowheight;
    t_sysmidi *sysmidi;
    t_linklist *inports;
    t_linklist *outports;
};

struct t_midisetup {
    t_object ob;
    t_object *viewer;
    t_object *patcher;
    // The window's frame around its patcher's rectangle, measured when the window first shows:
    // the patcher is made with the frame's rectangle and then follows its content.
    double frame[4];
    bool framed;
};

t_noxclass *s_setupclass = nullptr, *s_viewerclass = nullptr;
t_midisetup *s_instance = nullptr;
t_deviceviewer *s_viewer = nullptr;

const char *const k_colornames[5] = {"instripe1", "instripe2", "outstripe1", "outstripe2", "frgba2"};

// ---- the viewer's attributes ----

int color_index(t_object *attr)
{
    t_symbol *name = attr ? static_cast<t_symbol *>(object_method(attr, S("getname"))) : nullptr;
    for (int i = 0; i < 5; i++)
        if (name == S(k_colornames[i]))
            return i;
    return -1;
}

t_noxerr get_color(t_deviceviewer *x, t_object *attr, long *ac, t_atom **av)
{
    const int i = color_index(attr);
    if (i < 0)
        return NOX_ERR_GENERIC;
    return dataviewbox_givefloats(ac, av, x->colors[i], 4);
}

t_jrgba rgba(const double *c) { return {c[0], c[1], c[2], c[3]}; }

// The data view's own colours follow the attributes that it draws with.
void apply_colors(t_deviceviewer *x)
{
    if (!x->dv)
        return;
    t_jrgba c1 = rgba(x->colors[MIDISETUP_INSTRIPE1]), c2 = rgba(x->colors[MIDISETUP_INSTRIPE2]),
            sel = rgba(x->colors[MIDISETUP_SELECTION]);
    jdataview_setrowcolor1(x->dv, &c1);
    jdataview_setrowcolor2(x->dv, &c2);
    jdataview_setselectcolor(x->dv, &sel);
}

t_noxerr set_color(t_deviceviewer *x, t_object *attr, long ac, t_atom *av)
{
    const int i = color_index(attr);
    if (i < 0 || dataviewbox_takefloats(x->colors[i], 4, ac, av) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    apply_colors(x);
    dataviewbox_redraw(x);
    return NOX_ERR_NONE;
}

// ---- the viewer ----

// A row of this viewer whose port is still in the MIDI system. A deleted port's record stays
// readable (the MIDI system keeps it), but its row is taken out of the table as soon as the
// deletion is told; until then its cells show nothing and take no edit.
bool has_row(t_deviceviewer *x, void *row)
{
    return x && row && x->rows && linklist_objptr2index(x->rows, row) >= 0 &&
           !sysmidi_portisdead(static_cast<t_devdisplay *>(row)->d_port);
}

// Takes a row out of the data view and the row list, and frees it.
void deviceviewer_notify_freed(t_deviceviewer *x, t_devdisplay *row)
{
    if (!x->rows || linklist_objptr2index(x->rows, row) < 0)
        return;
    if (x->dv)
        jdataview_deleterow(x->dv, row);
    linklist_chuckobject(x->rows, row);
    object_free(row);
}

// "inportdeleted" / "outportdeleted" (the MIDI system tells every object of every patcher when it
// deletes a port): the rows of that port leave the table, so that none holds a port that is gone.
void deviceviewer_portdeleted(t_deviceviewer *x, t_sysmidiport *port, long input)
{
    if (!x->rows || !port)
        return;
    for (t_atom_long i = linklist_getsize(x->rows) - 1; i >= 0; i--) {
        auto *row = static_cast<t_devdisplay *>(linklist_getindex(x->rows, i));
        if (row && row->d_port == port && row->d_input == (input ? 1 : 0))
            deviceviewer_notify_freed(x, row);
    }
}

void *deviceviewer_inportdeleted(t_deviceviewer *x, t_sysmidiport *port)
{
    deviceviewer_portdeleted(x, port, 1);
    return nullptr;
}

void *deviceviewer_outportdeleted(t_deviceviewer *x, t_sysmidiport *port)
{
    deviceviewer_portdeleted(x, port, 0);
    return nullptr;
}

void make_dataview(t_deviceviewer *x)
{
    x->dv = jdataview_new();
    if (!x->dv)
        return;
    jdataview_setclient(x->dv, &x->box.b_ob);
    jdataview_setautosizeright(x->dv, 1);
    jdataview_setautosizebottom(x->dv, 1);
    jdataview_setheight(x->dv, static_cast<long>(x->rowheight));
    t_symbol *font = object_attr_getsym(x, S("fontname"));
    if (font && font != _sym_nothing)
        jdataview_setfontname(x->dv, font);
    const double size = object_attr_getfloat(x, S("fontsize"));
    if (size > 0)
        jdataview_setfontsize(x->dv, size);
    apply_colors(x);
    jdataview_setdragenabled(x->dv, 0);
    for (const t_midisetup_column &c : midisetup_columns) {
        t_jcolumn *col = jdataview_addcolumn(x->dv, S(c.name), nullptr);
        if (!col)
            continue;
        jcolumn_setlabel(col, S(midisetup_columnlabel(&c)));
        jcolumn_setwidth(col, c.width);
        jcolumn_setminwidth(col, c.minwidth);
        jcolumn_setmaxwidth(col, c.maxwidth);
        jcolumn_sethideable(col, c.hideable);
        const std::string base(c.name);
        if (c.component)
            jcolumn_setrowcomponentmsg(col, S((base + "_rowcomponent").c_str()));
        if (c.valuemsg)
            jcolumn_setvaluemsg(col, S(c.valuemsg), nullptr, nullptr);
        if (c.styled)
            jcolumn_setcelltextstylemsg(col, S("textstyle"));
    }
}

void *deviceviewer_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_deviceviewer *>(
        jbox_alloc(s_viewerclass, JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_DRAWINLAST | JBOX_GROWBOTH, argc, argv));
    if (!x)
        return nullptr;
    memcpy(x->colors, midisetup_defaultcolors, sizeof x->colors);
    x->rowheight = 18.;
    attr_dictionary_process(x, object_dictionaryarg(argc, argv));
    x->sysmidi = sysmidi_getinstance();
    if (x->sysmidi) {
        x->inports = x->sysmidi->s_inports;
        x->outports = x->sysmidi->s_outports;
    }
    make_dataview(x);
    // The rows are made once: ports made later do not change the table; a deleted port's row
    // leaves it ("inportdeleted", "outportdeleted").
    x->rows = midisetup_makerows(&x->box.b_ob);
    if (x->rows && x->dv)
        for (t_atom_long i = 0, n = linklist_getsize(x->rows); i < n; i++)
            jdataview_addrow(x->dv, linklist_getindex(x->rows, i));
    jbox_ready(&x->box);
    s_viewer = x;
    return x;
}

void deviceviewer_free(t_deviceviewer *x)
{
    if (x->dv)
        object_free(x->dv);
    x->dv = nullptr;
    if (x->rows)
        object_free(x->rows); // frees its rows with it
    x->rows = nullptr;
    if (s_viewer == x)
        s_viewer = nullptr;
    jbox_free(&x->box);
}

// ---- the data view's client messages ----

void *deviceviewer_getcelltext(t_deviceviewer *x, t_symbol *column, t_devdisplay *row, char *text, t_ptr_int size)
{
    if (!text || size <= 0)
        return nullptr;
    text[0] = 0;
    if (!has_row(x, row))
        return nullptr;
    midisetup_getcelltext(column, row, text, static_cast<long>(size));
    // Port names come from outside (the drivers' clients): shown as valid text, cut when long.
    if (column == S("name")) {
        const std::string shown = midisystemui_displayname(text);
        snprintf(text, static_cast<size_t>(size), "%s", shown.c_str());
    }
    return nullptr;
}

void *deviceviewer_getcellvalue(t_deviceviewer *x, t_symbol *column, t_devdisplay *row, long *count, t_atom *a)
{
    if (!count)
        return nullptr;
    if (!has_row(x, row) || !a || *count < 1) {
        *count = 0;
        return nullptr;
    }
    midisetup_getcellvalue(column, row, count, a);
    return nullptr;
}

void *deviceviewer_getcellmenu(t_deviceviewer *x, t_symbol *column, t_devdisplay *row, long *count, t_atom *argv,
                               char **enabled, long *current)
{
    if (current)
        *current = -1;
    if (enabled)
        *enabled = nullptr;
    if (!count)
        return reinterpret_cast<void *>(-1);
    const long capacity = *count;
    *count = 0;
    if (!has_row(x, row) || !argv || capacity <= 0)
        return reinterpret_cast<void *>(-1);
    long n = 0;
    t_atom *items = nullptr;
    char *flags = nullptr;
    if (midisetup_getcellmenu(column, row, &n, &items, &flags) != 0)
        return reinterpret_cast<void *>(-1);
    if (n > capacity)
        n = capacity;
    for (long i = 0; i < n; i++)
        argv[i] = items[i];
    sysmem_freeptr(items);
    *count = n;
    if (enabled)
        *enabled = flags; // the caller frees the enabled flags
    else
        sysmem_freeptr(flags);
    t_atom v;
    long one = 1;
    if (current && midisetup_getcellvalue(column, row, &one, &v) == 0 && one == 1)
        *current = static_cast<long>(atom_getlong(&v));
    return nullptr;
}

void *deviceviewer_rowcomponent(t_deviceviewer *, t_symbol *column, t_devdisplay *, long *kind, long *options)
{
    midisetup_rowcomponent(column, kind, options);
    return nullptr;
}

void *deviceviewer_setvalue(t_deviceviewer *x, t_symbol *column, t_devdisplay *row, t_ptr_int count, t_atom *argv)
{
    if (!has_row(x, row))
        return nullptr;
    if (midisetup_setvalue(column, row, static_cast<long>(count), argv) == 0 && x->dv)
        jdataview_redrawrow(x->dv, row);
    return nullptr;
}

void *deviceviewer_textstyle(t_deviceviewer *x, t_symbol *column, t_devdisplay *row, long *style, long *)
{
    if (has_row(x, row))
        midisetup_textstyle(column, row, style);
    return nullptr;
}

void *deviceviewer_getrowcolor(t_deviceviewer *x, t_devdisplay *row, t_ptr_int stripe, t_jrgba *color)
{
    if (!color || !has_row(x, row))
        return nullptr;
    *color = rgba(x->colors[midisetup_rowcolor(row, static_cast<long>(stripe))]);
    return nullptr;
}

// Called directly when the window's size changes: the box fills the window from its place.
void *deviceviewer_containersizechange(t_deviceviewer *x, double *width, double *height, long, long, double cwidth,
                                       double cheight)
{
    const t_rect r = x->box.b_patching_rect;
    const double w = cwidth - r.x, h = cheight - r.y;
    jbox_set_patching_size(x, w, h);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return reinterpret_cast<void *>(1);
}

void *deviceviewer_getrowobject(t_deviceviewer *, t_devdisplay *row) { return row; }

// ---- the window's owner ----

void midisetup_free(t_midisetup *x)
{
    if (x->patcher) {
        t_object *p = x->patcher;
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p); // frees the viewer box with its other boxes
    }
    if (x->viewer)
        object_detach_byptr(x, x->viewer);
    x->viewer = nullptr;
    if (s_instance == x)
        s_instance = nullptr;
}

void *midisetup_notify(t_midisetup *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    if (msg != _sym_free)
        return nullptr;
    if (sender && sender == x->patcher) {
        // The window is closing: its rectangle is the next opening's, in the terms the next
        // patcher is made with (the frame's), so that it opens just where this one was.
        auto *p = reinterpret_cast<t_jpatcher *>(x->patcher);
        t_rect r;
        if (x->framed && jpatcher_get_rect(p, &r) == NOX_ERR_NONE && r.width > 0 && r.height > 0) {
            const double rect[4] = {r.x - x->frame[0], r.y - x->frame[1], r.width - x->frame[2],
                                    r.height - x->frame[3]};
            midisetup_setrect(rect);
        }
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
        x->viewer = nullptr; // freed with its patcher
        object_free(x);
    } else if (sender && sender == x->viewer) {
        x->viewer = nullptr;
    }
    return nullptr;
}

t_midisetup *midisetup_new()
{
    auto *x = static_cast<t_midisetup *>(object_alloc(s_setupclass));
    if (!x)
        return nullptr;
    double r[4];
    midisetup_getrect(r);
    t_dictionary *pd = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title \"%s\" @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid \"\"", r[0],
        r[1], r[2], r[3], str_tr("MIDI Setup"), 1., 1., 1., 1.);
    t_object *p = windowpatcher_new(pd, &x->ob, 0);
    if (!p) {
        object_free(x);
        return nullptr;
    }
    x->patcher = p;
    t_symbol *font = preferences_getsym("system_fontname");
    t_object *box = newobject_sprintf(p,
                                      "@noxclass deviceviewer @patching_rect %.6f %.6f %.6f %.6f @fontname \"%s\" "
                                      "@fontsize 14 @rowheight 21 @frgba .87 .97 .89 1.0 @brgba 1.0 1.0 1.0 1.0",
                                      0., 0., r[2], r[3], font && font->name ? font->name : "Arial");
    t_object *viewer = box ? jbox_get_object(box) : nullptr;
    if (!viewer || object_classname(viewer) != S("deviceviewer")) {
        error("could not make deviceviewer");
    } else {
        x->viewer = viewer;
        object_attach_byptr(x, viewer);
    }
    s_instance = x;
    return x;
}

void show_window()
{
    midisetup_initclass();
    if (!s_setupclass)
        return;
    t_midisetup *x = s_instance ? s_instance : midisetup_new();
    if (!x || !x->patcher)
        return;
    double made[4];
    const bool fresh = !x->framed;
    if (fresh)
        midisetup_getrect(made);
    object_method(x->patcher, S("front"));
    auto *p = reinterpret_cast<t_jpatcher *>(x->patcher);
    t_rect r;
    if (fresh && jpatcher_get_firstview(p) && jpatcher_get_rect(p, &r) == NOX_ERR_NONE) {
        const double shown[4] = {r.x, r.y, r.width, r.height};
        for (int i = 0; i < 4; i++)
            x->frame[i] = shown[i] - made[i];
        x->framed = true;
    }
}

// The box is redrawn, and the data view refreshes every cell: the check box and menu cells keep
// the value they were last given, and a repaint alone would leave them showing the old one.
void redraw_viewer()
{
    if (!s_instance || !s_viewer)
        return;
    if (s_viewer->dv)
        jdataview_redrawrow(s_viewer->dv, nullptr);
    jbox_redraw(&s_viewer->box);
}

} // namespace

void midisetup_initclass(void)
{
    if (s_setupclass)
        return;
    devdisplay_initclass();
    t_noxclass *v = class_new("deviceviewer", M(deviceviewer_new), M(deviceviewer_free), sizeof(t_deviceviewer),
                              nullptr, atomtype_gimme, 0);
    if (v) {
        v->flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(v, JBOX_COLOR | JBOX_FONTATTR);
        const char *const defaults[5] = {".96 .97 .835 1.", "0.99 0.99 0.878 1.", ".90 .95 .937 1.", ".933 1. 1. 1.",
                                         "0.65 0.67 0.75 1."};
        for (int i = 0; i < 5; i++)
            if (t_object *attr = attribute_new(k_colornames[i], S("float64"), 0, M(get_color), M(set_color))) {
                class_addattr(v, attr);
                class_attr_addattr_parse(v, S(k_colornames[i]), "default", S("float64"), 0, defaults[i]);
                class_attr_addattr_parse(v, S(k_colornames[i]), "paint", S("long"), 0, "1");
            }
        if (t_object *attr = attribute_new("rowheight", S("float64"), 0, M(dataviewbox_getrowheight<t_deviceviewer>),
                                           M(dataviewbox_setrowheight<t_deviceviewer>))) {
            class_addattr(v, attr);
            class_attr_addattr_parse(v, S("rowheight"), "default", S("float64"), 0, "18");
        }
        if (t_object *attr = attribute_new("dv", S("object"), ATTR_SET_OPAQUE_USER | ATTR_SET_OPAQUE,
                                           M(dataviewbox_getdv<t_deviceviewer>), M(dataviewbox_setreadonly)))
            class_addattr(v, attr);
        class_attr_addattr_parse(v, S("patching_rect"), "default", S("float64"), 0, "0. 0. 200. 200.");
        const struct {
            const char *name;
            method fn;
        } msgs[] = {
            {"getcelltext", M(deviceviewer_getcelltext)},
            {"getcellvalue", M(deviceviewer_getcellvalue)},
            {"getcellmenu", M(deviceviewer_getcellmenu)},
            {"enable_rowcomponent", M(deviceviewer_rowcomponent)},
            {"abbrev_rowcomponent", M(deviceviewer_rowcomponent)},
            {"offset_rowcomponent", M(deviceviewer_rowcomponent)},
            {"enable_setvalue", M(deviceviewer_setvalue)},
            {"abbrev_setvalue", M(deviceviewer_setvalue)},
            {"offset_setvalue", M(deviceviewer_setvalue)},
            {"textstyle", M(deviceviewer_textstyle)},
            {"getrowcolor", M(deviceviewer_getrowcolor)},
            {"getrowobject", M(deviceviewer_getrowobject)},
            {"containersizechange", M(deviceviewer_containersizechange)},
            {"newpatcherview", M(dataviewbox_newpatcherview<t_deviceviewer>)},
            {"freepatcherview", M(dataviewbox_freepatcherview<t_deviceviewer>)},
            {"inportdeleted", M(deviceviewer_inportdeleted)},
            {"outportdeleted", M(deviceviewer_outportdeleted)},
            {"notify", M(jbox_notify)},
        };
        for (const auto &m : msgs)
            class_addmethod(v, m.fn, m.name, atomtype_private, 0);
        class_register(_sym_box, v);
    }
    s_viewerclass = v;

    t_noxclass *c = class_new("midisetup", nullptr, M(midisetup_free), sizeof(t_midisetup), nullptr, 0);
    if (c) {
        class_addmethod(c, M(midisetup_notify), "notify", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    s_setupclass = c;
}

void midisetup_installhooks(void) { midisetup_sethooks(show_window, redraw_viewer); }

t_object *midisetup_getpatcher(void) { return s_instance ? s_instance->patcher : nullptr; }

t_object *midisetup_getviewer(void) { return s_viewer ? &s_viewer->box.b_ob : nullptr; }
