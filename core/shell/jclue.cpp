// Clues: the clue table, the kept texts and the clue window's preferences (see jclue.h).
#include "core/shell/jclue.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/files/fileops.h"
#include "core/files/searchpath.h"
#include "core/files/translation.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jcommand.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"

using nox_kernel_internal::as_method;

namespace
{

// One clue, with its headline and text already translated.
struct Element {
    t_symbol *headline;
    t_symbol *text;
};
using ElementTable = std::unordered_map<t_symbol *, Element>;
// Maps a class name to that class's table of element id to clue. jclue_readdictionary replaces a
// class's table as a whole.
std::unordered_map<t_symbol *, ElementTable> s_table;

// The kept texts. The getters return their c_str pointers, which are valid only until the next
// write.
std::string s_headline;
std::string s_text;
// The last non-negative usertext; a write with a negative value reuses it.
long s_usertext = 0;
t_jclue_writefn s_writehook = nullptr;
t_jclue_colorfn s_colorhook = nullptr;

// Position, then size. jclue_setrect keeps both sizes at kMinSize or more.
double s_rect[4] = {200, 200, 140, 300};
// RGBA components from 0 to 1; color_set clamps them into that range.
double s_bgcolor[4] = {250. / 255., 255. / 255., 206. / 255., 1};
double s_anncolor[4] = {255. / 255., 227. / 255., 167. / 255., 1};
double s_textcolor[4] = {0, 0, 0, 1};

constexpr double kMinSize = 50;

t_symbol *S(const char *s)
{
    return gensym(s);
}

t_symbol *translated(t_symbol *s)
{
    // A null or empty symbol becomes the empty symbol. When symbol_tr has no translation, the
    // original symbol is kept.
    if (!s || !s->name[0]) return gensym("");
    t_symbol *t = symbol_tr(s);
    return t ? t : s;
}

t_symbol *entry_sym(t_dictionary *d, const char *key)
{
    t_atom a;
    // A missing key yields null, which makes the callers skip the entry.
    if (dictionary_getatom(d, S(key), &a) != NOX_ERR_NONE) return nullptr;
    return jmenu_atom_getname(&a);
}

// ---- preferences ---------------------------------------------------------------------------------

t_noxerr four_out(const double *v, long *ac, t_atom **av)
{
    char alloc = 0;
    // Null output pointers are also reported as out of memory. On success the count is forced to
    // exactly four.
    if (!ac || !av || atom_alloc_array(4, ac, av, &alloc) != NOX_ERR_NONE) return NOX_ERR_OUT_OF_MEM;
    *ac = 4;
    for (int i = 0; i < 4; i++)
        atom_setfloat(*av + i, v[i]);
    return NOX_ERR_NONE;
}

// Four numbers into v; fewer leave it unchanged.
bool four_in(long ac, t_atom *av, double *v)
{
    // Fewer than four atoms leave v untouched, and atoms past the fourth are ignored.
    if (ac < 4 || !av) return false;
    for (int i = 0; i < 4; i++)
        v[i] = atom_getfloat(av + i);
    return true;
}

double *color_for(t_symbol *name)
{
    if (name == S("cluewindow_bgcolor")) return s_bgcolor;
    if (name == S("cluewindow_anncolor")) return s_anncolor;
    // Any name other than the background and annotation colours falls back to the text colour.
    return s_textcolor;
}

t_noxerr rect_get(void *, void *, long *ac, t_atom **av)
{
    return four_out(s_rect, ac, av);
}

t_noxerr rect_set(void *, void *, long ac, t_atom *av)
{
    double r[4];
    // Goes through jclue_setrect so that the minimum size applies. Short input is ignored
    // silently.
    if (four_in(ac, av, r)) jclue_setrect(r);
    return NOX_ERR_NONE;
}

t_noxerr color_get(void *, void *attr, long *ac, t_atom **av)
{
    // The attribute's own name chooses which of the three colours is read.
    return four_out(color_for(static_cast<t_attr *>(attr)->name), ac, av);
}

t_noxerr color_set(void *, void *attr, long ac, t_atom *av)
{
    double c[4];
    if (four_in(ac, av, c)) {
        t_symbol *name = static_cast<t_attr *>(attr)->name;
        // Each component is clamped to the range 0 to 1; for example, 1.5 becomes 1 and -0.2
        // becomes 0.
        double *to = color_for(name);
        for (int i = 0; i < 4; i++)
            to[i] = c[i] >= 0 ? std::min(c[i], 1.0) : 0.0; // a component that is not a number becomes 0
        // A shown window takes the colour at once.
        if (t_jclue_colorfn hook = s_colorhook)
            hook(to == s_bgcolor ? "bgcolor" : to == s_anncolor ? "anncolor" : "textcolor");
    }
    return NOX_ERR_NONE;
}

void define_preferences()
{
    // When the preferences class is missing, none of these preferences is defined.
    if (!preferences_class()) return;
    // The window rectangle and the start-up option are invisible preferences; the three colours
    // are visible.
    preferences_define("cluewindow_rect", "atom", "Clue Window Location", "rect", "Clue", 0,
                       as_method(rect_get), as_method(rect_set), PREFERENCES_FLAG_INVISIBLE);
    preferences_defineoption("cluewindow_startup", "Clue Window at Startup", "Clue", &g_clue_startupwind,
                             nullptr, PREFERENCES_FLAG_INVISIBLE);
    const struct {
        const char *name;
        const char *label;
    } colors[] = {{"cluewindow_bgcolor", "Clue Window Background Color"},
                  {"cluewindow_textcolor", "Clue Window Text Color"},
                  {"cluewindow_anncolor", "Clue Window Annotation Color"}};
    for (const auto &c : colors)
        preferences_define(c.name, "atom", c.label, "rgba", "Clue", 0, as_method(color_get),
                           as_method(color_set), 0);
}

} // namespace

// ---- the table ---------------------------------------------------------------------------------------

void jclue_cleartable(void)
{
    s_table.clear();
}

void jclue_readdictionary(t_dictionary *d)
{
    // Reads the "clues" array of class entries, each with an "elements" array. Entries without a
    // class or an id are skipped, and a missing head or text becomes the empty symbol.
    jmenu_dictionary_foreach(
        d, "clues",
        [](t_dictionary *cls, void *) {
            t_symbol *name = entry_sym(cls, "class");
            if (!name) return;
            ElementTable elements;
            jmenu_dictionary_foreach(
                cls, "elements",
                [](t_dictionary *e, void *arg) {
                    t_symbol *id = entry_sym(e, "id");
                    if (id)
                        (*static_cast<ElementTable *>(arg))[id] =
                            Element{translated(entry_sym(e, "head")), translated(entry_sym(e, "text"))};
                },
                &elements);
            s_table[name] = std::move(elements); // a class listed twice keeps its later entry
        },
        nullptr);
}

void jclue_initclass(void)
{
    // The kept texts and the table are cleared first, so calling this again reads the file afresh.
    // Without the file the table stays empty, but the preferences are still defined.
    s_headline.clear();
    s_text.clear();
    s_table.clear();
    short folder = 0;
    t_fileinfo info{};
    if (path_sysnameinpath("interfaces", &folder) == 0 &&
        path_fileinfo("noxclues.json", folder, &info) == 0) {
        t_dictionary *d = nullptr;
        if (dictionary_read("noxclues.json", folder, &d) == NOX_ERR_NONE && d) jclue_readdictionary(d);
        if (d) object_free(d);
    }
    define_preferences();
}

long jclue_getmessage(t_symbol *classname, t_symbol *id, t_symbol **headline, t_symbol **text)
{
    auto cls = s_table.find(classname);
    // Returns -1 for an unknown class or id. Either output pointer may be null.
    if (cls == s_table.end()) return -1;
    auto e = cls->second.find(id);
    if (e == cls->second.end()) return -1;
    if (headline) *headline = e->second.headline;
    if (text) *text = e->second.text;
    return 0;
}

void jclue_writemessage(t_symbol *classname, t_symbol *id)
{
    t_symbol *headline = nullptr, *text = nullptr;
    if (jclue_getmessage(classname, id, &headline, &text) == 0 && headline && text)
        jclue_writetext(0, headline->name, text->name);
}

// ---- the kept texts --------------------------------------------------------------------------------

void jclue_writetext(long usertext, const char *headline, const char *text)
{
    // A pointer to the kept text itself, such as the result of jclue_getheadline, leaves that text
    // as it is.
    if (headline != s_headline.c_str()) s_headline = headline ? headline : "";
    if (text != s_text.c_str()) s_text = text ? text : "";
    // A negative value keeps the previous flag; jclue_clear passes -1.
    if (usertext < 0)
        usertext = s_usertext;
    else
        s_usertext = usertext;
    // The hook receives the kept copies, not the caller's strings.
    if (s_writehook) s_writehook(usertext, s_headline.c_str(), s_text.c_str());
}

void jclue_clear(void)
{
    // Empties both texts and keeps the usertext flag.
    jclue_writetext(-1, "", "");
}
void jclue_writesym(void) {}

const char *jclue_getheadline(void)
{
    return s_headline.c_str();
}
const char *jclue_gettext(void)
{
    return s_text.c_str();
}
long jclue_getusertext(void)
{
    return s_usertext;
}
void jclue_setwritehook(t_jclue_writefn fn)
{
    s_writehook = fn;
}

void jclue_setcolorhook(t_jclue_colorfn fn)
{
    s_colorhook = fn;
}

// ---- window rectangle and colours ---------------------------------------------------------------------

void jclue_getrect(double *rect)
{
    if (rect) std::copy(s_rect, s_rect + 4, rect);
}

void jclue_setrect(const double *rect)
{
    if (!rect) return;
    s_rect[0] = rect[0];
    s_rect[1] = rect[1];
    // Written so that a size that is not a number also becomes the minimum.
    s_rect[2] = rect[2] >= kMinSize ? rect[2] : kMinSize;
    s_rect[3] = rect[3] >= kMinSize ? rect[3] : kMinSize;
}

void jclue_getcolor(const char *which, double *rgba)
{
    if (!which || !rgba) return;
    // Any name other than "bgcolor" or "anncolor" reads the text colour.
    const double *c = !strcmp(which, "bgcolor")    ? s_bgcolor
                      : !strcmp(which, "anncolor") ? s_anncolor
                                                   : s_textcolor;
    std::copy(c, c + 4, rgba);
}
