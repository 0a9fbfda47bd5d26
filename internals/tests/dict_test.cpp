// The dict box: boxes of one name sharing a dictionary, key paths with sub-dictionaries and
// indexes, keys and names, JSON and YAML files, embedding in the patcher, the coll exchange with a
// stand-in coll, the script class "dictwrap", and what renaming and index setting free.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/formats/dictionary_io.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/dictionary_named.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "internals/dict.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/model/coll_standin.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace dict_test {

using nox_test::box_new;
using nox_test::OutletRecorder;
using nox_test::send;

namespace {

using Log = std::vector<std::string>;

// Each test boots the builtins, gets a fresh scratch root under /tmp and starts with an empty
// console. Objects made through make are freed in TearDown, before the scratch folder itself is
// torn down.
class DictTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        // The builtins are booted before make_root. If make_root fails, the ASSERT aborts SetUp,
        // so the test body never runs against a missing root.
        builtins_test_boot();
        ASSERT_TRUE(make_root("/tmp/dicttest-XXXXXX"));
        // Clearing the console here means console checks in a test see only what that test posted.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Objects are freed in the order they were made. A box that a test frees itself must come
        // from box_new rather than make, or it would be freed twice.
        for (t_object *o : made)
            object_free(o);
        ScratchFolderTest::TearDown();
    }
    // Only non-null results are kept for TearDown, so a failed box_new just returns null and the
    // caller's ASSERT reports it.
    t_object *make(const std::string &text)
    {
        t_object *o = box_new(text);
        if (o)
            made.push_back(o);
        return o;
    }
    // Reads the dictionary pointer straight out of the t_dictobj layout, so it is only meaningful
    // for dict and dictwrap objects.
    static t_dictionary *dict_of(t_object *o) { return reinterpret_cast<t_dictobj *>(o)->dictionary; }
    static std::string json(t_dictionary *d)
    {
        t_handle h = nullptr;
        if (jsonwriter_writetohandle(&d->ob, jsonwriter_writedictionary, &h) != NOX_ERR_NONE || !h)
            return "<none>";
        std::string s = *h;
        sysmem_freehandle(h);
        return s;
    }
    // Reads a scratch-root file whole, in binary mode. A missing file gives an empty string,
    // because the failed stream just yields nothing.
    std::string file(const std::string &name) const
    {
        std::ifstream in(root + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Objects owned by the fixture and freed in TearDown.
    std::vector<t_object *> made;
};

// A client that records the notifications it hears, as "<sender> <message>" with the sender
// named "box", "dict" (the box's dictionary) or "sub" (another dictionary).
struct Listener {
    // ob is the first member, so a Listener pointer can be passed wherever the object system
    // expects a t_object pointer.
    t_object ob;
    // Points at the test's own log vector, so the test reads what was heard without going through
    // the object.
    std::vector<std::string> *heard;
    // box and dict are compared with the sender pointer to pick the label. Any other sender is
    // reported as "sub".
    t_object *box;
    t_object *dict;
};

// Only "modified" and "editor_closed" are recorded; any other notification returns with no error.
// The label comes from pointer identity alone, so several sub-dictionaries would all read as
// "sub".
t_noxerr listener_notify(Listener *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    if (msg != gensym("modified") && msg != gensym("editor_closed"))
        return NOX_ERR_NONE;
    const char *who = sender == x->box ? "box" : sender == x->dict ? "dict" : "sub";
    x->heard->push_back(std::string(who) + " " + msg->name);
    return NOX_ERR_NONE;
}

t_noxclass *listener_class()
{
    // The class is cached in the static, so later tests reuse it instead of making and registering
    // it again.
    static t_noxclass *c = nullptr;
    if (c)
        return c;
    c = class_new("dicttestlistener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
    // The handler is registered under the selector "notify", which is the selector the attachments
    // in NotificationsAndTheRightInlet deliver through.
    class_addmethod(c, nox_kernel_internal::as_method(listener_notify), "notify", atomtype_private, 0);
    // Registered in the "nobox" namespace, the same one object_attach_byptr_register names below.
    class_register(gensym("nobox"), c);
    return c;
}

} // namespace

// Two boxes with one name hold one t_dictionary, so a set sent to a is seen by a get sent to b.
TEST_F(DictTest, BoxesOfOneNameShareTheDictionary)
{
    t_object *a = make("dict shared_one");
    t_object *b = make("dict shared_one");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(dict_of(a), dict_of(b));
    // Only b is recorded, so the log shows b's outlets: outlet 1 carries the get answer and outlet
    // 0 the bang's "dictionary <name>".
    OutletRecorder rb(b);
    send(a, "set a 1");
    send(b, "get a");
    send(b, "bang");
    EXPECT_EQ(rb.take(), (Log{"1: a 1", "0: dictionary shared_one"}));
    EXPECT_EQ(nox_test::assist(a, 2, 1), "value for an invidual key in response to the 'get' message");

    // Without a name the box gets a unique one, which getnames leaves out unless asked.
    t_object *anon = make("dict");
    ASSERT_TRUE(anon);
    t_symbol *name = object_attr_getsym(anon, gensym("name"));
    ASSERT_TRUE(name);
    // The anonymous box's name must come from the unique-symbol generator; the stream output shows
    // the name if it does not.
    EXPECT_TRUE(symbol_is_unique(name)) << name->name;
    OutletRecorder ra(anon);
    send(anon, "getnames");
    // Plain getnames may send any number of messages, and none of them may contain the unique
    // name.
    for (const std::string &m : ra.take())
        EXPECT_EQ(m.find(name->name), std::string::npos) << m;
    // With the argument 1, getnames sends a single message listing every name, the unique one and
    // shared_one included.
    send(anon, "getnames 1");
    const Log all = ra.take();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0].find(name->name), std::string::npos);
    EXPECT_NE(all[0].find("shared_one"), std::string::npos);
}

TEST_F(DictTest, KeyPathsIndexesAndValues)
{
    // kp_source is kept alive through make, so the case that sets k to "dictionary kp_source" can
    // find it by name.
    t_object *foo = make("dict kp_source");
    send(foo, "set f 7");
    // Examples: "set list[3] 9" on the three-item list is out of range, because indexes run 0 to
    // 2, and the list stays "1 2 3". "set a::b::c" fails where "replace" makes a and b. After "set
    // k 1" and three more values appended, getsize reports 4.
    const struct {
        std::vector<const char *> messages;
        Log out;                // what the box sends, "get" answers included
        const char *error;      // a console fragment expected, or null for none
    } cases[] = {
        {{"set a::b::c 5", "get a::b::c"}, {}, "no dictionary named a, cannot set value"},
        {{"replace a::b::c 5", "get a::b::c", "getsize a::b"}, {"1: a::b::c 5", "1: a::b 1"}, nullptr},
        {{"set list 1 2 3", "set list[1] 9", "get list"}, {"1: list 1 9 3"}, nullptr},
        {{"set list 1 2 3", "set list[3] 9", "get list"}, {"1: list 1 2 3"}, "index out of range for key list[3]"},
        {{"set list 1 2 3", "set list[1] 9 9"}, {}, "wrong number of values for setting array member list[1]"},
        {{"set list 1 2 3", "get list[2]"}, {"1: list[2] 3"}, nullptr},
        {{"set k 1", "remove k[0]", "contains k"}, {"2: 0"}, nullptr},
        {{"remove nothing"}, {}, "failed to remove key named 'nothing'"},
        {{"set k 1", "append k 4", "append k 5 6", "get k", "getsize k"}, {"1: k 1 4 5 6", "1: k 4"}, nullptr},
        {{"append k 4", "get k"}, {"1: k 4"}, nullptr},
        {{"set k", "getsize k", "contains k"}, {"1: k 1", "2: 1"}, nullptr},
        {{"set k dictionary kp_source", "get k::f"}, {"1: k::f 7"}, nullptr},
        {{"set 5 five", "getkeys", "getsize 5"}, {"2: 5"}, "bad arguments for message \"getsize\""},
        {{"get missing"}, {}, "index out of range for key missing"},
        {{"set x 1.5", "clear", "getkeys", "getsize x"}, {"1: x 0"}, nullptr},
    };
    for (const auto &c : cases) {
        // Made with box_new rather than make, because each case's box is freed at the end of its
        // own iteration.
        t_object *x = box_new("dict");
        ASSERT_TRUE(x);
        OutletRecorder r(x);
        // The console is cleared for each case, so an error posted by an earlier case cannot
        // satisfy a later one.
        nox_test_console_clear();
        for (const char *m : c.messages)
            send(x, m);
        EXPECT_EQ(r.take(), c.out) << c.messages[0] << " / " << c.messages.back();
        const std::vector<std::string> posted = nox_test_console_take();
        // An expected error only has to occur as a fragment of any posted line. When no error is
        // expected, nothing at all may be posted.
        if (c.error) {
            bool found = false;
            for (const std::string &p : posted)
                found = found || p.find(c.error) != std::string::npos;
            EXPECT_TRUE(found) << c.error;
        } else {
            EXPECT_TRUE(posted.empty()) << c.messages[0] << ": " << posted[0];
        }
        object_free(x);
    }
}

// dictobj_key_parse is called directly on a hand-built tree, top -> a -> b, plus a long n at the
// top level that is not a dictionary.
TEST_F(DictTest, KeyPathParsing)
{
    t_dictobj *x = reinterpret_cast<t_dictobj *>(make("dict"));
    ASSERT_TRUE(x);
    t_dictionary *top = x->dictionary;
    t_dictionary *a = dictionary_new();
    t_dictionary *b = dictionary_new();
    // After these two calls, top holds a under "a" and a holds b under "b", so "a::b::c" walks two
    // levels down and ends in b with key c.
    ASSERT_EQ(dictionary_appenddictionary(a, gensym("b"), &b->ob), NOX_ERR_NONE);
    ASSERT_EQ(dictionary_appenddictionary(top, gensym("a"), &a->ob), NOX_ERR_NONE);
    dictionary_appendlong(top, gensym("n"), 3);

    // sym is reset from each case's path. num shows that a long atom gives a key of its decimal
    // text, "42". flt shows that a float atom is refused without posting anything.
    t_atom sym, num, flt;
    atom_setlong(&num, 42);
    atom_setfloat(&flt, 1.5);
    // Examples: "a::k[3]" with an index place yields key k in a and index 3, but without an index
    // place "k[3]" is the whole key. "k[-1]" and "k[x]" both set the index to -2. "a::zz::c" fails
    // unless create is 1, in which case zz is made inside a.
    const struct {
        t_atom *atom;
        const char *path; // the symbol of a symbol atom
        long create;
        bool index;       // an index place is given
        long result;
        const char *reached; // "top", "a", "b", "new" (made by the call), or null
        const char *key;
        long outindex;    // -1: left as it was
        const char *error;
    } cases[] = {
        {&sym, "plain", 0, true, 0, "top", "plain", -1, nullptr},
        {&num, nullptr, 0, true, 0, "top", "42", -1, nullptr},
        {&sym, "a::b::c", 0, false, 0, "b", "c", -1, nullptr},
        {&sym, "a::k[3]", 0, true, 0, "a", "k", 3, nullptr},
        {&sym, "a::k[3]", 0, false, 0, "a", "k[3]", -1, nullptr},  // no index place: the text is the key
        {&sym, "k[0x10]", 0, true, 0, "top", "k", 16, nullptr},    // read with "%i"
        {&sym, "k[-1]", 0, true, 0, "top", "k", -2, nullptr},      // a negative index is out of range
        {&sym, "k[x]", 0, true, 0, "top", "k", -2, nullptr},
        {&sym, "a::zz::c", 0, true, -1, nullptr, nullptr, -1, "no dictionary named zz, cannot set value"},
        {&sym, "n::c", 0, true, -1, nullptr, nullptr, -1, "no dictionary named n, cannot set value"},
        {&sym, "a::zz::c", 1, true, 0, "new", "c", -1, nullptr},
        {&flt, nullptr, 0, true, -1, nullptr, nullptr, -1, nullptr},
        {nullptr, nullptr, 0, true, -1, nullptr, nullptr, -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(not a symbol)");
        if (c.path)
            atom_setsym(&sym, gensym(c.path));
        nox_test_console_clear();
        t_dictionary *reached = nullptr;
        t_symbol *key = nullptr;
        // index starts at -1, so the cases expecting -1 show that the call left the index place
        // untouched.
        long index = -1;
        // The index place is passed only when the case asks for one. That is why "a::k[3]" parses
        // two different ways.
        EXPECT_EQ(dictobj_key_parse(x, top, c.atom, c.create, &reached, &key, c.index ? &index : nullptr), c.result);
        EXPECT_EQ(index, c.outindex);
        const std::vector<std::string> posted = nox_test_console_take();
        if (c.error) {
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_NE(posted[0].find(c.error), std::string::npos) << posted[0];
        } else {
            EXPECT_TRUE(posted.empty());
        }
        // For failing cases reached must still be null; the key is not checked.
        if (!c.reached) {
            EXPECT_EQ(reached, nullptr);
            continue;
        }
        EXPECT_EQ(key, gensym(c.key));
        const std::string r = c.reached;
        // In the create case, the reached dictionary must be exactly the one now stored under zz
        // in a.
        if (r == "new") {
            t_object *zz = nullptr;
            ASSERT_EQ(dictionary_getdictionary(a, gensym("zz"), &zz), NOX_ERR_NONE);
            EXPECT_EQ(reached, reinterpret_cast<t_dictionary *>(zz));
        } else {
            EXPECT_EQ(reached, r == "top" ? top : r == "a" ? a : b);
        }
    }
    // The made sub-dictionary replaced nothing else; a missing result place is refused.
    EXPECT_EQ(dictionary_hasentry(a, gensym("b")), 1);
    atom_setsym(&sym, gensym("plain"));
    t_symbol *key = nullptr;
    // A null reached place, or a null top dictionary, makes the parse return -1.
    EXPECT_EQ(dictobj_key_parse(x, top, &sym, 0, nullptr, &key, nullptr), -1);
    EXPECT_EQ(dictobj_key_parse(x, nullptr, &sym, 0, &top, &key, nullptr), -1);
}

// The listener is attached three ways: to the box, to the dictionary through its registered name,
// and to the sub-dictionary directly.
TEST_F(DictTest, NotificationsAndTheRightInlet)
{
    t_object *x = make("dict notify_one");
    t_object *src = make("dict notify_src");
    send(src, "set s 1");
    // replace makes sub now, so that its pointer can be fetched further down and the listener
    // attached to it.
    send(x, "replace sub::k 1");
    std::vector<std::string> heard;
    auto *l = static_cast<Listener *>(object_alloc(listener_class()));
    l->heard = &heard;
    l->box = x;
    // dict is the dictionary's ob, which lets notifications sent by the dictionary itself be told
    // apart from the box's.
    l->dict = &dict_of(x)->ob;
    object_attach_byptr_register(l, x, gensym("nobox"));
    object_attach(gensym("dictionary"), gensym("notify_one"), l);
    t_object *sub = nullptr;
    dictionary_getdictionary(dict_of(x), gensym("sub"), &sub);
    object_attach_byptr_register(l, sub, gensym("nobox"));
    // A change inside sub is heard from sub first, then from the dictionary, then from the box.
    // remove is heard only from the dictionary. Setting a value to a named dictionary, and clone,
    // are heard from no one.
    const struct {
        const char *message;
        std::vector<std::string> heard;
    } cases[] = {
        {"set a 1", {"dict modified", "box modified"}},
        {"set sub::k 2", {"sub modified", "dict modified", "box modified"}},
        {"set k dictionary notify_src", {}}, // the copy of a named dictionary is not notified
        {"remove a", {"dict modified"}},
        {"append k 3", {"dict modified", "box modified"}},
        {"clone notify_src", {}},
        {"clear", {"dict modified", "box modified"}},
    };
    for (const auto &c : cases) {
        // heard is cleared before each case, so each case's expectation covers only its own
        // message.
        heard.clear();
        send(x, c.message);
        EXPECT_EQ(heard, c.heard) << c.message;
    }
    // "dictionary" copies; out of the left inlet it also sends, out of the right one it does not.
    OutletRecorder r(x);
    // The second argument of send picks the inlet: index 1 is the right inlet and 0 the left.
    send(x, 1, "dictionary notify_src");
    EXPECT_EQ(r.take(), Log{});
    send(x, 0, "dictionary notify_src");
    EXPECT_EQ(r.take(), Log{"0: dictionary notify_one"});
    // The get shows that the copy from notify_src went through, even though only the left inlet
    // sent anything.
    send(x, "get s");
    EXPECT_EQ(r.take(), Log{"1: s 1"});
    // The console is cleared so that the check below refers only to the clone.
    nox_test_console_clear();
    send(x, "clone notify_one");
    EXPECT_TRUE(nox_test_console_contains("cannot clone dictionary 'notify_one' to itself."));
    // The listener is detached from the registered name and from the box before it is freed, so
    // later changes to notify_one do not reach freed memory through those attachments.
    object_detach(gensym("dictionary"), gensym("notify_one"), l);
    object_detach_byptr(l, x);
    object_free(l);
}

TEST_F(DictTest, KeysInStoringOrderOrSortedAndTheArrayOutlet)
{
    t_object *x = make("dict keys_order");
    OutletRecorder r(x);
    // getkeys on an empty dictionary sends nothing at all, not even an empty list.
    send(x, "getkeys");
    EXPECT_EQ(r.take(), Log{}) << "an empty dictionary sends nothing";
    send(x, "set zeta 1");
    send(x, "set alpha 2");
    send(x, "set mid 3");
    send(x, "getkeys");
    // Without an argument, keys come in storing order (zeta alpha mid); with 1 they come sorted.
    send(x, "getkeys 1");
    EXPECT_EQ(r.take(), (Log{"2: zeta alpha mid", "2: alpha mid zeta"}));

    // outlet_atomarray: a symbol first names the message, else a list; empty sends "list" alone.
    t_atom go[2], nums[2];
    atom_setsym(go, gensym("go"));
    atom_setlong(go + 1, 2);
    atom_setlong(nums, 1);
    atom_setlong(nums + 1, 2);
    const struct {
        long n;
        t_atom *atoms;
        std::string sent;
    } arrays[] = {{0, nullptr, "2: list"}, {2, nums, "2: list 1 2"}, {2, go, "2: go 2"}};
    // Each array is sent through the box's outlet2 directly, then freed. The recorder logs it as
    // outlet 2.
    for (const auto &c : arrays) {
        t_atomarray *a = atomarray_new(c.n, c.atoms);
        outlet_atomarray(reinterpret_cast<t_dictobj *>(x)->outlet2, a);
        object_free(a);
        EXPECT_EQ(r.take(), Log{c.sent});
    }
}

TEST_F(DictTest, FileSuffixRule)
{
    // Examples: "foo" with type 0 becomes "foo.json" with the JSON type. "foo.yml" asked to be
    // JSON gets ".json" appended. "a.b/foo.txt" gets ".json" because .txt is neither suffix. A
    // type that is neither JSON nor YAML leaves both the name and the type unchanged.
    const struct {
        const char *name;
        uint32_t type;
        const char *after;
        uint32_t typeafter;
    } cases[] = {
        {"foo", 0, "foo.json", DICTOBJ_TYPE_JSON},
        {"foo.json", 0, "foo.json", DICTOBJ_TYPE_JSON},
        {"foo.yml", 0, "foo.yml", DICTOBJ_TYPE_YAML},
        {"foo.yaml", 0, "foo.yaml", DICTOBJ_TYPE_YAML},
        {"a.b/foo.txt", 0, "a.b/foo.txt.json", DICTOBJ_TYPE_JSON},
        {"foo", DICTOBJ_TYPE_YAML, "foo.yaml", DICTOBJ_TYPE_YAML},
        {"foo.yml", DICTOBJ_TYPE_YAML, "foo.yml", DICTOBJ_TYPE_YAML},
        {"foo.yml", DICTOBJ_TYPE_JSON, "foo.yml.json", DICTOBJ_TYPE_JSON},
        {"foo", 0x54455854U, "foo", 0x54455854U},
    };
    for (const auto &c : cases) {
        char name[64];
        // Every name in the table is far shorter than 64 bytes, so strncpy leaves the buffer
        // terminated.
        strncpy(name, c.name, sizeof name);
        uint32_t type = c.type;
        dictobj_enforce_filesuffix(name, sizeof name, &type);
        EXPECT_STREQ(name, c.after) << c.name;
        EXPECT_EQ(type, c.typeafter) << c.name;
    }
    // Appending never passes the buffer.
    char small[8] = "abcdef";
    uint32_t type = 0;
    dictobj_enforce_filesuffix(small, sizeof small, &type);
    EXPECT_STREQ(small, "abcdef.");
}

TEST_F(DictTest, ReadsAndWritesJsonAndYamlFiles)
{
    short folder = 0;
    long slow = 0;
    // Adding the scratch root to the search path lets "read foo" find files by bare name. The
    // leave call at the end restores the previous path.
    ASSERT_TRUE(nox_test_searchpath_join(root, &folder, &slow));
    t_object *x = make("dict files_one");
    // A quoted value keeps its space, which checks that a symbol containing a space survives both
    // formats.
    send(x, "set name \"a b\"");
    send(x, "set n 1 2.5 three");
    send(x, "replace sub::k 4");
    const std::string yml = root + "/foo.yml";
    // The .yml suffix selects YAML, and the check for no '{' shows the writer did not fall back to
    // JSON.
    send(x, ("write " + yml).c_str());
    const std::string text = file("foo.yml");
    EXPECT_NE(text.find("n:"), std::string::npos) << text;
    EXPECT_EQ(text.find('{'), std::string::npos) << "YAML, not JSON: " << text;
    // With no suffix, the name gets ".json" appended, following the same rule as in
    // FileSuffixRule, so the file lands at foo.json.
    send(x, ("write " + root + "/foo").c_str());
    EXPECT_NE(file("foo.json").find("\"sub\""), std::string::npos);

    // "read foo" finds foo.json on the search path; "read foo.yml" reads YAML.
    for (const char *name : {"foo", "foo.yml"}) {
        // Made with box_new, because each reader box is freed inside the loop.
        t_object *y = box_new("dict");
        OutletRecorder r(y);
        send(y, (std::string("read ") + name).c_str());
        send(y, "get sub::k");
        send(y, "get n");
        EXPECT_EQ(r.take(), (Log{"1: sub::k 4", "1: n 1 2.5 three"})) << name;
        object_free(y);
    }
    // A file named in the box text is read once the box is made.
    t_object *z = make("dict files_two " + root + "/foo.json");
    ASSERT_TRUE(z);
    OutletRecorder rz(z);
    // The low-priority queue is run before the get, so that a read the box scheduled for later has
    // taken place.
    nox_test_run_low();
    send(z, "get sub::k");
    EXPECT_EQ(rz.take(), Log{"1: sub::k 4"});

    nox_test_console_clear();
    send(x, "read nothing_here");
    EXPECT_TRUE(nox_test_console_contains("file not found: nothing_here"));
    // A truncated JSON object, so the parser fails partway through.
    std::ofstream(root + "/bad.json") << "{\"a\" : ";
    send(x, "read bad.json");
    EXPECT_TRUE(nox_test_console_contains("cannot read dictionary:"));
    OutletRecorder r(x);
    send(x, "get n");
    // This get runs after both failed reads, so it shows that neither of them changed the
    // dictionary.
    EXPECT_EQ(r.take(), Log{"1: n 1 2.5 three"}) << "a failed read leaves the dictionary as it was";
    nox_test_searchpath_leave(folder, slow);
}

TEST_F(DictTest, TenThousandKeysRoundTripAndTooDeepIsNotWritten)
{
    t_object *x = make("dict big_one");
    t_dictionary *d = dict_of(x);
    for (int i = 0; i < 10000; i++) {
        const std::string k = "key" + std::to_string(i);
        // Keys cycle through long, symbol and float values, so the writer and the reader of each
        // format handle all three types.
        if (i % 3 == 0)
            dictionary_appendlong(d, gensym(k.c_str()), i);
        else if (i % 3 == 1)
            dictionary_appendsym(d, gensym(k.c_str()), gensym(("v" + std::to_string(i)).c_str()));
        else
            dictionary_appendfloat(d, gensym(k.c_str()), i + 0.5);
    }
    // Serialised once. Each file must read back to exactly this JSON, which checks key order and
    // value types as well as the values.
    const std::string before = json(d);
    for (const char *name : {"big.json", "big.yaml"}) {
        send(x, ("write " + root + "/" + name).c_str());
        t_object *y = box_new("dict");
        send(y, ("read " + root + "/" + name).c_str());
        EXPECT_EQ(json(dict_of(y)), before) << name;
        object_free(y);
    }

    // 600 levels made by "replace" are refused by the writer; the old file stays.
    std::string path = "a";
    for (int i = 1; i < 600; i++)
        path += "::a";
    t_object *deep = make("dict deep_one");
    send(deep, ("replace " + path + " 1").c_str());
    // deep.json is written beforehand with known contents, so the byte-for-byte compare below
    // shows the failed write left the file untouched.
    std::ofstream(root + "/deep.json") << "{\"old\" : 1}";
    nox_test_console_clear();
    send(deep, ("write " + root + "/deep.json").c_str());
    EXPECT_TRUE(nox_test_console_contains("cannot write dictionary:"));
    EXPECT_EQ(file("deep.json"), "{\"old\" : 1}");
}

TEST_F(DictTest, EmbedKeepsTheDictionaryInTheBox)
{
    // The box carries the varname d, which is how jpatcher_getnamedbox finds it after each load.
    t_jpatcher *p = nox_test_patcher_fromjson(
        "{\"patcher\":{\"boxes\":[{\"box\":{\"id\":\"obj-1\",\"noxclass\":\"newobj\",\"text\":\"dict "
        "embedded_one @embed 1\",\"varname\":\"d\",\"patching_rect\":[20,20,100,22]}}]}}");
    ASSERT_TRUE(p);
    t_jbox *b = jpatcher_getnamedbox(p, gensym("d"));
    ASSERT_TRUE(b);
    t_object *x = jbox_get_object(b);
    send(x, "set kept 1 2 3");
    t_handle text = nullptr;
    ASSERT_EQ(jpatcher_savetext(p, &text), NOX_ERR_NONE);
    const std::string saved = *text;
    sysmem_freehandle(text);
    // With embed set, the saved patcher text carries the dictionary contents under "data".
    EXPECT_NE(saved.find("\"data\""), std::string::npos);
    object_free(p);
    // The dictionary is gone with its only box; the reload restores it from the box's "data".
    EXPECT_EQ(dictobj_findregistered_retain(gensym("embedded_one")), nullptr);
    t_jpatcher *q = nox_test_patcher_fromjson(saved.c_str());
    ASSERT_TRUE(q);
    t_object *y = jbox_get_object(jpatcher_getnamedbox(q, gensym("d")));
    OutletRecorder r(y);
    send(y, "get kept");
    EXPECT_EQ(r.take(), Log{"1: kept 1 2 3"});
    object_free(q);

    // Without embed the box saves no "data".
    t_jpatcher *plain = nox_test_patcher_fromjson(
        "{\"patcher\":{\"boxes\":[{\"box\":{\"id\":\"obj-1\",\"noxclass\":\"newobj\",\"text\":\"dict "
        "plain_one\",\"varname\":\"d\",\"patching_rect\":[20,20,100,22]}}]}}");
    // Without embed, the stored value must leave no trace in the saved text.
    send(jbox_get_object(jpatcher_getnamedbox(plain, gensym("d"))), "set kept 1");
    ASSERT_EQ(jpatcher_savetext(plain, &text), NOX_ERR_NONE);
    EXPECT_EQ(std::string(*text).find("\"data\""), std::string::npos);
    sysmem_freehandle(text);
    object_free(plain);
}

TEST_F(DictTest, RenamingAndIndexSettingFreeWhatTheyReplace)
{
    // Every block from the system allocator, so that the address checker sees a leak too.
    sysmem_smallheap_bypass(1);
    // Instance counts are measured from here. After two renames there is one extra dictionary,
    // rename_c's, so both replaced dictionaries were released.
    const t_atom_long start = dictionary_instances();
    t_object *x = box_new("dict rename_a");
    object_attr_setsym(x, gensym("name"), gensym("rename_b"));
    object_attr_setsym(x, gensym("name"), gensym("rename_c"));
    EXPECT_EQ(dictobj_findregistered_retain(gensym("rename_a")), nullptr) << "the old dictionary is released";
    EXPECT_EQ(dictionary_instances(), start + 1);
    // A name another box holds: the dictionary is shared, and stays while that box lives.
    t_object *other = box_new("dict rename_d");
    send(other, "set v 1");
    object_attr_setsym(x, gensym("name"), gensym("rename_d"));
    EXPECT_EQ(dict_of(x), dict_of(other));
    // x now shares rename_d, and it keeps the dictionary alive after the box that made it is
    // freed.
    object_free(other);
    OutletRecorder r(x);
    send(x, "get v");
    EXPECT_EQ(r.take(), Log{"1: v 1"});

    // An index set over a dictionary value frees it, in a single value and inside a list.
    t_object *src = box_new("dict rename_src");
    // one first holds a dictionary, then "one[0] 5" overwrites it. two holds a dictionary followed
    // by 7, then "two[0] 6" overwrites the dictionary in the list.
    send(x, "set one dictionary rename_src");
    send(x, "set one[0] 5");
    send(x, "set two dictionary rename_src");
    send(x, "append two 7");
    send(x, "set two[0] 6");
    send(x, "get one");
    send(x, "get two");
    EXPECT_EQ(r.take(), (Log{"1: one 5", "1: two 6 7"}));
    object_free(src);
    object_free(x);
    // After all the boxes are freed the count is back at start, so every dictionary made since
    // then has been freed.
    EXPECT_EQ(dictionary_instances(), start);
    sysmem_smallheap_bypass(0);
}

TEST_F(DictTest, CollPullMovesKeysToTheEndAndPushStoresRows)
{
    coll_standin_register();
    // Clearing the named coll state keeps rows from earlier runs out of this test.
    coll_standin_clear("pull_coll");
    t_object *coll = box_new("coll pull_coll 1");
    ASSERT_TRUE(coll);
    typedmess(coll, gensym("store"), 0, nullptr);
    t_atom row[3];
    atom_setsym(row, gensym("b"));
    atom_setlong(row + 1, 20);
    atom_setsym(row + 2, gensym("x"));
    // The row "b 20 x" is stored first; then the first atom is changed to 3 and the row stored
    // again as "3 20 x".
    typedmess(coll, gensym("store"), 3, row);
    atom_setlong(row, 3);
    typedmess(coll, gensym("store"), 3, row);

    t_object *x = make("dict pull_one");
    send(x, "set a 1");
    send(x, "set b 2");
    send(x, "set c 3");
    // Pulling moves b to the end with the coll's value and adds the new key 3 after it, giving the
    // key order a c b 3.
    send(x, "pull_from_coll pull_coll");
    OutletRecorder r(x);
    send(x, "getkeys");
    send(x, "get b");
    t_atom three;
    atom_setsym(&three, gensym("3")); // the integer key, written as text
    typedmess(x, gensym("get"), 1, &three);
    EXPECT_EQ(r.take(), (Log{"2: a c b 3", "1: b 20 x", "1: 3 20 x"}));
    // Freeing the coll clears the name's reference, which the next pull reports.
    object_free(coll);

    nox_test_console_clear();
    send(x, "pull_from_coll pull_coll");
    EXPECT_TRUE(nox_test_console_contains("pull_coll is not an object reference"));
    // The name is bound to an object that is not a coll. It is unbound again afterwards, so the
    // symbol does not keep pointing at x.
    gensym("pull_notcoll")->thing = &reinterpret_cast<t_dictobj *>(x)->ob;
    send(x, "pull_from_coll pull_notcoll");
    EXPECT_TRUE(nox_test_console_contains("pull_notcoll is not a valid coll reference"));
    gensym("pull_notcoll")->thing = nullptr;

    coll_standin_clear("push_coll");
    send(x, "replace sub::k 1");
    // Rows follow the key order a c b 3 sub, so there are five rows, the fourth being "3 20 x".
    send(x, "push_to_coll push_coll");
    const std::vector<std::string> rows = coll_standin_rows("push_coll");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "a 1");
    EXPECT_EQ(rows[3], "3 20 x");
    EXPECT_EQ(rows[4], "sub dictionary") << "a sub-dictionary has no registered name to send";
}

TEST_F(DictTest, DictwrapHandsBackResults)
{
    t_object *w = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("dictwrap"), 0, nullptr));
    ASSERT_TRUE(w);
    made.push_back(w);
    // Sends a typed method to the dictwrap with the given atoms. The result lands in rv, and the
    // call returns the error code.
    auto call = [&](const char *sel, std::vector<t_atom> args, t_atom *rv) {
        return object_method_typed(w, gensym(sel), static_cast<long>(args.size()), args.data(), rv);
    };
    t_atom k, v1, v2, rv;
    atom_setsym(&k, gensym("k"));
    atom_setlong(&v1, 1);
    atom_setlong(&v2, 2);
    EXPECT_EQ(call("set", {k, v1}, &rv), NOX_ERR_NONE);
    // rv is preset to -5 so that a get which never writes rv cannot pass.
    atom_setlong(&rv, -5);
    ASSERT_EQ(call("get", {k}, &rv), NOX_ERR_NONE);
    EXPECT_EQ(atom_getlong(&rv), 1);
    // After the append, k holds 1 2, so get hands back an atomarray object that the caller owns
    // and frees.
    call("append", {k, v2}, &rv);
    ASSERT_EQ(call("get", {k}, &rv), NOX_ERR_NONE);
    ASSERT_EQ(rv.type, atomtype_obj);
    EXPECT_EQ(atomarray_getsize(reinterpret_cast<t_atomarray *>(rv.value.w_obj)), 2);
    object_free(rv.value.w_obj);
    t_atom missing;
    atom_setsym(&missing, gensym("missing"));
    // A missing key makes get return an error rather than an empty result.
    EXPECT_NE(call("get", {missing}, &rv), NOX_ERR_NONE);
    ASSERT_EQ(call("contains", {k}, &rv), NOX_ERR_NONE);
    EXPECT_EQ(atom_getlong(&rv), 1);
    // A sub-dictionary comes back as a new dictwrap holding a copy.
    t_atom path, five;
    atom_setsym(&path, gensym("s::x"));
    atom_setlong(&five, 5);
    // replace makes s as a sub-dictionary holding x = 5.
    call("replace", {path, five}, &rv);
    t_atom s;
    atom_setsym(&s, gensym("s"));
    ASSERT_EQ(call("get", {s}, &rv), NOX_ERR_NONE);
    ASSERT_EQ(rv.type, atomtype_obj);
    auto *copy = reinterpret_cast<t_dictobj *>(rv.value.w_obj);
    EXPECT_EQ(object_classname(copy), gensym("dictwrap"));
    t_atom_long got = 0;
    dictionary_getlong(copy->dictionary, gensym("x"), &got);
    EXPECT_EQ(got, 5);
    object_free(copy);
    // The keys are now k and s, so the returned array has 2 entries.
    ASSERT_EQ(call("getkeys", {}, &rv), NOX_ERR_NONE);
    ASSERT_EQ(rv.type, atomtype_obj);
    EXPECT_EQ(atomarray_getsize(reinterpret_cast<t_atomarray *>(rv.value.w_obj)), 2);
    object_free(rv.value.w_obj);
}

} // namespace dict_test
