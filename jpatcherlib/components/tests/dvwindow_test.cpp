// The dictionary window object headless: opening once and bringing forward, the remembered place,
// "read" that finds nothing or is cancelled, and a "read" while the window is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/path.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/jdictview.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace dvwindow_test {

t_symbol *S(const char *s) { return gensym(s); }

// Installed below as the dialog's get-file hook. It fills nothing and returns 1, and the test
// expects the dictionary to stay as it was.
short cancel_getfile(char *, short *, uint32_t *, const uint32_t *, short, short, const char *, const char *)
{
    return 1;
}

class DvWindowTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_patcherview_init();
        dictionaryview_initclass();
        ASSERT_TRUE(make_root("/tmp/dvwindow-XXXXXX"));
        // Made as a box-class object with no arguments; "dblclick" and "read" are then sent
        // straight to it.
        x = static_cast<t_dvwindow *>(object_new_typed(_sym_box, S("dvwindow"), 0, nullptr));
        ASSERT_NE(x, nullptr);
        nox_test_console_clear();
    }
    void TearDown() override
    {
        object_free(x);
        ScratchFolderTest::TearDown();
    }
    t_dvwindow *x = nullptr;
};

TEST_F(DvWindowTest, TwoDoubleClicksOpenOneWindowAndBringItForward)
{
    ASSERT_NE(x->dictionary, nullptr);
    EXPECT_EQ(x->patcher, nullptr);
    // The first double click makes the patcher, its view and a dict.view box. The box shows x's
    // own dictionary in a window at 200, 200, sized 600 by 400.
    object_method(x, S("dblclick"));
    ASSERT_NE(x->patcher, nullptr);
    ASSERT_NE(x->view, nullptr);
    ASSERT_NE(x->box, nullptr);
    EXPECT_EQ(object_classname(x->box), S("dict.view"));
    t_rect r;
    ASSERT_EQ(object_attr_get_rect(x->patcher, S("defrect"), &r), NOX_ERR_NONE);
    EXPECT_EQ(r.x, 200);
    EXPECT_EQ(r.y, 200);
    EXPECT_EQ(r.width, 600);
    EXPECT_EQ(r.height, 400);
    EXPECT_EQ(reinterpret_cast<t_dict_view *>(x->box)->dictionary, x->dictionary);

    t_object *first = x->patcher;
    // Drains the events recorded so far, so only those after the second double click are checked.
    nox_test_view_take(x->view);
    object_method(x, S("dblclick"));
    // "front" waits on the low-priority queue and only runs when that queue is run here.
    nox_test_run_low();
    EXPECT_EQ(x->patcher, first);
    // Brought forward: the patcher shows its window again (as "front" does).
    std::vector<std::string> events = nox_test_view_take(x->view);
    EXPECT_NE(std::find(events.begin(), events.end(), "patcher:vis"), events.end());

    // The view's new place is remembered, and the box fills the view.
    t_rect moved = {50, 60, 300, 200};
    // Moving the view resizes the box to the view's size and keeps the new place.
    object_attr_set_rect(x->view, S("rect"), &moved);
    t_rect box;
    ASSERT_EQ(object_attr_get_rect(x->box, S("patching_rect"), &box), NOX_ERR_NONE);
    EXPECT_EQ(box.width, 300);
    EXPECT_EQ(box.height, 200);

    // Freeing the patcher clears x's patcher and box. The next double click opens at the
    // remembered place, x 50 and width 300.
    object_free(x->patcher);
    EXPECT_EQ(x->patcher, nullptr);
    EXPECT_EQ(x->box, nullptr);
    object_method(x, S("dblclick"));
    ASSERT_NE(x->patcher, nullptr);
    ASSERT_EQ(object_attr_get_rect(x->patcher, S("defrect"), &r), NOX_ERR_NONE);
    EXPECT_EQ(r.x, 50);
    EXPECT_EQ(r.width, 300);
}

TEST_F(DvWindowTest, ReadThatFindsNothingOrIsCancelledKeepsTheDictionary)
{
    t_dictionary *before = x->dictionary;
    object_method(x, S("read"), S("no-such-file.json"));
    EXPECT_EQ(x->dictionary, before);
    t_filedialog_hooks hooks = {cancel_getfile, nullptr, nullptr};
    filedialog_sethooks(&hooks);
    // An empty name goes to the file dialog, whose hook cancels. The hooks are cleared right
    // after, so the cancelling hook does not outlive this test.
    object_method(x, S("read"), S(""));
    filedialog_sethooks(nullptr);
    EXPECT_EQ(x->dictionary, before);
}

TEST_F(DvWindowTest, ReadWhileOpenKeepsTheShownDictionaryUntilTheWindowCloses)
{
    write("dvread.json", "{\"read\":1}");
    short folder = 0;
    long slow = 0;
    // Adds the scratch root to the search path so "read" finds dvread.json. folder and slow are
    // handed back when leaving it.
    ASSERT_TRUE(nox_test_searchpath_join(root, &folder, &slow));
    object_method(x, S("dblclick"));
    ASSERT_NE(x->box, nullptr);
    t_dictionary *old = x->dictionary;
    // The read replaces x's dictionary while the window is open.
    object_method(x, S("read"), S("dvread.json"));
    nox_test_searchpath_leave(folder, slow);
    ASSERT_NE(x->dictionary, old);
    EXPECT_TRUE(dictionary_hasentry(x->dictionary, S("read")));
    // The open box still shows the old one, which is alive.
    auto *box = reinterpret_cast<t_dict_view *>(x->box);
    // The open box still holds the old dictionary, which must stay usable until the window closes.
    EXPECT_EQ(box->dictionary, old);
    EXPECT_TRUE(dictionary_hasentry(old, S("first")));
    object_method(box, S("setdictionary"), old); // rebuilds from it (a freed one shows under ASan)
    object_free(x->patcher);
    // Closing the window leaves nothing in the retired list.
    EXPECT_TRUE(x->retired->empty());
    object_method(x, S("dblclick"));
    ASSERT_NE(x->box, nullptr);
    // Reopening shows the dictionary that was read.
    EXPECT_EQ(reinterpret_cast<t_dict_view *>(x->box)->dictionary, x->dictionary);
}

} // namespace dvwindow_test
