/* File formats: the registry of file-name suffixes and their four-char types, and the sniffers
 * that recognise a type from a file's first bytes.
 *
 * Every registration is a record (suffix, type, nosub, description, ambiguous) kept in
 * registration order; a suffix shared by several types (case ignored) is ambiguous, and the type
 * of a file with such a suffix is decided by sniffing when sniffing is asked for. Sniffers are
 * tried in installation order, one per type. Packages are folders whose suffix is registered for
 * one of the application's package document types ("APPL", "iNoX").
 *
 * Main thread (the registry has no lock). Names are at most MAX_FILENAME_CHARS bytes.
 * C-compatible. */
#ifndef NOX_FILES_FILEFORMAT_H
#define NOX_FILES_FILEFORMAT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _sysfile;
struct _fileref;

/* The bytes a sniff reads at most. */
#define FILEFORMAT_SNIFFBUFFER 256
/* The most suffixes fileformat_typetosuffix writes. */
#define FILEFORMAT_MAXSUFFIXES 64

/* fileformat: one registration. */
typedef struct _fileformat {
    t_symbol *suffix;  /* with its leading dot, as registered */
    uint32_t type;     /* the four-char type */
    long nosub;        /* 1: the suffix is not stripped from names */
    char *description; /* the empty text when none was given */
    short ambiguous;   /* 1 when another record has the same suffix (case ignored) */
} t_fileformat;

/* A sniffer's test: file (or null), the bytes read, their offset (0), how many there are, the file's
 * length and the sniffer's data; non-zero for a match. */
typedef long (*t_fileformat_snifffn)(struct _sysfile *f, const unsigned char *data, long offset, long available,
                                     long filelength, void *userdata);

typedef struct _fileformat_sniffer {
    uint32_t type;
    long length; /* the leading bytes it needs */
    t_fileformat_snifffn test;
    void *userdata; /* pattern sniffers: the pattern (16-bit values, -1 any byte) */
} t_fileformat_sniffer;

/* ---- registration ------------------------------------------------------------------------------------ */
/* Makes the registry and registers the built-in formats and sniffers (once; later calls do nothing). */
void fileformat_init(void);
/* Frees the registry, the sniffers and the file kinds. */
void fileformat_shutdown(void);
void fileformat_add(t_symbol *suffix, t_symbol *type, long nosub, t_symbol *description, t_symbol *kind);
void fileformat_installsniffer(uint32_t type, t_fileformat_snifffn test, long length, void *userdata);
/* "definesniffer": a type symbol, then one pattern value per atom (a long, "*" for any byte, another
 * symbol's first character). Always 0. */
long fileformat_definesniffer(void *x, t_symbol *s, long argc, t_atom *argv);
/* "fileformat": suffix, type, optional nosub, optional description, optional kind. Always 0. */
long fileformat_message(void *x, t_symbol *s, long argc, t_atom *argv);
/* "formats": posts one line a record. */
void fileformat_printlist(void);

/* ---- the type of a file ----------------------------------------------------------------------------- */
/* 1 with the type of the file name in folder path, 0 when none is found. The type list limits only
 * what sniffing may answer. */
long fileformat_filetype(const char *name, short path, uint32_t *type, const uint32_t *typelist, long count,
                         long sniff);
long fileformat_filetype_foldertest(const char *name, short path, uint32_t *type, const uint32_t *typelist,
                                    long count, long sniff, long foldertest);
/* The type of the first record with the name's suffix (case ignored); 0 without a suffix or registry. */
long fileformat_type(const char *name, uint32_t *type);
long fileformat_sniff(const char *name, short path, uint32_t *type, const uint32_t *typelist, long count);
/* Sniffs at most the first FILEFORMAT_SNIFFBUFFER bytes of a memory block. */
long fileformat_sniffdata(const void *data, long length, uint32_t *type, const uint32_t *typelist, long count);
long fileformat_sniffambiguous(const char *name, short path, t_fileformat *record, uint32_t *type);
/* 1 for a package (a folder whose suffix is registered for a package type); extension (room for
 * MAX_FILENAME_CHARS, or null) receives the suffix without its dot, type the package's type. */
long fileformat_ispackage(struct _fileref *ref, char *extension, uint32_t *type);
/* The same by folder and name; suffix (or null) receives "." and the extension. */
long fileformat_ispkg(const char *name, short path, char *suffix, uint32_t *type);
/* 1 for the application's package document types. */
long fileformat_typeisfolder(uint32_t type);
/* The file layer's package test: 1 when the name's suffix is registered for a package type (the name
 * is taken to be a folder's); type (or null) receives that type. */
long fileformat_packagesuffix(const char *name, uint32_t *type);

/* ---- suffixes ----------------------------------------------------------------------------------------- */
void fileformat_suffix(const char *name, char *out);
long fileformat_suffix2(const char *name, char *out);
void fileformat_divide(const char *name, char *suffix, char *base);
long fileformat_match(const char *name, const uint32_t *types, long count, char *base, uint32_t *type);
uint32_t fileformat_suffixtotype(const char *suffix);
const char *fileformat_suffixtodesc(const char *suffix);
long fileformat_subok(const char *suffix);
/* Every suffix (and description) of the type in registration order, at most FILEFORMAT_MAXSUFFIXES. */
void fileformat_typetosuffix(uint32_t type, t_symbol **suffixes, long *count);
void fileformat_typetosuffix_description(uint32_t type, t_symbol **suffixes, const char **descriptions,
                                         long *count);
void fileformat_typetofirstsuffix(uint32_t type, t_symbol **suffix);
long fileformat_suffixcouldmap(const char *name, uint32_t type);
void fileformat_typesuffix(const char *name, char *out, const uint32_t *types, long count);
void fileformat_stripsuffixnosub(char *name, const uint32_t *types, long count, long force);
void fileformat_stripsuffix(char *name, const uint32_t *types, long count);
long fileformat_strcmp(const char *a, const char *b, const uint32_t *types, long count);

/* ---- four-char codes ---------------------------------------------------------------------------------- */
/* out: five bytes. */
void fileformat_typetostring(uint32_t type, char *out);
void fileformat_filetypetosym(uint32_t type, t_symbol **s);
void fileformat_symtofiletype(t_symbol *s, uint32_t *type);

/* ---- for tests and the file kinds ------------------------------------------------------------------ */
/* The number of records and the record at an index (registration order); null past the end. */
long fileformat_count(void);
t_fileformat *fileformat_getindex(long index);

NOX_EXTERN_C_END

#endif
