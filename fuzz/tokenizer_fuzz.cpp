// Fuzz target: the text tokeniser. The first byte picks the lexer (bit 2: old) and the flags
// (bits 0-1); the rest is the text. Every call must advance the position or end the reading,
// never read past the text, and keep tokens within the token buffer.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/formats/tokenizer.h"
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const long flags = data[0] & 3;
    const bool old = (data[0] & 4) != 0;
    // An exact-size copy, so that any read past the end is caught.
    std::vector<char> text(data + 1, data + size);
    char *p = text.empty() ? nullptr : text.data();
    char *hp = p;
    long len = static_cast<long>(text.size());
    static char tok[TOKEN_BUFSIZE + 1];
    tok[TOKEN_BUFSIZE] = 0x5a; // guard byte
    long pos = 0;
    t_atom a;
    for (;;) {
        long before = pos;
        short r = old ? readatom_old(tok, &hp, &pos, len, &a) : readatom_new_flags(tok, &hp, &pos, len, &a, flags);
        if (tok[TOKEN_BUFSIZE] != 0x5a)
            abort();
        if (pos > len || pos < before)
            abort();
        if (!r)
            break;
        if (pos == before)
            abort(); // an atom read without moving on would loop for ever
        if (a.type == atomtype_sym && (!a.value.w_sym || strlen(a.value.w_sym->name) > TOKEN_MAXCHARS))
            abort();
        if ((a.type == atomtype_comma && (flags & 1) && !old) || (a.type == atomtype_semicolon && (flags & 2) && !old))
            abort();
    }
    return 0;
}
