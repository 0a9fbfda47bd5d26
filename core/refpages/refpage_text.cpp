// Texts of reference pages: plain text, XML text and the word collection.
#include "core/refpages/refpage_text.h"
#include "core/refpages/refpage_text_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/formats/xmltree.h"
#include "core/formats/xmltree_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/refpages/refpage_format.h"

namespace {

using xmltree_detail::Kind;
using xmltree_detail::kind_of;

constexpr long kWordBufferSize = 1024;

// Node types compared by symbol: the walks below visit every node of a page, and the full kind
// test of the tree (which checks that the node is a live object first) is too dear for that.
// The hot tag tests compare symbols too (names are symbols, so equal names are the same symbol).
struct NodeTypes {
    t_symbol *element = gensym("element"), *text = gensym("text");
    t_symbol *br = gensym(REFPAGE_BR), *p = gensym(REFPAGE_P), *description = gensym(REFPAGE_DESCRIPTION);
};
const NodeTypes &types()
{
    static const NodeTypes t;
    return t;
}
Kind fast_kind(const t_xmltree_node *x, const NodeTypes &t = types())
{
    if (x->n_nodetype == t.element)
        return Kind::Element;
    if (x->n_nodetype == t.text)
        return Kind::Text;
    return kind_of(x);
}

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Character classes of the text writers, one table look-up per character instead of a chain of
// comparisons: the XML writer stops on blanks and markup characters, the plain writer on blanks
// and the comma.
// A zero byte ends a character node's text (kZero): the writers stop there, as the text had been
// cut at its first zero, without searching each node for one first.
enum : unsigned char { kBlank = 1, kMarkup = 2, kComma = 4, kZero = 8 };
struct CharClasses {
    unsigned char c[256] = {};
    constexpr CharClasses()
    {
        for (unsigned char b : {'\t', '\n', '\r', ' '})
            c[b] = kBlank;
        for (unsigned char m : {'&', '<', '>'})
            c[m] = kMarkup;
        c[(unsigned char)','] = kComma;
        c[0] = kZero;
    }
};
constexpr CharClasses kClasses;
unsigned char char_class(char ch) { return kClasses.c[(unsigned char)ch]; }

bool named(const t_xmltree_node *x, const char *name)
{
    return x && x->n_nodename && strcmp(x->n_nodename->name, name) == 0;
}

const char *node_name(const t_xmltree_node *x)
{
    return x && x->n_nodename ? x->n_nodename->name : "";
}

// The characters of a character node up to its count (the writers stop at a zero themselves).
void char_data_whole(const t_xmltree_node *x, const char *&data, long &count)
{
    const auto *c = reinterpret_cast<const t_xmltree_charnode *>(x);
    data = c->c_data ? c->c_data : "";
    count = c->c_data ? c->c_length : 0;
}

// The characters of a character node up to its count or its first zero.
void char_data(const t_xmltree_node *x, const char *&data, long &count)
{
    char_data_whole(x, data, count);
    const void *zero = memchr(data, 0, (size_t)count);
    if (zero)
        count = static_cast<const char *>(zero) - data;
}

// ---- plain text ----

// Where the plain text goes: a block the caller sized with plain_bound (FixedOut), or a string
// grown as the text is written (GrowingOut), which spares the walk that sizes it. Positions are
// offsets, since a growing block moves.
struct FixedOut {
    char *base;
    void ensure(size_t, size_t) {}
};
struct GrowingOut {
    std::string &s;
    char *base;
    explicit GrowingOut(std::string &out) : s(out), base(out.data()) {}
    // Room for `more` characters and the closing zero after offset `at`.
    void ensure(size_t at, size_t more)
    {
        if (at + more + 1 > s.size()) {
            s.resize(std::max(2 * s.size(), at + more + 1));
            base = s.data();
        }
    }
};

template <class Out> size_t plain_children(const t_xmltree_node *node, Out &out, size_t pos)
{
    const NodeTypes &t = types();
    const size_t start = pos;
    auto after_space = [&] { return pos > start && is_space(out.base[pos - 1]); };
    for (const t_xmltree_node *c = node->n_firstchild; c; c = c->n_nextsibling) {
        Kind k = fast_kind(c, t);
        if (k == Kind::Text) {
            const char *s;
            long n;
            char_data_whole(c, s, n);
            out.ensure(pos, (size_t)n); // each character gives at most one
            for (long i = 0; i < n; i++) {
                // The run of characters copied as they are, in one piece.
                long j = i;
                while (j < n && !(char_class(s[j]) & (kBlank | kComma | kZero)))
                    j++;
                if (j > i) {
                    memcpy(out.base + pos, s + i, (size_t)(j - i));
                    pos += (size_t)(j - i);
                    if (j >= n)
                        break;
                    i = j;
                }
                char ch = s[i];
                if (ch == 0) {
                    break;
                } else if (ch == '\t' || ch == ' ') {
                    if (pos != start && !after_space())
                        out.base[pos++] = ' ';
                } else if (ch == '\n' || ch == '\r') {
                    long j = i;
                    while (j < n && is_space(s[j]))
                        j++;
                    if (j >= n || s[j] == 0)
                        break;
                    i = j - 1;
                    if (pos != start && !after_space())
                        out.base[pos++] = ' ';
                } else if (ch == ',') {
                    if (pos != start && after_space())
                        out.base[pos - 1] = ',';
                    else
                        out.base[pos++] = ',';
                } else {
                    out.base[pos++] = ch;
                }
            }
        } else if (k == Kind::Element && c->n_nodename == t.br) {
            out.ensure(pos, 1);
            out.base[pos++] = '\n';
        } else if (k == Kind::Element && c->n_nodename == t.p) {
            pos = plain_children(c, out, pos);
            out.ensure(pos, 2);
            out.base[pos++] = '\n';
            out.base[pos++] = '\n';
        } else {
            out.ensure(pos, 1);
            if (pos != start && !after_space())
                out.base[pos++] = ' ';
            pos = plain_children(c, out, pos);
        }
        out.base[pos] = 0;
    }
    out.ensure(pos, 0);
    out.base[pos] = 0;
    return pos;
}

long plain_bound(const t_xmltree_node *node)
{
    const NodeTypes &t = types();
    long n = 0;
    for (const t_xmltree_node *c = node->n_firstchild; c; c = c->n_nextsibling) {
        Kind k = fast_kind(c, t);
        if (k == Kind::Text)
            n += reinterpret_cast<const t_xmltree_charnode *>(c)->c_length;
        else if (k == Kind::Element && c->n_nodename == t.br)
            n += 1;
        else if (k == Kind::Element && c->n_nodename == t.p)
            n += plain_bound(c) + 2;
        else
            n += 1 + plain_bound(c);
    }
    return n;
}

// ---- XML text: one writer, run once to count and once to write, so the size is exact, or once
// into a growing string ----

struct Sink {
    char *p = nullptr;            // null while counting
    std::string *grow = nullptr;  // when set, the text is appended here through buf
    long n = 0;
    char last = 0;
    // Writing into a string grows the text by a block at a time: appending every short run to
    // the string on its own cost more than the writing itself.
    char buf[512];

    Sink() = default;
    explicit Sink(char *position) : p(position) {}
    explicit Sink(std::string &out) : p(buf), grow(&out) {}

    void flush()
    {
        if (grow) {
            grow->append(buf, (size_t)(p - buf));
            p = buf;
        }
    }
    void put(char c)
    {
        if (grow && p == buf + sizeof buf)
            flush();
        if (p)
            *p++ = c;
        n++;
        last = c;
    }
    void put(const char *s) { put(s, strlen(s)); }
    template <size_t N> void put(const char (&s)[N]) { put(s, N - 1); }
    void put(const char *s, size_t len)
    {
        if (!len)
            return;
        if (grow && len > (size_t)(buf + sizeof buf - p)) {
            flush();
            if (len > sizeof buf)
                grow->append(s, len);
        }
        if (p && !(grow && len > sizeof buf)) {
            // Most runs are a word or two: copied here, the call to copy them cost more.
            if (len <= 16) {
                for (size_t i = 0; i < len; i++)
                    p[i] = s[i];
            } else {
                memcpy(p, s, len);
            }
            p += len;
        }
        n += (long)len;
        last = s[len - 1];
    }
};

// An attribute value inside double quotes: markup characters, the quote and the line characters
// (which a reader would otherwise turn into blanks) as references.
void put_attribute_value(Sink &out, const std::string &v)
{
    for (char c : v) {
        switch (c) {
        case '&': out.put("&amp;"); break;
        case '<': out.put("&lt;"); break;
        case '>': out.put("&gt;"); break;
        case '"': out.put("&quot;"); break;
        case '\t': out.put("&#9;"); break;
        case '\n': out.put("&#10;"); break;
        case '\r': out.put("&#13;"); break;
        default: out.put(c); break;
        }
    }
}

void raw_node(Sink &out, const t_xmltree_node *x)
{
    const NodeTypes &t = types();
    if (fast_kind(x, t) == Kind::Text) {
        const char *s;
        long n;
        char_data_whole(x, s, n);
        long begin = out.n;
        for (long i = 0; i < n; i++) {
            // The run of characters written as they are, in one piece.
            long j = i;
            while (j < n && !(char_class(s[j]) & (kBlank | kMarkup | kZero)))
                j++;
            out.put(s + i, (size_t)(j - i));
            if (j >= n)
                break;
            i = j;
            char c = s[i];
            if (c == 0) {
                break;
            } else if (char_class(c) & kBlank) {
                // A run of blanks gives at most one space.
                while (i + 1 < n && (char_class(s[i + 1]) & kBlank))
                    i++;
                if (out.n != begin && out.last != ' ')
                    out.put(' ');
            } else if (c == '&') {
                out.put("&amp;");
            } else if (c == '<') {
                out.put("&lt;");
            } else if (c == '>') {
                out.put("&gt;");
            } else {
                out.put(c);
            }
        }
        return;
    }
    t_linklist *attrs = x->n_attributes;
    t_atom_long nattrs = attrs ? linklist_getsize(attrs) : 0;
    if (x->n_nodename == t.description && fast_kind(x, t) == Kind::Element && nattrs == 0 && !x->n_firstchild)
        return;
    const char *name = node_name(x);
    out.put('<');
    out.put(name);
    for (t_atom_long i = 0; i < nattrs; i++) {
        auto *a = static_cast<const t_xmltree_node *>(linklist_getindex(attrs, i));
        if (!a)
            continue;
        out.put(' ');
        out.put(node_name(a));
        out.put("=\"");
        put_attribute_value(out, xmltree_detail::value_text(a));
        out.put('"');
    }
    if (x->n_firstchild) {
        out.put('>');
        for (const t_xmltree_node *c = x->n_firstchild; c; c = c->n_nextsibling)
            raw_node(out, c);
        out.put("</");
        out.put(name);
        out.put("> ");
    } else {
        out.put(" /> ");
    }
}

// ---- words ----

bool is_skipped_list(const t_xmltree_node *x)
{
    return named(x, REFPAGE_INLETLIST) || named(x, REFPAGE_OUTLETLIST) || named(x, REFPAGE_METADATALIST) ||
           named(x, REFPAGE_EXAMPLELIST);
}

std::string attribute_text(t_xmltree_node *x, const char *name)
{
    t_xmltree_attribute *a =
        xmltree_element_getattributenode(reinterpret_cast<t_xmltree_element *>(x), gensym(name));
    return a ? xmltree_detail::value_text(&a->a_node) : std::string();
}

char *make_copy(const std::string &s)
{
    char *t = static_cast<char *>(sysmem_newptr((t_ptr_size)s.size() + 1));
    if (t) {
        memcpy(t, s.data(), s.size());
        t[s.size()] = 0;
    }
    return t;
}

} // namespace

extern "C" {

long object_refpage_xmltree_text_length(t_xmltree_node *node)
{
    return xmltree_detail::live(node) ? plain_bound(node) : 0;
}

char *object_refpage_xmltree_text_fromnode(t_xmltree_node *node, char *position)
{
    if (!position)
        return nullptr;
    if (!xmltree_detail::live(node)) {
        *position = 0;
        return position;
    }
    FixedOut out{position};
    return position + plain_children(node, out, 0);
}

long object_refpage_xmltree_rawtext_length(t_xmltree_node *node)
{
    if (!xmltree_detail::live(node))
        return 0;
    Sink count;
    raw_node(count, node);
    return count.n;
}

char *object_refpage_xmltree_rawtext_fromnode(t_xmltree_node *node, char *position)
{
    if (!xmltree_detail::live(node) || !position)
        return nullptr;
    Sink out(position);
    raw_node(out, node);
    *out.p = 0;
    return out.p;
}

char *object_refpage_xmltree_text_fromelement(t_xmltree_element *e, long *length, long xml)
{
    if (length)
        *length = 0;
    std::string text;
    if (!object_refpage_text_write(e, xml != 0, text))
        return nullptr;
    char *copy = make_copy(text);
    if (copy && length)
        *length = (long)text.size() + 1;
    return copy;
}

char *object_refpage_text_from_node_append(char **buffer, char *position, const char *text, long count)
{
    if (!buffer || !text || count < 0)
        return position;
    if (!*buffer) {
        *buffer = static_cast<char *>(sysmem_newptrclear(kWordBufferSize));
        if (!*buffer)
            return position;
        position = *buffer;
    }
    if (!position)
        position = *buffer;
    long offset = position - *buffer;
    long size = (long)sysmem_ptrsize(*buffer);
    if (offset + count + 2 > size) {
        long newsize = 2 * size;
        if (newsize < offset + count + 2)
            newsize = 2 * (offset + count) + 4;
        char *grown = static_cast<char *>(sysmem_resizeptrclear(*buffer, (t_ptr_size)newsize));
        if (!grown)
            return position;
        *buffer = grown;
        position = grown + offset;
    }
    char *const start = *buffer;
    if (position != start && position[-1] != ' ')
        *position++ = ' ';
    for (long i = 0; i < count; i++) {
        char c = text[i];
        if (is_space(c)) {
            if (position != start && position[-1] != ' ')
                *position++ = ' ';
        } else {
            *position++ = c;
        }
    }
    *position = 0;
    return position;
}

char *object_refpage_text_from_node(t_xmltree_node *node, char **buffer, char *position, char **title,
                                    long wanttitle)
{
    if (!xmltree_detail::live(node) || !buffer)
        return position;
    Kind k = fast_kind(node);
    if (k == Kind::Element) {
        if (is_skipped_list(node))
            return position;
        if (wanttitle && title && (named(node, REFPAGE_ROOT) || named(node, "vignette") || named(node, "tutorial"))) {
            std::string t = attribute_text(node, "title");
            if (t.empty())
                t = attribute_text(node, "name");
            if (!t.empty()) {
                char *copy = make_copy(t);
                if (copy) {
                    if (*title)
                        sysmem_freeptr(*title);
                    *title = copy;
                }
            }
        }
        std::string name = attribute_text(node, "name");
        if (!name.empty())
            position = object_refpage_text_from_node_append(buffer, position, name.data(), (long)name.size());
    } else if (k == Kind::Text) {
        const char *s;
        long n;
        char_data(node, s, n);
        if (n > 0)
            position = object_refpage_text_from_node_append(buffer, position, s, n);
    }
    for (t_xmltree_node *c = node->n_firstchild; c; c = c->n_nextsibling)
        position = object_refpage_text_from_node(c, buffer, position, title, wanttitle);
    return position;
}

} // extern "C"

bool object_refpage_text_write(t_xmltree_element *e, bool xml, std::string &out)
{
    auto *node = reinterpret_cast<t_xmltree_node *>(e);
    out.clear();
    if (!xmltree_detail::live(node))
        return false;
    if (xml) {
        // Written once into the growing string (counting first walked the element twice).
        Sink sink(out);
        raw_node(sink, node);
        sink.flush();
    } else {
        // Written into the string, grown as needed (sizing it first walked the element twice).
        out.resize(out.capacity() > 64 ? out.capacity() : 64);
        GrowingOut grow(out);
        out.resize(plain_children(node, grow, 0));
    }
    if (out.empty() || out.find(REFPAGE_TEXT_HERE) != std::string::npos) {
        out.clear();
        return false;
    }
    return true;
}
