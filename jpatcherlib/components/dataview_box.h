// What a box that shows one data view filling its window answers the same way whatever the
// window: the patcher views it appears in, the container's size, and its "rowheight" and "dv"
// attributes. Each box class registers these for its own record, which must hold a
// `t_jbox box` and a `t_jdataview *dv` (null until the data view is made).
//
// C++ only (templates over the box's record); main thread, as every box message is.
#ifndef NOX_COMPONENTS_DATAVIEW_BOX_H
#define NOX_COMPONENTS_DATAVIEW_BOX_H

#include "core/kernel/atom.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/model/jbox.h"

// An attribute getter's answer of `n` floats. Where the caller gives no room for them (no array,
// or fewer atoms than `n`), a new array is allocated that the caller frees, as the kernel's own
// getters do.
t_noxerr dataviewbox_givefloats(long *ac, t_atom **av, const double *v, long n);
// The same for one object.
t_noxerr dataviewbox_giveobject(long *ac, t_atom **av, void *o);
// An attribute setter's `n` floats, taken into `v`; fewer than `n` atoms change nothing and fail.
t_noxerr dataviewbox_takefloats(double *v, long n, long ac, const t_atom *av);
// The setter of an attribute that only the box sets: every attempt fails.
t_noxerr dataviewbox_setreadonly(t_object *x, void *attr, long ac, t_atom *av);

// Draws the box again once it is ready (an attribute set while it is being made draws nothing).
template <class T> void dataviewbox_redraw(T *x)
{
    if (x->box.b_boxstate & JBOX_STATE_READY)
        jbox_redraw(&x->box);
}

// "newpatcherview": the data view gets a component in the new patcher view.
template <class T> void *dataviewbox_newpatcherview(T *x, t_object *view)
{
    if (x->dv)
        jdataview_patchervis(x->dv, view, &x->box.b_ob);
    return nullptr;
}

// "freepatcherview": the view's component goes with the view.
template <class T> void *dataviewbox_freepatcherview(T *x, t_object *view)
{
    if (x->dv)
        jdataview_patcherinvis(x->dv, view);
    return nullptr;
}

// "containersizechange": the box keeps filling its window to the right and bottom edges.
template <class T>
void *dataviewbox_containersizechange(T *x, double *width, double *height, long autosizeright, long autosizebottom,
                                      double cwidth, double cheight)
{
    return reinterpret_cast<void *>(
        jdataview_containersizechange(&x->box.b_ob, width, height, autosizeright, autosizebottom, cwidth, cheight));
}

// The "rowheight" attribute, kept in the record's `rowheight` and handed to the data view.
template <class T> t_noxerr dataviewbox_getrowheight(T *x, void *, long *ac, t_atom **av)
{
    return dataviewbox_givefloats(ac, av, &x->rowheight, 1);
}

template <class T> t_noxerr dataviewbox_setrowheight(T *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    x->rowheight = atom_getfloat(av);
    if (x->dv)
        jdataview_setheight(x->dv, static_cast<long>(x->rowheight));
    return NOX_ERR_NONE;
}

// The "dv" attribute: the box's data view, read only.
template <class T> t_noxerr dataviewbox_getdv(T *x, void *, long *ac, t_atom **av)
{
    return dataviewbox_giveobject(ac, av, x->dv);
}

#endif
