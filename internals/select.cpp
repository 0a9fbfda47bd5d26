// select (box names "select" and "sel"): sends bang from the outlet of the first argument that
// matches an int, float or symbol, else passes the input on from the reject outlet. An old-style
// class set up on its first instance.
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/legacy.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "internals/routing.h"

namespace {

using nox_kernel_internal::as_method;

struct t_sel {
    t_object s_ob;
    void *s_reject;
    void **s_proxies;    // owned, s_count
    void **s_outlets;    // owned, s_count, each declared "bang"
    t_atom *s_values;    // owned, s_count
    t_atom_long s_count;
    // Set when made without arguments, or once any number arrives at a right inlet.
    char s_loose;        // also match floats by truncation
};

// Given to obj_new together with c_sel, which registers the messages of select.
t_messlist *s_sel_messlist = nullptr;

// A message at right inlet k (1..count) replaces match value k - 1; answers whether it arrived
// there.
bool sel_store(t_sel *x, const t_atom *value, bool number)
{
    long k = proxy_getinlet(&x->s_ob);
    if (k == 0)
        return false;
    // Any number at a right inlet turns loose matching on for good. A symbol never does.
    if (number)
        x->s_loose = 1;
    // Inlet k sets value k - 1, so inlet 1 sets the first value.
    if (value && k >= 1 && k <= x->s_count)
        x->s_values[k - 1] = *value;
    return true;
}

void fire(t_sel *x, t_atom_long i)
{
    outlet_bang(x->s_outlets[i]);
}

void match_int(t_sel *x, t_atom_long n)
{
    // Only the first matching value fires, so duplicate values never fire later outlets.
    for (t_atom_long i = 0; i < x->s_count; ++i) {
        const t_atom &v = x->s_values[i];
        if ((v.type == atomtype_long && v.value.w_long == n) ||
            (x->s_loose && v.type == atomtype_float && nox_double_to_long(v.value.w_float) == n)) {
            fire(x, i);
            return;
        }
    }
    outlet_int(x->s_reject, n);
}

void match_float(t_sel *x, double f)
{
    // The float is also converted once with nox_double_to_long, so it can match an int value
    // without loose mode.
    const t_atom_long t = nox_double_to_long(f);
    for (t_atom_long i = 0; i < x->s_count; ++i) {
        const t_atom &v = x->s_values[i];
        if ((v.type == atomtype_long && v.value.w_long == t) || (v.type == atomtype_float && v.value.w_float == f) ||
            (x->s_loose && v.type == atomtype_float && nox_double_to_long(v.value.w_float) == t)) {
            fire(x, i);
            return;
        }
    }
    outlet_float(x->s_reject, f);
}

bool match_symbol(t_sel *x, t_symbol *s)
{
    for (t_atom_long i = 0; i < x->s_count; ++i) {
        if (x->s_values[i].type == atomtype_sym && x->s_values[i].value.w_sym == s) {
            fire(x, i);
            return true;
        }
    }
    return false;
}

void sel_int(t_sel *x, t_atom_long n)
{
    t_atom v;
    atom_setlong(&v, n);
    if (!sel_store(x, &v, true))
        match_int(x, n);
}

void sel_float(t_sel *x, double f)
{
    t_atom v;
    atom_setfloat(&v, f);
    if (!sel_store(x, &v, true))
        match_float(x, f);
}

void sel_in1(t_sel *x, t_atom_long n)
{
    // The "in1" message sets the first value to an int directly. It does not check the inlet and
    // does not touch s_loose.
    if (x->s_count > 0)
        atom_setlong(&x->s_values[0], n);
}

void sel_symbol(t_sel *x, t_symbol *s)
{
    // A null symbol is treated as the empty symbol.
    if (!s)
        s = gensym("");
    t_atom v;
    atom_setsym(&v, s);
    if (sel_store(x, &v, false))
        return;
    if (!match_symbol(x, s))
        outlet_anything(x->s_reject, gensym("symbol"), 1, &v);
}

void sel_bang(t_sel *x)
{
    // A bang is tested as the symbol "bang": an argument bang fires, otherwise "symbol bang" goes
    // to the reject outlet.
    sel_symbol(x, gensym("bang"));
}

void sel_anything(t_sel *x, t_symbol *s, long argc, t_atom *argv)
{
    t_atom v;
    atom_setsym(&v, s);
    // Any message at a right inlet stores its selector as that match value, and its arguments are
    // dropped.
    if (sel_store(x, &v, false))
        return;
    if (!match_symbol(x, s))
        outlet_anything(x->s_reject, s, static_cast<short>(argc), argv);
}

void sel_list(t_sel *x, t_symbol *, long argc, t_atom *argv)
{
    // Lists at the right inlets and empty lists do nothing.
    if (proxy_getinlet(&x->s_ob) != 0 || argc <= 0 || !argv)
        return; // a list at a right inlet is ignored
    // In loose mode the second element replaces the first value before the first element is
    // tested. For example, select made without arguments, given list 5 5, sets its value to 5 and
    // then bangs.
    if (x->s_loose && x->s_count > 0 && argc > 1)
        x->s_values[0] = argv[1];
    if (argv[0].type == atomtype_long)
        match_int(x, argv[0].value.w_long);
    else if (argv[0].type == atomtype_float)
        match_float(x, argv[0].value.w_float);
    else if (argv[0].type == atomtype_sym && !match_symbol(x, argv[0].value.w_sym))
        outlet_anything(x->s_reject, argv[0].value.w_sym, 0, nullptr);
}

// The match value's text, bounded.
void value_text(const t_atom &a, char *out, size_t room)
{
    char *text = nullptr;
    long size = 0;
    // On success the text allocated by atom_gettext is copied and then freed. On failure the
    // output is empty.
    if (atom_gettext(1, &a, &size, &text, ATOM_GETTEXT_NOQUOTE) == 0 && text) {
        strncpy_zero(out, text, static_cast<t_atom_long>(room));
        sysmem_freeptr(text);
    } else {
        out[0] = '\0';
    }
}

void sel_assist(t_sel *x, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    char v[POST_BUFSIZE];
    if (kind == 1) {
        if (index == 0) {
            strncpy_zero(text, "Value to be Tested", ASSIST_STRING_MAXSIZE);
        } else if (index <= x->s_count) {
            value_text(x->s_values[index - 1], v, sizeof v);
            snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Set Value (%s) to Match", v);
        }
        return;
    }
    if (index >= 0 && index < x->s_count) {
        value_text(x->s_values[index], v, sizeof v);
        snprintf_zero(text, ASSIST_STRING_MAXSIZE, "bang if Input Matches %s", v);
    } else if (index == x->s_count) {
        strncpy_zero(text, "Input if Input Doesn't Match", ASSIST_STRING_MAXSIZE);
    }
}

void sel_free(t_sel *x)
{
    // The null checks cover a select whose arrays were not all made before select_new gave up.
    if (!x->s_count)
        return;
    if (x->s_proxies) {
        for (t_atom_long i = 0; i < x->s_count; ++i)
            if (x->s_proxies[i])
                object_free(x->s_proxies[i]);
        sysmem_freeptr(x->s_proxies);
    }
    if (x->s_outlets)
        sysmem_freeptr(x->s_outlets);
    if (x->s_values)
        sysmem_freeptr(x->s_values);
}

void c_sel(void *)
{
    c_new("select", as_method(sel_free), sizeof(t_sel), 0, 0);
    c_addmess(as_method(sel_bang), gensym("bang"), 0);
    c_addmess(as_method(sel_int), gensym("int"), atomtype_long, 0);
    c_addmess(as_method(sel_in1), gensym("in1"), atomtype_long, 0);
    c_addmess(as_method(sel_float), gensym("float"), atomtype_float, 0);
    c_addmess(as_method(sel_list), gensym("list"), atomtype_gimme, 0);
    c_addmess(as_method(sel_anything), gensym("anything"), atomtype_gimme, 0);
    c_addmess(as_method(sel_symbol), gensym("symbol"), atomtype_defsym, 0);
    c_addmess(as_method(sel_assist), gensym("assist"), atomtype_private, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), atomtype_private, 0);
}

} // namespace

void *select_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_sel *>(obj_new(&s_sel_messlist, as_method(c_sel)));
    if (!x)
        return nullptr;
    if (argc < 0 || !argv)
        argc = 0;
    // Without arguments there is one value, 0, and loose matching is on.
    const t_atom_long n = argc > 0 ? argc : 1;
    x->s_reject = outlet_new(x, nullptr);
    x->s_loose = argc == 0;
    x->s_proxies = static_cast<void **>(sysmem_newptrclear(static_cast<t_ptr_size>(n * sizeof(void *))));
    x->s_outlets = static_cast<void **>(sysmem_newptrclear(static_cast<t_ptr_size>(n * sizeof(void *))));
    x->s_values = static_cast<t_atom *>(sysmem_newptrclear(static_cast<t_ptr_size>(n * sizeof(t_atom))));
    // The count is set before the allocation check, so sel_free sees it when the object is freed
    // after a failure.
    x->s_count = n;
    if (!x->s_proxies || !x->s_outlets || !x->s_values) {
        object_free(x);
        return nullptr;
    }
    // Proxy k is made for inlet k, from the highest number down.
    for (t_atom_long k = n; k >= 1; --k)
        x->s_proxies[k - 1] = proxy_new(x, k, nullptr);
    for (t_atom_long i = n - 1; i >= 0; --i) {
        if (argc > 0)
            x->s_values[i] = argv[i];
        else
            atom_setlong(&x->s_values[i], 0);
        // Each outlet is declared "bang" and is made from the last value down, after the reject
        // outlet.
        x->s_outlets[i] = outlet_new(x, "bang");
    }
    return x;
}
