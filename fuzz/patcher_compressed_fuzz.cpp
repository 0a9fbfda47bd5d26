// Fuzz target: patcher files that hold their JSON as compressed patcher text, loaded through the
// loader into the patcher model. The first byte chooses: even, the rest is taken as a patcher's
// JSON and compressed first (so the search reaches the patcher reader); odd, the rest is the file's
// text as it stands (markers, damaged data, inflating bombs). A patcher that loads must save, and
// its saved text must load again: nothing the readers accept may be written in a form they refuse.
// Inflating and the values a file makes are bounded, so neither time nor memory may blow up.
#include <stdint.h>
#include <stddef.h>
#include <stdlib.h>

#include <string>

#include "core/files/loader.h"
#include "core/formats/compression.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "core/shell/console_prequeue.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "tests/support/model/patcher_test_boot.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (!(data[0] & 1)) {
        t_handle z = sysmem_newhandle(0);
        if (!z || compression_compressjson(text.data(), static_cast<t_atom_long>(text.size()), z) != NOX_ERR_NONE)
            abort();
        text = *z;
        sysmem_freehandle(z);
    }
    auto *p = reinterpret_cast<t_jpatcher *>(
        jpatcher_load_frombuffer("fuzz.noxpat", 0, text.data(), static_cast<long>(text.size()), 0, nullptr));
    if (p) {
        t_handle saved = nullptr;
        if (jpatcher_savetext(p, &saved) != NOX_ERR_NONE || !saved)
            abort();
        object_free(&p->p_ob);
        auto *q = reinterpret_cast<t_jpatcher *>(jpatcher_load_frombuffer(
            "fuzz.noxpat", 0, *saved, static_cast<long>(sysmem_handlesize(saved)) - 1, 0, nullptr));
        if (!q)
            abort();
        object_free(&q->p_ob);
        sysmem_freehandle(saved);
    }
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
