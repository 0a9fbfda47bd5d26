/* An external object written as a third-party developer writes one: compiled alone against
 * NoxAPI.framework (its Headers/ and its library), loaded by the class loader from a package.
 * [hello N] doubles: a bang sends 2 * N, an int sends twice the number. It makes its class with
 * class_new, posts when an object is made, and calls a function external objects reach only
 * through the interface bundle (atom_equal) and one the program exports only by symbol
 * (hashtab_readonly). */
#include "NoxAPI.h"

typedef struct {
    t_object ob;
    t_atom_long n;
    void *out;
} t_hello;

static t_noxclass *s_hello_class;

static void hello_int(t_hello *x, t_atom_long n) { outlet_int(x->out, 2 * n); }

static void hello_bang(t_hello *x) { outlet_int(x->out, 2 * x->n); }

static void *hello_new(t_atom_long n)
{
    t_hello *x = (t_hello *)object_alloc(s_hello_class);
    if (!x)
        return NULL;
    x->n = n;
    x->out = outlet_new(x, NULL);

    t_atom a, b;
    atom_setlong(&a, n);
    atom_setlong(&b, n);
    t_hashtab *table = hashtab_new(0);
    hashtab_readonly(table, 1);
    object_free(table);
    post("hello %lld, equal to itself: %ld", (long long)n, atom_equal(&a, &b));
    return x;
}

/* The loader calls the bundle's "main"; the C name differs so that the compiler does not take it
 * for a program's main. */
void hello_main(void *bundle) __asm__("main");
void hello_main(void *bundle)
{
    (void)bundle;
    s_hello_class = class_new("hello", (method)(void (*)(void))hello_new, NULL, sizeof(t_hello),
                              NULL, atomtype_deflong, 0);
    class_addmethod(s_hello_class, (method)(void (*)(void))hello_int, "int", atomtype_long, 0);
    class_addmethod(s_hello_class, (method)(void (*)(void))hello_bang, "bang", 0);
    class_register(gensym("box"), s_hello_class);
}
