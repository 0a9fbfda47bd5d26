// The reference-page reader over fixture pages (core/refpages/tests/data/) copied into a folder on
// the search path: the keys of a page, placeholders left out, argument numbering, attribute
// filtering, the group pages and their lookups, repeated reads, failures, and golden JSON files.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/formats/dictionary_io.h"
#include "core/formats/xmltree.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/refpages/refpage_reader.h"
#include "core/refpages/refpage_reader_internal.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace refpage_reader_test {

// Fixture page names. Each name is stored on disk as name plus ".noxref.xml".
const char *const kPages[] = {"rp.root", "jbox", "rp.video", "rp.plainqvr", "qvr.group-mop", "qvr.group-gl",
                              "rp.noroot", "rp.broken"};

std::string data_dir()
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/data/";
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class RefpageReader : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot();
        // Group pages kept by earlier tests would change what this test reads, so the reader is
        // reset first.
        object_refpage_reader_reset();
        ASSERT_TRUE(make_root("/tmp/nox-refreader-XXXXXX"));
        for (const char *p : kPages) {
            std::string file = std::string(p) + ".noxref.xml";
            write(file, slurp(data_dir() + file));
        }
        // Putting the scratch folder on the search path lets the reader find the copied pages by
        // name.
        ASSERT_EQ(path_addnamed(PATHLIST_SEARCH, root.c_str(), 0), 0);
        // The files were written after start-up built the fast lookup cache: search the list.
        g_nox_use_slow_but_complete_searching = 1;
    }
    void TearDown() override
    {
        // The results are freed before the reader reset, which then drops the kept group pages.
        for (t_dictionary *d : made)
            object_free(d);
        object_refpage_reader_reset();
        g_nox_use_slow_but_complete_searching = 0;
        path_removenamed(0, root.c_str());
        ScratchFolderTest::TearDown();
    }
    t_dictionary *read(const char *name)
    {
        // Each result is recorded so TearDown frees it.
        t_dictionary *d = object_refpage_getdictionary(gensym(name));
        if (d)
            made.push_back(d);
        return d;
    }
    static t_dictionary *sub(t_dictionary *d, const char *key)
    {
        t_object *o = nullptr;
        // A nonzero answer from dictionary_getdictionary means the key is missing. Returning null
        // then lets at() and the checks chain without failing.
        if (!d || dictionary_getdictionary(d, gensym(key), &o))
            return nullptr;
        return reinterpret_cast<t_dictionary *>(o);
    }
    // A dictionary at a path of keys, null when any step is missing.
    static t_dictionary *at(t_dictionary *d, std::initializer_list<const char *> path)
    {
        for (const char *k : path)
            d = sub(d, k);
        return d;
    }
    static std::string str(t_dictionary *d, const char *key)
    {
        const char *s = nullptr;
        if (!d || dictionary_getstring(d, gensym(key), &s) || !s)
            return "<none>";
        return s;
    }
    static std::string symbol(t_dictionary *d, const char *key)
    {
        t_symbol *s = nullptr;
        if (!d || dictionary_getsym(d, gensym(key), &s) || !s)
            return "<none>";
        return s->name;
    }
    static long num(t_dictionary *d, const char *key)
    {
        // -99 stands for a missing key.
        t_atom_long v = -99;
        if (!d || dictionary_getlong(d, gensym(key), &v))
            return -99;
        return (long)v;
    }
    static std::vector<std::string> keys(t_dictionary *d)
    {
        std::vector<std::string> out;
        if (!d)
            return out;
        long n = 0;
        t_symbol **k = nullptr;
        // The keys come in insertion order, which is the order the tests compare against.
        dictionary_getkeys_ordered(d, &n, &k);
        for (long i = 0; i < n; i++)
            out.push_back(k[i]->name);
        if (k)
            dictionary_freekeys(d, n, k);
        return out;
    }
    // The dictionary as JSON text, written through the dictionary file writer.
    std::string json(t_dictionary *d, const char *file)
    {
        short id = 0;
        char name[MAX_PATH_CHARS];
        // The scratch folder's path id is needed so the dictionary writer can put the file there.
        EXPECT_EQ(path_frompathname(root.c_str(), &id, name), 0);
        EXPECT_EQ(dictionary_write(d, file, id), NOX_ERR_NONE);
        return ScratchFolderTest::read(file);
    }
    std::vector<t_dictionary *> made;
};

using Keys = std::vector<std::string>;

TEST_F(RefpageReader, PageKeysAndPlaceholders)
{
    t_dictionary *d = read("rp.root");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(keys(d), (Keys{"q51object", "category", "module", "digest", "description", "description_xml",
                             "objargs", "methods", "attributes", "seealsos"}));
    EXPECT_EQ(symbol(d, "q51object"), "rp.root");
    EXPECT_EQ(symbol(d, "category"), "Timing");
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("module"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 3);
    EXPECT_STREQ(atom_getsym(av + 0)->name, "core");
    EXPECT_STREQ(atom_getsym(av + 1)->name, "extra");
    EXPECT_STREQ(atom_getsym(av + 2)->name, "more");
    // The root has no digest of its own: the inlet's is the first.
    EXPECT_EQ(str(d, "digest"), "Bang to count");
    EXPECT_EQ(str(d, "description"), "Counts bang messages, then stops.\nSecond line & more.");
    EXPECT_EQ(str(d, "description_xml"),
              "<description>Counts <m>bang</m> messages , then <b>stops</b> .<br /> Second line &amp; more."
              "</description> ");

    // Placeholder names go; "input" stays with its placeholder type made "unknown"; a name of
    // several words is keyed by its first and kept whole as "fullname".
    t_dictionary *args = sub(d, "objargs");
    EXPECT_EQ(keys(args), (Keys{"input", "step"}));
    t_dictionary *input = sub(args, "input");
    EXPECT_EQ(keys(input), (Keys{"fullname", "type", "optional", "digest", "description", "description_xml"}));
    EXPECT_EQ(symbol(input, "type"), "unknown");
    EXPECT_EQ(num(input, "optional"), 1);
    EXPECT_EQ(str(input, "digest"), "Start value");
    t_dictionary *step = sub(args, "step");
    EXPECT_EQ(str(step, "fullname"), "step size");
    EXPECT_EQ(symbol(step, "type"), "float");
    EXPECT_EQ(str(step, "digest"), "<none>") << "a TEXT_HERE digest gives no key";

    t_dictionary *methods = sub(d, "methods");
    EXPECT_EQ(keys(methods), (Keys{"set", "bang"}));
    t_dictionary *set = sub(methods, "set");
    ASSERT_EQ(dictionary_getatoms(set, gensym("inlet"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(av + 1), 1);
    // Method arguments are keyed by their position, counted from 0.
    EXPECT_EQ(keys(sub(set, "args")), (Keys{"0", "1", "2", "3"}));
    const char *names[] = {"a", "b", "c", "d"}, *types[] = {"int", "float", "symbol", "list"};
    for (int i = 0; i < 4; i++) {
        t_dictionary *arg = at(set, {"args", std::to_string(i).c_str()});
        EXPECT_EQ(symbol(arg, "name"), names[i]) << i;
        EXPECT_EQ(symbol(arg, "type"), types[i]) << i;
        // Only arguments 1 and 2 are optional in the fixture, so the expected flag is 1 exactly
        // for those.
        EXPECT_EQ(num(arg, "optional"), i == 1 || i == 2) << i;
    }
    t_dictionary *bang = sub(methods, "bang");
    EXPECT_EQ(keys(bang), (Keys{"digest", "inlet"})) << "empty description and empty arglist give no key";
    EXPECT_EQ(num(bang, "inlet"), 0);

    t_dictionary *attrs = sub(d, "attributes");
    EXPECT_EQ(keys(attrs), (Keys{"max", "label"})) << "invisible, alias and jboxattr leave attributes out";
    t_dictionary *max = sub(attrs, "max");
    EXPECT_EQ(keys(max), (Keys{"digest", "description", "description_xml", "type", "size", "get", "set", "default",
                               "style", "enums"}));
    ASSERT_EQ(dictionary_getatoms(max, gensym("default"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 10);
    EXPECT_EQ(symbol(max, "style"), "enumindex");
    EXPECT_EQ(keys(sub(max, "enums")), (Keys{"low", "high"}));
    EXPECT_EQ(keys(at(max, {"enums", "low"})), (Keys{"digest"}));
    t_dictionary *label = sub(attrs, "label");
    ASSERT_EQ(dictionary_getatoms(label, gensym("default"), &ac, &av), NOX_ERR_NONE);
    // Two default entries appear in the page. The reader keeps the later one, which has two atoms,
    // the first being "two".
    ASSERT_EQ(ac, 2) << "the later default entry replaces the earlier";
    EXPECT_STREQ(atom_getsym(av)->name, "two");
    EXPECT_FALSE(dictionary_hasentry(label, gensym("style")));

    EXPECT_EQ(keys(sub(d, "seealsos")), (Keys{"counter", "rp.other"}));
    // See-also entries carry 0 as their value.
    EXPECT_EQ(num(sub(d, "seealsos"), "counter"), 0);
}

TEST_F(RefpageReader, JboxattrIsKeptOnlyOnTheBoxPage)
{
    t_dictionary *d = read("jbox");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(keys(sub(d, "attributes")), (Keys{"boxonly"}));
}

TEST_F(RefpageReader, GroupPagesDocumentQuiverEntries)
{
    t_dictionary *d = read("rp.video");
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(dictionary_hasentry(d, gensym("description")));
    t_dictionary *m = sub(d, "methods");
    EXPECT_EQ(keys(m), (Keys{"clear", "draw", "mix", "nothing", "outputmatrix"}));
    // Both group pages document clear. The text from the matrix-operator page is kept because that
    // page is read first.
    EXPECT_EQ(str(sub(m, "clear"), "digest"), "Clear the matrix") << "the matrix-operator page comes first";
    EXPECT_EQ(str(sub(m, "draw"), "digest"), "Draw the shape");
    // A method named on the page but found in no group page still gets a key, with an empty
    // dictionary.
    EXPECT_EQ(keys(sub(m, "nothing")), Keys{});
    EXPECT_EQ(str(sub(m, "outputmatrix"), "description"), "Sends the matrix out.");

    t_dictionary *a = sub(d, "attributes");
    EXPECT_EQ(keys(a), (Keys{"amount", "dim", "enable", "in2_planecount", "inlet", "out_type", "unknownattr"}));
    struct Case {
        const char *name, *digest;
    } cases[] = {
        {"in2_planecount", "Planes of a matrix"}, {"out_type", "Type of a matrix"}, {"dim", "Dimensions"},
        {"inlet", "Only for 3-D"}, {"enable", "Draw or not"}, {"unknownattr", "<none>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(str(sub(a, c.name), "digest"), c.digest) << c.name;
    EXPECT_EQ(num(sub(a, "dim"), "size"), 32);
    EXPECT_EQ(symbol(sub(a, "out_type"), "type"), "symbol");
}

TEST_F(RefpageReader, QuiverMethodsWithoutGroupsNeedAnEarlierGroupPage)
{
    t_dictionary *before = read("rp.plainqvr");
    ASSERT_NE(before, nullptr);
    // The group pages have not been read yet, so only the page's own method is there.
    EXPECT_EQ(keys(sub(before, "methods")), (Keys{"zap"})) << "no group page loaded yet";
    ASSERT_NE(read("rp.video"), nullptr);
    t_dictionary *after = read("rp.plainqvr");
    ASSERT_NE(after, nullptr);
    t_dictionary *m = sub(after, "methods");
    // Once rp.video has loaded the group pages, later pages pick up their methods. draw is still
    // empty because this page names neither group.
    EXPECT_EQ(keys(m), (Keys{"clear", "draw", "zap"}));
    EXPECT_EQ(keys(sub(m, "draw")), Keys{}) << "neither group is noted by this page";
}

TEST_F(RefpageReader, RepeatedReadsGiveEqualDictionariesAndReadGroupPagesOnce)
{
    long loads = object_refpage_reader_grouploads();
    t_dictionary *first = read("rp.video");
    ASSERT_NE(first, nullptr);
    // The first read loads both group pages, so the counter rises by 2.
    EXPECT_EQ(object_refpage_reader_grouploads(), loads + 2);
    // The group pages are kept: with their files gone, a second read still finds their texts.
    ASSERT_EQ(remove((root + "/qvr.group-mop.noxref.xml").c_str()), 0);
    ASSERT_EQ(remove((root + "/qvr.group-gl.noxref.xml").c_str()), 0);
    t_dictionary *second = read("rp.video");
    ASSERT_NE(second, nullptr);
    // Each read builds a new dictionary, yet written out as JSON the two are equal.
    EXPECT_NE(first, second);
    EXPECT_EQ(json(first, "first.json"), json(second, "second.json"));
    EXPECT_EQ(str(at(second, {"methods", "draw"}), "digest"), "Draw the shape");
    EXPECT_EQ(object_refpage_reader_grouploads(), loads + 2);
}

// A result is carved in one piece and nothing of it is kept elsewhere: freeing it gives back its
// memory, while the group pages read during the first read keep only their own.
TEST_F(RefpageReader, FreeingAResultGivesBackItsMemory)
{
    // Only the second output of the carving stats is compared; blocks is filled but not checked.
    uint64_t blocks = 0, start = 0, kept = 0, now = 0;
    nox_kernel_internal::sysmem_carving_stats(&blocks, &start);
    t_dictionary *first = object_refpage_getdictionary(gensym("rp.video"));
    ASSERT_NE(first, nullptr);
    object_free(first);
    // After the first result is freed, what is still carved belongs to the group pages kept by the
    // reader.
    nox_kernel_internal::sysmem_carving_stats(&blocks, &kept); // the group pages
    t_dictionary *second = object_refpage_getdictionary(gensym("rp.video"));
    ASSERT_NE(second, nullptr);
    object_free(second);
    nox_kernel_internal::sysmem_carving_stats(&blocks, &now);
    // The second read and free end at the same level, so nothing of the result stays behind.
    EXPECT_EQ(now, kept);
    object_refpage_reader_reset();
    nox_kernel_internal::sysmem_carving_stats(&blocks, &now);
    // The reset gives back the group pages too, returning to the level before the first read.
    EXPECT_EQ(now, start);
}

TEST_F(RefpageReader, UnreadablePagesGiveNullAndLeaveNothing)
{
    t_atom_long dictionaries = dictionary_instances();
    for (const char *name : {"rp.missing", "rp.noroot", "rp.broken"})
        EXPECT_EQ(read(name), nullptr) << name;
    EXPECT_EQ(object_refpage_getdictionary(nullptr), nullptr);
    // A missing, rootless or broken page, or a null name, leaves no dictionary alive.
    EXPECT_EQ(dictionary_instances(), dictionaries);
}

TEST_F(RefpageReader, EntryPointsOnTheirOwn)
{
    t_dictionary *d = nullptr;
    // A null child list still gives an empty dictionary and answers 0.
    EXPECT_EQ(object_refpage_getdictionary_args(nullptr, &d), 0);
    ASSERT_NE(d, nullptr) << "the dictionary is made even without children";
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    object_free(d);
    EXPECT_FALSE(object_refpage_find_bynameattr(nullptr, gensym("x")));
    t_dictionary_entry *a = dictionary_entry_new(gensym("abc"), nullptr);
    t_dictionary_entry *b = dictionary_entry_new(gensym("abd"), nullptr);
    t_dictionary_entry *c = dictionary_entry_new(gensym("\xc3\xa9"), nullptr);
    // Equal keys also sort as true, so the order is not strict.
    EXPECT_TRUE(object_refpage_sort_bykey(a, b));
    EXPECT_TRUE(object_refpage_sort_bykey(a, a));
    EXPECT_FALSE(object_refpage_sort_bykey(b, a));
    // The third key starts with a byte above 127, so it sorts after the ASCII keys.
    EXPECT_TRUE(object_refpage_sort_bykey(b, c)) << "byte order: bytes above 127 sort last";
    for (t_dictionary_entry *e : {a, b, c})
        dictionary_entry_free(e);
}

TEST_F(RefpageReader, ArgumentValuesAreTakenAsTheTreesTypedGetters)
{
    // Each argument's name, type and optional flag against the tree's own typed getters on the same
    // element: texts, numbers, several words, quotes, empty values, missing attributes, and values
    // stored as atoms.
    const char *values[] = {"freq", "12", "1.5", "-3", "a b", "", "&quot;quoted word&quot;", "0.7", "2 3", "$1", "  x  "};
    std::string page = "<arglist>";
    for (const char *v : values)
        page += std::string("<arg name=\"") + v + "\" type=\"" + v + "\" optional=\"" + v + "\"/>";
    // A last argument with no attributes at all covers missing values.
    page += "<arg/></arglist>";
    auto *doc = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(xmltree_document_read_frombuffer(doc, page.data(), (long)page.size()), 0) << page;
    t_xmltree_node *list = doc->d_node.n_firstchild;
    while (list && list->n_nodetype != gensym("element"))
        list = list->n_nextsibling;
    ASSERT_NE(list, nullptr);
    std::vector<t_xmltree_element *> args;
    for (t_xmltree_node *c = list->n_firstchild; c; c = c->n_nextsibling)
        if (c->n_nodetype == gensym("element"))
            args.push_back(reinterpret_cast<t_xmltree_element *>(c));
    ASSERT_EQ(args.size(), std::size(values) + 1);
    // These overwrite attributes with long, float and symbol values, so that some values are
    // stored as atoms rather than text.
    xmltree_element_setattribute_long(args[0], gensym("optional"), 7);
    xmltree_element_setattribute_float(args[1], gensym("optional"), 2.5f);
    xmltree_element_setattribute_sym(args[2], gensym("type"), gensym("list"));
    xmltree_element_setattribute_long(args[3], gensym("name"), 4);

    t_dictionary *d = nullptr;
    object_refpage_getdictionary_args(list->n_childnodes, &d);
    ASSERT_NE(d, nullptr);
    made.push_back(d);
    ASSERT_EQ(dictionary_getentrycount(d), (t_atom_long)args.size());
    for (size_t i = 0; i < args.size(); i++) {
        t_object *o = nullptr;
        ASSERT_EQ(dictionary_getdictionary(d, gensym(std::to_string(i).c_str()), &o), 0) << i;
        auto *entry = reinterpret_cast<t_dictionary *>(o);
        t_symbol *name = xmltree_element_getattribute_sym(args[i], gensym("name"));
        t_symbol *type = xmltree_element_getattribute_sym(args[i], gensym("type"));
        // The reader must give the same name and type as the tree's symbol getter on the same
        // element, with "" standing in for a null symbol.
        EXPECT_EQ(symbol(entry, "name"), name ? name->name : "") << i;
        EXPECT_EQ(symbol(entry, "type"), type ? type->name : "") << i;
        // The optional flag must equal the tree's long getter on the same attribute.
        EXPECT_EQ(num(entry, "optional"), (long)xmltree_element_getattribute_long(args[i], gensym("optional"))) << i;
    }
    object_free(doc);
}

TEST_F(RefpageReader, FixturePagesMatchGoldenJson)
{
    for (const char *name : {"rp.root", "rp.video", "jbox"}) {
        t_dictionary *d = read(name);
        ASSERT_NE(d, nullptr) << name;
        std::string file = std::string(name) + ".json";
        std::string got = json(d, file.c_str());
        // With NOX_REFPAGE_GOLDEN_UPDATE set, the golden JSON is rewritten from this result before
        // the comparison.
        if (getenv("NOX_REFPAGE_GOLDEN_UPDATE"))
            std::ofstream(data_dir() + "golden/" + file, std::ios::binary) << got;
        EXPECT_EQ(got, slurp(data_dir() + "golden/" + file)) << name;
    }
}

} // namespace refpage_reader_test
