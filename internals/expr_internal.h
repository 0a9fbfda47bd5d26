// Shared between the evaluator's parser, its evaluation and its function table (C++ only).
#ifndef NOX_INTERNALS_EXPR_INTERNAL_H
#define NOX_INTERNALS_EXPR_INTERNAL_H

#include <cstddef>

#include "internals/expr.h"

namespace nox_expr {

// Operator codes; a token's value is precedence * 65536 + code.
enum OpCode {
    OP_COMMA = 2, OP_LOR = 3, OP_LAND = 4, OP_BOR = 5, OP_XOR = 6, OP_BAND = 7, OP_NE = 8, OP_EQ = 9,
    OP_GE = 10, OP_GT = 11, OP_LE = 12, OP_LT = 13, OP_SR = 14, OP_SL = 15, OP_SUB = 16, OP_ADD = 17,
    OP_MOD = 18, OP_DIV = 19, OP_MUL = 20, OP_NEG = 21, OP_NOT = 22, OP_LNOT = 23, OP_RB = 24,
    OP_LB = 25, OP_RP = 26, OP_LP = 27
};

// The precedence of each code (index by code; 0 where no operator has that code).
constexpr int kPrecedence[28] = {0, 0, 2, 3, 4, 5, 6, 7, 8, 8, 9, 9, 9, 9,
                                 10, 10, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 14};

inline t_atom_long op_value(int code) { return (t_atom_long)kPrecedence[code] * 65536 + code; }
inline int op_code(const t_ex_ex &t) { return (int)(t.ex_cont.v_op & 0xffff); }
inline int op_precedence(const t_ex_ex &t) { return (int)(t.ex_cont.v_op >> 16); }
inline bool op_unary(int code) { return code == OP_NEG || code == OP_NOT || code == OP_LNOT; }

// How deep parsing (and therefore evaluation) may nest: far more than a 255-character box text
// can reach, far less than a thread's stack holds.
constexpr int kMaxDepth = 400;

// Most arguments a function may take.
constexpr int kMaxFuncArgs = 10;

typedef void (*t_ex_funcfn)(long argc, t_ex_ex *argv, t_ex_ex *result, t_expr *x);

struct t_ex_func {
    const char *f_name;
    t_ex_funcfn f_func;
    long f_argc;
};

// The function table and its size.
extern const t_ex_func kFuncs[];
extern const std::size_t kFuncCount;

// Setters that keep the record's unused bits zero.
inline void ex_setint(t_ex_ex *r, t_atom_long v) { r->ex_cont.v_int = v; r->ex_type = ET_INT; }
inline void ex_setfloat(t_ex_ex *r, float f) { r->ex_cont.v_int = 0; r->ex_cont.v_flt = f; r->ex_type = ET_FLT; }
inline void ex_setsym(t_ex_ex *r, t_symbol *s) { r->ex_cont.v_sym = s; r->ex_type = ET_SYM; }

// A value as an integer: floats truncated toward zero (saturating, NaN 0), symbols 0.
t_atom_long ex_toint(const t_ex_ex &v);
// A value as a float: integers converted, symbols 0.
float ex_tofloat(const t_ex_ex &v);

} // namespace nox_expr

// The function row of that exact name, or null (index through kFuncs).
const nox_expr::t_ex_func *find_func(const char *name, std::size_t len);
// Evaluates the function node: its arguments in order, then the function. The node after it, or
// null when an argument failed.
t_ex_ex *eval_func(t_expr *x, t_ex_ex *node, t_ex_ex *result);
// Evaluates the table node (table name or $s reference) and its index subtree: the node after,
// or null after an error.
t_ex_ex *eval_tab(t_expr *x, t_ex_ex *node, t_ex_ex *result);
// Reads one element of the named table: 0, or 1 after posting an error.
long nox_ex_tab(t_expr *x, t_symbol *s, const t_ex_ex *index, t_ex_ex *result);

#endif
