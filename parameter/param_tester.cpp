// The test class "param_tester": a user-interface box with parameter support that keeps a list
// of atoms as its value. Patchers use it to look at the hub: "print" posts the hub's lists,
// "gather" gathers and swaps, "blobtest" passes the hub its blob test.
#include <algorithm>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox.h"
#include "parameter/param_hub.h"
#include "parameter/param_object.h"
#include "parameter/param_value_internal.h"
#include "parameter/parameter.h"

using nox_kernel_internal::as_method;

namespace {

#define S(text) PARAM_SYM(text)

struct ParamTester {
    t_jbox box;
    long count;
    t_atom *atoms; // owned
};

t_noxclass *s_tester = nullptr;

void *tester_new(t_symbol *, long argc, t_atom *argv)
{
    // The parameter data is prepared when the object is allocated (the class has getvalueof and
    // setvalueof): from the saved settings of the box being loaded, or from none.
    auto *x = static_cast<ParamTester *>(object_alloc(s_tester));
    if (!x)
        return nullptr;
    t_dictionary *d = argc > 0 && argv && atom_gettype(argv) == atomtype_obj ? static_cast<t_dictionary *>(atom_getobj(argv)) : nullptr;
    // One inlet, the box itself, for the messages a patcher sends it.
    if (jbox_new(&x->box, JBOX_DRAWFIRSTIN, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.b_firstin = &x->box.b_ob;
    if (d)
        attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void tester_free(ParamTester *x)
{
    // A record that never loaded is in no table: it goes with its object.
    t_param_object *r = param_record_of(&x->box.b_ob);
    if (r && !r->loaded)
        object_free(r);
    if (x->atoms)
        sysmem_freeptr(x->atoms);
    x->atoms = nullptr;
    jbox_free(&x->box);
}

t_noxerr tester_getvalueof(ParamTester *x, long *ac, t_atom **av)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    return param_give_atoms(ac, av, x->count, x->atoms);
}

t_noxerr tester_setvalueof(ParamTester *x, long ac, t_atom *av)
{
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    auto *copy = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(ac) * sizeof(t_atom)));
    if (!copy)
        return NOX_ERR_OUT_OF_MEM;
    std::copy(av, av + ac, copy);
    if (x->atoms)
        sysmem_freeptr(x->atoms);
    x->atoms = copy;
    x->count = ac;
    return NOX_ERR_NONE;
}

// The wrapped messages do nothing of their own: the wrappers move the value in parameter mode.
void tester_int(ParamTester *, t_atom_long) {}
void tester_float(ParamTester *, double) {}
void tester_anything(ParamTester *, t_symbol *, long, t_atom *) {}

t_param_hub *hub_of(ParamTester *x) { return static_cast<t_param_hub *>(object_parameter_get_hub(&x->box.b_ob)); }

void tester_blobtest(ParamTester *x)
{
    t_param_hub *hub = hub_of(x);
    if (hub && zgetfn(&hub->ob, S("blobtest")))
        object_method(hub, S("blobtest"));
}

void tester_dblclick(ParamTester *x) { param_hub_summon(&x->box.b_ob); }

void tester_print(ParamTester *x) { object_parameter_print_hub(&x->box.b_ob); }

void tester_gather(ParamTester *x)
{
    if (t_param_hub *hub = hub_of(x)) {
        object_method(hub, S("gather"), nullptr);
        object_method(hub, S("swap"));
    }
}

} // namespace

void param_tester_initclass(void)
{
    if (s_tester)
        return;
    s_tester = class_new("param_tester", as_method(tester_new), as_method(tester_free), sizeof(ParamTester), nullptr,
                         atomtype_gimme, 0);
    s_tester->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(s_tester, 0);
    class_parameter_addmethod(s_tester, as_method(tester_int), "int", 0, atomtype_long, 0);
    class_parameter_addmethod(s_tester, as_method(tester_float), "float", 0, atomtype_float, 0);
    class_parameter_addmethod(s_tester, as_method(tester_anything), "list", 0, atomtype_gimme, 0);
    class_parameter_addmethod(s_tester, as_method(tester_anything), "anything", 0, atomtype_gimme, 0);
    class_addmethod(s_tester, as_method(tester_getvalueof), "getvalueof", atomtype_private, 0);
    class_addmethod(s_tester, as_method(tester_setvalueof), "setvalueof", atomtype_private, 0);
    class_addmethod(s_tester, as_method(tester_blobtest), "blobtest", 0);
    class_addmethod(s_tester, as_method(tester_dblclick), "dblclick", atomtype_private, 0);
    class_addmethod(s_tester, as_method(tester_print), "print", 0);
    class_addmethod(s_tester, as_method(tester_gather), "gather", 0);
    class_register(_sym_box, s_tester);
}
