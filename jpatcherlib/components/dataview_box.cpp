// The attribute answers shared by the boxes that show one data view (see dataview_box.h).
#include "jpatcherlib/components/dataview_box.h"

#include "core/kernel/atom_internal.h"

t_noxerr dataviewbox_givefloats(long *ac, t_atom **av, const double *v, long n)
{
    const t_noxerr err = nox_atom_getter_room(ac, av, n);
    if (err != NOX_ERR_NONE)
        return err;
    for (long i = 0; i < n; i++)
        atom_setfloat(*av + i, v[i]);
    return NOX_ERR_NONE;
}

t_noxerr dataviewbox_giveobject(long *ac, t_atom **av, void *o)
{
    const t_noxerr err = nox_atom_getter_room(ac, av, 1);
    if (err == NOX_ERR_NONE)
        atom_setobj(*av, o);
    return err;
}

t_noxerr dataviewbox_takefloats(double *v, long n, long ac, const t_atom *av)
{
    if (ac < n || !av)
        return NOX_ERR_GENERIC;
    for (long i = 0; i < n; i++)
        v[i] = atom_getfloat(av + i);
    return NOX_ERR_NONE;
}

t_noxerr dataviewbox_setreadonly(t_object *, void *, long, t_atom *) { return NOX_ERR_GENERIC; }
