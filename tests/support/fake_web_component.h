// A web view box component for tests without a display: a plain toolkit component with a
// FakeWebEngine, made by the view factory the tests install (fake_web_component_install). Every
// component made is listed, in order, until it is deleted.
#ifndef NOX_TESTS_SUPPORT_FAKE_WEB_COMPONENT_H
#define NOX_TESTS_SUPPORT_FAKE_WEB_COMPONENT_H

#include <algorithm>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/browsers/web/jweb.h"
#include "tests/support/fake_web_engine.h"

class FakeWebComponent : public juce::Component, public JwebView {
public:
    static std::vector<FakeWebComponent *> &made()
    {
        static std::vector<FakeWebComponent *> all;
        return all;
    }
    // false: the next components are made without an engine instance.
    static bool &withEngine()
    {
        static bool on = true;
        return on;
    }

    FakeWebComponent(t_jweb *box, t_object *view) : JwebView(box, view)
    {
        createInstance(withEngine() ? &engine : nullptr);
        engine.take(); // what making the instance asked of the engine
        made().push_back(this);
    }
    ~FakeWebComponent() override
    {
        killItAll();
        auto &all = made();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }

    juce::Component &component() override { return *this; }

    FakeWebEngine engine;
};

inline JwebView *fake_web_component_make(t_jweb *box, t_object *view, juce::Component *)
{
    return new FakeWebComponent(box, view);
}

inline void fake_web_component_install() { jweb_set_viewfactory(fake_web_component_make); }

#endif
