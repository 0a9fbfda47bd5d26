/*
 * Builds the in-memory connection declared in the header: a kernel class whose "read", "readline",
 * "write" and "sessiontoken" methods serve bytes from a MemConnectionState instead of a socket.
 * memconnection_new registers the class once, allocates an object and gives it a fresh state
 * holding the input. Tests reach that state through memconnection_state to set read chunks, write
 * limits, endless input or a token, and to inspect what was written. "readline" feeds the shared
 * line reader one byte at a time through mem_readbyte.
 */
#include "noxremote/tests/memconnection_helpers.h"

#include <string.h>

#include <mutex>

#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "noxremote/noxremote.h"

using nox_kernel_internal::as_method;

namespace {

// ob must stay the first member: memconnection_new returns &x->ob and memconnection_state casts
// that pointer straight back.
struct t_memconnection {
    t_object ob;
    MemConnectionState *st;
};

t_noxclass *s_class = nullptr;

// Returns nothing; memconnection_new calls object_alloc itself and then sets up the state.
void *mem_new_method() { return nullptr; }

void mem_free(t_memconnection *x)
{
    delete x->st;
    x->st = nullptr;
}

long mem_read(t_memconnection *x, char *bytes, long count)
{
    MemConnectionState *st = x->st;
    // Counted before the argument check, so refused calls also show in reads.
    st->reads++;
    if (!bytes || count <= 0)
        return -1;
    // Example: in "abc", pos 1, count 10, readchunk 0 gives n = 2. With readchunk 1 it gives 1. At
    // the end of the input, unless endless, it gives -1.
    long n = count;
    if (st->readchunk > 0 && n > st->readchunk)
        n = st->readchunk;
    long left = static_cast<long>(st->in.size() - st->pos);
    if (!st->endless && n > left)
        n = left;
    if (n <= 0)
        return -1;
    for (long i = 0; i < n; i++) {
        if (st->pos < st->in.size()) {
            bytes[i] = st->in[st->pos++];
        } else {
            // Only reached when endless is set: past the end of in, every byte is filler and is
            // counted.
            bytes[i] = 'a';
            st->endlessgiven++;
        }
    }
    return n;
}

long mem_readbyte(void *ctx, char *c)
{
    auto *x = static_cast<t_memconnection *>(ctx);
    long keep = x->st->readchunk;
    x->st->readchunk = 0;
    long n = mem_read(x, c, 1);
    x->st->readchunk = keep;
    // Gives 1 per byte and 0 at the end, the answer noxremote_readline_bytes takes as end of
    // input.
    return n == 1 ? 1 : 0;
}

long mem_readline(t_memconnection *x, char **text, long *length)
{
    return static_cast<long>(noxremote_readline_bytes(mem_readbyte, x, text, length, nullptr));
}

long mem_write(t_memconnection *x, const char *bytes, long count)
{
    MemConnectionState *st = x->st;
    long n = count;
    // Example: writelimit 30 with 25 bytes already out and count 10 writes 5 and returns 5. Once
    // out is full, every call returns 0.
    if (st->writelimit >= 0) {
        long room = st->writelimit - static_cast<long>(st->out.size());
        if (n > room)
            n = room < 0 ? 0 : room;
    }
    st->out.append(bytes, static_cast<size_t>(n));
    return n;
}

const char *mem_sessiontoken(t_memconnection *x)
{
    // An empty token is reported as null, so written frames carry no token field.
    return x->st->token.empty() ? nullptr : x->st->token.c_str();
}
} // namespace

t_object *memconnection_new(const std::string &input)
{
    // call_once registers the class a single time, even when connections are first made from
    // several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("test.memconnection", as_method(mem_new_method), as_method(mem_free),
                                  sizeof(t_memconnection), nullptr, 0);
        class_addmethod(c, as_method(mem_read), "read", atomtype_private, 0);
        class_addmethod(c, as_method(mem_readline), "readline", atomtype_private, 0);
        class_addmethod(c, as_method(mem_write), "write", atomtype_private, 0);
        class_addmethod(c, as_method(mem_sessiontoken), "sessiontoken", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        s_class = c;
    });
    auto *x = static_cast<t_memconnection *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->st = new MemConnectionState;
    x->st->in = input;
    return &x->ob;
}

MemConnectionState *memconnection_state(t_object *x)
{
    // Valid only for objects made by memconnection_new, since it relies on ob being first.
    return reinterpret_cast<t_memconnection *>(x)->st;
}
