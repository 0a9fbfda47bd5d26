// Where a pop-up holder window opens (under a toolbar item, kept on the usable screen area) and
// how a window follower moves with the window it follows: pure functions, no display.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/JPopupHolderComponent.h"
#include "jpatcherlib/components/WindowFollower.h"

namespace popupholder_placement_test {

using R = juce::Rectangle<int>;

// placeUnder ignores the pop-up's own position and keeps its size. It centres the pop-up under the
// anchor and puts its top at the anchor's bottom. In the first case the anchor's centre is 500 +
// 40/2 = 520, so x = 520 - 200/2 = 420 and y = 30 + 20 = 50. In the second case the halves
// truncate: 500 + 41/2 = 520 and 520 - 201/2 = 420.
TEST(PopupPlacement, OpensCentredUnderTheToolbarItem)
{
    struct Case {
        const char *what;
        R bounds, anchor, want;
    };
    for (const Case &c : {
             Case{"even sizes", {0, 0, 200, 100}, {500, 30, 40, 20}, {420, 50, 200, 100}},
             Case{"odd halves truncate", {7, 9, 201, 100}, {500, 30, 41, 20}, {420, 50, 201, 100}},
             Case{"wider anchor", {0, 0, 50, 50}, {100, 0, 300, 25}, {225, 25, 50, 50}},
         })
        EXPECT_EQ(JPopupHolderComponent::placeUnder(c.bounds, c.anchor), c.want) << c.what;
}

TEST(PopupPlacement, KeptOnTheUsableArea)
{
    // The area runs from x 0 to 1280 and from y 25 to 1000. A pop-up stays where it is while 21
    // pixels of it still overlap the area; at 20 it is moved fully inside, so x = 1280 - 200 =
    // 1080. With an anchor, a pop-up that still covers the anchor after clamping moves beside it:
    // to 140 + 5 = 145 on its right, or, without room there, to 1150 - 5 - 200 = 945 on its left.
    const R area(0, 25, 1280, 975); // below a menu bar of 25
    struct Case {
        const char *what;
        R bounds;
        bool anchored;
        R anchor, want;
    };
    for (const Case &c : {
             Case{"on screen", {300, 300, 200, 100}, false, {}, {300, 300, 200, 100}},
             Case{"overlapping by 21 on the right stays", {1259, 300, 200, 100}, false, {}, {1259, 300, 200, 100}},
             Case{"overlapping by 21 at the bottom stays", {300, 979, 200, 100}, false, {}, {300, 979, 200, 100}},
             Case{"overlapping by 20 is pushed back", {1260, 300, 200, 100}, false, {}, {1080, 300, 200, 100}},
             Case{"off to the right", {1500, 300, 200, 100}, false, {}, {1080, 300, 200, 100}},
             Case{"off to the left and above", {-190, -95, 200, 100}, false, {}, {0, 25, 200, 100}},
             Case{"off the bottom", {300, 1200, 200, 100}, false, {}, {300, 900, 200, 100}},
             Case{"wider than the area: the left edge wins", {1400, 300, 1500, 100}, false, {}, {0, 300, 1500, 100}},
             // Small pop-ups shrink to nothing, so they count as off screen; on it they stay put.
             Case{"small and on screen", {600, 600, 30, 30}, false, {}, {600, 600, 30, 30}},
             Case{"covering the anchor, room on its right", {-190, 30, 200, 100}, true, {100, 25, 40, 30},
                  {145, 30, 200, 100}},
             Case{"covering the anchor, no room on its right", {1265, 30, 200, 100}, true, {1150, 25, 40, 30},
                  {945, 30, 200, 100}},
             Case{"pushed back clear of the anchor", {1265, 300, 200, 100}, true, {1150, 25, 40, 30},
                  {1080, 300, 200, 100}},
         })
        EXPECT_EQ(JPopupHolderComponent::keepOnScreen(area, c.bounds, c.anchored ? &c.anchor : nullptr), c.want)
            << c.what;
}

TEST(WindowFollowerMovement, FollowsTheChosenEdges)
{
    // Setting the left or top bit takes that edge's change on its axis; otherwise the right or
    // bottom edge's change is used, so an edges value of 0 gives {70, 30}.
    const R before(100, 100, 400, 300), after(150, 80, 420, 350); // left +50, right +70, top -20, bottom +30
    struct Case {
        int edges;
        juce::Point<int> want;
    };
    for (const Case &c : {Case{WindowFollower::left | WindowFollower::bottom, {50, 30}},
                          Case{WindowFollower::left | WindowFollower::top, {50, -20}},
                          Case{WindowFollower::right | WindowFollower::top, {70, -20}},
                          Case{0, {70, 30}}})
        EXPECT_EQ(WindowFollower::movement(before, after, c.edges), c.want) << "edges " << c.edges;
}

} // namespace popupholder_placement_test
