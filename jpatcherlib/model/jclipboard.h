/* The clipboard class "clipboard" ("nobox"): the patcher model's one door to the system clipboard.
 * It tells what the clipboard holds (text, old text patch, JSON patch, JSON attributes, image),
 * converts between the clipboard's text and message buffers or dictionaries, counts the objects of
 * a patch and opens a new untitled window from the clipboard. Callers make an instance, send it
 * one message and free it. The system clipboard itself is reached only through the functions
 * bound into its hook table (the interface layer binds them at start-up; tests bind an in-memory
 * clipboard). While none are bound, reading finds no data and writing answers an error.
 * Main thread only. C-compatible. */
#ifndef NOX_MODEL_JCLIPBOARD_H
#define NOX_MODEL_JCLIPBOARD_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;

/* Data types, one bit each. */
enum {
    CLIPBOARD_TEXT = 1,
    CLIPBOARD_OLDPATCH = 2,
    CLIPBOARD_PATCH = 4,
    CLIPBOARD_IMAGE = 8,
    CLIPBOARD_ATTRIBUTES = 16,
    CLIPBOARD_UNKNOWN = 256
};

/* The system clipboard's functions. Any may be null (that access then finds nothing or fails). */
typedef struct _systemclip_hooks {
    /* The clipboard's text into h (resized to the text's length, no terminator counted); non-zero
     * when the clipboard holds no text. */
    t_noxerr (*gettext)(t_handle h);
    /* Puts length bytes of text on the clipboard; 0 or an error. */
    t_noxerr (*puttext)(const char *text, long length);
    /* Whether the clipboard holds an image. */
    long (*hasimage)(void);
    /* The clipboard's image as a new image surface, or non-zero when there is none. */
    t_noxerr (*getimage)(t_object **surface);
    void (*clear)(void);
} t_systemclip_hooks;

/* Binds the system clipboard (copied; null unbinds). */
void clipboard_setsystemclip(const t_systemclip_hooks *hooks);
/* The next untitled window name ("Untitled%d"), owned by the window layer; unset: "Untitled". */
void clipboard_setuntitledhook(t_symbol *(*nextuntitled)(void));

void clipboard_initclass(void);

/* The text tests, bounded by the length (the text need not be terminated). */
long clipboard_text_isoldpatch(const char *text, long length);
/* CLIPBOARD_PATCH, CLIPBOARD_ATTRIBUTES or 0. */
long clipboard_text_jsontype(const char *text, long length);
/* 0, 1 or 2 (counting stops at 2). */
long clipboard_text_objectcount(const char *text, long length);
/* The copy text of an old text patch into h (resized, zero-terminated); non-zero when it has none
 * (h is then left as it was). */
t_noxerr clipboard_text_copytext(const char *text, long length, t_handle h);
/* Parses JSON (or compressed) text; a new dictionary into *out, -1 when the top-level value is no
 * dictionary, or the reader's error (posted). */
t_noxerr clipboard_text_todictionary(const char *text, long length, struct _dictionary **out);

NOX_EXTERN_C_END

#endif
