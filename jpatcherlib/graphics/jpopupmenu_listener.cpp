/*
 * Forwards each hover report from a shown popup menu to the callback stored on the shared
 * listener, handing its text over as UTF-8 bytes; when no callback is set, reports are dropped.
 */
#include "jpatcherlib/graphics/jpopupmenu_listener.h"

void JPopupMenuListener::mouseOverMenuItem(const juce::String &text, int itemid, bool isactive, bool isticked,
                                           bool isseparator, juce::Component *itemcomponent)
{
    if (!callback)
        return;
    callback(userdata, text.toRawUTF8(), itemid, isactive, isticked, isseparator, itemcomponent);
}

JPopupMenuListener *JPopupMenuListener::theListener()
{
    static JPopupMenuListener *s_listener = new JPopupMenuListener(); // lives for the process
    return s_listener;
}
