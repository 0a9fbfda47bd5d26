// The box menus' pure helpers: the ring's segments, sizes and button area, where a segment's menu
// opens, enumerated item ids, the bounded UTF-8 texts of menu items, help file names and the help
// popover's markup text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "jpatcherlib/components/boxmenus.h"

namespace {

using namespace boxmenus;

// Every byte sequence in the text is a whole, valid UTF-8 character.
bool validUtf8(const char *s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        int n = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0)
            return false;
        for (int i = 1; i < n; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += n;
    }
    return true;
}

TEST(CircleMenuGeometry, SegmentsFollowTheClockFromTwelve)
{
    const int W = 36; // the small ring
    struct Case {
        int x, y, segment;
        const char *where;
    } cases[] = {
        {18, 2, 5, "straight above: the boundary of 5 and 0 counts as 5"},
        {34, 18, 1, "straight right"},
        {18, 34, 2, "straight down"},
        {18, 18, 2, "the centre"},
        {2, 18, 4, "straight left"},
        {28, 6, 0, "upper right"},
        {28, 30, 2, "lower right"},
        {8, 30, 3, "lower left"},
        {8, 6, 5, "upper left"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pointToSegment(W, W, c.x, c.y), c.segment) << c.where;
    // The large ring has its centre elsewhere; straight above still counts as 5.
    EXPECT_EQ(pointToSegment(46, 46, 23, 1), 5);
    EXPECT_EQ(pointToSegment(46, 46, 45, 23), 1);
}

TEST(CircleMenuGeometry, SizesAndTheCentreZone)
{
    EXPECT_EQ(ringDiameter(false), 34);
    EXPECT_EQ(ringThickness(false), 8);
    EXPECT_EQ(ringDiameter(true), 44);
    EXPECT_EQ(ringThickness(true), 10);
    EXPECT_FALSE(awayFromCentre(36, 36, 18, 18));
    EXPECT_FALSE(awayFromCentre(36, 36, 20, 20)); // 2.8 pixels away
    EXPECT_TRUE(awayFromCentre(36, 36, 21, 18));  // 3 pixels away
    EXPECT_TRUE(awayFromCentre(36, 36, 18, 14));
}

TEST(CircleMenuGeometry, ButtonAreaIsTheLeftEdgeOfTheMiddleHalf)
{
    const t_rect box = {100., 50., 60., 40.}; // button width min(8, 12) = 8; rows 60 to 80
    struct Case {
        t_rect r;
        t_pt p;
        bool over;
    } cases[] = {
        {box, {100., 60.}, true},
        {box, {107.9, 79.9}, true},
        {box, {108., 70.}, false},  // past 8 pixels
        {box, {99.9, 70.}, false},  // left of the box
        {box, {104., 59.9}, false}, // above the middle half
        {box, {104., 80.}, false},  // at its bottom
        {{100., 50., 20., 40.}, {103.9, 70.}, true}, // a narrow box: 0.2 w = 4
        {{100., 50., 20., 40.}, {104., 70.}, false},
        {{100., 50., 60., 7.9}, {101., 52.}, false}, // lower than 8: never
        {{100., 50., 60., 8.}, {101., 52.}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isPointOverButton(c.r, c.p), c.over) << c.p.x << "," << c.p.y << " in " << c.r.width << "x"
                                                        << c.r.height;
}

TEST(CircleMenuGeometry, RingOverlapsTheBoxsLeftEdgeAtAnyZoom)
{
    const t_rect box = {100., 50., 60., 20.};
    t_rect r = ringBounds(box, 1., 34);
    EXPECT_DOUBLE_EQ(r.width, 36.);
    EXPECT_DOUBLE_EQ(r.height, 36.);
    EXPECT_DOUBLE_EQ(r.x, 100. + 4.5 - 36.);
    EXPECT_DOUBLE_EQ(r.y, 60. - 18.);
    r = ringBounds(box, 2., 44); // 46 pixels are 23 canvas units at zoom 2
    EXPECT_DOUBLE_EQ(r.width, 23.);
    EXPECT_DOUBLE_EQ(r.x, 100. + 4.5 - 23.);
    EXPECT_DOUBLE_EQ(r.y, 60. - 11.5);
}

TEST(CircleMenuGeometry, EdgePointsLieOnTheEllipse)
{
    t_pt p = edgePoint(36., 36., 0, 0., 0.);
    EXPECT_NEAR(p.x, 18., 1e-9);
    EXPECT_NEAR(p.y, 0., 1e-9);
    p = edgePoint(36., 36., 1, 2., 0.5); // 90°: the right end, moved by the offset
    EXPECT_NEAR(p.x, 38., 1e-9);
    EXPECT_NEAR(p.y, 20., 1e-9);
}

TEST(CircleMenuPlacement, EachSegmentsMenuHangsFromItsRimPoint)
{
    const t_rect screen = {0., 0., 1920., 1080.};
    const double sx = 500., sy = 400.;
    // Segment 4 (left): the menu's right edge at the rim point, centred on it vertically.
    int px = 0, py = 0;
    segmentAnchor(sx, sy, 36, 36, 4, px, py);
    EXPECT_NEAR(px, 500, 1);
    EXPECT_NEAR(py, 418, 1);
    MenuPlace m = menuPosition(sx, sy, 36., 36., 36, 36, 4, 150, 100, screen);
    EXPECT_EQ(m.x, px - 150);
    EXPECT_EQ(m.y, py - 50);
    EXPECT_FALSE(m.warp);
    // Segment 1 (right): left edge at the rim point; segment 2 (lower right): hangs below it.
    segmentAnchor(sx, sy, 36, 36, 1, px, py);
    m = menuPosition(sx, sy, 36., 36., 36, 36, 1, 150, 100, screen);
    EXPECT_EQ(m.x, px);
    EXPECT_EQ(m.y, py - 50);
    segmentAnchor(sx, sy, 36, 36, 2, px, py);
    m = menuPosition(sx, sy, 36., 36., 36, 36, 2, 150, 100, screen);
    EXPECT_EQ(m.x, px);
    EXPECT_EQ(m.y, py);
}

TEST(CircleMenuPlacement, MenusStickingOutMoveInsideTheDisplay)
{
    const t_rect screen = {0., 0., 1000., 800.};
    struct Case {
        double sx, sy;
        int segment;
        int x, y;
        bool warp;
        const char *what;
    } cases[] = {
        // Left, started above the centre: above the ring, its bottom at the ring's top.
        {20., 400., 5, 5, 400 - 100, false, "left, above"},
        // Left and above, with no room above: under the ring, the pointer warped into it.
        {20., 50., 5, 5, 50 + 36, true, "left, above, no room at the top"},
        // Left, started below the centre: under the ring.
        {20., 400., 3, 5, 436, false, "left, below"},
        // Right: 5 inside the right edge, above or under the ring as on the left, never warped.
        {900., 50., 0, 1000 - 155, 50 + 36, false, "right, above, no room at the top"},
        // Bottom: 5 inside, then beside the ring.
        {500., 760., 2, 536, 800 - 105, false, "bottom"},
        // Top: 5 inside, then beside the ring (left of it when it started left of the centre).
        {500., 20., 5, 500 - 150, 5, false, "top"},
    };
    for (const Case &c : cases) {
        const MenuPlace m = menuPosition(c.sx, c.sy, 36., 36., 36, 36, c.segment, 150, 100, screen);
        EXPECT_EQ(m.x, c.x) << c.what;
        EXPECT_EQ(m.y, c.y) << c.what;
        EXPECT_EQ(m.warp, c.warp) << c.what;
    }
}

TEST(CircleMenuPlacement, EnumeratedIdsCarryTheirIndex)
{
    const long id = enumeratedItemId(4400, 3);
    EXPECT_EQ(id, 4400 | (3 << 16) | 0x40000000);
    EXPECT_EQ(itemIdOf(id), 4400);
    EXPECT_EQ(subIndexOf(id), 3);
    EXPECT_EQ(subIndexOf(4400), 0);
}

TEST(BoundedTexts, CopiesCutAtAWholeCharacter)
{
    char small[6];
    EXPECT_EQ(copyText(small, sizeof small, "abcdefgh"), 5u);
    EXPECT_STREQ(small, "abcde");
    // "aé€" is 1 + 2 + 3 bytes: 5 bytes of room keep "aé" and leave the euro sign out whole.
    EXPECT_EQ(copyText(small, sizeof small, "a\xC3\xA9\xE2\x82\xAC"), 3u);
    EXPECT_STREQ(small, "a\xC3\xA9");
    // Bytes that are no character become '?'; a truncated sequence at the end as well.
    char buf[32];
    copyText(buf, sizeof buf, "x\xFFy\xC3");
    EXPECT_STREQ(buf, "x?y?");
    copyText(buf, sizeof buf, "\xED\xA0\x80z"); // an encoded surrogate
    EXPECT_STREQ(buf, "???z");
    copyText(buf, sizeof buf, nullptr);
    EXPECT_STREQ(buf, "");
    strcpy(buf, "ab");
    appendText(buf, sizeof buf, "cd");
    EXPECT_STREQ(buf, "abcd");
}

TEST(BoundedTexts, TabMenuItemTexts)
{
    struct Case {
        const char *name, *kind, *desc, *text;
    } cases[] = {
        {"metro", "object", "Output a bang at regular intervals", " metro - Output a bang at regular intervals"},
        {"metro", "object", nullptr, "metro"},
        {"metro", "object", "", "metro"},
        {"song.aif", "audio", "A sound file", "A sound file"},
        {"song.aif", nullptr, "A sound file", "A sound file"},
    };
    for (const Case &c : cases) {
        char text[kItemTextBytes];
        tabMenuItemText(text, sizeof text, c.name, c.kind, c.desc);
        EXPECT_STREQ(text, c.text);
    }
    // A description past the buffer is cut, never written past it, and stays valid UTF-8.
    std::string longdesc;
    for (int i = 0; i < 400; ++i)
        longdesc += "\xE2\x82\xAC"; // 1200 bytes
    char text[kItemTextBytes + 8];
    memset(text, 'Z', sizeof text);
    tabMenuItemText(text, kItemTextBytes, "n", "object", longdesc.c_str());
    EXPECT_LT(strlen(text), static_cast<size_t>(kItemTextBytes));
    EXPECT_TRUE(validUtf8(text));
    for (size_t i = kItemTextBytes; i < sizeof text; ++i)
        EXPECT_EQ(text[i], 'Z');
}

TEST(HelpNames, OperatorsMapToFileNames)
{
    struct Case {
        const char *op, *part;
    } cases[] = {{"+", "plus"}, {"-", "minus"}, {"*", "times"}, {"/", "div"}, {"%", "mod"},  {">", "gt"},
                 {"<", "lt"},   {"==", "eq"},   {"!=", "noteq"}, {"<=", "lte"}, {">=", "gte"}, {"cycle", "cycle"}};
    for (const Case &c : cases)
        EXPECT_STREQ(map_objectname_to_filename(c.op), c.part);
    char name[kFileNameBytes];
    helpFileName(name, sizeof name, "lux", "<=");
    EXPECT_STREQ(name, "lux-lte.noxhelp");
    helpFileName(name, sizeof name, "lux", "mix");
    EXPECT_STREQ(name, "lux-mix.noxhelp");
    // A very long operator name is cut before the suffix, which stays whole.
    const std::string op(5000, 'q');
    helpFileName(name, sizeof name, "lux", op.c_str());
    EXPECT_EQ(strlen(name), static_cast<size_t>(kFileNameBytes - 1));
    EXPECT_EQ(std::string(name).substr(strlen(name) - 8), ".noxhelp");
}

TEST(HelpNames, MarkupTextEscapesAndStaysWhole)
{
    EXPECT_EQ(escapeEntities("a<b & \"c\">"), "a&lt;b &amp; &quot;c&quot;&gt;");
    char text[kMarkupBytes];
    markupText(text, sizeof text, "Open", "&lt;=", "Less or equal");
    EXPECT_STREQ(text, "<a href=\"doc\" title=\"Open\">&lt;=</a><br />Less or equal<br />");
    // A long description gives way first; the cut never splits an entity and the tail stays.
    std::string desc;
    for (int i = 0; i < 2000; ++i)
        desc += "&amp;";
    markupText(text, sizeof text, "Open", "x", desc.c_str());
    const std::string t = text;
    EXPECT_LT(t.size(), static_cast<size_t>(kMarkupBytes));
    EXPECT_EQ(t.substr(t.size() - 11), "&amp;<br />");
    // Nothing fits: no text rather than broken markup.
    char tiny[10];
    markupText(tiny, sizeof tiny, "Open", "x", "y");
    EXPECT_STREQ(tiny, "");
}

TEST(HelpNames, VignettesByDomain)
{
    EXPECT_STREQ(vignetteForDomain("qvr"), "lux_quiver_operators.noxvig.xml");
    EXPECT_STREQ(vignetteForDomain("dsp"), "lux~_operators.noxvig.xml");
    EXPECT_STREQ(vignetteForDomain("common"), "lux_common_operators.noxvig.xml");
    EXPECT_STREQ(vignetteForDomain(nullptr), "lux_common_operators.noxvig.xml");
}

} // namespace
