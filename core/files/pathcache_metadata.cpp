// The file database's metadata (facts about objects: tags, descriptions, any other class), the
// summaries kept in each object's row, virtual objects (compiled-in classes, externals and
// aliases) and the typed-use counts.
#include "core/files/pathcache.h"
#include "core/files/pathcache_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/files/db.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/qelem.h"
#include "core/shell/post.h"
#include "system/sysfolders.h"

using namespace pathcache_detail;

namespace
{

// Marks a metadata record that was made by pathcache_addmetadata.
constexpr long kMetadataMarker = 19744791;
// Longest tag summary of an object.
constexpr size_t kSummaryMax = 4095;

// One fact waiting in the queue or handed to push; the default marker lets it pass push's check. A
// non-empty rolename wins over roleid and becomes an id only when pushed, so a queued record uses
// the roles that exist by then.
struct MetaRecord {
    long marker = kMetadataMarker;
    std::string name;
    std::string rolename; // empty: the role id below names the role
    long roleid = 0;
    std::string cls;
    std::string data;
};

// An entry for writevirtual; kinds other than "internal", "alias" and "external" are dropped
// there.
struct Virtual {
    std::string kind;
    std::string name;
    std::string file; // empty: none
};

// The one mutex guards both queues and the creation of virtualqelem; drain takes it whichever
// queue it empties.
struct MetaState {
    std::mutex lock;
    std::deque<MetaRecord> queue;  // metadata waiting for the database
    std::deque<Virtual> virtuals;  // virtual objects waiting to be written
    t_qelem *virtualqelem = nullptr;
};

MetaState &m()
{
    static MetaState s;
    return s;
}

// The result's records, each a vector of field texts ("" for NULL); the result is freed.
std::vector<std::vector<std::string>> records(t_object *&r)
{
    // A NULL field becomes an empty string, so callers index the selected columns without null
    // checks; the result is freed and the pointer cleared, letting callers reuse it for the next
    // statement.
    std::vector<std::vector<std::string>> out;
    if (!r) return out;
    long n = db_result_numfields(r);
    char **rec;
    while ((rec = db_result_nextrecord(r))) {
        std::vector<std::string> row;
        for (long i = 0; i < n; ++i) row.push_back(rec[i] ? rec[i] : "");
        out.push_back(std::move(row));
    }
    object_free(r);
    r = nullptr;
    return out;
}

// Cuts text to at most max bytes without splitting a UTF-8 sequence.
void cututf8(std::string &text, size_t max)
{
    if (text.size() <= max) return;
    // Steps back over continuation bytes (10xxxxxx) so the cut lands on a lead byte: for "a"
    // followed by 0xC3 0xA9 and max 2, byte 2 is 0xA9, n becomes 1 and only "a" stays.
    size_t n = max;
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) --n;
    text.resize(n);
}

// Rebuilds an object's tags and description from its facts. distinct: each tag text once.
void summary(long objectid, bool distinct)
{
    t_object *r = nullptr;
    pathcache_sql(&r,
                  distinct ? "SELECT DISTINCT data FROM metadata WHERE class = 'tag' AND object_id_ext = %ld"
                           : "SELECT data FROM metadata WHERE class = 'tag' AND object_id_ext = %ld",
                  objectid);
    std::string tags;
    for (const auto &row : records(r)) {
        if (!tags.empty()) tags += ", ";
        tags += row[0];
        // Joining stops once kSummaryMax bytes are reached, and cututf8 then trims the overshoot
        // without splitting a character.
        if (tags.size() >= kSummaryMax) break;
    }
    cututf8(tags, kSummaryMax);
    // Written even when no tag remains, which clears an old summary.
    pathcache_sql(nullptr, "UPDATE objects SET tags = \"%s\" WHERE object_id = %ld", tags.c_str(), objectid);
    pathcache_sql(&r,
                  distinct ? "SELECT DISTINCT data FROM metadata WHERE class = 'description' AND object_id_ext = %ld"
                           : "SELECT data FROM metadata WHERE class = 'description' AND object_id_ext = %ld",
                  objectid);
    auto desc = records(r);
    // Only the first description returned is stored; with none, the column keeps its old value.
    if (!desc.empty())
        pathcache_sql(nullptr, "UPDATE objects SET description = \"%s\" WHERE object_id = %ld", desc[0][0].c_str(),
                      objectid);
}

// Writes one fact to the rows of its object, unless the object already holds it.
void push(const MetaRecord &rec)
{
    if (rec.marker != kMetadataMarker) return;
    long role = rec.rolename.empty() ? rec.roleid : pathcache_role_id(rec.rolename.c_str());
    // A role id of 0, from the record or from the name lookup, drops the fact.
    if (role == 0) return;
    const char *name = rec.name.c_str(), *cls = rec.cls.c_str(), *data = rec.data.c_str();
    transaction(true);
    t_object *r = nullptr;
    pathcache_sql(&r,
                  "SELECT DISTINCT metadata_id, object_id_ext FROM metadata WHERE class = \"%s\" AND data = \"%s\" "
                  "AND object_id_ext in \t\t\t\t  (SELECT object_id FROM objects WHERE name = \"%s\" AND "
                  "role_id_ext = %ld )",
                  cls, data, name, role);
    // If any object with this name and role already holds this class and data, nothing is written
    // for any of them; with no such object, nothing is written at all.
    if (records(r).empty()) {
        pathcache_sql(&r, "SELECT object_id FROM objects WHERE name = \"%s\" AND role_id_ext = %ld ", name, role);
        for (const auto &row : records(r)) {
            // Matches by name and role, not by object id, so copies still holding object id 0 go
            // too before the row with the real id is inserted.
            pathcache_sql(nullptr,
                          "DELETE FROM metadata WHERE class = \"%s\" AND data = \"%s\" AND object_name = \"%s\" AND "
                          "object_role_id_ext = %ld",
                          cls, data, name, role);
            pathcache_sql(nullptr,
                          "INSERT INTO metadata ('object_id_ext', 'class', 'data', 'object_name', "
                          "'object_role_id_ext') VALUES ( %ld, \"%s\", \"%s\", \"%s\", %ld)",
                          atol(row[0].c_str()), cls, data, name, role);
            summary(atol(row[0].c_str()), false);
        }
    }
    transaction(false);
}

// Takes the items of a queue from the front, one at a time under the lock, and writes each without
// it (items that arrive meanwhile are written too).
template <class T, class Write> void drain(std::deque<T> &queue, Write write)
{
    // The lock is held only while one item is taken, so the SQL of the write never blocks threads
    // that are queueing; items queued meanwhile are written in the same call.
    for (;;) {
        T item;
        {
            std::lock_guard<std::mutex> l(m().lock);
            if (queue.empty()) break;
            item = std::move(queue.front());
            queue.pop_front();
        }
        write(item);
    }
}

std::string defaultmetadatafile()
{
    char prefs[MAX_PATH_CHARS];
    if (sysfolders_find(SYSFOLDER_PREFERENCES, 1, prefs, sizeof prefs) != 0) return "exported-metadata.json";
    return std::string(prefs) + "/exported-metadata.json";
}

t_symbol *filearg(long argc, t_atom *argv)
{
    // Only a non-empty symbol names the file; otherwise the default in the preferences folder is
    // used, or the bare name when that folder is not found.
    if (argc > 0 && argv && atom_gettype(argv) == atomtype_sym && *atom_getsym(argv)->name) return atom_getsym(argv);
    return gensym(defaultmetadatafile().c_str());
}

// ---- virtual objects --------------------------------------------------------------------------

void virtual_qfn(void *) { pathcache_virtual_write(); }

void addvirtual(const std::string &kind, const std::string &name, const std::string &file)
{
    MetaState &s = m();
    {
        std::lock_guard<std::mutex> l(s.lock);
        s.virtuals.push_back(Virtual{kind, name, file});
        // Created once, under the lock, so concurrent adds cannot both create one.
        if (!s.virtualqelem) s.virtualqelem = qelem_new(nullptr, virtual_qfn);
    }
    // Before the first update has finished, the update thread writes the list at its end.
    if (launched()) qelem_set(s.virtualqelem);
}

// The application's own name, as its row in the files table would hold it.
std::string appname()
{
    char name[MAX_FILENAME_CHARS] = "";
    short parent = 0;
    path_getname(path_getapppath(), name, &parent);
    return name;
}

long fileid(const std::string &filename)
{
    // No matching row gives "", which atol turns into 0, the not-found value writevirtual tests.
    return atol(sql_firstfield("SELECT file_id FROM files WHERE filename = \"%s\" ", filename.c_str()).c_str());
}

void writevirtual(const Virtual &v, long appfile)
{
    if (v.name.empty()) return;
    bool internal = v.kind == "internal";
    if (!internal && v.kind != "alias" && v.kind != "external") return;
    long file = appfile;
    // An external or alias with a file belongs to that file's row (name plus ".kzo"); when that
    // row is missing, the next line falls back to the application's row, as for internal classes.
    if (!internal && !v.file.empty()) file = fileid(v.file + ".kzo");
    if (!file) file = appfile;
    long flags = v.kind == "alias" ? 4 : 2;
    // Room for every byte doubled plus the terminator.
    std::vector<char> escaped(v.name.size() * 2 + 1);
    pathcache_escape(escaped.data(), v.name.c_str());
    // The statements of the two cases differ in their layout only.
    const char *find = internal ? "SELECT DISTINCT object_id FROM objects WHERE file_id_ext = %ld \t\t\t\t\t\t\t\t\tAND "
                                  "name LIKE '%s' ESCAPE '#' AND role_id_ext = %ld "
                                : "SELECT DISTINCT object_id FROM objects WHERE file_id_ext = %ld \t\t\t\t\t\tAND name "
                                  "LIKE '%s' ESCAPE '#' AND role_id_ext = %ld ";
    const char *insert = internal ? "INSERT INTO objects (file_id_ext, name, role_id_ext, flags, tags, typed_usage_count) "
                                    "\t\t\t\t\t\t\t\t\t VALUES (%ld, '%s', %ld, %ld, \"\", 0 )"
                                  : "INSERT INTO objects (file_id_ext, name, role_id_ext, flags, tags, typed_usage_count) "
                                    "\t\t\t\t\t\t\t  VALUES (%ld, '%s', %ld, %ld, \"\", 0 )";
    // The lookup matches the escaped name with LIKE and '#' as escape, while the insert stores the
    // plain name; a row is added only when none exists for this file, name and role, so repeated
    // writes leave one row.
    if (sql_firstfield(find, file, escaped.data(), kRoleObject).empty())
        pathcache_sql(nullptr, insert, file, v.name.c_str(), kRoleObject, flags);
}

} // namespace

namespace pathcache_detail
{

std::string atomtext(const t_atom *a)
{
    char buf[64];
    switch (atom_gettype(a)) {
    case atomtype_sym: return atom_getsym(a)->name;
    // Numbers become stored text: 7 gives "7", and %g keeps six significant digits, so 1000000.0
    // gives "1e+06".
    case atomtype_long: snprintf(buf, sizeof buf, "%lld", (long long)atom_getlong(a)); return buf;
    case atomtype_float: snprintf(buf, sizeof buf, "%g", atom_getfloat(a)); return buf;
    default: return "";
    }
}

} // namespace pathcache_detail

extern "C" {

void pathcache_addmetadata(t_object *x, t_symbol *, long argc, t_atom *argv)
{
    // Atoms: object name, role (a symbol naming it or a number holding its id), class and data.
    if (argc != 4 || !argv) {
        error("wrong number of args for addmetadata");
        return;
    }
    MetaRecord rec;
    rec.name = atomtext(argv);
    if (atom_gettype(argv + 1) == atomtype_sym)
        rec.rolename = atom_getsym(argv + 1)->name;
    else
        rec.roleid = (long)atom_getlong(argv + 1);
    rec.cls = atomtext(argv + 2);
    rec.data = atomtext(argv + 3);
    // Queued while the database is unusable, and for calls from an object (x non-null) before the
    // first full update; import passes null and writes at once.
    if (!usable() || (x && !launched())) {
        MetaState &s = m();
        std::lock_guard<std::mutex> l(s.lock);
        s.queue.push_back(std::move(rec));
        return;
    }
    push(rec);
}

void pathcache_update_metadata_summary(t_object *, long object_id)
{
    if (!usable()) return;
    summary(object_id, false);
}

void pathcache_metadata_push(void)
{
    // Queued records stay queued while the database is unusable.
    if (!usable()) return;
    // Each record is taken out of the queue as it is pushed: a later full update does not push it
    // again. Records queued meanwhile are pushed too.
    drain(m().queue, push);
}

long pathcache_metadata_queued(void)
{
    MetaState &s = m();
    std::lock_guard<std::mutex> l(s.lock);
    return (long)s.queue.size();
}

void pathcache_metadata_attach(void)
{
    if (!usable()) return;
    t_object *r = nullptr;
    pathcache_sql(&r, "SELECT metadata_id, object_name, object_role_id_ext FROM metadata WHERE object_id_ext = 0");
    auto unattached = records(r);
    // With nothing to attach, the summaries are not rebuilt either.
    if (unattached.empty()) return;
    for (const auto &row : unattached) {
        // Checked per row so a database being freed is left at once.
        if (freeing()) return;
        std::vector<char> escaped(row[1].size() * 2 + 1);
        pathcache_escape(escaped.data(), row[1].c_str());
        // The first object with this role whose name matches takes the fact; with none, the row
        // keeps object id 0 for a later call.
        std::string object = sql_firstfield(
            "SELECT DISTINCT object_id FROM objects WHERE role_id_ext = %ld AND name LIKE \"%s\" ESCAPE '#' ",
            atol(row[2].c_str()), escaped.data());
        if (!object.empty())
            pathcache_sql(nullptr, "UPDATE metadata SET object_id_ext = %ld WHERE metadata_id = %ld ",
                          atol(object.c_str()), atol(row[0].c_str()));
    }
    // Each object holding a fact gets a distinct-tag summary; id 0, still unattached, is skipped.
    pathcache_sql(&r, "SELECT DISTINCT object_id_ext FROM metadata");
    for (const auto &row : records(r)) {
        if (freeing()) return;
        long id = atol(row[0].c_str());
        if (id) summary(id, true);
    }
}

void pathcache_object_typed(t_object *, t_symbol *name)
{
    if (!usable() || !name) return;
    // Every row of this name in the object or "patcher" role counts up; an unknown name changes
    // nothing.
    pathcache_sql(nullptr,
                  "UPDATE objects \t\t\t\t\t\tSET typed_usage_count = typed_usage_count + 1 \t\t\t\t\t\tWHERE name = "
                  "\"%s\" AND \t\t\t\t\t\t( role_id_ext = %ld OR role_id_ext = %ld )",
                  name->name, kRoleObject, pathcache_role_id("patcher"));
}

void pathcache_addvirtual(long argc, t_atom *argv)
{
    // Atoms: kind, name and an optional file; fewer than two do nothing.
    if (argc < 2 || !argv) return;
    addvirtual(atomtext(argv), atomtext(argv + 1), argc > 2 ? atomtext(argv + 2) : std::string());
}

void pathcache_object_addinternal(t_symbol *classname)
{
    // Tests only the enable flag, so classes registered before the database exists wait in the
    // queue for pathcache_virtual_write.
    if (!enabled() || !classname) return;
    addvirtual("internal", classname->name, std::string());
}

void pathcache_virtual_write(void)
{
    if (!usable()) return;
    // Looked up once per drain and captured by value for each entry written in it.
    long appfile = fileid(appname());
    drain(m().virtuals, [appfile](const Virtual &v) { writevirtual(v, appfile); });
}

// ---- handlers of the global receiver ----------------------------------------------------------

void pathcache_db_addvirtual(t_object *, long argc, t_atom *argv) { pathcache_addvirtual(argc, argv); }

void pathcache_db_object_addinternal(t_object *, long argc, t_atom *argv)
{
    if (argc > 0 && argv && atom_gettype(argv) == atomtype_sym) pathcache_object_addinternal(atom_getsym(argv));
}

void pathcache_db_object_typed(t_object *x, long argc, t_atom *argv)
{
    if (argc > 0 && argv && atom_gettype(argv) == atomtype_sym) pathcache_object_typed(x, atom_getsym(argv));
}

void pathcache_db_addmetadata(t_object *x, long argc, t_atom *argv)
{
    // The receiver marks the call as a message (queued until the first update has finished).
    static t_object marker;
    // Only the non-null address of the static object matters; pathcache_addmetadata never reads
    // it.
    pathcache_addmetadata(x ? x : &marker, gensym("db.addmetadata"), argc, argv);
}

void pathcache_db_addobjectmetadata(t_object *x, long argc, t_atom *argv)
{
    if (argc != 3 || !argv) {
        error("wrong number of args for addobjectmetadata");
        return;
    }
    // Inserts the role name "object": [foo, tag, bar] becomes [foo, object, tag, bar], that is
    // name, role, class, data.
    t_atom av[4];
    av[0] = argv[0];
    atom_setsym(av + 1, gensym("object"));
    av[2] = argv[1];
    av[3] = argv[2];
    pathcache_db_addmetadata(x, 4, av);
}

void pathcache_db_updatemetadata(t_object *x, long argc, t_atom *argv)
{
    if (argc > 0 && argv) pathcache_update_metadata_summary(x, (long)atom_getlong(argv));
}

void pathcache_db_exportmetadata(t_object *, long argc, t_atom *argv)
{
    if (!usable()) return;
    t_object *r = nullptr;
    pathcache_sql(&r, "SELECT * FROM metadata");
    if (!r) return;
    // Exports to the file of the first atom or to the default one in the preferences folder.
    object_method(r, gensym("export"), filearg(argc, argv));
    object_free(r);
}

void pathcache_db_importmetadata(t_object *, long argc, t_atom *argv)
{
    if (!usable()) return;
    t_object *r = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("sqlite_result"), 0, nullptr));
    if (!r) return;
    object_method(r, gensym("import"), filearg(argc, argv));
    long fields[4] = {-1, -1, -1, -1};
    const char *names[4] = {"class", "data", "object_name", "object_role_id_ext"};
    long nfields = db_result_numfields(r);
    for (long i = 0; i < nfields; ++i) {
        const char *f = db_result_fieldname(r, i);
        for (int k = 0; k < 4; ++k)
            if (f && !strcmp(f, names[k])) fields[k] = i;
    }
    // Columns are found by name, so their order in the file does not matter; without all four
    // nothing is imported.
    if (fields[0] >= 0 && fields[1] >= 0 && fields[2] >= 0 && fields[3] >= 0) {
        transaction(true);
        long n = db_result_numrecords(r);
        for (long i = 0; i < n; ++i) {
            auto text = [&](int k) {
                const char *v = db_result_string(r, i, fields[k]);
                return v ? v : "";
            };
            t_atom av[4];
            // The role goes in as a number (atol of its text); x is null, so each fact is pushed
            // at once, not queued.
            atom_setsym(av, gensym(text(2)));
            atom_setlong(av + 1, atol(text(3)));
            atom_setsym(av + 2, gensym(text(0)));
            atom_setsym(av + 3, gensym(text(1)));
            pathcache_addmetadata(nullptr, nullptr, 4, av);
        }
        transaction(false);
    }
    object_free(r);
}

} // extern "C"
