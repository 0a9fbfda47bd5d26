// Binary data in dictionaries.
#include "core/formats/json_binarydata.h"

#include <cstring>

#include "core/formats/sixbit_text.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"

namespace {

// An object counts as live when its magic matches OB_MAGIC and it has a message list.
bool live_object(const t_object *o) { return o && o->o_magic == OB_MAGIC && o->o_messlist; }

} // namespace

t_noxerr binarydata_appendtodictionary(const void *data, t_atom_long count, t_symbol *key, t_symbol *type, t_dictionary *d)
{
    // A count of 0 with null data is accepted and stores an empty text.
    if (!d || !key || count < 0 || (count > 0 && !data)) return NOX_ERR_GENERIC;
    // Keeps the byte count within range of the size arithmetic below; for 3 bytes the text is (24
    // + 5) / 6 = 4 characters, in a block of 5 with the terminator.
    if (count > (t_atom_long)1 << 56) return NOX_ERR_GENERIC;
    t_atom_long chars = (t_atom_long)nox_sixbit::encoded_size((size_t)count);
    char *text = static_cast<char *>(sysmem_newptr((t_ptr_size)(chars + 1)));
    if (!text) return NOX_ERR_GENERIC;
    nox_sixbit::encode(static_cast<const unsigned char *>(data), (size_t)count, text);
    text[chars] = 0;
    t_string *s = string_new(nullptr);
    if (!s) {
        sysmem_freeptr(text);
        return NOX_ERR_GENERIC;
    }
    // From here the failure paths free the string object and not text.
    string_setptr(s, text);
    t_atom av[3];
    av[0].type = atomtype_long;
    av[0].value.w_long = count;
    av[1].type = atomtype_sym;
    av[1].value.w_sym = type ? type : gensym("");
    av[2].type = atomtype_obj;
    av[2].value.w_obj = &s->ob;
    t_atomarray *a = atomarray_new(3, av);
    if (!a || a->count != 3) {
        if (a) object_free(a);
        object_free(s);
        return NOX_ERR_GENERIC;
    }
    // Once the flag is set, the failure path below frees only the array.
    atomarray_flags(a, ATOMARRAY_FLAG_FREECHILDREN);
    if (dictionary_appendatomarray(d, key, &a->ob) != NOX_ERR_NONE) {
        object_free(a);
        return NOX_ERR_GENERIC;
    }
    return NOX_ERR_NONE;
}

// Takes the byte count from atom 0, the type from atom 1 (the empty symbol when it is not a
// symbol) and the text from atom 2.
t_noxerr atomarray_decodebinarydata(t_atomarray *x, char **data, t_atom_long *count, t_symbol **type)
{
    if (!x || !live_object(&x->ob) || !data || !count || !type) return NOX_ERR_GENERIC;
    // Three atoms are needed: an array of two has no text to read.
    if (x->count < 3 || x->atoms[0].type != atomtype_long || x->atoms[0].value.w_long <= 0) return NOX_ERR_GENERIC;
    // The text: a string object, or the symbol it became when the value was read with the
    // dictionary's converting readers.
    const char *text = nullptr;
    if (x->atoms[2].type == atomtype_sym && x->atoms[2].value.w_sym)
        text = x->atoms[2].value.w_sym->name;
    else {
        if (x->atoms[2].type != atomtype_obj || !live_object(x->atoms[2].value.w_obj)) return NOX_ERR_GENERIC;
        t_symbol *cn = object_classname(x->atoms[2].value.w_obj);
        if (!cn || strcmp(cn->name, "string") != 0) return NOX_ERR_GENERIC;
        text = reinterpret_cast<t_string *>(x->atoms[2].value.w_obj)->text;
    }
    if (!text) text = "";
    t_atom_long n = x->atoms[0].value.w_long;
    // The count, already checked as positive, is capped before the block is allocated.
    if (n > (t_atom_long)1 << 48) return NOX_ERR_GENERIC;
    unsigned char *block = static_cast<unsigned char *>(sysmem_newptrclear((t_ptr_size)n));
    if (!block) return NOX_ERR_GENERIC;
    // On a decode failure the block is freed and no output is written.
    if (!nox_sixbit::decode(text, strlen(text), block, (size_t)n, false)) {
        sysmem_freeptr(block);
        return NOX_ERR_GENERIC;
    }
    *data = reinterpret_cast<char *>(block);
    *count = n;
    *type = x->atoms[1].type == atomtype_sym ? x->atoms[1].value.w_sym : gensym("");
    return NOX_ERR_NONE;
}
