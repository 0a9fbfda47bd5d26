// route and routepass: dispatch by the first element of a message; messfilt: by its selector.
#include <cstring>
#include <mutex>
#include <type_traits>

#include "core/kernel/atom.h"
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
#include "internals/routing.h"

namespace {

using nox_kernel_internal::as_method;

// ---- shared: the arguments of a matched message ---------------------------------------------------

// None: bang; one number: int or float; several with a number first: a list of all; a symbol
// first: a message with that selector and the rest; any other first atom: nothing.
void send_arguments(void *o, long argc, t_atom *argv)
{
    // No arguments: a bare bang is sent.
    if (argc <= 0) {
        outlet_bang(o);
        return;
    }
    switch (argv[0].type) {
    case atomtype_long:
        if (argc == 1)
            outlet_int(o, argv[0].value.w_long);
        else
            outlet_list(o, gensym("list"), static_cast<short>(argc), argv);
        break;
    case atomtype_float:
        if (argc == 1)
            outlet_float(o, argv[0].value.w_float);
        else
            outlet_list(o, gensym("list"), static_cast<short>(argc), argv);
        break;
    case atomtype_sym:
        // A leading symbol becomes the selector. For example, "foo 1 2" goes out as message foo
        // with arguments 1 2.
        outlet_anything(o, argv[0].value.w_sym, static_cast<short>(argc - 1), argv + 1);
        break;
    // Any other atom type sends nothing.
    default:
        break;
    }
}

// ---- route ----------------------------------------------------------------------------------------

struct t_routeentry {
    t_atom r_match;
    void *r_outlet;
};

struct t_route {
    t_object r_ob;
    // According to route_assist, outlet index r_count is this reject outlet and indices
    // 0..r_count-1 are the entries.
    void *r_reject;
    // At least 1, because route_new supplies a single 0 when there are no arguments. Capped at
    // 32767 so it fits in a short.
    short r_count;
    void **r_proxies;         // owned, r_count
    t_routeentry *r_entries;  // owned, r_count
    char r_pass;              // made as "routepass"
};

t_noxclass *s_route_class = nullptr;

// A message at right inlet k (1..count) replaces argument k's match value.
bool store_at_inlet(t_route *x, const t_atom *value)
{
    // Inlet 0 is the left inlet, whose messages are routed rather than stored.
    long k = proxy_getinlet(&x->r_ob);
    if (k == 0)
        return false;
    // An out-of-range inlet or a null value changes nothing, but true is still returned, so the
    // message is consumed and not routed.
    if (value && k >= 1 && k <= x->r_count)
        x->r_entries[k - 1].r_match = *value;
    return true;
}

// An int or float at the left inlet: every argument equal to it (and of its type) and every
// argument naming its type fire; the reject outlet gets it when none did.
template <class T> void route_number(t_route *x, T v)
{
    constexpr bool isint = std::is_integral_v<T>;
    t_symbol *type = gensym(isint ? "int" : "float");
    auto send = [](void *o, T value) {
        if constexpr (isint)
            outlet_int(o, value);
        else
            outlet_float(o, value);
    };
    bool matched = false;
    for (short i = 0; i < x->r_count; ++i) {
        const t_routeentry &e = x->r_entries[i];
        // A value match needs the same type: an int 3 does not match a float argument 3.0 here.
        const bool equal = isint ? (e.r_match.type == atomtype_long && e.r_match.value.w_long == v)
                                 : (e.r_match.type == atomtype_float && e.r_match.value.w_float == v);
        if (equal) {
            matched = true;
            // route bangs on a value match, while routepass passes the number on.
            if (x->r_pass)
                send(e.r_outlet, v);
            else
                outlet_bang(e.r_outlet);
        } else if (e.r_match.type == atomtype_sym && e.r_match.value.w_sym == type) {
            matched = true;
            send(e.r_outlet, v);
        }
    }
    // Several arguments can fire for one number, in argument order. The reject outlet gets the
    // number only when none fired.
    if (!matched)
        send(x->r_reject, v);
}

void route_int(t_route *x, t_atom_long n)
{
    t_atom v;
    atom_setlong(&v, n);
    // A number at a right inlet becomes that inlet's match value and is not routed.
    if (!store_at_inlet(x, &v))
        route_number(x, n);
}

void route_float(t_route *x, double f)
{
    t_atom v;
    atom_setfloat(&v, f);
    if (!store_at_inlet(x, &v))
        route_number(x, f);
}

// 0 no match, 1 a match by value, 2 a match by type (the argument "list" and a number).
int route_matchatom(const t_atom &arg, const t_atom &a)
{
    if (arg.type == atomtype_long) {
        if (a.type == atomtype_long)
            return arg.value.w_long == a.value.w_long;
        // An int and a float are compared after converting the int to float. For example, an
        // argument 3 matches a float 3.0, and an argument 3.0 matches an int 3.
        if (a.type == atomtype_float)
            return a.value.w_float == static_cast<double>(static_cast<float>(arg.value.w_long));
        return 0;
    }
    if (arg.type == atomtype_float) {
        if (a.type == atomtype_long)
            return arg.value.w_float == static_cast<double>(static_cast<float>(a.value.w_long));
        if (a.type == atomtype_float)
            return arg.value.w_float == a.value.w_float;
        return 0;
    }
    if (arg.type == atomtype_sym) {
        // A "list" argument matches any list that starts with a number.
        if (arg.value.w_sym == gensym("list") && (a.type == atomtype_long || a.type == atomtype_float))
            return 2;
        if (a.type == atomtype_sym)
            return arg.value.w_sym == a.value.w_sym;
    }
    return 0;
}

void route_list(t_route *x, t_symbol *s, long argc, t_atom *argv)
{
    if (proxy_getinlet(&x->r_ob) != 0) {
        // A list at a right inlet stores only its first atom. An empty list stores nothing.
        store_at_inlet(x, argc > 0 ? argv : nullptr);
        return;
    }
    bool matched = false;
    // An empty list matches nothing and goes to the reject outlet.
    if (argc > 0 && argv) {
        for (short i = 0; i < x->r_count; ++i) {
            const t_routeentry &e = x->r_entries[i];
            int m = route_matchatom(e.r_match, argv[0]);
            if (!m)
                continue;
            matched = true;
            if (x->r_pass) {
                // routepass sends the whole list, first element included.
                outlet_list(e.r_outlet, gensym("list"), static_cast<short>(argc), argv);
            } else if (m == 2) {
                // A "list" type match forwards the whole list under its original selector s.
                outlet_list(e.r_outlet, s, static_cast<short>(argc), argv);
            } else if (argc == 1) {
                // A value match drops the first element. With a 3 argument, "3" bangs, "3 foo 1"
                // sends message foo 1, "3 5" sends int 5 and "3 5 6" sends list 5 6. Any other
                // second-element type sends nothing but still counts as matched.
                outlet_bang(e.r_outlet);
            } else if (argv[1].type == atomtype_sym) {
                outlet_anything(e.r_outlet, argv[1].value.w_sym, static_cast<short>(argc - 2), argv + 2);
            } else if (argv[1].type == atomtype_long || argv[1].type == atomtype_float) {
                if (argc == 2 && argv[1].type == atomtype_long)
                    outlet_int(e.r_outlet, argv[1].value.w_long);
                else if (argc == 2)
                    outlet_float(e.r_outlet, argv[1].value.w_float);
                else
                    outlet_list(e.r_outlet, gensym("list"), static_cast<short>(argc - 1), argv + 1);
            }
        }
    }
    if (!matched)
        outlet_list(x->r_reject, s, static_cast<short>(argc), argv);
}

void route_anything(t_route *x, t_symbol *s, long argc, t_atom *argv)
{
    if (proxy_getinlet(&x->r_ob) != 0) {
        // Any message at a right inlet stores its selector as that inlet's match symbol. The
        // arguments are dropped.
        t_atom v;
        atom_setsym(&v, s);
        store_at_inlet(x, &v);
        return;
    }
    bool matched = false;
    for (short i = 0; i < x->r_count; ++i) {
        const t_routeentry &e = x->r_entries[i];
        // Only symbol arguments can match a selector.
        if (e.r_match.type != atomtype_sym || e.r_match.value.w_sym != s)
            continue;
        matched = true;
        if (x->r_pass)
            outlet_anything(e.r_outlet, s, static_cast<short>(argc), argv);
        else
            send_arguments(e.r_outlet, argc, argv);
    }
    if (!matched)
        outlet_anything(x->r_reject, s, static_cast<short>(argc), argv);
}

void route_bang(t_route *x)
{
    // A bang is routed as the selector "bang". A "bang" argument then fires, and route sends bang
    // because there are no arguments.
    route_anything(x, gensym("bang"), 0, nullptr);
}

void route_assist(t_route *x, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    if (kind == 1) {
        if (index == 0)
            strncpy_zero(text, "Number or list to be Routed", ASSIST_STRING_MAXSIZE);
        else if (index <= x->r_count)
            snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Change Selector for Match %s",
                          atom_string(&x->r_entries[index - 1].r_match));
        return;
    }
    // Outlets 0..r_count-1 describe their match values, and index r_count is the reject outlet.
    if (index >= 0 && index < x->r_count)
        snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Outputs if Input Matches %s",
                      atom_string(&x->r_entries[index].r_match));
    else if (index == x->r_count)
        strncpy_zero(text, "Input if Input Doesn't Match", ASSIST_STRING_MAXSIZE);
}

void route_helpname(t_route *x, char *name)
{
    // The caller's buffer is taken to hold 256 bytes.
    if (name)
        strncpy_zero(name, x->r_pass ? "routepass" : "route", 256);
}

void route_free(t_route *x)
{
    // The null checks, and skipping null proxy slots in the zero-filled array, let this free an
    // object whose arrays were not all made.
    if (x->r_proxies) {
        for (short i = 0; i < x->r_count; ++i)
            if (x->r_proxies[i])
                object_free(x->r_proxies[i]);
        sysmem_freeptr(x->r_proxies);
    }
    if (x->r_entries)
        sysmem_freeptr(x->r_entries);
}

void *route_new(t_symbol *s, long argc, t_atom *argv)
{
    t_atom zero;
    atom_setlong(&zero, 0);
    // Without arguments, route acts as if made with the single argument 0.
    if (argc <= 0 || !argv) {
        argc = 1;
        argv = &zero;
    }
    if (argc > 32767)
        argc = 32767;
    auto *x = static_cast<t_route *>(object_alloc(s_route_class));
    if (!x)
        return nullptr;
    x->r_count = static_cast<short>(argc);
    // Pass mode is on only when route_new receives the name routepass.
    x->r_pass = s == gensym("routepass");
    x->r_proxies = static_cast<void **>(sysmem_newptrclear(static_cast<t_ptr_size>(argc * sizeof(void *))));
    x->r_entries = static_cast<t_routeentry *>(sysmem_newptrclear(static_cast<t_ptr_size>(argc * sizeof(t_routeentry))));
    if (!x->r_proxies || !x->r_entries) {
        object_free(x);
        return nullptr;
    }
    x->r_reject = outlet_new(x, nullptr);
    // Proxy k is made for inlet k, from the highest number down.
    for (long k = argc; k >= 1; --k)
        x->r_proxies[k - 1] = proxy_new(x, k, nullptr);
    for (long i = argc - 1; i >= 0; --i) {
        // Outlet i is made for argument i, from the last argument down.
        x->r_entries[i].r_match = argv[i];
        x->r_entries[i].r_outlet = outlet_new(x, nullptr);
    }
    return x;
}

// ---- messfilt ------------------------------------------------------------------------------------

constexpr short kMessfiltMax = 10;

struct t_messfiltentry {
    void *m_outlet;
    t_symbol *m_sym; // null for a number argument, which never matches
};

struct t_messfilt {
    t_object m_ob;
    // Arguments past the tenth are ignored.
    short m_count;
    void *m_reject;
    t_messfiltentry m_entries[kMessfiltMax];
};

t_noxclass *s_messfilt_class = nullptr;

// Every argument naming s fires, from the last to the first; answers whether one did.
template <class Send> bool messfilt_match(t_messfilt *x, t_symbol *s, Send &&send)
{
    bool matched = false;
    // Every argument equal to s fires, so duplicates fire several outlets, from the last argument
    // to the first.
    for (short i = static_cast<short>(x->m_count - 1); i >= 0; --i) {
        if (x->m_entries[i].m_sym == s) {
            matched = true;
            send(x->m_entries[i].m_outlet);
        }
    }
    return matched;
}

void messfilt_bang(t_messfilt *x)
{
    // Only an argument "bang" matches a bang.
    if (!messfilt_match(x, gensym("bang"), [](void *o) { outlet_bang(o); }))
        outlet_bang(x->m_reject);
}

void messfilt_int(t_messfilt *x, t_atom_long n)
{
    if (!messfilt_match(x, gensym("int"), [n](void *o) { outlet_int(o, n); }))
        outlet_int(x->m_reject, n);
}

void messfilt_float(t_messfilt *x, double f)
{
    if (!messfilt_match(x, gensym("float"), [f](void *o) { outlet_float(o, f); }))
        outlet_float(x->m_reject, f);
}

void messfilt_list(t_messfilt *x, t_symbol *s, long argc, t_atom *argv)
{
    auto n = static_cast<short>(argc);
    // A list is matched only by the argument "list" and goes out whole with its selector s.
    if (!messfilt_match(x, gensym("list"), [&](void *o) { outlet_list(o, s, n, argv); }))
        outlet_list(x->m_reject, s, n, argv);
}

void messfilt_anything(t_messfilt *x, t_symbol *s, long argc, t_atom *argv)
{
    // Matched on the selector, after which only the arguments are sent. For example, with argument
    // foo, "foo 1" gives int 1 and "foo" alone gives bang.
    if (!messfilt_match(x, s, [&](void *o) { send_arguments(o, argc, argv); }))
        outlet_anything(x->m_reject, s, static_cast<short>(argc), argv);
}

void messfilt_assist(t_messfilt *x, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    if (kind == 1)
        strncpy_zero(text, "Message to be Routed", ASSIST_STRING_MAXSIZE);
    else if (index >= 0 && index < x->m_count)
        snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Message Arguments if Message is %s",
                      x->m_entries[index].m_sym ? x->m_entries[index].m_sym->name : "");
    else if (index == x->m_count)
        strncpy_zero(text, "Input Message if Message Doesn\u2019t Match", ASSIST_STRING_MAXSIZE);
}

void *messfilt_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_messfilt *>(object_alloc(s_messfilt_class));
    if (!x)
        return nullptr;
    // The count is clamped to 0..10. For example, 12 arguments keep the first 10.
    x->m_count = static_cast<short>(argc < 0 ? 0 : (argc > kMessfiltMax ? kMessfiltMax : argc));
    x->m_reject = outlet_new(x, nullptr);
    // Outlets are made from the last argument down, and each entry keeps its own outlet.
    for (short i = static_cast<short>(x->m_count - 1); i >= 0; --i) {
        x->m_entries[i].m_sym = argv[i].type == atomtype_sym ? argv[i].value.w_sym : nullptr;
        x->m_entries[i].m_outlet = outlet_new(x, nullptr);
    }
    return x;
}

} // namespace

void route_initclass(void)
{
    static std::once_flag once;
    // Both classes are registered at most once, however many times this is called.
    std::call_once(once, [] {
        t_noxclass *c = class_new("route", as_method(route_new), as_method(route_free), sizeof(t_route), nullptr,
                                  atomtype_gimme, 0);
        if (c) {
            class_addmethod(c, as_method(route_int), "int", atomtype_long, 0);
            class_addmethod(c, as_method(route_list), "list", atomtype_gimme, 0);
            class_addmethod(c, as_method(route_float), "float", atomtype_float, 0);
            class_addmethod(c, as_method(route_anything), "anything", atomtype_gimme, 0);
            class_addmethod(c, as_method(route_bang), "bang", 0);
            class_addmethod(c, as_method(route_assist), "assist", atomtype_private, 0);
            class_addmethod(c, as_method(route_helpname), "helpname", atomtype_private, 0);
            class_register(gensym("box"), c);
            // This is the second name that route_new checks through s to set r_pass.
            class_alias(c, gensym("routepass"));
            s_route_class = c;
        }
        // There is no free method: messfilt keeps its entries in a fixed array and allocates
        // nothing of its own.
        t_noxclass *m = class_new("messfilt", as_method(messfilt_new), nullptr, sizeof(t_messfilt), nullptr,
                                  atomtype_gimme, 0);
        if (m) {
            class_addmethod(m, as_method(messfilt_bang), "bang", 0);
            class_addmethod(m, as_method(messfilt_int), "int", atomtype_long, 0);
            class_addmethod(m, as_method(messfilt_float), "float", atomtype_float, 0);
            class_addmethod(m, as_method(messfilt_list), "list", atomtype_gimme, 0);
            class_addmethod(m, as_method(messfilt_anything), "anything", atomtype_gimme, 0);
            class_addmethod(m, as_method(messfilt_assist), "assist", atomtype_private, 0);
            class_register(gensym("box"), m);
            s_messfilt_class = m;
        }
    });
}
