// A box class for patch-cord tests, benchmarks and fuzzing: "testcordbox" in "box", whose
// inlets and outlets are set from its box dictionary, and which records what reaches it.
#ifndef NOX_TESTS_SUPPORT_MODEL_CORD_TEST_CLASSES_H
#define NOX_TESTS_SUPPORT_MODEL_CORD_TEST_CLASSES_H

#include <string>
#include <vector>

// Registers "testcordbox" (once). Box dictionary keys read when a box is made:
// "numinlets" (1 to 64, default 1; inlet 0 is the box itself, the rest proxies),
// "numoutlets" (0 to 64, default 1), "intonly" (1: inlet 1 accepts only "int"),
// "bangout" (1: the outlets send only "bang"), "signalout" (1: the outlets carry "signal"),
// "refuse" (1: "connectionaccept" answers 0).
// It draws its first inlet; its outlets are untyped unless "bangout" or "signalout".
void nox_test_cord_classes_init();

// What the boxes recorded, in order, since the last take:
//   "<id>:<inlet>:<value>"  an int (or "bang" as value) arriving at inlet n of the box with that id
//   "plu:<id>:<kind>"       "patchlineupdate" reaching the box with that id, with the kind.
std::vector<std::string> nox_test_cord_take();

#endif
