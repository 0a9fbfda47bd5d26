// The stand-in box classes without a display: the box texts their makers use, the comment's text,
// the tab strip's messages and notifications, paintings of the line, the panel and the picture box
// against reference pictures and fixtures, and a patch file of one box of each class saved back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/loader.h"
#include "core/formats/json_binarydata.h"
#include "core/kernel/attr.h"
#include "core/kernel/outlet.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/outside/tests/outside_fixture.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "jpatcherlib/ui/tests/paint_canvas.h"
#include "tests/support/reference_picture.h"

namespace outside_test {

using namespace outsidetest;

namespace {

// The box texts of the windows that make these boxes, with sample values where they format one,
// and an attribute each sets with the value it reads back.
struct MakerCase {
    // The class name that object_classname must report for the box made from this entry's text.
    const char *classname;
    // The whole box text, handed to make, which passes it to newobject_sprintf as the argument of
    // "%s", so any percent sign in it reaches the parser as it stands.
    const char *text;
    // The attribute read back through attr_text, which joins its atoms with blanks and gives
    // "(none)" when the read fails.
    const char *attr;
    // The expected text in the kernel's own formatting: "@fontsize 11" comes back as "11.", ".96"
    // as "0.96", "1.0" as "1.", and a symbol holding blanks comes back in quotes, as in "\"Ann, Bo
    // and Cy\"".
    const char *want;
};

// All entries are made one after the other in the fixture's one patcher, and none is freed before
// TearDown frees the patcher. SetUp copies only quadrants.png, halves.svg and damaged.png into the
// scratch folder, so the last entry names a picture the search path cannot find, and its box must
// still be made without a console message.
const MakerCase kMakers[] = {
    // object explorer: labels, category button, filter field, tag button, rules
    {"comment", "@noxclass comment @patching_rect -100 -100 1 1 @fontsize 11.6 @fontname Arial @fontface bold @text Category",
     "text", "Category"},
    {"comment", "@noxclass comment @patching_rect -100 -100 1 1 @fontsize 11.6 @fontname Arial bold @text items", "text",
     "items"},
    {"textbutton",
     "@noxclass textbutton @patching_rect -100 -100 1 1 @text \xE2\x96\xBC @border 0 @fontname Arial @annotation "
     "\"Click to show a menu of object categories\"",
     "border", "0"},
    {"searchentry",
     "@noxclass searchentry @patching_rect -100 -100 1 1 @deboss 1 @indent 3 @fontname Arial @fontsize 11.6 @emptytext Filter",
     "emptytext", "Filter"},
    {"textbutton",
     "@noxclass textbutton @mode 1 @patching_rect -100 -100 1 1 @border 0 @fontsize 11.6 @fontname Arial @fontface bold "
     "@text \"Query \xE2\x96\xBC\" @texton \"Query \xE2\x96\xBC\t\t\t\t\t\t\t\t\t\t\t\t    \" @textcolor 0.35 0.35 0.35 1. "
     "@annotation \"Show objects matching description\"",
     "mode", "1"},
    {"stage.line", "@noxclass stage.line @patching_rect -100 -100 1 1", "patching_rect", "-100. -100. 1. 1."},
    // documentation window: the search box
    {"searchentry",
     "@noxclass searchentry @emptytext \"Search Documentation\" @patching_rect 1.000000 1.000000 598.000000 22.000000 "
     "@fontname Arial @fontsize 11.6 @output_on_keypress 0 @repetitious 1",
     "repetitious", "1"},
    // reference sidebar: digest, search box, details panel
    {"comment", "@noxclass comment @fontsize 11 @fontname Arial @patching_rect 0.00 26.00 300.00 24.00", "fontsize", "11."},
    {"searchentry",
     "@noxclass searchentry @emptytext \"filter\" @patching_rect 200.000000 1.000000 100.000000 22.000000 @fontname Arial "
     "@fontsize 11.6 @output_on_keypress 1 @repetitious 1 @deboss 1 @indent 3",
     "output_on_keypress", "1"},
    {"panel", "@noxclass panel @border 1 @bordercolor 0.5 0.5 0.5 1.0 @rounded 0 @patching_rect 0.00 282.00 301.00 120.00",
     "bordercolor", "0.5 0.5 0.5 1."},
    // object palette: the tab strip and the icon boxes
    {"tab",
     "@noxclass tab @patching_rect 12 8 276 22 @fontsize 11.6 @fontname Arial @fontface bold @tabs \"All Recent Basic \" "
     "@mode 1 @round 18 @textcolor 1. 1. 1. 1. @tabcolor .28 .28 .28 .49 @htextcolor 1. .71 .26 1. @htabcolor .28 .28 .28 "
     ".86 @clicktextcolor 1. 1. 1. 1. @clicktabcolor .28 .28 .28 .6 @hovertextcolor .78 .78 .78 1. @hovertabcolor .28 .28 "
     ".28 .4 @spacing_x 8",
     "tabs", "All Recent Basic"},
    {"fpic", "@noxclass fpic @patching_rect 0.000000 0.000000 32.000000 32.000000 @pic quadrants.png @autofit 1", "pic",
     "quadrants.png"},
    {"fpic", "@noxclass fpic @patching_rect 32.000000 0.000000 32.000000 32.000000 @autofit 1", "autofit", "1"},
    // About box: version comment, copy button, credits, picture
    {"comment",
     "@noxclass comment @patching_rect 17 0 220 12 @fixwidth 1 @text \"Nox 1.0 (64-bit)\" @textcolor .96 .96 .96 1. "
     "@bgcolor 1. 1. 1. 0.",
     "textcolor", "0.96 0.96 0.96 1."},
    {"textbutton",
     "@noxclass textbutton @varname about_tb @patching_rect 255. 3. 240. 12. @text \"Copy support information to "
     "clipboard\" @bgcolor 0. 0. 0. 0. @bgovercolor 0. 0. 0. 0. @bgoncolor 0. 0. 0. 0. @bgoveroncolor 0. 0. 0. 0. "
     "@textcolor 0.96 0.96 0.96 1. @textovercolor 1. 1. 1. 1. @textdowncolor 0.196 0.81 .976 1. @underline 1 @border 0",
     "textdowncolor", "0.196 0.81 0.976 1."},
    {"comment",
     "@noxclass comment @patching_position 17 294 @fixwidth 1 @text \"Ann, Bo and Cy\" @fontname Arial @fontsize 11.6 "
     "@textcolor .9 .9 .9 1. @bgcolor 1. 1. 1. 0.",
     "text", "\"Ann, Bo and Cy\""},
    {"fpic", "@noxclass fpic @patching_rect 0. 0. 545 499 @pic nox6about.png @autofit 1", "pic", "nox6about.png"},
};

// Each maker text must give a box of the right class that keeps the attribute set and posts
// nothing. Then an icon box made from a dictionary must hold its picture bytes and keep an
// instance attribute added to it later.
TEST_F(OutsideTest, EveryMakersBoxTextMakesItsBoxQuietly)
{
    for (const MakerCase &c : kMakers) {
        // The trace names the text of the failing case, since every check in the loop runs once
        // per entry.
        SCOPED_TRACE(c.text);
        t_object *box = make(c.text);
        ASSERT_NE(box, nullptr);
        EXPECT_STREQ(object_classname(box)->name, c.classname);
        EXPECT_EQ(attr_text(box, c.attr), c.want);
        // Checked inside the loop, so a console message shows up with the box text in the trace.
        EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{});
    }
    // The palette's icon box of a prototype, made from a dictionary holding the preview as "data".
    t_dictionary *d = dictionary_fromtext("@patching_rect 64 0 32 32 @autofit 1");
    // file_bytes gives an empty string when the file cannot be opened, so a missing fixture shows
    // up below as a size of 0.
    const std::string png = file_bytes(fixture_folder() + "/quadrants.png");
    // The bytes go under "data" with the type "png". The check below expects the attribute to read
    // back as just the byte count and the type, here "<size> png".
    ASSERT_EQ(binarydata_appendtodictionary(png.data(), static_cast<t_atom_long>(png.size()), S("data"), S("png"), d), 0);
    t_jbox *icon = nox_test_box_fromdictionary(p, "fpic", d);
    // The dictionary is freed right after the box is made, so the later read of "data" goes
    // through the box, not the dictionary.
    object_free(d);
    ASSERT_NE(icon, nullptr);
    EXPECT_STREQ(object_classname(icon)->name, "fpic");
    EXPECT_EQ(attr_text(icon, "data"), std::to_string(png.size()) + " png");
    // The instance attributes the palette adds stay on the box.
    object_addattr_atoms(&icon->b_ob, "palette_action", S("symbol"), 0, 0, nullptr);
    object_attr_setsym(icon, S("palette_action"), S("metro"));
    EXPECT_EQ(attr_text(icon, "palette_action"), "metro");
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{});
}

TEST_F(OutsideTest, CommentShowsTheTextSetAndReadsItBack)
{
    t_object *box = make("@noxclass comment @patching_rect 10 10 200 20 @text first");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(attr_text(box, "text"), "first");
    t_atom a;
    atom_setsym(&a, S("Object Explorer"));
    object_method_typed(box, S("set"), 1, &a, nullptr);
    // The text holds a blank, so attr_text quotes it, while the text field just below holds the
    // bare characters.
    EXPECT_EQ(attr_text(box, "text"), "\"Object Explorer\"");
    // The box pointer is read as a t_jbox to reach b_textfield, the field the comment box shows
    // its text in.
    auto *field = reinterpret_cast<t_textfield *>(reinterpret_cast<t_jbox *>(box)->b_textfield);
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->text, "Object Explorer") << "the text field holds what the box shows";
    // Numbers become their text; the attribute sets the text too.
    atom_setlong(&a, 42);
    // A long sent with "set" is stored as its decimal text, "42".
    object_method_typed(box, S("set"), 1, &a, nullptr);
    EXPECT_STREQ(field->text, "42");
    object_attr_setsym(box, S("text"), S("again"));
    EXPECT_STREQ(field->text, "again");
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{});
}

TEST_F(OutsideTest, TabChoosesByMessageAndReportsEachChange)
{
    t_object *tab = make("@noxclass tab @patching_rect 0 0 300 22 @tabs All Recent Basic");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(attr_text(tab, "tabs"), "All Recent Basic");
    listen(tab);
    // One message sent to the tab, with the chosen tab and the notifications expected after it.
    struct Step {
        const char *message;
        // For "int" this is always sent as the value, so the step with -1 sends a real -1. For the
        // other messages -1 means no argument is sent.
        long arg; // -1: none
        long activetab;
        std::vector<std::string> heard;
    };
    const std::string modified = "attr_modified activetab";
    // The steps run in order, each starting from the tab the step before left. Trace: 0, int 2
    // gives 2, set 1 gives 1, next gives 2, next stays at 2, prev gives 1 then 0, prev stays at 0.
    // int 3 and int -1 lie outside the three tabs 0..2 and change nothing. int 0 is already
    // chosen, so no notification is sent.
    const Step steps[] = {
        {"int", 2, 2, {modified}},
        {"set", 1, 1, {modified}},
        {"next", -1, 2, {modified}},
        {"next", -1, 2, {}}, // the last tab: stays
        {"prev", -1, 1, {modified}},
        {"prev", -1, 0, {modified}},
        {"prev", -1, 0, {}}, // the first tab: stays
        {"int", 3, 0, {}},   // no such tab
        {"int", -1, 0, {}},
        {"int", 0, 0, {}},   // already chosen
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.message) + " " + std::to_string(s.arg));
        // Cleared each step, so only the notification of this message is compared.
        heard().clear();
        t_atom a;
        atom_setlong(&a, s.arg);
        // "int" always takes its one argument. The other messages get theirs only when arg is not
        // -1.
        if (!std::strcmp(s.message, "int"))
            object_method_typed(tab, S("int"), 1, &a, nullptr);
        else
            object_method_typed(tab, S(s.message), s.arg >= 0 ? 1 : 0, s.arg >= 0 ? &a : nullptr, nullptr);
        EXPECT_EQ(object_attr_getlong(tab, S("activetab")), s.activetab);
        EXPECT_EQ(heard(), s.heard);
    }
    // By name: "symbol" chooses the tab of that name (a name no tab has changes nothing), and
    // "activetabname" reads the chosen tab's name.
    const struct {
        const char *name;
        long activetab;
    } named[] = {{"Basic", 2}, {"Nowhere", 2}, {"All", 0}};
    for (const auto &n : named) {
        object_method(tab, S("symbol"), S(n.name));
        EXPECT_EQ(object_attr_getlong(tab, S("activetab")), n.activetab) << n.name;
        EXPECT_EQ(object_attr_getsym(tab, S("activetabname")), S(n.activetab == 2 ? "Basic" : "All")) << n.name;
    }
    // One symbol holding several names is split at its blanks.
    object_attr_setsym(tab, S("tabs"), S("One  Two Three "));
    EXPECT_EQ(attr_text(tab, "tabs"), "One Two Three");
    // In a list each atom is one name, blanks and all.
    t_atom names[2];
    atom_setsym(names, S("Basic"));
    atom_setsym(names + 1, S("All more"));
    // A list of two symbols: the second, "All more", must stay one name, so the read below finds
    // exactly 2 atoms.
    object_attr_setvalueof(tab, S("tabs"), 2, names);
    long n = 0;
    t_atom *got = nullptr;
    object_attr_getvalueof(tab, S("tabs"), &n, &got);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(atom_getsym(got + 1), S("All more"));
    // The atoms from object_attr_getvalueof belong to the caller and are freed here.
    sysmem_freeptr(got);
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{});
}

// ---- paintings ----

// Paints the box at (x, y) of the canvas, as a view painting it would.
void paint_at(painttest::Canvas &c, t_object *box, double x, double y)
{
    // A new paint view for each call, freed at the end, so no state carries from one box's
    // painting to the next.
    painttest::PaintView *v = painttest::paintview_new(c.g);
    jgraphics_save(c.g);
    // The offset sits between save and restore, so the next paint_at on the same canvas starts
    // from the canvas origin again.
    jgraphics_translate(c.g, x, y);
    object_method(box, S("paint"), v);
    // The text field is painted after the box, so its text lies over the box's own drawing. Boxes
    // without one skip this.
    if (t_object *field = reinterpret_cast<t_jbox *>(box)->b_textfield)
        object_method(field, S("paint"), v);
    jgraphics_restore(c.g);
    object_free(v);
}

bool transparent(const painttest::Canvas &c, int w, int h)
{
    // Returns false at the first pixel with any alpha. The caller passes the canvas size, so the
    // whole canvas is checked.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (c.at(x, y).getAlpha() != 0)
                return false;
    return true;
}

void expect_picture(const painttest::Canvas &c, const char *file)
{
    // Converted to ARGB before the comparison, whatever format the canvas surface holds.
    expect_reference_picture(c.surface->image.convertedToFormat(juce::Image::ARGB), fixture_folder() + "/" + file);
}

TEST_F(OutsideTest, LinesAndPanelsPaintAsTheirReferencePicture)
{
    painttest::Canvas c(200, 100);
    // The line boxes are 7 units across their thin side, so the one-unit line in their middle can
    // be told apart from the rest of the box.
    t_object *across = make("@noxclass stage.line @patching_rect 0 0 80 7");
    t_object *down = make("@noxclass stage.line @patching_rect 0 0 7 80");
    t_object *plain = make("@noxclass panel @border 1 @bordercolor 0.5 0.5 0.5 1.0 @rounded 0 @patching_rect 0 0 80 50");
    t_object *round = make("@noxclass panel @border 3 @bordercolor 0.1 0.3 0.8 1. @bgcolor 0.9 0.9 0.6 1. @rounded 10 "
                           "@patching_rect 0 0 70 80");
    ASSERT_TRUE(across && down && plain && round);
    // The across box sits at (10, 5) with height 7. Its middle is y = 5 + 3.5 = 8.5, so row 8 must
    // be covered and row 6 empty.
    paint_at(c, across, 10, 5);
    // The down box sits at (100, 10) with width 7. Its middle is x = 103.5, so column 103 must be
    // covered and column 101 empty.
    paint_at(c, down, 100, 10);
    // The plain panel covers x 10..90 and y 30..80. (50, 55) lies inside it and must be white.
    // (10, 55) lies on its left frame, grey with red equal to blue, and 0.5 of 255 stays below
    // 160.
    paint_at(c, plain, 10, 30);
    // The rounded panel is checked only through the reference picture.
    paint_at(c, round, 120, 10);
    // The line lies through the middle of its box, one unit wide.
    EXPECT_GT(c.at(40, 8).getAlpha(), 200);
    EXPECT_EQ(c.at(40, 6).getAlpha(), 0);
    EXPECT_GT(c.at(103, 50).getAlpha(), 200);
    EXPECT_EQ(c.at(101, 50).getAlpha(), 0);
    // The panel: white inside a grey frame.
    EXPECT_EQ(c.at(50, 55), juce::Colours::white);
    EXPECT_EQ(c.at(10, 55).getRed(), c.at(10, 55).getBlue());
    EXPECT_LT(c.at(10, 55).getRed(), 160);
    expect_picture(c, "lines_and_panels.png");
}

TEST_F(OutsideTest, PictureBoxDrawsFilesAndDataScaledIntoTheBox)
{
    struct Case {
        const char *text;
        int w, h;
        std::vector<std::pair<juce::Point<int>, juce::Colour>> want;
    };
    const juce::Colour none = juce::Colours::transparentBlack;
    // Each case paints on a fresh canvas of the box's size. The boxes stay in the patcher until
    // TearDown.
    const Case cases[] = {
        // the 8 x 8 quadrants scaled into 32 x 32
        {"@noxclass fpic @patching_rect 0 0 32 32 @pic quadrants.png @autofit 1", 32, 32,
         {{{4, 4}, juce::Colours::red}, {{28, 4}, juce::Colour(0xff00ff00)}, {{4, 28}, juce::Colours::blue},
          {{28, 28}, juce::Colours::white}}},
        // at its own size without "autofit"
        {"@noxclass fpic @patching_rect 0 0 32 32 @pic quadrants.png", 32, 32,
         {{{1, 1}, juce::Colours::red}, {{6, 6}, juce::Colours::white}, {{20, 20}, none}}},
        // the 10 x 10 drawing (red and blue halves) stretched over 40 x 20
        {"@noxclass fpic @patching_rect 0 0 40 20 @pic halves.svg @autofit 1", 40, 20,
         {{{5, 10}, juce::Colours::red}, {{35, 10}, juce::Colours::blue}, {{35, 18}, juce::Colours::blue}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        painttest::Canvas c(k.w, k.h);
        t_object *box = make(k.text);
        ASSERT_NE(box, nullptr);
        paint_at(c, box, 0, 0);
        for (const auto &[at, colour] : k.want)
            EXPECT_EQ(c.at(at.x, at.y), colour) << at.x << ", " << at.y;
    }

    // A prototype's preview: PNG bytes in "data".
    t_dictionary *d = dictionary_fromtext("@patching_rect 0 0 16 16 @autofit 1");
    const std::string png = file_bytes(fixture_folder() + "/quadrants.png");
    binarydata_appendtodictionary(png.data(), static_cast<t_atom_long>(png.size()), S("data"), S("png"), d);
    t_jbox *preview = nox_test_box_fromdictionary(p, "fpic", d);
    object_free(d);
    ASSERT_NE(preview, nullptr);
    painttest::Canvas c(16, 16);
    paint_at(c, &preview->b_ob, 0, 0);
    // At 16 x 16 each quadrant is 8 x 8, so (2, 2) falls in the red one and (13, 13) in the white
    // one.
    EXPECT_EQ(c.at(2, 2), juce::Colours::red);
    EXPECT_EQ(c.at(13, 13), juce::Colours::white);
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{});
}

TEST_F(OutsideTest, PictureBoxWithoutAReadablePictureDrawsAndPostsNothing)
{
    const std::string damaged = file_bytes(fixture_folder() + "/damaged.png");
    const std::string svg = file_bytes(fixture_folder() + "/halves.svg");
    struct Case {
        const char *name;
        const char *text;        // box text, or
        const std::string *data; // bytes for "data"
        // Nonzero only for the last case, where the first atom of "data" is overwritten with a
        // count far beyond the bytes actually stored.
        t_atom_long count;       // the count given with them (0: their size)
    };
    const Case cases[] = {
        {"missing file", "@noxclass fpic @patching_rect 0 0 32 32 @pic nosuchpicture.png @autofit 1", nullptr, 0},
        {"damaged file", "@noxclass fpic @patching_rect 0 0 32 32 @pic damaged.png @autofit 1", nullptr, 0},
        {"damaged data", nullptr, &damaged, 0},
        {"data not PNG", nullptr, &svg, 0},
        {"count beyond the text", nullptr, &damaged, 1000000000000LL},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        t_object *box = nullptr;
        if (k.text) {
            box = make(k.text);
        } else {
            t_dictionary *d = dictionary_fromtext("@patching_rect 0 0 32 32 @autofit 1");
            binarydata_appendtodictionary(k.data->data(), static_cast<t_atom_long>(k.data->size()), S("data"), S("png"), d);
            if (k.count) {
                long ac = 0;
                t_atom *av = nullptr;
                ASSERT_EQ(dictionary_getatoms(d, S("data"), &ac, &av), NOX_ERR_NONE);
                // The stored entry must be three atoms with the count first. The edit below relies
                // on that layout.
                ASSERT_EQ(ac, 3);
                // Written into the first atom returned for "data" before the box is made from the
                // dictionary.
                atom_setlong(av, k.count);
            }
            box = &nox_test_box_fromdictionary(p, "fpic", d)->b_ob;
            object_free(d);
        }
        ASSERT_NE(box, nullptr);
        painttest::Canvas c(32, 32);
        paint_at(c, box, 0, 0);
        // Every case must leave the whole 32 x 32 canvas untouched, and the console check below
        // requires no message either.
        EXPECT_TRUE(transparent(c, 32, 32));
        EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{});
    }
}

// ---- saving ----

TEST_F(OutsideTest, APatchOfEveryClassSavesBackTheSameBytes)
{
    const std::string fixture = file_bytes(fixture_folder() + "/outside_boxes.noxpat");
    // Stops here when the fixture is missing, rather than comparing a save against empty bytes.
    ASSERT_FALSE(fixture.empty());
    // Copied into the scratch folder so that jpatcher_load finds it by name in folder.
    write("boxes.noxpat", fixture);
    auto *loaded = reinterpret_cast<t_jpatcher *>(jpatcher_load("boxes.noxpat", folder, 0, nullptr));
    ASSERT_NE(loaded, nullptr);
    std::vector<std::string> classes;
    for (long i = 0, n = jpatcher_getcount(loaded); i < n; i++)
        classes.push_back(object_classname(jpatcher_getnthobject(loaded, i))->name);
    // Sorted, so the order the boxes appear in the file does not matter. The two fpic boxes are
    // the file-named one and the one made from data.
    std::sort(classes.begin(), classes.end());
    EXPECT_EQ(classes, (std::vector<std::string>{"comment", "fpic", "fpic", "panel", "searchentry", "stage.line", "tab",
                                                 "textbutton"}));
    ASSERT_EQ(jpatcher_saveto(loaded, nullptr, "again.noxpat", folder, 0), NOX_ERR_NONE);
    // The load and save round trip must give the fixture back byte for byte.
    EXPECT_EQ(read("again.noxpat"), fixture);
    object_free(loaded);
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{});
}

// Writes the patch file of the test above from box texts (run by hand with
// NOX_WRITE_REFERENCE_PICTURES set, after a change of what the classes save).
TEST_F(OutsideTest, WritesThePatchOfEveryClassWhenAsked)
{
    // Any value of the variable counts, even an empty one, since only whether getenv finds it is
    // checked.
    if (!getenv("NOX_WRITE_REFERENCE_PICTURES"))
        GTEST_SKIP() << "writes the fixture only when asked";
    for (const char *text : {
             "@noxclass comment @patching_rect 10 10 120 20 @fontname Arial @fontsize 12 @text \"A label\" @bgcolor 1. 1. 0.8 1.",
             "@noxclass textbutton @mode 1 @patching_rect 10 40 120 20 @text Off @texton On @border 1 @underline 1",
             "@noxclass searchentry @patching_rect 10 70 150 22 @emptytext Search @deboss 1 @indent 3 @output_on_keypress 1",
             "@noxclass stage.line @patching_rect 10 100 150 5",
             "@noxclass panel @patching_rect 170 10 100 80 @border 1 @rounded 0 @bordercolor 0.5 0.5 0.5 1.",
             "@noxclass tab @patching_rect 10 110 260 22 @tabs All Recent Basic @activetab 1 @spacing_x 8 @round 18",
             "@noxclass fpic @patching_rect 170 100 32 32 @pic quadrants.png @autofit 1",
         })
        ASSERT_NE(make(text), nullptr) << text;
    // The second picture box, holding its PNG bytes in "data", as the palette's icon boxes do.
    t_dictionary *d = dictionary_fromtext("@patching_rect 210 100 32 32 @autofit 1");
    const std::string png = file_bytes(fixture_folder() + "/quadrants.png");
    binarydata_appendtodictionary(png.data(), static_cast<t_atom_long>(png.size()), S("data"), S("png"), d);
    ASSERT_NE(nox_test_box_fromdictionary(p, "fpic", d), nullptr);
    object_free(d);
    // Saved into the scratch folder first, then copied over outside_boxes.noxpat in the data
    // folder beside this source file, which the round-trip test reads.
    ASSERT_EQ(jpatcher_saveto(p, nullptr, "boxes.noxpat", folder, 0), NOX_ERR_NONE);
    std::ofstream(fixture_folder() + "/outside_boxes.noxpat", std::ios::binary) << read("boxes.noxpat");
}

} // namespace

} // namespace outside_test
