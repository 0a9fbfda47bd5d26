// Fuzz target: the expr and if boxes made from box text. The first byte picks the class (bit 0:
// if, else expr) and how many messages follow (bits 1-3); the next 8 bytes seed the values sent;
// the rest is the box text, parsed into atoms by the tokeniser as a box's text is. Each message
// goes to the box's method of one inlet (int, float, symbol, bang, set, inN, ftN, smN).
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/model/table_fixture.h"
#include "tests/support/test_kernel.h"

namespace {
nox_test::TestTable *g_t = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    g_t = new nox_test::TestTable("t", {0, 10, 20});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_t)
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 9)
        return 0;
    const bool isif = data[0] & 1;
    const int messages = (data[0] >> 1) & 7;
    uint64_t seed;
    memcpy(&seed, data + 1, sizeof seed);
    std::string text(reinterpret_cast<const char *>(data + 9), size - 9);
    long argc = 0;
    t_atom *argv = nullptr;
    if (atom_setparse(&argc, &argv, text.c_str()) != 0 || !argv) {
        if (argv)
            sysmem_freeptr(argv);
        nox_test_console_clear();
        return 0;
    }
    t_object *x = static_cast<t_object *>(
        object_new_typed(gensym("box"), gensym(isif ? "if" : "expr"), argc, argv));
    sysmem_freeptr(argv);
    if (x) {
        static const char *const sels[] = {"int", "float", "symbol", "bang", "set", "in1", "ft2", "sm3",
                                           "in9", "ft1", "sm1", "in4"};
        for (int m = 0; m < messages; m++) {
            const uint64_t r = seed >> (m * 8);
            const char *sel = sels[(r & 0xff) % (sizeof sels / sizeof sels[0])];
            t_atom a;
            switch (sel[0] == 's' ? 2 : sel[0] == 'f' ? 1 : sel[0] == 'b' ? 3 : 0) {
            case 1: atom_setfloat(&a, (double)(int8_t)(r >> 3) / 4.0); break;
            case 2: atom_setsym(&a, (r & 16) ? gensym("t") : gensym("u")); break;
            default: atom_setlong(&a, (t_atom_long)(int8_t)(r >> 3)); break;
            }
            object_method_typed(x, gensym(sel), sel[0] == 'b' ? 0 : 1, &a, nullptr);
        }
        object_free(x);
    }
    nox_test_console_clear();
    return 0;
}
