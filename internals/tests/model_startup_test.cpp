// The model layer's start-up registration: its steps are bound, and the scheduler reaches the
// system timer through the hooks it installed.
#include <gtest/gtest.h>

#include "core/files/loader.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/qelem.h"
#include "core/shell/startup.h"
#include "core/shell/startup_internal.h"
#include "internals/picture.h"
#include "timing/systimer.h"
#include "tests/support/test_kernel.h"

TEST(ModelStartupTest, TheLayerBindsItsStepsAndTheTimerStartsAtSchedStart)
{
    nox_test_boot();
    for (const char *n : {"noxpcre_init", "key_initclass", "keyup_initclass", "itm_initclass", "internals_initclass"})
        EXPECT_NE(nox_startup_binding(n), nullptr) << n;
    // The object system starts the picture class; documents the loader does not open go on.
    EXPECT_EQ(g_nox_objecthooks.init_pictures, picture_initclass);
    t_loader_hooks h = {};
    loader_gethooks(&h);
    EXPECT_NE(h.opened_load, nullptr);
    // The headless start-up leaves the timer alone; the step starts it through the hook.
    EXPECT_NE(gensym("sched_start")->thing, nullptr);
    EXPECT_NE(g_takeover.t_action, nullptr);
    EXPECT_EQ(systimer_started(), 0);
    sched_start();
    EXPECT_EQ(systimer_started(), 1);
    systimer_stop();
    EXPECT_EQ(systimer_started(), 0);
}
