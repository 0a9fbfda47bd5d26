// Start-up and helpers for tests of the built-in objects.
#include "tests/support/model/builtins_test_boot.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/method.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "internals/internals.h"
#include "internals/operators.h"
#include "tests/support/test_kernel.h"

using nox_kernel_internal::as_method;

// Later calls wait for the first to finish and then do nothing; the order matches the
// application's start-up, with the kernel first and then the operator classes, "#N" and the other
// built-in classes.
void builtins_test_boot()
{
    static std::once_flag once;
    std::call_once(once, [] {
        nox_test_boot();
        obj2_init();
        c_qnew();
        internals_initclass();
    });
}

namespace nox_test {

namespace {

// Integers print as they are; a float prints with six decimals and then loses trailing zeros down
// to one digit after the dot, so 5 gives "5.000000" and then "5.0", and 2.5 gives "2.5".
std::string number_text(const t_atom &a)
{
    char buf[64];
    if (a.type == atomtype_long) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a.value.w_long));
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.6f", a.value.w_float);
    std::string t = buf;
    size_t dot = t.find('.');
    if (dot != std::string::npos) {
        while (t.size() > dot + 2 && t.back() == '0')
            t.pop_back();
    }
    return t;
}

// A symbol atom with a null symbol writes as an empty word.
std::string atom_text(const t_atom &a)
{
    switch (a.type) {
    case atomtype_long:
    case atomtype_float:
        return number_text(a);
    case atomtype_sym:
        return a.value.w_sym ? a.value.w_sym->name : "";
    case atomtype_obj:
        return "<object>";
    default:
        return "?";
    }
}

// ---- the receivers ----------------------------------------------------------------------------------

struct t_rec {
    // The number this receiver writes before each message; attach sets it to its outlet's place
    // among all attached outlets.
    t_object ob;
    long outlet;
    // The recorder's log; when it is null, rec_add drops the message.
    std::vector<std::string> *log;
};

t_noxclass *s_rec_class = nullptr;

void rec_add(t_rec *x, const std::string &m)
{
    if (x->log)
        x->log->push_back(std::to_string(x->outlet) + ": " + m);
}

void rec_bang(t_rec *x) { rec_add(x, "bang"); }
void rec_int(t_rec *x, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    rec_add(x, number_text(a));
}
void rec_float(t_rec *x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    rec_add(x, number_text(a));
}
// The list is written under "list" whatever selector arrives.
void rec_list(t_rec *x, t_symbol *, long argc, t_atom *argv) { rec_add(x, message_text(gensym("list"), argc, argv)); }
void rec_anything(t_rec *x, t_symbol *s, long argc, t_atom *argv) { rec_add(x, message_text(s, argc, argv)); }

// The class is made on first use, has no creator and is never registered, so its objects come only
// from object_alloc in attach.
t_noxclass *rec_class()
{
    if (!s_rec_class) {
        t_noxclass *c = class_new("builtins_test_recorder", nullptr, nullptr, sizeof(t_rec), nullptr, 0);
        class_addmethod(c, as_method(rec_bang), "bang", 0);
        class_addmethod(c, as_method(rec_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(rec_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(rec_list), "list", atomtype_gimme, 0);
        class_addmethod(c, as_method(rec_anything), "anything", atomtype_gimme, 0);
        s_rec_class = c;
    }
    return s_rec_class;
}

// ---- the sender -----------------------------------------------------------------------------------

t_noxclass *s_sender_class = nullptr;

// The class is made once; each call allocates a new object with one outlet, which send frees after
// a single message.
t_object *sender_new()
{
    if (!s_sender_class)
        s_sender_class = class_new("builtins_test_sender", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    auto *x = static_cast<t_object *>(object_alloc(s_sender_class));
    outlet_new(x, nullptr);
    return x;
}

} // namespace

// A null selector starts the text empty, so its arguments then begin with a space.
std::string message_text(t_symbol *s, long argc, const t_atom *argv)
{
    std::string t = s ? s->name : "";
    for (long i = 0; i < argc; i++)
        t += " " + atom_text(argv[i]);
    return t;
}

// The first word must be a symbol and becomes the selector sent to "#N" with the rest as
// arguments; "5 foo", empty text or a parse failure give null, and the parsed atoms are freed on
// every path.
t_object *box_new(const std::string &text)
{
    long argc = 0;
    t_atom *argv = nullptr;
    if (atom_setparse(&argc, &argv, text.c_str()) != 0 || argc < 1) {
        if (argv)
            sysmem_freeptr(argv);
        return nullptr;
    }
    void *x = nullptr;
    if (argv[0].type == atomtype_sym)
        x = typedmess(g_nox_qnewobj, argv[0].value.w_sym, argc - 1, argv + 1);
    sysmem_freeptr(argv);
    return static_cast<t_object *>(x);
}

// The buffer starts empty, so it comes back empty when the object writes nothing into it.
std::string assist(t_object *x, long kind, long index)
{
    char text[ASSIST_STRING_MAXSIZE] = "";
    object_method(x, gensym("assist"), nullptr, kind, index, text);
    return text;
}

// The message goes through a cord from a sender made for this one call, so it arrives as any patch
// message does; inlet 0 is the object itself and other inlets come from inlet_nth.
void send(t_object *x, long inlet, const std::string &text)
{
    long argc = 0;
    t_atom *argv = nullptr;
    if (atom_setparse(&argc, &argv, text.c_str()) != 0) {
        if (argv)
            sysmem_freeptr(argv);
        return;
    }
    t_object *sender = sender_new();
    void *target = inlet == 0 ? static_cast<void *>(x) : inlet_nth(x, inlet);
    t_outlet *o = sender->o_outlet;
    if (target && outlet_add(o, target) == 0) {
        // The outlet calls count atoms in a short, so a longer message is cut to 32767 atoms.
        short n = static_cast<short>(argc > 32767 ? 32767 : argc);
        // The cases by example: "" sends an empty list, "bang" a bang but "bang 1" the message
        // bang with 1, "list 1 2" a list of 1 2, "5" an int, "2.5" a float, "1 2" a list, and "set
        // 10" the message set with 10.
        if (n == 0) {
            outlet_list(o, gensym("list"), 0, nullptr);
        } else if (argv[0].type == atomtype_sym) {
            t_symbol *s = argv[0].value.w_sym;
            if (s == gensym("bang") && n == 1)
                outlet_bang(o);
            else if (s == gensym("list"))
                outlet_list(o, s, static_cast<short>(n - 1), argv + 1);
            else
                outlet_anything(o, s, static_cast<short>(n - 1), argv + 1);
        } else if (n == 1 && argv[0].type == atomtype_long) {
            outlet_int(o, argv[0].value.w_long);
        } else if (n == 1 && argv[0].type == atomtype_float) {
            outlet_float(o, argv[0].value.w_float);
        } else {
            outlet_list(o, gensym("list"), n, argv);
        }
    }
    object_free(sender);
    if (argv)
        sysmem_freeptr(argv);
}

// Only one digit then a colon picks an inlet: "3:foo" sends "foo" to inlet 3, while "10:x" goes
// whole to inlet 0.
void send_line(t_object *x, const std::string &line)
{
    if (line.size() >= 2 && line[0] >= '0' && line[0] <= '9' && line[1] == ':')
        send(x, line[0] - '0', line.substr(2));
    else
        send(x, 0, line);
}

// The log is taken before the box is freed, so anything the box sends while being freed is left
// out; the recorder's receivers are freed after the box, at the end of the scope.
std::vector<std::string> run_box(const BoxCase &c)
{
    t_object *x = box_new(c.box);
    if (!x)
        return {"<no box>"};
    OutletRecorder rec(x);
    for (const char *m : c.messages)
        send_line(x, m);
    std::vector<std::string> out = rec.take();
    object_free(x);
    return out;
}

OutletRecorder::~OutletRecorder()
{
    // Each outlet is joined to an inlet record of its receiver, and an inlet record removes the
    // connections that lead to it when it goes: freeing a receiver leaves no cord to it behind,
    // whether the object it listened to still lives or was freed first.
    for (t_object *r : receivers_)
        object_free(r);
}

// base continues the numbering from earlier attaches; when inlet_new fails, the receiver is still
// kept and numbered but never hears its outlet.
void OutletRecorder::attach(t_object *x)
{
    t_atom_long n = outlet_count(x);
    const long base = static_cast<long>(receivers_.size());
    for (t_atom_long i = 0; i < n; i++) {
        auto *r = static_cast<t_rec *>(object_alloc(rec_class()));
        r->outlet = base + static_cast<long>(i);
        r->log = &log_;
        receivers_.push_back(&r->ob);
        // Inlet 1 passes every message on to the receiver's own methods.
        if (void *in = inlet_new(r, nullptr))
            outlet_add(outlet_nth(x, i), in);
    }
}

std::vector<std::string> OutletRecorder::take()
{
    std::vector<std::string> out;
    out.swap(log_);
    return out;
}

} // namespace nox_test
