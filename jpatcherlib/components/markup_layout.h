// The markup layout parser: the box-less kernel class "layout", which parses one markup text with
// expat and feeds its runs and links into a MarkupComponent's hypertext; the element definitions
// that turn a user-named tag into a styled span or a link; the parser's font tags; colour text.
#ifndef NOX_JPATCHERLIB_COMPONENTS_MARKUP_LAYOUT_H
#define NOX_JPATCHERLIB_COMPONENTS_MARKUP_LAYOUT_H

#include <expat.h>

#include <vector>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_types.h"

class MarkupComponent;

// Bytes of each of the parser's text buffers (the last one holds the terminating zero).
#define LAYOUT_TEXT_SIZE 2048
// Largest character height a markup font gets: the widest glyphs of common fonts stay well inside
// the 8,192 pixels the drawing layer rasterises, at the patcher's largest zoom too.
#define LAYOUT_MAX_FONTSIZE 1000

// An element definition (element_new): a user tag shown as a styled span or, for a link, a link
// whose href is the format with the element's text in place of its one "%s".
typedef struct _element {
    t_symbol *name;
    t_symbol *format;
    long islink;
    long bold;
    long underline;
    long italic;
    t_jrgba color;
    char hascolor; // 0 when all four components of color are exactly 0
} t_element;

// One entry of the parser's font stack.
typedef struct _layout_fonttag {
    t_symbol *face; // the empty symbol: no face given
    int size;       // -1: no size given
    t_jrgba color;  // all zero: no colour given
} t_layout_fonttag;

// One text buffer: UTF-8, zero-terminated; a write that does not fit is cut at a whole character
// and the buffer takes nothing more until emptied.
typedef struct _layout_text {
    char text[LAYOUT_TEXT_SIZE];
    long length;
    char full;
} t_layout_text;

typedef struct _layout {
    t_object ob;
    long justification;
    std::vector<t_layout_fonttag *> *fontstack; // bottom: the initial font, never popped
    XML_Parser parser;
    char *source; // the text wrapped as "<foo>%s</foo>"
    MarkupComponent *component;
    t_symbol *initialface;
    long initialsize;
    t_jrgba initialcolor;
    long linkbold;
    long linkunderline;
    t_jrgba linkcolor;
    long bold, italic, underline, anchordepth, linkdepth;
    t_layout_text href, linktext, plaintext, title;
    t_element *current;
    t_hashtab *elements; // not owned
    // The open user elements, innermost last (current is the last one).
    std::vector<t_element *> *elementstack;
} t_layout;

// Element definitions, kept in a table of memory blocks (HASHTAB_FLAG_MEMORY: the table frees them).
t_element *element_new(t_symbol *name, t_symbol *format, long isLink, long bold, long italic, long underline,
                       const t_jrgba *color);
// A table for element definitions: freeing the table or deleting a key frees the definition.
t_hashtab *element_table_new(void);

t_layout_fonttag *layout_fonttag_new(t_symbol *face, long size, const t_jrgba *color);
void layout_fonttag_free(t_layout_fonttag *tag);

// Colour text: an optional "#" and exactly six hexadecimal digits, each pair a component / 255,
// alpha 1; anything else is black (0, 0, 0, 1).
void layout_parsecolor(const char *text, t_jrgba *out);

void layout_initclass(void);
// A new layout object (freed with object_free).
t_layout *layout_new(void);
void layout_setcomponent(t_layout *x, MarkupComponent *component);
void layout_setjustification(t_layout *x, long justification);
void layout_setinitialfont(t_layout *x, t_symbol *face, long size, const t_jrgba *color);
void layout_setlinkstyle(t_layout *x, long bold, long underline, const t_jrgba *color);
void layout_setbgcolor(t_layout *x, const t_jrgba *color);
// Prepares a parse of the text with the element table (null: no elements); when there is a
// component, scrolls it to the top left and clears its hypertext.
void layout_initparsing(t_layout *x, const char *text, t_hashtab *elements);
// Parses the whole prepared text; non-zero on success.
long layout_parse(t_layout *x);
// Expat's message and line of the last error ("" and 0 before any parse).
const char *layout_geterrorstring(t_layout *x);
long layout_geterrorline(t_layout *x);

#endif
