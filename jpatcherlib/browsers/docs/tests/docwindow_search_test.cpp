// The documentation window's pieces without a window: reading a tag's name from a page's head,
// the order of related pages, the key of a page's folder, the search page's snippets and lines
// (every page parses as XML), and the related lists of a documentation folder.
#include <gtest/gtest.h>

#include <expat.h>

#include <string>
#include <vector>

#include "core/kernel/linklist.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/browsers/docs/docwindow.h"
#include "jpatcherlib/browsers/docs/tests/docwindow_test_helpers.h"
#include "tests/support/model/patcher_test_boot.h"

namespace docwindow_search_test {

using docwindow_test::parses_as_xml;

// These tests need only the booted patcher: no database and no window.
class DocPiecesTest : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot_patcher(); }
};

TEST_F(DocPiecesTest, GetXmlKeyStrReadsTheNameOfTheTagAndItsPrivateFlag)
{
    struct Case {
        const char *text;
        const char *tag;
        long answer;
        const char *value;
        char isprivate;
    };
    // A name is decoded ("a &amp; b" gives "a & b"). Only private="1" sets the flag, and a private
    // attribute after the element's '>' is ignored.
    const Case cases[] = {
        {"<vignette name=\"Welcome\">", "vignette", 0, "Welcome", 0},
        {"<?xml?><q51object name=\"a &amp; b\" private=\"1\">", "q51object", 0, "a & b", 1},
        {"<q51object name=\"x\" private=\"0\">", "q51object", 0, "x", 0},
        {"<q51object name=\"x\" private=\"yes\">", "q51object", 0, "x", 0},
        {"<q51object name=\"x\">< private=\"1\"", "q51object", 0, "x", 0},
        {"<chapter title=\"x\">", "chapter", -1, "", 0},          // no name before the element ends
        {"<chapter name=\"x\"", "chapter", -1, "", 0},            // the element never ends
        {"<other name=\"x\">", "chapter", -1, "", 0},             // no such tag
        {"<chapter name=>", "chapter", -1, "", 0},                // no quote after name
        {"<chapter name=\"\">", "chapter", -1, "", 0},            // an empty value
        {"<chapter name=\"unterminated>", "chapter", -1, "", 0},  // no closing quote
    };
    for (const Case &c : cases) {
        // The output starts as "junk" and the flag as 9, so the test can see both are written.
        // Every case expects the flag to be 0 or 1, even on a -1 answer, so the flag is cleared on
        // failure too.
        char out[2048] = "junk";
        char priv = 9;
        EXPECT_EQ(getxmlkeystr(c.text, c.tag, out, &priv), c.answer) << c.text;
        if (c.answer == 0) {
            EXPECT_STREQ(out, c.value) << c.text;
        }
        EXPECT_EQ(priv, c.isprivate) << c.text;
    }
    char out[2048];
    // A null flag pointer is accepted; null text answers -1.
    EXPECT_EQ(getxmlkeystr("<a name=\"v\">", "a", out, nullptr), 0) << "the private flag is optional";
    EXPECT_EQ(getxmlkeystr(nullptr, "a", out, nullptr), -1);
}

TEST_F(DocPiecesTest, RelatedItemsSortUntitledFirstThenByChapterNumberThenByBytes)
{
    auto item = [](const char *title) {
        // Only the title takes part in the order; the name is a fixed "n" and the patcher is null.
        return t_docwindow_relateditem{gensym("n"), title ? gensym(title) : nullptr, nullptr};
    };
    struct Case {
        const char *a;
        const char *b;
        long before;
    };
    // A 1 means a goes before b. In bytes "Tutorial 10" would precede "Tutorial 9", since '1' <
    // '9'; the chapter number reverses that. Equal titles answer 1, and two untitled items answer
    // 0. "Chapter 1: a" precedes "Part 2: b" in bytes because 'C' < 'P'.
    const Case cases[] = {
        {"Tutorial 9: Sequencing", "Tutorial 10: Timing", 1},
        {"Tutorial 10: Timing", "Tutorial 9: Sequencing", 0},
        {"Basics", "Tutorial 1: Intro", 1}, // only one colon: byte order
        {"Tutorial 1: Intro", "Basics", 0},
        {nullptr, "Basics", 1},
        {"Basics", nullptr, 0},
        {nullptr, nullptr, 0},
        {"Same", "Same", 1},
        {"Part 2: b", "Chapter 1: a", 0}, // different words before the number: byte order
    };
    for (const Case &c : cases) {
        t_docwindow_relateditem a = item(c.a), b = item(c.b);
        EXPECT_EQ(docwindow_related_sort(&a, &b), c.before)
            << (c.a ? c.a : "(untitled)") << " / " << (c.b ? c.b : "(untitled)");
    }
}

TEST_F(DocPiecesTest, TheKeyOfAPageIsItsFolderAndSubfolder)
{
    struct Case {
        const char *url;
        const char *key;
    };
    // The key joins the two folders above the file with '|'. A fragment such as "#top" does not
    // change it, and the listed short or empty URLs give null.
    const Case cases[] = {
        {"file:///opt/nox/docs/refpages/nox-ref/metro.noxref.xml", "refpages|nox-ref"},
        {"file:///a/tutorials/nox-tut/basics01.noxtut.xml#top", "tutorials|nox-tut"},
        {"a/b/c.xml", nullptr}, // fewer than three '/'
        {"file:///docs/page.html", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        t_symbol *k = docwindow_related_parsekey(c.url);
        if (c.key)
            EXPECT_EQ(k, gensym(c.key)) << c.url;
        else
            EXPECT_EQ(k, nullptr) << c.url;
    }
    EXPECT_EQ(docwindow_related_parsekey(nullptr), nullptr);
}

TEST_F(DocPiecesTest, SnippetsStartAtANearCapitalAndMarkTheFirstMatchKeepingTheText)
{
    // "A" plus 29 x's puts the capital exactly 30 characters before "metro", close enough to start
    // the snippet; with 59 x's it sits 60 back and is passed over.
    const std::string pad30(29, 'x'), pad60(59, 'x');
    // A capital 30 characters back starts the snippet; one 60 back does not.
    EXPECT_EQ(docwindow_snippet("zzzz A" + pad30 + "metro rest", "metro"), "A" + pad30 + "<strong>metro</strong> rest");
    EXPECT_EQ(docwindow_snippet("zzzz A" + pad60 + "metro rest", "metro"), "<strong>metro</strong> rest");
    // A match that differs in case marks nothing and starts at the content's start.
    EXPECT_EQ(docwindow_snippet("the Metro object", "metro"), "the Metro object");
    // Without a capital before it the snippet starts at the match; the text after the match stays
    // whole (nothing is overwritten by the tags).
    EXPECT_EQ(docwindow_snippet("use metro to count", "metro"), "<strong>metro</strong> to count");
    EXPECT_EQ(docwindow_snippet("Use metro to count", "metro"), "Use <strong>metro</strong> to count");
    // Long content ends at the first space 150 characters on, with an ellipsis.
    const std::string longtext = "metro " + std::string(160, 'y') + " tail end";
    // "metro " takes 6 characters, the y's fill offsets 6 to 165, and the first space from offset
    // 150 on is at 166. The cut falls there, dropping "tail end" and adding " ...".
    EXPECT_EQ(docwindow_snippet(longtext, "metro"), "<strong>metro</strong> " + std::string(160, 'y') + " ...");
    // Markup in the content and in the search text is escaped.
    EXPECT_EQ(docwindow_snippet("A <b> & \"q\"", "<b>"), "A <strong>&lt;b&gt;</strong> &amp; &quot;q&quot;");
    // Typographic characters become plain ones; other characters (Cyrillic, Armenian) stay.
    EXPECT_EQ(docwindow_snippet("a\xC2\xA0" "b \xE2\x80\x94 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99\tz",
                                "zz"),
              "a b - &quot;q&quot; &#39;s&#39; z");
    // The Cyrillic capital one character before the match does not start the snippet; it begins at
    // the match, and the bytes after it stay unchanged.
    EXPECT_EQ(docwindow_snippet("\xD0\x9C\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE \xD4\xB1", "\xD0\xB5"),
              "<strong>\xD0\xB5</strong>\xD1\x82\xD1\x80\xD0\xBE \xD4\xB1");
}

TEST_F(DocPiecesTest, EscapingGivesWellFormedText)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Each forbidden control character becomes one U+FFFD. A cut sequence gives one U+FFFD before
    // the '(', while the surrogate and the non-character each give three, one per byte. Whole
    // four-byte and two-byte characters pass through unchanged.
    const Case cases[] = {
        {"plain", "plain"},
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
        {std::string("\x01x\x1F"), "\xEF\xBF\xBDx\xEF\xBF\xBD"},   // control characters XML forbids
        {"\xC3(", "\xEF\xBF\xBD("},                                // a cut sequence
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},   // a surrogate
        {"\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},   // a non-character
        {"\xF0\x9F\x8E\xB5 \xC3\xA9", "\xF0\x9F\x8E\xB5 \xC3\xA9"}, // whole characters stay
    };
    for (const Case &c : cases)
        EXPECT_EQ(docwindow_xmlescape(c.in), c.out) << c.in;
}

// Every line, the last included, ends in a newline, which the searches for "\n\t\t 0 total" depend
// on.
std::string join(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &l : lines)
        all += l + "\n";
    return all;
}

bool locate_all(const std::string &f, std::string &url)
{
    if (f == "missing.noxref.xml")
        return false;
    url = "file:///docs/" + f;
    return true;
}

TEST_F(DocPiecesTest, APageWithoutResultsHasItsTotalAndNoSections)
{
    std::vector<std::string> lines;
    docwindow_pagelines("nothing", t_docwindow_results{}, locate_all, lines);
    const std::string page = join(lines);
    EXPECT_NE(page.find("\n\t\t 0 total search results\n"), std::string::npos) << page;
    EXPECT_EQ(page.find("header2"), std::string::npos);
    EXPECT_TRUE(parses_as_xml(page)) << page;
}

TEST_F(DocPiecesTest, EveryTroublesomeSearchTextGivesAPageThatParses)
{
    for (const char *text : {"say \"hi\"", "<b>", "50%", "x' OR 1=1 --", "a&b", "]]>"}) {
        t_docwindow_results r;
        // Section 0 is reported as Vignettes and section 2 as Reference Pages. The text goes into
        // a name, a snippet and a help file name, so it is escaped in each place.
        r.sections[0].push_back({std::string("name ") + text, "v.noxvig.xml", std::string("Before ") + text + " after"});
        r.sections[2].push_back({"missing", "missing.noxref.xml", "skipped"});
        r.sections[3].push_back({text, std::string(text) + ".noxhelp", ""});
        std::vector<std::string> lines;
        docwindow_pagelines(text, r, locate_all, lines);
        const std::string page = join(lines);
        EXPECT_TRUE(parses_as_xml(page)) << text << "\n" << page;
        // The total is 3 because it counts every record, the unlocated reference page included.
        EXPECT_NE(page.find("\t\t 3 total search results"), std::string::npos);
        EXPECT_NE(page.find("\t<div class='header2'>Vignettes (1 results)</div>"), std::string::npos);
        EXPECT_NE(page.find("\t<div class='header2'>Reference Pages (1 results)</div>"), std::string::npos)
            << "the count is the result's, the unlocated record is only left out of the list";
        EXPECT_EQ(page.find("skipped"), std::string::npos);
        EXPECT_NE(page.find("<strong>" + docwindow_xmlescape(text) + "</strong>"), std::string::npos) << page;
        const std::string f = docwindow_xmlescape(std::string(text) + ".noxhelp");
        EXPECT_NE(page.find("\t\t<li><a href=\"nox:openfilefront/" + f + "/" + f + "\">"), std::string::npos) << page;
    }
}

// The shared documentation folder is built after the boot and removed before the base class's
// TearDown.
class RelatedListsTest : public docwindow_test::DocFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        setUpFolder();
    }
    void TearDown() override
    {
        tearDownFolder();
        DocFolderTest::TearDown();
    }
    // Formats each item as name=title, with " patcher" appended when one is set; an unknown key
    // gives an empty vector.
    static std::vector<std::string> titles(const char *key)
    {
        std::vector<std::string> out;
        t_docwindow_relatedlist *list = docwindow_related_lookup(gensym(key));
        for (t_atom_long i = 0; list && i < linklist_getsize(list->items); i++) {
            auto *item = static_cast<t_docwindow_relateditem *>(linklist_getindex(list->items, i));
            out.push_back(std::string(item->name->name) + "=" + (item->title ? item->title->name : "(none)") +
                          (item->patcher ? std::string(" ") + item->patcher->name : std::string()));
        }
        return out;
    }
};

TEST_F(RelatedListsTest, EachDocumentationFolderGetsASortedListOfItsPages)
{
    // Untitled comes first; "Basics" precedes the tutorials by bytes ('B' < 'T'), and the
    // tutorials then follow chapter numbers 1, 9, 10. Only t9 has a patcher name, and
    // haspatchernames below is 1.
    EXPECT_EQ(titles("tutorials|nox-tut"),
              (std::vector<std::string>{"untitled=(none)", "basics=Basics", "t1=Tutorial 1: Intro",
                                        "t9=Tutorial 9: Sequencing seq.noxpat", "t10=Tutorial 10: Timing"}));
    EXPECT_EQ(titles("vignettes|core"), (std::vector<std::string>{"open=Open"})) << "the private page is dropped";
    EXPECT_EQ(titles("refpages|nox-ref"),
              (std::vector<std::string>{"flat=flat", "metro=metro", "unlisted=unlisted"}));
    t_docwindow_relatedlist *tut = docwindow_related_lookup(gensym("tutorials|nox-tut"));
    ASSERT_NE(tut, nullptr);
    EXPECT_EQ(tut->suffix, gensym(".noxtut.xml"));
    EXPECT_EQ(tut->haspatchernames, 1);
    EXPECT_EQ(tut->refkind, 0);
    t_docwindow_relatedlist *ref = docwindow_related_lookup(gensym("refpages|nox-ref"));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->refkind, 1);
    EXPECT_EQ(ref->haspatchernames, 0);
    // Folders that are missing make no list.
    EXPECT_EQ(docwindow_related_lookup(gensym("refpages|vog-ref")), nullptr);
    EXPECT_EQ(docwindow_related_lookup(gensym("tutorials|qvr-tut")), nullptr);
}

} // namespace docwindow_search_test
