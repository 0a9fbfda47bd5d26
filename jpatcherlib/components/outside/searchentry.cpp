// Stand-in for the one-line search field "searchentry", for the documentation window's search box,
// the reference sidebar's filter and the object explorer's filter field. Each patcher view gets a
// toolkit text editor of its own. The field tells attached listeners "searchtext" with its text as
// a symbol (the empty symbol when empty): on Return with "output_on_keypress" 0, on every change
// with 1. With "repetitious" 0 a text equal to the last one sent is not sent again. "safeclear"
// empties the field silently. "emptytext" shows while the field is empty; "indent" is the text's
// left margin; "deboss" draws a sunken frame. A text longer than a symbol holds (NOX_SYMBOL_MAXLEN
// bytes) is sent whole in a symbol record of the box's own, not interned, valid until the box
// sends again or is freed.
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/audiohost/outside_text.h"
#include "jpatcherlib/components/outside/outside_internal.h"

namespace outside {

namespace {

struct t_searchentry {
    t_jbox box;
    t_symbol *emptytext;
    t_atom_long deboss;
    t_atom_long indent;
    t_atom_long output_on_keypress;
    t_atom_long repetitious;
    // The text last sent, and the record that carried it when it was too long for a symbol.
    std::string *lastsent;
    char sent;
    std::string *longtext;
    t_symbol longsym;
    Views *views;
};

t_noxclass *s_class = nullptr;

void send_text(t_searchentry *x, const juce::String &text)
{
    std::string utf8 = text.toStdString();
    if (!x->repetitious && x->sent && utf8 == *x->lastsent)
        return;
    t_symbol *s = nullptr;
    if (utf8.size() <= NOX_SYMBOL_MAXLEN) {
        s = gensym(utf8.c_str());
    } else {
        *x->longtext = utf8;
        x->longsym = {x->longtext->c_str(), nullptr, nullptr};
        s = &x->longsym;
    }
    *x->lastsent = std::move(utf8);
    x->sent = 1;
    notify_listeners(&x->box, "searchtext", s);
}

class SearchEntryComponent : public juce::TextEditor, private juce::TextEditor::Listener {
public:
    explicit SearchEntryComponent(t_searchentry *b) : box(b)
    {
        setMultiLine(false);
        setReturnKeyStartsNewLine(false);
        setScrollbarsShown(false);
        addListener(this);
        refresh();
    }
    ~SearchEntryComponent() override { removeListener(this); }

    // Takes the box's attributes: font, placeholder, margin, frame.
    void refresh()
    {
        const juce::Font f = font_of(&box->box);
        applyFontToAllText(f);
        setTextToShowWhenEmpty(outside_text(box->emptytext ? box->emptytext->name : ""),
                               juce::Colours::grey);
        setIndents(static_cast<int>(box->indent), 0);
        setColour(juce::TextEditor::outlineColourId, box->deboss ? juce::Colours::darkgrey : juce::Colours::grey);
        setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
        setColour(juce::TextEditor::textColourId, juce::Colours::black);
        repaint();
    }

private:
    void textEditorTextChanged(juce::TextEditor &) override
    {
        if (box->output_on_keypress)
            send_text(box, getText());
    }
    void textEditorReturnKeyPressed(juce::TextEditor &) override
    {
        if (!box->output_on_keypress)
            send_text(box, getText());
    }
    t_searchentry *box;
};

void *searchentry_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_searchentry *>(box_begin(s_class, JBOX_NODRAWBOX, argc, argv));
    if (!x)
        return nullptr;
    x->emptytext = _sym_nothing;
    x->lastsent = new std::string;
    x->longtext = new std::string;
    x->longsym = {nullptr, nullptr, nullptr};
    x->views = new Views;
    return box_end(&x->box, argc, argv);
}

// "safeclear": empties the field in every view without telling the listeners (the sender already
// knows). The empty text counts as sent, so a Return on the empty field sends nothing again
// unless repeats are wanted.
void searchentry_safeclear(t_searchentry *x)
{
    if (x->views)
        x->views->each<SearchEntryComponent>([](SearchEntryComponent &c) { c.setText({}, false); });
    if (x->lastsent)
        x->lastsent->clear();
    x->sent = 1;
}

void searchentry_free(t_searchentry *x)
{
    jbox_free(&x->box);
    delete x->views;
    delete x->lastsent;
    delete x->longtext;
    x->views = nullptr;
    x->lastsent = nullptr;
    x->longtext = nullptr;
}

} // namespace

void searchentry_initclass()
{
    if (s_class)
        return;
    t_noxclass *c = class_make("searchentry", M(searchentry_new), M(searchentry_free), sizeof(t_searchentry),
                               JBOX_FONTATTR);
    attr_add(c, "emptytext", "symbol", 0, offsetof(t_searchentry, emptytext), nullptr);
    attr_add(c, "deboss", "long", 0, offsetof(t_searchentry, deboss), "0");
    attr_add(c, "indent", "long", 0, offsetof(t_searchentry, indent), "0");
    attr_add(c, "output_on_keypress", "long", 0, offsetof(t_searchentry, output_on_keypress), "0", false);
    attr_add(c, "repetitious", "long", 0, offsetof(t_searchentry, repetitious), "0", false);
    class_addmethod(c, M(searchentry_safeclear), "safeclear", 0);
    views_addmethods<SearchEntryComponent, t_searchentry>(c);
    class_register(_sym_box, c);
    s_class = c;
}

} // namespace outside
