// The application commands of `nox`: their handlers, the update handler, the menubar
// notification, snap to grid, the documentation, web and welcome windows, and the hooks through
// which they reach the model layer and the window module.
#include "core/shell/appcmds.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>

#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/attr_owner.h"
#include "core/sched/qelem.h"
#include "core/shell/jmenu.h"
#include "core/shell/extras.h"
#include "core/shell/keycommands.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "core/shell/sysmenu.h"
#include "core/shell/windowmenu.h"
#include "system/cocoa_platform.h"
#include "system/event_state.h"

using nox_kernel_internal::as_method;

// Written only by m_snaptogrid, which stores 0 or 1.
char g_nox_snaptogrid = 0;

namespace
{

t_symbol *S(const char *s) { return gensym(s); }

// One mutex guards both hook tables, for the setters and for the copying readers below.
std::mutex s_hookslock;
t_appcmds_modelhooks s_model = {};
t_appcmds_windowhooks s_windows = {};

// Returns a copy, so a hook is called after the lock is released; hooks set meanwhile affect only
// later calls.
t_appcmds_modelhooks model()
{
    std::lock_guard<std::mutex> lock(s_hookslock);
    return s_model;
}

t_appcmds_windowhooks windows()
{
    std::lock_guard<std::mutex> lock(s_hookslock);
    return s_windows;
}

// The vendor's support site; only the page's path is fixed. A reserved name (".invalid") until
// the project has a site of its own, so no one else's server is ever asked.
const char kSupportSite[] = "https://support.nox.invalid";

// The symbols the update handler compares against (interface_linkfunctions).
struct Linked {
    // Compared by pointer in do_updatecommand; filled once by interface_linkfunctions, and
    // s_linkedmade records that this has happened.
    t_symbol *openrecent, *openrecentproject, *tracestep, *tracecontinue, *traceabort, *tracepause, *traceenable,
        *tracedisable, *resume, *removeallwiretaps, *minimize, *restore, *refresh, *prev, *getassoc, *subwindow;
};
Linked s_linked;
bool s_linkedmade = false;

// The menubar notification that follows the window commands: the first atom as the entry id.
void notify_menubar(long argc, const t_atom *argv)
{
    // Uses the first atom as the entry id, whereas appcmds_entryid reads the second.
    if (argc > 0 && argv)
        interface_menubar_process(atom_getlong(argv));
}

// ---- documents ---------------------------------------------------------------------------------------

void *m_nothing(t_object *) { return nullptr; }

void *m_newtable(t_object *, t_symbol *, long, t_atom *)
{
    // Still bound to "newtable", so the message reaches the console as a bug report and creates
    // nothing.
    bug("nox_newtable: no longer supported");
    return nullptr;
}

void *m_newtext(t_object *, t_symbol *, long, t_atom *)
{
    // The text editor takes its owner and flags directly: none and 0 make a free-standing window.
    auto *ed = static_cast<t_object *>(object_new(S("nobox"), S("jed"), nullptr, nullptr));
    // The editor is not kept here; it is given a title only when the hook exists and returns a
    // symbol.
    if (!ed)
        return nullptr;
    if (auto next = windows().nextuntitled)
        if (t_symbol *title = next())
            object_attr_setsym(ed, S("title"), title);
    return nullptr;
}

void *m_open(t_object *, t_symbol *, long, t_atom *)
{
    menuload();
    return nullptr;
}

void *m_openastext(t_object *, t_symbol *, long, t_atom *)
{
    if (auto fn = windows().jed_open)
        fn();
    return nullptr;
}

void *m_openrecent(t_object *, t_symbol *s, long argc, t_atom *argv)
{
    t_atom_long id = 0;
    // Without a numeric second atom the command does nothing.
    if (!appcmds_entryid(argc, argv, &id))
        return nullptr;
    t_appcmds_modelhooks h = model();
    // One handler serves both selectors; the selector chooses between the project hook and the
    // file hook.
    auto fn = s == S("openrecentproject") ? h.recent_project_fromcmd : h.recent_fromcmd;
    if (fn)
        fn(id);
    return nullptr;
}

void *m_recentbyname(t_object *, t_symbol *s, long argc, t_atom *argv)
{
    // Needs a symbol as the first atom; anything else is ignored.
    if (argc < 1 || !argv || argv[0].type != atomtype_sym)
        return nullptr;
    t_appcmds_modelhooks h = model();
    auto fn = s == S("recentprojectbyname") ? h.recent_project_fromname : h.recent_fromname;
    if (fn)
        fn(argv[0].value.w_sym);
    return nullptr;
}

void *m_midisetup(t_object *, t_symbol *, long, t_atom *)
{
    if (auto fn = model().midisetup)
        fn();
    return nullptr;
}

void *m_resume(t_object *, t_symbol *, long, t_atom *)
{
    sched_restart();
    return nullptr;
}

void *m_optionsdirty(t_object *)
{
    nox_setoptionsdirty(1);
    return nullptr;
}

void *m_extrabyname(t_object *, t_symbol *, long argc, t_atom *argv)
{
    if (argc >= 1 && argv && argv[0].type == atomtype_sym)
        extras_fromname(argv[0].value.w_sym);
    return nullptr;
}

// ---- windows ---------------------------------------------------------------------------------------

void *m_hidesubs(t_object *, t_symbol *, long argc, t_atom *argv)
{
    windowlist_hidesubwindows();
    notify_menubar(argc, argv);
    return nullptr;
}

// The return atom is always 0, and the result is NOX_ERR_NONE even when no id could be read.
t_noxerr m_window(t_object *, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    atom_setlong(rv, 0);
    t_atom_long id = 0;
    if (appcmds_entryid(argc, argv, &id))
        interface_selectwindow_fromcmd(id);
    return NOX_ERR_NONE;
}

void *m_closeall(t_object *, t_symbol *, long argc, t_atom *argv)
{
    // Both the "jwind" class and its "closeall" method are optional; if either is missing, only
    // the menubar is notified.
    if (t_noxclass *c = class_getifloaded(S("nobox"), S("jwind")))
        if (method closeall = class_method(c, S("closeall")))
            closeall(nullptr);
    notify_menubar(argc, argv);
    return nullptr;
}

void *m_minimizeall(t_object *, t_symbol *, long argc, t_atom *argv)
{
    cocoa_utils_miniaturizeall();
    notify_menubar(argc, argv);
    return nullptr;
}

void *m_bringalltofront(t_object *, t_symbol *, long argc, t_atom *argv)
{
    cocoa_utils_bringalltofront();
    notify_menubar(argc, argv);
    return nullptr;
}

// ---- dynamic menus ---------------------------------------------------------------------------------

void m_listrecent(t_object *, t_jmenu *menu, t_jcommand *command)
{
    if (auto fn = model().recent_enumerate)
        fn(menu, command);
}

void m_listrecentprojects(t_object *, t_jmenu *menu, t_jcommand *command)
{
    if (auto fn = model().recent_project_enumerate)
        fn(menu, command);
}

void m_listcolors(t_object *, t_jmenu *menu, t_jcommand *command)
{
    // One entry per colour icon (143 to 159); the native layer shows no icons, so they stay empty.
    for (long i = 0; i < 17; i++) {
        t_atom_long id = jmenu_addenum(menu, command, "");
        // An id of 0 from jmenu_addenum is skipped, so no icon index is set for that entry.
        if (id)
            sysmenu_cmdid_seticonindex(id, 143 + i);
    }
}

void m_listfonts(t_object *, t_jmenu *, t_jcommand *) {}

void m_listwindows(t_object *, t_jmenu *menu, t_jcommand *command) { interface_listwindows(menu, command); }

// ---- snap to grid ----------------------------------------------------------------------------------------

void *notify_snaptogrid(void *patcher, void *)
{
    if (patcher)
        object_method(patcher, S("snaptogrid_notify"));
    return nullptr;
}

void *m_snaptogrid(t_object *, t_atom_long v)
{
    // Any nonzero value counts as on; for example 5 while already on returns early, leaving the
    // menu and the patchers alone.
    char value = v ? 1 : 0;
    if (value == g_nox_snaptogrid)
        return nullptr;
    g_nox_snaptogrid = value;
    jmenu_command_setstate(S("snaptogrid"), value);
    // Each patcher is passed to notify_snaptogrid, which sends it "snaptogrid_notify".
    if (auto each = model().patcher_eachdo)
        each(reinterpret_cast<method>(notify_snaptogrid), nullptr);
    return nullptr;
}

void *m_preferences(t_object *x, t_symbol *, long, t_atom *)
{
    t_atom a;
    atom_setobj(&a, x);
    // The inspector is created with the nox object as its only argument.
    object_new_typed(S("nobox"), S("singleinspector"), 1, &a);
    return nullptr;
}

// ---- documentation and web windows ---------------------------------------------------------------

void make_docwindow(t_symbol *file, t_symbol *style, long flag)
{
    // The flag travels as a pointer-sized integer in the object_new argument list.
    object_new(S("nobox"), S("docwindow"), file, style, reinterpret_cast<void *>(static_cast<t_ptr_int>(flag)));
}

void *m_showdoc(t_object *, t_symbol *s, long argc, t_atom *argv)
{
    t_symbol *file = argc >= 1 ? interface_atomsym(argv) : nullptr;
    if (!file) {
        error("nox showdoc needs URL/filename and optional style arg");
        return nullptr;
    }
    // Flag is 1 for "opendoc" or while the Option key is down; the optional second atom names the
    // style.
    long flag = s == S("opendoc") || OptionKeyDown();
    make_docwindow(file, argc >= 2 ? interface_atomsym(argv + 1) : nullptr, flag);
    return nullptr;
}

// "docintro" and the like: the file named after the message, in the vignette or tutorial folder.
void *m_docfile(t_object *, t_symbol *s, long, t_atom *)
{
    // For example "noxindex" opens "noxindex.noxtut.xml", while "docintro" opens
    // "docintro.noxvig.xml".
    bool tutorial = s == S("noxindex") || s == S("vogindex") || s == S("qvrindex");
    char name[512];
    snprintf(name, sizeof name, "%s.%s.xml", s->name, tutorial ? "noxtut" : "noxvig");
    make_docwindow(S(name), nullptr, OptionKeyDown());
    return nullptr;
}

void *m_doctesting(t_object *, t_symbol *, long, t_atom *)
{
    char page[512];
    // The page is a support-site address built from the running version by nox_versionpage.
    nox_versionpage(noxversion(), page, sizeof page);
    make_docwindow(S(page), nullptr, OptionKeyDown());
    return nullptr;
}

// The text of an attribute value in double quotes, with the quote and the backslash escaped, so
// a name with spaces stays one value.
std::string quoted(const char *text)
{
    // For example a"b becomes "a\"b" with the outer quotes added, so the URL stays a single
    // attribute value.
    std::string out = "\"";
    for (const char *p = text; *p; ++p) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

void *m_openweb(t_object *, t_symbol *, long argc, t_atom *argv)
{
    t_symbol *url = argc >= 1 ? interface_atomsym(argv) : nullptr;
    if (!url) {
        error("nox showweb needs URL/filename");
        return nullptr;
    }
    // A fixed 600 by 700 window at 50,50 with a white background, into which the web object below
    // is placed.
    t_dictionary *d = dictionary_sprintf(
        "@defrect 50.0 50.0 600.0 700.0 @title \"Web Page\" @bgcolor 1.0 1.0 1.0 1.0 @presentation 0");
    if (!d)
        return nullptr;
    t_atom a;
    atom_setobj(&a, d);
    auto *p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a));
    // Freed as soon as object_new_typed returns, whether or not the patcher was made.
    object_free(d);
    if (!p)
        return nullptr;
    // Locked before the web object is added, then shown with "vis".
    object_attr_setlong_internal(p, S("locked"), 1);
    newobject_sprintf(p, "@noxclass jweb @patching_rect 0.0 0.0 600.0 700.0 @scrollbars 1 @autosize 1 @url %s",
                      quoted(url->name).c_str());
    object_method(p, S("vis"));
    return nullptr;
}

void *m_showwelcomescreen(t_object *, t_symbol *, long, t_atom *)
{
    nox_showwelcomescreen();
    return nullptr;
}

// ---- the update handler ------------------------------------------------------------------------------

long do_updatecommand(t_object *x, t_symbol *command)
{
    // Makes sure the symbol table in s_linked is filled before any comparison.
    interface_linkfunctions();
    const Linked &l = s_linked;
    if (!command)
        return -1;
    // These invalidate the command's menu and then fall through to the attribute check and -1.
    if (command == l.openrecent || command == l.openrecentproject) {
        jmenu_command_invalidate(command, nullptr, nullptr);
    } else if (command == l.tracestep || command == l.tracecontinue || command == l.traceabort) {
        // These branches return 1 or 0 directly and skip the attribute check.
        return msg_debug_canstep() ? 1 : 0;
    } else if (command == l.tracepause) {
        return msg_debug_canpause() ? 1 : 0;
    } else if (command == l.resume) {
        return sched_isstopped() ? 1 : 0;
    } else if (command == l.removeallwiretaps) {
        // Without a wiretap_count hook the answer is 0.
        auto count = model().wiretap_count;
        return count ? count() : 0;
    } else if (command == l.subwindow) {
        jmenu_command_invalidate(command, nullptr, nullptr);
    }
    // A command named after an attribute of nox (a preference) shows the attribute as its check.
    if (x && object_attr_get(x, command)) {
        long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(x, command, &ac, &av) == NOX_ERR_NONE && ac > 0 && av &&
            av[0].type == atomtype_long)
            jmenu_command_setstate(command, av[0].value.w_long ? 1 : 0);
        // Freed whenever a buffer came back, even if the value was not a long.
        if (av)
            sysmem_freeptr(av);
    }
    return -1;
}

} // namespace

long appcmds_entryid(long argc, const t_atom *argv, t_atom_long *id)
{
    // Needs at least two atoms, with the second a long or a float; for example (foo, 7.9) gives
    // *id set by atom_getlong and returns 1.
    if (argc < 2 || !argv || !id || (argv[1].type != atomtype_long && argv[1].type != atomtype_float))
        return 0;
    *id = atom_getlong(argv + 1);
    return 1;
}

// ---- hooks ------------------------------------------------------------------------------------------------

void appcmds_setmodelhooks(const t_appcmds_modelhooks *hooks)
{
    std::lock_guard<std::mutex> lock(s_hookslock);
    // A null table clears every hook, which turns the handlers that rely on them into no-ops.
    s_model = hooks ? *hooks : t_appcmds_modelhooks{};
}

void appcmds_setwindowhooks(const t_appcmds_windowhooks *hooks)
{
    std::lock_guard<std::mutex> lock(s_hookslock);
    s_windows = hooks ? *hooks : t_appcmds_windowhooks{};
}

void appcmds_getwindowhooks(t_appcmds_windowhooks *hooks)
{
    if (!hooks)
        return;
    // Copied under the same lock that the setters take.
    std::lock_guard<std::mutex> lock(s_hookslock);
    *hooks = s_windows;
}

// ---- functions called from elsewhere ------------------------------------------------------------------

long nox_updatecommand(t_nox *x, t_symbol *command, long *)
{
    return do_updatecommand(reinterpret_cast<t_object *>(x), command);
}

void interface_menubar_process(t_atom_long id)
{
    // The entry's position, not its id, is sent as "windowmenuindex" to the object bound to the
    // "menubar" symbol; a missing entry or menubar does nothing.
    t_jmenuitem *entry = jmenuitem_fromid(id);
    t_object *menubar = S("menubar")->thing;
    if (!entry || !menubar)
        return;
    t_atom a;
    atom_setlong(&a, entry->i_position);
    typedmess(menubar, S("windowmenuindex"), 1, &a);
}

void interface_linkfunctions(void)
{
    // Runs once; later calls return at once. The flag is a plain bool, not guarded by s_hookslock.
    if (s_linkedmade)
        return;
    s_linked = {S("openrecent"), S("openrecentproject"), S("tracestep"), S("tracecontinue"), S("traceabort"),
                S("tracepause"), S("traceenable"), S("tracedisable"), S("resume"), S("removeallwiretaps"),
                S("minimize"), S("restore"), S("refresh"), S("prev"), S("getassoc"), S("subwindow")};
    s_linkedmade = true;
}

void nox_refreshall(void)
{
    t_appcmds_windowhooks w = windows();
    if (!w.window_count || !w.window_at)
        return;
    // Walks the indices from the last down to 0; both hooks must be set.
    for (long i = w.window_count() - 1; i >= 0; i--)
        if (t_object *window = w.window_at(i))
            object_method(window, S("refresh"));
}

void nox_welcome(void)
{
    // Reads showwelcome through an atomic_ref, so this read is atomic even if the option is
    // written on another thread.
    if (std::atomic_ref<char>(g_nox_options.showwelcome).load() && !nox_welcomecancelled())
        nox_showwelcomescreen();
}

long nox_showwelcomescreen(void)
{
    const char *name = "nox_welcome.noxpat";
    short folder = 0;
    // Fills folder with the folder that holds the welcome patcher.
    translation_getinterfacepath(name, &folder);
    t_noxerr err = NOX_ERR_NONE;
    // The error left in err is not examined; the function returns 0 in every case.
    nameload_unique_internal(name, folder, NOX_FOURCC('J', 'S', 'O', 'N'), 0, nullptr, 1, 1, &err);
    return 0;
}

const char *nox_supportsite(void) { return kSupportSite; }

void nox_versionpage(short version, char *buffer, long size)
{
    if (!buffer || size < 1)
        return;
    // The version is taken as unsigned and split into three 4-bit fields; for example 0x123 gives
    // "version_1_2_3.html", and -1 gives 15_15_15.
    long v = static_cast<unsigned short>(version);
    snprintf(buffer, static_cast<size_t>(size), "%s/support/version_%ld_%ld_%ld.html", kSupportSite, (v >> 8) & 15,
             (v >> 4) & 15, v & 15);
}

// ---- the magnifier ---------------------------------------------------------------------------------------

// The magnifier lives in the interface layer; it installs its toggle here.
static void (*s_magnifiertoggle)(void) = nullptr;

// Passing null removes the toggle, after which "magnifier" does nothing.
void nox_setmagnifierhook(void (*toggle)(void)) { s_magnifiertoggle = toggle; }

static void *m_magnifier(t_object *, t_symbol *, long, t_atom *)
{
    if (s_magnifiertoggle)
        s_magnifiertoggle();
    return nullptr;
}

// ---- binding ---------------------------------------------------------------------------------------------

void nox_bind_appcmds(t_noxclass *c)
{
    // L binds a gimme handler, R a gimmeback handler that fills a return atom, and D a private
    // handler with its own argument list.
    const long L = atomtype_gimme, R = atomtype_gimmeback, D = atomtype_private;
    // In binding order. "about", "noxwindow" and "showclue" are bound by the modules that build
    // their windows; "editor", "extra" and the folder lists by the extras group; "updatemenu" by
    // the menus group. "magnifier" calls the toggle the interface layer installs.
    for (const char *n : {"newpatcher", "newjpatcher", "newproj"})
        class_addmethod(c, as_method(m_nothing), n, L, 0);
    class_addmethod(c, as_method(m_newtable), "newtable", L, 0);
    for (const char *n : {"newtimeline", "template", "templatebyname"})
        class_addmethod(c, as_method(m_nothing), n, L, 0);
    for (const char *n : {"runtime_newtext", "newtext"})
        class_addmethod(c, as_method(m_newtext), n, L, 0);
    class_addmethod(c, as_method(m_nothing), "newfromclipboard", L, 0);
    class_addmethod(c, as_method(m_open), "open", L, 0);
    class_addmethod(c, as_method(m_openastext), "openastext", L, 0);
    class_addmethod(c, as_method(m_open), "jopen", L, 0);
    class_addmethod(c, as_method(m_openrecent), "openrecent", L, 0);
    class_addmethod(c, as_method(m_recentbyname), "recentbyname", L, 0);
    class_addmethod(c, as_method(m_openrecent), "openrecentproject", L, 0);
    class_addmethod(c, as_method(m_recentbyname), "recentprojectbyname", L, 0);
    class_addmethod(c, as_method(m_midisetup), "midisetup", L, 0);
    class_addmethod(c, as_method(m_nothing), "install", L, 0);
    class_addmethod(c, as_method(m_resume), "resume", L, 0);
    // Bound with no argument types, matching m_optionsdirty, which takes only the object.
    class_addmethod(c, as_method(m_optionsdirty), "optionsdirty", 0);
    for (const char *n : {"traceenable", "tracedisable", "tracestep", "tracecontinue", "traceabort", "tracepause"})
        class_addmethod(c, as_method(m_nothing), n, L, 0);
    class_addmethod(c, as_method(m_nothing), "traceautostep", atomtype_long, 0);
    class_addmethod(c, as_method(m_extrabyname), "extrabyname", L, 0);
    class_addmethod(c, as_method(m_hidesubs), "hidesubs", L, 0);
    class_addmethod(c, as_method(m_window), "window", R, 0);
    class_addmethod(c, as_method(m_window), "subwindow", R, 0);
    class_addmethod(c, as_method(m_closeall), "closeall", L, 0);
    for (const char *n : {"cascade", "tilehorizontally", "tilevertically"})
        class_addmethod(c, as_method(m_nothing), n, L, 0);
    class_addmethod(c, as_method(m_minimizeall), "minimizeall", L, 0);
    class_addmethod(c, as_method(m_magnifier), "magnifier", L, 0);
    class_addmethod(c, as_method(m_nothing), "restoreall", L, 0);
    class_addmethod(c, as_method(m_bringalltofront), "bringalltofront", L, 0);
    class_addmethod(c, as_method(m_listrecent), "listrecent", D, 0);
    class_addmethod(c, as_method(m_listrecentprojects), "listrecentprojects", D, 0);
    class_addmethod(c, as_method(m_listcolors), "listcolors", D, 0);
    class_addmethod(c, as_method(m_listfonts), "listfonts", D, 0);
    class_addmethod(c, as_method(m_listwindows), "listwindows", D, 0);
    class_addmethod(c, as_method(nox_updatecommand), "updatecommand", D, 0);
    // Takes a single long, which m_snaptogrid receives as v.
    class_addmethod(c, as_method(m_snaptogrid), "snaptogrid", atomtype_long, 0);
    class_addmethod(c, as_method(m_preferences), "preferences", L, 0);
    for (const char *n : {"debugpanel", "filepreferences", "defaults"})
        class_addmethod(c, as_method(m_nothing), n, L, 0);
    for (const char *n : {"showdoc", "opendoc"})
        class_addmethod(c, as_method(m_showdoc), n, L, 0);
    class_addmethod(c, as_method(m_openweb), "openweb", L, 0);
    for (const char *n : {"docintro", "docnew"})
        class_addmethod(c, as_method(m_docfile), n, L, 0);
    class_addmethod(c, as_method(m_doctesting), "doctesting", L, 0);
    for (const char *n : {"docstage", "shortcuts", "keycommands", "noxindex", "vogindex", "qvrindex"})
        class_addmethod(c, as_method(m_docfile), n, L, 0);
    class_addmethod(c, as_method(m_showwelcomescreen), "showwelcomescreen", L, 0);
    // Key-command bindings are added after all the application commands.
    nox_bind_keycommands(c);
}
