// What the embedded patcher view tests and the benchmark share: the start-up (views, the input
// box, inlets and outlets, the bpatcher class and this layer's three bpatcher hooks), a parent
// patcher holding one bpatcher "bp" made from its attributes and inner boxes, and the pieces of
// the box's component.
#ifndef NOX_JPATCHERLIB_UI_TESTS_BPATCHER_SCENE_H
#define NOX_JPATCHERLIB_UI_TESTS_BPATCHER_SCENE_H

#include <string>

#include "jpatcherlib/model/jbpatcher.h"
#include "jpatcherlib/model/jbpatcher_views.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/ui/BPatcherComponent.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "jpatcherlib/ui/tests/input_box.h"

namespace bpscene {

using namespace pvtest;

inline void boot()
{
    input_test_begin();
    jinlet_initclass();
    joutlet_initclass();
    jbpatcher_initclass();
    BPatcherComponent::installHooks();
}

inline void unboot() { BPatcherComponent::installHooks(false); }

// An input box of the inner patcher, with its rectangle and further attributes (JSON).
inline std::string inner_box(const std::string &id, double x, double y, double w, double h,
                             const std::string &more = "")
{
    return R"({"box":{"id":")" + id + R"(","varname":")" + id + R"(","noxclass":"pvinputbox","patching_rect":[)" +
           std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h) + "]" + more +
           "}}";
}

// `n` inlet (or outlet) boxes of the inner patcher, in a row.
inline std::string ports(const char *cls, int n, double y)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::string(s.empty() ? "" : ",") + R"({"box":{"id":")" + cls + std::to_string(i) + R"(","noxclass":")" +
             cls + R"(","patching_rect":[)" + std::to_string(10 + 25 * i) + "," + std::to_string(y) + ",20,20]}}";
    return s;
}

// A parent patcher with one embedded bpatcher "bp" at the rectangle, with the attributes (JSON
// members, each with a leading comma) and the inner boxes (a JSON list's items).
inline t_jpatcher *parent(const std::string &rect, const std::string &attrs, const std::string &inner)
{
    const std::string json = R"({"patcher":{"boxes":[{"box":{"id":"bp","varname":"bp","noxclass":"bpatcher",)"
                             R"("embed":1,"patching_rect":[)" + rect + "]" + attrs + R"(,"patcher":{"boxes":[)" +
                             inner + "]}}}]}}";
    return nox_test_patcher_fromjson(json.c_str());
}

// The picture fixture: a parent (shown 400 x 300) holding a module at (20, 20), 240 x 160, offset
// (20, 10), with a border, two inlets, one outlet and an input box "a" at (10, 30), 60 x 30.
inline t_jpatcher *fixture(const char *more = "")
{
    const std::string inner = inner_box("a", 10, 30, 60, 30) + "," + ports("inlet", 2, 150) + "," + ports("outlet", 1, 200);
    return parent("20,20,240,160", std::string(R"(,"modulemode":1,"border":1,"offset":[20,10])") + more, inner);
}

inline t_jbpatcher *bp_of(t_jpatcher *p) { return reinterpret_cast<t_jbpatcher *>(jpatcher_getnamedbox(p, S("bp"))); }

// The component the box put into the view's box view, or null.
inline BPatcherComponent *component_in(t_object *view, t_jbpatcher *b)
{
    BoxComponent *bc = boxview(view, &b->j_box.b_ob);
    return bc ? dynamic_cast<BPatcherComponent *>(bc->getContainedComponent()) : nullptr;
}

// Where the inner canvas point shows in the component's pixels; (0, 0) without an inner canvas.
inline juce::Point<int> inner_point(BPatcherComponent *c, double cx, double cy)
{
    int x = 0, y = 0;
    if (PatcherComponent *inner = c->getEmbeddedCanvas())
        inner->canvasToComponentPosition(c, cx, cy, x, y);
    return {x, y};
}

} // namespace bpscene

#endif
