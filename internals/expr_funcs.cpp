// The expression functions (the table of 31, searched by exact name) and access to the kernel's
// named tables: reading an element (t[i]) and the table functions size, sum, Sum, avg, Avg and
// store. Functions always give a result; table reads that fail stop the evaluation.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/kernel/atom_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmath.h"
#include "core/kernel/typedmess.h"
#include "internals/expr.h"
#include "internals/expr_internal.h"

using namespace nox_expr;

namespace {

// ---- numbers ------------------------------------------------------------------------------------

void fn_min(long, t_ex_ex *a, t_ex_ex *r, t_expr *)
{
    // Compared as "<" compares; on a tie (or a NaN) the second.
    const bool first = (a[0].ex_type == ET_FLT || a[1].ex_type == ET_FLT) ? ex_tofloat(a[0]) < ex_tofloat(a[1])
                                                                           : ex_toint(a[0]) < ex_toint(a[1]);
    *r = first ? a[0] : a[1];
}

void fn_max(long, t_ex_ex *a, t_ex_ex *r, t_expr *)
{
    const bool first = (a[0].ex_type == ET_FLT || a[1].ex_type == ET_FLT) ? ex_tofloat(a[0]) > ex_tofloat(a[1])
                                                                           : ex_toint(a[0]) > ex_toint(a[1]);
    *r = first ? a[0] : a[1];
}

void fn_int(long, t_ex_ex *a, t_ex_ex *r, t_expr *) { ex_setint(r, ex_toint(a[0])); }
void fn_float(long, t_ex_ex *a, t_ex_ex *r, t_expr *) { ex_setfloat(r, ex_tofloat(a[0])); }

void fn_pow(long, t_ex_ex *a, t_ex_ex *r, t_expr *)
{
    if (a[0].ex_type != ET_FLT && a[1].ex_type != ET_FLT)
        ex_setint(r, nox_double_to_long(std::pow((double)ex_toint(a[0]), (double)ex_toint(a[1]))));
    else
        ex_setfloat(r, std::pow(ex_tofloat(a[0]), ex_tofloat(a[1])));
}

// One-argument mathematics: the single-precision function for a float argument, the
// double-precision one for an integer, the result kept as a float.
template <float (*F)(float), double (*D)(double)> void fn_math(long, t_ex_ex *a, t_ex_ex *r, t_expr *)
{
    if (a[0].ex_type == ET_FLT)
        ex_setfloat(r, F(a[0].ex_cont.v_flt));
    else
        ex_setfloat(r, (float)D((double)ex_toint(a[0])));
}

void fn_atan2(long, t_ex_ex *a, t_ex_ex *r, t_expr *)
{
    if (a[0].ex_type == ET_FLT || a[1].ex_type == ET_FLT)
        ex_setfloat(r, std::atan2(ex_tofloat(a[0]), ex_tofloat(a[1])));
    else
        ex_setfloat(r, (float)std::atan2((double)ex_toint(a[0]), (double)ex_toint(a[1])));
}

void fn_fact(long, t_ex_ex *a, t_ex_ex *r, t_expr *)
{
    // fact(0) is 0 (kept as it always was) and so is a negative argument. From 66 on the wrapped
    // product holds 64 factors of two and is 0, so no loop runs longer than 65 steps.
    const t_atom_long n = ex_toint(a[0]);
    if (n <= 0 || n >= 66) {
        ex_setint(r, 0);
        return;
    }
    uint64_t p = 1;
    for (t_atom_long i = 2; i <= n; i++)
        p *= (uint64_t)i;
    ex_setint(r, (t_atom_long)p);
}

void fn_random(long, t_ex_ex *a, t_ex_ex *r, t_expr *)
{
    const auto low = (int16_t)ex_toint(a[0]), high = (int16_t)ex_toint(a[1]);
    const t_atom_long rnd = rerand() & 0x7fff;
    ex_setint(r, low + ((((t_atom_long)high - low) * rnd) >> 15));
}

void fn_abs(long, t_ex_ex *a, t_ex_ex *r, t_expr *)
{
    if (a[0].ex_type == ET_FLT) {
        ex_setfloat(r, std::fabs(a[0].ex_cont.v_flt));
    } else {
        const t_atom_long v = ex_toint(a[0]);
        ex_setint(r, v < 0 ? (t_atom_long)(0 - (uint64_t)v) : v); // the most negative stays itself
    }
}

void fn_bitfill(long, t_ex_ex *a, t_ex_ex *r, t_expr *) { ex_setint(r, (ex_toint(a[0]) & 1) ? 127 : 0); }

void fn_checksum(long, t_ex_ex *a, t_ex_ex *r, t_expr *x)
{
    static t_symbol *const owner = gensym("__sxformat__");
    static t_symbol *const sel = gensym("checksum");
    t_object *o = owner->thing;
    if (!nox_object_isvalid(o)) {
        run_err(x, "checksum: no current object");
        ex_setint(r, 0);
        return;
    }
    unsigned char byte = 0;
    object_method(o, sel, (void *)(intptr_t)ex_toint(a[0]), (void *)(intptr_t)ex_toint(a[1]),
                  (void *)(intptr_t)ex_toint(a[2]), &byte);
    ex_setint(r, byte);
}

// ---- tables -------------------------------------------------------------------------------------

struct Table {
    t_atom_long *elems = nullptr;
    t_atom_long size = 0;
};

// The table bound to s: false when there is none. A table without storage counts as empty.
bool table_of(t_symbol *s, Table *t)
{
    char **h = nullptr;
    long size = 0;
    if (!s || table_get(s, &h, &size) != 0)
        return false;
    if (h && *h && size > 0) {
        t->elems = reinterpret_cast<t_atom_long *>(*h);
        t->size = size;
    }
    return true;
}

// The table named by a table function's first argument; false after reporting "<name>: need a
// table name". A name bound to no table gives an empty table.
bool table_arg(const char *fname, const t_ex_ex &a, Table *t, t_expr *x)
{
    if (a.ex_type != ET_SYM) {
        run_err(x, "%s: need a table name", fname);
        return false;
    }
    table_of(a.ex_cont.v_sym, t);
    return true;
}

t_atom_long table_sum(const Table &t, t_atom_long low, t_atom_long high)
{
    // An empty table has no storage; callers keep [low, high) within the table's size.
    if (!t.elems)
        return 0;
    uint64_t s = 0;
    for (t_atom_long i = low; i < high; i++)
        s += (uint64_t)t.elems[i];
    return (t_atom_long)s;
}

// Sum and Avg: the lower bound clipped at 0, an upper bound of -1 the table's size, both within
// the table. False after reporting bounds that are not integers.
bool table_bounds(const char *fname, const t_ex_ex *a, const Table &t, t_atom_long *low, t_atom_long *high, t_expr *x)
{
    if (a[1].ex_type != ET_INT || a[2].ex_type != ET_INT) {
        run_err(x, "%s: boundries have to be int values", fname);
        return false;
    }
    *low = a[1].ex_cont.v_int < 0 ? 0 : a[1].ex_cont.v_int;
    *high = a[2].ex_cont.v_int;
    return true;
}

void fn_size(long, t_ex_ex *a, t_ex_ex *r, t_expr *x)
{
    Table t;
    ex_setint(r, table_arg("size", a[0], &t, x) ? t.size : 0);
}

void fn_sum(long, t_ex_ex *a, t_ex_ex *r, t_expr *x)
{
    Table t;
    ex_setint(r, table_arg("sum", a[0], &t, x) ? table_sum(t, 0, t.size) : 0);
}

void fn_Sum(long, t_ex_ex *a, t_ex_ex *r, t_expr *x)
{
    Table t;
    t_atom_long low, high;
    ex_setint(r, 0);
    if (!table_arg("Sum", a[0], &t, x) || !table_bounds("Sum", a, t, &low, &high, x))
        return;
    if (high == -1 || high > t.size)
        high = t.size;
    if (high > low)
        ex_setint(r, table_sum(t, low, high));
}

void fn_avg(long, t_ex_ex *a, t_ex_ex *r, t_expr *x)
{
    Table t;
    ex_setint(r, 0);
    if (table_arg("avg", a[0], &t, x) && t.size > 0)
        ex_setint(r, table_sum(t, 0, t.size) / t.size);
}

void fn_Avg(long, t_ex_ex *a, t_ex_ex *r, t_expr *x)
{
    Table t;
    t_atom_long low, high;
    ex_setint(r, 0);
    if (!table_arg("Avg", a[0], &t, x) || !table_bounds("Avg", a, t, &low, &high, x))
        return;
    if (high <= low)
        return;
    // The sum stops at the table's end; the divisor is the span asked for.
    const t_atom_long end = high > t.size ? t.size : high;
    ex_setint(r, (end > low ? table_sum(t, low, end) : 0) / (high - low));
}

void fn_store(long, t_ex_ex *a, t_ex_ex *r, t_expr *x)
{
    Table t;
    ex_setint(r, 0);
    if (a[0].ex_type != ET_SYM) {
        run_err(x, "store: need a table name");
        return;
    }
    if (a[1].ex_type != ET_INT || a[2].ex_type != ET_INT) {
        run_err(x, "store: arguments have to be integer");
        return;
    }
    const t_atom_long index = a[1].ex_cont.v_int, value = a[2].ex_cont.v_int;
    if (table_of(a[0].ex_cont.v_sym, &t) && t.size > 0) {
        t.elems[index < 0 ? 0 : index % t.size] = value;
        table_dirty(a[0].ex_cont.v_sym);
    }
    ex_setint(r, value);
}

// Library functions by name, so that the templates above take plain function pointers.
float f_sqrt(float v) { return std::sqrt(v); }
double d_sqrt(double v) { return std::sqrt(v); }
float f_exp(float v) { return std::exp(v); }
double d_exp(double v) { return std::exp(v); }
float f_log10(float v) { return std::log10(v); }
double d_log10(double v) { return std::log10(v); }
float f_log(float v) { return std::log(v); }
double d_log(double v) { return std::log(v); }
float f_sin(float v) { return std::sin(v); }
double d_sin(double v) { return std::sin(v); }
float f_cos(float v) { return std::cos(v); }
double d_cos(double v) { return std::cos(v); }
float f_tan(float v) { return std::tan(v); }
double d_tan(double v) { return std::tan(v); }
float f_asin(float v) { return std::asin(v); }
double d_asin(double v) { return std::asin(v); }
float f_acos(float v) { return std::acos(v); }
double d_acos(double v) { return std::acos(v); }
float f_atan(float v) { return std::atan(v); }
double d_atan(double v) { return std::atan(v); }
float f_sinh(float v) { return std::sinh(v); }
double d_sinh(double v) { return std::sinh(v); }
float f_cosh(float v) { return std::cosh(v); }
double d_cosh(double v) { return std::cosh(v); }
float f_tanh(float v) { return std::tanh(v); }
double d_tanh(double v) { return std::tanh(v); }

} // namespace

namespace nox_expr {

const t_ex_func kFuncs[] = {
    {"min", fn_min, 2},
    {"zaz", fn_max, 2},
    {"int", fn_int, 1},
    {"float", fn_float, 1},
    {"pow", fn_pow, 2},
    {"sqrt", fn_math<f_sqrt, d_sqrt>, 1},
    {"exp", fn_math<f_exp, d_exp>, 1},
    {"log10", fn_math<f_log10, d_log10>, 1},
    {"ln", fn_math<f_log, d_log>, 1},
    {"log", fn_math<f_log, d_log>, 1},
    {"sin", fn_math<f_sin, d_sin>, 1},
    {"cos", fn_math<f_cos, d_cos>, 1},
    {"tan", fn_math<f_tan, d_tan>, 1},
    {"asin", fn_math<f_asin, d_asin>, 1},
    {"acos", fn_math<f_acos, d_acos>, 1},
    {"atan", fn_math<f_atan, d_atan>, 1},
    {"atan2", fn_atan2, 2},
    {"sinh", fn_math<f_sinh, d_sinh>, 1},
    {"cosh", fn_math<f_cosh, d_cosh>, 1},
    {"tanh", fn_math<f_tanh, d_tanh>, 1},
    {"fact", fn_fact, 1},
    {"random", fn_random, 2},
    {"abs", fn_abs, 1},
    {"size", fn_size, 1},
    {"sum", fn_sum, 1},
    {"Sum", fn_Sum, 3},
    {"avg", fn_avg, 1},
    {"Avg", fn_Avg, 3},
    {"store", fn_store, 3},
    {"checksum", fn_checksum, 3},
    {"bitfill", fn_bitfill, 1},
};
const std::size_t kFuncCount = sizeof kFuncs / sizeof kFuncs[0];

} // namespace nox_expr

const t_ex_func *find_func(const char *name, std::size_t len)
{
    for (std::size_t i = 0; i < kFuncCount; i++)
        if (std::strlen(kFuncs[i].f_name) == len && std::memcmp(kFuncs[i].f_name, name, len) == 0)
            return &kFuncs[i];
    return nullptr;
}

t_ex_ex *eval_func(t_expr *x, t_ex_ex *node, t_ex_ex *result)
{
    const t_atom_long row = node->ex_cont.v_index;
    if (row < 0 || (std::size_t)row >= kFuncCount) {
        run_err(x, "ex_eval: unexpected type %d", (int)node->ex_type);
        return nullptr;
    }
    const t_ex_func &f = kFuncs[row];
    if (f.f_argc > kMaxFuncArgs) {
        run_err(x, "eval_func: asking too many arguments");
        return nullptr;
    }
    t_ex_ex args[kMaxFuncArgs] = {};
    t_ex_ex *next = node + 1;
    for (long i = 0; i < f.f_argc; i++) {
        if (next->ex_type == ET_END) {
            run_err(x, "ex_eval: not enough nodes 1\n");
            return nullptr;
        }
        if (!(next = ex_eval(x, next, &args[i])))
            return nullptr;
    }
    f.f_func(f.f_argc, args, result, x);
    return next;
}

t_ex_ex *eval_tab(t_expr *x, t_ex_ex *node, t_ex_ex *result)
{
    t_symbol *s;
    if (node->ex_type == ET_TBL) {
        s = node->ex_cont.v_sym;
    } else if (node->ex_type == ET_SI) {
        const t_atom_long i = node->ex_cont.v_index;
        s = (i >= 0 && i < EXPR_NINLETS) ? x->exp_var[i].ex_cont.v_sym : nullptr;
        if (!s) {
            run_err(x, "no string for inlet %ld", (long)i + 1);
            return nullptr;
        }
    } else {
        run_err(x, "eval_tbl: bad type %ld", (long)node->ex_type);
        return nullptr;
    }
    if ((node + 1)->ex_type == ET_END) {
        run_err(x, "ex_eval: not enough nodes 1\n");
        return nullptr;
    }
    t_ex_ex index{};
    t_ex_ex *next = ex_eval(x, node + 1, &index);
    if (!next || nox_ex_tab(x, s, &index, result))
        return nullptr;
    return next;
}

long nox_ex_tab(t_expr *x, t_symbol *s, const t_ex_ex *index, t_ex_ex *result)
{
    Table t;
    if (!table_of(s, &t)) {
        run_err(x, "no such table \"%s\"", s ? s->name : "");
        return 1;
    }
    if (index->ex_type == ET_INT && index->ex_cont.v_int == -1) {
        ex_setsym(result, s); // how an expression hands a table to the table functions
        return 0;
    }
    if (index->ex_type == ET_SYM) {
        run_err(x, "bad argument for table \"%s\"", s->name);
        return 1;
    }
    if (t.size == 0) {
        ex_setint(result, 0);
        return 0;
    }
    if (index->ex_type == ET_INT) {
        const t_atom_long i = index->ex_cont.v_int;
        ex_setint(result, t.elems[i < 0 ? 0 : i % t.size]);
        return 0;
    }
    // A float index reads between two elements; a negative one (or NaN) reads the first.
    const float f = index->ex_cont.v_flt;
    if (!(f >= 0.0f)) {
        ex_setint(result, t.elems[0]);
        return 0;
    }
    const t_atom_long i = nox_double_to_long((double)f) % t.size;
    if (i == t.size - 1) {
        ex_setint(result, t.elems[i]);
        return 0;
    }
    const float diff = (float)(t_atom_long)((uint64_t)t.elems[i + 1] - (uint64_t)t.elems[i]);
    const float frac = f - std::trunc(f);
    const t_atom_long step = nox_double_to_long((double)diff * (double)frac);
    ex_setint(result, (t_atom_long)((uint64_t)t.elems[i] + (uint64_t)step));
    return 0;
}
