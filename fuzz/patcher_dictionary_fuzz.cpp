// Fuzz target: the patcher and box dictionary readers on any JSON text. What parses is read as a
// patcher dictionary and as box dictionaries of a plain and a text box; each is written back and
// freed. Nothing may crash, leak or read out of bounds.
#include <stdint.h>
#include <stddef.h>

#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/console_prequeue.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    nox_test_textfield_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    t_jsonreader *r = jsonreader_new();
    t_atom a;
    atom_setobj(&a, nullptr);
    t_noxerr err = jsonreader_parse_len(r, reinterpret_cast<const char *>(data), static_cast<t_atom_long>(size), &a);
    object_free(r);
    t_object *o = err == NOX_ERR_NONE && atom_gettype(&a) == atomtype_obj ? static_cast<t_object *>(atom_getobj(&a)) : nullptr;
    if (o && object_classname(o) == _sym_dictionary) {
        auto *d = reinterpret_cast<t_dictionary *>(o);
        t_atom arg;
        atom_setobj(&arg, d);
        auto *p = static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 1, &arg));
        if (p) {
            t_dictionary *out = dictionary_new();
            jpatcher_appendtodictionary(p, out);
            object_free(out);
            for (const char *cls : {"testuibox", "testtextbox"}) {
                t_dictionary *copy = dictionary_clone(d);
                if (!copy)
                    continue;
                t_jbox *b = nox_test_box_fromdictionary(p, cls, copy);
                if (b) {
                    t_dictionary *bd = dictionary_new();
                    jbox_appendtodictionary(b, bd);
                    object_free(bd);
                    jbox_firstlayout(b);
                    object_free(b);
                }
                object_free(copy);
            }
            object_free(p);
        }
    }
    if (o)
        object_free(o);
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
