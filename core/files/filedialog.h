/* File dialogs, type lists and remembered dialog folders.
 *
 * Three front ends ask the user for files: the open dialog, the save-as dialog and the choose-folder
 * dialog. They prepare the dialog (starting folder, types, preselected type, texts), call the dialog
 * service of the user interface (hooks set at start-up; with none set a dialog answers cancelled) and
 * remember, per four-char key, the folder last chosen, in "noxdialogpaths.txt" of the preferences
 * folder (read at start-up, written at quit). Dialog results: 0 chosen, non-zero cancelled or failed.
 *
 * Main thread. C-compatible. */
#ifndef NOX_FILES_FILEDIALOG_H
#define NOX_FILES_FILEDIALOG_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The most types typelist_make writes (all flags): callers pass arrays of at least this many. */
#define TYPELIST_MAX 9
enum { TYPELIST_PATCHERS = 1, TYPELIST_EXTERNALS = 2, TYPELIST_COLLECTIVES = 4 };

/* The remembered dialog folders' file. */
#define FILEDIALOG_PREFSFILE "noxdialogpaths.txt"

/* Set by "setdlgtofilepath": whether saved documents may set the next save dialog's folder. */
extern long g_nox_setdlgtofilepath;

short typelist_make(uint32_t *types, long flags, short *count);
long typelist_included(uint32_t type, const uint32_t *types, short count);

short open_dialog(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes);
short saveasdialog_extended(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes);
short saveas_dialog(char *name, short *path, short *format);
short getfolder(short *path);

void saveasdialog_pathset(short path, long force);
void opendialog_pathset(short path);
void saveas_autoextension(char flag);
void saveas_setselectedtype(uint32_t type);
void dialog_setkey(uint32_t key);
void saveas_messageset(const char *text);
void saveas_promptset(const char *text);
void open_messageset(const char *text);
void open_promptset(const char *text);

t_noxerr fileutils_getdialogpath(uint32_t key, short *path);
void fileutils_savedialogpath(uint32_t key, short path, char skip);
/* "setdialogpath": a key text and a path name. */
void fileutils_setdialogpath(t_symbol **keytext, t_symbol **pathtext);
void fileutils_init(void);
void fileutils_readprefs(void);
void fileutils_saveprefs(void);
/* "setdlgtofilepath" and "getsetdlgtofilepath" (sends "int" with the setting to the object bound to s). */
void fileutils_setdlgtofilepath(long on);
void fileutils_getsetdlgtofilepath(t_symbol *s);
const char *file_errorstring(void);
void fileouch(void);
void hate(const char *text);

/* ---- the dialog service of the user interface ------------------------------------------------------ */
typedef struct _filedialog_hooks {
    /* name (in/out), chosen folder, chosen type, types (-1: all), starting folder (0: none), texts. */
    short (*getfile)(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes,
                     short startpath, const char *message, const char *prompt);
    short (*savefile)(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes,
                      short startpath, const char *defaultname, const char *prompt, const char *message,
                      char autoextension);
    short (*choosefolder)(short *path, short startpath);
} t_filedialog_hooks;
void filedialog_sethooks(const t_filedialog_hooks *hooks);

/* For tests: forgets the remembered folders and the one-shot settings. */
void fileutils_reset_internal(void);

NOX_EXTERN_C_END

#endif
