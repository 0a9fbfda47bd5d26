// The parameter hub: one per top-level patcher, gather and swap of the record sets, the slots of
// automatable records, "pupdate", notifications to clients, remotes, the diagnostic print, and a
// live record displaced from its name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/registry.h"
#include "jpatcherlib/model/jbox_delete.h"
#include "parameter/tests/param_fixture.h"

namespace {

using ParamHubTest = ParamTest;

// A client of the hub that records the notifications it hears, with the record's long name.
struct HubListener {
    t_object ob;
    std::vector<std::string> *heard;
};

void *hublistener_notify(HubListener *x, t_symbol *, t_symbol *msg, void *, void *data)
{
    std::string line = msg->name;
    if (msg == gensym("param_add") || msg == gensym("param_remove"))
        line += std::string(" ") + static_cast<t_param_object *>(data)->parameter_longname->name;
    else if (msg == gensym("param_modify"))
        line += std::string(" ") + static_cast<t_param_modify_info *>(data)->name->name;
    x->heard->push_back(line);
    return nullptr;
}

void hublistener_free(HubListener *x) { delete x->heard; }

HubListener *hublistener_new()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("param_hub_listener", nullptr, nox_kernel_internal::as_method(hublistener_free),
                                  sizeof(HubListener), nullptr, 0);
        class_addmethod(k, nox_kernel_internal::as_method(hublistener_notify), "notify", atomtype_private, 0);
        class_register(_sym_nobox, k);
        return k;
    }();
    auto *x = static_cast<HubListener *>(object_alloc(c));
    x->heard = new std::vector<std::string>;
    return x;
}

t_jpatcher *subpatcher_of(t_object *owner) { return reinterpret_cast<t_jpatcher *>(reinterpret_cast<t_jbox *>(owner)->b_patcher); }

TEST_F(ParamHubTest, OnlyTheTopLevelPatcherKeepsAHub)
{
    t_jpatcher *p = make({param_sub_json("sub", {param_owner_json("obj-1", "")})}, false);
    t_object *inner = owners()[0];
    t_jpatcher *sub = subpatcher_of(inner);
    ASSERT_NE(sub, p);
    // A hub made for the subpatcher (through its accessor) is removed once the top-level hub exists.
    ASSERT_TRUE(object_method(sub, gensym("gethub"), reinterpret_cast<void *>(1)));
    object_attr_setsym(rec(inner), gensym("parameter_longname"), gensym("inner"));
    nox_test_run_low();
    EXPECT_EQ(parameter_get_hub_for_patcher(&sub->p_ob, 0), nullptr);
    ASSERT_TRUE(hub(p));
    EXPECT_EQ(object_method(p, gensym("gethub"), reinterpret_cast<void *>(0)), hub(p));
    EXPECT_EQ(object_parameter_get_hub(inner), hub(p));
    EXPECT_EQ(held(p, "inner"), &rec(inner)->ob);
}

TEST_F(ParamHubTest, SlotsFollowOrderThenNameAndSkipWhatCannotBeAutomated)
{
    t_jpatcher *p = make({
        param_owner_json("obj-1", param_float("b")),
        param_owner_json("obj-2", param_float("a")),
        param_owner_json("obj-3", param_float("first", -1)),
        param_owner_json("obj-4", param_float("c")),
        param_owner_json("obj-5", param_float("storedonly") + ",\"parameter_invisible\":1"),
        param_owner_json("obj-6", param_float("hidden") + ",\"parameter_invisible\":2"),
        param_owner_json("obj-7", "\"parameter_longname\":\"blob\",\"parameter_type\":3"),
        param_owner_json("obj-8", "\"parameter_longname\":\"file\",\"parameter_type\":4"),
        param_owner_json("obj-9", param_float("inactive")),
    });
    auto o = owners();
    rec(o[8])->parameter_bogus = 1;
    EXPECT_EQ(param_hub_has_gathered(hub(p)), 0);
    gather(p);
    EXPECT_EQ(param_hub_has_gathered(hub(p)), 1);
    const char *slots[] = {"first", "a", "b", "c"};
    ParamSet *cur = param_hub_current(hub(p));
    ASSERT_EQ(cur->count, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(cur->table[static_cast<size_t>(i)]->parameter_longname, gensym(slots[i]));
        EXPECT_EQ(cur->table[static_cast<size_t>(i)]->parameter_index, i);
    }
    for (size_t i = 4; i < 9; i++)
        EXPECT_EQ(rec(o[i])->parameter_index, -1) << name(o[i]);
    EXPECT_EQ(cur->list.size(), 9u);
    EXPECT_EQ(cur->filerefcount, 1);
    // Equal order: the list too is sorted by long name.
    EXPECT_EQ(cur->list[0]->parameter_longname, gensym("first"));
    EXPECT_EQ(cur->list[1]->parameter_longname, gensym("a"));
}

TEST_F(ParamHubTest, PupdateGivesNoSlotToANewObjectDirectlyInTheTopLevelPatcher)
{
    t_jpatcher *p = make({param_owner_json("obj-1", param_float("a")), param_sub_json("sub", {param_owner_json("obj-2", param_float("b"))})});
    t_jpatcher *sub = subpatcher_of(owners()[1]);
    gather(p);
    EXPECT_EQ(param_hub_current(hub(p))->count, 2);
    t_jbox *top = param_fakehost_owner_new(p, "@parameter_enable 1");
    t_jbox *deep = param_fakehost_owner_new(sub, "@parameter_enable 1");
    for (t_jbox *b : {top, deep}) {
        object_attr_setlong(rec(&b->b_ob), gensym("parameter_type"), PARAM_TYPE_FLOAT);
        object_attr_setlong(rec(&b->b_ob), gensym("parameter_invisible"), PARAM_VISIBLE_AUTOMATED);
        object_attr_setsym(rec(&b->b_ob), gensym("parameter_longname"), gensym(b == top ? "newtop" : "newdeep"));
    }
    nox_test_run_low();
    EXPECT_EQ(rec(&top->b_ob)->parameter_index, -1); // an added record waits for the next gather
    object_notify(p, gensym("pupdate"), nullptr);
    EXPECT_EQ(rec(&top->b_ob)->parameter_index, -1);
    EXPECT_EQ(rec(&deep->b_ob)->parameter_index, 2);
    EXPECT_EQ(param_hub_current(hub(p))->count, 3);
    // A plain gather counts it again.
    gather(p);
    EXPECT_GE(rec(&top->b_ob)->parameter_index, 0);
}

TEST_F(ParamHubTest, ClientsHearRecordsComeChangeAndGo)
{
    t_jpatcher *p = make({param_owner_json("obj-1", param_float("a"))});
    HubListener *l = hublistener_new();
    object_attach_byptr_register(l, hub(p), _sym_nobox);
    t_jbox *b = param_fakehost_owner_new(p, "@parameter_enable 1");
    object_attr_setsym(rec(&b->b_ob), gensym("parameter_longname"), gensym("late"));
    nox_test_run_low();
    object_attr_setfloat(rec(&b->b_ob), gensym("parameter_exponent"), 3.);
    jbox_delete(b);
    gather(p); // prunes the placeholder
    std::vector<std::string> expected = {"param_add late", "param_modify parameter_shortname", "param_modify parameter_exponent",
                                         "param_remove late"};
    std::vector<std::string> heard;
    for (const std::string &s : *l->heard)
        if (s.rfind("param_", 0) == 0)
            heard.push_back(s);
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(held(p, "late"), nullptr);
    object_detach_byptr(l, hub(p));
    object_free(l);
}

TEST_F(ParamHubTest, RemotesSortByLastIndexWithUnsetOnesLast)
{
    t_jpatcher *p = make({param_owner_json("obj-1", param_float("a"))});
    t_object *two = param_fakehost_remote_new(p, "r2", true, 2);
    t_object *none = param_fakehost_remote_new(p, "rnone", false, 0);
    t_object *zero = param_fakehost_remote_new(p, "r0", true, 0);
    gather(p);
    ParamSet *cur = param_hub_current(hub(p));
    ASSERT_EQ(cur->remotecount, 3);
    EXPECT_EQ(cur->remotes, (std::vector<t_object *>{zero, two, none}));
    EXPECT_EQ(param_fakehost_remote_index(zero), 0);
    EXPECT_EQ(param_fakehost_remote_index(two), 1);
    EXPECT_EQ(param_fakehost_remote_index(none), 2);
    object_free(none);
    EXPECT_EQ(cur->remotes[2], nullptr);
    object_free(two);
    object_free(zero);
}

TEST_F(ParamHubTest, PrintListsRecordsAndMissingSlots)
{
    t_jpatcher *p = make({param_owner_json("obj-1", param_float("a")), param_owner_json("obj-2", param_float("b", 1))});
    auto o = owners();
    gather(p);
    object_free(rec(o[1])); // the slot's record goes away
    nox_test_console_clear();
    object_parameter_print_hub(o[0]);
    std::vector<std::string> lines = nox_test_console_take();
    std::vector<std::string> expected = {"post: ==================Nox List", "post: 0: a (0) ", "post: ==================Automation Table",
                                         "post: 0: a (0) ", "post: 1: MISSING or NOGOOD!"};
    EXPECT_EQ(lines, expected);

    t_jpatcher *bare = make({param_owner_json("obj-3", "")}, false);
    (void)bare;
    nox_test_console_clear();
    object_parameter_print_hub(owners().back());
    EXPECT_TRUE(nox_test_console_contains("parameter: missing parameter hub."));
}

// A live record whose name another record takes in the table is not left outside it: it loads
// again under a free name (it used to stay listed nowhere while the error was posted).
TEST_F(ParamHubTest, DisplacedLiveRecordTakesAFreeName)
{
    t_jpatcher *p = make({param_owner_json("obj-1", param_float("x")), param_owner_json("obj-2", param_float("y"))});
    auto o = owners();
    t_param_object *a = rec(o[0]), *b = rec(o[1]);
    gather(p);
    nox_test_console_clear();
    b->parameter_longname = gensym("x");
    hashtab_store_safe(names(p), gensym("x"), &b->ob); // the table's value changes under the name
    EXPECT_TRUE(nox_test_console_contains("attempting to replace a non-bogus object in param_hub_add_parameter!"));
    EXPECT_EQ(object_parameter_is_initialized(o[0]), 0);
    nox_test_run_low();
    EXPECT_EQ(object_parameter_is_initialized(o[0]), 1);
    EXPECT_NE(a->parameter_longname, gensym("x"));
    EXPECT_EQ(held(p, a->parameter_longname->name), &a->ob);
    EXPECT_EQ(held(p, "x"), &b->ob);
}

// The hub finds a listed record by the name it bears now: a record renamed through its attribute
// (its load step not run yet) is found under the new name, no longer under the old one.
TEST_F(ParamHubTest, ListedRecordIsFoundUnderItsNewName)
{
    t_jpatcher *p = make({param_owner_json("obj-1", param_float("x")), param_owner_json("obj-2", param_float("y")),
                          param_owner_json("obj-3", param_float("z"))});
    auto o = owners();
    t_param_object *a = rec(o[0]), *b = rec(o[1]), *c = rec(o[2]);
    gather(p); // listed in order a, b, c
    hashtab_store_safe(names(p), gensym("x"), &a->ob); // a comes again: nothing changes
    nox_test_console_clear();
    object_attr_setsym(a, gensym("parameter_longname"), gensym("q"));
    // Another record comes under the new name: the listed a bears it, so it is displaced.
    b->parameter_longname = gensym("q");
    hashtab_store_safe(names(p), gensym("q"), &b->ob);
    EXPECT_TRUE(nox_test_console_contains("attempting to replace a non-bogus object in param_hub_add_parameter!"));
    nox_test_console_clear();
    // A listed record coming under the old name meets nobody but itself: it stays listed once.
    c->parameter_longname = gensym("x");
    hashtab_store_safe(names(p), gensym("x"), &c->ob);
    EXPECT_FALSE(nox_test_console_contains("attempting to replace"));
    std::vector<t_param_object *> listed = param_hub_current(hub(p))->list;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), a), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), c), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), b), 2); // in a's place and its own
}

// The list a record joins: before the first listed record whose order is at least its own, else
// last. Records load one by one in each row's order sequence (with some records dropped from the
// front and the middle along the way); the hub's list must match the plain walk of that rule.
TEST_F(ParamHubTest, AddedRecordsGoBeforeTheFirstOfAnOrderAtLeastTheirOwn)
{
    struct Row {
        const char *what;
        std::vector<t_atom_long> orders;
    };
    auto seq = [](int n, t_atom_long (*f)(int)) {
        std::vector<t_atom_long> out;
        for (int i = 0; i < n; i++)
            out.push_back(f(i));
        return out;
    };
    const Row rows[] = {
        {"all equal", seq(70, [](int) -> t_atom_long { return 0; })},
        {"rising", seq(70, [](int i) -> t_atom_long { return i; })},
        {"falling", seq(70, [](int i) -> t_atom_long { return 70 - i; })},
        {"mixed", seq(70, [](int i) -> t_atom_long { return (i * 7) % 5 - 2; })},
        {"runs of equal orders", seq(70, [](int i) -> t_atom_long { return i / 10 % 3; })},
        {"one", {5}},
    };
    for (const Row &row : rows) {
        t_jpatcher *p = make({}, false);
        std::vector<t_param_object *> want;
        for (size_t i = 0; i < row.orders.size(); i++) {
            t_param_object *r = rec(&param_fakehost_owner_new(p, "@parameter_enable 1")->b_ob);
            r->parameter_order = row.orders[i];
            r->parameter_longname = gensym(("r" + std::to_string(i)).c_str());
            param_object_loadfn(r);
            want.insert(std::find_if(want.begin(), want.end(),
                                     [r](t_param_object *o) { return o->parameter_order >= r->parameter_order; }),
                        r);
            if (i % 16 == 15) { // the first and the middle record leave the list
                for (t_param_object *gone : {want.front(), want[want.size() / 2]}) {
                    param_hub_forget(hub(p), gone);
                    want.erase(std::find(want.begin(), want.end(), gone));
                }
            }
        }
        ASSERT_TRUE(hub(p)) << row.what;
        std::vector<t_param_object *> listed = param_hub_current(hub(p))->list;
        EXPECT_EQ(listed, want) << row.what;
    }
}

// The record list against a vector doing the same: insertions at every kind of place (first,
// last, near either end), removals of runs, clearing and assigning, in a fixed pseudo-random mix.
TEST(ParamRecordListTest, ActsAsAVector)
{
    std::vector<t_param_object *> pool(64);
    for (size_t i = 0; i < pool.size(); i++)
        pool[i] = reinterpret_cast<t_param_object *>(static_cast<uintptr_t>(i + 1) * 16);
    ParamRecordList list;
    std::vector<t_param_object *> model;
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 4000; step++) {
        unsigned what = next(20);
        t_param_object *r = pool[next(64)];
        if (what < 6) { // first place
            list.insert(list.begin(), r);
            model.insert(model.begin(), r);
        } else if (what < 10) { // anywhere
            size_t at = next(static_cast<unsigned>(model.size() + 1));
            EXPECT_EQ(*list.insert(list.begin() + at, r), r);
            model.insert(model.begin() + static_cast<long>(at), r);
        } else if (what < 13) {
            list.push_back(r);
            model.push_back(r);
        } else if (what < 18 && !model.empty()) { // a run of up to three
            size_t at = next(static_cast<unsigned>(model.size()));
            size_t n = std::min<size_t>(model.size() - at, 1 + next(3));
            list.erase(list.begin() + at, list.begin() + at + n);
            model.erase(model.begin() + static_cast<long>(at), model.begin() + static_cast<long>(at + n));
        } else if (what == 18 && next(8) == 0) {
            list.clear();
            model.clear();
        } else if (what == 19 && next(8) == 0) {
            model.assign(pool.begin(), pool.begin() + next(10));
            list = model;
        }
        ASSERT_EQ(list.size(), model.size()) << "step " << step;
        ASSERT_EQ(static_cast<std::vector<t_param_object *>>(list), model) << "step " << step;
    }
    ParamRecordList copy = static_cast<std::vector<t_param_object *>>(list);
    EXPECT_TRUE(copy == list);
    if (!model.empty()) {
        copy[0] = nullptr;
        EXPECT_FALSE(copy == list);
    }
}

} // namespace
