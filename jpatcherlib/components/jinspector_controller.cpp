// The inspector controller and the inspector window's content (see jinspector_controller.h).
#include "jpatcherlib/components/jinspector_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/shell/console.h"
#include "core/shell/post.h"
#include "core/shell/jclue.h"
#include "core/shell/jmenu.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jinspector_box.h"
#include "jpatcherlib/components/jinspector_edit.h"
#include "jpatcherlib/components/jinspector_rows.h"
#include "jpatcherlib/components/jinspector_views.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jclipboard.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"
#include "jpatcherlib/model/windowpatcher.h"
#include "jpatcherlib/ui/drawercontroller.h"
#include "jpatcherlib/ui/jbox_quickref.h"

namespace {

// Shorthand for gensym, used for every attribute, message and key name in this file, so equal
// strings give the same symbol and can be compared by pointer.
t_symbol *S(const char *s) { return gensym(s); }

// Height shared by the tab strip, the search field and the title strip; each new controller starts
// with it and the layout offsets rows by it.
constexpr double kTabHeight = 23.;
// Height of the details pane, which inspector_makedetails pins to the bottom edge of the patcher.
constexpr double kDetailsHeight = 120.;

// A symbol quoted when it holds blanks (attribute text splits there).
std::string quoted(const char *s) { return quotestring(s ? s : ""); }

// Reads the system font preference and falls back to "Arial" when it is unset or empty; the result
// is quoted so a name with blanks stays one token in the attribute text built below.
std::string fontname()
{
    t_symbol *f = preferences_getsym("system_fontname");
    return quoted(f && f->name[0] ? f->name : "Arial");
}

// Treats the controller's inspector object as the inspector box; gives null for a null controller,
// and every caller checks that before using it.
t_jinspector *insp(t_inspectorcontroller *x) { return x ? reinterpret_cast<t_jinspector *>(x->inspector) : nullptr; }

// The selected row of the controller's inspector, or null.
t_attreditor *selected_row(t_inspectorcontroller *x)
{
    // A nonzero return from jinspector_getselected, or having no inspector, both mean "no row", so
    // callers only need to test for null.
    t_attreditor *row = nullptr;
    if (!insp(x) || jinspector_getselected(insp(x), &row) != 0)
        return nullptr;
    return row;
}

// The first object the row edits; null when the row has no object list or the list is empty.
t_object *row_first(t_attreditor *row)
{
    return row && row->objects && row->objects->count > 0 ? row->objects->objects[0] : nullptr;
}

// Asks only the first object whether the user may set the row's attribute; the row's other objects
// are not consulted.
long row_cansetfirst(t_attreditor *row)
{
    t_object *o = row_first(row);
    return o && object_attr_usercanset(o, row->name) ? 1 : 0;
}

// Reads a numeric annotation, such as "jboxattr", "instanceattr" or "nofreeze", from the attribute
// object that o has under name. A missing object, name, attribute or annotation reads as 0, so an
// absent flag counts as off.
long annot(t_object *o, t_symbol *name, const char *which)
{
    t_object *a = o && name ? object_attr_get(o, name) : nullptr;
    if (!a || !object_attr_get(a, S(which)))
        return 0;
    return static_cast<long>(object_attr_getlong(a, S(which)));
}

// Builds one symbol per holder address, so the same holder always maps to the same entry in the
// holders table; the 64-byte buffer bounds the text.
t_symbol *holder_key(t_object *holder)
{
    char key[64];
    std::snprintf(key, sizeof key, "#inspectorholder%p", static_cast<void *>(holder));
    return gensym(key);
}

// Table from holder keys to per-holder controllers; it can be null, so every use checks it first.
t_hashtab *holders() { return jinspector_shared()->controllers; }

// Detaches, frees and nulls one UI part; after the first call the field is null, so a repeat does
// nothing. Detaching before freeing keeps the controller from being notified about an object it is
// already dropping.
void detach_free(t_inspectorcontroller *x, t_object **box)
{
    if (*box) {
        object_detach_byptr(x, *box);
        object_free(*box);
        *box = nullptr;
    }
}

// Tears down everything built inside the patcher for the current selection: the inspector, title,
// tab, search and details. The patcher, the views and the object list are kept, so setup can
// rebuild in the same window.
void clear_content(t_inspectorcontroller *x)
{
    if (x->inspector) {
        object_detach_byptr(x, x->inspector);
        object_free(x->inspector);
        x->inspector = nullptr;
    }
    if (x->title) {
        object_free(x->title);
        x->title = nullptr;
    }
    detach_free(x, &x->tab);
    detach_free(x, &x->search);
    detach_free(x, &x->details);
}

// Frees the inspected object list and nulls the field so later checks see no selection.
void forget_objects(t_inspectorcontroller *x)
{
    if (x->objects)
        object_free(x->objects);
    x->objects = nullptr;
}

// Moves the attachment to the new view, so the controller hears notifications only from the
// current active view. Passing the same view again returns early and never attaches twice.
void set_activeview(t_inspectorcontroller *x, t_object *view)
{
    if (x->activeview == view)
        return;
    if (x->activeview)
        object_detach_byptr(x, x->activeview);
    x->activeview = view;
    if (view)
        object_attach_byptr(x, view);
}

// The view number a stored tab name stands for, or -1.
long view_for_name(t_inspectorcontroller *x, t_symbol *name)
{
    // Compares the name against the four view names 0 to 3 by symbol identity.
    if (!name || !insp(x))
        return -1;
    for (long v = 0; v < 4; v++)
        if (jinspector_viewname(insp(x), v) == name)
            return v;
    return -1;
}

// Chooses the tab to open. With savelasttab set, it tries the tab stored on a lone inspected
// object, then the tab remembered for the objects' class. After that it takes the global last tab,
// and finally view 1 when the inspector has inner objects, else view 0.
long first_view(t_inspectorcontroller *x)
{
    t_jinspector *b = insp(x);
    if (b && b->savelasttab && x->objects) {
        t_object *stored = nullptr;
        // The per-object tab is consulted only when exactly one object is inspected; it is stored
        // under "inspector_tab" as a symbol object.
        if (x->objects->count == 1 && object_obex_lookup(x->objects->objects[0], S("inspector_tab"), &stored) == 0 &&
            stored) {
            long v = view_for_name(x, reinterpret_cast<t_symobj *>(stored)->sym);
            if (v >= 0)
                return v;
        }
        // The class lookup runs only when the table of class tabs exists and the stored name maps
        // to one of the four views; an unknown name falls through.
        t_symbol *cls = objectlist_classname(x->objects);
        t_symbol *tab = nullptr;
        if (cls && jinspector_shared()->classtabs && hashtab_lookupsym(jinspector_shared()->classtabs, cls, &tab) == 0) {
            long v = view_for_name(x, tab);
            if (v >= 0)
                return v;
        }
    }
    // -1 means no global tab has been stored.
    if (jinspector_gettab() != -1)
        return jinspector_gettab();
    return b && b->inner && b->inner->count > 0 ? 1 : 0;
}

// The objects' name in the window title: their common class, else the number of objects.
std::string objects_name(t_objectlist *objects)
{
    // Converts the boxes to their inner objects first, so the title names the objects' class
    // rather than the box class; the temporary list is freed once the class has been read. For
    // example, three boxes of mixed classes give "3 objects" (translated).
    t_objectlist *inner = objectlist_fromboxobjectlist(objects);
    t_symbol *cls = objectlist_classname(inner ? inner : objects);
    if (inner)
        object_free(inner);
    if (cls)
        return cls->name;
    return std::to_string(objects ? objects->count : 0) + " " + str_tr("objects");
}

// Prefers the view's rectangle. It falls back to the patcher's when there is no view, fewer than
// four values come back, or the width is not positive. The output is width r[2] and height r[3],
// and is 0 by 0 when neither can be read.
void view_size(t_inspectorcontroller *x, double *w, double *h)
{
    double r[4] = {0, 0, 0, 0};
    if (!x->view || object_attr_getdouble_array(x->view, S("rect"), 4, r) < 4 || r[2] <= 0)
        if (x->patcher)
            object_attr_getdouble_array(x->patcher, S("rect"), 4, r);
    *w = r[2];
    *h = r[3];
}

// The shared controller: the start-up's, or (when the classes were made before this maker was
// registered) one made on first use.
t_inspectorcontroller *s_fallback = nullptr;
// Returns the controller made at start-up when it is registered; otherwise it makes one once,
// keeps it in s_fallback and returns that on later calls.
t_inspectorcontroller *shared_controller()
{
    if (jinspector_shared()->controller)
        return reinterpret_cast<t_inspectorcontroller *>(jinspector_shared()->controller);
    if (!s_fallback)
        s_fallback = inspectorcontroller_new();
    return s_fallback;
}

// Factory registered by inspectorcontroller_install; it hands back the object header of a fresh
// controller.
t_object *maker() { return &inspectorcontroller_new()->ob; }

} // namespace

// ---- window content -----------------------------------------------------------------------

void inspector_patchertext(char *text, long size, const double *rect, t_symbol *toolbarid)
{
    // Builds the window patcher's attribute text: its default rectangle, translated title, light
    // grey background and toolbar id. The default focus box is "insp", the varname
    // inspector_makeinspector gives the inspector box. Output longer than size is cut off by
    // snprintf.
    std::snprintf(text, static_cast<size_t>(size),
                  "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid %s "
                  "@defaultfocusbox insp",
                  rect[0], rect[1], rect[2], rect[3], quoted(str_tr("inspector")).c_str(), 0.91328, 0.91328, 0.91328,
                  1.0, quoted(toolbarid ? toolbarid->name : "").c_str());
}

void inspector_inspectortext(char *text, long size, const double *rect, const t_jrgba *stripe, long boxtarget,
                             long attrvisible)
{
    // Tabs inside the format are only blanks between attributes; the stripe colour becomes frgba,
    // and boxtarget is printed through an int cast to match %d.
    std::snprintf(text, static_cast<size_t>(size),
                  "@noxclass inspector @patching_rect %.6f %.6f %.6f %.6f @autosize 1 @fontname %s \t\t@fontsize 14. "
                  "@rowheight 21. @frgba %.6f %.6f %.6f %.6f @brgba 1.0 1.0 1.0 1.0 @boxtarget %d @attrvisible %ld",
                  rect[0], rect[1], rect[2], rect[3], fontname().c_str(), stripe->red, stripe->green, stripe->blue,
                  stripe->alpha, static_cast<int>(boxtarget), attrvisible);
}

// The extra text goes last, so callers can append further attributes; a null extra appends
// nothing.
void inspector_tabtext(char *text, long size, double width, double tabheight, t_symbol *commontab, const char *extra)
{
    // A run of tab characters used purely as whitespace between attributes in the format below.
    const char *T = "\t\t\t\t\t\t\t  ";
    // the view names as the inspector box names them (the common one is the owner's)
    std::string tabs = quoted(jinspector_viewname(nullptr, 0)->name) + " " +
                       quoted(commontab ? commontab->name : "") + " " + quoted(jinspector_viewname(nullptr, 2)->name) +
                       " " + quoted(jinspector_viewname(nullptr, 3)->name);
    // The format holds seven conversions, filled in order: width, height, font, tab names,
    // annotation name, annotation text and extra. Translated strings enter as arguments rather
    // than format text, so a percent sign in a translation cannot disturb the formatting.
    std::string fmt = std::string("@noxclass tab") + T + "@patching_rect 0. 0. %.6f %.6f" + T + "@fontsize 11.6" + T +
                      "@fontname %s @fontface bold" + T + "@tabs %s @mode 1" + T +
                      "@rounded 18 @textcolor .45 .45 .45 1." + T + "@tabcolor .8 .8 .8 1." + T +
                      "@htextcolor 1. 1. 1. 1." + T + "@htabcolor .6 .6 .6 1." + T + "@clicktextcolor 1. 1. 1. 1." +
                      T + "@clicktabcolor .65 .67 .75 1." + T + "@hovertextcolor .22 .22 .22 1." + T +
                      "@hovertabcolor .65 .67 .75 1." + T + "@valign 1 @segmented 1 @border 1" + T +
                      "@borderoncolor 0.91328 0.91328 0.91328 1." + T + "@annotation_name %s" + T + "@annotation %s" +
                      T + "%s";
    // The buffer size bounds the output; a long extra string is truncated rather than overflowing.
    std::snprintf(text, static_cast<size_t>(size), fmt.c_str(), width, tabheight, fontname().c_str(), tabs.c_str(),
                  quoted(str_tr("View Selector")).c_str(),
                  quoted(str_tr("Use this tab to filter the attributes you are viewing")).c_str(), extra ? extra : "");
}

void inspector_searchtext(char *text, long size, double width, double tabheight)
{
    // The search field has the same height as the tab strip and shows the translated "Filter"
    // while empty; its rectangle is replaced by inspector_layout once the window is laid out.
    std::snprintf(text, static_cast<size_t>(size),
                  "@noxclass searchentry\t\t\t\t\t\t\t\t\t @patching_rect 0 0 %.6f %.6f\t\t\t\t\t\t\t\t\t @deboss 1 "
                  "@indent 3\t\t\t\t\t\t\t\t\t @fontname %s @fontsize 11.6\t\t\t\t\t\t\t\t\t @has_history_popup "
                  "2\t\t\t\t\t\t\t\t\t @emptytext %s",
                  width, tabheight, fontname().c_str(), quoted(str_tr("Filter")).c_str());
}

void inspector_titletext(char *text, long size, double width, double height)
{
    // A bold text button across the full width that ignores clicks, so it acts only as a label.
    std::snprintf(text, static_cast<size_t>(size),
                  "@noxclass textbutton @patching_rect 0. 0. %.6f %.6f @fontsize 11.6 @fontname %s @fontface bold "
                  "@border 0 @ignoreclick 1 @rounded 0.0 @text %s @textcolor 0.0 0.0 0.0 1. ",
                  width, height, fontname().c_str(), quoted(str_tr("inspector")).c_str());
}

void inspector_detailstext(char *text, long size, const double *rect)
{
    const char *T = "\t\t\t\t\t\t\t\t";
    // Four rectangle values and two translated strings (the default description and the label of
    // the "makeone" button) fill the conversions in that order.
    std::string fmt = std::string("@noxclass details") + T + "@patching_rect %.6f %.6f %.6f %.6f" + T +
                      "@deftitle inspector" + T + "@defdigest \"\" " + T + "@defdesc %s " + T + "@button1 makeone %s " +
                      T + "@titlecolor 0. 0. 0. 1." + T + "@defaulttitlecolor 0. 0. 0. 1" + T + "@bgcolor 1. 1. 1. 1." +
                      T + "@defaultbgcolor 0.97 0.97 0.97 1." + T + "@textcolor 0. 0. 0. 1." + T +
                      "@linkcolor 0.5 0.5 0.7 1.";
    // Both translated strings are quoted, so blanks in them do not split attribute values.
    std::snprintf(text, static_cast<size_t>(size), fmt.c_str(), rect[0], rect[1], rect[2], rect[3],
                  quoted(str_tr("Select an attribute to see a description.")).c_str(),
                  quoted(str_tr("Create Attribute Message Box")).c_str());
}

// Makes the inspector window patcher; it returns null when windowpatcher_new fails, and in that
// case nothing is attached.
t_object *inspector_makepatcher(t_object *owner, const double *rect, t_symbol *toolbarid)
{
    char text[1024];
    inspector_patchertext(text, sizeof text, rect, toolbarid);
    t_object *p = windowpatcher_new(dictionary_fromtext(text), owner, 0);
    if (!p)
        return nullptr;
    // The patcher is locked and both scrollbars are disabled.
    object_attr_setlong(p, S("locked"), 1);
    object_attr_setlong(p, S("enablehscroll"), 0);
    object_attr_setlong(p, S("enablevscroll"), 0);
    // Sends "window nomenu" and then "window exec" as two separate one-argument messages, in that
    // order.
    for (const char *w : {"nomenu", "exec"}) {
        t_atom a;
        atom_setsym(&a, S(w));
        typedmess(p, S("window"), 1, &a);
    }
    // The owner attaches to the patcher so it receives the patcher's notifications, including the
    // "free" one handled in inspectorcontroller_notify.
    if (owner)
        object_attach_byptr(owner, p);
    return p;
}

// Zeroes the rectangle first, so a null patcher or a failed read still leaves defined values.
static void patcher_rect(t_object *patcher, double *r)
{
    r[0] = r[1] = r[2] = r[3] = 0;
    if (patcher)
        object_attr_getdouble_array(patcher, S("rect"), 4, r);
}

// Places the inspector at the top-left of the patcher, pushed down and shortened by one tab height
// for each strip above it. With a 500 by 400 patcher and a tab height of 23, a tab strip alone
// gives 0 23 500 377; a tab strip and a title give 0 46 500 354.
t_object *inspector_makeinspector(t_object *owner, t_object *patcher, t_objectlist *objects, const t_jrgba *stripe,
                                  long boxtarget, double tabheight, long withtitle, long attrvisible, long withtab)
{
    double r[4];
    patcher_rect(patcher, r);
    r[0] = r[1] = 0;
    for (long i = 0; i < (withtab ? 1 : 0) + (withtitle ? 1 : 0); i++) {
        r[1] += tabheight;
        r[3] -= tabheight;
    }
    char text[1024];
    inspector_inspectortext(text, sizeof text, r, stripe, boxtarget, attrvisible);
    t_dictionary *d = dictionary_fromtext(text);
    t_object *box = nullptr;
    if (d) {
        long n = 0;
        t_atom *atoms = nullptr;
        // Inspected objects travel in the dictionary as their addresses in long atoms under
        // "inspectees". If the allocation fails, n stays 0 and the box is made without inspectees.
        if (objects && objects->count > 0) {
            atoms = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * objects->count)));
            for (long i = 0; atoms && i < objects->count; i++)
                atom_setlong(atoms + i, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(objects->objects[i])));
            n = atoms ? objects->count : 0;
        }
        if (n > 0)
            dictionary_appendatoms(d, S("inspectees"), n, atoms);
        if (atoms)
            sysmem_freeptr(atoms);
        // The dictionary is freed here after use; a parse failure leaves box null.
        box = newobject_fromdictionary(patcher, d);
        object_free(d);
    }
    if (!box) {
        object_error(owner, "could not make inspector");
        return nullptr;
    }
    // Uses the object inside the box when there is one, else the box itself. The owner attaches to
    // it and is set as its "controller".
    t_object *ib = jbox_get_object(box) ? jbox_get_object(box) : box;
    if (owner) {
        object_attach_byptr(owner, ib);
        object_attr_setobj(ib, S("controller"), owner);
    }
    // The varname "insp" matches the defaultfocusbox named in the patcher text.
    object_attr_setsym(box, S("varname"), S("insp"));
    return ib;
}

// Builds the view selector tab strip and, when search is non-null, the search field. Both start at
// full patcher width; inspector_layout resizes them later.
t_object *inspector_maketab(t_object *owner, t_object *patcher, t_object *inspector, t_object **search,
                            const char *extra, double tabheight)
{
    double r[4];
    patcher_rect(patcher, r);
    t_symbol *common = nullptr;
    // The owner answers "getcommontabname", which the controller serves with its translated
    // "Layout". With no owner or no answer, the untranslated "Layout" is used.
    if (owner)
        object_method(owner, S("getcommontabname"), &common);
    char text[4096];
    inspector_tabtext(text, sizeof text, r[2], tabheight, common ? common : S("Layout"), extra);
    t_object *tab = newobject_fromdictionary(patcher, dictionary_fromtext(text));
    // The tab's drag callback is wired to the inspector, so dragging on the tab strip reaches
    // jinspector_tabdrag.
    if (tab && inspector)
        object_method(tab, S("setdragcallback"), reinterpret_cast<void *>(jinspector_tabdrag), inspector);
    if (search) {
        // The same text buffer is reused for the search field's attribute text.
        inspector_searchtext(text, sizeof text, r[2], tabheight);
        *search = newobject_fromdictionary(patcher, dictionary_fromtext(text));
    }
    return tab;
}

t_object *inspector_maketitle(t_object *, t_object *patcher, double height)
{
    double r[4];
    patcher_rect(patcher, r);
    char text[1024];
    // Sized to the patcher's full width at the given height.
    inspector_titletext(text, sizeof text, r[2], height);
    return newobject_fromdictionary(patcher, dictionary_fromtext(text));
}

t_object *inspector_makedetails(t_object *, t_object *patcher)
{
    double r[4];
    patcher_rect(patcher, r);
    // Pinned to the bottom edge: a 500 by 400 patcher puts the details at 0 280 500 120.
    double d[4] = {0, r[3] - kDetailsHeight, r[2], kDetailsHeight};
    char text[2048];
    inspector_detailstext(text, sizeof text, d);
    return newobject_fromdictionary(patcher, dictionary_fromtext(text));
}

// Computes every part's rectangle from the window size. T is the title offset, 0 without a title.
// Above a width of 324, the tab strip is 260 wide and the search field fills the rest. At 324 or
// below, the tab strip takes the whole row and the search field moves out of sight as a 1 by 1 box
// at -10, T-10.
void inspector_layout(double w, double h, double th, long withtitle, t_inspector_layout *o)
{
    const double T = withtitle ? th : 0;
    const double title[4] = {0, 0, w, th};
    // Worked case: with w 500, h 400, th 23 and no title, tab is 1 1 260 22, search is 266 2 230
    // 21 and inspector is 0 23 500 377. At w 300 the tab becomes 1 1 299 22.
    const double tab[4] = {1, T + 1, w > 324 ? 260 : w - 1, th - 1};
    const double search[4] = {w > 324 ? 266. : -10., w > 324 ? T + 2 : T - 10, w > 324 ? w - 270 : 1., w > 324 ? th - 2 : 1.};
    // The inspector fills whatever lies below the title and tab rows.
    const double ins[4] = {0, T + th, w, h - T - th};
    std::memcpy(o->title, title, sizeof title);
    std::memcpy(o->tab, tab, sizeof tab);
    std::memcpy(o->search, search, sizeof search);
    std::memcpy(o->inspector, ins, sizeof ins);
}

// Writes a rectangle as patching_rect; a missing part is skipped, so callers can pass null for
// parts they lack.
static void place(t_object *o, const double *r)
{
    if (!o)
        return;
    // the inspector is the box's object; its box header holds the rectangle
    double v[4] = {r[0], r[1], r[2], r[3]};
    object_attr_setdouble_array(o, S("patching_rect"), 4, v);
}

// The details argument is ignored; a title's presence alone decides whether the rows move down by
// one tab height.
void inspector_resized(double w, double h, t_object *inspector, t_object *title, t_object *tab, t_object *search,
                       t_object *, double tabheight)
{
    t_inspector_layout l;
    inspector_layout(w, h, tabheight, title ? 1 : 0, &l);
    place(title, l.title);
    place(tab, l.tab);
    place(search, l.search);
    place(inspector, l.inspector);
}

// ---- the controller -------------------------------------------------------------------------

t_inspectorcontroller *inspectorcontroller_new(void)
{
    // Returns null until the "inspectorcontroller" class is registered in the nobox namespace.
    t_noxclass *c = class_findbyname(S("nobox"), S("inspectorcontroller"));
    if (!c)
        return nullptr;
    auto *x = static_cast<t_inspectorcontroller *>(object_alloc(c));
    if (!x)
        return nullptr;
    // Both flags start at 1, so selectedboxes notifications are ignored until the active view
    // sends "enddrag", and after that are deferred until "endtransaction".
    x->dragging = 1;
    x->intransaction = 1;
    x->tabheight = kTabHeight;
    // The receiver is the nox_get object; the controller attaches to hear its "activewindow"
    // changes.
    x->receiver = nox_get();
    if (x->receiver)
        object_attach_byptr(x, x->receiver);
    return x;
}

// Releases everything the controller holds. A per-holder controller owns the drawer view it made
// in inspectorcontroller_vis and frees it. The shared controller's view belongs to its patcher, so
// it is only detached.
void inspectorcontroller_free(t_inspectorcontroller *x)
{
    if (!x)
        return;
    // Removing the table entry first keeps inspectorcontroller_forholder from handing out a
    // controller that is being freed.
    if (x->perholder && x->holder && holders())
        hashtab_chuckkey(holders(), holder_key(x->holder));
    clear_content(x);
    set_activeview(x, nullptr);
    if (x->view)
        object_detach_byptr(x, x->view);
    if (x->perholder && x->view) {
        object_free(x->view);
    }
    x->view = nullptr;
    // The patcher is detached and its field cleared before it is freed.
    if (x->patcher) {
        object_detach_byptr(x, x->patcher);
        t_object *p = x->patcher;
        x->patcher = nullptr;
        object_free(p);
    }
    if (x->receiver)
        object_detach_byptr(x, x->receiver);
    forget_objects(x);
    if (x->widths)
        object_free(x->widths);
    x->widths = nullptr;
}

// Null when the holder is null, the table is missing or the holder has no entry.
t_inspectorcontroller *inspectorcontroller_forholder(t_object *holder)
{
    t_object *c = nullptr;
    if (!holder || !holders() || hashtab_lookup(holders(), holder_key(holder), &c) != 0)
        return nullptr;
    return reinterpret_cast<t_inspectorcontroller *>(c);
}

// Points a controller at a selection and rebuilds its window content. With perholder set and a
// holder found, the controller is the holder's own, made and stored on first use; otherwise it is
// the shared one. With count 0 the content is cleared and the window shows the plain "inspector"
// title.
t_inspectorcontroller *inspectorcontroller_setup(t_object *activeview, long count, t_atom *objects, long perholder)
{
    // Makes sure the inspector class exists before any inspector box is built.
    jinspector_initclass();
    t_object *holder = nullptr;
    // The holder is whatever the active view answers to "getholder".
    if (activeview)
        holder = static_cast<t_object *>(object_method(activeview, S("getholder")));
    t_inspectorcontroller *x = nullptr;
    if (perholder && holder) {
        x = inspectorcontroller_forholder(holder);
        if (!x && (x = inspectorcontroller_new()) != nullptr) {
            x->perholder = 1;
            if (holders())
                hashtab_storeflags(holders(), holder_key(holder), &x->ob, 1);
        }
    } else {
        x = shared_controller();
    }
    if (!x)
        return nullptr;
    // Same objects with a live inspector returns untouched. A count of 0 never takes this path,
    // which is how callers force a full rebuild.
    if (count > 0 && objectlist_atom_sameobjects(x->objects, count, objects) && x->inspector)
        return x;
    // Old content goes first, so the new tab, search field and inspector never sit beside stale
    // ones.
    clear_content(x);
    x->holder = holder;
    set_activeview(x, activeview);
    if (!x->patcher) {
        double r[4];
        jinspector_getwindowrect(r);
        // A stored width of 0 means no window rectangle was saved, so 200 200 500 400 is used
        // instead.
        if (r[2] == 0) {
            r[0] = 200;
            r[1] = 200;
            r[2] = 500;
            r[3] = 400;
        }
        x->patcher = inspector_makepatcher(&x->ob, r, S("inspectorwindow"));
    }
    if (count > 0 && objects) {
        forget_objects(x);
        x->objects = objectlist_new_fromatoms(count, objects, 0);
        t_jrgba stripe = {1, 1, 1, 1};
        // White stripe, boxtarget 1, no title strip, attribute names shown per the global setting,
        // and a tab strip.
        x->inspector = inspector_makeinspector(&x->ob, x->patcher, x->objects, &stripe, 1, x->tabheight, 0,
                                               jinspector_getshowattrs(), 1);
        // The tab, search field and view choice are built only when the inspector box was made.
        if (t_jinspector *b = insp(x)) {
            object_attr_setlong(&b->box.b_ob, S("objtype"), 1);
            object_attr_setlong(&b->box.b_ob, S("showsaveable"), 1);
            object_attr_setlong(&b->box.b_ob, S("top_inset"), 0);
            object_attr_setlong(&b->box.b_ob, S("bottom_inset"), 0);
            object_attr_setparse(&b->box.b_ob, S("brgba"), "1 1 1 1.");
            object_attr_setlong(&b->box.b_ob, S("savelasttab"), 1);
            x->tab = inspector_maketab(&x->ob, x->patcher, x->inspector, &x->search, "", x->tabheight);
            if (x->tab)
                object_attach_byptr(x, x->tab);
            if (x->search)
                object_attach_byptr(x, x->search);
            // first_view reads the new object list and inspector, so it must run after both exist;
            // the tab is set to match the view that is shown.
            const long view = first_view(x);
            if (x->tab)
                object_method_long(x->tab, S("int"), view, nullptr);
            inspectorcontroller_change_view(x, view);
            // Column widths saved by inspectorcontroller_patcherview_invis are put back, so they
            // survive rebuilds.
            if (x->widths && b->dv)
                jdataview_restorecolumnwidths(reinterpret_cast<t_jdataview *>(b->dv), x->widths);
        }
        // The class name (or object count) followed by the translated "inspector" goes on the
        // title strip when there is one, else on the window.
        std::string title = objects_name(x->objects) + " " + str_tr("inspector");
        if (x->title)
            object_attr_setsym(x->title, S("text"), gensym(title.c_str()));
        else if (x->patcher)
            object_attr_setsym(x->patcher, S("title"), gensym(title.c_str()));
    } else {
        if (x->patcher)
            object_attr_setsym(x->patcher, S("title"), gensym(str_tr("inspector")));
        // The clues are cleared and the list dropped, so nothing refers to the old selection.
        jclue_clear();
        forget_objects(x);
    }
    return x;
}

// Shows the controller's window and returns its view. The shared controller shows its patcher
// window and adopts the window's first view. A per-holder controller makes its own patcher view
// once and asks the active view's root view to open it in a drawer.
t_object *inspectorcontroller_vis(t_inspectorcontroller *x, long edit)
{
    if (!x || !x->patcher)
        return x ? x->view : nullptr;
    // The shared window gets a status bar, an ownervis call and a "window constraincontent 310 280
    // 3000 3000" message.
    if (!x->perholder) {
        object_attr_setlong(x->patcher, S("statusbarvisible"), 1);
        object_method(x->patcher, S("ownervis"), x);
        t_object *view = jpatcher_get_firstview(x->patcher);
        // The adopted view replaces and detaches any earlier one, so only one view is listened to.
        if (view && view != x->view) {
            if (x->view)
                object_detach_byptr(x, x->view);
            x->view = view;
            object_attach_byptr(x, view);
        }
        t_atom a[5];
        atom_setsym(a, S("constraincontent"));
        const long v[4] = {310, 280, 3000, 3000};
        for (int i = 0; i < 4; i++)
            atom_setlong(a + 1 + i, v[i]);
        typedmess(x->patcher, S("window"), 5, a);
    } else {
        // The per-holder view is made once over the patcher, owned by the controller, and attached
        // so its "visible" and "rect" changes arrive.
        if (!x->view) {
            t_atom a[2];
            atom_setobj(a, x->patcher);
            atom_setsym(a + 1, _sym_nothing);
            x->view = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 2, a));
            if (x->view) {
                object_attr_setobj(x->view, S("owner"), &x->ob);
                object_attr_setlong(x->view, S("statusbarvisible"), 1);
                object_attach_byptr(x, x->view);
            }
        }
        // "rootpatcherview" answers through its out argument (the view wrote through whatever the
        // argument register held when none was passed)
        t_object *root = nullptr;
        if (x->activeview && x->view)
            object_method(x->activeview, S("rootpatcherview"), &root);
        if (root)
            object_method(root, S("opendrawerwithpatcherview"), x->view);
    }
    // Laid out again after showing, then focus goes to the inspector box.
    inspectorcontroller_resized(x);
    if (x->inspector) {
        t_atom focus;
        atom_setobj(&focus, &insp(x)->box.b_ob);
        typedmess(x->patcher, S("grabfocus"), 1, &focus);
        // In edit mode it switches to view 3 and starts editing "varname"; the tab is set to 3 as
        // well, so tab and view agree.
        if (edit) {
            if (x->tab)
                object_method_long(x->tab, S("int"), 3, nullptr);
            inspectorcontroller_change_view(x, 3);
            jinspector_editattr(insp(x), S("varname"));
        }
    }
    return x->view;
}

void inspectorcontroller_resized(t_inspectorcontroller *x)
{
    if (!x || !x->patcher)
        return;
    double w = 0, h = 0;
    // The size comes from view_size, so the layout follows the view's rectangle when it has one.
    view_size(x, &w, &h);
    t_object *ibox = x->inspector ? &insp(x)->box.b_ob : nullptr;
    inspector_resized(w, h, ibox, x->title, x->tab, x->search, x->details, x->tabheight);
}

// Re-reads the active view's selection and rebuilds when it differs from what is shown, or always
// when force is set. A per-holder controller whose drawer is hidden or missing does nothing, so
// closed drawers are not rebuilt.
void inspectorcontroller_checkselection(t_inspectorcontroller *x, long force)
{
    if (!x)
        return;
    if (x->perholder && (!x->view || !object_attr_getlong(x->view, S("visible"))))
        return;
    // With no active view there is nothing to inspect, so the content is cleared.
    if (!x->activeview) {
        inspectorcontroller_setup(nullptr, 0, nullptr, x->perholder);
        return;
    }
    long ac = 0;
    t_atom *av = nullptr;
    // selectedboxes arrives as an allocated atom array, freed at the end.
    object_attr_getvalueof(x->activeview, S("selectedboxes"), &ac, &av);
    if (ac > 0 && av) {
        if (force || !objectlist_atom_sameobjects(x->objects, ac, av)) {
            // The empty setup call first clears the shown objects. Without it, a forced check on
            // an unchanged selection would hit setup's early return and never rebuild.
            if (x->objects)
                inspectorcontroller_setup(x->activeview, 0, nullptr, x->perholder);
            inspectorcontroller_setup(x->activeview, ac, av, x->perholder);
            inspectorcontroller_resized(x);
        }
    } else {
        inspectorcontroller_setup(x->activeview, 0, nullptr, x->perholder);
    }
    if (av)
        sysmem_freeptr(av);
}

void inspectorcontroller_forcecheckselection(t_inspectorcontroller *x) { inspectorcontroller_checkselection(x, 1); }

// Takes the first atom as the new active view only when it is an object; anything else, or no
// atoms, clears it before the selection is re-read.
void inspectorcontroller_setactiveview(t_inspectorcontroller *x, long ac, t_atom *av)
{
    if (!x)
        return;
    set_activeview(x, ac > 0 && av && atom_gettype(av) == atomtype_obj ? static_cast<t_object *>(atom_getobj(av))
                                                                        : nullptr);
    inspectorcontroller_checkselection(x, 0);
}

// Follows the application's active window. The window's "getassoc" gives its view.
void inspectorcontroller_activewindow(t_inspectorcontroller *x, t_object *window)
{
    if (!x)
        return;
    t_object *view = window ? static_cast<t_object *>(object_method(window, S("getassoc"))) : nullptr;
    // A per-holder controller dims its title unless the active window shows its own active view,
    // then ignores windows of other holders.
    if (x->perholder) {
        if (x->title) {
            const char *color = view && view == x->activeview ? "0 0 0 1" : "0.45 0.45 0.45 1";
            object_attr_setparse(x->title, S("textcolor"), color);
        }
        t_object *h = view ? static_cast<t_object *>(object_method(view, S("getholder"))) : nullptr;
        if (h != x->holder)
            return;
    }
    if (!window)
        return;
    // While the inspector has a change in progress, a window switch only ends that change; the
    // target stays.
    if (insp(x) && insp(x)->changeactive) {
        jinspector_value_endchange(insp(x), S("value"), nullptr);
        return;
    }
    // Its own window, the current active view, a missing view or a missing patcher leave the
    // target as it is.
    if (!x->patcher || !view || view == x->view || view == x->activeview)
        return;
    const bool modal = insp(x) && insp(x)->modal;
    if (object_classname(view) == S("patcherview")) {
        // every view of this edition is locked: it never retargets the inspector
        if (object_attr_getlong(view, S("locked")) || modal)
            return;
        t_object *p = patcherview_get_patcher(view);
        t_object *panel = nullptr;
        // A patcher holding a "colorpanel" object is skipped, so the inspector keeps its target.
        if (p && object_obex_lookup(p, S("colorpanel"), &panel) == 0 && panel)
            return;
        set_activeview(x, view);
        inspectorcontroller_checkselection(x, 0);
        return;
    }
    // Any non-patcher window clears the inspector, unless the inspector is modal.
    if (modal)
        return;
    set_activeview(x, nullptr);
    inspectorcontroller_setup(nullptr, 0, nullptr, 0);
}

// Stores the filter and re-selects the current view so the list is rebuilt under it; a null text
// clears the filter.
void inspectorcontroller_searchtext(t_inspectorcontroller *x, t_symbol *text)
{
    if (!insp(x))
        return;
    insp(x)->filter = text ? text : _sym_nothing;
    jinspector_selectview(insp(x), static_cast<long>(x->currentview));
}

// The filter and search text are cleared before the new view is selected, so a filter typed in one
// view never hides rows of the next.
void inspectorcontroller_change_view(t_inspectorcontroller *x, long view)
{
    if (!x)
        return;
    if (insp(x))
        insp(x)->filter = _sym_nothing;
    if (x->search)
        object_method(x->search, S("safeclear"));
    x->currentview = view;
    if (insp(x))
        jinspector_selectview(insp(x), view);
}

// Routes notifications from the parts the controller attached to. "free" clears the field of
// whatever went away. "attr_modified" reacts to the receiver's active window, the active view's
// selection, the tab, and the view's visibility and size. The active view's drag and transaction
// messages gate selection checks, and the inspector and search field ask for re-filtering.
void *inspectorcontroller_notify(t_inspectorcontroller *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    auto *from = static_cast<t_object *>(sender);
    if (msg == S("free")) {
        if (from == x->inspector) {
            x->inspector = nullptr;
        } else if (from == x->patcher) {
            double r[4];
            if (x->view && object_attr_getdouble_array(x->view, S("rect"), 4, r) == 4 && !x->perholder)
                jinspector_setwindowrect(r);
            x->patcher = nullptr;
            x->inspector = x->title = x->tab = x->search = x->details = nullptr;
            // A per-holder controller with a target also leaves the holders table, so a later
            // setup makes a fresh one.
            if (x->activeview) {
                set_activeview(x, nullptr);
                if (x->perholder && x->holder && holders())
                    hashtab_chuckkey(holders(), holder_key(x->holder));
                forget_objects(x);
            }
        } else if (from == x->view) {
            x->view = nullptr;
        } else if (from == x->activeview) {
            x->activeview = nullptr;
            if (x->perholder)
                object_free(x);
            else
                inspectorcontroller_setup(nullptr, 0, nullptr, 0);
        }
        return nullptr;
    }
    if (msg == S("attr_modified")) {
        // The modified attribute's name comes from the attribute object passed as data.
        t_symbol *name = data ? static_cast<t_symbol *>(object_method(data, S("getname"))) : nullptr;
        if (from == x->receiver && name == S("activewindow")) {
            inspectorcontroller_activewindow(x, nox_get() ? reinterpret_cast<t_object *>(
                                                               object_attr_getobj(nox_get(), S("activewindow")))
                                                         : nullptr);
        } else if (from == x->activeview && name == S("selectedboxes")) {
            // Selection changes during a drag are ignored, because "enddrag" checks once; inside a
            // transaction only checkpending is set.
            if (!x->dragging) {
                if (x->intransaction)
                    x->checkpending = 1;
                else
                    inspectorcontroller_checkselection(x, 0);
            }
        } else if (from == x->tab && name == S("activetab")) {
            long v = static_cast<long>(object_attr_getlong(x->tab, S("activetab")));
            inspectorcontroller_change_view(x, v);
            // The chosen tab is stored globally only when savelasttab is on, so first_view can
            // offer it next time.
            if (insp(x) && insp(x)->savelasttab)
                jinspector_settab(v);
        } else if (from == x->view && name == S("visible")) {
            // Becoming visible re-reads the selection, which checkselection skips for hidden
            // per-holder drawers.
            if (object_attr_getlong(x->view, S("visible"))) {
                inspectorcontroller_checkselection(x, 0);
                inspectorcontroller_resized(x);
            }
        } else if (from == x->view && name == S("rect")) {
            inspectorcontroller_resized(x);
        }
        return nullptr;
    }
    if (from == x->activeview) {
        if (msg == S("startdrag"))
            x->dragging = 1;
        else if (msg == S("enddrag")) {
            x->dragging = 0;
            inspectorcontroller_checkselection(x, 0);
        } else if (msg == S("begintransaction"))
            x->intransaction = 1;
        else if (msg == S("endtransaction")) {
            x->intransaction = 0;
            // A change seen during the transaction becomes a forced check. This rebuilds even when
            // the selection ends up the same objects, for example when it was changed and changed
            // back within one transaction.
            const long force = x->checkpending;
            x->checkpending = 0;
            inspectorcontroller_checkselection(x, force);
        }
        return nullptr;
    }
    if (from == x->inspector && msg == S("redraw"))
        jinspector_selectview(insp(x), static_cast<long>(x->currentview));
    else if (from == x->search && msg == S("searchtext"))
        inspectorcontroller_searchtext(x, static_cast<t_symbol *>(data));
    return nullptr;
}

// Copies the target objects out of their atoms into a plain array for objectlist_matchlist and
// returns its answer; no objects, no targets or a failed allocation give 0.
long inspectorcontroller_matchinspectees(t_inspectorcontroller *x, long count, t_atom *targets)
{
    if (!x || !x->objects || count <= 0 || !targets)
        return 0;
    t_object **objs = static_cast<t_object **>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_object *) * count)));
    if (!objs)
        return 0;
    for (long i = 0; i < count; i++)
        objs[i] = static_cast<t_object *>(atom_getobj(targets + i));
    long same = objectlist_matchlist(x->objects, count, objs);
    sysmem_freeptr(objs);
    return same;
}

t_object *inspectorcontroller_getfontview(t_inspectorcontroller *x) { return x ? x->activeview : nullptr; }

// Answers the translated "Layout" for the common tab; the controller itself is not used.
void inspectorcontroller_getcommontabname(t_inspectorcontroller *, t_symbol **name)
{
    if (name)
        *name = gensym_tr("Layout");
}

// An attribute appears in the common tab only when it carries the "jboxattr" annotation and
// jinspector_common_name accepts its name.
long inspectorcontroller_commonfilter(t_object *object, t_object *attr)
{
    if (!object || !attr)
        return 0;
    t_symbol *name = static_cast<t_symbol *>(object_method(attr, S("getname")));
    if (!name || !annot(object, name, "jboxattr"))
        return 0;
    return jinspector_common_name(name);
}

// Hands out inspectorcontroller_commonfilter as an untyped function pointer.
void inspectorcontroller_getcommontabfiltermethod(t_inspectorcontroller *, void **fn)
{
    if (fn)
        *fn = reinterpret_cast<void *>(inspectorcontroller_commonfilter);
}

// When the view is hidden, the data view's column widths are saved for setup to restore. The old
// dictionary is replaced only when the save produces a new one.
void inspectorcontroller_patcherview_invis(t_inspectorcontroller *x, t_object *)
{
    if (!insp(x) || !insp(x)->dv)
        return;
    t_dictionary *d = nullptr;
    jdataview_savecolumnwidths(reinterpret_cast<t_jdataview *>(insp(x)->dv), &d);
    if (!d)
        return;
    if (x->widths)
        object_free(x->widths);
    x->widths = d;
}

// Pushes the current system font to the tab and search field; with no preference set, nothing
// changes.
void inspectorcontroller_updatelookandfeel(t_inspectorcontroller *x)
{
    t_symbol *f = preferences_getsym("system_fontname");
    if (!x || !f)
        return;
    if (x->tab)
        object_attr_setsym(x->tab, S("fontname"), f);
    if (x->search)
        object_attr_setsym(x->search, S("fontname"), f);
}

// ---- enablers -----------------------------------------------------------------------------------

long inspectorcontroller_addattr_enable(t_inspectorcontroller *x, t_symbol *) { return x && x->inspector ? 1 : 0; }
// Enabled whenever an inspector exists, with or without a selected row.
long inspectorcontroller_reveal_enable(t_inspectorcontroller *x, t_symbol *) { return x && x->inspector ? 1 : 0; }

// Cutting needs a selected row and a text selection inside its editor.
long inspectorcontroller_cut_enable(t_inspectorcontroller *x, t_symbol *)
{
    return selected_row(x) && jinspector_textselected(insp(x)) ? 1 : 0;
}

// These commands need only a selected row.
long inspectorcontroller_makeselectedattr_enable(t_inspectorcontroller *x, t_symbol *) { return selected_row(x) ? 1 : 0; }
long inspectorcontroller_attr_ref_enable(t_inspectorcontroller *x, t_symbol *) { return selected_row(x) ? 1 : 0; }
long inspectorcontroller_copyattribute_enable(t_inspectorcontroller *x, t_symbol *) { return selected_row(x) ? 1 : 0; }
long inspectorcontroller_copy_enable(t_inspectorcontroller *x, t_symbol *) { return selected_row(x) ? 1 : 0; }

// Only instance attributes, flagged "instanceattr" on the row's first object, can be removed.
long inspectorcontroller_removeattr_enable(t_inspectorcontroller *x, t_symbol *)
{
    t_attreditor *row = selected_row(x);
    return row && annot(row_first(row), row->name, "instanceattr") ? 1 : 0;
}

// Freezing needs an attribute not marked "nofreeze", settable on the first object, and not yet
// frozen on any of the row's objects.
long inspectorcontroller_freeze_enable(t_inspectorcontroller *x, t_symbol *)
{
    t_attreditor *row = selected_row(x);
    return row && !annot(row_first(row), row->name, "nofreeze") && row_cansetfirst(row) &&
                   !objectlist_attr_anyfrozen(row->objects, row->name)
               ? 1
               : 0;
}

// Unfreezing is offered when any of the row's objects has the attribute frozen.
long inspectorcontroller_unfreeze_enable(t_inspectorcontroller *x, t_symbol *)
{
    t_attreditor *row = selected_row(x);
    return row && objectlist_attr_anyfrozen(row->objects, row->name) ? 1 : 0;
}

// Needs a settable attribute and at least one object whose value deviates from its frozen value.
long inspectorcontroller_setfrozen_enable(t_inspectorcontroller *x, t_symbol *)
{
    t_attreditor *row = selected_row(x);
    return row && row_cansetfirst(row) && objectlist_attr_anyfrozen_deviating(row->objects, row->name) ? 1 : 0;
}

long inspectorcontroller_setnameddefault_enable(t_inspectorcontroller *x, t_symbol *)
{
    return attreditor_setnameddefault_enabled(selected_row(x));
}

long inspectorcontroller_setdefault_enable(t_inspectorcontroller *x, t_symbol *)
{
    return attreditor_setdefault_enabled(selected_row(x));
}

long inspectorcontroller_revert_enable(t_inspectorcontroller *x, t_symbol *)
{
    return attreditor_revert_enabled(selected_row(x));
}

// Makes a temporary clipboard object for each query and frees it afterwards; any nonzero
// "hasdatatype" answer counts as 1.
static long clipboard_has(long type)
{
    t_object *clip = static_cast<t_object *>(object_new(S("nobox"), S("clipboard")));
    if (!clip)
        return 0;
    long has = reinterpret_cast<t_ptr_int>(object_method(clip, S("hasdatatype"), reinterpret_cast<void *>(type))) ? 1
                                                                                                                 : 0;
    object_free(clip);
    return has;
}

// Attribute data can always be pasted onto a selected row; plain text only into a text selection.
long inspectorcontroller_paste_enable(t_inspectorcontroller *x, t_symbol *)
{
    if (!selected_row(x))
        return 0;
    if (clipboard_has(CLIPBOARD_ATTRIBUTES))
        return 1;
    return clipboard_has(CLIPBOARD_TEXT) && jinspector_textselected(insp(x)) ? 1 : 0;
}

// The menus ask the enablers at every update: the two toggles' check marks are set there, the
// "Attribute" column's visibility and the details state (which stays off).
long inspectorcontroller_showattrs_enable(t_inspectorcontroller *x, t_symbol *)
{
    // Sets the check mark as a side effect of being asked, then enables the command whenever an
    // inspector exists.
    jmenu_command_setstate(S("showattrs"), insp(x) && jinspector_attrnamesvisible(insp(x)) ? 1 : 0);
    return x && x->inspector ? 1 : 0;
}

long inspectorcontroller_showattrdetails_enable(t_inspectorcontroller *x, t_symbol *)
{
    // Sets the check mark from detailsshown but returns 0, so the command is always disabled.
    jmenu_command_setstate(S("showattrdetails"), x && x->detailsshown ? 1 : 0);
    return 0;
}

// Undo goes to the active view; without one the helpers receive null.
static t_object *live_view(t_inspectorcontroller *x) { return x && x->activeview ? x->activeview : nullptr; }

long inspectorcontroller_undo_enable(t_inspectorcontroller *x, t_symbol *s)
{
    return jinspector_viewundo_enabled(live_view(x), s);
}

// Gives a menu title for whole-attribute copy and paste. Copy and copyattribute act on the whole
// attribute when no text is selected; paste does when the clipboard holds attributes. Otherwise it
// returns null and the plain title stays. For example, a text of "Copy" becomes "Copy Attribute"
// before translation.
t_symbol *inspectorcontroller_commandtext(t_inspectorcontroller *x, t_symbol *command, t_symbol *text)
{
    if (!selected_row(x) || !text)
        return nullptr;
    bool whole = false;
    if (command == S("copy") || command == S("copyattribute"))
        whole = !jinspector_textselected(insp(x));
    else if (command == S("paste"))
        whole = clipboard_has(CLIPBOARD_ATTRIBUTES) != 0;
    if (!whole)
        return nullptr;
    char buf[512];
    std::snprintf(buf, sizeof buf, str_tr("%s Attribute"), text->name);
    return gensym(buf);
}

// Reports handled 0 when the controller has no enabler for the command, so the caller can ask
// elsewhere. Otherwise it reports handled 1 and the enabled state.
long inspectorcontroller_updatecommand(t_inspectorcontroller *x, t_symbol *command, long *handled)
{
    method enabler = nullptr;
    if (object_getenabler(x, command, &enabler) != 0 || !enabler) {
        if (handled)
            *handled = 0;
        return 0;
    }
    if (handled)
        *handled = 1;
    return object_commandenabled(x, command);
}

// ---- commands ----------------------------------------------------------------------------------

#define ROW_OR_NOTHING                                                                                                \
    t_attreditor *row = selected_row(x);                                                                              \
    if (!row)                                                                                                         \
        return nullptr

void *inspectorcontroller_addattr(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    // The result atom is set to 1 even without an inspector.
    if (insp(x))
        jinspector_tool_addinstance(insp(x));
    if (rv)
        atom_setlong(rv, 1);
    return nullptr;
}

void *inspectorcontroller_removeattr(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    // ROW_OR_NOTHING returns null when no row is selected, so the code below always has a row.
    ROW_OR_NOTHING;
    jinspector_tool_removeinstance(insp(x), row);
    if (rv)
        atom_setlong(rv, 1);
    return nullptr;
}

void *inspectorcontroller_reveal(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    // Reveals every inspected object; the result is set only when there was something to show.
    if (x && x->objects && x->objects->count > 0) {
        object_show(x->objects->count, x->objects->objects, nullptr);
        if (rv)
            atom_setlong(rv, 1);
    }
    return nullptr;
}

void *inspectorcontroller_freeze(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *)
{
    ROW_OR_NOTHING;
    // The last argument picks freezing (1) or unfreezing (0) of the row's attribute.
    jinspector_tool_freeze(insp(x), row, 1);
    return nullptr;
}

void *inspectorcontroller_unfreeze(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *)
{
    ROW_OR_NOTHING;
    jinspector_tool_freeze(insp(x), row, 0);
    return nullptr;
}

void *inspectorcontroller_showattrs(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *)
{
    // Toggles the attribute name column against its current visibility.
    if (insp(x))
        jinspector_showattrnames(insp(x), !jinspector_attrnamesvisible(insp(x)));
    return nullptr;
}

void *inspectorcontroller_undo(t_inspectorcontroller *x, t_symbol *s, long, t_atom *, t_atom *rv)
{
    // Undo and redo act on the active view, not the inspector.
    return jinspector_viewundo(live_view(x), s, rv);
}

void *inspectorcontroller_cut(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *)
{
    // The same test as the cut enabler, repeated because the command can arrive by other routes.
    if (selected_row(x) && jinspector_textselected(insp(x)))
        jinspector_textcut(insp(x));
    return nullptr;
}

void *inspectorcontroller_copy(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *)
{
    ROW_OR_NOTHING;
    // The copy is left to the inspector, which decides between whole attribute and selected text.
    jinspector_copy(insp(x));
    return nullptr;
}

// Applies a clipboard dictionary's "attributes" entries to the objects that have each attribute
// and let the user set it. Returns 1 when anything was applied, else 0. Missing objects, a missing
// dictionary or no "attributes" subdictionary give 0.
long inspectorcontroller_pasteattributes(t_objectlist *objects, t_dictionary *d)
{
    if (!objects || objects->count <= 0 || !d)
        return 0;
    t_dictionary *attrs = nullptr;
    if (!dictionary_hasentry(d, S("attributes")) ||
        dictionary_getdictionary(d, S("attributes"), reinterpret_cast<t_object **>(&attrs)) != 0 || !attrs)
        return 0;
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys(attrs, &n, &keys);
    long applied = 0;
    // Undo needs the patcher controller of the first object's patcher. A first object that is not
    // a UI box leaves pc null, so values are still applied but no undo step is recorded.
    t_object *first = objects->objects[0];
    t_object *p = class_is_ui(object_class(first)) ? jbox_get_patcher(reinterpret_cast<t_jbox *>(first)) : nullptr;
    t_jpatchercontroller *pc = p && jpatcher_is_patcher(p)
                                   ? reinterpret_cast<t_jpatchercontroller *>(reinterpret_cast<t_jpatcher *>(p)->p_controller)
                                   : nullptr;
    // per attribute, the objects that have it and let the user set it
    std::vector<std::vector<t_atom>> settable(static_cast<size_t>(n > 0 ? n : 0));
    std::vector<t_atom> boxes; // boxes that take any attribute
    for (long i = 0; i < n; i++)
        for (long k = 0; k < objects->count; k++) {
            t_object *o = objects->objects[k];
            if (!o || !object_attr_get(o, keys[i]) || !object_attr_usercanset(o, keys[i]))
                continue;
            t_atom a;
            atom_setobj(&a, o);
            settable[static_cast<size_t>(i)].push_back(a);
            // Each UI box is listed once in boxes, however many attributes it takes.
            if (class_is_ui(object_class(o)) &&
                std::none_of(boxes.begin(), boxes.end(), [o](const t_atom &b) { return atom_getobj(&b) == o; }))
                boxes.push_back(a);
        }
    for (const std::vector<t_atom> &v : settable)
        applied = applied || !v.empty();
    if (applied && pc) {
        jpatchercontroller_begintransaction_localized(pc, S("pasteattr"));
        // An attribute can move a box through another name ("rect" and the like): the boxes'
        // rectangles are recorded first, so that the undo restores them last.
        for (const char *geometry : {"patching_rect", "presentation_rect"})
            jpatchercontroller_saveattr(pc, jpatchercontroller_toptransaction(pc), static_cast<long>(boxes.size()),
                                        boxes.data(), S(geometry));
    }
    // Each attribute's old values are saved before it is set, within the one transaction.
    for (long i = 0; applied && i < n; i++) {
        std::vector<t_atom> &v = settable[static_cast<size_t>(i)];
        if (v.empty())
            continue;
        // every attribute's old values go into the one step, so one undo restores the whole paste
        if (pc)
            jpatchercontroller_saveattr(pc, jpatchercontroller_toptransaction(pc), static_cast<long>(v.size()),
                                        v.data(), keys[i]);
        for (t_atom &a : v)
            dictionary_applyattributes(attrs, static_cast<t_object *>(atom_getobj(&a)), keys[i]);
    }
    if (applied && pc)
        jpatchercontroller_endtransaction(pc);
    // The key array came from dictionary_getkeys and is returned to it here.
    if (keys)
        dictionary_freekeys(attrs, n, keys);
    return applied;
}

// Pastes onto the selected row's objects: attribute data when the clipboard has it, otherwise text
// into a text selection.
void *inspectorcontroller_paste(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *)
{
    ROW_OR_NOTHING;
    t_jinspector *b = insp(x);
    // changeactive stays set during the paste, so an active-window change that arrives meanwhile
    // only ends the change and does not retarget the inspector.
    b->changeactive = 1;
    t_object *clip = static_cast<t_object *>(object_new(S("nobox"), S("clipboard")));
    if (clip) {
        if (object_method(clip, S("hasdatatype"), reinterpret_cast<void *>(static_cast<t_ptr_int>(CLIPBOARD_ATTRIBUTES)))) {
            t_dictionary *d = nullptr;
            object_method(clip, S("todictionary"), &d);
            if (d) {
                // Only the row's objects receive the attributes, not every inspected object.
                inspectorcontroller_pasteattributes(row->objects, d);
                object_free(d);
            }
        } else if (object_method(clip, S("hasdatatype"), reinterpret_cast<void *>(static_cast<t_ptr_int>(CLIPBOARD_TEXT))) &&
                   jinspector_textselected(b)) {
            jinspector_textpaste(b);
        }
        object_free(clip);
    }
    if (insp(x))
        insp(x)->changeactive = 0;
    return nullptr;
}

// Opens the reference page of the row's attribute. The file name is built from the inner object's
// class, so class "foo" asks for "foo.noxref.xml", and "showdoc" goes to the receiver with
// "reference" and the attribute name.
void *inspectorcontroller_attr_ref(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *)
{
    ROW_OR_NOTHING;
    t_object *o = row_first(row);
    if (!o || !x->receiver)
        return nullptr;
    t_object *inner = class_is_ui(object_class(o)) && jbox_get_object(o) ? jbox_get_object(o) : o;
    char file[512];
    std::snprintf(file, sizeof file, "%s.noxref.xml", object_classname(inner)->name);
    t_atom a[3];
    atom_setsym(a, gensym(file));
    atom_setsym(a + 1, S("reference"));
    atom_setsym(a + 2, row->name);
    typedmess(x->receiver, S("showdoc"), 3, a);
    return nullptr;
}

// Makes a box that sets the row's attribute, through jbox_quickref_makeobject, and selects it in
// the active view.
void *inspectorcontroller_makeselectedattr(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *)
{
    ROW_OR_NOTHING;
    t_object *o = row_first(row);
    t_object *box = nullptr;
    // The box is taken from the object's "#B" entry, else from the object itself when it is a UI
    // box; with neither, or without an active view, nothing is made.
    if (!o || object_obex_lookup(o, S("#B"), &box) != 0 || !box)
        box = class_is_ui(object_class(o)) ? o : nullptr;
    if (!box || !x->activeview)
        return nullptr;
    t_object *p = jbox_get_patcher(reinterpret_cast<t_jbox *>(box));
    // The new box is the one that was not there before: the patcher does not keep new boxes
    // last (a box made to avoid others can go anywhere in its list).
    auto next = [](t_object *b) { return reinterpret_cast<t_object *>(jbox_get_nextobject(reinterpret_cast<t_jbox *>(b))); };
    // Every box is recorded before making the new one, so the first box missing from the record is
    // the new one.
    std::unordered_set<t_object *> before;
    for (t_object *b = p ? jpatcher_get_firstobject(p) : nullptr; b; b = next(b))
        before.insert(b);
    jbox_quickref_makeobject(box, x->activeview, 0, row->name);
    t_object *made = nullptr;
    for (t_object *b = p ? jpatcher_get_firstobject(p) : nullptr; b && !made; b = next(b))
        if (!before.count(b))
            made = b;
    // When no new box turns up, the selection is left alone.
    if (made) {
        t_atom a;
        atom_setobj(&a, made);
        object_attr_setvalueof(x->activeview, S("selectedboxes"), 1, &a);
    }
    return nullptr;
}

void *inspectorcontroller_revert(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *)
{
    ROW_OR_NOTHING;
    // Reverting, setting defaults and setting to named or frozen values are each delegated to the
    // inspector for the selected row.
    jinspector_tool_revert(insp(x), row);
    return nullptr;
}

void *inspectorcontroller_setdefault(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *)
{
    ROW_OR_NOTHING;
    jinspector_tool_default(insp(x), row);
    return nullptr;
}

void *inspectorcontroller_setnameddefault(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *)
{
    ROW_OR_NOTHING;
    jinspector_tool_settonamedvalue(insp(x), row);
    return nullptr;
}

void *inspectorcontroller_setfrozen(t_inspectorcontroller *x, t_symbol *, long, t_atom *, t_atom *)
{
    ROW_OR_NOTHING;
    jinspector_tool_settofrozenvalue(insp(x), row);
    return nullptr;
}

// ---- the row's drop ----------------------------------------------------------------------------

t_object *attreditor_makeobject(t_attreditor *row, t_object *patcher, t_object *box)
{
    if (!row || !row->name || !patcher || !jpatcher_is_patcher(patcher))
        return nullptr;
    auto *pc = reinterpret_cast<t_jpatchercontroller *>(reinterpret_cast<t_jpatcher *>(patcher)->p_controller);
    if (!pc)
        return nullptr;
    // the text goes in as it is: a name may hold quotes or blanks that attribute text would split
    t_dictionary *d = dictionary_sprintf("@noxclass message @fixwidth 1");
    if (!d)
        return nullptr;
    dictionary_appendstring(d, S("text"), (std::string(row->name->name) + " $1").c_str());
    jpatchercontroller_begintransaction_localized(pc, S("newobject"));
    // keepnewobjects is switched on only around creation and connection and switched off before
    // the log and the transaction are closed.
    jpatchercontroller_setkeepnewobjects(pc, 1);
    // The dictionary passes to the controller here, so it is not freed in this function.
    t_object *made = jpatchercontroller_createobject(pc, d, 0); // takes the dictionary
    if (made && box)
        jpatchercontroller_connectobjects(pc, made, 0, box, 0);
    jpatchercontroller_setkeepnewobjects(pc, 0);
    jpatcher_endlognewobjects(reinterpret_cast<t_jpatcher *>(patcher));
    jpatchercontroller_endtransaction(pc);
    return made;
}

// ---- installation ------------------------------------------------------------------------------

static t_object *hook_inspector(t_object *controller)
{
    // The class check makes the hook return null for objects that are not inspector controllers.
    if (!controller || object_classname(controller) != S("inspectorcontroller"))
        return nullptr;
    return reinterpret_cast<t_inspectorcontroller *>(controller)->inspector;
}

static void hook_forcecheck(t_object *controller)
{
    // Only inspector controllers are forced to re-check their selection; other objects are
    // ignored.
    if (controller && object_classname(controller) == S("inspectorcontroller"))
        inspectorcontroller_forcecheckselection(reinterpret_cast<t_inspectorcontroller *>(controller));
}

// The drawer's indrawer flag becomes perholder, so drawer inspectors get a controller per holder.
static t_object *drawer_setup(t_object *view, long count, t_atom *boxes, long indrawer)
{
    return &inspectorcontroller_setup(view, count, boxes, indrawer)->ob;
}

// Shows the controller's window or drawer and hands back its view.
static t_object *drawer_vis(t_object *controller, long edit)
{
    return inspectorcontroller_vis(reinterpret_cast<t_inspectorcontroller *>(controller), edit);
}

void inspectorcontroller_install(void)
{
    // Copies the current hooks and replaces only two of them, so the other hook fields stay as
    // they were; then it registers the controller maker and the drawer entry points.
    t_jinspector_hooks hooks = *jinspector_gethooks();
    hooks.inspector = hook_inspector;
    hooks.forcecheckselection = hook_forcecheck;
    jinspector_sethooks(&hooks);
    jinspector_setmaker(JINSPECTOR_MAKE_CONTROLLER, maker);
    drawercontroller_setinspectorhooks(drawer_setup, drawer_vis);
}
