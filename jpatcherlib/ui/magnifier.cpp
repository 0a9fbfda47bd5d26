// The magnifier object (see magnifier.h): the single instance, its two view attributes and the
// notifications that keep its view in step with the magnified one.
#include "jpatcherlib/ui/magnifier.h"

#include <algorithm>
#include <cstddef>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/ui/PatcherMagnifierComponent.h"

namespace {

// Casts any function pointer to the kernel's generic `method` type, going through a plain void
// function pointer, so that callbacks of any signature can be handed to class_new, class_addmethod
// and attr_offset_new.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Shorthand for gensym: the same text always yields the same symbol, which is why magnifier_notify
// can compare attribute names by pointer.
t_symbol *S(const char *s) { return gensym(s); }

// Set once by magnifier_initclass; a non-null value is what makes later calls to it return at
// once.
t_noxclass *s_class = nullptr;
// The single instance: made lazily by magnifier_toggle, cleared by magnifier_free when it frees
// that instance, and by magnifier_shutdown before it frees it.
t_magnifier *s_magnifier = nullptr;
// Set while a synchronised attribute is copied, so that the copy's own notification does not echo
// back. One flag for every magnifier.
bool s_synchronizing = false;

// Setting a view attribute moves the magnifier's listening from the old view to the new one.
t_noxerr setview(t_magnifier *x, t_object **field, long ac, t_atom *av)
{
    // Only an object atom names a view; an empty list, a null array or an atom of any other type
    // clears the field.
    t_object *view = ac > 0 && av && atom_gettype(av) == atomtype_obj ? static_cast<t_object *>(atom_getobj(av)) : nullptr;
    // An unchanged view returns before anything is detached, so the magnifier's attachment to it
    // is neither dropped nor added a second time.
    if (view == *field)
        return NOX_ERR_NONE;
    // The old view is detached before the field is overwritten, so the magnifier stops receiving
    // its notifications.
    if (*field)
        object_detach_byptr(x, *field);
    *field = view;
    // Attaching routes the new view's notifications to magnifier_notify.
    if (view)
        object_attach_byptr(x, view);
    return NOX_ERR_NONE;
}

// Setter of the "patcherview" attribute; the attribute argument is ignored, and the field is
// passed on so that setview can compare, detach and attach.
t_noxerr set_patcherview(t_magnifier *x, void *, long ac, t_atom *av) { return setview(x, &x->patcherview, ac, av); }

t_noxerr set_floatingpatcherview(t_magnifier *x, void *, long ac, t_atom *av)
{
    return setview(x, &x->floatingpatcherview, ac, av);
}

// Answers only the two views it listens to, and only while the lens component exists;
// magnifier_free deletes the component first, so notifications that arrive while it detaches are
// dropped here.
void *magnifier_notify(t_magnifier *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    if (!sender || (sender != x->patcherview && sender != x->floatingpatcherview) || !x->component)
        return nullptr;
    if (msg == _sym_free) {
        // A view that is going is let go, never freed a second time.
        x->component->viewGoing(static_cast<t_object *>(sender));
        x->component->forgetTarget();
        return nullptr;
    }
    if (msg != _sym_attr_modified || !data)
        return nullptr;
    // For attr_modified the data is the attribute object, and its name is obtained by sending it
    // "getname".
    auto *name = static_cast<t_symbol *>(object_method(static_cast<t_object *>(data), _sym_getname));
    if (!name)
        return nullptr;
    // The magnified view being shown or hidden makes the lens drop its target.
    if (name == S("visible") && sender == x->patcherview) {
        x->component->forgetTarget();
        return nullptr;
    }
    const auto &names = x->component->getSynchronizedAttributes();
    // Example: "presentation" changes on the magnified view and is in the synchronised list, so it
    // is copied to the floating view; the copy's own notification arrives while s_synchronizing is
    // set and stops here, so nothing is copied back.
    if (s_synchronizing || !x->patcherview || !x->floatingpatcherview ||
        std::find(names.begin(), names.end(), name) == names.end())
        return nullptr;
    magnifier_copyattribute(static_cast<t_object *>(sender),
                            sender == x->patcherview ? x->floatingpatcherview : x->patcherview, name);
    return nullptr;
}

void *magnifier_newinstance(void)
{
    auto *x = static_cast<t_magnifier *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    // The instance is registered in "nobox" under a fresh unique name.
    object_register(_sym_nobox, symbol_unique(), x);
    x->component = new PatcherMagnifierComponent(&x->ob);
    return x;
}

void *magnifier_free(t_magnifier *x)
{
    // Deleting the component before the views are detached makes magnifier_notify ignore anything
    // those detachments send.
    delete x->component; // hides the lens and frees its view
    x->component = nullptr;
    // A null object atom passed to setview detaches each view and nulls its field.
    t_atom none;
    atom_setobj(&none, nullptr);
    setview(x, &x->patcherview, 1, &none);
    setview(x, &x->floatingpatcherview, 1, &none);
    // The global is cleared only when the object being freed is the single instance.
    if (s_magnifier == x)
        s_magnifier = nullptr;
    return nullptr;
}

} // namespace

void magnifier_copyattribute(t_object *from, t_object *to, t_symbol *name)
{
    if (!from || !to || !name)
        return;
    // The value is read into an array allocated for the caller; the array is freed below even when
    // the read reports an error.
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(from, name, &ac, &av) == NOX_ERR_NONE) {
        // The flag is raised around the write so that the attr_modified this write causes is not
        // copied back by magnifier_notify.
        s_synchronizing = true;
        object_attr_setvalueof(to, name, ac, av);
        s_synchronizing = false;
    }
    if (av)
        sysmem_freeptr(av);
}

void magnifier_initclass(void)
{
    if (s_class)
        return;
    // Instances are made by magnifier_newinstance and freed by magnifier_free; the size covers the
    // whole t_magnifier struct.
    t_noxclass *c = class_new("magnifier", M(magnifier_newinstance), M(magnifier_free), sizeof(t_magnifier), nullptr, 0);
    class_addmethod(c, M(magnifier_notify), "notify", atomtype_private, 0);
    // Both attributes are stored at their offsets in the struct, with no getter; writes go through
    // the setters so that attachments follow the values.
    class_addattr(c, attr_offset_new("patcherview", S("object"), 0, nullptr, M(set_patcherview),
                                     offsetof(t_magnifier, patcherview)));
    class_addattr(c, attr_offset_new("floatingpatcherview", S("object"), 0, nullptr, M(set_floatingpatcherview),
                                     offsetof(t_magnifier, floatingpatcherview)));
    class_register(_sym_nobox, c);
    s_class = c;
}

t_object *magnifier_new(void)
{
    magnifier_initclass();
    // Creates the instance by class name in "nobox", which requires the registration done in
    // magnifier_initclass.
    return static_cast<t_object *>(object_new(_sym_nobox, S("magnifier")));
}

void magnifier_toggle(void)
{
    // Made on first use; when creation fails the pointer stays null and nothing is toggled.
    if (!s_magnifier)
        s_magnifier = reinterpret_cast<t_magnifier *>(magnifier_new());
    if (s_magnifier && s_magnifier->component)
        s_magnifier->component->toggle();
}

void magnifier_shutdown(void)
{
    if (t_magnifier *x = s_magnifier) {
        // The global is cleared before object_free, so magnifier_free finds no match and
        // magnifier_get already answers null.
        s_magnifier = nullptr;
        object_free(x);
    }
}

// Answers the object header of the instance, or null when none exists.
t_object *magnifier_get(void) { return s_magnifier ? &s_magnifier->ob : nullptr; }
