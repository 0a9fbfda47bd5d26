// Painting the cords of a canvas: 5,000 cord views painted into a picture through the canvas's cord
// layer (each view makes a drawing context, hands it to its cord's "paint" and destroys it),
// against the same paths drawn straight with the toolkit's Graphics (the fill and outline of the
// default painter, or its single stroke), at zoom 1 and 2, in the same run. The ratio printed is
// cord views / plain toolkit.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/kernel/object.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatchline_draw.h"
#include "jpatcherlib/ui/PatchlineComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/jpatchline_painter.h"
#include "jpatcherlib/ui/patcherview.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Builds one canvas in which each of 100 sources is joined to each of 50 destinations, then times
// two ways of painting it into an image at zoom 1 and 2. One way paints the canvas's cord layer,
// and the other draws each cord's path straight with the toolkit's Graphics. Both benchmarks share
// the one static scene, and each sets the canvas zoom it needs before use. main pairs the runs by
// their benchmark names to print their ratios.
constexpr int kSources = 100, kDestinations = 50; // 5,000 cords
constexpr int kWidth = 1000, kHeight = 700;       // canvas units painted

// Sources along the top, destinations along the bottom, every source joined to every destination.
std::string patch()
{
    std::string s = R"({"patcher":{"boxes":[)";
    // Each box gets a comma in front of it except the first, so the JSON array stays valid.
    auto box = [&](int id, int x, int y, bool first) {
        if (!first)
            s += ",";
        s += R"({"box":{"noxclass":"testcordbox","id":"obj-)" + std::to_string(id) + R"(","patching_rect":[)" +
             std::to_string(x) + "," + std::to_string(y) + ",8,10]}}";
    };
    // The last source starts at 10 + 99 * 9 = 901 and ends at 909, and the last destination starts
    // at 20 + 49 * 19 = 951 and ends at 959; both fit inside the 1000-wide area painted.
    for (int i = 0; i < kSources; i++)
        box(i, 10 + i * 9, 20, i == 0);
    for (int j = 0; j < kDestinations; j++)
        box(kSources + j, 20 + j * 19, 650, false);
    s += R"(],"lines":[)";
    for (int i = 0; i < kSources; i++)
        for (int j = 0; j < kDestinations; j++) {
            // Every cord but the one for i = 0, j = 0 gets a leading comma.
            if (i || j)
                s += ",";
            s += R"({"patchline":{"source":["obj-)" + std::to_string(i) + R"(",0],"destination":["obj-)" +
                 std::to_string(kSources + j) + R"(",0]}})";
        }
    return s + "]}}";
}

struct Scene {
    t_jpatcher *p = nullptr;
    t_object *view = nullptr;
    std::vector<t_jpatchline *> cords;
};

Scene &scene()
{
    // The scene is function-static, so booting, class setup and patch loading happen only on the
    // first call; every later call returns the same patcher, view and cord list.
    static Scene s;
    if (s.p)
        return s;
    nox_test_boot_patcher();
    nox_test_cord_classes_init();
    jgraphics_init();
    jpatchline_painter_init();
    patcherview_initclass();
    s.p = nox_test_patcher_fromjson(patch().c_str());
    t_atom a[2];
    atom_setobj(a, s.p);
    atom_setsym(a + 1, gensym(""));
    s.view = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, a));
    // Walks the patcher's cord list in order; the cord_views benchmark later checks its length
    // against the canvas's cord views.
    for (t_object *c = jpatcher_getfirstline(s.p); c;
         c = reinterpret_cast<t_object *>(jpatchline_nextline(reinterpret_cast<t_jpatchline *>(c))))
        s.cords.push_back(reinterpret_cast<t_jpatchline *>(c));
    return s;
}

PatcherComponent *canvas_of(Scene &s) { return reinterpret_cast<t_patcherview *>(s.view)->canvas; }

void cord_views(benchmark::State &state)
{
    Scene &s = scene();
    const double zoom = static_cast<double>(state.range(0));
    PatcherComponent *c = canvas_of(s);
    c->ZoomTo(zoom);
    PatcherLayerComponent *layer = c->getLayer(PatcherComponent::Cords);
    // If the view count and the model's cord count differ, the run is marked as failed and gives
    // no timing.
    if (c->getPatchlineComponents().size() != s.cords.size())
        state.SkipWithError("not every cord has a view");
    // The image has canvas size times zoom, so zoom 2 gives 2000 x 1400, cleared to transparent.
    juce::Image image(juce::Image::ARGB, static_cast<int>(kWidth * zoom), static_cast<int>(kHeight * zoom), true);
    for (auto _ : state) {
        // A fresh Graphics is made each iteration, so the origin shift below applies once rather
        // than piling up.
        juce::Graphics g(image);
        // The world origin at the picture's top-left: canvas point (0, 0) there.
        g.setOrigin(juce::Point<int>(-ZoomController::kWorldOrigin, -ZoomController::kWorldOrigin));
        layer->paintEntireComponent(g, false);
    }
    state.counters["cords"] = static_cast<double>(s.cords.size());
}

// The default painter's drawing, straight in the toolkit.
void plain_graphics(benchmark::State &state)
{
    Scene &s = scene();
    const double zoom = static_cast<double>(state.range(0));
    // Sets the shared canvas back to zoom 1, which cord_views may have left at 2, before the paths
    // are read; the benchmark's own zoom comes only from the transform t.
    canvas_of(s)->ZoomTo(1.);
    struct Item {
        juce::Path path;
        juce::Colour colour;
        bool outlined;
        float width, outlineWidth;
        juce::Colour edge;
    };
    std::vector<Item> items;
    for (t_jpatchline *c : s.cords) {
        auto *jp = static_cast<t_jpath *>(jpatchline_getpath(c));
        // Cords with no path, or whose path can't be converted, are left out, so the "cords"
        // counter can fall below 5,000.
        juce::Path *path = jp ? jgraphics_juce_path_from_path(jp) : nullptr;
        if (!path)
            continue;
        t_jpatchline_drawparams dp;
        jpatchline_getdrawparams(c, &dp);
        t_jrgba rgba;
        jpatchline_getcolor(c, &rgba);
        const juce::Colour colour = juce_color_from_jrgba(&rgba);
        // A width above 1 is drawn one narrower, so 3 becomes 2, while a width of 1 or less stays
        // as it is.
        const float w = static_cast<float>(dp.width > 1. ? dp.width - 1. : dp.width);
        items.push_back({*path, colour, dp.outlined != 0, w, static_cast<float>(dp.outlinewidth),
                         colour.contrasting(static_cast<float>(dp.outlinecontrast))});
    }
    const juce::AffineTransform t = juce::AffineTransform::scale(static_cast<float>(zoom));
    juce::Image image(juce::Image::ARGB, static_cast<int>(kWidth * zoom), static_cast<int>(kHeight * zoom), true);
    for (auto _ : state) {
        juce::Graphics g(image);
        for (const Item &it : items) {
            g.setColour(it.colour);
            // An outlined cord is turned into a stroked shape, filled, and then edged in its
            // contrasting colour; any other cord gets a single 1-wide stroke. The stroked shape is
            // rebuilt on every iteration, so its cost is part of the timing.
            if (it.outlined) {
                juce::Path outline;
                juce::PathStrokeType(it.width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                    .createStrokedPath(outline, it.path);
                g.fillPath(outline, t);
                g.setColour(it.edge);
                g.strokePath(outline, juce::PathStrokeType(it.outlineWidth), t);
            } else {
                g.strokePath(it.path, juce::PathStrokeType(1.f), t);
            }
        }
    }
    state.counters["cords"] = static_cast<double>(items.size());
}

// Each benchmark runs at zoom 1 and 2, giving runs named like "cord_views/1", which main's pairs
// refer to.
BENCHMARK(cord_views)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_graphics)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Keeps the toolkit's GUI support alive for the whole run, around every image and Graphics the
    // benchmarks create.
    juce::ScopedJuceInitialiser_GUI gui;
    // Each pair names a numerator run (cord views) and a denominator run (plain toolkit) at the
    // same zoom.
    const nox_bench::RatioPair pairs[] = {
        {"5,000 cords at zoom 1", "cord_views/1", "plain_graphics/1", "cord_views_zoom1"},
        {"5,000 cords at zoom 2", "cord_views/2", "plain_graphics/2", "cord_views_zoom2"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"cord views ns", "toolkit ns", 28, 16, 0, 2});
}
