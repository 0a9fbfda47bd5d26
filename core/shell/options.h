/* Named options of `nox` ("setoption"), the loadbang-quieting switch, the onecopy loader that opens
 * a patcher only once, and the legacy cursor and inspector calls that only report that they are
 * no longer supported. Main thread, except the flag reads. C-compatible. */
#ifndef NOX_SHELL_OPTIONS_H
#define NOX_SHELL_OPTIONS_H
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

/* In standalone mode, patchers of the standalone collective cannot be closed. */
extern char g_nox_nopclose;
/* "searchformissingfiles" sets g_collective_exclusive (core/files/locatefile.h). */

/* "setoption" of `nox`: option name, value (long). Unknown names do nothing. Returns 0. */
long menu_setoption(t_object *x, t_symbol *s, long argc, t_atom *argv);
/* Binds "setoption" on the class of `nox`. */
void nox_bind_options(struct _noxclass *c);

/* The "noloadbangdisable" flag: when set, holding Command and Shift no longer keeps loadbang
 * objects from firing. */
void noloadbangdisable_set(long on);
long noloadbangdisable_get(void);

/* The onecopy class ("onecopy" in "box"): objects with no methods. */
void onecopy_init(void);
t_object *onecopy_new(void);
void onecopy_free(t_object *x);
/* Loads the file unless a top-level window shows it already (then takes that window's patcher);
 * sends "vis" to the result. */
void *onecopy_fileload(const char *name, short path);
/* Finds the file on the search path and loads it once, visible. */
void *onecopy_stringload(const char *name);

/* Calls kept for old callers. */
void collective_load(void *any);
void inspector_open(t_object *x, void *any);
void notify_free(void *any);
/* Posts the "not supported" text of cursor kinds 1..10 as an internal-bug line; others nothing. */
void wind_setcursor(long kind, void *any);
void arrowcursor(void);
void waitcursor(void);
void editcursor(void);
void handcursor(void);
void crosscursor(void);
void pencilcursor(void);
void blankcursor(void);
void fourgrowcursor(void);
void twogrowcursor(void);
void diaggrowcursor(void);
void nocursor(void);

NOX_EXTERN_C_END

#endif
