// The standalone builder's hooks and the two helpers that prepare a standalone's folder.
#include "jpatcherlib/projects/appbuilder.h"

#include <cstring>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

// Both registration hooks ignore their arguments and do nothing.
void appbuilder_register(t_symbol *, method) {}

void appbuilder_keyword(t_symbol *, t_symbol *) {}

short appbuilder_enabledatabase(short path)
{
    short init = 0;
    // A failed lookup and a zero folder number both lead to making the folder; when making it
    // reports no error yet yields no folder, -1 is logged and returned so the caller still sees a
    // failure.
    if (path_getpath(path, "init", &init) != 0 || !init) {
        short err = path_createfolder(path, "init", &init);
        if (err || !init) {
            error("error %d creating init folder", static_cast<int>(err ? err : -1));
            return err ? err : -1;
        }
    }
    static const char kText[] = "nox db.enable 1;\n";
    t_sysfile *f = nullptr;
    t_noxerr err = path_createsysfile("database.txt", init, NOX_FOURCC('T', 'E', 'X', 'T'), &f);
    if (!err) {
        // The count leaves out the terminating null: sizeof is 18, so 17 characters are written.
        t_ptr_size count = sizeof(kText) - 1;
        err = sysfile_write(f, &count, kText);
        if (!err)
            err = sysfile_seteof(f, static_cast<long>(sizeof(kText) - 1));
        // The file is closed even after a failed write; the close error is returned only when
        // nothing failed before it.
        t_noxerr closed = sysfile_close(f);
        if (!err)
            err = closed;
    }
    if (err) {
        error("error %d creating database init file", static_cast<int>(err));
        return static_cast<short>(err);
    }
    return 0;
}

short appbuilder_copyextensions(short path)
{
    char conformed[MAX_PATH_CHARS] = "";
    char name[MAX_PATH_CHARS] = "";
    short extensions = 0;
    short err = path_nameconform("Q51:/extensions", conformed, PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE);
    if (!err)
        err = path_frompathname(conformed, &extensions, name);
    // A non-empty name is the last component of the conformed path, looked up inside the folder
    // that path_frompathname returned.
    if (!err && name[0])
        err = path_getpath(extensions, name, &extensions);
    if (err || !extensions) {
        error("error %d locating extensions folder", static_cast<int>(err ? err : -1));
        return err ? err : -1;
    }
    return path_copyfolder(extensions, path, "extensions", 1, nullptr);
}
