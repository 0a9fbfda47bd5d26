// The file database's query object for the object box's completion (see ezquery.h).
#include "jpatcherlib/browsers/ezquery.h"

#include <cstring>
#include <vector>

#include "core/files/db.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "jpatcherlib/browsers/browser_filedb.h"

namespace {

// Holds only the object header: a query keeps no state between calls, so each "sqlstring" call
// stands alone.
typedef struct _ezquery {
    t_object ob;
} t_ezquery;

// Set once by ezquery_initclass; ezquery_new allocates from it, so an object can be made only
// after that call.
t_noxclass *s_ezquery_class = nullptr;

void *ezquery_new(void) { return object_alloc(s_ezquery_class); }

// Gives a symbol atom's name, or null for a null atom, any other type or a null symbol; callers
// treat null as "not text".
const char *atom_text(const t_atom *a)
{
    return a && a->type == atomtype_sym && a->value.w_sym ? a->value.w_sym->name : nullptr;
}

t_noxerr ezquery_sqlstring(t_ezquery *, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    // Cleared first, so every failing path leaves the caller a null object rather than a stale
    // value.
    if (rv)
        atom_setobj(rv, nullptr);
    // The first atom is the format; an empty argument list or a non-symbol first atom is refused.
    const char *format = argc > 0 ? atom_text(argv) : nullptr;
    if (!format) {
        error("ezquery: sqlstring needs a statement");
        return NOX_ERR_GENERIC;
    }
    // The values are the atoms after the format: with EZQUERY_MAXVALUES at 8, argc 9 passes and
    // argc 10 is refused.
    if (argc - 1 > EZQUERY_MAXVALUES) {
        error("ezquery: more than %d values", EZQUERY_MAXVALUES);
        return NOX_ERR_GENERIC;
    }
    // Every value is handed over as text, so the format may ask for nothing but texts.
    for (const char *c = std::strchr(format, '%'); c; c = std::strchr(c + 2, '%'))
        if (c[1] != 's' && c[1] != '%') {
            // Reached for a '%' followed by anything but 's' or '%', a trailing '%' included. The
            // scan resumes two bytes on, so the second '%' of "%%" is not taken as a new
            // conversion.
            error("ezquery: a statement takes only \"%%s\" values");
            return NOX_ERR_GENERIC;
        }
    // Zero-filled, so the slots past the last value reach db_query as null.
    const char *v[EZQUERY_MAXVALUES] = {};
    // Value i comes from argv[i + 1]; a non-symbol stops the call before the database is touched.
    for (long i = 1; i < argc; i++) {
        v[i - 1] = atom_text(argv + i);
        if (!v[i - 1]) {
            error("ezquery: values must be symbols");
            return NOX_ERR_GENERIC;
        }
    }
    // Without a database the call fails with no message, and the result atom stays null.
    t_object *db = browser_filedb();
    if (!db)
        return NOX_ERR_GENERIC;
    t_object *result = nullptr;
    // The format takes as many values as it names; the ones after them are not read.
    t_noxerr err = db_query(db, &result, format, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    // A result that came with an error is freed here, so the caller gets nothing to free.
    if (err) {
        if (result)
            object_free(result);
        return err;
    }
    long fields = db_result_numfields(result);
    t_atomarray *out = atomarray_new(0, nullptr);
    // If the outer array cannot be made, the loop never runs, and the call frees the query result
    // and fails.
    if (out)
        atomarray_flags(out, ATOMARRAY_FLAG_FREECHILDREN); // freeing the result frees its rows
    // Stops when the result has no more records.
    while (char **rec = out && result ? db_result_nextrecord(result) : nullptr) {
        // A negative field count gives empty rows; a null field becomes the empty symbol.
        std::vector<t_atom> row(static_cast<size_t>(fields > 0 ? fields : 0));
        for (long f = 0; f < fields; f++)
            atom_setsym(&row[static_cast<size_t>(f)], gensym(rec[f] ? rec[f] : ""));
        t_atom a;
        atom_setobj(&a, atomarray_new(fields, row.data()));
        atomarray_appendatom(out, &a);
    }
    // Freed on success too: the rows hold interned symbols, not the record's strings.
    if (result)
        object_free(result);
    // The caller owns `out` from here and frees it with object_free.
    if (rv && out)
        atom_setobj(rv, out);
    return out ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

} // namespace

// Can be called any number of times: later calls return at once.
void ezquery_initclass(void)
{
    if (s_ezquery_class)
        return;
    t_noxclass *c = class_new("ezquery", nox_kernel_internal::as_method(ezquery_new), nullptr, sizeof(t_ezquery), nullptr, 0);
    // The method takes the message's atoms and a result atom, as ezquery_sqlstring's signature
    // expects.
    class_addmethod(c, nox_kernel_internal::as_method(ezquery_sqlstring), "sqlstring", atomtype_gimmeback, 0);
    // Registered in the "box" name space, where the object box makes it by name.
    class_register(_sym_box, c);
    s_ezquery_class = c;
}
