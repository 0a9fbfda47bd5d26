// The drawing test box: choosing snippets, its matrices and patterns, reading files, and each
// snippet drawn into a 128 x 128 surface compared with its reference picture in
// jpatcherlib/graphics/tests/data/drawing_snippets/. Running the test with NOX_WRITE_REFERENCE_PICTURES=1
// writes the pictures instead (to be checked by eye before they are committed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "system/sysfolders.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/sched/qelem.h"
#include "jpatcherlib/graphics/jgraphics_tester.h"
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/reference_picture.h"
#include "tests/support/test_kernel.h"

namespace jgraphics_tester_test {

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The folder named data beside this source file, found from __FILE__; for a path such as
// a/tests/x.cpp the result is a/tests/data.
std::string data_folder()
{
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data";
}

class TesterBoxTest : public GraphicsTest {
protected:
    t_jpatcher *p = nullptr;
    t_jgraphics_tester *x = nullptr;
    // Path id of the data folder once find_pictures has added it, 0 before; TearDown removes the
    // path only when it was added.
    short added = 0;
    void SetUp() override
    {
        GraphicsTest::SetUp();
        nox_test_boot_patcher();
        jgraphics_tester_initclass();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        x = reinterpret_cast<t_jgraphics_tester *>(
            newobject_sprintf(&p->p_ob, "@noxclass jgraphics_tester @patching_rect 0 0 128 128"));
        ASSERT_NE(x, nullptr);
        // Cleared after the box is made, so console checks see only what the test itself caused.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        if (added)
            path_removepath(added);
        object_free(p);
    }
    // Puts the test data folder (with prototypes1.png) on the search path.
    void find_pictures()
    {
        t_sysref r;
        ASSERT_EQ(sysref_frompath(&r, data_folder().c_str()), 0);
        // A zero id means the folder could not be made into a path, and the test stops there.
        added = path_fromfsref(&r);
        ASSERT_NE(added, 0);
        path_addpath(added, 0, 0);
        // The cache is rebuilt so files in the new folder are found by name alone, as in the later
        // read of prototypes1.png.
        path_buildcache();
    }
    // Every value goes as a float atom, integral ones too; an empty list sends the message with no
    // arguments.
    void send(const char *msg, std::initializer_list<double> values)
    {
        std::vector<t_atom> av(values.size());
        size_t i = 0;
        for (double v : values)
            atom_setfloat(&av[i++], v);
        typedmess(&x->box.b_ob, S(msg), static_cast<long>(av.size()), av.data());
    }
    // Draws the box's current state at 128 x 128 into a fresh white surface; the caller owns the
    // surface and destroys it.
    t_jsurface *render()
    {
        t_jsurface *s = filledSurface(128, 128, juce::Colours::white);
        t_jgraphics *g = jgraphics_create(s);
        jgraphics_tester_draw(x, g, 128, 128);
        jgraphics_destroy(g);
        return s;
    }
};

TEST_F(TesterBoxTest, SnippetsAreChosenByIndexOrName)
{
    EXPECT_EQ(x->snippet, nullptr);
    EXPECT_EQ(x->cursor, -1);
    EXPECT_EQ(x->text, S("testing the textlayout stuff"));
    // 0 and 29 are the ends of the accepted range; 30 and -1 below lie just past them and leave
    // the snippet as it was.
    for (long i : {0L, 17L, 29L}) {
        // The atom is static so the pointer the lambda returns stays valid while typedmess reads
        // it.
        typedmess(&x->box.b_ob, S("int"), 1, [&] {
            static t_atom a;
            atom_setlong(&a, i);
            return &a;
        }());
        EXPECT_EQ(x->snippet, jgraphics_tester_snippet(i)) << i;
    }
    t_atom a;
    for (long bad : {30L, -1L}) {
        atom_setlong(&a, bad);
        typedmess(&x->box.b_ob, S("int"), 1, &a);
        EXPECT_EQ(x->snippet, jgraphics_tester_snippet(29)) << bad;
    }
    atom_setsym(&a, S("rectangle"));
    typedmess(&x->box.b_ob, S("paintmeth"), 1, &a);
    // By name: rectangle is snippet 0, and an unknown name such as circle clears the choice.
    EXPECT_EQ(x->snippet, jgraphics_tester_snippet(0));
    atom_setsym(&a, S("circle"));
    typedmess(&x->box.b_ob, S("paintmeth"), 1, &a);
    EXPECT_EQ(x->snippet, nullptr);
    EXPECT_EQ(jgraphics_tester_snippet(30), nullptr);
}

TEST_F(TesterBoxTest, RotateTurnsAboutTheGivenCentre)
{
    // 45 degrees about (64, 64): the centre stays put, and (64, 0) keeps its distance of 64 while
    // moving sideways by 64 times sqrt(0.5), about 45.25.
    send("rotate", {45, 64, 64});
    double cx = 64, cy = 64;
    jgraphics_matrix_transform_point(&x->matrix, &cx, &cy);
    EXPECT_NEAR(cx, 64, 1e-4);
    EXPECT_NEAR(cy, 64, 1e-4);
    double px = 64, py = 0;
    jgraphics_matrix_transform_point(&x->matrix, &px, &py);
    EXPECT_NEAR(std::hypot(px - 64, py - 64), 64, 1e-4);
    EXPECT_NEAR(std::fabs(px - 64), 64 * std::sqrt(0.5), 1e-4);
    // identity resets the matrix, so the translate that follows acts alone and (0, 0) lands on (3,
    // 4).
    send("identity", {});
    send("translate", {3, 4});
    px = py = 0;
    jgraphics_matrix_transform_point(&x->matrix, &px, &py);
    EXPECT_EQ(px, 3);
    EXPECT_EQ(py, 4);
}

TEST_F(TesterBoxTest, PatternsFromColoursAndGradients)
{
    t_atom a[5];
    atom_setsym(a, S("linear"));
    // Four numbers follow the type, 0 0 128 0; the render below finds red at x 0 and blue at x
    // 127.
    for (int i = 1; i < 5; i++)
        atom_setfloat(a + i, i == 3 ? 128. : 0.);
    typedmess(&x->box.b_ob, S("setpattern"), 5, a);
    EXPECT_EQ(x->pattern, nullptr); // no stops yet
    send("addcolorstop", {0, 1, 0, 0});
    EXPECT_EQ(x->pattern, nullptr);
    // The second stop is what makes the pattern; one stop is not enough.
    send("addcolorstop", {1, 0, 0, 1});
    ASSERT_NE(x->pattern, nullptr);
    // stops[0] holds the first stop's values, with index 4 filled by the default alpha because
    // only four numbers were sent.
    EXPECT_EQ(x->stops[0][4], 1); // a missing alpha is 1
    t_jsurface *s = render();
    EXPECT_GT((argbAt(s, 0, 64) >> 16) & 0xff, 0xf0u); // red at the left
    EXPECT_LT(argbAt(s, 0, 64) & 0xff, 0x10u);
    EXPECT_GT(argbAt(s, 127, 64) & 0xff, 0xf0u); // blue at the right
    EXPECT_LT((argbAt(s, 127, 64) >> 16) & 0xff, 0x10u);
    jgraphics_surface_destroy(s);
    typedmess(&x->box.b_ob, S("clearcolorstops"), 0, nullptr);
    EXPECT_EQ(x->pattern, nullptr);
    EXPECT_EQ(x->nstops, 0);

    // A single number also makes a pattern; the pixel checked below is its exact colour.
    send("setpattern", {0.5});
    ASSERT_NE(x->pattern, nullptr);
    s = render();
    EXPECT_EQ(argbAt(s, 10, 10), 0xff800000u);
    jgraphics_surface_destroy(s);
    atom_setsym(a, S("bogus"));
    typedmess(&x->box.b_ob, S("setpattern"), 1, a);
    EXPECT_EQ(x->pattern, nullptr);
}

TEST_F(TesterBoxTest, TheImageSnippetNeedsItsPicture)
{
    // Snippet 8 needs prototypes1.png, and find_pictures is not called here, so drawing it reports
    // the missing picture.
    typedmess(&x->box.b_ob, S("int"), 1, [] {
        static t_atom a;
        atom_setlong(&a, 8);
        return &a;
    }());
    t_jsurface *s = render();
    jgraphics_surface_destroy(s);
    EXPECT_TRUE(nox_test_console_contains("can't find prototypes1.png"));
}

TEST_F(TesterBoxTest, ReadingPicksThePainterBySuffix)
{
    char tmpl[] = "/tmp/noxtester-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // Upper-case suffix: the SVG reader is picked even so.
    std::ofstream(dir + "/shape.SVG")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><rect width="20" height="10" fill="red"/></svg>)";
    t_atom a;
    atom_setsym(&a, S((dir + "/shape.SVG").c_str()));
    typedmess(&x->box.b_ob, S("read"), 1, &a);
    // read only queues the work; sched_dequeue runs it.
    EXPECT_EQ(x->svg, nullptr); // on the low-priority queue
    sched_dequeue();
    ASSERT_NE(x->svg, nullptr);
    t_jsurface *s = render();
    EXPECT_EQ(argbAt(s, 5, 5), 0xffff0000u); // repeated across the box at its height
    EXPECT_EQ(argbAt(s, 5, 127), 0xffff0000u);
    jgraphics_surface_destroy(s);
    // Widths at which stepping the copies' position along would never end, and widths that hold
    // no copy: each call returns.
    for (double w : {1e18, HUGE_VAL, std::nan(""), -5.}) {
        SCOPED_TRACE(w);
        t_jsurface *wide = filledSurface(128, 128, juce::Colours::white);
        t_jgraphics *g = jgraphics_create(wide);
        // Height 1 with each odd width; the test passes as long as every call comes back.
        jgraphics_tester_svg(x, g, w, 1.);
        jgraphics_destroy(g);
        jgraphics_surface_destroy(wide);
    }

    find_pictures();
    atom_setsym(&a, S("prototypes1.png"));
    typedmess(&x->box.b_ob, S("read"), 1, &a);
    sched_dequeue();
    // Found by name through the folder find_pictures put on the search path.
    EXPECT_NE(x->image, nullptr);
    atom_setsym(&a, S("nowhere-to-be-found.png"));
    typedmess(&x->box.b_ob, S("read"), 1, &a);
    sched_dequeue(); // an error, and the picture read before stays
    EXPECT_NE(x->image, nullptr);
    std::remove((dir + "/shape.SVG").c_str());
    rmdir(dir.c_str());
}

// Each snippet against its reference picture (tests/support/reference_picture.h).
TEST_F(TesterBoxTest, EverySnippetMatchesItsReferencePicture)
{
    // The image snippet's picture must be findable, or its drawing would differ and the console
    // check below would fail.
    find_pictures();
    const std::string folder = data_folder() + "/drawing_snippets";
    for (long i = 0; i < JGRAPHICS_TESTER_SNIPPETS; i++) {
        x->snippet = jgraphics_tester_snippet(i);
        t_jsurface *s = render();
        char file[64];
        // Names are the index in two digits, then the snippet's name: index 3 named foo gives
        // 03_foo.png.
        snprintf(file, sizeof(file), "%02ld_%s.png", i, jgraphics_tester_snippet_name(i));
        expect_reference_picture(s->image, folder + "/" + file);
        jgraphics_surface_destroy(s);
    }
    // Takes every console line; none may report a missing file, since find_pictures put the
    // picture on the path.
    for (const std::string &line : nox_test_console_take())
        EXPECT_EQ(line.find("can't find"), std::string::npos) << line;
}

} // namespace

}  // namespace jgraphics_tester_test
