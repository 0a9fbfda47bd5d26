/* The patcher controller's clipboard operations: copy, cut, paste, duplicate and replacing boxes by
 * the clipboard or a file (messages "copy", "copycompressed", "cut", "paste", "pastereplace",
 * "duplicate", "disableoffset"). Main thread only. C-compatible. */
#ifndef NOX_MODEL_JPATCHERCONTROLLER_CLIPBOARD_H
#define NOX_MODEL_JPATCHERCONTROLLER_CLIPBOARD_H

#include "jpatcherlib/model/jpatchercontroller.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;

/* A new dictionary of the patcher form with the boxes ("boxes") and the cords whose both ends are
 * among them ("lines"); -1 for no boxes. */
t_noxerr jpatchercontroller_copytodictionary(t_jpatchercontroller *x, long count, t_atom *boxes,
                                             struct _dictionary **out);
/* Puts the boxes on the clipboard (compressed with the flag); resets the paste offset; records
 * nothing. */
t_noxerr jpatchercontroller_copyboxes(t_jpatchercontroller *x, long count, t_atom *boxes, long compressed);
t_noxerr jpatchercontroller_cutboxes(t_jpatchercontroller *x, long count, t_atom *boxes);
/* Pastes the clipboard with the menu's flags (select, bring to front, scroll, keep visible). */
t_noxerr jpatchercontroller_paste(t_jpatchercontroller *x);
/* Pastes the clipboard with the given creation flags; -1 when it holds no patch. */
t_noxerr jpatchercontroller_pasteflags(t_jpatchercontroller *x, long flags);
t_noxerr jpatchercontroller_pastefromdictionary(t_jpatchercontroller *x, struct _dictionary *d, long flags);
/* `binbuf` is old patcher text; `header` tells the patcher it is clipboard text with its header. */
t_noxerr jpatchercontroller_pastefrombinbuf(t_jpatchercontroller *x, void *binbuf, long header, long flags);
void jpatchercontroller_pasteat(t_jpatchercontroller *x, double px, double py);
void jpatchercontroller_pastefileat(t_jpatchercontroller *x, t_symbol *name, t_symbol *selector, double px,
                                    double py);
void jpatchercontroller_pastefileintoobject(t_object *o, t_symbol *name);
t_noxerr jpatchercontroller_duplicateboxes(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_pastereplaceboxes(t_jpatchercontroller *x, long count, t_atom *boxes);
t_noxerr jpatchercontroller_replaceboxeswithfile(t_jpatchercontroller *x, t_symbol *name, long count, t_atom *boxes,
                                                 long flags);

NOX_EXTERN_C_END

#endif
