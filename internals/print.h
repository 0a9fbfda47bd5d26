/* print: posts every message it receives to the console under the object's name, and with its
 * attribute `popup` on also shows the last text in a bubble next to its box.
 *
 * The bubble belongs to the user interface, which installs its functions at start-up
 * (print_setpopuphooks); without them the bubble is never made and only the console shows the
 * text. Messages may arrive on any thread; the bubble is shown from a queue element on the main
 * thread, the text handed over under a lock.
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_PRINT_H
#define NOX_INTERNALS_PRINT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The bubble functions of the user interface. */
typedef struct _print_popuphooks {
    void *(*popup_new)(void);
    void (*popup_show)(void *popup, t_object *box, t_object *view, const char *text);
    void (*popup_free)(void *popup);
} t_print_popuphooks;

/* Installs the bubble functions (copied); null removes them. */
void print_setpopuphooks(const t_print_popuphooks *hooks);

/* Registers "print", once. */
void print_initclass(void);

NOX_EXTERN_C_END

#endif
