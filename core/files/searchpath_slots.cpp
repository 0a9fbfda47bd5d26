// The search-path preference slots and the help path name.
#include "core/files/searchpath_slots.h"

#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"

namespace {

// The first store makes the table with at least this many empty slots: a first store at slot 5
// makes 16 slots, one at slot 20 makes 20.
constexpr long kInitialSlots = 16;
// When a store asks for the first empty slot and none is empty, the table grows by this many and
// the last new slot is used: 16 full slots grow to 26, and slot 26 is filled.
constexpr long kGrowBy = 10;

struct Slot {
    t_symbol *name;
    t_symbol *label;
    long flags;
};

// False until the first store and again after path_clearsearchnames; the getters read no slot
// while it is false.
bool s_made = false;
std::vector<Slot> s_slots; // slot n is s_slots[n - 1]
t_symbol *s_helppath = nullptr;
// Loaded at each store of a slot above 1; null means there is no window to refresh.
std::atomic<void (*)(void)> s_update{nullptr};

t_symbol *none() { return gensym("<none>"); }

Slot empty_slot() { return {none(), none(), 0}; }

bool is_set(t_symbol *s) { return s && s != none() && *s->name; }

// The name in the default slash style; the name as given when it cannot be converted.
t_symbol *conformed(t_symbol *name, bool report)
{
    if (!name || name == none())
        return name;
    char out[MAX_PATH_CHARS];
    // Only the getter reports a failed conversion; the store keeps the name as given without a
    // message.
    if (path_nameconform(name->name, out, PATH_STYLE_DEFAULT, PATH_TYPE_NONE) != 0) {
        if (report)
            error("path_getprefstring: path_nameconform");
        return name;
    }
    return gensym(out);
}

// A slot number clamped to the table (which must exist).
long clamp(long slot)
{
    // Callers check s_made first: on an empty table this would clamp to 0 and index slot -1.
    // Example with 16 slots: 0 reads 1, 40 reads 16.
    if (slot < 1)
        return 1;
    long n = static_cast<long>(s_slots.size());
    return slot > n ? n : slot;
}

} // namespace

long path_expandsearchnames(long slot)
{
    // The first call makes the table and answers slot, or 1 when slot is not positive; with -1
    // that is slot 1 of 16 empty ones.
    if (!s_made) {
        s_slots.assign(static_cast<size_t>(slot > kInitialSlots ? slot : kInitialSlots), empty_slot());
        s_made = true;
        return slot > 0 ? slot : 1;
    }
    long n = static_cast<long>(s_slots.size());
    if (slot < 0) {
        for (long i = 0; i < n; i++)
            if (s_slots[static_cast<size_t>(i)].name == none())
                return i + 1;
        s_slots.resize(static_cast<size_t>(n + kGrowBy), empty_slot());
        return n + kGrowBy;
    }
    // A positive slot beyond the table grows it to exactly that many slots.
    if (slot > n)
        s_slots.resize(static_cast<size_t>(slot), empty_slot());
    return slot;
}

void path_fillsearchnames(long from)
{
    // A from below 1 empties every slot; the table keeps its size and stays made.
    for (long i = from < 1 ? 0 : from - 1; i < static_cast<long>(s_slots.size()); i++)
        s_slots[static_cast<size_t>(i)] = empty_slot();
}

void path_clearsearchnames(void)
{
    s_slots.clear();
    s_made = false;
    s_helppath = nullptr;
}

void path_setprefstring(long kind, long slot, t_symbol *name, long flags, t_symbol *label, long)
{
    // The help path name is kept in the default slash style, or as given when it cannot be
    // converted.
    if (kind == PATHPREF_HELP) {
        s_helppath = conformed(name, false);
        return;
    }
    if (kind != PATHPREF_SEARCH || slot == 0)
        return;
    long at = path_expandsearchnames(slot);
    s_slots[static_cast<size_t>(at - 1)] = {conformed(name ? name : none(), false), label ? label : none(), flags};
    // Only slots above 1 refresh the File Preferences window.
    if (at > 1)
        if (void (*update)(void) = s_update.load())
            update();
}

long path_getprefstring(long kind, long slot, t_symbol **s)
{
    // Other kinds, and kind 1 before the table exists, answer the empty symbol with 0.
    t_symbol *result = gensym("");
    if (kind == PATHPREF_HELP)
        result = s_helppath ? s_helppath : gensym("");
    else if (kind == PATHPREF_STARTUP)
        result = gensym("nox-startup");
    else if (kind == PATHPREF_SEARCH && s_made)
        result = s_slots[static_cast<size_t>(clamp(slot) - 1)].name;
    if (result == none()) {
        if (s)
            *s = result;
        return 1;
    }
    // A set name is converted again, with a failure posted; the startup name is fixed text and is
    // not converted.
    if (*result->name && kind != PATHPREF_STARTUP)
        result = conformed(result, true);
    if (s)
        *s = result;
    return 0;
}

long path_getprefsize(long kind)
{
    if (kind != PATHPREF_SEARCH || !s_made)
        return 1;
    // One more than the last set slot's position counted from 0: its number (1 when none is set).
    long last = 1;
    // Example: with slots 1 and 5 set, the loop ends with last at 5.
    for (long i = 0; i < static_cast<long>(s_slots.size()); i++) {
        const Slot &slot = s_slots[static_cast<size_t>(i)];
        if (is_set(slot.name) || is_set(slot.label))
            last = i + 1;
    }
    return last;
}

void path_getprefflags(long, long slot, long *flags)
{
    // Before the table exists, *flags is left as it is.
    if (s_made && flags)
        *flags = s_slots[static_cast<size_t>(clamp(slot) - 1)].flags;
}

void path_getpreflabel(long, long slot, t_symbol **label)
{
    if (s_made && label)
        *label = s_slots[static_cast<size_t>(clamp(slot) - 1)].label;
}

void path_setsearchpath(t_object *, t_symbol *s, long argc, t_atom *argv)
{
    // Only the "setsearchpath_nonrecursive" selector leaves out subfolders; any other selector, or
    // none, is recursive.
    bool recursive = !(s && s == gensym("setsearchpath_nonrecursive"));
    long at = 0;
    long slot = -1;
    // An optional leading number is the slot (a float is truncated); without one the slot is -1,
    // the first empty slot.
    if (at < argc && (atom_gettype(argv + at) == atomtype_long || atom_gettype(argv + at) == atomtype_float))
        slot = static_cast<long>(atom_getlong(argv + at++));
    t_symbol *name = none(), *label = none();
    // The first symbol is always the name, so a label can only follow a name.
    if (at < argc && atom_gettype(argv + at) == atomtype_sym)
        name = atom_getsym(argv + at++);
    if (at < argc && atom_gettype(argv + at) == atomtype_sym)
        label = atom_getsym(argv + at++);
    // The folder joins the search list only when a name is given; the slot is stored in either
    // case, with flags 1 for recursive.
    if (name != none())
        path_makefromsymbol(PATHLIST_SEARCH, name, recursive ? 1 : 0);
    path_setprefstring(PATHPREF_SEARCH, slot, name, recursive ? 1 : 0, label, 0);
}

void path_sethelppath(t_object *, t_symbol *name)
{
    if (!name)
        return;
    if (name != none())
        path_makefromsymbol(PATHLIST_HELP, name, 1);
    path_setprefstring(PATHPREF_HELP, 0, name, 0, nullptr, 0);
}

void path_setfilepreferenceshook(void (*update)(void)) { s_update.store(update); }
