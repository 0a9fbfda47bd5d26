// bag: an unordered collection of integers, newest first.
//
// Sending the items (bang, send) calls out of the object for each item, and what is called may
// remove items or clear the bag. Each walk in progress is registered with the bag; removing an
// item moves any walk that was about to visit it on to the next older item, and clearing ends
// every walk, so a walk never touches a freed item.
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/legacy.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "internals/internals.h"
#include "internals/numbers.h"

namespace {

using nox_kernel_internal::as_method;

// An item: a small record of an old-style class.
struct t_bagitem {
    t_object i_ob;
    t_atom_long i_value;
    t_bagitem *i_newer;
    t_bagitem *i_older;
};

// A walk over the items in progress: the item it visits next.
struct BagWalk {
    t_bagitem *next;
    BagWalk *outer;
};

struct t_bag {
    t_object b_ob;
    t_atom_long b_add;    // non-zero adds, 0 removes
    t_bagitem *b_newest;  // owned
    short b_duplicates;
    BagWalk *b_walks;     // walks in progress, innermost first
};

t_noxclass *s_bag_class = nullptr;
t_messlist *s_item_messlist = nullptr;

void item_setup(void *)
{
    c_new("bagitem", nullptr, sizeof(t_bagitem), 0, 1);
}

t_bagitem *item_new(t_atom_long v)
{
    auto *i = static_cast<t_bagitem *>(obj_new(&s_item_messlist, as_method(item_setup)));
    if (i) {
        i->i_value = v;
        i->i_newer = i->i_older = nullptr;
    }
    return i;
}

void unlink_item(t_bag *x, t_bagitem *i)
{
    for (BagWalk *w = x->b_walks; w; w = w->outer)
        if (w->next == i)
            w->next = i->i_older;
    if (i->i_newer)
        i->i_newer->i_older = i->i_older;
    else
        x->b_newest = i->i_older;
    if (i->i_older)
        i->i_older->i_newer = i->i_newer;
    object_free(i);
}

t_bagitem *find(t_bag *x, t_atom_long v)
{
    for (t_bagitem *i = x->b_newest; i; i = i->i_older)
        if (i->i_value == v)
            return i;
    return nullptr;
}

void bag_int(t_bag *x, t_atom_long v)
{
    if (!x->b_add) {
        if (t_bagitem *i = find(x, v))
            unlink_item(x, i);
        return;
    }
    if (!x->b_duplicates && find(x, v))
        return;
    t_bagitem *i = item_new(v);
    if (!i)
        return;
    i->i_older = x->b_newest;
    if (x->b_newest)
        x->b_newest->i_newer = i;
    x->b_newest = i;
}

void bag_in1(t_bag *x, t_atom_long v)
{
    x->b_add = v;
}

// Calls fn on each item's value, newest first, while fn answers true.
template <class Fn> void walk(t_bag *x, Fn &&fn)
{
    BagWalk w{x->b_newest, x->b_walks};
    x->b_walks = &w;
    while (w.next) {
        t_bagitem *i = w.next;
        w.next = i->i_older;
        if (!fn(i->i_value))
            break;
    }
    x->b_walks = w.outer;
}

void bag_bang(t_bag *x)
{
    walk(x, [x](t_atom_long v) { return outlet_int(x->b_ob.o_outlet, v) != nullptr; });
}

void bag_clear(t_bag *x)
{
    for (BagWalk *w = x->b_walks; w; w = w->outer)
        w->next = nullptr;
    while (x->b_newest) {
        t_bagitem *i = x->b_newest;
        x->b_newest = i->i_older;
        object_free(i);
    }
}

t_atom_long count(t_bag *x)
{
    t_atom_long n = 0;
    for (t_bagitem *i = x->b_newest; i; i = i->i_older)
        n++;
    return n;
}

void bag_length(t_bag *x)
{
    outlet_int(x->b_ob.o_outlet, count(x));
}

void bag_cut(t_bag *x)
{
    t_bagitem *oldest = x->b_newest;
    if (!oldest)
        return;
    while (oldest->i_older)
        oldest = oldest->i_older;
    t_atom_long v = oldest->i_value;
    unlink_item(x, oldest);
    outlet_int(x->b_ob.o_outlet, v);
}

void give_int(t_object *to, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    typedmess(to, gensym("int"), 1, &a);
}

void bag_send(t_bag *x, t_symbol *, long argc, t_atom *argv)
{
    t_object *to = internals_sendtarget(&x->b_ob, argc, argv);
    if (!to)
        return;
    if (argc == 1) {
        walk(x, [to](t_atom_long v) {
            give_int(to, v);
            return true;
        });
    } else if (argv[1].type == atomtype_sym && argv[1].value.w_sym == gensym("length")) {
        give_int(to, count(x));
    }
}

void bag_assist(t_bag *, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    if (kind == 1 && index == 0)
        strncpy_zero(text, " list Adds Items, bang Dumps Items", ASSIST_STRING_MAXSIZE);
    else if (kind == 1 && index == 1)
        strncpy_zero(text, " Item Value in List", ASSIST_STRING_MAXSIZE);
    else if (kind != 1 && index == 0)
        strncpy_zero(text, " Output for Items When bang is Received", ASSIST_STRING_MAXSIZE);
}

void *bag_new(t_symbol *s)
{
    auto *x = static_cast<t_bag *>(object_alloc(s_bag_class));
    if (!x)
        return nullptr;
    x->b_duplicates = (s && s->name[0]) ? 1 : 0;
    outlet_new(x, "int");
    intin(x, 1);
    return x;
}

void bag_free(t_bag *x)
{
    bag_clear(x);
}

} // namespace

void bag_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("bag", as_method(bag_new), as_method(bag_free), sizeof(t_bag), nullptr,
                                  atomtype_defsym, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(bag_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(stdfloat), "float", atomtype_float, 0);
        class_addmethod(c, as_method(bag_in1), "in1", atomtype_long, 0);
        class_addmethod(c, as_method(bag_bang), "bang", 0);
        class_addmethod(c, as_method(bag_cut), "cut", 0);
        class_addmethod(c, as_method(bag_length), "length", 0);
        class_addmethod(c, as_method(bag_clear), "clear", 0);
        class_addmethod(c, as_method(bag_send), "send", atomtype_gimme, 0);
        class_addmethod(c, as_method(bag_assist), "assist", atomtype_private, 0);
        class_addmethod(c, as_method(stdinletinfo), "inletinfo", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_bag_class = c;
    });
}
