// Writing the XML tree as text: the declaration, the processing instruction and the nodes with
// tab indentation, in the normal layout and in the reference-page layout (markup elements stay
// inline within running text); entity conversion, the console dump and text gathering.
#include <cstring>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/formats/xmltree.h"
#include "core/formats/xmltree_internal.h"
#include "core/kernel/atom.h"
#include "core/kernel/charset.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

using xmltree_detail::Kind;
using xmltree_detail::kind_of;
using xmltree_detail::live;

namespace {

// The one type offered by the save dialog in document_write, and the type given to the file it
// creates.
constexpr uint32_t k_type_text = 0x54455854; // 'TEXT'

bool blankchar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A text is blank when it holds no character other than tabs, line feeds, returns and spaces.
// (A text of one visible character, say ".", is text like any other.)
bool is_blank(const char *t, long len)
{
    for (long i = 0; i < len; ++i)
        if (!blankchar(t[i]))
            return false;
    return true;
}

// Only valid for character-data nodes (text, CDATA, comment). Null data comes back as an empty
// string of length zero, so callers can scan the result without checking for null.
const char *chardata(const t_xmltree_node *x, long *len)
{
    auto *c = reinterpret_cast<const t_xmltree_charnode *>(x);
    *len = c->c_data ? c->c_length : 0;
    return c->c_data ? c->c_data : "";
}

bool text_blank(const t_xmltree_node *x)
{
    long len;
    const char *t = chardata(x, &len);
    return is_blank(t, len);
}

// The four markup characters are escaped in every context; the attribute flag only changes how
// tabs and line breaks are handled. For example, a<"b" becomes a&lt;&quot;b&quot;.
void append_entities(std::string &out, const char *t, size_t len, bool attribute)
{
    for (size_t i = 0; i < len; ++i) {
        char c = t[i];
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // In an attribute value a reader turns raw tabs and line breaks into blanks: they are
        // written as character references so that they come back as they were.
        case '\t': attribute ? out += "&#9;" : out += c; break;
        case '\n': attribute ? out += "&#10;" : out += c; break;
        case '\r': attribute ? out += "&#13;" : out += c; break;
        default: out += c;
        }
    }
}

// One tab per depth level, so a child written at depth 2 begins with two tabs.
void indent(std::string &out, long depth)
{
    for (long i = 0; i < depth; ++i)
        out += '\t';
}

// The lines of a text with leading and trailing blanks removed; empty lines dropped.
std::vector<std::string> text_lines(const char *t, long len)
{
    // For example, "  a b \n c" gives "a b" then "c". Separate loops cut at the line break and
    // trim the trailing blanks; the line break itself is stepped over by the leading-blank skip on
    // the next pass.
    std::vector<std::string> lines;
    long i = 0;
    while (i < len) {
        while (i < len && blankchar(t[i]))
            ++i;
        if (i >= len)
            break;
        long start = i;
        // A zero byte also ends a line. It is stepped over explicitly below, because the
        // leading-blank skip would not consume it.
        while (i < len && t[i] != '\n' && t[i] != '\r' && t[i] != 0)
            ++i;
        long end = i;
        while (end > start && blankchar(t[end - 1]))
            --end;
        lines.emplace_back(t + start, (size_t)(end - start));
        if (i < len && t[i] == 0)
            ++i;
    }
    return lines;
}

// The set is a list that ends with a null entry; the symbol's name is compared by strcmp, so name
// must not be null.
bool in_set(t_symbol *name, const char *const *set)
{
    for (; *set; ++set)
        if (!strcmp(name->name, *set))
            return true;
    return false;
}

// Each layout bit turns on its own name set. With layout 0 nothing counts as inline, so the normal
// layout puts every element on its own line.
bool is_inline(const t_xmltree_node *x, long layout)
{
    static const char *const set1[] = {"b", "i", "u", "text", nullptr};
    static const char *const set2[] = {"o", "m", "at", "ar", "link", nullptr};
    if (!layout || !live(x) || !x->n_nodename)
        return false;
    return ((layout & XMLTREE_INLINE_TEXTMARKUP) && in_set(x->n_nodename, set1)) ||
           ((layout & XMLTREE_INLINE_REFMARKUP) && in_set(x->n_nodename, set2));
}

// "--" cannot stand in a comment, nor a final "-" before the closing "-->": a blank goes between.
std::string comment_text(const char *t, long len)
{
    // For example, "a--b-" becomes "a- -b- ": the first dash is followed by a dash, and the last
    // dash ends the text.
    std::string out;
    for (long i = 0; i < len; ++i) {
        out += t[i];
        if (t[i] == '-' && (i + 1 == len || t[i + 1] == '-'))
            out += ' ';
    }
    return out;
}

// A CDATA section cannot hold "]]>": the data is split after "]]" into consecutive sections.
std::vector<std::string> cdata_pieces(const char *t, long len)
{
    // For example, "x]]>y" gives "x]]" and ">y", which are written as
    // <![CDATA[x]]]]><![CDATA[>y]]>. Data with no "]]>" yields a single piece, and empty data
    // yields one empty piece, so an empty section is still written.
    std::vector<std::string> pieces;
    std::string data(t, (size_t)len);
    size_t start = 0, at;
    while ((at = data.find("]]>", start)) != std::string::npos) {
        pieces.push_back(data.substr(start, at + 2 - start));
        start = at + 2;
    }
    pieces.push_back(data.substr(start));
    return pieces;
}

// In the normal layout each trimmed line goes on its own indented line. In the reference-page
// layout the lines are joined by single spaces with no indentation or line break, and
// refpage_separator supplies whatever comes around them. A blank text writes nothing in either
// layout.
void write_text(std::string &out, const t_xmltree_node *x, long depth, long layout)
{
    long len;
    const char *t = chardata(x, &len);
    std::vector<std::string> lines = text_lines(t, len);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (layout) {
            if (i)
                out += ' ';
        } else
            indent(out, depth);
        append_entities(out, lines[i].data(), lines[i].size(), false);
        if (!layout)
            out += '\n';
    }
}

// Returns zero when the text is blank; punctuation() treats that as not punctuation.
char first_visible(const t_xmltree_node *x)
{
    long len;
    const char *t = chardata(x, &len);
    for (long i = 0; i < len; ++i)
        if (!blankchar(t[i]))
            return t[i];
    return 0;
}

char last_visible(const t_xmltree_node *x)
{
    long len;
    const char *t = chardata(x, &len);
    for (long i = len - 1; i >= 0; --i)
        if (!blankchar(t[i]))
            return t[i];
    return 0;
}

// The explicit zero test is needed because strchr would match the string's terminator. '(' is
// excluded, so text that opens with a parenthesis after an inline element still gets a space,
// while ", y" stays attached.
bool punctuation(char c) { return c && c != '(' && strchr("!\"#%&')*+,-./:;<=>?@[\\]^_`{|}~$", c); }

void write_element(std::string &out, const t_xmltree_node *x, long depth, long layout);

// Attributes are written by their owner element, so an attribute node reached here writes nothing.
// A document node writes its children at the same depth, and every other kind is treated as an
// element.
void write_any(std::string &out, const t_xmltree_node *x, long depth, long layout)
{
    long len;
    switch (kind_of(x)) {
    case Kind::Text:
        write_text(out, x, depth, layout);
        break;
    case Kind::Cdata: {
        const char *t = chardata(x, &len);
        for (const std::string &piece : cdata_pieces(t, len)) {
            indent(out, depth);
            out += "<![CDATA[";
            out += piece;
            out += "]]>\n";
        }
        break;
    }
    case Kind::Comment: {
        const char *t = chardata(x, &len);
        indent(out, depth);
        out += "<!--";
        out += comment_text(t, len);
        out += "-->\n";
        break;
    }
    case Kind::Attribute:
        break;
    case Kind::Document:
        for (const t_xmltree_node *c = x->n_firstchild; c; c = c->n_nextsibling)
            write_any(out, c, depth, layout);
        break;
    default:
        write_element(out, x, depth, layout);
    }
}

// Separator before a child in the reference-page layout; false when the child is skipped.
bool refpage_separator(std::string &out, const t_xmltree_node *c, const t_xmltree_node *prev, bool parentinline,
                       bool &pendingspace, long depth, long layout)
{
    // A true return means the child is written and becomes prev. A false return skips the child
    // and leaves prev unchanged, so the next child is still judged against the last child that was
    // written.
    Kind k = kind_of(c);
    if (k == Kind::Text) {
        bool blank = text_blank(c);
        if (!prev) {
            // Blanks that open an inline element stand for one space (written as such, so the
            // element keeps a child and reads back the same), unless a block element follows,
            // which starts on its own indented line anyway.
            if (parentinline && blank) {
                const t_xmltree_node *next = c->n_nextsibling;
                if (!next || kind_of(next) == Kind::Text || is_inline(next, layout))
                    out += ' ';
                return false;
            }
            // A visible first text inside an inline element follows its opening tag directly.
            if (parentinline)
                return true;
            if (blank)
                return false;
            indent(out, depth + 1);
        } else if (is_inline(prev, layout)) {
            // A blank text between inline pieces stands for one space, written before whatever
            // comes next (a line break, should a block element follow, takes its place).
            if (blank) {
                pendingspace = true;
                return false;
            }
            // A pending blank forces the space even before punctuation; without one, text that
            // opens with punctuation stays attached to the inline element before it.
            if (pendingspace || !punctuation(first_visible(c)))
                out += ' ';
        } else {
            if (blank)
                return false;
            indent(out, depth + 1);
        }
        return true;
    }
    if (is_inline(c, layout)) {
        if (!prev) {
            if (!parentinline)
                indent(out, depth + 1);
        } else if (kind_of(prev) == Kind::Text) {
            char last = last_visible(prev);
            // No space is added after text ending in an apostrophe or "(", so "(<b>x</b>" stays
            // together.
            if (text_blank(prev) || (last != '\'' && last != '('))
                out += ' ';
        } else if (is_inline(prev, layout)) {
            if (pendingspace)
                out += ' ';
        } else
            indent(out, depth + 1);
        return true;
    }
    // A block element that follows visible text or an inline element ends the running line here. A
    // pending space is dropped in that case, and write_element then indents the block element's
    // tag.
    if (prev && ((kind_of(prev) == Kind::Text && !text_blank(prev)) ||
                 (kind_of(prev) != Kind::Text && is_inline(prev, layout))))
        out += '\n';
    return true;
}

// The opening tag is indented and followed by a line break only for block elements. Attribute
// nodes that are not live are left out, and a childless element is closed as " />".
void write_element(std::string &out, const t_xmltree_node *x, long depth, long layout)
{
    bool inl = is_inline(x, layout);
    const char *name = x->n_nodename ? x->n_nodename->name : "";
    if (!inl)
        indent(out, depth);
    out += '<';
    out += name;
    if (x->n_attributes) {
        t_atom_long n = linklist_getsize(x->n_attributes);
        for (t_atom_long i = 0; i < n; ++i) {
            auto *a = static_cast<const t_xmltree_node *>(linklist_getindex(x->n_attributes, i));
            if (!live(a))
                continue;
            out += ' ';
            out += a->n_nodename ? a->n_nodename->name : "";
            out += "=\"";
            std::string v = xmltree_detail::value_text(a);
            append_entities(out, v.data(), v.size(), true);
            out += '"';
        }
    }
    if (!x->n_firstchild) {
        out += " />";
        if (!inl)
            out += '\n';
        return;
    }
    out += '>';
    if (!inl)
        out += '\n';
    // In the normal layout every child is written at depth + 1, and the closing tag gets its own
    // indented line.
    if (!layout) {
        for (const t_xmltree_node *c = x->n_firstchild; c; c = c->n_nextsibling)
            write_any(out, c, depth + 1, layout);
        indent(out, depth);
        out += "</";
        out += name;
        out += ">\n";
        return;
    }
    const t_xmltree_node *prev = nullptr;
    bool pendingspace = false;
    for (const t_xmltree_node *c = x->n_firstchild; c; c = c->n_nextsibling) {
        if (!refpage_separator(out, c, prev, inl, pendingspace, depth, layout))
            continue;
        // A pending space is consumed by the child just written, whether or not a space was
        // actually emitted for it.
        pendingspace = false;
        write_any(out, c, depth + 1, layout);
        prev = c;
    }
    if (inl) {
        out += "</";
        out += name;
        out += '>';
        return;
    }
    // A running line of text or inline elements is still open, so it is ended before the closing
    // tag.
    if (prev && (kind_of(prev) == Kind::Text || is_inline(prev, layout)))
        out += '\n';
    indent(out, depth);
    out += "</";
    out += name;
    out += ">\n";
}

// Walks every child whatever its kind, posting one console line per tag, with four spaces per
// depth level. Attribute values are cut to 1023 characters.
void print_node(const t_xmltree_node *x, long depth)
{
    std::string line((size_t)depth * 4, ' ');
    line += '<';
    line += x->n_nodename ? x->n_nodename->name : "";
    if (x->n_attributes) {
        t_atom_long n = linklist_getsize(x->n_attributes);
        for (t_atom_long i = 0; i < n; ++i) {
            auto *a = static_cast<const t_xmltree_node *>(linklist_getindex(x->n_attributes, i));
            if (!live(a))
                continue;
            std::string v = xmltree_detail::value_text(a);
            if (v.size() > 1023)
                v.resize(1023);
            line += ' ';
            line += a->n_nodename ? a->n_nodename->name : "";
            line += "=\"" + v + '"';
        }
    }
    if (!x->n_firstchild) {
        post("%s />", line.c_str());
        return;
    }
    post("%s>", line.c_str());
    for (const t_xmltree_node *c = x->n_firstchild; c; c = c->n_nextsibling)
        print_node(c, depth + 1);
    post("%s</%s>", std::string((size_t)depth * 4, ' ').c_str(), x->n_nodename ? x->n_nodename->name : "");
}

// Writes text to a file, through the owner document's converter when it has one.
long put(t_sysfile *f, const std::string &text, t_charset_converter *conv)
{
    const char *p = text.data();
    long len = (long)text.size();
    char *converted = nullptr;
    // Returns -1 when conversion fails or the write is short. Empty text writes nothing and
    // returns 0.
    if (conv && len) {
        long outlen = 0;
        if (charset_converter_convert(conv, p, len, &converted, &outlen) != NOX_ERR_NONE || !converted)
            return -1;
        p = converted;
        len = outlen;
    }
    t_ptr_size n = (t_ptr_size)len;
    t_noxerr e = NOX_ERR_NONE;
    if (len)
        e = sysfile_write(f, &n, p);
    if (converted)
        sysmem_freeptr(converted);
    // Comparing the written count with len also catches a partial write that reported no error.
    return e || (long)n != len ? -1 : 0;
}

// The whole subtree is built in memory first and written with a single put.
long node_write(t_xmltree_node *x, t_sysfile *f, long depth, long layout)
{
    if (!live(x) || !f)
        return -1;
    std::string out;
    xmltree_detail::write_node(out, x, depth, layout);
    t_xmltree_document *doc = x->n_ownerdocument;
    return put(f, out, live(doc) ? doc->d_converter : nullptr);
}

// A non-empty symbol as first argument names the file. If the name contains '/', it is resolved to
// a path and file name; otherwise the file goes in path 0. Without a name, the save dialog opens
// with "untitled.xml", and cancelling returns -1.
long document_write(t_xmltree_document *x, long ac, t_atom *av, long layout)
{
    if (!live(x))
        return -1;
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_symbol *given = (ac > 0 && av && av[0].type == atomtype_sym) ? av[0].value.w_sym : nullptr;
    if (given && given->name[0]) {
        strncpy_zero(name, given->name, sizeof(name));
        if (strchr(name, '/')) {
            char file[MAX_PATH_CHARS];
            if (path_frompotentialpathname(given->name, &path, file)) {
                error("xmltree_document_write: could not open file %s", given->name);
                return -1;
            }
            strncpy_zero(name, file, sizeof(name));
        }
    } else {
        strncpy_zero(name, "untitled.xml", sizeof(name));
        uint32_t type = 0;
        const uint32_t types[1] = {k_type_text};
        if (saveasdialog_extended(name, &path, &type, types, 1))
            return -1;
    }
    t_sysfile *f = nullptr;
    if (path_createsysfile(name, path, k_type_text, &f) || !f) {
        error("xmltree_document_write: could not open file %s", name);
        return -1;
    }
    // The name and path are recorded as soon as the file is created, before anything is written,
    // so they change even when the write fails.
    x->d_filename = gensym(name);
    x->d_path = path;

    std::string text = xmltree_detail::document_text(x, layout);
    // A converter is made only for a non-utf-8 encoding; a null encoding means no conversion.
    bool convert = x->d_encoding && strcmp(x->d_encoding->name, "utf-8") != 0;
    if (convert)
        x->d_converter = charset_converter_new(gensym("utf-8"), x->d_encoding);
    // The text is converted as a whole: an encoding with a byte order mark gets one mark.
    long r = put(f, text, x->d_converter);
    if (r)
        error("xmltree_document_write: could not write %s as %s", name, convert ? x->d_encoding->name : "utf-8");
    // The converter is freed and cleared here, so later node_write calls on this document write
    // without conversion.
    if (x->d_converter)
        object_free(x->d_converter);
    x->d_converter = nullptr;
    // Cutting the file at the current position removes the tail of a longer file that had the same
    // name.
    long pos = 0;
    sysfile_getpos(f, &pos);
    sysfile_seteof(f, pos);
    // A close failure is reported only when the write itself succeeded, so one failure gives one
    // message.
    if (sysfile_close(f) && !r) {
        error("xmltree_document_write: could not write %s", name);
        r = -1;
    }
    return r;
}

} // namespace

namespace xmltree_detail {

void write_node(std::string &out, const t_xmltree_node *x, long depth, long layout)
{
    write_any(out, x, depth, layout);
}

// d_header is set only by xmltree_document_createheader, which stores an encoding at the same
// time. A processing instruction follows the declaration, and the top-level nodes are written at
// depth 0.
std::string document_text(const t_xmltree_document *x, long layout)
{
    std::string out;
    if (!live(x))
        return out;
    if (x->d_header) {
        out += "<?xml version=\"1.0\" encoding=\"";
        out += x->d_encoding->name;
        out += "\" standalone=\"yes\"?>\n\n";
    }
    if (x->d_pi) {
        out += "<?";
        out += x->d_pitarget ? x->d_pitarget->name : "";
        out += ' ';
        out += x->d_pidata ? x->d_pidata->name : "";
        out += "?>\n\n";
    }
    for (const t_xmltree_node *c = x->d_node.n_firstchild; c; c = c->n_nextsibling)
        write_any(out, c, 0, layout);
    return out;
}

} // namespace xmltree_detail

// Only the four listed encodings turn the declaration on. Any other encoding, or none, turns it
// off and falls back to utf-8.
void xmltree_document_createheader(t_xmltree_document *x, t_symbol *encoding)
{
    if (!live(x))
        return;
    static const char *const accepted[] = {"utf-8", "utf-16", "iso-8859-1", "us-ascii", nullptr};
    if (encoding && in_set(encoding, accepted)) {
        x->d_header = 1;
        x->d_encoding = encoding;
    } else {
        x->d_header = 0;
        x->d_encoding = gensym("utf-8");
    }
}

// A target is required. Missing data becomes the empty symbol, so document_text writes the target
// followed by one blank.
void xmltree_document_createprocessinginstruction(t_xmltree_document *x, t_symbol *target, t_symbol *data)
{
    if (!live(x) || !target)
        return;
    x->d_pi = 1;
    x->d_pitarget = target;
    x->d_pidata = data ? data : gensym("");
}

// The caller receives a buffer from sysmem_newptr holding the declaration with its zero byte. A
// missing encoding is written as utf-8.
void xmltree_document_gen_header(t_xmltree_document *x, char **text)
{
    if (!live(x) || !text)
        return;
    std::string h = "<?xml version=\"1.0\" encoding=\"";
    h += x->d_encoding ? x->d_encoding->name : "utf-8";
    h += "\" standalone=\"yes\"?>\n\n";
    *text = static_cast<char *>(sysmem_newptr((t_ptr_size)(h.size() + 1)));
    if (*text)
        memcpy(*text, h.c_str(), h.size() + 1);
}

long xmltree_document_write(t_xmltree_document *x, t_symbol *, long ac, t_atom *av)
{
    return document_write(x, ac, av, 0);
}

long xmltree_document_write_refpage(t_xmltree_document *x, t_symbol *, long ac, t_atom *av)
{
    return document_write(x, ac, av, XMLTREE_LAYOUT_REFPAGE);
}

long xmltree_node_write(t_xmltree_node *x, t_sysfile *f, long depth) { return node_write(x, f, depth, 0); }

long xmltree_node_write_refpage(t_xmltree_node *x, t_sysfile *f, long depth)
{
    return node_write(x, f, depth, XMLTREE_LAYOUT_REFPAGE);
}

void xmltree_document_print(t_xmltree_document *x)
{
    if (!live(x))
        return;
    for (const t_xmltree_node *c = x->d_node.n_firstchild; c; c = c->n_nextsibling)
        print_node(c, 0);
}

// Returns nullptr, leaving the length unchanged, when there is nothing to escape, so the caller
// keeps its own text. Otherwise it returns a new buffer and stores its length. Tabs and line
// breaks are never converted here, because attribute is false.
char *xmltree_convert_entities(const char *text, long *length)
{
    if (!text || !length || *length <= 0)
        return nullptr;
    bool any = false;
    for (long i = 0; i < *length && !any; ++i)
        any = strchr("\"&<>", text[i]) && text[i];
    if (!any)
        return nullptr;
    std::string out;
    append_entities(out, text, (size_t)*length, false);
    char *b = static_cast<char *>(sysmem_newptr((t_ptr_size)(out.size() + 1)));
    if (!b)
        return nullptr;
    memcpy(b, out.c_str(), out.size() + 1);
    *length = (long)out.size();
    return b;
}

// Only the four named entities are recognised; other references such as &#9; pass through
// unchanged. For example, "a&lt;b" (6 bytes) becomes "a<b", and the length becomes 3.
char *xmltree_unconvert_entities(const char *text, long *length)
{
    if (!text || !length || *length <= 0)
        return nullptr;
    static const struct {
        const char *entity;
        char c;
    } table[] = {{"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    bool changed = false;
    long n = *length;
    for (long i = 0; i < n; ++i) {
        bool done = false;
        if (text[i] == '&')
            for (const auto &e : table) {
                long el = (long)strlen(e.entity);
                if (i + el <= n && !memcmp(text + i, e.entity, (size_t)el)) {
                    out += e.c;
                    // Together with the loop's own increment, this steps past the whole entity.
                    i += el - 1;
                    changed = done = true;
                    break;
                }
            }
        if (!done)
            out += text[i];
    }
    // Returns nullptr when nothing was replaced, so the caller keeps its original text.
    if (!changed)
        return nullptr;
    char *b = static_cast<char *>(sysmem_newptr((t_ptr_size)(out.size() + 1)));
    if (!b)
        return nullptr;
    memcpy(b, out.c_str(), out.size() + 1);
    *length = (long)out.size();
    return b;
}

// Appends one text node to the buffer. Each run of blanks becomes a single space and every double
// quote becomes a single quote. For example, with an empty buffer of capacity 8, a \n b" becomes a
// b' with length 4.
void xml_textslurp(t_xmltree_node *x, t_xmltree_textbuf *buf)
{
    if (!buf || !buf->text || buf->capacity <= 0 || kind_of(x) != Kind::Text)
        return;
    long len;
    const char *t = chardata(x, &len);
    if (len <= 0)
        return;
    // The length is clamped into 0..room first, so a bad incoming length cannot write outside the
    // buffer.
    long room = buf->capacity - 1; // the zero byte
    if (buf->length < 0)
        buf->length = 0;
    if (buf->length > room)
        buf->length = room;
    // A space separates this text from earlier contents, but only when the buffer is neither empty
    // nor already full.
    if (buf->length > 0 && buf->length < room)
        buf->text[buf->length++] = ' ';
    bool inblank = false;
    for (long i = 0; i < len && buf->length < room; ++i) {
        char c = t[i];
        if (blankchar(c)) {
            if (inblank)
                continue;
            inblank = true;
            c = ' ';
        } else
            inblank = false;
        if (c == '"')
            c = '\'';
        buf->text[buf->length++] = c;
    }
    // Output stops at room, so the zero byte always fits and the text is terminated even when
    // truncated.
    buf->text[buf->length] = 0;
}
