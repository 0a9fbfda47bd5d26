// The inspector window's content: where the layout puts the title, the view tab, the search
// field and the inspector for a view size, and the attribute texts the makers build the window
// patcher and its boxes from.
#include <gtest/gtest.h>

#include <string>

#include "core/kernel/symbol.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_controller.h"
#include "tests/support/model/patcher_test_boot.h"

namespace jinspector_controller_test {

// Checks the inspector's layout function against hand-worked rectangles for four view sizes, then
// checks that each maker writes its attribute text exactly, byte for byte, including the runs of
// tabs between attributes. The font helper reads the system_fontname preference and falls back to
// Arial when it is missing or empty. It wraps a name holding a blank in double quotes, so the
// expected strings match whatever font name the makers embed. The makers test boots the patcher
// runtime before any maker is called.
std::string font()
{
    t_symbol *f = preferences_getsym("system_fontname");
    std::string name = f && f->name[0] ? f->name : "Arial";
    return name.find(' ') != std::string::npos ? "\"" + name + "\"" : name;
}

// One view width and height and title flag, with the expected tab, search and inspector
// rectangles, each given as x, y, width, height: for example inspector {0, 23, 324, 377} ends at
// 23 + 377 = 400, the view height.
struct LayoutCase {
    double w, h;
    long title;
    double tab[4], search[4], inspector[4];
};

TEST(InspectorLayoutTest, TheSearchFieldIsParkedInNarrowViewsAndTheInspectorFillsTheRest)
{
    const double h = 23;
    // 324 wide is just too narrow for the search field, so it is parked off view at -10 -10 1 1
    // and the tab takes 323. At 325 the tab shrinks to 260 and the field gets 266 to 321. A title
    // pushes every row down by 23: the tab moves to y 24 and the inspector to y 46, with height
    // 300 - 46 = 254. At 200 wide with a title, the parked field keeps x -10 but sits at y 13.
    const LayoutCase cases[] = {
        {324, 400, 0, {1, 1, 323, 22}, {-10, -10, 1, 1}, {0, 23, 324, 377}},
        {325, 400, 0, {1, 1, 260, 22}, {266, 2, 55, 21}, {0, 23, 325, 377}},
        {500, 300, 1, {1, 24, 260, 22}, {266, 25, 230, 21}, {0, 46, 500, 254}},
        {200, 300, 1, {1, 24, 199, 22}, {-10, 13, 1, 1}, {0, 46, 200, 254}},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " wide, title " << c.title);
        t_inspector_layout l;
        inspector_layout(c.w, c.h, h, c.title, &l);
        for (int i = 0; i < 4; i++) {
            EXPECT_DOUBLE_EQ(l.tab[i], c.tab[i]) << i;
            EXPECT_DOUBLE_EQ(l.search[i], c.search[i]) << i;
            EXPECT_DOUBLE_EQ(l.inspector[i], c.inspector[i]) << i;
        }
        // The title rectangle is checked in every case, including title 0: always at the origin,
        // full view width and one row high.
        const double title[4] = {0, 0, c.w, h};
        for (int i = 0; i < 4; i++)
            EXPECT_DOUBLE_EQ(l.title[i], title[i]);
    }
}

TEST(InspectorMakersTest, AttributeTextsAreFormattedExactly)
{
    nox_test_boot_patcher();
    // One buffer, reused by every maker below; each call overwrites it from the start.
    char text[4096];
    const std::string f = font();
    const double rect[4] = {200, 200, 500, 400};

    // Only the rect and the toolbar id vary; the title, grey background, presentation flag and
    // default focus box are fixed text.
    inspector_patchertext(text, sizeof text, rect, gensym("inspectorwindow"));
    EXPECT_EQ(std::string(text), "@defrect 200.000000 200.000000 500.000000 400.000000 @title inspector @bgcolor "
                                 "0.913280 0.913280 0.913280 1.000000 @presentation 0 @toolbarid inspectorwindow "
                                 "@defaultfocusbox insp");

    const t_jrgba stripe = {1, 1, 1, 1};
    const double irect[4] = {0, 23, 500, 377};
    // The expected text carries the stripe colour as @frgba and the trailing 1 and 0 as @boxtarget
    // and @attrvisible; @brgba is fixed.
    inspector_inspectortext(text, sizeof text, irect, &stripe, 1, 0);
    EXPECT_EQ(std::string(text), "@noxclass inspector @patching_rect 0.000000 23.000000 500.000000 377.000000 "
                                 "@autosize 1 @fontname " + f + " \t\t@fontsize 14. @rowheight 21. @frgba 1.000000 "
                                 "1.000000 1.000000 1.000000 @brgba 1.0 1.0 1.0 1.0 @boxtarget 1 @attrvisible 0");

    // Width 500 and height 23 become the rect's size, while its origin is written as the integers
    // 0 0, unlike the dotted origin of the title maker.
    inspector_searchtext(text, sizeof text, 500, 23);
    const std::string T9 = "\t\t\t\t\t\t\t\t\t";
    EXPECT_EQ(std::string(text), "@noxclass searchentry" + T9 + " @patching_rect 0 0 500.000000 23.000000" + T9 +
                                     " @deboss 1 @indent 3" + T9 + " @fontname " + f + " @fontsize 11.6" + T9 +
                                     " @has_history_popup 2" + T9 + " @emptytext Filter");

    inspector_titletext(text, sizeof text, 500, 23);
    EXPECT_EQ(std::string(text), "@noxclass textbutton @patching_rect 0. 0. 500.000000 23.000000 @fontsize 11.6 "
                                 "@fontname " + f + " @fontface bold @border 0 @ignoreclick 1 @rounded 0.0 @text "
                                 "inspector @textcolor 0.0 0.0 0.0 1. ");

    // The tab: the four view names, quoted where they hold blanks, then the extra text last.
    inspector_tabtext(text, sizeof text, 500, 23, gensym("Layout"), "@extra 1");
    // Seven tabs and two blanks: the separator the tab maker puts between its attributes.
    const std::string T7 = "\t\t\t\t\t\t\t  ";
    const std::string tab = std::string(text);
    const std::string head = "@noxclass tab" + T7 + "@patching_rect 0. 0. 500.000000 23.000000" + T7 +
                             "@fontsize 11.6" + T7 + "@fontname " + f + " @fontface bold" + T7 + "@tabs ";
    // Only the head is compared whole; the rest is matched piece by piece with find.
    EXPECT_EQ(tab.substr(0, head.size()), head);
    // The expected text pairs the Layout argument with @mode 1, Layout's zero-based place among
    // the four names.
    EXPECT_NE(tab.find("@tabs Basic Layout Recent \"All \xe2\x96\xbc\" @mode 1"), std::string::npos);
    EXPECT_NE(tab.find("@annotation_name \"View Selector\"" + T7 +
                       "@annotation \"Use this tab to filter the attributes you are viewing\"" + T7 + "@extra 1"),
              std::string::npos);
    // rfind finds the last copy, and 8 is the length of "@extra 1", so the string must end right
    // there.
    EXPECT_EQ(tab.size() - tab.rfind("@extra 1"), 8u); // nothing after the extra text

    const double drect[4] = {0, 280, 500, 120};
    // Only the rect varies; titles, colours, the description and the button are fixed text.
    inspector_detailstext(text, sizeof text, drect);
    const std::string T8 = "\t\t\t\t\t\t\t\t";
    EXPECT_EQ(std::string(text),
              "@noxclass details" + T8 + "@patching_rect 0.000000 280.000000 500.000000 120.000000" + T8 +
                  "@deftitle inspector" + T8 + "@defdigest \"\" " + T8 +
                  "@defdesc \"Select an attribute to see a description.\" " + T8 +
                  "@button1 makeone \"Create Attribute Message Box\" " + T8 + "@titlecolor 0. 0. 0. 1." + T8 +
                  "@defaulttitlecolor 0. 0. 0. 1" + T8 + "@bgcolor 1. 1. 1. 1." + T8 +
                  "@defaultbgcolor 0.97 0.97 0.97 1." + T8 + "@textcolor 0. 0. 0. 1." + T8 +
                  "@linkcolor 0.5 0.5 0.7 1.");
}

} // namespace jinspector_controller_test
