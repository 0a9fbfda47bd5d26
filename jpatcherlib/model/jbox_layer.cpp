// Box layers (see jbox_layer.h): the record, the decisions of when a layer's image is rebuilt and
// at what size, and the invalidation and removal sent to one view or every view of the patcher.
#include "jpatcherlib/model/jbox_layer.h"

#include <cmath>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

// Casts a function to the method type that class_new and class_addmethod take.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

// The class is registered once. s_hooks holds a copy of the drawing layer's hooks, and all-null
// hooks mean no layer is drawn.
t_noxclass *s_class = nullptr;
t_boxlayer_hooks s_hooks = {};
// Layer images stop growing at this zoom; beyond it they are scaled up when painted.
constexpr double kMaxDrawZoom = 4.;

// Serves as the class's free method. The image goes through the hook when there is one, and both
// pointers are cleared either way.
void boxlayer_free(t_boxlayer *x)
{
    if (s_hooks.freeimage && (x->surface || x->graphics))
        s_hooks.freeimage(x);
    x->surface = nullptr;
    x->graphics = nullptr;
}

// The view's "getboxlayer" answers the layer, making it on demand. A null box, view or name gives
// null.
t_boxlayer *find_layer(t_object *box, t_object *view, t_symbol *name)
{
    return reinterpret_cast<t_boxlayer *>(jbox_get_layer(box, view, name));
}

// Sends msg (box, name) to the view, or to every view of the box's patcher when view is null; the
// last view's answer.
long to_views(t_object *box, t_object *view, t_symbol *msg, t_symbol *name, bool withname)
{
    // The view's pointer answer is read back as a long.
    auto send = [&](t_object *v) -> long {
        void *r = withname ? object_method(v, msg, box, name) : object_method(v, msg, box);
        return static_cast<long>(reinterpret_cast<intptr_t>(r));
    };
    if (view)
        return send(view);
    auto *p = reinterpret_cast<t_jpatcher *>(jbox_get_patcher(reinterpret_cast<t_jbox *>(box)));
    // Answers -1 when the box has no patcher or the patcher has no view list, and also when the
    // list is empty.
    if (!p || !p->p_views)
        return -1;
    long result = -1;
    long n = static_cast<long>(linklist_getsize(p->p_views));
    for (long i = 0; i < n; i++)
        if (auto *v = static_cast<t_object *>(linklist_getindex(p->p_views, i)))
            result = send(v);
    return result;
}

} // namespace

void boxlayer_sethooks(const t_boxlayer_hooks *hooks) { s_hooks = hooks ? *hooks : t_boxlayer_hooks{}; }

void boxlayer_initclass(void)
{
    // Calling this again after registration changes nothing.
    if (s_class)
        return;
    t_noxclass *c = class_new("boxlayer", nullptr, M(boxlayer_free), sizeof(t_boxlayer), nullptr, 0);
    if (!c)
        return;
    class_addmethod(c, M(boxlayer_invalidate), "invalidate", 0);
    class_register(_sym_nobox, c);
    s_class = c;
}

t_boxlayer *boxlayer_new(t_symbol *name)
{
    boxlayer_initclass();
    auto *x = s_class ? static_cast<t_boxlayer *>(object_alloc(s_class)) : nullptr;
    if (!x)
        return nullptr;
    x->name = name;
    // A new layer starts invalid, so the first jbox_start_layer builds its image.
    x->invalid = 1;
    return x;
}

void boxlayer_invalidate(t_boxlayer *x)
{
    if (x)
        x->invalid = 1;
}

double boxlayer_viewscale(t_object *view)
{
    double s = 1.;
    // The view is asked only when it has the method. A non-finite, zero or negative answer counts
    // as 1.
    if (view && zgetfn(view, gensym("getdevicescalefactor")))
        object_method(view, gensym("getdevicescalefactor"), &s);
    return std::isfinite(s) && s > 0. ? s : 1.;
}

double boxlayer_viewzoom(t_object *view)
{
    double z = view ? object_attr_getfloat(view, gensym("zoomfactor")) : 1.;
    return std::isfinite(z) && z > 0. ? z : 1.;
}

t_object *jbox_get_layer(t_object *box, t_object *view, t_symbol *name)
{
    if (!box || !view || !name)
        return nullptr;
    return static_cast<t_object *>(object_method(view, _sym_getboxlayer, box, name));
}

void *jbox_start_layer(t_object *box, t_object *view, t_symbol *name, double width, double height)
{
    t_boxlayer *x = find_layer(box, view, name);
    if (!x)
        return nullptr;
    const double s = boxlayer_viewscale(view);
    // A width or height of 0 takes that side from the box's rectangle in this view.
    if (width == 0. || height == 0.) {
        t_rect r = {0., 0., 0., 0.};
        jbox_get_rect_for_view(box, view, &r);
        if (width == 0.)
            width = r.width;
        if (height == 0.)
            height = r.height;
    }
    x->zoom = boxlayer_viewzoom(view);
    x->drawzoom = x->zoom < kMaxDrawZoom ? x->zoom : kMaxDrawZoom;
    // Sizes beyond what an image can have give no image (and no integer overflow).
    const double fw = width * x->drawzoom * s, fh = height * x->drawzoom * s;
    const long pw = std::isfinite(fw) && fw < 1e6 ? static_cast<long>(fw) : 0;
    const long ph = std::isfinite(fh) && fh < 1e6 ? static_cast<long>(fh) : 0;
    long iw = 0, ih = 0;
    // A valid layer whose image already has this pixel size is kept. Null then tells the caller to
    // skip drawing and just paint.
    if (!x->invalid && x->surface && s_hooks.imagesize && s_hooks.imagesize(x, &iw, &ih) == 0 && iw == pw && ih == ph)
        return nullptr;
    if (s_hooks.freeimage && (x->surface || x->graphics))
        s_hooks.freeimage(x);
    x->surface = nullptr;
    x->graphics = nullptr;
    // Below one pixel, without a makeimage hook, or when the hook fails, there is no image: null
    // is answered and the layer stays invalid.
    if (pw < 1 || ph < 1 || !s_hooks.makeimage)
        return nullptr;
    if (s_hooks.makeimage(x, pw, ph, x->drawzoom * s) != 0)
        return nullptr;
    x->width = width;
    x->height = height;
    x->invalid = 0;
    return x->graphics;
}

// Releases only the context handed out by jbox_start_layer; the image stays for painting. Answers
// -1 when no context is out.
long jbox_end_layer(t_object *box, t_object *view, t_symbol *name)
{
    t_boxlayer *x = find_layer(box, view, name);
    if (!x || !x->graphics)
        return -1;
    if (s_hooks.endgraphics)
        s_hooks.endgraphics(x);
    x->graphics = nullptr;
    return 0;
}

long jbox_paint_layer(t_object *box, t_object *view, t_symbol *name, double px, double py)
{
    t_boxlayer *x = find_layer(box, view, name);
    // Answers -1 when there is no image or no paint hook.
    if (!x || !x->surface || !s_hooks.paint)
        return -1;
    return s_hooks.paint(x, view, px, py, boxlayer_viewscale(view));
}

long jbox_invalidate_layer(t_object *box, t_object *view, t_symbol *name)
{
    if (!box)
        return -1;
    // With a name, only that layer is invalidated; without one, every layer of the box is.
    if (name)
        return to_views(box, view, gensym("invalidateboxlayer"), name, true);
    return to_views(box, view, gensym("invalidateallboxlayers"), nullptr, false);
}

long jbox_remove_layer(t_object *box, t_object *view, t_symbol *name)
{
    // Removal needs a layer name; without one it answers -1.
    if (!box || !name)
        return -1;
    return to_views(box, view, gensym("removeboxlayer"), name, true);
}
