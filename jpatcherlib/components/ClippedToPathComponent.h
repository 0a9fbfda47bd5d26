// A component that shows another component tree through a window of any shape. The content lives
// in a hidden holder component placed on the desktop with a peer of its own making, which has no
// native window and answers every window question with the visible clipped component's place,
// size, focus and repaints. The clipped component paints the holder clipped to its path,
// outlines the path with a grey rim 5 pixels wide, and feeds the mouse and wheel
// input it receives into the holder's peer, so the toolkit dispatches it inside the content as for
// a real window. Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_CLIPPED_TO_PATH_COMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_CLIPPED_TO_PATH_COMPONENT_H

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

class ClippedToPathComponent;

// The hidden holder of the content: a desktop component whose peer is a ClippedToPathPeer.
class PeerHolderComp : public juce::Component {
public:
    explicit PeerHolderComp(ClippedToPathComponent &owner);
    ~PeerHolderComp() override;

    // Wheel moves the content leaves unused go to the clipped component's parent.
    void mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel) override;
    juce::ComponentPeer *createNewPeer(int styleFlags, void *nativeWindowToAttachTo) override;

private:
    ClippedToPathComponent &owner;

    JUCE_DECLARE_NON_COPYABLE(PeerHolderComp)
};

// The holder's peer: no native window; positions, focus and repaints are the clipped component's.
class ClippedToPathPeer : public juce::ComponentPeer {
public:
    ClippedToPathPeer(juce::Component &holder, ClippedToPathComponent &owner);
    ~ClippedToPathPeer() override;

    void *getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String &) override {}
    void setBounds(const juce::Rectangle<int> &, bool) override {}
    juce::Rectangle<int> getBounds() const override;
    juce::Point<float> localToGlobal(juce::Point<float> relativePosition) override;
    juce::Point<float> globalToLocal(juce::Point<float> screenPosition) override;
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image &) override {}
    bool contains(juce::Point<int> localPos, bool trueIfInAChildWindow) const override;
    OptionalBorderSize getFrameSizeIfPresent() const override { return OptionalBorderSize{juce::BorderSize<int>()}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return true; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer *) override {}
    bool isFocused() const override;
    void grabFocus() override;
    void textInputRequired(juce::Point<int> position, juce::TextInputTarget &target) override;
    void repaint(const juce::Rectangle<int> &area) override;
    void performAnyPendingRepaintsNow() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }

private:
    ClippedToPathComponent &owner;
    // The toolkit's X11 peer, asked whether a point lies in its window, reads the screen place
    // of every visible desktop peer above it as if it were an X11 peer too (docs/popup-holder.md).
    // These zeroed bytes keep those reads inside this object, where they find a window at no
    // place that contains nothing (the contains call itself is this peer's own).
    [[maybe_unused]] unsigned char beyond[1024] = {};

    JUCE_DECLARE_NON_COPYABLE(ClippedToPathPeer)
};

class ClippedToPathComponent : public juce::Component {
public:
    ClippedToPathComponent();
    ~ClippedToPathComponent() override;

    // The path is in this component's own coordinates.
    void setClippingPath(const juce::Path &path);
    const juce::Path &getClippingPath() const { return clippingPath; }
    // Takes the current content out of the holder and shows the new one (not owned; none empties).
    void setContentComponent(juce::Component *component);
    juce::Component *getContentComponent() const { return content.getComponent(); }
    // The holder is a desktop component: code walking the desktop's components skips it this way.
    bool isComponentContentComponentOrHolderComponent(const juce::Component *component) const;
    PeerHolderComp *getHolderComponent() const { return holder.get(); }
    juce::ComponentPeer *getHolderPeer() const { return peer; }

    void mouseMove(const juce::MouseEvent &e) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics &g) override;
    void resized() override;

    // The rim's width, centred on the path.
    static constexpr float rimThickness = 5.f;
    // The input source type fed to the holder's peer: a source apart from the real mouse's, which
    // is still busy delivering the very event being forwarded.
    static constexpr auto forwardedSourceType = juce::MouseInputSource::InputSourceType::pen;

private:
    void forward(const juce::MouseEvent &e);

    std::unique_ptr<PeerHolderComp> holder;
    // Not owned, and its owner may delete it first.
    juce::Component::SafePointer<juce::Component> content;
    juce::Path clippingPath;
    juce::Path rim; // the path's outline stroked once per path, filled on every paint
    juce::RectangleList<int> coveredPixels; // where the content is painted, found once per path
    juce::ComponentPeer *peer = nullptr;

    JUCE_DECLARE_NON_COPYABLE(ClippedToPathComponent)
};

#endif
