// Start-up and shut-down: the step tables, the kernel's own steps, the version code, the
// application's names, standalone mode and the audio interface bundle.
#include "core/shell/startup.h"
#include "core/shell/startup_internal.h"

#include "core/kernel/kernel_internal.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <mutex>
#include <string>

#include "core/files/fileformat.h"
#include "core/files/path.h"
#include "core/files/pathcache.h"
#include "core/files/remotepathsync.h"
#include "core/files/searchpath.h"
#include "core/files/sqlitedb.h"
#include "core/files/translation.h"
#include "core/files/fileops.h"
#include "core/files/obfile.h"
#include "core/formats/jsonreader.h"
#include "core/graphics/boxcolor.h"
#include "core/graphics/fontinfo.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/attr.h"
#include "core/kernel/charset.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/legacy.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/shell/jmenu.h"
#include "core/kernel/quittask.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/refpages/refpage.h"
#include "core/sched/defer.h"
#include "core/sched/eventcontext.h"
#include "core/sched/qelem.h"
#include "core/shell/console.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "core/shell/options.h"
#include "core/shell/post.h"
#include "core/files/classload.h"
#include "core/files/xpcoll.h"
#include "core/shell/defaults.h"
#include "core/shell/jcommand.h"
#include "core/shell/preferences.h"
#include "core/shell/sysmenu.h"
#include "system/bundleinfo.h"
#include "system/macho/machoglue.h"
#include "system/sysfolders.h"
#include "system/syslibrary.h"

// Packed version code: major in bits 8 and up, minor in bits 4–7, patch in bits 0–3, plus 0x4000
// for a standalone. It keeps 0x460 until the get_noxversion step replaces it from the bundle.
short g_nox_version = 0x460;
// Set to 1 by path_init_step when the standalone collective file sits next to the executable. Both
// single_open and get_noxversion read it later in the sequence.
char g_nox_singleplay = 0;
short g_nox_resnum = 0;
// The executable's last path component, cut to 511 bytes by sysinfo_copyappname; single_filename
// builds the collective's name from it.
char g_nox_appfilename[512] = "";
// The display name: the bundle's executable entry when it is present and not empty, otherwise
// "Nox". sysinfo_getappname publishes a pointer to this buffer, not a copy.
char g_nox_appname[256] = "Nox";
// OS version packed as major<<16 | minor<<8 | patch by sysinfo_acquire. For example, 5.15.3 gives
// 0x050F03.
long g_system_version = 0;

namespace {

// ---- the tables ------------------------------------------------------------------------------

enum StepKind : unsigned char {
    STEP_LOGGED,    // writes "startup call: <name>" before running
    STEP_INSTALLER, // runs unlogged where the kernel needs it
    STEP_BUILTIN    // unnamed step of the sequence itself, always run
};

// What the headless start-up leaves out.
enum : unsigned char { HEADLESS_RUN = 0, HEADLESS_SKIP = 1 };

// One entry of the start-up sequence. Named entries get their function through nox_startup_bind.
// Built-in entries (null name) carry theirs from the table and cannot be rebound.
struct Step {
    const char *name;
    StepKind kind;
    unsigned char headless;
    // Atomic, so a function bound on another thread is seen by run; an empty slot makes run skip
    // the step.
    std::atomic<t_startup_fn> fn;
};

void gestalt_step() {} // the application's selector: nothing on Linux reads it
void plugoptions_step();
void setplugpath_step();

// The start-up sequence. The names are those the system log shows and the layers bind by.
Step s_steps[] = {
    {"path_getappfileref", STEP_LOGGED, HEADLESS_RUN, {}},
    {nullptr, STEP_BUILTIN, HEADLESS_RUN, {gestalt_step}},
    {"machoglue_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {nullptr, STEP_BUILTIN, HEADLESS_RUN, {plugoptions_step}},
    {"sysinfo_acquire", STEP_LOGGED, HEADLESS_RUN, {}},
    {"systhread_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"mess_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"utils_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"defer_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"attr_install_hooks", STEP_INSTALLER, HEADLESS_RUN, {}},
    {"dictionary_install_hooks", STEP_INSTALLER, HEADLESS_RUN, {}},
    {"legacy_init", STEP_INSTALLER, HEADLESS_RUN, {}},
    {"prototype_install_hooks", STEP_INSTALLER, HEADLESS_RUN, {}},
    {"obex_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"charset_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"filepreferences_initclass", STEP_LOGGED, HEADLESS_RUN, {}},
    {"jsonreader_initclass", STEP_LOGGED, HEADLESS_RUN, {}},
    {"jsonwriter_initclass", STEP_LOGGED, HEADLESS_RUN, {}},
    {"yaml_initclass", STEP_INSTALLER, HEADLESS_RUN, {}},
    {"msg_stack_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"obj2_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"sysinfo_getappname", STEP_LOGGED, HEADLESS_RUN, {}},
    {"fileformat_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"path_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"proxy_initclass", STEP_INSTALLER, HEADLESS_RUN, {}},
    {"translation_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"m_obj_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"path_initprefs", STEP_LOGGED, HEADLESS_RUN, {}},
    {"get_noxversion", STEP_LOGGED, HEADLESS_RUN, {}},
    {"xpcoll_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"fontinfo_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"fontmap_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"noxpcre_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"eventcontext_startup", STEP_LOGGED, HEADLESS_RUN, {}},
    {"eventcontext_begin", STEP_LOGGED, HEADLESS_RUN, {}},
    {"sched_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"fileutils_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"boxcolor_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"jpatcher_api_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"jnoxwindow_initclass", STEP_INSTALLER, HEADLESS_RUN, {}},
    {"preferences_startup", STEP_LOGGED, HEADLESS_SKIP, {}},
    {"onecopy_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"key_initclass", STEP_LOGGED, HEADLESS_RUN, {}},
    {"keyup_initclass", STEP_LOGGED, HEADLESS_RUN, {}},
    {"itm_initclass", STEP_LOGGED, HEADLESS_RUN, {}},
    {"startup_load(extensions)", STEP_LOGGED, HEADLESS_SKIP, {}},
    {nullptr, STEP_BUILTIN, HEADLESS_RUN, {setplugpath_step}},
    {"startup_load(init)", STEP_LOGGED, HEADLESS_SKIP, {}},
    {"sched_midiinit", STEP_LOGGED, HEADLESS_SKIP, {}},
    {"ad_load", STEP_LOGGED, HEADLESS_SKIP, {}},
    {"path_buildcache", STEP_LOGGED, HEADLESS_RUN, {}},
    {"defaults_startup", STEP_LOGGED, HEADLESS_SKIP, {}},
    {"sched_start", STEP_LOGGED, HEADLESS_SKIP, {}},
    {"sysmenu_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"interface_init", STEP_LOGGED, HEADLESS_SKIP, {}},
    {"prototype_init5", STEP_LOGGED, HEADLESS_RUN, {}},
    {"cpost_init", STEP_INSTALLER, HEADLESS_RUN, {}},
    {"post_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"bitwrap_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"internals_initclass", STEP_LOGGED, HEADLESS_RUN, {}},
    {"globalsymbol_initclass", STEP_LOGGED, HEADLESS_RUN, {}},
    {"single_open", STEP_LOGGED, HEADLESS_RUN, {}},
    {"path_setdefault", STEP_LOGGED, HEADLESS_RUN, {}},
    {"kernel_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"showclue", STEP_LOGGED, HEADLESS_SKIP, {}},
    {"pathcache_new", STEP_LOGGED, HEADLESS_RUN, {}},
    {"translation_getpreferredlanguage", STEP_LOGGED, HEADLESS_RUN, {}},
    {"eventreporter_init", STEP_LOGGED, HEADLESS_RUN, {}},
    {"eventcontext_end", STEP_LOGGED, HEADLESS_RUN, {}},
};

// The preferred-language step's own callback. It is kept apart from the table because it has a
// different signature and logs its two results.
std::atomic<t_startup_languagefn> s_language{nullptr};

// A shut-down entry. Its name is never null, so lookups by name need no null check.
struct ShutStep {
    const char *name;
    std::atomic<t_startup_fn> fn;
};

// Run in this order by nox_shutdown, for example preferences_shutdown before defaults_shutdown.
// Entries nobody bound are skipped.
ShutStep s_shutsteps[] = {
    {"obex_shutdown", {}},        {"preferences_shutdown", {}},  {"defaults_shutdown", {}},
    {"swatches_shutdown", {}},    {"fontpanel_shutdown", {}},    {"fileutils_saveprefs", {}},
    {"path_saveprefpaths", {}},   {"recent_save", {}},           {"userhistory_save", {}},
    {"sched_close", {}},          {"jwind_close_temporaries", {}}, {"path_deletetempfiles", {}},
    {"quittask_exec", {}},        {"xpcoll_close", {}},          {"bitwrap_quit", {}},
    {"fileformat_shutdown", {}},  {"ad_unload", {}},             {"machoglue_close", {}},
};

// Set once by the first run, so later calls to nox_startup or nox_startup_headless return at once;
// only nox_startup_testreset clears it.
std::atomic<bool> s_started{false};
// Makes nox_shutdown run its steps at most once after a start-up.
std::atomic<bool> s_shutdown{false};

// ---- plug-in host options ---------------------------------------------------------------------

std::atomic<long> s_plug_audio{0};
// With s_plug_audio and s_plug_extra, these hold whatever the last plug_setoptions call stored;
// plug_getoptions reads them back.
std::atomic<long> s_plug_midi{0};
std::atomic<void *> s_plug_extra{nullptr};

// Built-in step: asks for both audio and MIDI, with no extra data, before any kernel step runs.
void plugoptions_step() { plug_setoptions(1, 1, nullptr); }

// Code loaded by the extension folders may publish a function under "##setplugpath##".
void setplugpath_step()
{
    // Runs as a built-in step right after the extension loads, and also in headless mode, where
    // those loads are skipped; an empty thing means nothing was published.
    t_symbol *s = gensym("##setplugpath##");
    if (s && s->thing) {
        // The symbol's thing slot holds a function pointer, so it is cast through void * to a
        // function taking one long.
        auto fn = reinterpret_cast<void (*)(long)>(reinterpret_cast<void *>(s->thing));
        fn(0);
    }
}

// ---- kernel step wrappers ---------------------------------------------------------------------

void path_init_step()
{
    // Makes the path lists that the classes registered next and single_check rely on.
    path_init();
    remotenoxpathsync_initclass();
    sqlite_initclass(); // the SQL database classes the file database and db_open make by name
    // single_check needs g_nox_appfilename from sysinfo_acquire and the file-type suffixes from
    // fileformat_init. Both of those steps come earlier in the table, and this result must be set
    // before get_noxversion and single_open read it.
    g_nox_singleplay = single_check() ? 1 : 0;
    // With the path lists made, unknown class names can be looked for on the search path.
    classload_init();
}

// Opens the start-up event context; the eventcontext_end step, last in the table, closes it.
void eventcontext_begin_step() { eventcontext_begin(EVENTCONTEXT_CLASS_STARTUP, 0, 0, nullptr); }

// Makes the application's own folder the default path.
void path_setdefault_step() { path_setdefault(path_getapppath(), 0); }

// Sends "showclue" to the object published under "nox", but only when the start-up clue window
// flag is set and that object exists.
void showclue_step()
{
    if (!g_clue_startupwind)
        return;
    t_symbol *n = gensym("nox");
    if (n && n->thing)
        object_method(n->thing, gensym("showclue"));
}

// The standalone application's own collective, opened without loading (kernel_init queues the load).
void single_open_step() { single_open(); }

// ---- the application folder -------------------------------------------------------------------

std::mutex s_appfolder_mutex;
std::string s_appfolder; // empty: the running program's folder

// ---- the audio interface bundle ---------------------------------------------------------------

std::mutex s_audio_mutex;
// The loaded audio library, or null. s_audio_mutex guards it, and ad_load and ad_unload are its
// only writers.
t_syslibrary *s_audio = nullptr;

// Optional callback told before (0) and after (1) each step that runs.
std::atomic<t_startup_observer> s_observer{nullptr};

// Runs one step between the observer's two calls (when there is an observer).
void run_step(const char *name, t_startup_fn fn)
{
    // Loaded once, so both calls around a step go to the same observer even if another thread
    // swaps it in between. Built-in steps are reported with an empty name.
    t_startup_observer ob = s_observer.load(std::memory_order_relaxed);
    if (ob)
        ob(name ? name : "", 0);
    fn();
    if (ob)
        ob(name ? name : "", 1);
}

// Walks s_steps in table order. Headless mode drops the steps marked HEADLESS_SKIP, and each
// remaining step runs only if a function is bound. Always answers 0.
long run(bool headless)
{
    bool expected = false;
    // Only the first caller gets past the exchange; any later or concurrent call returns 0 without
    // running steps.
    if (!s_started.compare_exchange_strong(expected, true))
        return 0;
    // Nearly everything the steps make (classes, their methods and attributes, the tables behind
    // them) lives as long as the process: it is carved from shared chunks instead of being a block
    // each, which spares thousands of allocations and keeps a class's records together.
    nox_kernel_internal::SysmemCarving carving;
    for (Step &st : s_steps) {
        // The function is loaded before the checks, so a binding made while the sequence runs
        // counts only for steps not yet reached.
        t_startup_fn fn = st.fn.load();
        if (headless && st.headless == HEADLESS_SKIP)
            continue;
        // The language step never uses its table slot. It runs through s_language, is skipped
        // silently when that is unset, and logs the code and name it got back.
        if (st.kind == STEP_LOGGED && st.name && !strcmp(st.name, "translation_getpreferredlanguage")) {
            t_startup_languagefn lf = s_language.load();
            if (!lf)
                continue;
            cpost("startup call: %s\n", st.name);
            t_symbol *code = nullptr, *name = nullptr;
            t_startup_observer ob = s_observer.load(std::memory_order_relaxed);
            if (ob)
                ob(st.name, 0);
            lf(&code, &name);
            if (ob)
                ob(st.name, 1);
            // A result the callback left null is logged as an empty text.
            cpost("code: %s, name %s\n", code ? code->name : "", name ? name->name : "");
            continue;
        }
        // A step with no bound function is skipped without a log line, whatever its kind.
        if (!fn)
            continue;
        if (st.kind == STEP_LOGGED) {
            // Conditional steps are logged only when their condition holds.
            if (!strcmp(st.name, "single_open") && !g_nox_singleplay)
                continue;
            if (!strcmp(st.name, "showclue") && !g_clue_startupwind)
                continue;
            cpost("startup call: %s\n", st.name);
        }
        // Installer and built-in steps reach this without the "startup call" log line.
        run_step(st.name, fn);
    }
    return 0;
}

} // namespace

// ---- binding ----------------------------------------------------------------------------------

t_noxerr nox_startup_bind(const char *name, t_startup_fn fn)
{
    // A null name is refused; the loop below also never matches built-in entries, because their
    // names are null.
    if (!name)
        return NOX_ERR_GENERIC;
    for (Step &st : s_steps)
        if (st.name && !strcmp(st.name, name)) {
            // Only the first entry with that name is bound; binding again replaces the function. A
            // step that already ran is not run again.
            st.fn.store(fn);
            return NOX_ERR_NONE;
        }
    return NOX_ERR_GENERIC;
}

// Storing null turns the language step into a silent skip.
void nox_startup_bind_language(t_startup_languagefn fn) { s_language.store(fn); }

// Null stops the reports; a step already started still reports its finish to the observer it
// loaded.
void nox_startup_observe(t_startup_observer fn) { s_observer.store(fn); }

t_noxerr nox_shutdown_bind(const char *name, t_startup_fn fn)
{
    if (!name)
        return NOX_ERR_GENERIC;
    for (ShutStep &st : s_shutsteps)
        if (!strcmp(st.name, name)) {
            // Rebinding replaces the earlier function; null unbinds, and the step is then skipped
            // at shut-down.
            st.fn.store(fn);
            return NOX_ERR_NONE;
        }
    return NOX_ERR_GENERIC;
}

// Counts named steps only, skipping built-ins, so index 0 is "path_getappfileref" and index 1 is
// "machoglue_init". A negative index or one past the end gives null.
const char *nox_startup_stepname(long index)
{
    long i = 0;
    for (const Step &st : s_steps) {
        if (!st.name)
            continue;
        if (i++ == index)
            return st.name;
    }
    return nullptr;
}

void nox_startup_register_kernel(void)
{
    // The file object class is made at its place in obex_init.
    g_nox_objecthooks.init_obfile = obfile_init;
    // The class-information services: their state at its place in obex_init, released first in
    // obex_shutdown; class registration asks them for each new class.
    g_nox_objecthooks.init_refpages = object_refpage_init;
    // Registered together with init_refpages above, so the state they share is made in obex_init
    // and freed in obex_shutdown.
    g_nox_objecthooks.shutdown_refpages = object_refpage_free;
    g_nox_objecthooks.class_info_fromclassname = object_refpage_get_class_info_fromclassname;
    // The system's preferred language, logged by its own step.
    nox_startup_bind_language([](t_symbol **code, t_symbol **name) { translation_getpreferredlanguage(name, code); });
    // Each pair is bound by name. Table steps not listed here stay empty and are skipped by run
    // unless another layer binds them.
    const struct {
        const char *name;
        t_startup_fn fn;
    } kernel[] = {
        {"path_getappfileref", [] { path_getappfileref(); }},
        {"machoglue_init", machoglue_init},
        {"sysinfo_acquire", [] { sysinfo_acquire(); }},
        {"systhread_init", [] { systhread_init(); }},
        {"mess_init", [] { mess_init(); }},
        {"utils_init", [] { utils_init(); }},
        {"defer_init", [] { defer_init(); }},
        {"attr_install_hooks", [] { attr_install_hooks(); }},
        {"dictionary_install_hooks", [] { dictionary_install_hooks(); }},
        {"legacy_init", [] { legacy_init(); }},
        {"prototype_install_hooks", [] { prototype_install_hooks(); }},
        {"obex_init", [] { obex_init(); }},
        {"charset_init", [] { charset_init(); }},
        {"jsonreader_initclass", [] { jsonreader_initclass(); }},
        {"jsonwriter_initclass", [] { jsonwriter_initclass(); }},
        {"yaml_initclass", [] { yaml_initclass(); }},
        {"msg_stack_init", [] { msg_stack_init(); }},
        {"sysinfo_getappname", [] { sysinfo_getappname(); }},
        {"fileformat_init", [] { fileformat_init(); }},
        {"path_init", [] { path_init_step(); }},
        {"translation_init", [] { translation_init(); }},
        {"proxy_initclass", [] { proxy_initclass(); }},
        {"m_obj_init", [] { m_obj_init(); }},
        // The packages' sub-folders ("externals", …) join the search path.
        {"path_initprefs", [] { path_initprefs(); }},
        {"get_noxversion", [] { get_noxversion(); }},
        {"xpcoll_init", [] { xpcoll_init(); }},
        {"fontinfo_init", [] { fontinfo_init(); }},
        {"fontmap_init", [] { fontmap_init(); }},
        {"eventcontext_startup", [] { eventcontext_startup(); }},
        {"eventcontext_begin", [] { eventcontext_begin_step(); }},
        {"sched_init", [] { sched_init(); }},
        {"boxcolor_init", [] { boxcolor_init(); }},
        {"onecopy_init", [] { onecopy_init(); }},
        {"preferences_startup",
         [] {
             // The restore and translation_initpreferences share one step, so headless mode skips
             // both, and the second always runs right after the restore.
             preferences_startup();
             translation_initpreferences();
         }},
        {"defaults_startup", [] { defaults_startup(); }},
        {"jnoxwindow_initclass", [] { jnoxwindow_initclass(); }},
        {"startup_load(extensions)",
         [] {
             // The extension folders are loaded first, then the packages' extension folders.
             startup_load("extensions");
             startup_load_from_packages("extensions");
             // Code loaded from the extensions may bind a function that sets the plug-in path.
             if (t_object *fn = gensym("##setplugpath##")->thing)
                 reinterpret_cast<void (*)(long)>(reinterpret_cast<void *>(fn))(0);
         }},
        {"startup_load(init)",
         [] {
             // Same two sources as the extensions step, but for the "init" folders.
             startup_load("init");
             startup_load_from_packages("init");
         }},
        {"sched_midiinit", [] { sched_midiinit(); }},
        {"ad_load", [] { ad_load(); }},
        {"sched_start", [] { sched_start(); }},
        {"sysmenu_init", [] { sysmenu_init(); }},
        {"interface_init", [] {
             // Both run only when interface_init is not skipped, with the menu installed first.
             jmenu_install();
             interface_init();
         }},
        {"prototype_init5", [] { prototype_init5(); }},
        {"cpost_init", [] { cpost_init(); }},
        {"post_init", [] { post_init(); }},
        {"globalsymbol_initclass", [] { globalsymbol_initclass(); }},
        {"single_open", [] { single_open_step(); }},
        {"path_setdefault", [] { path_setdefault_step(); }},
        {"kernel_init", [] { kernel_init(); }},
        {"showclue", [] { showclue_step(); }},
        {"path_buildcache", [] { path_buildcache(); }},
        {"pathcache_new", [] { pathcache_new(); }},
        {"eventreporter_init", [] { eventreporter_init(); }},
        {"eventcontext_end", [] { eventcontext_end(); }},
    };
    // The bind result is ignored, so a name absent from s_steps silently binds nothing.
    for (const auto &k : kernel)
        nox_startup_bind(k.name, k.fn);
    // Shut-down entries not bound here, such as swatches_shutdown or recent_save, are skipped
    // unless another layer binds them.
    nox_shutdown_bind("obex_shutdown", obex_shutdown);
    nox_shutdown_bind("preferences_shutdown", preferences_shutdown);
    nox_shutdown_bind("defaults_shutdown", defaults_shutdown);
    nox_shutdown_bind("sched_close", sched_close);
    nox_shutdown_bind("path_deletetempfiles", path_deletetempfiles);
    nox_shutdown_bind("quittask_exec", quittask_exec);
    nox_shutdown_bind("ad_unload", ad_unload);
    nox_shutdown_bind("fileformat_shutdown", fileformat_shutdown);
    nox_shutdown_bind("xpcoll_close", xpcoll_close);
    nox_shutdown_bind("machoglue_close", machoglue_close);
}

// The full sequence; answers 0, as a repeated call also does.
long nox_startup(void) { return run(false); }

// The sequence without the HEADLESS_SKIP steps: no preference restore, no extension or init loads,
// no MIDI, audio, scheduler start, defaults or interface.
long nox_startup_headless(void) { return run(true); }

void nox_shutdown(void)
{
    // Does nothing before a start-up, so a shut-down cannot run steps for kernel parts never made.
    if (!s_started.load())
        return;
    bool expected = false;
    if (!s_shutdown.compare_exchange_strong(expected, true))
        return;
    for (ShutStep &st : s_shutsteps)
        if (t_startup_fn fn = st.fn.load())
            fn();
}

namespace {
// Function vurt_idle calls on each tick; null makes idle do nothing.
std::atomic<t_startup_fn> s_tickfn{nullptr};
}

// Each call replaces all three values at once; a reader may still see a mix of an old and a new
// value, since the stores are separate.
void plug_setoptions(long audio, long midi, void *extra)
{
    s_plug_audio.store(audio);
    s_plug_midi.store(midi);
    s_plug_extra.store(extra);
}

void plug_init(void) {}
void plug_free(void) {}
void vurt_init(void) {}

// Loads the tick function once and calls it when one is set.
void vurt_idle(void)
{
    if (t_startup_fn fn = s_tickfn.load())
        fn();
}

void vurt_settickfn(t_startup_fn fn) { s_tickfn.store(fn); }

// Each out-pointer may be null, and then that value is not written.
void plug_getoptions(long *audio, long *midi, void **extra)
{
    if (audio)
        *audio = s_plug_audio.load();
    if (midi)
        *midi = s_plug_midi.load();
    if (extra)
        *extra = s_plug_extra.load();
}

// ---- the application folder -------------------------------------------------------------------

void nox_setappfolder(const char *posixpath)
{
    // A null path stores an empty text, which makes nox_getappfolder fall back to the running
    // program's folder.
    std::lock_guard<std::mutex> g(s_appfolder_mutex);
    s_appfolder = posixpath ? posixpath : "";
}

long nox_getappfolder(char *buf, long size)
{
    // Answers 0 and writes a terminated path, or -1 without a useful buffer.
    if (!buf || size <= 0)
        return -1;
    {
        std::lock_guard<std::mutex> g(s_appfolder_mutex);
        if (!s_appfolder.empty()) {
            // The size must leave room for the terminator. A 10-character folder needs size 11;
            // with size 10 the call answers -1 and leaves buf unwritten.
            if (static_cast<long>(s_appfolder.size()) >= size)
                return -1;
            memcpy(buf, s_appfolder.c_str(), s_appfolder.size() + 1);
            return 0;
        }
    }
    // With no folder stored, the system's application folder lookup fills buf; any non-zero result
    // becomes -1.
    return sysfolders_find(SYSFOLDER_APPLICATION, 0, buf, size) == 0 ? 0 : -1;
}

// Reads one text of the application's Info dictionary into buf (empty when missing); answers
// whether the key was there.
static bool info_string(const char *key, char *buf, size_t size)
{
    // Cleared first, so a caller that ignores the result still sees an empty text on every failure
    // path. buf must be non-null and size at least 1.
    buf[0] = 0;
    char folder[SYSREF_PATH_MAX];
    if (nox_getappfolder(folder, sizeof(folder)))
        return false;
    // The bundle is read fresh on each call and freed before returning. Callers get a copy of the
    // text, cut to size - 1 bytes.
    t_bundleinfo *b = bundleinfo_newfromfolder(folder);
    if (!b)
        return false;
    const char *v = bundleinfo_getstring(b, key);
    bool found = v != nullptr;
    if (v)
        snprintf(buf, size, "%s", v);
    bundleinfo_free(b);
    return found;
}

// buf must hold 256 bytes. It gets "<translated Version> <short version>", or an empty text and 0
// when the key is missing. The answer is snprintf's count, which can exceed 255 when the text was
// cut.
long sysabout_getappversion(char *buf)
{
    if (!buf)
        return 0;
    char text[256];
    if (!info_string("CFBundleShortVersionString", text, sizeof(text))) {
        buf[0] = 0;
        return 0;
    }
    return snprintf(buf, 256, "%s %s", str_tr("Version"), text);
}

// ---- version and names ------------------------------------------------------------------------

short noxversion_fromtext(const char *text, long singleplay)
{
    // A null text gives 0x460, the same code g_nox_version starts with, without the standalone
    // bit.
    if (!text)
        return 0x460;
    char buf[256];
    // The copy caps the parsed text at 255 characters.
    snprintf(buf, sizeof(buf), "%s", text);
    int major = 0, minor = 0, patch = 0, build = 0;
    // Spaces in the format match any white space, including none. Parts not present stay 0, so
    // "4.6.0b12" gives 4, 6, 0, 12 and "5.1" gives 5, 1, 0.
    sscanf(buf, "%d . %d . %d b %d", &major, &minor, &patch, &build);
    // The patch has only the low four bits, so 10 or more is dropped to 0 rather than spilling
    // into the minor digit.
    if (patch >= 10)
        patch = 0;
    // For example, 4, 6, 0 gives 4*256 + 6*16 + 0 = 0x460; for a standalone, 0x4000 is added,
    // giving 0x4460. The build number is parsed but unused.
    unsigned code = static_cast<unsigned>(major * 256 + minor * 16 + patch);
    if (singleplay)
        code += 0x4000;
    return static_cast<short>(code & 0xffff);
}

void get_noxversion(void)
{
    char text[256];
    bool found = info_string("CFBundleVersion", text, sizeof(text));
    // A missing version key yields plain 0x460, even for a standalone.
    g_nox_version = noxversion_fromtext(found ? text : nullptr, g_nox_singleplay);
    // Publishes the code to the kernel as well as keeping it in g_nox_version.
    noxversion_set(g_nox_version);
}

void sysinfo_copyappname(void)
{
    char exe[SYSREF_PATH_MAX];
    // Stays empty if the executable's path cannot be found, and then single_check answers 0.
    g_nox_appfilename[0] = 0;
    if (sysfolders_executable(exe, sizeof(exe)) == 0) {
        const char *slash = strrchr(exe, '/');
        const char *file = slash ? slash + 1 : exe;
        // Capped at 511 bytes so the terminator always fits in the 512-byte buffer.
        size_t n = strnlen(file, sizeof(g_nox_appfilename) - 1);
        memcpy(g_nox_appfilename, file, n);
        g_nox_appfilename[n] = 0;
    }
    char name[256];
    // An empty bundle entry counts as missing, which falls back to "Nox".
    if (info_string("CFBundleExecutable", name, sizeof(name)) && name[0])
        snprintf(g_nox_appname, sizeof(g_nox_appname), "%s", name);
    else
        snprintf(g_nox_appname, sizeof(g_nox_appname), "%s", "Nox");
}

void sysinfo_acquire(void)
{
    // Runs once per process whatever the number of calls, so the OS version and the names are read
    // only once.
    static std::once_flag once;
    std::call_once(once, [] {
        int major = 0, minor = 0, patch = 0;
        syslibrary_osversion(&major, &minor, &patch, nullptr, 0);
        // Minor and patch are masked to 8 bits each; major fills the bits from 16 up.
        g_system_version = (static_cast<long>(major) << 16) | ((minor & 0xff) << 8) | (patch & 0xff);
        sysinfo_copyappname();
    });
}

void sysinfo_getappname(void)
{
    // Hangs the name buffer on a global symbol, so code that only has symbols can find the
    // application's name.
    if (t_symbol *s = gensym("__#appname#__"))
        s->thing = reinterpret_cast<t_object *>(g_nox_appname);
}

const char *sysinfo_getosversion(void)
{
    // A static buffer: each call overwrites the text the previous caller got.
    static char buf[512];
    int major = 0, minor = 0, patch = 0;
    char machine[128];
    syslibrary_osversion(&major, &minor, &patch, machine, sizeof(machine));
    snprintf(buf, sizeof(buf), "Linux Version %d.%d.%d %s", major, minor, patch, machine);
    return buf;
}

void single_filename(char *buf)
{
    // Builds the standalone collective's file name: the executable's name minus its application
    // suffix, plus the collective suffix.
    if (!buf)
        return;
    std::string name = g_nox_appfilename;
    t_symbol *appsuffix = nullptr, *coll = nullptr;
    fileformat_typetofirstsuffix(NOX_FOURCC('A', 'P', 'P', 'L'), &appsuffix);
    if (appsuffix && appsuffix->name[0]) {
        size_t n = strlen(appsuffix->name);
        // Compared case-insensitively; the suffix is removed only from a longer name, so a name
        // equal to the suffix is kept whole.
        if (name.size() > n && !strcasecmp(name.c_str() + name.size() - n, appsuffix->name))
            name.resize(name.size() - n);
    }
    fileformat_typetofirstsuffix(NOX_FOURCC('k', 'z', '@', 'c'), &coll);
    if (coll && coll->name[0])
        name += coll->name;
    // buf must hold at least 512 bytes; longer names are cut.
    snprintf(buf, 512, "%s", name.c_str());
}

long single_check(void)
{
    // Without the executable's name there is no collective to look for.
    if (!g_nox_appfilename[0])
        return 0;
    char name[512];
    single_filename(name);
    char folder[SYSREF_PATH_MAX];
    if (nox_getappfolder(folder, sizeof(folder)))
        return 0;
    std::string p = std::string(folder) + "/" + name;
    t_sysref ref;
    // The answer is 1 when the collective's full path resolves to an existing reference, and 0
    // otherwise.
    return sysref_frompath(&ref, p.c_str()) == 0 ? 1 : 0;
}

// ---- the audio interface bundle ---------------------------------------------------------------

void ad_load(void)
{
    std::lock_guard<std::mutex> g(s_audio_mutex);
    // A library already loaded makes a second call a no-op, so the init function runs at most once
    // per load.
    if (s_audio)
        return;
    char folder[SYSREF_PATH_MAX];
    t_sysref ref;
    std::string frameworks;
    if (nox_getappfolder(folder, sizeof(folder)) == 0)
        frameworks = std::string(folder) + "/frameworks";
    // The frameworks folder must exist under the application folder; when it is missing, a message
    // is posted and nothing is loaded.
    if (frameworks.empty() || sysref_frompath(&ref, frameworks.c_str()) != 0) {
        post("unable to get frameworks URL to load audio lib!");
        return;
    }
    std::string lib = frameworks + "/NoxAudioAPI.framework/NoxAudioAPI";
    // The library path must fit in SYSREF_PATH_MAX, like the other path buffers here.
    if (lib.size() >= SYSREF_PATH_MAX) {
        post("unable to get URL for audio lib bundle!");
        return;
    }
    s_audio = syslibrary_load(lib.c_str());
    if (!s_audio) {
        post("unable to create bundle for audio lib!");
        return;
    }
    // The library's entry point is looked up by name and called with 0.
    auto init = reinterpret_cast<void (*)(long)>(syslibrary_symbol(s_audio, "z_sysinit"));
    if (!init) {
        post("unable to get init function from audio lib!");
        return; // the bundle stays held until shut-down
    }
    init(0);
}

void ad_unload(void)
{
    std::lock_guard<std::mutex> g(s_audio_mutex);
    // Called even when nothing was loaded, with s_audio possibly null; clearing it lets a later
    // ad_load load again.
    syslibrary_unload(s_audio);
    s_audio = nullptr;
}

// ---- for the shell's tests ---------------------------------------------------------------------------

t_startup_fn nox_startup_binding(const char *name)
{
    // A null name, or the name of a built-in step, never matches, so the answer is null; so is the
    // answer for an unbound step.
    for (Step &st : s_steps)
        if (st.name && name && !strcmp(st.name, name))
            return st.fn.load();
    return nullptr;
}

t_startup_fn nox_shutdown_binding(const char *name)
{
    // A null name answers null; otherwise the answer is the bound function or null.
    for (ShutStep &st : s_shutsteps)
        if (name && !strcmp(st.name, name))
            return st.fn.load();
    return nullptr;
}

t_startup_languagefn nox_startup_languagebinding() { return s_language.load(); }

const char *nox_shutdown_stepname(long index)
{
    // The index is checked against the table's size, so out-of-range values, negative ones
    // included, give null.
    long n = static_cast<long>(sizeof(s_shutsteps) / sizeof(s_shutsteps[0]));
    return index >= 0 && index < n ? s_shutsteps[index].name : nullptr;
}

void nox_startup_testreset(long started)
{
    // Lets a test run the sequence again, or mark it as started without running it; clearing
    // s_shutdown lets nox_shutdown run once more.
    s_started.store(started != 0);
    s_shutdown.store(false);
}
