// What the documentation window's tests share: a check that a page parses as XML, and a fixture
// with an application folder of its own (interfaces and documentation folders with fixture
// pages) joined to the search path.
#ifndef NOX_JPATCHERLIB_BROWSERS_DOCS_TESTS_DOCWINDOW_TEST_HELPERS_H
#define NOX_JPATCHERLIB_BROWSERS_DOCS_TESTS_DOCWINDOW_TEST_HELPERS_H

#include <gtest/gtest.h>

#include <expat.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/path_internal.h"
#include "core/files/searchpath.h"
#include "jpatcherlib/browsers/docs/docwindow.h"
#include "tests/support/scratch_folder.h"

namespace docwindow_test {

// Expat parses the whole text in one final call; the result is true only if it is well-formed XML.
inline bool parses_as_xml(const std::string &text)
{
    XML_Parser p = XML_ParserCreate("UTF-8");
    const bool ok = XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

// Reads every byte of the file; a file that cannot be opened gives an empty string.
inline std::string readfile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The source root is cut from this header's own path at the last "/jpatcherlib/": for
// "/src/jpatcherlib/browsers/..." and rel "a/b" it gives "/src/a/b".
inline std::string source_file(const char *rel)
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/jpatcherlib/")) + "/" + rel;
}

// The result lives in a static string, so each pointer is valid only until the next call;
// setUpFolder writes each one out before calling again.
inline const char *tutorial(const char *title, const char *patcher = nullptr)
{
    static std::string text;
    text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // A null title gives a chapter with no name attribute.
    text += title ? std::string("<chapter name=\"") + title + "\">\n" : std::string("<chapter>\n");
    if (patcher)
        text += std::string("\t<openfile name=\"") + patcher + "\"/>\n";
    text += "</chapter>\n";
    return text.c_str();
}

// An application folder "app" in a scratch folder: "interfaces/doc-qlookup.json" listing
// metro.noxref.xml and docintro.noxvig.xml, and "docs" with reference pages, tutorials and
// vignettes, the search page's support files and a help patcher. The folder is the application's
// and is on the search path while a test runs; the related lists are built from it.
class DocFolderTest : public ScratchFolderTest {
protected:
    void setUpFolder()
    {
        // The X's in the pattern make a unique scratch root.
        ASSERT_TRUE(make_root("/tmp/noxdocs-XXXXXX"));
        // Parent folders come before their children, so each mkdir finds its parent in place.
        for (const char *d : {"app", "app/interfaces", "app/docs", "app/docs/refpages", "app/docs/refpages/nox-ref",
                              "app/docs/tutorials", "app/docs/tutorials/nox-tut", "app/docs/vignettes",
                              "app/docs/vignettes/intro", "app/docs/vignettes/core", "app/patchers"})
            mkdir((root + "/" + d).c_str(), 0755);
        // flat.noxref.xml is listed with the number 1 rather than an object.
        write("app/interfaces/doc-qlookup.json",
              "{\"refpages\":{\"nox-ref\":{\"metro.noxref.xml\":{\"digest\":\"d\"},\"flat.noxref.xml\":1}},"
              "\"vignettes\":{\"intro\":{\"docintro.noxvig.xml\":{}}}}");
        write("app/docs/refpages/nox-ref/metro.noxref.xml",
              "<?xml version=\"1.0\"?>\n<q51object name=\"metro\">\n<digest>Output a bang at intervals</digest>\n"
              "</q51object>\n");
        write("app/docs/refpages/nox-ref/unlisted.noxref.xml", "<q51object name=\"unlisted\"></q51object>\n");
        write("app/docs/refpages/nox-ref/flat.noxref.xml", "<q51object name=\"flat\"></q51object>\n");
        write("app/docs/tutorials/nox-tut/t10.noxtut.xml", tutorial("Tutorial 10: Timing"));
        write("app/docs/tutorials/nox-tut/t9.noxtut.xml", tutorial("Tutorial 9: Sequencing", "seq.noxpat"));
        write("app/docs/tutorials/nox-tut/t1.noxtut.xml", tutorial("Tutorial 1: Intro"));
        write("app/docs/tutorials/nox-tut/basics.noxtut.xml", tutorial("Basics"));
        write("app/docs/tutorials/nox-tut/untitled.noxtut.xml", tutorial(nullptr));
        write("app/docs/vignettes/intro/docintro.noxvig.xml", "<vignette name=\"Welcome\"></vignette>\n");
        // secret and open differ only in their private attribute; notapage.txt is not an XML page.
        write("app/docs/vignettes/core/secret.noxvig.xml", "<vignette name=\"Secret\" private=\"1\"></vignette>\n");
        write("app/docs/vignettes/core/open.noxvig.xml", "<vignette name=\"Open\" private=\"0\"></vignette>\n");
        write("app/docs/vignettes/core/notapage.txt", "x");
        for (const char *f : {"_q51_common.css", "_q51_common.xml", "_q51_common.xsl", "_q51_platform.xsl",
                              "vignettes/_q51_vig_common.xsl", "vignettes/core/_q51_vig.xsl"})
            write(std::string("app/docs/") + f, std::string("support ") + f);
        write("app/patchers/metro.noxhelp", "{\"patcher\":{\"rect\":[10,10,200,100],\"boxes\":[]}}");
        // The scratch "app" folder becomes the application folder and goes on the search path.
        path_setappfolder_internal((root + "/app").c_str());
        char name[MAX_FILENAME_CHARS] = "";
        ASSERT_EQ(path_frompathname((root + "/app").c_str(), &app, name), 0);
        path_addpath(app, 1, 0);
        // The previous searching flag is kept in slow and set back in tearDownFolder.
        slow = g_nox_use_slow_but_complete_searching;
        g_nox_use_slow_but_complete_searching = 1;
        // The docwindow state is reset and the related lists rebuilt only after the folder and the
        // search path are in place.
        docwindow_reset_internal();
        docwindow_search_reset_internal();
        docwindow_related_free_internal();
        docwindow_buildrelated_all();
    }
    // Undoes setUpFolder; an app of 0 means the path was never added, so nothing is removed.
    void tearDownFolder()
    {
        docwindow_related_free_internal();
        docwindow_reset_internal();
        g_nox_use_slow_but_complete_searching = slow;
        if (app)
            path_removepath(app);
        path_setappfolder_internal(nullptr);
    }
    // Turns a path relative to the scratch root into the URL form the window reports.
    std::string file_url(const std::string &rel)
    {
        char url[MAX_PATH_CHARS] = "";
        path_tourl((root + "/" + rel).c_str(), url);
        return url;
    }

    // 0 until setUpFolder finds the application folder's path.
    short app = 0;
    long slow = 0;
};

} // namespace docwindow_test

#endif
