// Tests of bundle information: reading "Contents/Info.plist" of a bundle folder, and refusing
// information files that are malformed, hostile or too large.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "system/bundleinfo.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test process its own scratch folder under the system temp directory. The
// folder is named with the process id, so concurrent runs do not share files, and it is removed
// after each test.
class BundleInfoTest : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("hcall_bundleinfo_" + std::to_string(getpid()));
        fs::create_directories(root);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing during teardown.
        fs::remove_all(root, ec);
    }
    // Makes name.kzo/Contents and, when plist is non-null, writes it byte for byte as
    // Contents/Info.plist. A null plist yields a bundle folder with no information file. Answers
    // the folder path.
    std::string bundle(const std::string &name, const std::string *plist)
    {
        fs::path dir = root / (name + ".kzo");
        fs::create_directories(dir / "Contents");
        if (plist)
            std::ofstream(dir / "Contents" / "Info.plist", std::ios::binary) << *plist;
        return dir.string();
    }
};

// Covers each value kind: an entity inside text, integer, real, boolean, array, data, and a nested
// dictionary that holds an empty array.
const char *kGood = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>Name</key><string>good &amp; fine</string>
  <key>Count</key><integer>12</integer>
  <key>Ratio</key><real>0.5</real>
  <key>Enabled</key><true/>
  <key>List</key><array><string>a</string><dict/></array>
  <key>Blob</key><data>AAEC</data>
  <key>Q51ObjectProperties</key>
  <dict>
    <key>category</key><string>math</string>
    <key>level</key><integer>3</integer>
    <key>skipped</key><array/>
    <key>flag</key><false/>
  </dict>
</dict>
</plist>)";

TEST_F(BundleInfoTest, ReadsTheInformationDictionary)
{
    std::string plist = kGood;
    t_bundleinfo *b = bundleinfo_new(bundle("good", &plist).c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(bundleinfo_isvalid(b), 1);
    // getstring decodes the &amp; entity and renders numbers and booleans as their text. Arrays,
    // data and absent keys give null.
    EXPECT_STREQ(bundleinfo_getstring(b, "Name"), "good & fine");
    EXPECT_STREQ(bundleinfo_getstring(b, "Count"), "12");
    EXPECT_STREQ(bundleinfo_getstring(b, "Ratio"), "0.5");
    EXPECT_STREQ(bundleinfo_getstring(b, "Enabled"), "true");
    EXPECT_EQ(bundleinfo_getstring(b, "List"), nullptr);
    EXPECT_EQ(bundleinfo_getstring(b, "Blob"), nullptr);
    EXPECT_EQ(bundleinfo_getstring(b, "Missing"), nullptr);

    // Pairs with a text value, in file order; nested containers are passed over.
    ASSERT_EQ(bundleinfo_dictcount(b, "Q51ObjectProperties"), 3);
    const char *k = nullptr, *v = nullptr;
    const std::pair<const char *, const char *> want[] = {{"category", "math"}, {"level", "3"}, {"flag", "false"}};
    for (long i = 0; i < 3; i++) {
        // dictpair answers 0 and sets k and v for indices 0 to 2. Both 3 and -1 are out of range
        // and answer -1.
        ASSERT_EQ(bundleinfo_dictpair(b, "Q51ObjectProperties", i, &k, &v), 0);
        EXPECT_STREQ(k, want[i].first);
        EXPECT_STREQ(v, want[i].second);
    }
    EXPECT_EQ(bundleinfo_dictpair(b, "Q51ObjectProperties", 3, &k, &v), -1);
    EXPECT_EQ(bundleinfo_dictpair(b, "Q51ObjectProperties", -1, &k, &v), -1);
    // dictcount answers -1 for a key whose value is not a dictionary, the same as for an absent
    // key.
    EXPECT_EQ(bundleinfo_dictcount(b, "Name"), -1);
    EXPECT_EQ(bundleinfo_dictcount(b, "Missing"), -1);
    bundleinfo_free(b);
}

TEST_F(BundleInfoTest, BadInformationFilesGiveAnEmptyDictionary)
{
    // Builds 100 dictionaries nested inside the top one, each opened under key "k" and properly
    // closed, so depth is the only fault.
    std::string deep = "<plist><dict>";
    for (int i = 0; i < 100; i++)
        deep += "<key>k</key><dict>";
    for (int i = 0; i < 100; i++)
        deep += "</dict>";
    deep += "</dict></plist>";
    // 2u << 20 is 2,097,152 bytes of 'x' in a single string value.
    std::string huge = "<plist><dict><key>a</key><string>" + std::string(2u << 20, 'x') +
                       "</string></dict></plist>";
    struct Case {
        const char *name;
        std::string text;
    };
    const Case cases[] = {
        {"not xml", "this is not a property list"},
        {"unclosed", "<plist><dict><key>a</key><string>b</string>"},
        {"top level array", "<plist><array><string>a</string></array></plist>"},
        {"two top level dicts", "<plist><dict/><dict/></plist>"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"value without key", "<plist><dict><string>a</string></dict></plist>"},
        {"unknown element", "<plist><dict><key>a</key><blob>b</blob></dict></plist>"},
        {"markup in text", "<plist><dict><key>a</key><string>b<i>c</i></string></dict></plist>"},
        {"not a plist", "<html><dict/></html>"},
        {"entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
         "<plist><dict><key>k</key><string>&b;</string></dict></plist>"},
        {"too deep", deep},
        {"too large", huge},
    };
    int n = 0;
    for (const auto &c : cases) {
        std::string text = c.text;
        // The counter gives each case its own folder (bad0, bad1, ...), so no earlier case's file
        // is read.
        t_bundleinfo *b = bundleinfo_new(bundle("bad" + std::to_string(n++), &text).c_str());
        ASSERT_NE(b, nullptr) << c.name;
        // A bad file still yields a bundle, but an invalid one with nothing readable. Key "a"
        // probes most cases, and "k" probes the entity and depth cases.
        EXPECT_EQ(bundleinfo_isvalid(b), 0) << c.name;
        EXPECT_EQ(bundleinfo_getstring(b, "a"), nullptr) << c.name;
        EXPECT_EQ(bundleinfo_dictcount(b, "k"), -1) << c.name;
        bundleinfo_free(b);
    }
}

TEST_F(BundleInfoTest, OnlyFoldersAreBundles)
{
    // Null, empty, absent and plain-file paths give no bundle at all.
    EXPECT_EQ(bundleinfo_new(nullptr), nullptr);
    EXPECT_EQ(bundleinfo_new(""), nullptr);
    EXPECT_EQ(bundleinfo_new((root / "nosuch.kzo").string().c_str()), nullptr);
    std::ofstream(root / "plain.kzo") << "not a folder";
    EXPECT_EQ(bundleinfo_new((root / "plain.kzo").string().c_str()), nullptr);

    // A folder without an information file is a bundle with nothing in it.
    t_bundleinfo *b = bundleinfo_new(bundle("empty", nullptr).c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(bundleinfo_isvalid(b), 0);
    EXPECT_EQ(bundleinfo_dictcount(b, "Q51ObjectProperties"), -1);
    bundleinfo_free(b);
    // free, isvalid and getstring each accept a null bundle.
    bundleinfo_free(nullptr);
    EXPECT_EQ(bundleinfo_isvalid(nullptr), 0);
    EXPECT_EQ(bundleinfo_getstring(nullptr, "a"), nullptr);
}

} // namespace
