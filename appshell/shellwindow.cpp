// What the shell's windows share.
#include "appshell/shellwindow.h"

#include "core/kernel/atom.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"

t_object *shellwindow_makepatcher(const char *dictionarytext, t_object *owner, long scroll)
{
    t_dictionary *pd = dictionary_fromtext(dictionarytext);
    if (!pd)
        return nullptr;
    t_atom a;
    atom_setobj(&a, pd);
    auto *p = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 1, &a));
    object_free(pd);
    if (!p)
        return nullptr;
    object_attr_setlong_internal(p, gensym("locked"), 1);
    if (!scroll) {
        object_attr_setlong(p, gensym("enablehscroll"), 0);
        object_attr_setlong(p, gensym("enablevscroll"), 0);
    }
    t_symbol *ns = nullptr, *name = nullptr;
    if (object_findregisteredbyptr(&ns, &name, p) != NOX_ERR_NONE)
        object_register(_sym_nobox, symbol_unique(), p);
    if (owner)
        object_attach_byptr(owner, p);
    return p;
}

void shellwindow_message(t_object *patcher, const char *first, const char *second)
{
    t_atom av[2];
    atom_setsym(av, gensym(first));
    long ac = 1;
    if (second) {
        atom_setsym(av + 1, gensym(second));
        ac = 2;
    }
    typedmess(patcher, gensym("window"), ac, av);
}
