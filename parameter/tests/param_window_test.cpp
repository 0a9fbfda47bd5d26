// The Parameters window's table answers over records: columns, cell texts and values,
// editability, colours, menus, enabled states, value handlers, the tool menu and the order sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/sysmem.h"
#include "parameter/param_value_internal.h"
#include "core/sched/scheduler.h"
#include "parameter/param_window.h"
#include "parameter/tests/param_fixture.h"

namespace {

// A stand-in for the outside storage class "pattrstorage": a box whose value is the atoms it was
// given (a dictionary of its slots).
struct Storage {
    t_jbox box;
    // Number of valid entries in atoms, from 0 to 4; storage_setvalueof sets it and
    // storage_getvalueof reports it.
    long count;
    t_atom atoms[4];
};
// Made once by storage_initclass. A non-null value means the class is already registered, so later
// calls return at once.
t_noxclass *s_storage = nullptr;

void *storage_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<Storage *>(object_alloc(s_storage));
    // If allocation succeeds but jbox_new fails, the half-built object is freed and null is
    // returned, so no unready box escapes.
    if (!x || jbox_new(&x->box, 0, argc, argv) != 0)
        return x ? (object_free(x), nullptr) : nullptr;
    x->box.b_firstin = &x->box.b_ob;
    x->count = 0;
    // With CLASS_FLAG_NEWDICTIONARY on the class, an object atom in first place is taken as the
    // box's dictionary, and its attributes are applied before the box is made ready.
    if (argc > 0 && atom_gettype(argv) == atomtype_obj)
        attr_dictionary_process(x, atom_getobj(argv));
    jbox_ready(&x->box);
    return x;
}
void storage_free(Storage *x) { jbox_free(&x->box); }
// Hands out the stored atoms through param_give_atoms; ac receives count, so an unset storage
// gives 0 atoms.
t_noxerr storage_getvalueof(Storage *x, long *ac, t_atom **av) { return param_give_atoms(ac, av, x->count, x->atoms); }
t_noxerr storage_setvalueof(Storage *x, long ac, t_atom *av)
{
    // Keeps at most four atoms and drops the rest (6 in gives count 4). Atoms are copied as they
    // are, so an object atom still points at the caller's dictionary, and the caller frees that
    // dictionary.
    x->count = std::min(ac, 4L);
    for (long i = 0; i < x->count; i++)
        x->atoms[i] = av[i];
    return NOX_ERR_NONE;
}
void storage_initclass()
{
    if (s_storage)
        return;
    // The parameter hooks go in before class_new. The test later requires a parameter record for
    // this object, so rec_of must not return null.
    g_nox_objecthooks.class_parameter_init = class_parameter_init;
    g_nox_objecthooks.object_parameter_alloc = object_parameter_alloc;
    using nox_kernel_internal::as_method;
    // Built with atomtype_gimme, so storage_new receives the raw argc/argv, including the
    // dictionary atom.
    s_storage = class_new("pattrstorage", as_method(storage_new), as_method(storage_free), sizeof(Storage), nullptr,
                          atomtype_gimme, 0);
    s_storage->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(s_storage, 0);
    // getvalueof and setvalueof are private methods. The test drives setvalueof directly through
    // object_method with a count and an atom pointer.
    class_addmethod(s_storage, as_method(storage_getvalueof), "getvalueof", atomtype_private, 0);
    class_addmethod(s_storage, as_method(storage_setvalueof), "setvalueof", atomtype_private, 0);
    // Registered in the box name space, so a patcher built from JSON can make a "pattrstorage"
    // box.
    class_register(_sym_box, s_storage);
}

struct ParamWindowTest : ParamHostedTest {
    // One param_tester of the given saved attributes in its own patcher; its record.
    t_param_object *record(const std::string &saved)
    {
        // testers builds a patcher from the JSON list. objects collects its boxes of that class,
        // and the result is null when none was made, which the tests catch with ASSERT_TRUE.
        t_jpatcher *p = testers({param_tester_json("obj-1", saved)});
        std::vector<t_object *> all = objects(p, "param_tester");
        return all.empty() ? nullptr : rec_of(all[0]);
    }
    // A record is the object's parameter at index 0.
    static t_param_object *rec_of(t_object *o) { return static_cast<t_param_object *>(object_parameter_lookup(o, 0)); }
    static std::string typed(const std::string &name, int type)
    {
        // Gives a JSON fragment with no braces, so callers can append more keys after a comma. For
        // example, typed("gain", 0) gives "parameter_longname":"gain","parameter_type":0.
        return "\"parameter_longname\":\"" + name + "\",\"parameter_type\":" + std::to_string(type);
    }
    static std::string text(t_param_object *x, const char *column) { return paramwin_cell_text(x, gensym(column)); }
    static std::map<std::string, bool> states(t_param_object *x, bool f)
    {
        std::map<std::string, bool> out;
        // Collects (column symbol, enabled) pairs into a map by name. A column that is not listed
        // reads false through operator[].
        for (auto &[name, on] : paramwin_cell_states(x, f, false))
            out[name->name] = on;
        return out;
    }
    static std::vector<bool> menu_enabled(t_param_object *x, const char *column)
    {
        std::vector<ParamWinMenuItem> items;
        std::vector<bool> out;
        // Gives an empty vector both for a column without a menu and when paramwin_cell_menu
        // returns false.
        if (paramwin_cell_menu(x, gensym(column), items))
            for (auto &i : items)
                out.push_back(i.enabled);
        return out;
    }
    // Moves the record's clock past its speed limit, so that the next value goes out at once.
    static void later(t_param_object *x)
    {
        double now = 0.;
        // Reads the record's current logical time and moves its scheduler 1000 ms past it.
        object_getftime(&x->ob, &now);
        scheduler_settime(scheduler_fromobject(&x->ob), now + 1000.);
    }
    // Sets a Blob owner's value to a dictionary of n entries.
    static void blob_dictionary(t_param_object *x, long n)
    {
        t_dictionary *d = dictionary_new();
        for (long i = 0; i < n; i++)
            dictionary_appendlong(d, gensym(("k" + std::to_string(i)).c_str()), i);
        t_atom a;
        atom_setobj(&a, d);
        // The argument count 1 travels in the pointer slot, followed by the single dictionary
        // atom.
        object_method(x->owner, gensym("setvalueof"), reinterpret_cast<void *>(1), &a);
    }
    // Text typed into a cell, or a menu cell's chosen label (one symbol).
    static void set(t_param_object *x, const char *column, const char *typedtext)
    {
        // Menu columns take the label as one symbol and are not parsed, so "Int (0-255)" or
        // "Stored Only" stays whole.
        if (!paramwin_labels(gensym(column)).empty()) {
            t_atom a;
            atom_setsym(&a, gensym(typedtext));
            paramwin_set_value(x, gensym(column), 1, &a);
            return;
        }
        long ac = 0;
        t_atom *av = nullptr;
        // Typed text is parsed into atoms: "2.5" becomes a float, "abc" a symbol, and "" gives no
        // atoms. The parsed array belongs to this helper and is freed after the call.
        atom_setparse(&ac, &av, typedtext);
        paramwin_set_value(x, gensym(column), ac, av);
        if (av)
            sysmem_freeptr(av);
    }
};

TEST_F(ParamWindowTest, ColumnsFollowTheTableAndMapColumnOnlyWithTheVersion9Host)
{
    // The true argument adds the mapping column; without it there are 21 columns.
    std::vector<ParamWinColumn> cols = paramwin_columns(true);
    ASSERT_EQ(cols.size(), 22u);
    EXPECT_EQ(paramwin_columns(false).size(), 21u);
    const char *names[] = {"tool", "parameter_order", "parameter_mapping_index", "parameter_linknames",
                           "parameter_longname", "parameter_scriptname", "parameter_shortname", "parameter_type",
                           "parameter_range", "parameter_modmode", "parameter_modrange", "parameter_invisible",
                           "parameter_unitstyle", "parameter_units", "parameter_exponent", "parameter_steps",
                           "parameter_speedlim", "parameter_defer", "parameter_initial_enable", "parameter_initial",
                           "parameter_lval", "parameter_mval"};
    // Columns must come in exactly this order, since the table and these names are matched by
    // index.
    for (size_t i = 0; i < cols.size(); i++)
        EXPECT_STREQ(cols[i].name, names[i]);
    EXPECT_STREQ(cols[2].label, "Map#");
    EXPECT_STREQ(cols[4].label, "Name");
    EXPECT_EQ(cols[4].maxwidth, 200);
    // The last column (Lin Value… no, parameter_mval) has maxwidth -1, while Name is capped at
    // 200.
    EXPECT_EQ(cols[21].maxwidth, -1);
    EXPECT_FALSE(cols[0].sortable);
    EXPECT_FALSE(cols[0].hideable);
    EXPECT_FALSE(cols[4].hideable);
    std::vector<std::string> hidden;
    for (auto &c : cols)
        if (c.hidden)
            hidden.push_back(c.label);
    // Only these three columns start out hidden; every other column is shown by default.
    EXPECT_EQ(hidden, (std::vector<std::string>{"Scripting Name", "Custom Units", "Lin Value"}));
    // The value message drops the "parameter_" prefix and appends "_setvalue": "parameter_order"
    // gives "order_setvalue", and "tool", which has no prefix, gives "tool_setvalue".
    EXPECT_EQ(paramwin_value_message("parameter_order"), "order_setvalue");
    EXPECT_EQ(paramwin_value_message("tool"), "tool_setvalue");
    EXPECT_EQ(paramwin_rowcomponent_message("parameter_mapping_index"), "mapping_index_rowcomponent");
}

TEST_F(ParamWindowTest, CellTextsOfEachType)
{
    t_param_object *f = record(typed("gain", 0) + ",\"parameter_unitstyle\":4,\"parameter_modmode\":4");
    ASSERT_TRUE(f);
    EXPECT_EQ(text(f, "parameter_longname"), "gain");
    EXPECT_EQ(text(f, "parameter_type"), "Float");
    EXPECT_EQ(text(f, "parameter_unitstyle"), "Loudness (Decibels)");
    EXPECT_EQ(text(f, "parameter_modmode"), "Absolute");
    EXPECT_EQ(text(f, "parameter_invisible"), "Automated and Stored");
    f->parameter_unitstyle = 42; // a value outside the list shows empty
    EXPECT_EQ(text(f, "parameter_unitstyle"), "");
    t_atom v;
    // Asking for one atom from a menu cell that is out of range still yields one atom: the empty
    // symbol.
    ASSERT_EQ(paramwin_cell_value(f, gensym("parameter_unitstyle"), 1, &v), 1);
    EXPECT_EQ(atom_getsym(&v), gensym(""));

    t_param_object *b = record(typed("store", 3));
    ASSERT_TRUE(b);
    EXPECT_EQ(text(b, "parameter_type"), "Blob");
    // Range is not shown for a Blob, so its text is empty.
    EXPECT_EQ(text(b, "parameter_range"), ""); // outside the Blob set
    blob_dictionary(b, 3);
    EXPECT_EQ(text(b, "parameter_mval"), "3 entries");
    // A room of 4 atoms still yields a single symbol atom for the Blob value.
    ASSERT_EQ(paramwin_cell_value(b, gensym("parameter_mval"), 4, &v), 1);
    EXPECT_EQ(atom_getsym(&v), gensym("3 entries"));
    blob_dictionary(b, 1);
    EXPECT_EQ(text(b, "parameter_mval"), "1 entry");

    t_param_object *file = record(typed("sample", 4));
    ASSERT_TRUE(file);
    EXPECT_EQ(text(file, "parameter_type"), "File");
    // A File record shows an empty short name, yet the cell stays editable; its range cell does
    // not.
    EXPECT_EQ(text(file, "parameter_shortname"), "");
    EXPECT_TRUE(paramwin_cell_editable(file, gensym("parameter_shortname")));
    EXPECT_FALSE(paramwin_cell_editable(file, gensym("parameter_range")));
    EXPECT_EQ(text(file, "parameter_mval"), "empty");
    ASSERT_EQ(paramwin_cell_value(file, gensym("parameter_mval"), 1, &v), 1);
    // The value cell of a File reads "empty" as text, but as a value it gives a long atom.
    EXPECT_EQ(atom_gettype(&v), atomtype_long); // a numeric column with nothing gives 0
    ASSERT_EQ(paramwin_cell_value(file, gensym("parameter_units"), 1, &v), 1);
    EXPECT_EQ(atom_getsym(&v), gensym("empty"));
}

TEST_F(ParamWindowTest, StorageRecordsCountTheirSlots)
{
    storage_initclass();
    std::string json = param_tester_json("obj-1", typed("presets", 3));
    // Swaps the 12-character class name "param_tester" for "pattrstorage", so the same JSON makes
    // a storage box.
    json.replace(json.find("param_tester"), 12, "pattrstorage");
    t_jpatcher *p = testers({json});
    std::vector<t_object *> all = objects(p, "pattrstorage");
    ASSERT_EQ(all.size(), 1u);
    t_param_object *r = rec_of(all[0]);
    ASSERT_TRUE(r);
    // {"pattrstorage": {"slots": {two entries}}, "other": 1}: the slots are counted.
    t_dictionary *slots = dictionary_new(), *store = dictionary_new(), *value = dictionary_new();
    dictionary_appendlong(slots, gensym("1"), 1);
    dictionary_appendlong(slots, gensym("2"), 2);
    dictionary_appenddictionary(store, gensym("slots"), &slots->ob);
    dictionary_appenddictionary(value, gensym("pattrstorage"), &store->ob);
    dictionary_appendlong(value, gensym("other"), 1);
    t_atom a;
    atom_setobj(&a, value);
    object_method(all[0], gensym("setvalueof"), reinterpret_cast<void *>(1), &a);
    EXPECT_EQ(text(r, "parameter_mval"), "2 entries");
    // Without the path the count is 0.
    t_dictionary *bare = dictionary_new();
    dictionary_appendlong(bare, gensym("other"), 1);
    atom_setobj(&a, bare);
    object_method(all[0], gensym("setvalueof"), reinterpret_cast<void *>(1), &a);
    EXPECT_EQ(text(r, "parameter_mval"), "0 entries");
    object_free(value);
    object_free(bare);
}

TEST_F(ParamWindowTest, TextColoursOfReadOnlyLinkedAndOutsideCells)
{
    t_param_object *f = record(typed("gain", 0));
    ASSERT_TRUE(f);
    double c[4] = {0, 0, 0, 0};
    // False means the cell keeps its default colour; a Float's range cell is not coloured.
    EXPECT_FALSE(paramwin_cell_textcolor(f, gensym("parameter_range"), c));
    f->parameter_linknames = 1;
    // Linked names colour the name cell, with red 0.2 and blue 0.5.
    ASSERT_TRUE(paramwin_cell_textcolor(f, gensym("parameter_longname"), c));
    EXPECT_DOUBLE_EQ(c[0], 0.2);
    EXPECT_DOUBLE_EQ(c[2], 0.5);
    f->parameter_linknames = 0;
    f->read_only = 1;
    // A read-only record leaves its name and order cells in the default colour and editable, while
    // its value cell turns grey (0.5, alpha 1) and becomes read-only.
    for (const char *col : {"parameter_longname", "parameter_shortname", "parameter_order"})
        EXPECT_FALSE(paramwin_cell_textcolor(f, gensym(col), c)) << col;
    ASSERT_TRUE(paramwin_cell_textcolor(f, gensym("parameter_mval"), c));
    EXPECT_DOUBLE_EQ(c[0], 0.5);
    EXPECT_DOUBLE_EQ(c[3], 1.);
    EXPECT_FALSE(paramwin_cell_editable(f, gensym("parameter_mval")));
    EXPECT_TRUE(paramwin_cell_editable(f, gensym("parameter_longname")));
    f->read_only = 0;

    t_param_object *b = record(typed("store", 3));
    ASSERT_TRUE(b);
    // For a Blob, the range cell falls outside its set and is coloured, while the initial cell is
    // not.
    EXPECT_TRUE(paramwin_cell_textcolor(b, gensym("parameter_range"), c));
    EXPECT_FALSE(paramwin_cell_textcolor(b, gensym("parameter_initial"), c));
}

TEST_F(ParamWindowTest, CellStatesFollowTypeStyleAndModulation)
{
    t_param_object *e = record(typed("mode", 2));
    ASSERT_TRUE(e);
    // An Enum record disables its unit, exponent, steps and modulation columns but keeps range and
    // value enabled.
    auto s = states(e, paramwin_state_flag(e));
    for (const char *col : {"parameter_unitstyle", "parameter_exponent", "parameter_steps", "parameter_modmode"})
        EXPECT_FALSE(s[col]) << col;
    EXPECT_TRUE(s["parameter_range"]);
    EXPECT_TRUE(s["parameter_mval"]);

    t_param_object *f = record(typed("gain", 0));
    ASSERT_TRUE(f);
    s = states(f, paramwin_state_flag(f));
    EXPECT_FALSE(s["parameter_units"]);
    EXPECT_FALSE(s["parameter_modrange"]);
    set(f, "parameter_unitstyle", "Custom");
    set(f, "parameter_modmode", "Absolute");
    s = states(f, paramwin_state_flag(f));
    EXPECT_TRUE(s["parameter_units"]);
    EXPECT_TRUE(s["parameter_modrange"]);

    // A visibility change recomputes the states with the type's flag: a Float row stays enabled.
    set(f, "parameter_invisible", "Stored Only");
    EXPECT_EQ(f->parameter_invisible, PARAM_VISIBLE_STOREDONLY);
    ASSERT_TRUE(paramwin_modify_sets_states(gensym("parameter_invisible")));
    s = states(f, paramwin_state_flag(f));
    for (const char *col : {"parameter_range", "parameter_unitstyle", "parameter_exponent", "parameter_steps",
                            "parameter_modmode", "parameter_mval", "parameter_speedlim", "parameter_defer"})
        EXPECT_TRUE(s[col]) << col;
    // Only some columns recompute the states after a change; range does not, so its edits leave
    // the states as they were.
    EXPECT_FALSE(paramwin_modify_sets_states(gensym("parameter_range")));
}

TEST_F(ParamWindowTest, MenusEnableByTypeAndRecord)
{
    t_param_object *f = record(typed("gain", 0));
    ASSERT_TRUE(f);
    std::vector<bool> all5 = {true, true, true, true, true};
    EXPECT_EQ(menu_enabled(f, "parameter_modmode"), all5);
    EXPECT_EQ(menu_enabled(f, "parameter_invisible"), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(menu_enabled(f, "parameter_unitstyle").size(), 11u);

    t_param_object *i = record(typed("steps", 1));
    ASSERT_TRUE(i);
    EXPECT_EQ(menu_enabled(i, "parameter_modmode"), (std::vector<bool>{true, false, false, false, true}));

    t_param_object *b = record(typed("store", 3));
    ASSERT_TRUE(b);
    // A Blob cannot take the first visibility entry; the other two stay enabled.
    EXPECT_EQ(menu_enabled(b, "parameter_invisible"), (std::vector<bool>{false, true, true}));
    // The tool menu: no initial value yet; a writable record can update it.
    EXPECT_EQ(menu_enabled(f, "tool"), (std::vector<bool>{true, true, false, true}));
    f->read_only = 1;
    EXPECT_EQ(menu_enabled(f, "tool"), (std::vector<bool>{true, true, false, false}));
    f->read_only = 0;

    // The type menu follows parameter_type_enable: none at 0, Blob at 2, File never.
    object_attr_setlong(f, gensym("parameter_type_enable"), 0);
    ASSERT_EQ(object_attr_getlong(f, gensym("parameter_type_enable")), 0);
    EXPECT_TRUE(menu_enabled(f, "parameter_type").empty());
    object_attr_setlong(f, gensym("parameter_type_enable"), 2);
    ASSERT_EQ(object_attr_getlong(f, gensym("parameter_type_enable")), 2);
    // With parameter_type_enable at 2, the first four types, Blob included, are enabled, and File
    // is not.
    EXPECT_EQ(menu_enabled(f, "parameter_type"), (std::vector<bool>{true, true, true, true, false}));
}

TEST_F(ParamWindowTest, ValueHandlersApplyTypedTextAndMenuChoices)
{
    t_param_object *f = record(typed("gain", 0));
    ASSERT_TRUE(f);
    set(f, "parameter_unitstyle", "Percent");
    EXPECT_EQ(f->parameter_unitstyle, 5);
    set(f, "parameter_unitstyle", "nonsense");
    // An unknown unit style label sets the style to 10 rather than leaving it unchanged.
    EXPECT_EQ(f->parameter_unitstyle, 10);
    set(f, "parameter_modmode", "Absolute");
    EXPECT_EQ(f->parameter_modmode, PARAM_MOD_ABSOLUTE);
    set(f, "parameter_modmode", "nonsense");
    // An unknown modulation label resets the mode to none.
    EXPECT_EQ(f->parameter_modmode, PARAM_MOD_NONE);
    set(f, "parameter_type", "Int (0-255)");
    EXPECT_EQ(f->parameter_type, PARAM_TYPE_INT);
    set(f, "parameter_type", "Float");
    set(f, "parameter_longname", "volume");
    EXPECT_EQ(f->parameter_longname, gensym("volume"));
    set(f, "parameter_defer", "1");
    EXPECT_EQ(f->parameter_defer, 1);
    set(f, "parameter_exponent", "2.5");
    EXPECT_DOUBLE_EQ(f->parameter_exponent, 2.5);
    set(f, "parameter_units", "Hz");
    EXPECT_EQ(f->parameter_units, gensym("Hz"));
    // Text that is not a number leaves number cells as they were; a number is kept as units text.
    set(f, "parameter_exponent", "abc");
    // Non-numeric text leaves the exponent at 2.5 and defer at 1. For units, the parsed number 5
    // is stored as the symbol "5".
    EXPECT_DOUBLE_EQ(f->parameter_exponent, 2.5);
    set(f, "parameter_defer", "yes");
    EXPECT_EQ(f->parameter_defer, 1);
    set(f, "parameter_units", "5");
    EXPECT_EQ(f->parameter_units, gensym("5"));
    // Empty text in a name cell changes nothing.
    set(f, "parameter_longname", "");
    EXPECT_EQ(f->parameter_longname, gensym("volume"));
}

TEST_F(ParamWindowTest, ToolSetsAndUpdatesTheInitialValue)
{
    t_param_object *f = record(typed("gain", 0) + ",\"parameter_mmax\":100");
    ASSERT_TRUE(f);
    // later comes before each value, so the speed limit does not hold back the value that is about
    // to be set.
    later(f);
    set(f, "parameter_mval", "40");
    // Update with initial off turns it on first; again stores the current value.
    paramwin_tool(f, 3);
    EXPECT_EQ(f->parameter_initial_enable, 1);
    paramwin_tool(f, 3);
    ASSERT_EQ(menu_enabled(f, "tool")[2], true);
    later(f);
    set(f, "parameter_mval", "70");
    EXPECT_NE(text(f, "parameter_mval").find("70"), std::string::npos) << text(f, "parameter_mval");
    later(f);
    // Item 2 restores the initial value, so the value goes back from 70 to 40 and matches the
    // initial cell.
    paramwin_tool(f, 2);
    EXPECT_EQ(text(f, "parameter_mval"), text(f, "parameter_initial"));
    EXPECT_NE(text(f, "parameter_mval").find("40"), std::string::npos) << text(f, "parameter_mval");
    // Out-of-range tool items are ignored.
    paramwin_tool(f, 7); // does nothing
    paramwin_select(f);  // the patcher is not shown: nothing opens
}

TEST_F(ParamWindowTest, OrderSortFollowsRecordOrderAndDirection)
{
    t_jpatcher *p = testers({param_tester_json("obj-1", typed("b", 0) + ",\"parameter_order\":2"),
                             param_tester_json("obj-2", typed("a", 0) + ",\"parameter_order\":1"),
                             param_tester_json("obj-3", typed("c", 0) + ",\"parameter_order\":1")});
    t_param_object *a = named(p, "a"), *b = named(p, "b"), *c = named(p, "c");
    ASSERT_TRUE(a && b && c);
    // Ascending order puts order 1 before order 2. Within the same order, names break the tie ("a"
    // before "c"), and false reverses the direction.
    EXPECT_LT(paramwin_compare(a, b, true), 0);
    EXPECT_LT(paramwin_compare(a, c, true), 0); // same order: by name
    EXPECT_GT(paramwin_compare(a, b, false), 0);
}

} // namespace
