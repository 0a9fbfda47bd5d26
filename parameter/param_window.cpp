// What the Parameters window's table shows and does (see param_window.h).
#include "parameter/param_window.h"

#include <cstdio>
#include <cstring>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/console.h"
#include "parameter/param_hub.h"
#include "parameter/parameter.h"

namespace {

// Turns C text into the interned symbol that attribute and dictionary calls take as a name.
t_symbol *S(const char *text) { return gensym(text); }

// Compares by the symbol's text, so a null column never matches any name.
bool is(t_symbol *column, const char *name) { return column && std::strcmp(column->name, name) == 0; }

// True when the column equals any of the given names; an empty list matches nothing.
bool in(t_symbol *column, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (is(column, n))
            return true;
    return false;
}

// The columns a Blob record shows; every other column of a Blob row is left blank.
bool in_blob_set(t_symbol *c)
{
    return in(c, {"parameter_shortname", "parameter_longname", "parameter_order", "parameter_linknames", "parameter_mval",
                  "parameter_invisible", "parameter_initial_enable", "parameter_initial", "parameter_path"});
}

// The columns a File record shows: unlike Blob, it has no short name, visibility or path.
bool in_file_set(t_symbol *c)
{
    return in(c, {"parameter_longname", "parameter_order", "parameter_linknames", "parameter_mval",
                  "parameter_initial_enable", "parameter_initial"});
}

// The column set the record's type shows: every column for Float, Int and Enum.
bool in_type_set(t_param_object *x, t_symbol *c)
{
    // Float, Int and Enum are the types numbered up to PARAM_TYPE_ENUM; any type past File shows
    // no column at all.
    if (x->parameter_type <= PARAM_TYPE_ENUM)
        return true;
    if (x->parameter_type == PARAM_TYPE_BLOB)
        return in_blob_set(c);
    if (x->parameter_type == PARAM_TYPE_FILE)
        return in_file_set(c);
    return false;
}

// Columns whose stored value is an index into paramwin_labels, shown and set as that label's text
// rather than as a number.
bool is_labelled(t_symbol *c)
{
    return in(c, {"parameter_type", "parameter_unitstyle", "parameter_modmode", "parameter_invisible"});
}

// Looks the column up in the full list (with the mapping column included), so it answers for any
// stage; a column not in the list counts as not numeric.
bool is_numeric(t_symbol *c)
{
    for (const ParamWinColumn &col : paramwin_columns(true))
        if (is(c, col.name))
            return col.numeric;
    return false;
}

// Translates each text in order, so a label's position stays equal to the numeric value it stands
// for.
std::vector<std::string> translated(std::initializer_list<const char *> texts)
{
    std::vector<std::string> out;
    for (const char *t : texts)
        out.emplace_back(str_tr(t));
    return out;
}

// The attribute's atoms, released with the object.
struct Atoms {
    long ac = 0;
    t_atom *av = nullptr;
    // The getter fills ac and av; when it gives nothing they keep 0 and null, and the destructor
    // frees only an array that was given. Copies are deleted so that array is freed once.
    Atoms(t_param_object *x, t_symbol *name) { object_attr_getvalueof(x, name, &ac, &av); }
    ~Atoms()
    {
        if (av)
            sysmem_freeptr(av);
    }
    Atoms(const Atoms &) = delete;
    Atoms &operator=(const Atoms &) = delete;
};

// Formats the atoms as one text, copies it into the string and frees the buffer; no atoms gives an
// empty text.
std::string atoms_text(long ac, const t_atom *av)
{
    if (ac <= 0 || !av)
        return "";
    long size = 0;
    char *text = nullptr;
    atom_gettext(ac, av, &size, &text, 0);
    std::string out = text ? text : "";
    if (text)
        sysmem_freeptr(text);
    return out;
}

// Any column other than the first three falls through to the visibility, so callers pass only
// labelled columns.
long label_value(t_param_object *x, t_symbol *c)
{
    if (is(c, "parameter_type"))
        return x->parameter_type;
    if (is(c, "parameter_unitstyle"))
        return x->parameter_unitstyle;
    if (is(c, "parameter_modmode"))
        return x->parameter_modmode;
    return x->parameter_invisible;
}

// A value outside the label list gives an empty text, e.g. a visibility of 3 against the three
// visibility labels.
std::string label_of(t_param_object *x, t_symbol *c)
{
    const std::vector<std::string> &labels = paramwin_labels(c);
    long v = label_value(x, c);
    return v >= 0 && v < static_cast<long>(labels.size()) ? labels[v] : std::string();
}

// The entry count a dictionary value shows; an owner of class "pattrstorage" counts its slots.
t_atom_long entry_count(t_param_object *x, t_dictionary *d)
{
    // For a pattrstorage owner the count is taken two levels down, d → "pattrstorage" → "slots";
    // if either level is missing the count is 0 rather than d's own count.
    if (x->owner && object_classname(x->owner) == S("pattrstorage")) {
        t_object *store = nullptr;
        t_object *slots = nullptr;
        if (dictionary_getdictionary(d, S("pattrstorage"), &store) != NOX_ERR_NONE || !store ||
            dictionary_getdictionary(reinterpret_cast<t_dictionary *>(store), S("slots"), &slots) != NOX_ERR_NONE ||
            !slots)
            return 0;
        return dictionary_getentrycount(reinterpret_cast<t_dictionary *>(slots));
    }
    return dictionary_getentrycount(d);
}

// Only the first atom is looked at; a dictionary in a later position is not found.
t_dictionary *first_dictionary(long ac, const t_atom *av)
{
    if (ac > 0 && av && atomisdictionary(const_cast<t_atom *>(av)))
        return reinterpret_cast<t_dictionary *>(atom_getobj(av));
    return nullptr;
}

// Maps a label's text back to its index, e.g. "Hidden" in the visibility column gives 2; a
// non-symbol atom or an unknown text gives `otherwise`.
long label_position(t_symbol *c, long ac, t_atom *av, long otherwise)
{
    if (ac <= 0 || !av || atom_gettype(av) != atomtype_sym)
        return otherwise;
    const std::vector<std::string> &labels = paramwin_labels(c);
    for (size_t i = 0; i < labels.size(); i++)
        if (labels[i] == atom_getsym(av)->name)
            return static_cast<long>(i);
    return otherwise;
}

// A record has an initial value only when its stored array holds at least one atom.
bool has_initial(t_param_object *x) { return x->initial_value && atomarray_getsize(x->initial_value) > 0; }

} // namespace

// The list order is the table's column order; removing the element at position 2 drops the "Map#"
// (parameter_mapping_index) column when stage9 is off.
std::vector<ParamWinColumn> paramwin_columns(bool stage9)
{
    //                name                        label            width max kind            fixed  numeric colour hidden hideable sortable
    std::vector<ParamWinColumn> all = {
        {"tool", "", 21, 0, PARAMWIN_MENU, true, false, false, false, false, false},
        {"parameter_order", "#", 30, 0, PARAMWIN_TEXT, false, true, true, false, true, true},
        {"parameter_mapping_index", "Map#", 40, 0, PARAMWIN_TEXT, false, true, false, false, true, true},
        {"parameter_linknames", "L", 20, 0, PARAMWIN_CHECKBOX, true, true, false, false, true, true},
        {"parameter_longname", "Name", 100, 200, PARAMWIN_TEXT, false, false, true, false, false, true},
        {"parameter_scriptname", "Scripting Name", 100, 0, PARAMWIN_TEXT, false, false, true, true, true, true},
        {"parameter_shortname", "Short Name", 80, 0, PARAMWIN_TEXT, false, false, true, false, true, true},
        {"parameter_type", "Type", 50, 0, PARAMWIN_MENU, false, false, true, false, true, true},
        {"parameter_range", "Range", 60, 0, PARAMWIN_TEXT, false, false, true, false, true, true},
        {"parameter_modmode", "Mod Mode", 80, 0, PARAMWIN_MENU, false, false, true, false, true, true},
        {"parameter_modrange", "Mod Range", 80, 0, PARAMWIN_TEXT, false, false, true, false, true, true},
        {"parameter_invisible", "Visibility", 70, 0, PARAMWIN_MENU, false, false, true, false, true, true},
        {"parameter_unitstyle", "Unit Style", 70, 0, PARAMWIN_MENU, false, false, true, false, true, true},
        {"parameter_units", "Custom Units", 70, 0, PARAMWIN_TEXT, false, false, true, true, true, true},
        {"parameter_exponent", "Exponent", 60, 0, PARAMWIN_TEXT, false, false, true, false, true, true},
        {"parameter_steps", "Steps", 0, 0, PARAMWIN_TEXT, false, true, true, false, true, true},
        {"parameter_speedlim", "Speedlim", 0, 0, PARAMWIN_TEXT, false, true, true, false, true, true},
        {"parameter_defer", "D", 20, 0, PARAMWIN_CHECKBOX, true, true, false, false, true, true},
        {"parameter_initial_enable", "I", 20, 0, PARAMWIN_CHECKBOX, true, true, false, false, true, true},
        {"parameter_initial", "Initial Value", 80, 0, PARAMWIN_TEXT, false, true, true, false, true, true},
        {"parameter_lval", "Lin Value", 70, 0, PARAMWIN_TEXT, false, true, true, true, true, true},
        {"parameter_mval", "Value", 100, -1, PARAMWIN_TEXT, false, true, true, false, true, true},
    };
    if (!stage9)
        all.erase(all.begin() + 2);
    return all;
}

// Strips the "parameter_" prefix, e.g. "parameter_mval" gives "mval"; a name without it, such as
// "tool", is kept whole.
static std::string short_name(const char *column)
{
    const char *prefix = "parameter_";
    size_t n = std::strlen(prefix);
    return std::strncmp(column, prefix, n) == 0 ? column + n : column;
}

// Builds the message names from the short name, e.g. "parameter_mval" gives "mval_setvalue" and
// "mval_rowcomponent".
std::string paramwin_value_message(const char *column) { return short_name(column) + "_setvalue"; }
std::string paramwin_rowcomponent_message(const char *column) { return short_name(column) + "_rowcomponent"; }

const std::vector<std::string> &paramwin_labels(t_symbol *column)
{
    // Made at the first call, after the program's translations are loaded.
    static const std::vector<std::string> types = translated({"Float", "Int (0-255)", "Enum", "Blob", "File"});
    static const std::vector<std::string> modes = translated({"None", "Unipolar", "Bipolar", "Additive", "Absolute"});
    static const std::vector<std::string> visibility = translated({"Automated and Stored", "Stored Only", "Hidden"});
    static const std::vector<std::string> styles =
        translated({"Integer", "Floating-point", "Milliseconds", "Frequency (Hertz)", "Loudness (Decibels)", "Percent",
                    "Stereo Pan", "Semitones", "Midi Note Names", "Custom", "Native (Type-based)"});
    // Returned for columns without labels, so callers test for an empty list.
    static const std::vector<std::string> none;
    if (is(column, "parameter_type"))
        return types;
    if (is(column, "parameter_modmode"))
        return modes;
    if (is(column, "parameter_invisible"))
        return visibility;
    if (is(column, "parameter_unitstyle"))
        return styles;
    return none;
}

// Float, Int and Enum rows show every column as its label or the attribute's text. Other types
// always show their type label, a blank for columns outside their set, "empty" when the attribute
// has no atoms, and an entry count for a dictionary.
std::string paramwin_cell_text(t_param_object *x, t_symbol *c)
{
    if (!x || !c)
        return "";
    if (x->parameter_type <= PARAM_TYPE_ENUM) {
        if (is_labelled(c))
            return label_of(x, c);
        Atoms a(x, c);
        return atoms_text(a.ac, a.av);
    }
    if (is(c, "parameter_type"))
        return label_of(x, c);
    if (!in_type_set(x, c))
        return "";
    Atoms a(x, c);
    if (a.ac <= 0 || !a.av)
        return str_tr("empty");
    if (t_dictionary *d = first_dictionary(a.ac, a.av)) {
        t_atom_long n = entry_count(x, d);
        if (n == 1)
            return str_tr("1 entry");
        char text[64];
        // The translated format must keep a single %ld, which the count is cast to long to match.
        std::snprintf(text, sizeof text, str_tr("%ld entries"), static_cast<long>(n));
        return text;
    }
    return atoms_text(a.ac, a.av);
}

// Writes at most n atoms into `out` and answers how many; for valid input it always writes at
// least one. Labelled columns give their label as a symbol whatever the type, and a Blob or File
// dictionary gives an untranslated "N entries" symbol.
long paramwin_cell_value(t_param_object *x, t_symbol *c, long n, t_atom *out)
{
    if (!x || !c || n <= 0 || !out)
        return 0;
    if (is_labelled(c)) {
        atom_setsym(out, gensym(label_of(x, c).c_str()));
        return 1;
    }
    long made = 0;
    if (in_type_set(x, c)) {
        Atoms a(x, c);
        if (t_dictionary *d = first_dictionary(a.ac, a.av); d && x->parameter_type >= PARAM_TYPE_BLOB) {
            char text[64];
            std::snprintf(text, sizeof text, "%lld entries", static_cast<long long>(entry_count(x, d)));
            atom_setsym(out, gensym(text));
            made = 1;
        } else {
            // Copies the attribute's atoms, cut off at the caller's n, before the Atoms holder
            // frees its array.
            for (; made < a.ac && made < n; made++)
                out[made] = a.av[made];
        }
    }
    // A column outside the type's set, or one with no atoms, still yields one atom: 0 for a
    // numeric column, else the symbol "empty".
    if (made == 0) {
        if (is_numeric(c))
            atom_setlong(out, 0);
        else
            atom_setsym(out, S("empty"));
        made = 1;
    }
    return made;
}

// Names and order stay editable even on a read-only record; the type cell follows
// parameter_type_enable, and every other cell follows the type's column set.
bool paramwin_cell_editable(t_param_object *x, t_symbol *c)
{
    if (!x || !c)
        return false;
    if (in(c, {"parameter_longname", "parameter_shortname", "parameter_order"}))
        return true;
    if (x->read_only)
        return false;
    if (is(c, "parameter_type"))
        return object_attr_getlong(x, c) != 0;
    return in_type_set(x, c);
}

// Answers true with `rgba` filled when the cell takes a colour of its own, and false for the
// default colour.
bool paramwin_cell_textcolor(t_param_object *x, t_symbol *c, double rgba[4])
{
    auto set = [rgba](double r, double g, double b) {
        rgba[0] = r;
        rgba[1] = g;
        rgba[2] = b;
        rgba[3] = 1.;
        return true;
    };
    if (!x || !c)
        return false;
    // A linked long name is dark blue, and this test comes before the read-only grey, so it holds
    // even on a read-only record.
    if (is(c, "parameter_longname") && x->parameter_linknames)
        return set(0.2, 0.2, 0.5);
    if (in(c, {"parameter_longname", "parameter_shortname", "parameter_order"}))
        return false;
    if (x->read_only)
        return set(0.5, 0.5, 0.5);
    if (is(c, "parameter_type"))
        return object_attr_getlong(x, S("parameter_type_enable")) == 0 ? set(0.5, 0.5, 0.5) : false;
    if (x->parameter_type <= PARAM_TYPE_ENUM)
        return false;
    return in_type_set(x, c) ? false : set(0.5, 0.5, 0.5);
}

// Fills `items` with each entry's text and whether it is enabled, and answers false when the
// column has no menu.
bool paramwin_cell_menu(t_param_object *x, t_symbol *c, std::vector<ParamWinMenuItem> &items)
{
    items.clear();
    if (!x || !c)
        return false;
    // These four positions are the choices paramwin_tool acts on: 0 reveals, 2 sets the initial
    // value, 3 updates it; the "-" at 1 does nothing there.
    if (is(c, "tool")) {
        items = {{str_tr("Reveal in Patcher"), true},
                 {"-", true},
                 {str_tr("Set to Initial Value"), has_initial(x)},
                 {str_tr("Update Initial Value"), !x->read_only}};
        return true;
    }
    const std::vector<std::string> &labels = paramwin_labels(c);
    if (labels.empty())
        return false;
    t_atom_long typeenable = object_attr_getlong(x, S("parameter_type_enable"));
    if (is(c, "parameter_type") && typeenable == 0)
        return false;
    for (size_t i = 0; i < labels.size(); i++) {
        bool on = true;
        // Float, Int and Enum are always offered; Blob only when the type enable is above 1; File
        // is never offered.
        if (is(c, "parameter_type"))
            on = i <= PARAM_TYPE_ENUM || (i == PARAM_TYPE_BLOB && typeenable > 1);
        else if (is(c, "parameter_modmode"))
            on = i == PARAM_MOD_NONE || i == PARAM_MOD_ABSOLUTE || x->parameter_type == PARAM_TYPE_FLOAT;
        else if (is(c, "parameter_invisible"))
            on = i != PARAM_VISIBLE_AUTOMATED || x->parameter_type <= PARAM_TYPE_ENUM;
        items.push_back({labels[i], on});
    }
    return true;
}

// Lists, for each cell that can be switched, whether it is enabled. Numbered by the type labels'
// order, t ≤ 3 reaches Blob, t ≤ 2 covers Float, Int and Enum, and t ≤ 1 only Float and Int. A
// read-only record or a false `f` blocks most cells.
std::vector<std::pair<t_symbol *, bool>> paramwin_cell_states(t_param_object *x, bool f, bool stage9)
{
    std::vector<std::pair<t_symbol *, bool>> out;
    if (!x)
        return out;
    bool r = x->read_only;
    long t = x->parameter_type;
    bool blocked = r || !f;
    auto put = [&out](const char *name, bool on) { out.emplace_back(S(name), on); };
    put("parameter_type", object_attr_getlong(x, S("parameter_type_enable")) != 0);
    put("parameter_initial_enable", !r && t <= 3);
    put("parameter_initial", !r && x->parameter_initial_enable &&
                                 object_attr_getlong(x, S("parameter_initial_editable")) != 0 && t <= 3);
    for (const char *n : {"parameter_range", "parameter_speedlim", "parameter_defer"})
        put(n, !blocked && t <= 2);
    for (const char *n : {"parameter_unitstyle", "parameter_exponent", "parameter_steps", "parameter_modmode"})
        put(n, !blocked && t <= 1);
    // Unit style 9 is "Custom" in the style labels, the only style that takes custom units.
    put("parameter_units", !blocked && x->parameter_unitstyle == 9);
    put("parameter_modrange", !blocked && t <= 1 && x->parameter_modmode == PARAM_MOD_ABSOLUTE);
    put("parameter_mval", !blocked && t <= 3);
    put("parameter_lval", !blocked && t <= 3);
    if (stage9)
        put("parameter_mapping_index", x->parameter_invisible == PARAM_VISIBLE_AUTOMATED);
    return out;
}

bool paramwin_modify_sets_states(t_symbol *attribute)
{
    // A visibility change takes the type's flag too: it must not disable a Float row's cells.
    return in(attribute, {"parameter_type", "parameter_modmode", "parameter_initial_enable", "parameter_unitstyle",
                          "parameter_invisible"});
}

// Text columns take the atoms as given and ignore an empty edit; integer and float columns take
// the first atom, with no atoms giving 0; labelled columns take a label's position.
void paramwin_set_value(t_param_object *x, t_symbol *c, long ac, t_atom *av)
{
    if (!x || !c)
        return;
    if (ac < 0 || !av)
        ac = 0;
    t_atom a;
    if (in(c, {"parameter_longname", "parameter_shortname", "parameter_scriptname", "parameter_range", "parameter_mval",
               "parameter_modrange", "parameter_initial"})) {
        if (ac > 0)
            object_attr_setvalueof(x, c, ac, av);
        return;
    }
    // Text that is not a number leaves a number cell as it was (it would read as 0).
    const bool number = ac > 0 && (atom_gettype(av) == atomtype_long || atom_gettype(av) == atomtype_float);
    if (in(c, {"parameter_order", "parameter_linknames", "parameter_initial_enable", "parameter_steps", "parameter_defer",
               "parameter_mapping_index"})) {
        if (ac > 0 && !number)
            return;
        atom_setlong(&a, ac > 0 ? atom_getlong(av) : 0);
    } else if (in(c, {"parameter_lval", "parameter_exponent", "parameter_speedlim"})) {
        if (ac > 0 && !number)
            return;
        atom_setfloat(&a, ac > 0 ? atom_getfloat(av) : 0.);
    } else if (is(c, "parameter_units")) {
        // A number typed as the units is kept as its text.
        atom_setsym(&a, ac <= 0 ? gensym("") : number ? gensym(atoms_text(1, av).c_str()) : atom_getsym(av));
    } else if (in(c, {"parameter_type", "parameter_modmode", "parameter_invisible"})) {
        // An unknown label sets 0 (Float, None, Automated and Stored); for the unit style it sets
        // 10, "Native (Type-based)".
        atom_setlong(&a, label_position(c, ac, av, 0));
    } else if (is(c, "parameter_unitstyle")) {
        atom_setlong(&a, label_position(c, ac, av, 10));
    } else if (is(c, "tool")) {
        // With no atoms the choice is -1, which matches no tool action.
        paramwin_tool(x, ac > 0 ? atom_getlong(av) : -1);
        return;
    } else {
        return;
    }
    object_attr_setvalueof(x, c, 1, &a);
}

// Acts on the owner of the record; a choice other than 0, 2 or 3 does nothing.
void paramwin_tool(t_param_object *x, long choice)
{
    if (!x || !x->owner)
        return;
    t_object *owner = x->owner;
    if (choice == 0) {
        object_show(1, &owner, nullptr);
    } else if (choice == 2) {
        // Sends the stored initial atoms to the owner's "valueof" attribute, and only while the
        // initial value is enabled and not empty.
        if (x->parameter_initial_enable && has_initial(x)) {
            long ac = 0;
            t_atom *av = nullptr;
            atomarray_getatoms(x->initial_value, &ac, &av);
            object_attr_setvalueof(owner, S("valueof"), ac, av);
        }
    } else if (choice == 3) {
        // While the initial value is disabled, "Update Initial Value" only enables it and leaves
        // the stored value as it is.
        if (x->parameter_initial_enable)
            object_parameter_current_to_initial(owner);
        else
            object_attr_setlong(x, S("parameter_initial_enable"), 1);
    }
}

// Shows the owner only when it is visible, unlike the tool's "Reveal in Patcher".
void paramwin_select(t_param_object *x)
{
    if (!x || !x->owner)
        return;
    t_object *owner = x->owner;
    object_show_ifvisible(1, &owner, nullptr);
}

// Reverses the record order for a descending sort by negating the comparison.
int paramwin_compare(t_param_object *a, t_param_object *b, bool ascending)
{
    int r = param_object_compare(a, b);
    return ascending ? r : -r;
}
