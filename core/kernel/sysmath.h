/* Small numeric helpers shared by the kernel and external objects: the kernel's pseudo-random
 * generators, two rounding functions and byte-order swapping. C-compatible. */
#ifndef NOX_SYSMATH_H
#define NOX_SYSMATH_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* ---- random numbers --------------------------------------------------------------------------
 * Minimal standard generator (16807 x state mod 2^31 - 1) with a 32-entry shuffle table. The
 * kernel keeps two generators; rerand draws from the main one, or from the second one when the
 * main one is busy on another thread. */
#define NOX_RAND_TABLESIZE 32

/* Sets both generators' seed words; 0 seeds from the tick count. */
void rand_setseed(int32_t seed);
/* The next value of the main generator, from 1 to 2,147,483,646. */
t_atom_long rerand(void);
/* Draw from the main or the second generator's table with the given seed word. */
int32_t ran1(int32_t *seed);
int32_t ran2(int32_t *seed);
/* The same algorithm on the caller's own table (NOX_RAND_TABLESIZE entries) and last output. */
int32_t ran1s(int32_t *seed, int32_t *table, int32_t *last);

/* ---- rounding --------------------------------------------------------------------------------- */
double nox_trunc(double x); /* toward zero */
double nox_round(double x); /* to nearest, halves away from zero */

/* ---- byte order (all reverse the byte order whatever the host's order) ------------------------ */
float swapf32(float f);
double swapf64(double d);
void byteorder_swap_pointer_16(void *p);
void byteorder_swap_pointer_32(void *p);
void byteorder_swap_pointer_64(void *p);
void byteorder_swap_pointer_16_copy(const void *src, void *dst);
void byteorder_swap_pointer_32_copy(const void *src, void *dst);
void byteorder_swap_pointer_64_copy(const void *src, void *dst);
/* Reads 4 (8) bytes, most significant first, as the bits of a 32-bit (64-bit) float. */
float byteorder_swap_pointer_32_to_float32(const void *p);
double byteorder_swap_pointer_64_to_float64(const void *p);

NOX_EXTERN_C_END

#endif
