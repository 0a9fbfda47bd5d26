// The value path: the mapping and modulation tables, the value functions user-interface objects
// call, the speed limit on a controlled clock, deferral from another thread, and the loop guard
// between an owner and its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/sysmem.h"
#include "core/sched/clock.h"
#include "core/sched/scheduler.h"
#include "parameter/param_value_internal.h"
#include "parameter/tests/param_fixture.h"

namespace {

using nox_kernel_internal::as_method;

// A box class whose setvalueof tells its record that its value changed, as a user-interface
// object does when it takes a value; it counts the values it is given.
struct Changer {
    t_jbox box;
    double value;
    long sets;
};
t_noxclass *s_changer = nullptr;

void *changer_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<Changer *>(object_alloc(s_changer));
    if (!x || jbox_new(&x->box, 0, argc, argv) != 0)
        return x ? (object_free(x), nullptr) : nullptr;
    x->box.b_firstin = &x->box.b_ob;
    if (argc > 0 && atom_gettype(argv) == atomtype_obj)
        attr_dictionary_process(x, atom_getobj(argv));
    jbox_ready(&x->box);
    return x;
}
void changer_free(Changer *x) { jbox_free(&x->box); }
t_noxerr changer_getvalueof(Changer *x, long *ac, t_atom **av)
{
    t_atom a;
    atom_setfloat(&a, x->value);
    return param_give_atoms(ac, av, 1, &a);
}
t_noxerr changer_setvalueof(Changer *x, long ac, t_atom *av)
{
    if (ac > 0 && av) {
        x->value = atom_getfloat(av);
        x->sets++;
        object_parameter_value_changed(&x->box.b_ob, 0);
    }
    return NOX_ERR_NONE;
}

struct ParamValueTest : ParamTest {
    void SetUp() override
    {
        ParamTest::SetUp();
        if (!s_changer) {
            s_changer = class_new("paramchanger", as_method(changer_new), as_method(changer_free), sizeof(Changer), nullptr,
                                  atomtype_gimme, 0);
            s_changer->flags |= CLASS_FLAG_NEWDICTIONARY;
            jbox_initclass(s_changer, 0);
            class_addmethod(s_changer, as_method(changer_getvalueof), "getvalueof", atomtype_private, 0);
            class_addmethod(s_changer, as_method(changer_setvalueof), "setvalueof", atomtype_private, 0);
            class_register(_sym_box, s_changer);
        }
    }

    // One box of the class in parameter mode with the saved settings, loaded. Its record's clock
    // then reads a time well past its last output, so the speed limit holds nothing back unless a
    // test asks it to.
    t_object *box(const std::string &saved, const char *cls = "param_tester")
    {
        std::string json = param_tester_json("obj-1", saved);
        json.replace(json.find("param_tester"), 12, cls);
        t_jpatcher *p = make({json});
        std::vector<t_object *> all = objects(p, cls);
        if (all.empty())
            return nullptr;
        // An output the speed limit held back at load (the clock read 0, as did the last output)
        // goes out as the clock moves on.
        if (t_param_object *r = param_record_of(all[0])) {
            double now = 0.;
            object_getftime(&r->ob, &now);
            scheduler_run(scheduler_fromobject(&r->ob), std::max(now, 0.) + 1000.);
        }
        return all[0];
    }
    // Moves the record's clock past the speed limit, so that the next value goes out at once.
    static void later(t_object *o)
    {
        t_scheduler *s = scheduler_fromobject(&param_record_of(o)->ob);
        double now = 0.;
        object_getftime(&param_record_of(o)->ob, &now);
        scheduler_settime(s, now + 10.);
    }
    static std::vector<double> values(t_object *o)
    {
        long ac = 0;
        t_atom *av = nullptr;
        object_getvalueof(o, &ac, &av);
        std::vector<double> out;
        for (long i = 0; i < ac; i++)
            out.push_back(atom_getfloat(av + i));
        if (av)
            sysmem_freeptr(av);
        return out;
    }
    static double value(t_object *o)
    {
        std::vector<double> v = values(o);
        return v.empty() ? NAN : v[0];
    }
    static double valueof(t_object *o)
    {
        long ac = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(o, gensym("valueof"), &ac, &av);
        double v = ac > 0 && av ? atom_getfloat(av) : NAN;
        if (av)
            sysmem_freeptr(av);
        return v;
    }
    static void set_owner_value(t_object *o, double v)
    {
        t_atom a;
        atom_setfloat(&a, v);
        object_setvalueof(o, 1, &a);
    }
};

const char *const kFloat10 = "\"parameter_longname\":\"x\",\"parameter_type\":0,\"parameter_mmin\":0,\"parameter_mmax\":10";

// A record without owner for the mapping functions, freed at the end of its scope.
struct Record {
    t_param_object *r;
    Record(int32_t type, double lo, double hi) : r(param_object_new(nullptr))
    {
        r->parameter_type = type;
        r->parameter_mmin = r->parameter_lmin = lo;
        r->parameter_mmax = r->parameter_lmax = hi;
    }
    ~Record() { object_free(r); }
};

TEST_F(ParamValueTest, MappingTable)
{
    struct Case {
        const char *what;
        int32_t type;
        double lo, hi, exponent;
        long steps, enums;
        double (*map)(t_param_object *, double);
        double in, out;
    } cases[] = {
        {"5 steps snap down", PARAM_TYPE_FLOAT, 0, 1, 1, 5, 0, param_object_clip_and_step, -0.1, 0.},
        {"5 steps round half away", PARAM_TYPE_FLOAT, 0, 1, 1, 5, 0, param_object_clip_and_step, 0.375, 0.5},
        {"5 steps keep a step", PARAM_TYPE_FLOAT, 0, 1, 1, 5, 0, param_object_clip_and_step, 0.75, 0.75},
        {"exponent 2 to real", PARAM_TYPE_FLOAT, 0, 100, 2, 0, 0, param_object_linear2real, 50, 25},
        {"exponent 2 to linear", PARAM_TYPE_FLOAT, 0, 100, 2, 0, 0, param_object_real2linear, 25, 50},
        {"Int stores half up away", PARAM_TYPE_INT, -10, 10, 1, 0, 0, param_object_parameter_do_lval_set, 2.5, 3},
        {"Int stores half down away", PARAM_TYPE_INT, -10, 10, 1, 0, 0, param_object_parameter_do_lval_set, -2.5, -3},
        {"Enum clips to its items", PARAM_TYPE_ENUM, 0, 127, 1, 2, 3, param_object_clip_and_step, 5, 2},
        {"Enum ignores steps", PARAM_TYPE_ENUM, 0, 127, 1, 2, 3, param_object_clip_and_step, 1.4, 1.4},
        {"normalised above 1 is the top", PARAM_TYPE_FLOAT, 0, 10, 1, 0, 0, param_object_distance2real, 1.5, 10},
        {"NaN is the bottom", PARAM_TYPE_FLOAT, 2, 10, 1, 0, 0, param_object_clip_and_step, NAN, 2},
        // An empty range answers its bottom (normalised 0) in every map.
        {"empty range steps", PARAM_TYPE_FLOAT, 5, 5, 1, 4, 0, param_object_clip_and_step, 7, 5},
        {"empty range to real", PARAM_TYPE_FLOAT, 5, 5, 2, 0, 0, param_object_linear2real, 7, 5},
        {"empty range to linear", PARAM_TYPE_FLOAT, 5, 5, 2, 0, 0, param_object_real2linear, 3, 5},
        {"empty range from normalised", PARAM_TYPE_FLOAT, 5, 5, 1, 0, 0, param_object_distance2real, 0.7, 5},
        {"empty range to normalised", PARAM_TYPE_FLOAT, 5, 5, 1, 0, 0, param_object_real2distance, 9, 0},
        {"reversed range is empty", PARAM_TYPE_FLOAT, 10, 0, 1, 0, 0, param_object_linear2real, 4, 10},
        {"Enum without items is empty", PARAM_TYPE_ENUM, 0, 127, 1, 0, 0, param_object_clip_and_step, 3, 0},
        // An exponent of 0 or below is taken as 1.
        {"exponent 0 to real", PARAM_TYPE_FLOAT, 0, 100, 0, 0, 0, param_object_linear2real, 50, 50},
        {"exponent 0 to linear", PARAM_TYPE_FLOAT, 0, 100, 0, 0, 0, param_object_real2linear, 50, 50},
        {"negative exponent", PARAM_TYPE_FLOAT, 0, 100, -2, 0, 0, param_object_linear2real, 30, 30},
    };
    for (const Case &c : cases) {
        Record rec(c.type, c.lo, c.hi);
        rec.r->parameter_exponent = c.exponent;
        rec.r->parameter_steps = c.steps;
        rec.r->enum_count = c.enums;
        EXPECT_DOUBLE_EQ(c.map(rec.r, c.in), c.out) << c.what;
    }
}

TEST_F(ParamValueTest, ValueFunctionsSetAndReadTheThreeForms)
{
    t_object *o = box(kFloat10);
    ASSERT_TRUE(o);
    t_param_object *r = param_record_of(o);
    ASSERT_TRUE(r && r->loaded);
    // Kind 0 from a normalised value beyond 1 sets the top.
    double n = 1.5, v = 0.;
    EXPECT_EQ(object_parameter_value_set(o, 0, &n, &v, 0), NOX_ERR_NONE);
    EXPECT_DOUBLE_EQ(v, 10.);
    EXPECT_DOUBLE_EQ(n, 1.);
    EXPECT_DOUBLE_EQ(value(o), 10.);
    // Kind 1 from a real value; kind 2 reads both without setting.
    later(o);
    v = 2.5;
    object_parameter_value_set(o, 1, &n, &v, 0);
    EXPECT_DOUBLE_EQ(value(o), 2.5);
    EXPECT_DOUBLE_EQ(n, 0.25);
    n = v = -1.;
    object_parameter_value_set(o, 2, &n, &v, 0);
    EXPECT_DOUBLE_EQ(v, 2.5);
    EXPECT_DOUBLE_EQ(n, 0.25);
    double out = 0.;
    object_parameter_value_get(o, 0, 0, &out);
    EXPECT_DOUBLE_EQ(out, 0.25);
    object_parameter_value_get(o, 0, 2, &out);
    EXPECT_DOUBLE_EQ(out, 2.5);
    out = 42.;
    object_parameter_value_get(o, 2, 0, &out);
    EXPECT_EQ(out, 42.) << "kind 2 leaves the output alone";
    // From atoms, loud and quiet: the quiet form moves the record but not the owner.
    t_atom a;
    atom_setfloat(&a, 4.);
    later(o);
    object_parameter_value_setvalueof(o, 1, &a, 0);
    EXPECT_DOUBLE_EQ(value(o), 4.);
    atom_setfloat(&a, 6.);
    later(o);
    object_parameter_value_setvalueof_nonotify(o, 1, &a, 0);
    EXPECT_DOUBLE_EQ(value(o), 4.);
    EXPECT_DOUBLE_EQ(r->parameter_lval, 6.);
    EXPECT_EQ(r->quiet_set, 0);
    // The owner's own change reaches the record.
    set_owner_value(o, 7.);
    later(o);
    object_parameter_value_changed(o, 0);
    EXPECT_DOUBLE_EQ(r->parameter_lval, 7.);
    // An object without parameter mode is no parameter: nothing happens.
    EXPECT_EQ(object_parameter_value_set(&r->ob, 0, &n, &v, 0), NOX_ERR_NONE);
}

TEST_F(ParamValueTest, IntGetterFloorsAndBlobTakesAtoms)
{
    t_object *o = box("\"parameter_longname\":\"i\",\"parameter_type\":1,\"parameter_mmin\":-10,\"parameter_mmax\":10");
    ASSERT_TRUE(o);
    set_owner_value(o, 2.9);
    EXPECT_DOUBLE_EQ(valueof(o), 2.);
    set_owner_value(o, -2.1);
    EXPECT_DOUBLE_EQ(valueof(o), -3.);

    t_object *b = box("\"parameter_longname\":\"b\",\"parameter_type\":3");
    ASSERT_TRUE(b);
    t_atom three[3];
    atom_setlong(three, 1);
    atom_setlong(three + 1, 2);
    atom_setlong(three + 2, 3);
    EXPECT_EQ(object_attr_setvalueof(b, gensym("valueof"), 3, three), NOX_ERR_NONE);
    EXPECT_EQ(values(b), (std::vector<double>{1, 2, 3}));
    t_param_object *r = param_record_of(b);
    ASSERT_TRUE(r->stored_value);
    EXPECT_EQ(atomarray_getsize(r->stored_value), 3);
    // A Blob refuses kinds 0 and 3.
    double n = 0.5, v = 0.;
    EXPECT_NE(object_parameter_value_set(b, 0, &n, &v, 0), NOX_ERR_NONE);
}

TEST_F(ParamValueTest, ModulationTable)
{
    t_object *o = box("\"parameter_longname\":\"m\",\"parameter_type\":0,\"parameter_mmin\":0,\"parameter_mmax\":127");
    ASSERT_TRUE(o);
    t_param_object *r = param_record_of(o);
    struct Case {
        const char *what;
        int32_t mode;
        double lmin, lmax, v, m, out;
    } cases[] = {
        {"none", PARAM_MOD_NONE, 0, 127, 40, 0.7, 40},
        {"unipolar full", PARAM_MOD_UNIPOLAR, 0, 127, 40, 1, 40},
        {"unipolar none", PARAM_MOD_UNIPOLAR, 10, 100, 40, -1, 10},
        {"unipolar unclipped", PARAM_MOD_UNIPOLAR, 10, 100, 100, 1.5, 122.5},
        {"bipolar low half", PARAM_MOD_BIPOLAR, 0, 100, 20, 0.5, 30},
        {"bipolar high half", PARAM_MOD_BIPOLAR, 0, 100, 80, -1, 60},
        {"additive clipped", PARAM_MOD_ADDITIVE, 0, 100, 80, 1, 100},
        {"absolute", PARAM_MOD_ABSOLUTE, 0, 127, 120, 20, 127},
        {"absolute below", PARAM_MOD_ABSOLUTE, 0, 127, 5, -20, 0},
    };
    double now = 1000.;
    for (const Case &c : cases) {
        r->parameter_modmode = c.mode;
        r->parameter_lmin = c.lmin;
        r->parameter_lmax = c.lmax;
        r->parameter_automation_value = c.v;
        r->parameter_modulation_value = c.m;
        param_object_tick_finish(r, now += 10.);
        EXPECT_DOUBLE_EQ(r->parameter_lval, c.out) << c.what;
        EXPECT_DOUBLE_EQ(value(o), c.out) << c.what;
    }
}

TEST_F(ParamValueTest, SecondTickWithinTheSpeedLimitWaitsForTheClock)
{
    t_object *o = box(kFloat10);
    ASSERT_TRUE(o);
    t_param_object *r = param_record_of(o);
    t_scheduler *s = scheduler_fromobject(&r->ob);
    ASSERT_EQ(r->parameter_speedlim, 1.);
    double t = 0.;
    object_getftime(&r->ob, &t);
    double n = 0., v = 3.;
    object_parameter_value_set(o, 1, &n, &v, 0);
    EXPECT_DOUBLE_EQ(value(o), 3.);
    EXPECT_EQ(r->last_output_time, t);
    // 0.4 ms later the next value is held back; the clock outputs it 0.6 ms after that.
    scheduler_settime(s, t + 0.4);
    v = 4.;
    object_parameter_value_set(o, 1, &n, &v, 0);
    EXPECT_DOUBLE_EQ(value(o), 3.);
    scheduler_run(s, t + 0.9);
    EXPECT_DOUBLE_EQ(value(o), 3.);
    scheduler_run(s, t + 1.0);
    EXPECT_DOUBLE_EQ(value(o), 4.);
    EXPECT_DOUBLE_EQ(r->last_output_time, t + 1.0);
}

TEST_F(ParamValueTest, TickFromAnotherThreadDefersOneOutputWithTheLatestValue)
{
    t_object *o = box(kFloat10);
    ASSERT_TRUE(o);
    t_param_object *r = param_record_of(o);
    r->parameter_defer = 1;
    set_owner_value(o, 1.);
    // Times well past the clock's and the last output's (so the speed limit holds nothing back).
    double t = 0.;
    object_getftime(&r->ob, &t);
    t = std::max(t, r->last_output_time) + 1000.;
    std::thread host([r, t] {
        r->parameter_automation_value = 2.;
        param_object_tick(r, 1, t);
        r->parameter_automation_value = 5.;
        param_object_tick(r, 1, t + 10.);
    });
    host.join();
    EXPECT_EQ(std::atomic_ref<int32_t>(r->pending_defers).load(), 1);
    EXPECT_DOUBLE_EQ(value(o), 1.) << "nothing reached the owner on the host's thread";
    nox_test_run_low();
    EXPECT_DOUBLE_EQ(value(o), 5.);
    EXPECT_EQ(std::atomic_ref<int32_t>(r->pending_defers).load(), 0);
    // Nothing else was queued.
    r->parameter_automation_value = 8.;
    nox_test_run_low();
    EXPECT_DOUBLE_EQ(value(o), 5.);

    // Two host threads ticking at once still queue one output between them.
    r->parameter_automation_value = 9.;
    auto ticks = [r](double from) {
        for (int i = 0; i < 200; i++)
            param_object_tick(r, 1, from + i);
    };
    t = std::max(t, r->last_output_time) + 1000.;
    std::thread a(ticks, t), b(ticks, t + 1000.);
    a.join();
    b.join();
    EXPECT_EQ(std::atomic_ref<int32_t>(r->pending_defers).load(), 1);
    nox_test_run_low();
    EXPECT_DOUBLE_EQ(value(o), 9.);
    EXPECT_EQ(std::atomic_ref<int32_t>(r->pending_defers).load(), 0);
}

TEST_F(ParamValueTest, OwnerReportingItsOwnChangeMakesNoSecondOutput)
{
    t_object *o = box(kFloat10, "paramchanger");
    ASSERT_TRUE(o);
    auto *c = reinterpret_cast<Changer *>(o);
    ASSERT_TRUE(param_record_of(o));
    c->sets = 0;
    double n = 0., v = 6.;
    object_parameter_value_set(o, 1, &n, &v, 0);
    EXPECT_EQ(c->sets, 1);
    EXPECT_DOUBLE_EQ(c->value, 6.);
    EXPECT_DOUBLE_EQ(param_record_of(o)->parameter_lval, 6.);
}

TEST_F(ParamValueTest, SavedValueAndInitialValueComeBack)
{
    // The initial value is applied at load.
    t_object *o = box(std::string(kFloat10) + ",\"parameter_initial_enable\":1,\"parameter_initial\":[7]");
    ASSERT_TRUE(o);
    EXPECT_DOUBLE_EQ(value(o), 7.);
    // parameter_mval reads and writes the owner's value.
    t_param_object *r = param_record_of(o);
    t_atom a;
    atom_setfloat(&a, 3.);
    later(o);
    object_attr_setvalueof(r, gensym("parameter_mval"), 1, &a);
    EXPECT_DOUBLE_EQ(value(o), 3.);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(r, gensym("parameter_mval")), 3.);
    // With its "save" on, a box writes its value, and a box made from that dictionary has it
    // (with no initial value to apply at load).
    object_attr_setlong(r, gensym("parameter_initial_enable"), 0);
    object_attr_addattr_parse(o, gensym("valueof"), "save", gensym("long"), 0, "1");
    t_dictionary *d = dictionary_new();
    jbox_appendtodictionary(reinterpret_cast<t_jbox *>(o), d);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("valueof"), &ac, &av), NOX_ERR_NONE);
    EXPECT_EQ(ac, 1);
    EXPECT_DOUBLE_EQ(atom_getfloat(av), 3.);
    std::string json = nox_test_json(d);
    object_free(d);
    t_jpatcher *p = make({"{\"box\":" + json + "}"});
    std::vector<t_object *> again = objects(p, "param_tester");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_DOUBLE_EQ(value(again[0]), 3.);
}

} // namespace
