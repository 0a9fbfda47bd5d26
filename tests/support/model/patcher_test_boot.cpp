// Start-up of the patcher model for tests.
#include "tests/support/model/patcher_test_boot.h"

#include <mutex>

#include "core/kernel/typedmess.h"
#include "jpatcherlib/model/jnewobj.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

void nox_test_boot_patcher()
{
    static std::once_flag once;
    std::call_once(once, [] {
        nox_test_boot();
        jpatcher_syms_init();
        jpatcher_initclass();
        c_qnew(); // the legacy creator "#N", made by the global receiver's start-up
        jpatcher_install_vpatcher();
        jinletoutlet_install_comlet();
        jnewobj_initclass();
        jbogus_initclass();
        nox_test_patcher_classes_init();
    });
}
