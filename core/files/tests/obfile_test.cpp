// The scriptable file object: lines, characters, counted reads bounded by the file, byte orders,
// line breaks, opening (search, create in a named or the default folder), attributes, and what a
// closed object answers. Everything goes through messages by name, as a script would call it.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/files/obfile.h"
#include "core/files/searchpath.h"
#include "core/files/tests/files_fixture.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"

namespace
{

t_atom sym(const std::string &s)
{
    t_atom a;
    atom_setsym(&a, gensym(s.c_str()));
    return a;
}

t_atom num(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

t_atom real(double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}

std::string show_atom(const t_atom &a)
{
    switch (atom_gettype(&a)) {
    case atomtype_sym: {
        std::string n = atom_getsym(&a)->name;
        // An empty symbol is shown as "" so it still takes a visible place among the values joined
        // by blanks.
        return n.empty() ? "\"\"" : n;
    }
    case atomtype_long: return std::to_string(atom_getlong(&a));
    case atomtype_float: {
        char b[64];
        snprintf(b, sizeof b, "%g", atom_getfloat(&a));
        return b;
    }
    // Any other atom type shows as "?".
    default: return "?";
    }
}

// The answer of a message as text: values joined by blanks, "<none>" when nothing came back.
std::string call(void *x, const char *msg, std::vector<t_atom> args = {})
{
    t_atom rv;
    // Zeroed so the value reads as type none when the method sets nothing.
    memset(&rv, 0, sizeof rv);
    t_noxerr e = object_method_typed(x, gensym(msg), (long)args.size(), args.data(), &rv);
    // A nonzero error code is shown in place of any value.
    if (e) return "<error " + std::to_string(e) + ">";
    if (atom_gettype(&rv) == atomtype_none) return "<none>";
    if (atom_gettype(&rv) != atomtype_obj) return show_atom(rv);
    // Otherwise the value is an atom array, which is read and then freed here.
    auto *arr = (t_atomarray *)atom_getobj(&rv);
    long n = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(arr, &n, &av);
    std::string out;
    for (long i = 0; i < n; ++i) out += (i ? " " : "") + show_atom(av[i]);
    object_free(arr);
    return out;
}

} // namespace

class ObFile : public FilesTest
{
  protected:
    std::vector<void *> made;

    // The first argument is the file name; the access word and type codes are optional and follow
    // it in order, all as symbols.
    void *make(const std::string &name, const char *access = nullptr, std::vector<std::string> types = {})
    {
        std::vector<t_atom> args{sym(name)};
        if (access) args.push_back(sym(access));
        for (auto &t : types) args.push_back(sym(t));
        void *x = object_new_typed(gensym("nobox"), gensym("obfile"), (long)args.size(), args.data());
        EXPECT_NE(x, nullptr);
        made.push_back(x);
        return x;
    }

    // An object open for reading on a scratch file holding these bytes.
    void *reading(const std::string &bytes)
    {
        write("in.bin", bytes);
        // No access word is given, so the object opens with its default access, read.
        void *x = make(root + "/in.bin");
        EXPECT_EQ(object_attr_getlong(x, gensym("isopen")), 1);
        return x;
    }

    void TearDown() override
    {
        // Freed here so objects are released even when a test's assertion fails partway through.
        for (void *x : made) object_free(x);
        FilesTest::TearDown();
    }
};

TEST_F(ObFile, ReadLineSplitsAtEachBreak)
{
    struct {
        std::string content;
        std::vector<t_atom> arg;
        std::vector<std::string> lines;
    } cases[] = {
        {"ab\r\ncd", {}, {"ab", "cd", "<none>"}},
        {"a\rb\nc\n", {}, {"a", "b", "c", "<none>"}},
        {"\n\nx", {}, {"\"\"", "\"\"", "x"}},
        {"a\r\nb", {num(2)}, {"a", "b"}}, // the CR ends what was read; its LF still belongs to it
        {"abcdef", {num(4)}, {"abcd", "ef", "<none>"}},
        {"abc", {num(0)}, {"<none>"}},
        {"", {}, {"<none>"}},
    };
    for (auto &c : cases) {
        void *x = reading(c.content);
        for (auto &want : c.lines) EXPECT_EQ(call(x, "readline", c.arg), want) << c.content;
    }
}

TEST_F(ObFile, ReadLineTakesAtMost512BytesByDefault)
{
    void *x = reading(std::string(600, 'x'));
    // The 600 bytes come back as 512 and then 88, and the position shows that exactly 512 were
    // consumed.
    EXPECT_EQ(call(x, "readline"), std::string(512, 'x'));
    EXPECT_EQ(object_attr_getlong(x, gensym("position")), 512);
    EXPECT_EQ(call(x, "readline"), std::string(88, 'x'));
}

TEST_F(ObFile, ReadsOfCharactersBytesAndStrings)
{
    void *x = reading(std::string("A\0B", 3));
    // readchars gives one symbol per byte, with the zero byte as the empty symbol.
    EXPECT_EQ(call(x, "readchars", {num(3)}), "A \"\" B");
    object_attr_setlong(x, gensym("position"), 0);
    EXPECT_EQ(call(x, "readbytes", {num(3)}), "65 0 66");
    object_attr_setlong(x, gensym("position"), 0);
    // The result stops at the zero byte, but all 3 bytes are consumed, so the next read finds
    // nothing.
    EXPECT_EQ(call(x, "readstring", {num(3)}), "A"); // up to the zero byte
    EXPECT_EQ(call(x, "readbytes", {num(1)}), "<none>");
    EXPECT_EQ(byte2symchar(0), gensym(""));
    EXPECT_EQ(byte2symchar('z'), gensym("z"));
    EXPECT_EQ(symchar2byte(gensym("xyz")), 'x');
    EXPECT_EQ(symchar2byte(nullptr), 0);
}

TEST_F(ObFile, CountedReadsTakeOnlyWhatTheFileHolds)
{
    void *x = reading("abcdef");
    // A count far beyond the file reads the rest of it, without asking for count × width bytes.
    EXPECT_EQ(call(x, "readint32", {num(2000000000)}), std::to_string(0x64636261)); // one whole value
    EXPECT_EQ(call(x, "readbytes", {num(1)}), "<none>");                             // all 6 were read
    object_attr_setlong(x, gensym("position"), 4);
    // Position 4 leaves 2 bytes, fewer than one 8-byte value, so nothing comes back.
    EXPECT_EQ(call(x, "readfloat64", {num(1LL << 40)}), "<none>"); // 2 bytes: no whole value
    object_attr_setlong(x, gensym("position"), 1);
    // From position 1 the remaining 5 bytes come back even for a count near 2 to the 60th.
    EXPECT_EQ(call(x, "readbytes", {num(1LL << 60)}), "98 99 100 101 102");
    for (t_atom_long bad : {0, -3}) EXPECT_EQ(call(x, "readbytes", {num(bad)}), "<none>");
}

TEST_F(ObFile, Int16WritesFollowTheByteOrder)
{
    struct {
        const char *order;
        std::string bytes;
    } cases[] = {
        {"big", std::string("\x00\x01\xFF\xFF", 4)},
        {"native", std::string("\x01\x00\xFF\xFF", 4)},
        {"little", std::string("\x01\x00\xFF\xFF", 4)},
    };
    int i = 0;
    for (auto &c : cases) {
        std::string name = "int16_" + std::to_string(i++) + ".bin";
        void *x = make(root + "/" + name, "write");
        ASSERT_EQ(object_attr_getlong(x, gensym("isopen")), 1);
        object_attr_setsym(x, gensym("byteorder"), gensym(c.order));
        // Two values are written and the answer is that count; the little-endian and native rows
        // expect the same bytes.
        EXPECT_EQ(call(x, "writeint16", {num(1), num(-1)}), "2");
        call(x, "close");
        EXPECT_EQ(read(name), c.bytes) << c.order;
    }
}

TEST_F(ObFile, EveryWidthRoundTripsInEveryOrder)
{
    struct {
        const char *write, *read;
        std::vector<t_atom> values;
        std::string shown;
        long width;
    } widths[] = {
        {"writeint16", "readint16", {num(1), num(-1), num(32767), num(-32768)}, "1 -1 32767 -32768", 2},
        {"writeint32", "readint32", {num(7), num(-2), num(2147483647), num(-2147483647 - 1)},
         "7 -2 2147483647 -2147483648", 4},
        {"writefloat32", "readfloat32", {real(1.5), real(-0.25), real(1e10)}, "1.5 -0.25 1e+10", 4},
        {"writefloat64", "readfloat64", {real(3.141592653589793), real(-1e-300)}, "3.14159 -1e-300", 8},
    };
    for (const char *order : {"big", "little", "native"}) {
        for (auto &w : widths) {
            void *x = make(root + "/rt_" + order + "_" + w.write, "readwrite");
            object_attr_setsym(x, gensym("byteorder"), gensym(order));
            // The answer is the number of values written, and eof grows by width times count, for
            // example 4 int16 values give 8 bytes.
            EXPECT_EQ(call(x, w.write, w.values), std::to_string(w.values.size()));
            EXPECT_EQ(object_attr_getlong(x, gensym("eof")), (t_atom_long)w.values.size() * w.width);
            object_attr_setlong(x, gensym("position"), 0);
            // The values are printed with %g, so only six significant digits show:
            // 3.141592653589793 reads back as 3.14159.
            EXPECT_EQ(call(x, w.read, {num((t_atom_long)w.values.size())}), w.shown) << order << " " << w.write;
        }
    }
}

TEST_F(ObFile, BigEndianBytesAreStoredMostSignificantFirst)
{
    void *x = make(root + "/be.bin", "write");
    object_attr_setsym(x, gensym("byteorder"), gensym("big"));
    call(x, "writeint32", {num(0x01020304)});
    call(x, "writefloat32", {real(1.0)});
    call(x, "close");
    // 1.0 in IEEE single precision is 0x3F800000, stored here high byte first.
    EXPECT_EQ(read("be.bin"), std::string("\x01\x02\x03\x04\x3F\x80\x00\x00", 8));
}

TEST_F(ObFile, WriteLineEndsLinesAsTheLineBreakSays)
{
    struct {
        const char *linebreak;
        std::string bytes;
    } cases[] = {
        {"dos", "hi\r\n"}, {"mac", "hi\r"}, {"unix", "hi\n"}, {"native", "hi\n"}, {"bogus", "hi\n"},
    };
    int i = 0;
    for (auto &c : cases) {
        std::string name = "line" + std::to_string(i++) + ".txt";
        void *x = make(root + "/" + name, "write");
        object_attr_setsym(x, gensym("linebreak"), gensym(c.linebreak));
        EXPECT_EQ(call(x, "writeline", {sym("hi")}), "2");
        call(x, "close");
        EXPECT_EQ(read(name), c.bytes) << c.linebreak;
    }
}

TEST_F(ObFile, WritesOfBytesCharactersAndStrings)
{
    void *x = make(root + "/w.bin", "write");
    // Only the low byte is kept: 256 + 66 writes 66, the letter B.
    EXPECT_EQ(call(x, "writebytes", {num(65), num(256 + 66)}), "2");
    // Each symbol gives its first character and anything else a zero byte, so "Cat", 9 and ""
    // write C and two zeros, and the answer counts the three atoms.
    EXPECT_EQ(call(x, "writechars", {sym("Cat"), num(9), sym("")}), "3");
    EXPECT_EQ(call(x, "writestring", {sym("xyz")}), "3");
    // With no argument nothing is written and the answer is 0; "xyz" itself was written without a
    // terminating zero.
    EXPECT_EQ(call(x, "writestring", {}), "0");
    call(x, "close");
    EXPECT_EQ(read("w.bin"), std::string("ABC\0\0xyz", 8));
}

TEST_F(ObFile, WriteAccessCreatesAMissingFileInTheFolderBeforeTheColon)
{
    mkdirs("sub");
    // The part before the colon names the folder; the missing file is created there with type
    // TEXT.
    void *x = make(root + "/sub:made.txt", "write");
    ASSERT_EQ(object_attr_getlong(x, gensym("isopen")), 1);
    EXPECT_EQ(object_attr_getsym(x, gensym("filename")), gensym("made.txt"));
    EXPECT_EQ(object_attr_getsym(x, gensym("foldername")), gensym((root + "/sub").c_str()));
    EXPECT_EQ(object_attr_getsym(x, gensym("filetype")), gensym("TEXT"));
    call(x, "writestring", {sym("ok")});
    call(x, "close");
    EXPECT_EQ(read("sub/made.txt"), "ok");

    // A folder part that names no folder leaves the object closed with an error.
    void *y = make(root + "/nowhere:made.txt", "write");
    EXPECT_EQ(object_attr_getlong(y, gensym("isopen")), 0);
    // Without a valid folder the open message answers nonzero.
    EXPECT_NE(call(y, "open"), "0");
}

TEST_F(ObFile, AMissingBareNameIsCreatedInTheDefaultPath)
{
    short before = path_getdefault();
    mkdirs("default");
    // The previous default is saved first and put back before checking, so later tests see the
    // usual default.
    path_setdefault(folder("default"), 0);
    void *x = make("bare.txt", "write");
    EXPECT_EQ(object_attr_getlong(x, gensym("isopen")), 1);
    call(x, "writestring", {sym("b")});
    call(x, "close");
    path_setdefault(before, 0);
    EXPECT_EQ(read("default/bare.txt"), "b");
}

TEST_F(ObFile, OpeningForReadingAFileThatIsNotThere)
{
    void *x = make("no_such_file_anywhere.txt");
    EXPECT_EQ(object_attr_getlong(x, gensym("isopen")), 0);
    EXPECT_NE(call(x, "open"), "0");
    void *y = make("");
    // An empty name makes open answer -1.
    EXPECT_EQ(call(y, "open"), "-1"); // no name: nothing to open
}

TEST_F(ObFile, AttributesAndTheirDefaults)
{
    write("t.txt", "12345");
    void *x = make(root + "/t.txt", "read", {"TEXT", "JSON"});
    EXPECT_EQ(object_attr_getlong(x, gensym("isopen")), 1);
    // The file type reported is the first of the listed types.
    EXPECT_EQ(object_attr_getsym(x, gensym("filetype")), gensym("TEXT"));
    t_symbol *types[4] = {};
    EXPECT_EQ(object_attr_getsym_array(x, gensym("typelist"), 4, types), 2);
    EXPECT_EQ(types[1], gensym("JSON"));
    struct {
        const char *attr, *given, *reads;
    } words[] = {
        {"byteorder", "middle", "native"}, {"byteorder", "big", "big"},     {"byteorder", "little", "little"},
        {"linebreak", "crlf", "native"},   {"linebreak", "mac", "mac"},     {"access", "append", "read"},
        {"access", "readwrite", "readwrite"},
    };
    for (auto &w : words) {
        object_attr_setsym(x, gensym(w.attr), gensym(w.given));
        EXPECT_EQ(object_attr_getsym(x, gensym(w.attr)), gensym(w.reads)) << w.attr << " " << w.given;
    }
    EXPECT_EQ(object_attr_getsym(x, gensym("foldername")), gensym(root.c_str()));
    // eof is the file size, 5 bytes.
    EXPECT_EQ(object_attr_getlong(x, gensym("eof")), 5);
    object_attr_setlong(x, gensym("position"), 3);
    // A count of 10 from position 3 returns only the 2 bytes left.
    EXPECT_EQ(call(x, "readstring", {num(10)}), "45");
    // Read-only attributes keep their value.
    object_attr_setlong(x, gensym("isopen"), 0);
    EXPECT_EQ(object_attr_getlong(x, gensym("isopen")), 1);

    void *fresh = make("");
    EXPECT_EQ(object_attr_getsym(fresh, gensym("byteorder")), gensym("native"));
    EXPECT_EQ(object_attr_getsym(fresh, gensym("linebreak")), gensym("native"));
    EXPECT_EQ(object_attr_getsym(fresh, gensym("access")), gensym("read"));
    EXPECT_EQ(object_attr_getsym(fresh, gensym("filetype")), gensym(""));
    EXPECT_EQ(object_attr_getsym(fresh, gensym("foldername")), gensym(""));
}

TEST_F(ObFile, EofCanBeSetButNotBelowZero)
{
    write("e.bin", "abcdef");
    void *x = make(root + "/e.bin", "readwrite");
    // Setting eof to 2 cuts the file to 2 bytes, which the check after close confirms; a negative
    // value is refused and leaves 2.
    object_attr_setlong(x, gensym("eof"), 2);
    EXPECT_EQ(object_attr_getlong(x, gensym("eof")), 2);
    object_attr_setlong(x, gensym("eof"), -1);
    EXPECT_EQ(object_attr_getlong(x, gensym("eof")), 2);
    call(x, "close");
    EXPECT_EQ(read("e.bin"), "ab");
}

TEST_F(ObFile, AClosedObjectReadsNothingAndWritesNothing)
{
    void *x = reading("data\n");
    call(x, "close");
    EXPECT_EQ(object_attr_getlong(x, gensym("isopen")), 0);
    for (const char *r : {"readbytes", "readchars", "readstring", "readint16", "readint32", "readfloat32",
                          "readfloat64"})
        EXPECT_EQ(call(x, r, {num(4)}), "<none>") << r;
    EXPECT_EQ(call(x, "readline"), "<none>");
    for (const char *w : {"writebytes", "writechars", "writeint16", "writeint32", "writefloat32", "writefloat64"})
        EXPECT_EQ(call(x, w, {num(1)}), "0") << w;
    EXPECT_EQ(call(x, "writestring", {sym("a")}), "0");
    EXPECT_EQ(call(x, "writeline", {sym("a")}), "0");
    // Once closed, position and eof both read 0, and every write answers 0 values written.
    EXPECT_EQ(object_attr_getlong(x, gensym("position")), 0);
    EXPECT_EQ(object_attr_getlong(x, gensym("eof")), 0);
    // Opened again, it finds the file in the folder it was found in.
    EXPECT_EQ(call(x, "open"), "0");
    EXPECT_EQ(call(x, "readline"), "data");
}

TEST_F(ObFile, ANewNameIsLookedForAfresh)
{
    mkdirs("a");
    mkdirs("b");
    write("a/one.txt", "one");
    write("b/two.txt", "two");
    void *x = make(root + "/a/one.txt");
    EXPECT_EQ(call(x, "readline"), "one");
    // A new full name is searched for again on open, and foldername follows it to the new folder.
    object_attr_setsym(x, gensym("filename"), gensym((root + "/b/two.txt").c_str()));
    EXPECT_EQ(call(x, "open"), "0");
    EXPECT_EQ(call(x, "readline"), "two");
    EXPECT_EQ(object_attr_getsym(x, gensym("foldername")), gensym((root + "/b").c_str()));
}
