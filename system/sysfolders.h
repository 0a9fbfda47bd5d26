/* The platform's folder and file services on Linux, for the path table and the file operations:
 * folder and file references (canonical path plus device and inode), the well-known folders
 * (XDG base directories and $HOME), file dates in seconds since 1904, file types from the name's
 * suffix and the first bytes of the content, the side store of recorded type and creator, and
 * tree copy and deletion through the file-system API (never through a shell).
 *
 * Every function may be called from any thread; none keeps state except the side store (locked
 * inside). C-compatible. */
#ifndef NOX_SYSTEM_SYSFOLDERS_H
#define NOX_SYSTEM_SYSFOLDERS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Longest path a reference holds, terminator included. */
#define SYSREF_PATH_MAX 2048

/* The name of the start-up volume in absolute path names ("Root:/home/me"). */
#define SYSFOLDERS_BOOT_VOLUME "Root"
/* The POSIX folder that holds the other volumes ("Disk:/a" is "/Volumes/Disk/a"). */
#define SYSFOLDERS_VOLUME_ROOT "/Volumes"
/* The application's bundle identifier; its last component names private folders. */
#define SYSFOLDERS_BUNDLE_ID "org.nox.Nox"
/* Seconds from 1 January 1904 to 1 January 1970, both UTC. */
#define SYSFOLDERS_EPOCH_1904 2082844800LL

/* Platform error codes the file layer reports. */
#define SYSFOLDERS_ERR_EOF (-39)
#define SYSFOLDERS_ERR_NOTFOUND (-43)
#define SYSFOLDERS_ERR_ACCESS (-5000)

/* A reference to an existing file or folder: its canonical path (symbolic links resolved) and
 * its identity on disk. Copied by value. */
typedef struct _sysref {
    char path[SYSREF_PATH_MAX];
    uint64_t dev;
    uint64_t ino;
} t_sysref;

/* What the platform tells about one item. Dates are seconds since 1904, UTC. */
typedef struct _sysstat {
    long isfolder;
    long islink;    /* the name itself is a symbolic link (an alias) */
    long ispackage; /* a folder that counts as a file (".kzo", ".app") */
    t_atom_long created;
    t_atom_long modified;
    t_atom_long accessed;
    t_atom_ulong size;
    uint32_t mode; /* POSIX permission bits */
    uint64_t dev;
    uint64_t ino;
} t_sysstat;

typedef enum {
    SYSFOLDER_APPLICATION = 0, /* the folder holding the running executable */
    SYSFOLDER_APPSUPPORT = 1,  /* $XDG_DATA_HOME/<app> (created when asked) */
    SYSFOLDER_PREFERENCES = 2, /* $XDG_CONFIG_HOME/<app> (created when asked) */
    SYSFOLDER_DOCUMENTS = 3,   /* $XDG_DOCUMENTS_DIR, else $HOME/Documents */
    SYSFOLDER_DESKTOP = 4,     /* $XDG_DESKTOP_DIR, else $HOME/Desktop */
    SYSFOLDER_HOME = 5,        /* $HOME */
    SYSFOLDER_TEMPORARY = 6    /* $TMPDIR, else /tmp */
} e_sysfolder;

/* ---- references ------------------------------------------------------------------------------ */
/* The reference of an existing item at a POSIX path (symbolic links followed). 0, or -43 when
 * nothing is there, -1 when the path is too long. */
long sysref_frompath(t_sysref *ref, const char *posixpath);
/* Non-zero when both name the same item: the same device, inode and canonical path. */
long sysref_equal(const t_sysref *a, const t_sysref *b);
/* The reference of the named child of a folder; the name is one component (a separator in it
 * fails). 0 or -43. */
long sysref_child(const t_sysref *folder, const char *name, t_sysref *out);
/* The parent folder; -1 for the root. */
long sysref_parent(const t_sysref *ref, t_sysref *out);
/* Non-zero for the root of a volume (the file system's root or a mount point). */
long sysref_isroot(const t_sysref *ref);

/* ---- item information -------------------------------------------------------------------------- */
/* Information of the item at a path; follow: resolve a final symbolic link. 0 or -43. */
long sysfolders_stat(const char *posixpath, long follow, t_sysstat *st);
/* Sets the modification and/or access dates (seconds since 1904; null leaves one as it is). */
long sysfolders_setdates(const char *posixpath, const t_atom_long *modified, const t_atom_long *accessed);
/* Seconds since 1904 from a POSIX time and back. */
t_atom_long sysfolders_to1904(int64_t unixseconds);
int64_t sysfolders_from1904(t_atom_long seconds1904);
/* Non-zero when a folder name marks a package (".kzo", ".app", case ignored); the package's type. */
long sysfolders_packagetype(const char *name, uint32_t *type);

/* ---- well-known folders --------------------------------------------------------------------- */
/* The POSIX path of a well-known folder (no final slash); create: make it when missing (only
 * for the application support and preferences folders). 0, or -1 when it cannot be found. */
long sysfolders_find(long which, long create, char *out, long size);
/* The running executable's path. */
long sysfolders_executable(char *out, long size);
/* The last dot-separated component of the bundle identifier. */
const char *sysfolders_bundlename(void);

/* ---- file types --------------------------------------------------------------------------------- */
/* The type of a name's suffix among the types of typelist (count <= 0: any type); 0 when the suffix
 * is unknown or its types are not listed. */
uint32_t sysfolders_suffixtype(const char *name, const uint32_t *typelist, long count);
/* The first suffix registered for a type (".kzf" for 'kz@c'), or null. */
const char *sysfolders_typesuffix(uint32_t type);
/* Non-zero when the suffix is registered for more than one type. */
long sysfolders_suffixambiguous(const char *name);
/* The type recognised from up to the first 16 bytes, restricted to typelist; 0 when none. */
uint32_t sysfolders_sniffdata(const unsigned char *data, long length, const uint32_t *typelist, long count);
uint32_t sysfolders_sniff(const char *posixpath, const uint32_t *typelist, long count);
/* A file's type: its suffix, with sniff the content when the suffix says nothing or is shared. */
uint32_t sysfolders_filetype(const char *posixpath, const uint32_t *typelist, long count, long sniff);

/* ---- recorded type and creator (side store: extended attributes, else a process table) ------- */
long sysfolders_getrecorded(const char *posixpath, uint32_t *type, uint32_t *creator);
long sysfolders_setrecorded(const char *posixpath, uint32_t type, uint32_t creator);

/* Gives the file open as tofd the recorded type and creator of the file at from (when it has them). */
long sysfolders_copyrecorded(const char *from, int tofd);

/* ---- copying and deleting -------------------------------------------------------------------- */
/* Copies a file's content and permissions to a new path, replacing an existing file there
 * through a temporary file and a rename. 0 or -1 (errno kept). */
long sysfolders_copyfile(const char *from, const char *to);
/* Deletes a folder and everything in it without following symbolic links (a link is removed,
 * never what it points to). 0 or -1. */
long sysfolders_deletetree(const char *posixpath);
/* Deletes everything inside a folder (the same way), keeping the folder itself. 0 or -1. */
long sysfolders_emptyfolder(const char *posixpath);
/* A sibling temporary name for path (same folder, ".name.nox-XXXXXX"), made with mkstemp; the open
 * descriptor is returned, or -1. */
int sysfolders_mktemp_beside(const char *path, char *out, long size);

NOX_EXTERN_C_END

#endif
