// The file database's maintenance messages (removing orphans, resetting, dumping the tables) and
// its searches, whose results are JSON text files that the documentation window reads.
#include "core/files/pathcache.h"
#include "core/files/pathcache_internal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/db.h"
#include "core/files/filedialog.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"

using namespace pathcache_detail;

namespace
{

// Tables written by "db.dump", in order.
const char *const kDumpTables[] = {"environment", "files", "metadata", "objects", "paths", "roles", "types"};
// Tables dropped by "db.reset", in order.
const char *const kAllTables[] = {"docs", "environment", "files", "metadata", "objects", "paths", "roles", "types"};
// The kinds of "db.simpledocsearch", in the order the results group them.
const char *const kDocKinds[] = {"reffile", "tutorial", "vignette", "helpfile"};

// File types: TEXT for created result files, JSON for the dump's save dialog.
constexpr uint32_t kTypeText = NOX_FOURCC('T', 'E', 'X', 'T');
constexpr uint32_t kTypeJson = NOX_FOURCC('J', 'S', 'O', 'N');

// Bytes of the escaped unit that starts at p (an escape, a UTF-8 sequence or one byte).
size_t unitlength(const std::string &s, size_t p)
{
    unsigned char c = (unsigned char)s[p];
    size_t n = 1;
    if (c == '\\')
        n = (p + 1 < s.size() && s[p + 1] == 'u') ? 6 : 2;
    else if (c >= 0xF0)
        n = 4;
    else if (c >= 0xE0)
        n = 3;
    else if (c >= 0xC0)
        n = 2;
    // Clamped to the bytes left: a 0xE2 lead with two bytes left gives 2, never reaching past the
    // string.
    return p + n <= s.size() ? n : s.size() - p;
}

bool isblank_(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A document text as a result holds it: each run of blanks one space (none at the start), each run
// of backslashes one backslash.
std::string resulttext(const char *text)
{
    // Example: two spaces, "a", a tab and a new-line, "b", two backslashes, "c" and a space give
    // "a b\c ": leading blanks vanish but a trailing run still leaves one space.
    std::string out;
    for (const char *p = text ? text : ""; *p; ++p) {
        if (isblank_(*p)) {
            if (!out.empty() && out.back() != ' ') out += ' ';
            while (p[1] && isblank_(p[1])) ++p;
        } else if (*p == '\\') {
            if (out.empty() || out.back() != '\\') out += '\\';
        } else {
            out += *p;
        }
    }
    return out;
}

// A result file: lines written in turn, each followed by a new-line.
struct ResultFile {
    // Bytes written so far; close makes this the end of the file, so nothing beyond the last line
    // stays in it.
    t_sysfile *f = nullptr;
    long position = 0;
    std::string filename;
    bool failed = false;

    bool line(const std::string &text)
    {
        // After a failed write every later line is skipped, so each file logs at most one write
        // error.
        if (failed) return false;
        failed = pathcache_db_search_writeline(f, &position, text.c_str()) != 0;
        return !failed;
    }
    void lines(const std::vector<std::string> &all)
    {
        for (const std::string &l : all)
            if (!line(l)) return;
    }
    // Cuts the file to what was written and closes it.
    void close()
    {
        if (!f) return;
        t_noxerr err = sysfile_seteof(f, position);
        if (err) cpost("error with db.search: %s - error %d creating eof", filename.c_str(), (int)err);
        sysfile_close(f);
        f = nullptr;
    }
};

// Resolves and creates a result file; false (with the message in the system log) on failure.
bool createresult(const char *output, ResultFile &out)
{
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    if (!output || !*output || path_frompotentialpathname(output, &path, name) != 0 || !name[0]) {
        cpost("error with db.search getting a proper path/name combination\n");
        return false;
    }
    out.filename = name;
    short err = path_createsysfile(name, path, kTypeText, &out.f);
    if (err || !out.f) {
        cpost("error with db.search: %s - error %ld creating temp file", name, (long)err);
        out.f = nullptr;
        return false;
    }
    return true;
}

// The records of a result as lines; the result is freed.
void recordlines(t_object *&r, bool helpfile, PathcacheSearchJson &json, std::vector<std::string> &lines)
{
    // Column 0 is the object name, 1 the file name; helpfile queries select no third column, so
    // their text is empty. Only the last record lacks a trailing comma; an empty result adds no
    // lines.
    if (!r) return;
    long n = db_result_numrecords(r);
    for (long i = 0; i < n; ++i) {
        const char *name = db_result_string(r, i, 0);
        const char *filename = db_result_string(r, i, 1);
        const char *text = helpfile ? "" : db_result_string(r, i, 2);
        json.record(name, filename, text, i == n - 1, lines);
    }
    object_free(r);
    r = nullptr;
}

std::string escapedpattern(const char *text)
{
    std::vector<char> escaped(strlen(text ? text : "") * 2 + 1);
    pathcache_escape(escaped.data(), text ? text : "");
    return escaped.data();
}

} // namespace

// ---- result JSON ----------------------------------------------------------------------------------

PathcacheSearchJson::PathcacheSearchJson() : writer_(jsonwriter_new()) {}

PathcacheSearchJson::~PathcacheSearchJson()
{
    if (writer_) object_free(writer_);
}

std::string PathcacheSearchJson::string(const char *text)
{
    // The writer keeps appending; a long search starts a fresh one now and then.
    if (writer_ && writer_->length > (1 << 20)) {
        object_free(writer_);
        writer_ = jsonwriter_new();
    }
    if (!writer_) return "\"\"";
    // Only the bytes added by this call, from mark to the new length, are this string's JSON,
    // quotes included.
    t_atom_long mark = writer_->length;
    jsonwriter_writestring(writer_, text ? text : "");
    return std::string(*writer_->output + mark, (size_t)(writer_->length - mark));
}

std::string PathcacheSearchJson::textline(const char *text)
{
    std::string line = "\t\t\t\"text\" : " + string(resulttext(text).c_str());
    if (line.size() <= kSearchTextLineMax) return line;
    // Whole escapes and whole characters only, so the cut text stays a valid string.
    size_t start = line.find(" : \"") + 4, p = start;
    // The closing quote is never counted; units are kept while they end by byte 4094, and the
    // appended quote makes at most 4095. A three-byte character at byte 4093 would end at 4096, so
    // the line is cut there and closed at 4094 bytes.
    while (p < line.size() - 1) {
        size_t n = unitlength(line, p);
        if (p + n > kSearchTextLineMax - 1) break;
        p += n;
    }
    line.resize(p);
    line += '"';
    return line;
}

void PathcacheSearchJson::record(const char *name, const char *filename, const char *text, bool last,
                                 std::vector<std::string> &lines)
{
    lines.push_back("\t\t{");
    // Name and filename lines end with a comma; the text line, last in the record, has none.
    lines.push_back("\t\t\t\"name\" : " + string(name) + ",");
    lines.push_back("\t\t\t\"filename\" : " + string(filename) + ",");
    lines.push_back(textline(text));
    lines.push_back(last ? "\t\t}" : "\t\t},");
}

extern "C" {

// ---- maintenance ----------------------------------------------------------------------------------

void pathcache_flushorphans(void)
{
    if (!usable()) return;
    // Order matters: metadata is found through objects and objects through files, so each delete
    // runs while the rows it looks through still exist; files with validity below 1 are the
    // orphans.
    transaction(true);
    pathcache_sql(nullptr, "DELETE FROM metadata WHERE object_id_ext in \t\t\t\t\t(SELECT object_id FROM objects WHERE "
                           "file_id_ext in \t\t\t\t\t(SELECT file_id FROM files WHERE validity < 1))");
    pathcache_sql(nullptr, "DELETE FROM objects WHERE file_id_ext in \t\t\t\t\t(SELECT file_id FROM files WHERE "
                           "validity < 1)");
    pathcache_sql(nullptr, "DELETE FROM files WHERE validity < 1");
    transaction(false);
}

void pathcache_reset(void)
{
    if (!usable()) return;
    // The answer of each DROP is not checked, so a table that does not exist does not stop the
    // others.
    for (const char *t : kAllTables) pathcache_sql(nullptr, "DROP TABLE %s", t);
    pathcache_update(nullptr);
}

t_noxerr pathcache_dumptable(short path, const char *base, const char *table)
{
    if (!usable() || !base || !table) return -1;
    char name[MAX_FILENAME_CHARS];
    // Base "dump.json" and table "files" give "dump.json.files.noxdbtable" in the folder path.
    snprintf(name, sizeof name, "%s.%s.noxdbtable", base, table);
    char full[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, name, full) != 0) return -1;
    t_object *r = nullptr;
    t_noxerr err = pathcache_sql(&r, "SELECT * FROM %s", table);
    // Without a result object the query's error is answered, or -1 when it reported none;
    // otherwise the export method's answer.
    if (!r) return err ? err : -1;
    err = (t_noxerr)(intptr_t)object_method(r, gensym("export"), gensym(full));
    object_free(r);
    return err;
}

void pathcache_dump(const char *name)
{
    if (!usable()) return;
    char filename[MAX_FILENAME_CHARS] = "";
    short path = 0;
    bool ok;
    // Without a name the save dialog offers the JSON type; a nonzero dialog answer or an empty
    // file name ends in the error below.
    if (!name || !*name) {
        uint32_t type = kTypeJson;
        ok = saveasdialog_extended(filename, &path, &type, &kTypeJson, 1) == 0 && filename[0];
    } else {
        ok = path_frompotentialpathname(name, &path, filename) == 0 && filename[0];
    }
    if (!ok) {
        error("nox cannot create file for database dump");
        return;
    }
    // "docs" is not among the dumped tables, and each table's error is ignored.
    for (const char *t : kDumpTables) pathcache_dumptable(path, filename, t);
}

// ---- searches -------------------------------------------------------------------------------------

t_noxerr pathcache_db_search_writeline(t_sysfile *f, long *position, const char *line)
{
    if (!f || !position) return -1;
    // position advances by the count sysfile_write reports, which close later uses as the end of
    // the file.
    std::string text = std::string(line ? line : "") + "\n";
    t_ptr_size count = text.size();
    t_noxerr err = sysfile_write(f, &count, text.data());
    if (err) {
        cpost("error with db.search: error writing search results (%d)", (int)err);
        return err;
    }
    *position += (long)count;
    return 0;
}

void pathcache_db_search(const char *output, const char *kind, const char *text)
{
    const char *k = kind ? kind : "";
    // The kind is the role name in the query and, when it is "helpfile", selects a query without
    // document text.
    bool helpfile = !strcmp(k, "helpfile");
    std::string pattern = escapedpattern(text);
    t_object *r = nullptr;
    // The escaped text is wrapped in % signs (written %% in the format) for a substring match;
    // only files with validity 1 count.
    t_noxerr err =
        helpfile ? pathcache_sql(&r,
                                 "SELECT DISTINCT name, filename FROM docs \t\t\t\tJOIN objects on docs.object_id_ext = "
                                 "objects.object_id \t\t\t\tJOIN files on objects.file_id_ext = files.file_id \t\t\t\t"
                                 "WHERE doc_content LIKE \"%%%s%%\" ESCAPE '#' AND role_id_ext IN \t\t\t\t(SELECT "
                                 "role_id FROM roles WHERE rolename = '%s') AND VALIDITY = 1",
                                 pattern.c_str(), k)
                 : pathcache_sql(&r,
                                 "SELECT DISTINCT name, filename, doc_content FROM docs \t\t\t\tJOIN objects on "
                                 "docs.object_id_ext = objects.object_id \t\t\t\tJOIN files on objects.file_id_ext = "
                                 "files.file_id \t\t\t\tWHERE doc_content LIKE \"%%%s%%\" ESCAPE '#' AND role_id_ext IN "
                                 "\t\t\t\t(SELECT role_id FROM roles WHERE rolename = '%s') AND VALIDITY = 1",
                                 pattern.c_str(), k);
    // A failed query is reported before the result file is created, so a file already at the
    // output path is not touched.
    if (err) {
        if (r) object_free(r);
        cpost("error with db.search query\n");
        return;
    }
    ResultFile file;
    if (!createresult(output, file)) {
        if (r) object_free(r);
        return;
    }
    PathcacheSearchJson json;
    // The file holds "{", the "results" array line, the records, "]" and "}", one per line.
    std::vector<std::string> lines = {"{", "\t\"results\" : ["};
    recordlines(r, helpfile, json, lines);
    lines.push_back("\t]");
    lines.push_back("}");
    file.lines(lines);
    file.close();
}

void pathcache_db_simpledocsearch(const char *output, const char *text)
{
    std::string t = text ? text : "";
    // One leading and one trailing quote mark of either kind go: 'osc" becomes osc, and a lone
    // quote becomes empty.
    if (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.erase(0, 1);
    if (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.pop_back();
    std::string pattern = escapedpattern(t.c_str());
    ResultFile file;
    if (!createresult(output, file)) return;
    PathcacheSearchJson json;
    file.line("{");
    file.line("\t\"results\" : {");
    bool earlier = false;
    // Kinds come in kDocKinds order and match title or content; a kind without records is left out
    // of the object.
    for (const char *kind : kDocKinds) {
        bool helpfile = !strcmp(kind, "helpfile");
        t_object *r = nullptr;
        t_noxerr err =
            helpfile
                ? pathcache_sql(&r,
                                "SELECT DISTINCT name, filename FROM docs \t\t\t\t\tJOIN objects on docs.object_id_ext = "
                                "objects.object_id \t\t\t\t\tJOIN files on objects.file_id_ext = files.file_id "
                                "\t\t\t\t\tWHERE ((doc_content LIKE \"%%%s%%\" ESCAPE '#') or (doc_title LIKE "
                                "\"%%%s%%\" ESCAPE '#')) AND role_id_ext IN \t\t\t\t\t(SELECT role_id FROM roles WHERE "
                                "rolename = '%s') AND VALIDITY = 1",
                                pattern.c_str(), pattern.c_str(), kind)
                : pathcache_sql(&r,
                                "SELECT DISTINCT name, filename, doc_content FROM docs \t\t\t\t\tJOIN objects on "
                                "docs.object_id_ext = objects.object_id \t\t\t\t\tJOIN files on objects.file_id_ext = "
                                "files.file_id \t\t\t\t\tWHERE ((doc_content LIKE \"%%%s%%\" ESCAPE '#') or "
                                "(doc_title LIKE \"%%%s%%\" ESCAPE '#')) AND role_id_ext IN \t\t\t\t\t(SELECT role_id "
                                "FROM roles WHERE rolename = '%s') AND VALIDITY = 1",
                                pattern.c_str(), pattern.c_str(), kind);
        if (err) {
            if (r) object_free(r);
            cpost("error with db.search query\n");
            // A failing query stops the search; the file is closed with what was written so far.
            file.close();
            return;
        }
        if (!r || db_result_numrecords(r) == 0) {
            if (r) object_free(r);
            continue;
        }
        std::vector<std::string> lines;
        // A comma line precedes each group after the first written one, so skipped kinds leave no
        // stray comma.
        if (earlier) lines.push_back(",");
        lines.push_back(std::string("\t\t\"") + kind + "\" : [");
        recordlines(r, helpfile, json, lines);
        lines.push_back("\t\t]");
        file.lines(lines);
        earlier = true;
    }
    // One line holding a new-line, so the file ends with a tab and brace, a new-line, a brace and
    // a final new-line.
    file.line("\t}\n}");
    file.close();
}

// ---- handlers of the global receiver ------------------------------------------------------------

void pathcache_db_flushorphans(t_object *, long, t_atom *) { pathcache_flushorphans(); }

void pathcache_db_reset(t_object *, long, t_atom *) { pathcache_reset(); }

void pathcache_db_dump(t_object *, long argc, t_atom *argv)
{
    // No first atom, or one giving empty text, leaves the name empty, which opens the save dialog.
    std::string name = argc > 0 && argv ? atomtext(argv) : std::string();
    pathcache_dump(name.c_str());
}

void pathcache_db_searchmsg(t_object *, long argc, t_atom *argv)
{
    // Atoms: output file, kind and text; later atoms are ignored, and numbers are used as their
    // printed text.
    if (argc < 3 || !argv) {
        error("db.search: output file, file kind and text expected");
        return;
    }
    pathcache_db_search(atomtext(argv).c_str(), atomtext(argv + 1).c_str(), atomtext(argv + 2).c_str());
}

void pathcache_db_simpledocsearchmsg(t_object *, long argc, t_atom *argv)
{
    if (argc < 2 || !argv) {
        error("db.simpledocsearch: output file and text expected");
        return;
    }
    pathcache_db_simpledocsearch(atomtext(argv).c_str(), atomtext(argv + 1).c_str());
}

} // extern "C"
