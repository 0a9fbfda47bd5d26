// Sends a patcher the message "script" with the words of a text ("delete a", "connect a 0 b 0").
#ifndef NOX_TESTS_SUPPORT_MODEL_PATCHER_SCRIPT_H
#define NOX_TESTS_SUPPORT_MODEL_PATCHER_SCRIPT_H

#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "jpatcherlib/model/jpatcher.h"

inline void nox_test_script(t_jpatcher *p, const char *text)
{
    long argc = 0;
    t_atom *argv = nullptr;
    if (atom_setparse(&argc, &argv, text) == 0 && argc > 0)
        typedmess(&p->p_ob, gensym("script"), static_cast<short>(argc), argv);
    if (argv)
        sysmem_freeptr(argv);
}

#endif
