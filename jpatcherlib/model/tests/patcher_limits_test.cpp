// The bounds on what a patcher file may ask for, through the real patcher model: subpatcher nesting
// in every format (JSON, compressed JSON, old text, old binary), the save that refuses what no
// reader would load, and the round trip load -> save -> load of every patcher the tests and the
// examples hold, with generated deep, wide and large patchers at the limits.
#include <gtest/gtest.h>

#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/formats/binbuf.h"
#include "core/formats/compression.h"
#include "core/formats/oldbinary.h"
#include "core/formats/patcher_limits.h"
#include "core/formats/sixbit_text.h"
#include "core/kernel/loadbang_queue.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_classes.h"
#include "tests/support/test_kernel.h"

namespace {

const char *kTooDeep = "subpatchers nested deeper than 64 levels";

// JSON of a patcher holding `levels` subpatchers one inside the other ("p" boxes).
std::string nested_json(int levels)
{
    std::string open, close;
    for (int i = 0; i < levels; i++) {
        open += R"({"box":{"id":"obj-1","noxclass":"newobj","patching_rect":[10,10,60,22],"text":"p level)" +
                std::to_string(i + 1) + R"(","patcher":{"boxes":[)";
        close = "]}}}" + close;
    }
    return R"({"patcher":{"boxes":[)" + open + close + "]}}";
}

// Old patcher text of the same shape.
std::string nested_text(int levels)
{
    std::string t;
    for (int i = 0; i <= levels; i++)
        t += "#N vpatcher 10 10 200 200;\n";
    for (int i = 0; i < levels; i++)
        t += "#P pop;\n#P newobj 10 10 60 22 p level" + std::to_string(levels - i) + ";\n";
    return t + "#P pop 1;\n";
}

// A patcher of `count` boxes in one level, each "+ 1" fed by the one before.
std::string wide_json(int count)
{
    std::ostringstream o;
    o << R"({"patcher":{"boxes":[)";
    for (int i = 1; i <= count; i++)
        o << (i > 1 ? "," : "") << R"({"box":{"id":"obj-)" << i << R"(","noxclass":"newobj","patching_rect":[)"
          << (i % 50) * 40 << "," << (i / 50) * 30 << R"(,30,22],"text":"+ 1"}})";
    o << R"(],"lines":[)";
    for (int i = 2; i <= count; i++)
        o << (i > 2 ? "," : "") << R"({"patchline":{"destination":["obj-)" << i << R"(",0],"source":["obj-)" << i - 1
          << R"(",0]}})";
    o << "]}}";
    return o.str();
}

t_jpatcher *held_patcher(t_jbox *b)
{
    t_object *o = b ? jbox_get_object(b) : nullptr;
    return o && jpatcher_is_patcher(o) ? reinterpret_cast<t_jpatcher *>(o) : nullptr;
}

// Levels of subpatchers below p, following the first box that holds one.
int depth_of(t_jpatcher *p)
{
    int d = 0;
    for (;;) {
        t_jpatcher *sub = nullptr;
        for (long i = 0, n = jpatcher_getcount(p); i < n && !sub; i++)
            sub = held_patcher(jpatcher_getnthobject(p, i));
        if (!sub)
            return d;
        p = sub;
        d++;
    }
}

// The patcher's document as the save writes it.
std::string document(t_jpatcher *p)
{
    t_handle h = nullptr;
    EXPECT_EQ(jpatcher_savetext(p, &h), NOX_ERR_NONE);
    std::string s = h && *h ? *h : "";
    if (h)
        sysmem_freehandle(h);
    return s;
}

// The source tree: this file is jpatcherlib/model/tests/ in it.
std::string source_dir()
{
    std::string here = __FILE__;
    for (int i = 0; i < 4; i++)
        here = here.substr(0, here.rfind('/'));
    return here;
}

std::string slurp(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
}

// Compressed patcher text whose data inflates to `bytes` zero bytes (made with zlib's fastest
// level: the loader's own compressor takes seconds for tens of megabytes).
std::string zeros_text(size_t bytes)
{
    std::string zeros(bytes, '\0');
    uLongf n = compressBound(static_cast<uLong>(bytes));
    std::string z(n, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(z.data()), &n, reinterpret_cast<const Bytef *>(zeros.data()),
                        static_cast<uLong>(bytes), 1),
              Z_OK);
    std::string encoded;
    nox_sixbit::encode_counted(reinterpret_cast<const unsigned char *>(z.data()), n, encoded);
    return std::string(COMPRESSION_BEGIN_MARKER) + "\r" + encoded + "\r" + COMPRESSION_END_MARKER + "\r";
}

class PatcherLimitsTest : public ScratchFolderTest {
protected:
    short folder = 0;

    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_textfield_init();
        builtins_test_boot();
        nox_test_classes_init();
        ASSERT_TRUE(make_root("/tmp/nox-limits-XXXXXX"));
        char name[MAX_FILENAME_CHARS] = "";
        ASSERT_EQ(path_frompathname(root.c_str(), &folder, name), 0);
        nox_test_console_clear();
    }

    // Loads a patcher file of any format through the loader's dispatch.
    t_jpatcher *load(const char *file)
    {
        return static_cast<t_jpatcher *>(lowload(file, folder, 0, nullptr, 0));
    }

    // load -> save -> load gives the same document; answers the first load's document. The
    // patchers are not run (no loadbang): a patch may change its own document when it runs (a
    // message box that appends to itself), and the round trip is about the file, not the run.
    std::string round_trip(const std::string &file)
    {
        loadbang_suspend();
        const std::string first = round_trip_unrun(file);
        loadbang_clearqueue();
        loadbang_resume();
        return first;
    }

    std::string round_trip_unrun(const std::string &file)
    {
        t_jpatcher *p = load(file.c_str());
        EXPECT_NE(p, nullptr) << file;
        if (!p)
            return "";
        const std::string first = document(p);
        EXPECT_EQ(jpatcher_saveto(p, nullptr, "roundtrip.noxpat", folder, 0), NOX_ERR_NONE) << file;
        object_free(p);
        t_jpatcher *q = load("roundtrip.noxpat");
        EXPECT_NE(q, nullptr) << file;
        if (!q)
            return first;
        EXPECT_EQ(document(q), first) << file;
        object_free(q);
        return first;
    }
};

} // namespace

// Every format: 64 levels load (and keep all of them); 65 are refused before anything is made,
// with the error naming the file.
TEST_F(PatcherLimitsTest, NestingAtTheBoundLoadsAndBeyondIsRefusedInEveryFormat)
{
    for (int levels : {PATCHER_MAXNESTING, PATCHER_MAXNESTING + 1}) {
        const bool loads = levels <= PATCHER_MAXNESTING;
        t_handle z = sysmem_newhandle(0);
        const std::string json = nested_json(levels);
        ASSERT_EQ(compression_compressjson(json.data(), static_cast<t_atom_long>(json.size()), z), NOX_ERR_NONE);
        write("deep.noxpat", json);
        write("deepz.noxpat", *z);
        write("deep.txt", nested_text(levels));
        sysmem_freehandle(z);
        for (const char *file : {"deep.noxpat", "deepz.noxpat", "deep.txt"}) {
            nox_test_console_clear();
            t_jpatcher *p = load(file);
            EXPECT_EQ(p != nullptr, loads) << file << " " << levels;
            EXPECT_EQ(nox_test_console_contains(std::string(file) + ": " + kTooDeep), !loads) << file;
            if (p) {
                EXPECT_EQ(depth_of(p), levels) << file;
                object_free(p);
            }
        }
        // Old binary text, from a buffer.
        t_binbuf *b = binbuf_new();
        std::string text = nested_text(levels);
        char *t = text.data();
        binbuf_text(b, &t, static_cast<long>(text.size()));
        std::vector<t_atom> atoms;
        long ti = 0, vo = 0;
        t_atom a;
        while (binbuf_getatom(b, &ti, &vo, &a) == 0)
            atoms.push_back(a);
        t_handle bin = nullptr;
        ASSERT_EQ(oldbinary_encode(static_cast<long>(atoms.size()), atoms.data(), &bin), NOX_ERR_NONE);
        nox_test_console_clear();
        auto *p = static_cast<t_object *>(bf_singlefast(bin, static_cast<long>(sysmem_handlesize(bin)), 0, nullptr));
        EXPECT_EQ(p != nullptr, loads) << "old binary " << levels;
        EXPECT_EQ(nox_test_console_contains(std::string("buffer: ") + kTooDeep), !loads);
        if (p)
            object_free(p);
        sysmem_freehandle(bin);
        object_free(b);
    }
}

// A patcher made deeper than any reader loads (here from a dictionary, as scripting could) is not
// saved: the error is posted, the old file stays as it was.
TEST_F(PatcherLimitsTest, SaveRefusesWhatNoReaderWouldLoad)
{
    write("kept.noxpat", "old contents");
    t_jpatcher *p = nox_test_patcher_fromjson(nested_json(PATCHER_MAXNESTING + 1).c_str());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(depth_of(p), PATCHER_MAXNESTING + 1);
    nox_test_console_clear();
    EXPECT_NE(jpatcher_saveto(p, nullptr, "kept.noxpat", folder, 0), NOX_ERR_NONE);
    EXPECT_TRUE(nox_test_console_contains(kTooDeep));
    EXPECT_EQ(slurp(root + "/kept.noxpat"), "old contents");
    object_free(p);
}

// A compressed patcher text that inflates past the bound, and one whose values pass theirs, are
// refused with errors naming the file; neither makes anything.
TEST_F(PatcherLimitsTest, CompressedTextAndValueCountsAreBounded)
{
    // Tens of megabytes inflated, a few hundred kilobytes of text.
    const std::string bomb = zeros_text(static_cast<size_t>(COMPRESSION_MAX_INFLATED) + 1024);
    EXPECT_LT(bomb.size(), static_cast<size_t>(1 << 20));
    write("bomb.noxpat", bomb);
    nox_test_console_clear();
    EXPECT_EQ(load("bomb.noxpat"), nullptr);
    EXPECT_EQ(nox_test_console_take(),
              (std::vector<std::string>{"error: error parsing patcher file bomb.noxpat",
                                        "error: the compressed patcher text inflates to more than 33554432 bytes"}));

    // Within the inflating bound, but more values than one patcher file may make.
    std::string many = R"({"patcher":{"boxes":[],"junk":[)";
    many.reserve(2 * PATCHER_MAXVALUES + 64);
    for (long i = 0; i < PATCHER_MAXVALUES; i++)
        many += "0,";
    many += "0]}}";
    write("many.noxpat", many);
    nox_test_console_clear();
    EXPECT_EQ(load("many.noxpat"), nullptr);
    EXPECT_EQ(nox_test_console_take(),
              (std::vector<std::string>{"error: error parsing patcher file many.noxpat",
                                        "error: the patcher text makes more than 4000000 values"}));
}

// load -> save -> load gives an equal document for every patcher of the patch tests and the
// examples, and for generated patchers at the limits: the deepest nesting as JSON and as old text,
// and a wide patcher of 4,000 boxes and cords (one test each, so that each stays within the test
// time limit under the thread checker).
TEST_F(PatcherLimitsTest, EveryPatcherRoundTripsToAnEqualDocument)
{
    std::vector<std::string> sources;
    for (const std::string &dir : {source_dir() + "/tests/patches", source_dir() + "/examples"}) {
        DIR *d = opendir(dir.c_str());
        ASSERT_NE(d, nullptr) << dir;
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 7 && (n.compare(n.size() - 7, 7, ".noxpat") == 0 || n.compare(n.size() - 4, 4, ".pat") == 0))
                sources.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(sources.begin(), sources.end());
    ASSERT_GT(sources.size(), 40u);
    int copied = 0;
    for (const std::string &src : sources) {
        const std::string name = "src" + std::to_string(copied++) + src.substr(src.rfind('.'));
        write(name, slurp(src));
        round_trip(name);
    }
}

TEST_F(PatcherLimitsTest, TheDeepestNestingRoundTripsAsJsonAndAsOldText)
{
    write("deep.noxpat", nested_json(PATCHER_MAXNESTING));
    EXPECT_NE(round_trip("deep.noxpat").find("p level64"), std::string::npos);
    write("deep.txt", nested_text(PATCHER_MAXNESTING));
    EXPECT_NE(round_trip("deep.txt").find("p level64"), std::string::npos);
}

TEST_F(PatcherLimitsTest, AWidePatcherRoundTrips)
{
    // Under the sanitizers (the thread checker takes minutes over 4,000 boxes) a quarter as wide.
    const int boxes = nox_test::kUnderSanitizer ? 1000 : 4000;
    write("wide.noxpat", wide_json(boxes));
    EXPECT_NE(round_trip("wide.noxpat").find("obj-" + std::to_string(boxes)), std::string::npos);
}
