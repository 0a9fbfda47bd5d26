// What the browser box tests share: a patcher with a real patcher view, a listener that records
// the notifications a box sends, and the folder of reference pictures.
#ifndef NOX_JPATCHERLIB_BROWSERS_BOXES_TESTS_BOXES_FIXTURE_H
#define NOX_JPATCHERLIB_BROWSERS_BOXES_TESTS_BOXES_FIXTURE_H

#include <string>
#include <vector>

#include "core/kernel/registry.h"
#include "jpatcherlib/browsers/boxes/browserboxes_internal.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/model/patcher_test_classes.h"

namespace boxes_test {

using pvtest::M;
using pvtest::S;

// One notification heard: its message and its data.
struct Heard {
    // Compared by pointer in count.
    t_symbol *msg;
    // As sent, e.g. the action symbol of an "action" notification.
    void *data;
};

struct Listener {
    // The kernel object header comes first so object_alloc and notify dispatch can treat a
    // Listener as an object.
    t_object ob;
    // Points at the test's vector; when null, notifications are not recorded.
    std::vector<Heard> *heard;
};

inline void *listener_notify(Listener *x, t_symbol *, t_symbol *msg, void *, void *data)
{
    if (x->heard)
        x->heard->push_back({msg, data});
    return nullptr;
}

inline t_noxclass *listener_class()
{
    // Made once per process and kept across tests; it has no new or free method, only notify, and
    // is registered in the nobox namespace.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("boxestestlistener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(c, M(listener_notify), "notify", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    return c;
}

inline std::string data_folder()
{
    std::string here = __FILE__;
    // The folder of this header plus "/data", found by cutting __FILE__ at its last '/'.
    return here.substr(0, here.find_last_of('/')) + "/data";
}

class BoxesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The kernel is booted before any class is registered; each initclass returns early after
        // the first test.
        nox_test_boot_patcher();
        patcherview_initclass();
        pvtest::holder_initclass();
        details_initclass();
        rolodex_initclass();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        // Views are freed before the patcher, listeners after it.
        for (t_object *v : views)
            object_free(v);
        object_free(p);
        for (Listener *l : listeners)
            object_free(l);
    }
    t_object *view()
    {
        t_object *v = pvtest::make_view(p);
        if (v)
            views.push_back(v);
        return v;
    }
    t_object *box(const char *text)
    {
        // The text goes through "%s" so a '%' in it is not read as a format.
        return newobject_sprintf(&p->p_ob, "%s", text);
    }
    // Everything the box notifies from now on lands in `heard`.
    void listen(t_object *b)
    {
        auto *l = static_cast<Listener *>(object_alloc(listener_class()));
        l->heard = &heard;
        listeners.push_back(l);
        // Registers the listener with the box in the box namespace, so each notification the box
        // sends reaches listener_notify.
        object_attach_byptr_register(l, b, _sym_box);
    }
    long count(const char *msg) const
    {
        long n = 0;
        for (const Heard &h : heard)
            n += h.msg == S(msg);
        return n;
    }
    t_jpatcher *p = nullptr;
    std::vector<t_object *> views;
    std::vector<Listener *> listeners;
    std::vector<Heard> heard;
};

} // namespace boxes_test

#endif
