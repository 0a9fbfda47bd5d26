// The fixture of the project operation tests (menus, new projects, device projects, organisation,
// consolidation, snapshots): answered file dialogs, a stand-in archive object "noxzlib", a stand-in
// details box and window boxes, a patcher that refuses to close, and folder listings.
#ifndef NOX_PROJECTS_TESTS_PROJECT_OPS_FIXTURE_H
#define NOX_PROJECTS_TESTS_PROJECT_OPS_FIXTURE_H

#include <dirent.h>
#include <stddef.h>
#include <sys/stat.h>

#include <fstream>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/registry.h"
#include "jpatcherlib/projects/tests/project_fixture.h"

namespace projtest
{

inline t_symbol *S(const char *s)
{
    return gensym(s);
}

// ---- dialogs ------------------------------------------------------------------------------------------

// One answer of a dialog: cancelled, or a name (may be empty) in a folder, of a type.
struct DialogAnswer {
    bool cancel = false;
    std::string name;
    short folder = 0;
    uint32_t type = 0;
};
inline std::deque<DialogAnswer> &answers()
{
    static std::deque<DialogAnswer> a;
    return a;
}
// What the last save dialog proposed.
inline std::string &proposed()
{
    static std::string p;
    return p;
}

inline short answer(char *name, short *path, uint32_t *type)
{
    if (answers().empty()) return 1;
    DialogAnswer a = answers().front();
    answers().pop_front();
    if (a.cancel) return 1;
    strncpy_zero(name, a.name.c_str(), MAX_FILENAME_CHARS);
    *path = a.folder;
    if (type && a.type) *type = a.type;
    return 0;
}

inline void install_dialogs()
{
    t_filedialog_hooks h{};
    h.getfile = [](char *name, short *path, uint32_t *type, const uint32_t *, short, short, const char *,
                   const char *) -> short { return answer(name, path, type); };
    h.savefile = [](char *name, short *path, uint32_t *type, const uint32_t *, short, short, const char *defaultname,
                    const char *, const char *, char) -> short {
        proposed() = defaultname ? defaultname : "";
        return answer(name, path, type);
    };
    filedialog_sethooks(&h);
}

// ---- the archive object --------------------------------------------------------------------------------

struct Zip {
    t_object ob;
};
struct ZipLog {
    std::vector<std::string> calls;
    // What "unnoxzip" unpacks: a project folder of this name (with its project file) in the
    // destination; empty: it fails (answers 1).
    std::string unpacks;
    // What "noxzip" saw in the source folder: every file below it, relative, sorted.
    std::vector<std::string> zipped;
    bool missing = false;
};
inline ZipLog &ziplog()
{
    static ZipLog l;
    return l;
}

inline void list_files(const std::string &base, const std::string &rel, std::vector<std::string> &out)
{
    DIR *d = opendir((base + (rel.empty() ? "" : "/" + rel)).c_str());
    if (!d) return;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string r = rel.empty() ? n : rel + "/" + n;
        if (e->d_type == DT_DIR)
            list_files(base, r, out);
        else
            out.push_back(r);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
}

// The system's full name ("Volume:/a/b") of a file or folder, as a file-system path.
inline std::string posix(const char *full)
{
    short id = 0;
    char file[MAX_FILENAME_CHARS] = "", out[MAX_PATH_CHARS] = "";
    if (path_frompotentialpathname(full, &id, file) || path_toabsolutesystempath(id, file, out)) return std::string();
    return out;
}

inline t_ptr_int zip_unnoxzip(Zip *, t_symbol *archive, t_symbol *dest, char *name, short *path)
{
    ziplog().calls.push_back(std::string("unnoxzip ") + posix(archive->name) + " " + posix(dest->name));
    if (ziplog().unpacks.empty()) return 1;
    std::string folder = posix(dest->name) + "/" + ziplog().unpacks;
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/" + ziplog().unpacks + ".noxproj") << "{}";
    t_sysref r;
    if (sysref_frompath(&r, folder.c_str())) return 1;
    *path = path_fromfsref(&r);
    snprintf(name, MAX_PATH_CHARS, "%s.noxproj", ziplog().unpacks.c_str());
    return 0;
}

inline t_ptr_int zip_noxzip(Zip *, t_symbol *source, t_symbol *archive)
{
    const std::string from = posix(source->name), to = posix(archive->name);
    ziplog().calls.push_back("noxzip " + from + " " + to);
    ziplog().zipped.clear();
    struct stat st;
    if (stat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        list_files(from, "", ziplog().zipped);
    else
        ziplog().zipped.push_back(from);
    std::ofstream(to) << "zip";
    return 0;
}

inline t_noxclass *&zip_class()
{
    static t_noxclass *c = nullptr;
    return c;
}

// The archive class is there unless the test says it is missing (then nothing can be made of it).
inline void *zip_new()
{
    return ziplog().missing ? nullptr : object_alloc(zip_class());
}

// Registers the stand-in archive class (once) and clears its log.
inline void install_zip()
{
    if (!zip_class()) {
        t_noxclass *c = class_new("noxzlib", nox_kernel_internal::as_method(zip_new), nullptr, sizeof(Zip), nullptr, 0);
        class_addmethod(c, nox_kernel_internal::as_method(zip_unnoxzip), "unnoxzip", atomtype_private, 0);
        class_addmethod(c, nox_kernel_internal::as_method(zip_noxzip), "noxzip", atomtype_private, 0);
        class_register(S("nobox"), c);
        zip_class() = c;
    }
    ziplog() = ZipLog{};
}

// ---- stand-ins of the project window ------------------------------------------------------------

// A box of the window with the attributes layout sets, and a details box ("markup" as the details
// panel uses it: "text", "escapedtext", "prepend2").
struct Box {
    t_object ob;
    double rect[4];
    double patching_rect[4];
    t_atom_long hidden;
    t_symbol *text;
};
inline std::string &details_text()
{
    static std::string t;
    return t;
}

inline void box_escapedtext(Box *, t_symbol *s, t_symbol **out)
{
    std::string e;
    for (const char *c = s->name; *c; ++c)
        e += *c == '<' ? std::string("&lt;") : *c == '&' ? std::string("&amp;") : std::string(1, *c);
    *out = gensym(e.c_str());
}

inline void box_prepend2(Box *, t_symbol *, long argc, t_atom *argv)
{
    details_text() = argc > 0 ? atom_getsym(argv)->name : "";
}

inline Box *box_new()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("projtest_box", nullptr, nullptr, sizeof(Box), nullptr, 0);
        class_addattr(c, attr_offset_array_new("rect", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                               (long)offsetof(Box, rect)));
        class_addattr(c, attr_offset_array_new("patching_rect", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                               (long)offsetof(Box, patching_rect)));
        class_addattr(c, attr_offset_new("hidden", gensym("long"), 0, nullptr, nullptr, (long)offsetof(Box, hidden)));
        class_addattr(c, attr_offset_new("text", gensym("symbol"), 0, nullptr, nullptr, (long)offsetof(Box, text)));
        class_addmethod(c, nox_kernel_internal::as_method(box_escapedtext), "escapedtext", atomtype_private, 0);
        class_addmethod(c, nox_kernel_internal::as_method(box_prepend2), "prepend2", atomtype_gimme, 0);
        class_register(S("nobox"), c);
    }
    return static_cast<Box *>(object_alloc(c));
}

// A patcher stand-in that stays open when asked to close.
inline t_object *stubborn_new()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("projtest_stubborn", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, nox_kernel_internal::as_method(+[](t_object *) {}), "wclose", 0);
        class_register(S("nobox"), c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

// ---- the fixture ----------------------------------------------------------------------------------

class ProjectOpsTest : public ProjectTest
{
  protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        static bool formats = false;
        if (!formats) {
            formats = true;
            fileformat_add(S(".wav"), S("WAVE"), 0, S("WAVE audio"), S("audiofile"));
            fileformat_add(S(".js"), S("TEXT"), 0, S("JavaScript"), S("javascript"));
        }
        install_dialogs();
        install_zip();
        answers().clear();
        details_text().clear();
    }
    void TearDown() override
    {
        filedialog_sethooks(nullptr);
        ProjectTest::TearDown();
    }
    // A file in the scratch folder, written with its parents made.
    void file(const std::string &rel, const std::string &content = "x")
    {
        size_t slash = rel.rfind('/');
        if (slash != std::string::npos) folder(rel.substr(0, slash));
        write(rel, content);
    }
    t_dataspec *item(t_project *p, const char *name) { return nox_projects::find_item(p, name); }
    // Adds the file at rel (under the scratch folder) as an item.
    t_dataspec *additem(t_project *p, const std::string &rel)
    {
        size_t slash = rel.rfind('/');
        short f = folder(rel.substr(0, slash));
        std::string name = rel.substr(slash + 1);
        object_method(p, S("add"), S(name.c_str()), (void *)(t_ptr_int)f);
        return item(p, name.c_str());
    }
    // Whether one of the lines holds the text.
    static bool has(const std::vector<std::string> &lines, const std::string &text)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(text) != std::string::npos; });
    }
    // Every file below a folder of the scratch folder, relative to it and sorted.
    std::vector<std::string> files(const std::string &rel)
    {
        std::vector<std::string> out;
        list_files(root + "/" + rel, "", out);
        return out;
    }
};

} // namespace projtest

#endif
