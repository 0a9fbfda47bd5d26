// The start-up folders "extensions" and "init": every file of the named folder on the search path,
// then of that sub-folder of every installed package, loaded by its type.
#include "core/files/fileops.h"
#include "core/files/filetypes.h"
#include "core/files/loader.h"
#include "core/files/searchpath.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox_app.h"
#include "core/shell/startup.h"

namespace {

using namespace nox_filetypes;


// Hands each file of the folder, with the type the folder scan reports, to startup_load_one. A
// folder that cannot be opened loads nothing, and the folder state is closed after the last file.
void load_folder(short path)
{
    t_folderstate *state = path_openfolder(path);
    if (!state)
        return;
    uint32_t type = 0;
    char name[MAX_FILENAME_CHARS];
    while (path_foldernextfile(state, &type, name, 0))
        startup_load_one(type, name, path);
    path_closefolder(state);
}

} // namespace

void startup_load_one(uint32_t type, const char *name, short path)
{
    if (!name)
        return;
    if (type == T_ANY || type == T_ILAF || type == T_INOX || type == T_KZ64) {
        t_symbol *objectname = nullptr;
        // The external's object name comes from the name table. When the lookup fails or gives
        // null, the file name itself is used, so an unmapped "foo" loads as object "foo".
        if (nametab_objectname(gensym(name), &objectname) || !objectname)
            objectname = gensym(name);
        // The class loader's external loader, installed at start-up by the file layer.
        t_class_loader_hooks h = {};
        class_loader_gethooks(&h);
        // A load counts as done only when the file layer has installed a loader and that loader
        // answers 0; a missing loader is reported as an error.
        if (h.load && h.load(name, path, objectname) == 0)
            sysabout_post("External: %s", objectname->name);
        else
            sysabout_post("Error loading external %s", objectname->name);
    } else if (type == T_JSON || type == T_TEXT || type == T_NOXB) {
        // The patcher report does not depend on what startupfile does.
        startupfile(name, path, type);
        sysabout_post("Patcher: %s", name);
    } else {
        sysabout_post("Unknown startup file: %s", name);
    }
}

void startup_load(const char *foldername)
{
    short path = 0;
    // A null name, a failed lookup or a zero path id loads nothing.
    if (!foldername || path_sysnameinpath(foldername, &path) || !path)
        return;
    load_folder(path);
}

void startup_load_from_packages(const char *foldername)
{
    if (!foldername)
        return;
    t_linklist *list = packages_getsubpathlist(foldername, 0);
    if (!list)
        return;
    for (t_atom_long i = 0, n = linklist_getsize(list); i < n; i++) {
        // The package list stores path ids as pointer-sized integers. Each is narrowed back to
        // short, and entries of 0 are skipped.
        auto path = static_cast<short>(reinterpret_cast<t_ptr_int>(linklist_getindex(list, i)));
        if (path)
            load_folder(path);
    }
    object_free(list);
}
