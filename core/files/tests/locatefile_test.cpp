// File search by name, URLs, file dialogs, type lists and remembered dialog folders.
#include "core/files/tests/files_fixture.h"

#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/locatefile.h"
#include "core/files/path_internal.h"
#include "core/files/searchpath.h"
#include "core/kernel/symbol.h"
#include "core/sched/qelem.h"

namespace
{

// Tests the file locator, which turns a bare, relative or full name plus a list of accepted
// four-character type codes into a folder id and a final name. It searches the application folder,
// the search and support lists, and collective and project hooks, and the file also tests URL
// conversion, the open, save and folder dialogs, type lists and per-key dialog folders saved to a
// preferences file. LocateTest builds a scratch tree whose application folder is "app", installs
// coll_open as the collective hook over a fresh fast cache, and in TearDown removes every hook and
// global flag so no test leaks into the next. DialogTest installs dialog doubles that log their
// arguments into g_dlg and return a canned answer. fcc packs the first four characters of its
// argument into such a type code, so callers must pass at least four characters.
uint32_t fcc(const char *t)
{
    // The blanks count, so "JS  " and "JSON" are different codes and a two-letter key must be
    // padded to four.
    return NOX_FOURCC(t[0], t[1], t[2], t[3]);
}

// The collective double: names asked, entries it holds (folder 1) and placeholders (folder 2).
std::vector<std::string> g_asked;
// Ignores typelist and ntypes and always reports JSON, so type filtering for collective entries is
// left to the locator. Answers 0 with folder 1 for the incoll names, 0 with folder 2 and
// placeholder 1 for the ph names, and 1 (not found) for anything else.
short coll_open(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes, long *placeholder)
{
    // Every name is logged before it is judged, misses included, so a test can check the exact
    // order of names the locator tried, such as "foo" and then "foo.noxpat".
    g_asked.push_back(name);
    std::string n = name;
    if (n == "incoll.noxpat" || n == "incoll2.noxpat") {
        *path = 1;
        *type = fcc("JSON");
        *placeholder = 0;
        return 0;
    }
    if (n == "ph.noxpat" || n == "phonly.noxpat") {
        *path = 2;
        *type = fcc("JSON");
        *placeholder = 1;
        return 0;
    }
    // Any other name is a miss for the locator to carry on from.
    return 1;
}

class LocateTest : public FilesTest
{
  protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        for (const char *d : {"app/lib", "full", "supp", "outside"})
            mkdirs(d);
        // Every scratch file holds "{}". "shared.noxpat" exists both in app and in app/lib so a
        // search can show which folder wins, and "a b%?.html" holds characters that must be
        // percent-escaped in a URL.
        for (const char *f : {"app/shared.noxpat", "app/lib/shared.noxpat", "app/lib/foo.noxpat", "app/lib/kind.txt",
                              "app/lib/ph.noxpat", "app/page.html", "app/x.noxpat", "full/file.noxpat",
                              "full/text.txt", "supp/s.noxpat", "app/lib/a b%?.html"})
            write(f, "{}");
        // bin.pat gets fixed binary bytes and txt.pat plain text, so the old locatefile can be
        // seen to report its binary flag as 1 and as 0.
        write("app/lib/bin.pat", std::string("\x02\x00\x00\x00pnox", 8));
        write("app/lib/txt.pat", "max v2;");
        // The application folder is set before the cache is built so the fast cache covers app and
        // app/lib; a file written after this point is absent from the cache until slow searching
        // is turned on.
        path_setappfolder_internal((root + "/app").c_str());
        path_buildcache();
        // Static so the table outlives SetUp, since the locator is handed only its address; the
        // other two hook slots stay empty.
        static const t_locatefile_collectivehooks hooks = {coll_open, nullptr, nullptr};
        locatefile_setcollectivehooks(&hooks);
        g_asked.clear();
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Undoes everything SetUp and the tests changed, including the support list that one test
        // builds, before the scratch folder is removed.
        locatefile_setcollectivehooks(nullptr);
        locatefile_setprojecthook(nullptr);
        g_collective_exclusive = 0;
        g_nox_use_slow_but_complete_searching = 0;
        path_freelist(path_getsupportlist());
        path_setappfolder_internal(nullptr);
        FilesTest::TearDown();
    }
    void write(const std::string &rel, const std::string &bytes)
    {
        // Binary mode so the bytes land unchanged, with no line-end translation.
        std::ofstream(root + "/" + rel, std::ios::binary) << bytes;
    }
    // "" when not found, "#<id>/<name>" for a collective's folder, else "<folder>/<name>" under the scratch folder.
    std::string find(const std::string &name, std::vector<uint32_t> types)
    {
        char buf[MAX_PATH_CHARS];
        // The name is copied into a writable buffer because a hit rewrites it in place, for
        // example "foo" becomes "foo.noxpat".
        snprintf(buf, sizeof buf, "%s", name.c_str());
        short path = 0;
        uint32_t type = 0;
        if (locatefile_extended(buf, &path, &type, types.data(), (short)types.size()) != 0) {
            EXPECT_EQ(std::string(buf), name) << "a miss gives the name back as it was";
            return "";
        }
        // find treats any positive id as a collective's folder, as the doubles hand out 1, 2 and
        // 5; other ids are turned back into absolute folder names.
        if (path > 0) return "#" + std::to_string(path) + "/" + buf;
        t_pathobject f;
        // "?" marks an id that does not resolve, kept apart from "" for a miss.
        if (pathobject_frompath(&f, path)) return "?";
        std::string p = f.ref.path;
        // Strips the scratch root and its slash, so root + "/app/lib" with "foo.noxpat" gives
        // "app/lib/foo.noxpat".
        return p.substr(root.size() + 1) + "/" + buf;
    }
};

TEST_F(LocateTest, SearchCases)
{
    const uint32_t J = fcc("JSON"), T = fcc("TEXT");
    struct Case {
        std::string name;
        std::vector<uint32_t> types;
        std::string want;
        std::vector<std::string> asked; // names the open collectives were asked for
    } cases[] = {
        {root + "/full/file.noxpat", {J}, "full/file.noxpat", {}},           // a full path of an accepted file
        {root + "/full/missing.noxpat", {J}, "", {"missing.noxpat"}},        // only the collectives are asked
        {root + "/full/text.txt", {J}, "", {"text.txt"}},                    // not accepted: its bare name goes on
        {"./nothere.noxpat", {J}, "", {"./nothere.noxpat"}},                 // a relative name is not reduced
        {"./x.noxpat", {J}, "app/x.noxpat", {}},
        {"foo", {J}, "app/lib/foo.noxpat", {"foo", "foo.noxpat"}},           // suffix completion (fast cache)
        {"foo.noxpat", {J}, "app/lib/foo.noxpat", {"foo.noxpat"}},           // no further suffix
        {"shared.noxpat", {J}, "app/shared.noxpat", {"shared.noxpat"}},      // the default folder wins
        {"shared", {J}, "app/shared.noxpat", {"shared", "shared.noxpat"}},
        {"incoll", {J}, "#1/incoll.noxpat", {"incoll", "incoll.noxpat"}},    // completion in the collectives
        {"ph.noxpat", {J}, "app/lib/ph.noxpat", {"ph.noxpat"}},              // a placeholder loses to a disk file
        {"phonly.noxpat", {J}, "#2/phonly.noxpat", {"phonly.noxpat"}},       // and is the result without one
        {"kind.txt", {}, "app/lib/kind.txt", {"kind.txt"}},
        {"kind", {T, J}, "app/lib/kind.txt", {"kind", "kind.txt", "kind.pat", "kind.strings", "kind.noxpat"}},
        {"nothing", {J}, "", {"nothing", "nothing.noxpat"}},
    };
    // Per the rows, a full name is tried on disk first and the collectives only see its bare name.
    // A bare name is offered to the collectives with each suffix its types allow: for "kind" with
    // TEXT and JSON that is "kind", "kind.txt", "kind.pat", "kind.strings" and "kind.noxpat", all
    // asked even though the answer is the disk file kind.txt.
    for (const Case &c : cases) {
        g_asked.clear();
        EXPECT_EQ(find(c.name, c.types), c.want) << c.name;
        EXPECT_EQ(g_asked, c.asked) << c.name;
    }
    EXPECT_TRUE(nox_test_console_take().empty()); // no search posts anything
}

TEST_F(LocateTest, SlowSearchExclusiveModeAndTheOldSearch)
{
    const uint32_t J = fcc("JSON");
    // A file the fast cache has not seen yet: found only with slow but complete searching.
    write("app/lib/late.noxpat", "{}");
    // late.noxpat was written after the cache was built, so the fast search misses it.
    EXPECT_EQ(find("late", {J}), "");
    locatefile_useslowbutcompletesearching(1);
    EXPECT_EQ(find("late", {J}), "app/lib/late.noxpat");
    // Switched back off so the rest of the test uses the cache again.
    locatefile_useslowbutcompletesearching(0);

    // Collective-exclusive: the search path is not searched; the support path still is.
    g_collective_exclusive = 1;
    // foo.noxpat is in app/lib, so this miss shows the search list is skipped entirely in this
    // mode.
    EXPECT_EQ(find("foo", {J}), "");
    EXPECT_TRUE(nox_test_console_contains("foo: no such file in collective"));
    // With a support list built from supp, s.noxpat is found there while foo still misses, and per
    // the empty console this miss posts no message.
    path_build(path_getsupportlist(), folder("supp"), 0);
    nox_test_console_clear();
    EXPECT_EQ(find("s", {J}), "supp/s.noxpat");
    EXPECT_EQ(find("foo", {J}), "");
    EXPECT_TRUE(nox_test_console_take().empty());
    g_collective_exclusive = 0;

    // The old patcher search: the binary flag follows the type.
    char name[MAX_PATH_CHARS] = "bin.pat";
    // bin starts at 7 so the 1 and 0 that follow prove the call wrote it.
    short path = 0, bin = 7;
    ASSERT_EQ(locatefile(name, &path, &bin), 0);
    EXPECT_EQ(bin, 1);
    strcpy(name, "txt.pat");
    ASSERT_EQ(locatefile(name, &path, &bin), 0);
    EXPECT_EQ(bin, 0);
    EXPECT_EQ(path, folder("app/lib"));
    g_collective_exclusive = 1;
    strcpy(name, "txt.pat");
    // In collective-exclusive mode the old search fails too, with its own wording of the message.
    EXPECT_NE(locatefile(name, &path, &bin), 0);
    EXPECT_TRUE(nox_test_console_contains("txt.pat: can't find in collective"));
    g_collective_exclusive = 0;

    // The other entries.
    uint32_t type = 0;
    strcpy(name, "kind.txt");
    // A null type list with a zero count accepts any type, and the type reported for the .txt file
    // is TEXT.
    EXPECT_EQ(locatefilelist(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(type, fcc("TEXT"));
    strcpy(name, "kind.txt");
    // locatefiletype accepts only the one type it is given, so the same file is a miss when JSON
    // is asked for.
    EXPECT_EQ(locatefiletype(name, &path, fcc("TEXT"), 0), 0);
    EXPECT_NE(locatefiletype(name, &path, fcc("JSON"), 0), 0);
    strcpy(name, "foo.noxpat");
    EXPECT_EQ(locatefile_pathlist(path_getsearchlist(), name, &path, &type, &J, 1), 0);
    char outname[MAX_PATH_CHARS];
    strcpy(name, "kind.txt");
    // locateanyfile leaves the input name alone and writes the found name into outname.
    EXPECT_EQ(locateanyfile(name, outname, &path), 0);
    EXPECT_STREQ(outname, "kind.txt");
    EXPECT_EQ(path_fileisresource(nullptr, folder("app")), 0);
    // Returns 1 and sets the type when the name's suffix matches a type in the list.
    EXPECT_EQ(path_extension("a.noxpat", &type, &J, 1), 1);
    EXPECT_EQ(type, J);
    // The exported search, found by name.
    EXPECT_EQ((void *)gensym("__locatefile_extended_flags__")->thing, (void *)&locatefile_extended_flags);
    strcpy(name, "foo");
    // LOCATEFILE_EXCLUSIVE makes "foo" miss just as collective-exclusive mode did above.
    EXPECT_NE(locatefile_extended_flags(name, &path, &type, &J, 1, LOCATEFILE_EXCLUSIVE), 0);
    strcpy(name, "incoll.noxpat");
    // With collectives left out, incoll.noxpat, known only to coll_open, cannot be found.
    EXPECT_NE(locatefile_extended_flags(name, &path, &type, &J, 1, LOCATEFILE_NOCOLLECTIVES), 0);
}

// Marks every name as current, answers "proj.noxpat" with folder 5, and returns -1 for any other
// name.
short project_double(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes, long *current)
{
    *current = 1;
    if (strcmp(name, "proj.noxpat")) return -1;
    *path = 5;
    *type = fcc("JSON");
    return 0;
}

TEST_F(LocateTest, ProjectAndLoadingCollectiveDecide)
{
    const uint32_t J = fcc("JSON");
    locatefile_setprojecthook(project_double);
    EXPECT_EQ(find("proj.noxpat", {J}), "#5/proj.noxpat");
    char name[MAX_PATH_CHARS] = "foo";
    short path = 0;
    uint32_t type = 0;
    // foo.noxpat exists in app/lib, yet the project's -1 is returned as it stands instead of the
    // search going on to disk.
    EXPECT_EQ(locatefile_extended(name, &path, &type, &J, 1), -1); // the project's answer stands
    locatefile_setprojecthook(nullptr);
    // coll_open fills both the open and the loading slot; since it logs every call, the single
    // entry per name below shows each name reached only one of the two hooks.
    static const t_locatefile_collectivehooks loading = {coll_open, coll_open, nullptr};
    locatefile_setcollectivehooks(&loading);
    g_asked.clear();
    EXPECT_EQ(find("incoll2", {J}), "#1/incoll2.noxpat");
    EXPECT_EQ(g_asked, (std::vector<std::string>{"incoll2", "incoll2.noxpat"}));
}

TEST_F(LocateTest, Urls)
{
    char url[MAX_PATH_CHARS];
    // The name before "#" is looked up on the search path and the fragment is carried over to the
    // URL unchanged.
    ASSERT_EQ(path_tourl("page.html#top", url), 0);
    std::string base = root + "/app";
    EXPECT_EQ(std::string(url), "file://" + base + "/page.html#top");
    ASSERT_EQ(path_tourl("a b%?.html?q=1", url), -1); // the name is cut at "?": "a b%" is no file
    ASSERT_EQ(path_tourl("a b%?.html#x", url), 0);
    // The space becomes %20, the percent sign %25 and the question mark %3F, while the fragment
    // after "#" is left as it was.
    EXPECT_EQ(std::string(url), "file://" + root + "/app/lib/a%20b%25%3F.html#x");
    EXPECT_EQ(path_tourl("nothing.html", url), -1);
    // A URL that would not fit is refused, not cut.
    std::string deep = "app";
    // About 1800 characters of folder names, nearly all percent signs; each of those becomes three
    // characters once escaped, so the URL would grow past 5000 characters against a 2048-character
    // buffer.
    while (deep.size() < 1800)
        deep += "/%%%%%%%%%%%%%%%%%%%%";
    mkdirs(deep);
    write(deep + "/long.html", "x");
    // Added to the search path so long.html is found and the failure comes from the URL length
    // alone.
    path_addpath(folder(deep), 0, 0);
    EXPECT_EQ(path_tourl("long.html", url), -1);
}

// ---- dialogs ---------------------------------------------------------------------------------------------

struct DialogLog {
    // -99 cannot be a start folder the code passes, so it shows whether a dialog double ran at
    // all.
    short startpath = -99;
    std::string message, prompt, defaultname;
    short ntypes = 0;
    // -1 until a dialog double records the ignore-cancel setting it saw while running.
    long cancelignored = -1;
    // A nonzero value makes every double return it at once, as a cancelled dialog, leaving its
    // outputs alone.
    short result = 0;
    // The folder id the doubles report as the user's choice.
    short chosen = 0;
    uint32_t chosentype = 0;
    uint32_t initialtype = 0;
} g_dlg;

// sched_ignorecancel returns the previous setting, so setting 1 and then putting the old value
// back reads the setting without changing it.
long cancel_state()
{
    long prev = sched_ignorecancel(1);
    sched_ignorecancel(prev);
    return prev;
}

short getfile_double(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes, short startpath,
                     const char *message, const char *prompt)
{
    g_dlg.startpath = startpath;
    g_dlg.message = message ? message : "";
    g_dlg.prompt = prompt ? prompt : "";
    g_dlg.ntypes = ntypes;
    g_dlg.cancelignored = cancel_state();
    // On cancel the name, folder and type keep whatever the caller had.
    if (g_dlg.result) return g_dlg.result;
    strcpy(name, "chosen.noxpat");
    *path = g_dlg.chosen;
    *type = fcc("JSON");
    return 0;
}

short savefile_double(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes, short startpath,
                      const char *defaultname, const char *prompt, const char *message, char autoext)
{
    g_dlg.startpath = startpath;
    g_dlg.defaultname = defaultname ? defaultname : "";
    g_dlg.message = message ? message : "";
    g_dlg.prompt = prompt ? prompt : "";
    g_dlg.cancelignored = cancel_state();
    // Logged before answering so a test can see which type the dialog was told to preselect; a
    // null pointer logs 0.
    g_dlg.initialtype = type ? *type : 0;
    if (g_dlg.result) return g_dlg.result;
    *path = g_dlg.chosen;
    if (type) *type = g_dlg.chosentype;
    return 0;
}

short folder_double(short *path, short startpath)
{
    g_dlg.startpath = startpath;
    if (g_dlg.result) return g_dlg.result;
    *path = g_dlg.chosen;
    return 0;
}

class DialogTest : public FilesTest
{
  protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        // Clears remembered dialog folders, texts and keys so each test starts from nothing.
        fileutils_reset_internal();
        static const t_filedialog_hooks hooks = {getfile_double, savefile_double, folder_double};
        filedialog_sethooks(&hooks);
        g_dlg = DialogLog();
        // Starting from 0 lets the tests see the dialog call raise it to 1 and put it back to 0
        // afterwards.
        sched_ignorecancel(0);
    }
    void TearDown() override
    {
        filedialog_sethooks(nullptr);
        fileutils_reset_internal();
        FilesTest::TearDown();
    }
    // Reads the preferences file that fileutils_saveprefs writes; an absent file gives an empty
    // string.
    std::string prefsfile()
    {
        char p[MAX_PATH_CHARS];
        sysfolders_find(SYSFOLDER_PREFERENCES, 1, p, sizeof p);
        std::ifstream in(std::string(p) + "/" + FILEDIALOG_PREFSFILE);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(DialogTest, TypeLists)
{
    uint32_t t[TYPELIST_MAX];
    short n = -1;
    // The returned count and the count written through n agree; the argument 7 yields one code
    // more than 3, the extra one last.
    EXPECT_EQ(typelist_make(t, 3, &n), 8);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(std::vector<uint32_t>(t, t + n),
              (std::vector<uint32_t>{fcc("iNoX"), fcc("kz64"), fcc("JSON"), fcc("noxb"), fcc("TEXT"), fcc("LuxX"),
                                     fcc("mPrj"), fcc("mZip")}));
    EXPECT_EQ(typelist_make(t, 0, &n), 0);
    EXPECT_EQ(typelist_make(t, 7, &n), 9);
    EXPECT_EQ(t[8], fcc("kz@c"));
    // A count of 0 accepts any code; with 9 entries only the listed codes are accepted.
    EXPECT_EQ(typelist_included(fcc("ABCD"), t, 0), 1);
    EXPECT_EQ(typelist_included(fcc("ABCD"), t, 9), 0);
    EXPECT_EQ(typelist_included(fcc("kz@c"), t, 9), 1);
}

TEST_F(DialogTest, OpenDialogsKeysAndTexts)
{
    // Without a dialog service every dialog is cancelled.
    filedialog_sethooks(nullptr);
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    // With no hooks installed the call returns nonzero without any dialog running.
    EXPECT_NE(open_dialog(name, &path, &type, nullptr, 0), 0);
    static const t_filedialog_hooks hooks = {getfile_double, savefile_double, folder_double};
    filedialog_sethooks(&hooks);

    open_messageset("Pick one");
    open_promptset("Open");
    g_dlg.chosen = folder("");
    // The key makes the dialog remember the chosen folder under "JS  " once a file is chosen.
    dialog_setkey(fcc("JS  "));
    ASSERT_EQ(open_dialog(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(g_dlg.ntypes, -1); // no types: all
    EXPECT_EQ(g_dlg.startpath, 0);
    // Cancel is ignored while the dialog is up.
    EXPECT_EQ(g_dlg.cancelignored, 1);
    EXPECT_EQ(cancel_state(), 0); // restored
    EXPECT_STREQ(name, "chosen.noxpat");
    EXPECT_EQ(path, folder(""));
    short remembered = 0;
    ASSERT_EQ(fileutils_getdialogpath(fcc("JS  "), &remembered), 0);
    EXPECT_EQ(remembered, folder(""));
    // The texts stay; the key's folder is the next start.
    dialog_setkey(fcc("JS  "));
    // The double now cancels, and the logged start folder is the one remembered under the key by
    // the first dialog.
    g_dlg.result = 1;
    EXPECT_NE(open_dialog(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(g_dlg.startpath, folder(""));
    EXPECT_EQ(g_dlg.message, "Pick one");
    EXPECT_EQ(g_dlg.prompt, "Open");
    EXPECT_EQ(cancel_state(), 0);
    // A cancelled keyed dialog is not written at quit; another key is, with its blanks left out.
    t_symbol *k = gensym("JS"), *p = gensym((root + "/home").c_str());
    fileutils_setdialogpath(&k, &p); // "JS" is "JS  "
    ASSERT_EQ(fileutils_getdialogpath(fcc("JS  "), &remembered), 0);
    EXPECT_EQ(remembered, folder("home"));
    mkdirs("cancelled");
    g_dlg.chosen = folder("cancelled");
    dialog_setkey(fcc("CANC"));
    // The cancelled "CANC" dialog stores no folder, so the saved preferences below hold the "JS"
    // line but nothing for "CANC".
    EXPECT_NE(open_dialog(name, &path, &type, nullptr, 0), 0);
    fileutils_saveprefs();
    std::string text = prefsfile();
    char abs[MAX_PATH_CHARS];
    // An empty file name gives the folder's own absolute name, which is how the saved line spells
    // the folder.
    path_topathname(folder("home"), "", abs);
    EXPECT_NE(text.find(std::string("nox setdialogpath JS ") + abs), std::string::npos) << text;
    EXPECT_EQ(text.find("CANC"), std::string::npos) << text;
    // Read back: the key and folder return.
    fileutils_reset_internal();
    fileutils_readprefs();
    ASSERT_EQ(fileutils_getdialogpath(fcc("JS  "), &remembered), 0);
    EXPECT_EQ(remembered, folder("home"));
    // A path that does not resolve is ignored.
    t_symbol *bad = gensym("/no/such/folder");
    k = gensym("BAD!");
    fileutils_setdialogpath(&k, &bad);
    // A folder name that does not resolve is not stored, so the key has no folder to report.
    EXPECT_NE(fileutils_getdialogpath(fcc("BAD!"), &remembered), 0);
}

TEST_F(DialogTest, SaveDialogsAndFolders)
{
    char name[MAX_PATH_CHARS] = "untitled";
    short path = 0;
    // A requested folder without force is ignored while "setdlgtofilepath" is off.
    saveasdialog_pathset(folder("home"), 0);
    g_dlg.chosen = folder("");
    ASSERT_EQ(saveas_dialog(name, &path, nullptr), 0);
    // 0 means no start folder was requested, and the default name reaches the dialog unchanged.
    EXPECT_EQ(g_dlg.startpath, 0);
    EXPECT_EQ(g_dlg.defaultname, "untitled");
    EXPECT_EQ(g_dlg.cancelignored, 1);
    EXPECT_EQ(cancel_state(), 0);
    // With the setting on, the same request without force is honoured.
    fileutils_setdlgtofilepath(1);
    saveasdialog_pathset(folder("home"), 0);
    saveas_messageset("Save it");
    ASSERT_EQ(saveas_dialog(name, &path, nullptr), 0);
    EXPECT_EQ(g_dlg.startpath, folder("home"));
    EXPECT_EQ(g_dlg.message, "Save it");
    fileutils_setdlgtofilepath(0);
    // Force 1 makes the request count even with the setting off.
    saveasdialog_pathset(folder("home"), 1);
    ASSERT_EQ(saveas_dialog(name, &path, nullptr), 0);
    EXPECT_EQ(g_dlg.startpath, folder("home"));
    EXPECT_EQ(g_dlg.message, "Save it"); // still in force
    // With a format: 2 for the old binary format, 0 for text.
    short format = -1;
    g_dlg.chosentype = fcc("noxb");
    ASSERT_EQ(saveas_dialog(name, &path, &format), 0);
    EXPECT_EQ(format, 2);
    g_dlg.chosentype = fcc("TEXT");
    ASSERT_EQ(saveas_dialog(name, &path, &format), 0);
    EXPECT_EQ(format, 0);
    g_dlg.result = 1;
    // The cancel code 1 is passed back unchanged, and ignore-cancel is restored on this path too.
    EXPECT_EQ(saveas_dialog(name, &path, &format), 1);
    EXPECT_EQ(cancel_state(), 0);
    g_dlg.result = 0;
    // The preselected type is the dialog's initial type, once.
    saveas_setselectedtype(fcc("TEXT"));
    uint32_t type = 0;
    const uint32_t types[2] = {fcc("noxb"), fcc("TEXT")};
    // The preselected TEXT replaces the 0 the caller passed as the initial type.
    saveasdialog_extended(name, &path, &type, types, 2);
    EXPECT_EQ(g_dlg.initialtype, fcc("TEXT"));
    type = 9;
    // After one use the preselection is gone, and the caller's 9 is not passed on either: the
    // dialog sees 0.
    saveasdialog_extended(name, &path, &type, types, 2);
    EXPECT_EQ(g_dlg.initialtype, 0u);
    // The folder dialog remembers its folder under "fold".
    g_dlg.chosen = folder("home");
    short chosen = 0;
    ASSERT_EQ(getfolder(&chosen), 0);
    EXPECT_EQ(chosen, folder("home"));
    // The second folder dialog starts from the folder the first one chose.
    ASSERT_EQ(getfolder(&chosen), 0);
    EXPECT_EQ(g_dlg.startpath, folder("home"));
}

} // namespace
