// The XML tree's node classes: construction and freeing, the tree operations (inside the global
// critical region), attributes, node values as text and atoms, and character data.
#include "core/formats/xmltree.h"
#include "core/kernel/atom_internal.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/formats/tokenizer.h"
#include "core/formats/xmltree_internal.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/critical.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"

// Casts any function pointer to the kernel's method type through void (*)(void), so
// class_addmethod and attribute_new can take functions of any signature.
template <class F> inline method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

namespace {

// Filled by xmltree_init in the order of the enum below; a null slot means the classes are not
// made yet, which make_node checks before allocating.
t_noxclass *s_classes[6] = {};
enum { C_DOCUMENT, C_ELEMENT, C_ATTRIBUTE, C_TEXT, C_COMMENT, C_CDATA };

// The blocks of the node classes. A node that can be a child or an attribute has room for one
// list element after its record: a read links each node it makes into its parent's list through
// that room, so that the node and its place in the list are one block (see
// xmltree_detail::append_unshared). Character nodes keep a short text, and attributes a short
// value, in room of their own block instead of a block of its own (most texts and values of a
// document are a few bytes: the blanks between tags, a name). No room is cleared when a node is
// made: each is written when it is taken into use.
constexpr size_t k_textroom = 32;
// The record comes first, so a node pointer is also a pointer to its block; the casts in elem_room
// and the room helpers rely on this layout.
struct ElementBlock {
    t_xmltree_element record;
    t_linklistelem elem;
};
// Like ElementBlock, with text room holding the value when it is shorter than k_textroom bytes
// with its terminator.
struct AttributeBlock {
    t_xmltree_attribute record;
    t_linklistelem elem;
    char text[k_textroom];
};
// Shared by text, comment and cdata nodes; text is the room for their character data.
struct CharBlock {
    t_xmltree_charnode record;
    t_linklistelem elem;
    char text[k_textroom];
};

// The three character kinds share one block layout, so one test covers them.
bool is_char_class(const t_noxclass *c)
{
    return c && (c == s_classes[C_TEXT] || c == s_classes[C_COMMENT] || c == s_classes[C_CDATA]);
}

// The room for its list element in a node made from one of the classes above, or null.
t_linklistelem *elem_room(t_xmltree_node *x)
{
    // Decided by the object's class and not its node type symbol, because only the class tells
    // which block layout was allocated.
    t_noxclass *c = object_class(x);
    if (c == s_classes[C_ELEMENT])
        return &reinterpret_cast<ElementBlock *>(x)->elem;
    if (c == s_classes[C_ATTRIBUTE])
        return &reinterpret_cast<AttributeBlock *>(x)->elem;
    if (is_char_class(c))
        return &reinterpret_cast<CharBlock *>(x)->elem;
    return nullptr;
}

// The room for a short character data text in a character node's block, or null.
char *chardata_room(t_xmltree_charnode *x)
{
    // live is checked before the class header is read; objects of any other class get null, so
    // their data always lives in a heap block.
    return xmltree_detail::live(x) && is_char_class(object_class(x)) ? reinterpret_cast<CharBlock *>(x)->text
                                                                      : nullptr;
}

// The room for a short value text in an attribute's block, or null for other nodes.
char *value_room(t_xmltree_node *x)
{
    // Only attributes have value room; elements and documents always keep a text value in a heap
    // block.
    return xmltree_detail::live(x) && object_class(x) == s_classes[C_ATTRIBUTE]
               ? reinterpret_cast<AttributeBlock *>(x)->text
               : nullptr;
}

// Appends an item to a list that no other thread can reach: through the item's own room when it
// has one, else with an element of its own.
t_atom_long append_to_unshared_list(t_linklist *l, t_xmltree_node *item)
{
    // The _inside variant links the node through its own block's element and allocates nothing;
    // the _nolock variants take no lock because no other thread can reach the list.
    if (t_linklistelem *room = elem_room(item))
        return linklist_append_inside_nolock(l, item, room);
    return linklist_append_nolock(l, item);
}

struct Syms {
    t_symbol *empty, *document, *element, *attribute, *text, *comment, *cdata, *nobox;
};
// Made once on first use and afterwards compared by pointer, as in kind_of.
const Syms &syms()
{
    static const Syms s = {gensym(""), gensym("document"), gensym("element"), gensym("attribute"),
                           gensym("text"), gensym("comment"), gensym("cdata"), gensym("nobox")};
    return s;
}

// Holds the global critical region for a scope.
struct Critical {
    // Constructor and destructor bracket the scope, so every early return inside a tree operation
    // still leaves the region.
    Critical() { critical_enter(0); }
    ~Critical() { critical_exit(0); }
    Critical(const Critical &) = delete;
    Critical &operator=(const Critical &) = delete;
};

// A value owns the objects it holds: each atom whose pointer probes as a live object is freed,
// then the array itself.
void free_atoms(long ac, t_atom *av)
{
    if (!av)
        return;
    for (long i = 0; i < ac; ++i)
        if (av[i].type == atomtype_obj && nox_object_probe(av[i].value.w_obj))
            object_free(av[i].value.w_obj);
    sysmem_freeptr(av);
}

// A text value held in an attribute's own room is not freed; after the reset the value reads as
// empty.
void clear_value(t_xmltree_node *x)
{
    free_atoms(x->n_valuecount, x->n_valueatoms);
    if (x->n_valuetext && x->n_valuetext != value_room(x))
        sysmem_freeptr(x->n_valuetext);
    x->n_valueatoms = nullptr;
    x->n_valuecount = 0;
    x->n_valuetext = nullptr;
    x->n_valueform = XMLTREE_VALUE_NONE;
}

char *copy_text(const char *text, size_t len)
{
    // One extra byte so the copy is always zero-terminated; a length of 0 gives "". Returns null
    // when allocation fails.
    char *b = static_cast<char *>(sysmem_newptr((t_ptr_size)(len + 1)));
    if (!b)
        return nullptr;
    if (len)
        memcpy(b, text, len);
    b[len] = 0;
    return b;
}

// The child list is made on first need; a null return means linklist_new failed.
t_linklist *child_list(t_xmltree_node *x)
{
    if (!x->n_childnodes)
        x->n_childnodes = linklist_new();
    return x->n_childnodes;
}

// Both ends are read back from the list, so they follow whatever order the list holds after an
// insert, removal or sort.
void refresh_ends(t_xmltree_node *x)
{
    t_linklist *l = x->n_childnodes;
    if (!l || linklist_getsize(l) == 0) {
        x->n_firstchild = x->n_lastchild = nullptr;
        return;
    }
    x->n_firstchild = static_cast<t_xmltree_node *>(linklist_getindex(l, 0));
    void *last = nullptr;
    linklist_last(l, &last);
    x->n_lastchild = static_cast<t_xmltree_node *>(last);
}

// Links the neighbours a child has in its parent's list to it, and it to them.
void link_in(t_xmltree_node *parent, t_xmltree_node *child)
{
    // The neighbours come from the list order, so this must run after the child has been inserted
    // into the parent's list.
    void *prev = nullptr, *next = nullptr;
    linklist_prev(parent->n_childnodes, child, &prev);
    linklist_next(parent->n_childnodes, child, &next);
    child->n_previoussibling = static_cast<t_xmltree_node *>(prev);
    child->n_nextsibling = static_cast<t_xmltree_node *>(next);
    if (prev)
        static_cast<t_xmltree_node *>(prev)->n_nextsibling = child;
    if (next)
        static_cast<t_xmltree_node *>(next)->n_previoussibling = child;
    child->n_parentnode = parent;
    // A parent with no owner document is taken as the document itself.
    child->n_ownerdocument = parent->n_ownerdocument ? parent->n_ownerdocument
                                                     : reinterpret_cast<t_xmltree_document *>(parent);
    refresh_ends(parent);
}

// Sets the sibling, parent and owner fields of a child just appended to its parent's list.
void link_last(t_xmltree_node *parent, t_xmltree_node *child)
{
    // Reads the parent's old last child before replacing it, so it must run right after the list
    // append and before anything else moves the parent's ends; it costs constant time, unlike
    // link_in.
    t_xmltree_node *last = parent->n_lastchild;
    child->n_previoussibling = last;
    child->n_nextsibling = nullptr;
    if (last)
        last->n_nextsibling = child;
    child->n_parentnode = parent;
    child->n_ownerdocument = parent->n_ownerdocument ? parent->n_ownerdocument
                                                     : reinterpret_cast<t_xmltree_document *>(parent);
    if (!parent->n_firstchild)
        parent->n_firstchild = child;
    parent->n_lastchild = child;
}

// Unlinks a child from its parent's list without freeing it, joining its former neighbours.
void detach(t_xmltree_node *child)
{
    t_xmltree_node *parent = child->n_parentnode;
    // An unparented child, or a parent with no list, leaves nothing to undo.
    if (!parent || !parent->n_childnodes)
        return;
    linklist_chuckobject(parent->n_childnodes, child);
    // The list removal does not touch the sibling fields, so the former neighbours are joined
    // here.
    if (child->n_previoussibling)
        child->n_previoussibling->n_nextsibling = child->n_nextsibling;
    if (child->n_nextsibling)
        child->n_nextsibling->n_previoussibling = child->n_previoussibling;
    child->n_previoussibling = child->n_nextsibling = nullptr;
    child->n_parentnode = nullptr;
    refresh_ends(parent);
}

bool is_child(t_xmltree_node *parent, t_xmltree_node *child)
{
    // The parent field and list membership must agree before a node counts as a child.
    return child && parent->n_childnodes && child->n_parentnode == parent &&
           linklist_objptr2index(parent->n_childnodes, child) >= 0;
}

// A node can take a new child unless the child is itself, one of its ancestors, an attribute
// or a document (either would make the tree free a node twice or walk in circles).
bool can_adopt(t_xmltree_node *parent, t_xmltree_node *child)
{
    using xmltree_detail::Kind;
    // Both pointers must be live before their node types are read.
    if (!xmltree_detail::live(parent) || !xmltree_detail::live(child))
        return false;
    Kind k = xmltree_detail::kind_of(child);
    if (k == Kind::Attribute || k == Kind::Document)
        return false;
    // A parent equal to the child is caught on the first step.
    for (t_xmltree_node *p = parent; p; p = p->n_parentnode)
        if (p == child)
            return false;
    return true;
}

void collect_by_name(t_xmltree_node *x, t_symbol *name, t_linklist *out)
{
    // Pre-order over the subtree, x itself included, following the sibling fields; the recursion
    // is as deep as the tree.
    if (x->n_nodename == name)
        linklist_append(out, x);
    for (t_xmltree_node *c = x->n_firstchild; c; c = c->n_nextsibling)
        collect_by_name(c, name, out);
}

t_linklist *new_ref_list()
{
    t_linklist *l = linklist_new();
    if (l)
        linklist_flags(l, LINKLIST_FLAG_KEEP);
    return l;
}

t_linklist *finish_list(t_linklist *l)
{
    // An empty result is freed and null is returned, so callers see null both for no match and for
    // failure.
    if (l && linklist_getsize(l) == 0) {
        object_free(l);
        return nullptr;
    }
    return l;
}

t_xmltree_node *make_node(int cls, t_symbol *name, t_symbol *type)
{
    // Classes are made lazily on the first node; the second check covers an xmltree_init that
    // failed.
    if (!s_classes[cls])
        xmltree_init();
    if (!s_classes[cls])
        return nullptr;
    auto *x = static_cast<t_xmltree_node *>(object_alloc(s_classes[cls]));
    if (!x)
        return nullptr;
    // The node classes are made without zeroing, so every node field is set here before use.
    xmltree_node_new(x);
    x->n_nodename = name;
    x->n_nodetype = type;
    return x;
}

t_symbol *first_sym(long ac, t_atom *av)
{
    // Null unless the first atom is a non-null symbol.
    return (ac > 0 && av && av[0].type == atomtype_sym && av[0].value.w_sym) ? av[0].value.w_sym : nullptr;
}

// Sets a character node's text (text may lie in the node's present text).
t_noxerr set_chardata(t_xmltree_charnode *x, const char *text, size_t len)
{
    // cap counts the terminator: a 31-byte text needs 32 and fits the room, a 32-byte text needs
    // 33 and goes to the heap.
    size_t cap = len + 1;
    char *room = chardata_room(x);
    char *old = x->c_data && x->c_data != room ? x->c_data : nullptr;
    // Uses the room when it fits; otherwise resizes the node's heap block if it has one, or makes
    // a new one.
    char *b = room && cap <= k_textroom ? room
              : old                     ? static_cast<char *>(sysmem_resizeptr(old, (t_ptr_size)cap))
                                        : static_cast<char *>(sysmem_newptr((t_ptr_size)cap));
    if (!b)
        return NOX_ERR_OUT_OF_MEM;
    // memmove, because the text may overlap the node's current data.
    if (len)
        memmove(b, text, len);
    b[len] = 0;
    // On moving from a heap block back into the room, the old block is freed only after the copy,
    // since the text may lie inside it.
    if (b == room && old)
        sysmem_freeptr(old);
    x->c_data = b;
    x->c_length = (long)len;
    x->c_capacity = (long)cap;
    return NOX_ERR_NONE;
}

t_noxerr get_attribute_node(t_xmltree_element *x, t_symbol *name, t_xmltree_attribute **out)
{
    *out = nullptr;
    if (!xmltree_detail::live(x) || !name || !x->e_node.n_attributes)
        return NOX_ERR_GENERIC;
    void *found = nullptr;
    // The first attribute whose name matches wins, compared by xmltree_attr_symcompare.
    linklist_findfirst(x->e_node.n_attributes, &found,
                       reinterpret_cast<t_linklist_cmpfn>(reinterpret_cast<void (*)(void)>(xmltree_attr_symcompare)),
                       name);
    *out = static_cast<t_xmltree_attribute *>(found);
    // Absent is a non-zero error, so callers test the result as true to mean no such attribute.
    return found ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

// ---- typed values: one template per direction, instantiated for long, float and symbol ----

template <class T> void atom_put(t_atom *a, T v);
template <> void atom_put<t_atom_long>(t_atom *a, t_atom_long v) { atom_setlong(a, v); }
template <> void atom_put<float>(t_atom *a, float v) { atom_setfloat(a, v); }
// A null symbol is stored as the empty symbol.
template <> void atom_put<t_symbol *>(t_atom *a, t_symbol *v) { atom_setsym(a, v ? v : gensym("")); }

template <class T> T atom_take(const t_atom *a);
template <> t_atom_long atom_take<t_atom_long>(const t_atom *a) { return atom_getlong(a); }
template <> float atom_take<float>(const t_atom *a) { return (float)atom_getfloat(a); }
template <> t_symbol *atom_take<t_symbol *>(const t_atom *a)
{
    // Atoms that are not symbols read as the empty symbol, while longs and floats go through
    // atom_getlong and atom_getfloat.
    return a->type == atomtype_sym && a->value.w_sym ? a->value.w_sym : gensym("");
}

// What the typed getters return for an absent attribute or an empty value: 0, 0.0 or the empty
// symbol.
template <class T> T missing_value() { return T(0); }
template <> t_symbol *missing_value<t_symbol *>() { return gensym(""); }

template <class T> std::vector<t_atom> atoms_of(long count, const T *v)
{
    // A negative count or null array gives no atoms, and a count above XMLTREE_MAX_VALUES is cut
    // to it.
    if (count < 0 || !v)
        count = 0;
    if (count > XMLTREE_MAX_VALUES)
        count = XMLTREE_MAX_VALUES;
    std::vector<t_atom> a((size_t)count);
    for (long i = 0; i < count; ++i)
        atom_put<T>(&a[(size_t)i], v[i]);
    return a;
}

// The node's value as atoms (copied into a vector the caller owns).
std::vector<t_atom> value_atoms(t_xmltree_node *x)
{
    std::vector<t_atom> out;
    if (!xmltree_detail::live(x))
        return out;
    // An atom value is copied as it is; a text value is lexed again on each call with the current
    // lexer, so "1 2.5 foo" gives 1, 2.5 and foo, up to XMLTREE_MAX_VALUES atoms.
    if (x->n_valueform == XMLTREE_VALUE_ATOMS && x->n_valueatoms)
        out.assign(x->n_valueatoms, x->n_valueatoms + x->n_valuecount);
    else if (x->n_valueform == XMLTREE_VALUE_TEXT && x->n_valuetext) {
        const char *t = x->n_valuetext;
        size_t len = strlen(t), pos = 0;
        t_atom a;
        while (out.size() < XMLTREE_MAX_VALUES && nox_tokenizer_lex(t, len, &pos, &a))
            out.push_back(a);
    }
    return out;
}

template <class T> long get_array(t_xmltree_node *x, long max, T *v)
{
    std::vector<t_atom> a = value_atoms(x);
    if (v)
        for (long i = 0; i < max && i < (long)a.size(); ++i)
            v[i] = atom_take<T>(&a[(size_t)i]);
    // Returns the full count even when it exceeds max, so a caller can see that the copy was cut
    // short.
    return (long)a.size();
}

template <class T> T get_one(t_xmltree_node *x)
{
    std::vector<t_atom> a = value_atoms(x);
    return a.empty() ? missing_value<T>() : atom_take<T>(&a[0]);
}

template <class T> void set_array(t_xmltree_node *x, long count, const T *v)
{
    std::vector<t_atom> a = atoms_of<T>(count, v);
    // Goes through xmltree_node_nodevalue, so a typed setter also replaces any text value.
    xmltree_node_nodevalue(x, nullptr, (long)a.size(), a.data());
}

template <class T> long element_set(t_xmltree_element *x, t_symbol *name, long count, const T *v)
{
    std::vector<t_atom> a = atoms_of<T>(count, v);
    return xmltree_element_setattribute(x, name, (long)a.size(), a.data());
}

template <class T> long element_get_array(t_xmltree_element *x, t_symbol *name, long max, T *v)
{
    t_xmltree_attribute *a = nullptr;
    if (get_attribute_node(x, name, &a))
        return 0;
    // A missing attribute gives a count of 0 and leaves v untouched.
    return get_array<T>(&a->a_node, max, v);
}

template <class T> T element_get(t_xmltree_element *x, t_symbol *name)
{
    t_xmltree_attribute *a = nullptr;
    if (get_attribute_node(x, name, &a))
        return missing_value<T>();
    return get_one<T>(&a->a_node);
}

} // namespace

// ---- shared helpers ----

namespace xmltree_detail {

bool live(const void *x)
{
    // A pointer that is not aligned as an object is never one (callers probe pointers of any
    // kind), and reading its header would be a misaligned read.
    if (!x || reinterpret_cast<uintptr_t>(x) % alignof(t_object) != 0)
        return false;
    auto *o = static_cast<const t_object *>(x);
    // Live means the object header carries OB_MAGIC and a non-null message list.
    return o->o_magic == OB_MAGIC && o->o_messlist;
}

Kind kind_of(const t_xmltree_node *x)
{
    // The kind is read from the node type symbol by pointer, so a node whose type field was
    // changed is judged by the new symbol.
    if (!live(x))
        return Kind::Other;
    const Syms &s = syms();
    t_symbol *t = x->n_nodetype;
    if (t == s.element) return Kind::Element;
    if (t == s.text) return Kind::Text;
    if (t == s.attribute) return Kind::Attribute;
    if (t == s.comment) return Kind::Comment;
    if (t == s.cdata) return Kind::Cdata;
    if (t == s.document) return Kind::Document;
    return Kind::Other;
}

bool is_charnode(const t_xmltree_node *x)
{
    Kind k = kind_of(x);
    return k == Kind::Text || k == Kind::Comment || k == Kind::Cdata;
}

std::string value_text(const t_xmltree_node *x)
{
    if (!live(x))
        return std::string();
    if (x->n_valueform == XMLTREE_VALUE_TEXT && x->n_valuetext)
        return x->n_valuetext;
    // Atom values are turned into text on each call; an unset value is the empty string.
    if (x->n_valueform == XMLTREE_VALUE_ATOMS)
        return atoms_text(x->n_valuecount, x->n_valueatoms);
    return std::string();
}

std::string atoms_text(long ac, const t_atom *av)
{
    std::string out;
    char num[64];
    // Atoms are joined by single blanks, and the trailing blank is removed at the end.
    for (long i = 0; av && i < ac; ++i) {
        const t_atom &a = av[i];
        switch (a.type) {
        case atomtype_long:
            snprintf(num, sizeof num, "%lld", (long long)a.value.w_long);
            out += num;
            break;
        case atomtype_float: {
            // Printed with %f, then trailing zeros are stripped: 2.5 gives "2.500000" and then
            // "2.5", while 3.0 gives "3.".
            snprintf(num, sizeof num, "%f", (double)a.value.w_float);
            size_t n = strlen(num);
            if (strchr(num, '.'))
                while (n > 0 && num[n - 1] == '0')
                    --n;
            out.append(num, n);
            break;
        }
        case atomtype_sym:
            out += a.value.w_sym ? a.value.w_sym->name : "";
            break;
        case atomtype_obj:
            // An atom's pointer may name anything, a small global among them: probed safely.
            if (nox_object_probe(a.value.w_obj)) {
                t_symbol *cn = object_classname(a.value.w_obj);
                out += cn ? cn->name : "pointer";
            } else
                out += "pointer";
            break;
        case atomtype_comma:
            // The blank before a comma is dropped, so the atoms a , b give "a, b".
            if (!out.empty() && out.back() == ' ')
                out.pop_back();
            out += ", ";
            continue; // its own blank is already there
        case atomtype_dollar:
            // A dollar argument prints as $ and its number, so 2 gives "$2".
            snprintf(num, sizeof num, "$%lld", (long long)a.value.w_long);
            out += num;
            break;
        case atomtype_dollsym:
            out += "$";
            out += a.value.w_sym ? a.value.w_sym->name : "";
            break;
        default:
            continue; // semicolons and other kinds write nothing
        }
        out += ' ';
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace xmltree_detail

using xmltree_detail::Kind;
using xmltree_detail::kind_of;
using xmltree_detail::live;

// ---- classes ----

void xmltree_node_addinterface(t_noxclass *c)
{
    if (!c)
        return;
    const int P = atomtype_private;
    // Every method here is registered with atomtype_private.
    class_addmethod(c, M(xmltree_node_insertbefore), "insertbefore", P, 0);
    class_addmethod(c, M(xmltree_node_replacechild), "replacechild", P, 0);
    class_addmethod(c, M(xmltree_node_removechild), "removechild", P, 0);
    class_addmethod(c, M(xmltree_node_appendchild), "appendchild", P, 0);
    class_addmethod(c, M(xmltree_node_haschildnodes), "haschildnodes", P, 0);
    class_addmethod(c, M(xmltree_node_clonenode), "clonenode", P, 0);
    class_addmethod(c, M(xmltree_node_removeallchildren), "removeallchildren", P, 0);
    class_addmethod(c, M(xmltree_node_setnodevalasstring), "setnodevalueasstring", P, 0);
    class_addmethod(c, M(xmltree_node_getnodevalasstring), "getnodevalueasstring", P, 0);
    class_addmethod(c, M(xmltree_node_nodevalue), "setnodevalueasatoms", P, 0);
    class_addmethod(c, M(xmltree_node_getnodevalue), "getnodevalueasatoms", P, 0);
    class_addmethod(c, M(xmltree_node_sortchildnodes), "sortchildnodes", P, 0);

    t_symbol *sym = gensym("symbol"), *obj = gensym("object");
    // The nodevalue attribute uses the value functions, so reading it lexes a text value into
    // atoms.
    class_addattr(c, attribute_new("nodevalue", gensym("atom"), 0, M(xmltree_node_getnodevalue),
                                   M(xmltree_node_nodevalue)));
    class_addattr(c, attr_offset_new("nodename", sym, 0, nullptr, nullptr, (long)offsetof(t_xmltree_node, n_nodename)));
    class_addattr(c, attr_offset_new("nodetype", sym, 0, nullptr, nullptr, (long)offsetof(t_xmltree_node, n_nodetype)));
    struct Rel {
        const char *name;
        long offset;
    };
    // Relation attributes are plain offset reads, with no getter or setter functions given.
    static const Rel rels[] = {
        {"parentnode", (long)offsetof(t_xmltree_node, n_parentnode)},
        {"childnodes", (long)offsetof(t_xmltree_node, n_childnodes)},
        {"firstchild", (long)offsetof(t_xmltree_node, n_firstchild)},
        {"lastchild", (long)offsetof(t_xmltree_node, n_lastchild)},
        {"previoussibling", (long)offsetof(t_xmltree_node, n_previoussibling)},
        {"nextsibling", (long)offsetof(t_xmltree_node, n_nextsibling)},
        {"attributes", (long)offsetof(t_xmltree_node, n_attributes)},
        {"ownerdocument", (long)offsetof(t_xmltree_node, n_ownerdocument)},
    };
    for (const Rel &r : rels)
        class_addattr(c, attr_offset_new(r.name, obj, 0, nullptr, nullptr, r.offset));
}

void xmltree_charnode_addinterface(t_noxclass *c)
{
    if (!c)
        return;
    // The character interface builds on the node interface, so character nodes answer every node
    // message too.
    xmltree_node_addinterface(c);
    const int P = atomtype_private;
    class_addmethod(c, M(xmltree_charnode_substringdata), "substringdata", P, 0);
    class_addmethod(c, M(xmltree_charnode_appenddata), "appenddata", P, 0);
    class_addmethod(c, M(xmltree_charnode_insertdata), "insertdata", P, 0);
    class_addmethod(c, M(xmltree_charnode_deletedata), "deletedata", P, 0);
    class_addmethod(c, M(xmltree_charnode_replacedata), "replacedata", P, 0);
    class_addattr(c, attr_offset_new("length", gensym("long"), 0, nullptr, nullptr,
                                     (long)offsetof(t_xmltree_charnode, c_length)));
}

void xmltree_init(void)
{
    // The document slot is filled first in the loop below, so it marks the classes as made.
    if (s_classes[C_DOCUMENT])
        return;
    const int G = atomtype_gimme, P = atomtype_private;
    t_noxclass *d = class_new("xmltree_document", M(xmltree_document_new), M(xmltree_document_free),
                              sizeof(t_xmltree_document), nullptr, G, 0);
    t_noxclass *e = class_new("xmltree_element", M(xmltree_element_new), M(xmltree_element_free),
                              (long)sizeof(ElementBlock), nullptr, G, 0);
    t_noxclass *a = class_new("xmltree_attribute", M(xmltree_attribute_new), M(xmltree_attribute_free),
                              (long)sizeof(AttributeBlock), nullptr, G, 0);
    t_noxclass *t = class_new("xmltree_text", M(xmltree_text_new), M(xmltree_text_free), (long)sizeof(CharBlock),
                              nullptr, G, 0);
    t_noxclass *cm = class_new("xmltree_comment", M(xmltree_comment_new), M(xmltree_comment_free),
                               (long)sizeof(CharBlock), nullptr, G, 0);
    t_noxclass *cd = class_new("xmltree_cdata", M(xmltree_cdata_new), M(xmltree_cdata_free),
                               (long)sizeof(CharBlock), nullptr, G, 0);
    // If any class fails, no slot is filled and make_node keeps returning null.
    if (!d || !e || !a || !t || !cm || !cd)
        return;
    // Their constructors set every field, and the rooms are written when taken into use.
    for (t_noxclass *c : {e, a, t, cm, cd})
        c->flags |= CLASS_FLAG_DO_NOT_ZERO;

    xmltree_node_addinterface(d);
    class_addmethod(d, M(xmltree_document_read), "read", G, 0);
    class_addmethod(d, M(xmltree_document_read_frombuffer), "readbuffer", P, 0);
    class_addmethod(d, M(xmltree_document_write), "write", G, 0);
    class_addmethod(d, M(xmltree_document_createelement), "createelement", P, 0);
    class_addmethod(d, M(xmltree_document_createtextnode), "createtextnode", P, 0);
    class_addmethod(d, M(xmltree_document_createcomment), "createcomment", P, 0);
    class_addmethod(d, M(xmltree_document_createcdatasection), "createcdatasection", P, 0);
    class_addmethod(d, M(xmltree_document_createattribute), "createattribute", P, 0);
    class_addmethod(d, M(xmltree_document_createheader), "createheader", P, 0);
    class_addmethod(d, M(xmltree_document_createprocessinginstruction), "createprocessinginstruction", P, 0);
    class_addmethod(d, M(xmltree_document_getelementsbytagname), "getelementsbytagname", P, 0);
    class_addmethod(d, M(xmltree_document_print), "print", 0);
    class_addattr(d, attr_offset_new("filename", gensym("symbol"), 0, nullptr, M(xmltree_document_filename),
                                     (long)offsetof(t_xmltree_document, d_filename)));

    xmltree_node_addinterface(e);
    class_addmethod(e, M(xmltree_element_getattribute), "getattribute", P, 0);
    class_addmethod(e, M(xmltree_element_setattribute), "setattribute", P, 0);
    class_addmethod(e, M(xmltree_element_removeattribute), "removeattribute", P, 0);
    class_addmethod(e, M(xmltree_element_getattributenode), "getattributenode", P, 0);
    class_addmethod(e, M(xmltree_element_setattributenode), "setattributenode", P, 0);
    class_addmethod(e, M(xmltree_element_removeattributenode), "removeattributenode", P, 0);
    class_addmethod(e, M(xmltree_element_getelementsbytagname), "getelementsbytagname", P, 0);
    class_addattr(e, attr_offset_new("tagname", gensym("symbol"), 0, nullptr, nullptr,
                                     (long)offsetof(t_xmltree_node, n_nodename)));

    xmltree_node_addinterface(a);
    class_addattr(a, attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr,
                                     (long)offsetof(t_xmltree_node, n_nodename)));
    class_addattr(a, attr_offset_new("specified", gensym("long"), 0, nullptr, nullptr,
                                     (long)offsetof(t_xmltree_attribute, a_specified)));

    xmltree_charnode_addinterface(t);
    class_addmethod(t, M(xmltree_text_splittext), "splittext", P, 0);
    xmltree_charnode_addinterface(cm);
    xmltree_charnode_addinterface(cd);
    class_addmethod(cd, M(xmltree_cdata_splittext), "splittext", P, 0);

    // Registered under the nobox namespace and stored in enum order, which make_node indexes by.
    t_noxclass *all[6] = {d, e, a, t, cm, cd};
    for (int i = 0; i < 6; ++i) {
        class_register(syms().nobox, all[i]);
        s_classes[i] = all[i];
    }
}

t_xmltree_node *xmltree_node_new(t_xmltree_node *x)
{
    if (!x)
        return nullptr;
    // Every field is set because the node classes skip zeroing.
    x->n_nodename = syms().empty;
    x->n_valuecount = 0;
    x->n_valueatoms = nullptr;
    x->n_valuetext = nullptr;
    x->n_valueform = XMLTREE_VALUE_NONE;
    x->n_nodetype = syms().empty;
    x->n_parentnode = nullptr;
    x->n_childnodes = nullptr;
    x->n_firstchild = x->n_lastchild = x->n_previoussibling = x->n_nextsibling = nullptr;
    x->n_attributes = nullptr;
    x->n_ownerdocument = nullptr;
    return x;
}

t_xmltree_charnode *xmltree_charnode_new(t_xmltree_charnode *x)
{
    if (!x)
        return nullptr;
    xmltree_node_new(&x->c_node);
    // c_data is cleared before set_chardata, so it finds no old block to resize or free.
    x->c_data = nullptr;
    x->c_length = 0;
    x->c_capacity = 0;
    // Character classes get "" in their block's room; for other objects set_chardata allocates a
    // one-byte block.
    set_chardata(x, "", 0);
    return x;
}

t_xmltree_attribute *xmltree_attribute_new(t_symbol *, long ac, t_atom *av)
{
    auto *x = reinterpret_cast<t_xmltree_attribute *>(make_node(C_ATTRIBUTE, syms().empty, syms().attribute));
    if (!x)
        return nullptr;
    // Set explicitly because the attribute class is not zeroed.
    x->a_specified = 0;
    if (t_symbol *name = first_sym(ac, av))
        x->a_node.n_nodename = name;
    return x;
}

t_xmltree_element *xmltree_element_new(t_symbol *, long ac, t_atom *av)
{
    auto *x = reinterpret_cast<t_xmltree_element *>(make_node(C_ELEMENT, syms().empty, syms().element));
    if (x)
        if (t_symbol *name = first_sym(ac, av))
            x->e_node.n_nodename = name;
    return x;
}

// A character node holding len bytes of text (its data block is made once, at its size).
static t_xmltree_charnode *make_charnode(int cls, t_symbol *name, const char *text = "", size_t len = 0)
{
    // The kind symbol is both name and type, so a text node's name is "text".
    auto *x = reinterpret_cast<t_xmltree_charnode *>(make_node(cls, name, name));
    if (!x)
        return nullptr;
    x->c_data = nullptr;
    x->c_length = 0;
    x->c_capacity = 0;
    // If the data block cannot be made, the half-built node is freed and null is returned.
    if (set_chardata(x, text, len)) {
        object_free(x);
        return nullptr;
    }
    return x;
}

t_xmltree_text *xmltree_text_new(t_symbol *, long, t_atom *) { return make_charnode(C_TEXT, syms().text); }
t_xmltree_comment *xmltree_comment_new(t_symbol *, long, t_atom *) { return make_charnode(C_COMMENT, syms().comment); }
t_xmltree_cdata *xmltree_cdata_new(t_symbol *, long, t_atom *) { return make_charnode(C_CDATA, syms().cdata); }

t_xmltree_document *xmltree_document_new(t_symbol *, long, t_atom *)
{
    auto *x = reinterpret_cast<t_xmltree_document *>(make_node(C_DOCUMENT, syms().empty, syms().document));
    if (!x)
        return nullptr;
    x->d_filename = syms().empty;
    x->d_path = 0;
    x->d_currentnode = nullptr;
    x->d_depth = 0;
    x->d_header = 0;
    // Every new document starts as utf-8.
    x->d_encoding = gensym("utf-8");
    x->d_pi = 0;
    x->d_pitarget = syms().empty;
    x->d_pidata = syms().empty;
    x->d_converter = nullptr;
    x->d_failed = 0;
    return x;
}

void xmltree_node_free(t_xmltree_node *x)
{
    if (!x)
        return;
    // The lists free their items: the children and attributes go with their parent.
    if (x->n_childnodes)
        object_free(x->n_childnodes);
    if (x->n_attributes)
        object_free(x->n_attributes);
    // The fields are cleared, so a repeated free finds nothing left to release.
    x->n_childnodes = x->n_attributes = nullptr;
    x->n_firstchild = x->n_lastchild = nullptr;
    clear_value(x);
}

void xmltree_charnode_free(t_xmltree_charnode *x)
{
    if (!x)
        return;
    xmltree_node_free(&x->c_node);
    // Data is freed only when it lives in a heap block and not in the node's own room.
    if (x->c_data && x->c_data != chardata_room(x))
        sysmem_freeptr(x->c_data);
    x->c_data = nullptr;
    x->c_length = x->c_capacity = 0;
}

void xmltree_attribute_free(t_xmltree_attribute *x) { xmltree_node_free(reinterpret_cast<t_xmltree_node *>(x)); }
void xmltree_element_free(t_xmltree_element *x) { xmltree_node_free(reinterpret_cast<t_xmltree_node *>(x)); }
void xmltree_text_free(t_xmltree_text *x) { xmltree_charnode_free(x); }
void xmltree_comment_free(t_xmltree_comment *x) { xmltree_charnode_free(x); }
void xmltree_cdata_free(t_xmltree_cdata *x) { xmltree_charnode_free(x); }

void xmltree_document_free(t_xmltree_document *x)
{
    if (!x)
        return;
    // The converter is freed before the node's children and attributes.
    if (x->d_converter)
        object_free(x->d_converter);
    x->d_converter = nullptr;
    xmltree_node_free(&x->d_node);
}

// ---- making nodes from a document ----

static void own(t_xmltree_document *doc, t_xmltree_node *n)
{
    // Only the owner is set; the node has no parent and sits in no list until it is appended.
    if (n)
        n->n_ownerdocument = doc;
}

t_xmltree_element *xmltree_document_createelement(t_xmltree_document *x, t_symbol *tagname)
{
    if (!live(x))
        return nullptr;
    t_atom a;
    // A null tag name gives an element named with the empty symbol.
    atom_setsym(&a, tagname ? tagname : syms().empty);
    auto *e = xmltree_element_new(nullptr, 1, &a);
    own(x, reinterpret_cast<t_xmltree_node *>(e));
    return e;
}

static t_xmltree_charnode *create_charnode(t_xmltree_document *x, int cls, const char *text, size_t len)
{
    if (!live(x))
        return nullptr;
    // The kind symbol is chosen from the class index: text, comment, or cdata for anything else.
    t_symbol *kind = cls == C_TEXT ? syms().text : cls == C_COMMENT ? syms().comment : syms().cdata;
    t_xmltree_charnode *n = make_charnode(cls, kind, text, len);
    if (n)
        own(x, &n->c_node);
    return n;
}

static t_xmltree_charnode *create_charnode(t_xmltree_document *x, int cls, const char *text)
{
    // A null text gives an empty node.
    return create_charnode(x, cls, text ? text : "", text ? strlen(text) : 0);
}

t_xmltree_text *xmltree_detail::create_text(t_xmltree_document *x, const char *text, size_t len)
{
    return create_charnode(x, C_TEXT, text, len);
}

t_xmltree_text *xmltree_document_createtextnode(t_xmltree_document *x, const char *text)
{
    return create_charnode(x, C_TEXT, text);
}
t_xmltree_comment *xmltree_document_createcomment(t_xmltree_document *x, const char *text)
{
    return create_charnode(x, C_COMMENT, text);
}
t_xmltree_cdata *xmltree_document_createcdatasection(t_xmltree_document *x, const char *text)
{
    return create_charnode(x, C_CDATA, text);
}

t_xmltree_attribute *xmltree_document_createattribute(t_xmltree_document *x, t_symbol *name)
{
    if (!live(x))
        return nullptr;
    t_atom a;
    atom_setsym(&a, name ? name : syms().empty);
    auto *n = xmltree_attribute_new(nullptr, 1, &a);
    own(x, reinterpret_cast<t_xmltree_node *>(n));
    return n;
}

t_linklist *xmltree_document_getelementsbytagname(t_xmltree_document *x, t_symbol *tagname)
{
    // The document is passed where an element is expected; the search reads only its node record,
    // including the document's own empty name.
    return xmltree_element_getelementsbytagname(reinterpret_cast<t_xmltree_element *>(x), tagname);
}

t_noxerr xmltree_document_filename(t_xmltree_document *x, void *, long ac, t_atom *av)
{
    if (!live(x))
        return NOX_ERR_GENERIC;
    // No symbol, or a non-symbol first atom, resets the name to the empty symbol.
    t_symbol *s = first_sym(ac, av);
    x->d_filename = s ? s : syms().empty;
    return NOX_ERR_NONE;
}

// ---- tree operations ----

t_xmltree_node *xmltree_node_appendchild(t_xmltree_node *x, t_xmltree_node *child)
{
    // can_adopt runs before the region is entered.
    if (!can_adopt(x, child))
        return nullptr;
    Critical region;
    // Detaching first unlinks a child from wherever it sits, this parent included, so appending an
    // existing child moves it to the end.
    detach(child);
    t_linklist *l = child_list(x);
    if (!l)
        return nullptr;
    if (linklist_append(l, child) < 0)
        return nullptr;
    // link_last reads n_lastchild after the detach, so it sees the parent's true last child.
    link_last(x, child);
    return child;
}

t_xmltree_node *xmltree_node_insertbefore(t_xmltree_node *x, t_xmltree_node *newchild, t_xmltree_node *refchild)
{
    if (!can_adopt(x, newchild) || newchild == refchild)
        return nullptr;
    Critical region;
    detach(newchild);
    t_linklist *l = child_list(x);
    if (!l)
        return nullptr;
    // When refchild is not a child of x, or is null, the new child goes to the front.
    if (is_child(x, refchild))
        linklist_insertbeforeobjptr(l, newchild, refchild);
    else
        linklist_insertindex(l, newchild, 0);
    // link_in, because the new child may sit between two others.
    link_in(x, newchild);
    return newchild;
}

t_xmltree_node *xmltree_node_replacechild(t_xmltree_node *x, t_xmltree_node *newchild, t_xmltree_node *oldchild)
{
    if (!can_adopt(x, newchild) || newchild == oldchild)
        return nullptr;
    Critical region;
    // The old child must really belong to x; otherwise nothing changes.
    if (!is_child(x, oldchild))
        return nullptr;
    detach(newchild);
    linklist_insertbeforeobjptr(x->n_childnodes, newchild, oldchild);
    link_in(x, newchild);
    // The old child is freed; only newchild stays valid for the caller.
    xmltree_node_removechild(x, oldchild);
    return newchild;
}

long xmltree_node_removechild(t_xmltree_node *x, t_xmltree_node *child)
{
    if (!live(x) || !live(child))
        return -1;
    Critical region;
    if (!is_child(x, child))
        return -1;
    detach(child);
    // The removed child is freed with its subtree, so the caller's pointer is no longer usable.
    // Returns 0 on success, -1 otherwise.
    object_free(child);
    return 0;
}

long xmltree_node_haschildnodes(t_xmltree_node *x)
{
    return live(x) && x->n_childnodes && linklist_getsize(x->n_childnodes) > 0 ? 1 : 0;
}

long xmltree_node_clonenode(t_xmltree_node *, long) { return 0; }
long xmltree_text_splittext(t_xmltree_text *, long) { return 0; }
long xmltree_cdata_splittext(t_xmltree_cdata *, long) { return 0; }

long xmltree_node_removeallchildren(t_xmltree_node *x)
{
    if (!live(x))
        return -1;
    Critical region;
    // Freeing the list frees every child with it.
    if (x->n_childnodes)
        object_free(x->n_childnodes);
    x->n_childnodes = nullptr;
    x->n_firstchild = x->n_lastchild = nullptr;
    return 0;
}

long xmltree_node_sortchildnodes(t_xmltree_node *x, method cmp)
{
    if (!live(x) || !x->n_childnodes || !cmp)
        return -1;
    Critical region;
    // cmp is cast to the list's comparison type through void (*)(void).
    linklist_sort(x->n_childnodes, reinterpret_cast<t_linklist_cmpfn>(reinterpret_cast<void (*)(void)>(cmp)));
    // The sibling fields follow the new order, so walks by sibling see what the list holds.
    t_xmltree_node *prev = nullptr;
    t_atom_long n = linklist_getsize(x->n_childnodes);
    for (t_atom_long i = 0; i < n; ++i) {
        auto *c = static_cast<t_xmltree_node *>(linklist_getindex(x->n_childnodes, i));
        c->n_previoussibling = prev;
        c->n_nextsibling = nullptr;
        if (prev)
            prev->n_nextsibling = c;
        prev = c;
    }
    refresh_ends(x);
    return 0;
}

t_linklist *xmltree_element_getelementsbytagname(t_xmltree_element *x, t_symbol *tagname)
{
    if (!live(x) || !tagname)
        return nullptr;
    t_linklist *l = new_ref_list();
    if (!l)
        return nullptr;
    // Searches the whole subtree, the element itself included, in pre-order.
    collect_by_name(&x->e_node, tagname, l);
    return finish_list(l);
}

t_linklist *xmltree_element_getchildrenbytagname(t_xmltree_element *x, t_symbol *tagname)
{
    if (!live(x) || !tagname)
        return nullptr;
    t_linklist *l = new_ref_list();
    if (!l)
        return nullptr;
    // Direct children only, in sibling order.
    for (t_xmltree_node *c = x->e_node.n_firstchild; c; c = c->n_nextsibling)
        if (c->n_nodename == tagname)
            linklist_append(l, c);
    return finish_list(l);
}

long xmltree_element_symcompare(t_xmltree_node *x, t_symbol *name)
{
    // Returns 1 on a match, the answer linklist_findfirst looks for.
    return name && live(x) && x->n_nodename == name ? 1 : 0;
}

long xmltree_attr_symcompare(t_xmltree_node *x, t_symbol *name) { return xmltree_element_symcompare(x, name); }

// ---- attributes ----

t_xmltree_attribute *xmltree_element_getattributenode(t_xmltree_element *x, t_symbol *name)
{
    t_xmltree_attribute *a = nullptr;
    // Null when the element has no attribute of that name.
    get_attribute_node(x, name, &a);
    return a;
}

t_xmltree_attribute *xmltree_element_setattributenode(t_xmltree_element *x, t_xmltree_attribute *attr)
{
    // Only a live node whose type is attribute can be attached.
    if (!live(x) || !live(attr) || kind_of(&attr->a_node) != Kind::Attribute)
        return nullptr;
    Critical region;
    t_xmltree_node *n = &x->e_node;
    if (!n->n_attributes)
        n->n_attributes = linklist_new();
    if (!n->n_attributes)
        return nullptr;
    // An attribute already in this element's list is returned unchanged.
    if (linklist_objptr2index(n->n_attributes, attr) >= 0)
        return attr;
    t_xmltree_attribute *old = nullptr;
    // A different attribute with the same name is deleted from the list first, so each name
    // appears once.
    if (!get_attribute_node(x, attr->a_node.n_nodename, &old))
        linklist_deleteobject(n->n_attributes, old);
    linklist_append(n->n_attributes, attr);
    // An attribute gets a parent but is never in the child list, so its sibling fields stay
    // untouched.
    attr->a_node.n_parentnode = n;
    if (!attr->a_node.n_ownerdocument)
        attr->a_node.n_ownerdocument = n->n_ownerdocument;
    return attr;
}

// ---- building a tree no other thread can reach yet ----

t_xmltree_node *xmltree_detail::append_unshared(t_xmltree_node *parent, t_xmltree_node *child)
{
    // No critical region: only for trees that no other thread can reach yet, and the child is
    // linked through its own block's room.
    if (!parent->n_childnodes && !(parent->n_childnodes = linklist_new()))
        return nullptr;
    if (append_to_unshared_list(parent->n_childnodes, child) < 0)
        return nullptr;
    link_last(parent, child);
    return child;
}

t_xmltree_attribute *xmltree_detail::add_attribute_unshared(t_xmltree_element *x, t_xmltree_attribute *attr)
{
    t_xmltree_node *n = &x->e_node;
    // The attribute list is made on first need; a failure returns null and leaves the attribute
    // unattached.
    if (!n->n_attributes && !(n->n_attributes = linklist_new()))
        return nullptr;
    if (append_to_unshared_list(n->n_attributes, &attr->a_node) < 0)
        return nullptr;
    attr->a_node.n_parentnode = n;
    if (!attr->a_node.n_ownerdocument)
        attr->a_node.n_ownerdocument = n->n_ownerdocument;
    return attr;
}

long xmltree_element_removeattributenode(t_xmltree_element *x, t_xmltree_attribute *attr)
{
    if (!live(x) || !live(attr) || !x->e_node.n_attributes)
        return -1;
    Critical region;
    // Returns 0 when the attribute was in the list, -1 otherwise.
    return linklist_deleteobject(x->e_node.n_attributes, attr) >= 0 ? 0 : -1;
}

long xmltree_element_removeattribute(t_xmltree_element *x, t_symbol *name)
{
    t_xmltree_attribute *a = nullptr;
    // An element with no attribute of that name gives -1.
    if (get_attribute_node(x, name, &a))
        return -1;
    return xmltree_element_removeattributenode(x, a);
}

long xmltree_element_getattribute(t_xmltree_element *x, t_symbol *name, long *ac, t_atom **av)
{
    t_xmltree_attribute *a = nullptr;
    if (!ac || !av || get_attribute_node(x, name, &a))
        return -1;
    *ac = 0;
    *av = nullptr;
    return xmltree_node_getnodevalue(&a->a_node, nullptr, ac, av) ? -1 : 0;
}

long xmltree_element_setattribute(t_xmltree_element *x, t_symbol *name, long ac, t_atom *av)
{
    if (!live(x) || !name)
        return -1;
    t_xmltree_attribute *a = nullptr;
    // An existing attribute keeps its place and only its value is replaced; the value call's error
    // code comes back, 0 on success.
    if (!get_attribute_node(x, name, &a))
        return (long)xmltree_node_nodevalue(&a->a_node, nullptr, ac, av);
    // createattribute fails when the element has no live owner document, which leads to a
    // standalone attribute below.
    a = xmltree_document_createattribute(x->e_node.n_ownerdocument, name);
    if (!a) {
        // An element outside any document still takes attributes.
        t_atom n;
        atom_setsym(&n, name);
        a = xmltree_attribute_new(nullptr, 1, &n);
        if (!a)
            return -1;
    }
    // The value is set before the attribute is attached.
    xmltree_node_nodevalue(&a->a_node, nullptr, ac, av);
    xmltree_element_setattributenode(x, a);
    return -1;
}

t_atom_long xmltree_element_getattribute_long(t_xmltree_element *x, t_symbol *n) { return element_get<t_atom_long>(x, n); }
float xmltree_element_getattribute_float(t_xmltree_element *x, t_symbol *n) { return element_get<float>(x, n); }
t_symbol *xmltree_element_getattribute_sym(t_xmltree_element *x, t_symbol *n) { return element_get<t_symbol *>(x, n); }
long xmltree_element_getattribute_long_array(t_xmltree_element *x, t_symbol *n, long max, t_atom_long *v)
{
    return element_get_array<t_atom_long>(x, n, max, v);
}
long xmltree_element_getattribute_float_array(t_xmltree_element *x, t_symbol *n, long max, float *v)
{
    return element_get_array<float>(x, n, max, v);
}
long xmltree_element_getattribute_sym_array(t_xmltree_element *x, t_symbol *n, long max, t_symbol **v)
{
    return element_get_array<t_symbol *>(x, n, max, v);
}
long xmltree_element_setattribute_long(t_xmltree_element *x, t_symbol *n, t_atom_long v) { return element_set(x, n, 1, &v); }
long xmltree_element_setattribute_float(t_xmltree_element *x, t_symbol *n, float v) { return element_set(x, n, 1, &v); }
long xmltree_element_setattribute_sym(t_xmltree_element *x, t_symbol *n, t_symbol *v) { return element_set(x, n, 1, &v); }
long xmltree_element_setattribute_long_array(t_xmltree_element *x, t_symbol *n, long c, const t_atom_long *v)
{
    return element_set(x, n, c, v);
}
long xmltree_element_setattribute_float_array(t_xmltree_element *x, t_symbol *n, long c, const float *v)
{
    return element_set(x, n, c, v);
}
long xmltree_element_setattribute_sym_array(t_xmltree_element *x, t_symbol *n, long c, t_symbol **v)
{
    return element_set(x, n, c, v);
}

// ---- node values ----

t_noxerr xmltree_node_setnodevalasstring(t_xmltree_node *x, const char *text)
{
    if (!live(x))
        return NOX_ERR_GENERIC;
    size_t len = text ? strlen(text) : 0;
    char *room = value_room(x);
    char *copy = nullptr;
    // Strictly below k_textroom leaves space for the terminator: 31 bytes fit the room, 32 go to
    // the heap.
    if (room && len < k_textroom) {
        // The text may be the present value, in the room or in a block clear_value frees.
        if (len)
            memmove(room, text, len);
        room[len] = 0;
        copy = room;
    } else if (!(copy = copy_text(text ? text : "", len))) {
        return NOX_ERR_OUT_OF_MEM;
    }
    // The value is cleared only after the copy, and clear_value does not free the room the copy
    // may sit in.
    clear_value(x);
    x->n_valuetext = copy;
    x->n_valueform = XMLTREE_VALUE_TEXT;
    return NOX_ERR_NONE;
}

t_noxerr xmltree_node_getnodevalasstring(t_xmltree_node *x, long *size, char **text)
{
    if (!live(x) || !size || !text)
        return NOX_ERR_GENERIC;
    std::string v = xmltree_detail::value_text(x);
    if (*size > 0 && *text) {
        // The caller's buffer is filled with at most *size - 1 bytes: *size 4 and the value
        // "hello" give "hel" and *size 4.
        size_t n = v.size() < (size_t)(*size - 1) ? v.size() : (size_t)(*size - 1);
        memcpy(*text, v.data(), n);
        (*text)[n] = 0;
        *size = (long)n + 1;
        return NOX_ERR_NONE;
    }
    *text = copy_text(v.data(), v.size());
    if (!*text) {
        *size = 0;
        return NOX_ERR_OUT_OF_MEM;
    }
    *size = (long)v.size() + 1;
    return NOX_ERR_NONE;
}

t_noxerr xmltree_node_nodevalue(t_xmltree_node *x, void *, long ac, t_atom *av)
{
    if (!live(x))
        return NOX_ERR_GENERIC;
    // A negative count or null array sets an empty atom value.
    if (ac < 0 || !av)
        ac = 0;
    t_atom *copy = nullptr;
    if (ac > 0) {
        // The atoms are copied as they are, so object pointers are shared, and clear_value later
        // frees those objects.
        copy = static_cast<t_atom *>(sysmem_newptr((t_ptr_size)(sizeof(t_atom) * (size_t)ac)));
        if (!copy)
            return NOX_ERR_OUT_OF_MEM;
        memcpy(copy, av, sizeof(t_atom) * (size_t)ac);
    }
    clear_value(x);
    x->n_valueatoms = copy;
    x->n_valuecount = ac;
    x->n_valueform = XMLTREE_VALUE_ATOMS;
    return NOX_ERR_NONE;
}

t_noxerr xmltree_node_getnodevalue(t_xmltree_node *x, void *, long *ac, t_atom **av)
{
    if (!live(x) || !ac || !av)
        return NOX_ERR_GENERIC;
    std::vector<t_atom> a = value_atoms(x);
    // With a caller array, at most *ac atoms are copied and *ac becomes the number copied.
    if (*ac > 0 && *av) {
        long n = (long)a.size() < *ac ? (long)a.size() : *ac;
        if (n)
            memcpy(*av, a.data(), sizeof(t_atom) * (size_t)n);
        *ac = n;
        return NOX_ERR_NONE;
    }
    *ac = 0;
    *av = nullptr;
    // An empty value leaves *av null and *ac 0 without allocating.
    if (a.empty())
        return NOX_ERR_NONE;
    *av = static_cast<t_atom *>(sysmem_newptr((t_ptr_size)(sizeof(t_atom) * a.size())));
    if (!*av)
        return NOX_ERR_OUT_OF_MEM;
    memcpy(*av, a.data(), sizeof(t_atom) * a.size());
    *ac = (long)a.size();
    return NOX_ERR_NONE;
}

// Each typed setter builds its atoms with atoms_of and stores them as an atom value.
void xmltree_node_nodevalue_long(t_xmltree_node *x, t_atom_long v) { set_array(x, 1, &v); }
void xmltree_node_nodevalue_float(t_xmltree_node *x, float v) { set_array(x, 1, &v); }
void xmltree_node_nodevalue_sym(t_xmltree_node *x, t_symbol *v) { set_array(x, 1, &v); }
void xmltree_node_nodevalue_long_array(t_xmltree_node *x, long c, const t_atom_long *v) { set_array(x, c, v); }
void xmltree_node_nodevalue_float_array(t_xmltree_node *x, long c, const float *v) { set_array(x, c, v); }
void xmltree_node_nodevalue_sym_array(t_xmltree_node *x, long c, t_symbol **v) { set_array(x, c, v); }
// The typed getters take the first atom of the value, or the missing value when it is empty.
t_atom_long xmltree_node_getnodevalue_long(t_xmltree_node *x) { return get_one<t_atom_long>(x); }
float xmltree_node_getnodevalue_float(t_xmltree_node *x) { return get_one<float>(x); }
t_symbol *xmltree_node_getnodevalue_sym(t_xmltree_node *x) { return get_one<t_symbol *>(x); }
long xmltree_node_getnodevalue_long_array(t_xmltree_node *x, long max, t_atom_long *v) { return get_array(x, max, v); }
long xmltree_node_getnodevalue_float_array(t_xmltree_node *x, long max, float *v) { return get_array(x, max, v); }
long xmltree_node_getnodevalue_sym_array(t_xmltree_node *x, long max, t_symbol **v) { return get_array(x, max, v); }

// ---- character data (byte offsets; out-of-range arguments as in DOM level 1) ----

static bool charnode_ok(t_xmltree_charnode *x)
{
    // A character node whose data pointer is null is refused.
    return live(x) && xmltree_detail::is_charnode(&x->c_node) && x->c_data;
}

t_noxerr xmltree_charnode_substringdata(t_xmltree_charnode *x, long offset, long count, char **out)
{
    if (!out)
        return NOX_ERR_GENERIC;
    *out = nullptr;
    // An offset equal to the length is allowed and yields an empty result.
    if (!charnode_ok(x) || offset < 0 || offset > x->c_length || count < 0)
        return NOX_ERR_GENERIC;
    // The count is clamped to what is left: length 5, offset 3 and count 10 give 2 bytes.
    long n = count < x->c_length - offset ? count : x->c_length - offset;
    *out = copy_text(x->c_data + offset, (size_t)n);
    return *out ? NOX_ERR_NONE : NOX_ERR_OUT_OF_MEM;
}

t_noxerr xmltree_charnode_replacedata(t_xmltree_charnode *x, long offset, long count, const char *text)
{
    if (!charnode_ok(x) || offset < 0 || offset > x->c_length || count < 0)
        return NOX_ERR_GENERIC;
    if (!text)
        text = "";
    long n = count < x->c_length - offset ? count : x->c_length - offset;
    size_t add = strlen(text);
    // The edit is made on a copy, so set_chardata never reads from a block it may reallocate.
    std::string v(x->c_data, (size_t)x->c_length);
    v.replace((size_t)offset, (size_t)n, text, add);
    Critical region;
    return set_chardata(x, v.data(), v.size());
}

t_noxerr xmltree_charnode_insertdata(t_xmltree_charnode *x, long offset, const char *text)
{
    // Inserting is replacing zero bytes at the offset.
    return xmltree_charnode_replacedata(x, offset, 0, text);
}

t_noxerr xmltree_charnode_deletedata(t_xmltree_charnode *x, long offset, long count)
{
    // Deleting is replacing the range with nothing.
    return xmltree_charnode_replacedata(x, offset, count, "");
}

// Appends len bytes, growing the block geometrically so that a long run of appends stays linear.
t_noxerr xmltree_detail::append_bytes(t_xmltree_charnode *x, const char *text, size_t len)
{
    if (!charnode_ok(x))
        return NOX_ERR_GENERIC;
    size_t need = (size_t)x->c_length + len + 1;
    // The capacity at least doubles: with length 30 and capacity 32 in the room, appending 5 needs
    // 36, so cap becomes 64 and a heap block is made.
    if (need > (size_t)x->c_capacity) {
        char *room = chardata_room(x);
        size_t cap = (size_t)x->c_capacity * 2;
        if (cap < need)
            cap = need;
        char *b = nullptr;
        // A heap block is resized; data in the room stays there while need fits k_textroom;
        // otherwise it is copied into a new heap block.
        if (x->c_data != room) {
            b = static_cast<char *>(sysmem_resizeptr(x->c_data, (t_ptr_size)cap));
        } else if (need <= k_textroom) {
            b = room;
            // Staying in the room sets the capacity to exactly need: length 0 with capacity 1,
            // plus 5 bytes, gives capacity 6.
            cap = need;
        } else if ((b = static_cast<char *>(sysmem_newptr((t_ptr_size)cap)))) {
            memcpy(b, room, (size_t)x->c_length);
        }
        if (!b)
            return NOX_ERR_OUT_OF_MEM;
        x->c_data = b;
        x->c_capacity = (long)cap;
    }
    // The terminator always follows the new length.
    memcpy(x->c_data + x->c_length, text, len);
    x->c_length += (long)len;
    x->c_data[x->c_length] = 0;
    return NOX_ERR_NONE;
}

t_noxerr xmltree_charnode_appenddata(t_xmltree_charnode *x, const char *text)
{
    // A null text is refused rather than read as empty.
    if (!text)
        return NOX_ERR_GENERIC;
    Critical region;
    return xmltree_detail::append_bytes(x, text, strlen(text));
}
