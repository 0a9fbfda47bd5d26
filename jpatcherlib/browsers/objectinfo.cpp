// Object information records: the two record classes, classifying and listing see-also items,
// opening an item, and the list-form category walks (see objectinfo.h).
#include "jpatcherlib/browsers/objectinfo.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "core/files/db.h"
#include "core/files/locatefile.h"
#include "core/formats/xmltree.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/refpages/refpage.h"
#include "jpatcherlib/browsers/browser_filedb.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

// Created on the first initclass or new call and kept for the rest of the process.
t_noxclass *s_obc_objectinfo_class = nullptr;
t_noxclass *s_iconpalette_objectinfo_class = nullptr;

t_symbol *S(const char *s) { return gensym(s); }

t_noxclass *make_class(const char *name, method newfn, method getname, bool msgname)
{
    // Both classes share t_objectinfo's layout. "getname" is installed on both, while "getmsgname"
    // is added only when msgname is set, which is the obc class.
    t_noxclass *c = class_new(name, newfn, nullptr, sizeof(t_objectinfo), nullptr, 0);
    class_addmethod(c, getname, "getname", atomtype_private, 0);
    if (msgname)
        class_addmethod(c, getname, "getmsgname", atomtype_private, 0);
    // "dragrole" reads the kind field, so a drag carries the same symbol
    // objectinfo_getseealso_docinfo set.
    class_addattr(c, attr_offset_new("dragrole", _sym_symbol, 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_objectinfo, kind))));
    class_register(_sym_nobox, c);
    return c;
}

// Rows of a classification query: one or more rows answer true.
bool has_rows(t_object *db, const char *sql, const char *name)
{
    t_object *result = nullptr;
    // A failed query counts the same as no rows. The result is freed in either case.
    bool found = db_query(db, &result, sql, name) == 0 && db_result_numrecords(result) > 0;
    if (result)
        object_free(result);
    return found;
}

// The "name" attribute of the first element of the tag in the document file, or null.
t_symbol *document_title(const char *name, const char *suffix, const char *tag)
{
    char file[2048];
    // Example: name "intro" with suffix "noxtut" gives "intro.noxtut.xml".
    snprintf_zero(file, sizeof(file), "%s.%s.xml", name, suffix);
    // Looked for first, so a document that is not there stays quiet.
    char found[2048];
    // The search works on a copy, and the read below uses the plain file name.
    strncpy_zero(found, file, sizeof(found));
    short path = 0;
    uint32_t type = 0;
    if (locatefile_extended(found, &path, &type, nullptr, 0))
        return nullptr;
    xmltree_init();
    auto *doc = static_cast<t_xmltree_document *>(object_new(_sym_nobox, S("xmltree_document")));
    if (!doc)
        return nullptr;
    t_symbol *title = nullptr;
    t_atom a;
    atom_setsym(&a, S(file));
    if (xmltree_document_read(doc, nullptr, 1, &a) == 0) {
        t_linklist *elements = xmltree_document_getelementsbytagname(doc, S(tag));
        auto *first = elements && linklist_getsize(elements) > 0
                          ? static_cast<t_xmltree_element *>(linklist_getindex(elements, 0))
                          : nullptr;
        // The attribute's atoms are turned into text and interned as the title. The text, the
        // atoms and the element list are each freed.
        long ac = 0;
        t_atom *av = nullptr;
        if (first && xmltree_element_getattribute(first, S("name"), &ac, &av) == 0 && ac > 0 && av) {
            long len = 0;
            char *text = nullptr;
            if (atom_gettext(ac, av, &len, &text, 0) == NOX_ERR_NONE && text) {
                title = S(text);
                sysmem_freeptr(text);
            }
        }
        if (av)
            sysmem_freeptr(av);
        if (elements)
            object_free(elements);
    }
    object_free(doc);
    return title;
}

long getmarked_visit(t_objectinfo *x, t_getmarkediter *it)
{
    // Returning 1 stops linklist_funall_break at the n-th marked record, counting from zero.
    // Example: with marked records at positions 2, 5 and 7 and n = 1, position 2 lowers the index
    // to 0 and position 5 is returned.
    if (!x || !x->marked)
        return 0;
    if (it->index == 0) {
        it->result = x;
        return 1;
    }
    it->index--;
    return 0;
}

void filter_visit(t_objectinfo *x, t_filteriter *it)
{
    if (!x)
        return;
    // Every record's mark is rewritten. A null filter unmarks all of them and counts none.
    if (it->filter && it->filter(x, it->arg)) {
        x->marked = 1;
        it->count++;
    } else {
        x->marked = 0;
    }
}

} // namespace

t_symbol *obc_objectinfo_getname(t_objectinfo *x) { return x ? x->name : nullptr; }
t_symbol *iconpalette_objectinfo_getname(t_objectinfo *x) { return x ? x->name : nullptr; }

// Idempotent: the class is made only once.
void obc_objectinfo_initclass(void)
{
    if (!s_obc_objectinfo_class)
        s_obc_objectinfo_class = make_class("obc_objectinfo", nox_kernel_internal::as_method(obc_objectinfo_new),
                                            nox_kernel_internal::as_method(obc_objectinfo_getname), true);
}

void iconpalette_objectinfo_initclass(void)
{
    if (!s_iconpalette_objectinfo_class)
        s_iconpalette_objectinfo_class =
            make_class("iconpalette_objectinfo", nox_kernel_internal::as_method(iconpalette_objectinfo_new),
                       nox_kernel_internal::as_method(iconpalette_objectinfo_getname), false);
}

// Makes sure the class exists before allocating, so no separate init call is needed first.
t_objectinfo *obc_objectinfo_new(void)
{
    obc_objectinfo_initclass();
    return static_cast<t_objectinfo *>(object_alloc(s_obc_objectinfo_class));
}

t_objectinfo *iconpalette_objectinfo_new(void)
{
    iconpalette_objectinfo_initclass();
    return static_cast<t_objectinfo *>(object_alloc(s_iconpalette_objectinfo_class));
}

void objectinfo_getseealso_docinfo(t_objectinfo *x)
{
    if (!x || !x->name)
        return;
    // A name containing "chapter" is taken as a tutorial without asking the database. Example:
    // "chapter03" becomes a tutorial whose digest is the name of the first <chapter> in
    // "chapter03.noxtut.xml".
    if (std::strstr(x->name->name, "chapter")) {
        x->kind = S("tutorial");
    } else {
        t_object *db = browser_filedb();
        if (!db) {
            // Without the database, the kind becomes _sym_nothing and no digest is looked for.
            // objectinfo_open then does nothing for this record.
            x->kind = _sym_nothing;
            return;
        }
        // The name is a bound value: a quote in it finds nothing and changes no statement.
        if (has_rows(db,
                     "SELECT object_id FROM objects WHERE name = '%s' AND role_id_ext IN (SELECT role_id FROM roles "
                     "WHERE rolename = 'vignette')",
                     x->name->name))
            x->kind = S("vignette");
        else if (has_rows(db,
                          "SELECT object_id FROM objects WHERE name = '%s' AND role_id_ext IN (SELECT role_id FROM "
                          "roles WHERE rolename = 'tutorial')",
                          x->name->name))
            x->kind = S("tutorial");
        else
            x->kind = S("object");
    }
    // A digest already set is kept, including the _sym_nothing that a placeholder digest gives.
    if (x->digest)
        return;
    if (x->kind == S("vignette"))
        x->digest = document_title(x->name->name, "noxvig", "vignette");
    else if (x->kind == S("tutorial"))
        x->digest = document_title(x->name->name, "noxtut", "chapter");
}

t_objectinfo *objectinfo_getseealsos(t_dictionary *seealsos, long *count, t_objectinfo **records)
{
    if (count)
        *count = 0;
    if (records)
        *records = nullptr;
    long n = 0;
    t_symbol **keys = nullptr;
    if (!seealsos || dictionary_getkeys_ordered(seealsos, &n, &keys) != NOX_ERR_NONE || n <= 0 || !keys) {
        if (keys)
            dictionary_freekeys(seealsos, n, keys);
        return nullptr;
    }
    // One zeroed block of n records, so kind, digest and marked start empty. The records are plain
    // memory, not objects from object_alloc.
    auto *out = static_cast<t_objectinfo *>(sysmem_newptrclear(static_cast<t_ptr_size>(n) * sizeof(t_objectinfo)));
    if (!out) {
        dictionary_freekeys(seealsos, n, keys);
        return nullptr;
    }
    for (long i = 0; i < n; i++) {
        t_objectinfo *r = out + i;
        r->name = keys[i];
        t_object *value = nullptr;
        if (dictionary_getdictionary(seealsos, keys[i], &value) == NOX_ERR_NONE && value) {
            auto *d = reinterpret_cast<t_dictionary *>(value);
            t_atom a;
            if (dictionary_getatom(d, S("digest"), &a) == NOX_ERR_NONE) {
                t_symbol *s = a.type == atomtype_sym ? a.value.w_sym : nullptr;
                // A placeholder or non-symbol digest becomes _sym_nothing. That is not null, so
                // neither the document title nor the reference page is consulted for that record.
                bool placeholder = s && (!std::strcmp(s->name, "TEXT HERE") || !std::strcmp(s->name, "TEXT_HERE"));
                r->digest = s && !placeholder ? s : _sym_nothing;
            }
        }
        objectinfo_getseealso_docinfo(r);
        // Only object-kind records whose entry had no "digest" at all fall back to the class's
        // reference page.
        if (r->kind == S("object") && !r->digest) {
            if (t_dictionary *info = object_refpage_get_class_info_fromclassname(r->name)) {
                t_symbol *s = nullptr;
                if (dictionary_getsym(info, S("digest"), &s) == NOX_ERR_NONE && s)
                    r->digest = s;
            }
        }
    }
    // The records keep the key symbols. These are interned, so they stay valid after the key array
    // is freed.
    dictionary_freekeys(seealsos, n, keys);
    if (count)
        *count = n;
    if (records)
        *records = out;
    return out;
}

void objectinfo_open(t_objectinfo *x)
{
    if (!x || !x->name || !x->kind)
        return;
    // Tutorials and vignettes open as documents and objects open their help. Any other kind, such
    // as _sym_nothing, opens nothing.
    const char *suffix = x->kind == S("tutorial") ? ".noxtut.xml" : x->kind == S("vignette") ? ".noxvig.xml" : nullptr;
    if (suffix) {
        char base[512];
        // The name is cut to 511 characters before the suffix is appended.
        strncpy_zero(base, x->name->name, sizeof(base));
        char file[2048];
        snprintf_zero(file, sizeof(file), "%s%s", base, suffix);
        // Uses the object bound to the "nox" symbol; if nothing is bound, nothing opens.
        t_object *nox = S("nox")->thing;
        if (!nox)
            return;
        t_atom a;
        atom_setsym(&a, S(file));
        object_method_typed(nox, _sym_showdoc, 1, &a, nullptr);
    } else if (x->kind == S("object")) {
        classname_openhelp(x->name->name);
    }
}

t_objectinfo *catinfo_list_getmarked(t_catinfo_list *cat, int64_t n)
{
    // Null when n is negative, or when the list has n or fewer marked records.
    if (!cat || !cat->objects || n < 0)
        return nullptr;
    t_getmarkediter it = {nullptr, n};
    linklist_funall_break(cat->objects, nox_kernel_internal::as_method(getmarked_visit), &it);
    return it.result;
}

int64_t catinfo_list_filter(t_catinfo_list *cat, t_objectinfo_filterfn filter, void *arg)
{
    if (!cat)
        return 0;
    t_filteriter it = {filter, 0, arg};
    if (cat->objects)
        linklist_funall(cat->objects, nox_kernel_internal::as_method(filter_visit), &it);
    // A category with no list still gets nummarked reset to 0.
    cat->nummarked = it.count;
    return it.count;
}
