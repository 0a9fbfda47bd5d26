// The File Preferences window: the window object, its viewer box and the slot messages that
// reach either the owner or the path module's global slot table.
#include "appshell/filepreferences.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "appshell/shellwindow.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/searchpath_slots.h"
#include "core/files/translation.h"
#include "core/files/workspace.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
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

namespace {

// Symbols come from gensym, so the column and message names are compared as symbol pointers.
t_symbol *S(const char *s) { return gensym(s); }

// Casts typed handlers to the kernel's method type. Each handler's argument list must match how
// the kernel or data view calls it.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// box comes first, so the viewer's address is also its object. dv is owned and freed in
// viewer_free. brgba and frgba become the two row colours, and frgba2 becomes the selection
// colour. owner is the window whose slots the cells show.
struct t_fpviewer {
    t_jbox box;
    t_jdataview *dv;
    double brgba[4];
    double frgba[4];
    double frgba2[4];
    double rowheight;
    t_object *owner; // the window object
};

// patcher is owned and freed in window_free. viewer is a box inside that patcher, only referenced
// and attached to for its free notice.
struct t_filepreferences {
    t_object ob;
    t_object *patcher;
    t_fpviewer *viewer;
    t_object *owner; // answers the slot messages; null: the global slot table
    t_symbol *title;
};

// s_global is the ownerless window that filepreferences_show opens over the global slot table.
t_noxclass *s_window_class = nullptr;
t_noxclass *s_viewer_class = nullptr;
t_filepreferences *s_global = nullptr;
t_fpviewer *s_current_viewer = nullptr;

// Holds x, y, width and height. The width and height also size the viewer box, so it fills the
// window.
constexpr double kWindowRect[4] = {200., 100., 585., 380.};
// Bit of a slot's flags meaning its folder is searched with subfolders.
constexpr long kSubfolders = 1;
// In-cell editor kinds and options of the data view's table.
constexpr long kEditorCheckBox = 1, kEditorText = 2;
constexpr long kTextAsSymbol = 0x1, kTextButton = 0x8, kTextChoose = 0x10;

// Marks a slot with no folder. Folders read as empty are turned into it.
t_symbol *none_sym() { return gensym("<none>"); }

// Data-view rows are slot numbers stored as pointers, counting from 1. 0 is left free to mean no
// selection.
long slot_of(void *row) { return static_cast<long>(reinterpret_cast<t_ptr_int>(row)); }
void *row_of(long slot) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(slot)); }

// Each owner message is sent only if the owner has a method for it, so an owner may answer just
// some of them.
bool owner_has(t_filepreferences *x, const char *msg) { return x->owner && zgetfn(x->owner, S(msg)); }

// ---- the slot messages: the owner's answers, or the global slot table ----

t_symbol *slot_name(t_filepreferences *x, long slot)
{
    // A slot with no name reads as the empty symbol.
    t_symbol *s = nullptr;
    if (x->owner) {
        if (owner_has(x, "pathslot_getname"))
            object_method(x->owner, S("pathslot_getname"), row_of(slot), &s);
    } else {
        path_getpreflabel(PATHPREF_SEARCH, slot, &s);
    }
    return s ? s : gensym("");
}

t_symbol *slot_folder(t_filepreferences *x, long slot)
{
    t_symbol *s = nullptr;
    if (x->owner) {
        if (owner_has(x, "pathslot_getpath"))
            object_method(x->owner, S("pathslot_getpath"), row_of(slot), &s);
    } else {
        path_getprefstring(PATHPREF_SEARCH, slot, &s);
    }
    return s && *s->name ? s : none_sym();
}

// An owner that does not answer counts as searching the subfolders.
long slot_flags(t_filepreferences *x, long slot)
{
    // The global table starts from 0, so a slot it does not know reads as no subfolders.
    long flags = 1;
    if (x->owner) {
        if (owner_has(x, "pathslot_getflags"))
            object_method(x->owner, S("pathslot_getflags"), row_of(slot), &flags);
    } else {
        flags = 0;
        path_getprefflags(PATHPREF_SEARCH, slot, &flags);
    }
    return flags;
}

bool slot_readonly(t_filepreferences *x, long slot)
{
    // For an owner, a non-null answer means read-only. In the global table slots 1 and 2 are
    // read-only.
    if (x->owner)
        return owner_has(x, "pathslot_isreadonly") &&
               object_method(x->owner, S("pathslot_isreadonly"), row_of(slot)) != nullptr;
    return slot < 3;
}

long slot_count(t_filepreferences *x)
{
    // The owner returns the count itself as the method's result. An owner without the method has
    // no slots.
    if (x->owner)
        return owner_has(x, "pathslot_getprefsize")
                   ? static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(x->owner, S("pathslot_getprefsize"))))
                   : 0;
    return path_getprefsize(PATHPREF_SEARCH);
}

// Rewrites the slot's whole entry. Callers pass the current values of the fields they do not
// change.
void global_store(long slot, t_symbol *folder, long flags, t_symbol *name)
{
    path_setprefstring(PATHPREF_SEARCH, slot, folder, flags, name ? name : none_sym(), 0);
}

void set_name(t_filepreferences *x, long slot, t_symbol *name)
{
    if (x->owner) {
        if (owner_has(x, "pathslot_setname"))
            object_method(x->owner, S("pathslot_setname"), row_of(slot), name);
        return;
    }
    // The folder and flags are kept; only the name changes.
    global_store(slot, slot_folder(x, slot), slot_flags(x, slot), name);
}

void set_folder(t_filepreferences *x, long slot, t_symbol *folder)
{
    if (!folder || !*folder->name)
        folder = none_sym();
    if (x->owner) {
        if (owner_has(x, "pathslot_setpath"))
            object_method(x->owner, S("pathslot_setpath"), row_of(slot), folder);
        return;
    }
    t_symbol *old = slot_folder(x, slot);
    const long flags = slot_flags(x, slot);
    t_symbol *name = slot_name(x, slot);
    // The search path follows the slot's folder.
    if (old != folder) {
        if (old != none_sym())
            path_removenamed(PATHPREF_SEARCH, old->name);
        if (folder != none_sym())
            path_addnamed(PATHLIST_SEARCH, folder->name, flags ? 1 : 0);
    }
    global_store(slot, folder, flags, name);
}

void set_flags(t_filepreferences *x, long slot, long flags)
{
    if (x->owner) {
        if (owner_has(x, "pathslot_setflags"))
            object_method(x->owner, S("pathslot_setflags"), row_of(slot), row_of(flags));
        return;
    }
    // Only the stored entry changes; the name and folder are kept.
    global_store(slot, slot_folder(x, slot), flags, slot_name(x, slot));
}

// ---- the rows ----

t_jdataview *dataview_of(t_filepreferences *x) { return x && x->viewer ? x->viewer->dv : nullptr; }

// Rows change only at the end. Missing rows are added and shown, extra trailing rows deleted, and
// an equal count redraws every row. Example: 5 rows and 3 slots deletes rows 4 and 5.
void update_paths(t_filepreferences *x)
{
    t_jdataview *dv = dataview_of(x);
    if (!dv)
        return;
    const long rows = jdataview_getnumrows(dv);
    const long slots = slot_count(x);
    if (rows < slots) {
        for (long n = rows + 1; n <= slots; n++) {
            jdataview_addrow(dv, row_of(n));
            jdataview_showrow(dv, row_of(n));
        }
    } else if (rows == slots) {
        for (long n = 1; n <= rows; n++)
            jdataview_redrawrow(dv, row_of(n));
    } else {
        std::vector<void *> gone;
        for (long n = slots + 1; n <= rows; n++)
            gone.push_back(row_of(n));
        jdataview_deleterows(dv, static_cast<long>(gone.size()), gone.data());
    }
}

// The first selected slot, or 0.
long first_selected(t_filepreferences *x)
{
    t_jdataview *dv = dataview_of(x);
    if (!dv || jdataview_selectedrowcount(dv) <= 0)
        return 0;
    // The selection array is the caller's to free, so it is freed here once the first slot is
    // read.
    void **rows = jdataview_getselectedrows(dv);
    const long slot = rows ? slot_of(rows[0]) : 0;
    if (rows)
        sysmem_freeptr(rows);
    return slot;
}

// ---- the viewer box: attributes ----

t_jrgba rgba(const double *c) { return {c[0], c[1], c[2], c[3]}; }

// The parsed floats land in c, then all three colours go to the data view. Before the data view
// exists they are only stored, and make_dataview reads them.
t_noxerr take_colour(t_fpviewer *x, double *c, long ac, t_atom *av)
{
    if (dataviewbox_takefloats(c, 4, ac, av) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    if (x->dv) {
        const t_jrgba b = rgba(x->brgba), f = rgba(x->frgba), s = rgba(x->frgba2);
        jdataview_setrowcolor1(x->dv, &b);
        jdataview_setrowcolor2(x->dv, &f);
        jdataview_setselectcolor(x->dv, &s);
    }
    dataviewbox_redraw(x);
    return NOX_ERR_NONE;
}

t_noxerr get_brgba(t_fpviewer *x, void *, long *ac, t_atom **av) { return dataviewbox_givefloats(ac, av, x->brgba, 4); }
t_noxerr get_frgba(t_fpviewer *x, void *, long *ac, t_atom **av) { return dataviewbox_givefloats(ac, av, x->frgba, 4); }
t_noxerr get_frgba2(t_fpviewer *x, void *, long *ac, t_atom **av)
{
    return dataviewbox_givefloats(ac, av, x->frgba2, 4);
}
t_noxerr set_brgba(t_fpviewer *x, void *, long ac, t_atom *av) { return take_colour(x, x->brgba, ac, av); }
t_noxerr set_frgba(t_fpviewer *x, void *, long ac, t_atom *av) { return take_colour(x, x->frgba, ac, av); }
t_noxerr set_frgba2(t_fpviewer *x, void *, long ac, t_atom *av) { return take_colour(x, x->frgba2, ac, av); }

t_noxerr get_viewer_owner(t_fpviewer *x, void *, long *ac, t_atom **av)
{
    return dataviewbox_giveobject(ac, av, x->owner);
}
t_noxerr set_viewer_owner(t_fpviewer *x, void *, long ac, t_atom *av)
{
    // A missing or non-object value clears the owner. window_of then finds no window and the cells
    // answer nothing.
    x->owner = ac > 0 && av && atom_gettype(av) == atomtype_obj ? static_cast<t_object *>(atom_getobj(av)) : nullptr;
    return NOX_ERR_NONE;
}

// ---- the viewer box: its data view ----

void make_dataview(t_fpviewer *x)
{
    t_jdataview *dv = jdataview_new();
    if (!dv)
        return;
    x->dv = dv;
    // The box is the client, so the data view's cell and column messages reach the methods
    // registered in register_viewer.
    jdataview_setclient(dv, &x->box.b_ob);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    jdataview_setheight(dv, static_cast<long>(x->rowheight));
    if (t_symbol *font = jbox_get_fontname(&x->box.b_ob))
        jdataview_setfontname(dv, font);
    jdataview_setfontsize(dv, jbox_get_fontsize(&x->box.b_ob));
    const t_jrgba b = rgba(x->brgba), f = rgba(x->frgba), s = rgba(x->frgba2);
    jdataview_setrowcolor1(dv, &b);
    jdataview_setrowcolor2(dv, &f);
    jdataview_setselectcolor(dv, &s);
    jdataview_setdragenabled(dv, 0);
    jdataview_setcanselectmultiple(dv, 1);
    jdataview_setcolumnheadercluemsg(dv, S("columnclue"));
    jdataview_setautosizerightcolumn(dv, 1);
    // The value and component message names must match method names registered in register_viewer.
    // Only the slot column has a cell clue, and the name column alone can be hidden.
    const struct {
        const char *name, *label;
        long width, min, max;
        bool numeric, hideable, translated;
        const char *valuemsg, *componentmsg;
    } cols[] = {
        {"slot", "#", 35, 20, 100, true, false, false, nullptr, nullptr},
        {"name", "Name", 120, 35, 250, false, true, true, "name_setvalue", "name_rowcomponent"},
        {"path", "Path", 350, 35, 1000, false, false, true, "path_setvalue", "path_rowcomponent"},
        {"recursive", "Subfolders", 60, 20, 100, true, false, true, "recursive_setvalue", "recursive_rowcomponent"},
    };
    for (const auto &c : cols) {
        t_jcolumn *col = jdataview_addcolumn(dv, S(c.name), nullptr);
        if (!col)
            continue;
        jcolumn_setlabel(col, S(c.translated ? str_tr(c.label) : c.label));
        jcolumn_setmaxwidth(col, c.max);
        jcolumn_setminwidth(col, c.min);
        jcolumn_setwidth(col, c.width);
        jcolumn_setnumeric(col, c.numeric ? 1 : 0);
        jcolumn_sethideable(col, c.hideable ? 1 : 0);
        if (c.valuemsg)
            jcolumn_setvaluemsg(col, S(c.valuemsg), nullptr, nullptr);
        if (c.componentmsg)
            jcolumn_setrowcomponentmsg(col, S(c.componentmsg));
        if (!strcmp(c.name, "slot"))
            jcolumn_setcellcluemsg(col, S("cellclue"));
    }
}

void *viewer_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_fpviewer *>(jbox_alloc(s_viewer_class, 71, argc, argv));
    if (!x)
        return nullptr;
    // Defaults match the attribute defaults in register_viewer. They are set before jbox_endnew,
    // and the data view is made after it, reading font, colours and row height from the box.
    const double b[4] = {1., 1., 1., 1.}, f[4] = {0.96, 0.96, 0.96, 1.}, s[4] = {0.65, 0.67, 0.75, 1.};
    memcpy(x->brgba, b, sizeof b);
    memcpy(x->frgba, f, sizeof f);
    memcpy(x->frgba2, s, sizeof s);
    x->rowheight = 14.;
    if (!jbox_endnew(&x->box, argc, argv))
        return nullptr;
    make_dataview(x);
    s_current_viewer = x;
    return x;
}

void viewer_free(t_fpviewer *x)
{
    // The client is cleared before the data view is freed, so it sends nothing to the box being
    // freed.
    if (s_current_viewer == x)
        s_current_viewer = nullptr;
    if (x->dv) {
        jdataview_setclient(x->dv, nullptr);
        object_free(x->dv);
        x->dv = nullptr;
    }
    jbox_free(&x->box);
}

t_filepreferences *window_of(t_fpviewer *x)
{
    // The owner counts only if its class is filepreferences. Otherwise the cell messages have no
    // window and answer nothing.
    return x->owner && object_classname(x->owner) == S("filepreferences") ? reinterpret_cast<t_filepreferences *>(x->owner)
                                                                         : nullptr;
}

// ---- the viewer box: cell answers ----

void *m_getcelltext(t_fpviewer *x, t_symbol *column, void *row, char *text, t_ptr_int size)
{
    // The recursive column has no text; its checkbox takes its value from m_getcellvalue.
    t_filepreferences *w = window_of(x);
    if (!w || !text || size <= 0)
        return nullptr;
    const long slot = slot_of(row);
    const size_t n = static_cast<size_t>(size);
    if (column == S("name"))
        snprintf(text, n, "%s", slot_name(w, slot)->name);
    else if (column == S("path"))
        snprintf(text, n, "%s", slot_folder(w, slot)->name);
    else if (column == S("slot"))
        snprintf(text, n, "%ld", slot);
    return nullptr;
}

void *m_getcellvalue(t_fpviewer *x, t_symbol *column, void *row, long *count, t_atom *argv)
{
    t_filepreferences *w = window_of(x);
    if (!count)
        return nullptr;
    // *count comes in as the room in argv and goes out as the atoms written, 0 when the column has
    // no value.
    const long capacity = *count;
    *count = 0;
    if (!w || !argv || capacity < 1)
        return nullptr;
    if (column == S("slot")) {
        atom_setlong(argv, slot_of(row));
        *count = 1;
    } else if (column == S("recursive")) {
        atom_setlong(argv, slot_flags(w, slot_of(row)) & kSubfolders);
        *count = 1;
    }
    return nullptr;
}

// The path column chooses folders; the others choose nothing.
void *m_getcellfiletypes(t_fpviewer *, t_symbol *column, void *, long *count, uint32_t **types, char *allocated)
{
    // allocated stays 0: the list is static and must not be freed by the caller.
    if (!count || !types)
        return nullptr;
    *count = 0;
    *types = nullptr;
    if (allocated)
        *allocated = 0;
    if (column == S("path")) {
        static uint32_t folder = 0x666f6c64; // 'fold'
        *count = 1;
        *types = &folder;
    }
    return nullptr;
}

void *m_columnclue(t_fpviewer *, t_symbol *column, t_symbol **clueclass, t_symbol **cluename)
{
    if (clueclass)
        *clueclass = S("filepreferenceswindow");
    if (cluename)
        *cluename = column ? column : S("");
    // The non-null result tells the data view a clue was given.
    return reinterpret_cast<void *>(1);
}

// A cell's clue is the clue table's entry of the window's clue class under the column's name.
void *m_cellclue(t_fpviewer *, t_symbol *column, void *, const char **headline, const char **text, char *ismessage,
                 char *usertext)
{
    if (headline)
        *headline = "filepreferenceswindow";
    if (text)
        *text = column ? column->name : "";
    if (ismessage)
        *ismessage = 1;
    if (usertext)
        *usertext = 0;
    return nullptr;
}

// Writes only the outputs the caller passed.
void answer_component(long kind, long options, long *outkind, long *outoptions)
{
    if (outkind)
        *outkind = kind;
    if (outoptions)
        *outoptions = options;
}

// Read-only slots get no text editors.
void *m_name_rowcomponent(t_fpviewer *x, t_symbol *, void *row, long *kind, long *options)
{
    t_filepreferences *w = window_of(x);
    const bool editable = w && !slot_readonly(w, slot_of(row));
    answer_component(editable ? kEditorText : 0, editable ? kTextAsSymbol : 0, kind, options);
    return nullptr;
}

void *m_path_rowcomponent(t_fpviewer *x, t_symbol *, void *row, long *kind, long *options)
{
    t_filepreferences *w = window_of(x);
    const bool editable = w && !slot_readonly(w, slot_of(row));
    answer_component(editable ? kEditorText : 0, editable ? kTextAsSymbol | kTextButton | kTextChoose : 0, kind,
                     options);
    return nullptr;
}

// Every row gets a checkbox. m_recursive_setvalue still refuses read-only slots.
void *m_recursive_rowcomponent(t_fpviewer *, t_symbol *, void *, long *kind, long *options)
{
    answer_component(kEditorCheckBox, 0, kind, options);
    return nullptr;
}

// Numbers become symbols. Example: 3 gives "3" and 2.5 gives "2.5"; any other type gives the empty
// symbol.
t_symbol *first_symbol(t_ptr_int count, t_atom *argv)
{
    if (count < 1 || !argv)
        return nullptr;
    if (atom_gettype(argv) == atomtype_sym)
        return atom_getsym(argv);
    char text[64] = "";
    if (atom_gettype(argv) == atomtype_long)
        snprintf(text, sizeof text, "%lld", static_cast<long long>(atom_getlong(argv)));
    else if (atom_gettype(argv) == atomtype_float)
        snprintf(text, sizeof text, "%g", atom_getfloat(argv));
    return gensym(text);
}

// After an edit of an owner's slot the rows are refreshed here; the global table's changes come
// back through the path module's refresh hook.
void edited(t_filepreferences *w)
{
    if (w->owner)
        update_paths(w);
}

void *m_name_setvalue(t_fpviewer *x, t_symbol *, void *row, t_ptr_int count, t_atom *argv)
{
    t_filepreferences *w = window_of(x);
    t_symbol *s = first_symbol(count, argv);
    // Read-only slots are checked again here, since a value can arrive without the editor.
    if (!w || !s || slot_readonly(w, slot_of(row)))
        return nullptr;
    set_name(w, slot_of(row), s);
    edited(w);
    return nullptr;
}

void *m_path_setvalue(t_fpviewer *x, t_symbol *, void *row, t_ptr_int count, t_atom *argv)
{
    t_filepreferences *w = window_of(x);
    t_symbol *s = first_symbol(count, argv);
    if (!w || !s || slot_readonly(w, slot_of(row)))
        return nullptr;
    set_folder(w, slot_of(row), s);
    edited(w);
    return nullptr;
}

void *m_recursive_setvalue(t_fpviewer *x, t_symbol *, void *row, t_ptr_int count, t_atom *argv)
{
    t_filepreferences *w = window_of(x);
    if (!w || count < 1 || !argv || slot_readonly(w, slot_of(row)))
        return nullptr;
    // Any nonzero value sets the flag to 1, otherwise 0.
    set_flags(w, slot_of(row), atom_getfloat(argv) != 0. ? 1 : 0);
    edited(w);
    return nullptr;
}

// Double clicks on rows do nothing.
void *m_ignore(t_fpviewer *) { return nullptr; }

void *m_viewer_notify(t_fpviewer *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    return jbox_notify(&x->box, s, msg, sender, data);
}

// ---- the window object ----

t_object *first_view(t_object *patcher)
{
    return patcher ? jpatcher_get_firstview(reinterpret_cast<t_jpatcher *>(patcher)) : nullptr;
}

// Only drops the references and attachments; the caller decides whether to free the patcher.
void forget_patcher(t_filepreferences *x)
{
    if (x->viewer)
        object_detach_byptr(x, x->viewer);
    if (x->patcher)
        object_detach_byptr(x, x->patcher);
    x->viewer = nullptr;
    x->patcher = nullptr;
}

void window_free(t_filepreferences *x)
{
    // The patcher is taken and detached before it is freed, so its free notice does not come back
    // into window_notify.
    t_object *p = x->patcher;
    forget_patcher(x);
    if (p)
        object_free(p);
    if (s_global == x)
        s_global = nullptr;
}

// Only free notices matter here. A freed viewer clears just the viewer pointer, while the
// patcher's own free notice clears both.
void *window_notify(t_filepreferences *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    if (msg != _sym_free)
        return nullptr;
    if (sender && sender == x->patcher) {
        // The window closed: the owner hears it, and the next showing makes a new patcher.
        object_notify(x, S("wclose"), nullptr);
        forget_patcher(x);
    } else if (sender && x->viewer && sender == &x->viewer->box.b_ob) {
        object_detach_byptr(x, x->viewer);
        x->viewer = nullptr;
    }
    return nullptr;
}

t_noxerr get_window_owner(t_filepreferences *x, void *, long *ac, t_atom **av) {
    return dataviewbox_giveobject(ac, av, x->owner);
}
t_noxerr set_window_owner(t_filepreferences *x, void *, long ac, t_atom *av)
{
    x->owner = ac > 0 && av && atom_gettype(av) == atomtype_obj ? static_cast<t_object *>(atom_getobj(av)) : nullptr;
    return NOX_ERR_NONE;
}

t_noxerr get_title(t_filepreferences *x, void *, long *ac, t_atom **av)
{
    // Allocates one atom when the caller passes none; the caller owns it.
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    if (!*av) {
        *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!*av)
            return NOX_ERR_OUT_OF_MEM;
    }
    atom_setsym(*av, x->title);
    *ac = 1;
    return NOX_ERR_NONE;
}

t_noxerr set_title(t_filepreferences *x, void *, long ac, t_atom *av)
{
    // Only a symbol is taken. An open window's title follows at once.
    if (ac < 1 || !av || atom_gettype(av) != atomtype_sym)
        return NOX_ERR_GENERIC;
    x->title = atom_getsym(av);
    if (x->patcher)
        object_attr_setsym(x->patcher, S("title"), x->title);
    return NOX_ERR_NONE;
}

void *window_new(t_symbol *, long argc, t_atom *argv)
{
    if (!s_window_class)
        return nullptr;
    auto *x = static_cast<t_filepreferences *>(object_alloc(s_window_class));
    if (!x)
        return nullptr;
    // The first argument, if an object, becomes the owner. Otherwise the window shows the global
    // slot table.
    x->owner = argc > 0 && argv && atom_gettype(argv) == atomtype_obj ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    x->title = gensym(str_tr("File Preferences"));
    return x;
}

// Makes the patcher with a white background, then the viewer box filling it. The owner is set both
// as the box attribute and directly, and the window attaches to the box to hear it being freed.
void make_window(t_filepreferences *x)
{
    char text[1024];
    snprintf(text, sizeof text,
             "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 "
             "@toolbarid filepreferenceswindow",
             kWindowRect[0], kWindowRect[1], kWindowRect[2], kWindowRect[3],
             shellwindow_word(x->title->name, false).c_str(), 1., 1., 1., 1.);
    t_object *p = shellwindow_makepatcher(text, &x->ob, 0);
    if (!p)
        return;
    x->patcher = p;
    t_symbol *font = preferences_getsym("system_fontname");
    if (!font || !*font->name)
        font = S("Arial");
    auto *box = static_cast<t_fpviewer *>(static_cast<void *>(
        newobject_sprintf(p, "@noxclass fpviewer @patching_rect 0. 0. %.6f %.6f @fontname %s @fontsize 14 "
                             "@rowheight 22",
                          kWindowRect[2], kWindowRect[3], shellwindow_word(font->name, false).c_str())));
    // Without a viewer the patcher still exists but shows no rows.
    if (!box) {
        error("could not make fpviewer");
        return;
    }
    object_attr_setobj(&box->box.b_ob, S("owner"), &x->ob);
    box->owner = &x->ob;
    x->viewer = box;
    object_attach_byptr(x, box);
}

// ---- commands ----

void *enabled_always(t_filepreferences *, t_symbol *) { return reinterpret_cast<void *>(1); }

// Enabled only for a selected slot that is not read-only.
void *enabled_remove(t_filepreferences *x, t_symbol *)
{
    const long slot = first_selected(x);
    return reinterpret_cast<void *>(slot > 0 && !slot_readonly(x, slot) ? 1 : 0);
}

void *enabled_selected(t_filepreferences *x, t_symbol *) { return reinterpret_cast<void *>(first_selected(x) > 0 ? 1 : 0); }

// Writes 1 into the command's result atom, if one is given.
void command_result(t_atom *rv)
{
    if (rv)
        atom_setlong(rv, 1);
}

void *cmd_addpath(t_filepreferences *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    // The new slot follows the last. Example: 4 slots add slot 5, named userpath_5 in the global
    // table, with no folder and subfolders on.
    const long slot = slot_count(x) + 1;
    if (x->owner) {
        if (owner_has(x, "pathslot_addslot"))
            object_method(x->owner, S("pathslot_addslot"), row_of(slot), nullptr, row_of(1), nullptr, row_of(0));
        if (x->patcher)
            update_paths(x);
    } else {
        char name[64];
        snprintf(name, sizeof name, "userpath_%ld", slot);
        global_store(slot, none_sym(), 1, gensym(name));
    }
    command_result(rv);
    return nullptr;
}

void *cmd_removepath(t_filepreferences *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    command_result(rv);
    const long slot = first_selected(x);
    if (slot <= 0 || slot_readonly(x, slot))
        return nullptr;
    if (x->owner) {
        if (owner_has(x, "pathslot_removeslot"))
            object_method(x->owner, S("pathslot_removeslot"), row_of(slot));
        if (x->patcher)
            update_paths(x);
        return nullptr;
    }
    // The folder leaves the search list first. The last slot loses its row and is cleared. A
    // middle slot keeps its name and flags with no folder, so later slots keep their numbers.
    t_symbol *folder = slot_folder(x, slot);
    if (folder != none_sym())
        path_removenamed(PATHPREF_SEARCH, folder->name);
    if (slot == slot_count(x)) {
        if (t_jdataview *dv = dataview_of(x)) {
            void *row = row_of(slot);
            jdataview_deleterows(dv, 1, &row);
        }
        global_store(slot, none_sym(), 0, none_sym());
    } else {
        global_store(slot, none_sym(), slot_flags(x, slot), slot_name(x, slot));
        if (t_jdataview *dv = dataview_of(x))
            jdataview_redrawrow(dv, row_of(slot));
    }
    return nullptr;
}

void *cmd_listpaths(t_filepreferences *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    command_result(rv);
    // The text is freed here after the editor window is given it.
    t_handle text = nullptr;
    if (x->owner) {
        if (owner_has(x, "pathslot_listpaths"))
            text = static_cast<t_handle>(object_method(x->owner, S("pathslot_listpaths")));
    } else {
        text = path_tobuffer(path_getsearchlist());
    }
    // Opens a text window showing the search list, or an empty text if there is none.
    auto *ed = static_cast<t_object *>(object_new(_sym_nobox, S("jed"), nullptr, nullptr));
    if (ed) {
        object_method(ed, S("settext"), text && *text ? *text : const_cast<char *>(""), S("utf-8"));
        object_attr_setsym(ed, S("title"), gensym(str_tr("Path List")));
    } else {
        error("listpaths: could not make a text window");
    }
    if (text)
        sysmem_freehandle(text);
    return nullptr;
}

void *cmd_revealinfinder(t_filepreferences *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    command_result(rv);
    const long slot = first_selected(x);
    if (slot <= 0)
        return nullptr;
    t_symbol *folder = slot_folder(x, slot);
    if (folder == none_sym())
        return nullptr;
    // The folder name is turned into a path id and file name. A folder that cannot be found is
    // reported and nothing is revealed.
    short path = 0;
    char name[MAX_FILENAME_CHARS] = "";
    if (path_frompathname(folder->name, &path, name) != 0) {
        error("revealinfinder: %s: no such folder", folder->name);
        return nullptr;
    }
    workspace_revealinfinder(path, name);
    return nullptr;
}

// Always marks the command handled and answers whether the command's enabler allows it.
void *window_updatecommand(t_filepreferences *x, t_symbol *cmd, long *handled)
{
    if (handled)
        *handled = 1;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(object_commandenabled(x, cmd)));
}

void register_viewer()
{
    t_noxclass *c =
        class_new("fpviewer", M(viewer_new), M(viewer_free), sizeof(t_fpviewer), nullptr, atomtype_gimme, 0);
    if (!c)
        return;
    // The viewer is built from a dictionary, and jbox_initclass gives it colour and font
    // attributes.
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_COLOR | JBOX_FONTATTR);
    // The dv attribute is opaque to users and its setter refuses changes. The colour and row
    // height defaults match viewer_new.
    const long opaque = ATTR_SET_OPAQUE_USER;
    const struct {
        const char *name, *type;
        long flags;
        method get, set;
        const char *def;
    } attrs[] = {
        {"dv", "object", opaque, M(dataviewbox_getdv<t_fpviewer>), M(dataviewbox_setreadonly), nullptr},
        {"brgba", "float64", 0, M(get_brgba), M(set_brgba), "1. 1. 1. 1."},
        {"frgba", "float64", 0, M(get_frgba), M(set_frgba), "0.96 0.96 0.96 1."},
        {"frgba2", "float64", 0, M(get_frgba2), M(set_frgba2), "0.65 0.67 0.75 1."},
        {"rowheight", "float64", 0, M(dataviewbox_getrowheight<t_fpviewer>), M(dataviewbox_setrowheight<t_fpviewer>),
         "14"},
        {"owner", "object", 0, M(get_viewer_owner), M(set_viewer_owner), nullptr},
    };
    for (const auto &a : attrs)
        if (t_object *attr = attribute_new(a.name, S(a.type), a.flags, a.get, a.set)) {
            class_addattr(c, attr);
            if (a.def)
                class_attr_addattr_parse(c, S(a.name), "default", S(a.type), 0, a.def);
        }
    // A viewer made without a rect gets 200 by 200.
    class_attr_addattr_parse(c, S("patching_rect"), "default", _sym_float64, 0, "0. 0. 200. 200.");
    const struct {
        const char *name;
        method fn;
    } msgs[] = {
        {"getcelltext", M(m_getcelltext)},
        {"getcellvalue", M(m_getcellvalue)},
        {"getcellfiletypes", M(m_getcellfiletypes)},
        {"columnclue", M(m_columnclue)},
        {"cellclue", M(m_cellclue)},
        {"name_rowcomponent", M(m_name_rowcomponent)},
        {"path_rowcomponent", M(m_path_rowcomponent)},
        {"recursive_rowcomponent", M(m_recursive_rowcomponent)},
        {"name_setvalue", M(m_name_setvalue)},
        {"path_setvalue", M(m_path_setvalue)},
        {"recursive_setvalue", M(m_recursive_setvalue)},
        {"doubleclick", M(m_ignore)},
        {"notify", M(m_viewer_notify)},
        {"newpatcherview", M(dataviewbox_newpatcherview<t_fpviewer>)},
        {"freepatcherview", M(dataviewbox_freepatcherview<t_fpviewer>)},
        {"containersizechange", M(dataviewbox_containersizechange<t_fpviewer>)},
    };
    // Every message is private: sent by the data view or the kernel, not by patches.
    for (const auto &m : msgs)
        class_addmethod(c, m.fn, m.name, atomtype_private, 0);
    class_register(_sym_box, c);
    s_viewer_class = c;
}

void register_window()
{
    // The four commands pair each action with an enabler that the menu asks through updatecommand.
    t_noxclass *c = class_new("filepreferences", M(window_new), M(window_free), sizeof(t_filepreferences), nullptr,
                              atomtype_gimme, 0);
    if (!c)
        return;
    if (t_object *attr = attribute_new("owner", S("object"), 0, M(get_window_owner), M(set_window_owner)))
        class_addattr(c, attr);
    if (t_object *attr = attribute_new("title", S("symbol"), 0, M(get_title), M(set_title)))
        class_addattr(c, attr);
    class_addmethod(c, M(window_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(window_updatecommand), "updatecommand", atomtype_private, 0);
    class_addcommand(c, M(cmd_addpath), M(enabled_always), nullptr, "addpath");
    class_addcommand(c, M(cmd_removepath), M(enabled_remove), nullptr, "removepath");
    class_addcommand(c, M(cmd_listpaths), M(enabled_always), nullptr, "listpaths");
    class_addcommand(c, M(cmd_revealinfinder), M(enabled_selected), nullptr, "revealinfinder");
    class_register(_sym_nobox, c);
    s_window_class = c;
}

} // namespace

void filepreferences_initclass(void)
{
    // Registers both classes only once, then lets the path module refresh the global window after
    // its table changes.
    if (s_window_class)
        return;
    register_viewer();
    register_window();
    path_setfilepreferenceshook(filepreferences_update);
}

t_object *filepreferences_new(t_object *owner)
{
    filepreferences_initclass();
    t_atom a;
    // A null owner makes the window with no argument, so it uses the global slot table.
    atom_setobj(&a, owner);
    return static_cast<t_object *>(object_new_typed(_sym_nobox, S("filepreferences"), owner ? 1 : 0, &a));
}

void filepreferences_show(void)
{
    filepreferences_initclass();
    // The global window object is made once and kept until filepreferences_shutdown.
    if (!s_global)
        s_global = reinterpret_cast<t_filepreferences *>(filepreferences_new(nullptr));
    if (s_global)
        filepreferences_doshow(&s_global->ob);
}

void filepreferences_doshow(t_object *o)
{
    // Anything but a filepreferences object is ignored. A closed window gets a new patcher, and
    // its view is given the window as owner.
    if (!o || object_classname(o) != S("filepreferences"))
        return;
    auto *x = reinterpret_cast<t_filepreferences *>(o);
    if (!x->patcher)
        make_window(x);
    if (x->patcher) {
        object_method(x->patcher, S("vis"));
        if (t_object *view = first_view(x->patcher))
            object_attr_setobj(view, S("owner"), &x->ob);
    }
    // The rows follow the current slots each time the window is shown.
    update_paths(x);
}

void filepreferences_update(void)
{
    // Refreshes only while the global window is open.
    if (s_global && s_global->patcher)
        update_paths(s_global);
}

void filepreferences_shutdown(void)
{
    // window_free clears s_global as well.
    if (s_global)
        object_free(s_global);
    s_global = nullptr;
}

t_object *filepreferences_getglobal(void) { return s_global ? &s_global->ob : nullptr; }

// Answer null for objects of any other class or a closed window.
t_object *filepreferences_getpatcher(t_object *x)
{
    return x && object_classname(x) == S("filepreferences") ? reinterpret_cast<t_filepreferences *>(x)->patcher
                                                             : nullptr;
}

t_object *filepreferences_getviewer(t_object *x)
{
    t_filepreferences *w =
        x && object_classname(x) == S("filepreferences") ? reinterpret_cast<t_filepreferences *>(x) : nullptr;
    return w && w->viewer ? &w->viewer->box.b_ob : nullptr;
}
