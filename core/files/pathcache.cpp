// The file database: schema, the full update at start-up, the add-folder thread and the indexing
// of folders and files with their validity.
#include "core/files/pathcache.h"
#include "core/kernel/quittask.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/files/db.h"
#include "core/files/db_statement.h"
#include "core/files/fileformat.h"
#include "core/files/filekind.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/pathcache_fast.h"
#include "core/files/pathcache_internal.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/qelem.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "system/sysfolders.h"

namespace
{

// Priority that both the update thread and the add-folder thread are created with.
constexpr long kThreadPriority = -32;

// The in-memory copy of one roles row: its role_id, and whether object names keep the file suffix.
// A file kind with no entry in the role table is indexed with this default: role id 0 and the
// suffix shown.
struct Role {
    long id = 0;
    long showsuffix = 1;
};

// A folder's filter rules: file kind name -> "include" or "ignore".
using Rules = std::map<std::string, std::string>;

// Process-wide state of the file database, shared by the main thread, the full-update thread and
// the add-folder thread. Flags are atomics and are read without the lock. The lock guards the
// containers and updatelist, and each user copies what it needs (rules, role definitions) before
// releasing it.
struct FileDb {
    std::mutex lock; // guards everything below that both threads touch
    // Swapped to null by freedb, so only one caller frees the database object. While it is null,
    // database() returns null and every statement is skipped.
    std::atomic<t_object *> db{nullptr};
    std::string dbpath;
    // Set by pathcache_db_enable; pathcache_new does nothing while it is false.
    std::atomic<bool> enable{false};
    // False from the start of a full update until finalize. Until then addfolder_do refuses every
    // call made without bypass.
    std::atomic<bool> ready{false};
    // Set when the environment table held no version, meaning a new file. addfile then inserts
    // every file and object row without looking for existing ones.
    std::atomic<bool> initialbuild{false};
    std::atomic<bool> launched{false};
    // Set for the whole of pathcache_free. It makes usable() false and stops the add-folder loop.
    std::atomic<bool> freeing{false};
    // Breaks the update thread's folder loop and its sleeps; set only by pathcache_free.
    std::atomic<bool> kill{false};
    std::atomic<bool> updating{false}; // the update thread exists
    std::atomic<bool> adding{false};   // the add-folder thread exists
    std::atomic<long> loglevel{0};
    // Milliseconds the update thread pauses after every third folder; 0 or less means no pause.
    std::atomic<long> sleepms{1000};
    // When false, transaction() sends nothing; pathcache_new sets it to true.
    bool transactions = false;
    bool inited = false;
    t_systhread updatethread = nullptr;
    t_systhread addthread = nullptr;
    // Filled by pathcache_update under the lock, then taken and nulled by the update thread, which
    // frees it.
    t_pathlink *updatelist = nullptr; // the search list copied for the update thread
    // Folder ids queued by pathcache_addfolder. addfolder_qfn swaps them out, so each id is taken
    // once per queued call; duplicates are not merged.
    std::vector<short> added;         // folders waiting for the add-folder thread
    t_qelem *addqelem = nullptr;
    t_qelem *browserqelem = nullptr;          // opens the file browser after the first update
    std::atomic<bool> browseropened{false};
    // Exchanged to true by the first finalize, so the file browser is queued at most once per
    // process.
    std::atomic<bool> firstlaunchdone{false}; // once per process
    // Roles already present in the roles table, by name. roledefs keeps every definition in the
    // order it was first made, so each full update can add them all again.
    std::map<std::string, Role> roles;                        // role table
    std::vector<std::pair<std::string, long>> roledefs;       // role definitions, in order
    std::map<std::string, Rules> filters;                     // folder -> rules
    // Cache of type ids. The key is the four-char code, a newline and the lower-cased suffix. It
    // is cleared whenever the schema is set up or the database is freed, because ids belong to one
    // database file.
    std::unordered_map<std::string, long> typekeys;           // type and lower-case suffix -> type id
};

// A function-local static, built on first use. Construction of such a static is thread-safe in
// C++11, so every caller shares this one instance.
FileDb &g()
{
    static FileDb s;
    return s;
}

t_object *database() { return g().db.load(); }

// A database exists and is not being shut down; most entry points check this before touching it.
bool usable() { return database() && !g().freeing.load(); }

void sendmsg(const char *msg)
{
    // Sends a message with no arguments; does nothing without a database.
    if (t_object *db = database()) object_method(db, gensym(msg));
}

void transaction(bool start)
{
    // Transactions are opened and closed only by message, so without a database or with
    // transactions off this does nothing.
    if (g().transactions) sendmsg(start ? "starttransaction" : "endtransaction");
}

void setchangenotification(long v)
{
    // Turned off (0) while folders are added or removed and back on (1) when the work ends, so
    // listeners are told once per batch rather than once per row.
    if (t_object *db = database()) object_attr_setlong(db, gensym("changenotification"), v);
}

// The first field of the first record of a result, or "" (the result is freed).
std::string firstfield(t_object *&result)
{
    // A null result, or one with no records, gives "". The caller's pointer is nulled so it can be
    // reused for the next query, as typekey_lookup does.
    std::string out;
    if (result && db_result_numrecords(result) > 0) {
        const char *v = db_result_string(result, 0, 0);
        if (v) out = v;
    }
    if (result) object_free(result);
    result = nullptr;
    return out;
}

long lastinsertid()
{
    // Stays 0 if the query leaves it unwritten.
    long id = 0;
    db_query_getlastinsertid(database(), &id);
    return id;
}

// ---- names and places ------------------------------------------------------------------------

std::string lowercase(std::string s)
{
    // Cast to unsigned char first, since tolower is undefined for negative char values.
    for (char &c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// The folder's full name, as the rows of the paths table keep it.
bool folderfullname(short path, char *out)
{
    // An empty file name yields the folder's own full name; true only when the call returns 0.
    return path_topotentialname(path, "", out, 0) == 0;
}

// The conformed form of a folder name, as filter rules are keyed; the name itself when it
// conforms to nothing.
std::string filterkey(const char *name)
{
    // pathcache_db_filter conforms folder names the same way, so a folder looks up its rules under
    // the same key it was stored with.
    char buf[MAX_PATH_CHARS];
    if (path_nameconform(name, buf, PATH_STYLE_NATIVE, PATH_TYPE_ABSOLUTE) == 0 && buf[0]) return buf;
    return name;
}

// ---- schema ----------------------------------------------------------------------------------

const char *const kTables[] = {
    "CREATE TABLE IF NOT EXISTS paths\t\t\t(path_id INTEGER PRIMARY KEY NOT NULL,\t\tpathname VARCHAR(256),\t\t"
    "fullpath VARCHAR(512),\t\tdate_modified VARCHAR(256),\t\tsignature VARCHAR(256))",
    "CREATE TABLE IF NOT EXISTS files\t\t\t(file_id INTEGER PRIMARY KEY NOT NULL,\t\tpath_id_ext INTEGER,\t\t"
    "type_id_ext INTEGER,\t\tfilename VARCHAR(256),\t\tdate_created VARCHAR(256),\t\tdate_modified VARCHAR(256),\t\t"
    "size INTEGER,\t\tvalidity INTEGER)",
    "CREATE TABLE IF NOT EXISTS objects\t\t\t(object_id INTEGER PRIMARY KEY NOT NULL,\t\tfile_id_ext INTEGER,\t\t"
    "name VARCHAR(256),\t\trole_id_ext INTEGER,\t\ttyped_usage_count INTEGER,\t\tflags INTEGER,\t\ttags TEXT,\t\t"
    "description TEXT)",
    "CREATE TABLE IF NOT EXISTS metadata\t\t\t(metadata_id INTEGER PRIMARY KEY NOT NULL,\t\tobject_id_ext INTEGER,\t\t"
    "class VARCHAR(256),\t\tdata TEXT,\t\tobject_name VARCHAR(256),\t\tobject_role_id_ext INTEGER)",
    "CREATE TABLE IF NOT EXISTS types\t\t\t(type_id INTEGER PRIMARY KEY NOT NULL,\t\tfcc CHAR(4),\t\t"
    "suffix VARCHAR(64),\t\tdescription VARCHAR(256))",
    "CREATE TABLE IF NOT EXISTS roles\t\t\t(role_id INTEGER PRIMARY KEY NOT NULL,\t\trolename VARCHAR(256),\t\t"
    "show_suffix INTEGER)",
    "CREATE TABLE IF NOT EXISTS docs\t\t\t(doc_id INTEGER PRIMARY KEY NOT NULL,\t\tobject_id_ext INTEGER,\t\t"
    "doc_title VARCHAR(256),\t\tdoc_type VARCHAR(256),\t\tdoc_content INTEGER)",
};

const char *const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS files_path_id_ext ON files (path_id_ext)",
    "CREATE INDEX IF NOT EXISTS objects_file_id_ext ON objects (file_id_ext)",
    "CREATE INDEX IF NOT EXISTS paths_fullpath ON paths (fullpath)",
};

// Declared here because pathcache_gettypekey uses it; the definition follows the C interface.
long typekey_lookup(const char *t, const char *sfx, const char *description);

// Builds the object's arguments as five attribute name/value pairs, filling all ten atoms. The
// result is stored even when it is null, so a failed creation leaves database() null.
bool createdb()
{
    FileDb &s = g();
    t_atom av[10];
    long ac = 0;
    atom_setsym(av + ac++, gensym("@log"));
    atom_setlong(av + ac++, s.loglevel.load());
    atom_setsym(av + ac++, gensym("@rambased"));
    atom_setlong(av + ac++, 0);
    atom_setsym(av + ac++, gensym("@filename"));
    atom_setsym(av + ac++, gensym(s.dbpath.c_str()));
    atom_setsym(av + ac++, gensym("@db"));
    atom_setsym(av + ac++, gensym("__nox5db__"));
    atom_setsym(av + ac++, gensym("@changenotification"));
    atom_setlong(av + ac++, 0);
    t_object *db = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("sqlite"), ac, av));
    s.db.store(db);
    return db != nullptr;
}

void freedb()
{
    // exchange makes freeing happen once even if two callers race.
    if (t_object *db = g().db.exchange(nullptr)) object_free(db);
}

void schema_setup()
{
    FileDb &s = g();
    const char *pragmas[] = {"PRAGMA integrity_check", "PRAGMA encoding = 'UTF-8'", "PRAGMA synchronous = OFF",
                             "PRAGMA journal_mode = OFF", "PRAGMA page_size = 65536", "PRAGMA cache_size = 8000"};
    for (const char *p : pragmas) pathcache_sql(nullptr, p);
    transaction(true);
    if (pathcache_sql(nullptr, "CREATE TABLE IF NOT EXISTS environment\t\t\t(id INTEGER PRIMARY KEY NOT NULL,"
                               "\t\tkey VARCHAR(256),\t\tvalue TEXT)") == 0) {
        t_object *r = nullptr;
        pathcache_sql(&r, "SELECT DISTINCT value FROM environment WHERE key = 'version' ");
        // Worked out before firstfield frees the result.
        bool found = r && db_result_numrecords(r) > 0;
        std::string version = firstfield(r);
        // The old file is copied to "<name>.old", removed and created again. The recursive call
        // finds an empty environment table, takes the first-build branch and returns. If removal
        // or creation fails, the database stays freed and pathcache_update sees usable() false.
        if (found && version != PATHCACHE_DB_VERSION) {
            cpost("WARNING! Your database is old. We need to toss it.  It will be backed up and then we will "
                  "rebuild a new db for you.\n");
            transaction(false);
            freedb();
            std::error_code ec;
            std::filesystem::copy_file(s.dbpath, s.dbpath + ".old", std::filesystem::copy_options::overwrite_existing,
                                       ec);
            if (std::filesystem::remove(s.dbpath, ec) && !ec && createdb()) schema_setup();
            return;
        }
        if (!found) {
            pathcache_sql(nullptr, "INSERT INTO environment ('key', 'value') VALUES ('version', '%s')",
                          PATHCACHE_DB_VERSION);
            s.initialbuild = true;
        }
    }
    {
        std::lock_guard<std::mutex> l(s.lock);
        // Cached ids may belong to a database file that was just rebuilt, so they are dropped
        // before any type is looked up.
        s.typekeys.clear();
    }
    for (const char *t : kTables) pathcache_sql(nullptr, t);
    // The per-folder statements select by these columns; without indexes each is a scan of every
    // file row, and a full update grows with folders times files.
    for (const char *i : kIndexes) pathcache_sql(nullptr, i);
    // Seeded through the cache function, so a type that already exists is not inserted twice and
    // its id is cached.
    pathcache_gettypekey("fold", "", "Folder");
    pathcache_gettypekey("", "", "None");
    pathcache_gettypekey("    ", "", "None");
    pathcache_gettypekey("iLaI", "", "Internal Object");
    // Defining a role also adds it at once, because the database exists at this point.
    pathcache_role_define("file", 1);
    pathcache_role_define("folder", 1);
    pathcache_role_define("object", 0);
    // Sent directly: no result, no error line.
    static char reset[] = "UPDATE files SET validity = 0 WHERE validity = 1";
    if (t_object *db = database()) object_method(db, gensym("execstring"), reset, nullptr);
    // The set-up's statements are committed here, so that nothing waits on a transaction that
    // only closing the database would end.
    transaction(false);
}

// ---- filters ---------------------------------------------------------------------------------

// The rules that apply to a folder (null for none): those stored under its own name, else the last
// "<folder>/*" key whose folder is one of its ancestors.
const Rules *rules_for(const std::string &fullname)
{
    FileDb &s = g();
    auto it = s.filters.find(filterkey(fullname.c_str()));
    if (it != s.filters.end()) return &it->second;
    const Rules *found = nullptr;
    std::string key = filterkey(fullname.c_str());
    for (const auto &f : s.filters) {
        const std::string &k = f.first;
        if (k.size() < 3 || k.back() != '*') continue;
        std::string stem = k.substr(0, k.size() - 2);
        for (size_t pos = key.find('/'); pos != std::string::npos; pos = key.find('/', pos + 1))
            if (key.compare(0, pos, stem) == 0 && pos == stem.size()) found = &f.second;
    }
    return found;
}

// Any "include" makes the rules a whitelist. For example, with {patcher: include, audio: ignore},
// only patcher files are kept. With {audio: ignore} alone, only audio files are dropped. A null
// kind is looked up as "".
bool filtered_out(const Rules *rules, const char *kind)
{
    if (!rules || rules->empty()) return false;
    bool hasinclude = false;
    for (const auto &r : *rules)
        if (r.second == "include") hasinclude = true;
    auto it = rules->find(kind ? kind : "");
    if (hasinclude) return it == rules->end() || it->second != "include";
    return it != rules->end() && it->second == "ignore";
}

// ---- indexing --------------------------------------------------------------------------------

struct Known {
    // The file_id text and stored date_modified of an existing files row, keyed by file name.
    std::string id;
    std::string date;
};

// Fields are zeroed first, so a short or unparsable text leaves zeros where sscanf stopped.
void splitdate(const char *text, unsigned p[6])
{
    for (int i = 0; i < 6; ++i) p[i] = 0;
    sscanf(text, "%u-%u-%u %u:%u:%u", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
}

// Indexes one file of a folder. It writes or updates its files row with validity 1, attaches or
// creates its objects row, and harvests metadata when needed. It returns -1 only when the database
// is unusable; a filtered file returns 0. datebuf receives the modified date as text.
long addfile(const char *name, short path, uint32_t type, long pathid, char *datebuf,
             const std::unordered_map<std::string, Known> &known, const Rules *rules)
{
    FileDb &s = g();
    if (!usable()) return -1;
    t_symbol *kind = nullptr;
    filekind_getname(name, path, &kind);
    const char *kindname = kind ? kind->name : "";
    // A filtered file gets no row. If it had one, its validity stays 0 and addfolder_do turns it
    // to -1.
    if (filtered_out(rules, kindname)) return 0;
    Role role;
    role.id = 0;
    {
        // Role lookup under the lock, since pathcache_role_add may change the map from another
        // thread.
        std::lock_guard<std::mutex> l(s.lock);
        auto it = s.roles.find(kindname);
        if (it != s.roles.end()) role = it->second;
    }
    char stripped[MAX_FILENAME_CHARS];
    snprintf(stripped, sizeof stripped, "%s", name);
    fileformat_stripsuffixnosub(stripped, &type, 1, 1);
    // The suffix is whatever the no-sub strip removed. If "song.wav" is stripped to "song", the
    // suffix is ".wav"; if nothing is removed, it is empty.
    std::string suffix = strlen(stripped) < strlen(name) ? std::string(name + strlen(stripped)) : std::string();
    char base[MAX_FILENAME_CHARS];
    snprintf(base, sizeof base, "%s", name);
    // A second strip gives the name used for objects whose role hides the suffix.
    fileformat_stripsuffix(base, &type, 1);

    std::string k = kindname;
    // Reference, tutorial and vignette files, JSON patchers and help files, and the two lux kinds
    // carry metadata to harvest.
    bool harvest = (!suffix.empty() && (suffix == ".noxref.xml" || suffix == ".noxtut.xml" || suffix == ".noxvig.xml")) ||
                   ((k == "patcher" || k == "helpfile") && type == NOX_FOURCC('J', 'S', 'O', 'N')) ||
                   k == "luxdsp" || k == "luxqvr";

    t_atom_long created = 0, modified = 0;
    t_ptr_size size = 0;
    // The access date is not wanted, so nullptr is passed for it.
    path_getfiledatesandsize(name, path, &created, &modified, nullptr, &size);
    pathcache_datetostring((t_ptr_uint)modified, datebuf);
    char createdtext[32];
    pathcache_datetostring((t_ptr_uint)created, createdtext);
    unsigned c[6];
    splitdate(createdtext, c);
    char fcc[5];
    pathcache_getFCC_from_long((long)type, fcc);
    long typeid_ = (long)pathcache_gettypekey(fcc, suffix.c_str(), "");

    long fileid = 0;
    // During a first build, existing rows are never searched for; every file is inserted.
    auto kit = s.initialbuild ? known.end() : known.find(name);
    if (kit != known.end()) {
        // An existing row keeps its file_id, so objects and metadata already attached to it stay
        // linked.
        pathcache_sql(nullptr,
                      "UPDATE files SET date_modified = '%s', \t\t\t\t\t  date_created = '%4u-%02u-%02u %02u:%02u:%02u', "
                      "size = %ld, validity = %i WHERE file_id = %s",
                      datebuf, c[0], c[1], c[2], c[3], c[4], c[5], (long)size, 1, kit->second.id.c_str());
        fileid = atol(kit->second.id.c_str());
        // An unchanged modification time means the metadata was already harvested, so it is not
        // read again.
        if ((t_ptr_uint)modified == pathcache_stringtodate(kit->second.date.c_str())) harvest = false;
    } else {
        pathcache_sql(nullptr,
                      "INSERT INTO files (filename, path_id_ext, type_id_ext, date_modified, date_created, size, "
                      "validity) \t\t\t\t\t\tVALUES (\"%s\", '%ld', '%ld', '%s', \t\t\t\t\t  "
                      "'%4u-%02u-%02u %02u:%02u:%02u', %ld, %i)",
                      name, pathid, typeid_, datebuf, c[0], c[1], c[2], c[3], c[4], c[5], (long)size, 1);
        fileid = lastinsertid();
    }

    const char *objname = role.showsuffix ? name : base;
    long objectid = 0;
    bool haveobject = false;
    // Objects already attached to the file are kept, and the last id listed becomes the one
    // harvested into. The UPDATE writes the same fileid they were selected by.
    if (!s.initialbuild) {
        t_object *r = nullptr;
        pathcache_sql(&r, "SELECT object_id FROM objects WHERE file_id_ext = %ld ", fileid);
        if (r) {
            char **rec;
            std::vector<long> ids;
            while ((rec = db_result_nextrecord(r))) ids.push_back(rec[0] ? atol(rec[0]) : 0);
            object_free(r);
            for (long id : ids) {
                pathcache_sql(nullptr, "UPDATE objects SET file_id_ext = %ld \t\t\t\t\t\t\tWHERE object_id = %ld ",
                              fileid, id);
                objectid = id;
                haveobject = true;
            }
        }
    }
    // A file with no object gets one, with usage count 0, flags 1 and the role found above.
    if (!haveobject) {
        pathcache_sql(nullptr,
                      "INSERT INTO objects (name, file_id_ext, typed_usage_count, flags, tags, role_id_ext, "
                      "description) \t\t\t\t\t\tVALUES (\"%s\", %ld, 0, %ld, \"\", %ld, '' )",
                      objname, fileid, 1L, role.id);
        objectid = lastinsertid();
    }
    // The three XML kinds are parsed as XML; every other harvested kind is parsed as JSON.
    if (harvest) {
        if (k == "reffile" || k == "tutorial" || k == "vignette")
            pathcache_harvest_xml(name, path, objectid, gensym(objname), kind);
        else
            pathcache_harvest_json(name, path, objectid, gensym(objname), kind);
    }
    return 0;
}

// Indexes one folder. bypass lets the first update run before the database is ready.
long addfolder_do(short path, bool force, bool bypass, long *scanned, const char *signature)
{
    FileDb &s = g();
    if (scanned) *scanned = 0;
    if (!usable() || (!bypass && !s.ready)) return -1;
    t_folderstate *st = path_openfolder(path);
    if (!st) return -1;
    char own[MAX_FILENAME_CHARS] = "";
    short parent = 0;
    path_getname(path, own, &parent);
    if (own[0] == '.') {
        path_closefolder(st);
        return 0;
    }
    char full[MAX_PATH_CHARS];
    if (!folderfullname(path, full)) {
        path_closefolder(st);
        return -1;
    }
    char datebuf[32];
    char zero[32];
    // New paths rows get the date text of 0 seconds as their date_modified.
    pathcache_datetostring(0, zero);
    transaction(true);
    long result = 0;
    long pathid = 0;
    bool list = true;
    t_object *r = nullptr;
    // Found by full name, which the paths_fullpath index serves.
    pathcache_sql(&r, "SELECT DISTINCT path_id, signature FROM paths WHERE fullpath = \"%s\" ", full);
    if (r && db_result_numrecords(r) > 0) {
        pathid = db_result_long(r, 0, 0);
        const char *stored = db_result_string(r, 0, 1);
        // A null stored signature never counts as the same.
        bool same = stored && strcmp(stored, signature) == 0;
        object_free(r);
        // The new signature is stored even when the folder is then listed, so the next visit can
        // skip it.
        pathcache_sql(nullptr, "UPDATE paths SET signature = '%s' WHERE path_id = %ld", signature, pathid);
        if (same && !force) {
            // Only rows at 0 are restored; rows that pathcache_removefolder set to -1 stay -1.
            // Because that function also clears the signature, the next add does not take this
            // branch.
            pathcache_sql(nullptr, "UPDATE files SET validity = 1 WHERE path_id_ext = %ld AND validity = 0", pathid);
            list = false;
        }
    } else {
        if (r) object_free(r);
        pathcache_sql(nullptr,
                      "INSERT INTO paths (pathname, fullpath, date_modified, signature) \t\t\t\t\t\tVALUES (\"%s\", "
                      "\"%s\",'%s','%s')",
                      own, full, zero, signature);
        pathid = lastinsertid();
    }
    if (list) {
        std::unordered_map<std::string, Known> known;
        if (!s.initialbuild) {
            t_object *kr = nullptr;
            pathcache_sql(&kr, "SELECT file_id, filename, date_modified FROM files WHERE path_id_ext = %ld", pathid);
            if (kr) {
                char **rec;
                while ((rec = db_result_nextrecord(kr)))
                    if (rec[1]) known[rec[1]] = Known{rec[0] ? rec[0] : "0", rec[2] ? rec[2] : ""};
                object_free(kr);
            }
        }
        Rules rules;
        bool hasrules = false;
        {
            // The rules are copied under the lock, so pathcache_db_filter may change filters while
            // this folder is listed.
            std::lock_guard<std::mutex> l(s.lock);
            if (const Rules *found = rules_for(full)) {
                rules = *found;
                hasrules = true;
            }
        }
        uint32_t type = 0;
        char name[MAX_FILENAME_CHARS];
        while (path_foldernextfile(st, &type, name, 0)) {
            // Hidden files never get rows.
            if (name[0] == '.') continue;
            result = addfile(name, path, type, pathid, datebuf, known, hasrules ? &rules : nullptr);
            // The first failing file stops the listing; the rest of the folder is left unconfirmed
            // and becomes -1 below.
            if (result) break;
        }
        // Files that were in the table but not found in the folder are marked gone.
        pathcache_sql(nullptr, "UPDATE files SET validity = -1 WHERE path_id_ext = %ld AND validity = 0", pathid);
        if (scanned) *scanned = 1;
    }
    transaction(false);
    path_closefolder(st);
    return result;
}

// The folder's signature in the fast path cache, or "<null>".
std::string signature_of(short path)
{
    std::string out = "<null>";
    char *sig = nullptr;
    if (t_pathcache_fast *c = path_getpathcache())
        if (pathcache_fast_getfoldersignature(c, path, &sig) == 0 && sig) {
            out = sig;
            sysmem_freeptr(sig);
        }
    return out;
}

// ---- finalising and threads --------------------------------------------------------------

void finalize()
{
    FileDb &s = g();
    if (!usable()) return;
    pathcache_metadata_attach();
    pathcache_metadata_push();
    sendmsg("flush");
    s.ready = true;
    pathcache_sql(nullptr, "UPDATE files SET validity = -1 WHERE validity = 0");
    setchangenotification(1);
    // The browser is queued only on the first finalize of the process, only when the start-up
    // option asks for it, and only if no browser was reported opened.
    if (!s.firstlaunchdone.exchange(true) && g_nox_options.filebrowseratstartup && !s.browseropened &&
        s.browserqelem)
        qelem_set(s.browserqelem);
    s.initialbuild = false;
    s.launched = true;
    // Marks readiness on a named symbol: its thing becomes non-null, so code can check it by name
    // without this interface.
    gensym("###NOX_DB_READY###")->thing = reinterpret_cast<t_object *>(1);
}

// Runs a full update over the copied search list. Roles are added again first, because the roles
// map may have been cleared or the file rebuilt. Each folder is indexed with bypass, since ready
// stays false until finalize. An abort skips finalize, so ready stays false.
void *update_thread(void *)
{
    FileDb &s = g();
    t_pathlink *list = nullptr;
    {
        std::lock_guard<std::mutex> l(s.lock);
        list = s.updatelist;
        s.updatelist = nullptr;
    }
    if (usable()) {
        std::vector<std::pair<std::string, long>> defs;
        {
            std::lock_guard<std::mutex> l(s.lock);
            defs = s.roledefs;
        }
        for (const auto &d : defs) pathcache_role_add(d.first.c_str(), d.second);
        transaction(true);
        long count = 0;
        bool aborted = false;
        for (t_pathlink *p = list; p; p = p->next) {
            if (s.kill) {
                cpost("Nox: aborting db update\n");
                aborted = true;
                break;
            }
            long scanned = 0;
            addfolder_do(p->id, false, true, &scanned, signature_of(p->id).c_str());
            // With sleepms 1000 and seven folders, it pauses after the 3rd and 6th. With nine
            // folders there is no pause after the 9th, since p->next is null. The sleep is taken
            // in 10 ms steps so kill ends it quickly.
            if (++count % 3 == 0 && s.sleepms > 0 && p->next) {
                for (long slept = 0; slept < s.sleepms && !s.kill; slept += 10) systhread_sleep(10);
            }
        }
        transaction(false);
        if (!aborted) {
            pathcache_virtual_write();
            finalize();
            cpost("Nox: db update complete\n");
        }
    }
    path_freelist(&list);
    // Cleared last, after the list is freed, so pathcache_update and addfolder_qfn see the thread
    // as running until it has finished with shared data.
    s.updating = false;
    return nullptr;
}

// Indexes the folders handed over by addfolder_qfn and owns their vector. A run that sees freeing
// stops before its next folder. Notification and the flush come after all folders, in one
// transaction.
void *addfolder_thread(void *arg)
{
    FileDb &s = g();
    auto *folders = static_cast<std::vector<short> *>(arg);
    transaction(true);
    for (short id : *folders) {
        if (s.freeing) break;
        long scanned = 0;
        addfolder_do(id, false, false, &scanned, signature_of(id).c_str());
    }
    setchangenotification(1);
    sendmsg("flush");
    transaction(false);
    delete folders;
    bool more;
    {
        // adding is cleared in the same locked step that checks the queue, so a folder queued
        // after this point is seen by the next addfolder_qfn.
        std::lock_guard<std::mutex> l(s.lock);
        more = !s.added.empty();
        s.adding = false;
    }
    // Folders that arrived while this run worked start a new run.
    if (more && !s.freeing && s.addqelem) qelem_set(s.addqelem);
    return nullptr;
}

// The handle is nulled, so joining twice does nothing, and an ended thread is collected before its
// handle is reused.
void join(t_systhread &t)
{
    if (t) systhread_join(t, nullptr);
    t = nullptr;
}

// Queue element of the file browser: "newfilebrowser" to the global receiver, by name.
void browser_qfn(void *)
{
    // Nothing happens while the "nox" symbol is bound to no object.
    t_symbol *n = gensym("nox");
    if (n->thing) object_method(n->thing, gensym("newfilebrowser"));
}

// Queue element of the added folders: on the main thread, starts the add-folder thread with the
// folders queued so far, or waits for the running thread.
void addfolder_qfn(void *)
{
    FileDb &s = g();
    if (!usable()) return;
    if (s.updating || s.adding) {
        qelem_set(s.addqelem);
        return;
    }
    auto *folders = new std::vector<short>;
    {
        std::lock_guard<std::mutex> l(s.lock);
        folders->swap(s.added);
        if (folders->empty()) {
            delete folders;
            return;
        }
        s.adding = true;
    }
    // The previous add thread is joined before its handle is overwritten by the new one.
    join(s.addthread);
    if (systhread_create(addfolder_thread, folders, 0, kThreadPriority, 0, &s.addthread) != 0) {
        s.adding = false;
        delete folders;
    }
}

// Callbacks of the path list client; the unnamed arguments are ignored. A refresh removes and then
// adds. Removal clears the signature, so the add lists the folder again.
void client_add(short id, short, long) { pathcache_addfolder(id); }
void client_remove(short id, long) { pathcache_removefolder(id, 0); }
void client_refresh(short id)
{
    pathcache_removefolder(id, 0);
    pathcache_addfolder(id);
}

// Formats and sends one statement, values bound. checked: the length rule and the error lines of
// pathcache_sql; otherwise any length, and failures are not logged.
long vsql(t_object **result, const char *format, va_list ap, bool checked)
{
    t_object *db = database();
    if (!db || !format) return 0;
    DbVaArgs args(ap);
    DbStatement st;
    std::string error;
    if (!dbstatement_fromformat(format, args, st, error)) {
        cpost("DB: statement refused: %s\n", error.c_str());
        return -1;
    }
    if (checked && st.text.size() > DB_QUERY_MAXLENGTH) {
        cpost("DB: Query Overrun!\n");
        return -1;
    }
    long err = (long)reinterpret_cast<intptr_t>(
        object_method(db, gensym("execbound"), &st, result, reinterpret_cast<void *>(checked ? 0 : 1)));
    if (err && checked) {
        cpost("   ERROR: %i\n", (int)err);
        cpost("     SQL: %s\n", st.text.c_str());
        // One particular error code adds a hint to restart Nox.
        if (err == -1974) post("You may need to restart Nox for full functionality of database features.");
    }
    return err;
}

} // namespace

extern "C" {

// The checked form of vsql; its error is returned as it comes.
t_noxerr pathcache_sql(t_object **result, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    long err = vsql(result, format, ap, true);
    va_end(ap);
    return err;
}

// The file name is the application folder's absolute name with '/', ':' and '\' replaced by '-',
// lower-cased, with ".x64.db3" appended. For example, "/opt/Nox" gives "-opt-nox.x64.db3". The
// file lives in the preferences folder. It fails when that folder is not found or when the full
// name reaches 2048 characters.
t_noxerr pathcache_getfilepath(char *filename, short *path, char *fullname)
{
    char prefs[MAX_PATH_CHARS];
    if (sysfolders_find(SYSFOLDER_PREFERENCES, 1, prefs, sizeof prefs) != 0) return -1;
    char app[MAX_PATH_CHARS] = "";
    path_toabsolutesystempath(path_getapppath(), "", app);
    std::string name = app;
    for (char &c : name)
        if (c == '/' || c == ':' || c == '\\') c = '-';
    name = lowercase(name + ".x64.db3");
    if (filename) snprintf(filename, 512, "%s", name.c_str());
    if (path) {
        char n[MAX_FILENAME_CHARS];
        path_frompathname(prefs, path, n);
    }
    std::string full = std::string(prefs) + "/" + name;
    if (full.size() >= 2048) return -1;
    if (fullname) memcpy(fullname, full.c_str(), full.size() + 1);
    return 0;
}

// Opens the database once it is enabled and none is open: queue elements, the file, the path-list
// client and the quit task. Then it starts a full update. The client is registered only after the
// database exists, so its callbacks find one.
void pathcache_new(void)
{
    FileDb &s = g();
    if (database() || !s.enable) return;
    char full[2048];
    if (pathcache_getfilepath(nullptr, nullptr, full) != 0) return;
    s.dbpath = full;
    s.transactions = true;
    s.freeing = false;
    s.kill = false;
    if (!s.addqelem) s.addqelem = qelem_new(nullptr, addfolder_qfn);
    if (!s.browserqelem) s.browserqelem = qelem_new(nullptr, browser_qfn);
    if (!createdb()) return;
    // Static, because the registration keeps a pointer to it after this call returns.
    static const t_pathlist_client client = {client_add, client_remove, client_refresh};
    path_setlistclient(PATHLIST_CLIENT_DATABASE, &client);
    // The database is closed at quit, after its threads end: a quit task, installed once.
    static bool quit_installed = false;
    if (!quit_installed) {
        quit_installed = true;
        // The unary plus turns the capture-less lambda into a plain function pointer.
        quittask_install(nox_kernel_internal::as_method(+[](void *) { pathcache_free(); }), nullptr);
    }
    if (!s.freeing) pathcache_update(nullptr);
}

// Starts a full update unless one is running. The previous update thread is joined before its
// handle is reused. Schema set-up runs on the calling thread before the thread exists, and a
// rebuild that lost the database stops here. If thread creation fails, updating is cleared so a
// later call can retry.
void pathcache_update(void *)
{
    FileDb &s = g();
    if (!usable() || s.updating) return;
    s.updating = true;
    join(s.updatethread);
    cpost("Nox: starting db update (schema version %s)\n", PATHCACHE_DB_VERSION);
    s.ready = false;
    schema_setup();
    if (!usable()) {
        s.updating = false;
        return;
    }
    {
        // The copy is taken here, on the thread that changes the search list.
        std::lock_guard<std::mutex> l(s.lock);
        path_freelist(&s.updatelist);
        s.updatelist = path_copylist(*path_getsearchlist());
    }
    if (systhread_create(update_thread, nullptr, 0, kThreadPriority, 0, &s.updatethread) != 0) s.updating = false;
}

// Queues a folder for the add thread and turns off change notification until that thread finishes.
// The same id queued twice is indexed twice. The second visit finds the signature the first one
// stored and only restores validity.
void pathcache_addfolder(short path)
{
    FileDb &s = g();
    if (!usable()) return;
    setchangenotification(0);
    {
        std::lock_guard<std::mutex> l(s.lock);
        s.added.push_back(path);
    }
    qelem_set(s.addqelem);
}

// Runs on the calling thread. All files of the folder become -1 and its signature is cleared, so a
// later add lists it again. A folder with no paths row changes nothing. The second argument is
// ignored.
void pathcache_removefolder(short path, long)
{
    if (!usable()) return;
    setchangenotification(0);
    char full[MAX_PATH_CHARS];
    if (!folderfullname(path, full)) {
        cpost("path_topotentialname failed in pathcache_removefolder_do()\n");
        return;
    }
    transaction(true);
    t_object *r = nullptr;
    pathcache_sql(&r, "SELECT DISTINCT path_id FROM paths WHERE fullpath = \"%s\"", full);
    bool found = r && db_result_numrecords(r) > 0;
    long pathid = atol(firstfield(r).c_str());
    if (found) {
        pathcache_sql(nullptr, "UPDATE files SET validity = -1 WHERE path_id_ext = %ld", pathid);
        // Forgetting the signature makes a later add list the folder again, so its files come back.
        pathcache_sql(nullptr, "UPDATE paths SET signature = '' WHERE path_id = %ld", pathid);
    }
    transaction(false);
    setchangenotification(1);
}

// Shuts the database down in order. Setting freeing first makes usable() false, so new adds and
// queue runs stop. The client is removed so no further callbacks arrive. The add thread is joined
// before kill is set and the update thread joined. vsql checks only that the database exists, so
// the flush and VACUUM still run. Role definitions and filters are kept, so a later pathcache_new
// restores them.
void pathcache_free(void)
{
    FileDb &s = g();
    if (!database()) return;
    s.freeing = true;
    path_setlistclient(PATHLIST_CLIENT_DATABASE, nullptr);
    join(s.addthread);
    s.kill = true;
    join(s.updatethread);
    s.updating = false;
    s.adding = false;
    // With both threads gone no transaction is open: the cache is written and the file compacted.
    sendmsg("flush");
    pathcache_sql(nullptr, "VACUUM");
    if (s.addqelem) qelem_free(s.addqelem);
    s.addqelem = nullptr;
    if (s.browserqelem) qelem_free(s.browserqelem);
    s.browserqelem = nullptr;
    {
        std::lock_guard<std::mutex> l(s.lock);
        s.added.clear();
        path_freelist(&s.updatelist);
        s.roles.clear();
        s.typekeys.clear();
    }
    sendmsg("create_backup");
    freedb();
    s.ready = false;
    s.launched = false;
    s.initialbuild = false;
    s.freeing = false;
    s.kill = false;
}

// Returns 0 while the database is unusable. Only positive ids are cached. For example, code "abcd"
// with suffix ".TXT" is keyed as "abcd", a newline and ".txt", so ".txt" files reuse the same
// entry.
t_atom_long pathcache_gettypekey(const char *typetext, const char *suffix, const char *description)
{
    if (!usable()) return 0;
    const char *t = typetext ? typetext : "";
    const char *sfx = suffix ? suffix : "";
    // Keys found once are remembered for this database, so indexing a folder of files of one
    // type asks the types table once. The suffix compares without case, as the look-up does.
    FileDb &s = g();
    std::string key = std::string(t) + '\n' + lowercase(sfx);
    {
        std::lock_guard<std::mutex> l(s.lock);
        auto it = s.typekeys.find(key);
        if (it != s.typekeys.end()) return it->second;
    }
    long found = typekey_lookup(t, sfx, description);
    if (found > 0) {
        std::lock_guard<std::mutex> l(s.lock);
        s.typekeys[key] = found;
    }
    return found;
}

} // extern "C"

namespace pathcache_detail
{

// Exposes the file's internal helpers to other parts of the path cache under a named namespace.
bool usable() { return ::usable(); }
bool enabled() { return g().enable.load(); }
bool launched() { return g().launched.load(); }
bool freeing() { return g().freeing.load(); }
void transaction(bool start) { ::transaction(start); }
long lastinsertid() { return ::lastinsertid(); }

// For statements that may exceed DB_QUERY_MAXLENGTH. Failures are returned but not logged.
long sql_unlimited(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    long err = vsql(nullptr, format, ap, false);
    va_end(ap);
    return err;
}

// "" when the query fails or returns no rows.
std::string sql_firstfield(const char *format, ...)
{
    t_object *r = nullptr;
    va_list ap;
    va_start(ap, format);
    vsql(&r, format, ap, true);
    va_end(ap);
    return firstfield(r);
}

} // namespace pathcache_detail

namespace
{

// The suffix is matched with LIKE, which in SQLite ignores ASCII case by default, so "X" with
// ".TXT" finds a row stored as (X, ".txt"). Failing that, the code's row with an empty suffix is
// used. Only when both miss is a new row inserted, with the given description.
long typekey_lookup(const char *t, const char *sfx, const char *description)
{
    t_object *r = nullptr;
    pathcache_sql(&r, "SELECT DISTINCT type_id FROM types WHERE fcc = '%s' AND suffix LIKE '%s'", t, sfx);
    std::string id = firstfield(r);
    if (id.empty()) {
        pathcache_sql(&r, "SELECT DISTINCT type_id FROM types WHERE fcc = '%s' AND suffix = ''", t);
        id = firstfield(r);
    }
    if (!id.empty()) return atol(id.c_str());
    pathcache_sql(nullptr, "INSERT INTO types ('fcc', 'suffix', 'description') VALUES ('%s', '%s', '%s')", t, sfx,
                  description ? description : "");
    return lastinsertid();
}

} // namespace

extern "C" {

// A later definition with the same name replaces the flag but keeps the original position in the
// list. An empty name is ignored. When the database is enabled but not yet created,
// pathcache_role_add only reports it, and the next full update adds it from roledefs.
void pathcache_role_define(const char *name, long showextension)
{
    if (!name || !*name) return;
    FileDb &s = g();
    long show = showextension ? 1 : 0;
    {
        std::lock_guard<std::mutex> l(s.lock);
        bool replaced = false;
        for (auto &d : s.roledefs)
            if (d.first == name) {
                d.second = show;
                replaced = true;
            }
        if (!replaced) s.roledefs.emplace_back(name, show);
    }
    // Once the database is enabled, a role defined before it exists is reported and waits for
    // the next full update, which adds every definition.
    if (database() || s.enable) pathcache_role_add(name, show);
}

// An existing roles row keeps its stored show_suffix. The in-memory Role still takes the flag
// given here, and addfile uses that flag.
void pathcache_role_add(const char *name, long showextension)
{
    FileDb &s = g();
    if (!usable()) {
        cpost("Nox: db cannot add role -- db not created yet\n");
        return;
    }
    if (!name) return;
    t_object *r = nullptr;
    pathcache_sql(&r, "SELECT DISTINCT role_id FROM roles WHERE rolename = \"%s\"", name);
    std::string id = firstfield(r);
    long rid = 0;
    if (!id.empty()) {
        rid = atol(id.c_str());
    } else {
        pathcache_sql(nullptr, "INSERT INTO roles ('rolename', 'show_suffix') VALUES (\"%s\", %ld )", name,
                      showextension);
        rid = lastinsertid();
    }
    std::lock_guard<std::mutex> l(s.lock);
    s.roles[name] = Role{rid, showextension};
}

// Answers from the definitions, so it works before any database exists; -1 for an unknown name.
long pathcache_role_showextension(const char *name)
{
    if (!name) return -1;
    FileDb &s = g();
    std::lock_guard<std::mutex> l(s.lock);
    for (const auto &d : s.roledefs)
        if (d.first == name) return d.second;
    return -1;
}

// 0 for a role not yet added to the database.
long pathcache_role_id(const char *name)
{
    if (!name) return 0;
    FileDb &s = g();
    std::lock_guard<std::mutex> l(s.lock);
    auto it = s.roles.find(name);
    return it == s.roles.end() ? 0 : it->second.id;
}

t_object *pathcache_getdb(void) { return database(); }
long pathcache_isready(void) { return g().ready ? 1 : 0; }
// Once set, finalize no longer queues the file browser.
void pathcache_newfilebrowseropened(void) { g().browseropened = true; }

void pathcache_db_enable(long on) { g().enable = on != 0; }

long pathcache_db_enabled(void) { return g().enable ? 1 : 0; }

// With no argument the level is 1. The level is kept for the next createdb and applied at once to
// an open database.
void pathcache_db_log(long argc, t_atom_long level)
{
    long v = argc > 0 ? (long)level : 1;
    g().loglevel = v;
    if (t_object *db = database()) object_attr_setlong(db, gensym("log"), v);
}

// Expects three symbols: the rule ("include" or "ignore"), the folder and the file kind. Anything
// else is ignored. A later rule for the same folder and kind replaces the earlier one. Rules take
// effect the next time a folder is listed.
void pathcache_db_filter(long argc, t_atom *argv)
{
    if (argc != 3 || !argv) return;
    for (long i = 0; i < 3; ++i)
        if (atom_gettype(argv + i) != atomtype_sym) return;
    std::string rule = atom_getsym(argv)->name;
    if (rule != "include" && rule != "ignore") return;
    char buf[MAX_PATH_CHARS];
    if (path_nameconform(atom_getsym(argv + 1)->name, buf, PATH_STYLE_NATIVE, PATH_TYPE_ABSOLUTE) != 0 || !buf[0])
        return;
    FileDb &s = g();
    std::lock_guard<std::mutex> l(s.lock);
    s.filters[buf][atom_getsym(argv + 2)->name] = rule;
}

void pathcache_setupdatesleep(long ms) { g().sleepms = ms; }

// Polls every 2 ms until no thread exists and nothing is queued, calling tick on each pass, then
// collects both thread handles.
void pathcache_waitidle(void (*tick)(void))
{
    FileDb &s = g();
    for (;;) {
        bool pending;
        {
            std::lock_guard<std::mutex> l(s.lock);
            pending = !s.added.empty();
        }
        if (!s.updating && !s.adding && !pending) break;
        if (tick) tick();
        systhread_sleep(2);
    }
    join(s.updatethread);
    join(s.addthread);
}

// Puts a '#' before each '%', '_' and '#', so "a_b%" becomes "a#_b#%". dst needs room for up to
// twice the length of src plus the terminator. A null src gives an empty string.
void pathcache_escape(char *dst, const char *src)
{
    if (!dst) return;
    for (; src && *src; ++src) {
        if (*src == '%' || *src == '_' || *src == '#') *dst++ = '#';
        *dst++ = *src;
    }
    *dst = 0;
}

// Trims in place and returns a pointer into text past any leading blanks. Double quotes become
// single quotes. For example, "  x\"y \n" becomes x'y.
char *pathcache_stripwhitespace(char *text)
{
    if (!text) return text;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    char *p = text;
    while (*p && blank(*p)) ++p;
    size_t n = strlen(p);
    while (n > 0 && blank(p[n - 1])) p[--n] = 0;
    for (char *q = p; *q; ++q)
        if (*q == '"') *q = '\'';
    return p;
}

// Returns a pointer into name where the stripped suffix begins, or null when nothing was stripped.
// stripped holds the name without it.
const char *pathcache_getsuffix(const char *name, char *stripped)
{
    if (!name || !stripped) return nullptr;
    snprintf(stripped, MAX_FILENAME_CHARS, "%s", name);
    fileformat_stripsuffix(stripped, nullptr, 0);
    size_t n = strlen(stripped);
    return n == strlen(name) ? nullptr : name + n;
}

// Packs four characters with the first as the highest byte, so "abcd" gives 0x61626364. A null fcc
// gives 0.
long pathcache_getlong_from_FCC(const char *fcc)
{
    unsigned long v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | (unsigned char)(fcc && fcc[i] ? fcc[i] : 0);
    return (long)v;
}

// The inverse of the packing above. fcc needs five bytes, including the terminator.
void pathcache_getFCC_from_long(long code, char *fcc)
{
    if (!fcc) return;
    for (int i = 0; i < 4; ++i) fcc[i] = (char)((code >> (24 - 8 * i)) & 0xff);
    fcc[4] = 0;
}

long pathcache_datetostring(t_ptr_uint seconds, char *text) { return db_util_datetostring(seconds, text); }

t_ptr_uint pathcache_stringtodate(const char *text)
{
    t_ptr_uint d = 0;
    return db_util_stringtodate(text, &d);
}

} // extern "C"
