// Fuzz target: arbitrary bytes as the interface file (read by the start-up step, which makes the
// commands), as the clue file, and as a shortcut text.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "core/files/fileformat.h"
#include "core/files/path_internal.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jclue.h"
#include "core/shell/jcommand.h"
#include "core/shell/jcommand_internal.h"
#include "core/files/searchpath.h"
#include "tests/support/test_kernel.h"

namespace
{
std::string g_folder;
short g_interfaces = 0;

void write(const std::string &name, const uint8_t *data, size_t size)
{
    FILE *f = fopen((g_folder + "/interfaces/" + name).c_str(), "wb");
    if (!f) return;
    fwrite(data, 1, size, f);
    fclose(f);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/nox-interface-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_folder = tmpl;
    mkdir((g_folder + "/interfaces").c_str(), 0755);
    nox_test_boot();
    path_setappfolder_internal(g_folder.c_str());
    // The patcher library registers ".json" at start-up; the kernel alone does not.
    fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
    if (path_sysnameinpath("interfaces", &g_interfaces) != 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    write("noxinterface.json", data, size);
    interface_init();
    jmenu_reset_internal();

    write("noxclues.json", data, size);
    t_dictionary *d = nullptr;
    if (dictionary_read("noxclues.json", g_interfaces, &d) == 0 && d) jclue_readdictionary(d);
    if (d) object_free(d);
    jclue_cleartable();

    std::string text(reinterpret_cast<const char *>(data), size < 256 ? size : 256);
    t_jshortcut sc;
    jmenu_parseshortcut_text(text.c_str(), &sc);
    if (sc.kind == JSHORTCUT_FUNCTION && (sc.function < 1 || sc.function > JSHORTCUT_MAXFUNCTION)) abort();
    return 0;
}
