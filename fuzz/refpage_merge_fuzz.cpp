// Fuzz target: a hand-edited reference page from arbitrary bytes, merged into the freshly generated
// page of a test class and then laid out as a reference page. Nothing may crash, leak or read
// freed memory, whatever elements, paths, ids or nesting the edits hold (a replaced element takes
// the elements inside it along; the merge must not visit them afterwards).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/formats/xmltree.h"
#include "core/formats/xmltree_internal.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/inlet.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/refpages/refpage_generate.h"
#include "core/refpages/refpage_merge.h"
#include "tests/support/test_kernel.h"

namespace
{

constexpr size_t kMaxInput = 65536;

struct Fixture {
    t_object ob;
    t_atom_long size;
};

t_noxclass *s_class = nullptr;
t_object *s_object = nullptr;

void *fixture_assist(t_object *, void *, long io, long index, char *text)
{
    strcpy(text, io == 1 ? (index ? "Frequency" : "(signal) Input") : "(list) Out");
    return nullptr;
}

void *fixture_nothing(t_object *)
{
    return nullptr;
}

t_xmltree_document *generated()
{
    auto *doc = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
    if (doc) object_refpage_generate(s_class, s_object, s_object, gensym("rpfuzz"), doc, 1);
    return doc;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    s_class = class_new("rpfuzz", nullptr, nullptr, sizeof(Fixture), nullptr, 0);
    class_addmethod(s_class, reinterpret_cast<method>(fixture_assist), "assist", atomtype_private, 0);
    class_addmethod(s_class, reinterpret_cast<method>(fixture_nothing), "bang", 0);
    class_addmethod(s_class, reinterpret_cast<method>(fixture_nothing), "list", atomtype_gimme, 0);
    class_addattr(s_class, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Fixture, size)));
    class_register(gensym("box"), s_class);
    s_object = static_cast<t_object *>(object_alloc(s_class));
    inlet_new(s_object, nullptr);
    outlet_new(s_object, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput) return 0;
    t_xmltree_document *page = generated();
    auto *edits = static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
    if (!page || !edits) abort();
    const bool parsed =
        xmltree_document_parse(edits, reinterpret_cast<const char *>(data), (long)size, "edits") == 0;
    // As a run does: a page the XML tree refuses is not merged, and the generated one stays.
    if (parsed) object_refpage_merge(page, edits);
    std::string text = xmltree_detail::document_text(page, XMLTREE_LAYOUT_REFPAGE);
    if (text.empty()) __builtin_trap();
    object_free(edits);
    object_free(page);
    nox_test_console_clear();
    return 0;
}
