// The "details" box: a pane describing one named item (title line, description, up to three
// link-style action buttons). Its owner sends "show"; a click on a button notifies "action".
#include <cstdio>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/sysmem.h"
#include "core/refpages/refpage.h"
#include "jpatcherlib/browsers/boxes/browserboxes_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

namespace {

// Casts any function pointer to the kernel's generic method type through a plain function pointer,
// so handlers of any signature can be passed to class_addmethod and used as attribute accessors.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Short for gensym; the code compares these symbols by pointer, as buttonClicked's actions and the
// tests' message checks do.
t_symbol *S(const char *s) { return gensym(s); }

// Set only by details_initclass, which returns early once it is set, so the class is registered
// once.
t_noxclass *s_details = nullptr;

// Draw the first inlet, no frame, grow in both directions.
constexpr long kBoxFlags = JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_GROWBOTH;

// Entry i pairs with offsets[i] in details_initclass, so both lists must keep the same order.
const char *const kColours[] = {"bgcolor", "defaultbgcolor", "titlecolor", "defaulttitlecolor", "textcolor", "linkcolor"};

juce::String text_of(t_symbol *s) { return juce::String::fromUTF8(s && s->name ? s->name : ""); }

juce::Font arial(float height, int style) { return juce::Font("Arial", height, style); }

// A null box gives transparent black, so a component with no owner still paints without reading
// any attribute.
juce::Colour colour_of(t_details *x, const char *name)
{
    return x ? object_attr_juce_color(x, S(name)) : juce::Colours::transparentBlack;
}

// The two symbols an attribute "button1" to "button3" stores, found through its offset.
t_symbol **button_slot(t_details *x, t_object *attr)
{
    // Adds the attribute's stored offset to the box address, giving the two-element symbol array
    // of button1, button2 or button3; button_get and button_set both reach their slot this way.
    return reinterpret_cast<t_symbol **>(reinterpret_cast<char *>(x) + reinterpret_cast<t_attr_offset_array *>(attr)->offset);
}

} // namespace

// ---- the component ----

DetailsComponent::DetailsComponent(t_details *o) : owner(o), name(_sym_nothing), role(_sym_nothing)
{
    // Each action starts as _sym_nothing; update fills a slot's action only when it makes that
    // slot's button.
    for (auto &a : actions)
        a = _sym_nothing;
}

DetailsComponent::~DetailsComponent()
{
    // Unhooks this component from each button it made before the owning pointers in buttons
    // destroy them.
    for (auto &b : buttons)
        if (b)
            b->removeListener(this);
    // The view deletes the component; the box must not keep reaching for it.
    if (owner && owner->view == this)
        owner->view = nullptr;
}

void DetailsComponent::setNameAndRole(t_symbol *n, t_symbol *r)
{
    // Null arguments become _sym_nothing, which update treats as the defaults pane.
    name = n ? n : _sym_nothing;
    role = r ? r : _sym_nothing;
    // Content is rebuilt first, then buttons are placed and the pane repainted; resized depends on
    // the defaults flag and buttons that update has just set.
    update();
    resized();
    repaint();
    // Set last: the buttons the first "show" makes keep the toolkit's default font.
    linkfont = juce::Font("Arial", 13.f, juce::Font::underlined);
}

void DetailsComponent::update()
{
    // Marks the content as built; resized and paint skip their work until this first happens.
    titlemade = true;
    title.clear();
    // Defaults pane: the title is deftitle in bold, " - ", then defdigest, three runs even when
    // the digest is empty; the description is defdesc. With no owner the title stays empty and the
    // description keeps its earlier text.
    if (name == _sym_nothing) {
        if (owner) {
            title.push_back({text_of(owner->deftitle), arial(14.f, juce::Font::bold)});
            title.push_back({" - ", arial(14.f, juce::Font::plain)});
            title.push_back({text_of(owner->defdigest), arial(14.f, juce::Font::plain)});
            description = text_of(owner->defdesc);
        }
        defaults = true;
    } else {
        // Named pane: the bold name alone, then addInfo may append the digest and set the
        // description; the description is cleared first so an earlier one never stays when no
        // class information is found.
        title.push_back({text_of(name), arial(14.f, juce::Font::bold)});
        description = juce::String();
        addInfo(object_refpage_get_class_info_fromclassname(name));
        defaults = false;
    }
    if (!owner)
        return;
    // A slot gets its button the first time its attribute names an action; it keeps it after.
    for (int slot = 0; slot < 3; slot++) {
        if (buttons[slot])
            continue;
        char attrname[16];
        std::snprintf(attrname, sizeof attrname, "button%d", slot + 1);
        long ac = 0;
        t_atom *av = nullptr;
        // button_get answers exactly two atoms, action then label; a failed read leaves the slot
        // without a button until a later update.
        if (object_attr_getvalueof(owner, S(attrname), &ac, &av) == NOX_ERR_NONE && ac == 2 && av) {
            t_symbol *act = atom_getsym(av);
            t_symbol *label = atom_getsym(av + 1);
            // An unset slot reads _sym_nothing as its action and gets no button.
            if (act != _sym_nothing) {
                // Without a label of its own the button shows its action.
                makeActionButton(slot, text_of(label == _sym_nothing ? act : label));
                // Made slots are skipped above, so later changes to a button attribute alter
                // neither this label nor this action.
                actions[slot] = act;
            }
        }
        // The read allocated av; it is freed on each pass whether or not a button was made.
        if (av)
            sysmem_freeptr(av);
    }
}

void DetailsComponent::addInfo(t_dictionary *info)
{
    // With no information the title stays the bare name and the description stays empty, as update
    // left them.
    if (!info)
        return;
    const char *digest = nullptr;
    // A digest adds " - " and the digest as plain runs after the bold name, e.g. "cycle", " - ",
    // "sine wave".
    if (dictionary_getstring(info, S("digest"), &digest) == NOX_ERR_NONE && digest) {
        title.push_back({" - ", arial(14.f, juce::Font::plain)});
        title.push_back({juce::String::fromUTF8(digest), arial(14.f, juce::Font::plain)});
    }
    const char *desc = nullptr;
    // The description comes from the dictionary or becomes empty when the dictionary has none.
    description = dictionary_getstring(info, S("description"), &desc) == NOX_ERR_NONE && desc ? juce::String::fromUTF8(desc)
                                                                                                : juce::String();
}

void DetailsComponent::makeActionButton(int slot, const juce::String &label)
{
    // An empty address: the toolkit opens nothing on a click.
    auto b = std::make_unique<juce::HyperlinkButton>(label, juce::URL());
    // Takes linkfont as it stands at this call; false lets the font keep its own height instead of
    // following the button's.
    b->setFont(linkfont, false, juce::Justification::topLeft);
    addAndMakeVisible(*b);
    b->addListener(this);
    // The link colour is read once here, so a later linkcolor change does not recolour a button
    // already made.
    b->setColour(juce::HyperlinkButton::textColourId, colour_of(owner, "linkcolor"));
    // The array takes ownership; buttonClicked finds the slot by comparing against these pointers.
    buttons[slot] = std::move(b);
}

juce::TextLayout DetailsComponent::titleLayout(float width, juce::Colour colour) const
{
    // The runs carry the colour current when drawn.
    juce::AttributedString s;
    s.setJustification(juce::Justification::topLeft);
    for (const auto &run : title)
        s.append(run.text, run.font, colour);
    juce::TextLayout layout;
    // A component narrower than 10 px would give a negative width, which is clamped to 0.
    layout.createLayoutWithBalancedLineLengths(s, juce::jmax(0.f, width));
    return layout;
}

float DetailsComponent::titleHeight() const
{
    // Uses the same width as paint's title (5 px margin each side); colour does not change the
    // height, so black is enough.
    return titleLayout(static_cast<float>(getWidth() - 10), juce::Colours::black).getHeight();
}

void DetailsComponent::resized()
{
    // Before the first update there is nothing to place.
    if (!titlemade)
        return;
    // The defaults pane hides every button but keeps it, so a later named show makes it visible
    // again.
    if (defaults) {
        for (auto &b : buttons)
            if (b)
                b->setVisible(false);
        return;
    }
    // Buttons go left to right in slot order along a bottom row: top H - 25, 20 tall, width text +
    // 5, next start text + 15, i.e. 10 px after the previous end. E.g. H 120, widths 40 and 25:
    // (5, 95, 45, 20) and (60, 95, 30, 20). Slots without a button take no room.
    const int H = getHeight();
    int x = 5;
    for (auto &b : buttons) {
        if (!b)
            continue;
        b->setVisible(true);
        // Measured with linkfont as it is now; setNameAndRole assigns it only after calling
        // resized, so the first show measures with linkfont's earlier value.
        const int w = linkfont.getStringWidth(b->getButtonText());
        b->setBounds(x, H - 25, w + 5, 20);
        x += w + 15;
    }
}

void DetailsComponent::paint(juce::Graphics &g)
{
    const float W = static_cast<float>(getWidth()), H = static_cast<float>(getHeight());
    // Background by pane kind, then a one-pixel rule along the top edge in the text colour.
    g.fillAll(colour_of(owner, defaults ? "defaultbgcolor" : "bgcolor"));
    g.setColour(colour_of(owner, "textcolor"));
    g.drawLine(0.f, 0.f, W, 0.f);
    // Before any update only the background and the rule are drawn.
    if (!titlemade)
        return;
    // The title is wrapped to W - 10 and drawn at (5, 10).
    const juce::TextLayout layout = titleLayout(W - 10.f, colour_of(owner, defaults ? "defaulttitlecolor" : "titlecolor"));
    layout.draw(g, juce::Rectangle<float>(5.f, 10.f, layout.getWidth(), layout.getHeight()));
    g.setColour(colour_of(owner, "textcolor"));
    g.setFont(arial(12.f, juce::Font::plain));
    const float h = layout.getHeight();
    // The description band runs from 20 below the title to 25 above the bottom, clear of the
    // button row: top h + 20, height H - h - 45, so bottom H - 25. E.g. H 100, h 17: y 37 to 75. A
    // title taller than H - 45 leaves the band empty and no description is drawn.
    const auto band = juce::Rectangle<float>(5.f, h + 20.f, W - 10.f, H - h - 45.f).toNearestInt();
    if (band.isEmpty())
        return;
    // Saves the graphics state so the clip set next is undone on return.
    juce::Graphics::ScopedSaveState keep(g);
    g.reduceClipRegion(band);
    // Up to 200 lines with a minimum scale of 1.0, so text never shrinks; whatever does not fit is
    // cut off by the clip.
    g.drawFittedText(description, band, juce::Justification::topLeft, 200, 1.0f);
}

void DetailsComponent::buttonClicked(juce::Button *b)
{
    // The clicked button is matched against the three slots; the "action" notification carries
    // that slot's action symbol as its data, and a button of no slot is ignored.
    for (int slot = 0; slot < 3; slot++) {
        if (buttons[slot].get() == b) {
            if (owner)
                object_notify(owner, S("action"), actions[slot]);
            return;
        }
    }
}

// ---- the box ----

namespace {

// "button1" to "button3": action then label, always read as two symbols.
t_noxerr button_get(t_details *x, t_object *attr, long *ac, t_atom **av)
{
    char alloc = 0;
    // Gets room for two atoms in av, or fails with out of memory and writes nothing.
    if (atom_alloc_array(2, ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    t_symbol **b = button_slot(x, attr);
    // Null entries read as _sym_nothing, so a label left null by button_set reads back as
    // _sym_nothing and update then labels the button with its action.
    atom_setsym(*av, b[0] ? b[0] : _sym_nothing);
    atom_setsym(*av + 1, b[1] ? b[1] : _sym_nothing);
    *ac = 2;
    return NOX_ERR_NONE;
}

t_noxerr button_set(t_details *x, t_object *attr, long ac, t_atom *av)
{
    t_symbol **b = button_slot(x, attr);
    // One value sets the action and clears the label to null; no values set the action to
    // _sym_nothing, which means no button.
    b[0] = ac > 0 && av ? atom_getsym(av) : _sym_nothing;
    b[1] = ac > 1 && av ? atom_getsym(av + 1) : nullptr;
    return NOX_ERR_NONE;
}

void *details_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_details *>(jbox_alloc(s_details, kBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    // Fields start empty: no component, empty default texts, and every button slot with no action
    // and no label.
    x->view = nullptr;
    x->deftitle = x->defdigest = x->defdesc = _sym_nothing;
    x->button1[0] = x->button2[0] = x->button3[0] = _sym_nothing;
    x->button1[1] = x->button2[1] = x->button3[1] = nullptr;
    return jbox_endnew(&x->box, argc, argv);
}

void details_free(t_details *x)
{
    // The component may outlive the box for a moment (its view deletes it): cut its way back.
    if (x->view)
        x->view->detach();
    x->view = nullptr;
    jbox_free(&x->box);
}

void *details_notify(t_details *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    return jbox_notify(&x->box, s, msg, sender, data);
}

void *details_nothing(t_details *, t_object *) { return nullptr; }

void *details_newpatcherview(t_details *x, t_object *view)
{
    if (!view)
        return nullptr;
    juce::Component *unused = nullptr;
    object_method(view, _sym_getcomponent, &unused);
    // Each patcher view gets its own component, made visible and handed to that view with
    // setcontainedcomponent together with the box.
    auto *c = new DetailsComponent(x);
    c->setVisible(true);
    if (x->view)
        x->view->detach(); // the earlier view keeps its component; the box follows the latest
    x->view = c;
    object_method(view, _sym_setcontainedcomponent, x, c);
    return nullptr;
}

void *details_freepatcherview(t_details *x, t_object *)
{
    // The view deletes the component next: forget it so that "show" and "getname" don't reach it.
    if (x->view)
        x->view->detach();
    x->view = nullptr;
    return nullptr;
}

void *details_show(t_details *x, t_symbol *name, t_symbol *role)
{
    // Without a component the message has no effect; nothing is stored for a later component.
    if (x->view)
        x->view->setNameAndRole(name, role);
    return nullptr;
}

void *details_getname(t_details *x, t_symbol **out)
{
    // A null out is left alone; without a component the answer is _sym_nothing.
    if (out)
        *out = x->view ? x->view->getName() : _sym_nothing;
    return nullptr;
}

} // namespace

void details_initclass(void)
{
    // Repeat calls, such as the test SetUp before each test, return at once.
    if (s_details)
        return;
    t_noxclass *c = class_new("details", M(details_new), M(details_free), sizeof(t_details), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_addmethod(c, M(details_notify), "notify", atomtype_private, 0);
    // Visibility changes need no work here, so both messages go to a handler that does nothing.
    class_addmethod(c, M(details_nothing), "patcherview_vis", atomtype_private, 0);
    class_addmethod(c, M(details_nothing), "patcherview_invis", atomtype_private, 0);
    class_addmethod(c, M(details_newpatcherview), "newpatcherview", atomtype_private, 0);
    class_addmethod(c, M(details_freepatcherview), "freepatcherview", atomtype_private, 0);
    // Two optional symbols, name then role; a name of _sym_nothing gives the defaults pane.
    class_addmethod(c, M(details_show), "show", atomtype_defsym, atomtype_defsym, 0);
    class_addmethod(c, M(details_getname), "getname", atomtype_private, 0);
    class_addattr(c, attr_offset_new("fontname", _sym_symbol, 0, nullptr, nullptr, offsetof(t_details, fontname)));
    class_addattr(c, attr_offset_new("deftitle", _sym_symbol, 0, nullptr, nullptr, offsetof(t_details, deftitle)));
    class_addattr(c, attr_offset_new("defdigest", _sym_symbol, 0, nullptr, nullptr, offsetof(t_details, defdigest)));
    class_addattr(c, attr_offset_new("defdesc", _sym_symbol, 0, nullptr, nullptr, offsetof(t_details, defdesc)));
    // Each button attribute holds two symbols at its own offset; the custom accessors keep a read
    // at exactly two values and fill a missing label with null.
    class_addattr(c, attr_offset_array_new("button1", _sym_symbol, 2, 0, M(button_get), M(button_set), 0, offsetof(t_details, button1)));
    class_addattr(c, attr_offset_array_new("button2", _sym_symbol, 2, 0, M(button_get), M(button_set), 0, offsetof(t_details, button2)));
    class_addattr(c, attr_offset_array_new("button3", _sym_symbol, 2, 0, M(button_get), M(button_set), 0, offsetof(t_details, button3)));
    const long offsets[] = {offsetof(t_details, bgcolor), offsetof(t_details, defaultbgcolor), offsetof(t_details, titlecolor),
                            offsetof(t_details, defaulttitlecolor), offsetof(t_details, textcolor), offsetof(t_details, linkcolor)};
    for (int i = 0; i < 6; i++) {
        // Each colour is four float64 values set through jgraphics_attr_setrgba, and its "paint"
        // attribute of 1 marks it as repainting the box when it changes.
        class_addattr(c, attr_offset_array_new(kColours[i], _sym_float64, 4, 0, nullptr, M(jgraphics_attr_setrgba), 0, offsets[i]));
        class_attr_addattr_parse(c, S(kColours[i]), "paint", _sym_long, 0, "1");
    }
    // New boxes default to a 100 × 100 rectangle.
    class_attr_addattr_parse(c, S("patching_rect"), "default", _sym_float64, 0, "0. 0. 100. 100.");
    class_register(_sym_box, c);
    // Recorded only after registration, so a failed step before it leaves the next call free to
    // try again.
    s_details = c;
}
