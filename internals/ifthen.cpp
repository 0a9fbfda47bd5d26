// if: tests an expression over up to nine values and sends the message after "then" when it is
// true, or the one after "else" when it is false. A message may leave by the right outlet ("out2")
// or go to a named receiver ("send"); the values stand for $1 ... $9 in it.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "internals/expr.h"

namespace {

using nox_kernel_internal::as_method;

// Value kinds, as expr_new reports them.
enum { VK_NONE = 0, VK_INT = 1, VK_FLOAT = 2, VK_SYM = 3, VK_SIGNAL = 4 };

// One "if" box: an expression, the two prepared messages with their outlets, and the values that
// stand for $1 to $9.
struct t_ifthen {
    t_object i_ob;
    void *i_expr;          // made by expr_new, owned
    t_binbuf *i_then;      // owned
    void *i_thentarget;    // an outlet, or null for a message that names its receiver ("send")
    t_binbuf *i_else;      // owned; null without "else"
    void *i_elsetarget;
    t_atom i_result;
    long i_count;          // values in use, 1 to 9
    // Per-position kinds come from expr_new; prepare adds kinds for positions that only the
    // messages use, such as $f3 in "then".
    char i_kinds[EXPR_NINLETS];
    t_atom i_values[EXPR_NINLETS];
};

t_noxclass *s_ifthen_class = nullptr;

// Stores atoms from value position `pos` on: a value without a kind takes the atom as it comes, a
// value of the atom's kind stores it, floats and integers convert; any other pair is reported.
void store_list(t_ifthen *x, long pos, long argc, const t_atom *argv)
{
    // Positions at or past EXPR_NINLETS are dropped without a report.
    for (long j = 0; j < argc && pos + j < EXPR_NINLETS; j++) {
        const long p = pos + j;
        const t_atom &a = argv[j];
        t_atom &v = x->i_values[p];
        const int kind = x->i_kinds[p];
        if (kind == VK_NONE || (kind == VK_INT && a.type == atomtype_long) ||
            (kind == VK_FLOAT && a.type == atomtype_float) || (kind == VK_SYM && a.type == atomtype_sym))
            v = a;
        else if (kind == VK_INT && a.type == atomtype_float)
            atom_setlong(&v, atom_getlong(&a)); // toward zero, saturating
        else if (kind == VK_FLOAT && a.type == atomtype_long)
            atom_setfloat(&v, (double)a.value.w_long);
        else
            object_error(&x->i_ob, "type conflict, %d, if %d, in %d", (int)p, kind, (int)a.type);
    }
}

void ifthen_bang(t_ifthen *x)
{
    // If evaluation fails, neither message is sent, and i_result keeps whatever it held before.
    if (!expr_eval(x->i_expr, x->i_count, x->i_values, &x->i_result))
        return;
    bool truth;
    if (x->i_result.type == atomtype_float)
        truth = x->i_result.value.w_float != 0.0; // -0.0 is false, as "!" and the comparisons see it
    else if (x->i_result.type == atomtype_sym)
        truth = x->i_result.value.w_sym != nullptr;
    else
        truth = x->i_result.value.w_long != 0;
    if (truth)
        binbuf_eval(x->i_then, EXPR_NINLETS, x->i_values, static_cast<t_object *>(x->i_thentarget));
    else if (x->i_else)
        binbuf_eval(x->i_else, EXPR_NINLETS, x->i_values, static_cast<t_object *>(x->i_elsetarget));
}

void ifthen_int(t_ifthen *x, t_atom_long v)
{
    const int kind = x->i_kinds[0];
    // Integers arriving at a symbol or signal position are ignored, but the expression is still
    // evaluated with the old value.
    if (kind == VK_FLOAT)
        atom_setfloat(&x->i_values[0], (double)v);
    else if (kind != VK_SYM && kind != VK_SIGNAL)
        atom_setlong(&x->i_values[0], v);
    ifthen_bang(x);
}

void ifthen_float(t_ifthen *x, double f)
{
    const int kind = x->i_kinds[0];
    if (kind == VK_INT) {
        t_atom a;
        atom_setfloat(&a, f);
        // The conversion goes through a float atom so that atom_getlong truncates toward zero: 2.7
        // stores 2 and -2.7 stores -2.
        atom_setlong(&x->i_values[0], atom_getlong(&a));
    } else if (kind != VK_SYM && kind != VK_SIGNAL) {
        atom_setfloat(&x->i_values[0], f);
    }
    ifthen_bang(x);
}

void ifthen_symbol(t_ifthen *x, t_symbol *, long argc, t_atom *argv)
{
    store_list(x, 0, argc, argv);
    ifthen_bang(x);
}

// The same storing as "symbol", but with no evaluation, so a later bang or left-inlet number uses
// these values.
void ifthen_set(t_ifthen *x, t_symbol *, long argc, t_atom *argv) { store_list(x, 0, argc, argv); }

// N is the zero-based position: inlet p is made with "in" + p in ifthen_new, so "in1" writes
// position 1, the value named $i2.
template <int N> void ifthen_in(t_ifthen *x, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    store_list(x, N, 1, &a);
}
template <int N> void ifthen_ft(t_ifthen *x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    store_list(x, N, 1, &a);
}
template <int N> void ifthen_sm(t_ifthen *x, t_symbol *, long argc, t_atom *argv)
{
    // Only the first atom of the message is stored, at position N.
    if (argc > 0 && argv)
        store_list(x, N, 1, argv);
}

void ifthen_assist(t_ifthen *, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    // Each inlet names its own number: index 2 reads "int = $i3, float = $f3".
    if (kind == 1)
        std::snprintf(text, ASSIST_STRING_MAXSIZE, "int = $i%ld, float = $f%ld", index + 1, index + 1);
    else if (index == 0)
        strncpy_zero(text, " Message Following \"then\" or \"else\"", ASSIST_STRING_MAXSIZE);
    else
        strncpy_zero(text, " Message if \"out2\" Follows then or else", ASSIST_STRING_MAXSIZE);
}

void ifthen_free(t_ifthen *x)
{
    if (x->i_then)
        object_free(x->i_then);
    if (x->i_else)
        object_free(x->i_else);
    if (x->i_expr)
        object_free(x->i_expr);
}

enum Target { kLeft, kRight, kSend };

// One message's atoms made ready: "send" becomes a separator (the next word names the receiver),
// "out2" is dropped and sends by the right outlet; $i1, $f1, $s1 ... become dollar arguments,
// declaring their values' kinds and raising the value count.
Target prepare(t_ifthen *x, std::vector<t_atom> &m)
{
    Target target = kLeft;
    if (!m.empty() && m[0].type == atomtype_sym) {
        if (m[0].value.w_sym == gensym("send")) {
            // A separator rather than a word, so binbuf_eval reads the word after it as the
            // receiver.
            m[0].type = atomtype_semicolon;
            m[0].value.w_long = 0;
            target = kSend;
        } else if (m[0].value.w_sym == gensym("out2")) {
            // Removed, so "out2" itself is never part of the message that is sent.
            m.erase(m.begin());
            target = kRight;
        }
    }
    for (t_atom &a : m) {
        if (a.type != atomtype_sym || !a.value.w_sym)
            continue;
        const char *s = a.value.w_sym->name;
        if (s[0] != '$' || (s[1] != 'i' && s[1] != 'f' && s[1] != 's') || s[2] < '1' || s[2] > '9')
            continue;
        const int n = s[2] - '0';
        if (x->i_kinds[n - 1] == VK_NONE)
            x->i_kinds[n - 1] = s[1] == 'i' ? VK_INT : s[1] == 'f' ? VK_FLOAT : VK_SYM;
        if (n > x->i_count)
            x->i_count = n;
        a.type = atomtype_dollar;
        a.value.w_long = n;
    }
    return target;
}

t_binbuf *make_message(const std::vector<t_atom> &atoms)
{
    t_binbuf *b = binbuf_new();
    // No atoms gives an empty buffer, and a failed binbuf_new gives null.
    if (b && !atoms.empty())
        binbuf_insert(b, nullptr, (long)atoms.size(), const_cast<t_atom *>(atoms.data()));
    return b;
}

void *ifthen_new(t_symbol *, long argc, t_atom *argv)
{
    t_symbol *then = gensym("then"), *els = gensym("else");
    // Only the first "then" counts; words after it belong to the messages.
    long th = -1;
    for (long i = 0; i < argc && argv; i++)
        if (argv[i].type == atomtype_sym && argv[i].value.w_sym == then) {
            th = i;
            break;
        }
    if (th < 0) {
        // No object exists yet, so the error is posted through the object bound to "#B".
        object_error(gensym("#B")->thing, "if: missing then");
        return nullptr;
    }
    t_atom types[EXPR_NINLETS];
    // The expression is built only from the atoms before "then", and it reports each position's
    // kind in types.
    void *e = expr_new(th, argv, types);
    if (!e)
        return nullptr;
    auto *x = static_cast<t_ifthen *>(object_alloc(s_ifthen_class));
    if (!x) {
        // The expression is owned by nobody yet, so it is freed here if allocation fails.
        object_free(e);
        return nullptr;
    }
    x->i_expr = e;
    x->i_then = x->i_else = nullptr;
    x->i_thentarget = x->i_elsetarget = nullptr;
    atom_setlong(&x->i_result, 0);
    // i_count ends at the highest position with a kind: if only position 3 is typed, the count is
    // 4. Untyped positions hold the integer 0.
    x->i_count = 1;
    for (int i = 0; i < EXPR_NINLETS; i++) {
        x->i_kinds[i] = (char)types[i].type;
        if (types[i].type == VK_FLOAT)
            atom_setfloat(&x->i_values[i], 0.0);
        else if (types[i].type == VK_SYM)
            atom_setsym(&x->i_values[i], gensym(""));
        else
            atom_setlong(&x->i_values[i], 0);
        if (types[i].type != VK_NONE)
            x->i_count = i + 1;
    }
    long el = -1;
    // "else" is searched only after "then", so an "else" in the condition is not taken for one.
    for (long i = th + 1; i < argc; i++)
        if (argv[i].type == atomtype_sym && argv[i].value.w_sym == els) {
            el = i;
            break;
        }
    std::vector<t_atom> thenatoms(argv + th + 1, argv + (el < 0 ? argc : el));
    const Target thentarget = prepare(x, thenatoms);
    std::vector<t_atom> elseatoms;
    // kSend without "else" leaves i_elsetarget null and asks for no outlet.
    Target elsetarget = kSend;
    if (el >= 0) {
        elseatoms.assign(argv + el + 1, argv + argc);
        elsetarget = prepare(x, elseatoms);
    }
    x->i_then = make_message(thenatoms);
    if (el >= 0)
        x->i_else = make_message(elseatoms);
    // Outlets right to left: the right one when a message uses it, the left one unless every
    // message names its receiver.
    void *right = nullptr, *left = nullptr;
    // Outlets are made right to left, so the right one must come first. "then out2 a else b" gives
    // two outlets, and "then send foo 1" gives none.
    if (thentarget == kRight || (el >= 0 && elsetarget == kRight))
        right = outlet_new(x, nullptr);
    if (thentarget != kSend || (el >= 0 && elsetarget != kSend))
        left = outlet_new(x, nullptr);
    x->i_thentarget = thentarget == kRight ? right : thentarget == kLeft ? left : nullptr;
    x->i_elsetarget = elsetarget == kRight ? right : elsetarget == kLeft ? left : nullptr;
    // Inlets are also made right to left, from the highest position down to 1; position 0 is the
    // object's own left inlet, and signal positions get no inlet here.
    for (int p = (int)x->i_count - 1; p >= 1; p--) {
        char name[16];
        switch (x->i_kinds[p]) {
        case VK_SYM:
            std::snprintf(name, sizeof name, "sm%d", p);
            inlet4(x, x, "symbol", name);
            break;
        case VK_FLOAT:
            std::snprintf(name, sizeof name, "ft%d", p);
            inlet4(x, x, "float", name);
            break;
        case VK_SIGNAL:
            break;
        default:
            std::snprintf(name, sizeof name, "in%d", p);
            inlet4(x, x, "int", name);
            break;
        }
    }
    return x;
}

// For N from 0 to 8, this registers in, ft and sm methods named N+1, each writing value position
// N+1; the buffer fits the longest name, "sm9".
template <int... N> void add_inlet_methods(t_noxclass *c, std::integer_sequence<int, N...>)
{
    char name[8];
    ((std::snprintf(name, sizeof name, "in%d", N + 1), class_addmethod(c, as_method(ifthen_in<N + 1>), name, atomtype_long, 0),
      std::snprintf(name, sizeof name, "ft%d", N + 1), class_addmethod(c, as_method(ifthen_ft<N + 1>), name, atomtype_float, 0),
      std::snprintf(name, sizeof name, "sm%d", N + 1), class_addmethod(c, as_method(ifthen_sm<N + 1>), name, atomtype_gimme, 0)),
     ...);
}

} // namespace

extern "C" void ifthen_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("if", as_method(ifthen_new), as_method(ifthen_free), sizeof(t_ifthen), nullptr,
                                  atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(ifthen_bang), "bang", 0);
        class_addmethod(c, as_method(ifthen_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(ifthen_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(ifthen_symbol), "symbol", atomtype_gimme, 0);
        class_addmethod(c, as_method(ifthen_set), "set", atomtype_gimme, 0);
        add_inlet_methods(c, std::make_integer_sequence<int, 9>{});
        class_addmethod(c, as_method(ifthen_assist), "assist", atomtype_private, 0);
        class_addmethod(c, as_method(stdinletinfo), "inletinfo", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_ifthen_class = c;
    });
}
