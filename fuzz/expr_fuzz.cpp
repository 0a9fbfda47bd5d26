// Fuzz target: the expression evaluator. The first 72 bytes give the nine inlet values (8 bytes
// each: an integer for a $i inlet, the low 4 bytes as a float for a $f inlet, the low byte picking
// one of four table names or none for a $s inlet); the rest is the expression text. The text is
// parsed with ex_new and, when it parses, evaluated with ex_eval over tables bound to "t" (two
// elements), "e" (empty) and "u" (a name bound to nothing).
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/kernel/symbol.h"
#include "internals/expr.h"
#include "tests/support/model/table_fixture.h"
#include "tests/support/test_kernel.h"

namespace {
nox_test::TestTable *g_t = nullptr;
nox_test::TestTable *g_e = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    g_t = new nox_test::TestTable("t", {0, 10});
    g_e = new nox_test::TestTable("e", {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Both tables live for the whole run (read here so the pointers stay the roots that keep them).
    if (!g_t || !g_e)
        LLVMFuzzerInitialize(nullptr, nullptr);
    const size_t head = 8 * EXPR_NINLETS;
    if (size < head)
        return 0;
    std::string text(reinterpret_cast<const char *>(data + head), size - head); // NUL-terminated copy
    t_expr x;
    memset(&x, 0, sizeof x);
    if (ex_new(&x, text.c_str()) == 0) {
        t_symbol *names[4] = {gensym("t"), gensym("e"), gensym("u"), nullptr};
        for (int i = 0; i < EXPR_NINLETS; i++) {
            int64_t v;
            memcpy(&v, data + 8 * i, sizeof v);
            t_ex_ex &in = x.exp_var[i];
            if (in.ex_type == ET_FI) {
                float f;
                memcpy(&f, data + 8 * i, sizeof f);
                in.ex_cont.v_int = 0;
                in.ex_cont.v_flt = f;
            } else if (in.ex_type == ET_SI) {
                in.ex_cont.v_sym = names[data[8 * i] & 3];
            } else {
                in.ex_cont.v_int = v;
            }
        }
        t_ex_ex r;
        memset(&r, 0, sizeof r);
        t_ex_ex *end = ex_eval(&x, x.exp_stack, &r);
        if (end && end->ex_type != ET_END)
            __builtin_trap(); // a whole expression is one subtree
        ex_free(&x);
    } else if (x.exp_stack) {
        __builtin_trap(); // a failed parse leaves no nodes
    }
    nox_test_console_clear();
    return 0;
}
