// The viewer boxes of the model layer's windows (a box that shows one data view and fills its
// window with it) reach their data view only by message, the data view's class sitting in a layer
// above. What they answer alike: the patcher views the box appears in, the container's size, and
// the "rowheight" and read-only "dv" attributes. Each box class registers these for its own
// record, which must hold a `t_jbox box`, a `t_object *dv` (null until made) and a
// `double rowheight`.
//
// C++ only (templates over the box's record); main thread, as every box message is.
#ifndef NOX_MODEL_DATAVIEW_VIEWER_H
#define NOX_MODEL_DATAVIEW_VIEWER_H

#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_internal.h"

namespace nox_model {

// "newpatcherview": the data view gets a component in the new patcher view.
template <class T> void *viewer_newpatcherview(T *x, t_object *view)
{
    if (x->dv)
        object_method(x->dv, gensym("patchervis"), view, x);
    return nullptr;
}

// "freepatcherview": the view's component goes with the view.
template <class T> void *viewer_freepatcherview(T *x, t_object *view)
{
    if (x->dv)
        object_method(x->dv, gensym("patcherinvis"), view);
    return nullptr;
}

// "containersizechange", called directly when the window's size changes: (out width, out height,
// auto size right, auto size bottom, container width, container height). The box keeps its place
// and reaches the container's right and bottom edges as asked; answers 1.
template <class T>
void *viewer_containersizechange(T *x, double *width, double *height, long autosizeright, long autosizebottom,
                                 double cwidth, double cheight)
{
    const t_rect r = x->box.b_patching_rect;
    const double w = autosizeright ? cwidth - r.x : r.width;
    const double h = autosizebottom ? cheight - r.y : r.height;
    jbox_set_patching_size(x, w, h);
    if (width && autosizeright)
        *width = w;
    if (height && autosizebottom)
        *height = h;
    return reinterpret_cast<void *>(1);
}

// The "rowheight" attribute, kept in the record and handed to the data view.
template <class T> t_noxerr viewer_getrowheight(T *x, void *, long *ac, t_atom **av)
{
    return answer_floats(ac, av, &x->rowheight, 1);
}

template <class T> t_noxerr viewer_setrowheight(T *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    x->rowheight = atom_getfloat(av);
    dv_float(x->dv, "setheight", x->rowheight);
    return NOX_ERR_NONE;
}

// The "dv" attribute: the box's data view. Its setter refuses every value.
template <class T> t_noxerr viewer_getdv(T *x, void *, long *ac, t_atom **av) { return answer_obj(ac, av, x->dv); }
inline t_noxerr viewer_setreadonly(t_object *, void *, long, t_atom *) { return NOX_ERR_GENERIC; }

} // namespace nox_model

#endif
