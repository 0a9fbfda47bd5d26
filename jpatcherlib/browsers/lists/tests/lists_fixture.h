// What the sectioned browser list tests share: the browser boxes' fixture (a patcher with real
// patcher views and a listener that records notifications), the object lookup data read from a
// catalogue in a scratch application folder (a category "Math" of 37
// classes, "Lists" of 7, "Data" of 3 of which one has no digest), a file database in memory under
// its real name and a "get" answer for the query kinds.
#ifndef NOX_JPATCHERLIB_BROWSERS_LISTS_TESTS_LISTS_FIXTURE_H
#define NOX_JPATCHERLIB_BROWSERS_LISTS_TESTS_LISTS_FIXTURE_H

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/files/db.h"
#include "core/files/fileformat.h"
#include "core/files/path_internal.h"
#include "core/files/pathcache.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/registry.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/boxes/tests/boxes_fixture.h"
#include "jpatcherlib/browsers/browser_filedb.h"
#include "jpatcherlib/browsers/lists/browserlists_internal.h"
#include "jpatcherlib/browsers/objdata.h"
#include "jpatcherlib/browsers/querykind.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/model/patcher_test_classes.h"
#include "system/sysfolders.h"

namespace lists_test {

using pvtest::M;
using pvtest::S;

// The rows each query kind answers to "get" (by its name), and how many times it was asked.
inline std::map<std::string, std::vector<std::pair<std::string, std::string>>> &query_rows()
{
    static std::map<std::string, std::vector<std::pair<std::string, std::string>>> rows;
    return rows;
}
inline long &query_asked()
{
    static long n = 0;
    return n;
}

inline long querykind_get(t_querykind *x, long *count, t_symbol ***names, t_symbol ***kinds)
{
    query_asked()++;
    const auto found = query_rows().find(x->name ? x->name->name : "");
    if (found == query_rows().end() || found->second.empty())
        return 0;
    const auto &rows = found->second;
    *count = static_cast<long>(rows.size());
    *names = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(rows.size() * sizeof(t_symbol *))));
    *kinds = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(rows.size() * sizeof(t_symbol *))));
    for (size_t i = 0; i < rows.size(); i++) {
        (*names)[i] = S(rows[i].first.c_str());
        (*kinds)[i] = S(rows[i].second.c_str());
    }
    return 0;
}

// Gives the query kind class a "get" (which the class itself does not answer).
inline void add_querykind_get()
{
    static bool added = false;
    if (added)
        return;
    t_noxclass *c = class_findbyname(_sym_nobox, S("querykind"));
    ASSERT_NE(c, nullptr);
    class_addmethod(c, M(querykind_get), "get", atomtype_private, 0);
    added = true;
}

// The lookup file of the catalogue: Math holds m00 to m36 ("math object N"), Lists l0 to l6, Data
// d0 to d2 (d1 without a digest).
inline std::string catalogue_text()
{
    std::string s = "{";
    auto add = [&](const std::string &name, const char *cat, const std::string &digest) {
        if (s.size() > 1)
            s += ",";
        s += "\"" + name + "\": {\"category\": [\"" + cat + "\"]";
        if (!digest.empty())
            s += ", \"digest\": \"" + digest + "\"";
        s += "}";
    };
    char name[16];
    for (int i = 0; i < 37; i++) {
        std::snprintf(name, sizeof name, "m%02d", i);
        add(name, "Math", "math object " + std::to_string(i));
    }
    for (int i = 0; i < 7; i++)
        add("l" + std::to_string(i), "Lists", "list object " + std::to_string(i));
    for (int i = 0; i < 3; i++)
        add("d" + std::to_string(i), "Data", i == 1 ? "" : "data object " + std::to_string(i));
    return s + "}";
}

// Accepts every entry, or those whose name starts with the text given as user data.
inline long accept_prefix(void *userdata, t_symbol *name, t_symbol *, long, t_symbol *)
{
    const char *prefix = static_cast<const char *>(userdata);
    return !prefix || std::strncmp(name->name, prefix, std::strlen(prefix)) == 0;
}

// The browser boxes' fixture (a patcher, its views, listeners) with the catalogue loaded from a
// scratch application folder and the list classes registered.
class ListsTest : public boxes_test::BoxesTest {
protected:
    void SetUp() override
    {
        BoxesTest::SetUp();
        noxlookandfeel_install();
        jdrag_initclass();
        querykind_initclass();
        obc_initclass();
        refbar_initclass();
        querylist_initclass();
        char tmpl[] = "/tmp/noxlists-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
        for (const char *d : {"app", "app/interfaces"})
            mkdir((root + "/" + d).c_str(), 0755);
        std::ofstream(root + "/app/interfaces/obj-qlookup.json") << catalogue_text();
        path_setappfolder_internal((root + "/app").c_str());
        ASSERT_EQ(objdata_init(), 0);
    }
    void TearDown() override
    {
        BoxesTest::TearDown();
        closedb();
        querylist_release_internal();
        query_rows().clear();
        objdata_release_internal();
        path_setappfolder_internal(nullptr);
        if (!root.empty())
            sysfolders_deletetree(root.c_str());
    }
    // A box of the text, and unless told otherwise a view showing it; its component is sized
    // 300 x 400 once the view made it (`component` finds it in the box).
    template <class Box, class Find>
    Box *shown(const std::string &text, bool withview, Find component)
    {
        auto *x = reinterpret_cast<Box *>(box(text.c_str()));
        EXPECT_NE(x, nullptr) << text;
        if (x && withview) {
            view();
            juce::Component *c = component(x);
            EXPECT_NE(c, nullptr) << "the view asked for the component";
            if (c)
                c->setSize(300, 400);
        }
        return x;
    }
    // Everything the box notifies from now on lands in `heard`.
    void listen(void *b) { BoxesTest::listen(static_cast<t_object *>(b)); }
    // A reference or query list box.
    template <class Box> Box *sectionbox(const std::string &text, bool withview)
    {
        return shown<Box>(text, withview, [](Box *x) { return x->base.component; });
    }

    // An obc box filled with the entries whose names start with the prefix (all with null).
    t_obc *obc(bool withview = true)
    {
        return shown<t_obc>("@noxclass obc @patching_rect 10 10 300 400 @fontname Arial", withview,
                            [](t_obc *x) { return x->view; });
    }
    static void refilter(t_obc *x, const char *prefix = nullptr)
    {
        object_method(x, S("performfilter"), M(accept_prefix), const_cast<char *>(prefix), nullptr, nullptr, nullptr);
    }
    static t_catinfo *category(t_obc *x, const char *name) { return catinfo_array_find(&x->cats, S(name)); }

    // The file database in memory under its real name, enabled, so the query list can build.
    void opendb()
    {
        pathcache_db_enable(1);
        browser_filedb_release_internal();
        ASSERT_EQ(db_open(gensym("__nox5db__"), nullptr, &db), 0);
    }
    void closedb()
    {
        browser_filedb_release_internal();
        if (db)
            db_close(&db);
        db = nullptr;
        pathcache_db_enable(0);
    }

    std::string root;
    t_object *db = nullptr;
};

// A dictionary of sections: each key holds a dictionary of entries (name to {"digest": ...}).
inline t_dictionary *sections_dictionary(const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> &spec)
{
    t_dictionary *d = dictionary_new();
    for (const auto &section : spec) {
        t_dictionary *entries = dictionary_new();
        for (const auto &e : section.second) {
            t_dictionary *entry = dictionary_new();
            if (!e.second.empty())
                dictionary_appendsym(entry, S("digest"), S(e.second.c_str()));
            dictionary_appenddictionary(entries, S(e.first.c_str()), &entry->ob);
        }
        dictionary_appenddictionary(d, S(section.first.c_str()), &entries->ob);
    }
    return d;
}

// The names of a list-form section's marked rows, in order.
inline std::vector<std::string> marked_rows(t_catinfo_list *s)
{
    std::vector<std::string> out;
    for (int64_t i = 0; s && i < s->nummarked; i++)
        out.push_back(ListSectionsModel::recordAt(s, static_cast<int>(i))->name->name);
    return out;
}

// A filter message with its text (null: sent without one), as a patcher sends it.
inline void send_filter(void *box, const char *which, const char *text)
{
    t_atom a;
    atom_setsym(&a, S(text ? text : ""));
    object_method_typed(box, S(which), text ? 1 : 0, text ? &a : nullptr, nullptr);
}

// A click on the component (clicks 2: a double-click), with the option key when `alt` is set.
inline juce::MouseEvent click(juce::Component &c, int clicks = 1, bool alt = false)
{
    const juce::Point<float> at(5.f, 5.f);
    const juce::Time now = juce::Time::getCurrentTime();
    const auto mods = alt ? juce::ModifierKeys(juce::ModifierKeys::altModifier) : juce::ModifierKeys();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                            juce::MouseInputSource::defaultPressure, 0.f, 0.f, 0.f, 0.f, &c, &c, now, at, now, clicks,
                            false);
}

inline std::string data_folder()
{
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data";
}

} // namespace lists_test

#endif
