/* File references and file operations by path id and name: file information (type, creator,
 * flags, dates, size), opening and creating files as file handles, copying, moving, renaming and
 * deleting files and folders; folder iteration; the temporary folder and temporary files.
 *
 * Path ids <= 0 name folders of the path table (0 = the default path); positive ids name
 * collectives, which this layer does not open (they fail). Functions return 0 for success and -1
 * (or the platform's code where said) for failure and write out-values only on success. Dates are
 * whole seconds since 1 January 1904, UTC. C-compatible. */
#ifndef NOX_FILES_FILEOPS_H
#define NOX_FILES_FILEOPS_H

#include "core/files/path.h"
#include "core/files/sysfile.h"

NOX_EXTERN_C_BEGIN

/* Four-char code from four characters, the first in the highest byte. */
#define NOX_FOURCC(a, b, c, d)                                                                               \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) |       \
     (uint32_t)(uint8_t)(d))
#define FILETYPE_FOLDER NOX_FOURCC('f', 'o', 'l', 'd')

/* fileref flags */
enum {
    FILEREF_FOLDER = 1,
    FILEREF_ASFILE = 2,
    FILEREF_TYPESET = 4,
    FILEREF_LINK = 8,        /* the item is a symbolic link */
    FILEREF_RECORDEDLATER = 16 /* the recorded type and creator are read when first asked for */
};
/* fileinfo flags */
enum { PATH_FILEINFO_ALIAS = 1, PATH_FILEINFO_FOLDER = 2, PATH_FILEINFO_PACKAGE = 4 };
/* folder-walk flags */
enum { PATH_REPORTPACKAGEASFOLDER = 1, PATH_SNIFF = 2 };

/* fileref: one file or folder. */
typedef struct _fileref {
    long flags;
    short parent;   /* parent path id, 0 until asked for */
    t_sysref ref;   /* the item on disk */
    t_symbol *name; /* null until asked for */
    uint32_t type;
    uint32_t creator;
    short package; /* 0 untested, 1 package, 2 file */
    t_atom_long created;
    t_atom_long modified;
    t_atom_long accessed;
    t_atom_ulong size;
} t_fileref;

/* fileinfo: what the file-information operations fill. */
typedef struct _fileinfo {
    uint32_t type;
    uint32_t creator;
    long flags;
} t_fileinfo;

/* folderstate: one folder walk. */
typedef struct _folderstate {
    t_fileref current;
    t_pathobject folder;
    long foldercount;
    long itemcount;
    void *iterator; /* the platform's directory stream, null until the first step */
} t_folderstate;

/* ---- references ---------------------------------------------------------------------------------- */
t_noxerr fileref_frompath(t_fileref *ref, short path, const char *name);
t_noxerr fileref_fromstring(t_fileref *ref, const char *pathname);
t_noxerr fileref_tostring(t_fileref *ref, char *out);
t_symbol *fileref_getname(t_fileref *ref);
t_noxerr fileref_getparent(t_fileref *ref, t_fileref *parent);
short fileref_getparentpath(t_fileref *ref);
uint32_t fileref_getfiletype(t_fileref *ref, long detect);
long fileref_ispackage(t_fileref *ref);
long fileref_isfolder(t_fileref *ref);
t_noxerr fileref_getdates(t_fileref *ref, t_atom_long *created, t_atom_long *modified, t_atom_long *accessed);
t_noxerr fileref_getdatesandsize(t_fileref *ref, t_atom_long *created, t_atom_long *modified,
                                 t_atom_long *accessed, t_atom_ulong *size);
t_atom_ulong fileref_getsize(t_fileref *ref);
t_noxerr fileref_setdates(t_fileref *ref, const t_atom_long *modified, const t_atom_long *accessed,
                          const t_atom_long *created);
t_noxerr fileref_resolvealias(t_fileref *ref);
t_noxerr fileref_fromfsref(t_fileref *ref, const t_sysref *sref);
t_noxerr fileref_fromfsref_no_alias_resolution(t_fileref *ref, const t_sysref *sref);
t_noxerr fileref_tofsref(const t_fileref *ref, t_sysref *sref);
void fileref_forcepackage(t_fileref *ref, long on);
t_noxerr pathobject_getfileref_name(const t_pathobject *folder, const char *name, t_fileref *ref);
t_noxerr pathobject_getfileref_name_no_alias_resolution(const t_pathobject *folder, const char *name,
                                                        t_fileref *ref);
t_noxerr pathobject_tofileref(const t_pathobject *folder, t_fileref *ref);

/* ---- file information ---------------------------------------------------------------------------- */
short path_fileinfo(const char *name, short path, t_fileinfo *info);
short path_extendedfileinfo(const char *name, short path, t_fileinfo *info, const uint32_t *typelist,
                            short ntypes, short detect);
short path_setfileinfo(const char *name, short path, const t_fileinfo *info);
short path_getnoxfiletype(const char *name, short path, uint32_t *type);
short isnoxfile(const char *name, short path, short *isbinary);
short getfiletype(const char *name, short path, uint32_t *type);
short path_getfilesize(const char *name, short path, t_ptr_size *size);
short path_getfilemoddate(const char *name, short path, t_atom_long *date);
short path_getfilecreationdate(const char *name, short path, t_atom_long *date);
short path_setfilemoddate(const char *name, short path, t_atom_long date);
short path_getfiledatesandsize(const char *name, short path, t_atom_long *created, t_atom_long *modified,
                               t_atom_long *accessed, t_ptr_size *size);
short path_getmoddate(short path, t_atom_long *date);
long path_namesfolder(short path, const char *name, long nopackages);
short path_infoforopensysfile(t_sysfile *f, char *name, short *path);
/* The template file copied by newly created files (an empty or null name clears it). */
void path_setexistingfile(const char *name, short path);
/* While set (the global receiver's "notypeinfo"), newly created files get no recorded type or
 * creator; 0 at load. */
void path_setnotypeinfo(long on);
long path_getnotypeinfo(void);

/* ---- opening and creating -------------------------------------------------------------------- */
short path_opensysfile(const char *name, short path, t_sysfile **f, short permission);
short path_createsysfile(const char *name, short path, uint32_t type, t_sysfile **f);
short path_createressysfile(const char *name, short path, uint32_t type, t_sysfile **f);
short path_openressysfile(const char *name, short path, t_sysfile **f, short permission);
short path_openresfile(const char *name, short path, t_sysfile *f, short permission);
short path_opendataforkresfile(short path, const char *name, short *refnumber);
short path_overwritefile(const char *source, short path, const char *target, uint32_t type);

/* ---- changing files and folders -------------------------------------------------------------------- */
short path_copyfile(short path, const char *name, short targetpath, const char *newname);
short path_movefile(short path, const char *name, short targetpath, const char *newname);
short path_renamefile(const char *name, short path, const char *newname);
short path_deletefile(const char *name, short path);
short path_deletefolder(short path, const char *name);
short path_copyfolder(short path, short targetpath, const char *name, long recursive, short *newpath);
short path_mergefolder(short path, short targetpath, const char *name, long recursive, short *newpath);
short path_resolvefile(char *name, short path, short *resolvedpath);
short path_resolvefile_pack(char *name, short path, short *resolvedpath, long packflag);
/* Copy (merge 0) or merge (1) of a folder, as path_copyfolder and path_mergefolder. */
short path_do_copyfolder(short path, short targetpath, const char *name, long recursive, short *newpath,
                         long merge);
short path_setpermissions(short path, const char *name, long mode);
short path_getbundleexecutable(const char *name, short path, char *nameout, short *pathout);
short path_getbundleplist(const char *name, short path, char *nameout, short *pathout);
short path_getbundleresfile(const char *name, short path, char *nameout, short *pathout);
short path_getbundlenamedresfiles(const char *name, short path, t_symbol ***symbols, long *count,
                                  short *pathout);

/* ---- folder-record twins ------------------------------------------------------------------------- */
t_noxerr pathobject_getfileinfo(const t_pathobject *folder, const char *name, t_fileinfo *info,
                                const uint32_t *typelist, short ntypes, short detect);
t_noxerr pathobject_setfileinfo(const t_pathobject *folder, const char *name, const t_fileinfo *info);
t_noxerr pathobject_getfilesize(const t_pathobject *folder, const char *name, t_ptr_size *size);
t_noxerr pathobject_getfilemoddate(const t_pathobject *folder, const char *name, t_atom_long *date);
t_noxerr pathobject_getfilecreationdate(const t_pathobject *folder, const char *name, t_atom_long *date);
t_noxerr pathobject_setfilemoddate(const t_pathobject *folder, const char *name, t_atom_long date);
t_noxerr pathobject_getfiledatesandsize(const t_pathobject *folder, const char *name, t_atom_long *created,
                                        t_atom_long *modified, t_atom_long *accessed, t_ptr_size *size);
t_noxerr pathobject_getmoddate(const t_pathobject *folder, t_atom_long *date);
long pathobject_isfolder(const t_pathobject *folder, const char *name, long nopackages);
t_noxerr pathobject_openfile(const t_pathobject *folder, const char *name, t_sysfile **f, short permission);
t_noxerr pathobject_createfile(const t_pathobject *folder, const char *name, uint32_t type, t_sysfile **f);
t_noxerr pathobject_copyfile(const t_pathobject *folder, const char *name, const t_pathobject *target,
                             const char *newname);
t_noxerr pathobject_movefile(const t_pathobject *folder, const char *name, const t_pathobject *target,
                             const char *newname);
t_noxerr pathobject_renamefile(const t_pathobject *folder, const char *name, const char *newname);
t_noxerr pathobject_deletefile(const t_pathobject *folder, const char *name);
t_noxerr pathobject_setfilealias(const t_pathobject *folder, const char *name, long on);

/* ---- folder iteration ---------------------------------------------------------------------------- */
t_folderstate *path_openfolder(short path);
short path_foldernextfile(t_folderstate *state, uint32_t *type, char *name, short flags);
void path_closefolder(t_folderstate *state);
void folderstate_getfileref_close(t_folderstate *state);

/* ---- temporary folder and files -------------------------------------------------------------------- */
short path_tempfolder(void);
t_noxerr pathobject_tempfolder(t_pathobject *obj);
/* The folder name "temp64-<last component of the bundle id>" (at most 19 characters of it). */
void path_tempfoldername(const char *bundleid, char *out, long size);
short path_tempfilename(const char *name, char *out, short *path);
short path_copytotempfile(short path, const char *name, short *temppath, char *tempname);
short path_appendtempfile(short path, const char *name);
void path_deletetempfiles(void);
short path_deltempfile(short path, const char *name);

NOX_EXTERN_C_END

#endif
