// Start-up and helpers for tests of the built-in objects (the fuzz programs use them too; only
// expect_box_cases needs the test framework).
//
// builtins_test_boot() runs the kernel's test start-up (nox_test_boot), then what the
// application's start-up adds for the built-in objects, in its order: the operator classes
// (obj2_init), the old-style creator "#N" (c_qnew) and the other built-in classes
// (internals_initclass). Once per process; later calls do nothing.
//
// Objects are made as box text makes them: the text's first word goes to "#N" as the selector
// with the other words as arguments (entries of the creator's table, else the general loader).
//
// The outlet recorder connects one receiver to each outlet of an object and logs every message in
// arrival order as "<outlet>: <message>": an int "0: 5", a float "0: 5.0" (at least one decimal,
// no trailing zeros past it), "0: bang", "0: list 1 2.5 foo", "0: symbol x", "1: foo 1 2".
#ifndef NOX_TESTS_SUPPORT_MODEL_BUILTINS_TEST_BOOT_H
#define NOX_TESTS_SUPPORT_MODEL_BUILTINS_TEST_BOOT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/kernel/kernel_types.h"

void builtins_test_boot();

namespace nox_test {

// Makes an object from box text ("+ 2", "pack 0 0", "print foo"); null when refused.
t_object *box_new(const std::string &text);

// Sends a message given as text to inlet n of the object through a patch cord: "5" an int,
// "2.5" a float, "bang", "1 2" or "list 1 2" a list, "set 10" or "foo 1 2" a message.
void send(t_object *x, long inlet, const std::string &text);
// The same to the leftmost inlet.
inline void send(t_object *x, const std::string &text) { send(x, 0, text); }
// A line "n:text" to inlet n (0 to 9), any other line to the leftmost inlet.
void send_line(t_object *x, const std::string &line);

// The object's assistance text: kind 1 an inlet, 2 an outlet.
std::string assist(t_object *x, long kind, long index);

// A message as the recorder writes it.
std::string message_text(t_symbol *s, long argc, const t_atom *argv);

// One box and the messages sent to it in order, as send_line sends them; expected: what its outlets send, as the recorder writes it.
struct BoxCase {
    const char *box;
    std::vector<const char *> messages;
    std::vector<std::string> expected;
};
// Makes the box, sends the messages and frees the box: what its outlets sent ({"<no box>"} when
// the box is refused).
std::vector<std::string> run_box(const BoxCase &c);
// run_box on each case, each result checked (a failure names the box and its first message).
inline void expect_box_cases(const std::vector<BoxCase> &cases)
{
    for (const BoxCase &c : cases)
        EXPECT_EQ(run_box(c), c.expected) << c.box << " / " << (c.messages.empty() ? "" : c.messages[0]);
}

class OutletRecorder {
public:
    OutletRecorder() = default;
    explicit OutletRecorder(t_object *x) { attach(x); }
    ~OutletRecorder();
    OutletRecorder(const OutletRecorder &) = delete;
    OutletRecorder &operator=(const OutletRecorder &) = delete;

    // Connects a receiver to each outlet of x. The outlets of an object attached later are
    // numbered after those attached before (two one-outlet objects log as 0 and 1).
    void attach(t_object *x);
    // The messages since the last take, oldest first.
    std::vector<std::string> take();

private:
    std::vector<t_object *> receivers_;
    std::vector<std::string> log_;
};

} // namespace nox_test

#endif
