/* The text field: class "textfield" ("nobox"), the text of a text-bearing box (object boxes,
 * message boxes, comments) with its colour, margins and the flags that say how it is edited and
 * shown. The box makes it with itself as owner (jbox_new) and frees it with itself; box views
 * measure it ("getlayoutinfo", with a one-entry layout cache), lay it out ("newtextlayout") and
 * paint it ("paint") into the view's current drawing context. Text changes, and once the box is
 * ready some attribute changes, reach the patcher as box notifications. Main thread.
 * C-compatible. */
#ifndef NOX_JPATCHERLIB_UI_TEXTFIELD_H
#define NOX_JPATCHERLIB_UI_TEXTFIELD_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _jfont;

/* The last measurement (while valid is set) and the font it was made with. Dropping the cache
 * clears valid and keeps the font, which serves the next measurement while the box's font
 * parameters stay the same. */
typedef struct _textfield_layoutcache {
    char valid;
    struct _jfont *font;
    /* What the font was made from: the box's fontname, fontsize and fontface, the field's
     * underline and the font scale. The same values make an equal font, so a measurement with
     * them uses the cached font without making a new one. */
    t_symbol *fontname;
    double fontsize;
    char fontface;
    char underline;
    double fontscale;
    char includewhitespace;
    double wrapwidth;
    double width;
    double height;
    long lines;
    double minwidth;
    double minheight;
} t_textfield_layoutcache;

typedef struct _textfield {
    t_object ob;
    t_object *owner;         /* the box; read-only */
    char *text;              /* UTF-8, zero-terminated, owned */
    long capacity;           /* the longest text the buffer holds (its size - 1) */
    double textcolor[4];
    double textmargins[4];   /* left, top, right, bottom */
    double emwidth;          /* the font's "M", rounded up, from the last measurement */
    double emheight;
    t_symbol *emptytext;     /* shown while the text is empty */
    t_object *editview;      /* the view editing the text, or null; read-only */
    t_textfield_layoutcache cache;
    char editwhenunlocked;
    char editonclick;
    char selectallonedit;
    char noactivate;
    char readonly;
    char wordwrap;
    char useellipsis;
    char autoscroll;
    char wantsreturn;
    char wantstab;
    char autofixwidth;
    char isediting;
    char underline;
    char dontsave;
    char visible;
    char ready;              /* set by the box once it is complete; read-only */
    char justification;
    long measurements;       /* measurements made (not answered from the cache) */
} t_textfield;

/* Registers the class (the start-up step "textfield_initclass"); later calls do nothing. */
void textfield_initclass(void);

/* The text, its replacement and growth (see the messages of the same names). */
long textfield_settext(t_textfield *x, const char *text);
long textfield_appendtext(t_textfield *x, const char *text);
long textfield_prependtext(t_textfield *x, const char *text);
long textfield_resizetextbuffer(t_textfield *x, long capacity);

/* Measurements the field made since it was created (cache hits not counted). */
long textfield_measurecount(t_object *x);

NOX_EXTERN_C_END

#endif
