/* Text in the drawing interface: reference-counted fonts sized by character height, the context's
 * font with one-line text drawing and measuring, laid-out text blocks (word-wrapped or one
 * curtailed line, justified in a rectangle), the installed-font list, the process-wide text
 * settings and SVG drawings.
 *
 * A font of size s has the character height s x the font scale; its line height is that times
 * the typeface's ratio of line height to character height. Families no installed font has are
 * drawn with a stand-in (see jfont_resolve_family). Main thread only. C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_JFONT_H
#define NOX_JPATCHERLIB_GRAPHICS_JFONT_H

#include "core/graphics/jgraphics_types.h"

NOX_EXTERN_C_BEGIN

struct _jbox;
typedef struct _jgraphics t_jgraphics;
typedef struct _jfont t_jfont;
typedef struct _jtextlayout t_jtextlayout;
typedef struct _jsvg t_jsvg;

/* Justification bits of jtextlayout_set (only the low seven count). */
enum {
    JGRAPHICS_TEXT_JUSTIFICATION_LEFT = 1,
    JGRAPHICS_TEXT_JUSTIFICATION_RIGHT = 2,
    JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED = 4,
    JGRAPHICS_TEXT_JUSTIFICATION_TOP = 8,
    JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM = 16,
    JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED = 32,
    JGRAPHICS_TEXT_JUSTIFICATION_HJUSTIFIED = 64,
    JGRAPHICS_TEXT_JUSTIFICATION_CENTERED = 36
};
/* Layout flags: one line cut at the width; with it, end the cut line with an ellipsis. */
enum { JGRAPHICS_TEXTLAYOUT_NOWRAP = 1, JGRAPHICS_TEXTLAYOUT_USEELLIPSIS = 3 };

/* Ascent, descent, line height, then two values always 0. */
typedef struct _jgraphics_font_extents {
    double ascent;
    double descent;
    double height;
    double max_x_advance;
    double max_y_advance;
} t_jgraphics_font_extents;

/* ---- fonts ------------------------------------------------------------------------------------ */

/* Italic when slant != 0, bold when weight != 0; name is UTF-8 (null: the default sans-serif). */
t_jfont *jfont_create(const char *name, long slant, long weight, double size);
/* The name of a legacy font number ("Courier" when it has none or the empty one); only the low
 * 16 bits of size count, as a signed number. */
t_jfont *jfont_create_from_noxfont(long fontnumber, long size);
t_jfont *jfont_reference(t_jfont *font);
/* Drops a reference: the count left (0 once the font is freed, and for null). */
long jfont_destroy(t_jfont *font);
void jfont_set_font_size(t_jfont *font, double size);
void jfont_set_underline(t_jfont *font, long on);
long jfont_isequalto(t_jfont *a, t_jfont *b);
/* Line height over character height; 1 for null or a font without a typeface. */
double jfont_get_heighttocharheightratio(t_jfont *font);
void jfont_extents(t_jfont *font, t_jgraphics_font_extents *extents);
/* Height: the line height; width: the text's width on one line (either pointer may be null). */
void jfont_text_measure(t_jfont *font, const char *utf8, double *width, double *height);
void jfont_text_measuretext_wrapped(t_jfont *font, const char *utf8, double wrapwidth, long includewhitespace,
                                    double *width, double *height, long *numlines);
/* Installed font names as symbols in a new block of the kernel's allocator (the caller frees it). */
long jfont_getfontlist(long *count, t_symbol ***fontnames);
/* Line height, and the width of the letter M at that height (nothing for a null font). */
void jfont_get_em_dimensions(t_jfont *font, double *width, double *height);

/* Fonts of a box from its "fontname", "fontsize" and "fontface" (0 plain, 1 bold, 2 italic,
 * 3 bold italic) attributes. */
t_jfont *jbox_createfont(struct _jbox *box);
void jbox_fontface_to_weight_slant(struct _jbox *box, long *weight, long *slant);
long jbox_get_font_weight(struct _jbox *box);
long jbox_get_font_slant(struct _jbox *box);

/* ---- the context's font and one-line text ------------------------------------------------------ */

/* Keeps the current size (its character height over the font scale). */
void jgraphics_select_font_face(t_jgraphics *g, const char *name, long slant, long weight);
void jgraphics_set_font_size(t_jgraphics *g, double size);
void jgraphics_set_underline(t_jgraphics *g, long on);
void jgraphics_font_extents(t_jgraphics *g, t_jgraphics_font_extents *extents);
void jgraphics_text_measure(t_jgraphics *g, const char *utf8, double *width, double *height);
void jgraphics_text_measuretext_wrapped(t_jgraphics *g, const char *utf8, double wrapwidth, long includewhitespace,
                                        double *width, double *height, long *numlines);
/* Draws the text with its baseline starting at the current point, then moves the current point to
 * the text's end. */
void jgraphics_show_text(t_jgraphics *g, const char *utf8);
/* Adds the text's outlines to the current path (drawing nothing) and moves to the text's end. */
void jgraphics_text_path(t_jgraphics *g, const char *utf8);
long jgraphics_system_canantialiastexttotransparentbg(void);
/* Draws the text in the rectangle at the largest whole size from maxsize down to minsize whose
 * one-line width and height are both less than the rectangle's less inset x its size: laid out
 * (justification, ellipsis wrap mode) at the rectangle's corner moved by inset x its size, in the
 * colour. Selects the font face (name, slant, weight) in the context. Draws nothing when no size
 * fits. */
void jgraphics_textbox(t_jgraphics *g, const char *utf8, const t_rect *rect, const t_jrgba *colour, long justification,
                       const char *fontname, double inset, double minsize, double maxsize, long slant, long weight);

/* ---- text layouts -------------------------------------------------------------------------------- */

t_jtextlayout *jtextlayout_create(void);
t_jtextlayout *jtextlayout_withbgcolor(t_jgraphics *g, const t_jrgba *bgcolor);
void jtextlayout_destroy(t_jtextlayout *layout);
void jtextlayout_settextcolor(t_jtextlayout *layout, const t_jrgba *textcolor);
void jtextlayout_set(t_jtextlayout *layout, const char *utf8, t_jfont *font, double x, double y, double width,
                     double height, long justification, long flags);
void jtextlayout_draw(t_jtextlayout *layout, t_jgraphics *g);
/* The box of count glyphs from startindex (count -1: to the end); lines: distinct baselines of
 * all the glyphs. Each out-pointer may be null. */
void jtextlayout_measuretext(t_jtextlayout *layout, long startindex, long count, long includewhitespace,
                             double *width, double *height, long *numlines);
long jtextlayout_getnumchars(t_jtextlayout *layout);
/* 0, or -1 for a null layout or pointer or an index outside the layout. */
long jtextlayout_getchar(t_jtextlayout *layout, long index, long *character);
long jtextlayout_getcharbox(t_jtextlayout *layout, long index, t_rect *rect);

/* ---- installed fonts and text settings ---------------------------------------------------------- */

void jgraphics_setfontscale(double scale);
double jgraphics_getfontscale(void);
const char *jfont_get_default_fixedwidth_name(void);
long jfont_isfixedwidth(const char *name);
void jfont_copy_juce_default_fontname(char *out, long size);
/* With a buffer: copies the remembered platform font name; with null: remembers the current
 * default sans-serif name. */
void jfont_copy_juce_platform_fontname(char *out, long size);
void jfont_copy_juce_fallback_fontname(char *out, long size);
void jfont_set_juce_fallback_fontname(const char *name);
void jfont_set_juce_default_fontname(const char *name);
void jgraphics_setnativetextrendering(long on);
long jgraphics_getnativetextrendering(void);
void jgraphics_setnativetextrenderingtotransparentimages(long on);
long jgraphics_getnativetextrenderingtotransparentimages(void);
void jgraphics_setmaxcharheightforsubpixelantialiasing(float height);
float jgraphics_getmaxcharheightforsubpixelantialiasing(void);
long jgraphics_fontname_hasglyph(const char *name);

/* The family a name is drawn with: installed names themselves, else the stand-in table, else the
 * fallback name when installed, else the default sans-serif. Copied into out (size bytes). */
void jfont_resolve_family(const char *name, char *out, long size);
/* The height-to-character-height ratio of a font of that name and face (0 when none can be
 * made): what old patcher files' font sizes are converted with. */
double jfont_heightratio_for(t_symbol *name, long italic, long bold, double size);

/* ---- SVG drawings ---------------------------------------------------------------------------------- */

t_jsvg *jsvg_create_from_xmlstring(const char *xml);
t_jsvg *jsvg_create_from_file(const char *name, short path);
t_jsvg *jsvg_create_from_resource(void *bundle, const char *name);
/* The far corner of the drawing's bounds; 0, 0 for null. */
void jsvg_get_size(t_jsvg *svg, double *width, double *height);
void jsvg_render(t_jsvg *svg, t_jgraphics *g);
void jsvg_destroy(t_jsvg *svg);

NOX_EXTERN_C_END

#endif
