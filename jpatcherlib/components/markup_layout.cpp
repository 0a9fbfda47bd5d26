// The markup layout parser: expat's handlers, the counters and text buffers behind them, the
// current font and colour, and the appends to the hypertext. Also element definitions, font tags
// and colour text.
#include "jpatcherlib/components/markup_layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/HypertextComponent.h"
#include "jpatcherlib/components/MarkupComponent.h"
#include "jpatcherlib/graphics/jfont_internal.h"

namespace {

// Set once by layout_initclass, so the class is built and registered only on the first call; later
// calls return at once.
t_noxclass *s_layout_class = nullptr;

// Character height of a font when neither the markup nor the caller gave one.
constexpr int kLayoutDefaultSize = 12;
// Most characters of a tag name that take part in matching it.
constexpr size_t kLayoutMaxTagName = 511;

// Casts any handler to the kernel's method type through as_method, so constructors, destructors
// and messages with different signatures can all be given to class_new and class_addmethod.
template <typename F> method layout_method(F f) { return nox_kernel_internal::as_method(f); }

// ---- text buffers ----

void text_clear(t_layout_text *b)
{
    // Clearing `full` as well lets the buffer take appends again; text[0] keeps the text
    // zero-terminated while empty.
    b->length = 0;
    b->full = 0;
    b->text[0] = 0;
}

// Appends n bytes of UTF-8; what does not fit is cut at the start of the character it would split.
void text_append(t_layout_text *b, const char *s, size_t n)
{
    // Once a write has been cut, later pieces are refused even if they would fit, so the kept text
    // is always one unbroken prefix of what was written.
    if (b->full || n == 0)
        return;
    // One byte stays free for the terminating zero: with length 2040, room is 2048 - 1 - 2040 = 7.
    const size_t room = LAYOUT_TEXT_SIZE - 1 - static_cast<size_t>(b->length);
    if (n > room) {
        n = room;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) until the byte at the cut is the
        // start of a character. Example: room 7, with a two-byte character at bytes 6 and 7, gives
        // n = 6, so the whole character is dropped.
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            n--;
        b->full = 1;
    }
    std::memcpy(b->text + b->length, s, n);
    b->length += static_cast<long>(n);
    b->text[b->length] = 0;
}

void text_append(t_layout_text *b, const char *s) { text_append(b, s, std::strlen(s)); }

// The buffer's text without its trailing spaces.
juce::String text_trimmed(const t_layout_text *b)
{
    // Trailing spaces come from layout_chars turning the white space before a closing tag into one
    // space.
    long n = b->length;
    while (n > 0 && b->text[n - 1] == ' ')
        n--;
    return jfont_string_from_utf8(b->text, n);
}

bool layout_isspace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// ---- fonts and colours ----

juce::Colour colour_of(const t_jrgba &c)
{
    return juce::Colour::fromFloatRGBA(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                                       static_cast<float>(c.alpha));
}

// All four components exactly zero means "no colour given"; opaque black (alpha 1) counts as
// given.
bool is_given(const t_jrgba &c) { return c.red != 0. || c.green != 0. || c.blue != 0. || c.alpha != 0.; }

long clamp_size(long size) { return size < 1 ? 1 : size > LAYOUT_MAX_FONTSIZE ? LAYOUT_MAX_FONTSIZE : size; }

// The current font, for plain text or for a link.
juce::Font layout_font(t_layout *x, bool link)
{
    const char *face = "";
    long size = -1;
    // Walks from the innermost tag outwards. The first face found and the first size found are
    // taken separately, so an inner <font size="20"> inside an outer <font face="X"> gives face X
    // at size 20.
    const auto &stack = *x->fontstack;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (!*face && (*it)->face && (*it)->face->name[0])
            face = (*it)->face->name;
        if (size < 0 && (*it)->size >= 0)
            size = (*it)->size;
    }
    // Reached only when every tag on the stack has size -1, for example when a negative initial
    // size was set.
    if (size < 0)
        size = kLayoutDefaultSize;
    // For a link, the link style replaces the bold and underline counters entirely; italic always
    // comes from its counter. A counter counts as on whenever it is non-zero.
    const bool bold = link ? x->linkbold != 0 : x->bold != 0;
    const bool underline = link ? x->linkunderline != 0 : x->underline != 0;
    juce::Font f = jfont_make_juce_font(jfont_string_from_utf8(face), bold, x->italic != 0,
                                        static_cast<double>(clamp_size(size)));
    f.setUnderline(underline);
    return f;
}

juce::Colour layout_colour(t_layout *x, bool link)
{
    // While a user element is open, its own colour is used, or else the link colour, for plain
    // runs too; the font stack's colours are not consulted.
    if (x->current)
        return colour_of(x->current->hascolor ? x->current->color : x->linkcolor);
    if (link)
        return colour_of(x->linkcolor);
    const auto &stack = *x->fontstack;
    // The innermost tag with a given colour wins; the initial tag is opaque black unless
    // setinitialfont changed it.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (is_given((*it)->color))
            return colour_of((*it)->color);
    // When no tag gives a colour, the run is transparent.
    return juce::Colours::transparentBlack;
}

// Without a component, every append below does nothing, but parsing still runs and keeps its
// counters.
HypertextComponent *hypertext(t_layout *x) { return x->component ? x->component->getLayout() : nullptr; }

// Pending plain text goes out as one run in the plain font and colour.
void flush_plain(t_layout *x)
{
    // Called at every tag start and end, so each run keeps the style that was in force before the
    // tag changed it.
    if (x->plaintext.length == 0)
        return;
    if (HypertextComponent *h = hypertext(x))
        h->appendText(jfont_string_from_utf8(x->plaintext.text, x->plaintext.length), layout_font(x, false),
                      layout_colour(x, false));
    // Emptied even when there is no hypertext, so text never carries over into the next run.
    text_clear(&x->plaintext);
}

void append_link(t_layout *x, const juce::String &text, const juce::String &href, const juce::String &title,
                 const juce::Font &font, juce::Colour colour)
{
    if (HypertextComponent *h = hypertext(x))
        h->appendLink(text, href, title, font, colour);
}

// The anchor or link element that ends: its link text, href and title as one link.
void end_link(t_layout *x)
{
    // The link text is used as collected, with no trimming; for a <link> element the title is
    // always empty because its start handler clears it.
    append_link(x, jfont_string_from_utf8(x->linktext.text, x->linktext.length),
                jfont_string_from_utf8(x->href.text, x->href.length), jfont_string_from_utf8(x->title.text, x->title.length),
                layout_font(x, true), layout_colour(x, true));
    text_clear(&x->linktext);
}

// The tag's name in lower case, at most kLayoutMaxTagName characters of it.
void lower_name(const XML_Char *name, char *out)
{
    // At most 511 characters plus the zero fill the 512-byte tag arrays of the handlers.
    size_t i = 0;
    for (; name[i] && i < kLayoutMaxTagName; i++)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    out[i] = 0;
}

t_element *find_element(t_layout *x, const XML_Char *name, const char *lowered)
{
    if (!x->elements)
        return nullptr;
    t_object *e = nullptr;
    // The lower-case name is tried first, then the name as written if it differs: <Note> looks up
    // "note", then "Note".
    if (hashtab_lookup(x->elements, gensym(lowered), &e) == NOX_ERR_NONE && e)
        return reinterpret_cast<t_element *>(e);
    if (std::strcmp(name, lowered) && hashtab_lookup(x->elements, gensym(name), &e) == NOX_ERR_NONE && e)
        return reinterpret_cast<t_element *>(e);
    return nullptr;
}

// The href of a link element: its format with the text in place of the first "%s", taken
// literally; every other "%" stays as written. Cut at the buffer size, at a whole character.
void element_href(const t_element *e, const juce::String &text, t_layout_text *out)
{
    text_clear(out);
    // Example: format "open %s" with text "x" gives "open x". A second "%s" is copied literally,
    // and a format without one becomes the href unchanged.
    const char *format = e->format ? e->format->name : "";
    const char *at = std::strstr(format, "%s");
    if (!at) {
        text_append(out, format);
        return;
    }
    text_append(out, format, static_cast<size_t>(at - format));
    text_append(out, text.toRawUTF8());
    text_append(out, at + 2);
}

void XMLCALL layout_start(void *userData, const XML_Char *name, const XML_Char **atts)
{
    auto *x = static_cast<t_layout *>(userData);
    flush_plain(x);
    char tag[kLayoutMaxTagName + 1];
    lower_name(name, tag);
    // Counters rather than flags, so <b><b>…</b> stays bold until both tags are closed.
    if (!std::strcmp(tag, "b")) {
        x->bold++;
    } else if (!std::strcmp(tag, "i")) {
        x->italic++;
    } else if (!std::strcmp(tag, "u")) {
        x->underline++;
    } else if (!std::strcmp(tag, "a")) {
        x->anchordepth++;
        text_clear(&x->linktext);
        text_clear(&x->title);
        // Emptied here, so that an anchor without href does not take the previous link's.
        text_clear(&x->href);
        // expat passes attributes as name/value pairs ending in a null. "href" is matched in any
        // case; "title" only as written.
        for (size_t i = 0; atts && atts[i]; i += 2) {
            if (!strcasecmp(atts[i], "href")) {
                text_clear(&x->href);
                text_append(&x->href, atts[i + 1]);
            } else if (!std::strcmp(atts[i], "title")) {
                text_clear(&x->title);
                text_append(&x->title, atts[i + 1]);
            }
        }
    } else if (!std::strcmp(tag, "font")) {
        // Attributes that are absent keep the "not given" values, so this tag changes only what it
        // names.
        t_symbol *face = _sym_nothing;
        long size = -1;
        t_jrgba color = {0., 0., 0., 0.};
        for (size_t i = 0; atts && atts[i]; i += 2) {
            if (!std::strcmp(atts[i], "face"))
                face = gensym(atts[i + 1]);
            else if (!std::strcmp(atts[i], "size")) {
                // Bounded before it becomes a font: a huge size would stall layout and drawing.
                const long long v = std::strtoll(atts[i + 1], nullptr, 10);
                // Example: "5000" gives 1000 and "-3" gives -1 (no size). Text that is not a
                // number gives 0, which layout_font later raises to 1.
                size = v < 0 ? -1 : v > LAYOUT_MAX_FONTSIZE ? LAYOUT_MAX_FONTSIZE : static_cast<long>(v);
            } else if (!std::strcmp(atts[i], "color"))
                layout_parsecolor(atts[i + 1], &color);
        }
        if (t_layout_fonttag *t = layout_fonttag_new(face, size, &color))
            x->fontstack->push_back(t);
    } else if (!std::strcmp(tag, "link")) {
        // The href becomes "link" followed by each attribute name and value, and ends with a
        // space: <link to="a b" n="1"> gives `link to "a b" n 1 `.
        x->linkdepth++;
        text_clear(&x->href);
        text_append(&x->href, "link ");
        for (size_t i = 0; atts && atts[i]; i += 2) {
            const char *value = atts[i + 1];
            text_append(&x->href, atts[i]);
            text_append(&x->href, " ");
            // A value is quoted only when it holds white space and does not already start with a
            // double quote.
            const bool quote = std::strpbrk(value, " \t\r\n") && value[0] != '"';
            if (quote)
                text_append(&x->href, "\"");
            text_append(&x->href, value);
            if (quote)
                text_append(&x->href, "\"");
            text_append(&x->href, " ");
        }
        text_clear(&x->linktext);
        text_clear(&x->title);
    } else if (t_element *e = find_element(x, name, tag)) {
        text_clear(&x->linktext);
        text_clear(&x->title);
        x->elementstack->push_back(e);
        x->current = e;
        // The element's style values are added to the counters and taken away again at its end
        // tag.
        x->bold += e->bold;
        x->italic += e->italic;
        x->underline += e->underline;
    }
}

void XMLCALL layout_end(void *userData, const XML_Char *name)
{
    auto *x = static_cast<t_layout *>(userData);
    flush_plain(x);
    char tag[kLayoutMaxTagName + 1];
    lower_name(name, tag);
    if (!std::strcmp(tag, "b")) {
        x->bold--;
    } else if (!std::strcmp(tag, "i")) {
        x->italic--;
    } else if (!std::strcmp(tag, "u")) {
        x->underline--;
    } else if (!std::strcmp(tag, "a")) {
        // An unmatched </a> is ignored, so the depth never goes negative.
        if (x->anchordepth > 0) {
            x->anchordepth--;
            end_link(x);
        }
    } else if (!std::strcmp(tag, "br")) {
        // A line break is appended when the br element ends; expat reports <br/> as a start and an
        // end, so it gives one break.
        if (HypertextComponent *h = hypertext(x))
            h->appendText("\r", layout_font(x, false), layout_colour(x, false));
    } else if (!std::strcmp(tag, "font")) {
        // The bottom entry, the initial font, is never popped, so an extra </font> has no effect.
        if (x->fontstack->size() > 1) {
            layout_fonttag_free(x->fontstack->back());
            x->fontstack->pop_back();
        }
    } else if (!std::strcmp(tag, "link")) {
        if (x->linkdepth > 0) {
            x->linkdepth--;
            end_link(x);
        }
    } else if (t_element *e = x->current; e && e->name && !strcasecmp(e->name->name, tag)) {
        // The element's text was gathered in linktext, because layout_chars sends text there while
        // current is set.
        const juce::String text = text_trimmed(&x->linktext);
        if (e->islink) {
            t_layout_text href;
            element_href(e, text, &href);
            // A link element uses the plain font with the link colour and has no title.
            append_link(x, text, jfont_string_from_utf8(href.text, href.length), {}, layout_font(x, false),
                        layout_colour(x, true));
        } else if (HypertextComponent *h = hypertext(x)) {
            h->appendText(text, layout_font(x, false), layout_colour(x, false));
        }
        text_clear(&x->linktext);
        x->bold -= e->bold;
        x->italic -= e->italic;
        x->underline -= e->underline;
        x->elementstack->pop_back();
        // The enclosing element, if any, becomes current again.
        x->current = x->elementstack->empty() ? nullptr : x->elementstack->back();
    }
}

// Each run of white space becomes one space (also across the pieces expat delivers, so that the
// result does not depend on where expat splits the text).
void XMLCALL layout_chars(void *userData, const XML_Char *s, int len)
{
    auto *x = static_cast<t_layout *>(userData);
    // Inside any anchor, link or user element, text goes to linktext; otherwise it goes to
    // plaintext.
    t_layout_text *b = x->anchordepth > 0 || x->linkdepth > 0 || x->current ? &x->linktext : &x->plaintext;
    int i = 0;
    // Stops scanning once the buffer is full, since later appends would be refused anyway.
    while (i < len && !b->full) {
        if (layout_isspace(s[i])) {
            while (i < len && layout_isspace(s[i]))
                i++;
            // A space is added only if the buffer does not already end in one, so "a \n b" becomes
            // "a b" even when expat splits it into "a \n" and " b". Leading white space also
            // becomes one space.
            if (b->length == 0 || b->text[b->length - 1] != ' ')
                text_append(b, " ", 1);
        } else {
            const int from = i;
            while (i < len && !layout_isspace(s[i]))
                i++;
            text_append(b, s + from, static_cast<size_t>(i - from));
        }
    }
}

void free_fontstack(t_layout *x)
{
    if (!x->fontstack)
        return;
    // A null entry, pushed when the initial tag could not be allocated, is passed on and ignored
    // by layout_fonttag_free.
    for (t_layout_fonttag *t : *x->fontstack)
        layout_fonttag_free(t);
    x->fontstack->clear();
}

// The element table and the component are not freed here; the layout does not own them.
void layout_free(t_layout *x)
{
    free_fontstack(x);
    delete x->fontstack;
    x->fontstack = nullptr;
    delete x->elementstack;
    x->elementstack = nullptr;
    if (x->parser)
        XML_ParserFree(x->parser);
    x->parser = nullptr;
    if (x->source)
        sysmem_freeptr(x->source);
    x->source = nullptr;
}

// The class constructor; the symbol argument is ignored.
void *layout_new_method(t_symbol *) { return layout_new(); }

// The messages called from code, bound by name as the kernel's other classes do.
void *m_setcomponent(t_layout *x, MarkupComponent *c)
{
    layout_setcomponent(x, c);
    return nullptr;
}
void *m_setjustification(t_layout *x, long j)
{
    layout_setjustification(x, j);
    return nullptr;
}
void *m_setinitialfont(t_layout *x, t_symbol *face, long size, const t_jrgba *color)
{
    layout_setinitialfont(x, face, size, color);
    return nullptr;
}
void *m_setlinkstyle(t_layout *x, long bold, long underline, const t_jrgba *color)
{
    layout_setlinkstyle(x, bold, underline, color);
    return nullptr;
}
void *m_setbgcolor(t_layout *x, const t_jrgba *color)
{
    layout_setbgcolor(x, color);
    return nullptr;
}
void *m_initparsing(t_layout *x, const char *text, t_hashtab *elements)
{
    layout_initparsing(x, text, elements);
    return nullptr;
}
// The parse result is returned through the pointer, so a caller of the message can tell success
// from failure.
void *m_parse(t_layout *x) { return reinterpret_cast<void *>(layout_parse(x)); }

} // namespace

// ---- element definitions, font tags, colour text ----

t_element *element_new(t_symbol *name, t_symbol *format, long isLink, long bold, long italic, long underline,
                       const t_jrgba *color)
{
    // Zeroed memory, so fields not set below start at 0; null is returned if allocation fails.
    auto *e = static_cast<t_element *>(sysmem_newptrclear(sizeof(t_element)));
    if (!e)
        return nullptr;
    e->name = name ? name : _sym_nothing;
    e->format = format ? format : _sym_nothing;
    e->islink = isLink;
    e->bold = bold;
    e->underline = underline;
    e->italic = italic;
    e->color = color ? *color : t_jrgba{0., 0., 0., 0.};
    // Computed once here, so an element whose colour is all zero falls back to the link colour in
    // layout_colour.
    e->hascolor = is_given(e->color) ? 1 : 0;
    return e;
}

t_hashtab *element_table_new(void)
{
    // With HASHTAB_FLAG_MEMORY, the table frees the element blocks it holds.
    t_hashtab *t = hashtab_new(0);
    if (t)
        hashtab_flags(t, HASHTAB_FLAG_MEMORY);
    return t;
}

t_layout_fonttag *layout_fonttag_new(t_symbol *face, long size, const t_jrgba *color)
{
    auto *t = static_cast<t_layout_fonttag *>(sysmem_newptrclear(sizeof(t_layout_fonttag)));
    if (!t)
        return nullptr;
    t->face = face ? face : _sym_nothing;
    // Sizes above LAYOUT_MAX_FONTSIZE become 1000; every negative size becomes -1, meaning "no
    // size given".
    t->size = size < 0 ? -1 : static_cast<int>(size > LAYOUT_MAX_FONTSIZE ? LAYOUT_MAX_FONTSIZE : size);
    t->color = color ? *color : t_jrgba{0., 0., 0., 0.};
    return t;
}

void layout_fonttag_free(t_layout_fonttag *tag)
{
    if (tag)
        sysmem_freeptr(tag);
}

void layout_parsecolor(const char *text, t_jrgba *out)
{
    if (!out)
        return;
    *out = {0., 0., 0., 1.};
    if (!text)
        return;
    if (*text == '#')
        text++;
    // Exactly six characters after the optional "#": "#fff" and "#ff00001" give black.
    if (std::strlen(text) != 6)
        return;
    double c[3];
    for (int i = 0; i < 3; i++) {
        int v = 0;
        for (int k = 0; k < 2; k++) {
            const char h = text[2 * i + k];
            const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (d < 0)
                return;
            v = v * 16 + d;
        }
        // Example: the pair "80" is 128, giving 128 / 255 ≈ 0.502.
        c[i] = v / 255.;
    }
    *out = {c[0], c[1], c[2], 1.};
}

// ---- the layout class ----

void layout_initclass(void)
{
    if (s_layout_class)
        return;
    t_noxclass *c = class_new("layout", layout_method(layout_new_method), layout_method(layout_free), sizeof(t_layout),
                              nullptr, 0);
    class_addmethod(c, layout_method(m_setcomponent), "setcomponent", atomtype_private, 0);
    class_addmethod(c, layout_method(m_setjustification), "setjustification", atomtype_private, 0);
    class_addmethod(c, layout_method(m_setinitialfont), "setinitialfont", atomtype_private, 0);
    class_addmethod(c, layout_method(m_setlinkstyle), "setlinkstyle", atomtype_private, 0);
    class_addmethod(c, layout_method(m_setbgcolor), "setbgcolor", atomtype_private, 0);
    class_addmethod(c, layout_method(m_initparsing), "initparsing", atomtype_private, 0);
    class_addmethod(c, layout_method(m_parse), "parse", atomtype_private, 0);
    // Registered as a box-less kernel class, so it never appears as a patcher box.
    class_register(_sym_nobox, c);
    s_layout_class = c;
}

t_layout *layout_new(void)
{
    // Ensures the class exists before the first object is allocated.
    layout_initclass();
    auto *x = static_cast<t_layout *>(object_alloc(s_layout_class));
    if (!x)
        return nullptr;
    x->fontstack = new std::vector<t_layout_fonttag *>();
    x->elementstack = new std::vector<t_element *>();
    x->initialface = _sym_nothing;
    x->initialsize = kLayoutDefaultSize;
    x->initialcolor = {0., 0., 0., 1.};
    // Default link style: underlined, not bold, opaque blue.
    x->linkunderline = 1;
    x->linkcolor = {0., 0., 1., 1.};
    text_clear(&x->href);
    text_clear(&x->linktext);
    text_clear(&x->plaintext);
    text_clear(&x->title);
    return x;
}

void layout_setcomponent(t_layout *x, MarkupComponent *component)
{
    if (x)
        x->component = component;
}

void layout_setjustification(t_layout *x, long justification)
{
    if (!x)
        return;
    x->justification = justification;
    if (x->component)
        x->component->setJustificationIndex(justification);
}

void layout_setinitialfont(t_layout *x, t_symbol *face, long size, const t_jrgba *color)
{
    if (!x)
        return;
    x->initialface = face ? face : _sym_nothing;
    // Stored as given; layout_fonttag_new clamps it when initparsing builds the bottom tag.
    x->initialsize = size;
    // A null colour gives all zero ("not given"), so plain text with no coloured font tag comes
    // out transparent.
    x->initialcolor = color ? *color : t_jrgba{0., 0., 0., 0.};
}

void layout_setlinkstyle(t_layout *x, long bold, long underline, const t_jrgba *color)
{
    if (!x)
        return;
    x->linkbold = bold;
    x->linkunderline = underline;
    x->linkcolor = color ? *color : t_jrgba{0., 0., 0., 0.};
}

void layout_setbgcolor(t_layout *x, const t_jrgba *color)
{
    // Applied only when a component is already set; the colour is not stored in the layout.
    if (x && color && x->component)
        x->component->setBackgroundColor(colour_of(*color));
}

void layout_initparsing(t_layout *x, const char *text, t_hashtab *elements)
{
    if (!x)
        return;
    // A new expat parser is made for each text, since one parser handles one document.
    if (x->parser)
        XML_ParserFree(x->parser);
    x->parser = XML_ParserCreate("UTF-8");
    if (x->parser) {
        XML_SetUserData(x->parser, x);
        XML_SetElementHandler(x->parser, layout_start, layout_end);
        XML_SetCharacterDataHandler(x->parser, layout_chars);
    }
    if (x->source)
        sysmem_freeptr(x->source);
    const size_t n = text ? std::strlen(text) : 0;
    // sizeof("<foo></foo>") is 12: 11 characters for the wrapper plus the terminating zero. The
    // wrapper gives expat a single root element, so text with several top-level tags, or none,
    // still parses.
    x->source = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + sizeof("<foo></foo>"))));
    if (x->source) {
        std::memcpy(x->source, "<foo>", 5);
        if (n)
            std::memcpy(x->source + 5, text, n);
        // sizeof copies "</foo>" together with its terminating zero.
        std::memcpy(x->source + 5 + n, "</foo>", sizeof("</foo>"));
    }
    // Every style counter and depth starts again at zero, so a failed or unbalanced earlier parse
    // does not carry over.
    x->bold = x->italic = x->underline = x->anchordepth = x->linkdepth = 0;
    text_clear(&x->href);
    text_clear(&x->linktext);
    text_clear(&x->plaintext);
    text_clear(&x->title);
    x->current = nullptr;
    x->elementstack->clear();
    free_fontstack(x);
    // The initial font goes to the bottom of the stack. If it cannot be allocated, a null entry
    // marks the failure and layout_parse refuses to run.
    if (t_layout_fonttag *t = layout_fonttag_new(x->initialface, x->initialsize, &x->initialcolor))
        x->fontstack->push_back(t);
    else
        x->fontstack->push_back(nullptr);
    // Borrowed: the table must outlive the parse, and the layout never frees it.
    x->elements = elements;
    if (x->component) {
        x->component->resetViewPosition();
        x->component->getLayout()->clear();
    }
}

long layout_parse(t_layout *x)
{
    // Refuses unless initparsing has made a parser, a source and a bottom font tag.
    if (!x || !x->parser || !x->source || x->fontstack->empty() || !x->fontstack->front())
        return 0;
    const size_t n = std::strlen(x->source);
    // expat takes an int length, so longer text is refused.
    if (n > static_cast<size_t>(INT_MAX))
        return 0;
    // The whole source goes to expat in one final call; the handlers run during this call.
    return XML_Parse(x->parser, x->source, static_cast<int>(n), XML_TRUE) == XML_STATUS_OK ? 1 : 0;
}

const char *layout_geterrorstring(t_layout *x)
{
    if (!x || !x->parser)
        return "";
    // Describes the parser's last error code; it falls back to "" if expat gives no text.
    const XML_LChar *s = XML_ErrorString(XML_GetErrorCode(x->parser));
    return s ? s : "";
}

long layout_geterrorline(t_layout *x)
{
    // expat's current line within the wrapped source.
    return x && x->parser ? static_cast<long>(XML_GetCurrentLineNumber(x->parser)) : 0;
}
