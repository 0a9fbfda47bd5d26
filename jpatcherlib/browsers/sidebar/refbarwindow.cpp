// The reference sidebar: its class, building its patcher and boxes from box texts, following the
// active window and the tracked view's selection, object pages and the operator list, the
// details, the layout, the history, the commands, the links and opening documents.
#include "jpatcherlib/browsers/sidebar/refbarwindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/refpages/refpage.h"
#include "core/shell/jmenu.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/browsers/sidebar/refbarwindow_internal.h"
#include "jpatcherlib/components/markup.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/windowpatcher.h"

namespace {

// Casts any function to the class system's method type through a plain function pointer, so
// functions with differing signatures can be registered with class_new, class_addmethod and
// class_addcommand.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }
// Interns a C string as a symbol, so each message, attribute and key name used here can be
// compared as a pointer.
t_symbol *S(const char *s) { return gensym(s); }

// Set once by refbarwindow_initclass; refbarwindow_new returns null while it is still null.
t_noxclass *s_refbarwindow_class = nullptr;
// Process-wide: whether sidebars follow selections (reported as a command's state; starts on).
long s_selection_tracking = 1;
// When set, it replaces the reference-page lookup in classinfo_lookup. It is installed by
// refbarwindow_setclassinfo_internal, and null restores the default lookup.
t_refbarwindow_classinfo_fn s_classinfo = nullptr;

// The sidebar patcher's default rectangle (x, y, width, height), also the starting x->rect until
// the layout reads the view's real size.
const t_rect kDefaultRect = {600., 100., 250., 600.};
// The height of the top strip holding the name and search boxes, and of the digest row below it.
constexpr double kStripHeight = 24.;

// The global object bound to the "nox" symbol. It supplies the active window and receives
// "showdoc".
t_object *nox_object() { return _sym_nox ? _sym_nox->thing : nullptr; }

// Null, the empty symbol, a symbol without a name and a zero-length name all count as empty, so
// callers need only this one test.
bool empty(t_symbol *s) { return !s || s == _sym_nothing || !s->name || !s->name[0]; }

// Gives class information for a name in a name space, from the installed hook when set, else from
// the reference pages. A null name returns null before either is asked.
t_dictionary *classinfo_lookup(t_symbol *ns, t_symbol *name)
{
    if (!name)
        return nullptr;
    return s_classinfo ? s_classinfo(ns, name) : object_refpage_get_class_info_fromclassname_ex(ns, name);
}

// A symbol as one atom of box text: quoted, with quotes and backslashes escaped.
std::string quoted(t_symbol *s)
{
    std::string out = "\"";
    // Example: a"b\c becomes "a\"b\\c", which the box text parser reads back as one atom. A null
    // symbol gives "".
    for (const char *p = s && s->name ? s->name : ""; *p; p++) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

// The system font's name as one quoted atom of box text.
std::string fontname()
{
    t_symbol *font = preferences_getsym("system_fontname");
    // Falls back on Arial when the preference is unset or empty.
    return quoted(empty(font) ? S("Arial") : font);
}

// The class name space of the owner: its patcher's "classnamespace", "box" when missing or empty.
t_symbol *owner_namespace(t_refbarwindow *x)
{
    t_object *owner = x->ownerpatcherview;
    auto *patcher = owner ? static_cast<t_object *>(object_attr_getobj(owner, S("patcher"))) : nullptr;
    t_symbol *ns = patcher ? object_attr_getsym(patcher, S("classnamespace")) : nullptr;
    return empty(ns) ? _sym_box : ns;
}

// A name space not read yet (null) counts as the box name space.
bool in_box_namespace(t_refbarwindow *x) { return !x->classnamespace || x->classnamespace == _sym_box; }

// The top strip spans the sidebar's current width at the fixed strip height; the name, search and
// operators boxes are placed from it.
t_rect strip(t_refbarwindow *x) { return {0., 0., x->rect.width, kStripHeight}; }

// This is the operators link's offset within the right third. For width 250, (83.33 - 60) / 2 =
// 11.67; widths under 180 give 0 instead of a negative offset.
double margin(double w) { return std::max((w / 3. - 60.) * 0.5, 0.); }

// The digest row sits 26 below the strip's top, under the 26-high name box.
t_rect digestrect(const t_rect &r) { return {r.x, r.y + 26., r.width, kStripHeight}; }

// Parses the text into atoms and sends them to the box as one message. Nothing is sent when
// parsing fails, and the parsed atoms are freed either way.
void sendparsed(t_object *box, const char *message, const char *text)
{
    long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text) == NOX_ERR_NONE && av)
        typedmess(box, S(message), ac, av);
    if (av)
        sysmem_freeptr(av);
}

// A box made in the sidebar's patcher from its text, or null (reported on the console).
t_object *makebox(t_refbarwindow *x, const std::string &text)
{
    // Without a patcher no box can be made.
    if (!x->patcher)
        return nullptr;
    // Made from the whole text (no formatting buffer to cut a long object name short).
    t_object *b = nullptr;
    // The parsed box dictionary is wrapped under the key "box" in an outer dictionary, and the
    // patcher makes the object from that.
    if (t_dictionary *box = dictionary_fromtext(text.c_str())) {
        t_dictionary *outer = dictionary_new();
        if (outer) {
            dictionary_appenddictionary(outer, S("box"), &box->ob);
            b = newobject_fromdictionary(x->patcher, outer);
            object_free(outer);
        } else {
            // This runs only when the wrapper could not be made, so the parsed dictionary is freed
            // here instead.
            object_free(box);
        }
    }
    // A failure in parsing, wrapping or making posts one console error.
    if (!b)
        object_error(&x->ob, "could not make a box of the sidebar");
    return b;
}

// The caller's field is cleared before the detach and free, so a second call does nothing.
void freebox(t_refbarwindow *x, t_object **box)
{
    if (!*box)
        return;
    t_object *b = *box;
    *box = nullptr;
    object_detach_byptr(x, b);
    object_free(b);
}

// A markup box's text replaced: "text" emptied, then the new text given with "prepend2".
void settext(t_object *box, const std::string &text)
{
    if (!box)
        return;
    object_attr_setsym(box, S("text"), _sym_nothing);
    object_method(box, S("prepend2"), text.c_str());
}

// Sets the sidebar as the box's listener under the given message name. Each name used here is
// registered as a method in refbarwindow_initclass.
void listen(t_object *box, t_refbarwindow *x, const char *message)
{
    object_attr_setobj(box, S("listener"), &x->ob);
    object_attr_setsym(box, S("listenermessage"), S(message));
}

// Digits 6 gives six decimals; any other value gives two. {600, 100, 250, 600} with 2 reads
// "600.00 100.00 250.00 600.00".
std::string fmt_rect(const t_rect &r, int digits)
{
    char text[256];
    std::snprintf(text, sizeof text, digits == 6 ? "%.6f %.6f %.6f %.6f" : "%.2f %.2f %.2f %.2f", r.x, r.y, r.width,
                  r.height);
    return text;
}

// ---- the boxes ----

t_object *namebox(t_refbarwindow *x)
{
    // Each box is made once on first use and reused afterwards; refbarwindow_layout moves it
    // later.
    if (x->namebox)
        return x->namebox;
    // The name takes the left two thirds of the strip, leaving the right third to the search box.
    const t_rect r = {0., 0., 2. * x->rect.width / 3., 26.};
    x->namebox = makebox(x, std::string("@noxclass markup @fontsize 20 @fontname ") + fontname() + " @patching_rect " +
                                fmt_rect(r, 2) + " @border 2 @noviewport 1 @linkcolor 0 0 0 1");
    if (x->namebox) {
        // Defines the markup element "o" with the format "object %s"; linkshowdescription acts
        // only when the first atom it receives is "object".
        sendparsed(x->namebox, "define_element", "o \"object %s\" 1 0 0 0");
        listen(x->namebox, x, "linkshowdescription");
    }
    return x->namebox;
}

t_object *digestbox(t_refbarwindow *x)
{
    if (x->digestbox)
        return x->digestbox;
    // This sits in the digest row and shows the class digest or "operator list".
    x->digestbox = makebox(x, "@noxclass comment @fontsize 11 @fontname " + fontname() + " @patching_rect " +
                                  fmt_rect(digestrect(strip(x)), 2));
    return x->digestbox;
}

// A null text sets the empty symbol and so clears the comment.
void setdigest(t_refbarwindow *x, t_symbol *text)
{
    if (t_object *b = digestbox(x)) {
        t_atom a;
        atom_setsym(&a, text ? text : _sym_nothing);
        typedmess(b, S("set"), 1, &a);
    }
}

void makesearchbox(t_refbarwindow *x, const t_rect &s)
{
    // Made only once; its rectangle is the strip's right third, inset by one unit at top and
    // bottom.
    if (x->searchbox)
        return;
    const t_rect r = {s.x + 2. * s.width / 3., s.y + 1., s.width / 3., s.height - 2.};
    x->searchbox = makebox(x, std::string("@noxclass searchentry @emptytext \"filter\" @patching_rect ") +
                                  fmt_rect(r, 6) + " @fontname " + fontname() +
                                  " @fontsize 11.6 @output_on_keypress 1 @repetitious 1 @deboss 1 @indent 3");
    // A registered attachment, so its "searchtext" notifications reach refbarwindow_notify, which
    // filters the reference list.
    if (x->searchbox)
        object_attach_byptr_register(x, x->searchbox, _sym_box);
}

void makeoperatorslink(t_refbarwindow *x, const t_rect &s)
{
    if (x->operatorslink)
        return;
    // Placed just below the strip in the right third, shifted right by margin.
    const t_rect r = {s.x + 2. * s.width / 3. + margin(s.width), s.y + s.height + 1., s.width / 3., s.height};
    x->operatorslink = makebox(x, "@noxclass markup @fontsize 12.5 @fontname " + fontname() + " @patching_rect " +
                                      fmt_rect(r, 2) + " @border 2 @noviewport 1 @linkcolor 0 0 0 1");
    if (!x->operatorslink)
        return;
    // The "m" element links "operators"; a click arrives as linkshowoperators, which opens the
    // operator list.
    sendparsed(x->operatorslink, "define_element", "m \"operators\" 1 0 1 0");
    listen(x->operatorslink, x, "linkshowoperators");
    settext(x->operatorslink, "<m>operators</m> ");
}

void makedetails(t_refbarwindow *x, const t_rect &s)
{
    const double h = x->rect.height;
    // On first use the details text is made; when it already exists it is refilled from the
    // current class information instead.
    if (!x->details) {
        // For a 600-high sidebar this is y 481 with height 119; refbarwindow_layout later moves it
        // to y 483.
        const t_rect r = {s.x, h - 119., s.width, 119.};
        x->details = makebox(x, "@noxclass markup @fontsize 12.5 @border 8 @fontname " + fontname() +
                                    " @patching_rect " + fmt_rect(r, 2) + " @bgcolor 0.87 0.894 0.917 1.");
        if (x->details) {
            // Clicks on either element reach linkaction, which opens an object page for the
            // "object" form.
            sendparsed(x->details, "define_element", "o \"object %s\" 1 0 0 1");
            sendparsed(x->details, "define_element", "m \"message %s\" 0 0 1 0");
            listen(x->details, x, "linkaction");
        }
    } else if (x->classinfo) {
        refbarwindow_setdetails(x, x->classinfo, x->objectname, 1);
    }
    if (!x->detailspanel) {
        // The panel is one unit wider and taller than the text, so its border frames it.
        const t_rect r = {s.x, h - 118., s.width + 1., 120.};
        x->detailspanel = makebox(x, std::string("@noxclass panel @border 1 @bordercolor 0.5 0.5 0.5 1.0 @rounded 0 "
                                                 "@patching_rect ") +
                                         fmt_rect(r, 2));
    }
}

// The reference list made again for the name (or, with a dictionary, for its categories) below
// the digest box.
void makerefbar(t_refbarwindow *x, t_symbol *name, t_dictionary *d, const t_rect &s, const t_rect &digest)
{
    // The field is cleared and the old list detached before it is freed, so its free notification
    // finds nothing to clear.
    if (x->refbar) {
        t_object *old = x->refbar;
        x->refbar = nullptr;
        object_detach_byptr(x, old);
        object_free(old);
    }
    t_symbol *ns = empty(x->classnamespace) ? _sym_box : x->classnamespace;
    const double top = digest.y + digest.height;
    // The list fills from the digest row down to 120 above the bottom. For height 600, top is 50,
    // so it sits at y 52 with height 430.
    const t_rect r = {s.x, top + 2., s.width, x->rect.height - top - 120.};
    // With a categories dictionary the object name stays empty, and the categories are sent once
    // the box exists.
    x->refbar = makebox(x, "@noxclass refbar @objectname " + quoted(d ? _sym_nothing : name) + " @classnamespace " +
                               quoted(ns) + " @patching_rect " + fmt_rect(r, 2));
    if (!x->refbar)
        return;
    object_attach_byptr_register(x, x->refbar, _sym_box);
    if (d)
        object_method(x->refbar, S("dictionary_categories"), d);
}

// ---- history ----

void record_history(t_refbarwindow *x)
{
    // Records the page being left. An object page is recorded only when its class information was
    // found, the operator list only outside the box name space, and anything else not at all.
    t_symbol *entry = nullptr;
    if (x->objectname && x->classinfo)
        entry = x->objectname;
    else if (x->classnamespace && x->classnamespace != _sym_box)
        entry = S("operators");
    if (!entry)
        return;
    // Going back puts the page being left at the front of the forward list. At B after A, back
    // removes A and pushes B, leaving back [] and forward [B].
    if (x->goingback) {
        linklist_insertindex(x->forwardhistory, entry, 0);
        return;
    }
    linklist_insertindex(x->backhistory, entry, 0);
    // A fresh visit empties the forward list; a forward step keeps it, so repeated forward steps
    // walk through it.
    if (!x->goingforward)
        linklist_clear(x->forwardhistory);
}

// Removes and returns the newest entry at index 0, or null for a missing or empty list.
t_symbol *take_first(t_linklist *list)
{
    if (!list || linklist_getsize(list) == 0)
        return nullptr;
    auto *s = static_cast<t_symbol *>(linklist_getindex(list, 0));
    linklist_chuckindex(list, 0);
    return s;
}

// Replays an entry: "operators" reopens the operator list, and any other symbol reopens that
// object's page.
void step(t_refbarwindow *x, t_symbol *entry)
{
    if (entry == S("operators"))
        refbarwindow_showoperators(x);
    else
        refbarwindow_showobjectandlayout(x, entry);
}

// ---- the operator list ----

void buildoperatorpage(t_refbarwindow *x, t_dictionary *d, bool filter)
{
    // Fills the operator page: name, digest, a list built from the name space's categories, the
    // search box and emptied details. The operators link is freed because it would lead to this
    // same page.
    const t_rect s = strip(x);
    settext(namebox(x), "operators");
    setdigest(x, S("operator list"));
    makerefbar(x, _sym_nothing, d, s, digestrect(s));
    makesearchbox(x, s);
    freebox(x, &x->operatorslink);
    if (!x->details)
        makedetails(x, s);
    if (x->details) {
        typedmess(x->details, S("set"), 0, nullptr);
        object_method(x->details, S("prepend2"), "");
    }
    // With filter set, the list is filtered by the empty symbol. refbarwindow_showoperators asks
    // for this; the first build in refbarwindow_new does not.
    if (filter && x->refbar)
        object_method(x->refbar, S("perform_filter_contains"), _sym_nothing);
}

// The dictionary the symbol of the name space is bound to, or null.
t_dictionary *operators_of(t_symbol *ns)
{
    // Only a name space other than box whose symbol is bound to a dictionary has an operator list;
    // any other bound object gives null.
    if (empty(ns) || ns == _sym_box || !ns->thing)
        return nullptr;
    t_object *o = ns->thing;
    return object_classname(o) == S("dictionary") ? reinterpret_cast<t_dictionary *>(o) : nullptr;
}

// ---- commands ----

long en_help(t_refbarwindow *x, t_symbol *) { return x->refbar && x->classnamespace == _sym_box ? 1 : 0; }
// Back and forward are enabled only while their history lists hold entries.
long en_back(t_refbarwindow *x, t_symbol *) { return linklist_getsize(x->backhistory) > 0 ? 1 : 0; }
long en_fwd(t_refbarwindow *x, t_symbol *) { return linklist_getsize(x->forwardhistory) > 0 ? 1 : 0; }

// Gives "" when no object page is shown, so the help and reference commands always get a C string.
const char *objectname_text(t_refbarwindow *x) { return x->objectname && x->objectname->name ? x->objectname->name : ""; }

long cmd_help(t_refbarwindow *x, t_symbol *, long, t_atom *, t_atom *)
{
    classname_openhelp(objectname_text(x));
    return 0;
}
long cmd_ref(t_refbarwindow *x, t_symbol *, long, t_atom *, t_atom *)
{
    classname_openrefpage(objectname_text(x));
    return 0;
}
long cmd_back(t_refbarwindow *x, t_symbol *, long, t_atom *, t_atom *)
{
    refbarwindow_back(x);
    return 0;
}
long cmd_fwd(t_refbarwindow *x, t_symbol *, long, t_atom *, t_atom *)
{
    refbarwindow_forward(x);
    return 0;
}

// ---- messages ----

void *refbarwindow_updatecommand(t_refbarwindow *x, t_symbol *command, t_ptr_int *handled)
{
    if (handled)
        *handled = 1;
    // Marks the command handled and returns its enabled state carried in the pointer-sized return
    // value; a null command gives 0.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(command ? object_commandenabled(x, command) : 0));
}

void *refbarwindow_linkaction(t_refbarwindow *x, long ac, t_atom *av)
{
    // The first atom selects the action; no atoms or a non-symbol first atom do nothing.
    if (ac < 1 || !av || atom_gettype(av) != atomtype_sym)
        return nullptr;
    t_symbol *kind = atom_getsym(av);
    // "object <name>" opens that object's page and lays it out. "link ..." passes the remaining
    // atoms, as type and name pairs, to refbarwindow_showdoc.
    if (kind == S("object") && ac >= 2 && atom_gettype(av + 1) == atomtype_sym)
        refbarwindow_showobjectandlayout(x, atom_getsym(av + 1));
    else if (kind == S("link"))
        refbarwindow_showdoc(x, ac - 1, av + 1);
    return nullptr;
}

void *refbarwindow_linkshowdescription(t_refbarwindow *x, long ac, t_atom *av)
{
    // A click on the name box's object link restores the current class's description in the
    // details; nothing happens without a details box or class information.
    if (ac >= 1 && av && atom_gettype(av) == atomtype_sym && atom_getsym(av) == S("object") && x->details &&
        x->classinfo)
        refbarwindow_setdetails(x, x->classinfo, x->objectname, 1);
    return nullptr;
}

void *refbarwindow_linkshowoperators(t_refbarwindow *x, long ac, t_atom *av)
{
    if (ac >= 1 && av && atom_gettype(av) == atomtype_sym && atom_getsym(av) == S("operators"))
        refbarwindow_showoperators(x);
    return nullptr;
}

void *refbarwindow_showdoc_method(t_refbarwindow *x, long ac, t_atom *av)
{
    refbarwindow_showdoc(x, ac, av);
    return nullptr;
}

void *refbarwindow_makepatcherview_method(t_refbarwindow *x, long flag)
{
    return refbarwindow_makepatcherview(x, flag);
}

// A reference list row chosen: its category key and item name.
void selecteditem(t_refbarwindow *x)
{
    long ac = 0;
    t_atom *av = nullptr;
    // The attribute must hold at least a category key and an item; anything else is freed and
    // ignored.
    if (object_attr_getvalueof(x->refbar, S("selecteditem"), &ac, &av) != NOX_ERR_NONE || ac < 2 || !av) {
        if (av)
            sysmem_freeptr(av);
        return;
    }
    t_symbol *key = atom_getsym(av);
    t_symbol *item = atom_getsym(av + 1);
    // Both symbols are read before the atoms are freed.
    sysmem_freeptr(av);
    if (empty(item))
        return;
    // Without class information the list is the operator list. In the box name space nothing is
    // shown; elsewhere the item is looked up as a class of that name space.
    if (!x->classinfo) {
        if (in_box_namespace(x))
            return;
        if (t_dictionary *info = classinfo_lookup(x->classnamespace, item))
            refbarwindow_setdetails(x, info, item, 1);
        return;
    }
    t_dictionary *category = nullptr;
    if (empty(key) || dictionary_getdictionary(x->classinfo, key, reinterpret_cast<t_object **>(&category)) !=
                          NOX_ERR_NONE ||
        !category)
        return;
    // See-also rows name other classes, looked up in the list's own name space. When none is
    // found, a notice is shown instead.
    if (key == S("seealsos")) {
        if (!dictionary_hasentry(category, item))
            return;
        t_symbol *ns = x->refbar ? object_attr_getsym(x->refbar, S("classnamespace")) : nullptr;
        if (t_dictionary *info = classinfo_lookup(empty(ns) ? _sym_box : ns, item)) {
            refbarwindow_setdetails(x, info, item, 1);
        } else if (x->details) {
            // The notice built to its full length: a long name is never cut short.
            std::string notice = str_tr("<b>%s</b><br />Double-click to view the document");
            // The translated notice's %s is replaced once by the whole item name; a translation
            // without %s is shown unchanged.
            const size_t at = notice.find("%s");
            if (at != std::string::npos)
                notice.replace(at, 2, item->name);
            object_attr_setsym(x->details, S("text"), S(notice.c_str()));
        }
        return;
    }
    // Any other category holds one dictionary per item; its details get a bold header (objectkind
    // 0) instead of an object link.
    t_dictionary *entry = nullptr;
    if (dictionary_getdictionary(category, item, reinterpret_cast<t_object **>(&entry)) == NOX_ERR_NONE && entry)
        refbarwindow_setdetails(x, entry, item, 0);
}

// The sidebar listens to its owner (so that an owner freed first is forgotten) and to the tracked
// view; one attachment serves both when the tracked view is the owner.
void unfollow(t_refbarwindow *x)
{
    // Only a tracked view other than the owner is detached. Detaching the owner here would also
    // end the attachment that reports the owner's free.
    if (x->trackedview && x->trackedview != x->ownerpatcherview)
        object_detach_byptr(x, x->trackedview);
    x->trackedview = nullptr;
}

void follow(t_refbarwindow *x, t_object *view)
{
    unfollow(x);
    x->trackedview = view;
    // Attached in nobox, so its selectedboxes changes and drag messages reach refbarwindow_notify.
    if (view && view != x->ownerpatcherview)
        object_attach_byptr_register(x, view, _sym_nobox);
}

// Stops listening to the patcher and everything in it, and forgets them.
void detach_all(t_refbarwindow *x)
{
    // This only detaches. Every field except trackedview and globalreceiver keeps its pointer, so
    // callers clear or free them afterwards.
    for (t_object **o : {&x->patcher, &x->view, &x->searchbox, &x->refbar})
        if (*o)
            object_detach_byptr(x, *o);
    unfollow(x);
    if (x->ownerpatcherview)
        object_detach_byptr(x, x->ownerpatcherview);
    if (x->globalreceiver)
        object_detach_byptr(x, x->globalreceiver);
    x->globalreceiver = nullptr;
}

// An attribute-modified notification carries the attribute object as data; its name comes from
// "getname", and missing data gives null.
t_symbol *attrname(void *data) { return data ? static_cast<t_symbol *>(object_method(data, S("getname"))) : nullptr; }

void *refbarwindow_notify(t_refbarwindow *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    // Notifications without a sender are ignored.
    if (!sender)
        return nullptr;
    if (msg == _sym_free) {
        if (sender == x->patcher) {
            // The patcher is going: let go of it and everything in it, then go too. The patcher is
            // forgotten first, so the sidebar's free does not free it again.
            detach_all(x);
            x->patcher = nullptr;
            x->view = nullptr;
            x->searchbox = x->refbar = x->namebox = x->digestbox = x->detailspanel = x->operatorslink = x->details =
                nullptr;
            object_free(x);
        } else if (sender == x->trackedview || sender == x->ownerpatcherview) {
            // The owner going takes its window with it: the sidebar keeps its page and follows
            // nothing from then on.
            if (sender == x->trackedview)
                unfollow(x);
            if (sender == x->ownerpatcherview) {
                object_detach_byptr(x, x->ownerpatcherview);
                x->ownerpatcherview = nullptr;
                // Without an owner, refbarwindow_followactivewindow returns early for every later
                // window.
                x->holder = nullptr;
            }
        } else if (sender == x->view) {
            // When its view, list, search box or global receiver goes, the sidebar only detaches
            // and forgets it and stays alive.
            object_detach_byptr(x, x->view);
            x->view = nullptr;
        } else if (sender == x->refbar) {
            object_detach_byptr(x, x->refbar);
            x->refbar = nullptr;
        } else if (sender == x->searchbox) {
            object_detach_byptr(x, x->searchbox);
            x->searchbox = nullptr;
        } else if (sender == x->globalreceiver) {
            object_detach_byptr(x, x->globalreceiver);
            x->globalreceiver = nullptr;
        }
        return nullptr;
    }
    if (msg == _sym_attr_modified) {
        t_symbol *name = attrname(data);
        // An active window change may move tracking to the owner's current tab; a change to the
        // view's rect reruns the layout.
        if (sender == x->globalreceiver && name == S("activewindow"))
            refbarwindow_followactivewindow(x, static_cast<t_object *>(object_attr_getobj(x->globalreceiver, S("activewindow"))));
        else if (sender == x->view && name == S("rect"))
            refbarwindow_layout(x);
        else if (sender == x->trackedview && name == S("selectedboxes") && !x->dragging)
            refbarwindow_checkselection(x);
        else if (sender == x->refbar && name == S("selecteditem"))
            selecteditem(x);
        return nullptr;
    }
    if (sender == x->trackedview && msg == S("startdrag")) {
        // startdrag and enddrag from the tracked view set and clear x->dragging, so it holds only
        // between them.
        x->dragging = 1;
    } else if (sender == x->trackedview && msg == S("enddrag")) {
        x->dragging = 0;
        refbarwindow_checkselection(x);
    } else if (sender == x->searchbox && msg == S("searchtext") && x->refbar) {
        auto *text = static_cast<t_symbol *>(data);
        object_method(x->refbar, S("perform_filter_contains"), text ? text : _sym_nothing);
    }
    return nullptr;
}

// Places a box in the sidebar's view; a box not made yet is skipped.
void set_rect(t_refbarwindow *x, t_object *box, const t_rect &r)
{
    if (box)
        jbox_set_rect_for_view(box, x->view, &r);
}

// Made by name with atoms (the drawer's way): object name, an ignored atom, owner view.
void *refbarwindow_new_typed(t_symbol *, long ac, t_atom *av)
{
    // A symbol first atom names the object, the second atom is skipped, and an object third atom
    // becomes the owner.
    t_symbol *name = ac > 0 && av && atom_gettype(av) == atomtype_sym ? atom_getsym(av) : _sym_nothing;
    auto *owner = ac > 2 && av && atom_gettype(av + 2) == atomtype_obj ? static_cast<t_object *>(atom_getobj(av + 2))
                                                                        : nullptr;
    return refbarwindow_new(name, nullptr, owner);
}

} // namespace

// ---- the class ----

void refbarwindow_setclassinfo_internal(t_refbarwindow_classinfo_fn fn) { s_classinfo = fn; }

void refbarwindow_initclass(void)
{
    // Registration happens once; later calls return at once.
    if (s_refbarwindow_class)
        return;
    // The default constructor takes refbarwindow_new's three values as private arguments; "new"
    // with atoms goes through refbarwindow_new_typed.
    t_noxclass *c = class_new("refbarwindow", M(refbarwindow_new), M(refbarwindow_free), sizeof(t_refbarwindow),
                              nullptr, atomtype_private, 0);
    class_addtypedwrapper(c, M(refbarwindow_new_typed), "new", atomtype_gimme, 0);
    class_addmethod(c, M(refbarwindow_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(refbarwindow_updatecommand), "updatecommand", atomtype_private, 0);
    class_addmethod(c, M(refbarwindow_linkaction), "linkaction", atomtype_private, 0);
    class_addmethod(c, M(refbarwindow_linkshowdescription), "linkshowdescription", atomtype_private, 0);
    class_addmethod(c, M(refbarwindow_linkshowoperators), "linkshowoperators", atomtype_private, 0);
    class_addmethod(c, M(refbarwindow_showdoc_method), "showdoc", atomtype_private, 0);
    class_addmethod(c, M(refbarwindow_makepatcherview_method), "makepatcherview", atomtype_private, 0);
    // Help and reference share one enabler: both need a list in the box name space.
    class_addcommand(c, M(cmd_help), M(en_help), nullptr, "refbar_help");
    class_addcommand(c, M(cmd_ref), M(en_help), nullptr, "refbar_ref");
    class_addcommand(c, M(cmd_back), M(en_back), nullptr, "refbar_back");
    class_addcommand(c, M(cmd_fwd), M(en_fwd), nullptr, "refbar_fwd");
    // These attributes read raw fields by offset. No setter is given, so a changed showdetails
    // takes effect at the next layout.
    class_addattr(c, attr_offset_new("view", _sym_object, 0, nullptr, nullptr, offsetof(t_refbarwindow, view)));
    class_addattr(c, attr_offset_new("showdetails", S("char"), 0, nullptr, nullptr,
                                     offsetof(t_refbarwindow, showdetails)));
    class_addattr(c, attr_offset_new("ownerpatcherview", _sym_object, 0, nullptr, nullptr,
                                     offsetof(t_refbarwindow, ownerpatcherview)));
    // Registered in the nobox name space, where it is made by name.
    class_register(_sym_nobox, c);
    s_refbarwindow_class = c;
}

t_refbarwindow *refbarwindow_new(t_symbol *objectname, void *, t_object *owner)
{
    // Null when the class was never initialised.
    if (!s_refbarwindow_class)
        return nullptr;
    t_object *nox = nox_object();
    // The active window is read before the sidebar exists; it is followed at the end of
    // construction.
    auto *active = nox ? static_cast<t_object *>(object_attr_getobj(nox, S("activewindow"))) : nullptr;
    auto *x = static_cast<t_refbarwindow *>(object_alloc(s_refbarwindow_class));
    if (!x)
        return nullptr;
    // Every pointer is cleared before the first possible object_free(x), so refbarwindow_free sees
    // null for each part not yet made.
    x->patcher = x->view = x->refbar = x->globalreceiver = x->trackedview = x->holder = nullptr;
    x->namebox = x->digestbox = x->detailspanel = x->searchbox = x->operatorslink = x->details = nullptr;
    x->dragging = 0;
    x->showdetails = 1;
    x->objectname = nullptr;
    x->classnamespace = nullptr;
    x->classinfo = nullptr;
    x->rect = kDefaultRect;
    // Newest entries come first, since record_history inserts at index 0 and take_first removes
    // index 0.
    x->backhistory = linklist_new();
    x->forwardhistory = linklist_new();
    x->goingback = x->goingforward = 0;
    x->ownerpatcherview = nullptr;
    if (!x->backhistory || !x->forwardhistory) {
        object_free(x);
        return nullptr;
    }
    linklist_flags(x->backhistory, LINKLIST_FLAG_KEEP);
    linklist_flags(x->forwardhistory, LINKLIST_FLAG_KEEP);

    const t_rect r = kDefaultRect;
    // The patcher's rectangle matches kDefaultRect, and it has a light grey background and the
    // toolbar id refbarwindow.
    x->patcher = windowpatcher_new(dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @title Documentation @bgcolor "
                                                      "%.6f %.6f %.6f %.6f @presentation 0 @toolbarid refbarwindow",
                                                      r.x, r.y, r.width, r.height, 0.9, 0.9, 0.9, 1.0),
                                   &x->ob, 0);
    if (!x->patcher) {
        object_error(&x->ob, "could not make the sidebar's patcher");
        object_free(x);
        return nullptr;
    }
    // The owner is listened to at once, so its free notification clears it.
    x->ownerpatcherview = owner;
    if (owner)
        object_attach_byptr_register(x, owner, _sym_nobox);
    // A given object name opens its page. Otherwise, with an owner whose name space is bound to a
    // dictionary, the operator list opens unfiltered.
    if (!empty(objectname)) {
        refbarwindow_showobject(x, objectname);
    } else if (owner) {
        x->classnamespace = owner_namespace(x);
        if (t_dictionary *d = operators_of(x->classnamespace))
            buildoperatorpage(x, d, false);
    }
    // Without an owner, the view is made with flag 1 and the patcher shown. With one, the view is
    // made with flag 0 and the owner's holder window is kept for refbarwindow_followactivewindow.
    if (!owner) {
        refbarwindow_makepatcherview(x, 1);
        object_method(x->patcher, S("vis"));
    } else {
        x->classnamespace = owner_namespace(x);
        refbarwindow_makepatcherview(x, 0);
        // Only an owner that answers getholder gives a holder; otherwise it stays null.
        x->holder = zgetfn(owner, S("getholder")) ? static_cast<t_object *>(object_method(owner, S("getholder")))
                                                  : nullptr;
    }
    // globalreceiver is set only when attaching to the global object succeeded, so its
    // activewindow changes reach refbarwindow_notify.
    if (nox && object_attach_byptr_register(x, nox, _sym_nobox) == NOX_ERR_NONE)
        x->globalreceiver = nox;
    // This tracks nothing unless the window active at creation is the owner's holder.
    refbarwindow_followactivewindow(x, active);
    return x;
}

void refbarwindow_free(t_refbarwindow *x)
{
    // Detached before the patcher goes: its "free" notification must not free the sidebar again.
    t_object *p = x->patcher;
    detach_all(x);
    x->patcher = x->view = nullptr;
    if (p)
        object_free(p);
    // Each history list that was made is freed, even after a construction that stopped halfway.
    if (x->backhistory)
        object_free(x->backhistory);
    if (x->forwardhistory)
        object_free(x->forwardhistory);
    x->backhistory = x->forwardhistory = nullptr;
}

t_object *refbarwindow_makepatcherview(t_refbarwindow *x, long flag)
{
    if (!x->patcher)
        return nullptr;
    // The old view is cleared from the field and detached before its free, so its free
    // notification changes nothing.
    if (t_object *old = x->view) {
        x->view = nullptr;
        object_detach_byptr(x, old);
        object_free(old);
    }
    t_atom a[2];
    atom_setobj(a, x->patcher);
    atom_setsym(a + 1, _sym_nothing);
    // The view is given the patcher and, with a nonzero flag, also the empty symbol.
    auto *v = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), flag ? 2 : 1, a));
    if (!v)
        return nullptr;
    x->view = v;
    // Attached so that its rect changes rerun the layout and its free clears x->view.
    object_attach_byptr_register(x, v, _sym_nobox);
    object_attr_setobj(v, S("owner"), &x->ob);
    return v;
}

void refbarwindow_followactivewindow(t_refbarwindow *x, t_object *window)
{
    // Only a window that answers getassoc yields a view.
    t_object *view = window && zgetfn(window, S("getassoc")) ? static_cast<t_object *>(object_method(window, S("getassoc")))
                                                              : nullptr;
    // Nothing changes when the window shows the sidebar's own view, the sidebar has no owner, the
    // view is already tracked, or the window is not the owner's holder.
    if (view == x->view || !x->ownerpatcherview || view == x->trackedview || window != x->holder)
        return;
    // A view that shows no tabs does not answer "currenttabpatcherview": the owner is then the view
    // whose selection is followed.
    t_object *owner = x->ownerpatcherview;
    t_object *current = zgetfn(owner, S("currenttabpatcherview"))
                            ? static_cast<t_object *>(object_method(owner, S("currenttabpatcherview")))
                            : owner;
    follow(x, current);
    // The newly tracked view's selection is shown at once.
    refbarwindow_checkselection(x);
}

void refbarwindow_checkselection(t_refbarwindow *x)
{
    // Nothing is read while the sidebar's own view is hidden.
    if (!x->view || !object_attr_getlong(x->view, S("visible")))
        return;
    long ac = 0;
    t_atom *av = nullptr;
    // With no tracked view, ac stays 0 and the empty-selection case runs.
    if (x->trackedview && object_attr_getvalueof(x->trackedview, S("selectedboxes"), &ac, &av) != NOX_ERR_NONE)
        ac = 0;
    // An empty selection shows the operator list outside the box name space; two or more selected
    // boxes change nothing.
    if (ac <= 0) {
        if (!in_box_namespace(x))
            refbarwindow_showoperators(x);
    } else if (ac == 1 && atom_gettype(av) == atomtype_obj && atom_getobj(av)) {
        void *box = atom_getobj(av);
        t_object *o = jbox_get_object(box);
        t_symbol *name = o ? object_classname(o) : nullptr;
        t_symbol *candidate = nullptr;
        // A subpatcher box is named by its help name and any other box by its description. Either
        // one is used only when non-empty and different from the class name; an empty description
        // keeps the class name.
        if (name == S("jpatcher")) {
            // The help name is written into a buffer of at least 512 bytes.
            std::vector<char> help(1024, '\0');
            jpatcher_helpname(reinterpret_cast<t_jpatcher *>(o), help.data());
            // The last byte is forced to zero, so the symbol is made from a terminated string.
            help.back() = '\0';
            candidate = S(help.data());
        } else {
            candidate = object_attr_getsym(box, S("description"));
        }
        if (!empty(candidate) && candidate != name)
            name = candidate;
        if (name)
            refbarwindow_showobjectandlayout(x, name);
    }
    if (av)
        sysmem_freeptr(av);
}

void refbarwindow_showobject(t_refbarwindow *x, t_symbol *name)
{
    // A name equal to the page already shown returns before any history is recorded.
    if (!name || name == x->objectname)
        return;
    record_history(x);
    // The name is normalised, and class information is tried under the normalised name, then under
    // the name as given.
    x->objectname = object_refpage_objname2objname(name);
    x->classnamespace = owner_namespace(x);
    x->classinfo = classinfo_lookup(x->classnamespace, x->objectname);
    if (!x->classinfo)
        x->classinfo = classinfo_lookup(x->classnamespace, name);
    // An unknown class leaves the boxes unchanged, but objectname already holds the new name.
    if (!x->classinfo)
        return;
    const t_rect s = strip(x);
    // The name is built to its full length: a long name is never cut short.
    settext(namebox(x), std::string("<o>") + std::string(markup_escapedtext_util(x->objectname->name)) + "</o> ");
    t_symbol *digest = nullptr;
    // A missing digest clears the digest row.
    if (dictionary_getsym(x->classinfo, S("digest"), &digest) != NOX_ERR_NONE)
        digest = nullptr;
    setdigest(x, digest);
    makerefbar(x, x->objectname, nullptr, s, digestrect(s));
    makesearchbox(x, s);
    // Outside the box name space, a link back to the operator list is added.
    if (!in_box_namespace(x))
        makeoperatorslink(x, s);
    // Makes the details on first use, or refreshes them for the new class.
    makedetails(x, s);
}

void refbarwindow_showobjectandlayout(t_refbarwindow *x, t_symbol *name)
{
    refbarwindow_showobject(x, name);
    refbarwindow_layout(x);
}

void refbarwindow_showoperators(t_refbarwindow *x)
{
    // Clears the object page and detaches the global receiver, then rebuilds the operator list
    // with filtering. Without an owner, only the clearing happens.
    record_history(x);
    x->objectname = nullptr;
    x->classinfo = nullptr;
    if (x->globalreceiver) {
        object_detach_byptr(x, x->globalreceiver);
        x->globalreceiver = nullptr;
    }
    if (!x->ownerpatcherview)
        return;
    x->classnamespace = owner_namespace(x);
    if (t_dictionary *d = operators_of(x->classnamespace))
        buildoperatorpage(x, d, true);
}

void refbarwindow_forgetobject(t_refbarwindow *x)
{
    // This does the clearing of refbarwindow_showoperators without building a page or touching
    // history.
    x->objectname = nullptr;
    x->classinfo = nullptr;
    if (x->globalreceiver) {
        object_detach_byptr(x, x->globalreceiver);
        x->globalreceiver = nullptr;
    }
}

void refbarwindow_layout(t_refbarwindow *x)
{
    if (x->view) {
        t_rect r;
        // A readable view rect replaces the stored one; otherwise the last stored rect is laid
        // out.
        if (patcherview_get_rect(x->view, &r) == NOX_ERR_NONE)
            x->rect = r;
    }
    const double w = x->rect.width, h = x->rect.height;
    const t_rect d = {0., 26., w, kStripHeight};
    set_rect(x, x->namebox, {3., 0., 2. * w / 3. - 3., kStripHeight});
    set_rect(x, x->digestbox, d);
    const double top = d.y + d.height;
    // With details shown, the list stops 120 above the bottom: for 250x600 it is at y 52, 430
    // high; hidden, it is 550 high.
    set_rect(x, x->refbar, {0., top + 2., w, h - top - (x->showdetails ? 120. : 0.)});
    set_rect(x, x->searchbox, {2. * w / 3., 1., w / 3., 22.});
    set_rect(x, x->operatorslink, {2. * w / 3. + margin(w), 25., w / 3., 22.});
    // The details boxes are hidden rather than freed, so their text survives the next toggle.
    for (t_object *b : {x->detailspanel, x->details})
        if (b)
            object_attr_setlong(b, S("hidden"), x->showdetails ? 0 : 1);
    if (x->showdetails) {
        set_rect(x, x->detailspanel, {0., h - 118., w + 1., 120.});
        set_rect(x, x->details, {0., h - 117., w, 119.});
    }
}

void refbarwindow_back(t_refbarwindow *x)
{
    t_symbol *entry = take_first(x->backhistory);
    // Null means the back list is empty.
    if (!entry)
        return;
    // The flag makes record_history put the page being left on the forward list; it is cleared
    // after the step.
    x->goingback = 1;
    step(x, entry);
    x->goingback = 0;
}

void refbarwindow_forward(t_refbarwindow *x)
{
    t_symbol *entry = take_first(x->forwardhistory);
    if (!entry)
        return;
    // The flag stops record_history from emptying the forward list during a forward step.
    x->goingforward = 1;
    step(x, entry);
    x->goingforward = 0;
}

void refbarwindow_setdetails(t_refbarwindow *x, t_dictionary *d, t_symbol *name, long objectkind)
{
    if (!x->details) {
        // Without a details box, a note goes to the console and nothing is set.
        object_post(&x->ob, "missing details in setdetails");
        return;
    }
    t_symbol *text = nullptr;
    if (d) {
        t_symbol *xml = nullptr;
        // The XML description is preferred unless it is empty or only the bare description
        // element, with or without a trailing space. The plain description comes next, then the
        // digest.
        if (dictionary_getsym(d, S("description_xml"), &xml) == NOX_ERR_NONE && !empty(xml) &&
            std::strcmp(xml->name, "<description></description>") != 0 &&
            std::strcmp(xml->name, "<description></description> ") != 0)
            text = xml;
        else if (dictionary_getsym(d, S("description"), &text) != NOX_ERR_NONE || empty(text))
            if (dictionary_getsym(d, S("digest"), &text) != NOX_ERR_NONE)
                text = nullptr;
    }
    object_attr_setsym(x->details, S("text"), text ? text : _sym_nothing);
    // A null name leaves the text without a header.
    if (!name)
        return;
    auto *escaped = static_cast<const char *>(object_method(x->details, S("escapedtext"), name->name));
    // The header is built to its full length: a long name is never cut short.
    const std::string e = escaped ? escaped : "";
    // Object kind nonzero wraps the name in the "o" link element; zero makes it a bold heading.
    const std::string header = objectkind ? "<o>" + e + "</o><br />" : "<b>" + e + "</b><br />";
    object_method(x->details, S("prepend2"), header.c_str());
}

void refbarwindow_showdoc(t_refbarwindow *, long ac, t_atom *av)
{
    t_symbol *type = nullptr, *name = nullptr;
    // Scans atom pairs for "type" and "name" keys with symbol values. Later pairs override earlier
    // ones, and an odd trailing atom is ignored.
    for (long i = 0; av && i + 1 < ac; i += 2) {
        if (atom_gettype(av + i) != atomtype_sym || atom_gettype(av + i + 1) != atomtype_sym)
            continue;
        if (atom_getsym(av + i) == S("type"))
            type = atom_getsym(av + i + 1);
        else if (atom_getsym(av + i) == S("name"))
            name = atom_getsym(av + i + 1);
    }
    if (!type || empty(name))
        return;
    // Only the "tutorial" and "vignette" types open documents, each with its own file suffix.
    const char *suffix = type == S("tutorial") ? ".noxtut.xml" : type == S("vignette") ? ".noxvig.xml" : nullptr;
    if (!suffix)
        return;
    // The name is cut to 511 bytes, never inside a character.
    size_t n = std::min<size_t>(std::strlen(name->name), 511);
    // Backs off over UTF-8 continuation bytes (10xxxxxx), so the cut falls before a whole
    // character. If byte 511 is the second byte of a two-byte character, n becomes 510. Names of
    // 511 bytes or fewer are kept whole.
    while (n > 0 && n < std::strlen(name->name) && (static_cast<unsigned char>(name->name[n]) & 0xC0) == 0x80)
        n--;
    char file[MAX_PATH_CHARS] = "";
    // The combined file name is also bounded by MAX_PATH_CHARS.
    std::snprintf(file, sizeof file, "%.*s%s", static_cast<int>(n), name->name, suffix);
    short path = 0;
    uint32_t filetype = 0;
    // When the file is not found, this returns without posting anything.
    if (locatefile_extended(file, &path, &filetype, nullptr, 0) != 0)
        return;
    char full[MAX_PATH_CHARS] = "";
    if (path_topathname(path, file, full) != 0)
        return;
    t_object *nox = nox_object();
    if (!nox)
        return;
    t_atom a;
    atom_setsym(&a, S(full));
    // The global object is asked to show the document by its full path.
    typedmess(nox, S("showdoc"), 1, &a);
}

// ---- the operations nothing calls ----

long refbarwindow_selectiontracking(void) { return s_selection_tracking; }

// Flips the one process-wide setting shared by every sidebar.
void refbarwindow_toggleselectiontracking(t_refbarwindow *) { s_selection_tracking = !s_selection_tracking; }

long refbarwindow_selectiontracking_state(t_refbarwindow *x, t_symbol *command)
{
    // The menu check state is set only while a list exists; the command is reported as handled (1)
    // either way.
    if (x->refbar && command)
        jmenu_command_setstate(command, s_selection_tracking ? 1 : 0);
    return 1;
}

void refbarwindow_toggledetails(t_refbarwindow *x)
{
    // The layout runs at once, so the boxes hide or show without waiting for a resize.
    x->showdetails = !x->showdetails;
    refbarwindow_layout(x);
}

long refbarwindow_details_state(t_refbarwindow *x, t_symbol *command)
{
    // Like the selection-tracking state, the check is set only while a list exists.
    if (x->refbar && command)
        jmenu_command_setstate(command, x->showdetails ? 1 : 0);
    return 1;
}

void refbarwindow_defaultrect(t_rect *r) { *r = kDefaultRect; }

// The area below the top strip: for 250x600 it is {0, 24, 250, 576}.
void refbarwindow_webrect(t_refbarwindow *x, t_rect *r) { *r = {0., 24., x->rect.width, x->rect.height - 24.}; }

// The top strip itself, at the current width.
void refbarwindow_messagerect(t_refbarwindow *x, t_rect *r) { *r = {0., 0., x->rect.width, 24.}; }
