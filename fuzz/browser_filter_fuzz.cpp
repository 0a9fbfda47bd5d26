// Fuzz target: arbitrary bytes as the filter texts of the sectioned browser lists. The input is cut
// at its zero bytes into texts; its first byte chooses the matcher's flag. Each pair of texts goes
// to the explorer's matcher (both ways round), to the reference list's contains and starts-with
// filters and to the query list's, each box shown by its component in a stand-in view; after each
// filter the marked rows are painted.
// Checked: a filter buffer holds at most 63 bytes, a prefix of the text cut at a character
// boundary (text that is not UTF-8 where the buffer ends); every marked row passes the filter the buffer holds and every unmarked one fails it;
// nothing crashes, leaks or reads out of bounds.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/db.h"
#include "core/files/pathcache.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/browsers/browser_filedb.h"
#include "jpatcherlib/browsers/lists/browserlists_internal.h"
#include "jpatcherlib/browsers/querykind.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "fuzz/fuzz_toolkit.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// A stand-in patcher view keeping the component a box hands it.
struct FuzzView {
    t_object ob;
    juce::Component *contained;
};
void *fuzzview_setcontained(FuzzView *v, t_object *, juce::Component *c)
{
    v->contained = c;
    return nullptr;
}

// Names with multi-byte characters, digests holding texts the names do not.
const char *const kRows[][2] = {{"métro", "tempo pulse"}, {"abc", "letters"}, {"a.b", "dotted €uro"},
                                {"zl.group", "list grouping"}, {"", "empty name"}, {"ÉCLAT", ""}};

long querykind_get(t_querykind *, long *count, t_symbol ***names, t_symbol ***kinds)
{
    const long n = sizeof kRows / sizeof kRows[0];
    *count = n;
    *names = static_cast<t_symbol **>(sysmem_newptr(n * sizeof(t_symbol *)));
    *kinds = static_cast<t_symbol **>(sysmem_newptr(n * sizeof(t_symbol *)));
    for (long i = 0; i < n; i++) {
        (*names)[i] = gensym(kRows[i][0]);
        (*kinds)[i] = gensym("patcher");
    }
    return 0;
}

t_jpatcher *s_patcher = nullptr;
t_refbar *s_refbar = nullptr;
t_querylist *s_querylist = nullptr;
FuzzView *s_views[2] = {};

bool is_cut_prefix(const char *buffer, const std::string &text)
{
    const size_t n = strlen(buffer);
    if (n > kFilterTextSize - 1 || text.compare(0, n, buffer) != 0)
        return false;
    // Either the whole text (up to its first zero), or cut at the end of the buffer, or at most
    // three bytes before it where a character begins.
    if (n == strlen(text.c_str()))
        return true;
    return n == kFilterTextSize - 1 || (n >= kFilterTextSize - 4 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0xC0);
}

void check_marks(t_catinfo_list **cats, long n, t_objectinfo_filterfn filter, const char *text)
{
    for (long i = 0; i < n; i++) {
        int64_t marked = 0;
        for (t_atom_long k = 0; cats[i] && k < linklist_getsize(cats[i]->objects); k++) {
            auto *r = static_cast<t_objectinfo *>(linklist_getindex(cats[i]->objects, k));
            if (!r->marked != !filter(r, const_cast<char *>(text)))
                abort();
            marked += r->marked;
        }
        if (cats[i] && marked != cats[i]->nummarked)
            abort();
    }
}

void paint(juce::Component *c)
{
    juce::Image image(juce::Image::ARGB, 200, 120, true);
    juce::Graphics g(image);
    c->paintEntireComponent(g, true);
}

void send(void *box, const char *selector, const std::string &text)
{
    t_symbol fake = {text.c_str(), nullptr, nullptr}; // not interned: the filters only read it
    t_atom a;
    atom_setsym(&a, &fake);
    object_method_typed(box, gensym(selector), 1, &a, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_fuzz_open_toolkit();
    nox_test_boot_patcher();
    noxlookandfeel_install();
    querykind_initclass();
    class_addmethod(class_findbyname(_sym_nobox, gensym("querykind")), M(querykind_get), "get", atomtype_private, 0);
    obc_initclass();
    refbar_initclass();
    querylist_initclass();
    t_noxclass *vc = class_new("browserfilterfuzzview", nullptr, nullptr, sizeof(FuzzView), nullptr, 0);
    class_addmethod(vc, M(fuzzview_setcontained), "setcontainedcomponent", atomtype_private, 0);
    class_register(_sym_nobox, vc);
    // The file database in memory under its real name, so the query list builds its sections.
    pathcache_db_enable(1);
    t_object *db = nullptr;
    if (db_open(gensym("__nox5db__"), nullptr, &db) != 0)
        abort();
    s_patcher = nox_test_patcher_new();
    s_refbar = reinterpret_cast<t_refbar *>(newobject_sprintf(&s_patcher->p_ob, "@noxclass refbar @patching_rect 0 0 200 120"));
    s_querylist = reinterpret_cast<t_querylist *>(newobject_sprintf(&s_patcher->p_ob, "@noxclass querylist"));
    if (!s_refbar || !s_querylist || querylist_sectioncount() != 13)
        abort();
    t_dictionary *d = dictionary_new();
    for (const char *key : {"Messages", "Attributes"}) {
        t_dictionary *entries = dictionary_new();
        for (const auto &row : kRows) {
            t_dictionary *e = dictionary_new();
            dictionary_appendsym(e, gensym("digest"), gensym(row[1]));
            dictionary_appenddictionary(entries, gensym(row[0]), &e->ob);
        }
        dictionary_appenddictionary(d, gensym(key), &entries->ob);
    }
    object_method(s_refbar, gensym("dictionary_categories"), d);
    object_free(d);
    void *boxes[2] = {s_refbar, s_querylist};
    for (int i = 0; i < 2; i++) {
        s_views[i] = static_cast<FuzzView *>(object_alloc(vc));
        s_views[i]->contained = nullptr;
        object_method(boxes[i], gensym("newpatcherview"), s_views[i]);
        if (!s_views[i]->contained)
            abort();
        s_views[i]->contained->setSize(200, 120);
    }
    // Every section open and showing all, so painting reaches every row.
    for (long i = 0; i < querylist_sectioncount(); i++)
        querylist_sections()[i]->open = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    nox_fuzz::Reader in{data, size};
    const long flag = in.byte() & 1;
    std::vector<std::string> texts = in.texts();
    if (texts.size() < 2)
        texts.push_back(std::string());
    for (size_t i = 0; i + 1 < texts.size() && i < 8; i++) {
        const std::string &a = texts[i], &b = texts[i + 1];
        obc_searchtext(a.c_str(), b.c_str(), flag);
        obc_searchtext(b.c_str(), a.c_str(), !flag);

        send(s_refbar, "perform_filter_contains", a);
        if (!is_cut_prefix(s_refbar->base.contains, a))
            abort();
        check_marks(s_refbar->categories, static_cast<long>(s_refbar->count), sectionlists_contains, s_refbar->base.contains);
        paint(s_views[0]->contained);
        send(s_refbar, "perform_filter_startswith", b);
        if (!is_cut_prefix(s_refbar->base.startswith, b))
            abort();
        check_marks(s_refbar->categories, static_cast<long>(s_refbar->count), sectionlists_startswith,
                    s_refbar->base.startswith);
        paint(s_views[0]->contained);

        send(s_querylist, "perform_filter_contains", b);
        if (!is_cut_prefix(s_querylist->base.contains, b))
            abort();
        check_marks(querylist_sections(), querylist_sectioncount(), sectionlists_namecontains, s_querylist->base.contains);
        paint(s_views[1]->contained);
        send(s_querylist, "perform_filter_startswith", a);
        if (!is_cut_prefix(s_querylist->base.startswith, a))
            abort();
        check_marks(querylist_sections(), querylist_sectioncount(), sectionlists_startswith, s_querylist->base.startswith);
        paint(s_views[1]->contained);
    }
    return 0;
}
