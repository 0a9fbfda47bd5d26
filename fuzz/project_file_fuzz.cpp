// Fuzz target: project files and what a project reads from outside. The input is used three ways,
// each on a fresh project over a scratch folder:
//   1. as JSON text, deserialized as a project file ("%s.noxproj");
//   2. as a patcher file holding it as "dependency_cache" (when it is a JSON array) or as the whole
//      file, added as a patcher item so that its dependencies are filed;
//   3. split at newlines into file names below the scratch folder, asked "candropfiles" and
//      dropped with "dropfiles".
// Nothing may crash or leak, every item name must be one plain file name, and nothing may be
// written outside the scratch folder (the project's own copies go into its category folders).
// Names that lead outside the scratch folder are taken out first: a project may list "/" as a
// recursive search-path folder or drop it, and walking the whole disk is what it asked for.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/projects/project.h"
#include "jpatcherlib/projects/project_internal.h"
#include "system/sysfolders.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/test_kernel.h"

namespace
{

constexpr size_t kMaxInput = 16384;
constexpr size_t kMaxNames = 32;

std::string s_root;
short s_folder = 0;

void remove_tree()
{
    sysfolders_deletetree(s_root.c_str());
}

void write_file(const std::string &path, const std::string &text)
{
    if (FILE *f = fopen(path.c_str(), "wb")) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

t_dictionary *parse(const std::string &text)
{
    t_jsonreader *r = jsonreader_new();
    if (!r) return nullptr;
    t_atom a;
    atom_setobj(&a, nullptr);
    t_dictionary *d = nullptr;
    if (jsonreader_parse(r, text.c_str(), &a) == NOX_ERR_NONE && atom_gettype(&a) == atomtype_obj) {
        auto *o = static_cast<t_object *>(atom_getobj(&a));
        if (o && object_classname(o) == gensym("dictionary"))
            d = reinterpret_cast<t_dictionary *>(o);
        else if (o)
            object_free(o);
    }
    object_free(r);
    return d;
}

// Search-path entries name folders anywhere, and a recursive one is walked whole when the cache is
// made: an entry outside the scratch folder (or climbing out of it) is taken out, or a run would
// walk the machine's /tmp or root.
void keep_searchpath_inside(t_dictionary *d)
{
    t_object *sp = nullptr;
    if (!dictionary_entryisdictionary(d, gensym("searchpath")) ||
        dictionary_getdictionary(d, gensym("searchpath"), &sp) != NOX_ERR_NONE)
        return;
    auto *spd = reinterpret_cast<t_dictionary *>(sp);
    long n = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys(spd, &n, &keys) != NOX_ERR_NONE) return;
    for (long i = 0; i < n; ++i) {
        t_object *e = nullptr;
        bool inside = false;
        if (dictionary_entryisdictionary(spd, keys[i]) && dictionary_getdictionary(spd, keys[i], &e) == NOX_ERR_NONE) {
            inside = true;
            for (const char *key : {"path", "bootpath", "projectrelativepath"}) {
                t_atom a;
                if (dictionary_getatom(reinterpret_cast<t_dictionary *>(e), gensym(key), &a) != NOX_ERR_NONE) continue;
                const char *s = nullptr;
                if (atom_gettype(&a) == atomtype_sym) s = atom_getsym(&a)->name;
                else dictionary_getstring(reinterpret_cast<t_dictionary *>(e), gensym(key), &s);
                const std::string v = s ? s : "";
                if (v.find("..") != std::string::npos || (strcmp(key, "projectrelativepath") && !v.empty() &&
                                                          v.compare(0, s_root.size(), s_root) != 0))
                    inside = false;
            }
        }
        if (!inside) dictionary_deleteentry(spd, keys[i]);
    }
    dictionary_freekeys(spd, n, keys);
}

t_project *fresh_project()
{
    // No auto-open: nothing is left on the queue, which this program never runs.
    return static_cast<t_project *>(
        object_new(gensym("nobox"), gensym("project"), gensym("Fz"), (void *)(t_ptr_int)s_folder, (void *)1));
}

void check_names(t_project *p)
{
    for (auto &list : p->state->items)
        for (t_dataspec *d : list)
            if (!nox_projects::plain_filename(d->name->name)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    project_init();
    char tmpl[] = "/tmp/nox-projfuzz-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    s_root = tmpl;
    atexit(remove_tree);
    mkdir((s_root + "/Fz").c_str(), 0755);
    mkdir((s_root + "/Fz/patchers").c_str(), 0755);
    mkdir((s_root + "/in").c_str(), 0755);
    write_file(s_root + "/in/a.noxpat", R"({"patcher":{"boxes":[],"lines":[]}})");
    write_file(s_root + "/in/b.txt", "b");
    t_sysref r;
    if (sysref_frompath(&r, (s_root + "/Fz").c_str())) abort();
    s_folder = path_fromfsref(&r);
    if (!s_folder) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);

    if (t_project *p = fresh_project()) {
        if (t_dictionary *d = parse(text)) {
            keep_searchpath_inside(d);
            project_deserialize(p, d);
            check_names(p);
            if (t_dictionary *back = project_serialize(p)) object_free(back);
            object_free(d);
        }
        object_free(p);
    }

    if (t_project *p = fresh_project()) {
        const bool array = !text.empty() && text[0] == '[';
        write_file(s_root + "/Fz/patchers/main.noxpat",
                   array ? R"({"patcher":{"boxes":[],"lines":[],"dependency_cache":)" + text + "}}" : text);
        project_add_file(p, gensym("main.noxpat"), 0, -1, nullptr);
        check_names(p);
        object_free(p);
    }

    if (t_project *p = fresh_project()) {
        // File names below the scratch folder; ".." segments would leave it (and a dropped "/"
        // would walk the whole disk), so they are taken out.
        std::vector<t_atom> names;
        size_t at = 0;
        while (at <= text.size() && names.size() < kMaxNames) {
            size_t nl = text.find('\n', at);
            std::string n = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            for (size_t dots; (dots = n.find("..")) != std::string::npos;)
                n.erase(dots, 2);
            t_atom a;
            atom_setsym(&a, gensym((s_root + "/" + n).c_str()));
            names.push_back(a);
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        object_method(p, gensym("candropfiles"), gensym("media"), (void *)0, (void *)(t_ptr_int)names.size(),
                      names.data());
        object_method(p, gensym("dropfiles"), gensym("patchers"), (void *)0, (void *)(t_ptr_int)names.size(),
                      names.data());
        check_names(p);
        object_free(p);
    }
    nox_test_console_clear();
    return 0;
}
