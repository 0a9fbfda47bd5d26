/* Classic entry points kept for old external objects: thin wrappers over the current kernel.
 *
 * The outlet makers (outlet_new, bangout, intout, floatout, listout) are in outlet.h, the inlet
 * makers (inlet_new, inlet4, intin, floatin) in inlet.h and newinstance in object.h; the rest are
 * here, with the few kernel values they read and the setters that start-up uses for them.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_SHIMS_H
#define NOX_KERNEL_SHIMS_H

#include "core/kernel/kernel_types.h"
#include "core/shell/post.h"

NOX_EXTERN_C_BEGIN

struct _clock;
struct _outlet;

/* ---- kernel values read by the shims, set at start-up ----------------------------------------- */

/* The time last received from an external time source, in ms (0 when none). Any thread. */
void exttime_set(double ms);
double exttime_get(void);
/* The kernel's 16-bit version number: major in bits 8-11, minor in 4-7, the third number in 0-3. */
void noxversion_set(short version);
/* The reference number of the temporary resource file. */
void tempfile_set(short refnum);

/* ---- the shims ----------------------------------------------------------------------------------- */

/* Does nothing. */
void SIOUXclrscr(void);
/* The external time truncated to an integer. */
t_atom_long getexttime(void);
/* 0. */
t_atom_long clock_getextfmt(void);
/* 0; does nothing else. */
t_atom_long lockout_set(t_atom_long value);
/* Sets the kernel's no-worry-move flag and answers its address. */
short *wind_noworrymove(short flag);
/* The kernel's version number. */
short noxversion(void);
/* The reference number of the temporary resource file. */
short tempfile(void);

/* Sends atoms out of an outlet: one number as "int" or "float", one symbol as a message of that
 * name without atoms; several atoms as a list when the first is a number, else as a message named
 * by the first atom. Answers the outlet's result, or the first atom's type when nothing is sent
 * (0 for no atoms). */
void *outlet_atoms(void *outlet, short argc, t_atom *argv);

/* The event serial number: the main thread has a counter of its own, all other threads share
 * another. evnum_incr adds 1 to the calling thread's counter and clears the thing of the empty
 * symbol. */
t_atom_long evnum_get(void);
void evnum_incr(void);

/* The default path id. */
short defvolume(void);
/* The current scheduler time in whole milliseconds. */
t_atom_long gettime(void);
t_atom_long getschedtime(void);

/* clock_unset, clock_set, clock_delay. */
void clock_xunset(struct _clock *c);
void clock_xset(struct _clock *c, t_atom_long time);
void clock_xdelay(struct _clock *c, t_atom_long delay);

/* Posts "- external object error:", then the format with its values. */
void exterror(const char *format, ...) NOX_PRINTF_FORMAT(1, 2);
/* Posts "- external object error:" and "function not yet implemented". */
void c_notyet(void);

/* Obsolete: warns and does nothing else; answers null. */
void *object_obex_quickref(void *x, ...);

/* Handles: sysmem_newhandle, sysmem_resizehandle (0 or -1), sysmem_freehandle. */
t_handle newhandle(t_atom_long size);
short growhandle(t_handle h, t_atom_long size);
void disposhandle(t_handle h);

NOX_EXTERN_C_END

#endif
