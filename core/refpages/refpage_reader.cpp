// The reference-page reader: a page's XML tree walked into a class-information dictionary.
#include "core/refpages/refpage_reader.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/tokenizer.h"
#include "core/formats/xmltree.h"
#include "core/formats/xmltree_internal.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/refpages/refpage.h"
#include "core/refpages/refpage_format.h"
#include "core/refpages/refpage_reader_internal.h"
#include "core/refpages/refpage_text_internal.h"

namespace {

using Node = t_xmltree_node;

long s_grouploads = 0;

// The symbols of the walk, looked up once: every entry of a page names several of them, and a
// symbol look-up hashes the name under the symbol table's lock.
struct Syms {
    t_symbol *element = gensym("element"), *empty = gensym(""), *unknown = gensym("unknown");
    t_symbol *root = gensym(REFPAGE_ROOT), *digest = gensym(REFPAGE_DIGEST),
             *description = gensym(REFPAGE_DESCRIPTION), *description_xml = gensym("description_xml");
    t_symbol *objarg = gensym(REFPAGE_OBJARG), *method = gensym(REFPAGE_METHOD), *arglist = gensym(REFPAGE_ARGLIST),
             *arg = gensym(REFPAGE_ARG), *arggroup = gensym(REFPAGE_ARGGROUP),
             *quivermethod = gensym(REFPAGE_QUIVERMETHOD), *attributelist = gensym(REFPAGE_ATTRIBUTELIST),
             *attribute = gensym(REFPAGE_ATTRIBUTE), *enumlist = gensym(REFPAGE_ENUMLIST),
             *enum_ = gensym(REFPAGE_ENUM), *quiverattribute = gensym(REFPAGE_QUIVERATTRIBUTE),
             *seealso = gensym(REFPAGE_SEEALSO);
    t_symbol *name = gensym("name"), *type = gensym("type"), *optional = gensym("optional"),
             *fullname = gensym("fullname"), *inlet = gensym("inlet"), *value = gensym("value"),
             *module = gensym("module"), *category = gensym("category"), *size = gensym("size"),
             *get = gensym("get"), *set = gensym("set"), *default_ = gensym("default"), *style = gensym("style"),
             *enums = gensym("enums"), *args = gensym("args"), *objargs = gensym("objargs"),
             *methods = gensym("methods"), *attributes = gensym("attributes"), *seealsos = gensym("seealsos");
};
const Syms &S()
{
    static const Syms s;
    return s;
}

// Compared by symbol: the walks visit every node of a page (the tree's kind test first checks
// that the node is a live object, which costs more than the rest of the walk).
bool is_element(const Node *x)
{
    return x && x->n_nodetype == S().element;
}

t_xmltree_element *as_element(Node *x) { return reinterpret_cast<t_xmltree_element *>(x); }

// The first element of a tag below x in document order, or null.
Node *first_below(Node *x, t_symbol *tag)
{
    if (!x)
        return nullptr;
    for (Node *c = x->n_firstchild; c; c = c->n_nextsibling) {
        if (!is_element(c))
            continue;
        if (c->n_nodename == tag)
            return c;
        if (Node *f = first_below(c, tag))
            return f;
    }
    return nullptr;
}

// The first element of each of count tags below x in document order (first[i] for tag[i], left
// as it is when already set), in one walk that stops once all are found; missing counts the
// tags still unfound.
void firsts_below(Node *x, t_symbol *const *tag, Node **first, int count, int &missing)
{
    for (Node *c = x->n_firstchild; c && missing; c = c->n_nextsibling) {
        if (!is_element(c))
            continue;
        for (int i = 0; i < count; i++) {
            if (c->n_nodename == tag[i] && !first[i]) {
                first[i] = c;
                missing--;
            }
        }
        firsts_below(c, tag, first, count, missing);
    }
}

// The elements below a page's root in document order, each with its tag and depth, gathered in
// one walk of the tree. The reader's searches (sections, an entry's digest and description, a
// section's entries) scan this array instead of following the tree's pointers again: a subtree is
// the run of entries after its element that lie deeper, and the nodes are touched only when they
// are read. Walking the tree once per search visited most of the page's nodes several times,
// scattered over the heap.
class PageIndex {
public:
    static constexpr size_t none = (size_t)-1;

    explicit PageIndex(Node *root)
    {
        if (root)
            gather(root, 0);
    }
    Node *node(size_t i) const { return i == none ? nullptr : items[i].node; }

    // The first element of each of count tags below element i (below the root when i is none),
    // in document order: first[k] for tag[k], none when there is none.
    void firsts(size_t i, t_symbol *const *tag, size_t *first, int count) const
    {
        int missing = count;
        for (int k = 0; k < count; k++)
            first[k] = none;
        for (size_t j = begin(i); inside(i, j) && missing; j++) {
            for (int k = 0; k < count; k++) {
                if (items[j].tag == tag[k] && first[k] == none) {
                    first[k] = j;
                    missing--;
                }
            }
        }
    }
    size_t first(size_t i, t_symbol *tag) const
    {
        if (i == none)
            return none;
        size_t f;
        firsts(i, &tag, &f, 1);
        return f;
    }
    // Every element of a tag below element i, at any depth (none gives none).
    std::vector<size_t> all(size_t i, t_symbol *tag) const { return below(i, tag, false); }
    // The children of element i of a tag.
    std::vector<size_t> children(size_t i, t_symbol *tag) const { return below(i, tag, true); }

private:
    struct Item {
        Node *node;
        t_symbol *tag;
        long depth;
    };
    std::vector<Item> items;

    void gather(Node *x, long depth)
    {
        for (Node *c = x->n_firstchild; c; c = c->n_nextsibling) {
            if (!is_element(c))
                continue;
            items.push_back({c, c->n_nodename, depth});
            gather(c, depth + 1);
        }
    }
    std::vector<size_t> below(size_t i, t_symbol *tag, bool children_only) const
    {
        std::vector<size_t> out;
        if (i == none)
            return out;
        for (size_t j = begin(i); inside(i, j); j++)
            if (items[j].tag == tag && (!children_only || items[j].depth == items[i].depth + 1))
                out.push_back(j);
        return out;
    }
    size_t begin(size_t i) const { return i == none ? 0 : i + 1; }
    // Whether entry j, at or after the start of element i's subtree, still lies in it.
    bool inside(size_t i, size_t j) const
    {
        return j < items.size() && (i == none || items[j].depth > items[i].depth);
    }
};

// The first element below the root of each section tag.
struct Sections {
    enum { Digest, Description, Objarglist, Methodlist, Quivermethodlist, Attributelist, Quiverattributelist,
           Seealsolist, Mop, Ob3d, Count };
    t_symbol *tag[Count];
    size_t first[Count];

    explicit Sections(const PageIndex &index)
    {
        const char *names[Count] = {REFPAGE_DIGEST, REFPAGE_DESCRIPTION, REFPAGE_OBJARGLIST, REFPAGE_METHODLIST,
                                    REFPAGE_QUIVERMETHODLIST, REFPAGE_ATTRIBUTELIST, REFPAGE_QUIVERATTRIBUTELIST,
                                    REFPAGE_SEEALSOLIST, REFPAGE_MOP, REFPAGE_OB3D};
        for (int i = 0; i < Count; i++)
            tag[i] = gensym(names[i]);
        index.firsts(PageIndex::none, tag, first, Count);
    }
};

// An attribute's value as text ("" when missing).
// An element's first attribute of a name, or null: the tree's own look-up, read straight off the
// attribute list (the look-up through the list's search function took a lock and a call per
// attribute, for every name of every entry of a page).
const Node *attr_node(Node *e, t_symbol *name)
{
    if (!xmltree_detail::live(e) || !e->n_attributes)
        return nullptr;
    for (const t_linklistelem *l = e->n_attributes->head; l; l = l->next) {
        const auto *a = static_cast<const Node *>(l->item);
        if (xmltree_detail::live(a) && a->n_nodename == name)
            return a;
    }
    return nullptr;
}

std::string attr_text(Node *e, t_symbol *name)
{
    const Node *a = attr_node(e, name);
    return a ? xmltree_detail::value_text(a) : std::string();
}

// The first atom of an attribute's value, as the tree's typed getters take it; false when the
// attribute is missing or empty. Only the first atom is read: the getters read every atom of the
// value to keep the first.
bool attr_first_atom(Node *e, t_symbol *name, t_atom &a)
{
    const Node *n = attr_node(e, name);
    if (!n)
        return false;
    if (n->n_valueform == XMLTREE_VALUE_ATOMS && n->n_valueatoms) {
        if (n->n_valuecount <= 0)
            return false;
        a = n->n_valueatoms[0];
        return true;
    }
    if (n->n_valueform == XMLTREE_VALUE_TEXT && n->n_valuetext) {
        size_t pos = 0;
        return nox_tokenizer_lex(n->n_valuetext, strlen(n->n_valuetext), &pos, &a) != 0;
    }
    return false;
}

t_symbol *attr_sym(Node *e, t_symbol *name)
{
    t_atom a;
    if (attr_first_atom(e, name, a) && a.type == atomtype_sym && a.value.w_sym)
        return a.value.w_sym;
    return S().empty;
}

t_atom_long attr_long(Node *e, t_symbol *name)
{
    t_atom a;
    return attr_first_atom(e, name, a) ? atom_getlong(&a) : 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first word of a text (the key of an argument whose name holds several words).
std::string first_word(const std::string &s)
{
    size_t b = 0;
    while (b < s.size() && is_blank(s[b]))
        b++;
    size_t e = b;
    while (e < s.size() && !is_blank(s[e]))
        e++;
    return s.substr(b, e - b);
}

void append_text(t_dictionary *d, t_symbol *key, Node *e, long xml)
{
    // One buffer for every text of the run: the dictionary keeps its own copy.
    static std::string text;
    if (e && object_refpage_text_write(as_element(e), xml != 0, text))
        dictionary_appendstring(d, key, text.c_str());
}

// "digest", "description" and "description_xml" from the first such elements below e.
void append_texts(t_dictionary *d, Node *e)
{
    t_symbol *const tags[2] = {S().digest, S().description};
    Node *first[2] = {};
    int missing = 2;
    if (e)
        firsts_below(e, tags, first, 2, missing);
    append_text(d, S().digest, first[0], 0);
    append_text(d, S().description, first[1], 0);
    append_text(d, S().description_xml, first[1], 1);
}

// The same for element i of a page's index.
void append_texts(t_dictionary *d, const PageIndex &ix, size_t i)
{
    t_symbol *const tags[2] = {S().digest, S().description};
    size_t first[2] = {PageIndex::none, PageIndex::none};
    if (i != PageIndex::none)
        ix.firsts(i, tags, first, 2);
    append_text(d, S().digest, ix.node(first[0]), 0);
    append_text(d, S().description, ix.node(first[1]), 0);
    append_text(d, S().description_xml, ix.node(first[1]), 1);
}

// The atoms of an attribute (count 0 when missing); the caller frees *av.
long attr_atoms(Node *e, t_symbol *name, t_atom **av)
{
    long ac = 0;
    *av = nullptr;
    if (xmltree_element_getattribute(as_element(e), name, &ac, av))
        return 0;
    return ac;
}

void append_dict(t_dictionary *d, t_symbol *key, t_dictionary *sub)
{
    dictionary_appenddictionary(d, key, reinterpret_cast<t_object *>(sub));
}

// The dictionary stored under key in d, appending an empty one when there is none.
t_dictionary *dict_entry(t_dictionary *d, t_symbol *key)
{
    t_object *o = nullptr;
    if (!dictionary_getdictionary(d, key, &o) && o)
        return reinterpret_cast<t_dictionary *>(o);
    t_dictionary *sub = dictionary_new();
    if (sub)
        append_dict(d, key, sub);
    return sub;
}

void sort_entries(t_dictionary *d)
{
    if (d && d->order)
        linklist_sort(d->order, object_refpage_sort_bykey);
}

// ---- group pages ----

t_xmltree_document *new_document()
{
    return static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
}

// Reads a page by file name; false (the document freed) when the XML tree can't read it.
bool read_page(t_xmltree_document *doc, const std::string &file)
{
    t_atom a;
    atom_setsym(&a, gensym(file.c_str()));
    return xmltree_document_read(doc, nullptr, 1, &a) == 0;
}

// Loads a group page into its slots once per run. A page that can't be read stays loaded as an
// empty document, so it is not looked for again and the group entries come out empty.
void load_group(t_xmltree_document *&page, t_linklist *&methods, t_linklist *&attributes, const char *file)
{
    if (page)
        return;
    t_xmltree_document *doc = new_document();
    if (!doc)
        return;
    s_grouploads++;
    if (!read_page(doc, file))
        xmltree_node_removeallchildren(&doc->d_node);
    page = doc;
    methods = xmltree_document_getelementsbytagname(doc, gensym(REFPAGE_METHOD));
    attributes = xmltree_document_getelementsbytagname(doc, gensym(REFPAGE_ATTRIBUTE));
}

Node *find_in(t_linklist *list, t_symbol *name)
{
    if (!list)
        return nullptr;
    t_atom_long n = linklist_getsize(list);
    for (t_atom_long i = 0; i < n; i++) {
        auto *e = static_cast<t_xmltree_element *>(linklist_getindex(list, i));
        if (object_refpage_find_bynameattr(e, name))
            return &e->e_node;
    }
    return nullptr;
}

// The name of the group attribute that stands for a numbered input or output attribute, or ""
// when there is none: "in2_type" and "out_type" give "[in/out]_type", "dim" "[in/out]_dim".
std::string group_attribute_name(const std::string &name)
{
    if (name.compare(0, 2, "in") == 0 || name.compare(0, 3, "out") == 0) {
        size_t u = name.find('_');
        return u == std::string::npos ? std::string() : REFPAGE_GROUP_INOUT + name.substr(u);
    }
    return std::string(REFPAGE_GROUP_INOUT) + "_" + name;
}

// ---- sections ----

void read_module(t_dictionary *d, Node *root)
{
    std::string text = attr_text(root, S().module);
    if (text.empty())
        return;
    t_atomarray *arr = atomarray_new(0, nullptr);
    if (!arr)
        return;
    size_t pos = 0;
    while (true) {
        size_t comma = text.find(',', pos);
        t_atom a;
        atom_setsym(&a, gensym(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos).c_str()));
        atomarray_appendatom(arr, &a);
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
        while (pos < text.size() && text[pos] == ' ')
            pos++;
    }
    dictionary_appendatomarray(d, S().module, reinterpret_cast<t_object *>(arr));
}

void read_objargs(t_dictionary *d, const PageIndex &ix, const Sections &sec)
{
    std::vector<size_t> args = ix.all(sec.first[Sections::Objarglist], S().objarg);
    if (args.empty())
        return;
    t_dictionary *all = dict_entry(d, S().objargs);
    if (!all)
        return;
    for (size_t i : args) {
        Node *e = ix.node(i);
        std::string name = attr_text(e, S().name);
        std::string key = first_word(name);
        if (key.empty() || strstr(REFPAGE_OBJARG_NAME, name.c_str()))
            continue;
        t_dictionary *entry = dictionary_new();
        if (!entry)
            continue;
        dictionary_appendstring(entry, S().fullname, name.c_str());
        std::string type = attr_text(e, S().type);
        dictionary_appendsym(entry, S().type,
                             type.empty() || strstr(REFPAGE_OBJARG_TYPE, type.c_str()) ? S().unknown
                                                                                       : gensym(type.c_str()));
        dictionary_appendlong(entry, S().optional, attr_long(e, S().optional));
        append_texts(entry, ix, i);
        append_dict(all, gensym(key.c_str()), entry);
    }
}

void read_methods(t_dictionary *d, const PageIndex &ix, const Sections &sec)
{
    std::vector<size_t> methods = ix.all(sec.first[Sections::Methodlist], S().method);
    if (methods.empty())
        return;
    t_dictionary *all = dict_entry(d, S().methods);
    if (!all)
        return;
    for (size_t i : methods) {
        Node *e = ix.node(i);
        std::string name = attr_text(e, S().name);
        if (name.empty())
            continue;
        t_dictionary *entry = dictionary_new();
        if (!entry)
            continue;
        append_texts(entry, ix, i);
        t_atom *av = nullptr;
        long ac = attr_atoms(e, S().inlet, &av);
        if (ac > 0)
            dictionary_appendatoms(entry, S().inlet, ac, av);
        else
            dictionary_appendlong(entry, S().inlet, 0);
        if (av)
            sysmem_freeptr(av);
        Node *arglist = ix.node(ix.first(i, S().arglist));
        if (arglist && arglist->n_firstchild) {
            t_dictionary *args = nullptr;
            object_refpage_getdictionary_args(arglist->n_childnodes, &args);
            if (args)
                append_dict(entry, S().args, args);
        }
        append_dict(all, gensym(name.c_str()), entry);
    }
}

// Entries named by a group list ("quivermethod" or "quiverattribute" elements): each stored under
// its name as what fill takes from the group page's element that lookup finds (an empty dictionary
// when none), then the section sorted by key.
template <class Lookup, class Fill>
void read_group_entries(t_dictionary *d, const PageIndex &ix, size_t list, t_symbol *tag, t_symbol *section,
                        Lookup lookup, Fill fill)
{
    std::vector<size_t> named = ix.all(list, tag);
    if (named.empty())
        return;
    t_dictionary *all = dict_entry(d, section);
    if (!all)
        return;
    for (size_t i : named) {
        std::string name = attr_text(ix.node(i), S().name);
        if (name.empty())
            continue;
        t_symbol *s = gensym(name.c_str());
        Node *found = lookup(name, s);
        t_dictionary *entry = dictionary_new();
        if (!entry)
            continue;
        if (found)
            fill(entry, found);
        if (dictionary_hasentry(all, s))
            dictionary_deleteentry(all, s);
        append_dict(all, s, entry);
    }
    sort_entries(all);
}

void read_quivermethods(t_dictionary *d, const PageIndex &ix, const Sections &sec, bool mop, bool ob3d)
{
    t_refpage_state *st = object_refpage_state();
    read_group_entries(
        d, ix, sec.first[Sections::Quivermethodlist], S().quivermethod, S().methods,
        [&](const std::string &, t_symbol *s) {
            Node *found = mop ? find_in(st->mop_methods, s) : nullptr;
            return !found && ob3d ? find_in(st->ob3d_methods, s) : found;
        },
        [](t_dictionary *entry, Node *found) { append_texts(entry, found); });
}

// An attribute's own entries; false when they leave the attribute out.
bool read_attribute_entries(const PageIndex &ix, size_t attr, bool jbox, t_dictionary **enums, t_symbol **style,
                            std::vector<t_atom> &defaults, bool &has_default)
{
    std::vector<size_t> entries = ix.all(ix.first(attr, S().attributelist), S().attribute);
    for (size_t i : entries) {
        Node *e = ix.node(i);
        std::string name = attr_text(e, S().name);
        if (name == "alias" || name == "invisible")
            return false;
        if (name == "jboxattr" && !jbox)
            return false;
        if (name == "default" || name == "defaultname") {
            t_atom *av = nullptr;
            long ac = attr_atoms(e, S().value, &av);
            if (attr_node(e, S().value)) {
                defaults.assign(av, av + ac);
                has_default = true;
            }
            if (av)
                sysmem_freeptr(av);
        } else if (name == "style") {
            t_symbol *s = attr_sym(e, S().value);
            if (s->name[0])
                *style = s;
        } else if (name == "enumvals") {
            std::vector<size_t> list = ix.all(ix.first(i, S().enumlist), S().enum_);
            if (list.empty())
                continue;
            if (!*enums)
                *enums = dictionary_new();
            if (!*enums)
                continue;
            for (size_t n : list) {
                Node *en = ix.node(n);
                std::string ename = attr_text(en, S().name);
                if (ename.empty())
                    continue;
                t_dictionary *ed = dictionary_new();
                if (!ed)
                    continue;
                append_texts(ed, ix, n);
                t_symbol *ek = gensym(ename.c_str());
                if (dictionary_hasentry(*enums, ek))
                    dictionary_deleteentry(*enums, ek);
                append_dict(*enums, ek, ed);
            }
        }
    }
    return true;
}

// "type", "size", "get", "set" of an attribute element.
void append_attribute_values(t_dictionary *entry, Node *e)
{
    dictionary_appendsym(entry, S().type, attr_sym(e, S().type));
    dictionary_appendlong(entry, S().size, attr_long(e, S().size));
    dictionary_appendlong(entry, S().get, attr_long(e, S().get));
    dictionary_appendlong(entry, S().set, attr_long(e, S().set));
}

// "digest", "description", "description_xml", then the values above, of a group page's attribute.
void append_attribute_facts(t_dictionary *entry, Node *e)
{
    append_texts(entry, e);
    append_attribute_values(entry, e);
}

void read_attributes(t_dictionary *d, const PageIndex &ix, const Sections &sec, bool jbox)
{
    std::vector<size_t> attrs = ix.children(sec.first[Sections::Attributelist], S().attribute);
    if (attrs.empty())
        return;
    t_dictionary *all = dict_entry(d, S().attributes);
    if (!all)
        return;
    for (size_t i : attrs) {
        Node *e = ix.node(i);
        t_dictionary *enums = nullptr;
        t_symbol *style = nullptr;
        std::vector<t_atom> defaults;
        bool has_default = false;
        bool keep = read_attribute_entries(ix, i, jbox, &enums, &style, defaults, has_default);
        std::string name = attr_text(e, S().name);
        t_dictionary *entry = keep && !name.empty() ? dictionary_new() : nullptr;
        if (!entry) {
            if (enums)
                object_free(enums);
            continue;
        }
        append_texts(entry, ix, i);
        append_attribute_values(entry, e);
        if (has_default)
            dictionary_appendatoms(entry, S().default_, (long)defaults.size(), defaults.data());
        if (style)
            dictionary_appendsym(entry, S().style, style);
        if (enums)
            append_dict(entry, S().enums, enums);
        t_symbol *key = gensym(name.c_str());
        if (dictionary_hasentry(all, key))
            dictionary_deleteentry(all, key);
        append_dict(all, key, entry);
    }
}

void read_quiverattributes(t_dictionary *d, const PageIndex &ix, const Sections &sec, bool mop, bool ob3d)
{
    t_refpage_state *st = object_refpage_state();
    read_group_entries(
        d, ix, sec.first[Sections::Quiverattributelist], S().quiverattribute, S().attributes,
        [&](const std::string &name, t_symbol *s) {
            Node *found = nullptr;
            if (mop) {
                found = find_in(st->mop_attributes, s);
                std::string group = found ? std::string() : group_attribute_name(name);
                if (!group.empty())
                    found = find_in(st->mop_attributes, gensym(group.c_str()));
            }
            return !found && ob3d ? find_in(st->ob3d_attributes, s) : found;
        },
        append_attribute_facts);
}

void read_seealsos(t_dictionary *d, const PageIndex &ix, const Sections &sec)
{
    std::vector<size_t> pages = ix.all(sec.first[Sections::Seealsolist], S().seealso);
    if (pages.empty())
        return;
    t_dictionary *all = dict_entry(d, S().seealsos);
    if (!all)
        return;
    for (size_t i : pages) {
        std::string name = attr_text(ix.node(i), S().name);
        if (!name.empty())
            dictionary_appendlong(all, gensym(name.c_str()), 0);
    }
}

} // namespace

extern "C" {

long object_refpage_getdictionary_doargs(t_linklist *children, t_dictionary **d, long *number)
{
    if (!d || !number)
        return 0;
    if (!*d)
        *d = dictionary_new();
    if (!*d || !children)
        return 0;
    t_symbol *arg = S().arg, *group = S().arggroup;
    t_atom_long n = linklist_getsize(children);
    for (t_atom_long i = 0; i < n; i++) {
        auto *c = static_cast<Node *>(linklist_getindex(children, i));
        if (!is_element(c))
            continue;
        if (c->n_nodename == group) {
            object_refpage_getdictionary_doargs(c->n_childnodes, d, number);
        } else if (c->n_nodename == arg) {
            t_dictionary *entry = dictionary_new();
            if (!entry)
                continue;
            dictionary_appendsym(entry, S().name, attr_sym(c, S().name));
            dictionary_appendsym(entry, S().type, attr_sym(c, S().type));
            dictionary_appendlong(entry, S().optional, attr_long(c, S().optional));
            std::string key = std::to_string(*number);
            (*number)++;
            append_dict(*d, gensym(key.c_str()), entry);
        }
    }
    return 0;
}

long object_refpage_getdictionary_args(t_linklist *children, t_dictionary **d)
{
    long number = 0;
    return object_refpage_getdictionary_doargs(children, d, &number);
}

long object_refpage_find_bynameattr(t_xmltree_element *e, t_symbol *name)
{
    if (!xmltree_detail::live(e) || !name || !is_element(&e->e_node))
        return 0;
    return attr_text(&e->e_node, S().name) == name->name;
}

long object_refpage_sort_bykey(void *a, void *b)
{
    auto *ea = static_cast<t_dictionary_entry *>(a);
    auto *eb = static_cast<t_dictionary_entry *>(b);
    const char *ka = ea && ea->key ? ea->key->name : "";
    const char *kb = eb && eb->key ? eb->key->name : "";
    return strcmp(ka, kb) <= 0;
}

t_dictionary *object_refpage_getdictionary(t_symbol *name)
{
    if (!name)
        return nullptr;
    t_symbol *page = object_refpage_objname2objname(name);
    if (!page)
        return nullptr;
    t_xmltree_document *doc = new_document();
    if (!doc)
        return nullptr;
    t_dictionary *d = nullptr;
    if (read_page(doc, std::string(page->name) + REFPAGE_FILE_SUFFIX))
        d = object_refpage_dictionary_fromdocument(doc, page);
    object_free(doc);
    return d;
}

} // extern "C"

t_dictionary *object_refpage_dictionary_fromdocument(t_xmltree_document *doc, t_symbol *page)
{
    if (!xmltree_detail::live(doc) || !page)
        return nullptr;
    Node *root = first_below(&doc->d_node, S().root);
    // The result's dictionaries, entries and strings are carved one after another as they are
    // made: they live and die together (the class keeps the whole result), and carving spares
    // the heap's bookkeeping for each of them. A group page read meanwhile lives for the whole
    // run, so it is read outside the scope and gets memory of its own.
    std::optional<nox_kernel_internal::SysmemCarving> carving;
    carving.emplace();
    t_dictionary *d = root ? dictionary_new() : nullptr;
    if (!d)
        return nullptr;
    dictionary_appendsym(d, S().root, attr_sym(root, S().name));
    dictionary_appendsym(d, S().category, attr_sym(root, S().category));
    read_module(d, root);
    const PageIndex ix(root);
    const Sections sec(ix);
    append_text(d, S().digest, ix.node(sec.first[Sections::Digest]), 0);
    Node *desc = ix.node(sec.first[Sections::Description]);
    append_text(d, S().description, desc, 0);
    append_text(d, S().description_xml, desc, 1);
    read_objargs(d, ix, sec);
    read_methods(d, ix, sec);

    t_refpage_state *st = object_refpage_state();
    // The document holds one root element, so the group markers below it are all there are.
    bool mop = sec.first[Sections::Mop] != PageIndex::none;
    bool ob3d = sec.first[Sections::Ob3d] != PageIndex::none;
    if ((mop && !st->mop_page) || (ob3d && !st->ob3d_page)) {
        carving.reset();
        if (mop)
            load_group(st->mop_page, st->mop_methods, st->mop_attributes, REFPAGE_GROUP_MOP);
        if (ob3d)
            load_group(st->ob3d_page, st->ob3d_methods, st->ob3d_attributes, REFPAGE_GROUP_GL);
        carving.emplace();
    }
    bool groups = st->mop_page || st->ob3d_page;
    if (groups)
        read_quivermethods(d, ix, sec, mop, ob3d);
    read_attributes(d, ix, sec, strcmp(page->name, "jbox") == 0);
    if (groups)
        read_quiverattributes(d, ix, sec, mop, ob3d);
    read_seealsos(d, ix, sec);
    return d;
}

void object_refpage_reader_reset(void)
{
    t_refpage_state *st = object_refpage_state();
    for (t_linklist **l : {&st->mop_methods, &st->mop_attributes, &st->ob3d_methods, &st->ob3d_attributes}) {
        if (*l)
            linklist_chuck(*l);
        *l = nullptr;
    }
    for (t_xmltree_document **p : {&st->mop_page, &st->ob3d_page}) {
        if (*p)
            object_free(*p);
        *p = nullptr;
    }
}

long object_refpage_reader_grouploads(void) { return s_grouploads; }
