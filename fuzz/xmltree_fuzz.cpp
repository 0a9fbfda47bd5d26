// Fuzz target: the XML tree's reader on any bytes. What parses is written in both layouts; each
// written text (converted to the document's encoding, as the file writer does) must parse again,
// and writing that second tree must give the same text (the layouts are fixed points).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/formats/xmltree.h"
#include "core/formats/xmltree_internal.h"
#include "core/kernel/charset.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

static t_xmltree_document *new_document()
{
    auto *d = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
    if (!d)
        abort();
    return d;
}

static void fail(const char *what, const std::string &text)
{
    for (const std::string &line : nox_test_console_take())
        fprintf(stderr, "%s\n", line.c_str());
    fprintf(stderr, "xmltree_fuzz: %s\n---\n%s\n---\n", what, text.c_str());
    abort();
}

static void round_trip(t_xmltree_document *doc, long layout)
{
    std::string first = xmltree_detail::document_text(doc, layout);
    std::string bytes = first;
    if (strcmp(doc->d_encoding->name, "utf-8") != 0) {
        char *out = nullptr;
        long outlen = 0;
        // Text the encoding cannot hold is refused by the writer; nothing to read back then.
        if (charset_convert(gensym("utf-8"), first.data(), (long)first.size(), doc->d_encoding, &out, &outlen) ||
            !out)
            return;
        if (outlen > 0 && out[outlen - 1] == 0)
            --outlen; // the conversion counts its terminating zero
        bytes.assign(out, (size_t)outlen);
        sysmem_freeptr(out);
    }
    t_xmltree_document *again = new_document();
    if (xmltree_document_read_frombuffer(again, bytes.data(), (long)bytes.size()) != 0)
        fail("written text does not parse", first);
    std::string second = xmltree_detail::document_text(again, layout);
    if (second != first)
        fail("second write differs", first + "\n---\n" + second);
    object_free(again);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    t_xmltree_document *doc = new_document();
    long r = xmltree_document_read_frombuffer(doc, reinterpret_cast<const char *>(data), (long)size);
    if (r == 0) {
        round_trip(doc, 0);
        round_trip(doc, XMLTREE_LAYOUT_REFPAGE);
    }
    object_free(doc);
    nox_test_console_clear();
    return 0;
}
