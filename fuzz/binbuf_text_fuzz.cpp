// Fuzz target: reading message text into a message buffer and writing it back. Any bytes must
// parse without fault; from the first writing on, reading and writing must repeat themselves
// exactly (text -> atoms -> text -> atoms is a fixed point).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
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

static std::vector<t_atom> atoms_of(t_binbuf *b)
{
    std::vector<t_atom> v;
    long ti = 0, vo = 0;
    t_atom a;
    while (binbuf_getatom(b, &ti, &vo, &a) == 0)
        v.push_back(a);
    return v;
}

static bool same(const std::vector<t_atom> &x, const std::vector<t_atom> &y)
{
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); i++) {
        if (x[i].type != y[i].type)
            return false;
        if (x[i].type == atomtype_float) {
            double a = x[i].value.w_float, b = y[i].value.w_float;
            if (!(a == b) && !(a != a && b != b))
                return false;
        } else if (x[i].type != atomtype_semicolon && x[i].type != atomtype_comma &&
                   x[i].value.w_long != y[i].value.w_long) {
            return false;
        }
    }
    return true;
}

static std::string totext(t_binbuf *b)
{
    t_handle h = sysmem_newhandle(0);
    long n = 0;
    if (binbuf_totext(b, h, &n) != 0)
        abort();
    std::string s(*h, static_cast<size_t>(n));
    sysmem_freehandle(h);
    return s;
}

static void settext(t_binbuf *b, std::string &t)
{
    char *p = t.empty() ? nullptr : t.data();
    if (binbuf_text(b, &p, static_cast<long>(t.size())) != 0)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static t_binbuf *b = binbuf_new();
    if (!b)
        abort();
    std::string in(reinterpret_cast<const char *>(data), size);
    settext(b, in);
    std::string t1 = totext(b);
    settext(b, t1);
    std::vector<t_atom> a2 = atoms_of(b);
    std::string t2 = totext(b);
    settext(b, t2);
    std::vector<t_atom> a3 = atoms_of(b);
    if (t1 != t2 || !same(a2, a3))
        abort();
    // addtext and the box-text flags take the same text without fault.
    char *p = in.empty() ? nullptr : in.data();
    binbuf_addtext(b, &p, static_cast<long>(in.size()));
    binbuf_clear(b);
    return 0;
}
