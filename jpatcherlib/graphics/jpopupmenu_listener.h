// The one listener shared by every popup menu: forwards "item under the mouse" reports to the
// hover callback a client installed around a show. Made on first need, never freed.
#ifndef NOX_JPATCHERLIB_GRAPHICS_JPOPUPMENU_LISTENER_H
#define NOX_JPATCHERLIB_GRAPHICS_JPOPUPMENU_LISTENER_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/graphics/jpopupmenu.h"

// What a popup menu calls when its highlighted item changes.
class JPopupMenuListenerBase {
public:
    virtual ~JPopupMenuListenerBase() = default;
    virtual void mouseOverMenuItem(const juce::String &text, int itemid, bool isactive, bool isticked,
                                   bool isseparator, juce::Component *itemcomponent) = 0;
};

class JPopupMenuListener : public JPopupMenuListenerBase {
public:
    ~JPopupMenuListener() override = default;
    void mouseOverMenuItem(const juce::String &text, int itemid, bool isactive, bool isticked, bool isseparator,
                           juce::Component *itemcomponent) override;

    // The shared listener, made on the first call.
    static JPopupMenuListener *theListener();

    t_jpopupmenu_itemcallback callback = nullptr;
    void *userdata = nullptr;
};

#endif
