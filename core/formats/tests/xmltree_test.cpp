// Tests of the XML tree: parsing into nodes, tree operations and their sibling links, attributes
// and typed values, character data, parse errors; writing in the normal and the reference-page
// layout, entities, text that cannot be written raw, files, and fixture documents against golden
// files with byte-identical second writes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/formats/xmltree.h"
#include "core/formats/xmltree_internal.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "tests/support/test_kernel.h"

namespace {

// Each test gets a freshly booted kernel, an empty console and a new document made through
// object_new as class "xmltree_document".
class XmlTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        nox_test_console_clear();
        doc = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override
    {
        // Tests that free doc themselves set it to nullptr, so it is not freed twice.
        if (doc)
            object_free(doc);
    }

    long parse(const std::string &text)
    {
        // parse answers what xmltree_document_read_frombuffer answers: 0 for a good read and -1
        // when the read stops on an error.
        return xmltree_document_read_frombuffer(doc, text.data(), (long)text.size());
    }
    // root() is the document node's first child. That is the root element only when no comment or
    // other node precedes it.
    t_xmltree_node *root() { return doc->d_node.n_firstchild; }
    t_xmltree_element *elem(const char *name)
    {
        return xmltree_document_createelement(doc, gensym(name));
    }
    t_xmltree_node *node(void *x) { return static_cast<t_xmltree_node *>(x); }
    std::string text(const t_xmltree_node *x)
    {
        // text() treats any node as character data, so it may only be called on text, comment or
        // CDATA nodes.
        return reinterpret_cast<const t_xmltree_charnode *>(x)->c_data;
    }
    // written renders the document to a string without any file, in layout 0 (normal) or
    // XMLTREE_LAYOUT_REFPAGE.
    std::string written(long layout = 0) { return xmltree_detail::document_text(doc, layout); }
    std::vector<t_xmltree_node *> children(t_xmltree_node *x)
    {
        // Only the forward links are walked here; the backward links are checked separately where
        // it matters.
        std::vector<t_xmltree_node *> v;
        for (t_xmltree_node *c = x->n_firstchild; c; c = c->n_nextsibling)
            v.push_back(c);
        return v;
    }

    t_xmltree_document *doc = nullptr;
};

// ---- reading ----

TEST_F(XmlTree, TextCdataTextGiveThreeChildrenAndChunksJoin)
{
    ASSERT_EQ(parse("<e>a<![CDATA[<raw>]]>b &amp; c</e>"), 0);
    t_xmltree_node *e = root();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->n_nodename, gensym("e"));
    auto kids = children(e);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[0]->n_nodetype, gensym("text"));
    EXPECT_EQ(kids[1]->n_nodetype, gensym("cdata"));
    EXPECT_EQ(kids[2]->n_nodetype, gensym("text"));
    EXPECT_EQ(text(kids[0]), "a");
    EXPECT_EQ(text(kids[1]), "<raw>");
    // "b ", "&" and " c" arrive as separate chunks and join into one node.
    EXPECT_EQ(text(kids[2]), "b & c");
    // The length of 5 counts "b & c" with the entity already decoded to its single character.
    EXPECT_EQ(reinterpret_cast<t_xmltree_charnode *>(kids[2])->c_length, 5);
    EXPECT_EQ(e->n_firstchild, kids[0]);
    EXPECT_EQ(e->n_lastchild, kids[2]);
    EXPECT_EQ(kids[1]->n_previoussibling, kids[0]);
    EXPECT_EQ(kids[0]->n_ownerdocument, doc);
    // A top-level element's parent is the node embedded in the document (d_node), not the document
    // object itself.
    EXPECT_EQ(e->n_parentnode, &doc->d_node);
}

// The tree a read made, as text: t"..." text, c"..." comment, d"..." CDATA, name[...] element.
std::string shape(const t_xmltree_node *x)
{
    std::string out;
    // Recursion renders nested elements inside their brackets, with siblings separated by commas.
    // Data is copied unescaped, so a quote in the data would blur the notation.
    for (const t_xmltree_node *c = x->n_firstchild; c; c = c->n_nextsibling) {
        if (!out.empty())
            out += ",";
        if (c->n_nodetype == gensym("element")) {
            out += std::string(c->n_nodename->name) + "[" + shape(c) + "]";
            continue;
        }
        // Any node that is neither text nor comment is shown as "d", which in these trees means
        // CDATA.
        const char *k = c->n_nodetype == gensym("text") ? "t" : c->n_nodetype == gensym("comment") ? "c" : "d";
        out += std::string(k) + "\"" + reinterpret_cast<const t_xmltree_charnode *>(c)->c_data + "\"";
    }
    return out;
}

// Character data reaches the tree in pieces (expat ends one at every line break and reference);
// the pieces between two other events make one text node, and every other event ends the run.
TEST_F(XmlTree, TextPiecesJoinUntilTheNextEvent)
{
    struct Case {
        const char *xml;
        long result;
        const char *shape;
    } cases[] = {
        {"<e>ab\ncd\r\nef</e>", 0, "e[t\"ab\ncd\nef\"]"},
        {"<e>a&lt;b&#65;c &amp;\n</e>", 0, "e[t\"a<bAc &\n\"]"},
        {"<e>a<?p d?>b</e>", 0, "e[t\"ab\"]"},
        {"<e>a\n<!--x\ny-->b\n</e>", 0, "e[t\"a\n\",c\"x\ny\",t\"b\n\"]"},
        {"<e>a\n<![CDATA[x\ny&amp;]]>b\nc</e>", 0, "e[t\"a\n\",d\"x\ny&amp;\",t\"b\nc\"]"},
        {"<e>a\n<f>b\n</f>c\n<g/></e>", 0, "e[t\"a\n\",f[t\"b\n\"],t\"c\n\",g[]]"},
        // A read that stops keeps the text read before the fault, as one node.
        {"<e>ab\ncd<f></e>", -1, "e[t\"ab\ncd\",f[]]"},
        {"<e>ab\ncd&bogus;</e>", -1, "e[t\"ab\ncd\"]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        // Each row starts from an empty document node, because the tree is kept between rows.
        xmltree_node_removeallchildren(&doc->d_node);
        EXPECT_EQ(parse(c.xml), c.result);
        EXPECT_EQ(shape(&doc->d_node), c.shape);
    }
    // A run's node is made once at its size, not grown piece by piece.
    xmltree_node_removeallchildren(&doc->d_node);
    ASSERT_EQ(parse("<e>ab\ncd\r\nef&amp;</e>"), 0);
    auto *t = reinterpret_cast<t_xmltree_charnode *>(root()->n_firstchild);
    // The run holds "ab", "\n", "cd", "\n", "ef" and "&", 9 bytes in all, with CRLF already turned
    // into LF. A capacity of 10 is exactly that plus the terminator, so the node was sized once.
    EXPECT_EQ(t->c_length, 9);
    EXPECT_EQ(t->c_capacity, 10);
    // The two failing rows posted error lines, which are dropped here.
    nox_test_console_clear();
}

// A read of a text up to 512 KB carves its nodes one after another (they are freed together with
// the document), and a node added later still grows and frees as any other.
TEST_F(XmlTree, ReadNodesAreCarvedAndStayEditable)
{
    uint64_t before = 0, after = 0, bytes = 0;
    // The first counter is compared before and after a read; the second is used below as the count
    // of chunks held.
    nox_kernel_internal::sysmem_carving_stats(&before, &bytes);
    ASSERT_EQ(parse("<r><a k=\"1 2\">x\ny</a><b/></r>"), 0);
    nox_kernel_internal::sysmem_carving_stats(&after, &bytes);
    EXPECT_GT(after, before);
    auto *t = reinterpret_cast<t_xmltree_charnode *>(root()->n_firstchild->n_firstchild);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(xmltree_charnode_appenddata(t, "0123456789"), NOX_ERR_NONE);
    EXPECT_EQ(t->c_length, 1003);
    // Removing the carved element a takes it and its text out of the tree, leaving only b under r.
    xmltree_node_removechild(root(), root()->n_firstchild);
    EXPECT_EQ(shape(&doc->d_node), "r[b[]]");

    // Nothing a read makes outlives its document: freeing a large one gives every carved
    // chunk back (a block made in the read and kept elsewhere would hold its chunk).
    std::string big = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><r>";
    // Three thousand elements, each with an attribute, text with an entity and a CDATA section,
    // make the read take more chunks.
    for (int i = 0; i < 3000; ++i)
        big += "<n" + std::to_string(i) + " k=\"v" + std::to_string(i) + "\">a\nb &amp; c<![CDATA[d]]></n" +
               std::to_string(i) + ">";
    big += "</r>";
    uint64_t chunks_before = 0, chunks_read = 0, chunks_after = 0;
    nox_kernel_internal::sysmem_carving_stats(&before, &chunks_before);
    auto *other = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
    ASSERT_EQ(xmltree_document_read_frombuffer(other, big.data(), (long)big.size()), 0);
    nox_kernel_internal::sysmem_carving_stats(&after, &chunks_read);
    EXPECT_GT(chunks_read, chunks_before);
    object_free(other);
    nox_kernel_internal::sysmem_carving_stats(&after, &chunks_after);
    // Once other is freed, the chunk count is back where it was before its read.
    EXPECT_EQ(chunks_after, chunks_before);

    // A text beyond 512 KB is read from the heap: its tree is not carved.
    std::string huge = "<r>" + std::string(600 * 1024, 'x') + "<a/></r>";
    nox_kernel_internal::sysmem_carving_stats(&before, &chunks_before);
    other = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
    ASSERT_EQ(xmltree_document_read_frombuffer(other, huge.data(), (long)huge.size()), 0);
    nox_kernel_internal::sysmem_carving_stats(&after, &chunks_read);
    EXPECT_EQ(after, before);
    object_free(other);
}

// by_name_desc is defined further down and needed by the next test.
long by_name_desc(void *a, void *b);

// A read links each node into its parent's list through room in the node's own block: every
// tree operation must still move, replace, remove, sort and free such nodes as any other, and
// a node moved out keeps living when the tree it was read into is freed.
TEST_F(XmlTree, ReadNodesMoveReplaceSortAndOutliveTheirDocument)
{
    ASSERT_EQ(parse("<r><a k=\"1\" j=\"2\">x<b/>y</a><c/><!--n--><d>z</d></r><!--after-->"), 0);
    EXPECT_EQ(shape(&doc->d_node), "r[a[t\"x\",b[],t\"y\"],c[],c\"n\",d[t\"z\"]],c\"after\"");
    t_xmltree_node *r = root();
    t_xmltree_node *a = r->n_firstchild;
    // a and b are held before anything moves. b is the element between the two text nodes of a.
    t_xmltree_node *b = a->n_firstchild->n_nextsibling;

    auto *other = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
    ASSERT_NE(other, nullptr);
    t_xmltree_node *keep = node(xmltree_document_createelement(other, gensym("keep")));
    ASSERT_EQ(xmltree_node_appendchild(&other->d_node, keep), keep);

    // Moved to another document's tree, replaced, removed, attributes replaced and removed.
    ASSERT_EQ(xmltree_node_appendchild(keep, a), a);
    ASSERT_EQ(xmltree_node_appendchild(keep, b), b);
    t_xmltree_node *n = node(elem("n"));
    // The new node comes first and the replaced child last. After a left, r's first child is c.
    ASSERT_EQ(xmltree_node_replacechild(r, n, r->n_firstchild), n); // c goes
    EXPECT_EQ(xmltree_node_removechild(r, r->n_lastchild), 0);      // d goes
    auto *ae = reinterpret_cast<t_xmltree_element *>(a);
    // Setting an existing attribute answers 0; the next lines remove j and then put a fresh k node
    // in place of the old one.
    EXPECT_EQ(xmltree_element_setattribute_long(ae, gensym("k"), 5), 0);
    EXPECT_EQ(xmltree_element_removeattribute(ae, gensym("j")), 0);
    t_xmltree_attribute *k = xmltree_document_createattribute(doc, gensym("k"));
    xmltree_node_setnodevalasstring(&k->a_node, "7");
    EXPECT_EQ(xmltree_element_setattributenode(ae, k), k);
    EXPECT_EQ(shape(&doc->d_node), "r[n[],c\"n\"],c\"after\"");
    // Sorting r's children (an element and a comment) leaves this shape unchanged.
    EXPECT_EQ(xmltree_node_sortchildnodes(r, nox_kernel_internal::as_method(by_name_desc)), 0);
    EXPECT_EQ(shape(&doc->d_node), "r[n[],c\"n\"],c\"after\"");

    // Freeing doc frees r and what remains under it; a and b now belong to other's tree and must
    // survive.
    object_free(doc);
    doc = nullptr;
    EXPECT_EQ(shape(&other->d_node), "keep[a[t\"x\",t\"y\"],b[]]");
    // The value 7 comes from the attribute node set above, which replaced the 5.
    EXPECT_EQ(xmltree_element_getattribute_long(ae, gensym("k")), 7);
    // Only k is left, since j was removed.
    EXPECT_EQ(linklist_getsize(a->n_attributes), 1);
    object_free(other);
}

TEST_F(XmlTree, LongTextAndAttributeValuesSurviveWhole)
{
    std::string big(100 * 1024, 'x');
    // Every 997th character differs, so a dropped or repeated piece of the text would change the
    // comparison.
    for (size_t i = 0; i < big.size(); i += 997)
        big[i] = 'a' + (char)(i % 26);
    std::string attr(20000, 'v');
    ASSERT_EQ(parse("<t k=\"" + attr + "\">" + big + "</t>"), 0);
    auto kids = children(root());
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(text(kids[0]), big);
    t_symbol *v = xmltree_element_getattribute_sym(reinterpret_cast<t_xmltree_element *>(root()), gensym("k"));
    EXPECT_EQ(strlen(v->name), attr.size());
    // ... and are written whole.
    std::string out = written();
    EXPECT_NE(out.find("k=\"" + attr + "\""), std::string::npos);
    // In the normal layout a text child sits on its own line, indented by one tab.
    EXPECT_NE(out.find("\t" + big + "\n"), std::string::npos);
}

TEST_F(XmlTree, DeclarationSetsTheHeaderOnlyForTheExactLowerCaseNames)
{
    struct Case {
        const char *decl;
        long header;
        const char *encoding;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0, "utf-8"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", 1, "utf-8"},
        {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", 1, "iso-8859-1"},
        {"<?xml version=\"1.0\"?>", 1, "utf-8"},
        {"", 0, "utf-8"},
    };
    // Per the rows, d_header stays 0 after a declaration of exactly "UTF-8" or after no
    // declaration, and becomes 1 otherwise. d_encoding always ends up lower case, so "UTF-8" is
    // stored as utf-8.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.decl);
        auto *d = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
        std::string t = std::string(c.decl) + "<a/>";
        EXPECT_EQ(xmltree_document_read_frombuffer(d, t.data(), (long)t.size()), 0);
        EXPECT_EQ(d->d_header, c.header);
        EXPECT_EQ(d->d_encoding, gensym(c.encoding));
        object_free(d);
    }
}

TEST_F(XmlTree, Latin1DocumentReadAndWrittenBackKeepsItsCharacters)
{
    // "café" in ISO-8859-1, declared as such.
    std::string in = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a t=\"caf\xe9\">caf\xe9</a>";
    ASSERT_EQ(parse(in), 0);
    // The tree holds the text in UTF-8, whatever encoding the input declared.
    EXPECT_EQ(text(root()->n_firstchild), "caf\xc3\xa9");
    // Read again into a document that already says ISO-8859-1: converted once, not twice.
    auto *d = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
    // The document already names ISO-8859-1 before the read, yet the text comes out with the same
    // bytes as above.
    xmltree_document_createheader(d, gensym("iso-8859-1"));
    ASSERT_EQ(xmltree_document_read_frombuffer(d, in.data(), (long)in.size()), 0);
    EXPECT_EQ(text(d->d_node.n_firstchild->n_firstchild), "caf\xc3\xa9");
    object_free(d);
}

TEST_F(XmlTree, CommentsProcessingInstructionAndEntities)
{
    ASSERT_EQ(parse("<?xml-stylesheet href=\"a.css\"?><!DOCTYPE r [<!ENTITY w \"world\">]>"
                    "<!-- top --><r>hello &w;</r>"),
              0);
    // The processing instruction and the DOCTYPE make no children: only the comment and r remain,
    // and the declared entity w is expanded inside r.
    auto kids = children(&doc->d_node);
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0]->n_nodetype, gensym("comment"));
    EXPECT_EQ(text(kids[0]), " top ");
    EXPECT_EQ(text(kids[1]->n_firstchild), "hello world");
    // The processing instruction before the root is recorded on the document in d_pi, d_pitarget
    // and d_pidata.
    EXPECT_EQ(doc->d_pi, 1);
    EXPECT_EQ(doc->d_pitarget, gensym("xml-stylesheet"));
    EXPECT_EQ(doc->d_pidata, gensym("href=\"a.css\""));
}

TEST_F(XmlTree, ParseErrorsPostOffsetReasonAndLine)
{
    EXPECT_EQ(parse("<a>\n<b>\n</a>"), -1);
    auto lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "error: xmltree_document: error reading buffer at byte offset 10 / mismatched tag");
    EXPECT_EQ(lines[1], "error: line (3): a>"); // the text from the offset expat names
    // The nodes made before the error stay.
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(root()->n_nodename, gensym("a"));

    // Nesting without end is refused before it can exhaust the stack.
    std::string deep;
    // Five thousand unclosed openings exceed the nesting limit, and the read is refused with a
    // message rather than recursing.
    for (int i = 0; i < 5000; ++i)
        deep += "<d>";
    auto *d = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
    EXPECT_EQ(xmltree_document_read_frombuffer(d, deep.data(), (long)deep.size()), -1);
    EXPECT_TRUE(nox_test_console_contains("elements nested too deeply"));
    ASSERT_NE(d->d_node.n_firstchild, nullptr); // the elements read before the refusal stay
    // The elements kept after the refusal are still linked to the document node.
    EXPECT_EQ(d->d_node.n_firstchild->n_parentnode, &d->d_node);
    object_free(d);
}

TEST_F(XmlTree, ReadingAFileNamesItInErrorsAndKeepsNameAndFolder)
{
    // mkdtemp replaces the X's with a unique name and creates the folder.
    char dir[] = "/tmp/xmltree_readXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string good = std::string(dir) + "/good.xml", bad = std::string(dir) + "/bad.xml";
    // The file uses CRLF line endings, yet the written form below has plain LF and tab
    // indentation.
    std::ofstream(good) << "<a>\r\n<b x=\"1\"/>\r\n</a>\r\n";
    std::ofstream(bad) << "<a>\n<b>";
    t_atom a;
    atom_setsym(&a, gensym(good.c_str()));
    EXPECT_EQ(xmltree_document_read(doc, nullptr, 1, &a), 0);
    // d_filename holds the bare file name, and d_path is set to a nonzero value.
    EXPECT_EQ(doc->d_filename, gensym("good.xml"));
    EXPECT_NE(doc->d_path, 0);
    EXPECT_EQ(written(), "<a>\n\t<b x=\"1\" />\n</a>\n");
    // Reading again replaces the children.
    EXPECT_EQ(xmltree_document_read(doc, nullptr, 1, &a), 0);
    EXPECT_EQ(children(&doc->d_node).size(), 1u);

    nox_test_console_clear();
    atom_setsym(&a, gensym(bad.c_str()));
    EXPECT_EQ(xmltree_document_read(doc, nullptr, 1, &a), -1);
    auto lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "error: xmltree_document: error reading file " + bad +
                            " at byte offset 7 / no element found");
    EXPECT_EQ(lines[1], "error: line (2): ");

    atom_setsym(&a, gensym((std::string(dir) + "/missing.xml").c_str()));
    // A file that does not exist also answers -1.
    EXPECT_EQ(xmltree_document_read(doc, nullptr, 1, &a), -1);
    unlink(good.c_str());
    unlink(bad.c_str());
    rmdir(dir);
}

// ---- tree operations ----

TEST_F(XmlTree, InsertReplaceRemoveKeepSiblingLinks)
{
    t_xmltree_node *p = node(elem("p"));
    t_xmltree_node *a = node(elem("a")), *b = node(elem("b")), *c = node(elem("c"));
    ASSERT_EQ(xmltree_node_appendchild(p, a), a);
    ASSERT_EQ(xmltree_node_appendchild(p, c), c);
    // insertbefore takes the parent, the new node and the reference child, in that order.
    ASSERT_EQ(xmltree_node_insertbefore(p, b, c), b);
    // order reads the names forward through the next links and backward through the previous
    // links. Any disagreement means a link was left stale.
    auto order = [&] {
        std::string s;
        for (t_xmltree_node *x : children(p))
            s += x->n_nodename->name;
        std::string back;
        for (t_xmltree_node *x = p->n_lastchild; x; x = x->n_previoussibling)
            back.insert(0, x->n_nodename->name);
        EXPECT_EQ(s, back) << "forward and backward links disagree";
        return s;
    };
    EXPECT_EQ(order(), "abc");
    EXPECT_EQ(xmltree_node_haschildnodes(p), 1);

    // Removing the middle child re-links the first to the third.
    EXPECT_EQ(xmltree_node_removechild(p, b), 0);
    EXPECT_EQ(a->n_nextsibling, c);
    EXPECT_EQ(c->n_previoussibling, a);
    EXPECT_EQ(order(), "ac");

    // Insert before no reference (or a stranger) puts the child first.
    t_xmltree_node *z = node(elem("z"));
    t_xmltree_node *stranger = node(elem("s"));
    // Because stranger is not a child of p, z is inserted as p's first child.
    xmltree_node_insertbefore(p, z, stranger);
    EXPECT_EQ(order(), "zac");
    EXPECT_EQ(p->n_firstchild, z);

    t_xmltree_node *r = node(elem("r"));
    EXPECT_EQ(xmltree_node_replacechild(p, r, a), r);
    EXPECT_EQ(order(), "zrc");
    EXPECT_EQ(r->n_parentnode, p);

    // A node that is not a child is neither removed nor freed.
    EXPECT_EQ(xmltree_node_removechild(p, stranger), -1);
    EXPECT_EQ(stranger->n_nodename, gensym("s"));

    // Afterwards both ends of p's child list are null, and haschildnodes answers 0.
    EXPECT_EQ(xmltree_node_removeallchildren(p), 0);
    EXPECT_EQ(p->n_firstchild, nullptr);
    EXPECT_EQ(p->n_lastchild, nullptr);
    EXPECT_EQ(xmltree_node_haschildnodes(p), 0);
    // p and stranger were never put under doc, so the test frees them itself.
    object_free(stranger);
    object_free(p);
}

TEST_F(XmlTree, MovingANodeDetachesItAndCyclesAreRefused)
{
    t_xmltree_node *p = node(elem("p")), *q = node(elem("q")), *x = node(elem("x"));
    xmltree_node_appendchild(&doc->d_node, p);
    xmltree_node_appendchild(&doc->d_node, q);
    xmltree_node_appendchild(p, x);
    // Appending to another parent moves it: one owner, no double free at the end.
    EXPECT_EQ(xmltree_node_appendchild(q, x), x);
    EXPECT_EQ(p->n_firstchild, nullptr);
    EXPECT_EQ(q->n_firstchild, x);
    EXPECT_EQ(x->n_parentnode, q);
    // A node cannot become a child of itself or of its own descendant.
    EXPECT_EQ(xmltree_node_appendchild(x, q), nullptr);
    EXPECT_EQ(xmltree_node_appendchild(x, x), nullptr);
    EXPECT_EQ(xmltree_node_insertbefore(x, &doc->d_node, nullptr), nullptr);
    EXPECT_EQ(q->n_parentnode, &doc->d_node);
}

TEST_F(XmlTree, ElementsByTagNameStartWithTheNodeItself)
{
    // The root n holds a, which holds an n, and a second n, which holds an n. A search for "n"
    // from the root therefore finds four, the root first.
    ASSERT_EQ(parse("<n><a><n/></a><n><n/></n></n>"), 0);
    auto *r = reinterpret_cast<t_xmltree_element *>(root());
    t_linklist *l = xmltree_element_getelementsbytagname(r, gensym("n"));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(linklist_getsize(l), 4);
    EXPECT_EQ(linklist_getindex(l, 0), r);
    // Freeing the result list leaves its nodes alone; the root is still there below.
    object_free(l); // refers to the nodes only
    // A search that matches nothing answers nullptr, not an empty list.
    EXPECT_EQ(xmltree_element_getelementsbytagname(r, gensym("none")), nullptr);
    // Only direct children count here, so one n is found.
    l = xmltree_element_getchildrenbytagname(r, gensym("n"));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(linklist_getsize(l), 1);
    object_free(l);
    l = xmltree_document_getelementsbytagname(doc, gensym("a"));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(linklist_getsize(l), 1);
    object_free(l);
    EXPECT_EQ(root()->n_nodename, gensym("n"));
}

// by_name_desc answers 1 when a's name compares equal to or greater than b's. With the sort below
// this orders b, c, a as c, b, a.
long by_name_desc(void *a, void *b)
{
    return strcmp(static_cast<t_xmltree_node *>(a)->n_nodename->name,
                  static_cast<t_xmltree_node *>(b)->n_nodename->name) >= 0;
}

TEST_F(XmlTree, SortingChildrenRelinksThem)
{
    ASSERT_EQ(parse("<r><b/><c/><a/></r>"), 0);
    EXPECT_EQ(xmltree_node_sortchildnodes(root(), nox_kernel_internal::as_method(by_name_desc)), 0);
    std::string s;
    for (t_xmltree_node *c = root()->n_firstchild; c; c = c->n_nextsibling)
        s += c->n_nodename->name;
    EXPECT_EQ(s, "cba");
    EXPECT_EQ(root()->n_lastchild->n_nodename, gensym("a"));
    EXPECT_EQ(root()->n_lastchild->n_previoussibling->n_nodename, gensym("b"));
    // Sorting an element that has no children answers -1.
    EXPECT_EQ(xmltree_node_sortchildnodes(root()->n_firstchild, nox_kernel_internal::as_method(by_name_desc)), -1);
}

TEST_F(XmlTree, NodeMessagesReachTheFunctions)
{
    // object_method reaches the same functions through message names; createelement takes the
    // element name as a symbol.
    auto *e = static_cast<t_xmltree_node *>(object_method(doc, gensym("createelement"), gensym("m")));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->n_nodename, gensym("m"));
    EXPECT_EQ(object_method(doc, gensym("appendchild"), e), e);
    // The answer of haschildnodes comes back as a pointer and is cast to a number.
    EXPECT_EQ((long)(t_ptr_int)object_method(doc, gensym("haschildnodes")), 1);
    // createtextnode receives its text as a C string passed as a pointer.
    auto *t = object_method(doc, gensym("createtextnode"), (void *)"hi");
    object_method(e, gensym("appendchild"), t);
    EXPECT_EQ(written(), "<m>\n\thi\n</m>\n");
    EXPECT_EQ(object_attr_getsym(e, gensym("nodename")), gensym("m"));
    EXPECT_EQ(object_attr_getsym(e, gensym("tagname")), gensym("m"));
    EXPECT_EQ(object_attr_getobj(e, gensym("firstchild")), t);
    // The length attribute of the text node counts the two bytes of "hi".
    EXPECT_EQ(object_attr_getlong(t, gensym("length")), 2);

    // "nodevalue" is read and set through the value functions.
    t_atom in[2];
    atom_setlong(in, 3);
    atom_setsym(in + 1, gensym("z"));
    // Two atoms, the number 3 and the symbol z, become the value; the long getter reads the first.
    EXPECT_EQ(object_attr_setvalueof(e, gensym("nodevalue"), 2, in), 0);
    EXPECT_EQ(xmltree_node_getnodevalue_long(e), 3);
    xmltree_node_setnodevalasstring(e, "4 w");
    long ac = 0;
    t_atom *av = nullptr;
    // The string "4 w" reads back as two atoms, a long and a symbol. av is allocated by the call
    // and freed below.
    ASSERT_EQ(object_attr_getvalueof(e, gensym("nodevalue"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(av), 4);
    EXPECT_EQ(atom_getsym(av + 1), gensym("w"));
    sysmem_freeptr(av);
}

// ---- attributes and values ----

TEST_F(XmlTree, SetAttributeAndAttributeNodes)
{
    t_xmltree_element *e = elem("e");
    t_atom v;
    atom_setlong(&v, 5);
    // A new name: -1, and the attribute is there.
    EXPECT_EQ(xmltree_element_setattribute(e, gensym("n"), 1, &v), -1);
    EXPECT_EQ(xmltree_element_getattribute_long(e, gensym("n")), 5);
    // An existing name: the result of setting the value.
    atom_setlong(&v, 6);
    // For an existing name it answers the result of setting the value, 0 here.
    EXPECT_EQ(xmltree_element_setattribute(e, gensym("n"), 1, &v), 0);
    long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(xmltree_element_getattribute(e, gensym("n"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 6);
    sysmem_freeptr(av);
    // A missing attribute makes getattribute answer -1.
    EXPECT_EQ(xmltree_element_getattribute(e, gensym("missing"), &ac, &av), -1);

    // A second attribute node of a name replaces the first.
    t_xmltree_attribute *a1 = xmltree_document_createattribute(doc, gensym("k"));
    t_xmltree_attribute *a2 = xmltree_document_createattribute(doc, gensym("k"));
    xmltree_element_setattributenode(e, a1);
    xmltree_element_setattributenode(e, a2);
    // a2 took the place of a1, so e holds n and k.
    EXPECT_EQ(linklist_getsize(e->e_node.n_attributes), 2); // n and k
    EXPECT_EQ(xmltree_element_getattributenode(e, gensym("k")), a2);

    EXPECT_EQ(xmltree_element_removeattribute(e, gensym("k")), 0);
    // The second remove finds no k and answers -1.
    EXPECT_EQ(xmltree_element_removeattribute(e, gensym("k")), -1);
    EXPECT_EQ(xmltree_element_getattributenode(e, gensym("k")), nullptr);
    EXPECT_EQ(linklist_getsize(e->e_node.n_attributes), 1);
    // e was never put into a tree, so the test frees it.
    object_free(e);
}

TEST_F(XmlTree, TextValueReadAsAtomsAndTypedAccessors)
{
    ASSERT_EQ(parse("<e v=\"1 2.5 x\"/>"), 0);
    auto *e = reinterpret_cast<t_xmltree_element *>(root());
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(xmltree_element_getattribute(e, gensym("v"), &ac, &av), 0);
    // The text "1 2.5 x" is split into a long, a float and a symbol.
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(av[0].type, atomtype_long);
    EXPECT_EQ(av[1].type, atomtype_float);
    EXPECT_EQ(av[2].type, atomtype_sym);
    EXPECT_EQ(atom_getsym(av + 2), gensym("x"));
    sysmem_freeptr(av);

    t_atom_long longs[8] = {};
    float floats[8] = {};
    t_symbol *syms[8] = {};
    // The array getters answer how many values there are (3) while copying no more than asked.
    // Asked for 2, they leave longs[2] at its initial 0.
    EXPECT_EQ(xmltree_element_getattribute_long_array(e, gensym("v"), 2, longs), 3);
    EXPECT_EQ(longs[0], 1);
    EXPECT_EQ(longs[1], 2);
    EXPECT_EQ(longs[2], 0) << "copies at most the given number";
    EXPECT_EQ(xmltree_element_getattribute_float_array(e, gensym("v"), 8, floats), 3);
    EXPECT_FLOAT_EQ(floats[1], 2.5f);
    EXPECT_EQ(xmltree_element_getattribute_sym_array(e, gensym("v"), 8, syms), 3);
    EXPECT_EQ(syms[2], gensym("x"));

    // Missing attributes and values: 0, 0.0, the empty symbol.
    EXPECT_EQ(xmltree_element_getattribute_long(e, gensym("none")), 0);
    EXPECT_EQ(xmltree_element_getattribute_float(e, gensym("none")), 0.0f);
    EXPECT_EQ(xmltree_element_getattribute_sym(e, gensym("none")), gensym(""));
    EXPECT_EQ(xmltree_node_getnodevalue_long(&e->e_node), 0);
    EXPECT_EQ(xmltree_node_getnodevalue_sym(&e->e_node), gensym(""));

    // Setters of every type, one row each: written form and typed read-back.
    t_atom_long lv[3] = {1, -2, 3};
    float fv[2] = {1.0f, 2.5f};
    t_symbol *sv[2] = {gensym("a"), gensym("b")};
    t_xmltree_node *n = node(elem("n"));
    struct Row {
        std::function<void()> set;
        const char *text;
    } rows[] = {
        {[&] { xmltree_node_nodevalue_long(n, 42); }, "42"},
        {[&] { xmltree_node_nodevalue_float(n, 2.5f); }, "2.5"},
        {[&] { xmltree_node_nodevalue_sym(n, gensym("s")); }, "s"},
        {[&] { xmltree_node_nodevalue_long_array(n, 3, lv); }, "1 -2 3"},
        {[&] { xmltree_node_nodevalue_float_array(n, 2, fv); }, "1. 2.5"},
        {[&] { xmltree_node_nodevalue_sym_array(n, 2, sv); }, "a b"},
        {[&] { xmltree_element_setattribute_float(e, gensym("f"), 0.25f); xmltree_node_nodevalue_sym(n, xmltree_element_getattribute_sym(e, gensym("f"))); }, ""},
    };
    for (const Row &r : rows) {
        // Each row sets n's value; getnodevalasstring then allocates the text, because t starts
        // null and size 0.
        r.set();
        long size = 0;
        char *t = nullptr;
        ASSERT_EQ(xmltree_node_getnodevalasstring(n, &size, &t), 0);
        // The last row expects no particular text, as its value is the float attribute's text
        // form; only the size check runs for it.
        if (*r.text) {
            EXPECT_STREQ(t, r.text);
        }
        // size counts the terminator, so "42" gives 3.
        EXPECT_EQ(size, (long)strlen(t) + 1);
        sysmem_freeptr(t);
    }
    // The float attribute still reads back as 0.25 after its text was copied.
    EXPECT_EQ(xmltree_element_getattribute_float(e, gensym("f")), 0.25f);

    // Arrays longer than the limit are cut at it.
    std::vector<t_atom_long> many(3000, 7);
    xmltree_node_nodevalue_long_array(n, (long)many.size(), many.data());
    // 3000 values are stored up to XMLTREE_MAX_VALUES. Asking for 0 values with a null buffer
    // answers the stored count.
    EXPECT_EQ(xmltree_node_getnodevalue_long_array(n, 0, nullptr), XMLTREE_MAX_VALUES);
    object_free(n);
}

TEST_F(XmlTree, ValueAsStringIntoACallersBuffer)
{
    t_xmltree_node *n = node(elem("n"));
    xmltree_node_setnodevalasstring(n, "abcdef");
    char buf[4];
    char *p = buf;
    long size = sizeof buf;
    // size gives the room in the caller's buffer on entry. Four bytes take "abc" and the
    // terminator, and size stays 4.
    ASSERT_EQ(xmltree_node_getnodevalasstring(n, &size, &p), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(size, 4);
    // No value reads as the empty text.
    t_xmltree_node *m = node(elem("m"));
    // Size 0 and a null pointer make the call allocate. An element without a value gives "" with
    // size 1.
    size = 0;
    char *t = nullptr;
    ASSERT_EQ(xmltree_node_getnodevalasstring(m, &size, &t), 0);
    EXPECT_STREQ(t, "");
    EXPECT_EQ(size, 1);
    sysmem_freeptr(t);
    object_free(n);
    object_free(m);
}

TEST_F(XmlTree, AtomValuesAsText)
{
    struct Case {
        std::vector<t_atom> atoms;
        const char *text;
    };
    auto L = [](t_atom_long v) { t_atom a; atom_setlong(&a, v); return a; };
    auto F = [](double v) { t_atom a; atom_setfloat(&a, v); return a; };
    auto S = [](const char *s) { t_atom a; atom_setsym(&a, gensym(s)); return a; };
    auto K = [](short type, t_atom_long v) { t_atom a; a.type = type; a.value.w_long = v; return a; };
    t_atom dsym;
    dsym.type = atomtype_dollsym;
    dsym.value.w_sym = gensym("x");
    // Per the rows: a comma sticks to the atom before it and is followed by a space, a semicolon
    // becomes a plain separator, a float 1.0 is written "1.", dollars are written as $3 and $x,
    // and no atoms give "".
    Case cases[] = {
        {{L(1), K(atomtype_comma, 0), L(2)}, "1, 2"},
        {{F(1.0)}, "1."},
        {{F(2.5), F(-0.125)}, "2.5 -0.125"},
        {{S("a"), K(atomtype_semicolon, 0), S("b")}, "a b"},
        {{K(atomtype_dollar, 3), dsym}, "$3 $x"},
        {{L(7), K(atomtype_comma, 0)}, "7,"},
        {{}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(xmltree_detail::atoms_text((long)c.atoms.size(), c.atoms.data()), c.text);
    t_atom o;
    atom_setobj(&o, doc);
    // An object atom is written as its class name.
    EXPECT_EQ(xmltree_detail::atoms_text(1, &o), "xmltree_document");
}

// ---- character data ----

TEST_F(XmlTree, CharacterDataOperations)
{
    struct Case {
        const char *start;
        std::function<t_noxerr(t_xmltree_charnode *)> op;
        t_noxerr err;
        const char *after;
    } cases[] = {
        {"hello", [](t_xmltree_charnode *c) { return xmltree_charnode_appenddata(c, " you"); }, 0, "hello you"},
        {"hello", [](t_xmltree_charnode *c) { return xmltree_charnode_insertdata(c, 0, ">"); }, 0, ">hello"},
        {"hello", [](t_xmltree_charnode *c) { return xmltree_charnode_insertdata(c, 5, "!"); }, 0, "hello!"},
        {"hello", [](t_xmltree_charnode *c) { return xmltree_charnode_insertdata(c, 6, "!"); }, NOX_ERR_GENERIC, "hello"},
        {"hello", [](t_xmltree_charnode *c) { return xmltree_charnode_deletedata(c, 1, 3); }, 0, "ho"},
        {"hello", [](t_xmltree_charnode *c) { return xmltree_charnode_deletedata(c, 2, 99); }, 0, "he"},
        {"hello", [](t_xmltree_charnode *c) { return xmltree_charnode_deletedata(c, -1, 1); }, NOX_ERR_GENERIC, "hello"},
        {"hello", [](t_xmltree_charnode *c) { return xmltree_charnode_replacedata(c, 1, 1, "EE"); }, 0, "hEEllo"},
        {"hello", [](t_xmltree_charnode *c) { return xmltree_charnode_replacedata(c, 0, 5, ""); }, 0, ""},
        // A short text lies in the node's own block, a longer one in a block of its own: texts
        // crossing that size in both directions keep every byte.
        {"0123456789012345678901234567890", [](t_xmltree_charnode *c) { return xmltree_charnode_appenddata(c, "x"); },
         0, "0123456789012345678901234567890x"},
        {"012345678901234567890123456789", [](t_xmltree_charnode *c) { return xmltree_charnode_appenddata(c, "x"); },
         0, "012345678901234567890123456789x"},
        {"short", [](t_xmltree_charnode *c) { return xmltree_charnode_appenddata(c, " and then a good deal longer"); },
         0, "short and then a good deal longer"},
        {"a text of more than thirty-two bytes",
         [](t_xmltree_charnode *c) { return xmltree_charnode_replacedata(c, 1, 99, ""); }, 0, "a"},
        {"a text of more than thirty-two bytes",
         [](t_xmltree_charnode *c) { return xmltree_charnode_appenddata(c, ", and more"); }, 0,
         "a text of more than thirty-two bytes, and more"},
        {"hi", [](t_xmltree_charnode *c) { return xmltree_charnode_insertdata(c, 1, c->c_data); }, 0, "hhii"},
        {"a text of more than thirty-two bytes",
         [](t_xmltree_charnode *c) { return xmltree_charnode_replacedata(c, 0, 99, c->c_data + 31); }, 0, "bytes"},
    };
    for (const Case &c : cases) {
        t_xmltree_text *t = xmltree_document_createtextnode(doc, c.start);
        EXPECT_EQ(c.op(t), c.err);
        EXPECT_STREQ(t->c_data, c.after);
        // c_length must always match the terminated text.
        EXPECT_EQ(t->c_length, (long)strlen(c.after));
        object_free(t);
    }
    t_xmltree_text *t = xmltree_document_createtextnode(doc, "hello");
    char *sub = nullptr;
    // substringdata allocates its result; a count running past the end is clipped, so (3, 100)
    // gives "lo".
    EXPECT_EQ(xmltree_charnode_substringdata(t, 1, 3, &sub), 0);
    EXPECT_STREQ(sub, "ell");
    sysmem_freeptr(sub);
    EXPECT_EQ(xmltree_charnode_substringdata(t, 3, 100, &sub), 0);
    EXPECT_STREQ(sub, "lo");
    sysmem_freeptr(sub);
    // An offset of 6 lies beyond the five-byte "hello" and answers nonzero.
    EXPECT_NE(xmltree_charnode_substringdata(t, 6, 1, &sub), 0);
    // splittext answers 0 and leaves t holding "hello" unchanged.
    EXPECT_EQ(xmltree_text_splittext(t, 2), 0);
    EXPECT_STREQ(t->c_data, "hello");
    object_free(t);
}

// A short attribute value lies in the attribute's own block, a longer one in a block of its own:
// values that change between the two, to atoms and back, or to the value itself stay whole.
TEST_F(XmlTree, AttributeValuesOfEverySizeReplaceEachOther)
{
    // s starts with a short value and l with a long one, so each attribute starts on a different
    // side of the size limit.
    ASSERT_EQ(parse("<r s=\"v\" l=\"a value longer than the thirty-two bytes\"/>"), 0);
    auto *r = reinterpret_cast<t_xmltree_element *>(root());
    const std::string longer = "another value well beyond thirty-two bytes";
    for (const char *name : {"s", "l"}) {
        SCOPED_TRACE(name);
        t_xmltree_attribute *a = xmltree_element_getattributenode(r, gensym(name));
        ASSERT_NE(a, nullptr);
        // The values cross the limit both ways: 1 byte, beyond 32, 31, 32 and empty.
        for (const std::string &v : {std::string("x"), longer, std::string(31, 'y'), std::string(32, 'z'),
                                     std::string()}) {
            ASSERT_EQ(xmltree_node_setnodevalasstring(&a->a_node, v.c_str()), 0);
            EXPECT_EQ(xmltree_detail::value_text(&a->a_node), v);
            // Set to itself: the text handed over is the value being replaced.
            ASSERT_EQ(xmltree_node_setnodevalasstring(&a->a_node, a->a_node.n_valuetext), 0);
            EXPECT_EQ(xmltree_detail::value_text(&a->a_node), v);
        }
        // A long value turns the attribute into atoms; the string setter below must turn it back
        // into text.
        EXPECT_EQ(xmltree_element_setattribute_long(r, gensym(name), 12), 0);
        EXPECT_EQ(xmltree_element_getattribute_long(r, gensym(name)), 12);
        ASSERT_EQ(xmltree_node_setnodevalasstring(&a->a_node, "back"), 0);
        EXPECT_EQ(xmltree_detail::value_text(&a->a_node), "back");
    }
    // Both attributes end as "back", written on one line after the element name.
    EXPECT_EQ(written(), "<r s=\"back\" l=\"back\" />\n");
}

// ---- writing ----

TEST_F(XmlTree, NormalLayoutRootItemHello)
{
    // createheader makes the written form begin with a standalone declaration and a blank line.
    xmltree_document_createheader(doc, gensym("utf-8"));
    t_xmltree_element *r = elem("root"), *item = elem("item");
    xmltree_node_appendchild(&doc->d_node, node(r));
    xmltree_node_appendchild(node(r), node(item));
    xmltree_element_setattribute_long(item, gensym("id"), 1);
    xmltree_node_appendchild(node(item), node(xmltree_document_createtextnode(doc, "hello")));
    std::istringstream lines(written());
    std::vector<std::string> expect = {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>",
                                       "",
                                       "<root>",
                                       "\t<item id=\"1\">",
                                       "\t\thello",
                                       "\t</item>",
                                       "</root>"};
    std::string line;
    for (const std::string &e : expect) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, e);
    }
    // Nothing follows the closing root tag.
    EXPECT_FALSE(std::getline(lines, line));
    char *h = nullptr;
    // gen_header allocates the header text, ending with two newlines, for the caller to free.
    xmltree_document_gen_header(doc, &h);
    EXPECT_STREQ(h, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n");
    sysmem_freeptr(h);
}

TEST_F(XmlTree, NormalLayoutPieces)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"<br/>", "<br />\n"},
        {"<p>  first line  \n\n   second\tline\t\n  </p>", "<p>\n\tfirst line\n\tsecond\tline\n</p>\n"},
        {"<p>   \n\t </p>", "<p>\n</p>\n"},
        {"<a q='say \"hi\" &amp; &lt;go&gt;'>x &lt; y</a>",
         "<a q=\"say &quot;hi&quot; &amp; &lt;go&gt;\">\n\tx &lt; y\n</a>\n"},
        {"<a t=\"1&#10;2&#9;3\"/>", "<a t=\"1&#10;2&#9;3\" />\n"},
        {"<a><![CDATA[x < y]]><!--note--></a>", "<a>\n\t<![CDATA[x < y]]>\n\t<!--note-->\n</a>\n"},
        {"<a><![CDATA[1]]]]><![CDATA[>2]]></a>", "<a>\n\t<![CDATA[1]]]]>\n\t<![CDATA[>2]]>\n</a>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        xmltree_node_removeallchildren(&doc->d_node);
        ASSERT_EQ(parse(c.in), 0);
        EXPECT_EQ(written(), c.out);
    }
}

TEST_F(XmlTree, CommentsAndCdataThatCannotBeWrittenRawStillParseBack)
{
    // A CDATA text holding "]]>" is written as several sections split between "]]" and ">". A
    // comment gets a space between hyphens that would form "--" and before a hyphen that would
    // meet the closing "-->".
    struct Case {
        bool comment;
        const char *data;
        const char *written;
        std::vector<std::string> readback;
    } cases[] = {
        {false, "a]]>b", "\t<![CDATA[a]]]]>\n\t<![CDATA[>b]]>\n", {"a]]", ">b"}},
        {false, "]]>]]>", "\t<![CDATA[]]]]>\n\t<![CDATA[>]]]]>\n\t<![CDATA[>]]>\n", {"]]", ">]]", ">"}},
        {true, "a--b", "\t<!--a- -b-->\n", {"a- -b"}},
        {true, "a---", "\t<!--a- - - -->\n", {"a- - - "}},
        {true, "-x-", "\t<!---x- -->\n", {"-x- "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        xmltree_node_removeallchildren(&doc->d_node);
        t_xmltree_node *r = node(elem("r"));
        xmltree_node_appendchild(&doc->d_node, r);
        t_xmltree_node *n = c.comment ? node(xmltree_document_createcomment(doc, c.data))
                                      : node(xmltree_document_createcdatasection(doc, c.data));
        xmltree_node_appendchild(r, n);
        std::string out = written();
        EXPECT_EQ(out, std::string("<r>\n") + c.written + "</r>\n");
        auto *d = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
        ASSERT_EQ(xmltree_document_read_frombuffer(d, out.data(), (long)out.size()), 0);
        std::vector<std::string> got;
        // Only the non-text children are collected, since the written layout adds newline and tab
        // text between them.
        for (t_xmltree_node *k = d->d_node.n_firstchild->n_firstchild; k; k = k->n_nextsibling)
            if (k->n_nodetype != gensym("text"))
                got.push_back(reinterpret_cast<t_xmltree_charnode *>(k)->c_data);
        EXPECT_EQ(got, c.readback);
        // Writing the reread document must give the same bytes as the first write.
        EXPECT_EQ(xmltree_detail::document_text(d, 0), out) << "second write differs";
        object_free(d);
    }
}

TEST_F(XmlTree, ReferencePageLayout)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"<p>See <o>x</o>.</p>", "<p>\n\tSee <o>x</o>.\n</p>\n"},
        // One visible character is text, also after a block element.
        {"<p><q/>.</p>", "<p>\n\t<q />\n\t.\n</p>\n"},
        {"<p>A (<b>b</b>) and <i>c</i>, <br/> end</p>", "<p>\n\tA (<b>b</b>) and <i>c</i>,\n\t<br />\n\tend\n</p>\n"},
        {"<p><b>x</b> <i>y</i><q/></p>", "<p>\n\t<b>x</b> <i>y</i>\n\t<q />\n</p>\n"},
        {"<p>two\n   lines <u>u</u></p>", "<p>\n\ttwo lines <u>u</u>\n</p>\n"},
        {"<d><p>x</p>\n  <p>y</p></d>", "<d>\n\t<p>\n\t\tx\n\t</p>\n\t<p>\n\t\ty\n\t</p>\n</d>\n"},
        {"<p>'<m>q</m>'</p>", "<p>\n\t'<m>q</m>'\n</p>\n"},
        {"<p>x <u>\t</u> <b> <i>z</i></b></p>", "<p>\n\tx <u> </u> <b> <i>z</i></b>\n</p>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        xmltree_node_removeallchildren(&doc->d_node);
        ASSERT_EQ(parse(c.in), 0);
        std::string out = written(XMLTREE_LAYOUT_REFPAGE);
        EXPECT_EQ(out, c.out);
        auto *d = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
        ASSERT_EQ(xmltree_document_read_frombuffer(d, out.data(), (long)out.size()), 0);
        // Reading the refpage output back and writing it again must not move anything.
        EXPECT_EQ(xmltree_detail::document_text(d, XMLTREE_LAYOUT_REFPAGE), out) << "second write differs";
        object_free(d);
    }
}

TEST_F(XmlTree, EntitiesBothWays)
{
    struct Case {
        const char *plain;
        const char *converted; // null: nothing to change
    } cases[] = {
        {"a \"b\" & <c> 'd'", "a &quot;b&quot; &amp; &lt;c&gt; 'd'"},
        {"no entities", nullptr},
        {"&&", "&amp;&amp;"},
    };
    for (const Case &c : cases) {
        long len = (long)strlen(c.plain);
        char *conv = xmltree_convert_entities(c.plain, &len);
        if (!c.converted) {
            // When nothing needs converting, the call answers nullptr rather than a copy.
            EXPECT_EQ(conv, nullptr);
            continue;
        }
        ASSERT_NE(conv, nullptr);
        EXPECT_STREQ(conv, c.converted);
        EXPECT_EQ(len, (long)strlen(c.converted));
        char *back = xmltree_unconvert_entities(conv, &len);
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back, c.plain);
        EXPECT_EQ(len, (long)strlen(c.plain));
        sysmem_freeptr(conv);
        sysmem_freeptr(back);
    }
    long len = 0;
    // len is the input length, so with 0 no byte of "<" is looked at and nothing is converted.
    EXPECT_EQ(xmltree_convert_entities("<", &len), nullptr);
    len = 9;
    // "&apos;" and "&x" are not among the four entities, so nothing is unconverted and the answer
    // is nullptr.
    EXPECT_EQ(xmltree_unconvert_entities("&apos; &x", &len), nullptr) << "only the four entities";
}

TEST_F(XmlTree, PrintAndTextSlurp)
{
    ASSERT_EQ(parse("<a k=\"v\"><b/>say \"hi\"\n\t  there</a>"), 0);
    xmltree_document_print(doc);
    auto lines = nox_test_console_take();
    // print posts start tags with their attributes, indents children by four spaces, and shows a
    // text node as "<text />".
    std::vector<std::string> expect = {"post: <a k=\"v\">", "post:     <b />", "post:     <text />", "post: </a>"};
    EXPECT_EQ(lines, expect);

    char buf[64] = "pre";
    // The text buffer is given as storage, bytes already used and capacity. Slurping appends each
    // text with a space, collapses whitespace and turns double quotes into single ones; <b/> adds
    // nothing.
    t_xmltree_textbuf tb = {buf, 3, sizeof buf};
    for (t_xmltree_node *c = root()->n_firstchild; c; c = c->n_nextsibling)
        xml_textslurp(c, &tb);
    EXPECT_STREQ(buf, "pre say 'hi' there");
    EXPECT_EQ(tb.length, (long)strlen(buf));
    char small[6] = "";
    // Six bytes hold five characters and the terminator, so the text stops at "say '", without a
    // leading space into the empty buffer.
    t_xmltree_textbuf sb = {small, 0, sizeof small};
    xml_textslurp(root()->n_lastchild, &sb);
    EXPECT_STREQ(small, "say '");
}

// ---- files ----

class XmlTreeFiles : public XmlTree {
protected:
    void SetUp() override
    {
        XmlTree::SetUp();
        // Each test gets its own temporary folder, which TearDown removes with rm -rf.
        strcpy(dir, "/tmp/xmltree_filesXXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
    }
    void TearDown() override
    {
        std::string cmd = std::string("rm -rf ") + dir;
        (void)system(cmd.c_str());
        XmlTree::TearDown();
    }
    static std::string slurp(const std::string &path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static std::string data_dir()
    {
        // The fixtures are found next to this source file, through the folder named in __FILE__.
        std::string here = __FILE__;
        return here.substr(0, here.rfind('/')) + "/data/xmltree/";
    }
    char dir[64];
};

TEST_F(XmlTreeFiles, WriteFailureAnswersMinusOneWithItsMessage)
{
    ASSERT_EQ(parse("<a/>"), 0);
    std::string bad = std::string(dir) + "/no/such/folder/x.xml";
    t_atom a;
    atom_setsym(&a, gensym(bad.c_str()));
    // A missing folder makes the write answer -1 and post that it could not open the file.
    EXPECT_EQ(xmltree_document_write(doc, nullptr, 1, &a), -1);
    EXPECT_TRUE(nox_test_console_contains("xmltree_document_write: could not open file"));
}

TEST_F(XmlTreeFiles, WritingReplacesAFileAndKeepsNameAndEncoding)
{
    ASSERT_EQ(parse("<a>caf\xc3\xa9</a>"), 0);
    std::string path = std::string(dir) + "/out.xml";
    // The old contents are longer than the new document, so the exact comparison below shows the
    // file is replaced, not overwritten in place.
    std::ofstream(path) << "old contents that are much longer than the new document will be";
    t_atom a;
    atom_setsym(&a, gensym(path.c_str()));
    EXPECT_EQ(xmltree_document_write(doc, nullptr, 1, &a), 0);
    EXPECT_EQ(slurp(path), "<a>\n\tcaf\xc3\xa9\n</a>\n");
    EXPECT_EQ(doc->d_filename, gensym("out.xml"));

    // With an ISO-8859-1 header, the refpage writer puts the declaration first and stores the
    // character as its single ISO-8859-1 byte.
    xmltree_document_createheader(doc, gensym("iso-8859-1"));
    EXPECT_EQ(xmltree_document_write_refpage(doc, nullptr, 1, &a), 0);
    std::string latin = slurp(path);
    EXPECT_EQ(latin, "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\n\n<a>\n\tcaf\xe9\n</a>\n");
    // ... and it reads back as the same text.
    auto *d = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
    EXPECT_EQ(xmltree_document_read(d, nullptr, 1, &a), 0);
    // Reading the file back gives UTF-8 again. The text keeps the newline and tab that the written
    // layout put around it.
    EXPECT_EQ(text(d->d_node.n_firstchild->n_firstchild), "\n\tcaf\xc3\xa9\n");
    object_free(d);
}

TEST_F(XmlTreeFiles, FixturesMatchGoldenFilesAndRewriteIdentically)
{
    // Each fixture is read from data/xmltree, written in both layouts and compared with its golden
    // file. The written file is then read again and rendered to the same bytes.
    const char *fixtures[] = {"refpage", "settings", "mixed"};
    struct Layout {
        long flag;
        const char *suffix;
    } layouts[] = {{0, ".normal.xml"}, {XMLTREE_LAYOUT_REFPAGE, ".refpage.xml"}};
    for (const char *name : fixtures) {
        std::string in = slurp(data_dir() + name + ".xml");
        ASSERT_FALSE(in.empty()) << name;
        for (const Layout &l : layouts) {
            SCOPED_TRACE(std::string(name) + l.suffix);
            auto *d = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
            ASSERT_EQ(xmltree_document_read_frombuffer(d, in.data(), (long)in.size()), 0);
            std::string out = std::string(dir) + "/" + name + l.suffix;
            t_atom a;
            atom_setsym(&a, gensym(out.c_str()));
            EXPECT_EQ(l.flag ? xmltree_document_write_refpage(d, nullptr, 1, &a)
                             : xmltree_document_write(d, nullptr, 1, &a),
                      0);
            std::string first = slurp(out);
            EXPECT_EQ(first, slurp(data_dir() + name + l.suffix));
            object_free(d);
            // The written file parses back, and writing that gives the same bytes.
            d = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
            ASSERT_EQ(xmltree_document_read(d, nullptr, 1, &a), 0);
            EXPECT_EQ(xmltree_detail::document_text(d, l.flag), first);
            object_free(d);
        }
    }
}

} // namespace
