// The web view box "jweb": its record, class, messages, attributes, reading, back and forward,
// painting, autosize, find bar, clipboard, drops, patcher title, views and the engine callbacks.
#include "jpatcherlib/browsers/web/jweb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/filedialog.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/critical.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/browsers/web/JuceWebEngine.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_drag.h"
#include "jpatcherlib/ui/patcherview.h"

namespace {

// Casts any function to the kernel's method type through a plain function pointer; the registered
// signature must match the arguments the kernel actually passes.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

// Set at the end of jweb_initclass; jweb_new refuses to build a box while it is null.
t_noxclass *s_jweb = nullptr;
// jweb_initclass puts jweb_webbrowser_view here only if nothing was set before, so a factory set
// earlier through jweb_set_viewfactory takes precedence.
t_jweb_viewfactory s_factory = nullptr;

// Draw the first inlet, no frame, grow in both directions, can highlight.
constexpr long kBoxFlags = 0x143;
// How long m_patcherview_vis waits before reading a URL that arrived while there was no view.
constexpr long kReadDelayMs = 500;
const t_jrgba kPlaceholderGrey = {221. / 255., 221. / 255., 221. / 255., 1.};

const char *text_of(t_symbol *s) { return s && s->name ? s->name : ""; }
bool empty(t_symbol *s) { return !s || !s->name || !s->name[0]; }

// Takes the list size once, before the loop, and skips null entries; does nothing when the box has
// no list.
template <typename F> void each_view(t_jweb *x, F f)
{
    if (!x->components)
        return;
    const t_atom_long n = linklist_getsize(x->components);
    for (t_atom_long i = 0; i < n; i++)
        if (auto *c = static_cast<JwebView *>(linklist_getindex(x->components, i)))
            f(c);
}

// Runs a per-view command over every component, in list order.
void run_command(t_jweb *x, unsigned char command)
{
    // jweb_do reads the command from the box, so it is set for the run and set back to none
    // afterwards; read_from checks this field, so a leftover command would change how the history
    // is pushed.
    x->command = command;
    each_view(x, [x](JwebView *c) { jweb_do(c, x); });
    x->command = JWEB_CMD_NONE;
}

JwebView *first_view(t_jweb *x)
{
    // The clipboard and "can" messages act on this first view only.
    return x->components && linklist_getsize(x->components) > 0
               ? static_cast<JwebView *>(linklist_getindex(x->components, 0))
               : nullptr;
}

JwebView *view_of_component(t_jweb *x, juce::Component *c)
{
    JwebView *found = nullptr;
    each_view(x, [&](JwebView *v) {
        if (!found && &v->component() == c)
            found = v;
    });
    return found;
}

juce::Component *contained_component(t_jweb *x, t_object *view)
{
    juce::Component *c = nullptr;
    // Asks the view for the component it holds for this box; stays null when the view is null or
    // holds none.
    if (view)
        object_method(view, _sym_getcontainedcomponent, x, &c);
    return c;
}

// Whether the view's outermost view is locked.
bool view_locked(t_object *view)
{
    if (!view)
        return false;
    // Reads "locked" from the outermost view when there is one, and from the view itself
    // otherwise.
    auto *top = static_cast<t_object *>(object_attr_getobj(view, S("topview")));
    return object_attr_getlong(top ? top : view, _sym_locked) != 0;
}

// Engine callbacks get the JwebView as their context; the result is null once killItAll has
// cleared the view's owner.
t_jweb *box_of(void *context) { return context ? static_cast<JwebView *>(context)->box() : nullptr; }

// ---- deferred reads ----
// argv[0], when given and non-zero, marks a read from the back/forward stack: the page it loads
// leaves the stack as it is, however late the read runs.
void deferred_read(t_jweb *x, t_symbol *s, short argc, t_atom *argv);
void deferred_readfile(t_jweb *x, t_symbol *s, short, t_atom *) { jweb_doreadfile(x, s ? s : _sym_nothing); }

void read_from(t_jweb *x, t_symbol *url, bool fromstack)
{
    // history_push is 1 for an ordinary read and 0 for one from the stack. A "read" message defers
    // with flag 0 and pushes; "back" defers with flag 1 and leaves the stack alone.
    if (!empty(url))
        x->hist.history_push = (fromstack || x->command == JWEB_CMD_BACK || x->command == JWEB_CMD_FORWARD) ? 0 : 1;
    if (!empty(url)) {
        // The previous URL and title are saved only for a URL that is not empty, so
        // jweb_errorcallback can put them back if the load fails.
        x->prev_url = x->url;
        x->prev_title = x->title;
    }
    x->url = url ? url : _sym_nothing;
    x->title = _sym_nothing;
    // Without any view the URL is parked in pending_url; m_patcherview_vis reads it once a view
    // shows up.
    if (!x->components || linklist_getsize(x->components) == 0)
        x->pending_url = x->url;
    else
        run_command(x, JWEB_CMD_READ);
}

void deferred_read(t_jweb *x, t_symbol *s, short argc, t_atom *argv)
{
    // A first argument that is present and not zero marks the read as coming from the stack.
    read_from(x, s ? s : _sym_nothing, argc > 0 && argv && atom_getlong(argv) != 0);
}

void defer_read(t_jweb *x, t_symbol *url, bool fromstack)
{
    t_atom flag;
    atom_setlong(&flag, fromstack ? 1 : 0);
    // The flag goes along as one long atom, which deferred_read reads back.
    defer(x, M(deferred_read), url ? url : _sym_nothing, 1, &flag);
}

void defer_readfile(t_jweb *x, t_symbol *name) { defer(x, M(deferred_readfile), name ? name : _sym_nothing, 0, nullptr); }

// ---- the patcher title ----
void patcher_title(t_jweb *x)
{
    // Does nothing unless the patcher_title attribute is on and the patcher has a first view. With
    // prefix "Help" and title "Intro" the patcher's title becomes "Help: Intro"; an empty prefix
    // leaves just "Intro".
    if (!x->patcher_title)
        return;
    t_object *p = jbox_get_patcher(&x->box);
    t_object *view = p ? jpatcher_get_firstview(p) : nullptr;
    if (!p || !view)
        return;
    std::string text = empty(x->patcher_title_prefix) ? std::string(text_of(x->title))
                                                       : std::string(text_of(x->patcher_title_prefix)) + ": " + text_of(x->title);
    // The patcher's title reaches its views through the patcher's notification; the view's own
    // "title" attribute is read-only (a set would write at offset 0 of the view).
    jpatcher_set_title(p, gensym(text.c_str()));
}

// ---- autosize ----
void compute_margins(t_jweb *x)
{
    // Margin is the gap between the box's right and bottom edges and the visible canvas's; with a
    // canvas 600 wide and a box at x 20 of width 300, margin_right is 280. Each view overwrites
    // the margins, so the last view in the list wins.
    each_view(x, [x](JwebView *c) {
        t_rect b = {0., 0., 0., 0.}, v = {0., 0., 0., 0.};
        jbox_get_rect_for_view(&x->box.b_ob, c->view(), &b);
        object_method(c->view(), S("getvisiblecanvasrect"), &v);
        x->margin_right = v.width - (b.x + b.width);
        x->margin_bottom = v.height - (b.y + b.height);
    });
}

// ---- painting ----
void paintinfo(t_jweb *x, t_object *view)
{
    t_jgraphics *g = patcherview_get_jgraphics(view);
    if (!g)
        return;
    t_rect r = {0., 0., 0., 0.};
    jbox_get_rect_for_view(&x->box.b_ob, view, &r);
    jgraphics_set_source_jrgba(g, &kPlaceholderGrey);
    // Fills the box in grey, inset by one pixel on each side.
    jgraphics_rectangle(g, 1., 1., r.width - 2., r.height - 2.);
    jgraphics_fill(g);
    t_symbol *fontname = preferences_getsym("system_fontname");
    // Falls back to Arial when no system font name is set; the text is drawn at size 10.
    t_jfont *font = jfont_create(empty(fontname) ? "Arial" : fontname->name, 0, 0, 10.);
    t_jtextlayout *layout = jtextlayout_withbgcolor(g, &kPlaceholderGrey);
    const t_jrgba black = {0., 0., 0., 1.};
    jtextlayout_settextcolor(layout, &black);
    const long flags = JGRAPHICS_TEXTLAYOUT_USEELLIPSIS;
    // First line is the URL, or "jweb" when there is none, centred and cut with an ellipsis; the
    // title line is drawn below it only when a title exists.
    jtextlayout_set(layout, empty(x->url) ? "jweb" : x->url->name, font, 0., 10., r.width, 20.,
                    JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, flags);
    jtextlayout_draw(layout, g);
    if (!empty(x->title)) {
        jtextlayout_set(layout, x->title->name, font, 0., 20., r.width, 30., JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, flags);
        jtextlayout_draw(layout, g);
    }
    jtextlayout_destroy(layout);
    jfont_destroy(font);
}

// ---- the class's methods ----

void *jweb_new(t_symbol *, long argc, t_atom *argv);
void jweb_free(t_jweb *x);

void *m_read(t_jweb *x, t_symbol *s)
{
    // Returns straight away; the read runs later, as an ordinary read that gets pushed onto the
    // history.
    defer_read(x, s, false);
    return nullptr;
}

void *m_readfile(t_jweb *x, t_symbol *s)
{
    defer_readfile(x, s);
    return nullptr;
}

// One step of the stack per command, whatever the number of views; every view goes there.
void step(t_jweb *x, bool back)
{
    // The critical section covers the history step and the command field. Without any view nothing
    // moves; otherwise the stack moves one step and, if that gives a URL, a read flagged as from
    // the stack is deferred.
    critical_enter(nullptr);
    if (x->components && linklist_getsize(x->components) > 0) {
        x->command = back ? JWEB_CMD_BACK : JWEB_CMD_FORWARD;
        if (t_symbol *url = back ? jweb_history_back(&x->hist) : jweb_history_forward(&x->hist))
            defer_read(x, url, true);
        x->command = JWEB_CMD_NONE;
    }
    critical_exit(nullptr);
}

void *m_back(t_jweb *x)
{
    step(x, true);
    return nullptr;
}

void *m_forward(t_jweb *x)
{
    step(x, false);
    return nullptr;
}

void *m_reload(t_jweb *x)
{
    critical_enter(nullptr);
    run_command(x, JWEB_CMD_RELOAD);
    critical_exit(nullptr);
    return nullptr;
}

void *m_gethistory(t_jweb *x)
{
    // The history goes out through the box's outlet.
    jweb_history_get(&x->hist, x->outlet);
    return nullptr;
}

void *m_writehistory(t_jweb *x, t_symbol *s, long ac, t_atom *av)
{
    jweb_history_write(&x->box.b_ob, &x->hist, s, ac, av);
    return nullptr;
}

void *m_canback(t_jweb *x, char *result)
{
    jweb_history_canback(&x->hist, result);
    return nullptr;
}

void *m_canforward(t_jweb *x, char *result)
{
    jweb_history_canforward(&x->hist, result);
    return nullptr;
}

void *first_instance(t_jweb *x)
{
    // The engine instance of the first view, or null when there is no view or the view has no
    // instance.
    JwebView *c = first_view(x);
    return c ? c->instance() : nullptr;
}

void *m_bcut(t_jweb *x) { CutSelected(first_instance(x)); return nullptr; }
void *m_bcopy(t_jweb *x) { CopySelected(first_instance(x)); return nullptr; }
void *m_bpaste(t_jweb *x) { PasteSelected(first_instance(x)); return nullptr; }
void *m_selectall(t_jweb *x) { SelectAll(first_instance(x)); return nullptr; }

void can(t_jweb *x, char *result, long (*check)(void *))
{
    // A null result pointer is ignored; otherwise the answer is 0 unless the first view has an
    // instance and check approves it.
    if (!result)
        return;
    *result = 0;
    if (JwebView *c = first_view(x))
        *result = c->instance() ? (check(c->instance()) ? 1 : 0) : 0;
}

void *m_cancut(t_jweb *x, char *r) { can(x, r, CanCut); return nullptr; }
void *m_cancopy(t_jweb *x, char *r) { can(x, r, CanCopy); return nullptr; }
void *m_canpaste(t_jweb *x, char *r) { can(x, r, CanPaste); return nullptr; }

void *m_canselectall(t_jweb *x, char *r)
{
    // Answers 1 whenever there is any view, whether or not it has an instance.
    if (r)
        *r = first_view(x) ? 1 : 0;
    return nullptr;
}

// The find bar's caller reads the answer as the return value and passes no result pointer, so
// the answer goes there only.
void *m_showfind(t_jweb *x)
{
    // Opening the find bar drops the stored text, so find next and previous do nothing until the
    // text changes.
    sysmem_freeptr(x->find_text);
    x->find_text = nullptr;
    return reinterpret_cast<void *>(static_cast<t_atom_long>(x->enablefind ? 1 : 0));
}

void *m_findtextchanged(t_jweb *x)
{
    if (!x->find_view)
        return nullptr;
    char *text = nullptr;
    // The box takes the string from the view and frees it on the next change, on showfind or in
    // jweb_free; a null answer keeps the old text.
    object_method(x->find_view, S("getfindtext"), &text);
    if (!text)
        return nullptr;
    sysmem_freeptr(x->find_text);
    x->find_text = text;
    return nullptr;
}

void *m_findnext(t_jweb *x)
{
    // Searches in every view, each through JwebView::search, which works out on its own whether
    // this is a new search.
    if (x->find_text)
        run_command(x, JWEB_CMD_FINDNEXT);
    return nullptr;
}

void *m_findprev(t_jweb *x)
{
    if (x->find_text)
        run_command(x, JWEB_CMD_FINDPREV);
    return nullptr;
}

void *m_finddone(t_jweb *x)
{
    if (x->find_view)
        object_method(x->find_view, S("finddoneclicked"));
    return nullptr;
}

void *m_find_enableselectall(t_jweb *) { return nullptr; }

// As the box component asks them: the view, the dropped names as symbol atoms (and the point).
void *m_candropfiles(t_jweb *, t_object *, long, t_atom *) { return reinterpret_cast<void *>(static_cast<t_atom_long>(1)); }

// Answers 1 only when the drop is accepted, with the read deferred.
void *m_dropfiles(t_jweb *x, t_object *, long count, t_atom *atoms, long, long)
{
    // Exactly one symbol: the file to read.
    if (count != 1 || !atoms || atom_gettype(atoms) != atomtype_sym)
        return nullptr;
    defer_readfile(x, atom_getsym(atoms));
    return reinterpret_cast<void *>(static_cast<t_atom_long>(1));
}

// A drag matching any of these roles is refused outright.
const char *const kRefusedRoles[] = {"patcher", "helpfile", "object", "prototype", "clipping"};

void *acceptsdrag(t_jweb *x, t_object *drag, t_object *)
{
    const t_jpatcher_dragservices *d = jpatcher_getdragservices();
    if (!d || !drag)
        return nullptr;
    // If no refused role matches, the drag gets a single entry labelled "Load <name> in web
    // browser", which sends drag_drag; the label is cut at 1023 bytes.
    for (const char *role : kRefusedRoles)
        if (d->matchdragrole(drag, S(role), 1))
            return nullptr;
    const char *name = d->getitemstring(drag, 0, 0);
    char text[1024];
    std::snprintf(text, sizeof text, str_tr("Load %s in web browser"), name ? name : "");
    d->add(drag, &x->box.b_ob, S("drag_drag"), text, nullptr);
    return reinterpret_cast<void *>(static_cast<t_atom_long>(1));
}

void *m_drag_drag(t_jweb *x, t_object *drag, t_atom_long item, t_object *)
{
    const t_jpatcher_dragservices *d = jpatcher_getdragservices();
    if (!d || !drag)
        return nullptr;
    std::string name = d->getitemstring(drag, static_cast<long>(item), 0);
    // Tutorials and vignettes get their file suffix added, so "intro" dragged as a tutorial is
    // read as "intro.noxtut.xml".
    if (d->matchdragrole(drag, S("tutorial"), 1))
        name += ".noxtut.xml";
    else if (d->matchdragrole(drag, S("vignette"), 1))
        name += ".noxvig.xml";
    defer_readfile(x, gensym(name.c_str()));
    return nullptr;
}

void *m_getdrawparams(t_jweb *, t_object *, t_jboxdrawparams *p)
{
    if (!p)
        return nullptr;
    // Thin inlets and outlets, square corners, no border, and transparent border and fill colours,
    // so only the page or the placeholder shows.
    p->d_inletheight = p->d_outletheight = 3.f;
    p->d_inletvoffset = p->d_outletvoffset = 0.f;
    p->d_cornersize = 0.f;
    p->d_bordersize = 0.f;
    p->d_bordercolor.alpha = 0.;
    p->d_boxfillcolor.alpha = 0.;
    return nullptr;
}

void *m_paint(t_jweb *x, t_object *view)
{
    juce::Component *c = contained_component(x, view);
    // In a locked view the component shows the page instead of painting; nothing happens if the
    // box is hidden or the component is already visible.
    if (c && view_locked(view)) {
        if (x->box.b_hidden || c->isVisible())
            return nullptr;
        c->setVisible(true);
        if (JwebView *v = view_of_component(x, c)) {
            // navigated_url records the last URL sent to the views, so a URL set while the
            // component was hidden is loaded when it shows, but an unchanged one is not loaded
            // again; the page is refreshed either way.
            if (x->url != x->navigated_url) {
                v->navigate(x->url);
                x->navigated_url = x->url;
            }
            v->refresh();
        }
        return nullptr;
    }
    // In an unlocked view, or one without a component, the component is hidden and the grey
    // placeholder painted instead.
    if (c && c->isVisible())
        c->setVisible(false);
    paintinfo(x, view);
    return nullptr;
}

void *m_patcherview_vis(t_jweb *x, t_object *view)
{
    if (juce::Component *c = contained_component(x, view))
        c->setVisible(true);
    // A URL parked by read_from is read after kReadDelayMs with flag 0, so it is pushed; clearing
    // it means only the first view to show up reads it.
    if (x->pending_url) {
        t_atom flag;
        atom_setlong(&flag, 0);
        schedule_defer(x, M(deferred_read), kReadDelayMs, x->pending_url, 1, &flag);
        x->pending_url = nullptr;
    }
    // With find enabled, the box becomes this view's find master, and the view is remembered for
    // the find messages.
    if (x->enablefind && view) {
        object_attr_setobj(view, S("findmaster"), x);
        x->find_view = view;
    }
    return nullptr;
}

void *m_patcherview_invis(t_jweb *x, t_object *view)
{
    if (juce::Component *c = contained_component(x, view))
        c->setVisible(false);
    return nullptr;
}

void *m_newpatcherview(t_jweb *x, t_object *view)
{
    if (!view)
        return nullptr;
    juce::Component *watched = nullptr;
    object_method(view, _sym_getcomponent, &watched);
    // The factory can return null, for example without the toolkit's browser or without a watched
    // component; the box then has no component in this view and paints the placeholder.
    if (s_factory) {
        if (JwebView *c = s_factory(x, view, watched)) {
            object_method(view, _sym_setcontainedcomponent, x, &c->component());
            linklist_append(x->components, c);
            // Visible only in a locked view; boxScreenRectChanged then applies autosize right
            // away.
            c->component().setVisible(view_locked(view));
            c->boxScreenRectChanged();
        }
    }
    // Runs in every case, so a parked URL and the find master are handled even when no component
    // was made.
    m_patcherview_vis(x, view);
    return nullptr;
}

void *m_freepatcherview(t_jweb *x, t_object *view)
{
    // Takes the view out of the box's list without deleting it.
    if (juce::Component *c = contained_component(x, view))
        if (JwebView *v = view_of_component(x, c))
            linklist_chuckobject(x->components, v);
    if (view && x->find_view == view)
        x->find_view = nullptr;
    return nullptr;
}

void *m_notify(t_jweb *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == _sym_attr_modified && data) {
        // Three attribute changes matter: the box's own hidden (hide every component), another
        // object's locked (resize and redraw), and the visible canvas of a locked view (resize).
        // Every notification is still passed on to jbox_notify.
        t_symbol *name = static_cast<t_object *>(data) ? static_cast<t_attr *>(data)->name : nullptr;
        if (name == _sym_hidden && sender == x) {
            if (x->box.b_hidden && x->components && linklist_getsize(x->components) > 0)
                run_command(x, JWEB_CMD_HIDE);
        } else if (name == _sym_locked && sender != x) {
            each_view(x, [](JwebView *c) { c->boxScreenRectChanged(); });
            jbox_redraw(&x->box);
        } else if (name == S("visiblecanvasrect") && sender != x && view_locked(static_cast<t_object *>(sender))) {
            each_view(x, [](JwebView *c) { c->boxScreenRectChanged(); });
        }
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

// ---- attributes ----

t_noxerr set_flag(char *field, long ac, t_atom *av)
{
    // Any value other than zero is stored as 1; with no arguments the field keeps its value.
    if (ac > 0 && av)
        *field = atom_getlong(av) != 0 ? 1 : 0;
    return NOX_ERR_NONE;
}

t_noxerr set_autosize(t_jweb *x, t_object *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    set_flag(&x->autosize, ac, av);
    // Margins are measured once when autosize is turned on, so later canvas resizes keep those
    // same gaps.
    if (x->autosize)
        compute_margins(x);
    return NOX_ERR_NONE;
}

t_noxerr set_scrollbars(t_jweb *x, t_object *, long ac, t_atom *av) { return set_flag(&x->scrollbars, ac, av); }

t_noxerr set_url(t_jweb *x, t_object *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    // The setter does not write url itself; a URL that is not empty starts a deferred read, which
    // sets it, and an empty one is ignored.
    t_symbol *s = atom_getsym(av);
    if (!empty(s))
        defer_read(x, s, false);
    return NOX_ERR_NONE;
}

void *jweb_new(t_symbol *, long argc, t_atom *argv)
{
    t_dictionary *d = reinterpret_cast<t_dictionary *>(object_dictionaryarg(argc, argv));
    // A box is built only from a dictionary argument and only after jweb_initclass.
    if (!d || !s_jweb)
        return nullptr;
    auto *x = static_cast<t_jweb *>(object_alloc(s_jweb));
    if (!x)
        return nullptr;
    x->url = x->title = _sym_nothing;
    x->navigated_url = nullptr;
    x->components = linklist_new();
    // Entries are JwebView objects; jweb_free has each one leave the list through killItAll before
    // the list is chucked.
    linklist_flags(x->components, LINKLIST_FLAG_KEEP);
    const t_atom_long made = jbox_new(&x->box, kBoxFlags, argc, argv);
    // The first inlet points at the box itself, so messages sent to it reach the box's methods.
    x->box.b_firstin = &x->box.b_ob;
    x->outlet = outlet_new(x, nullptr);
    x->command = JWEB_CMD_NONE;
    x->scrollbars = x->res_report = x->autosize = 0;
    x->margin_right = x->margin_bottom = 0.;
    jweb_historystate_init(&x->hist);
    x->prev_url = x->prev_title = x->pending_url = nullptr;
    x->patcher_title = 0;
    x->patcher_title_prefix = _sym_nothing;
    x->enablefind = 0;
    x->find_view = nullptr;
    x->find_text = nullptr;
    x->warned_page = nullptr;
    // Attached to itself, the box gets its own attribute notifications, which is how m_notify sees
    // its hidden flag change.
    object_attach_byptr(x, x);
    // Saved attributes are applied after the defaults above; a saved url goes through set_url and
    // starts a deferred read.
    attr_dictionary_process(x, d);
    // jbox_ready runs only when jbox_new returned 0.
    if (made == 0)
        jbox_ready(&x->box);
    return x;
}

void jweb_free(t_jweb *x)
{
    // Each killItAll call removes its view from the list; the loop stops on a null entry or when
    // the size does not shrink, so it cannot spin forever.
    object_detach_byptr(x, x);
    if (x->components) {
        // The views own the components and may outlive the box: cut their way back (each
        // leaves the list as it goes).
        while (linklist_getsize(x->components) > 0) {
            auto *c = static_cast<JwebView *>(linklist_getindex(x->components, 0));
            const t_atom_long before = linklist_getsize(x->components);
            if (!c)
                break;
            c->killItAll();
            if (linklist_getsize(x->components) >= before)
                break;
        }
        linklist_chuck(x->components);
        x->components = nullptr;
    }
    jweb_historystate_free(&x->hist);
    // The find master is cleared only if it still points at this box.
    if (x->find_view && object_attr_getobj(x->find_view, S("findmaster")) == x)
        object_attr_setobj(x->find_view, S("findmaster"), nullptr);
    sysmem_freeptr(x->find_text);
    x->find_text = nullptr;
    jbox_free(&x->box);
}

} // namespace

std::string jweb_utf8_cut(const char *text, size_t max)
{
    std::string s = text ? text : "";
    if (s.size() <= max)
        return s;
    size_t n = max;
    // Backs off over UTF-8 continuation bytes so no character is split: "aé" with max 2 would cut
    // inside é, so n drops to 1 and "a" is returned.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        n--;
    return s.substr(0, n);
}

// ---- the web component of one view ----

JwebView::JwebView(t_jweb *box, t_object *view) : owner(box) { setView(view); }

// Each killItAll call clears the owner, the view, the instance and the search text, so a second
// call finds the owner and view already gone.
JwebView::~JwebView() { killItAll(); }

void JwebView::createInstance(noxweb::WebEngine *engine)
{
    // Callbacks get this view as their context. Without an engine, or when creation fails, web
    // stays null and navigate and refresh fall back to the toolkit calls.
    web = engine ? NewNoxWebInstance(engine, this) : nullptr;
    if (!web) {
        object_error(owner ? &owner->box.b_ob : nullptr, "error loading instance of cocoa bundle");
        return;
    }
    SetTitleCallback(web, jweb_titlecallback);
    SetResourceCallback(web, jweb_resourcecallback);
    SetHistoryCallback(web, jweb_historycallback);
    SetErrorCallback(web, jweb_errorcallback);
    SetNoxUrlCallback(web, [](void *context, long type, char *text) {
        auto *c = static_cast<JwebView *>(context);
        // Once the view has no owner or instance, the text is freed here; otherwise it goes to
        // jweb_noxurlcallback together with the origin of the last message and the committed URL.
        if (!c || !c->owner || !c->web) {
            sysmem_freeptr(text);
            return;
        }
        auto *web = static_cast<noxweb::NoxWeb *>(c->web);
        jweb_noxurlcallback(c->owner, type, text, web->lastMessageOrigin(), web->committedURL().c_str());
    });
}

void JwebView::setView(t_object *view)
{
    // Moves the box's attachment from the old view to the new one; null only detaches.
    if (owner && patcherview)
        object_detach_byptr(owner, patcherview);
    patcherview = view;
    if (owner && patcherview)
        object_attach_byptr(owner, patcherview);
}

void JwebView::navigate(t_symbol *url)
{
    // Without a URL nothing happens; without an instance the toolkit component navigates instead.
    if (!url || !url->name)
        return;
    if (web)
        LoadURL(web, url->name);
    else
        toolkitGoTo(juce::String::fromUTF8(url->name));
}

void JwebView::refresh()
{
    if (web)
        Reload(web);
    else
        toolkitRefresh();
}

void JwebView::search(const char *text, bool forward)
{
    if (!web || !text)
        return;
    // Fresh means different from the last search: "foo" then "foo" passes 0 to continue, then
    // "bar" passes 1 to start over. The text is copied so the next call can compare against it.
    const bool fresh = !lastsearch || std::strcmp(lastsearch, text) != 0;
    if (forward)
        SearchForward(web, text, fresh ? 1 : 0);
    else
        SearchBackward(web, text, fresh ? 1 : 0);
    if (fresh) {
        sysmem_freeptr(lastsearch);
        const size_t n = std::strlen(text);
        lastsearch = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
        if (lastsearch)
            std::memcpy(lastsearch, text, n + 1);
    }
}

void JwebView::searchNext(const char *text) { search(text, true); }
void JwebView::searchPrev(const char *text) { search(text, false); }

void JwebView::attachViews()
{
    if (!patcherview || !web)
        return;
    void *window = nullptr;
    object_method(patcherview, S("nativewindow"), &window);
    // Puts the instance into the view's native window only when it is not in a host window yet.
    if (!IsInHostWindow(web))
        PutInHostWindow(web, window);
}

void JwebView::boxScreenRectChanged()
{
    if (!owner || !owner->autosize || !patcherview)
        return;
    t_rect v = {0., 0., 0., 0.}, b = {0., 0., 0., 0.};
    object_method(patcherview, S("getvisiblecanvasrect"), &v);
    jbox_get_rect_for_view(&owner->box.b_ob, patcherview, &b);
    // Fills the visible canvas up to the saved margins, at least 80 by 60: with canvas
    // {0,0,800,600}, the box at (20,30) and margins of 10, the box becomes 770 by 560.
    const t_rect r = {b.x, b.y, std::max(80., v.width - (b.x - v.x) - owner->margin_right),
                      std::max(60., v.height - (b.y - v.y) - owner->margin_bottom)};
    jbox_set_rect_for_view(&owner->box.b_ob, patcherview, &r);
}

void JwebView::killItAll()
{
    // Order: detach from the view, leave the owner's list, forget the owner so box_of returns null
    // for late callbacks, then free the instance and the search text.
    setView(nullptr);
    if (owner && owner->components)
        linklist_chuckobject(owner->components, this);
    owner = nullptr;
    FreeNoxWebInstance(web);
    web = nullptr;
    sysmem_freeptr(lastsearch);
    lastsearch = nullptr;
}

// ---- per-view commands ----

void jweb_do(JwebView *c, t_jweb *x)
{
    if (!c || !x)
        return;
    switch (x->command) {
    case JWEB_CMD_READ:
        c->navigate(x->url);
        // Recording the URL sent lets m_paint skip loading it a second time when the component
        // shows.
        x->navigated_url = x->url;
        break;
    case JWEB_CMD_RELOAD:
        c->refresh();
        break;
    case JWEB_CMD_SHOW:
        // Showing also puts the instance into the view's native window.
        c->component().setVisible(true);
        c->attachViews();
        break;
    case JWEB_CMD_HIDE:
        c->component().setVisible(false);
        break;
    case JWEB_CMD_FINDNEXT:
        c->searchNext(x->find_text);
        break;
    case JWEB_CMD_FINDPREV:
        c->searchPrev(x->find_text);
        break;
    case JWEB_CMD_COPY:
        CopySelected(c->instance());
        break;
    default: // back and forward step the stack once per command (step); enumeration does nothing
        break;
    }
}

void jweb_doread(t_jweb *x, t_symbol *url)
{
    // Reads at once, with no deferral, as an ordinary read that gets pushed.
    if (x)
        read_from(x, url, false);
}

void jweb_doreadfile(t_jweb *x, t_symbol *name)
{
    if (!x)
        return;
    char path[MAX_PATH_CHARS] = "";
    // An empty name opens a file dialog; a cancel or a failed path conversion returns without
    // doing anything.
    if (empty(name)) {
        char file[MAX_PATH_CHARS] = "";
        short folder = 0;
        uint32_t type = 0;
        if (open_dialog(file, &folder, &type, nullptr, 0) != 0)
            return;
        if (path_toabsolutesystempath(folder, file, path) != 0)
            return;
    } else {
        // A name that is given is used as the path, cut to MAX_PATH_CHARS.
        std::snprintf(path, sizeof path, "%s", name->name);
    }
    char url[MAX_PATH_CHARS] = "";
    if (path_tourl(path, url) != 0)
        return; // not found: nothing happens, nothing is posted
    defer_read(x, gensym(url), false);
}

void jweb_enum(t_jweb *x)
{
    if (!x)
        return;
    critical_enter(nullptr);
    // jweb_do falls to its default for ENUM, so nothing happens in any view.
    run_command(x, JWEB_CMD_ENUM);
    critical_exit(nullptr);
}

void jweb_drag(t_jweb *x, t_symbol *name)
{
    if (x)
        defer_readfile(x, name);
}

// Gives -1 for a hidden box, and 0 for a null or visible one.
long jweb_ishidden(t_jweb *x) { return x && x->box.b_hidden ? -1 : 0; }

// ---- engine callbacks ----

void jweb_titlecallback(void *context, const char *text)
{
    t_jweb *x = box_of(context);
    if (!x)
        return;
    // The title is cut to JWEB_MESSAGE_MAXBYTES on a character boundary before it is stored and
    // sent out as "title", and before the patcher title is updated.
    x->title = gensym(jweb_utf8_cut(text, JWEB_MESSAGE_MAXBYTES).c_str());
    t_atom a;
    atom_setsym(&a, x->title);
    outlet_anything(x->outlet, _sym_title, 1, &a);
    patcher_title(x);
}

void jweb_historycallback(void *context, const char *text)
{
    t_jweb *x = box_of(context);
    if (!x || !text)
        return;
    char url[JWEB_URL_BUFSIZE];
    const size_t n = std::strlen(text);
    if (n >= sizeof url)
        return; // longer than 2,047 bytes: ignored
    std::memcpy(url, text, n + 1);
    // The URL goes into the history with the current title, becomes the box's url, is sent out as
    // "url", and the box is redrawn.
    jweb_history_add(&x->hist, url, sizeof url, x->title);
    x->url = gensym(url);
    t_atom a;
    atom_setsym(&a, x->url);
    outlet_anything(x->outlet, _sym_url, 1, &a);
    jbox_redraw(&x->box);
}

void jweb_errorcallback(void *context, const char *text)
{
    t_jweb *x = box_of(context);
    if (!x)
        return;
    // Puts back the URL and title that read_from saved, redraws, and sends the error text out, cut
    // like the title.
    if (x->prev_url)
        x->url = x->prev_url;
    if (x->prev_title)
        x->title = x->prev_title;
    jbox_redraw(&x->box);
    t_atom a;
    atom_setsym(&a, gensym(jweb_utf8_cut(text, JWEB_MESSAGE_MAXBYTES).c_str()));
    outlet_anything(x->outlet, _sym_error, 1, &a);
}

void jweb_resourcecallback(void *context, long count, long completed, long failed)
{
    t_jweb *x = box_of(context);
    // Sends count, completed and failed out as "resource" only when res_report is on.
    if (!x || !x->res_report)
        return;
    t_atom a[3];
    atom_setlong(a, count);
    atom_setlong(a + 1, completed);
    atom_setlong(a + 2, failed);
    outlet_anything(x->outlet, S("resource"), 3, a);
}

void jweb_finishloadcallback(void *context)
{
    if (t_jweb *x = box_of(context))
        each_view(x, [](JwebView *c) { c->boxScreenRectChanged(); });
}

// ---- the view factory and the class ----

void jweb_set_viewfactory(t_jweb_viewfactory f) { s_factory = f; }
t_jweb_viewfactory jweb_get_viewfactory(void) { return s_factory; }

void jweb_initclass(void)
{
    // Runs only once; later calls return straight away.
    if (s_jweb)
        return;
    t_noxclass *c = class_new("jweb", M(jweb_new), M(jweb_free), sizeof(t_jweb), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_TEXTFIELD | JBOX_COLOR);
    const char P = atomtype_private;
    // read, readfile, back, forward, reload, gethistory and writehistory are user messages; the
    // rest are private methods the patcher and views call.
    class_addmethod(c, M(m_read), "read", atomtype_defsym, 0);
    class_addmethod(c, M(m_readfile), "readfile", atomtype_defsym, 0);
    class_addmethod(c, M(m_back), "back", 0);
    class_addmethod(c, M(m_forward), "forward", 0);
    class_addmethod(c, M(m_reload), "reload", 0);
    class_addmethod(c, M(m_gethistory), "gethistory", 0);
    class_addmethod(c, M(m_writehistory), "writehistory", atomtype_gimme, 0);
    class_addmethod(c, M(m_canback), "canback", P, 0);
    class_addmethod(c, M(m_canforward), "canforward", P, 0);
    class_addmethod(c, M(m_bcut), "bcut", P, 0);
    class_addmethod(c, M(m_bcopy), "bcopy", P, 0);
    class_addmethod(c, M(m_bpaste), "bpaste", P, 0);
    class_addmethod(c, M(m_selectall), "selectall", P, 0);
    class_addmethod(c, M(m_cancut), "cancut", P, 0);
    class_addmethod(c, M(m_cancopy), "cancopy", P, 0);
    class_addmethod(c, M(m_canpaste), "canpaste", P, 0);
    class_addmethod(c, M(m_canselectall), "canselectall", P, 0);
    class_addmethod(c, M(m_showfind), "showfind", P, 0);
    class_addmethod(c, M(m_findnext), "findnextclicked", P, 0);
    class_addmethod(c, M(m_findnext), "findreturnkeypressed", P, 0);
    class_addmethod(c, M(m_findprev), "findprevclicked", P, 0);
    class_addmethod(c, M(m_findtextchanged), "findtextchanged", P, 0);
    class_addmethod(c, M(m_finddone), "finddoneclicked", P, 0);
    class_addmethod(c, M(m_find_enableselectall), "find_enableselectall", P, 0);
    class_addmethod(c, M(m_candropfiles), "candropfiles", P, 0);
    class_addmethod(c, M(m_dropfiles), "dropfiles", P, 0);
    class_addmethod(c, M(acceptsdrag), "acceptsdrag_locked", P, 0);
    class_addmethod(c, M(acceptsdrag), "acceptsdrag_unlocked", P, 0);
    class_addmethod(c, M(m_drag_drag), "drag_drag", P, 0);
    class_addmethod(c, M(m_getdrawparams), "getdrawparams", P, 0);
    class_addmethod(c, M(m_paint), "paint", P, 0);
    class_addmethod(c, M(m_newpatcherview), "newpatcherview", P, 0);
    class_addmethod(c, M(m_freepatcherview), "freepatcherview", P, 0);
    class_addmethod(c, M(m_patcherview_vis), "patcherview_vis", P, 0);
    class_addmethod(c, M(m_patcherview_invis), "patcherview_invis", P, 0);
    class_addmethod(c, M(m_notify), "notify", P, 0);

    // Registers an attribute stored at a field's offset in t_jweb, with an optional setter.
    auto attr = [c](const char *name, const char *type, method set, long offset) {
        class_addattr(c, attr_offset_new(name, gensym(type), 0, nullptr, set, offset));
    };
    auto attrattr = [c](const char *name, const char *key, const char *type, const char *value) {
        class_attr_addattr_parse(c, gensym(name), key, gensym(type), 0, value);
    };
    const char *appearance = str_tr("Appearance");
    attr("autosize", "char", M(set_autosize), offsetof(t_jweb, autosize));
    attrattr("autosize", "default", "char", "0");
    attrattr("autosize", "style", "symbol", "onoff");
    attrattr("autosize", "label", "symbol", str_tr("Autosize to Containing View"));
    attr("scrollbars", "char", M(set_scrollbars), offsetof(t_jweb, scrollbars));
    attrattr("scrollbars", "default", "char", "0");
    attrattr("scrollbars", "style", "symbol", "onoff");
    attrattr("scrollbars", "label", "symbol", str_tr("Enable Scrollbars"));
    for (const char *name : {"autosize", "scrollbars"}) {
        attrattr(name, "save", "long", "1");
        attrattr(name, "basic", "long", "1");
        attrattr(name, "category", "symbol", appearance);
    }
    attr("patcher_title", "char", nullptr, offsetof(t_jweb, patcher_title));
    attr("patcher_title_prefix", "symbol", nullptr, offsetof(t_jweb, patcher_title_prefix));
    for (const char *name : {"patcher_title", "patcher_title_prefix"}) {
        attrattr(name, "invisible", "long", "1");
        attrattr(name, "category", "symbol", appearance);
    }
    attr("res_report", "char", nullptr, offsetof(t_jweb, res_report));
    attrattr("res_report", "default", "char", "0");
    attrattr("res_report", "style", "symbol", "onoff");
    attrattr("res_report", "label", "symbol", str_tr("Report Resource Loading"));
    attrattr("res_report", "save", "long", "1");
    attr("enablefind", "char", nullptr, offsetof(t_jweb, enablefind));
    attrattr("enablefind", "invisible", "long", "1");
    attr("url", "symbol", M(set_url), offsetof(t_jweb, url));
    attrattr("url", "label", "symbol", str_tr("Current URL"));
    attrattr("url", "save", "long", "1");
    attrattr("url", "basic", "long", "1");
    // The inherited ignoreclick attribute is hidden, and a new box defaults to 320 by 240.
    attrattr("ignoreclick", "invisible", "long", "1");
    attrattr("patching_rect", "default", "float64", "0. 0. 320. 240.");
    class_register(_sym_box, c);
    s_jweb = c;
    // The default factory is filled in only when none was set before, so one set in advance is
    // kept.
    if (!s_factory)
        s_factory = jweb_webbrowser_view;
    jweb_history_init();
}
