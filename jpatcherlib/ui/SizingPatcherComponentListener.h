// The canvas listener that corrects box moves and sizes made with the sizing handles: the dragged
// edges, or the moving boxes, snap to the edges and centres of nearby boxes (within 5 units) or to
// the grid, by the view's "snaptoobjects" and "gridsnap" (the command key inverts the choice), thin
// blue guides show what was snapped to, and a readout of the change shows in a bubble
// ("layoutbubbles" on) or in the clue window. Registered by every canvas, deleted with it. Main
// thread.
#ifndef NOX_JPATCHERLIB_UI_SIZING_PATCHER_COMPONENT_LISTENER_H
#define NOX_JPATCHERLIB_UI_SIZING_PATCHER_COMPONENT_LISTENER_H

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/components/MyBubbleMessageComponent.h"
#include "jpatcherlib/ui/PatcherComponentListener.h"

class AlignmentGuideComponent;
struct _jpatcher;

class SizingPatcherComponentListener : public PatcherComponentListener, public juce::Timer {
public:
    // Edges passed to snapBoxes.
    enum Edges { LeftEdge = 1, TopEdge = 2, RightEdge = 4, BottomEdge = 8, WholeBox = 16 };

    explicit SizingPatcherComponentListener(PatcherComponent *canvas);
    ~SizingPatcherComponentListener() override;

    void freeingPatcherComponent(PatcherComponent *) override { delete this; }
    void moveBoxBegin(PatcherComponent *c, bool notify) override;
    void sizeBoxBegin(PatcherComponent *c, bool notify) override;
    void movedBox(PatcherComponent *c) override;
    void sizedBox(PatcherComponent *c) override;
    void moveBoxEnd(PatcherComponent *c) override;
    void sizeBoxEnd(PatcherComponent *c) override;
    void timerCallback() override { stopTimer(); }

    // Snaps the primary box's moving edges (or the whole box) and applies the same correction to
    // every box given.
    void snapBoxes(PatcherComponent *c, long count, t_atom *boxes, t_object *primary, int edges);
    // The boxes whose rectangle of the mode meets the box's grown by 10 on every side, the box
    // itself included; the caller frees the atoms.
    static void getNearBoxes(struct _jpatcher *p, bool presentation, t_object *box, long *count, t_atom **boxes);
    void makeAssistanceComponent();
    void freeAssistanceComponent();
    void showAt(PatcherComponent *c, const t_rect *span, const char *text);
    void freeAlignmentGuides(bool fade);

    // The readouts: a size of several boxes, of one box (named; its new size, and with growboth
    // both changes), a move with or without the Δ glyph.
    static juce::String sizeReadout(long count, bool growboth, const char *name, int dw, int dh, int w, int h);
    static juce::String moveReadout(long count, bool delta, const char *name, int dx, int dy, int x, int y);

    MyBubbleMessageComponent *getBubble() const { return layoutBubble.getComponent(); }
    AlignmentGuideComponent *getGuideX() const { return guideX; }
    AlignmentGuideComponent *getGuideY() const { return guideY; }

private:
    // In the bubble pointing at the span when there is one, else in the clue window.
    void showReadout(PatcherComponent *c, const t_rect &span, const juce::String &text, const char *headline);

    // The boxes snapping looks at in one step: those in view that are not in motion (in the
    // order of the canvas's box views), with their rectangles as read.
    struct StillBoxes {
        std::vector<t_atom> atoms;
        std::vector<t_rect> rects;
    };
    // Read from every box view of the canvas, or kept from the previous step of the same gesture
    // when nothing it depends on changed: the canvas's count of changes to boxes standing still,
    // the rectangle's kind, the visible rectangle and the boxes in motion (`moving`, sorted).
    const StillBoxes &stillBoxesInView(PatcherComponent *c, t_symbol *which, const t_rect &visible,
                                       const std::vector<void *> &moving, bool keep);

    StillBoxes still;
    struct StillKey {
        bool valid = false;
        const PatcherComponent *canvas = nullptr;
        unsigned long generation = 0;
        t_symbol *which = nullptr;
        t_rect visible = {0., 0., 0., 0.};
        std::vector<void *> moving;
    } stillKey;

    juce::Component::SafePointer<MyBubbleMessageComponent> layoutBubble;
    PatcherComponent *canvas;
    bool notify = false;
    bool deltaGlyph = true; // whether the system font has Δ, asked once per move
    AlignmentGuideComponent *guideX = nullptr; // the vertical guide
    AlignmentGuideComponent *guideY = nullptr; // the horizontal guide
};

#endif
