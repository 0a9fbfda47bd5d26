// The inspector's rows: which attributes become rows, the names of inspected objects, the row
// record and its messages, and the box's answers about a row (texts, values, value editors,
// menus, colours, styles).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/formats/boxtext.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_box.h"
#include "jpatcherlib/components/jinspector_edit.h"
#include "jpatcherlib/components/jinspector_rows.h"
#include "jpatcherlib/components/jsingleinspector.h"
#include "jpatcherlib/components/jinspector_views.h"
#include "jpatcherlib/components/jinspector_controller.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/components/objectlist.h"
#include "core/kernel/dictionary.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatchline.h"
#include "core/shell/defaults.h"
#include "core/shell/jclue.h"
#include "jpatcherlib/graphics/fontpanel.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/jwind.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/test_kernel.h"
#include "tests/support/model/patcher_test_classes.h"

namespace jinspector_rows_test {

// Wraps gensym. The expectations compare symbols by pointer with EXPECT_EQ, so they rely on gensym
// handing back one pointer for each text: S("level") made in two places is the same symbol.
t_symbol *S(const char *s) { return gensym(s); }
// Converts a function of any signature to the kernel's method type through as_method. This lets
// probe_new, fontview_answer and record_lock keep their real parameter lists while class_new,
// class_addmethod and attribute_new accept them.
template <typename F> method M(F f) { return nox_kernel_internal::as_method(f); }

// A box-space class with "level" (long, label "Level") and "_x" (long); "rowprobe2" is the same
// record under another class name.
struct Probe {
    // Comes first so that a Probe pointer can be used as a t_object pointer by the kernel calls.
    t_object ob;
    // Its offset goes to class_obexoffset_set, which gives the class a slot for the object's extra
    // data; the per-object attributes the tests add with object_addattr_parse are kept there.
    void *obex;
    // Storage of the class attribute "level", reached through offsetof(Probe, level) in
    // attr_offset_new.
    t_atom_long level;
    // Storage of the class attribute "_x"; the field name differs from the attribute name, and the
    // rows only ever see "_x".
    t_atom_long hidden;
};

// Looks the class up by the name the constructor was called under, so one function builds both
// "rowprobe" and "rowprobe2". It returns null when no class of that name is in box space.
void *probe_new(t_symbol *s, long, t_atom *)
{
    t_noxclass *c = class_findbyname(_sym_box, s);
    return c ? object_alloc(c) : nullptr;
}

void probe_classes_init()
{
    // SetUp calls this before every test. The class_findbyname check skips a name already
    // registered, so each class is made once per process.
    for (const char *name : {"rowprobe", "rowprobe2"}) {
        if (class_findbyname(_sym_box, S(name)))
            continue;
        // sizeof(Probe) is the instance size, and atomtype_gimme makes the kernel pass the call as
        // (symbol, count, atoms), the shape probe_new takes.
        t_noxclass *c = class_new(name, M(probe_new), nullptr, sizeof(Probe), nullptr, atomtype_gimme, 0);
        class_obexoffset_set(c, offsetof(Probe, obex));
        class_addattr(c, attr_offset_new("level", _sym_long, 0, nullptr, nullptr, offsetof(Probe, level)));
        // The "label" annotation is what the name column shows ("Level"). "_x" gets none, so its
        // name column falls back to "_x" (see CellTexts).
        class_attr_addattr_format(c, S("level"), "label", _sym_symbol, 0, "s", S("Level"));
        class_addattr(c, attr_offset_new("_x", _sym_long, 0, nullptr, nullptr, offsetof(Probe, hidden)));
        class_register(_sym_box, c);
    }
}

// Copies the n symbols into a vector; the array itself still belongs to the caller, who frees it
// with sysmem_freeptr. With n 0 the range is empty, so a null v is never read.
std::vector<t_symbol *> names_of(long n, t_symbol **v) { return {v, v + n}; }

// Reads the "order" annotation of the row's attribute on the row's first object, so the row's list
// must hold at least one object. It gives 0 when the attribute or the annotation is missing, which
// puts an explicit 0 and no order in one group.
long annot_order(t_attreditor *r)
{
    t_object *a = object_attr_get(r->objects->objects[0], r->name);
    return a && object_attr_get(a, S("order")) ? static_cast<long>(object_attr_getlong(a, S("order"))) : 0;
}

// Each probe and list made by a test is recorded here and freed in TearDown, so the tests never
// free them themselves.
class InspectorRowsTest : public ::testing::Test
{
  protected:
    std::vector<t_object *> owned;
    std::vector<t_objectlist *> lists;
    // A heap record cleared to zero, so every flag, table and pointer starts null or 0 until a
    // test sets it.
    t_jinspector *insp = nullptr;

    void SetUp() override
    {
        // The patcher kernel is booted first; the inspector's classes and the probe classes are
        // registered after it.
        nox_test_boot_patcher();
        jinspector_initclass();
        probe_classes_init();
        // The rows need only the inspector's own fields; a cleared record stands for the box.
        insp = static_cast<t_jinspector *>(sysmem_newptrclear(sizeof(t_jinspector)));
        // These two colours are what jinspector_getcellcolor hands back: frgba (red 0.9) when
        // asked with 1 and brgba (red 1.0) when asked with 0, as MenusColoursAndStyles checks.
        insp->brgba = {1, 1, 1, 1};
        insp->frgba = {0.9, 0.9, 0.9, 1};
    }
    void TearDown() override
    {
        // The row table only exists once a row has been made, so it may still be null. Freeing it
        // also frees the rows it holds (RowRecordAndMessages shows a replaced row being freed by
        // the table), before the lists and objects the rows refer to.
        if (insp->rows)
            object_free(insp->rows);
        // Frees the category table that jinspector_collectcategories builds.
        jinspector_clearcategorytable(insp);
        sysmem_freeptr(insp);
        // The lists go before the objects their entries point at.
        for (t_objectlist *l : lists)
            object_free(l);
        for (t_object *o : owned)
            object_free(o);
    }
    // Builds the object through the box-space class registered in SetUp, with no arguments, so
    // probe_new runs. It records the object so TearDown frees it.
    t_object *probe(const char *cls = "rowprobe")
    {
        owned.push_back(static_cast<t_object *>(object_new_typed(_sym_box, S(cls), 0, nullptr)));
        return owned.back();
    }
    // An empty vector gives count 0 and possibly a null data pointer;
    // objectlist_getcommonboxattributes is called on such a list in
    // CommonAttributesCheckEveryObject.
    t_objectlist *list(std::vector<t_object *> v)
    {
        lists.push_back(objectlist_new(static_cast<long>(v.size()), v.data()));
        return lists.back();
    }
    // The row is also stored in insp->rows under its name. A second call with the same name
    // replaces and frees the earlier row, so a pointer from an earlier call must not be used after
    // that.
    t_attreditor *row(t_objectlist *l, const char *name) { return attreditor_new(insp, l, S(name), 1, 0); }
    std::string text(t_attreditor *r, const char *col, long size = 256)
    {
        // The buffer starts full of 'z' rather than zeros, so the returned text is only correct if
        // the call itself wrote a terminator within size. For "12345" with size 4 it must write
        // "123" and end it at index 3.
        std::vector<char> buf(size, 'z');
        jinspector_getcelltext(insp, S(col), r, buf.data(), size);
        return buf.data();
    }
    long length(t_attreditor *r, const char *col)
    {
        // The -1 start shows whether the call wrote a length at all.
        long n = -1;
        jinspector_getcelltextlength(insp, S(col), r, &n);
        return n;
    }
};

TEST_F(InspectorRowsTest, CommonAttributesCheckEveryObject)
{
    t_object *a = probe(), *b = probe();
    // Present on a only, so the two-object list must leave it out even though a has it.
    object_addattr_parse(a, "only_a", _sym_long, 0, "1");
    // marked unique on the first object alone: still no row
    object_addattr_parse(a, "uniq", _sym_long, 0, "1");
    object_attr_addattr_parse(a, S("uniq"), "unique", _sym_long, 0, "1");
    // b's "uniq" carries no unique mark; the single mark on a is enough to drop it from the common
    // names.
    object_addattr_parse(b, "uniq", _sym_long, 0, "1");
    // invisible on the second object only
    object_addattr_parse(a, "seen", _sym_long, 0, "1");
    object_addattr_parse(b, "seen", _sym_long, 0, "1");
    // Invisible on b alone still removes "seen" from the common names: every object is checked,
    // not only the first.
    object_attr_addattr_parse(b, S("seen"), "invisible", _sym_long, 0, "1");

    long n = 0;
    t_symbol **names = nullptr;
    // The callee allocates the names array and the caller frees it, as the sysmem_freeptr calls
    // that follow show.
    ASSERT_EQ(objectlist_getcommonboxattributes(list({a, b}), &n, &names), NOX_ERR_NONE);
    std::vector<t_symbol *> got = names_of(n, names);
    sysmem_freeptr(names);
    EXPECT_NE(std::find(got.begin(), got.end(), S("level")), got.end());
    // Class attributes shared by both objects appear, "_x" included despite its leading
    // underscore.
    EXPECT_NE(std::find(got.begin(), got.end(), S("_x")), got.end());
    for (const char *absent : {"only_a", "uniq", "seen"})
        EXPECT_EQ(std::find(got.begin(), got.end(), S(absent)), got.end()) << absent;

    // one object: its inspectable names, unique ones left out as well
    ASSERT_EQ(objectlist_getcommonboxattributes(list({a}), &n, &names), NOX_ERR_NONE);
    got = names_of(n, names);
    sysmem_freeptr(names);
    EXPECT_NE(std::find(got.begin(), got.end(), S("only_a")), got.end());
    EXPECT_EQ(std::find(got.begin(), got.end(), S("uniq")), got.end());

    // inner objects: only for one class
    ASSERT_EQ(objectlist_getcommonobjattributes(list({a, probe("rowprobe2")}), &n, &names), NOX_ERR_NONE);
    EXPECT_EQ(n, 0);
    // With one class the names are taken from the first object, so "only_a" appears here although
    // b lacks it, unlike the box-attribute call above.
    ASSERT_EQ(objectlist_getcommonobjattributes(list({a, b}), &n, &names), NOX_ERR_NONE);
    got = names_of(n, names);
    sysmem_freeptr(names);
    EXPECT_NE(std::find(got.begin(), got.end(), S("only_a")), got.end()); // the first object's names
    // An empty list succeeds with count 0 and no array, so there is nothing to free.
    ASSERT_EQ(objectlist_getcommonboxattributes(list({}), &n, &names), NOX_ERR_NONE);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, nullptr);
}

TEST_F(InspectorRowsTest, NamesAndDecomma)
{
    t_object *a = probe(), *b = probe(), *c = probe("rowprobe2");
    // A single object's name is its class name; a list gives that name only when every class
    // matches, and "multiple objects" when the classes differ.
    EXPECT_EQ(jinspector_classname(a), S("rowprobe"));
    EXPECT_EQ(objectlist_objectname(list({a, b})), S("rowprobe"));
    EXPECT_EQ(objectlist_objectname(list({a, c})), S("multiple objects"));

    t_atom in[3], out;
    atom_setlong(in, 7);
    // With one atom the value passes through with its type kept: long 7 stays long 7.
    jinspector_decomma(1, in, &out);
    EXPECT_EQ(atom_getlong(&out), 7);
    atom_setsym(in + 1, S("b"));
    atom_setfloat(in + 2, 0.5);
    // Several atoms are joined into one symbol with spaces: long 7, symbol b and float 0.5 give "7
    // b 0.5".
    jinspector_decomma(3, in, &out);
    EXPECT_EQ(atom_getsym(&out), S("7 b 0.5"));
    // No atoms at all give the empty symbol _sym_nothing, with the input pointer left unread.
    jinspector_decomma(0, nullptr, &out);
    EXPECT_EQ(atom_getsym(&out), _sym_nothing);
}

TEST_F(InspectorRowsTest, RowRecordAndMessages)
{
    t_object *a = probe(), *b = probe();
    object_attr_setlong(a, S("level"), 3);
    t_attreditor *one = row(list({a}), "level");
    ASSERT_NE(one, nullptr);
    // A one-object row stores the value it was made with (3), and attreditor_changed compares the
    // live value with it: 4 counts as changed, and going back to 3 counts as unchanged again.
    EXPECT_EQ(one->revertcount, 1);
    EXPECT_EQ(attreditor_changed(one), 0);
    object_attr_setlong(a, S("level"), 4);
    EXPECT_EQ(attreditor_changed(one), 1);
    object_attr_setlong(a, S("level"), 3);
    EXPECT_EQ(attreditor_changed(one), 0);

    t_attreditor *two = row(list({a, b}), "_x");
    // With two objects no value is stored, so attreditor_changed stays 0 whatever the values do.
    EXPECT_EQ(two->revertcount, 0); // only one-object rows remember a value
    EXPECT_EQ(attreditor_changed(two), 0);
    // Without a "category" annotation a row's category is the class name. The annotation is read
    // when asked, so adding it after the row was made still changes "level" to "Behavior".
    EXPECT_EQ(attreditor_category(two), S("rowprobe"));
    object_attr_addattr_format(a, S("level"), "category", _sym_symbol, 0, "s", S("Behavior"));
    EXPECT_EQ(attreditor_category(one), S("Behavior"));
    t_attreditor *mixed = row(list({a, probe("rowprobe2")}), "_x");
    // Objects of different classes have no common class name, so the row goes under
    // "Uncategorized".
    EXPECT_EQ(attreditor_category(mixed), S("Uncategorized"));

    // the category table holds each category once, unmarked
    jinspector_collectcategories(insp);
    long marked = -1;
    // Answers 1 when the category is in the table and writes its mark, 0 when it is absent (as for
    // "Other").
    EXPECT_EQ(jinspector_category_marked(insp, S("Behavior"), &marked), 1);
    EXPECT_EQ(marked, 0);
    EXPECT_EQ(jinspector_category_marked(insp, S("Uncategorized"), &marked), 1);
    EXPECT_EQ(jinspector_category_marked(insp, S("Other"), &marked), 0);
    jinspector_collectcategories(insp); // again: nothing doubled, nothing leaked

    // answered as the drag services ask: no argument, the method's result
    EXPECT_EQ(object_method(&one->ob, S("getname")), S("level"));
    EXPECT_EQ(object_method(&one->ob, S("getmsgname")), S("level"));
    object_attr_addattr_format(a, S("level"), "msgattrname", _sym_symbol, 0, "s", S("setlevel"));
    EXPECT_EQ(object_method(&one->ob, S("getmsgname")), S("setlevel"));
    // A probe box gives null. AnObjectBoxsBoxAttributeIsSentWithSendbox shows the answer 1 for an
    // object box.
    EXPECT_EQ(object_method(&one->ob, S("sendboxattr")), nullptr); // not an object box
    t_object *first = nullptr;
    // Answers through the pointer argument: the first object of the row's list, a here.
    object_method(&two->ob, S("getfirstobject"), &first);
    EXPECT_EQ(first, a);
    EXPECT_EQ(attreditor_candrag(one), 1);

    // varname is basic; the row table holds one row per name
    object_addattr_parse(a, "varname", _sym_symbol, 0, "v");
    // A "varname" row is basic as soon as it is made, while the "level" row made earlier is not.
    EXPECT_EQ(row(list({a}), "varname")->basic, 1);
    EXPECT_EQ(one->basic, 0);
    t_object *stored = nullptr;
    ASSERT_EQ(hashtab_lookup(insp->rows, S("level"), &stored), NOX_ERR_NONE);
    EXPECT_EQ(stored, &one->ob);
    // After this call the row in "one" has been freed by the table, so "one" must not be used
    // again in this test.
    t_attreditor *again = row(list({a}), "level"); // replaces (and frees) the first
    ASSERT_EQ(hashtab_lookup(insp->rows, S("level"), &stored), NOX_ERR_NONE);
    EXPECT_EQ(stored, &again->ob);
}

TEST_F(InspectorRowsTest, CellTexts)
{
    t_object *a = probe();
    object_attr_setlong(a, S("level"), 12345);
    t_attreditor *level = row(list({a}), "level"), *hidden = row(list({a}), "_x");
    EXPECT_EQ(text(level, "name"), "Level");
    // The name column shows the label and the value column the value's text. The attrname column
    // shows the attribute name for "level" and "(hidden)" for "_x"; any other column gives an
    // empty string.
    EXPECT_EQ(text(level, "value"), "12345");
    EXPECT_EQ(text(level, "value", 4), "123"); // cut to size - 1
    EXPECT_EQ(text(level, "attrname"), "level");
    EXPECT_EQ(text(hidden, "attrname"), "(hidden)");
    EXPECT_EQ(text(hidden, "name"), "_x");
    EXPECT_EQ(text(level, "other"), "");
    // The length matches the full text, here the five characters of "12345".
    EXPECT_EQ(length(level, "value"), 5);

    object_attr_freeze(a, S("level"), 1);
    // Freezing adds the frozen value in braces to the name: "Level" (5) plus " {" and "}" (3) plus
    // "12345" (5) gives 13.
    EXPECT_EQ(text(level, "name"), "Level {12345}");
    EXPECT_EQ(length(level, "name"), 5 + 5 + 3);

    t_atom v[4];
    long n = 4;
    // n goes in as the room in v and comes back as the count written. The name column gives the
    // label as a symbol, the value column the long itself, and an unknown column writes none.
    jinspector_getcellvalue(insp, S("name"), level, &n, v);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getsym(v), S("Level"));
    n = 4;
    jinspector_getcellvalue(insp, S("value"), level, &n, v);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getlong(v), 12345);
    n = 4;
    jinspector_getcellvalue(insp, S("tool"), level, &n, v);
    EXPECT_EQ(n, 0);
}

TEST_F(InspectorRowsTest, ValueEditorKinds)
{
    // One row of the table: attribute type, "style" annotation, an optional long annotation set to
    // 1, and the editor kind and option bits expected from jinspector_value_rowcomponent.
    struct Case {
        const char *type;
        const char *style;  // null: none
        const char *extra;  // a long annotation set to 1, or null
        long kind, options;
    };
    const Case cases[] = {
        {"char", "rgba", nullptr, 4, 0},
        {"char", "onoff", nullptr, 1, 0},
        {"long", "enum", nullptr, 5, 8},
        {"long", "enumindex", nullptr, 5, 9},
        {"symbol", "font", nullptr, 5, 10},
        {"symbol", "font", "nofontpanel", 5, 10 + 0x10},
        {"symbol", "font", "clearitem", 5, 10 + 0x20},
        {"float64", "fontsize", nullptr, 2, 0x800},
        {"symbol", "text_onesymbol", nullptr, 2, 1},
        {"symbol", "file", nullptr, 2, 25},
        {"symbol", "filefolder", nullptr, 2, 25},
        {"symbol", "text_large", nullptr, 2, 72},
        {"symbol", "text_large_stringobject", nullptr, 2, 0x4448},
        {"symbol", "time", nullptr, 2, 0x80},
        {"symbol", "filtertext", nullptr, 2, 0x2000},
        {"long", nullptr, nullptr, 2, 0x200},
        {"float64", nullptr, nullptr, 2, 0x100},
        {"symbol", nullptr, nullptr, 2, 0},
        {"long", "enum", "disabled", 5, 8 + 0x1000},
    };
    t_object *o = probe();
    int i = 0;
    for (const Case &k : cases) {
        // Each case gets its own attribute a0, a1, ... on the one probe, so no annotation from an
        // earlier case carries over.
        std::string name = "a" + std::to_string(i++);
        SCOPED_TRACE(name + " " + (k.style ? k.style : k.type));
        object_addattr_parse(o, name.c_str(), S(k.type), 0, "0");
        if (k.style)
            object_attr_addattr_format(o, S(name.c_str()), "style", _sym_symbol, 0, "s", S(k.style));
        if (k.extra)
            object_attr_addattr_parse(o, S(name.c_str()), k.extra, _sym_long, 0, "1");
        t_attreditor *r = row(list({o}), name.c_str());
        long kind = -1, options = 0;
        jinspector_value_rowcomponent(insp, S("value"), r, &kind, &options);
        EXPECT_EQ(kind, k.kind);
        EXPECT_EQ(options, k.options);
        // For styles starting with "file" the editor query also records the style in the row.
        // FileTypesAndUnitsOfValueCells depends on that, because its file types appear only after
        // this query.
        if (k.style && std::string(k.style).find("file") == 0) {
            EXPECT_EQ(r->fileeditortype, S(k.style)); // remembered for the file types
        }
    }
    // the user cannot set it: none, or text for an instance attribute
    object_addattr_parse(o, "ro", _sym_long, 512, "0");
    object_addattr_parse(o, "ro_inst", _sym_long, 512, "0");
    object_attr_addattr_parse(o, S("ro_inst"), "instanceattr", _sym_long, 0, "1");
    for (auto [name, want] : {std::pair<const char *, long>{"ro", 0}, {"ro_inst", 2}}) {
        long kind = -1, options = 0;
        jinspector_value_rowcomponent(insp, S("value"), row(list({o}), name), &kind, &options);
        EXPECT_EQ(kind, want) << name;
        // The name column is asked about a freshly made row, which replaces the one used in the
        // line above.
        jinspector_name_rowcomponent(insp, S("name"), row(list({o}), name), &kind, &options);
        EXPECT_EQ(kind, want) << name; // an instance attribute's name is editable text
    }
}

TEST_F(InspectorRowsTest, MenusColoursAndStyles)
{
    t_object *o = probe();
    object_addattr_parse(o, "mode", _sym_symbol, 0, "c");
    object_attr_addattr_format(o, S("mode"), "style", _sym_symbol, 0, "s", S("enum"));
    // The value "c" is the third of a b c d, so the menu's current item is 2. For "index" the long
    // value 4 picks the fifth of five items.
    object_attr_addattr_parse(o, S("mode"), "enumvals", _sym_atom, 0, "a b c d");
    object_addattr_parse(o, "index", _sym_long, 0, "4");
    object_attr_addattr_format(o, S("index"), "style", _sym_symbol, 0, "s", S("enumindex"));
    object_attr_addattr_parse(o, S("index"), "enumvals", _sym_atom, 0, "a b c d e");
    object_addattr_parse(o, "words", _sym_symbol, 0, "x");

    struct Case {
        const char *name;
        long count, current;
    };
    // "words" has no enum style, so its menu is empty and the current index is -1.
    for (const Case &k : {Case{"mode", 4, 2}, Case{"index", 5, 4}, Case{"words", 0, -1}}) {
        t_atom items[8];
        long n = 8, current = 99;
        // A non-null start value shows that the call writes null to the enabled pointer, meaning
        // no per-item enable list is handed back.
        char *enabled = reinterpret_cast<char *>(1);
        jinspector_getcellmenu(insp, S("value"), row(list({o}), k.name), &n, items, &enabled, &current);
        EXPECT_EQ(n, k.count) << k.name;
        EXPECT_EQ(current, k.current) << k.name;
        EXPECT_EQ(enabled, nullptr) << k.name;
    }
    t_atom items[2];
    long n = 2, current = 0;
    // The room given is 2, so only two of the four values come back. A null enabled pointer is
    // accepted.
    jinspector_getcellmenu(insp, S("value"), row(list({o}), "mode"), &n, items, nullptr, &current);
    EXPECT_EQ(n, 2); // cut to the room given

    t_attreditor *r = row(list({o}), "words");
    t_jrgba c{};
    // As set up in SetUp, asking with 1 gives frgba (0.9) and asking with 0 gives brgba (1.0).
    jinspector_getcellcolor(insp, S("value"), r, 1, &c);
    EXPECT_DOUBLE_EQ(c.red, 0.9);
    jinspector_getcellcolor(insp, S("name"), r, 0, &c);
    EXPECT_DOUBLE_EQ(c.red, 1.0);

    c = {0, 0, 0, 1};
    // An attribute that is neither frozen nor disabled leaves the preset colour untouched.
    jinspector_name_textcolor(insp, S("name"), r, &c);
    EXPECT_DOUBLE_EQ(c.red, 0.0); // left as preset
    object_attr_freeze(o, S("words"), 1);
    jinspector_name_textcolor(insp, S("name"), r, &c);
    // Freezing writes a fixed colour whose channels are 57, 93 and 157 out of 255.
    EXPECT_NEAR(c.red * 255, 57, 1e-9);
    EXPECT_NEAR(c.green * 255, 93, 1e-9);
    EXPECT_NEAR(c.blue * 255, 157, 1e-9);
    object_attr_addattr_parse(o, S("words"), "disabled", _sym_long, 0, "1");
    jinspector_name_textcolor(insp, S("name"), r, &c);
    EXPECT_DOUBLE_EQ(c.red, 0.6); // disabled wins over frozen

    // showsaveable: an unsaved, unfrozen attribute gets style 2
    t_attreditor *level = row(list({o}), "level");
    long style = 0, second = 0;
    jinspector_name_textstyle(insp, S("name"), level, &style, &second);
    EXPECT_EQ(style, 0);
    insp->showsaveable = 1;
    jinspector_name_textstyle(insp, S("name"), level, &style, &second);
    EXPECT_EQ(style, 2);

    // While attrvisible is 0 both the attrname and name columns get indent 1. Once it is set, the
    // name column drops to 0.
    EXPECT_EQ(jinspector_getcellindentlevel(insp, S("attrname")), 1);
    EXPECT_EQ(jinspector_getcellindentlevel(insp, S("name")), 1);
    insp->attrvisible = 1;
    EXPECT_EQ(jinspector_getcellindentlevel(insp, S("name")), 0);
    t_symbol *cls = nullptr, *name = nullptr;
    long flag = 0;
    // The header clue names the class "inspector" and the entry "nameheader", with the flag set to
    // 1.
    jinspector_columnheaderclue(insp, S("name"), &cls, &name, &flag);
    EXPECT_EQ(cls, S("inspector"));
    EXPECT_EQ(name, S("nameheader"));
    EXPECT_EQ(flag, 1);
}

TEST_F(InspectorRowsTest, RowOrderAndBasicChoice)
{
    t_object *o = probe();
    // orders 2, 0, -1, 1, -2 sort ascending as 1, 2, 0, -1, -2
    const long orders[] = {2, 0, -1, 1, -2};
    std::vector<t_attreditor *> rows;
    for (long i = 0; i < 5; i++) {
        std::string name = "o" + std::to_string(i);
        object_addattr_parse(o, name.c_str(), _sym_long, 0, "0");
        // An order of 0 adds no annotation, so o1 shows how a row without an order sorts.
        if (orders[i])
            object_attr_addattr_parse(o, S(name.c_str()), "order", _sym_long, 0, std::to_string(orders[i]).c_str());
        rows.push_back(row(list({o}), name.c_str()));
    }
    std::vector<t_attreditor *> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](t_attreditor *a, t_attreditor *b) { return attreditor_sort(a, b) && !attreditor_sort(b, a); });
    std::vector<std::string> got;
    for (t_attreditor *r : sorted)
        got.push_back(r->name->name);
    EXPECT_EQ(got, (std::vector<std::string>{"o3", "o0", "o1", "o2", "o4"}));
    // without orders: by label, a row goes with an equal one
    t_attreditor *level = row(list({o}), "level"), *x = row(list({o}), "_x");
    // The labels are compared byte by byte: 'L' (0x4C) comes before '_' (0x5F), so "Level" sorts
    // ahead of "_x".
    EXPECT_EQ(attreditor_sort(level, x), 1); // byte-wise: "Level" before "_x"
    EXPECT_EQ(attreditor_sort(x, level), 0);
    EXPECT_EQ(attreditor_sort(level, level), 1);

    // a descending column sort inverts the order while it runs; once the data view has cleared its
    // record the order is ascending again
    t_jcolumn column{};
    column.name = S("name");
    // The record names the "name" column and the box. jinspector_sortdata keeps a pointer to it
    // rather than a copy: clearing the local record below turns the order back to ascending
    // without any further call.
    t_jdv_sortrec rec = {&column, 0, &insp->box.b_ob, nullptr};
    jinspector_sortdata(insp, S("name"), &rec);
    EXPECT_EQ(attreditor_sort(level, x), 0);
    EXPECT_EQ(attreditor_sort(x, level), 1);
    rec = {nullptr, 0, nullptr, nullptr};
    EXPECT_EQ(attreditor_sort(level, x), 1);
    EXPECT_EQ(attreditor_sort(x, level), 0);
    // Passing null detaches the record before the local one goes out of scope.
    jinspector_sortdata(insp, S("name"), nullptr);
}

TEST_F(InspectorRowsTest, BasicRowsChosenOnce)
{
    // six own attributes, none basic: the first five by name become basic
    t_object *o = probe();
    for (const char *n : {"a1", "a2", "a3", "a4"})
        object_addattr_parse(o, n, _sym_long, 0, "0");
    t_objectlist *l = list({o});
    // The rows are level, _x, a1, a2, a3 and a4; all are the probe's own, and none is basic.
    for (const char *n : {"level", "_x", "a1", "a2", "a3", "a4"})
        row(l, n);
    // Sorted by attribute name byte-wise, "_x" and a1 to a4 come before "level", because '_' and
    // 'a' precede 'l'. So "level" is the one of the six left out.
    jinspector_analyzeattributes(insp);
    for (const char *n : {"_x", "a1", "a2", "a3", "a4"}) {
        t_object *r = nullptr;
        ASSERT_EQ(hashtab_lookup(insp->rows, S(n), &r), NOX_ERR_NONE);
        EXPECT_EQ(reinterpret_cast<t_attreditor *>(r)->basic, 1) << n;
    }
    t_object *r = nullptr;
    ASSERT_EQ(hashtab_lookup(insp->rows, S("level"), &r), NOX_ERR_NONE);
    EXPECT_EQ(reinterpret_cast<t_attreditor *>(r)->basic, 0);

    // three basic rows already: nothing more becomes basic
    object_free(insp->rows);
    insp->rows = nullptr;
    for (const char *n : {"a1", "a2", "a3"})
        object_attr_addattr_parse(o, S(n), "basic", _sym_long, 0, "1");
    for (const char *n : {"level", "_x", "a1", "a2", "a3", "a4"})
        row(l, n);
    jinspector_analyzeattributes(insp);
    ASSERT_EQ(hashtab_lookup(insp->rows, S("a4"), &r), NOX_ERR_NONE);
    EXPECT_EQ(reinterpret_cast<t_attreditor *>(r)->basic, 0);

    // at most two own attributes: the common box attributes become basic as well
    object_free(insp->rows);
    insp->rows = nullptr;
    t_object *q = probe();
    // These two are marked "jboxattr", which makes them common box attributes; of the rows made,
    // only "level" is then an own attribute of q.
    for (const char *n : {"color", "hint"}) {
        object_addattr_parse(q, n, _sym_long, 0, "0");
        object_attr_addattr_parse(q, S(n), "jboxattr", _sym_long, 0, "1");
    }
    t_objectlist *ql = list({q});
    t_attreditor *level = row(ql, "level"), *color = row(ql, "color"), *hint = row(ql, "hint");
    jinspector_analyzeattributes(insp);
    // With one own attribute, "level" becomes basic and so does "color", while "hint" stays
    // non-basic.
    EXPECT_EQ(level->basic, 1);
    EXPECT_EQ(color->basic, 1);
    EXPECT_EQ(hint->basic, 0);
}

TEST_F(InspectorRowsTest, ARowReplacedUnderItsNameLeavesTheDataView)
{
    t_jdataview *dv = jdataview_new();
    // Pointing the inspector at the view is what lets the table drop a replaced row from it.
    insp->dv = &dv->ob;
    t_object *o = probe();
    t_attreditor *first = row(list({o}), "level");
    jdataview_addrow(dv, first);
    ASSERT_EQ(jdataview_getnumrows(dv), 1);
    t_attreditor *second = row(list({o}), "level"); // the table frees the first row
    // Replacing the row under its name removes the freed row from the view, so the view holds no
    // pointer to freed memory.
    EXPECT_EQ(jdataview_getnumrows(dv), 0);
    jdataview_addrow(dv, second);
    EXPECT_EQ(jdataview_getnumrows(dv), 1);
    char buf[32] = "";
    // The view has no columns, so it asks the inspector nothing and buf stays empty.
    jdataview_getcelltext(dv, S("name"), second, buf, sizeof(buf)); // no column: nothing asked
    // The view is freed and then the inspector's pointer to it cleared, so TearDown's freeing of
    // the rows cannot reach a freed view.
    object_free(dv);
    insp->dv = nullptr;
}

// An inspector box over two boxes of a patcher: a row per common attribute, in the data view,
// sorted by Setting; following the boxes' changes and their freeing.
TEST_F(InspectorRowsTest, ViewTestsCluesAndIcons)
{
    t_object *o = probe();
    object_addattr_parse(o, "varname", _sym_symbol, 0, "v");
    object_attr_addattr_parse(o, S("varname"), "jboxattr", _sym_long, 0, "1");
    object_addattr_parse(o, "bgcolor", _sym_float64, 0, "0 0 0 1");
    object_attr_addattr_format(o, S("bgcolor"), "style", _sym_symbol, 0, "s", S("rgba"));
    object_attr_addattr_parse(o, S("bgcolor"), "jboxattr", _sym_long, 0, "1");
    // The rows are "varname" (a box attribute), "bgcolor" (a box attribute with style rgba) and
    // "level" (neither).
    t_attreditor *varname = row(list({o}), "varname"), *bg = row(list({o}), "bgcolor"), *level = row(list({o}), "level");
    struct Case {
        t_attreditor *r;
        long basic, common, color;
    };
    // the owners' common-tab filters are called by the views with (object, attribute object)
    void *controllerfn = nullptr, *singlefn = nullptr;
    // Given a null owner, each call writes a function pointer. The controller's filter agrees with
    // jinspector_common_filter and the single inspector's with jinspector_color_filter, as the
    // loop checks.
    inspectorcontroller_getcommontabfiltermethod(nullptr, &controllerfn);
    singleinspector_getcommontabfiltermethod(nullptr, &singlefn);
    ASSERT_NE(controllerfn, nullptr);
    ASSERT_NE(singlefn, nullptr);
    auto *controllerfilter = reinterpret_cast<t_jinspector_commonfilter>(controllerfn);
    auto *singlefilter = reinterpret_cast<t_jinspector_commonfilter>(singlefn);
    // Expected results: varname is only basic, bgcolor is common and a colour, and level is none
    // of the three.
    for (const Case &k : {Case{varname, 1, 0, 0}, Case{bg, 0, 1, 1}, Case{level, 0, 0, 0}}) {
        EXPECT_EQ(jinspector_basic_filter(k.r), k.basic) << k.r->name->name;
        EXPECT_EQ(jinspector_common_filter(k.r), k.common) << k.r->name->name;
        EXPECT_EQ(jinspector_color_filter(k.r), k.color) << k.r->name->name;
        t_object *attr = object_attr_get(o, k.r->name);
        ASSERT_NE(attr, nullptr) << k.r->name->name;
        EXPECT_EQ(controllerfilter(o, attr), k.common) << k.r->name->name;
        EXPECT_EQ(singlefilter(o, attr), k.color) << k.r->name->name;
    }

    // the data view's arguments: two texts and two one-byte flags, each flag beside a guard byte
    char *label = nullptr, *text = nullptr;
    // Each flag byte is -1 before the call, and each is followed by a guard byte 'g'. The guards
    // staying 'g' shows the clue writes exactly one byte per flag.
    char flags[4] = {-1, 'g', -1, 'g'};
    // By default the label is the attribute's label and the text is the fixed "No reference
    // description available", with both flags 0.
    jinspector_cell_clue(insp, S("value"), level, &label, &text, flags, flags + 2);
    EXPECT_STREQ(label, "Level");
    EXPECT_STREQ(text, "No reference description available");
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(flags[1], 'g');
    EXPECT_EQ(flags[3], 'g');
    // With cluelookupattr set, the label becomes the clueclass name and the text the attribute
    // name, and the first flag becomes 1.
    insp->cluelookupattr = 1;
    insp->clueclass = S("inspector");
    jinspector_cell_clue(insp, S("value"), level, &label, &text, flags, flags + 2);
    EXPECT_STREQ(label, "inspector");
    EXPECT_STREQ(text, "level");
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 'g');

    // an icon asked twice is rendered once; a missing or unreadable file gives none
    const std::string dir = ::testing::TempDir();
    const std::string icon = dir + "inspector_rows_icon.svg", bad = dir + "inspector_rows_bad.svg";
    std::ofstream(icon) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"8\">"
                           "<rect width=\"12\" height=\"8\" fill=\"red\"/></svg>";
    std::ofstream(bad) << "not svg at all";
    // The surface is cached by path, so asking again gives the same pointer. A path with no file,
    // or a file that is not SVG, gives null.
    t_jsurface *first = jinspector_svgicon_getcached(icon.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(jinspector_svgicon_getcached(icon.c_str()), first);
    EXPECT_EQ(jinspector_svgicon_getcached((dir + "no_such_icon.svg").c_str()), nullptr);
    EXPECT_EQ(jinspector_svgicon_getcached(bad.c_str()), nullptr);
    std::remove(icon.c_str());
    std::remove(bad.c_str());
}

TEST_F(InspectorRowsTest, FileTypesAndUnitsOfValueCells)
{
    t_object *o = probe();
    object_addattr_parse(o, "folder", _sym_symbol, 0, "x");
    object_attr_addattr_format(o, S("folder"), "style", _sym_symbol, 0, "s", S("filefolder"));
    object_attr_addattr_parse(o, S("level"), "units", _sym_atom, 0, "ms hz");
    t_attreditor *folder = row(list({o}), "folder"), *level = row(list({o}), "level");
    long count = -1;
    uint32_t *types = nullptr;
    char flag = 0;
    // Until the row's editor has been asked for, the row has no file style recorded, so there are
    // no types.
    jinspector_getcellfiletypes(insp, S("value"), folder, &count, &types, &flag);
    EXPECT_EQ(count, 0); // the style is known once the row's editor was asked for
    long kind = 0, options = 0;
    jinspector_value_rowcomponent(insp, S("value"), folder, &kind, &options);
    jinspector_getcellfiletypes(insp, S("value"), folder, &count, &types, &flag);
    // After the editor query the row's "filefolder" style gives one type and sets the flag to 1;
    // the test then frees the array.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(types[0], 0x666f6c64u);
    EXPECT_EQ(flag, 1);
    sysmem_freeptr(types);

    t_atom *units = nullptr;
    // The "units" annotation "ms hz" gives two symbols for the value column, in order. The name
    // column gives none and writes null.
    jinspector_getcellunitsyms(insp, S("value"), level, &count, &units);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(atom_getsym(units + 1), S("hz"));
    sysmem_freeptr(units);
    jinspector_getcellunitsyms(insp, S("name"), level, &count, &units);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(units, nullptr);
}

// Runs against real inspector boxes in a patcher made for each test, on top of the row fixture's
// set-up.
class InspectorBoxTest : public InspectorRowsTest
{
  protected:
    t_jpatcher *p = nullptr;
    void SetUp() override
    {
        InspectorRowsTest::SetUp();
        // The patcher view class is set up before the patcher is made.
        nox_test_patcherview_init();
        p = nox_test_patcher_new();
    }
    void TearDown() override
    {
        // The patcher is freed before the row fixture's TearDown frees its probes, lists and
        // record.
        object_free(p);
        InspectorRowsTest::TearDown();
    }
    // Passes each object pointer as a long in the "inspectees" entry of a dictionary and builds an
    // inspector box from it. With no objects the entry is left out, and no box is made (see
    // RowsForTheCommonAttributesSortedBySetting). The dictionary is freed once the box exists.
    t_jinspector *inspector(std::vector<t_object *> objects)
    {
        t_dictionary *d = dictionary_new();
        std::vector<t_atom> av(objects.size());
        for (size_t i = 0; i < objects.size(); i++)
            atom_setlong(&av[i], reinterpret_cast<t_atom_long>(objects[i]));
        if (!objects.empty())
            dictionary_appendatoms(d, S("inspectees"), static_cast<long>(av.size()), av.data());
        t_jinspector *x = reinterpret_cast<t_jinspector *>(nox_test_box_fromdictionary(p, "inspector", d));
        object_free(d);
        return x;
    }
    // A test box with a long attribute "mood" of the given value.
    t_object *mood_box(const char *value)
    {
        // Makes a "testuibox" box with no text, then gives it a per-object long attribute "mood"
        // parsed from value.
        t_object *o = &nox_test_box_new(p, "testuibox", "")->b_ob;
        object_addattr_parse(o, "mood", _sym_long, 0, value);
        return o;
    }
    // Gives null when the box's table has no row of that name.
    static t_attreditor *row_in(t_jinspector *x, const char *name)
    {
        t_object *r = nullptr;
        return hashtab_lookup(x->rows, S(name), &r) == NOX_ERR_NONE ? reinterpret_cast<t_attreditor *>(r) : nullptr;
    }
};

// An inspector box read from a file names its objects by number: numbers naming no object are left
// out, and the box inspects what remains.
TEST_F(InspectorBoxTest, ForgedObjectNumbersAreLeftOut)
{
    t_object *a = &nox_test_box_new(p, "testuibox", "")->b_ob;
    // The first two numbers are not objects, so the box keeps only a, and its clients list has one
    // entry.
    t_jinspector *x = inspector({reinterpret_cast<t_object *>(0x10000), reinterpret_cast<t_object *>(12345), a});
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->clients, nullptr);
    EXPECT_EQ(x->clients->count, 1);
    EXPECT_EQ(x->clients->objects[0], a);
    // A box whose only number names no object is still made, but with no rows in its view.
    t_jinspector *none = inspector({reinterpret_cast<t_object *>(0x10000)});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(jdataview_getnumrows(reinterpret_cast<t_jdataview *>(none->dv)), 0);
}

TEST_F(InspectorBoxTest, RowsForTheCommonAttributesSortedBySetting)
{
    EXPECT_EQ(inspector({}), nullptr); // no inspectees: no box
    t_object *a = &nox_test_box_new(p, "testuibox", "")->b_ob;
    t_object *b = &nox_test_box_new(p, "testuibox", "")->b_ob;
    t_jinspector *x = inspector({a, b});
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->dv, nullptr);
    t_jdataview *dv = reinterpret_cast<t_jdataview *>(x->dv);
    long n = 0;
    t_symbol **names = nullptr;
    // Counts the common box attributes of the box's own clients, so it can be compared with the
    // view's row count.
    objectlist_getcommonboxattributes(x->clients, &n, &names);
    sysmem_freeptr(names);
    ASSERT_GT(n, 0);
    EXPECT_EQ(jdataview_getnumrows(dv), n);
    // the columns: Attribute hidden, Setting and Value shown
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(dv, S("attrname"))), 0);
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(dv, S("name"))), 1);
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(dv, S("value"))), 1);
    // sorted by Setting (rows without order by label)
    std::vector<std::string> labels;
    for (long i = 0; i < n; i++) {
        auto *r = static_cast<t_attreditor *>(jdataview_id2row(dv, nullptr, i));
        ASSERT_NE(r, nullptr);
        // Only rows without an order annotation are compared, since ordered rows sort by their
        // order rather than by label.
        if (!annot_order(r))
            labels.push_back(text(r, "name"));
    }
    EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end()));
    t_object *rect = nullptr;
    ASSERT_EQ(hashtab_lookup(x->rows, S("patching_rect"), &rect), NOX_ERR_NONE);
    // The row shares the box's clients list rather than holding a copy, and is marked as a box
    // attribute.
    EXPECT_EQ(reinterpret_cast<t_attreditor *>(rect)->objects, x->clients);
    EXPECT_EQ(reinterpret_cast<t_attreditor *>(rect)->boxattr, 1);

    // the Attribute column on and off, kept as the preference
    jinspector_showattrnames(x, 1);
    EXPECT_EQ(jinspector_attrnamesvisible(x), 1);
    EXPECT_EQ(jinspector_getshowattrs(), 1);
    jinspector_showattrnames(x, 0);
    EXPECT_EQ(jinspector_attrnamesvisible(x), 0);
    EXPECT_EQ(jinspector_getshowattrs(), 0);
    // Index 0 names the Basic view, and index 1 has no name while no controller is set. Index 3
    // gives the "All" text shown, and index 4 is past the names.
    EXPECT_EQ(jinspector_viewname(x, 0), S("Basic"));
    EXPECT_EQ(jinspector_viewname(x, 1), _sym_nothing); // no controller
    EXPECT_EQ(jinspector_viewname(x, 3), S("All \xE2\x96\xBC"));
    EXPECT_EQ(jinspector_viewname(x, 4), _sym_nothing);

    // an inspected box freed: the view is emptied and the box forgotten
    object_free(b);
    EXPECT_EQ(jdataview_getnumrows(dv), 0);
    EXPECT_EQ(x->clients->count, 1);
    object_free(&x->box.b_ob);
    object_free(a);
}

TEST_F(InspectorBoxTest, AValueChangeIsOneUndoStepForAllBoxes)
{
    t_object *a = &nox_test_box_new(p, "testuibox", "")->b_ob;
    t_object *b = &nox_test_box_new(p, "testuibox", "")->b_ob;
    for (t_object *o : {a, b})
        object_addattr_parse(o, "mood", _sym_long, 0, "1");
    t_jinspector *x = inspector({a, b});
    ASSERT_NE(x, nullptr);
    x->boxtarget = 1;
    t_object *r = nullptr;
    ASSERT_EQ(hashtab_lookup(x->rows, S("mood"), &r), NOX_ERR_NONE);
    auto *mood = reinterpret_cast<t_attreditor *>(r);
    // A two-object row stores no value to go back to.
    EXPECT_EQ(mood->revertcount, 0); // two objects: nothing to revert to

    // Beginning a change sets "editactive" on each inspected box, and ending it clears the flag on
    // both and the box's changeactive.
    jinspector_value_beginchange(x, S("value"), mood);
    EXPECT_EQ(mood->revertcount, 0); // still none after the change begins
    EXPECT_EQ(object_attr_getlong(a, S("editactive")), 1);
    EXPECT_EQ(object_attr_getlong(b, S("editactive")), 1);
    t_atom v;
    atom_setlong(&v, 5);
    jinspector_value_setvalue(x, S("value"), mood, 1, &v);
    jinspector_value_endchange(x, S("value"), mood);
    EXPECT_EQ(x->changeactive, 0);
    EXPECT_EQ(object_attr_getlong(a, S("mood")), 5);
    EXPECT_EQ(object_attr_getlong(b, S("mood")), 5);
    EXPECT_EQ(object_attr_getlong(a, S("editactive")), 0);
    EXPECT_EQ(object_attr_getlong(b, S("editactive")), 0);
    // A single undo returns both boxes to 1, so the two writes were recorded as one step.
    jpatchercontroller_undo(reinterpret_cast<t_jpatchercontroller *>(p->p_controller)); // one step
    EXPECT_EQ(object_attr_getlong(a, S("mood")), 1);
    EXPECT_EQ(object_attr_getlong(b, S("mood")), 1);
    object_free(&x->box.b_ob);
}

TEST_F(InspectorBoxTest, ToolsAndInstanceAttributes)
{
    t_object *a = &nox_test_box_new(p, "testuibox", "")->b_ob;
    object_addattr_parse(a, "mood", _sym_long, 0, "1");
    t_jinspector *x = inspector({a});
    ASSERT_NE(x, nullptr);
    t_jdataview *dv = reinterpret_cast<t_jdataview *>(x->dv);
    t_object *r = nullptr;
    ASSERT_EQ(hashtab_lookup(x->rows, S("mood"), &r), NOX_ERR_NONE);
    auto *mood = reinterpret_cast<t_attreditor *>(r);
    // One object, so the row stored the value 1 it was made with; tool_revert sets it back after
    // the change to 9.
    ASSERT_EQ(mood->revertcount, 1);
    object_attr_setlong(a, S("mood"), 9);
    EXPECT_EQ(attreditor_changed(mood), 1);
    jinspector_tool_revert(x, mood);
    EXPECT_EQ(object_attr_getlong(a, S("mood")), 1);
    EXPECT_EQ(x->changeactive, 0); // begun and ended

    const int32_t before = jdataview_getnumrows(dv);
    // Adds an attribute named untitled_attr_1 to the inspected box, with a row in the table and
    // the view.
    t_attreditor *added = jinspector_tool_addinstance(x);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->name, S("untitled_attr_1"));
    EXPECT_NE(object_attr_get(a, S("untitled_attr_1")), nullptr);
    EXPECT_EQ(jdataview_getnumrows(dv), before + 1);

    t_atom nm;
    atom_setsym(&nm, S("untitled_attr_1"));
    // Renaming to the name it already has changes nothing. A new name renames the attribute on the
    // box and moves the row to the new key in the table.
    jinspector_name_setvalue(x, S("name"), added, 1, &nm); // its own name: nothing
    EXPECT_EQ(added->name, S("untitled_attr_1"));
    atom_setsym(&nm, S("speed"));
    jinspector_name_setvalue(x, S("name"), added, 1, &nm);
    EXPECT_EQ(added->name, S("speed"));
    EXPECT_EQ(object_attr_get(a, S("untitled_attr_1")), nullptr);
    EXPECT_NE(object_attr_get(a, S("speed")), nullptr);
    ASSERT_EQ(hashtab_lookup(x->rows, S("speed"), &r), NOX_ERR_NONE);
    EXPECT_EQ(r, &added->ob);
    EXPECT_NE(hashtab_lookup(x->rows, S("untitled_attr_1"), &r), NOX_ERR_NONE);

    // "mood" was added as a plain attribute, so removing it as an instance attribute does nothing.
    jinspector_tool_removeinstance(x, mood); // not an instance attribute: stays
    EXPECT_NE(object_attr_get(a, S("mood")), nullptr);
    jinspector_tool_removeinstance(x, added);
    EXPECT_EQ(object_attr_get(a, S("speed")), nullptr);
    EXPECT_EQ(jdataview_getnumrows(dv), before);
    EXPECT_NE(hashtab_lookup(x->rows, S("speed"), &r), NOX_ERR_NONE);
    // The counter keeps going: the next added attribute is untitled_attr_2, though untitled_attr_1
    // no longer exists.
    EXPECT_EQ(jinspector_tool_addinstance(x)->name, S("untitled_attr_2"));

    t_attreditor *selected = mood;
    // No view shows a selection, so the call returns -1 and overwrites the pointer with null.
    EXPECT_EQ(jinspector_getselected(x, &selected), -1); // no view shows it: nothing selected
    EXPECT_EQ(selected, nullptr);
    object_free(&x->box.b_ob);
}

TEST_F(InspectorBoxTest, FollowsAttributesMadeInvisibleAddedAndDeleted)
{
    t_object *a = &nox_test_box_new(p, "testuibox", "")->b_ob;
    object_addattr_parse(a, "mood", _sym_long, 0, "1");
    t_jinspector *x = inspector({a});
    ASSERT_NE(x, nullptr);
    t_jdataview *dv = reinterpret_cast<t_jdataview *>(x->dv);
    const int32_t rows = jdataview_getnumrows(dv);
    t_object *r = nullptr;

    // Setting the annotation alone is not enough; the "attr_setinvisible" notification is what
    // removes the row from the table and the view, and the same notification brings it back.
    object_attr_addattr_parse(a, S("mood"), "invisible", _sym_long, 0, "1");
    object_notify(a, S("attr_setinvisible"), object_attr_get(a, S("mood")));
    EXPECT_EQ(jdataview_getnumrows(dv), rows - 1);
    EXPECT_NE(hashtab_lookup(x->rows, S("mood"), &r), NOX_ERR_NONE);
    object_attr_addattr_parse(a, S("mood"), "invisible", _sym_long, 0, "0");
    object_notify(a, S("attr_setinvisible"), object_attr_get(a, S("mood")));
    EXPECT_EQ(jdataview_getnumrows(dv), rows);
    EXPECT_EQ(hashtab_lookup(x->rows, S("mood"), &r), NOX_ERR_NONE);

    object_addattr_parse(a, "later", _sym_long, 0, "2");
    // Rows for attributes made or deleted later come from the "attr_added" and "attr_deleted"
    // messages sent to the box.
    object_method(&x->box.b_ob, S("attr_added"), S("later"));
    EXPECT_EQ(jdataview_getnumrows(dv), rows + 1);
    object_method(&x->box.b_ob, S("attr_deleted"), S("later"));
    EXPECT_EQ(jdataview_getnumrows(dv), rows);
    object_method(&x->box.b_ob, S("attr_deleted"), S("nosuch")); // unknown names are ignored
    EXPECT_EQ(jdataview_getnumrows(dv), rows);
    object_free(&x->box.b_ob);
}

TEST_F(InspectorBoxTest, SettingTheInspectedObjectsRemakesTheRows)
{
    t_object *a = &nox_test_box_new(p, "testuibox", "")->b_ob;
    t_object *b = &nox_test_box_new(p, "testuibox", "")->b_ob;
    object_addattr_parse(a, "only_a", _sym_long, 0, "1");
    object_addattr_parse(b, "only_b", _sym_long, 0, "1");
    t_jinspector *x = inspector({a});
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->clients->count, 1);
    t_object *r = nullptr;
    EXPECT_EQ(hashtab_lookup(x->rows, S("only_a"), &r), NOX_ERR_NONE);

    t_atom av[2];
    atom_setlong(av, reinterpret_cast<t_atom_long>(b));
    // Setting the attribute replaces the clients list and remakes all rows: "only_a" goes,
    // "only_b" comes, and each new row shares the new list.
    ASSERT_EQ(object_attr_setvalueof(x, S("inspectees"), 1, av), NOX_ERR_NONE);
    ASSERT_NE(x->clients, nullptr);
    EXPECT_EQ(x->clients->count, 1);
    EXPECT_EQ(x->clients->objects[0], b);
    EXPECT_NE(hashtab_lookup(x->rows, S("only_a"), &r), NOX_ERR_NONE);
    ASSERT_EQ(hashtab_lookup(x->rows, S("only_b"), &r), NOX_ERR_NONE);
    EXPECT_EQ(reinterpret_cast<t_attreditor *>(r)->objects, x->clients);
    t_jdataview *dv = reinterpret_cast<t_jdataview *>(x->dv);
    // The view holds exactly the rows in the table, no stale ones.
    EXPECT_EQ(jdataview_getnumrows(dv), static_cast<int32_t>(hashtab_getsize(x->rows)));
    // the box left the object inspected before: freeing it changes nothing (ASan: no stale listener)
    object_free(a);
    EXPECT_EQ(x->clients->count, 1);
    EXPECT_GT(jdataview_getnumrows(dv), 0);

    // no objects: no rows
    ASSERT_EQ(object_attr_setvalueof(x, S("inspectees"), 0, nullptr), NOX_ERR_NONE);
    EXPECT_EQ(jdataview_getnumrows(dv), 0);
    object_free(&x->box.b_ob);
    object_free(b);
}

// A controller stand-in: it answers "getfontview" by writing itself, as a single inspector does,
// and the hooks record what the box asks of the other parts of the inspector.
struct Hooked {
    // Read by the first hook: the object the controller is taken to show.
    static t_object *shown;
    // The (name, boxattr) pairs the third hook receives, in order.
    static std::vector<std::pair<t_symbol *, long>> recent;
    // How often the second hook, the selection check, has run.
    static long checks;
};
t_object *Hooked::shown = nullptr;
std::vector<std::pair<t_symbol *, long>> Hooked::recent;
long Hooked::checks = 0;

// Writes the receiving object into the out atom, so the caller learns which object answered.
void *fontview_answer(t_object *x, void *, t_atom *out)
{
    atom_setobj(out, x);
    return nullptr;
}

t_object *fake_controller()
{
    // The class is made once per process and kept in this static pointer. Each call allocates a
    // new object that the caller frees.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("inspectorrowsfakecontroller", nullptr, nullptr, sizeof(t_object), nullptr, 0, 0);
        // Registered as atomtype_private, so object_method passes its arguments through as raw
        // pointers, here the out atom.
        class_addmethod(c, M(fontview_answer), "getfontview", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

class InspectorHooksTest : public InspectorBoxTest
{
  protected:
    void SetUp() override
    {
        InspectorBoxTest::SetUp();
        Hooked::shown = nullptr;
        Hooked::recent.clear();
        Hooked::checks = 0;
        // The hooks are lambdas without captures, so they convert to plain function pointers; that
        // is why everything they record lives in Hooked's static members.
        t_jinspector_hooks h = {[](t_object *) { return Hooked::shown; }, [](t_object *) { Hooked::checks++; },
                                [](t_jinspector *, t_symbol *name, long boxattr) {
                                    Hooked::recent.emplace_back(name, boxattr);
                                }};
        jinspector_sethooks(&h);
    }
    void TearDown() override
    {
        // The hooks are cleared so later tests do not call into this fixture's lambdas.
        jinspector_sethooks(nullptr);
        InspectorBoxTest::TearDown();
    }
};

TEST_F(InspectorHooksTest, FontTargetSizeAndNotificationsOfTheInspectedObjects)
{
    t_object *a = &nox_test_box_new(p, "testuibox", "")->b_ob;
    t_object *b = &nox_test_box_new(p, "testuibox", "")->b_ob;
    for (t_object *o : {a, b}) {
        object_addattr_parse(o, "mood", _sym_long, 0, "1");
        object_addattr_parse(o, "parameter_enable", _sym_long, 0, "0");
        object_addattr_parse(o, "fontsize", _sym_float64, 0, "12");
    }
    t_jinspector *x = inspector({a, b});
    ASSERT_NE(x, nullptr);

    // the size follows the container, less the box's own position
    t_rect rect = {20, 30, 200, 200};
    // The box is placed at x 20, y 30.
    jbox_set_patching_rect(&x->box.b_ob, &rect);
    // The new size is the container's less the box's position: 320 - 20 gives width 300 and 250 -
    // 30 gives height 220. The call returns 1.
    EXPECT_EQ(jinspector_containersizechange(x, 320, 250), 1);
    jbox_get_patching_rect(&x->box.b_ob, &rect);
    EXPECT_EQ(rect.x, 20);
    EXPECT_EQ(rect.width, 300);
    EXPECT_EQ(rect.height, 220);

    // the font target: the inspected objects, and the view the controller names
    long count = 0;
    t_atom *atoms = nullptr;
    t_object *view = a;
    // Writes one atom per inspected object in client order, and the caller frees the atoms. The
    // view is set to null because no controller is set.
    jinspector_getfonttarget(x, &count, &atoms, &view);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(atom_getobj(atoms), a);
    EXPECT_EQ(atom_getobj(atoms + 1), b);
    EXPECT_EQ(view, nullptr); // no controller
    sysmem_freeptr(atoms);
    t_object *controller = fake_controller();
    x->controller = controller;
    // With a controller set, the view is whatever its "getfontview" writes, here the controller
    // itself.
    object_method(&x->box.b_ob, S("getfonttarget"), &count, &atoms, &view);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(view, controller);
    sysmem_freeptr(atoms);

    // a font change of an inspected object gives the panel the inspector's objects
    object_attr_setfloat(a, S("fontsize"), 14);
    t_fontpanel *panel = fontpanel_getinstance();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->count, 2);
    EXPECT_EQ(panel->targets[1], b);

    // changes go to the recent lists, box attributes marked; nothing without a controller
    Hooked::recent.clear();
    object_attr_setlong(a, S("mood"), 4);
    t_rect moved = {5, 5, 20, 20};
    jbox_set_patching_rect(b, &moved);
    // The mood change comes first, marked 0; the patching_rect change is marked 1 because it is a
    // box attribute.
    ASSERT_GE(Hooked::recent.size(), 2u);
    EXPECT_EQ(Hooked::recent.front(), std::make_pair(S("mood"), 0L));
    EXPECT_NE(std::find(Hooked::recent.begin(), Hooked::recent.end(), std::make_pair(S("patching_rect"), 1L)),
              Hooked::recent.end());
    // "parameter_enable" asks the controller for a forced selection check, later
    object_attr_setlong(b, S("parameter_enable"), 1);
    EXPECT_EQ(Hooked::checks, 0);
    nox_test_run_low();
    EXPECT_EQ(Hooked::checks, 1);
    x->controller = nullptr;
    Hooked::recent.clear();
    // Without a controller no change is passed to the hook.
    object_attr_setlong(a, S("mood"), 5);
    EXPECT_TRUE(Hooked::recent.empty());
    object_free(&x->box.b_ob);
    object_free(controller);
    object_free(a);
    object_free(b);
}

TEST_F(InspectorHooksTest, AChangeEndsOnlyForTheBoxTheControllerStillShows)
{
    t_object *a = mood_box("1");
    t_jinspector *x = inspector({a});
    ASSERT_NE(x, nullptr);
    x->boxtarget = 1;
    t_object *controller = fake_controller();
    x->controller = controller;
    t_attreditor *mood = row_in(x, "mood");
    ASSERT_NE(mood, nullptr);
    t_atom v;
    atom_setlong(&v, 3);

    // the controller shows another box now: the change stops after ending the transaction
    Hooked::shown = controller;
    jinspector_value_beginchange(x, S("value"), mood);
    jinspector_value_setvalue(x, S("value"), mood, 1, &v);
    jinspector_value_endchange(x, S("value"), mood);
    auto *pc = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    EXPECT_EQ(jpatchercontroller_toptransaction(pc), nullptr);
    EXPECT_EQ(object_attr_getlong(a, S("editactive")), 1);
    EXPECT_EQ(x->changeactive, 1);

    // it still shows this box: the change ends whole
    Hooked::shown = &x->box.b_ob;
    jinspector_value_beginchange(x, S("value"), mood);
    jinspector_value_endchange(x, S("value"), mood);
    EXPECT_EQ(object_attr_getlong(a, S("editactive")), 0);
    EXPECT_EQ(x->changeactive, 0);
    object_free(&x->box.b_ob);
    object_free(controller);
    object_free(a);
}

// Written by record_lock, and -1 until the setter runs.
long s_lock_seen = -1;
// The setter of the "watched" attribute records whether the active window is locked at the moment
// the value is set. It does not store the value.
t_noxerr record_lock(t_object *, t_object *, long, t_atom *)
{
    s_lock_seen = jwind_getlockactivewindow();
    return NOX_ERR_NONE;
}

TEST_F(InspectorBoxTest, SettingAValueLocksTheActiveWindowMeanwhile)
{
    t_object *a = &nox_test_box_new(p, "testuibox", "")->b_ob;
    object_addattr(a, attribute_new("watched", _sym_long, 0, nullptr, M(record_lock)));
    t_jinspector *x = inspector({a});
    ASSERT_NE(x, nullptr);
    t_object *r = nullptr;
    ASSERT_EQ(hashtab_lookup(x->rows, S("watched"), &r), NOX_ERR_NONE);
    t_atom v;
    atom_setlong(&v, 1);
    // Checked for both targets: the window is locked while the value is set and unlocked again
    // after the change ends.
    for (long boxtarget : {0, 1}) {
        x->boxtarget = static_cast<char>(boxtarget);
        s_lock_seen = -1;
        ASSERT_EQ(jwind_getlockactivewindow(), 0);
        jinspector_value_beginchange(x, S("value"), reinterpret_cast<t_attreditor *>(r));
        jinspector_value_setvalue(x, S("value"), reinterpret_cast<t_attreditor *>(r), 1, &v);
        jinspector_value_endchange(x, S("value"), reinterpret_cast<t_attreditor *>(r));
        EXPECT_EQ(s_lock_seen, 1) << "boxtarget " << boxtarget;
        EXPECT_EQ(jwind_getlockactivewindow(), 0) << "boxtarget " << boxtarget;
    }
    object_free(&x->box.b_ob);
    object_free(a);
}

TEST_F(InspectorBoxTest, FrozenValueToolDeferredRemovalAndChuck)
{
    t_object *a = mood_box("2");
    t_jinspector *x = inspector({a});
    ASSERT_NE(x, nullptr);
    t_attreditor *mood = row_in(x, "mood");
    ASSERT_NE(mood, nullptr);
    // Freezing stores the value 2, and settofrozenvalue puts it back after the change to 8, within
    // its own begin and end.
    jinspector_tool_freeze(x, mood, 1);
    object_attr_setlong(a, S("mood"), 8);
    jinspector_tool_settofrozenvalue(x, mood);
    EXPECT_EQ(object_attr_getlong(a, S("mood")), 2);
    EXPECT_EQ(x->changeactive, 0); // begun and ended

    // the deferred removal: only while the atom still holds the named row
    t_attreditor *inst = jinspector_tool_addinstance(x);
    ASSERT_NE(inst, nullptr);
    // The test marks the added attribute as an instance attribute with the annotation.
    object_attr_addattr_parse(a, inst->name, "instanceattr", _sym_long, 0, "1");
    t_symbol *name = inst->name;
    t_atom other;
    atom_setobj(&other, mood);
    // Removal happens only with one atom holding the row the name currently maps to. An atom
    // holding another row, or no atoms, leave the attribute in place.
    jinspector_tool_removeinstance_deferred(x, name, 1, &other);
    jinspector_tool_removeinstance_deferred(x, name, 0, nullptr);
    EXPECT_NE(object_attr_get(a, name), nullptr);
    t_atom held;
    atom_setobj(&held, inst);
    jinspector_tool_removeinstance_deferred(x, name, 1, &held);
    EXPECT_EQ(object_attr_get(a, name), nullptr);
    EXPECT_EQ(row_in(x, name->name), nullptr);
    jinspector_tool_removeinstance_deferred(x, name, 1, &held); // gone: nothing (the row is not read)

    // a row chucked leaves the table, not memory
    attreditor_chuck(mood);
    EXPECT_EQ(row_in(x, "mood"), nullptr);
    EXPECT_EQ(mood->name, S("mood"));
    jdataview_deleterow(reinterpret_cast<t_jdataview *>(x->dv), mood);
    object_free(mood);
    object_free(&x->box.b_ob);
    object_free(a);
}

// The text a box was made with.
std::string box_text(t_jbox *b)
{
    // An empty handle for atombuf_totext to fill. It is freed on every path, whether or not there
    // was text.
    t_handle h = sysmem_newhandle(0);
    long len = 0;
    std::string s;
    // Exactly len bytes are copied, so the text needs no terminator. A box with no binbuf, or a
    // failed conversion, gives an empty string.
    if (b->b_binbuf && atombuf_totext(b->b_binbuf, h, &len) == 0)
        s.assign(*h, static_cast<size_t>(len));
    sysmem_freehandle(h);
    return s;
}

TEST_F(InspectorBoxTest, ARowDroppedOnAPatcherOrABoxMakesItsMessageBox)
{
    if (!class_findbyname(_sym_box, S("message")))
        GTEST_SKIP() << "no message box class in this program";
    // The patch line class is set up so the drop on a box can connect the new box.
    jpatchline_initclass();
    t_jinspector *x = inspector({mood_box("2")});
    ASSERT_NE(x, nullptr);
    t_object *r = &row_in(x, "mood")->ob;
    auto count_messages = [&](std::vector<t_jbox *> *out) {
        long n = 0;
        for (t_jbox *b = jpatcher_getfirstobject(p); b; b = jbox_get_nextobject(b))
            if (object_classname(&b->b_ob) == S("message")) {
                n++;
                if (out)
                    out->push_back(b);
            }
        return n;
    };
    // a patcher: a message box "mood $1"
    object_method(r, S("dropaction"), p, nullptr, 0., 0.);
    std::vector<t_jbox *> made;
    ASSERT_EQ(count_messages(&made), 1);
    EXPECT_EQ(box_text(made[0]), "mood $1");
    t_jbox *first = made[0];

    // a box (patchers are locked: the box's object names its role): one more, connected from its
    // outlet to the box's inlet
    object_addattr_parse(&first->b_ob, "droprole_locked", _sym_symbol, 0, "box");
    object_method(r, S("dropaction"), &first->b_ob, nullptr, 0., 0.);
    made.clear();
    ASSERT_EQ(count_messages(&made), 2);
    // Picks the new box whatever the patcher's order.
    t_jbox *second = made[0] == first ? made[1] : made[0];
    EXPECT_EQ(box_text(second), "mood $1");
    EXPECT_NE(jpatcher_getpatchline(p, second, 0, first, 0), nullptr);
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{});
    // any other target, or a role that does not fit the target: nothing
    object_method(r, S("dropaction"), x->clients, nullptr, 0., 0.);
    object_addattr_parse(&x->box.b_ob, "droprole_locked", _sym_symbol, 0, "patcher");
    object_method(r, S("dropaction"), &x->box.b_ob, nullptr, 0., 0.);
    EXPECT_EQ(count_messages(nullptr), 2);

    // a name with quotes and blanks reaches the message box whole
    t_attreditor *odd = attreditor_new(x, x->clients, S("say \"hi\" now"), 1, 0);
    ASSERT_NE(odd, nullptr);
    object_method(&odd->ob, S("dropaction"), p, nullptr, 0., 0.);
    made.clear();
    ASSERT_EQ(count_messages(&made), 3);
    // the message box reads its text as message text: the quotes group, the words stay
    EXPECT_NE(std::find_if(made.begin(), made.end(), [](t_jbox *b) { return box_text(b) == "say hi now $1"; }),
              made.end());
    object_free(&x->box.b_ob);
}

TEST_F(InspectorBoxTest, ClassAndNamedDefaultToolsSetBetweenBeginAndEnd)
{
    t_object *a = mood_box("3");
    t_jinspector *x = inspector({a});
    ASSERT_NE(x, nullptr);
    x->boxtarget = 1;
    auto *pc = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);

    // the class default of "custom" (0), in one undo step
    t_attreditor *custom = row_in(x, "custom");
    ASSERT_NE(custom, nullptr);
    ASSERT_EQ(custom->hasprotodefault, 1);
    object_attr_setlong(a, S("custom"), 5);
    jinspector_tool_default(x, custom);
    EXPECT_EQ(object_attr_getlong(a, S("custom")), 0);
    EXPECT_EQ(x->changeactive, 0);
    EXPECT_EQ(object_attr_getlong(a, S("editactive")), 0);
    EXPECT_EQ(jpatchercontroller_toptransaction(pc), nullptr);
    jpatchercontroller_undo(pc);
    EXPECT_EQ(object_attr_getlong(a, S("custom")), 5);
    t_attreditor *mood = row_in(x, "mood");
    ASSERT_NE(mood, nullptr);
    // A per-object attribute has no class default, so tool_default leaves the value at 3.
    EXPECT_EQ(mood->hasprotodefault, 0); // an attribute of the object alone
    jinspector_tool_default(x, mood);
    EXPECT_EQ(object_attr_getlong(a, S("mood")), 3);

    // a named default: none yet, then the one defined for the class
    jinspector_tool_settonamedvalue(x, mood);
    EXPECT_EQ(object_attr_getlong(a, S("mood")), 3);
    // Defines a named default of 7 for "mood" on the testuibox class. Before this, settonamedvalue
    // left the value alone.
    ASSERT_EQ(defaults_define_parse(S("testuibox"), S("mood"), S("Mood"), _sym_nothing, _sym_nothing, "7"),
              NOX_ERR_NONE);
    jinspector_tool_settonamedvalue(x, mood);
    EXPECT_EQ(object_attr_getlong(a, S("mood")), 7);
    EXPECT_EQ(x->changeactive, 0);
    // Clears the defined defaults so later tests start without this one.
    defaults_reset_for_tests();
    object_free(&x->box.b_ob);
    object_free(a);
}

TEST_F(InspectorBoxTest, AnInspectedPatcherChangesInItsOwnTransaction)
{
    object_addattr_parse(&p->p_ob, "mood", _sym_long, 0, "1");
    t_jinspector *x = inspector({&p->p_ob});
    ASSERT_NE(x, nullptr);
    t_attreditor *mood = row_in(x, "mood");
    ASSERT_NE(mood, nullptr);
    auto *pc = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    // The inspected object is the patcher itself, and beginning the change opens a transaction
    // without boxtarget being set. Ending closes it, and one undo restores 1.
    jinspector_value_beginchange(x, S("value"), mood);
    EXPECT_NE(jpatchercontroller_toptransaction(pc), nullptr); // "patcherattrchange" is open
    t_atom v;
    atom_setlong(&v, 6);
    jinspector_value_setvalue(x, S("value"), mood, 1, &v);
    jinspector_value_endchange(x, S("value"), mood);
    EXPECT_EQ(jpatchercontroller_toptransaction(pc), nullptr);
    EXPECT_EQ(object_attr_getlong(p, S("mood")), 6);
    jpatchercontroller_undo(pc);
    EXPECT_EQ(object_attr_getlong(p, S("mood")), 1);
    object_free(&x->box.b_ob);
}

// The data view asks its client with its own argument lists; each question here goes through the
// data view's call, so an answer whose arguments differ from the question's shows.
TEST_F(InspectorBoxTest, TheDataViewsQuestionsReachTheBox)
{
    t_object *a = mood_box("3");
    object_attr_addattr_format(a, S("mood"), "filterval", _sym_symbol, 0, "s", S("moods"));
    object_addattr_parse(a, "mode", _sym_symbol, 0, "c");
    object_attr_addattr_format(a, S("mode"), "style", _sym_symbol, 0, "s", S("enum"));
    object_attr_addattr_parse(a, S("mode"), "enumvals", _sym_atom, 0, "a b c d");
    object_attr_addattr_format(a, S("mode"), "label", _sym_symbol, 0, "s", S("Mode"));
    t_jinspector *x = inspector({a});
    ASSERT_NE(x, nullptr);
    auto *dv = reinterpret_cast<t_jdataview *>(x->dv);
    t_attreditor *mood = row_in(x, "mood"), *mode = row_in(x, "mode");
    ASSERT_TRUE(mood && mode);

    // Each question below goes through the data view's call, so a mismatch between the view's
    // arguments and the inspector's answer shows up as a wrong result.
    char text[64] = "";
    jdataview_getcelltext(dv, S("name"), mode, text, sizeof(text));
    EXPECT_STREQ(text, "Mode");
    jdataview_getcelltext(dv, S("value"), mood, text, sizeof(text));
    EXPECT_STREQ(text, "3");
    long length = -1;
    jdataview_getcelltextlength(dv, S("name"), mode, &length);
    EXPECT_EQ(length, 4);
    long count = 4;
    t_atom atoms[4];
    jdataview_getcellvalue(dv, S("value"), mood, &count, atoms);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(atom_getlong(atoms), 3);
    count = 4;
    char *enabled = nullptr;
    long current = -1;
    jdataview_getcellmenu(dv, S("value"), mode, &count, atoms, &enabled, &current);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(current, 2);
    EXPECT_EQ(enabled, nullptr);
    long options = -1;
    // A long with no style gives kind 2 with options 0x200, the same as the ValueEditorKinds case
    // for that type.
    EXPECT_EQ(jdataview_getcellcomponent(dv, S("value"), mood, &options), 2);
    EXPECT_EQ(options, 0x200);
    // The "filterval" annotation is passed on as a symbol, and an attribute without one gives
    // null.
    EXPECT_EQ(jdataview_getcellfilterval(dv, S("value"), mood), S("moods"));
    EXPECT_EQ(jdataview_getcellfilterval(dv, S("value"), mode), nullptr);
    EXPECT_EQ(jdataview_getrowobject(dv, mood), &mood->ob);
    // The Attribute column is hidden in a new box, so the name column is indented by 1.
    EXPECT_EQ(jdataview_getcellindent(dv, S("name"), mood), 1); // the Attribute column is hidden
    jdataview_getcelldescription(dv, S("value"), mode, text);
    EXPECT_STREQ(text, "Mode");
    t_jrgba c = {0, 0, 0, 0};
    jdataview_getcellcolor(dv, S("value"), mood, 1, &c);
    EXPECT_EQ(c.red, x->frgba.red);
    jdataview_getcellcolor(dv, S("value"), mood, 0, &c);
    EXPECT_EQ(c.red, x->brgba.red);
    uint32_t *types = nullptr;
    char allocated = -1;
    count = -1;
    // "mood" has no file style, so there are no types.
    jdataview_getcellfiletypes(dv, S("value"), mood, &count, &types, &allocated);
    EXPECT_EQ(count, 0);

    // the clue of a cell reaches the clue window's texts
    jclue_initclass();
    // Entering a cell fills the clue window with the cell's label and the fixed description text.
    jdataview_cellenter(dv, S("value"), mode);
    EXPECT_STREQ(jclue_getheadline(), "Mode");
    EXPECT_STREQ(jclue_gettext(), "No reference description available");
    jdataview_cellexit(dv, S("value"), mode);
    object_free(&x->box.b_ob);
    object_free(a);
}

TEST_F(InspectorBoxTest, AnObjectBoxsBoxAttributeIsSentWithSendbox)
{
    // Makes an object box with text "t b" through newobject_sprintf. The test is skipped when no
    // newobj class is registered.
    t_object *box = newobject_sprintf(&p->p_ob, "@noxclass newobj @text \"t b\" @patching_rect 10 10 40 20");
    if (!box || object_classname(box) != S("newobj"))
        GTEST_SKIP() << "no object box class in this program";
    t_attreditor *r = row(list({box}), "patching_rect");
    ASSERT_NE(r, nullptr);
    // For an object box, "sendboxattr" answers 1, where the probe box in RowRecordAndMessages
    // gives null.
    EXPECT_EQ(object_method(&r->ob, S("sendboxattr")), reinterpret_cast<void *>(1));
}

} // namespace jinspector_rows_test
