// The loader reads patcher files that hold their JSON as compressed patcher text.
#include <gtest/gtest.h>

#include <string>

#include "core/files/loader.h"
#include "core/files/searchpath.h"
#include "core/files/tests/files_fixture.h"
#include "core/files/tests/loader_testclass.h"
#include "core/formats/compression.h"
#include "core/kernel/sysmem.h"

namespace
{

// Each test gets the recording test patcher class, a "pat" folder, and an empty list of made
// patchers.
class CompressedLoad : public FilesTest
{
  protected:
    short dir = 0;

    void SetUp() override
    {
        FilesTest::SetUp();
        testpatcher_install();
        mkdirs("pat");
        dir = folder("pat");
        ASSERT_NE(dir, 0);
        testpatcher_made().clear();
    }
    // Returns the compressed patcher text that compression_compressjson writes into a fresh
    // handle, and frees the handle.
    static std::string compressed(const std::string &json)
    {
        t_handle h = sysmem_newhandle(0);
        EXPECT_EQ(compression_compressjson(json.data(), (t_atom_long)json.size(), h), 0);
        std::string t(*h);
        sysmem_freehandle(h);
        return t;
    }
};

TEST_F(CompressedLoad, FileAndBuffer)
{
    std::string text = compressed("{\"patcher\":{\"boxes\":[],\"testload\":[]}}");
    // Ordinary text before the compressed block; the file must still load from the block that
    // follows.
    write("pat/small.noxpat", "pasted from a page\n" + text);
    t_object *p = jpatcher_load("small.noxpat", dir, 0, nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(testpatcher_made().size(), 1u);
    EXPECT_EQ(testpatcher_made()[0].filename, "small.noxpat");
    object_free(p);

    // The same compressed text loads from memory with no file on disk.
    p = jpatcher_load_frombuffer("b.noxpat", 0, text.c_str(), (long)text.size(), 0, nullptr);
    ASSERT_NE(p, nullptr);
    object_free(p);
}

TEST_F(CompressedLoad, DamagedTextIsAnError)
{
    std::string text = compressed("{\"patcher\":{\"boxes\":[]}}");
    // Cut the data line short: the stream ends early.
    size_t data = text.find("begin_nox5_patcher----------\r") + 29;
    std::string cut = text.substr(0, data + 10) + "\r-----------end_nox5_patcher-----------\r";
    nox_test_console_clear();
    EXPECT_EQ(jpatcher_load_frombuffer("bad.noxpat", 0, cut.c_str(), (long)cut.size(), 0, nullptr), nullptr);
    auto lines = nox_test_console_take();
    ASSERT_FALSE(lines.empty());
    // The first console line names the file that failed to parse, and no patcher is made.
    EXPECT_NE(lines[0].find("error parsing patcher file bad.noxpat"), std::string::npos) << lines[0];
    EXPECT_TRUE(testpatcher_made().empty());
}

} // namespace
