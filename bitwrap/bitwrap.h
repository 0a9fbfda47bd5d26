/* The filtered image resampler: resizes a bitmap of 4 planes of bytes with a reconstruction
 * kernel, in two separable passes (rows into a float buffer, then columns into the destination).
 *
 * The seven kernels are tabulated once by bitwrap_init (start-up) and freed by bitwrap_quit
 * (shut-down); bitwrap_interp only checks that its kernel has a table and computes every weight
 * by calling the kernel itself. bitwrap_interp keeps no state between calls.
 *
 * C-compatible: bitwrap_interp, bitwrap_filter_default, bitwrap_wrap_gworld and the seven
 * kernels are handed to external objects. */
#ifndef NOX_BITWRAP_BITWRAP_H
#define NOX_BITWRAP_BITWRAP_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The bitmap descriptor. Plane k of pixel x in row y is the byte at
 * data + y * rowbytes + x * planecount + k. Whoever fills it sets the reserved words to 0;
 * nothing reads them. */
typedef struct _bitwrap {
    unsigned char *data;  /* first byte of the first row */
    int32_t width;        /* pixels per row */
    int32_t height;       /* rows */
    int32_t rowbytes;     /* bytes from one row's start to the next's (may be negative) */
    int32_t planecount;   /* bytes per pixel: only 4 is resampled */
    int32_t bitdepth;     /* bits per plane: source and destination must agree */
    int32_t reserved[3];
} t_bitwrap;

/* A reconstruction kernel: the weight at a distance in source pixels; 0 outside its support. */
typedef double (*t_bitwrap_kernel)(double x);

/* Resamples src into dst. 0 when done; -1 when refused, the destination then untouched: plane
 * counts or bit depths differ, the plane count is not 4, the kernel is null or has no table, a
 * descriptor is null, has no data, a size below 1 or rows shorter than width * 4 bytes, or the
 * work buffers cannot be had. A kernel that is none of the seven uses `support` (above 0 and at
 * most BITWRAP_MAX_SUPPORT) and a table made for this call alone. */
long bitwrap_interp(const t_bitwrap *src, t_bitwrap *dst, t_bitwrap_kernel kernel, double support);

/* The default kernel: bitwrap_mitchell_filter. */
t_bitwrap_kernel bitwrap_filter_default(void);

/* Old offscreen graphics worlds do not exist here: posts the bug line
 * "bitwrap_wrap_gworld: not yet supported on x64" and answers -1. */
long bitwrap_wrap_gworld(void *gworld, ...);

/* The seven kernels (support in brackets). */
double bitwrap_box_filter(double x);      /* 0.5 */
double bitwrap_triangle_filter(double x); /* 1 */
double bitwrap_bell_filter(double x);     /* 1.5 */
double bitwrap_bspline_filter(double x);  /* 2 */
double bitwrap_mitchell_filter(double x); /* 2 (B = C = 1/3) */
double bitwrap_lanczos3_filter(double x); /* 3 */
double bitwrap_filter_filter(double x);   /* 1 (cubic Hermite) */

/* Start-up and shut-down: make and free the seven kernel tables. Calling bitwrap_init again
 * remakes them (the old ones are freed first). */
void bitwrap_init(void);
void bitwrap_quit(void);

/* ---- the module's own helpers (not handed out) ---------------------------------------------- */

/* The largest support a kernel of the caller's may have (its table holds 16,384 entries per
 * unit of support). */
#define BITWRAP_MAX_SUPPORT 64.0

/* A kernel table: n + 1 doubles, n = 16384 * support truncated, entry i the kernel at
 * i * support / n. A block of the kernel's allocator (sysmem_ptrsize gives its size); null when
 * the support is not in (0, BITWRAP_MAX_SUPPORT] or the memory cannot be had. */
double *bitwrap_kernelgen(t_bitwrap_kernel kernel, double support);

/* Kernel lookup: a known kernel (compared by identity) gives its support and its start-up table
 * (null before bitwrap_init or after bitwrap_quit) and answers 0; any other kernel keeps
 * *support and answers 1 with *table null: the caller makes a table with bitwrap_kernelgen and
 * frees it. */
long bitwrap_filter_support(t_bitwrap_kernel kernel, double *support, double **table);

/* Where a tap at source index j reads in a row of n pixels (n >= 1): j < 0 mirrors to -j,
 * j >= n to 2n - j - 1, repeated until inside. */
int64_t bitwrap_mirror(int64_t j, int64_t n);

/* sin(pi x) / (pi x), 1 at 0. */
double bitwrap_sinc(double x);

/* Descriptor accessors. The setters answer 1 for a null descriptor, else 0; the getters answer
 * null or 0 for a null descriptor. bitwrap_set fills every field and zeroes the first reserved
 * word. */
long bitwrap_set(t_bitwrap *b, unsigned char *data, long width, long height, long rowbytes, long planecount,
                 long bitdepth);
long bitwrap_data_set(t_bitwrap *b, unsigned char *data);
long bitwrap_width_set(t_bitwrap *b, long width);
long bitwrap_height_set(t_bitwrap *b, long height);
long bitwrap_rowbytes_set(t_bitwrap *b, long rowbytes);
long bitwrap_planecount_set(t_bitwrap *b, long planecount);
long bitwrap_bitdepth_set(t_bitwrap *b, long bitdepth);
unsigned char *bitwrap_data_get(const t_bitwrap *b);
long bitwrap_width_get(const t_bitwrap *b);
long bitwrap_height_get(const t_bitwrap *b);
long bitwrap_rowbytes_get(const t_bitwrap *b);
long bitwrap_planecount_get(const t_bitwrap *b);
long bitwrap_bitdepth_get(const t_bitwrap *b);

NOX_EXTERN_C_END

#endif
