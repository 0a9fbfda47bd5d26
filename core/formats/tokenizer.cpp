// The text tokeniser. Both lexers collect one token into the caller's buffer (never more than
// TOKEN_MAXCHARS characters, inside quotes too) and then classify it.
#include "core/formats/tokenizer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <charconv>

#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"

namespace {

// Process-wide switch read by readatom_flags on every call; non-zero sends every reader to the old
// lexer, and it changes only through cmdlex_setoldreadatom.
std::atomic<long> s_oldreadatom{0};

inline bool is_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Token buffer used when a caller passes none: each thread gets its own, so readers on different
// threads never overwrite each other's token, and the text stays until the same thread's next such
// call.
char *thread_token()
{
    static thread_local char buf[TOKEN_BUFSIZE];
    return buf;
}

// Separator atoms carry no payload, so the value is zeroed rather than keeping whatever the atom
// held before.
inline void set_separator(t_atom *a, long type)
{
    a->type = static_cast<short>(type);
    a->value.w_long = 0;
}

// Numbers: an optional "-"; "0x" and hexadecimal digits at the very start; otherwise digits
// with at most one point and at least one digit. Anything else is not a number.
bool classify_number(const char *s, size_t len, t_atom *out)
{
    if (len == 0)
        return false;
    // The hexadecimal form needs "0x" as the very first two characters, so "-0x1" and "0X1" take
    // the decimal path, fail on the 'x' or 'X' and become symbols, while "0x1F" gives 31.
    if (len >= 2 && s[0] == '0' && s[1] == 'x') {
        if (len == 2)
            return false;
        unsigned long long v = 0;
        for (size_t i = 2; i < len; i++) {
            char c = s[i];
            unsigned d;
            if (c >= '0' && c <= '9')
                d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
            v = (v << 4) | d; // wraps like "%llx" on overflow
        }
        atom_setlong(out, static_cast<t_atom_long>(v));
        return true;
    }
    // The minus sign is skipped only for the character check below; strtoll and the float path
    // each handle it themselves.
    size_t i = (s[0] == '-') ? 1 : 0;
    int points = 0, digits = 0;
    for (size_t k = i; k < len; k++) {
        if (s[k] == '.')
            points++;
        else if (s[k] >= '0' && s[k] <= '9')
            digits++;
        else
            return false;
    }
    if (digits == 0 || points > 1) // "-", ".", "-." and "1.2.3" are symbols
        return false;
    // Without a point the whole token is read as a base-10 integer: "-12" gives -12 and "007"
    // gives 7.
    if (points == 0) {
        errno = 0;
        long long v = std::strtoll(s, nullptr, 10); // saturates when out of range
        atom_setlong(out, static_cast<t_atom_long>(v));
        return true;
    }
    double d = 0;
    const char *b = s;
    bool neg = false;
    // from_chars gets the text after the minus sign and the sign is applied afterwards, so "-.5"
    // gives -0.5 and "-3." gives -3.0.
    if (*b == '-') {
        neg = true;
        b++;
    }
    auto r = std::from_chars(b, s + len, d, std::chars_format::fixed);
    // from_chars leaves d untouched when the value is out of range, so strtod supplies the result
    // instead (HUGE_VAL on overflow).
    if (r.ec == std::errc::result_out_of_range)
        d = std::strtod(b, nullptr);
    atom_setfloat(out, neg ? -d : d);
    return true;
}

// Classifies a finished token (not quoted). Returns 0 for an empty token (the end).
short classify(char *tok, size_t len, bool dollar, t_atom *out)
{
    size_t clen = std::strlen(tok); // a zero byte copied into the token cuts its text there
    if (clen < len)
        len = clen;
    if (len == 0)
        return 0;
    // Only a token whose first text character was '$' gets here: "$3" is dollar argument 3; "$1x"
    // and "$10" become dollar symbols named "1x" and "10"; "$12" falls through, fails as a number
    // and stays the plain symbol "$12".
    if (dollar && tok[0] == '$' && len >= 2 && tok[1] >= '0' && tok[1] <= '9') {
        if (len == 2) {
            out->type = atomtype_dollar;
            out->value.w_long = tok[1] - '0';
            return 1;
        }
        if (!(tok[2] >= '1' && tok[2] <= '9')) {
            out->type = atomtype_dollsym;
            out->value.w_sym = gensym(tok + 1);
            return 1;
        }
    }
    if (classify_number(tok, len, out))
        return 1;
    // Anything that is neither a dollar form nor a number is a symbol of the whole token text.
    atom_setsym(out, gensym(tok));
    return 1;
}

short lex_new(char *tok, const char *text, long *pos, long length, t_atom *out, long flags)
{
    if (!tok)
        tok = thread_token();
    // A negative position is read as the start of the text.
    long p = *pos < 0 ? 0 : *pos;
    const bool comma_sep = !(flags & READATOM_COMMA_PLAIN);
    const bool semi_sep = !(flags & READATOM_SEMI_PLAIN);
    if (!text || length <= 0) {
        tok[0] = 0;
        return 0;
    }
    // Leading blanks are skipped, but a zero byte stops the scan and ends the text.
    while (p < length && text[p] && is_space(static_cast<unsigned char>(text[p])))
        p++;
    if (p >= length || !text[p]) {
        *pos = p;
        tok[0] = 0;
        return 0;
    }
    char c = text[p];
    // A separator is an atom of its own; the token buffer holds just its character.
    if ((c == ';' && semi_sep) || (c == ',' && comma_sep)) {
        set_separator(out, c == ';' ? atomtype_semicolon : atomtype_comma);
        *pos = p + 1;
        tok[0] = c;
        tok[1] = 0;
        return 1;
    }
    // Decided from the raw first character, so a token that begins with a quote is never a dollar
    // atom.
    bool dollar = c == '$';
    bool inquote = false, quoted = false;
    size_t n = 0;
    // A token stops at TOKEN_MAXCHARS characters and the rest of the text is read as the next
    // token.
    while (p < length && n < TOKEN_MAXCHARS) {
        c = text[p];
        // The character after a backslash is copied as it is, even a quote, separator or blank; a
        // backslash in the last position is dropped and leaves p one past length, which the clamp
        // after the loop corrects.
        if (c == '\\') {
            if (p + 1 < length)
                tok[n++] = text[p + 1];
            p += 2;
            continue;
        }
        // Quote characters are never copied; a pair that opens and then closes marks the token as
        // quoted.
        if (c == '"') {
            if (inquote)
                quoted = true;
            inquote = !inquote;
            p++;
            continue;
        }
        // Breaking leaves p on the separator, so the next call returns it as its own atom.
        if (!inquote && ((c == ';' && semi_sep) || (c == ',' && comma_sep) || is_space(static_cast<unsigned char>(c))))
            break;
        tok[n++] = c;
        p++;
    }
    if (p > length)
        p = length;
    tok[n] = 0;
    *pos = p;
    // A closed quote pair makes the token a symbol whatever it holds: "\"12\"" gives the symbol
    // 12, not an integer. A quote that opens but never closes does not count.
    if (quoted) {
        atom_setsym(out, gensym(tok));
        return 1;
    }
    return classify(tok, n, dollar, out);
}

short lex_old(char *tok, const char *text, long *pos, long length, t_atom *out)
{
    if (!tok)
        tok = thread_token();
    long p = *pos < 0 ? 0 : *pos;
    if (!text || length <= 0) {
        tok[0] = 0;
        return 0;
    }
    while (p < length && text[p] && is_space(static_cast<unsigned char>(text[p])))
        p++;
    if (p >= length || !text[p]) {
        *pos = p;
        tok[0] = 0;
        return 0;
    }
    char c = text[p];
    // In the old lexer semicolons and commas always separate; there are no flags.
    if (c == ';' || c == ',') {
        set_separator(out, c == ';' ? atomtype_semicolon : atomtype_comma);
        *pos = p + 1;
        tok[0] = c;
        tok[1] = 0;
        return 1;
    }
    bool dollar = c == '$';
    bool inquote = false;
    bool putback = false;     // quotes were put back in this token
    bool spaceinside = false; // whitespace was taken inside the open quoted part
    size_t qstart = 0;        // where the open quoted part's text starts in the token
    size_t n = 0;
    bool full = false;
    while (p < length) {
        if (n >= TOKEN_MAXCHARS) {
            full = true;
            break;
        }
        c = text[p];
        if (c == '\\') {
            if (p + 1 < length)
                tok[n++] = text[p + 1];
            p += 2;
            continue;
        }
        // A separator ends the token even inside an open quote, because this test comes before the
        // quote handling.
        if (c == ';' || c == ',')
            break;
        if (c == '"') {
            p++;
            if (!inquote) {
                inquote = true;
                spaceinside = false;
                qstart = n;
            } else {
                inquote = false;
                // A quoted part with no blank keeps its quotes: a"bc"d gives the token a"bc"d,
                // while "b c" gives b c. The quotes are restored only if both still fit in the
                // token.
                if (!spaceinside && n + 2 <= TOKEN_MAXCHARS) {
                    std::memmove(tok + qstart + 1, tok + qstart, n - qstart);
                    tok[qstart] = '"';
                    n++;
                    tok[n++] = '"';
                    putback = true;
                }
            }
            continue;
        }
        // Outside quotes a blank ends the token; inside it is kept, and that decides whether the
        // quotes are put back.
        if (is_space(static_cast<unsigned char>(c))) {
            if (!inquote)
                break;
            spaceinside = true;
        }
        tok[n++] = c;
        p++;
    }
    if (p > length)
        p = length;
    bool ended_by_sep = p < length && (text[p] == ';' || text[p] == ',');
    // An opening quote that ends the token before a separator or at full size leaves a trailing
    // blank: x"; gives the token "x " and then the semicolon.
    if (inquote && (ended_by_sep || full) && !putback && p > 0 && text[p - 1] == '"' && n < TOKEN_MAXCHARS)
        tok[n++] = ' ';
    tok[n] = 0;
    *pos = p;
    return classify(tok, n, dollar, out);
}

} // namespace

extern "C" {

// Null arguments return 0 at once, and *pos is left untouched.
short readatom_new_flags(char *token, char **text, long *pos, long length, t_atom *atom, long flags)
{
    if (!text || !pos || !atom)
        return 0;
    return lex_new(token, *text, pos, length, atom, flags);
}

short readatom_old(char *token, char **text, long *pos, long length, t_atom *atom)
{
    if (!text || !pos || !atom)
        return 0;
    return lex_old(token, *text, pos, length, atom);
}

short readatom_flags(char *token, char **text, long *pos, long length, t_atom *atom, long flags)
{
    // A relaxed load is enough because the switch orders no other data; a change made while a text
    // is being read takes effect from the next atom.
    if (s_oldreadatom.load(std::memory_order_relaxed))
        return readatom_old(token, text, pos, length, atom);
    return readatom_new_flags(token, text, pos, length, atom, flags);
}

short readatom(char *token, char **text, long *pos, long length, t_atom *atom)
{
    return readatom_flags(token, text, pos, length, atom, 0);
}

short strtoatoms(const char *text, short *count, t_atom *atoms)
{
    if (!count)
        return 0;
    // Room for the atoms; the count is zeroed first so every early return reports none stored.
    long room = *count > 0 ? *count : 32767;
    *count = 0;
    if (!text || !atoms)
        return 0;
    // The const_cast only satisfies readatom's signature; both lexers only read the text.
    char *t = const_cast<char *>(text);
    long len = static_cast<long>(std::strlen(text));
    long pos = 0;
    short n = 0, r;
    t_atom a;
    // Atoms beyond the room are still read, so the loop always reaches the end; only the first
    // room atoms are stored.
    while ((r = readatom(nullptr, &t, &pos, len, &a)) != 0) {
        if (n < room)
            atoms[n++] = a;
    }
    *count = n;
    return r;
}

long cmdlex_setoldreadatom(long on)
{
    // Any non-zero value is stored as 1, and the previous setting is returned.
    return s_oldreadatom.exchange(on ? 1 : 0);
}

int nox_tokenizer_lex(const char *text, size_t length, size_t *pos, t_atom *atom)
{
    if (!text || !pos || !atom)
        return 0;
    long p = static_cast<long>(*pos);
    // The size_t position goes through a long for the lexer and is written back afterwards.
    short r = lex_new(nullptr, text, &p, static_cast<long>(length), atom, 0);
    *pos = static_cast<size_t>(p);
    return r;
}

int nox_tokenizer_isnumber(const char *text, size_t length)
{
    // Only the yes or no matters; the number read into scratch is dropped.
    t_atom scratch;
    return text && classify_number(text, length, &scratch) ? 1 : 0;
}

} // extern "C"
