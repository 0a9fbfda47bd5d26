// The end-to-end test driver: boots the system without windows, opens one patcher file as the
// application opens a file named on its command line, runs the main-thread tick on a virtual
// clock until nothing is left to do (or for a given logical time) and prints every console row
// to standard output as "kind: text" ("kind: name: text" when the row names an object).
//
//   patch_driver [--time MS] [--log] [--save FILE] [--require WHAT]... [--keydown K]... PATCHER
//   patch_driver --help      (the options, on standard output; exit status 0)
//
// --time MS    stop after MS milliseconds of logical time (default: run until idle)
// --log        also print the system log's lines, as "log: text", among the rows
// --system-heap
//              every block from the system allocator instead of the kernel's small-block heap
//              (sysmem_smallheap_bypass), so that an address checker sees each free at once
// --save FILE  after the run, write the top patcher to FILE with the patcher's own writer
// --require W  run only when W is built: a box class ("newobj"), or CLASS:MESSAGE (the class, of
//              "box" or "nobox", answers the message); otherwise print
//              "skipped: W is not built" and exit 77, which the test runner reports as skipped
// --keydown K, --keyup K
//              after the file ran, a key press (release) as the patcher window reports one:
//              K is "CHARACTER,CODE,FLAGS,INDEPENDENT", four integers (nox_unicodekeydown)
// --open FILE  after the file ran, the application is asked to open FILE (named relative to the
//              patcher's folder) as a document dropped on it (dropload)
// --interface FILE
//              before the file opens, the menus and commands are loaded from the interface file
//              FILE (named relative to the patcher's folder), as the application's start-up does
// --menubar    after the file ran, posts the titles of the menu bar that shows, as
//              "menubar: TITLE, TITLE, ..." (the application menu first, in brackets)
// --menu TITLE,N
//              after the file ran, chooses item N (1-based) of the showing bar's menu TITLE as the
//              menu system does when the user chooses it
// Events (--keydown, --keyup, --open, --menubar, --menu) are given in the order of the command line, each followed
// by a run of the tick loop.
//
// The patcher file's folder, wherever it appears in a printed row, is printed as "<folder>/".
//
// Exit status: 0 the file opened (or --help), 1 it did not (the reason is printed), 2 bad usage
// (what is wrong and the usage line on standard error), 3 the 30-second wall-clock guard stopped
// the run, 77 a requirement is missing.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/files/loader.h"
#include "core/shell/keyevent.h"
#include "core/files/path.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/console.h"
#include "core/shell/jcommand.h"
#include "core/shell/jm.h"
#include "core/shell/jmenu.h"
#include "core/shell/sysmenu.h"
#include "core/shell/post.h"
#include "core/shell/startup.h"
#include "internals/model_startup.h"
#include "internals/operators.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/test_classes.h"
#include "tests/support/test_kernel.h"
#include "tests/support/tick_loop.h"

namespace {

constexpr double kGuardSeconds = 30.0;

enum Exit { EXIT_OPENED = 0, EXIT_NOTOPENED = 1, EXIT_USAGE = 2, EXIT_GUARD = 3, EXIT_SKIPPED = 77 };

// An event handed to the system after the file ran.
struct Event {
    enum Kind { keydown, keyup, open, menubar, menu } kind;
    t_atom_long values[4];
    std::string file;
};

struct Options {
    std::vector<Event> events;
    double time = -1;
    bool log = false;
    std::string save;
    std::string file;
    std::vector<std::string> require;
    std::string interface;
    bool systemheap = false;
};

// The hard stop: a tick that never returns (a clock or call that loops inside one tick) is not seen
// by the loop's own guard, which looks at the clock between ticks.
void hard_stop(int)
{
    static const char text[] = "patch_driver: stopped: a tick did not return\n";
    ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
    _exit(EXIT_GUARD);
}

const char kUsage[] = "usage: patch_driver [--time MS] [--log] [--system-heap] [--save FILE] [--require WHAT]... "
                      "[--keydown K] [--keyup K] [--open FILE] [--interface FILE] [--menubar] "
                      "[--menu TITLE,N]... PATCHER\n";

const char kHelp[] =
    "Runs one patcher file without a display and prints every console row as \"kind: text\".\n"
    "\n"
    "  --time MS          stop after MS milliseconds of logical time (default: run until idle)\n"
    "  --log              also print the system log's lines, as \"log: text\"\n"
    "  --system-heap      take every block from the system's allocator, not the kernel's small-block\n"
    "                     heap, so a memory checker sees each block's own life\n"
    "  --save FILE        after the run, write the top patcher to FILE\n"
    "  --require WHAT     run only when WHAT is built: a box class, or CLASS:MESSAGE (else exit 77)\n"
    "  --keydown K        after the run, a key press: K is CHARACTER,CODE,FLAGS,INDEPENDENT\n"
    "  --keyup K          the same for a key release\n"
    "  --open FILE        after the run, open FILE (relative to the patcher's folder) as a dropped file\n"
    "  --interface FILE   load the menus and commands of the interface file FILE first\n"
    "  --menubar          after the run, post the titles of the menu bar\n"
    "  --menu TITLE,N     after the run, choose item N (from 1) of the menu TITLE\n"
    "  --help             this text\n"
    "\n"
    "Exit status: 0 the file opened, 1 it did not, 2 bad usage, 3 the 30-second guard stopped the\n"
    "run, 77 a requirement is missing.\n";

// "CHARACTER,CODE,FLAGS,INDEPENDENT": four integers.
bool parse_key(const char *text, t_atom_long *values)
{
    for (int i = 0; i < 4; i++) {
        char *end = nullptr;
        values[i] = std::strtoll(text, &end, 10);
        if (end == text || *end != (i < 3 ? ',' : '\0'))
            return false;
        text = end + 1;
    }
    return true;
}

// What an option must be followed by, for the usage error when it is missing or malformed.
const char *option_needs(const std::string &option)
{
    if (option == "--time")
        return "a number of milliseconds";
    if (option == "--require")
        return "a box class or CLASS:MESSAGE";
    if (option == "--keydown" || option == "--keyup")
        return "CHARACTER,CODE,FLAGS,INDEPENDENT (four integers)";
    if (option == "--menu")
        return "TITLE,N with N a whole number from 1";
    return "a file name";
}

// Reads the command line into o. Answers "" when it is good, else what is wrong with it.
std::string parse_args(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool takes_value = a == "--time" || a == "--save" || a == "--require" || a == "--keydown" ||
                           a == "--keyup" || a == "--open" || a == "--interface" || a == "--menu";
        if (takes_value && i + 1 >= argc)
            return a + " needs " + option_needs(a);
        std::string bad = takes_value ? a + " needs " + option_needs(a) + ", not \"" + argv[i + 1] + "\"" : "";
        if (a == "--time") {
            char *end = nullptr;
            o.time = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end || !(o.time >= 0))
                return bad;
        } else if (a == "--log") {
            o.log = true;
        } else if (a == "--system-heap") {
            o.systemheap = true;
        } else if (a == "--save") {
            o.save = argv[++i];
        } else if (a == "--require") {
            o.require.push_back(argv[++i]);
        } else if (a == "--keydown" || a == "--keyup") {
            Event e{a == "--keydown" ? Event::keydown : Event::keyup, {}, {}};
            if (!parse_key(argv[++i], e.values))
                return bad;
            o.events.push_back(e);
        } else if (a == "--open") {
            o.events.push_back(Event{Event::open, {}, argv[++i]});
        } else if (a == "--interface") {
            o.interface = argv[++i];
        } else if (a == "--menubar") {
            o.events.push_back(Event{Event::menubar, {}, {}});
        } else if (a == "--menu") {
            Event e{Event::menu, {}, argv[++i]};
            size_t comma = e.file.rfind(',');
            char *end = nullptr;
            if (comma == std::string::npos || comma == 0)
                return bad;
            e.values[0] = std::strtoll(e.file.c_str() + comma + 1, &end, 10);
            if (end == e.file.c_str() + comma + 1 || *end || e.values[0] < 1)
                return bad;
            e.file.erase(comma);
            o.events.push_back(e);
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option " + a;
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            return "one patcher file only (" + o.file + " and " + a + " given)";
        }
    }
    return o.file.empty() ? "no patcher file given" : "";
}

// ---- output --------------------------------------------------------------------------------------

const char *kind_name(long kind)
{
    switch (kind) {
    case POST_KIND_ERROR: return "error";
    case POST_KIND_WARNING: return "warning";
    case POST_KIND_BUG: return "bug";
    default: return "post";
    }
}

// The patcher file's folder, absolute, with a trailing separator: printed as "<folder>/", so that
// an output naming files beside the patcher is the same in every checkout.
std::string g_folder;

void print_line(const char *kind, const char *name, const char *text)
{
    std::string t = text ? text : "";
    if (!t.empty() && t.back() == '\n')
        t.pop_back();
    for (size_t at = g_folder.empty() ? std::string::npos : t.find(g_folder); at != std::string::npos;
         at = t.find(g_folder, at + 9))
        t.replace(at, g_folder.size(), "<folder>/");
    if (name && *name)
        std::printf("%s: %s: %s\n", kind, name, t.c_str());
    else
        std::printf("%s: %s\n", kind, t.c_str());
}

void row_hook(long kind, t_symbol *name, const char *text)
{
    print_line(kind_name(kind), name ? name->name : nullptr, text);
}

// Set while the log tap empties the console, so nothing re-enters it.
thread_local bool t_in_tap = false;

void log_tap(const char *text)
{
    if (t_in_tap)
        return;
    t_in_tap = true;
    // Rows posted before this entry come first; the console can only be emptied on the main thread.
    if (systhread_ismainthread())
        jnoxwindow_drain();
    print_line("log", nullptr, text);
    std::fflush(stdout);
    t_in_tap = false;
}

// ---- start-up ------------------------------------------------------------------------------------

// START-UP CALLS NOT YET IN THE START-UP TABLE. Each call below stands in for a step of the
// table until the layer that owns it binds the step itself (nox_startup_register_model runs after
// these and replaces them then):
//   "jpatcher_api_init": the patcher library's start-up; until it exists, its symbols and the
//                        patcher class (and, once the object box is merged, the box classes:
//                        jnewobj_initclass and jbogus_initclass, which the library's start-up
//                        table calls when it exists).
//   "obj2_init":         the operator classes.
void bind_pending_steps()
{
    nox_startup_bind("jpatcher_api_init", [] {
        jpatcher_syms_init();
        jpatcher_initclass();
    });
    nox_startup_bind("obj2_init", obj2_init);
}

void boot()
{
    nox_tickloop_install(0);
    nox_startup_register_kernel();
    bind_pending_steps();
    nox_startup_register_model();
    nox_startup_headless();
    nox_test_classes_init();
    // The console takes over the lines posted during start-up; its rows are printed from here on.
    jnoxwindow_setrowhook(row_hook);
    jnoxwindow_getinstance();
}

// A requirement: a box class that is registered (never loaded for the question), or a class of
// either name space that answers a message.
bool built(const std::string &what)
{
    size_t colon = what.find(':');
    t_symbol *cls = gensym(what.substr(0, colon).c_str());
    t_noxclass *c = class_getifloaded(gensym("box"), cls);
    if (colon == std::string::npos)
        return c != nullptr;
    if (!c)
        c = class_getifloaded(gensym("nobox"), cls);
    return c && class_fastmess(c, gensym(what.substr(colon + 1).c_str())) != nullptr;
}

// ---- the file ------------------------------------------------------------------------------------

// Opens the file as the application opens one named on its command line: the name becomes a
// folder id and a file name, then the loader makes the document and it is made visible.
t_object *open_file(const std::string &given)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(given, ec);
    std::string full = ec ? given : p.lexically_normal().string();
    short path = 0;
    char name[MAX_PATH_CHARS] = {};
    if (full.size() >= MAX_PATH_CHARS || path_frompathname(full.c_str(), &path, name) != 0) {
        cpost("Nox: unable to open %s\n", given.c_str());
        return nullptr;
    }
    auto *doc = static_cast<t_object *>(fileload(name, path));
    if (doc && zgetfn(doc, gensym("vis")))
        object_method(doc, gensym("vis"));
    return doc;
}

// A file named relative to the patcher's folder, as a folder id and a file name; false when the
// folder cannot be had.
bool beside_patcher(const std::string &given, const std::string &patcher, short *path, char *name)
{
    std::error_code ec;
    std::filesystem::path base = std::filesystem::absolute(patcher, ec).parent_path();
    std::string full = (base / given).lexically_normal().string();
    return full.size() < MAX_PATH_CHARS && path_frompathname(full.c_str(), path, name) == 0;
}

// The menus and commands of an interface file, loaded as the start-up step loads the
// application's own.
void load_interface(const std::string &given, const std::string &patcher)
{
    short path = 0;
    char name[MAX_PATH_CHARS] = {};
    jmenu_install();
    jmenu_init();
    if (!beside_patcher(given, patcher, &path, name) || jmenu_interface_fromjsonfile(name, path) != 0)
        cpost("patch_driver: cannot read the interface file %s\n", given.c_str());
}

// The title of a native menu.
std::string menu_title(t_jm *m)
{
    char text[SYSMENU_TEXTMAX] = {};
    sysmenu_gettitle(m, text);
    return text;
}

void post_menubar()
{
    t_jm_bar *bar = sysmenu_getbar();
    std::string row;
    if (t_jm *app = jm_bar_getappmenu(bar))
        row.append("[").append(menu_title(app)).append("]");
    for (long i = 0; i < jm_bar_menucount(bar); i++) {
        if (!row.empty())
            row.append(", ");
        row.append(menu_title(jm_bar_getmenu(bar, i)));
    }
    post("menubar: %s", row.c_str());
}

// Chooses an item of the showing bar as the menu system does: its command id is processed.
void choose_menu_item(const std::string &title, t_atom_long position)
{
    t_jm_bar *bar = sysmenu_getbar();
    for (long i = -1; i < jm_bar_menucount(bar); i++) {
        t_jm *m = i < 0 ? jm_bar_getappmenu(bar) : jm_bar_getmenu(bar, i);
        if (!m || menu_title(m) != title)
            continue;
        t_jm *item = jm_getitem(m, static_cast<long>(position));
        if (item && item->m_cmdid)
            jmenu_process(item->m_cmdid, nullptr);
        else
            cpost("patch_driver: no item %lld in menu %s\n", static_cast<long long>(position), title.c_str());
        return;
    }
    cpost("patch_driver: no menu %s in the menu bar\n", title.c_str());
}

// Hands one event to the system as the application would.
void inject(const Event &e, const std::string &patcher)
{
    if (e.kind == Event::menubar) {
        post_menubar();
        return;
    }
    if (e.kind == Event::menu) {
        choose_menu_item(e.file, e.values[0]);
        return;
    }
    if (e.kind == Event::keydown || e.kind == Event::keyup) {
        auto fn = e.kind == Event::keydown ? nox_unicodekeydown : nox_unicodekeyup;
        fn(e.values[0], e.values[1], e.values[2], e.values[3]);
        return;
    }
    short path = 0;
    char name[MAX_PATH_CHARS] = {};
    if (!beside_patcher(e.file, patcher, &path, name)) {
        cpost("Nox: unable to open %s\n", e.file.c_str());
        return;
    }
    dropload(name, path);
}

// Writes the patcher with its own writer: its dictionary as JSON text.
bool save_patcher(t_object *patcher, const std::string &file)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(file, ec);
    if (object_classname(patcher) != gensym("jpatcher") || ec || !p.has_filename()) {
        cpost("patch_driver: cannot save to %s\n", file.c_str());
        return false;
    }
    std::string folder = p.parent_path().string();
    std::string leaf = p.filename().string();
    short path = 0;
    char ignored[MAX_PATH_CHARS] = {};
    if (folder.size() >= MAX_PATH_CHARS || leaf.size() >= MAX_FILENAME_CHARS ||
        path_frompathname(folder.c_str(), &path, ignored) != 0) {
        cpost("patch_driver: cannot save to %s\n", file.c_str());
        return false;
    }
    t_dictionary *d = dictionary_new();
    if (!d)
        return false;
    bool ok = jpatcher_appendtodictionary(reinterpret_cast<t_jpatcher *>(patcher), d) == NOX_ERR_NONE &&
              dictionary_write(d, leaf.c_str(), path) == NOX_ERR_NONE;
    object_free(d);
    if (!ok)
        cpost("patch_driver: cannot save to %s\n", file.c_str());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return EXIT_OPENED;
        }
    Options o;
    std::string wrong = parse_args(argc, argv, o);
    if (!wrong.empty()) {
        std::fprintf(stderr, "patch_driver: %s\n%s(patch_driver --help lists the options)\n", wrong.c_str(), kUsage);
        return EXIT_USAGE;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGALRM, hard_stop);
    alarm(static_cast<unsigned>(kGuardSeconds) + 2);
    if (o.systemheap)
        sysmem_smallheap_bypass(1);
    boot();
    // The start-up's own log lines are left out: they follow the start-up table, not the patcher.
    if (o.log)
        post_setlogtap(log_tap);

    for (const std::string &r : o.require)
        if (!built(r)) {
            std::printf("skipped: %s is not built\n", r.c_str());
            return EXIT_SKIPPED;
        }

    {
        std::error_code ec;
        std::filesystem::path p = std::filesystem::absolute(o.file, ec);
        if (!ec)
            g_folder = p.lexically_normal().parent_path().string() + "/";
    }
    if (!o.interface.empty())
        load_interface(o.interface, o.file);
    t_object *doc = open_file(o.file);
    NoxTickResult run;
    if (doc)
        run = nox_tickloop_run(o.time, kGuardSeconds);
    for (size_t i = 0; doc && run.end != NoxTickEnd::guard && i < o.events.size(); i++) {
        inject(o.events[i], o.file);
        run = nox_tickloop_run(o.time, kGuardSeconds);
    }
    jnoxwindow_drain();

    int status = doc ? EXIT_OPENED : EXIT_NOTOPENED;
    if (run.end == NoxTickEnd::guard) {
        cpost("patch_driver: stopped after %g s of wall-clock time\n", kGuardSeconds);
        status = EXIT_GUARD;
    } else if (doc && !o.save.empty()) {
        if (!save_patcher(doc, o.save))
            status = EXIT_NOTOPENED;
        jnoxwindow_drain();
    }
    // Freeing the patcher runs its objects' free methods too (and, under the sanitizers, checks
    // them); what they post is printed like the rest.
    if (doc && run.end != NoxTickEnd::guard) {
        object_free(doc);
        jnoxwindow_drain();
    }
    std::fflush(stdout);
    post_setlogtap(nullptr);
    jnoxwindow_setrowhook(nullptr);
    if (status == EXIT_GUARD) // the run may still be inside an object: leave without tearing down
        std::_Exit(status);
    // The application's shut-down frees what start-up made, so a leak checker sees only what the
    // run itself left behind.
    nox_shutdown();
    return status;
}
