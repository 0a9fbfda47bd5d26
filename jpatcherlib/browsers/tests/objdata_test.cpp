// The object lookup data on fixture application and package folders: merging, the load-time
// index and its flags, the plain lookups, filter passes with and without query rows, their order
// and their release, and the files that are missing or unreadable.
#include <strings.h>

#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/path_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/browsers/objdata.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/scratch_folder.h"

namespace objdata_test {

using nox_kernel_internal::as_method;

// Shortens gensym for the many symbol arguments below; equal texts give the same symbol, so the
// tests compare symbols directly with EXPECT_EQ.
t_symbol *S(const char *s) { return gensym(s); }

// Every line the system log posts during a test, filled by logtap once SetUp installs it; SetUp
// and the unreadable-file loop clear it so counts start at zero.
std::vector<std::string> g_log;
// A null text is kept as an empty line so the number of lines still matches the number of posts.
void logtap(const char *text) { g_log.push_back(text ? text : ""); }

// A stand-in query kind: answers "execute" with its rows and "getlabel" with its label.
struct FakeKind {
    // Comes first so a pointer to the struct is also a pointer to its object header, which
    // object_alloc and the &kind(...)->ob expressions rely on.
    t_object ob;
    t_symbol *label;
    // Borrowed: the vector belongs to the test body and must outlive every filter pass that asks
    // this kind.
    std::vector<std::pair<std::string, std::string>> *rows; // name, role
};

// Answers "execute": the count is always set, but with no rows the arrays are left as the caller
// had them; names get one symbol per row, roles only when the caller passes a place for them, and
// both arrays come from sysmem_newptr.
void fakekind_execute(FakeKind *x, long *count, t_symbol ***names, t_symbol ***roles)
{
    *count = static_cast<long>(x->rows->size());
    if (x->rows->empty())
        return;
    *names = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_symbol *) * x->rows->size())));
    if (roles)
        *roles = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_symbol *) * x->rows->size())));
    for (size_t i = 0; i < x->rows->size(); i++) {
        (*names)[i] = S((*x->rows)[i].first.c_str());
        if (roles)
            (*roles)[i] = S((*x->rows)[i].second.c_str());
    }
}

// Answers "getlabel" with the label given in kind(); the tests expect a kind's rows to appear
// under the category of that label.
void fakekind_getlabel(FakeKind *x, t_symbol **label) { *label = x->label; }

// The class is created and registered in the "nobox" space on the first call only, so every later
// fixture reuses it however many kinds the tests allocate.
t_noxclass *fakekind_class()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("objdatatestkind", nullptr, nullptr, sizeof(FakeKind), nullptr, 0);
        class_addmethod(c, as_method(fakekind_execute), "execute", atomtype_private, 0);
        class_addmethod(c, as_method(fakekind_getlabel), "getlabel", atomtype_private, 0);
        class_register(gensym("nobox"), c);
    }
    return c;
}

// Keeps every name; ignoring all arguments lets a test see the full merge.
long accept_all(void *, t_symbol *, t_symbol *, long, t_symbol *) { return 1; }

// Accepts names not beginning with "no".
long accept_not_no(void *, t_symbol *name, t_symbol *, long, t_symbol *) { return std::strncmp(name->name, "no", 2) != 0; }

// Builds a scratch application folder with two packages, Alpha and Beta, each with an interfaces
// folder, and loads lookup files from it.
class ObjDataTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        ASSERT_TRUE(make_root("/tmp/noxobjdata-XXXXXX"));
        // Registers the .json extension with the file-format table as JSON before any lookup file
        // is read.
        fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
        // The packages sit under app/packages, so pointing the application folder at root/app
        // makes them the packages objdata_init scans.
        for (const char *d : {"app", "app/interfaces", "app/packages", "app/packages/Alpha", "app/packages/Alpha/interfaces",
                              "app/packages/Beta", "app/packages/Beta/interfaces"})
            mkdir((root + "/" + d).c_str(), 0755);
        g_log.clear();
        // Routes every post to logtap so tests can count the reported messages.
        post_setlogtap(logtap);
    }
    void TearDown() override
    {
        // The tap is removed first, then the loaded data is released before the application folder
        // is reset and the scratch tree deleted, so no later test sees this test's data or folder.
        post_setlogtap(nullptr);
        objdata_release_internal();
        path_setappfolder_internal(nullptr);
        ScratchFolderTest::TearDown();
    }
    // Writes the application's lookup file unless the text is empty, which lets a test load with
    // no application file at all; returns objdata_init's status, 0 on success and -1 in the
    // failing cases below.
    long load(const std::string &app)
    {
        if (!app.empty())
            write("app/interfaces/obj-qlookup.json", app);
        path_setappfolder_internal((root + "/app").c_str());
        return objdata_init();
    }
    static std::vector<std::string> entrynames(t_linklist *l)
    {
        std::vector<std::string> out;
        for (t_atom_long i = 0; l && i < linklist_getsize(l); i++) {
            t_symbol *s = nullptr;
            dictionary_getsym(static_cast<t_dictionary *>(linklist_getindex(l, i)), S("name"), &s);
            out.push_back(s ? s->name : "<none>");
        }
        return out;
    }
    // Returns the single marker "<no category>" when the lookup fails, so a missing category and
    // an empty one compare differently.
    static std::vector<std::string> incategory(const char *cat)
    {
        t_objcategory *rec = nullptr;
        if (objdata_lookupcategory(S(cat), &rec) != 0 || !rec)
            return {"<no category>"};
        return entrynames(rec->objects);
    }
    // Same as incategory, but over a hashtab returned by objdata_performfilter instead of the
    // load-time index.
    static std::vector<std::string> inresult(t_hashtab *t, const char *cat)
    {
        t_objcategory *rec = nullptr;
        if (hashtab_lookup(t, S(cat), reinterpret_cast<t_object **>(&rec)) != 0 || !rec)
            return {"<no category>"};
        return entrynames(rec->objects);
    }
    static t_dictionary *entry(const char *cat, const char *name)
    {
        t_dictionary *d = nullptr;
        objdata_getobjectbynameincategory(S(cat), S(name), &d);
        return d;
    }
    // Stays -1 when no entry of that name is in the category, so a missing entry never reads as
    // flags 0.
    static long flags(const char *cat, const char *name)
    {
        t_atom_long f = -1;
        if (t_dictionary *d = entry(cat, name))
            dictionary_getlong(d, S("flags"), &f);
        return static_cast<long>(f);
    }
    // The fixture keeps each kind in kinds but does not free it, so every test that makes kinds
    // frees them at its end.
    FakeKind *kind(const char *label, std::vector<std::pair<std::string, std::string>> *rows)
    {
        auto *k = static_cast<FakeKind *>(object_alloc(fakekind_class()));
        k->label = S(label);
        k->rows = rows;
        kinds.push_back(k);
        return k;
    }
    std::vector<FakeKind *> kinds;
    // Lines of the system log holding the text.
    long logged(const std::string &text) const
    {
        long n = 0;
        // A line counts once however often the text occurs in it.
        for (const std::string &l : g_log)
            n += l.find(text) != std::string::npos;
        return n;
    }
};

// The application's file wins over any package entry of the same name; every package file whose
// name ends in obj-qlookup.json is read, other.json is not (gamma never appears), and the
// unparsable file does not stop the load.
TEST_F(ObjDataTest, TheApplicationsEntriesWinWholeAndEveryPackageLookupFileCounts)
{
    write("app/packages/Alpha/interfaces/obj-qlookup.json",
          R"({"abs": {"digest": "from a package", "category": ["Pkg"], "extra": 1},
              "alpha": {"digest": "alpha's", "category": ["Pkg"]}})");
    write("app/packages/Beta/interfaces/extra-obj-qlookup.json",
          R"({"alpha": {"digest": "a later package", "category": ["Late"]}, "beta": {"category": ["Pkg"]}})");
    write("app/packages/Beta/interfaces/other.json", R"({"gamma": {"category": ["Pkg"]}})");
    write("app/packages/Beta/interfaces/broken-obj-qlookup.json", "{not json");
    // Loaded last so all package files exist before objdata_init runs.
    ASSERT_EQ(load(R"({"abs": {"digest": "absolute value", "category": ["Math"]}})"), 0);

    t_dictionary *abs = entry("Math", "abs");
    ASSERT_NE(abs, nullptr);
    t_symbol *digest = nullptr;
    dictionary_getsym(abs, S("digest"), &digest);
    EXPECT_EQ(digest, S("absolute value"));
    EXPECT_FALSE(dictionary_hasentry(abs, S("extra"))) << "nothing of the package's entry is merged in";
    EXPECT_EQ(incategory("Pkg"), (std::vector<std::string>{"alpha", "beta"}));
    // Alpha is read before Beta, so Beta's "alpha" with category Late is dropped whole and Late is
    // never created.
    EXPECT_EQ(incategory("Late"), std::vector<std::string>{"<no category>"}) << "an earlier package wins";
    dictionary_getsym(entry("Pkg", "alpha"), S("digest"), &digest);
    EXPECT_EQ(digest, S("alpha's"));
}

TEST_F(ObjDataTest, LoadingFilesSetsFlagsAndStopsAtUnlisted)
{
    ASSERT_EQ(load(R"({
        "mix": {"category": ["Math", "Unlisted", "Basic"]},
        "vog": {"category": ["VOG Objects"]},
        "vogcase": {"category": ["Vog Objects"]},
        "hidden": {"category": ["Unlisted Audio", "Math"]},
        "qv": {"category": ["Quiver Things", "Audio"]},
        "pal": {"category": ["Math"], "palette": {"category": ["Basic"], "action": "pal 1", "pic": "pal.svg"}},
        "nocap": {"palette": {"category": ["Basic"]}},
        "bad": {"category": ["", 12, "Math"]}
    })"),
              0);
    // The load-time index stops reading a list at the first category beginning with Unlisted: mix
    // is filed under Math but not Basic, hidden under nothing, and pal, though it lists Math, is
    // filed only by its palette.
    EXPECT_EQ(incategory("Math"), (std::vector<std::string>{"bad", "mix"}));
    EXPECT_EQ(incategory("Basic"), (std::vector<std::string>{"nocap", "pal"})) << "palette entries by the palette";
    // "Unlisted Audio" is no category itself; with a null record pointer the failing lookup still
    // just returns -1.
    EXPECT_EQ(objdata_lookupcategory(S("Unlisted Audio"), nullptr), -1);
    struct Row {
        const char *cat, *name;
        long flags;
    } table[] = {
        {"Math", "mix", 0},     {"VOG Objects", "vog", 8}, {"Vog Objects", "vogcase", 0},
        {"Audio", "qv", 8 | 16}, {"Basic", "pal", 1},        {"Basic", "nocap", 1},
    };
    for (const Row &r : table)
        EXPECT_EQ(flags(r.cat, r.name), r.flags) << r.name;
    // "Unlisted Audio" sets the bit although it files nothing.
    t_hashtab *all = objdata_performfilter(accept_all, nullptr, 0, 0, nullptr);
    t_objcategory *math = nullptr;
    ASSERT_EQ(hashtab_lookup(all, S("Math"), reinterpret_cast<t_object **>(&math)), 0);
    t_dictionary *hidden = nullptr;
    // objdata_findbyname serves as the linklist compare function that picks the entry with the
    // given name.
    linklist_findfirst(math->objects, reinterpret_cast<void **>(&hidden),
                       reinterpret_cast<t_linklist_cmpfn>(objdata_findbyname), S("hidden"));
    ASSERT_NE(hidden, nullptr) << "filtering skips only the element named Unlisted";
    t_atom_long f = 0;
    dictionary_getlong(hidden, S("flags"), &f);
    // The flag set at load time from "Unlisted Audio" is still on the entry the filter returns.
    EXPECT_EQ(f, 8);
    EXPECT_EQ(inresult(all, "Basic"), (std::vector<std::string>{"mix", "nocap", "pal"}));
    EXPECT_EQ(inresult(all, "Math"), (std::vector<std::string>{"bad", "hidden", "mix"}))
        << "a palette entry is filtered by its palette's categories";
    // Filter results are released with objdata_freefilterresult.
    objdata_freefilterresult(all);

    // Palette keys.
    t_symbol *s = nullptr;
    // A palette without a caption gets the entry's own name as palette_caption, and one without an
    // action gets no palette_action key.
    dictionary_getsym(entry("Basic", "nocap"), S("palette_caption"), &s);
    EXPECT_EQ(s, S("nocap"));
    EXPECT_FALSE(dictionary_hasentry(entry("Basic", "nocap"), S("palette_action")));
    dictionary_getsym(entry("Basic", "pal"), S("palette_action"), &s);
    EXPECT_EQ(s, S("pal 1"));
    dictionary_getsym(entry("Basic", "pal"), S("pic"), &s);
    EXPECT_EQ(s, S("pal.svg"));
    // Two posts for bad, one for the empty text and one for the number 12, while its "Math" is
    // still filed.
    EXPECT_EQ(logged("bad has an empty category"), 2) << "the empty text and the number";
}

TEST_F(ObjDataTest, EqualNamesKeepTheirOrderAndResultsWalkBasicFirst)
{
    ASSERT_EQ(load(R"({"abs": {"category": ["Math", "Audio"]}, "Abs2": {"category": ["Math", "audio"]},
                       "ABS": {"category": ["Math", "Basic"]}})"),
              0);
    // Names equal ignoring case keep file order: abs was written before ABS, and Abs2 sorts after
    // both.
    EXPECT_EQ(incategory("Math"), (std::vector<std::string>{"abs", "ABS", "Abs2"}));
    t_hashtab *all = objdata_performfilter(accept_all, nullptr, 0, 0, nullptr);
    EXPECT_EQ(inresult(all, "Math"), (std::vector<std::string>{"abs", "ABS", "Abs2"}));
    std::vector<std::string> walked;
    // objdata_categoryname_sort puts Basic first and the rest in plain byte order, which places
    // "Math" before "audio".
    hashtab_funall_sorted(all, as_method(+[](t_hashtab_entry *e, std::vector<std::string> *out) {
                              out->push_back(e->key->name);
                          }),
                          &walked, reinterpret_cast<t_linklist_cmpfn>(objdata_categoryname_sort));
    EXPECT_EQ(walked, (std::vector<std::string>{"Basic", "Audio", "Math", "audio"}));
    objdata_freefilterresult(all);
    // The load-time list ignores case.
    t_linklist *cats = nullptr;
    ASSERT_EQ(objdata_getcategories(&cats), 0);
    std::vector<std::string> names;
    for (t_atom_long i = 0; i < linklist_getsize(cats); i++)
        names.push_back(static_cast<t_objcategory *>(linklist_getindex(cats, i))->name->name);
    // The load-time category list ignores case, so Audio and audio sit side by side and Basic has
    // no special place.
    EXPECT_EQ(names, (std::vector<std::string>{"Audio", "audio", "Basic", "Math"}));
    t_linklist *palette = nullptr;
    EXPECT_EQ(objdata_getpalettecategories(&palette), 0);
    EXPECT_EQ(linklist_getsize(palette), 0);
    // The address is only compared, never read; it shows that a failing palette lookup overwrites
    // the out pointer with null.
    t_objcategory *rec = reinterpret_cast<t_objcategory *>(&names);
    EXPECT_EQ(objdata_lookuppalettecategory(S("Math"), &rec), -1);
    EXPECT_EQ(rec, nullptr);
}

TEST_F(ObjDataTest, QueryRowsReplaceTheirLabelsCategoryOnlyWhenSomeArePassed)
{
    ASSERT_EQ(load(R"({"abs": {"category": ["Math"], "digest": "d"}, "nope": {"category": ["Other"]}})"), 0);
    std::vector<std::pair<std::string, std::string>> rows = {{"zeta", "patcher"}, {"Alpha", "abstraction"},
                                                            {"nogood", "patcher"}};
    std::vector<std::pair<std::string, std::string>> rejected = {{"no1", "patcher"}, {"no2", "patcher"}};
    t_object *k[] = {&kind("Math", &rows)->ob, &kind("Other", &rejected)->ob, &kind("Fresh", &rows)->ob};
    // Counts live dictionaries so the test can show that those made for query rows are released
    // with the result.
    long before = static_cast<long>(dictionary_instances());
    // Flags 2 asks the three kinds: Math's rows replace its file entries, so abs is gone, nogood
    // is dropped by accept_not_no, and the rest sort ignoring case as Alpha then zeta; Fresh has
    // no file entries and is built from rows alone.
    t_hashtab *t = objdata_performfilter(accept_not_no, nullptr, 2, 3, k);
    EXPECT_EQ(inresult(t, "Math"), (std::vector<std::string>{"Alpha", "zeta"}));
    EXPECT_EQ(inresult(t, "Fresh"), (std::vector<std::string>{"Alpha", "zeta"}));
    EXPECT_EQ(inresult(t, "Other"), std::vector<std::string>{"<no category>"})
        << "\"nope\" is filtered out and the kind's rows are all rejected";
    t_objcategory *math = nullptr;
    hashtab_lookup(t, S("Math"), reinterpret_cast<t_object **>(&math));
    auto *row = static_cast<t_dictionary *>(linklist_getindex(math->objects, 0));
    t_atom_long f = 0;
    t_symbol *role = nullptr;
    dictionary_getlong(row, S("flags"), &f);
    dictionary_getsym(row, S("rolename"), &role);
    // A query row gets flags 2 and takes its rolename from the row's role.
    EXPECT_EQ(f, 2);
    EXPECT_EQ(role, S("abstraction"));
    objdata_freefilterresult(t);
    EXPECT_EQ(static_cast<long>(dictionary_instances()), before) << "the query rows' dictionaries are freed";
    // Without bit 2 the kinds are not asked.
    t = objdata_performfilter(accept_all, nullptr, 0, 3, k);
    // With the kinds unasked, Math holds only its file entry.
    EXPECT_EQ(inresult(t, "Math"), std::vector<std::string>{"abs"});
    objdata_freefilterresult(t);
    for (FakeKind *x : kinds)
        object_free(x);
}

// 1500 entries over 40 categories (i % 40) plus Basic: Cat1 would hold obj1, obj41 up to obj1481,
// 38 entries, but its kind's 50 rows replace them.
TEST_F(ObjDataTest, ManyRefiltersWithQueryRowsKeepNoMemory)
{
    std::string text = "{";
    for (int i = 0; i < 1500; i++)
        text += (i ? "," : "") + std::string("\"obj") + std::to_string(i) + "\": {\"category\": [\"Cat" +
                std::to_string(i % 40) + "\", \"Basic\"], \"digest\": \"d\"}";
    text += "}";
    ASSERT_EQ(load(text), 0);
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < 50; i++)
        rows.push_back({"row" + std::to_string(i), "patcher"});
    t_object *k[] = {&kind("Cat1", &rows)->ob, &kind("Queries", &rows)->ob};
    long before = static_cast<long>(dictionary_instances());
    for (int pass = 0; pass < 1000; pass++) {
        t_hashtab *t = objdata_performfilter(accept_all, nullptr, 2, 2, k);
        ASSERT_NE(t, nullptr);
        if (pass == 0) {
            EXPECT_EQ(inresult(t, "Basic").size(), 1500u);
            EXPECT_EQ(inresult(t, "Cat1").size(), 50u);
        }
        objdata_freefilterresult(t);
    }
    // After a thousand passes, each freed, the live dictionary count must be back where it was.
    EXPECT_EQ(static_cast<long>(dictionary_instances()), before);
    for (FakeKind *x : kinds)
        object_free(x);
}

TEST_F(ObjDataTest, AMissingFileIsQuietAnUnreadableOneIsReportedAndNothingAnswers)
{
    // Empty removes the application file so the load finds none; a truncated object and a JSON
    // array are unreadable. Each load returns -1, only the unreadable ones post the message, and
    // every lookup afterwards fails, leaving its out pointer untouched.
    for (const char *text : {"", "{\"abs\": ", "[1, 2]"}) {
        g_log.clear();
        // Releases whatever an earlier iteration loaded so each text starts from an empty index.
        objdata_release_internal();
        if (!*text)
            unlink((root + "/app/interfaces/obj-qlookup.json").c_str());
        EXPECT_EQ(load(text), -1) << text;
        EXPECT_EQ(logged("no obj-qlookup.json in your interfaces folder"), *text ? 1 : 0) << text;
        // The address of g_log is only a recognisable value; it is compared, never dereferenced.
        t_linklist *l = reinterpret_cast<t_linklist *>(&g_log);
        EXPECT_EQ(objdata_getcategories(&l), -1);
        EXPECT_EQ(objdata_getpalettecategories(&l), -1);
        EXPECT_EQ(l, reinterpret_cast<t_linklist *>(&g_log));
        t_objcategory *rec = reinterpret_cast<t_objcategory *>(&g_log);
        EXPECT_EQ(objdata_lookupcategory(S("Math"), &rec), -1);
        EXPECT_EQ(objdata_lookuppalettecategory(S("Math"), &rec), -1);
        EXPECT_EQ(rec, reinterpret_cast<t_objcategory *>(&g_log));
        t_dictionary *d = reinterpret_cast<t_dictionary *>(&g_log);
        objdata_getobjectbynameincategory(S("Math"), S("abs"), &d);
        EXPECT_EQ(d, reinterpret_cast<t_dictionary *>(&g_log));
        // With nothing loaded a filter pass returns null, not an empty table.
        EXPECT_EQ(objdata_performfilter(accept_all, nullptr, 0, 0, nullptr), nullptr);
    }
}

TEST_F(ObjDataTest, LookupsByNameAndTheUserInterfaceSuffix)
{
    ASSERT_EQ(load(R"({"abs": {"category": ["Math"]}, "Abs": {"category": ["Math"]}})"), 0);
    t_dictionary *d = nullptr;
    // Names match case-sensitively: Abs is found as itself, not as abs.
    objdata_getobjectbynameincategory(S("Math"), S("Abs"), &d);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(objdata_findbyname(d, S("Abs")));
    d = reinterpret_cast<t_dictionary *>(&g_log);
    objdata_getobjectbynameincategory(S("Math"), S("nosuch"), &d);
    EXPECT_EQ(d, nullptr) << "a category without the name stores null";
    d = reinterpret_cast<t_dictionary *>(&g_log);
    objdata_getobjectbynameincategory(S("Nosuch"), S("abs"), &d);
    EXPECT_EQ(d, reinterpret_cast<t_dictionary *>(&g_log)) << "a missing category leaves it alone";
    t_objcategory *rec = reinterpret_cast<t_objcategory *>(&g_log);
    EXPECT_EQ(objdata_lookupcategory(S("Nosuch"), &rec), -1);
    EXPECT_EQ(rec, nullptr);
    // The suffix " (U/I)" is appended to the name.
    EXPECT_EQ(objdata_appenduitoname(S("slider")), S("slider (U/I)"));
    std::string longname(400, 'x');
    // A 400-character name is cut so the whole symbol is 255 characters: 249 of the name, then the
    // 6-character suffix from index 249.
    t_symbol *cut = objdata_appenduitoname(S(longname.c_str()));
    EXPECT_EQ(std::strlen(cut->name), 255u);
    EXPECT_EQ(std::string(cut->name).substr(249), " (U/I)");
}

} // namespace objdata_test
