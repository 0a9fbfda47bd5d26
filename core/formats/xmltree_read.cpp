// Reading XML into the tree: expat hands names and text straight to the handlers below, which
// build the nodes under the document's node under construction.
#include <expat.h>

#include <cstring>
#include <optional>
#include <string>

#include "core/files/filedialog.h"
#include "core/files/fileops.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/formats/xmltree.h"
#include "core/formats/xmltree_internal.h"
#include "core/kernel/atom.h"
#include "core/kernel/charset.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

using xmltree_detail::Kind;
using xmltree_detail::kind_of;
using xmltree_detail::live;

namespace {

// Deepest element nesting a read accepts: freeing and writing a tree walk it recursively, so an
// input nested without end must not be able to exhaust the stack.
constexpr long k_maxdepth = 1024;

// Largest text whose tree is carved in reading order (see xmltree_document_parse).
constexpr long k_carvemax = 512 * 1024;

struct ParseState {
    XML_Parser parser = nullptr;
    t_xmltree_document *doc = nullptr;
    long depthexceeded = 0;
    // The element at the document's top level being read. Until its end tag (or the end of the
    // read) it is not attached to the document, so no other thread can reach it or the nodes
    // below it, and they are linked without locks or checks.
    t_xmltree_node *opentop = nullptr;
    // Character data expat hands over in pieces (it ends a piece at every line break and
    // reference) is gathered here and made into one text node, at its final size, before the
    // next event: the node's block is made once instead of being grown piece by piece.
    std::string pending;
};

ParseState *state_of(void *ud) { return static_cast<ParseState *>(ud); }

// Hands the gathered character data to the tree (one call, as if expat had given it at once).
void flush(ParseState *st)
{
    if (st->pending.empty())
        return;
    xmltree_document_xmlparse_characterdata(st->doc, st->pending.data(), (int)st->pending.size());
    st->pending.clear();
}

t_xmltree_document *doc_of(void *ud)
{
    ParseState *st = state_of(ud);
    flush(st);
    return st->doc;
}

void XMLCALL on_start(void *ud, const XML_Char *name, const XML_Char **atts)
{
    xmltree_document_xmlparse_element_start(doc_of(ud), name, atts);
}
void XMLCALL on_end(void *ud, const XML_Char *name) { xmltree_document_xmlparse_element_end(doc_of(ud), name); }
void XMLCALL on_chars(void *ud, const XML_Char *s, int len)
{
    ParseState *st = state_of(ud);
    t_xmltree_node *c = st->doc->d_currentnode;
    // Inside a CDATA section the bytes go straight to its node; elsewhere they are gathered.
    // A gathered run is flushed before it could pass the int length the handler takes.
    if ((c && kind_of(c) == Kind::Cdata) || len <= 0 || !s) {
        xmltree_document_xmlparse_characterdata(st->doc, s, len);
        return;
    }
    if (st->pending.size() + (size_t)len > (size_t)(1 << 30))
        flush(st);
    st->pending.append(s, (size_t)len);
}
void XMLCALL on_comment(void *ud, const XML_Char *data) { xmltree_document_xmlparse_comment(doc_of(ud), data); }
void XMLCALL on_cdata_start(void *ud) { xmltree_document_xmlparse_cdata_start(doc_of(ud)); }
void XMLCALL on_cdata_end(void *ud) { xmltree_document_xmlparse_cdata_end(doc_of(ud)); }
void XMLCALL on_default(void *ud, const XML_Char *s, int len) { xmltree_document_xmlparse_default(doc_of(ud), s, len); }
void XMLCALL on_doctype_start(void *ud, const XML_Char *name, const XML_Char *sysid, const XML_Char *pubid,
                              int internal)
{
    xmltree_document_xmlparse_doctype_start(doc_of(ud), name, sysid, pubid, internal);
}
void XMLCALL on_doctype_end(void *ud) { xmltree_document_xmlparse_doctype_end(doc_of(ud)); }
void XMLCALL on_xmldecl(void *ud, const XML_Char *, const XML_Char *encoding, int)
{
    // A declaration without an encoding declares UTF-8.
    xmltree_document_createheader(doc_of(ud), gensym(encoding ? encoding : "utf-8"));
}
void XMLCALL on_pi(void *ud, const XML_Char *target, const XML_Char *data)
{
    xmltree_document_createprocessinginstruction(doc_of(ud), gensym(target ? target : ""), gensym(data ? data : ""));
}

// The parser of the running parse, per document (documents are parsed on one thread at a time).
thread_local ParseState *t_state = nullptr;

void stop_parse()
{
    if (t_state && t_state->parser)
        XML_StopParser(t_state->parser, XML_FALSE);
}

t_xmltree_node *current(t_xmltree_document *x)
{
    return x->d_currentnode ? x->d_currentnode : &x->d_node;
}

// The read of x running on this thread, if any.
ParseState *running(t_xmltree_document *x)
{
    return t_state && t_state->doc == x ? t_state : nullptr;
}

// Appends a new node to the node being read. Below an element the running read has not attached
// to the document yet, the node is linked without locks; a node at the document's level, or one
// given by a handler called outside a read, goes through the locked tree operation.
void append_or_fail(t_xmltree_document *x, t_xmltree_node *n)
{
    t_xmltree_node *parent = current(x);
    bool unshared = parent != &x->d_node && running(x);
    if (!n || !(unshared ? xmltree_detail::append_unshared(parent, n) : xmltree_node_appendchild(parent, n))) {
        if (n)
            object_free(n);
        x->d_failed = 1;
        stop_parse();
    }
}

// Attaches the top-level element read so far to the document (at its end tag, or when the read
// stops before it).
void attach_top(t_xmltree_document *x, ParseState *st)
{
    t_xmltree_node *top = st->opentop;
    st->opentop = nullptr;
    if (top && !xmltree_node_appendchild(&x->d_node, top)) {
        object_free(top);
        x->d_failed = 1;
        stop_parse();
    }
}

std::string error_line(const char *text, long length, long offset)
{
    std::string out;
    for (long i = offset; i >= 0 && i < length && out.size() < 255; ++i) {
        if (text[i] == '\n' || text[i] == '\r' || text[i] == 0)
            break;
        out += text[i];
    }
    return out;
}

} // namespace

// ---- handlers ----

void xmltree_document_xmlparse_element_start(t_xmltree_document *x, const char *name, const char **atts)
{
    if (!live(x) || x->d_failed)
        return;
    if (x->d_depth >= k_maxdepth) {
        if (t_state)
            t_state->depthexceeded = 1;
        x->d_failed = 1;
        stop_parse();
        return;
    }
    t_xmltree_element *e = xmltree_document_createelement(x, gensym(name ? name : ""));
    ParseState *st = running(x);
    // A top-level element of the running read is attached when it ends; until then its subtree
    // is built unshared.
    bool unshared = st && (current(x) != &x->d_node || !st->opentop);
    if (st && current(x) == &x->d_node && e && !st->opentop)
        st->opentop = &e->e_node;
    else
        append_or_fail(x, reinterpret_cast<t_xmltree_node *>(e));
    if (x->d_failed || !e)
        return;
    // The parser refuses an element naming an attribute twice, so the attributes of an element
    // of the read are added without looking for one of the same name.
    for (long i = 0; atts && atts[i] && atts[i + 1]; i += 2) {
        t_xmltree_attribute *a = xmltree_document_createattribute(x, gensym(atts[i]));
        if (!a)
            continue;
        xmltree_node_setnodevalasstring(&a->a_node, atts[i + 1]);
        a->a_specified = 1;
        if (!unshared)
            xmltree_element_setattributenode(e, a);
        else if (!xmltree_detail::add_attribute_unshared(e, a))
            object_free(a);
    }
    x->d_currentnode = &e->e_node;
    x->d_depth++;
}

void xmltree_document_xmlparse_element_end(t_xmltree_document *x, const char *)
{
    if (!live(x) || x->d_failed)
        return;
    t_xmltree_node *c = current(x);
    x->d_currentnode = c->n_parentnode ? c->n_parentnode : &x->d_node;
    if (x->d_depth > 0)
        x->d_depth--;
    ParseState *st = running(x);
    if (st && st->opentop == c)
        attach_top(x, st);
}

void xmltree_document_xmlparse_characterdata(t_xmltree_document *x, const char *s, int len)
{
    if (!live(x) || x->d_failed || !s || len <= 0)
        return;
    // Every byte of every chunk is kept, however long the chunk.
    t_xmltree_node *c = current(x);
    if (kind_of(c) == Kind::Cdata) {
        xmltree_detail::append_bytes(reinterpret_cast<t_xmltree_charnode *>(c), s, (size_t)len);
        return;
    }
    if (kind_of(c->n_lastchild) == Kind::Text) {
        xmltree_detail::append_bytes(reinterpret_cast<t_xmltree_charnode *>(c->n_lastchild), s, (size_t)len);
        return;
    }
    append_or_fail(x, reinterpret_cast<t_xmltree_node *>(xmltree_detail::create_text(x, s, (size_t)len)));
}

void xmltree_document_xmlparse_comment(t_xmltree_document *x, const char *data)
{
    if (!live(x) || x->d_failed)
        return;
    append_or_fail(x, reinterpret_cast<t_xmltree_node *>(xmltree_document_createcomment(x, data ? data : "")));
}

void xmltree_document_xmlparse_cdata_start(t_xmltree_document *x)
{
    if (!live(x) || x->d_failed)
        return;
    t_xmltree_cdata *c = xmltree_document_createcdatasection(x, "");
    append_or_fail(x, reinterpret_cast<t_xmltree_node *>(c));
    if (!x->d_failed)
        x->d_currentnode = &c->c_node;
}

void xmltree_document_xmlparse_cdata_end(t_xmltree_document *x)
{
    if (!live(x) || x->d_failed)
        return;
    t_xmltree_node *c = current(x);
    if (kind_of(c) == Kind::Cdata)
        x->d_currentnode = c->n_parentnode ? c->n_parentnode : &x->d_node;
}

void xmltree_document_xmlparse_default(t_xmltree_document *, const char *, int) {}
void xmltree_document_xmlparse_doctype_start(t_xmltree_document *, const char *, const char *, const char *, int) {}
void xmltree_document_xmlparse_doctype_end(t_xmltree_document *) {}

// ---- parsing ----

long xmltree_document_parse(t_xmltree_document *x, const char *text, long length, const char *name)
{
    if (!live(x) || !text || length < 0)
        return -1;
    x->d_currentnode = &x->d_node;
    x->d_depth = 0;
    x->d_failed = 0;

    // A document in another encoding is converted to UTF-8 as a whole before expat sees it;
    // expat is then told the text is UTF-8, so nothing is converted twice.
    std::string converted;
    bool useconverter = x->d_encoding && strcmp(x->d_encoding->name, "utf-8") != 0;
    if (useconverter) {
        x->d_converter = charset_converter_new(x->d_encoding, gensym("utf-8"));
        char *out = nullptr;
        long outlen = 0;
        if (x->d_converter &&
            charset_converter_convert(x->d_converter, text, length, &out, &outlen) == NOX_ERR_NONE && out) {
            converted.assign(out, (size_t)outlen);
            sysmem_freeptr(out);
            text = converted.data();
            length = (long)converted.size();
        }
    }

    XML_Parser p = XML_ParserCreate(useconverter ? "UTF-8" : nullptr);
    if (!p) {
        error("xmltree_document: could not allocate memory for parser");
        if (x->d_converter)
            object_free(x->d_converter);
        x->d_converter = nullptr;
        return -4;
    }
    ParseState state;
    state.parser = p;
    state.doc = x;
    ParseState *outer = t_state;
    t_state = &state;
    XML_SetUserData(p, &state);
    XML_SetXmlDeclHandler(p, on_xmldecl);
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_chars);
    XML_SetCommentHandler(p, on_comment);
    XML_SetCdataSectionHandler(p, on_cdata_start, on_cdata_end);
    XML_SetProcessingInstructionHandler(p, on_pi);
    XML_SetDoctypeDeclHandler(p, on_doctype_start, on_doctype_end);
    // The expanding form keeps internal entities expanded into the text.
    XML_SetDefaultHandlerExpand(p, on_default);

    long result = 0;
    XML_Status st = XML_STATUS_OK;
    {
        // The nodes, their lists and texts of a text up to k_carvemax bytes are carved one after
        // another in the order they are read, so that a walk over the tree in document order
        // reads memory in order. Every text block is made at its final size (see
        // ParseState::pending): a block grown while reading would leave its outgrown copies in
        // the carved memory. A larger text's tree would take its carved memory fresh from the
        // system on every read (the chunks of a freed tree are given back), which costs more
        // than the order gains, so it is made from the heap as any other blocks.
        std::optional<nox_kernel_internal::SysmemCarving> carving;
        if (length <= k_carvemax)
            carving.emplace();
        // expat takes an int length: feed longer texts in pieces.
        long done = 0;
        do {
            long piece = length - done;
            if (piece > (1L << 30))
                piece = 1L << 30;
            bool last = done + piece >= length;
            st = XML_Parse(p, text + done, (int)piece, last ? XML_TRUE : XML_FALSE);
            done += piece;
            if (last)
                break;
        } while (st == XML_STATUS_OK);
        flush(&state);
        // A read stopped by a fault keeps what it read: the open top-level element too.
        attach_top(x, &state);
    }

    if (st != XML_STATUS_OK || x->d_failed) {
        long offset = (long)XML_GetCurrentByteIndex(p);
        const char *why = state.depthexceeded ? "elements nested too deeply"
                          : x->d_failed      ? "out of memory"
                                             : XML_ErrorString(XML_GetErrorCode(p));
        if (offset < 0)
            offset = 0;
        if (offset > length)
            offset = length;
        if (name && *name)
            error("xmltree_document: error reading file %s at byte offset %d / %s", name, (int)offset, why);
        else
            error("xmltree_document: error reading buffer at byte offset %d / %s", (int)offset, why);
        long line = 1;
        for (long i = 0; i < offset; ++i)
            if (text[i] == '\n')
                ++line;
        error("line (%d): %s", (int)line, error_line(text, length, offset).c_str());
        result = -1;
    }
    t_state = outer;
    XML_ParserFree(p);
    if (x->d_converter)
        object_free(x->d_converter);
    x->d_converter = nullptr;
    x->d_currentnode = nullptr;
    x->d_depth = 0;
    x->d_failed = 0;
    return result;
}

long xmltree_document_read_frombuffer(t_xmltree_document *x, const char *text, long length)
{
    if (!live(x) || !text || length < 0)
        return -1;
    return xmltree_document_parse(x, text, length, nullptr);
}

long xmltree_document_read(t_xmltree_document *x, t_symbol *, long ac, t_atom *av)
{
    if (!live(x))
        return -1;
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    t_symbol *given = (ac > 0 && av && av[0].type == atomtype_sym) ? av[0].value.w_sym : nullptr;
    if (given && given->name[0]) {
        strncpy_zero(name, given->name, sizeof(name));
        if (strchr(name, '/')) {
            char file[MAX_PATH_CHARS];
            if (path_frompotentialpathname(given->name, &path, file) || !path_exists(path, file)) {
                error("xmltree_document: can't find file %s", given->name);
                return -1;
            }
            strncpy_zero(name, file, sizeof(name));
        } else if (locatefile_extended(name, &path, &type, nullptr, 0)) {
            error("xmltree_document: can't find file %s", given->name);
            return -1;
        }
    } else if (open_dialog(name, &path, &type, nullptr, 0)) {
        return -1;
    }

    t_sysfile *f = nullptr;
    if (path_opensysfile(name, path, &f, 1) || !f) {
        error("xmltree_document: can't open file %s", name);
        return -1;
    }
    x->d_filename = gensym(name);
    x->d_path = path;
    xmltree_node_removeallchildren(&x->d_node);

    t_handle h = sysmem_newhandle(0);
    if (!h) {
        sysfile_close(f);
        error("xmltree_document: could not allocate buffer for reading file");
        return -1;
    }
    t_noxerr e = sysfile_readtextfile(f, h, 0, TEXT_LB_UNIX | TEXT_NULL_TERMINATE | TEXT_ENCODING_USE_FILE);
    sysfile_close(f);
    if (e) {
        sysmem_freehandle(h);
        error("xmltree_document: could not allocate buffer for reading file");
        return -1;
    }
    long length = (long)sysmem_handlesize(h);
    if (length > 0)
        --length; // the zero byte
    char full[MAX_PATH_CHARS] = "";
    if (path_toabsolutesystempath(path, name, full))
        strncpy_zero(full, name, sizeof(full));
    long r = xmltree_document_parse(x, *h, length, full);
    sysmem_freehandle(h);
    return r;
}
