// The documentation search over a real file database: fixture pages harvested from folders on
// the search path, the page files written in the temporary folder with their support files,
// search texts that must stay literal, and a golden page. Also: the page suffixes the start-up
// registers.
#include "core/files/tests/filedb_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <fstream>
#include <string>

#include "core/files/fileformat.h"
#include "core/files/filekind.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/browsers/docs/docwindow.h"
#include "jpatcherlib/browsers/docs/tests/docwindow_test_helpers.h"
#include "jpatcherlib/model/jpatcher_startup.h"
#include "jpatcherlib/ui/ui_startup.h"
#include "tests/support/model/patcher_test_boot.h"

namespace docwindow_filedb_test {

using docwindow_test::parses_as_xml;
using docwindow_test::readfile;

class DocStartupTest : public ScratchFolderTest {};

// Boots the patcher and registers the UI start-up itself, so the check on the binding shows that
// this start-up puts docwindow_initclass into the API table.
TEST_F(DocStartupTest, ThePageSuffixesAreRegisteredWithTheirKinds)
{
    nox_test_boot_patcher();
    nox_startup_register_ui();
    EXPECT_EQ(jpatcher_api_binding("docwindow_initclass"), docwindow_initclass);
    // The folder number from path_frompathname is what the kind lookups below resolve each file
    // name against.
    ASSERT_TRUE(make_root("/tmp/noxdocstartup-XXXXXX"));
    short folder = 0;
    char name[MAX_FILENAME_CHARS] = "";
    ASSERT_EQ(path_frompathname(root.c_str(), &folder, name), 0);
    struct Case {
        const char *file;
        const char *suffix;
        const char *kind;
    };
    // Each compound suffix also ends in ".xml", yet only notes.xml may fall back to the plain
    // ".xml" text kind; metro.noxref.xml must come back as reffile with the whole ".noxref.xml" as
    // its suffix.
    const Case cases[] = {{"metro.noxref.xml", ".noxref.xml", "reffile"},
                          {"basics01.noxtut.xml", ".noxtut.xml", "tutorial"},
                          {"docintro.noxvig.xml", ".noxvig.xml", "vignette"},
                          {"notes.xml", ".xml", "textfile"}};
    for (const Case &c : cases) {
        // The file has to exist for the lookup; its content does not matter.
        write(c.file, "<x/>");
        t_symbol *kind = nullptr, *type = nullptr, *suffix = nullptr;
        EXPECT_EQ(filekind_getname(c.file, folder, &kind), NOX_ERR_NONE) << c.file;
        // Prints the kind it got, or "(none)" when the lookup left it null.
        EXPECT_EQ(kind, gensym(c.kind)) << c.file << " " << (kind ? kind->name : "(none)");
        filekind_gettypeandsuffix(c.file, folder, &type, &suffix);
        EXPECT_EQ(type, gensym("TEXT")) << c.file;
        EXPECT_EQ(suffix, gensym(c.suffix)) << c.file << " " << (suffix ? suffix->name : "(none)");
    }
    // A zero here means these two roles hide their extension.
    EXPECT_EQ(pathcache_role_showextension("reffile"), 0);
    EXPECT_EQ(pathcache_role_showextension("vignette"), 0);
}

// Harvests four pages into a real file database: two reference pages, a tutorial and a vignette,
// plus the support files a results page needs. The order in SetUp matters: boot, define the kinds,
// reset the search state, write the files, set the search path, and only then start().
class DocSearchTest : public FileDbTest {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        FileDbTest::SetUp();
        filedb_definekinds({"patcher", "helpfile", "reffile", "tutorial", "vignette"});
        // Resets the search state so that each test's first search writes searchresults1.html and
        // docwindow_search_count starts from zero.
        docwindow_search_reset_internal();
        mkdirs("docs/refpages/nox-ref");
        mkdirs("docs/tutorials/nox-tut");
        mkdirs("docs/vignettes/core");
        // This description holds a literal "50%", quotes and an escaped tag, so the search texts
        // "50%" and "<b>" each find this one page.
        write("docs/refpages/nox-ref/metro.noxref.xml",
              "<?xml version=\"1.0\"?>\n<q51object name=\"metro\">\n"
              "<digest>Output a bang at intervals</digest>\n"
              "<description>The Metro object is 50% off. Say &quot;hi&quot; to &lt;b&gt; tags.</description>\n"
              "</q51object>\n");
        // Holds "50" without a percent sign; a '%' treated as a wildcard would make "50%" find
        // this page too.
        write("docs/refpages/nox-ref/counter.noxref.xml",
              "<?xml version=\"1.0\"?>\n<q51object name=\"counter\">\n<digest>Count 50 times</digest>\n"
              "<description>Counts up, with a metro feeding it.</description>\n</q51object>\n");
        write("docs/tutorials/nox-tut/t1.noxtut.xml",
              "<chapter name=\"Tutorial 1: Timing\"><p>Start a metro with a toggle.</p></chapter>");
        write("docs/vignettes/core/timing.noxvig.xml",
              "<vignette name=\"Timing\"><p>Nothing about the subject here.</p></vignette>");
        // Support files go in docs/ and docs/vignettes; the first results page copies them under
        // the temporary folder's nox/ and nox/docwindow/ folders. Their text is never empty, so
        // copied() can tell a copy from a missing file.
        for (const char *f : {"_q51_common.css", "_q51_common.xml", "_q51_common.xsl", "_q51_platform.xsl",
                              "vignettes/_q51_vig_common.xsl", "vignettes/core/_q51_vig.xsl"})
            write(std::string("docs/") + f, std::string("support ") + f);
        searchpath({{"docs", {}},
                    {"docs/refpages/nox-ref", {}},
                    {"docs/tutorials/nox-tut", {}},
                    {"docs/vignettes", {}},
                    {"docs/vignettes/core", {}}});
        start();
        char temp[MAX_PATH_CHARS] = "";
        ASSERT_EQ(path_toabsolutesystempath(path_tempfolder(), "", temp), 0);
        tempfolder = temp;
        // Trailing slashes are stripped so "/nox/..." joins with exactly one slash. For example,
        // "/tmp/" becomes "/tmp".
        while (!tempfolder.empty() && tempfolder.back() == '/')
            tempfolder.pop_back();
        // A zeroed window starts with a null url, which the failed-write test relies on.
        window = {};
    }
    void TearDown() override
    {
        docwindow_cleanup();
        FileDbTest::TearDown();
    }
    std::string page(int n)
    {
        // Page n lives at searchresults<n>.html; the tests treat an empty read as a page that was
        // not written.
        return readfile(tempfolder + "/nox/docwindow/search/results/searchresults" + std::to_string(n) + ".html");
    }
    bool copied(const char *rel) { return !readfile(tempfolder + "/nox/" + rel).empty(); }
    void search(const char *text) { docwindow_generate_result_page(&window, gensym(text)); }

    std::string tempfolder;
    t_docwindow window;
};

TEST_F(DocSearchTest, TheFirstPageCopiesTheSupportFilesAndTheSecondCopiesNothing)
{
    // The four harvested pages are the precondition for every total checked later.
    ASSERT_EQ(one("SELECT count(*) FROM docs"), "4") << "the fixture pages were harvested";
    search("metro");
    const std::string first = page(1);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(parses_as_xml(first)) << first;
    const char *support[] = {"_q51_common.css", "docwindow/_q51_common.xml", "docwindow/_q51_common.xsl",
                             "docwindow/_q51_platform.xsl", "docwindow/search/_q51_vig_common.xsl",
                             "docwindow/search/_q51_vig.xsl"};
    for (const char *f : support)
        EXPECT_TRUE(copied(f)) << f;
    ASSERT_NE(window.url, nullptr);
    EXPECT_EQ(std::string(window.url->name).rfind("file://", 0), 0u);
    EXPECT_NE(std::string(window.url->name).find("searchresults1.html"), std::string::npos);

    // Deleting the copied style sheet lets the test see whether the second search copies it again.
    std::remove((tempfolder + "/nox/_q51_common.css").c_str());
    search("toggle");
    EXPECT_FALSE(page(2).empty());
    EXPECT_FALSE(copied("_q51_common.css")) << "the second page copies nothing";
    EXPECT_EQ(docwindow_search_count(), 2);
}

// The chain of mkdir calls ends by making searchresults1.html a directory, so the first page
// cannot be written. The search count still advances, which is why the next page is number 2.
TEST_F(DocSearchTest, AFirstSearchThatWritesNoPageLeavesTheCopyToTheNextPage)
{
    // A folder where the first page would go: the file cannot be made.
    for (const char *d : {"", "/nox", "/nox/docwindow", "/nox/docwindow/search", "/nox/docwindow/search/results",
                          "/nox/docwindow/search/results/searchresults1.html"})
        mkdir((tempfolder + d).c_str(), 0755);
    search("metro");
    EXPECT_EQ(docwindow_search_count(), 1);
    EXPECT_EQ(logcount("docwindow: searchresults1.html - error"), 1) << "reported in the system log";
    EXPECT_FALSE(copied("_q51_common.css"));
    EXPECT_EQ(window.url, nullptr) << "the window keeps its page";
    search("metro");
    EXPECT_FALSE(page(2).empty());
    EXPECT_TRUE(copied("_q51_common.css")) << "the first page written brings its style sheet";
    EXPECT_TRUE(copied("docwindow/search/_q51_vig.xsl"));
}

TEST_F(DocSearchTest, SearchTextsStayLiteralAndEveryPageParses)
{
    struct Case {
        const char *text;
        long total;
    };
    const Case cases[] = {
        {"say \"hi\"", 0},       // the harvested text reads Say "hi": letter case differs (LIKE ignores it)
        {"<b>", 1},
        {"50%", 1},              // not "Count 50 times"
        {"x' OR 1=1 --", 0},
        {"a_b", 0},
        {"#", 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        search(c.text);
        const std::string got = page(++n);
        ASSERT_FALSE(got.empty()) << c.text;
        EXPECT_TRUE(parses_as_xml(got)) << c.text << "\n" << got;
        // The total line has a fixed form: two tabs, a space, the number, then "total search
        // results".
        EXPECT_NE(got.find("\t\t " + std::to_string(c.total) + " total search results"), std::string::npos)
            << c.text << "\n" << got;
    }
    // A quote, "--" or "%" in a search text must neither change the tables nor widen the match. A
    // live '%' would let "50%" also hit counter's "Count 50 times", giving a total of 2.
    EXPECT_EQ(one("SELECT count(*) FROM docs"), "4") << "the tables are untouched";
    // A text longer than a search takes is cut, and still searched.
    search(std::string(3000, 'm').c_str());
    EXPECT_FALSE(page(++n).empty());
}

TEST_F(DocSearchTest, TheFixturePagesGiveTheGoldenPage)
{
    search("metro");
    std::string got = page(1);
    // The fixture's folder differs per run.
    for (size_t at; (at = got.find(root)) != std::string::npos;)
        got.replace(at, root.size(), "@ROOT@");
    const std::string golden = docwindow_test::source_file("jpatcherlib/browsers/docs/tests/data/search_metro.html");
    // With the variable set, the golden file is rewritten from this run, so the comparison that
    // follows passes by construction.
    if (std::getenv("NOX_WRITE_REFERENCE_PICTURES"))
        std::ofstream(golden, std::ios::binary) << got;
    EXPECT_EQ(got, readfile(golden));
}

} // namespace docwindow_filedb_test
