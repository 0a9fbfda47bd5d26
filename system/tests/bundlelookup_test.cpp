// Bundle look-ups on a scratch tree: frameworks by name, the bundle of a loaded function, the
// plug-in support folder and its location file, the glue record; paths longer than the old
// 512-byte buffers.
#include <dlfcn.h>
#include <string.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/kernel/sysmem.h"
#include "system/bundlelookup.h"
#include "system/bundlelookup_internal.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace {

namespace fs = std::filesystem;

// A long folder name: three components of 200 characters make a path beyond 600 bytes.
std::string long_folder()
{
    const std::string part(200, 'L');
    return part + "/" + part + "/" + part;
}

class BundleLookup : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/bundlelookup-XXXXXX"));
        bundlelookup_setframeworksfolder((root + "/frameworks").c_str());
        pluginlib_setroot(root.c_str());
        nox_test_console_clear();
    }
    void TearDown() override
    {
        bundlelookup_setframeworksfolder(nullptr);
        pluginlib_setroot(nullptr);
        ScratchFolderTest::TearDown();
    }

    // Puts the probe shared object at the path below the scratch folder (folders made).
    std::string place_probe(const std::string &rel)
    {
        const fs::path to = fs::path(root) / rel;
        fs::create_directories(to.parent_path());
        fs::copy_file(NOX_TEST_LOOKUP_PROBE, to, fs::copy_options::overwrite_existing);
        return to.string();
    }
    void make_folder(const std::string &rel) { fs::create_directories(fs::path(root) / rel); }
    std::string plugin_default() const { return "Library/Application Support/Q51 Plug-in Support"; }
    // The folder of the plug-in bundle pluginlib_find finds by that name ("" for none).
    std::string found(const char *name)
    {
        t_sysbundle *b = pluginlib_find(name);
        const std::string folder = b ? sysbundle_folder(b) : "";
        sysbundle_release(b);
        return folder;
    }
};

TEST_F(BundleLookup, FrameworksLoadByName)
{
    place_probe("frameworks/Probe.framework/Probe");
    t_sysbundle *b = reinterpret_cast<t_sysbundle *>(1);
    ASSERT_EQ(LoadFrameworkBundle("Probe.framework", &b), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(sysbundle_isloaded(b), 1);
    EXPECT_EQ(std::string(sysbundle_folder(b)), root + "/frameworks/Probe.framework");
    auto fn = reinterpret_cast<int (*)(void)>(sysbundle_function(b, "lookup_probe"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    sysbundle_release(b);

    // Failures: -4960 and no bundle.
    make_folder("frameworks/Empty.framework");
    write("frameworks/Empty.framework/Empty", "not a shared object");
    make_folder("frameworks/Bare.framework");
    for (const char *name : {"CoreAudio.framework", "Empty.framework", "Bare.framework", "", "..",
                             "../frameworks/Probe.framework"}) {
        b = reinterpret_cast<t_sysbundle *>(1);
        EXPECT_EQ(LoadFrameworkBundle(name, &b), -4960) << name;
        EXPECT_EQ(b, nullptr) << name;
    }
    EXPECT_EQ(LoadFrameworkBundle("Probe.framework", nullptr), -4960);
    b = reinterpret_cast<t_sysbundle *>(1);
    EXPECT_EQ(LoadFrameworkBundle(nullptr, &b), -4960);
    EXPECT_EQ(b, nullptr);

    // A frameworks folder whose path passes 600 bytes.
    place_probe(long_folder() + "/Probe.framework/Probe");
    bundlelookup_setframeworksfolder((root + "/" + long_folder()).c_str());
    ASSERT_GT(root.size() + long_folder().size(), 600u);
    ASSERT_EQ(LoadFrameworkBundle("Probe.framework", &b), 0);
    EXPECT_EQ(std::string(sysbundle_folder(b)), root + "/" + long_folder() + "/Probe.framework");
    sysbundle_release(b);
}

TEST_F(BundleLookup, BundleOfAnImagePath)
{
    place_probe("a/MyContents/b.kzo/Contents/Linux/b.so");
    place_probe("app/nox.so");
    write("app/Info.plist", "<plist/>");
    place_probe("plain/lib.so");
    place_probe(long_folder() + "/L.kzo/Contents/Linux/L.so");
    place_probe("Contents/x.so");
    const struct {
        const char *image; // below the scratch folder
        const char *folder; // the bundle's, below the scratch folder; null: no bundle
    } rows[] = {
        {"a/MyContents/b.kzo/Contents/Linux/b.so", "a/MyContents/b.kzo"}, // cut at the whole component
        {"app/nox.so", "app"},   // a folder with an Info.plist
        {"plain/lib.so", nullptr}, // neither
        {"missing.kzo/Contents/Linux/m.so", nullptr}, // no such file
    };
    for (const auto &r : rows) {
        t_sysbundle *b = bundlelookup_imagebundle((root + "/" + r.image).c_str());
        if (!r.folder) {
            EXPECT_EQ(b, nullptr) << r.image;
            sysbundle_release(b);
            continue;
        }
        ASSERT_NE(b, nullptr) << r.image;
        EXPECT_EQ(std::string(sysbundle_folder(b)), root + "/" + r.folder);
        EXPECT_EQ(std::string(sysbundle_executable(b)), root + "/" + r.image);
        EXPECT_EQ(sysbundle_isloaded(b), 0);
        sysbundle_release(b);
    }
    // The long path, whole.
    const std::string image = root + "/" + long_folder() + "/L.kzo/Contents/Linux/L.so";
    ASSERT_GT(image.size(), 600u);
    t_sysbundle *b = bundlelookup_imagebundle(image.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(sysbundle_folder(b)), root + "/" + long_folder() + "/L.kzo");
    sysbundle_release(b);
    EXPECT_EQ(bundlelookup_imagebundle("/Contents/x.so"), nullptr) << "no folder before Contents";
    EXPECT_EQ(bundlelookup_imagebundle(""), nullptr);
    EXPECT_EQ(bundlelookup_imagebundle(nullptr), nullptr);
}

int function_of_the_test_program() { return 1; }

TEST_F(BundleLookup, BundleOfALoadedFunction)
{
    const std::string so = place_probe("T.kzo/Contents/Linux/T.so");
    void *handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    void *fn = dlsym(handle, "lookup_probe");
    ASSERT_NE(fn, nullptr);
    t_sysbundle *b = GetCurrentlyExecutingBundleOfFunction(fn);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(sysbundle_folder(b)), root + "/T.kzo");
    EXPECT_EQ(std::string(sysbundle_executable(b)), so);
    sysbundle_release(b);
    dlclose(handle);

    // The test program lies in a build folder: no bundle; the kernel is linked into it.
    EXPECT_EQ(GetCurrentlyExecutingBundleOfFunction(reinterpret_cast<void *>(&function_of_the_test_program)),
              nullptr);
    EXPECT_EQ(GetCurrentlyExecutingBundle(), nullptr);
    int local = 0;
    EXPECT_EQ(GetCurrentlyExecutingBundleOfFunction(&local), nullptr) << "an address in no loaded object";
    EXPECT_EQ(GetCurrentlyExecutingBundleOfFunction(nullptr), nullptr);
}

TEST_F(BundleLookup, PluginFolderAndLocationFile)
{
    const std::string dflt = plugin_default();
    place_probe(dflt + "/P.kzo/Contents/Linux/P.so");
    char buf[512];
    memset(buf, 'x', sizeof buf);

    // Without a location file: the default folder.
    EXPECT_EQ(pluginlib_getlocation(buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(found("P.kzo"), root + "/" + dflt + "/P.kzo");
    EXPECT_EQ(found("Q.kzo"), "") << "in neither folder";

    // A location file naming a folder without the bundle: found in the default folder.
    make_folder("elsewhere");
    write("Q51PlugInLibraryLocation.txt", root + "/elsewhere\nsecond line\n");
    EXPECT_EQ(pluginlib_getlocation(buf), 1);
    EXPECT_EQ(std::string(buf), root + "/elsewhere");
    EXPECT_EQ(found("P.kzo"), root + "/" + dflt + "/P.kzo");

    // The location's folder comes first; its executable may sit in the other places too.
    place_probe("elsewhere/P.kzo/Contents/P.so");
    t_sysbundle *b = pluginlib_find("P.kzo");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(sysbundle_executable(b)), root + "/elsewhere/P.kzo/Contents/P.so");
    sysbundle_release(b);

    // A carriage return before the line feed stays in the folder name.
    place_probe("cr\r/R.kzo/Contents/Linux/R");
    write("Q51PlugInLibraryLocation.txt", root + "/cr\r\n");
    EXPECT_EQ(pluginlib_getlocation(buf), 1);
    EXPECT_EQ(std::string(buf), root + "/cr\r");
    EXPECT_EQ(found("R.kzo"), root + "/cr\r/R.kzo");

    // A file without a line feed, and an empty first line (no folder: the default one).
    write("Q51PlugInLibraryLocation.txt", root + "/elsewhere");
    EXPECT_EQ(pluginlib_getlocation(buf), 1);
    EXPECT_EQ(std::string(buf), root + "/elsewhere");
    write("Q51PlugInLibraryLocation.txt", "\n" + root + "/elsewhere\n");
    EXPECT_EQ(pluginlib_getlocation(buf), 1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(found("P.kzo"), root + "/" + dflt + "/P.kzo");
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(BundleLookup, LongLocationsAreTakenWholeOrNotAtAll)
{
    place_probe(plugin_default() + "/P.kzo/Contents/Linux/P.so");
    const std::string folder = root + "/" + long_folder();
    place_probe(long_folder() + "/P.kzo/Contents/Linux/P.so");
    ASSERT_GT(folder.size(), 600u);
    write("Q51PlugInLibraryLocation.txt", folder + "\n");

    // The caller's 512 bytes cannot hold it: nothing is written past them, nothing cut.
    char buf[512 + 16];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(pluginlib_getlocation(buf), 0);
    EXPECT_STREQ(buf, "");
    for (size_t i = 512; i < sizeof buf; i++)
        ASSERT_EQ(buf[i], 'x');
    EXPECT_TRUE(nox_test_console_contains("longer than 511 bytes"));

    // The look-up takes the whole folder.
    EXPECT_EQ(found("P.kzo"), folder + "/P.kzo");

    // Longer than any path: no location, the default folder.
    write("Q51PlugInLibraryLocation.txt", std::string(PLUGINLIB_LOCATION_MAX + 1, 'y') + "\n");
    nox_test_console_clear();
    EXPECT_EQ(found("P.kzo"), root + "/" + plugin_default() + "/P.kzo");
    EXPECT_TRUE(nox_test_console_contains("longer than 4095 bytes"));

    // A line of exactly 511 bytes fits the caller's buffer.
    const std::string fits = "/" + std::string(510, 'z');
    write("Q51PlugInLibraryLocation.txt", fits + "\n");
    EXPECT_EQ(pluginlib_getlocation(buf), 1);
    EXPECT_EQ(std::string(buf), fits);
}

TEST_F(BundleLookup, GlueRecordHoldsTheAddressThenZeros)
{
    void *fn = reinterpret_cast<void *>(&function_of_the_test_program);
    auto *record = static_cast<unsigned char *>(CFMFunctionPointerForMachOFunctionPointer(fn));
    ASSERT_NE(record, nullptr);
    EXPECT_GE(sysmem_ptrsize(record), 16u);
    void *stored = nullptr;
    memcpy(&stored, record, sizeof stored);
    EXPECT_EQ(stored, fn);
    for (size_t i = sizeof stored; i < 16; i++)
        EXPECT_EQ(record[i], 0) << i;
    sysmem_freeptr(record);
}

} // namespace
