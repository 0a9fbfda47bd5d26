/* Bounds on what one patcher file may ask for, shared by every reader of patchers (JSON, compressed
 * JSON, old text, old binary) and by the save, which refuses what a reader would refuse. The
 * figures and the reasons for them are listed in docs/limits.md.
 *
 * C-compatible. */
#ifndef NOX_FORMATS_PATCHER_LIMITS_H
#define NOX_FORMATS_PATCHER_LIMITS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _binbuf;
struct _dictionary;

/* Subpatchers inside subpatchers: a top-level patcher is level 0, its subpatchers level 1, ...
 * A patcher level takes four levels of JSON (the patcher, its "boxes", the box's wrapper and the
 * box), so 64 levels take 257 of the JSON reader's 512 and leave the rest to what boxes hold. */
#define PATCHER_MAXNESTING 64
/* Values (numbers, symbols, arrays, dictionaries) one patcher file's JSON text may make: a
 * 2,000-box patcher makes about 60,000, the 5 MB generated benchmark patcher about 700,000. */
#define PATCHER_MAXVALUES 4000000

/* The deepest subpatcher level of old patcher text: each line "#N vpatcher ..." opens a level,
 * each line "#P pop" closes one. Stops counting past PATCHER_MAXNESTING + 1. */
long patchertext_nesting(long count, const t_atom *atoms);
long binbuf_patchernesting(struct _binbuf *x);

/* The deepest subpatcher level of a patcher's dictionary (the dictionary holding "boxes"; 0 when
 * no box holds a "patcher"). Stops counting past PATCHER_MAXNESTING + 1. */
long patcherdict_nesting(struct _dictionary *patcher);

/* At most how many values JSON text makes (an upper bound: every value but the first follows a
 * '[', ',' or ':' outside strings), counting no further than limit + 1. */
t_atom_long json_countvalues(const char *text, t_atom_long length, t_atom_long limit);

/* 1, with the error "<what>: subpatchers nested deeper than 64 levels" posted, when deepest is
 * past PATCHER_MAXNESTING; else 0. what names the file (or "patcher text"). */
long patcher_refusenesting(long deepest, const char *what);

NOX_EXTERN_C_END

#endif
