// Fuzz target: old patcher text pasted into a patcher. Any bytes are read as message text and
// evaluated into a fresh patcher ("#N vpatcher", "#P" box lines, "connect", "fasten", "lcolor",
// "hidden", "comlet", "pop" ...), which is then written back and freed together with whatever
// patcher the text made on its own. Nothing may crash or read out of bounds.
#include <stdint.h>
#include <stddef.h>

#include <cstring>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/console_prequeue.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    t_binbuf *b = binbuf_new();
    if (!b)
        return 0;
    std::vector<char> text(data, data + size);
    text.push_back(0);
    char *t = static_cast<char *>(sysmem_newptr(static_cast<long>(text.size())));
    std::memcpy(t, text.data(), text.size());
    binbuf_text(b, &t, static_cast<long>(size));
    sysmem_freeptr(t);

    t_jpatcher *host = nox_test_patcher_new();
    if (host) {
        // The first byte picks whether the text's own "#N vpatcher" fills the host.
        long into = size > 0 && (data[0] & 1);
        g_nox_newest = nullptr;
        jpatcher_pastefrombinbuf(host, b, into);
        auto *made = static_cast<t_object *>(g_nox_newest);
        t_dictionary *out = dictionary_new();
        jpatcher_appendtodictionary(host, out);
        object_free(out);
        if (made && made != &host->p_ob && ispatcher(made) && !reinterpret_cast<t_jpatcher *>(made)->p_box)
            object_free(made);
        object_free(host);
    }
    object_free(b);
    // A comment left for a box that never came is dropped with the text.
    if (t_binbuf *pending = jinletoutlet_comletbuffer()) {
        gensym("g_inout_binlet")->thing = nullptr;
        object_free(pending);
    }
    g_nox_newest = nullptr;
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
