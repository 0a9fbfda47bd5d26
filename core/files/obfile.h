/* The scriptable file object: a kernel class "obfile" ("nobox") that scripts and objects open by
 * name and read or write as bytes, characters, strings, lines, 16- and 32-bit integers and 32- and
 * 64-bit floats, with a chosen byte order and line break. Every operation is a method that answers
 * in its return atom, so any client can call it by name (object_method_typed).
 *
 * Attributes: filename, foldername (read-only), typelist, filetype, byteorder ("big", "little",
 * "native"), linebreak ("dos", "mac", "unix", "native"), access ("read", "write", "readwrite"),
 * isopen (read-only), position and eof. A word outside a list reads as its default ("native",
 * "native", "read").
 *
 * No lock: an object belongs to the thread that uses it. C-compatible. */
#ifndef NOX_FILES_OBFILE_H
#define NOX_FILES_OBFILE_H

#include "core/files/sysfile.h"
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Types a search may accept. */
#define OBFILE_MAXTYPES 128

typedef struct _obfile {
    t_object ob;
    t_symbol *filename;                    /* the empty symbol when none */
    short path;                            /* 0 until the file has been found or created */
    t_symbol *typelist[OBFILE_MAXTYPES];   /* types to search with (first four characters) */
    t_atom_long numtypes;
    t_symbol *filetype;                    /* four-char type; the empty symbol stands for "TEXT" */
    t_symbol *byteorder;
    t_symbol *linebreak;
    t_symbol *access;
    t_atom_long isopen;                    /* 1 while a handle is open */
    t_sysfile *handle;
} t_obfile;

/* Makes and registers the class (once) and its table of one-character symbols. */
void obfile_init(void);

/* A new object: the file name, the access, then the type list (the file type becomes the first of
 * them); then the file is opened. */
t_obfile *obfile_new(t_symbol *s, long argc, t_atom *argv);
void obfile_free(t_obfile *x);

/* The one-character symbol of a byte (the empty symbol for 0), and the first byte of a symbol's
 * name (0 for none). */
t_symbol *byte2symchar(unsigned char c);
unsigned char symchar2byte(t_symbol *s);

NOX_EXTERN_C_END

#endif
