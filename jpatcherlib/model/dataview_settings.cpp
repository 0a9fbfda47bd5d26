// Typed settings sent to a data view (or one of its columns) by the windows that own one, and the
// attribute tables of their viewer boxes.
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/symbol.h"
#include "core/kernel/method.h"
#include "jpatcherlib/model/jpatcher_internal.h"

namespace nox_model {

void dv_typed(t_object *dv, const char *msg, long ac, t_atom *av)
{
    if (dv)
        object_method_typed(dv, gensym(msg), ac, av, nullptr);
}
void dv_long(t_object *dv, const char *msg, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    dv_typed(dv, msg, 1, &a);
}
void dv_float(t_object *dv, const char *msg, double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    dv_typed(dv, msg, 1, &a);
}
void dv_sym(t_object *dv, const char *msg, t_symbol *s)
{
    t_atom a;
    atom_setsym(&a, s);
    dv_typed(dv, msg, 1, &a);
}
void dv_color(t_object *dv, const char *msg, const double *c)
{
    t_atom a[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(a + i, c[i]);
    dv_typed(dv, msg, 4, a);
}

void add_class_attrs(t_noxclass *c, const ClassAttr *attrs, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const ClassAttr &a = attrs[i];
        if (t_object *attr = attribute_new(a.name, gensym(a.type), a.flags, a.get, a.set)) {
            class_addattr(c, attr);
            if (a.def)
                class_attr_addattr_parse(c, gensym(a.name), "default", gensym(a.type), 0, a.def);
        }
    }
}

} // namespace nox_model
