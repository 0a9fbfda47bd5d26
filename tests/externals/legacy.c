/* An external object of the old kind, compiled like hello.c: [legacy N] describes its class with
 * setup and the add functions, makes its outlet with intout, and sends N + 1 on a bang and the
 * number + 1 on an int. */
#include "NoxAPI.h"

typedef struct {
    t_object ob;
    t_atom_long n;
    void *out;
} t_legacy;

static t_messlist *s_legacy_class;

static void legacy_int(t_legacy *x, t_atom_long n) { outlet_int(x->out, n + 1); }

static void legacy_bang(t_legacy *x) { outlet_int(x->out, x->n + 1); }

static void *legacy_new(t_atom_long n)
{
    t_legacy *x = (t_legacy *)newobject(&s_legacy_class);
    if (!x)
        return NULL;
    x->n = n;
    x->out = intout(x);
    post("legacy %lld", (long long)n);
    return x;
}

void legacy_main(void *bundle) __asm__("main");
void legacy_main(void *bundle)
{
    (void)bundle;
    setup(&s_legacy_class, (method)(void (*)(void))legacy_new, NULL, sizeof(t_legacy), NULL,
          atomtype_deflong, 0);
    addint((method)(void (*)(void))legacy_int);
    addbang((method)(void (*)(void))legacy_bang);
}
