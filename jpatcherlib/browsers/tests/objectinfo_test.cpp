// Object information records: the two record classes, classifying see-also names against a
// fixture file database and documents on the search path, listing a see-also dictionary, opening
// a record, and the marked-record walks of list-form categories.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "jpatcherlib/browsers/objectinfo.h"
#include "jpatcherlib/browsers/tests/querydb_fixture.h"
#include "system/sysfolders.h"

namespace objectinfo_test {

using nox_kernel_internal::as_method;

// Shortens gensym; equal texts give one symbol, so fields of records compare by pointer.
t_symbol *S(const char *s) { return gensym(s); }

// Stands in for the global receiver: records what it is sent as "showdoc".
std::vector<std::string> g_shown;

// Only the object header is needed: the class answers one message and keeps no state.
struct Receiver {
    t_object ob;
};

// Joins the arguments with single spaces into one line per message; each is read as a symbol, so
// the tests expect file names.
void receiver_showdoc(Receiver *, t_symbol *, long argc, t_atom *argv)
{
    std::string line;
    for (long i = 0; i < argc; i++)
        line += (i ? " " : "") + std::string(atom_getsym(argv + i)->name);
    g_shown.push_back(line);
}

// The class is created and registered on the first call only, but every call allocates a fresh
// instance that the caller frees.
t_object *receiver()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("objectinfotestnox", nullptr, nullptr, sizeof(Receiver), nullptr, 0);
        class_addmethod(c, as_method(receiver_showdoc), "showdoc", atomtype_gimme, 0);
        class_register(gensym("nobox"), c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

class ObjectInfoTest : public QueryDbTest {
protected:
    // The temporary folder holding the documents; it becomes the only entry on the search path.
    std::string folder;
    // The search list in place before SetUp; TearDown puts it back after freeing the one-entry
    // list.
    t_pathlink *saved = nullptr;

    void SetUp() override
    {
        QueryDbTest::SetUp();
        char tmpl[] = "/tmp/noxobjectinfo-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
        // Documents on the search path: a vignette and a tutorial with titles.
        std::ofstream(folder + "/foo.noxvig.xml") << "<?xml version=\"1.0\"?>\n<vignette name=\"Foo's Title\"><p/></vignette>\n";
        std::ofstream(folder + "/basicchapter01.noxtut.xml") << "<chapter name=\"Basics One\"/>\n";
        // Its root element is not vignette, so it yields no title.
        std::ofstream(folder + "/bare.noxvig.xml") << "<other name=\"x\"/>\n";
        short id = 0;
        char name[MAX_PATH_CHARS];
        ASSERT_EQ(path_frompathname(folder.c_str(), &id, name), 0);
        // Kept aside rather than freed, because TearDown must restore it.
        saved = *path_getsearchlist();
        *path_getsearchlist() = pathlink_new(id, id, 0, 0);
        // Rebuilt so lookups by file name see the new folder; TearDown rebuilds it again after
        // restoring.
        path_buildcache();
        // Database rows: foo and bare are vignettes, tut1 a tutorial without a document, metro an
        // object; basicchapter01 has a document but no row.
        add("foo", "vignette");
        add("bare", "vignette");
        add("tut1", "tutorial");
        add("metro", "object");
    }
    void TearDown() override
    {
        path_freelist(path_getsearchlist());
        *path_getsearchlist() = saved;
        path_buildcache();
        sysfolders_deletetree(folder.c_str());
        QueryDbTest::TearDown();
    }
    // A zeroed record with only name and optional digest set, so each classification starts from a
    // null kind.
    static t_objectinfo named(const char *name, t_symbol *digest = nullptr)
    {
        t_objectinfo r{};
        r.name = S(name);
        r.digest = digest;
        return r;
    }
    // "<null>" tells a null symbol apart from an empty one in comparisons.
    static std::string text(t_symbol *s) { return s ? s->name : "<null>"; }
};

TEST_F(ObjectInfoTest, ClassifyingNamesAndTakingDocumentTitles)
{
    // Compared after the loop to show that names with quotes or SQL text changed no table.
    std::vector<long> before = tables();
    struct Row {
        const char *name;
        const char *kind;
        const char *digest;
    } table[] = {
        {"basicchapter01", "tutorial", "Basics One"}, // by its name, and its document's chapter
        {"foo", "vignette", "Foo's Title"},
        {"bare", "vignette", "<null>"}, // its document has no vignette element
        {"tut1", "tutorial", "<null>"}, // no document
        {"metro", "object", "<null>"},
        {"it's", "object", "<null>"},
        {"x' OR 1=1 --", "object", "<null>"},
    };
    for (const Row &row : table) {
        t_objectinfo r = named(row.name);
        // Fills kind and digest from the database and from documents found on the search path.
        objectinfo_getseealso_docinfo(&r);
        EXPECT_EQ(text(r.kind), row.kind) << row.name;
        EXPECT_EQ(text(r.digest), row.digest) << row.name;
    }
    EXPECT_EQ(tables(), before);
    // A digest already known is kept.
    t_objectinfo r = named("foo", S("mine"));
    objectinfo_getseealso_docinfo(&r);
    EXPECT_EQ(r.digest, S("mine"));

    // Without the database: chapters are still tutorials, anything else gets the empty kind.
    browser_filedb_release_internal();
    pathcache_db_enable(0);
    r = named("basicchapter01");
    objectinfo_getseealso_docinfo(&r);
    EXPECT_EQ(text(r.kind), "tutorial");
    r = named("foo");
    objectinfo_getseealso_docinfo(&r);
    // _sym_nothing is the empty kind, and the digest stays null without the database.
    EXPECT_EQ(r.kind, _sym_nothing);
    EXPECT_EQ(r.digest, nullptr);
}

TEST_F(ObjectInfoTest, SeeAlsoListsOneRecordPerKeyWithPlaceholdersEmpty)
{
    // Five dictionaries with varied digests, and one plain number under "plain".
    t_dictionary *d = dictionary_new();
    auto entry = [&](const char *key, const char *json) {
        t_dictionary *e = dictionary_fromtext(json);
        dictionary_appenddictionary(d, S(key), reinterpret_cast<t_object *>(e));
    };
    entry("basicchapter01", "@digest \"TEXT HERE\"");
    entry("foo", "@other 1");
    entry("metro", "@digest \"Timed bangs\"");
    entry("tut1", "@digest TEXT_HERE");
    entry("numeric", "@digest 12");
    dictionary_appendlong(d, S("plain"), 3);
    long n = -1;
    t_objectinfo *out = nullptr;
    // Returns the array it also stores in out; n counts every key, the non-dictionary one
    // included.
    t_objectinfo *r = objectinfo_getseealsos(d, &n, &out);
    ASSERT_EQ(n, 6);
    ASSERT_EQ(r, out);
    struct Row {
        const char *name, *kind, *digest;
    } want[] = {
        {"basicchapter01", "tutorial", ""}, // the placeholder wins over the document's title
        {"foo", "vignette", "Foo's Title"},
        {"metro", "object", "Timed bangs"},
        {"tut1", "tutorial", ""},
        {"numeric", "object", ""},
        {"plain", "object", "<null>"},
    };
    // Records come back in key order, each with info left null.
    for (long i = 0; i < n; i++) {
        EXPECT_EQ(text(r[i].name), want[i].name);
        EXPECT_EQ(text(r[i].kind), want[i].kind) << want[i].name;
        EXPECT_EQ(text(r[i].digest), want[i].digest) << want[i].name;
        EXPECT_EQ(r[i].info, nullptr);
    }
    // The array is one block freed with sysmem_freeptr; names and digests are symbols.
    sysmem_freeptr(r);
    object_free(d);

    t_dictionary *empty = dictionary_new();
    n = -1;
    out = reinterpret_cast<t_objectinfo *>(&n);
    // An empty dictionary gives a null array, n 0 and a null out, overwriting the sentinel.
    EXPECT_EQ(objectinfo_getseealsos(empty, &n, &out), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(out, nullptr);
    object_free(empty);
}

TEST_F(ObjectInfoTest, OpeningSendsDocumentsToTheGlobalReceiverOnly)
{
    // The global receiver is what the symbol "nox" is bound to; the previous binding is saved and
    // restored at the end.
    t_object *previous = S("nox")->thing;
    t_object *nox = receiver();
    S("nox")->thing = nox;
    g_shown.clear();
    struct Row {
        const char *name, *kind;
        std::vector<std::string> shown;
    } table[] = {
        {"foo", "vignette", {"foo.noxvig.xml"}},
        {"basicchapter01", "tutorial", {"basicchapter01.noxtut.xml"}},
        {"foo", "attribute", {}},
        {"metro", "object", {}}, // help files open nothing in this edition
        {"foo", nullptr, {}},
    };
    // Only vignette and tutorial records send "showdoc", with the name plus .noxvig.xml or
    // .noxtut.xml; attribute, object and null kinds send nothing.
    for (const Row &row : table) {
        g_shown.clear();
        t_objectinfo r = named(row.name);
        r.kind = row.kind ? S(row.kind) : nullptr;
        objectinfo_open(&r);
        EXPECT_EQ(g_shown, row.shown) << row.name << " " << (row.kind ? row.kind : "null");
    }
    // A very long name is cut before its suffix.
    g_shown.clear();
    std::string longname(600, 'v');
    t_objectinfo r = named(longname.c_str());
    r.kind = S("vignette");
    objectinfo_open(&r);
    ASSERT_EQ(g_shown.size(), 1u);
    // 600 characters are cut to 511 before the 11-character suffix is added, so the message holds
    // 522 characters.
    EXPECT_EQ(g_shown[0], std::string(511, 'v') + ".noxvig.xml");
    S("nox")->thing = previous;
    object_free(nox);
}

TEST_F(ObjectInfoTest, RecordClassesAnswerTheirNameAndDragRole)
{
    // Both constructors return records with null name and kind, unmarked.
    t_objectinfo *o = obc_objectinfo_new();
    t_objectinfo *i = iconpalette_objectinfo_new();
    ASSERT_NE(o, nullptr);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(o->name, nullptr);
    EXPECT_EQ(o->kind, nullptr);
    EXPECT_EQ(o->marked, 0);
    o->name = i->name = S("metro");
    o->kind = i->kind = S("object");
    EXPECT_EQ(object_method(o, S("getname")), S("metro"));
    EXPECT_EQ(object_method(o, S("getmsgname")), S("metro"));
    EXPECT_EQ(object_method(i, S("getname")), S("metro"));
    // iconpalette records have no getmsgname method at all, unlike obc records.
    EXPECT_EQ(zgetfn(&i->ob, S("getmsgname")), nullptr);
    for (t_objectinfo *x : {o, i})
        EXPECT_EQ(object_attr_getsym(x, S("dragrole")), S("object"));
    EXPECT_EQ(object_classname(o), S("obc_objectinfo"));
    EXPECT_EQ(object_classname(i), S("iconpalette_objectinfo"));
    object_free(o);
    object_free(i);
}

// Passes a record when its name contains the text given as arg.
long passes(t_objectinfo *r, void *arg)
{
    return std::strstr(r->name->name, static_cast<const char *>(arg)) != nullptr;
}

TEST_F(ObjectInfoTest, MarkedRecordsOfAListCategory)
{
    // A list-form category whose records start unmarked.
    t_catinfo_list cat{};
    cat.objects = linklist_new();
    const char *names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    for (const char *n : names) {
        t_objectinfo *r = obc_objectinfo_new();
        r->name = S(n);
        linklist_append(cat.objects, r);
    }
    // The first two unmarked: the 0th marked record is the third.
    EXPECT_EQ(catinfo_list_filter(&cat, passes, const_cast<char *>("ta")), 2); // beta, delta
    // Filtering marks the records that pass and stores the same count in nummarked as it returns.
    EXPECT_EQ(cat.nummarked, 2);
    auto at = [&](int64_t n) { t_objectinfo *r = catinfo_list_getmarked(&cat, n); return r ? text(r->name) : "<none>"; };
    EXPECT_EQ(at(0), "beta");
    EXPECT_EQ(at(1), "delta");
    EXPECT_EQ(at(2), "<none>");
    // A new filter clears earlier marks: beta and delta are no longer marked, and gamma is the
    // only one.
    EXPECT_EQ(catinfo_list_filter(&cat, passes, const_cast<char *>("mm")), 1);
    EXPECT_EQ(at(0), "gamma");
    // Nothing passes: nothing marked, the header hidden.
    EXPECT_EQ(catinfo_list_filter(&cat, passes, const_cast<char *>("zzz")), 0);
    EXPECT_EQ(cat.nummarked, 0);
    EXPECT_EQ(at(0), "<none>");
    // When nothing passes, every record's mark is cleared.
    for (t_atom_long i = 0; i < linklist_getsize(cat.objects); i++)
        EXPECT_EQ(static_cast<t_objectinfo *>(linklist_getindex(cat.objects, i))->marked, 0);
    object_free(cat.objects);
}

} // namespace objectinfo_test
