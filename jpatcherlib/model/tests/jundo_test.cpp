// The undo model on its own: commands and groups (ownership, order, the back item, walks), the
// manager's stacks and serial numbers, and undo and redo against a small owner that records its own
// inverse the way the patcher controller does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jundo.h"
#include "tests/support/model/patcher_test_boot.h"

namespace jundo_test {

namespace {

// Casts a handler through a plain function-pointer type into the kernel's method type, so handlers
// with different signatures can be given to class_new and class_addmethod.
#define M(f) reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f))

// An owner with one number: "set n" records "set <old>" in its manager (as one transaction pushed
// with the manager's context), then takes n. "note" only logs. Every call is logged.
struct Owner {
    // The kernel object comes first, so the pointer object_alloc returns serves both as an Owner
    // and as the t_object handed to jundo_new and object_method_typed.
    t_object ob;
    long value;
    // Manager that owner_set pushes its inverse onto; SetUp fills it right after jundo_new.
    t_jundo *undo;
    // Heap vector made in SetUp and deleted in owner_free; take() empties it by swapping.
    std::vector<std::string> *log;
};

// Registered once by the first SetUp and reused by every later test.
t_noxclass *s_owner_class = nullptr;

// With value 1, "set 2" logs "set 2", pushes a group "set" holding "set 1", then stores 2. When
// undo replays "set 1", this same handler runs again and pushes under whatever context the manager
// then reports; the tests expect that inverse on the redo stack.
void *owner_set(Owner *x, t_symbol *, long argc, t_atom *argv)
{
    // A missing argument is taken as 0.
    long v = argc > 0 ? static_cast<long>(atom_getlong(argv)) : 0;
    x->log->push_back("set " + std::to_string(v));
    t_atom old;
    atom_setlong(&old, x->value);
    t_jundo_commandgroup *g = jundo_commandgroup_new("set");
    jundo_commandgroup_push(g, &jundo_command_new(nullptr, gensym("set"), 1, &old)->c_ob);
    // Pushed before the change, the order the controller uses.
    jundo_pushcommand(x->undo, jundo_getcurrentcontext(x->undo), &g->g_ob);
    x->value = v;
    return nullptr;
}

void *owner_note(Owner *x, t_symbol *, long argc, t_atom *argv)
{
    // With no argument the entry is "note " with nothing after it.
    x->log->push_back("note " + std::string(argc > 0 ? atom_getsym(argv)->name : ""));
    return nullptr;
}

void owner_free(Owner *x) { delete x->log; }
void *owner_new() { return object_alloc(s_owner_class); }

class UndoModel : public ::testing::Test {
protected:
    Owner *owner = nullptr;
    t_jundo *u = nullptr;

    // Boots the patcher kernel and undo classes for each test, then gives each test a fresh owner,
    // log and manager.
    void SetUp() override
    {
        nox_test_boot_patcher();
        jundo_initclass();
        if (!s_owner_class) {
            t_noxclass *c = class_new("nox_undotest_owner", M(owner_new), M(owner_free), sizeof(Owner), nullptr, 0);
            class_addmethod(c, M(owner_set), "set", atomtype_gimme, 0);
            class_addmethod(c, M(owner_note), "note", atomtype_gimme, 0);
            class_register(_sym_nobox, c);
            s_owner_class = c;
        }
        owner = static_cast<Owner *>(object_alloc(s_owner_class));
        owner->log = new std::vector<std::string>;
        // The manager is made for this owner, and undo and redo send their commands to it.
        u = jundo_new(&owner->ob);
        owner->undo = u;
    }
    void TearDown() override
    {
        // The manager is freed first, while the owner it was made for still exists.
        object_free(u);
        object_free(owner);
    }
    // An edit as the controller makes it: the inverse pushed as one transaction, then the change.
    void set(long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        object_method_typed(owner, gensym("set"), 1, &a, nullptr);
    }
    // Builds a loose "note" command that belongs to no manager; the caller must push it somewhere
    // or free it.
    t_jundo_command *note(const char *text)
    {
        t_atom a;
        atom_setsym(&a, gensym(text));
        return jundo_command_new(nullptr, gensym("note"), 1, &a);
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> v;
        v.swap(*owner->log);
        return v;
    }
    // Each stack is itself a command group, so its size is the count of transactions on it.
    long undosize() { return jundo_commandgroup_getsize(jundo_getundostack(u, JUNDO_UNDOSTACK)); }
    long redosize() { return jundo_commandgroup_getsize(jundo_getundostack(u, JUNDO_REDOSTACK)); }
};

TEST_F(UndoModel, FreshManagerAndBadSelectors)
{
    EXPECT_FALSE(jundo_canundo(u));
    EXPECT_FALSE(jundo_canredo(u));
    // A null manager answers "no" rather than failing.
    EXPECT_FALSE(jundo_canundo(nullptr));
    EXPECT_EQ(jundo_topname(u, JUNDO_UNDOSTACK), nullptr);
    EXPECT_EQ(jundo_topserialnumber(u, JUNDO_UNDOSTACK), 0);
    EXPECT_EQ(jundo_topserialnumber(u, JUNDO_REDOSTACK), 0);
    EXPECT_STREQ(jundo_commandgroup_getname(jundo_getundostack(u, JUNDO_UNDOSTACK)), "undostack");
    EXPECT_STREQ(jundo_commandgroup_getname(jundo_getundostack(u, JUNDO_REDOSTACK)), "redostack");
    EXPECT_EQ(jundo_getcurrentcontext(u), 0);
    // Neither flag is set outside an undo or redo.
    EXPECT_EQ(jundo_insideundo(u) + jundo_insideredo(u), 0);
    // empty stacks: undo and redo fail and change nothing
    EXPECT_EQ(jundo_undo(u), NOX_ERR_GENERIC);
    EXPECT_EQ(jundo_redo(u), NOX_ERR_GENERIC);
    EXPECT_EQ(undosize() + redosize(), 0);
    // selectors other than 0 and 1
    t_jundo_command *c = note("x");
    // Only 0 and 1 select a stack; a refused command stays the test's, hence the free at the end.
    EXPECT_EQ(jundo_pushcommand(u, 2, &c->c_ob), NOX_ERR_GENERIC);
    EXPECT_EQ(jundo_pushcommand(u, -1, &c->c_ob), NOX_ERR_GENERIC);
    t_object *out = &c->c_ob;
    // A failed pop clears the out pointer, so a stale value never looks like a result.
    EXPECT_EQ(jundo_popcommand(u, 2, &out), NOX_ERR_GENERIC);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(jundo_popcommand(u, JUNDO_UNDOSTACK, &out), NOX_ERR_GENERIC);
    EXPECT_EQ(jundo_topcommand(u, 2), nullptr);
    EXPECT_EQ(jundo_getundostack(u, 2), nullptr);
    EXPECT_EQ(undosize(), 0);
    object_free(c);
}

// Each ordinary push onto the undo side takes the next serial number, starting at 1.
TEST_F(UndoModel, SerialNumbersCountOrdinaryTransactions)
{
    set(1);
    EXPECT_EQ(jundo_topserialnumber(u, JUNDO_UNDOSTACK), 1);
    set(2);
    EXPECT_EQ(jundo_topserialnumber(u, JUNDO_UNDOSTACK), 2);
    EXPECT_STREQ(jundo_topname(u, JUNDO_UNDOSTACK), "set");
    EXPECT_TRUE(jundo_canundo(u));
    // a push on the redo side takes no number and leaves the undo side alone
    t_jundo_commandgroup *g = jundo_commandgroup_new("aside");
    EXPECT_EQ(jundo_pushcommand(u, JUNDO_REDOSTACK, &g->g_ob), NOX_ERR_NONE);
    EXPECT_EQ(jundo_topserialnumber(u, JUNDO_REDOSTACK), 0);
    EXPECT_STREQ(jundo_topname(u, JUNDO_REDOSTACK), "aside");
    EXPECT_EQ(undosize(), 2);
}

TEST_F(UndoModel, UndoThenRedoRestoresStateNameAndSerial)
{
    set(1);
    set(2);
    take();
    ASSERT_EQ(jundo_undo(u), NOX_ERR_NONE);
    EXPECT_EQ(owner->value, 1);
    EXPECT_EQ(take(), (std::vector<std::string>{"set 1"}));
    EXPECT_EQ(jundo_topserialnumber(u, JUNDO_UNDOSTACK), 1);
    // An undone transaction keeps its number on the redo side: 2 here, while the undo top drops to
    // 1.
    EXPECT_EQ(jundo_topserialnumber(u, JUNDO_REDOSTACK), 2);
    EXPECT_STREQ(jundo_topname(u, JUNDO_REDOSTACK), "set");
    // The context is back to 0 once undo returns.
    EXPECT_EQ(jundo_getcurrentcontext(u), 0);
    ASSERT_EQ(jundo_redo(u), NOX_ERR_NONE);
    EXPECT_EQ(owner->value, 2);
    EXPECT_EQ(jundo_topserialnumber(u, JUNDO_UNDOSTACK), 2);
    EXPECT_STREQ(jundo_topname(u, JUNDO_UNDOSTACK), "set");
    EXPECT_FALSE(jundo_canredo(u));
    EXPECT_EQ(jundo_insideredo(u), 0);
    // and round again, many times: the numbers do not drift
    for (int i = 0; i < 3; i++) {
        jundo_undo(u);
        jundo_undo(u);
        EXPECT_EQ(owner->value, 0);
        EXPECT_EQ(jundo_topserialnumber(u, JUNDO_UNDOSTACK), 0);
        jundo_redo(u);
        jundo_redo(u);
        EXPECT_EQ(owner->value, 2);
        EXPECT_EQ(jundo_topserialnumber(u, JUNDO_UNDOSTACK), 2);
    }
}

TEST_F(UndoModel, NewEditAfterUndoFreesRedoStackButRedoNeverDoes)
{
    set(1);
    set(2);
    set(3);
    jundo_undo(u);
    jundo_undo(u);
    // Two undone transactions, with serials 3 and 2, now sit on the redo stack.
    EXPECT_EQ(redosize(), 2);
    jundo_redo(u); // a redo keeps the other undone transaction
    EXPECT_EQ(redosize(), 1);
    EXPECT_EQ(owner->value, 2);
    set(9); // a new edit: the rest of the redo history is gone and the next number is taken
    EXPECT_EQ(redosize(), 0);
    EXPECT_FALSE(jundo_canredo(u));
    // Serials 1 to 3 were already used, so the new edit takes 4; the undo stack holds 1, 2 and 4.
    EXPECT_EQ(jundo_topserialnumber(u, JUNDO_UNDOSTACK), 4);
    EXPECT_EQ(undosize(), 3);
}

TEST_F(UndoModel, UndoThatReplaysNothingLeavesAnEmptyGroup)
{
    // An empty group pushed straight onto the undo side still counts as an ordinary transaction
    // and gets serial 1.
    t_jundo_commandgroup *g = jundo_commandgroup_new("nothing");
    jundo_pushcommand(u, JUNDO_UNDOSTACK, &g->g_ob);
    ASSERT_EQ(jundo_undo(u), NOX_ERR_NONE);
    EXPECT_FALSE(jundo_canundo(u));
    ASSERT_TRUE(jundo_canredo(u));
    // Even though replay pushed nothing, undo still moves a group onto the redo side, empty and
    // under the same name.
    auto *r = reinterpret_cast<t_jundo_commandgroup *>(jundo_topcommand(u, JUNDO_REDOSTACK));
    EXPECT_EQ(jundo_commandgroup_getsize(r), 0);
    EXPECT_STREQ(jundo_commandgroup_getname(r), "nothing");
    ASSERT_EQ(jundo_redo(u), NOX_ERR_NONE);
    EXPECT_FALSE(jundo_canredo(u));
    EXPECT_STREQ(jundo_topname(u, JUNDO_UNDOSTACK), "nothing");
    EXPECT_EQ(jundo_topserialnumber(u, JUNDO_UNDOSTACK), 1);
    // No command ran, so the owner logged nothing.
    EXPECT_TRUE(take().empty());
}

TEST_F(UndoModel, GroupsRunFrontToBackAndTheBackItemIsTheOldest)
{
    // push puts an item at the front and append puts it at the back, so g ends up as second,
    // first, inner.
    t_jundo_commandgroup *g = jundo_commandgroup_new("g");
    jundo_commandgroup_push(g, &note("first")->c_ob);
    jundo_commandgroup_push(g, &note("second")->c_ob); // pushed: now at the front
    t_jundo_commandgroup *inner = jundo_commandgroup_new("inner");
    jundo_commandgroup_append(inner, &note("inner1")->c_ob);
    jundo_commandgroup_append(inner, &note("inner2")->c_ob);
    jundo_commandgroup_append(g, &inner->g_ob); // at the back
    EXPECT_EQ(jundo_commandgroup_getsize(g), 3);
    // The nested group counts as one item in both counts.
    EXPECT_EQ(jundo_commandgroup_numcommands(g), 3);
    // Execution runs front to back and expands the nested group in place.
    jundo_commandgroup_execute(g, &owner->ob);
    EXPECT_EQ(take(), (std::vector<std::string>{"note second", "note first", "note inner1", "note inner2"}));

    long ac = 0;
    t_atom *av = nullptr;
    // the back item is a group: no match
    EXPECT_EQ(jundo_commandgroup_getargsiftopmatches(g, gensym("note"), &ac, &av), NOX_ERR_GENERIC);
    ASSERT_EQ(jundo_commandgroup_getargsiftopmatches(inner, gensym("note"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getsym(av), gensym("inner2"));
    EXPECT_EQ(jundo_commandgroup_getargsiftopmatches(inner, gensym("set"), &ac, &av), NOX_ERR_GENERIC);
    t_jundo_commandgroup *pushed = jundo_commandgroup_new(nullptr);
    jundo_commandgroup_push(pushed, &note("oldest")->c_ob);
    // Pushing puts the newest at the front, so the back item, the one matched, is the oldest.
    jundo_commandgroup_push(pushed, &note("newest")->c_ob);
    ASSERT_EQ(jundo_commandgroup_getargsiftopmatches(pushed, gensym("note"), &ac, &av), NOX_ERR_NONE);
    EXPECT_EQ(atom_getsym(av), gensym("oldest"));

    // walks descend into nested groups and stop at the first non-zero answer
    std::vector<std::string> seen;
    // Logs each command's first argument and asks the walk to stop once "inner1" is seen, so
    // "inner2" is never visited.
    auto walk = [](t_jundo_command *c, void *arg) -> long {
        auto *v = static_cast<std::vector<std::string> *>(arg);
        v->push_back(atom_getsym(c->c_argv)->name);
        return v->back() == "inner1";
    };
    EXPECT_NE(jundo_commandgroup_funall_break(g, walk, &seen), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"second", "first", "inner1"}));
    seen.clear();
    // No command matches, so the walk visits both and returns 0.
    EXPECT_EQ(jundo_commandgroup_funall_break(pushed, walk, &seen), 0);
    EXPECT_EQ(seen.size(), 2u);

    // index access and pop
    t_object *item = nullptr;
    // Index 2 is the back item, the nested group itself, not one of its commands.
    EXPECT_EQ(jundo_commandgroup_getindex(g, 2, &item), NOX_ERR_NONE);
    EXPECT_EQ(item, &inner->g_ob);
    // Out of range clears the out pointer.
    EXPECT_EQ(jundo_commandgroup_getcommand(g, 3, &item), NOX_ERR_GENERIC);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(jundo_commandgroup_getindex(g, -1, &item), NOX_ERR_GENERIC);
    EXPECT_EQ(jundo_commandgroup_getindex(g, 0, nullptr), NOX_ERR_GENERIC);
    // pop takes the front item, the newest push.
    ASSERT_EQ(jundo_commandgroup_pop(pushed, &item), NOX_ERR_NONE);
    EXPECT_EQ(atom_getsym(reinterpret_cast<t_jundo_command *>(item)->c_argv), gensym("newest"));
    // Popped items are the caller's to free.
    object_free(item); // popped items are the caller's
    jundo_commandgroup_pop(pushed, &item);
    object_free(item);
    // Popping an empty group fails and clears the out pointer.
    EXPECT_EQ(jundo_commandgroup_pop(pushed, &item), NOX_ERR_GENERIC);
    EXPECT_EQ(item, nullptr);
    object_free(pushed);
    // Only g is freed; the test leaves every item g holds, the nested group among them, to g.
    object_free(g);
}

TEST_F(UndoModel, CommandsCopyTheirAtomsAndOwnTheirObjects)
{
    // A count of live dictionaries, used to check that the command frees the one it holds.
    t_atom_long before = dictionary_instances();
    t_dictionary *d = dictionary_new();
    t_atom av[3];
    atom_setobj(av, d);
    atom_setlong(av + 1, 7);
    atom_setobj(av + 2, d); // named twice, freed once
    char name[] = "named";
    t_jundo_command *c = jundo_command_new(name, gensym("note"), 3, av);
    ASSERT_NE(c, nullptr);
    // The name and atoms are changed after the command is made, so the checks below show that both
    // were copied.
    name[0] = 'N';
    atom_setlong(av + 1, 8);
    EXPECT_STREQ(jundo_command_getname(c), "named");
    EXPECT_STREQ(static_cast<const char *>(object_method(c, gensym("getname"))), "named");
    long ac = 0;
    t_atom *got = nullptr;
    ASSERT_EQ(jundo_command_getargs(c, &ac, &got), NOX_ERR_NONE);
    EXPECT_EQ(ac, 3);
    // getargs hands back the command's own array, not a copy.
    EXPECT_EQ(got, c->c_argv); // the command's own array
    EXPECT_EQ(atom_getlong(got + 1), 7);
    EXPECT_EQ(jundo_command_getargs(c, nullptr, &got), NOX_ERR_GENERIC);
    EXPECT_EQ(jundo_command_getmessage(c), gensym("note"));
    jundo_command_setname(c, nullptr);
    EXPECT_EQ(jundo_command_getname(c), nullptr);
    // The serialnumber attribute writes the c_serialnumber field directly.
    object_attr_setlong(c, gensym("serialnumber"), 5);
    EXPECT_EQ(c->c_serialnumber, 5);
    EXPECT_EQ(dictionary_instances(), before + 1);
    object_free(c);
    // The dictionary named twice in the command is freed once, bringing the count back to where it
    // started.
    EXPECT_EQ(dictionary_instances(), before);
    // no message, or atoms missing: nothing is made
    EXPECT_EQ(jundo_command_new(nullptr, nullptr, 0, nullptr), nullptr);
    // Two atoms with no array counts as atoms missing.
    EXPECT_EQ(jundo_command_new(nullptr, gensym("x"), 2, nullptr), nullptr);
}

TEST_F(UndoModel, DictionaryFormOfAnEmptyHistory)
{
    t_dictionary *d = dictionary_new();
    ASSERT_EQ(jundo_appendtodictionary(u, d), NOX_ERR_NONE);
    t_dictionary *undo = nullptr, *stack = nullptr;
    // The history is written under an "undo" key holding one dictionary per stack.
    ASSERT_EQ(dictionary_getdictionary(d, gensym("undo"), reinterpret_cast<t_object **>(&undo)), NOX_ERR_NONE);
    for (const char *key : {"undostack", "redostack"}) {
        ASSERT_EQ(dictionary_getdictionary(undo, gensym(key), reinterpret_cast<t_object **>(&stack)), NOX_ERR_NONE);
        t_dictionary *head = nullptr;
        // Each stack keeps its group header, named after the stack, apart from its "commands"
        // list.
        ASSERT_EQ(dictionary_getdictionary(stack, gensym("commandgroup"), reinterpret_cast<t_object **>(&head)),
                  NOX_ERR_NONE);
        const char *name = nullptr;
        EXPECT_EQ(dictionary_getstring(head, gensym("name"), &name), NOX_ERR_NONE);
        EXPECT_STREQ(name, key);
        EXPECT_TRUE(dictionary_entryisatomarray(stack, gensym("commands"))) << key;
        long ac = -1;
        t_atom *av = nullptr;
        EXPECT_EQ(dictionary_getatoms(stack, gensym("commands"), &ac, &av), NOX_ERR_NONE);
        // An empty stack still writes "commands", as an empty atom array.
        EXPECT_EQ(ac, 0);
    }
    object_free(d);
    // A null dictionary or a null manager is refused.
    EXPECT_EQ(jundo_appendtodictionary(u, nullptr), NOX_ERR_GENERIC);
    EXPECT_EQ(jundo_appendtodictionary(nullptr, d), NOX_ERR_GENERIC);
    EXPECT_EQ(jundo_command_appendtodictionary(nullptr, nullptr), NOX_ERR_GENERIC);
}

TEST_F(UndoModel, DictionaryFormLeavesStringsOfTheHistoryAlone)
{
    // A reader of the form turns the strings of an atom list into symbols in place; the
    // command's own string object must survive that.
    t_atom a;
    atom_setobj(&a, string_new("former text"));
    t_jundo_command *c = jundo_command_new(nullptr, gensym("entertext"), 1, &a);
    t_dictionary *d = dictionary_new();
    jundo_command_appendtodictionary(c, d);
    t_dictionary *form = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("command"), reinterpret_cast<t_object **>(&form)), NOX_ERR_NONE);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(form, gensym("argv"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 1);
    // In the form, the string object shows up as a symbol with the same text.
    EXPECT_EQ(atom_getsym(av), gensym("former text"));
    object_free(d);
    // After the form is freed, the command still holds its own string object, unchanged.
    ASSERT_EQ(atom_gettype(c->c_argv), atomtype_obj);
    EXPECT_STREQ(string_getptr(static_cast<t_string *>(atom_getobj(c->c_argv))), "former text");
    object_free(c);
}

} // namespace

}  // namespace jundo_test
#undef M
