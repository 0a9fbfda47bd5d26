// The reference sidebar without a display: recording views, a stand-in owner view and window, and
// a class-information lookup of the tests' own in front of the kernel's. Making it and its views,
// following the active window and the selection, object pages and the operator list, the layout,
// the history and its commands, links, details and opening documents, and freeing it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/path_internal.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/registry.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "jpatcherlib/browsers/lists/browserlists.h"
#include "jpatcherlib/browsers/lists/browserlists_internal.h"
#include "jpatcherlib/browsers/sidebar/refbarwindow_internal.h"
#include "jpatcherlib/components/markup.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/textfield.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace refbarwindow_test {

// Wraps gensym, which interns names, so the tests can compare symbols by pointer, for example
// x->objectname against S("metro").
t_symbol *S(const char *s) { return gensym(s); }
// Casts a handler of any signature to the kernel's method type by way of a plain void(*)(void), so
// class_addmethod and the freemethod swap can take functions with different argument lists.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// ---- the class information of the tests ----

std::map<std::string, t_dictionary *> g_info; // "name" or "namespace/name"
// The sidebar calls this lookup for class information. It tries "namespace/name" first, then the
// bare name. With ns myops and name add it finds "myops/add". With name sub it tries "myops/sub",
// then "sub", and returns nullptr. A null ns gives the key "/name", so only the bare-name entry
// can match. The dictionary returned still belongs to g_info.
t_dictionary *lookup(t_symbol *ns, t_symbol *name)
{
    // An empty prefix stands in for a null name space, so the first key is never built from a null
    // pointer.
    auto it = g_info.find(std::string(ns ? ns->name : "") + "/" + name->name);
    if (it == g_info.end())
        it = g_info.find(name->name);
    return it == g_info.end() ? nullptr : it->second;
}

// ---- a stand-in owner view and its window ----

struct Owner {
    // The object header comes first, so the fields below live inside the object that object_alloc
    // sizes with sizeof(Owner).
    t_object ob;
    // Exposed as the "patcher" attribute, read at its offset, so the sidebar can find the owner's
    // patcher and its class name space.
    t_object *patcher;
    // Returned by the getholder method; this is the object the sidebar compares against the
    // kernel's active window.
    t_object *holder;
    // Returned by currenttabpatcherview; this is the view whose selection the sidebar follows once
    // the holder is active.
    t_object *current;
};
// Plays the owner's window. Its getassoc method leads back to the owner view, and activate() makes
// it the active window.
struct Holder {
    t_object ob;
    t_object *assoc;
};
// The three classes are made once per process and kept across tests, because standins_initclass
// returns early once s_owner is set.
t_noxclass *s_owner = nullptr, *s_holder = nullptr, *s_noxstandin = nullptr;
// Holds one line per message the rbtestnox object receives: the selector followed by its symbol
// arguments, with "?" for any atom that is not a symbol.
std::vector<std::string> g_noxsent;

void *owner_getholder(Owner *x) { return x->holder; }
void *owner_current(Owner *x) { return x->current; }
void *holder_getassoc(Holder *x) { return x->assoc; }
// Catch-all handler of rbtestnox. It records each message as text and answers nothing. For
// "showdoc /path" with one symbol it records the line "showdoc /path".
void *noxstandin_anything(t_object *, t_symbol *s, long ac, t_atom *av)
{
    std::string line = s->name;
    for (long i = 0; i < ac; i++)
        line += std::string(" ") + (atom_gettype(av + i) == atomtype_sym ? atom_getsym(av + i)->name : "?");
    g_noxsent.push_back(line);
    return nullptr;
}

// Registers the owner, holder and rbtestnox classes in the nobox name space. Every SetUp calls it,
// but it does work only on the first call.
void standins_initclass()
{
    if (s_owner)
        return;
    // Only the object size is given. No new or free function is passed, so objects are made with
    // object_alloc and their pointer fields are set by hand.
    s_owner = class_new("rbtestowner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
    class_addmethod(s_owner, M(owner_getholder), "getholder", atomtype_private, 0);
    class_addmethod(s_owner, M(owner_current), "currenttabpatcherview", atomtype_private, 0);
    class_addattr(s_owner, attr_offset_new("patcher", _sym_object, 0, nullptr, nullptr, offsetof(Owner, patcher)));
    class_register(_sym_nobox, s_owner);
    s_holder = class_new("rbtestholder", nullptr, nullptr, sizeof(Holder), nullptr, 0);
    class_addmethod(s_holder, M(holder_getassoc), "getassoc", atomtype_private, 0);
    class_register(_sym_nobox, s_holder);
    s_noxstandin = class_new("rbtestnox", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(s_noxstandin, M(noxstandin_anything), "anything", atomtype_gimme, 0);
    class_register(_sym_nobox, s_noxstandin);
}

// Each test gets a booted kernel with the patcher, UI and sidebar classes registered. It also gets
// the class-information lookup installed, with a digest for the common names. TearDown frees, in a
// fixed order, whatever the test left behind.
class RefbarWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The patcher kernel is booted before any class is initialised, because the class setups
        // below register into it.
        nox_test_boot_patcher();
        nox_test_patcherview_init();
        textfield_initclass();
        outside_initclasses();
        markup_initclass();
        refbar_initclass();
        refbarwindow_initclass();
        standins_initclass();
        // From here on the sidebar reads class information from g_info through lookup, not through
        // its own source.
        refbarwindow_setclassinfo_internal(lookup);
        // Each name gets the digest "<name> digest"; for example, metro's digest box is expected
        // to read "metro digest".
        for (const char *n : {"a", "b", "c", "metro", "x", "patcher", "counter"})
            info(n, (std::string(n) + " digest").c_str());
        // Clears the active window, so no sidebar made in this test starts by following a holder
        // from an earlier test.
        object_attr_setobj(nox_get(), S("activewindow"), nullptr);
    }
    void TearDown() override
    {
        // Frees only the sidebars still listed. A test that frees one itself calls forget first,
        // so no sidebar is freed twice.
        for (t_refbarwindow *x : sidebars)
            object_free(x);
        // The active window is cleared before the holder is freed, so the kernel attribute never
        // points at a freed object.
        object_attr_setobj(nox_get(), S("activewindow"), nullptr);
        // Tests set a pointer to nullptr after freeing it themselves, so the null check skips it.
        // The tracked view is freed before the patcher it shows.
        for (t_object *o : {holder, tracked, ownerview, ownerpatcher})
            if (o)
                object_free(o);
        // Uninstalls the lookup before its dictionaries are freed, so the sidebar cannot reach
        // them afterwards.
        refbarwindow_setclassinfo_internal(nullptr);
        for (auto &kv : g_info)
            object_free(kv.second);
        g_info.clear();
        // Undoes bindoperators: frees each dictionary bound to a name space symbol and clears the
        // binding, so the next test starts unbound.
        for (const char *ns : {"myops", "emptyops"})
            if (S(ns)->thing) {
                object_free(S(ns)->thing);
                S(ns)->thing = nullptr;
            }
    }
    // Class information with a digest, filed under the name (or "namespace/name").
    static t_dictionary *info(const char *key, const char *digest)
    {
        // Redefining a key frees the old dictionary first. A test can therefore change a digest,
        // as with "testuibox", without the old dictionary being lost. The caller may add entries
        // to the returned dictionary, which g_info keeps owning.
        t_dictionary *d = dictionary_new();
        dictionary_appendsym(d, S("digest"), S(digest));
        auto it = g_info.find(key);
        if (it != g_info.end())
            object_free(it->second);
        g_info[key] = d;
        return d;
    }
    // An owner view whose patcher has the class name space, its window, and the view whose
    // selection it follows.
    void makeowner(const char *ns)
    {
        // Builds the chain the sidebar walks. The owner's "patcher" leads to the patcher,
        // getholder to the holder, whose getassoc leads back to the owner, and
        // currenttabpatcherview leads to the tracked view. A null ns leaves the patcher without a
        // class name space, which the tests treat as name space box.
        ownerpatcher = reinterpret_cast<t_object *>(nox_test_patcher_new());
        reinterpret_cast<t_jpatcher *>(ownerpatcher)->p_classnamespace = ns ? S(ns) : nullptr;
        tracked = nox_test_patcherview_new(reinterpret_cast<t_jpatcher *>(ownerpatcher), 1);
        auto *o = static_cast<Owner *>(object_alloc(s_owner));
        o->patcher = ownerpatcher;
        auto *h = static_cast<Holder *>(object_alloc(s_holder));
        h->assoc = &o->ob;
        o->holder = &h->ob;
        o->current = tracked;
        ownerview = &o->ob;
        holder = &h->ob;
    }
    // A dictionary of operators bound to the name space's symbol.
    static t_dictionary *bindoperators(const char *ns)
    {
        // Builds {arith: {add, sub, mul}}, each entry holding a digest such as "add two numbers".
        // The single top-level key gives the operator list exactly one section.
        t_dictionary *d = dictionary_new();
        t_dictionary *arith = dictionary_new();
        for (const char *op : {"add", "sub", "mul"}) {
            t_dictionary *e = dictionary_new();
            dictionary_appendsym(e, S("digest"), S((std::string(op) + " two numbers").c_str()));
            dictionary_appenddictionary(arith, S(op), &e->ob);
        }
        dictionary_appenddictionary(d, S("arith"), &arith->ob);
        // Binds the dictionary to the symbol's thing. That binding is how the sidebar finds the
        // operator list, and it is what TearDown frees.
        S(ns)->thing = &d->ob;
        return d;
    }
    t_refbarwindow *make(const char *name, t_object *owner)
    {
        // A null name becomes _sym_nothing, which the tests expect to give the operator page or an
        // empty sidebar. The owner pointer goes last.
        auto *x = static_cast<t_refbarwindow *>(
            object_new(_sym_nobox, S("refbarwindow"), name ? S(name) : _sym_nothing, nullptr, owner));
        if (x)
            sidebars.push_back(x);
        return x;
    }
    // Drops x from the fixture's list so TearDown does not free it again after the test frees it
    // itself.
    void forget(t_refbarwindow *x) { sidebars.erase(std::remove(sidebars.begin(), sidebars.end(), x), sidebars.end()); }
    // Sets the rect attribute to (0, 0, w, h). The tests expect the sidebar to lay out its boxes
    // when its view reports a new rectangle.
    static void setrect(t_object *view, double w, double h)
    {
        t_atom a[4];
        atom_setfloat(a, 0.);
        atom_setfloat(a + 1, 0.);
        atom_setfloat(a + 2, w);
        atom_setfloat(a + 3, h);
        object_attr_setvalueof(view, S("rect"), 4, a);
    }
    // Writes the tracked view's selectedboxes, one object atom per box. An empty vector sends zero
    // atoms, which means nothing is selected.
    void select(std::vector<t_object *> boxes)
    {
        std::vector<t_atom> a(boxes.size());
        for (size_t i = 0; i < boxes.size(); i++)
            atom_setobj(&a[i], boxes[i]);
        object_attr_setvalueof(tracked, S("selectedboxes"), static_cast<long>(a.size()), a.data());
    }
    // Makes the holder the kernel's active window. A sidebar whose holder this is then follows the
    // owner's current tab view.
    void activate() { object_attr_setobj(nox_get(), S("activewindow"), holder); }
    t_object *box(const char *cls)
    {
        // Makes a box of class cls with no arguments in the owner's patcher. The tests then pass
        // it to select.
        return reinterpret_cast<t_object *>(nox_test_box_new(reinterpret_cast<t_jpatcher *>(ownerpatcher), cls, ""));
    }
    static t_rect rectof(t_object *b)
    {
        // Starts from -1 values, so a rectangle that could not be read fails any comparison
        // instead of looking like an origin.
        t_rect r = {-1, -1, -1, -1};
        object_attr_get_rect(b, S("patching_rect"), &r);
        return r;
    }
    static std::string text(t_object *markup)
    {
        auto *m = reinterpret_cast<t_markup *>(markup);
        // Reads the markup's text directly. A missing markup box or a null text gives "", so a box
        // that was never made compares as empty.
        return m && m->text ? m->text : "";
    }
    static std::string comment(t_object *b)
    {
        // Takes the first atom of the box's text attribute when it is a symbol, and "" otherwise.
        // The atom array returned by the getter is freed in every case where one was allocated.
        long ac = 0;
        t_atom *av = nullptr;
        std::string s;
        if (b && object_attr_getvalueof(b, S("text"), &ac, &av) == NOX_ERR_NONE && ac > 0 && av)
            s = atom_gettype(av) == atomtype_sym ? atom_getsym(av)->name : "";
        if (av)
            sysmem_freeptr(av);
        return s;
    }
    static std::vector<std::string> history(t_linklist *l)
    {
        std::vector<std::string> out;
        // Index 0 is the most recent page. After pages a, b and c, the back history reads {"b",
        // "a"}.
        for (t_atom_long i = 0; i < linklist_getsize(l); i++)
            out.push_back(static_cast<t_symbol *>(linklist_getindex(l, i))->name);
        return out;
    }
    static long enabled(t_refbarwindow *x, const char *cmd) { return object_commandenabled(x, S(cmd)); }
    static void link(t_refbarwindow *x, const char *message, std::vector<const char *> words)
    {
        std::vector<t_atom> a(words.size());
        for (size_t i = 0; i < words.size(); i++)
            atom_setsym(&a[i], S(words[i]));
        // The count goes in the pointer-sized first argument and the atoms in the second, in the
        // (argc, argv) form the link messages take.
        object_method(x, S(message), reinterpret_cast<void *>(static_cast<t_ptr_int>(a.size())), a.data());
    }

    std::vector<t_refbarwindow *> sidebars;
    t_object *ownerpatcher = nullptr, *ownerview = nullptr, *holder = nullptr, *tracked = nullptr;
};

// Compares exactly, with no tolerance, so every expected rectangle must equal the stored doubles,
// including 166.67.
bool same(const t_rect &a, const t_rect &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST_F(RefbarWindowTest, MakingWithoutOwnerGivesAViewWithoutWindowAndAnObjectPage)
{
    // Without an owner there is no window or holder, and the class name space falls back to "box".
    t_refbarwindow *x = make("metro", nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->patcher, nullptr);
    EXPECT_EQ(object_attr_getlong(x->patcher, S("locked")), 1);
    EXPECT_EQ(object_attr_getsym(x->patcher, S("toolbarid")), S("refbarwindow"));
    ASSERT_NE(x->view, nullptr);
    EXPECT_EQ(object_attr_getobj(x->view, S("owner")), &x->ob);
    EXPECT_EQ(object_attr_getobj(&x->ob, S("view")), x->view);
    EXPECT_EQ(x->showdetails, 1);
    EXPECT_EQ(x->objectname, S("metro"));
    EXPECT_EQ(x->classnamespace, S("box"));
    // The name is wrapped in <o> tags with one trailing space; the operators link and the
    // long-name cases use the same form.
    EXPECT_EQ(text(x->namebox), "<o>metro</o> ");
    EXPECT_EQ(comment(x->digestbox), "metro digest");
    ASSERT_NE(x->refbar, nullptr);
    EXPECT_EQ(object_attr_getsym(x->refbar, S("objectname")), S("metro"));
    EXPECT_NE(x->searchbox, nullptr);
    EXPECT_EQ(x->operatorslink, nullptr) << "no operators link in name space box";
    EXPECT_NE(x->details, nullptr);
    EXPECT_NE(x->detailspanel, nullptr);
    // The boxes at creation, from the default 250 x 600.
    EXPECT_TRUE(same(rectof(x->namebox), {0, 0, 166.67, 26})) << "made at (0, 0, 2W/3, 26)";
    EXPECT_TRUE(same(rectof(x->refbar), {0, 52, 250, 430}));
    EXPECT_TRUE(same(rectof(x->detailspanel), {0, 482, 251, 120}));
    EXPECT_EQ(x->globalreceiver, nox_get());

    // A view of its own window replaces it; a view without window again.
    t_object *windowed = refbarwindow_makepatcherview(x, 0);
    ASSERT_NE(windowed, nullptr);
    EXPECT_EQ(x->view, windowed);
    t_object *embedded = static_cast<t_object *>(object_method(x, S("makepatcherview"), reinterpret_cast<void *>(1)));
    EXPECT_EQ(embedded, x->view);
    EXPECT_EQ(object_attr_getobj(embedded, S("owner")), &x->ob);
}

TEST_F(RefbarWindowTest, WithoutClassInformationOnlyTheNameIsRecorded)
{
    // With no class information for the name, the sidebar keeps the name but makes no boxes.
    // Layout and later steps must therefore cope with every box being null.
    t_refbarwindow *x = make("nothere", nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->objectname, S("nothere"));
    EXPECT_EQ(x->classinfo, nullptr);
    for (t_object *b : {x->namebox, x->digestbox, x->refbar, x->searchbox, x->details})
        EXPECT_EQ(b, nullptr);
    refbarwindow_layout(x); // skips boxes not made
    // The product's own lookup answers nothing.
    refbarwindow_setclassinfo_internal(nullptr);
    t_refbarwindow *y = make("metro", nullptr);
    EXPECT_EQ(y->refbar, nullptr);
}

// A 300 x 600 view in name space myops, which also has an operators link.
TEST_F(RefbarWindowTest, LayoutOfA300By600View)
{
    makeowner("myops");
    bindoperators("myops");
    t_refbarwindow *x = make("metro", ownerview);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->operatorslink, nullptr) << "outside name space box";
    // Along the top row, the name box runs from x 3 to 200, where the 100-wide search box begins.
    // The digest spans the full 300, and the list keeps its height of 430, so the details panel
    // again starts at 482. The details box sits one pixel inside the panel: 483, height 119.
    setrect(x->view, 300, 600); // the view tells of its new rectangle: laid out
    struct Row {
        t_object *box;
        t_rect want;
    } rows[] = {
        {x->namebox, {3, 0, 197, 24}},        {x->digestbox, {0, 26, 300, 24}},   {x->refbar, {0, 52, 300, 430}},
        {x->searchbox, {200, 1, 100, 22}},    {x->operatorslink, {220, 25, 100, 22}},
        {x->detailspanel, {0, 482, 301, 120}}, {x->details, {0, 483, 300, 119}},
    };
    for (const Row &r : rows) {
        const t_rect got = rectof(r.box);
        EXPECT_TRUE(same(got, r.want)) << object_classname(jbox_get_object(r.box))->name << " at " << got.x << " "
                                       << got.y << " " << got.width << " " << got.height;
    }
    EXPECT_EQ(object_attr_getlong(x->details, S("hidden")), 0);

    // The test calls the layout itself after changing the attribute. With details hidden, the
    // list's height of 550 reaches from 52 to 602, the bottom the panel had (482 + 120).
    object_attr_setlong(&x->ob, S("showdetails"), 0);
    refbarwindow_layout(x);
    EXPECT_TRUE(same(rectof(x->refbar), {0, 52, 300, 550})) << "the list reaches the bottom";
    EXPECT_EQ(object_attr_getlong(x->details, S("hidden")), 1);
    EXPECT_EQ(object_attr_getlong(x->detailspanel, S("hidden")), 1);
    EXPECT_TRUE(same(rectof(x->details), {0, 483, 300, 119})) << "hidden boxes keep their rectangles";
    // Toggling sets showdetails back to 1 and lays out again with no separate call, so the list
    // shrinks back to 430.
    refbarwindow_toggledetails(x);
    EXPECT_EQ(x->showdetails, 1);
    EXPECT_EQ(object_attr_getlong(x->details, S("hidden")), 0);
    EXPECT_TRUE(same(rectof(x->refbar), {0, 52, 300, 430}));
}

TEST_F(RefbarWindowTest, SelectionOfTheTrackedView)
{
    makeowner("myops");
    bindoperators("myops");
    // No name with an owner whose name space is bound: the sidebar opens on the operator list and
    // records no history.
    t_refbarwindow *x = make(nullptr, ownerview);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->holder, holder);
    // Made without a name: the operator list of the owner's name space, unfiltered, no history.
    EXPECT_EQ(text(x->namebox), "operators");
    EXPECT_EQ(comment(x->digestbox), "operator list");
    EXPECT_TRUE(history(x->backhistory).empty());
    setrect(x->view, 300, 600);
    // Activating finds nothing selected in the tracked view, so the operator list is shown again.
    // The page before it is pushed, which leaves one "operators" entry.
    activate();
    ASSERT_EQ(x->trackedview, tracked) << "the owner's current tab view is followed";
    EXPECT_EQ(history(x->backhistory), std::vector<std::string>{"operators"})
        << "nothing selected there: the operator list shown again";

    t_object *b1 = box("testuibox"), *b2 = box("testuibox");
    // The class information is defined after the box is made, which works because the lookup runs
    // at selection time.
    info("testuibox", "a test box");
    select({b1});
    EXPECT_EQ(x->objectname, S("testuibox"));
    EXPECT_EQ(comment(x->digestbox), "a test box");
    EXPECT_TRUE(same(rectof(x->namebox), {3, 0, 197, 24})) << "laid out after a selection";
    EXPECT_EQ(history(x->backhistory), (std::vector<std::string>{"operators", "operators"}));

    // Only a selection of exactly one box changes the page; two selected boxes leave it as it was.
    select({b1, b2});
    EXPECT_EQ(x->objectname, S("testuibox")) << "two boxes change nothing";

    // Deselecting all in a name space bound to a dictionary: the operator list, the page before
    // it in the history, and `nox` no longer followed.
    select({});
    EXPECT_EQ(x->objectname, nullptr);
    EXPECT_EQ(text(x->namebox), "operators");
    EXPECT_EQ(comment(x->digestbox), "operator list");
    EXPECT_EQ(x->operatorslink, nullptr);
    EXPECT_EQ(text(x->details), "");
    EXPECT_EQ(history(x->backhistory), (std::vector<std::string>{"testuibox", "operators", "operators"}));
    EXPECT_EQ(x->globalreceiver, nullptr);

    // Changes between startdrag and enddrag are ignored; enddrag checks once.
    object_notify(tracked, S("startdrag"), nullptr);
    select({b2});
    EXPECT_EQ(x->objectname, nullptr);
    object_notify(tracked, S("enddrag"), nullptr);
    EXPECT_EQ(x->objectname, S("testuibox"));

    // A view that is not visible checks nothing.
    object_attr_setlong(x->view, S("visible"), 0);
    select({});
    EXPECT_EQ(x->objectname, S("testuibox"));
}

TEST_F(RefbarWindowTest, DeselectingInNameSpaceBoxLeavesThePage)
{
    // A null name space means box. Here there is no operator page, so emptying the selection keeps
    // the current object page, and the sidebar keeps following the active window.
    makeowner(nullptr);
    t_refbarwindow *x = make(nullptr, ownerview);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->namebox, nullptr) << "no operator page in name space box";
    setrect(x->view, 300, 600);
    activate();
    info("testuibox", "a test box");
    t_object *b = box("testuibox");
    select({b});
    EXPECT_EQ(x->objectname, S("testuibox"));
    select({});
    EXPECT_EQ(x->objectname, S("testuibox"));
    EXPECT_EQ(comment(x->digestbox), "a test box");
    EXPECT_EQ(x->globalreceiver, nox_get()) << "still following the active window";
}

// The drawer makes it by name with atoms: object name, an ignored number, the owner view.
TEST_F(RefbarWindowTest, MadeByNameWithAtoms)
{
    makeowner(nullptr);
    // The atom form: object name, a number that is ignored, and the owner view as an object atom.
    t_atom a[3];
    atom_setsym(a, S("metro"));
    atom_setlong(a + 1, 0);
    atom_setobj(a + 2, ownerview);
    auto *x = static_cast<t_refbarwindow *>(object_new_typed(_sym_nobox, S("refbarwindow"), 3, a));
    ASSERT_NE(x, nullptr);
    sidebars.push_back(x);
    EXPECT_EQ(x->objectname, S("metro"));
    EXPECT_EQ(x->ownerpatcherview, ownerview);
    EXPECT_EQ(x->holder, holder);
    auto *v = static_cast<t_object *>(object_method(x, S("makepatcherview"), reinterpret_cast<void *>(1)));
    EXPECT_EQ(v, x->view);
    // No atoms: an empty sidebar without owner.
    auto *y = static_cast<t_refbarwindow *>(object_new_typed(_sym_nobox, S("refbarwindow"), 0, nullptr));
    ASSERT_NE(y, nullptr);
    sidebars.push_back(y);
    EXPECT_EQ(y->objectname, nullptr);
    EXPECT_EQ(y->ownerpatcherview, nullptr);
}

TEST_F(RefbarWindowTest, ActiveWindowIsFollowedOnlyForTheHolder)
{
    makeowner("myops");
    t_refbarwindow *x = make(nullptr, ownerview);
    ASSERT_NE(x, nullptr);
    // This holder leads back to the same owner view, but it is not the holder the sidebar
    // recorded. The expected null tracked view shows that the sidebar matches the active window
    // against its own holder, not against the owner it leads to.
    auto *other = static_cast<Holder *>(object_alloc(s_holder));
    other->assoc = ownerview;
    object_attr_setobj(nox_get(), S("activewindow"), &other->ob);
    EXPECT_EQ(x->trackedview, nullptr) << "not the holder";
    activate();
    EXPECT_EQ(x->trackedview, tracked);
    // The tracked view going is forgotten.
    object_free(tracked);
    tracked = nullptr;
    EXPECT_EQ(x->trackedview, nullptr);
    // Clears the active window before the extra holder is freed. A new tracked view is made so
    // that later steps and TearDown find one.
    object_attr_setobj(nox_get(), S("activewindow"), nullptr);
    object_free(&other->ob);
    tracked = nox_test_patcherview_new(reinterpret_cast<t_jpatcher *>(ownerpatcher), 1);
}

TEST_F(RefbarWindowTest, AnOwnerFreedFirstIsForgotten)
{
    makeowner("myops");
    bindoperators("myops");
    t_refbarwindow *x = make(nullptr, ownerview);
    activate();
    ASSERT_EQ(x->trackedview, tracked);
    object_free(tracked);
    tracked = nullptr;
    EXPECT_EQ(x->trackedview, nullptr);
    // The owner and holder are freed while the sidebar lives on. The sidebar drops both pointers,
    // and the nulls here keep TearDown from freeing them again.
    object_attr_setobj(nox_get(), S("activewindow"), nullptr);
    object_free(ownerview);
    object_free(holder);
    ownerview = holder = nullptr;
    EXPECT_EQ(x->ownerpatcherview, nullptr);
    EXPECT_EQ(x->holder, nullptr);
    // Pages still change; the name space is then "box", as without an owner.
    link(x, "linkaction", {"object", "metro"});
    EXPECT_EQ(x->objectname, S("metro"));
    EXPECT_EQ(x->classnamespace, S("box"));
    refbarwindow_showoperators(x);
    EXPECT_EQ(x->objectname, nullptr);
    object_free(ownerpatcher);
    ownerpatcher = nullptr;
}

TEST_F(RefbarWindowTest, APatcherIsNamedByItsHelpName)
{
    makeowner(nullptr);
    t_refbarwindow *x = make(nullptr, ownerview);
    setrect(x->view, 300, 600);
    activate();
    // A newobj box whose text is "p sub" holds a subpatcher. Its class is jpatcher, and the
    // sidebar names its page "patcher".
    t_object *p = newobject_sprintf(ownerpatcher, "@noxclass newobj @text \"p sub\" @patching_rect 10 10 60 22");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(object_classname(jbox_get_object(p)), S("jpatcher"));
    select({p});
    EXPECT_EQ(x->objectname, S("patcher"));
    EXPECT_EQ(comment(x->digestbox), "patcher digest");

    // A patcher named by 300 characters (seen as a top-level patcher: no help file can carry
    // such a name) is shown by its whole name.
    auto *sub = reinterpret_cast<t_jpatcher *>(jbox_get_object(p));
    // The subpatcher's box is detached and it is renamed with 300 characters, so the sidebar takes
    // it for a top-level patcher named by that name. Emptying the selection first means the next
    // selection is a change. Both fields are restored before the checks, so TearDown frees the
    // patcher as it was made.
    const std::string name(300, 'h');
    info(name.c_str(), "long help name");
    t_object *box = sub->p_box;
    t_symbol *had = sub->p_name;
    sub->p_box = nullptr;
    sub->p_name = S(name.c_str());
    select({});
    select({p});
    sub->p_box = box;
    sub->p_name = had;
    EXPECT_EQ(x->objectname, S(name.c_str()));
    EXPECT_EQ(text(x->namebox), "<o>" + name + "</o> ");
}

TEST_F(RefbarWindowTest, HistoryBackAndForward)
{
    // Tracing the history: showing b gives back {a}, and showing c gives back {b, a}. Back shows
    // b, giving back {a} and forward {c}. Back again shows a, giving back {} and forward {b, c}.
    // Forward shows b, giving back {a} and forward {c}.
    t_refbarwindow *x = make("a", nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(enabled(x, "refbar_back"), 0);
    EXPECT_EQ(enabled(x, "refbar_fwd"), 0);
    refbarwindow_showobjectandlayout(x, S("b"));
    refbarwindow_showobjectandlayout(x, S("c"));
    EXPECT_EQ(history(x->backhistory), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(enabled(x, "refbar_back"), 1);
    object_handlecommand(x, S("refbar_back"), 0, nullptr, nullptr);
    object_handlecommand(x, S("refbar_back"), 0, nullptr, nullptr);
    object_handlecommand(x, S("refbar_fwd"), 0, nullptr, nullptr);
    EXPECT_EQ(x->objectname, S("b"));
    EXPECT_EQ(comment(x->digestbox), "b digest");
    EXPECT_EQ(history(x->backhistory), std::vector<std::string>{"a"});
    EXPECT_EQ(history(x->forwardhistory), std::vector<std::string>{"c"});
    EXPECT_EQ(enabled(x, "refbar_fwd"), 1);
    refbarwindow_showobjectandlayout(x, S("metro"));
    EXPECT_TRUE(history(x->forwardhistory).empty()) << "a new page empties the forward history";
    EXPECT_EQ(enabled(x, "refbar_fwd"), 0);
    // Showing the page already shown pushes nothing, unlike the operator list below.
    refbarwindow_showobjectandlayout(x, S("metro"));
    EXPECT_EQ(history(x->backhistory), (std::vector<std::string>{"b", "a"})) << "the same page records nothing";
    // Steps with empty histories do nothing.
    refbarwindow_forward(x);
    EXPECT_EQ(x->objectname, S("metro"));
}

TEST_F(RefbarWindowTest, EveryOperatorListPutsOperatorsFirst)
{
    makeowner("myops");
    bindoperators("myops");
    t_refbarwindow *x = make(nullptr, ownerview);
    // Each display of the operator list pushes the page shown before it, even when that page is
    // the operator list itself.
    refbarwindow_showoperators(x);
    EXPECT_EQ(history(x->backhistory), std::vector<std::string>{"operators"});
    refbarwindow_showoperators(x);
    EXPECT_EQ(history(x->backhistory), (std::vector<std::string>{"operators", "operators"}));
    // Back moves one "operators" entry from the back history to the forward history and shows the
    // list.
    refbarwindow_back(x);
    EXPECT_EQ(text(x->namebox), "operators");
    EXPECT_EQ(history(x->backhistory), std::vector<std::string>{"operators"});
    EXPECT_EQ(history(x->forwardhistory), std::vector<std::string>{"operators"});
    // The operators link of an object page shows the list.
    refbarwindow_showobjectandlayout(x, S("metro"));
    ASSERT_NE(x->operatorslink, nullptr);
    EXPECT_EQ(text(x->operatorslink), "<m>operators</m> ");
    // The link shows the operator list only when its word is "operators"; any other word leaves
    // the page as it was.
    link(x, "linkshowoperators", {"other"});
    EXPECT_EQ(x->objectname, S("metro"));
    link(x, "linkshowoperators", {"operators"});
    EXPECT_EQ(x->objectname, nullptr);
    EXPECT_EQ(history(x->backhistory).front(), "metro");
}

TEST_F(RefbarWindowTest, CommandsHelpAndReferenceNeedAListInNameSpaceBox)
{
    t_refbarwindow *x = make("nothere", nullptr);
    EXPECT_EQ(enabled(x, "refbar_help"), 0) << "no reference list";
    t_refbarwindow *y = make("metro", nullptr);
    EXPECT_EQ(enabled(y, "refbar_help"), 1);
    EXPECT_EQ(enabled(y, "refbar_ref"), 1);
    t_ptr_int handled = 0;
    // updatecommand answers nothing but sets handled to 1, so the command is marked as handled by
    // the sidebar.
    EXPECT_EQ(object_method(y, S("updatecommand"), S("refbar_back"), &handled), nullptr);
    EXPECT_EQ(handled, 1);
    // They open nothing in this system, and say nothing.
    object_handlecommand(y, S("refbar_help"), 0, nullptr, nullptr);
    object_handlecommand(y, S("refbar_ref"), 0, nullptr, nullptr);
    makeowner("myops");
    bindoperators("myops");
    // Even with a reference list, help and reference are disabled outside name space box.
    t_refbarwindow *z = make("metro", ownerview);
    EXPECT_EQ(enabled(z, "refbar_help"), 0) << "not in name space box";
}

TEST_F(RefbarWindowTest, LinksAndDetails)
{
    // The returned dictionary is extended here, so metro gains a description, a see-also category
    // and a methods category.
    t_dictionary *d = info("metro", "Output a bang at intervals");
    dictionary_appendsym(d, S("description"), S("Counts time."));
    t_dictionary *see = dictionary_new();
    dictionary_appendlong(see, S("counter"), 1);
    dictionary_appendlong(see, S("tutorial9"), 1);
    dictionary_appenddictionary(d, S("seealsos"), &see->ob);
    t_dictionary *methods = dictionary_new();
    t_dictionary *bang = dictionary_new();
    dictionary_appendsym(bang, S("description_xml"), S("<description></description>"));
    dictionary_appendsym(bang, S("digest"), S("Start the metronome"));
    dictionary_appenddictionary(methods, S("bang"), &bang->ob);
    dictionary_appenddictionary(d, S("methods"), &methods->ob);
    t_dictionary *counter = info("counter", "Count");
    dictionary_appendsym(counter, S("description_xml"), S("Counts <i>up</i>"));

    t_refbarwindow *x = make("metro", nullptr);
    ASSERT_NE(x->details, nullptr);
    link(x, "linkshowdescription", {"object", "metro"});
    EXPECT_EQ(text(x->details), "<o>metro</o><br /> Counts time.");

    struct Case {
        const char *key, *item, *want;
    } cases[] = {
        {"seealsos", "counter", "<o>counter</o><br /> Counts <i>up</i>"},
        {"seealsos", "tutorial9", "<b>tutorial9</b><br />Double-click to view the document"},
        {"methods", "bang", "<b>bang</b><br /> Start the metronome"},
        {"seealsos", "absent", nullptr},  // not in the category: unchanged
        {"nosuchkey", "bang", nullptr},   // no category: unchanged
        {"methods", "nosuch", nullptr},   // no entry: unchanged
    };
    // The text expected so far. It is replaced only when a case expects a change, so the null
    // cases are checked against the text before them.
    std::string last = text(x->details);
    for (const Case &k : cases) {
        t_atom a[2];
        atom_setsym(a, S(k.key));
        atom_setsym(a + 1, S(k.item));
        object_attr_setvalueof(x->refbar, S("selecteditem"), 2, a);
        if (k.want)
            last = k.want;
        EXPECT_EQ(text(x->details), last) << k.key << " " << k.item;
    }

    // "object x" in the details shows x's page; a long name is written whole.
    link(x, "linkaction", {"object", "x"});
    EXPECT_EQ(x->objectname, S("x"));
    EXPECT_EQ(text(x->namebox), "<o>x</o> ");
    // A 1500-character name appears whole in both the name box and the list's objectname.
    const std::string longname(1500, 'n');
    info(longname.c_str(), "long");
    link(x, "linkaction", {"object", longname.c_str()});
    EXPECT_EQ(text(x->namebox), "<o>" + longname + "</o> ");
    EXPECT_EQ(object_attr_getsym(x->refbar, S("objectname")), S(longname.c_str()));
    // With 0 as the last argument, the name is written in <b> tags rather than <o>.
    refbarwindow_setdetails(x, d, S(longname.c_str()), 0);
    EXPECT_EQ(text(x->details), "<b>" + longname + "</b><br /> Counts time.");
    const std::string marked = "a<b>&c";
    info(marked.c_str(), "marked");
    link(x, "linkaction", {"object", marked.c_str()});
    // The characters <, > and & in a name become numeric character references in the name box, so
    // the markup stays well formed.
    EXPECT_EQ(text(x->namebox), "<o>a&#0060;b&#0062;&#0038;c</o> ");
    // A name with blanks, quotes and a backslash reaches the reference list as one name.
    const std::string odd = "my \"odd\" na\\me";
    info(odd.c_str(), "odd");
    link(x, "linkaction", {"object", odd.c_str()});
    EXPECT_EQ(object_attr_getsym(x->refbar, S("objectname")), S(odd.c_str()));

    // The search box's text filters the list.
    t_object *search = x->searchbox;
    // The search box's searchtext notification becomes the list's contains filter.
    object_notify(search, S("searchtext"), S("met"));
    auto *list = reinterpret_cast<t_refbar *>(x->refbar);
    EXPECT_STREQ(list->base.contains, "met");

    // Without a details box the details are refused with a message.
    t_refbarwindow *bare = make("nothere", nullptr);
    nox_test_console_clear();
    refbarwindow_setdetails(bare, d, S("metro"), 1);
    EXPECT_TRUE(nox_test_console_contains("missing details in setdetails"));
}

TEST_F(RefbarWindowTest, OperatorListRowsShowTheirDetailsAndFilter)
{
    makeowner("myops");
    t_dictionary *ops = bindoperators("myops");
    (void)ops;
    // Filed under the name space prefix, so lookup finds "myops/add" but neither "myops/sub" nor
    // "sub".
    info("myops/add", "add two numbers");
    t_refbarwindow *x = make(nullptr, ownerview);
    ASSERT_NE(x->refbar, nullptr);
    auto *list = reinterpret_cast<t_refbar *>(x->refbar);
    // The list gets one section for the single key "arith".
    EXPECT_EQ(list->count, 1) << "one section per key of the dictionary";
    t_atom a[2];
    atom_setsym(a, S("arith"));
    atom_setsym(a + 1, S("add"));
    object_attr_setvalueof(x->refbar, S("selecteditem"), 2, a);
    EXPECT_EQ(text(x->details), "<o>add</o><br /> add two numbers");
    atom_setsym(a + 1, S("sub"));
    object_attr_setvalueof(x->refbar, S("selecteditem"), 2, a);
    EXPECT_EQ(text(x->details), "<o>add</o><br /> add two numbers") << "no class information: unchanged";
}

class RefbarShowdocTest : public RefbarWindowTest {
protected:
    // On top of the base fixture, adds a scratch folder holding foo.noxvig.xml on the search path
    // and turns on complete searching. It also binds rbtestnox to the nox symbol, so each document
    // the sidebar asks to open is recorded in g_noxsent.
    void SetUp() override
    {
        RefbarWindowTest::SetUp();
        char tmpl[] = "/tmp/noxrefbarwin-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        FILE *f = std::fopen((root + "/foo.noxvig.xml").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("<vignette name=\"Foo\"></vignette>\n", f);
        std::fclose(f);
        char name[MAX_FILENAME_CHARS] = "";
        // Converts the folder name to the path id that path_addpath and path_topathname take.
        ASSERT_EQ(path_frompathname(root.c_str(), &folder, name), 0);
        path_addpath(folder, 0, 0);
        // The previous setting is saved, so TearDown can put it back.
        slow = g_nox_use_slow_but_complete_searching;
        g_nox_use_slow_but_complete_searching = 1;
        fake = static_cast<t_object *>(object_alloc(s_noxstandin));
        real = _sym_nox->thing;
        // The previously bound object is kept in real, so TearDown can rebind it.
        _sym_nox->thing = fake;
        g_noxsent.clear();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order before the base TearDown runs: the binding first, then the
        // search flag, the path and the files.
        if (fake) {
            _sym_nox->thing = real;
            object_free(fake);
        }
        g_nox_use_slow_but_complete_searching = slow;
        if (folder)
            path_removepath(folder);
        if (!root.empty()) {
            std::remove((root + "/foo.noxvig.xml").c_str());
            rmdir(root.c_str());
        }
        RefbarWindowTest::TearDown();
    }
    static void showdoc(std::vector<const char *> words)
    {
        std::vector<t_atom> a(words.size());
        for (size_t i = 0; i < words.size(); i++)
            atom_setsym(&a[i], S(words[i]));
        // As the explorer calls it: the class's method, directly, with no sidebar.
        method fn = class_method(class_findbyname(_sym_nobox, S("refbarwindow")), S("showdoc"));
        ASSERT_NE(fn, nullptr);
        reinterpret_cast<void *(*)(void *, long, t_atom *)>(fn)(nullptr, static_cast<long>(a.size()), a.data());
    }
    std::string root;
    short folder = 0;
    long slow = 0;
    t_object *fake = nullptr, *real = nullptr;
};

TEST_F(RefbarShowdocTest, OpensAFoundTutorialOrVignette)
{
    char full[MAX_PATH_CHARS] = "";
    // The full path of the vignette file, which the showdoc message is expected to carry.
    path_topathname(folder, "foo.noxvig.xml", full);
    const std::string longname(5000, 'f');
    struct Case {
        std::vector<const char *> words;
        std::vector<std::string> sent;
    } cases[] = {
        {{"type", "vignette", "name", "foo"}, {std::string("showdoc ") + full}},
        {{"name", "foo", "type", "vignette"}, {std::string("showdoc ") + full}},
        {{"type", "tutorial", "name", "foo"}, {}},     // foo.noxtut.xml is not there
        {{"type", "vignette", "name", "bar"}, {}},     // not found
        {{"type", "vignette"}, {}},                    // no name
        {{"name", "foo"}, {}},                         // no type
        {{"type", "vignette", "name"}, {}},            // a key without value
        {{"type", "vignette", "name", longname.c_str()}, {}}, // cut, not found, nothing overrun
    };
    for (const Case &k : cases) {
        g_noxsent.clear();
        showdoc(k.words);
        EXPECT_EQ(g_noxsent, k.sent) << k.words.size();
    }
    // A "link" in the details opens a document the same way.
    t_refbarwindow *x = make("metro", nullptr);
    g_noxsent.clear();
    // A "link" action passes its remaining words on as the showdoc arguments, so it opens the same
    // file.
    link(x, "linkaction", {"link", "type", "vignette", "name", "foo"});
    EXPECT_EQ(g_noxsent, std::vector<std::string>{std::string("showdoc ") + full});
}

// The class's free method, wrapped to count its calls for one sidebar.
method g_freemethod = nullptr;
// Counts calls to counting_free. The test sets it to zero before each freeing it checks.
int g_frees = 0;
// Counts the call, then runs the class's own free method saved in g_freemethod, so the sidebar is
// still freed normally.
void counting_free(void *x)
{
    g_frees++;
    reinterpret_cast<void (*)(void *)>(reinterpret_cast<void (*)(void)>(g_freemethod))(x);
}

TEST_F(RefbarWindowTest, FreeingTheSidebarOrItsPatcherFreesEachOnce)
{
    t_noxclass *c = class_findbyname(_sym_nobox, S("refbarwindow"));
    ASSERT_NE(c, nullptr);
    // Every free of a refbarwindow now goes through counting_free, until the original is put back
    // further down.
    g_freemethod = c->freemethod;
    c->freemethod = M(counting_free);
    // Freeing the sidebar frees its patcher, whose notification must not free the sidebar again.
    t_refbarwindow *x = make("metro", nullptr);
    forget(x);
    g_frees = 0;
    // Freeing the sidebar frees its patcher. The count of 1 shows that the patcher's free
    // notification does not free the sidebar a second time.
    object_free(x);
    EXPECT_EQ(g_frees, 1);
    // Freeing the patcher (its window closed) frees the sidebar, once.
    t_refbarwindow *y = make("metro", nullptr);
    forget(y);
    g_frees = 0;
    // Freeing the patcher, as when its window closes, frees the sidebar exactly once. Forget has
    // already removed it from TearDown's list.
    object_free(y->patcher);
    EXPECT_EQ(g_frees, 1);
    // With an owner: the nox listener and the tracked view are let go.
    makeowner("myops");
    t_refbarwindow *z = make(nullptr, ownerview);
    activate();
    ASSERT_EQ(z->trackedview, tracked);
    forget(z);
    g_frees = 0;
    object_free(z);
    EXPECT_EQ(g_frees, 1);
    c->freemethod = g_freemethod;
    // After z is freed, a selection change must reach no sidebar, which shows that its listeners
    // were removed.
    select({}); // nothing listens any longer
    object_attr_setobj(nox_get(), S("activewindow"), nullptr);
}

TEST_F(RefbarWindowTest, OperationsNothingCalls)
{
    t_refbarwindow *x = make("metro", nullptr);
    t_rect r;
    // The default window rectangle is x 600, y 100, 250 wide and 600 high.
    refbarwindow_defaultrect(&r);
    EXPECT_TRUE(same(r, {600, 100, 250, 600}));
    x->rect = {0, 0, 300, 600};
    // For a 300 x 600 rect, the web area begins below a 24-high strip: (0, 24, 300, 600 - 24 =
    // 576). The message area is that strip, (0, 0, 300, 24).
    refbarwindow_webrect(x, &r);
    EXPECT_TRUE(same(r, {0, 24, 300, 576}));
    refbarwindow_messagerect(x, &r);
    EXPECT_TRUE(same(r, {0, 0, 300, 24}));
    // Selection tracking is a setting read with no sidebar argument. It is toggled twice here so
    // that it ends as it started, at 1.
    EXPECT_EQ(refbarwindow_selectiontracking(), 1);
    refbarwindow_toggleselectiontracking(x);
    EXPECT_EQ(refbarwindow_selectiontracking(), 0);
    refbarwindow_toggleselectiontracking(x);
    EXPECT_EQ(refbarwindow_selectiontracking_state(x, S("refbar_tracking")), 1);
    EXPECT_EQ(refbarwindow_details_state(x, S("refbar_details")), 1);
    // Forgetting the object clears the name and the class information, and stops following the
    // global receiver.
    refbarwindow_forgetobject(x);
    EXPECT_EQ(x->objectname, nullptr);
    EXPECT_EQ(x->classinfo, nullptr);
    EXPECT_EQ(x->globalreceiver, nullptr);
}

} // namespace refbarwindow_test
