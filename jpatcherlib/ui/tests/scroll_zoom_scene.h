// The scene of the zoom and tinge pictures: 40 painting boxes in a grid of 8 by 5 on a light
// patcher, each filled with its own colour; the view zoomed to 2, scrolled to one box and that box
// tinged (kept, so that no fade can begin before the picture is taken).
#ifndef NOX_JPATCHERLIB_UI_TESTS_SCROLL_ZOOM_SCENE_H
#define NOX_JPATCHERLIB_UI_TESTS_SCROLL_ZOOM_SCENE_H

#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "jpatcherlib/ui/TingeComponent.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"

namespace pvtest {

constexpr int kSceneColumns = 8;
constexpr int kSceneRows = 5;
constexpr int kSceneTarget = 27; // row 3, column 3

// Makes the 40 boxes; answers the one the view goes to.
inline t_object *scroll_zoom_scene_boxes(t_jpatcher *p)
{
    const t_jrgba paper = {0.95, 0.95, 0.92, 1.};
    jpatcher_set_bgcolor(p, &paper);
    t_object *target = nullptr;
    for (int i = 0; i < kSceneColumns * kSceneRows; i++) {
        const int col = i % kSceneColumns, row = i / kSceneColumns;
        auto *b = reinterpret_cast<PaintBox *>(newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox @patching_rect %d %d 60 40",
                                                                 20 + col * 90, 20 + row * 70));
        if (!b)
            return nullptr;
        b->fill = {0.25 + 0.08 * col, 0.3 + 0.1 * row, 0.9 - 0.08 * col, 1.};
        b->paintcolor = {0.1 * row, 0.1, 0.1 * col, 0.5};
        if (i == kSceneTarget)
            target = &b->box.b_ob;
    }
    return target;
}

// Zooms the view's canvas to 2, scrolls the target box into view and tinges it.
inline TingeComponent *scroll_zoom_scene_show(t_object *view, t_object *target)
{
    PatcherComponent *c = canvas(view);
    object_attr_setfloat(view, gensym("zoomfactor"), 2.);
    t_rect r = {0., 0., 0., 0.};
    jbox_get_rect_for_view(target, view, &r);
    const t_pt to = {r.x - 30., r.y - 20.};
    c->scrollViewportTo(&to, false);
    return c->tinge(&r, true, false, true);
}

} // namespace pvtest

#endif
