// Named queries over a fixture file database: every kind's rows, "execute" and "getlabel", the
// generic query for a role, the files a drop target could take, and a database that is not there.
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "jpatcherlib/browsers/querykind.h"
#include "jpatcherlib/browsers/tests/querydb_fixture.h"
#include "jpatcherlib/model/jpatcher_drag.h"
#include "tests/support/model/drag_double.h"

namespace querykind_test {

using nox_kernel_internal::as_method;

// The checks below compare the symbols this returns by pointer, so equal names have to come back
// as the same symbol.
t_symbol *S(const char *s) { return gensym(s); }

// A drop target: accepts the roles it was given, each with its message, as a box's
// "acceptsdrag_unlocked" does (a role, then the action that completes it).
struct Target {
    // The object header comes first, so object_alloc's result can be cast to Target and &ob handed
    // out wherever a t_object is expected.
    t_object ob;
    // Borrowed from the test, which keeps the vector alive and reassigns it between calls to
    // querykind_getdragfiles.
    std::vector<std::pair<const char *, const char *>> *roles;
};

// Adds one drag entry per role the drag matches, in the order of the target's list, with the
// target as receiver, the role's message as the action and the role as the text; answers 1 if at
// least one matched, 0 otherwise.
long target_acceptsdrag(Target *x, t_object *drag, t_object *)
{
    const t_jpatcher_dragservices *svc = jpatcher_getdragservices();
    long any = 0;
    for (const auto &r : *x->roles)
        if (svc->matchdragrole(drag, S(r.first), 0)) {
            svc->add(drag, &x->ob, S(r.second), r.first, nullptr);
            any = 1;
        }
    return any;
}

// Made once per process; the static survives across tests, so later fixtures reuse the registered
// class.
t_noxclass *target_class()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("querykindtesttarget", nullptr, nullptr, sizeof(Target), nullptr, 0);
        // Registered under the same message name and private argument type as a box's drag method,
        // so the target is asked the same way a box is.
        class_addmethod(c, as_method(target_acceptsdrag), "acceptsdrag_unlocked", atomtype_private, 0);
        class_register(gensym("nobox"), c);
    }
    return c;
}

class QueryKindTest : public QueryDbTest {
protected:
    // The base SetUp runs first, so the database is open and emptied before the kinds' class and
    // the drag double are installed; TearDown undoes them in the reverse order.
    void SetUp() override
    {
        QueryDbTest::SetUp();
        querykind_initclass();
        nox_test_drag_install();
    }
    void TearDown() override
    {
        nox_test_drag_uninstall();
        QueryDbTest::TearDown();
    }
    // A library of files: tags and validity chosen so that each kind keeps different ones.
    void library()
    {
        // Traced against the first test: bp1 is listed under both "patcher" and "bpatchers", bp0
        // under neither (validity -1), bpforced under both despite validity -1, bphigh under
        // neither, and bpobj under neither because its role is "object".
        add("bp1", "patcher", {"bpatcher"});
        add("bp0", "patcher", {"bpatcher"}, -1);             // invalid
        add("bpforced", "patcher", {"bpatcher"}, -1, 2);     // invalid but flag 2 counts as valid
        add("bphigh", "patcher", {"bpatcher"}, 0, 8);        // flags 8: never listed
        add("bpobj", "object", {"bpatcher"});                // not a patcher
        // "both" carries three tags, so it shows up in four kinds: patcher, abstractions,
        // pfft_abstractions and poly_abstractions.
        add("both", "patcher", {"poly", "pfft", "abstraction"});
        add("abs1", "patcher", {"abstraction"});
        add("midi1", "patcher", {"midi", "abstraction"});
        add("midionly", "patcher", {"midi"});
        add("vog1", "patcher", {"vog", "abstraction"});
        add("qv1", "patcher", {"quiver", "abstraction"});
        add("qvonly", "patcher", {"quiver"});
        // The only row whose role is "codegen", so it is the only row in qvr_lux whose role comes
        // back as something other than "patcher".
        add("qlux", "codegen", {"quiver", "lux"});            // any role for the lux kinds
        add("dlux", "patcher", {"dsp", "lux"});
        // Of the three audiofile rows, only snd1 and snd2 reach the drag list; snd0 is left out by
        // its validity of -1.
        add("snd1", "audiofile");
        add("snd0", "audiofile", {}, -1);
        add("snd2", "audiofile");
        // Rows with the "object" role; the two spare queries pick out cycle~ and stage.dial from
        // these.
        add("metro", "object");
        add("stage.dial", "object");
        add("cycle~", "object");
    }
    // Looks a kind up by name through querykind_findbyname used as the list's comparator; gives
    // null when no kind has that name.
    static t_querykind *kind(t_linklist *list, const char *name)
    {
        t_querykind *k = nullptr;
        linklist_findfirst(list, reinterpret_cast<void **>(&k), reinterpret_cast<t_linklist_cmpfn>(querykind_findbyname),
                           S(name));
        return k;
    }
};

TEST_F(QueryKindTest, EachKindListsItsFilesSortedByName)
{
    library();
    t_linklist *list = nullptr;
    querykind_init(&list);
    ASSERT_NE(list, nullptr);
    // Ten kinds are built, and the table below gives both their order and what each should list.
    ASSERT_EQ(linklist_getsize(list), 10);
    struct Row {
        const char *kind;
        const char *label;
        std::vector<std::string> names;
    } table[] = {
        {"patcher", "Patchers",
         {"abs1", "both", "bp1", "bpforced", "dlux", "midi1", "midionly", "qv1", "qvonly", "vog1"}},
        {"bpatchers", "Bpatchers", {"bp1", "bpforced"}},
        {"abstractions", "Abstractions", {"abs1", "both", "midi1", "qv1", "vog1"}},
        {"pfft_abstractions", "pfft~ Abstractions", {"both"}},
        {"poly_abstractions", "poly~ Abstractions", {"both"}},
        {"midi_abstractions", "MIDI Abstractions", {"midi1"}},
        {"vog_abstractions", "Audio Abstractions", {"vog1"}},
        {"qvr_abstractions", "Quiver Abstractions", {"qv1"}},
        {"dsp_lux", "lux~ Patchers", {"dlux"}},
        {"qvr_lux", "qvr.lux Patchers", {"qlux"}},
    };
    long i = 0;
    for (const Row &row : table) {
        // Indexes the list in the table's order, so a kind appearing in a different position fails
        // the name check.
        auto *k = static_cast<t_querykind *>(linklist_getindex(list, i++));
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->name, S(row.kind)) << "the kinds stand in their order";
        t_symbol *label = nullptr;
        object_method(k, S("getlabel"), &label);
        EXPECT_EQ(label, S(row.label)) << row.kind;
        long n = -1;
        t_symbol **names = nullptr, **roles = nullptr;
        object_method(k, S("execute"), &n, &names, &roles);
        EXPECT_EQ(QueryDbTest::names(n, names), row.names) << row.kind;
        // Each row carries its object's role; every kind expects "patcher" for all its rows except
        // qvr_lux, whose only row is "codegen".
        std::vector<std::string> want(row.names.size(), row.kind == std::string("qvr_lux") ? "codegen" : "patcher");
        EXPECT_EQ(QueryDbTest::names(n, roles), want) << row.kind;
        // The caller owns both arrays that execute returns and frees them with sysmem_freeptr.
        sysmem_freeptr(names);
        sysmem_freeptr(roles);
    }
    object_free(list);
}

TEST_F(QueryKindTest, ExecuteAllocatesOnlyForRowsAndOnlyTheArraysAskedFor)
{
    add("bp1", "patcher", {"bpatcher"});
    t_linklist *list = nullptr;
    querykind_init(&list);
    // No match: 0 and the caller's arrays untouched.
    t_symbol *sentinel[1] = {S("untouched")};
    t_symbol **names = sentinel, **roles = sentinel;
    long n = -1;
    object_method(kind(list, "poly_abstractions"), S("execute"), &n, &names, &roles);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, sentinel);
    EXPECT_EQ(roles, sentinel);
    // No role array: only the names are filled.
    n = -1;
    names = nullptr;
    // A null role pointer means only the names array is allocated and returned.
    querykind_execute(kind(list, "bpatchers"), &n, &names, nullptr);
    EXPECT_EQ(QueryDbTest::names(n, names), std::vector<std::string>{"bp1"});
    sysmem_freeptr(names);
    object_free(list);

    // A kind made by name with only a name has no query: it fails with 0 rows.
    auto *byname = static_cast<t_querykind *>(object_new(S("nobox"), S("querykind"), S("objects"), nullptr, nullptr,
                                                         nullptr));
    ASSERT_NE(byname, nullptr);
    // Made by name with nothing else, the kind has no label and no query of its own.
    EXPECT_EQ(byname->label, nullptr);
    n = -1;
    names = sentinel;
    querykind_execute(byname, &n, &names, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, sentinel);
    object_free(byname);
}

TEST_F(QueryKindTest, TheTwoSpareQueriesListAudioAndStageObjects)
{
    library();
    struct Spare {
        t_querykind_fn fn;
        std::vector<std::string> want;
    };
    for (const Spare &sp : {Spare{querykind_audio, {"cycle~"}}, Spare{querykind_stage, {"stage.dial"}}}) {
        t_querykind_fn fn = sp.fn;
        const std::vector<std::string> &want = sp.want;
        t_object *r = nullptr;
        // Each spare query takes a null first argument and returns a result whose column 0 holds
        // the object names.
        ASSERT_EQ(fn(nullptr, &r), 0);
        std::vector<std::string> got;
        for (long i = 0; i < db_result_numrecords(r); i++)
            got.push_back(db_result_string(r, i, 0));
        EXPECT_EQ(got, want);
        object_free(r);
    }
}

TEST_F(QueryKindTest, RoleNamesAreValuesNeverStatementText)
{
    library();
    std::vector<long> before = tables();
    // Roles that carry a quote, statement text, a comment marker or LIKE wildcards; each has to
    // match no row, both with and without a kind lookup.
    for (const char *role : {"it's", "x' OR 1=1 --", "audiofile'; DROP TABLE files; --", "%", "_"}) {
        for (long lookup : {0L, 1L}) {
            t_object *r = nullptr;
            EXPECT_EQ(querykind_dogeneric(&r, role, lookup), 0) << role;
            EXPECT_EQ(db_result_numrecords(r), 0) << role;
            if (r)
                object_free(r);
        }
    }
    // Row counts in all four tables must be unchanged, so none of those roles ran as a statement.
    EXPECT_EQ(tables(), before);
    // A role naming a kind runs that kind's query when asked to look it up, else the generic one.
    t_object *r = nullptr;
    // With lookup on, "bpatchers" runs that kind's query and finds bp1 and bpforced; with lookup
    // off it is treated as a role name, and no role has that name.
    ASSERT_EQ(querykind_dogeneric(&r, "bpatchers", 1), 0);
    EXPECT_EQ(db_result_numrecords(r), 2);
    object_free(r);
    r = nullptr;
    ASSERT_EQ(querykind_dogeneric(&r, "bpatchers", 0), 0);
    EXPECT_EQ(db_result_numrecords(r), 0);
    object_free(r);
}

TEST_F(QueryKindTest, DragFilesFollowTheTargetsRolesInOrderWithTheirMessages)
{
    library();
    // The results follow the target's roles in this order, each one's files sorted by name: bp1
    // and bpforced for bpatchers, then snd1 and snd2 for audiofile.
    std::vector<std::pair<const char *, const char *>> roles = {{"bpatchers", "loadbp"}, {"audiofile", "opensound"}};
    auto *t = static_cast<Target *>(object_alloc(target_class()));
    t->roles = &roles;
    long n = -1;
    t_symbol **names = nullptr, **messages = nullptr;
    EXPECT_EQ(querykind_getdragfiles(&t->ob, 0, &n, &names, &messages), 0);
    EXPECT_EQ(QueryDbTest::names(n, names), (std::vector<std::string>{"bp1", "bpforced", "snd1", "snd2"}));
    EXPECT_EQ(QueryDbTest::names(n, messages),
              (std::vector<std::string>{"loadbp", "loadbp", "opensound", "opensound"}));
    sysmem_freeptr(names);
    sysmem_freeptr(messages);

    // A role that matches nothing: count 0, null arrays.
    roles = {{"nosuchrole", "open"}};
    n = -1;
    // Both pointers are seeded with a pointer that is not null, to show they are written back as
    // null when nothing matches.
    names = messages = reinterpret_cast<t_symbol **>(&roles);
    EXPECT_EQ(querykind_getdragfiles(&t->ob, 0, &n, &names, &messages), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(messages, nullptr);

    // A target without roles leaves everything as it was.
    roles.clear();
    // With no roles at all, nothing is written: n stays 7 and both pointers keep the sentinel,
    // unlike the case just above where nothing matched.
    t_symbol *sentinel[1] = {S("untouched")};
    n = 7;
    names = messages = sentinel;
    EXPECT_EQ(querykind_getdragfiles(&t->ob, 0, &n, &names, &messages), 0);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(names, sentinel);
    EXPECT_EQ(messages, sentinel);
    object_free(t);
}

TEST_F(QueryKindTest, WithoutADatabaseNothingIsListedAndNothingFails)
{
    add("bp1", "patcher", {"bpatcher"});
    t_linklist *list = nullptr;
    querykind_init(&list);
    // Index 1 is the bpatchers kind, built while the database was still open.
    auto *made = static_cast<t_querykind *>(linklist_getindex(list, 1)); // made while there was one
    browser_filedb_release_internal();
    pathcache_db_enable(0);

    t_linklist *none = nullptr;
    // With no database, init still returns a list, but an empty one.
    querykind_init(&none);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(linklist_getsize(none), 0);
    object_free(none);
    t_object *r = nullptr;
    // With no database the generic query fails with -1 and leaves the result pointer null.
    EXPECT_EQ(querykind_dogeneric(&r, "patcher", 1), -1);
    EXPECT_EQ(r, nullptr);
    long n = -1;
    t_symbol **names = nullptr;
    // A kind built earlier lists nothing once the database has gone.
    querykind_execute(made, &n, &names, nullptr);
    EXPECT_EQ(n, 0);
    object_free(list);

    std::vector<std::pair<const char *, const char *>> roles = {{"patcher", "open"}};
    auto *t = static_cast<Target *>(object_alloc(target_class()));
    t->roles = &roles;
    n = -1;
    t_symbol **messages = nullptr;
    names = messages = reinterpret_cast<t_symbol **>(&roles);
    // With no database, the drag query still returns 0, writing a count of 0 and null arrays over
    // the seeded pointers.
    EXPECT_EQ(querykind_getdragfiles(&t->ob, 0, &n, &names, &messages), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(messages, nullptr);
    object_free(t);
}

} // namespace querykind_test
