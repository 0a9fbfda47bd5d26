// The operator boxes: the 28 classes, their shared constructor and their methods. Each
// operation is a compile-time case of one template, so a message costs one outlet call.
#include "internals/operators.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox.h"

namespace {

using nox_kernel_internal::as_method;

// Each value indexes kOps, s_int, s_float and kNew alike, so the four must keep this order;
// kOpCount, 17, sizes them all.
enum Op { kPlus, kMinus, kTimes, kDiv, kGt, kGe, kLt, kLe, kEq, kNe, kLogAnd, kBitAnd, kLogOr, kBitOr,
          kMod, kShiftRight, kShiftLeft, kOpCount };

// One entry per operator: name is both the class name and the box text, filename is the class file
// name and the name-table entry, and the two flags steer the float form.
struct OpInfo {
    const char *name;
    const char *filename;
    // True for 11 of the 17: only these get a float class, and only these accept a float box
    // argument.
    bool hasfloat;
    bool floatresult; // the float form sends floats (else 0 or 1 as an int)
};

// Registration order of the integer classes; the float forms follow in the same relative order.
constexpr OpInfo kOps[kOpCount] = {
    {"+", "plus", true, true},           {"-", "minus", true, true},
    {"*", "times", true, true},          {"/", "div", true, true},
    {">", "greaterthan", true, false},   {">=", "greaterthaneq", true, false},
    {"<", "lessthan", true, false},      {"<=", "lessthaneq", true, false},
    {"==", "equals", true, false},       {"!=", "notequals", true, false},
    {"&&", "logand", false, false},      {"&", "bitand", false, false},
    {"||", "logor", false, false},       {"|", "bitor", false, false},
    {"%", "modulo", true, true},         {">>", "shiftright", false, false},
    {"<<", "shiftleft", false, false},
};

// Indexed by Op; a slot stays null when class_new fails, and s_float stays null for the six
// integer-only operators.
t_noxclass *s_int[kOpCount];
t_noxclass *s_float[kOpCount];

// The comparisons of both forms: 1 or 0 (a NaN operand makes all but "!=" false).
template <int K, class T> inline t_atom_long compare(T a, T b)
{
    // K is fixed at compile time and every K outside kGt..kGe..kEq falls into the final branch, so
    // callers pass only kGt through kNe.
    if constexpr (K == kGt)
        return a > b;
    else if constexpr (K == kGe)
        return a >= b;
    else if constexpr (K == kLt)
        return a < b;
    else if constexpr (K == kLe)
        return a <= b;
    else if constexpr (K == kEq)
        return a == b;
    else
        return a != b;
}

// Integer arithmetic wraps in 64 bits (done on unsigned values, where wrapping is defined).
template <int K> inline t_atom_long icompute(t_atom_long a, t_atom_long b)
{
    // The cast to unsigned makes +, -, * and << wrap modulo 2^64: INT64_MAX + 1 gives INT64_MIN,
    // and a shift count is masked to 0..63, so a shift by 64 shifts by 0.
    const auto ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
    if constexpr (K == kPlus)
        return static_cast<t_atom_long>(ua + ub);
    else if constexpr (K == kMinus)
        return static_cast<t_atom_long>(ua - ub);
    else if constexpr (K == kTimes)
        return static_cast<t_atom_long>(ua * ub);
    else if constexpr (K == kDiv) {
        // The right operand is never 0 (stored as 1); the one overflowing quotient wraps to itself.
        if (b == 0)
            return a;
        // a / -1 is -a, done on unsigned values because INT64_MIN / -1 overflows: 0 - 5 wraps back
        // to -5, and INT64_MIN stays INT64_MIN.
        if (b == -1)
            return static_cast<t_atom_long>(0 - ua);
        // Built-in division truncates toward zero: -7 / 2 gives -3.
        return a / b;
    } else if constexpr (K == kMod) {
        // Any remainder by -1 is 0, and INT64_MIN % -1 would overflow, so both it and the
        // unreachable 0 case return 0 directly.
        if (b == 0 || b == -1)
            return 0;
        // The remainder takes the sign of the left operand: -7 % 3 gives -1.
        return a % b;
    } else if constexpr (K >= kGt && K <= kNe)
        return compare<K>(a, b);
    else if constexpr (K == kLogAnd)
        return a && b;
    else if constexpr (K == kBitAnd)
        return a & b;
    else if constexpr (K == kLogOr)
        return a || b;
    else if constexpr (K == kBitOr)
        return a | b;
    else if constexpr (K == kShiftRight)
        return a >> (ub & 63); // arithmetic: keeps the sign
    else
        return static_cast<t_atom_long>(ua << (ub & 63));
}

// Only the arithmetic cases reach this; comparisons have floatresult false, so fbin_bang sends
// them through compare and the final 0 is never sent.
template <int K> inline double fcompute(double a, double b)
{
    if constexpr (K == kPlus)
        return a + b;
    else if constexpr (K == kMinus)
        return a - b;
    else if constexpr (K == kTimes)
        return a * b;
    else if constexpr (K == kDiv)
        return a * b; // b holds the reciprocal of the right operand
    else if constexpr (K == kMod)
        return std::fmod(a, b);
    else
        return 0;
}


// ---- integer form ------------------------------------------------------------------------------

template <int K> void ibin_bang(t_binop *x)
{
    // Repeats the last result from both stored operands without changing either.
    outlet_int(x->b_ob.o_outlet, icompute<K>(x->b_left, x->b_right));
}

template <int K> void ibin_int(t_binop *x, t_atom_long v)
{
    // The left operand is kept so that a later bang repeats this calculation.
    x->b_left = v;
    outlet_int(x->b_ob.o_outlet, icompute<K>(v, x->b_right));
}

template <int K> void ibin_float(t_binop *x, double f)
{
    // A float on the left inlet of the integer form is converted and then handled exactly as an
    // int.
    ibin_int<K>(x, nox_double_to_long(f));
}

// Stores the left operand without output, so the next bang or right-side change uses it.
void ibin_set(t_binop *x, t_atom_long v)
{
    x->b_left = v;
}

// Receives what the right inlet made by intin(x, 1) sends; stores only, never outputs.
void ibin_in1(t_binop *x, t_atom_long v)
{
    x->b_right = v;
}

// "/" and "%" store a zero right operand as 1.
void ibin_in1_nonzero(t_binop *x, t_atom_long v)
{
    // With 1 stored, 7 / 0 gives 7 and 7 % 0 gives 0.
    x->b_right = v ? v : 1;
}

// ---- float form --------------------------------------------------------------------------------

template <int K> void fbin_bang(t_fbinop *x)
{
    // kOps is constexpr, so the branch is chosen per class: arithmetic sends a float, comparisons
    // send 1 or 0 as an int.
    if constexpr (kOps[K].floatresult)
        outlet_float(x->b_ob.o_outlet, fcompute<K>(x->b_left, x->b_right));
    else
        outlet_int(x->b_ob.o_outlet, compare<K>(x->b_left, x->b_right));
}

template <int K> void fbin_float(t_fbinop *x, double f)
{
    // Stores the left operand first so a later bang repeats the result.
    x->b_left = f;
    fbin_bang<K>(x);
}

template <int K> void fbin_int(t_fbinop *x, t_atom_long v)
{
    // An int on the left of the float form becomes a double and is handled as a float.
    fbin_float<K>(x, static_cast<double>(v));
}

void fbin_set(t_fbinop *x, double f)
{
    // Stores without output.
    x->b_left = f;
}

void fbin_ft1(t_fbinop *x, double f)
{
    // Receives what the right inlet made by floatin(x, 1) sends; the value is stored as given.
    x->b_right = f;
}

void fbin_ft1_div(t_fbinop *x, double f)
{
    // The reciprocal makes each later "/" one multiplication: 4 stores 0.25, and a left operand of
    // 2 then gives 0.5.
    x->b_right = 1.0 / f;
}

// ---- shared methods ---------------------------------------------------------------------------

void binop_assist(t_object *x, void *, long kind, long index, char *text)
{
    // Nothing is written when the caller gives no buffer.
    if (!text)
        return;
    // Kind 1 asks about an inlet; any other kind is answered as the single outlet.
    if (kind == 1) {
        if (index == 0)
            strncpy_zero(text, "Set Left Operand, Trigger the Calculation", ASSIST_STRING_MAXSIZE);
        else if (index == 1)
            strncpy_zero(text, "Set Right Operand", ASSIST_STRING_MAXSIZE);
        else
            text[0] = '\0';
        // Inlets other than 0 and 1 get an empty string.
        return;
    }
    char word[ASSIST_STRING_MAXSIZE];
    // The operator's word comes from the box's own text, so "+ 3" gives "Result = Left + Right";
    // without a box the plain "Result" is used.
    if (binop_opname(x, word) == 0)
        snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Result = Left %s Right", word);
    else
        strncpy_zero(text, "Result", ASSIST_STRING_MAXSIZE);
}

// What both forms share: the private methods, the file name, "box" and the object-name table.
void finish_class(t_noxclass *c, const OpInfo &op)
{
    // Methods shared by both forms, so the assist text and opname work the same for either class.
    class_addmethod(c, as_method(binop_assist), "assist", atomtype_private, 0);
    class_addmethod(c, as_method(stdinletinfo), "inletinfo", atomtype_private, 0);
    class_addmethod(c, as_method(binop_opname), "opname", atomtype_private, 0);
    c->filename = gensym(op.filename);
    class_register(gensym("box"), c);
    // Adds the operator's symbol with its file name to the name table, once per class made.
    nametab_add(gensym(op.name), gensym(op.filename), gensym(op.filename));
}

template <int K> void register_int()
{
    // Fills the class that register_all has just put in s_int[K].
    t_noxclass *c = s_int[K];
    class_addmethod(c, as_method(ibin_int<K>), "int", atomtype_long, 0);
    class_addmethod(c, as_method(ibin_bang<K>), "bang", 0);
    class_addmethod(c, as_method(ibin_float<K>), "float", atomtype_float, 0);
    class_addmethod(c, as_method(ibin_set), "set", atomtype_long, 0);
    // The chosen handler is fixed per K: only "/" and "%" replace a zero right operand.
    class_addmethod(c, as_method(K == kDiv || K == kMod ? ibin_in1_nonzero : ibin_in1), "in1", atomtype_long, 0);
    finish_class(c, kOps[K]);
}

template <int K> void register_float()
{
    // Fills the class that register_all has just put in s_float[K].
    t_noxclass *c = s_float[K];
    class_addmethod(c, as_method(fbin_int<K>), "int", atomtype_long, 0);
    class_addmethod(c, as_method(fbin_bang<K>), "bang", 0);
    class_addmethod(c, as_method(fbin_float<K>), "float", atomtype_float, 0);
    class_addmethod(c, as_method(fbin_set), "set", atomtype_float, 0);
    // Only the float "/" converts its right operand; "%" and the others store it as sent.
    class_addmethod(c, as_method(K == kDiv ? fbin_ft1_div : fbin_ft1), "ft1", atomtype_float, 0);
    // Registered second under the integer form's name, so refused by "box": reached through
    // s_float only.
    finish_class(c, kOps[K]);
}

t_symbol *float_outlet_type(int k)
{
    // Outlet type of the float form: "float" for arithmetic, "int" for comparisons.
    return gensym(kOps[k].floatresult ? "float" : "int");
}

void *op_new(int k, long argc, t_atom *argv)
{
    // Integer-only operators get no float class, so a float argument makes binop_new report "int
    // only".
    return binop_new(s_int[k], kOps[k].hasfloat ? s_float[k] : nullptr, kOps[k].hasfloat ? float_outlet_type(k) : nullptr,
                     argc, argv);
}

// After construction of "/" and "%": the integer forms replace a zero right operand by 1; the
// float "/" keeps the reciprocal, the float "%" replaces zero by 1.0.
void *nonzero_right(void *o, int k)
{
    // Passes a failed construction through unchanged.
    if (!o)
        return nullptr;
    // The class decides which layout the object has, since one constructor can make either form.
    if (object_class(o) == s_float[k]) {
        auto *x = static_cast<t_fbinop *>(o);
        // A float "/" made as "/ 4." stores 0.25, the same form fbin_ft1_div keeps.
        if (k == kDiv)
            x->b_right = 1.0 / x->b_right;
        else if (x->b_right == 0.0)
            x->b_right = 1.0;
    } else {
        auto *x = static_cast<t_binop *>(o);
        // An integer "/" or "%" with no argument or 0 starts with 1 as its right operand.
        if (x->b_right == 0)
            x->b_right = 1;
    }
    return o;
}

} // namespace

// ---- construction --------------------------------------------------------------------------------

void *binop_new(t_noxclass *intclass, t_noxclass *floatclass, t_symbol *floatoutlettype, long argc, t_atom *argv)
{
    t_atom zero;
    atom_setlong(&zero, 0);
    // With no arguments the first argument counts as the int 0, which selects the integer form.
    const t_atom *arg = (argc > 0 && argv) ? argv : &zero;
    // A float first argument chooses the float form: "+ 2.5" makes a float object whose right
    // operand is 2.5.
    if (arg->type == atomtype_float) {
        if (!floatclass) {
            // An integer-only operator given a float argument makes nothing.
            object_error(gensym("#B")->thing, "int only");
            return nullptr;
        }
        auto *x = static_cast<t_fbinop *>(object_alloc(floatclass));
        if (!x)
            return nullptr;
        x->b_left = 0.0;
        x->b_right = arg->value.w_float;
        // The outlet is created before the right inlet; its type follows float_outlet_type, or
        // none when no type is given.
        outlet_new(x, floatoutlettype ? floatoutlettype->name : nullptr);
        // The right inlet sends "ft1" to this object; the left inlet is the object itself.
        floatin(x, 1);
        return x;
    }
    if (!intclass)
        return nullptr;
    auto *x = static_cast<t_binop *>(object_alloc(intclass));
    if (!x)
        return nullptr;
    x->b_left = 0;
    // A symbol argument leaves the integer form with a right operand of 0: "+ foo" adds 0.
    x->b_right = arg->type == atomtype_long ? arg->value.w_long : 0;
    outlet_new(x, "int");
    // The right inlet sends "in1".
    intin(x, 1);
    return x;
}

long binop_opname(t_object *x, char *text)
{
    // -1 when either pointer is missing; text must hold ASSIST_STRING_MAXSIZE bytes.
    if (!x || !text)
        return -1;
    // The box holds the text in its text field.
    t_object *box = nullptr;
    // The box comes from the object's obex entry "#B"; an object outside a box has none.
    if (object_obex_lookup(x, gensym("#B"), &box) != 0 || !box)
        return -1;
    // A patcher box gives its field through its accessor: sent as a message, "textfield" reaches the
    // box's attribute, whose getter called without arguments answers an error code, not the field.
    // Any other holder is asked for its "textfield" method.
    t_object *field = nullptr;
    // A patcher box is asked directly; any other holder through its "textfield" method, and a
    // holder with neither gives -1.
    if (class_is_box(object_class(box)))
        field = jbox_get_textfield(reinterpret_cast<t_jbox *>(box));
    else if (method tf = zgetfn(box, gensym("textfield")))
        field = static_cast<t_object *>(tf(box));
    if (!field)
        return -1;
    char *t = nullptr;
    // The field answers a pointer to its text; no text or empty text gives -1.
    object_method(field, gensym("gettextptr"), &t, nullptr);
    if (!t || !t[0])
        return -1;
    // Length up to the first space or the whole text: "+ 3" gives 1, so text becomes "+".
    size_t n = std::strcspn(t, " ");
    // A first word longer than the buffer is cut to ASSIST_STRING_MAXSIZE - 1 characters so the
    // terminator fits.
    if (n >= ASSIST_STRING_MAXSIZE)
        n = ASSIST_STRING_MAXSIZE - 1;
    std::memcpy(text, t, n);
    text[n] = '\0';
    return 0;
}

extern "C" {
// The creator entries ignore their symbol; each passes its Op to op_new, which picks the form from
// the first argument.
void *plus_new(t_symbol *, long argc, t_atom *argv) { return op_new(kPlus, argc, argv); }
void *minus_new(t_symbol *, long argc, t_atom *argv) { return op_new(kMinus, argc, argv); }
void *thymes_new(t_symbol *, long argc, t_atom *argv) { return op_new(kTimes, argc, argv); }
// "/" and "%" also pass through nonzero_right, so a zero right operand never reaches icompute.
void *div_new(t_symbol *, long argc, t_atom *argv) { return nonzero_right(op_new(kDiv, argc, argv), kDiv); }
void *gt_new(t_symbol *, long argc, t_atom *argv) { return op_new(kGt, argc, argv); }
void *ge_new(t_symbol *, long argc, t_atom *argv) { return op_new(kGe, argc, argv); }
void *lt_new(t_symbol *, long argc, t_atom *argv) { return op_new(kLt, argc, argv); }
void *le_new(t_symbol *, long argc, t_atom *argv) { return op_new(kLe, argc, argv); }
void *ee_new(t_symbol *, long argc, t_atom *argv) { return op_new(kEq, argc, argv); }
void *ne_new(t_symbol *, long argc, t_atom *argv) { return op_new(kNe, argc, argv); }
void *la_new(t_symbol *, long argc, t_atom *argv) { return op_new(kLogAnd, argc, argv); }
void *ba_new(t_symbol *, long argc, t_atom *argv) { return op_new(kBitAnd, argc, argv); }
void *lo_new(t_symbol *, long argc, t_atom *argv) { return op_new(kLogOr, argc, argv); }
void *bo_new(t_symbol *, long argc, t_atom *argv) { return op_new(kBitOr, argc, argv); }
void *pc_new(t_symbol *, long argc, t_atom *argv) { return nonzero_right(op_new(kMod, argc, argv), kMod); }
void *rs_new(t_symbol *, long argc, t_atom *argv) { return op_new(kShiftRight, argc, argv); }
void *ls_new(t_symbol *, long argc, t_atom *argv) { return op_new(kShiftLeft, argc, argv); }
}

namespace {

using t_opnew = void *(*)(t_symbol *, long, t_atom *);
// Entry K must be the constructor of Op K, because register_all gives class K kNew[K].
constexpr t_opnew kNew[kOpCount] = {plus_new, minus_new, thymes_new, div_new, gt_new, ge_new, lt_new, le_new, ee_new,
                                    ne_new,   la_new,    ba_new,     lo_new,  bo_new, pc_new, rs_new, ls_new};

// Each comma fold runs left to right, so all 17 integer classes are made in Op order before any
// float class; an integer class and its float form share one constructor, and binop_new picks the
// class to instantiate.
template <int... K> void register_all(std::integer_sequence<int, K...>)
{
    // The integer classes first, all 17, then the float forms in the same relative order.
    ((s_int[K] = class_new(kOps[K].name, as_method(kNew[K]), nullptr, sizeof(t_binop), nullptr, atomtype_gimme, 0),
      s_int[K] ? register_int<K>() : void()),
     ...);
    (((kOps[K].hasfloat
           ? (s_float[K] = class_new(kOps[K].name, as_method(kNew[K]), nullptr, sizeof(t_fbinop), nullptr, atomtype_gimme, 0),
              s_float[K] ? register_float<K>() : void())
           : void())),
     ...);
}

} // namespace

void obj2_init(void)
{
    // call_once makes repeated or concurrent calls register the 28 classes only once.
    static std::once_flag once;
    std::call_once(once, [] { register_all(std::make_integer_sequence<int, kOpCount>{}); });
}
