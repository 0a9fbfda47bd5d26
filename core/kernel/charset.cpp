// Character sets: encoding names, the iconv-backed converter class, UTF-8 checks and stepping.
#include "core/kernel/charset.h"

#include <errno.h>
#include <iconv.h>
#include <string.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

namespace {

// Turns a function pointer of any signature into the kernel's generic method type, passing through
// a plain function-pointer type, so that typed functions can be handed to class_new and
// class_addmethod.
template <class F> inline method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// One supported encoding: the symbol name callers pass in, and the name handed to iconv_open.
struct t_encname {
    const char *sym;
    const char *service; // the name glibc's iconv knows the set by
};

// "utf-16" always means big-endian. glibc spells Mac Roman "MACINTOSH"; "MS-ANSI" is its alias
// of Windows-1252.
const t_encname k_encodings[] = {
    {"utf-8", "UTF-8"},           {"utf-16", "UTF-16BE"},     {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},     {"iso-8859-1", "ISO-8859-1"}, {"us-ascii", "US-ASCII"},
    {"macroman", "MACINTOSH"},    {"ms-ansi", "MS-ANSI"},     {"shift_jis", "SHIFT_JIS"},
};
// The number of rows in k_encodings (nine); it sizes the symbol cache and bounds every search over
// the table.
constexpr int k_encodingcount = sizeof(k_encodings) / sizeof(k_encodings[0]);

// Interned symbols in the same order as k_encodings, so index i of either array names the same
// encoding.
t_symbol *s_encsyms[k_encodingcount];
// Stored with release only after every symbol is made; the acquire load in make_syms lets later
// callers skip the work and still see all nine symbols.
std::atomic<bool> s_syms_made{false};
t_noxclass *s_converter_class = nullptr;
// Converters made on first use by charset_utf8tomacroman and charset_macromantoutf8, then kept for
// every later call.
t_charset_converter *s_utf8_to_macroman = nullptr;
t_charset_converter *s_macroman_to_utf8 = nullptr;

void make_syms()
{
    if (s_syms_made.load(std::memory_order_acquire))
        return;
    for (int i = 0; i < k_encodingcount; ++i)
        s_encsyms[i] = gensym(k_encodings[i].sym);
    s_syms_made.store(true, std::memory_order_release);
}

// Answers the row of k_encodings whose interned symbol is enc. Because gensym gives one symbol per
// name, comparing pointers is enough. Answers -1 for null or for a symbol not in the table.
int enc_index(t_symbol *enc)
{
    if (!enc)
        return -1;
    make_syms();
    for (int i = 0; i < k_encodingcount; ++i)
        if (s_encsyms[i] == enc)
            return i;
    return -1;
}

// Continuation bytes have the bit pattern 10xxxxxx.
inline bool is_cont(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Length of the UTF-8 sequence a lead byte starts for counting and stepping: every byte that
// is not a lead byte counts as one character by itself.
inline int lead_len(unsigned char c)
{
    // C0 and C1 can only start overlong two-byte forms, so the two-byte range begins at C2 and
    // those two bytes fall through to length 1.
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 1;
}

// True when no byte has its high bit set; an empty name counts as ASCII.
bool name_is_ascii(const char *s)
{
    for (; *s; ++s)
        if ((unsigned char)*s >= 0x80)
            return false;
    return true;
}

// Shared body of the two Mac Roman conversions. The converter is made once into *slot and reused.
// A negative length becomes strlen + 1, so the terminator is converted too and the result ends
// with a zero. The answer is null, with *outlength 0, when there is no text, no converter, or the
// conversion fails.
char *convert_kept(t_charset_converter **slot, const char *from, const char *to, const char *text,
                   long length, long *outlength)
{
    if (outlength)
        *outlength = 0;
    if (!text)
        return nullptr;
    if (!*slot)
        *slot = charset_converter_new(gensym(from), gensym(to));
    if (!*slot)
        return nullptr;
    if (length < 0)
        length = (long)strlen(text) + 1;
    char *out = nullptr;
    long outlen = 0;
    if (charset_converter_convert(*slot, text, length, &out, &outlen) != 0)
        return nullptr;
    if (outlength)
        *outlength = outlen;
    return out;
}

} // namespace

void charset_init(void)
{
    make_syms();
    // The class is registered once; later calls only make sure the symbols exist.
    if (s_converter_class)
        return;
    t_noxclass *c = class_new("charset_converter", M(charset_converter_new),
                              M(charset_converter_free), (t_atom_long)sizeof(t_charset_converter),
                              nullptr, atomtype_private, 0);
    if (!c)
        return;
    class_addmethod(c, M(charset_converter_convert), "convert", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    s_converter_class = c;
}

t_symbol *charset_encoding_checkvalid(t_symbol *enc)
{
    return enc_index(enc) >= 0 ? enc : nullptr;
}

const char *charset_encoding_sym2enc(t_symbol *enc)
{
    int i = enc_index(enc);
    return i >= 0 ? k_encodings[i].service : nullptr;
}

t_charset_converter *charset_converter_new(t_symbol *from, t_symbol *to)
{
    if (!s_converter_class)
        charset_init();
    if (!s_converter_class)
        return nullptr;
    auto *x = (t_charset_converter *)object_alloc(s_converter_class);
    if (!x)
        return nullptr;
    x->c_cd = nullptr;
    // Both service names point into the static table, so the converter owns no strings; an
    // encoding missing from the table gives null and the converter is refused.
    x->c_from = charset_encoding_sym2enc(from);
    x->c_to = charset_encoding_sym2enc(to);
    if (!x->c_from || !x->c_to) {
        error("charset: could not create new converter (bad or no character set supplied)");
        object_free(x);
        return nullptr;
    }
    // iconv_open takes the target encoding first and the source second.
    iconv_t cd = iconv_open(x->c_to, x->c_from);
    if (cd == (iconv_t)-1) {
        error("charset: could not create new converter (error initializing converter)");
        object_free(x);
        return nullptr;
    }
    x->c_cd = (void *)cd;
    return x;
}

void charset_converter_free(t_charset_converter *x)
{
    if (x && x->c_cd) {
        iconv_close((iconv_t)x->c_cd);
        x->c_cd = nullptr;
    }
}

t_noxerr charset_converter_convert(t_charset_converter *x, const char *text, long length, char **out,
                                   long *outlength)
{
    // The length must be positive, so empty text is refused rather than giving an empty result.
    if (!x || !text || !out || !outlength || length <= 0 || !x->c_cd)
        return NOX_ERR_GENERIC;
    // Scratch room of four output bytes per input byte: 10 input bytes give 40. A longer result
    // makes iconv stop with E2BIG in errno, and that is reported as a failure.
    size_t cap = (size_t)length * 4;
    char *tmp = (char *)sysmem_newptr((t_ptr_size)cap);
    if (!tmp) {
        error("charset: memory error allocating temporary character buffer");
        return NOX_ERR_OUT_OF_MEM;
    }
    iconv_t cd = (iconv_t)x->c_cd;
    // Calling iconv with all-null arguments resets the descriptor's shift state, since the same
    // converter can be reused across calls.
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // fresh shift state for every call
    char *in = const_cast<char *>(text);
    size_t inleft = (size_t)length;
    char *op = tmp;
    size_t outleft = cap;
    size_t r = iconv(cd, &in, &inleft, &op, &outleft);
    int code = 0;
    // There are three outcomes. -1 takes errno. A positive count means some characters had no
    // exact equivalent, and this is kept as a negative code so it also fails. Zero still needs a
    // flush of any pending shift sequence.
    if (r == (size_t)-1)
        code = errno;
    else if (r != 0)
        code = -(int)r; // characters converted irreversibly
    else {
        // flush any pending shift sequence
        size_t f = iconv(cd, nullptr, nullptr, &op, &outleft);
        if (f == (size_t)-1)
            code = errno;
    }
    // Unconverted input left over also counts as failure; EINVAL is reported when no other code
    // was set.
    if (code != 0 || inleft != 0) {
        error("charset: error %d converting character encodings", code ? code : EINVAL);
        sysmem_freeptr(tmp);
        return NOX_ERR_GENERIC;
    }
    // The result is copied into a block of exactly its size. An empty result still gets a one-byte
    // block, so *out is never a zero-size allocation, while *outlength is 0.
    long produced = (long)(op - tmp);
    char *block = (char *)sysmem_newptr((t_ptr_size)(produced > 0 ? produced : 1));
    if (!block) {
        error("charset: memory error allocating output character buffer");
        sysmem_freeptr(tmp);
        return NOX_ERR_OUT_OF_MEM;
    }
    if (produced)
        memcpy(block, tmp, (size_t)produced);
    sysmem_freeptr(tmp);
    *out = block;
    *outlength = produced;
    return NOX_ERR_NONE;
}

t_noxerr charset_convert(t_symbol *from, const char *text, long length, t_symbol *to, char **out,
                         long *outlength)
{
    if (!from || !text || !to || !out)
        return NOX_ERR_GENERIC;
    *out = nullptr;
    if (outlength)
        *outlength = 0;
    if (!s_converter_class)
        charset_init();
    // The converter is made through the registered class by name and called through its "convert"
    // method. It exists only for this one call and is freed right after.
    void *conv = object_new(gensym("nobox"), gensym("charset_converter"), from, to);
    if (!conv)
        return NOX_ERR_GENERIC;
    char *res = nullptr;
    long reslen = 0;
    auto r = (t_atom_long)(t_ptr_int)object_method_imp(conv, gensym("convert"), (void *)text,
                                                       (void *)(t_ptr_int)length, &res, &reslen,
                                                       nullptr, nullptr, nullptr, nullptr);
    object_free(conv);
    if (r != 0) {
        if (res)
            sysmem_freeptr(res);
        return (t_noxerr)r;
    }
    if (!res)
        return NOX_ERR_GENERIC;
    // Guarantees zero termination. Converting "abc" with length 3 gives reslen 3 ending in 'c', so
    // the block grows to 4 and the count becomes 4. With length 4 the converted terminator is
    // already there and nothing changes.
    if (reslen == 0 || res[reslen - 1] != 0) {
        char *grown = (char *)sysmem_resizeptr(res, (t_ptr_size)(reslen + 1));
        if (!grown) {
            sysmem_freeptr(res);
            return NOX_ERR_OUT_OF_MEM;
        }
        res = grown;
        res[reslen] = 0;
        reslen += 1;
    }
    *out = res;
    if (outlength)
        *outlength = reslen;
    return NOX_ERR_NONE;
}

char *charset_utf8tomacroman(const char *text, long length, long *outlength)
{
    return convert_kept(&s_utf8_to_macroman, "utf-8", "macroman", text, length, outlength);
}

char *charset_macromantoutf8(const char *text, long length, long *outlength)
{
    return convert_kept(&s_macroman_to_utf8, "macroman", "utf-8", text, length, outlength);
}

t_symbol *charset_utf8tomacroman_sym(t_symbol *s)
{
    if (!s || !s->name)
        return s;
    long ascii = 0;
    // Only valid UTF-8 that holds non-ASCII bytes is converted. ASCII is the same in both sets,
    // and invalid text is returned unchanged, as is any name whose conversion fails.
    if (!charset_isvalidutf8(s->name, -1, &ascii) || ascii)
        return s;
    char *conv = charset_utf8tomacroman(s->name, -1, nullptr);
    if (!conv)
        return s;
    t_symbol *r = gensym(conv);
    sysmem_freeptr(conv);
    return r;
}

t_symbol *charset_macromantoutf8_sym(t_symbol *s)
{
    // ASCII names are identical in both encodings, so they are returned as they are.
    if (!s || !s->name || name_is_ascii(s->name))
        return s;
    char *conv = charset_macromantoutf8(s->name, -1, nullptr);
    if (!conv)
        return s;
    t_symbol *r = gensym(conv);
    sysmem_freeptr(conv);
    return r;
}

long charset_isvalidutf8(const char *text, long length, long *ascii)
{
    if (!text)
        return 0;
    const auto *p = (const unsigned char *)text;
    // With a negative length the scan is bounded only by the terminating zero; the limit of
    // 2147483647 just keeps the loop condition uniform.
    const bool bounded = length >= 0;
    const long limit = bounded ? length : 2147483647L;
    long seen_high = 0;
    long valid = 1;
    long i = 0;
    while (i < limit) {
        unsigned char c = p[i];
        // In unbounded text a zero ends the scan. In bounded text a zero is allowed only as the
        // last byte: "ab\0" with length 3 is valid, while "a\0b" is not.
        if (c == 0) {
            if (!bounded)
                break;
            if (i != limit - 1)
                valid = 0;
            break;
        }
        if (c < 0x80) {
            ++i;
            // Plain ASCII eight bytes at a time while the text's length is known (an unbounded
            // text may end within the next eight bytes): a word with no high bit and no zero
            // byte is eight valid characters.
            while (bounded && limit - i >= 8) {
                uint64_t w;
                std::memcpy(&w, p + i, sizeof w);
                const uint64_t high = 0x8080808080808080ull;
                // The first test rejects any byte with the high bit set. The second is the usual
                // zero-byte test: once no high bits are present, (w − 0x01…01) & ~w & 0x80…80 is
                // nonzero exactly when some byte is zero. Either case falls back to the byte-wise
                // loop.
                if ((w & high) || ((w - 0x0101010101010101ull) & ~w & high))
                    break;
                i += 8;
            }
            continue;
        }
        seen_high = 1;
        int need;
        // Only the first continuation byte's range is narrowed. E0 9F 80 is refused as overlong
        // because 9F is below A0, while E0 A0 80 (U+0800) passes.
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the first continuation byte
        if (c >= 0xC2 && c <= 0xDF)
            need = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0)
                lo = 0xA0; // overlong three-byte form
            else if (c == 0xED)
                hi = 0x9F; // encoded surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0)
                lo = 0x90; // overlong four-byte form
            else if (c == 0xF4)
                hi = 0x8F; // beyond U+10FFFF
        } else {
            valid = 0;
            break;
        }
        bool ok = true;
        for (int k = 1; k <= need; ++k) {
            // A sequence cut off by the end of bounded text is invalid.
            if (bounded && i + k >= limit) {
                ok = false;
                break;
            }
            unsigned char d = p[i + k];
            // In unbounded text a terminating zero fails both the narrowed range and is_cont, so
            // the scan never steps past the string's end.
            if (k == 1 ? (d < lo || d > hi) : !is_cont(d)) {
                ok = false;
                break;
            }
        }
        if (!ok) {
            valid = 0;
            break;
        }
        i += need + 1;
    }
    // *ascii is 1 only if no byte of 0x80 or above was met before the scan stopped. For invalid
    // text it describes only the bytes up to the fault.
    if (ascii)
        *ascii = seen_high ? 0 : 1;
    return valid;
}

t_symbol *charset_whichencoding(const char *text, long length, long *ascii)
{
    make_syms();
    // Valid UTF-8 always wins, pure ASCII included.
    if (charset_isvalidutf8(text, length, ascii))
        return gensym("utf-8");
    // Null text, a negative length, or fewer than two bytes fall back to Mac Roman.
    if (!text || length < 2)
        return gensym("macroman");
    const auto *p = (const unsigned char *)text;
    if (p[0] == 0xFE && p[1] == 0xFF)
        return gensym("utf-16be");
    if (p[0] == 0xFF && p[1] == 0xFE)
        return gensym("utf-16le");
    // The last tenth of the text is never examined, raised to ten bytes for texts longer than 40.
    // For example, length 100 gives limit 10, so pairs start at most at offset 88. Length 50 gives
    // 5, raised to 10. Length 30 keeps 3.
    long limit = (long)(length * 0.1);
    if (length > 40 && limit < 10)
        limit = 10;
    // Bytes are read in pairs. A zero in the second byte suggests little-endian ASCII, and a zero
    // in the first suggests big-endian. Two zeros together, or no zero at all in the range, leave
    // Mac Roman as the answer.
    for (long i = 0; i + 1 < length && (length - i) > limit; i += 2) {
        bool z0 = p[i] == 0, z1 = p[i + 1] == 0;
        if (z0 && z1)
            break;
        if (z1)
            return gensym("utf-16le");
        if (z0)
            return gensym("utf-16be");
    }
    return gensym("macroman");
}

long charset_utf8_count(const char *text, long *bytes)
{
    if (!text) {
        if (bytes)
            *bytes = 0;
        return 0;
    }
    const auto *p = (const unsigned char *)text;
    long chars = 0, i = 0;
    // Each lead byte is counted with up to lead_len−1 following bytes, whatever they are, but
    // never past the terminator. For "aé" (61 C3 A9) the count is 2 characters, and *bytes is 3,
    // which excludes the terminator.
    while (p[i]) {
        int n = lead_len(p[i]);
        int k = 1;
        while (k < n && p[i + k])
            ++k;
        i += k;
        ++chars;
    }
    if (bytes)
        *bytes = i;
    return chars;
}

char *charset_utf8_offset(char *text, long n, long *bytes)
{
    if (!text) {
        if (bytes)
            *bytes = 0;
        return nullptr;
    }
    auto *p = (unsigned char *)text;
    long pos = 0;
    // Steps n characters forward with the same counting as charset_utf8_count. In "aé", n = 2
    // gives offset 3, the terminator.
    if (n >= 0) {
        for (long c = 0; c < n; ++c) {
            if (!p[pos]) {
                if (bytes)
                    *bytes = pos;
                // When the text ends before n characters, *bytes is the terminator's offset and
                // the pointer returned is one past it.
                return text + pos + 1; // just past the terminating zero
            }
            int len = lead_len(p[pos]);
            int k = 1;
            while (k < len && p[pos + k])
                ++k;
            pos += k;
        }
    } else {
        // A negative n steps back one byte, then over any continuation bytes, once per character;
        // it relies on text pointing inside a string with that many characters before it.
        for (long c = 0; c < -n; ++c) {
            --pos;
            while (is_cont(p[pos]))
                --pos;
        }
    }
    if (bytes)
        *bytes = pos;
    return text + pos;
}
