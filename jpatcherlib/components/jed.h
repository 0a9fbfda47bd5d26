/* The text editor window: class "jed" in "nobox". One plain-text or source-code document in a
 * window of its own, free-standing (no owner) or edited on behalf of an owner object that hears
 * "edsave" and "edclose" and may take over commands, rectangles, the syntax, the error status and
 * the close question (docs/text-editor.md lists the owner's methods). The class initialiser also
 * registers the code box (codebox.h). Main thread only. */
#ifndef NOX_JPATCHERLIB_COMPONENTS_JED_H
#define NOX_JPATCHERLIB_COMPONENTS_JED_H

#include "core/kernel/kernel_types.h"

#ifdef __cplusplus
class JedFrameComponent;
class JedTextEditor;
#else
typedef struct JedFrameComponent JedFrameComponent;
typedef struct JedTextEditor JedTextEditor;
#endif

struct _linklist;
struct _binbuf;

typedef struct _jed {
    t_object ob;
    void *obex;
    t_object *owner;        /* the object whose text is edited, or null */
    t_object *wind;         /* the "jwind" window */
    JedFrameComponent *frame;
    JedTextEditor *editor;  /* taken from the frame; replaced when the editor is rebuilt */
    t_symbol *filename;
    t_symbol *title;
    short path;
    double rect[4];         /* x, y, width, height */
    char dirty;
    unsigned char visible;  /* 255 while shown */
    char scratch;
    t_symbol *fontname;
    double fontsize;
    char fontface;          /* 0 plain, 1 bold, 2 italic, 3 bold italic */
    t_symbol *syntax;
    struct _linklist *errors; /* the dictionaries of "seterror", to rebuild the annotations */
    void *findkeys;           /* the frame's listener for the find keys (owned) */
} t_jed;

NOX_EXTERN_C_BEGIN

/* Registers "jed" (once) with its preferences, and the code box class. */
void jed_initclass(void);
/* A new editor: bit 0 of flags set keeps it hidden. Null when the class is not registered. */
t_jed *jed_new(t_object *owner, long flags);

/* Opens a file as text in a new free-standing editor (old binary patchers as their message text,
 * under the next untitled name). Failures are posted; nothing opens then. */
void jed_openfile(const char *name, short path);
/* The same, answering the editor opened (null when nothing opened). */
t_jed *jed_opentext(const char *name, short path);
/* Asks for a file with the open dialog and opens it as text. */
void jed_open(void);
/* A message buffer as text in a new editor (the next untitled name, no file). */
void jed_binbuf(void *binbuf, const char *name);
t_jed *jed_openbinbuf(void *binbuf);

/* The editors alive, oldest first. */
long jed_getcount(void);
t_jed *jed_getat(long index);

/* The syntax now: the owner's "getsyntax" when it answers one, else the file name's suffix. */
t_symbol *jed_getsyntax(t_jed *x);
/* The text with an encoding ("utf-8", "macroman", ...; null: UTF-8 when it is valid UTF-8, else
 * Mac Roman) replaces the document; 0, or the conversion's error with nothing changed. */
t_noxerr jed_settext(t_jed *x, const char *text, t_symbol *encoding);
/* Saves the document to the file (or to the owner's "edsave"): 0, or -1 when the file could not be
 * made or written (name, path, title and dirty state then stay as they were). */
long jed_saveto(t_jed *x, const char *name, short path);

NOX_EXTERN_C_END

#endif
