// Fuzz targets that read a file from the preferences folder: the kernel boots with a private
// configuration folder under /tmp, and each input is written to a file there before it is read.
#ifndef NOX_FUZZ_FUZZ_PREFERENCES_FOLDER_H
#define NOX_FUZZ_FUZZ_PREFERENCES_FOLDER_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "core/shell/preferences.h"
#include "tests/support/test_kernel.h"

namespace nox_fuzz {

// Boots with XDG_CONFIG_HOME in a new folder named for the target; answers the preferences
// folder's path (which it makes) and sets its path id.
inline std::string boot_with_private_preferences(const char *target, short *folder)
{
    std::string tmpl = std::string("/tmp/nox-") + target + "-fuzz-XXXXXX";
    if (mkdtemp(tmpl.data()))
        setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    nox_test_boot();
    preferences_path(nullptr, 1, folder);
    return tmpl + "/Nox";
}

// Writes the input as the whole file; false when the file cannot be written.
inline bool write_input(const std::string &file, const uint8_t *data, size_t size)
{
    FILE *f = fopen(file.c_str(), "wb");
    if (!f)
        return false;
    fwrite(data, 1, size, f);
    fclose(f);
    return true;
}

} // namespace nox_fuzz

#endif
