// Fuzz target: the old binary message reader. Any bytes must decode without fault; what decodes
// must encode again and decode to the same atoms.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/formats/oldbinary.h"
#include "core/kernel/class.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/console_prequeue.h"
#include "core/shell/post.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

static bool same_atom(const t_atom &a, const t_atom &b)
{
    if (a.type != b.type) return false;
    if (a.type == atomtype_float) return memcmp(&a.value.w_float, &b.value.w_float, sizeof(double)) == 0;
    return a.value.w_long == b.value.w_long;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    long n = 0;
    t_atom *atoms = nullptr;
    if (oldbinary_decode(data, size, &n, &atoms) == 0) {
        t_handle h = nullptr;
        if (oldbinary_encode(n, atoms, &h) != 0) abort();
        long n2 = 0;
        t_atom *again = nullptr;
        if (oldbinary_decode(*h, sysmem_handlesize(h), &n2, &again) != 0 || n2 != n) abort();
        for (long i = 0; i < n; ++i)
            if (!same_atom(atoms[i], again[i])) abort();
        sysmem_freeptr(again);
        sysmem_freehandle(h);
        sysmem_freeptr(atoms);
    }
    // The atom-by-atom reader over the same bytes, as the file readers use it.
    t_bfreader r;
    if (bf_openfrommemory(&r, data, size) == 0) {
        t_atom a;
        while (bf_getatom(&r, &a) == 0) {
        }
    }
    bf_closeread(&r);
    console_prequeue_drain(nullptr, nullptr); // posted errors would pile up otherwise
    return 0;
}
