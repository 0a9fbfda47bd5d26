// Fuzz target: seq's MIDI file reader, then its writer and its player on what was read.
//
// Input: the first byte chooses the file kind (even: a Standard MIDI File, odd: a track without
// header); the rest is the file. The sequence read is written again as a MIDI file into a memory
// block, read back from it, printed, and played through to its end when it is short (the play clock called
// directly, into a sink).
//
// Checks: nothing crashes or reads freed memory (the sanitizers); the reader never holds more
// events than its limit; the playback ends.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/toolfile.h"
#include "core/kernel/typedmess.h"
#include "fuzz/seq_fuzz_common.h"
#include "internals/seq.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

namespace {


t_noxclass *s_sink = nullptr;

void boot()
{
    s_sink = nox_seq_fuzz::boot("fuzz_seq_sink");
}

t_midiseq *new_seq()
{
    return static_cast<t_midiseq *>(typedmess(g_nox_qnewobj, gensym("seq"), 0, nullptr));
}

void read_block(t_midiseq *x, t_handle h, long size, uint32_t type)
{
    t_toolfile *f = toolfile_fromhandle(h, size);
    if (!f)
        return;
    midiseq_readstream(x, f, type, "fuzz");
    object_free(f);
    if (x->m_count > MIDISEQ_MAXEVENTS)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    boot();
    if (size < 1)
        return 0;
    uint32_t type = (data[0] & 1) ? MIDISEQ_TYPE_RAW : MIDISEQ_TYPE_MIDI;
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(size - 1));
    if (!h)
        return 0;
    if (size > 1)
        memcpy(*h, data + 1, size - 1);
    t_midiseq *x = new_seq();
    t_midiseq *y = new_seq();
    t_object *sink = static_cast<t_object *>(object_alloc(s_sink));
    if (x && y && sink) {
        read_block(x, h, static_cast<long>(size - 1), type);
        // Written again and read back.
        t_handle out = sysmem_newhandle(0);
        t_toolfile *w = out ? toolfile_tohandle(out) : nullptr;
        if (w) {
            midiseq_writestream(x, w, type == MIDISEQ_TYPE_RAW);
            object_free(w);
            read_block(y, out, static_cast<long>(sysmem_handlesize(out)), type);
        }
        if (out)
            sysmem_freehandle(out);
        midiseq_print(x);
        // Played to the end: every event once at most.
        outlet_add(static_cast<t_outlet *>(x->m_midiout), sink);
        outlet_add(static_cast<t_outlet *>(x->m_doneout), sink);
        // Long sequences (of placeholders, mostly) are not played: one clock setting per event
        // would only slow the run down.
        if (x->m_count <= 4096)
            midiseq_start(x, 1024);
        for (long n = 0; x->m_playing; n++) {
            if (n > x->m_count)
                abort();
            midiseq_clk(x);
        }
    }
    if (x)
        object_free(x);
    if (y)
        object_free(y);
    if (sink)
        object_free(sink);
    sysmem_freehandle(h);
    nox_test_console_clear();
    return 0;
}
