// The application's look-and-feel: one instance, installed as the toolkit's default, gives tab
// bars, scroll bars, popup menus, buttons, table headers, tooltips, toolbars, slider text boxes and
// window borders their look; its list, header and bar painters are called directly by the
// application's own browsers and bars (cast the toolkit's default look-and-feel to reach them).
// Main thread only. Decisions and the toolkit's limits: docs/look-and-feel.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_NOXLOOKANDFEEL_H
#define NOX_JPATCHERLIB_COMPONENTS_NOXLOOKANDFEEL_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class NoxLookAndFeel : public juce::LookAndFeel_V1 {
public:
    NoxLookAndFeel();
    ~NoxLookAndFeel() override;

    // The "system_fontname" preference, or "Arial" when it is unset.
    static struct _symbol *systemFontName();
    // The bold font named by systemFontName() at `height`.
    static juce::Font systemFont(double height);
    // The installed application look-and-feel, or null while another one is the default.
    static NoxLookAndFeel *installed();

    // ---- fonts -------------------------------------------------------------------------------------
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font &) override;
    juce::Font getPopupMenuFont() override;

    // ---- buttons -----------------------------------------------------------------------------------
    void drawButtonBackground(juce::Graphics &, juce::Button &, const juce::Colour &backgroundColour,
                              bool isMouseOver, bool isButtonDown) override;

    // ---- scroll bars -------------------------------------------------------------------------------
    void drawScrollbarButton(juce::Graphics &, juce::ScrollBar &, int width, int height, int buttonDirection,
                             bool isScrollbarVertical, bool isMouseOver, bool isButtonDown) override;
    void drawScrollbar(juce::Graphics &, juce::ScrollBar &, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;
    juce::ImageEffectFilter *getScrollbarEffect() override { return nullptr; }
    int getDefaultScrollbarWidth() override;
    int getScrollbarButtonSize(juce::ScrollBar &) override { return 0; }
    // True when scroll bars float over the content and show a slim thumb only: the
    // "setscrollbarmode" preference (0 yes, 1 no, 2 the system's choice, anything else no).
    virtual bool getViewportMouseoverScrollMode();
    // Paints the square where a horizontal and a vertical scroll bar meet.
    virtual void drawViewportCorner(juce::Graphics &, int x, int y, int width, int height);
    // The classic-look flag of a scroll bar (a component property, false unless set): a flagged
    // bar draws in the classic style whatever the scroll mode.
    static void setScrollBarClassicLook(juce::ScrollBar &, bool classic);
    static bool scrollBarClassicLook(const juce::ScrollBar &);

    // ---- popup menus -------------------------------------------------------------------------------
    void drawPopupMenuBackground(juce::Graphics &, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics &, const juce::Rectangle<int> &area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String &text,
                           const juce::String &shortcutKeyText, const juce::Drawable *icon,
                           const juce::Colour *textColour) override;
    void getIdealPopupMenuItemSize(const juce::String &text, bool isSeparator, int standardMenuItemHeight,
                                   int &idealWidth, int &idealHeight) override;
    int getMenuWindowFlags() override;
    void setDrawPopupMenuBackgroundIsInToolbar(bool inToolbar) { popupMenuBackgroundIsInToolbar = inToolbar; }

    // ---- tooltips ----------------------------------------------------------------------------------
    // The laid-out tip's width + 8 and height + 4.
    juce::Point<int> getTooltipSize(const juce::String &tipText);
    // Beside the mouse as the toolkit places tips, or beside the popup item under the mouse when
    // that item asks for it.
    juce::Rectangle<int> getTooltipBounds(const juce::String &tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics &, const juce::String &text, int width, int height) override;

    // ---- other widgets -----------------------------------------------------------------------------
    juce::Label *createSliderTextBox(juce::Slider &) override;
    void drawResizableWindowBorder(juce::Graphics &, int w, int h, const juce::BorderSize<int> &border,
                                   juce::ResizableWindow &) override;

    // ---- tab bars ----------------------------------------------------------------------------------
    void createTabButtonShape(juce::TabBarButton &, juce::Path &, bool isMouseOver, bool isMouseDown) override;
    void fillTabButtonShape(juce::TabBarButton &, juce::Graphics &, const juce::Path &, bool isMouseOver,
                            bool isMouseDown) override;
    void drawTabButtonText(juce::TabBarButton &, juce::Graphics &, bool isMouseOver, bool isMouseDown) override;
    int getTabButtonOverlap(int tabDepth) override;
    int getTabButtonSpaceAroundImage() override;
    int getTabButtonBestWidth(juce::TabBarButton &, int tabDepth) override;
    void drawTabButton(juce::TabBarButton &, juce::Graphics &, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton(juce::TabbedButtonBar &, juce::Graphics &, int w, int h) override;
    juce::Button *createTabBarExtrasButton() override;

    // ---- table headers and toolbars ----------------------------------------------------------------
    void drawTableHeaderBackground(juce::Graphics &, juce::TableHeaderComponent &) override;
    void drawTableHeaderColumn(juce::Graphics &, juce::TableHeaderComponent &, const juce::String &columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;
    void paintToolbarBackground(juce::Graphics &, int width, int height, juce::Toolbar &) override;
    void paintToolbarButtonBackground(juce::Graphics &, int width, int height, bool isMouseOver, bool isMouseDown,
                                      juce::ToolbarItemComponent &) override;

    // ---- painters of the application's lists and bars (they read no member) ------------------------
    void fillHeaderBackground(juce::Graphics &, int width, int height, bool selected, bool bottomLine);
    // `width` and the last flag are not used.
    void drawDisclosureTriangle(juce::Graphics &, juce::Colour, int width, int height, bool open, bool);
    // The triangle drawDisclosureTriangle fills, centred on height / 2: pointing down when open,
    // right when closed. For callers that fill it in a colour of their own (no instance needed).
    static juce::Path disclosureTrianglePath(int height, bool open);
    void paintSectionHeader(juce::Graphics &, int width, int height, bool selected, const juce::String &name,
                            bool hasTriangle, bool open, const juce::Font &, const juce::String &rightText,
                            bool bottomLine);
    // `oddRow`: the row's index within its section modulo 2.
    void paintRowItem(juce::Graphics &, int width, int height, bool selected, bool oddRow, const juce::Font &,
                      const juce::Image &, const juce::String &name, const juce::String &secondaryText);
    // A list row's texts in the graphics' current colour: `name` in the bold form of the font at
    // (x, 0, width - x, height), then `secondary` (when not empty) in the plain form just after the
    // name; left and vertically centred, with ellipsis. paintRowItem and the sectioned list use it.
    static void drawRowTexts(juce::Graphics &, const juce::Font &, const juce::String &name,
                             const juce::String &secondary, int x, int width, int height);
    void paintBarBackground(juce::Graphics &, int width, int height, bool vertical, bool activeWindow);
    // The first flag is not used.
    void paintStatusBarBackground(juce::Graphics &, int width, int height, bool, bool activeWindow);

    // The active state of the first top-level window enclosing `c` (itself included); false with none.
    static bool isInActiveWindow(const juce::Component *c);

    // Popup item sizing, set by the menu styles: an item's ideal height is its font height times
    // the factor when no standard height is given; the left (tick or icon) column is itemPadding
    // wide, or as wide as the item is high when it is 0.
    double itemHeightFactor = 1.5;
    int32_t itemPadding = 0;
    bool popupMenuBackgroundIsInToolbar = false;
};

// The square where a viewport's two scroll bars meet, painted with drawViewportCorner of the
// installed application look-and-feel (nothing while another one is the default). A viewport that
// shows both bars keeps one as its child; layoutIn places and shows it there.
class NoxViewportCorner : public juce::Component {
public:
    NoxViewportCorner();
    void paint(juce::Graphics &) override;
    // Puts the corner where `viewport`'s bars meet and shows it only while both bars show.
    void layoutIn(juce::Viewport &viewport);
};

// A closed path around (x, y, w, h) going clockwise from the top-left, each flagged corner a
// quarter arc of radius cornerSize, each other corner square.
void createRoundedPath(juce::Path &path, float x, float y, float w, float h, float cornerSize, bool curveTopLeft,
                       bool curveTopRight, bool curveBottomLeft, bool curveBottomRight);

// Makes the process-wide instance (once), sets it as the toolkit's default look-and-feel and
// clears the typeface cache. Main thread.
void noxlookandfeel_install(void);
// Removes it again (the toolkit's stock default takes over) and deletes it.
void noxlookandfeel_uninstall(void);

#endif
