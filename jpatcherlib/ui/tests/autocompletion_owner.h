// A completion owner that answers every completion message with rich data, for the popup's tests,
// its fuzz target and its benchmark: class "actestowner" (nobox) over a list of class names, each
// with a digest and a description; a class with 3 arguments and 40 attributes (every class has
// them). And the box class "actestbox", the text editing tests' box ("tfeditbox") whose
// "autocompletion" answers the owner. Everything the owner hears goes into its record.
#ifndef NOX_JPATCHERLIB_UI_TESTS_AUTOCOMPLETION_OWNER_H
#define NOX_JPATCHERLIB_UI_TESTS_AUTOCOMPLETION_OWNER_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jnewobj.h"
#include "jpatcherlib/ui/AutoCompletionComponent.h"
#include "jpatcherlib/ui/tests/textfield_edit_box.h"

namespace actest {

struct Owner {
    t_object ob;
};

// One class of the owner's list, in name order: its name as a symbol (class names are symbols
// in a class table) and its texts.
struct OwnedClass {
    t_symbol *symbol;
    const std::string *name;
    const std::string *description; // null: none
    uint64_t nameBytes, descriptionBytes; // bit (b & 63) for every byte b of the text
};

// Where the text holds the word first (npos: nowhere): a plain loop, faster than the library's
// search for the short names and words of completion.
inline size_t find_word(const std::string &text, const std::string &word)
{
    const size_t n = word.size(), m = text.size();
    if (n == 0)
        return 0;
    const char *t = text.data(), *w = word.data();
    for (size_t i = 0; i + n <= m; i++) {
        if (t[i] != w[0])
            continue;
        size_t j = 1;
        while (j < n && t[i + j] == w[j])
            j++;
        if (j == n)
            return i;
    }
    return std::string::npos;
}

// The bytes of a text as bits (b & 63): a text whose bits miss one of a word's cannot hold it.
inline uint64_t byte_bits(const std::string &text)
{
    uint64_t bits = 0;
    for (unsigned char c : text)
        bits |= uint64_t(1) << (c & 63);
    return bits;
}

struct OwnerData {
    std::vector<std::string> names;        // the classes, any order (set through set_classes)
    std::vector<std::string> descriptions; // parallel: text the third query searches
    std::vector<OwnedClass> sorted;        // the classes in name order, made by set_classes
    // The last word's search (see owner_query): the classes (places in `sorted`) whose name holds
    // it and those whose description does, and its three answers in name order, each given once.
    struct Search {
        bool valid = false;
        std::string word;
        std::vector<size_t> naming, describing;
        std::vector<t_symbol *> answers[3];
        bool given[3] = {false, false, false};
    } search;
    std::vector<std::string> asked;        // "query <word> <kind>", "args <name>", "attrs <name>"
    long freedQueries = 0;
    bool answerNothing = false;            // every query answers count 0
    bool withInfo = true;                  // classes have arguments and attributes
    bool useHistory = false;               // names in the typed-text history come first
    void reset()
    {
        asked.clear();
        answerNothing = false;
        withInfo = true;
    }
};

inline OwnerData &data()
{
    static OwnerData d;
    return d;
}

// The owner's classes (any order) and their descriptions (parallel; may be shorter).
inline void set_classes(std::vector<std::string> names, std::vector<std::string> descriptions = {})
{
    OwnerData &d = data();
    d.names = std::move(names);
    d.descriptions = std::move(descriptions);
    d.sorted.clear();
    d.search = OwnerData::Search();
    for (size_t i = 0; i < d.names.size(); i++)
    {
        const std::string *description = i < d.descriptions.size() ? &d.descriptions[i] : nullptr;
        d.sorted.push_back({gensym(d.names[i].c_str()), &d.names[i], description, byte_bits(d.names[i]),
                            description ? byte_bits(*description) : 0});
    }
    std::stable_sort(d.sorted.begin(), d.sorted.end(),
                     [](const OwnedClass &a, const OwnedClass &b) { return *a.name < *b.name; });
}

inline t_symbol **symbols(const std::vector<t_symbol *> &v)
{
    auto **out = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_symbol *) * (v.size() + 1))));
    for (size_t i = 0; i < v.size(); i++)
        out[i] = v[i];
    return out;
}

inline long owner_tokenmode(Owner *, const char *text, long cursor, const char **name)
{
    if (name) {
        const char *p = text;
        while (*p == ' ')
            p++;
        *name = p;
    }
    return jnewobj_tokenmode(nullptr, text, cursor);
}

// The three answers of a word in one pass: names beginning with it (kind 0), names holding it
// further on (1), names not holding it whose description does (2), each in name order. A word that
// extends the last one is looked for only among the classes that held the last one, since only
// they can hold it.
inline void owner_search(OwnerData &d, const std::string &word)
{
    OwnerData::Search &s = d.search;
    const bool narrow = s.valid && word.compare(0, s.word.size(), s.word) == 0;
    std::vector<size_t> naming, describing;
    naming.reserve(narrow ? s.naming.size() : d.sorted.size());
    describing.reserve(narrow ? s.describing.size() : d.sorted.size());
    const uint64_t bits = byte_bits(word);
    auto name_holds = [&](size_t i) {
        const OwnedClass &c = d.sorted[i];
        return (c.nameBytes & bits) == bits && find_word(*c.name, word) != std::string::npos;
    };
    auto description_holds = [&](size_t i) {
        const OwnedClass &c = d.sorted[i];
        return c.description && (c.descriptionBytes & bits) == bits &&
               find_word(*c.description, word) != std::string::npos;
    };
    // Names holding the word are among those that held the last word, and so are descriptions.
    if (narrow) {
        for (size_t i : s.naming)
            if (name_holds(i))
                naming.push_back(i);
        for (size_t i : s.describing)
            if (description_holds(i))
                describing.push_back(i);
    } else {
        for (size_t i = 0; i < d.sorted.size(); i++) {
            if (name_holds(i))
                naming.push_back(i);
            if (description_holds(i))
                describing.push_back(i);
        }
    }
    for (auto &a : s.answers)
        a.clear();
    for (size_t i : naming)
        s.answers[find_word(*d.sorted[i].name, word) == 0 ? 0 : 1].push_back(d.sorted[i].symbol);
    size_t n = 0;
    for (size_t i : describing) {
        while (n < naming.size() && naming[n] < i)
            n++;
        if (n == naming.size() || naming[n] != i)
            s.answers[2].push_back(d.sorted[i].symbol);
    }
    if (d.useHistory) {
        // One reordering of the three lists together, told apart by their kinds: a name lies in
        // one list only, so each list comes out as if reordered alone.
        static t_symbol *const tags[3] = {gensym("actest_kind0"), gensym("actest_kind1"), gensym("actest_kind2")};
        std::vector<t_symbol *> all, kinds;
        for (int k = 0; k < 3; k++) {
            all.insert(all.end(), s.answers[k].begin(), s.answers[k].end());
            kinds.insert(kinds.end(), s.answers[k].size(), tags[k]);
        }
        if (!all.empty()) {
            jnewobj_sort_results_with_history(word.c_str(), static_cast<long>(all.size()), all.data(), kinds.data());
            for (auto &a : s.answers)
                a.clear();
            for (size_t i = 0; i < all.size(); i++)
                s.answers[kinds[i] == tags[0] ? 0 : kinds[i] == tags[1] ? 1 : 2].push_back(all[i]);
        }
    }
    s.naming = std::move(naming);
    s.describing = std::move(describing);
    s.word = word;
    s.valid = true;
    for (bool &g : s.given)
        g = false;
}

// Kind 0: names beginning with the word; 1: names holding it further on; 2: names not holding it
// whose description does. Each list in name order, then reordered by the typed-text history when
// asked. The three kinds of one word come from one search; a kind asked again searches again.
inline void owner_query(Owner *, const char *word, long kind, long *count, t_symbol ***names, t_symbol ***kinds)
{
    OwnerData &d = data();
    d.asked.push_back("query " + std::string(word) + " " + std::to_string(kind));
    if (d.answerNothing || kind < 0 || kind > 2)
        return;
    OwnerData::Search &s = d.search;
    if (!s.valid || s.word != word || s.given[kind])
        owner_search(d, word);
    s.given[kind] = true;
    const std::vector<t_symbol *> &found = s.answers[kind];
    if (found.empty())
        return;
    static t_symbol *const object = gensym("object");
    *count = static_cast<long>(found.size());
    *names = symbols(found);
    *kinds = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_symbol *) * (found.size() + 1))));
    std::fill(*kinds, *kinds + found.size(), object);
}

inline void owner_nametextandicon(Owner *, t_symbol *name, t_symbol **digest, t_object **icon)
{
    *digest = name ? gensym(("digest of " + std::string(name->name)).c_str()) : nullptr;
    *icon = nullptr;
}

inline t_symbol *owner_description(Owner *, t_symbol *name)
{
    return name ? gensym(("About <o>" + std::string(name->name) + "</o>.").c_str()) : nullptr;
}

inline char *owner_replacenametext(Owner *, t_symbol *name, const char *text, long *start, long *end)
{
    return jnewobj_replacenametext(nullptr, name, text, start, end);
}

inline long owner_argumentinfo(Owner *, t_symbol *name, long *count, t_ac_argument_info **records)
{
    data().asked.push_back("args " + std::string(name ? name->name : ""));
    if (!data().withInfo)
        return 0;
    auto *a = static_cast<t_ac_argument_info *>(sysmem_newptrclear(3 * sizeof(t_ac_argument_info)));
    a[0] = {gensym("count"), "Count", "int", "How many", "The number of things.", 1};
    a[1] = {gensym("size"), "Size", "int", "How big", "The size of things.", 0};
    a[2] = {gensym("untyped"), nullptr, nullptr, nullptr, nullptr, 1};
    *count = 3;
    *records = a;
    return 0;
}

// 40 attributes: bgcolor, Border, bordercolor, boxcolor (the b and B ones), textcolor (digest
// "TEXT_HERE"), fontsize, untyped, then filler attributes "attr07" … "attr39".
inline long owner_attributeinfo(Owner *, t_symbol *name, long *count, t_ac_attribute_info **records)
{
    data().asked.push_back("attrs " + std::string(name ? name->name : ""));
    if (!data().withInfo)
        return 0;
    auto *a = static_cast<t_ac_attribute_info *>(sysmem_newptrclear(40 * sizeof(t_ac_attribute_info)));
    a[0] = {gensym("bgcolor"), "float", "The <o>background</o> colour.", "Colour", 0, 4};
    a[1] = {gensym("Border"), "int", "The border.", "Border width", 0, 1};
    a[2] = {gensym("bordercolor"), "float", nullptr, nullptr, 0, 4};
    a[3] = {gensym("boxcolor"), "float", "Box colour.", "Box", 0, 4};
    a[4] = {gensym("textcolor"), "float", "Text colour.", "TEXT_HERE", 0, 4};
    a[5] = {gensym("fontsize"), "float", "Font size.", "Size", 0, 1};
    a[6] = {gensym("untyped"), nullptr, nullptr, nullptr, 0, 0};
    static std::vector<std::string> filler;
    for (int i = 7; i < 40; i++) {
        if (filler.size() < 33)
            filler.push_back("attr" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        a[i] = {gensym(filler[static_cast<size_t>(i - 7)].c_str()), "long", nullptr, nullptr, 0, 1};
    }
    *count = 40;
    *records = a;
    return 0;
}

template <typename F> method ac_fn(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

inline t_noxclass *&owner_class()
{
    static t_noxclass *c = nullptr;
    return c;
}

inline void *owner_new() { return object_alloc(owner_class()); }

inline t_object *owner()
{
    static t_object *o = nullptr;
    if (o)
        return o;
    t_noxclass *c = class_new("actestowner", ac_fn(owner_new), nullptr, sizeof(Owner), nullptr, 0);
    const char P = atomtype_private;
    class_addmethod(c, ac_fn(owner_tokenmode), "tokenmode", P, 0);
    class_addmethod(c, ac_fn(owner_query), "autocompletion_query", P, 0);
    class_addmethod(c, ac_fn(owner_nametextandicon), "getnametextandicon", P, 0);
    class_addmethod(c, ac_fn(owner_description), "getdescription", P, 0);
    class_addmethod(c, ac_fn(owner_replacenametext), "replacenametext", P, 0);
    class_addmethod(c, ac_fn(owner_argumentinfo), "getargumentinfo", P, 0);
    class_addmethod(c, ac_fn(owner_attributeinfo), "getattributeinfo", P, 0);
    class_register(_sym_nobox, c);
    owner_class() = c;
    o = static_cast<t_object *>(owner_new());
    return o;
}

// The class list of the tests: "pack", "pak", "print", "prepend", "preset", "prob", "unpack"
// (holds "pack"), "zl" (described as "pretty lists").
inline void use_small_list()
{
    set_classes({"pack", "pak", "print", "prepend", "preset", "prob", "unpack", "zl", "pr"},
                {"", "", "", "", "", "", "", "pretty lists", ""});
}

inline t_object *box_autocompletion(tfedit::EditBox *, t_object **out)
{
    if (out)
        *out = owner();
    return owner();
}

// The text-editing tests' box with this owner as its completion object.
inline void init_box_class()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    tfedit::initclass();
    t_noxclass *c = class_new("actestbox", tfedit::fn(tfedit::editbox_new), tfedit::fn(tfedit::editbox_free),
                              sizeof(tfedit::EditBox), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_TEXTFIELD | JBOX_FONTATTR | JBOX_TEXTJUSTIFICATIONATTR);
    class_addmethod(c, tfedit::fn(tfedit::editbox_settext), "settext", atomtype_private, 0);
    class_addmethod(c, tfedit::fn(tfedit::editbox_enter), "enter", atomtype_private, 0);
    class_addmethod(c, tfedit::fn(tfedit::editbox_jsave), "jsave", atomtype_private, 0);
    class_addmethod(c, ac_fn(box_autocompletion), "autocompletion", atomtype_private, 0);
    class_register(_sym_box, c);
}

inline tfedit::EditBox *make_box(t_jpatcher *p, const char *attrs, const char *text)
{
    t_dictionary *d = dictionary_fromtext(attrs);
    dictionary_appendsym(d, gensym("noxclass"), gensym("actestbox"));
    dictionary_appendstring(d, gensym("text"), text);
    t_object *o = newobject_fromdictionary(&p->p_ob, d);
    object_free(d);
    return reinterpret_cast<tfedit::EditBox *>(o);
}

} // namespace actest

#endif
