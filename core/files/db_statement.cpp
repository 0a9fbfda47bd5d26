// The format-to-statement translation: walks a printf-style format once, keeping track of SQL
// quotes and comments, and turns each conversion into a bound parameter (or, for a plain name or
// number given to "%s" outside quotes, into SQL text).
#include "core/files/db_statement.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Widths and precisions above this make a statement far beyond the length rule; refusing them
// keeps a bad format from asking for a huge buffer.
constexpr long kMaxField = 65536;

// Measures the output with a null buffer first, then writes exactly that many characters. A
// conversion that prints nothing, such as "%s" of an empty text, gives the empty string.
template <class T> std::string format_one(const std::string &directive, T value)
{
    int n = snprintf(nullptr, 0, directive.c_str(), value);
    if (n <= 0)
        return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    snprintf(s.data(), static_cast<size_t>(n) + 1, directive.c_str(), value);
    return s;
}

// The conversion directive with its length letters replaced by "ll": the value, already narrowed
// to the width they name, is handed to snprintf as a long long.
std::string as_longlong(const std::string &directive, char conv)
{
    // The directive ends with its conversion letter, which is dropped first. Flags, width and
    // precision hold none of "hljztL", so the first such letter starts the length: "%08hx" becomes
    // "%08llx".
    std::string s = directive.substr(0, directive.size() - 1);
    size_t cut = s.find_first_of("hljztL");
    if (cut != std::string::npos)
        s.erase(cut);
    return s + "ll" + conv;
}

// One conversion, read and formatted.
struct Conversion {
    char conv = 0;          // the conversion character ('%' for a literal percent sign)
    bool text = false;      // "%s" or "%c": a text value
    std::string formatted;  // what printf writes for it
    DbBind value;           // the value as a number (text conversions: as text)
};

// Stops as soon as the value has passed kMaxField, so it can never overflow. "70000" is read whole
// and refused, and "1000000" is refused at its seventh digit.
bool parse_number(const char *&p, long &out)
{
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v > kMaxField)
            return false;
        v = v * 10 + (*p - '0');
        ++p;
    }
    out = v;
    return v <= kMaxField;
}

// Reads the conversion that starts after a "%" at p; p is left after it.
bool read_conversion(const char *&p, DbArgs &args, Conversion &c, std::string &error)
{
    // Rebuilds the directive piece by piece: flags, width, precision, length, conversion.
    // Arguments are taken in the same order printf takes them, a "*" width before a "*" precision
    // before the value, so the values stay in step with the caller's list.
    std::string directive = "%";
    while (*p && strchr("-+ #0", *p))
        directive += *p++;
    if (*p == '*') {
        ++p;
        // A negative "*" width is kept as "-N", which snprintf reads as a left-justify flag and a
        // width.
        int w = args.next_int();
        if (w > kMaxField || w < -kMaxField) {
            error = "field width too large";
            return false;
        }
        directive += std::to_string(w);
    } else {
        long w = 0;
        const char *start = p;
        if (!parse_number(p, w)) {
            error = "field width too large";
            return false;
        }
        directive.append(start, p);
    }
    if (*p == '.') {
        ++p;
        directive += '.';
        if (*p == '*') {
            ++p;
            int prec = args.next_int();
            if (prec > kMaxField) {
                error = "precision too large";
                return false;
            }
            // A negative "*" precision first writes "0". Both pops then remove that "0" and the
            // ".", leaving no precision at all.
            directive += std::to_string(prec < 0 ? 0 : prec);
            if (prec < 0) // a negative precision counts as none
                directive.pop_back(), directive.pop_back();
        } else {
            long prec = 0;
            const char *start = p;
            if (!parse_number(p, prec)) {
                error = "precision too large";
                return false;
            }
            directive.append(start, p);
        }
    }
    // "q" is written as "ll" and "Z" as "z", so the directive handed to snprintf uses only
    // standard length letters.
    enum { LenNone, LenHH, LenH, LenL, LenLL, LenBigL, LenJ, LenZ, LenT } len = LenNone;
    if (p[0] == 'h' && p[1] == 'h')
        len = LenHH, p += 2, directive += "hh";
    else if (*p == 'h')
        len = LenH, ++p, directive += "h";
    else if (p[0] == 'l' && p[1] == 'l')
        len = LenLL, p += 2, directive += "ll";
    else if (*p == 'q')
        len = LenLL, ++p, directive += "ll";
    else if (*p == 'l')
        len = LenL, ++p, directive += "l";
    else if (*p == 'L')
        len = LenBigL, ++p, directive += "L";
    else if (*p == 'j')
        len = LenJ, ++p, directive += "j";
    else if (*p == 'z' || *p == 'Z')
        len = LenZ, ++p, directive += "z";
    else if (*p == 't')
        len = LenT, ++p, directive += "t";
    // A format that ends right after "%" or a length letter is refused here before any value is
    // read.
    c.conv = *p;
    if (!*p) {
        error = "the format ends inside a conversion";
        return false;
    }
    ++p;
    directive += c.conv;
    switch (c.conv) {
    // "%%" takes no argument. It prints "%" and binds nothing.
    case '%':
        c.formatted = "%";
        return true;
    case 'd':
    case 'i': {
        long long v;
        // Each value is read at its promoted C type, then narrowed as printf would: "%hhd" given
        // 300 reads the int 300 and keeps it as the signed char 44.
        switch (len) {
        case LenHH: v = static_cast<signed char>(args.next_int()); break;
        case LenH: v = static_cast<short>(args.next_int()); break;
        case LenL: v = args.next_long(); break;
        case LenLL: v = args.next_longlong(); break;
        case LenJ: v = args.next_intmax(); break;
        case LenZ: v = static_cast<long long>(args.next_size()); break;
        case LenT: v = args.next_ptrdiff(); break;
        case LenBigL: error = "unsupported conversion"; return false;
        default: v = args.next_int(); break;
        }
        // The narrowed value is printed through an "ll" directive, so the printed text and the
        // bound integer agree.
        c.formatted = format_one(as_longlong(directive, c.conv), v);
        c.value.kind = DbBind::Integer;
        c.value.integer = v;
        return true;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
        unsigned long long v;
        switch (len) {
        case LenHH: v = static_cast<unsigned char>(args.next_int()); break;
        case LenH: v = static_cast<unsigned short>(args.next_int()); break;
        case LenL: v = static_cast<unsigned long>(args.next_long()); break;
        case LenLL: v = static_cast<unsigned long long>(args.next_longlong()); break;
        case LenJ: v = static_cast<uintmax_t>(args.next_intmax()); break;
        case LenZ: v = args.next_size(); break;
        case LenT: v = static_cast<unsigned long long>(args.next_ptrdiff()); break;
        case LenBigL: error = "unsupported conversion"; return false;
        default: v = static_cast<unsigned int>(args.next_int()); break;
        }
        c.formatted = format_one(as_longlong(directive, c.conv), v);
        // Values above LLONG_MAX cannot be bound as a signed 64-bit integer and are bound as a
        // real instead. "%llu" of the largest unsigned long long becomes about 1.8e19.
        if (v <= static_cast<unsigned long long>(LLONG_MAX)) {
            c.value.kind = DbBind::Integer;
            c.value.integer = static_cast<int64_t>(v);
        } else {
            c.value.kind = DbBind::Real;
            c.value.real = static_cast<double>(v);
        }
        return true;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        // "%Lf" keeps its own directive for printing, but the bound value is narrowed to double.
        if (len == LenBigL) {
            long double v = args.next_longdouble();
            c.formatted = format_one(directive, v);
            c.value.real = static_cast<double>(v);
        } else if (len == LenNone || len == LenL) {
            double v = args.next_double();
            c.formatted = format_one(directive, v);
            c.value.real = v;
        } else {
            error = "unsupported conversion";
            return false;
        }
        c.value.kind = DbBind::Real;
        return true;
    }
    case 'c': {
        if (len != LenNone) {
            error = "wide characters are not supported";
            return false;
        }
        // A char argument arrives promoted to int. It is both printed and bound as a one-character
        // text.
        int v = args.next_int();
        c.formatted = format_one(directive, v);
        c.text = true;
        c.value.kind = DbBind::Text;
        c.value.text = c.formatted;
        return true;
    }
    case 's': {
        if (len != LenNone) {
            error = "wide texts are not supported";
            return false;
        }
        const char *v = args.next_string();
        // A null text is printed and bound as "(null)".
        c.formatted = format_one(directive, v ? v : "(null)");
        c.text = true;
        c.value.kind = DbBind::Text;
        c.value.text = c.formatted;
        return true;
    }
    case 'p': {
        const void *v = args.next_pointer();
        // Flags, width and precision are ignored for "%p". The address itself is bound as an
        // integer.
        c.formatted = format_one("%p", v);
        c.value.kind = DbBind::Integer;
        c.value.integer = static_cast<int64_t>(reinterpret_cast<uintptr_t>(v));
        return true;
    }
    // "%n" would write a count through a pointer taken from the arguments, so the statement is
    // refused.
    case 'n':
        error = "\"%n\" is not accepted";
        return false;
    default:
        error = std::string("unknown conversion \"%") + c.conv + "\"";
        return false;
    }
}

// The marker is numbered after the push: the first bind is "?1", the second "?2", so markers match
// their place in `binds`.
void add_bind(DbStatement &out, DbBind value)
{
    out.binds.push_back(std::move(value));
    out.sql += '?';
    out.sql += std::to_string(out.binds.size());
}

// Every opening quote closes with itself, except "[", which closes with "]".
char closing_quote(char open) { return open == '[' ? ']' : open; }

} // namespace

// "user_id" and "-3.5e+2" pass. "1abc", ".", "1e" and "a b" do not. An identifier may not start
// with a digit, and a number needs at least one digit.
bool dbstatement_isplainword(const std::string &t)
{
    if (t.empty())
        return false;
    auto alpha = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; };
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (alpha(t[0])) {
        for (char ch : t)
            if (!alpha(ch) && !digit(ch))
                return false;
        return true;
    }
    size_t i = 0;
    if (t[i] == '+' || t[i] == '-')
        ++i;
    size_t digits = 0;
    while (i < t.size() && digit(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && digit(t[i]))
            ++i, ++digits;
    }
    if (!digits)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        size_t exp = 0;
        while (i < t.size() && digit(t[i]))
            ++i, ++exp;
        if (!exp)
            return false;
    }
    return i == t.size();
}

// A null name is quoted as the empty identifier. The name a"b becomes "a""b".
std::string dbstatement_quoteidentifier(const char *name)
{
    std::string q = "\"";
    for (const char *p = name ? name : ""; *p; ++p) {
        if (*p == '"')
            q += '"';
        q += *p;
    }
    q += '"';
    return q;
}

namespace {

// Walks the format once. `sql` gets the SQL with "?N" markers, and `text` gets what printf would
// print. Both get the same characters everywhere except where a value is bound.
bool translate(const char *format, DbArgs &args, DbStatement &out, std::string &error)
{
    if (!format) {
        error = "no statement";
        return false;
    }
    const char *p = format;
    while (*p) {
        char ch = *p;
        // A quoted literal or identifier: kept as written unless it holds a conversion, in which
        // case the whole of it, quotes gone, is one bound text.
        if (ch == '\'' || ch == '"' || ch == '`' || ch == '[') {
            // Inside a literal, `raw` is what `sql` gets if no value turns up, and `value` is the
            // content without its quotes, kept in case the literal becomes a bind.
            char close = closing_quote(ch);
            std::string raw(1, ch);   // the literal as SQL text (no conversions)
            std::string value;        // its content as a value
            bool has_conversion = false;
            bool closed = false;
            ++p;
            while (*p) {
                if (*p == close) {
                    // 'it''s' has the content it's. "]" is never doubled, so the first "]" always
                    // ends a bracketed name.
                    if (close != ']' && p[1] == close) { // a doubled quote stands for one
                        raw.append(2, close);
                        value += close;
                        p += 2;
                        continue;
                    }
                    ++p;
                    closed = true;
                    break;
                }
                // Conversions inside a literal are read at once, so a later "%%" or a doubled
                // quote in the same literal is still handled in order.
                if (*p == '%') {
                    ++p;
                    Conversion c;
                    if (!read_conversion(p, args, c, error))
                        return false;
                    raw += c.formatted; // only used when nothing but "%%" occurs
                    value += c.formatted;
                    if (c.conv != '%')
                        has_conversion = true;
                    continue;
                }
                raw += *p;
                value += *p;
                ++p;
            }
            // With "%s" given "ab", the literal '%s%%' becomes the single bind "ab%". The SQL gets
            // a bare "?1" with no quotes, while the printed text keeps 'ab%'.
            if (has_conversion) {
                if (!closed) {
                    error = "a quote around a value is never closed";
                    return false;
                }
                DbBind b;
                b.kind = DbBind::Text;
                b.text = value;
                add_bind(out, std::move(b));
                // The printed form shows the value inside its quotes, as printf would.
                out.text += ch;
                out.text += value;
                out.text += close;
            } else {
                // An unclosed literal with no conversion runs to the end of the format and is
                // copied without a closing quote.
                if (closed)
                    raw += close;
                out.sql += raw;
                out.text += raw;
            }
            continue;
        }
        // Comments are kept; a value inside one is read and dropped from the SQL.
        if ((ch == '-' && p[1] == '-') || (ch == '/' && p[1] == '*')) {
            bool line = ch == '-';
            out.sql.append(p, 2);
            out.text.append(p, 2);
            p += 2;
            while (*p) {
                if (line && *p == '\n') {
                    out.sql += '\n';
                    out.text += '\n';
                    ++p;
                    break;
                }
                if (!line && p[0] == '*' && p[1] == '/') {
                    out.sql += "*/";
                    out.text += "*/";
                    p += 2;
                    break;
                }
                // A value in a comment is still read from the arguments, so later conversions get
                // the right values. Only "%%" reaches the SQL, as "%".
                if (*p == '%') {
                    ++p;
                    Conversion c;
                    if (!read_conversion(p, args, c, error))
                        return false;
                    if (c.conv == '%')
                        out.sql += '%';
                    out.text += c.formatted;
                    continue;
                }
                out.sql += *p;
                out.text += *p;
                ++p;
            }
            continue;
        }
        if (ch == '%') {
            ++p;
            Conversion c;
            if (!read_conversion(p, args, c, error))
                return false;
            out.text += c.formatted;
            if (c.conv == '%') {
                out.sql += '%';
            } else if (c.text) {
                // "%s" given "name" becomes the SQL text name. Given "a b" or "x;y", the whole
                // statement is refused.
                if (!dbstatement_isplainword(c.formatted)) {
                    // The error shows at most 64 characters of the value, followed by "..." when
                    // it is longer.
                    std::string shown = c.formatted.substr(0, 64);
                    error = "the value \"" + shown + (c.formatted.size() > 64 ? "..." : "") +
                            "\" outside quotes is neither a plain name nor a number";
                    return false;
                }
                out.sql += c.formatted;
            } else {
                // Every other conversion outside quotes, numeric or "%p", is bound, never written
                // into the SQL.
                add_bind(out, c.value);
            }
            continue;
        }
        out.sql += ch;
        out.text += ch;
        ++p;
    }
    return true;
}

} // namespace

bool dbstatement_fromformat(const char *format, DbArgs &args, DbStatement &out, std::string &error)
{
    // `out` is cleared before the walk. On failure it is cleared again, so no partial SQL or binds
    // remain.
    out = DbStatement();
    error.clear();
    if (translate(format, args, out, error))
        return true;
    out = DbStatement();
    return false;
}
