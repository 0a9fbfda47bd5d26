// The set-up the window tests of data view boxes share: the toolkit side they start and stop
// around each test, a patcher view shown locked in a window, and the data view component of a box
// in it.
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_DATAVIEW_WINDOW_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_DATAVIEW_WINDOW_H

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr_typed.h"
#include "jpatcherlib/components/DataTableComponent.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/model/patcher_test_classes.h"

namespace dataview_window {

// After the display is open: the look-and-feel, the data view and drag classes, then the test's
// own `classes`, then the data view's components and cell editors.
inline void start(const std::function<void()> &classes = {})
{
    noxlookandfeel_install();
    jdataview_initclass();
    jdrag_initclass();
    if (classes)
        classes();
    DataViewComponent::installFactory();
    DataTableComponent::registerEditors();
}

// Undoes start() once the test's windows are gone, and closes the display that `gui` holds. A
// test skipped before its display opened has nothing to undo.
inline void stop(std::unique_ptr<juce::ScopedJuceInitialiser_GUI> &gui)
{
    if (gui) {
        DataTableComponent::registerEditors(false);
        DataViewComponent::installFactory(false);
        components_test::pump(20);
        noxlookandfeel_uninstall();
    }
    gui.reset();
}

// The view locked and shown in a desktop window at (x, y), w by h, with the deferred work of
// its making done; the window lives as long as the answer.
inline std::unique_ptr<juce::Component> show_locked(t_object *v, int x, int y, int w, int h)
{
    object_attr_setlong(v, gensym("locked"), 1);
    auto shown = pvtest::window_showing(v, x, y, w, h);
    nox_test_run_low();
    components_test::pump(200);
    return shown;
}

// The data view component of `box` in the view, or null when it has none.
inline DataViewComponent *component_of(t_object *v, t_object *box)
{
    BoxComponent *b = pvtest::boxview(v, box);
    return b ? dynamic_cast<DataViewComponent *>(b->getContainedComponent()) : nullptr;
}

} // namespace dataview_window

#endif
