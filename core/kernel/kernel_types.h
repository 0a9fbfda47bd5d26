/* The kernel's basic records and numbers: the few types every module and every external object
 * shares. Records seen by external objects keep their exact layout; the static_asserts below
 * hold them to it. C-compatible. */
#ifndef NOX_KERNEL_TYPES_H
#define NOX_KERNEL_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define NOX_EXTERN_C_BEGIN extern "C" {
#define NOX_EXTERN_C_END }
#else
#define NOX_EXTERN_C_BEGIN
#define NOX_EXTERN_C_END
#endif

NOX_EXTERN_C_BEGIN

/* Integer and real types of the kernel interface. "long" in the kernel's own words is always
 * a signed 64-bit integer; floating-point values are doubles. */
typedef int64_t t_atom_long;
typedef uint64_t t_atom_ulong;
typedef double t_atom_float;
typedef intptr_t t_ptr_int;
typedef uintptr_t t_ptr_uint;
typedef uintptr_t t_ptr_size;
typedef int64_t t_noxerr; /* 0 or one of the NOX_ERR_ codes */
typedef unsigned char t_byte;
typedef void *t_ptr;
typedef char **t_handle; /* a relocatable block: pointer to the master pointer of the data */

/* Error codes returned by kernel functions. */
enum {
    NOX_ERR_NONE = 0,         /* success */
    NOX_ERR_GENERIC = -1,     /* generic failure, or "not found" */
    NOX_ERR_INVALID_PTR = -2, /* invalid object pointer */
    NOX_ERR_DUPLICATE = -3,   /* a name is taken */
    NOX_ERR_OUT_OF_MEM = -4   /* memory exhausted */
};

/* A kernel method: the receiver first, then the arguments its type codes declare. */
typedef void *(*method)(void *, ...);
/* Functions that pass on "up to eight word-size arguments" read that many with va_arg whatever
 * the caller passed; the extra reads land in the caller's frame and are never used. The address
 * sanitizer would report them, so such readers are exempt from it. */
#if defined(__GNUC__)
#define NOX_READS_SPARE_VARARGS __attribute__((no_sanitize_address))
#else
#define NOX_READS_SPARE_VARARGS
#endif

/* A kernel function of no fixed arguments, used for hooks and legacy entry points. */
typedef void *(*t_nox_fn)(void);

/* symbol: an interned text, made by gensym and never freed. `thing` binds any object to the
 * name; `next` chains symbols of one bucket of the symbol table. */
typedef struct _symbol {
    const char *name;
    struct _object *thing;
    struct _symbol *next;
} t_symbol;

/* Atom and method-argument type codes share one numbering. */
typedef enum {
    atomtype_none = 0,
    atomtype_long = 1,
    atomtype_float = 2,
    atomtype_sym = 3,
    atomtype_obj = 4,
    atomtype_deflong = 5,
    atomtype_deffloat = 6,
    atomtype_defsym = 7,
    atomtype_gimme = 8,
    atomtype_private = 9,
    atomtype_semicolon = 10,
    atomtype_comma = 11,
    atomtype_dollar = 12,
    atomtype_dollsym = 13,
    atomtype_gimmeback = 14
} e_atomtypes;

/* The value of an atom: 64 bits, read according to the atom's type. */
union word {
    t_atom_long w_long;
    t_atom_float w_float;
    t_symbol *w_sym;
    struct _object *w_obj;
};

/* atom: a typed value {type, value}. */
typedef struct _atom {
    short type;
    union word value;
} t_atom;

/* The liveness mark of every kernel object while it is alive. */
#define OB_MAGIC ((t_ptr_int)0x68cebd9b)

struct _messlist;

/* object: the header at the start of every kernel object. Classes with a short header have only
 * the first two fields. */
typedef struct _object {
    struct _messlist *o_messlist; /* entry 1 of the class's method list; 0 marks a dead block */
    t_ptr_int o_magic;            /* OB_MAGIC while alive, 0 once freed */
    struct _inlet *o_inlet;       /* first inlet, or null */
    struct _outlet *o_outlet;     /* first outlet, or null */
} t_object;

NOX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(t_symbol) == 3 * sizeof(void *), "symbol record is {name, thing, next}");
static_assert(offsetof(t_symbol, thing) == sizeof(void *), "symbol thing follows the name");
static_assert(sizeof(t_atom) == 16 && offsetof(t_atom, value) == 8, "atom is {type, 64-bit value}");
static_assert(sizeof(t_object) == 4 * sizeof(void *), "object header is four words");
static_assert(offsetof(t_object, o_magic) == sizeof(void *), "magic is the header's second word");
#endif

#endif
