// Start-up of the patcher model for tests: the kernel's test start-up, then the patcher library's
// symbols and classes and the model-level test classes. Once per process; later calls do nothing.
#ifndef NOX_TESTS_SUPPORT_MODEL_PATCHER_TEST_BOOT_H
#define NOX_TESTS_SUPPORT_MODEL_PATCHER_TEST_BOOT_H

void nox_test_boot_patcher();

#endif
