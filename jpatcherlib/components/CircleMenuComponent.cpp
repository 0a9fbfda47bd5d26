// The circle menu beside a box (see CircleMenuComponent.h).
#include "jpatcherlib/components/CircleMenuComponent.h"

#include <cmath>
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/jcommand.h"
#include "core/shell/jmenu.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/boxmenus.h"
#include "jpatcherlib/graphics/jdesktopui.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/jpopupmenu.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"

// Six RGBA rows with components from 0 to 1, indexed by segment number; rows 0 and 2 are equal.
// The caption text, the highlighted arc and the popup header of segment i all take row i.
const double s_circletrack_colors[6][4] = {
    {213. / 255., 230. / 255., 78. / 255., 1.}, {106. / 255., 209. / 255., 1., 1.},
    {213. / 255., 230. / 255., 78. / 255., 1.}, {185. / 255., 165. / 255., 248. / 255., 1.},
    {0.87, 0.87, 0.87, 1.},                     {1., 146. / 255., 46. / 255., 1.}};
// For each pie slice of the logo, the row of the colour table it is filled with. Several slices
// share a row, and row 2 is never used by the logo.
const int s_circletrack_logo2colorindex[6] = {4, 4, 4, 1, 5, 0};

namespace {

// Segment i spans the angles i*kPi/3 to (i+1)*kPi/3, so each of the six segments covers 60
// degrees.
constexpr double kPi = 3.14159265358979323846;
// itemHover ignores an item whose id equals this value.
constexpr long kReservedItemId = 0x4734a34f; // the toolkit's own id, never an item of ours
// itemHover treats an item id with this bit set as an enumerated item and splits it with
// boxmenus::itemIdOf and boxmenus::subIndexOf.
constexpr long kEnumeratedBit = 0x40000000;

// Returns the interned kernel symbol for s, so equal strings give the same pointer and symbols can
// be compared with ==.
t_symbol *S(const char *s) { return gensym(s); }
// Casts any handler through void(*)(void) to the kernel's generic method type, so that class_new
// and class_addmethod accept handlers with different signatures.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

juce::Colour segmentColour(int i)
{
    // The double modulo wraps any int into 0..5, negative values included: i = -1 gives ((-1 % 6)
    // + 6) % 6 = 5, and i = 7 gives 1.
    const double *c = s_circletrack_colors[((i % 6) + 6) % 6];
    return juce::Colour::fromFloatRGBA(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                                       static_cast<float>(c[3]));
}

// The same font is used to measure the caption in menuCaptionWidth and to draw it in paintCaption,
// so the window fits the text.
juce::Font captionFont() { return juce::Font("Arial", 12.5f, juce::Font::bold); }

// A null symbol, a symbol with a null name and a symbol with an empty name all count as empty.
bool isEmptySym(t_symbol *s) { return !s || !s->name || !*s->name; }

t_symbol *menuCaption(t_jmenu *m)
{
    // The menu's caption wins when it has text; otherwise the label is used, which may itself be
    // null or empty.
    return !isEmptySym(m->m_caption) ? m->m_caption : m->m_label;
}

// ---- the caption owner ----

t_noxclass *s_ownerclass = nullptr;

// Called when the caption window paints. Only mode 0 draws, and only while the ring is attached.
void *owner_paint(t_circletrack_dui_owner *x, t_jdesktopui *window)
{
    if (x->mode == 0 && x->circle)
        x->circle->paintCaption(window);
    return nullptr;
}

// Each tick of the tracking timer lands here and is forwarded to the ring's track().
void *owner_track(t_circletrack_dui_owner *x, t_jdesktopui *, void *, void *)
{
    if (x->circle)
        x->circle->track();
    return nullptr;
}

// Does nothing: the owner does not own the ring it points to.
void owner_free(t_circletrack_dui_owner *) {}

t_circletrack_dui_owner *owner_new(CircleMenuComponent *circle, long mode)
{
    // The class is built and registered in the nobox namespace on the first ring only; every later
    // ring reuses it through s_ownerclass.
    if (!s_ownerclass) {
        t_noxclass *c = class_new("circletrack_dui_owner", nullptr, M(owner_free), sizeof(t_circletrack_dui_owner),
                                  nullptr, 0);
        class_addmethod(c, M(owner_paint), "paint", atomtype_private, 0);
        class_addmethod(c, M(owner_track), "track", atomtype_private, 0);
        class_register(_sym_nobox, c);
        s_ownerclass = c;
    }
    // If the allocation fails, null is returned and the fields are left unset.
    auto *x = static_cast<t_circletrack_dui_owner *>(object_alloc(s_ownerclass));
    if (x) {
        x->mode = mode;
        x->circle = circle;
    }
    return x;
}

// The hover callback of the open menu, with the ring as its user data.
void itemcallback(void *userdata, const char *text, long id, long f1, long f2, long f3, void *component)
{
    if (userdata)
        static_cast<CircleMenuComponent *>(userdata)->itemHover(text, id, f1, f2, f3, component);
}

} // namespace

// The third parameter is ignored. JUCE measures the angles clockwise from twelve o'clock, so slice
// 0 starts at the top, and darker dims each colour by 0.2.
void paintLogoCircle(juce::Graphics &g, int size, bool, bool darker)
{
    const float s = static_cast<float>(size);
    for (int i = 0; i < 6; ++i) {
        juce::Path p;
        p.addPieSegment(0.f, 0.f, s, s, static_cast<float>(i * kPi / 3.), static_cast<float>((i + 1) * kPi / 3.),
                        0.33f);
        juce::Colour c = segmentColour(s_circletrack_logo2colorindex[i]);
        if (darker)
            c = c.darker(0.2f);
        g.setColour(c);
        g.fillPath(p);
    }
}

// The creation order matters: the desktop window is made for the owner object, and the timer is
// made on that window with the selector "track". The menu bar is built from the interface's
// "menubar" dictionary under barName; if it is missing, menuBar stays null and every segment is
// empty.
CircleMenuComponent::CircleMenuComponent(BoxComponent *b, PatcherComponent *pc, t_symbol *barName)
    : ZoomableComponent(b->getZoomController()), box(b), patcherComponent(pc)
{
    captionOwner = owner_new(this, 0);
    // A placeholder rectangle; segmentAction sets the real one before the window is shown.
    t_rect r = {100., 100., 100., 100.};
    captionWindow = jdesktopui_new(&captionOwner->ob, 0, &r);
    trackingTimer = jdesktopui_createtimer(captionWindow, S("track"), nullptr);
    if (t_dictionary *iface = jmenu_interface_getdictionary()) {
        t_dictionary *bar = nullptr;
        if (dictionary_getdictionary(iface, S("menubar"), reinterpret_cast<t_object **>(&bar)) == NOX_ERR_NONE && bar)
            menuBar = jmenubar_fromdictionary(bar, symbol_unique(), barName);
    }
    const int w = getDiameter() + 2;
    setSize(w, w);
    // Listening to the box makes componentMovedOrResized keep the ring beside it.
    box->addComponentListener(this);
}

// Teardown runs in the reverse order of creation: timer, then window, then owner. The menu bar and
// the cached paths come last.
CircleMenuComponent::~CircleMenuComponent()
{
    if (box)
        box->removeComponentListener(this);
    if (trackingTimer)
        jdesktopui_destroytimer(trackingTimer);
    if (captionWindow)
        jdesktopui_destroy(captionWindow);
    if (captionOwner)
        object_free(captionOwner);
    if (menuBar)
        object_free(menuBar);
    clearSegmentPaths();
}

// Uses the patcher's rectangle for the box when it can get one. It falls back to the component's
// own canvas bounds when there is no patcher or getBoxRect fails. Null arguments give false.
bool CircleMenuComponent::isPointOverButton(BoxComponent *b, t_pt *point)
{
    if (!b || !point)
        return false;
    double x = 0., y = 0., w = 0., h = 0.;
    t_rect r = {0., 0., 0., 0.};
    if (!b->getPatcherComponent() || b->getPatcherComponent()->getBoxRect(b->getObject(), &r) != NOX_ERR_NONE) {
        b->getBoundsCanvasRelative(x, y, w, h);
        r = {x, y, w, h};
    }
    return boxmenus::isPointOverButton(r, *point);
}

// Both sizes read the global bigwheel option on every call, so calculatePaths rebuilds its cache
// when the option changes the diameter.
int CircleMenuComponent::getDiameter() const { return boxmenus::ringDiameter(g_nox_options.bigwheel != 0); }
int CircleMenuComponent::getThickness() const { return boxmenus::ringThickness(g_nox_options.bigwheel != 0); }

t_object *CircleMenuComponent::view() const { return patcherComponent ? patcherComponent->getView() : nullptr; }
t_object *CircleMenuComponent::boxObject() const { return box ? box->getObject() : nullptr; }

// Segment i is the i-th menu of the bar. No segment (-1), or an index beyond the bar's list, gives
// null, so a bar with fewer than six menus leaves the upper segments empty.
t_jmenu *CircleMenuComponent::menuForSegment() const
{
    if (!menuBar || !menuBar->b_menus || segment < 0)
        return nullptr;
    if (segment >= linklist_getsize(menuBar->b_menus))
        return nullptr;
    return static_cast<t_jmenu *>(linklist_getindex(menuBar->b_menus, segment));
}

// ---- geometry ----

void CircleMenuComponent::getBoundsCanvasRelative(double &x, double &y, double &width, double &height)
{
    // Without a patcher the box rectangle stays all zeros and the zoom is 1.
    t_rect b = {0., 0., 0., 0.};
    if (patcherComponent)
        patcherComponent->getBoxRect(boxObject(), &b);
    const double z = patcherComponent ? patcherComponent->getZoomFactor() : 1.;
    const t_rect r = boxmenus::ringBounds(b, z, getDiameter());
    x = r.x;
    y = r.y;
    width = r.width;
    height = r.height;
}

// Keeps the position from ringBounds but replaces its size with the unzoomed diameter plus 2.
void CircleMenuComponent::getRealBoundsCanvasRelative(double &x, double &y, double &width, double &height)
{
    getBoundsCanvasRelative(x, y, width, height);
    width = height = getDiameter() + 2;
}

void CircleMenuComponent::calculateRect(t_rect &rect)
{
    getRealBoundsCanvasRelative(rect.x, rect.y, rect.width, rect.height);
}

// Insets by 2 on each side: a 32-wide rectangle becomes 28 wide at an offset of 2.
void CircleMenuComponent::calculateInnerRect(t_rect &rect)
{
    calculateRect(rect);
    rect.x += 2.;
    rect.y += 2.;
    rect.width -= 4.;
    rect.height -= 4.;
}

// Only the rectangle's width and height are passed on; its origin plays no part in the point
// returned.
void CircleMenuComponent::getEdgePoint(const t_rect &rect, int index, double offset, double fraction, double &x,
                                       double &y)
{
    const t_pt p = boxmenus::edgePoint(rect.width, rect.height, index, offset, fraction);
    x = p.x;
    y = p.y;
}

void CircleMenuComponent::clearSegmentPaths()
{
    for (juce::Path &p : segmentPaths)
        p.clear();
}

// The view argument is unused. The paths are rebuilt only when the size changed or after
// clearSegmentPaths emptied them. A radius of (w - t) / 2 puts each arc along the middle of the
// ring's band.
void CircleMenuComponent::calculatePaths(t_object *)
{
    const double w = getDiameter() + 2, h = w;
    if (w == cachedWidth && h == cachedHeight && !segmentPaths[0].isEmpty())
        return;
    cachedWidth = w;
    cachedHeight = h;
    const double t = getThickness();
    for (int i = 0; i < 6; ++i) {
        segmentPaths[i].clear();
        segmentPaths[i].addCentredArc(static_cast<float>(w / 2.), static_cast<float>(h / 2.),
                                      static_cast<float>((w - t) / 2.), static_cast<float>((h - t) / 2.), 0.f,
                                      static_cast<float>(i * kPi / 3.), static_cast<float>((i + 1) * kPi / 3.), true);
    }
}

// The view argument is unused; x and y are local to the ring.
int CircleMenuComponent::point2Segment(t_object *, int x, int y)
{
    const int w = getDiameter() + 2;
    return boxmenus::pointToSegment(w, w, x, y);
}

// ---- painting ----

void CircleMenuComponent::paint(juce::Graphics &g, const juce::AffineTransform &)
{
    // The ring is drawn only while hovered or while one of its menus is open.
    if (!hover && menuDepth == 0)
        return;
    const float W = static_cast<float>(getDiameter() + 2), H = W;
    const float T = static_cast<float>(getThickness());
    g.setColour(juce::Colour(128, 128, 128).withAlpha(0.6f));
    // The stroke of width T is centred on an ellipse inset by T/2 + 2, so the grey band runs from
    // 2 to 2 + T in from the edge. With W = 32 and T = 8, the outer radius is 10 + 4 = 14 = (W -
    // 4) / 2.
    g.drawEllipse(T / 2.f + 2.f, T / 2.f + 2.f, W - 4.f - T, H - 4.f - T, T);
    if (segment >= 0 && segment < 6) {
        calculatePaths(view());
        g.setColour(segmentColour(segment));
        // The highlight is stroked 2 wider than the band with butt ends, so it covers the grey
        // band along exactly its 60-degree arc.
        g.strokePath(segmentPaths[segment],
                     juce::PathStrokeType(T + 2.f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
    g.setColour(juce::Colours::white.withAlpha(0.8f));
    // ro and ri are the outer and inner radii of the band; each divider runs between them.
    const float ro = (W - 4.f) / 2.f, ri = (W - 4.f) / 2.f - T;
    for (int i = 0; i < 6; ++i) {
        const float a = static_cast<float>(i * kPi / 3.);
        const float s = std::sin(a), c = std::cos(a);
        // The two spokes at the start and end angles of the highlighted segment reach out to the
        // component's edge. Segment 5 marks spokes 5 and 0.
        const bool bounding = segment >= 0 && (i == segment || i == (segment + 1) % 6);
        const float outer = bounding ? W / 2.f : ro;
        // x uses sin and y uses minus cos, so angle 0 points straight up and angles grow
        // clockwise, matching the arcs.
        g.drawLine(W / 2.f + s * outer, H / 2.f - c * outer, W / 2.f + s * ri, H / 2.f - c * ri, 1.f);
    }
}

// With no menu the width is 100. Otherwise it is the text width plus 8 for padding.
int CircleMenuComponent::menuCaptionWidth()
{
    t_jmenu *m = menuForSegment();
    if (!m)
        return 100;
    t_symbol *text = menuCaption(m);
    return static_cast<int>(captionFont().getStringWidthFloat(juce::String::fromUTF8(text ? text->name : "")) + 8.f);
}

void CircleMenuComponent::paintCaption(t_jdesktopui *window)
{
    t_jmenu *m = menuForSegment();
    // A menu with the id "emptymenu" gets no caption here and no popup in makePopup.
    if (!m || m->m_id == S("emptymenu"))
        return;
    t_jgraphics *jg = jdesktopui_get_jgraphics(window);
    // Drawing is possible only when the window's graphics wraps a JUCE Graphics.
    if (!jg || !jg->target || !jg->target->graphics)
        return;
    juce::Graphics &g = *jg->target->graphics;
    t_rect r = {0., 0., 0., 0.};
    jdesktopui_getrect(window, &r);
    const float w = static_cast<float>(r.width), h = static_cast<float>(r.height);
    g.setColour(juce::Colour::fromFloatRGBA(0.4f, 0.4f, 0.4f, 1.f));
    g.fillRoundedRectangle(0.f, 0.f, w, h, 4.f);
    g.setColour(segmentColour(segment));
    g.setFont(captionFont());
    t_symbol *text = menuCaption(m);
    g.drawText(juce::String::fromUTF8(text ? text->name : ""), juce::Rectangle<float>(4.f, 0.f, w - 4.f, h),
               juce::Justification::centredLeft, true);
}

// ---- mouse ----

void CircleMenuComponent::doMouseEnter()
{
    // inside says whether the pointer is over the ring, and hover whether the ring is drawn; they
    // differ while a menu stays open after the pointer leaves.
    inside = 1;
    hover = 1;
    repaintRing();
}

void CircleMenuComponent::mouseEnter(const juce::MouseEvent &) { doMouseEnter(); }

void CircleMenuComponent::mouseExitHandling()
{
    // While a menu is open, hover and the segment are kept so that the ring stays lit; only inside
    // is cleared.
    if (menuDepth == 0) {
        if (captionWindow)
            jdesktopui_setvisible(captionWindow, 0);
        hover = 0;
        segment = -1;
        reopen = 0;
        repaintRing();
    }
    inside = 0;
}

void CircleMenuComponent::mouseExit(const juce::MouseEvent &) { mouseExitHandling(); }

void CircleMenuComponent::mouseMove(const juce::MouseEvent &e)
{
    doMouseMove(e.x, e.y, e.mods.isLeftButtonDown());
}

void CircleMenuComponent::mouseDrag(const juce::MouseEvent &e)
{
    // Drags outside the ring's bounds are ignored.
    if (getLocalBounds().contains(e.x, e.y))
        doMouseMove(e.x, e.y, e.mods.isLeftButtonDown());
}

void CircleMenuComponent::mouseDown(const juce::MouseEvent &e)
{
    // A press first makes this box the view's only selection. It then opens the segment's menu
    // when none is open; otherwise it shows the caption.
    const int s = point2Segment(view(), e.x, e.y);
    if (t_object *v = view()) {
        t_atom a;
        atom_setobj(&a, boxObject());
        object_attr_setvalueof(v, S("selectedboxes"), 1, &a);
    }
    if (s != segment) {
        segment = s;
        repaintRing();
    }
    segmentAction(view(), menuDepth == 0, 0);
}

void CircleMenuComponent::mouseUp(const juce::MouseEvent &)
{
    // After a release with the pointer outside the ring and no menu open, the ring stops drawing.
    if (menuDepth == 0 && !inside) {
        hover = 0;
        repaintRing();
    }
}

void CircleMenuComponent::componentMovedOrResized(juce::Component &, bool, bool)
{
    // Bounds are updated only while the ring has a parent.
    if (getParentComponent())
        updateComponentBounds();
}

void CircleMenuComponent::doMouseMove(int x, int y, bool button)
{
    const int w = getDiameter() + 2;
    // A new segment counts only when the pointer is away from the centre. A pending reopen, with
    // no menu open, forces the action even without a move, so the closed menu opens again at the
    // new segment.
    const int s = boxmenus::pointToSegment(w, w, x, y);
    const bool moved = s != segment && boxmenus::awayFromCentre(w, w, x, y);
    if (!moved && !(reopen && menuDepth == 0))
        return;
    segment = s;
    // A menu opens when the button is held or a reopen is pending; otherwise only the caption is
    // shown.
    segmentAction(view(), button || reopen, menuDepth);
    repaintRing();
}

void CircleMenuComponent::segmentAction(t_object *v, bool open, int depth)
{
    // While a menu is open, a tracked move to another segment closes all popups once and sets
    // reopen. The open call then returns, menuDepth drops to 0, and the next doMouseMove reopens
    // at the new segment.
    if (depth > 0 && menuDepth > 0) {
        if (!reopen) {
            jpopupmenu_closeall();
            reopen = 1;
        }
        return;
    }
    const int W = getDiameter() + 2, H = W;
    double rx = 0., ry = 0., rw = 0., rh = 0.;
    getBoundsCanvasRelative(rx, ry, rw, rh);
    double sx = rx, sy = ry;
    // Converts the ring's top-left corner from canvas to screen coordinates.
    patcherview_canvas_to_screen(v, rx, ry, &sx, &sy);
    if (!open) {
        const int cw = menuCaptionWidth();
        // The caption is centred under the ring, 3 below it and 18 high, using integer halves: sx
        // = 200, W = 32 and cw = 60 give x = 186.
        t_rect r = {static_cast<double>(static_cast<int>(sx + W / 2 - cw / 2)), sy + H + 3, static_cast<double>(cw),
                    18.};
        if (captionWindow) {
            jdesktopui_setrect(captionWindow, &r);
            jdesktopui_setvisible(captionWindow, 1);
            jdesktopui_redraw(captionWindow);
        }
    } else {
        if (captionWindow)
            jdesktopui_setvisible(captionWindow, 0);
        // menuView is remembered for itemHover and track while the menu is up.
        menuView = v;
        openMenu = makePopup(v);
        if (openMenu) {
            // The popup call blocks until the menu closes; meanwhile the 50 ms timer drives
            // track() and menuDepth is 1.
            jdesktopui_starttimer(trackingTimer, 50);
            menuDepth = 1;
            reopen = 0;
            // A chosen command may delete the ring, so members are touched only if it still
            // exists.
            juce::Component::SafePointer<CircleMenuComponent> alive(this);
            popup();
            if (!alive)
                return;
            jdesktopui_stoptimer(trackingTimer, 0);
            menuDepth = 0;
            jpopupmenu_destroy(openMenu);
            openMenu = nullptr;
            itemTexts.clear();
        }
    }
    // When the pointer left while the menu was open, the ring stops drawing now.
    if (!inside) {
        hover = 0;
        repaintRing();
    }
}

// ---- the menu ----

t_jpopupmenu *CircleMenuComponent::makePopup(t_object *v)
{
    t_jmenu *m = menuForSegment();
    if (!m || m->m_id == S("emptymenu"))
        return nullptr;
    t_jpopupmenu *pm = jpopupmenu_create();
    jpopupmenu_setstandardstyle(pm, 1, 0, 0.);
    const double *c = s_circletrack_colors[segment];
    t_jrgba header = {c[0], c[1], c[2], c[3]};
    jpopupmenu_setheadercolor(pm, &header);
    jpopupmenu_addheader(pm, m->m_label ? m->m_label->name : "");
    // Stores the box on the view under "menu" before the commands below are asked about their
    // state.
    if (v)
        object_obex_storeflags(v, S("menu"), boxObject(), 1);
    // Data left from an earlier menu is freed before a new menu is built.
    if (enumerationData) {
        object_free(enumerationData);
        enumerationData = nullptr;
    }
    itemTexts.clear();
    long added = 0;
    const long n = m->m_items ? static_cast<long>(linklist_getsize(m->m_items)) : 0;
    for (long i = 0; i < n; ++i) {
        auto *item = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
        if (!item)
            continue;
        if (item->i_kind == JMENUITEM_SEPARATOR) {
            jpopupmenu_addseperator(pm);
            continue;
        }
        t_jcommand *cmd = item->i_command;
        if (!cmd) {
            cpost("item without a command index %d\n", static_cast<int>(i));
            continue;
        }
        // An enumerated command asks the view, with its enum message, to fill a count, names,
        // images, data and a keep flag. Each name becomes one item: "-" becomes a separator, and a
        // leading '!' marks the item checked and is stripped.
        if (!isEmptySym(cmd->c_enummsg)) {
            long count = 0, keep = 0;
            char **names = nullptr;
            t_jsurface **images = nullptr;
            t_object *data = nullptr;
            if (v)
                object_method(v, cmd->c_enummsg, cmd->c_enummsg, boxObject(), &count, &names, &images, &data, &keep);
            for (long k = 0; names && k < count; ++k) {
                const char *name = names[k] ? names[k] : "";
                if (!std::strcmp(name, "-")) {
                    jpopupmenu_addseperator(pm);
                    continue;
                }
                const bool checked = name[0] == '!';
                char text[boxmenus::kItemTextBytes];
                boxmenus::copyText(text, sizeof text, checked ? name + 1 : name);
                const int id = static_cast<int>(boxmenus::enumeratedItemId(static_cast<long>(item->i_id), k));
                jpopupmenu_additem(pm, id, text, nullptr, checked ? 1 : 0, 0, images ? images[k] : nullptr);
                itemTexts[id] = text;
                ++added;
            }
            // When keep is 0, the name strings and both arrays are freed here; the individual
            // images are not freed.
            if (!keep) {
                if (names) {
                    for (long k = 0; k < count; ++k)
                        if (names[k])
                            sysmem_freeptr(names[k]);
                    sysmem_freeptr(names);
                }
                if (images)
                    sysmem_freeptr(images);
            }
            // Only the data of the last enumerated command is kept. It is passed to popupAction
            // and freed after the popup closes.
            if (enumerationData && enumerationData != data)
                object_free(enumerationData);
            enumerationData = data;
            continue;
        }
        // getname is cleared before the enable query, so that any name stored during that query
        // replaces the command's label.
        if (v)
            object_obex_storesym(v, S("getname"), nullptr);
        const long enabled = jcommand_getenable(cmd, v);
        long check = 0;
        jmenuitem_getcheck(item, &check);
        t_symbol *getname = nullptr;
        if (v)
            object_obex_lookupsym(v, S("getname"), &getname);
        // Commands flagged as headers become headers, not selectable items.
        if (cmd->c_flags & JCOMMAND_FLAG_HEADERS) {
            jpopupmenu_addheader(pm, cmd->c_label ? cmd->c_label->name : "");
            continue;
        }
        t_symbol *label = !isEmptySym(getname) ? getname : cmd->c_label;
        char text[boxmenus::kItemTextBytes];
        boxmenus::copyText(text, sizeof text, label ? label->name : "");
        const int id = static_cast<int>(item->i_id);
        // The item is disabled when the command's enable query returns 0.
        jpopupmenu_additem(pm, id, text, nullptr, check ? 1 : 0, enabled == 0 ? 1 : 0, nullptr);
        itemTexts[id] = text;
        ++added;
    }
    // Without one selectable item there is no menu, and the open branch of segmentAction does
    // nothing.
    if (added == 0) {
        jpopupmenu_destroy(pm);
        return nullptr;
    }
    calculatePopupScreenPosition(v, pm);
    return pm;
}

void CircleMenuComponent::calculatePopupScreenPosition(t_object *v, t_jpopupmenu *menu)
{
    // The segment's anchor point picks the monitor; boxmenus::menuPosition then places the menu
    // within that display and decides whether the pointer should be moved.
    const int W = getDiameter() + 2, H = W;
    double rx = 0., ry = 0., cw = 0., ch = 0.;
    getBoundsCanvasRelative(rx, ry, cw, ch);
    double sx = rx, sy = ry;
    patcherview_canvas_to_screen(v, rx, ry, &sx, &sy);
    int mw = 0, mh = 0;
    jpopupmenu_estimatesize(menu, &mw, &mh);
    menuWidth = mw;
    menuHeight = mh;
    int px = 0, py = 0;
    boxmenus::segmentAnchor(sx, sy, W, H, segment, px, py);
    t_rect area = {0., 0., 0., 0.};
    jmonitor_getdisplayrect_forpoint(1, &area, px, py);
    const boxmenus::MenuPlace place = boxmenus::menuPosition(sx, sy, cw, ch, W, H, segment, mw, mh, area);
    menuX = place.x;
    menuY = place.y;
    warp = place.warp ? 1 : 0;
}

void CircleMenuComponent::popup()
{
    // The hover callback is in place only while the menu is up. The final itemHover with no text
    // ends any enumerated item still being tracked.
    jpopupmenu_setitemcallback(itemcallback, this);
    juce::Component::SafePointer<CircleMenuComponent> alive(this);
    const t_pt at = {static_cast<double>(menuX), static_cast<double>(menuY)};
    const int chosen = jpopupmenu_popup(openMenu, at, 0);
    if (!alive)
        return;
    jpopupmenu_setitemcallback(nullptr, nullptr);
    itemHover(nullptr, 0, 0, 0, 0, nullptr);
    // A result of 0 means nothing was chosen. The enumeration data is freed only after
    // popupAction, which passes it to the view.
    if (chosen)
        popupAction(chosen);
    if (enumerationData) {
        object_free(enumerationData);
        enumerationData = nullptr;
    }
}

void CircleMenuComponent::itemHover(const char *text, long id, long f1, long f2, long f3, void *component)
{
    t_object *v = menuView ? menuView : view();
    // With f3 at 0, a real id and some text, an enumerated item is reported to the view as
    // "enumitemtrack" with its text, sub-index, f1 and f2. A plain item shows its command clue.
    // Any other call ends a tracked enumerated item once, with null arguments.
    if (f3 == 0 && id != 0 && id != kReservedItemId && text) {
        if (id & kEnumeratedBit) {
            if (t_jcommand *cmd = jcommand_fromid(boxmenus::itemIdOf(id))) {
                if (v)
                    object_method(v, S("enumitemtrack"), cmd->c_message, boxObject(), S(text),
                                  reinterpret_cast<void *>(boxmenus::subIndexOf(id)), reinterpret_cast<void *>(f1),
                                  reinterpret_cast<void *>(f2), component);
                trackedItemId = id;
                trackedCommand = cmd;
            }
        } else {
            jmenu_showcmdclue(id);
        }
    } else if (trackedCommand) {
        if (v)
            object_method(v, S("enumitemtrack"), trackedCommand->c_message, boxObject(), nullptr, nullptr, nullptr,
                          nullptr, component);
        trackedItemId = 0;
        trackedCommand = nullptr;
    }
}

void CircleMenuComponent::popupAction(long id)
{
    t_jmenu *m = menuForSegment();
    const long sub = boxmenus::subIndexOf(id), low = boxmenus::itemIdOf(id);
    t_jmenuitem *found = nullptr;
    const long n = m && m->m_items ? static_cast<long>(linklist_getsize(m->m_items)) : 0;
    // The item is matched on the low 16 bits of its id, so an enumerated id finds the item it was
    // built from.
    for (long i = 0; i < n && !found; ++i) {
        auto *item = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
        if (item && item->i_kind != JMENUITEM_SEPARATOR && (item->i_id & 0xFFFF) == low)
            found = item;
    }
    if (!found || !found->i_command) {
        cpost("no menu item found %d %d\n", static_cast<int>(low), static_cast<int>(sub));
        return;
    }
    t_jcommand *cmd = found->i_command;
    auto it = itemTexts.find(static_cast<int>(id));
    // The text comes from the menu that was built; an unknown id gets the nothing symbol.
    t_symbol *text = it != itemTexts.end() ? S(it->second.c_str()) : _sym_nothing;
    t_symbol *nox = S("nox");
    // A command aimed anywhere but "nox" goes to the view with the sub-index, text, box and
    // enumeration data.
    if (cmd->c_target != nox) {
        if (t_object *v = view())
            object_method(v, cmd->c_message, reinterpret_cast<void *>(sub), text, boxObject(), enumerationData);
        return;
    }
    t_object *receiver = static_cast<t_object *>(nox->thing);
    // Commands for "nox" are acted on only when they toggle: the item's check is flipped and sent
    // as 0 or 1, then options are marked dirty unless the command's flag says not to.
    if (!receiver || !(cmd->c_flags & JCOMMAND_FLAG_TOGGLE))
        return;
    long check = 0;
    jmenuitem_getcheck(found, &check);
    t_atom a;
    atom_setlong(&a, check ? 0 : 1);
    object_method_typed(receiver, cmd->c_message, 1, &a, nullptr);
    if (!(cmd->c_flags & JCOMMAND_FLAG_NOOPTIONSDIRTY))
        object_method_typed(receiver, S("optionsdirty"), 0, nullptr, nullptr);
}

void CircleMenuComponent::track()
{
    const juce::Point<int> mouse = juce::Desktop::getMousePosition();
    juce::Component *under = juce::Desktop::getInstance().findComponentAt(mouse);
    // A tick acts only when the ring itself is the topmost component under the pointer; otherwise
    // it runs the exit handling once.
    if (under == this) {
        t_object *v = menuView ? menuView : view();
        double cx = 0., cy = 0.;
        if (v)
            object_method(v, S("screentocanvas"), reinterpret_cast<void *>(static_cast<t_ptr_int>(mouse.x)),
                          reinterpret_cast<void *>(static_cast<t_ptr_int>(mouse.y)), &cx, &cy);
        if (!inside) {
            inside = 1;
            hover = 1;
            repaintRing();
        }
        double rx = 0., ry = 0., rw = 0., rh = 0.;
        getBoundsCanvasRelative(rx, ry, rw, rh);
        const double z = patcherComponent ? patcherComponent->getZoomFactor() : 1.;
        // The screen point is turned into canvas coordinates by the view, then into ring
        // coordinates: cx = 110, rx = 100 and zoom 2 give x = 20.
        doMouseMove(static_cast<int>((cx - rx) * z), static_cast<int>((cy - ry) * z),
                    juce::ModifierKeys::currentModifiers.isLeftButtonDown());
        // A pending warp moves the pointer once to 10 below the top centre of the menu.
        if (warp) {
            juce::Desktop::setMousePosition({menuX + menuWidth / 2, menuY + 10});
            warp = 0;
        }
    } else if (inside) {
        mouseExitHandling();
    }
}
