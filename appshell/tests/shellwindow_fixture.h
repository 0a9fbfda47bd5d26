// What the shell window tests share: the first view of a window patcher, its top-level window,
// and the wait for it to show.
#ifndef NOX_APPSHELL_TESTS_SHELLWINDOW_FIXTURE_H
#define NOX_APPSHELL_TESTS_SHELLWINDOW_FIXTURE_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"

namespace shellwindow_test {

inline t_object *first_view(t_object *patcher)
{
    return patcher ? jpatcher_get_firstview(reinterpret_cast<t_jpatcher *>(patcher)) : nullptr;
}

// The top-level window holding the patcher's first view, or null.
inline juce::Component *window_of(t_object *patcher)
{
    t_object *v = first_view(patcher);
    t_object *holder = v ? pvtest::pv(v)->holder : nullptr;
    return holder && object_classname(holder) == gensym("jwind") ? reinterpret_cast<t_jwind *>(holder)->topwindow
                                                                  : nullptr;
}

// Waits until the patcher's window shows with a peer.
template <typename PatcherFn> bool wait_shown(PatcherFn patcher)
{
    return components_test::pumpUntil(
        [&] {
            juce::Component *w = window_of(patcher());
            return w && w->isShowing() && w->getPeer();
        },
        5000);
}

} // namespace shellwindow_test

#endif
