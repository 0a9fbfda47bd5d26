/* Preferences: attributes of the class of `nox`, defined by any component, annotated for the
 * Preferences window and kept in one JSON file, "noxpreferences.noxpref", in the preferences
 * folder. Read once at start-up (preferences_startup) and written once at shut-down
 * (preferences_shutdown); a preference defined after the restore still gets its stored value.
 *
 * Also: the preferences folder, and the older text preference files whose lines are messages to
 * `nox`. Main thread only, except the option flag bytes, which are read and written atomically.
 * C-compatible. */
#ifndef NOX_SHELL_PREFERENCES_H
#define NOX_SHELL_PREFERENCES_H

#include "core/kernel/kernel_types.h"
#include "core/shell/post.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;
struct _dictionary;
struct _binbuf;

/* Definition flags: bit 0 hides the preference from the Preferences window, bit 1 keeps it out of
 * the file. */
enum { PREFERENCES_FLAG_INVISIBLE = 1, PREFERENCES_FLAG_NOSAVE = 2 };

/* Called after an option's flag changed, with the attribute and the new value. */
typedef void (*t_preferences_notifier)(t_object *attr, char value);
/* Told after the restore (code 1) and after the save (code 2), with the folder's path id. */
typedef void (*t_preferences_client)(long code, void *data);

/* ---- definition -------------------------------------------------------------------------------- */

t_object *preferences_define(const char *name, const char *type, const char *label, const char *style,
                             const char *category, long attrflags, method get, method set, long flags);
t_object *preferences_defineoption(const char *name, const char *label, const char *category, char *flag,
                                   t_preferences_notifier notify, long flags);
t_object *preferences_class_define(struct _noxclass *c, const char *name, const char *type, const char *label,
                                   const char *style, const char *category, long attrflags, method get,
                                   method set, long flags);
t_object *preferences_class_defineoption(struct _noxclass *c, const char *name, const char *label,
                                         const char *category, char *flag, t_preferences_notifier notify,
                                         long flags);
struct _noxclass *preferences_class(void);

/* ---- access by name ---------------------------------------------------------------------------- */

t_atom_long preferences_getlong(const char *name);
void preferences_setlong(const char *name, t_atom_long value);
char preferences_getchar(const char *name);
void preferences_setchar(const char *name, char value);
float preferences_getfloat(const char *name);
void preferences_setfloat(const char *name, float value);
t_symbol *preferences_getsym(const char *name);
void preferences_setsym(const char *name, t_symbol *value);
t_noxerr preferences_getatoms(const char *name, long *ac, t_atom **av);
t_noxerr preferences_setatoms(const char *name, long ac, t_atom *av);
/* The restored file's entry under key (first atom); -1 before the restore, after shut-down, and
 * for a missing key. */
t_noxerr preferences_getatomforkey(const char *key, t_atom *a);
/* A JSON file of the preferences folder as a dictionary, and the other way. */
t_noxerr preferences_readdictionary(const char *filename, struct _dictionary **d);
t_noxerr preferences_writedictionary(struct _dictionary *d, const char *filename);
t_noxerr preferences_fromjsonfile(const char *filename, short path, struct _dictionary **d);

/* ---- restore and save (the object defaults use them too) ------------------------------------ */

/* Reads the file's dictionary under key into the object's attributes: 0, or -1 when the file
 * cannot be read or has no such entry. The two dictionaries go to the caller (null out-parameters
 * free them). */
t_noxerr preferences_restore(t_object *x, const char *filename, t_symbol *key, short path,
                             struct _dictionary **read, struct _dictionary **sub);
/* Save flags: bit 0 saves attributes without the "save" annotation too; bit 1 leaves out values
 * equal to the class prototype's. */
t_noxerr preferences_savetohandle(t_object *x, t_symbol *key, t_handle *h, long saveflags);
void preferences_savefile(t_object *x, t_symbol *key, const char *filename, short path, long saveflags);
void preferences_startup(void);
void preferences_shutdown(void);

/* ---- clients ------------------------------------------------------------------------------------- */

void preferences_addclient(t_preferences_client fn);
void preferences_removeclient(t_preferences_client fn);
void preferences_callclients(long code, void *data);

/* ---- the preferences of `nox` ---------------------------------------------------------------- */

/* Defines the fifty preferences of `nox` on its class, and the Preferences window's hooks. */
void preferences_noxclass(struct _noxclass *c);
/* The project layer's accessors of "defaultprojectsfolder" (device 0) and
 * "defaultstagedevicesfolder" (device 1), set at its start-up; texts hold MAX_PATH_CHARS bytes. Until
 * they are set (or after null), the preferences keep the text as given. */
typedef void (*t_preferences_folderfn)(char *text, long device);
void preferences_setprojectfolderhooks(t_preferences_folderfn get, t_preferences_folderfn set);
/* Writes the built-in values of the font, export and encoding preferences. */
void preferences_defaults(void);
/* Set while preferences_defaults runs, so setters can tell a default from a user's choice. */
long preferences_applyingdefaults(void);

/* The option flags of `nox` whose readers are the patching, assistance, font and interface code;
 * each byte is 0 or 1 (read and written atomically; overdrive is the scheduler's own flag). */
typedef struct _nox_options {
    char autofixwidth;
    char segpatchcords;
    char assistance;
    char layoutbubbles;
    char filebrowseratstartup;
    char helpinlockedpatchers;
    char savedialogshowsfilelocation;
    char autocompletion;
    char autoboxedit_patching;
    char autoboxedit_presentation;
    char selecttextonclick_patching;
    char selecttextonclick_presentation;
    char probeenable;
    char gridsnapdefault;
    char gridshowdefault;
    char snaptoobjectsdefault;
    char disableschedstop;
    char showwelcome;
    char bigwheel;
    char buttonfirst;
    char checkencoding;
    char fixwidthonfontchange;
    char enablerefresh;
} t_nox_options;
extern t_nox_options g_nox_options;

/* Defaults of new patchers kept here until the patcher model reads them: the grid spacing
 * (15 15) and the fixed-width ratio (1.0). */
void preferences_getgridsizedefault(double *x, double *y);
double preferences_getfixwidthratio(void);
void preferences_setfixwidthratio(double ratio);

/* ---- the preferences folder and text preferences ------------------------------------------- */

/* The preferences folder (an empty or null name: the default, "Nox"), created when create is set:
 * 0 and its path id, or the lookup's or creation's error. "Nox 6 Preferences" names "Orrery". */
short preferences_path(const char *name, long create, short *path);
short preferences_oldpath(const char *name, short *path);
short preferences_subpath(const char *name, short parent, long create, short *path);

struct _binbuf *textpreferences_open(void);
/* Format characters: 'l' 32-bit integer, 'f' double (kept at float precision), 's' symbol, 'o'
 * object; any other takes no value. At most 32 values a call. */
void textpreferences_add(struct _binbuf *b, const char *fmt, ...);
void textpreferences_addoption(struct _binbuf *b, const char *fmt, ...);
void textpreferences_addraw(struct _binbuf *b, const char *fmt, ...);
void textpreferences_addrect(struct _binbuf *b, const char *name, long x, long y, long width, long height);
short textpreferences_close(struct _binbuf *b, const char *filename, short path);
short textpreferences_closetohandle(struct _binbuf *b, t_handle *h, long *length);
short textpreferences_read(const char *filename, short path, long usedefault);
long textpreferences_default(void *x, ...);

NOX_EXTERN_C_END

#endif
