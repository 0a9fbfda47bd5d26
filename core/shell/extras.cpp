// Menus of patcher files from application and package folders: Extras, templates, clippings and
// preference editors.
#include "core/shell/extras.h"

#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/appcmds.h"
#include "core/shell/jmenu.h"
#include "core/shell/nox.h"
#include "core/shell/options.h"
#include "core/shell/post.h"

using nox_kernel_internal::as_method;

namespace {

// ---- Extras ----
bool s_extras_inited = false;
// The default extras folder found by extras_initdefault, or 0 when there is none; it is searched
// together with the packages' "extras" folders.
short s_extras_path = 0;
t_linklist *s_extras_paths = nullptr;
// Maps each patcher name to its atoms; extras_fromcmd reads the first atom as the file name and
// the third as the folder number.
t_dictionary *s_extras_dictionary = nullptr;
// The patcher names, in the dictionary's order at the search; entry ids map to them.
std::vector<t_symbol *> s_extras_names;
// Maps a menu entry id to its patcher name. Listings only add or overwrite entries; only
// extras_reset_internal empties it.
std::unordered_map<t_atom_long, t_symbol *> s_extras_ids;

// ---- templates and clippings ----
struct FolderMenu {
    const char *folder;
    const char *binding; // symbol the file table is bound to, or null
    bool inited = false;
    // Folder numbers stored as pointer-sized integers, fetched once by the first listing.
    t_linklist *paths = nullptr;
    // The file table jmenu fills when it lists the folders; the fromcmd and fromname lookups turn
    // an entry id or name back into a file through it. It is rebuilt on every listing.
    t_hashtab *table = nullptr;
};
FolderMenu s_templates{"templates", nullptr};
// Only the clippings table is published through a symbol's thing, so that code elsewhere can reach
// it by name.
FolderMenu s_clippings{"clippings", "__clippings_hashtab__"};

// ---- preference editors ----
bool s_prefeditors_looked = false;
short s_prefeditors_path = 0;
t_hashtab *s_prefeditors_table = nullptr;

// Every call lists all folders into the menu again. Only the first call looks up the package
// subfolders and starts watching them.
void folder_enumerate(FolderMenu &f, t_jmenu *menu, t_jcommand *command)
{
    bool first = !f.inited;
    if (first)
        f.paths = packages_getsubpathlist(f.folder, 1);
    // With no folders, the old table and the menu are left untouched.
    t_atom_long n = f.paths ? linklist_getsize(f.paths) : 0;
    if (n > 0) {
        // The symbol is rebound to the new table right after it is made, so it does not keep
        // pointing at the table freed here.
        if (f.table)
            object_free(f.table);
        f.table = hashtab_new(0);
        if (f.binding)
            gensym(f.binding)->thing = reinterpret_cast<t_object *>(f.table);
        for (t_atom_long i = 0; i < n; i++) {
            auto folder = static_cast<short>(reinterpret_cast<intptr_t>(linklist_getindex(f.paths, i)));
            // Only the first folder replaces the menu's entries; the others append. For example,
            // with three folders, i = 0 lists without JMENU_PATH_APPEND and i = 1 and 2 list with
            // it.
            long flags = JMENU_PATH_SUBFOLDERS | JMENU_PATH_STRIPSUFFIX | (i ? JMENU_PATH_APPEND : 0);
            jmenu_enumerate_path(menu, command, folder, flags, nullptr, 1, f.table);
            // Each folder is watched once, on the first pass only.
            if (first)
                jcommand_watchpath(command, folder, 0);
        }
    }
    // This is set even when no folders were found, so later calls do not search again.
    f.inited = true;
}

// Returns nonzero for file names that contain "Audio Status"; it is the filter that
// prefeditors_enumerate hands to jmenu_enumerate_path.
long prefeditors_filter(uint32_t, const char *name, short) { return strstr(name, "Audio Status") != nullptr; }

void folder_reset(FolderMenu &f)
{
    // The symbol is cleared only while it still points at this table; a symbol bound to something
    // else is left alone.
    if (f.binding && gensym(f.binding)->thing == reinterpret_cast<t_object *>(f.table))
        gensym(f.binding)->thing = nullptr;
    if (f.table)
        object_free(f.table);
    if (f.paths)
        object_free(f.paths); // the folders are kept as numbers: nothing else to free
    f.table = nullptr;
    f.paths = nullptr;
    f.inited = false;
}

} // namespace

// ---- Extras ------------------------------------------------------------------------------------------

short extras_initdefault(void)
{
    short folder = 0;
    // The translation is read only when the nox object exists.
    t_symbol *translation = nox_get() ? object_attr_getsym(nox_get(), gensym("translation")) : nullptr;
    if (translation && strstr(translation->name, "(en)")) {
        short patches = 0, extras = 0;
        if (path_sysnameinpath("patches", &patches) == 0 && path_getpath(patches, "extras", &extras) == 0)
            return extras;
    }
    // A nonzero result means the folder was not found, which this function reports as folder 0.
    if (nameinpath("extras", &folder) != 0)
        return 0;
    return folder;
}

void extras_enumerate(t_jmenu *menu, t_jcommand *command)
{
    // Only the first call finds the folders and reads their contents; later calls list the names
    // kept from it.
    if (!s_extras_inited) {
        s_extras_inited = true;
        s_extras_path = extras_initdefault();
        packages_getsubpathcontents("extras", ".noxpat", s_extras_path ? s_extras_path : 0, &s_extras_paths,
                                    &s_extras_dictionary);
        if (s_extras_dictionary) {
            long count = 0;
            t_symbol **keys = nullptr;
            if (dictionary_getkeys_ordered(s_extras_dictionary, &count, &keys) == 0) {
                // The names are copied before the key array is freed, so the vector owns the order
                // the dictionary gave.
                s_extras_names.assign(keys, keys + count);
                dictionary_freekeys(s_extras_dictionary, count, keys);
            }
        }
    }
    // The old entries are cleared even when nothing was found, so the menu never keeps entries
    // from an earlier listing.
    jmenu_clearenums(menu, command);
    if (s_extras_names.empty())
        return;
    // The ids start at 0, and an id still 0 after the listing gets no mapping.
    std::vector<t_atom_long> ids(s_extras_names.size(), 0);
    jmenu_enumerate_symbolarray(menu, command, static_cast<long>(s_extras_names.size()), s_extras_names.data(),
                                ids.data());
    for (size_t i = 0; i < ids.size(); i++)
        if (ids[i])
            s_extras_ids[ids[i]] = s_extras_names[i];
}

void *extras_fromcmd(t_atom_long id)
{
    auto it = s_extras_ids.find(id);
    // An unknown id, a missing dictionary, or an entry with fewer than three atoms yields null.
    if (it == s_extras_ids.end() || !s_extras_dictionary)
        return nullptr;
    long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(s_extras_dictionary, it->second, &ac, &av) != 0 || ac < 3)
        return nullptr;
    t_symbol *file = atom_getsym(av);
    auto folder = static_cast<short>(atom_getlong(av + 2));
    void *r = onecopy_fileload(file->name, folder);
    // Only a loaded jpatcher has its first view's listwindow cleared.
    if (r && object_classname(r) == gensym("jpatcher")) {
        if (t_object *view = static_cast<t_object *>(object_attr_getobj(r, gensym("firstview"))))
            object_attr_setchar(view, gensym("listwindow"), 0);
    }
    return r;
}

void extras_fromname(t_symbol *) {}

// ---- templates and clippings ------------------------------------------------------------------------

void templates_enumerate(t_jmenu *menu, t_jcommand *command) { folder_enumerate(s_templates, menu, command); }
void clippings_enumerate(t_jmenu *menu, t_jcommand *command) { folder_enumerate(s_clippings, menu, command); }

long templates_fromcmd(t_atom_long id, uint32_t *type, char *name, short *folder)
{
    // Resolves the id against the table built by the latest templates_enumerate.
    return jmenu_enumerate_getfile(s_templates.table, id, type, name, folder, nullptr);
}

long templates_fromname(const char *name, uint32_t *type, char *outname, short *folder)
{
    return jmenu_enumerate_getfilebyname(s_templates.table, name, type, outname, folder, nullptr);
}

long templates_load(void) { return 0; }

// ---- preference editors ----------------------------------------------------------------------------

void prefeditors_enumerate(t_jmenu *menu, t_object *owner)
{
    // The folder is looked for once. When it is missing, the path stays 0 and every later call
    // returns without touching the menu.
    if (!s_prefeditors_looked) {
        s_prefeditors_looked = true;
        short folder = 0;
        if (nameinpath("preference-editors", &folder) == 0)
            s_prefeditors_path = folder;
    }
    if (!s_prefeditors_path)
        return;
    if (s_prefeditors_table)
        object_free(s_prefeditors_table);
    s_prefeditors_table = hashtab_new(0);
    // The owner is handed to jmenu as its command; nox_listeditors passes its command through this
    // parameter.
    jmenu_enumerate_path(menu, reinterpret_cast<t_jcommand *>(owner), s_prefeditors_path,
                         JMENU_PATH_STRIPSUFFIX | JMENU_PATH_ELLIPSIS, prefeditors_filter, 1, s_prefeditors_table);
}

void *prefeditors_fromcmd(t_atom_long id)
{
    // Posts the id in hexadecimal on every call.
    post("prefeditors_fromcmd cmd %lx", static_cast<unsigned long>(id));
    uint32_t type = 0;
    char name[512] = "";
    short folder = 0;
    // A missing table or a failed lookup yields null, and nothing is loaded.
    if (!s_prefeditors_table || jmenu_enumerate_getfile(s_prefeditors_table, id, &type, name, &folder, nullptr) != 0)
        return nullptr;
    return onecopy_fileload(name, folder);
}

// ---- messages of nox --------------------------------------------------------------------------------

namespace {
t_noxerr nox_extra(t_object *, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    t_atom_long id = 0;
    // When the arguments carry no entry id, nothing is opened and the result is null; the message
    // reports no error either way.
    void *opened = appcmds_entryid(argc, argv, &id) ? extras_fromcmd(id) : nullptr;
    atom_setobj(rv, opened);
    return NOX_ERR_NONE;
}
void nox_editor(t_object *, t_symbol *, long argc, t_atom *argv)
{
    t_atom_long id = 0;
    // The loaded editor is not returned to the sender.
    if (appcmds_entryid(argc, argv, &id))
        prefeditors_fromcmd(id);
}
void nox_listextras(t_object *, t_jmenu *m, t_jcommand *c) { extras_enumerate(m, c); }
void nox_listtemplates(t_object *, t_jmenu *m, t_jcommand *c) { templates_enumerate(m, c); }
void nox_listclippings(t_object *, t_jmenu *m, t_jcommand *c) { clippings_enumerate(m, c); }
void nox_listeditors(t_object *, t_jmenu *m, t_jcommand *c) { prefeditors_enumerate(m, reinterpret_cast<t_object *>(c)); }
} // namespace

// Each pointer is freed and then nulled. folder_reset also unbinds the clippings symbol, so
// nothing is left pointing at a freed table.
void extras_reset_internal(void)
{
    s_extras_inited = false;
    s_extras_path = 0;
    if (s_extras_paths)
        object_free(s_extras_paths);
    s_extras_paths = nullptr;
    if (s_extras_dictionary)
        object_free(s_extras_dictionary);
    s_extras_dictionary = nullptr;
    s_extras_names.clear();
    s_extras_ids.clear();
    folder_reset(s_templates);
    folder_reset(s_clippings);
    s_prefeditors_looked = false;
    s_prefeditors_path = 0;
    if (s_prefeditors_table)
        object_free(s_prefeditors_table);
    s_prefeditors_table = nullptr;
}

void nox_bind_extras(t_noxclass *c)
{
    // The list messages are private and receive the menu and command pointers. "extra" is
    // gimmeback so that it can return the opened patcher.
    class_addmethod(c, as_method(nox_listextras), "listextras", atomtype_private, 0);
    class_addmethod(c, as_method(nox_extra), "extra", atomtype_gimmeback, 0);
    class_addmethod(c, as_method(nox_listtemplates), "listtemplates", atomtype_private, 0);
    class_addmethod(c, as_method(nox_listclippings), "listclippings", atomtype_private, 0);
    class_addmethod(c, as_method(nox_listeditors), "listeditors", atomtype_private, 0);
    class_addmethod(c, as_method(nox_editor), "editor", atomtype_gimme, 0);
}
