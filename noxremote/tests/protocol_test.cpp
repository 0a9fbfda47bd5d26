// The frame writer and reader over an in-memory connection: the exact bytes of written frames,
// the atom text, and the reader's handling of malformed, oversized and short frames.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "noxremote/noxremote.h"
#include "noxremote/noxremote_log.h"
#include "noxremote/tests/memconnection_helpers.h"
#include "tests/support/test_kernel.h"

namespace protocol_test {

using nox_kernel_internal::as_method;

namespace {

// A string literal with its embedded NUL bytes.
#define LIT(s) std::string(s, sizeof(s) - 1)

// A connection that frees itself, and the frame it read.
struct Conn {
    // Owns one memconnection. The class's free method deletes its state, so st() may only be used
    // while the Conn lives.
    t_object *x;
    explicit Conn(const std::string &in = "") : x(memconnection_new(in)) {}
    ~Conn() { object_free(x); }
    MemConnectionState *st() const { return memconnection_state(x); }
};

// Holds every output of one read. The destructor frees the atoms and the blob, so tests need not,
// even when a read fails and leaves them null.
struct Frame {
    t_atom_long err = 0;
    t_symbol *sel = nullptr;
    long argc = 0;
    t_atom *argv = nullptr;
    long flags = 0;
    long len = 0;
    char *content = nullptr;
    ~Frame()
    {
        if (argv)
            sysmem_freeptr(argv);
        if (content)
            sysmem_freeptr(content);
    }
    // Copies len bytes, so a blob holding NUL bytes is compared whole.
    std::string blob() const { return content ? std::string(content, static_cast<size_t>(len)) : ""; }
};

void read_frame(Conn &c, Frame &f)
{
    // Asks for every output, so the reader must build the atoms and keep the blob.
    f.err = noxremote_doreadmessage(c.x, &f.sel, &f.argc, &f.argv, &f.flags, &f.len, &f.content);
}

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test boots the kernel and the remote code before it makes symbols or connections.
        nox_test_boot();
        noxremote_init();
    }
};

// An object with a value text, for the object atoms of the atom text.
struct t_valued {
    t_object ob;
};
void *valued_new() { return nullptr; }
// Answers with a fresh six-byte "42 43" and has = 1. The writer puts this text in the frame in
// place of the object.
void valued_getvaluetext(t_valued *, t_atom_long *has, char **text)
{
    *text = static_cast<char *>(sysmem_newptr(6));
    strcpy(*text, "42 43");
    *has = 1;
}
t_object *valued_make()
{
    // The class is made once, in a static initializer, and registered under "nobox" like the
    // memconnection.
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("test.valued", as_method(valued_new), nullptr, sizeof(t_valued), nullptr, 0);
        class_addmethod(k, as_method(valued_getvaluetext), "getvaluetext", atomtype_private, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return static_cast<t_object *>(object_alloc(c));
}

TEST_F(ProtocolTest, WriterGoldenBytes)
{
    struct Case {
        const char *what;
        const char *selector;
        long argc;
        long flags;
        const char *content;
        long contentlength;
        std::string expected;
    };
    t_atom three;
    atom_setlong(&three, 3);
    t_atom bang[2];
    atom_setlong(bang, 2);
    atom_setsym(bang + 1, gensym("bang"));
    // "flags N" appears only when flags is not 0. "content-length N" appears only for a non-null
    // blob of positive length, and that blob then follows the line with its own CR LF. A NUL ends
    // the atom text only when there are atoms.
    const Case cases[] = {
        {"no atoms, flags 0", "object_get", 0, 0, nullptr, 0, "remote message object_get\r\n"},
        {"free of 3", "object_free", 1, 0, nullptr, 0, LIT("remote message object_free 3\0\r\n")},
        {"bang with flags and blob", "object_method_typed", 2, 1, "hello", 5,
         LIT("remote flags 1 content-length 5 message object_method_typed 2 \"bang\"\0\r\nhello\r\n")},
        {"blob of length 0", "object_free", 1, 0, "hello", 0, LIT("remote message object_free 3\0\r\n")},
        {"null block", "object_free", 1, 0, nullptr, 5, LIT("remote message object_free 3\0\r\n")},
        {"flags other than 1", "object_free", 1, -7, nullptr, 0,
         LIT("remote flags -7 message object_free 3\0\r\n")},
    };
    for (const Case &k : cases) {
        Conn c;
        // Two-atom cases send 2 "bang"; the others send the single long 3.
        t_atom *av = k.argc == 2 ? bang : &three;
        EXPECT_EQ(noxremote_sendmessage(c.x, gensym(k.selector), k.argc, av, k.flags, k.contentlength, k.content), 0)
            << k.what;
        EXPECT_EQ(c.st()->out, k.expected) << k.what;
    }
}

TEST_F(ProtocolTest, AtomTextAndRoundTrip)
{
    t_object *valued = valued_make();
    Conn self; // an object without a value text is written as its class name
    t_atom av[7];
    // Quotes and backslashes are escaped with a backslash, and the whole symbol is put in double
    // quotes.
    atom_setsym(av + 0, gensym("say \"hi\" \\ there"));
    atom_setfloat(av + 1, 2.5);
    // Written as "-3.", with no digit after the point.
    atom_setfloat(av + 2, -3.0);
    atom_setlong(av + 3, -12);
    atom_setobj(av + 4, valued);
    atom_setobj(av + 5, self.x);
    // An atom with no type is written as <unknown>.
    av[6].type = atomtype_none;
    av[6].value.w_long = 0;
    Conn c;
    ASSERT_EQ(noxremote_sendmessage(c.x, gensym("object_method_typed"), 7, av, 0, 0, nullptr), 0);
    EXPECT_EQ(c.st()->out,
              LIT("remote message object_method_typed \"say \\\"hi\\\" \\\\ there\" 2.5 -3. -12 42 43 "
                    "test.memconnection <unknown>\0\r\n"));

    // The reader gives symbols, floats and longs back as they were.
    Conn r(c.st()->out);
    Frame f;
    read_frame(r, f);
    ASSERT_EQ(f.err, 0);
    EXPECT_EQ(f.sel, gensym("object_method_typed"));
    // Only the first four atoms are compared. What the object and <unknown> atoms read back as is
    // left unchecked.
    ASSERT_GE(f.argc, 4);
    EXPECT_EQ(atom_getsym(f.argv + 0), gensym("say \"hi\" \\ there"));
    EXPECT_EQ(atom_gettype(f.argv + 1), atomtype_float);
    EXPECT_DOUBLE_EQ(atom_getfloat(f.argv + 1), 2.5);
    EXPECT_EQ(atom_gettype(f.argv + 2), atomtype_float);
    EXPECT_DOUBLE_EQ(atom_getfloat(f.argv + 2), -3.0);
    EXPECT_EQ(atom_gettype(f.argv + 3), atomtype_long);
    EXPECT_EQ(atom_getlong(f.argv + 3), -12);
    object_free(valued);
}

TEST_F(ProtocolTest, ReaderFrames)
{
    // Each case: the bytes, the result, the selector, the flags, the blob and how much input is
    // left unread afterwards.
    struct Case {
        const char *what;
        std::string in;
        t_atom_long err;
        const char *sel;
        long argc;
        long flags;
        std::string blob;
        size_t left;
    };
    // left counts unread bytes. For "flags and blob" it is the CR LF after the blob. In "no
    // message" the 4-byte blob is still taken, leaving the 21 bytes of the next frame. Text before
    // "remote" and empty lines are skipped. Flags that do not parse become 0. An unparsed or
    // negative length reads no blob, leaving "rest". 67108865 is refused before any blob byte is
    // read.
    const Case cases[] = {
        {"plain", "remote message hello\r\n", 0, "hello", 0, 0, "", 0},
        {"atoms", LIT("remote message object_free 3\0\r\n"), 0, "object_free", 1, 0, "", 0},
        {"flags and blob", LIT("remote flags 1 content-length 3 message m 2\0\r\nxyz\r\n"), 0, "m", 1, 1,
         "xyz", 2},
        {"empty lines and text before", "\r\n\r\n\njunk remote message x\r\n", 0, "x", 0, 0, "", 0},
        {"no remote", "message x\r\n", -1, nullptr, 0, 0, "", 0},
        {"no message, blob still consumed", "remote content-length 4 \r\nabcdremote message next\r\n", -1,
         nullptr, 0, 0, "", 21},
        {"flags that do not parse", "remote flags x message m\r\n", 0, "m", 0, 0, "", 0},
        {"length that does not parse", "remote content-length zz message m\r\nrest", 0, "m", 0, 0, "", 4},
        {"negative length", "remote content-length -5 message m\r\nrest", 0, "m", 0, 0, "", 4},
        {"length above the limit", "remote content-length 67108865 message m\r\nabc", -1, nullptr, 0, 0, "", 3},
        {"short blob", "remote content-length 10 message m\r\nabc", -1, nullptr, 0, 0, "", 0},
        {"peer closed before a line", "", -1, nullptr, 0, 0, "", 0},
        {"peer closed mid-line", "remote message x", -1, nullptr, 0, 0, "", 0},
    };
    for (const Case &k : cases) {
        Conn c(k.in);
        Frame f;
        read_frame(c, f);
        EXPECT_EQ(f.err, k.err) << k.what;
        EXPECT_EQ(f.sel, k.sel ? gensym(k.sel) : nullptr) << k.what;
        EXPECT_EQ(f.argc, k.argc) << k.what;
        EXPECT_EQ(f.flags, k.flags) << k.what;
        EXPECT_EQ(f.blob(), k.blob) << k.what;
        EXPECT_EQ(f.len, static_cast<long>(k.blob.size())) << k.what;
        EXPECT_EQ(c.st()->in.size() - c.st()->pos, k.left) << k.what;
        // A failed read must leave argv null, so callers have nothing to free.
        if (k.err != 0) {
            EXPECT_EQ(f.argv, nullptr) << k.what;
        }
    }
}

TEST_F(ProtocolTest, LongSelectorKeepsItsFirst2047Characters)
{
    std::string sel(3000, 's');
    // The 'e' at index 2046 is the last character kept, so the check sees the cut land exactly
    // there.
    sel[2046] = 'e';
    Conn c("remote message " + sel + LIT(" 5\0\r\n"));
    Frame f;
    read_frame(c, f);
    ASSERT_EQ(f.err, 0);
    EXPECT_EQ(std::string(f.sel->name), sel.substr(0, 2047));
    // The atom after the overlong selector is still parsed.
    EXPECT_EQ(f.argc, 1);
}

TEST_F(ProtocolTest, BlobArrivingInPiecesAndOptionalOutputs)
{
    std::string blob(100000, 'q');
    // A distinct last byte shows the whole blob arrived.
    blob[99999] = 'z';
    std::string frame = "remote content-length 100000 message m 1 2\r\n" + blob + "\r\n";

    Conn c(frame);
    c.st()->readchunk = 7; // "read" gives at most 7 bytes a call: the reader keeps reading
    Frame f;
    read_frame(c, f);
    ASSERT_EQ(f.err, 0);
    EXPECT_EQ(f.blob(), blob);
    // 100000 bytes in pieces of at most 7 take more than 14000 reads. Over 1000 proves the reader
    // loops.
    EXPECT_GT(c.st()->reads, 1000);

    // A blob beyond the first block: the block grows as the bytes arrive.
    std::string large(3 * 1024 * 1024 + 5, 'L');
    // A distinct last byte shows the grown block kept the end of the blob.
    large[large.size() - 1] = 'E';
    Conn g("remote content-length " + std::to_string(large.size()) + " message m\r\n" + large + "\r\n");
    Frame fg;
    read_frame(g, fg);
    ASSERT_EQ(fg.err, 0);
    // EXPECT_TRUE so that a failure does not print two 3 MiB strings.
    EXPECT_TRUE(fg.blob() == large);

    // A large announced blob of which little arrives: refused.
    Conn s("remote content-length 50000000 message m\r\n0123456789");
    Frame fs;
    read_frame(s, fs);
    EXPECT_EQ(fs.err, -1);
    EXPECT_EQ(fs.content, nullptr);

    // Only the selector asked for: the atoms are dropped and the blob read and freed.
    Conn d(frame);
    t_symbol *sel = nullptr;
    EXPECT_EQ(noxremote_doreadmessage(d.x, &sel, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(sel, gensym("m"));
    // Two bytes are left, the CR LF after the blob, as when every output is asked for.
    EXPECT_EQ(d.st()->in.size() - d.st()->pos, 2u);

    // The selector output and the connection are required.
    long argc = 5;
    EXPECT_EQ(noxremote_doreadmessage(d.x, nullptr, &argc, nullptr, nullptr, nullptr, nullptr), -1);
    // argc is reset to 0 even though the call is refused.
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(noxremote_doreadmessage(nullptr, &sel, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    // The selector output is cleared when the connection is missing.
    EXPECT_EQ(sel, nullptr);
}

TEST_F(ProtocolTest, WriterFailures)
{
    t_atom three;
    atom_setlong(&three, 3);
    // The second write (the atom text) falls short: -1, and nothing after it is written.
    Conn c;
    // Exactly the first 30 bytes of the frame are kept, as the expected output shows; neither the
    // atom text nor the blob appears.
    c.st()->writelimit = 30;
    EXPECT_EQ(noxremote_sendmessage(c.x, gensym("object_free"), 1, &three, 0, 5, "hello"), -1);
    EXPECT_EQ(c.st()->out, "remote content-length 5 messag");

    // A selector too long for the header buffer: refused, nothing written.
    Conn d;
    // A selector of NOXREMOTE_HEADER_SIZE characters leaves no room for the rest of the header in
    // its buffer.
    std::string big(NOXREMOTE_HEADER_SIZE, 'b');
    EXPECT_EQ(noxremote_sendmessage(d.x, gensym(big.c_str()), 1, &three, 0, 0, nullptr), -1);
    EXPECT_EQ(d.st()->out, "");
    // Calls with a null connection or a null selector are refused.
    EXPECT_EQ(noxremote_sendmessage(nullptr, gensym("x"), 0, nullptr, 0, 0, nullptr), -1);
    EXPECT_EQ(noxremote_sendmessage(d.x, nullptr, 0, nullptr, 0, 0, nullptr), -1);

    // Atoms whose header line a reader would refuse: not sent, and an error says so.
    std::vector<t_atom> many(NOXREMOTE_LINE_MAX / 4);
    for (t_atom &a : many)
        atom_setlong(&a, 1234);
    Conn e;
    EXPECT_EQ(noxremote_sendmessage(e.x, gensym("object_method_typed"), static_cast<long>(many.size()), many.data(), 0,
                                    0, nullptr),
              -1);
    EXPECT_EQ(e.st()->out, "");
}

// 64 characters; below, a copy differing only in its last character checks that the whole token is
// compared.
const char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST_F(ProtocolTest, SessionTokenField)
{
    // A connection that has a session token writes it after the number fields.
    t_atom three;
    atom_setlong(&three, 3);
    Conn w;
    w.st()->token = kToken;
    ASSERT_EQ(noxremote_sendmessage(w.x, gensym("object_free"), 1, &three, 1, 5, "hello"), 0);
    const std::string written = w.st()->out;
    // The token field comes after flags and content-length and before "message".
    EXPECT_EQ(written, "remote flags 1 content-length 5 token " + std::string(kToken) + " message object_free 3" +
                           std::string(1, '\0') + "\r\nhello\r\n");

    // Read back: a reader that wants no token skips the field; one that wants it checks it.
    struct Case {
        const char *what;
        std::string in;
        const char *token;
        t_atom_long err;
        bool blobread; // the blob was taken from the connection
    };
    std::string other = kToken;
    // Flips the last character between 'f' and 'e', so this token differs from kToken in that
    // place only.
    other[63] = other[63] == 'f' ? 'e' : 'f';
    const std::string blobframe = "remote content-length 5 message object_free 3" + std::string(1, '\0') + "\r\nhello\r\n";
    // A missing or different token is refused before the blob is read. A token sent only as atoms
    // of the message does not count.
    const Case cases[] = {
        {"the token, not wanted", written, nullptr, 0, true},
        {"the token, wanted", written, kToken, 0, true},
        {"no token, wanted", blobframe, kToken, -1, false},
        {"another token, wanted", "remote content-length 5 token " + other + " message object_free 3" +
                                      std::string(1, '\0') + "\r\nhello\r\n",
         kToken, -1, false},
        {"the token as an atom", "remote message object_free \"token\" \"" + std::string(kToken) + "\"" +
                                     std::string(1, '\0') + "\r\n",
         kToken, -1, false},
    };
    for (const Case &c : cases) {
        Conn r(c.in);
        Frame f;
        f.err = noxremote_doreadrequest(r.x, c.token, &f.sel, &f.argc, &f.argv, &f.flags, &f.len, &f.content);
        EXPECT_EQ(f.err, c.err) << c.what;
        if (c.err == 0) {
            EXPECT_EQ(f.sel, gensym("object_free")) << c.what;
            EXPECT_EQ(f.flags, 1) << c.what;
            EXPECT_EQ(f.blob(), "hello") << c.what;
        } else {
            EXPECT_EQ(f.sel, nullptr) << c.what;
            EXPECT_EQ(f.argv, nullptr) << c.what;
        }
        // pos beyond the end of the header line shows the reader went on to take the blob.
        size_t line = c.in.find('\n') + 1;
        EXPECT_EQ(r.st()->pos > line, c.blobread) << c.what;
    }
}

// The line reader shared by the transports.
long string_readbyte(void *ctx, char *c)
{
    // ctx is a string and the index of its next byte. It answers 0 at the end, as mem_readbyte
    // does.
    auto *s = static_cast<std::pair<std::string, size_t> *>(ctx);
    if (s->second >= s->first.size())
        return 0;
    *c = s->first[s->second++];
    return 1;
}

TEST_F(ProtocolTest, LineReader)
{
    struct Case {
        const char *what;
        std::string in;
        t_atom_long err;
        std::string text;
        long bufsize;
    };
    // CR bytes are dropped wherever they are, and LF ends the line. NUL bytes are kept and counted
    // in len. bufsize is the buffer reported: 256 at first, 512 when 300 bytes do not fit. 255
    // bytes plus the terminating NUL fill 256 exactly. On a close, the text so far is returned
    // with -1.
    const Case cases[] = {
        {"three letters", "abc\r\n", 0, "abc", 256},
        {"CR bytes inside dropped", "a\rb\r\rc\n", 0, "abc", 256},
        {"NUL kept", LIT("a\0b\r\n"), 0, LIT("a\0b"), 256},
        {"bare CR LF", "\r\n", 0, "", 256},
        {"300 bytes", std::string(300, 'x') + "\r\n", 0, std::string(300, 'x'), 512},
        {"255 bytes fit the first buffer", std::string(255, 'x') + "\n", 0, std::string(255, 'x'), 256},
        {"closed mid-line", "ab", -1, "ab", 256},
        {"closed at once", "", -1, "", 256},
    };
    for (const Case &k : cases) {
        std::pair<std::string, size_t> src{k.in, 0};
        char *text = nullptr;
        long len = -1, size = 0;
        EXPECT_EQ(noxremote_readline_bytes(string_readbyte, &src, &text, &len, &size), k.err) << k.what;
        // The text is allocated even when the read fails, so it is freed every time.
        ASSERT_NE(text, nullptr) << k.what;
        EXPECT_EQ(std::string(text, static_cast<size_t>(len)), k.text) << k.what;
        EXPECT_EQ(text[len], '\0') << k.what;
        EXPECT_EQ(size, k.bufsize) << k.what;
        sysmem_freeptr(text);
    }
}

TEST_F(ProtocolTest, LineThatNeverEndsStopsAtTheLimit)
{
    Conn c;
    // The input is empty, so every byte the reader gets is a filler 'a' and the line never ends.
    c.st()->endless = true;
    Frame f;
    read_frame(c, f);
    EXPECT_EQ(f.err, -1);
    EXPECT_EQ(f.sel, nullptr);
    // The reader gives up after NOXREMOTE_LINE_MAX - 1 or NOXREMOTE_LINE_MAX filler bytes instead
    // of reading forever.
    EXPECT_LE(c.st()->endlessgiven, NOXREMOTE_LINE_MAX);
    EXPECT_GE(c.st()->endlessgiven, NOXREMOTE_LINE_MAX - 1);
}

} // namespace

namespace {

// Collects every line the post tap passes on, so the test can see what the remote log wrote.
std::vector<std::string> s_logged;
void log_tap(const char *line) { s_logged.push_back(line); }

TEST_F(ProtocolTest, RemoteLogFollowsItsSwitch)
{
    post_setlogtap(log_tap);
    s_logged.clear();
    noxremote_setdebug(0);
    noxremote_cpost(0, "quiet %d\n", 1);
    // With debug off, noxremote_cpost writes nothing.
    EXPECT_TRUE(s_logged.empty());

    noxremote_setdebug(1);
    EXPECT_EQ(noxremote_getdebug(), 1);
    noxremote_cpost(1, "loud %s\n", "line");
    Conn c;
    noxremote_sendmessage(c.x, gensym("object_get"), 0, nullptr, 0, 0, nullptr);
    // Debug and the tap are reset before the asserts, so a failing assert cannot leave them set
    // for later tests.
    noxremote_setdebug(0);
    post_setlogtap(nullptr);
    // Three lines: the cpost, then the frame text and the result line from noxremote_sendmessage.
    ASSERT_EQ(s_logged.size(), 3u);
    EXPECT_EQ(s_logged[0].rfind("NOX (", 0), 0u);
    EXPECT_NE(s_logged[0].find("):   loud line"), std::string::npos) << s_logged[0]; // two blanks per level
    EXPECT_NE(s_logged[1].find("noxremote_sendmessage: (main thread) [remote message object_get]"), std::string::npos)
        << s_logged[1];
    EXPECT_NE(s_logged[2].find("noxremote_sendmessage: out err=0"), std::string::npos) << s_logged[2];
}

} // namespace

}  // namespace protocol_test
#undef LIT
