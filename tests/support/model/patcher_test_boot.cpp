// Start-up of the patcher model for tests.
#include "tests/support/model/patcher_test_boot.h"

#include <mutex>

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
        nox_test_patcher_classes_init();
    });
}
