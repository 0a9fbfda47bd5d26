// The embedded patcher view of a bpatcher box (see BPatcherComponent.h), and the hooks through
// which the bpatcher model makes these components, sets the drag-scrolling cursor and hosts an
// inner view's canvas.
#include "jpatcherlib/ui/BPatcherComponent.h"

#include <algorithm>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/model/jbpatcher_views.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "jpatcherlib/ui/patcherview.h"
#include "system/event_state.h"

namespace {

// Interns the C string as a kernel symbol, so the message and attribute names below can be written
// as plain strings.
t_symbol *S(const char *s) { return gensym(s); }

juce::Colour colour_of(const t_jrgba &c)
{
    auto level = [](double v) { return static_cast<juce::uint8>(juce::roundToInt(std::clamp(v, 0., 1.) * 255.)); };
    return juce::Colour(level(c.red), level(c.green), level(c.blue), level(c.alpha));
}

// Asks the view for its component with the "patchercomponent" message. A null view, a view that
// leaves the pointer null, or a component that is not a PatcherComponent all give null.
PatcherComponent *canvas_of_view(t_object *view)
{
    juce::Component *c = nullptr;
    if (view)
        object_method(view, S("patchercomponent"), &c);
    return dynamic_cast<PatcherComponent *>(c);
}

} // namespace

// Factory handed to the bpatcher model; a null box makes nothing and returns null.
JBPatcherComponent *BPatcherComponent::makeComponent(t_jbpatcher *box, t_object *parentview)
{
    return box ? new BPatcherComponent(box, parentview) : nullptr;
}

// Only the dragging-hand kind gets its own cursor; every other kind puts the normal cursor back.
// Nothing happens when the view has no canvas.
void BPatcherComponent::setDragCursor(t_object *view, long kind)
{
    if (PatcherComponent *c = canvas_of_view(view))
        c->setMouseCursor(kind == JMOUSE_CURSOR_DRAGGINGHAND ? jmouse_cursor_for_type(kind)
                                                             : juce::MouseCursor(juce::MouseCursor::NormalCursor));
}

// The host is a BPatcherComponent, which lays the canvas out itself; any other host gets the
// canvas over all of it.
void BPatcherComponent::hostComponent(void *host, void *component, long show)
{
    // A null component is ignored. With show zero, the component is only taken off its current
    // parent and the host is not looked at.
    auto *c = static_cast<juce::Component *>(component);
    if (!c)
        return;
    if (!show) {
        if (juce::Component *parent = c->getParentComponent())
            parent->removeChildComponent(c);
        return;
    }
    auto *h = static_cast<juce::Component *>(host);
    if (!h)
        return;
    h->addAndMakeVisible(c);
    // BPatcherComponent::resized applies the module insets and keeps the scroll position, which a
    // plain setBounds would not.
    if (auto *bp = dynamic_cast<BPatcherComponent *>(h))
        bp->resized();
    else
        c->setBounds(h->getLocalBounds());
}

// Install false clears all three hooks together with the same call that would set them.
void BPatcherComponent::installHooks(bool install)
{
    jbpatcher_setcomponentfactory(install ? makeComponent : nullptr);
    jbpatcher_setcursorfn(install ? setDragCursor : nullptr);
    jbpatcher_setholderhostfn(install ? hostComponent : nullptr);
}

BPatcherComponent::BPatcherComponent(t_jbpatcher *b, t_object *parent) : box(b), parentView(parent)
{
    // The component itself takes no clicks, but its children can; hitTest still decides whether a
    // point reaches them.
    setInterceptsMouseClicks(false, true);
    setOpaque(false);
}

// Frees the embedded view and deletes the hosted canvas through attachToPatcher.
BPatcherComponent::~BPatcherComponent() { attachToPatcher(nullptr); }

PatcherComponent *BPatcherComponent::getEmbeddedCanvas() const { return canvas_of_view(embeddedView); }

void BPatcherComponent::attachToPatcher(t_object *patcher)
{
    if (embeddedView) {
        // The field is cleared before object_free, so anything reached during the free finds no
        // embedded view; the canvas left as a child is then deleted.
        t_object *old = embeddedView;
        embeddedView = nullptr;
        object_free(old);
        deleteAllChildren();
    }
    if (!patcher)
        return;
    // The view gets the patcher, the holder kind, this component as its host and the parent view.
    t_atom a[4];
    atom_setobj(a, patcher);
    atom_setsym(a + 1, _sym_bpatcher_holder);
    atom_setobj(a + 2, static_cast<juce::Component *>(this));
    atom_setobj(a + 3, parentView);
    embeddedView = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 4, a));
    if (embeddedView) {
        object_attr_setlong(embeddedView, S("enablehscroll"), box->j_enablehscroll);
        object_attr_setlong(embeddedView, S("enablevscroll"), box->j_enablevscroll);
        object_attr_setobj(embeddedView, S("owner"), nullptr);
        object_method(embeddedView, S("vis"));
        // The zoom is passed on only when there is a parent view to take it from.
        if (parentView)
            jbpatcher_notifyzoom(box, parentView);
    }
    // Runs even when no view was made; updateOffset then returns at once because there is no
    // canvas.
    updateOffset(box->j_offset[0], box->j_offset[1]);
}

void BPatcherComponent::updateOffset(double ox, double oy)
{
    PatcherComponent *c = getEmbeddedCanvas();
    if (!c)
        return;
    PatcherViewport *vp = c->getViewport();
    // Unconstrained, so the viewport can be placed at canvas points left of or above the origin.
    vp->setConstrainViewPosition(false);
    // The canvas reaches at least as far as the part the offset shows, so the scroll takes.
    double span[4] = {-ox, -oy, static_cast<double>(getWidth()), static_cast<double>(getHeight())};
    object_attr_setdouble_array(embeddedView, S("minimumviewspan"), 4, span);
    c->doUpdateBounds();
    int px = 0, py = 0;
    c->canvasToComponentPosition(c->getContentComponent(), -ox, -oy, px, py);
    vp->setViewPosition(px, py);
}

void BPatcherComponent::zoomTo(double zoom)
{
    if (!embeddedView)
        return;
    object_attr_setfloat(embeddedView, S("zoomfactor"), zoom);
    updateOffset(box->j_offset[0], box->j_offset[1]);
}

void BPatcherComponent::resized()
{
    PatcherComponent *c = getEmbeddedCanvas();
    if (!c)
        return;
    PatcherViewport *vp = c->getViewport();
    // The position is read before setBounds and set again after, so a resize does not move the
    // part shown.
    vp->setConstrainViewPosition(false);
    const juce::Point<int> kept = vp->getViewPosition();
    juce::Rectangle<int> r = getLocalBounds();
    // In module mode the canvas is inset by kModuleBand at the top and bottom and by kModuleSide
    // at each side; the size is then held at no less than zero.
    if (box->j_modulemode)
        r = r.withTrimmedTop(kModuleBand).withTrimmedBottom(kModuleBand).withTrimmedLeft(kModuleSide).withTrimmedRight(kModuleSide);
    c->setBounds(r.withWidth(std::max(0, r.getWidth())).withHeight(std::max(0, r.getHeight())));
    vp->setViewPosition(kept.x, kept.y);
}

bool BPatcherComponent::hitTest(int x, int y)
{
    // The point must first fall within the bounds. With locked drag-scrolling and both Cmd and
    // Shift down, it is refused.
    if (!juce::Component::hitTest(x, y))
        return false;
    // Drag-scrolling: the click goes to the box behind this component.
    if (box->j_lockeddragscroll && CmdKeyDown() && ShiftKeyDown())
        return false;
    // Otherwise the nearest enclosing BoxComponent decides, with the point converted to its
    // coordinates; with no such ancestor, the point is taken.
    for (juce::Component *p = getParentComponent(); p; p = p->getParentComponent())
        if (auto *bc = dynamic_cast<BoxComponent *>(p)) {
            const juce::Point<int> q = bc->getLocalPoint(this, juce::Point<int>(x, y));
            return bc->hitTest(q.x, q.y);
        }
    return true;
}

void BPatcherComponent::paintOverChildren(juce::Graphics &g)
{
    if (box->j_modulemode)
        drawModuleContent(g);
    // A set border always draws black. Without one, a light blue outline appears only while the
    // parent view's "locked" attribute is zero.
    if (box->j_border) {
        g.setColour(juce::Colours::black);
        g.drawRect(getLocalBounds(), 1);
    } else if (parentView && object_attr_getlong(parentView, S("locked")) == 0) {
        g.setColour(juce::Colours::lightblue);
        g.drawRect(getLocalBounds(), 1);
    }
}

void BPatcherComponent::drawModuleContent(juce::Graphics &g)
{
    const int W = getWidth(), H = getHeight();
    t_jbpatcher_modulepositions pos = {};
    jbpatcher_module_calcpositions(box, &pos);
    // The frame is four strips: top and bottom strips of headerheight, and left and right strips
    // whose width is the record's second value.
    const int band = static_cast<int>(pos.headerheight), side = static_cast<int>(pos.second);
    g.setColour(colour_of(pos.framecolor));
    g.fillRect(0, 0, W, band);
    g.fillRect(0, 0, side, H);
    g.fillRect(0, H - band, W, band);
    g.fillRect(W - side, 0, side, H);
    // The record holds the first 16 of each kind, whatever the counts say.
    const long inlets = std::clamp<long>(pos.numinlets, 0, JBPATCHER_MODULE_MAXPORTS);
    const long outlets = std::clamp<long>(pos.numoutlets, 0, JBPATCHER_MODULE_MAXPORTS);
    auto marker = [&g](const t_jbpatcher_moduleport &m) {
        g.setColour(colour_of(m.color));
        g.fillRoundedRectangle(static_cast<float>(m.rect.x), static_cast<float>(m.rect.y),
                               static_cast<float>(m.rect.width), static_cast<float>(m.rect.height), 2.f);
    };
    // Outlets are always drawn, but inlets only when offered. Once any inlet is shown, the
    // expander and deleter buttons are left out.
    bool inletShown = false;
    for (long i = 0; i < inlets; i++)
        if (pos.inlets[i].offered) {
            marker(pos.inlets[i]);
            inletShown = true;
        }
    for (long i = 0; i < outlets; i++)
        marker(pos.outlets[i]);
    if (inletShown)
        return;
    if (box->j_module.haspanel)
        drawExpander(g, box->j_module.expanded != 0, box->j_module.expandhover != 0);
    drawDeleter(g, box->j_module.closehover != 0);
}

namespace {
// A one-pixel white stroke, used for the glyphs on the module buttons.
void white_line(juce::Graphics &g, int x0, int y0, int x1, int y1)
{
    g.setColour(juce::Colours::white);
    g.drawLine(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1), 1.f);
}
} // namespace

void BPatcherComponent::drawExpander(juce::Graphics &g, bool open, bool hover)
{
    // An 11-pixel circle 30 pixels in from the right edge; on a 200-wide box it spans x 170 to
    // 181. The open state shows a minus, and the closed state adds the vertical bar to make a
    // plus.
    const int x = getWidth() - 30;
    g.setColour(hover ? juce::Colours::lime : juce::Colours::grey.brighter(0.3f));
    g.fillEllipse(static_cast<float>(x), 3.f, 11.f, 11.f);
    white_line(g, x + 2, 9, x + 8, 9);
    if (!open)
        white_line(g, x + 5, 6, x + 5, 12);
}

void BPatcherComponent::drawDeleter(juce::Graphics &g, bool hover)
{
    // Sits 16 pixels in from the right (184 to 195 on a 200-wide box), leaving a 3-pixel gap after
    // the expander. Its two diagonals form a cross, and it turns red on hover.
    const int x = getWidth() - 16;
    g.setColour(hover ? juce::Colours::red : juce::Colours::grey.brighter(0.3f));
    g.fillEllipse(static_cast<float>(x), 3.f, 11.f, 11.f);
    white_line(g, x + 3, 6, x + 8, 12);
    white_line(g, x + 8, 6, x + 3, 12);
}
