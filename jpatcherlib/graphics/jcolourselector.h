// The colour selector component: a saturation/value square for the current hue, a hue strip,
// red, green, blue and alpha sliders, a row of six small text buttons (number display mode,
// store, load, save), a draggable preview and a grid of swatches. ColourSelectorWithSwatches
// shows the 56 shared swatches (swatches.h). The selector broadcasts a change message whenever
// the colour changes, unless the change was set silently from code.
//
// Each class is implemented in its own file, named after it. Main thread only.
#ifndef NOX_JPATCHERLIB_GRAPHICS_JCOLOURSELECTOR_H
#define NOX_JPATCHERLIB_GRAPHICS_JCOLOURSELECTOR_H

#include <juce_gui_basics/juce_gui_basics.h>

class JColourSelector;

// The text of a colour drag (red, green, blue, alpha 0 to 1), supplied by the patcher's drag and
// drop. Until one is set, the preview starts no drag.
using ColourDragDescriber = juce::var (*)(float red, float green, float blue, float alpha);
void colourselector_setdragdescriber(ColourDragDescriber fn);
ColourDragDescriber colourselector_getdragdescriber();

// Two concentric circles: the saturation/value position in the square.
class JColourSpaceMarker : public juce::Component {
public:
    JColourSpaceMarker();
    void paint(juce::Graphics &g) override;
};

// Two side arrows: the hue position in the strip.
class JHueSelectorMarker : public juce::Component {
public:
    JHueSelectorMarker();
    void paint(juce::Graphics &g) override;
};

// Saturation horizontally, value vertically, for the owner's current hue.
class JColourSpaceView : public juce::Component {
public:
    JColourSpaceView(JColourSelector &owner, float &h, float &s, float &v, int edge);
    void paint(juce::Graphics &g) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void resized() override;
    // Repaints when the hue changed since the last painting; then re-places the marker.
    void updateIfNeeded();
    JColourSpaceMarker &getMarker() { return marker; }

private:
    void placeMarker();
    JColourSelector &owner;
    float &h, &s, &v;
    float lastHue = -1.0f;
    JColourSpaceMarker marker;
    int edge;
};

// The hue from top (0) to bottom (1).
class JHueSelectorComp : public juce::Component {
public:
    JHueSelectorComp(JColourSelector &owner, float &h, float &s, float &v, int edge);
    void paint(juce::Graphics &g) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void resized() override;
    void updateMarker();
    JHueSelectorMarker &getMarker() { return marker; }

private:
    JColourSelector &owner;
    float &h, &s, &v;
    JHueSelectorMarker marker;
    int edge;
};

// One component slider, 0 to 255 in steps of 1, its text in the owner's display mode.
class JColourComponentSlider : public juce::Slider {
public:
    JColourComponentSlider(JColourSelector &owner, const juce::String &name);
    juce::String getTextFromValue(double value) override;
    double getValueFromText(const juce::String &text) override;

private:
    JColourSelector &owner;
};

// A small text button in "Arial" 11 bold, with an id 1 to 6.
class ColourTextButton : public juce::TextButton {
public:
    ColourTextButton(const juce::String &label, int id);
    juce::Font getFont() const { return font; }
    int getId() const { return id; }

private:
    juce::Font font;
    int id;
};

// The preview of the current colour, and the source of colour drags.
class ColourDisplayComp : public juce::Component {
public:
    explicit ColourDisplayComp(JColourSelector &owner);
    void paint(juce::Graphics &g) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    // Whether the last drag gesture started a drag (for tests).
    bool startedDrag() const { return dragStarted; }

private:
    JColourSelector &owner;
    bool dragStarted = false;
};

// One swatch of the grid.
class SwatchComponent : public juce::Component {
public:
    SwatchComponent(JColourSelector &owner, int index);
    void paint(juce::Graphics &g) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    int getIndex() const { return index; }
    bool isHovered() const { return hover; }
    void setHovered(bool on);

private:
    JColourSelector &owner;
    int index;
    bool hover = false;
};

class JColourSelector : public juce::Component,
                        public juce::ChangeBroadcaster,
                        private juce::Slider::Listener,
                        public juce::Button::Listener {
public:
    enum Flags { showAlpha = 1, showColourAtTop = 2, showSliders = 4, showColourspace = 8, showButtons = 16 };
    enum ChildIndex { firstButton = 0, colourSpace = 6, hueStrip = 7, preview = 8, childCount = 9 };

    JColourSelector(int flags, int edgeGap, int markerGap);
    ~JColourSelector() override;

    virtual int getNumSwatches() const { return 0; }
    virtual juce::Colour getSwatchColour(int) const { return juce::Colours::black; }
    virtual void setSwatchColour(int, const juce::Colour &) {}

    void buttonStateChanged(juce::Button *) override {}
    void buttonClicked(juce::Button *b) override;

    void setCurrentColour(juce::Colour c, int silent = 0);
    juce::Colour getCurrentColour() const;
    void setHue(float hue);
    void setSV(float sat, float val);
    void update();
    void updateHSV();
    void updateSlidersText();
    void setDisplayMode(int mode);
    int getDisplayMode() const { return displayMode; }
    char getStoringMode() const { return storing; }
    void setBoxMode(char flag) { boxMode = flag; }
    char getBoxMode() const { return boxMode; }
    void turnOffStoringMode();
    void saveFile();
    void loadFile();
    void showAt(juce::Component *c);

    int getFlags() const { return flags; }
    int getEdgeGap() const { return edge; }
    int getTopSpace() const { return topSpace; }
    JColourComponentSlider *getSlider(int i) const { return (i >= 0 && i < 4) ? sliders[i] : nullptr; }
    juce::Component *getChild(int i) const { return (i >= 0 && i < childCount) ? children[i] : nullptr; }
    ColourTextButton *getButton(int id) const;
    int getNumSwatchComponents() const { return swatchComponents.size(); }
    SwatchComponent *getSwatchComponent(int i) const { return swatchComponents[i]; }
    float getHue() const { return h; }
    float getSaturation() const { return s; }
    float getValue() const { return v; }

    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &) override {}
    void paint(juce::Graphics &g) override;
    bool keyPressed(const juce::KeyPress &key) override;
    void focusLost(FocusChangeType cause) override;
    void resized() override;
    void inputAttemptWhenModal() override;

    // The display mode a new selector starts in: the one last chosen in any selector.
    static int getLastDisplayMode();
    static void setLastDisplayMode(int mode);

private:
    void sliderValueChanged(juce::Slider *slider) override;
    int numSliders() const { return (flags & showAlpha) ? 4 : 3; }

    int flags;
    int edge;
    int topSpace = 0;
    juce::Colour colour;
    float h = 0, s = 0, v = 0;
    JColourComponentSlider *sliders[4] = {};
    juce::Component *children[childCount] = {};
    juce::Array<SwatchComponent *> swatchComponents;
    int dragX = 0, dragY = 0;
    char storing = 0;
    int displayMode = 2;
    char boxMode = 0;
    char silent = 0;
};

// The selector the system uses: the 56 shared swatches, opaque, named "Colour", 300 by 420.
class ColourSelectorWithSwatches : public JColourSelector {
public:
    ColourSelectorWithSwatches(int flags, int edgeGap, int markerGap);
    int getNumSwatches() const override;
    juce::Colour getSwatchColour(int index) const override;
    void setSwatchColour(int index, const juce::Colour &colour) override;
};

#endif
