// Fuzz target: the sound-file header readers (WAVE, AIFF/AIFF-C, AU) over arbitrary bytes. Any
// input must parse without fault; chunk copies stay inside their blocks and are released.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/files/sysfile.h"
#include "core/kernel/class.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/console_prequeue.h"
#include "core/shell/post.h"
#include "navserv/sndfile.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A private copy: the readers see exactly the input's bytes, and reads past them show up.
    char *copy = (char *)malloc(size ? size : 1);
    if (!copy) return 0;
    if (size) memcpy(copy, data, size);
    t_sysfile *f = nullptr;
    if (sysfile_openptrsize(copy, size, 0, &f) != 0 || !f) {
        free(copy);
        return 0;
    }
    t_soundfileinfo info;
    memset(&info, 0, sizeof(info));
    wave_getinfo(f, &info);
    if (info.channels < 0 || info.bytecount < 0) abort();

    sysfile_setpos_64(f, SYSFILE_FROMSTART, 0);
    memset(&info, 0, sizeof(info));
    aiff_getinfo(f, &info);
    if (info.inst) {
        if (sysmem_ptrsize(info.inst) < SF_INST_MINSIZE) abort();
        sysmem_freeptr(info.inst);
    }
    if (info.markers) {
        if (sysmem_ptrsize(info.markers) < SF_MARK_MINSIZE) abort();
        sysmem_freeptr(info.markers);
    }
    if (info.bytecount < 0) abort();

    sysfile_setpos_64(f, SYSFILE_FROMSTART, 0);
    memset(&info, 0, sizeof(info));
    au_getinfo(f, &info);
    if (info.bytecount < 0) abort();

    // The 80-bit rate conversion over the first ten bytes, and back.
    if (size >= 10) {
        double v = aiff_extended80ToDouble(data);
        (void)ieee_80_to_double(data);
        unsigned char b[10];
        double_to_ieee_80(b, v);
    }
    sysfile_close(f);
    free(copy);
    console_prequeue_drain(nullptr, nullptr); // posted errors would pile up otherwise
    return 0;
}
