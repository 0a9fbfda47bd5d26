// pack (second name "list"): one typed element per inlet, sent as one list (or a message when
// the first element is a symbol) when the left inlet receives something.
#include <cstring>
#include <mutex>

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "internals/internals.h"
#include "internals/routing.h"

namespace {

using nox_kernel_internal::as_method;

// One typed element per inlet: element 0 belongs to the left inlet, and element k to the proxy
// inlet k.
struct t_pack {
    t_object p_ob;
    // A short, so pack_new caps the count at 32767.
    short p_count;
    // Each element's type is set at creation from its argument and store keeps it, so an inlet's
    // type never changes.
    t_atom *p_elements; // owned, p_count; each keeps its type
    void **p_proxies;   // owned, p_count - 1 (right inlets 1 .. count - 1), or null
};

// Set once by pack_initclass; pack_new allocates from it.
t_noxclass *s_pack_class = nullptr;

// Stores a value in element e, converted to the element's type.
void store(t_pack *x, long e, const t_atom &v)
{
    // An index past the last element is ignored, such as a list spreading beyond the right inlet.
    if (e < 0 || e >= x->p_count)
        return;
    t_atom &el = x->p_elements[e];
    // The incoming value is converted to the element's type: an int element given 2.7 gets
    // nox_double_to_long(2.7), a number element given a symbol gets 0.
    switch (el.type) {
    case atomtype_long:
        el.value.w_long = v.type == atomtype_long ? v.value.w_long
                          : v.type == atomtype_float ? nox_double_to_long(v.value.w_float)
                                                     : 0;
        break;
    case atomtype_float:
        el.value.w_float = v.type == atomtype_long ? static_cast<double>(v.value.w_long)
                           : v.type == atomtype_float ? v.value.w_float
                                                      : 0.0;
        break;
    case atomtype_sym:
        // A symbol element given a number or a null symbol gets the empty symbol.
        el.value.w_sym = v.type == atomtype_sym && v.value.w_sym ? v.value.w_sym : gensym("");
        break;
    default:
        break;
    }
}

long inlet_of(t_pack *x)
{
    // The number of the inlet the current message came through, 0 for the left inlet.
    return proxy_getinlet(&x->p_ob);
}

void pack_out(t_pack *x)
{
    t_atom *el = x->p_elements;
    // A symbol first element becomes the selector: elements foo 1 2 go out as the message foo with
    // two arguments; otherwise all elements go out as a list.
    if (el[0].type == atomtype_sym)
        outlet_anything(x->p_ob.o_outlet, el[0].value.w_sym, static_cast<short>(x->p_count - 1), el + 1);
    else
        outlet_list(x->p_ob.o_outlet, gensym("list"), x->p_count, el);
}

void pack_bang(t_pack *x)
{
    // A bang in a right inlet does nothing.
    if (inlet_of(x) == 0)
        pack_out(x);
}

void store_and_send(t_pack *x, const t_atom &v)
{
    long c = inlet_of(x);
    // A value is stored in the element of its inlet, and the left inlet also sends.
    store(x, c, v);
    if (c == 0)
        pack_out(x);
}

void pack_int(t_pack *x, t_atom_long n)
{
    t_atom v;
    atom_setlong(&v, n);
    store_and_send(x, v);
}

void pack_float(t_pack *x, double f)
{
    t_atom v;
    atom_setfloat(&v, f);
    store_and_send(x, v);
}

void pack_symbol(t_pack *x, t_symbol *s)
{
    t_atom v;
    // A null symbol is stored as the empty symbol.
    atom_setsym(&v, s ? s : gensym(""));
    store_and_send(x, v);
}

// Atoms 1, 2, ... go to elements c, c + 1, ...; output from the left inlet, except for `set`.
void pack_list(t_pack *x, t_symbol *s, long argc, t_atom *argv)
{
    long c = inlet_of(x);
    // A list spreads from the receiving inlet rightward, and atoms past the last element are
    // dropped: with three elements, "1 2 3" into inlet 1 sets elements 1 and 2 to 1 and 2.
    for (long k = 0; k < argc && c + k < x->p_count; ++k)
        store(x, c + k, argv[k]);
    // "set" shares this handler, so it stores the same way but never sends.
    if (c == 0 && s != gensym("set"))
        pack_out(x);
}

void pack_anything(t_pack *x, t_symbol *s, long argc, t_atom *argv)
{
    // A list reaching this handler is treated exactly as a list.
    if (s == gensym("list")) {
        pack_list(x, s, argc, argv);
        return;
    }
    long c = inlet_of(x);
    // The arguments go to the elements after the receiving inlet, skipping the one the selector
    // takes.
    for (long k = 0; k < argc && c + 1 + k < x->p_count; ++k)
        store(x, c + 1 + k, argv[k]);
    // The selector itself lands in the receiving inlet's element: a symbol element takes it, a
    // number element becomes 0.
    if (c >= 0 && c < x->p_count) {
        t_atom &el = x->p_elements[c];
        if (el.type == atomtype_sym)
            el.value.w_sym = s;
        else if (el.type == atomtype_long)
            el.value.w_long = 0;
        else if (el.type == atomtype_float)
            el.value.w_float = 0.0;
    }
    // "foo 5" in the left inlet of a pack with elements a and 0 stores foo and 5, then sends "foo
    // 5".
    if (c == 0)
        pack_out(x);
}

void pack_send(t_pack *x, t_symbol *, long argc, t_atom *argv)
{
    // Only the left inlet sends; the arguments name the target through internals_sendtarget, and
    // nothing is sent when none is found.
    if (inlet_of(x) != 0)
        return;
    t_object *to = internals_sendtarget(&x->p_ob, argc, argv);
    if (!to)
        return;
    t_atom *el = x->p_elements;
    // The same shape as pack_out, delivered straight to the target instead of through the outlet.
    if (el[0].type == atomtype_sym)
        typedmess(to, el[0].value.w_sym, x->p_count - 1, el + 1);
    else
        typedmess(to, gensym("list"), x->p_count, el);
}

void pack_nth(t_pack *x, t_atom_long n)
{
    // Positions count from 1; 0 or past the count sends nothing.
    if (n < 1 || n > x->p_count)
        return;
    const t_atom &el = x->p_elements[n - 1];
    if (el.type == atomtype_long)
        outlet_int(x->p_ob.o_outlet, el.value.w_long);
    else if (el.type == atomtype_float)
        outlet_float(x->p_ob.o_outlet, el.value.w_float);
    else if (el.type == atomtype_sym)
        outlet_anything(x->p_ob.o_outlet, el.value.w_sym, 0, nullptr);
}

// One message for the preset being collected: the object, its class name, `list`, then every
// element. The record is sized to the element count.
void pack_preset(t_pack *x)
{
    // The binbuf stored on the "_preset" symbol; with none stored, nothing is recorded.
    auto *b = reinterpret_cast<t_binbuf *>(gensym("_preset")->thing);
    if (!b)
        return;
    // Three header atoms before the elements: a pack of two elements makes a record of 5 atoms.
    const long n = x->p_count + 3L;
    auto *av = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n * sizeof(t_atom))));
    if (!av)
        return;
    atom_setobj(av, x);
    atom_setsym(av + 1, object_classname(x));
    atom_setsym(av + 2, gensym("list"));
    std::memcpy(av + 3, x->p_elements, static_cast<size_t>(x->p_count) * sizeof(t_atom));
    binbuf_insert(b, nullptr, n, av);
    sysmem_freeptr(av);
}

const char *type_word(const t_atom &a)
{
    switch (a.type) {
    case atomtype_long: return "int";
    case atomtype_float: return "float";
    case atomtype_sym: return "symbol";
    default: return "???";
    }
}

void pack_assist(t_pack *x, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    if (kind != 1) {
        strncpy_zero(text, "Combined list from Inputs", ASSIST_STRING_MAXSIZE);
        return;
    }
    // An inlet index outside the element range leaves text unchanged.
    if (index < 0 || index >= x->p_count)
        return;
    const char *w = type_word(x->p_elements[index]);
    // Index 1 of a float element gives "float to be Element 2 In List", counting from 1.
    if (index == 0)
        snprintf_zero(text, ASSIST_STRING_MAXSIZE, "%s to be Element 1 In List, Causes Output", w);
    else
        snprintf_zero(text, ASSIST_STRING_MAXSIZE, "%s to be Element %ld In List", w, index + 1);
}

void pack_free(t_pack *x)
{
    if (x->p_proxies) {
        // There are p_count - 1 proxies; a slot left empty by an unfinished construction is
        // skipped.
        for (short k = 0; k + 1 < x->p_count; ++k)
            if (x->p_proxies[k])
                object_free(x->p_proxies[k]);
        sysmem_freeptr(x->p_proxies);
    }
    if (x->p_elements)
        sysmem_freeptr(x->p_elements);
}

void *pack_new(t_symbol *, long argc, t_atom *argv)
{
    t_atom two[2];
    atom_setlong(two, 0);
    atom_setlong(two + 1, 0);
    // No arguments make two int elements of 0, so two inlets.
    if (argc <= 0 || !argv) {
        argc = 2;
        argv = two;
    }
    // The cap keeps the count within p_count's short range.
    if (argc > 32767)
        argc = 32767;
    auto *x = static_cast<t_pack *>(object_alloc(s_pack_class));
    if (!x)
        return nullptr;
    x->p_count = static_cast<short>(argc);
    // Both arrays are allocated cleared, so an unfilled proxy slot is null for pack_free.
    x->p_elements = static_cast<t_atom *>(sysmem_newptrclear(static_cast<t_ptr_size>(argc * sizeof(t_atom))));
    if (argc > 1)
        x->p_proxies = static_cast<void **>(sysmem_newptrclear(static_cast<t_ptr_size>((argc - 1) * sizeof(void *))));
    // On allocation failure the object is freed and nothing is made.
    if (!x->p_elements || (argc > 1 && !x->p_proxies)) {
        object_free(x);
        return nullptr;
    }
    outlet_new(x, nullptr);
    // Elements are filled and proxies made from the rightmost inlet down to the left one.
    for (long k = argc - 1; k >= 0; --k) {
        t_atom &el = x->p_elements[k];
        el = argv[k];
        unpack_hackargs(&el);
        // After unpack_hackargs, any type other than int, float or symbol becomes int 0.
        if (el.type != atomtype_long && el.type != atomtype_float && el.type != atomtype_sym)
            atom_setlong(&el, 0);
        if (k > 0)
            x->p_proxies[k - 1] = proxy_new(x, k, nullptr);
    }
    return x;
}

} // namespace

void pack_initclass(void)
{
    // call_once registers the class a single time, however often this runs.
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("pack", as_method(pack_new), as_method(pack_free), sizeof(t_pack), nullptr,
                                  atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(pack_bang), "bang", 0);
        class_addmethod(c, as_method(pack_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(pack_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(pack_symbol), "symbol", atomtype_sym, 0);
        class_addmethod(c, as_method(pack_list), "list", atomtype_gimme, 0);
        // "set" goes to pack_list, whose selector check stores without sending.
        class_addmethod(c, as_method(pack_list), "set", atomtype_gimme, 0);
        class_addmethod(c, as_method(pack_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, as_method(pack_send), "send", atomtype_gimme, 0);
        class_addmethod(c, as_method(pack_nth), "nth", atomtype_long, 0);
        class_addmethod(c, as_method(pack_preset), "preset", 0);
        class_addmethod(c, as_method(pack_assist), "assist", atomtype_private, 0);
        class_addmethod(c, as_method(stdinletinfo), "inletinfo", atomtype_private, 0);
        class_register(gensym("box"), c);
        // The same class also answers to the name "list".
        class_alias(c, gensym("list"));
        s_pack_class = c;
    });
}
