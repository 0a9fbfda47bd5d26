// Registration of the built-in box classes at start-up.
#include "internals/internals.h"

#include "internals/midiin.h"
#include "internals/midiout.h"

#include <mutex>

extern "C" void internals_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The MIDI classes, in the order the start-up has always registered them.
        bendin_classinit();
        bendout_classinit();
        ctlin_classinit();
        ctlout_classinit();
        midiformat_classinit();
        midiin_classinit();
        notein_classinit();
        noteout_classinit();
        midiparse_classinit();
        midiout_classinit();
        pgmin_classinit();
        pgmout_classinit();
        polyin_classinit();
        polyout_classinit();
        rtin_classinit();
        sysexin_classinit();
        touchin_classinit();
        touchout_classinit();
    });
}
