// The message box in a patcher: evaluation with $1 … $9, commas and semicolons, "set", "append"
// and "prepend", the text changed while it is being evaluated, the click, and legacy text read
// and written back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/formats/boxtext.h"
#include "core/kernel/atom.h"
#include "core/kernel/connection.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

using nox_test::OutletRecorder;
using nox_test::send;

namespace {

using Log = std::vector<std::string>;

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        nox_test_console_clear();
    }
    void TearDown() override
    {
        if (patcher_)
            object_free(patcher_);
    }

    // A patcher holding one message box with the text (as a patcher file gives it).
    t_object *message_box(const std::string &text)
    {
        if (patcher_)
            object_free(patcher_);
        std::string escaped;
        for (char c : text) {
            if (c == '"' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        std::string json = "{\"patcher\":{\"boxes\":[{\"box\":{\"id\":\"obj-1\",\"noxclass\":\"message\","
                           "\"varname\":\"m\",\"patching_rect\":[20,20,100,22],\"text\":\"" +
                           escaped + "\"}}]}}";
        patcher_ = reinterpret_cast<t_object *>(nox_test_patcher_fromjson(json.c_str()));
        if (!patcher_)
            return nullptr;
        t_jbox *b = jpatcher_getnamedbox(reinterpret_cast<t_jpatcher *>(patcher_), gensym("m"));
        return b ? &b->b_ob : nullptr;
    }

    t_object *patcher_ = nullptr;
};

std::string text_of(t_object *box)
{
    const t_atombuf *ab = reinterpret_cast<t_jbox *>(box)->b_binbuf;
    t_handle h = sysmem_newhandle(0);
    long len = 0;
    std::string s;
    if (atombuf_totext(ab, h, &len) == 0)
        s.assign(*h, static_cast<size_t>(len));
    sysmem_freehandle(h);
    return s;
}

TEST_F(MessageBoxTest, EvaluatesItsTextOrChangesIt)
{
    const struct {
        const char *text;
        std::vector<const char *> messages;
        Log expected;
        const char *after = nullptr; // the text afterwards, when checked
    } cases[] = {
        {"1 2 3", {"bang"}, {"0: list 1 2 3"}},
        {"5", {"bang"}, {"0: 5"}},
        {"2.5", {"bang"}, {"0: 2.5"}},
        {"foo 1", {"bang"}, {"0: foo 1"}},
        {"bang", {"7"}, {"0: bang"}},
        {"$1 done", {"7"}, {"0: list 7 done"}},
        {"$1 done", {"2.5"}, {"0: list 2.5 done"}},
        {"$1 $2 x", {"list 1 2"}, {"0: list 1 2 x"}},
        {"$2 $1", {"1 2 3"}, {"0: list 2 1"}},
        // Arguments not given are 0.
        {"$1 $2 done", {"7"}, {"0: list 7 0 done"}},
        {"$9", {"bang"}, {"0: 0"}},
        // Any other message: its selector is $1.
        {"$1", {"foo 2"}, {"0: foo"}},
        {"$2", {"foo 2"}, {"0: 2"}},
        {"set $1", {"foo"}, {"0: set foo"}},
        {"$1 $2", {"symbol x"}, {"0: x 0"}},
        {"$1-x", {"foo"}, {"0: foo-x"}},
        // Commas: one message each, in order.
        {"1, 2.5, foo bar, bang", {"bang"}, {"0: 1", "0: 2.5", "0: foo bar", "0: bang"}},
        {"$1, $2", {"3 4"}, {"0: 3", "0: 4"}},
        {"$1 2, 3, $2", {"5 foo"}, {"0: list 5 2", "0: 3", "0: foo"}},
        {"#i1 $1", {"5"}, {"0: list 0 5"}},
        // An empty text sends nothing; a text that starts with a semicolon sends nothing out.
        {"", {"bang", "5"}, {}},
        {";", {"bang"}, {}},
        // "set", "append" and "prepend" change the text and send nothing.
        {"1 2 3", {"set 5", "bang"}, {"0: 5"}, "5"},
        {"1 2 3", {"set", "bang"}, {}, ""},
        {"1 2", {"append 3 4", "bang"}, {"0: list 1 2 3 4"}, "1 2 3 4"},
        {"1", {"prepend foo", "bang"}, {"0: foo 1"}, "foo 1"},
        {"", {"append x", "prepend 2.5", "bang"}, {"0: list 2.5 x"}, "2.5 x"},
        {"$1 a", {"set b", "9"}, {"0: b"}, "b"},
    };
    for (const auto &c : cases) {
        t_object *x = message_box(c.text);
        ASSERT_NE(x, nullptr) << c.text;
        OutletRecorder rec(x);
        for (const char *m : c.messages)
            send(x, m);
        EXPECT_EQ(rec.take(), c.expected) << c.text << " / " << c.messages[0];
        if (c.after) {
            EXPECT_EQ(text_of(x), c.after) << c.text << " / " << c.messages[0];
        }
    }
}

TEST_F(MessageBoxTest, SemicolonPartsGoToTheNamedReceivers)
{
    t_object *r1 = nox_test::box_new("receive msgbox_r1");
    t_object *r2 = nox_test::box_new("receive msgbox_r2");
    ASSERT_TRUE(r1 && r2);
    OutletRecorder rec(r1);
    rec.attach(r2);
    for (const char *first : {"out $1", "$1 out"}) {
        t_object *x = message_box(std::string(first) +
                                  "; msgbox_r1 $2 $1; msgbox_r2 bang, 3; nosuch_msgbox_receiver 1; msgbox_r1 end");
        ASSERT_NE(x, nullptr);
        OutletRecorder out(x);
        nox_test_console_clear();
        send(x, "list 5 6");
        EXPECT_EQ(out.take(), Log({first[0] == '$' ? "0: list 5 out" : "0: out 5"}));
        EXPECT_EQ(rec.take(), Log({"0: list 6 5", "1: bang", "1: 3", "0: end"}));
        EXPECT_EQ(nox_test_console_take(), Log({"error: nosuch_msgbox_receiver: no such object"}));
    }
    object_free(r1);
    object_free(r2);
}

// The box's output comes back to its own inlet and replaces the text that is being evaluated: the
// evaluation goes on with the text it began with (read from freed memory before).
TEST_F(MessageBoxTest, TextReplacedDuringItsOwnEvaluation)
{
    t_object *x = message_box("set 5, set 6, append 7");
    ASSERT_NE(x, nullptr);
    OutletRecorder rec(x);
    t_outlet *o = outlet_nth(x, 0);
    ASSERT_EQ(outlet_add(o, x), 0); // 0: connected
    send(x, "bang");
    EXPECT_EQ(rec.take(), Log({"0: set 5", "0: set 6", "0: append 7"}));
    EXPECT_EQ(text_of(x), "6 7");
    outlet_rm(o, x);
    send(x, "bang");
    EXPECT_EQ(rec.take(), Log({"0: list 6 7"}));
}

TEST_F(MessageBoxTest, ClickSendsBangToItself)
{
    t_object *x = message_box("$1 clicked");
    ASSERT_NE(x, nullptr);
    OutletRecorder rec(x);
    method m = zgetfn(x, gensym("mousedown"));
    ASSERT_NE(m, nullptr);
    reinterpret_cast<void *(*)(t_object *, t_object *, t_pt, long)>(m)(x, nullptr, t_pt{5., 5.}, 0);
    EXPECT_EQ(rec.take(), Log({"0: list 0 clicked"}));
}

TEST_F(MessageBoxTest, OneInletOneOutlet)
{
    t_object *x = message_box("1");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(outlet_count(x), 1);
    EXPECT_EQ(object_classname(x), gensym("message"));
    EXPECT_EQ(jbox_get_object(reinterpret_cast<t_jbox *>(x)), x);
}

// Old patcher text keeps "$1", ";" and "," as plain symbols; the box holds them as dollar and
// separator atoms, and gives back, for the old text, the atoms it was read from.
TEST_F(MessageBoxTest, LegacyTextReadsAndWritesBackTheSameAtoms)
{
    const char *lines[] = {
        "#P message 50 60 100 196617 \\$1 done \\, 2.5 \\; r \"a b\" 1.5 \\$2-x;",
        "#P message 50 60 100 196617 \\; nox copysupportinfotoclipboard;",
        "#P message 50 60 100 196617 set \"\" -0.125 1e+06 \"1\";",
        "#P message 50 60 100 196617;",
    };
    for (const char *line : lines) {
        t_jpatcher *host = nox_test_patcher_new();
        ASSERT_TRUE(host);
        t_binbuf *in = binbuf_new();
        char *t = const_cast<char *>(line);
        binbuf_text(in, &t, static_cast<long>(std::strlen(line)));
        ASSERT_EQ(jpatcher_pastefrombinbuf(host, in, 0), NOX_ERR_NONE) << line;
        t_object *made = jpatcher_get_lastobject(host);
        ASSERT_TRUE(made) << line;
        ASSERT_EQ(object_classname(made), gensym("message")) << line;

        // The old line again: the kind and position words, then the box's atoms as old text.
        const t_atombuf *ab = reinterpret_cast<t_jbox *>(made)->b_binbuf;
        std::vector<t_atom> atoms(static_cast<size_t>(atombuf_count(ab)) + 6);
        atom_setsym(&atoms[0], gensym("#P"));
        atom_setsym(&atoms[1], gensym("message"));
        atom_setlong(&atoms[2], 50);
        atom_setlong(&atoms[3], 60);
        atom_setlong(&atoms[4], 100);
        atom_setlong(&atoms[5], 196617);
        long n = atombuf_save(ab, atoms.data() + 6, atombuf_count(ab));
        t_binbuf *out = binbuf_new();
        binbuf_insert(out, nullptr, 6 + n, atoms.data());

        t_handle hin = sysmem_newhandle(0), hout = sysmem_newhandle(0);
        long lin = 0, lout = 0;
        ASSERT_EQ(binbuf_totext(in, hin, &lin), 0);
        ASSERT_EQ(binbuf_totext(out, hout, &lout), 0);
        EXPECT_EQ(std::string(*hout, static_cast<size_t>(lout)), std::string(*hin, static_cast<size_t>(lin)));
        sysmem_freehandle(hin);
        sysmem_freehandle(hout);
        object_free(in);
        object_free(out);
        object_free(host);
    }
}

} // namespace
