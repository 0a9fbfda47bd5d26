// Box behaviour: scripting names and the name table, colour, flags, drawing order, rectangles and
// their corrections, presentation, fonts, the text layout with a fixed-metrics text field, the
// context menu, messages, redraw requests and the box path.
#include <cstring>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/defer.h"
#include "core/sched/scheduler.h"
#include "core/kernel/systhread.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_objects.h"

namespace {

// Each test gets a fresh patcher and a view that records notices as strings. The test text field
// class is registered only once per process, guarded by a static flag, while patcher boot runs
// before every test.
class BoxBehaviour : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        static bool textfield = false;
        if (!textfield) {
            nox_test_textfield_init();
            textfield = true;
        }
        p = nox_test_patcher_new();
        view = nox_test_view_new(p);
    }
    void TearDown() override
    {
        nox_test_view_free(p, view);
        object_free(p);
    }
    // Takes the recorded notices and empties the record. Tests call it on its own just to drop
    // notices from earlier steps.
    std::vector<std::string> events() { return nox_test_view_take(view); }
    t_jpatcher *p = nullptr;
    t_object *view = nullptr;
};

// Lists the boxes in drawing order. As the tests below show, index 0 is the back-most box.
std::vector<t_jbox *> order(t_jpatcher *p)
{
    std::vector<t_jbox *> v;
    for (long i = 0; i < jpatcher_getcount(p); i++)
        v.push_back(jpatcher_getnthobject(p, i));
    return v;
}

bool has_event(const std::vector<std::string> &v, const std::string &e)
{
    return std::find(v.begin(), v.end(), e) != v.end();
}


// The second rectangle is taken by value so that brace literals such as t_rect{10, 10, 4, 4} can
// be passed directly.
bool same(const t_rect &a, t_rect b) { return rect_equal(&a, &b); }

} // namespace

TEST_F(BoxBehaviour, ScriptingNamesAreUniqueAndTheTableFollows)
{
    // Three boxes ask for the same name. The first keeps it and each later one gets the next free
    // suffix, so they become osc, osc[1] and osc[2].
    t_jbox *a = nox_test_box_new(p, "testuibox", "@varname osc");
    t_jbox *b = nox_test_box_new(p, "testuibox", "@varname osc");
    t_jbox *c = nox_test_box_new(p, "testuibox", "@varname osc");
    EXPECT_EQ(a->b_name, gensym("osc"));
    EXPECT_EQ(b->b_name, gensym("osc[1]"));
    EXPECT_EQ(c->b_name, gensym("osc[2]"));
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("osc[1]")), b);
    events();
    // Setting a box's current name again sends no notice. A real change sends unset then set, and
    // moves the name-table entry from the old name to the new one.
    object_attr_setsym(b, gensym("varname"), gensym("osc[1]"));
    EXPECT_TRUE(events().empty());
    object_attr_setsym(b, gensym("varname"), gensym("lfo"));
    EXPECT_EQ(events(), (std::vector<std::string>{"box:varname_unset", "box:varname_set"}));
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("osc[1]")), nullptr);
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("lfo")), b);
    // The array comes from sysmem and the caller frees it. It holds three names here: osc, lfo and
    // osc[2].
    long n = 0;
    t_symbol **names = nullptr;
    jpatcher_getboxnames(p, &n, &names);
    EXPECT_EQ(n, 3);
    sysmem_freeptr(names);

    object_attr_setsym(c, gensym("varname"), gensym("foo"));
    object_attr_setsym(b, gensym("varname"), gensym("foo[1]"));
    // foo and foo[1] are taken, so foo gives foo[2]. A name that already ends in a suffix gets
    // another suffix appended ("foo[1][1]") rather than a higher index, and an unused name comes
    // back unchanged.
    EXPECT_EQ(jpatcher_uniqueboxname(p, gensym("foo")), gensym("foo[2]"));
    EXPECT_EQ(jpatcher_uniqueboxname(p, gensym("foo[1]")), gensym("foo[1][1]"));
    EXPECT_EQ(jpatcher_uniqueboxname(p, gensym("bar")), gensym("bar"));

    // Forcing gives a the name foo and takes it from c, which held it. c is left with
    // _sym_nothing.
    jpatcher_forceboxname(p, a, gensym("foo"));
    EXPECT_EQ(a->b_name, gensym("foo"));
    EXPECT_EQ(c->b_name, _sym_nothing);
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("foo")), a);
    // With a null patcher argument, a's entry still leaves p's table.
    jpatcher_deleteboxname(nullptr, a);
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("foo")), nullptr);

    // during a paste the log records the names that had to change
    jpatcher_beginlognamechanges(p);
    object_attr_setsym(c, gensym("varname"), gensym("foo[1]"));
    EXPECT_EQ(c->b_name, gensym("foo[2]"));
    EXPECT_EQ(jpatcher_getnamechange(p, gensym("foo[1]")), gensym("foo[2]"));
    jpatcher_endlognamechanges(p);

    // a freed box leaves the table
    object_free(b);
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("foo[1]")), nullptr);
    object_free(a);
    object_free(c);
}

TEST_F(BoxBehaviour, NameNotificationsReachListenersAndPvars)
{
    // Static so that the capture-less lambdas below, used as function pointers, can record into
    // it.
    static std::vector<std::string> calls;
    calls.clear();
    t_jpatcher_pvarhooks hooks = {[](t_object *, t_symbol *s) { calls.push_back(std::string("+") + s->name); },
                                  [](t_object *, t_symbol *s) { calls.push_back(std::string("-") + s->name); }};
    jpatcher_setpvarhooks(&hooks);
    // Puts one entry into the patcher's pvar list while the rename runs. The hooks' calls are
    // checked further down.
    t_object *pvar = reinterpret_cast<t_object *>(dictionary_new());
    linklist_append(p->p_pvars, pvar);
    object_attach_byptr(view, p);
    t_jbox *b = nox_test_box_new(p, "testuibox", "@varname one");
    // Runs the low-priority work queued by the box's creation, so that only the rename's notices
    // are left to check.
    nox_test_run_low();
    events();
    object_attr_setsym(b, gensym("varname"), gensym("two"));
    // the unset reaches listeners at once, the set at low priority after the views
    EXPECT_EQ(events(), (std::vector<std::string>{"notify:varname_unset", "box:varname_unset", "box:varname_set"}));
    nox_test_run_low();
    EXPECT_EQ(events(), (std::vector<std::string>{"notify:varname_set"}));
    // The pvar hooks saw the name added at creation, then the old name removed and the new one
    // added.
    EXPECT_EQ(calls, (std::vector<std::string>{"+one", "-one", "+two"}));
    object_detach_byptr(view, p);
    linklist_chuckobject(p->p_pvars, pvar);
    object_free(pvar);
    jpatcher_setpvarhooks(nullptr);
    object_free(b);
    nox_test_run_low();
}

TEST_F(BoxBehaviour, ColourAndFlags)
{
    t_jbox *b = nox_test_box_new(p, "testuibox", "");
    // Each case gives a colour text, the parse result and the colour read back. A failed parse
    // keeps the previous colour: the two-value case expects the four-value colour of the case
    // before it. Index 16 and -1 both give white, and three values get alpha 1.
    struct Case {
        const char *text;
        t_noxerr result;
        t_jrgba expect;
    } cases[] = {
        {"16", 0, {1, 1, 1, 1}},
        {"-1", 0, {1, 1, 1, 1}},
        {"5", 0, {1, 227 / 255., 23 / 255., 1}},
        {"0.5 0.25 0.125", 0, {0.5, 0.25, 0.125, 1}},
        {"0.1 0.2 0.3 0.4", 0, {0.1, 0.2, 0.3, 0.4}},
        {"0.9 0.9", -1, {0.1, 0.2, 0.3, 0.4}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(object_attr_setparse(b, gensym("color"), c.text), c.result) << c.text;
        t_jrgba got;
        jbox_get_color(b, &got);
        EXPECT_TRUE(jrgba_compare(&got, &c.expect)) << c.text;
    }
    events();
    // hidden is stored as a flag, so 7 becomes 1, and one notice is sent.
    object_attr_setlong(b, gensym("hidden"), 7);
    EXPECT_EQ(b->b_hidden, 1);
    EXPECT_EQ(events(), (std::vector<std::string>{"box:hidden"}));
    // opaque rejects an empty value with NOX_ERR_GENERIC.
    EXPECT_EQ(object_attr_setvalueof(b, gensym("opaque"), 0, nullptr), NOX_ERR_GENERIC);
    object_attr_setlong(b, gensym("useimagebuffer"), 0);
    EXPECT_EQ(b->b_useimagebuffer, 0);
    // ignoreclick drives the "disabled" attribute of the annotation attribute, both on and off.
    object_attr_setlong(b, gensym("ignoreclick"), 1);
    EXPECT_EQ(object_attr_attr_getlong(b, gensym("annotation"), gensym("disabled")), 1);
    object_attr_setlong(b, gensym("ignoreclick"), 0);
    EXPECT_EQ(object_attr_attr_getlong(b, gensym("annotation"), gensym("disabled")), 0);
    // hint does not take a long and returns NOX_ERR_GENERIC.
    EXPECT_EQ(object_attr_setlong(b, gensym("hint"), 3), NOX_ERR_GENERIC);
    object_free(b);
}

TEST_F(BoxBehaviour, DrawingOrder)
{
    t_jbox *c = nox_test_box_new(p, "testuibox", "");
    t_jbox *bb = nox_test_box_new(p, "testuibox", "");
    t_jbox *a = nox_test_box_new(p, "testuibox", "");
    // new boxes go to the back: a, bb, c
    EXPECT_EQ(order(p), (std::vector<t_jbox *>{a, bb, c}));
    events();
    object_attr_setlong(bb, gensym("background"), 1);
    EXPECT_EQ(order(p), (std::vector<t_jbox *>{bb, a, c}));
    EXPECT_TRUE(has_event(events(), "box:background"));
    // the first foreground box stays on sendbackward, and still notifies
    EXPECT_EQ(jbox_sendbackward(a), 0);
    EXPECT_EQ(order(p), (std::vector<t_jbox *>{bb, a, c}));
    EXPECT_EQ(events(), (std::vector<std::string>{"box:zorder"}));
    // the back-most box answers -1 without a notice
    EXPECT_EQ(jbox_sendbackward(bb), -1);
    EXPECT_TRUE(events().empty());
    // Bringing forward the front-most box returns 0 and changes nothing.
    EXPECT_EQ(jbox_bringforward(c), 0);
    EXPECT_EQ(order(p), (std::vector<t_jbox *>{bb, a, c}));
    EXPECT_EQ(jbox_canmoveforward(c), 0);
    EXPECT_EQ(jbox_canmoveforward(a), 1);
    EXPECT_EQ(jbox_canmovebackward(a), 0);
    EXPECT_EQ(jbox_bringtofront(a), 0);
    EXPECT_EQ(order(p), (std::vector<t_jbox *>{bb, c, a}));
    EXPECT_EQ(jbox_sendtoback(a), 0);
    EXPECT_EQ(order(p), (std::vector<t_jbox *>{bb, a, c}));
    // orderbefore(c, a) puts c just behind a, giving {bb, c, a}. orderincrement then moves c one
    // step toward the front, giving {bb, a, c}.
    EXPECT_EQ(jbox_orderbefore(c, a), 0);
    EXPECT_EQ(order(p), (std::vector<t_jbox *>{bb, c, a}));
    EXPECT_EQ(jbox_orderincrement(c), 0);
    EXPECT_EQ(order(p), (std::vector<t_jbox *>{bb, a, c}));
    // a box of another patcher
    t_jpatcher *other = nox_test_patcher_new();
    t_jbox *x = nox_test_box_new(other, "testuibox", "");
    // Boxes of different patchers cannot be ordered against each other, so the call returns -1.
    EXPECT_EQ(jbox_orderbefore(a, x), -1);
    object_free(x);
    object_free(other);
    // a step met during a walk of the list runs later
    linklist_funall(p->p_boxes, nox_kernel_internal::as_method(+[](t_jbox *b, void *) {
                        if (b->b_background == 0 && jbox_canmoveforward(b))
                            jbox_bringtofront(b);
                    }),
                    nullptr);
    EXPECT_EQ(order(p), (std::vector<t_jbox *>{bb, a, c}));
    nox_test_run_low();
    EXPECT_EQ(order(p), (std::vector<t_jbox *>{bb, c, a}));
    object_free(a);
    object_free(bb);
    object_free(c);
}

TEST_F(BoxBehaviour, RectanglesAndCorrections)
{
    t_jbox *b = nox_test_box_new(p, "testuibox", "@patching_rect 10 10 50 50");
    events();
    // Setting the same rectangle again sends no notice.
    jbox_setrect(b, ps_patching_rect, 10, 10, 50, 50);
    EXPECT_TRUE(events().empty());
    // Before the first layout, a 4 by 4 size is kept. jbox_firstlayout raises it to 10 by 10, and
    // later sets are corrected at once.
    jbox_setrect(b, ps_patching_rect, 10, 10, 4, 4); // before the first paint: kept
    EXPECT_TRUE(same(b->b_patching_rect, t_rect{10, 10, 4, 4}));
    EXPECT_EQ(events(), (std::vector<std::string>{"box:patching_rect"}));
    jbox_firstlayout(b);
    EXPECT_TRUE(same(b->b_patching_rect, t_rect{10, 10, 10, 10})); // validated
    jbox_setrect(b, ps_patching_rect, 0, 0, 4, 4);
    EXPECT_TRUE(same(b->b_patching_rect, t_rect{0, 0, 10, 10}));
    // patching_size needs two values, so a single value fails.
    EXPECT_EQ(object_attr_setparse(b, gensym("patching_size"), "20"), NOX_ERR_GENERIC);
    EXPECT_EQ(object_attr_setparse(b, gensym("patching_size"), "20 30"), NOX_ERR_NONE);
    EXPECT_TRUE(same(b->b_patching_rect, t_rect{0, 0, 20, 30}));
    object_attr_setparse(b, gensym("patching_position"), "7 8");
    EXPECT_TRUE(same(b->b_patching_rect, t_rect{7, 8, 20, 30}));
    // presentation: on copies the patching rectangle, off and on loses an earlier one
    object_attr_setlong(b, gensym("presentation"), 1);
    EXPECT_TRUE(rect_equal(&b->b_presentation_rect, &b->b_patching_rect));
    object_attr_setparse(b, gensym("presentation_rect"), "100 100 60 60");
    object_attr_setlong(b, gensym("presentation"), 0);
    object_attr_setlong(b, gensym("presentation"), 1);
    EXPECT_TRUE(rect_equal(&b->b_presentation_rect, &b->b_patching_rect));
    object_free(b);

    // A testoksize box keeps a 3 by 2 size even after its first layout, so the 10 by 10 correction
    // above depends on the box class.
    t_jbox *ok = nox_test_box_new(p, "testoksize", "@patching_rect 0 0 50 50");
    jbox_firstlayout(ok);
    jbox_setrect(ok, ps_patching_rect, 0, 0, 3, 2);
    EXPECT_TRUE(same(ok->b_patching_rect, t_rect{0, 0, 3, 2}));
    object_free(ok);
}

// The file's text layout values are kept for the first layout as "boxtextinfo" only when they are
// not the values the first layout takes without it (0 1 1); the first layout deletes it.
TEST_F(BoxBehaviour, BoxTextInfoOnlyForValuesOtherThanTheDefaults)
{
    struct Case {
        const char *keys;
        const char *kept; // the attribute's value, or null when the box has none
    } cases[] = {{"", nullptr},
                 {" @linecount 1 @fixwidth 0 @presentation_linecount 1", nullptr},
                 {" @linecount 3", "0 3 1"},
                 {" @fixwidth 1", "1 1 1"},
                 {" @presentation_linecount 2", "0 1 2"}};
    // The first two cases give no attribute: the second spells out the default values 0 1 1. The
    // kept triple is read as fixwidth, linecount, presentation_linecount, for example "@linecount
    // 3" gives "0 3 1".
    for (const Case &c : cases) {
        std::string text = std::string("@patching_rect 10 10 50 50") + c.keys;
        t_jbox *b = nox_test_box_new(p, "testuibox", text.c_str());
        ASSERT_NE(b, nullptr) << c.keys;
        t_symbol *info = gensym("boxtextinfo");
        if (!c.kept) {
            EXPECT_EQ(object_attr_get(&b->b_ob, info), nullptr) << c.keys;
        } else {
            long ac = 0;
            t_atom *av = nullptr;
            ASSERT_EQ(object_attr_getvalueof(&b->b_ob, info, &ac, &av), NOX_ERR_NONE) << c.keys;
            std::string got;
            for (long i = 0; i < ac; i++) {
                if (i)
                    got += ' ';
                got += std::to_string(atom_getlong(av + i));
            }
            // object_attr_getvalueof hands back a sysmem array, which the caller frees.
            sysmem_freeptr(av);
            EXPECT_EQ(got, c.kept) << c.keys;
        }
        jbox_firstlayout(b);
        EXPECT_EQ(object_attr_get(&b->b_ob, info), nullptr) << c.keys;
        object_free(b);
    }
}

TEST_F(BoxBehaviour, FontsAndJustification)
{
    t_jbox *b = nox_test_box_new(p, "testtextbox", "@patching_rect 0 0 100 20");
    struct Face {
        const char *text;
        long face;
    } faces[] = {{"bold", 1}, {"italic", 2}, {"bold_italic", 3}, {"\"bold italic\"", 0}, {"2", 2}};
    for (const Face &f : faces) {
        object_attr_setparse(b, gensym("fontface"), f.text);
        EXPECT_EQ(b->b_fontface, f.face) << f.text;
    }
    object_attr_setlong(b, gensym("textjustification"), 2);
    EXPECT_EQ(b->b_textjustification, 2);
    EXPECT_EQ(object_attr_getlong(b->b_textfield, gensym("justification")), 2);
    // A float value leaves the justification at 2. An out-of-range 5 becomes 0 on the box, and the
    // text field is then set to 1. Box value 1 sets the text field to 36.
    object_attr_setfloat(b, gensym("textjustification"), 1.);
    EXPECT_EQ(b->b_textjustification, 2);
    object_attr_setlong(b, gensym("textjustification"), 5);
    EXPECT_EQ(b->b_textjustification, 0);
    EXPECT_EQ(object_attr_getlong(b->b_textfield, gensym("justification")), 1);
    object_attr_setlong(b, gensym("textjustification"), 1);
    EXPECT_EQ(object_attr_getlong(b->b_textfield, gensym("justification")), 36);
    // A font size of 2 is raised to 4.
    object_attr_setfloat(b, gensym("fontsize"), 2.);
    EXPECT_EQ(b->b_fontsize, 4.);
    // old files: the size goes through the font layer's ratio
    t_jpatcher_hooks saved = *jpatcher_gethooks();
    t_jpatcher_hooks with = saved;
    with.font_heightratio = [](t_symbol *, long, long, double) { return 1.25; };
    jpatcher_sethooks(&with);
    p->p_fileversion = 0;
    object_attr_setfloat(b, gensym("fontsize"), 12.);
    EXPECT_DOUBLE_EQ(b->b_fontsize, 12. * 1.333333333333 / 1.25);
    p->p_fileversion = 1;
    object_attr_setfloat(b, gensym("fontsize"), 12.);
    EXPECT_DOUBLE_EQ(b->b_fontsize, 12.);
    jpatcher_sethooks(&saved);
    object_attr_setparse(b, gensym("textcolor"), "0.1 0.2 0.3 1");
    std::vector<double> tc(4);
    object_attr_getdouble_array(b, gensym("textcolor"), 4, tc.data());
    EXPECT_EQ(tc, (std::vector<double>{0.1, 0.2, 0.3, 1}));
    object_free(b);
}

// A text field that records each text it is given and whether another thread could take the
// lock under test at that moment (the text field must be set after the lock is released).
struct LockProbe {
    t_object ob;
};
// The lock the probe checks when it is set (null means no check), the texts the probe received,
// and whether that lock was free at each one.
t_systhread_mutex g_probe_lock = nullptr;
std::vector<std::string> g_probe_texts;
std::vector<bool> g_probe_lock_free;

// Records the text. When a lock is set, it tries that lock from a separate thread, since the
// calling thread may be the one holding it, and records whether it was free. The thread is joined
// before returning, so the capture by reference is valid.
void *lockprobe_settext(LockProbe *, const char *text)
{
    g_probe_texts.push_back(text ? text : "");
    bool free_now = true;
    if (g_probe_lock) {
        std::thread other([&] {
            free_now = systhread_mutex_trylock(g_probe_lock) == 0;
            if (free_now)
                systhread_mutex_unlock(g_probe_lock);
        });
        other.join();
    }
    g_probe_lock_free.push_back(free_now);
    return nullptr;
}

// A stand-in text field that records each "settext".
t_noxclass *lockprobe_class()
{
    // Created once per process. "settext" is registered as atomtype_private, so the probe receives
    // the raw char pointer.
    static t_noxclass *probe_class = nullptr;
    if (!probe_class) {
        probe_class = class_new("x4_lockprobe_textfield", nullptr, nullptr, sizeof(LockProbe), nullptr, 0);
        class_addmethod(probe_class, nox_test::M(lockprobe_settext), "settext", atomtype_private, 0);
    }
    return probe_class;
}

TEST_F(BoxBehaviour, TypedTextReachesTheTextFieldInsideTheLockAndIsSetOutsideIt)
{
    t_noxclass *probe_class = lockprobe_class();
    t_jbox *b = nox_test_box_new(p, "testtextbox", "@patching_rect 0 0 200 18");
    ASSERT_TRUE(b->b_textfield);
    // The box's own text field is put back at the end, so the box frees the field it made and not
    // the probe.
    t_object *own_field = b->b_textfield;
    t_object *probe = static_cast<t_object *>(object_alloc(probe_class));
    b->b_textfield = probe;
    // The box's text is replaced by the atoms "alpha 1", which each form below must pass to the
    // field.
    if (b->b_binbuf)
        atombuf_free(b->b_binbuf);
    t_atom typed[2];
    atom_setsym(&typed[0], gensym("alpha"));
    atom_setlong(&typed[1], 1);
    b->b_binbuf = atombuf_new(2, typed);

    t_systhread_mutex mine = nullptr;
    ASSERT_EQ(systhread_mutex_new(&mine, 0), 0);
    // This is the lock the safe form takes when asked to lock.
    t_systhread_mutex timer = scheduler_get_timer_critical(scheduler_fromobject(&b->b_ob));
    ASSERT_NE(timer, nullptr);
    struct Case {
        const char *what;
        std::function<void()> update;
        t_systhread_mutex lock; // the lock the form takes, or the one it must not wait for
        // waits true means the form takes the lock, so it must block while another thread holds
        // it. false means it must finish without taking the lock.
        bool waits;
    } cases[] = {
        {"safe with lock: the scheduler's timer lock", [&] { jbox_updatetextfield_safe(b, 1); }, timer, true},
        {"the given mutex", [&] { jbox_updatetextfield_lockmutex(b, mine); }, mine, true},
        {"safe without lock", [&] { jbox_updatetextfield_safe(b, 0); }, timer, false},
        {"no mutex", [&] { jbox_updatetextfield_lockmutex(b, nullptr); }, mine, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_probe_texts.clear();
        g_probe_lock_free.clear();
        // Another thread holds the lock until told to let go.
        std::atomic<bool> held{false}, release{false}, done{false};
        // The holder takes the lock, and the main thread waits until it is held before starting
        // the worker, so the update always meets a held lock.
        std::thread holder([&] {
            systhread_mutex_lock(c.lock);
            held = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            systhread_mutex_unlock(c.lock);
        });
        while (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::thread worker([&] {
            c.update();
            done = true;
        });
        // After a 50 ms pause, the worker must still be blocked and the field must not have been
        // given text. This shows the text was read under the lock.
        if (c.waits) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(done) << "the typed text was read without the lock";
            EXPECT_TRUE(g_probe_texts.empty());
        } else {
            // It must not wait for the held lock (a wrong wait ends when the lock is let go).
            for (int i = 0; i < 5000 && !done; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(done) << "waited for a lock it should not take";
        }
        // Releasing lets a blocked worker finish. In every case the field receives "alpha 1"
        // exactly once.
        release = true;
        holder.join();
        if (worker.joinable())
            worker.join();
        EXPECT_EQ(g_probe_texts, std::vector<std::string>{"alpha 1"});
    }
    // Set after the lock is released: another thread could take it while the text field worked.
    g_probe_texts.clear();
    g_probe_lock_free.clear();
    // With g_probe_lock set, the probe checks from another thread that each form has released its
    // lock by the time settext runs.
    g_probe_lock = mine;
    jbox_updatetextfield_lockmutex(b, mine);
    g_probe_lock = timer;
    jbox_updatetextfield_safe(b, 1);
    g_probe_lock = nullptr;
    EXPECT_EQ(g_probe_texts, (std::vector<std::string>{"alpha 1", "alpha 1"}));
    EXPECT_EQ(g_probe_lock_free, (std::vector<bool>{true, true}));

    // A box without a text field, and no box: nothing happens.
    b->b_textfield = nullptr;
    jbox_updatetextfield_safe(b, 1);
    jbox_updatetextfield_lockmutex(b, mine);
    jbox_updatetextfield_safe(nullptr, 1);
    jbox_updatetextfield_lockmutex(nullptr, mine);
    EXPECT_EQ(g_probe_texts.size(), 2u);

    b->b_textfield = own_field;
    object_free(probe);
    systhread_mutex_free(mine);
    object_free(b);
}

TEST_F(BoxBehaviour, AnObjectBoxShowsCommasAndSemicolonsInItsSymbolsAsTyped)
{
    // An object box reads its text with commas and semicolons as ordinary characters; its text
    // field shows them back the same way. Other boxes escape them.
    t_jbox *b = nox_test_box_new(p, "testtextbox", "@patching_rect 0 0 200 18");
    ASSERT_TRUE(b->b_textfield);
    t_object *own_field = b->b_textfield;
    t_object *probe = static_cast<t_object *>(object_alloc(lockprobe_class()));
    b->b_textfield = probe;
    if (b->b_binbuf)
        atombuf_free(b->b_binbuf);
    t_atom typed[4];
    atom_setsym(&typed[0], gensym("pack"));
    atom_setsym(&typed[1], gensym("a,b"));
    atom_setlong(&typed[2], 0);
    atom_setsym(&typed[3], gensym(";"));
    b->b_binbuf = atombuf_new(4, typed);
    const struct {
        char isnewobj;
        const char *shown;
    } cases[] = {{1, "pack a,b 0 ;"}, {0, "pack a\\,b 0 \\;"}};
    for (const auto &c : cases) {
        b->b_isnewobj = c.isnewobj;
        g_probe_texts.clear();
        // The plain form and the safe form must give the same text for the same setting of
        // b_isnewobj.
        jbox_updatetextfield(b);
        jbox_updatetextfield_safe(b, 1);
        EXPECT_EQ(g_probe_texts, (std::vector<std::string>{c.shown, c.shown})) << int(c.isnewobj);
    }
    b->b_isnewobj = 0;
    b->b_textfield = own_field;
    object_free(probe);
    object_free(b);
}

TEST_F(BoxBehaviour, TextLayoutWithTheTestTextField)
{
    t_jbox *b = nox_test_box_new(p, "testtextbox", "@patching_rect 0 0 200 18");
    ASSERT_TRUE(b->b_textfield);
    jbox_firstlayout(b);
    // The test text field lays out characters at a fixed width, so 20 characters fit on one line
    // at width 200.
    jbox_settext(b, "abcdefghijklmnopqrst"); // 20 characters: one line at 200
    events();
    jbox_reline(b, ps_patching_rect, 2);
    // narrowed in steps of 2 from 200 until the text takes two lines
    EXPECT_EQ(b->b_patching_rect.width, 142.);
    // Height 32 is two lines, against 18 for the single line it started with.
    EXPECT_EQ(b->b_patching_rect.height, 32.);
    EXPECT_TRUE(has_event(events(), "box:textchanged"));
    // widening stops by 1200: 400 characters never fit on one line there
    jbox_settext(b, std::string(400, 'x').c_str());
    jbox_setrect(b, ps_patching_rect, 0, 0, 100, 18);
    jbox_reline(b, ps_patching_rect, 1);
    // The width stays at the requested 100 when no width up to the limit fits the text on one
    // line.
    EXPECT_EQ(b->b_patching_rect.width, 100.);

    // bfixwidth without a view wraps at 600 and multiplies by "fixwidthratio"
    jbox_settext(b, "hello world");
    typedmess(&b->b_ob, gensym("bfixwidth"), 0, nullptr);
    // 11 characters at 7 each, plus 4 plus 2, gives 83. With the preference ratio of 2 below, this
    // becomes 166.
    EXPECT_EQ(b->b_patching_rect.width, 11 * 7 + 4 + 2.);
    struct Nox {
        t_object ob;
        double ratio;
    };
    static t_noxclass *nc = nullptr;
    if (!nc) {
        nc = class_new("nox_testprefs", nullptr, nullptr, sizeof(Nox), nullptr, 0);
        class_addattr(nc, attr_offset_new("fixwidthratio", gensym("float64"), 0, nullptr, nullptr, offsetof(Nox, ratio)));
        class_register(_sym_nobox, nc);
    }
    auto *prefs = static_cast<Nox *>(object_alloc(nc));
    prefs->ratio = 2.;
    // The preference object is found through _sym_nox->thing. It is swapped in for one call and
    // restored right after.
    t_object *saved = _sym_nox->thing;
    _sym_nox->thing = &prefs->ob;
    typedmess(&b->b_ob, gensym("bfixwidth"), 0, nullptr);
    _sym_nox->thing = saved;
    EXPECT_EQ(b->b_patching_rect.width, (11 * 7 + 4 + 2.) * 2.);
    object_free(prefs);

    // a text box's height follows its text once the layout is done
    jbox_setrect(b, ps_patching_rect, 0, 0, 46, 5);
    EXPECT_EQ(b->b_patching_rect.height, 32.); // "hello world" wraps to two lines at 46
    object_free(b);
}

TEST_F(BoxBehaviour, MessagesMenuAndRedraw)
{
    t_jbox *b = nox_test_box_new(p, "testuibox", "");
    // The context-menu call returns 0 for a plain box.
    EXPECT_EQ(jbox_boxcontextmenu(b, view), 0);
    t_atom a, rv;
    atom_setsym(&a, gensym("boxdump"));
    // "understands" writes 1 into rv for a known message such as boxdump and 0 for an unknown one.
    object_method_typed(b, gensym("understands"), 1, &a, &rv);
    EXPECT_EQ(atom_getlong(&rv), 1);
    atom_setsym(&a, gensym("nonsense"));
    object_method_typed(b, gensym("understands"), 1, &a, &rv);
    EXPECT_EQ(atom_getlong(&rv), 0);
    // no visible view: only the spool byte
    double oldrate = 0;
    // A flush rate of 0 keeps queued elements until sysqelem_dequeue is called by hand. The old
    // rate is restored at the end.
    sysqelem_setflushrate(0, &oldrate);
    events();
    jbox_redraw(b);
    // A redraw request marks the box with spool value 2. With no visible view, dequeuing sends no
    // notice.
    EXPECT_EQ(b->b_spooled, 2);
    sysqelem_dequeue();
    EXPECT_TRUE(events().empty());
    // a visible view: the patcher's redraw pass turns it into a notification
    object_attr_setlong(view, gensym("visible"), 1);
    jbox_redrawcontents(b);
    sysqelem_dequeue();
    EXPECT_EQ(events(), (std::vector<std::string>{"box:redrawcontents"}));
    // The patcher's redraw pass turns the spooled request into a "redrawcontents" notice and
    // clears the spool value to 0.
    EXPECT_EQ(b->b_spooled, 0);
    sysqelem_setflushrate(oldrate, nullptr);
    object_free(b);
}

// A change of an attribute with the "paint" flag asks for a redraw; one without it does not.
TEST_F(BoxBehaviour, OnlyPaintAttributesAskForARedraw)
{
    t_jbox *b = nox_test_box_new(p, "testtextbox", "");
    ASSERT_NE(b, nullptr);
    const struct {
        const char *name;
        char spooled;
    } rows[] = {{"fontsize", 2}, {"textcolor", 2}, {"hint", 0}, {"varname", 0}};
    for (const auto &r : rows) {
        ASSERT_NE(object_attr_get(b, gensym(r.name)), nullptr) << r.name;
        // Cleared before each set, so the value read afterwards reflects that set alone.
        b->b_spooled = 0;
        t_atom v[4];
        // Each attribute gets a value of its own kind: four floats for textcolor, one float for
        // fontsize, a symbol for the others.
        if (!strcmp(r.name, "textcolor")) {
            for (t_atom &a : v)
                atom_setfloat(&a, 0.5);
            object_attr_setvalueof(b, gensym(r.name), 4, v);
        } else if (!strcmp(r.name, "fontsize")) {
            atom_setfloat(v, 17.);
            object_attr_setvalueof(b, gensym(r.name), 1, v);
        } else {
            atom_setsym(v, gensym("something"));
            object_attr_setvalueof(b, gensym(r.name), 1, v);
        }
        EXPECT_EQ(b->b_spooled, r.spooled) << r.name;
    }
    // The flag given to, changed on and taken from an attribute while the box lives: each value
    // change after that redraws exactly when the flag is set at that moment.
    t_symbol *paint = gensym("paint");
    t_atom off, on;
    atom_setlong(&off, 0);
    atom_setlong(&on, 1);
    const struct {
        const char *what;
        void (*change)(t_jbox *, t_symbol *, t_atom *, t_atom *);
        char spooled;
    } changes[] = {
        {"flag added", [](t_jbox *x, t_symbol *, t_atom *, t_atom *) {
             object_attr_addattr_parse(&x->b_ob, gensym("hint"), "paint", gensym("long"), 0, "1");
         }, 2},
        {"flag cleared", [](t_jbox *x, t_symbol *f, t_atom *o, t_atom *) {
             object_attr_attr_setvalueof(x, gensym("hint"), f, 1, o);
         }, 0},
        {"flag set again", [](t_jbox *x, t_symbol *f, t_atom *, t_atom *n) {
             object_attr_attr_setvalueof(x, gensym("hint"), f, 1, n);
         }, 2},
        {"flag removed", [](t_jbox *x, t_symbol *f, t_atom *, t_atom *) {
             object_deleteattr(object_attr_get(x, gensym("hint")), f);
         }, 0},
    };
    for (const auto &c : changes) {
        // The flag change is made before the spool value is cleared, so only the later value
        // change is counted. Each hint value is a different symbol, so every set is a real change.
        c.change(b, paint, &off, &on);
        b->b_spooled = 0;
        object_attr_setsym(b, gensym("hint"), gensym(c.what));
        EXPECT_EQ(b->b_spooled, c.spooled) << c.what;
    }
    object_free(b);
}

TEST_F(BoxBehaviour, BoxPathIsBounded)
{
    t_jbox *b = nox_test_box_new(p, "testuibox", "@id obj-1");
    // For a box in a top-level patcher, the path is just the box's id.
    EXPECT_EQ(jbox_get_boxpath(b), gensym("obj-1"));
    // a patcher held by its own box: the climb is bounded and the text cut at the buffer
    p->p_box = &b->b_ob;
    t_symbol *path = jbox_get_boxpath(b);
    p->p_box = nullptr;
    EXPECT_EQ(std::string(path->name).size(), 2047u);
    EXPECT_EQ(std::string(path->name).rfind("obj-1::obj-1", 0), 0u);
    object_free(b);
}
