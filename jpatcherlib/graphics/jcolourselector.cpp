// The colour selector: construction, layout, painting, colour state and the button row.
#include "jpatcherlib/graphics/jcolourselector.h"

#include <cstring>

#include "core/files/filedialog.h"
#include "core/files/translation.h"
#include "core/files/path.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/swatches.h"

namespace {

// Shared by every selector: a new selector starts in this mode, and each call to setDisplayMode
// overwrites it. The start value 2 shows the slider text as fractions 0-1.
int s_lastDisplayMode = 2;
// Used as the one type filter in both the save and load dialogs, and as the type chosen by default
// when saving.
constexpr uint32_t kJsonType = 0x4A534F4E; // 'JSON'

} // namespace

int JColourSelector::getLastDisplayMode() { return s_lastDisplayMode; }
// Clamps to 1-3, so 0 becomes 1 and 7 becomes 3. Selectors that already exist keep their own mode.
void JColourSelector::setLastDisplayMode(int mode) { s_lastDisplayMode = juce::jlimit(1, 3, mode); }

// The selector starts as opaque white, in the last chosen display mode, and builds only the
// children its flag bits ask for.
JColourSelector::JColourSelector(int f, int edgeGap, int markerGap)
    : flags(f), edge(edgeGap), colour(juce::Colours::white), displayMode(s_lastDisplayMode)
{
    // Fills h, s and v before the views that hold references to them are made, so the first update
    // places the markers for white (saturation 0, value 1).
    colour.getHSB(h, s, v);
    if (flags & showSliders) {
        static const char *const names[4] = {"red", "green", "blue", "alpha"};
        for (int i = 0; i < 4; i++) {
            // The translated name is also the label that paint draws to the left of the slider.
            sliders[i] = new JColourComponentSlider(*this, str_tr(names[i]));
            addAndMakeVisible(sliders[i]);
            sliders[i]->addListener(this);
        }
        // All four sliders are always made, but without showAlpha the alpha one stays hidden and
        // numSliders counts only three, so the layout skips it.
        sliders[3]->setVisible((flags & showAlpha) != 0);
    }
    if (flags & showColourspace) {
        // Both views are given references to this selector's h, s and v, so they read the current
        // values without copying them.
        children[colourSpace] = new JColourSpaceView(*this, h, s, v, markerGap);
        children[hueStrip] = new JHueSelectorComp(*this, h, s, v, markerGap);
        addAndMakeVisible(children[colourSpace]);
        addAndMakeVisible(children[hueStrip]);
    }
    if (flags & showButtons) {
        // The ids run 1-6 in this order: three number modes, store, load and save. getButton and
        // buttonClicked depend on that order.
        const char *labels[6] = {"0-255", "0-1", "hex", str_tr("store"), str_tr("load"), str_tr("save")};
        for (int i = 0; i < 6; i++) {
            auto *b = new ColourTextButton(labels[i], i + 1);
            // The three mode buttons and store toggle when clicked; load and save act only on the
            // click.
            b->setClickingTogglesState(i < 4);
            b->addListener(this);
            addAndMakeVisible(b);
            children[firstButton + i] = b;
        }
        // displayMode is always 1-3, so the button exists. The synchronous notification runs
        // buttonClicked, which unsets the other mode buttons and applies the mode.
        getButton(displayMode)->setToggleState(true, juce::sendNotificationSync);
    }
    if (flags & showColourAtTop) {
        children[preview] = new ColourDisplayComp(*this);
        addAndMakeVisible(children[preview]);
    }
    // Puts the starting colour into the sliders and markers.
    update();
}

JColourSelector::~JColourSelector()
{
    // Sends any change message still queued to the listeners before the children are deleted.
    dispatchPendingMessages();
    // All children are owned raw pointers and are deleted here: swatches first, then the other
    // children, then the sliders. Each slot is set to null.
    for (auto *sw : swatchComponents)
        delete sw;
    swatchComponents.clear();
    for (auto *&c : children) {
        delete c;
        c = nullptr;
    }
    for (auto *&sl : sliders) {
        delete sl;
        sl = nullptr;
    }
}

// Ids 1-6 map to children slots 0-5. An id outside that range gives null, and so does any id when
// the buttons were not made.
ColourTextButton *JColourSelector::getButton(int id) const
{
    if (id < 1 || id > 6)
        return nullptr;
    return static_cast<ColourTextButton *>(children[firstButton + id - 1]);
}

// ---- colour state --------------------------------------------------------------------------------

juce::Colour JColourSelector::getCurrentColour() const
{
    // Without showAlpha the colour is always reported as fully opaque, whatever alpha setHue or
    // setSV carried over.
    return (flags & showAlpha) ? colour : colour.withAlpha(static_cast<juce::uint8>(255));
}

// A non-zero quiet value suppresses exactly one change message. An unchanged colour returns before
// the flag is set, so no stale silent flag is left behind.
void JColourSelector::setCurrentColour(juce::Colour c, int quiet)
{
    // Alpha is forced before the comparison, so without showAlpha a colour that differs only in
    // alpha counts as unchanged.
    if (!(flags & showAlpha))
        c = c.withAlpha(static_cast<juce::uint8>(255));
    if (c == colour)
        return;
    colour = c;
    colour.getHSB(h, s, v);
    silent = static_cast<char>(quiet);
    update();
}

void JColourSelector::setHue(float hue)
{
    // Clamped so that a drag past either end of the hue strip gives 0 or 1.
    hue = juce::jlimit(0.0f, 1.0f, hue);
    if (hue == h)
        return;
    h = hue;
    // Rebuilds the colour from HSV while keeping saturation, value and the current alpha.
    colour = juce::Colour(h, s, v, colour.getFloatAlpha());
    update();
}

void JColourSelector::setSV(float sat, float val)
{
    sat = juce::jlimit(0.0f, 1.0f, sat);
    val = juce::jlimit(0.0f, 1.0f, val);
    if (sat == s && val == v)
        return;
    s = sat;
    v = val;
    colour = juce::Colour(h, s, v, colour.getFloatAlpha());
    update();
}

// Re-derives h, s and v from the colour without updating the children or broadcasting.
void JColourSelector::updateHSV() { colour.getHSB(h, s, v); }

// Refreshes the sliders first, then the markers, then the preview, and broadcasts last.
void JColourSelector::update()
{
    if (sliders[0]) {
        // Set without notification: each echo would otherwise mix the new byte with old ones.
        sliders[0]->setValue(colour.getRed(), juce::dontSendNotification);
        sliders[1]->setValue(colour.getGreen(), juce::dontSendNotification);
        sliders[2]->setValue(colour.getBlue(), juce::dontSendNotification);
        sliders[3]->setValue(colour.getAlpha(), juce::dontSendNotification);
    }
    if (children[colourSpace]) {
        static_cast<JColourSpaceView *>(children[colourSpace])->updateIfNeeded();
        static_cast<JHueSelectorComp *>(children[hueStrip])->updateMarker();
    }
    if (flags & showColourAtTop) {
        // Repaints only the band from the edge gap down to topSpace, which resized computed for
        // the preview.
        repaint(0, edge, getWidth(), topSpace - edge);
        if (children[preview])
            children[preview]->repaint();
    }
    // The silent flag is used up by one update, so the next change broadcasts again.
    if (!silent)
        sendChangeMessage();
    else
        silent = 0;
}

// Any slider change rebuilds the whole colour from all four sliders.
void JColourSelector::sliderValueChanged(juce::Slider *)
{
    if (!sliders[0])
        return;
    // Rounds and clamps each slider to a byte; for example, 127.6 becomes 128 and 300 becomes 255.
    auto byte = [](juce::Slider *sl) { return static_cast<juce::uint8>(juce::jlimit(0, 255, juce::roundToInt(sl->getValue()))); };
    // Passes 0 for quiet, so a change made with a slider is always broadcast.
    setCurrentColour(juce::Colour(byte(sliders[0]), byte(sliders[1]), byte(sliders[2]), byte(sliders[3])), 0);
}

// ---- display mode and storing ---------------------------------------------------------------------

void JColourSelector::updateSlidersText()
{
    // The hidden alpha slider is skipped.
    for (auto *sl : sliders)
        if (sl && sl->isVisible())
            sl->updateText();
}

void JColourSelector::setDisplayMode(int mode)
{
    displayMode = juce::jlimit(1, 3, mode);
    // Recorded so that the next selector opens in the same mode. Other open selectors are not
    // changed.
    s_lastDisplayMode = displayMode;
    updateSlidersText();
}

void JColourSelector::turnOffStoringMode()
{
    storing = 0;
    // The synchronous notification runs buttonClicked for button 4, which sees the toggle off,
    // keeps storing at 0 and repaints.
    if (auto *b = getButton(4))
        b->setToggleState(false, juce::sendNotificationSync);
}

void JColourSelector::buttonClicked(juce::Button *button)
{
    // Only ColourTextButtons are handled; any other button is ignored.
    auto *b = dynamic_cast<ColourTextButton *>(button);
    if (!b)
        return;
    const int id = b->getId();
    // The toolkit flips the toggle before this runs, so a mode button found off means its already
    // active mode was clicked again.
    if (id >= 1 && id <= 3) {
        if (!b->getToggleState()) {
            // One mode is always chosen: clicking the active one keeps it.
            b->setToggleState(true, juce::dontSendNotification);
            return;
        }
        // The three mode buttons are kept mutually exclusive here, without sending notifications
        // for the others.
        for (int other = 1; other <= 3; other++)
            if (other != id)
                getButton(other)->setToggleState(false, juce::dontSendNotification);
        setDisplayMode(id);
    } else if (id == 4) {
        // The store mode follows the store button's toggle state.
        storing = b->getToggleState() ? 1 : 0;
        if (!storing)
            repaint();
    } else if (id == 5) {
        loadFile();
    } else if (id == 6) {
        saveFile();
    }
}

// ---- swatch files -----------------------------------------------------------------------------------

void JColourSelector::saveFile()
{
    char name[MAX_PATH_CHARS] = SWATCHES_UNTITLED;
    short path = 0;
    uint32_t type = kJsonType, types[1] = {kJsonType};
    // A non-zero answer means the dialog was cancelled, and then nothing is written.
    if (saveasdialog_extended(name, &path, &type, types, 1) != 0)
        return;
    swatches_write(name, path);
}

void JColourSelector::loadFile()
{
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    uint32_t type = 0, types[1] = {kJsonType};
    // A non-zero answer means the dialog was cancelled, and the swatches are left as they were.
    if (open_dialog(name, &path, &type, types, 1) != 0)
        return;
    swatches_read(name, path);
    // Changed whatever the read answered, so the list in use is written at shut-down.
    swatches_setchanged();
    // Broadcasts a change message even though the current colour is unchanged. The repaints show
    // the colours that were read into the swatches.
    update();
    repaint();
    for (auto *sw : swatchComponents)
        sw->repaint();
}

// ---- layout and painting ------------------------------------------------------------------------

void JColourSelector::resized()
{
    // Stacks, from the top: the preview band, the colour square with the hue strip, the sliders,
    // the button row and the swatch grid. For example, with W 300, H 420, E 4, 56 swatches and 4
    // sliders: swatchSpace is 162, sliderSpace 92, topSpace 38, and the square is 247 by 100 at y
    // 38.
    const int W = getWidth(), H = getHeight(), E = edge, N = getNumSwatches(), S = numSliders();
    // One 22-pixel row per 8 swatches, rounded up (56 swatches give 7 rows), plus two edge gaps.
    const int swatchSpace = N > 0 ? 22 * ((N + 7) / 8) + 2 * E : 0;
    // At most 30% of the height, and never more than 22 pixels per slider plus one edge gap.
    const int sliderSpace = (flags & showSliders) ? juce::jmin(juce::roundToInt(H * 0.3), 22 * S + E) : 0;
    const int buttonSpace = (flags & showButtons) ? E + 20 : 0;
    // Without the preview the top band is only the edge gap. update uses this value for its
    // repaint band.
    topSpace = (flags & showColourAtTop) ? juce::jmin(juce::roundToInt(H * 0.2), 2 * E + 30) : E;
    int y = topSpace;
    if (flags & showColourspace) {
        const int hueWidth = juce::jmin(juce::roundToInt(W * 0.15), 50);
        const int sqW = W - hueWidth - 4 - E;
        const int sqH = H - swatchSpace - sliderSpace - buttonSpace - topSpace - E;
        children[colourSpace]->setBounds(E, topSpace, sqW, sqH);
        const int stripX = E + sqW + 4;
        children[hueStrip]->setBounds(stripX, topSpace, W - E - stripX, sqH);
        // Puts the sliders directly below the square: in the example, 420-162-92-24-4 = 138, which
        // is 38 + 100.
        y = H - swatchSpace - sliderSpace - buttonSpace - E;
    }
    if (flags & showSliders) {
        // Integer division: 92/4 gives 23 pixels per slider. The result is never below 4.
        const int sliderHeight = juce::jmax(4, sliderSpace / S);
        for (int i = 0; i < S; i++) {
            // Sliders start at 20% of the width, which leaves room for the labels that paint draws
            // to their left.
            sliders[i]->setBounds(juce::roundToInt(W * 0.2), y, juce::roundToInt(W * 0.72), sliderHeight - 2);
            y += sliderHeight;
        }
    }
    if (flags & showButtons) {
        static const int widths[6] = {47, 37, 37, 47, 47, 47};
        // The mode buttons sit on the left. Store, load and save are right-aligned, 50 pixels
        // apart.
        const int xs[6] = {2 * E, 2 * E + 50, 2 * E + 90, W - 2 * E - 150, W - 2 * E - 100, W - 2 * E - 50};
        for (int i = 0; i < 6; i++)
            children[firstButton + i]->setBounds(xs[i], y + E, widths[i], 20);
        y += 2 * E + 20;
    }
    if (flags & showColourAtTop)
        children[preview]->setBounds(2 * E, 2 * E, W - 4 * E, topSpace - 4 * E);
    if (N > 0) {
        // The swatch components are rebuilt only when the count differs; otherwise the existing
        // ones are just moved.
        if (swatchComponents.size() != N) {
            for (int i = swatchComponents.size(); --i >= 0;) {
                removeChildComponent(swatchComponents[i]);
                delete swatchComponents[i];
            }
            swatchComponents.clear();
            for (int i = 0; i < N; i++) {
                auto *sw = new SwatchComponent(*this, i);
                swatchComponents.add(sw);
                addAndMakeVisible(sw);
            }
        }
        // Eight columns share the width less 16 pixels, starting at x 8. In the example each
        // column is (300-16)/8 = 35 pixels, with each swatch inset by 2.
        const int swatchWidth = (W - 16) / 8;
        y += E;
        int x = 8;
        for (int i = 0; i < N; i++) {
            swatchComponents[i]->setBounds(x + 2, y + 2, swatchWidth - 4, 18);
            // After every eighth swatch the next one starts a new row, 22 pixels lower.
            if ((i % 8) == 7) {
                x = 8;
                y += 22;
            } else {
                x += swatchWidth;
            }
        }
    }
}

void JColourSelector::paint(juce::Graphics &g)
{
    // Each label is drawn right-aligned and ends 8 pixels left of its slider.
    g.fillAll(juce::Colour::greyLevel(0.9f));
    if (flags & showSliders) {
        g.setColour(juce::Colours::black);
        g.setFont(juce::Font("Arial", 11.0f, juce::Font::plain));
        for (auto *sl : sliders) {
            if (sl && sl->isVisible())
                g.drawText(sl->getName() + ":", 0, sl->getY(), sl->getX() - 8, sl->getHeight(),
                           juce::Justification::centredRight, true);
        }
    }
    // The border is drawn only outside box mode.
    if (!boxMode) {
        g.setColour(juce::Colours::black);
        g.drawRect(getLocalBounds(), 1);
    }
}

// ---- mouse, keyboard, focus and modal use -------------------------------------------------------

void JColourSelector::mouseDown(const juce::MouseEvent &)
{
    // The start position is recorded so that a drag moves the whole selector by the distance from
    // the drag's start point.
    dragX = getX();
    dragY = getY();
}

void JColourSelector::mouseDrag(const juce::MouseEvent &e)
{
    if (!boxMode)
        setTopLeftPosition(dragX + e.getDistanceFromDragStartX(), dragY + e.getDistanceFromDragStartY());
}

bool JColourSelector::keyPressed(const juce::KeyPress &key)
{
    // Return ends the modal state in the same way as clicking outside the selector.
    if (key == juce::KeyPress::returnKey) {
        inputAttemptWhenModal();
        return true;
    }
    return false;
}

void JColourSelector::focusLost(FocusChangeType)
{
    auto *now = juce::Component::getCurrentlyFocusedComponent();
    // Focus that moves to this selector or one of its children, such as a slider's text box, keeps
    // it open. Focus that moves anywhere else closes it.
    if (now != this && !isParentOf(now))
        inputAttemptWhenModal();
}

void JColourSelector::inputAttemptWhenModal()
{
    // The toolkit has no flag to ignore the modal exit event: leaving the modal state is all.
    if (isCurrentlyModal(false))
        exitModalState(0);
}

// A null component does nothing.
void JColourSelector::showAt(juce::Component *c)
{
    if (!c)
        return;
    const auto near = c->getScreenBounds();
    t_rect nearRect = {static_cast<double>(near.getX()), static_cast<double>(near.getY()),
                       static_cast<double>(near.getWidth()), static_cast<double>(near.getHeight())};
    t_rect inside = {0, 0, 0, 0};
    // The display that holds the component's top-left corner limits where the selector may be
    // placed.
    jmonitor_getdisplayrect_forpoint(0, &inside, nearRect.x, nearRect.y);
    t_rect placed = {0, 0, static_cast<double>(getWidth()), static_cast<double>(getHeight())};
    jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(&placed, &nearRect, &inside);
    setTopLeftPosition(juce::roundToInt(placed.x), juce::roundToInt(placed.y));
    addToDesktop(juce::ComponentPeer::windowHasDropShadow);
    setVisible(true);
    // Where modal loops are permitted, the loop blocks until exitModalState runs; otherwise showAt
    // returns at once.
    enterModalState(true);
#if JUCE_MODAL_LOOPS_PERMITTED
    runModalLoop();
#endif
}
