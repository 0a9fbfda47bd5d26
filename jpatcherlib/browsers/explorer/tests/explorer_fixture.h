// What the explorer tests share: the icon palette fixture (a patcher with views, the list and
// palette classes, a scratch application folder) with a catalogue of twelve classes of the
// explorer's own, the outside box classes and the markup box, a stand-in `nox` whose active
// windows the tests choose, a stand-in window answering "getassoc", a patcher view class that
// records "insertincenter" and "dragincenter", and an injected shift key.
#ifndef NOX_JPATCHERLIB_BROWSERS_EXPLORER_TESTS_EXPLORER_FIXTURE_H
#define NOX_JPATCHERLIB_BROWSERS_EXPLORER_TESTS_EXPLORER_FIXTURE_H

#include <fstream>
#include <string>
#include <vector>

#include "core/kernel/attr_typed.h"
#include "core/sched/qelem.h"
#include "jpatcherlib/browsers/explorer/explorer_internal.h"
#include "jpatcherlib/browsers/palette/tests/iconpalette_fixture.h"
#include "jpatcherlib/browsers/tests/querydb_fixture.h"
#include "jpatcherlib/components/markup.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/textfield.h"

namespace explorer_test {

using pvtest::M;
using pvtest::S;

// The explorer's catalogue: twelve classes, one a UI object, two audio, one video.
inline std::string explorer_catalogue()
{
    return R"({
 "metro": {"category": ["Timing"], "digest": "Output a bang at intervals"},
 "gate": {"category": ["Control"], "digest": "Pass input when METered"},
 "makenote": {"category": ["Control"], "digest": "Generate a note"},
 "Mtof": {"category": ["Math"], "digest": "Convert a pitch to a frequency"},
 "button": {"palette": {"category": ["Interface"]}, "digest": "Blink on any message"},
 "osc~": {"category": ["VOG Synthesis"], "digest": "Cosine oscillator"},
 "vog.mix": {"category": ["VOG Mix"], "digest": "Mix signals"},
 "qvr.grab": {"category": ["Quiver Input"], "digest": "Grab frames"},
 "newobj": {"category": ["Basic"], "digest": "Make an object"},
 "a<b": {"category": ["Control"], "digest": "Compare"},
 "delay": {"category": ["Timing"], "digest": "Delay a bang"},
 "line": {"category": ["Timing"], "digest": "Ramp to a value"}
})";
}

// A stand-in for `nox`: its active windows are attributes the tests set; whatever else it is sent
// is recorded.
struct NoxStandin {
    t_object ob;
    t_object *activewindow;
    t_object *activenonfloatingwindow;
};
// A stand-in window: "getassoc" answers the view it holds; "bringtofront" is counted.
struct WindowStandin {
    t_object ob;
    t_object *assoc;
    long fronts;
};

inline std::vector<std::string> &sent()
{
    static std::vector<std::string> s;
    return s;
}

inline std::string atoms_text(t_symbol *s, long ac, t_atom *av)
{
    std::string line = s ? s->name : "";
    for (long i = 0; i < ac; i++) {
        line += " ";
        switch (atom_gettype(av + i)) {
        case atomtype_sym: line += atom_getsym(av + i)->name; break;
        case atomtype_long: line += std::to_string(atom_getlong(av + i)); break;
        case atomtype_float: line += std::to_string(static_cast<long>(atom_getfloat(av + i))); break;
        default: line += "?";
        }
    }
    return line;
}

inline void *view_insertincenter(t_object *, t_symbol *s, long ac, t_atom *av)
{
    sent().push_back(atoms_text(s, ac, av));
    return nullptr;
}
inline void *view_dragincenter(t_object *, void *drag)
{
    sent().push_back(std::string("dragincenter ") + (drag ? "drag" : "none"));
    return nullptr;
}
inline void *window_getassoc(WindowStandin *x) { return x->assoc; }
inline void *window_bringtofront(WindowStandin *x)
{
    x->fronts++;
    return nullptr;
}

inline void standins_initclass()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    t_noxclass *n = class_new("extestnox", nullptr, nullptr, sizeof(NoxStandin), nullptr, 0);
    class_addattr(n, attr_offset_new("activewindow", _sym_object, 0, nullptr, nullptr,
                                     offsetof(NoxStandin, activewindow)));
    class_addattr(n, attr_offset_new("activenonfloatingwindow", _sym_object, 0, nullptr, nullptr,
                                     offsetof(NoxStandin, activenonfloatingwindow)));
    class_register(_sym_nobox, n);
    t_noxclass *w = class_new("extestwindow", nullptr, nullptr, sizeof(WindowStandin), nullptr, 0);
    class_addmethod(w, M(window_getassoc), "getassoc", atomtype_private, 0);
    class_addmethod(w, M(window_bringtofront), "bringtofront", atomtype_private, 0);
    class_register(_sym_nobox, w);
    // The patcher view of this system binds neither message: the tests add both to see what the
    // explorer sends.
    t_noxclass *v = class_findbyname(_sym_nobox, S("patcherview"));
    class_addmethod(v, M(view_insertincenter), "insertincenter", atomtype_gimme, 0);
    class_addmethod(v, M(view_dragincenter), "dragincenter", atomtype_private, 0);
}

inline long &shift_held()
{
    static long held = 0;
    return held;
}
inline t_jkeyboard_state shift_reader()
{
    t_jkeyboard_state s;
    s.modifiers = shift_held() ? juce::ModifierKeys::shiftModifier : 0;
    return s;
}

inline t_rect rect(t_object *box)
{
    t_rect r = {0., 0., 0., 0.};
    jbox_get_patching_rect(box, &r);
    return r;
}
inline std::string details(t_explorer *x)
{
    auto *m = reinterpret_cast<t_markup *>(x->details);
    return m && m->text ? m->text : "";
}
inline std::string countlabel(t_explorer *x)
{
    t_symbol *s = object_attr_getsym(x->itemcountlabel, S("text"));
    return s ? s->name : "";
}
inline long itemsshown(t_explorer *x)
{
    return static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(x->content, S("count"))));
}
inline std::vector<int> tags(t_explorer *x) { return {x->tagstates, x->tagstates + EXPLORER_TAGCOUNT}; }

// Settings, query list, examples cache and shift key as a new run has them.
inline void reset_explorer_state()
{
    explorer_settings() = {{100., 100., 450., 450.}, 1, 56, 56, 0, 1, 0, 0};
    g_explorer_createobjectbox = 0;
    explorer_forgetquerylist_internal();
    explorer_forgetexamples_internal();
    sent().clear();
    shift_held() = 0;
}

class ExplorerTest : public iconpalette_test::IconPaletteTest {
protected:
    void SetUp() override
    {
        IconPaletteTest::SetUp();
        textfield_initclass();
        outside_initclasses();
        markup_initclass();
        explorer_initclass();
        standins_initclass();
        objdata_release_internal();
        std::ofstream(root + "/app/interfaces/obj-qlookup.json") << explorer_catalogue();
        ASSERT_EQ(objdata_init(), 0);
        reset_explorer_state();
        jkeyboard_setreader(shift_reader);
        nox = static_cast<NoxStandin *>(object_alloc(class_findbyname(_sym_nobox, S("extestnox"))));
        nox->activewindow = nox->activenonfloatingwindow = nullptr;
        oldnox = _sym_nox->thing;
        _sym_nox->thing = &nox->ob;
        window = static_cast<WindowStandin *>(object_alloc(class_findbyname(_sym_nobox, S("extestwindow"))));
        window->assoc = nullptr;
        window->fronts = 0;
    }
    void TearDown() override
    {
        sched_dequeue();
        for (t_explorer *x : made)
            object_free(x);
        sched_dequeue();
        explorer_forgetquerylist_internal();
        _sym_nox->thing = oldnox;
        object_free(nox);
        object_free(window);
        jkeyboard_setreader(nullptr);
        IconPaletteTest::TearDown();
    }
    t_explorer *explorer()
    {
        t_explorer *x = explorer_new();
        EXPECT_NE(x, nullptr);
        if (x)
            made.push_back(x);
        return x;
    }
    // An explorer shown in a drawer (a view without a window) of the given size.
    t_explorer *drawn(double w = 450., double h = 450.)
    {
        t_explorer *x = explorer();
        object_attr_setobj(x, S("ownerpatcherview"), view());
        explorer_show(x, 1);
        EXPECT_NE(x->view, nullptr);
        resize(x, w, h);
        return x;
    }
    // The file database in memory with its tables, emptied.
    void database()
    {
        opendb();
        for (const char *sql : querydb_fixture::kSchema)
            ASSERT_EQ(db_query(db, nullptr, sql), 0) << sql;
        for (const char *t : {"files", "objects", "metadata", "roles"})
            db_query(db, nullptr, "DELETE FROM %s", t);
    }
    static void resize(t_explorer *x, double w, double h)
    {
        const t_rect r = {0., 0., w, h};
        patcherview_set_rect(x->view, &r);
        explorer_resized(x);
    }
    // An unlocked patcher view made the active non-floating window's view.
    t_object *activetarget()
    {
        t_object *v = view();
        pvtest::pv(v)->locked = 0;
        window->assoc = v;
        nox->activenonfloatingwindow = &window->ob;
        return v;
    }
    void click(t_explorer *x, long tag, bool shift = false)
    {
        shift_held() = shift ? 1 : 0;
        object_method(x, S("notify"), S("box"), S("mouseup"), x->tagbuttons[tag], nullptr);
        shift_held() = 0;
    }

    NoxStandin *nox = nullptr;
    t_object *oldnox = nullptr;
    WindowStandin *window = nullptr;
    std::vector<t_explorer *> made;
};

} // namespace explorer_test

#endif
