// Fuzz target: "window" lines read from arbitrary text (one per line or ";"), sent through a patcher
// view to its window object, which has no native window (the display is never reached). The queue,
// the limits, the rectangles, exec and its flag setters all run; then the window lines are written
// into patcher text, the window is closed and the patcher freed. Nothing may crash, leak or hang.
#include <stdint.h>
#include <stddef.h>
#include <stdlib.h>

#include <string>

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/patcherview.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Without a display the window never goes on the desktop.
    unsetenv("DISPLAY");
    nox_test_boot_patcher();
    patcherview_initclass();
    jwind_initclass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    t_jpatcher *p = nox_test_patcher_new();
    if (!p)
        return 0;
    t_atom a;
    atom_setobj(&a, p);
    auto *view = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 1, &a));
    const std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    while (view && start <= text.size()) {
        size_t end = text.find_first_of(";\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        long ac = 0;
        t_atom *av = nullptr;
        if (line.find('\0') == std::string::npos && atom_setparse(&ac, &av, line.c_str()) == NOX_ERR_NONE)
            object_method(view, gensym("window"), p, reinterpret_cast<void *>(ac), av);
        if (av)
            sysmem_freeptr(av);
    }
    if (view) {
        t_binbuf *b = binbuf_new();
        object_method(view, gensym("savewindow"), b, gensym("#Q"));
        object_free(b);
        auto *holder = static_cast<t_object *>(object_method(view, gensym("getholder")));
        // Closing the only view of a clean top-level patcher frees the patcher with it.
        if (holder && jwind_close(reinterpret_cast<t_jwind *>(holder)) == 0)
            return 0;
    }
    object_free(p);
    return 0;
}
