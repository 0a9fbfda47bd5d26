/* Clues: the table of hint texts read at start-up from "noxclues.json" (clue class → element id →
 * headline and text), the last headline and text written (kept so that the clue window shows them
 * as soon as it opens), the window's rectangle and colours and its preferences on `nox`. The clue
 * window itself installs a hook that hears every written text.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_SHELL_JCLUE_H
#define NOX_SHELL_JCLUE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;

/* Empties the kept texts, makes the table, reads "noxclues.json" from the "interfaces" folder and
 * defines the "cluewindow_*" preferences. */
void jclue_initclass(void);
/* Adds the clues of a dictionary in the clue file's form; a class already there is replaced. */
void jclue_readdictionary(struct _dictionary *d);
/* Empties the table. */
void jclue_cleartable(void);

/* A negative flag keeps the last user-text flag. The texts are copied unless they are the kept
 * ones themselves. */
void jclue_writetext(long usertext, const char *headline, const char *text);
/* Writes the element's texts as system text when the element is found. */
void jclue_writemessage(t_symbol *classname, t_symbol *id);
/* 0 and the texts, or -1 with the outputs untouched. */
long jclue_getmessage(t_symbol *classname, t_symbol *id, t_symbol **headline, t_symbol **text);
void jclue_clear(void);
void jclue_writesym(void);

/* The kept texts and flag. */
const char *jclue_getheadline(void);
const char *jclue_gettext(void);
long jclue_getusertext(void);

/* The stored window rectangle (x, y, width, height) and colours (red, green, blue, alpha). */
void jclue_getrect(double *rect);
void jclue_setrect(const double *rect);
void jclue_getcolor(const char *which, double *rgba); /* "bgcolor", "textcolor", "anncolor" */
/* The preference "cluewindow_startup" is the flag g_clue_startupwind of core/shell/nox.h. */

/* The clue window: hears each written text (flag, headline, text) when installed. */
typedef void (*t_jclue_writefn)(long usertext, const char *headline, const char *text);
void jclue_setwritehook(t_jclue_writefn fn);
/* The clue window: hears each colour preference set ("bgcolor", "textcolor", "anncolor"). */
typedef void (*t_jclue_colorfn)(const char *which);
void jclue_setcolorhook(t_jclue_colorfn fn);

NOX_EXTERN_C_END

#endif
