// Stand-in for the flat text button "textbutton", for the object explorer's category and tag
// buttons and the About box's copy button. Each patcher view gets a toolkit component of its own.
// Pressing and releasing it tells attached listeners "mousedown" and "mouseup" (no data); a
// release inside the button then sends a bang from the one outlet (mode 0), or toggles "state"
// and sends the new state (mode 1). "texton" shows while "state" is 1. Colours: `bgcolor`,
// `bgovercolor` (hovered), `bgoncolor` and `bgoveroncolor` (state 1) behind `textcolor`,
// `textovercolor` (hovered) and `textdowncolor` (pressed); `underline` underlines the text,
// `border` draws a frame.
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/audiohost/outside_text.h"
#include "jpatcherlib/components/outside/outside_internal.h"

namespace outside {

namespace {

struct t_textbutton {
    t_jbox box;
    t_outlet *outlet;
    t_atom_long mode;
    t_atom_long state;
    t_atom_long border;
    t_atom_long underline;
    t_symbol *text;
    t_symbol *texton;
    t_jrgba textcolor, textovercolor, textdowncolor;
    t_jrgba bgcolor, bgovercolor, bgoncolor, bgoveroncolor;
    Views *views;
};

t_noxclass *s_class = nullptr;

void released(t_textbutton *x, bool inside);

class TextButtonComponent : public juce::Component {
public:
    explicit TextButtonComponent(t_textbutton *b) : box(b)
    {
        setRepaintsOnMouseActivity(true);
        refresh();
    }
    // After a change of the box's attributes: the title (what screen readers read) is the text shown.
    void refresh()
    {
        setTitle(shownText());
        repaint();
    }

    // The text shown now: "texton" while the state is 1 (when it is given), else "text". A text
    // that is not UTF-8 shows its bytes as Latin-1 (the toolkit would read past its end).
    juce::String shownText() const
    {
        t_symbol *s = box->state && box->texton && box->texton->name[0] ? box->texton : box->text;
        return outside_text(s ? s->name : "");
    }
    void paint(juce::Graphics &g) override
    {
        const bool over = isMouseOverOrDragging();
        const bool on = box->state != 0;
        const t_jrgba &bg = on ? (over ? box->bgoveroncolor : box->bgoncolor) : (over ? box->bgovercolor : box->bgcolor);
        g.fillAll(colour_of(bg));
        const t_jrgba &fg = down ? box->textdowncolor : (over ? box->textovercolor : box->textcolor);
        juce::Font f = font_of(&box->box);
        f.setUnderline(box->underline != 0);
        g.setFont(f);
        g.setColour(colour_of(fg));
        g.drawText(shownText(), getLocalBounds().reduced(2, 0), juce::Justification::centredLeft, true);
        if (box->border) {
            g.setColour(colour_of(fg));
            g.drawRect(getLocalBounds(), 1);
        }
    }
    void mouseDown(const juce::MouseEvent &) override
    {
        down = true;
        repaint();
        notify_listeners(&box->box, "mousedown", nullptr);
    }
    void mouseUp(const juce::MouseEvent &e) override
    {
        down = false;
        repaint();
        released(box, contains(e.getPosition()));
    }

private:
    t_textbutton *box;
    bool down = false;
};

void released(t_textbutton *x, bool inside)
{
    notify_listeners(&x->box, "mouseup", nullptr);
    if (!inside)
        return;
    if (x->mode == 1) {
        object_attr_setlong(x, gensym("state"), x->state ? 0 : 1);
        outlet_int(x->outlet, x->state);
    } else {
        outlet_bang(x->outlet);
    }
}

void *textbutton_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_textbutton *>(box_begin(s_class, JBOX_NODRAWBOX, argc, argv));
    if (!x)
        return nullptr;
    x->outlet = static_cast<t_outlet *>(outlet_new(x, nullptr));
    x->texton = _sym_nothing;
    x->views = new Views;
    return box_end(&x->box, argc, argv);
}

void textbutton_free(t_textbutton *x)
{
    jbox_free(&x->box);
    delete x->views;
    x->views = nullptr;
}

} // namespace

void textbutton_initclass()
{
    if (s_class)
        return;
    t_noxclass *c = class_make("textbutton", M(textbutton_new), M(textbutton_free), sizeof(t_textbutton),
                               JBOX_FONTATTR);
    attr_add(c, "mode", "long", 0, offsetof(t_textbutton, mode), "0");
    attr_add(c, "state", "long", 0, offsetof(t_textbutton, state), "0");
    attr_add(c, "border", "long", 0, offsetof(t_textbutton, border), "1");
    attr_add(c, "underline", "long", 0, offsetof(t_textbutton, underline), "0");
    attr_add(c, "text", "symbol", 0, offsetof(t_textbutton, text), "Button");
    attr_add(c, "texton", "symbol", 0, offsetof(t_textbutton, texton), nullptr);
    // Replaces the box base's text colour, which lives in a text field this box does not have.
    color_add(c, "textcolor", offsetof(t_textbutton, textcolor), "0. 0. 0. 1.");
    color_add(c, "textovercolor", offsetof(t_textbutton, textovercolor), "0.2 0.2 0.2 1.");
    color_add(c, "textdowncolor", offsetof(t_textbutton, textdowncolor), "0.5 0.5 0.5 1.");
    color_add(c, "bgcolor", offsetof(t_textbutton, bgcolor), "0. 0. 0. 0.");
    color_add(c, "bgovercolor", offsetof(t_textbutton, bgovercolor), "0. 0. 0. 0.");
    color_add(c, "bgoncolor", offsetof(t_textbutton, bgoncolor), "0.8 0.8 0.8 1.");
    color_add(c, "bgoveroncolor", offsetof(t_textbutton, bgoveroncolor), "0.8 0.8 0.8 1.");
    views_addmethods<TextButtonComponent, t_textbutton>(c);
    class_register(_sym_box, c);
    s_class = c;
}

} // namespace outside
