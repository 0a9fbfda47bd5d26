/*
 * A floating round lens showing, at double size, the patcher canvas under the mouse or under the
 * lens itself. toggle puts it on the desktop and subscribes to global mouse and focus events. Each
 * update finds the front-most component under a screen point and takes its outermost canvas. It
 * builds a separate patcherview of the same patcher, shown through a component clipped to the lens
 * circle, and centres that view's visible rectangle on the point. The magnifier object's
 * "patcherview" and "floatingpatcherview" attributes track the source and lens views, and the
 * settings button's menu switches the mode.
 */
#include "jpatcherlib/ui/PatcherMagnifierComponent.h"

#include <cmath>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/ClippedToPathComponent.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jpopupmenu.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "system/event_state.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Packs an integer into the pointer-sized argument that object_method takes.
void *num(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

} // namespace

PatcherMagnifierComponent::PatcherMagnifierComponent(t_object *m)
    : magnifier(m), settingsButton(this), clip(std::make_unique<ClippedToPathComponent>())
{
    // These attributes are copied from the source view to each newly made lens view, so it shows
    // the same mode and selection.
    synchronized = {S("presentation"), S("locked"), S("selectedboxes"), S("selectedlines")};
    addAndMakeVisible(settingsButton);
    addAndMakeVisible(*clip);
    setAlwaysOnTop(true);
    setOpaque(false);
    setBounds(100, 100, 200, 200);
}

PatcherMagnifierComponent::~PatcherMagnifierComponent()
{
    // Leaving the desktop first removes the global mouse and focus listeners before the object
    // goes away.
    if (isOnDesktop())
        toggle();
    freeMagnifierView();
}

// ---- showing and hiding ----

juce::Point<int> PatcherMagnifierComponent::positionFor(int m, juce::Point<int> mouse, juce::Rectangle<int> work, int w,
                                                        int h)
{
    // By default the lens sits one lens width right of the mouse. If that passes the work area's
    // right edge by more than 25, it jumps left instead. Example: mouse x 1800, w 200, right edge
    // 1920 gives x 2000, 80 past the edge, so x becomes 1920 - 600 = 1320. In underMagnifier mode
    // it is centred on the mouse. Vertically it is always centred.
    int x = mouse.x + w;
    if (m == underMagnifier)
        x = mouse.x - w / 2;
    else if (x - work.getRight() > 25)
        x = work.getRight() - 3 * w;
    return {x, mouse.y - h / 2};
}

juce::Rectangle<int> PatcherMagnifierComponent::settingsButtonBounds(int w, int h)
{
    // hw and hh come from integer halves. d is the gap between the inscribed circle and the corner
    // along the diagonal, and o is that gap on one axis. For 200 by 200: d = 141.42 - 100 = 41.42,
    // o = lround(29.29) = 29, so the button is {171, 171, 14, 14}, in the corner outside the lens.
    const double hw = w / 2, hh = h / 2;
    const double d = std::sqrt(hw * hw + hh * hh) - hw;
    const int o = static_cast<int>(std::lround(std::sqrt(d * d / 2.)));
    return {w - o, h - o, o / 2, o / 2};
}

void PatcherMagnifierComponent::position()
{
    int px = 0, py = 0;
    jmouse_getposition_global(&px, &py);
    t_rect r = {0., 0., 0., 0.};
    jmonitor_getdisplayrect(1, 0, &r);
    const juce::Rectangle<int> work(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                                    static_cast<int>(r.height));
    setTopLeftPosition(positionFor(mode, {px, py}, work, getWidth(), getHeight()));
}

void PatcherMagnifierComponent::toggle()
{
    auto &desktop = juce::Desktop::getInstance();
    if (!isOnDesktop()) {
        setVisible(true);
        // The lens is placed before addToDesktop, so its window appears at the right spot.
        position();
        addToDesktop(juce::ComponentPeer::windowIgnoresKeyPresses | juce::ComponentPeer::windowIsSemiTransparent);
        desktop.addGlobalMouseListener(this);
        desktop.addFocusChangeListener(this);
        following = true;
        // The first target is picked at once, not on the next mouse move.
        updateWithCurrentPosition();
    } else {
        // following is cleared first, so focus callbacks during removal are ignored.
        following = false;
        desktop.removeGlobalMouseListener(this);
        desktop.removeFocusChangeListener(this);
        removeFromDesktop();
        setVisible(false);
        forgetTarget();
    }
}

// The lens hides while no window of the application has the keyboard focus, and comes back with it.
void PatcherMagnifierComponent::globalFocusChanged(juce::Component *focused)
{
    if (!following)
        return;
    // If no component of the application has the focus, each other top-level window's peer is
    // asked whether the system focuses it, ignoring the lens's own parts.
    bool active = focused != nullptr;
    auto &desktop = juce::Desktop::getInstance();
    for (int i = 0; !active && i < desktop.getNumComponents(); i++) {
        juce::Component *c = desktop.getComponent(i);
        if (c && c != this && !clip->isComponentContentComponentOrHolderComponent(c))
            if (juce::ComponentPeer *peer = c->getPeer())
                active = peer->isFocused();
    }
    setVisible(active);
}

// ---- the target ----

PatcherComponent *PatcherMagnifierComponent::getTarget() const
{
    return dynamic_cast<PatcherComponent *>(target.getComponent());
}

juce::Component *PatcherMagnifierComponent::componentUnder(juce::Point<int> screen) const
{
    // Front-most first: the desktop keeps its top-level components from back to front. The lens,
    // its clip and the clip's hidden holder never count.
    auto &desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents() - 1; i >= 0; i--) {
        juce::Component *c = desktop.getComponent(i);
        if (!c || c == this || c == clip.get() || clip->isComponentContentComponentOrHolderComponent(c) || !c->isVisible())
            continue;
        if (!c->getScreenBounds().contains(screen))
            continue;
        // getComponentAt descends to the deepest child at the point. It yields null where the
        // window's hit test refuses the point, and the search then goes on to windows further
        // back.
        if (juce::Component *at = c->getComponentAt(c->getLocalPoint(nullptr, screen)))
            return at;
    }
    return nullptr;
}

void PatcherMagnifierComponent::updateWithScreenPosition(juce::Point<int> screen)
{
    juce::Component *found = componentUnder(screen);
    // Over empty screen the current target and lens view are kept unchanged.
    if (!found)
        return;
    bool fresh = false;
    if (found != target.getComponent()) {
        // The outermost canvas around the component: a box inside an embedded patcher shows the
        // enclosing window's canvas.
        PatcherComponent *outer = nullptr;
        // The loop runs up to the root, so outer ends as the outermost canvas, not the nearest.
        for (juce::Component *a = found->getParentComponent(); a; a = a->getParentComponent())
            if (auto *pc = dynamic_cast<PatcherComponent *>(a))
                outer = pc;
        if (outer != target.getComponent()) {
            // Over a component outside any canvas the function returns before centring, so the
            // lens keeps showing its last spot.
            if (!outer)
                return;
            t_object *view = outer->getView();
            // The lens's own view is refused, so the lens never magnifies itself.
            if (!view || view == magnifierView)
                return;
            if (auto *owner = static_cast<t_object *>(object_attr_getobj(view, S("owner")))) {
                // An owner may veto the lens: an owner without the allowmagnifier method, or one
                // that answers 0, is refused.
                if (!zgetfn(owner, S("allowmagnifier")))
                    return;
                t_atom_long allow = 0;
                object_method(owner, S("allowmagnifier"), &allow);
                if (!allow)
                    return;
            }
            // Views without a toolbar definition are refused as targets.
            t_symbol *toolbar = object_attr_getsym(view, S("toolbarid"));
            if (!toolbar || toolbar == _sym_nothing || !toolbar->name[0])
                return;
            makeMagnifierView(outer);
            fresh = true;
        }
    }
    // target is a SafePointer and is null if the canvas was deleted.
    if (!target)
        return;
    centreOn(screen);
    // Attributes are copied only into a freshly made view; later changes in the source are not
    // copied here.
    if (fresh && magnifierView && sourceView)
        for (t_symbol *name : synchronized)
            magnifier_copyattribute(sourceView, magnifierView, name);
}

void PatcherMagnifierComponent::updateWithCurrentPosition()
{
    // In underMagnifier mode the lens samples at its own centre, not at the mouse.
    if (mode == underMagnifier) {
        updateWithScreenPosition(getScreenBounds().getCentre());
        return;
    }
    int px = 0, py = 0;
    jmouse_getposition_global(&px, &py);
    updateWithScreenPosition({px, py});
}

void PatcherMagnifierComponent::makeMagnifierView(PatcherComponent *newTarget)
{
    // Only one lens view exists at a time; the old one is freed and its attributes cleared before
    // the new one is made.
    freeMagnifierView();
    target = newTarget;
    sourceView = newTarget->getView();
    t_atom args[2];
    atom_setobj(args, newTarget->getPatcher());
    atom_setsym(args + 1, _sym_nothing);
    magnifierView = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 2, args));
    if (magnifierView) {
        PatcherComponent *canvas = nullptr;
        // The method writes the new view's canvas into the pointer.
        object_method(magnifierView, S("patchercomponent"), &canvas);
        if (canvas) {
            // Unconstrained and without scrollbars, the lens canvas can show positions past the
            // patch edges. Its content takes no keyboard focus.
            canvas->getViewport()->setConstrainViewPosition(false);
            object_attr_setlong(magnifierView, S("enablehscroll"), 0);
            object_attr_setlong(magnifierView, S("enablevscroll"), 0);
            clip->setContentComponent(canvas);
            canvas->getContentComponent()->setWantsKeyboardFocus(false);
        }
        object_method(magnifierView, S("vis"));
    }
    object_attr_setobj(magnifier, S("patcherview"), sourceView);
    object_attr_setobj(magnifier, S("floatingpatcherview"), magnifierView);
}

void PatcherMagnifierComponent::centreOn(juce::Point<int> screen)
{
    if (!sourceView || !magnifierView)
        return;
    const int w = getWidth(), h = getHeight();
    t_rect r = {0., 0., 0., 0.};
    object_attr_get_rect(sourceView, S("rect"), &r);
    // Example: a 200 by 200 lens on an 800 by 600 view gives {-100, -100, 1000, 800}, so the lens
    // view may reach half a lens past each edge of the patch.
    double span[4] = {-w * 0.5, -h * 0.5, r.width + w, r.height + h};
    object_attr_setdouble_array(magnifierView, S("minimumviewspan"), 4, span);
    double cx = 0., cy = 0.;
    // The method writes the canvas coordinates of the screen point through the two double
    // pointers.
    object_method(sourceView, S("screentocanvas"), num(screen.x), num(screen.y), &cx, &cy);
    // Half the lens's size in canvas units fills the lens: everything shows twice as large.
    double visible[4] = {cx - (w / 2) * 0.5, cy - (h / 2) * 0.5, static_cast<double>(w / 2), static_cast<double>(h / 2)};
    // Example: lens 200 by 200, point at canvas (300, 200): the visible rect is {250, 150, 100,
    // 100}, centred on the point.
    object_attr_setdouble_array(magnifierView, S("visiblecanvasrect"), 4, visible);
    repaint();
}

void PatcherMagnifierComponent::freeMagnifierView()
{
    // Forgotten first, so that the view's freeing is not heard as news.
    if (magnifier) {
        object_attr_setobj(magnifier, S("patcherview"), nullptr);
        object_attr_setobj(magnifier, S("floatingpatcherview"), nullptr);
    }
    if (t_object *v = magnifierView) {
        // The member is cleared before object_free, so a viewGoing call made during the free finds
        // no match.
        magnifierView = nullptr;
        clip->setContentComponent(nullptr);
        object_free(v);
    }
}

void PatcherMagnifierComponent::viewGoing(t_object *view)
{
    // For a lens view freed elsewhere, only the pointer and clip content are dropped, without
    // freeing again.
    if (view && view == magnifierView) {
        magnifierView = nullptr;
        clip->setContentComponent(nullptr);
    }
}

void PatcherMagnifierComponent::forgetTarget()
{
    freeMagnifierView();
    target = nullptr;
    sourceView = nullptr;
    repaint();
}

void PatcherMagnifierComponent::setMode(int m)
{
    // Values outside underCursor to underMagnifier are ignored.
    if (m >= underCursor && m <= underMagnifier)
        mode = m;
}

// ---- the mouse ----

bool PatcherMagnifierComponent::wantsPointer() const
{
    // The Option-key mode follows the pointer only while Option is held. The underMagnifier mode
    // never follows the pointer.
    return mode == underCursor || (mode == underCursorWithOption && eventstate_keydown(EVENTSTATE_KEY_OPTION));
}

void PatcherMagnifierComponent::mouseMove(const juce::MouseEvent &e)
{
    if (wantsPointer())
        updateWithScreenPosition(e.getScreenPosition());
}

void PatcherMagnifierComponent::mouseDown(const juce::MouseEvent &e)
{
    // The position in the coordinates of the component that received the press.
    const juce::Point<float> at = e.position;
    // Presses outside both the lens circle and the handle start no drag. hitTest accepts the whole
    // square, so this is where the corners are filtered out.
    ignoreDrag = !lensPath.contains(at) && !handlePath.contains(at);
    // Global mouse events from other components also arrive here; only a press on the lens itself
    // records a drag origin.
    if (!ignoreDrag && e.eventComponent == this)
        dragOrigin = getScreenPosition();
}

void PatcherMagnifierComponent::mouseDrag(const juce::MouseEvent &e)
{
    if (ignoreDrag)
        return;
    if (e.eventComponent == this) {
        // The lens moves by the mouse's travel since the press; in underMagnifier mode it
        // re-samples at its new centre.
        setTopLeftPosition(dragOrigin + (e.getScreenPosition() - e.getMouseDownScreenPosition()));
        if (mode == underMagnifier)
            updateWithCurrentPosition();
    } else if (wantsPointer()) {
        updateWithScreenPosition(e.getScreenPosition());
    }
}

void PatcherMagnifierComponent::mouseUp(const juce::MouseEvent &) {}

bool PatcherMagnifierComponent::hitTest(int, int) { return true; }

// ---- painting and layout ----

void PatcherMagnifierComponent::paint(juce::Graphics &g)
{
    // The outlines are stroked once per size (resized), not on every paint.
    g.setColour(juce::Colours::grey);
    g.fillPath(lensOutline);
    g.fillPath(handlePath);
    g.fillPath(handleOutline);
    // Without a target the lens is filled white.
    if (!target) {
        g.setColour(juce::Colours::white);
        g.fillPath(lensPath);
    }
}

void PatcherMagnifierComponent::resized()
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    // The clip covers the whole component and shows the lens view only inside the lens ellipse.
    clip->setBounds(getLocalBounds());
    lensPath.clear();
    lensPath.addEllipse(5.f, 5.f, w - 10.f, h - 10.f);
    clip->setClippingPath(lensPath);
    // The quarter of the rim from its rightmost point clockwise to its bottom, closed through the
    // corner.
    handlePath.clear();
    handlePath.addCentredArc(w / 2.f, h / 2.f, (w - 10.f) / 2.f, (h - 10.f) / 2.f, 0.f, 1.5707964f, 3.1415927f, true);
    handlePath.lineTo(w - 5.f, h - 5.f);
    handlePath.closeSubPath();
    const juce::PathStrokeType outline(outlineThickness);
    lensOutline.clear();
    outline.createStrokedPath(lensOutline, lensPath);
    handleOutline.clear();
    outline.createStrokedPath(handleOutline, handlePath);
    settingsButton.setBounds(settingsButtonBounds(getWidth(), getHeight()));
}

// ---- the settings menu ----

void PatcherMagnifierComponent::settingsButtonClicked()
{
    // Item ids are i + 1; the same number is ticked against mode and returned as the choice.
    static const char *const items[] = {"Magnify under cursor", "Magnify under cursor when Option key is pressed",
                                        "Magnify under magnifier"};
    t_jpopupmenu *menu = jpopupmenu_create();
    if (!menu)
        return;
    for (int i = 0; i < 3; i++)
        jpopupmenu_additem(menu, i + 1, str_tr(items[i]), nullptr, mode == i + 1 ? 1 : 0, 0, nullptr);
    const juce::Rectangle<int> b = settingsButton.getScreenBounds();
    const t_rect r = {static_cast<double>(b.getX()), static_cast<double>(b.getY()), static_cast<double>(b.getWidth()),
                      static_cast<double>(b.getHeight())};
    // The popup returns only when closed; self tells whether the lens was deleted meanwhile.
    juce::Component::SafePointer<PatcherMagnifierComponent> self(this);
    const int chosen = jpopupmenu_popup_belowrect(menu, r, mode);
    jpopupmenu_destroy(menu);
    // A deleted lens, a cancelled menu (out of range) or the current mode changes nothing.
    if (!self || chosen < underCursor || chosen > underMagnifier || chosen == mode)
        return;
    mode = chosen;
    updateWithCurrentPosition();
}
