// The component a bpatcher box puts into each parent view's box layer: a second patcher view of
// the embedded patcher, shown as this component's child, scrolled to the box's offset, zoomed as
// the parent view, with the box deciding which clicks reach the inner patcher and, in module mode,
// the module frame drawn over it. Main thread; the bpatcher model drives it through
// JBPatcherComponent.
#ifndef NOX_JPATCHERLIB_UI_BPATCHER_COMPONENT_H
#define NOX_JPATCHERLIB_UI_BPATCHER_COMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/model/jbpatcher.h"

class PatcherComponent;

class BPatcherComponent : public juce::Component, public JBPatcherComponent {
public:
    // Band sizes of the module frame: top and bottom, left and right.
    static constexpr int kModuleBand = 18;
    static constexpr int kModuleSide = 6;

    // No embedded view until attachToPatcher; the box and the parent view are not owned.
    BPatcherComponent(t_jbpatcher *box, t_object *parentView);
    // Frees the embedded view (attachToPatcher with null).
    ~BPatcherComponent() override;

    // Replaces the embedded view by one of the patcher (null: none).
    void attachToPatcher(t_object *patcher) override;
    // Scrolls the embedded view so that the canvas point (-x, -y) is at this component's top-left.
    void updateOffset(double x, double y) override;
    // The embedded view takes the zoom factor, then the offset is applied again.
    void zoomTo(double zoom) override;
    t_object *innerView() const override { return embeddedView; }
    void *toolkitComponent() override { return static_cast<juce::Component *>(this); }

    bool hitTest(int x, int y) override;
    void paint(juce::Graphics &) override {}
    void paintOverChildren(juce::Graphics &g) override;
    // Lays the embedded canvas out over this component (inset by the module frame in module
    // mode), keeping its scroll position. Also the box's notice that its borders changed.
    void resized() override;

    void drawExpander(juce::Graphics &g, bool open, bool hover);
    void drawDeleter(juce::Graphics &g, bool hover);
    void drawModuleContent(juce::Graphics &g);

    t_jbpatcher *getBox() const { return box; }
    t_object *getParentView() const { return parentView; }
    // The embedded view's canvas, or null.
    PatcherComponent *getEmbeddedCanvas() const;

    // The three hooks of the bpatcher model that the interface layer installs at start-up: the
    // component factory, the cursor of drag-scrolling (kind 7 the scrolling hand, else the arrow)
    // and the holder's host (moves an inner view's canvas into its BPatcherComponent, or out).
    static JBPatcherComponent *makeComponent(t_jbpatcher *box, t_object *parentView);
    static void setDragCursor(t_object *view, long kind);
    static void hostComponent(void *host, void *component, long show);
    // Installs the three hooks (false: removes them).
    static void installHooks(bool install = true);

private:
    t_jbpatcher *box;
    t_object *embeddedView = nullptr;
    t_object *parentView;
};

#endif
