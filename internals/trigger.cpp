// trigger: fans one message out to its outlets, right to left, converting it to each outlet's
// kind or sending a constant instead.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "internals/routing.h"

namespace {

using nox_kernel_internal::as_method;

// Item kinds; the three constant kinds are the atom types of their constants.
enum : short {
    // Placed below every atom type, so a bang item can never be mistaken for a copied argument
    // atom.
    kBang = -1,
    // Used for unreplaced "#n" arguments: the input passes through according to its own kind.
    kPass = 0,
    // The constant kinds equal atom types, so make_item can copy a numeric argument atom unchanged
    // and its type becomes the kind.
    kConstInt = atomtype_long,
    kConstFloat = atomtype_float,
    kConstSym = atomtype_sym,
    // These converting kinds must differ from the constant kinds and from each other for the
    // switch in trigger_iterate.
    kInt = 5,
    kFloat = 6,
    kSymbol = 7,
    kList = 8
};

struct t_trigitem {
    t_atom t_constant; // type: the item's kind; value: the constant of the constant kinds
    // The outlet that this item's output leaves through.
    void *t_outlet;
};

struct t_trigger {
    t_object t_ob;
    // Number of items and outlets: the argument count, or 2 when there are no arguments.
    t_atom_long t_count;
    t_trigitem *t_items; // in outlet order, owned
};

t_noxclass *s_trigger_class = nullptr;

short kind_of(const t_trigitem &i)
{
    return i.t_constant.type;
}

// "#" followed by a digit: an abstraction argument left unreplaced.
bool is_pound(const char *s)
{
    // For example, "#1" is true, while "#x" and "#" are false.
    return s && s[0] == '#' && s[1] >= '0' && s[1] <= '9';
}

// The input as the loop sees it.
struct Input {
    // For a number, both ival and fval hold the input, one converted from the other; for other
    // inputs both stay 0.
    t_atom_long ival;
    double fval;
    t_symbol *bare;    // the selector without atoms
    t_symbol *atomsel; // the selector with atoms
    long count;        // atoms, or -1 for an int, -2 for a float
    t_atom *argv;
    long kind;         // 1 int, 2 float, 3 symbol or message, or the first atom's type
};

// With atoms, the selector-with-atoms leads them. Without atoms, the bare selector is sent alone;
// for a bang that is "bang".
void send_symbolwise(void *o, const Input &in)
{
    if (in.count > 0)
        outlet_anything(o, in.atomsel, static_cast<short>(in.count), in.argv);
    else
        outlet_anything(o, in.bare, 0, nullptr);
}

void trigger_iterate(t_trigger *x, const Input &in)
{
    // k runs from the last item down to 0, so the rightmost outlet fires first and outlet 0 fires
    // last.
    for (t_atom_long k = x->t_count - 1; k >= 0; --k) {
        const t_trigitem &it = x->t_items[k];
        void *o = it.t_outlet;
        switch (kind_of(it)) {
        case kBang:
            outlet_bang(o);
            break;
        case kInt:
            outlet_int(o, in.ival);
            break;
        case kFloat:
            outlet_float(o, in.fval);
            break;
        case kConstInt:
            outlet_int(o, it.t_constant.value.w_long);
            break;
        case kConstFloat:
            outlet_float(o, it.t_constant.value.w_float);
            break;
        // A constant symbol is sent as a selector with no atoms.
        case kConstSym:
            outlet_anything(o, it.t_constant.value.w_sym, 0, nullptr);
            break;
        case kSymbol:
            send_symbolwise(o, in);
            break;
        case kList:
            if (in.count > 0) {
                // An empty selector marks list input, which goes out as a list; a message keeps
                // its own selector.
                if (in.atomsel == gensym(""))
                    outlet_list(o, gensym("list"), static_cast<short>(in.count), in.argv);
                else
                    outlet_anything(o, in.atomsel, static_cast<short>(in.count), in.argv);
            } else if (in.count == -1) {
                outlet_int(o, in.ival);
            } else if (in.count == -2) {
                outlet_float(o, in.fval);
            } else {
                // A message with no atoms, such as a bang, is sent as its selector alone.
                outlet_anything(o, in.atomsel, 0, nullptr);
            }
            break;
        case kPass:
            // For a list, the kind is the first atom's type. Any kind other than these three sends
            // nothing.
            if (in.kind == atomtype_sym)
                send_symbolwise(o, in);
            else if (in.kind == atomtype_float)
                outlet_float(o, in.fval);
            else if (in.kind == atomtype_long)
                outlet_int(o, in.ival);
            break;
        default:
            break;
        }
    }
}

void trigger_bang(t_trigger *x)
{
    t_symbol *b = gensym("bang");
    // A bang is treated as the symbol message "bang" with no atoms: int items send 0 and symbol
    // items send "bang".
    trigger_iterate(x, Input{0, 0.0, b, b, 0, nullptr, atomtype_sym});
}

void trigger_int(t_trigger *x, t_atom_long v)
{
    t_symbol *e = gensym("");
    // The count of -1 marks a single int for list items.
    trigger_iterate(x, Input{v, static_cast<double>(v), e, e, -1, nullptr, atomtype_long});
}

void trigger_float(t_trigger *x, double f)
{
    t_symbol *e = gensym("");
    // The int items get the float converted by nox_double_to_long; the count of -2 marks a single
    // float.
    trigger_iterate(x, Input{nox_double_to_long(f), f, e, e, -2, nullptr, atomtype_float});
}

void trigger_list(t_trigger *x, t_symbol *, long argc, t_atom *argv)
{
    // An empty list reaches no outlet.
    if (argc <= 0 || !argv)
        return;
    t_symbol *e = gensym("");
    // The kind is taken from the first atom, so pass items send according to that atom's type.
    Input in{0, 0.0, e, e, argc, argv, argv[0].type};
    if (argv[0].type == atomtype_long) {
        in.ival = argv[0].value.w_long;
        in.fval = static_cast<double>(in.ival);
    } else if (argv[0].type == atomtype_float) {
        in.fval = argv[0].value.w_float;
        in.ival = nox_double_to_long(in.fval);
    } else if (argv[0].type == atomtype_sym) {
        in.bare = argv[0].value.w_sym;
    }
    trigger_iterate(x, in);
}

void trigger_anything(t_trigger *x, t_symbol *s, long argc, t_atom *argv)
{
    // A negative argc is clamped to 0, so the message is then sent as its bare selector.
    trigger_iterate(x, Input{0, 0.0, s, s, argc > 0 ? argc : 0, argv, atomtype_sym});
}

// The description of item i: its constant, or its kind's word.
void trigger_formatstring(t_trigger *x, t_atom_long i, char *out, size_t room)
{
    // An index outside the items is described as "bang".
    if (i < 0 || i >= x->t_count) {
        strncpy_zero(out, "bang", static_cast<t_atom_long>(room));
        return;
    }
    const t_atom &c = x->t_items[i].t_constant;
    switch (kind_of(x->t_items[i])) {
    case kPass: strncpy_zero(out, "anything", static_cast<t_atom_long>(room)); break;
    case kConstInt: snprintf_zero(out, room, "%lld", static_cast<long long>(c.value.w_long)); break;
    case kConstFloat: snprintf_zero(out, room, "%f", c.value.w_float); break;
    case kConstSym: strncpy_zero(out, c.value.w_sym->name, static_cast<t_atom_long>(room)); break;
    case kInt: strncpy_zero(out, "int", static_cast<t_atom_long>(room)); break;
    case kFloat: strncpy_zero(out, "float", static_cast<t_atom_long>(room)); break;
    case kSymbol: strncpy_zero(out, "symbol", static_cast<t_atom_long>(room)); break;
    case kList: strncpy_zero(out, "list", static_cast<t_atom_long>(room)); break;
    default: strncpy_zero(out, "bang", static_cast<t_atom_long>(room)); break;
    }
}

void trigger_assist(t_trigger *x, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    if (kind == 1) {
        strncpy_zero(text, "Message to be Fanned to Multiple Outputs", ASSIST_STRING_MAXSIZE);
        return;
    }
    char what[ASSIST_STRING_MAXSIZE];
    trigger_formatstring(x, index, what, sizeof what);
    // Output order counts from the right: with 3 items, index 0 is "Output Order 3" and index 2 is
    // "Output Order 1".
    snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Output Order %ld (%s)", static_cast<long>(x->t_count - index), what);
}

// The item of one argument, with its outlet's declared type.
const char *make_item(const t_atom &arg, t_trigitem &it)
{
    // The whole atom is copied, so "t 5" becomes a kConstInt item whose constant is 5, on an int
    // outlet.
    it.t_constant = arg;
    if (arg.type == atomtype_long)
        return "int";
    if (arg.type == atomtype_float)
        return "float";
    t_symbol *s = arg.type == atomtype_sym ? arg.value.w_sym : nullptr;
    const char *n = s ? s->name : "";
    // The single letters i, f, l, s and b choose converting kinds and replace the copied type.
    if (!std::strcmp(n, "i")) {
        it.t_constant.type = kInt;
        return "int";
    }
    if (!std::strcmp(n, "f")) {
        it.t_constant.type = kFloat;
        return "float";
    }
    if (!std::strcmp(n, "l")) {
        it.t_constant.type = kList;
        return nullptr;
    }
    if (!std::strcmp(n, "s")) {
        it.t_constant.type = kSymbol;
        return nullptr;
    }
    if (!std::strcmp(n, "b")) {
        it.t_constant.type = kBang;
        return "bang";
    }
    // An unreplaced "#1" becomes a pass item on an untyped outlet.
    if (is_pound(n)) {
        it.t_constant.type = kPass;
        return nullptr;
    }
    // A constant symbol: its outlet is declared for its own selector, except "get..." names. An
    // argument of another type (an unreplaced "$1") becomes the empty symbol on an untyped outlet.
    it.t_constant.type = kConstSym;
    it.t_constant.value.w_sym = s ? s : gensym("");
    if (!s || !n[0])
        return nullptr;
    // For example, "foo" gets an outlet declared as "foo", while "getsize" gets an untyped one.
    return std::strncmp(n, "get", 3) == 0 ? nullptr : n;
}

void *trigger_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_trigger *>(object_alloc(s_trigger_class));
    if (!x)
        return nullptr;
    // With no arguments there are two items. Each is kInt with an untyped outlet.
    const t_atom_long count = argc > 0 && argv ? argc : 2;
    // The array is zeroed, so any field not set below starts at 0.
    x->t_items = static_cast<t_trigitem *>(sysmem_newptrclear(static_cast<t_ptr_size>(count * sizeof(t_trigitem))));
    if (!x->t_items) {
        // t_items is null at this point, which trigger_free checks before freeing.
        object_free(x);
        return nullptr;
    }
    x->t_count = count;
    // Items and their outlets are built from the last index down to the first.
    for (t_atom_long k = count - 1; k >= 0; --k) {
        t_trigitem &it = x->t_items[k];
        if (argc > 0 && argv) {
            it.t_outlet = outlet_new(x, make_item(argv[k], it));
        } else {
            it.t_constant.type = kInt;
            it.t_constant.value.w_long = 0;
            it.t_outlet = outlet_new(x, nullptr);
        }
    }
    return x;
}

void trigger_free(t_trigger *x)
{
    // The array is owned by the object and freed here only.
    if (x->t_items)
        sysmem_freeptr(x->t_items);
    x->t_items = nullptr;
}

} // namespace

void trigger_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Creation arguments arrive as a gimme list.
        t_noxclass *c = class_new("trigger", as_method(trigger_new), as_method(trigger_free), sizeof(t_trigger), nullptr,
                                  atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(trigger_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(trigger_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(trigger_list), "list", atomtype_gimme, 0);
        class_addmethod(c, as_method(trigger_bang), "bang", 0);
        class_addmethod(c, as_method(trigger_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, as_method(trigger_assist), "assist", atomtype_private, 0);
        class_register(gensym("box"), c);
        // The alias lets "t" create a trigger as well.
        class_alias(c, gensym("t"));
        s_trigger_class = c;
    });
}
