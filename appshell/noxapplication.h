/* The application: the toolkit's application object (NoxApplication) that starts and stops the
 * kernel and opens the files named on the command line, its event timer that runs nox_tick, and
 * the kernel object bound to "noxapplication" that owns the timer and runs nested message loops.
 * Main thread only. */
#ifndef NOX_APPSHELL_NOXAPPLICATION_H
#define NOX_APPSHELL_NOXAPPLICATION_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "core/kernel/kernel_types.h"

class NoxApplication;

/* The event timer: every "eventinterval" ms of nox it runs one tick. */
class NoxApplicationTimer : public juce::Timer {
public:
    ~NoxApplicationTimer() override = default;
    void timerCallback() override;
};

/* The kernel object of class "noxapplication" (name space "nobox"), one per process. */
typedef struct _noxapplication {
    t_object ob;
    long depth;                       /* nested message loops running now */
    NoxApplicationTimer *timer;       /* null until first needed */
    NoxApplication *application;      /* the toolkit application (null in tests) */
} t_noxapplication;

/* The command line's arguments joined with single blanks (null when there were none). */
extern char *g_noxapp_commandline;

/* Registers the class, makes the object, keeps the application and starts the timer. Answers
 * the object. */
t_noxapplication *noxapplication_init(NoxApplication *app);
void noxapplication_initclass(void);
void *noxapplication_new(void);
void noxapplication_free(t_noxapplication *x);
/* (Re)starts the timer with nox's "eventinterval". */
void noxapplication_setupeventtimer(t_noxapplication *x);
void noxapplication_destroyeventtimer(t_noxapplication *x);
/* A nested message loop, until the matching quit. Answers 0. */
long noxapplication_run(t_noxapplication *x);
/* Ends the innermost nested loop; at depth 0 a non-zero flag quits the application. Answers 0. */
long noxapplication_quit(t_noxapplication *x, long flag);
long noxapplication_notify(t_noxapplication *x, t_symbol *s, t_symbol *msg, void *sender, void *data);

/* Installs what the kernel needs of the application before start-up: the layers' start-up steps,
 * the scheduler's overdrive switch, the debugger's loop hooks and the tick. */
void noxapplication_installhooks(void);

/* The argument as a full path: a relative one is taken from the process's working directory (on
 * Linux a command line names files relative to it), ".." and "." are folded; an absolute one, or
 * one whose working directory cannot be had, is answered as given. */
std::string noxapp_fullpath(const std::string &text);

/* Opens each argument as a file: "-psn_" process numbers are skipped, one pair of enclosing quotes
 * is removed, a relative path is made full against the working directory (also for the files that
 * a second start hands to this one), an unresolvable path writes "Nox: unable to open %s" to the system log; an opened
 * file cancels the welcome screen. */
void noxapp_processcommandline(const juce::StringArray &args);

/* The application object. */
class NoxApplication : public juce::JUCEApplication, public juce::FocusChangeListener {
public:
    NoxApplication() = default;
    ~NoxApplication() override = default;

    void initialise(const juce::String &commandLine) override;
    void shutdown() override;
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override { return "6.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String &commandLine) override;
    void systemRequestedQuit() override;

    /* Texts of the application menu (menus read them). */
    juce::String getServicesMenuItem();
    juce::String getHideApplicationMenuItem();
    juce::String getHideOthersMenuItem();
    juce::String getShowAllMenuItem();
    juce::String getQuitApplicationMenuItem();
    void registerFileAssociations() {}
    void registerFileAssociation(const juce::String &, const juce::String &, long, long) {}

    void globalFocusChanged(juce::Component *focused) override;

    void processCommandLine(const juce::StringArray &args) { noxapp_processcommandline(args); }

private:
    bool inBackground = false;
    bool started = false;
};

#endif
