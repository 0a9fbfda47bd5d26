// The window object and its top-level window (run under xvfb-run; without a display the tests skip
// themselves): the "window" protocol, the close decision with its save questions, the window lines
// of old patcher text, the window list, and the top-level window's cascade, display, resize limits
// and background. The owner is a small recording class, so each rule is seen on its own.
#include <cstring>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/kernel/sysmem.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_objects.h"
#include "core/formats/binbuf.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/outlet.h"
#include "core/kernel/connection.h"
#include "core/kernel/registry.h"
#include "core/kernel/typedmess.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "system/sysalert.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/inout_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/test_kernel.h"

using namespace pvtest;

namespace {

// Runs the toolkit's message loop for ms milliseconds so that posted window work is carried out.
void runloop(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// ---- the recording owner ----

struct Owner {
    t_object ob;
    // The obex pointer, whose place is given to the class with class_obexoffset_set.
    void *obex;
    // The window rectangle the window object is made with: x, y, width, height.
    double windowrect[4];
    // The content rectangle that "size" lines set at exec and that getsize and savewindow read.
    double rect[4];
    char dirty;
    char hscroll, vscroll;
    t_symbol *title, *filename, *name, *filepath, *savefilepath;
    t_object *patcher;
    t_object *window;
    // Counters of calls received from the window object and the answers it will be given:
    // okclose_answer is written back on okclose, refcountoverride and forbid are returned as the
    // method results.
    long recreate_invis, recreate_vis, closes, okclose_answer, okclose_asked, refcountoverride, forbid;
    long saveto_answer, saves;
    // The name of the last saveto call, cut to fit this buffer.
    char savedname[1024];
    long savedfolder, savedflag;
};

// A function-local static, so the class is made once in the process even though each test's SetUp
// asks for it.
t_noxclass *&owner_class()
{
    static t_noxclass *c = nullptr;
    return c;
}

void *owner_new(t_symbol *, long, t_atom *)
{
    // object_alloc can fail; the constructor then hands back null.
    auto *x = static_cast<Owner *>(object_alloc(owner_class()));
    if (!x)
        return nullptr;
    // The symbol attributes start as the empty symbol rather than null, and both scroll flags
    // start on.
    for (t_symbol **s : {&x->title, &x->filename, &x->name, &x->filepath, &x->savefilepath})
        *s = _sym_nothing;
    x->hscroll = x->vscroll = 1;
    // The owner is registered in the nobox namespace under a unique name.
    object_register(_sym_nobox, symbol_unique(), x);
    return x;
}

void owner_free(Owner *x)
{
    // An owner still holding its window object frees it when freed itself.
    if (x->window)
        object_free(x->window);
    object_unregister(x);
}

// The comma expression counts the call and answers null.
void *owner_count(long *field) { return (*field)++, nullptr; }
void *owner_recreate_invis(Owner *x) { return owner_count(&x->recreate_invis); }
void *owner_recreate_vis(Owner *x) { return owner_count(&x->recreate_vis); }
// As a view does: closing frees the window object.
void *owner_close(Owner *x)
{
    // The window pointer is cleared, so owner_free does not free the window again and the tests
    // can see that the close happened.
    x->closes++;
    if (x->window)
        object_free(x->window);
    x->window = nullptr;
    return nullptr;
}
void *owner_okclose(Owner *x, char *, short *answer)
{
    x->okclose_asked++;
    *answer = static_cast<short>(x->okclose_answer);
    return nullptr;
}
// The set value is answered as the method result; nonzero lets a retained window go through the
// full close.
void *owner_refcountoverride(Owner *x) { return reinterpret_cast<void *>(x->refcountoverride); }
void *owner_forbidclose(Owner *x) { return reinterpret_cast<void *>(x->forbid); }
void *owner_saveto(Owner *x, char *name, long folder, long flag)
{
    x->saves++;
    // snprintf cuts a long name to 1023 bytes and always ends it.
    std::snprintf(x->savedname, sizeof x->savedname, "%s", name);
    x->savedfolder = folder;
    x->savedflag = flag;
    return reinterpret_cast<void *>(x->saveto_answer);
}
// Writes ".noxpat" into the caller's buffer, which is then the extension the proposed file names
// carry.
void *owner_getdefext(Owner *, char *ext) { return std::strcpy(ext, ".noxpat"), nullptr; }

void owner_initclass()
{
    if (owner_class())
        return;
    // The constructor takes a gimme list, so object_new and object_new_typed can make it with any
    // arguments.
    t_noxclass *c = class_new("jwtestowner", M(owner_new), M(owner_free), sizeof(Owner), nullptr, atomtype_gimme, 0);
    class_obexoffset_set(c, offsetof(Owner, obex));
    // Each rectangle is a four-element float64 array attribute at its field's offset, so the
    // window object reads and writes it through the attribute calls.
    auto rect = [c](const char *name, long offset) {
        class_addattr(c, attr_offset_array_new(name, S("float64"), 4, 0, nullptr, nullptr, 0, offset));
    };
    auto attr = [c](const char *name, const char *type, long offset) {
        class_addattr(c, attr_offset_new(name, S(type), 0, nullptr, nullptr, offset));
    };
    rect("windowrect", offsetof(Owner, windowrect));
    rect("rect", offsetof(Owner, rect));
    attr("dirty", "char", offsetof(Owner, dirty));
    attr("hashorizscroll", "char", offsetof(Owner, hscroll));
    attr("hasvertscroll", "char", offsetof(Owner, vscroll));
    attr("title", "symbol", offsetof(Owner, title));
    attr("filename", "symbol", offsetof(Owner, filename));
    attr("name", "symbol", offsetof(Owner, name));
    attr("filepath", "symbol", offsetof(Owner, filepath));
    attr("savefilepath", "symbol", offsetof(Owner, savefilepath));
    attr("patcher", "object", offsetof(Owner, patcher));
    // Every method is private: called by name from code, never typed as a message.
    const char P = atomtype_private;
    class_addmethod(c, M(owner_recreate_invis), "recreate_invis", P, 0);
    class_addmethod(c, M(owner_recreate_vis), "recreate_vis", P, 0);
    class_addmethod(c, M(owner_close), "close", P, 0);
    class_addmethod(c, M(owner_okclose), "okclose", P, 0);
    class_addmethod(c, M(owner_refcountoverride), "refcountoverride", P, 0);
    class_addmethod(c, M(owner_forbidclose), "forbidclose", P, 0);
    class_addmethod(c, M(owner_saveto), "saveto", P, 0);
    class_addmethod(c, M(owner_getdefext), "getdefext", P, 0);
    class_register(_sym_nobox, c);
    // Set only after registration, so a later call sees a finished class.
    owner_class() = c;
}

// ---- the reply recorder: an object whose outlet leads to itself ----

struct Recorder {
    t_object ob;
    // The reply outlet that the tests bind to g_thispatcher_out.
    void *out;
    // Held on the heap, made in recorder_new and deleted in recorder_free.
    std::vector<std::string> *lines;
};

t_noxclass *&recorder_class()
{
    static t_noxclass *c = nullptr;
    return c;
}

void *recorder_new()
{
    auto *x = static_cast<Recorder *>(object_alloc(recorder_class()));
    x->out = outlet_new(x, nullptr);
    x->lines = new std::vector<std::string>;
    // The outlet leads back to the recorder itself, so each message sent out of it arrives at
    // recorder_anything.
    outlet_add(static_cast<t_outlet *>(x->out), x);
    return x;
}

void recorder_free(Recorder *x) { delete x->lines; }

void recorder_anything(Recorder *x, t_symbol *s, long argc, t_atom *argv)
{
    // The selector and each atom are joined by single spaces, so a reply reads like "window size
    // 10 20 110 70".
    std::string line = s->name;
    for (long i = 0; i < argc; i++)
        line += " " + nox_test::atom_text(argv[i]);
    x->lines->push_back(line);
}

void recorder_initclass()
{
    if (recorder_class())
        return;
    t_noxclass *c = class_new("jwtestrecorder", M(recorder_new), M(recorder_free), sizeof(Recorder), nullptr, 0);
    class_addmethod(c, M(recorder_anything), "anything", atomtype_gimme, 0);
    class_register(_sym_nobox, c);
    recorder_class() = c;
}

// ---- the save dialog ----

struct SaveDialog {
    // The name proposed by each save dialog, in order of the calls.
    std::vector<std::string> proposed;
    bool cancel = false;
} g_dialog;

short dialog_savefile(char *name, short *path, uint32_t *, const uint32_t *, short, short, const char *defaultname,
                      const char *, const char *, char)
{
    // The default name is recorded when one is given, otherwise the name buffer.
    g_dialog.proposed.push_back(defaultname ? defaultname : name);
    // On cancel, 1 is returned and the name is left alone; otherwise "chosen.noxpat" in path 0 is
    // picked and 0 returned.
    if (g_dialog.cancel)
        return 1;
    std::strcpy(name, "chosen.noxpat");
    *path = 0;
    return 0;
}

// ---- the fixture ----

class JwindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, so that without a display the test is skipped before any class is set up.
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        nox_test_inout_classes_init();
        patcherview_initclass();
        jwind_initclass();
        owner_initclass();
        recorder_initclass();
        // Only the save dialog is hooked; the other two entries are null.
        static const t_filedialog_hooks dialogs = {nullptr, dialog_savefile, nullptr};
        filedialog_sethooks(&dialogs);
        // The dialog record and the alert script are reset so answers queued in one test never
        // reach the next.
        g_dialog = {};
        sysalert_script_reset();
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Freeing the owners frees their window objects too.
        for (Owner *o : owners)
            object_free(o);
        owners.clear();
        filedialog_sethooks(nullptr);
        // The reply binding is cleared so that no later line replies to a freed recorder.
        gensym("g_thispatcher_out")->thing = nullptr;
        if (recorder)
            object_free(recorder);
        // Work the freed windows still have queued runs before the toolkit is shut down by
        // resetting gui.
        runloop(10);
        gui.reset();
    }
    // An owner and its window object (made with the owner's window rectangle).
    Owner *owner(std::initializer_list<double> windowrect = {0., 0., 400., 300.})
    {
        auto *o = static_cast<Owner *>(object_new(_sym_nobox, S("jwtestowner")));
        // The owner's rectangle is filled before the window object is made, since the window
        // object is made from it.
        std::copy(windowrect.begin(), windowrect.end(), o->windowrect);
        t_atom a;
        atom_setobj(&a, o);
        // The window object gets the owner as its only argument.
        o->window = static_cast<t_object *>(object_new_typed(_sym_nobox, S("jwind"), 1, &a));
        owners.push_back(o);
        return o;
    }
    static t_jwind *jw(Owner *o) { return reinterpret_cast<t_jwind *>(o->window); }
    static NoxTopLevelWindow *tw(Owner *o) { return jw(o)->topwindow; }
    // Sends one "window" line, as the view passes it on.
    static void window(Owner *o, const char *text)
    {
        t_atom *av = nullptr;
        long ac = 0;
        // The text is parsed into atoms, which are sent as "window" with the count passed as a
        // pointer, as the view passes it on.
        atom_setparse(&ac, &av, text);
        object_method(o->window, S("window"), nullptr, reinterpret_cast<void *>(ac), av);
        if (av)
            sysmem_freeptr(av);
    }
    static long get(Owner *o, const char *attr) { return static_cast<long>(object_attr_getlong(o->window, S(attr))); }
    // The replies of the get verbs, through a bound reply outlet.
    std::vector<std::string> replies(Owner *o, const char *text)
    {
        // The recorder is made on first use, and the reply outlet is bound only for the one line,
        // so replies to other lines go nowhere.
        if (!recorder)
            recorder = static_cast<Recorder *>(object_new(_sym_nobox, S("jwtestrecorder")));
        gensym("g_thispatcher_out")->thing = static_cast<t_object *>(recorder->out);
        window(o, text);
        gensym("g_thispatcher_out")->thing = nullptr;
        // The replies are copied out and the record cleared, so each call returns only its own
        // line's replies.
        std::vector<std::string> out = *recorder->lines;
        recorder->lines->clear();
        return out;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::vector<Owner *> owners;
    Recorder *recorder = nullptr;
};

// ---- the protocol ----

TEST_F(JwindTest, FlagsAreAppliedByExecWithOneRebuild)
{
    // Flags queue until exec, which applies the whole batch at once: nogrow turns off growing and
    // both scroll bars, noclose makes canclose answer 0, and the owner is rebuilt once, invisible
    // then visible.
    Owner *o = owner();
    ASSERT_NE(o->window, nullptr);
    EXPECT_EQ(get(o, "hasgrow"), 1);
    window(o, "flags nogrow");
    EXPECT_EQ(get(o, "hasgrow"), 1) << "queued until exec";
    window(o, "flags noclose nozoom");
    window(o, "exec");
    EXPECT_EQ(get(o, "hasgrow"), 0);
    EXPECT_EQ(get(o, "hashorizscroll"), 0);
    EXPECT_EQ(get(o, "hasvertscroll"), 0);
    EXPECT_EQ(get(o, "hasclose"), 0);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(o->window, S("canclose"))), 0);
    EXPECT_EQ(o->recreate_invis, 1) << "one native rebuild for the whole batch";
    EXPECT_EQ(o->recreate_vis, 1);
    EXPECT_EQ(jw(o)->pendingcount, 0);
    EXPECT_EQ(replies(o, "getflags"), (std::vector<std::string>{"window flags nogrow noclose nozoom nofloat minimize"}));
}

TEST_F(JwindTest, ZoomQueuesRestoreOrMaximize)
{
    Owner *o = owner();
    // A bare "zoom" queues restore, as "zoom 0" does; "zoom 1" queues maximize.
    window(o, "zoom");
    window(o, "zoom 1");
    window(o, "zoom 0");
    ASSERT_EQ(jw(o)->pendingcount, 3);
    EXPECT_EQ(jw(o)->pendingflags[0], S("restore"));
    EXPECT_EQ(jw(o)->pendingflags[1], S("maximize"));
    EXPECT_EQ(jw(o)->pendingflags[2], S("restore"));
}

TEST_F(JwindTest, QueuedVerbsStopAtTwentyAndAtTheFirstNonSymbol)
{
    Owner *o = owner();
    // Reading stops at the number 3, so only "grow" is queued and "nogrow" is dropped.
    window(o, "flags grow 3 nogrow");
    EXPECT_EQ(jw(o)->pendingcount, 1);
    // Thirty single-verb lines stop at the pending limit.
    for (int i = 0; i < 30; i++)
        window(o, "title");
    EXPECT_EQ(jw(o)->pendingcount, JWIND_MAXPENDING);
}

TEST_F(JwindTest, ConstrainLimits)
{
    struct Case {
        const char *line;
        int min_w, min_h, max_w, max_h;
    } cases[] = {
        {"constrain 10 10 20000 40000", 50, 50, 20000, 32768},
        {"constrain 300 200 100", 300, 200, 300, 32768},
        {"constrain", 50, 50, 32768, 32768},
        {"constrain -5 70000", 50, 32768, 32768, 32768},
    };
    Owner *o = owner();
    for (const Case &c : cases) {
        // Set before each line to check that every "constrain" clears the content limits.
        jw(o)->contentlimits[0] = 7;
        window(o, c.line);
        const auto &k = tw(o)->getChildConstrainer();
        EXPECT_EQ(k.getMinimumWidth(), c.min_w) << c.line;
        EXPECT_EQ(k.getMinimumHeight(), c.min_h) << c.line;
        EXPECT_EQ(k.getMaximumWidth(), c.max_w) << c.line;
        EXPECT_EQ(k.getMaximumHeight(), c.max_h) << c.line;
        EXPECT_EQ(jw(o)->contentlimits[0], 0) << c.line;
    }
    // "constraincontent" stores its four numbers as the content limits.
    window(o, "constraincontent 100 100 200 200");
    EXPECT_EQ(jw(o)->contentlimits[2], 200);
}

TEST_F(JwindTest, SizeReachesTheOwnerAtExec)
{
    Owner *o = owner();
    window(o, "size 10 20 110");
    window(o, "exec");
    // A size line with three numbers is dropped rather than queued.
    EXPECT_EQ(o->rect[2], 0.) << "size with three numbers is ignored";
    window(o, "size 10 20 110 220");
    EXPECT_EQ(o->rect[2], 0.) << "pending until exec";
    window(o, "exec");
    // The line gives left, top, right and bottom; the owner gets width and height: 110 - 10 = 100
    // and 220 - 20 = 200.
    EXPECT_EQ(std::vector<double>(o->rect, o->rect + 4), (std::vector<double>{10., 20., 100., 200.}));
    window(o, "windowrect 5 6 305 206");
    window(o, "exec");
    EXPECT_EQ(std::vector<double>(o->windowrect, o->windowrect + 4), (std::vector<double>{5., 6., 300., 200.}));
}

TEST_F(JwindTest, BadArgumentsAndUnknownOrOverlongVerbs)
{
    Owner *o = owner();
    // A "window" message with no atoms at all.
    object_method(o->window, S("window"), nullptr, reinterpret_cast<void *>(0), nullptr);
    EXPECT_TRUE(nox_test_console_contains("patcher: window: bad arguments"));
    // A line whose first atom is not a symbol gets the same error.
    window(o, "3 flags");
    EXPECT_TRUE(nox_test_console_contains("patcher: window: bad arguments"));
    window(o, "nosuchverb 1 2");
    // A verb too long for the method name names nothing, even where a cut name would ("jw_exec…").
    std::string verb = "exec" + std::string(300, 'x');
    window(o, "flags nogrow");
    window(o, verb.c_str());
    EXPECT_EQ(jw(o)->pendingcount, 1) << "the cut name must not reach exec";
    // The unknown verb and the overlong verb post nothing.
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(JwindTest, GetVerbsReplyOnlyThroughAReplyOutlet)
{
    Owner *o = owner();
    o->rect[0] = 10.7;
    o->rect[1] = 20.2;
    o->rect[2] = 100.9;
    o->rect[3] = 50.;
    // Each value is truncated before right and bottom are summed: 10.7 gives 10, 10 + 100 = 110
    // and 20 + 50 = 70.
    EXPECT_EQ(replies(o, "getsize"), (std::vector<std::string>{"window size 10 20 110 70"}));
    // An empty title replies with no atom after "title".
    EXPECT_EQ(replies(o, "gettitle"), (std::vector<std::string>{"window title"}));
    window(o, "getflags"); // nothing bound: nothing sent, nothing fails
    EXPECT_TRUE(recorder->lines->empty());
}

TEST_F(JwindTest, SavedWindowLines)
{
    Owner *o = owner();
    o->rect[0] = 15.;
    o->rect[1] = 40.;
    o->rect[2] = 300.5;
    o->rect[3] = 200.;
    window(o, "flags nozoom float");
    window(o, "exec");
    t_binbuf *b = binbuf_new();
    object_method(o->window, S("savewindow"), b, S("#Q"));
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    ASSERT_EQ(binbuf_totext(b, h, &size), 0);
    const std::string got(*h, static_cast<size_t>(size));
    // Every flag is written out, set or not, then size with right and bottom as 15 + 300 and 40 +
    // 200, the title and exec; each line ends with ";\r".
    EXPECT_EQ(got, "#Q window flags grow close nozoom float menu minimize;\r"
                   "#Q window size 15 40 315 240;\r"
                   "#Q window title;\r"
                   "#Q window exec;\r")
        << got;
    sysmem_freehandle(h);
    object_free(b);
}

// ---- closing ----

TEST_F(JwindTest, CleanUnretainedClosesUnasked)
{
    Owner *o = owner();
    // A clean window that is not retained closes at once with result 0 and without asking the
    // owner.
    EXPECT_EQ(jwind_close(jw(o)), 0);
    EXPECT_EQ(o->closes, 1);
    EXPECT_EQ(o->okclose_asked, 0);
    EXPECT_EQ(o->window, nullptr);
}

TEST_F(JwindTest, RetainedWindowHidesUnlessTheOwnerOverrides)
{
    Owner *o = owner();
    // A shown, retained window only hides on close, even when dirty, and nobody is asked.
    object_method(o->window, S("vis"), reinterpret_cast<void *>(1));
    object_method(o->window, S("retain"));
    o->dirty = 1;
    EXPECT_EQ(jwind_close(jw(o)), 0);
    EXPECT_EQ(o->closes, 0);
    EXPECT_FALSE(tw(o)->isVisible());
    EXPECT_EQ(o->okclose_asked, 0);
    // With the override, the owner is asked, and answer 2 closes and clears the dirty flag.
    o->refcountoverride = 1;
    o->okclose_answer = 2; // discard and close
    EXPECT_EQ(jwind_close(jw(o)), 0);
    EXPECT_EQ(o->okclose_asked, 1);
    EXPECT_EQ(o->closes, 1);
    EXPECT_EQ(o->dirty, 0);
}

TEST_F(JwindTest, OwnerAnswersToTheSaveQuestion)
{
    struct Case {
        long answer;
        long result, closes;
        char dirty_after;
    } cases[] = {{4, -1, 0, 1}, {3, 0, 1, 1}, {2, 0, 1, 0}};
    for (const Case &c : cases) {
        Owner *o = owner();
        o->dirty = 1;
        o->okclose_answer = c.answer;
        EXPECT_EQ(jwind_close(jw(o)), c.result) << c.answer;
        EXPECT_EQ(o->closes, c.closes) << c.answer;
        EXPECT_EQ(o->dirty, c.dirty_after) << c.answer;
        const char *none[1];
        // When the owner answers, no alert is shown.
        EXPECT_EQ(sysalert_script_take(none, 1), 0) << "the user was not asked";
    }
    Owner *o = owner();
    // A forbidding owner keeps its window with -1 even when clean.
    o->forbid = 1;
    EXPECT_EQ(jwind_close(jw(o)), -1);
}

TEST_F(JwindTest, TheUserIsAskedAndCancelKeepsTheWindow)
{
    Owner *o = owner();
    o->dirty = 1;
    o->filename = S("song.noxpat");
    // Scripted alert answers: 0 Save, 1 Cancel, 2 Don't Save, matching the button order of the
    // alert text.
    sysalert_script_push(1); // Cancel
    EXPECT_EQ(jwind_close(jw(o)), -1);
    const char *lines[2];
    ASSERT_EQ(sysalert_script_take(lines, 2), 1);
    // The alert text holds the message, an empty line, then the buttons, separated by "|".
    EXPECT_EQ(std::string(lines[0]), "Save changes to song.noxpat before closing?||Save|Cancel|Don't Save");
    sysalert_script_push(2); // Don't Save
    EXPECT_EQ(jwind_close(jw(o)), 0);
    EXPECT_EQ(o->dirty, 0);
    EXPECT_EQ(o->closes, 1);
    EXPECT_EQ(o->saves, 0);
}

TEST_F(JwindTest, SaveAsProposesANameAndACancelledDialogWritesNothing)
{
    struct Case {
        const char *filename, *name;
        std::string proposed;
    } cases[] = {
        {"", "", "Untitled.noxpat"},
        {"song", "", "song.noxpat"},
        {"", "piece", "piece.noxpat"},
        // Cut at the 512-byte name, the extension cut with it.
        {"", nullptr, std::string(511, 'n')},
    };
    const std::string longname(600, 'n');
    for (const Case &c : cases) {
        Owner *o = owner();
        o->dirty = 1;
        o->filename = S(c.filename);
        o->name = c.name ? S(c.name) : S(longname.c_str());
        g_dialog = {};
        sysalert_script_push(0); // Save
        EXPECT_EQ(jwind_close(jw(o)), 0) << c.proposed;
        ASSERT_EQ(g_dialog.proposed.size(), 1u);
        // Up to 600 bytes are compared, so a proposal longer than expected fails.
        EXPECT_EQ(g_dialog.proposed[0].substr(0, 600), c.proposed);
        EXPECT_EQ(o->saves, 1);
        EXPECT_STREQ(o->savedname, "chosen.noxpat");
    }
    Owner *o = owner();
    o->dirty = 1;
    g_dialog = {};
    g_dialog.cancel = true;
    sysalert_script_push(0);
    // A cancelled dialog makes the whole close fail, keeping the window.
    EXPECT_EQ(jwind_close(jw(o)), -1);
    EXPECT_EQ(o->saves, 0) << "a cancelled dialog sends no saveto";
    EXPECT_NE(o->window, nullptr);
}

TEST_F(JwindTest, DirtySubpatcherWindowIsAskedAboutAfterItsPatcher)
{
    t_jpatcher *top = nox_test_patcher_new();
    t_jpatcher *sub = nullptr;
    ASSERT_NE(nox_test_subpatcherbox_new(top, 10, 10, &sub), nullptr);
    ASSERT_NE(sub, nullptr);
    Owner *outer = owner();
    Owner *inner = owner();
    outer->patcher = &top->p_ob;
    inner->patcher = &sub->p_ob;
    outer->dirty = inner->dirty = 1;
    outer->filename = S("outer");
    inner->filename = S("inner");
    // The outer window's question comes first; the inner one, asked after, cancels the close of
    // both.
    sysalert_script_push(2); // outer: Don't Save
    sysalert_script_push(1); // inner: Cancel
    EXPECT_EQ(jwind_close(jw(outer)), -1);
    const char *lines[3];
    ASSERT_EQ(sysalert_script_take(lines, 3), 2);
    EXPECT_NE(std::string(lines[0]).find("outer"), std::string::npos);
    EXPECT_NE(std::string(lines[1]).find("inner"), std::string::npos);
    EXPECT_NE(outer->window, nullptr);
    EXPECT_NE(inner->window, nullptr);
    // Neither owner got a close, although the outer one had answered Don't Save.
    EXPECT_EQ(outer->closes + inner->closes, 0);
    object_free(top);
}

// ---- the list ----

TEST_F(JwindTest, CloseAllStopsAtACancelAndOtherwiseClosesEverything)
{
    Owner *a = owner();
    Owner *b = owner();
    Owner *c = owner();
    b->dirty = 1;
    sysalert_script_push(1); // Cancel
    // Windows are visited from the newest: c, clean, closes, b cancels and stops the walk, and a
    // is never reached.
    EXPECT_EQ(jwind_closeall(), -1);
    EXPECT_NE(a->window, nullptr) << "not visited yet";
    EXPECT_NE(b->window, nullptr);
    EXPECT_EQ(c->window, nullptr) << "the last window is closed first";
    b->dirty = 0;
    EXPECT_EQ(jwind_closeall(), 0);
    EXPECT_EQ(a->window, nullptr);
    EXPECT_EQ(b->window, nullptr);
    // Closed windows leave null entries behind in the list.
    for (long i = 0; i < jwind_getcount(); i++)
        EXPECT_EQ(jwind_getat(i), nullptr);
}

TEST_F(JwindTest, PatcherWalkVisitsEachPatcherOfTheWindowsOnce)
{
    t_jpatcher *p1 = nox_test_patcher_new();
    t_jpatcher *p2 = nox_test_patcher_new();
    Owner *a = owner();
    Owner *b = owner();
    Owner *c = owner();
    // a and b share p1, so it is visited only once.
    a->patcher = b->patcher = &p1->p_ob;
    c->patcher = &p2->p_ob;
    std::vector<t_object *> seen;
    patcher_eachdo(M(+[](t_object *p, std::vector<t_object *> *seen) { seen->push_back(p); }), &seen);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_NE(std::find(seen.begin(), seen.end(), &p1->p_ob), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), &p2->p_ob), seen.end());
    long count = 0;
    // The walk stops at the first nonzero callback result and returns it: the second call answers
    // 7.
    EXPECT_EQ(jwind_iterate([](t_object *, void *n, t_object *) -> long { return ++*static_cast<long *>(n) == 2 ? 7 : 0; },
                            &count),
              7);
    object_free(p1);
    object_free(p2);
}

// ---- the top-level window ----

TEST_F(JwindTest, CascadePositionsAndAHiddenWindowsSlotReused)
{
    const auto origin = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getTopLeft();
    std::vector<Owner *> made;
    for (int i = 0; i < 3; i++)
        made.push_back(owner());
    for (int i = 0; i < 3; i++) {
        const auto f = tw(made[i])->getNativeFrame();
        EXPECT_EQ(tw(made[i])->getCascadeSlot(), i);
        // Slot i is offset by 25 * (i + 1) pixels from the display's top left, plus the native
        // frame's left and top.
        EXPECT_EQ(tw(made[i])->getPosition(), origin + juce::Point<int>(f.getLeft() + 25 * i + 25, f.getTop() + 25 * i + 25));
    }
    // Hiding a window frees its slot, and the next window made takes that slot.
    object_method(made[1]->window, S("invis"), nullptr);
    EXPECT_EQ(tw(made[1])->getCascadeSlot(), NoxTopLevelWindow::noCascadeSlot);
    Owner *next = owner();
    EXPECT_EQ(tw(next)->getCascadeSlot(), 1);
    // A window made at its patcher's place gives its slot back at once.
    Owner *placed = owner({200., 150., 300., 200.});
    EXPECT_EQ(tw(placed)->getPosition(), juce::Point<int>(200, 150));
    EXPECT_EQ(tw(placed)->getCascadeSlot(), NoxTopLevelWindow::noCascadeSlot);
}

TEST_F(JwindTest, AWindowBelowItsDisplayMovesUp)
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    Owner *o = owner();
    object_method(o->window, S("vis"), reinterpret_cast<void *>(1));
    runloop(20);
    // The window starts 30 below the display's usable bottom, and is 101 high.
    tw(o)->setBounds(area.getX() + 10, area.getBottom() + 30, 200, 101);
    const auto f = tw(o)->getNativeFrame();
    const int top = f.getTop() == 0 ? 20 : f.getTop();
    object_method(o->window, S("moveifoffdisplay"));
    // The strip's bottom (the window's top) overshot by 30: moved up by that and half the height.
    (void)top;
    // It moves up by the 30 it overshot plus half its height, 101 / 2 = 50 in integers: from
    // bottom + 30 to bottom - 50.
    EXPECT_EQ(tw(o)->getY(), area.getBottom() - 50);
    EXPECT_EQ(tw(o)->getX(), area.getX() + 10);
    // Inside the display nothing moves.
    tw(o)->setTopLeftPosition(area.getX() + 40, area.getY() + 60);
    object_method(o->window, S("moveifoffdisplay"));
    EXPECT_EQ(tw(o)->getPosition(), juce::Point<int>(area.getX() + 40, area.getY() + 60));
}

TEST_F(JwindTest, ResizeLimitsMeasuredOnTheChild)
{
    juce::Component window, child;
    window.setBounds(0, 0, 300, 300);
    // The child sits 20 below the window's top, so the window is 20 taller than the child.
    child.setBounds(0, 20, 300, 280);
    window.addAndMakeVisible(child);
    ChildComponentBoundsConstrainer k;
    k.setSizeLimits(50, 50, 400, 400);
    juce::Rectangle<int> b(0, 0, 300, 500);
    k.checkBounds(b, window.getBounds(), {}, false, false, true, false);
    EXPECT_EQ(b.getHeight(), 500) << "without a child nothing is limited";
    k.setChild(&child);
    b = {0, 0, 300, 500};
    k.checkBounds(b, window.getBounds(), {}, false, false, true, false);
    // The limit binds the window's bottom edge: 500 comes down to the maximum of 400.
    EXPECT_EQ(b.getHeight(), 400) << "a bottom-edge drag stops the window itself at the maximum";
    b = {0, -200, 300, 500}; // top edge up by 200: the child would be 480 high
    k.checkBounds(b, window.getBounds(), {}, true, false, false, false);
    // With the bottom at 300 and the child held at 400, the window is 420 high, so its top is 300
    // - 420 = -120.
    EXPECT_EQ(b.getY(), -120) << "the child stops at 400";
    b = {0, 0, 600, 300}; // right edge: the child's width is held
    k.checkBounds(b, window.getBounds(), {}, false, false, false, true);
    EXPECT_EQ(b.getWidth(), 400);
    b = {280, 0, 20, 300}; // left edge far in: the child keeps 50
    k.checkBounds(b, window.getBounds(), {}, false, true, false, false);
    // The right edge stays at 300 and the child keeps its minimum width of 50, so the left edge
    // stops at 250.
    EXPECT_EQ(b.getX(), 250);
}

TEST_F(JwindTest, TransparentBackgroundIsOpaqueWithATitleBar)
{
    auto *p = nox_test_patcher_new();
    // Alpha 0.25, which comes out as about 64 of 255 when painted without a title bar.
    t_jrgba clear = {0.2, 0.4, 0.6, 0.25};
    jpatcher_set_bgcolor(&p->p_ob, &clear);
    t_object *view = make_view(p, nullptr);
    ASSERT_NE(view, nullptr);
    // The view's holder is its window object.
    auto *x = reinterpret_cast<t_jwind *>(pv(view)->holder);
    ASSERT_EQ(object_classname(&x->ob), S("jwind"));
    object_attr_setobj(&x->ob, S("commandtarget"), view);
    auto paint_alpha = [x] {
        juce::Image img(juce::Image::ARGB, 8, 8, true);
        juce::Graphics g(img);
        x->topwindow->paint(g);
        return img.getPixelAt(4, 4).getAlpha();
    };
    // With a title bar, the background is painted fully opaque.
    EXPECT_EQ(paint_alpha(), 255);
    object_attr_setlong(&x->ob, S("hastitlebar"), 0);
    EXPECT_EQ(object_attr_getlong(&x->ob, S("hastitlebar")), 0);
    EXPECT_NEAR(paint_alpha(), 64, 1);
    object_attr_setlong(&x->ob, S("hastitlebar"), 1);
    EXPECT_EQ(paint_alpha(), 255);
    object_free(p);
}

} // namespace
