// Passes the mouse entering and leaving an in-cell editor's children on to the editor itself, so
// that hovering any part of an editor counts as hovering its cell.
#ifndef NOX_JPATCHERLIB_COMPONENTS_DATATABLEMOUSELISTENER_H
#define NOX_JPATCHERLIB_COMPONENTS_DATATABLEMOUSELISTENER_H

#include <juce_gui_basics/juce_gui_basics.h>

class DataTableComponent;

class DataTableMouseListener : public juce::MouseListener {
public:
    explicit DataTableMouseListener(DataTableComponent &editor) : editor(editor) {}
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;

private:
    DataTableComponent &editor;
};

#endif
