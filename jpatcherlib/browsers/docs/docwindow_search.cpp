// The documentation window's related pages (the sorted page lists of the documentation folders,
// built once at start-up, and the menu of the folder holding the current page) and its search
// page (four queries of the file database written as an XHTML page in the temporary folder).
#include "jpatcherlib/browsers/docs/docwindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files/fileops.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/pathcache.h"
#include "core/files/searchpath.h"
#include "core/files/db.h"
#include "core/files/sysfile.h"
#include "core/files/translation.h"
#include "core/formats/xmltree.h"
#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/browsers/web/jweb.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jpopupmenu.h"

namespace {

// Shorthand for gensym.
t_symbol *S(const char *s) { return gensym(s); }

// Related lists keyed by the symbol "folder|subfolder". The values are t_docwindow_relatedlist
// blocks, which this file frees itself through list_free.
t_hashtab *s_docwindow_related = nullptr;
// Numbers the page files: the first search writes searchresults1.html, the next
// searchresults2.html, and so on.
long s_search_count = 0;
// Set once a page has been written and the support files copied beside it.
bool s_support_copied = false;

constexpr size_t kHeadBytes = 2048;

struct RelatedRow {
    const char *folder, *suffix, *subfolder, *titletag, *patchertag;
    long refkind;
};

// The documentation folders scanned, in order.
const RelatedRow kRelated[] = {
    {"vignettes", ".noxvig.xml", "intro", "vignette", nullptr, 0},
    {"vignettes", ".noxvig.xml", "core", "vignette", nullptr, 0},
    {"refpages", ".noxref.xml", "qvr-ref", "q51object", nullptr, 1},
    {"refpages", ".noxref.xml", "nox-ref", "q51object", nullptr, 1},
    {"refpages", ".noxref.xml", "vog-ref", "q51object", nullptr, 1},
    {"tutorials", ".noxtut.xml", "nox-tut", "chapter", "openfile", 0},
    {"tutorials", ".noxtut.xml", "vog-tut", "chapter", "openfile", 0},
    {"tutorials", ".noxtut.xml", "qvr-tut", "chapter", "openfile", 0},
};

// The items list was made with LINKLIST_FLAG_MEMORY, so freeing it also frees every item block.
// The list block itself is freed after that.
void list_free(t_docwindow_relatedlist *list)
{
    if (!list)
        return;
    if (list->items)
        object_free(list->items);
    sysmem_freeptr(list);
}

// The first 2,047 bytes of a file, or false when it cannot be opened.
bool read_head(const char *name, short path, char *buf)
{
    t_sysfile *f = nullptr;
    // buf must hold kHeadBytes bytes. At most one byte fewer is read, so the terminator always
    // fits.
    buf[0] = 0;
    if (path_opensysfile(name, path, &f, 1) != 0 || !f)
        return false;
    // A file shorter than that reads to its end (the read answers "end of file" with the count).
    t_ptr_size count = kHeadBytes - 1;
    sysfile_read(f, &count, buf);
    buf[count < kHeadBytes ? count : kHeadBytes - 1] = 0;
    sysfile_close(f);
    return true;
}

// ---- the search page's pieces ----

const char *const kRoles[4] = {"vignette", "tutorial", "reffile", "helpfile"};

// Opens or makes the named folder inside a folder: 0 and its id.
short subfolder(short parent, const char *name, short *out)
{
    // Answers 0 when the folder already exists or has just been created; otherwise it answers the
    // creation error.
    if (path_getpath(parent, name, out) == 0)
        return 0;
    return path_createfolder(parent, name, out);
}

bool locate_url(const std::string &filename, std::string &url)
{
    char name[MAX_FILENAME_CHARS];
    // The name is clipped to 511 bytes before the lookup. A file not found in the search path, or
    // whose path cannot become a URL, makes the caller skip the record.
    std::snprintf(name, sizeof name, "%.511s", filename.c_str());
    short path = 0;
    uint32_t type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0)
        return false;
    char full[MAX_PATH_CHARS] = "", u[MAX_PATH_CHARS] = "";
    if (path_toabsolutesystempath(path, name, full) != 0 || path_tourl(full, u) != 0)
        return false;
    url = u;
    return true;
}

void copy_support_files(short from, short nox, short docwindow, short search)
{
    // The stylesheet goes into the nox folder, and the transforms into docwindow and search. Copy
    // errors are ignored.
    path_copyfile(from, "_q51_common.css", nox, nullptr);
    for (const char *f : {"_q51_common.xml", "_q51_common.xsl", "_q51_platform.xsl"})
        path_copyfile(from, f, docwindow, nullptr);
    short vignettes = 0, core = 0;
    if (path_getpath(from, "vignettes", &vignettes) == 0) {
        path_copyfile(vignettes, "_q51_vig_common.xsl", search, nullptr);
        if (path_getpath(vignettes, "core", &core) == 0)
            path_copyfile(core, "_q51_vig.xsl", search, nullptr);
    }
}

} // namespace

// ---- related pages ----

void docwindow_buildrelated(const char *folder, const char *suffix, const char *subfolder_, const char *titletag,
                            const char *patchertag, long refkind)
{
    short docs = 0, f = 0, sub = 0;
    // Finds the folder named "docs" in the search path, then folder and subfolder inside it. Any
    // missing folder returns without touching the table.
    if (path_sysnameinpath("docs", &docs) != 0 || path_getpath(docs, folder, &f) != 0 ||
        path_getpath(f, subfolder_, &sub) != 0)
        return;
    t_folderstate *st = path_openfolder(sub);
    if (!st)
        return;
    t_docwindow_relatedlist *list = nullptr;
    char name[MAX_PATH_CHARS];
    uint32_t type = 0;
    while (path_foldernextfile(st, &type, name, 0)) {
        // A file belongs to the list when the suffix appears anywhere in its name. The item name
        // is the text before the suffix, so "foo.noxref.xml" gives "foo".
        const char *at = std::strstr(name, suffix);
        if (!at)
            continue;
        // The list is made only on the first matching file. A folder without pages stores nothing,
        // and lookup answers null for its key.
        if (!list) {
            list = static_cast<t_docwindow_relatedlist *>(sysmem_newptrclear(sizeof(t_docwindow_relatedlist)));
            if (!list)
                break;
            list->items = linklist_new();
            linklist_flags(list->items, LINKLIST_FLAG_MEMORY);
            list->suffix = S(suffix);
            list->refkind = refkind;
        }
        auto *item = static_cast<t_docwindow_relateditem *>(sysmem_newptrclear(sizeof(t_docwindow_relateditem)));
        if (!item)
            break;
        item->name = S(std::string(static_cast<const char *>(name), at).c_str());
        // Rows without tags take the file name as the title. Otherwise the page head is read, and
        // an unreadable head leaves both title and patcher null.
        if (!titletag && !patchertag) {
            item->title = item->name;
        } else {
            char head[kHeadBytes];
            if (read_head(name, sub, head)) {
                char value[kHeadBytes];
                char priv = 0;
                if (titletag && getxmlkeystr(head, titletag, value, &priv) == 0) {
                    item->title = S(value);
                }
                // Pages marked private are dropped, and their item block is freed at once.
                if (priv) {
                    sysmem_freeptr(item);
                    continue;
                }
                if (patchertag && getxmlkeystr(head, patchertag, value, nullptr) == 0) {
                    item->patcher = S(value);
                    list->haspatchernames = 1;
                }
            }
        }
        linklist_append(list->items, item);
    }
    path_closefolder(st);
    if (!list)
        return;
    // Stored under a key such as "refpages|nox-ref", the same form docwindow_related_parsekey
    // derives from a page URL. A list built earlier under that key is freed first.
    linklist_sort(list->items, docwindow_related_sort);
    if (!s_docwindow_related) {
        s_docwindow_related = hashtab_new(0);
        hashtab_flags(s_docwindow_related, HASHTAB_FLAG_KEEP);
    }
    t_symbol *key = S((std::string(folder) + "|" + subfolder_).c_str());
    t_object *old = nullptr;
    if (hashtab_lookup(s_docwindow_related, key, &old) == NOX_ERR_NONE && old)
        list_free(reinterpret_cast<t_docwindow_relatedlist *>(old));
    hashtab_store(s_docwindow_related, key, reinterpret_cast<t_object *>(list));
}

void docwindow_buildrelated_all(void)
{
    for (const RelatedRow &r : kRelated)
        docwindow_buildrelated(r.folder, r.suffix, r.subfolder, r.titletag, r.patchertag, r.refkind);
}

void docwindow_related_free_internal(void)
{
    if (!s_docwindow_related)
        return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    // Each list is freed one by one before the table, since the table does not free them itself.
    if (hashtab_getkeys(s_docwindow_related, &n, &keys) == NOX_ERR_NONE) {
        for (t_atom_long i = 0; i < n; i++) {
            t_object *o = nullptr;
            if (hashtab_lookup(s_docwindow_related, keys[i], &o) == NOX_ERR_NONE)
                list_free(reinterpret_cast<t_docwindow_relatedlist *>(o));
        }
        if (keys)
            sysmem_freeptr(keys);
    }
    object_free(s_docwindow_related);
    s_docwindow_related = nullptr;
}

t_docwindow_relatedlist *docwindow_related_lookup(t_symbol *key)
{
    t_object *o = nullptr;
    if (!key || !s_docwindow_related || hashtab_lookup(s_docwindow_related, key, &o) != NOX_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_docwindow_relatedlist *>(o);
}

long docwindow_related_exists(void) { return s_docwindow_related ? 1 : 0; }

long docwindow_related_sort(void *a_, void *b_)
{
    auto *a = static_cast<t_docwindow_relateditem *>(a_);
    auto *b = static_cast<t_docwindow_relateditem *>(b_);
    // When either title is null, the answer is 1 only if a lacks a title and b has one.
    if (!a->title || !b->title)
        return !a->title && b->title ? 1 : 0;
    const std::string ta = a->title->name, tb = b->title->name;
    const size_t ca = ta.find(':'), cb = tb.find(':');
    // Titles such as "Tutorial 2: Foo" and "Tutorial 10: Bar" compare by number. Both prefixes
    // have their last space at 8, and "Tutorial" matches, so 2 and 10 are parsed and the answer is
    // 1. A plain strcmp would put 10 first.
    if (ca != std::string::npos && cb != std::string::npos) {
        const std::string pa = ta.substr(0, ca), pb = tb.substr(0, cb);
        const size_t sa = pa.rfind(' '), sb = pb.rfind(' ');
        if (sa != std::string::npos && sb != std::string::npos && pb.compare(0, sa, pa, 0, sa) == 0) {
            char *ea = nullptr, *eb = nullptr;
            const long na = std::strtol(pa.c_str() + sa, &ea, 10);
            const long nb = std::strtol(pb.c_str() + sb, &eb, 10);
            if (ea != pa.c_str() + sa && eb != pb.c_str() + sb)
                return na < nb ? 1 : 0;
        }
    }
    // Otherwise titles compare bytewise, and equal titles also answer 1.
    return std::strcmp(ta.c_str(), tb.c_str()) <= 0 ? 1 : 0;
}

long docwindow_related_match(void *item, void *text)
{
    auto *it = static_cast<t_docwindow_relateditem *>(item);
    // Answers 1 only for an exact match of the item's name, without suffix, with the text.
    return it && text && it->name && !std::strcmp(it->name->name, static_cast<const char *>(text)) ? 1 : 0;
}

t_symbol *docwindow_related_parsekey(const char *url)
{
    if (!url)
        return nullptr;
    std::string s(url, strnlen(url, kHeadBytes - 1));
    if (s.find(".xml") == std::string::npos)
        return nullptr;
    size_t last = s.rfind('/');
    if (last == std::string::npos)
        return nullptr;
    s.resize(last);
    last = s.rfind('/');
    if (last == std::string::npos)
        return nullptr;
    s[last] = '|';
    const size_t start = s.rfind('/');
    if (start == std::string::npos)
        return nullptr;
    return S(s.c_str() + start + 1);
}

void docwindow_related(t_docwindow *x)
{
    if (!x || !x->webbox)
        return;
    t_symbol *url = object_attr_getsym(x->webbox, S("url"));
    // A URL with no related list, such as a search page, shows no menu.
    t_docwindow_relatedlist *list = docwindow_related_lookup(docwindow_related_parsekey(url ? url->name : nullptr));
    if (!list)
        return;
    t_jpopupmenu *menu = jpopupmenu_create();
    if (!menu)
        return;
    t_symbol *fontname = preferences_getsym("system_fontname");
    // Uses the system font preference when it is set and not empty, else Arial, at 11.5 points.
    t_jfont *font = jfont_create(fontname && fontname->name[0] ? fontname->name : "Arial", 0, 1, 11.5);
    if (font) {
        jpopupmenu_setfont(menu, font);
        jfont_destroy(font);
    }
    const t_atom_long n = linklist_getsize(list->items);
    for (t_atom_long i = 0; i < n; i++) {
        auto *item = static_cast<t_docwindow_relateditem *>(linklist_getindex(list->items, i));
        t_symbol *label = item->title ? item->title : item->name;
        // Menu ids are the list index plus one, so that 0 can mean nothing was chosen.
        jpopupmenu_additem(menu, static_cast<int>(i + 1), label->name, nullptr, 0, 0, nullptr);
    }
    int mx = 0, my = 0;
    jmouse_getposition_global(&mx, &my);
    const int chosen = jpopupmenu_popup(menu, t_pt{static_cast<double>(mx), static_cast<double>(my)}, 0);
    jpopupmenu_destroy(menu);
    // Any id outside 1 to n, including 0 for a dismissed menu, opens nothing.
    if (chosen < 1 || chosen > n)
        return;
    auto *item = static_cast<t_docwindow_relateditem *>(linklist_getindex(list->items, chosen - 1));
    t_atom a;
    atom_setsym(&a, S((std::string(item->name->name) + list->suffix->name).c_str()));
    // The chosen page's file name (item name plus the list's suffix) is sent as "showdoc" to the
    // object bound to the nox symbol, when there is one.
    if (t_object *nox = _sym_nox ? _sym_nox->thing : nullptr)
        typedmess(nox, S("showdoc"), 1, &a);
}

// ---- the search page ----

long docwindow_search_query(const char *text, t_docwindow_results *results)
{
    if (!pathcache_getdb() || !results)
        return -1;
    // Cut at a character boundary to DOCWINDOW_SEARCH_MAXBYTES. The pattern buffer has room for
    // every byte to be escaped, plus the terminator.
    const std::string cut = jweb_utf8_cut(text, DOCWINDOW_SEARCH_MAXBYTES);
    std::vector<char> pattern(cut.size() * 2 + 1);
    pathcache_escape(pattern.data(), cut.c_str());
    t_object *r[4] = {};
    long err = 0;
    // The queries stop at the first error. A null result without an error also counts as failure,
    // -1.
    for (int i = 0; i < 4 && !err; i++) {
        // The pattern stands quoted: the database binds it as one value, never as SQL.
        if (i < 3)
            err = pathcache_sql(&r[i],
                                "SELECT DISTINCT name, filename, doc_content FROM docs \t\t\t "
                                "JOIN objects on docs.object_id_ext = objects.object_id \t\t\t "
                                "JOIN files on objects.file_id_ext = files.file_id \t\t\t "
                                "WHERE doc_content LIKE \"%%%s%%\" ESCAPE '#' \t\t\t AND role_id_ext IN \t\t\t "
                                "(SELECT role_id FROM roles WHERE rolename = '%s') AND VALIDITY = 1",
                                pattern.data(), kRoles[i]);
        else
            err = pathcache_sql(&r[i],
                                "SELECT DISTINCT name, filename FROM docs \t\t\t "
                                "JOIN objects on docs.object_id_ext = objects.object_id \t\t\t "
                                "JOIN files on objects.file_id_ext = files.file_id \t\t\t "
                                "WHERE doc_content LIKE \"%%%s%%\" ESCAPE '#' \t\t\t AND role_id_ext IN \t\t\t "
                                "(SELECT role_id FROM roles WHERE rolename = '%s') AND VALIDITY = 1",
                                pattern.data(), kRoles[i]);
        if (!err && !r[i])
            err = -1;
    }
    for (int i = 0; i < 4; i++) {
        if (!r[i])
            continue;
        // Records are copied only when all four queries succeeded, but every result object made is
        // freed either way. Null strings are stored as empty.
        if (!err) {
            const long n = db_result_numrecords(r[i]);
            for (long k = 0; k < n; k++) {
                const char *name = db_result_string(r[i], k, 0);
                const char *file = db_result_string(r[i], k, 1);
                const char *content = i < 3 ? db_result_string(r[i], k, 2) : "";
                results->sections[i].push_back({name ? name : "", file ? file : "", content ? content : ""});
            }
        }
        object_free(r[i]);
    }
    return err;
}

void docwindow_writeline(t_sysfile *f, long *length, const char *text)
{
    std::string line = text ? text : "";
    line += "\n";
    // length adds up the bytes actually written; docwindow_generate_result_page later passes it to
    // sysfile_seteof. A failed write is logged and adds nothing.
    t_ptr_size count = line.size();
    const t_noxerr err = sysfile_write(f, &count, line.data());
    if (err) {
        cpost("docwindow: error writing search results (%d)", static_cast<int>(err));
        return;
    }
    *length += static_cast<long>(count);
}

void docwindow_generate_result_page(t_docwindow *x, t_symbol *textsym)
{
    if (!x || !textsym)
        return;
    // Cut again here so the text shown on the page matches the text that was queried.
    const std::string text = jweb_utf8_cut(textsym->name, DOCWINDOW_SEARCH_MAXBYTES);
    t_docwindow_results results;
    if (docwindow_search_query(text.c_str(), &results) != 0)
        return;
    // Counted before the folders and file are made, so a later failure still uses up the number,
    // and the next page gets a fresh name.
    s_search_count++;
    // The page goes to temp/nox/docwindow/search/results, and each missing folder is created. Any
    // failure abandons the page.
    short temp = path_tempfolder(), nox = 0, docwindow = 0, search = 0, folder = 0;
    if (subfolder(temp, "nox", &nox) || subfolder(nox, "docwindow", &docwindow) ||
        subfolder(docwindow, "search", &search) || subfolder(search, "results", &folder))
        return;
    char css[MAX_PATH_CHARS] = "_q51_common.css";
    short csspath = 0;
    uint32_t csstype = 0;
    // The folder where the stylesheet is found in the search path is the source of every support
    // file.
    const bool havecss = locatefile_extended(css, &csspath, &csstype, nullptr, 0) == 0;

    char name[512];
    std::snprintf(name, sizeof name, "searchresults%li.html", s_search_count);
    t_sysfile *f = nullptr;
    const short cerr = path_createsysfile(name, folder, NOX_FOURCC('T', 'E', 'X', 'T'), &f);
    if (cerr || !f) {
        cpost("docwindow: %s - error %d creating temp file", name, static_cast<int>(cerr));
        return;
    }
    std::vector<std::string> lines;
    docwindow_pagelines(text.c_str(), results, locate_url, lines);
    long length = 0;
    for (const std::string &l : lines)
        docwindow_writeline(f, &length, l.c_str());
    // Sets the file's end to the bytes written; an error here is logged and the page is not shown.
    const t_noxerr eof = sysfile_seteof(f, length);
    sysfile_close(f);
    if (eof) {
        cpost("docwindow: %s - error %d creating eof", name, static_cast<int>(eof));
        return;
    }
    // The support files are copied once per process, after the first page is written, and only if
    // the stylesheet was found. docwindow_search_reset_internal allows the copy again.
    if (!s_support_copied && havecss) {
        copy_support_files(csspath, nox, docwindow, search);
        s_support_copied = true;
    }
    char full[MAX_PATH_CHARS] = "";
    if (path_toabsolutesystempath(folder, name, full) != 0)
        return;
    // docwindow_seturl records the path in x->url, and that symbol is then given to the web box as
    // its url attribute.
    docwindow_seturl(x, S(full));
    if (x->webbox)
        object_attr_setsym(x->webbox, S("url"), x->url);
}

long docwindow_search_count(void) { return s_search_count; }

void docwindow_search_reset_internal(void)
{
    s_search_count = 0;
    s_support_copied = false;
}
