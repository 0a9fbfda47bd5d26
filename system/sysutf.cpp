// UTF-8 <-> UTF-16 with composed normalisation, through ICU.
#include "system/sysutf.h"

#include <string.h>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <vector>

#include "core/kernel/charset.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

namespace {

// The units of a valid UTF-8 text, no normalisation; null when ICU refuses the text.
t_noxunichar *utf8_to_units(const char *text, long *length)
{
    UErrorCode st = U_ZERO_ERROR;
    int32_t need = 0;
    // Preflight with no buffer: need receives the length in UTF-16 units, and overflow is the
    // expected status.
    u_strFromUTF8(nullptr, 0, &need, text, -1, &st);
    if (st != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(st))
        return nullptr;
    // Room for need two-byte units and a terminating zero.
    auto *block = (t_noxunichar *)sysmem_newptr((t_ptr_size)need * 2 + 2);
    if (!block)
        return nullptr;
    st = U_ZERO_ERROR;
    u_strFromUTF8((UChar *)block, need + 1, nullptr, text, -1, &st);
    if (U_FAILURE(st)) {
        sysmem_freeptr(block);
        return nullptr;
    }
    // Terminates explicitly, since the exact-size conversion leaves nothing to rely on.
    block[need] = 0;
    if (length)
        *length = need;
    return block;
}

// UTF-8 of units into a block of 3 × units + 1 bytes; null when the units are not a string.
char *units_to_utf8_block(const UChar *u, int32_t n, long *bytes)
{
    // One UTF-16 unit yields at most 3 UTF-8 bytes (a surrogate pair, two units, yields 4), plus 1
    // for the terminator.
    t_ptr_size size = (t_ptr_size)n * 3 + 1;
    char *block = (char *)sysmem_newptr(size);
    if (!block)
        return nullptr;
    UErrorCode st = U_ZERO_ERROR;
    int32_t got = 0;
    u_strToUTF8(block, (int32_t)size, &got, u, n, &st);
    // got >= size means no room was left for the terminator.
    if (U_FAILURE(st) || got >= (int32_t)size) {
        sysmem_freeptr(block);
        return nullptr;
    }
    block[got] = 0;
    if (bytes)
        *bytes = (long)size;
    return block;
}

} // namespace

t_noxunichar *UTF8ToUnicode(const char *text, long *length)
{
    if (length)
        *length = 0;
    if (text && charset_isvalidutf8(text, -1, nullptr)) {
        if (t_noxunichar *r = utf8_to_units(text, length))
            return r;
    } else {
        error("Attempting to convert non UTF-8 characters");
        // Copies the text with its terminator, or only a terminator for null text. Each byte of
        // 0x80 or more then becomes '*', so the text converts as ASCII.
        std::vector<char> copy(text ? text : "", text ? text + strlen(text) + 1 : (const char *)"" + 1);
        for (char &c : copy)
            if ((unsigned char)c >= 0x80)
                c = '*';
        if (t_noxunichar *r = utf8_to_units(copy.data(), length))
            return r;
    }
    // Last resort: one zero unit, with *length left at 0. The caller frees it like any other
    // result.
    auto *empty = (t_noxunichar *)sysmem_newptrclear(2);
    return empty;
}

t_noxunichar *charset_utf8tounicode(const char *text, long *length)
{
    return UTF8ToUnicode(text, length);
}

char *UnicodeToUTF8(const t_noxunichar *units, long length, long *bytes)
{
    if (bytes)
        *bytes = 0;
    if (!units || length < 0)
        return nullptr;
    // A length of 0 means the units end at a terminating zero.
    if (length == 0)
        length = u_strlen((const UChar *)units);
    // Keeps the length within the int32_t that ICU's calls take.
    if (length > 0x3FFFFFFF)
        return nullptr;
    UErrorCode st = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&st);
    if (U_SUCCESS(st)) {
        // Preflight for NFC (composed) form: need is the normalised length in units.
        int32_t need = unorm2_normalize(nfc, (const UChar *)units, (int32_t)length, nullptr, 0, &st);
        if (st == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(st)) {
            std::vector<UChar> norm((size_t)need + 1);
            st = U_ZERO_ERROR;
            unorm2_normalize(nfc, (const UChar *)units, (int32_t)length, norm.data(), need + 1, &st);
            if (U_SUCCESS(st))
                return units_to_utf8_block(norm.data(), need, bytes);
        }
    }
    // Normalisation not available: plain UTF-8.
    return units_to_utf8_block((const UChar *)units, (int32_t)length, bytes);
}

char *charset_unicodetoutf8(const t_noxunichar *units, long length, long *bytes)
{
    return UnicodeToUTF8(units, length, bytes);
}

// Answers 1 with a newly allocated composed UTF-8 copy in *out only for valid UTF-8 that holds a
// byte of 0x80 or more. ASCII-only, invalid or empty text answers 0 and leaves *out alone.
long noxstring_conform(const char *text, long length, char **out, long *outsize)
{
    if (!text || length == 0 || !out)
        return 0;
    if (length < 0)
        length = (long)strlen(text);
    bool high = false;
    for (long i = 0; i < length && text[i]; ++i)
        if ((unsigned char)text[i] >= 0x80) {
            high = true;
            break;
        }
    if (!high || !charset_isvalidutf8(text, -1, nullptr))
        return 0;
    long units = 0;
    t_noxunichar *u = utf8_to_units(text, &units);
    if (!u)
        return 0;
    long size = 0;
    // Text that converts to no units yields no copy, so the call answers 0.
    char *r = units ? UnicodeToUTF8(u, units, &size) : nullptr;
    sysmem_freeptr(u);
    if (!r)
        return 0;
    *out = r;
    if (outsize)
        *outsize = size;
    return 1;
}

long noxstring_conform_cfstring(const t_noxunichar *string, char **out, long *outsize)
{
    if (!string || !out)
        return 0;
    long size = 0;
    long n = u_strlen((const UChar *)string);
    // An empty string still answers 1, with a 1-byte empty block of size 1. A non-empty string
    // that fails to convert answers 0.
    char *r = n ? UnicodeToUTF8(string, n, &size) : nullptr;
    if (!r) {
        if (n)
            return 0;
        r = (char *)sysmem_newptrclear(1);
        size = 1;
        if (!r)
            return 0;
    }
    *out = r;
    if (outsize)
        *outsize = size;
    return 1;
}
