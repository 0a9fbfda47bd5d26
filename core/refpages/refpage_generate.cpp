// The reference-page generator and the tree operations it shares with the merge and the runs.
#include "core/refpages/refpage_generate.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/formats/xmltree.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/refpages/finder.h"
#include "core/refpages/refpage.h"
#include "core/refpages/refpage_format.h"

using nox_kernel_internal::is_live;

namespace
{

// Interns the string with gensym, so tags, node types and names can be compared by pointer, as
// every comparison in this file does.
t_symbol *S(const char *s)
{
    return gensym(s);
}

// Views any tree pointer (document, element, comment or text) as a node, so its child, sibling and
// parent links can be walked.
t_xmltree_node *N(void *p)
{
    return static_cast<t_xmltree_node *>(p);
}

// Null-safe; node types are compared as interned symbols, not as text.
bool is_element(t_xmltree_node *n)
{
    return n && n->n_nodetype == S("element");
}

// Calls fn on each descendant of n in document order until it answers true.
template <typename F> bool each_descendant(t_xmltree_node *n, F fn)
{
    // Walks depth first in document order: a node is visited before its own children. The walk
    // stops at the first true answer and passes that true up through the recursion, so the result
    // tells whether it stopped early.
    for (t_xmltree_node *c = n ? n->n_firstchild : nullptr; c; c = c->n_nextsibling) {
        if (fn(c)) return true;
        if (each_descendant(c, fn)) return true;
    }
    return false;
}

// The atoms of an element's attribute, or none.
std::vector<t_atom> attribute_atoms(t_xmltree_element *e, t_symbol *name)
{
    // A lookup that answers nonzero or gives no atoms yields an empty vector; the returned atoms
    // are copied out before the buffer is freed.
    long ac = 0;
    t_atom *av = nullptr;
    std::vector<t_atom> out;
    if (xmltree_element_getattribute(e, name, &ac, &av) == 0 && av) out.assign(av, av + ac);
    if (av) sysmem_freeptr(av);
    return out;
}

// An attribute value matches a name as the same symbol, or as the integer the name reads as.
bool attribute_matches(t_xmltree_element *e, t_symbol *attr, t_symbol *name)
{
    // An element without the attribute never matches; only the first atom is compared.
    std::vector<t_atom> v = attribute_atoms(e, attr);
    if (v.empty()) return false;
    if (atom_gettype(&v[0]) == atomtype_sym) return atom_getsym(&v[0]) == name;
    if (atom_gettype(&v[0]) == atomtype_long) {
        long n = 0;
        char rest = 0;
        // The "%c" catches anything after the number, so "3" matches a stored 3 while "3x" makes
        // sscanf return 2 and fails; "03" still reads as 3 and matches.
        return sscanf(name->name, "%ld%c", &n, &rest) == 1 && n == (long)atom_getlong(&v[0]);
    }
    return false;
}

// Finds or creates a direct child with this tag whose attribute matches the value; deeper elements
// are not searched. A new element gets the value as a symbol, is appended last, and null inputs
// give null.
t_xmltree_element *element_with_attr(t_xmltree_document *doc, t_xmltree_element *parent, t_symbol *tag,
                                     t_symbol *attr, t_symbol *value)
{
    if (!doc || !parent || !tag || !value) return nullptr;
    for (t_xmltree_node *c = N(parent)->n_firstchild; c; c = c->n_nextsibling)
        if (is_element(c) && c->n_nodename == tag && attribute_matches((t_xmltree_element *)c, attr, value))
            return (t_xmltree_element *)c;
    t_xmltree_element *e = xmltree_document_createelement(doc, tag);
    if (!e) return nullptr;
    xmltree_element_setattribute_sym(e, attr, value);
    xmltree_node_appendchild(N(parent), N(e));
    return e;
}

// Only for text, comment or cdata nodes, which share the character layout; a node without data
// reads as an empty string.
const char *text_of(t_xmltree_node *n)
{
    auto *c = reinterpret_cast<t_xmltree_charnode *>(n);
    return c->c_data ? c->c_data : "";
}

bool is_text(t_xmltree_node *n)
{
    // Null-safe, like is_element.
    return n && n->n_nodetype == S("text");
}

// Find-or-create for a single child with this tag, under the rules of object_refpage_addelement.
t_xmltree_element *add(t_xmltree_document *doc, t_xmltree_element *parent, const char *tag)
{
    return object_refpage_addelement(doc, parent, S(tag));
}

void set_sym(t_xmltree_element *e, const char *name, t_symbol *value)
{
    // Tolerates a null element, so callers can set attributes on the result of a creation that may
    // have failed.
    if (e) xmltree_element_setattribute_sym(e, S(name), value);
}

void set_long(t_xmltree_element *e, const char *name, t_atom_long value)
{
    // Null-tolerant, like set_sym.
    if (e) xmltree_element_setattribute_long(e, S(name), value);
}

// ---- the video extension ----------------------------------------------------------------------

// The extension's entry points, fetched from the object bound to "quiver".
template <typename F> F qvr_fn(const char *name)
{
    // Answers null when the extension fails to initialise or the object bound to "quiver" is not
    // live; otherwise the method registered under the name, cast to the wanted signature through a
    // plain function pointer type.
    if (!obex_qvr_init()) return nullptr;
    auto *ext = static_cast<t_object *>(S("quiver")->thing);
    if (!is_live(ext)) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(zgetfn(ext, S(name))));
}

// The inner object and the class extension found for a wrapper; either one makes the view count as
// video.
struct VideoView {
    t_object *inner = nullptr;   // the inner video object
    t_noxclass *inner_class = nullptr;
    void *classex = nullptr;     // the class extension of a wrapper
    bool is_video() const { return classex || (inner && inner_class); }
};

// A null instance gives an empty view, so the page is built as a non-video object. The inner
// object is kept only when live, and then with its class; the class extension depends only on the
// class.
VideoView video_view(t_noxclass *c, t_object *x)
{
    VideoView v;
    if (!x) return v;
    using GetOb = t_object *(*)(t_object *);
    using GetEx = void *(*)(t_noxclass *);
    if (GetOb get = qvr_fn<GetOb>("exp_nox_qvr_obex_qvrob_get")) {
        v.inner = get(x);
        if (is_live(v.inner)) v.inner_class = object_class(v.inner);
        else v.inner = nullptr;
    }
    if (GetEx ex = qvr_fn<GetEx>("exp_nox_qvr_classex_get")) v.classex = ex(c);
    return v;
}

// Whether an object answers a selector with a method of its own.
bool answers(t_object *o, const char *selector)
{
    // A selector bound to method_false counts as not answered, as does a missing one or a null
    // object.
    method m = o ? object_getmethod(o, S(selector)) : nullptr;
    return m && m != reinterpret_cast<method>(method_false);
}

bool answers_3d(t_object *o)
{
    // A class counts as 3-D when it answers this marker selector.
    return answers(o, "this_is_the_qvr_class3d");
}

// ---- inlets and outlets -----------------------------------------------------------------------

// Splits "(type) text" into the type and the text after the ")" and the white space after it;
// a text without "(type)" keeps the current type.
void split_assist(const std::string &text, std::string &type, std::string &rest)
{
    // The full text is the fallback result. "(signal) Input" gives type "signal" and rest "Input";
    // a text under three characters, one without ")", or "()" leaves type untouched. Because type
    // is passed by reference, a port without "(type)" inherits the type of an earlier port.
    rest = text;
    if (text.size() < 3 || text[0] != '(') return;
    size_t close = text.find(')', 1);
    if (close == std::string::npos || close == 1) return;
    type = text.substr(1, close - 1);
    size_t at = close + 1;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    rest = text.substr(at);
}

// The assistance texts of an object's inlets (io 1) or outlets (io 2).
void add_ports(t_xmltree_document *doc, t_xmltree_element *root, t_object *x, t_object *box, long io, long count)
{
    // Each port's element has its index as id, so a rerun on a merged page reuses the existing
    // element instead of adding another.
    const char *list = io == 1 ? REFPAGE_INLETLIST : REFPAGE_OUTLETLIST;
    const char *item = io == 1 ? REFPAGE_INLET : REFPAGE_OUTLET;
    t_xmltree_element *l = add(doc, root, list);
    if (!l) return;
    // The type starts as the placeholder and carries over from port to port, so inlets with texts
    // "(int) x" and "y" both get type int.
    std::string type = io == 1 ? REFPAGE_INLET_TYPE : REFPAGE_OUTLET_TYPE;
    // Used without a null check; both callers first confirm with answers(x, "assist").
    method assist = object_getmethod(x, S("assist"));
    for (long i = 0; i < count; ++i) {
        // The text buffer is larger than any assistance text a method writes here in practice;
        // the text is read up to its first zero within it, so a longer write is cut, never read
        // past.
        std::vector<char> buffer(65536, 0);
        // The selector's arguments are the box, the direction (1 or 2) and the port index, each
        // passed as a pointer-sized integer.
        assist(x, box, (void *)(t_ptr_int)io, (void *)(t_ptr_int)i, buffer.data());
        // Forces a terminator at the buffer's end, so the text read below is always bounded.
        buffer.back() = 0;
        std::string rest;
        split_assist(buffer.data(), type, rest);
        char id[32];
        snprintf(id, sizeof id, "%ld", i);
        t_xmltree_element *e = object_refpage_addelement_idattr(doc, l, S(item), S(id));
        if (!e) continue;
        // An existing type, for example one kept from a merged page, is never overwritten.
        if (!xmltree_element_getattributenode(e, S("type"))) set_sym(e, "type", S(type.c_str()));
        // object_refpage_addtext keeps any text already present, so only a new port gets this
        // digest.
        object_refpage_addtext(doc, e, S(REFPAGE_DIGEST), rest.c_str());
        object_refpage_addtext(doc, e, S(REFPAGE_DESCRIPTION), nullptr);
    }
}

long count_inlets(t_object *x)
{
    // Starts at one, so the count includes one inlet beyond those chained from o_inlet.
    long n = 1;
    for (struct _inlet *i = x->o_inlet; i; i = i->i_next)
        ++n;
    return n;
}

long count_outlets(t_object *x)
{
    // Counts only the chain from o_outlet; zero when it is empty.
    long n = 0;
    for (struct _outlet *o = x->o_outlet; o; o = o->o_next)
        ++n;
    return n;
}

// ---- matrix operators ---------------------------------------------------------------------------

void add_mop_io(t_xmltree_document *doc, t_xmltree_element *mop, t_object *io, const char *tag, bool input)
{
    // An io without a name is stored under the empty symbol, so all unnamed ios share one element.
    t_symbol *name = object_attr_getsym(io, S("ioname"));
    t_xmltree_element *e = object_refpage_addelement_nameattr(doc, mop, S(tag), name ? name : S(""));
    if (!e) return;
    // Seven link and count properties are copied as integer attributes.
    for (const char *a : {"planelink", "typelink", "dimlink", "minplanecount", "maxplanecount", "mindimcount",
                          "maxdimcount"})
        set_long(e, a, object_attr_getlong(io, S(a)));
    // Only inputs carry an ioproc; it becomes a symbol through the extension, or the empty symbol
    // when that function is unavailable.
    if (input) {
        using IoProc = t_symbol *(*)(void *);
        void *proc = object_method(io, S("getioproc"));
        IoProc tosym = qvr_fn<IoProc>("exp_qvr_mop_ioproc_tosym");
        set_sym(e, "ioproc", tosym ? tosym(proc) : S(""));
    }
    long ac = 0;
    t_atom *av = nullptr;
    object_method(io, S("gettypes"), &ac, &av);
    std::string types;
    // Symbol atoms are joined with a newline after each, so char and float32 give
    // "char\nfloat32\n"; other atom types are skipped.
    for (long i = 0; i < ac && av; ++i)
        if (atom_gettype(av + i) == atomtype_sym) types += std::string(atom_getsym(av + i)->name) + "\n";
    if (av) sysmem_freeptr(av);
    object_refpage_addtext(doc, e, S(REFPAGE_TYPES), types.c_str());
}

// The "mop" and "OB3D" sections of a video-extension object; the flags of what was found.
long add_video_groups(t_xmltree_document *doc, t_xmltree_element *root, const VideoView &v)
{
    // Returns messlist_mop when a matrix operator section is written and messlist_ob3d when a 3-D
    // section is, or both, or zero.
    long found = 0;
    bool ob3d = false, mopnoted = false;
    t_object *candidate = nullptr;
    t_hashtab *interfaces = nullptr;
    // The interfaces table is looked up in the inner class's extras; without an inner class there
    // is no table.
    if (v.inner_class && v.inner_class->extras) {
        t_object *table = nullptr;
        hashtab_lookup(v.inner_class->extras, S("interfaces"), &table);
        interfaces = reinterpret_cast<t_hashtab *>(table);
    }
    if (interfaces) {
        t_atom_long n = 0;
        t_symbol **keys = nullptr;
        hashtab_getkeys(interfaces, &n, &keys);
        for (t_atom_long i = 0; i < n; ++i) {
            t_object *ic = nullptr;
            hashtab_lookup(interfaces, keys[i], &ic);
            auto *icls = reinterpret_cast<t_noxclass *>(ic);
            if (!icls) continue;
            // An interface answering the 3-D marker only marks the object as 3-D and is not
            // searched for an operator.
            method m = class_method(icls, S("this_is_the_qvr_class3d"));
            if (m && m != reinterpret_cast<method>(method_false)) {
                ob3d = true;
                continue;
            }
            // Each other interface overwrites candidate, so it ends as the adornment of the last
            // such interface visited, which may be null even after an earlier one was found.
            candidate = class_adornment_get(icls, S("qvr_mop"));
            if (candidate) mopnoted = true;
        }
        if (keys) sysmem_freeptr(keys);
    }
    // When the interface search ends with no candidate, the inner class's own "qvr_mop" adornment
    // is used.
    t_object *mop = candidate && mopnoted ? candidate : class_adornment_get(v.inner_class, S("qvr_mop"));
    if (mop) {
        object_refpage_addcomment(doc, N(root), "MOP");
        t_xmltree_element *m = add(doc, root, REFPAGE_MOP);
        t_atom_long in = object_attr_getlong(mop, S("inputcount"));
        t_atom_long out = object_attr_getlong(mop, S("outputcount"));
        set_long(m, "matrixinputcount", in);
        set_long(m, "matrixoutputcount", out);
        // Inputs are listed from index 2, so matrix input 1 never appears; outputs start at 1.
        // Both loops stop if the section element could not be created.
        for (t_atom_long i = 2; i <= in && m; ++i)
            if (auto *io = static_cast<t_object *>(object_method(mop, S("getinput"), (void *)(t_ptr_int)i)))
                add_mop_io(doc, m, io, REFPAGE_MATRIXINPUT, true);
        for (t_atom_long i = 1; i <= out && m; ++i)
            if (auto *io = static_cast<t_object *>(object_method(mop, S("getoutput"), (void *)(t_ptr_int)i)))
                add_mop_io(doc, m, io, REFPAGE_MATRIXOUTPUT, false);
        found |= messlist_mop;
    }
    // A 3-D interface or an inner object answering the marker adds the section.
    if (ob3d || answers_3d(v.inner)) {
        object_refpage_addcomment(doc, N(root), "OB3D");
        add(doc, root, REFPAGE_OB3D);
        found |= messlist_ob3d;
    }
    return found;
}

// ---- messages -----------------------------------------------------------------------------------

t_linklist *sorted_messages(t_noxclass *c, t_object *x, long flags)
{
    // For a class named "newobj" with an instance, the entries start one before the instance's
    // o_messlist; otherwise at the class's list. Either way c->messcount entries are passed on.
    t_messlist *start = (c->name == S("newobj") && x) ? x->o_messlist - 1 : c->messlist;
    t_linklist *list = nullptr;
    object_refpage_messlist(c, x, start, (long)c->messcount, &list, flags);
    // The caller owns the list and frees it with object_free.
    if (list) linklist_sort(list, reinterpret_cast<long (*)(void *, void *)>(object_refpage_messlist_sort));
    return list;
}

// Two passes: the plain method list, and for video objects a second selection of names under the
// quiver method list.
void add_messages(t_xmltree_document *doc, t_xmltree_element *root, t_noxclass *c, t_object *x, long flags,
                  const VideoView &v, long found)
{
    object_refpage_addcomment(doc, N(root), "MESSAGES");
    t_linklist *list = sorted_messages(c, x, flags);
    if (list && linklist_getsize(list) > 0) {
        t_xmltree_element *ml = add(doc, root, REFPAGE_METHODLIST);
        for (t_linklistelem *el = list->head; el && ml; el = el->next) {
            auto *entry = static_cast<t_messlist *>(el->item);
            // Names pass through object_refpage_mess2sym, so several mouse or drag selectors fold
            // into one named element, which element_with_attr then reuses.
            t_symbol *name = object_refpage_mess2sym(entry->m_sym);
            t_xmltree_element *m = object_refpage_addelement_nameattr(doc, ml, S(REFPAGE_METHOD), name);
            if (!m) continue;
            if (object_refpage_mess_can_have_args(name)) {
                t_xmltree_element *args = add(doc, m, REFPAGE_ARGLIST);
                // Argument placeholders are written only for non-video objects: up to eight type
                // codes, stopping at the first zero code, named ARG_NAME_0, ARG_NAME_1 and so on.
                for (long i = 0; args && !v.is_video() && i < 8 && entry->m_type[i]; ++i) {
                    char argname[64];
                    snprintf(argname, sizeof argname, REFPAGE_ARG_NAME_FORMAT, i);
                    t_xmltree_element *a = object_refpage_addelement_nameattr(doc, args, S(REFPAGE_ARG), S(argname));
                    set_sym(a, "type", object_refpage_argtype2sym(entry->m_type[i]));
                    set_long(a, "optional", 0);
                }
            }
            object_refpage_addtext(doc, m, S(REFPAGE_DIGEST), nullptr);
            object_refpage_addtext(doc, m, S(REFPAGE_DESCRIPTION), nullptr);
        }
    }
    if (list) object_free(list);
    if (!v.is_video()) return;
    // The second selection adds to flags the bits chosen by the groups found, plus 0x108 in every
    // case; object_refpage_generate builds its second attribute pass with the same expression.
    long second = flags | ((found & messlist_mop) ? 0x0A0 : 0) | ((found & messlist_ob3d) ? 0x050 : 0) | 0x108;
    t_linklist *q = sorted_messages(c, x, second);
    if (q && linklist_getsize(q) > 0) {
        t_xmltree_element *ql = add(doc, root, REFPAGE_QUIVERMETHODLIST);
        // The second pass writes names only, with no digest or description.
        for (t_linklistelem *el = q->head; el && ql; el = el->next)
            object_refpage_addelement_nameattr(doc, ql, S(REFPAGE_QUIVERMETHOD),
                                               object_refpage_mess2sym(static_cast<t_messlist *>(el->item)->m_sym));
    }
    if (q) object_free(q);
}

// ---- attributes ---------------------------------------------------------------------------------

// A value text that stands for a unique symbol: "u" and nine digits.
bool is_unique_text(const char *text)
{
    // True for exactly ten characters, "u" and nine digits: "u123456789" passes, while
    // "u12345678x" fails because the "%c" picks up the extra character.
    unsigned n = 0;
    char rest = 0;
    return text && strlen(text) == 10 && sscanf(text, "u%09u%c", &n, &rest) == 1;
}

void add_access(t_xmltree_element *e, t_object *attr)
{
    // Access is 1 when the method's result is non-null, 0 otherwise.
    set_long(e, "get", object_method(attr, S("usercanget")) ? 1 : 0);
    set_long(e, "set", object_method(attr, S("usercanset")) ? 1 : 0);
    // The type is mapped through object_refpage_attr2maxtype; the size is the method's result read
    // as an integer.
    set_sym(e, "type", object_refpage_attr2maxtype(static_cast<t_symbol *>(object_method(attr, S("gettype")))));
    set_long(e, "size", (t_atom_long)(t_ptr_int)object_method(attr, S("getsize")));
}

std::vector<t_symbol *> own_attribute_names(t_object *o)
{
    std::vector<t_symbol *> out;
    t_object *table = nullptr;
    // An object without its own attribute table yields an empty list; the key order is the
    // table's, and callers sort it.
    if (!o || object_obex_lookup(o, S("attributes"), &table) != NOX_ERR_NONE || !table) return out;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (hashtab_getkeys(reinterpret_cast<t_hashtab *>(table), &n, &keys) == NOX_ERR_NONE && keys) {
        out.assign(keys, keys + n);
        sysmem_freeptr(keys);
    }
    return out;
}

std::string atoms_text(long ac, t_atom *av)
{
    long size = 0;
    char *text = nullptr;
    // Any failure gives an empty string; the text buffer is freed after copying.
    if (atom_gettext(ac, av, &size, &text, 0x42) != NOX_ERR_NONE || !text) return std::string();
    std::string out = text;
    sysmem_freeptr(text);
    return out;
}

// An attribute's own attributes as a nested list.
void add_attribute_attributes(t_xmltree_document *doc, t_xmltree_element *e, t_object *attr)
{
    // Lists an attribute's own attributes in sorted order, skipping invisible ones and those the
    // user can neither get nor set.
    std::vector<t_symbol *> names = own_attribute_names(attr);
    symbolarray_sort((long)names.size(), names.data());
    t_xmltree_element *list = add(doc, e, REFPAGE_ATTRIBUTELIST);
    for (t_symbol *name : names) {
        t_object *aa = object_attr_get(attr, name);
        if (!aa || object_attr_getlong(aa, S("invisible"))) continue;
        if (!object_method(aa, S("usercanget")) && !object_method(aa, S("usercanset"))) continue;
        t_xmltree_element *ae = object_refpage_addelement_nameattr(doc, list, S(REFPAGE_ATTRIBUTE), name);
        if (!ae) continue;
        add_access(ae, aa);
        long ac = 0;
        t_atom *av = nullptr;
        // A name with no readable value keeps its element with access information only.
        if (object_attr_getvalueof(attr, name, &ac, &av) != NOX_ERR_NONE || ac <= 0 || !av) {
            if (av) sysmem_freeptr(av);
            continue;
        }
        // Enum values become enum children with placeholder texts; a unique symbol is listed under
        // a fixed name instead of its value.
        if (name == S("enumvals")) {
            t_xmltree_element *el = add(doc, ae, REFPAGE_ENUMLIST);
            for (long i = 0; el && i < ac; ++i) {
                std::string t = atoms_text(1, av + i);
                t_xmltree_element *en = object_refpage_addelement_nameattr(
                    doc, el, S(REFPAGE_ENUM), S(is_unique_text(t.c_str()) ? "<unique symbol>" : t.c_str()));
                object_refpage_addtext(doc, en, S(REFPAGE_DIGEST), nullptr);
                object_refpage_addtext(doc, en, S(REFPAGE_DESCRIPTION), nullptr);
            }
        } else if ((name == S("default") || name == S("defaultname")) && is_unique_text(atoms_text(ac, av).c_str())) {
            set_sym(ae, "value", S("<unique symbol"));
        } else {
            // Every other value is stored as its atoms.
            xmltree_element_setattribute(ae, S("value"), ac, av);
        }
        sysmem_freeptr(av);
    }
}

// The legacy colour alias's description.
void add_legacy_description(t_xmltree_document *doc, t_xmltree_element *e, t_symbol *name, t_symbol *alias)
{
    // The digest goes through find-or-create, but the description is created and appended each
    // call.
    object_refpage_addtext(doc, e, S(REFPAGE_DIGEST), "Legacy RGB alias");
    t_xmltree_element *d = xmltree_document_createelement(doc, S(REFPAGE_DESCRIPTION));
    if (!d) return;
    xmltree_node_appendchild(N(e), N(d));
    // Builds an element holding one text node, appends it to the description and returns it, or
    // null when creation fails.
    auto element_text = [doc, d](const char *tag, const char *text) {
        t_xmltree_element *x = xmltree_document_createelement(doc, S(tag));
        if (!x) return x;
        xmltree_node_appendchild(N(x), N(xmltree_document_createtextnode(doc, text)));
        xmltree_node_appendchild(N(d), N(x));
        return x;
    };
    auto text = [doc, d](const char *t) { xmltree_node_appendchild(N(d), N(xmltree_document_createtextnode(doc, t))); };
    // With name rgb and alias color the description reads "rgb is a legacy RGB alias for the color
    // RGBA attribute. See here for more information.", with the names and the link in their own
    // elements.
    element_text("m", name->name);
    text(" is a legacy RGB alias for the ");
    element_text("at", alias->name);
    text(" RGBA attribute. See ");
    t_xmltree_element *link = element_text("link", "here");
    set_sym(link, "type", S("vignette"));
    set_sym(link, "module", S("core"));
    set_sym(link, "name", S("noxcolor"));
    text(" for more information.");
}

bool group_flags(long flags)
{
    // Nonzero when any of the three group flags is set; object_refpage_attributelist then uses the
    // quiver list and item tags.
    return flags & (messlist_state | messlist_ob3d_group | messlist_mop_group);
}

// Whether an attribute of its category is listed under the flags: the 3-D and operator groups
// only with their flags (and then by name only: *group), any other category unless `othersleft`.
bool admit_category(t_object *attr, long flags, bool othersleft, bool *group)
{
    // A group category is admitted only when its flag is set, so an OB3D attribute under flags
    // without messlist_ob3d_group is dropped.
    t_symbol *category = object_attr_getsym(attr, S("category"));
    *group = category == S("OB3D") || category == S("MOP");
    if (category == S("OB3D")) return (flags & messlist_ob3d_group) != 0;
    if (category == S("MOP")) return (flags & messlist_mop_group) != 0;
    // Every other category, including none, is admitted unless othersleft is true.
    return !othersleft;
}

// ---- the menu item --------------------------------------------------------------------------------

void add_menu_item(t_xmltree_document *doc, t_xmltree_element *root, t_noxclass *c)
{
    // Builds the menu item as XML text, parses it into a scratch document and clones its first
    // element into the page.
    object_refpage_addcomment(doc, N(root), "MENU ITEMS");
    t_xmltree_element *list = add(doc, root, REFPAGE_MENUITEMLIST);
    if (!list) return;
    // The wording is fixed; only the closing link or object name depends on the class.
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<menuitem name=\"Color\"><digest>Color... menu item</digest><description>Choosing the "
        "<b>Color...</b> menu item from the <b>Object</b> menu when the object is selected opens a <link "
        "type=\"vignette\" module=\"core\" name=\"color_palette\">color picker</link>, permitting adjustment to "
        "the appearance of the ";
    const char *n = c->name->name;
    // message, number and flonum link to a reference page; any other class name is cut to 256
    // characters inside an o element.
    if (!strcmp(n, "message"))
        text += "<link type=\"refpage\" name=\"message\">message box</link>.</description></menuitem>";
    else if (!strcmp(n, "number"))
        text += "<link type=\"refpage\" name=\"number\">number box</link>.</description></menuitem>";
    else if (!strcmp(n, "flonum"))
        text += "<link type=\"refpage\" name=\"flonum\">number box</link>.</description></menuitem>";
    else
        text += std::string("<o>") + std::string(n).substr(0, 256) + "</o> object.</description></menuitem>";
    t_xmltree_document *scratch = xmltree_document_new(nullptr, 0, nullptr);
    if (!scratch) return;
    if (xmltree_document_parse(scratch, text.c_str(), (long)text.size(), "menuitem") == 0) {
        t_xmltree_node *first = N(scratch)->n_firstchild;
        while (first && !is_element(first))
            first = first->n_nextsibling;
        // The clone is made in the page document before the scratch document is freed, so nothing
        // in the page points into the scratch tree.
        if (t_xmltree_node *copy = first ? object_refpage_xmltree_clone(doc, first) : nullptr)
            xmltree_node_appendchild(N(list), copy);
    }
    object_free(scratch);
}

} // namespace

// ---- the maps ---------------------------------------------------------------------------------------

t_symbol *object_refpage_argtype2sym(long code)
{
    // Codes 1 and 5 give int, 2 and 6 float, 3 and 7 symbol, 8 list; any other code gives the
    // empty symbol.
    switch (code) {
    case 1:
    case 5: return S("int");
    case 2:
    case 6: return S("float");
    case 3:
    case 7: return S("symbol");
    case 8: return S("list");
    default: return S("");
    }
}

t_symbol *object_refpage_attr2maxtype(t_symbol *type)
{
    // char and long show as int and float32 and float64 as float; other types pass through, and
    // null gives the empty symbol.
    if (!type) return S("");
    if (type == S("char") || type == S("long")) return S("int");
    if (type == S("float32") || type == S("float64")) return S("float");
    return type;
}

t_symbol *object_refpage_mess2sym(t_symbol *name)
{
    // MIDI, mouse and drag selectors collapse to the pseudo-names "(MIDI)", "(mouse)" and
    // "(drag)"; null gives the empty symbol.
    if (!name) return S("");
    if (name == S("input1") || name == S("input")) return S("(MIDI)");
    for (const char *m : {"dblclick", "mousedown", "mousedrag", "mouseup", "mousedoubleclick"})
        if (name == S(m)) return S("(mouse)");
    for (const char *d : {"dropfiles", "acceptsdrag_unlocked", "acceptsdrag_locked"})
        if (name == S(d)) return S("(drag)");
    return name;
}

long object_refpage_mess_can_have_args(t_symbol *name)
{
    // Nonzero for any name but the three pseudo-names, so those never get an argument list.
    return name != S("(MIDI)") && name != S("(mouse)") && name != S("(drag)");
}

// ---- tree operations --------------------------------------------------------------------------------

t_xmltree_element *object_refpage_addelement(t_xmltree_document *doc, t_xmltree_element *parent, t_symbol *tag)
{
    // If any element with the tag exists anywhere under parent, nothing is created: a direct child
    // is returned, or null when the only matches are deeper. A root digest must therefore be added
    // before an inlet's digest, or it will never be made.
    if (!doc || !parent || !tag) return nullptr;
    bool any = false;
    t_xmltree_element *found = nullptr;
    each_descendant(N(parent), [&](t_xmltree_node *n) {
        if (!is_element(n) || n->n_nodename != tag) return false;
        any = true;
        if (n->n_parentnode == N(parent)) {
            found = (t_xmltree_element *)n;
            return true;
        }
        return false;
    });
    if (found || any) return found;
    t_xmltree_element *e = xmltree_document_createelement(doc, tag);
    if (e) xmltree_node_appendchild(N(parent), N(e));
    return e;
}

// Find-or-create by the "name" attribute; a stored integer matches its decimal text.
t_xmltree_element *object_refpage_addelement_nameattr(t_xmltree_document *doc, t_xmltree_element *parent,
                                                      t_symbol *tag, t_symbol *name)
{
    return element_with_attr(doc, parent, tag, S("name"), name);
}

// Find-or-create by the "id" attribute, under the same matching.
t_xmltree_element *object_refpage_addelement_idattr(t_xmltree_document *doc, t_xmltree_element *parent,
                                                    t_symbol *tag, t_symbol *id)
{
    return element_with_attr(doc, parent, tag, S("id"), id);
}

// A direct child comment with the same text is reused, so rerunning over a merged page adds no
// duplicate section comments; a new comment is appended last.
t_xmltree_comment *object_refpage_addcomment(t_xmltree_document *doc, t_xmltree_node *parent, const char *text)
{
    if (!doc || !parent || !text) return nullptr;
    for (t_xmltree_node *c = parent->n_firstchild; c; c = c->n_nextsibling)
        if (c->n_nodetype == S("comment") && !strcmp(text_of(c), text)) return reinterpret_cast<t_xmltree_comment *>(c);
    t_xmltree_comment *c = xmltree_document_createcomment(doc, text);
    if (c) xmltree_node_appendchild(parent, N(c));
    return c;
}

// An element that already holds any text, placeholder or not, keeps it; a missing text is written
// as REFPAGE_TEXT_HERE.
t_xmltree_element *object_refpage_addtext(t_xmltree_document *doc, t_xmltree_element *parent, t_symbol *tag,
                                          const char *text)
{
    t_xmltree_element *e = object_refpage_addelement(doc, parent, tag);
    if (!e) return nullptr;
    for (t_xmltree_node *c = N(e)->n_firstchild; c; c = c->n_nextsibling)
        if (is_text(c)) return e;
    // The tree holds plain text: the writer turns "&", "<", ">" and quotes into entities.
    std::string t = text ? text : REFPAGE_TEXT_HERE;
    if (t_xmltree_text *tn = xmltree_document_createtextnode(doc, t.c_str())) xmltree_node_appendchild(N(e), N(tn));
    return e;
}

// With text, an element of this name whose text is the placeholder gets the new text, and one
// whose text matches ignoring case is returned. With null text a new placeholder element is always
// appended.
t_xmltree_element *object_refpage_addtext_nameattr(t_xmltree_document *doc, t_xmltree_element *parent,
                                                   t_symbol *tag, t_symbol *name, const char *text)
{
    if (!doc || !parent || !tag || !name) return nullptr;
    const std::string t = text ? text : std::string();
    if (text) {
        for (t_xmltree_node *c = N(parent)->n_firstchild; c; c = c->n_nextsibling) {
            if (!is_element(c) || c->n_nodename != tag || !attribute_matches((t_xmltree_element *)c, S("name"), name))
                continue;
            for (t_xmltree_node *tc = c->n_firstchild; tc; tc = tc->n_nextsibling) {
                if (!is_text(tc)) continue;
                // Placeholder text is never replaced by another placeholder.
                if (t != REFPAGE_TEXT_HERE && !strcmp(text_of(tc), REFPAGE_TEXT_HERE)) {
                    t_xmltree_text *nt = xmltree_document_createtextnode(doc, t.c_str());
                    if (nt) xmltree_node_replacechild(c, N(nt), tc);
                    return (t_xmltree_element *)c;
                }
                // A merged "Audio" tag matches a new "audio", so the category is not listed twice.
                if (!strcasecmp(t.c_str(), text_of(tc))) return (t_xmltree_element *)c;
            }
        }
    }
    // No match: a new element, appended after its siblings.
    t_xmltree_element *e = xmltree_document_createelement(doc, tag);
    if (!e) return nullptr;
    xmltree_element_setattribute_sym(e, S("name"), name);
    if (t_xmltree_text *tn = xmltree_document_createtextnode(doc, text ? t.c_str() : REFPAGE_TEXT_HERE))
        xmltree_node_appendchild(N(e), N(tn));
    xmltree_node_appendchild(N(parent), N(e));
    return e;
}

void object_refpage_removeelement(t_xmltree_document *doc, t_xmltree_element *parent, t_symbol *tag)
{
    // Removes the first direct child with this tag; deeper elements with the tag are left alone.
    if (!doc || !parent || !tag) return;
    t_xmltree_node *found = nullptr;
    each_descendant(N(parent), [&](t_xmltree_node *n) {
        if (is_element(n) && n->n_nodename == tag && n->n_parentnode == N(parent)) {
            found = n;
            return true;
        }
        return false;
    });
    if (found) xmltree_node_removechild(N(parent), found);
}

t_xmltree_node *object_refpage_xmltree_clone(t_xmltree_document *doc, t_xmltree_node *node)
{
    // Copies text, comment, cdata and element nodes with their children into doc; other node types
    // give null and are dropped from the copy. The copy is not attached anywhere.
    if (!doc || !node) return nullptr;
    t_xmltree_node *copy = nullptr;
    if (node->n_nodetype == S("text"))
        copy = N(xmltree_document_createtextnode(doc, text_of(node)));
    else if (node->n_nodetype == S("comment"))
        copy = N(xmltree_document_createcomment(doc, text_of(node)));
    else if (node->n_nodetype == S("cdata"))
        copy = N(xmltree_document_createcdatasection(doc, text_of(node)));
    else if (is_element(node)) {
        auto *e = xmltree_document_createelement(doc, node->n_nodename);
        copy = N(e);
        if (e && node->n_attributes) {
            for (t_linklistelem *el = node->n_attributes->head; el; el = el->next) {
                auto *a = static_cast<t_xmltree_node *>(el->item);
                long ac = 0;
                t_atom *av = nullptr;
                // Each attribute is read as atoms and set on the copy under its name; an
                // unreadable one is skipped.
                if (xmltree_node_getnodevalue(a, nullptr, &ac, &av) == NOX_ERR_NONE)
                    xmltree_element_setattribute(e, a->n_nodename, ac, av);
                if (av) sysmem_freeptr(av);
            }
        }
    }
    if (!copy) return nullptr;
    for (t_xmltree_node *c = node->n_firstchild; c; c = c->n_nextsibling)
        if (t_xmltree_node *cc = object_refpage_xmltree_clone(doc, c)) xmltree_node_appendchild(copy, cc);
    return copy;
}

long object_refpage_insert_finderdata(t_xmltree_document *doc, t_symbol *classname)
{
    // Returns how many categories were added, or 0 when there is no root element, no metadata
    // list, or no categories for the class.
    if (!doc || !classname) return 0;
    t_xmltree_element *root = nullptr, *meta = nullptr;
    // Takes the first root element anywhere in the document, then the first metadata list under it
    // in document order.
    each_descendant(N(doc), [&](t_xmltree_node *n) {
        if (!root && is_element(n) && n->n_nodename == S(REFPAGE_ROOT)) root = (t_xmltree_element *)n;
        return root != nullptr;
    });
    if (!root) return 0;
    each_descendant(N(root), [&](t_xmltree_node *n) {
        if (is_element(n) && n->n_nodename == S(REFPAGE_METADATALIST)) meta = (t_xmltree_element *)n;
        return meta != nullptr;
    });
    long count = 0;
    t_symbol **cats = nullptr;
    if (!meta || finder_getcategories_forclassname(classname, &count, &cats) != 0 || !cats) return 0;
    for (long i = 0; i < count; ++i)
        object_refpage_addtext_nameattr(doc, meta, S(REFPAGE_METADATA), S("tag"), cats[i]->name);
    sysmem_freeptr(cats);
    return count;
}

long object_refpage_sortchildnodes(t_xmltree_node *a, t_xmltree_node *b)
{
    // Elements name themselves by their "name" attribute; an integer name is compared as its
    // decimal text.
    auto name_of = [](t_xmltree_node *n) -> t_symbol * {
        if (!is_element(n) || !n->n_attributes) return nullptr;
        std::vector<t_atom> v = attribute_atoms((t_xmltree_element *)n, S("name"));
        if (v.empty()) return nullptr;
        if (atom_gettype(&v[0]) == atomtype_sym) return atom_getsym(&v[0]);
        char buf[64];
        snprintf(buf, sizeof buf, "%ld", (long)atom_getlong(&v[0]));
        return S(buf);
    };
    t_symbol *x = name_of(a), *y = name_of(b);
    // A node without a name answers 0, as if out of order.
    if (!x || !y) return 0;
    // Answers 1 when a's name sorts before or equal to b's, else 0, not a three-way result.
    return strcmp(x->name, y->name) <= 0;
}

long class_attr_getnames(t_noxclass *c, long *count, t_symbol ***names)
{
    // Always answers 0; the outputs are cleared first, so they stay empty when there are no
    // attributes or the class sets CLASS_FLAG_NOATTRIBUTES. The caller frees the names.
    if (count) *count = 0;
    if (names) *names = nullptr;
    if (!c || !count || !names || !c->attributes || (c->flags & CLASS_FLAG_NOATTRIBUTES)) return 0;
    t_atom_long n = 0;
    if (hashtab_getkeys(c->attributes, &n, names) != NOX_ERR_NONE) return 0;
    *count = (long)n;
    return 0;
}

// ---- the attribute list -----------------------------------------------------------------------------

t_xmltree_element *object_refpage_attributelist(t_noxclass *c, t_object *x, t_xmltree_document *doc,
                                                t_xmltree_element *parent, long boxpage, long flags)
{
    // Group flags switch to the quiver tags. Names come from the class, or from the instance's own
    // table when the class has none, and are sorted.
    if (!c || !doc || !parent) return nullptr;
    const bool quiver = group_flags(flags);
    t_symbol *listtag = S(quiver ? REFPAGE_QUIVERATTRIBUTELIST : REFPAGE_ATTRIBUTELIST);
    t_symbol *itemtag = S(quiver ? REFPAGE_QUIVERATTRIBUTE : REFPAGE_ATTRIBUTE);
    std::vector<t_symbol *> names;
    long n = 0;
    t_symbol **keys = nullptr;
    class_attr_getnames(c, &n, &keys);
    if (keys) {
        names.assign(keys, keys + n);
        sysmem_freeptr(keys);
    }
    if (names.empty() && x) names = own_attribute_names(x);
    t_xmltree_element *list = nullptr;
    bool any = false;
    if (!names.empty()) {
        symbolarray_sort((long)names.size(), names.data());
        list = object_refpage_addelement(doc, parent, listtag);
        for (t_symbol *name : names) {
            t_object *attr = class_attr_get(c, name);
            if (!attr || !list) continue;
            const t_atom_long jbox = object_attr_getlong(attr, S("jboxattr"));
            // On a box page only attributes with jboxattr 1 are listed, elsewhere only those with
            // 0; any other value is listed on neither.
            if (boxpage ? jbox != 1 : jbox != 0) continue;
            const bool canget = object_method(attr, S("usercanget")) != nullptr;
            const bool canset = object_method(attr, S("usercanset")) != nullptr;
            if (!canget && !canset) continue;
            if (object_attr_getlong(attr, S("invisible")) || object_attr_getlong(attr, S("undocumented"))) continue;
            t_symbol *tag = itemtag;
            t_symbol *alias = object_attr_getsym(attr, S("alias"));
            const bool legacy = alias && alias->name[0];
            // An aliased attribute is listed only when the instance's target has style rgba;
            // without an instance every aliased attribute is skipped.
            if (legacy) {
                t_object *target = x ? object_attr_get(x, alias) : nullptr;
                if (!target || object_attr_getsym(target, S("style")) != S("rgba")) continue;
                tag = S(REFPAGE_ATTRIBUTE_RGB_LEGACY);
            }
            bool group = false;
            // Here others are left out only under messlist_group_only.
            if (!admit_category(attr, flags, (flags & messlist_group_only) != 0, &group)) continue;
            t_xmltree_element *e = object_refpage_addelement_nameattr(doc, list, tag, name);
            if (!e) continue;
            any = true;
            // Group attributes are listed by name only, with no access, texts or nested list.
            if (group) continue;
            add_access(e, attr);
            if (legacy) {
                add_legacy_description(doc, e, name, alias);
            } else {
                t_symbol *label = object_attr_getsym(attr, S("label"));
                // A non-empty label becomes the digest; otherwise the placeholder.
                object_refpage_addtext(doc, e, S(REFPAGE_DIGEST), label && label->name[0] ? label->name : nullptr);
                object_refpage_addtext(doc, e, S(REFPAGE_DESCRIPTION), nullptr);
            }
            add_attribute_attributes(doc, e, attr);
        }
    } else if (x) {
        using AttrList = t_object *(*)(t_object *);
        // With no names, the attribute list comes from the video extension and is read by index
        // until the first null.
        AttrList get = qvr_fn<AttrList>("exp_nox_qvr_obex_attrlist_get");
        t_object *al = get ? get(x) : nullptr;
        for (long i = 0; al; ++i) {
            auto *attr = static_cast<t_object *>(object_method(al, S("getindex"), (void *)(t_ptr_int)i));
            if (!attr) break;
            bool group = false;
            // Here any group flag leaves other categories out, so the plain pass lists them and a
            // group pass does not.
            if (!admit_category(attr, flags, group_flags(flags), &group)) continue;
            auto *name = static_cast<t_symbol *>(object_method(attr, S("getname")));
            if (!name) continue;
            if (!object_method(attr, S("usercanget")) && !object_method(attr, S("usercanset"))) continue;
            // The list element is made only once an attribute passes.
            if (!list) list = object_refpage_addelement(doc, parent, listtag);
            t_xmltree_element *e = list ? object_refpage_addelement_nameattr(doc, list, itemtag, name) : nullptr;
            if (!e) continue;
            any = true;
            if (group) continue;
            add_access(e, attr);
            object_refpage_addtext(doc, e, S(REFPAGE_DIGEST), nullptr);
            object_refpage_addtext(doc, e, S(REFPAGE_DESCRIPTION), nullptr);
        }
    }
    // With nothing listed, the first list element under parent with this tag is removed, including
    // one already there from a merged page.
    if (!any) {
        object_refpage_removeelement(doc, parent, listtag);
        return nullptr;
    }
    return list;
}

// ---- the page --------------------------------------------------------------------------------------

long object_refpage_generate(t_noxclass *c, t_object *x, t_object *box, t_symbol *name, t_xmltree_document *doc,
                             long merged)
{
    // Returns -1 when the class or document is null or no root exists or can be made, 0 otherwise.
    if (!c || !doc) return -1;
    const bool ui = class_is_ui(c) != 0;
    // The name "jbox" selects the box page, which has no inlets, outlets, arguments, messages,
    // examples or see-also.
    const bool boxpage = name == S("jbox");
    VideoView v = video_view(c, x);

    // UTF-8, in the lower-case spelling the XML tree takes (encoding names ignore case).
    xmltree_document_createheader(doc, S("utf-8"));
    xmltree_document_createprocessinginstruction(doc, S("xml-stylesheet"), S("href=\"./_q51_ref.xsl\" type=\"text/xsl\""));
    // The first line comment differs between a merged and a skeleton page.
    object_refpage_addcomment(doc, N(doc), merged ? REFPAGE_COMMENT_GENERATED : REFPAGE_COMMENT_SKELETON);
    t_xmltree_element *root = nullptr;
    // An existing root among the document's direct children is reused, so a merged page is
    // completed in place.
    for (t_xmltree_node *ch = N(doc)->n_firstchild; ch && !root; ch = ch->n_nextsibling)
        if (is_element(ch) && ch->n_nodename == S(REFPAGE_ROOT)) root = (t_xmltree_element *)ch;
    if (!root && (root = xmltree_document_createelement(doc, S(REFPAGE_ROOT))))
        xmltree_node_appendchild(N(doc), N(root));
    if (!root) return -1;
    // jpatcher and patcher both yield "patcher"; other names yield the class name.
    t_symbol *rootname = boxpage ? S("jbox") : (name == S("jpatcher") || name == S("patcher")) ? S("patcher") : c->name;
    set_sym(root, "name", rootname);
    // Module and category are set with no atoms.
    xmltree_element_setattribute(root, S("module"), 0, nullptr);
    xmltree_element_setattribute(root, S("category"), 0, nullptr);

    // Added before any section, so the root digest exists before nested digests that would stop
    // object_refpage_addelement from creating it.
    object_refpage_addtext(doc, root, S(REFPAGE_DIGEST), nullptr);
    object_refpage_addtext(doc, root, S(REFPAGE_DESCRIPTION), nullptr);
    object_refpage_addcomment(doc, N(root), "METADATA");
    t_xmltree_element *meta = add(doc, root, REFPAGE_METADATALIST);
    if (meta) {
        // The author entry goes through the name matching, so a merged page keeps one.
        object_refpage_addtext_nameattr(doc, meta, S(REFPAGE_METADATA), S("author"), "Orrery");
        // With no category found, a placeholder tag stands in.
        if (object_refpage_insert_finderdata(doc, boxpage ? S("jbox") : c->name) == 0)
            object_refpage_addtext_nameattr(doc, meta, S(REFPAGE_METADATA), S("tag"), nullptr);
    }

    long flags = messlist_private;
    if (!boxpage) {
        object_refpage_addcomment(doc, N(root), "INLETS");
        // Inlets are listed only with an instance, a box, an assist method, and no noinlet flag on
        // the class.
        if (x && box && !c->noinlet && answers(x, "assist"))
            add_ports(doc, root, x, box, 1, count_inlets(x));
        object_refpage_addcomment(doc, N(root), "OUTLETS");
        if (x && box && answers(x, "assist") && x->o_outlet)
            add_ports(doc, root, x, box, 2, count_outlets(x));
        // An object with a live inner video object gets no argument section.
        if (!(v.inner && v.inner_class)) {
            object_refpage_addcomment(doc, N(root), "ARGUMENTS");
            if (t_xmltree_element *args = add(doc, root, REFPAGE_OBJARGLIST)) {
                t_xmltree_element *a = object_refpage_addelement_idattr(doc, args, S(REFPAGE_OBJARG), S("0"));
                set_sym(a, "name", S(REFPAGE_OBJARG_NAME));
                set_sym(a, "type", S(REFPAGE_OBJARG_TYPE));
                set_long(a, "optional", 0);
                object_refpage_addtext(doc, a, S(REFPAGE_DIGEST), nullptr);
                object_refpage_addtext(doc, a, S(REFPAGE_DESCRIPTION), nullptr);
            }
        }
        // The groups found become message flags and, below, decide the second attribute pass.
        long found = (v.inner && v.inner_class) ? add_video_groups(doc, root, v) : 0;
        flags |= (ui ? messlist_ui : 0) | (v.is_video() ? messlist_qvr : 0) | found;
        // The parameter section appears only when the instance has a parameter_enable attribute.
        if (x && object_attr_get(x, S("parameter_enable"))) {
            object_refpage_addcomment(doc, N(root), "parameter");
            add(doc, root, REFPAGE_PARAMETER);
        }
        add_messages(doc, root, c, x, flags, v, found);
    }

    object_refpage_addcomment(doc, N(root), "ATTRIBUTES");
    // The plain pass uses flags 0, so group-category attributes are left out here.
    t_xmltree_element *list = object_refpage_attributelist(c, x, doc, root, boxpage, 0);
    if (v.inner_class && v.inner) {
        // The inner object's list replaces the outer one as the list to sort only when it exists.
        if (t_xmltree_element *l = object_refpage_attributelist(v.inner_class, v.inner, doc, root, boxpage, 0)) list = l;
    }
    if (v.is_video()) {
        const long found = flags & (messlist_mop | messlist_ob3d);
        // On a box page flags never got the found bits, so only 0x108 is added to the flags.
        const long second = flags | ((found & messlist_mop) ? 0x0A0 : 0) | ((found & messlist_ob3d) ? 0x050 : 0) | 0x108;
        object_refpage_attributelist(c, x, doc, root, boxpage, second);
        if (v.inner_class && v.inner) object_refpage_attributelist(v.inner_class, v.inner, doc, root, boxpage, second);
    }
    // Only the one list kept in list is sorted.
    if (list)
        object_method(list, S("sortchildnodes"), reinterpret_cast<void *>(object_refpage_sortchildnodes));

    if (ui && x) {
        t_object *color = object_attr_get(x, S("color"));
        // The menu item is written only for UI objects whose color attribute is invisible.
        if (color && object_attr_getlong(color, S("invisible"))) add_menu_item(doc, root, c);
    }
    if (!boxpage) {
        object_refpage_addcomment(doc, N(root), "EXAMPLE");
        // One example with empty caption and image attributes, and one see-also named "bogus" with
        // a placeholder digest.
        if (t_xmltree_element *ex = add(doc, root, REFPAGE_EXAMPLELIST)) {
            t_xmltree_element *e = add(doc, ex, REFPAGE_EXAMPLE);
            set_sym(e, "caption", S(""));
            set_sym(e, "img", S(""));
        }
        object_refpage_addcomment(doc, N(root), "SEEALSO");
        if (t_xmltree_element *sa = add(doc, root, REFPAGE_SEEALSOLIST)) {
            t_xmltree_element *e = object_refpage_addelement_nameattr(doc, sa, S(REFPAGE_SEEALSO), S("bogus"));
            object_refpage_addtext(doc, e, S(REFPAGE_DIGEST), nullptr);
        }
    }
    return 0;
}
