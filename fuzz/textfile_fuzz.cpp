// Fuzz target: whole-text reading (line breaks, encoding detection, conversion to UTF-8, byte
// order marks). The first byte chooses the flags; the text read must be valid UTF-8 unless the
// file's encoding is kept, and must never hold a CR after conversion to LF.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/files/sysfile.h"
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

static bool valid_utf8(const unsigned char *s, size_t n)
{
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        size_t need;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
        } else
            return false;
        if (i + need >= n) return false;
        for (size_t k = 1; k <= need; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += need + 1;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    uint8_t sel = data[0];
    long flags =
        (sel & 0x0F) | ((sel & 0x10) ? TEXT_ENCODING_USE_FILE : 0) | ((sel & 0x20) ? TEXT_NULL_TERMINATE : 0);
    t_ptr_size maxlen = (sel & 0x40) ? (t_ptr_size)(size / 2) : 0;
    t_sysfile *f = nullptr;
    if (sysfile_openptrsize((char *)(data + 1), size - 1, 0, &f) != 0) abort();
    t_handle text = sysmem_newhandle(0);
    t_noxerr e = sysfile_readtextfile(f, text, maxlen, flags);
    if (e == 0) {
        size_t n = sysmem_handlesize(text);
        if (flags & TEXT_NULL_TERMINATE) {
            if (n < 1 || (*text)[n - 1] != 0) abort();
            --n;
        }
        const unsigned char *t = (const unsigned char *)*text;
        if (!(flags & TEXT_ENCODING_USE_FILE) && !valid_utf8(t, n)) abort();
        // With the LF break chosen first, no CR is left (before conversion, bytes other than
        // CR and LF pass unchanged, and UTF-8 conversion never makes a CR out of others).
        if ((flags & TEXT_LB_MASK) && !(flags & (TEXT_LB_MAC | TEXT_LB_PC)) &&
            (flags & TEXT_ENCODING_USE_FILE))
            for (size_t i = 0; i < n; ++i)
                if (t[i] == '\r') abort();
    }
    sysmem_freehandle(text);
    sysfile_close(f);
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
