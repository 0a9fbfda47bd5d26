// The test.post and test.bang box classes.
#include "tests/support/test_classes.h"

#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/clock.h"
#include "core/shell/post.h"

using nox_kernel_internal::as_method;

namespace {

// Set once by nox_test_classes_init; both constructors allocate from these, so no object of either
// class can be made before that call.
t_noxclass *s_post_class = nullptr;
t_noxclass *s_bang_class = nullptr;

// Box text of the atoms through atom_gettext, copied out before its buffer is freed; empty for no
// atoms or when the conversion fails.
std::string atoms_text(long ac, const t_atom *av)
{
    if (ac <= 0 || !av)
        return {};
    long size = 0;
    char *text = nullptr;
    if (atom_gettext(ac, const_cast<t_atom *>(av), &size, &text, 0) != NOX_ERR_NONE || !text)
        return {};
    std::string out = text;
    sysmem_freeptr(text);
    return out;
}

// ---- test.post ----

struct t_testpost {
    // argc and argv are the object's own copy of its creation arguments, released in
    // testpost_free.
    t_object ob;
    long argc;
    t_atom *argv;
};

// Every input ends here; the text is passed through "%s" so any percent sign in it is posted as it
// stands.
void testpost_message(t_testpost *x, t_symbol *s, long argc, t_atom *argv)
{
    object_post(x, "%s", nox_test_post_text(x->argc, x->argv, s, argc, argv).c_str());
}

// Bang, int and float come back as selector messages so they follow the same text rules: int 5
// arrives as "int" with one atom and posts "5".
void testpost_bang(t_testpost *x) { testpost_message(x, gensym("bang"), 0, nullptr); }

void testpost_int(t_testpost *x, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    testpost_message(x, gensym("int"), 1, &a);
}

void testpost_float(t_testpost *x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    testpost_message(x, gensym("float"), 1, &a);
}

// When the copy cannot be allocated the object is still made, with argc left at 0, so it posts the
// message alone.
void *testpost_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_testpost *>(object_alloc(s_post_class));
    if (!x)
        return nullptr;
    x->argc = 0;
    x->argv = nullptr;
    if (argc > 0 && argv) {
        x->argv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(argc * sizeof(t_atom))));
        if (x->argv) {
            sysmem_copyptr(argv, x->argv, static_cast<t_ptr_size>(argc * sizeof(t_atom)));
            x->argc = argc;
        }
    }
    return x;
}

void testpost_free(t_testpost *x)
{
    if (x->argv)
        sysmem_freeptr(x->argv);
}

// ---- test.bang ----

struct t_testbang {
    // hasvalue chooses what testbang_send sends: value through outlet_int, or a plain bang.
    t_object ob;
    void *outlet;
    t_clock *clock;
    t_atom_long value;
    char hasvalue;
};

void testbang_send(t_testbang *x)
{
    if (x->hasvalue)
        outlet_int(x->outlet, x->value);
    else
        outlet_bang(x->outlet);
}

// The clock hands back the object given to clock_new, as an untyped pointer.
void testbang_tick(void *arg) { testbang_send(static_cast<t_testbang *>(arg)); }

void testbang_input(t_testbang *x) { testbang_send(x); }

void testbang_anything(t_testbang *x, t_symbol *, long, t_atom *) { testbang_send(x); }

void testbang_int(t_testbang *x, t_atom_long) { testbang_send(x); }

void testbang_float(t_testbang *x, double) { testbang_send(x); }

// Only a first atom of type long sets the value: "test.bang 3" sends 3, while "test.bang 2.5" or
// "test.bang x" sends bang.
void *testbang_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_testbang *>(object_alloc(s_bang_class));
    if (!x)
        return nullptr;
    x->value = 0;
    x->hasvalue = 0;
    if (argc > 0 && argv && atom_gettype(argv) == atomtype_long) {
        x->value = atom_getlong(argv);
        x->hasvalue = 1;
    }
    // The outlet exists before the clock is set, because the clock's tick sends through it.
    x->outlet = outlet_new(x, nullptr);
    x->clock = clock_new(x, testbang_tick);
    // A 0 ms delay sends from the scheduler's next pass rather than during construction.
    if (x->clock)
        clock_delay(x->clock, 0);
    return x;
}

void testbang_free(t_testbang *x)
{
    if (x->clock)
        clock_free(x->clock);
}

} // namespace

// Worked example: own arguments "150" and message bang give "150 bang"; int, float and list drop
// their selector ("list 1 2" gives "1 2"); "foo 1" keeps it; a null selector counts as an empty
// name.
std::string nox_test_post_text(long objargc, const t_atom *objargv, t_symbol *s, long argc, const t_atom *argv)
{
    std::string message;
    if (s == gensym("int") || s == gensym("float") || s == gensym("list"))
        message = atoms_text(argc, argv);
    else {
        message = s ? s->name : "";
        if (argc > 0)
            message += " " + atoms_text(argc, argv);
    }
    std::string own = atoms_text(objargc, objargv);
    return own.empty() ? message : own + " " + message;
}

// call_once keeps repeated or concurrent calls from registering either class twice.
void nox_test_classes_init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The gimme signature hands the constructor the raw argument list.
        t_noxclass *c = class_new("test.post", as_method(testpost_new), as_method(testpost_free), sizeof(t_testpost),
                                  nullptr, atomtype_gimme, 0);
        class_addmethod(c, as_method(testpost_bang), "bang", 0);
        class_addmethod(c, as_method(testpost_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(testpost_float), "float", atomtype_float, 0);
        // list and anything share one handler, which receives the selector as s.
        class_addmethod(c, as_method(testpost_message), "list", atomtype_gimme, 0);
        class_addmethod(c, as_method(testpost_message), "anything", atomtype_gimme, 0);
        class_register(gensym("box"), c);
        s_post_class = c;

        c = class_new("test.bang", as_method(testbang_new), as_method(testbang_free), sizeof(t_testbang), nullptr,
                      atomtype_gimme, 0);
        class_addmethod(c, as_method(testbang_input), "bang", 0);
        class_addmethod(c, as_method(testbang_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(testbang_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(testbang_anything), "list", atomtype_gimme, 0);
        class_addmethod(c, as_method(testbang_anything), "anything", atomtype_gimme, 0);
        class_register(gensym("box"), c);
        s_bang_class = c;
    });
}
