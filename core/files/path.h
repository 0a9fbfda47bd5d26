/* Path ids and path names.
 *
 * A folder is named by a path id (signed 16 bits): 0 is the default path, -n is slot n of the
 * path table, a positive id is an open collective (handled by the collective layer; here it is
 * unknown). Ids are never freed or reused: one folder keeps one id for the life of the process,
 * whatever name (or symbolic link) it is reached through.
 *
 * The second half converts path names between styles (slash, colon, backslash) and types
 * (absolute "Volume:/a/b", relative to the application folder, boot "/a/b", symbolic folders).
 *
 * Functions return 0 for success and -1 for failure unless said otherwise; out-values are written
 * only on success. Any thread may use the table (one mutex guards it). C-compatible. */
#ifndef NOX_FILES_PATH_H
#define NOX_FILES_PATH_H

#include "core/kernel/kernel_types.h"
#include "core/files/searchpath.h"
#include "system/sysfolders.h"

NOX_EXTERN_C_BEGIN

#define MAX_PATH_CHARS 2048    /* path name buffers, terminator included */
#define MAX_FILENAME_CHARS 512 /* file name buffers */

#define PATH_TABLE_INITIAL 1024 /* slots after start-up */
#define PATH_TABLE_GROW 512     /* slots added when none is free */
#define PATH_TABLE_MAX 32767    /* the highest slot a 16-bit id can name */

/* Styles (separator of an output name). */
enum {
    PATH_STYLE_DEFAULT = 0,
    PATH_STYLE_NATIVE = 1,
    PATH_STYLE_COLON = 2,
    PATH_STYLE_SLASH = 3,
    PATH_STYLE_BACKSLASH = 4
};
/* Types (starting point of an output name). */
enum {
    PATH_TYPE_NONE = 0,
    PATH_TYPE_ABSOLUTE = 1,
    PATH_TYPE_RELATIVE = 2,
    PATH_TYPE_BOOT = 3,
    PATH_TYPE_MAKER = 4,
    PATH_TYPE_SYSTEM = 5,
    PATH_TYPE_DESKTOP = 6,
    PATH_TYPE_HOME = 7,
    PATH_TYPE_TEMPFOLDER = 8
};

/* pathobject: one folder of the table; copied by value. */
typedef struct _pathobject {
    short id;     /* path id, 0 while none is assigned */
    t_sysref ref; /* the folder on disk */
} t_pathobject;

struct _fileref;

/* ---- start-up and the table -------------------------------------------------------------------- */
/* Allocates the table (1024 slots), reads the boot volume's name, records the well-known folders,
 * binds "##temppath##" to path_tempfolder and builds the default and search paths (searchpath.h).
 * Runs once; later calls do nothing. */
void path_init(void);
/* Records the application's own file reference (the first start-up call). */
void path_getappfileref(void);
/* The application's own file reference (a copy). */
void fileref_fromapp(struct _fileref *ref);
t_noxerr path_allocate(long count);
t_noxerr path_allocate_internal(long count);
t_pathobject *path_indexlookup(short id);
t_noxerr pathobject_frompath(t_pathobject *dst, short id);
t_pathobject *pathobject_newfrompath(short id);
short path_newfrompathobject(t_pathobject *obj);
short pathobject_genpath(t_pathobject *obj);
short pathobject_genpath_pack(t_pathobject *obj, long packflag);
short pathobject_genpath_dir(t_pathobject *obj);
short pathobject_lookup(t_pathobject *obj);
long pathobject_equal(const t_pathobject *a, const t_pathobject *b);

/* The default path (id 0) is the head of the default path list (core/files/searchpath.h: path_setdefault,
 * path_getdefault); while the list is empty, id 0 names nothing. */

/* ---- folder operations by path id ------------------------------------------------------------ */
short path_getpath(short id, const char *name, short *outid);
short path_getpath_pack(short id, const char *name, short *outid, long packflag);
short path_getname(short id, char *name, short *parentid);
short path_createfolder(short id, const char *name, short *outid);
short path_createnewfolder(short id, const char *name, short *outid);
long path_isroot(short id);
short path_fromfsref(const t_sysref *ref);
short pathname_fromfsref(short *id, char *name, const t_sysref *ref);
short path_tofsref(short id, const char *name, t_sysref *ref);
short path_fsreftopath(const t_sysref *ref, char *name, short *id);
short path_topathname(short id, const char *name, char *out);
short path_topotentialname(short id, const char *name, char *out, short check);
short path_frompathname(const char *pathname, short *id, char *name);
short path_frompotentialpathname(const char *pathname, short *id, char *name);
short path_fromunicodepathname(const uint16_t *text16, short *id, char *name, long flag);
short path_topotentialunicodename(short id, const char *name, uint16_t **text16, long *length);
short path_toabsolutesystempath(short id, const char *name, char *out);
long path_exists(short id, const char *name);

/* ---- well-known folders (0 when a folder cannot be found) -------------------------------------- */
short path_getapppath(void);
short path_getsupportpath(void);
short path_contentspath(void);
t_noxerr path_getappresourcespath(short *id);
short path_desktopfolder(void);
short path_userfolder(void);
short path_userdocfolder(void);
short path_usernoxfolder(void);
/* The boot volume's name, read once at path_init. */
const char *path_getboot(void);

/* ---- folder-record twins --------------------------------------------------------------------- */
t_noxerr pathobject_getname(const t_pathobject *obj, char *name);
t_noxerr pathobject_getparent(const t_pathobject *obj, t_pathobject *parent);
t_noxerr pathobject_getparent_inplace(t_pathobject *obj);
t_noxerr pathobject_subfolder(const t_pathobject *obj, const char *name, t_pathobject *out);
t_noxerr pathobject_subfolder_inplace(t_pathobject *obj, const char *name);
long pathobject_isroot(const t_pathobject *obj);
t_noxerr pathobject_fromfsref(t_pathobject *obj, const t_sysref *ref);
t_noxerr pathobject_tofsref(const t_pathobject *obj, t_sysref *ref);
t_noxerr pathobject_desktopfolder(t_pathobject *obj);
t_noxerr pathobject_userfolder(t_pathobject *obj);
t_noxerr pathobject_getappresources(t_pathobject *obj);
t_noxerr path_getcontentspathobject(t_pathobject *obj);
t_noxerr pathobject_createfolder(const t_pathobject *parent, const char *name, t_pathobject *out);
t_noxerr path_docreatefolder(const t_pathobject *parent, const char *name, t_pathobject *out);
t_noxerr pathobject_fromstring(t_pathobject *obj, const char *pathname);
t_pathobject *pathobject_newfromstring(const char *pathname);
/* The parser behind path_frompathname: the folder record and the file name (empty for a folder). */
t_noxerr pathobject_parse(const char *pathname, t_pathobject *folder, char *name);
t_noxerr pathobject_tostring(const t_pathobject *obj, char *out);
t_noxerr pathobject_topotentialname(const t_pathobject *obj, const char *name, char *out, short check);
void *path_getcache(void);
t_noxerr pathobject_getfileref_potential(const t_pathobject *obj, const char *name, struct _fileref *ref);

/* ---- path name conversion --------------------------------------------------------------------- */
short path_nameconform(const char *src, char *dst, long style, long type);
short path_getstyle(const char *name);
char path_getseparator(const char *name);
short path_nameisrelative(const char *name, short *kind);
short path_namehasseparators(const char *name, short *full);
void path_finalseparator(char *name, long style);
void path_lastname(const char *name, char *out);
void path_namefrompathname(const char *name, char *out);
short path_splitnames(const char *name, char *folder, char *filename);
void path_concat(char *out, const char *folder, const char *name, char separator);
void add_percent_escapes(const char *in, char *out);
/* The POSIX path of a reference (file names are byte strings on Linux and are kept as they are). */
t_noxerr FSRefMakePathFormC(const t_sysref *ref, char *out, long size);
void locatefile_conformname(char *name);

NOX_EXTERN_C_END

#endif
