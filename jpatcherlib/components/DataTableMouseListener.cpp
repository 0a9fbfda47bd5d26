// The editor's listener on its children: their enter and exit become the editor's.
#include "jpatcherlib/components/DataTableMouseListener.h"

#include "jpatcherlib/components/DataTableComponent.h"

void DataTableMouseListener::mouseEnter(const juce::MouseEvent &e)
{
    // The editor hears its own events directly; only its children's are passed on.
    if (e.eventComponent != &editor)
        editor.mouseEnter(e.getEventRelativeTo(&editor));
}

void DataTableMouseListener::mouseExit(const juce::MouseEvent &e)
{
    if (e.eventComponent != &editor)
        editor.mouseExit(e.getEventRelativeTo(&editor));
}
