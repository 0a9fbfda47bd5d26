// The start-up binds and runs the legacy font and colour tables' steps, and `nox` understands
// their messages once started.
#include <string>

#include <gtest/gtest.h>

#include "core/graphics/fontinfo.h"
#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox.h"
#include "core/shell/startup.h"
#include "core/shell/startup_internal.h"
#include "tests/support/test_kernel.h"

TEST(LegacyTablesStartup, StepsAreBoundInOrderAndHaveRun)
{
    nox_test_boot();
    // Bound by the kernel, at their places in the sequence.
    long fontinfo = -1, fontmap = -1, noxpcre = -1, boxcolor = -1, fileutils = -1, api = -1;
    for (long i = 0; const char *n = nox_startup_stepname(i); i++) {
        std::string s = n;
        if (s == "fontinfo_init") fontinfo = i;
        if (s == "fontmap_init") fontmap = i;
        if (s == "noxpcre_init") noxpcre = i;
        if (s == "fileutils_init") fileutils = i;
        if (s == "boxcolor_init") boxcolor = i;
        if (s == "jpatcher_api_init") api = i;
    }
    EXPECT_TRUE(fontinfo >= 0 && fontinfo < fontmap && fontmap < noxpcre);
    EXPECT_TRUE(fileutils >= 0 && fileutils < boxcolor && boxcolor < api);
    for (const char *n : {"fontinfo_init", "fontmap_init", "boxcolor_init"})
        EXPECT_NE(nox_startup_binding(n), nullptr) << n;
    // The font tables were built by the start-up.
    EXPECT_EQ(fontinfo_getnumber(gensym("Arial")), 139);
    // nox understands the messages of the tables.
    t_object *nox = gensym("nox")->thing;
    ASSERT_NE(nox, nullptr);
    for (const char *m : {"boxcolor", "getboxcolor", "fontmap", "genericfontmap", "savefontmap", "genericsavefontmap",
                          "fontinfo", "fontinfomake", "fontinfomakecode"})
        EXPECT_NE(object_getmethod(nox, gensym(m)), nullptr) << m;
}
