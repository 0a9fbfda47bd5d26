// The text editor windows other parts of the program open, without a display: nox's "newtext",
// the clipboard's "newfrom" of text, a patcher's file list, a watchpoint history, and files the
// loader opens that are no patchers (a text file, a LuxX file of plain messages, and the message
// buffer of an old binary file).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/shims.h"
#include "core/shell/appcmds.h"
#include "core/shell/nox.h"
#include "jpatcherlib/components/JedTextEditor.h"
#include "jpatcherlib/components/jed.h"
#include "jpatcherlib/model/jclipboard.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "jpatcherlib/model/wiretap.h"
#include "jpatcherlib/ui/jwind.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace jed_makers_test {

t_symbol *S(const char *s) { return gensym(s); }

std::string g_clip;

t_noxerr clip_gettext(t_handle h)
{
    if (sysmem_resizehandle(h, g_clip.size()) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    if (!g_clip.empty())
        std::memcpy(*h, g_clip.data(), g_clip.size());
    return NOX_ERR_NONE;
}

class JedMakersTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        jed_initclass();
        clipboard_initclass();
        t_systemclip_hooks hooks = {};
        hooks.gettext = clip_gettext;
        clipboard_setsystemclip(&hooks);
        clipboard_setuntitledhook(jwind_nextuntitled);
        t_appcmds_windowhooks wh;
        appcmds_getwindowhooks(&wh);
        saved = wh;
        wh.nextuntitled = jwind_nextuntitled;
        appcmds_setwindowhooks(&wh);
        ASSERT_TRUE(make_root("/tmp/jedmakers-XXXXXX"));
        ASSERT_EQ(path_frompathname(root.c_str(), &folder, nullptr), 0);
        before = jed_getcount();
    }
    void TearDown() override
    {
        while (jed_getcount() > before)
            object_free(jed_getat(jed_getcount() - 1));
        appcmds_setwindowhooks(&saved);
        clipboard_setsystemclip(nullptr);
        ScratchFolderTest::TearDown();
    }
    // The one editor made since the test began.
    t_jed *made()
    {
        EXPECT_EQ(jed_getcount(), before + 1);
        return jed_getcount() > before ? jed_getat(jed_getcount() - 1) : nullptr;
    }
    static std::string text(t_jed *x) { return x->editor->getDocument().getAllContent().toStdString(); }
    static std::string title(t_jed *x) { return x->title ? x->title->name : ""; }
    void write(const char *name, const std::string &bytes) const
    {
        std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    t_appcmds_windowhooks saved = {};
    short folder = 0;
    long before = 0;
};

const std::regex kUntitled("Untitled[0-9]+");

TEST_F(JedMakersTest, NewTextAndTheClipboardOpenUntitledEditors)
{
    ASSERT_NE(nox_get(), nullptr);
    object_method_typed(nox_get(), S("newtext"), 0, nullptr, nullptr);
    t_jed *x = made();
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(std::regex_match(title(x), kUntitled)) << title(x);
    EXPECT_EQ(x->owner, nullptr);
    EXPECT_EQ(x->filename, _sym_nothing);
    EXPECT_EQ(text(x), "");

    object_free(x);
    g_clip = "words from the clipboard";
    evnum_incr();
    t_object *clip = static_cast<t_object *>(object_new(_sym_nobox, S("clipboard")));
    object_method(clip, S("newfrom"));
    object_free(clip);
    t_jed *y = made();
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(std::regex_match(title(y), kUntitled)) << title(y);
    EXPECT_EQ(text(y), "words from the clipboard");
}

TEST_F(JedMakersTest, FileListAndWatchpointHistoryOpenTitledEditors)
{
    t_jpatcher *p = nox_test_patcher_new();
    ASSERT_NE(p, nullptr);
    jpatcher_listfiles(p);
    t_jed *x = made();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(title(x).rfind("File List (", 0), 0u) << title(x);
    EXPECT_EQ(text(x).rfind("Externals and subpatcher files for ", 0), 0u) << text(x);
    object_free(x);
    object_free(p);

    t_history *h = history_new(8);
    t_atom a[3];
    atom_setsym(a, S("hello"));
    atom_setlong(a + 1, 7);
    atom_setfloat(a + 2, 0.5);
    history_append(h, 3, a);
    history_open(h, S("w1"));
    object_free(h);
    t_jed *y = made();
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(title(y), "Wiretap History (w1)");
    EXPECT_NE(text(y).find("hello"), std::string::npos) << text(y);
    EXPECT_EQ(y->dirty, 0);
}

TEST_F(JedMakersTest, TheLoaderOpensFilesThatAreNoPatchersAsText)
{
    // A text file: the editor keeps its name and folder.
    write("readme.txt", "just some notes\n");
    fileload("readme.txt", folder);
    t_jed *x = made();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(title(x), "readme.txt");
    EXPECT_EQ(x->filename, S("readme.txt"));
    EXPECT_EQ(x->dirty, 0);
    EXPECT_EQ(text(x), "just some notes\n");
    object_free(x);

    // Message text that is no patcher in a ".lux" file.
    write("plain.lux", "hello world;\n");
    fileload("plain.lux", folder);
    t_jed *y = made();
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(title(y), "plain.lux");
    EXPECT_NE(text(y).find("hello world"), std::string::npos) << text(y);
    object_free(y);

    // A message buffer of an old binary file that is no patcher, as the loader hands it over:
    // shown as text under the next untitled name, with no file, so that saving cannot write text
    // over the binary file.
    t_loader_hooks hooks;
    loader_gethooks(&hooks);
    ASSERT_NE(hooks.jed_binbuf, nullptr);
    ASSERT_NE(hooks.jed_openfile, nullptr);
    t_binbuf *b = binbuf_new();
    t_atom m[2];
    atom_setsym(m, S("hello"));
    atom_setsym(m + 1, S("there"));
    binbuf_insert(b, nullptr, 2, m);
    hooks.jed_binbuf(b, "x.noxpat");
    object_free(b);
    t_jed *z = made();
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(std::regex_match(title(z), kUntitled)) << title(z);
    EXPECT_EQ(z->filename, _sym_nothing);
    EXPECT_NE(text(z).find("hello there"), std::string::npos) << text(z);
}

} // namespace jed_makers_test
