// The dependencies and resolve-conflicts windows: records, viewer boxes, window preferences,
// commands and the data view's cell messages (see the header).
#include "jpatcherlib/projects/dependencies_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/files/workspace.h"
#include "core/files/xpcoll.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/jmenu.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/model/dataview_viewer.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/projects/dependencies_cells.h"
#include "jpatcherlib/projects/dependencylist.h"
#include "jpatcherlib/model/windowpatcher.h"

// Casts a function to the kernel's method type for class_new and class_addmethod.
#define M(f) nox_kernel_internal::as_method(f)

using namespace nox_model;

namespace {

t_symbol *S(const char *s) { return gensym(s); }
t_jpatcher *JP(t_object *o) { return reinterpret_cast<t_jpatcher *>(o); }
constexpr uint32_t NOX_FOURCC_FOLD = NOX_FOURCC('f', 'o', 'l', 'd');

// A kind indexes the per-kind tables kKinds, s_records, s_viewers and s_prefs.
enum Kind { kDependencies = 0, kConflicts = 1 };

// The box is the first member so a box object made by the viewer class can be used as a Viewer;
// record is set by make_window and cleared when the record lets go.
struct Viewer {
    t_jbox box;
    double brgba[4];
    double frgba[4];
    double frgba2[4];
    // The data view, made in make_dataview and freed in viewer_free; null when the "jdataview"
    // class was not loaded.
    t_object *dv;
    double rowheight;
    struct Record *record;
};

struct Row {
    // A row of the dependencies window: the dependency and its position in the unfiltered list.
    t_dependency *dependency;
    long index; // in the full list
};

// One record per owner patcher and kind, kept in the owner's store under the kind's storekey; it
// owns its window and reaches the viewer box inside it.
struct Record {
    t_object ob;
    long kind;
    t_object *patcher; // the window (owned)
    Viewer *viewer;
    t_object *owner;
    // The filtered rows, in list order; used by the dependencies kind only, while collective
    // serves the conflicts kind.
    std::vector<Row> *rows;
    t_dependencylist *list;
    char showobjects, showfoldercontents;
    t_xpcoll *collective;
    // Rows added to the data view so far; update adds or deletes rows until it matches the current
    // row count.
    long shown; // rows the data view holds
};

// Window preferences kept in the owner.
struct Prefs {
    t_object ob;
    // x, y, width and height, as store_prefs writes them and record_new reads them back.
    double rect[4];
    long showobjects, showfoldercontents;
};

// s_records[0] being set marks dependencies_initclass as done.
t_noxclass *s_records[2] = {nullptr, nullptr};
t_noxclass *s_viewers[2] = {nullptr, nullptr};
t_noxclass *s_prefs[2] = {nullptr, nullptr};

struct KindText {
    const char *record, *viewer, *prefs, *storekey, *prefskey, *title, *toolbar;
    double defrect[4];
};
// Per kind: the record, viewer and prefs class names, the owner's store keys, the title format
// (owner "synth" gives "synth Dependencies"), the toolbar id and the default window rect.
const KindText kKinds[2] = {
    {"dependencies", "dpviewer", "dependencyprefrences", "dependencies_editor", "dependencies_editor_prefs",
     "%s Dependencies", "dependencieswindow", {200, 100, 585, 380}},
    {"resolveconflicts", "rcviewer", "rcpreferences", "resolveconflicts_editor", "resolveconflicts_editor_prefs",
     "%s Conflicts", "resolveconflictswindow", {200, 100, 660, 380}},
};

struct Column {
    const char *name, *label;
    long width, maxwidth;
    const char *rowcomponent, *setvalue, *textcolor, *textstyle;
};
// Only the name column carries row-component and set-value messages, which make explicit rows
// editable.
const Column kDependencyColumns[] = {
    {"name", "Name", 250, 450, "name_rowcomponent", "name_setvalue", nullptr, nullptr},
    {"type", "Type", 120, 250, nullptr, nullptr, nullptr, nullptr},
    {"sources", "Sources", 120, 250, nullptr, nullptr, nullptr, nullptr},
};
// Only the action column carries menu, colour and style messages; the others just show text.
const Column kConflictColumns[] = {
    {"name", "Name", 200, 450, nullptr, nullptr, nullptr, nullptr},
    {"device", "Device Version", 160, 250, nullptr, nullptr, nullptr, nullptr},
    {"action", "Action", 140, 250, "action_rowcomponent", "action_setvalue", "getcelltextcolor", "getcelltextstyle"},
    {"disk", "Disk Version", 160, 250, nullptr, nullptr, nullptr, nullptr},
};

// ---- the data view ----


void make_dataview(Viewer *x, long kind)
{
    // The data view is made only when its class is already loaded; otherwise the viewer has no
    // data view and dv stays null.
    if (!class_getifloaded(_sym_nobox, S("jdataview"))) return;
    t_object *dv = static_cast<t_object *>(object_new_typed(_sym_nobox, S("jdataview"), 0, nullptr));
    if (!dv) return;
    x->dv = dv;
    // The viewer becomes the client, so the data view sends its cell messages (getcelltext and the
    // column messages) to it.
    object_method(dv, S("setclient"), x);
    dv_long(dv, "setautosizeright", 1);
    dv_long(dv, "setautosizebottom", 1);
    dv_float(dv, "setheight", x->rowheight);
    // viewer_new processes the box's attributes before calling this, so the font and row height
    // from its dictionary are the ones applied here.
    t_symbol *font = object_attr_getsym(x, S("fontname"));
    if (font && font != _sym_nothing) dv_sym(dv, "setfontname", font);
    double size = object_attr_getfloat(x, S("fontsize"));
    if (size > 0) dv_float(dv, "setfontsize", size);
    dv_color(dv, "setselectcolor", x->frgba2);
    dv_long(dv, "setdragenabled", 0);
    dv_long(dv, "setcanselectmultiple", 1);
    dv_long(dv, "setautosizerightcolumn", 1);
    const Column *cols = kind == kDependencies ? kDependencyColumns : kConflictColumns;
    size_t n = kind == kDependencies ? std::size(kDependencyColumns) : std::size(kConflictColumns);
    for (size_t i = 0; i < n; i++) {
        const Column &c = cols[i];
        auto *col = static_cast<t_object *>(object_method(dv, S("addcolumn"), S(c.name), nullptr));
        // A column that could not be made is skipped and the rest are still added.
        if (!col) continue;
        dv_sym(col, "setlabel", S(str_tr(c.label)));
        dv_long(col, "setwidth", c.width);
        dv_long(col, "setminwidth", 35);
        dv_long(col, "setmaxwidth", c.maxwidth);
        dv_long(col, "sethideable", 1);
        if (c.rowcomponent) dv_sym(col, "setrowcomponentmsg", S(c.rowcomponent));
        if (c.setvalue) dv_sym(col, "setvaluemsg", S(c.setvalue));
        if (c.textcolor) dv_sym(col, "setcelltextcolormsg", S(c.textcolor));
        if (c.textstyle) dv_sym(col, "setcelltextstylemsg", S(c.textstyle));
    }
}

// ---- rows ----

long row_count(Record *x)
{
    // Dependencies count their filtered rows; conflicts take the collective's conflict count, 0
    // without a collective.
    if (x->kind == kDependencies) return x->rows ? static_cast<long>(x->rows->size()) : 0;
    return x->collective ? xpcoll_numconflicts(x->collective) : 0;
}

// Row ids are row numbers from 1 carried in a pointer; a null id gives row 0, which dependency_of
// and resolveconflicts_row both reject.
void *row_id(long row) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(row)); }
long row_of(void *id) { return static_cast<long>(reinterpret_cast<t_ptr_int>(id)); }

t_dependency *dependency_of(Record *x, long row)
{
    // Row 0, a row past the end or a record of the other kind gives null.
    if (!x || x->kind != kDependencies || !x->rows || row < 1 || row > static_cast<long>(x->rows->size()))
        return nullptr;
    return (*x->rows)[static_cast<size_t>(row - 1)].dependency;
}

// Rebuilds the rows from the whole list: of 5 entries with 1 and 3 hidden, rows 1 to 3 hold
// indices 0, 2 and 4.
void update_filtered(Record *x)
{
    x->rows->clear();
    for (long i = 0, n = dependencylist_getsize(x->list); i < n; i++) {
        t_dependency *d = dependencylist_getindex(x->list, i);
        if (dependencies_isshown(d, x->showobjects, x->showfoldercontents)) x->rows->push_back({d, i});
    }
}

void update(Record *x)
{
    if (x->kind == kDependencies) {
        // The list is read from the owner again on each update rather than kept from record_new.
        x->list = reinterpret_cast<t_dependencylist *>(jpatcher_getdependencylist(reinterpret_cast<t_jpatcher *>(x->owner)));
        update_filtered(x);
    } else if (x->collective) {
        // The conflicts are recounted before row_count reads the count.
        xpcoll_updatenumconflicts(x->collective);
    }
    long want = row_count(x);
    t_object *dv = x->viewer ? x->viewer->dv : nullptr;
    if (dv) {
        // Ids are positions, so growing adds ids past shown and shrinking deletes from the highest
        // down: shown 5 and want 3 deletes rows 5 and 4; an unchanged count redraws every row
        // (null id).
        if (want > x->shown) {
            for (long r = x->shown + 1; r <= want; r++) {
                object_method(dv, S("addrow"), row_id(r));
                object_method(dv, S("showrow"), row_id(r));
            }
        } else if (want < x->shown) {
            for (long r = x->shown; r > want; r--)
                object_method(dv, S("deleterow"), row_id(r));
        } else {
            object_method(dv, S("redrawrow"), nullptr);
        }
        object_method(dv, S("sort"), nullptr, nullptr);
    }
    // shown follows the row count even when there is no data view.
    x->shown = want;
}

// ---- preferences ----

Prefs *prefs_of(t_object *owner, long kind)
{
    t_object *p = nullptr;
    // Only an object of the kind's prefs class under the key counts; anything else stored there
    // gives null.
    if (!owner || object_obex_lookup(owner, S(kKinds[kind].prefskey), &p) != NOX_ERR_NONE || !p ||
        object_classname(p) != S(kKinds[kind].prefs))
        return nullptr;
    return reinterpret_cast<Prefs *>(p);
}

void store_prefs(Record *x)
{
    if (!x->owner || !s_prefs[x->kind]) return;
    Prefs *p = prefs_of(x->owner, x->kind);
    if (!p) {
        // New preferences start at the default rect and are stored in the owner, where they
        // outlive the record.
        p = static_cast<Prefs *>(object_alloc(s_prefs[x->kind]));
        if (!p) return;
        memcpy(p->rect, kKinds[x->kind].defrect, sizeof p->rect);
        object_obex_store(x->owner, S(kKinds[x->kind].prefskey), &p->ob);
    }
    t_rect r = {};
    // The rect comes from the first view when it has a size, else from the window patcher, else
    // the previous values stay.
    t_object *view = x->patcher ? jpatcher_get_firstview(JP(x->patcher)) : nullptr;
    // A view that never had a size (headless) leaves the place the window had.
    if (view && object_attr_get_rect(view, S("rect"), &r) == NOX_ERR_NONE && r.width > 0 && r.height > 0) {
        p->rect[0] = r.x, p->rect[1] = r.y, p->rect[2] = r.width, p->rect[3] = r.height;
    } else if (x->patcher) {
        t_rect pr = {};
        jpatcher_get_rect(JP(x->patcher), &pr);
        if (pr.width > 0 && pr.height > 0) p->rect[0] = pr.x, p->rect[1] = pr.y, p->rect[2] = pr.width, p->rect[3] = pr.height;
    }
    // The flags are saved with the rect, so the next window for this owner opens with them.
    p->showobjects = x->showobjects;
    p->showfoldercontents = x->showfoldercontents;
}

// ---- the record ----

void forget_in_owner(Record *x)
{
    if (!x->owner) return;
    t_object *stored = nullptr;
    // The entry is removed only while it still names this record, so a different object stored
    // under the same key stays.
    if (object_obex_lookup(x->owner, S(kKinds[x->kind].storekey), &stored) == NOX_ERR_NONE && stored == &x->ob)
        hashtab_chuckkey(object_obex_get(x->owner), S(kKinds[x->kind].storekey));
}

// Frees the record: the owner's store entry and attachments go first, then the window, the rows
// and the collective reference.
void record_free(Record *x)
{
    forget_in_owner(x);
    if (x->owner) object_detach_byptr(x, x->owner);
    x->owner = nullptr;
    if (x->viewer) {
        object_detach_byptr(x, x->viewer);
        x->viewer->record = nullptr;
        x->viewer = nullptr;
    }
    if (x->patcher) {
        t_object *p = x->patcher;
        // The pointer is cleared and the attachment undone before the window is freed, so its free
        // notification cannot reach record_notify and free the record a second time.
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p);
    }
    delete x->rows;
    x->rows = nullptr;
    // Drops the reference record_new took.
    if (x->collective) xpcoll_dereference(x->collective);
    x->collective = nullptr;
}

void *record_notify(Record *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    // Only free notifications are handled; every other message is ignored.
    if (msg != _sym_free) return nullptr;
    // The window closed: its place and the flags are saved while the window still exists, then the
    // pointers are cleared so record_free does not free the window or viewer again.
    if (sender && sender == x->patcher) {
        store_prefs(x);
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
        x->viewer = nullptr; // freed with its patcher
        object_free(x);
    } else if (sender && sender == x->owner) {
        // The owner's store lets go of the record itself; only the attachments are undone here.
        object_detach_byptr(x, x->owner);
        x->owner = nullptr;
    } else if (x->viewer && sender == x->viewer) {
        x->viewer = nullptr;
    }
    return nullptr;
}

bool make_window(Record *x, const double *rect)
{
    // The title uses the owner's name, or "Untitled" when it has none or it is empty.
    t_symbol *name = object_attr_getsym(x->owner, S("name"));
    char title[512];
    sprintf_tr(title, sizeof title, kKinds[x->kind].title, name && name->name[0] ? name->name : "Untitled");
    t_dictionary *pd = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid %s", rect[0],
        rect[1], rect[2], rect[3], mayquote(title), 1., 1., 1., 1., kKinds[x->kind].toolbar);
    t_object *p = windowpatcher_new(pd, &x->ob, 0);
    if (!p) return false;
    x->patcher = p;
    t_symbol *font = preferences_getsym("system_fontname");
    // The viewer box fills the window: placed at 0, 0 with the window's width and height.
    t_object *box = newobject_sprintf(
        p, "@noxclass %s @patching_rect %.6f %.6f %.6f %.6f @fontname %s \t\t@fontsize 14. @rowheight 22.",
        kKinds[x->kind].viewer, 0., 0., rect[2], rect[3],
        mayquote(font && font->name[0] ? font->name : "Arial"));
    // A missing viewer is only logged; the window still counts as made and the record lives on
    // without a viewer.
    if (!box || object_classname(box) != S(kKinds[x->kind].viewer)) {
        error("could not make %s", kKinds[x->kind].viewer);
    } else {
        x->viewer = reinterpret_cast<Viewer *>(box);
        x->viewer->record = x;
        object_attach_byptr(x, box);
    }
    return true;
}

Record *record_new(t_object *owner, long kind)
{
    // Needs the classes from dependencies_initclass.
    if (!owner || !s_records[kind]) return nullptr;
    auto *x = static_cast<Record *>(object_alloc(s_records[kind]));
    if (!x) return nullptr;
    x->kind = kind;
    x->owner = owner;
    // Made without throwing; a failure is caught below together with a failed window.
    x->rows = new (std::nothrow) std::vector<Row>();
    double rect[4];
    memcpy(rect, kKinds[kind].defrect, sizeof rect);
    // Saved preferences replace the default rect, and their flags are reduced to 0 or 1.
    if (Prefs *p = prefs_of(owner, kind)) {
        memcpy(rect, p->rect, sizeof rect);
        x->showobjects = p->showobjects ? 1 : 0;
        x->showfoldercontents = p->showfoldercontents ? 1 : 0;
    }
    if (kind == kDependencies) {
        x->list = reinterpret_cast<t_dependencylist *>(jpatcher_getdependencylist(reinterpret_cast<t_jpatcher *>(owner)));
    } else {
        // Only an object of class "xpcoll" is used; the reference taken keeps it while the record
        // lives and is dropped in record_free.
        auto *c = static_cast<t_object *>(object_attr_getobj(owner, S("collective")));
        x->collective = c && object_classname(c) == S("xpcoll") ? reinterpret_cast<t_xpcoll *>(c) : nullptr;
        if (x->collective) xpcoll_reference(x->collective);
    }
    // object_free runs record_free, which undoes the reference and frees whatever was made.
    if (!x->rows || !make_window(x, rect)) {
        object_free(x);
        return nullptr;
    }
    // Attached to the owner so the owner's free reaches record_notify.
    object_attach_byptr_register(x, owner, _sym_nobox);
    return x;
}

Record *record_get(t_object *owner, long kind)
{
    t_object *r = nullptr;
    // Only an object of the kind's record class under the store key counts.
    if (!owner || object_obex_lookup(owner, S(kKinds[kind].storekey), &r) != NOX_ERR_NONE || !r ||
        object_classname(r) != S(kKinds[kind].record))
        return nullptr;
    return reinterpret_cast<Record *>(r);
}

void show(t_object *owner, long kind)
{
    // Registers the classes on first use, before any lookup or record is made.
    dependencies_initclass();
    if (!owner || object_classname(owner) != S("jpatcher")) return;
    Record *x = record_get(owner, kind);
    if (x) {
        // An existing record only shows its window again.
        if (x->patcher) object_method(x->patcher, S("vis"));
    } else {
        x = record_new(owner, kind);
        if (!x) return;
        // Stored under the kind's key so the next show finds this record instead of making
        // another.
        object_obex_store(owner, S(kKinds[kind].storekey), &x->ob);
        object_method(x->patcher, S("vis"));
        // Showing may already have freed the window, which clears x->patcher through
        // record_notify.
        if (!x->patcher) return;
        // The first view's owner becomes the record, so the view asks it "updatecommand" for its
        // menus.
        if (t_object *view = jpatcher_get_firstview(JP(x->patcher))) object_attr_setobj(view, S("owner"), &x->ob);
    }
    // Both paths refresh the rows.
    update(x);
}

// ---- commands ----

t_object *first_selected(Record *x)
{
    t_object *dv = x->viewer ? x->viewer->dv : nullptr;
    if (!dv) return nullptr;
    // The selected rows come as a block freed here; the first entry is a row id.
    auto **rows = static_cast<t_object **>(object_method(dv, S("getselectedrows")));
    t_object *first = rows ? rows[0] : nullptr;
    if (rows) sysmem_freeptr(rows);
    return first;
}

void reveal(short path, const char *name)
{
    // A zero path or a null name reveals nothing.
    if (!path || !name) return;
    workspace_initclass();
    // A workspace is made for each reveal and freed right after.
    t_object *w = static_cast<t_object *>(object_new(_sym_nobox, S("workspace")));
    if (!w) return;
    // The workspace's "revealinfinder" takes the path and the name as they are (not as atoms).
    object_method(w, S("revealinfinder"), reinterpret_cast<void *>(static_cast<t_ptr_int>(path)), name);
    object_free(w);
}

long command_enabled(Record *x, t_symbol *c)
{
    // Remove is enabled only when the first selected row's dependency is explicit.
    if (c == S("removedependency")) return dependencies_canremove(dependency_of(x, row_of(first_selected(x))));
    if (c == S("revealinfinder")) return first_selected(x) ? 1 : 0;
    if (c == S("undo") || c == S("redo")) {
        // As the owner's first view answers its menu (a view without the message: disabled).
        t_object *view = x->owner ? jpatcher_get_firstview(JP(x->owner)) : nullptr;
        long handled = 0;
        return view ? static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(view, S("updatecommand"), c, &handled)))
                    : 0;
    }
    // Every other command is enabled.
    return 1;
}

// Asked by the window's view with (command, &handled), as every window owner is: answers whether
// the command is enabled and marks it handled. The two flags' commands get their check marks here,
// so the menu shows the flags of the window it is asked for.
void *m_updatecommand(Record *x, t_symbol *command, long *handled)
{
    // Every command is marked handled here, whether or not it is enabled.
    if (handled) *handled = 1;
    if (command == S("showobjects")) jmenu_command_setstate(command, x->showobjects);
    if (command == S("showfoldercontents")) jmenu_command_setstate(command, x->showfoldercontents);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(command ? command_enabled(x, command) : 0));
}

void *m_addfile(Record *x)
{
    // The result of the add is not checked; the update shows the new row when it was added.
    dependencies_addexplicit(x->owner, 0);
    update(x);
    return nullptr;
}
void *m_addfolder(Record *x)
{
    dependencies_addexplicit(x->owner, 1);
    update(x);
    return nullptr;
}
void *m_remove(Record *x)
{
    t_dependency *d = dependency_of(x, row_of(first_selected(x)));
    // Only an explicit dependency is removed; the rows are refreshed either way.
    if (dependencies_canremove(d)) dependencies_removeexplicit(x->owner, d);
    update(x);
    return nullptr;
}
void *m_update(Record *x)
{
    update(x);
    return nullptr;
}
void *m_showobjects(Record *x)
{
    // The flag toggles at once; store_prefs saves it when the window closes.
    x->showobjects = !x->showobjects;
    update(x);
    return nullptr;
}
void *m_showfolder(Record *x)
{
    x->showfoldercontents = !x->showfoldercontents;
    update(x);
    return nullptr;
}
void *m_reveal(Record *x)
{
    long row = row_of(first_selected(x));
    // Dependencies reveal their own path and name; conflicts reveal the path that
    // xpcentry_getversions gives for the entry.
    if (x->kind == kDependencies) {
        if (t_dependency *d = dependency_of(x, row)) reveal(d->d_path, d->d_name->name);
    } else if (t_xpcentry *e = resolveconflicts_row(x->collective, row)) {
        short path = 0;
        xpcentry_getversions(e, nullptr, &path, nullptr, nullptr);
        reveal(path, xpcentry_getname(e));
    }
    return nullptr;
}
void forward(Record *x, const char *s)
{
    if (t_object *view = x->owner ? jpatcher_get_firstview(JP(x->owner)) : nullptr) object_method(view, S(s));
}
void *m_undo(Record *x)
{
    forward(x, "undo");
    return nullptr;
}
void *m_redo(Record *x)
{
    forward(x, "redo");
    return nullptr;
}
void *m_listconflicts(Record *x)
{
    // Posts one line per conflicting entry, such as "conflict 1: name: device (...), disk (...)";
    // the device text uses the entry's size, the disk text the disk size.
    for (long r = 1, n = row_count(x); r <= n; r++) {
        t_xpcentry *e = resolveconflicts_row(x->collective, r);
        if (!e) continue;
        t_atom_long date = 0, diskdate = 0, disksize = 0;
        xpcentry_getversions(e, &date, nullptr, &diskdate, &disksize);
        char device[256], disk[256];
        resolveconflicts_infostr(xpcentry_gettype(e), date, xpcentry_getsize(e), device, sizeof device);
        resolveconflicts_infostr(xpcentry_gettype(e), diskdate, disksize, disk, sizeof disk);
        post("conflict %ld: %s: device (%s), disk (%s)", r, xpcentry_getname(e), device, disk);
    }
    return nullptr;
}

// ---- the viewer ----

t_noxerr get_color(double *c, long *ac, t_atom **av) { return answer_floats(ac, av, c, 4); }
// Needs at least 4 atoms and uses the first 4; msg, given only for frgba2, passes the colour to
// the data view; redrawing waits until the box is ready.
t_noxerr set_color(Viewer *x, double *c, long ac, t_atom *av, const char *msg)
{
    if (ac < 4 || !av) return NOX_ERR_GENERIC;
    for (int i = 0; i < 4; i++)
        c[i] = atom_getfloat(av + i);
    if (msg) dv_color(x->dv, msg, c);
    if (x->box.b_boxstate & JBOX_STATE_READY) jbox_redraw(&x->box);
    return NOX_ERR_NONE;
}
t_noxerr get_brgba(Viewer *x, void *, long *ac, t_atom **av) { return get_color(x->brgba, ac, av); }
t_noxerr get_frgba(Viewer *x, void *, long *ac, t_atom **av) { return get_color(x->frgba, ac, av); }
t_noxerr get_frgba2(Viewer *x, void *, long *ac, t_atom **av) { return get_color(x->frgba2, ac, av); }
t_noxerr set_brgba(Viewer *x, void *, long ac, t_atom *av) { return set_color(x, x->brgba, ac, av, nullptr); }
t_noxerr set_frgba(Viewer *x, void *, long ac, t_atom *av) { return set_color(x, x->frgba, ac, av, nullptr); }
t_noxerr set_frgba2(Viewer *x, void *, long ac, t_atom *av) { return set_color(x, x->frgba2, ac, av, "setselectcolor"); }

void *viewer_new(long kind, long argc, t_atom *argv)
{
    // Flags 71: first and last inlets drawn, no frame, growing both ways.
    auto *x = reinterpret_cast<Viewer *>(jbox_alloc(s_viewers[kind], 71, argc, argv));
    if (!x) return nullptr;
    // The same colours and row height as the class attributes' defaults.
    const double b[4] = {1., 1., 1., 1.}, f[4] = {0.96, 0.96, 0.96, 1.}, f2[4] = {0.65, 0.67, 0.75, 1.};
    memcpy(x->brgba, b, sizeof b);
    memcpy(x->frgba, f, sizeof f);
    memcpy(x->frgba2, f2, sizeof f2);
    x->rowheight = 14.;
    // Attributes from the box's dictionary are applied before the data view is made, so
    // make_dataview sees their colours, font and row height.
    attr_dictionary_process(x, object_dictionaryarg(argc, argv));
    make_dataview(x, kind);
    jbox_ready(&x->box);
    return x;
}
void *dpviewer_new(t_symbol *, long argc, t_atom *argv) { return viewer_new(kDependencies, argc, argv); }
void *rcviewer_new(t_symbol *, long argc, t_atom *argv) { return viewer_new(kConflicts, argc, argv); }

void viewer_free(Viewer *x)
{
    if (x->dv) object_free(x->dv);
    x->dv = nullptr;
    jbox_free(&x->box);
}

void copy_out(const char *from, char *text, long size)
{
    if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", from ? from : "");
}

void *m_getcelltext(Viewer *v, t_symbol *column, void *id, char *text, t_ptr_int size)
{
    Record *x = v->record;
    long row = row_of(id);
    long room = static_cast<long>(size);
    // The buffer is emptied first, so every early return leaves an empty text.
    copy_out("", text, room);
    if (!x || !column) return nullptr;
    if (x->kind == kDependencies) {
        t_dependency *d = dependency_of(x, row);
        if (!d) return nullptr;
        if (column == S("name")) copy_out(d->d_name ? d->d_name->name : "", text, room);
        else if (column == S("type")) dependencies_typetext(d, text, room);
        else if (column == S("sources")) dependencies_sourcestext(d, text, room);
        return nullptr;
    }
    t_xpcentry *e = resolveconflicts_row(x->collective, row);
    if (!e) return nullptr;
    t_atom_long date = 0, diskdate = 0, disksize = 0;
    // The versions are read once for whichever column is asked.
    xpcentry_getversions(e, &date, nullptr, &diskdate, &disksize);
    if (column == S("name")) copy_out(xpcentry_getname(e), text, room);
    else if (column == S("device")) resolveconflicts_infostr(xpcentry_gettype(e), date, xpcentry_getsize(e), text, room);
    else if (column == S("disk")) resolveconflicts_infostr(xpcentry_gettype(e), diskdate, disksize, text, room);
    else if (column == S("action")) copy_out(resolveconflicts_actiontext(xpcentry_mergeaction(e)), text, room);
    return nullptr;
}

t_xpcentry *conflict_of(Viewer *v, t_symbol *column, void *id)
{
    Record *x = v->record;
    // Only the action column of the conflicts window has an entry; every other cell gives null.
    if (!x || x->kind != kConflicts || column != S("action")) return nullptr;
    return resolveconflicts_row(x->collective, row_of(id));
}

// "getcellmenu": fills the caller's array with the three items, all enabled.
void *m_getcellmenu(Viewer *v, t_symbol *column, void *id, long *argc, t_atom *argv, char **enabled, long *current)
{
    t_xpcentry *e = conflict_of(v, column, id);
    if (!e || !argc) return nullptr;
    // *argc comes in as the room in argv and goes out as the items written: n is at most 3, and 0
    // without argv; room 2 gives "No Action" and the device item.
    long room = *argc;
    *argc = 0;
    t_atom_long date = 0, diskdate = 0;
    xpcentry_getversions(e, &date, nullptr, &diskdate, nullptr);
    long n = argv ? std::min(3L, room) : 0;
    // The enabled flags are a new block the caller frees.
    char *flags = enabled && n > 0 ? static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n))) : nullptr;
    for (long i = 0; i < n; i++) {
        char text[256];
        resolveconflicts_menuitem(i, date, diskdate, text, sizeof text);
        atom_setsym(argv + i, S(text));
        if (flags) flags[i] = 1;
    }
    *argc = n;
    if (enabled) *enabled = flags;
    // The current item follows the entry's merge action.
    if (current) *current = resolveconflicts_menuindex(xpcentry_mergeaction(e));
    return nullptr;
}
void *m_getcellvalue(Viewer *v, t_symbol *column, void *id, long *argc, t_atom *argv)
{
    t_xpcentry *e = conflict_of(v, column, id);
    // Needs room for one atom; otherwise the answer is 0 atoms.
    if (!e || !argc || !argv || *argc < 1) {
        if (argc) *argc = 0;
        return nullptr;
    }
    atom_setlong(argv, resolveconflicts_menuindex(xpcentry_mergeaction(e)));
    *argc = 1;
    return nullptr;
}
void *m_action_setvalue(Viewer *v, t_symbol *column, void *id, t_ptr_int argc, t_atom *argv)
{
    t_xpcentry *e = conflict_of(v, column ? column : S("action"), id);
    if (!e || argc < 1 || !argv) return nullptr;
    // The chosen item becomes the action (item 1: 2, item 2: 3, else 0) and only that row is
    // redrawn.
    xpcentry_setmergeaction(e, resolveconflicts_actionfromindex(static_cast<long>(atom_getlong(argv))));
    if (v->dv) object_method(v->dv, S("redrawrow"), id);
    return nullptr;
}
void *m_action_rowcomponent(Viewer *, t_symbol *, void *, long *kind, long *options)
{
    if (kind) *kind = 5;
    if (options) *options = 5;
    return nullptr;
}
void *m_getcelltextcolor(Viewer *v, t_symbol *column, void *id, t_jrgba *color)
{
    t_xpcentry *e = conflict_of(v, column, id);
    if (!e || !color || !resolveconflicts_isunresolvedaction(xpcentry_mergeaction(e))) return nullptr;
    *color = {1., 0., 0., 1.};
    return reinterpret_cast<void *>(1);
}
void *m_getcelltextstyle(Viewer *v, t_symbol *column, void *id, long *style, long *align)
{
    t_xpcentry *e = conflict_of(v, column, id);
    if (!e || !style || !resolveconflicts_isunresolvedaction(xpcentry_mergeaction(e))) return nullptr;
    *style = 1;
    // Unresolved actions get style 1; align is left as it is.
    return reinterpret_cast<void *>(1);
}

void *m_name_rowcomponent(Viewer *v, t_symbol *, void *id, long *kind, long *options)
{
    t_dependency *d = v->record ? dependency_of(v->record, row_of(id)) : nullptr;
    // Only explicit dependencies have an editable name.
    bool editable = d && (d->d_flags & DEPENDENCY_FLAG_EXPLICIT);
    if (kind) *kind = editable ? 2 : 0;
    if (options) *options = editable ? 25 : 0;
    return nullptr;
}
void *m_getcellfiletypes(Viewer *v, t_symbol *column, void *id, long *count, uint32_t **types, char *allowfolder)
{
    if (count) *count = 0;
    t_dependency *d = v->record ? dependency_of(v->record, row_of(id)) : nullptr;
    // File types are given only for the name cell of an explicit folder dependency.
    if (!d || column != S("name") || !(d->d_flags & DEPENDENCY_FLAG_EXPLICIT) ||
        static_cast<uint32_t>(d->d_type) != NOX_FOURCC_FOLD)
        return nullptr;
    if (types) {
        *types = static_cast<uint32_t *>(sysmem_newptr(sizeof(uint32_t)));
        if (*types) **types = NOX_FOURCC_FOLD;
    }
    if (count && types && *types) *count = 1;
    if (allowfolder) *allowfolder = 1;
    return nullptr;
}
void *m_name_setvalue(Viewer *v, t_symbol *, void *id, t_ptr_int argc, t_atom *argv)
{
    Record *x = v->record;
    t_dependency *d = x ? dependency_of(x, row_of(id)) : nullptr;
    if (!d || argc < 1 || !argv) return nullptr;
    char typed[2048] = "";
    // A symbol is copied as it is; other atoms are turned to text in typed, with len giving its
    // size.
    if (atom_gettype(argv) == atomtype_sym) copy_out(atom_getsym(argv)->name, typed, sizeof typed);
    else {
        long len = sizeof typed;
        char *out = typed;
        atom_gettext(static_cast<long>(argc), argv, &len, &out, 0);
    }
    // The rename's result is not checked; the update shows the name as the list now has it.
    dependencies_renameexplicit(x->owner, d, typed);
    update(x);
    return nullptr;
}

// ---- double-click ----

constexpr uint32_t kJSON = NOX_FOURCC('J', 'S', 'O', 'N');

void add_recent(const char *name, short path, uint32_t type)
{
    // Recent files are added only when the loader set a recent_add hook.
    t_loader_hooks hooks = {};
    loader_gethooks(&hooks);
    if (hooks.recent_add) hooks.recent_add(name, path, type, 0);
}

// An open window of the file, else the file loaded (and added to the recent files).
t_object *open_file(const char *name, short path, uint32_t type, bool recent)
{
    // An open window of the file wins, and then nothing is added to the recent files.
    if (t_object *w = loader_findtoplevelwindow(name, path)) return w;
    auto *p = static_cast<t_object *>(fileload_type(name, path, type));
    if (p && recent) add_recent(name, path, type);
    return p;
}

// The patcher a source names: the owner, an open window, a subpatcher of that name, or the file
// loaded.
t_object *source_patcher(Record *x, t_dependency *d, t_symbol *source)
{
    t_symbol *ownername = object_attr_getsym(x->owner, S("name"));
    // A source equal to the owner's name is the owner itself.
    if (source == ownername) return x->owner;
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", source->name);
    short path = 0;
    uint32_t type = 0;
    // The source is searched with no type filter.
    bool found = locatefile_extended(name, &path, &type, nullptr, 0) == 0;
    if (found)
        if (t_object *w = loader_findtoplevelwindow(name, path)) return w;
    // Subpatchers are searched only for dependencies that are neither explicit nor found only
    // through a folder.
    if (!(d->d_flags & (DEPENDENCY_FLAG_EXPLICIT | DEPENDENCY_FLAG_FROMONLYFOLDER)))
        if (t_object *sub = jpatcher_findnamedsubpatcher(JP(x->owner), source, nullptr)) return sub;
    if (!found) return nullptr;
    auto *p = static_cast<t_object *>(fileload_type(name, path, type));
    if (p) add_recent(name, path, type);
    return p;
}

void show_sources(Record *x, t_dependency *d, long choice)
{
    // Choices run from 1 to d_nsources; 0, as a cancelled menu gives, does nothing.
    if (choice < 1 || choice > d->d_nsources) return;
    t_symbol *source = d->d_sources[choice - 1];
    t_object *p = nullptr;
    // An empty or null first source stands for the owner.
    if (choice == 1 && (!source || !source->name[0])) p = x->owner;
    else if (source) p = source_patcher(x, d, source);
    if (!p) return;
    object_method(p, S("vis"));
    // A patcher with "noedit" set is shown without running the find.
    if (object_attr_getlong(p, S("noedit"))) return;
    std::string name = d->d_name ? d->d_name->name : "";
    size_t dot = name.rfind('.');
    // The find text is the name less its last suffix, unless the dot is the first character:
    // "loop.wav" finds "loop" and ".hidden" stays ".hidden".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    if (t_object *view = jpatcher_get_firstview(JP(p))) object_method(view, S("executefind"), name.c_str());
}

// The choice among several sources: a pop-up menu at the mouse, set by the interface layer (item
// ids from 1, 0 when cancelled).
t_dependencies_sourcemenu s_sourcemenu = nullptr;

// The sources as the menu lists them (".noxpat" cut off), in the system font at 11.5 points. The
// empty source (the owner itself) reads as the owner's name rather than as a blank item.
long choose_source(Record *x, const t_dependency *d)
{
    // Without a menu function the choice is 0, which show_sources ignores.
    if (!s_sourcemenu) return 0;
    // names is sized before any pointer is taken, so the c_str pointers in texts stay valid.
    std::vector<std::string> names(static_cast<size_t>(d->d_nsources));
    std::vector<const char *> texts;
    t_symbol *ownername = object_attr_getsym(x->owner, S("name"));
    for (long i = 0; i < d->d_nsources; i++) {
        char text[MAX_PATH_CHARS];
        t_symbol *source = d->d_sources[i];
        // An empty or null source is shown by the owner's name.
        dependencies_sourcename(source && source->name[0] ? source : ownername, text, sizeof text);
        names[static_cast<size_t>(i)] = text;
        texts.push_back(names[static_cast<size_t>(i)].c_str());
    }
    t_symbol *font = preferences_getsym("system_fontname");
    return s_sourcemenu(d->d_nsources, texts.data(), font ? font->name : "", 11.5);
}

void *m_doubleclick(Viewer *v, t_symbol *column, void *id)
{
    Record *x = v->record;
    if (!x || !x->owner) return nullptr;
    long row = row_of(id);
    if (x->kind == kConflicts) {
        t_xpcentry *e = resolveconflicts_row(x->collective, row);
        // The name column opens nothing.
        if (!e || column == S("name")) return nullptr;
        short path = 0;
        // The device version opens from the collective's volume, the disk version from the entry's
        // path; only disk opens are added to the recent files.
        if (column == S("device")) path = xpcoll_getvol(x->collective);
        else if (column == S("disk")) xpcentry_getversions(e, nullptr, &path, nullptr, nullptr);
        else return nullptr;
        if (!path) return nullptr;
        if (t_object *p = open_file(xpcentry_getname(e), path, xpcentry_gettype(e), column == S("disk")))
            object_method(p, S("vis"));
        return nullptr;
    }
    t_dependency *d = dependency_of(x, row);
    if (!d) return nullptr;
    if (column == S("sources")) {
        if (d->d_nsources < 1) return nullptr;
        long choice = 1;
        if (d->d_nsources > 1) {
            choice = choose_source(x, d);
            // The menu runs a loop of its own: act only on a row that still shows that dependency.
            if (dependency_of(x, row) != d) return nullptr;
        }
        show_sources(x, d, choice);
        return nullptr;
    }
    // The recent files are updated here rather than in open_file, so an already open window is
    // added too.
    if (static_cast<uint32_t>(d->d_type) == kJSON) {
        // The patcher shown, whether its window was open or it was loaded, goes to the recent files.
        if (d->d_path && d->d_name)
            if (t_object *p = open_file(d->d_name->name, d->d_path, kJSON, false)) {
                object_method(p, S("vis"));
                add_recent(d->d_name->name, d->d_path, kJSON);
            }
        return nullptr;
    }
    // Any other type opens a file browser with the query "ezquery name is" followed by the search
    // name.
    char name[512], query[600];
    dependencies_searchname(d, name, sizeof name);
    std::snprintf(query, sizeof query, "ezquery name is %s", name);
    // Nothing opens when the symbol "nox" holds no object.
    if (auto *nox = static_cast<t_object *>(S("nox")->thing)) {
        t_atom a[2];
        atom_setsym(a, S("@default_query"));
        atom_setsym(a + 1, S(query));
        object_method_typed(nox, S("newfilebrowser"), 2, a, nullptr);
    }
    return nullptr;
}


t_noxclass *make_viewer_class(long kind)
{
    // One viewer class per kind, told apart by its new function and the messages added below.
    t_noxclass *v = class_new(kKinds[kind].viewer, kind == kDependencies ? M(dpviewer_new) : M(rcviewer_new),
                              M(viewer_free), sizeof(Viewer), nullptr, atomtype_gimme, 0);
    if (!v) return nullptr;
    v->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(v, JBOX_COLOR | JBOX_FONTATTR);
    const ClassAttr attrs[] = {
        {"brgba", "float64", 0, M(get_brgba), M(set_brgba), "1. 1. 1. 1."},
        {"frgba", "float64", 0, M(get_frgba), M(set_frgba), "0.96 0.96 0.96 1."},
        {"frgba2", "float64", 0, M(get_frgba2), M(set_frgba2), "0.65 0.67 0.75 1."},
        {"rowheight", "float64", 0, M(viewer_getrowheight<Viewer>), M(viewer_setrowheight<Viewer>), "14"},
        {"dv", "object", ATTR_SET_OPAQUE_USER, M(viewer_getdv<Viewer>), M(viewer_setreadonly), nullptr},
    };
    add_class_attrs(v, attrs, std::size(attrs));
    class_attr_addattr_parse(v, S("patching_rect"), "default", S("float64"), 0, "0. 0. 200. 200.");
    class_addmethod(v, M(m_getcelltext), "getcelltext", atomtype_private, 0);
    // Each kind adds the messages its column table names.
    if (kind == kDependencies) {
        class_addmethod(v, M(m_getcellfiletypes), "getcellfiletypes", atomtype_private, 0);
        class_addmethod(v, M(m_name_rowcomponent), "name_rowcomponent", atomtype_private, 0);
        class_addmethod(v, M(m_name_setvalue), "name_setvalue", atomtype_private, 0);
    } else {
        class_addmethod(v, M(m_getcellmenu), "getcellmenu", atomtype_private, 0);
        class_addmethod(v, M(m_getcellvalue), "getcellvalue", atomtype_private, 0);
        class_addmethod(v, M(m_getcelltextcolor), "getcelltextcolor", atomtype_private, 0);
        class_addmethod(v, M(m_getcelltextstyle), "getcelltextstyle", atomtype_private, 0);
        class_addmethod(v, M(m_action_setvalue), "action_setvalue", atomtype_private, 0);
        class_addmethod(v, M(m_action_rowcomponent), "action_rowcomponent", atomtype_private, 0);
    }
    class_addmethod(v, M(m_doubleclick), "doubleclick", atomtype_private, 0);
    class_addmethod(v, M(viewer_containersizechange<Viewer>), "containersizechange", atomtype_private, 0);
    class_addmethod(v, M(viewer_newpatcherview<Viewer>), "newpatcherview", atomtype_private, 0);
    class_addmethod(v, M(viewer_freepatcherview<Viewer>), "freepatcherview", atomtype_private, 0);
    class_addmethod(v, M(jbox_notify), "notify", atomtype_private, 0);
    class_register(_sym_box, v);
    return v;
}

// The patcher's "resolveconflicts" makes the class by name with the patcher: that shows the window
// (the record lives in the owner's store), and no new object is answered.
void *resolveconflicts_bynew(t_symbol *, long argc, t_atom *argv)
{
    // Only an object as first argument shows the window; every call answers null.
    if (argc > 0 && argv && atom_gettype(argv) == atomtype_obj) resolveconflicts_show(static_cast<t_object *>(atom_getobj(argv)));
    return nullptr;
}

} // namespace

void dependencies_initclass(void)
{
    // A second call returns at once.
    if (s_records[0]) return;
    dependency_initclass();
    dependencylist_initclass();
    for (long kind : {kDependencies, kConflicts}) {
        // Only the conflicts record class has a new function, so making "resolveconflicts" by name
        // shows a window; dependencies records come only from record_new.
        t_noxclass *c = class_new(kKinds[kind].record, kind == kConflicts ? M(resolveconflicts_bynew) : nullptr,
                                  M(record_free), sizeof(Record), nullptr, atomtype_gimme, 0);
        if (!c) return;
        class_addmethod(c, M(record_notify), "notify", atomtype_private, 0);
        class_addmethod(c, M(m_updatecommand), "updatecommand", atomtype_private, 0);
        // One message name per kind refreshes the rows.
        class_addmethod(c, M(m_update), kind == kDependencies ? "updatedependencies" : "refreshconflicts", 0);
        class_addmethod(c, M(m_reveal), "revealinfinder", 0);
        if (kind == kDependencies) {
            class_addmethod(c, M(m_addfile), "addfiledependency", 0);
            class_addmethod(c, M(m_addfolder), "addfolderdependency", 0);
            class_addmethod(c, M(m_remove), "removedependency", 0);
            class_addmethod(c, M(m_showobjects), "showobjects", 0);
            class_addmethod(c, M(m_showfolder), "showfoldercontents", 0);
            class_addmethod(c, M(m_undo), "undo", 0);
            class_addmethod(c, M(m_redo), "redo", 0);
        } else {
            class_addmethod(c, M(m_listconflicts), "listconflicts", 0);
        }
        class_register(_sym_nobox, c);
        s_records[kind] = c;
        // The preference classes have no new or free functions; their objects come from
        // object_alloc in store_prefs.
        t_noxclass *p = class_new(kKinds[kind].prefs, nullptr, nullptr, sizeof(Prefs), nullptr, 0);
        if (p) class_register(_sym_nobox, p);
        s_prefs[kind] = p;
        s_viewers[kind] = make_viewer_class(kind);
    }
}

void dependencies_setsourcemenu(t_dependencies_sourcemenu fn)
{
    s_sourcemenu = fn;
}

void dependencies_show(t_object *patcher) { show(patcher, kDependencies); }
void resolveconflicts_show(t_object *patcher) { show(patcher, kConflicts); }

t_object *dependencies_get(t_object *patcher)
{
    Record *x = record_get(patcher, kDependencies);
    return x ? &x->ob : nullptr;
}
t_object *resolveconflicts_get(t_object *patcher)
{
    Record *x = record_get(patcher, kConflicts);
    return x ? &x->ob : nullptr;
}
t_object *dependencieswindow_patcher(t_object *record)
{
    // The object is taken as a Record without a class check.
    return record ? reinterpret_cast<Record *>(record)->patcher : nullptr;
}
t_object *dependencieswindow_viewer(t_object *record)
{
    Record *x = reinterpret_cast<Record *>(record);
    return x && x->viewer ? &x->viewer->box.b_ob : nullptr;
}
long dependencieswindow_numrows(t_object *record)
{
    return record ? row_count(reinterpret_cast<Record *>(record)) : 0;
}
t_dependency *dependencies_rowdependency(t_object *record, long row)
{
    return dependency_of(reinterpret_cast<Record *>(record), row);
}
void dependencies_getprefs(t_object *patcher, double *rect, long *showobjects, long *showfoldercontents)
{
    Prefs *p = prefs_of(patcher, kDependencies);
    // Without saved preferences: the default rect and both flags 0.
    if (rect) memcpy(rect, p ? p->rect : kKinds[kDependencies].defrect, 4 * sizeof(double));
    if (showobjects) *showobjects = p ? p->showobjects : 0;
    if (showfoldercontents) *showfoldercontents = p ? p->showfoldercontents : 0;
}
void resolveconflicts_getprefs(t_object *patcher, double *rect)
{
    Prefs *p = prefs_of(patcher, kConflicts);
    if (rect) memcpy(rect, p ? p->rect : kKinds[kConflicts].defrect, 4 * sizeof(double));
}
