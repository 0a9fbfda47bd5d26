// The help popover and its bubble box (see helpover.h).
#include "jpatcherlib/components/helpover.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/formats/xmltree.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/defer.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/boxmenus.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/patcherview.h"

namespace {

// Returns the symbol for a C string; message names such as "free" are then compared by pointer
// against the result.
t_symbol *S(const char *s) { return gensym(s); }
// Casts any function pointer to the kernel's generic method type through a plain function pointer,
// for class methods and deferred calls alike, so each target's real signature must match what its
// caller passes.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Width of the popover patcher, its bubble and its markup box; vis centres the view under the box
// using the patcher's width, which build_patcher sets to this.
constexpr double kWidth = 200.;
// Wrap width for counting description lines in helpover_height, 16 less than kWidth.
constexpr double kTextWidth = 184.;
constexpr long kBubbleBoxFlags = 558;

// Both class pointers are set once by helpover_initclass; helpover_new checks the first to
// register on first use.
t_noxclass *s_helpover_class = nullptr;
t_noxclass *s_helpoverui_class = nullptr;

// The font of the popover's text: the "system_fontname" preference's face.
const char *fontName()
{
    // Falls back to "Arial" when the preference gives no symbol or an empty name.
    t_symbol *s = NoxLookAndFeel::systemFontName();
    return s && s->name && *s->name ? s->name : "Arial";
}

// ---- the bubble box ----

struct HelpoverUi {
    t_jbox box;
};

// Allocates the bubble box with the fixed flags and finishes it with the same arguments; null when
// allocation fails.
void *helpoverui_new(t_symbol *, long argc, t_atom *argv)
{
    t_jbox *b = jbox_alloc(s_helpoverui_class, kBubbleBoxFlags, argc, argv);
    return b ? jbox_endnew(b, argc, argv) : nullptr;
}

void helpoverui_free(HelpoverUi *x) { jbox_free(&x->box); }

// The bubble's body is the rectangle from y 16 to the bottom, leaving the top 16 pixels for its
// pointer, placed using w / 2. It is filled with a vertical grey gradient, then the same path is
// outlined.
void *helpoverui_paint(HelpoverUi *x, t_object *view)
{
    t_jgraphics *g = patcherview_get_jgraphics(view);
    if (!g)
        return nullptr;
    t_rect r = {0., 0., 0., 0.};
    jbox_get_rect_for_view(&x->box.b_ob, view, &r);
    const double w = r.width, h = r.height;
    jgraphics_bubble(g, 0., 16., w, h - 16., 7., w / 2., 0., 0.5, 16., 0);
    t_jpattern *p = jgraphics_pattern_create_linear(0., 0., 0., h);
    jgraphics_pattern_add_color_stop_rgba(p, 0., 0.47, 0.47, 0.47, 1.);
    jgraphics_pattern_add_color_stop_rgba(p, 0.45, 0.36, 0.36, 0.36, 1.);
    jgraphics_pattern_add_color_stop_rgba(p, 0.55, 0.26, 0.26, 0.26, 1.);
    jgraphics_pattern_add_color_stop_rgba(p, 1., 0.16, 0.16, 0.16, 1.);
    jgraphics_set_source(g, p);
    // fill_preserve keeps the path so the stroke below outlines the same shape; the pattern can go
    // after the fill because the stroke uses a flat colour.
    jgraphics_fill_preserve(g);
    jgraphics_pattern_destroy(p);
    jgraphics_set_source_rgba(g, 0.25, 0.25, 0.25, 1.);
    jgraphics_set_line_width(g, 1.);
    jgraphics_stroke(g);
    return nullptr;
}

// ---- the popover ----

void helpover_free(t_helpover *x);

// Deferred target of schedule_destruction, so the free runs outside any notify or view handler,
// through helpover_free.
void destroy_now(t_helpover *x, t_symbol *, short, t_atom *) { object_free(x); }

// Frees the popover from the low-priority queue, once, never inside the handler that asks.
void schedule_destruction(t_helpover *x)
{
    // A freed box, a hidden view or a link click can each ask; the flag lets only the first
    // schedule a free, and helpover_free sets it too so nothing is queued once teardown starts.
    if (x->dying)
        return;
    x->dying = 1;
    defer_low(x, M(destroy_now), nullptr, 0, nullptr);
}

// Runs on the nox object from the queue, forwarding the one-symbol list as a typed "showdoc"
// message.
void send_showdoc(t_object *nox, t_symbol *, short argc, t_atom *argv)
{
    object_method_typed(nox, S("showdoc"), argc, argv, nullptr);
}

// The popover is scheduled to close before the nox object is looked up, so it closes even when
// nothing is bound to that symbol and no documentation is shown.
void open_documentation(t_helpover *x)
{
    const char *vignette = boxmenus::vignetteForDomain(x->domain ? x->domain->name : nullptr);
    schedule_destruction(x);
    auto *nox = static_cast<t_object *>(S("nox")->thing);
    if (!nox)
        return;
    t_atom a;
    atom_setsym(&a, S(vignette));
    defer_low(nox, M(send_showdoc), nullptr, 1, &a);
}

// Detaches from the button and the patcher and clears every pointer into the patcher; markupbox
// and view go with the patcher, so they are only cleared.
void forget_patcher(t_helpover *x)
{
    if (x->buttonbox) {
        object_detach_byptr(x, x->buttonbox);
        x->buttonbox = nullptr;
    }
    if (x->patcher) {
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
    }
    x->markupbox = nullptr;
    x->view = nullptr;
}

// An existing view is simply made visible again; otherwise a patcherview of the popover patcher is
// opened in a pop-up holder that auto-dismisses and follows the owner view. Nothing happens
// without a patcher.
void *helpover_vis(t_helpover *x)
{
    if (!x->patcher)
        return nullptr;
    if (x->view) {
        object_attr_setlong(x->view, S("visible"), 1);
        return nullptr;
    }
    t_dictionary *d = dictionary_sprintf(
        "@autodismiss 1 @followownerview 1 @borderthickness 0. @bordercornersize 2. @candragbackground 0");
    if (!d)
        return nullptr;
    if (x->ownerview)
        dictionary_appendobject_flags(d, S("ownerview"), x->ownerview, 1);
    // The popover is centred under the box, 4 pixels below it, in canvas coordinates. E.g. box x
    // 50, width 40, y 100, height 20, patcher width 200: cx = 50 + 20 − 100 = −30, cy = 124.
    t_rect br = {0., 0., 0., 0.};
    if (x->box && x->ownerview)
        jbox_get_rect_for_view(x->box, x->ownerview, &br);
    t_rect pr = {0., 0., kWidth, 0.};
    jpatcher_getrect(reinterpret_cast<t_jpatcher *>(x->patcher), &pr);
    const double cx = br.x + br.width / 2. - pr.width / 2., cy = br.y + br.height + 4.;
    double sx = cx, sy = cy;
    // Without an owner view the canvas point is used as the screen point unchanged.
    if (x->ownerview)
        patcherview_canvas_to_screen(x->ownerview, cx, cy, &sx, &sy);
    t_atom a[3];
    atom_setobj(a, x->patcher);
    atom_setsym(a + 1, S("jpopupholder"));
    atom_setobj(a + 2, d);
    auto *v = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 3, a));
    // Freed whether or not the view was created, so neither path keeps the dictionary.
    object_free(d);
    if (!v)
        return nullptr;
    x->view = v;
    double rect[4] = {sx, sy, pr.width, pr.height};
    object_attr_setdouble_array(v, S("rect"), 4, rect);
    // The owner link lets the view call back into this object; helpover_free clears it so a view
    // hidden later does not reach a freed popover.
    object_attr_setobj(v, S("owner"), &x->ob);
    object_attr_setlong(v, S("visible"), 1);
    return nullptr;
}

// Hiding the pop-up view ends the popover, through the queue.
void *helpover_patcherview_invis(t_helpover *x, t_object *)
{
    schedule_destruction(x);
    return nullptr;
}

// Zero until vis has created a view.
t_atom_long helpover_isvisible(t_helpover *x)
{
    return x->view ? object_attr_getlong(x->view, S("visible")) : 0;
}

// The explained box or the patcher being freed schedules destruction, the patcher case first
// dropping every pointer into it; "modified" from the button opens the documentation. Other
// senders and messages are ignored, and 0 is returned in every case.
t_noxerr helpover_notify(t_helpover *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    if (sender && sender == x->box) {
        if (msg == S("free")) {
            // Detaching before nulling keeps helpover_free from detaching again from a freed box.
            object_detach_byptr(x, x->box);
            x->box = nullptr;
            schedule_destruction(x);
        }
    } else if (sender && sender == x->patcher) {
        if (msg == S("free")) {
            forget_patcher(x);
            schedule_destruction(x);
        }
    } else if (sender && sender == x->buttonbox) {
        if (msg == S("modified"))
            open_documentation(x);
    }
    return 0;
}

void *helpover_linkaction(t_helpover *x)
{
    open_documentation(x);
    return nullptr;
}

// forget_patcher runs before the patcher is freed, so its "free" notification finds this object
// detached and x->patcher null, matching no branch of notify.
void helpover_free(t_helpover *x)
{
    // Its view, hidden as the patcher goes, tells its owner: nothing more may be scheduled.
    x->dying = 1;
    if (x->view)
        object_attr_setobj(x->view, S("owner"), nullptr);
    if (x->box) {
        object_detach_byptr(x, x->box);
        x->box = nullptr;
    }
    t_object *p = x->patcher;
    forget_patcher(x);
    if (p)
        object_free(p); // its views and boxes go with it
}

// The domain of an operator: the reference information answers none in this edition, so the
// default family.
t_symbol *operator_domain(t_symbol *, t_symbol *) { return S("common"); }

// A help patcher for the operator, loaded with the arguments "#1" ... "#9", or null.
t_object *load_help_patcher(t_symbol *nameSpace, t_symbol *name)
{
    // Any failure to locate the file returns null, and helpover_new then builds the popover.
    char file[MAX_PATH_CHARS];
    helpover_helpfilename(file, sizeof file, nameSpace, name);
    short path = 0;
    uint32_t type = 0;
    if (locatefile_extended(file, &path, &type, nullptr, 0) != 0)
        return nullptr;
    // crosshatch fills the array; slots 1 to 9 are passed as the nine arguments and slot 0 is
    // unused.
    t_atom hashes[10];
    crosshatch(hashes);
    t_noxerr err = NOX_ERR_NONE;
    // The load error is not inspected; whatever nameload returns, null included, is passed back.
    return static_cast<t_object *>(nameload(file, 9, hashes + 1, 0, &err));
}

// Boxes are created back to front, each brought forward in turn: bubble, markup, optional button,
// then the "i" comment. If the dictionary or patcher can't be made, patcher stays null and vis
// does nothing.
void build_patcher(t_helpover *x)
{
    t_dictionary *d = dictionary_sprintf(
        "@defrect 0 0 1000 1000 @bgcolor 1. 1. 1. 0. @presentation 0 @boxfadetime 0 @toolbarid \"\"");
    if (!d)
        return;
    t_atom a;
    atom_setobj(&a, d);
    auto *p = static_cast<t_object *>(object_new_typed(_sym_nobox, S("jpatcher"), 1, &a));
    object_free(d);
    if (!p)
        return;
    x->patcher = p;
    object_attr_setlong(p, S("enablehscroll"), 0);
    object_attr_setlong(p, S("enablevscroll"), 0);
    const double H = helpover_height(x->description, nullptr, nullptr);
    const t_rect pr = {0., 0., kWidth, H};
    jpatcher_setrect(reinterpret_cast<t_jpatcher *>(p), &pr);

    // Passes each box through after bringing it forward, so a failed creation yields null with no
    // call.
    auto front = [p](t_object *b) {
        if (b) {
            t_atom which;
            atom_setobj(&which, b);
            object_method_typed(p, S("bringtofront"), 1, &which, nullptr);
        }
        return b;
    };
    // The bubble fills the whole patcher; the markup sits in its body from y 16 down.
    front(newobject_sprintf(p, "@noxclass helpoverui @patching_rect %.2f %.2f %.2f %.2f", 0., 0., kWidth, H));
    const std::string font = fontName();
    // A face with a space is quoted so the box text reads it as one attribute value: Times New
    // Roman becomes "Times New Roman".
    const std::string quoted = font.find(' ') != std::string::npos ? "\"" + font + "\"" : font;
    x->markupbox = front(newobject_sprintf(
        p, "@noxclass markup @patching_rect %.2f %.2f %.2f %.2f @border 8 @fontname %s @fontsize 11", 0., 16.,
        kWidth, H - 16., quoted.c_str()));
    if (x->markupbox) {
        char text[boxmenus::kMarkupBytes];
        helpover_markuptext(text, sizeof text, x->name ? x->name->name : "", x->description);
        // The listener settings make the markup send linkaction to this object, which opens the
        // documentation.
        object_method(x->markupbox, S("prepend2"), text);
        object_attr_setobj(x->markupbox, S("listener"), &x->ob);
        object_attr_setsym(x->markupbox, S("listenermessage"), S("linkaction"));
        object_attr_setparse(x->markupbox, S("textcolor"), "1. 1. 1. 1.");
        object_attr_setparse(x->markupbox, S("linkcolor"), ".43 .82 1. 1.");
        object_attr_setparse(x->markupbox, S("linkunderline"), "0");
        object_attr_setparse(x->markupbox, S("linkbold"), "1");
    }
    // The button's class comes from outside; without it the popover has its text and the "i".
    if (class_getifloaded(_sym_box, S("stage.button"))) {
        char hint[boxmenus::kItemTextBytes];
        boxmenus::copyText(hint, sizeof hint, str_tr("Open Lux Documentation"));
        x->buttonbox = front(newobject_sprintf(
            p, "@noxclass stage.button @patching_rect %.2f %.2f %.2f %.2f @hint \"%s\" @activebgcolor .62 .66 .74 1.",
            182., 20., 13., 13., hint));
    }
    // The "i" sits one pixel right of and two above the button, drawn over it because it is
    // brought forward last.
    front(newobject_sprintf(p,
                            "@noxclass comment @patching_rect %.2f %.2f %.2f %.2f @fontname \"Times New Roman bold "
                            "italic\" @fontsize 10 @textcolor 1. 1. 1. 1. @text i",
                            183., 18., 13., 13.));
    // Attached after every box exists so the button's "modified" and the patcher's "free" reach
    // notify.
    if (x->buttonbox)
        object_attach_byptr(x, x->buttonbox);
    object_attach_byptr(x, p);
}

} // namespace

// One line is measured as the height of "foo" at 11 points, and wrapped lines are counted at
// kTextWidth. E.g. line height 13 and 3 lines give 4 × 13 + 32 = 84; a null or empty description
// counts zero lines, giving 13 + 32 = 45.
double helpover_height(const char *description, double *lineheight, long *lines)
{
    t_jfont *font = jfont_create(fontName(), 0, 0, 11.);
    double fh = 0.;
    jfont_text_measure(font, "foo", nullptr, &fh);
    // Rounds to the nearest whole pixel: 13.4 gives 13, 13.5 gives 14.
    const double L = std::floor(fh + 0.5);
    long n = 0;
    if (description && *description) {
        t_jtextlayout *layout = jtextlayout_create();
        jtextlayout_set(layout, description, font, 0., 0., kTextWidth, 1000.,
                        JGRAPHICS_TEXT_JUSTIFICATION_LEFT | JGRAPHICS_TEXT_JUSTIFICATION_TOP, 0);
        jtextlayout_measuretext(layout, 0, -1, 1, nullptr, nullptr, &n);
        jtextlayout_destroy(layout);
    }
    jfont_destroy(font);
    if (lineheight)
        *lineheight = L;
    if (lines)
        *lines = n;
    return (n + 1) * L + 32.;
}

namespace {

// Depth-first walk appending each text node's data; found counts text nodes even when nothing is
// appended, so a description of empty text nodes still counts as found.
void collect_text(t_xmltree_node *n, std::string &out, size_t limit, long *found, int depth)
{
    // Markup nests shallowly; a limit keeps a hostile description from exhausting the stack.
    if (!n || depth > 256)
        return;
    // At most limit − out.size() bytes of a node are taken, so the result never exceeds limit.
    if (n->n_nodetype == S("text")) {
        ++*found;
        const auto *c = reinterpret_cast<t_xmltree_charnode *>(n);
        if (c->c_data && c->c_length > 0 && out.size() < limit)
            out.append(c->c_data, std::min(static_cast<size_t>(c->c_length), limit - out.size()));
    }
    for (t_xmltree_node *k = n->n_firstchild; k; k = k->n_nextsibling)
        collect_text(k, out, limit, found, depth + 1);
}

// The description's words without its tags; the description itself when it has no text node
// (or does not read as XML).
std::string strip_tags(const char *description)
{
    // A null or empty description gives an empty string.
    if (!description || !*description)
        return "";
    const size_t len = std::strlen(description);
    // One root element lets bare text and several top-level tags parse as one document: "a
    // <b>b</b>" becomes "<desc>a <b>b</b></desc>".
    std::string wrapped = "<desc>";
    wrapped += description;
    wrapped += "</desc>";
    t_xmltree_document *doc = xmltree_document_new(nullptr, 0, nullptr);
    if (!doc)
        return description;
    // The raw description stays the result when parsing fails or no text node is found.
    std::string out = description;
    if (xmltree_document_read_frombuffer(doc, wrapped.c_str(), static_cast<long>(wrapped.size())) == 0) {
        // The text nodes' contents joined as they stand ("<b>two</b>." reads "two."), at most the
        // description's length.
        std::string text;
        long found = 0;
        collect_text(&doc->d_node, text, len, &found, 0);
        if (found > 0)
            out = text;
    }
    // The document is freed on both the success and failure paths.
    object_free(doc);
    return out;
}

} // namespace

// strip_tags reads the raw description, and only its plain text is then escaped along with the
// name.
void helpover_markuptext(char *dst, unsigned long capacity, const char *name, const char *description)
{
    const std::string n = boxmenus::escapeEntities(name);
    const std::string d = boxmenus::escapeEntities(strip_tags(description).c_str());
    boxmenus::markupText(dst, capacity, str_tr("Open Operator Documentation"), n.c_str(), d.c_str());
}

// A null symbol or name becomes an empty string before the file name is built.
void helpover_helpfilename(char *dst, unsigned long capacity, t_symbol *nameSpace, t_symbol *name)
{
    boxmenus::helpFileName(dst, capacity, nameSpace && nameSpace->name ? nameSpace->name : "",
                           name && name->name ? name->name : "");
}

// Registers classes if needed, picks the domain, then prefers a help patcher; only when none loads
// is a popover allocated, its box attached and its patcher built. Null only when allocation fails.
t_object *helpover_new(t_object *ownerview, t_symbol *nameSpace, t_object *box, t_symbol *name,
                       const char *description)
{
    if (!s_helpover_class)
        helpover_initclass();
    t_symbol *domain = operator_domain(nameSpace, name);
    // Covers a null or empty domain; operator_domain gives "common" for every operator.
    if (!domain || !domain->name || !*domain->name)
        domain = S("common");
    if (t_object *help = load_help_patcher(nameSpace, name))
        return help;
    auto *x = static_cast<t_helpover *>(object_alloc(s_helpover_class));
    if (!x)
        return nullptr;
    x->ownerview = ownerview;
    x->nameSpace = nameSpace;
    x->name = name;
    x->domain = domain;
    x->description = description;
    if (box) {
        x->box = box;
        // A registered attachment, so the box's "free" reaches notify and the pointer can be
        // dropped.
        object_attach_byptr_register(x, box, _sym_nobox);
    }
    build_patcher(x);
    return &x->ob;
}

// A second call returns at once. The popover class gets private methods only and is registered as
// nobox; the bubble box class takes a dictionary at creation and paints itself.
void helpover_initclass(void)
{
    if (s_helpover_class)
        return;
    t_noxclass *c = class_new("helpover", nullptr, M(helpover_free), sizeof(t_helpover), nullptr, 0);
    class_addmethod(c, M(helpover_vis), "vis", atomtype_private, 0);
    class_addmethod(c, M(helpover_patcherview_invis), "patcherview_invis", atomtype_private, 0);
    class_addmethod(c, M(helpover_isvisible), "isvisible", atomtype_private, 0);
    class_addmethod(c, M(helpover_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(helpover_linkaction), "linkaction", atomtype_private, 0);
    class_register(_sym_nobox, c);
    s_helpover_class = c;

    t_noxclass *u = class_new("helpoverui", M(helpoverui_new), M(helpoverui_free), sizeof(HelpoverUi), nullptr,
                              atomtype_gimme, 0);
    u->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(u, 0);
    class_addmethod(u, M(helpoverui_paint), "paint", atomtype_private, 0);
    class_register(_sym_box, u);
    s_helpoverui_class = u;
}
