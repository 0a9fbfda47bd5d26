// Tests of named dictionaries and the relaxed dictionary text: registration and lookup, safe
// atoms, conversion of dictionary text to JSON (always valid JSON) and to dictionaries, the atom
// form of a dictionary, and validation against a template.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/dictionary_named.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_types.h"
#include "tests/support/test_kernel.h"

namespace {

// Each test starts from nox_test_boot(), which the helpers below need before gensym, class_new or
// the registry are used.
class NamedDictionary : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
};

// gensym returns one symbol per text, so the tests compare symbols as pointers, e.g. EXPECT_EQ(s,
// S("a b")).
t_symbol *S(const char *s) { return gensym(s); }

// Returns the JSON as a std::string that the caller owns, after freeing the kernel's buffer with
// sysmem_freeptr. It also checks that the call returned 0 and that the reported length equals the
// text's length, without the terminator.
std::string json_of(const char *text)
{
    // If the call leaves json null, s becomes "", so the length check then expects 0.
    long len = 0;
    char *json = nullptr;
    EXPECT_EQ(dictobj_jsonfromstring(&len, &json, text), 0);
    std::string s = json ? json : "";
    EXPECT_EQ(len, (long)s.size());
    sysmem_freeptr(json);
    return s;
}

// Every JSON text made from dictionary text must parse.
bool parses(const std::string &json)
{
    // a starts as atomtype_none, so an object is freed below only when the reader actually
    // produced one; a successful parse of the top-level object would otherwise leak it.
    t_jsonreader *r = jsonreader_new();
    t_atom a;
    a.type = atomtype_none;
    t_noxerr err = jsonreader_parse(r, json.c_str(), &a);
    if (a.type == atomtype_obj) object_free(a.value.w_obj);
    object_free(r);
    // Only the error code decides validity; the parsed value is discarded.
    return err == 0;
}

TEST_F(NamedDictionary, RelaxedTextToJson)
{
    // A key with no value, or one whose value was only dropped braces ("b : } }"), gets "*". Text
    // that starts like a number but is not one ("1.2.3", "-", "1abc") is quoted as a string.
    struct { const char *text; const char *json; } cases[] = {
        {"name : \"a b\" size : 3 4", "{\n\t\"name\" : \"a b\",\n\t\"size\" : [ 3, 4 ]\n}\n"},
        {"k :", "{\n\t\"k\" : \"*\"\n}\n"},
        {"a : { b : 1 }", "{\n\t\"a\" : {\n\t\t\"b\" : 1\n\t}\n}\n"},
        {"n : -5", "{\n\t\"n\" : -5\n}\n"},
        {"n : 1.2.3", "{\n\t\"n\" : \"1.2.3\"\n}\n"},
        {"n : -", "{\n\t\"n\" : \"-\"\n}\n"},
        // Repairs: numbers normalised, partial numbers quoted, lone closing braces dropped.
        {"n : 1.", "{\n\t\"n\" : 1.0\n}\n"},
        {"n : .5 007", "{\n\t\"n\" : [ 0.5, 7 ]\n}\n"},
        {"l : 1abc 2", "{\n\t\"l\" : [ \"1abc\", 2 ]\n}\n"},
        {"b : } }", "{\n\t\"b\" : \"*\"\n}\n"},
        {"q : \"say \\ \"", "{\n\t\"q\" : \"say \\\\ \"\n}\n"},
        {"e : { }", "{\n\t\"e\" : {\n}\n}\n"},
    };
    for (auto &c : cases) {
        std::string j = json_of(c.text);
        EXPECT_EQ(j, c.json) << c.text;
        // Each output is checked twice: as exact text and as input the JSON reader accepts.
        EXPECT_TRUE(parses(j)) << j;
    }
}

TEST_F(NamedDictionary, RelaxedTextIsAlwaysValidJson)
{
    // The inputs include unterminated quotes, chained colons, stray braces, control characters and
    // non-ASCII bytes. Only validity is checked here, not the exact output.
    const char *texts[] = {"a : \"x", "a : b : c", ": :", "a : { b : { c : } }", "a : { x }", "{ : }",
                           "x \"y\"z : 1", "a : 1 } } { b", "k : \"\\\"\"", "k : \t\n\x01",
                           "k :\2403 \"\240\"", "\xd8\xa0 : \xc2\xa0"};
    for (const char *t : texts) {
        std::string j = json_of(t);
        EXPECT_TRUE(parses(j)) << t << " -> " << j;
    }
}

TEST_F(NamedDictionary, DictionaryFromStringAndAtoms)
{
    t_dictionary *d = nullptr;
    char err[512] = "";
    ASSERT_EQ(dictobj_dictionaryfromstring(&d, "name : \"a b\" size : 3 4 sub : { k : v }", 0, err), 0);
    ASSERT_NE(d, nullptr);
    t_symbol *s = nullptr;
    EXPECT_EQ(dictionary_getsym(d, S("name"), &s), 0);
    EXPECT_EQ(s, S("a b"));
    long n = 0;
    t_atom *p = nullptr;
    EXPECT_EQ(dictionary_getatoms(d, S("size"), &n, &p), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(dictionary_entryisdictionary(d, S("sub")), 1);

    // Malformed JSON: the reader's description, and the old dictionary freed.
    EXPECT_EQ(dictobj_dictionaryfromstring(&d, "{ \"a\" : 1,}", 1, err), -1);
    // On failure the output is set to nullptr, even though it held the dictionary read at 304.
    EXPECT_EQ(d, nullptr);
    EXPECT_STREQ(err, "key expected, possible extra comma or missing '}': line=1, char=12, text='...{ \"a\" : 1,}'");
    // Relaxed text with no "key :" pair is refused with -1.
    EXPECT_EQ(dictobj_dictionaryfromstring(&d, "no keys here", 0, err), -1);
    EXPECT_EQ(d, nullptr);
    // A null output pointer gives -2, which tells a bad call apart from bad text (-1).
    EXPECT_EQ(dictobj_dictionaryfromstring(nullptr, "a : 1", 0, err), -2);

    // The atom form x : 1 2 is read like the same text, so key x holds two values.
    t_atom av[4];
    atom_setsym(av, S("x"));
    atom_setsym(av + 1, S(":"));
    atom_setlong(av + 2, 1);
    atom_setlong(av + 3, 2);
    ASSERT_EQ(dictobj_dictionaryfromatoms(&d, 4, av), 0);
    EXPECT_EQ(dictionary_getatoms(d, S("x"), &n, &p), 0);
    EXPECT_EQ(n, 2);
    object_free(d);
}

TEST_F(NamedDictionary, AtomFormRoundTrips)
{
    t_dictionary *d = nullptr;
    // The empty sub-dictionary "e : { }" must survive the trip to atoms and back as "{ }".
    ASSERT_EQ(dictobj_dictionaryfromstring(&d, "a : 1 b : x y c : { d : 2 } e : { }", 0, nullptr), 0);
    long n = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictobj_dictionarytoatoms(d, &n, &av), 0);
    long tsize = 0;
    char *text = nullptr;
    atom_gettext(n, av, &tsize, &text, 0);
    EXPECT_STREQ(text, "a : 1 b : x y c : { d : 2 } e : { }");
    t_dictionary *back = nullptr;
    ASSERT_EQ(dictobj_dictionaryfromatoms(&back, n, av), 0);
    t_handle h1 = nullptr, h2 = nullptr;
    // Comparing serialized blobs checks keys, values and their order in one string.
    dictionary_serializeblob(d, &h1);
    dictionary_serializeblob(back, &h2);
    EXPECT_STREQ(*h1, *h2);
    sysmem_freehandle(h1);
    sysmem_freehandle(h2);
    sysmem_freeptr(text);
    sysmem_freeptr(av);
    object_free(back);
    t_dictionary *empty = dictionary_new();
    n = 0;
    av = nullptr;
    // An empty dictionary has no atom form and gives -1.
    EXPECT_EQ(dictobj_dictionarytoatoms(empty, &n, &av), -1);
    object_free(empty);
    object_free(d);
}

TEST_F(NamedDictionary, Validate)
{
    t_dictionary *t = nullptr, *c = nullptr;
    // In the template, "*" accepts any value or values for "any". "pair : 1 2" requires the
    // candidate's values to begin with 1 2: a third value is allowed, but a missing one, a
    // different one or the float 1.0 is not. A missing key also fails.
    dictobj_dictionaryfromstring(&t, "any : * pair : 1 2", 0, nullptr);
    struct { const char *candidate; long ok; } cases[] = {
        {"any : 5 pair : 1 2", 1}, {"any : x y pair : 1 2 3", 1}, {"any : 5 pair : 1", 0},
        {"any : 5 pair : 1 3", 0}, {"pair : 1 2", 0}, {"any : 5 pair : 1.0 2", 0},
    };
    for (auto &k : cases) {
        dictobj_dictionaryfromstring(&c, k.candidate, 0, nullptr);
        EXPECT_EQ(dictobj_validate(t, c), k.ok) << k.candidate;
    }
    // A null template never validates.
    EXPECT_EQ(dictobj_validate(nullptr, c), 0);
    object_free(c);
    object_free(t);
}

TEST_F(NamedDictionary, RegisterFindAndRelease)
{
    t_dictionary *d = dictionary_new();
    t_symbol *name = S("");
    // An empty name asks the registry to make one. The checks require it to start with 'u' and be
    // 10 characters long, and the name and the pointer then map to each other.
    ASSERT_EQ(dictobj_register(d, &name), d);
    ASSERT_NE(name, S(""));
    EXPECT_EQ(name->name[0], 'u');
    EXPECT_EQ(strlen(name->name), 10u);
    EXPECT_EQ(dictobj_namefromptr(d), name);
    dictionary_appendlong(d, S("v"), 3);

    // A retained lookup hands back the registered dictionary itself and is paired with
    // dictobj_release.
    t_dictionary *r = dictobj_findregistered_retain(name);
    EXPECT_EQ(r, d);
    dictobj_release(r);
    // A clone is a separate dictionary with no registered name, owned by the caller and freed with
    // object_free.
    t_dictionary *c = dictobj_findregistered_clone(name);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, d);
    EXPECT_EQ(dictobj_namefromptr(c), nullptr);
    object_free(c);
    EXPECT_EQ(dictobj_findregistered_retain(S("no-such-dictionary")), nullptr);
    EXPECT_EQ(dictobj_findregistered_clone(S("no-such-dictionary")), nullptr);
    dictobj_unregister(d);
}

// dictobj_atom_safety rewrites an object atom in place as a symbol and returns 1. A registered
// dictionary shows its name; anonymous dictionaries, atom arrays, strings and any other object
// show a fixed placeholder by kind.
TEST_F(NamedDictionary, AtomSafety)
{
    t_dictionary *named = dictionary_new();
    t_symbol *name = S("safety-test");
    dictobj_register(named, &name);
    t_dictionary *anon = dictionary_new();
    t_atomarray *arr = atomarray_new(0, nullptr);
    t_string *str = string_new("x");
    // A JSON reader stands for an object of a class with no placeholder of its own.
    t_object *other = reinterpret_cast<t_object *>(jsonreader_new());
    struct { void *o; const char *placeholder; } cases[] = {
        {named, "(dictionary:safety-test)"}, {anon, "<dictionary-object>"}, {arr, "<atomarray-object>"},
        {str, "<string-object>"}, {other, "<other-object>"},
    };
    for (auto &c : cases) {
        t_atom a;
        atom_setobj(&a, c.o);
        EXPECT_EQ(dictobj_atom_safety(&a), 1);
        EXPECT_EQ(a.type, atomtype_sym);
        EXPECT_STREQ(a.value.w_sym->name, c.placeholder);
    }
    t_atom n;
    atom_setlong(&n, 1);
    // Non-object atoms are left as they are and give 0.
    EXPECT_EQ(dictobj_atom_safety(&n), 0);
    object_free(other);
    object_free(str);
    object_free(arr);
    object_free(anon);
    dictobj_unregister(named);
}

} // namespace

// ---- sending through an outlet ------------------------------------------------------------------

#include "core/kernel/connection.h"
#include "core/kernel/outlet.h"

namespace {

struct Receiver {
    t_object ob;
};
std::vector<std::string> g_received;

// Joins the selector and the atoms into one line and records it, so each test can compare what
// arrived as plain strings.
void receiver_anything(Receiver *, t_symbol *s, long argc, t_atom *argv)
{
    std::string line = s ? s->name : "";
    for (long i = 0; i < argc; i++) line += std::string(" ") + atom_string(argv + i);
    g_received.push_back(line);
}

t_noxclass *receiver_class()
{
    // The lambda initialiser of a function-local static runs once, so later callers share one
    // class.
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("dicttest_receiver", nullptr, nullptr, sizeof(Receiver), nullptr, 0);
        // One handler serves both "anything" and "list", so every message is logged with its
        // selector.
        class_addmethod(k, (method)(void (*)(void))receiver_anything, "anything", atomtype_gimme, 0);
        class_addmethod(k, (method)(void (*)(void))receiver_anything, "list", atomtype_gimme, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST_F(NamedDictionary, OutletSendsNamesAndPlaceholders)
{
    t_object *owner = static_cast<t_object *>(object_alloc(receiver_class()));
    t_object *rx = static_cast<t_object *>(object_alloc(receiver_class()));
    void *out = outlet_new(owner, nullptr);
    ASSERT_NE(out, nullptr);
    outlet_add(static_cast<t_outlet *>(out), rx);
    g_received.clear();

    t_dictionary *d = dictionary_new();
    t_atom a;
    atom_setobj(&a, d);
    // Sending an anonymous dictionary registers it. The receiver gets "dictionary <name>", and a
    // second send reuses the same name.
    dictobj_outlet_atoms(out, 1, &a);
    dictobj_outlet_atoms(out, 1, &a);
    ASSERT_EQ(g_received.size(), 2u);
    t_symbol *name = dictobj_namefromptr(d);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(g_received[0], std::string("dictionary ") + name->name);
    EXPECT_EQ(g_received[1], g_received[0]);

    t_atomarray *arr = atomarray_new(0, nullptr);
    t_atom three[3];
    atom_setlong(three, 1);
    atom_setobj(three + 1, arr);
    atom_setsym(three + 2, S("z"));
    // A mixed list goes out as "list", with its object atoms replaced by placeholders in a copy.
    dictobj_outlet_atoms(out, 3, three);
    ASSERT_EQ(g_received.size(), 3u);
    EXPECT_EQ(g_received[2], "list 1 <atomarray-object> z");
    EXPECT_EQ(three[1].type, atomtype_obj); // the caller's atoms are left alone

    // The prefix replaces the selector. With a count of 1, only the first atom (1) is sent.
    dictobj_outlet_atoms_prefix(out, S("set"), 1, three);
    EXPECT_EQ(g_received.back(), "set 1");
    object_free(arr);
    // d is unregistered here because sending it through the outlet registered it.
    dictobj_unregister(d);
    object_free(rx);
    object_free(owner);
}

} // namespace
