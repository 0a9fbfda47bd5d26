// What the object explorer lists and what it says about the selected item: the six tags and their
// buttons, tag clicks, the filter function and the examples rule of the Patchers tag, the query and
// category menus, the item count, the details text and the details pane's links.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/files/fileformat.h"
#include "core/files/filedialog.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/registry.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/refpages/refpage.h"
#include "core/sched/defer.h"
#include "core/shell/jclue.h"
#include "jpatcherlib/browsers/explorer/explorer_internal.h"
#include "jpatcherlib/browsers/lists/browserlists.h"
#include "jpatcherlib/browsers/objdata.h"
#include "jpatcherlib/browsers/querykind.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jpopupmenu.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

// Turns any function pointer into the kernel's `method` type by way of a plain function pointer,
// so that it can be registered or deferred; the receiver still calls it with its own argument
// list, so each function passed here must match that list.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }
t_symbol *S(const char *s) { return gensym(s); }

// Used for the bold tag measurement and both popup menus; it should stay equal to the "@fontsize
// 11.6" written into the tag button text, or the measured tag widths stop fitting the drawn
// labels.
constexpr double kFontSize = 11.6;
constexpr long kShiftModifier = 2;
const char *const kArrow = "\xE2\x96\xBC"; // the down-pointing triangle of the menu buttons

// A null symbol, the nothing symbol, a null name or a zero-length name all count as empty.
bool empty(t_symbol *s) { return !s || s == _sym_nothing || !s->name || !s->name[0]; }

struct Tag {
    t_symbol *label;
    t_explorer_tagfilter filter;
};
// The tag table is shared by every explorer and filled by explorer_inittags; until then s_tagcount
// is 0, so explorer_filtermethod accepts no item.
Tag s_tags[EXPLORER_TAGCOUNT];
long s_tagcount = 0;
// The query kinds are built on first use by explorer_initquery and shared by every explorer;
// s_classinfo stays null unless a lookup is installed, and null sends lookups to the kernel.
t_linklist *s_querylist = nullptr;
t_explorer_classinfo_fn s_classinfo = nullptr;

// The examples rule's cache: name → 1 when the file lies in the examples or docs folder. Built on
// first use and never refreshed while the program runs.
struct ExamplesCache {
    // Set before the two folders are looked up, so a folder that is not found is not searched for
    // again; its path stays empty and then never matches.
    bool made = false;
    std::string examples, docs;
    // Keyed by symbol pointer, so one interned name maps to one entry; answers of 0, including
    // names whose file is not found, are cached too.
    std::unordered_map<t_symbol *, long> answers;
};
ExamplesCache &examples_cache()
{
    static ExamplesCache c;
    return c;
}

// Each filter tests the item's flag bits. All passes everything, UI Objects needs bit 1, VOG needs
// bit 8, Quiver needs bit 16, and Nox passes only when none of 2, 8 or 16 is set. For example,
// flags 9 pass All, UI Objects and VOG, but not Nox.
long explorer_all_tagfilter(t_explorer *, t_symbol *, t_symbol *, long) { return 1; }
long explorer_uiobjects_tagfilter(t_explorer *, t_symbol *, t_symbol *, long flags) { return flags & 1 ? 1 : 0; }
long explorer_nox_tagfilter(t_explorer *, t_symbol *, t_symbol *, long flags) { return flags & (2 | 8 | 16) ? 0 : 1; }
long explorer_vog_tagfilter(t_explorer *, t_symbol *, t_symbol *, long flags) { return flags & 8 ? 1 : 0; }
long explorer_quiver_tagfilter(t_explorer *, t_symbol *, t_symbol *, long flags) { return flags & 16 ? 1 : 0; }

// Answers the full path of the named folder on the search path, or an empty string when the folder
// is missing or its path cannot be converted.
std::string folderpath(const char *name)
{
    short id = 0;
    char full[MAX_PATH_CHARS] = "";
    if (path_sysnameinpath(name, &id) && path_topathname(id, "", full) == 0)
        return full;
    return "";
}

bool startswith(const char *path, const std::string &folder)
{
    // A plain byte-prefix comparison; an empty folder never matches anything.
    return !folder.empty() && std::strncmp(path, folder.c_str(), folder.size()) == 0;
}

long in_examples(t_symbol *name)
{
    ExamplesCache &c = examples_cache();
    if (!c.made) {
        c.made = true;
        c.examples = folderpath("examples");
        c.docs = folderpath("docs");
    }
    if (auto it = c.answers.find(name); it != c.answers.end())
        return it->second;
    long answer = 0;
    char file[MAX_PATH_CHARS] = "";
    // The name is copied into a buffer because the lookup may rewrite it. A name as long as the
    // buffer or longer is not looked up and is cached as 0.
    std::snprintf(file, sizeof file, "%s", name->name);
    // A four-character file type code; it is the only type passed to the lookup, with a count of
    // 1.
    const uint32_t json = ('J' << 24) | ('S' << 16) | ('O' << 8) | 'N';
    short path = 0;
    uint32_t type = 0;
    if (std::strlen(name->name) < sizeof file && locatefile_extended(file, &path, &type, &json, 1) == 0) {
        char full[MAX_PATH_CHARS] = "";
        // The answer is 1 only when the located file's full path begins with the examples path or
        // the docs path.
        if (path_topathname(path, file, full) == 0)
            answer = startswith(full, c.examples) || startswith(full, c.docs) ? 1 : 0;
    }
    c.answers[name] = answer;
    return answer;
}

long explorer_patchers_tagfilter(t_explorer *, t_symbol *name, t_symbol *, long flags)
{
    // Only items whose flags carry OBJDATA_FLAG_QUERY count here. With listexamples on, every such
    // item passes; otherwise only names not found under the examples or docs folders pass, and a
    // null name fails.
    if (!(flags & OBJDATA_FLAG_QUERY))
        return 0;
    if (explorer_settings().listexamples)
        return 1;
    return name && in_examples(name) == 0 ? 1 : 0;
}

// Answers an empty string for a null symbol or a null name, so the concatenations that use it
// never meet a null pointer.
std::string labeltext(t_symbol *s) { return s && s->name ? s->name : ""; }

// The query tag's text: the query label, a blank and the arrow.
std::string querytagtext(t_explorer *x) { return labeltext(x->querylabel) + " " + kArrow; }

double boldwidth(const char *text)
{
    // A bold font is created and destroyed on every call, measured at kFontSize in the system
    // font; only the width is used.
    t_jfont *bold = jfont_create(explorer_systemfontname()->name, 0, 1, kFontSize);
    double w = 0., h = 0.;
    jfont_text_measure(bold, text, &w, &h);
    jfont_destroy(bold);
    return w;
}

// Adapts explorer_updatetextbuttontags to the argument list that defer_low calls.
void explorer_updatetextbuttontags_cb(t_explorer *x, t_symbol *, short, t_atom *) { explorer_updatetextbuttontags(x); }

void explorer_querymenu_cb(t_explorer *x, t_symbol *, short, t_atom *)
{
    // The timer has already fired, so the field is cleared first; otherwise
    // explorer_cancelquerymenu would purge it a second time.
    x->querymenutimer = nullptr;
    explorer_querymenu(x);
}

// The screen point of a box's bottom-left corner in the explorer's view.
t_pt bottomleft(t_explorer *x, t_object *box)
{
    t_rect r = {0., 0., 0., 0.};
    jbox_get_patching_rect(box, &r);
    t_pt pt = {0., 0.};
    // With no view the point stays at (0, 0).
    if (x->view)
        patcherview_canvas_to_screen(x->view, r.x, r.y + r.height, &pt.x, &pt.y);
    return pt;
}

// The pane emptied, then the text put in front of it.
void writedetails(t_explorer *x, const std::string &text)
{
    if (!x->details)
        return;
    if (!x->detailsprepared)
        explorer_preparedetails(x);
    // "set" with no arguments empties the pane; "prepend2" then places the text, so the pane ends
    // up holding only this text.
    typedmess(x->details, S("set"), 0, nullptr);
    object_method(x->details, S("prepend2"), text.c_str());
}

std::string escaped(t_explorer *x, const char *text)
{
    // The pane escapes the text; a null text is escaped as "", and a null answer becomes "". Every
    // caller has checked x->details first.
    auto *e = static_cast<const char *>(object_method(x->details, S("escapedtext"), text ? text : ""));
    return e ? e : "";
}

void sendparsed(t_object *box, const char *message, const char *text)
{
    long ac = 0;
    t_atom *av = nullptr;
    // The atom array is freed whether or not the parse succeeded; the message is sent only on
    // success with atoms.
    if (atom_setparse(&ac, &av, text) == NOX_ERR_NONE && av)
        typedmess(box, S(message), ac, av);
    if (av)
        sysmem_freeptr(av);
}

} // namespace

// ---- tags ----

void explorer_inittags(void)
{
    // The order is the index used everywhere else. Index 0, All, makes explorer_settagstate
    // exclusive, and index 5, Patchers, is EXPLORER_QUERYTAG, whose button shows the query label
    // instead of this label.
    const Tag tags[EXPLORER_TAGCOUNT] = {
        {gensym_tr("All"), explorer_all_tagfilter},       {gensym_tr("UI Objects"), explorer_uiobjects_tagfilter},
        {gensym_tr("Nox"), explorer_nox_tagfilter},       {gensym_tr("VOG"), explorer_vog_tagfilter},
        {gensym_tr("Quiver"), explorer_quiver_tagfilter}, {gensym_tr("Patchers"), explorer_patchers_tagfilter},
    };
    for (int i = 0; i < EXPLORER_TAGCOUNT; i++)
        s_tags[i] = tags[i];
    s_tagcount = EXPLORER_TAGCOUNT;
}

long explorer_tagcount(void) { return s_tagcount; }

// Out-of-range indexes answer null.
t_symbol *explorer_taglabel(long index) { return index >= 0 && index < s_tagcount ? s_tags[index].label : nullptr; }

t_linklist *explorer_querylist(void) { return s_querylist; }

void explorer_initquery(t_explorer *x)
{
    // The shared list is built once; every explorer starts on its first kind and that kind's
    // label, or on null for both when the list is empty.
    if (!s_querylist)
        querykind_init(&s_querylist);
    x->query = s_querylist && linklist_getsize(s_querylist) > 0
                   ? static_cast<t_object *>(linklist_getindex(s_querylist, 0))
                   : nullptr;
    x->querylabel = nullptr;
    if (x->query)
        object_method(x->query, S("getlabel"), &x->querylabel);
}

void explorer_forgetquerylist_internal(void)
{
    if (s_querylist)
        object_free(s_querylist);
    s_querylist = nullptr;
}

// Each tag becomes a textbutton box, made 1 by 1 at -100, -100, showing the same text on and off.
// The query tag's text is quoted by hand because it holds a blank and the arrow. Attaching
// registers the explorer for the box's notifications, which is how mouse-ups on tag buttons reach
// explorer_tagclick.
void explorer_maketextbuttontags(t_explorer *x)
{
    const std::string font = explorer_quotedfont();
    const std::string annotation = mayquote(str_tr("Show objects matching description"));
    for (long i = 0; i < s_tagcount; i++) {
        const std::string t = i == EXPLORER_QUERYTAG ? "\"" + querytagtext(x) + "\"" : mayquote(s_tags[i].label->name);
        const std::string text = "@noxclass textbutton @mode 1 @patching_rect -100 -100 1 1 @border 0 @fontsize 11.6 "
                                 "@fontname " + font + " @fontface bold @text " + t + " @texton " + t +
                                 "\t\t\t\t\t\t\t\t\t\t\t\t    @textcolor 0.35 0.35 0.35 1. @annotation " + annotation;
        // When a box cannot be made, its slot stays null; every other tag function skips null
        // slots.
        x->tagbuttons[i] = explorer_makebox(x, text);
        if (x->tagbuttons[i])
            object_attach_byptr_register(x, x->tagbuttons[i], _sym_box);
    }
}

void explorer_updatetextbuttontags(t_explorer *x)
{
    for (long i = 0; i < s_tagcount; i++)
        if (t_object *b = x->tagbuttons[i]) {
            // Copies the explorer's tag state into each button's "state" attribute, then redraws
            // the button.
            object_attr_setlong(b, S("state"), x->tagstates[i]);
            jbox_redraw(reinterpret_cast<t_jbox *>(b));
        }
}

void explorer_settagstate(t_explorer *x, long index, long exclusive)
{
    // Turns a tag on and never off. Turning on All, or any exclusive turn-on, clears the rest. For
    // example, from {0,1,0,0,0,0}, a shift-click on 3 gives {0,1,0,1,0,0}, a plain click on 3
    // gives {0,0,0,1,0,0}, and a shift-click on 0 gives {1,0,0,0,0,0}.
    if (index < 0 || index >= s_tagcount || index >= EXPLORER_TAGCOUNT)
        return;
    x->tagstates[index] = 1;
    if (exclusive || index == 0)
        for (long i = 0; i < s_tagcount && i < EXPLORER_TAGCOUNT; i++)
            if (i != index)
                x->tagstates[i] = 0;
}

void explorer_cleartextbuttontags(t_explorer *x)
{
    // All six slots are detached and nulled, whatever s_tagcount is.
    for (long i = 0; i < EXPLORER_TAGCOUNT; i++) {
        if (x->tagbuttons[i])
            object_detach_byptr(x, x->tagbuttons[i]);
        x->tagbuttons[i] = nullptr;
    }
}

void explorer_cleartagstate(t_explorer *x)
{
    for (long i = 0; i < EXPLORER_TAGCOUNT; i++)
        x->tagstates[i] = 0;
}

long explorer_textbuttontagindex(t_explorer *x, t_object *box)
{
    // Answers -1 for a null box or for a box that is not a tag button.
    for (long i = 0; box && i < s_tagcount; i++)
        if (x->tagbuttons[i] == box)
            return i;
    return -1;
}

double explorer_tagwidth(t_explorer *x, long index)
{
    t_object *b = index >= 0 && index < s_tagcount ? x->tagbuttons[index] : nullptr;
    t_symbol *text = b ? object_attr_getsym(b, S("text")) : nullptr;
    // The bold width of the button's current text plus 14; a missing button measures as an empty
    // text, so it answers 14.
    return boldwidth(text && text->name ? text->name : "") + 14.;
}

void explorer_updatequerytaglabel(t_explorer *x)
{
    t_object *b = x->tagbuttons[EXPLORER_QUERYTAG];
    if (!b)
        return;
    // Both text and texton are set, so the label reads the same on and off. The width is measured
    // only after the new text is stored, because explorer_tagwidth reads the button's text
    // attribute.
    t_symbol *text = S(querytagtext(x).c_str());
    object_attr_setsym(b, S("text"), text);
    object_attr_setsym(b, S("texton"), text);
    t_rect r = {0., 0., 0., 0.};
    jbox_get_patching_rect(b, &r);
    r.width = explorer_tagwidth(x, EXPLORER_QUERYTAG);
    jbox_set_patching_rect(b, &r);
}

void explorer_tagclick(t_explorer *x, t_object *button)
{
    const long i = explorer_textbuttontagindex(x, button);
    // Clearing the pending flag stops an armed query menu from opening after the click, even if
    // its timer has already fired; then the timer is dropped.
    x->querymenupending = 0;
    explorer_cancelquerymenu(x);
    if (i < 0)
        return;
    const bool shift = (jkeyboard_getcurrentmodifiers_realtime() & kShiftModifier) != 0;
    // Shift adds a tag to those already on; a plain click leaves only the clicked tag on.
    explorer_settagstate(x, i, shift ? 0 : 1);
    // Button redraws are deferred, but the list is filtered at once.
    defer_low(x, M(explorer_updatetextbuttontags_cb), nullptr, 0, nullptr);
    explorer_refilter(x);
}

// ---- filtering ----

void explorer_refilter(t_explorer *x)
{
    if (x->content) {
        // OBJDATA_FLAG_QUERY is passed only while the query tag is on, with this explorer as
        // userdata and the address of its current query.
        const t_ptr_int flags = x->tagstates[EXPLORER_QUERYTAG] ? OBJDATA_FLAG_QUERY : 0;
        object_method(x->content, S("performfilter"), M(explorer_filtermethod), x, flags, static_cast<t_ptr_int>(1),
                      &x->query);
    }
    // The count is updated even when there is no content, and then it reads 0.
    explorer_updateitemcount(x);
}

long explorer_filtermethod(void *userdata, t_symbol *name, t_symbol *digest, long flags, t_symbol *)
{
    auto *x = static_cast<t_explorer *>(userdata);
    if (!x || !name)
        return 0;
    bool accepted = false;
    // An item passes when any tag that is on accepts it.
    for (long i = 0; i < s_tagcount && !accepted; i++)
        if (x->tagstates[i] && s_tags[i].filter(x, name, digest, flags))
            accepted = true;
    if (!accepted)
        return 0;
    // With search text present, a match on the name passes the item; otherwise the digest is
    // tried, with the last argument set to 0 instead of 1.
    if (!empty(x->searchtext)) {
        if (obc_searchtext(name->name, x->searchtext->name, 1))
            return 1;
        return digest && digest->name && obc_searchtext(digest->name, x->searchtext->name, 0) ? 1 : 0;
    }
    return 1;
}

void explorer_option_listexamples(t_explorer *x)
{
    // The setting is class-wide, so it flips for every explorer, but only this explorer is
    // filtered again.
    explorer_settings().listexamples = !explorer_settings().listexamples;
    explorer_refilter(x);
}

// A fresh cache clears `made`, so both folders are looked up again on next use.
void explorer_forgetexamples_internal(void) { examples_cache() = ExamplesCache(); }

// ---- menus ----

void explorer_armquerymenu(t_explorer *x)
{
    // The menu opens 400 ms later only if the pending flag is still set when the timer fires;
    // arming again restarts the wait.
    x->querymenupending = 1;
    explorer_cancelquerymenu(x);
    x->querymenutimer = schedule_defer(x, M(explorer_querymenu_cb), 400, nullptr, 0, nullptr);
}

void explorer_cancelquerymenu(t_explorer *x)
{
    // When no timer waits, the call only sets the field to null.
    if (x->querymenutimer)
        schedule_purgefree(x->querymenutimer);
    x->querymenutimer = nullptr;
}

void explorer_querymenu(t_explorer *x)
{
    if (!x->querymenupending)
        return;
    // The pending request is used up before anything else, so one arming opens at most one menu.
    x->querymenupending = 0;
    const long n = s_querylist ? static_cast<long>(linklist_getsize(s_querylist)) : 0;
    if (n == 0 || !x->tagbuttons[EXPLORER_QUERYTAG])
        return;
    t_jpopupmenu *menu = jpopupmenu_create();
    jpopupmenu_setstandardstyle(menu, 1, 0, kFontSize);
    int current = 0;
    // Menu ids are list index plus 1. The kind whose label symbol equals the current label is
    // checked and preselected; for example, with three kinds and the second current, `current` is
    // 2, and choosing id 3 selects list index 2.
    for (long i = 0; i < n; i++) {
        auto *kind = static_cast<t_object *>(linklist_getindex(s_querylist, i));
        t_symbol *label = nullptr;
        object_method(kind, S("getlabel"), &label);
        const bool checked = label && label == x->querylabel;
        if (checked)
            current = static_cast<int>(i + 1);
        jpopupmenu_additem(menu, static_cast<int>(i + 1), label && label->name ? label->name : "", nullptr,
                           checked ? 1 : 0, 0, nullptr);
    }
    // The flag is held up only while the popup is open.
    x->querymenushowing = 1;
    const int chosen = jpopupmenu_popup(menu, bottomleft(x, x->tagbuttons[EXPLORER_QUERYTAG]), current);
    x->querymenushowing = 0;
    // A valid choice switches the query, relabels and resizes the query button, turns on the query
    // tag exclusively, redraws the buttons and filters again.
    if (chosen >= 1 && chosen <= n) {
        x->query = static_cast<t_object *>(linklist_getindex(s_querylist, chosen - 1));
        t_symbol *label = nullptr;
        object_method(x->query, S("getlabel"), &label);
        x->querylabel = label;
        explorer_updatequerytaglabel(x);
        explorer_settagstate(x, EXPLORER_QUERYTAG, 1);
        explorer_updatetextbuttontags(x);
        explorer_refilter(x);
    }
    jpopupmenu_destroy(menu);
}

void explorer_categorymenu(t_explorer *x)
{
    // This refuses to open a second menu while one is showing. The names array belongs to the
    // caller and is freed on every path.
    if (x->categorymenushowing || !x->content)
        return;
    long count = 0;
    t_symbol **names = nullptr;
    object_method(x->content, S("getcategories"), &count, &names);
    if (count <= 0 || !names) {
        if (names)
            sysmem_freeptr(names);
        return;
    }
    t_jpopupmenu *menu = jpopupmenu_create();
    jpopupmenu_setstandardstyle(menu, 1, 0, kFontSize);
    jpopupmenu_additem(menu, 1, str_tr("Show All"), nullptr, 0, 0, nullptr);
    jpopupmenu_addseperator(menu);
    for (long i = 0; i < count; i++)
        jpopupmenu_additem(menu, static_cast<int>(i + 2), names[i] && names[i]->name ? names[i]->name : "", nullptr, 0,
                           0, nullptr);
    x->categorymenushowing = 1;
    const int chosen = jpopupmenu_popup(menu, bottomleft(x, x->categorybutton), 0);
    x->categorymenushowing = 0;
    // The content box may have gone while the menu was up.
    if (x->content) {
        // Id 1, Show All, discloses the nothing symbol; id k+2 discloses names[k].
        if (chosen == 1)
            object_method(x->content, S("disclosecategory"), _sym_nothing);
        else if (chosen >= 2 && chosen - 2 < count)
            object_method(x->content, S("disclosecategory"), names[chosen - 2]);
    }
    sysmem_freeptr(names);
    jpopupmenu_destroy(menu);
}

// ---- the item count ----

void explorer_updateitemcount(t_explorer *x)
{
    // The count comes from the content's "count" answer, or is 0 without content. The label reads,
    // for example, "1 Item" or "3 Items", both translated.
    const long n = x->content ? static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(x->content, S("count"))))
                              : 0;
    if (!x->itemcountlabel)
        return;
    char text[256];
    std::snprintf(text, sizeof text, "%ld %s", n, str_tr(n == 1 ? "Item" : "Items"));
    t_atom a;
    atom_setsym(&a, S(text));
    typedmess(x->itemcountlabel, S("set"), 1, &a);
}

// ---- the details text ----

void explorer_setclassinfo_internal(t_explorer_classinfo_fn fn) { s_classinfo = fn; }

t_dictionary *explorer_classinfo(t_symbol *name)
{
    if (!name)
        return nullptr;
    // An installed lookup replaces the kernel's lookup; a null name answers null without calling
    // either.
    return s_classinfo ? s_classinfo(name) : object_refpage_get_class_info_fromclassname(name);
}

void explorer_preparedetails(t_explorer *x)
{
    if (!x->details)
        return;
    // The pane sends its link clicks back to this explorer as "linkaction", which
    // explorer_linkaction handles. The two element definitions are made once per pane and recorded
    // by detailsprepared.
    object_attr_setobj(x->details, S("listener"), &x->ob);
    object_attr_setsym(x->details, S("listenermessage"), S("linkaction"));
    sendparsed(x->details, "define_element", "o \"object %s\" 1 0 0 1");
    sendparsed(x->details, "define_element", "m \"message %s\" 0 0 1 0");
    x->detailsprepared = 1;
}

void explorer_setdetails(t_explorer *x, t_symbol *name, t_symbol *role)
{
    if (!x->details)
        return;
    // For any role other than "object", a name is shown as a file, or the default text is shown
    // when the name is empty.
    if (role != S("object")) {
        if (empty(name))
            explorer_setdetails_default(x);
        else
            explorer_setdetails_filename(x, name);
        return;
    }
    if (empty(name)) {
        explorer_setdetails_default(x);
        return;
    }
    if (t_dictionary *d = explorer_classinfo(name)) {
        if (!x->detailsprepared)
            explorer_preparedetails(x);
        typedmess(x->details, S("set"), 0, nullptr);
        t_symbol *text = nullptr;
        // description_xml wins; description is read only when description_xml is missing, and when
        // neither exists no text is set.
        if (dictionary_getsym(d, S("description_xml"), &text) != NOX_ERR_NONE &&
            dictionary_getsym(d, S("description"), &text) != NOX_ERR_NONE)
            text = nullptr;
        if (text)
            object_attr_setsym(x->details, S("text"), text);
        const std::string e = escaped(x, name->name);
        std::string head;
        // Only the icon view puts the digest in the heading; a missing digest shows as the nothing
        // symbol's text.
        if (x->viewkind == EXPLORER_VIEW_ICON) {
            t_symbol *digest = nullptr;
            if (dictionary_getsym(d, S("digest"), &digest) != NOX_ERR_NONE || !digest)
                digest = _sym_nothing;
            head = "<b>" + e + "</b>: " + labeltext(digest) + "<br /><br />";
        } else {
            head = "<b>" + e + "</b><br /><br />";
        }
        object_method(x->details, S("prepend2"), head.c_str());
        return;
    }
    // Without class information, "newobj" is described from the Basic category and any other name
    // as a file.
    if (name == S("newobj"))
        explorer_setdetails_objname(x, gensym_tr("Basic"), name);
    else
        explorer_setdetails_filename(x, name);
}

void explorer_setdetails_default(t_explorer *x)
{
    t_symbol *headline = nullptr, *text = nullptr;
    // The default text comes from the "explorer"/"default" clue and needs both a headline and a
    // text; otherwise a fixed heading is shown.
    if (jclue_getmessage(S("explorer"), S("default"), &headline, &text) == 0 && headline && text)
        writedetails(x, "<b>" + labeltext(headline) + "</b><br /><br />" + labeltext(text));
    else
        writedetails(x, "<b>object explorer</b>");
}

void explorer_setdetails_objname(t_explorer *x, t_symbol *category, t_symbol *name)
{
    if (!x->details || !name)
        return;
    t_dictionary *entry = nullptr;
    objdata_getobjectbynameincategory(category, name, &entry);
    t_symbol *digest = nullptr;
    // A missing entry or digest leaves only the bold name.
    if (!entry || dictionary_getsym(entry, S("digest"), &digest) != NOX_ERR_NONE)
        digest = nullptr;
    // The name is escaped: a name holding markup must not break the pane.
    std::string text = "<b>" + escaped(x, name->name) + "</b><br /><br />";
    if (digest)
        text += labeltext(digest);
    writedetails(x, text);
}

void explorer_setdetails_filename(t_explorer *x, t_symbol *name)
{
    if (!x->details || !name)
        return;
    // Names and paths are escaped: one holding markup must not break the pane.
    std::string text = "<b>" + escaped(x, name->name) + "</b><br /><br />";
    // typelist_make fills the patcher file types into this buffer and sets ntypes.
    uint32_t types[32];
    short ntypes = 0;
    typelist_make(types, TYPELIST_PATCHERS, &ntypes);
    char file[MAX_PATH_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    char full[MAX_PATH_CHARS] = "";
    if (std::strlen(name->name) < sizeof file) {
        std::snprintf(file, sizeof file, "%s", name->name);
        // Kind comes from the suffix after the name's last dot and Location from the full path.
        // When the file is not found, or the name does not fit the buffer, only the name is shown.
        if (locatefile_extended(file, &path, &type, types, ntypes) == 0 && path_topathname(path, file, full) == 0) {
            const char *dot = std::strrchr(name->name, '.');
            const char *desc = dot ? fileformat_suffixtodesc(dot) : nullptr;
            text += std::string(str_tr("Kind")) + ":" + escaped(x, desc ? desc : "") + "<br />" + str_tr("Location") +
                    ":" + escaped(x, full);
        }
    }
    writedetails(x, text);
}

void explorer_linkaction(t_explorer *, long ac, t_atom *av)
{
    if (ac < 1 || !av || atom_gettype(av) != atomtype_sym)
        return;
    t_symbol *kind = atom_getsym(av);
    // A "link" calls the refbarwindow class's showdoc directly with the remaining atoms, and does
    // nothing if that class or method is absent. An "object" followed by a symbol opens that
    // class's reference page. Anything else is ignored.
    if (kind == S("link")) {
        t_noxclass *c = class_findbyname(_sym_nobox, S("refbarwindow"));
        method fn = c ? class_method(c, S("showdoc")) : nullptr;
        if (fn)
            reinterpret_cast<void *(*)(void *, long, t_atom *)>(fn)(nullptr, ac - 1, av + 1);
    } else if (kind == S("object") && ac >= 2 && atom_gettype(av + 1) == atomtype_sym) {
        classname_openrefpage(atom_getsym(av + 1)->name);
    }
}
