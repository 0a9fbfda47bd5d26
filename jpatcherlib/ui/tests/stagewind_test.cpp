// The window of a Stage device without a display: creation, "devicerects" as outside input,
// applying it to the device and view components, the rectangle and coordinate calls, "iterate",
// the calls passed on to the view, and freeing.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/stage_test_host.h"

namespace stagewind_test {

using namespace stagehost;

t_symbol *S(const char *s) { return gensym(s); }

// The stored "devicerects" are read as eight longs; a failed read or fewer values leaves zeros in
// the rest, anything past eight is ignored, and the returned atoms are freed with sysmem_freeptr.
std::array<t_atom_long, 8> rects_of(t_stagewind *w)
{
    std::array<t_atom_long, 8> r{};
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(w, S("devicerects"), &ac, &av) == NOX_ERR_NONE && av)
        for (long i = 0; i < ac && i < 8; i++)
            r[static_cast<size_t>(i)] = atom_getlong(av + i);
    if (av)
        sysmem_freeptr(av);
    return r;
}

// Every patcher and view a test makes is recorded, so TearDown frees views before patchers and
// checks that the device count is back to where it started.
class StagewindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        patcherview_initclass();
        stagewind_initclass();
        before = stagewind_count();
    }
    void TearDown() override
    {
        for (t_object *v : views)
            object_free(v);
        for (t_jpatcher *p : patchers)
            object_free(p);
        EXPECT_EQ(stagewind_count(), before) << "each device goes with its view";
    }
    // A fresh patcher and a device view on it are made; the patcher is always recorded, but the
    // view only when one was made, so TearDown never frees a null view.
    t_object *device()
    {
        t_jpatcher *p = nox_test_patcher_new();
        patchers.push_back(p);
        t_object *v = device_view(&p->p_ob);
        if (v)
            views.push_back(v);
        return v;
    }
    long before = 0;
    std::vector<t_jpatcher *> patchers;
    std::vector<t_object *> views;
};

TEST_F(StagewindTest, MadeForAViewOnly)
{
    t_atom a;
    atom_setlong(&a, 3);
    // A device can only be made for a view: no arguments, a long, or a null object all give no
    // object.
    EXPECT_EQ(object_new_typed(_sym_nobox, S("stagewind"), 0, nullptr), nullptr);
    EXPECT_EQ(object_new_typed(_sym_nobox, S("stagewind"), 1, &a), nullptr);
    atom_setobj(&a, nullptr);
    EXPECT_EQ(object_new_typed(_sym_nobox, S("stagewind"), 1, &a), nullptr);

    t_object *v = device();
    t_stagewind *w = device_of(v);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(object_classname(w), S("stagewind"));
    EXPECT_EQ(stagewind_count(), before + 1);
    EXPECT_EQ(object_attr_getobj(w, S("assoc")), v);
    EXPECT_EQ(object_method(w, S("getassoc")), v);
    EXPECT_EQ(object_method(w, S("getwind")), w);
    EXPECT_EQ(object_method(w, S("getsyswind")), nullptr) << "not on the desktop";
    EXPECT_EQ(object_method(v, S("getwind")), w) << "the view's window is the device";
    ASSERT_NE(component_of(w), nullptr);
    EXPECT_EQ(component_of(w)->getOwner(), w);
    EXPECT_EQ(component_of(w)->getView(), v);
    // A new device starts with all eight rects at zero.
    EXPECT_EQ(rects_of(w), (std::array<t_atom_long, 8>{})) << "no device rects yet";
}

TEST_F(StagewindTest, DeviceRectsAreOutsideInput)
{
    struct Case {
        const char *what;
        std::vector<long> values;
        std::array<t_atom_long, 8> stored;
        juce::Rectangle<int> device, view;
    } cases[] = {
        {"whole device", {10, 20, 300, 200, 0, 0, 300, 200}, {10, 20, 300, 200, 0, 0, 300, 200}, {10, 20, 300, 200}, {0, 0, 300, 200}},
        {"visible part", {10, 20, 300, 200, 50, 0, 250, 200}, {10, 20, 300, 200, 50, 0, 250, 200}, {60, 20, 250, 200}, {-50, 0, 300, 200}},
        {"seven values: as it was", {1, 2, 3, 4, 5, 6, 7}, {10, 20, 300, 200, 50, 0, 250, 200}, {60, 20, 250, 200}, {-50, 0, 300, 200}},
        {"nine values: as it was", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 20, 300, 200, 50, 0, 250, 200}, {60, 20, 250, 200}, {-50, 0, 300, 200}},
        {"no values: as it was", {}, {10, 20, 300, 200, 50, 0, 250, 200}, {60, 20, 250, 200}, {-50, 0, 300, 200}},
        {"negative sizes are 0", {5, 6, -300, -1, 0, 0, -2, -200}, {5, 6, 0, 0, 0, 0, 0, 0}, {5, 6, 0, 0}, {0, 0, 0, 0}},
        {"huge places are held", {100000, -100000, 100000, 5, 0, 0, 100000, 5}, {32767, -32768, 32767, 5, 0, 0, 32767, 5}, {32767, -32768, 32767, 5}, {0, 0, 32767, 5}},
    };
    t_object *v = device();
    t_stagewind *w = device_of(v);
    ASSERT_NE(w, nullptr);
    object_method(v, S("vis")); // no host window: the view's component is put in, nothing attached
    StageDeviceComponent *c = component_of(w);
    ASSERT_EQ(c->getViewComponent(), reinterpret_cast<t_patcherview *>(v)->canvas);
    EXPECT_EQ(c->getHolder(), nullptr);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // One more atom than values is made, so a.data() is never null, even in the empty case.
        std::vector<t_atom> a(k.values.size() + 1);
        for (size_t i = 0; i < k.values.size(); i++)
            atom_setlong(&a[i], k.values[i]);
        object_attr_setvalueof(w, S("devicerects"), static_cast<long>(k.values.size()), a.data());
        EXPECT_EQ(rects_of(w), k.stored);
        EXPECT_EQ(c->getBounds(), k.device);
        EXPECT_EQ(c->getViewComponent()->getBounds(), k.view);
    }
    object_method(v, S("invis"));
    EXPECT_EQ(c->getViewComponent(), nullptr);
    EXPECT_EQ(c->getNumChildComponents(), 0) << "the view's component is taken out, not deleted";
    EXPECT_NE(reinterpret_cast<t_patcherview *>(v)->canvas, nullptr);
}

TEST_F(StagewindTest, RectangleAndCoordinateCalls)
{
    t_object *v = device();
    t_stagewind *w = device_of(v);
    ASSERT_NE(w, nullptr);
    t_rect r = {10.4, 20.6, 99.5, 50.2};
    // setrect and getrect answer -1 when given a rectangle and 0 when not; 10.4, 20.6, 99.5 and
    // 50.2 round to 10, 21, 100 and 50.
    EXPECT_EQ(object_method(w, S("setrect"), &r), reinterpret_cast<void *>(-1));
    EXPECT_EQ(component_of(w)->getBounds(), juce::Rectangle<int>(10, 21, 100, 50)) << "rounded to the nearest";
    t_rect got = {0., 0., 0., 0.};
    EXPECT_EQ(object_method(w, S("getrect"), &got), reinterpret_cast<void *>(-1));
    EXPECT_EQ(got.x, 10.);
    EXPECT_EQ(got.y, 21.);
    EXPECT_EQ(got.width, 100.);
    EXPECT_EQ(got.height, 50.);
    EXPECT_EQ(object_method(w, S("getrect"), nullptr), nullptr) << "no rectangle: 0";
    EXPECT_EQ(object_method(w, S("setrect"), nullptr), nullptr);

    // Off the desktop the component's screen place is its place.
    using ToScreen = void *(*)(t_stagewind *, double, double, long *, long *);
    using ToCanvas = void *(*)(t_stagewind *, long, long, double *, double *);
    auto toscreen = reinterpret_cast<ToScreen>(object_method_direct_getmethod(&w->ob, S("canvastoscreen")));
    auto tocanvas = reinterpret_cast<ToCanvas>(object_method_direct_getmethod(&w->ob, S("screentocanvas")));
    long sx = 0, sy = 0;
    // (0.4, 0.6) rounds to the point (0, 1), and adding the place (10, 21) gives (10, 22); going
    // back, (15, 31) minus (10, 21) gives (5, 10).
    toscreen(w, 0.4, 0.6, &sx, &sy);
    EXPECT_EQ(sx, 10);
    EXPECT_EQ(sy, 22) << "(0.4, 0.6) is the component's point (0, 1)";
    double cx = 0., cy = 0.;
    tocanvas(w, 15, 31, &cx, &cy);
    EXPECT_EQ(cx, 5.);
    EXPECT_EQ(cy, 10.);

    // The peer is prefilled with a non-null value so the test can see getcomponentpeer set it to
    // null.
    juce::ComponentPeer *peer = reinterpret_cast<juce::ComponentPeer *>(1);
    object_method(w, S("getcomponentpeer"), &peer);
    EXPECT_EQ(peer, nullptr);
}

long g_visits = 0;
long g_stopat = 0;
std::vector<t_object *> g_seen;
// Each visit records the view and bumps the caller's counter, and answers 7 when the visit number
// equals g_stopat; with g_stopat at 0 it never stops, since the first visit is number 1.
long visit(t_object *view, void *data)
{
    g_seen.push_back(view);
    *static_cast<long *>(data) += 1;
    return ++g_visits == g_stopat ? 7 : 0;
}

TEST_F(StagewindTest, IterateVisitsEveryDeviceInOrderUntilAnAnswer)
{
    using Iterate = void *(*)(t_stagewind *, t_stagewind_iteratefn, void *);
    // No devices may exist at the start, so a, b and c are the only ones iterate can visit.
    ASSERT_EQ(stagewind_count(), 0);
    {
        // A device is made only to fetch the iterate method and is then freed; views is cleared so
        // TearDown does not free it a second time.
        t_object *lone = device();
        auto it = reinterpret_cast<Iterate>(object_method_direct_getmethod(&device_of(lone)->ob, S("iterate")));
        object_free(lone);
        views.clear();
        long data = 0;
        EXPECT_EQ(it(nullptr, visit, &data), nullptr) << "no devices: 0";
        EXPECT_EQ(data, 0);
    }
    t_object *a = device(), *b = device(), *c = device();
    auto it = reinterpret_cast<Iterate>(object_method_direct_getmethod(&device_of(a)->ob, S("iterate")));
    struct Case {
        long stopat;
        void *answer;
        std::vector<t_object *> seen;
    } cases[] = {{0, nullptr, {a, b, c}}, {2, reinterpret_cast<void *>(7), {a, b}}, {1, reinterpret_cast<void *>(7), {a}}};
    for (const Case &k : cases) {
        g_visits = 0;
        g_stopat = k.stopat;
        g_seen.clear();
        long data = 0;
        // iterate visits the devices in the order they were made and returns the first non-zero
        // answer at once: stopping at 2 sees a and b and returns 7.
        EXPECT_EQ(it(device_of(a), visit, &data), k.answer);
        EXPECT_EQ(g_seen, k.seen);
        EXPECT_EQ(data, static_cast<long>(k.seen.size()));
    }
}

TEST_F(StagewindTest, CloseAndScrolltoGoToTheView)
{
    t_object *v = device();
    t_stagewind *w = device_of(v);
    ASSERT_NE(w, nullptr);
    PatcherComponent *canvas = reinterpret_cast<t_patcherview *>(v)->canvas;
    // A 100 by 100 canvas with a 1000 by 1000 minimum span leaves room to scroll to (40, 30).
    canvas->setBounds(0, 0, 100, 100);
    double span[4] = {0., 0., 1000., 1000.};
    object_attr_setdouble_array(v, S("minimumviewspan"), 4, span);
    canvas->doUpdateBounds();
    t_pt to = {40., 30.};
    object_method(w, S("scrollto"), &to, nullptr);
    const t_rect shown = canvas->getVisibleCanvasRect();
    EXPECT_EQ(shown.x, 40.);
    EXPECT_EQ(shown.y, 30.);

    const long n = stagewind_count();
    object_method_typed(w, S("close"), 0, nullptr, nullptr); // the one typed message
    views.clear();                                           // the view went, and the device with it
    EXPECT_EQ(stagewind_count(), n - 1);
}

} // namespace stagewind_test
