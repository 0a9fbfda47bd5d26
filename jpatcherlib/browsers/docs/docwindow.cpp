// The documentation window: its class, the styles and stored rectangles of the five view kinds
// (saved as preferences), showing a document, building and laying out the window, and the
// window's commands. The related pages and the search page are in docwindow_search.cpp.
#include "jpatcherlib/browsers/docs/docwindow.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

#ifndef NOX_DOCS_HOST
// The project's own documentation site; a build may name another with -DNOX_DOCS_HOST="...".
#define NOX_DOCS_HOST "https://docs.nox-project.org"
#endif

namespace {

// Turns any function pointer into the class system's generic method type by way of a plain
// function pointer, so handlers of every signature can go to class_new, class_addmethod,
// class_addcommand and preferences_define; each handler must still match the arguments it is
// called with.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }
// Symbols are interned, so the code compares the results with == throughout, as in kindindex and
// docwindow_notify.
t_symbol *S(const char *s) { return gensym(s); }

// One row per view kind: the kind symbol that keys its style, the preference holding its
// rectangle, that preference's label, and the rectangle in use until a preference or a closed
// window supplies another.
struct KindRow {
    const char *kind;
    const char *preference;
    const char *label;
    t_rect defaults;
};

// The view kinds in the order their preferences are defined.
const KindRow kKinds[5] = {
    {"document", "docwindow_docrect", "Document Window Location", {100, 100, 800, 600}},
    {"toc", "docwindow_tocrect", "TOC Window Location", {100, 100, 800, 600}},
    {"tutorial", "docwindow_tutrect", "Tutorials Window Location", {600, 100, 800, 600}},
    {"reference", "docwindow_refrect", "Reference Window Location", {500, 100, 800, 600}},
    {"search", "docwindow_searchrect", "Search Window Location", {100, 100, 800, 600}},
};
// These values index kKinds and s_rects alike; kSearch is also the slot that unknown kinds fall
// back to.
enum { kDocument = 0, kToc, kTutorial, kReference, kSearch };

// The window that docwindow_new reuses. It is set only for a window made without newwindow and
// cleared in docwindow_free.
t_docwindow *s_documentation_window = nullptr;
t_noxclass *s_docwindow_class = nullptr;
t_noxclass *s_docstyle_class = nullptr;
t_hashtab *s_docwindow_styletab = nullptr;
t_docstyle *s_docwindow_defaultstyle = nullptr;
const double s_docwindow_defcolor[4] = {1, 1, 1, 1};
// The current rectangle of each kind, in kKinds order. Styles point into it (their stored field),
// and the preference getter and setter read and write it, so its size and order must match kKinds.
t_rect s_rects[5] = {kKinds[0].defaults, kKinds[1].defaults, kKinds[2].defaults, kKinds[3].defaults,
                     kKinds[4].defaults};
// Read from doc-qlookup.json on first need; while it is null, page_listed rejects every reference
// and vignette page.
t_dictionary *s_doc_qlookup = nullptr;
// Guards read_preferences_once so the stored preferences reach s_rects once, for the first window;
// docwindow_reset_internal clears it.
bool s_prefsread = false;
// The compatibility page stands for every document on the one old system version that needed
// it; this system never runs there, so the check is decided once as "no".
const char *const s_compatpage = "_q51_compat.html";
enum { kCompatUndecided, kCompatYes, kCompatNo } s_compat = kCompatUndecided;

// Null when the symbol or its binding is missing; every caller tests the result.
t_object *nox_object() { return _sym_nox ? _sym_nox->thing : nullptr; }

// A text as one atom of box text: in double quotes when it holds a space or a separator.
std::string quoted(const char *text)
{
    // A null text counts as empty. For example "Search Documentation" holds a space and becomes
    // "\"Search Documentation\"", while "Documentation" stays bare; quotes inside the text are not
    // escaped here.
    const std::string t = text ? text : "";
    return t.find_first_of(" \t;,\"\\") == std::string::npos ? t : "\"" + t + "\"";
}

// Read again on each call, so a change of usedynamicdocs shows at the next window made or resize.
bool dynamicdocs()
{
    t_object *nox = nox_object();
    return nox && object_attr_getlong(nox, S("usedynamicdocs")) != 0;
}

// Top of the web view: 24 pixels leave the row for the search box, as high as
// docwindow_calcmessagerect; dynamic documentation has no search box, so the page starts at 0.
double web_y0() { return dynamicdocs() ? 0. : 24.; }

// Null or the empty symbol count as "document" (0); a kind not in kKinds gives -1, which callers
// map to the search slot.
int kindindex(t_symbol *kind)
{
    if (!kind || kind == _sym_nothing)
        return kDocument;
    for (int i = 0; i < 5; i++)
        if (kind == S(kKinds[i].kind))
            return i;
    return -1;
}

t_symbol *kind_or_document(t_symbol *kind) { return kind && kind != _sym_nothing ? kind : S("document"); }

// Empty when there is no web box, no url attribute or a nameless symbol, so the find() tests of
// the callers simply fail.
std::string urlof(t_object *webbox)
{
    t_symbol *u = webbox ? object_attr_getsym(webbox, S("url")) : nullptr;
    return u && u->name ? u->name : "";
}

// ---- the document lookup file ----

// True when some group of the section lists the page name with a dictionary value.
bool qlookup_lists(const char *section, const char *name)
{
    // The section must be present as a dictionary; a nonzero result or a null section means not
    // listed.
    t_dictionary *sec = nullptr;
    if (!s_doc_qlookup || dictionary_getdictionary(s_doc_qlookup, S(section), reinterpret_cast<t_object **>(&sec)) ||
        !sec)
        return false;
    long n = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys(sec, &n, &keys) != NOX_ERR_NONE)
        return false;
    bool found = false;
    // Stops at the first group that lists the name; entries that are not dictionaries are passed
    // over. The keys are freed below whichever way the loop ends.
    for (long i = 0; i < n && !found; i++) {
        t_dictionary *group = nullptr;
        if (dictionary_getdictionary(sec, keys[i], reinterpret_cast<t_object **>(&group)) == NOX_ERR_NONE && group &&
            object_classname(group) == S("dictionary") && dictionary_entryisdictionary(group, S(name)))
            found = true;
    }
    dictionary_freekeys(sec, n, keys);
    return found;
}

// Reference and vignette pages are turned into dynamic pages only when the lookup file lists them;
// every other name, tutorials included, counts as listed.
bool page_listed(const char *name)
{
    if (std::strstr(name, ".noxref.xml"))
        return qlookup_lists("refpages", name);
    if (std::strstr(name, ".noxvig.xml"))
        return qlookup_lists("vignettes", name);
    return true;
}

// The dynamic page "q51_docs.html#base" for a listed page, or the document unchanged.
t_symbol *dynamic_document(t_symbol *document)
{
    const char *name = document->name;
    const char *suffix = nullptr;
    for (const char *s : {".noxref.xml", ".noxvig.xml", ".noxtut.xml"})
        if ((suffix = std::strstr(name, s)))
            break;
    if (!suffix)
        return document;
    const char *start = name;
    if (std::strstr(name, ":/"))
        for (const char *p = name; p < suffix; p++)
            if (*p == '/')
                start = p + 1;
    std::string base(start, suffix);
    char found[MAX_PATH_CHARS] = "q51_docs.html";
    short path = 0;
    uint32_t type = 0;
    // The search writes the found name, its path and its type back into these; a failure here, in
    // making the absolute path or in making the URL returns the document unchanged.
    if (locatefile_extended(found, &path, &type, nullptr, 0) != 0)
        return document;
    char full[MAX_PATH_CHARS] = "";
    if (path_toabsolutesystempath(path, found, full) != 0)
        return document;
    // The base becomes the fragment, e.g. the absolute path of q51_docs.html followed by "#foo".
    std::string target = std::string(full) + "#" + base;
    char url[MAX_PATH_CHARS] = "";
    if (path_tourl(target.c_str(), url) != 0)
        return document;
    return S(url);
}

// ---- commands ----

char ask(t_object *webbox, const char *question)
{
    // The web box writes its answer into flag; with no web box, or no answer, it stays 0 and the
    // enabler reports the command disabled.
    char flag = 0;
    if (webbox)
        object_method(webbox, S(question), &flag);
    return flag;
}

// The enablers return 1 to enable; docwindow_updatecommand reaches them through
// object_commandenabled.
long en_fwd(t_docwindow *x, t_symbol *) { return x->webbox && ask(x->webbox, "canforward") ? 1 : 0; }
long en_back(t_docwindow *x, t_symbol *) { return x->webbox && ask(x->webbox, "canback") ? 1 : 0; }
long en_always(t_docwindow *, t_symbol *) { return 1; }
long en_webbox(t_docwindow *x, t_symbol *) { return x->webbox ? 1 : 0; }
long en_related(t_docwindow *x, t_symbol *) { return x->webbox && docwindow_related_exists() ? 1 : 0; }
long en_web(t_docwindow *x, t_symbol *)
{
    return x->webbox && urlof(x->webbox).find("file://") != std::string::npos ? 1 : 0;
}
long en_cut(t_docwindow *x, t_symbol *) { return x->webbox && ask(x->webbox, "cancut") ? 1 : 0; }
long en_copy(t_docwindow *x, t_symbol *) { return x->webbox && ask(x->webbox, "cancopy") ? 1 : 0; }
long en_paste(t_docwindow *x, t_symbol *) { return x->webbox && ask(x->webbox, "canpaste") ? 1 : 0; }
long en_selectall(t_docwindow *x, t_symbol *) { return x->webbox && ask(x->webbox, "canselectall") ? 1 : 0; }

// The last component of the URL.
std::string lastcomponent(const std::string &url)
{
    const size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// What "browser_patch" opens for the current page: the help patcher of a reference page, the
// patcher named by a tutorial chapter; empty when nothing.
std::string patch_for(t_docwindow *x)
{
    if (!x->webbox)
        return "";
    const std::string url = urlof(x->webbox);
    t_docwindow_relatedlist *list = docwindow_related_lookup(docwindow_related_parsekey(url.c_str()));
    if (!list)
        return "";
    std::string last = lastcomponent(url);
    // A reference page drops up to two extensions: "foo.noxref.xml" becomes "foo.noxref", then
    // "foo", then "foo.noxhelp"; a name with one dot loses just that one.
    if (list->refkind) {
        for (int i = 0; i < 2; i++) {
            const size_t dot = last.rfind('.');
            if (dot != std::string::npos)
                last.resize(dot);
        }
        return last + ".noxhelp";
    }
    // A tutorial page is cut at its first dot, "tut1.noxtut.xml" giving "tut1", and the first
    // related item that docwindow_related_match pairs with it names the patcher; no match or no
    // patcher gives empty.
    const size_t dot = last.find('.');
    if (dot != std::string::npos)
        last.resize(dot);
    void *found = nullptr;
    linklist_findfirst(list->items, &found, docwindow_related_match, const_cast<char *>(last.c_str()));
    auto *item = static_cast<t_docwindow_relateditem *>(found);
    return item && item->patcher ? item->patcher->name : "";
}

// Recomputes patch_for at each menu update, so it follows the current URL and related list.
long en_patch(t_docwindow *x, t_symbol *) { return patch_for(x).empty() ? 0 : 1; }

long cmd_fwd(t_docwindow *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (x->webbox)
        object_method(x->webbox, S("forward"));
    return 0;
}
long cmd_back(t_docwindow *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (x->webbox)
        object_method(x->webbox, S("back"));
    return 0;
}
long cmd_find(t_docwindow *x, t_symbol *, long ac, t_atom *av, t_atom *)
{
    // The find arguments go to the view unchanged as "rawfind", only while there is a web box to
    // search.
    if (x->webbox && x->view)
        typedmess(x->view, S("rawfind"), ac, av);
    return 0;
}
long cmd_home(t_docwindow *, t_symbol *, long, t_atom *, t_atom *)
{
    if (t_object *nox = nox_object())
        typedmess(nox, S("docintro"), 0, nullptr);
    return 0;
}
long cmd_related(t_docwindow *x, t_symbol *, long, t_atom *, t_atom *)
{
    docwindow_related(x);
    return 0;
}
long cmd_patch(t_docwindow *x, t_symbol *, long, t_atom *, t_atom *)
{
    const std::string name = patch_for(x);
    if (!name.empty())
        docwindow_nameload(name.c_str());
    return 0;
}
long cmd_web(t_docwindow *x, t_symbol *, long, t_atom *, t_atom *)
{
    // Only a page of the local dynamic documentation has an online twin; other pages (remote
    // ones included, should the command come without its enabler) open nothing.
    const std::string url = urlof(x->webbox);
    if (url.find("file://") == std::string::npos || url.find("docs/dynamic") == std::string::npos)
        return 0;
    const size_t from = url.find("/dynamic");
    t_atom a;
    atom_setsym(&a, S((std::string(docwindow_dochost()) + "/docs/nox6" + url.substr(from)).c_str()));
    if (t_object *nox = nox_object())
        typedmess(nox, S("launchbrowser"), 1, &a);
    return 0;
}
long cmd_clip(t_docwindow *x, t_symbol *s, long, t_atom *, t_atom *)
{
    if (!x->webbox)
        return 0;
    char flag = 0;
    // One handler serves four commands, chosen by the message symbol; any name other than cut,
    // copy or paste is sent on as selectall. The flag is an out argument whose value is not used.
    const char *to = s == S("cut") ? "bcut" : s == S("copy") ? "bcopy" : s == S("paste") ? "bpaste" : "selectall";
    object_method(x->webbox, S(to), &flag);
    return 0;
}

// ---- messages ----

void *docwindow_notify(t_docwindow *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    // The patcher is going: save the rectangle, detach from every sender and null every pointer
    // before freeing, so docwindow_free, run by object_free, neither detaches again nor frees the
    // patcher a second time.
    if (msg == _sym_free && sender && sender == x->patcher) {
        docwindow_updatestyle(x);
        object_detach_byptr(x, x->patcher);
        if (x->view)
            object_detach_byptr(x, x->view);
        if (x->searchbox)
            object_detach_byptr(x, x->searchbox);
        x->patcher = nullptr;
        x->view = nullptr;
        x->webbox = nullptr;
        x->searchbox = nullptr;
        object_free(x);
    } else if (msg == _sym_free && sender && sender == x->view) {
        // The view goes before its patcher: keep its rectangle for the save at the patcher's free.
        docwindow_updatestyle(x);
        object_detach_byptr(x, x->view);
        x->view = nullptr;
    } else if (msg == _sym_free && sender && sender == x->searchbox) {
        object_detach_byptr(x, x->searchbox);
        x->searchbox = nullptr;
    } else if (msg == _sym_attr_modified && sender && sender == x->view && data &&
               object_method(data, S("getname")) == S("rect")) {
        docwindow_resize(x);
    } else if (msg == S("searchtext") && sender && sender == x->searchbox && data) {
        auto *text = static_cast<t_symbol *>(data);
        // An empty search text makes no result page, so clearing the box leaves the current page.
        if (text->name && text->name[0])
            docwindow_generate_result_page(x, text);
    }
    return nullptr;
}

void *docwindow_updatecommand(t_docwindow *x, t_symbol *command, t_ptr_int *handled)
{
    // Always claims the update as handled; the enabler's 0 or 1 travels back cast to a pointer,
    // and a null command gives 0.
    if (handled)
        *handled = 1;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(command ? object_commandenabled(x, command) : 0));
}

void read_preferences_once()
{
    if (s_prefsread)
        return;
    s_prefsread = true;
    for (int i = 0; i < 5; i++) {
        t_atom a;
        // A preference is used only when it is an object atom whose getatoms answers null
        // (success) with exactly four numbers; any other preference leaves that kind's rectangle
        // as it was, without stopping the others.
        if (preferences_getatomforkey(kKinds[i].preference, &a) != NOX_ERR_NONE || atom_gettype(&a) != atomtype_obj)
            continue;
        auto *o = static_cast<t_object *>(atom_getobj(&a));
        long ac = 0;
        t_atom *av = nullptr;
        if (!o || !zgetfn(o, S("getatoms")) || object_method(o, S("getatoms"), &ac, &av) != nullptr || ac != 4 || !av)
            continue;
        bool numbers = true;
        for (int k = 0; k < 4; k++)
            numbers = numbers && (atom_gettype(av + k) == atomtype_long || atom_gettype(av + k) == atomtype_float);
        if (numbers)
            s_rects[i] = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    }
}

t_rect *stored_by_prefname(t_object *attr)
{
    // Maps a preference attribute to its s_rects slot by the attribute's name; null for a null
    // attribute or a name not in kKinds.
    auto *name = attr ? static_cast<t_symbol *>(object_method(attr, S("getname"))) : nullptr;
    for (int i = 0; i < 5 && name; i++)
        if (name == S(kKinds[i].preference))
            return &s_rects[i];
    return nullptr;
}

// The pointer difference is the index, so r must point into s_rects, as the results of
// stored_by_prefname do.
t_symbol *kind_of_stored(const t_rect *r) { return S(kKinds[r - s_rects].kind); }

} // namespace

// ---- the styles ----

t_docstyle *docstyle_new(t_symbol *kind, t_rect *stored, const double *color)
{
    if (!s_docstyle_class)
        return nullptr;
    // The style copies the stored rectangle now and keeps the pointer, so docstyle_updaterect can
    // copy it again after each change of s_rects.
    auto *x = static_cast<t_docstyle *>(object_alloc(s_docstyle_class));
    if (!x)
        return nullptr;
    x->kind = kind;
    x->stored = stored;
    x->rect = *stored;
    for (int i = 0; i < 4; i++)
        x->color[i] = color[i];
    if (s_docwindow_styletab)
        hashtab_store(s_docwindow_styletab, kind, &x->ob);
    return x;
}

void docstyle_free(t_docstyle *x)
{
    // Removes the table entry only while it still refers to this style, so freeing a style filed
    // over by another leaves the other in place.
    if (s_docwindow_styletab && x->kind) {
        t_object *filed = nullptr;
        if (hashtab_lookup(s_docwindow_styletab, x->kind, &filed) == NOX_ERR_NONE && filed == &x->ob)
            hashtab_chuckkey(s_docwindow_styletab, x->kind);
    }
}

void docstyle_updaterect(t_docstyle *x)
{
    if (x && x->stored)
        x->rect = *x->stored;
}

t_docstyle *docwindow_style(t_symbol *kind)
{
    t_object *o = nullptr;
    if (s_docwindow_styletab && kind && hashtab_lookup(s_docwindow_styletab, kind, &o) == NOX_ERR_NONE && o)
        return reinterpret_cast<t_docstyle *>(o);
    return s_docwindow_defaultstyle;
}

t_rect *docwindow_storedrect(t_symbol *kind)
{
    // An unknown kind takes the search slot; a null or empty kind takes the document slot.
    const int i = kindindex(kind);
    return &s_rects[i < 0 ? kSearch : i];
}

const char *docwindow_dochost(void) { return NOX_DOCS_HOST; }

t_docwindow *docwindow_shared(void) { return s_documentation_window; }

void docwindow_reset_internal(void)
{
    // Restores the state of a fresh start: no lookup file, default rectangles, styles copied from
    // them again, and the preferences read anew by the next window made.
    if (s_doc_qlookup)
        object_free(s_doc_qlookup);
    s_doc_qlookup = nullptr;
    s_prefsread = false;
    for (int i = 0; i < 5; i++)
        s_rects[i] = kKinds[i].defaults;
    for (int i = 0; i < 5; i++)
        docstyle_updaterect(docwindow_style(S(kKinds[i].kind)));
}

// ---- the class ----

void docwindow_initclass(void)
{
    // Makes the class only once; a second call changes nothing.
    if (s_docwindow_class)
        return;
    t_noxclass *c = class_new("docwindow", M(docwindow_new), M(docwindow_free), sizeof(t_docwindow), nullptr,
                              atomtype_private, 0);
    class_addmethod(c, M(docwindow_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(docwindow_updatecommand), "updatecommand", atomtype_private, 0);
    struct Command {
        const char *name;
        method fn;
        method enabler;
    };
    const Command commands[] = {
        {"browser_fwd", M(cmd_fwd), M(en_fwd)},         {"browser_back", M(cmd_back), M(en_back)},
        {"find", M(cmd_find), M(en_always)},            {"browser_home", M(cmd_home), M(en_webbox)},
        {"browser_related", M(cmd_related), M(en_related)}, {"browser_patch", M(cmd_patch), M(en_patch)},
        {"browser_web", M(cmd_web), M(en_web)},         {"cut", M(cmd_clip), M(en_cut)},
        {"copy", M(cmd_clip), M(en_copy)},              {"paste", M(cmd_clip), M(en_paste)},
        {"selectall", M(cmd_clip), M(en_selectall)},
    };
    for (const Command &cmd : commands)
        class_addcommand(c, cmd.fn, cmd.enabler, nullptr, cmd.name);
    class_addattr(c, attr_offset_new("view", S("object"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     offsetof(t_docwindow, view)));
    class_register(_sym_nobox, c);
    s_docwindow_class = c;

    // The styles are kept in a table by kind; each kind gets one style below, the document style
    // also serving as the fallback.
    s_docwindow_styletab = hashtab_new(0);
    hashtab_flags(s_docwindow_styletab, HASHTAB_FLAG_KEEP);
    for (const char *s : {"document", "toc", "tutorial", "reference", "search", "free", "searchtext"})
        S(s);

    s_docstyle_class = class_new("docstyle", nullptr, M(docstyle_free), sizeof(t_docstyle), nullptr, 0);
    s_docwindow_defaultstyle = docstyle_new(S("document"), &s_rects[kDocument], s_docwindow_defcolor);
    for (int i = kToc; i <= kSearch; i++)
        docstyle_new(S(kKinds[i].kind), &s_rects[i], s_docwindow_defcolor);

    // Each preference is invisible and goes through the rectangle getter and setter, which find
    // its slot in s_rects by the preference name.
    for (const KindRow &k : kKinds)
        preferences_define(k.preference, "atom", k.label, "rect", "", 0, M(docwindow_attr_getrect),
                           M(docwindow_attr_setrect), PREFERENCES_FLAG_INVISIBLE);

    docwindow_buildrelated_all();
}

t_docwindow *docwindow_new(t_symbol *document, t_symbol *kind, t_ptr_int newwindow)
{
    if (!s_docwindow_class)
        return nullptr;
    if (s_compat == kCompatUndecided)
        s_compat = kCompatNo;
    // A null document becomes the empty symbol, which docwindow_seturl turns into a blank page.
    t_symbol *doc = s_compat == kCompatYes ? S(s_compatpage) : (document ? document : _sym_nothing);
    // The lookup file has to be loaded before page_listed consults it.
    docwindow_qlookup_init();
    if (dynamicdocs() && page_listed(doc->name))
        doc = dynamic_document(doc);

    if (t_docwindow *x = s_documentation_window) {
        // Saves the rectangle under the kind being left before taking the new one, so each kind
        // keeps its own place; the new URL is then read into the existing web box and the window
        // shown.
        docwindow_updatestyle(x);
        x->kind = kind_or_document(kind);
        docwindow_seturl(x, doc);
        if (x->webbox)
            object_method(x->webbox, S("read"), x->url);
        if (x->patcher)
            object_method(x->patcher, S("vis"));
        return x;
    }
    auto *x = static_cast<t_docwindow *>(object_alloc(s_docwindow_class));
    if (!x)
        return nullptr;
    // Every later step, and docwindow_free on failure, tests these pointers, so they start null.
    x->patcher = x->view = x->webbox = x->searchbox = nullptr;
    x->url = _sym_nothing;
    read_preferences_once();
    // The kind must be set before docwindow_makepatcher, which picks the rectangle and colour from
    // its style.
    x->kind = kind_or_document(kind);
    docwindow_makepatcher(x);
    if (!x->patcher) {
        object_free(x);
        return nullptr;
    }
    // The web box and search box are made inside the patcher before the view, which then shows
    // them.
    docwindow_makewebviewer(x, doc);
    docwindow_makepatcherview(x);
    // A window made with newwindow stays independent: the next call without it reuses or makes the
    // shared window.
    if (!newwindow)
        s_documentation_window = x;
    object_method(x->patcher, S("vis"));
    return x;
}

void docwindow_free(t_docwindow *x)
{
    // The rectangle is saved first, while the view can still report it; detaching before the
    // patcher's free keeps docwindow_notify from handling that free.
    docwindow_updatestyle(x);
    if (t_object *p = x->patcher) {
        object_detach_byptr(x, p);
        if (x->view)
            object_detach_byptr(x, x->view);
        if (x->searchbox)
            object_detach_byptr(x, x->searchbox);
        x->patcher = x->view = x->webbox = x->searchbox = nullptr;
        object_free(p);
    }
    if (s_documentation_window == x)
        s_documentation_window = nullptr;
}

void docwindow_seturl(t_docwindow *x, t_symbol *s)
{
    const char *text = s && s->name ? s->name : "";
    // Anything holding "://" is taken as a URL as it stands; other text is converted by
    // path_tourl, and an empty text gives about:blank silently.
    if (std::strstr(text, "://")) {
        x->url = s;
        return;
    }
    char url[MAX_PATH_CHARS] = "";
    if (*text && path_tourl(text, url) == 0 && url[0]) {
        x->url = S(url);
        return;
    }
    // Not located: an empty page, and the name on the console.
    if (*text)
        object_error(&x->ob, "can't find the document %s", text);
    x->url = S("about:blank");
}

void docwindow_updatestyle(t_docwindow *x)
{
    // An unknown kind is rewritten to "search" for good, matching docwindow_storedrect.
    int i = kindindex(x->kind);
    if (i < 0) {
        x->kind = S("search");
        i = kSearch;
    }
    // With a view its rect is the truth, and a failed read stores nothing; without one, x->rect is
    // stored only when it has a positive size, so a window never laid out leaves the stored
    // rectangle alone.
    if (x->view) {
        t_rect r;
        if (object_attr_get_rect(x->view, S("rect"), &r) == NOX_ERR_NONE)
            x->rect = r;
        else
            return;
    } else if (x->rect.width <= 0 || x->rect.height <= 0) {
        return;
    }
    s_rects[i] = x->rect;
    docstyle_updaterect(docwindow_style(S(kKinds[i].kind)));
}

void docwindow_makerect(t_docwindow *x, t_rect *r)
{
    // Without any style, as before docwindow_initclass, the document default serves.
    if (t_docstyle *st = docwindow_style(kind_or_document(x ? x->kind : nullptr)))
        *r = st->rect;
    else
        *r = kKinds[kDocument].defaults;
}

void docwindow_getcolor(t_docwindow *x, double *color)
{
    t_docstyle *st = docwindow_style(kind_or_document(x ? x->kind : nullptr));
    for (int i = 0; i < 4; i++)
        color[i] = st ? st->color[i] : s_docwindow_defcolor[i];
}

void docwindow_makepatcher(t_docwindow *x)
{
    t_rect r;
    double c[4];
    docwindow_makerect(x, &r);
    docwindow_getcolor(x, c);
    x->rect = r;
    const std::string title = quoted(str_tr("Documentation"));
    // The window attributes are built as one dictionary, handed to the jpatcher constructor, then
    // freed.
    t_dictionary *d = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid docwindow",
        r.x, r.y, r.width, r.height, title.c_str(), c[0], c[1], c[2], c[3]);
    if (!d)
        return;
    t_atom a;
    atom_setobj(&a, d);
    auto *p = static_cast<t_object *>(object_new_typed(_sym_nobox, S("jpatcher"), 1, &a));
    object_free(d);
    if (!p) {
        object_error(&x->ob, "could not make the documentation window");
        return;
    }
    // Locked and without scrollbars: the web box fills the view and scrolls by itself.
    object_attr_setlong(p, S("locked"), 1);
    object_attr_setlong(p, S("enablehscroll"), 0);
    object_attr_setlong(p, S("enablevscroll"), 0);
    object_attach_byptr_register(x, p, _sym_nobox);
    x->patcher = p;
}

void docwindow_calcwebrect(t_docwindow *x, t_rect *r)
{
    const double y0 = web_y0();
    *r = {0., y0, x->rect.width, x->rect.height - y0};
}

void docwindow_calcmessagerect(t_docwindow *x, t_rect *r) { *r = {0., 0., x->rect.width, 24.}; }

void docwindow_makewebviewer(t_docwindow *x, t_symbol *url)
{
    if (!x->patcher)
        return;
    docwindow_seturl(x, url);
    t_rect w;
    docwindow_calcwebrect(x, &w);
    const std::string prefix = quoted(str_tr("Documentation"));
    // The URL goes in quoted so that a page name with spaces stays one address.
    std::string quotedurl = "\"";
    // A quote or backslash gets a backslash, so a"b goes in as "a\"b".
    for (const char *p = x->url->name; *p; p++) {
        if (*p == '"' || *p == '\\')
            quotedurl += '\\';
        quotedurl += *p;
    }
    quotedurl += "\"";
    x->webbox = newobject_sprintf(x->patcher,
                                  "@noxclass jweb @url %s @patching_rect %.2f %.2f %.2f %.2f @scrollbars 1 "
                                  "@mirroractive 1 @patcher_title 1 @patcher_title_prefix %s @enablefind 1",
                                  quotedurl.c_str(), w.x, w.y, w.width, w.height, prefix.c_str());
    if (dynamicdocs())
        return;
    const std::string empty = quoted(str_tr("Search Documentation"));
    t_symbol *font = preferences_getsym("system_fontname");
    // Falls back to Arial when the system font preference is missing or empty.
    std::string fontname = std::string("\"") + (font && font->name[0] ? font->name : "Arial") + "\"";
    // The first rectangle is 1, 1, width - 2, 22; docwindow_resize later sets it to the 0, 0,
    // width, 24 of docwindow_calcmessagerect.
    x->searchbox = newobject_sprintf(x->patcher,
                                     "@noxclass searchentry @emptytext %s @patching_rect %.6f %.6f %.6f %.6f "
                                     "@fontname %s @fontsize 11.6 @output_on_keypress 0 @repetitious 1",
                                     empty.c_str(), 1., 1., x->rect.width - 2., 22., fontname.c_str());
    if (x->searchbox)
        object_attach_byptr_register(x, x->searchbox, _sym_box);
}

void docwindow_makepatcherview(t_docwindow *x)
{
    if (!x->patcher)
        return;
    x->view = jpatcher_makeview(reinterpret_cast<t_jpatcher *>(x->patcher), &x->ob);
    if (!x->view)
        return;
    object_attach_byptr_register(x, x->view, _sym_nobox);
    // The view names this window its owner; the attachment brings its free and rect notifications
    // to docwindow_notify.
    object_attr_setobj(x->view, S("owner"), &x->ob);
}

void docwindow_resize(t_docwindow *x)
{
    // Takes the view's rect as the window rectangle and lays the web box, and the search box when
    // there is one, out again inside it.
    if (!x->view)
        return;
    t_rect r;
    if (patcherview_get_rect(x->view, &r) != NOX_ERR_NONE)
        return;
    x->rect = r;
    t_rect w;
    docwindow_calcwebrect(x, &w);
    if (x->webbox)
        jbox_set_rect_for_view(x->webbox, x->view, &w);
    if (!dynamicdocs() && x->searchbox) {
        t_rect m;
        docwindow_calcmessagerect(x, &m);
        jbox_set_rect_for_view(x->searchbox, x->view, &m);
    }
}

void docwindow_qlookup_init(void)
{
    // Loaded once; while it stays null each docwindow_new tries again. A missing interface path
    // returns silently, a failed read posts a console line.
    if (s_doc_qlookup)
        return;
    short path = 0;
    if (translation_getinterfacepath("doc-qlookup.json", &path) != NOX_ERR_NONE)
        return;
    t_dictionary *d = nullptr;
    if (dictionary_read("doc-qlookup.json", path, &d) != NOX_ERR_NONE || !d) {
        if (d)
            object_free(d);
        cpost("no doc-qlookup.json in your interfaces folder\n");
        return;
    }
    s_doc_qlookup = d;
}

t_noxerr docwindow_attr_getrect(t_object *, t_object *attr, long *ac, t_atom **av)
{
    t_rect *r = stored_by_prefname(attr);
    if (!r || !ac || !av)
        return NOX_ERR_GENERIC;
    // Allocates four atoms when the caller has none or too few; the caller then holds that memory.
    // The rectangle always comes back as four floats.
    if (!*av || *ac < 4) {
        *av = static_cast<t_atom *>(sysmem_newptr(4 * sizeof(t_atom)));
        if (!*av)
            return NOX_ERR_OUT_OF_MEM;
    }
    atom_setfloat(*av, r->x);
    atom_setfloat(*av + 1, r->y);
    atom_setfloat(*av + 2, r->width);
    atom_setfloat(*av + 3, r->height);
    *ac = 4;
    return NOX_ERR_NONE;
}

t_noxerr docwindow_attr_setrect(t_object *, t_object *attr, long ac, t_atom *av)
{
    t_rect *r = stored_by_prefname(attr);
    // Bad input is ignored yet reported as success; four numbers replace the stored rectangle and
    // refresh that kind's style, without moving a window already open.
    if (!r || ac < 4 || !av)
        return NOX_ERR_NONE;
    for (int k = 0; k < 4; k++)
        if (atom_gettype(av + k) != atomtype_long && atom_gettype(av + k) != atomtype_float)
            return NOX_ERR_NONE;
    *r = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    docstyle_updaterect(docwindow_style(kind_of_stored(r)));
    return NOX_ERR_NONE;
}

void docwindow_nameload(const char *filename)
{
    if (!filename || !*filename)
        return;
    // Passes the nine symbols #1 to #9 as the arguments of the loaded file; the error that
    // nameload_unique reports is not looked at.
    t_atom args[9];
    for (int i = 0; i < 9; i++) {
        char placeholder[3] = {'#', static_cast<char>('1' + i), 0};
        atom_setsym(args + i, S(placeholder));
    }
    t_noxerr err = 0;
    nameload_unique(filename, 9, args, 1, 1, &err);
}

void docwindow_cleanup(void)
{
    // Deletes the folder named "nox" inside the temporary folder.
    path_deletefolder(path_tempfolder(), "nox");
}
