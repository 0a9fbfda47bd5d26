// The reference-page generator over test classes: inlets and outlets from assistance texts,
// arguments, messages, attributes and their own attributes, the box page, category tags, the
// colour menu item, and the tree operations the merge and the runs share.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/formats/xmltree.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/inlet.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/refpages/finder.h"
#include "core/refpages/refpage_generate.h"
#include "core/refpages/refpage_merge.h"
#include "core/refpages/refpage_reader_internal.h"
#include "core/kernel/dictionary.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace refpage_generate_test
{

t_symbol *S(const char *s)
{
    return gensym(s);
}

// The object's long attributes. add_attr binds each one by its offset in this struct.
struct GenObject {
    t_object ob;
    t_atom_long size;
    t_atom_long nolabel;
    t_atom_long hidden;
    t_atom_long boxonly;
    t_atom_long mopattr;
    t_atom_long color;
};

// The assistance texts the test object answers, by inlet (io 1) and outlet (io 2).
std::vector<std::string> g_inlets, g_outlets;

// With io 1 the answer comes from g_inlets, otherwise from g_outlets. An index outside the list
// leaves text as the caller gave it, so that inlet or outlet gets no assistance text.
void *gen_assist(GenObject *, void *, long io, long index, char *text)
{
    const std::vector<std::string> &list = io == 1 ? g_inlets : g_outlets;
    if (index >= 0 && (size_t)index < list.size()) strcpy(text, list[(size_t)index].c_str());
    return nullptr;
}

void *gen_nothing(GenObject *)
{
    return nullptr;
}

// A "label" or "category" property is typed as a symbol, and every other property as a long. Its
// value is parsed from the given string, so {"invisible", "1"} sets invisible to 1.
void add_attr(t_noxclass *c, const char *name, size_t offset, std::vector<std::pair<const char *, const char *>> props)
{
    class_addattr(c, attr_offset_new(name, S("long"), 0, nullptr, nullptr, (long)offset));
    for (const auto &p : props)
        class_attr_addattr_parse(c, S(name), p.first, !strcmp(p.first, "label") || !strcmp(p.first, "category")
                                                          ? S("symbol")
                                                          : S("long"),
                                 0, p.second);
}

t_noxclass *gen_class(const char *name, bool ui)
{
    t_noxclass *c = class_new(name, nullptr, nullptr, sizeof(GenObject), nullptr, 0);
    // The page shows the "set" signature long, float, gimme as arguments of type int, float and
    // list. The "mousedown" method is grouped as "(mouse)".
    class_addmethod(c, reinterpret_cast<method>(gen_assist), "assist", atomtype_private, 0);
    class_addmethod(c, reinterpret_cast<method>(gen_nothing), "bang", 0);
    class_addmethod(c, reinterpret_cast<method>(gen_nothing), "set", atomtype_long, atomtype_float, atomtype_gimme, 0);
    class_addmethod(c, reinterpret_cast<method>(gen_nothing), "mousedown", atomtype_private, 0);
    add_attr(c, "size", offsetof(GenObject, size), {{"label", "Size"}});
    add_attr(c, "nolabel", offsetof(GenObject, nolabel), {});
    // "hidden" is invisible, "boxonly" is a box attribute, and "mopattr" has the MOP category.
    // Each one tests a different way an attribute is kept off the main attribute list.
    add_attr(c, "hidden", offsetof(GenObject, hidden), {{"invisible", "1"}});
    add_attr(c, "boxonly", offsetof(GenObject, boxonly), {{"jboxattr", "1"}});
    add_attr(c, "mopattr", offsetof(GenObject, mopattr), {{"category", "MOP"}});
    // A UI class also gets the invisible "color" attribute and the UI flag. The colour menu item
    // test below relies on both.
    if (ui) {
        add_attr(c, "color", offsetof(GenObject, color), {{"invisible", "1"}});
        c->flags |= CLASS_FLAG_UIOBJECT;
    }
    // Registered in the box namespace, so the class can be instantiated in a box by its name.
    class_register(S("box"), c);
    return c;
}

class RefpageGenerateTest : public ScratchFolderTest
{
  protected:
    t_xmltree_document *doc = nullptr;
    // Instances made by instance(), freed in TearDown after the document.
    std::vector<t_object *> objects;

    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/nox-refgen-XXXXXX"));
        doc = static_cast<t_xmltree_document *>(object_new(S("nobox"), S("xmltree_document")));
        ASSERT_NE(doc, nullptr);
        g_inlets.clear();
        g_outlets.clear();
    }
    void TearDown() override
    {
        object_free(doc);
        for (t_object *o : objects)
            object_free(o);
        ScratchFolderTest::TearDown();
    }
    t_noxclass *cls(const char *name, bool ui = false)
    {
        // This cache is static, so it lives across tests. A name is built and registered only once
        // per run, and the ui argument of later calls with that name is ignored.
        static std::vector<t_noxclass *> made;
        for (t_noxclass *c : made)
            if (c->name == S(name)) return c;
        made.push_back(gen_class(name, ui));
        return made.back();
    }
    // An instance with `inlets` inlets and `outlets` outlets.
    t_object *instance(t_noxclass *c, int inlets, int outlets)
    {
        auto *x = static_cast<t_object *>(object_alloc(c));
        // The object already counts as one inlet, so one fewer inlet is added. Calling instance(c,
        // 2, 1) adds one inlet and one outlet.
        for (int i = 1; i < inlets; ++i)
            inlet_new(x, nullptr);
        for (int i = 0; i < outlets; ++i)
            outlet_new(x, nullptr);
        objects.push_back(x);
        return x;
    }
    // The page as the reference-page writer lays it out.
    std::string page()
    {
        // A new file name for every page in the run, so that pages written by one test never
        // overwrite each other.
        static int written = 0;
        const std::string name = "page" + std::to_string(++written) + ".xml";
        t_atom a;
        atom_setsym(&a, S((root + "/" + name).c_str()));
        // The writer takes the target path as one symbol atom and answers 0 when it succeeds.
        EXPECT_EQ(xmltree_document_write_refpage(doc, nullptr, 1, &a), 0);
        std::string text = read(name), flat;
        // Without the layout's line breaks and indents, so that an element reads on one line.
        for (char ch : text)
            if (ch != '\n' && ch != '\t') flat += ch;
        return flat;
    }
    static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
};

TEST_F(RefpageGenerateTest, InletsOutletsArgumentsAndMessages)
{
    t_noxclass *c = cls("rpgen");
    g_inlets = {"(signal) Input", "Frequency"};
    g_outlets = {"(list) Out"};
    t_object *x = instance(c, 2, 1);
    // Here x is both the instance and its box, so inlets and outlets are read. With the last
    // argument at 0, the page carries REFPAGE_COMMENT_SKELETON, as checked below.
    ASSERT_EQ(object_refpage_generate(c, x, x, S("rpgen"), doc, 0), 0);
    std::string p = page();
    EXPECT_TRUE(has(p, "<inlet id=\"0\" type=\"signal\">")) << p;
    // "Frequency" has no "(type)" prefix, so inlet 1 takes signal from inlet 0.
    EXPECT_TRUE(has(p, "<inlet id=\"1\" type=\"signal\">")) << "a text without a type keeps the type before it";
    EXPECT_TRUE(has(p, "<digest>Input</digest>")) << p;
    EXPECT_TRUE(has(p, "Frequency"));
    EXPECT_TRUE(has(p, "<outlet id=\"0\" type=\"list\">"));
    // With no argument information, the argument list keeps its placeholder name and type.
    EXPECT_TRUE(has(p, "<objarg id=\"0\" name=\"OBJARG_NAME\" type=\"OBJARG_TYPE\" optional=\"0\">"));
    EXPECT_TRUE(has(p, "<arg name=\"ARG_NAME_0\" type=\"int\" optional=\"0\""));
    EXPECT_TRUE(has(p, "<arg name=\"ARG_NAME_1\" type=\"float\" optional=\"0\""));
    EXPECT_TRUE(has(p, "<arg name=\"ARG_NAME_2\" type=\"list\" optional=\"0\""));
    EXPECT_TRUE(has(p, "<method name=\"(mouse)\"><digest>")) << "a grouped name has no argument list";
    EXPECT_TRUE(has(p, REFPAGE_COMMENT_SKELETON));
    EXPECT_TRUE(has(p, "<seealso name=\"bogus\">"));

    // One inlet only, and texts longer than any fixed buffer: written whole.
    t_xmltree_document *again = doc;
    // A new document is made before the old one is freed, so doc is never left pointing at a freed
    // tree.
    doc = static_cast<t_xmltree_document *>(object_new(S("nobox"), S("xmltree_document")));
    object_free(again);
    // Texts of 300 and 2000 characters check that type and text are not cut short.
    const std::string longtype(300, 't'), longtext(2000, 'a');
    g_inlets = {"(" + longtype + ") " + longtext};
    g_outlets = {"(unclosed text"};
    t_object *y = instance(c, 1, 1);
    // With the last argument at 1, the page carries REFPAGE_COMMENT_GENERATED instead of the
    // skeleton comment.
    ASSERT_EQ(object_refpage_generate(c, y, y, S("rpgen"), doc, 1), 0);
    p = page();
    EXPECT_TRUE(has(p, "<inlet id=\"0\" type=\"" + longtype + "\">"));
    EXPECT_FALSE(has(p, "<inlet id=\"1\""));
    EXPECT_TRUE(has(p, longtext));
    EXPECT_TRUE(has(p, "<outlet id=\"0\" type=\"OUTLET_TYPE\">")) << "\"(\" without \")\" keeps the current type";
    EXPECT_TRUE(has(p, "(unclosed text"));
    EXPECT_TRUE(has(p, REFPAGE_COMMENT_GENERATED));
}

TEST_F(RefpageGenerateTest, Attributes)
{
    t_noxclass *c = cls("rpgen");
    t_object *x = instance(c, 1, 0);
    // A null box gives no inlet or outlet lists; the check below expects no inletlist.
    ASSERT_EQ(object_refpage_generate(c, x, nullptr, S("rpgen"), doc, 0), 0);
    std::string p = page();
    EXPECT_TRUE(has(p, "<attribute name=\"size\" get=\"1\" set=\"1\" type=\"int\" size=\"1\">"));
    EXPECT_TRUE(has(p, "Size"));
    EXPECT_FALSE(has(p, "\"hidden\"")) << "an invisible attribute is left out";
    EXPECT_FALSE(has(p, "\"boxonly\"")) << "box attributes belong to the box page";
    EXPECT_FALSE(has(p, "\"mopattr\"")) << "operator attributes belong to the group list";
    EXPECT_FALSE(has(p, "<inletlist")) << "no box: no inlets";
    // Sorted by name: nolabel before size; the nested list of its own attributes follows.
    EXPECT_LT(p.find("name=\"nolabel\""), p.find("name=\"size\""));
    // The "label" property of "size" appears as an attribute element in the nested list.
    EXPECT_TRUE(has(p, "<attribute name=\"label\""));

    // The group flags list the operator attribute by name only.
    t_xmltree_element *parent = xmltree_document_createelement(doc, S("holder"));
    xmltree_node_appendchild(reinterpret_cast<t_xmltree_node *>(doc), reinterpret_cast<t_xmltree_node *>(parent));
    // With these flag bits the list comes back in its group form. It holds one quiverattribute
    // element for mopattr, which has no children and no sibling.
    t_xmltree_element *q = object_refpage_attributelist(c, x, doc, parent, 0, 0x080 | 0x100);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->e_node.n_nodename, S("quiverattributelist"));
    ASSERT_NE(q->e_node.n_firstchild, nullptr);
    EXPECT_EQ(q->e_node.n_firstchild->n_nodename, S("quiverattribute"));
    EXPECT_EQ(q->e_node.n_firstchild->n_firstchild, nullptr);
    EXPECT_EQ(q->e_node.n_firstchild->n_nextsibling, nullptr);
}

TEST_F(RefpageGenerateTest, TheBoxPage)
{
    t_noxclass *c = cls("rpgen");
    t_object *x = instance(c, 2, 1);
    g_inlets = {"In"};
    // Asked for the name "jbox", the generator makes the box page. That page drops the lists
    // checked below and keeps only box attributes, so boxonly is listed and size is not.
    ASSERT_EQ(object_refpage_generate(c, x, x, S("jbox"), doc, 0), 0);
    std::string p = page();
    EXPECT_TRUE(has(p, "<q51object name=\"jbox\""));
    for (const char *absent : {"inletlist", "outletlist", "objarglist", "methodlist", "examplelist", "seealsolist"})
        EXPECT_FALSE(has(p, absent)) << absent;
    EXPECT_TRUE(has(p, "name=\"boxonly\""));
    EXPECT_FALSE(has(p, "name=\"size\""));
}

TEST_F(RefpageGenerateTest, CategoryTagsAndTheColourMenuItem)
{
    // The class is filed under two categories before the page is made. Each category becomes a
    // tag.
    finder_symaddclass(nullptr, S("Math"), S("rpgenui"), nullptr);
    finder_symaddclass(nullptr, S("MIDI"), S("rpgenui"), nullptr);
    t_noxclass *c = cls("rpgenui", true);
    t_object *x = instance(c, 1, 0);
    ASSERT_EQ(object_refpage_generate(c, x, nullptr, S("rpgenui"), doc, 0), 0);
    std::string p = page();
    EXPECT_TRUE(has(p, "<metadata name=\"author\">Orrery</metadata>")) << p;
    EXPECT_TRUE(has(p, "<metadata name=\"tag\">Math</metadata>"));
    EXPECT_TRUE(has(p, "<metadata name=\"tag\">MIDI</metadata>"));
    EXPECT_FALSE(has(p, "<metadata name=\"tag\">TEXT_HERE")) << "categories replace the placeholder";
    // The answer of 2 matches the two categories filed above. Inserting them again leaves the page
    // equal to the one written before.
    EXPECT_EQ(object_refpage_insert_finderdata(doc, S("rpgenui")), 2);
    EXPECT_EQ(page(), p) << "the tags are there once";
    EXPECT_TRUE(has(p, "<menuitem name=\"Color\">"));
    // The UI class gets a "Color" menu item and a text naming the object.
    EXPECT_TRUE(has(p, "<o>rpgenui</o> object."));
}

TEST_F(RefpageGenerateTest, TreeOperations)
{
    t_xmltree_element *root = xmltree_document_createelement(doc, S("root"));
    xmltree_node_appendchild(reinterpret_cast<t_xmltree_node *>(doc), reinterpret_cast<t_xmltree_node *>(root));
    // Named texts: one element per distinct text; a placeholder gives way to a text.
    object_refpage_addtext_nameattr(doc, root, S("metadata"), S("tag"), "Math");
    object_refpage_addtext_nameattr(doc, root, S("metadata"), S("tag"), "math");
    long n = 0;
    for (t_xmltree_node *c = root->e_node.n_firstchild; c; c = c->n_nextsibling)
        ++n;
    EXPECT_EQ(n, 1);
    object_refpage_addtext_nameattr(doc, root, S("metadata"), S("tag"), "MIDI");
    // A null text makes a placeholder. The "Now" that follows replaces it, so no TEXT_HERE is left
    // on the page.
    object_refpage_addtext_nameattr(doc, root, S("metadata"), S("other"), nullptr);
    object_refpage_addtext_nameattr(doc, root, S("metadata"), S("other"), "Now");
    std::string p = page();
    EXPECT_TRUE(has(p, ">Math<") && has(p, ">MIDI<") && has(p, ">Now<")) << p;
    EXPECT_FALSE(has(p, "TEXT_HERE"));
    // Entities, and an existing text is kept.
    object_refpage_addtext(doc, root, S("digest"), "a < b & \"c\"");
    object_refpage_addtext(doc, root, S("digest"), "other");
    p = page();
    EXPECT_TRUE(has(p, "a &lt; b &amp; &quot;c&quot;")) << p;
    EXPECT_FALSE(has(p, ">other<"));
    // A tag only deeper down: nothing is made.
    t_xmltree_element *inner = object_refpage_addelement(doc, root, S("inner"));
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(object_refpage_addelement(doc, inner, S("deep")), nullptr);
    // "deep" exists only under inner, so asking root for it answers null.
    EXPECT_EQ(object_refpage_addelement(doc, root, S("deep")), nullptr);
    // Ids match as integers too.
    t_xmltree_element *e = object_refpage_addelement_idattr(doc, root, S("inlet"), S("3"));
    // The id is rewritten as a long. The lookup by the symbol "3" still finds e, while "x3" gives
    // another element.
    xmltree_element_setattribute_long(e, S("id"), 3);
    EXPECT_EQ(object_refpage_addelement_idattr(doc, root, S("inlet"), S("3")), e);
    EXPECT_NE(object_refpage_addelement_idattr(doc, root, S("inlet"), S("x3")), e);
    // Clones copy attributes and children.
    t_xmltree_node *copy = object_refpage_xmltree_clone(doc, reinterpret_cast<t_xmltree_node *>(inner));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->n_nodename, S("inner"));
    ASSERT_NE(copy->n_firstchild, nullptr);
    EXPECT_EQ(copy->n_firstchild->n_nodename, S("deep"));
    object_free(copy);
    // The maps.
    EXPECT_EQ(object_refpage_argtype2sym(5), S("int"));
    EXPECT_EQ(object_refpage_argtype2sym(9), S(""));
    EXPECT_EQ(object_refpage_attr2maxtype(S("float64")), S("float"));
    EXPECT_EQ(object_refpage_attr2maxtype(S("symbol")), S("symbol"));
    // Message names map to their group names, and a grouped name like "(MIDI)" takes no argument
    // list.
    EXPECT_EQ(object_refpage_mess2sym(S("acceptsdrag_locked")), S("(drag)"));
    EXPECT_EQ(object_refpage_mess2sym(S("input1")), S("(MIDI)"));
    EXPECT_FALSE(object_refpage_mess_can_have_args(S("(MIDI)")));
}

// ---- the video extension's sections -----------------------------------------------------------------

// A wrapper object whose inner video object has a matrix operator with one extra input and one
// output, and a class answering the 3-D test; the extension bound to "quiver" hands out the inner
// object.
struct Inner {
    t_object ob;
    t_atom_long mopattr;
};
struct Mop {
    t_object ob;
    t_atom_long inputcount, outputcount;
};
struct MopIo {
    t_object ob;
    t_symbol *ioname;
    t_atom_long planelink;
};
t_object *g_inner = nullptr;
t_object *g_io = nullptr;

void *qvr_nothing(t_object *)
{
    return nullptr;
}
// Whatever object it is asked about, the extension hands back g_inner.
t_object *qvr_inner_of(t_object *)
{
    return g_inner;
}
// Every input and output index gets the same io object. That is why the output below is also named
// in2.
void *mop_io(Mop *, long)
{
    return g_io;
}
// Two atoms are allocated for the answer and handed to the caller, which owns them from then on.
void *io_types(MopIo *, long *ac, t_atom **av)
{
    *ac = 2;
    *av = static_cast<t_atom *>(sysmem_newptr(2 * sizeof(t_atom)));
    atom_setsym(*av, S("char"));
    atom_setsym(*av + 1, S("float32"));
    return nullptr;
}

t_noxclass *plain_class(const char *name, long size)
{
    t_noxclass *c = class_new(name, nullptr, nullptr, size, nullptr, 0);
    return c;
}

TEST_F(RefpageGenerateTest, VideoObjectsGetTheGroupSections)
{
    // Class registrations last for the whole run, so these classes are made only on the first run
    // of this test.
    static t_noxclass *wrapper = nullptr, *inner = nullptr, *ext = nullptr;
    if (!wrapper) {
        t_noxclass *mopclass = plain_class("qvr_mop", sizeof(Mop));
        class_addattr(mopclass, attr_offset_new("inputcount", S("long"), 0, nullptr, nullptr, offsetof(Mop, inputcount)));
        class_addattr(mopclass, attr_offset_new("outputcount", S("long"), 0, nullptr, nullptr, offsetof(Mop, outputcount)));
        class_addmethod(mopclass, reinterpret_cast<method>(mop_io), "getinput", atomtype_private, 0);
        class_addmethod(mopclass, reinterpret_cast<method>(mop_io), "getoutput", atomtype_private, 0);
        class_register(S("nobox"), mopclass);
        t_noxclass *ioclass = plain_class("rpmopio", sizeof(MopIo));
        class_addattr(ioclass, attr_offset_new("ioname", S("symbol"), 0, nullptr, nullptr, offsetof(MopIo, ioname)));
        class_addattr(ioclass, attr_offset_new("planelink", S("long"), 0, nullptr, nullptr, offsetof(MopIo, planelink)));
        class_addmethod(ioclass, reinterpret_cast<method>(io_types), "gettypes", atomtype_private, 0);
        class_register(S("nobox"), ioclass);
        inner = plain_class("rpvidinner", sizeof(Inner));
        class_addattr(inner, attr_offset_new("mopattr", S("long"), 0, nullptr, nullptr, offsetof(Inner, mopattr)));
        class_attr_addattr_parse(inner, S("mopattr"), "category", S("symbol"), 0, "MOP");
        class_addmethod(inner, reinterpret_cast<method>(qvr_nothing), "this_is_the_qvr_class3d", atomtype_private, 0);
        class_register(S("nobox"), inner);
        auto *mop = static_cast<Mop *>(object_alloc(mopclass));
        mop->inputcount = 2;
        mop->outputcount = 1;
        // Attaching the operator object to the inner class gives it two inputs and one output.
        // Those counts show up as matrixinputcount and matrixoutputcount.
        class_addadornment(inner, &mop->ob);
        auto *io = static_cast<MopIo *>(object_alloc(ioclass));
        io->ioname = S("in2");
        io->planelink = 1;
        g_io = &io->ob;
        wrapper = plain_class("rpvid", sizeof(t_object));
        class_addmethod(wrapper, reinterpret_cast<method>(qvr_nothing), "bang", 0);
        class_register(S("box"), wrapper);
        ext = plain_class("rpgenquiver", sizeof(t_object));
        // The extension must answer these names. They do nothing here; only the getter on the next
        // line returns anything.
        for (const char *n : {"qvr_object_method", "qvr_object_getmethod", "qvr_object_findregistered",
                              "qvr_object_register", "qvr_object_unregister", "qvr_object_attach", "qvr_object_detach",
                              "qvr_object_notify", "qvr_object_attr_get", "qvr_object_attr_getvalueof",
                              "qvr_object_attr_setvalueof", "qvr_object_free"})
            class_addmethod(ext, reinterpret_cast<method>(qvr_nothing), n, atomtype_private, 0);
        class_addmethod(ext, reinterpret_cast<method>(qvr_inner_of), "exp_nox_qvr_obex_qvrob_get", atomtype_private, 0);
        class_register(S("nobox"), ext);
    }
    // The old binding of "quiver" is kept, and restored once the page is written, so other tests
    // see it unchanged.
    t_object *saved = S("quiver")->thing;
    t_object *extension = static_cast<t_object *>(object_alloc(ext));
    S("quiver")->thing = extension;
    g_inner = static_cast<t_object *>(object_alloc(inner));
    t_object *x = instance(wrapper, 1, 0);
    ASSERT_EQ(object_refpage_generate(wrapper, x, nullptr, S("rpvid"), doc, 0), 0);
    const std::string p = page();
    // The binding is restored before the inner object and the extension are freed.
    S("quiver")->thing = saved;
    object_free(g_inner);
    object_free(extension);
    EXPECT_TRUE(has(p, "<mop matrixinputcount=\"2\" matrixoutputcount=\"1\">")) << p;
    EXPECT_TRUE(has(p, "<matrixinput name=\"in2\" planelink=\"1\"")) << p;
    EXPECT_TRUE(has(p, "<types>char float32</types>"));
    EXPECT_TRUE(has(p, "<matrixoutput name=\"in2\""));
    EXPECT_TRUE(has(p, "<OB3D />")) << "the inner class answers the 3-D test";
    EXPECT_FALSE(has(p, "<objarglist")) << "video objects with an inner class have no argument list";
    // The operator's attribute is listed by name only, and only in the group list.
    EXPECT_TRUE(has(p, "<quiverattributelist><quiverattribute name=\"mopattr\" /></quiverattributelist>")) << p;
    EXPECT_EQ(p.find("<attribute name=\"mopattr\""), std::string::npos);
}

// ---- golden pages ---------------------------------------------------------------------------------------

std::string golden_dir()
{
    // The golden files sit under data/golden/ next to this source file, found through __FILE__.
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/data/golden/";
}

std::string slurp(const std::string &path)
{
    // A missing file reads as an empty string, so a missing golden file fails the comparison.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST_F(RefpageGenerateTest, PagesOfFixtureClassesMatchGoldenFilesAndReadBack)
{
    struct Case {
        const char *name;
        bool ui;
        std::vector<std::string> inlets, outlets;
    } cases[] = {{"rpgoldena", false, {"(bang) Start", "(int) Count"}, {"(list) Values", "Done"}},
                 {"rpgoldenb", true, {"Anything"}, {}}};
    for (const Case &c : cases) {
        t_noxclass *k = cls(c.name, c.ui);
        g_inlets = c.inlets;
        g_outlets = c.outlets;
        t_object *x = instance(k, (int)c.inlets.size(), (int)c.outlets.size());
        t_xmltree_document *d = static_cast<t_xmltree_document *>(object_new(S("nobox"), S("xmltree_document")));
        ASSERT_EQ(object_refpage_generate(k, x, x, S(c.name), d, 0), 0);
        const std::string file = root + "/" + c.name + "_ref.xml";
        t_atom a;
        atom_setsym(&a, S(file.c_str()));
        ASSERT_EQ(xmltree_document_write_refpage(d, nullptr, 1, &a), 0);
        object_free(d);
        const std::string got = slurp(file), golden = golden_dir() + c.name + "_ref.xml";
        // With NOX_REFPAGE_GOLDEN_UPDATE set, the golden file is rewritten from this result before
        // the comparison.
        if (getenv("NOX_REFPAGE_GOLDEN_UPDATE")) std::ofstream(golden, std::ios::binary) << got;
        EXPECT_EQ(got, slurp(golden)) << c.name;
        // The reader takes the page as written.
        t_xmltree_document *back = static_cast<t_xmltree_document *>(object_new(S("nobox"), S("xmltree_document")));
        // The same path atom reads the written page back, checking that the reader accepts what
        // the writer lays out.
        ASSERT_EQ(xmltree_document_read(back, nullptr, 1, &a), 0) << c.name;
        t_dictionary *info = object_refpage_dictionary_fromdocument(back, S(c.name));
        EXPECT_NE(info, nullptr) << c.name;
        if (info) object_free(info);
        object_free(back);
    }
}

// ---- the merge with hand edits ----------------------------------------------------------------------

class RefpageMergeTest : public RefpageGenerateTest
{
  protected:
    // The generated page of the test class with two inlets and one outlet (or none), merged with
    // the edits page given as XML text.
    std::string merged(const std::string &edits, int outlets = 1)
    {
        t_noxclass *c = cls("rpgen");
        g_inlets = {"(signal) Input", "Frequency"};
        g_outlets = {"Out"};
        t_object *x = instance(c, 2, outlets);
        // The page is generated with the last argument at 1, and the edits are merged into it.
        EXPECT_EQ(object_refpage_generate(c, x, x, S("rpgen"), doc, 1), 0);
        t_xmltree_document *e = static_cast<t_xmltree_document *>(object_new(S("nobox"), S("xmltree_document")));
        // The edits text is parsed under the name "edits".
        EXPECT_EQ(xmltree_document_parse(e, edits.c_str(), (long)edits.size(), "edits"), 0) << edits;
        EXPECT_EQ(object_refpage_merge(doc, e), 0);
        object_free(e);
        return page();
    }
};

TEST_F(RefpageMergeTest, TextsAndSectionsComeFromTheEdits)
{
    std::string p = merged(R"(<q51object name="rpgen" module="core" category="Math">
  <digest>Does things</digest>
  <inletlist><inlet id="0" name="renamed"><digest>The signal</digest></inlet></inletlist>
  <objarglist><objarg id="0" name="input" type="int" optional="1"><digest>First</digest><description>More</description></objarg></objarglist>
  <methodlist><method name="list"><digest>A list</digest></method></methodlist>
  <attributelist>
    <attribute name="size"><digest>Edited size</digest></attribute>
    <attribute name="nolabel"><digest>Now labelled</digest></attribute>
  </attributelist>
  <misc name="one"><entry>1</entry></misc>
  <misc name="two"><entry>2</entry></misc>
  <palette action="x"/>
</q51object>)");
    EXPECT_TRUE(has(p, "<q51object name=\"rpgen\" module=\"core\" category=\"Math\">")) << p;
    EXPECT_TRUE(has(p, "<digest>Does things</digest>"));
    EXPECT_TRUE(has(p, "<digest>The signal</digest>"));
    // The inlet takes the edited digest, but its attributes stay as generated, so the name
    // "renamed" is dropped.
    EXPECT_FALSE(has(p, "renamed")) << "an inlet keeps its generated attributes";
    // The edited objarg replaces the placeholder argument whole.
    EXPECT_TRUE(has(p, "<objarg id=\"0\" name=\"input\" type=\"int\" optional=\"1\"><digest>First</digest>"));
    EXPECT_FALSE(has(p, "OBJARG_NAME"));
    EXPECT_TRUE(has(p, "<method name=\"list\"><digest>A list</digest></method></methodlist>"))
        << "a list method only in the edits is appended";
    // Because size has a label, the generated digest "Size" wins over the edited one. nolabel has
    // no label, so it takes its edit.
    EXPECT_TRUE(has(p, "<digest>Size</digest>")) << "a labelled attribute digest stays";
    EXPECT_FALSE(has(p, "Edited size"));
    EXPECT_TRUE(has(p, "<digest>Now labelled</digest>"));
    EXPECT_LT(p.find("<misc name=\"one\">"), p.find("<misc name=\"two\">"));
    // The palette is placed after the outlet list and before the arguments comment.
    EXPECT_LT(p.find("</outletlist>"), p.find("<palette"));
    EXPECT_LT(p.find("<palette"), p.find("<!--ARGUMENTS-->"));
}

TEST_F(RefpageMergeTest, ThePaletteFollowsTheInletsWithoutOutlets)
{
    // With no outlets there is no outlet list, so the palette follows the inlet list.
    std::string p = merged(R"(<q51object name="rpgen"><palette action="x"/></q51object>)", 0);
    EXPECT_LT(p.find("</inletlist>"), p.find("<palette")) << p;
    EXPECT_FALSE(has(p, "<outletlist"));
}

TEST_F(RefpageMergeTest, AnEditsPageWithoutElementsLeavesThePage)
{
    t_noxclass *c = cls("rpgen");
    t_object *x = instance(c, 1, 0);
    ASSERT_EQ(object_refpage_generate(c, x, x, S("rpgen"), doc, 1), 0);
    const std::string before = page();
    t_xmltree_document *e = static_cast<t_xmltree_document *>(object_new(S("nobox"), S("xmltree_document")));
    // An empty edits document merges as no change; the page is equal to the one before.
    EXPECT_EQ(object_refpage_merge(doc, e), 0);
    object_free(e);
    EXPECT_EQ(page(), before);
}

TEST_F(RefpageMergeTest, TagsAreAddedAgainOnce)
{
    // Math is filed for rpgen. The edits already hold the tag as "math", so the merge does not add
    // "Math" again.
    finder_symaddclass(nullptr, S("Math"), S("rpgen"), nullptr);
    std::string p = merged(R"(<q51object name="rpgen"><metadatalist><metadata name="tag">math</metadata><metadata name="tag">Edited</metadata></metadatalist></q51object>)");
    EXPECT_TRUE(has(p, "<metadata name=\"tag\">math</metadata>")) << p;
    EXPECT_TRUE(has(p, "<metadata name=\"tag\">Edited</metadata>"));
    EXPECT_FALSE(has(p, ">Math<")) << "a tag present in any case is not added again";
}

} // namespace refpage_generate_test
