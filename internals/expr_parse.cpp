// The expression parser: text to tokens (ex_lex, getoken, atoif), groups, unary minus and names
// (ex_match), tokens to a prefix node array (ex_parse), and the token listing shown after a parse
// error (ex_print). All parse state lives in one record on the caller's stack, so any thread may
// parse while another does.
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "internals/expr.h"
#include "internals/expr_internal.h"

using namespace nox_expr;

extern "C" void run_err(t_expr *x, const char *fmt, ...)
{
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    object_error(x ? &x->exp_ob : nullptr, "%s", buf);
}

namespace {

struct ParseState {
    t_expr *x;
    const char *text;
    std::size_t pos = 0;
    std::vector<std::string> names; // texts of the name tokens (a name token holds its index)
    std::vector<t_ex_ex> toks;
    std::vector<t_ex_ex> out;
};

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_namechar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '#';
}
inline bool is_hexletter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void set_op(t_ex_ex *t, int code)
{
    t->ex_cont.v_op = op_value(code);
    t->ex_type = ET_OP;
}

// Reads the number at the reading position into tok: "0x" hexadecimal integers, decimal integers,
// and decimal floats whose fraction accumulates in single precision digit by digit. 1 after
// posting a malformed number (with the text from the number's start).
int atoif(ParseState &st, t_ex_ex *tok)
{
    const char *t = st.text;
    const std::size_t start = st.pos;
    auto bad = [&]() {
        error("expr: syntax error %.255s", t + start);
        return 1;
    };
    if (t[start] == '0' && (t[start + 1] == 'x' || t[start + 1] == 'X')) {
        st.pos += 2;
        uint64_t v = 0;
        for (;; st.pos++) {
            const char c = t[st.pos];
            if (c >= '0' && c <= '9')
                v = v * 16 + (uint64_t)(c - '0');
            else if (is_hexletter(c))
                v = v * 16 + (uint64_t)((c | 0x20) - 'a' + 10);
            else if (c == '.')
                return bad();
            else
                break;
        }
        ex_setint(tok, (t_atom_long)v);
        return 0;
    }
    uint64_t ip = 0;
    bool isfloat = false;
    float frac = 0.0f, div = 1.0f;
    for (;; st.pos++) {
        const char c = t[st.pos];
        if (c >= '0' && c <= '9') {
            if (!isfloat) {
                ip = ip * 10 + (uint64_t)(c - '0');
            } else {
                div *= 10.0f;
                frac += (float)(c - '0') / div;
            }
        } else if (c == '.') {
            if (isfloat)
                return bad();
            isfloat = true;
        } else if (is_hexletter(c)) {
            return bad();
        } else {
            break;
        }
    }
    if (isfloat)
        ex_setfloat(tok, (float)(t_atom_long)ip + frac);
    else
        ex_setint(tok, (t_atom_long)ip);
    return 0;
}

// A "$" reference: $i, $f, $s or $~ and an inlet number 1-9. The first reference to an inlet
// declares its kind in the host.
int dollar(ParseState &st, t_ex_ex *tok)
{
    const char *t = st.text;
    const std::size_t start = st.pos;
    t_atom_long kind;
    switch (t[start + 1]) {
    case 'i': case 'I': kind = ET_II; break;
    case 'f': case 'F': kind = ET_FI; break;
    case 's': case 'S': kind = ET_SI; break;
    case '~': kind = ET_VI; break;
    default:
        run_err(st.x, "syntax error %s", t + start);
        return 1;
    }
    st.pos = start + 2;
    if (t[st.pos] < '0' || t[st.pos] > '9') {
        run_err(st.x, "syntax error %s", t + start);
        return 1;
    }
    long n = 0;
    while (t[st.pos] >= '0' && t[st.pos] <= '9') {
        if (n < 1000)
            n = n * 10 + (t[st.pos] - '0');
        st.pos++;
    }
    if (t[st.pos] == '.') {
        run_err(st.x, "syntax error %s", t + start);
        return 1;
    }
    if (n < 1 || n > EXPR_NINLETS) {
        run_err(st.x, "inlet out of range: %s", t + start);
        return 1;
    }
    t_ex_ex &var = st.x->exp_var[n - 1];
    if (var.ex_type == 0) {
        var.ex_type = kind;
    } else if (var.ex_type != kind) {
        run_err(st.x, "inlets can only have one type: %s", t + start);
        return 1;
    }
    tok->ex_cont.v_index = n - 1;
    tok->ex_type = kind;
    return 0;
}

int getoken(ParseState &st, t_ex_ex *tok);

// A double-quoted symbol: a name (symbol constant) or a $s reference (the inlet's symbol).
int quoted(ParseState &st, t_ex_ex *tok)
{
    const char *t = st.text;
    const std::size_t start = st.pos++;
    while (is_blank(t[st.pos]))
        st.pos++;
    if (t[st.pos] == '"') {
        run_err(st.x, "empty symbol: %s", t + start);
        return 1;
    }
    if (t[st.pos] == '\0') {
        run_err(st.x, "missing '\"'");
        return 1;
    }
    const std::size_t inner = st.pos;
    t_ex_ex in{};
    if (getoken(st, &in))
        return 1;
    if (in.ex_type == ET_STR) {
        tok->ex_cont.v_sym = gensym(st.names[(std::size_t)in.ex_cont.v_index].c_str());
        tok->ex_type = ET_SYM;
    } else if (in.ex_type == ET_SI) {
        tok->ex_cont.v_index = in.ex_cont.v_index;
        tok->ex_type = ET_VSYM;
    } else {
        run_err(st.x, "bad symbol name: %s", t + inner);
        return 1;
    }
    while (is_blank(t[st.pos]))
        st.pos++;
    if (t[st.pos] != '"') {
        run_err(st.x, "missing '\"'");
        return 1;
    }
    st.pos++;
    return 0;
}

// Reads one token at the reading position: 0, or 1 after posting the error.
int getoken(ParseState &st, t_ex_ex *tok)
{
    const char *t = st.text;
    while (is_blank(t[st.pos]))
        st.pos++;
    tok->ex_cont.v_int = 0;
    const char c = t[st.pos];
    const char n = c ? t[st.pos + 1] : '\0';
    auto op = [&](int code, int len) {
        set_op(tok, code);
        st.pos += (std::size_t)len;
        return 0;
    };
    switch (c) {
    case '\0':
        tok->ex_type = ET_END;
        return 0;
    case '!': return n == '=' ? op(OP_NE, 2) : op(OP_LNOT, 1);
    case '&': return n == '&' ? op(OP_LAND, 2) : op(OP_BAND, 1);
    case '|': return n == '|' ? op(OP_LOR, 2) : op(OP_BOR, 1);
    case '<': return n == '=' ? op(OP_LE, 2) : n == '<' ? op(OP_SL, 2) : op(OP_LT, 1);
    case '>': return n == '=' ? op(OP_GE, 2) : n == '>' ? op(OP_SR, 2) : op(OP_GT, 1);
    case '=':
        if (n == '=')
            return op(OP_EQ, 2);
        run_err(st.x, " =");
        return 1;
    case '+': return op(OP_ADD, 1);
    case '-': return op(OP_SUB, 1);
    case '*': return op(OP_MUL, 1);
    case '/': return op(OP_DIV, 1);
    case '%': return op(OP_MOD, 1);
    case '^': return op(OP_XOR, 1);
    case '~': return op(OP_NOT, 1);
    case ',': return op(OP_COMMA, 1);
    case '(': return op(OP_LP, 1);
    case ')': return op(OP_RP, 1);
    case '[': return op(OP_LB, 1);
    case ']': return op(OP_RB, 1);
    case ';':
        run_err(st.x, "expr: ';' not implemented\n");
        return 1;
    case '$':
        return dollar(st, tok);
    case '"':
        return quoted(st, tok);
    default:
        break;
    }
    if ((c >= '0' && c <= '9') || c == '.')
        return atoif(st, tok);
    if (is_namechar(c)) {
        const std::size_t start = st.pos;
        while (is_namechar(t[st.pos]))
            st.pos++;
        st.names.emplace_back(t + start, st.pos - start);
        tok->ex_cont.v_index = (t_atom_long)(st.names.size() - 1);
        tok->ex_type = ET_STR;
        return 0;
    }
    run_err(st.x, "syntax error %s", t + st.pos);
    return 1;
}

// The whole text to tokens, the end token last: 0, or 1 after posting the error.
int ex_lex(ParseState &st)
{
    try {
        st.toks.reserve(200);
        for (;;) {
            // Room for 200 tokens at first; then the array doubles, so long texts lex in linear time.
            if (st.toks.size() == st.toks.capacity())
                st.toks.reserve(st.toks.size() * 2);
            t_ex_ex tok{};
            if (getoken(st, &tok))
                return 1;
            st.toks.push_back(tok);
            if (tok.ex_type == ET_END)
                return 0;
        }
    } catch (const std::bad_alloc &) {
        run_err(st.x, "out of memory");
        return 1;
    }
}

// ---- matching ---------------------------------------------------------------------------------------

// Matches groups from token i on, inside a group opened by `open` (0 at the top level): each
// opening token becomes a group holding the index of its closing token, a "-" in operand position
// becomes unary minus, names become tables or functions. Answers the index of the token that ends
// the range (the closing token, or the end token at the top level), or -1 after an error.
long ex_match(ParseState &st, std::size_t i, int open, int depth)
{
    if (depth > kMaxDepth) {
        run_err(st.x, "expr: expression too deeply nested");
        return -1;
    }
    const t_ex_ex *prev = nullptr;
    for (;; i++) {
        t_ex_ex &t = st.toks[i];
        switch (t.ex_type) {
        case ET_END:
            if (open) {
                run_err(st.x, "open %s not matched", open == OP_LP ? "parenthesis" : "bracket");
                return -1;
            }
            return (long)i;
        case ET_OP: {
            const int code = op_code(t);
            if (code == OP_LP || code == OP_LB) {
                const long close = ex_match(st, i + 1, code, depth + 1);
                if (close < 0)
                    return -1;
                t.ex_type = code == OP_LP ? ET_LP : ET_LB;
                t.ex_cont.v_index = close;
                i = (std::size_t)close;
                prev = &t;
                continue;
            }
            if (code == OP_RP || code == OP_RB) {
                if ((code == OP_RP && open != OP_LP) || (code == OP_RB && open != OP_LB)) {
                    run_err(st.x, "parenthesis or brackets not matched");
                    return -1;
                }
                return (long)i;
            }
            if (code == OP_SUB && (!prev || (prev->ex_type == ET_OP && op_code(*prev) != OP_RP &&
                                             op_code(*prev) != OP_RB)))
                set_op(&t, OP_NEG);
            break;
        }
        case ET_STR: {
            const std::string &name = st.names[(std::size_t)t.ex_cont.v_index];
            const t_ex_ex &next = st.toks[i + 1];
            const int ncode = next.ex_type == ET_OP ? op_code(next) : 0;
            if (ncode == OP_LB) {
                t.ex_cont.v_sym = gensym(name.c_str());
                t.ex_type = ET_TBL;
            } else if (ncode == OP_LP) {
                const t_ex_func *f = find_func(name.data(), name.size());
                if (!f) {
                    run_err(st.x, "function %s not found", name.c_str());
                    return -1;
                }
                t.ex_cont.v_index = f - kFuncs;
                t.ex_type = ET_FUNC;
            } else {
                run_err(st.x, "bad string \"%s\"", name.c_str());
                return -1;
            }
            break;
        }
        case ET_INT: case ET_FLT: case ET_SYM: case ET_VSYM: case ET_II: case ET_FI: case ET_SI: case ET_VI:
            break;
        default:
            run_err(st.x, "ex_match: unexpected type, %ld", (long)t.ex_type);
            return -1;
        }
        prev = &t;
    }
}

// ---- the token listing ---------------------------------------------------------------------------------

void print_token(const ParseState &st, const t_ex_ex &t)
{
    static const char *const opnames[28] = {"", "", ",", "||", "&&", "|", "^", "&", "!=", "==",
                                            ">=", ">", "<=", "<", ">>", "<<", "-", "+", "%", "/",
                                            "*", "-", "~", "!", "]", "[", ")", "("};
    // Only inlet tokens carry an inlet index (0 to EXPR_NINLETS - 1, checked by the parser); the
    // same word holds an integer literal's value in other tokens, so it is read only for them.
    const auto inlet_number = [&t] { return (long)t.ex_cont.v_index + 1; };
    switch (t.ex_type) {
    case ET_INT: post("%ld ", (long)t.ex_cont.v_int); break;
    case ET_FLT: post("%f ", (double)t.ex_cont.v_flt); break;
    case ET_OP: {
        const int code = op_code(t);
        post("%s", code >= 0 && code < 28 ? opnames[code] : "?");
        break;
    }
    case ET_STR: post("%s ", st.names[(std::size_t)t.ex_cont.v_index].c_str()); break;
    case ET_TBL: post("%s ", t.ex_cont.v_sym->name); break;
    case ET_FUNC: post("%s ", kFuncs[t.ex_cont.v_index].f_name); break;
    case ET_SYM: post("\"%s\" ", t.ex_cont.v_sym->name); break;
    case ET_VSYM: post("\"$s%ld\" ", inlet_number()); break;
    case ET_LP: post("("); break;
    case ET_LB: post("["); break;
    case ET_II: post("$i%ld ", inlet_number()); break;
    case ET_FI: post("$f%ld ", inlet_number()); break;
    case ET_SI: post("$s%ld ", inlet_number()); break;
    case ET_VI: post("$~%ld ", inlet_number()); break;
    default: break;
    }
}

// Lists tokens [b, e) one to a line, then an empty line.
void ex_print(const ParseState &st, std::size_t b, std::size_t e)
{
    for (std::size_t i = b; i < e && i < st.toks.size(); i++)
        print_token(st, st.toks[i]);
    post("%s", "");
}

// ---- parsing ----------------------------------------------------------------------------------------

// Posts a parse error, then the listing of the range being parsed.
bool parse_fail(const ParseState &st, std::size_t b, std::size_t e, const char *fmt, ...)
{
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    run_err(st.x, "%s", buf);
    ex_print(st, b, e);
    return false;
}

// The index after the item starting at i (a group, a function or table with its group, a $s
// reference with its brackets, or one token).
std::size_t item_end(const ParseState &st, std::size_t i, std::size_t e)
{
    const t_ex_ex &t = st.toks[i];
    switch (t.ex_type) {
    case ET_LP: case ET_LB:
        return (std::size_t)t.ex_cont.v_index + 1;
    case ET_FUNC: case ET_TBL:
        if (i + 1 < e && (st.toks[i + 1].ex_type == ET_LP || st.toks[i + 1].ex_type == ET_LB))
            return (std::size_t)st.toks[i + 1].ex_cont.v_index + 1;
        return i + 1;
    case ET_SI:
        if (i + 1 < e && st.toks[i + 1].ex_type == ET_LB)
            return (std::size_t)st.toks[i + 1].ex_cont.v_index + 1;
        return i + 1;
    default:
        return i + 1;
    }
}

bool ex_parse(ParseState &st, std::size_t b, std::size_t e, bool args, int depth);

void emit(ParseState &st, const t_ex_ex &node) { st.out.push_back(node); }

// Emits the one operand that makes up [b, e).
bool parse_operand(ParseState &st, std::size_t b, std::size_t e, bool args, int depth)
{
    const t_ex_ex &t = st.toks[b];
    switch (t.ex_type) {
    case ET_INT: case ET_FLT: case ET_II: case ET_FI: case ET_VI:
        emit(st, t);
        return true;
    case ET_SYM: case ET_VSYM:
        if (!args)
            return parse_fail(st, b, e, "symbols allowed for functions only");
        emit(st, t);
        return true;
    case ET_LP: case ET_LB: {
        const std::size_t close = (std::size_t)t.ex_cont.v_index;
        if (close == b + 1)
            return parse_fail(st, b, e, "empty \"%s\"", t.ex_type == ET_LP ? "()" : "[]");
        return ex_parse(st, b + 1, close, false, depth + 1);
    }
    case ET_FUNC: {
        if (b + 1 >= e || st.toks[b + 1].ex_type != ET_LP)
            return parse_fail(st, b, e, "ex_parse: no parenthesis\n");
        const std::size_t close = (std::size_t)st.toks[b + 1].ex_cont.v_index;
        if (close == b + 2)
            return parse_fail(st, b, e, "missing argument");
        long count = 1;
        for (std::size_t i = b + 2; i < close; i = item_end(st, i, close))
            if (st.toks[i].ex_type == ET_OP && op_code(st.toks[i]) == OP_COMMA)
                count++;
        const t_ex_func &f = kFuncs[t.ex_cont.v_index];
        if (count != f.f_argc)
            return parse_fail(st, b, e, "function \"%s\" needs %ld arguments", f.f_name, f.f_argc);
        emit(st, t);
        return ex_parse(st, b + 2, close, true, depth + 1);
    }
    case ET_TBL: case ET_SI: {
        if (b + 1 >= e || st.toks[b + 1].ex_type != ET_LB)
            return parse_fail(st, b, e, "tables need left bracket");
        const std::size_t close = (std::size_t)st.toks[b + 1].ex_cont.v_index;
        if (close == b + 2)
            return parse_fail(st, b, e, "empty \"[]\"");
        emit(st, t);
        return ex_parse(st, b + 2, close, false, depth + 1);
    }
    default:
        return parse_fail(st, b, e, "ex_parse: type = 0x%lx\n", (unsigned long)t.ex_type);
    }
}

// Parses tokens [b, e) into prefix nodes. `args`: the range is (part of) a function's argument
// list, where commas separate arguments and symbols may stand.
bool ex_parse(ParseState &st, std::size_t b, std::size_t e, bool args, int depth)
{
    if (depth > kMaxDepth) { // reported without the listing, which would be as long as the text
        run_err(st.x, "expr: expression too deeply nested");
        return false;
    }
    if (b >= e)
        return parse_fail(st, b, e, "expr: empty expression");
    long items = 0, ops = 0;
    std::size_t kept = e;
    for (std::size_t i = b; i < e;) {
        const t_ex_ex &t = st.toks[i];
        if (t.ex_type != ET_OP) {
            items++;
            i = item_end(st, i, e);
            continue;
        }
        if (op_code(t) == OP_COMMA && (!args || i == b || i + 1 == e))
            return parse_fail(st, b, e, "illegal comma");
        if (i + 1 == e)
            return parse_fail(st, b, e, "missing operand");
        ops++;
        if (kept == e || op_precedence(t) <= op_precedence(st.toks[kept]))
            kept = i; // of equal precedences the later one: operators group from the left
        i++;
    }
    if (ops == 0) {
        if (items > 1)
            return parse_fail(st, b, e, "missing operation");
        return parse_operand(st, b, e, args, depth);
    }
    const t_ex_ex &op = st.toks[kept];
    const int code = op_code(op);
    if (op_unary(code)) {
        if (kept != b) {
            // Every operator here is unary: either a run of them, or one after an operand.
            if (st.toks[kept - 1].ex_type == ET_OP)
                return parse_fail(st, b, e, "missing operand");
            return parse_fail(st, b, e, "ex_parse: unary operator should be first");
        }
        emit(st, op);
        return ex_parse(st, b + 1, e, args, depth + 1);
    }
    if (kept == b) {
        if (ops == 1 && items == 1)
            return parse_fail(st, b, e, "missing operand");
        return parse_fail(st, b, e, "not a uniary operator");
    }
    if (code != OP_COMMA) // a comma only separates two arguments
        emit(st, op);
    return ex_parse(st, b, kept, args, depth + 1) && ex_parse(st, kept + 1, e, args, depth + 1);
}

} // namespace

extern "C" void ex_free(t_expr *x)
{
    if (x && x->exp_stack) {
        sysmem_freeptr(x->exp_stack);
        x->exp_stack = nullptr;
    }
}

extern "C" long ex_new(t_expr *x, const char *text)
{
    if (!x)
        return 1;
    ex_free(x);
    if (!text) {
        run_err(x, "getoken: expression string not set\n");
        return 1;
    }
    ParseState st;
    st.x = x;
    st.text = text;
    try {
        if (ex_lex(st))
            return 1;
        const long end = ex_match(st, 0, 0, 0);
        if (end < 0)
            return 1;
        if (!ex_parse(st, 0, (std::size_t)end, false, 0))
            return 1;
        t_ex_ex endnode{};
        st.out.push_back(endnode);
    } catch (const std::bad_alloc &) {
        run_err(x, "out of memory");
        return 1;
    }
    auto *nodes = static_cast<t_ex_ex *>(sysmem_newptr((t_ptr_size)(st.out.size() * sizeof(t_ex_ex))));
    if (!nodes) {
        run_err(x, "out of memory");
        return 1;
    }
    std::memcpy(nodes, st.out.data(), st.out.size() * sizeof(t_ex_ex));
    x->exp_stack = nodes;
    return 0;
}
