// The box view's quick-reference menu at an inlet. Main thread.
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/jbox_quickref.h"

void BoxComponent::showInletMenu(long inlet, bool option)
{
    if (boxGone || !boxObject)
        return;
    jbox_quickref_show(boxObject, view(), option ? 3 : 0, inlet);
}
