// What the icon palette tests share: the sectioned lists' fixture (a patcher with views, the
// catalogue of Math, Lists and Data, listeners) with the icon palette class, a folder of pictures on
// the search path (the default picture, an SVG, a cut PNG) and the box's helpers.
#ifndef NOX_JPATCHERLIB_BROWSERS_PALETTE_TESTS_ICONPALETTE_FIXTURE_H
#define NOX_JPATCHERLIB_BROWSERS_PALETTE_TESTS_ICONPALETTE_FIXTURE_H

#include <fstream>
#include <set>
#include <string>

#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "jpatcherlib/browsers/lists/tests/lists_fixture.h"
#include "jpatcherlib/browsers/palette/iconpalette.h"

namespace iconpalette_test {

using lists_test::ListsTest;
using pvtest::M;
using pvtest::S;


// Accepts the names of the set given as user data.
inline long accept_names(void *userdata, t_symbol *name, t_symbol *, long, t_symbol *)
{
    return static_cast<std::set<std::string> *>(userdata)->count(name->name) != 0;
}
inline long accept_nothing(void *, t_symbol *, t_symbol *, long, t_symbol *) { return 0; }

// A file of the source tree, named from its top folder.
inline std::string source_data(const std::string &name)
{
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/jpatcherlib/")) + "/" + name;
}

class IconPaletteTest : public ListsTest {
protected:
    void SetUp() override
    {
        ListsTest::SetUp();
        iconpalette_initclass();
        iconpalette_params() = t_iconpalette_params();
        mkdir((root + "/pictures").c_str(), 0755);
        copy(source_data("app/interfaces/newobj.svg"), root + "/pictures/newobj.svg");
        copy(source_data("jpatcherlib/browsers/palette/tests/data/a.svg"), root + "/pictures/a.svg");
        copy(source_data("fuzz/corpus/jgraphics_image_gui_fuzz/seed_png_cut"), root + "/pictures/cut.png");
        char name[MAX_FILENAME_CHARS] = "";
        ASSERT_EQ(path_frompathname((root + "/pictures").c_str(), &pictures, name), 0);
        path_addpath(pictures, 0, 0);
        slow = g_nox_use_slow_but_complete_searching;
        g_nox_use_slow_but_complete_searching = 1; // the pictures are found in a folder added just now
    }
    void TearDown() override
    {
        paletteicon_release_internal();
        iconpalette_release_internal();
        g_nox_use_slow_but_complete_searching = slow;
        path_removepath(pictures);
        iconpalette_params() = t_iconpalette_params();
        ListsTest::TearDown();
    }
    static void copy(const std::string &from, const std::string &to)
    {
        std::ifstream in(from, std::ios::binary);
        ASSERT_TRUE(in.good()) << from;
        std::ofstream(to, std::ios::binary) << in.rdbuf();
    }
    t_iconpalette *palette(bool withview = true)
    {
        return shown<t_iconpalette>("@noxclass iconpalette @patching_rect 10 10 300 400 @fontname Arial", withview,
                                    [](t_iconpalette *x) { return x->view; });
    }
    static void refilter(t_iconpalette *x, std::set<std::string> *names = nullptr)
    {
        if (names)
            object_method(x, S("performfilter"), M(accept_names), names, nullptr, nullptr, nullptr);
        else
            object_method(x, S("performfilter"), M(lists_test::accept_prefix), nullptr, nullptr, nullptr, nullptr);
    }
    static long itemcount(t_iconpalette *x)
    {
        return static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(x, S("count"))));
    }
    static ContainerItem *header(t_iconpalette *x, int i)
    {
        return dynamic_cast<ContainerItem *>(x->view->rootItem()->getSubItem(i));
    }
    static PaletteItem *grid(t_iconpalette *x, int i) { return dynamic_cast<PaletteItem *>(header(x, i)->getSubItem(0)); }

    short pictures = 0;
    long slow = 0;
};

inline std::string palette_data() { return source_data("jpatcherlib/browsers/palette/tests/data"); }

} // namespace iconpalette_test

#endif
