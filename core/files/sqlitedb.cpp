// The SQL database object: named connections shared by every object of one name, statements run
// under the connection's lock, results as text records, views, transactions, backup, and the
// JSON export and import of results.
#include "core/files/sqlitedb.h"

#include <sqlite3.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/files/db_statement.h"
#include "core/files/path.h"
#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/post.h"

using nox_kernel_internal::as_method;

namespace {

// ---- connections ------------------------------------------------------------------------------

// One open database. Every use of `db` holds `lock` (recursive, so a statement run while the same
// thread holds it for a transaction step cannot deadlock). Lock order: the registry's lock, then
// a connection's lock; never the other way round.
struct DbConnection {
    // Opened with SQLite's own full mutex too; the connection lock also keeps a statement and its
    // rows, and a transaction's steps, together.
    sqlite3 *db = nullptr;
    t_systhread_mutex lock = nullptr;
    // An empty name keeps the connection out of the registry, so no other object can share it.
    std::string name;        // the "@db" name; empty for a connection of its own
    int users = 0;           // objects using it (guarded by the registry's lock)
    // Counts nested start/end brackets; only the step from 0 to 1 sends BEGIN and only the step
    // back to 0 sends COMMIT.
    int txdepth = 0;         // open transaction brackets (guarded by `lock`)
    std::string filename;    // empty for an in-memory database
    // Taken from a counter that starts at 1 and only grows, so no two connections in one run share
    // a key in t_lastinsert.
    uint64_t serial = 0;     // tells connections apart in the per-thread insertion ids
};

std::mutex s_registry_lock;
std::map<std::string, DbConnection *> s_registry; // by "@db" name
// Source of the connection serials; read and bumped under the registry lock, but atomic as well.
std::atomic<uint64_t> s_serial{0};

// Each thread's last insertion on each connection, so a worker's getlastinsertid answers its own
// insertion even while other threads insert on the same connection.
thread_local std::unordered_map<uint64_t, int64_t> t_lastinsert;

// Holds the connection's lock for its scope, so every return or break still unlocks it.
class ConnLock {
public:
    explicit ConnLock(DbConnection *c) : c_(c) { systhread_mutex_lock(c_->lock); }
    ~ConnLock() { systhread_mutex_unlock(c_->lock); }
    ConnLock(const ConnLock &) = delete;
    ConnLock &operator=(const ConnLock &) = delete;

private:
    DbConnection *c_;
};

// Also takes a half-opened connection: after a failed open the handle may exist and must still be
// closed, and the lock freed.
void connection_close(DbConnection *c)
{
    if (c->db)
        sqlite3_close_v2(c->db);
    if (c->lock)
        systhread_mutex_free(c->lock);
    delete c;
}

// A name already in the registry returns the open connection with one more user, whatever file or
// rambased the later object asks for.
DbConnection *connection_open(const std::string &name, const std::string &filename, bool rambased)
{
    std::lock_guard<std::mutex> g(s_registry_lock);
    if (!name.empty()) {
        auto it = s_registry.find(name);
        if (it != s_registry.end()) {
            it->second->users++;
            return it->second;
        }
    }
    auto *c = new DbConnection;
    c->name = name;
    c->serial = ++s_serial;
    // An in-memory connection keeps no file name, which is what makes create_backup refuse it.
    c->filename = rambased ? std::string() : filename;
    systhread_mutex_new(&c->lock, SYSTHREAD_MUTEX_RECURSIVE);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const char *file = c->filename.empty() ? ":memory:" : c->filename.c_str();
    int rc = sqlite3_open_v2(file, &c->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        cpost("sqlite %s: cannot open \"%s\": %s\n", name.c_str(), file,
              c->db ? sqlite3_errmsg(c->db) : sqlite3_errstr(rc));
        connection_close(c);
        return nullptr;
    }
    // A database locked by another connection is retried for up to 5000 ms before a statement
    // fails with SQLITE_BUSY.
    sqlite3_busy_timeout(c->db, 5000);
    // Result codes are the primary codes, so callers compare against SQLITE_BUSY and the like
    // without masking.
    sqlite3_extended_result_codes(c->db, 0);
    c->users = 1;
    // The registry lock is held from the lookup until here, so two objects of one name cannot both
    // open a connection.
    if (!name.empty())
        s_registry[name] = c;
    return c;
}

void connection_release(DbConnection *c)
{
    if (!c)
        return;
    std::lock_guard<std::mutex> g(s_registry_lock);
    // Only the last user closes it; the name leaves the registry first, so no new object can pick
    // up a closing connection.
    if (--c->users > 0)
        return;
    if (!c->name.empty())
        s_registry.erase(c->name);
    connection_close(c);
}

// ---- records ----------------------------------------------------------------------------------

// The records of one query: a table of field pointers, a record's fields side by side (one per
// name), whose texts live in large shared blocks. Filling a result so costs a few allocations per
// many rows instead of one per field, and the arrays handed out by "nextrecord" stay valid until
// the result is cleared, refilled or freed.
struct ResultBody {
    // Column names; their count fixes the record width at the first record. cursor is the next
    // record "nextrecord" hands out.
    std::vector<std::string> names;
    size_t cursor = 0;

    ResultBody() = default;
    ResultBody(const ResultBody &) = delete;
    ResultBody &operator=(const ResultBody &) = delete;

    size_t count() const { return m_count; }

    // The fields of record r (null for an SQL NULL), or null for records without fields.
    char **record(size_t r) { return m_width ? m_fields.data() + r * m_width : nullptr; }

    // A new record of as many fields as there are names, all NULL, made the last.
    void add_record()
    {
        // The width is taken once, at the first record; names pushed afterwards do not widen later
        // records.
        if (m_count == 0)
            m_width = names.size();
        // New fields start null, which stands for SQL NULL.
        m_fields.resize(m_fields.size() + m_width, nullptr);
        ++m_count;
    }

    // Field i of the last record becomes a copy of the n bytes at t, terminated.
    void set_field(size_t i, const char *t, size_t n)
    {
        // Ignored when there is no record yet or i is beyond the width.
        if (m_count == 0 || i >= m_width)
            return;
        char *p = room(n + 1);
        memcpy(p, t, n);
        p[n] = 0;
        m_fields[(m_count - 1) * m_width + i] = p;
    }

    void clear()
    {
        m_fields.clear();
        m_blocks.clear();
        m_left = 0;
        m_count = m_width = 0;
        names.clear();
        cursor = 0;
    }
    // Clears this body, then swaps, so the storage moves without copying and other ends up empty;
    // the texts keep their addresses because only the block owners move.
    void take(ResultBody &other)
    {
        clear();
        names.swap(other.names);
        m_fields.swap(other.m_fields);
        m_blocks.swap(other.m_blocks);
        std::swap(m_next, other.m_next);
        std::swap(m_left, other.m_left);
        std::swap(m_count, other.m_count);
        std::swap(m_width, other.m_width);
        cursor = 0;
    }

private:
    // Texts are packed into 64 KiB blocks; a longer text gets a block of exactly its own size.
    static constexpr size_t k_block = 64 * 1024;

    char *room(size_t n)
    {
        // Example: with 100 bytes left and 200 needed, a new 64 KiB block is started and the 100
        // bytes stay unused.
        if (n > m_left) {
            const size_t size = n > k_block ? n : k_block;
            m_blocks.emplace_back(new char[size]);
            m_next = m_blocks.back().get();
            m_left = size;
        }
        char *p = m_next;
        m_next += n;
        m_left -= n;
        return p;
    }

    // m_count × m_width pointers, record by record: with width 3, field 1 of record 2 is at index
    // 7.
    std::vector<char *> m_fields;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char *m_next = nullptr;
    size_t m_left = 0;
    size_t m_count = 0, m_width = 0;
};

} // namespace

// ---- the records ------------------------------------------------------------------------------

typedef struct _sqlite_result {
    t_object ob;
    // Owned: made by sqlite_result_new and deleted by sqlite_result_free.
    ResultBody *body;
} t_sqlite_result;

typedef struct _sqlite_view t_sqlite_view;

typedef struct _sqlite {
    t_object ob;
    // Levels above 0 post each statement before it runs.
    t_atom_long log; // read and written atomically (statements log from any thread)
    t_atom_long rambased;
    t_symbol *filename;
    t_symbol *db;
    t_atom_long changenotification;
    DbConnection *conn;
    // Made in sqlite_new and deleted in sqlite_free; views on it are freed along with the database
    // object.
    std::vector<t_sqlite_view *> *views; // guarded by the connection's lock
} t_sqlite;

struct _sqlite_view {
    t_object ob;
    t_symbol *query;
    // Set by sqlite_createview; a view made any other way has no owner and gives no result.
    t_sqlite *owner; // null once the database object is gone
};

namespace {

t_noxclass *s_result_class = nullptr;
t_noxclass *s_db_class = nullptr;
t_noxclass *s_view_class = nullptr;

t_symbol *sym_result() { return gensym("sqlite_result"); }

t_sqlite_result *as_result(t_object *o)
{
    // The class name is checked, so a result variable holding any other kind of object is not
    // treated as records.
    return o && object_classname(o) == sym_result() ? reinterpret_cast<t_sqlite_result *>(o) : nullptr;
}

void *sqlite_result_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<t_sqlite_result *>(object_alloc(s_result_class));
    if (x)
        x->body = new ResultBody;
    return x;
}

void sqlite_result_free(t_sqlite_result *x)
{
    delete x->body;
    x->body = nullptr;
}

long sqlite_result_numrecords(t_sqlite_result *x) { return static_cast<long>(x->body->count()); }

long sqlite_result_numfields(t_sqlite_result *x) { return static_cast<long>(x->body->names.size()); }

char **sqlite_result_nextrecord(t_sqlite_result *x)
{
    ResultBody *b = x->body;
    // Null once every record has been handed out; "reset" starts again from the first.
    if (b->cursor >= b->count())
        return nullptr;
    return b->record(b->cursor++);
}

const char *sqlite_result_fieldnamebyindex(t_sqlite_result *x, long index)
{
    ResultBody *b = x->body;
    if (index < 0 || static_cast<size_t>(index) >= b->names.size())
        return nullptr;
    return b->names[static_cast<size_t>(index)].c_str();
}

const char *sqlite_result_valuebyindex(t_sqlite_result *x, long record, long field)
{
    ResultBody *b = x->body;
    if (record < 0 || field < 0 || static_cast<size_t>(record) >= b->count() ||
        static_cast<size_t>(field) >= b->names.size())
        return nullptr;
    char **r = b->record(static_cast<size_t>(record));
    // Null for an SQL NULL and for records without fields.
    return r ? r[static_cast<size_t>(field)] : nullptr;
}

long sqlite_result_reset(t_sqlite_result *x)
{
    x->body->cursor = 0;
    return 0;
}

long sqlite_result_clear(t_sqlite_result *x)
{
    x->body->clear();
    return 0;
}

// -- export and import: {"fields": [names], "records": [{name: text or null, ...}, ...]} --

// The text a JSON value read back stands for (the reader turns some texts into separators and
// dollar arguments; they are turned back here).
bool atom_to_field(const t_atom *a, std::string &out)
{
    char buf[64];
    switch (atom_gettype(a)) {
    case atomtype_none: return false;
    // Numbers are written back as text: 42 gives "42", and a float keeps all 17 significant
    // digits.
    case atomtype_long: snprintf(buf, sizeof buf, "%" PRId64, static_cast<int64_t>(atom_getlong(a))); out = buf; return true;
    case atomtype_float: snprintf(buf, sizeof buf, "%.17g", atom_getfloat(a)); out = buf; return true;
    case atomtype_sym: out = atom_getsym(a)->name; return true;
    case atomtype_semicolon: out = ";"; return true;
    case atomtype_comma: out = ","; return true;
    // A dollar argument becomes "$" and its number, e.g. "$1".
    case atomtype_dollar: snprintf(buf, sizeof buf, "$%" PRId64, static_cast<int64_t>(a->value.w_long)); out = buf; return true;
    case atomtype_dollsym: out = std::string("$") + (a->value.w_sym ? a->value.w_sym->name : ""); return true;
    case atomtype_obj: {
        t_object *o = static_cast<t_object *>(atom_getobj(a));
        // Only string objects stand for a text; any other object is not a field value.
        if (o && object_classname(o) == gensym("string")) {
            const char *t = string_getptr(reinterpret_cast<t_string *>(o));
            out = t ? t : "";
            return true;
        }
        return false;
    }
    default: return false;
    }
}

// Writes the text to the file through a temporary file beside it, so a failed write keeps the
// old file.
bool write_file_replacing(const std::string &file, const char *text, size_t length)
{
    std::string tmp = file + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(text, 1, length, f) == length;
    // The close result counts too, since buffered bytes may only fail to reach the disk when the
    // file is closed.
    ok = (fclose(f) == 0) && ok;
    if (ok)
        ok = rename(tmp.c_str(), file.c_str()) == 0;
    if (!ok)
        remove(tmp.c_str());
    return ok;
}

long sqlite_result_export(t_sqlite_result *x, t_symbol *file)
{
    if (!file || !*file->name) {
        object_error(&x->ob, "export: no file name");
        return -1;
    }
    std::string path = sqlite_systemfilename(file->name);
    t_jsonwriter *w = jsonwriter_new();
    if (!w)
        return -1;
    ResultBody *b = x->body;
    // The layout is written by hand; field names and values go through writestring so they are
    // quoted as JSON strings.
    jsonwriter_write(w, "{\n\t\"fields\" : [ ");
    for (size_t i = 0; i < b->names.size(); i++) {
        if (i)
            jsonwriter_write(w, ", ");
        jsonwriter_writestring(w, b->names[i].c_str());
    }
    jsonwriter_write(w, " ],\n\t\"records\" : [");
    for (size_t r = 0; r < b->count(); r++) {
        char **rec = b->record(r);
        jsonwriter_write(w, r ? ",\n\t\t{ " : "\n\t\t{ ");
        for (size_t i = 0; i < b->names.size(); i++) {
            if (i)
                jsonwriter_write(w, ", ");
            jsonwriter_writestring(w, b->names[i].c_str());
            jsonwriter_write(w, " : ");
            // A NULL field is written as JSON null.
            const char *v = rec ? rec[i] : nullptr;
            if (v)
                jsonwriter_writestring(w, v);
            else
                jsonwriter_write(w, "null");
        }
        jsonwriter_write(w, " }");
    }
    // With no records the array closes on the same line: "[ ]".
    jsonwriter_write(w, b->count() == 0 ? " ]\n}\n" : "\n\t]\n}\n");
    t_handle h = nullptr;
    long err = -1;
    // The file is written only when the writer gave a non-empty text.
    if (jsonwriter_getoutput(w, &h) == 0 && h && *h) {
        if (write_file_replacing(path, *h, strlen(*h)))
            err = 0;
        else
            object_error(&x->ob, "export: cannot write \"%s\"", path.c_str());
    }
    object_free(w);
    return err;
}

bool read_whole_file(const std::string &path, std::string &out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

long sqlite_result_import(t_sqlite_result *x, t_symbol *file)
{
    if (!file || !*file->name) {
        object_error(&x->ob, "import: no file name");
        return -1;
    }
    std::string path = sqlite_systemfilename(file->name);
    std::string text;
    if (!read_whole_file(path, text)) {
        object_error(&x->ob, "import: cannot read \"%s\"", path.c_str());
        return -1;
    }
    t_jsonreader *r = jsonreader_new();
    if (!r)
        return -1;
    t_atom top;
    atom_setlong(&top, 0);
    // top starts as a long, so it is an object only when the parser made one.
    long err = jsonreader_parse_len(r, text.c_str(), static_cast<t_atom_long>(text.size()), &top);
    object_free(r);
    t_dictionary *d = nullptr;
    if (err == 0 && atom_gettype(&top) == atomtype_obj)
        d = static_cast<t_dictionary *>(atom_getobj(&top));
    // A top value that is not a dictionary is freed before the error.
    if (!d || object_classname(d) != gensym("dictionary")) {
        if (atom_gettype(&top) == atomtype_obj && atom_getobj(&top))
            object_free(atom_getobj(&top));
        object_error(&x->ob, "import: \"%s\" is not a file of records", path.c_str());
        return -1;
    }
    // The records are built in a separate body, so a failed import leaves the object's current
    // records as they were.
    ResultBody fresh;
    t_object *fields = nullptr;
    // The "fields" list is optional; a name that cannot be read as text becomes the empty name.
    if (dictionary_getatomarray(d, gensym("fields"), &fields) == 0 && fields) {
        long n = 0;
        t_atom *av = nullptr;
        atomarray_getatoms(reinterpret_cast<t_atomarray *>(fields), &n, &av);
        for (long i = 0; i < n; i++) {
            std::string name;
            atom_to_field(av + i, name);
            fresh.names.push_back(name);
        }
    }
    t_object *records = nullptr;
    // The "records" list is required; a record that is not a dictionary fails the whole import.
    bool ok = dictionary_getatomarray(d, gensym("records"), &records) == 0 && records;
    if (ok) {
        long n = 0;
        t_atom *av = nullptr;
        atomarray_getatoms(reinterpret_cast<t_atomarray *>(records), &n, &av);
        for (long i = 0; i < n && ok; i++) {
            auto *rec = static_cast<t_dictionary *>(atom_getobj(av + i));
            if (atom_gettype(av + i) != atomtype_obj || !rec || object_classname(rec) != gensym("dictionary")) {
                ok = false;
                break;
            }
            // Later records are read by the first record's keys: their extra keys are dropped and
            // missing keys stay NULL.
            if (fresh.names.empty() && i == 0) { // no field list: the first record's keys, in order
                long kc = 0;
                t_symbol **keys = nullptr;
                if (dictionary_getkeys_ordered(rec, &kc, &keys) == 0) {
                    for (long k = 0; k < kc; k++)
                        fresh.names.push_back(keys[k]->name);
                    dictionary_freekeys(rec, kc, keys);
                }
            }
            fresh.add_record();
            for (size_t f = 0; f < fresh.names.size(); f++) {
                t_atom a;
                std::string v;
                // A field is set only when its key is there and can be read as text; otherwise it
                // stays NULL.
                if (dictionary_getatom(rec, gensym(fresh.names[f].c_str()), &a) == 0 && atom_to_field(&a, v))
                    fresh.set_field(f, v.data(), v.size());
            }
        }
    }
    object_free(d);
    if (!ok) {
        object_error(&x->ob, "import: \"%s\" is not a file of records", path.c_str());
        return -1;
    }
    // Only a successful import replaces the records, and the cursor starts again at the first.
    x->body->take(fresh);
    return 0;
}

// ---- the database object ------------------------------------------------------------------------

t_atom_long log_level(t_sqlite *x) { return __atomic_load_n(&x->log, __ATOMIC_RELAXED); }

t_noxerr sqlite_log_get(t_sqlite *x, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    if (!ac || !av || atom_alloc(ac, av, &alloc))
        return NOX_ERR_OUT_OF_MEM;
    *ac = 1;
    atom_setlong(*av, log_level(x));
    return NOX_ERR_NONE;
}

t_noxerr sqlite_log_set(t_sqlite *x, void *, long ac, t_atom *av)
{
    if (ac > 0 && av)
        __atomic_store_n(&x->log, atom_getlong(av), __ATOMIC_RELAXED);
    return NOX_ERR_NONE;
}

const char *db_name(t_sqlite *x) { return x->conn && !x->conn->name.empty() ? x->conn->name.c_str() : "(unnamed)"; }

// Hands the records to the result variable: reuses the result it holds, else makes one.
void deliver(t_object **result, ResultBody &rows)
{
    // A result variable holding a sqlite_result is refilled in place; otherwise a new one is made
    // and stored there.
    t_sqlite_result *r = as_result(*result);
    if (!r) {
        r = static_cast<t_sqlite_result *>(sqlite_result_new(nullptr, 0, nullptr));
        if (!r)
            return;
        *result = &r->ob;
    }
    r->body->take(rows);
}

bool bind_all(sqlite3_stmt *st, const std::vector<DbBind> &binds)
{
    for (size_t i = 0; i < binds.size(); i++) {
        // SQLite numbers parameters from 1: binds[0] fills ?1.
        int at = static_cast<int>(i) + 1;
        const DbBind &b = binds[i];
        int rc = SQLITE_OK;
        switch (b.kind) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the DbBind need not outlive the
        // statement.
        case DbBind::Text: rc = sqlite3_bind_text(st, at, b.text.data(), static_cast<int>(b.text.size()), SQLITE_TRANSIENT); break;
        case DbBind::Integer: rc = sqlite3_bind_int64(st, at, b.integer); break;
        case DbBind::Real: rc = sqlite3_bind_double(st, at, b.real); break;
        case DbBind::Null: rc = sqlite3_bind_null(st, at); break;
        }
        // The first bind that fails refuses the statement.
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

// Runs the statements of `sql` in turn (a bound statement must be a single one). The rows of the
// last statement that returns columns go to the result variable. Answers 0, an SQLite result
// code, or -1 when the statement is refused.
long run_statement(t_sqlite *x, const char *sql, const std::vector<DbBind> &binds, const char *shown,
                   t_object **result, bool silent)
{
    DbConnection *c = x->conn;
    if (!c || !sql)
        return -1;
    // The log shows the given text, not the SQL that is run.
    if (!silent && log_level(x) > 0)
        cpost("sqlite %s: %s\n", db_name(x), shown);
    ResultBody rows;
    long err = 0;
    {
        ConnLock lock(c);
        // The connection's insertion id is read before and after, so a change shows that this call
        // inserted a row.
        int64_t before = sqlite3_last_insert_rowid(c->db);
        const char *tail = sql;
        bool first = true;
        while (tail && *tail) {
            sqlite3_stmt *st = nullptr;
            const char *next = nullptr;
            // Prepares one statement; next points past it to the rest of the text.
            int rc = sqlite3_prepare_v2(c->db, tail, -1, &st, &next);
            if (rc != SQLITE_OK) {
                cpost("sqlite %s: %s in \"%s\"\n", db_name(x), sqlite3_errmsg(c->db), shown);
                err = rc;
                break;
            }
            tail = next;
            if (!st)
                continue; // only blanks or comments
            if (!binds.empty()) {
                // Values belong to one statement: anything after it is refused, not run.
                sqlite3_stmt *more = nullptr;
                // The rest of the text is prepared without running it: a second statement, or text
                // that does not compile, counts as extra.
                int mrc = tail && *tail ? sqlite3_prepare_v2(c->db, tail, -1, &more, nullptr) : SQLITE_OK;
                bool extra = mrc != SQLITE_OK || more;
                sqlite3_finalize(more);
                // Example: "INSERT …; SELECT 1" with values is refused before anything runs.
                if (!first || extra || !bind_all(st, binds)) {
                    cpost("sqlite %s: statement refused: values go with one statement only (\"%s\")\n",
                          db_name(x), shown);
                    sqlite3_finalize(st);
                    err = -1;
                    break;
                }
                // A null tail ends the loop after this one statement.
                tail = nullptr;
            }
            first = false;
            int ncol = sqlite3_column_count(st);
            // Each statement that returns columns starts the rows again, so the last such
            // statement's rows are delivered; statements without columns leave them as they are.
            if (ncol > 0 && result) {
                rows.clear();
                for (int i = 0; i < ncol; i++) {
                    const char *n = sqlite3_column_name(st, i);
                    rows.names.push_back(n ? n : "");
                }
            }
            // Statements without columns, or run without a result variable, are still stepped to
            // the end so they take effect.
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                if (!result || ncol <= 0)
                    continue;
                rows.add_record();
                for (int i = 0; i < ncol; i++) {
                    // sqlite3_column_text turns numbers into text; a NULL gives null and the field
                    // stays NULL. The length is read after the text, as SQLite requires.
                    const unsigned char *t = sqlite3_column_text(st, i);
                    if (t)
                        rows.set_field(static_cast<size_t>(i), reinterpret_cast<const char *>(t),
                                       static_cast<size_t>(sqlite3_column_bytes(st, i)));
                }
            }
            // An error stops the remaining statements; those already run keep their effect unless
            // a transaction is rolled back.
            if (rc != SQLITE_DONE) {
                cpost("sqlite %s: %s in \"%s\"\n", db_name(x), sqlite3_errmsg(c->db), shown);
                err = rc;
                sqlite3_finalize(st);
                break;
            }
            sqlite3_finalize(st);
        }
        // Kept only when this call inserted, per thread and connection, so a later getlastinsertid
        // on this thread answers its own insertion.
        int64_t after = sqlite3_last_insert_rowid(c->db);
        if (after != before)
            t_lastinsert[c->serial] = after;
    }
    if (result) {
        // On error a result held by the variable is freed and the variable set to null, so no
        // partial rows are delivered.
        if (err) {
            if (t_sqlite_result *r = as_result(*result)) {
                object_free(&r->ob);
                *result = nullptr;
            }
        } else {
            deliver(result, rows);
        }
    }
    return err;
}

long sqlite_execstring(t_sqlite *x, const char *text, t_object **result)
{
    return run_statement(x, text, {}, text ? text : "", result, false);
}

// The database interface's road: a statement whose values are bound. `silent` leaves it out of
// the statement log without touching the shared "log" attribute.
long sqlite_execbound(t_sqlite *x, const DbStatement *st, t_object **result, long silent)
{
    if (!st)
        return -1;
    return run_statement(x, st->sql.c_str(), st->binds, st->text.c_str(), result, silent != 0);
}

long sqlite_getlastinsertid(t_sqlite *x)
{
    DbConnection *c = x->conn;
    if (!c)
        return 0;
    // The thread's own last insertion comes first; a thread that never inserted here gets the
    // connection's value.
    auto it = t_lastinsert.find(c->serial);
    if (it != t_lastinsert.end())
        return static_cast<long>(it->second);
    ConnLock lock(c);
    return static_cast<long>(sqlite3_last_insert_rowid(c->db));
}

// Silent and without a result variable: used for BEGIN and COMMIT.
long exec_plain(t_sqlite *x, const char *sql) { return run_statement(x, sql, {}, sql, nullptr, true); }

// Transaction brackets nest: the outermost start begins, the matching end commits. Statements
// that other threads send meanwhile join the open transaction (one connection, one transaction).
long sqlite_starttransaction(t_sqlite *x)
{
    DbConnection *c = x->conn;
    if (!c)
        return -1;
    ConnLock lock(c);
    // An inner start only deepens the count and sends nothing.
    if (c->txdepth > 0) {
        c->txdepth++;
        return 0;
    }
    // The lock is recursive, so run_statement can take it again while this function holds it.
    long err = exec_plain(x, "BEGIN");
    if (!err)
        c->txdepth = 1;
    return err;
}

long sqlite_endtransaction(t_sqlite *x)
{
    DbConnection *c = x->conn;
    if (!c)
        return -1;
    ConnLock lock(c);
    // An end with no open bracket answers -1.
    if (c->txdepth <= 0)
        return -1;
    // Example: depth 2 becomes 1 and answers 0; depth 1 becomes 0 and sends COMMIT, whose code is
    // the answer.
    if (--c->txdepth > 0)
        return 0;
    return exec_plain(x, "COMMIT");
}

// Writes out what is pending: an open transaction is committed and opened again.
long sqlite_flush(t_sqlite *x)
{
    DbConnection *c = x->conn;
    if (!c)
        return -1;
    ConnLock lock(c);
    long err = 0;
    // A failed COMMIT sets the depth to 0, so later ends are refused instead of sending COMMIT
    // again.
    if (c->txdepth > 0) {
        err = exec_plain(x, "COMMIT");
        if (!err)
            err = exec_plain(x, "BEGIN");
        else
            c->txdepth = 0;
    }
    // Writes the connection's dirty cached pages to the file.
    sqlite3_db_cacheflush(c->db);
    return err;
}

// Copies the database, with SQLite's backup interface, to "<file>.backup" beside its file (through
// a temporary file, so a failed copy keeps the previous backup).
long sqlite_create_backup(t_sqlite *x)
{
    DbConnection *c = x->conn;
    // In-memory databases have no file to copy beside.
    if (!c || c->filename.empty()) {
        cpost("sqlite %s: create_backup: the database has no file\n", db_name(x));
        return -1;
    }
    std::string target = c->filename + ".backup";
    std::string tmp = target + ".tmp";
    sqlite3 *out = nullptr;
    // The handle is closed even after a failed open, and the partial file removed.
    if (sqlite3_open_v2(tmp.c_str(), &out, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        cpost("sqlite %s: create_backup: cannot open \"%s\"\n", db_name(x), tmp.c_str());
        sqlite3_close_v2(out);
        remove(tmp.c_str());
        return -1;
    }
    int rc;
    {
        ConnLock lock(c);
        sqlite3_backup *b = sqlite3_backup_init(out, "main", c->db, "main");
        // A step of -1 copies every page at once, under the lock, so the object's own statements
        // cannot change the database midway.
        rc = b ? sqlite3_backup_step(b, -1) : sqlite3_errcode(out);
        if (b)
            sqlite3_backup_finish(b);
    }
    sqlite3_close_v2(out);
    if (rc != SQLITE_DONE || rename(tmp.c_str(), target.c_str()) != 0) {
        cpost("sqlite %s: create_backup: cannot write \"%s\"\n", db_name(x), target.c_str());
        remove(tmp.c_str());
        // A failed rename answers -1; a failed copy answers SQLite's code.
        return rc == SQLITE_DONE ? -1 : rc;
    }
    return 0;
}

// ---- views ------------------------------------------------------------------------------------

void *sqlite_view_new(t_symbol *, long, t_atom *)
{
    auto *v = static_cast<t_sqlite_view *>(object_alloc(s_view_class));
    if (v) {
        v->query = nullptr;
        v->owner = nullptr;
    }
    return v;
}

// Removes the view from its owner's list under the lock and clears owner, so the view no longer
// runs statements.
void view_detach(t_sqlite_view *v)
{
    t_sqlite *x = v->owner;
    if (!x || !x->conn)
        return;
    ConnLock lock(x->conn);
    auto &list = *x->views;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == v) {
            list.erase(it);
            break;
        }
    v->owner = nullptr;
}

void sqlite_view_free(t_sqlite_view *v) { view_detach(v); }

long sqlite_view_getresult(t_sqlite_view *v, t_object **result)
{
    if (!result)
        return -1;
    // A view with no owner or no query frees any result the variable holds and answers -1.
    if (!v->owner || !v->query || !*v->query->name) {
        if (t_sqlite_result *r = as_result(*result)) {
            object_free(&r->ob);
            *result = nullptr;
        }
        return -1;
    }
    // Runs on the owner's connection and is logged like execstring.
    return run_statement(v->owner, v->query->name, {}, v->query->name, result, false);
}

t_object *sqlite_createview(t_sqlite *x, t_symbol *query)
{
    auto *v = static_cast<t_sqlite_view *>(sqlite_view_new(nullptr, 0, nullptr));
    if (!v)
        return nullptr;
    v->query = query;
    v->owner = x;
    if (x->conn) {
        ConnLock lock(x->conn);
        // Listed so the database object frees its views when it goes.
        x->views->push_back(v);
    }
    return &v->ob;
}

long sqlite_removeview(t_sqlite *x, t_object *view)
{
    // Only a view of this database is freed; freeing it takes it off the list through
    // sqlite_view_free.
    if (!view || object_classname(view) != gensym("sqlite_view"))
        return -1;
    auto *v = reinterpret_cast<t_sqlite_view *>(view);
    if (v->owner != x)
        return -1;
    object_free(view);
    return 0;
}

// ---- creation -----------------------------------------------------------------------------------

void *sqlite_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_sqlite *>(object_alloc(s_db_class));
    if (!x)
        return nullptr;
    // Defaults are set before the creation arguments, so attributes given there override them.
    x->log = 0;
    x->rambased = 0;
    x->filename = nullptr;
    x->db = nullptr;
    x->changenotification = 0;
    x->conn = nullptr;
    x->views = new std::vector<t_sqlite_view *>;
    attr_args_process(x, static_cast<short>(argc), argv);
    // Without a db name the object gets a connection of its own.
    std::string name = x->db ? x->db->name : "";
    std::string file = x->filename ? x->filename->name : "";
    x->conn = connection_open(name, file, x->rambased != 0);
    // On failure conn is null, so sqlite_free frees the views list and releases nothing.
    if (!x->conn) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void sqlite_free(t_sqlite *x)
{
    if (x->views) {
        // The views go with their database.
        std::vector<t_sqlite_view *> views;
        if (x->conn) {
            ConnLock lock(x->conn);
            views.swap(*x->views);
        }
        for (t_sqlite_view *v : views) {
            v->owner = nullptr;
            object_free(v);
        }
        delete x->views;
        x->views = nullptr;
    }
    // Released last, after the views that use the connection are gone.
    connection_release(x->conn);
    x->conn = nullptr;
}

} // namespace

std::string sqlite_systemfilename(const char *name)
{
    if (!name)
        return std::string();
    char out[MAX_PATH_CHARS];
    // Names too long for the buffer, or that fail to convert to boot-relative slash style, are
    // returned as given.
    if (strlen(name) < MAX_PATH_CHARS && path_nameconform(name, out, PATH_STYLE_SLASH, PATH_TYPE_BOOT) == 0 && *out)
        return out;
    return name;
}

void sqlite_initclass(void)
{
    // Classes are made only once; later calls return at once.
    if (s_db_class)
        return;
    t_symbol *nobox = gensym("nobox");

    t_noxclass *r = class_new("sqlite_result", as_method(sqlite_result_new), as_method(sqlite_result_free),
                              sizeof(t_sqlite_result), nullptr, atomtype_gimme, 0);
    class_addmethod(r, as_method(sqlite_result_numrecords), "numrecords", atomtype_private, 0);
    class_addmethod(r, as_method(sqlite_result_nextrecord), "nextrecord", atomtype_private, 0);
    class_addmethod(r, as_method(sqlite_result_numfields), "numfields", atomtype_private, 0);
    class_addmethod(r, as_method(sqlite_result_fieldnamebyindex), "fieldnamebyindex", atomtype_private, 0);
    class_addmethod(r, as_method(sqlite_result_valuebyindex), "valuebyindex", atomtype_private, 0);
    class_addmethod(r, as_method(sqlite_result_reset), "reset", atomtype_private, 0);
    class_addmethod(r, as_method(sqlite_result_clear), "clear", atomtype_private, 0);
    class_addmethod(r, as_method(sqlite_result_export), "export", atomtype_sym, 0);
    class_addmethod(r, as_method(sqlite_result_import), "import", atomtype_sym, 0);
    class_register(nobox, r);
    s_result_class = r;

    t_noxclass *v = class_new("sqlite_view", as_method(sqlite_view_new), as_method(sqlite_view_free),
                              sizeof(t_sqlite_view), nullptr, atomtype_gimme, 0);
    class_addmethod(v, as_method(sqlite_view_getresult), "getresult", atomtype_private, 0);
    class_addattr(v, attr_offset_new("query", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_sqlite_view, query)));
    class_register(nobox, v);
    s_view_class = v;

    t_noxclass *c = class_new("sqlite", as_method(sqlite_new), as_method(sqlite_free), sizeof(t_sqlite), nullptr,
                              atomtype_gimme, 0);
    class_addmethod(c, as_method(sqlite_execstring), "execstring", atomtype_private, 0);
    class_addmethod(c, as_method(sqlite_execbound), "execbound", atomtype_private, 0);
    class_addmethod(c, as_method(sqlite_getlastinsertid), "getlastinsertid", atomtype_private, 0);
    class_addmethod(c, as_method(sqlite_starttransaction), "starttransaction", atomtype_private, 0);
    class_addmethod(c, as_method(sqlite_endtransaction), "endtransaction", atomtype_private, 0);
    class_addmethod(c, as_method(sqlite_flush), "flush", atomtype_private, 0);
    class_addmethod(c, as_method(sqlite_create_backup), "create_backup", atomtype_private, 0);
    class_addmethod(c, as_method(sqlite_createview), "createview", atomtype_private, 0);
    class_addmethod(c, as_method(sqlite_removeview), "removeview", atomtype_private, 0);
    t_symbol *longsym = gensym("long");
    // log has its own accessors so gets and sets are atomic; rambased, filename and db are read
    // only when the object is made.
    class_addattr(c, attr_offset_new("log", longsym, 0, as_method(sqlite_log_get), as_method(sqlite_log_set),
                                     offsetof(t_sqlite, log)));
    class_addattr(c, attr_offset_new("rambased", longsym, 0, nullptr, nullptr, offsetof(t_sqlite, rambased)));
    class_addattr(c, attr_offset_new("filename", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_sqlite, filename)));
    class_addattr(c, attr_offset_new("db", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_sqlite, db)));
    class_addattr(c, attr_offset_new("changenotification", longsym, 0, nullptr, nullptr,
                                     offsetof(t_sqlite, changenotification)));
    class_register(nobox, c);
    s_db_class = c;
}
