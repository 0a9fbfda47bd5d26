/*
 * Builds and runs one toolbar item. The constructor looks up the entry's command, or failing that
 * its menu, picks button, dial or dial display from the command's flags, and loads its icons,
 * falling back to a text image. Painting draws the icon, or the dial face with its pointer, and
 * fades both when the item is disabled. Mouse handling shows and removes the caption bubble and
 * the clue, and turns vertical drags on a dial into value changes. Clicks go to the view and then
 * to the item's click processing, after which the owning toolbar is asked to refresh. The value
 * set through setState, or by dragging a dial, chooses the toggle image, the caption text and the
 * dial pointer's angle.
 */
#include "jpatcherlib/ui/PatcherToolbarItemComponent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jclue.h"
#include "core/shell/post.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/ui/PatcherToolbarComponent.h"
#include "jpatcherlib/ui/ToolbarCaptionComponent.h"

namespace {

// A null symbol, a null name and an empty string all count as no text; text_of turns each of them
// into an empty string.
bool has_text(t_symbol *s) { return s && s->name && s->name[0]; }

juce::String text_of(t_symbol *s) { return juce::String::fromUTF8(has_text(s) ? s->name : ""); }

// The colour of the item's text image and of the dial.
const juce::Colour kDarkSlateGrey(47, 79, 79);
const juce::Colour kDialInk(59, 59, 59);

// The largest side an SVG icon is rendered at: icons are toolbar-sized, a file that claims more
// is drawn no bigger.
constexpr double kMaxSvgSide = 1024.;

// The test ignores case, so "Patch.SVG" counts; a name shorter than four characters never does.
bool has_svg_suffix(const char *name)
{
    const size_t n = std::strlen(name);
    return n >= 4 && juce::String(name + n - 4).equalsIgnoreCase(".svg");
}

// An SVG file rendered by the project's own SVG reader into an image of its size.
juce::Image svg_image(const char *name, short path)
{
    t_jsvg *svg = jsvg_create_from_file(name, path);
    if (!svg)
        return {};
    double w = 0., h = 0.;
    jsvg_get_size(svg, &w, &h);
    juce::Image image;
    // A size that is infinite, NaN or under one pixel on either side gives no image, so loadIcon
    // reports the file as unreadable. Scaling keeps the aspect ratio: 2048 by 512 gives scale 0.5
    // and a 1024 by 256 surface, while anything up to 1024 on its longer side keeps scale 1.
    if (std::isfinite(w) && std::isfinite(h) && w >= 1. && h >= 1.) {
        const double scale = std::min(1., kMaxSvgSide / std::max(w, h));
        t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, long(std::ceil(w * scale)),
                                                       long(std::ceil(h * scale)));
        if (s) {
            if (t_jgraphics *g = jgraphics_create(s)) {
                jgraphics_scale(g, scale, scale);
                jsvg_render(svg, g);
                jgraphics_destroy(g);
            }
            // The image is taken from the surface before the surface is destroyed.
            if (juce::Image *drawn = jgraphics_image_from_surface(s))
                image = *drawn;
            jgraphics_surface_destroy(s);
        }
    }
    jsvg_destroy(svg);
    return image;
}

// A PNG, JPEG or GIF file through the project's bounded decoders.
juce::Image bitmap_image(const char *name, short path)
{
    t_jsurface *s = jgraphics_image_surface_create_from_file(name, path);
    if (!s)
        return {};
    juce::Image image;
    if (juce::Image *decoded = jgraphics_image_from_surface(s))
        image = *decoded;
    jgraphics_surface_destroy(s);
    return image;
}

// The text image of an item without icon: `text` in the default sans-serif font at 12, plain.
std::unique_ptr<juce::Drawable> text_image(const juce::String &text, int &width)
{
    const juce::Font font(juce::Font::getDefaultSansSerifFontName(), 12.f, juce::Font::plain);
    auto d = std::make_unique<juce::DrawableText>();
    d->setText(text);
    d->setFont(font, true);
    d->setColour(kDarkSlateGrey);
    d->setJustification(juce::Justification::centred);
    // The width is at least 1, even for empty text, and the measured width is rounded up: 30.2
    // pixels gives 31.
    width = std::max(1, juce::roundToInt(std::ceil(font.getStringWidthFloat(text))));
    const float h = std::ceil(font.getHeight());
    d->setBoundingBox(juce::Parallelogram<float>(juce::Rectangle<float>(0.f, 0.f, float(width), h)));
    return d;
}

} // namespace

// ---- icons ---------------------------------------------------------------------------------------------

std::unique_ptr<juce::Drawable> PatcherToolbarItemComponent::loadIcon(t_symbol *icon)
{
    if (!has_text(icon))
        return nullptr;
    // The lookup gets a writable copy of the name, cut to MAX_PATH_CHARS − 1 characters. That copy
    // and the folder the lookup finds are what the decoders are given.
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", icon->name);
    short path = 0;
    uint32_t type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) {
        error("toolbar: can't find icon file %s", icon->name);
        return nullptr;
    }
    char full[MAX_PATH_CHARS] = "", conformed[MAX_PATH_CHARS] = "";
    path_topathname(path, name, full);
    // The conformed path serves only the error message. When conforming fails, the plain full path
    // is used instead, and an empty result falls back to the icon's name.
    if (path_nameconform(full, conformed, PATH_STYLE_SLASH, PATH_TYPE_BOOT) != 0)
        std::snprintf(conformed, sizeof conformed, "%s", full);
    const juce::Image image = has_svg_suffix(name) ? svg_image(name, path) : bitmap_image(name, path);
    if (!image.isValid() || image.getWidth() < 1 || image.getHeight() < 1) {
        error("toolbar: can't read icon file %s", conformed[0] ? conformed : icon->name);
        return nullptr;
    }
    auto d = std::make_unique<juce::DrawableImage>();
    d->setImage(image);
    return d;
}

// ---- construction ------------------------------------------------------------------------------------

PatcherToolbarItemComponent::PatcherToolbarItemComponent(int itemId, t_jtoolbaritem *i, t_object *v,
                                                         PatcherToolbarComponent *t)
    : juce::ToolbarItemComponent(itemId, {}, true), item(i), view(v), toolbar(t)
{
    t_symbol *icon = nullptr, *downicon = nullptr;
    t_symbol *itemName = item ? item->t_name : nullptr;
    // A command is looked up only for a non-empty entry name, and the menu is used only when no
    // command matched, so a command wins over a menu on the same entry.
    command = has_text(itemName) ? jcommand_lookup(itemName) : nullptr;
    t_jmenu *menu = !command && item ? item->t_menu : nullptr;
    if (command) {
        hideCaptionOnClick = (command->c_flags & hideCaptionFlag) != 0;
        icon = command->c_icon;
        downicon = command->c_downicon;
    } else if (menu) {
        icon = menu->m_icon;
        downicon = menu->m_downicon;
        // Menu items act on mouse-down and always drop their caption on click, whatever the flags.
        setTriggeredOnMouseDown(true);
        hideCaptionOnClick = true;
    }
    // The dial flag is tested first, so a command with both flags becomes a dial; with neither
    // flag the kind stays button.
    if (command && (command->c_flags & dialFlag))
        kind = dial;
    else if (command && (command->c_flags & dialDisplayFlag))
        kind = dialDisplay;
    normalImage = loadIcon(icon);
    iconLoaded = normalImage != nullptr;
    if (!normalImage) {
        int w = 0;
        // The text shows the icon's name when an icon was named but failed to load, and otherwise
        // the entry's name.
        normalImage = text_image(text_of(has_text(icon) ? icon : itemName), w);
        // The text keeps its width inside the two 2-pixel insets (the content area's and the
        // image rectangle's) on each side. A dial draws no image and stays square.
        if (kind == button)
            preferredSize = w + 8;
    }
    // The on-state image exists only for a named down icon that loads; without it the normal image
    // is shown while the item is toggled on.
    if (has_text(downicon))
        onImage = loadIcon(downicon);
}

PatcherToolbarItemComponent::~PatcherToolbarItemComponent() = default;

// ---- sizes and painting ------------------------------------------------------------------------------

bool PatcherToolbarItemComponent::getToolbarItemSizes(int toolbarDepth, bool, int &preferred, int &minimum,
                                                      int &maximum)
{
    // Preferred, minimum and maximum are equal, so the toolbar never stretches or squeezes the
    // item. Text 40 pixels wide gives a 48-pixel button, while an icon button or a dial is a
    // square of the toolbar depth, for example 26.
    preferred = minimum = maximum = preferredSize != 0 ? preferredSize : toolbarDepth;
    return true;
}

double PatcherToolbarItemComponent::pointerAngle(long value, long r)
{
    // The pointer sweeps 4.712389 radians starting at 0.7853982. Value 0 gives 0.7853982, 63 of
    // range 127 gives about 3.123, and 127 gives 5.497787. A zero range pins the pointer at the
    // start.
    return (r != 0 ? double(value) / double(r) : 0.) * 4.712389 + 0.7853982;
}

void PatcherToolbarItemComponent::paintDial(juce::Graphics &g, int w, int h) const
{
    // The face is inset 2 pixels on every side. The pointer is a 4-pixel dot at the centre plus a
    // 2-pixel-wide bar running down to 2 pixels above the face's bottom, and the whole pointer is
    // rotated about the centre.
    const juce::Rectangle<float> face(2.f, 2.f, float(w - 4), float(h - 4));
    g.setColour(juce::Colours::white);
    g.fillEllipse(face);
    g.setColour(kDialInk);
    g.drawEllipse(face, 2.f);
    const float cx = face.getCentreX(), cy = face.getCentreY();
    juce::Path pointer;
    pointer.addEllipse(cx - 2.f, cy - 2.f, 4.f, 4.f);
    pointer.addRectangle(cx - 1.f, cy, 2.f, std::max(0.f, face.getBottom() - 2.f - cy));
    pointer.applyTransform(juce::AffineTransform::rotation(float(pointerAngle(state, range)), cx, cy));
    g.fillPath(pointer);
}

void PatcherToolbarItemComponent::paintButtonArea(juce::Graphics &g, int w, int h, bool isMouseOver,
                                                  bool isMouseDown)
{
    // An item too small to hold the 2-pixel inset on each side draws nothing.
    if (w <= 4 || h <= 4)
        return;
    // Only a button uses the on image, and only while it is toggled on and that image loaded.
    const juce::Drawable *image = kind == button && getToggleState() && onImage ? onImage.get() : normalImage.get();
    const juce::Rectangle<float> area(2.f, 2.f, float(w - 4), float(h - 4));
    const auto placement = juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize;
    if (isEnabled()) {
        if (kind == button) {
            if (image)
                image->drawWithin(g, area, placement, 1.f);
        } else {
            paintDial(g, w, h);
        }
    } else {
        // Drawn into a transparent image whose alpha is then multiplied by 0.3.
        juce::Image faded(juce::Image::ARGB, w - 4, h - 4, true);
        {
            juce::Graphics fg(faded);
            // The origin shift maps the area's corner at (2, 2) onto the image's (0, 0), so the
            // same drawing calls serve both branches. For a 26 by 26 item the image is 22 by 22
            // and is drawn back at (2, 2).
            fg.setOrigin(-2, -2);
            if (kind == button) {
                if (image)
                    image->drawWithin(fg, area, placement, 1.f);
            } else {
                paintDial(fg, w, h);
            }
        }
        faded.multiplyAllAlphas(0.3f);
        g.drawImageAt(faded, 2, 2);
    }
    // The pressed shade appears only while the item is enabled and the mouse is both down and over
    // it.
    if (isMouseOver && isMouseDown && isEnabled()) {
        g.setColour(juce::Colours::black.withAlpha(0.3f));
        g.fillRoundedRectangle(area, 4.f);
    }
}

void PatcherToolbarItemComponent::setState(long value)
{
    if (kind == button) {
        setToggleState(value != 0, juce::dontSendNotification);
        return;
    }
    // A dial repaints only when its value changes, so repeated refreshes with the same value draw
    // nothing.
    if (value != state) {
        state = value;
        repaint();
    }
}

// ---- captions ----------------------------------------------------------------------------------------

juce::String PatcherToolbarItemComponent::getCaptionText() const
{
    t_symbol *down = nullptr, *up = nullptr, *label = nullptr;
    if (command) {
        down = command->c_downcaption;
        up = command->c_caption;
        label = command->c_label;
    } else if (t_jmenu *menu = item ? item->t_menu : nullptr) {
        down = menu->m_downcaption;
        up = menu->m_caption;
        label = menu->m_label;
    } else {
        return {};
    }
    t_symbol *chosen = getToggleState() ? down : up;
    return text_of(has_text(chosen) ? chosen : label);
}

void PatcherToolbarItemComponent::deleteCaption() { caption.reset(); }

void PatcherToolbarItemComponent::showCaption()
{
    // Any earlier bubble is removed first, so each item has at most one.
    deleteCaption();
    const juce::String text = getCaptionText();
    if (text.isEmpty())
        return; // nothing to show: no empty bubble
    // Without a view, the caption is told there is no status bar.
    const bool statusBar = view && object_attr_getlong(view, gensym("statusbarvisible")) != 0;
    caption = std::make_unique<ToolbarCaptionComponent>(text, isEnabled(), statusBar);
    const auto b = getScreenBounds();
    caption->showBelowGlobalRect(b.getX(), b.getY(), b.getWidth(), b.getHeight());
}

void PatcherToolbarItemComponent::updateCaption()
{
    // Only an existing bubble is updated; this never opens one.
    if (caption)
        caption->setText(getCaptionText());
}

// ---- mouse ---------------------------------------------------------------------------------------------

void PatcherToolbarItemComponent::mouseEnter(const juce::MouseEvent &e)
{
    juce::ToolbarItemComponent::mouseEnter(e);
    showCaption();
    if (command) {
        const juce::String text = getCaptionText();
        // A command's clue gets the caption text, or null when the caption is empty; any other
        // entry writes its name under "commands" instead.
        jcommand_showclue(command, text.isEmpty() ? nullptr : gensym(text.toRawUTF8()));
    } else if (item) {
        jclue_writemessage(gensym("commands"), item->t_name);
    }
}

void PatcherToolbarItemComponent::mouseExit(const juce::MouseEvent &e)
{
    juce::ToolbarItemComponent::mouseExit(e);
    deleteCaption();
    jclue_clear();
}

void PatcherToolbarItemComponent::mouseDown(const juce::MouseEvent &e)
{
    mouseDownScreen = e.getScreenPosition();
    lastMouse = e.getPosition();
    // A dial hides the cursor and skips the toolkit's handling, so pressing it never triggers a
    // click. The press positions are kept for the drag and for mouseUp.
    if (kind == dial) {
        juce::MouseInputSource source = e.source;
        source.hideCursor();
        return;
    }
    juce::ToolbarItemComponent::mouseDown(e);
}

void PatcherToolbarItemComponent::mouseDrag(const juce::MouseEvent &e)
{
    if (kind != dial) {
        juce::ToolbarItemComponent::mouseDrag(e);
        return;
    }
    // A missing command, or a zero from jcommand_getenable, leaves the dial untouched.
    if (!command || jcommand_getenable(command, view) == 0)
        return;
    const long before = state;
    // Each pixel of upward movement adds one. From 60, with the mouse moving from y 50 to 45, the
    // value becomes 65, and it always stays between 0 and the range, 127 by default.
    state = std::clamp(state + long(lastMouse.y - e.getPosition().y), 0L, range);
    repaint();
    lastMouse = e.getPosition();
    // The command runs only when the clamped value moved, so dragging past either end does
    // nothing.
    if (state != before)
        dialValueChanged();
}

// The dial's value becomes the command's checked state and the command runs without a menu.
void PatcherToolbarItemComponent::dialValueChanged()
{
    if (!command || !item)
        return;
    // If this component is deleted during either call below, the SafePointer checks end the method
    // before it touches its members.
    juce::Component::SafePointer<PatcherToolbarItemComponent> self(this);
    jmenu_command_setstate(command->c_message, state);
    auto *window = view ? static_cast<t_object *>(object_method(view, gensym("getwind"))) : nullptr;
    jtoolbaritem_processclick(item, window, 0, 0, 0);
    if (!self)
        return;
    // The defaults stand for the dial's value and for enabled if the status query leaves them
    // unset; the value read back then replaces the dialled one.
    long checked = state, enabled = 1;
    jtoolbaritem_getstatus(item, view, &checked, &enabled);
    if (!self)
        return;
    setState(checked);
    updateCaption();
}

void PatcherToolbarItemComponent::mouseUp(const juce::MouseEvent &e)
{
    if (kind != dial) {
        juce::ToolbarItemComponent::mouseUp(e);
        return;
    }
    juce::MouseInputSource source = e.source;
    // The cursor reappears where the press began, since mouseDown hid it and the drag moved it.
    source.showMouseCursor(juce::MouseCursor::NormalCursor);
    source.setScreenPosition(mouseDownScreen.toFloat());
}

void PatcherToolbarItemComponent::visibilityChanged()
{
    juce::ToolbarItemComponent::visibilityChanged();
    // Showing or hiding the item drops its caption bubble.
    deleteCaption();
}

void PatcherToolbarItemComponent::clicked()
{
    if (!item)
        return;
    auto *window = view ? static_cast<t_object *>(object_method(view, gensym("getwind"))) : nullptr;
    // The corner is read before the calls below, which may delete this component.
    const auto corner = getScreenBounds().getBottomLeft();
    if (hideCaptionOnClick)
        deleteCaption();
    juce::Component::SafePointer<PatcherToolbarItemComponent> self(this);
    juce::Component::SafePointer<PatcherToolbarComponent> bar(toolbar);
    // The view hears of the click before the item's own processing; if the component is gone after
    // that call, nothing more happens.
    if (view)
        object_method(view, gensym("toolbarclick"), item);
    if (!self)
        return;
    jtoolbaritem_processclick(item, window, 1, corner.getX(), corner.getY());
    // The toolbar refreshes at once rather than waiting for its next timed refresh, but only when
    // both the item and the toolbar still exist.
    if (self && bar)
        bar->updateToolbar();
}
