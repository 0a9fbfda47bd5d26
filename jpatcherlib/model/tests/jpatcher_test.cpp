// The patcher document: ids, creation forms, "#P", freeing, dirty state, the outlets-disabled
// byte, the attribute table, the writer's and reader's keys and the notification channels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/loadbang_queue.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/registry.h"
#include <algorithm>
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/defaults.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

class PatcherTest : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot_patcher(); }
};


// A patcher made as old text makes one, from the numbers of its window (10 20 300 200): it stays
// in creation ("#P" names it) until "pop".
t_jpatcher *legacy_patcher()
{
    // These four numbers become the patcher's defrect, as the next test checks.
    t_atom av[4];
    atom_setlong(av, 10);
    atom_setlong(av + 1, 20);
    atom_setlong(av + 2, 300);
    atom_setlong(av + 3, 200);
    return static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 4, av));
}

// Returns an empty vector when the attribute cannot be read. The atom array the getter fills is
// freed here with sysmem_freeptr after being copied out as doubles.
std::vector<double> getfloats(void *x, const char *name)
{
    long ac = 0;
    t_atom *av = nullptr;
    std::vector<double> v;
    if (object_attr_getvalueof(x, gensym(name), &ac, &av) == NOX_ERR_NONE) {
        for (long i = 0; i < ac; i++)
            v.push_back(atom_getfloat(av + i));
        sysmem_freeptr(av);
    }
    return v;
}

t_noxerr setparse(void *x, const char *name, const char *text)
{
    return object_attr_setparse(x, gensym(name), text);
}

// Sends zero atoms, used to test how an attribute handles an empty value.
t_noxerr setnone(void *x, const char *name) { return object_attr_setvalueof(x, gensym(name), 0, nullptr); }

// The key array from dictionary_getkeys_ordered is released with dictionary_freekeys once the
// names are copied.
std::vector<std::string> keys_of(t_dictionary *d)
{
    long n = 0;
    t_symbol **k = nullptr;
    dictionary_getkeys_ordered(d, &n, &k);
    std::vector<std::string> out;
    for (long i = 0; i < n; i++)
        out.push_back(k[i]->name);
    dictionary_freekeys(d, n, k);
    return out;
}

// Writes the patcher into a new outer dictionary and expects 0 back. The caller frees the returned
// outer dictionary.
t_dictionary *written(t_jpatcher *p)
{
    t_dictionary *outer = dictionary_new();
    EXPECT_EQ(jpatcher_appendtodictionary(p, outer), 0);
    t_object *inner = nullptr;
    dictionary_getdictionary(outer, gensym("patcher"), &inner);
    return outer;
}

// Returns the dictionary stored under "patcher" in outer. The tests free only outer, never this
// one.
t_dictionary *inner_of(t_dictionary *outer)
{
    t_object *inner = nullptr;
    dictionary_getdictionary(outer, gensym("patcher"), &inner);
    return reinterpret_cast<t_dictionary *>(inner);
}

} // namespace

// Ids have the form "pat-" followed by a counter. If a is pat-7, b takes pat-8 when it is made and
// pat-9 when its dictionary is read, so pat-8 then resolves to nothing.
TEST_F(PatcherTest, IdsRunInOrderAndADictionaryPatcherKeepsItsSecondId)
{
    t_jpatcher *a = nox_test_patcher_new();
    ASSERT_TRUE(a);
    std::string first = a->p_patcherid->name;
    ASSERT_EQ(first.rfind("pat-", 0), 0u);
    long n = std::stol(first.substr(4));
    t_jpatcher *b = nox_test_patcher_fromjson("{\"patcher\":{\"fileversion\":1}}");
    ASSERT_TRUE(b);
    // made from a dictionary: the id taken at creation, then a second one when it is read
    std::string second = b->p_patcherid->name;
    EXPECT_EQ(second, "pat-" + std::to_string(n + 2));
    EXPECT_EQ(jpatcher_frompatcherid(gensym(("pat-" + std::to_string(n + 1)).c_str())), nullptr);
    EXPECT_EQ(jpatcher_frompatcherid(b->p_patcherid), b);
    EXPECT_EQ(jpatcher_frompatcherid(a->p_patcherid), a);
    t_symbol *bid = b->p_patcherid;
    // Freeing b makes its id resolve to nothing while a's still resolves.
    object_free(b);
    EXPECT_EQ(jpatcher_frompatcherid(bid), nullptr);
    EXPECT_EQ(jpatcher_frompatcherid(a->p_patcherid), a);
    object_free(a);
}

TEST_F(PatcherTest, LegacyNumbersStayInCreationUntilPop)
{
    t_object *outer = gensym("#P")->thing;
    t_jpatcher *p = legacy_patcher();
    ASSERT_TRUE(p);
    EXPECT_EQ(getfloats(p, "defrect"), (std::vector<double>{10, 20, 300, 200}));
    EXPECT_EQ(gensym("#P")->thing, &p->p_ob);
    EXPECT_EQ(p->p_importing, 1);
    // Cleared so the check after "pop" shows that "pop" itself makes p the newest object.
    g_nox_newest = nullptr;
    // Static because the hook below is a capture-less lambda turned into a plain function pointer,
    // and it can only reach storage with static duration.
    static std::vector<t_object *> queued;
    queued.clear();
    t_loadbang_queuehooks hooks = {}, installed = {};
    loadbang_getqueuehooks(&installed); // put back afterwards: later tests use the real queue
    hooks.queueobject = [](t_object *x) { queued.push_back(x); };
    loadbang_setqueuehooks(&hooks);
    typedmess(&p->p_ob, gensym("pop"), 0, nullptr);
    loadbang_setqueuehooks(&installed);
    // "pop" queues the patcher for loadbang exactly once, puts back the "#P" from before creation,
    // and ends importing.
    EXPECT_EQ(queued, (std::vector<t_object *>{&p->p_ob}));
    EXPECT_EQ(gensym("#P")->thing, outer);
    EXPECT_EQ(g_nox_newest, p);
    EXPECT_EQ(p->p_importing, 0);
    object_free(p);
}

// A "pop" that reaches a patcher after its creation (a script through thispatcher) leaves "#P" and
// "#B" as they are: the patcher that made it may be gone by then, and whatever is made next reads
// "#P" as the patcher being filled.
TEST_F(PatcherTest, PopAtRunTimeLeavesTheBindingsAlone)
{
    // Both bindings are saved so the run-time pops can be checked against them.
    t_object *outer = gensym("#P")->thing;
    t_object *outerbox = gensym("#B")->thing;
    t_jpatcher *creator = nox_test_patcher_new();
    ASSERT_TRUE(creator);
    gensym("#P")->thing = &creator->p_ob; // the creator is being filled when the patcher is made
    t_jpatcher *p = legacy_patcher();
    ASSERT_TRUE(p);
    t_loadbang_queuehooks hooks = {}, installed = {};
    loadbang_getqueuehooks(&installed); // put back afterwards: later tests use the real queue
    hooks.queueobject = [](t_object *) {};
    loadbang_setqueuehooks(&hooks);
    typedmess(&p->p_ob, gensym("pop"), 0, nullptr); // the end of its creation: the creator again
    // The pop that ends creation restores "#P" to the creator, which was the value when the
    // patcher was made.
    EXPECT_EQ(gensym("#P")->thing, &creator->p_ob);
    // The bindings are reset by hand before the creator is freed, so "#P" never names a freed
    // patcher during the run-time pops.
    gensym("#P")->thing = outer;
    gensym("#B")->thing = outerbox;
    object_free(creator);

    for (int i = 0; i < 2; i++) { // at run time, also more than once
        typedmess(&p->p_ob, gensym("pop"), 0, nullptr);
        EXPECT_EQ(gensym("#P")->thing, outer) << "pop " << i;
        EXPECT_EQ(gensym("#B")->thing, outerbox) << "pop " << i;
    }
    // What is made next is made where it was before the pops.
    t_jpatcher *next = nox_test_patcher_new();
    ASSERT_TRUE(next);
    EXPECT_EQ(gensym("#P")->thing, outer);
    object_free(next);
    // The no-op hook stays installed through the run-time pops, so any loadbang queueing they do
    // is swallowed.
    loadbang_setqueuehooks(&installed);
    // Cleared because p may have been recorded as the newest object and is freed next.
    g_nox_newest = nullptr;
    object_free(p);
}

TEST_F(PatcherTest, SmallMessagesAndDirtyState)
{
    t_jpatcher *p = nox_test_patcher_new();
    // Set to a non-null sentinel so the check shows that "getparent" really writes nullptr for a
    // top-level patcher.
    t_object *parent = reinterpret_cast<t_object *>(0x1);
    object_method(p, gensym("getparent"), &parent);
    EXPECT_EQ(parent, nullptr);
    // Index 0 answers the patcher itself and index 1 answers nullptr.
    EXPECT_EQ(object_method(p, gensym("subpatcher"), 0, nullptr), p);
    EXPECT_EQ(object_method(p, gensym("subpatcher"), 1, nullptr), nullptr);
    EXPECT_EQ(object_attr_getlong(p, gensym("dirty")), 0);
    // For this patcher the dirty attribute reads 0 after both the "dirty" and the "clean" message.
    typedmess(&p->p_ob, gensym("dirty"), 0, nullptr);
    EXPECT_EQ(object_attr_getlong(p, gensym("dirty")), 0);
    typedmess(&p->p_ob, gensym("clean"), 0, nullptr);
    EXPECT_EQ(object_attr_getlong(p, gensym("dirty")), 0);
    p->p_cansave = 0;
    p->p_savedserial = 99; // whatever the controller would answer, cansave 0 is never dirty
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    object_free(p);
}

TEST_F(PatcherTest, FreeingFreesCordsBeforeBoxesWithoutUnlinking)
{
    // Two plain kernel objects stand in for a cord and a box: each records the order of freeing
    // and tries to unlink itself, which the freeing patcher must ignore.
    static std::vector<std::string> order;
    // Static so the capture-less free function can reach the patcher that is being freed.
    static t_jpatcher *owner = nullptr;
    // The t_object comes first so a Piece pointer doubles as its object pointer. isline chooses
    // which list the free function measures and unlinks from.
    struct Piece {
        t_object ob;
        long isline;
    };
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("nox_testpiece", nox_kernel_internal::as_method(+[]() -> void * {
                          return object_alloc(c);
                      }),
                      nox_kernel_internal::as_method(+[](Piece *x) {
                          order.push_back(x->isline ? "line" : "box");
                          // The list size is compared before and after the unlink call, and
                          // "unlinked" is logged only when the size changed.
                          long before = x->isline ? linklist_getsize(owner->p_lines) : linklist_getsize(owner->p_boxes);
                          if (x->isline)
                              jpatcher_unlinkline(owner, &x->ob);
                          else
                              jpatcher_unlinkbox(owner, reinterpret_cast<t_jbox *>(x));
                          long after = x->isline ? linklist_getsize(owner->p_lines) : linklist_getsize(owner->p_boxes);
                          if (before != after)
                              order.push_back("unlinked");
                      }),
                      sizeof(Piece), nullptr, 0);
        class_register(_sym_nobox, c);
    }
    t_jpatcher *p = nox_test_patcher_new();
    owner = p;
    order.clear();
    auto *b1 = static_cast<Piece *>(object_new_typed(_sym_nobox, gensym("nox_testpiece"), 0, nullptr));
    auto *b2 = static_cast<Piece *>(object_new_typed(_sym_nobox, gensym("nox_testpiece"), 0, nullptr));
    auto *l1 = static_cast<Piece *>(object_new_typed(_sym_nobox, gensym("nox_testpiece"), 0, nullptr));
    // Only l1 is marked as a cord; b1 and b2 keep isline as the allocation left it.
    l1->isline = 1;
    // The boxes go straight into p_boxes, while the cord goes through jpatcher_linkline.
    linklist_append(p->p_boxes, b1);
    linklist_append(p->p_boxes, b2);
    jpatcher_linkline(p, &l1->ob);
    object_free(p);
    // The cord is freed before both boxes, and no "unlink" changes a list size while the patcher
    // frees them.
    EXPECT_EQ(order, (std::vector<std::string>{"line", "box", "box"}));
}

TEST_F(PatcherTest, StackOverflowSetsThePatchersOwnByte)
{
    t_jpatcher *p = nox_test_patcher_new();
    // A box-class object made while "#P" names the patcher keeps it in its obex.
    static t_noxclass *bc = nullptr;
    if (!bc) {
        // The instance holds a header plus one pointer. The obex offset points at that pointer
        // slot, so the object can keep its patcher there.
        bc = class_new("nox_testboxobj", nox_kernel_internal::as_method(+[]() -> void * { return object_alloc(bc); }),
                       nullptr, sizeof(t_object) + sizeof(void *), nullptr, 0);
        class_obexoffset_set(bc, sizeof(t_object));
        class_register(_sym_box, bc);
    }
    t_object *saved = gensym("#P")->thing;
    // "#P" names p only while the object is made and is put back straight after, so later tests
    // see the original binding.
    gensym("#P")->thing = &p->p_ob;
    auto *o = static_cast<t_object *>(object_new_typed(_sym_box, gensym("nox_testboxobj"), 0, nullptr));
    gensym("#P")->thing = saved;
    ASSERT_TRUE(o);
    EXPECT_EQ(p->p_outletsdisabled, 0);
    // Disabling through the object sets the byte in p, and reading through the object reads that
    // same byte back.
    object_patcher_disableoutlets(o);
    EXPECT_EQ(p->p_outletsdisabled, 1);
    EXPECT_EQ(object_patcher_outletsdisabled(o), 1);
    p->p_outletsdisabled = 0; // the kernel keeps no entry of its own
    EXPECT_EQ(object_patcher_outletsdisabled(o), 0);
    object_free(o);
    outlet_resume();
    object_free(p);
}

TEST_F(PatcherTest, AttributeTable)
{
    t_jpatcher *p = nox_test_patcher_new();
    // locked: read-only, so the kernel's interface refuses writes; the patcher's own write
    // succeeds and is dropped
    EXPECT_EQ(object_attr_setlong(p, gensym("locked"), 0), NOX_ERR_GENERIC);
    EXPECT_EQ(object_attr_getlong(p, gensym("locked")), 1);
    EXPECT_EQ(jpatcher_set_locked(p, 0), NOX_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(p, gensym("locked")), 1);
    // Starts at 7 so the check shows "getlocked" writes a value. It answers 0 while the attribute
    // reads 1.
    long locked = 7;
    object_method(p, gensym("getlocked"), &locked);
    EXPECT_EQ(locked, 0);
    // presentation without a view reads -1 when on
    object_attr_setlong(p, gensym("presentation"), 1);
    EXPECT_EQ(object_attr_getlong(p, gensym("presentation")), -1);
    // statusbarvisible out of range
    object_attr_setlong(p, gensym("statusbarvisible"), 3);
    // 3 reads back as 0, and -1 set after 1 also reads 0. An empty value is refused with an error.
    EXPECT_EQ(object_attr_getlong(p, gensym("statusbarvisible")), 0);
    object_attr_setlong(p, gensym("statusbarvisible"), 1);
    object_attr_setlong(p, gensym("statusbarvisible"), -1);
    EXPECT_EQ(object_attr_getlong(p, gensym("statusbarvisible")), 0);
    EXPECT_EQ(setnone(p, "statusbarvisible"), NOX_ERR_GENERIC);
    // boxanimatetime clipped
    object_attr_setlong(p, gensym("boxanimatetime"), 20000);
    // 20000 is clipped to the maximum of 10000.
    EXPECT_EQ(object_attr_getlong(p, gensym("boxanimatetime")), 10000);
    // gridsize
    t_object *view = nox_test_view_new(p);
    setparse(p, "gridsize", "20");
    // One number sets both sizes. In "0.5 30" the 0.5 leaves the width at 20 and the height
    // becomes 30. Each change sends one "patcher:snaptogrid", and setting the same 20 30 again
    // sends none.
    EXPECT_EQ(getfloats(p, "gridsize"), (std::vector<double>{20, 20}));
    EXPECT_EQ(nox_test_view_take(view), (std::vector<std::string>{"patcher:snaptogrid"}));
    setparse(p, "gridsize", "0.5 30");
    EXPECT_EQ(getfloats(p, "gridsize"), (std::vector<double>{20, 30}));
    EXPECT_EQ(nox_test_view_take(view), (std::vector<std::string>{"patcher:snaptogrid"}));
    setparse(p, "gridsize", "20 30");
    EXPECT_TRUE(nox_test_view_take(view).empty());
    // toolbarid: the same id notifies nothing and leaves statusbarvisible
    object_attr_setlong(p, gensym("statusbarvisible"), 2);
    object_attr_setsym(p, gensym("toolbarid"), _sym_nothing);
    EXPECT_TRUE(nox_test_view_take(view).empty());
    EXPECT_EQ(object_attr_getlong(p, gensym("statusbarvisible")), 2);
    object_attr_setsym(p, gensym("toolbarid"), gensym("tb"));
    EXPECT_EQ(nox_test_view_take(view), (std::vector<std::string>{"patcher:toolbarid"}));
    object_attr_setsym(p, gensym("toolbarid"), _sym_nothing);
    // Clearing toolbarid after it was set turns statusbarvisible from 2 to 0.
    EXPECT_EQ(object_attr_getlong(p, gensym("statusbarvisible")), 0);
    // Drains the view's notifications so the bgcolor checks start from an empty list.
    nox_test_view_take(view);
    // bgcolor
    setparse(p, "bgcolor", "0.5 0.25 0.125");
    // Three components get alpha 1, and an empty value resets the colour to opaque black.
    EXPECT_EQ(getfloats(p, "bgcolor"), (std::vector<double>{0.5, 0.25, 0.125, 1}));
    setnone(p, "bgcolor");
    EXPECT_EQ(getfloats(p, "bgcolor"), (std::vector<double>{0, 0, 0, 1}));
    // noedit refuses 0
    EXPECT_EQ(object_attr_setlong(p, gensym("noedit"), 0), NOX_ERR_GENERIC);
    EXPECT_EQ(object_attr_getlong(p, gensym("noedit")), 0);
    EXPECT_EQ(object_attr_setlong(p, gensym("noedit"), 1), NOX_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(p, gensym("noedit")), 1);
    // fulltitle
    object_method(p, gensym("setname"), gensym("synth"));
    EXPECT_EQ(object_attr_getsym(p, gensym("fulltitle")), gensym("synth"));
    object_attr_setsym(p, gensym("title"), gensym("My Synth"));
    EXPECT_EQ(object_attr_getsym(p, gensym("fulltitle")), gensym("My Synth"));
    // filetype
    EXPECT_EQ(object_attr_getsym(p, gensym("filetype")), gensym("JSON"));
    object_method(p, gensym("setclassnamespace"), gensym("ab"));
    EXPECT_EQ(object_attr_getsym(p, gensym("filetype")), gensym(" AB "));
    object_method(p, gensym("setclassnamespace"), gensym("qvrgl"));
    EXPECT_EQ(object_attr_getsym(p, gensym("filetype")), gensym("lQVR")); // the fifth character keeps its case
    // read-only and private attributes refuse users
    for (const char *name : {"box", "locked", "count", "cansave", "dirty", "controller", "filepath"})
        EXPECT_EQ(object_attr_usercanset(p, gensym(name)), 0) << name;
    EXPECT_EQ(object_attr_usercanget(p, gensym("classnamespace")), 0);
    EXPECT_EQ(object_attr_usercanset(p, gensym("title")), 1);
    // The view is freed through the helper before the patcher is freed.
    nox_test_view_free(p, view);
    object_free(p);
}

// A new patcher's eight colours start from the object defaults ("jpatcher_bgcolor" …), which
// start from the attributes' default values; a changed default reaches the next new patcher only.
TEST_F(PatcherTest, NewPatcherColoursComeFromTheObjectDefaults)
{
    struct Case {
        const char *name;
        std::vector<double> want;
    };
    const Case cases[] = {
        {"bgcolor", {1, 1, 1, 1}},
        {"editing_bgcolor", {1, 1, 1, 1}},
        {"edit_framecolor", {0.294, 0, 0.509, 0.15}},
        {"default_plcolor", {0.8, 0.8, 0.8, 0.9}},
        {"default_sigplcolor", {0.854, 1, 0.514, 1}},
        {"default_matrixplcolor", {0.5, 0.9, 0.5, 1}},
        {"locked_iocolor", {0.45, 0.45, 0.45, 1}},
        {"unlocked_iocolor", {0.33, 0.33, 0.33, 1}},
    };
    // Component-wise comparison within 1e-6; vectors of different sizes never match.
    auto near = [](const std::vector<double> &got, const std::vector<double> &want) {
        if (got.size() != want.size())
            return false;
        for (size_t i = 0; i < got.size(); i++)
            if (std::fabs(got[i] - want[i]) > 1e-6)
                return false;
        return true;
    };
    t_jpatcher *p = nox_test_patcher_new();
    for (const Case &c : cases)
        EXPECT_TRUE(near(getfloats(p, c.name), c.want)) << c.name;

    // A changed global default: the next new patcher takes it, the first keeps its colour.
    t_object *defs = defaults_getinstance();
    ASSERT_NE(defs, nullptr);
    t_symbol *entry = gensym("jpatcher_bgcolor");
    long oldac = 0;
    t_atom *oldav = nullptr;
    // The current default is saved so it can be restored, and its atoms freed, after the check.
    ASSERT_EQ(object_attr_getvalueof(defs, entry, &oldac, &oldav), NOX_ERR_NONE);
    t_atom grey[4];
    for (int i = 0; i < 3; i++)
        atom_setfloat(grey + i, 0.5);
    atom_setfloat(grey + 3, 1.);
    ASSERT_EQ(object_attr_setvalueof(defs, entry, 4, grey), NOX_ERR_NONE);
    t_jpatcher *q = nox_test_patcher_new();
    // q is made after the change and takes the grey; p was made before it and keeps white.
    EXPECT_TRUE(near(getfloats(q, "bgcolor"), {0.5, 0.5, 0.5, 1}));
    EXPECT_TRUE(near(getfloats(p, "bgcolor"), {1, 1, 1, 1}));
    object_attr_setvalueof(defs, entry, oldac, oldav);
    sysmem_freeptr(oldav);

    // The lookup answers an error for a name with no default and leaves the colour alone.
    t_jrgba untouched = {0.1, 0.2, 0.3, 0.4};
    // An unknown name is answered with NOX_ERR_GENERIC before the output colour is written.
    EXPECT_EQ(jpatcher_getdefaultcolor(p, gensym("nosuchcolour"), &untouched), NOX_ERR_GENERIC);
    EXPECT_EQ(untouched.red, 0.1);
    EXPECT_EQ(untouched.alpha, 0.4);
    object_free(q);
    object_free(p);
}

TEST_F(PatcherTest, PresentationFollowsTheFirstView)
{
    t_jpatcher *p = nox_test_patcher_new();
    t_object *view = nox_test_view_new(p);
    // With a view, 5 becomes 1 on the view, and the patcher's attribute reads the view's value
    // while its own p_presentation field stays 0.
    object_attr_setlong(p, gensym("presentation"), 5);
    EXPECT_EQ(object_attr_getlong(view, gensym("presentation")), 1);
    EXPECT_EQ(object_attr_getlong(p, gensym("presentation")), 1);
    EXPECT_EQ(p->p_presentation, 0);
    nox_test_view_free(p, view);
    object_free(p);
}

TEST_F(PatcherTest, GlobalPatcherNamesAndSharedBogusColour)
{
    t_jpatcher *a = nox_test_patcher_new();
    t_jpatcher *b = nox_test_patcher_new();
    object_attr_setsym(a, gensym("globalpatchername"), gensym("mix"));
    object_attr_setsym(b, gensym("globalpatchername"), gensym("mix"));
    EXPECT_EQ(object_attr_getsym(a, gensym("globalpatchername")), gensym("mix"));
    // A second patcher asking for the taken name "mix" gets "mix[1]". Asking again for "mix" keeps
    // "mix[1]".
    EXPECT_EQ(object_attr_getsym(b, gensym("globalpatchername")), gensym("mix[1]"));
    object_attr_setsym(b, gensym("globalpatchername"), gensym("mix"));
    EXPECT_EQ(object_attr_getsym(b, gensym("globalpatchername")), gensym("mix[1]"));
    // After naming, an object is registered in nobox under "__pattr_marker_tab".
    EXPECT_EQ(object_findregistered(_sym_nobox, gensym("__pattr_marker_tab")) != nullptr, true);
    object_attr_setsym(b, gensym("globalpatchername"), _sym_nothing);
    EXPECT_EQ(object_attr_getsym(b, gensym("globalpatchername")), _sym_nothing);

    // boguscolor is shared by all patchers: setting it on a changes what b reads. The old value is
    // saved and written back so later tests see it.
    std::vector<double> before = getfloats(b, "boguscolor");
    setparse(a, "boguscolor", "0.1 0.2 0.3");
    EXPECT_EQ(getfloats(b, "boguscolor"), (std::vector<double>{0.1, 0.2, 0.3, 1}));
    t_atom back[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(back + i, before[static_cast<size_t>(i)]);
    object_attr_setvalueof(a, gensym("boguscolor"), 4, back);
    object_free(a);
    object_free(b);
}

TEST_F(PatcherTest, WriterKeysAndRectConditions)
{
    struct Case {
        const char *openrect;
        bool rect, openrect_written;
    } cases[] = {{"0 0 0 0", true, false}, {"10 20 0 0", true, true}, {"0 0 400 300", true, true},
                 {"100 100 400 300", false, true}};
    for (const Case &c : cases) {
        t_jpatcher *p = nox_test_patcher_new();
        setparse(p, "openrect", c.openrect);
        t_dictionary *outer = written(p);
        t_dictionary *d = inner_of(outer);
        EXPECT_EQ(dictionary_hasentry(d, gensym("rect")) != 0, c.rect) << c.openrect;
        EXPECT_EQ(dictionary_hasentry(d, gensym("openrect")) != 0, c.openrect_written) << c.openrect;
        object_free(outer);
        object_free(p);
    }
    t_jpatcher *p = nox_test_patcher_new();
    t_dictionary *outer = written(p);
    EXPECT_EQ(keys_of(inner_of(outer)),
              (std::vector<std::string>{"fileversion", "appversion", "rect", "bglocked",
                                        "openinpresentation", "default_fontsize", "default_fontface",
                                        "default_fontname", "gridonopen", "gridsize", "gridsnaponopen",
                                        "statusbarvisible", "toolbarvisible", "boxanimatetime", "imprint",
                                        "enablehscroll", "enablevscroll", "devicewidth", "description",
                                        "digest", "tags", "boxes", "lines", "dependency_cache"}));
    // The defaults appear in this text, for example a rect of 0 0 640 480, a gridsize of 15 15 and
    // a boxanimatetime of 200.
    EXPECT_EQ(nox_test_json(outer),
              "{\n\t\"patcher\" : \t{\n\t\t\"fileversion\" : 1,\n\t\t\"appversion\" : \t\t{\n\t\t\t\"major\" : 1,\n"
              "\t\t\t\"minor\" : 0,\n\t\t\t\"revision\" : 0,\n\t\t\t\"architecture\" : \"x64\"\n\t\t}\n,\n"
              "\t\t\"rect\" : [ 0.0, 0.0, 640.0, 480.0 ],\n"
              "\t\t\"bglocked\" : 0,\n\t\t\"openinpresentation\" : 0,\n\t\t\"default_fontsize\" : 12.0,\n"
              "\t\t\"default_fontface\" : 0,\n\t\t\"default_fontname\" : \"Arial\",\n\t\t\"gridonopen\" : 0,\n"
              "\t\t\"gridsize\" : [ 15.0, 15.0 ],\n\t\t\"gridsnaponopen\" : 0,\n\t\t\"statusbarvisible\" : 2,\n"
              "\t\t\"toolbarvisible\" : 1,\n\t\t\"boxanimatetime\" : 200,\n\t\t\"imprint\" : 0,\n"
              "\t\t\"enablehscroll\" : 1,\n\t\t\"enablevscroll\" : 1,\n\t\t\"devicewidth\" : 0.0,\n"
              "\t\t\"description\" : \"\",\n\t\t\"digest\" : \"\",\n\t\t\"tags\" : \"\",\n"
              "\t\t\"boxes\" : [  ],\n\t\t\"lines\" : [  ],\n\t\t\"dependency_cache\" : [  ]\n\t}\n\n}\n");
    object_free(outer);
    // optional keys
    object_attr_setlong(p, gensym("showrootpatcherontab"), 0);
    object_attr_setsym(p, gensym("title"), gensym("t"));
    object_attr_setsym(p, gensym("defaultfocusbox"), gensym("knob"));
    outer = written(p);
    std::vector<std::string> k = keys_of(inner_of(outer));
    // Once set, the optional keys come in the order showrootpatcherontab, defaultfocusbox, title,
    // just before boxes, lines and dependency_cache.
    EXPECT_EQ(std::vector<std::string>(k.end() - 6, k.end()),
              (std::vector<std::string>{"showrootpatcherontab", "defaultfocusbox", "title", "boxes", "lines",
                                        "dependency_cache"}));
    EXPECT_NE(std::find(k.begin(), k.end(), "showrootpatcherontab"), k.end());
    // A null target dictionary is refused with NOX_ERR_GENERIC.
    EXPECT_EQ(jpatcher_appendtodictionary(p, nullptr), NOX_ERR_GENERIC);
    object_free(outer);
    object_free(p);

    // The background colour is written only when it is not the object default, or when the
    // patcher imprints its colours.
    struct ColourCase {
        const char *bgcolor;
        long imprint;
        bool written;
    } colours[] = {{"1. 1. 1. 1.", 0, false}, {"1. 1. 1. 0.5", 0, true}, {"0. 0. 0. 1.", 0, true},
                   {"1. 1. 1. 1.", 1, true}};
    for (const ColourCase &c : colours) {
        t_jpatcher *q = nox_test_patcher_new();
        setparse(q, "bgcolor", c.bgcolor);
        object_attr_setlong(q, gensym("imprint"), c.imprint);
        outer = written(q);
        EXPECT_EQ(dictionary_hasentry(inner_of(outer), gensym("bgcolor")) != 0, c.written)
            << c.bgcolor << " imprint " << c.imprint;
        object_free(outer);
        object_free(q);
    }
}

TEST_F(PatcherTest, ReaderKeysNamespaceAndOldFontSize)
{
    struct Case {
        const char *json;
        const char *ns;
    } cases[] = {{"{\"patcher\":{}}", "box"}, {"{\"patcher\":{\"classnamespace\":\"\"}}", "box"},
                 {"{\"patcher\":{\"classnamespace\":\"dsp.gen\"}}", "dsp.gen"}};
    for (const Case &c : cases) {
        t_jpatcher *p = nox_test_patcher_fromjson(c.json);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->p_classnamespace, gensym(c.ns)) << c.json;
        EXPECT_EQ(p->p_fileversion, 1);
        object_free(p);
    }
    // old files: the size goes through the font layer's hook; without one it stays
    t_jpatcher *p = nox_test_patcher_fromjson("{\"patcher\":{\"default_fontsize\":12}}");
    EXPECT_DOUBLE_EQ(p->p_default_fontsize, 12.);
    object_free(p);
    t_jpatcher_hooks hooks = *jpatcher_gethooks();
    t_jpatcher_hooks with = hooks;
    // The hook always answers 1.25, so a file without a fileversion turns 12 into 12 ×
    // 1.333333333333 / 1.25 = 12.8. With fileversion 1 the size stays 12.
    with.font_heightratio = [](t_symbol *, long, long, double) { return 1.25; };
    jpatcher_sethooks(&with);
    p = nox_test_patcher_fromjson("{\"patcher\":{\"default_fontsize\":12}}");
    EXPECT_DOUBLE_EQ(p->p_default_fontsize, 12. * 1.333333333333 / 1.25);
    object_free(p);
    p = nox_test_patcher_fromjson("{\"patcher\":{\"fileversion\":1,\"default_fontsize\":12}}");
    EXPECT_DOUBLE_EQ(p->p_default_fontsize, 12.);
    object_free(p);
    // The saved hooks are put back so later patchers read their font sizes without this ratio.
    jpatcher_sethooks(&hooks);
    // openrect into defrect, gridsize with two numbers, name, title
    p = nox_test_patcher_fromjson("{\"patcher\":{\"fileversion\":1,\"rect\":[1,2,3,4],"
                                  "\"openrect\":[0,0,500,400],\"gridsize\":[8,9],\"name\":\"n\","
                                  "\"title\":\"T\",\"statusbarvisible\":7,\"arguments\":[1,\"x\"]}}");
    // defrect takes its position 1 2 from rect and its size 500 400 from openrect. The
    // out-of-range statusbarvisible of 7 reads as 0.
    EXPECT_EQ(getfloats(p, "defrect"), (std::vector<double>{1, 2, 500, 400}));
    EXPECT_EQ(getfloats(p, "gridsize"), (std::vector<double>{8, 9}));
    EXPECT_EQ(p->p_name, gensym("n"));
    EXPECT_EQ(p->p_title, gensym("T"));
    EXPECT_EQ(p->p_statusbarvisible, 0);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(p, gensym("arguments"), &ac, &av), NOX_ERR_NONE);
    EXPECT_EQ(ac, 2);
    sysmem_freeptr(av);
    object_free(p);
}

TEST_F(PatcherTest, NotificationChannelsReachEveryView)
{
    t_jpatcher *p = nox_test_patcher_new();
    t_object *v1 = nox_test_view_new(p);
    t_object *v2 = nox_test_view_new(p);
    // The redraw and then the title change reach both views, each in the same order.
    jpatcher_redraw(p);
    object_attr_setsym(p, gensym("title"), gensym("x"));
    EXPECT_EQ(nox_test_view_take(v1), (std::vector<std::string>{"patcher:redraw", "patcher:title"}));
    EXPECT_EQ(nox_test_view_take(v2), (std::vector<std::string>{"patcher:redraw", "patcher:title"}));
    // a "paint" attribute repaints through the patcher's own attr_modified
    object_attr_setfloat(p, gensym("default_fontsize"), 14.);
    EXPECT_EQ(nox_test_view_take(v1), (std::vector<std::string>{"patcher:redraw"}));
    object_attr_setlong(p, gensym("imprint"), 1); // not a paint attribute
    EXPECT_TRUE(nox_test_view_take(v1).empty());
    // transactions go to every view's listeners; apply walks the boxes
    jpatcher_notifybegintransaction(p, nullptr);
    jpatcher_notifyendtransaction(p, nullptr);
    int calls = 0;
    // The counter arrives as the function's second argument. A new patcher has no boxes, so the
    // count stays 0.
    jpatcher_applytoboxes(p, [](void *, void *n, void *, void *) { ++*static_cast<int *>(n); }, &calls, nullptr, nullptr);
    EXPECT_EQ(calls, 0);
    nox_test_view_free(p, v1);
    nox_test_view_free(p, v2);
    object_free(p);
}

TEST_F(PatcherTest, NewDefaultPatchersAreNumberedAndLocked)
{
    t_jpatcher *a = jpatcher_newdefault();
    t_jpatcher *b = jpatcher_newdefault();
    ASSERT_TRUE(a && b);
    std::string na = a->p_name->name, nb = b->p_name->name;
    ASSERT_EQ(na.rfind("Untitled", 0), 0u);
    // The 8 characters of "Untitled" are skipped, and two patchers made one after the other carry
    // consecutive numbers.
    EXPECT_EQ(std::stol(nb.substr(8)), std::stol(na.substr(8)) + 1);
    EXPECT_EQ(object_attr_getlong(a, gensym("locked")), 1);
    object_free(a);
    object_free(b);
}
