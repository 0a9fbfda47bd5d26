// Fuzz target: a driver's MIDI settings file. The input is written as "midi@coremidi.txt" in a
// scratch preferences folder; the MIDI system is started (which reads the file for the driver),
// the file is read once more with the ports it made in place, then the settings are written back
// and read again, as a quit and a new start would do.
//
// Checks: nothing crashes or leaks; every port keeps its channels within the 16-bit numbering and
// an abbreviation from 0 to 26; the settings of every saved port come back after the new start.
// Words of the files for -dict: fuzz/midi_settings_fuzz.dict.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/midi_fuzz_common.h"

namespace {

std::string g_file;

bool write_file(const uint8_t *data, size_t size)
{
    FILE *f = fopen(g_file.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

long check_port(t_sysmidiport *p, void *)
{
    if (!p || p->abbrev < 0 || p->abbrev > 26 || p->offset < 0 || p->offset > 32767 - 15)
        abort();
    return 0;
}

void check_ports()
{
    sysmidi_iterate(check_port, nullptr, 1);
    sysmidi_iterate(check_port, nullptr, 0);
}

struct Kept {
    long isinput;
    t_symbol *name;
    short abbrev, offset;
    char enabled, dynamic;
};

long keep_port(t_sysmidiport *p, void *arg)
{
    auto *v = static_cast<std::vector<Kept> *>(arg);
    if (p->saved)
        v->push_back({v->empty() ? 1L : v->back().isinput, p->name, p->abbrev, p->offset, p->enabled, p->dynamic});
    return 0;
}

std::vector<Kept> saved_ports()
{
    std::vector<Kept> in, out;
    in.push_back({1, nullptr, 0, 0, 0, 0}); // marks the direction for keep_port
    out.push_back({0, nullptr, 0, 0, 0, 0});
    sysmidi_iterate(keep_port, &in, 1);
    sysmidi_iterate(keep_port, &out, 0);
    in.erase(in.begin());
    in.insert(in.end(), out.begin() + 1, out.end());
    return in;
}

// Each port saved before the stop is there again with the same settings. Ports are found by
// name. Not checked: a name a driver gave two ports of one direction (the file cannot tell them
// apart), and a name holding a carriage return (a text file reads every line end as a line feed).
void check_restored(const std::vector<Kept> &before)
{
    for (const Kept &k : before) {
        long same = 0;
        for (const Kept &o : before)
            same += o.isinput == k.isinput && o.name == k.name;
        if (same > 1 || strchr(k.name->name, '\r'))
            continue;
        t_sysmidiport *p = sysmidi_nametoport(k.name, k.isinput);
        // (Whether the port is dynamic is the driver's: one it makes again by itself is not.)
        if (!p || p->abbrev != k.abbrev || p->offset != k.offset || p->enabled != k.enabled) {
            fprintf(stderr, "%s port \"%s\" saved as abbrev %d offset %d enabled %d dynamic %d, ",
                    k.isinput ? "input" : "output", k.name->name, k.abbrev, k.offset, k.enabled, k.dynamic);
            if (p)
                fprintf(stderr, "read back as %d %d %d %d\n", p->abbrev, p->offset, p->enabled, p->dynamic);
            else
                fprintf(stderr, "missing after the new start\n");
            abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!midi_fuzz::boot())
        abort();
    g_file = midi_fuzz::prefs_folder() + "/midi@coremidi.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!write_file(data, size))
        abort();
    midi_fuzz::Driver *d = midi_fuzz::restart();
    t_sysmidi *x = sysmidi_getinstance();
    if (!d || !x)
        abort();
    check_ports();
    sysmidi_restoreprefs(x, &d->d.d_ob);
    check_ports();
    midi_fuzz::drain_queues();
    // What was kept must read back.
    const std::vector<Kept> before = saved_ports();
    sysmidi_stop();
    d = midi_fuzz::restart();
    if (!d)
        abort();
    check_ports();
    check_restored(before);
    midi_fuzz::drain_queues();
    return 0;
}
