/* Entry points of the old external-object interface whose work this system no longer does:
 * drawing worlds and strings, picture conversion, image import, the plug-in loop function,
 * resource copying and plug-in loading. Each ignores its arguments, posts (where it says anything)
 * its name with ": no longer supported", ": not supported" or ": unsupported in this version" as
 * a bug line with no object, and answers a fixed value. The offscreen family is in
 * internals/off_obsolete.h. Any thread. C-compatible. */
#ifndef NOX_SYSTEM_OBSOLETE_H
#define NOX_SYSTEM_OBSOLETE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

void plug_setloopfun(void *fn);
void CopyFromGWorld(void *src, void *dst, void *srcrect, void *dstrect, long mode);
void drawstr(const char *text);
void GWorldFromPict(void *pict, void **gworld);

/* Answers 0: no plug-in. Posts nothing. */
void *vstplug_load(const char *name, short path);
/* Answers -1 and posts nothing. */
int32_t rescopy(int32_t type, short id);

/* Image import: -1 (pointer-wide) unless said otherwise. */
t_ptr_int qtimage_open(const char *name, short path, void **image, void *extra);
t_ptr_int qtimage_getrect(const char *name, short path, void *rect);
t_ptr_int handle2tempfile(void *handle, long size, char *name, short *path);
/* No settings record: 0. */
void *qti_extra_new(void);
/* Accepts anything, null included. */
void qti_extra_free(void *extra);
/* The two flag functions answer 0. */
t_ptr_int qti_extra_flags_set(void *extra, long flags);
t_ptr_int qti_extra_flags_get(void *extra, long *flags);
t_ptr_int qti_extra_time_set(void *extra, double time);
t_ptr_int qti_extra_time_get(void *extra, double *time);
t_ptr_int qti_extra_scalemode_set(void *extra, long mode);
t_ptr_int qti_extra_scalemode_get(void *extra, long *mode);
t_ptr_int qti_extra_rect_set(void *extra, void *rect);
t_ptr_int qti_extra_rect_get(void *extra, void *rect);
t_ptr_int qti_extra_pixelformat_set(void *extra, long format);
t_ptr_int qti_extra_pixelformat_get(void *extra, long *format);
t_ptr_int qti_extra_matrix_set(void *extra, void *matrix);
t_ptr_int qti_extra_matrix_get(void *extra, void *matrix);

NOX_EXTERN_C_END

#endif
