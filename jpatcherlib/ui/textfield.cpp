// The text field of text-bearing boxes (see textfield.h): the text buffer, measuring through a
// one-entry layout cache, layouts and painting for views, and notifications to the patcher.
#include "jpatcherlib/ui/textfield.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

// Set once by textfield_initclass; a second call returns early on it.
t_noxclass *s_class = nullptr;

// Flags of the attributes only the field (or its box) writes.
constexpr long kReadOnly = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;

// The colour of the empty-text placeholder.
constexpr t_jrgba kEmptyTextColour = {0.5, 0.5, 0.5, 1.};

// The wrap width of a field that does not wrap: wider than any text.
constexpr double kNoWrap = 1000000000.;

t_symbol *S(const char *s) { return gensym(s); }

// Packs a long result into a message's pointer result; 0 becomes null, which is why m_paint treats
// a null result from m_newtextlayout as success.
void *as_result(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// The owner given at creation is taken to be the box.
t_jbox *box_of(const t_textfield *x) { return reinterpret_cast<t_jbox *>(x->owner); }

// Null when the field has no owner or the box is in no patcher, and notifications are then not
// sent.
t_jpatcher *patcher_of(const t_textfield *x)
{
    t_jbox *b = box_of(x);
    return b && b->b_patcher ? reinterpret_cast<t_jpatcher *>(b->b_patcher) : nullptr;
}

// Rounds a measured size up to whole pixels, forgiving the last bits of a size that is whole.
double round_up(double v) { return std::ceil(v - 0.0001); }

// The measurement no longer holds (the font is kept for the next one).
void drop_cache(t_textfield *x) { x->cache.valid = 0; }

// Destroys the font and clears every cached value, the font key included, so the next
// getlayoutinfo makes a new font.
void free_cache(t_textfield *x)
{
    if (x->cache.font)
        jfont_destroy(x->cache.font);
    x->cache = t_textfield_layoutcache{};
}

// A new buffer of capacity + 1 bytes holding as much of the old text as fits, terminated; false
// (nothing changed) when it cannot be had.
bool replace_buffer(t_textfield *x, long capacity)
{
    // One byte more than the capacity holds the terminator. For example, shrinking "hello" to
    // capacity 3 keeps "hel".
    auto *b = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(capacity) + 1));
    if (!b)
        return false;
    const size_t keep = x->text ? std::min(std::strlen(x->text), static_cast<size_t>(capacity)) : 0;
    if (keep)
        std::memcpy(b, x->text, keep);
    b[keep] = 0;
    if (x->text)
        sysmem_freeptr(x->text);
    x->text = b;
    x->capacity = capacity;
    return true;
}

// Always drops the measurement. Only when the field is ready and has a box does it revalidate the
// box's rects, send a "textchanged" notification to the patcher, and call the box's own
// textchanged method if it has one. Text set in textfield_new, before ready, therefore notifies no
// one.
void notify_text_changed(t_textfield *x)
{
    drop_cache(x);
    if (!x->ready)
        return;
    t_jbox *b = box_of(x);
    if (!b)
        return;
    if (t_jpatcher *p = patcher_of(x)) {
        jbox_validaterects(b);
        jpatcher_boxnotify(p, b, S("textchanged"));
    }
    if (method m = zgetfn(&b->b_ob, S("textchanged")))
        m(b);
}

// The drawing context a view is painting into, or null (a view that is not painting).
t_jgraphics *view_graphics(t_object *view)
{
    method m = view ? zgetfn(view, S("getjgraphics")) : nullptr;
    return m ? static_cast<t_jgraphics *>(m(view)) : nullptr;
}

// The text the box's frozen copy holds, when the box has one.
std::string frozen_text(t_jbox *b)
{
    // The symbols are looked up once. The result is empty when the box has no frozen_text value,
    // that object has no getptr, or getptr returns null.
    static t_symbol *const frozen = gensym("frozen_text"), *const getptr = gensym("getptr");
    if (!b || !object_attr_get(&b->b_ob, frozen))
        return std::string();
    auto *s = static_cast<t_object *>(object_attr_getobj(&b->b_ob, frozen));
    method m = s ? zgetfn(s, getptr) : nullptr;
    const char *t = m ? static_cast<const char *>(m(s)) : nullptr;
    return t ? std::string(t) : std::string();
}

// ---- messages ----

void *textfield_new(t_symbol *, long argc, t_atom *argv)
{
    // The first argument must be a non-null object: the owner. The 32 zeroed bytes are a capacity
    // of 31 plus the terminator. The margins are 4 on the left and right and 3 on the top and
    // bottom. A dictionary as the second argument gives the starting text under "text", the key
    // m_appendtodictionary writes.
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_obj || !atom_getobj(argv)) {
        error("textfield_new: first parameter needs to be the owner.");
        return nullptr;
    }
    auto *x = static_cast<t_textfield *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->text = static_cast<char *>(sysmem_newptrclear(32));
    if (!x->text) {
        error("textfield_new: can't allocate text buffer.");
        object_free(x);
        return nullptr;
    }
    x->owner = static_cast<t_object *>(atom_getobj(argv));
    x->capacity = 31;
    x->textcolor[3] = 1.;
    x->textmargins[0] = x->textmargins[2] = 4.;
    x->textmargins[1] = x->textmargins[3] = 3.;
    x->emptytext = _sym_nothing;
    x->editonclick = x->selectallonedit = x->wordwrap = x->wantsreturn = x->visible = x->justification = 1;
    object_obex_autostimulate_set(&x->ob, 1);
    if (argc > 1 && atom_gettype(argv + 1) == atomtype_obj) {
        auto *d = static_cast<t_object *>(atom_getobj(argv + 1));
        const char *text = nullptr;
        if (d && object_classname(d) == S("dictionary") &&
            dictionary_getstring(reinterpret_cast<t_dictionary *>(d), S("text"), &text) == NOX_ERR_NONE && text)
            textfield_settext(x, text);
    }
    return x;
}

// The text is nulled, so the text setters, which check for a buffer, return -1 after this.
void textfield_free(t_textfield *x)
{
    free_cache(x);
    if (x->text)
        sysmem_freeptr(x->text);
    x->text = nullptr;
}

void *m_settext(t_textfield *x, const char *text) { return as_result(textfield_settext(x, text)); }
void *m_appendtext(t_textfield *x, const char *text) { return as_result(textfield_appendtext(x, text)); }
void *m_prependtext(t_textfield *x, const char *text) { return as_result(textfield_prependtext(x, text)); }

void *m_resizetextbuffer(t_textfield *x, void *capacity)
{
    // The capacity arrives as a pointer-sized integer in the message's argument.
    return as_result(textfield_resizetextbuffer(x, static_cast<long>(reinterpret_cast<t_ptr_int>(capacity))));
}

// Hands out the buffer itself, which the caller may write into, so the measurement is dropped.
// m_getptr does the same, while m_getptr_forview, which views only read, keeps it.
void *m_gettextptr(t_textfield *x, char **text, long *capacity)
{
    if (!x || !text)
        return as_result(-1);
    *text = x->text;
    if (capacity)
        *capacity = x->capacity;
    drop_cache(x);
    return as_result(0);
}

void *m_getptr(t_textfield *x)
{
    drop_cache(x);
    return x->text;
}

void *m_getptr_forview(t_textfield *x, t_object *) { return x->text; }

void *m_seteditview(t_textfield *x, t_object *view)
{
    x->editview = view;
    const char editing = view ? 1 : 0;
    // Editing measures a text ending in a line break differently (see getlayoutinfo).
    if (editing != x->isediting)
        drop_cache(x);
    x->isediting = editing;
    return nullptr;
}

// A new font from the box's font, with the field's underline; the caller destroys it.
// getlayoutinfo keeps it in the cache, and newtextlayout destroys it after setting the layout.
void *m_createfont(t_textfield *x)
{
    t_jfont *f = jbox_createfont(box_of(x));
    if (f && x->underline)
        jfont_set_underline(f, 1);
    return f;
}

// The font parameters of the field's box now, in the cache's form (no font yet).
t_textfield_layoutcache font_key(const t_textfield *x)
{
    t_textfield_layoutcache k{};
    if (const t_jbox *b = box_of(x)) {
        k.fontname = b->b_fontname;
        k.fontsize = b->b_fontsize;
        k.fontface = b->b_fontface;
    }
    k.underline = x->underline;
    k.fontscale = jgraphics_getfontscale();
    return k;
}

bool same_font_key(const t_textfield_layoutcache &a, const t_textfield_layoutcache &b)
{
    return a.fontname == b.fontname && a.fontsize == b.fontsize && a.fontface == b.fontface &&
           a.underline == b.underline && a.fontscale == b.fontscale;
}

// Width and height are in and out. On entry they hold the space on offer, raised to at least one
// em. On return they hold the measured size with margins. For example, with width 100 and margins
// 4+4 the wrap width is 92; a text measuring 57.2 by 14 gives 58+8 = 66 by 14+3+3 = 20. When no
// font can be made, it returns before any output is written.
void *m_getlayoutinfo(t_textfield *x, void *includewhitespace, double *width, double *height, long *lines,
                      double *minwidth, double *minheight)
{
    if (!width || !height)
        return nullptr;
    // The box's font: the cached one when the box's font parameters are those it was made from;
    // a new font also gives the em size anew.
    t_textfield_layoutcache &c = x->cache;
    const t_textfield_layoutcache key = font_key(x);
    // Making a new font frees the cache, so the size is measured again too.
    if (!c.font || !same_font_key(key, c)) {
        auto *font = static_cast<t_jfont *>(m_createfont(x));
        if (!font)
            return nullptr;
        free_cache(x);
        c = key;
        c.font = font;
        double emw = 0., emh = 0.;
        jfont_get_em_dimensions(font, &emw, &emh);
        x->emwidth = round_up(emw);
        x->emheight = round_up(emh);
    }
    const bool ws = includewhitespace != nullptr;
    const double left = x->textmargins[0], top = x->textmargins[1], right = x->textmargins[2],
                 bottom = x->textmargins[3];
    const char *text = x->text ? x->text : "";
    std::string copy; // the text measured instead, when it is not the field's own
    const std::string frozen = frozen_text(box_of(x));
    // A longer frozen copy is measured instead. Dropping the cache forces a measurement now, so a
    // size cached for the field's own text is not reused.
    if (frozen.size() > std::strlen(text)) {
        copy = frozen;
        text = copy.c_str();
        drop_cache(x);
    }
    // While editing, an empty last line still takes the height of a line.
    const size_t length = std::strlen(text);
    // "ab\n" is measured as "ab\nM", giving two lines, so the caret's empty line counts.
    if (x->isediting && length && (text[length - 1] == '\n' || text[length - 1] == '\r')) {
        copy = std::string(text) + "M";
        text = copy.c_str();
    }
    *width = std::max(*width, x->emwidth);
    *height = std::max(*height, x->emheight);
    // A field that does not wrap measures against kNoWrap, one line per break.
    const double wrap = x->wordwrap ? *width - right - left : kNoWrap;
    // Only whitespace handling and wrap width are compared here; text and attribute changes
    // invalidate the cache through drop_cache elsewhere.
    if (!c.valid || (c.includewhitespace != 0) != ws || c.wrapwidth != wrap) {
        double w = 0., h = 0.;
        long n = 0;
        jfont_text_measuretext_wrapped(c.font, text, wrap, ws ? 1 : 0, &w, &h, &n);
        // Counts real measurements (cache misses); textfield_measurecount reads it.
        x->measurements++;
        c.valid = 1;
        c.includewhitespace = ws ? 1 : 0;
        c.wrapwidth = wrap;
        c.width = round_up(w) + left + right;
        c.height = round_up(h) + top + bottom;
        c.lines = n;
        // The smallest size is one em plus the margins.
        c.minwidth = x->emwidth + left + right;
        c.minheight = x->emheight + top + bottom;
    }
    *width = c.width;
    *height = c.height;
    if (lines)
        *lines = c.lines;
    if (minwidth)
        *minwidth = c.minwidth;
    if (minheight)
        *minheight = c.minheight;
    return nullptr;
}

// The box's getptr_forview, when it has one, gives the text; otherwise the field's own text is
// used, and an empty text shows the emptytext symbol's name. The layout fills the box's rect for
// the view in presentation, or its patching rect, less the margins. It returns 0 with a layout the
// caller destroys, or -1 with *out null.
void *m_newtextlayout(t_textfield *x, t_object *view, t_jtextlayout **out)
{
    if (!x || !out)
        return as_result(-1);
    *out = nullptr;
    t_jbox *b = box_of(x);
    const char *text = nullptr;
    if (method own = b ? zgetfn(&b->b_ob, S("getptr_forview")) : nullptr)
        text = static_cast<const char *>(own(b, x, view));
    else
        text = static_cast<const char *>(m_getptr_forview(x, view));
    if (!text || !*text)
        text = x->emptytext ? x->emptytext->name : "";
    t_jtextlayout *layout = jtextlayout_withbgcolor(view_graphics(view), nullptr);
    if (!layout)
        return as_result(-1);
    auto *font = static_cast<t_jfont *>(m_createfont(x));
    if (!font) {
        jtextlayout_destroy(layout);
        return as_result(-1);
    }
    t_rect r = {0., 0., 0., 0.};
    if (b && b->b_presentation)
        jbox_get_rect_for_view(b, view, &r);
    else if (b)
        r = b->b_patching_rect;
    long flags = x->useellipsis ? JGRAPHICS_TEXTLAYOUT_USEELLIPSIS : 0;
    if (!x->wordwrap)
        flags |= JGRAPHICS_TEXTLAYOUT_NOWRAP;
    jtextlayout_set(layout, text, font, 0., 0., r.width - x->textmargins[2] - x->textmargins[0],
                    r.height - x->textmargins[3] - x->textmargins[1], x->justification, flags);
    jfont_destroy(font);
    *out = layout;
    return as_result(0);
}

// Skips the view whose editor is showing the field and views that are not painting. The grey
// placeholder colour is chosen when the field's own buffer is empty, even if the box gave other
// text for the view.
void *m_paint(t_textfield *x, t_object *view)
{
    if (!view || view == x->editview)
        return nullptr;
    t_jgraphics *g = view_graphics(view);
    if (!g)
        return nullptr;
    t_jtextlayout *layout = nullptr;
    if (m_newtextlayout(x, view, &layout) != nullptr || !layout)
        return nullptr;
    const t_jrgba own = {x->textcolor[0], x->textcolor[1], x->textcolor[2], x->textcolor[3]};
    jtextlayout_settextcolor(layout, x->text && *x->text ? &own : &kEmptyTextColour);
    jtextlayout_draw(layout, g);
    jtextlayout_destroy(layout);
    return nullptr;
}

// Attribute changes that reach the patcher as box notifications of the same name, and whether
// they change the measured size.
struct Passed {
    const char *name;
    bool dropsCache;
};
// Attributes not listed here (emptytext, visible and others) reach no one.
constexpr Passed kPassed[] = {
    {"textcolor", false}, {"textmargins", true}, {"noactivate", false},  {"readonly", false},
    {"wordwrap", true},   {"useellipsis", true}, {"autoscroll", false},  {"wantsreturn", false},
    {"wantstab", false},  {"underline", false},  {"editonclick", false}, {"justification", true},
};

// Until the field is ready, any notification only drops the measurement. After that only
// attr_modified from the field itself counts: a listed attribute is sent on as a box notification
// of its own name, and an error is posted when there is no patcher.
void *m_notify(t_textfield *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    if (!x->ready) {
        drop_cache(x);
        return nullptr;
    }
    if (msg != _sym_attr_modified || sender != x || !data)
        return nullptr;
    auto *name = static_cast<t_symbol *>(object_method(static_cast<t_object *>(data), S("getname")));
    if (!name)
        return nullptr;
    for (const Passed &p : kPassed) {
        if (name != S(p.name))
            continue;
        if (p.dropsCache)
            drop_cache(x);
        if (t_jpatcher *patcher = patcher_of(x))
            jpatcher_boxnotify(patcher, box_of(x), name);
        else
            error("textfield_notify: no patcher.");
        break;
    }
    return nullptr;
}

void *m_appendtodictionary(t_textfield *x, t_dictionary *d)
{
    if (d)
        dictionary_appendstring(d, S("text"), x->text ? x->text : "");
    return nullptr;
}

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// A char attribute at the given offset of the field; the flags default to 0, and ready passes
// kReadOnly.
void add_char(t_noxclass *c, const char *name, long offset, long flags = 0)
{
    class_addattr(c, attr_offset_new(name, S("char"), flags, nullptr, nullptr, offset));
}

} // namespace

// Returns 0 without notifying when the text is unchanged, -1 for missing arguments or buffer, and
// -4 when out of memory. A text longer than the capacity gets a buffer of exactly its size: 40
// characters with capacity 31 give a 41-byte buffer and capacity 40.
long textfield_settext(t_textfield *x, const char *text)
{
    // A live field always has a buffer (made with it, dropped only by its free).
    if (!x || !text || !x->text)
        return -1;
    if (std::strcmp(x->text, text) == 0)
        return 0;
    const size_t n = std::strlen(text);
    if (static_cast<long>(n) > x->capacity) {
        // Only the new text goes in: the old one is not kept.
        auto *b = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n) + 1));
        if (!b) {
            error("textfield_settext: out of memory\n");
            return -4;
        }
        std::memcpy(b, text, n + 1);
        sysmem_freeptr(x->text);
        x->text = b;
        x->capacity = static_cast<long>(n);
    } else {
        std::memmove(x->text, text, n + 1); // the text may be part of the buffer itself
    }
    notify_text_changed(x);
    return 0;
}

// Grows the buffer to exactly old + add: "ab" at capacity 2 plus "cd" gives "abcd" at capacity 4.
// When growing fails, it returns -1 with the text unchanged.
long textfield_appendtext(t_textfield *x, const char *given)
{
    if (!x || !given || !x->text)
        return -1;
    const std::string copy(given); // the text may be part of the buffer, which may be replaced
    const char *text = copy.c_str();
    const size_t old = std::strlen(x->text), add = copy.size();
    if (static_cast<long>(old + add) > x->capacity && !replace_buffer(x, static_cast<long>(old + add)))
        return -1;
    std::memcpy(x->text + old, text, add + 1);
    notify_text_changed(x);
    return 0;
}

long textfield_prependtext(t_textfield *x, const char *given)
{
    if (!x || !given || !x->text)
        return -1;
    const std::string copy(given);
    const char *text = copy.c_str();
    const size_t old = std::strlen(x->text), add = copy.size();
    if (static_cast<long>(old + add) > x->capacity && !replace_buffer(x, static_cast<long>(old + add)))
        return -1;
    // The move takes the terminator along, then the new text fills the opened gap.
    std::memmove(x->text + add, x->text, old + 1);
    std::memcpy(x->text, text, add);
    notify_text_changed(x);
    return 0;
}

// Can shrink the buffer and so cut the text, and capacity 0 empties it. The measurement is
// dropped, but the patcher is not notified.
long textfield_resizetextbuffer(t_textfield *x, long capacity)
{
    if (!x || capacity < 0 || !replace_buffer(x, capacity))
        return -1;
    drop_cache(x);
    return 0;
}

// 0 for null and for objects of any other class.
long textfield_measurecount(t_object *x)
{
    return x && object_classname(x) == S("textfield") ? reinterpret_cast<t_textfield *>(x)->measurements : 0;
}

// Registers the class once; every method takes private arguments. Attributes map straight onto the
// struct's fields; owner, editview and ready carry kReadOnly.
void textfield_initclass(void)
{
    if (s_class)
        return;
    t_noxclass *c = class_new("textfield", M(textfield_new), M(textfield_free), sizeof(t_textfield), nullptr,
                              atomtype_gimme, 0);
    const long P = atomtype_private;
    class_addmethod(c, M(m_settext), "settext", P, 0);
    class_addmethod(c, M(m_appendtext), "appendtext", P, 0);
    class_addmethod(c, M(m_prependtext), "prependtext", P, 0);
    class_addmethod(c, M(m_gettextptr), "gettextptr", P, 0);
    class_addmethod(c, M(m_getptr), "getptr", P, 0);
    class_addmethod(c, M(m_getptr_forview), "getptr_forview", P, 0);
    class_addmethod(c, M(m_resizetextbuffer), "resizetextbuffer", P, 0);
    class_addmethod(c, M(m_seteditview), "seteditview", P, 0);
    class_addmethod(c, M(m_createfont), "createfont", P, 0);
    class_addmethod(c, M(m_getlayoutinfo), "getlayoutinfo", P, 0);
    class_addmethod(c, M(m_newtextlayout), "newtextlayout", P, 0);
    class_addmethod(c, M(m_paint), "paint", P, 0);
    class_addmethod(c, M(m_notify), "notify", P, 0);
    class_addmethod(c, M(m_appendtodictionary), "appendtodictionary", P, 0);

    class_addattr(c, attr_offset_new("owner", S("object"), kReadOnly, nullptr, nullptr, offsetof(t_textfield, owner)));
    class_addattr(c, attr_offset_array_new("textcolor", S("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(t_textfield, textcolor)));
    class_addattr(c, attr_offset_array_new("textmargins", S("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(t_textfield, textmargins)));
    add_char(c, "editwhenunlocked", offsetof(t_textfield, editwhenunlocked));
    add_char(c, "editonclick", offsetof(t_textfield, editonclick));
    add_char(c, "selectallonedit", offsetof(t_textfield, selectallonedit));
    add_char(c, "noactivate", offsetof(t_textfield, noactivate));
    add_char(c, "readonly", offsetof(t_textfield, readonly));
    add_char(c, "wordwrap", offsetof(t_textfield, wordwrap));
    add_char(c, "useellipsis", offsetof(t_textfield, useellipsis));
    add_char(c, "autoscroll", offsetof(t_textfield, autoscroll));
    add_char(c, "wantsreturn", offsetof(t_textfield, wantsreturn));
    add_char(c, "wantstab", offsetof(t_textfield, wantstab));
    add_char(c, "autofixwidth", offsetof(t_textfield, autofixwidth));
    add_char(c, "isediting", offsetof(t_textfield, isediting));
    class_addattr(c,
                  attr_offset_new("editview", S("object"), kReadOnly, nullptr, nullptr, offsetof(t_textfield, editview)));
    add_char(c, "dontsave", offsetof(t_textfield, dontsave));
    add_char(c, "visible", offsetof(t_textfield, visible));
    add_char(c, "ready", offsetof(t_textfield, ready), kReadOnly);
    class_addattr(c, attr_offset_new("emptytext", S("symbol"), 0, nullptr, nullptr, offsetof(t_textfield, emptytext)));
    add_char(c, "underline", offsetof(t_textfield, underline));
    add_char(c, "justification", offsetof(t_textfield, justification));
    class_register(_sym_nobox, c);
    s_class = c;
}
