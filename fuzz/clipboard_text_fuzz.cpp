// Fuzz target: clipboard text in. The type tests, the object count, the copy text and the JSON
// conversion read the text only within its length (no terminator is given), and the clipboard
// object answers the same text through an in-memory system clipboard.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jclipboard.h"
#include "tests/support/test_kernel.h"

namespace {

std::string g_text;

t_noxerr mem_gettext(t_handle h)
{
    if (sysmem_resizehandle(h, g_text.size()) != 0)
        return -1;
    if (!g_text.empty())
        memcpy(*h, g_text.data(), g_text.size());
    return 0;
}

long ask(t_object *clip, const char *msg, void *arg)
{
    return (long)(t_ptr_int)object_method(clip, gensym(msg), arg);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    clipboard_initclass();
    t_systemclip_hooks h = {};
    h.gettext = mem_gettext;
    clipboard_setsystemclip(&h);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input's bytes, unterminated, so that reading past it is caught.
    char *bytes = (char *)malloc(size ? size : 1);
    if (size)
        memcpy(bytes, data, size);
    long n = (long)size;
    long old = clipboard_text_isoldpatch(bytes, n);
    long json = clipboard_text_jsontype(bytes, n);
    if (old != 0 && old != 1)
        abort();
    if (json != 0 && json != CLIPBOARD_PATCH && json != CLIPBOARD_ATTRIBUTES)
        abort();
    long count = clipboard_text_objectcount(bytes, n);
    if (count < 0 || count > 2)
        abort();
    t_handle h = sysmem_newhandle(0);
    if (clipboard_text_copytext(bytes, n, h) == 0) {
        size_t len = (size_t)sysmem_handlesize(h);
        if (len < 1 || (*h)[len - 1] != 0 || len > size + 1)
            abort();
    }
    sysmem_freehandle(h);
    t_dictionary *d = nullptr;
    if (clipboard_text_todictionary(bytes, n, &d) == 0) {
        if (!d)
            abort();
        object_free(d);
    } else if (d) {
        abort();
    }
    free(bytes);

    // The same through the clipboard object, in a new event so that nothing is answered from
    // the cache of the last input.
    g_text.assign((const char *)data, size);
    evnum_incr();
    t_object *clip = (t_object *)object_new(gensym("nobox"), gensym("clipboard"));
    if (!clip)
        abort();
    if (ask(clip, "hasdatatype", (void *)(t_ptr_int)CLIPBOARD_OLDPATCH) != old)
        abort();
    if (ask(clip, "hasdatatype", (void *)(t_ptr_int)CLIPBOARD_PATCH) != (json == CLIPBOARD_PATCH))
        abort();
    if (ask(clip, "objectcount", nullptr) != count)
        abort();
    object_free(clip);
    return 0;
}
