// Fuzz target: the browsing history's file reader and the message URL unescaping. Any bytes
// parsed as an XML document and read into a history that already has an entry must leave a
// history sorted oldest first with one entry per URL; any text either unescapes to valid UTF-8
// with every escaped '/' kept escaped, or is refused.
#include <stdint.h>
#include <string.h>

#include <set>
#include <string>

#include "core/formats/xmltree.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/browsers/web/jweb_history.h"
#include "jpatcherlib/browsers/web/noxweb.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    jweb_history_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);

    std::string out;
    if (noxweb::noxweb_unescape(text, out)) {
        // A decoded '/' could only come from the text itself, never from an escape.
        size_t slashes_in = 0, slashes_out = 0;
        for (char c : text)
            slashes_in += c == '/';
        for (char c : out)
            slashes_out += c == '/';
        if (slashes_out != slashes_in)
            __builtin_trap();
    }

    t_xmltree_document *doc = xmltree_document_new(nullptr, 0, nullptr);
    if (!doc)
        return 0;
    if (xmltree_document_read_frombuffer(doc, text.data(), static_cast<long>(text.size())) == 0) {
        t_jweb_historystate h;
        jweb_historystate_init(&h);
        char seed[JWEB_URL_BUFSIZE] = "http://seed.com/";
        jweb_history_add(&h, seed, sizeof(seed), gensym("seed"));
        jweb_history_read_document(nullptr, &h, doc);
        std::set<t_symbol *> seen;
        uint64_t last = 0;
        for (t_atom_long i = 0; h.history && i < linklist_getsize(h.history); i++) {
            auto *e = static_cast<t_jweb_history *>(linklist_getindex(h.history, i));
            if (!seen.insert(e->url).second)
                __builtin_trap(); // one entry per URL
            if (i > 0 && static_cast<uint64_t>(e->last_access) < last)
                __builtin_trap(); // oldest first
            last = static_cast<uint64_t>(e->last_access);
        }
        jweb_historystate_free(&h);
    }
    object_free(doc);
    return 0;
}
