// The export tables (families, counts, the export list and the missing-names list) and the
// interface bundle binding, checked in a program linked like the application.
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/sched/clock.h"
#include "core/shell/startup.h"
#include "core/shell/startup_internal.h"
#include "system/macho/machoglue.h"
#include "system/macho/machoglue_table.h"
#include "tests/support/test_kernel.h"

namespace exports_test
{

namespace fs = std::filesystem;

// The symbol a registration's address has in the program: nox_clock_gettime for "clock_gettime".
std::string symbol_of(const std::string &name)
{
    return name == "clock_gettime" ? "nox_clock_gettime" : name;
}

std::set<std::string> not_exported()
{
    return std::set<std::string>(machoglue_notexported, machoglue_notexported + MACHOGLUE_NOTEXPORTEDCOUNT);
}

// The base address of the program itself, to tell its functions from a shared library's.
const void *program_base()
{
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&program_base), &info);
    return info.dli_fbase;
}

// A function counts as built only when its address lies in the program: a weak reference that a
// shared library satisfied (the C library has functions of some of these names) is not the kernel's.
bool built(t_machoglue_fn fn)
{
    if (!fn)
        return false;
    Dl_info info{};
    return dladdr(reinterpret_cast<void *>(fn), &info) && info.dli_fbase == program_base();
}

// The names of the export list file, in its order.
std::vector<std::string> export_list()
{
    std::ifstream in(NOX_SOURCE_DIR "/system/macho/nox_exports.map");
    std::vector<std::string> names;
    std::string line;
    bool global = false;
    while (std::getline(in, line)) {
        if (line.find("global:") != std::string::npos) {
            global = true;
            continue;
        }
        if (line.find("local:") != std::string::npos)
            break;
        if (!global)
            continue;
        size_t a = line.find_first_not_of(' ');
        size_t b = line.find(';');
        if (a != std::string::npos && b != std::string::npos && b > a)
            names.push_back(line.substr(a, b - a));
    }
    return names;
}

// ---- the tables --------------------------------------------------------------------------------

TEST(ExportTables, FamiliesHoldTheirCountsInOrderWithTheSevenNamesRegisteredTwice)
{
    const int counts[MACHOGLUE_FAMILYCOUNT] = {77, 60, 57, 50, 28, 6,  60, 33,  46, 49,  37,  80,  87,  42, 10,
                                               2,  22, 21, 101, 91, 187, 146, 61, 171, 130, 104, 63, 74, 3,  1};
    long index = 0;
    std::set<std::string> names;
    std::map<std::string, std::vector<std::pair<int, int>>> places;
    for (int f = 0; f < MACHOGLUE_FAMILYCOUNT; f++) {
        const t_machoglue_family &fam = machoglue_families[f];
        SCOPED_TRACE(fam.step);
        EXPECT_EQ(fam.number, f + 1);
        EXPECT_EQ(fam.count, counts[f]);
        EXPECT_EQ(fam.first, index);
        EXPECT_EQ(strncmp(fam.step, "machoglue_link", 14), 0);
        for (int e = 1; e <= fam.count; e++, index++) {
            const t_machoglue_reg &reg = machoglue_regs[index];
            ASSERT_EQ(reg.family, f + 1) << reg.name;
            ASSERT_EQ(reg.entry, e) << reg.name;
            EXPECT_LE(strlen(reg.name), 48u);
            EXPECT_EQ(std::string(reg.setter), std::string("fset_") + reg.name);
            EXPECT_EQ(reg.again != 0, names.count(reg.name) == 1) << reg.name;
            names.insert(reg.name);
            places[reg.name].push_back({reg.family, reg.entry});
        }
    }
    EXPECT_EQ(index, MACHOGLUE_REGCOUNT);
    EXPECT_EQ(names.size(), 1892u);
    const std::map<std::string, std::vector<std::pair<int, int>>> twice = {
        {"outlet_int", {{1, 1}, {1, 52}}},
        {"outlet_anything", {{1, 2}, {1, 55}}},
        {"force_install", {{1, 17}, {1, 18}}},
        {"setclock_gettime", {{2, 58}, {2, 60}}},
        {"atom_getfloat", {{13, 6}, {13, 7}}},
        {"hashtab_store_safe", {{13, 55}, {13, 69}}},
        {"jgraphics_image_surface_writepng", {{24, 8}, {24, 24}}},
    };
    for (const auto &[name, where] : places)
        if (where.size() > 1) {
            auto it = twice.find(name);
            ASSERT_NE(it, twice.end()) << name;
            EXPECT_EQ(where, it->second) << name;
        }
    for (const auto &[name, where] : twice)
        EXPECT_EQ(places[name].size(), 2u) << name;
    EXPECT_STREQ(machoglue_regs[0].name, "outlet_int");
    EXPECT_STREQ(machoglue_regs[MACHOGLUE_REGCOUNT - 1].name, "rescopy");
}

TEST(ExportTables, ExportListIsTheRegisteredLessTheUnexportedPlusTheExportOnly)
{
    std::vector<std::string> want;
    std::set<std::string> registered;
    const std::set<std::string> hidden = not_exported();
    for (const t_machoglue_reg &reg : machoglue_regs)
        if (registered.insert(reg.name).second && !hidden.count(reg.name))
            want.push_back(symbol_of(reg.name));
    for (const t_machoglue_export &e : machoglue_exportonly) {
        EXPECT_FALSE(registered.count(e.name)) << e.name << " is registered too";
        want.push_back(e.name);
    }
    for (const std::string &n : hidden)
        EXPECT_TRUE(registered.count(n)) << n << " is not registered";
    EXPECT_EQ(want.size(), 1979u);
    const std::vector<std::string> got = export_list();
    EXPECT_EQ(got, want);
    for (const std::string &n : got)
        EXPECT_NE(n, "clock_gettime") << "the C library's clock would be replaced for every library";
}

// ---- every name built ---------------------------------------------------------------------------

TEST(ExportTables, EveryRegisteredAndExportOnlyFunctionIsBuiltInTheProgram)
{
    // A name is missing when its weak reference stayed 0 (never built, or defined with C++
    // linkage) or was satisfied by a shared library instead of the kernel.
    std::map<int, int> missing_per_family;
    std::vector<std::string> missing;
    for (const t_machoglue_reg &reg : machoglue_regs) {
        if (reg.again || built(reg.fn))
            continue;
        missing_per_family[reg.family]++;
        missing.push_back(std::to_string(reg.family) + " " + reg.subsystem + " " + reg.name);
    }
    for (const t_machoglue_export &e : machoglue_exportonly)
        if (!built(e.fn))
            missing.push_back(std::string("exported - ") + e.name);
    for (const std::string &m : missing)
        ADD_FAILURE() << "not built (or not with C linkage): " << m;
    EXPECT_TRUE(missing.empty()) << missing.size() << " functions of the export tables are missing";
}

// ---- the application's exports ---------------------------------------------------------------------

TEST(ApplicationExports, ExactlyTheBuiltNamesOfTheExportList)
{
    FILE *p = popen("nm -D --defined-only '" NOX_APP_PATH "' 2>/dev/null", "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> defined;
    char line[4096];
    while (fgets(line, sizeof(line), p)) {
        std::istringstream words(line);
        std::string address, type, name;
        if (words >> address >> type >> name)
            defined.insert(name.substr(0, name.find('@')));
    }
    ASSERT_EQ(pclose(p), 0) << "nm failed";
    ASSERT_FALSE(defined.empty());

    // Exactly the 1,979 names of the export list (the 1,850 registered and exported, the 129
    // exported only), none of the 42 registered only.
    std::set<std::string> exported;
    for (const std::string &n : export_list()) {
        exported.insert(n);
        EXPECT_TRUE(defined.count(n)) << n << " is not exported";
    }
    EXPECT_EQ(exported.size(), 1979u);
    size_t api_defined = 0;
    for (const std::string &n : defined)
        api_defined += exported.count(n);
    EXPECT_EQ(api_defined, 1979u);
    for (const std::string &n : not_exported())
        EXPECT_FALSE(defined.count(n)) << n << " is exported";
    EXPECT_FALSE(defined.count("clock_gettime"));
    for (const std::string &n : defined) {
        if (exported.count(n))
            continue;
        // A sanitizer's runtime linked into the program exports its own entry points.
        bool sanitizer = false;
        for (const char *prefix : {"__asan", "__ubsan", "__lsan", "__tsan", "__sanitizer", "__sancov"})
            sanitizer = sanitizer || n.rfind(prefix, 0) == 0;
        if (sanitizer)
            continue;
        // Nothing else, save the C++ library's own template code that the program shares with it.
        EXPECT_EQ(n.rfind("_ZNSt", 0), 0u) << n << " is exported and not on the list";
        EXPECT_EQ(n.find("juce"), std::string::npos) << n;
    }
}

TEST(ApplicationExports, TheProgramsOwnSymbolsNameEachExportedAddress)
{
    // Every address lies in the program (none in the C library or the toolkit's libraries), and
    // the dynamic symbol table names each exported one as its entry.
    const std::set<std::string> hidden = not_exported();
    int named = 0, inside = 0;
    for (const t_machoglue_reg &reg : machoglue_regs) {
        if (reg.again)
            continue;
        EXPECT_TRUE(built(reg.fn)) << reg.name << " is not the program's own";
        inside += built(reg.fn);
        if (!built(reg.fn) || hidden.count(reg.name))
            continue;
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void *>(reg.fn), &info), 0) << reg.name;
        ASSERT_NE(info.dli_sname, nullptr) << reg.name;
        EXPECT_EQ(std::string(info.dli_sname), symbol_of(reg.name));
        named++;
    }
    for (const t_machoglue_export &e : machoglue_exportonly) {
        ASSERT_TRUE(built(e.fn)) << e.name << " is not the program's own";
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void *>(e.fn), &info), 0) << e.name;
        ASSERT_NE(info.dli_sname, nullptr) << e.name;
        EXPECT_EQ(std::string(info.dli_sname), e.name);
        named++;
    }
    EXPECT_EQ(inside, 1892);
    EXPECT_EQ(named, 1850 + 129);
    EXPECT_EQ(reinterpret_cast<void *>(machoglue_regs[machoglue_families[1].first + 12].fn),
              reinterpret_cast<void *>(&nox_clock_gettime));
}

// ---- the binding ---------------------------------------------------------------------------------

struct Call {
    std::string name;
    void *value;
    bool operator==(const Call &o) const { return name == o.name && value == o.value; }
};

std::ostream &operator<<(std::ostream &os, const Call &c) { return os << c.name << " " << c.value; }

// The calls a bundle should get: "abi_set" with 1 when it has it, then the setter of every built
// registration in table order, less the families it lacks.
std::vector<Call> expected_calls(bool abi, const std::set<int> &lacking = {})
{
    std::vector<Call> out;
    if (abi)
        out.push_back({"abi_set", reinterpret_cast<void *>(1L)});
    for (const t_machoglue_reg &reg : machoglue_regs)
        if (reg.fn && !lacking.count(reg.family))
            out.push_back({reg.name, reinterpret_cast<void *>(reg.fn)});
    return out;
}

// A scratch application folder and machine-wide frameworks folder; restores both at the end.
class Binding : public ::testing::Test {
protected:
    fs::path root, app, sys;

    void SetUp() override
    {
        char tmpl[] = "/tmp/nox_exports_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        app = root / "app";
        sys = root / "sys";
        fs::create_directories(app / "frameworks");
        fs::create_directories(sys);
        nox_setappfolder(app.c_str());
        machoglue_setsystemframeworks(sys.c_str());
    }

    void TearDown() override
    {
        machoglue_close();
        nox_setappfolder(nullptr);
        machoglue_setsystemframeworks(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Places a copy of a shared object as "NoxAPI.framework/NoxAPI" in a frameworks folder;
    // answers the copy's path.
    static std::string place(const char *so, const fs::path &frameworks)
    {
        fs::create_directories(frameworks / "NoxAPI.framework");
        fs::path dest = frameworks / "NoxAPI.framework" / "NoxAPI";
        fs::copy_file(so, dest, fs::copy_options::overwrite_existing);
        return dest.string();
    }

    // 1 when the shared object at that path is mapped.
    static bool mapped(const std::string &path)
    {
        void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h)
            dlclose(h);
        return h != nullptr;
    }

    // The calls the loaded bundle at that path recorded.
    static std::vector<Call> calls(const std::string &path)
    {
        std::vector<Call> out;
        void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h)
            return out;
        auto count = reinterpret_cast<long (*)(void)>(dlsym(h, "recording_count"));
        auto call = reinterpret_cast<const char *(*)(long, void **)>(dlsym(h, "recording_call"));
        for (long i = 0; count && call && i < count(); i++) {
            void *value = nullptr;
            const char *name = call(i, &value);
            out.push_back({name ? name : "?", value});
        }
        dlclose(h);
        return out;
    }
};

TEST_F(Binding, AbiSetFirstThenEveryBuiltRegistrationInOrderAndUnmappedAtClose)
{
    const std::string bundle = place(NOX_TEST_RECORDING, app / "frameworks");
    machoglue_init();
    const std::vector<Call> got = calls(bundle);
    const std::vector<Call> want = expected_calls(true);
    // "abi_set" with 1, then one setter call per registration: 1,899 for 1,892 names.
    ASSERT_EQ(got.size(), 1u + 1899u);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got[0], (Call{"abi_set", reinterpret_cast<void *>(1L)}));
    EXPECT_EQ(got[1].name, "outlet_int");
    EXPECT_EQ(got.back().name, "rescopy");
    for (size_t i = 1; i < got.size(); i++) {
        EXPECT_EQ(got[i].name, machoglue_regs[i - 1].name) << "call " << i;
        EXPECT_NE(got[i].value, nullptr) << got[i].name;
    }

    // The names registered twice: two calls with one address each.
    std::map<std::string, std::set<void *>> addresses;
    std::map<std::string, int> times;
    for (const Call &c : got) {
        addresses[c.name].insert(c.value);
        times[c.name]++;
    }
    for (const char *n : {"outlet_int", "outlet_anything", "force_install", "setclock_gettime", "atom_getfloat",
                          "hashtab_store_safe", "jgraphics_image_surface_writepng"}) {
        EXPECT_EQ(times[n], 2) << n;
        EXPECT_EQ(addresses[n].size(), 1u) << n;
    }
    EXPECT_EQ(times.size(), 1u + 1892u); // abi_set and every name
    EXPECT_EQ(addresses["clock_gettime"], std::set<void *>{reinterpret_cast<void *>(&nox_clock_gettime)});
    // Every other name once, and the program's own symbol table names each exported address.
    const std::set<std::string> hidden = not_exported();
    for (const Call &c : got) {
        if (c.name == "abi_set")
            continue;
        if (times[c.name] != 2) {
            EXPECT_EQ(times[c.name], 1) << c.name;
        }
        if (hidden.count(c.name))
            continue;
        Dl_info info{};
        ASSERT_NE(dladdr(c.value, &info), 0) << c.name;
        EXPECT_STREQ(info.dli_sname, symbol_of(c.name).c_str());
    }

    EXPECT_TRUE(mapped(bundle));
    machoglue_close();
    EXPECT_FALSE(mapped(bundle));
    machoglue_close(); // a second close does nothing
}

TEST_F(Binding, WhichBundleIsLoadedAndWhatItGets)
{
    struct Case {
        const char *what;
        const char *in_app;  // shared object in the application's frameworks folder, or null
        const char *in_sys;  // in the machine-wide folder, or null
        bool from_app;       // which copy is loaded
        bool abi;
        std::set<int> lacking;
    };
    const Case cases[] = {
        {"both folders: the application's", NOX_TEST_RECORDING, NOX_TEST_RECORDING_NOABI, true, true, {}},
        {"machine-wide folder only", nullptr, NOX_TEST_RECORDING, false, true, {}},
        {"no abi_set", NOX_TEST_RECORDING_NOABI, nullptr, true, false, {}},
        {"lacking three families' setters", NOX_TEST_RECORDING_LACKING, nullptr, true, true, {2, 13, 24}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(app / "frameworks" / "NoxAPI.framework", ec);
        fs::remove_all(sys / "NoxAPI.framework", ec);
        std::string in_app = c.in_app ? place(c.in_app, app / "frameworks") : "";
        std::string in_sys = c.in_sys ? place(c.in_sys, sys) : "";
        testing::internal::CaptureStderr();
        machoglue_init();
        const std::string printed = testing::internal::GetCapturedStderr();
        const std::string &loaded = c.from_app ? in_app : in_sys;
        const std::string &other = c.from_app ? in_sys : in_app;
        EXPECT_EQ(calls(loaded), expected_calls(c.abi, c.lacking));
        if (!other.empty()) {
            EXPECT_FALSE(mapped(other));
        }
        EXPECT_EQ(printed, "");
        machoglue_close();
        EXPECT_FALSE(mapped(loaded));
    }
}

TEST_F(Binding, NoBundleOrOneThatDoesNotLoadGetsNothingAndCloseStillReleasesIt)
{
    // No bundle anywhere, then a folder without its shared object: nothing happens.
    machoglue_init();
    machoglue_close();
    fs::create_directories(app / "frameworks" / "NoxAPI.framework");
    EXPECT_EQ(machoglue_get("NoxAPI.framework"), nullptr);
    machoglue_init();
    machoglue_close();

    // A shared object that does not load: no call, and the record is held until close.
    const fs::path bad = app / "frameworks" / "NoxAPI.framework" / "NoxAPI";
    std::ofstream(bad) << "not a shared object\n";
    testing::internal::CaptureStderr();
    machoglue_init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(mapped(bad.string()));
    // Held: a second start binds nothing, even with a good bundle in place now.
    const std::string good = place(NOX_TEST_RECORDING, app / "frameworks");
    machoglue_init();
    EXPECT_FALSE(mapped(good));
    // Close releases the held record, so the next run's binding starts afresh.
    machoglue_close();
    machoglue_init();
    EXPECT_EQ(calls(good), expected_calls(true));
}

TEST_F(Binding, GetLooksInTheApplicationFolderThenTheMachineWideOne)
{
    EXPECT_EQ(machoglue_get("NoxAPI.framework"), nullptr);
    EXPECT_EQ(machoglue_get(""), nullptr);
    EXPECT_EQ(machoglue_get(nullptr), nullptr);
    place(NOX_TEST_RECORDING, sys);
    t_sysbundle *b = machoglue_get("NoxAPI.framework");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(sysbundle_executable(b)), (sys / "NoxAPI.framework" / "NoxAPI").string());
    sysbundle_release(b);
    place(NOX_TEST_RECORDING, app / "frameworks");
    b = machoglue_get("NoxAPI.framework");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(sysbundle_folder(b)), (app / "frameworks" / "NoxAPI.framework").string());
    EXPECT_EQ(sysbundle_isloaded(b), 0);
    sysbundle_release(b);
}

TEST_F(Binding, StartUpRunsItRightAfterTheApplicationFileStepAndShutDownClosesIt)
{
    nox_test_boot();
    EXPECT_EQ(nox_startup_binding("machoglue_init"), machoglue_init);
    EXPECT_EQ(nox_shutdown_binding("machoglue_close"), machoglue_close);

    // Every other step does nothing this time (the kernel has started already); the binding is real.
    std::map<std::string, t_startup_fn> saved;
    for (long i = 0; const char *n = nox_startup_stepname(i); i++) {
        saved[n] = nox_startup_binding(n);
        std::string s = n;
        if (s != "machoglue_init" && s.rfind("eventcontext_", 0) != 0)
            nox_startup_bind(n, [] {});
    }
    t_startup_languagefn language = nox_startup_languagebinding();
    nox_startup_bind_language([](t_symbol **code, t_symbol **name) {
        *code = nullptr;
        *name = nullptr;
    });
    const std::string bundle = place(NOX_TEST_RECORDING, app / "frameworks");
    nox_startup_testreset(0);
    testing::internal::CaptureStderr();
    nox_startup_headless();
    const std::string log = testing::internal::GetCapturedStderr();
    for (const auto &[n, fn] : saved)
        nox_startup_bind(n.c_str(), fn);
    nox_startup_bind_language(language);
    nox_startup_testreset(1);

    const std::string pair = "startup call: path_getappfileref\nstartup call: machoglue_init\n";
    EXPECT_NE(log.find(pair), std::string::npos) << log;
    EXPECT_EQ(calls(bundle), expected_calls(true));
}

} // namespace exports_test
