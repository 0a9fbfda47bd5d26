/* The Extras, templates, clippings and preference-editors menus: patcher files found in folders
 * of the application and of its packages, listed by the dynamic menus of `nox`. Main thread. */
#ifndef NOX_SHELL_EXTRAS_H
#define NOX_SHELL_EXTRAS_H
#include <stdint.h>
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _jmenu;
struct _jcommand;
struct _noxclass;

/* The default extras folder: "extras" inside the "patches" folder when the translation is an
 * English one ("(en)" in its name), else the search path's "extras"; 0 when there is none. */
short extras_initdefault(void);
void extras_enumerate(struct _jmenu *menu, struct _jcommand *command);
/* Opens the patcher of that entry id once (or brings its window up) and keeps it out of the
 * window list. Returns the result of the load, or null. */
void *extras_fromcmd(t_atom_long id);
void extras_fromname(t_symbol *name);

void templates_enumerate(struct _jmenu *menu, struct _jcommand *command);
void clippings_enumerate(struct _jmenu *menu, struct _jcommand *command);
/* The file of a templates entry (by id or by name): the lookup's result, 0 when found; nothing
 * is opened. */
long templates_fromcmd(t_atom_long id, uint32_t *type, char *name, short *folder);
long templates_fromname(const char *name, uint32_t *type, char *outname, short *folder);
long templates_load(void);

void prefeditors_enumerate(struct _jmenu *menu, t_object *owner);
void *prefeditors_fromcmd(t_atom_long id);

/* Forgets what the first listings found (folders, files, entry ids), so that the next listing
 * looks again. The program lists them once; tests that change the application folder between
 * them call this. */
void extras_reset_internal(void);
/* Binds "listextras", "extra", "listtemplates", "listclippings", "listeditors" and "editor". */
void nox_bind_extras(struct _noxclass *c);

NOX_EXTERN_C_END

#endif
