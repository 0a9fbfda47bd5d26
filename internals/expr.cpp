// The expr box: an expression typed as the box's arguments, evaluated whenever a value reaches
// its left inlet; one inlet per "$" reference. Also the pair expr_new / expr_eval through which
// outside code (and the if box) uses the same objects.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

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

// Set once by expr_initclass. expr_parsed makes no object while it is null, and expr_eval compares
// an object's class against it.
t_noxclass *s_expr_class = nullptr;

constexpr std::size_t kMaxText = 255;

// The length of the longest prefix of s (at most n bytes) that ends on a whole UTF-8 character.
std::size_t whole_chars(const char *s, std::size_t n)
{
    // Example: s is "aé" (bytes a, 0xC3, 0xA9) and n is 2. len 3 exceeds 2, and s[2] is a
    // continuation byte, so len drops to 1 and the whole é is cut off. When s[n] begins a
    // character, n bytes are kept.
    std::size_t len = std::strlen(s);
    if (len <= n)
        return len;
    len = n;
    while (len > 0 && (static_cast<unsigned char>(s[len]) & 0xC0) == 0x80)
        len--; // s[len] continues a character begun before it: cut before that character
    return len;
}

// The arguments as one text of at most 255 characters: integers "%lld ", floats "%f ", symbols
// and a blank, "; ", ", " and "$ ".
std::string argstostr(long argc, const t_atom *argv)
{
    // Every word ends in a blank: a long 2 followed by a float 0.5 gives "2 0.500000 ".
    std::string text;
    for (long i = 0; i < argc; i++) {
        char buf[64];
        const char *word = buf;
        switch (argv[i].type) {
        case atomtype_long: std::snprintf(buf, sizeof buf, "%lld ", (long long)argv[i].value.w_long); break;
        case atomtype_float: std::snprintf(buf, sizeof buf, "%f ", argv[i].value.w_float); break;
        case atomtype_sym: word = nullptr; break;
        case atomtype_semicolon: word = "; "; break;
        case atomtype_comma: word = ", "; break;
        case atomtype_dollar: word = "$ "; break;
        // Atoms of no type are skipped silently. Other unknown types are reported and skipped, and
        // the atoms after them are still added.
        case atomtype_none: continue;
        default:
            error("argstostr: wrong type %ld", (long)argv[i].type);
            continue;
        }
        const std::string add = word ? std::string(word)
                                      : std::string(argv[i].value.w_sym ? argv[i].value.w_sym->name : "") + " ";
        // Example: with 250 bytes of text and "hello " (6 bytes) to add, 256 exceeds 255, so only
        // "hello" is appended. The error is reported and all later atoms are dropped, which keeps
        // the text at most 255 bytes.
        if (text.size() + add.size() > kMaxText) {
            text.append(add, 0, whole_chars(add.c_str(), kMaxText - text.size()));
            error("expr: args truncated");
            break;
        }
        text += add;
    }
    return text;
}

// ---- storing values ---------------------------------------------------------------------------

void store_int(t_expr *x, long n, t_atom_long v)
{
    if (n >= EXPR_NINLETS) {
        object_error(&x->exp_ob, "expr_integer: inlet out of range %d", (int)n + 1);
        return;
    }
    t_ex_ex &in = x->exp_var[n];
    // A value is stored only when the slot's type matches: an int stays an int in an ET_II slot
    // and is converted to float in an ET_FI slot.
    if (in.ex_type == ET_II) {
        in.ex_cont.v_int = v;
    } else if (in.ex_type == ET_FI) {
        in.ex_cont.v_int = 0;
        in.ex_cont.v_flt = (float)v;
    } else if (n != 0 && in.ex_type != 0) {
        object_error(&x->exp_ob, "expr_integer: bad type for inlet %d", (int)n + 1);
    }
}

void store_float(t_expr *x, long n, double f)
{
    if (n >= EXPR_NINLETS) {
        object_error(&x->exp_ob, "expr_flt: inlet out of range %d", (int)n + 1);
        return;
    }
    t_ex_ex &in = x->exp_var[n];
    if (in.ex_type == ET_II) {
        t_atom a;
        atom_setfloat(&a, f);
        in.ex_cont.v_int = atom_getlong(&a); // toward zero, saturating, NaN 0
    } else if (in.ex_type == ET_FI) {
        in.ex_cont.v_int = 0;
        in.ex_cont.v_flt = (float)f;
    } else if (n != 0 && in.ex_type != 0) {
        object_error(&x->exp_ob, "expr_flt: bad type for inlet %d", (int)n + 1);
    }
}

void store_sym(t_expr *x, long n, long argc, const t_atom *argv)
{
    // An empty list is ignored, and only the first atom is ever used.
    if (argc < 1 || !argv)
        return;
    if (n >= EXPR_NINLETS) {
        object_error(&x->exp_ob, "list: inlet out of range %d", (int)n + 1);
        return;
    }
    t_ex_ex &in = x->exp_var[n];
    if (in.ex_type == ET_SI) {
        if (argv[0].type == atomtype_sym)
            in.ex_cont.v_sym = argv[0].value.w_sym;
        else
            object_error(&x->exp_ob, "list: inlet %d expects a symbol", (int)n + 1);
    } else if (n != 0 && in.ex_type != 0) {
        object_error(&x->exp_ob, "expr: list: bad type for inlet %d", (int)n + 1);
    }
}

// ---- messages -------------------------------------------------------------------------------------

void expr_bang(t_expr *x)
{
    // Nothing is sent when there is no compiled expression or ex_eval fails. A symbol result is
    // reported as unrecognized rather than sent.
    if (!x->exp_stack || !ex_eval(x, x->exp_stack, &x->exp_res))
        return;
    if (x->exp_res.ex_type == ET_INT)
        outlet_int(x->exp_outlet, x->exp_res.ex_cont.v_int);
    else if (x->exp_res.ex_type == ET_FLT)
        outlet_float(x->exp_outlet, x->exp_res.ex_cont.v_flt);
    else
        object_error(&x->exp_ob, "bang: unrecognized result %ld", (long)x->exp_res.ex_type);
}

void expr_int(t_expr *x, t_atom_long v)
{
    // The value is stored before evaluating, so the result already uses it.
    store_int(x, 0, v);
    expr_bang(x);
}

void expr_float(t_expr *x, double f)
{
    store_float(x, 0, f);
    expr_bang(x);
}

void expr_symbol(t_expr *x, t_symbol *, long argc, t_atom *argv)
{
    store_sym(x, 0, argc, argv);
    expr_bang(x);
}

// set stores the symbol in slot 0 without evaluating.
void expr_set(t_expr *x, t_symbol *, long argc, t_atom *argv) { store_sym(x, 0, argc, argv); }

// N is the slot index. These are registered as in1 to in9, ft1 to ft9 and sm1 to sm9, matching the
// names that expr_boxnew gives its inlets.
template <int N> void expr_in(t_expr *x, t_atom_long v) { store_int(x, N, v); }
template <int N> void expr_ft(t_expr *x, double f) { store_float(x, N, f); }
template <int N> void expr_sm(t_expr *x, t_symbol *, long argc, t_atom *argv) { store_sym(x, N, argc, argv); }

void expr_assist(t_expr *, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    // Index 0 is the left inlet. Index 2 reads "int $i3, float $f3, table $s3", since the text
    // numbers inlets from 1.
    if (kind == 1 && index == 0)
        strncpy_zero(text, " Evaluate Expression, int $i1, float $f1, table $s1", ASSIST_STRING_MAXSIZE);
    else if (kind == 1)
        std::snprintf(text, ASSIST_STRING_MAXSIZE, "int $i%ld, float $f%ld, table $s%ld", index + 1, index + 1,
                      index + 1);
    else
        strncpy_zero(text, " Expression Result", ASSIST_STRING_MAXSIZE);
}

void expr_free(t_expr *x) { ex_free(x); }

// A new object of the class parsed from the arguments; null when the text does not parse.
t_expr *expr_parsed(long argc, const t_atom *argv, std::string *text)
{
    if (!s_expr_class)
        return nullptr;
    *text = argstostr(argc, argv);
    auto *x = static_cast<t_expr *>(object_alloc(s_expr_class));
    if (!x)
        return nullptr;
    // The fields are cleared before ex_new, so every slot starts as type 0, meaning no reference.
    // object_free after a failed parse then hands ex_free a known state.
    x->exp_outlet = nullptr;
    x->exp_stack = nullptr;
    std::memset(x->exp_var, 0, sizeof x->exp_var);
    std::memset(&x->exp_res, 0, sizeof x->exp_res);
    if (ex_new(x, text->c_str()) != 0) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void *expr_boxnew(t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || !argv) {
        object_error(gensym("#B")->thing, "missing an expression");
        return nullptr;
    }
    std::string text;
    t_expr *x = expr_parsed(argc, argv, &text);
    if (!x)
        return nullptr;
    // Inlets right to left; one without a reference gets an int inlet only once an inlet to its
    // right exists, so the inlets stay contiguous.
    bool made = false;
    for (int i = EXPR_NINLETS - 1; i >= 1; i--) {
        char name[8];
        const t_atom_long kind = x->exp_var[i].ex_type;
        // Example: an expression using $i1 and $f3 has slot 2 as ET_FI, which gets a float inlet
        // ft2. Slot 1 has type 0 but an inlet already exists to its right, so it gets the int
        // inlet in1. The box ends up with three inlets.
        if (kind == ET_II || (kind == 0 && made)) {
            std::snprintf(name, sizeof name, "in%d", i);
            inlet4(x, x, "int", name);
        } else if (kind == ET_FI) {
            std::snprintf(name, sizeof name, "ft%d", i);
            inlet4(x, x, "float", name);
        } else if (kind == ET_SI) {
            std::snprintf(name, sizeof name, "sm%d", i);
            inlet4(x, x, "symbol", name);
        } else if (kind == ET_VI) {
            // An ET_VI slot is reported and given no inlet. Because made stays unchanged, it does
            // not by itself give the slots to its left inlets.
            object_error(&x->exp_ob, "bad type (%lx) inlet = %d\n", (unsigned long)kind, i + 1);
            continue;
        } else {
            continue;
        }
        made = true;
    }
    x->exp_outlet = outlet_new(x, nullptr);
    return x;
}

template <int... N> void add_inlet_methods(t_noxclass *c, std::integer_sequence<int, N...>)
{
    char name[8];
    ((std::snprintf(name, sizeof name, "in%d", N + 1), class_addmethod(c, as_method(expr_in<N + 1>), name, atomtype_long, 0),
      std::snprintf(name, sizeof name, "ft%d", N + 1), class_addmethod(c, as_method(expr_ft<N + 1>), name, atomtype_float, 0),
      std::snprintf(name, sizeof name, "sm%d", N + 1), class_addmethod(c, as_method(expr_sm<N + 1>), name, atomtype_gimme, 0)),
     ...);
}

} // namespace

extern "C" void expr_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("expr", as_method(expr_boxnew), as_method(expr_free), sizeof(t_expr), nullptr,
                                  atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(expr_bang), "bang", 0);
        class_addmethod(c, as_method(expr_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(expr_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(expr_symbol), "symbol", atomtype_gimme, 0);
        class_addmethod(c, as_method(expr_set), "set", atomtype_gimme, 0);
        // Nine slots, so the method names run from 1 to 9.
        add_inlet_methods(c, std::make_integer_sequence<int, 9>{});
        class_addmethod(c, as_method(expr_assist), "assist", atomtype_private, 0);
        class_addmethod(c, as_method(stdinletinfo), "inletinfo", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_expr_class = c;
    });
}

extern "C" t_noxclass *expr_getclass(void) { return s_expr_class; }

extern "C" void *expr_new(long argc, t_atom *argv, t_atom *types)
{
    std::string text;
    t_expr *x = expr_parsed(argc, argv, &text);
    if (!x) {
        // text is empty when the class was never registered, because expr_parsed returns before
        // filling it.
        error("bad expression %s", text.c_str());
        return nullptr;
    }
    // The codes placed in types are: 0 for no reference, 1 int, 2 float, 3 symbol and 4 ET_VI.
    // When types is given, it must have room for EXPR_NINLETS atoms. Any other slot type frees the
    // object and gives null.
    long kinds[EXPR_NINLETS];
    for (int i = 0; i < EXPR_NINLETS; i++) {
        switch (x->exp_var[i].ex_type) {
        case 0: kinds[i] = 0; break;
        case ET_II: kinds[i] = 1; break;
        case ET_FI: kinds[i] = 2; break;
        case ET_SI: kinds[i] = 3; break;
        case ET_VI: kinds[i] = 4; break;
        default:
            error("expr: bad type (%lx) inlet = %d", (unsigned long)x->exp_var[i].ex_type, i + 1);
            object_free(x);
            return nullptr;
        }
    }
    if (types)
        for (int i = 0; i < EXPR_NINLETS; i++) {
            types[i].type = (short)kinds[i];
            types[i].value.w_long = 0;
        }
    return x;
}

extern "C" short expr_eval(void *ob, long argc, t_atom *argv, t_atom *result)
{
    // Rejects null and any object not made by this class before casting.
    if (!ob || !s_expr_class || object_class(ob) != s_expr_class) {
        error("invalid object for expr_eval");
        return 0;
    }
    auto *x = static_cast<t_expr *>(ob);
    if (argc < 0 || !argv)
        argc = 0;
    if (argc > EXPR_NINLETS) // an outside caller may pass more atoms than there are inlets
        argc = EXPR_NINLETS;
    // An atom whose kind does not match its slot leaves the slot's value unchanged; for example, a
    // float sent to an ET_II slot is not converted, unlike store_float.
    for (long i = 0; i < argc; i++) {
        t_ex_ex &in = x->exp_var[i];
        if (in.ex_type == ET_II && argv[i].type == atomtype_long) {
            in.ex_cont.v_int = argv[i].value.w_long;
        } else if (in.ex_type == ET_FI && argv[i].type == atomtype_float) {
            in.ex_cont.v_int = 0;
            in.ex_cont.v_flt = (float)argv[i].value.w_float;
        } else if (in.ex_type == ET_SI && argv[i].type == atomtype_sym) {
            in.ex_cont.v_sym = argv[i].value.w_sym;
        }
    }
    // Every slot from argc on becomes int 0, and its type stays ET_II for later evaluations and
    // stores. With argc 2, slots 2 onward are reset this way.
    for (long i = argc; i < EXPR_NINLETS; i++) {
        x->exp_var[i].ex_cont.v_int = 0;
        x->exp_var[i].ex_type = ET_II;
    }
    if (!x->exp_stack || !ex_eval(x, x->exp_stack, &x->exp_res))
        return 0;
    // result is optional, and success is returned even without it. An unknown result type is
    // reported and written as long 0, and 1 is still returned.
    if (result) {
        switch (x->exp_res.ex_type) {
        case ET_INT: atom_setlong(result, x->exp_res.ex_cont.v_int); break;
        case ET_FLT: atom_setfloat(result, (double)x->exp_res.ex_cont.v_flt); break;
        case ET_SYM: atom_setsym(result, x->exp_res.ex_cont.v_sym); break;
        default:
            error("extoa: unknown expr type %ld", (long)x->exp_res.ex_type);
            atom_setlong(result, 0);
            break;
        }
    }
    return 1;
}
