// A fixture for the message-driven drawing object's tests: makes objects by class name, sends
// them messages by name with atom lists, reads answers, and collects what was posted.
#ifndef NOX_JPATCHERLIB_GRAPHICS_TESTS_MGRAPHICS_TEST_FIXTURE_H
#define NOX_JPATCHERLIB_GRAPHICS_TESTS_MGRAPHICS_TEST_FIXTURE_H

#include <initializer_list>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/mgraphics.h"
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"
#include "tests/support/test_objects.h"

using nox_test::F;
using nox_test::L;
using nox_test::O;
using nox_test::S;

class MgraphicsTest : public GraphicsTest {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        mgraphics_initclass();
        nox_test_console_clear();
    }
    void TearDown() override
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            object_free(*it);
        mgraphics_set_fontlist_function(nullptr);
    }

    // An object of the class, freed after the test.
    template <typename T = t_mgraphics> T *make(const char *cls, std::vector<t_atom> av = {})
    {
        auto *x = static_cast<T *>(object_new_typed(gensym("nobox"), gensym(cls), static_cast<long>(av.size()), av.data()));
        if (x)
            made.push_back(x);
        return x;
    }
    t_mgraphics *offscreen(std::vector<t_atom> av = {}) { return make("mgraphics", std::move(av)); }
    // The object keeps it and frees it with the others (for answered objects).
    void keep(void *o)
    {
        if (o)
            made.push_back(o);
    }

    static void send(void *x, const char *sel, std::vector<t_atom> av = {})
    {
        object_method_typed(x, gensym(sel), static_cast<long>(av.size()), av.data(), nullptr);
    }
    static t_noxerr ask(void *x, const char *sel, std::vector<t_atom> av, t_atom *rv)
    {
        atom_setlong(rv, -12345);
        return object_method_typed(x, gensym(sel), static_cast<long>(av.size()), av.data(), rv);
    }
    // The floats of an answered atom array (freed).
    static std::vector<double> floats(t_atom *rv)
    {
        std::vector<double> out;
        if (atom_gettype(rv) != atomtype_obj)
            return out;
        auto *arr = reinterpret_cast<t_atomarray *>(atom_getobj(rv));
        for (t_atom_long i = 0; i < arr->count; i++)
            out.push_back(atom_getfloat(arr->atoms + i));
        object_free(arr);
        return out;
    }
    std::vector<double> askFloats(void *x, const char *sel, std::vector<t_atom> av = {})
    {
        t_atom rv;
        ask(x, sel, std::move(av), &rv);
        return floats(&rv);
    }
    // The answering method called directly with no result atom (the kernel refuses such calls
    // itself, other callers need not).
    static t_noxerr askWithoutResult(void *x, const char *sel)
    {
        using AnswerFn = t_noxerr (*)(void *, t_symbol *, long, t_atom *, t_atom *);
        auto fn = reinterpret_cast<AnswerFn>(reinterpret_cast<void (*)(void)>(zgetfn(static_cast<t_object *>(x), gensym(sel))));
        return fn(x, gensym(sel), 0, nullptr, nullptr);
    }
    static std::string askSym(void *x, const char *sel)
    {
        t_atom rv;
        ask(x, sel, {}, &rv);
        return atom_gettype(&rv) == atomtype_sym ? atom_getsym(&rv)->name : "<none>";
    }
    // The current point in the context's user space (absolute).
    static std::pair<double, double> point(t_mgraphics *x)
    {
        double px = 0., py = 0.;
        jgraphics_get_current_point(x->jgraphics, &px, &py);
        return {px, py};
    }
    static juce::uint32 pixel(t_mgraphics *x, int px, int py) { return argbAt(jgraphics_get_target(x->jgraphics), px, py); }
    static void setSize(t_mgraphics *x, long w, long h)
    {
        t_atom a[2] = {L(w), L(h)};
        object_attr_setvalueof(x, gensym("size"), 2, a);
    }
    static void setLong(void *x, const char *name, long v)
    {
        t_atom a = L(v);
        object_attr_setvalueof(x, gensym(name), 1, &a);
    }
    static bool posted(const std::string &fragment) { return nox_test_console_contains(fragment); }

    std::vector<void *> made;
};

#endif
