// Stand-in for the strip of tabs "tab", for the object palette's category strip. Each patcher view
// gets a toolkit component of its own that draws the tabs side by side and chooses the tab clicked.
// "tabs" holds the names (one per atom, or one symbol holding several split at blanks). "activetab"
// is the chosen tab's index; every change of it (click, "int", "set", "next", "prev") reaches
// attached listeners as "attr_modified"; "symbol" chooses a tab by name and "activetabname" reads
// the chosen tab's name. An index outside the tabs changes nothing; "next" and
// "prev" stop at the ends. Colours: `tabcolor` and `textcolor` for a tab, `htabcolor` and
// `htextcolor` for the chosen one, `hovertabcolor` and `hovertextcolor` under the pointer,
// `clicktabcolor` and `clicktextcolor` while pressed; "round" is the corner size, "spacing_x" the
// space between the tabs.
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/audiohost/outside_text.h"
#include "jpatcherlib/components/outside/outside_internal.h"

namespace outside {

namespace {

struct t_tab {
    t_jbox box;
    t_atom_long activetab;
    t_atom_long mode;
    double round;
    double spacing_x;
    t_jrgba textcolor, tabcolor, htextcolor, htabcolor, clicktextcolor, clicktabcolor, hovertextcolor,
        hovertabcolor;
    std::vector<std::string> *names;
    Views *views;
};

t_noxclass *s_class = nullptr;

long tab_count(const t_tab *x) { return static_cast<long>(x->names->size()); }

// Chooses tab n; nothing for an index outside the tabs or the tab already chosen.
void choose(t_tab *x, t_atom_long n)
{
    if (n < 0 || n >= tab_count(x) || n == x->activetab)
        return;
    object_attr_setlong(x, gensym("activetab"), n);
}

class TabComponent : public juce::Component {
public:
    explicit TabComponent(t_tab *b) : box(b) {}
    void refresh() { repaint(); }

    // The tab under the point, or -1.
    int tabAt(juce::Point<int> p) const
    {
        for (int i = 0; i < static_cast<int>(box->names->size()); i++)
            if (tabBounds(i).contains(p.toFloat()))
                return i;
        return -1;
    }
    juce::Rectangle<float> tabBounds(int i) const
    {
        const int n = static_cast<int>(box->names->size());
        if (n <= 0)
            return {};
        const float gap = static_cast<float>(box->spacing_x > 0. ? box->spacing_x : 0.);
        const float w = (static_cast<float>(getWidth()) - gap * static_cast<float>(n - 1)) / static_cast<float>(n);
        return {static_cast<float>(i) * (w + gap), 0.f, juce::jmax(0.f, w), static_cast<float>(getHeight())};
    }
    void paint(juce::Graphics &g) override
    {
        g.setFont(font_of(&box->box));
        const float corner = static_cast<float>(juce::jmax(0., box->round / 2.));
        for (int i = 0; i < static_cast<int>(box->names->size()); i++) {
            const bool chosen = i == box->activetab, pressed = i == downTab, over = i == overTab;
            const t_jrgba &bg = pressed ? box->clicktabcolor
                                        : chosen ? box->htabcolor : over ? box->hovertabcolor : box->tabcolor;
            const t_jrgba &fg = pressed ? box->clicktextcolor
                                        : chosen ? box->htextcolor : over ? box->hovertextcolor : box->textcolor;
            const auto r = tabBounds(i);
            g.setColour(colour_of(bg));
            g.fillRoundedRectangle(r, juce::jmin(corner, r.getHeight() / 2.f));
            g.setColour(colour_of(fg));
            g.drawText(outside_text((*box->names)[static_cast<size_t>(i)].c_str()), r,
                       juce::Justification::centred, true);
        }
    }
    void mouseMove(const juce::MouseEvent &e) override { hover(tabAt(e.getPosition())); }
    void mouseExit(const juce::MouseEvent &) override { hover(-1); }
    void mouseDown(const juce::MouseEvent &e) override
    {
        downTab = tabAt(e.getPosition());
        repaint();
    }
    void mouseUp(const juce::MouseEvent &e) override
    {
        const int up = tabAt(e.getPosition());
        const int was = downTab;
        downTab = -1;
        repaint();
        if (up >= 0 && up == was)
            choose(box, up);
    }

private:
    void hover(int i)
    {
        if (i != overTab) {
            overTab = i;
            repaint();
        }
    }
    t_tab *box;
    int downTab = -1, overTab = -1;
};

// "tabs": each atom a name. A single symbol holds the names joined with blanks and is split at
// them; in a list of several atoms each is one name, blanks and all ("All \u25bc").
t_noxerr attr_settabs(t_tab *x, void *, long ac, t_atom *av)
{
    std::vector<std::string> names;
    const bool joined = ac == 1;
    for (long i = 0; av && i < ac; i++) {
        std::string text;
        if (atom_gettype(av + i) == atomtype_sym) {
            text = atom_getsym(av + i)->name;
        } else {
            char *t = nullptr;
            long size = 0;
            if (atom_gettext(1, av + i, &size, &t, 0) == NOX_ERR_NONE && t)
                text = t;
            if (t)
                sysmem_freeptr(t);
        }
        if (!joined) {
            if (!text.empty())
                names.push_back(text);
            continue;
        }
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find(' ', at);
            const std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!word.empty())
                names.push_back(word);
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    *x->names = std::move(names);
    return NOX_ERR_NONE;
}

t_noxerr attr_gettabs(t_tab *x, void *, long *ac, t_atom **av)
{
    const long n = tab_count(x);
    char alloc = 0;
    if (atom_alloc_array(n > 0 ? n : 1, ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    for (long i = 0; i < n; i++)
        atom_setsym(*av + i, gensym((*x->names)[static_cast<size_t>(i)].c_str()));
    *ac = n;
    return NOX_ERR_NONE;
}

void *tab_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_tab *>(box_begin(s_class, JBOX_NODRAWBOX, argc, argv));
    if (!x)
        return nullptr;
    x->names = new std::vector<std::string>;
    x->views = new Views;
    return box_end(&x->box, argc, argv);
}

void tab_free(t_tab *x)
{
    jbox_free(&x->box);
    delete x->views;
    delete x->names;
    x->views = nullptr;
    x->names = nullptr;
}

void *tab_int(t_tab *x, t_atom_long n)
{
    choose(x, n);
    return nullptr;
}

void *tab_set(t_tab *x, t_symbol *, long ac, t_atom *av)
{
    if (ac >= 1 && av && (atom_gettype(av) == atomtype_long || atom_gettype(av) == atomtype_float))
        choose(x, atom_getlong(av));
    return nullptr;
}

// "symbol": chooses the tab of that name; a name no tab has changes nothing.
void *tab_symbol(t_tab *x, t_symbol *name)
{
    for (long i = 0; name && i < tab_count(x); i++)
        if ((*x->names)[static_cast<size_t>(i)] == name->name) {
            choose(x, i);
            break;
        }
    return nullptr;
}

// "activetabname" (read only): the chosen tab's name, the empty symbol when no tab is chosen.
t_noxerr attr_getactivetabname(t_tab *x, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    const bool chosen = x->activetab >= 0 && x->activetab < tab_count(x);
    atom_setsym(*av, chosen ? gensym((*x->names)[static_cast<size_t>(x->activetab)].c_str()) : _sym_nothing);
    return NOX_ERR_NONE;
}

void *tab_next(t_tab *x)
{
    choose(x, x->activetab + 1);
    return nullptr;
}

void *tab_prev(t_tab *x)
{
    choose(x, x->activetab - 1);
    return nullptr;
}

} // namespace

void tab_initclass()
{
    if (s_class)
        return;
    t_noxclass *c = class_make("tab", M(tab_new), M(tab_free), sizeof(t_tab), JBOX_FONTATTR);
    class_addattr(c, attribute_new("tabs", gensym("atom"), 0, M(attr_gettabs), M(attr_settabs)));
    class_attr_addattr_parse(c, gensym("tabs"), "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, gensym("tabs"), "paint", gensym("long"), 0, "1");
    attr_add(c, "activetab", "long", 0, offsetof(t_tab, activetab), "0");
    class_addattr(c, attribute_new("activetabname", gensym("symbol"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                   M(attr_getactivetabname), nullptr));
    attr_add(c, "mode", "long", 0, offsetof(t_tab, mode), "0");
    attr_add(c, "round", "float64", 0, offsetof(t_tab, round), "0.");
    attr_add(c, "spacing_x", "float64", 0, offsetof(t_tab, spacing_x), "0.");
    // Replaces the box base's text colour, which lives in a text field this box does not have.
    color_add(c, "textcolor", offsetof(t_tab, textcolor), "0. 0. 0. 1.");
    color_add(c, "tabcolor", offsetof(t_tab, tabcolor), "0.85 0.85 0.85 1.");
    color_add(c, "htextcolor", offsetof(t_tab, htextcolor), "1. 1. 1. 1.");
    color_add(c, "htabcolor", offsetof(t_tab, htabcolor), "0.4 0.4 0.4 1.");
    color_add(c, "clicktextcolor", offsetof(t_tab, clicktextcolor), "1. 1. 1. 1.");
    color_add(c, "clicktabcolor", offsetof(t_tab, clicktabcolor), "0.3 0.3 0.3 1.");
    color_add(c, "hovertextcolor", offsetof(t_tab, hovertextcolor), "0. 0. 0. 1.");
    color_add(c, "hovertabcolor", offsetof(t_tab, hovertabcolor), "0.75 0.75 0.75 1.");
    class_addmethod(c, M(tab_int), "int", atomtype_long, 0);
    class_addmethod(c, M(tab_set), "set", atomtype_gimme, 0);
    class_addmethod(c, M(tab_symbol), "symbol", atomtype_sym, 0);
    class_addmethod(c, M(tab_next), "next", 0);
    class_addmethod(c, M(tab_prev), "prev", 0);
    views_addmethods<TabComponent, t_tab>(c);
    class_register(_sym_box, c);
    s_class = c;
}

} // namespace outside
