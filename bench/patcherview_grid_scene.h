// What the patcher view's benchmarks share: the start-up of views and a patcher of filled boxes with
// a border laid out in a grid (boxes of 20 x 14, 24 and 18 apart), shown by a view without holder
// on a 1000 x 800 canvas.
#ifndef NOX_BENCH_PATCHERVIEW_GRID_SCENE_H
#define NOX_BENCH_PATCHERVIEW_GRID_SCENE_H

#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/patcherview.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace nox_bench {

inline void boot_views()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_test_boot_patcher();
    jgraphics_init();
    jbox_layer_images_init();
    patcherview_initclass();
}

// A patcher view of the patcher (not in a window).
inline t_object *new_patcher_view(t_jpatcher *p)
{
    t_atom a[2];
    atom_setobj(a, p);
    atom_setsym(a + 1, _sym_nothing);
    return static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 2, a));
}

// The i-th box's rectangle in a grid of `cols` columns.
inline t_rect grid_box_rect(int i, int cols) { return {4. + (i % cols) * 24., 4. + (i / cols) * 18., 20., 14.}; }

struct GridScene {
    t_jpatcher *patcher = nullptr;
    t_object *view = nullptr;
    PatcherComponent *canvas = nullptr;
    GridScene(int boxes, int cols)
    {
        boot_views();
        patcher = nox_test_patcher_new();
        for (int i = 0; i < boxes; i++) {
            const t_rect r = grid_box_rect(i, cols);
            const std::string text = "@testflags 65536 @patching_rect " + std::to_string(r.x) + " " + std::to_string(r.y)
                                     + " " + std::to_string(r.width) + " " + std::to_string(r.height);
            nox_test_box_new(patcher, "testuiboxflags", text.c_str());
        }
        view = new_patcher_view(patcher);
        canvas = reinterpret_cast<t_patcherview *>(view)->canvas;
        canvas->setBounds(0, 0, 1000, 800);
    }
    ~GridScene()
    {
        object_free(view);
        object_free(patcher);
    }
    GridScene(const GridScene &) = delete;
    GridScene &operator=(const GridScene &) = delete;
};

} // namespace nox_bench

#endif
