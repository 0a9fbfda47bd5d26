// The JSON reader: a table-driven state machine over bytes (see jsonreader.h).
#include "core/formats/jsonreader.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

// Casts any function to the kernel's method type through a plain function pointer, so that
// constructors and methods of other signatures can be registered.
template <class F> inline method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

namespace {

// Character classes.
enum {
    // Each byte has one class; C_IGNORE and C_END lie outside the transition table's columns and
    // are dealt with before any lookup.
    C_SPACE, C_WHITE, C_LBRACE, C_RBRACE, C_LBRACKET, C_RBRACKET, C_COLON, C_COMMA, C_QUOTE, C_BACKSLASH,
    C_SLASH, C_PLUS, C_MINUS, C_POINT, C_ZERO, C_DIGIT, C_a, C_b, C_c, C_d, C_e, C_f, C_l, C_n, C_r, C_s,
    C_t, C_u, C_ABCDF, C_E, C_OTHER, NUM_CLASSES, C_IGNORE = 100, C_END = 101
};

// Next-state codes beyond the states 0..29.
enum {
    // A table value below 30 is the next state, X_ERROR stops the parse, and codes from 100 are
    // actions carried out by the switch in jsonreader_parse_len.
    X_ERROR = -1,
    A_BEGIN_OBJECT = 100, A_END_EMPTY, A_END_OBJECT, A_BEGIN_ARRAY, A_END_ARRAY, A_END_STRING, A_COMMA, A_COLON
};

constexpr int NUM_STATES = 30;
// A token buffer grown past this many bytes is freed when the parse returns instead of being kept.
constexpr t_atom_long kKeptToken = 65536;

// The lookup tables of the state machine, built once: states 0 to 29 are the rows, character
// classes the columns.
struct Tables {
    unsigned char cls[256];
    unsigned char plain[256]; // bytes a string takes as they are, in bulk
    unsigned char blank_state[NUM_STATES]; // states that stay put on blanks
    // State and class give the next state or an action code; every pair not set in the constructor
    // is X_ERROR.
    signed char next[NUM_STATES][NUM_CLASSES];
    Tables()
    {
        for (int b = 0; b < 256; b++) {
            int c = C_OTHER;
            // Control bytes other than tab, line feed and carriage return are skipped wherever
            // they appear, inside strings and numbers too.
            if (b == 0) c = C_END;
            else if ((b >= 1 && b <= 8) || b == 0x0B || b == 0x0C || (b >= 0x0E && b <= 0x1F)) c = C_IGNORE;
            else if (b == ' ') c = C_SPACE;
            else if (b == '\t' || b == '\n' || b == '\r') c = C_WHITE;
            else if (b == '{') c = C_LBRACE;
            else if (b == '}') c = C_RBRACE;
            else if (b == '[') c = C_LBRACKET;
            else if (b == ']') c = C_RBRACKET;
            else if (b == ':') c = C_COLON;
            else if (b == ',') c = C_COMMA;
            else if (b == '"') c = C_QUOTE;
            else if (b == '\\') c = C_BACKSLASH;
            else if (b == '/') c = C_SLASH;
            else if (b == '+') c = C_PLUS;
            else if (b == '-') c = C_MINUS;
            else if (b == '.') c = C_POINT;
            else if (b == '0') c = C_ZERO;
            else if (b >= '1' && b <= '9') c = C_DIGIT;
            else if (b == 'a') c = C_a;
            else if (b == 'b') c = C_b;
            else if (b == 'c') c = C_c;
            else if (b == 'd') c = C_d;
            else if (b == 'e') c = C_e;
            else if (b == 'f') c = C_f;
            else if (b == 'l') c = C_l;
            else if (b == 'n') c = C_n;
            else if (b == 'r') c = C_r;
            else if (b == 's') c = C_s;
            else if (b == 't') c = C_t;
            else if (b == 'u') c = C_u;
            else if (b == 'A' || b == 'B' || b == 'C' || b == 'D' || b == 'F') c = C_ABCDF;
            else if (b == 'E') c = C_E;
            cls[b] = (unsigned char)c;
        }
        // 0xA0 is kept out of the bulk string path so that the parse loop can decide, from the
        // bytes before it, whether it belongs to a UTF-8 sequence or is a blank (a blank inside a
        // string is an error).
        for (int b = 0; b < 256; b++)
            plain[b] = b >= 0x20 && b != '"' && b != '\\' && b != 0xA0;
        for (auto &row : next)
            for (auto &v : row) v = X_ERROR;
        auto set = [this](int s, int c, int v) { next[s][c] = (signed char)v; };
        auto blanks = [&](int s) { set(s, C_SPACE, s); set(s, C_WHITE, s); };
        // What may follow a complete number: a blank leads to state 9, while a closer or a comma
        // acts at once.
        auto ends = [&](int s) {
            set(s, C_SPACE, 9); set(s, C_WHITE, 9); set(s, C_RBRACE, A_END_OBJECT);
            set(s, C_RBRACKET, A_END_ARRAY); set(s, C_COMMA, A_COMMA);
        };
        auto hex = [&](int s, int to) {
            set(s, C_ZERO, to); set(s, C_DIGIT, to);
            for (int c : {C_a, C_b, C_c, C_d, C_e, C_f, C_ABCDF, C_E}) set(s, c, to);
        };
        // A state where a value may start; only the state after '[' also takes ']' for an empty
        // array.
        auto value = [&](int s, bool closer) {
            blanks(s);
            set(s, C_LBRACE, A_BEGIN_OBJECT); set(s, C_LBRACKET, A_BEGIN_ARRAY);
            if (closer) set(s, C_RBRACKET, A_END_ARRAY);
            set(s, C_QUOTE, 3); set(s, C_MINUS, 20); set(s, C_ZERO, 21); set(s, C_DIGIT, 22);
            set(s, C_f, 13); set(s, C_n, 17); set(s, C_t, 10);
        };
        // The top-level value must be an object or an array.
        blanks(0); set(0, C_LBRACE, A_BEGIN_OBJECT); set(0, C_LBRACKET, A_BEGIN_ARRAY);
        // State 1 follows '{': an empty object's '}' or a key's opening quote.
        blanks(1); set(1, C_RBRACE, A_END_EMPTY); set(1, C_QUOTE, 3);
        value(2, true);
        // State 3 is inside a string: every class stays there except the quote, the backslash, and
        // a raw tab, line feed or carriage return, which is an error.
        for (int c = 0; c < NUM_CLASSES; c++) set(3, c, 3);
        set(3, C_QUOTE, A_END_STRING); set(3, C_BACKSLASH, 4); set(3, C_WHITE, X_ERROR);
        // State 4 follows a backslash; 'u' starts the four hex digits of states 5 to 8.
        for (int c : {C_QUOTE, C_BACKSLASH, C_SLASH, C_b, C_f, C_n, C_r, C_t}) set(4, c, 3);
        set(4, C_u, 5);
        hex(5, 6); hex(6, 7); hex(7, 8); hex(8, 3);
        // State 9 follows a complete value; the letters of true, false and null run through states
        // 10 to 19 and end there too.
        blanks(9); set(9, C_RBRACE, A_END_OBJECT); set(9, C_RBRACKET, A_END_ARRAY); set(9, C_COMMA, A_COMMA);
        set(10, C_r, 11); set(11, C_u, 12); set(12, C_e, 9);
        set(13, C_a, 14); set(14, C_l, 15); set(15, C_s, 16); set(16, C_e, 9);
        set(17, C_u, 18); set(18, C_l, 19); set(19, C_l, 9);
        set(20, C_ZERO, 21); set(20, C_DIGIT, 22);
        // Number states: 20 after a minus, 21 after a leading zero (so "01" fails), 22 in integer
        // digits, 23 in fraction digits, 24 after the exponent letter, 25 after its sign, 26 in
        // its digits.
        ends(21); set(21, C_POINT, 23);
        ends(22); set(22, C_POINT, 23); set(22, C_ZERO, 22); set(22, C_DIGIT, 22); set(22, C_e, 24); set(22, C_E, 24);
        ends(23); set(23, C_ZERO, 23); set(23, C_DIGIT, 23); set(23, C_e, 24); set(23, C_E, 24);
        set(24, C_PLUS, 25); set(24, C_MINUS, 25); set(24, C_ZERO, 26); set(24, C_DIGIT, 26);
        set(25, C_ZERO, 26); set(25, C_DIGIT, 26);
        ends(26); set(26, C_ZERO, 26); set(26, C_DIGIT, 26);
        // State 27 follows a key and takes only the colon.
        blanks(27); set(27, C_COLON, A_COLON);
        // State 28 follows a colon or an array comma and has no ']', so "[1,]" fails.
        value(28, false);
        // State 29 follows a comma in an object and takes only a key's quote, so a comma just
        // before '}' fails.
        blanks(29); set(29, C_QUOTE, 3);
        // The states that stay put on blanks (0, 1, 2, 9, 27, 28 and 29) get the bulk blank
        // skipping in the parse loop.
        for (int st = 0; st < NUM_STATES; st++)
            blank_state[st] = next[st][C_SPACE] == st && next[st][C_WHITE] == st;
    }
};

// Built on first use; a function-local static is initialised only once, even when threads reach it
// together.
const Tables &tables()
{
    static const Tables t;
    return t;
}

// The final state of a parse stopped by the nesting bound.
constexpr t_atom_long kTooDeep = -10;

bool is_number_state(t_atom_long s) { return s >= 20 && s <= 26; }

// Names by mode number for error messages; numbers outside 0 to 9 give "unknown".
const char *mode_name(t_atom_long mode)
{
    static const char *names[] = {"unknown", "done", "dictionary", "key", "string", "dictvalue", "value", "number", "string", "array"};
    return (mode >= 0 && mode <= 9) ? names[mode] : "unknown";
}

// The parse stack. Entries are plain records owned by the reader and reused between parses.
struct Entry {
    t_atom_long mode = 0;
    std::vector<t_atom> atoms;
};

// Entries below depth are live; those above it are kept for reuse, along with the capacity of
// their atom vectors.
struct Stack {
    std::vector<Entry> entries; // [0] is the bottom (done) entry
    size_t depth = 0;
    // The text around where the last parse stopped (up to 64 bytes before it and the byte itself),
    // copied when the parse returns: the caller's text may be gone when the error is asked for.
    std::string around;
    Entry *top() { return depth ? &entries[depth - 1] : nullptr; }
    Entry *below() { return depth > 1 ? &entries[depth - 2] : nullptr; }
    // Grows the vector only when deeper than any earlier parse reached. The returned reference,
    // and any pointer from top or below, holds only until the next push, which may move the
    // entries.
    Entry &push(t_atom_long mode)
    {
        if (entries.size() <= depth) entries.emplace_back();
        Entry &e = entries[depth++];
        e.mode = mode;
        e.atoms.clear();
        if (e.atoms.capacity() < 4) e.atoms.reserve(4);
        return e;
    }
};

t_noxclass *s_reader_class = nullptr;
t_noxclass *s_entry_class = nullptr;

// The reader's stack field is typed as a linked list but holds the Stack made in jsonreader_new.
Stack *stack_of(t_jsonreader *x) { return reinterpret_cast<Stack *>(x->stack); }

bool live(t_jsonreader *x) { return x && x->ob.o_magic == OB_MAGIC && x->ob.o_messlist; }

// The pointer is cleared before the free, so the atom does not keep it; an object whose magic or
// message list fails the check is not freed.
void free_atom_object(t_atom &a)
{
    if (a.type == atomtype_obj && a.value.w_obj) {
        t_object *o = a.value.w_obj;
        a.value.w_obj = nullptr;
        if (o->o_magic == OB_MAGIC && o->o_messlist)
            object_free(o);
    }
}

// Frees the objects held by every live entry, and with them the dictionaries and arrays being
// built, then empties the stack.
void free_stack_values(Stack *st)
{
    for (size_t i = 0; i < st->depth; i++) {
        for (t_atom &a : st->entries[i].atoms) free_atom_object(a);
        st->entries[i].atoms.clear();
    }
    st->depth = 0;
}

// Room for `n` more bytes and a terminating zero in the token buffer.
bool token_room(t_jsonreader *x, t_atom_long n)
{
    // Keeps 8 spare bytes beyond n and doubles the size until they fit: with 8192 bytes, 8190 used
    // and n = 10, 2 < 18, so the buffer becomes 16384. When realloc fails, the old buffer stays.
    if (x->tokensize - x->tokenlen >= n + 8) [[likely]]
        return true;
    t_atom_long size = x->tokensize * 2;
    while (size - x->tokenlen < n + 8) size *= 2;
    char *b = static_cast<char *>(realloc(x->token, (size_t)size));
    if (!b) return false;
    x->token = b;
    x->tokensize = size;
    return true;
}

inline void token_append(t_jsonreader *x, char c)
{
    // A byte that finds no room is dropped without notice.
    if (token_room(x, 1)) x->token[x->tokenlen++] = c;
}

inline void token_append(t_jsonreader *x, const unsigned char *p, t_atom_long n)
{
    if (!token_room(x, n)) return;
    memcpy(x->token + x->tokenlen, p, (size_t)n);
    x->tokenlen += n;
}

// A symbol key from a key atom; a string object is freed. Separator and dollar spellings become
// the symbol of their text, so that no value is ever stored without a key.
t_symbol *key_from_atom(t_atom *a)
{
    char buf[64];
    switch (a->type) {
    case atomtype_sym: return a->value.w_sym;
    case atomtype_obj:
        // Relies on string_toatom leaving a symbol in the atom when it answers nonzero; otherwise
        // the string object is freed and no key is made.
        if (string_toatom(a)) return a->value.w_sym;
        free_atom_object(*a);
        return nullptr;
    case atomtype_semicolon: return gensym(";");
    case atomtype_comma: return gensym(",");
    case atomtype_dollar:
        // A dollar atom of 3 gives the key "$3".
        snprintf(buf, sizeof(buf), "$%lld", (long long)a->value.w_long);
        return gensym(buf);
    case atomtype_dollsym: {
        if (!a->value.w_sym) return nullptr;
        std::string s = "$";
        s += a->value.w_sym->name;
        return gensym(s.c_str());
    }
    default: return nullptr;
    }
}

bool make_string_atom(t_jsonreader *x, t_atom *out, bool key)
{
    // A zero is appended for the C-string calls below and then left out of tokenlen.
    token_append(x, 0);
    x->tokenlen--;
    const char *t = x->token;
    t_atom_long n = x->tokenlen;
    if (key) {
        // A key is always the symbol of its text, whatever the text spells (see key_from_atom).
        out->type = atomtype_sym;
        out->value.w_sym = gensym(t);
        return out->value.w_sym != nullptr;
    }
    if (!x->escaped) {
        if (n == 1 && t[0] == ';') { out->type = atomtype_semicolon; out->value.w_long = 0; return true; }
        if (n == 1 && t[0] == ',') { out->type = atomtype_comma; out->value.w_long = 0; return true; }
        // "$3" gives a dollar atom of 3, "$3x" a dollsym of "3x", and "$34" (second digit 1 to 9)
        // falls through to a string object.
        if (n >= 2 && t[0] == '$' && t[1] >= '1' && t[1] <= '9') {
            if (n == 2) { out->type = atomtype_dollar; out->value.w_long = t[1] - '0'; return true; }
            if (!(t[2] >= '1' && t[2] <= '9')) { out->type = atomtype_dollsym; out->value.w_sym = gensym(t + 1); return true; }
        }
    }
    // Any other value string becomes a new string object, owned by the tree it goes into.
    t_string *s = string_new(t);
    if (!s) return false;
    out->type = atomtype_obj;
    out->value.w_obj = &s->ob;
    return true;
}

// Exact powers of ten a double holds.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// An integer of the grammar's form (-?digits). Out of range saturates, as strtoll does.
t_atom_long convert_long(const char *b, const char *e)
{
    bool neg = b < e && *b == '-';
    const char *p = b + (neg ? 1 : 0);
    unsigned long long v = 0;
    // Up to 18 digits cannot overflow, since 10^18 is below 2^63; longer runs go to from_chars,
    // which reads the sign itself. "9223372036854775808" has 19 digits and saturates to LLONG_MAX.
    if (e - p <= 18) {
        for (; p < e; p++) v = v * 10 + (unsigned)(*p - '0');
        return neg ? -(t_atom_long)v : (t_atom_long)v;
    }
    long long r = 0;
    auto res = std::from_chars(b, e, r);
    if (res.ec == std::errc::result_out_of_range) r = neg ? LLONG_MIN : LLONG_MAX;
    return (t_atom_long)r;
}

// A number of the grammar's float form. The common case (at most 19 digits, a value below 2^53
// and a decimal exponent within ±22) is exact with one multiplication or division of two exact
// doubles; everything else goes to the library's correctly rounded conversion.
double convert_float(const char *b, const char *e)
{
    const char *p = b;
    bool neg = p < e && *p == '-';
    if (neg) p++;
    unsigned long long m = 0;
    int digits = 0, frac = 0;
    for (; p < e && *p >= '0' && *p <= '9'; p++, digits++) m = m * 10 + (unsigned)(*p - '0');
    if (p < e && *p == '.') {
        for (p++; p < e && *p >= '0' && *p <= '9'; p++, digits++, frac++) m = m * 10 + (unsigned)(*p - '0');
    }
    int exp = 0;
    // More than 19 digits could overflow m, so they go to the library conversion.
    bool ok = digits > 0 && digits <= 19;
    if (ok && p < e && (*p == 'e' || *p == 'E')) {
        p++;
        bool eneg = p < e && *p == '-';
        if (p < e && (*p == '-' || *p == '+')) p++;
        if (p == e) ok = false;
        for (; p < e && *p >= '0' && *p <= '9'; p++) {
            exp = exp * 10 + (*p - '0');
            // Exponents above 10000 go to the library, which answers infinity or zero.
            if (exp > 10000) { ok = false; break; }
        }
        if (eneg) exp = -exp;
    }
    if (ok && p == e) {
        // For "12.5e1": m = 125, frac = 1 and exp = 1, so e10 = 0 and the result is 125.0.
        int e10 = exp - frac;
        // A zero mantissa keeps its sign whatever the exponent.
        if (m == 0) return neg ? -0.0 : 0.0;
        // Both m and 10^|e10| are exact doubles here, so the single operation rounds only once.
        if (m <= (1ULL << 53) && e10 >= -22 && e10 <= 22) {
            double v = (double)m;
            v = e10 < 0 ? v / kPow10[-e10] : v * kPow10[e10];
            return neg ? -v : v;
        }
    }
    // The slow path rereads the whole text, sign included.
    double v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc()) {
        // Out of range: the C library's answer (infinity or zero), from a terminated copy.
        std::string copy(b, e);
        v = strtod(copy.c_str(), nullptr);
    }
    return v;
}

// A number in its plain form at `pos` (-?(0|[1-9][0-9]*)(.[0-9]+)?) ended by a blank, a comma or
// a closer, as most numbers are: its end and its value, converted in the same pass (as
// convert_long and convert_float would). False for any other form (exponents, a bare point,
// leading zeros, a number at the text's end, a control byte inside), which the state machine
// then reads byte by byte.
bool plain_number(const unsigned char *t, t_atom_long pos, t_atom_long length, t_atom_long &end, t_atom &out)
{
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    t_atom_long p = pos;
    const bool neg = p < length && t[p] == '-';
    if (neg) p++;
    if (p >= length) return false;
    unsigned long long m = 0;
    int digits = 0, frac = 0;
    // A leading zero takes only itself: in "0123" the next byte is '1', which is no terminator, so
    // the table path reports the error.
    if (t[p] == '0') {
        p++;
        digits = 1;
    } else if (t[p] >= '1' && t[p] <= '9') {
        for (; p < length && digit(t[p]); p++, digits++) m = m * 10 + (unsigned)(t[p] - '0');
    } else {
        return false;
    }
    bool fraction = false;
    if (p < length && t[p] == '.') {
        for (p++; p < length && digit(t[p]); p++, digits++, frac++) m = m * 10 + (unsigned)(t[p] - '0');
        // "1." has no fraction digits and goes to the state machine.
        if (!frac) return false;
        fraction = true;
    }
    // A number needs its terminator inside the text, so a number at the very end is read byte by
    // byte.
    if (p >= length) return false;
    switch (t[p]) {
    case ',': case ']': case '}': case ' ': case '\n': case '\r': case '\t': break;
    default: return false;
    }
    // end is the terminator, which the caller then reads as the next byte.
    end = p;
    const char *b = reinterpret_cast<const char *>(t + pos), *e = reinterpret_cast<const char *>(t + p);
    if (!fraction) {
        out.type = atomtype_long;
        // 18 digits or fewer fit m exactly; digits here also counts a leading zero and the
        // fraction digits.
        out.value.w_long = digits <= 18 ? (neg ? -(t_atom_long)m : (t_atom_long)m) : convert_long(b, e);
    } else {
        out.type = atomtype_float;
        // For "-0.25": m = 25 and frac = 2, so 25 / 100 = 0.25, negated to -0.25.
        if (digits <= 19 && m <= (1ULL << 53) && frac <= 22) {
            double v = m ? (double)m / kPow10[frac] : 0.0;
            out.value.w_float = neg ? -v : v;
        } else {
            out.value.w_float = convert_float(b, e);
        }
    }
    return true;
}

// The number that ended in `state`: its text is text[start, end) when it was contiguous, else
// the token (control bytes inside a number are skipped).
bool end_number(t_atom_long state, Stack *st, const char *b, const char *e)
{
    t_atom a;
    // States 21 and 22 end integers; any other number state is converted as a float.
    if (state == 21 || state == 22) {
        a.type = atomtype_long;
        a.value.w_long = convert_long(b, e);
    } else {
        a.type = atomtype_float;
        a.value.w_float = convert_float(b, e);
    }
    Entry *top = st->top();
    if (!top) return false;
    // The number goes into the top entry before the byte that ended it acts on the stack.
    top->atoms.push_back(a);
    return true;
}

// Pops the top entry, which must have `mode`; hands its value on. False on failure.
bool pop(t_jsonreader *x, Stack *st, t_atom_long mode)
{
    Entry *e = st->top();
    if (!e || e->mode != mode) return false;
    Entry *below = st->below();
    switch (mode) {
    case JSON_MODE_KEY:
        // The key is kept in x->key for the colon action and for error messages.
        x->key = e->atoms.empty() ? nullptr : key_from_atom(&e->atoms[0]);
        break;
    case JSON_MODE_DICTVALUE: {
        // The entry below a DICTVALUE is the DICTIONARY entry whose first atom is the dictionary;
        // atom 0 of the DICTVALUE is the key and atom 1 the value.
        if (!below || below->atoms.empty() || below->atoms[0].type != atomtype_obj) {
            post("jsonreader_pop: MODE_OBJECT: e1 is not an obj!");
            return false;
        }
        t_dictionary *d = reinterpret_cast<t_dictionary *>(below->atoms[0].value.w_obj);
        t_symbol *key = e->atoms.empty() ? nullptr : key_from_atom(&e->atoms[0]);
        t_atom v;
        if (e->atoms.size() >= 2) v = e->atoms[1];
        else { v.type = atomtype_none; v.value.w_long = 0; }
        // A pair whose key cannot be made loses its value, and the pop still succeeds; a failed
        // append with a key stops the parse. In both cases the value object is freed and the entry
        // popped.
        if (!key || dictionary_appendatom_flags(d, key, &v, 0) != NOX_ERR_NONE) {
            if (e->atoms.size() >= 2) free_atom_object(e->atoms[1]);
            e->atoms.clear();
            st->depth--;
            return key != nullptr ? false : true;
        }
        break;
    }
    case JSON_MODE_DICTIONARY:
        // The dictionary atom moves down to the entry below: the DONE entry, an ARRAY entry, or a
        // DICTVALUE entry, where it becomes atom 1.
        if (e->atoms.size() != 1) post("jsonreader_pop: MODE_DICTIONARY: argc not 1! (%ld)", (long)e->atoms.size());
        if (!below) return false;
        for (t_atom &a : e->atoms) below->atoms.push_back(a);
        break;
    case JSON_MODE_ARRAY: {
        if (!below) return false;
        // The array takes the entry's atoms; with FREECHILDREN set, freeing the array frees the
        // objects inside it. On failure the atoms stay in the entry and are freed with the stack.
        t_atomarray *arr = atomarray_new((t_atom_long)e->atoms.size(), e->atoms.empty() ? nullptr : e->atoms.data());
        if (!arr || arr->count != (t_atom_long)e->atoms.size()) {
            if (arr) object_free(arr);
            return false;
        }
        atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
        t_atom a;
        a.type = atomtype_obj;
        a.value.w_obj = &arr->ob;
        below->atoms.push_back(a);
        break;
    }
    default: break;
    }
    e->atoms.clear();
    st->depth--;
    return true;
}

bool begin_object(t_jsonreader *x, Stack *st)
{
    (void)x;
    // Pushes the DICTIONARY entry holding the new dictionary, then a KEY entry for the first key;
    // e is not used after the second push, which may move it.
    t_dictionary *d = dictionary_new();
    if (!d) return false;
    dictionary_readonly(d, 1);
    Entry &e = st->push(JSON_MODE_DICTIONARY);
    t_atom a;
    a.type = atomtype_obj;
    a.value.w_obj = &d->ob;
    e.atoms.push_back(a);
    st->push(JSON_MODE_KEY);
    return true;
}

// Whether a byte 0xA0 at `pos` continues a UTF-8 sequence.
bool continues_utf8(const unsigned char *t, t_atom_long pos)
{
    // A byte 0xA0 has the form of a UTF-8 continuation byte and counts as one when a lead byte
    // before it still expects bytes: "à" is C3 A0 and continues, while 0xA0 after an ASCII letter
    // does not and is read as a blank.
    auto lead = [](unsigned char c) { return c >= 0xC0 && c <= 0xF7; };
    auto cont = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
    if (pos >= 1 && lead(t[pos - 1])) return true;
    if (pos >= 2 && cont(t[pos - 1]) && t[pos - 2] >= 0xE0 && t[pos - 2] <= 0xF7) return true;
    if (pos >= 3 && cont(t[pos - 1]) && cont(t[pos - 2]) && t[pos - 3] >= 0xF0 && t[pos - 3] <= 0xF7) return true;
    return false;
}

void append_utf8(t_jsonreader *x, unsigned cp)
{
    // U+00E9 becomes C3 A9, and U+20AC becomes E2 82 AC.
    if (cp < 0x80) token_append(x, (char)cp);
    else if (cp < 0x800) {
        token_append(x, (char)(0xC0 | (cp >> 6)));
        token_append(x, (char)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        token_append(x, (char)(0xE0 | (cp >> 12)));
        token_append(x, (char)(0x80 | ((cp >> 6) & 0x3F)));
        token_append(x, (char)(0x80 | (cp & 0x3F)));
    } else {
        token_append(x, (char)(0xF0 | (cp >> 18)));
        token_append(x, (char)(0x80 | ((cp >> 12) & 0x3F)));
        token_append(x, (char)(0x80 | ((cp >> 6) & 0x3F)));
        token_append(x, (char)(0x80 | (cp & 0x3F)));
    }
}

constexpr unsigned kReplacement = 0xFFFD;
bool is_high_surrogate(unsigned cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool is_low_surrogate(unsigned cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

// A high surrogate waiting for its low half is written as U+FFFD when anything else follows.
inline void flush_surrogate(t_jsonreader *x, unsigned &pending)
{
    if (pending) [[unlikely]] {
        append_utf8(x, kReplacement);
        pending = 0;
    }
}

// A \u escape's code unit: a high surrogate followed by a low one makes one code point; a
// surrogate without its partner becomes U+FFFD.
void escaped_unit(t_jsonreader *x, unsigned cp, unsigned &pending)
{
    if (pending && is_low_surrogate(cp)) {
        append_utf8(x, 0x10000 + ((pending - 0xD800) << 10) + (cp - 0xDC00));
        pending = 0;
        return;
    }
    flush_surrogate(x, pending);
    // A high surrogate waits in pending; a lone low surrogate becomes U+FFFD.
    if (is_high_surrogate(cp)) pending = cp;
    else append_utf8(x, is_low_surrogate(cp) ? kReplacement : cp);
}

// Reads four hex characters; OR with 0x20 lowers a letter, so "00E9" and "00e9" both give 0xE9.
unsigned hex_value(const char *h)
{
    unsigned v = 0;
    for (int i = 0; i < 4; i++) {
        char c = h[i];
        v = v * 16 + (unsigned)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

// Line counting: a line feed, a carriage return, or the pair of them ends a line; the count of
// characters starts again. Whether the byte at `pos` was a line end.
inline bool line_end(t_jsonreader *x, const unsigned char *t, t_atom_long pos, t_atom_long &charcount)
{
    // A carriage return followed by a line feed counts as one line; each of the two bytes still
    // resets charcount to 1 and records linestart.
    unsigned char b = t[pos];
    if (b != '\n' && b != '\r')
        return false;
    charcount = 1;
    x->linestart = pos;
    if (!(b == '\n' && pos > 0 && t[pos - 1] == '\r'))
        x->line++;
    return true;
}

} // namespace

// Builds the tables before any parse and registers both classes once; later calls return at once.
void jsonreader_initclass(void)
{
    if (s_reader_class)
        return;
    (void)tables();
    t_noxclass *c = class_new("jsonreader", M(jsonreader_new), M(jsonreader_free), (t_atom_long)sizeof(t_jsonreader), nullptr, 0);
    t_noxclass *ec = class_new("jsonreader_stack_entry", nullptr, nullptr, (t_atom_long)sizeof(t_jsonreader_stack_entry), nullptr, 0);
    if (!c)
        return;
    s_reader_class = c;
    s_entry_class = ec;
    const int P = atomtype_private;
    class_addmethod(c, M(jsonreader_parse), "parse", P, 0);
    class_addmethod(c, M(jsonreader_parse_len), "parse_len", P, 0);
    class_addmethod(c, M(jsonreader_errorstring), "errorstring", P, 0);
    class_register(gensym("nobox"), c);
    if (ec)
        class_register(gensym("nobox"), ec);
}

t_jsonreader *jsonreader_new(void)
{
    // The class is created on first use.
    if (!s_reader_class)
        jsonreader_initclass();
    if (!s_reader_class)
        return nullptr;
    t_jsonreader *x = static_cast<t_jsonreader *>(object_alloc(s_reader_class));
    if (!x)
        return nullptr;
    x->text = nullptr;
    x->size = x->pos = 0;
    x->state = 0;
    x->result = 0;
    // When the Stack cannot be made, the reader is freed and null is answered.
    x->stack = reinterpret_cast<struct _linklist *>(new (std::nothrow) Stack);
    x->key = nullptr;
    x->token = nullptr;
    x->tokensize = x->tokenlen = 0;
    x->escaped = 0;
    x->line = x->charcount = 1;
    x->linestart = 0;
    x->finalmode = -1;
    if (!x->stack) {
        object_free(x);
        return nullptr;
    }
    return x;
}

// Frees the stack, with any values still in it, and the token buffer.
void jsonreader_free(t_jsonreader *x)
{
    if (!x)
        return;
    if (Stack *st = stack_of(x)) {
        free_stack_values(st);
        delete st;
    }
    x->stack = nullptr;
    free(x->token);
    x->token = nullptr;
}

t_noxerr jsonreader_parse(t_jsonreader *x, const char *text, t_atom *out)
{
    if (!text || !out)
        return NOX_ERR_GENERIC;
    // The length counts the terminating zero, which jsonreader_parse_len drops again.
    return jsonreader_parse_len(x, text, (t_atom_long)strlen(text) + 1, out);
}

t_noxerr jsonreader_parse_len(t_jsonreader *x, const char *text, t_atom_long length, t_atom *out)
{
    if (!live(x) || !text || !out || !x->stack)
        return NOX_ERR_GENERIC;
    // The tree read here is made together and is mostly freed together: its records are carved
    // from shared chunks (one allocation per chunk, each record beside the one made before it).
    nox_kernel_internal::SysmemCarving carving;
    const Tables &T = tables();
    Stack *st = stack_of(x);
    // Values left from a previous parse are freed before this one starts.
    free_stack_values(st);
    st->around.clear();
    if (length < 0) length = 0;
    // One trailing zero is dropped; a zero inside the text stops the parse where it stands.
    if (length > 0 && text[length - 1] == 0) length--;
    x->text = text;
    x->size = length;
    x->pos = 0;
    x->state = 0;
    x->result = 0;
    x->key = nullptr;
    x->line = 1;
    x->charcount = 1;
    x->linestart = 0;
    x->escaped = 0;
    // The token buffer is kept between parses (up to kKeptToken bytes).
    x->tokenlen = 0;
    // The buffer starts at 8192 bytes on the first parse, or after a large buffer was freed.
    if (!x->token) {
        x->tokensize = 8192;
        x->token = static_cast<char *>(malloc((size_t)x->tokensize));
    }
    if (!x->token) {
        x->tokensize = 0;
        x->result = -1;
        x->finalmode = -1;
        return NOX_ERR_GENERIC;
    }
    // The DONE entry at the bottom receives the top-level value.
    st->push(JSON_MODE_DONE);

    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    char hexdigits[5] = {0, 0, 0, 0, 0};
    t_atom_long state = 0;
    bool failed = false;
    t_atom_long pos = 0;
    t_atom_long numstart = 0; // where the current number's text starts
    bool numsplit = false;    // a skipped byte split the number: its text is in the token
    unsigned pending = 0;     // a high surrogate waiting for its low half
    // A local copy of the column, written back when the loop ends.
    t_atom_long charcount = x->charcount;
    long nesting = 0; // open objects and arrays, bounded by JSONREADER_MAXDEPTH
    for (; pos < length; pos++) {
        // Runs that need no state change are taken in bulk: the bytes of a string, blanks
        // between values, and the digits of a number.
        if (state == 3) {
            // The bytes from pos that need no state change are copied in one piece; the byte that
            // stops the run is read below.
            t_atom_long run = pos;
            while (run < length && T.plain[t[run]]) run++;
            if (run > pos) {
                // Plain bytes after a high surrogate leave it unpaired, so it becomes U+FFFD
                // first.
                flush_surrogate(x, pending);
                token_append(x, t + pos, run - pos);
                charcount += run - pos;
                pos = run;
                if (pos >= length) break;
            }
        } else if (T.blank_state[state]) {
            // Spaces and tabs advance the column; line ends restart it.
            for (; pos < length; pos++) {
                unsigned char b = t[pos];
                if (b == ' ' || b == '\t') charcount++;
                else if (!line_end(x, t, pos, charcount)) break;
            }
            if (pos >= length) break;
        } else if (state == 22 || state == 23 || state == 26) {
            // Digits are copied to the token only when a skipped byte has split the number;
            // otherwise the number is read from the text later.
            t_atom_long run = pos;
            while (run < length && t[run] >= '0' && t[run] <= '9') run++;
            if (run > pos) {
                if (numsplit) token_append(x, t + pos, run - pos);
                charcount += run - pos;
                pos = run;
                if (pos >= length) break;
            }
        }
        // Numbers in their plain form, where a value may start, are read in one step, and so are
        // the runs of them in an array (the comma and blanks between them included); the state
        // is then the one after a value, as the byte-by-byte reading would leave it.
        if ((state == 28 || state == 2) && ((t[pos] >= '0' && t[pos] <= '9') || t[pos] == '-')) {
            Entry *top = st->top();
            const bool array = top && top->mode == JSON_MODE_ARRAY;
            t_atom_long end = 0;
            t_atom a;
            while (top && plain_number(t, pos, length, end, a)) {
                top->atoms.push_back(a);
                charcount += end - pos;
                pos = end;
                state = 9;
                // In an array the comma's action only sets state 28, so skipping the comma here
                // leaves the stack as the table path would.
                if (!array || t[pos] != ',') break;
                t_atom_long q = pos + 1;
                while (q < length && t[q] == ' ') q++;
                if (q >= length || !((t[q] >= '0' && t[q] <= '9') || t[q] == '-')) break;
                charcount += q - pos;
                pos = q;
                state = 28;
            }
            if (pos >= length) break;
        }
        unsigned char b = t[pos];
        charcount++;
        // A zero byte ends the loop; the state check afterwards decides whether the value was
        // complete.
        if (b == 0) break;
        int c = T.cls[b];
        // A lone 0xA0 acts as a blank.
        if (b == 0xA0 && !continues_utf8(t, pos)) c = C_WHITE;
        if (c == C_IGNORE) {
            // A control byte inside a number moves the number's text to the token, so that the
            // digits on both sides join: "12", a control byte, then "3" read as 123.
            if (is_number_state(state) && !numsplit) {
                numsplit = true;
                x->tokenlen = 0;
                token_append(x, t + numstart, pos - numstart);
            }
            continue;
        }
        // Bytes ignored above do not reach the line count.
        line_end(x, t, pos, charcount);
        int next = T.next[state][c];
        // Leaving a number state converts the number before the byte that ended it acts, so that a
        // closer or a comma finds the number in the top entry.
        if (is_number_state(state) && !is_number_state(next)) {
            bool ended;
            if (numsplit) {
                token_append(x, 0);
                x->tokenlen--;
                ended = end_number(state, st, x->token, x->token + x->tokenlen);
            } else
                ended = end_number(state, st, text + numstart, text + pos);
            if (!ended) { failed = true; break; }
            // For "12x", 12 is stored and state -1 then reports a syntax error in the current
            // mode.
            if (next == X_ERROR) { state = -1; failed = true; break; }
        }
        if (next == X_ERROR) { failed = true; break; }
        if (next < NUM_STATES) {
            // Token text of strings and numbers.
            if (next == 3) {
                if (state == 3) {
                    flush_surrogate(x, pending);
                    token_append(x, (char)b);
                } else if (state == 4) {
                    char ch = (char)b;
                    switch (b) {
                    case 'b': ch = '\b'; break;
                    case 'f': ch = '\f'; break;
                    case 'n': ch = '\n'; break;
                    case 'r': ch = '\r'; break;
                    case 't': ch = '\t'; break;
                    default: break;
                    }
                    flush_surrogate(x, pending);
                    token_append(x, ch);
                } else if (state == 8) {
                    hexdigits[3] = (char)b;
                    escaped_unit(x, hex_value(hexdigits), pending);
                    x->escaped = 1;
                } else {
                    x->tokenlen = 0;
                    x->escaped = 0;
                    pending = 0;
                }
            } else if (next >= 5 && next <= 8) {
                // The first three hex digits are kept as states 6, 7 and 8 are entered; the fourth
                // arrives on the return to state 3.
                if (next >= 6) hexdigits[next - 6] = (char)b;
            } else if (is_number_state(next)) {
                // A number starts here; its text is later read from numstart unless it gets split.
                if (!is_number_state(state)) {
                    numstart = pos;
                    numsplit = false;
                } else if (numsplit)
                    token_append(x, (char)b);
            }
            state = next;
            continue;
        }
        // Actions.
        bool ok = true;
        Entry *top = st->top();
        // On failure the state names the character that could not be placed.
        t_atom_long failstate = state;
        switch (next) {
        case A_END_EMPTY: failstate = -9; break;
        case A_END_OBJECT: failstate = -7; break;
        case A_END_ARRAY: failstate = -5; break;
        case A_BEGIN_OBJECT: failstate = -8; break;
        case A_BEGIN_ARRAY: failstate = -6; break;
        case A_END_STRING: failstate = -4; break;
        case A_COMMA: failstate = -3; break;
        case A_COLON: failstate = -2; break;
        default: break;
        }
        // Nesting bound: outside text gets a fixed limit (its values would be written back by the
        // recursive writer, and other readers of such files expect sane depths).
        if (next == A_BEGIN_OBJECT || next == A_BEGIN_ARRAY) {
            if (++nesting > JSONREADER_MAXDEPTH) { state = kTooDeep; failed = true; break; }
        } else if (next == A_END_EMPTY || next == A_END_OBJECT || next == A_END_ARRAY) {
            // An empty object's '}' also closes a level, just as the other two closers do.
            --nesting;
        }
        switch (next) {
        case A_BEGIN_OBJECT: ok = begin_object(x, st); state = 1; break;
        // "{}" pops the empty KEY entry and then the DICTIONARY entry.
        case A_END_EMPTY: ok = pop(x, st, JSON_MODE_KEY) && pop(x, st, JSON_MODE_DICTIONARY); state = 9; break;
        // "[1}" fails here with -7: the top entry is the array, so the DICTVALUE pop finds the
        // wrong mode.
        case A_END_OBJECT: ok = pop(x, st, JSON_MODE_DICTVALUE) && pop(x, st, JSON_MODE_DICTIONARY); state = 9; break;
        case A_BEGIN_ARRAY: st->push(JSON_MODE_ARRAY); state = 2; break;
        case A_END_ARRAY: ok = pop(x, st, JSON_MODE_ARRAY); state = 9; break;
        case A_END_STRING: {
            t_atom a;
            flush_surrogate(x, pending);
            // A string is a key when the top entry is KEY, and a value under DICTVALUE or ARRAY;
            // under any other mode it fails.
            if (!top || !make_string_atom(x, &a, top->mode == JSON_MODE_KEY)) { ok = false; break; }
            top->atoms.push_back(a);
            if (top->mode == JSON_MODE_KEY) state = 27;
            else if (top->mode == JSON_MODE_DICTVALUE || top->mode == JSON_MODE_ARRAY) state = 9;
            else ok = false;
            break;
        }
        case A_COMMA:
            // An array comma just waits for the next value; an object comma stores the finished
            // pair and opens a KEY entry for the next key.
            if (top && top->mode == JSON_MODE_ARRAY) state = 28;
            else if (top && top->mode == JSON_MODE_DICTVALUE) {
                ok = pop(x, st, JSON_MODE_DICTVALUE);
                if (ok) st->push(JSON_MODE_KEY);
                state = 29;
            } else ok = false;
            break;
        case A_COLON: {
            // The KEY pop sets x->key, which becomes atom 0 of the new DICTVALUE entry.
            ok = pop(x, st, JSON_MODE_KEY);
            if (!ok) break;
            Entry &e = st->push(JSON_MODE_DICTVALUE);
            t_atom k;
            k.type = atomtype_sym;
            k.value.w_sym = x->key;
            e.atoms.push_back(k);
            state = 28;
            break;
        }
        default: ok = false; break;
        }
        if (!ok) { state = failstate; failed = true; break; }
    }
    // The stop position, the state and the top mode are kept for jsonreader_errorstring.
    x->charcount = charcount;
    x->pos = pos;
    x->state = state;
    Entry *top = st->top();
    x->finalmode = top ? top->mode : -1;
    t_noxerr result = NOX_ERR_NONE;
    if (failed) result = NOX_ERR_GENERIC;
    else if (state != 9 || !top || top->mode != JSON_MODE_DONE) {
        // The text ended before its top-level value was complete.
        result = NOX_ERR_GENERIC;
    } else if (top->atoms.size() != 1) {
        post("jsonreader_parse: done but e->s_argc != 1");
        result = NOX_ERR_GENERIC;
    } else {
        *out = top->atoms[0];
        top->atoms.clear();
        st->depth--;
    }
    x->result = result;
    st->around.clear();
    // With pos 100 the copy holds bytes 36 to 100, 65 in all; a parse that ran to the end copies
    // its last byte and up to 64 before it.
    if (result != NOX_ERR_NONE && length > 0) {
        t_atom_long end = pos < length ? pos : length - 1;
        t_atom_long start = end - 64 < 0 ? 0 : end - 64;
        st->around.assign(text + start, (size_t)(end - start + 1));
    }
    // Whatever is still on the stack, such as a half-built tree after a failure, is freed here.
    free_stack_values(st);
    x->tokenlen = 0;
    if (x->tokensize > kKeptToken) {
        free(x->token);
        x->token = nullptr;
        x->tokensize = 0;
    }
    return result;
}

t_noxerr jsonreader_errorstring(t_jsonreader *x, char *out)
{
    return jsonreader_errorstring_len(x, out, JSONREADER_ERRORSTRING_SIZE);
}

t_noxerr jsonreader_errorstring_len(t_jsonreader *x, char *out, t_atom_long size)
{
    // Writes "<what>: line=<n>, char=<n>, text='...<excerpt>'" for the last parse, or "error:
    // none" after a success.
    if (!out || size <= 0)
        return NOX_ERR_GENERIC;
    if (!live(x)) {
        out[0] = 0;
        return NOX_ERR_GENERIC;
    }
    if (x->result == 0) {
        strncpy_zero(out, "error: none", size);
        return NOX_ERR_NONE;
    }
    char keyname[160];
    strncpy_zero(keyname, x->key ? x->key->name : "<unknown>", sizeof(keyname));
    char what[256];
    t_atom_long fm = x->finalmode;
    // Positive states say what was being read when the input stopped; negative ones are the
    // failure codes of the actions and the nesting bound.
    switch (x->state) {
    case 0: strncpy_zero(what, "parsing object, possible missing initial '{' character", sizeof(what)); break;
    case 1: strncpy_zero(what, "parsing object", sizeof(what)); break;
    case 2: strncpy_zero(what, "parsing array", sizeof(what)); break;
    case 3:
    case 4:
        strncpy_zero(what, fm == JSON_MODE_KEY ? "parsing key, possible missing quote" : "parsing string, possible missing quote", sizeof(what));
        break;
    case 5: case 6: case 7: case 8: strncpy_zero(what, "parsing unicode escape", sizeof(what)); break;
    case 9:
        if (fm == JSON_MODE_DICTVALUE) snprintf_zero(what, sizeof(what), "',' or '}' character expected after value for key '%s'", keyname);
        else if (fm == JSON_MODE_ARRAY) strncpy_zero(what, "',' or ']' character expected in array", sizeof(what));
        else strncpy_zero(what, "',' or ']' or '}' character expected", sizeof(what));
        break;
    case 10: case 11: case 12: case 13: case 14: case 15: case 16: strncpy_zero(what, "parsing boolean", sizeof(what)); break;
    case 17: case 18: case 19: strncpy_zero(what, "parsing null", sizeof(what)); break;
    case 20: case 21: case 22: case 23: case 24: case 25: case 26: strncpy_zero(what, "parsing number", sizeof(what)); break;
    case 27:
        strncpy_zero(what, (fm == JSON_MODE_KEY || fm == JSON_MODE_DICTVALUE) ? "':' character expected after key" : "':' character expected", sizeof(what));
        break;
    case 28:
        if (fm == JSON_MODE_DICTVALUE) snprintf_zero(what, sizeof(what), "value expected for key '%s'", keyname);
        else if (fm == JSON_MODE_ARRAY) strncpy_zero(what, "value expected in array, possible extra comma or missing ']'", sizeof(what));
        else strncpy_zero(what, "value expected, possible extra comma", sizeof(what));
        break;
    case 29: strncpy_zero(what, "key expected, possible extra comma or missing '}'", sizeof(what)); break;
    case -1:
        if (fm == JSON_MODE_DICTVALUE) snprintf_zero(what, sizeof(what), "syntax error in value for key '%s'", keyname);
        else snprintf_zero(what, sizeof(what), "syntax error in %s", mode_name(fm));
        break;
    case -2: strncpy_zero(what, "':' character unexpected", sizeof(what)); break;
    case -3: strncpy_zero(what, "',' character unexpected", sizeof(what)); break;
    case -4: strncpy_zero(what, "'\"' character unexpected", sizeof(what)); break;
    case -5: strncpy_zero(what, "']' character unexpected", sizeof(what)); break;
    case -6: strncpy_zero(what, "'[' character unexpected", sizeof(what)); break;
    case -7: strncpy_zero(what, "'}' character unexpected", sizeof(what)); break;
    case -8: strncpy_zero(what, "'{' character unexpected", sizeof(what)); break;
    case -9: strncpy_zero(what, "'}' character unexpected (empty)", sizeof(what)); break;
    case kTooDeep: snprintf_zero(what, sizeof(what), "nesting deeper than %d levels", JSONREADER_MAXDEPTH); break;
    default: snprintf_zero(what, sizeof(what), "state=%d", (int)x->state); break;
    }
    // The text around the failure: up to 64 bytes before it and the failing byte, each run of
    // blanks shown as one blank, from the copy taken when the parse returned.
    char excerpt[80];
    size_t n = 0;
    if (x->stack) {
        const std::string &around = stack_of(x)->around;
        bool blank = false;
        // At most 79 characters are shown; the rest is cut.
        for (size_t i = 0; i < around.size() && n + 1 < sizeof(excerpt); i++) {
            char ch = around[i];
            if (ch == 0) break;
            if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
                if (blank) continue;
                blank = true;
                excerpt[n++] = ' ';
            } else {
                blank = false;
                excerpt[n++] = ch;
            }
        }
    }
    excerpt[n] = 0;
    snprintf_zero(out, (size_t)size, "%s: line=%ld, char=%ld, text='...%s'", what, (long)x->line, (long)x->charcount, excerpt);
    return NOX_ERR_NONE;
}

t_atom_long jsonreader_gettopmode(t_jsonreader *x)
{
    // The stack is emptied when each parse returns, so outside a parse this answers -1.
    if (!live(x) || !x->stack)
        return -1;
    Entry *e = stack_of(x)->top();
    return e ? e->mode : -1;
}

t_noxerr jsonreader_append_atoms(t_jsonreader *x, t_atom_long argc, t_atom *argv)
{
    // Adds the atoms to the top entry; outside a parse the stack is empty and the call fails.
    if (!live(x) || !x->stack || argc < 0 || (argc > 0 && !argv))
        return NOX_ERR_GENERIC;
    Entry *e = stack_of(x)->top();
    if (!e)
        return NOX_ERR_GENERIC;
    e->atoms.insert(e->atoms.end(), argv, argv + argc);
    return NOX_ERR_NONE;
}

const char *jsonreader_modestring(t_jsonreader *x)
{
    if (!live(x))
        return "unknown";
    // The mode of the top entry where the last parse stopped.
    return mode_name(x->finalmode);
}

static const char *json_skip(const char *text, char open, char close)
{
    // Returns the byte after the close that matches the first open, counting only brackets of its
    // own kind outside double quotes, so "{"a":{}}x" gives a pointer to 'x'; null when text does
    // not start with open or the match is never found.
    if (!text || *text != open)
        return nullptr;
    long depth = 0;
    bool instring = false;
    for (const char *p = text; *p; p++) {
        if (*p == '"') instring = !instring;
        else if (!instring) {
            if (*p == open) depth++;
            else if (*p == close && --depth == 0) return p + 1;
        }
    }
    return nullptr;
}

const char *json_skipobject(const char *text) { return json_skip(text, '{', '}'); }
const char *json_skiparray(const char *text) { return json_skip(text, '[', ']'); }
