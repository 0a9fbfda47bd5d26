// Kernel start-up for test programs, and a console capture so tests can read what was posted.
//
// nox_test_boot() runs the headless start-up (core/shell/startup.h), once per process, on the
// calling thread (which becomes the kernel's main thread). Call it at the start of every test (or
// in a fixture's SetUp); later calls do nothing.
//
// Posted lines wait in the console's pre-queue while no console object exists (as in tests); the
// capture functions below take them out of it. Each line reads "kind: text" with the kind named
// "post", "error", "warning" or "bug" and one trailing new-line removed from the text, as the
// console shows it.
#ifndef NOX_TESTS_SUPPORT_TEST_KERNEL_H
#define NOX_TESTS_SUPPORT_TEST_KERNEL_H

#include <string>
#include <vector>

#include "core/kernel/kernel_types.h"

void nox_test_boot();

// One posted line as the console received it.
struct NoxPostedLine {
    t_object *object = nullptr; // the posting object, or null
    long kind = 0;
    long flags = 0;
    std::string text; // as posted (trailing new-line kept)

    std::string str() const; // "kind: text", one trailing new-line removed
};

// Name of a line kind: "post", "error", "warning", "bug", or the number for any other kind.
std::string nox_test_kindname(long kind);

// Drops every line posted so far (call at the start of a test that reads the console).
void nox_test_console_clear();
// Takes the lines posted since the last take or clear, oldest first.
std::vector<NoxPostedLine> nox_test_console_take_lines();
// The same lines as "kind: text".
std::vector<std::string> nox_test_console_take();
// Takes the lines and answers whether one of them, as "kind: text", contains the fragment.
bool nox_test_console_contains(const std::string &fragment);

#endif
