// The colour swatch of a data view cell (editor kind 4): shows the cell's colour (three or four
// value atoms; three read as opaque) over a checkerboard, opens the colour selector on a click or
// Return, writes each colour the selector gives as four floats (one begin of change per gesture,
// one end on release or close), drags its colour out and takes "color" drag records dropped on it.
#ifndef NOX_JPATCHERLIB_COMPONENTS_COLORCUSTOMCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_COLORCUSTOMCOMPONENT_H

#include "core/graphics/jgraphics_types.h"
#include "jpatcherlib/components/DataTableComponent.h"

struct _colorproxy;

class ColorCustomComponent : public DataTableComponent, public juce::DragAndDropTarget {
public:
    ColorCustomComponent(DataViewComponent &owner, long options);
    ~ColorCustomComponent() override;

    void setState() override;
    bool returnKeyPressed() override;
    void paint(juce::Graphics &g) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;

    // ---- juce::DragAndDropTarget ----
    bool isInterestedInDragSource(const SourceDetails &details) override;
    void itemDragEnter(const SourceDetails &details) override;
    void itemDragExit(const SourceDetails &details) override;
    void itemDropped(const SourceDetails &details) override;

    // Opens the colour selector on the current colour.
    void openSelector();
    // The selector's report: 1 first change of a gesture, 2 a further change, 3 gesture ended, 4
    // the selector left this editor; a colour with 1 and 2.
    static void colorCallback(void *owner, long kind, t_jrgba *color);
    // Writes a colour to the cell (beginning a change when none is open) and repaints.
    void applyColor(const t_jrgba &c);
    // Ends the open change, if any.
    void notifyEnd();

    juce::Colour getColour() const { return colour; }
    bool isSelectorOpen() const { return selectorOpen; }
    bool isChangeBegun() const { return changeBegun; }
    bool isDragOver() const { return dragOver; }
    struct _colorproxy *getProxy() const { return proxy; }

private:
    juce::Colour colour;
    bool changeBegun = false;
    bool selectorOpen = false;
    bool dragOver = false;
    bool dragStarted = false;
    struct _colorproxy *proxy = nullptr;
};

#endif
