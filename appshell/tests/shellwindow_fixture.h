// What the shell window tests share: the first view of a window patcher, its top-level window,
// and the wait for it to show.
#ifndef NOX_APPSHELL_TESTS_SHELLWINDOW_FIXTURE_H
#define NOX_APPSHELL_TESTS_SHELLWINDOW_FIXTURE_H

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr_typed.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/reference_picture.h"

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

// The first component of type T inside c (c itself included), or null.
template <typename T> T *find_child(juce::Component *c)
{
    if (!c)
        return nullptr;
    if (auto *t = dynamic_cast<T *>(c))
        return t;
    for (juce::Component *child : c->getChildren())
        if (T *t = find_child<T>(child))
            return t;
    return nullptr;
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

// Shows the window (show answers whether it showed), closes it through its patcher with `nox`'s
// "quitting" set and then clear, and expects the start-up flag kept during the quit and cleared
// outside it.
template <typename ShowFn, typename PatcherFn, typename FlagFn>
void expect_closing_sets_startup_flag(ShowFn show, PatcherFn patcher, FlagFn flag)
{
    for (const char quitting : {1, 0}) {
        ASSERT_TRUE(show()) << int(quitting);
        object_attr_setchar(nox_get(), gensym("quitting"), quitting);
        object_method(patcher(), gensym("wclose"));
        components_test::pump(50);
        object_attr_setchar(nox_get(), gensym("quitting"), 0);
        EXPECT_EQ(flag(), quitting ? 1 : 0) << int(quitting);
    }
}

// The window's picture against the reference of that name in the tests' data folder.
inline void expect_window_picture(juce::Component *window, const std::string &name)
{
    ASSERT_NE(window, nullptr);
    components_test::pump(300);
    const juce::Image picture = window->createComponentSnapshot(window->getLocalBounds(), true, 1.f);
    const std::string here = __FILE__;
    expect_reference_picture(picture, here.substr(0, here.find_last_of('/')) + "/data/" + name);
}

} // namespace shellwindow_test

#endif
