// Merging a generated reference page with its hand-edited page, and carrying hand-written pages.
#include "core/refpages/refpage_merge.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/formats/xmltree.h"
#include "core/kernel/atom.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/refpages/refpage.h"
#include "core/refpages/refpage_format.h"
#include "core/refpages/refpage_generate.h"
#include "core/refpages/refpage_text.h"

namespace
{

// Interns a name as a symbol, so tags and attribute names compare by pointer, as the tree's node
// names and types do.
t_symbol *S(const char *s)
{
    return gensym(s);
}

t_xmltree_node *N(void *p)
{
    return static_cast<t_xmltree_node *>(p);
}

bool is_element(t_xmltree_node *n)
{
    // Node types are symbols, so one pointer test against "element" sets text and other nodes
    // aside; null gives false.
    return n && n->n_nodetype == S("element");
}

bool live_node(t_xmltree_node *n)
{
    return nox_kernel_internal::is_live(n);
}

// The first atom of an element's attribute: its text ("" when absent).
std::string attribute_text(t_xmltree_element *e, t_symbol *name, bool *present = nullptr)
{
    long ac = 0;
    t_atom *av = nullptr;
    std::string out;
    // An attribute counts as present only when the look-up succeeds with at least one atom, so an
    // attribute with an empty value reads as absent.
    bool have = xmltree_element_getattribute(e, name, &ac, &av) == 0 && ac > 0 && av;
    if (have) {
        // Only the first atom is read; an atom of any type other than symbol, long or float leaves
        // the text empty while still counting as present.
        if (atom_gettype(av) == atomtype_sym)
            out = atom_getsym(av)->name;
        else if (atom_gettype(av) == atomtype_long)
            out = std::to_string((long long)atom_getlong(av));
        else if (atom_gettype(av) == atomtype_float)
            out = std::to_string(atom_getfloat(av));
    }
    // The atoms are freed whenever the getter left some, whether or not the attribute counted as
    // present.
    if (av) sysmem_freeptr(av);
    if (present) *present = have;
    return out;
}

// The key of an element in a path: its "id", else its "name" (the root's as a page name), else
// its tag.
std::string key_of(t_xmltree_element *e)
{
    bool has = false;
    std::string id = attribute_text(e, S("id"), &has);
    if (has) return id;
    std::string name = attribute_text(e, S("name"), &has);
    if (has) {
        // The root's name is mapped to its page name, so a generated page and an edits page whose
        // root names differ but map to one page get the same root key, and the same paths below
        // it.
        if (e->e_node.n_nodename == S(REFPAGE_ROOT)) return object_refpage_objname2objname(S(name.c_str()))->name;
        return name;
    }
    return e->e_node.n_nodename->name;
}

// Calls fn on each element of that tag below n, in document order (depth first, children in
// order), until it answers true.
template <typename F> bool each_element(t_xmltree_node *n, t_symbol *tag, F &fn)
{
    // Pre-order: a child is tested before its own subtree, and that subtree is searched before the
    // next sibling. The walk also descends through nodes that are not elements.
    for (t_xmltree_node *c = n->n_firstchild; c; c = c->n_nextsibling) {
        if (is_element(c) && c->n_nodename == tag && fn((t_xmltree_element *)c)) return true;
        if (each_element(c, tag, fn)) return true;
    }
    return false;
}

t_xmltree_element *first_element(t_xmltree_document *doc, t_symbol *tag)
{
    t_xmltree_element *found = nullptr;
    // Answering true stops the walk at the first match.
    auto take = [&](t_xmltree_element *e) {
        found = e;
        return true;
    };
    if (doc) each_element(N(doc), tag, take);
    return found;
}

std::vector<t_xmltree_element *> all_elements(t_xmltree_document *doc, t_symbol *tag)
{
    std::vector<t_xmltree_element *> out;
    // Answering false keeps the walk going, so every match is gathered in document order.
    auto add = [&](t_xmltree_element *e) {
        out.push_back(e);
        return false;
    };
    if (doc) each_element(N(doc), tag, add);
    return out;
}

// The copy takes old's place: old leaves its parent and the copy stands where it stood.
void take_place(t_xmltree_node *old, t_xmltree_node *copy)
{
    // Parent and next sibling are read before old is unlinked. With no next sibling, old was last
    // and the copy is appended.
    t_xmltree_node *parent = old->n_parentnode;
    t_xmltree_node *next = old->n_nextsibling;
    xmltree_node_removechild(parent, old);
    if (next)
        xmltree_node_insertbefore(parent, copy, next);
    else
        xmltree_node_appendchild(parent, copy);
}

void insert_after(t_xmltree_node *anchor, t_xmltree_node *copy)
{
    t_xmltree_node *next = anchor->n_nextsibling;
    if (next)
        xmltree_node_insertbefore(anchor->n_parentnode, copy, next);
    else
        xmltree_node_appendchild(anchor->n_parentnode, copy);
}

t_refnode *find_path(t_linklist *list, t_symbol *path)
{
    // A linear scan. When two records share a path (siblings with the same key), the first in
    // document order wins.
    for (t_linklistelem *el = list->head; el; el = el->next) {
        auto *r = static_cast<t_refnode *>(el->item);
        if (object_refpage_refnode_find(r, path)) return r;
    }
    return nullptr;
}

t_xmltree_element *first_child(t_xmltree_element *e, t_symbol *tag)
{
    // Only direct children are searched, unlike first_element, which searches the whole subtree.
    for (t_xmltree_node *c = N(e)->n_firstchild; c; c = c->n_nextsibling)
        if (is_element(c) && c->n_nodename == tag) return (t_xmltree_element *)c;
    return nullptr;
}

} // namespace

long object_refpage_refnode_find(t_refnode *record, t_symbol *path)
{
    return record && record->path == path;
}

long object_refpage_whatcontext(t_symbol *tag, long previous)
{
    // Codes follow this order from 1: metadatalist 1, inletlist 2, outletlist 3, objarglist 4,
    // methodlist 5, attributelist 6, examplelist 7, seealsolist 8. A null tag also keeps previous.
    static const char *const sections[] = {REFPAGE_METADATALIST, REFPAGE_INLETLIST,   REFPAGE_OUTLETLIST,
                                           REFPAGE_OBJARGLIST,   REFPAGE_METHODLIST,  REFPAGE_ATTRIBUTELIST,
                                           REFPAGE_EXAMPLELIST,  REFPAGE_SEEALSOLIST};
    for (long i = 0; i < 8 && tag; ++i)
        if (tag == S(sections[i])) return i + 1;
    return previous;
}

void object_refpage_xmltree_to_nodelist(t_xmltree_node *node, t_linklist *list, const char *path)
{
    if (!node || !list) return;
    for (t_xmltree_node *c = node->n_firstchild; c; c = c->n_nextsibling) {
        if (!is_element(c)) continue;
        // For example, a root named "patcher" gives "/patcher", and its inlet list without id or
        // name gives "/patcher/inletlist".
        std::string p = std::string(path ? path : "") + "/" + key_of((t_xmltree_element *)c);
        auto *r = static_cast<t_refnode *>(sysmem_newptr(sizeof(t_refnode)));
        // A failed allocation skips this element and, because the recursion below is skipped too,
        // its whole subtree.
        if (!r) continue;
        r->path = gensym(p.c_str());
        r->element = (t_xmltree_element *)c;
        linklist_append(list, r);
        // The recursion runs after the append, so a parent's record always comes before its
        // descendants' records.
        if (c->n_firstchild) object_refpage_xmltree_to_nodelist(c, list, p.c_str());
    }
}

void object_refpage_nodelist_free(t_linklist *list)
{
    if (!list) return;
    for (t_linklistelem *el = list->head; el; el = el->next)
        sysmem_freeptr(el->item);
    linklist_chuck(list);
}

long object_refpage_matchparent_find(t_xmltree_element *e, t_symbol *name)
{
    // Liveness is checked before the parent pointer is followed, and the parent's liveness before
    // its attributes are read.
    if (!live_node(N(e))) return 0;
    t_xmltree_node *parent = N(e)->n_parentnode;
    if (!live_node(parent) || !is_element(parent)) return 0;
    return attribute_text((t_xmltree_element *)parent, S("name")) == name->name;
}

void object_refpage_replace_node(t_xmltree_document *edits, t_xmltree_document *generated, t_symbol *tag, long insert)
{
    t_xmltree_element *s = first_element(edits, tag);
    t_xmltree_element *d = first_element(generated, tag);
    // Without insert, nothing happens unless both pages have the tag. With insert, a missing
    // generated element means the copy is added instead.
    if (!s || (!insert && !d)) return;
    // The copy is made for the generated document, where it will live.
    t_xmltree_node *copy = object_refpage_xmltree_clone(generated, N(s));
    if (!copy) return;
    if (d) {
        take_place(N(d), copy);
        return;
    }
    // The copy goes after the first of these sections the generated page has, tried in this order.
    for (const char *anchor : {REFPAGE_OUTLETLIST, REFPAGE_INLETLIST, REFPAGE_METADATALIST, REFPAGE_DESCRIPTION}) {
        if (t_xmltree_element *a = first_element(generated, S(anchor))) {
            insert_after(N(a), copy);
            return;
        }
    }
    // A page without any anchor: the copy goes to the end of the root, else it is dropped.
    if (t_xmltree_element *root = first_element(generated, S(REFPAGE_ROOT)))
        xmltree_node_appendchild(N(root), copy);
    else
        object_free(copy);
}

void object_refpage_replace_node_multiple(t_xmltree_document *edits, t_xmltree_document *generated, t_symbol *tag)
{
    // Once a copy has been appended to the root, later edits elements skip the matching step and
    // are appended as well.
    bool appending = false;
    for (t_xmltree_element *s : all_elements(edits, tag)) {
        t_xmltree_node *parent = N(s)->n_parentnode;
        if (!is_element(parent)) continue;
        std::string pname = attribute_text((t_xmltree_element *)parent, S("name"));
        // Edits elements whose parent is not an element, or has no "name", are not carried.
        if (pname.empty()) continue;
        t_xmltree_node *copy = object_refpage_xmltree_clone(generated, N(s));
        if (!copy) continue;
        t_xmltree_element *match = nullptr;
        if (!appending)
            for (t_xmltree_element *d : all_elements(generated, tag))
                if (object_refpage_matchparent_find(d, S(pname.c_str()))) {
                    match = d;
                    break;
                }
        if (match) {
            take_place(N(match), copy);
        } else if (tag == S(REFPAGE_ARGLIST)) {
            object_free(copy);
        } else if (t_xmltree_element *root = first_element(generated, S(REFPAGE_ROOT))) {
            xmltree_node_appendchild(N(root), copy);
            appending = true;
        } else {
            object_free(copy);
        }
    }
}

long object_refpage_merge(t_xmltree_document *generated, t_xmltree_document *edits)
{
    // Returns 0 with nothing merged when either page has no elements; -1 only when a list cannot
    // be made.
    if (!generated || !edits) return -1;
    t_linklist *gl = linklist_new();
    t_linklist *el = linklist_new();
    if (!gl || !el) {
        if (gl) object_free(gl);
        if (el) object_free(el);
        return -1;
    }
    // Both walks start at the document node, so each list's first record is the root element.
    object_refpage_xmltree_to_nodelist(N(generated), gl, "");
    object_refpage_xmltree_to_nodelist(N(edits), el, "");
    if (!gl->head || !el->head) {
        // An edits page without elements (or a page without a root) brings nothing.
        object_refpage_nodelist_free(gl);
        object_refpage_nodelist_free(el);
        return 0;
    }
    auto *groot = static_cast<t_refnode *>(gl->head->item);
    auto *eroot = static_cast<t_refnode *>(el->head->item);
    const std::string gn = attribute_text(groot->element, S("name"));
    const std::string en = attribute_text(eroot->element, S("name"));
    bool skiproot = false;
    // For example, an edits root name that maps to the generated root's name gives the generated
    // root the edits' spelling. The root record is then left out of the walk below.
    if (gn != en && object_refpage_objname2objname(S(en.c_str())) == S(gn.c_str())) {
        xmltree_element_setattribute_sym(groot->element, S("name"), S(en.c_str()));
        skiproot = true;
    }
    if (std::string m = attribute_text(eroot->element, S("module")); !m.empty())
        xmltree_element_setattribute_sym(groot->element, S("module"), S(m.c_str()));
    {
        long ac = 0;
        t_atom *av = nullptr;
        // The whole category value is turned into text, so a category of several words is kept
        // intact, unlike attribute_text, which reads only the first atom.
        if (xmltree_element_getattribute(eroot->element, S("category"), &ac, &av) == 0 && ac > 0 && av) {
            long size = 0;
            char *text = nullptr;
            if (atom_gettext(ac, av, &size, &text, 0) == NOX_ERR_NONE && text) {
                xmltree_element_setattribute_sym(groot->element, S("category"), S(text));
                sysmem_freeptr(text);
            }
        }
        if (av) sysmem_freeptr(av);
    }
    if (std::string t = attribute_text(eroot->element, S("title")); !t.empty())
        xmltree_element_setattribute_sym(groot->element, S("title"), S(t.c_str()));
    // A "private" value whose text reads as a nonzero number marks the generated page private with
    // 1.
    if (atoi(attribute_text(eroot->element, S("private")).c_str()) != 0)
        xmltree_element_setattribute_long(groot->element, S("private"), 1);

    // context changes only at a list tag, so every record after the inlet list up to the next list
    // tag is read in context 2.
    long context = 0;
    bool listseen = false;
    // The records are taken first: replacing an element must not disturb the walk.
    std::vector<t_refnode *> records;
    for (t_linklistelem *g = skiproot ? gl->head->next : gl->head; g; g = g->next)
        records.push_back(static_cast<t_refnode *>(g->item));
    // Elements inside a replaced one are freed with it: their records are skipped.
    std::unordered_set<const void *> gone;
    // Marks n and all of its descendants, since they leave the tree together when n is replaced.
    auto forget_below = [&gone](t_xmltree_node *n) {
        struct Walk {
            static void go(t_xmltree_node *n, std::unordered_set<const void *> &g)
            {
                for (t_xmltree_node *c = n->n_firstchild; c; c = c->n_nextsibling) {
                    g.insert(c);
                    go(c, g);
                }
            }
        };
        gone.insert(n);
        Walk::go(n, gone);
    };
    for (t_refnode *r : records) {
        // Records pointing into a subtree already replaced are skipped.
        if (gone.count(r->element)) continue;
        t_refnode *e = find_path(el, r->path);
        // Elements with no counterpart path in the edits page, or no parent, are left as
        // generated.
        if (!e || !N(r->element)->n_parentnode) continue;
        t_symbol *tag = N(r->element)->n_nodename;
        context = object_refpage_whatcontext(tag, context);
        // Names are never carried inside inlet and outlet lists. Elsewhere, a method named "list"
        // is noted, and any other edits element with an "id" lends its "name" to the generated
        // one.
        if (context != 2 && context != 3) {
            std::string name = attribute_text(e->element, S("name"));
            if (!name.empty()) {
                if (tag == S(REFPAGE_METHOD)) {
                    if (name == "list") listseen = true;
                } else if (xmltree_element_getattributenode(e->element, S("id"))) {
                    xmltree_element_setattribute_sym(r->element, S("name"), S(name.c_str()));
                }
            }
        }
        // A hand-written discussion is appended to the generated element; it does not replace
        // anything already there.
        if (t_xmltree_element *disc = first_child(e->element, S(REFPAGE_DISCUSSION)))
            if (t_xmltree_node *copy = object_refpage_xmltree_clone(generated, N(disc)))
                xmltree_node_appendchild(N(r->element), copy);
        // Only digest and description elements are replaced wholesale by the edits' copies.
        if (tag != S(REFPAGE_DIGEST) && tag != S(REFPAGE_DESCRIPTION)) continue;
        // In the attribute list (context 6), a generated digest that yields text is kept; only an
        // empty one is replaced.
        if (context == 6 && tag == S(REFPAGE_DIGEST)) {
            char *text = object_refpage_xmltree_text_fromelement(r->element, nullptr, 0);
            const bool filled = text != nullptr;
            if (text) sysmem_freeptr(text);
            if (filled) continue;
        }
        if (t_xmltree_node *copy = object_refpage_xmltree_clone(generated, N(e->element))) {
            // The subtree is marked before it leaves the tree, so later records pointing into it
            // are skipped.
            forget_below(N(r->element));
            take_place(N(r->element), copy);
        }
    }
    // No generated method matched an edits method named "list". For example, page "foo" looks for
    // "/foo/methodlist/list" in the edits and, if the generated page has "/foo/methodlist",
    // appends a copy there.
    if (!listseen) {
        const char *page = object_refpage_objname2objname(S(gn.c_str()))->name;
        char path[4096];
        snprintf(path, sizeof path, "/%s/methodlist/%s", page, "list");
        t_refnode *elist = find_path(el, S(path));
        snprintf(path, sizeof path, "/%s/methodlist", page);
        t_refnode *gmethods = find_path(gl, S(path));
        if (elist && gmethods)
            if (t_xmltree_node *copy = object_refpage_xmltree_clone(generated, N(elist->element)))
                xmltree_node_appendchild(N(gmethods->element), copy);
    }
    // The records are released before the whole-section replacements below, which remove elements
    // they point to.
    object_refpage_nodelist_free(gl);
    object_refpage_nodelist_free(el);

    // Without insert, these sections replace only what the generated page already has; the object
    // argument list and palette are added when missing.
    object_refpage_replace_node_multiple(edits, generated, S(REFPAGE_ARGLIST));
    object_refpage_replace_node_multiple(edits, generated, S(REFPAGE_MISC));
    object_refpage_replace_node(edits, generated, S(REFPAGE_METADATALIST), 0);
    // Runs after the edits' metadata list has taken its place.
    object_refpage_insert_finderdata(generated, S(gn.c_str()));
    object_refpage_replace_node(edits, generated, S(REFPAGE_OBJARGLIST), 1);
    object_refpage_replace_node(edits, generated, S(REFPAGE_EXAMPLELIST), 0);
    object_refpage_replace_node(edits, generated, S(REFPAGE_SEEALSOLIST), 0);
    object_refpage_replace_node(edits, generated, S(REFPAGE_PALETTE), 1);
    return 0;
}

void object_refpage_manual_merge(short edits, short output, const char *source, const char *target, long xml)
{
    if (!source || !target) return;
    char full[MAX_PATH_CHARS];
    // Nothing happens when the source cannot be found in the edits folder.
    if (path_topathname(edits, source, full) != 0) return;
    if (!xml) {
        path_copyfile(edits, source, output, target);
        return;
    }
    t_xmltree_document *page = xmltree_document_new(nullptr, 0, nullptr);
    if (!page) return;
    t_atom a;
    atom_setsym(&a, gensym(full));
    char out[MAX_PATH_CHARS];
    // The target is resolved as a name that need not exist yet. The page is written only when both
    // the read and the resolution succeed, and it is freed in every case.
    if (xmltree_document_read(page, nullptr, 1, &a) == 0 && path_topotentialname(output, target, out, 0) == 0) {
        atom_setsym(&a, gensym(out));
        xmltree_document_write_refpage(page, nullptr, 1, &a);
    }
    object_free(page);
}
