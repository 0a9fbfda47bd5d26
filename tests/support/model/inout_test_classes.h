// Test classes for connections and inlet/outlet boxes: a plain "counter" object (bang, int,
// float, list, set; inlet 2 takes int, inlet 3 is untyped; outlet 1 int, outlet 2 untyped), and a
// box class "nox_testholder" that holds any object: a counter, or a subpatcher placed into it as
// the object box places one ("imbed").
#ifndef NOX_TESTS_SUPPORT_MODEL_INOUT_TEST_CLASSES_H
#define NOX_TESTS_SUPPORT_MODEL_INOUT_TEST_CLASSES_H

#include <string>
#include <vector>

#include "jpatcherlib/model/jpatcher.h"

void nox_test_inout_classes_init();

// A counter object; its last message is kept as text ("int 5", "set 3").
t_object *nox_test_counter_new();
std::string nox_test_counter_last(t_object *counter);

// A holder box at (x, y), 60 by 20, in p; holding nothing yet. Freeing it frees what it holds.
t_jbox *nox_test_holder_new(t_jpatcher *p, double x, double y, const char *varname = nullptr);
// The box holds the object (jbox_setinlet); for a patcher, the patcher is placed into the box.
void nox_test_holder_hold(t_jbox *holder, t_object *o);
// A holder holding a new counter.
t_jbox *nox_test_counterbox_new(t_jpatcher *p, double x, double y, const char *varname = nullptr);
// A holder holding a new empty subpatcher; *sub receives it.
t_jbox *nox_test_subpatcherbox_new(t_jpatcher *p, double x, double y, t_jpatcher **sub);

#endif
