// The open, choose-folder and save dialogs over the file responder (see cocoa_dialogs.h).
#include "system/cocoa_dialogs.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/jmenu.h"
#include "system/cocoa_doctypes.h"
#include "system/cocoa_platform.h"
#include "system/sysalert.h"
#include "system/sysutf.h"

namespace
{

const uint32_t k_text = NOX_FOURCC('T', 'E', 'X', 'T');

// The edit-menu override and the menu-mode flag, on for the life of one dialog.
struct DialogShowing {
    DialogShowing()
    {
        interface_editmenuoverride_enable(1);
        cocoa_platform_setmenumode(1);
    }
    ~DialogShowing()
    {
        interface_editmenuoverride_enable(0);
        cocoa_platform_setmenumode(0);
    }
};

// The full path of a folder id, conformed to a slash path from the root; empty when there is none.
std::string folder_path(short id)
{
    if (!id) return {};
    char name[MAX_PATH_CHARS] = "";
    char conformed[MAX_PATH_CHARS] = "";
    if (path_topathname(id, "", name) != 0) return {};
    if (path_nameconform(name, conformed, PATH_STYLE_SLASH, PATH_TYPE_BOOT) != 0) return {};
    return conformed;
}

// The canonical composition of a chosen path (the platform may hand out decomposed names).
std::string composed(const char *text)
{
    char *out = nullptr;
    long size = 0;
    if (!noxstring_conform(text, static_cast<long>(strlen(text)), &out, &size) || !out) return text;
    std::string s(out);
    sysmem_freeptr(out);
    return s;
}

// The open dialog resolves aliases: a chosen symbolic link gives its target (through the chain).
std::string resolved(const char *path)
{
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char *target = realpath(path, nullptr);
    if (!target) return path; // dangling: left for the caller to fail on
    std::string out(target);
    free(target);
    return out;
}

std::vector<const char *> pointers(const std::vector<std::string> &texts)
{
    std::vector<const char *> out;
    for (const std::string &t : texts)
        out.push_back(t.c_str());
    return out;
}

} // namespace

short cocoa_utils_openfiledialog(const char *title, short startpath, char *filename, short *path, uint32_t *type,
                                 const uint32_t *types, long ntypes, long folder)
{
    char list[4096];
    cocoa_utils_typestopatterns(types, ntypes > 0 ? ntypes : 0, list, sizeof list);
    std::vector<std::string> patterns = nox_system::split_patterns(list);
    std::vector<const char *> pp = pointers(patterns);
    std::string start = folder_path(startpath);

    DialogShowing showing;
    t_sysalert_filequestion q = {folder ? SYSALERT_FILE_FOLDER : SYSALERT_FILE_OPEN,
                                 title ? title : "",
                                 start.c_str(),
                                 "",
                                 pp.data(),
                                 static_cast<long>(pp.size()),
                                 nullptr,
                                 0};
    t_sysalert_fileanswer a;
    if (!sysalert_askfile(&q, &a) || !a.path[0]) {
        // The folder the user was in is still reported.
        if (path && a.folder[0]) {
            short id = 0;
            char name[MAX_FILENAME_CHARS] = "";
            std::string shown = composed(a.folder);
            if (path_frompathname(shown.c_str(), &id, name) == 0 && !name[0]) *path = id;
        }
        return 1;
    }
    std::string chosen = composed(resolved(a.path).c_str());
    short id = 0;
    char name[MAX_FILENAME_CHARS] = "";
    if (path_frompathname(chosen.c_str(), &id, name) != 0) return 1;
    strncpy_zero(filename, name, MAX_FILENAME_CHARS);
    if (path) *path = id;
    if (type) {
        uint32_t t = 0;
        fileformat_type(name, &t);
        *type = t;
    }
    return 0;
}

short cocoa_utils_savedialog(t_object *, char *filename, short *path, uint32_t *type, const uint32_t *types,
                             long ntypes, short startpath, const char *startname)
{
    DialogShowing showing;
    // The formats offered: the document types of each given type, a single "TEXT" offering none.
    std::vector<std::string> names;
    bool single_text = ntypes == 1 && types && types[0] == k_text;
    if (ntypes > 0 && types && types[0] && !single_text) {
        for (long i = 0; i < ntypes && names.size() < COCOA_DOCTYPES_MAXNAMES; i++) {
            t_symbol *found[COCOA_DOCTYPES_MAXNAMES];
            long n = 0;
            cocoa_utils_ostype_to_cfbundletypes(types[i], found, &n);
            for (long k = 0; k < n && k < COCOA_DOCTYPES_MAXPERTYPE && names.size() < COCOA_DOCTYPES_MAXNAMES; k++)
                names.push_back(found[k]->name);
        }
    }
    // The proposed format fits the proposed name's suffix.
    const char *dot = startname ? strrchr(startname, '.') : nullptr;
    if (names.size() > 1 && dot) {
        for (size_t i = 0; i < names.size(); i++) {
            char ext[COCOA_DOCTYPES_EXTMAX];
            cocoa_utils_cfbundletype_extension(names[i].c_str(), ext);
            if (!strcmp(ext, dot + 1)) {
                if (i != 0) std::swap(names[0], names[i]);
                break;
            }
        }
    }
    std::vector<const char *> formats = pointers(names);
    std::string start = folder_path(startpath);
    t_sysalert_filequestion q = {SYSALERT_FILE_SAVE,
                                 "",
                                 start.c_str(),
                                 startname ? startname : "",
                                 nullptr,
                                 0,
                                 formats.data(),
                                 static_cast<long>(formats.size())};
    t_sysalert_fileanswer a;
    if (!sysalert_askfile(&q, &a) || !a.path[0]) return -1;
    std::string chosen = composed(a.path);
    char conformed[MAX_PATH_CHARS] = "";
    if (path_nameconform(chosen.c_str(), conformed, PATH_STYLE_DEFAULT, PATH_TYPE_BOOT) != 0) return -1;
    short id = 0;
    char name[MAX_FILENAME_CHARS] = "";
    if (path_frompotentialpathname(conformed, &id, name) != 0 || !name[0]) return -1;
    strncpy_zero(filename, name, MAX_FILENAME_CHARS);
    if (path) *path = id;
    if (type) {
        if (!names.empty()) {
            // A format the dialog did not offer leaves the type as it was.
            if (a.format >= 0 && a.format < static_cast<long>(names.size()))
                *type = cocoa_utils_cfbundletype_to_ostype(names[a.format].c_str());
        } else if (ntypes > 0 && types) {
            *type = types[0];
        }
    }
    return 0;
}
