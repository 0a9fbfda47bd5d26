/* File handles: one handle type for an open file, a read-only window of a file, or memory (a
 * caller's handle or pointer), so that readers need not know where their bytes come from. Also
 * whole-text reading (line breaks, conversion to UTF-8, byte order mark) and text writing.
 *
 * A file handle opened for writing on a file that already exists works on a temporary copy
 * beside it; sysfile_close renames the copy into place, so a failed write never loses the old
 * file (the old contents stay whole until the close, and stay for good when a write failed).
 *
 * Errors are 0, -39 (end of file) or -1. A handle belongs to one thread at a time. C-compatible. */
#ifndef NOX_FILES_SYSFILE_H
#define NOX_FILES_SYSFILE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Handle flags. */
enum {
    SYSFILE_SUBFILE = 0x1,
    SYSFILE_RESHANDLE = 0x4,
    SYSFILE_RESFILE = 0x8,
    SYSFILE_COLLECTIVE = 0x10,
    SYSFILE_MEM_HANDLE = 0x20,
    SYSFILE_MEM_PTR = 0x40,
    SYSFILE_WRITEABLE = 0x80,
    SYSFILE_GROWABLE = 0x100,
    SYSFILE_OWNS_MEMORY = 0x200,
    SYSFILE_NEVER_FREE = 0x400
};

/* Positioning modes. */
enum { SYSFILE_ATMARK = 0, SYSFILE_FROMSTART = 1, SYSFILE_FROMLEOF = 2, SYSFILE_FROMMARK = 3 };

/* Text flags. */
enum {
    TEXT_LB_NATIVE = 0x1,
    TEXT_LB_MAC = 0x2,
    TEXT_LB_PC = 0x4,
    TEXT_LB_UNIX = 0x8,
    TEXT_LB_MASK = 0xF,
    TEXT_ENCODING_USE_FILE = 0x100,
    TEXT_NULL_TERMINATE = 0x200
};

#define SYSFILE_ERR_EOF (-39)

/* sysfile: the kernel's file handle. */
typedef struct _sysfile {
    long fork; /* the open file descriptor; -1 for memory */
    long flags;
    int64_t start;    /* first byte of a window; 0 for memory */
    int64_t length;   /* window or memory length */
    int64_t position; /* position of a memory handle */
    t_handle memory;  /* memory of a memory-backed handle */
    t_object *owner;  /* told "fclose" at close */
    char *finalpath;  /* a write over an existing file: the file to replace at close */
    char *temppath;   /* ... and the temporary copy written meanwhile */
    long failed;      /* a write or length change failed: the old file is kept */
} t_sysfile;

/* Opens a POSIX file as a handle (used by the file operations); permission 1 read, 2 write,
 * 3 both; create: make the file when missing. 0, -43 when missing, -5000 when access is denied,
 * or -1. Writing to an existing file goes through a temporary copy (see above). */
t_noxerr sysfile_openpath(const char *posixpath, long permission, long create, t_sysfile **out);

t_noxerr sysfile_openhandle(t_handle h, long flags, t_sysfile **out);
t_noxerr sysfile_openptrsize(char *p, t_ptr_size size, long flags, t_sysfile **out);
void sysfile_setobject(t_sysfile *f, t_object *owner);
t_noxerr sysfile_subfile(t_sysfile *f, long start, long length);
t_noxerr sysfile_subfile_64(t_sysfile *f, int64_t start, int64_t length);
t_noxerr sysfile_getpos(t_sysfile *f, long *pos);
t_noxerr sysfile_getpos_64(t_sysfile *f, int64_t *pos);
t_noxerr sysfile_setpos(t_sysfile *f, long mode, long offset);
t_noxerr sysfile_setpos_64(t_sysfile *f, long mode, int64_t offset);
t_noxerr sysfile_geteof(t_sysfile *f, long *length);
t_noxerr sysfile_geteof_64(t_sysfile *f, int64_t *length);
t_noxerr sysfile_seteof(t_sysfile *f, long length);
t_noxerr sysfile_seteof_64(t_sysfile *f, int64_t length);
t_noxerr sysfile_read(t_sysfile *f, t_ptr_size *count, void *buf);
t_noxerr sysfile_write(t_sysfile *f, t_ptr_size *count, const void *buf);
t_noxerr sysfile_readnocache(t_sysfile *f, t_ptr_size *count, void *buf);
t_noxerr sysfile_writenocache(t_sysfile *f, t_ptr_size *count, const void *buf);
t_noxerr sysfile_readtextfile(t_sysfile *f, t_handle text, t_ptr_size maxlen, long flags);
t_noxerr sysfile_writetextfile(t_sysfile *f, t_handle text, long flags);
t_noxerr sysfile_readtoptr(t_sysfile *f, char **p);
t_noxerr sysfile_readtohandle(t_sysfile *f, t_handle *h);
t_noxerr sysfile_spoolcopy(t_sysfile *from, t_sysfile *to, long count);
t_noxerr sysfile_spoolcopy_64(t_sysfile *from, t_sysfile *to, int64_t count);
t_noxerr sysfile_close(t_sysfile *f);

/* Text encoding helpers behind sysfile_readtextfile (until the kernel's charset layer takes
 * them over): the encoding name of the text ("utf-8", "utf-16le", "utf-16be", "macroman"), and a
 * conversion to UTF-8 into a new block (sysmem_freeptr). 0 or -1. */
const char *sysfile_textencoding(const char *text, long length);
t_noxerr sysfile_converttoutf8(const char *encoding, const char *text, long length, char **out,
                               long *outlength);

NOX_EXTERN_C_END

#endif
