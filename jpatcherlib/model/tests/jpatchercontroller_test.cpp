// The patcher controller: every patcher has one; transactions nest and fold, notify the views
// once per outermost transaction (also when nothing was recorded), cancel, undo and redo; the
// patcher's dirty state follows the history; the dependency edits and their records; the history's
// dictionary form against a golden file, and on the clipboard.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_startup.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_internal.h"
#include "jpatcherlib/model/jundo.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace jpatchercontroller_test {

namespace {

using Strings = std::vector<std::string>;

constexpr long kText = 0x54455854; // 'TEXT'
constexpr long kFold = 0x666f6c64; // 'fold'

// Symbols from gensym are interned, so tests compare the returned pointers with == instead of
// comparing their text.
t_symbol *S(const char *s) { return gensym(s); }

// Each test gets a fresh patcher with its controller, one view of that patcher and a listener
// registered on that view, so the tests can read what the controller notified the view of; the
// console is cleared so console checks see only the test's own messages.
class Controller : public ::testing::Test {
protected:
    t_jpatcher *p = nullptr;
    t_jpatchercontroller *c = nullptr;
    t_object *view = nullptr;     // a view of the patcher
    t_object *listener = nullptr; // hears the kernel notifications of that view

    void SetUp() override
    {
        // The patcher classes must be booted before the first patcher is made; the controller is
        // then read from p_controller, which the patcher has already filled by the time
        // nox_test_patcher_new returns.
        nox_test_boot_patcher();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        c = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
        ASSERT_NE(c, nullptr);
        view = nox_test_view_new(p);
        listener = nox_test_view_new(nullptr);
        // If this attach failed, the listener would hear nothing and every check that heard() is
        // empty would pass without testing anything, so it is asserted.
        ASSERT_EQ(object_attach_byptr_register(listener, view, _sym_nobox), NOX_ERR_NONE);
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the listener is detached before it or the
        // view is freed, and the patcher goes last, after its view.
        object_detach_byptr(listener, view);
        nox_test_view_free(nullptr, listener);
        nox_test_view_free(p, view);
        object_free(p);
    }
    // The listener's queue is drained on each call, so a call returns only what arrived since the
    // previous one; tests call it bare to discard earlier notifications.
    Strings heard() { return nox_test_view_take(listener); }
    // Reads the patcher's dependency list in index order as "name:type" strings, with the type
    // printed in decimal; an empty vector means an empty list.
    Strings deps()
    {
        Strings v;
        for (long i = 0; i < jpatcher_getnumdependencies(p); i++) {
            t_symbol *n = nullptr;
            uint32_t t = 0;
            // The result is not checked: i stays below the count, so each index is taken to hold
            // an entry with a non-null name.
            jpatcher_getdependencyat(p, i, &n, &t);
            v.push_back(std::string(n->name) + ":" + std::to_string(t));
        }
        return v;
    }
    // Builds the same "name:type" text as deps(), so expected lists compare string by string.
    static std::string dep(const char *name, long type) { return std::string(name) + ":" + std::to_string(type); }
    // Counts top-level items on the undo stack. Nested transactions fold into their outermost one,
    // so this is one per pushed outermost transaction, not one per record.
    long undosize() { return jundo_commandgroup_getsize(jundo_getundostack(c->c_undo, JUNDO_UNDOSTACK)); }
    long redosize() { return jundo_commandgroup_getsize(jundo_getundostack(c->c_undo, JUNDO_REDOSTACK)); }
    // Tests call this right after a push, when the top of the undo stack is a transaction group.
    t_jundo_commandgroup *topundo()
    {
        return reinterpret_cast<t_jundo_commandgroup *>(jundo_topcommand(c->c_undo, JUNDO_UNDOSTACK));
    }
    // The one command of a transaction that holds one.
    t_jundo_command *only_command(t_jundo_commandgroup *g)
    {
        // Returns null unless the group holds exactly one item and that item is a plain
        // jundo_command rather than a nested group. Tests assert the result is non-null, so an
        // extra record or an unexpected nesting fails the test instead of being misread.
        t_object *item = nullptr;
        if (jundo_commandgroup_getsize(g) != 1 || jundo_commandgroup_getindex(g, 0, &item) != NOX_ERR_NONE)
            return nullptr;
        return object_classname(item) == S("jundo_command") ? reinterpret_cast<t_jundo_command *>(item) : nullptr;
    }
    t_noxerr send(const char *message, std::vector<t_atom> atoms)
    {
        t_atom rv;
        return object_method_typed(c, S(message), static_cast<long>(atoms.size()), atoms.data(), &rv);
    }
    // Calls one of the controller's message handlers directly with a null message symbol. The
    // vector is taken by value, so its buffer lives until the handler returns.
    t_noxerr call(t_noxerr (*fn)(t_jpatchercontroller *, t_symbol *, long, t_atom *), std::vector<t_atom> atoms)
    {
        return fn(c, nullptr, static_cast<long>(atoms.size()), atoms.data());
    }
    static t_atom sym(const char *s)
    {
        t_atom a;
        atom_setsym(&a, S(s));
        return a;
    }
    static t_atom num(long n)
    {
        t_atom a;
        atom_setlong(&a, n);
        return a;
    }
};

// ---- the controller and its patcher ----

TEST_F(Controller, EveryPatcherHasOneMadeAtStartUp)
{
    // The start-up binding table must resolve these names to the very init functions. Otherwise
    // patchers made after boot would get no controller class or no undo class.
    EXPECT_EQ(jpatcher_api_binding("jpatchercontroller_initclass"), jpatchercontroller_initclass);
    EXPECT_EQ(jpatcher_api_binding("jundo_initclass"), jundo_initclass);
    EXPECT_EQ(object_classname(c), S("jpatchercontroller"));
    // The ownership chain: the controller points back to its patcher, the patcher exposes the
    // controller as its "controller" attribute, and the undo history names the controller's object
    // header as its owner.
    EXPECT_EQ(c->c_patcher, p);
    EXPECT_EQ(object_attr_getobj(p, S("controller")), &c->c_ob);
    ASSERT_NE(c->c_undo, nullptr);
    EXPECT_EQ(c->c_undo->u_owner, &c->c_ob);
    EXPECT_FALSE(jpatchercontroller_canundo(c));
    // On a fresh history the top undo name is null, not an empty string.
    EXPECT_EQ(jpatchercontroller_topundoname(c), nullptr);
    // made by name without a patcher: refused with an error
    t_atom a = num(1);
    // Made by name with a number instead of a patcher, the class returns null and logs its reason
    // to the console.
    EXPECT_EQ(object_new_typed(_sym_nobox, S("jpatchercontroller"), 1, &a), nullptr);
    EXPECT_TRUE(nox_test_console_contains("needs a patcher"));
}

TEST_F(Controller, DirtyFollowsTheTopSerialNumber)
{
    // The test expects dirty to be 1 exactly when the top serial number differs from
    // p_savedserial. Trace: fresh 0 vs 0 is clean; after the add 1 vs 0 is dirty; undo gives 0,
    // clean; redo gives 1, dirty; saved set to 1 makes it clean; undo then gives 0 vs 1, dirty.
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    ASSERT_EQ(jpatchercontroller_adddependency(c, S("a.txt"), kText), NOX_ERR_NONE);
    EXPECT_EQ(jpatchercontroller_topserialnumber(c), 1);
    // By message, the serial comes back through the method's pointer-sized result, hence the cast.
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(c, S("topserialnumber"))), 1);
    EXPECT_EQ(jpatcher_getdirty(p), 1);
    EXPECT_EQ(object_attr_getlong(p, S("dirty")), 1);
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_EQ(jpatchercontroller_topserialnumber(c), 0);
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    ASSERT_EQ(jpatchercontroller_redo(c), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_getdirty(p), 1);
    // once the patcher notes serial 1 as saved, that state counts as clean and undoing dirties it
    p->p_savedserial = 1;
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getdirty(p), 1);
    // the views hear of each change of state
    int dirty = 0;
    for (const std::string &e : nox_test_view_take(view))
        dirty += e == "patcher:dirty";
    nox_test_run_low();
    for (const std::string &e : nox_test_view_take(view))
        dirty += e == "patcher:dirty";
    EXPECT_GE(dirty, 4);
}

// ---- transactions ----

TEST_F(Controller, NoOpenTransaction)
{
    // With no open transaction, end and cancel fail with NOX_ERR_GENERIC, and top, count and pop
    // report null or 0.
    EXPECT_EQ(jpatchercontroller_endtransaction(c), NOX_ERR_GENERIC);
    EXPECT_EQ(jpatchercontroller_canceltransaction(c), NOX_ERR_GENERIC);
    EXPECT_EQ(jpatchercontroller_toptransaction(c), nullptr);
    EXPECT_EQ(jpatchercontroller_toptransactioncount(c), 0);
    EXPECT_EQ(jpatchercontroller_poptransaction(c), nullptr);
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(c, S("endtransaction"))), NOX_ERR_GENERIC);
    // a record needs a transaction to go to: refused, its objects freed
    t_atom_long before = dictionary_instances();
    t_atom a;
    atom_setobj(&a, dictionary_new());
    EXPECT_EQ(jpatchercontroller_record(c, nullptr, S("restoredependencies"), 1, &a), NOX_ERR_GENERIC);
    EXPECT_EQ(dictionary_instances(), before);
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(undosize(), 0);
}

TEST_F(Controller, NestedTransactionsFoldIntoTheOutermost)
{
    // Only an outermost begin notifies, and it does so at once.
    ASSERT_EQ(jpatchercontroller_begintransaction(c, "outer"), NOX_ERR_NONE);
    EXPECT_EQ(heard(), Strings{"notify:begintransaction"});
    // the inner operation opens, records and ends its own transaction: no notification
    ASSERT_EQ(jpatchercontroller_adddependency(c, S("a.txt"), kText), NOX_ERR_NONE);
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(undosize(), 0);
    // toptransactioncount counts the items held by the innermost open transaction; here the folded
    // "adddependency" group is the one item of "outer".
    EXPECT_EQ(jpatchercontroller_toptransactioncount(c), 1);
    EXPECT_EQ(jpatcher_getdirty(p), 0); // nothing is pushed yet
    ASSERT_EQ(jpatchercontroller_endtransaction(c), NOX_ERR_NONE);
    EXPECT_EQ(heard(), Strings{"notify:endtransaction"});
    // Ending the outermost transaction pushes one group, named "outer", whose single item is the
    // nested "adddependency" group, and the serial moves to 1.
    ASSERT_EQ(undosize(), 1);
    t_jundo_commandgroup *outer = topundo();
    EXPECT_STREQ(jundo_commandgroup_getname(outer), "outer");
    ASSERT_EQ(jundo_commandgroup_getsize(outer), 1);
    t_object *inner = nullptr;
    jundo_commandgroup_getindex(outer, 0, &inner);
    EXPECT_EQ(object_classname(inner), S("jundo_commandgroup"));
    EXPECT_STREQ(jundo_commandgroup_getname(reinterpret_cast<t_jundo_commandgroup *>(inner)), "adddependency");
    EXPECT_EQ(jpatchercontroller_topserialnumber(c), 1);
    // one undo step undoes both
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_TRUE(deps().empty());
    EXPECT_FALSE(jpatchercontroller_canundo(c));
    EXPECT_STREQ(jpatchercontroller_topredoname(c), "outer");
    // the replayed removal notified as an outermost transaction of its own
    EXPECT_EQ(heard(), (Strings{"notify:begintransaction", "notify:endtransaction"}));
    ASSERT_EQ(jpatchercontroller_redo(c), NOX_ERR_NONE);
    EXPECT_EQ(deps(), Strings{dep("a.txt", kText)});
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "outer");
}

TEST_F(Controller, EmptyOutermostTransactionStillEnds)
{
    // An inner end with nothing recorded drops its group without notifying. The outer end then has
    // nothing to push, so neither the serial nor the dirty state changes, yet it still sends
    // endtransaction to pair the earlier begin.
    ASSERT_EQ(jpatchercontroller_begintransaction(c, "nothing"), NOX_ERR_NONE);
    ASSERT_EQ(jpatchercontroller_begintransaction(c, "inner nothing"), NOX_ERR_NONE);
    EXPECT_EQ(jpatchercontroller_endtransaction(c), NOX_ERR_NONE); // inner: dropped silently
    EXPECT_EQ(heard(), Strings{"notify:begintransaction"});
    EXPECT_EQ(jpatchercontroller_endtransaction(c), NOX_ERR_NONE);
    // nothing pushed, no dirty update, but the views learn the transaction is over
    EXPECT_EQ(heard(), Strings{"notify:endtransaction"});
    EXPECT_FALSE(jpatchercontroller_canundo(c));
    for (const std::string &e : nox_test_view_take(view))
        EXPECT_NE(e, "patcher:dirty");
    // a refused edit begins no transaction at all
    jpatchercontroller_adddependency(c, S("a.txt"), kText);
    heard();
    EXPECT_EQ(jpatchercontroller_adddependency(c, S("a.txt"), kText), NOX_ERR_GENERIC);
    EXPECT_TRUE(heard().empty());
}

TEST_F(Controller, NotificationsGoToTheControllersViewWhenItHasOne)
{
    // Until setpatcherview is called, notifications go to every view of p; once it names `other`,
    // only other's listener hears them. The view is reset to null before `other` is freed, so the
    // controller no longer names a freed view.
    t_object *other = nox_test_view_new(p);
    t_object *other_listener = nox_test_view_new(nullptr);
    ASSERT_EQ(object_attach_byptr_register(other_listener, other, _sym_nobox), NOX_ERR_NONE);
    // without a view of its own: every view
    jpatchercontroller_adddependency(c, S("a.txt"), kText);
    EXPECT_EQ(heard(), (Strings{"notify:begintransaction", "notify:endtransaction"}));
    EXPECT_EQ(nox_test_view_take(other_listener), (Strings{"notify:begintransaction", "notify:endtransaction"}));
    jpatchercontroller_setpatcherview(c, other);
    jpatchercontroller_adddependency(c, S("b.txt"), kText);
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(nox_test_view_take(other_listener), (Strings{"notify:begintransaction", "notify:endtransaction"}));
    jpatchercontroller_setpatcherview(c, nullptr);
    object_detach_byptr(other_listener, other);
    nox_test_view_free(nullptr, other_listener);
    nox_test_view_free(p, other);
}

TEST_F(Controller, CancelReplaysTheInnermostRecordsAndDropsThem)
{
    // keep.txt is pushed as its own history step before the gesture, so the cancel must stop at
    // the gesture's records and leave this step alone.
    jpatchercontroller_adddependency(c, S("keep.txt"), kText);
    heard();
    ASSERT_EQ(jpatchercontroller_begintransaction(c, "gesture"), NOX_ERR_NONE);
    jpatchercontroller_adddependency(c, S("a.txt"), kText);
    jpatchercontroller_adddependency(c, S("b.txt"), kText);
    EXPECT_EQ(jpatchercontroller_toptransactioncount(c), 2);
    EXPECT_EQ(deps(), (Strings{dep("keep.txt", kText), dep("a.txt", kText), dep("b.txt", kText)}));
    // Cancel replays the gesture's records newest first (removing b.txt, then a.txt) and drops
    // them. Nothing is pushed, so the undo size stays 1, the redo side stays empty and the serial
    // stays 1. The replayed removals run inside the still-open gesture and add no notifications of
    // their own.
    ASSERT_EQ(jpatchercontroller_canceltransaction(c), NOX_ERR_NONE);
    EXPECT_EQ(deps(), Strings{dep("keep.txt", kText)});
    EXPECT_EQ(jpatchercontroller_toptransaction(c), nullptr);
    // the history is as before the gesture: its one earlier transaction, nothing to redo
    EXPECT_EQ(undosize(), 1);
    EXPECT_EQ(redosize(), 0);
    EXPECT_EQ(jpatchercontroller_topserialnumber(c), 1);
    EXPECT_EQ(heard(), (Strings{"notify:begintransaction", "notify:endtransaction"}));
    // an inner cancel leaves the outer transaction open and its records alone
    jpatchercontroller_begintransaction(c, "outer");
    jpatchercontroller_adddependency(c, S("x.txt"), kText);
    jpatchercontroller_begintransaction(c, "inner");
    jpatchercontroller_adddependency(c, S("y.txt"), kText);
    ASSERT_EQ(jpatchercontroller_canceltransaction(c), NOX_ERR_NONE);
    EXPECT_EQ(jpatchercontroller_toptransactioncount(c), 1);
    EXPECT_EQ(deps(), (Strings{dep("keep.txt", kText), dep("x.txt", kText)}));
    // a cancel with nothing recorded just removes the transaction
    jpatchercontroller_begintransaction(c, "empty");
    EXPECT_EQ(jpatchercontroller_canceltransaction(c), NOX_ERR_NONE);
    EXPECT_EQ(jpatchercontroller_toptransactioncount(c), 1);
    EXPECT_EQ(jpatchercontroller_endtransaction(c), NOX_ERR_NONE);
    EXPECT_EQ(undosize(), 2);
}

TEST_F(Controller, UndoReplaysTheNewestRecordFirst)
{
    jpatchercontroller_adddependency(c, S("a.txt"), kText);
    // Both renames fold into one step. The first records c.txt back to b.txt's predecessor chain
    // as b.txt to a.txt, the second records c.txt to b.txt. Replayed in recording order, the b.txt
    // to a.txt record would find no b.txt, because the list holds c.txt.
    jpatchercontroller_begintransaction(c, "rename twice");
    ASSERT_EQ(jpatchercontroller_setdependencyat(c, 0, S("b.txt"), kText), NOX_ERR_NONE);
    ASSERT_EQ(jpatchercontroller_setdependencyat(c, 0, S("c.txt"), kFold), NOX_ERR_NONE);
    jpatchercontroller_endtransaction(c);
    EXPECT_EQ(deps(), Strings{dep("c.txt", kFold)});
    // c -> b must run before b -> a, or the second finds nothing
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_EQ(deps(), Strings{dep("a.txt", kText)});
    ASSERT_EQ(jpatchercontroller_redo(c), NOX_ERR_NONE);
    EXPECT_EQ(deps(), Strings{dep("c.txt", kFold)});
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "rename twice");
}

TEST_F(Controller, TransactionNamesAndCodeMessages)
{
    // no localization table and no command model yet: the key itself, and the empty text
    jpatchercontroller_begintransaction_localized(c, S("cleardependencies"));
    EXPECT_STREQ(jundo_commandgroup_getname(jpatchercontroller_toptransaction(c)), "cleardependencies");
    jpatchercontroller_begintransaction_command(c, S("paste"));
    EXPECT_STREQ(jundo_commandgroup_getname(jpatchercontroller_toptransaction(c)), "");
    jpatchercontroller_begintransaction_submenu_command(c, S("alignmenu"), S("left"));
    EXPECT_STREQ(jundo_commandgroup_getname(jpatchercontroller_toptransaction(c)), "");
    // By message, the name is passed as a C string, and the name shows up unchanged on the new
    // group.
    object_method(c, S("begintransaction"), "by message");
    EXPECT_STREQ(jundo_commandgroup_getname(jpatchercontroller_toptransaction(c)), "by message");
    for (int i = 0; i < 4; i++)
        object_method(c, S("endtransaction"));
    EXPECT_EQ(jpatchercontroller_toptransaction(c), nullptr);
    // push and pop hand groups in and out without freeing them
    t_jundo_commandgroup *g = jundo_commandgroup_new("held");
    jpatchercontroller_pushtransaction(c, g);
    EXPECT_EQ(jpatchercontroller_toptransaction(c), g);
    EXPECT_EQ(jpatchercontroller_poptransaction(c), g);
    object_free(g);
    heard();
    // the history's messages by name
    jpatchercontroller_adddependency(c, S("a.txt"), kText);
    // The by-name messages mirror the C functions. Names come back as const char* and flags and
    // errors as pointer-sized values. The second redo fails because the redo stack is already
    // empty.
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(c, S("canundo"))), 1);
    EXPECT_STREQ(static_cast<const char *>(object_method(c, S("topundoname"))), "adddependency");
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(c, S("undo"))), NOX_ERR_NONE);
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(c, S("canredo"))), 1);
    EXPECT_STREQ(static_cast<const char *>(object_method(c, S("topredoname"))), "adddependency");
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(c, S("redo"))), NOX_ERR_NONE);
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(c, S("redo"))), NOX_ERR_GENERIC);
    EXPECT_EQ(deps(), Strings{dep("a.txt", kText)});
}

TEST_F(Controller, HistoryDoesNotMoveWhileATransactionIsOpen)
{
    jpatchercontroller_adddependency(c, S("a.txt"), kText);
    jpatchercontroller_begintransaction(c, "gesture");
    // While any transaction is open, undo and redo are refused and the history does not move.
    EXPECT_EQ(jpatchercontroller_undo(c), NOX_ERR_GENERIC);
    EXPECT_EQ(deps(), Strings{dep("a.txt", kText)});
    jpatchercontroller_endtransaction(c);
    jpatchercontroller_undo(c);
    jpatchercontroller_begintransaction(c, "gesture");
    EXPECT_EQ(jpatchercontroller_redo(c), NOX_ERR_GENERIC);
    EXPECT_TRUE(deps().empty());
    jpatchercontroller_endtransaction(c);
    // The gesture ended empty and pushed nothing, so the redo step created by the earlier undo
    // survives.
    EXPECT_EQ(redosize(), 1);
}

TEST_F(Controller, FreedWithOpenTransactionsAndPendingSnapshots)
{
    t_atom_long before = dictionary_instances();
    // A second patcher keeps the fixture's patcher out of the free. It is left with an open outer
    // and inner transaction, a folded clear record holding a dictionary, and both pending save
    // groups set directly.
    t_jpatcher *q = nox_test_patcher_new();
    auto *qc = reinterpret_cast<t_jpatchercontroller *>(q->p_controller);
    jpatchercontroller_adddependency(qc, S("a.txt"), kText);
    jpatchercontroller_begintransaction(qc, "left open");
    jpatchercontroller_begintransaction(qc, "inner");
    jpatchercontroller_cleardependencies(qc); // a record holding a dictionary, folded in
    qc->c_pendingboxsave = jundo_commandgroup_new("savebox");
    qc->c_pendingtextsave = jundo_commandgroup_new("savetext");
    EXPECT_GT(dictionary_instances(), before);
    object_free(q);
    // The count returning to its starting value shows that freeing the patcher released the open
    // transactions and the dictionary held by the folded record.
    EXPECT_EQ(dictionary_instances(), before);
}

TEST_F(Controller, SettingsAndMonikers)
{
    // disableoffset returns the previous setting: setting 1 on a fresh controller returns 0, then
    // setting 0 returns that 1.
    EXPECT_EQ(jpatchercontroller_disableoffset(c, 1), 0);
    EXPECT_EQ(jpatchercontroller_disableoffset(c, 0), 1);
    jpatchercontroller_setkeepnewobjects(c, 1);
    jpatchercontroller_setautoeditnextbox(c);
    jpatchercontroller_setprotoname(c, S("proto"));
    jpatchercontroller_setposition(c, 3, 4);
    EXPECT_EQ(c->c_keepnewobjects, 1);
    EXPECT_EQ(c->c_autoeditnextbox, 1);
    EXPECT_EQ(c->c_protoname, S("proto"));
    EXPECT_EQ(c->c_position[1], 4);
    t_jbox *b = nox_test_box_new(p, "testuibox", "");
    ASSERT_NE(b, nullptr);
    // The moniker is a dictionary that resolves back to the box. The caller owns it, hence the
    // object_free at the end.
    t_dictionary *m = jpatchercontroller_monikerforobject(c, reinterpret_cast<t_object *>(b));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(jpatchercontroller_objectformoniker(c, &m->ob), reinterpret_cast<t_object *>(b));
    t_atom a;
    atom_setobj(&a, m);
    // boxfromatom accepts either a moniker object or the box's id symbol; a number gives null.
    EXPECT_EQ(jpatchercontroller_boxfromatom(c, &a), reinterpret_cast<t_object *>(b));
    atom_setsym(&a, b->b_id);
    EXPECT_EQ(jpatchercontroller_boxfromatom(c, &a), reinterpret_cast<t_object *>(b));
    atom_setlong(&a, 3);
    EXPECT_EQ(jpatchercontroller_boxfromatom(c, &a), nullptr);
    object_free(m);
}

// ---- dependency edits ----

TEST_F(Controller, AddingAnEntryAlreadyListedLeavesTheHistoryAlone)
{
    ASSERT_EQ(jpatchercontroller_adddependency(c, S("a.txt"), kText), NOX_ERR_NONE);
    // An add records its inverse: a removedependency carrying the same name and type, shown as
    // "Add Dependency".
    t_jundo_command *r = only_command(topundo());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->c_message, S("removedependency"));
    EXPECT_STREQ(r->c_name, "Add Dependency");
    ASSERT_EQ(r->c_argc, 2);
    EXPECT_EQ(atom_getsym(r->c_argv), S("a.txt"));
    EXPECT_EQ(atom_getlong(r->c_argv + 1), kText);
    // A duplicate add is refused before anything is recorded, so the history, the serial and the
    // list are unchanged.
    EXPECT_EQ(jpatchercontroller_adddependency(c, S("a.txt"), kText), NOX_ERR_GENERIC);
    EXPECT_EQ(undosize(), 1);
    EXPECT_EQ(jpatchercontroller_topserialnumber(c), 1);
    EXPECT_EQ(deps(), Strings{dep("a.txt", kText)});
}

TEST_F(Controller, UndoOfAnAdditionRemovesItAndRedoAddsItAgain)
{
    t_atom a[] = {sym("lib"), num(kFold)};
    ASSERT_EQ(object_method_typed(c, S("adddependency"), 2, a, nullptr), NOX_ERR_NONE);
    EXPECT_EQ(deps(), Strings{dep("lib", kFold)});
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_TRUE(deps().empty());
    // the redo side holds the replayed removal's own transaction, which recorded the addition
    auto *redo = reinterpret_cast<t_jundo_commandgroup *>(jundo_topcommand(c->c_undo, JUNDO_REDOSTACK));
    t_object *inner = nullptr;
    ASSERT_EQ(jundo_commandgroup_getsize(redo), 1);
    jundo_commandgroup_getindex(redo, 0, &inner);
    EXPECT_STREQ(jundo_commandgroup_getname(reinterpret_cast<t_jundo_commandgroup *>(inner)), "removedependency");
    t_jundo_command *r = only_command(reinterpret_cast<t_jundo_commandgroup *>(inner));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->c_message, S("adddependency"));
    ASSERT_EQ(jpatchercontroller_redo(c), NOX_ERR_NONE);
    EXPECT_EQ(deps(), Strings{dep("lib", kFold)});
    // a name alone adds with type 0
    ASSERT_EQ(call(nox_model::controller::m_adddependency, {sym("plain")}), NOX_ERR_NONE);
    EXPECT_EQ(deps(), (Strings{dep("lib", kFold), dep("plain", 0)}));
}

TEST_F(Controller, BadAtomListsAreRefusedAndRecordNothing)
{
    using namespace nox_model::controller;
    // a.txt gives a baseline step. Every case below must leave one undo step, serial 1 and the
    // single entry exactly as they were.
    jpatchercontroller_adddependency(c, S("a.txt"), kText);
    t_atom d;
    atom_setobj(&d, dictionary_new());
    struct Case {
        const char *what;
        t_noxerr (*fn)(t_jpatchercontroller *, t_symbol *, long, t_atom *);
        std::vector<t_atom> atoms;
    } cases[] = {
        {"add: no atoms", m_adddependency, {}},
        {"add: empty name", m_adddependency, {sym("")}},
        {"add: number as name", m_adddependency, {num(3), num(kText)}},
        {"add: type not a number", m_adddependency, {sym("b.txt"), sym("TEXT")}},
        {"add: already listed", m_adddependency, {sym("a.txt"), num(kText)}},
        {"remove: one atom", m_removedependency, {sym("a.txt")}},
        {"remove: not listed", m_removedependency, {sym("zz"), num(kText)}},
        {"remove: other type", m_removedependency, {sym("a.txt"), num(kFold)}},
        {"set: three atoms", m_setdependency, {sym("a.txt"), num(kText), sym("b.txt")}},
        {"set: old entry missing", m_setdependency, {sym("zz"), num(kText), sym("b.txt"), num(kText)}},
        {"set: empty new name", m_setdependency, {sym("a.txt"), num(kText), sym(""), num(kText)}},
        {"restore: no atoms", m_restoredependencies, {}},
        {"restore: not a dictionary", m_restoredependencies, {sym("dependencies")}},
        {"restore: another object", m_restoredependencies, {num(0)}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(call(k.fn, k.atoms), NOX_ERR_GENERIC);
        EXPECT_EQ(undosize(), 1);
        EXPECT_EQ(jpatchercontroller_topserialnumber(c), 1);
        EXPECT_EQ(deps(), Strings{dep("a.txt", kText)});
    }
    object_free(atom_getobj(&d));
    // the index functions do nothing when there is no entry at the index
    EXPECT_EQ(jpatchercontroller_setdependencyat(c, 1, S("b.txt"), kText), NOX_ERR_GENERIC);
    EXPECT_EQ(jpatchercontroller_setdependencyat(c, -1, S("b.txt"), kText), NOX_ERR_GENERIC);
    EXPECT_EQ(jpatchercontroller_removedependencyat(c, 5), NOX_ERR_GENERIC);
    EXPECT_EQ(jpatchercontroller_adddependency(c, nullptr, 0), NOX_ERR_GENERIC);
    EXPECT_EQ(undosize(), 1);
    EXPECT_EQ(deps(), Strings{dep("a.txt", kText)});
    // This console line comes from the "add: type not a number" case above.
    EXPECT_TRUE(nox_test_console_contains("the file type must be a number"));
}

TEST_F(Controller, RemovalRecordsTheEntryAsStored)
{
    jpatchercontroller_adddependency(c, S("a.txt"), kText);
    jpatchercontroller_adddependency(c, S("b.txt"), kFold);
    // type 0 finds the entry whatever its type; the record keeps the stored type
    ASSERT_EQ(call(nox_model::controller::m_removedependency, {sym("b.txt"), num(0)}), NOX_ERR_NONE);
    EXPECT_EQ(deps(), Strings{dep("a.txt", kText)});
    t_jundo_command *r = only_command(topundo());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->c_message, S("adddependency"));
    EXPECT_STREQ(r->c_name, "Add Dependency");
    EXPECT_EQ(atom_getlong(r->c_argv + 1), kFold);
    // The undo step is named after the operation, while its record carries the display name of the
    // inverse it will replay.
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "removedependency");
    jpatchercontroller_undo(c);
    EXPECT_EQ(deps(), (Strings{dep("a.txt", kText), dep("b.txt", kFold)}));
    // by index
    ASSERT_EQ(jpatchercontroller_removedependencyat(c, 0), NOX_ERR_NONE);
    EXPECT_EQ(deps(), Strings{dep("b.txt", kFold)});
    EXPECT_FALSE(jpatchercontroller_canredo(c));
}

TEST_F(Controller, ChangingAnEntryRecordsTheWayBack)
{
    jpatchercontroller_adddependency(c, S("a.txt"), kText);
    ASSERT_EQ(jpatchercontroller_setdependencyat(c, 0, S("b.txt"), kFold), NOX_ERR_NONE);
    EXPECT_EQ(deps(), Strings{dep("b.txt", kFold)});
    // The record holds the current pair first, b.txt and kFold, then the old pair, a.txt and
    // kText. Replaying setdependency with these finds b.txt and sets it back to a.txt.
    t_jundo_command *r = only_command(topundo());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->c_message, S("setdependency"));
    EXPECT_STREQ(r->c_name, "Set Dependency");
    ASSERT_EQ(r->c_argc, 4);
    EXPECT_EQ(atom_getsym(r->c_argv), S("b.txt"));
    EXPECT_EQ(atom_getlong(r->c_argv + 1), kFold);
    EXPECT_EQ(atom_getsym(r->c_argv + 2), S("a.txt"));
    EXPECT_EQ(atom_getlong(r->c_argv + 3), kText);
    jpatchercontroller_undo(c);
    EXPECT_EQ(deps(), Strings{dep("a.txt", kText)});
    jpatchercontroller_redo(c);
    EXPECT_EQ(deps(), Strings{dep("b.txt", kFold)});
}

TEST_F(Controller, UndoOfClearRestoresEveryEntryInOrder)
{
    const Strings three = {dep("c.txt", kText), dep("a.txt", kText), dep("lib", kFold)};
    jpatchercontroller_adddependency(c, S("c.txt"), kText);
    jpatchercontroller_adddependency(c, S("a.txt"), kText);
    jpatchercontroller_adddependency(c, S("lib"), kFold);
    // Clear records a single restoredependencies command holding a dictionary snapshot of the
    // list, and undo restores all three entries in their original order.
    ASSERT_EQ(jpatchercontroller_cleardependencies(c), NOX_ERR_NONE);
    EXPECT_TRUE(deps().empty());
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "cleardependencies");
    t_jundo_command *r = only_command(topundo());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->c_message, S("restoredependencies"));
    EXPECT_STREQ(r->c_name, "Restore Dependencies");
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_EQ(deps(), three);
    // the restore recorded the empty list: undoing it (a redo) clears again
    ASSERT_EQ(jpatchercontroller_redo(c), NOX_ERR_NONE);
    EXPECT_TRUE(deps().empty());
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_EQ(deps(), three);
    // a restore sent by message replaces the list and undoes to it
    t_dictionary *d = dictionary_new();
    t_dictionary *e = dictionary_new();
    dictionary_appendsym(e, S("name"), S("only.txt"));
    dictionary_appendsym(e, S("type"), S("TEXT"));
    t_atom ea;
    atom_setobj(&ea, e);
    dictionary_appendatoms(d, S("dependencies"), 1, &ea);
    ASSERT_EQ(call(nox_model::controller::m_restoredependencies, {[&] {
                       t_atom a;
                       atom_setobj(&a, d);
                       return a;
                   }()}),
              NOX_ERR_NONE);
    EXPECT_EQ(deps(), Strings{dep("only.txt", kText)});
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "restoredependencies");
    jpatchercontroller_undo(c);
    EXPECT_EQ(deps(), three);
    // The restore leaves d for the caller to free.
    object_free(d);
}

TEST_F(Controller, ClearingAnEmptyListRecordsAnEmptyRestore)
{
    // Even an empty list records a restore. Its one argument is a dictionary with zero entries, so
    // undoing it leaves the list empty but still moves the step to the redo side.
    ASSERT_EQ(jpatchercontroller_cleardependencies(c), NOX_ERR_NONE);
    EXPECT_EQ(undosize(), 1);
    t_jundo_command *r = only_command(topundo());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->c_argc, 1);
    auto *d = static_cast<t_dictionary *>(atom_getobj(r->c_argv));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(object_classname(d), S("dictionary"));
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_TRUE(deps().empty());
    EXPECT_TRUE(jpatchercontroller_canredo(c));
}

// ---- the history's dictionary form ----

std::string golden_path()
{
    // The golden file lives in a data directory beside this source file, found through __FILE__.
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/data/undo_history.json";
}

std::string slurp(const std::string &path)
{
    // A file that cannot be opened yields an empty string, not an error, which the test then
    // asserts against.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Add two entries, rename one inside a named bracket, clear, undo the clear.
void make_history(t_jpatchercontroller *c)
{
    // Two plain steps, then one step named "Rename" that changes a.txt to b.txt, then a clear.
    // Undoing the clear leaves three undo steps and one redo step, with the list holding b.txt and
    // lib.
    jpatchercontroller_adddependency(c, gensym("a.txt"), kText);
    jpatchercontroller_adddependency(c, gensym("lib"), kFold);
    jpatchercontroller_begintransaction(c, "Rename");
    jpatchercontroller_setdependencyat(c, 0, gensym("b.txt"), kText);
    jpatchercontroller_endtransaction(c);
    jpatchercontroller_cleardependencies(c);
    jpatchercontroller_undo(c);
}

TEST_F(Controller, DictionaryFormMatchesTheGoldenFile)
{
    make_history(c);
    t_dictionary *d = dictionary_new();
    // The history's dictionary form must match the golden file byte for byte once printed as JSON.
    ASSERT_EQ(jundo_appendtodictionary(c->c_undo, d), NOX_ERR_NONE);
    std::string json = nox_test_json(d);
    std::string golden = slurp(golden_path());
    ASSERT_FALSE(golden.empty()) << golden_path();
    EXPECT_EQ(json, golden);
    // freeing the form leaves the history whole: every step still undoes and redoes
    object_free(d);
    // Three undos reverse the rename and both adds, leaving the list empty. The redo side then
    // holds four steps; redoing them re-adds, renames and clears. A final undo of the clear brings
    // back b.txt and lib.
    EXPECT_EQ(deps(), (Strings{dep("b.txt", kText), dep("lib", kFold)}));
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_TRUE(deps().empty());
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(jpatchercontroller_redo(c), NOX_ERR_NONE);
    EXPECT_TRUE(deps().empty());
    jpatchercontroller_undo(c);
    EXPECT_EQ(deps(), (Strings{dep("b.txt", kText), dep("lib", kFold)}));
}

// A stand-in "clipboard" that keeps the JSON text of what it is given.
std::string g_clipboard;
// Receives the form through the fromdictionary message, keeps its JSON text and returns nothing.
void *clipboard_fromdictionary(t_object *, t_dictionary *d)
{
    g_clipboard = nox_test_json(d);
    return nullptr;
}
// The constructor allocates a plain object of whatever class is registered under the name
// "clipboard".
void *clipboard_new() { return object_alloc(class_findbyname(_sym_nobox, gensym("clipboard"))); }

TEST_F(Controller, CopyJundoPutsTheFormOnTheClipboard)
{
    make_history(c);
    g_clipboard.clear();
    t_noxclass *mine = nullptr;
    // An already-registered clipboard class would clash with the one this test registers, so the
    // test skips.
    if (class_findbyname(_sym_nobox, S("clipboard")))
        GTEST_SKIP() << "a clipboard class is registered; the stand-in cannot be used";
    // With no clipboard class found by name, copyjundo does nothing.
    object_method(c, S("copyjundo")); // no clipboard class: nothing happens
    EXPECT_TRUE(g_clipboard.empty());
    // The class gets only a constructor and a private fromdictionary method, which is all
    // copyjundo uses here.
    mine = class_new("clipboard", reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(clipboard_new)),
                     nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(mine, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(clipboard_fromdictionary)),
                    "fromdictionary", atomtype_private, 0);
    class_register(_sym_nobox, mine);
    t_atom_long before = dictionary_instances();
    object_method(c, S("copyjundo"));
    class_free(mine);
    // The clipboard received the same form as jundo_appendtodictionary produced, so it matches the
    // golden file too.
    EXPECT_EQ(g_clipboard, slurp(golden_path()));
    // An unchanged count shows the form was freed after being handed to the clipboard.
    EXPECT_EQ(dictionary_instances(), before); // the form is freed again
}

} // namespace

}  // namespace jpatchercontroller_test
