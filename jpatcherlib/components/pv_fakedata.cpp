// The project view's sample data source: its fixed categories and items, and its answers to the
// data-source messages (counts, items, header texts, clicks, drops, drags, menus, the selection's
// cache and restore).
#include "jpatcherlib/components/pv_fakedata.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/filekind.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher_drag.h"

namespace {

using nox_kernel_internal::as_method;

// The item flags of the data-source protocol.
constexpr long kFlagExplicit = 2;
constexpr long kFlagLocal = 4;

// One row. isexplicit and local become the bits kFlagExplicit and kFlagLocal in getitemincategory;
// local also picks the wording of the revision menu entry and is flipped by entry 3.
struct FakeItem {
    t_symbol *name;
    t_symbol *kind;
    bool isexplicit;
    bool local;
};

// role is both the file kind that dropped files must have and the drag role of items dragged in or
// out. A category's address is the reference the view passes back.
struct FakeCategory {
    t_symbol *name;
    t_symbol *role;
    std::vector<FakeItem> items;
};

// owner is the box sent "refresh" and "restoreselection", and may be null; categories lives on the
// heap and is deleted in fake_free.
struct t_pv_fakedata {
    t_object ob;
    t_object *owner;
    std::vector<FakeCategory> *categories;
    t_symbol *remembered; // the name of the item whose selection survives a rebuild
};

t_noxclass *s_class = nullptr;

t_symbol *S(const char *s) { return gensym(s); }

// Packs an index into a pointer-sized argument for object_method.
void *R(t_ptr_int n) { return reinterpret_cast<void *>(n); }

// The category a reference names; an unknown reference counts as the first.
FakeCategory &category_of(t_pv_fakedata *x, void *reference)
{
    // Matches by address. The list is filled once and never resized, so a pointer from
    // getcategoryreference stays valid for the object's life.
    for (FakeCategory &c : *x->categories)
        if (&c == reference)
            return c;
    return x->categories->front();
}

// The position of the category by pointer difference: 0 PATCHERS, 1 MEDIA, 2 CODE, 3 SETTINGS.
long category_number(t_pv_fakedata *x, const FakeCategory &c) { return static_cast<long>(&c - x->categories->data()); }

FakeItem *item_at(FakeCategory &c, long index)
{
    // Null for any index outside 0 to size minus 1.
    return index >= 0 && static_cast<size_t>(index) < c.items.size() ? &c.items[static_cast<size_t>(index)] : nullptr;
}

// Where an item dropped "after the index" goes: index + 1, kept within the list.
size_t insert_position(const FakeCategory &c, long index)
{
    // With 3 items, index 1 gives 2, index -1 gives 0 (the front), and index 7 gives 3 (the end).
    return static_cast<size_t>(std::clamp<long>(index + 1, 0, static_cast<long>(c.items.size())));
}

// The last component of a file name (a full name as dropped from another program).
t_symbol *file_part(t_symbol *name)
{
    // "/a/b/scream.aiff" becomes "scream.aiff"; a name without a slash stays as it is.
    const char *slash = std::strrchr(name->name, '/');
    return slash ? gensym(slash + 1) : name;
}

// Replaces the categories with the fixed sample set. Each category's role is the value the drop
// checks compare against.
void fill(t_pv_fakedata *x)
{
    auto item = [](const char *name, const char *kind, int isexplicit, int local) {
        return FakeItem{S(name), S(kind), isexplicit != 0, local != 0};
    };
    *x->categories = {
        {S("PATCHERS"), S("patcher"),
         {item("toplevel.noxpat", "patcher", 0, 0), item("subpatcher1.noxpat", "patcher", 0, 1),
          item("utility.noxpat", "patcher", 1, 0)}},
        {S("MEDIA"), S("audiofile"),
         {item("scream.aiff", "audiofile", 1, 0), item("bball.mov", "moviefile", 0, 0),
          item("dogbark.wav", "audiofile", 0, 0), item("sweater.png", "imagefile", 0, 0)}},
        {S("CODE"), S("javascript"),
         {item("manipulator.js", "javascript", 0, 0), item("celery.js", "javascript", 0, 0),
          item("argon.js", "javascript", 0, 1), item("grub.js", "javascript", 0, 1),
          item("shell.js", "javascript", 0, 0)}},
        {S("SETTINGS"), S("nothing-can-be-dragged-here"),
         {item("Open Actions", "file", 0, 0), item("Search Paths", "file", 0, 0),
          item("Preview Image", "imagefile", 0, 0)}},
    };
}

// Asks the owning box to rebuild all its views after the sample data has changed; without an
// owner, nothing is sent.
void refresh_owner(t_pv_fakedata *x)
{
    if (x->owner)
        object_method(x->owner, S("refresh"));
}

// ---- the data-source messages ----

t_ptr_int fake_getnumcategories(t_pv_fakedata *x) { return static_cast<t_ptr_int>(x->categories->size()); }

void *fake_getcategoryreference(t_pv_fakedata *x, t_ptr_int index)
{
    // The reference is a pointer to the category itself; it is null outside the range.
    if (index < 0 || static_cast<size_t>(index) >= x->categories->size())
        return nullptr;
    return &(*x->categories)[static_cast<size_t>(index)];
}

t_ptr_int fake_getnumitemsforcategory(t_pv_fakedata *x, void *category)
{
    return static_cast<t_ptr_int>(category_of(x, category).items.size());
}

void *fake_getitemincategory(t_pv_fakedata *x, void *category, t_ptr_int index, t_symbol **name, t_symbol **kind,
                             long *flags)
{
    // An index out of range leaves every output untouched. Otherwise each non-null output is
    // filled, and the flags work out like this: scream.aiff gives 2, argon.js gives 4.
    FakeItem *it = item_at(category_of(x, category), static_cast<long>(index));
    if (!it)
        return nullptr;
    if (name)
        *name = it->name;
    if (kind)
        *kind = it->kind;
    if (flags)
        *flags = (it->isexplicit ? kFlagExplicit : 0) | (it->local ? kFlagLocal : 0);
    return nullptr;
}

void *fake_getcategoryheadername(t_pv_fakedata *x, void *category, char *out)
{
    // Copies at most MAX_FILENAME_CHARS, so the caller's buffer must hold that many.
    if (out)
        strncpy_zero(out, category_of(x, category).name->name, MAX_FILENAME_CHARS);
    return nullptr;
}

void *fake_getcategoryheadericon(t_pv_fakedata *, char *out)
{
    // The sample source has no icons: an empty string.
    if (out)
        out[0] = 0;
    return nullptr;
}

void *fake_categoryitemclicked(t_pv_fakedata *x, void *category, t_ptr_int index)
{
    post("click on %s item index %ld", category_of(x, category).name->name, static_cast<long>(index));
    return nullptr;
}

void *fake_categoryitemdoubleclicked(t_pv_fakedata *x, void *category, t_ptr_int index)
{
    post("double-click on %s item index %ld", category_of(x, category).name->name, static_cast<long>(index));
    return nullptr;
}

// The tooltip: the sample's items are no files, so their names stand for their paths.
void *fake_getitempathname(t_pv_fakedata *x, void *category, t_ptr_int index, char **out)
{
    // A static buffer, so the text handed out is overwritten by the next call. An index out of
    // range gives an empty string.
    static char s_text[MAX_PATH_CHARS];
    if (!out)
        return nullptr;
    FakeItem *it = item_at(category_of(x, category), static_cast<long>(index));
    strncpy_zero(s_text, it ? it->name->name : "", sizeof s_text);
    *out = s_text;
    return nullptr;
}

// Files are taken when every file is of the category's role.
t_ptr_int fake_candropfiles(t_pv_fakedata *x, void *category, t_ptr_int, t_ptr_int count, t_atom *names)
{
    // Each file name's kind is looked up from the name and must equal the category's role. Zero
    // files, one unknown kind or one mismatch refuses the whole drop.
    const FakeCategory &c = category_of(x, category);
    if (count <= 0 || !names)
        return 0;
    for (t_ptr_int i = 0; i < count; i++) {
        t_symbol *name = atom_getsym(names + i);
        t_symbol *kind = nullptr;
        if (!name || filekind_getname_fromfilename(name->name, 0, &kind) != NOX_ERR_NONE || kind != c.role)
            return 0;
    }
    return 1;
}

// Files go in after the index as explicit items that are not local.
t_ptr_int fake_dropfiles(t_pv_fakedata *x, void *category, t_ptr_int index, t_ptr_int count, t_atom *names)
{
    // Checks again, so a drop never adds what candropfiles refuses. The files go in one after
    // another. For example, dropping two files at index 0 of a 3-item list puts them at positions
    // 1 and 2, stored under their last path component.
    if (!fake_candropfiles(x, category, index, count, names))
        return 0;
    FakeCategory &c = category_of(x, category);
    size_t at = insert_position(c, static_cast<long>(index));
    for (t_ptr_int i = 0; i < count; i++)
        c.items.insert(c.items.begin() + static_cast<long>(at++), FakeItem{file_part(atom_getsym(names + i)), c.role, true, false});
    return 1;
}

t_ptr_int fake_acceptsdrag(t_pv_fakedata *x, void *category, t_ptr_int, t_object *drag)
{
    const t_jpatcher_dragservices *ds = jpatcher_getdragservices();
    // Accepted only when the drag services exist and match the drag against the category's role.
    return ds && drag && ds->matchdragrole(drag, category_of(x, category).role, 1) ? 1 : 0;
}

// An item of its own box dropped again moves (keeping its flags); anything else is a new explicit
// item of the category's role, after the index when it comes from elsewhere, else at the end.
t_ptr_int fake_dragdrop(t_pv_fakedata *x, void *category, t_ptr_int index, t_object *drag)
{
    const t_jpatcher_dragservices *ds = jpatcher_getdragservices();
    if (!ds || !drag)
        return 0;
    FakeCategory &to = category_of(x, category);
    // The drag's text is taken as the item name; empty text refuses the drop.
    const std::string text = ds->getitemstring(drag, 0, 0);
    if (text.empty())
        return 0;
    t_symbol *name = gensym(text.c_str());
    // A drag that came from the owning box is a move of an existing item, found by name.
    const bool ownbox = x->owner && ds->getobject(drag, 0) == x->owner;
    if (ownbox) {
        for (FakeCategory &from : *x->categories) {
            // Takes the first item with that name, in category order; a duplicate elsewhere stays
            // where it is.
            auto it = std::find_if(from.items.begin(), from.items.end(), [&](const FakeItem &i) { return i.name == name; });
            if (it == from.items.end())
                continue;
            const FakeItem moved = *it;
            const long oldindex = static_cast<long>(it - from.items.begin());
            from.items.erase(it);
            long after = static_cast<long>(index);
            // For A B C D, dragging B (old index 1) to after index 2 (C): the erase leaves A C D,
            // after becomes 1, and the insert goes at 2, giving A C B D.
            if (&from == &to && oldindex <= after)
                after--; // the list closed up in front of the drop row
            to.items.insert(to.items.begin() + static_cast<long>(insert_position(to, after)), moved);
            return 1;
        }
    }
    // Text from its own box that names no item goes at the end; a drag from elsewhere goes in
    // after the index.
    const size_t at = ownbox ? to.items.size() : insert_position(to, static_cast<long>(index));
    to.items.insert(to.items.begin() + static_cast<long>(at), FakeItem{name, to.role, true, false});
    return 1;
}

// Only the first three categories' items can be dragged, with their category's role.
t_ptr_int fake_getdragdescription(t_pv_fakedata *x, void *category, t_ptr_int index, t_symbol **name, t_symbol **role)
{
    FakeCategory &c = category_of(x, category);
    FakeItem *it = item_at(c, static_cast<long>(index));
    // Category number 3 (SETTINGS) and any index out of range give 0: the item cannot be dragged.
    if (!it || category_number(x, c) > 2)
        return 0;
    if (name)
        *name = it->name;
    if (role)
        *role = c.role;
    return 1;
}

void *fake_getcontextualmenu(t_pv_fakedata *x, void *category, t_ptr_int index, long *count, t_symbol ***entries)
{
    // The outputs are cleared first, so every early return leaves an empty menu.
    if (count)
        *count = 0;
    if (entries)
        *entries = nullptr;
    FakeCategory &c = category_of(x, category);
    FakeItem *it = item_at(c, static_cast<long>(index));
    if (!it || !count || !entries)
        return nullptr;
    // The entry indices 0 Open, 1 separator, 2 Remove and 3 revision are the numbers
    // contextualmenuresult switches on. SETTINGS items get no entry 3.
    std::vector<t_symbol *> menu = {S("Open"), S("-"), S("Remove From Project")};
    if (category_number(x, c) <= 2)
        menu.push_back(S(it->local ? "Use Global Revision" : "Create Local Revision"));
    // The list goes out as a block from sysmem_newptr; on a failed allocation the menu stays
    // empty.
    auto *block = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(menu.size() * sizeof(t_symbol *))));
    if (!block)
        return nullptr;
    std::copy(menu.begin(), menu.end(), block);
    *entries = block;
    *count = static_cast<long>(menu.size());
    return nullptr;
}

// entry is the position in the menu built above. The separator (1) and any unknown number do
// nothing; remove and the revision toggle refresh the owner.
void *fake_contextualmenuresult(t_pv_fakedata *x, void *category, t_ptr_int index, t_ptr_int entry)
{
    FakeCategory &c = category_of(x, category);
    FakeItem *it = item_at(c, static_cast<long>(index));
    if (!it)
        return nullptr;
    switch (entry) {
    case 0: post("opening the item %s", it->name->name); break;
    case 2:
        c.items.erase(c.items.begin() + static_cast<long>(index));
        refresh_owner(x);
        break;
    case 3:
        it->local = !it->local;
        refresh_owner(x);
        break;
    default: break;
    }
    return nullptr;
}

// Remembers the item by name rather than position, so it is found again after a rebuild has moved
// it; an index out of range forgets it.
void *fake_regenerate_cacheselection(t_pv_fakedata *x, void *category, t_ptr_int index)
{
    FakeItem *it = item_at(category_of(x, category), static_cast<long>(index));
    x->remembered = it ? it->name : nullptr;
    return nullptr;
}

void *fake_regenerate_restoreselection(t_pv_fakedata *x)
{
    // Clears the memory before searching, so each cached selection is restored at most once. The
    // first item with that name is found, and its category and index are sent to the owner.
    t_symbol *name = x->remembered;
    x->remembered = nullptr;
    if (!name || !x->owner)
        return nullptr;
    for (FakeCategory &c : *x->categories)
        for (size_t i = 0; i < c.items.size(); i++)
            if (c.items[i].name == name) {
                object_method(x->owner, S("restoreselection"), &c, R(static_cast<t_ptr_int>(i)));
                return nullptr;
            }
    return nullptr;
}

void *fake_new(t_symbol *, long, t_atom *)
{
    // Each source gets a fresh copy of the sample set, so edits change only that source.
    auto *x = static_cast<t_pv_fakedata *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->owner = nullptr;
    x->remembered = nullptr;
    x->categories = new std::vector<FakeCategory>();
    fill(x);
    return x;
}

void fake_free(t_pv_fakedata *x)
{
    delete x->categories;
    x->categories = nullptr;
}

} // namespace

void pv_fakedata_initclass(void)
{
    if (s_class)
        return;
    // Registered once in the nobox namespace. All messages are private: the view calls them by
    // name with C arguments.
    t_noxclass *c = class_new("pv_fakedata", as_method(fake_new), as_method(fake_free), sizeof(t_pv_fakedata), nullptr,
                              atomtype_gimme, 0);
    const struct {
        const char *name;
        method m;
    } messages[] = {
        {"getnumcategories", as_method(fake_getnumcategories)},
        {"getcategoryreference", as_method(fake_getcategoryreference)},
        {"getnumitemsforcategory", as_method(fake_getnumitemsforcategory)},
        {"getitemincategory", as_method(fake_getitemincategory)},
        {"getcategoryheadername", as_method(fake_getcategoryheadername)},
        {"getcategoryheadericon", as_method(fake_getcategoryheadericon)},
        {"categoryitemclicked", as_method(fake_categoryitemclicked)},
        {"categoryitemdoubleclicked", as_method(fake_categoryitemdoubleclicked)},
        {"getitempathname", as_method(fake_getitempathname)},
        {"candropfiles", as_method(fake_candropfiles)},
        {"dropfiles", as_method(fake_dropfiles)},
        {"acceptsdrag", as_method(fake_acceptsdrag)},
        {"dragdrop", as_method(fake_dragdrop)},
        {"getdragdescription", as_method(fake_getdragdescription)},
        {"getcontextualmenu", as_method(fake_getcontextualmenu)},
        {"contextualmenuresult", as_method(fake_contextualmenuresult)},
        {"regenerate_cacheselection", as_method(fake_regenerate_cacheselection)},
        {"regenerate_restoreselection", as_method(fake_regenerate_restoreselection)},
    };
    for (const auto &m : messages)
        class_addmethod(c, m.m, m.name, atomtype_private, 0);
    class_register(_sym_nobox, c);
    s_class = c;
}

t_object *pv_fakedata_new(t_object *owner)
{
    pv_fakedata_initclass();
    // Made directly through fake_new, not by class name; the owner is set after the data is
    // filled.
    auto *x = static_cast<t_pv_fakedata *>(fake_new(nullptr, 0, nullptr));
    if (x)
        x->owner = owner;
    return reinterpret_cast<t_object *>(x);
}
