// The file database's searches (result files that must parse as JSON, literal matching, the
// simple document search's grouping, the cut of long text lines) and its maintenance messages
// (orphans, reset, dump).
#include "core/files/tests/filedb_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/files/filedialog.h"
#include "core/files/filekind.h"
#include "core/files/pathcache_internal.h"
#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/dictionary.h"

namespace
{

// The text parsed by the kernel's JSON reader: the dictionary, or null when it does not parse.
t_dictionary *parse(const std::string &text)
{
    // The top atom starts as the long 0, so a parse that yields no object is seen as a failure.
    // The caller owns the returned dictionary and frees it with object_free.
    t_jsonreader *r = jsonreader_new();
    t_atom top;
    atom_setlong(&top, 0);
    t_noxerr err = jsonreader_parse_len(r, text.c_str(), (t_atom_long)text.size(), &top);
    object_free(r);
    if (err || atom_gettype(&top) != atomtype_obj) return nullptr;
    return static_cast<t_dictionary *>(atom_getobj(&top));
}

// The "name" (or another key) of every record of a results array.
std::vector<std::string> field(t_dictionary *d, const char *array, const char *key)
{
    // Gives an empty list when the dictionary is null or the array is missing. Records lacking the
    // key, or with a null value, are skipped.
    std::vector<std::string> out;
    t_object *a = nullptr;
    if (!d || dictionary_getatomarray(d, gensym(array), &a) || !a) return out;
    long n = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(a), &n, &av);
    for (long i = 0; i < n; ++i) {
        auto *rec = static_cast<t_dictionary *>(atom_getobj(av + i));
        const char *v = nullptr;
        if (rec && dictionary_getstring(rec, gensym(key), &v) == 0 && v) out.push_back(v);
    }
    return out;
}

// Splits the text at newlines; the final newline adds no empty last line.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string l;
    while (std::getline(ss, l)) out.push_back(l);
    return out;
}

class FileDbSearchTest : public FileDbTest
{
  protected:
    void SetUp() override
    {
        FileDbTest::SetUp();
        filedb_definekinds({"patcher", "helpfile", "reffile", "tutorial"});
        nox_test_console_clear();
    }

    // Indexes one folder of patchers (named by their object names) and gives each the document
    // text given, as the harvest would.
    void documents(const std::vector<std::pair<std::string, std::string>> &docs, const char *kind = "patcher")
    {
        // The patcher files are empty, so the document texts are added afterwards with
        // pathcache_addcontent. Each is keyed by the object id found after start.
        mkdirs("d");
        for (const auto &d : docs) write("d/" + d.first + ".noxpat", "");
        searchpath({{"d", {}}});
        start();
        for (const auto &d : docs) {
            std::string id = one("SELECT object_id FROM objects WHERE name = \"%s\"", d.first.c_str());
            ASSERT_FALSE(id.empty()) << d.first;
            pathcache_addcontent(d.first.c_str(), kind, atol(id.c_str()), d.second.c_str());
        }
    }

    std::string out() const { return root + "/results.json"; }
    std::string read(const std::string &file) const
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Runs a search into results.json and returns what it wrote.
    std::string search(const char *kind, const char *text)
    {
        pathcache_db_search(out().c_str(), kind, text);
        return read(out());
    }
};

TEST_F(FileDbSearchTest, SearchWritesRecordsThatParseAsJson)
{
    // The names and text carry quotes, a tab and backslashes, which the output must escape to stay
    // valid JSON. The expected text has the tab and double space as single spaces and the two
    // backslashes as one.
    documents({{"it's \"q\"", "a \"quoted\"\tdoc \\ with  \\\\ slashes"},
               {"back\\slash", "plain doc"},
               {"other", "nothing here"}});
    std::string text = search("patcher", "doc");
    std::vector<std::string> l = lines(text);
    ASSERT_GE(l.size(), 4u);
    // The exact layout is checked: opening brace, results array, one tab-indented brace per
    // record, and no comma after the last record.
    EXPECT_EQ(l[0], "{");
    EXPECT_EQ(l[1], "\t\"results\" : [");
    EXPECT_EQ(l[l.size() - 2], "\t]");
    EXPECT_EQ(l.back(), "}");
    EXPECT_EQ(l[2], "\t\t{");
    EXPECT_EQ(l[l.size() - 3], "\t\t}") << "the last record has no comma";
    t_dictionary *d = parse(text);
    ASSERT_NE(d, nullptr) << text;
    std::vector<std::string> names = field(d, "results", "name");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"back\\slash", "it's \"q\""}));
    std::vector<std::string> texts = field(d, "results", "text");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "a \"quoted\" doc \\ with \\ slashes"), texts.end()) << text;
    std::vector<std::string> files = field(d, "results", "filename");
    EXPECT_NE(std::find(files.begin(), files.end(), "back\\slash.noxpat"), files.end());
    object_free(d);

    // A help file's records carry no text.
    pathcache_addcontent("other", "helpfile", atol(one("SELECT object_id FROM objects WHERE name = 'other'").c_str()),
                         "help doc");
    // Outside quotes, %ld is bound as a number.
    pathcache_sql(nullptr, "UPDATE objects SET role_id_ext = %ld WHERE name = 'other'", pathcache_role_id("helpfile"));
    text = search("helpfile", "help");
    EXPECT_NE(text.find("\t\t\t\"text\" : \"\"\n"), std::string::npos) << text;
    d = parse(text);
    ASSERT_NE(d, nullptr) << text;
    EXPECT_EQ(field(d, "results", "name"), (std::vector<std::string>{"other"}));
    object_free(d);
}

TEST_F(FileDbSearchTest, SearchTextMatchesLiterallyAndKindsWithoutDocumentsWriteFourLines)
{
    documents({{"pct", "save 50% now"}, {"num", "save 500 now"}, {"under", "a_b"}, {"nounder", "axb"},
               {"quote", "say \"x\" or 'y'"}});
    struct Case {
        const char *text;
        std::vector<std::string> names;
    };
    // Matching is literal. "50%" must not match "500", so percent is no wildcard; "a_b" must not
    // match "axb", so underscore is none either. Quotes match as written, and a string shaped like
    // SQL finds nothing.
    const Case cases[] = {
        {"50%", {"pct"}},
        {"a_b", {"under"}},
        {"\"x\" or 'y", {"quote"}},
        {"\" OR 1=1 --", {}},
        {"#", {}},
    };
    for (const Case &c : cases) {
        std::string text = search("patcher", c.text);
        t_dictionary *d = parse(text);
        ASSERT_NE(d, nullptr) << c.text << "\n" << text;
        EXPECT_EQ(field(d, "results", "name"), c.names) << c.text;
        object_free(d);
    }
    // A kind with no documents writes exactly four lines: the braces and an empty results array.
    EXPECT_EQ(search("tutorial", "save"), "{\n\t\"results\" : [\n\t]\n}\n");
}

TEST_F(FileDbSearchTest, SimpleDocSearchGroupsKindsInOrder)
{
    // p1 and p2 contain the word as patchers, yet the checks expect no patcher group at all.
    documents({{"p1", "the filter page"}, {"p2", "a filter too"}, {"r1", "filter reference"}, {"t1", "no match"}});
    long reffile = pathcache_role_id("reffile");
    pathcache_sql(nullptr, "UPDATE objects SET role_id_ext = %ld WHERE name = 'r1'", reffile);
    // A title matches as well as the text.
    pathcache_sql(nullptr, "UPDATE objects SET role_id_ext = %ld WHERE name = 't1'", pathcache_role_id("tutorial"));
    // t1's own text does not match; its renamed title does.
    pathcache_sql(nullptr, "UPDATE docs SET doc_title = 'Filter basics' WHERE doc_title = 't1'");
    pathcache_db_simpledocsearch(out().c_str(), "\"filter\"");
    std::string text = read(out());
    t_dictionary *d = parse(text);
    ASSERT_NE(d, nullptr) << text;
    t_object *results = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("results"), &results), 0) << text;
    auto *r = reinterpret_cast<t_dictionary *>(results);
    EXPECT_EQ(field(r, "reffile", "name"), (std::vector<std::string>{"r1"}));
    EXPECT_EQ(field(r, "tutorial", "name"), (std::vector<std::string>{"t1"}));
    EXPECT_FALSE(dictionary_hasentry(r, gensym("patcher")));
    EXPECT_LT(text.find("\"reffile\""), text.find("\"tutorial\""));
    // The results object and the whole document close with a tab-indented brace followed by a
    // final brace.
    EXPECT_EQ(text.substr(text.size() - 5), "\t}\n}\n");
    object_free(d);
    // Nothing found: an empty group.
    pathcache_db_simpledocsearch(out().c_str(), "'absent'");
    EXPECT_EQ(read(out()), "{\n\t\"results\" : {\n\t}\n}\n");
}

TEST_F(FileDbSearchTest, LongTextLinesAreCutBeforeAWholeCharacterAndClosed)
{
    const std::string prefix = "\t\t\t\"text\" : \"";
    // One character of a full line goes to the closing quote. What is left after the prefix is the
    // number of text characters that fit.
    const size_t room = kSearchTextLineMax - prefix.size() - 1; // characters of text in a full line
    struct Case {
        std::string text;
        bool cut;
    };
    const Case cases[] = {
        {std::string(room, 'a'), false},
        {std::string(room + 1, 'a'), true},
        {std::string(room - 1, 'a') + "\xc3\xa9", true},    // a two-byte character across the end
        {std::string(room - 1, 'a') + "\"", true},          // an escape across the end
        {std::string(room - 3, 'a') + "\x01", true},        // a \u escape across the end
        {std::string(room - 2, 'a') + "\xe2\x82\xac", true}, // a three-byte character
        {std::string(9000, 'x'), true},
    };
    PathcacheSearchJson json;
    for (const Case &c : cases) {
        std::string line = json.textline(c.text.c_str());
        EXPECT_LE(line.size(), kSearchTextLineMax);
        EXPECT_EQ(line.back(), '"');
        EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0);
        // Drops the three leading tabs and wraps the line in braces, so it parses as a one-key
        // dictionary.
        std::string doc = "{" + line.substr(3) + "}";
        t_dictionary *d = parse(doc);
        ASSERT_NE(d, nullptr) << c.text.size();
        const char *v = nullptr;
        ASSERT_EQ(dictionary_getstring(d, gensym("text"), &v), 0);
        std::string got = v;
        // The parsed value must be a prefix of the input, and shorter exactly when a cut is
        // expected.
        EXPECT_EQ(got.size() < c.text.size(), c.cut) << c.text.size();
        EXPECT_EQ(c.text.compare(0, got.size(), got), 0) << "the cut keeps a prefix of the text";
        object_free(d);
    }
    // Through a search: the line ends with the quote and the file parses.
    documents({{"big", std::string(6000, 'z') + " needle"}});
    std::string text = search("patcher", "needle");
    t_dictionary *d = parse(text);
    ASSERT_NE(d, nullptr);
    object_free(d);
    // Through a real search, each text line is expected at exactly kSearchTextLineMax.
    for (const std::string &l : lines(text)) {
        if (l.find("\"text\"") != std::string::npos) {
            EXPECT_EQ(l.size(), kSearchTextLineMax);
        }
    }
}

TEST_F(FileDbSearchTest, SearchFailuresAreReported)
{
    documents({{"p1", "doc"}});
    // An empty output name logs the path error once. A file in a missing folder logs a second
    // db.search error. A message with one argument and no atoms goes to the console.
    pathcache_db_search("", "patcher", "doc");
    EXPECT_EQ(logcount("error with db.search getting a proper path/name combination"), 1);
    pathcache_db_search((root + "/missing/folder/out.json").c_str(), "patcher", "doc");
    EXPECT_EQ(logcount("error with db.search"), 2);
    pathcache_db_searchmsg(nullptr, 1, nullptr);
    EXPECT_TRUE(nox_test_console_contains("db.search: output file, file kind and text expected"));
}

TEST_F(FileDbSearchTest, FlushOrphansRemovesGoneFilesWithTheirObjectsAndFacts)
{
    mkdirs("d");
    write("d/keep.noxpat");
    write("d/gone.noxpat");
    searchpath({{"d", {}}});
    start();
    std::string gone = one("SELECT object_id FROM objects WHERE name = 'gone'");
    // Attaches a fact to the object of the file about to be deleted, so the flush must remove
    // facts as well.
    pathcache_sql(nullptr,
                  "INSERT INTO metadata (object_id_ext, class, data, object_name) VALUES (%s, 'tag', 'x', 'gone')",
                  gone.c_str());
    unlink((root + "/d/gone.noxpat").c_str());
    restart();
    // After the restart, a file no longer on disk is kept with validity -1 until the flush.
    EXPECT_EQ(validity("gone.noxpat"), "-1");
    pathcache_db_flushorphans(nullptr, 0, nullptr);
    EXPECT_EQ(one("SELECT count(*) FROM files"), "1");
    EXPECT_EQ(one("SELECT count(*) FROM objects WHERE name = 'gone'"), "0");
    EXPECT_EQ(one("SELECT count(*) FROM metadata"), "0");
    EXPECT_EQ(validity("keep.noxpat"), "1");
}

TEST_F(FileDbSearchTest, ResetRebuildsTheDatabaseAsNew)
{
    mkdirs("d");
    write("d/one.noxpat");
    searchpath({{"d", {}}});
    start();
    pathcache_sql(nullptr, "INSERT INTO paths (pathname) VALUES ('stale')");
    pathcache_sql(nullptr, "UPDATE objects SET typed_usage_count = 5");
    // Reset rebuilds the database. The checks expect the version entry, the first three roles and
    // type 1 seeded again, the stale path gone, files indexed again and use counts back at 0. The
    // cached role id must match the new table.
    pathcache_db_reset(nullptr, 0, nullptr);
    pathcache_waitidle(nox_tickloop_tick);
    EXPECT_EQ(one("SELECT value FROM environment WHERE key = 'version'"), "6.1.0");
    EXPECT_EQ(one("SELECT count(*) FROM paths WHERE pathname = 'stale'"), "0");
    EXPECT_EQ(one("SELECT count(*) FROM roles WHERE role_id <= 3"), "3");
    EXPECT_EQ(one("SELECT fcc FROM types WHERE type_id = 1"), "fold");
    EXPECT_EQ(validity("one.noxpat"), "1");
    EXPECT_EQ(one("SELECT typed_usage_count FROM objects WHERE name = 'one'"), "0");
    EXPECT_EQ(pathcache_role_id("patcher"), atol(one("SELECT role_id FROM roles WHERE rolename = 'patcher'").c_str()));
}

// A save-dialog hook that returns 1 without choosing a file; the dump is expected to report it as
// an error.
short cancelled_save(char *, short *, uint32_t *, const uint32_t *, short, short, const char *, const char *,
                     const char *, char)
{
    return 1;
}

TEST_F(FileDbSearchTest, DumpWritesOneFilePerTable)
{
    mkdirs("d");
    write("d/one.noxpat");
    searchpath({{"d", {}}});
    start();
    mkdirs("dump");
    t_atom name;
    atom_setsym(&name, gensym((root + "/dump/snap").c_str()));
    pathcache_db_dump(nullptr, 1, &name);
    // Each table is written to <name>.<table>.noxdbtable, and each file must parse as JSON.
    for (const char *t : {"environment", "files", "metadata", "objects", "paths", "roles", "types"}) {
        std::string file = root + "/dump/snap." + t + ".noxdbtable";
        t_dictionary *d = parse(read(file));
        EXPECT_NE(d, nullptr) << file;
        if (d) object_free(d);
    }
    EXPECT_NE(read(root + "/dump/snap.files.noxdbtable").find("one.noxpat"), std::string::npos);

    // A name that cannot be resolved, and a cancelled save dialog, are errors.
    atom_setsym(&name, gensym((root + "/no/such/folder/snap").c_str()));
    pathcache_db_dump(nullptr, 1, &name);
    EXPECT_TRUE(nox_test_console_contains("nox cannot create file for database dump"));
    nox_test_console_clear();
    t_filedialog_hooks hooks = {nullptr, cancelled_save, nullptr};
    filedialog_sethooks(&hooks);
    pathcache_db_dump(nullptr, 0, nullptr);
    filedialog_sethooks(nullptr);
    EXPECT_TRUE(nox_test_console_contains("nox cannot create file for database dump"));
}

TEST_F(FileDbSearchTest, WithoutADatabaseMaintenanceDoesNothingAndSearchesFindNothing)
{
    // start is never called here, so there is no database. Maintenance messages leave no files and
    // the database handle stays null.
    pathcache_db_flushorphans(nullptr, 0, nullptr);
    pathcache_db_reset(nullptr, 0, nullptr);
    t_atom name;
    atom_setsym(&name, gensym((root + "/snap").c_str()));
    pathcache_db_dump(nullptr, 1, &name);
    struct stat st;
    EXPECT_NE(stat((root + "/snap.files.noxdbtable").c_str(), &st), 0);
    EXPECT_EQ(pathcache_getdb(), nullptr);
    // A search still answers, with no records.
    EXPECT_EQ(search("patcher", "x"), "{\n\t\"results\" : [\n\t]\n}\n");
}

} // namespace
