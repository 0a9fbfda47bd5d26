// The toolkit's font and colour panels (see the header).
#include "jpatcherlib/ui/toolkit_panels.h"

#include <memory>

#include "system/cocoa_panels.h"

namespace {

// Turns a toolkit colour into the t_jrgba the panel hooks take, each component a float from 0 to
// 1.
t_jrgba to_rgba(juce::Colour c)
{
    return {c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha()};
}

// The reverse of to_rgba, narrowing each double to float, so a colour shown in a selector and read
// back keeps its components only to float precision.
juce::Colour to_colour(const t_jrgba &c)
{
    return juce::Colour::fromFloatRGBA(static_cast<float>(c.red), static_cast<float>(c.green),
                                       static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

// The installed families, gathered once on the first call and sorted ignoring case; families
// installed later are not seen.
const juce::StringArray &families()
{
    static const juce::StringArray names = [] {
        juce::StringArray n = juce::Font::findAllTypefaceNames();
        n.sort(true);
        return n;
    }();
    return names;
}

// The family and face a display name stands for: a family, or a family and one of its faces.
bool split_name(const juce::String &name, juce::String &family, juce::String &face)
{
    // A name equal to a family gives that family and an empty face; otherwise it must be a family,
    // a space and one of that family's styles, so "Arial Bold" gives "Arial" and "Bold". The first
    // match in sorted order wins.
    for (const juce::String &f : families()) {
        if (name.equalsIgnoreCase(f)) {
            family = f;
            face = {};
            return true;
        }
        if (name.startsWithIgnoreCase(f + " "))
            for (const juce::String &s : juce::Font::findAllTypefaceStyles(f))
                if (name.equalsIgnoreCase(f + " " + s)) {
                    family = f;
                    face = s;
                    return true;
                }
    }
    // Family and face are left as they were when nothing matches.
    return false;
}

// The face a family shows by default: its upright, normal-weight face under any of its usual
// names, else its first face.
juce::String default_face(const juce::String &family)
{
    // The usual names are tried in the list's order, not the faces' order: a family with "Book"
    // listed before "Regular" still gets "Regular". A family with no faces gives an empty string.
    const juce::StringArray faces = juce::Font::findAllTypefaceStyles(family);
    for (const char *usual : {"Regular", "Book", "Normal", "Roman", "Medium"})
        for (const juce::String &f : faces)
            if (f.equalsIgnoreCase(usual))
                return f;
    return faces.isEmpty() ? juce::String() : faces[0];
}

// The inverse of split_name: the default face is dropped, so "Arial" with "Regular" gives "Arial"
// and "Arial" with "Bold" gives "Arial Bold".
juce::String display_name(const juce::String &family, const juce::String &face)
{
    return face.isEmpty() || face.equalsIgnoreCase(default_face(family)) ? family : family + " " + face;
}

long fontexists(const char *name)
{
    juce::String family, face;
    return split_name(juce::String::fromUTF8(name), family, face) ? 1 : 0;
}

// Fixed pitch: narrow and wide letters take the same room.
long fontisfixed(const char *name)
{
    juce::String family, face;
    if (!split_name(juce::String::fromUTF8(name), family, face))
        return 0;
    // Measured at 20 points in the named face, or in the family's default face when the name has
    // none.
    juce::Font font(family, face.isEmpty() ? default_face(family) : face, 20.0f);
    // Eight narrow letters against eight wide ones: if the wide run measures 96, the narrow run
    // must lie within 0.96 of it. A zero narrow width counts as not fixed.
    const float narrow = font.getStringWidthFloat("iiiiiiii"), wide = font.getStringWidthFloat("WWWWWWWW");
    return narrow > 0 && std::abs(narrow - wide) < 0.01f * wide ? 1 : 0;
}

// Worked out once: the typeface behind the toolkit's default sans-serif name, or, when that name
// is empty or begins with '<', the first sorted family, or "Sans" when there are none. The
// returned pointer stays valid because the string is static.
const char *fallbackfont()
{
    static const juce::String name = [] {
        juce::Font sans(juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain);
        juce::String n = sans.getTypefacePtr() ? sans.getTypefacePtr()->getName() : juce::String();
        if (n.isEmpty() || n.startsWithChar('<'))
            n = families().isEmpty() ? juce::String("Sans") : families()[0];
        return n;
    }();
    return name.toRawUTF8();
}

// An always-on-top window with the toolkit's own title bar and only a close button.
class Floating : public juce::DocumentWindow {
public:
    Floating(const juce::String &title) : DocumentWindow(title, juce::Colours::lightgrey, closeButton)
    {
        setUsingNativeTitleBar(false);
        setAlwaysOnTop(true);
    }
};

// ---- the font panel ---------------------------------------------------------------------------------

class FontContent : public juce::Component, private juce::ChangeListener {
public:
    // The family list uses item IDs from 1. Changing the family refills the faces before
    // reporting, so the report names a face of the new family. Sizes run from 1 to 512 in steps of
    // 1.
    FontContent() : colour(juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders |
                           juce::ColourSelector::showColourspace)
    {
        family.addItemList(families(), 1);
        family.onChange = [this] {
            fill_faces();
            changed();
        };
        face.onChange = [this] { changed(); };
        size.setRange(1, 512, 1);
        size.setSliderStyle(juce::Slider::IncDecButtons);
        size.onValueChange = [this] { changed(); };
        colour.addChangeListener(this);
        for (juce::Component *c : std::initializer_list<juce::Component *>{&family, &face, &size, &colour})
            addAndMakeVisible(c);
        setSize(320, 360);
    }

    // Three 24-pixel rows with 4-pixel gaps inside a 6-pixel margin; the colour selector takes the
    // rest, 264 pixels high at the starting size.
    void resized() override
    {
        auto r = getLocalBounds().reduced(6);
        family.setBounds(r.removeFromTop(24));
        r.removeFromTop(4);
        face.setBounds(r.removeFromTop(24));
        r.removeFromTop(4);
        size.setBounds(r.removeFromTop(24));
        r.removeFromTop(4);
        colour.setBounds(r);
    }

    // Shows the font without reporting it.
    void select(const juce::String &name, double pts, const t_jrgba &c, bool multiple)
    {
        // The flag stays set for the whole update, so the listeners it fires report nothing.
        // fill_faces sets it again, and the setter restores the outer value.
        const juce::ScopedValueSetter<bool> quiet(filling, true);
        juce::String fam, fc;
        split_name(name, fam, fc);
        // With several fonts selected the family is left blank, and changed() reports nothing
        // until a family is picked.
        family.setText(multiple ? juce::String() : fam, juce::dontSendNotification);
        fill_faces();
        // A name without a face keeps the default face that fill_faces chose.
        if (fc.isNotEmpty())
            face.setText(fc, juce::dontSendNotification);
        size.setValue(pts, juce::dontSendNotification);
        colour.setCurrentColour(to_colour(c), juce::dontSendNotification);
    }

    juce::ComboBox family, face;
    juce::Slider size;
    juce::ColourSelector colour;

private:
    // Lists the faces of whatever family the combo shows and selects that family's default face.
    void fill_faces()
    {
        const juce::ScopedValueSetter<bool> quiet(filling, true);
        face.clear(juce::dontSendNotification);
        face.addItemList(juce::Font::findAllTypefaceStyles(family.getText()), 1);
        face.setText(default_face(family.getText()), juce::dontSendNotification);
    }

    // Reports the family and face as one display name, with the size.
    void changed()
    {
        if (filling || family.getText().isEmpty())
            return;
        cocoa_fontpanel_fontchanged(display_name(family.getText(), face.getText()).toRawUTF8(), size.getValue());
    }

    // Colour changes are reported apart from the font, through their own hook.
    void changeListenerCallback(juce::ChangeBroadcaster *) override
    {
        if (filling)
            return;
        const t_jrgba c = to_rgba(colour.getCurrentColour());
        cocoa_fontpanel_colorchanged(&c);
    }

    bool filling = false;
};

// The window does not own its content; the member lives and dies with the panel. Closing only
// hides it.
class FontPanel : public Floating {
public:
    FontPanel() : Floating("Fonts")
    {
        setContentNonOwned(&content, true);
        setTopLeftPosition(60, 60);
    }
    void closeButtonPressed() override { setVisible(false); }
    FontContent content;
};

// ---- the colour panel -------------------------------------------------------------------------------

class ColourPanel : public Floating, private juce::ChangeListener {
public:
    ColourPanel() : Floating("Colors") { make(false); }

    // The selector is rebuilt only on the first call or when the alpha choice changes. The current
    // colour is carried over, black on the first build.
    void make(bool alpha)
    {
        if (selector && alpha == withalpha)
            return;
        withalpha = alpha;
        const juce::Colour keep = selector ? selector->getCurrentColour() : juce::Colours::black;
        selector = std::make_unique<juce::ColourSelector>(
            juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders |
            juce::ColourSelector::showColourspace | (alpha ? juce::ColourSelector::showAlphaChannel : 0));
        selector->setCurrentColour(keep, juce::dontSendNotification);
        selector->setSize(300, 360);
        selector->addChangeListener(this);
        setContentNonOwned(selector.get(), true);
    }

    // The closing is reported before the window hides.
    void closeButtonPressed() override
    {
        cocoa_colorpanel_closing();
        setVisible(false);
    }

    std::unique_ptr<juce::ColourSelector> selector;
    bool withalpha = false;

private:
    void changeListenerCallback(juce::ChangeBroadcaster *) override
    {
        const t_jrgba c = to_rgba(selector->getCurrentColour());
        cocoa_colorpanel_changed(&c);
    }
};

// Both panels are made on first use and freed by toolkit_panels_free.
std::unique_ptr<FontPanel> s_fontpanel;
std::unique_ptr<ColourPanel> s_colourpanel;

FontPanel &fontpanel()
{
    if (!s_fontpanel)
        s_fontpanel = std::make_unique<FontPanel>();
    return *s_fontpanel;
}

// A zero flag hides the font panel only if it exists, and never creates it.
void fontpanel_show(long flag)
{
    if (!flag) {
        if (s_fontpanel)
            s_fontpanel->setVisible(false);
        return;
    }
    fontpanel().setVisible(true);
    fontpanel().toFront(true);
}

long fontpanel_isvisible() { return s_fontpanel && s_fontpanel->isVisible() ? 1 : 0; }

// A null colour shows as opaque black; any nonzero multiple blanks the family.
void fontpanel_select(const char *name, double size, const t_jrgba *color, long multiple)
{
    const t_jrgba black = {0, 0, 0, 1};
    fontpanel().content.select(juce::String::fromUTF8(name), size, color ? *color : black, multiple != 0);
}

// The colour must not be null. The selector is rebuilt first, so the colour goes into the one
// shown. Each show moves the window back to (80, 80).
void colorpanel_show(const t_jrgba *color, long showalpha)
{
    if (!s_colourpanel)
        s_colourpanel = std::make_unique<ColourPanel>();
    s_colourpanel->make(showalpha != 0);
    s_colourpanel->selector->setCurrentColour(to_colour(*color), juce::dontSendNotification);
    s_colourpanel->setTopLeftPosition(80, 80);
    s_colourpanel->setVisible(true);
    s_colourpanel->toFront(true);
}

// Does nothing until the colour panel has been shown once.
void colorpanel_setcolor(const t_jrgba *color)
{
    if (s_colourpanel)
        s_colourpanel->selector->setCurrentColour(to_colour(*color), juce::dontSendNotification);
}

} // namespace

void toolkit_panels_install(void)
{
    // The entries must follow the field order of t_cocoa_panelfns. The table is static because its
    // address is kept after this call.
    static const t_cocoa_panelfns fns = {fontexists,           fontisfixed,       fallbackfont,
                                         fontpanel_show,       fontpanel_isvisible, fontpanel_select,
                                         colorpanel_show,      colorpanel_setcolor};
    cocoa_panels_setfns(&fns);
}

// The hooks are removed before the panels are freed, so no call reaches a destroyed panel.
void toolkit_panels_free(void)
{
    cocoa_panels_setfns(nullptr);
    s_fontpanel.reset();
    s_colourpanel.reset();
}

// Null until the font panel has been made.
juce::ComboBox *toolkit_panels_familybox() { return s_fontpanel ? &s_fontpanel->content.family : nullptr; }
juce::ComboBox *toolkit_panels_facebox() { return s_fontpanel ? &s_fontpanel->content.face : nullptr; }
juce::Slider *toolkit_panels_sizeslider() { return s_fontpanel ? &s_fontpanel->content.size : nullptr; }
juce::ColourSelector *toolkit_panels_fontcolour() { return s_fontpanel ? &s_fontpanel->content.colour : nullptr; }
juce::ColourSelector *toolkit_panels_colourselector()
{
    return s_colourpanel ? s_colourpanel->selector.get() : nullptr;
}
juce::DocumentWindow *toolkit_panels_colourwindow() { return s_colourpanel.get(); }
