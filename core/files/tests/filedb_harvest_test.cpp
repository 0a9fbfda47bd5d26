// The file database's content: text, descriptions and metadata harvested from reference pages,
// tutorials and patchers; metadata by message, its queue, export and import; virtual objects and
// typed-use counts.
#include "core/files/tests/filedb_fixture.h"

#include <set>

#include "core/files/fileformat.h"
#include "core/files/filekind.h"
#include "core/kernel/atom.h"

namespace
{

// Harvest tests on top of the shared fixture. SetUp registers the kinds and the XML document
// formats the harvested files need, and the helpers build patcher JSON and read tags and object
// rows back.
class FileDbHarvestTest : public FileDbTest
{
  protected:
    void SetUp() override
    {
        FileDbTest::SetUp();
        // The registrations run only on the first SetUp in the process; later tests reuse the
        // kinds and formats defined then.
        static bool defined = false;
        if (!defined) {
            defined = true;
            filedb_definekinds({"patcher", "helpfile", "reffile", "tutorial", "vignette"});
            // Documents are XML text; their double suffixes name their kinds.
            fileformat_add(gensym(".xml"), gensym("TEXT"), 0, nullptr, gensym("textfile"));
            fileformat_add(gensym(".noxref.xml"), gensym("TEXT"), 1, nullptr, gensym("reffile"));
            fileformat_add(gensym(".noxtut.xml"), gensym("TEXT"), 1, nullptr, gensym("tutorial"));
            fileformat_add(gensym(".noxvig.xml"), gensym("TEXT"), 1, nullptr, gensym("vignette"));
        }
        // Empties the captured console so that console checks see only this test's output.
        nox_test_console_clear();
    }

    // A patcher file whose top patcher holds boxes of the given classes and texts, with an optional
    // subpatcher (already JSON) in the last box.
    static std::string patcher(const std::vector<std::pair<std::string, std::string>> &boxes,
                               const std::string &extra = "", const std::string &sub = "")
    {
        // The extra text goes before "boxes" and so must end with a comma. For example,
        // patcher({{"newobj","+ 1"}}) gives
        // {"patcher":{"boxes":[{"box":{"noxclass":"newobj","text":"+ 1"}}]}}. Texts are pasted in
        // unescaped, so callers pass JSON-escaped text.
        std::string out = "{\"patcher\":{" + extra + "\"boxes\":[";
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (i) out += ",";
            out += "{\"box\":{\"noxclass\":\"" + boxes[i].first + "\",\"text\":\"" + boxes[i].second + "\"";
            // The subpatcher is attached only to the last box, and only when it is non-empty.
            if (i + 1 == boxes.size() && !sub.empty()) out += ",\"patcher\":" + sub;
            out += "}}";
        }
        return out + "]}}";
    }

    // Collects the tag facts recorded under an object name into a set, so order and duplicates do
    // not matter. Inside double quotes, "%s" is bound as text.
    std::set<std::string> tags(const char *object)
    {
        std::set<std::string> out;
        for (const auto &r : query("SELECT data FROM metadata WHERE class = 'tag' AND object_name = \"%s\"", object))
            out.insert(r[0]);
        return out;
    }
    // The name of a file's object row.
    std::string objectof(const char *file)
    {
        // Follows the object row whose file_id_ext points at the file row with that filename;
        // gives the empty string when there is none.
        return one("SELECT o.name FROM objects o JOIN files f ON o.file_id_ext = f.file_id WHERE f.filename = \"%s\"",
                   file);
    }
    std::string objectid(const char *name) { return one("SELECT object_id FROM objects WHERE name = \"%s\"", name); }
};

TEST_F(FileDbHarvestTest, ReferencePagesGiveContentDescriptionsAndMetadata)
{
    mkdirs("ref");
    // The digest has padding, a newline and double quotes, and the description has a tab and runs
    // of spaces. The checks below expect the whitespace collapsed and the double quotes turned
    // into single ones.
    write("ref/cycle~.noxref.xml",
          "<?xml version=\"1.0\"?>\n<q51object name=\"cycle~\" kind=\"None\">\n"
          "  <digest>  Sinusoidal \"oscillator\"\n</digest>\n"
          "  <description>Generates\n\t a   periodic wave</description>\n"
          "  <metadatalist>\n"
          "    <metadata object=\"osc\" name=\"tag\">Other</metadata>\n"
          "    <metadata name=\"tag\">MSP Synthesis</metadata>\n"
          "    <metadata name=\"None\">odd</metadata>\n"
          "    <metadata name=\"author\"></metadata>\n"
          "  </metadatalist>\n</q51object>\n");
    // A page marked private, used below to check that only its file and object rows remain.
    write("ref/secret.noxref.xml", "<q51object name=\"secret\" private=\"1\"><digest>hidden</digest>"
                                   "<metadatalist><metadata name=\"tag\">t</metadata></metadatalist></q51object>");
    write("ref/intro.noxtut.xml", "<chapter name=\"Basics\"><header>First steps</header><p>Open a patcher</p></chapter>");
    // Truncated XML, used to check the parse-failure report.
    write("ref/broken.noxref.xml", "<q51object name=\"x\"><digest>");
    // A compiled-in class of that name: the facts attach to its row at the end of the update.
    t_atom internal;
    atom_setsym(&internal, gensym("cycle~"));
    // The database is enabled before the compiled-in class is registered and before start; the
    // checks below expect the page's facts on that class's row.
    pathcache_db_enable(1);
    pathcache_db_object_addinternal(nullptr, 1, &internal);
    searchpath({{"ref", {}}});
    start();

    // "%%" inside a literal with no conversion stays a literal percent, so the pattern is
    // 'cycle%'.
    Rows doc = query("SELECT doc_title, doc_type, doc_content FROM docs WHERE doc_title LIKE 'cycle%%'");
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc[0][0], "cycle~ Reference");
    EXPECT_EQ(doc[0][1], "reffile");
    EXPECT_NE(doc[0][2].find("Sinusoidal 'oscillator'"), std::string::npos) << doc[0][2];
    EXPECT_NE(doc[0][2].find("Generates a periodic wave"), std::string::npos) << doc[0][2];

    // The expected rows show how metadata entries map to facts. An object attribute replaces the
    // page's object name ("osc"). The name "None" is stored as "bogus", and an empty value as "no
    // value". The digest becomes a description fact, and the file itself gets a description fact
    // under the reffile role.
    Rows facts = query("SELECT object_name, object_role_id_ext, class, data FROM metadata ORDER BY metadata_id");
    auto has = [&](std::vector<std::string> row) { return std::find(facts.begin(), facts.end(), row) != facts.end(); };
    EXPECT_TRUE(has({"osc", "3", "tag", "Other"}));
    EXPECT_TRUE(has({"cycle~", "3", "tag", "MSP Synthesis"}));
    EXPECT_TRUE(has({"cycle~", "3", "bogus", "odd"}));
    EXPECT_TRUE(has({"cycle~", "3", "author", "no value"}));
    EXPECT_TRUE(has({"cycle~", "3", "description", "Sinusoidal 'oscillator'"}));
    EXPECT_TRUE(has({"cycle~.noxref.xml", std::to_string(pathcache_role_id("reffile")), "description",
                     "cycle~ reference"}));
    // Attached to the compiled-in class and summarised in its row.
    std::string cycle = one("SELECT object_id FROM objects WHERE name = 'cycle~' AND flags = 2");
    ASSERT_FALSE(cycle.empty());
    // Four facts attach to the row: the "MSP Synthesis" tag, "bogus", "author" and the
    // description. The "osc" tag is not among them.
    EXPECT_EQ(one("SELECT count(*) FROM metadata WHERE object_id_ext = %s", cycle.c_str()), "4");
    // The tags summary therefore holds only "MSP Synthesis".
    EXPECT_EQ(one("SELECT tags FROM objects WHERE object_id = %s", cycle.c_str()), "MSP Synthesis");
    EXPECT_EQ(one("SELECT description FROM objects WHERE object_id = %s", cycle.c_str()), "Sinusoidal 'oscillator'");

    // A private page keeps its file and object rows only.
    EXPECT_EQ(validity("secret.noxref.xml"), "1");
    EXPECT_NE(objectof("secret.noxref.xml"), "");
    EXPECT_EQ(one("SELECT count(*) FROM docs WHERE doc_title LIKE 'secret%%'"), "0");
    EXPECT_EQ(one("SELECT count(*) FROM metadata WHERE data IN ('hidden', 't')"), "0");

    // A tutorial: its title, its header as the description of its own kind.
    EXPECT_EQ(one("SELECT doc_type FROM docs WHERE doc_title = 'Basics'"), "tutorial");
    EXPECT_EQ(one("SELECT object_role_id_ext FROM metadata WHERE class = 'description' AND data = 'First steps'"),
              std::to_string(pathcache_role_id("tutorial")));

    // A page that does not parse is reported and keeps its rows.
    EXPECT_TRUE(nox_test_console_contains("pathcache: could not parse xml document broken.noxref.xml"));
    EXPECT_EQ(validity("broken.noxref.xml"), "1");
}

TEST_F(FileDbHarvestTest, PatchersAreTaggedByWhatTheirBoxesShow)
{
    struct Case {
        const char *file;
        std::string json;
        std::set<std::string> tags;
    };
    // Strips the 11 characters of {"patcher": from the front and the outer closing brace from the
    // end, so size − 12 characters remain: the inner patcher dictionary alone, ready to nest in a
    // box.
    std::string inner = patcher({{"inlet", ""}, {"newobj", "notein"}});
    inner = inner.substr(11, inner.size() - 12); // the patcher dictionary itself
    // The expected tags come from what the boxes hold. fftin~ gives pfft, in~ gives poly,
    // top-level inlets and outlets give abstraction, notein gives midi, and cycle~ gives vog. A
    // help file gets no tags even when its boxes would give them.
    const Case cases[] = {
        {"spectral.noxpat", patcher({{"newobj", "fftin~ 1"}, {"newobj", "*~ 0.5"}}), {"pfft"}},
        {"voice.noxpat", patcher({{"newobj", "in~ 1"}, {"newobj", "cycle~"}}), {"poly"}},
        {"wrapper.noxpat", patcher({{"inlet", ""}, {"newobj", "+ 1"}, {"outlet", ""}}), {"abstraction"}},
        {"keys.noxpat", patcher({{"newobj", "notein"}, {"newobj", "pgmout"}}), {"midi"}},
        {"tone.noxpat", patcher({{"newobj", "cycle~ 440"}, {"message", "440"}}), {"vog"}},
        {"qv.noxpat", patcher({{"newobj", "qvr.grab"}}), {"quiver"}},
        // An inlet inside a subpatcher is no sign of an abstraction; a midi box there still counts.
        {"outer.noxpat", patcher({{"newobj", "p inner"}}, "", inner), {"midi"}},
        {"plain.noxpat", patcher({{"newobj", "+ 1"}, {"comment", "adds one"}}), {}},
        {"helpkeys.noxhelp", patcher({{"inlet", ""}, {"newobj", "notein"}, {"newobj", "fftin~"}}), {}},
    };
    mkdirs("p");
    for (const Case &c : cases) write(std::string("p/") + c.file, c.json);
    searchpath({{"p", {}}});
    start();
    for (const Case &c : cases) {
        std::string name = objectof(c.file);
        ASSERT_NE(name, "") << c.file;
        EXPECT_EQ(tags(name.c_str()), c.tags) << c.file;
    }
    // The box texts are the patcher's document text; classes other than objects, messages,
    // comments and inlets or outlets are named.
    write("p/text.noxpat", patcher({{"newobj", "metro  100"}, {"toggle", ""}, {"comment", "say \\\"hi\\\""}}));
    restart();
    std::string content = one("SELECT doc_content FROM docs WHERE doc_title = 'text' AND doc_type = 'patcher'");
    EXPECT_EQ(content, "metro 100 toggle say 'hi' ");
    // Only the help file gives a helpfile document.
    EXPECT_EQ(one("SELECT count(*) FROM docs WHERE doc_type = 'helpfile'"), "1");
}

TEST_F(FileDbHarvestTest, PatcherDigestAndTagsBecomeFactsAndSummaries)
{
    mkdirs("p");
    // The extra patcher keys give a digest and a space-separated tag list; the checks expect two
    // separate tags.
    write("p/granular.noxpat", patcher({{"newobj", "+ 1"}}, "\"digest\":\"Grain cloud\",\"tags\":\"audio texture\","));
    searchpath({{"p", {}}});
    start();
    EXPECT_EQ(tags("granular"), (std::set<std::string>{"audio", "texture"}));
    std::string id = objectid("granular");
    EXPECT_EQ(one("SELECT description FROM objects WHERE object_id = %s", id.c_str()), "Grain cloud");
    std::string summary = one("SELECT tags FROM objects WHERE object_id = %s", id.c_str());
    // The summary joins the tags with ", " in either order.
    EXPECT_TRUE(summary == "audio, texture" || summary == "texture, audio") << summary;
    // A file unchanged since the last run is not harvested again.
    pathcache_sql(nullptr, "DELETE FROM docs");
    restart();
    EXPECT_EQ(one("SELECT count(*) FROM docs"), "0");
}

TEST_F(FileDbHarvestTest, MetadataByMessageWaitsForTheFirstUpdateAndIsAppliedOnce)
{
    mkdirs("p");
    write("p/synth.noxpat", patcher({{"newobj", "+ 1"}}));
    searchpath({{"p", {}}});
    // Builds symbol atoms from the words. When role is given, the second atom is replaced by that
    // number.
    auto meta = [](std::vector<const char *> words, long role = -1) {
        std::vector<t_atom> av(words.size());
        for (size_t i = 0; i < words.size(); ++i) atom_setsym(&av[i], gensym(words[i]));
        if (role >= 0) atom_setlong(&av[1], role);
        return av;
    };
    // Object, kind, class and value: the four arguments addmetadata takes.
    auto add = meta({"synth", "patcher", "tag", "warm"});
    pathcache_db_addmetadata(nullptr, 4, add.data());
    auto addobj = meta({"synth", "color", "red"});
    // Three arguments: object, class and value.
    pathcache_db_addobjectmetadata(nullptr, 3, addobj.data()); // role "object": no such object row
    // Both messages are held in a queue while no full update has finished.
    EXPECT_EQ(pathcache_metadata_queued(), 2);
    start();
    EXPECT_EQ(pathcache_metadata_queued(), 0) << "pushed records leave the queue";
    std::string id = objectid("synth");
    EXPECT_EQ(query("SELECT object_id_ext, object_name, class, data FROM metadata WHERE class = 'tag'"),
              (Rows{{id, "synth", "tag", "warm"}}));
    EXPECT_EQ(one("SELECT tags FROM objects WHERE object_id = %s", id.c_str()), "warm");
    // A later full update does not push the record again.
    pathcache_sql(nullptr, "DELETE FROM metadata");
    restart();
    EXPECT_EQ(one("SELECT count(*) FROM metadata"), "0");

    // After the first update a message is applied at once; the same fact twice gives one row.
    auto again = meta({"synth", "", "tag", "bright"}, pathcache_role_id("patcher"));
    pathcache_db_addmetadata(nullptr, 4, again.data());
    pathcache_db_addmetadata(nullptr, 4, again.data());
    EXPECT_EQ(one("SELECT count(*) FROM metadata WHERE data = 'bright'"), "1");

    // Wrong counts are errors.
    pathcache_db_addmetadata(nullptr, 3, again.data());
    pathcache_db_addobjectmetadata(nullptr, 4, again.data());
    std::vector<std::string> console = nox_test_console_take();
    for (const char *message : {"error: wrong number of args for addmetadata",
                                "error: wrong number of args for addobjectmetadata"})
        EXPECT_NE(std::find(console.begin(), console.end(), message), console.end()) << message;
    EXPECT_EQ(pathcache_metadata_queued(), 0);
}

TEST_F(FileDbHarvestTest, ExportThenImportAttachesTheSameFacts)
{
    mkdirs("p");
    write("p/a.noxpat", patcher({{"newobj", "notein"}}, "\"digest\":\"Reads notes\","));
    searchpath({{"p", {}}});
    start();
    // Two facts come from the file: the midi tag from notein and the digest's description.
    Rows before = query("SELECT object_id_ext, object_name, class, data FROM metadata ORDER BY class, data");
    ASSERT_EQ(before.size(), 2u);
    std::string file = root + "/facts.json";
    t_atom name;
    atom_setsym(&name, gensym(file.c_str()));
    pathcache_db_exportmetadata(nullptr, 1, &name);
    pathcache_sql(nullptr, "DELETE FROM metadata");
    // Clears the summaries too, so the check on "midi" below shows that import rebuilds them.
    pathcache_sql(nullptr, "UPDATE objects SET tags = '', description = ''");
    pathcache_db_importmetadata(nullptr, 1, &name);
    EXPECT_EQ(query("SELECT object_id_ext, object_name, class, data FROM metadata ORDER BY class, data"), before);
    std::string id = objectid("a");
    EXPECT_EQ(one("SELECT tags FROM objects WHERE object_id = %s", id.c_str()), "midi");
    // Without a name the preferences folder's file is used.
    pathcache_db_exportmetadata(nullptr, 0, nullptr);
    char prefs[MAX_PATH_CHARS];
    ASSERT_EQ(sysfolders_find(SYSFOLDER_PREFERENCES, 0, prefs, sizeof prefs), 0);
    struct stat st;
    EXPECT_EQ(stat((std::string(prefs) + "/exported-metadata.json").c_str(), &st), 0);
}

TEST_F(FileDbHarvestTest, VirtualObjectsAndTypedUse)
{
    mkdirs("p");
    write("p/lib.kzo", "");
    write("p/sub.noxpat", patcher({{"newobj", "+ 1"}}));
    searchpath({{"p", {}}});
    start();
    auto virt = [](std::vector<const char *> words) {
        std::vector<t_atom> av(words.size());
        for (size_t i = 0; i < words.size(); ++i) atom_setsym(&av[i], gensym(words[i]));
        pathcache_db_addvirtual(nullptr, (long)av.size(), av.data());
    };
    // The entries cover an internal one with an empty name, an external one tied to a library
    // file, the same alias twice, and an unknown kind.
    virt({"internal", ""});
    virt({"external", "ext.thing", "lib"});
    virt({"alias", "50%_thing"});
    virt({"alias", "50%_thing"});
    virt({"other", "dropped"});
    // Three ticks of the loop run before the rows are read.
    for (int i = 0; i < 3; ++i) nox_tickloop_tick();
    // The entry with an empty name left no row.
    EXPECT_EQ(one("SELECT count(*) FROM objects WHERE name = ''"), "0");
    std::string lib = one("SELECT file_id FROM files WHERE filename = 'lib.kzo'");
    // The external entry's row points at lib.kzo, with role 3 and flags 2.
    EXPECT_EQ(query("SELECT file_id_ext, role_id_ext, flags FROM objects WHERE name = 'ext.thing'"),
              (Rows{{lib, "3", "2"}}));
    // The alias sent twice gives one row with flags 4. Its '%%' sits in a literal with no
    // conversion, so it stays one percent.
    EXPECT_EQ(query("SELECT role_id_ext, flags FROM objects WHERE name = '50%%_thing'"), (Rows{{"3", "4"}}));
    EXPECT_EQ(one("SELECT count(*) FROM objects WHERE name = 'dropped'"), "0");

    t_atom typed;
    atom_setsym(&typed, gensym("sub"));
    // One typed use for "sub" and two for "ext.thing"; each call adds one to typed_usage_count.
    pathcache_db_object_typed(nullptr, 1, &typed);
    atom_setsym(&typed, gensym("ext.thing"));
    pathcache_db_object_typed(nullptr, 1, &typed);
    pathcache_db_object_typed(nullptr, 1, &typed);
    EXPECT_EQ(one("SELECT typed_usage_count FROM objects WHERE name = 'sub'"), "1");
    EXPECT_EQ(one("SELECT typed_usage_count FROM objects WHERE name = 'ext.thing'"), "2");
}

} // namespace
