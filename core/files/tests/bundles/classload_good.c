/* A test object bundle: its main tells the test program of each call and defines a "box" class
 * named after the class being loaded (the thing of "#I", an external suffix stripped), or by the
 * name the test program answers; its objects keep their argument count. The kernel's functions
 * and the note come from the host program. */
#include <string.h>

#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"

/* Answers the name to define the class under, or null for the one given. */
const char *nox_test_bundle_note(void *bundle, const char *classname);

typedef struct {
    t_object ob;
    long argc;
} t_goodobject;

static t_noxclass *s_last = NULL;

static void *good_new(t_symbol *s, long argc, t_atom *argv)
{
    t_goodobject *x = (t_goodobject *)object_alloc(s_last);
    (void)s;
    (void)argv;
    if (x) x->argc = argc;
    return x;
}

void main(void *bundle)
{
    t_symbol *loading = (t_symbol *)gensym("#I")->thing;
    char name[256];
    strncpy(name, loading ? loading->name : "classload_good", sizeof(name) - 1);
    name[sizeof(name) - 1] = 0;
    char *dot = strrchr(name, '.');
    if (dot && !strcmp(dot, ".kzo")) *dot = 0;
    const char *other = nox_test_bundle_note(bundle, name);
    if (other) {
        strncpy(name, other, sizeof(name) - 1);
        name[sizeof(name) - 1] = 0;
    }
    s_last = class_new(name, (method)good_new, NULL, sizeof(t_goodobject), NULL, atomtype_gimme, 0);
    class_register(gensym("box"), s_last);
}
