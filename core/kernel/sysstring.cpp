// Bounded string functions, length-prefixed strings, ASCII case, trimming and quoting.
#include "core/kernel/sysstring.h"

#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// ---- bounded copies and formatting -------------------------------------------------------------

char *strncpy_zero(char *dst, const char *src, t_atom_long size)
{
    if (!dst || !src || size <= 0)
        return nullptr;
    // strnlen stops at size - 1, so the terminator always fits. With size 4 and src "hello", n is
    // 3 and dst becomes "hel". memmove lets src and dst overlap.
    const size_t n = strnlen(src, static_cast<size_t>(size - 1));
    std::memmove(dst, src, n);
    dst[n] = 0;
    return dst;
}

char *strncat_zero(char *dst, const char *src, t_atom_long size)
{
    if (!dst || !src || size <= 0)
        return nullptr;
    // room leaves one byte for the terminator. If dst has no terminator within room bytes, len
    // equals room and nothing is appended.
    const size_t room = static_cast<size_t>(size - 1);
    const size_t len = strnlen(dst, room);
    if (len >= room)
        return nullptr;
    // Only the space left after dst is used. With size 8, dst "abc" and src "defgh", room is 7,
    // len is 3 and n is 4, giving "abcdefg".
    const size_t n = strnlen(src, room - len);
    std::memmove(dst + len, src, n);
    dst[len + n] = 0;
    return dst;
}

int vsnprintf_zero(char *buf, size_t size, const char *format, va_list args)
{
    if (!buf || size == 0 || !format)
        return 0;
    // r is the length the whole text needed, so a return of size or more means the text was cut.
    // vsnprintf itself terminates a cut text, and the write below covers only a format error.
    const int r = std::vsnprintf(buf, size, format, args);
    if (r < 0)
        buf[size - 1] = 0;
    return r;
}

int snprintf_zero(char *buf, size_t size, const char *format, ...)
{
    if (!buf || size == 0 || !format)
        return 0;
    va_list args;
    va_start(args, format);
    const int r = std::vsnprintf(buf, size, format, args);
    va_end(args);
    if (r < 0 || static_cast<size_t>(r) == size)
        buf[size - 1] = 0;
    return r;
}

char *newstr(const char *s)
{
    if (!s)
        return nullptr;
    // n counts the terminator, so the block holds the whole string. A failed allocation returns
    // null without copying.
    const size_t n = std::strlen(s) + 1;
    char *p = static_cast<char *>(sysmem_newptr(n));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

void freestring(char *s) { sysmem_freeptr(s); }

void debug_printf(const char *format, ...)
{
    if (!format)
        return;
    char text[256]; // 255 characters at most, as a length-prefixed string would hold
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    text[255] = 0;
    cpost("%s", text);
}

// ---- length-prefixed strings -------------------------------------------------------------------

void ctopcpy(unsigned char *dst, const char *src)
{
    if (!dst || !src)
        return;
    // The length is capped at 255 so that it fits the length byte. dst needs n + 1 bytes. "abc"
    // becomes {3,'a','b','c'}. The characters are moved before the length byte is written, so dst
    // may be src itself.
    const size_t n = strnlen(src, 255);
    std::memmove(dst + 1, src, n);
    dst[0] = static_cast<unsigned char>(n);
}

void ptoccpy(char *dst, const unsigned char *src)
{
    if (!dst || !src)
        return;
    // dst needs src[0] + 1 bytes. Moving first and terminating after also works when dst is src
    // itself.
    const size_t n = src[0];
    std::memmove(dst, src + 1, n);
    dst[n] = 0;
}

void pstrcpy(const unsigned char *src, unsigned char *dst)
{
    if (!dst || !src)
        return;
    // The source comes first in the argument order. The length byte and that many characters are
    // copied, so dst needs src[0] + 1 bytes.
    std::memmove(dst, src, static_cast<size_t>(src[0]) + 1);
}

short pstrcmp(const unsigned char *a, const unsigned char *b)
{
    if (!a || !b)
        return a == b ? 0 : (a ? -1 : 1);
    // The sign runs opposite to strcmp: a greater byte in a gives -1. With a = "\3abc" and b =
    // "\2ab", i reaches 3 > lb and the result is -1. Swapped, the loop ends and the unequal
    // lengths give 1. A null a gives 1, and two nulls give 0.
    const unsigned la = a[0], lb = b[0];
    for (unsigned i = 1; i <= la; ++i) {
        if (i > lb)
            return -1; // b is a proper prefix of a
        if (a[i] > b[i])
            return -1;
        if (a[i] < b[i])
            return 1;
    }
    return la != lb ? 1 : 0;
}

// ---- ASCII case ----------------------------------------------------------------------------------

short char_islower(unsigned char c) { return c >= 'a' && c <= 'z'; }
short char_isupper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
// Only A-Z shift by 32. Bytes of 128 and above are never changed, whatever the locale.
unsigned char char_tolower(unsigned char c) { return char_isupper(c) ? static_cast<unsigned char>(c + 32) : c; }
unsigned char char_toupper(unsigned char c) { return char_islower(c) ? static_cast<unsigned char>(c - 32) : c; }

void lower_string(char *s)
{
    for (; s && *s; ++s)
        *s = static_cast<char>(char_tolower(static_cast<unsigned char>(*s)));
}

void upper_string(char *s)
{
    for (; s && *s; ++s)
        *s = static_cast<char>(char_toupper(static_cast<unsigned char>(*s)));
}

void lowstrcpy(char *dst, const char *src)
{
    if (!dst || !src)
        return;
    // No bound is given, so dst must hold strlen(src) + 1 bytes.
    while (*src)
        *dst++ = static_cast<char>(char_tolower(static_cast<unsigned char>(*src++)));
    *dst = 0;
}

short stringcasecmp(const char *a, const char *b)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    // Returns only -1, 0 or 1. A string that is a prefix of the other sorts first, and a null a
    // sorts before anything.
    for (;; ++a, ++b) {
        const unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (!ca)
            return cb ? -1 : 0;
        if (!cb)
            return 1;
        const unsigned char la = char_tolower(ca), lb = char_tolower(cb);
        if (la != lb)
            return static_cast<signed char>(static_cast<unsigned char>(la - lb)) < 0 ? -1 : 1;
    }
}

int lowstrcmp(const char *a, const char *b)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b) {
        const int la = char_tolower(static_cast<unsigned char>(*a));
        const int lb = char_tolower(static_cast<unsigned char>(*b));
        // The result is the raw difference of the lowered bytes, not just its sign. The loop ends
        // at the first mismatch or when both strings end together.
        if (la != lb || !la)
            return la - lb;
    }
}

// ---- trimming and quoting ------------------------------------------------------------------------

short eattrailingspaces(char *s)
{
    if (!s)
        return -1;
    // The loop stops at index 0, so the first character is never removed: "   " keeps one space
    // and returns 0. "ab  " becomes "ab" and returns 1, the index of the last character kept. An
    // empty string returns -1, as null does.
    long i = static_cast<long>(std::strlen(s)) - 1;
    while (i > 0 && s[i] == ' ')
        s[i--] = 0;
    return static_cast<short>(i);
}

void despace(char *s)
{
    if (!s)
        return;
    // Only ' ' is removed. Tabs and other white space stay.
    char *out = s;
    for (const char *in = s; *in; ++in)
        if (*in != ' ')
            *out++ = *in;
    *out = 0;
}

void truncate_zeros(char *s)
{
    if (!s)
        return;
    // "1.500" becomes "1.5", but "100" also becomes "1", since any trailing '0' goes. Index 0 is
    // kept, so "0" stays.
    long i = static_cast<long>(std::strlen(s)) - 1;
    while (i > 0 && s[i] == '0')
        s[i--] = 0;
}

void debracket(char *s)
{
    if (!s)
        return;
    // Each round drops the first and the last character, whatever the last one is. "[[a]]" becomes
    // "a" after two rounds, "[ab" becomes "a", and "[" becomes "".
    while (s[0] == '[') {
        const size_t len = std::strlen(s);
        if (len < 2) {
            s[0] = 0;
            return;
        }
        std::memmove(s, s + 1, len - 2);
        s[len - 2] = 0;
    }
}

namespace {

bool has_space(const char *s, size_t n)
{
    // Stops at n bytes or at the terminator. The cast to unsigned char keeps isspace defined for
    // bytes over 127.
    for (size_t i = 0; i < n && s[i]; ++i)
        if (std::isspace(static_cast<unsigned char>(s[i])))
            return true;
    return false;
}

// One buffer per thread: the result stays valid until the same thread's next call.
thread_local char t_quotebuf[2048];
thread_local char t_ostypebuf[5];

} // namespace

const char *quotestring(const char *s)
{
    if (!s)
        return s;
    // 2045 characters plus two quotes and a terminator fill the 2048-byte buffer exactly. Longer
    // strings are checked and quoted only up to 2045 characters.
    const size_t n = strnlen(s, 2045);
    if (!has_space(s, n))
        return s;
    t_quotebuf[0] = '"';
    std::memcpy(t_quotebuf + 1, s, n);
    t_quotebuf[n + 1] = '"';
    t_quotebuf[n + 2] = 0;
    return t_quotebuf;
}

t_noxerr quotestring_copy(const char *src, char *dst, t_ptr_size dstsize, t_atom_long force)
{
    if (!dst || dstsize == 0)
        return -1;
    if (!src) {
        dst[0] = 0;
        return -1;
    }
    const size_t len = std::strlen(src);
    const bool space = has_space(src, len);
    const char *open = "";
    const char *close = "";
    // With white space and force, the text gets escaped quotes inside plain ones. "a b" becomes
    // "\"a b\"", 9 characters and 10 bytes with the terminator. Either condition alone gives plain
    // quotes, and neither leaves the text unchanged.
    if (space && force) {
        open = "\"\\\"";
        close = "\\\"\"";
    } else if (space || force) {
        open = "\"";
        close = "\"";
    }
    const size_t lo = std::strlen(open), lc = std::strlen(close);
    if (len > dstsize || lo + len + lc + 1 > dstsize) { // the whole result or nothing
        dst[0] = 0;
        return -1;
    }
    std::memmove(dst + lo, src, len); // first, so that src may be dst itself
    std::memcpy(dst, open, lo);
    std::memcpy(dst + lo + len, close, lc);
    dst[lo + len + lc] = 0;
    return 0;
}

const char *OSTypeString(uint32_t code)
{
    // The most significant byte comes first. A zero byte in the code ends the string early.
    t_ostypebuf[0] = static_cast<char>(code >> 24);
    t_ostypebuf[1] = static_cast<char>(code >> 16);
    t_ostypebuf[2] = static_cast<char>(code >> 8);
    t_ostypebuf[3] = static_cast<char>(code);
    t_ostypebuf[4] = 0;
    return t_ostypebuf;
}
