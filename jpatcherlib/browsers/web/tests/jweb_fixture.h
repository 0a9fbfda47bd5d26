// What the web view box tests share: a patcher with real patcher views (no display), the box's
// components over FakeWebEngine, a recorder on the box's outlet and the virtual clock.
#ifndef NOX_JPATCHERLIB_BROWSERS_WEB_TESTS_JWEB_FIXTURE_H
#define NOX_JPATCHERLIB_BROWSERS_WEB_TESTS_JWEB_FIXTURE_H

#include <string>
#include <vector>

#include "core/kernel/connection.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/registry.h"
#include "jpatcherlib/browsers/web/jweb.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/fake_web_component.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"
#include "tests/support/tick_loop.h"

namespace jweb_fixture {

using pvtest::S;

// A message as text: selector, then the atoms ("noxmessage set 3 2.5").
inline std::string message_text(t_symbol *s, long ac, const t_atom *av)
{
    std::string line = s ? s->name : "";
    for (long i = 0; i < ac; i++) {
        line += ' ';
        switch (av[i].type) {
        case atomtype_sym: line += av[i].value.w_sym->name; break;
        case atomtype_long: line += std::to_string(av[i].value.w_long); break;
        case atomtype_float: {
            char f[64];
            std::snprintf(f, sizeof f, "%g", av[i].value.w_float);
            line += f;
            line += "f";
            break;
        }
        default: line += "?"; break;
        }
    }
    return line;
}

// An object recording every message it gets as text.
struct Recorder {
    t_object ob;
    std::vector<std::string> *log;
};

inline void *recorder_anything(Recorder *x, t_symbol *s, long ac, t_atom *av)
{
    if (x->log)
        x->log->push_back(message_text(s, ac, av));
    return nullptr;
}

inline t_noxclass *recorder_class()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("jwebtestrecorder", nullptr, nullptr, sizeof(Recorder), nullptr, 0);
        class_addmethod(c, nox_kernel_internal::as_method(recorder_anything), "anything", atomtype_gimme, 0);
        class_register(_sym_nobox, c);
    }
    return c;
}

class JwebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        patcherview_initclass();
        pvtest::holder_initclass();
        jweb_initclass();
        fake_web_component_install();
        FakeWebComponent::withEngine() = true;
        nox_tickloop_install(0);
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        rec = static_cast<Recorder *>(object_alloc(recorder_class()));
        rec->log = &out;
    }
    void TearDown() override
    {
        for (t_object *v : views)
            object_free(v);
        object_free(p);
        object_free(rec);
        nox_tickloop_uninstall();
    }
    // A jweb box made from the text, its outlet recorded.
    t_jweb *box(const std::string &attrs = "")
    {
        t_object *o = newobject_sprintf(&p->p_ob, "%s", ("@noxclass jweb @patching_rect 10 10 100 100 " + attrs).c_str());
        EXPECT_NE(o, nullptr) << attrs;
        if (!o)
            return nullptr;
        auto *x = reinterpret_cast<t_jweb *>(o);
        outlet_add(static_cast<t_outlet *>(x->outlet), rec);
        return x;
    }
    // A locked view of the patcher, 300 × 200.
    t_object *view()
    {
        t_object *v = pvtest::make_view(p);
        if (!v)
            return nullptr;
        views.push_back(v);
        pvtest::canvas(v)->setBounds(0, 0, 300, 200);
        object_attr_setlong(v, _sym_locked, 1);
        return v;
    }
    // The component the box made for the view (null when none).
    static FakeWebComponent *component(t_jweb *x, t_object *v)
    {
        for (FakeWebComponent *c : FakeWebComponent::made())
            if (c->box() == x && c->view() == v)
                return c;
        return nullptr;
    }
    // The engine reports a finished page (the URL becomes title and history).
    static void finish(FakeWebComponent *c, const std::string &url)
    {
        ASSERT_NE(c->engine.client, nullptr);
        c->engine.client->provisionalLoadStarted(true);
        c->engine.client->loadFinished(url, true);
    }
    static void run(double ms) { nox_tickloop_run(nox_tickloop_now() + ms, 5.); }
    static char ask(t_jweb *x, const char *what)
    {
        char r = 9;
        object_method(x, S(what), &r);
        return r;
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> o;
        o.swap(out);
        return o;
    }

    t_jpatcher *p = nullptr;
    std::vector<t_object *> views;
    Recorder *rec = nullptr;
    std::vector<std::string> out;
};

} // namespace jweb_fixture

#endif
