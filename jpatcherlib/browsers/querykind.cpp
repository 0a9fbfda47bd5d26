// Named queries of the file database: the class "querykind", its ten kinds and their statements,
// the generic query for one role and the files a drop target could take (see querykind.h).
#include "jpatcherlib/browsers/querykind.h"

#include <vector>

#include "core/files/db.h"
#include "core/files/translation.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/browser_filedb.h"
#include "jpatcherlib/model/jpatcher_drag.h"

namespace {

// Set once by querykind_initclass; a non-null value means the class is already registered.
t_noxclass *s_querykind_class = nullptr;

// The statements, as db_query formats ("%%" is one "%"; each quoted "%s" is a bound value).
#define QK_JOIN                                                                                    \
    "FROM metadata JOIN objects ON metadata.object_id_ext = objects.object_id JOIN files ON "      \
    "objects.file_id_ext = files.file_id JOIN roles ON objects.role_id_ext = roles.role_id"
// A row counts as valid when its validity is above -1 or bit 2 of its flags is set.
#define QK_VALID "((validity > -1) OR flags & 2)"
#define QK_PATCHER "role_id_ext IN (SELECT role_id FROM roles WHERE rolename = 'patcher')"

// Patchers carrying one tag (kinds 2 to 5).
#define QK_TAGGED(t)                                                                               \
    "SELECT DISTINCT name, rolename \t\t\t" QK_JOIN " \t\t\tWHERE flags < 8 AND " QK_PATCHER        \
    " AND class = 'tag' AND data LIKE '" t "' AND " QK_VALID " \t\t\tORDER BY name ASC"
// Patchers carrying the tag that are also tagged abstraction, under any validity (kinds 6 to 8).
#define QK_TAGGEDABSTRACTION(t)                                                                    \
    "SELECT DISTINCT name, rolename " QK_JOIN " WHERE flags < 8 AND " QK_PATCHER                   \
    " AND class = 'tag' AND data LIKE '" t "' AND " QK_VALID                                         \
    " INTERSECT SELECT DISTINCT name, rolename " QK_JOIN                                            \
    " WHERE class = 'tag' AND data LIKE 'abstraction' ORDER BY name ASC"
// Files of any role carrying the tag and the tag lux (kinds 9 and 10).
#define QK_LUX(t)                                                                                  \
    "SELECT DISTINCT name, rolename " QK_JOIN " WHERE flags < 8 AND class = 'tag' AND data LIKE '"  \
    t "' AND " QK_VALID " INTERSECT SELECT DISTINCT name, rolename " QK_JOIN                        \
    " WHERE class = 'tag' AND data LIKE 'lux' ORDER BY name ASC"
// Every valid file of one role; with a name condition, objects only.
#define QK_GENERIC_HEAD                                                                            \
    "SELECT DISTINCT name, rolename FROM objects \t\t\tJOIN files ON objects.file_id_ext = "       \
    "files.file_id \t\t\tJOIN roles ON objects.role_id_ext = roles.role_id \t\t\tWHERE flags < 8 AND " \
    "\t\t\trole_id_ext IN (SELECT role_id FROM roles WHERE rolename = "
// The head leaves the role comparison open, so each statement supplies the role and the closing
// parenthesis, then this tail adds the validity test and the name order.
#define QK_GENERIC_TAIL QK_VALID " \t\t\tORDER BY name ASC"

// The role name is the one bound "%s" value; the embedded tabs are only whitespace in the
// statement.
const char *const kGeneric = QK_GENERIC_HEAD "'%s') AND \t\t\t" QK_GENERIC_TAIL;
// Object files whose names end in "~", such as "foo~".
const char *const kAudio = QK_GENERIC_HEAD "'object') AND \t\t\tname LIKE '%%~' AND \t\t\t" QK_GENERIC_TAIL;
// Object files whose names start with "stage.".
const char *const kStage = QK_GENERIC_HEAD "'object') AND \t\t\tname LIKE 'stage.%%' AND \t\t\t" QK_GENERIC_TAIL;

// Runs a fixed statement; -1 without a database.
long run(t_object **result, const char *sql)
{
    t_object *db = browser_filedb();
    if (!db)
        return -1;
    return db_query(db, result, sql);
}

// The position of a row in kKinds is the index that statement() reads, so the fixed numbers the
// kind functions pass, bpatchers 1 through qvrlux 9, must follow this order.
struct KindRow {
    const char *name;
    const char *label;
    t_querykind_fn fn;
    const char *sql; // the statement its function runs
};

// There are ten rows; querykind_init translates each label with gensym_tr.
const KindRow kKinds[] = {
    {"patcher", "Patchers", querykind_generic, kGeneric},
    {"bpatchers", "Bpatchers", querykind_bpatchers, QK_TAGGED("bpatcher")},
    {"abstractions", "Abstractions", querykind_abstractions, QK_TAGGED("abstraction")},
    {"pfft_abstractions", "pfft~ Abstractions", querykind_pfft, QK_TAGGED("pfft")},
    {"poly_abstractions", "poly~ Abstractions", querykind_poly, QK_TAGGED("poly")},
    {"midi_abstractions", "MIDI Abstractions", querykind_midi, QK_TAGGEDABSTRACTION("midi")},
    {"vog_abstractions", "Audio Abstractions", querykind_vog, QK_TAGGEDABSTRACTION("vog")},
    {"qvr_abstractions", "Quiver Abstractions", querykind_quiver, QK_TAGGEDABSTRACTION("quiver")},
    {"dsp_lux", "lux~ Patchers", querykind_dsplux, QK_LUX("dsp")},
    {"qvr_lux", "qvr.lux Patchers", querykind_qvrlux, QK_LUX("quiver")},
};

// The statement of the kind at a list position.
const char *statement(size_t index) { return kKinds[index].sql; }

// A new array of the symbols, or null when empty.
t_symbol **symbols_copy(const std::vector<t_symbol *> &v)
{
    // An empty vector gives null rather than a zero-size block, and a failed allocation also gives
    // null. Otherwise the caller owns the block.
    if (v.empty())
        return nullptr;
    auto **out = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(v.size() * sizeof(t_symbol *))));
    if (out)
        for (size_t i = 0; i < v.size(); i++)
            out[i] = v[i];
    return out;
}

// Each row's first field, and its second when asked for, as symbols (a missing field is the empty
// symbol). Rows are read a record at a time: one message per row rather than one per field.
void read_rows(t_object *result, std::vector<t_symbol *> *first, std::vector<t_symbol *> *second)
{
    // The result is reset first, so rows are read from the beginning. The field count keeps rec[1]
    // from being read on a one-column result. Rows are appended, which lets querykind_getdragfiles
    // gather rows from several queries into one vector.
    long fields = db_result_numfields(result);
    db_result_reset(result);
    while (char **rec = db_result_nextrecord(result)) {
        if (first)
            first->push_back(gensym(fields > 0 && rec[0] ? rec[0] : ""));
        if (second)
            second->push_back(gensym(fields > 1 && rec[1] ? rec[1] : ""));
    }
}

} // namespace

void querykind_initclass(void)
{
    // Repeated calls do nothing, so the class is registered only once.
    if (s_querykind_class)
        return;
    t_noxclass *c = class_new("querykind", nox_kernel_internal::as_method(querykind_new),
                              nox_kernel_internal::as_method(querykind_free), sizeof(t_querykind), nullptr, 0);
    class_addmethod(c, nox_kernel_internal::as_method(querykind_execute), "execute", atomtype_private, 0);
    class_addmethod(c, nox_kernel_internal::as_method(querykind_getlabel), "getlabel", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    s_querykind_class = c;
}

// The class is ensured before allocation, so the constructor can be called without
// querykind_initclass first. An allocation failure gives null.
t_querykind *querykind_new(t_symbol *name, t_symbol *label, t_querykind_fn fn, void *extra)
{
    querykind_initclass();
    auto *x = static_cast<t_querykind *>(object_alloc(s_querykind_class));
    if (!x)
        return nullptr;
    x->name = name;
    x->label = label;
    x->queryfn = fn;
    x->extra = extra;
    return x;
}

// Nothing is released: the name and label are interned symbols, and extra is never touched.
void querykind_free(t_querykind *) {}

// A fresh list is created even without a database, but it is then left empty. A null list pointer
// only ensures the class. The caller frees the list, as querykind_dogeneric does.
void querykind_init(t_linklist **list)
{
    querykind_initclass();
    if (!list)
        return;
    *list = linklist_new();
    if (!*list || !browser_filedb())
        return;
    for (const KindRow &k : kKinds)
        if (t_querykind *q = querykind_new(gensym(k.name), gensym_tr(k.label), k.fn, nullptr))
            linklist_append(*list, q);
}

// count is required. When the query fails or there is no function, count is 0 and names and roles
// are untouched. Second fields are read only when roles is wanted. With zero rows the arrays are
// also left untouched, and otherwise the caller owns them.
void querykind_execute(t_querykind *x, long *count, t_symbol ***names, t_symbol ***roles)
{
    if (!count)
        return;
    t_object *result = nullptr;
    long err = x && x->queryfn ? x->queryfn(x, &result) : -1;
    if (err) {
        *count = 0;
        if (result)
            object_free(result);
        return;
    }
    std::vector<t_symbol *> name, role;
    if (result)
        read_rows(result, &name, roles ? &role : nullptr);
    long n = static_cast<long>(name.size());
    *count = n;
    if (n > 0) {
        if (names)
            *names = symbols_copy(name);
        if (roles)
            *roles = symbols_copy(role);
    }
    if (result)
        object_free(result);
}

void querykind_getlabel(t_querykind *x, t_symbol **label)
{
    if (x && label)
        *label = x->label;
}

// Used as the comparison for linklist_findfirst; it returns 1 only when the kind's name is the
// same symbol pointer.
long querykind_findbyname(t_querykind *x, t_symbol *name) { return x && x->name == name; }

// With lookup set, a kind named like rolename runs its own query, so "bpatchers" runs the tagged
// statement instead of the role query. Anything not found falls through to the generic role query.
// The "patcher" kind's function calls back with lookup 0, so this never recurses.
long querykind_dogeneric(t_object **result, const char *rolename, long lookup)
{
    t_object *db = browser_filedb();
    if (!db)
        return -1;
    // A null role name is queried as the empty string.
    if (!rolename)
        rolename = "";
    if (lookup) {
        t_linklist *kinds = nullptr;
        querykind_init(&kinds);
        t_querykind *found = nullptr;
        if (kinds) {
            linklist_findfirst(kinds, reinterpret_cast<void **>(&found),
                               reinterpret_cast<t_linklist_cmpfn>(querykind_findbyname), gensym(rolename));
            // The kind is used before the list (and it) go.
            long err = 0;
            bool ran = false;
            if (found && found->queryfn) {
                err = found->queryfn(found, result);
                ran = true;
            }
            object_free(kinds);
            if (ran)
                return err;
        }
    }
    return db_query(db, result, kGeneric, rolename);
}

// Asks the drag services which roles the target takes, queries each role with kind lookup, and
// pairs every name found with that inquiry's message. For two inquiries giving 3 and 2 names with
// messages m1 and m2, count is 5 and the messages are m1 m1 m1 m2 m2. The return value is 0 on
// every path, and the middle argument is unused.
long querykind_getdragfiles(t_object *target, long, long *count, t_symbol ***names, t_symbol ***messages)
{
    const t_jpatcher_dragservices *svc = jpatcher_getdragservices();
    // Without a target, services or an inquiry list, the call returns with count, names and
    // messages left untouched.
    if (!target || !svc || !svc->inquire)
        return 0;
    t_linklist *list = nullptr;
    svc->inquire(target, &list);
    if (!list)
        return 0;
    std::vector<t_symbol *> name, message;
    t_atom_long pairs = linklist_getsize(list);
    for (t_atom_long i = 0; i < pairs; i++) {
        auto *rec = static_cast<t_jdrag_inquiry *>(linklist_getindex(list, i));
        if (!rec || !rec->role)
            continue;
        t_object *result = nullptr;
        if (querykind_dogeneric(&result, rec->role->name, 1) == 0 && result) {
            read_rows(result, &name, nullptr);
            // The message list is padded to the length of the name list, so each name added in
            // this pass gets this inquiry's message.
            message.resize(name.size(), rec->message);
        }
        if (result)
            object_free(result);
    }
    // The inquiry list goes back through the service's own free function, and only when one is
    // provided.
    if (svc->freeinquirylist)
        svc->freeinquirylist(list);
    if (count)
        *count = static_cast<long>(name.size());
    if (names)
        *names = symbols_copy(name);
    if (messages)
        *messages = symbols_copy(message);
    return 0;
}

long querykind_generic(t_querykind *x, t_object **result)
{
    // The kind's own name is used as the role, with lookup off, so the "patcher" kind can't find
    // itself again.
    return querykind_dogeneric(result, x && x->name ? x->name->name : "", 0);
}

// Each kind runs the row of kKinds at the same position; the numbers here must match that table.
long querykind_bpatchers(t_querykind *, t_object **result) { return run(result, statement(1)); }
long querykind_abstractions(t_querykind *, t_object **result) { return run(result, statement(2)); }
long querykind_pfft(t_querykind *, t_object **result) { return run(result, statement(3)); }
long querykind_poly(t_querykind *, t_object **result) { return run(result, statement(4)); }
long querykind_midi(t_querykind *, t_object **result) { return run(result, statement(5)); }
long querykind_vog(t_querykind *, t_object **result) { return run(result, statement(6)); }
long querykind_quiver(t_querykind *, t_object **result) { return run(result, statement(7)); }
long querykind_dsplux(t_querykind *, t_object **result) { return run(result, statement(8)); }
long querykind_qvrlux(t_querykind *, t_object **result) { return run(result, statement(9)); }

// Indexes 0 to 9 are the table rows, 10 is the audio statement, 11 is the stage statement, and any
// other index gives null.
const char *querykind_statement_internal(long index)
{
    if (index >= 0 && index < static_cast<long>(sizeof(kKinds) / sizeof(kKinds[0])))
        return statement(static_cast<size_t>(index));
    return index == 10 ? kAudio : index == 11 ? kStage : nullptr;
}
// The audio and stage kinds are not in kKinds, so querykind_init never lists them.
long querykind_audio(t_querykind *, t_object **result) { return run(result, kAudio); }
long querykind_stage(t_querykind *, t_object **result) { return run(result, kStage); }
