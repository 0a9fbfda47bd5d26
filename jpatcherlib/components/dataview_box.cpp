// The attribute answers shared by the boxes that show one data view (see dataview_box.h).
#include "jpatcherlib/components/dataview_box.h"

#include "core/kernel/sysmem.h"

namespace {

// Room for `n` atoms in the caller's array, or a new one.
t_noxerr dataviewbox_room(long *ac, t_atom **av, long n)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    if (!*av || *ac < n) {
        *av = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
        if (!*av)
            return NOX_ERR_OUT_OF_MEM;
    }
    *ac = n;
    return NOX_ERR_NONE;
}

} // namespace

t_noxerr dataviewbox_givefloats(long *ac, t_atom **av, const double *v, long n)
{
    const t_noxerr err = dataviewbox_room(ac, av, n);
    if (err != NOX_ERR_NONE)
        return err;
    for (long i = 0; i < n; i++)
        atom_setfloat(*av + i, v[i]);
    return NOX_ERR_NONE;
}

t_noxerr dataviewbox_giveobject(long *ac, t_atom **av, void *o)
{
    const t_noxerr err = dataviewbox_room(ac, av, 1);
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
