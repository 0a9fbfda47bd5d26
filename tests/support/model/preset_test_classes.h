// Stand-ins for the objects that take part in presets: a number-like user-interface box, a plain
// object for object boxes, and an outside storage object registered as "pattrstorage".
#ifndef NOX_TESTS_SUPPORT_MODEL_PRESET_TEST_CLASSES_H
#define NOX_TESTS_SUPPORT_MODEL_PRESET_TEST_CLASSES_H

#include <string>
#include <vector>

#include "core/kernel/kernel_types.h"

// Registers (once) in the "box" name space:
// - "testpresetbox": a user-interface box holding a long "value"; its "preset" method calls
//   preset_int with the value; "int" and "set" set the value; one outlet.
// - "testpresetobj": a plain object (for object boxes) with the same "value", "int", "set" and
//   "preset"; "presetstore" makes its "preset" method call preset_store("ossl", ...) with "pair"
//   and two longs instead; "pair" a b sets the value to a + b.
// - "pattrstorage": answers "int", "store", "delete", "read", "write" by recording them,
//   "slotname_get" n by the symbol "name<n>", "usedslotlist" by the slots in its "used" list.
// Every message received is appended to the global log as "<class>:<selector> <args>".
void nox_test_preset_classes_init();

std::vector<std::string> &nox_test_preset_log();
t_atom_long nox_test_preset_value(t_object *x);
// The used slot list answered by every "pattrstorage" object.
std::vector<t_atom_long> &nox_test_preset_usedslots();

#endif
