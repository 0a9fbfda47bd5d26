#include "jpatcherlib/graphics/desktopuitimer.h"

#include "core/kernel/method.h"
#include "jpatcherlib/graphics/desktopuicomponent.h"

void DesktopUITimer::timerCallback()
{
    if (!component) { // the component went first; nothing to report to
        stopTimer();
        return;
    }
    object_method(component->owner, selector, reinterpret_cast<t_jdesktopui *>(component), this, data);
}
