// The browsing history and the back/forward stack of a web view box, its output, and its XML file.
#include "jpatcherlib/browsers/web/jweb_history.h"

#include <cstring>
#include <mutex>

#include "core/files/filedialog.h"
#include "core/files/filetypes.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/formats/xmltree.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "system/cocoa_utils.h"
#include "system/systime.h"

namespace {

// Stays null when class_new fails; jweb_history_new then returns null and jweb_history_add cannot
// create entries.
t_noxclass *s_history_class = nullptr;
t_symbol *s_jweb_history = nullptr;
t_symbol *s_empty = nullptr;
t_symbol *s_default = nullptr;
t_symbol *s_documentation = nullptr;

constexpr const char *k_folder = "Orrery";
constexpr const char *k_default_name = "jweb_history.xml";
constexpr const char *k_documentation_name = "jweb_documentation_history.xml";

// The free method does nothing because an entry holds only interned symbols and numbers.
void *history_new_method(void) { return jweb_history_new(); }
void history_free_method(t_jweb_history *) {}

t_symbol *sym(const char *s) { return gensym(s); }

// "scheme://host" with no path gains a '/': only an authority that runs to the end of the text.
// Texts without an authority ("about:blank", "mailto:x") or with a path stay as they are.
void append_root_slash(char *url, size_t size)
{
    const char *sep = strstr(url, "://");
    // A text starting with "://" (empty scheme) is left alone.
    if (!sep || sep == url)
        return;
    const char *host = sep + 3;
    if (!*host || strpbrk(host, "/?#"))
        return;
    size_t len = strlen(url);
    if (len + 2 > size)
        return; // no room: the URL is kept as it is
    url[len] = '/';
    url[len + 1] = '\0';
}

// The file name a symbol argument stands for.
const char *file_name_for(t_symbol *s)
{
    // Symbols are compared by pointer: gensym returns one symbol per text, so only the exact names
    // "_default" and "_documentation" map to the fixed file names.
    if (s == s_default)
        return k_default_name;
    if (s == s_documentation)
        return k_documentation_name;
    // Any other symbol is used as the file name itself.
    return s->name;
}

// An attribute's value as one text (a title with spaces is one text, not a list); "" when missing.
void attribute_text(t_xmltree_element *el, t_symbol *name, char *out, long size)
{
    out[0] = '\0';
    t_xmltree_attribute *a = xmltree_element_getattributenode(el, name);
    if (!a)
        return;
    // n carries the room in out into the call; the URL caller passes one byte less than its buffer
    // so that append_root_slash can still add a '/'.
    long n = size;
    xmltree_node_getnodevalasstring(reinterpret_cast<t_xmltree_node *>(a), &n, &out);
}

} // namespace

void jweb_history_init(void)
{
    // Every public entry point calls jweb_history_init, so call_once makes the symbols and the
    // class exist once, however many boxes or threads arrive first.
    static std::once_flag once;
    std::call_once(once, [] {
        s_jweb_history = gensym("jweb_history");
        s_empty = gensym("");
        s_default = gensym("_default");
        s_documentation = gensym("_documentation");
        t_noxclass *c = class_new("jweb_history", nox_kernel_internal::as_method(history_new_method),
                                  nox_kernel_internal::as_method(history_free_method), sizeof(t_jweb_history), nullptr,
                                  atomtype_private, 0);
        // The once flag is spent even on failure, so a failed class_new is never retried.
        if (!c)
            return;
        // Registering in the "nobox" namespace is what lets object_new(gensym("nobox"),
        // s_jweb_history) in jweb_history_add find the class.
        class_register(gensym("nobox"), c);
        s_history_class = c;
    });
}

void jweb_historystate_init(t_jweb_historystate *h)
{
    if (!h)
        return;
    h->history = nullptr;
    h->history_stack = nullptr;
    h->history_pos = 0;
    // With history_push at 1, the first added entry is pushed onto the stack.
    h->history_push = 1;
}

void jweb_historystate_free(t_jweb_historystate *h)
{
    if (!h)
        return;
    if (h->history)
        object_free(h->history); // frees its entries
    if (h->history_stack)
        object_free(h->history_stack); // symbols are never freed (KEEP)
    // Resetting after freeing leaves null lists, so a second free or a later add starts from an
    // empty state.
    jweb_historystate_init(h);
}

t_jweb_history *jweb_history_new(void)
{
    jweb_history_init();
    if (!s_history_class)
        return nullptr;
    auto *x = static_cast<t_jweb_history *>(object_alloc(s_history_class));
    if (!x)
        return nullptr;
    x->url = s_empty;
    x->title = s_empty;
    x->views = 0;
    x->last_access = 0;
    return x;
}

// Comparison callback for linklist_findfirst; pointer equality suffices because equal URL texts
// share one gensym symbol.
long jweb_history_url_find(t_jweb_history *entry, t_symbol *url) { return entry && entry->url == url; }

long jweb_history_sortfn(t_jweb_history *a, t_jweb_history *b)
{
    // Both times are compared as unsigned, so a negative last_access (e.g. -1) ranks above every
    // positive time.
    return static_cast<uint64_t>(a->last_access) <= static_cast<uint64_t>(b->last_access);
}

t_jweb_history *jweb_history_add(t_jweb_historystate *h, char *url, size_t size, t_symbol *title)
{
    jweb_history_init();
    if (!h || !url || !*url)
        return nullptr;
    append_root_slash(url, size);
    t_symbol *u = gensym(url);
    if (u == s_empty)
        return nullptr;
    // The entry list is created lazily, on the first add.
    if (!h->history) {
        h->history = linklist_new();
        if (!h->history) {
            post("NO HISTORY!");
            return nullptr;
        }
    }
    t_jweb_history *entry = nullptr;
    // at receives the index of the first entry with this URL; entry stays null when none matches.
    t_atom_long at = linklist_findfirst(h->history, reinterpret_cast<void **>(&entry),
                                        reinterpret_cast<t_linklist_cmpfn>(jweb_history_url_find), u);
    if (entry && at == 0)
        return entry; // the page that is already current: no visit, no push
    if (entry) {
        // The existing object is taken out so it can be reinserted at index 0 with its views count
        // kept.
        linklist_chuckindex(h->history, at);
    } else {
        entry = static_cast<t_jweb_history *>(object_new(gensym("nobox"), s_jweb_history));
        if (!entry)
            return nullptr;
    }
    entry->url = u;
    entry->title = title ? title : s_empty;
    // A new entry starts at 0 views, so its first visit counts 1.
    entry->views++;
    entry->last_access = systime_seconds();
    linklist_insertindex(h->history, entry, 0);
    // Every add that is not the current page is also a push, including the adds made while reading
    // a history file.
    jweb_history_pushtostack(h, entry);
    return entry;
}

void jweb_history_pushtostack(t_jweb_historystate *h, t_jweb_history *entry)
{
    if (!h || !entry)
        return;
    // KEEP makes the stack's removals leave the symbols alone.
    if (!h->history_stack) {
        h->history_stack = linklist_new();
        if (!h->history_stack) {
            post("NO HISTORYSTACK!");
            return;
        }
        linklist_flags(h->history_stack, LINKLIST_FLAG_KEEP);
    }
    // Going to a new page drops the forward part. Example: stack [C,B,A] at pos 1 (B shown after a
    // back); adding D chucks C, giving [B,A], then inserts D, giving [D,B,A] at pos 0. A URL equal
    // to the top is not inserted twice.
    if (h->history_push) {
        for (; h->history_pos > 0; h->history_pos--)
            linklist_chuckindex(h->history_stack, 0);
        h->history_pos = 0;
        if (linklist_getindex(h->history_stack, 0) != entry->url)
            linklist_insertindex(h->history_stack, entry->url, 0);
    }
    // Set again after each call, so a 0 from the box suppresses exactly one push.
    h->history_push = 1;
}

namespace {

t_symbol *walk(t_jweb_historystate *h, t_atom_long step)
{
    if (!h || !h->history_stack)
        return nullptr;
    // step +1 moves toward older URLs (back), -1 toward newer (forward). Example: size 3 at pos 2,
    // going back gives 3, which is out of range, so the result is null and pos is unchanged.
    t_atom_long pos = h->history_pos + step;
    if (pos < 0 || pos >= linklist_getsize(h->history_stack))
        return nullptr;
    h->history_pos = pos;
    return static_cast<t_symbol *>(linklist_getindex(h->history_stack, pos));
}

} // namespace

t_symbol *jweb_history_back(t_jweb_historystate *h) { return walk(h, 1); }
t_symbol *jweb_history_forward(t_jweb_historystate *h) { return walk(h, -1); }

void jweb_history_canback(t_jweb_historystate *h, char *result)
{
    if (!result)
        return;
    // Going back is possible unless pos is at the oldest index n-1, and going forward unless pos
    // is 0; an empty or missing stack answers 0 to both.
    t_atom_long n = (h && h->history_stack) ? linklist_getsize(h->history_stack) : 0;
    *result = n > 0 && h->history_pos != n - 1;
}

void jweb_history_canforward(t_jweb_historystate *h, char *result)
{
    if (!result)
        return;
    t_atom_long n = (h && h->history_stack) ? linklist_getsize(h->history_stack) : 0;
    *result = n > 0 && h->history_pos != 0;
}

void jweb_history_get(t_jweb_historystate *h, void *outlet)
{
    if (!h || !h->history || !outlet)
        return;
    t_symbol *history = gensym("history");
    t_atom_long n = linklist_getsize(h->history);
    // Entries go out from index 0, the most recent first; the "done" message follows even when
    // every entry was skipped.
    for (t_atom_long i = 0; i < n; i++) {
        auto *e = static_cast<t_jweb_history *>(linklist_getindex(h->history, i));
        if (!e)
            continue;
        t_atom av[4];
        atom_setsym(av, e->url);
        atom_setsym(av + 1, e->title);
        atom_setlong(av + 2, e->views);
        atom_setlong(av + 3, e->last_access);
        outlet_anything(outlet, history, 4, av);
    }
    t_atom done;
    atom_setsym(&done, gensym("done"));
    outlet_anything(outlet, history, 1, &done);
}

// Returns the path id of the Orrery folder in the user's Application Support folder, creating it
// when it is not found; 0 after posting an error.
short jweb_history_getpath(void)
{
    short support = 0;
    long err = cocoa_utils_appsupportfolderpath(&support);
    if (err || !support) {
        post("jweb: error %ld locating user-domain Application Support folder", err ? err : -1L);
        return 0;
    }
    short folder = 0;
    if (path_getpath(support, k_folder, &folder) || !folder) {
        short cerr = path_createfolder(support, k_folder, &folder);
        if (cerr || !folder) {
            post("jweb: error %d path_createfolder looking for or creating user-domain Orrery folder",
                 cerr ? cerr : -1);
            return 0;
        }
    }
    return folder;
}

void jweb_history_write(t_object *owner, t_jweb_historystate *h, t_symbol *, long ac, t_atom *av)
{
    jweb_history_init();
    if (!h || !h->history)
        return;
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    // A symbol argument writes without a dialog; no argument opens a save dialog suggesting the
    // default name, and cancelling writes nothing.
    if (ac > 0 && av && av[0].type == atomtype_sym && av[0].value.w_sym) {
        strncpy(name, file_name_for(av[0].value.w_sym), sizeof(name) - 1);
        if (!name[0])
            return;
        // The search path is asked as before; the file is written in the history folder all the same.
        char found[MAX_PATH_CHARS];
        strncpy(found, name, sizeof(found) - 1);
        found[sizeof(found) - 1] = '\0';
        short where = 0;
        uint32_t type = 0;
        const uint32_t types[1] = {nox_filetypes::T_TEXT};
        locatefile_extended(found, &where, &type, types, 1);
        path = jweb_history_getpath();
        if (!path)
            return; // the error is posted; never write with path id 0
    } else {
        strncpy(name, k_default_name, sizeof(name) - 1);
        uint32_t type = 0;
        const uint32_t types[1] = {nox_filetypes::T_TEXT};
        if (saveasdialog_extended(name, &path, &type, types, 1))
            return;
    }
    char full[MAX_PATH_CHARS] = "";
    // path_topotentialname builds the full name even for a file that does not exist yet.
    if (path_topotentialname(path, name, full, 0) || !full[0]) {
        object_error(owner, "could not write %s", name);
        return;
    }
    t_xmltree_document *doc = xmltree_document_new(nullptr, 0, nullptr);
    if (!doc) {
        object_error(owner, "could not create new XML document");
        return;
    }
    xmltree_document_createheader(doc, gensym("utf-8"));
    // This layout is what jweb_history_read_document reads: one "jweb_history" root, then a
    // "history_entry" with url, title, views and last_access for each entry, most recent first.
    t_xmltree_element *root = xmltree_document_createelement(doc, s_jweb_history);
    if (root) {
        xmltree_node_appendchild(reinterpret_cast<t_xmltree_node *>(doc), reinterpret_cast<t_xmltree_node *>(root));
        t_symbol *tag = gensym("history_entry");
        t_atom_long n = linklist_getsize(h->history);
        for (t_atom_long i = 0; i < n; i++) {
            auto *e = static_cast<t_jweb_history *>(linklist_getindex(h->history, i));
            t_xmltree_element *el = e ? xmltree_document_createelement(doc, tag) : nullptr;
            if (!el)
                continue;
            xmltree_element_setattribute_sym(el, sym("url"), e->url);
            xmltree_element_setattribute_sym(el, sym("title"), e->title);
            xmltree_element_setattribute_long(el, sym("views"), e->views);
            xmltree_element_setattribute_long(el, sym("last_access"), e->last_access);
            xmltree_node_appendchild(reinterpret_cast<t_xmltree_node *>(root), reinterpret_cast<t_xmltree_node *>(el));
        }
    }
    t_atom file;
    atom_setsym(&file, gensym(full));
    xmltree_document_write(doc, nullptr, 1, &file);
    object_free(doc);
}

long jweb_history_read_document(t_object *owner, t_jweb_historystate *h, t_xmltree_document *doc)
{
    jweb_history_init();
    if (!h || !doc)
        return -1;
    // Only the number of roots matters, so the list is freed at once.
    t_linklist *roots = xmltree_document_getelementsbytagname(doc, s_jweb_history);
    t_atom_long nroots = roots ? linklist_getsize(roots) : 0;
    if (roots)
        object_free(roots);
    if (nroots <= 0) {
        object_error(owner, "not a jweb_history file");
        return -1;
    }
    t_linklist *entries = xmltree_document_getelementsbytagname(doc, gensym("history_entry"));
    t_atom_long n = entries ? linklist_getsize(entries) : 0;
    t_symbol *url_s = sym("url"), *title_s = sym("title"), *views_s = sym("views"), *last_s = sym("last_access");
    for (t_atom_long i = 0; i < n; i++) {
        auto *el = static_cast<t_xmltree_element *>(linklist_getindex(entries, i));
        if (!el)
            continue;
        char url[JWEB_URL_BUFSIZE] = "";
        attribute_text(el, url_s, url, sizeof(url) - 1); // room for the '/' adding may append
        char title_text[JWEB_URL_BUFSIZE] = "";
        attribute_text(el, title_s, title_text, sizeof(title_text));
        t_symbol *title = gensym(title_text);
        t_atom_long views = xmltree_element_getattribute_long(el, views_s);
        t_atom_long last = xmltree_element_getattribute_long(el, last_s);
        // jweb_history_add gives each entry a view and the current time and moves it to the front,
        // then the file's own values overwrite both. If the file repeats a URL, the second add
        // finds it already at index 0 and returns it unchanged, so the later values win.
        t_jweb_history *e = jweb_history_add(h, url, sizeof(url), title ? title : s_empty);
        if (e) {
            e->views = views;
            e->last_access = last;
        }
    }
    if (entries)
        object_free(entries);
    // The adds leave the last entry of the file at the front, so the list is reordered by
    // last_access.
    jweb_history_sort(h);
    return 0;
}

void jweb_history_read(t_object *owner, t_jweb_historystate *h, t_symbol *, long ac, t_atom *av)
{
    jweb_history_init();
    if (!h || !h->history)
        return;
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    if (ac > 0 && av && av[0].type == atomtype_sym && av[0].value.w_sym) {
        strncpy(name, file_name_for(av[0].value.w_sym), sizeof(name) - 1);
        path = jweb_history_getpath();
        if (!path)
            return; // the error is posted; path id 0 names no folder of ours
        // A missing file is only reported here; reading still goes on and fails below with its own
        // error.
        if (!path_exists(path, name))
            object_error(owner, "could not find specified history file");
    } else {
        uint32_t type = 0;
        const uint32_t types[1] = {nox_filetypes::T_TEXT};
        if (open_dialog(name, &path, &type, types, 1))
            return;
    }
    char full[MAX_PATH_CHARS] = "";
    path_topotentialname(path, name, full, 0);
    t_xmltree_document *doc = xmltree_document_new(nullptr, 0, nullptr);
    if (!doc) {
        object_error(owner, "could not create new XML document");
        return;
    }
    t_atom file;
    atom_setsym(&file, gensym(full));
    if (xmltree_document_read(doc, nullptr, 1, &file)) {
        object_error(owner, "error reading document '%s'", full);
        object_free(doc);
        return;
    }
    // Its result is not needed: a document with no root has already been reported.
    jweb_history_read_document(owner, h, doc);
    object_free(doc);
}

void jweb_history_sort(t_jweb_historystate *h)
{
    if (h && h->history)
        linklist_sort(h->history, reinterpret_cast<t_linklist_cmpfn>(jweb_history_sortfn));
}
