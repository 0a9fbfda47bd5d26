// Platform services of the application shell on Linux.
#include "system/cocoa_utils.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "core/files/path.h"
#include "system/sysfolders.h"

long cocoa_utils_appsupportfolderpath(short *path)
{
    // A null out pointer answers -1; otherwise *path is zeroed first, so every failure below
    // leaves it 0.
    if (!path)
        return -1;
    *path = 0;
    // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
    std::string base;
    const char *x = getenv("XDG_CONFIG_HOME");
    if (x && *x == '/') {
        base = x;
    } else {
        char home[SYSREF_PATH_MAX];
        if (sysfolders_find(SYSFOLDER_HOME, 0, home, sizeof home) != 0)
            return -1;
        base = std::string(home) + "/.config";
    }
    // Trailing slashes are trimmed but a lone "/" is kept, so "/home/u/.config//" becomes
    // "/home/u/.config".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // An existing folder is accepted; only the last component is made, so a missing parent makes
    // this fail.
    if (mkdir(base.c_str(), 0755) != 0 && errno != EEXIST)
        return -1;
    t_sysref ref;
    if (sysref_frompath(&ref, base.c_str()) != 0)
        return -1;
    short id = path_fromfsref(&ref);
    if (!id)
        return -1;
    *path = id;
    return 0;
}
