// The clipboard class: classifying the system clipboard's text, converting it to and from message
// buffers and dictionaries, counting the objects of a patch and opening a window from it. Every
// scan of the clipboard's text is bounded by its length: the text comes from outside.
#include "jpatcherlib/model/jclipboard.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/files/loader.h"
#include "core/formats/binbuf.h"
#include "core/formats/compression.h"
#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/formats/tokenizer.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/loadbang_queue.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/attr_owner.h"
#include "core/shell/post.h"

// Goes through a plain function pointer type so that a method of any signature can be stored as
// the kernel's method type.
#define M(f) reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f))

namespace {

// Set once by clipboard_initclass; null until then, and a failed registration leaves it null so a
// later call retries.
t_noxclass *s_class = nullptr;
// Copied in by clipboard_setsystemclip; any null member makes that access find nothing or fail.
t_systemclip_hooks s_clip = {};
t_symbol *(*s_nextuntitled)(void) = nullptr;

// The type cache: valid for one event number. -1 means not yet known.
t_atom_long s_cacheevent = -1;
// 0 or 1 for whether the clipboard's text is an old text patch.
signed char s_cacheold = -1;
// The last clipboard_text_jsontype result (CLIPBOARD_PATCH, CLIPBOARD_ATTRIBUTES or 0), so one
// scan answers both JSON questions.
signed char s_cachejson = -1;

using View = std::string_view;

// Accepted as the start of an old text patch, and looked for anywhere in the text by tobinbuf to
// decide whether wrapping is needed.
const char kHeader[] = "nox v2;";

View skip_blanks(View t)
{
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n' || t[i] == '\f' ||
                            t[i] == '\v'))
        i++;
    return t.substr(i);
}

// Checks the size first, so a text shorter than the prefix never matches.
bool starts(View t, View prefix) { return t.size() >= prefix.size() && t.substr(0, prefix.size()) == prefix; }

// The clipboard's text, or false when it holds none.
bool read_text(std::string &out)
{
    if (!s_clip.gettext)
        return false;
    // Starts empty: the gettext hook resizes the handle to the text's length.
    t_handle h = sysmem_newhandle(0);
    if (!h)
        return false;
    bool ok = s_clip.gettext(h) == NOX_ERR_NONE;
    if (ok) {
        size_t n = sysmem_handlesize(h);
        // The text is not assumed terminated: exactly n bytes are copied. A zero size or null
        // content gives an empty string, which still counts as success.
        out.assign(n && *h ? *h : "", n && *h ? n : 0);
    }
    sysmem_freehandle(h);
    return ok;
}

t_noxerr put_text(const char *text, long length)
{
    if (!s_clip.puttext) {
        error("clipboard: no system clipboard");
        return NOX_ERR_GENERIC;
    }
    return s_clip.puttext(text, length);
}

// Skips the JSON object whose opening brace is at t[0]; the position after its closing brace, or
// the text's length when it is not closed. Strings (with their escapes) are skipped whole.
size_t skip_object(View t)
{
    // Counts braces and brackets together; a closer at depth 0 also ends the scan.
    long depth = 0;
    for (size_t i = 0; i < t.size(); i++) {
        char ch = t[i];
        if (ch == '"') {
            // Skips a string whole. A backslash skips the next character, so an escaped quote does
            // not end the string. For example, `{"a":{"b":1}}x` returns 13, the position of the x.
            for (i++; i < t.size() && t[i] != '"'; i++)
                if (t[i] == '\\')
                    i++;
        } else if (ch == '{' || ch == '[') {
            depth++;
        } else if (ch == '}' || ch == ']') {
            if (--depth <= 0)
                return i + 1;
        }
    }
    return t.size();
}

long classify(View t)
{
    // JSON is tested first, so text that is a JSON patch is never taken for an old patch.
    // CLIPBOARD_TEXT is never returned here.
    const long json = clipboard_text_jsontype(t.data(), static_cast<long>(t.size()));
    if (json == CLIPBOARD_PATCH || json == CLIPBOARD_ATTRIBUTES)
        return json;
    if (clipboard_text_isoldpatch(t.data(), static_cast<long>(t.size())))
        return CLIPBOARD_OLDPATCH;
    return CLIPBOARD_UNKNOWN;
}

// ---- methods -------------------------------------------------------------------------------------------

void *as_result(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }
// Method results and long arguments travel through the kernel's untyped method calls as
// pointer-sized values.
long as_long(void *v) { return static_cast<long>(reinterpret_cast<t_ptr_int>(v)); }

long hasdatatype(long type)
{
    // An image is asked of the hook directly and is never cached.
    if (type == CLIPBOARD_IMAGE)
        return s_clip.hasimage && s_clip.hasimage() ? 1 : 0;
    // Whether there is text at all is asked every time; what it is, once per event.
    std::string text;
    if (!read_text(text))
        return 0;
    t_atom_long ev = evnum_get();
    // A new event number drops both cached answers. Within one event, asking for CLIPBOARD_PATCH
    // and then CLIPBOARD_ATTRIBUTES scans the text once: a cached 4 answers 1 and then 0.
    if (ev != s_cacheevent) {
        s_cacheevent = ev;
        s_cacheold = s_cachejson = -1;
    }
    const long length = static_cast<long>(text.size());
    switch (type) {
    case CLIPBOARD_TEXT:
        // Any text at all, even empty, counts as text.
        return 1;
    case CLIPBOARD_OLDPATCH:
        if (s_cacheold < 0)
            s_cacheold = clipboard_text_isoldpatch(text.data(), length) ? 1 : 0;
        return s_cacheold;
    case CLIPBOARD_PATCH:
    case CLIPBOARD_ATTRIBUTES:
        if (s_cachejson < 0)
            s_cachejson = static_cast<signed char>(clipboard_text_jsontype(text.data(), length));
        return s_cachejson == type ? 1 : 0;
    // Other values, such as CLIPBOARD_UNKNOWN or several bits at once, answer 0.
    default:
        return 0;
    }
}

void *m_hasdatatype(t_object *, void *type) { return as_result(hasdatatype(as_long(type))); }

void *m_getdatasize(t_object *, void *type)
{
    std::string text;
    // An image has no size here; a text type answers its byte length, with no terminator counted.
    if (as_long(type) == CLIPBOARD_IMAGE || !hasdatatype(as_long(type)) || !read_text(text))
        return as_result(0);
    return as_result(static_cast<t_atom_long>(text.size()));
}

void *m_getimage(t_object *, t_object **surface)
{
    if (!surface || !s_clip.getimage)
        return as_result(NOX_ERR_GENERIC);
    return as_result(s_clip.getimage(surface));
}

void *m_getdata(t_object *x, t_handle *out, void *type)
{
    if (!out)
        return as_result(NOX_ERR_GENERIC);
    // For an image, `out` is taken as the place for the new image surface.
    if (as_long(type) == CLIPBOARD_IMAGE)
        return m_getimage(x, reinterpret_cast<t_object **>(out));
    std::string text;
    if (!hasdatatype(as_long(type)) || !read_text(text))
        return as_result(NOX_ERR_GENERIC);
    // The caller owns the new handle, which holds the text without a terminator. On any failure
    // *out is left as it was.
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(text.size()));
    if (!h)
        return as_result(NOX_ERR_GENERIC);
    if (!text.empty())
        std::memcpy(*h, text.data(), text.size());
    *out = h;
    return as_result(NOX_ERR_NONE);
}

void *m_setdata(t_object *, void *length, void *type, const char *bytes)
{
    // Images cannot be set, and a negative length is refused before the hook is reached.
    if (as_long(type) == CLIPBOARD_IMAGE || !bytes || as_long(length) < 0)
        return as_result(NOX_ERR_GENERIC);
    return as_result(put_text(bytes, as_long(length)));
}

void *m_clear(t_object *)
{
    if (s_clip.clear)
        s_clip.clear();
    return as_result(0);
}

t_noxerr tobinbuf(t_binbuf *b, short *wrap)
{
    std::string text;
    if (!b || !read_text(text))
        return NOX_ERR_GENERIC;
    bool own_header = text.find(kHeader) != std::string::npos;
    // A nonzero *wrap asks for text without its own header to be wrapped in a 100 100 700 500
    // window closed by "#P pop;". On return, *wrap is 1 only when the text carried its own header.
    if (wrap && *wrap && !own_header) {
        char head[96];
        std::snprintf(head, sizeof head, "%s\r#N vpatcher %d %d %d %d;\r", kHeader, 100, 100, 700, 500);
        text = head + text + "#P pop;\r";
    }
    if (wrap)
        *wrap = own_header ? 1 : 0;
    // Old-style atom reading is switched on just for this parse and then restored, so the setting
    // does not leak to other readers.
    long was = cmdlex_setoldreadatom(1);
    char *ptr = text.data();
    binbuf_text(b, &ptr, static_cast<long>(text.size()));
    cmdlex_setoldreadatom(was);
    return NOX_ERR_NONE;
}

void *m_tobinbuf(t_object *, t_binbuf *b, short *wrap) { return as_result(tobinbuf(b, wrap)); }

void *m_frombinbuf(t_object *, t_binbuf *b)
{
    if (!b)
        return nullptr;
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    // binbuf_totext answers 0 on success; nothing reaches the clipboard otherwise, and the method
    // always answers null.
    if (h && !binbuf_totext(b, h, &size))
        put_text(*h ? *h : "", size);
    if (h)
        sysmem_freehandle(h);
    return nullptr;
}

void *m_todictionary(t_object *, t_dictionary **out)
{
    std::string text;
    if (!out || !read_text(text))
        return as_result(NOX_ERR_GENERIC);
    return as_result(clipboard_text_todictionary(text.data(), static_cast<long>(text.size()), out));
}

t_noxerr fromdictionary(t_dictionary *d, long compress)
{
    if (!d)
        return NOX_ERR_GENERIC;
    t_handle h = nullptr;
    // A capture-less lambda, so it converts to the plain function pointer the writer takes.
    t_noxerr err = jsonwriter_writetohandle(reinterpret_cast<t_object *>(d),
                                            [](t_jsonwriter *w, t_object *o) { return jsonwriter_writedictionary(w, o); },
                                            &h);
    if (err != NOX_ERR_NONE || !h) {
        if (h)
            sysmem_freehandle(h);
        return err != NOX_ERR_NONE ? err : static_cast<t_noxerr>(NOX_ERR_GENERIC);
    }
    // Bounded by the handle's size: the length is the bytes before the first zero, or the whole
    // handle.
    long n = *h ? static_cast<long>(strnlen(*h, sysmem_handlesize(h))) : 0;
    if (compress) {
        t_handle c = sysmem_newhandle(0);
        // When compression fails the clipboard is not touched and a generic error is answered.
        if (c && compression_compressjson(*h, n, c) == NOX_ERR_NONE) {
            err = put_text(*c, static_cast<long>(strnlen(*c, sysmem_handlesize(c))));
        } else {
            err = NOX_ERR_GENERIC;
        }
        if (c)
            sysmem_freehandle(c);
    } else {
        err = put_text(*h ? *h : "", n);
    }
    sysmem_freehandle(h);
    return err;
}

void *m_fromdictionary(t_object *, t_dictionary *d) { return as_result(fromdictionary(d, 0)); }
void *m_fromdictionary_compress(t_object *, t_dictionary *d, void *compress)
{
    return as_result(fromdictionary(d, as_long(compress)));
}

void *m_objectcount(t_object *)
{
    std::string text;
    if (!read_text(text))
        return as_result(0);
    return as_result(clipboard_text_objectcount(text.data(), static_cast<long>(text.size())));
}

void *m_getcopytext(t_object *, t_handle *out)
{
    std::string text;
    if (!out || !read_text(text))
        return nullptr;
    t_handle h = sysmem_newhandle(0);
    if (!h)
        return nullptr;
    // *out is replaced only on success, and its previous handle is freed then. On failure the
    // caller's handle stays untouched.
    if (clipboard_text_copytext(text.data(), static_cast<long>(text.size()), h) == NOX_ERR_NONE) {
        if (*out)
            sysmem_freehandle(*out);
        *out = h;
    } else {
        sysmem_freehandle(h);
    }
    return nullptr;
}

t_symbol *next_untitled() { return s_nextuntitled ? s_nextuntitled() : gensym("Untitled"); }

void *m_newfrom(t_object *)
{
    // The queue is emptied before building and again after the explicit loadbang message, so the
    // new patch gets its loadbang only once, through that message.
    loadbang_clearqueue();
    std::string text;
    if (!read_text(text))
        return nullptr;
    long type = classify(text);
    t_object *patcher = nullptr;
    if (type == CLIPBOARD_OLDPATCH) {
        t_binbuf *b = binbuf_new();
        // Asks tobinbuf, which reads the clipboard again, to wrap a bare fragment in a window
        // header.
        short wrap = 1;
        if (b && tobinbuf(b, &wrap) == NOX_ERR_NONE) {
            t_atom args[10];
            crosshatch(args);
            patcher = static_cast<t_object *>(binbuf_eval(b, 10, args, nullptr));
        }
        if (b)
            object_free(b);
    } else if (type == CLIPBOARD_PATCH) {
        t_dictionary *d = nullptr;
        if (clipboard_text_todictionary(text.data(), static_cast<long>(text.size()), &d) != NOX_ERR_NONE || !d)
            return nullptr;
        t_object *inner = nullptr;
        t_dictionary *pd = d;
        // A JSON patch may hold its content under a "patcher" entry; otherwise the top dictionary
        // itself describes the patcher.
        if (dictionary_getdictionary(d, gensym("patcher"), &inner) == NOX_ERR_NONE && inner)
            pd = reinterpret_cast<t_dictionary *>(inner);
        if (!dictionary_hasentry(pd, gensym("fileversion")))
            dictionary_appendlong(pd, gensym("fileversion"), 1);
        t_atom a;
        atom_setobj(&a, pd);
        patcher = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 1, &a));
        // The outer dictionary is freed only after the patcher has been made from it.
        object_free(d);
    } else {
        // Any other text, including JSON attributes, opens in a new untitled text editor window
        // instead of a patcher.
        t_object *ed = static_cast<t_object *>(object_new(_sym_nobox, gensym("jed"), nullptr, nullptr));
        if (ed) {
            object_attr_setsym(ed, gensym("title"), next_untitled());
            // "paste" is a command of the text editor: a typed call with a result atom.
            t_atom rv;
            object_method_typed(ed, gensym("paste"), 0, nullptr, &rv);
        }
        return nullptr;
    }
    if (!patcher)
        return nullptr;
    object_attr_setsym_internal(patcher, gensym("name"), next_untitled());
    object_attr_setlong_internal(patcher, gensym("locked"), 0);
    object_method(patcher, gensym("vis"));
    object_method(patcher, gensym("loadbang"));
    loadbang_clearqueue();
    // Marked dirty last, after showing and loading, so the new untitled window counts as unsaved.
    object_attr_setlong_internal(patcher, gensym("dirty"), 1);
    return nullptr;
}

// Instances carry no state of their own: the hooks and the cache are file-level.
void *clipboard_new(void) { return object_alloc(s_class); }

} // namespace

void clipboard_setsystemclip(const t_systemclip_hooks *hooks)
{
    // A null table binds all-null hooks. The cache is reset because the new clipboard's text may
    // differ.
    s_clip = hooks ? *hooks : t_systemclip_hooks{};
    s_cacheevent = -1;
    s_cacheold = s_cachejson = -1;
}

void clipboard_setuntitledhook(t_symbol *(*nextuntitled)(void)) { s_nextuntitled = nextuntitled; }

void clipboard_initclass(void)
{
    if (s_class)
        return;
    t_noxclass *c = class_new("clipboard", M(clipboard_new), nullptr, sizeof(t_object), nullptr, 0);
    if (!c)
        return;
    // Every method is private: callers pass raw C values through object_method, and results come
    // back as pointer-sized values.
    const char P = atomtype_private;
    class_addmethod(c, M(m_hasdatatype), "hasdatatype", P, 0);
    class_addmethod(c, M(m_getdatasize), "getdatasize", P, 0);
    class_addmethod(c, M(m_getdata), "getdata", P, 0);
    class_addmethod(c, M(m_setdata), "setdata", P, 0);
    class_addmethod(c, M(m_getimage), "getimage", P, 0);
    class_addmethod(c, M(m_clear), "clear", P, 0);
    class_addmethod(c, M(m_tobinbuf), "tobinbuf", P, 0);
    class_addmethod(c, M(m_frombinbuf), "frombinbuf", P, 0);
    class_addmethod(c, M(m_todictionary), "todictionary", P, 0);
    class_addmethod(c, M(m_fromdictionary), "fromdictionary", P, 0);
    class_addmethod(c, M(m_fromdictionary_compress), "fromdictionary_compress", P, 0);
    class_addmethod(c, M(m_objectcount), "objectcount", P, 0);
    class_addmethod(c, M(m_getcopytext), "getcopytext", P, 0);
    class_addmethod(c, M(m_newfrom), "newfrom", P, 0);
    class_register(_sym_nobox, c);
    // Set last, so a failed class_new leaves the class unset for a later attempt.
    s_class = c;
}

// ---- the text tests ----------------------------------------------------------------------------------------

long clipboard_text_isoldpatch(const char *text, long length)
{
    if (!text || length <= 0)
        return 0;
    View t = skip_blanks(View(text, static_cast<size_t>(length)));
    if (t.empty())
        return 0;
    // Leading whitespace is ignored first: "  \n#N vpatcher" answers 1.
    return starts(t, kHeader) || starts(t, "#P") || starts(t, "#N") ? 1 : 0;
}

long clipboard_text_jsontype(const char *text, long length)
{
    if (!text || length <= 0)
        return 0;
    View all(text, static_cast<size_t>(length));
    View t = skip_blanks(all);
    if (!t.empty() && t[0] == '{') {
        // "boxes" is searched before "attributes", so text holding both keys counts as a patch.
        if (t.find("\"boxes\"") != View::npos)
            return CLIPBOARD_PATCH;
        if (t.find("\"attributes\"") != View::npos)
            return CLIPBOARD_ATTRIBUTES;
    }
    // Compressed JSON counts as a patch whatever it holds, and the test runs on the untrimmed
    // text.
    return compression_istextcompressedjson(text, length) ? CLIPBOARD_PATCH : 0;
}

long clipboard_text_objectcount(const char *text, long length)
{
    if (!text || length <= 0)
        return 0;
    View t(text, static_cast<size_t>(length));
    switch (classify(t)) {
    case CLIPBOARD_PATCH: {
        size_t at = t.find("\"box\"");
        if (at == View::npos)
            return 0;
        // The 5 skips the quoted key "box" itself. A "box" key with no object after it counts as
        // one object.
        size_t brace = t.find('{', at + 5);
        if (brace == View::npos)
            return 1;
        size_t after = brace + skip_object(t.substr(brace));
        // A second "box" key after the first box's object means two or more, and counting stops at
        // 2.
        return t.find("\"box\"", after) != View::npos ? 2 : 1;
    }
    case CLIPBOARD_OLDPATCH: {
        static const View phrase = "window clipboard copycount";
        size_t at = t.find(phrase);
        if (at != View::npos) {
            // The +1 skips the space after the phrase, and at most two digits are read: "copycount
            // 1" gives 1, "copycount 5" stops at 5 and gives 2, and "copycount 12" reads 12 and
            // gives 2.
            size_t i = at + phrase.size() + 1;
            long n = 0;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9' && n < 2)
                n = n * 10 + (t[i++] - '0');
            return n > 2 ? 2 : n;
        }
        // Lines that start with "#P" but make no object.
        static const View notobjects[] = {" window setfont", " connect", " pop", " fasten", " objectname",
                                          " window linecount"};
        long count = 0;
        for (size_t pos = t.find("#P"); pos != View::npos && count < 2; pos = t.find("#P", pos + 2)) {
            View rest = t.substr(pos + 2);
            bool object = true;
            for (View n : notobjects) {
                // The comparison is cut to what is left of the text, so a text that ends partway
                // through one of these words still counts as no object.
                size_t len = rest.size() < n.size() ? rest.size() : n.size();
                if (rest.substr(0, len) == n.substr(0, len)) {
                    object = false;
                    break;
                }
            }
            if (object)
                count++;
        }
        return count;
    }
    default:
        return 0;
    }
}

t_noxerr clipboard_text_copytext(const char *text, long length, t_handle h)
{
    if (!text || length <= 0 || !h || !clipboard_text_isoldpatch(text, length))
        return NOX_ERR_GENERIC;
    View t(text, static_cast<size_t>(length));
    static const View phrase = "window clipboard copytext ";
    size_t at = t.find(phrase);
    if (at == View::npos)
        return NOX_ERR_GENERIC;
    size_t from = at + phrase.size();
    size_t end = t.find("#E", from);
    // The copy text runs from the phrase to the next "#E", or to the end. For example, `"abc";\r`
    // loses the line break, then the semicolon, then both quotes, leaving abc.
    View copy = t.substr(from, (end == View::npos ? t.size() : end) - from);
    // The entry's end (its semicolon and line break) is not part of the text.
    while (!copy.empty() && (copy.back() == '\r' || copy.back() == '\n' || copy.back() == ' '))
        copy.remove_suffix(1);
    if (!copy.empty() && copy.back() == ';')
        copy.remove_suffix(1);
    if (!copy.empty() && copy.front() == '"')
        copy.remove_prefix(1);
    if (!copy.empty() && copy.back() == '"')
        copy.remove_suffix(1);
    // The handle is resized only after the phrase was found, so a failure before this point leaves
    // h as it was.
    if (sysmem_resizehandle(h, static_cast<t_ptr_size>(copy.size() + 1)) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    if (!copy.empty())
        std::memcpy(*h, copy.data(), copy.size());
    (*h)[copy.size()] = 0;
    return NOX_ERR_NONE;
}

t_noxerr clipboard_text_todictionary(const char *text, long length, t_dictionary **out)
{
    if (!out || !text || length < 0)
        return NOX_ERR_GENERIC;
    *out = nullptr;
    std::string json(text, static_cast<size_t>(length));
    if (compression_istextcompressedjson(json.c_str(), static_cast<t_atom_long>(json.size()))) {
        t_handle h = sysmem_newhandle(0);
        if (h && compression_decompressjson(json.c_str(), static_cast<t_atom_long>(json.size()), h) == NOX_ERR_NONE)
            json.assign(*h, sysmem_handlesize(h) ? sysmem_handlesize(h) - 1 : 0);
        if (h)
            sysmem_freehandle(h);
    }
    t_jsonreader *r = jsonreader_new();
    if (!r)
        return NOX_ERR_GENERIC;
    t_atom result;
    atom_setobj(&result, nullptr);
    t_noxerr err = jsonreader_parse_len(r, json.c_str(), static_cast<t_atom_long>(json.size()), &result);
    if (err != NOX_ERR_NONE) {
        char why[512] = "";
        jsonreader_errorstring_len(r, why, sizeof why);
        error("clipboard JSON conversion");
        error("%s", why);
        object_free(r);
        return err;
    }
    object_free(r);
    t_object *o = atom_gettype(&result) == atomtype_obj ? static_cast<t_object *>(atom_getobj(&result)) : nullptr;
    // Only a dictionary is handed out. Any other parsed object, such as an array, is freed and a
    // generic error answered.
    if (o && object_classname(o) == gensym("dictionary")) {
        *out = reinterpret_cast<t_dictionary *>(o);
        return NOX_ERR_NONE;
    }
    if (o)
        object_free(o);
    return NOX_ERR_GENERIC;
}
