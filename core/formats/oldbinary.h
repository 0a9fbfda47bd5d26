/* The old binary message format (file type "noxb"): a four-byte header (2, or 3 for protected
 * files, little-endian) and then atoms, one code byte each with small values packed into it and
 * larger values in little-endian bytes after it; each symbol's name is written once, where it is
 * first used, and afterwards referred to by its index.
 *
 * Every reader and writer is a record of its own (t_bfreader, t_bfwriter), made on the caller's
 * stack or heap: any number can be open at once, on any thread. The fast loaders evaluate the
 * atoms at once and run on the main thread. C-compatible. */
#ifndef NOX_FORMATS_OLDBINARY_H
#define NOX_FORMATS_OLDBINARY_H

#include "core/files/sysfile.h"
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

#define BF_HEADER 2           /* the header of files written by this system */
#define BF_HEADER_PROTECTED 3 /* the header of protected files */
#define BF_NAME_MAX 4095      /* characters of a symbol name that a reader keeps */

/* Set while a protected file (header 3) or a collective's file is being loaded; patchers made
 * meanwhile cannot be unlocked. */
extern char g_nox_no_unlock;
/* Set by whoever writes protected files; files are then written with header 3. */
extern char g_nox_protected_write;

struct _bfsymtab;

/* A writer: into a file (bf_opentowrite ... bf_closewrite) or into a growing memory handle
 * (bf_writetohandle ... bf_closewrite). Zero it before use. */
typedef struct _bfwriter {
    t_sysfile *file;
    t_handle handle;
    long binary;
    long writing;
    t_noxerr error;
    short path;
    char tempname[33];
    char target[512];
    long usetemp;
    struct _bfsymtab *symbols;
} t_bfwriter;

/* A reader over bytes in memory (a file is read whole first). Zero it before use. */
typedef struct _bfreader {
    const unsigned char *data;
    t_ptr_size size;
    t_ptr_size pos;
    char *owned; /* the data, when the reader read it from a file */
    long binary;
    long open;
    long header; /* 2 or 3 */
    long count;  /* symbols defined so far */
    long capacity;
    t_symbol **symbols;
    char name[256]; /* the file's name for messages */
} t_bfreader;

/* ---- writing -------------------------------------------------------------------------------------- */
/* 0, or 1 after "%s: error %d creating file". */
long bf_opentowrite(t_bfwriter *w, const char *name, short path, long binary);
/* Starts a writer into a growing memory handle: header 2, then the atoms appended. */
long bf_writetohandle(t_bfwriter *w, t_handle h);
void bf_putatom(t_bfwriter *w, const t_atom *a);
/* Finishes: closes the file and replaces the target with the temporary file when every write
 * succeeded (a failed write leaves the target untouched). 0 or the file error. */
t_noxerr bf_closewrite(t_bfwriter *w);

/* ---- reading ------------------------------------------------------------------------------------------ */
/* An open file positioned at its start and whether its format is the current one. */
t_sysfile *bf_chktype(const char *name, short path, long *isnew);
long bf_newformat(const char *name, short path, long *isnew);
long bin_chktype(t_handle h, long *isnew);
/* Reads the whole open file into the reader and checks its header: 0, or 1 when it is not 2 or 3. */
long bf_openfromtoolfile(t_bfreader *r, t_sysfile *f, long binary);
long bf_opentoread(t_bfreader *r, const char *name, short path, long binary);
/* A reader over bytes in memory (header included), kept by the caller while reading. 0 or 1. */
long bf_openfrommemory(t_bfreader *r, const void *data, t_ptr_size size);
/* 0 and the next atom; -1 and an atom of kind none at the end or on bad data. */
long bf_getatom(t_bfreader *r, t_atom *a);
/* Non-zero when the reader stopped at bad data rather than at the end. */
long bf_readfailed(const t_bfreader *r);
void bf_closeread(t_bfreader *r);

/* ---- whole atom lists -------------------------------------------------------------------------------- */
/* The encoded bytes (header included) of an atom list, in a new handle. 0 or -1. */
t_noxerr oldbinary_encode(long count, const t_atom *atoms, t_handle *out);
/* Every atom of encoded bytes, in a new block (sysmem_freeptr). 0, or -1 after an error message
 * when the header or the data is bad (nothing is returned then). */
t_noxerr oldbinary_decode(const void *data, t_ptr_size size, long *count, t_atom **atoms);

/* ---- fast loading -------------------------------------------------------------------------------------- */
void *bf_fastload(const char *name, short path, long binary, long argc, const t_atom *argv);
void *bf_singlefast(t_handle h, long count, long argc, const t_atom *argv);

NOX_EXTERN_C_END

#endif
