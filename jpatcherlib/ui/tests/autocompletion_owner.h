// A completion owner that answers every completion message with rich data, for the popup's tests,
// its fuzz target and its benchmark: class "actestowner" (nobox) over a list of class names, each
// with a digest and a description; a class with 3 arguments and 40 attributes (every class has
// them). And the box class "actestbox", the text editing tests' box ("tfeditbox") whose
// "autocompletion" answers the owner. Everything the owner hears goes into its record.
#ifndef NOX_JPATCHERLIB_UI_TESTS_AUTOCOMPLETION_OWNER_H
#define NOX_JPATCHERLIB_UI_TESTS_AUTOCOMPLETION_OWNER_H

#include <algorithm>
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

struct OwnerData {
    std::vector<std::string> names;        // the classes, any order
    std::vector<std::string> descriptions; // parallel: text the third query searches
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

inline void owner_query(Owner *, const char *word, long kind, long *count, t_symbol ***names, t_symbol ***kinds)
{
    OwnerData &d = data();
    d.asked.push_back("query " + std::string(word) + " " + std::to_string(kind));
    if (d.answerNothing)
        return;
    std::vector<std::string> sorted;
    std::vector<t_symbol *> found, found_kinds;
    const size_t n = std::strlen(word);
    for (size_t i = 0; i < d.names.size(); i++) {
        const std::string &name = d.names[i];
        const bool prefix = name.compare(0, n, word) == 0;
        const size_t at = name.find(word);
        const bool inner = !prefix && at != std::string::npos;
        const bool described = !prefix && !inner && i < d.descriptions.size() && d.descriptions[i].find(word) != std::string::npos;
        if ((kind == 0 && prefix) || (kind == 1 && inner) || (kind == 2 && described))
            sorted.push_back(name);
    }
    std::sort(sorted.begin(), sorted.end());
    for (const std::string &s : sorted) {
        found.push_back(gensym(s.c_str()));
        found_kinds.push_back(gensym("object"));
    }
    if (found.empty())
        return;
    *count = static_cast<long>(found.size());
    *names = symbols(found);
    *kinds = symbols(found_kinds);
    if (d.useHistory)
        jnewobj_sort_results_with_history(word, *count, *names, *kinds);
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
    data().names = {"pack", "pak", "print", "prepend", "preset", "prob", "unpack", "zl", "pr"};
    data().descriptions = {"", "", "", "", "", "", "", "pretty lists", ""};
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
