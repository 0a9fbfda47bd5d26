// Two small box classes for end-to-end patch tests and the tests of the tick loop. They are made
// by the test programs only (the command-line driver and the gtests), never by the product.
//
// test.post   any message becomes one post line under the name "test.post": the object's own
//             arguments, a blank, then the message as text ("150 bang"). Numbers and lists show
//             as box text shows them ("5", "2.5", "1 2"); other messages as selector and
//             arguments ("symbol x", "foo 1"). Without arguments the line is the message alone.
// test.bang   one inlet, one outlet. Sends bang (with an integer argument, that integer) from a
//             clock set for 0 ms when it is made, and again on any input.
//
// Both are registered in the "box" name space. Kernel only; fuzz programs may use them too.
#ifndef NOX_TESTS_SUPPORT_TEST_CLASSES_H
#define NOX_TESTS_SUPPORT_TEST_CLASSES_H

#include <string>

#include "core/kernel/kernel_types.h"

// Registers both classes, once per process; later calls do nothing. Call after the kernel's
// start-up.
void nox_test_classes_init();

// The text test.post posts for a message sent to an object with the given arguments
// (exposed for the tests of the class itself).
std::string nox_test_post_text(long objargc, const t_atom *objargv, t_symbol *s, long argc, const t_atom *argv);

#endif
