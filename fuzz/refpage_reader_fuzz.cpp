// Fuzz target: the reference-page reader on any bytes. What the XML tree reads is turned into a
// class-information dictionary (group pages found nowhere, so kept empty), and the plain and XML
// texts of every element are made; an XML text must parse again.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/formats/xmltree.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/refpages/refpage_reader.h"
#include "core/refpages/refpage_reader_internal.h"
#include "core/refpages/refpage_text.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Boots the test kernel once per process, before any input is read.
    nox_test_boot();
    return 0;
}

static t_xmltree_document *new_document()
{
    // Aborts rather than returning null, so a document that cannot be created is reported as a
    // crash.
    auto *d = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
    if (!d)
        abort();
    return d;
}

static void texts(t_xmltree_node *x)
{
    // Walks the tree depth-first; the continue on non-element nodes also skips their children.
    for (t_xmltree_node *c = x->n_firstchild; c; c = c->n_nextsibling) {
        if (c->n_nodetype != gensym("element"))
            continue;
        auto *e = reinterpret_cast<t_xmltree_element *>(c);
        long len = 0;
        // Mode 0 gives the plain text; len must count the text plus its terminating NUL, so "ab"
        // must give len 3.
        if (char *t = object_refpage_xmltree_text_fromelement(e, &len, 0)) {
            if ((long)strlen(t) + 1 != len)
                abort();
            sysmem_freeptr(t);
        }
        // Mode 1 gives the XML text, which is read back as len - 1 bytes, leaving out the NUL.
        if (char *t = object_refpage_xmltree_text_fromelement(e, &len, 1)) {
            if ((long)strlen(t) + 1 != len)
                abort();
            t_xmltree_document *again = new_document();
            if (xmltree_document_read_frombuffer(again, t, len - 1) != 0) {
                // The text is printed before the abort so that the crash report shows what failed
                // to parse.
                fprintf(stderr, "refpage_reader_fuzz: XML text does not parse\n---\n%s\n---\n", t);
                abort();
            }
            object_free(again);
            sysmem_freeptr(t);
        }
        texts(c);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    t_xmltree_document *doc = new_document();
    if (xmltree_document_read_frombuffer(doc, reinterpret_cast<const char *>(data), (long)size) == 0) {
        // Both page names are tried on the same document, and a dictionary is freed only when one
        // is returned.
        for (const char *page : {"rp.fuzz", "jbox"})
            if (t_dictionary *d = object_refpage_dictionary_fromdocument(doc, gensym(page)))
                object_free(d);
        // Starts at the document's own node, so every top-level element is visited.
        texts(&doc->d_node);
    }
    object_free(doc);
    // Called after every input, whether or not the bytes parsed.
    object_refpage_reader_reset();
    nox_test_console_clear();
    return 0;
}
