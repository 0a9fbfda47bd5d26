// The circle menu: a ring of six coloured segments at the left edge of a box. Each segment stands
// for one menu of a menu bar of the interface file; hovering a segment shows the menu's caption
// in a small window under the ring, clicking it (or dragging onto it) opens the menu beside the
// ring, and the chosen item's command goes to the patcher view with the box as its subject. While
// a menu is open a timer keeps tracking the mouse, so that moving to another segment reopens
// there. The caption window is drawn by a box-less kernel object, `circletrack_dui_owner`, which
// also receives the timer's ticks. Main thread. See docs/box-menus.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_CIRCLEMENUCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_CIRCLEMENUCOMPONENT_H

#include <map>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/ui/ZoomableComponent.h"

class BoxComponent;
class PatcherComponent;
struct _jmenubar;
struct _jmenu;
struct _jcommand;
struct _jpopupmenu;
struct _jdesktopui;
struct _jdesktopui_timer;
struct _circletrack_dui_owner;

// The segment colours (red, green, blue, alpha) and the logo's colour of each segment.
extern const double s_circletrack_colors[6][4];
extern const int s_circletrack_logo2colorindex[6];

// The ring logo of a box's button: six pie segments with a hole of proportion 0.33.
void paintLogoCircle(juce::Graphics &g, int size, bool unused, bool darker);

class CircleMenuComponent : public ZoomableComponent, public juce::ComponentListener {
public:
    CircleMenuComponent(BoxComponent *box, PatcherComponent *patcherComponent, t_symbol *barName);
    ~CircleMenuComponent() override;

    // True when no menu of the ring is open (the ring may then be deleted).
    bool canDelete() const { return menuDepth == 0; }
    // Whether a canvas point is on the box's button area.
    static bool isPointOverButton(BoxComponent *box, t_pt *point);

    int getDiameter() const;
    int getThickness() const;

    void paint(juce::Graphics &g, const juce::AffineTransform &transform) override;
    void getBoundsCanvasRelative(double &x, double &y, double &width, double &height) override;
    void getRealBoundsCanvasRelative(double &x, double &y, double &width, double &height);

    void mouseMove(const juce::MouseEvent &e) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void componentMovedOrResized(juce::Component &c, bool moved, bool resized) override;

    // Geometry.
    void calculateRect(t_rect &rect);
    void calculateInnerRect(t_rect &rect);
    void getEdgePoint(const t_rect &rect, int index, double offset, double fraction, double &x, double &y);
    void clearSegmentPaths();
    void calculatePaths(t_object *view);
    void doMouseEnter();

    // What the mouse and the tracking tick do.
    int point2Segment(t_object *view, int x, int y);
    void doMouseMove(int x, int y, bool button);
    void segmentAction(t_object *view, bool open, int depth);
    int menuCaptionWidth();
    void paintCaption(struct _jdesktopui *window);
    struct _jpopupmenu *makePopup(t_object *view);
    void calculatePopupScreenPosition(t_object *view, struct _jpopupmenu *menu);
    void popup();
    void popupAction(long id);
    void itemHover(const char *text, long id, long flag1, long flag2, long flag3, void *component);
    void track();
    void mouseExitHandling();

    // For the tests: the state the pictures and the events leave.
    int getSegment() const { return segment; }
    bool isHovering() const { return hover != 0; }
    int getMenuDepth() const { return menuDepth; }
    struct _jdesktopui *getCaptionWindow() const { return captionWindow; }
    juce::Point<int> getMenuPosition() const { return {menuX, menuY}; }
    bool getWarp() const { return warp != 0; }
    struct _jmenubar *getMenuBar() const { return menuBar; }
    struct _jmenu *menuForSegment() const;
    BoxComponent *getBox() const { return box; }

private:
    t_object *view() const;
    t_object *boxObject() const;
    void repaintRing() { repaint(); }

    BoxComponent *box;
    PatcherComponent *patcherComponent;
    int segment = -1;
    struct _jdesktopui *captionWindow = nullptr;
    struct _circletrack_dui_owner *captionOwner = nullptr;
    char hover = 0;
    int menuDepth = 0;
    juce::Path segmentPaths[6];
    double cachedWidth = 0., cachedHeight = 0.;
    int menuX = 0, menuY = 0;
    t_object *menuView = nullptr;
    struct _jpopupmenu *openMenu = nullptr;
    struct _jdesktopui_timer *trackingTimer = nullptr;
    char reopen = 0;
    char inside = 0;
    struct _jmenubar *menuBar = nullptr;
    long trackedItemId = 0;
    struct _jcommand *trackedCommand = nullptr;
    t_object *enumerationData = nullptr;
    char warp = 0;
    int menuWidth = 0, menuHeight = 0;
    std::map<int, std::string> itemTexts; // the open menu's item texts by id
};

// The caption window's painter and the tracking timer's receiver.
typedef struct _circletrack_dui_owner {
    t_object ob;
    long mode; // 0: the caption
    CircleMenuComponent *circle;
} t_circletrack_dui_owner;

#endif
