// The obsolete entry points (see the header). The texts go through bug with no directive in
// them, so the console shows them letter for letter.
#include "system/obsolete.h"

#include "core/shell/post.h"

namespace {

void unsupported(const char *text) { bug("%s", text); }

} // namespace

void plug_setloopfun(void *) { unsupported("plug_setloopfun: no longer supported in nox 5."); }

void CopyFromGWorld(void *, void *, void *, void *, long)
{
    unsupported("CopyFromGWorld: not supported on 64 bit build of nox");
}

void drawstr(const char *) { unsupported("drawstr: no longer supported"); }

void GWorldFromPict(void *, void **) { unsupported("GWorldFromPict: no longer supported"); }

void *vstplug_load(const char *, short) { return nullptr; }

int32_t rescopy(int32_t, short) { return -1; }

t_ptr_int qtimage_open(const char *, short, void **, void *)
{
    unsupported("qtimage_open: unsupported in this version");
    return -1;
}

t_ptr_int qtimage_getrect(const char *, short, void *)
{
    unsupported("qtimage_getrect: unsupported in this version");
    return -1;
}

t_ptr_int handle2tempfile(void *, long, char *, short *)
{
    unsupported("handle2tempfile: unsupported in this version");
    return -1;
}

void *qti_extra_new(void)
{
    unsupported("qti_extra_new: unsupported in this version");
    return nullptr;
}

void qti_extra_free(void *) { unsupported("qti_extra_free: unsupported in this version"); }

t_ptr_int qti_extra_flags_set(void *, long)
{
    unsupported("qti_extra_flags_set: unsupported in this version");
    return 0;
}

t_ptr_int qti_extra_flags_get(void *, long *)
{
    unsupported("qti_extra_flags_get: unsupported in this version");
    return 0;
}

t_ptr_int qti_extra_time_set(void *, double)
{
    unsupported("qti_extra_time_set: unsupported in this version");
    return -1;
}

t_ptr_int qti_extra_time_get(void *, double *)
{
    unsupported("qti_extra_time_get: unsupported in this version");
    return -1;
}

t_ptr_int qti_extra_scalemode_set(void *, long)
{
    unsupported("qti_extra_scalemode_set: unsupported in this version");
    return -1;
}

t_ptr_int qti_extra_scalemode_get(void *, long *)
{
    unsupported("qti_extra_scalemode_get: unsupported in this version");
    return -1;
}

t_ptr_int qti_extra_rect_set(void *, void *)
{
    unsupported("qti_extra_rect_set: unsupported in this version");
    return -1;
}

t_ptr_int qti_extra_rect_get(void *, void *)
{
    unsupported("qti_extra_rect_get: unsupported in this version");
    return -1;
}

t_ptr_int qti_extra_pixelformat_set(void *, long)
{
    unsupported("qti_extra_pixelformat_set: unsupported in this version");
    return -1;
}

t_ptr_int qti_extra_pixelformat_get(void *, long *)
{
    unsupported("qti_extra_pixelformat_get: unsupported in this version");
    return -1;
}

t_ptr_int qti_extra_matrix_set(void *, void *)
{
    unsupported("qti_extra_matrix_set: unsupported in this version");
    return -1;
}

t_ptr_int qti_extra_matrix_get(void *, void *)
{
    unsupported("qti_extra_matrix_get: unsupported in this version");
    return -1;
}
