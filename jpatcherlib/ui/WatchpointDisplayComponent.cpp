// The watched message's bubble (see WatchpointDisplayComponent.h).
#include "jpatcherlib/ui/WatchpointDisplayComponent.h"

#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/wiretap.h"
#include "jpatcherlib/ui/PatchlineBadgeComponent.h"
#include "jpatcherlib/ui/PatchlineComponent.h"

WatchpointDisplayComponent::WatchpointDisplayComponent(PatchlineComponent *view) : cordView(view)
{
    setInterceptsMouseClicks(true, true);
    setUseActivityIndicator(true);
    setFadeTimes(0, 250);
    setMessageDuration(1500);
}

void WatchpointDisplayComponent::show()
{
    t_object *cord = cordView->getObject();
    t_object *tap = cord ? jpatchline_get_wiretap(cord) : nullptr;
    if (!tap)
        return;
    char *text = wiretap_lastmessagetext(reinterpret_cast<t_wiretap *>(tap));
    // A watchpoint that has seen nothing yet answers no text, or an empty one: nothing to show.
    if (!text || !*text) {
        if (text)
            sysmem_freeptr(text);
        return;
    }
    PatchlineBadgeComponent *badge = cordView->getBadge();
    if (badge) {
        // A temporary window that ignores key presses.
        if (!isOnDesktop())
            addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
        showAt(badge, juce::String::fromUTF8(text));
    }
    sysmem_freeptr(text);
}
