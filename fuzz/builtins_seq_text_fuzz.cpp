// Fuzz target: seq's text-form reader, then the MIDI file writer and the player on what was read.
//
// Input: the text of a sequence file ("time byte byte ...;" lines), parsed into a message buffer
// as a text file is, then read as the text form.
//
// Checks: nothing crashes or reads freed memory (the sanitizers); the reader never holds more
// events than its limit; the playback ends.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/formats/binbuf.h"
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
    s_sink = nox_seq_fuzz::boot("fuzz_seqtext_sink");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    boot();
    std::vector<char> text(data, data + size);
    t_binbuf *b = binbuf_new();
    auto *x = static_cast<t_midiseq *>(typedmess(g_nox_qnewobj, gensym("seq"), 0, nullptr));
    t_object *sink = static_cast<t_object *>(object_alloc(s_sink));
    if (b && x && sink) {
        char *p = text.data();
        if (binbuf_text(b, &p, static_cast<long>(text.size())) == 0) {
            midiseq_readbinbuf(x, b, "fuzz");
            if (x->m_count > MIDISEQ_MAXEVENTS)
                abort();
            t_handle out = sysmem_newhandle(0);
            t_toolfile *w = out ? toolfile_tohandle(out) : nullptr;
            if (w) {
                midiseq_writestream(x, w, 0);
                object_free(w);
            }
            if (out)
                sysmem_freehandle(out);
            midiseq_print(x);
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
    }
    if (x)
        object_free(x);
    if (sink)
        object_free(sink);
    if (b)
        object_free(b);
    nox_test_console_clear();
    return 0;
}
