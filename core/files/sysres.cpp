// String-list resources: the table of lists by resource number and the bounded reading of one
// string out of a list.
#include "core/files/sysres.h"

#include <cstring>
#include <mutex>

#include "core/kernel/hashtab.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

namespace {

t_hashtab *s_table = nullptr;
std::once_flag s_table_once;

t_hashtab *table()
{
    std::call_once(s_table_once, [] {
        s_table = hashtab_new(0);
        // The lists belong to whoever added them: the table never frees or messages them.
        if (s_table)
            hashtab_flags(s_table, HASHTAB_FLAG_NOMETHODS);
    });
    return s_table;
}

// The key value as the table's pointer-sized key.
t_symbol *key_of(t_atom_long key)
{
    return reinterpret_cast<t_symbol *>(static_cast<t_ptr_int>(key));
}

} // namespace

extern "C" {

void sysres_init(void)
{
    table();
}

t_noxerr sysres_addstring(t_handle list, t_atom_long key)
{
    if (!list) {
        error("sysres_addstring: no string list for resource %lld", static_cast<long long>(key));
        return NOX_ERR_GENERIC;
    }
    t_hashtab *t = table();
    if (!t)
        return NOX_ERR_GENERIC;
    return hashtab_storeflags(t, key_of(key), reinterpret_cast<t_object *>(list), HASHTAB_FLAG_NOMETHODS);
}

t_noxerr sysres_copyindex(t_handle list, t_atom_long index, char *out)
{
    if (!out)
        return NOX_ERR_GENERIC;
    out[0] = 0;
    if (!list || !*list || index < 0)
        return NOX_ERR_GENERIC;
    const auto *data = reinterpret_cast<const unsigned char *>(*list);
    t_ptr_size size = sysmem_handlesize(list);
    if (size < 2)
        return NOX_ERR_GENERIC;
    t_atom_long count = (static_cast<t_atom_long>(data[0]) << 8) | data[1];
    if (index == 0)
        index = 1;
    if (index > count)
        return NOX_ERR_GENERIC;
    t_ptr_size pos = 2;
    for (t_atom_long i = 1; i < index; i++) {
        if (pos >= size)
            return NOX_ERR_GENERIC;
        pos += 1 + static_cast<t_ptr_size>(data[pos]);
    }
    if (pos >= size)
        return NOX_ERR_GENERIC;
    t_ptr_size len = data[pos];
    if (len > size - pos - 1)
        return NOX_ERR_GENERIC; // the string runs past the block
    std::memcpy(out, data + pos + 1, len);
    out[len] = 0;
    return NOX_ERR_NONE;
}

t_noxerr sysres_getstring(t_atom_long key, t_atom_long index, char *out)
{
    if (!out)
        return NOX_ERR_GENERIC;
    out[0] = 0;
    t_hashtab *t = table();
    t_object *list = nullptr;
    if (!t || hashtab_lookup(t, key_of(key), &list) != 0 || !list)
        return NOX_ERR_GENERIC;
    return sysres_copyindex(reinterpret_cast<t_handle>(list), index, out);
}

} // extern "C"
