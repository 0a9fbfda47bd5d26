// Fuzz target: what reaches a data view from outside. The first byte chooses:
//   even: rows whose client texts are any bytes (a text may fill the buffer without an ending
//         NUL), numbers of any bits, then sorts by text and number, text export with a separator
//         of the input, and type-to-select texts of any length (empty ones drop the cache);
//   odd:  a width dictionary of any shape (numbers of any value, symbols, strings, arrays,
//         dictionaries, names of no column) for "restorecolumnwidths".
// Checked: sorts keep every row exactly once in both lookups; exported text holds no NUL and ends
// with a carriage return; a restore leaves the dictionary as it was, changes only the named
// columns, and leaves no negative width.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/components/jdataview.h"
#include "tests/support/test_kernel.h"

namespace {

struct FuzzRow {
    std::string text;
    double number;
};

struct FuzzClient {
    t_object ob;
};

// Copies the row's bytes; a text as long as the buffer is written without an ending NUL, as a
// careless client would.
void *fuzz_getcelltext(FuzzClient *, t_symbol *, FuzzRow *row, char *text, t_ptr_int size)
{
    size_t n = row->text.size() < static_cast<size_t>(size) ? row->text.size() : static_cast<size_t>(size);
    memcpy(text, row->text.data(), n);
    if (n < static_cast<size_t>(size))
        text[n] = 0;
    return nullptr;
}

void *fuzz_getcellvalue(FuzzClient *, t_symbol *, FuzzRow *row, long *count, t_atom *argv)
{
    if (*count >= 1) {
        atom_setfloat(argv, row->number);
        *count = 1;
    }
    return nullptr;
}

t_noxclass *s_client_class = nullptr;

void check(bool ok)
{
    if (!ok)
        abort();
}

// Every row once, and both lookups agree.
void check_rows(t_jdataview *dv, const std::vector<FuzzRow> &rows)
{
    long n = jdataview_getnumrows(dv);
    check(n == static_cast<long>(rows.size()));
    std::vector<bool> seen(rows.size(), false);
    for (long i = 0; i < n; i++) {
        auto *r = static_cast<const FuzzRow *>(jdataview_id2row(dv, nullptr, i));
        check(r >= rows.data() && r < rows.data() + rows.size());
        size_t k = static_cast<size_t>(r - rows.data());
        check(!seen[k]);
        seen[k] = true;
        t_jdv_section *s = nullptr;
        check(jdataview_row2id(dv, const_cast<FuzzRow *>(r), &s) == i && s == jdataview_getnthsection(dv, 0));
    }
}

std::string take(nox_fuzz::Reader &in, size_t max)
{
    size_t n = (in.byte() | (static_cast<size_t>(in.byte()) << 8)) % (max + 1);
    std::string s;
    for (size_t i = 0; i < n && in.more(); i++)
        s += static_cast<char>(in.byte());
    return s;
}

void rows_and_texts(t_jdataview *dv, nox_fuzz::Reader &in)
{
    t_jcolumn *text = jdataview_addcolumn(dv, gensym("text"), nullptr);
    t_jcolumn *num = jdataview_addcolumn(dv, gensym("num"), nullptr);
    jcolumn_setnumeric(num, 1);
    std::vector<FuzzRow> rows(in.byte() % 40);
    for (FuzzRow &r : rows) {
        r.text = take(in, 700);
        uint64_t bits = static_cast<uint64_t>(in.word()) | (static_cast<uint64_t>(in.word()) << 32);
        memcpy(&r.number, &bits, sizeof r.number);
    }
    std::vector<void *> ptrs;
    for (FuzzRow &r : rows)
        ptrs.push_back(&r);
    jdataview_addrows(dv, static_cast<long>(ptrs.size()), ptrs.data());
    check_rows(dv, rows);
    uint8_t flags = in.byte();
    jdataview_sort(dv, gensym("text"), flags & 1);
    check_rows(dv, rows);
    jdataview_sort(dv, gensym("num"), flags & 2);
    check_rows(dv, rows);
    // Text export over every row.
    std::string sep = take(in, 8);
    ptrs.push_back(nullptr);
    char *out = nullptr;
    jdataview_gettextinrows(dv, ptrs.data(), sep.c_str(), &out);
    if (out) {
        size_t len = strlen(out);
        check(len > 0 && out[len - 1] == '\r');
        sysmem_freeptr(out);
    }
    // Type-to-select, typed texts of any length.
    jdataview_setsearchcolumn(dv, (flags & 4) ? num : text);
    while (in.more()) {
        std::string typed = take(in, 300);
        jdataview_keynavigate(dv, typed.c_str());
    }
    jdataview_keynavigate(dv, "");
    jdataview_clear(dv); // the rows go before their storage
}

t_symbol *name_of(nox_fuzz::Reader &in)
{
    static const char *const names[] = {"a", "b", "c", "", "zz"};
    uint8_t k = in.byte();
    if (k < 250)
        return gensym(names[k % 5]);
    return gensym(take(in, 12).c_str());
}

void width_dictionary(t_jdataview *dv, nox_fuzz::Reader &in)
{
    t_jcolumn *cols[3] = {jdataview_addcolumn(dv, gensym("a"), nullptr), jdataview_addcolumn(dv, gensym("b"), nullptr),
                          jdataview_addcolumn_hidden(dv, gensym("c"), nullptr)};
    t_dictionary *d = dictionary_new();
    long entries = in.byte() % 12;
    for (long i = 0; i < entries; i++) {
        t_symbol *key = name_of(in);
        switch (in.byte() % 7) {
        case 0:
            dictionary_appendlong(d, key, static_cast<t_atom_long>(static_cast<int32_t>(in.word())));
            break;
        case 1: {
            uint64_t bits = static_cast<uint64_t>(in.word()) | (static_cast<uint64_t>(in.word()) << 32);
            double v;
            memcpy(&v, &bits, sizeof v);
            dictionary_appendfloat(d, key, v);
            break;
        }
        case 2:
            dictionary_appendsym(d, key, name_of(in));
            break;
        case 3:
            dictionary_appendstring(d, key, take(in, 20).c_str());
            break;
        case 4: {
            t_atom a[3];
            long n = in.byte() % 4;
            for (long k = 0; k < n; k++)
                atom_setlong(a + k, static_cast<t_atom_long>(in.byte()));
            dictionary_appendatoms(d, key, n, a);
            break;
        }
        case 5: {
            t_dictionary *sub = dictionary_new();
            dictionary_appendlong(sub, name_of(in), in.byte());
            dictionary_appenddictionary(d, key, &sub->ob);
            break;
        }
        default:
            dictionary_appendlong(d, key, static_cast<t_atom_long>(in.byte()));
            break;
        }
    }
    long before = dictionary_getentrycount(d);
    jdataview_restorecolumnwidths(dv, d);
    check(dictionary_getentrycount(d) == before);
    for (t_jcolumn *c : cols) {
        check(jcolumn_getwidth(c) >= 0);
        if (!dictionary_hasentry(d, c->name))
            check(jcolumn_getwidth(c) == 50);
    }
    object_free(d);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    jdataview_initclass();
    s_client_class = class_new("dvfuzzclient", nullptr, nullptr, sizeof(FuzzClient), nullptr, 0);
    class_addmethod(s_client_class, nox_kernel_internal::as_method(fuzz_getcelltext), "getcelltext",
                    atomtype_private, 0);
    class_addmethod(s_client_class, nox_kernel_internal::as_method(fuzz_getcellvalue), "getcellvalue",
                    atomtype_private, 0);
    class_register(_sym_nobox, s_client_class);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    nox_fuzz::Reader in{data + 1, size - 1};
    auto *client = static_cast<FuzzClient *>(object_alloc(s_client_class));
    t_jdataview *dv = jdataview_new();
    if (!dv || !client)
        abort();
    jdataview_setclient(dv, &client->ob);
    if (data[0] & 1)
        width_dictionary(dv, in);
    else
        rows_and_texts(dv, in);
    object_free(dv);
    object_free(client);
    return 0;
}
