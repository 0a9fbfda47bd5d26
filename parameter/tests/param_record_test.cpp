// Parameter records: unique long names in the top-level patcher's name table, generated names,
// take-over of the placeholder a deleted object leaves, read-only records below an abstraction,
// the attribute setters' rules, and the speed limit's clock.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/registry.h"
#include "core/sched/scheduler.h"
#include "jpatcherlib/model/jbox_delete.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "parameter/param_value_internal.h"
#include "parameter/tests/param_fixture.h"

namespace {

using ParamRecordTest = ParamTest;

TEST_F(ParamRecordTest, SavedNamesCollideIntoBracketedVariants)
{
    t_jpatcher *p = make({param_owner_json("obj-1", param_float("x")), param_owner_json("obj-2", param_float("x")),
                          param_owner_json("obj-3", param_float("x[1]"))});
    auto o = owners();
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(name(o[0]), "x");
    EXPECT_EQ(name(o[1]), "x[1]");
    // A colliding name that already carries a number is searched from the text before "[".
    EXPECT_EQ(name(o[2]), "x[2]");
    for (t_object *owner : o) {
        EXPECT_EQ(held(p, name(owner).c_str()), &rec(owner)->ob) << name(owner);
        EXPECT_EQ(object_parameter_is_initialized(owner), 1);
    }
    // The table is registered under the top-level patcher's address, the reverse table bound to
    // the same name.
    char tablename[64];
    std::snprintf(tablename, sizeof tablename, "__parameter_%p", static_cast<void *>(p));
    EXPECT_EQ(object_findregistered(gensym("\"parameter\""), gensym(tablename)), names(p));
    t_symbol *back = nullptr;
    ASSERT_TRUE(gensym(tablename)->thing);
    EXPECT_EQ(hashtab_lookupsym(reinterpret_cast<t_hashtab *>(gensym(tablename)->thing),
                                reinterpret_cast<t_symbol *>(rec(o[1])), &back), NOX_ERR_NONE);
    EXPECT_EQ(back, gensym("x[1]"));
}

// The free-name search against a plain model of it: the bisection over "base[n]" on a map of the
// taken names, where a placeholder met by a probe is released and counts as free, and a
// placeholder under the asked name itself is taken over. Bases alternate (the search keeps the
// variant names of the base it last searched) and some owners are deleted on the way, so that
// later searches meet their placeholders.
TEST_F(ParamRecordTest, FreeNameSearchAgreesWithAPlainBisection)
{
    t_jpatcher *p = make({});
    std::map<std::string, bool> taken; // name -> live (false: a placeholder)
    auto expected_name = [&taken](const std::string &asked) {
        auto at = taken.find(asked);
        if (at == taken.end() || !at->second) {
            taken[asked] = true;
            return asked;
        }
        std::string base = asked.substr(0, std::min<size_t>(asked.find('['), 256));
        long long low = 1, high = static_cast<long long>(taken.size()) + 10;
        auto round = [](long long a, long long b) { return static_cast<long long>(std::trunc((a + b) / 2. + 0.5)); };
        long long probe = round(low, high);
        for (;;) {
            std::string name = base + "[" + std::to_string(probe) + "]";
            auto it = taken.find(name);
            bool busy = it != taken.end() && it->second;
            if (it != taken.end() && !it->second)
                taken.erase(it);
            if (!busy) {
                high = probe - 1;
                if (low <= high) {
                    probe = round(low, high);
                    continue;
                }
                taken[name] = true;
                return name;
            }
            if (high <= low)
                high = low + 1;
            low = probe + 1;
            probe = round(high, low);
        }
    };
    const char *asked[] = {"x", "x", "y", "x", "x[5]", "y[", "[3]", "x[2147483648]", "y", "[3]", "x", "y[1]"};
    std::vector<t_jbox *> live;
    for (int i = 0; i < 120; i++) {
        std::string want = asked[i % (sizeof asked / sizeof *asked)];
        t_jbox *b = param_fakehost_owner_new(p, "@parameter_enable 1");
        ASSERT_TRUE(b);
        t_param_object *r = rec(&b->b_ob);
        r->parameter_type = PARAM_TYPE_FLOAT;
        r->parameter_longname = gensym(want.c_str());
        param_object_loadfn(r);
        ASSERT_EQ(name(&b->b_ob), expected_name(want)) << "load " << i << " asking " << want;
        live.push_back(b);
        if (i % 7 == 6) {
            // Delete an earlier owner: its record stays in the table as a placeholder.
            t_jbox *gone = live[static_cast<size_t>(i / 2)];
            std::string held_name = name(&gone->b_ob);
            jbox_delete(gone);
            live.erase(live.begin() + i / 2);
            taken[held_name] = false;
        }
    }
    EXPECT_EQ(hashtab_getsize(names(p)), static_cast<long>(taken.size()));
    for (t_jbox *b : live)
        EXPECT_EQ(held(p, name(&b->b_ob).c_str()), &rec(&b->b_ob)->ob) << name(&b->b_ob);
}

TEST_F(ParamRecordTest, EmptyNamesComeFromTheScriptingNameOrTheClass)
{
    make({param_owner_json("obj-1", "\"parameter_type\":0", "knob"), param_owner_json("obj-2", "\"parameter_type\":0")}, false);
    auto o = owners();
    ASSERT_EQ(o.size(), 2u);
    param_fakehost_load(o[0]);
    param_fakehost_load(o[1]);
    EXPECT_EQ(name(o[0]), "knob");
    EXPECT_EQ(name(o[1]).rfind("paramtestowner", 0), 0u) << name(o[1]);
    EXPECT_NE(name(o[0]), name(o[1]));
    EXPECT_EQ(rec(o[0])->parameter_shortname, gensym("knob")); // an empty short name follows
}

// The free-name search keeps the variant names of each thread. A load step may run while the
// thread's thread-locals are destroyed: here from the destructor of one made before the thread's
// first search, so destroyed after what the search keeps. It still finds the free name.
struct LoadAtThreadExit {
    t_param_object *record = nullptr;
    ~LoadAtThreadExit()
    {
        if (record)
            param_object_loadfn(record);
    }
};

TEST_F(ParamRecordTest, FreeNameSearchWorksWhileTheThreadEnds)
{
    t_jpatcher *p = make({});
    std::vector<t_param_object *> r;
    for (int i = 0; i < 5; i++) {
        r.push_back(rec(&param_fakehost_owner_new(p, "@parameter_enable 1")->b_ob));
        r.back()->parameter_longname = gensym("late");
    }
    std::thread t([&r] {
        static thread_local LoadAtThreadExit at_exit; // made before the thread's first search
        at_exit.record = r[3];
        for (int i = 0; i < 3; i++) // "late", "late[1]", "late[2]"
            param_object_loadfn(r[static_cast<size_t>(i)]);
    });
    t.join();
    EXPECT_EQ(r[3]->parameter_longname, gensym("late[3]"));
    EXPECT_EQ(held(p, "late[3]"), &r[3]->ob);
    // A thread's next first search starts again from nothing.
    std::thread([&r] { param_object_loadfn(r[4]); }).join();
    EXPECT_EQ(r[4]->parameter_longname, gensym("late[4]"));
}

// A record renamed to a taken name whose free-name search meets the variant it already holds
// keeps that variant and ends up loaded (it used to stop unloaded and unregistered).
TEST_F(ParamRecordTest, RenameThatMeetsItsOwnVariantKeepsItLoaded)
{
    t_jpatcher *p = make({param_owner_json("obj-1", param_float("x")), param_owner_json("obj-2", param_float("x"))});
    auto o = owners();
    ASSERT_EQ(name(o[1]), "x[1]");
    object_attr_setsym(rec(o[1]), gensym("parameter_longname"), gensym("x"));
    EXPECT_EQ(object_parameter_is_initialized(o[1]), 0);
    nox_test_run_low();
    EXPECT_EQ(name(o[1]), "x[1]");
    EXPECT_EQ(object_parameter_is_initialized(o[1]), 1);
    EXPECT_EQ(held(p, "x[1]"), &rec(o[1])->ob);
    EXPECT_EQ(held(p, "x"), &rec(o[0])->ob);
    EXPECT_EQ(hashtab_getsize(names(p)), 2);
}

TEST_F(ParamRecordTest, RemadeObjectTakesOverThePlaceholderAndItsState)
{
    t_jpatcher *p = make({param_owner_json("obj-1", param_float("x", 5))});
    t_object *first = owners()[0];
    t_param_object *old = rec(first);
    object_attr_setsym(old, gensym("parameter_shortname"), gensym("short"));
    object_attr_setfloat(old, gensym("parameter_exponent"), 2.);
    object_attr_setlong(old, gensym("parameter_mapping_index"), 7);
    object_attr_setsym(old, gensym("parameter_units"), gensym("%"));
    old->parameter_lval = 42.;
    jbox_delete(reinterpret_cast<t_jbox *>(first));
    EXPECT_EQ(old->parameter_bogus, 2);
    EXPECT_EQ(held(p, "x"), &old->ob); // the placeholder keeps the name

    t_jbox *b = param_fakehost_owner_new(p, "@parameter_enable 1");
    ASSERT_TRUE(b);
    t_param_object *now = rec(&b->b_ob);
    object_attr_setsym(now, gensym("parameter_longname"), gensym("x"));
    nox_test_run_low();
    EXPECT_EQ(held(p, "x"), &now->ob);
    EXPECT_EQ(now->parameter_order, 5);
    EXPECT_EQ(now->parameter_shortname, gensym("short"));
    EXPECT_EQ(now->parameter_exponent, 2.);
    EXPECT_EQ(now->parameter_mapping_index, 7);
    EXPECT_EQ(now->parameter_units, gensym("%"));
    EXPECT_EQ(now->parameter_type, PARAM_TYPE_FLOAT);
    EXPECT_EQ(now->parameter_lval, 0.); // the linear value is not copied
    EXPECT_EQ(now->parameter_bogus, 0);
    EXPECT_EQ(hashtab_getsize(names(p)), 1);
}

// A box made again at the path of a deleted one (as undo does) is given the placeholder's names
// and order by the hub, and takes it over.
TEST_F(ParamRecordTest, BoxAtAPlaceholdersPathGetsItsNames)
{
    t_jpatcher *p = make({param_owner_json("obj-7", param_float("x", 4))});
    t_object *first = owners()[0];
    object_attr_setsym(rec(first), gensym("parameter_shortname"), gensym("ex"));
    t_symbol *path = jbox_get_boxpath(reinterpret_cast<t_jbox *>(first));
    jbox_delete(reinterpret_cast<t_jbox *>(first));
    t_jbox *b = param_fakehost_owner_new(p, "@id obj-7 @parameter_enable 1");
    ASSERT_EQ(jbox_get_boxpath(b), path);
    t_param_object *now = rec(&b->b_ob);
    object_attr_setlong(now, gensym("parameter_type"), PARAM_TYPE_FLOAT);
    object_attr_setsym(now, gensym("parameter_longname"), gensym("fresh"));
    nox_test_run_low();
    EXPECT_EQ(now->parameter_longname, gensym("x"));
    EXPECT_EQ(now->parameter_shortname, gensym("ex"));
    EXPECT_EQ(now->parameter_order, 4);
    EXPECT_EQ(held(p, "x"), &now->ob);
    EXPECT_EQ(held(p, "fresh"), nullptr);
    EXPECT_EQ(hashtab_getsize(names(p)), 1);
}

TEST_F(ParamRecordTest, ReplaceTransactionCopiesNothingButKeepsTheSlot)
{
    t_jpatcher *p = make({param_owner_json("obj-1", param_float("x")), param_owner_json("obj-2", param_float("y"))});
    t_object *first = owners()[0];
    t_param_object *old = rec(first);
    old->parameter_exponent = 3.;
    gather(p);
    ASSERT_EQ(old->parameter_index, 0);
    auto *c = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    ASSERT_TRUE(c);
    jpatchercontroller_begintransaction(c, "replace");
    jbox_delete(reinterpret_cast<t_jbox *>(first));
    EXPECT_EQ(old->parameter_bogus, 3);
    t_jbox *b = param_fakehost_owner_new(p, "@parameter_enable 1");
    jpatchercontroller_endtransaction(c);
    t_param_object *now = rec(&b->b_ob);
    object_attr_setlong(now, gensym("parameter_type"), PARAM_TYPE_FLOAT);
    object_attr_setsym(now, gensym("parameter_longname"), gensym("x"));
    nox_test_run_low();
    EXPECT_EQ(held(p, "x"), &now->ob);
    EXPECT_EQ(now->parameter_exponent, 1.); // nothing copied
    ParamSet *cur = param_hub_current(hub(p));
    ASSERT_TRUE(cur);
    ASSERT_GE(cur->table.size(), 1u);
    EXPECT_EQ(cur->table[0], now);
}

TEST_F(ParamRecordTest, RecordBelowAnAbstractionIsReadOnlyAndTakeOverCopiesOnlyNames)
{
    t_jpatcher *p = make({param_sub_json("sub", {param_owner_json("obj-1", "")})}, false);
    t_object *inner = owners()[0];
    t_jpatcher *sub = reinterpret_cast<t_jpatcher *>(reinterpret_cast<t_jbox *>(inner)->b_patcher);
    sub->p_filename = gensym("abstraction.noxpat");
    t_param_object *old = rec(inner);
    old->parameter_type = PARAM_TYPE_FLOAT;
    old->parameter_exponent = 4.;
    object_attr_setsym(old, gensym("parameter_longname"), gensym("deep"));
    nox_test_run_low();
    EXPECT_EQ(old->read_only, 1);
    EXPECT_EQ(held(p, "deep"), &old->ob);

    jbox_delete(reinterpret_cast<t_jbox *>(inner));
    t_jbox *b = param_fakehost_owner_new(sub, "@parameter_enable 1");
    t_param_object *now = rec(&b->b_ob);
    object_attr_setsym(now, gensym("parameter_longname"), gensym("deep"));
    nox_test_run_low();
    EXPECT_EQ(held(p, "deep"), &now->ob);
    EXPECT_EQ(now->parameter_exponent, 1.);
    EXPECT_EQ(now->parameter_type, PARAM_TYPE_BLOB);
}

// The setters' rules, one row each: type, then the attribute set, then what it reads back.
TEST_F(ParamRecordTest, SettersKeepTheirRules)
{
    struct Row {
        long type;
        const char *attr;
        std::vector<double> values;
        const char *readattr;
        double expected;
    } rows[] = {
        {PARAM_TYPE_INT, "parameter_range", {0, 1000}, "parameter_mmax", 255},
        {PARAM_TYPE_INT, "parameter_mmax", {400}, "parameter_mmax", 255},
        {PARAM_TYPE_FLOAT, "parameter_range", {10, -10}, "parameter_mmin", -10},
        {PARAM_TYPE_BLOB, "parameter_invisible", {0}, "parameter_invisible", 1},
        {PARAM_TYPE_FILE, "parameter_invisible", {2}, "parameter_invisible", 2},
        {PARAM_TYPE_INT, "parameter_modmode", {PARAM_MOD_BIPOLAR}, "parameter_modmode", PARAM_MOD_NONE},
        {PARAM_TYPE_INT, "parameter_modmode", {PARAM_MOD_ABSOLUTE}, "parameter_modmode", PARAM_MOD_ABSOLUTE},
        {PARAM_TYPE_FLOAT, "parameter_modmode", {PARAM_MOD_UNIPOLAR}, "parameter_modulation_value", 1},
        {PARAM_TYPE_ENUM, "parameter_modmode", {PARAM_MOD_ADDITIVE}, "parameter_modmode", PARAM_MOD_NONE},
        {PARAM_TYPE_FLOAT, "parameter_type", {9}, "parameter_type", PARAM_TYPE_FILE},
        {PARAM_TYPE_FLOAT, "parameter_type", {-3}, "parameter_type", PARAM_TYPE_FLOAT},
        {PARAM_TYPE_FLOAT, "parameter_modrange", {5, -5}, "parameter_modmin", -5},
    };
    make({param_owner_json("obj-1", param_float("s"))});
    t_param_object *r = rec(owners()[0]);
    for (const Row &row : rows) {
        object_attr_setlong(r, gensym("parameter_type"), row.type);
        object_attr_setfloat(r, gensym("parameter_mmin"), 0.);
        object_attr_setfloat(r, gensym("parameter_mmax"), 127.);
        std::vector<t_atom> atoms(row.values.size());
        for (size_t i = 0; i < atoms.size(); i++)
            atom_setlong(&atoms[i], static_cast<t_atom_long>(row.values[i]));
        object_attr_setvalueof(r, gensym(row.attr), static_cast<long>(atoms.size()), atoms.data());
        EXPECT_EQ(object_attr_getfloat(r, gensym(row.readattr)), row.expected) << row.attr << " on type " << row.type;
    }
    // A File record never reads as automated, whatever its field holds.
    object_attr_setlong(r, gensym("parameter_type"), PARAM_TYPE_FILE);
    r->parameter_invisible = 0;
    EXPECT_EQ(object_attr_getlong(r, gensym("parameter_invisible")), 1);
    // An Enum's range is its items.
    object_attr_setlong(r, gensym("parameter_type"), PARAM_TYPE_ENUM);
    t_atom items[3];
    atom_setsym(items, gensym("a"));
    atom_setsym(items + 1, gensym("b"));
    atom_setsym(items + 2, gensym("c"));
    object_attr_setvalueof(r, gensym("parameter_enum"), 3, items);
    EXPECT_EQ(object_attr_getlong(r, gensym("parameter_mmax")), 2);
    EXPECT_EQ(r->parameter_lmax, 2.);
}

TEST_F(ParamRecordTest, TakenMappingIndexWarnsButIsStored)
{
    make({param_owner_json("obj-1", param_float("a")), param_owner_json("obj-2", param_float("b"))});
    t_jpatcher *p = patchers.back();
    auto o = owners();
    gather(p);
    object_attr_setlong(rec(o[0]), gensym("parameter_mapping_index"), 3);
    nox_test_console_clear();
    object_attr_setlong(rec(o[1]), gensym("parameter_mapping_index"), 3);
    EXPECT_TRUE(nox_test_console_contains("Automapping index exists."));
    EXPECT_EQ(rec(o[1])->parameter_mapping_index, 3);
    t_atom word;
    atom_setsym(&word, gensym("three"));
    EXPECT_NE(object_attr_setvalueof(rec(o[1]), gensym("parameter_mapping_index"), 1, &word), NOX_ERR_NONE);
}

TEST_F(ParamRecordTest, MappingFunctionsClipStepAndCurve)
{
    make({param_owner_json("obj-1", param_float("m"))});
    t_param_object *r = rec(owners()[0]);
    r->parameter_mmin = 0.;
    r->parameter_mmax = 1.;
    r->parameter_steps = 5;
    struct {
        double in, out;
    } steps[] = {{-0.1, 0.}, {0.375, 0.5}, {0.3, 0.25}, {2., 1.}, {std::nan(""), 0.}};
    for (auto s : steps)
        EXPECT_EQ(param_object_clip_and_step(r, s.in), s.out) << s.in;
    r->parameter_steps = 0;
    r->parameter_mmax = 100.;
    r->parameter_exponent = 2.;
    EXPECT_DOUBLE_EQ(param_object_linear2real(r, 50.), 25.);
    EXPECT_DOUBLE_EQ(param_object_real2linear(r, 25.), 50.);
    r->parameter_type = PARAM_TYPE_INT;
    r->parameter_mmin = -10.;
    r->parameter_mmax = 10.;
    r->parameter_exponent = 1.;
    EXPECT_EQ(param_object_parameter_do_lval_set(r, 2.5), 3.);
    EXPECT_EQ(param_object_parameter_do_lval_set(r, -2.5), -3.);
    r->parameter_type = PARAM_TYPE_BLOB;
    EXPECT_EQ(param_object_parameter_do_lval_set(r, 1e9), 1e9);
    EXPECT_EQ(r->parameter_lval, -3.); // nothing stored for a Blob
}

TEST_F(ParamRecordTest, SettingStatesNestPerRecord)
{
    make({param_owner_json("obj-1", param_float("s"))});
    t_param_object *r = rec(owners()[0]);
    EXPECT_EQ(param_get_setting_state(r), 0);
    param_begin_setting_state(r, 2);
    EXPECT_EQ(param_get_setting_state(r), 2);
    param_begin_setting_state(r, 3);
    EXPECT_EQ(param_get_setting_state(r), 3);
    EXPECT_EQ(param_get_setting_state(nullptr), 0);
    param_end_setting_state(r);
    EXPECT_EQ(param_get_setting_state(r), 2);
    param_end_setting_state(r);
    EXPECT_EQ(param_get_setting_state(r), 0);
}

TEST_F(ParamRecordTest, SpeedLimitHoldsAnOutputBackUntilItsClockFires)
{
    // An output marks its time and clears `moved`; the test owner takes no value, so those two
    // show when one happened.
    make({param_owner_json("obj-1", param_float("lim"))});
    t_param_object *r = rec(owners()[0]);
    ASSERT_TRUE(r->loaded);
    ASSERT_TRUE(r->speedlim_scheduler);
    t_scheduler *s = r->speedlim_scheduler;
    scheduler_settime(s, 1000.);
    r->parameter_speedlim = 50.;
    r->moved = 1;
    // An output 10 ms after the last one waits out the remaining 40 ms.
    r->last_output_time = 990.;
    param_object_tick(r, 0, 1000.);
    EXPECT_EQ(r->last_output_time, 990.);
    EXPECT_EQ(r->moved, 1);
    ASSERT_TRUE(r->speedlim_clock);
    t_clock *first = r->speedlim_clock;
    scheduler_run(s, 1030.);
    nox_test_run_low();
    EXPECT_EQ(r->moved, 1);
    scheduler_run(s, 1045.);
    nox_test_run_low();
    EXPECT_EQ(r->moved, 0);
    EXPECT_GE(r->last_output_time, 1040.);
    EXPECT_LE(r->last_output_time, 1045.);
    // A second hold-back uses the same clock.
    double last = r->last_output_time;
    r->moved = 1;
    param_object_tick(r, 0, last + 5.);
    EXPECT_EQ(r->moved, 1);
    EXPECT_EQ(r->speedlim_clock, first);
    scheduler_run(s, last + 60.);
    nox_test_run_low();
    EXPECT_EQ(r->moved, 0);
    EXPECT_GE(r->last_output_time, last + 50.);
}

} // namespace
