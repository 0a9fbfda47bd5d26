// The documentation window "docwindow" (in "nobox"): one shared locked patcher window holding a
// web view box that shows a documentation page, with a search field above it unless the
// documentation is shown dynamically. `nox` makes it by name for "showdoc", "opendoc" and the
// documentation menu. Also here: the window styles (one remembered rectangle per view kind, kept
// as preferences), the related-page lists of the documentation folders and the search page
// written from the file database. Main thread only.
#ifndef NOX_JPATCHERLIB_BROWSERS_DOCS_DOCWINDOW_H
#define NOX_JPATCHERLIB_BROWSERS_DOCS_DOCWINDOW_H

#include <functional>
#include <string>
#include <vector>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "core/kernel/linklist.h"

struct _sysfile;

struct t_docwindow {
    t_object ob;
    t_object *patcher;   // the window's patcher, owned by the window
    t_object *view;      // the patcher's view (attribute "view")
    t_object *webbox;    // the "jweb" box showing the page
    t_symbol *url;       // the URL last set by docwindow_seturl
    t_symbol *kind;      // view kind; null stands for "document"
    t_rect rect;         // the window's rectangle as last laid out
    t_object *searchbox; // the "searchentry" box; null when documentation is dynamic
};

// One style per view kind: the rectangle new windows of the kind use, the kind's stored
// rectangle (the preference value) and the background colour.
struct t_docstyle {
    t_object ob;
    t_symbol *kind;
    t_rect rect;
    t_rect *stored;
    double color[4];
};

// ---- the window ----
void docwindow_initclass(void);
t_docwindow *docwindow_new(t_symbol *document, t_symbol *kind, t_ptr_int newwindow);
void docwindow_free(t_docwindow *x);
void docwindow_seturl(t_docwindow *x, t_symbol *s);
void docwindow_updatestyle(t_docwindow *x);
void docwindow_makerect(t_docwindow *x, t_rect *r);
void docwindow_getcolor(t_docwindow *x, double *color);
void docwindow_makepatcher(t_docwindow *x);
void docwindow_makewebviewer(t_docwindow *x, t_symbol *url);
void docwindow_makepatcherview(t_docwindow *x);
void docwindow_resize(t_docwindow *x);
void docwindow_qlookup_init(void);
t_noxerr docwindow_attr_getrect(t_object *prefs, t_object *attr, long *ac, t_atom **av);
t_noxerr docwindow_attr_setrect(t_object *prefs, t_object *attr, long ac, t_atom *av);
void docwindow_nameload(const char *filename);
void docwindow_cleanup(void);
void docwindow_calcwebrect(t_docwindow *x, t_rect *r);
void docwindow_calcmessagerect(t_docwindow *x, t_rect *r);

t_docstyle *docstyle_new(t_symbol *kind, t_rect *stored, const double *color);
void docstyle_free(t_docstyle *x);
void docstyle_updaterect(t_docstyle *x);

// The shared window, or null (tests).
t_docwindow *docwindow_shared(void);
// The stored rectangle of a view kind ("document" for null, the empty symbol and unknown kinds
// other than those of the table answer the search rectangle, as saving does).
t_rect *docwindow_storedrect(t_symbol *kind);
// The style of a kind (the default style when it has none).
t_docstyle *docwindow_style(t_symbol *kind);
// The host of the online documentation that "browser_web" opens.
const char *docwindow_dochost(void);
// Forgets the lookup file, the once-only preference reading and the search count, and puts the
// stored rectangles back to their defaults (tests).
void docwindow_reset_internal(void);

// ---- related pages ----

struct t_docwindow_relateditem {
    t_symbol *name;    // the page file name without its suffix
    t_symbol *title;   // or null
    t_symbol *patcher; // the patcher to open, or null
};

struct t_docwindow_relatedlist {
    t_linklist *items; // t_docwindow_relateditem, memory blocks the list frees
    t_symbol *suffix;
    char haspatchernames;
    long refkind;
};

void docwindow_buildrelated(const char *folder, const char *suffix, const char *subfolder, const char *titletag,
                            const char *patchertag, long refkind);
// Builds the lists of every documentation folder (the window's class set-up calls it).
void docwindow_buildrelated_all(void);
// Frees every list (tests).
void docwindow_related_free_internal(void);
// The list filed under a key, or null.
t_docwindow_relatedlist *docwindow_related_lookup(t_symbol *key);
long docwindow_related_exists(void);
long getxmlkeystr(const char *text, const char *tag, char *out, char *isprivate);
t_symbol *docwindow_related_parsekey(const char *url);
long docwindow_related_sort(void *a, void *b);
long docwindow_related_match(void *item, void *text);
void docwindow_related(t_docwindow *x);

// ---- the search page ----

// One record of a search result: name, file name and (not for help patchers) content.
struct t_docwindow_record {
    std::string name;
    std::string filename;
    std::string content;
};

// The four results of a search, in the page's order: vignettes, tutorials, reference pages,
// help patchers.
struct t_docwindow_results {
    std::vector<t_docwindow_record> sections[4];
};

// Answers the URL of a record's file, false to skip the record.
using t_docwindow_locator = std::function<bool(const std::string &filename, std::string &url)>;

// The longest search text, in bytes (cut at a character boundary).
constexpr size_t DOCWINDOW_SEARCH_MAXBYTES = 1023;

// Runs the four queries for the text into results: 0, or non-zero when the file database is
// missing or a statement failed.
long docwindow_search_query(const char *text, t_docwindow_results *results);
// The lines of the search page for the text and the results.
void docwindow_pagelines(const char *text, const t_docwindow_results &results, const t_docwindow_locator &locate,
                         std::vector<std::string> &lines);
// The snippet line's XHTML for one record's content (text escaped, the first match marked).
std::string docwindow_snippet(const std::string &content, const std::string &text);
// The text made safe for XHTML: well-formed UTF-8 (bad bytes become U+FFFD), no control
// characters XML forbids, markup characters as entities.
std::string docwindow_xmlescape(const std::string &text);
void docwindow_generate_result_page(t_docwindow *x, t_symbol *text);
// The lines of one result list (records whose file is not located are skipped).
void docwindow_writeresults(std::vector<std::string> &lines, const std::vector<t_docwindow_record> &records,
                            const char *text, const t_docwindow_locator &locate);
void docwindow_writeline(struct _sysfile *f, long *length, const char *text);
// Pages written in this process.
long docwindow_search_count(void);
// Starts the count again and forgets that the support files were copied (tests).
void docwindow_search_reset_internal(void);

#endif
