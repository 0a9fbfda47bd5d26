// The text editor window object without a display: the syntax a file name or an owner picks, the
// editor rebuilt for a new syntax, setting text in other encodings, the close answer, "scroll",
// "selectline", finding, error annotations, the owner protocol (with a recording owner), and files:
// opening, saving, failures posted and the editor left as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/graphics/jgraphics_types.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/CodeTokenisers.h"
#include "jpatcherlib/components/JedFrameComponent.h"
#include "jpatcherlib/components/JedTextEditor.h"
#include "jpatcherlib/components/jed.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace jed_test_window {

t_symbol *S(const char *s) { return gensym(s); }
// Casts a captureless lambda's function pointer to the kernel's `method` type, going through a
// plain `void(*)(void)` so `class_addmethod` can take it.
template <typename F> method fn(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }
// Turns an integer into the pointer-sized argument or result form that `object_method` passes.
void *as_result(t_ptr_int v) { return reinterpret_cast<void *>(v); }

// What the recording owner hears, and what it answers.
struct Record {
    std::vector<std::string> heard;
    t_symbol *syntax = nullptr;     // "getsyntax" answer (null: none)
    // Returned from "edsave"; non-zero tells the editor the owner stored the text itself.
    t_ptr_int edsaveAnswer = 0;
    std::string saved, closed;      // texts of "edsave" and "edclose"
    t_atom_long commandAnswer = 0;  // the result a command call sets
    t_ptr_int rectAnswer = 0;       // "getrect"/"setrect" answer
    t_rect rect = {1, 2, 3, 4};     // the rectangle "getrect" writes
    short okclose = -1;             // the answer "okclose" writes (-1: leaves it)
};

// `ob` comes first, so a `RecOwner*` can be used as a `t_object*`. `r` points at the fixture's
// `Record`, set by `make`.
struct RecOwner {
    t_object ob;
    Record *r;
};

// The class is made and registered only once and kept in a static. Its private-typed methods take
// raw C arguments, as the editor calls them.
t_noxclass *owner_class()
{
    static t_noxclass *c = nullptr;
    if (c)
        return c;
    c = class_new("jedrecordingowner", nullptr, nullptr, sizeof(RecOwner), nullptr, 0);
    constexpr int P = atomtype_private;
    class_addmethod(c, fn(+[](RecOwner *x, t_symbol **out) -> void * {
                        x->r->heard.push_back("getsyntax");
                        // Writes the configured syntax into `out`, or null so the editor falls
                        // back to the file name.
                        if (out)
                            *out = x->r->syntax;
                        return nullptr;
                    }),
                    "getsyntax", P, 0);
    // Copies exactly `n` bytes from the handle and records the name the editor saves under.
    class_addmethod(c, fn(+[](RecOwner *x, t_handle h, t_ptr_int n, const char *name, t_ptr_int) -> void * {
                        x->r->heard.push_back(std::string("edsave ") + name);
                        x->r->saved.assign(*h, static_cast<size_t>(n));
                        return as_result(x->r->edsaveAnswer);
                    }),
                    "edsave", P, 0);
    class_addmethod(c, fn(+[](RecOwner *x, t_handle h, t_ptr_int n) -> void * {
                        x->r->heard.push_back("edclose");
                        x->r->closed.assign(*h, static_cast<size_t>(n));
                        return nullptr;
                    }),
                    "edclose", P, 0);
    // Registered for "selectall" with a returned value. The answer put in `rv` decides whether the
    // editor still runs its own command.
    class_addmethod(c, fn(+[](RecOwner *x, t_symbol *s, long, t_atom *, t_atom *rv) -> t_noxerr {
                        x->r->heard.push_back(std::string("command ") + s->name);
                        if (rv)
                            atom_setlong(rv, x->r->commandAnswer);
                        return NOX_ERR_NONE;
                    }),
                    "selectall", atomtype_gimmeback, 0);
    // Fills the rectangle only when the answer is non-zero, so an answer of 0 leaves the editor to
    // its own rectangle.
    class_addmethod(c, fn(+[](RecOwner *x, t_object *, t_rect *r) -> void * {
                        x->r->heard.push_back("getrect");
                        if (x->r->rectAnswer && r)
                            *r = x->r->rect;
                        return as_result(x->r->rectAnswer);
                    }),
                    "getrect", P, 0);
    class_addmethod(c, fn(+[](RecOwner *x, t_object *, t_rect *r) -> void * {
                        // Records only the width, as an int, for example "setrect 30".
                        x->r->heard.push_back("setrect " + std::to_string(static_cast<int>(r->width)));
                        return as_result(x->r->rectAnswer);
                    }),
                    "setrect", P, 0);
    // Records the answer the editor passed in, then overwrites it unless `okclose` is negative.
    class_addmethod(c, fn(+[](RecOwner *x, char *, short *answer) -> void * {
                        x->r->heard.push_back("okclose " + std::to_string(*answer));
                        if (x->r->okclose >= 0)
                            *answer = x->r->okclose;
                        return nullptr;
                    }),
                    "okclose", P, 0);
    class_register(_sym_nobox, c);
    return c;
}

class JedTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot();
        jed_initclass();
        ASSERT_TRUE(make_root("/tmp/jedtest-XXXXXX"));
        ASSERT_EQ(path_frompathname(root.c_str(), &folder, nullptr), 0);
        nox_test_console_clear();
    }
    // Editors are freed before the owner, because freeing an owned editor sends "edclose" to that
    // owner.
    void TearDown() override
    {
        for (t_jed *x : editors)
            object_free(x);
        if (owner)
            object_free(owner);
        ScratchFolderTest::TearDown();
    }
    // A hidden editor (with the recording owner when asked) holding the text.
    t_jed *make(const char *text = "", bool owned = false)
    {
        // One owner per test, shared by every owned editor and created on first use.
        if (owned && !owner) {
            owner = static_cast<RecOwner *>(object_alloc(owner_class()));
            owner->r = &rec;
        }
        t_jed *x = jed_new(owned ? &owner->ob : nullptr, 1);
        if (x) {
            editors.push_back(x);
            x->editor->getAnnotationComponent().setBounds(0, 0, 400, 300);
            jed_settext(x, text, nullptr);
        }
        return x;
    }
    // Frees the editor (for the tests of what freeing does).
    void release(t_jed *x)
    {
        editors.erase(std::remove(editors.begin(), editors.end(), x), editors.end());
        object_free(x);
    }
    static std::string text(t_jed *x) { return x->editor->getDocument().getAllContent().toStdString(); }
    static std::pair<int, int> selection(t_jed *x)
    {
        auto &ed = x->editor->getCodeEditor();
        return {ed.getSelectionStart().getPosition(), ed.getSelectionEnd().getPosition()};
    }
    // Whole file as bytes; a missing file gives an empty string.
    std::string file(const char *name) const
    {
        std::ifstream in(root + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const char *name, const std::string &bytes) const
    {
        std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<t_jed *> editors;
    RecOwner *owner = nullptr;
    Record rec;
    short folder = 0;
};

// Only lower-case suffixes are matched: "a.CPP" and "f.Js" give no syntax, and ".cp" maps to
// ".cpp". The title always follows the name.
TEST_F(JedTest, SyntaxFromTheFileNameOrTheOwner)
{
    const struct {
        const char *name, *syntax;
    } cases[] = {
        {"a.cp", ".cpp"},  {"a.cpp", ".cpp"}, {"a.CPP", ""},           {"b.js", ".js"}, {"c.lua", ".lua"},
        {"d.luxexpr", ".luxexpr"}, {"e.txt", ""}, {"noext", ""}, {"f.Js", ""},
    };
    t_jed *x = make();
    ASSERT_NE(x, nullptr);
    for (const auto &c : cases) {
        object_method(x, S("filename"), c.name, as_result(folder));
        EXPECT_EQ(jed_getsyntax(x), S(c.syntax)) << c.name;
        EXPECT_EQ(object_attr_getsym(x, S("syntax")), S(c.syntax)) << c.name;
        EXPECT_EQ(object_attr_getsym(x, S("title")), S(c.name));
    }
    // An owner's answer wins over the name; no answer leaves it to the name.
    t_jed *owned = make("", true);
    object_method(owned, S("filename"), "x.lua", as_result(folder));
    rec.syntax = S(".js");
    EXPECT_EQ(jed_getsyntax(owned), S(".js"));
    rec.syntax = nullptr;
    EXPECT_EQ(jed_getsyntax(owned), S(".lua"));
}

TEST_F(JedTest, SavingUnderANewSuffixRebuildsTheEditorKeepingTextAnnotationsAndFont)
{
    t_jed *x = make("var a = 1;\nvar b;\n");
    JedTextEditor *before = x->editor;
    // No syntax has been chosen yet, so the editor has no tokeniser.
    EXPECT_EQ(before->getTokeniser(), nullptr);
    // The inserted comment marker makes the document dirty before saving.
    x->editor->getCodeEditor().insertTextAtCaret("// ");
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, S("line"), 2);
    dictionary_appendstring(d, S("msg"), "unused");
    t_atom a;
    atom_setobj(&a, d);
    object_method_typed(x, S("seterror"), 1, &a, nullptr);
    object_free(d);
    const float height = x->editor->getCodeEditor().getFont().getHeight();
    const std::string kept = text(x);

    ASSERT_EQ(jed_saveto(x, "x.js", folder), 0);
    EXPECT_NE(dynamic_cast<JSCodeTokeniser *>(x->editor->getTokeniser()), nullptr);
    EXPECT_EQ(x->syntax, S(".js"));
    EXPECT_EQ(text(x), kept);
    EXPECT_EQ(x->editor->getAnnotationComponent().getNumAnnotations(), 1);
    EXPECT_EQ(x->editor->getAnnotationComponent().getAnnotation(0)->getLine(), 2);
    EXPECT_FLOAT_EQ(x->editor->getCodeEditor().getFont().getHeight(), height);
    EXPECT_FALSE(x->editor->getDocument().getUndoManager().canUndo());
    EXPECT_EQ(x->dirty, 0);
    EXPECT_EQ(file("x.js"), kept);
}

TEST_F(JedTest, SetTextReadsInvalidUtf8AsMacRomanAndAFailedConversionChangesNothing)
{
    t_jed *x = make("kept");
    // The byte 0x8E alone is not valid UTF-8, so the text is read as MacRoman and stored as the
    // UTF-8 bytes expected below. Valid UTF-8 is taken as it is.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("settext"), "caf\x8E", nullptr)), 0);
    EXPECT_EQ(text(x), "caf\xC3\xA9");
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("settext"), "caf\xC3\xA9", nullptr)), 0);
    EXPECT_EQ(text(x), "caf\xC3\xA9");
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("settext"), "\x8E", S("macroman"))), 0);
    EXPECT_EQ(text(x), "\xC3\xA9");
    // After `settext` the caret is at 0, so "more" goes in front.
    x->editor->getCodeEditor().insertTextAtCaret("more");
    EXPECT_EQ(x->dirty, 1);
    // An unknown encoding returns non-zero and leaves both the text and the dirty flag as they
    // were.
    EXPECT_NE(reinterpret_cast<t_ptr_int>(object_method(x, S("settext"), "abc", S("no-such-encoding"))), 0);
    EXPECT_EQ(text(x), "more\xC3\xA9");
    EXPECT_EQ(x->dirty, 1);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("settext"), nullptr, nullptr)), -1);
    // "inserttext" goes in at the caret, converted.
    object_method(x, S("inserttext"), "\x8E", S("macroman"));
    EXPECT_EQ(text(x), "more\xC3\xA9\xC3\xA9");
    char *out = nullptr;
    // `gettext` hands back a newly allocated copy, which the caller frees with `sysmem_freeptr`.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("gettext"), &out)), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "more\xC3\xA9\xC3\xA9");
    sysmem_freeptr(out);
}

TEST_F(JedTest, CloseAnswerForScratchEditorsAndOwners)
{
    t_jed *x = make("text");
    x->editor->getCodeEditor().insertTextAtCaret("x");
    short answer = 9;
    // A dirty editor that is not scratch answers 0. A scratch one answers 3 and stays dirty.
    object_method(x, S("okclose"), "Save?", &answer);
    EXPECT_EQ(answer, 0);
    object_attr_setchar(x, S("scratch"), 1);
    object_method(x, S("okclose"), "Save?", &answer);
    EXPECT_EQ(answer, 3);
    EXPECT_EQ(x->dirty, 1);

    t_jed *owned = make("", true);
    rec.okclose = 2;
    // The owner hears "okclose 0", so the editor resets the answer to 0 before asking. The owner's
    // 2 then stands.
    object_method(owned, S("okclose"), "Save?", &answer);
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(rec.heard.back(), "okclose 0");
}

TEST_F(JedTest, ScrollAndSelectLine)
{
    t_jed *x = make("0123456789012345678901234567890123456789");
    const struct {
        t_ptr_int a, b;
        int start, end;
    } scrolls[] = {{10, 15, 10, 10}, {10, 30, 10, 20}, {0, 5, 0, 5}};
    for (const auto &c : scrolls) {
        object_method(x, S("scroll"), as_result(c.a), as_result(c.b));
        EXPECT_EQ(selection(x), std::make_pair(c.start, c.end)) << c.a << " " << c.b;
    }
    // Lines: "first", then 1,500 characters, then "last".
    const std::string longline(1500, 'w');
    jed_settext(x, ("first\n" + longline + "\nlast").c_str(), nullptr);
    const struct {
        t_ptr_int line;
        int start, end;
    } lines[] = {{0, 0, 5}, {1, 0, 5}, {2, 6, 1506}, {3, 1507, 1511}};
    for (const auto &c : lines) {
        object_method(x, S("selectline"), as_result(c.line));
        EXPECT_EQ(selection(x), std::make_pair(c.start, c.end)) << c.line;
    }
}

TEST_F(JedTest, FindNextWrapsAndFindPreviousSkipsTheCurrentMatch)
{
    // Matching ignores case: "ab" is found at 0..2, 3..5 and 9..11, but not in "xb". From the
    // caret at 4 the next match starts at 9.
    t_jed *x = make("ab Ab xb AB");
    FindComponent *bar = x->frame->getFindBar();
    bar->setFindText("ab");
    x->editor->setCaretPosition(4);
    object_method(x, S("findnextclicked"));
    EXPECT_EQ(selection(x), std::make_pair(9, 11));
    object_method(x, S("findnextclicked")); // none after the caret: the first in the document
    EXPECT_EQ(selection(x), std::make_pair(0, 2));
    // The Return key in the find bar acts as find next: from the selection at 0..2 it goes on to
    // 3..5.
    object_method(x, S("findreturnkeypressed"));
    EXPECT_EQ(selection(x), std::make_pair(3, 5));
    object_method(x, S("findprevclicked")); // the one just found is skipped
    EXPECT_EQ(selection(x), std::make_pair(0, 2));
    object_method(x, S("findprevclicked")); // none before: the last in the document
    EXPECT_EQ(selection(x), std::make_pair(9, 11));
    // With no match anywhere, both directions leave the selection at 9..11.
    bar->setFindText("zz");
    object_method(x, S("findnextclicked"));
    object_method(x, S("findprevclicked"));
    EXPECT_EQ(selection(x), std::make_pair(9, 11));
}

TEST_F(JedTest, ErrorsAnnotateAndClear)
{
    t_jed *x = make("one\ntwo\nthree\n");
    for (long line : {1L, 3L}) {
        t_dictionary *d = dictionary_new();
        dictionary_appendsym(d, S("type"), S(line == 1 ? "warning" : "error"));
        dictionary_appendlong(d, S("line"), line);
        dictionary_appendstring(d, S("msg"), "look");
        t_atom a;
        atom_setobj(&a, d);
        object_method_typed(x, S("seterror"), 1, &a, nullptr);
        object_free(d); // the editor keeps its own copy
    }
    EXPECT_EQ(x->editor->getAnnotationComponent().getNumAnnotations(), 2);
    EXPECT_EQ(linklist_getsize(x->errors), 2);
    object_method(x, S("clearerrors"));
    EXPECT_EQ(x->editor->getAnnotationComponent().getNumAnnotations(), 0);
    EXPECT_EQ(linklist_getsize(x->errors), 0);
}

TEST_F(JedTest, OwnerProtocol)
{
    t_jed *x = make("owned text", true);
    // "edsave" answered non-zero: the owner stored the text, no file is written, not dirty.
    x->editor->getCodeEditor().insertTextAtCaret("new ");
    EXPECT_EQ(x->dirty, 1);
    rec.edsaveAnswer = 1;
    EXPECT_EQ(jed_saveto(x, "owned.txt", folder), 0);
    EXPECT_EQ(rec.saved, "new owned text");
    EXPECT_EQ(x->dirty, 0);
    struct stat st;
    EXPECT_NE(stat((root + "/owned.txt").c_str(), &st), 0);
    // Answered 0: the file is written as well.
    rec.edsaveAnswer = 0;
    EXPECT_EQ(jed_saveto(x, "owned.txt", folder), 0);
    EXPECT_EQ(file("owned.txt"), "new owned text");

    // A command the owner answers non-zero is not run; answered 0, the editor's own runs.
    t_atom rv;
    rec.commandAnswer = 1;
    object_method_typed(x, S("selectall"), 0, nullptr, &rv);
    // The owner answered 1, so the editor did not select all: the caret stays after "new " at 4.
    EXPECT_EQ(selection(x), std::make_pair(4, 4));
    rec.commandAnswer = 0;
    object_method_typed(x, S("selectall"), 0, nullptr, &rv);
    EXPECT_EQ(selection(x), std::make_pair(0, 14));
    EXPECT_EQ(rec.heard.back(), "command selectall");

    // Rectangles go to the owner first.
    rec.rectAnswer = 1;
    long ac = 0;
    t_atom *av = nullptr;
    // The answered "getrect" gives the owner's rectangle {1, 2, 3, 4}, so the width read back is
    // 3.
    ASSERT_EQ(object_attr_getvalueof(x, S("rect"), &ac, &av), 0);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getfloat(av + 2), 3.);
    sysmem_freeptr(av);
    t_atom r[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(r + i, 10. * (i + 1));
    // Sets 10, 20, 30, 40: the owner hears width 30, and the editor stores the rectangle as well.
    object_attr_setvalueof(x, S("rect"), 4, r);
    EXPECT_EQ(rec.heard.back(), "setrect 30");
    EXPECT_EQ(x->rect[2], 30.); // answered: the editor keeps it
    rec.rectAnswer = 0;
    av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(x, S("rect"), &ac, &av), 0);
    EXPECT_EQ(atom_getfloat(av + 2), 30.); // no window here: the stored one
    sysmem_freeptr(av);

    // "edclose" gets the final text when the editor goes.
    x->editor->setCaretPosition(0);
    x->editor->getCodeEditor().insertTextAtCaret("last ");
    release(x);
    EXPECT_EQ(rec.closed, "last new owned text");
    EXPECT_EQ(rec.heard.back(), "edclose");
}

TEST_F(JedTest, OpeningFiles)
{
    write("notes.txt", "line one\nline two\n");
    t_jed *x = jed_opentext("notes.txt", folder);
    ASSERT_NE(x, nullptr);
    editors.push_back(x);
    EXPECT_EQ(x->title, S("notes.txt"));
    EXPECT_EQ(x->filename, S("notes.txt"));
    EXPECT_EQ(x->path, folder);
    EXPECT_EQ(x->dirty, 0);
    EXPECT_EQ(text(x), "line one\nline two\n");

    // Saved with one line feed per line end, whatever the document holds.
    jed_settext(x, "a\r\nb\rc\n", nullptr);
    EXPECT_EQ(jed_saveto(x, "notes.txt", folder), 0);
    EXPECT_EQ(file("notes.txt"), "a\nb\nc\n");

    // A missing file is reported and opens nothing.
    nox_test_console_clear();
    // Returns null and posts the name with "can't open".
    EXPECT_EQ(jed_opentext("missing.txt", folder), nullptr);
    EXPECT_TRUE(nox_test_console_contains("missing.txt: can't open, error"));
}

TEST_F(JedTest, AFailedSaveKeepsNameTitleAndDirtyState)
{
    t_jed *x = make("some text");
    ASSERT_EQ(jed_saveto(x, "first.txt", folder), 0);
    x->editor->getCodeEditor().insertTextAtCaret("more ");
    // A folder under the target name makes creating the file fail.
    ASSERT_EQ(mkdir((root + "/taken.txt").c_str(), 0700), 0);
    nox_test_console_clear();
    // Returns -1 and posts exactly one console line. Name, title and dirty state stay as they were
    // before the save, and the document still counts as changed since its last save point.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("saveto"), "taken.txt", as_result(folder))), -1);
    const std::vector<std::string> lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("error: taken.txt: error ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" creating file"), std::string::npos) << lines[0];
    EXPECT_EQ(x->filename, S("first.txt"));
    EXPECT_EQ(x->title, S("first.txt"));
    EXPECT_EQ(x->dirty, 1);
    EXPECT_TRUE(x->editor->getDocument().hasChangedSinceSavePoint());
}

} // namespace jed_test_window
