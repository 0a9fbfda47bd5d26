// The view of one box on a canvas (see box_component.h).
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/BoxComponentMouseListener.h"
#include "jpatcherlib/ui/MyComponentMovementWatcher.h"

#include <cmath>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jbox_layer.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/TextfieldComponent.h"
#include "jpatcherlib/ui/ZoomController.h"

namespace {

t_symbol *bglayer() { static t_symbol *s = gensym("#bglayer"); return s; }
t_symbol *framelayer() { static t_symbol *s = gensym("#framelayer"); return s; }

bool same(const t_jrgba &a, const t_jrgba &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// A rounded rectangle whose corners have the given radius.
void rounded_path(t_jgraphics *g, double x, double y, double w, double h, double radius)
{
    jgraphics_new_path(g);
    jgraphics_rectangle_rounded(g, x, y, w, h, 2. * radius, 2. * radius);
}

void stroke_rounded(t_jgraphics *g, double x, double y, double w, double h, double radius, const t_jrgba &c,
                    double width)
{
    rounded_path(g, x, y, w, h, radius);
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_set_line_width(g, width);
    jgraphics_stroke(g);
}

void fill_rounded(t_jgraphics *g, double x, double y, double w, double h, double radius, const t_jrgba &c)
{
    rounded_path(g, x, y, w, h, radius);
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_fill(g);
}

// Sends the box a message (box, view) when its class answers it.
void send_to_box(t_object *box, t_symbol *selector, t_object *view)
{
    if (method m = zgetfn(box, selector))
        m(box, view);
}

void send_to_box(t_object *box, const char *selector, t_object *view) { send_to_box(box, gensym(selector), view); }

} // namespace

// Asked for every view a zoom lays out (its resize, its picture's invalidation): inline.
inline bool BoxComponent::layingOutForZoom() const
{
    return canvas->isZooming() && zoomLayersDroppedAt == canvas->getZoomGeneration();
}

// The picture of a box view's painting while its box asks for one ("useimagebuffer"): drawn, kept
// valid by area and put on the screen as the toolkit's own cache does, and, like the view's
// layers, the picture of the one other zoom is kept aside (see zoomChanged). A repaint of the view
// at the current zoom drops the picture aside; the resize a zoom makes does not.
class BoxComponent::ImageCache : public juce::CachedComponentImage {
public:
    explicit ImageCache(BoxComponent &o) : owner(o) {}

    void paint(juce::Graphics &g) override
    {
        scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const juce::Rectangle<int> bounds = owner.getLocalBounds();
        const juce::Rectangle<int> imageBounds = bounds * scale;
        if (image.isNull() || image.getBounds() != imageBounds) {
            owner.picturesHeld = true;
            image = juce::Image(owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB,
                                std::max(1, imageBounds.getWidth()), std::max(1, imageBounds.getHeight()),
                                !owner.isOpaque());
            validArea.clear();
        }
        if (!validArea.containsRectangle(bounds)) {
            juce::Graphics ig(image);
            auto &lg = ig.getInternalContext();
            lg.addTransform(juce::AffineTransform::scale(scale));
            for (const auto &r : validArea)
                lg.excludeClipRectangle(r);
            if (!owner.isOpaque()) {
                lg.setFill(juce::Colours::transparentBlack);
                lg.fillRect(bounds, true);
                lg.setFill(juce::Colours::black);
            }
            owner.paintEntireComponent(ig, true);
        }
        validArea = bounds;
        g.setColour(juce::Colours::black.withAlpha(owner.getAlpha()));
        g.drawImageTransformed(image,
                               juce::AffineTransform::scale(static_cast<float>(bounds.getWidth())
                                                                / static_cast<float>(imageBounds.getWidth()),
                                                            static_cast<float>(bounds.getHeight())
                                                                / static_cast<float>(imageBounds.getHeight())),
                               false);
    }

    bool invalidateAll() override
    {
        if (owner.layingOutForZoom())
            return true; // the picture of the new zoom, or none, is in place already
        validArea.clear();
        dropAside();
        return true;
    }

    bool invalidate(const juce::Rectangle<int> &area) override
    {
        if (owner.layingOutForZoom())
            return true;
        validArea.subtract(area);
        dropAside();
        return true;
    }

    void releaseResources() override
    {
        image = juce::Image();
        validArea.clear();
        dropAside();
    }

    // The zoom changed from `left` to `now`: a whole picture of `left` goes aside, and the one
    // aside comes back when it is of `now`.
    void zoomChanged(double left, double now)
    {
        juce::Image back;
        juce::RectangleList<int> backArea;
        if (asideZoom == now) {
            back = aside;
            backArea = asideArea;
        }
        if (!image.isNull() && validArea.containsRectangle(owner.getLocalBounds())) {
            aside = image;
            asideArea = validArea;
            asideZoom = left;
        } else {
            dropAside();
        }
        image = back;
        validArea = backArea;
        owner.picturesHeld = !image.isNull() || !aside.isNull();
    }

private:
    void dropAside()
    {
        aside = juce::Image();
        asideArea.clear();
        asideZoom = 0.;
    }

    BoxComponent &owner;
    juce::Image image;
    juce::RectangleList<int> validArea;
    float scale = 1.f;
    juce::Image aside;
    juce::RectangleList<int> asideArea;
    double asideZoom = 0.;
};

BoxComponent::BoxComponent(PatcherComponent *owner, t_object *b) : SelectableComponent(owner), boxObject(b)
{
    if (box()->b_opaque)
        setOpaque(true);
    useImageBuffer = box()->b_useimagebuffer != 0;
    if (useImageBuffer)
        setBuffered(true);
    // Out of the toolkit's accessibility tree: the toolkit serves no accessibility client on this
    // platform, and looking up the view's handler through all its parents on every move and
    // resize was a sixth of laying out a zoom.
    setAccessible(false);
    static const juce::Identifier boxComponent("BoxComponent");
    getProperties().set(boxComponent, true);
    jmouse_setobjectforcomponent(this, boxObject);
    if (jbox_get_textfield(box())) {
        textfieldComponent = new TextfieldComponent(this, zoomController);
        textfieldComponent->setEditWhenUnlocked(object_attr_getlong(box()->b_textfield, gensym("editwhenunlocked")) != 0);
        addAndMakeVisible(textfieldComponent);
        textfieldComponent->updateComponentBounds();
    }
    notify_locked(canvas->getLocked());
    mouseListener = std::make_unique<BoxComponentMouseListener>(this);
    if (MyComponentMovementWatcher::wanted(boxObject))
        movementWatcher = std::make_unique<MyComponentMovementWatcher>(this);
}

BoxComponent::~BoxComponent()
{
    // The picture asks this view about zooms when invalidated: it goes first, before the children
    // deleted later (by the base classes) repaint this view as they leave.
    setBuffered(false);
    if (textfieldComponent)
        textfieldComponent->abandonEdit(!boxGone);
    movementWatcher.reset();
    mouseListener.reset();
    invalidateFrame();
    for (auto &entry : layers)
        object_free(entry.second);
    layers.clear();
    freeLayersAside(nullptr);
    jmouse_setobjectforcomponent(this, nullptr);
    if (t_object *v = view(); v && !boxGone)
        sendToBox(_sym_freepatcherview, v);
    // The contained component, when it is still alive, goes with the other children.
}

void BoxComponent::sendToBox(t_symbol *selector, t_object *v)
{
    if (method m = canvas->getBoxMethod(boxObject, selector))
        m(boxObject, v);
}

t_symbol *BoxComponent::getType() { return gensym("box"); }

t_object *BoxComponent::view() const { return canvas->getView(); }

void BoxComponent::getBoundsCanvasRelative(double &x, double &y, double &width, double &height)
{
    // A zoom puts every box view's cached layers aside: done here, once per zoom, while the view
    // is at hand (a second walk over thousands of views after the layout waited for memory again).
    if (canvas->isZooming() && zoomLayersDroppedAt != canvas->getZoomGeneration())
        zoomChanged();
    t_rect r = {0., 0., 0., 0.};
    if (givenRect) {
        r = *givenRect; // once: a later layout reads the box again
        givenRect = nullptr;
    } else if (canvas->isZooming() && rectReadAt == canvas->getModelChanges()) {
        r = readRect; // nothing heard since it was read, and a zoom moves no box
    } else {
        canvas->getBoxRect(boxObject, &r);
        readRect = r;
        rectReadAt = canvas->getModelChanges();
    }
    x = r.x - kMargin;
    y = r.y - kMargin;
    width = r.width + 2. * kMargin;
    height = r.height + 2. * kMargin;
}

void BoxComponent::updateComponentBounds(const t_rect &rect)
{
    givenRect = &rect;
    ZoomableComponent::updateComponentBounds();
    givenRect = nullptr;
}

int BoxComponent::insetPixels() const { return zoom_round(kMargin * zoomController->getZoomFactor()); }

t_jgraphics *BoxComponent::makeContext(juce::Graphics &g, const juce::AffineTransform &t, double w, double h) const
{
    const double m = insetPixels() / zoomController->getZoomFactor();
    const auto device = juce::AffineTransform::translation(static_cast<float>(m), static_cast<float>(m)).followedBy(t);
    return jgraphics_create_internal(g, device, w, h);
}

void BoxComponent::invalidateBGIfChanged(const t_jboxdrawparams &p)
{
    if (!same(bgCacheFill, p.d_boxfillcolor) || bgCacheCorner != p.d_cornersize) {
        // Before the first paint nothing was drawn with other parameters: new layers start invalid.
        if (bgCacheCorner >= 0.)
            invalidateBG();
        bgCacheFill = p.d_boxfillcolor;
        bgCacheCorner = p.d_cornersize;
    }
}

void BoxComponent::invalidateFrameIfChanged(const t_jboxdrawparams &p)
{
    if (!same(frameCacheColor, p.d_bordercolor) || frameCacheThickness != p.d_bordersize
        || frameCacheCorner != p.d_cornersize) {
        if (frameCacheThickness >= 0.)
            invalidateFrame();
        frameCacheColor = p.d_bordercolor;
        frameCacheThickness = p.d_bordersize;
        frameCacheCorner = p.d_cornersize;
    }
}

void BoxComponent::paintFrame(t_jgraphics *g, const t_jboxdrawparams &p)
{
    t_rect r = {0., 0., 0., 0.};
    jbox_get_rect_for_view(boxObject, view(), &r);
    const double b = p.d_bordersize;
    if (b > 0. && p.d_bordercolor.alpha > 0.)
        stroke_rounded(g, b / 2., b / 2., r.width - b, r.height - b, p.d_cornersize, p.d_bordercolor, b);
    if (patcherview_get_presentation(view()))
        return;
    const bool locked = canvas->getLocked();
    if (!locked || box()->b_drawiolocked) {
        auto *patcher = reinterpret_cast<t_jpatcher *>(canvas->getPatcher());
        const t_jrgba colour = locked ? patcher->p_locked_iocolor : patcher->p_unlocked_iocolor;
        for (long outlet = 0; outlet < 2; outlet++)
            for (long i = 0;; i++) {
                t_rect io = {0., 0., 0., 0.};
                double corner = 0.;
                if (jbox_ioplacement(box(), view(), i, &io, &corner, outlet) != 0)
                    break;
                fill_rounded(g, io.x, io.y, io.width, io.height, corner, colour);
            }
    }
    if (!locked && jbox_get_presentation(boxObject))
        stroke_rounded(g, 0., 0., r.width, r.height, p.d_cornersize, t_jrgba{250. / 255., 128. / 255., 114. / 255., 0.25},
                       5.);
}

void BoxComponent::paintThroughLayer(t_jgraphics *g, t_symbol *name, const t_jboxdrawparams &p, bool fill, bool frame)
{
    t_rect r = {0., 0., 0., 0.};
    jbox_get_rect_for_view(boxObject, view(), &r);
    const double m = insetPixels() / zoomController->getZoomFactor();
    if (auto *lg = static_cast<t_jgraphics *>(
            jbox_start_layer(boxObject, view(), name, r.width + 2. * m, r.height + 2. * m))) {
        (name == bglayer() ? bgDraws : frameDraws)++;
        jgraphics_translate(lg, m, m);
        const double b = p.d_bordersize;
        if (fill)
            fill_rounded(lg, b / 2., b / 2., r.width - b, r.height - b, p.d_cornersize, p.d_boxfillcolor);
        if (frame)
            paintFrame(lg, p);
        jbox_end_layer(boxObject, view(), name);
    }
    if (jbox_paint_layer(boxObject, view(), name, -m, -m) == 0)
        return;
    // No layer could be made: drawn directly.
    if (fill)
        fill_rounded(g, p.d_bordersize / 2., p.d_bordersize / 2., r.width - p.d_bordersize, r.height - p.d_bordersize,
                     p.d_cornersize, p.d_boxfillcolor);
    if (frame)
        paintFrame(g, p);
}

void BoxComponent::paintObject(juce::Graphics &g, t_jgraphics *ctx, int inset, const char *selector)
{
    // The object draws in its own state, clipped to the box: it cannot draw into the margin.
    g.saveState();
    jgraphics_save(ctx);
    g.reduceClipRegion(getLocalBounds().reduced(inset));
    jgraphics_new_path(ctx);
    send_to_box(boxObject, selector, view());
    jgraphics_new_path(ctx);
    jgraphics_restore(ctx);
    g.restoreState();
}

void BoxComponent::paint(juce::Graphics &g, const juce::AffineTransform &t)
{
    insetRepaintPending = false;
    t_object *v = view();
    if (box()->b_boxstate & JBOX_STATE_LAYOUTPENDING)
        jbox_firstlayout(box());
    const bool frameLater = !canvas->getLocked() || box()->b_drawinlast;
    t_rect r = {0., 0., 0., 0.};
    jbox_get_rect_for_view(boxObject, v, &r);
    t_jboxdrawparams p = {};
    jbox_getdrawparams(box(), v, &p);
    const double z = zoomController->getZoomFactor();
    const int m = insetPixels();
    t_jgraphics *ctx = makeContext(g, t, r.width + 2. * m / z, r.height + 2. * m / z);
    patcherview_set_jgraphics(v, ctx);

    const bool fill = box()->b_drawbackground && p.d_boxfillcolor.alpha > 0.;
    if (fill || !frameLater) {
        const bool frameVisible = p.d_bordersize > 0. && p.d_bordercolor.alpha > 0.;
        invalidateBGIfChanged(p);
        // Also for a frame drawn over the children: a border change then redraws both layers in
        // this paint, not the background only at the next one.
        invalidateFrameIfChanged(p);
        if (frameVisible || fill)
            paintThroughLayer(ctx, bglayer(), p, fill, !frameLater);
        else if (!frameLater)
            paintFrame(ctx, p);
    }
    if (zgetfn(boxObject, gensym("paint")))
        paintObject(g, ctx, m, "paint");
    patcherview_set_jgraphics(v, nullptr);
    jgraphics_destroy(ctx);
}

void BoxComponent::paintOverChildren(juce::Graphics &g, const juce::AffineTransform &t)
{
    t_object *v = view();
    t_rect r = {0., 0., 0., 0.};
    jbox_get_rect_for_view(boxObject, v, &r);
    t_jboxdrawparams p = {};
    jbox_getdrawparams(box(), v, &p);
    const int m = insetPixels();
    const bool frameLater = !canvas->getLocked() || box()->b_drawinlast;
    const bool over = box()->b_paintoverchildren && zgetfn(boxObject, gensym("paintoverchildren"));
    const bool dragOver = box()->b_draghover || fileDragHover;
    if (!over && !frameLater && !dragOver)
        return; // nothing to draw over the children
    t_jgraphics *ctx = makeContext(g, t, r.width + 2. * m, r.height + 2. * m);
    patcherview_set_jgraphics(v, ctx);
    if (over)
        paintObject(g, ctx, m, "paintoverchildren");
    if (frameLater) {
        invalidateFrameIfChanged(p);
        if (p.d_bordersize > 0. && p.d_bordercolor.alpha > 0.)
            paintThroughLayer(ctx, framelayer(), p, false, true);
        else
            paintFrame(ctx, p);
    }
    if (dragOver)
        stroke_rounded(ctx, 3., 3., r.width - 6., r.height - 6., p.d_cornersize, t_jrgba{0., 0., 205. / 255., 0.25}, 6.);
    patcherview_set_jgraphics(v, nullptr);
    jgraphics_destroy(ctx);
}

void BoxComponent::resized()
{
    // The box's flag as last told (reading the box here, for every box view laid out again by a
    // zoom, was most of the zoom's time: the boxes lie apart in memory).
    const bool buffer = useImageBuffer && zoomController->getZoomFactor() <= 4.;
    if (buffer != (imageCache != nullptr))
        setBuffered(buffer);
    // A zoom that laid this view out has already put all its layers aside.
    if (!layingOutForZoom())
        invalidateFrame();
    layoutContainedComponent();
    if (textfieldComponent)
        textfieldComponent->updateComponentBounds();
}

void BoxComponent::moved() { layoutContainedComponent(); }


void BoxComponent::setUseImageBuffer(bool on)
{
    useImageBuffer = on;
    setBuffered(on);
}

void BoxComponent::setBuffered(bool on)
{
    if (on == (imageCache != nullptr))
        return;
    imageCache = on ? new ImageCache(*this) : nullptr;
    picturesHeld = false;
    setCachedComponentImage(imageCache); // the component owns it; null deletes the one held
}

void BoxComponent::releaseCachedImages()
{
    freeLayersAside(nullptr);
    if (imageCache) {
        setBuffered(false);
        setBuffered(true);
    }
}

void BoxComponent::layoutContainedComponent()
{
    if (juce::Component *c = containedComponent.getComponent()) {
        const int m = insetPixels();
        c->setBounds(m, m, std::max(0, getWidth() - 2 * m), std::max(0, getHeight() - 2 * m));
    }
}

void BoxComponent::setContainedComponent(juce::Component *c)
{
    juce::Component *old = containedComponent.getComponent();
    if (old && old != c)
        delete old;
    containedComponent = c;
    if (!c)
        return;
    c->getInterceptsMouseClicks(containedInterceptsClicks, containedInterceptsChildClicks);
    addAndMakeVisible(c);
    if (!canvas->getLocked())
        c->setInterceptsMouseClicks(false, false);
    layoutContainedComponent();
    // The object places its component by the view's screen rectangle: tell it once now.
    if (movementWatcher)
        movementWatcher->componentMovedOrResized(true, true);
}

void BoxComponent::notify_canhilite(bool locked)
{
    // `canhilite` is read from the box record, like hidden and background (the attribute look-up
    // was a good part of making a box view).
    const bool want = !locked || box()->b_hilitable;
    setWantsKeyboardFocus(want);
    setMouseClickGrabsKeyboardFocus(want);
}

void BoxComponent::notify_locked(bool locked)
{
    notify_canhilite(locked);
    invalidateFrame();
    if (t_object *v = view())
        sendToBox(_sym_patcherview_notify_locked, v);
    if (juce::Component *c = containedComponent.getComponent()) {
        if (locked)
            c->setInterceptsMouseClicks(containedInterceptsClicks, containedInterceptsChildClicks);
        else
            c->setInterceptsMouseClicks(false, false);
    }
    if (textfieldComponent)
        textfieldComponent->updateMouseInterception();
}

void BoxComponent::notify_textmargins()
{
    if (textfieldComponent)
        textfieldComponent->updateComponentBounds();
}

void BoxComponent::notify_editonclick()
{
    if (textfieldComponent)
        textfieldComponent->updateMouseInterception();
}

void BoxComponent::notify_textsettings()
{
    if (textfieldComponent)
        textfieldComponent->somethingChanged();
}

void BoxComponent::notify_presentation()
{
    if (t_object *v = view())
        sendToBox(_sym_patcherview_notify_presentation, v);
    setVisible(!canvas->isHiddenForView(boxObject));
    invalidateFrame();
    repaint();
}

void BoxComponent::notify_presentation_rect()
{
    invalidateFrame();
    updateComponentBounds();
}

void BoxComponent::invalidateFrame()
{
    invalidateLayer(framelayer());
    invalidateLayer(bglayer());
}

void BoxComponent::invalidateBG() { invalidateLayer(bglayer()); }

void BoxComponent::repaintCanvasInset(double inset)
{
    const double z = zoomController->getZoomFactor();
    const int n = static_cast<int>(std::trunc(inset * z)) + static_cast<int>(std::trunc(3. * z));
    const juce::Rectangle<int> area(n, n, getWidth() - 2 * n, getHeight() - 2 * n);
    // The same area asked again before the view was painted is already in the toolkit's
    // repaint region: boxes that redraw faster than the screen refreshes cost one request each
    // paint (the toolkit's region grows by a search of its rectangles for every request).
    if (insetRepaintPending && area == lastInsetRepaint)
        return;
    lastInsetRepaint = area;
    insetRepaintPending = true;
    insetRepaintsPassed++;
    repaint(area);
}

t_object *BoxComponent::getLayer(t_symbol *name, bool create)
{
    if (!name)
        return nullptr;
    auto it = layers.find(name);
    if (it != layers.end())
        return it->second;
    if (!create)
        return nullptr;
    t_object *l = reinterpret_cast<t_object *>(boxlayer_new(name));
    if (l)
        layers[name] = l;
    return l;
}

long BoxComponent::invalidateLayer(t_symbol *name)
{
    freeLayersAside(name);
    auto it = layers.find(name);
    if (it == layers.end())
        return -1;
    boxlayer_invalidate(reinterpret_cast<t_boxlayer *>(it->second));
    return 0;
}

long BoxComponent::removeLayer(t_symbol *name)
{
    freeLayersAside(name);
    auto it = layers.find(name);
    if (it == layers.end())
        return -1;
    t_object *l = it->second;
    layers.erase(it);
    object_free(l);
    return 0;
}

void BoxComponent::invalidateAllLayers()
{
    freeLayersAside(nullptr);
    for (auto &entry : layers)
        boxlayer_invalidate(reinterpret_cast<t_boxlayer *>(entry.second));
}

void BoxComponent::freeLayersAside(t_symbol *name)
{
    if (!layersAside)
        return;
    auto &aside = layersAside->layers;
    if (name) {
        auto it = aside.find(name);
        if (it != aside.end()) {
            object_free(it->second);
            aside.erase(it);
        }
        return;
    }
    for (auto &entry : aside)
        object_free(entry.second);
    aside.clear();
}

void BoxComponent::zoomChanged()
{
    if (zoomLayersDroppedAt == canvas->getZoomGeneration())
        return;
    zoomLayersDroppedAt = canvas->getZoomGeneration();
    canvas->noteZoomLayersDropped();
    // Most views of a large patcher were never painted: nothing to put aside or bring back (the
    // view's own flag is read, not its picture's record elsewhere in memory).
    if (imageCache && picturesHeld)
        imageCache->zoomChanged(canvas->getZoomLeft(), zoomController->getZoomFactor());
    if (layers.empty() && (!layersAside || layersAside->layers.empty()))
        return;
    const double left = canvas->getZoomLeft(), now = zoomController->getZoomFactor();
    if (!layersAside)
        layersAside = std::make_unique<LayersAside>();
    std::map<t_symbol *, t_object *> back;
    if (layersAside->zoom == now)
        back.swap(layersAside->layers);
    else
        freeLayersAside(nullptr);
    // Only layers that hold a drawing are worth keeping; the others are made again on demand.
    for (auto &entry : layers) {
        auto *l = reinterpret_cast<t_boxlayer *>(entry.second);
        if (!l->invalid && l->surface && !l->graphics)
            layersAside->layers.emplace(entry.first, entry.second);
        else
            object_free(entry.second);
    }
    layersAside->zoom = left;
    layers.swap(back);
}
