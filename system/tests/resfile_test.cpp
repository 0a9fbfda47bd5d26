// The resource-file reader: listing types, resources, names and data of a well-formed file, files
// and damaged maps that hold no resources, damaged references, and the number table.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "system/resfile.h"
#include "system/tests/resfile_builder.h"

namespace
{

using nox_test_resfile::Resource;

// Packs four characters into the 32-bit type code the reader compares, with the first character in
// the high byte. The uint8_t casts keep characters above 0x7F from spreading sign bits into the
// upper bytes.
uint32_t fcc(const char *t)
{
    return (uint32_t)(uint8_t)t[0] << 24 | (uint32_t)(uint8_t)t[1] << 16 | (uint32_t)(uint8_t)t[2] << 8 |
           (uint8_t)t[3];
}

t_resfile *open_bytes(const std::string &b)
{
    return resfile_openmemory(b.data(), b.size());
}

std::string data_of(t_resfile *rf, const char *type, short id)
{
    long n = resfile_getsize(rf, fcc(type), id);
    if (n < 0) return "<none>";
    std::string out((size_t)n, '\0');
    if (resfile_read(rf, fcc(type), id, out.data(), out.size())) return "<unread>";
    return out;
}

const std::vector<Resource> k_sample = {{"TEXT", 1500, "Main", "main text"},
                                        {"PICT", 128, "", "picture"},
                                        {"TEXT", -2, "Other", ""},
                                        {"nOxL", 5, "Ext", "x"}};

TEST(ResfileTest, ListsTypesResourcesNamesAndData)
{
    std::string bytes = nox_test_resfile::build(k_sample);
    // The same answers from memory and from a file.
    char path[] = "/tmp/noxresfile-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(fd);
    // Each check runs once on a memory open and once on a file open of the same bytes, so both
    // paths must give the same answers.
    for (t_resfile *rf : {open_bytes(bytes), resfile_open(path)}) {
        ASSERT_NE(rf, nullptr);
        // k_sample has four resources but only three distinct types, because TEXT appears twice.
        ASSERT_EQ(resfile_counttypes(rf), 3);
        EXPECT_EQ(resfile_gettype(rf, 1), fcc("TEXT"));
        EXPECT_EQ(resfile_gettype(rf, 3), fcc("nOxL"));
        // Type indices run from 1 to the count; 0 and count+1 give the type code 0 instead of an
        // error.
        EXPECT_EQ(resfile_gettype(rf, 0), 0u);
        EXPECT_EQ(resfile_gettype(rf, 4), 0u);
        EXPECT_EQ(resfile_count(rf, fcc("TEXT")), 2);
        EXPECT_EQ(resfile_count(rf, fcc("JPEG")), 0);
        short id = 0;
        char name[256];
        // Resource indices within a type also start at 1, in the order the resources were given,
        // so index 2 of TEXT is the one with id -2.
        ASSERT_EQ(resfile_getinfo(rf, fcc("TEXT"), 2, &id, name, sizeof name), 0);
        EXPECT_EQ(id, -2);
        EXPECT_STREQ(name, "Other");
        ASSERT_EQ(resfile_getinfo(rf, fcc("PICT"), 1, &id, name, sizeof name), 0);
        EXPECT_STREQ(name, "");
        // PICT has one resource, so index 2 is out of range and gives -1.
        EXPECT_EQ(resfile_getinfo(rf, fcc("PICT"), 2, &id, name, sizeof name), -1);
        // A name cut to the room given.
        char small[3];
        // A three-byte buffer keeps two characters and the terminator.
        ASSERT_EQ(resfile_getinfo(rf, fcc("TEXT"), 1, &id, small, sizeof small), 0);
        EXPECT_STREQ(small, "Ma");
        EXPECT_EQ(data_of(rf, "TEXT", 1500), "main text");
        EXPECT_EQ(data_of(rf, "TEXT", -2), "");
        EXPECT_EQ(data_of(rf, "PICT", 128), "picture");
        EXPECT_EQ(data_of(rf, "TEXT", 1), "<none>");
        char one[1];
        // The resource holds nine bytes, so a one-byte buffer makes the read fail instead of
        // copying part of it.
        EXPECT_EQ(resfile_read(rf, fcc("TEXT"), 1500, one, sizeof one), -1); // no room
        resfile_close(rf);
    }
    unlink(path);
    // No resources at all is a resource file too.
    t_resfile *empty = open_bytes(nox_test_resfile::build({}));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(resfile_counttypes(empty), 0);
    resfile_close(empty);
}

std::string set32(std::string b, size_t at, uint32_t v)
{
    b[at] = (char)(v >> 24);
    b[at + 1] = (char)(v >> 16);
    b[at + 2] = (char)(v >> 8);
    b[at + 3] = (char)v;
    return b;
}
std::string set16(std::string b, size_t at, uint32_t v)
{
    b[at] = (char)(v >> 8);
    b[at + 1] = (char)v;
    return b;
}

TEST(ResfileTest, FilesWithoutTheLayoutHaveNoResources)
{
    std::string good = nox_test_resfile::build(k_sample);
    // The map starts after the 256 header bytes and, for each resource, a 4-byte length word and
    // its data. For k_sample that is 256 + 13 + 11 + 4 + 5 = 289, and the map offsets below are
    // counted from there.
    uint32_t mapoff = 256 + 0;
    for (const Resource &r : k_sample)
        mapoff += 4 + (uint32_t)r.data.size();
    // The map runs to the end of the built bytes, so its length is whatever follows its start.
    uint32_t maplen = (uint32_t)(good.size() - mapoff);
    // Each case damages one field of a good file: header words at 0, 8 and 12, or map words at 24,
    // at 28 and inside the first type entry. Every case must make the open fail instead of
    // yielding a partial file.
    struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "{ \"patcher\" : { } }\n"},
        {"header only", good.substr(0, 16)},
        {"cut inside the map", good.substr(0, good.size() - 3)},
        {"map past the end", set32(good, 12, maplen + 1)},
        {"data area past the end", set32(good, 8, (uint32_t)good.size())},
        {"map too short", set32(good, 12, 20)},
        {"data inside the header", set32(good, 0, 4)},
        {"type list outside the map", set16(good, mapoff + 24, maplen - 1)},
        {"too many types", set16(good, mapoff + 28, 40)},
        {"reference list outside the map", set16(good, mapoff + 28 + 2 + 6, 0x7FFF)},
    };
    for (const auto &c : cases) {
        t_resfile *rf = open_bytes(c.bytes);
        // The null result is also passed to resfile_close, so close must accept null.
        EXPECT_EQ(rf, nullptr) << c.what;
        resfile_close(rf);
    }
    EXPECT_EQ(resfile_open("/nonexistent/file"), nullptr);
    // /tmp exists but is a folder, and it must give null just as a missing path does.
    EXPECT_EQ(resfile_open("/tmp"), nullptr); // a folder
}

TEST(ResfileTest, DamagedReferencesKeepTheRest)
{
    std::string good = nox_test_resfile::build({{"TEXT", 1, "A", "aaa"}, {"TEXT", 2, "B", "bb"}});
    // The map start for two resources is the 256 header bytes, then 4 + 3 for "aaa" and 4 + 2 for
    // "bb", giving 269.
    size_t mapoff = 256 + 4 + 3 + 4 + 2;
    // The first reference follows the 28-byte map header, the 2-byte type count and one 8-byte
    // type entry. References are 12 bytes apart, as the second is reached at refs + 12.
    size_t refs = mapoff + 28 + 2 + 8;
    // The first reference's name runs outside the map; the second's data lies outside the data area.
    std::string bytes = set16(good, refs + 2, 0x7FF0);
    // The two bytes at 6 within the second reference are set to 0x0100, which puts its data past
    // the 13-byte data area. Only its size lookup fails, and its name still reads.
    bytes = set16(bytes, refs + 12 + 6, 0x0100);
    t_resfile *rf = open_bytes(bytes);
    ASSERT_NE(rf, nullptr);
    short id = 0;
    char name[256];
    ASSERT_EQ(resfile_getinfo(rf, fcc("TEXT"), 1, &id, name, sizeof name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(data_of(rf, "TEXT", 1), "aaa");
    ASSERT_EQ(resfile_getinfo(rf, fcc("TEXT"), 2, &id, name, sizeof name), 0);
    EXPECT_STREQ(name, "B");
    EXPECT_EQ(resfile_getsize(rf, fcc("TEXT"), 2), -1);
    resfile_close(rf);
    // A length word that claims more than the data area holds.
    rf = open_bytes(set32(good, 256, 1000));
    ASSERT_NE(rf, nullptr);
    EXPECT_EQ(resfile_getsize(rf, fcc("TEXT"), 1), -1);
    EXPECT_EQ(data_of(rf, "TEXT", 2), "bb");
    resfile_close(rf);
}

TEST(ResfileTest, NumbersNameOpenFilesUntilClosed)
{
    std::string bytes = nox_test_resfile::build(k_sample);
    t_resfile *a = open_bytes(bytes), *b = open_bytes(bytes);
    // Numbers are positive and differ per open file. 0 stands for no file, as the null
    // registration and the lookup of 0 show.
    short na = resfile_register(a), nb = resfile_register(b);
    EXPECT_GT(na, 0);
    EXPECT_GT(nb, 0);
    EXPECT_NE(na, nb);
    EXPECT_EQ(resfile_fromnumber(na), a);
    EXPECT_EQ(resfile_fromnumber(nb), b);
    // Closing one number leaves the other number's lookup intact.
    resfile_closenumber(na);
    EXPECT_EQ(resfile_fromnumber(na), nullptr);
    EXPECT_EQ(resfile_fromnumber(nb), b);
    resfile_closenumber(nb);
    // A number that is already closed is ignored.
    resfile_closenumber(nb); // twice: nothing happens
    EXPECT_EQ(resfile_register(nullptr), 0);
    EXPECT_EQ(resfile_fromnumber(0), nullptr);
}

} // namespace
