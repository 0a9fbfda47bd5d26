// The colour swatch editor: state, painting, the colour selector through a colour proxy, and
// colour drags out of and into the cell.
#include "jpatcherlib/components/ColorCustomComponent.h"

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/graphics/colorpanel.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/ui/jdrag.h"

namespace {

// The drag record a description names, with its actions cleared, when it carries one of the roles
// a swatch takes ("attribute" or "color"); null otherwise.
t_object *colour_record(const juce::var &description)
{
    // Only a string can name a drag record; any other kind of description is refused without being
    // parsed.
    if (!description.isString())
        return nullptr;
    t_object *drag = jdrag_fromstring(description.toString().toRawUTF8());
    if (!drag)
        return nullptr;
    jdrag_clearactions(drag);
    // Either role is enough for the swatch to show interest and a hover highlight; itemDropped
    // then applies only records that have the colour role and not the attribute role.
    if (jdrag_matchdragrole(drag, gensym("attribute"), 0) || jdrag_matchdragrole(drag, gensym("color"), 0))
        return drag;
    return nullptr;
}

} // namespace

ColorCustomComponent::ColorCustomComponent(DataViewComponent &o, long opts) : DataTableComponent(o, opts) {}

ColorCustomComponent::~ColorCustomComponent()
{
    // Freeing the proxy closes the link to the selector; its report of the selector leaving this
    // editor must not reach a half-destroyed editor, so the owner pointer is cleared first.
    if (proxy) {
        t_colorproxy *p = proxy;
        proxy = nullptr;
        p->owner = nullptr; // colorCallback ignores reports without an owner
        // The proxy pointer was cleared first, so a report raised while the proxy is being freed
        // finds self->proxy null and colorCallback returns at once.
        object_free(&p->ob);
    }
}

void ColorCustomComponent::setState()
{
    t_atom values[4];
    long count = 4;
    // Up to four atoms are read; a failed read or fewer than three atoms keeps the previous
    // colour. Three atoms 1, 0, 0 read as opaque red, with alpha 1.
    if (owner.getSectionCellValues(section, row, column, &count, values) != 0 || count < 3)
        return;
    t_jrgba c;
    c.red = atom_getfloat(values);
    c.green = atom_getfloat(values + 1);
    c.blue = atom_getfloat(values + 2);
    c.alpha = count >= 4 ? atom_getfloat(values + 3) : 1.;
    colour = juce_color_from_jrgba(&c);
    // While the selector is open it is given each newly read colour, so it stays in step with the
    // cell.
    if (proxy && selectorOpen)
        colorproxy_setcolor(proxy, &c);
    repaint();
}

bool ColorCustomComponent::returnKeyPressed()
{
    openSelector();
    return true;
}

void ColorCustomComponent::paint(juce::Graphics &g)
{
    const int w = getWidth(), h = getHeight();
    // A darker gradient gives the cell a pressed look while the selector is open.
    const juce::Colour top(selectorOpen ? 0xff888888u : 0xffd8d8d8u), bottom(selectorOpen ? 0xffddddddu : 0xffffffffu);
    g.setGradientFill(juce::ColourGradient(top, 0.f, 1.f, bottom, 0.f, static_cast<float>(h), false));
    g.fillAll();
    g.setColour(juce::Colour(0xff808080u));
    g.drawRect(4, 4, w - 8, h - 8, 1);
    // The swatch lies one pixel inside the 4-pixel frame. A cell 10 pixels wide or high leaves an
    // empty swatch, so only the frame is drawn.
    const juce::Rectangle<int> swatch(5, 5, w - 10, h - 10);
    if (!swatch.isEmpty()) {
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(swatch);
        // This draws a checkerboard of 10-pixel squares, alternating by the parity of (i + j),
        // each overlaid with the colour so that any transparency shows. The clip cuts the last row
        // and column off at the swatch edge. With alpha 0 only the checkerboard shows.
        for (int y = swatch.getY(), j = 0; y < swatch.getBottom(); y += 10, j++)
            for (int x = swatch.getX(), i = 0; x < swatch.getRight(); x += 10, i++) {
                const juce::Colour square = (i + j) % 2 ? juce::Colour(0xffddddddu) : juce::Colours::white;
                g.setColour(square.overlaidWith(colour));
                g.fillRect(x, y, 10, 10);
            }
    }
    if (dragOver) {
        g.setColour(juce::Colours::darkblue.withAlpha(0.5f));
        g.drawRect(1, 1, w - 2, h - 2, 2);
    }
    // The base class draws the cell's lines last, so they sit on top of the swatch.
    DataTableComponent::paint(g);
}

void ColorCustomComponent::mouseDown(const juce::MouseEvent &)
{
    // This is reset on each press, so each press can start at most one drag.
    dragStarted = false;
    if (owner.isMenuShowing()) {
        // While one of the owner's menus is showing, the click neither selects the row nor opens
        // the selector.
        inputAttemptWhenModal();
        return;
    }
    // notifyClicked can end with this editor deleted, so the selector opens only if the
    // SafePointer is still valid.
    juce::Component::SafePointer<juce::Component> alive(this);
    notifyClicked();
    if (alive)
        openSelector();
}

void ColorCustomComponent::mouseDrag(const juce::MouseEvent &e)
{
    // Moves of fewer than 3 pixels are treated as part of a click; once a drag has started, later
    // moves are ignored.
    if (dragStarted || e.getDistanceFromDragStart() < 3)
        return;
    auto *container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    // With no drag container, dragStarted stays false, so later moves of the same press try again.
    if (!container)
        return;
    dragStarted = true;
    // The drag image is a square whose side is the cell height, at least 1 pixel.
    const int side = std::max(1, getHeight());
    juce::Image image(juce::Image::ARGB, side, side, true);
    {
        juce::Graphics ig(image);
        ig.fillAll(colour);
        ig.setColour(juce::Colours::black);
        ig.drawRect(0, 0, side, side, 1);
    }
    image.multiplyAllAlphas(0.9f);
    const t_jrgba c = jrgba_from_juce_color(colour);
    // The negative mouse-down position places the image's top-left corner where the cell's
    // top-left was, relative to the pointer.
    const juce::Point<int> offset(-e.getMouseDownX(), -e.getMouseDownY());
    // The colour travels as the string form of a drag record, the form colour_record parses with
    // jdrag_fromstring on a receiving swatch.
    container->startDragging(juce::String(jdrag_color_tostring(c.red, c.green, c.blue, c.alpha)), this,
                             juce::ScaledImage(image), true, &offset);
}

void ColorCustomComponent::openSelector()
{
    // The proxy is made lazily and reused across openings. It is null again after a kind 4 report;
    // if making it fails, nothing opens.
    if (!proxy)
        proxy = colorproxy_new(colorCallback, this);
    if (!proxy)
        return;
    const t_jrgba c = jrgba_from_juce_color(colour);
    selectorOpen = true;
    // Cleared so that the first change of the new session begins a fresh change with the owner.
    changeBegun = false;
    colorproxy_enable(proxy, &c);
    repaint();
}

void ColorCustomComponent::colorCallback(void *o, long kind, t_jrgba *c)
{
    auto *self = static_cast<ColorCustomComponent *>(o);
    // Reports that arrive after the proxy was dropped, in the destructor or after kind 4, are
    // ignored.
    if (!self || !self->proxy)
        return;
    if (kind == 1 && !self->changeBegun) {
        self->owner.notifyBeginChange(self->section, self->row, self->column);
        self->changeBegun = true;
    }
    // Only kinds 1 and 2 carry a colour. A kind 2 report with no change open still begins one,
    // inside applyColor.
    if (c && (kind == 1 || kind == 2))
        self->applyColor(*c);
    // Kind 3 ends the gesture but keeps the proxy and leaves the selector open; the next gesture
    // begins a new change.
    if (kind == 3) {
        self->notifyEnd();
    } else if (kind == 4) {
        self->notifyEnd();
        // The selector has let go of the proxy: this editor forgets it (and makes a new one next
        // time). It is freed once its own report has returned, never from inside it.
        if (t_colorproxy *p = self->proxy) {
            self->proxy = nullptr;
            p->owner = nullptr;
            // The lambda captures only the proxy pointer, so it still runs safely if this editor
            // is destroyed before the message loop reaches it.
            juce::MessageManager::callAsync([p] { object_free(&p->ob); });
        }
        // Once this is false, the normal gradient returns and setState stops pushing colours to
        // the selector.
        self->selectorOpen = false;
        self->repaint();
    }
}

void ColorCustomComponent::applyColor(const t_jrgba &c)
{
    // Drops and other direct calls have no kind 1 report before them, so the change is begun here
    // when none is open.
    if (!changeBegun) {
        owner.notifyBeginChange(section, row, column);
        changeBegun = true;
    }
    t_atom values[4];
    atom_setfloat(values, c.red);
    atom_setfloat(values + 1, c.green);
    atom_setfloat(values + 2, c.blue);
    atom_setfloat(values + 3, c.alpha);
    colour = juce_color_from_jrgba(&c);
    // Four floats are always written, alpha included, so a cell that held three atoms 0.5, 0.5,
    // 0.5 now holds 0.5, 0.5, 0.5, 1.
    owner.setSectionCellValues(section, row, column, 4, values);
    repaint();
}

void ColorCustomComponent::notifyEnd()
{
    // Repeated calls end a change only once, for example kind 3 followed by kind 4.
    if (!changeBegun)
        return;
    changeBegun = false;
    owner.notifyEndChange(section, row, column);
}

bool ColorCustomComponent::isInterestedInDragSource(const SourceDetails &details)
{
    return colour_record(details.description) != nullptr;
}

void ColorCustomComponent::itemDragEnter(const SourceDetails &)
{
    dragOver = true;
    repaint();
}

void ColorCustomComponent::itemDragExit(const SourceDetails &)
{
    dragOver = false;
    repaint();
}

void ColorCustomComponent::itemDropped(const SourceDetails &details)
{
    t_object *drag = colour_record(details.description);
    // Records that carry the attribute role are highlighted while hovering but change nothing when
    // dropped.
    if (drag && !jdrag_matchdragrole(drag, gensym("attribute"), 0) && jdrag_matchdragrole(drag, gensym("color"), 0)) {
        if (t_object *source = jdrag_getobject(drag, 0)) {
            long count = 0;
            t_atom *atoms = nullptr;
            // The value is read from the "color" attribute of the record's first object. Any atoms
            // that were allocated are freed below, whether or not the read succeeded.
            if (object_attr_getvalueof(source, gensym("color"), &count, &atoms) == 0 && count > 0 && atoms) {
                // Opaque black is the base that atoms_to_jrgba writes over.
                t_jrgba c = {0., 0., 0., 1.};
                atoms_to_jrgba(count, atoms, &c);
                applyColor(c);
                // A drop is one complete change: begin, write, end.
                notifyEnd();
            }
            if (atoms)
                sysmem_freeptr(atoms);
        }
    }
    // The highlight is cleared on every drop, including refused ones.
    dragOver = false;
    repaint();
}
