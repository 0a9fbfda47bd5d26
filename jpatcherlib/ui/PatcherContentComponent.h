// The component a canvas's viewport scrolls: it paints the patcher's background and the drop
// highlight, passes the mouse and the keys to the canvas and chooses the next keyboard focus
// among the boxes (PatcherKeyboardFocusTraverser). It holds the world. Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHER_CONTENT_COMPONENT_H
#define NOX_JPATCHERLIB_UI_PATCHER_CONTENT_COMPONENT_H

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherComponent;

class PatcherContentComponent : public juce::Component {
public:
    explicit PatcherContentComponent(PatcherComponent *owner);
    ~PatcherContentComponent() override;

    void mouseMove(const juce::MouseEvent &e) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void mouseDoubleClick(const juce::MouseEvent &e) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    // Fills with the patcher's background colour, unless the window behind shows the same colour
    // already (its holder paints the background and its associated object has that "bgcolor"),
    // except while the canvas takes a snapshot.
    void paint(juce::Graphics &g) override;
    // The drop highlight while a drag is active over the canvas.
    void paintOverChildren(juce::Graphics &g) override;
    bool keyPressed(const juce::KeyPress &key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void focusGained(FocusChangeType) override {}
    void focusLost(FocusChangeType) override {}

    PatcherComponent *getPatcherComponent() const { return canvas; }

private:
    PatcherComponent *canvas;
};

#endif
