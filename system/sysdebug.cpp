// The debugger break, guarded by the kernel's report of a tracer.
#include "system/sysdebug.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

long sysdebug_parsetracerpid(const char *status)
{
    if (!status)
        return 0;
    static const char key[] = "TracerPid:";
    // Only a line that starts with the key counts; the scan jumps from newline to newline.
    for (const char *line = status; line && *line;) {
        if (!strncmp(line, key, sizeof key - 1)) {
            char *end = nullptr;
            // strtol skips the tab after the key: "TracerPid:\t1234" gives 1234.
            long pid = strtol(line + sizeof key - 1, &end, 10);
            // No digits and a pid of 0 both answer 0.
            return end && end != line + sizeof key - 1 && pid > 0 ? pid : 0;
        }
        line = strchr(line, '\n');
        if (line)
            line++;
    }
    return 0;
}

long sysdebug_tracerpid(void)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char buf[4096];
    // Reads at most 4095 bytes and terminates the buffer; a TracerPid line past that reads as 0.
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    return sysdebug_parsetracerpid(buf);
}

long sysdebug_break(void)
{
    if (!sysdebug_tracerpid())
        return 0;
    raise(SIGTRAP);
    return 1;
}
