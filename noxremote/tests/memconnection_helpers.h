// An in-memory connection for the frame code: answers "read", "readline", "write" and
// "sessiontoken" over byte strings, so frames can be written and read without a socket. Used by the tests and the fuzz
// target of the frame reader.
#ifndef NOX_NOXREMOTE_TESTS_MEMCONNECTION_HELPERS_H
#define NOX_NOXREMOTE_TESTS_MEMCONNECTION_HELPERS_H

#include <string>

#include "core/kernel/kernel_types.h"

struct MemConnectionState {
    std::string in;        // bytes the peer sent, read from pos on
    size_t pos = 0;
    std::string out;       // bytes written to the peer
    long readchunk = 0;    // most bytes one "read" gives (0: all that are asked for and present)
    long writelimit = -1;  // bytes "write" accepts in all before falling short (-1: no limit)
    bool endless = false;  // after "in", an endless run of 'a' bytes (a line that never ends)
    long reads = 0;        // "read" calls made
    long long endlessgiven = 0;
    std::string token;     // answered to "sessiontoken" (empty: none), so written frames carry it
};

// A new connection reading the given bytes; free it with object_free.
t_object *memconnection_new(const std::string &input);
MemConnectionState *memconnection_state(t_object *x);

#endif
