// The drop target of drags inside the application, base of the box view and of the canvas. The
// toolkit hands it the drag's description; it finds the live drag and sends the receiver object
// (a box, a patcher) "acceptsdrag", "dragenter", "dragmove", "dragexit" and "dragdrop" with the
// drag and the patcher view; a description that names no live drag makes every operation do
// nothing. Main thread.
#ifndef NOX_JPATCHERLIB_UI_JDRAG_RECIPIENT_H
#define NOX_JPATCHERLIB_UI_JDRAG_RECIPIENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"

class DragRecipient : public juce::DragAndDropTarget {
public:
    ~DragRecipient() override = default;

    // The live drag named by the description, or null; reads the receiver and the reference.
    t_object *getDrag(const juce::String &description);

    // Empties the drag's actions and asks the receiver's "acceptsdrag" (drag, view), which adds
    // actions: interested when it answers non-zero. Never for a receiver without "acceptsdrag".
    virtual bool isInterestedInDragSource(const juce::String &description, juce::Component *source);
    virtual void itemDragEnter(const juce::String &description, juce::Component *source, int x, int y);
    // With actions: "dragmove", then the hint of the action a drop would take in the clue window.
    virtual void itemDragMove(const juce::String &description, juce::Component *source, int x, int y);
    // "dragexit" (drag, view, source, 0, 0); the clue window is cleared.
    virtual void itemDragExit(const juce::String &description, juce::Component *source);
    // Stores the recipient component's screen point of (x, y) as the drag's global point when a
    // recipient component is set, then "dragdrop" (drag, view, source, x, y).
    virtual void itemDropped(const juce::String &description, juce::Component *source, int x, int y);
    bool shouldDrawDragImageWhenOver() override { return true; }
    virtual t_object *getDragReceiver() { return nullptr; }
    virtual t_object *getDragReference() { return nullptr; }
    void setRecipientComponent(juce::Component *c) { recipientComponent = c; }

    // The toolkit's calls, passed to the operations above.
    bool isInterestedInDragSource(const SourceDetails &d) override;
    void itemDragEnter(const SourceDetails &d) override;
    void itemDragMove(const SourceDetails &d) override;
    void itemDragExit(const SourceDetails &d) override;
    void itemDropped(const SourceDetails &d) override;

protected:
    // The class name the hint names the receiver by ("patcher" for a patcher).
    virtual const char *getDragReceiverName();
    t_object *receiverObject = nullptr;
    t_object *viewObject = nullptr;
    juce::Component::SafePointer<juce::Component> recipientComponent;

private:
    // Sends one of the hover and drop messages with (drag, view, source, x, y).
    void sendDragMessage(const char *selector, t_object *drag, juce::Component *source, double x, double y);
};

// The text the hint shows for a drag with `count` actions: the action a drop takes, or the note
// that a menu will appear.
juce::String jdrag_hinttext(t_object *drag, bool option);

#endif
