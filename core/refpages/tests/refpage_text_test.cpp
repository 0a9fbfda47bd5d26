// Texts of reference pages: plain and XML text of elements, their sizing, escaping, and the word
// buffer's growth.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/xmltree.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/refpages/refpage_text.h"
#include "tests/support/test_kernel.h"

namespace refpage_text_test {

// Fixture for the reference-page text tests. Each test boots the test kernel and makes one xmltree
// document, which `parse` reuses for every text it reads; TearDown frees the document.
class RefpageText : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        doc = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override
    {
        if (doc)
            object_free(doc);
    }
    // Parses text and answers the document's root element.
    t_xmltree_element *parse(const std::string &text)
    {
        // Each parse first empties the document, so elements answered by an earlier call are no
        // longer in it. The tests use an element only until the next parse.
        xmltree_node_removeallchildren(&doc->d_node);
        EXPECT_EQ(xmltree_document_read_frombuffer(doc, text.data(), (long)text.size()), 0) << text;
        t_xmltree_node *n = doc->d_node.n_firstchild;
        // Skips nodes that are not elements, so the answer is the first element child, or null
        // when the text has none.
        while (n && n->n_nodetype != gensym("element"))
            n = n->n_nextsibling;
        return reinterpret_cast<t_xmltree_element *>(n);
    }
    // The text form of an element, "<null>" for null.
    static std::string form(t_xmltree_element *e, long xml)
    {
        // Starts at -1, so the check below fails if the function leaves the length unwritten.
        long len = -1;
        char *t = object_refpage_xmltree_text_fromelement(e, &len, xml);
        if (!t)
            return "<null>";
        std::string s = t;
        // The length written back counts the terminating zero, e.g. "a b" gives 4.
        EXPECT_EQ(len, (long)s.size() + 1);
        // The function's block is exactly the written length, so no slack past the terminator is
        // allowed.
        EXPECT_EQ((long)sysmem_ptrsize(t), len) << "the text's block is sized exactly";
        sysmem_freeptr(t);
        return s;
    }
    // Sets an attribute to a text value, kept as it is.
    static void set_text_attribute(t_xmltree_element *e, const char *name, const std::string &value)
    {
        // The attribute is first made with a symbol value, then its value is replaced with the
        // string, so quotes, angle brackets and tabs are stored just as given.
        xmltree_element_setattribute_sym(e, gensym(name), gensym("x"));
        t_xmltree_attribute *a = xmltree_element_getattributenode(e, gensym(name));
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(xmltree_node_setnodevalasstring(&a->a_node, value.c_str()), NOX_ERR_NONE);
    }
    static std::string attribute_text(t_xmltree_element *e, const char *name)
    {
        t_xmltree_attribute *a = xmltree_element_getattributenode(e, gensym(name));
        if (!a)
            return "<none>";
        long size = 0;
        char *text = nullptr;
        if (xmltree_node_getnodevalasstring(&a->a_node, &size, &text) != NOX_ERR_NONE || !text)
            return "<none>";
        std::string s = text;
        sysmem_freeptr(text);
        return s;
    }
    t_xmltree_document *doc = nullptr;
};

TEST_F(RefpageText, TextForms)
{
    // One row per expectation. "<null>" means the function answered no text at all: empty or blank
    // content, or content containing TEXT_HERE.
    struct Case {
        const char *xml;
        long form;  // 0 plain, 1 XML
        const char *expected;
    } cases[] = {
        {"<description>Use  the\n   <m>bang</m> , or<br/>stop.</description>", 0, "Use the bang, or\nstop."},
        {"<description><p>one</p>two</description>", 0, "one\n\ntwo"},
        {"<description>a<br/>b</description>", 0, "a\nb"},
        {"<digest>a\tb  c\r\n</digest>", 0, "a b c"},
        {"<digest>TEXT_HERE</digest>", 0, "<null>"},
        {"<digest>not yet: TEXT_HERE</digest>", 0, "<null>"},
        {"<digest></digest>", 0, "<null>"},
        {"<digest>  \n </digest>", 0, "<null>"},
        {"<digest><o>a</o><o>b</o></digest>", 0, "a b"},
        {"<description>a&lt;b</description>", 1, "<description>a&lt;b</description> "},
        {"<description></description>", 1, "<null>"},
        {"<br/>", 1, "<br /> "},
        {"<description>x <m>y</m>   z\n</description>", 1, "<description>x <m>y</m> z </description> "},
        {"<description>a &amp; b &gt; c</description>", 1, "<description>a &amp; b &gt; c</description> "},
        {"<description>TEXT_HERE</description>", 1, "<null>"},
        {"<link type=\"refpage\" name=\"metro\">metro</link>", 1,
         "<link type=\"refpage\" name=\"metro\">metro</link> "},
    };
    // The plain form collapses blank runs, drops a blank before a comma, turns br into one newline
    // and p into a blank line. For example, "Use  the\n   <m>bang</m> , or<br/>stop." becomes "Use
    // the bang, or\nstop.". The XML form keeps markup and escapes, collapses blanks and ends with
    // one space.
    for (const Case &c : cases)
        EXPECT_EQ(form(parse(c.xml), c.form), c.expected) << c.xml << " form " << c.form;
}

TEST_F(RefpageText, AttributeValuesAreEscapedAndReadBack)
{
    // The value holds every character that needs escaping inside a quoted attribute, plus a tab,
    // so reading the written XML back must give the exact string.
    const std::string value = "say \"hi\" <now> & \ttab";
    t_xmltree_element *e = parse("<description>x</description>");
    ASSERT_NE(e, nullptr);
    set_text_attribute(e, "name", value);
    std::string xml = form(e, 1);
    ASSERT_NE(xml, "<null>");
    t_xmltree_element *back = parse(xml);
    ASSERT_NE(back, nullptr) << xml;
    EXPECT_EQ(attribute_text(back, "name"), value) << xml;
}

TEST_F(RefpageText, LongEscapedTextsAndAttributesAreSizedWhole)
{
    // Many escapes and attribute values far beyond 2,048 bytes: the whole value comes out and the
    // block holds it (an overrun shows under the address sanitizer).
    std::string body, attr(5000, 'v');
    for (int i = 0; i < 20000; i++)
        body += "&amp;&lt;";
    // Each of the three appended characters needs an escape. The sum below counts 6 bytes for the
    // quote, 4 for less-than and 5 for ampersand.
    attr += "\"<&";
    t_xmltree_element *e = parse("<description>" + body + "<m>x</m></description>");
    ASSERT_NE(e, nullptr);
    // The last child is the m element, since it closes the description.
    t_xmltree_element *m = reinterpret_cast<t_xmltree_element *>(e->e_node.n_lastchild);
    for (const char *name : {"a", "b", "c"})
        set_text_attribute(m, name, attr);
    // The expected plain size counts two characters for each of the 20,000 decoded pairs, that is
    // 40,000, plus two more.
    EXPECT_EQ(form(e, 0).size(), 20000u * 2 + 2);
    std::string xml = form(e, 1);
    // "<description>", the escaped body, "<m", three times ` a="` + value with its three escapes
    // + `"`, ">x</m> ", "</description> ".
    EXPECT_EQ(xml.size(), 13u + 20000 * 9 + 2 + 3 * (4 + 5000 + 6 + 4 + 5 + 1) + 7 + 15);
    t_xmltree_element *back = parse(xml);
    ASSERT_NE(back, nullptr);
    // Skips the long text node to reach the m element, whose attribute c is checked after the
    // round trip.
    t_xmltree_node *mb = back->e_node.n_firstchild;
    while (mb && mb->n_nodetype != gensym("element"))
        mb = mb->n_nextsibling;
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(attribute_text(reinterpret_cast<t_xmltree_element *>(mb), "c"), attr);
}

TEST_F(RefpageText, LongXmlTextsMatchTheCountedForm)
{
    // XML texts longer than the writer's blocks, with runs of every length up to beyond a block,
    // blank runs between them and markup around them: the text written into a string equals the
    // expected text and the form counted, then written into a buffer.
    struct Case {
        size_t word;   // length of each run of letters
        size_t words;  // number of runs
    } cases[] = {{1, 900}, {15, 100}, {16, 100}, {17, 100}, {511, 3}, {512, 3}, {513, 3}, {3000, 2}};
    for (const Case &c : cases) {
        std::string body, expected = "<description>";
        for (size_t i = 0; i < c.words; i++) {
            std::string word(c.word, (char)('a' + i % 26));
            // Every third run (i % 3 == 0) is followed by an escape and an m element around a copy
            // of itself, and the rest by a blank run. For i = 0 with a one-letter run, the body
            // gets "a&amp;<m>a</m>\t" and the expected text gets "a&amp;<m>a</m> ".
            body += word + (i % 3 ? " \n\t " : "&amp;<m>" + word + "</m>\t");
            expected += word + (i % 3 ? " " : "&amp;<m>" + word + "</m> ");
        }
        expected += "</description> ";
        t_xmltree_element *e = parse("<description>" + body + "</description>");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(form(e, 1), expected) << "runs of " << c.word;
        auto *node = reinterpret_cast<t_xmltree_node *>(e);
        // The counted length excludes the terminator, hence the extra byte in the buffer. The
        // buffer is filled with 'x', so bytes the writer skips do not read as zero.
        long n = object_refpage_xmltree_rawtext_length(node);
        ASSERT_EQ(n, (long)expected.size()) << "runs of " << c.word;
        std::vector<char> buf((size_t)n + 1, 'x');
        char *end = object_refpage_xmltree_rawtext_fromnode(node, buf.data());
        // The writer answers a pointer to its terminator, exactly n bytes in.
        ASSERT_EQ(end, buf.data() + n);
        EXPECT_EQ(std::string(buf.data()), expected) << "runs of " << c.word;
    }
}

TEST_F(RefpageText, LongPlainTextsMatchTheSizedForm)
{
    // Plain texts far beyond the writer's first block, with paragraphs, line breaks, nested
    // elements, commas after blanks and blank runs: the text written into a growing string equals
    // the one written into a block sized by the length function.
    struct Case {
        size_t word;
        size_t words;
    } cases[] = {{1, 10}, {3, 200}, {60, 40}, {700, 6}, {5000, 2}};
    for (const Case &c : cases) {
        std::string body;
        for (size_t i = 0; i < c.words; i++) {
            std::string word(c.word, (char)('a' + i % 26));
            // The joins cycle through a blank run, a comma after a blank, a line break, a
            // paragraph holding a copy of the run, a nested element followed by a comma, and a
            // nested element with no blank.
            const char *const joins[] = {" \n\t ", " , ", "<br/>", "<p>", "<o>y</o>, ", "<m>x</m>"};
            std::string join = joins[i % 6];
            if (join == "<p>")
                join = "<p>" + word + "</p>";
            body += word + join;
        }
        t_xmltree_element *e = parse("<description>" + body + "</description>");
        ASSERT_NE(e, nullptr);
        auto *node = reinterpret_cast<t_xmltree_node *>(e);
        // The buffer is sized from the length function alone. Comparing up to the returned end
        // checks that the sized write matches the growing one byte for byte.
        std::vector<char> buf((size_t)object_refpage_xmltree_text_length(node) + 1, 'x');
        char *end = object_refpage_xmltree_text_fromnode(node, buf.data());
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(form(e, 0), std::string(buf.data(), end)) << "runs of " << c.word;
    }
}

TEST_F(RefpageText, ACharacterNodeEndsAtItsFirstZeroByte)
{
    // A zero written into a text node's characters: both forms are those of the text cut there.
    const char *const texts[] = {"abc#def", "ab c#d", "ab \n#cd", "ab\n#", "a<b #x", "x, #y", "#abc"};
    // Only less-than is escaped, since one of the texts contains it; the trailing m element keeps
    // the text node from being the whole content.
    auto escaped = [](const std::string &t) {
        std::string out;
        for (char ch : t)
            out += ch == '<' ? std::string("&lt;") : std::string(1, ch);
        return "<description>" + out + "<m>z</m></description>";
    };
    for (const char *c : texts) {
        std::string text = c;
        // The # marks where the zero goes. The expected forms come from parsing the text cut
        // there, with the same trailing element.
        const size_t zero = text.find('#');
        const std::string cut = text.substr(0, zero);
        const std::string plain = form(parse(escaped(cut)), 0), xml = form(parse(escaped(cut)), 1);
        // A letter replaces the mark, so the parsed node holds the whole text, its c_length
        // counting past the later zero.
        text[zero] = 'z';
        t_xmltree_element *e = parse(escaped(text));
        ASSERT_NE(e, nullptr);
        auto *t = reinterpret_cast<t_xmltree_charnode *>(e->e_node.n_firstchild);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->c_length, (long)text.size());
        // Only the byte changes: c_length still covers the whole text, so the forms must stop at
        // the first zero rather than at the stored length.
        t->c_data[zero] = 0;
        EXPECT_EQ(form(e, 0), plain) << c;
        EXPECT_EQ(form(e, 1), xml) << c;
    }
}

TEST_F(RefpageText, NullNodes)
{
    // Null nodes answer null or 0 without touching the buffer.
    char buf[4] = "xyz";
    EXPECT_EQ(object_refpage_xmltree_rawtext_fromnode(nullptr, buf), nullptr);
    EXPECT_EQ(object_refpage_xmltree_rawtext_length(nullptr), 0);
    EXPECT_EQ(object_refpage_xmltree_text_length(nullptr), 0);
    // Starts nonzero to show the call writes 0 into it.
    long len = 7;
    EXPECT_EQ(object_refpage_xmltree_text_fromelement(nullptr, &len, 0), nullptr);
    EXPECT_EQ(len, 0);
}

TEST_F(RefpageText, WordBufferGrowth)
{
    struct Case {
        long count;
        long size;
    } cases[] = {{10, 1024}, {2000, 2048}, {3000, 6004}};
    for (const Case &c : cases) {
        char *buf = nullptr;
        std::string words(c.count, 'w');
        char *end = object_refpage_text_from_node_append(&buf, nullptr, words.data(), c.count);
        ASSERT_NE(buf, nullptr);
        EXPECT_EQ((long)sysmem_ptrsize(buf), c.size) << c.count;
        // The answer points just past the copied bytes, and a zero follows them, since buf is then
        // read as a C string.
        EXPECT_EQ(end - buf, c.count);
        EXPECT_EQ(std::string(buf), words);
        sysmem_freeptr(buf);
    }
}

TEST_F(RefpageText, WordCollectionSkipsListsAndTakesTheTitle)
{
    // The inlet list's digest must not appear in the words, while the method list's name and
    // digest do.
    t_xmltree_element *root = parse(
        "<q51object name=\"metro\" title=\"Metronome\"><digest>Output  a\n bang</digest>"
        "<inletlist><inlet id=\"0\"><digest>hidden</digest></inlet></inletlist>"
        "<methodlist><method name=\"int\"><digest>Set it</digest></method></methodlist></q51object>");
    ASSERT_NE(root, nullptr);
    char *buf = nullptr, *title = nullptr;
    // With a null buffer the call allocates the word buffer and, through the title argument, a
    // separate copy of the title attribute. The caller frees both.
    char *end = object_refpage_text_from_node(&root->e_node, &buf, nullptr, &title, 1);
    ASSERT_NE(buf, nullptr);
    // The name attribute comes first, then the digest with its blank runs collapsed, then the
    // method's name and digest.
    EXPECT_EQ(std::string(buf), "metro Output a bang int Set it");
    EXPECT_EQ(end, buf + strlen(buf));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::string(title), "Metronome");
    sysmem_freeptr(title);
    sysmem_freeptr(buf);
}

} // namespace refpage_text_test
