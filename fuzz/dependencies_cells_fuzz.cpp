// Typed names and chosen menu items of any bytes given to the value handlers of the dependencies
// viewer (over a patcher with explicit dependencies) and the conflicts viewer (over a collective
// with conflicting entries), with every cell asked after each change. Afterwards the patcher's own
// list, saved and read back into another patcher, must come back unchanged, and undo must bring
// back the list the input started from.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/projects/dependencies_window.h"
#include "jpatcherlib/projects/tests/conflicts_fixture.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

constexpr size_t kMaxInput = 4096;
ConflictsFixture s_fixture;
t_jpatcher *s_patcher = nullptr;
t_object *s_deps = nullptr, *s_conflicts = nullptr;

using List = std::vector<std::pair<std::string, uint32_t>>;

List own(t_jpatcher *p)
{
    List l;
    for (long i = 0, n = jpatcher_getnumdependencies(p); i < n; i++) {
        t_symbol *name = nullptr;
        uint32_t type = 0;
        jpatcher_getdependencyat(p, i, &name, &type);
        l.push_back({name ? name->name : "", type});
    }
    return l;
}

void ask_every_cell(t_object *viewer, const char *const *columns, int ncolumns, long rows)
{
    char text[64];
    for (long r = 1; r <= rows + 1; r++)
        for (int c = 0; c < ncolumns; c++)
            object_method(viewer, gensym("getcelltext"), gensym(columns[c]), reinterpret_cast<void *>(r), text,
                          reinterpret_cast<void *>(sizeof text));
}

void remove_tree()
{
    s_fixture.release();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    dependencies_initclass();
    if (!s_fixture.make()) abort();
    atexit(remove_tree);
    s_patcher = nox_test_patcher_new();
    if (!s_patcher) abort();
    jpatcher_adddependency(s_patcher, gensym("Dependency_1"), 0);
    jpatcher_adddependency(s_patcher, gensym("Folder_2"), NOX_FOURCC('f', 'o', 'l', 'd'));
    jpatcher_adddependency(s_patcher, gensym("voice.aif"), NOX_FOURCC('A', 'I', 'F', 'F'));
    object_attr_setobj(&s_patcher->p_ob, gensym("collective"), s_fixture.c);
    dependencies_show(&s_patcher->p_ob);
    resolveconflicts_show(&s_patcher->p_ob);
    s_deps = dependencies_get(&s_patcher->p_ob);
    s_conflicts = resolveconflicts_get(&s_patcher->p_ob);
    if (!s_deps || !s_conflicts) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    auto *controller = reinterpret_cast<t_jpatchercontroller *>(s_patcher->p_controller);
    const List before = own(s_patcher);
    t_object *dv = dependencieswindow_viewer(s_deps), *cv = dependencieswindow_viewer(s_conflicts);
    static const char *const kDepColumns[] = {"name", "type", "sources"};
    static const char *const kConflictColumns[] = {"name", "device", "action", "disk"};
    long edits = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        const std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? text.size() + 1 : nl + 1;
        const long row = line.empty() ? 1 : static_cast<unsigned char>(line[0]) % 5;
        // A typed name: as one symbol, or as the atoms a text field would give.
        t_atom a[2];
        atom_setsym(a, gensym(line.c_str()));
        atom_setlong(a + 1, static_cast<t_atom_long>(line.size()));
        long n0 = jpatcher_getnumdependencies(s_patcher);
        List l0 = own(s_patcher);
        object_method(dv, gensym("name_setvalue"), gensym("name"), reinterpret_cast<void *>(row),
                      reinterpret_cast<void *>(line.size() % 2 ? 1 : 2), a);
        if (own(s_patcher) != l0 || jpatcher_getnumdependencies(s_patcher) != n0) edits++;
        ask_every_cell(dv, kDepColumns, 3, dependencieswindow_numrows(s_deps));
        // A chosen menu item of any value.
        t_atom item;
        atom_setlong(&item, line.empty() ? 0 : static_cast<signed char>(line.back()));
        object_method(cv, gensym("action_setvalue"), gensym("action"), reinterpret_cast<void *>(row),
                      reinterpret_cast<void *>(1), &item);
        ask_every_cell(cv, kConflictColumns, 4, dependencieswindow_numrows(s_conflicts));
    }
    // The list is well-formed: saved and read back unchanged.
    t_dictionary *d = dictionary_new();
    jpatcher_savedependencies(s_patcher, d);
    t_jpatcher *copy = nox_test_patcher_new();
    jpatcher_restoredependencies(copy, d);
    if (own(copy) != own(s_patcher)) abort();
    object_free(copy);
    object_free(d);
    // Every rename is undone by one undo each.
    for (long i = 0; i < edits; i++)
        jpatchercontroller_undo(controller);
    if (own(s_patcher) != before) abort();
    return 0;
}
