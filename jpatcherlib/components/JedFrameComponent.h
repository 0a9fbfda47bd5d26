// The content of a text editor window: the find bar at the top (shown on request), the code
// editor with its gutter and annotations in the middle, and the status line at the bottom: the
// line under the pointer, the caret's line, and the owner's error status, which a click turns
// into "selectline" for the line it names. The owner is reached only by message. Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_JEDFRAMECOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_JEDFRAMECOMPONENT_H

#include <memory>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/components/FindComponent.h"
#include "jpatcherlib/components/JedTextEditor.h"

class JedLineComponent : public juce::Component, public juce::ChangeListener {
public:
    JedLineComponent(t_object *owner, JedTextEditor *editor);

    // Reads the caret's line; true when it differs from the one kept (which it then replaces).
    bool getCaretPosition();
    // The owner's answer to "geterrorstatus", or empty.
    juce::String getErrorStatus() const;
    // The room the status takes at the right: its width in the status font plus 15, or the whole
    // width when that is more than half of it.
    float errorStatusWidth(const juce::String &status) const;
    // Whether the event is over a status that names a line.
    bool mouseOverErrorStatus(const juce::MouseEvent &) const;
    // Sends "selectline" with the number after "line " in the status, when there is one.
    void selectErrorStatusLine();
    // The left text: "Cursor Line: n   Insertion Point Line: m", each part while its line is known.
    juce::String lineText() const { return lineText(hoverLine, caretLine); }
    static juce::String lineText(int hoverLine, int caretLine);

    int getHoverLine() const { return hoverLine; }
    int getCaretLine() const { return caretLine; }
    bool isOverStatus() const { return overStatus; }

    void mouseMove(const juce::MouseEvent &) override;
    void mouseExit(const juce::MouseEvent &) override;
    void mouseUp(const juce::MouseEvent &) override;
    void paint(juce::Graphics &) override;
    void changeListenerCallback(juce::ChangeBroadcaster *) override;

    static juce::Font statusFont();

private:
    t_object *owner;
    JedTextEditor *editor;
    int hoverLine = -1;
    int caretLine = -1;
    bool overStatus = false;
};

class JedFrameComponent : public juce::Component, private juce::ComponentListener {
public:
    explicit JedFrameComponent(t_object *owner);
    ~JedFrameComponent() override;

    // Makes the editor, the find bar and the status line; the owner calls it again (after
    // deleteEditorComponents) when the syntax changes.
    void makeEditorComponents();
    void deleteEditorComponents();

    JedTextEditor *getEditor() const { return editor.get(); }
    FindComponent *getFindBar() const { return findBar.get(); }
    JedLineComponent *getStatusLine() const { return statusLine.get(); }

    void resized() override;

private:
    // The find bar shown or hidden: the frame lays itself out again.
    void componentVisibilityChanged(juce::Component &) override { resized(); }

    t_object *owner;
    std::unique_ptr<JedTextEditor> editor;
    std::unique_ptr<FindComponent> findBar;
    std::unique_ptr<JedLineComponent> statusLine;

    JUCE_DECLARE_NON_COPYABLE(JedFrameComponent)
};

#endif
