// The object box's completion from the file database, through the query object "ezquery": a real
// object box in a patcher of the "box" name space, a fixture database, the three modes, and typed
// text that holds wildcards or quotes.
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "jpatcherlib/browsers/ezquery.h"
#include "jpatcherlib/browsers/tests/querydb_fixture.h"
#include "jpatcherlib/model/jnewobj.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_classes.h"

namespace completion_test {

t_symbol *S(const char *s) { return gensym(s); }

class CompletionTest : public QueryDbTest {
protected:
    t_jpatcher *p = nullptr;
    t_object *box = nullptr;

    void SetUp() override
    {
        QueryDbTest::SetUp();
        ezquery_initclass();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        box = newobject_sprintf(&p->p_ob, "@noxclass newobj @text \"pr\"");
        ASSERT_NE(box, nullptr);
        add("print", "object", {}, 0, 0, 3);
        db_query(db, nullptr, "INSERT INTO metadata (object_id_ext, class, data) VALUES (%ld, 'description', 'prints')",
                 add("sprinter", "object", {}, 0, 0, 1));
        add("pretty", "patcher", {"abstraction"});
        add("prelude", "patcher");        // a patcher that is no abstraction and was never typed
        add("proxy", "object", {}, -1);   // invalid
        add("prawn", "object", {}, 0, 8); // flags 8
        add("100%done", "object");
        add("a_b", "object");
        add("axb", "object");
        add("notes", "patcher", {"abstraction", "prime tools"});
    }
    void TearDown() override
    {
        object_free(p);
        QueryDbTest::TearDown();
    }
    std::vector<std::string> complete(const char *text, long mode)
    {
        long n = -1;
        t_symbol **names = nullptr, **kinds = nullptr;
        jnewobj_autocompletion_query(reinterpret_cast<t_jnewobj *>(box), text, mode, &n, &names, &kinds);
        std::vector<std::string> out;
        for (long i = 0; i < n; i++)
            out.push_back(std::string(names[i]->name) + " " + kinds[i]->name);
        if (names)
            sysmem_freeptr(names);
        if (kinds)
            sysmem_freeptr(kinds);
        return out;
    }
};

TEST_F(CompletionTest, TheDatabaseCompletesNamesInEachMode)
{
    using V = std::vector<std::string>;
    struct Row {
        const char *text;
        long mode;
        V want;
    } table[] = {
        // Objects of any validity come in through the prefix query's second part; flags 8 never.
        {"pr", 0, {"pretty patcher", "print object", "proxy object"}},
        {"rin", 1, {"sprinter object"}},        // substring: objects with metadata
        {"prime", 2, {"notes object"}},         // description search, by tag
        {"pr_nt", 0, {}},                       // "_" is no wildcard
        {"100%", 0, {"100%done object"}},       // "%" stands for itself
        {"a_", 0, {"a_b object"}},
        {"a?", 0, {}},
        {"x' OR 1=1 --", 0, {}},
        {"x' OR 1=1 --", 1, {}},
        {"x' OR 1=1 --", 2, {}},
        {"pr", 7, {}},
    };
    std::vector<long> before = tables();
    for (const Row &row : table)
        EXPECT_EQ(complete(row.text, row.mode), row.want) << row.text << " mode " << row.mode;
    EXPECT_EQ(tables(), before);
}

TEST_F(CompletionTest, WithoutTheDatabaseNothingIsOffered)
{
    browser_filedb_release_internal();
    pathcache_db_enable(0);
    EXPECT_EQ(complete("pr", 0), std::vector<std::string>{});
}

TEST_F(CompletionTest, TheQueryObjectBindsEachValueItIsGiven)
{
    t_object *q = static_cast<t_object *>(object_new(S("box"), S("ezquery")));
    ASSERT_NE(q, nullptr);
    t_atom av[2], rv;
    atom_setsym(av, S("SELECT name, rolename FROM objects JOIN roles ON role_id_ext = role_id WHERE name = '%s'"));
    atom_setsym(av + 1, S("print"));
    ASSERT_EQ(object_method_typed(q, S("sqlstring"), 2, av, &rv), 0);
    auto *result = static_cast<t_object *>(atom_getobj(&rv));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(result, S("getsize"))), 1);
    long n = 0;
    t_atom *rows = nullptr;
    object_method(result, S("getatoms"), &n, &rows);
    ASSERT_EQ(n, 1);
    t_atom field;
    object_method(atom_getobj(rows), S("getindex"), reinterpret_cast<void *>(1), &field);
    EXPECT_EQ(atom_getsym(&field), S("object"));
    object_free(result);
    // A value that is not a symbol, or no statement at all, is refused.
    atom_setlong(av + 1, 3);
    EXPECT_NE(object_method_typed(q, S("sqlstring"), 2, av, &rv), 0);
    EXPECT_NE(object_method_typed(q, S("sqlstring"), 0, av, &rv), 0);
    atom_setsym(av, S("SELECT name FROM objects WHERE object_id = %d"));
    atom_setsym(av + 1, S("print"));
    EXPECT_NE(object_method_typed(q, S("sqlstring"), 2, av, &rv), 0);
    EXPECT_EQ(atom_getobj(&rv), nullptr);
    object_free(q);
}

} // namespace completion_test
