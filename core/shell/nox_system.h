/* The application and system messages of `nox`: what the application is and where it runs,
 * re-dispatch of conditional messages, passing messages on to named objects and buses, the
 * pointer and menu bar, web addresses and reference pages, the jargon terms shown in the clue
 * window, the console-command flag of menu bars and the name-path separator.
 *
 * Work that touches the toolkit or the state kept for it (the cursor-hidden flag, the menu bar,
 * repaints, web pages, the jargon dictionary) runs on the main thread: at once when the message
 * comes from there, else queued for it. Everything else runs on the sender's thread.
 * C-compatible. */
#ifndef NOX_SHELL_NOX_SYSTEM_H
#define NOX_SHELL_NOX_SYSTEM_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;
struct _nox;

/* Sets the name-path separator: "/" for the symbol "osc", "::" for any other symbol or none.
 * Answers the new text (a static text). Any thread. */
const char *nox_pattr_separator(struct _nox *x, t_symbol *s);
/* The current name-path separator text. */
const char *nox_getpattr_separator(void);

/* 1 when menu bars built by the menubar object leave out the console-window command ("noxinwmenu
 * 0"); 0 at load. */
long nox_noconsolecommand(void);

/* 1 while "hidecursor" keeps the pointer hidden. Main thread. */
long nox_cursorhidden(void);

/* Opens a web address (or a file address) with the system's viewer and answers 0, or the error
 * number, which the caller posts. The default opener runs "xdg-open" with the address as its only
 * argument and answers -1 when it cannot be started, else 0; a non-zero exit status of xdg-open is
 * posted as the error when it comes, from a thread that waits for it. Main thread. */
typedef long (*t_nox_urlopener)(const char *address);
/* Installs an opener (tests); null restores the default. */
void nox_seturlopener(t_nox_urlopener fn);
/* The default opener. */
long nox_openurl_xdg(const char *address);
/* The file address of a full path: "file://" and the path, with every byte other than letters,
 * digits, "/", "-", ".", "_" and "~" written as %XX. out holds size bytes (always terminated). */
void nox_fileaddress(const char *path, char *out, long size);

/* The name-and-password dialog, set by the interface layer: two buffers of 256 bytes or null; 1
 * when confirmed. "nameandpassword" shows it with empty fields and drops the answer, and the
 * symbol "name+password" is bound to it (so that outside code finds it by name). Unset, the
 * message does nothing. */
typedef long (*t_nox_nameandpasswordfn)(char *name, char *password);
void nox_setnameandpasswordhook(t_nox_nameandpasswordfn fn);
t_nox_nameandpasswordfn nox_nameandpasswordhook(void);

/* Binds the messages of this group (among the undocumented ones). */
void nox_bind_system(struct _noxclass *c);
/* Binds "dspstatus" and "sendtonamed", which are bound last, without the undocumented property. */
void nox_bind_system_last(struct _noxclass *c);

NOX_EXTERN_C_END

#endif
