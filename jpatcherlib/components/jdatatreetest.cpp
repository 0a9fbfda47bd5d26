// The sample box of the data tree: shows the default folder as a tree (names starting with "."
// left out) and posts a console line for each callback.
#include <string.h>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/registry.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/components/DataTreeComponent.h"
#include "jpatcherlib/components/jdatatree.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"

namespace {

// Casts any handler to the kernel's generic method type, so that class_new and class_addmethod
// accept it.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// One entry of the shown folders, carried by its item as the item's data.
struct FolderRecord {
    // Nonzero only for a folder whose path id could be resolved; cb_subitems looks inside only
    // those.
    char isfolder;
    short path; // a folder's own path id; a file's containing folder
    t_symbol *name;
};

// The jbox comes first, so the object can also be used as its box and its kernel object. The tree
// is freed in test_free. root is the default folder's record, which the root item also carries as
// its data.
struct t_jdatatreetest {
    t_jbox box;
    t_jdatatree *tree;
    void *outlet;
    FolderRecord *root;
};

t_noxclass *s_class = nullptr;

// Draw the first inlet and the last, no border, grow both ways, can highlight.
constexpr long kBoxFlags = JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_DRAWINLAST | JBOX_GROWBOTH | JBOX_HILITE;

// Returns "" for a null item or name, so the post lines never format a null string.
const char *item_name(t_jdatatreeitem *item) { return item && item->name ? item->name->name : ""; }

// Makes a zero-filled record for the default folder. If the folder's name can't be read, the name
// becomes the empty symbol. Returns null when allocation fails.
FolderRecord *new_root_record()
{
    auto *r = static_cast<FolderRecord *>(sysmem_newptrclear(sizeof(FolderRecord)));
    if (!r)
        return nullptr;
    char name[MAX_FILENAME_CHARS] = "";
    short parent = 0;
    r->isfolder = 1;
    r->path = path_getdefault();
    if (path_getname(r->path, name, &parent) != 0)
        name[0] = 0;
    r->name = gensym(name);
    return r;
}

// Adds the entries of the folder, but dot-names, as items under the parent, folders recursively.
void populate_folder(t_jdatatreetest *x, short path, t_jdatatreeitem *parent)
{
    // Entries whose names start with "." are skipped. An entry counts as a folder only if its type
    // says so and its path id resolves; otherwise it is recorded as a file of this folder.
    // Recursion builds the whole subtree at once. A failed allocation stops listing this folder
    // but keeps the items already added.
    t_folderstate *st = path_openfolder(path);
    if (!st)
        return;
    char name[MAX_FILENAME_CHARS];
    uint32_t type = 0;
    while (path_foldernextfile(st, &type, name, 0)) {
        if (name[0] == '.')
            continue;
        auto *rec = static_cast<FolderRecord *>(sysmem_newptrclear(sizeof(FolderRecord)));
        if (!rec)
            break;
        short sub = path;
        const bool folder = type == FILETYPE_FOLDER && path_getpath(path, name, &sub) == 0;
        rec->isfolder = folder ? 1 : 0;
        rec->path = folder ? sub : path;
        rec->name = gensym(name);
        t_jdatatreeitem *item = jdatatreeitem_new(rec->name, rec);
        if (!item) {
            sysmem_freeptr(rec);
            break;
        }
        // Attaching the box to each item makes its "free" notice reach test_notify, which frees
        // the item's record.
        object_attach_byptr_register(x, item, _sym_nobox);
        jdatatreeitem_addchild(parent, item);
        if (folder)
            populate_folder(x, sub, item);
    }
    path_closefolder(st);
}

// Answers the root item: the root folder and everything below it.
void *test_populate(t_jdatatreetest *x)
{
    // Reuses the record made in test_new, or makes a new one when an earlier root item's free
    // notice released it. The root item carries x->root as its data.
    if (!x->root)
        x->root = new_root_record();
    if (!x->root)
        return nullptr;
    t_jdatatreeitem *root = jdatatreeitem_new(x->root->name, x->root);
    if (!root)
        return nullptr;
    object_attach_byptr_register(x, root, _sym_nobox);
    populate_folder(x, x->root->path, root);
    return root;
}

// Stops at the first name that doesn't start with "."; a folder holding only dot entries reports
// no children. The type isn't needed, so null is passed for it.
bool has_visible_entry(short path)
{
    t_folderstate *st = path_openfolder(path);
    if (!st)
        return false;
    char name[MAX_FILENAME_CHARS];
    bool found = false;
    while (!found && path_foldernextfile(st, nullptr, name, 0))
        found = name[0] != '.';
    path_closefolder(st);
    return found;
}

void cb_openclose(t_jdatatree *tree, t_jdatatreeitem *item, bool open)
{
    // Every logging callback posts only while the tree has a client, which test_new sets to the
    // box.
    if (jdatatree_getclient(tree))
        post("jdatatreetest: openclose callback for %s (%d)", item_name(item), open ? 1 : 0);
}

void cb_click(t_jdatatree *tree, t_jdatatreeitem *item, int x, int y)
{
    if (jdatatree_getclient(tree))
        post("jdatatreetest: click callback for %s (%d %d)", item_name(item), x, y);
}

void cb_dblclick(t_jdatatree *tree, t_jdatatreeitem *item, int x, int y)
{
    if (jdatatree_getclient(tree))
        post("jdatatreetest: dblclick callback for %s (%d %d)", item_name(item), x, y);
}

void cb_select(t_jdatatree *tree, t_jdatatreeitem *item, bool selected)
{
    if (jdatatree_getclient(tree))
        post("jdatatreetest: select callback for %s (%d)", item_name(item), selected ? 1 : 0);
}

// Leaves the text null, so each row shows its item's name.
void cb_gettext(t_jdatatree *, t_jdatatreeitem *, char **, long *) {}

// The line's number is the style value given to the item (0 when left plain).
void cb_gettextstyle(t_jdatatree *tree, t_jdatatreeitem *item, DATATREEITEM_STYLE *style, DATATREEITEM_ALIGN *align)
{
    if (!jdatatree_getclient(tree))
        return;
    // Only items named "root" or "child3" are styled. For example, "child3" gets 6, which is
    // italic plus underlined, aligned right. Any other item keeps the defaults that paintItem
    // passed in.
    if (item && item->name == gensym("root")) {
        *style = 1;
        *align = 4;
    } else if (item && item->name == gensym("child3")) {
        *style = 6;
        *align = 2;
    }
    post("jdatatreetest: gettextstyle callback for %s (%d)", item_name(item), static_cast<int>(*style));
}

// The line's number is 1 when the item was given a colour, else 0.
void cb_gettextcolor(t_jdatatree *tree, t_jdatatreeitem *item, t_jrgba *colour)
{
    if (!jdatatree_getclient(tree))
        return;
    int set = 0;
    // Starting from paintItem's opaque black, "child1" turns red, and "child2" turns blue at half
    // alpha.
    if (item && item->name == gensym("child1")) {
        colour->red = 1;
        set = 1;
    } else if (item && item->name == gensym("child2")) {
        colour->blue = 1;
        colour->alpha = 0.5;
        set = 1;
    }
    post("jdatatreetest: gettextcolor callback for %s (%d)", item_name(item), set);
}

void cb_subitems(t_jdatatree *tree, t_jdatatreeitem *item, unsigned char *has)
{
    // The post comes before the client check, so every query is logged. Only folder records with
    // at least one visible entry answer 1; files and items without data answer 0.
    post("jdatatreetest: subitem callback for %s", item_name(item));
    auto *rec = item ? static_cast<FolderRecord *>(item->data) : nullptr;
    *has = jdatatree_getclient(tree) && rec && rec->isfolder && has_visible_entry(rec->path) ? 1 : 0;
}

// The patcher the box was made in (its "#P").
t_jpatcher *patcher_of(t_jdatatreetest *x)
{
    // Returns the box's patcher only when that object is a patcher.
    t_object *p = x->box.b_patcher;
    return p && jpatcher_is_patcher(p) ? reinterpret_cast<t_jpatcher *>(p) : nullptr;
}

void *test_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_jdatatreetest *>(jbox_alloc(s_class, kBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    // The callbacks are set before any view exists; jdatatree_patchervis copies them into each
    // view it makes.
    x->tree = jdatatree_new();
    jdatatree_setclient(x->tree, &x->box.b_ob);
    jdatatree_set_openclose_method(x->tree, cb_openclose);
    jdatatree_set_click_method(x->tree, cb_click);
    jdatatree_set_dblclick_method(x->tree, cb_dblclick);
    jdatatree_set_select_method(x->tree, cb_select);
    jdatatree_set_gettext_method(x->tree, cb_gettext);
    jdatatree_set_gettextstyle_method(x->tree, cb_gettextstyle);
    jdatatree_set_gettextcolor_method(x->tree, cb_gettextcolor);
    jdatatree_set_subitems_method(x->tree, cb_subitems);
    x->outlet = outlet_new(x, nullptr);
    x->root = new_root_record();
    // A listener of its patcher's boxes.
    if (t_jpatcher *p = patcher_of(x))
        jpatcher_addboxlistener(p, &x->box.b_ob);
    return jbox_endnew(&x->box, argc, argv);
}

// Lets go of every live item below (and with) the given one: their records are freed here, as
// the box will not hear their "free" notices any more.
void release_items(t_jdatatreetest *x, juce::TreeViewItem *it)
{
    if (!it)
        return;
    for (int i = 0; i < it->getNumSubItems(); i++)
        release_items(x, it->getSubItem(i));
    // Rows below are released first, and rows whose kernel item is already gone are skipped.
    auto *d = dynamic_cast<DataTreeItemComponent *>(it);
    if (!d || !d->kernelitem)
        return;
    object_detach_byptr(x, d->kernelitem);
    // Clearing x->root keeps test_free from freeing the root record a second time.
    if (d->data == x->root)
        x->root = nullptr;
    sysmem_freeptr(d->data);
    d->data = d->kernelitem->data = nullptr;
}

void test_free(t_jdatatreetest *x)
{
    if (t_jpatcher *p = patcher_of(x))
        jpatcher_removeboxlistener(p, &x->box.b_ob);
    // Records are released while the rows still exist; only then is the tree freed, which runs
    // jdatatree_free.
    if (x->tree) {
        if (x->tree->root && x->tree->root->treeitem)
            release_items(x, x->tree->root->treeitem);
        object_free(x->tree);
        x->tree = nullptr;
    }
    // Still set only when no live root item held the record.
    if (x->root)
        sysmem_freeptr(x->root);
    x->root = nullptr;
    jbox_free(&x->box);
}

void *test_notify(t_jdatatreetest *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    // Only "free" from a jdatatreeitem is handled here; every other notice goes on to jbox_notify.
    // Both the item's and the row's data pointers are cleared, so release_items and search no
    // longer see the freed record.
    if (msg == _sym_free && sender && object_classname(sender) == gensym("jdatatreeitem")) {
        auto *item = static_cast<t_jdatatreeitem *>(sender);
        object_detach_byptr(x, item);
        if (item->data == x->root)
            x->root = nullptr;
        sysmem_freeptr(item->data);
        item->data = nullptr;
        if (item->treeitem)
            item->treeitem->data = nullptr;
        post("jdatatreetest: free called for %s", item_name(item));
        return nullptr;
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

void *test_showroot(t_jdatatreetest *x, long on)
{
    jdatatree_setrootitemvisible(x->tree, on);
    return nullptr;
}

void *test_newpatcherview(t_jdatatreetest *x, t_object *view)
{
    // Every new patcher view gets a fresh view, filled by "populate" with a newly built tree of
    // items.
    jdatatree_patchervis(x->tree, view);
    return nullptr;
}

void *test_freepatcherview(t_jdatatreetest *x, t_object *)
{
    jdatatree_patcherinvis(x->tree);
    return nullptr;
}

// Draws nothing itself; the toolkit view draws the rows.
void *test_paint(t_jdatatreetest *, t_object *) { return nullptr; }

} // namespace

void jdatatreetest_initclass()
{
    // Returns early because jdatatree_initclass calls this on every call.
    if (s_class)
        return;
    t_noxclass *c = class_new("jdatatreetest", M(test_new), M(test_free), sizeof(t_jdatatreetest), nullptr,
                              atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_COLOR);
    // "populate" is what jdatatree_patchervis looks up on the tree's client, which is this box.
    class_addmethod(c, M(test_populate), "populate", atomtype_private, 0);
    class_addmethod(c, M(test_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(test_newpatcherview), "newpatcherview", atomtype_private, 0);
    class_addmethod(c, M(test_freepatcherview), "freepatcherview", atomtype_private, 0);
    class_addmethod(c, M(test_paint), "paint", atomtype_private, 0);
    class_addmethod(c, M(test_showroot), "showroot", atomtype_long, 0);
    // New boxes default to 200 by 200 at the origin.
    class_attr_addattr_parse(c, gensym("patching_rect"), "default", _sym_float64, 0, "0. 0. 200. 200.");
    class_register(_sym_box, c);
    s_class = c;
}
