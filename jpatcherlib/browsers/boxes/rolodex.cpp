// The "rolodex" box: a vertical strip of 28 one-character index tabs ("*", A to Z, "-"), one of
// them selected. A choice with the mouse or the "int" message sets the box's "selectedtab".
#include <cmath>
#include <limits>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "jpatcherlib/browsers/boxes/browserboxes_internal.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

// Set only by rolodex_initclass, which returns early once it is set.
t_noxclass *s_rolodex = nullptr;

constexpr long kBoxFlags = JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_GROWBOTH;
// One tab per character of letters: "*", the 26 letters, then "-".
constexpr int kTabs = 28;

} // namespace

// ---- the component ----

RolodexComponent::RolodexComponent(t_rolodex *o)
    : owner(o), font("Arial", 12.f, juce::Font::plain), letters("*ABCDEFGHIJKLMNOPQRSTUVWXYZ-")
{
}

RolodexComponent::~RolodexComponent()
{
    // The view deletes the component; the box must not keep reaching for it.
    if (owner && owner->component == this)
        owner->component = nullptr;
}

// The height is split evenly over the tabs, e.g. 286 px gives about 10.21 px each; a zero height
// gives 0, which tabAt reads as no strip.
void RolodexComponent::resized() { tabheight = getHeight() > 0 ? static_cast<float>(getHeight()) / kTabs : 0.f; }

int RolodexComponent::tabAt(float y) const
{
    // The negated test also catches a NaN height.
    if (!(tabheight > 0.f))
        return selected; // no strip to choose from
    // Rounded to the nearest tab, halves to even (the default rounding mode), kept in int range.
    const double t = std::nearbyint(static_cast<double>(y) / tabheight);
    if (!(t > std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (!(t < std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    // E.g. tabheight 10: y 34 gives 3.4, tab 3; y 35 gives 3.5, tab 4; y 45 gives 4.5, tab 4.
    // Results are not limited to 0 to 27, so a point above or below the strip gives a number
    // outside it.
    return static_cast<int>(t);
}

// Press, drag and release all choose the tab under the pointer, so a drag walks the selection
// through each tab it crosses.
void RolodexComponent::choose(const juce::MouseEvent &e) { setSelectedTab(tabAt(e.position.y)); }

void RolodexComponent::mouseDown(const juce::MouseEvent &e) { choose(e); }
void RolodexComponent::mouseDrag(const juce::MouseEvent &e) { choose(e); }
void RolodexComponent::mouseUp(const juce::MouseEvent &e) { choose(e); }

void RolodexComponent::mouseEnter(const juce::MouseEvent &)
{
    // Hover covers the whole strip: while it is set, paint draws every unselected letter in white.
    hover = true;
    repaint();
}

void RolodexComponent::mouseExit(const juce::MouseEvent &)
{
    hover = false;
    repaint();
}

void RolodexComponent::setSelectedTab(int n)
{
    // An unchanged tab neither sets the attribute nor repaints, so a drag over C, D, E and F sets
    // selectedtab four times however many mouse events arrive.
    if (n == selected)
        return;
    selected = n;
    // With no owner only the component's own selection changes.
    if (owner)
        object_attr_setlong(owner, S("selectedtab"), n);
    repaint();
}

void RolodexComponent::drawTab(juce::Graphics &g, juce::Rectangle<float> &r)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // A horizontal gradient from light grey at x 0 to dark grey at w + 8, the stop at 0.5 keeping
    // the right half dark.
    juce::ColourGradient fill(juce::Colour(239, 239, 239), 0.f, 0.f, juce::Colour(163, 163, 163), w + 8.f, 0.f, false);
    fill.addColour(0.5, juce::Colour(163, 163, 163));
    g.setGradientFill(fill);
    // f is the font height plus 4; a tab taller than f gets a band of height f centred at a
    // rounded top, a shorter tab fills its whole height. E.g. y 30, h 20, font 12: f 16, top
    // round(30 + 10 - 8) = 32.
    const float f = font.getHeight() + 4.f;
    float top = y, height = h;
    if (h > f) {
        top = std::round(y + h / 2.f - f / 2.f);
        height = f;
    }
    // Starts 10 px left of the tab and ends 2 px short of its right end, so with x 2 the left
    // rounded corners fall outside the component.
    g.fillRoundedRectangle(x - 10.f, top, w + 8.f, height, 3.f);
}

void RolodexComponent::paint(juce::Graphics &g)
{
    g.setFont(font);
    const float w = static_cast<float>(getWidth()) - 2.f;
    for (int i = 0; i < kTabs; i++) {
        juce::Rectangle<float> r(2.f, static_cast<float>(i) * tabheight, w, tabheight);
        // Only a selected value of 0 to 27 gets a tab; any other draws all 28 letters unselected.
        if (i == selected) {
            drawTab(g, r);
            g.setColour(juce::Colour(30, 30, 30));
        } else {
            g.setColour(hover ? juce::Colours::white : juce::Colour(180, 180, 180));
        }
        g.drawText(letters.substring(i, i + 1), r.toNearestInt(), juce::Justification(33), false);
    }
}

// ---- the box ----

namespace {

void *rolodex_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_rolodex *>(jbox_alloc(s_rolodex, kBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    x->component = nullptr;
    // selectedtab starts at 0; only setSelectedTab writes it after creation.
    x->selectedtab = 0;
    return jbox_endnew(&x->box, argc, argv);
}

void rolodex_free(t_rolodex *x)
{
    // Cuts the component's way back to this box before the box is freed.
    if (x->component)
        x->component->detach();
    x->component = nullptr;
    jbox_free(&x->box);
}

void *rolodex_int(t_rolodex *x, t_atom_long n)
{
    if (x->component) {
        const t_atom_long lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
        // The 64-bit value is clamped to int range before use, e.g. 5000000000 becomes 2147483647;
        // out-of-strip values are kept as they are.
        x->component->setSelectedTab(static_cast<int>(n < lo ? lo : n > hi ? hi : n));
    }
    return nullptr;
}

void *rolodex_notify(t_rolodex *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    return jbox_notify(&x->box, s, msg, sender, data);
}

void *rolodex_newpatcherview(t_rolodex *x, t_object *view)
{
    if (!view)
        return nullptr;
    juce::Component *unused = nullptr;
    object_method(view, _sym_getcomponent, &unused);
    auto *c = new RolodexComponent(x);
    c->setVisible(true);
    if (x->component)
        x->component->detach(); // the box addresses only the latest component
    x->component = c;
    object_method(view, _sym_setcontainedcomponent, x, c);
    return nullptr;
}

void *rolodex_nothing(t_rolodex *, t_object *) { return nullptr; }

} // namespace

void rolodex_initclass(void)
{
    if (s_rolodex)
        return;
    t_noxclass *c = class_new("rolodex", M(rolodex_new), M(rolodex_free), sizeof(t_rolodex), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_addmethod(c, M(rolodex_int), "int", atomtype_long, 0);
    class_addmethod(c, M(rolodex_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(rolodex_newpatcherview), "newpatcherview", atomtype_private, 0);
    class_addmethod(c, M(rolodex_nothing), "patcherview_vis", atomtype_private, 0);
    class_addmethod(c, M(rolodex_nothing), "patcherview_invis", atomtype_private, 0);
    // freepatcherview needs no work here: the component's destructor clears component when the
    // view deletes it.
    class_addmethod(c, M(rolodex_nothing), "freepatcherview", atomtype_private, 0);
    class_addattr(c, attr_offset_new("fontname", _sym_symbol, 0, nullptr, nullptr, offsetof(t_rolodex, fontname)));
    // selectedtab is a plain long at its offset, with no custom accessors.
    class_addattr(c, attr_offset_new("selectedtab", _sym_long, 0, nullptr, nullptr, offsetof(t_rolodex, selectedtab)));
    class_attr_addattr_parse(c, S("patching_rect"), "default", _sym_float64, 0, "0. 0. 100. 100.");
    class_register(_sym_box, c);
    s_rolodex = c;
}
