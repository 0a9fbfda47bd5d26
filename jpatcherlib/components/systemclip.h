/* The system clipboard for the kernel's clipboard object: text in both directions, images for
 * reading.
 *
 * Text goes through the toolkit's clipboard. Images are read from the X selection CLIPBOARD as
 * its "image/png" target over a private X connection (a bounded wait; a selection owner answering
 * "INCR" finds no image) and decoded by our own PNG reader. Text read from the clipboard is kept
 * for the rest of the event that read it (the kernel's event number): every read within one
 * event sees the same text. Tests and the fuzz target use the in-memory backend instead.
 *
 * Main thread. C-compatible. */
#ifndef NOX_JPATCHERLIB_COMPONENTS_SYSTEMCLIP_H
#define NOX_JPATCHERLIB_COMPONENTS_SYSTEMCLIP_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _jsurface;

/* Does nothing (the clipboard stays as it was); answers 0. */
long systemclip_clear(void);
/* Putting images on the clipboard is not offered: does nothing, answers 0. */
long systemclip_putimage(void);
/* 0 when the clipboard holds an image: with a surface pointer, the image decoded into a new image
 * surface (-1 when it cannot be decoded); without one, whether PNG data is there at all. -1 when
 * there is none. */
long systemclip_getimage(struct _jsurface **surface);
/* Puts length bytes of UTF-8 text on the clipboard; answers 0. */
long systemclip_puttext(const char *text, long length);
/* The clipboard's text: *length its byte length in UTF-8 (no terminator counted); with a handle,
 * the text with its terminator into the handle (resized to length + 1). -1 with length 0 when the
 * clipboard holds no text, else 0. */
long systemclip_gettext(long *length, t_handle h);

/* Binds these functions as the clipboard object's system clipboard (clipboard_setsystemclip). */
void systemclip_bindclipboard(void);

/* ---- backends ---------------------------------------------------------------------------------- */

/* Where the clipboard's data comes from. Texts and data come back in new sysmem blocks
 * (sysmem_freeptr) or null when there is none. */
typedef struct _systemclip_backend {
    char *(*gettext)(void);
    void (*puttext)(const char *text, long length);
    void *(*getpng)(t_ptr_size *size);
} t_systemclip_backend;
/* Sets the backend (copied; null: the system's) and forgets the cached text. */
void systemclip_setbackend(const t_systemclip_backend *backend);

/* The in-memory backend: a text and PNG data kept in the process. */
void systemclip_memory_install(void);
void systemclip_memory_settext(const char *text, long length);
void systemclip_memory_setpng(const void *data, t_ptr_size size);

/* The system backend's image read, for tests: the "image/png" data of the X selection CLIPBOARD
 * as a new sysmem block and its size, or null (no display, no owner, no such target, an INCR
 * transfer, or no answer within the wait). */
void *systemclip_x11_getpng(t_ptr_size *size);

NOX_EXTERN_C_END

#endif
