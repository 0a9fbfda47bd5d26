// Fuzz target: loading plug-in preset files. The first byte chooses a program or a bank file and
// whether the plug-in's format keeps its presets as program and bank file images (the in-process
// test format under its own name "VST") or as the plug-in's bare state (the same format asked
// for as "vst", which has no preset entry); the rest is the file. Any file must load or be refused
// with a message, without fault; the preset image reader also sees the bytes directly.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/files/path.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/audiohost/jpluginwrapper.h"
#include "jpatcherlib/audiohost/presetfile.h"
#include "jpatcherlib/audiohost/tests/testplugin.h"
#include "tests/support/test_kernel.h"

namespace {

t_jpluginwrapper *s_images = nullptr; // presets kept as program and bank files
t_jpluginwrapper *s_bare = nullptr;   // presets kept as the plug-in's state
short s_path = 0;
std::string s_root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    jpluginwrapper_initclass();
    testplugin_register();
    char tmpl[] = "/tmp/noxpresetfuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    s_root = tmpl;
    testplugin_writefile(s_root + "/plug.txt", {"Fuzzed 77"});
    char name[MAX_FILENAME_CHARS];
    if (path_frompathname((s_root + "/plug.txt").c_str(), &s_path, name) != 0)
        abort();
    s_images = jpluginwrapper_new(gensym("VST"), name, s_path, nullptr, "", 0);
    s_bare = jpluginwrapper_new(gensym("vst"), name, s_path, nullptr, "", 0);
    if (!s_images || !s_bare)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!s_images)
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    data++, size--;

    PresetImage img;
    std::string why;
    if (presetfile_read(data, size, img, &why)) {
        if (img.chunked && img.chunk.size() > size)
            abort();
        if (!img.bank && img.programs.size() != 1)
            abort();
    }

    {
        std::ofstream f(s_root + "/in.fxp", std::ios::binary | std::ios::trunc);
        f.write((const char *)data, (std::streamsize)size);
    }
    t_jpluginwrapper *x = (mode & 2) ? s_bare : s_images;
    jpluginwrapper_loadpresetfile(x, "in.fxp", s_path, mode & 1);
    // The plug-in must still answer sensibly after whatever it was given.
    double v = -1;
    jpluginwrapper_getparameter(x, 0, &v);
    if (!(v >= 0.0 && v <= 1.0))
        abort();
    nox_test_console_clear();
    return 0;
}
