// The patcher library's start-up table and its run (see jpatcher_startup.h).
#include "jpatcherlib/model/jpatcher_startup.h"

#include <atomic>
#include <cstring>

#include "core/files/translation.h"
#include "core/shell/console.h"
#include "core/shell/jclue.h"
#include "core/shell/post.h"
#include "core/shell/startup.h"
#include "jpatcherlib/model/jbox_layer.h"
#include "jpatcherlib/model/jbpatcher.h"
#include "jpatcherlib/model/jclipboard.h"
#include "jpatcherlib/model/jnewobj.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpreset.h"
#include "jpatcherlib/model/jundo.h"
#include "jpatcherlib/model/userhistory.h"
#include "jpatcherlib/model/wiretap.h"
#include "jpatcherlib/projects/dependencylist.h"

namespace {

// One start-up step. fn starts null and is atomic, so a bind and the run's load of the same slot
// do not race.
struct LibraryStep {
    const char *name;
    std::atomic<t_jpatcher_stepfn> fn;
};

// The library's steps in start-up order. Functions are bound by name by the layer that owns them.
LibraryStep s_steps[] = {
    {"jpatcher_syms_init", {}},
    {"jgraphics_init", {}},
    {"mgraphics_initclass", {}},
    {"jpatcher_initclass", {}},
    {"patcherview_initclass", {}},
    {"jwind_initclass", {}},
    {"jpatchline_initclass", {}},
    {"jpatchercontroller_initclass", {}},
    {"jundo_initclass", {}},
    {"jsoundfile_initclass", {}},
    {"localize_init", {}},
    {"jnewobj_initclass", {}},
    {"textfield_initclass", {}},
    {"jinlet_initclass", {}},
    {"joutlet_initclass", {}},
    {"clipboard_initclass", {}},
    {"jnoxwindow_initclass", {}},
    {"jweb_initclass", {}},
    {"jglbox_initclass", {}},
    {"qd_initclass", {}},
    {"jbpatcher_initclass", {}},
    {"jpatcherholder_initclass", {}},
    {"jpopupholder_initclass", {}},
    {"jgraphics_tester_initclass", {}},
    {"jdatatest_initclass", {}},
    {"indexmap_initclass", {}},
    {"jdataview_initclass", {}},
    {"jdatatree_initclass", {}},
    {"jinspector_initclass", {}},
    {"jdrag_initclass", {}},
    {"wiretap_initclass", {}},
    {"jbogus_initclass", {}},
    {"jclue_initclass", {}},
    {"docwindow_initclass", {}},
    {"refbarwindow_initclass", {}},
    {"jed_initclass", {}},
    {"drawercontroller_initclass", {}},
    {"jpreset_initclass", {}},
    {"boxlayer_initclass", {}},
    {"stagewind_initclass", {}},
    {"dependencylist_initclass", {}},
    {"dependency_initclass", {}},
    {"objectpalette_definepreferences", {}},
    {"objdata_init", {}},
    {"explorer_initclass", {}},
    {"details_initclass", {}},
    {"obc_initclass", {}},
    {"iconpalette_initclass", {}},
    {"querykind_initclass", {}},
    {"querylist_initclass", {}},
    {"refbar_initclass", {}},
    {"rolodex_initclass", {}},
    {"projectview_initclass", {}},
    {"jpluginwrapper_initclass", {}},
    {"jaudiowrapper_initclass", {}},
    {"colorpanel_initclass", {}},
    {"markup_initclass", {}},
    {"dictionaryview_initclass", {}},
    {"helpover_initclass", {}},
    {"jpatcher_registerfileformats", {}},
};

// Flipped once by jpatcher_api_init; never reset.
std::atomic<bool> s_ran{false};

// Linear search by exact string match; the first match wins. A null or unknown name answers null.
LibraryStep *find(const char *name)
{
    if (!name)
        return nullptr;
    for (LibraryStep &st : s_steps)
        if (!std::strcmp(st.name, name))
            return &st;
    return nullptr;
}

} // namespace

// Runs in table order, skipping unbound steps without logging them. It never touches s_ran, so
// tests can run it repeatedly.
void jpatcher_api_runsteps(void)
{
    for (LibraryStep &st : s_steps) {
        t_jpatcher_stepfn fn = st.fn.load();
        if (!fn)
            continue;
        cpost("startup call: %s\n", st.name);
        fn();
    }
}

void jpatcher_api_init(void)
{
    bool expected = false;
    // Only the caller that flips s_ran from false to true runs the steps. Any other caller returns
    // at once, even while the first is still running.
    if (!s_ran.compare_exchange_strong(expected, true))
        return;
    jpatcher_api_runsteps();
}

// An unknown name returns NOX_ERR_GENERIC and stores nothing. A later bind replaces an earlier
// one, and a null fn unbinds.
t_noxerr jpatcher_api_bind(const char *name, t_jpatcher_stepfn fn)
{
    LibraryStep *st = find(name);
    if (!st)
        return NOX_ERR_GENERIC;
    st->fn.store(fn);
    return NOX_ERR_NONE;
}

t_jpatcher_stepfn jpatcher_api_binding(const char *name)
{
    LibraryStep *st = find(name);
    return st ? st->fn.load() : nullptr;
}

const char *jpatcher_api_stepname(long index)
{
    // The count comes from the table itself, so an index outside 0 to n-1 answers null.
    constexpr long n = sizeof(s_steps) / sizeof(s_steps[0]);
    return index >= 0 && index < n ? s_steps[index].name : nullptr;
}

void jpatcher_api_register_model(void)
{
    // The model's steps. A class not built yet stays unbound (null) until its module lands; binding
    // it is replacing the null in its line.
    const struct {
        const char *name;
        t_jpatcher_stepfn fn;
    } model[] = {
        {"jpatcher_syms_init", jpatcher_syms_init},
        {"jpatcher_initclass", jpatcher_initclass},
        {"jpatchline_initclass", nullptr},
        {"jpatchercontroller_initclass", jpatchercontroller_initclass},
        {"jundo_initclass", jundo_initclass},
        {"jnewobj_initclass", jnewobj_initclass},
        {"jinlet_initclass", nullptr},
        {"joutlet_initclass", nullptr},
        {"clipboard_initclass", clipboard_initclass},
        {"jnoxwindow_initclass", jnoxwindow_initclass},
        {"jbpatcher_initclass", jbpatcher_initclass},
        {"wiretap_initclass", wiretap_initclass},
        {"jbogus_initclass", jbogus_initclass},
        {"jclue_initclass", jclue_initclass},
        {"jpreset_initclass", jpreset_initclass},
        {"boxlayer_initclass", boxlayer_initclass},
        {"jpatcher_registerfileformats", jpatcher_registerfileformats},
        {"localize_init", localize_init},
        {"dependencylist_initclass", dependencylist_initclass},
        {"dependency_initclass", dependency_initclass},
    };
    // Null entries are skipped rather than bound, so they never clear a function another layer
    // bound to the same step. The binding order here does not matter: steps run in table order, so
    // localize_init, bound last here, runs as the table's eleventh step.
    for (const auto &m : model)
        if (m.fn)
            jpatcher_api_bind(m.name, m.fn);
    // The typed-text history is written back at quit (only when it was used during the run).
    nox_shutdown_bind("userhistory_save", userhistory_save);
}
