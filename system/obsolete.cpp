// The obsolete entry points (see the header). The texts go through bug with no directive in
// them, so the console shows them letter for letter.
#include "system/obsolete.h"

#include "core/shell/post.h"

namespace
{

// Posts the text and answers the value.
t_ptr_int unsupported(const char *text, t_ptr_int answer = 0)
{
    // The text goes in as the argument of a fixed "%s" format, so a percent sign in it cannot be
    // read as a directive.
    bug("%s", text);
    // The default of 0 serves the void entry points, which discard it, and the two flag functions,
    // whose 0 is their answer.
    return answer;
}

} // namespace

// The pointer is not kept, so no loop function is ever set.
void plug_setloopfun(void *)
{
    unsupported("plug_setloopfun: no longer supported in nox 5.");
}

void CopyFromGWorld(void *, void *, void *, void *, long)
{
    // Every call posts again, whatever the arguments, so a caller in a loop fills the console with
    // one line per call.
    unsupported("CopyFromGWorld: not supported on 64 bit build of nox");
}

void drawstr(const char *)
{
    unsupported("drawstr: no longer supported");
}

void GWorldFromPict(void *, void **)
{
    unsupported("GWorldFromPict: no longer supported");
}

// Unlike the drawing entry points above, this answers null without posting anything.
void *vstplug_load(const char *, short)
{
    return nullptr;
}

int32_t rescopy(int32_t, short)
{
    // Posts nothing; -1 is the only answer.
    return -1;
}

t_ptr_int qtimage_open(const char *, short, void **, void *)
{
    // The -1 is passed as the answer, so the caller gets -1 as a pointer-wide value after the
    // post.
    return unsupported("qtimage_open: unsupported in this version", -1);
}

t_ptr_int qtimage_getrect(const char *, short, void *)
{
    return unsupported("qtimage_getrect: unsupported in this version", -1);
}

t_ptr_int handle2tempfile(void *, long, char *, short *)
{
    return unsupported("handle2tempfile: unsupported in this version", -1);
}

void *qti_extra_new(void)
{
    // The 0 from unsupported is dropped here; the null below is the answer the pointer type needs.
    unsupported("qti_extra_new: unsupported in this version");
    return nullptr;
}

// The argument is never read, so null or any other pointer gives the same single post.
void qti_extra_free(void *)
{
    unsupported("qti_extra_free: unsupported in this version");
}

t_ptr_int qti_extra_flags_set(void *, long)
{
    // No answer is named, so the default 0 is returned, unlike the -1 of the other settings
    // functions.
    return unsupported("qti_extra_flags_set: unsupported in this version");
}

t_ptr_int qti_extra_flags_get(void *, long *)
{
    // *flags is not written; the caller's variable keeps whatever it held before the call.
    return unsupported("qti_extra_flags_get: unsupported in this version");
}

t_ptr_int qti_extra_time_set(void *, double)
{
    return unsupported("qti_extra_time_set: unsupported in this version", -1);
}

// *time is left unchanged, as are the out-arguments of the other getters below.
t_ptr_int qti_extra_time_get(void *, double *)
{
    return unsupported("qti_extra_time_get: unsupported in this version", -1);
}

t_ptr_int qti_extra_scalemode_set(void *, long)
{
    return unsupported("qti_extra_scalemode_set: unsupported in this version", -1);
}

t_ptr_int qti_extra_scalemode_get(void *, long *)
{
    return unsupported("qti_extra_scalemode_get: unsupported in this version", -1);
}

t_ptr_int qti_extra_rect_set(void *, void *)
{
    return unsupported("qti_extra_rect_set: unsupported in this version", -1);
}

t_ptr_int qti_extra_rect_get(void *, void *)
{
    return unsupported("qti_extra_rect_get: unsupported in this version", -1);
}

t_ptr_int qti_extra_pixelformat_set(void *, long)
{
    return unsupported("qti_extra_pixelformat_set: unsupported in this version", -1);
}

t_ptr_int qti_extra_pixelformat_get(void *, long *)
{
    return unsupported("qti_extra_pixelformat_get: unsupported in this version", -1);
}

t_ptr_int qti_extra_matrix_set(void *, void *)
{
    return unsupported("qti_extra_matrix_set: unsupported in this version", -1);
}

t_ptr_int qti_extra_matrix_get(void *, void *)
{
    return unsupported("qti_extra_matrix_get: unsupported in this version", -1);
}
