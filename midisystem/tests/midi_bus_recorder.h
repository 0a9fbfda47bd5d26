// A receiver on the nine buses of the MIDI dispatch, for the MIDI system's tests: it makes the
// buses (as the MIDI input classes do), joins each of them, and records every message it gets as
// a line "<bus> <values>": channel buses give their integers ("notein 60 64 17"), byte buses
// their bytes in hex ("midiin 90 3c 40"), and the port of each message is kept beside it.
#ifndef NOX_MIDISYSTEM_TESTS_MIDI_BUS_RECORDER_H
#define NOX_MIDISYSTEM_TESTS_MIDI_BUS_RECORDER_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/bus.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/scheduler.h"
#include "midisystem/sysmidi.h"

namespace midi_test {

struct Received {
    t_sysmidiport *port;
    std::string line;
    double time; // the receiving thread's scheduler time
};

struct t_recorder {
    t_object ob;
    const char *bus; // short name of the bus it listens to
    std::vector<Received> *log;
};

inline void recorder_input(t_recorder *x, t_symbol *, long argc, t_atom *argv)
{
    Received r{nullptr, x->bus, 0};
    scheduler_gettime(scheduler_get(), &r.time);
    if (argc >= 1 && atom_gettype(argv) == atomtype_obj)
        r.port = static_cast<t_sysmidiport *>(atom_getobj(argv));
    bool bytes = argc == 3 && atom_gettype(argv + 1) == atomtype_obj;
    if (bytes) {
        auto *b = static_cast<unsigned char *>(atom_getobj(argv + 1));
        for (t_atom_long i = 0; i < atom_getlong(argv + 2); i++) {
            char h[8];
            std::snprintf(h, sizeof h, " %02x", b[i]);
            r.line += h;
        }
    } else {
        for (long i = 1; i < argc; i++) {
            r.line += ' ';
            r.line += std::to_string(atom_getlong(argv + i));
        }
    }
    x->log->push_back(std::move(r));
}

inline t_noxclass *recorder_class()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("hmidi_recorder", nullptr, nullptr, sizeof(t_recorder), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(recorder_input)), "input",
                        atomtype_gimme, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Joins the nine buses on construction (making them when missing) and leaves them on destruction.
class BusRecorder
{
  public:
    std::vector<Received> log;

    BusRecorder()
    {
        static const std::pair<const char *, const char *> names[] = {
            {"##stdin_notein##", "notein"},   {"##stdin_polyin##", "polyin"},   {"##stdin_ctlin##", "ctlin"},
            {"##stdin_pgmin##", "pgmin"},     {"##stdin_touchin##", "touchin"}, {"##stdin_bendin##", "bendin"},
            {"##midiin_midiin##", "midiin"},  {"##midiin_sysexin##", "sysexin"}, {"##midiin_rtin##", "rtin"}};
        for (const auto &n : names) {
            t_through *b = through_new(gensym(n.first));
            auto *r = static_cast<t_recorder *>(object_alloc(recorder_class()));
            r->bus = n.second;
            r->log = &log;
            through_add(b, nullptr, r);
            joined.emplace_back(b, r);
        }
    }
    ~BusRecorder()
    {
        for (auto &j : joined) {
            through_rm(j.first, nullptr, j.second);
            object_free(j.second);
            through_detach(j.first);
        }
    }
    BusRecorder(const BusRecorder &) = delete;
    BusRecorder &operator=(const BusRecorder &) = delete;

    // The lines recorded since the last take.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        for (const auto &r : log)
            out.push_back(r.line);
        log.clear();
        return out;
    }

  private:
    std::vector<std::pair<t_through *, t_recorder *>> joined;
};

} // namespace midi_test

#endif
