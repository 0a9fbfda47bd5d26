// The application object, its event timer, the object bound to "noxapplication" with its nested
// message loops, and the command line.
#include "appshell/noxapplication.h"
#include "appshell/NoxFileDialog.h"
#include "appshell/NoxMenuModel.h"
#include "appshell/NoxWindows.h"
#include "appshell/xqueue_wake.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "core/shell/post.h"
#include "core/shell/startup.h"
#include "core/shell/trace.h"
#include "jpatcherlib/model/wiretap.h"
#include "internals/model_startup.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/ui/toolkit_alert.h"
#include "jpatcherlib/ui/toolkit_panels.h"
#include "jpatcherlib/ui/toolkit_platform.h"
#include "jpatcherlib/ui/ui_startup.h"
#include "noxremote/noxserver.h"
#include "timing/systimer.h"

// Set only by initialise, to a copy made with sysmem_newptr, and nothing in this file frees it; it
// stays null when the arguments join to an empty string or the copy cannot be allocated.
char *g_noxapp_commandline = nullptr;

namespace {

// Lives from the start of initialise to the end of shutdown (see appshell/xqueue_wake.h).
std::unique_ptr<XQueueWake> s_xqueue_wake;

// Casts any function through a plain void function pointer to the kernel's method type, so
// class_new and class_addmethod accept functions of any signature; the kernel calls them with the
// argument types given at registration.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

// Set once the class is registered; a failed class_new leaves it null, so a later
// noxapplication_initclass tries again.
t_noxclass *s_class = nullptr;

t_noxapplication *app_object()
{
    // Reads the symbol's thing slot, which noxapplication_new fills; null before the object is
    // made.
    return reinterpret_cast<t_noxapplication *>(S("noxapplication")->thing);
}

// The debugger's nested loop and its end (quit with 0 only ever ends a nested loop).
void debug_run()
{
    // Before the object exists, the debugger's run and quit do nothing.
    if (t_noxapplication *x = app_object())
        noxapplication_run(x);
}
void debug_quit()
{
    // With flag 0, a call at depth 0 leaves the application running, so this can end a nested loop
    // but never the process.
    if (t_noxapplication *x = app_object())
        noxapplication_quit(x, 0);
}
// Reads g_nox_quit through an atomic reference; any non-zero value counts as quitting.
long debug_quitting() { return std::atomic_ref<char>(g_nox_quit).load() != 0; }

// Tells every window that the process became active (1) or inactive (0).
void notify_processactive(long active)
{
    // Does nothing when the window class is not loaded or lacks the method; the class's method
    // gets the flag packed into its pointer argument, not a window.
    if (t_noxclass *c = class_getifloaded(S("nobox"), S("jwind")))
        if (method m = class_method(c, S("notifyprocessactive")))
            m(reinterpret_cast<void *>(static_cast<t_ptr_int>(active)));
}

std::string filled(const char *format, const juce::String &name)
{
    // sprintf_tr writes at most the buffer's size, so a long application name is cut at 1024
    // bytes.
    char buf[1024];
    sprintf_tr(buf, sizeof buf, format, name.toRawUTF8());
    return buf;
}

} // namespace

// ---- the timer ---------------------------------------------------------------------------------------

void NoxApplicationTimer::timerCallback() { nox_tick(); }

// ---- the object bound to "noxapplication" -----------------------------------------------------------

void noxapplication_initclass(void)
{
    if (s_class)
        return;
    t_noxclass *c = class_new("noxapplication", M(noxapplication_new), M(noxapplication_free),
                              sizeof(t_noxapplication), nullptr, 0);
    if (!c)
        return;
    class_addmethod(c, M(noxapplication_run), "run", atomtype_private, 0);
    class_addmethod(c, M(noxapplication_quit), "quit", atomtype_private, 0);
    class_addmethod(c, M(noxapplication_notify), "notify", atomtype_private, 0);
    // Registering under "nobox" lets object_new in noxapplication_init build the object through
    // noxapplication_new.
    class_register(S("nobox"), c);
    s_class = c;
}

void *noxapplication_new(void)
{
    auto *x = static_cast<t_noxapplication *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->depth = 0;
    x->timer = nullptr;
    x->application = nullptr;
    // Binding the symbol is how app_object and noxapplication_init find the object; a second
    // object would take over the binding.
    S("noxapplication")->thing = &x->ob;
    // Attaching to nox delivers nox's notifications to noxapplication_notify, which restarts the
    // timer when "eventinterval" changes.
    if (t_object *nox = nox_get())
        object_attach_byptr(x, nox);
    return x;
}

// The object and its timer live as long as the process.
void noxapplication_free(t_noxapplication *) {}

void noxapplication_destroyeventtimer(t_noxapplication *) {}

t_noxapplication *noxapplication_init(NoxApplication *app)
{
    noxapplication_initclass();
    // An existing object is reused: its application is replaced and its timer restarted, so
    // calling init twice makes no second object.
    if (t_noxapplication *made = app_object()) {
        made->application = app;
        noxapplication_setupeventtimer(made);
        return made;
    }
    auto *x = static_cast<t_noxapplication *>(object_new(S("nobox"), S("noxapplication")));
    if (!x)
        return nullptr;
    x->application = app;
    noxapplication_setupeventtimer(x);
    return x;
}

void noxapplication_setupeventtimer(t_noxapplication *x)
{
    if (!x)
        return;
    // A value below 1 is raised to 1, so an eventinterval of 0 or -5 gives a 1 ms timer;
    // startTimer on a running timer restarts it with the new interval.
    t_atom_long ms = object_attr_getlong(nox_get(), S("eventinterval"));
    if (ms < 1)
        ms = 1;
    // Made lazily and never deleted, since free and destroyeventtimer do nothing.
    if (!x->timer)
        x->timer = new NoxApplicationTimer();
    x->timer->startTimer(static_cast<int>(ms));
}

long noxapplication_run(t_noxapplication *x)
{
    // Each loop keeps its own depth and runs while the depth still equals it: an outer run at
    // depth 1 and an inner one at depth 2 end one at a time, the inner on the first quit and the
    // outer on the second.
    long mine = ++x->depth;
    auto *mm = juce::MessageManager::getInstance();
    while (x->depth == mine) {
        // Dispatches in slices of up to 10 ms; a false answer means the toolkit has been told to
        // quit, and the loop ends without changing depth.
        if (!mm->runDispatchLoopUntil(10))
            break; // the application is quitting
        juce::Timer::callPendingTimersSynchronously(); // runs nox_tick when due
    }
    return 0;
}

long noxapplication_quit(t_noxapplication *x, long flag)
{
    // Any open nested loop is ended regardless of the flag; only at depth 0 is the flag tested,
    // through its low 16 bits.
    if (x->depth > 0)
        x->depth--;
    else if (static_cast<short>(flag))
        juce::JUCEApplicationBase::quit();
    return 0;
}

long noxapplication_notify(t_noxapplication *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    // Only nox's own attr_modified notifications with an attribute object are handled; the
    // attribute answers its name to "getname".
    if (msg != S("attr_modified") || !sender || sender != nox_get() || !data)
        return 0;
    auto *name = static_cast<t_symbol *>(object_method(data, S("getname")));
    if (name == S("eventinterval"))
        noxapplication_setupeventtimer(x);
    return 0;
}

void noxapplication_installhooks(void)
{
    nox_startup_register_kernel();
    nox_startup_register_model();
    nox_startup_register_ui();
    toolkit_alert_install();
    toolkit_platform_install();
    toolkit_panels_install();
    noxmenumodel_install();
    noxwindows_install();
    noxfiledialog_install();
    nox_setpreempthook(sched_preempt);
    static const t_msg_debug_hooks hooks = {debug_run, debug_quit, debug_quitting, tracing_ended};
    msg_debug_sethooks(&hooks);
    trace_setredrawhook(wiretap_redraw);
    vurt_settickfn(nox_tick);
}

// ---- the command line --------------------------------------------------------------------------------

std::string noxapp_fullpath(const std::string &text)
{
    // The empty string and absolute paths come back unchanged; e.g. "a/../b.nox" with /tmp as
    // working directory gives "/tmp/b.nox".
    if (text.empty() || text[0] == '/')
        return text;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(text, ec);
    return ec ? text : p.lexically_normal().string();
}

void noxapp_processcommandline(const juce::StringArray &args)
{
    for (const juce::String &arg : args) {
        juce::String t = arg.trim();
        // One enclosing pair is removed: "\"x y\"" becomes "x y"; a lone quote character, of
        // length 1, is kept.
        if (t.length() >= 2 && t.startsWithChar('"') && t.endsWithChar('"'))
            t = t.substring(1, t.length() - 1);
        std::string text = t.toStdString();
        long a = 0, b = 0;
        // Both numbers must parse, e.g. "-psn_0_123"; a bare "-psn_" is treated as a file.
        if (sscanf(text.c_str(), "-psn_%ld_%ld", &a, &b) == 2)
            continue; // the process serial number the system passes
        short path = 0;
        char name[MAX_PATH_CHARS] = "";
        std::string full = text.empty() ? text : noxapp_fullpath(text);
        // A non-zero answer from path_frompathname, or an empty file name, counts as unresolvable.
        if (full.empty() || path_frompathname(full.c_str(), &path, name) || !name[0]) {
            cpost("Nox: unable to open %s\n", text.c_str());
            continue;
        }
        // A successful load cancels the welcome, which is how nox_prewelcome at the end of
        // initialise skips the welcome screen.
        if (dropload(name, path))
            nox_cancelwelcome();
    }
}

// ---- the application object -------------------------------------------------------------------------

void NoxApplication::initialise(const juce::String &)
{
    // Quitting here happens before started is set, so shutdown skips nox_shutdown and the menu and
    // look-and-feel teardown.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty()) {
        fputs("Nox: no display available (set DISPLAY, or run under xvfb-run)\n", stderr);
        setApplicationReturnValue(1);
        quit();
        return;
    }
    // From the first window on: X events left in the X library's queue are handled.
    s_xqueue_wake = std::make_unique<XQueueWake>();
    juce::Desktop::getInstance().addFocusChangeListener(this);
    juce::StringArray args = getCommandLineParameterArray();
    juce::String joined = args.joinIntoString(" ");
    if (joined.isNotEmpty()) {
        const char *utf8 = joined.toRawUTF8();
        const size_t size = strlen(utf8) + 1;
        // Copies the terminator too; noxserver still gets the text when the copy cannot be
        // allocated.
        g_noxapp_commandline = static_cast<char *>(sysmem_newptr(static_cast<long>(size)));
        if (g_noxapp_commandline)
            memcpy(g_noxapp_commandline, utf8, size);
        noxserver_setcommandline(utf8); // searched for "/sms <port>" when the peer is first asked for
    }
    started = true;
    // Hooks go in before nox_startup; noxapplication_init comes after it, since it attaches to
    // nox_get() and reads nox's "eventinterval".
    noxapplication_installhooks();
    noxlookandfeel_install(); // before the start-up, whose default font name must reach it
    nox_startup();
    noxapplication_init(this);
    processCommandLine(args);
    // The welcome screen, unless a file of the command line was opened.
    nox_prewelcome();
}

void NoxApplication::shutdown()
{
    // The listener removal and toolkit_panels_free run even when initialise ended early.
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    toolkit_panels_free();
    if (started) {
        nox_shutdown();
        noxmenumodel_shutdown(); // the menus release the toolkit's objects before it goes
        noxlookandfeel_uninstall();
    }
    // Released after everything else, matching its life from the start of initialise.
    s_xqueue_wake.reset();
}

const juce::String NoxApplication::getApplicationName() { return juce::String::fromUTF8(g_nox_appname); }

void NoxApplication::anotherInstanceStarted(const juce::String &commandLine)
{
    // Tokens are split with their quotes preserved; noxapp_processcommandline then removes one
    // enclosing pair.
    processCommandLine(juce::StringArray::fromTokens(commandLine, true));
}

void NoxApplication::systemRequestedQuit()
{
    // The quit goes through nox's own "quit" message; without nox the request is ignored.
    if (t_object *nox = nox_get())
        typedmess(nox, S("quit"), 0, nullptr);
}

juce::String NoxApplication::getServicesMenuItem() { return String_tr("Services"); }
juce::String NoxApplication::getHideApplicationMenuItem() { return filled("Hide %s", getApplicationName()); }
juce::String NoxApplication::getHideOthersMenuItem() { return String_tr("Hide Others"); }
juce::String NoxApplication::getShowAllMenuItem() { return String_tr("Show All"); }
juce::String NoxApplication::getQuitApplicationMenuItem() { return filled("Quit %s", getApplicationName()); }

void NoxApplication::globalFocusChanged(juce::Component *)
{
    // Only a change of state notifies: since inBackground starts false, the first notification is
    // a move to the background, and focus changes within one state send nothing.
    bool foreground = juce::Process::isForegroundProcess();
    if (foreground && inBackground) {
        inBackground = false;
        notify_processactive(1);
    } else if (!foreground && !inBackground) {
        inBackground = true;
        juce::PopupMenu::dismissAllActiveMenus(); // the temporary windows
        notify_processactive(0);
    }
}
