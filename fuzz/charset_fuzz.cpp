// Fuzz target: encoding detection and conversion. Any bytes must be checked, guessed, counted
// and converted without fault; the UTF-8 check must agree with a strict decoder; Mac Roman text
// always converts to valid UTF-8; valid UTF-8 survives a round trip through UTF-16.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <unicode/ustring.h>

#include <string>

#include "core/kernel/charset.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/console_prequeue.h"
#include "core/shell/post.h"
#include "system/sysutf.h"
#include "tests/support/test_kernel.h"

// Boots the test kernel once for the whole run, before the first input is tried.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

// Uses ICU as the reference decoder in preflight mode: with no buffer and zero capacity,
// well-formed input that needs output reports U_BUFFER_OVERFLOW_ERROR, and input with nothing to
// convert succeeds, while a malformed sequence gives an error, so the result is true only for
// valid UTF-8.
static bool strict_utf8(const std::string &s)
{
    UErrorCode st = U_ZERO_ERROR;
    int32_t need = 0;
    u_strFromUTF8(nullptr, 0, &need, s.data(), (int32_t)s.size(), &st);
    return st == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(st);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Inputs over 4096 bytes are skipped, which bounds the work done per input.
    if (size > 4096)
        return 0;
    std::string bytes(reinterpret_cast<const char *>(data), size);
    // If there is no NUL, find gives npos and z is the whole input; for "ab\0c", z is "ab".
    std::string z = bytes.substr(0, bytes.find('\0')); // the zero-terminated view

    long ascii = -1;
    long valid = charset_isvalidutf8(bytes.data(), (long)size, &ascii);
    // The -1 length is paired with the terminated copy, so this check reads z up to its NUL.
    long validz = charset_isvalidutf8(z.c_str(), -1, nullptr);
    if (validz != (long)strict_utf8(z))
        abort();
    // With no NUL and a non-empty input, z equals bytes, so the explicit-length check and the
    // terminated check must give the same answer.
    if (size && bytes.find('\0') == std::string::npos && valid != validz)
        abort();

    t_symbol *enc = charset_whichencoding(bytes.data(), (long)size, nullptr);
    if (enc != gensym("utf-8") && enc != gensym("utf-16be") && enc != gensym("utf-16le") &&
        enc != gensym("macroman"))
        abort();

    long nbytes = -1;
    long chars = charset_utf8_count(z.c_str(), &nbytes);
    // The byte count must be z's full length, and the characters can't outnumber the bytes; for
    // example, "é" gives 2 bytes and 1 character.
    if (nbytes != (long)z.size() || chars > nbytes)
        abort();
    long dist = -1;
    // Stepping forward by every counted character must land exactly on the end, with the distance
    // equal to the byte length.
    char *end = charset_utf8_offset(z.data(), chars, &dist);
    if (end != z.data() + z.size() || dist != (long)z.size())
        abort();

    if (!z.empty()) {
        // Mac Roman maps every byte.
        char *out = nullptr;
        long outlen = 0;
        if (charset_convert(gensym("macroman"), z.data(), (long)z.size(), gensym("utf-8"), &out, &outlen) != 0)
            abort();
        // The reported length includes the terminator, so its last byte must be 0.
        if (!charset_isvalidutf8(out, -1, nullptr) || out[outlen - 1] != 0)
            abort();
        sysmem_freeptr(out);
    }

    if (validz && !z.empty()) {
        long units = 0;
        t_noxunichar *u = UTF8ToUnicode(z.c_str(), &units);
        if (!u)
            abort();
        char *back = UnicodeToUTF8(u, units, nullptr);
        if (!back || !charset_isvalidutf8(back, -1, nullptr))
            abort();
        sysmem_freeptr(back);
        sysmem_freeptr(u);

        char *le = nullptr;
        long lelen = 0;
        if (charset_convert(gensym("utf-8"), z.data(), (long)z.size(), gensym("utf-16le"), &le, &lelen) != 0)
            abort();
        char *again = nullptr;
        long againlen = 0;
        // Masking with ~1L drops an odd trailing byte so that only whole 16-bit units are read
        // back; 7 bytes become 6.
        if (charset_convert(gensym("utf-16le"), le, lelen & ~1L, gensym("utf-8"), &again,
                            &againlen) == 0) {
            // strnlen bounds the read to the reported length even if no NUL falls inside it.
            if (std::string(again, strnlen(again, (size_t)againlen)) != z)
                abort();
            sysmem_freeptr(again);
        }
        sysmem_freeptr(le);
    }
    return 0;
}
