// Fuzz target: the file object's reads over file contents from outside. The first byte chooses the
// byte order, the next eight bytes are a script of reads (kind and count, some counts huge), and
// the rest is the file. Every line must come back without its break, no read may give more values
// than asked for or move the position past the end of the file.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/files/obfile.h"
#include "core/files/sysfile.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/console_prequeue.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

namespace
{

constexpr int kScript = 8;
const char *const kReads[] = {"readline", "readbytes", "readchars", "readstring",
                              "readint16", "readint32", "readfloat32", "readfloat64"};
const char *const kOrders[] = {"big", "little", "native", "bogus"};

// The number of values answered (1 for a symbol), and the symbol's name for a line.
long answered(t_atom *rv, const char **line)
{
    *line = nullptr;
    if (atom_gettype(rv) == atomtype_sym) {
        *line = atom_getsym(rv)->name;
        return 1;
    }
    if (atom_gettype(rv) != atomtype_obj) return 0;
    auto *arr = (t_atomarray *)atom_getobj(rv);
    long n = (long)atomarray_getsize(arr);
    object_free(arr);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 + kScript) return 0;
    t_atom none;
    atom_setsym(&none, gensym(""));
    auto *x = (t_obfile *)object_new_typed(gensym("nobox"), gensym("obfile"), 1, &none);
    if (!x) abort();
    object_attr_setsym(x, gensym("byteorder"), gensym(kOrders[data[0] % 4]));
    const uint8_t *script = data + 1;
    size_t filesize = size - 1 - kScript;
    if (sysfile_openptrsize((char *)(data + 1 + kScript), (t_ptr_size)filesize, 0, &x->handle)) abort();
    x->isopen = 1;
    for (int i = 0; i < kScript; ++i) {
        uint8_t op = script[i];
        const char *msg = kReads[op & 7];
        // Counts: small, the file's size, or huge.
        t_atom_long count = (op >> 3) & 7;
        if (op & 0x40) count = (t_atom_long)filesize;
        if (op & 0x80) count = (t_atom_long)1 << 40;
        t_atom arg, rv;
        atom_setlong(&arg, count);
        memset(&rv, 0, sizeof rv);
        bool noarg = !strcmp(msg, "readline") && count == 0;
        object_method_typed(x, gensym(msg), noarg ? 0 : 1, &arg, &rv);
        const char *line = nullptr;
        long n = answered(&rv, &line);
        if (!strcmp(msg, "readline") && line && (strchr(line, '\r') || strchr(line, '\n'))) abort();
        if (strcmp(msg, "readline") && strcmp(msg, "readstring") && n > count) abort();
        t_atom_long pos = object_attr_getlong(x, gensym("position"));
        if (pos < 0 || pos > (t_atom_long)filesize) abort();
    }
    object_free(x);
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
