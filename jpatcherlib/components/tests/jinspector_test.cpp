// The inspector classes: every class's attributes, messages and commands in their order, which are
// bound and which wait for their handlers, the defaults, the shared state made through the
// registered makers, and the three window-state preferences (accessors and the preferences file).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"
#include "core/shell/preferences_internal.h"
#include "jpatcherlib/components/attrquery.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_tables.h"
#include "jpatcherlib/components/jinspector_views.h"
#include "jpatcherlib/components/objectlist.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace jinspector_test {

// Interns a C string with gensym. The tests compare the resulting symbols by pointer, so they rely
// on the same text always giving the same symbol.
t_symbol *S(const char *s) { return gensym(s); }

// The makers of the shared records, registered before anything starts (the object lists' tests in
// this program start the inspector too). The controller maker hands out a stand-in object.
long g_controller_made = 0, g_single_made = 0;
// Counts each call so that SharedStateIsMadeOnceThroughTheMakers can check the maker ran exactly
// once. It returns the header of a symbol holder that test reads back through sh->controller to
// confirm this maker supplied the controller.
t_object *make_controller()
{
    g_controller_made++;
    return &symobj_new(gensym("shared controller"))->ob;
}
// Counts each call like make_controller and returns the header of a new object list made with no
// entries (count 0, null array).
t_object *make_single()
{
    g_single_made++;
    return &objectlist_new(0, nullptr)->ob;
}
// The single static instance below is built during static initialisation, before any test body. So
// both makers are in place when the first jinspector_initclass runs, whichever test or suite
// starts the inspector first.
struct RegisterMakers {
    RegisterMakers()
    {
        // Each maker is registered under its slot constant. The recent-attribute slots get no
        // maker, which is why their shared fields stay null in
        // SharedStateIsMadeOnceThroughTheMakers.
        jinspector_setmaker(JINSPECTOR_MAKE_CONTROLLER, make_controller);
        jinspector_setmaker(JINSPECTOR_MAKE_SINGLECLIENTS, make_single);
        jinspector_setmaker(JINSPECTOR_MAKER_COUNT, make_single); // out of range: ignored
    }
} s_register_makers;

// BOX: pending, and answered by the box layer's own method meanwhile.
enum Status { BOUND, PENDING, BOX };

// A selector and its expected state. It is used by both the message-table check and the
// class-method check.
struct Row {
    const char *name;
    Status status;
};

// Messages and commands of every class in the order the class is given them. A row turns from
// PENDING to BOUND when its handler is built.
const Row kInspectorMessages[] = {
    {"notify", BOUND}, {"newpatcherview", BOUND}, {"freepatcherview", BOUND},
    {"containersizechange", BOUND}, {"selectview", BOUND}, {"selectcategory", BOUND},
    {"getcelltextlength", BOUND}, {"getcelltext", BOUND}, {"getcellvalue", BOUND},
    {"getcellfiletypes", BOUND}, {"getcellindentlevel", BOUND}, {"getcellunits", BOUND},
    {"setcellunits", BOUND}, {"getcellunitsyms", BOUND}, {"getcellmenu", BOUND},
    {"getrowobject", BOUND}, {"selected", BOUND}, {"getcelldescription", BOUND},
    {"getcellcolor", BOUND}, {"getcellfilterval", BOUND}, {"name_rowcomponent", BOUND},
    {"name_textcolor", BOUND}, {"name_textstyle", BOUND}, {"name_setvalue", BOUND},
    {"name_sort", BOUND}, {"value_rowcomponent", BOUND}, {"value_setvalue", BOUND},
    {"value_endchange", BOUND}, {"value_beginchange", BOUND}, {"sortdata", BOUND},
    {"clientfontsize", BOUND}, {"clientfontname", BOUND}, {"clientfontface", BOUND},
    {"attr_deleted", BOUND}, {"attr_added", BOUND}, {"columnheaderclue", BOUND},
    {"cell_clue", BOUND}, {"getselected", BOUND}, {"editattr", BOUND}, {"getfonttarget", BOUND},
    {"cut", BOUND}, {"copy", BOUND}, {"paste", BOUND}, {"textselected", BOUND},
};
// As in every table here, the order matters: TheTablesListEveryRowInOrder compares these rows
// index by index with the class's own table, and MessagesOfEveryClass checks the class's bound
// messages appear in this order.
const Row kEditorMessages[] = {
    {"dropaction", BOUND}, {"getname", BOUND}, {"getmsgname", BOUND}, {"selectdropped", BOUND},
    {"getformat", BOUND}, {"getcurrentvalue", BOUND}, {"sendboxattr", BOUND}, {"candrag", BOUND},
    {"getfirstobject", BOUND}, {"getrevertvalues", BOUND},
};
const Row kControllerMessages[] = {
    {"notify", BOUND}, {"updatecommand", BOUND}, {"patcherview_invis", BOUND},
    {"updatelookandfeel", BOUND}, {"getcommontabname", BOUND}, {"getcommontabfiltermethod", BOUND},
    {"matchinspectees", BOUND}, {"getfontview", BOUND},
};
const Row kSingleMessages[] = {
    {"notify", BOUND}, {"updatecommand", BOUND}, {"patcherview_invis", BOUND},
    {"getcommontabname", BOUND}, {"getcommontabfiltermethod", BOUND}, {"fontinfochanged", BOUND},
    {"updatelookandfeel", BOUND}, {"getfontview", BOUND},
};

// handler governs two checks at once, the entry in the class's command table and the class method
// of the same name. enabler governs only the entry in the enabler table.
struct CommandExpect {
    const char *command;
    Status handler;
    Status enabler;
};
const CommandExpect kControllerCommands[] = {
    {"addattr", BOUND, BOUND}, {"removeattr", BOUND, BOUND}, {"attr_reveal", BOUND, BOUND},
    {"freeze", BOUND, BOUND}, {"unfreeze", BOUND, BOUND}, {"showattrs", BOUND, BOUND},
    {"showattrdetails", BOUND, BOUND}, {"undo", BOUND, BOUND}, {"redo", BOUND, BOUND},
    {"cut", BOUND, BOUND}, {"copy", BOUND, BOUND}, {"paste", BOUND, BOUND},
    {"attr_ref", BOUND, BOUND}, {"makeselectedattr", BOUND, BOUND}, {"copyattribute", BOUND, BOUND},
    {"revert", BOUND, BOUND}, {"setdefault", BOUND, BOUND}, {"setnameddefault", BOUND, BOUND},
    {"setfrozen", BOUND, BOUND},
};
const CommandExpect kSingleCommands[] = {
    {"addattr_single", BOUND, BOUND}, {"removeattr_single", BOUND, BOUND}, {"loadskin", BOUND, BOUND},
    {"saveskin", BOUND, BOUND}, {"listpaths", BOUND, BOUND}, {"defaultdefaults", BOUND, BOUND},
    {"showprefsfolder", BOUND, BOUND}, {"copyattribute", BOUND, BOUND}, {"revert", BOUND, BOUND},
    {"setdefault", BOUND, BOUND}, {"setnameddefault", BOUND, BOUND}, {"undo", BOUND, BOUND},
    {"redo", BOUND, BOUND}, {"showattrs", BOUND, BOUND},
};

// flags is compared exactly with the attribute's flags field. The numbers are taken as they stand,
// with no meaning of their own checked here.
struct AttrExpect {
    const char *name;
    long flags;
    const char *defaultvalue; // text of the "default" annotation, null for none
};
// The names must appear in this relative order among the class's ordered attribute names. Each
// default text is written as atoms_text prints it, so the float 1 appears as "1." and the float
// 0.95 as "0.95".
const AttrExpect kInspectorAttrs[] = {
    {"dv", 514, nullptr}, {"autosize", 0, "0"}, {"boxtarget", 0, "0"}, {"attrvisible", 0, "0"},
    {"inspectees", 512, nullptr}, {"brgba", 0, "1. 1. 1. 1."}, {"frgba", 0, "0.95 0.95 0.95 1."},
    {"frgba2", 0, "0.65 0.67 0.75 1."}, {"name_minwidth", 0, "100."}, {"name_maxwidth", 0, "550."},
    {"name_width", 0, "160."}, {"attrname_minwidth", 0, "60."}, {"attrname_maxwidth", 0, "450."},
    {"attrname_width", 0, "120."}, {"value_minwidth", 0, "100."}, {"value_maxwidth", 0, "450."},
    {"value_width", 0, "180."}, {"rowheight", 0, "18."}, {"clueclass", 0, "inspector"},
    {"cluelookupattr", 0, "0"}, {"showsaveable", 0, "0"}, {"objtype", 0, nullptr}, {"top_inset", 0, nullptr},
    {"bottom_inset", 0, nullptr}, {"savelasttab", 0, "0"}, {"controller", 0, nullptr}, {"modal", 0, nullptr},
};

// The text of atoms: floats with one decimal at least, as the tables write them.
std::string atoms_text(long ac, t_atom *av)
{
    std::string s;
    for (long i = 0; i < ac; i++) {
        // A space goes before every atom but the first, so three atoms give "a b c" with no
        // trailing space.
        if (i)
            s += ' ';
        if (atom_gettype(av + i) == atomtype_float) {
            char b[32];
            // %g drops trailing zeros, so 1.0 prints "1" and 100.0 prints "100". The check below
            // then appends "." to give "1." and "100.", while "0.95" already has its point and is
            // kept as is.
            std::snprintf(b, sizeof b, "%g", atom_getfloat(av + i));
            s += b;
            if (!std::strchr(b, '.'))
                s += '.';
        } else if (atom_gettype(av + i) == atomtype_sym) {
            s += atom_getsym(av + i)->name;
        } else {
            // Any atom that is neither a float nor a symbol, a long among them, is written as a
            // plain decimal integer through atom_getlong, so the long 3 gives "3" with no point.
            s += std::to_string(atom_getlong(av + i));
        }
    }
    return s;
}

// Reads the "default" annotation of a class attribute as text. A read error and an empty value
// both give "(none)", the same text the tests expect for a null default.
std::string class_default(t_noxclass *c, const char *name)
{
    long ac = 0;
    t_atom *av = nullptr;
    if (class_attr_attr_getvalueof(c, S(name), S("default"), &ac, &av) != NOX_ERR_NONE || !ac) {
        // The read may fail after allocating, so the array is freed on this path too. On success
        // the caller owns av and frees it once the text is built.
        if (av)
            sysmem_freeptr(av);
        return "(none)";
    }
    std::string s = atoms_text(ac, av);
    sysmem_freeptr(av);
    return s;
}

// Looks up a loaded class in the nobox namespace. The result is null when no class of that name is
// loaded there, which RowControllerSingleInspectorAndSymbolHolder uses to show symobj and
// objectlist are not registered.
t_noxclass *nobox(const char *name) { return class_getifloaded(_sym_nobox, S(name)); }

class InspectorClassesTest : public ::testing::Test
{
  protected:
    // Every test boots the patcher environment and then runs jinspector_initclass. Later calls
    // therefore find the classes already made, which SharedStateIsMadeOnceThroughTheMakers relies
    // on when it checks the classes and shared records are not remade.
    void SetUp() override
    {
        nox_test_boot_patcher();
        jinspector_initclass();
    }

    // Works in two passes. The first checks each row's method by its status and collects the BOUND
    // names in table order. BOX rows only need some method to exist, and PENDING rows must have
    // none. The second pass walks the class's message list and collects BOUND table names in the
    // order the class holds them. Equal lists mean every bound message was added in table order.
    static void expect_messages(t_noxclass *c, const Row *rows, size_t n)
    {
        std::vector<std::string> want, got;
        for (size_t i = 0; i < n; i++) {
            SCOPED_TRACE(rows[i].name);
            t_object *mo = class_getmethod_object(c, S(rows[i].name));
            if (rows[i].status == BOX) {
                EXPECT_NE(mo, nullptr);
                continue;
            }
            if (rows[i].status == PENDING) {
                EXPECT_EQ(mo, nullptr);
                continue;
            }
            EXPECT_NE(mo, nullptr);
            want.push_back(rows[i].name);
        }
        // The walk starts at index 1, so entry 0 of the message list is never compared. The inner
        // loop skips null selectors through the s && test.
        for (long i = 1; i < c->messcount; i++) {
            t_symbol *s = c->messlist[i].m_sym;
            for (size_t k = 0; s && k < n; k++)
                if (s == S(rows[k].name) && rows[k].status == BOUND)
                    got.push_back(s->name);
        }
        EXPECT_EQ(got, want); // bound in table order
    }

    // Commands live in the class-extra hash tables "commandtab" and "enablertab". A missing table
    // leaves fn null, so every BOUND row of that class then fails instead of crashing.
    static void expect_commands(t_noxclass *c, const CommandExpect *rows, size_t n)
    {
        auto *cmds = static_cast<t_hashtab *>(class_extra_lookup(c, S("commandtab")));
        auto *enablers = static_cast<t_hashtab *>(class_extra_lookup(c, S("enablertab")));
        for (size_t i = 0; i < n; i++) {
            SCOPED_TRACE(rows[i].command);
            t_object *fn = nullptr;
            if (cmds)
                hashtab_lookup(cmds, S(rows[i].command), &fn);
            EXPECT_EQ(fn != nullptr, rows[i].handler == BOUND);
            EXPECT_EQ(class_getmethod_object(c, S(rows[i].command)) != nullptr, rows[i].handler == BOUND);
            fn = nullptr;
            if (enablers)
                hashtab_lookup(enablers, S(rows[i].command), &fn);
            EXPECT_EQ(fn != nullptr, rows[i].enabler == BOUND);
        }
    }
};

TEST_F(InspectorClassesTest, TheTablesListEveryRowInOrder)
{
    using namespace nox_inspector;
    long n = 0;
    // class_tables yields six tables in fixed order. Only the first four have their message rows
    // compared, and only tables 2 and 3, controller and single inspector, carry commands.
    const Table *t = class_tables(&n);
    ASSERT_EQ(n, 6);
    const char *names[] = {"inspector", "attreditor", "inspectorcontroller", "singleinspector", "objectlist", "symobj"};
    for (long i = 0; i < n; i++)
        EXPECT_STREQ(t[i].cls->name, names[i]);
    auto same = [](const MessageRow *got, long count, const Row *want, size_t wn) {
        ASSERT_EQ(static_cast<size_t>(count), wn);
        for (size_t i = 0; i < wn; i++) {
            EXPECT_STREQ(got[i].selector, want[i].name);
            EXPECT_EQ(got[i].fn != nullptr, want[i].status == BOUND) << want[i].name;
            EXPECT_GT(std::strlen(got[i].handler), 0u);
        }
    };
    same(t[0].messages, t[0].messagecount, kInspectorMessages, std::size(kInspectorMessages));
    same(t[1].messages, t[1].messagecount, kEditorMessages, std::size(kEditorMessages));
    same(t[2].messages, t[2].messagecount, kControllerMessages, std::size(kControllerMessages));
    same(t[3].messages, t[3].messagecount, kSingleMessages, std::size(kSingleMessages));
    auto same_commands = [](const CommandRow *got, long count, const CommandExpect *want, size_t wn) {
        // "undo" and "redo" share their handler and enabler: one row of the class's table each.
        ASSERT_EQ(static_cast<size_t>(count), wn);
        for (size_t i = 0; i < wn; i++) {
            EXPECT_STREQ(got[i].command, want[i].command);
            EXPECT_EQ(got[i].fn != nullptr, want[i].handler == BOUND) << want[i].command;
            EXPECT_EQ(got[i].enabler != nullptr, want[i].enabler == BOUND) << want[i].command;
            EXPECT_GT(std::strlen(got[i].handler), 0u);
            EXPECT_GT(std::strlen(got[i].enablername), 0u);
        }
    };
    same_commands(t[2].commands, t[2].commandcount, kControllerCommands, std::size(kControllerCommands));
    same_commands(t[3].commands, t[3].commandcount, kSingleCommands, std::size(kSingleCommands));
    // Pending constructors and free methods are named (the inspector box's, the controller's and
    // the single inspector's are built).
    EXPECT_NE(t[0].cls->newfn, nullptr);
    EXPECT_NE(t[1].cls->freefn, nullptr);
    EXPECT_NE(t[2].cls->newfn, nullptr);
    EXPECT_NE(t[2].cls->freefn, nullptr);
    EXPECT_NE(t[3].cls->newfn, nullptr);
    EXPECT_NE(t[3].cls->freefn, nullptr);
    // For the first four classes, the attribute editor (index 1) must still have no constructor.
    // All four must carry a constructor name and a free-method name even where the function itself
    // is absent.
    for (long i = 0; i < 4; i++) {
        if (i == 1) {
            EXPECT_EQ(t[i].cls->newfn, nullptr) << t[i].cls->name;
        }
        EXPECT_NE(t[i].cls->newname, nullptr);
        EXPECT_NE(t[i].cls->freename, nullptr);
    }
    const char *client = nullptr;
    // preferences_client returns the registered client function and fills in its name, so both the
    // pointer and the text are checked.
    EXPECT_EQ(preferences_client(&client), jinspector_preferences);
    EXPECT_STREQ(client, "jinspector_preferences");
}

TEST_F(InspectorClassesTest, TheInspectorBoxClass)
{
    t_noxclass *c = class_getifloaded(_sym_box, S("inspector"));
    ASSERT_NE(c, nullptr);
    // The class must be marked to be made from a dictionary and count as a UI class.
    EXPECT_EQ(c->flags & CLASS_FLAG_NEWDICTIONARY, CLASS_FLAG_NEWDICTIONARY);
    EXPECT_TRUE(class_is_ui(c));
    // The box flags 0x142000 give the colour and font attributes.
    for (const char *boxattr : {"color", "fontname", "fontsize", "textcolor", "patching_rect"})
        EXPECT_NE(class_attr_get(c, S(boxattr)), nullptr) << boxattr;
    // Only some box attributes come with the flags: the colour and font ones are present, text
    // justification is not.
    EXPECT_EQ(class_attr_get(c, S("textjustification")), nullptr);

    long n = 0;
    t_symbol **names = nullptr;
    ASSERT_EQ(class_attr_getnames_ordered(c, &n, &names), NOX_ERR_NONE);
    std::vector<std::string> own, want;
    for (const AttrExpect &a : kInspectorAttrs)
        want.push_back(a.name);
    // Box-layer attributes interleave with the table's own. Only names found in kInspectorAttrs
    // are kept, so own holds the table attributes in the class's order. If any is missing or out
    // of place, the comparison below fails.
    for (long i = 0; i < n; i++)
        for (const AttrExpect &a : kInspectorAttrs)
            if (names[i] == S(a.name))
                own.push_back(a.name);
    sysmem_freeptr(names);
    EXPECT_EQ(own, want);
    for (const AttrExpect &a : kInspectorAttrs) {
        SCOPED_TRACE(a.name);
        auto *attr = reinterpret_cast<t_attr *>(class_attr_get(c, S(a.name)));
        ASSERT_NE(attr, nullptr);
        EXPECT_EQ(attr->flags, a.flags);
        EXPECT_EQ(class_default(c, a.name), a.defaultvalue ? a.defaultvalue : "(none)");
    }
    // The three colour attributes must share the graphics RGBA setter and carry a "paint"
    // annotation of 1.
    for (const char *colour : {"brgba", "frgba", "frgba2"}) {
        auto *attr = reinterpret_cast<t_attr *>(class_attr_get(c, S(colour)));
        EXPECT_EQ(attr->set, nox_kernel_internal::as_method(jgraphics_attr_setrgba)) << colour;
        EXPECT_EQ(object_attr_getlong(&attr->ob, S("paint")), 1) << colour;
    }
    // These defaults belong to attributes the box flags provide, not to kInspectorAttrs, and are
    // checked separately in the same text form.
    EXPECT_EQ(class_default(c, "patching_rect"), "0. 0. 200. 200.");
    EXPECT_EQ(class_default(c, "fontname"), "Arial");
    EXPECT_EQ(class_default(c, "fontsize"), "10.");

    // Its constructor is still to come: nothing is made, from a message or a dictionary.
    t_atom a;
    atom_setlong(&a, 1);
    // Both the argument and no-argument forms of creation must yield null.
    EXPECT_EQ(object_new_typed(_sym_box, S("inspector"), 1, &a), nullptr);
    EXPECT_EQ(object_new_typed(_sym_box, S("inspector"), 0, nullptr), nullptr);
}

TEST_F(InspectorClassesTest, MessagesOfEveryClass)
{
    t_noxclass *box = class_getifloaded(_sym_box, S("inspector"));
    ASSERT_NE(box, nullptr);
    expect_messages(box, kInspectorMessages, std::size(kInspectorMessages));
    ASSERT_NE(nobox("attreditor"), nullptr);
    expect_messages(nobox("attreditor"), kEditorMessages, std::size(kEditorMessages));
    ASSERT_NE(nobox("inspectorcontroller"), nullptr);
    expect_messages(nobox("inspectorcontroller"), kControllerMessages, std::size(kControllerMessages));
    expect_commands(nobox("inspectorcontroller"), kControllerCommands, std::size(kControllerCommands));
    ASSERT_NE(nobox("singleinspector"), nullptr);
    expect_messages(nobox("singleinspector"), kSingleMessages, std::size(kSingleMessages));
    expect_commands(nobox("singleinspector"), kSingleCommands, std::size(kSingleCommands));
}

TEST_F(InspectorClassesTest, RowControllerSingleInspectorAndSymbolHolder)
{
    t_noxclass *ed = nobox("attreditor");
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(class_default(ed, "dragrole"), "attribute");

    t_noxclass *single = nobox("singleinspector");
    ASSERT_NE(single, nullptr);
    // Each pair is a name and its exact expected flags, checked the same way as kInspectorAttrs.
    const std::pair<const char *, long> attrs[] = {{"inspectee", 512}, {"inspector_patcher", 514}, {"canshowattrs", 0}};
    for (auto &[name, flags] : attrs) {
        auto *attr = reinterpret_cast<t_attr *>(class_attr_get(single, S(name)));
        ASSERT_NE(attr, nullptr) << name;
        EXPECT_EQ(attr->flags, flags) << name;
    }
    // The font panel's client attributes and commands.
    EXPECT_NE(class_attr_get(single, S("fonttarget")), nullptr);
    EXPECT_NE(class_getmethod_object(single, S("showfontpanel")), nullptr);

    // A single inspector needs an object to inspect.
    t_atom a;
    atom_setsym(&a, S("nox"));
    // Creation fails with a symbol argument, with no argument at all, and for the attribute
    // editor. The controller below, in contrast, is made and freed.
    EXPECT_EQ(object_new_typed(_sym_nobox, S("singleinspector"), 1, &a), nullptr);
    EXPECT_EQ(object_new_typed(_sym_nobox, S("singleinspector"), 0, nullptr), nullptr);
    EXPECT_EQ(object_new_typed(_sym_nobox, S("attreditor"), 0, nullptr), nullptr);
    auto *made = static_cast<t_object *>(object_new(_sym_nobox, S("inspectorcontroller")));
    ASSERT_NE(made, nullptr); // the controller's constructor is built (jinspector_controller.h)
    object_free(made);

    // "showattrdetails" is accepted and changes nothing; its check mark stays off.
    t_noxclass *ctl = nobox("inspectorcontroller");
    // object_alloc allocates the instance without running a constructor. A byte snapshot of the
    // full class size then shows the command leaves every byte unchanged.
    auto *x = static_cast<t_object *>(object_alloc(ctl));
    ASSERT_NE(x, nullptr);
    std::vector<unsigned char> before(reinterpret_cast<unsigned char *>(x),
                                      reinterpret_cast<unsigned char *>(x) + ctl->size);
    t_atom rv;
    // The return atom is preset to 77 so the check after the call shows the handler leaves it
    // untouched.
    atom_setlong(&rv, 77);
    EXPECT_EQ(object_handlecommand(x, S("showattrdetails"), 0, nullptr, &rv), NOX_ERR_NONE);
    EXPECT_EQ(atom_getlong(&rv), 77);
    EXPECT_EQ(std::vector<unsigned char>(reinterpret_cast<unsigned char *>(x),
                                         reinterpret_cast<unsigned char *>(x) + ctl->size),
              before);
    EXPECT_EQ(object_commandenabled(x, S("showattrdetails")), 0);
    object_free(x);

    // A symbol holder holds one symbol after its header; neither made class is registered.
    EXPECT_EQ(sizeof(t_symobj), sizeof(t_object) + sizeof(t_symbol *));
    t_symobj *s = symobj_new(S("held"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sym, S("held"));
    EXPECT_EQ(object_classname(s), S("symobj"));
    object_free(s);
    EXPECT_EQ(nobox("symobj"), nullptr);
    EXPECT_EQ(nobox("objectlist"), nullptr);
}

TEST_F(InspectorClassesTest, SharedStateIsMadeOnceThroughTheMakers)
{
    // The shared record is filled once by the first jinspector_initclass in the process. The
    // controller field holds what make_controller returned, which is why its symbol reads "shared
    // controller".
    const t_jinspector_shared *sh = jinspector_shared();
    ASSERT_NE(sh->classtabs, nullptr);
    // The class-table hash table must be flagged to keep its entries.
    EXPECT_EQ(hashtab_getflags(sh->classtabs) & HASHTAB_FLAG_KEEP, HASHTAB_FLAG_KEEP);
    EXPECT_NE(sh->controllers, nullptr);
    ASSERT_NE(sh->controller, nullptr);
    EXPECT_EQ(reinterpret_cast<t_symobj *>(sh->controller)->sym, S("shared controller"));
    EXPECT_NE(sh->singleclients, nullptr);
    EXPECT_EQ(sh->recentboxattrs, nullptr); // no maker registered
    EXPECT_EQ(sh->recentattrs, nullptr);
    t_noxclass *before = class_getifloaded(_sym_box, S("inspector"));
    // A further initclass, after the one in SetUp and any run by earlier tests, must call neither
    // maker again and must leave the same box class in place. The counters are global for the
    // whole process, so 1 means one call ever.
    jinspector_initclass();
    EXPECT_EQ(g_controller_made, 1);
    EXPECT_EQ(g_single_made, 1);
    EXPECT_EQ(class_getifloaded(_sym_box, S("inspector")), before);
}

// The three preferences, with the preferences folder in a scratch folder.
class InspectorPreferencesTest : public ScratchFolderTest
{
  protected:
    std::string saved_xdg;
    bool had_xdg = false;

    // Boots the environment, then points XDG_CONFIG_HOME at a fresh scratch root so the
    // preferences file is written and read there. The earlier value is saved for TearDown.
    // preferences_testforget then drops in-memory preference state so the new folder is used.
    void SetUp() override
    {
        nox_test_boot_patcher();
        jinspector_initclass();
        ASSERT_TRUE(make_root("/tmp/nox-inspector-XXXXXX"));
        if (const char *x = getenv("XDG_CONFIG_HOME")) {
            had_xdg = true;
            saved_xdg = x;
        }
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        preferences_testforget();
    }
    void TearDown() override
    {
        // TearDown undoes SetUp in reverse order: it forgets preferences, restores or removes the
        // variable, and only then lets the scratch fixture tear down its folder.
        preferences_testforget();
        if (had_xdg)
            setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        ScratchFolderTest::TearDown();
    }
    // Reads a preference attribute from the nox object as text. A failed read gives "-", which no
    // real value prints as.
    static std::string value(const char *name)
    {
        long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(nox_get(), S(name), &ac, &av) != NOX_ERR_NONE)
            return "-";
        std::string s = atoms_text(ac, av);
        if (av)
            sysmem_freeptr(av);
        return s;
    }
    // asfloat picks float or long atoms. For example, set("inspector_tab", {3}, false) sends one
    // long 3, while set("inspectorwindow_rect", {10, 20, 300, 400}) sends four floats. The result
    // of the set is not checked, and tests read the value back instead.
    static void set(const char *name, std::vector<double> v, bool asfloat = true)
    {
        std::vector<t_atom> av(v.size());
        for (size_t i = 0; i < v.size(); i++) {
            if (asfloat)
                atom_setfloat(&av[i], v[i]);
            else
                atom_setlong(&av[i], static_cast<t_atom_long>(v[i]));
        }
        object_attr_setvalueof(nox_get(), S(name), static_cast<long>(av.size()), av.data());
    }
};

TEST_F(InspectorPreferencesTest, DefinedInvisibleAndSavedInTheirCategory)
{
    t_noxclass *c = preferences_class();
    ASSERT_NE(c, nullptr);
    const std::pair<const char *, const char *> labels[] = {{"inspectorwindow_rect", "Inspector Location"},
                                                            {"inspector_tab", "Inspector Tab"},
                                                            {"inspector_showattrs", "Inspector Show Attribute Names"}};
    for (auto &[name, label] : labels) {
        SCOPED_TRACE(name);
        // Each preference is declared on the preferences class with category "Inspector", its own
        // label, invisible 1 and save 1.
        t_object *attr = class_attr_get(c, S(name));
        ASSERT_NE(attr, nullptr);
        EXPECT_EQ(object_attr_getsym(attr, S("category")), S("Inspector"));
        EXPECT_EQ(object_attr_getsym(attr, S("label")), S(label));
        EXPECT_EQ(object_attr_getlong(attr, S("invisible")), 1);
        EXPECT_EQ(object_attr_getlong(attr, S("save")), 1);
        EXPECT_EQ(object_attr_inspectable(nox_get(), S(name)), 0); // never listed in the window
    }
    // Only the window rectangle carries the "rect" style.
    EXPECT_EQ(object_attr_getsym(class_attr_get(c, S("inspectorwindow_rect")), S("style")), S("rect"));
}

TEST_F(InspectorPreferencesTest, AccessorsAndTheFileKeepTheWindowState)
{
    // With no preferences file in the fresh folder, the tab starts at -1.
    EXPECT_EQ(jinspector_gettab(), -1); // no tab yet
    EXPECT_EQ(value("inspector_tab"), "-1");

    set("inspectorwindow_rect", {10, 20, 300, 400});
    EXPECT_EQ(value("inspectorwindow_rect"), "10. 20. 300. 400.");
    double r[4] = {};
    // The accessor fills four doubles in the same order as the attribute, so index 2 is the third
    // number, 300.
    jinspector_getwindowrect(r);
    EXPECT_EQ(r[2], 300.);
    set("inspectorwindow_rect", {1, 2}); // too few numbers: unchanged
    EXPECT_EQ(value("inspectorwindow_rect"), "10. 20. 300. 400.");
    set("inspector_tab", {3}, false);
    EXPECT_EQ(jinspector_gettab(), 3);
    // A symbol sent to the tab preference is rejected, so the earlier long 3 is kept.
    t_atom word;
    atom_setsym(&word, S("three"));
    object_attr_setvalueof(nox_get(), S("inspector_tab"), 1, &word); // not a number: unchanged
    EXPECT_EQ(jinspector_gettab(), 3);
    set("inspector_showattrs", {1}, false);
    EXPECT_EQ(jinspector_getshowattrs(), 1);
    EXPECT_EQ(value("inspector_showattrs"), "1");

    // Written with the other preferences, read back at the next start.
    preferences_shutdown();
    short path = 0;
    // The call must return 0 and fill in the preferences folder's path id, which the read below
    // uses.
    ASSERT_EQ(preferences_path(nullptr, 1, &path), 0);
    t_dictionary *d = nullptr;
    ASSERT_EQ(dictionary_read("noxpreferences.noxpref", path, &d), 0);
    t_dictionary *p = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, S("preferences"), reinterpret_cast<t_object **>(&p)), 0);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(p, S("inspector_tab"), &v), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(dictionary_getlong(p, S("inspector_showattrs"), &v), 0);
    EXPECT_EQ(v, 1);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(p, S("inspectorwindow_rect"), &ac, &av), 0);
    EXPECT_EQ(atoms_text(ac, av), "10. 20. 300. 400.");
    // The dictionary read from the file is freed here after its values are checked.
    object_free(d);

    // The in-memory values are first set to differ from the file (tab -1, showattrs 0, rectangle
    // all zero). Startup then reads the file back, and the checks show the stored 3, 1 and
    // rectangle return.
    jinspector_settab(-1);
    jinspector_setshowattrs(0);
    const double zero[4] = {0, 0, 0, 0};
    jinspector_setwindowrect(zero);
    preferences_startup();
    EXPECT_EQ(jinspector_gettab(), 3);
    EXPECT_EQ(jinspector_getshowattrs(), 1);
    jinspector_getwindowrect(r);
    EXPECT_EQ(r[0], 10.);
    EXPECT_EQ(r[3], 400.);

    // Sets the tab back to -1, the value the test began with, and turns showattrs off.
    jinspector_settab(-1);
    jinspector_setshowattrs(0);
}

} // namespace jinspector_test
