// Start-up registration of the built-in box classes.
#include <gtest/gtest.h>

#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/symbol.h"
#include "internals/internals.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

TEST(InternalsTest, RegistersTheMidiBoxClassesOnce)
{
    builtins_test_boot(); // the creator "#N" exists before the classes register, as at start-up
    internals_initclass(); // a second call registers nothing twice
    const char *names[] = {"bendin",  "bendout", "ctlin",   "ctlout",  "midiformat", "midiin",
                           "notein",  "noteout", "midiparse", "midiout", "pgmin",    "pgmout",
                           "polyin",  "polyout", "rtin",    "sysexin", "touchin",    "touchout"};
    for (const char *name : names) {
        t_noxclass *c = class_findbyname(gensym("box"), gensym(name));
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->name, gensym(name));
    }
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("tcin")), nullptr); // defined, never registered
    for (const char *name : {"loadbang", "print", "abs", "accum", "bag", "change", "int", "i", "random", "pack", "list",
                             "unpack", "trigger", "t", "route", "routepass", "messfilt"})
        EXPECT_NE(class_findbyname(gensym("box"), gensym(name)), nullptr) << name;
}
