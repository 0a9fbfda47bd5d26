/* The kernel's memory layer: pointer blocks with a size header, relocatable handles, the two
 * process-wide small-block heaps, and two debugging allocators (page-protected blocks and the
 * footer-checking debug allocator).
 *
 * Every block from sysmem_newptr, sysmem_newptrclear or getbytes is preceded by a 32-byte header
 * {size, kind 'LARG', 'SMAL' or 'AREN', check 'GOOD' (0 once freed), 0}; free such blocks with
 * sysmem_freeptr (or freebytes) and measure them with sysmem_ptrsize. Handles carry no header.
 * All functions may be called from any thread. C-compatible. */
#ifndef NOX_SYSMEM_H
#define NOX_SYSMEM_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Four-character codes of the block header. */
#define SYSMEM_TAG_LARG 0x4C415247u /* 'LARG': one system allocation */
#define SYSMEM_TAG_SMAL 0x534D414Cu /* 'SMAL': a block of the 8-byte small-block heap */
#define SYSMEM_TAG_AREN 0x4152454Eu /* 'AREN': carved from a shared chunk (a carving scope) */
#define SYSMEM_TAG_PLAC 0x504C4143u /* 'PLAC': carved from a chunk of a placement scope */
#define SYSMEM_TAG_GOOD 0x474F4F44u /* 'GOOD': the block is live */
#define SYSMEM_HEADER_SIZE 32       /* bytes of header before every pointer block */
#define SYSMEM_SMALL_MAX 32735      /* largest size served by the small-block heap */

/* The lock bit of a handle's state (sysmem_lockhandle answers it). */
#define SYSMEM_HANDLE_LOCKED 128

/* The header in front of every pointer block: four 64-bit words. */
typedef struct _sysmem_header {
    t_ptr_uint size;  /* bytes asked for, not rounded */
    t_ptr_uint kind;  /* SYSMEM_TAG_LARG, _SMAL, _AREN or _PLAC */
    t_ptr_uint check; /* SYSMEM_TAG_GOOD while live, 0 once freed */
    t_ptr_uint zero;  /* always 0 */
} t_sysmem_header;

/* A small-block heap: thirteen 64-bit fields in this order. Free blocks of class i are
 * i x granularity bytes long; their first word links to the next free block of the class. */
typedef struct _memoryheap {
    char *mh_nextfree;        /* next free byte of the current region */
    void *mh_firstblock;      /* the first region's underlying block (the only one given back) */
    char *mh_end;             /* end of the current region */
    char *mh_lowwater;        /* end of the current region minus 1,024 bytes */
    char *mh_spare;           /* a region prepared ahead of need, or null */
    void **mh_freelists;      /* one list head per size class */
    t_ptr_uint mh_regionsize; /* region size in bytes */
    t_ptr_uint mh_granularity;/* size step between classes */
    t_ptr_uint mh_classcount; /* number of classes */
    t_ptr_uint mh_sizemask;   /* 1 - granularity x classcount: a rounded size sharing a bit is too large */
    t_ptr_uint mh_bytesfreed; /* running total of rounded sizes given back ("fb") */
    t_ptr_uint mh_bytesgot;   /* running total of rounded sizes asked for ("gb") */
    t_ptr_uint mh_shift;      /* log2 of the granularity */
} t_memoryheap;

/* ---- process-wide state ---------------------------------------------------------------------- */
extern t_memoryheap *s_util_heap_nox_mem;   /* 8-byte heap: getbytes, small sysmem_newptr */
extern t_memoryheap *s_util_heap_nox_16mem; /* 16-byte heap: getbytes16 */
extern short g_util_heap_init;              /* 1 once both heaps exist */
extern short g_nox_memislow;                /* memory-is-low flag, set to 1 by the heap */
extern short g_nox_debug;                   /* the kernel debug flag (set by the "debug" message) */

/* ---- pointer blocks ------------------------------------------------------------------------- */
void *sysmem_newptr(t_ptr_size size);
/* Test support: while on (non-zero), sysmem_newptr and getbytes take every block from the system
 * allocator instead of the small-block heaps, so that a memory checker sees each free at once.
 * Blocks keep their own kind, so a block made either way may be freed either way. */
void sysmem_smallheap_bypass(t_atom_long on);
void *sysmem_newptrclear(t_ptr_size size);
t_ptr_size sysmem_ptrsize(void *ptr);
t_ptr_size sysmem_ptrsize_imp(char *ptr);
/* A new block of the new size holding the first min(old, new) bytes; the old block is freed.
 * When the new block cannot be made the result is null and the old block is kept untouched.
 * A new size of 0 frees ptr and gives null; a null ptr gives a new block. */
void *sysmem_resizeptr(void *ptr, t_ptr_size newsize);
void *sysmem_resizeptrclear(void *ptr, t_ptr_size newsize);
void sysmem_freeptr(void *ptr);
void *sysmem_newptr_imp(t_ptr_size size);
void sysmem_freeptr_imp(void *ptr);
void sysmem_copyptr(const void *src, void *dst, t_ptr_size bytes);

/* Older names of the same blocks. */
char *getbytes(t_ptr_size size);
void freebytes(void *ptr);
void dofreebytes(void *ptr, t_ptr_size size);
/* Headerless blocks of the 16-byte heap: the caller passes the size back when freeing. */
void *getbytes16(t_ptr_size size);
void freebytes16(void *ptr, t_ptr_size size);
/* Frees a block of a legacy raw class record: calls the record's free function (its third word)
 * with (ptr, rawclass) when set, then sysmem_freeptr(ptr). */
void freeraw(void *ptr, void *rawclass);

/* ---- handles -------------------------------------------------------------------------------- */
t_handle sysmem_newhandle(t_ptr_size size);
t_handle sysmem_newhandleclear(t_ptr_size size);
void sysmem_freehandle(t_handle h);
t_ptr_size sysmem_handlesize(t_handle h);
t_noxerr sysmem_resizehandle(t_handle h, t_ptr_size newsize);
t_noxerr sysmem_hlock(t_handle h);
t_noxerr sysmem_hunlock(t_handle h);
/* Locks (lock != 0) or unlocks h; answers 128 when h was locked before the call, else 0. */
short sysmem_lockhandle(t_handle h, t_atom_long lock);
t_noxerr sysmem_nullterminatehandle(t_handle h);
t_noxerr sysmem_appendtextptrtohand(const char *text, t_handle h);
t_noxerr sysmem_ptrandhand(const void *src, t_handle h, t_ptr_size size);
t_noxerr sysmem_ptrbeforehand(const void *src, t_handle h, t_ptr_size size);

/* ---- page protection and the protected allocator (debugging aids) --------------------------- */
t_ptr_size sysmem_getpagesize(void);
/* mode 0 no access, 1 read only, 2 read and write; -1 for another mode or when refused. */
t_noxerr sysmem_protect(void *address, t_atom_long mode);
void *sysmem_newptr_protecttail(t_ptr_size size);
void *sysmem_newptrclear_protecttail(t_ptr_size size);
t_ptr_size sysmem_ptrsize_protecttail(void *ptr);
void *sysmem_resizeptr_protecttail(void *ptr, t_ptr_size newsize);
void *sysmem_resizeptrclear_protecttail(void *ptr, t_ptr_size newsize);
void sysmem_freeptr_protecttail(void *ptr);

/* ---- debug allocator (debugging aid) -------------------------------------------------------- */
void *q51_debug_malloc(t_ptr_size size);
void q51_debug_free(void *ptr);
t_ptr_size q51_debug_malloc_size(void *ptr);
t_ptr_size q51_debug_malloc_footer_test(void *ptr);
/* Switches the page-aligned mode on (non-zero) or off: the global receiver's "mempagealign". */
void q51_debug_setpagealign(t_atom_long on);

/* ---- small-block heaps ---------------------------------------------------------------------- */
/* Makes a heap with its first region; null when memory is exhausted. */
t_memoryheap *memoryheap_new(t_ptr_size regionsize, t_ptr_size granularity, t_ptr_size classcount);
void *memoryheap_getbytes(t_memoryheap *heap, t_ptr_size size);
void memoryheap_freebytes(t_memoryheap *heap, void *ptr, t_ptr_size size);
void memoryheap_poll(t_memoryheap *heap);
t_ptr_size memoryheap_total(t_memoryheap *heap);
void memoryheap_dispose(t_memoryheap *heap);

/* ---- housekeeping and statistics ------------------------------------------------------------ */
void utils_init(void);
void utils_poll(void);
void utils_report(void);
void utils_resetcount(void);
t_ptr_size freelist_total(void);
void utils_free(void);

NOX_EXTERN_C_END

#endif
