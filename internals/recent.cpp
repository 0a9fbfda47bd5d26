// Recent files: two lists that are read from the preferences folder and never filled.
#include "internals/recent.h"

#include <string.h>

#include "core/files/fileformat.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/linklist.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/jmenu.h"
#include "core/shell/preferences.h"
#include "system/systime.h"

namespace {

// Both lists stay null until recent_init runs. find and getlist treat a null list as empty, so a
// lookup made before the first listing finds nothing.
t_linklist *s_recent_patcher_list = nullptr;
t_linklist *s_recent_project_list = nullptr;
// Set before the lists are made, so the body of recent_init runs only once. recent_inited reports
// this flag.
bool s_recent_inited = false;

void recent_init(void)
{
    if (s_recent_inited)
        return;
    s_recent_inited = true;
    s_recent_patcher_list = linklist_new();
    s_recent_project_list = linklist_new();
    short folder = 0;
    // The lists are made even when preferences_path fails (nonzero). In that case recentitems.txt
    // is simply not read.
    if (preferences_path("", 1, &folder) == 0)
        textpreferences_read("recentitems.txt", folder, 0);
}

t_symbol *fullpath_of(t_recententry *e)
{
    // The full path is worked out on first use and cached in the entry. If path_topathname fails,
    // fullpath stays null and the next call tries again. A null name is passed as the empty
    // string.
    if (!e->fullpath) {
        char full[4096] = "";
        if (path_topathname(e->folder, e->name ? e->name->name : "", full) == 0)
            e->fullpath = gensym(full);
    }
    return e->fullpath;
}

// Both lists are made, and the file read, before either is listed: list names the list to show.
void enumerate(t_linklist *const *list_ref, t_jmenu *menu, t_jcommand *command)
{
    recent_init();
    // The list is read through the pointer only after recent_init. On the first listing the global
    // was still null at the call, so passing it by value would have listed nothing.
    t_linklist *list = *list_ref;
    // Old entries are cleared first and every id is given out again, so an id from an earlier
    // listing may no longer match any entry.
    jmenu_clearenums(menu, command);
    t_atom_long n = list ? linklist_getsize(list) : 0;
    for (t_atom_long i = 0; i < n; i++) {
        auto *e = static_cast<t_recententry *>(linklist_getindex(list, i));
        if (e)
            e->id = jmenu_addenum(menu, command, e->name ? e->name->name : "");
    }
}

// Linear scan that returns the first entry the predicate accepts. Null entries and a null list are
// skipped.
template <class Match> t_recententry *find(t_linklist *list, Match match)
{
    t_atom_long n = list ? linklist_getsize(list) : 0;
    for (t_atom_long i = 0; i < n; i++) {
        auto *e = static_cast<t_recententry *>(linklist_getindex(list, i));
        if (e && match(e))
            return e;
    }
    return nullptr;
}

void getlist(t_linklist *list, long *count, t_atom **atoms)
{
    *count = 0;
    *atoms = nullptr;
    // count and atoms are set to 0 and null first, so the caller sees an empty result when the
    // list is empty or the allocation fails.
    t_atom_long n = list ? linklist_getsize(list) : 0;
    if (n <= 0)
        return;
    *atoms = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * n));
    if (!*atoms)
        return;
    for (t_atom_long i = 0; i < n; i++) {
        auto *e = static_cast<t_recententry *>(linklist_getindex(list, i));
        // Every list slot fills one atom, a null entry giving the empty symbol, so count ends
        // equal to the list size.
        atom_setsym(*atoms + *count, e ? fullpath_of(e) : gensym(""));
        ++*count;
    }
}

} // namespace

void recent_enumerate(t_jmenu *menu, t_jcommand *command) { enumerate(&s_recent_patcher_list, menu, command); }
void recent_project_enumerate(t_jmenu *menu, t_jcommand *command)
{
    enumerate(&s_recent_project_list, menu, command);
}

t_recententry *recent_fromcmd(t_atom_long id)
{
    return find(s_recent_patcher_list, [id](t_recententry *e) { return e->id == id; });
}
t_recententry *recent_project_fromcmd(t_atom_long id)
{
    return find(s_recent_project_list, [id](t_recententry *e) { return e->id == id; });
}
t_recententry *recent_fromname(t_symbol *path)
{
    // Symbols are compared by pointer, which works because gensym gives one symbol per text.
    return find(s_recent_patcher_list, [path](t_recententry *e) { return fullpath_of(e) == path; });
}
t_recententry *recent_project_fromname(t_symbol *path)
{
    return find(s_recent_project_list, [path](t_recententry *e) { return fullpath_of(e) == path; });
}

void recent_getlist(long *count, t_atom **atoms) { getlist(s_recent_patcher_list, count, atoms); }
void recent_project_getlist(long *count, t_atom **atoms) { getlist(s_recent_project_list, count, atoms); }

// The arguments are ignored and nothing is stored, so the lists never grow.
long recent_add(const char *, short, uint32_t)
{
    (void)systime_seconds();
    return 0;
}

void recent_save(void) {}

void recent_recentfile(t_object *, t_symbol *type, t_symbol *path, t_atom_long)
{
    uint32_t t = 0;
    // The converted type, folder and name are computed and then dropped.
    if (type)
        fileformat_symtofiletype(type, &t);
    short folder = 0;
    char name[4096] = "";
    if (path)
        path_frompathname(path->name, &folder, name);
    (void)systime_seconds();
}

long recent_inited(void) { return s_recent_inited ? 1 : 0; }
