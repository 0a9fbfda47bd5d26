// Evaluation of a parsed expression: a walk over the prefix node array. Integers wrap in 64 bits;
// floats stay single precision; float-to-integer conversions truncate toward zero, saturate and
// give 0 for NaN. Nothing here is shared between threads.
#include <cstdint>

#include "core/kernel/atom_internal.h"
#include "internals/expr.h"
#include "internals/expr_internal.h"

using namespace nox_expr;

namespace nox_expr {

// Every integer operation and integer comparison reads its operands through this function. A kind
// other than integer or float counts as 0, and so does a symbol.
t_atom_long ex_toint(const t_ex_ex &v)
{
    // A float converts to double without loss, so the conversion sees the exact float value.
    if (v.ex_type == ET_FLT)
        return nox_double_to_long((double)v.ex_cont.v_flt);
    if (v.ex_type == ET_INT)
        return v.ex_cont.v_int;
    return 0; // a symbol counts as the integer 0, never as its address
}

float ex_tofloat(const t_ex_ex &v)
{
    if (v.ex_type == ET_FLT)
        return v.ex_cont.v_flt;
    // Integers above 2^24 lose precision here: 16777217 becomes 16777216.0f.
    if (v.ex_type == ET_INT)
        return (float)v.ex_cont.v_int;
    return 0.0f;
}

} // namespace nox_expr

namespace {

// Operator operands must be one of these kinds. The leaves in ex_eval produce only these, but a
// function or table result is checked the same way.
inline bool valid_kind(const t_ex_ex &v) { return v.ex_type == ET_INT || v.ex_type == ET_FLT || v.ex_type == ET_SYM; }

// The arithmetic is done unsigned because signed overflow is undefined in C++. INT64_MAX + 1 gives
// INT64_MIN.
inline t_atom_long wrap_add(t_atom_long a, t_atom_long b) { return (t_atom_long)((uint64_t)a + (uint64_t)b); }
inline t_atom_long wrap_sub(t_atom_long a, t_atom_long b) { return (t_atom_long)((uint64_t)a - (uint64_t)b); }
inline t_atom_long wrap_mul(t_atom_long a, t_atom_long b) { return (t_atom_long)((uint64_t)a * (uint64_t)b); }

void unary(t_expr *x, int code, const t_ex_ex &a, t_ex_ex *r)
{
    (void)x;
    switch (code) {
    case OP_NEG:
        // Integer negation goes through wrap_sub, so -INT64_MIN stays INT64_MIN. A symbol negates
        // to the integer 0.
        if (a.ex_type == ET_FLT)
            ex_setfloat(r, -a.ex_cont.v_flt);
        else
            ex_setint(r, wrap_sub(0, ex_toint(a)));
        break;
    case OP_NOT:
        // A float is truncated first: ~2.7 is ~2, which is -3.
        ex_setint(r, ~ex_toint(a));
        break;
    default: // OP_LNOT
        // A float is tested directly rather than truncated, so !0.5 gives 0; truncating would have
        // given 1.
        if (a.ex_type == ET_FLT)
            ex_setint(r, a.ex_cont.v_flt == 0.0f);
        else
            ex_setint(r, ex_toint(a) == 0);
        break;
    }
}

template <class T> bool compare(int code, T a, T b)
{
    switch (code) {
    case OP_EQ: return a == b;
    case OP_NE: return a != b; // the only comparison a NaN makes true
    case OP_LT: return a < b;
    case OP_LE: return a <= b;
    case OP_GT: return a > b;
    default: return a >= b; // OP_GE
    }
}

void binary(t_expr *x, int code, const t_ex_ex &l, const t_ex_ex &r, t_ex_ex *res)
{
    // One float operand makes the operation float. A symbol takes part as the integer 0.
    const bool isf = l.ex_type == ET_FLT || r.ex_type == ET_FLT;
    switch (code) {
    case OP_ADD: case OP_SUB: case OP_MUL:
        if (isf) {
            const float a = ex_tofloat(l), b = ex_tofloat(r);
            ex_setfloat(res, code == OP_ADD ? a + b : code == OP_SUB ? a - b : a * b);
        } else {
            const t_atom_long a = ex_toint(l), b = ex_toint(r);
            ex_setint(res, code == OP_ADD ? wrap_add(a, b) : code == OP_SUB ? wrap_sub(a, b) : wrap_mul(a, b));
        }
        break;
    case OP_DIV:
        if (l.ex_type == ET_FLT) {
            float b = ex_tofloat(r);
            if (b == 0.0f)
                b = 1.0f; // a float dividend by zero is left unchanged, silently
            ex_setfloat(res, l.ex_cont.v_flt / b);
        } else if (r.ex_type == ET_FLT) {
            float b = r.ex_cont.v_flt;
            if (b == 0.0f) {
                run_err(x, "divide by zero detected");
                b = 1.0f;
            }
            ex_setfloat(res, ex_tofloat(l) / b);
        } else {
            // C++ division truncates toward zero: -7 / 2 is -3. A zero divisor is reported and the
            // result is the dividend.
            const t_atom_long a = ex_toint(l);
            t_atom_long b = ex_toint(r);
            if (b == 0) {
                run_err(x, "divide by zero detected");
                b = 1;
            }
            // The one overflowing quotient (most negative / -1) wraps to itself.
            ex_setint(res, b == -1 ? wrap_sub(0, a) : a / b);
        }
        break;
    case OP_MOD: {
        // Both operands truncated toward zero; a divisor that truncates to 0 (a float between -1
        // and 1, or NaN) is reported and taken as 1.
        const t_atom_long a = ex_toint(l);
        t_atom_long b = ex_toint(r);
        if (b == 0) {
            run_err(x, "divide by zero detected");
            b = 1;
        }
        // Testing for -1 keeps INT64_MIN % -1 from trapping. The result takes the dividend's sign:
        // -7 % 3 is -1, and 7.9 % 3 is 7 % 3, which is 1.
        ex_setint(res, b == -1 ? 0 : a % b);
        break;
    }
    case OP_EQ: case OP_NE: case OP_LT: case OP_LE: case OP_GT: case OP_GE:
        // If either side is a float, the truth value is the float 1.0 or 0.0, not an integer.
        if (isf)
            ex_setfloat(res, compare(code, ex_tofloat(l), ex_tofloat(r)) ? 1.0f : 0.0f);
        else
            ex_setint(res, compare(code, ex_toint(l), ex_toint(r)));
        break;
    case OP_LAND:
        // Floats are truncated before the test, so 0.5 && 1 gives 0.
        ex_setint(res, ex_toint(l) != 0 && ex_toint(r) != 0);
        break;
    case OP_LOR:
        ex_setint(res, ex_toint(l) != 0 || ex_toint(r) != 0);
        break;
    case OP_BAND:
        ex_setint(res, ex_toint(l) & ex_toint(r));
        break;
    case OP_BOR:
        ex_setint(res, ex_toint(l) | ex_toint(r));
        break;
    case OP_XOR:
        ex_setint(res, ex_toint(l) ^ ex_toint(r));
        break;
    case OP_SL:
        // The shift count is masked to 0-63, so 1 << 65 gives 2. The shift is done unsigned so
        // that negative values are defined.
        ex_setint(res, (t_atom_long)((uint64_t)ex_toint(l) << (ex_toint(r) & 63)));
        break;
    default: // OP_SR: arithmetic, keeps the sign
        ex_setint(res, ex_toint(l) >> (ex_toint(r) & 63));
        break;
    }
}

t_ex_ex *eval_op(t_expr *x, t_ex_ex *node, t_ex_ex *res)
{
    // The node value holds precedence * 65536 + code. For example, "+" is 11 * 65536 + 17. The
    // precedence must match kPrecedence. The parser never emits a comma, so a comma node is
    // rejected.
    const int code = op_code(*node);
    const bool known = code >= OP_COMMA && code <= OP_LNOT && code != OP_COMMA;
    if (!known || kPrecedence[code] != op_precedence(*node)) {
        run_err(x, "ex_print: bad op 0x%p", (void *)node->ex_cont.v_op);
        return nullptr;
    }
    t_ex_ex *next = node + 1;
    // The layout is prefix: the operator, then its left subtree, then its right one. Each ex_eval
    // call returns the node after its own subtree, which is where the next operand starts.
    if (next->ex_type == ET_END) {
        run_err(x, "ex_eval: not enough nodes 1\n");
        return nullptr;
    }
    t_ex_ex left{}, right{};
    if (!(next = ex_eval(x, next, &left)))
        return nullptr;
    if (!valid_kind(left)) {
        run_err(x, "ex_eval(%d): bad left type %ld", 1, (long)left.ex_type);
        return nullptr;
    }
    // Unary operators take one subtree, and the node after it is returned.
    if (op_unary(code)) {
        unary(x, code, left, res);
        return next;
    }
    if (next->ex_type == ET_END) {
        run_err(x, "ex_eval: not enough nodes 2\n");
        return nullptr;
    }
    // Both sides are always evaluated, "&&" and "||" included, so a store on either side happens.
    if (!(next = ex_eval(x, next, &right)))
        return nullptr;
    if (!valid_kind(right)) {
        run_err(x, "ex_eval(%d): bad right type %ld", 2, (long)right.ex_type);
        return nullptr;
    }
    binary(x, code, left, right, res);
    return next;
}

} // namespace

extern "C" t_ex_ex *ex_eval(t_expr *x, t_ex_ex *node, t_ex_ex *result)
{
    // These null arguments return null without posting anything.
    if (!x || !node || !result)
        return nullptr;
    switch (node->ex_type) {
    case ET_INT: case ET_FLT: case ET_SYM:
        *result = *node;
        return node + 1;
    case ET_II: case ET_FI: case ET_VSYM: {
        const t_atom_long i = node->ex_cont.v_index;
        // The parser stores indices 0-8; this check guards the exp_var array.
        if (i < 0 || i >= EXPR_NINLETS) {
            run_err(x, "ex_eval: inlet number not set\n");
            return nullptr;
        }
        const t_ex_ex &v = x->exp_var[i];
        // The member read follows the reference's kind, not the kind of value stored in the slot.
        // For example, a $f reference reads the low 32 bits as a float.
        if (node->ex_type == ET_II)
            ex_setint(result, v.ex_cont.v_int);
        else if (node->ex_type == ET_FI)
            ex_setfloat(result, v.ex_cont.v_flt);
        else
            ex_setsym(result, v.ex_cont.v_sym);
        return node + 1;
    }
    case ET_TBL: case ET_SI:
        return eval_tab(x, node, result);
    case ET_FUNC:
        return eval_func(x, node, result);
    case ET_OP:
        return eval_op(x, node, result);
    // Parser-only kinds end up here. So does $~, which the parser does emit.
    default:
        run_err(x, "ex_eval: unexpected type %d", (int)node->ex_type);
        return nullptr;
    }
}
