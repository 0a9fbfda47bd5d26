// Object defaults: registration from class attributes, which default applies to an object, change
// notification and updates, definition files, the defaults file, skins and the class's messages.
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/path.h"
#include "core/files/path_internal.h"
#include "core/formats/dictionary_io.h"
#include "core/graphics/jgraphics_types.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/defaults.h"
#include "core/shell/jcommand.h"
#include "core/shell/jmenu.h"
#include "core/shell/preferences.h"
#include "core/shell/preferences_internal.h"
#include "system/sysalert.h"
#include "system/sysfolders.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace defaults_test {

namespace {

using nox_test::M;

// Shorthand for gensym. The tests compare the results as pointers, for example in listener_notify
// and the inspector hooks, so equal text has to give the same symbol.
t_symbol *S(const char *s) { return gensym(s); }

// A box-like test class: a colour and a size with default names, and one attribute that asks for
// no default.
struct t_dtest {
    // Header the kernel expects first in every instance.
    t_object ob;
    // Slot named to class_obexoffset_set, where object_obex_store keeps the "defaults" object and
    // the "#P" patcher that the tests attach to a box.
    void *obex;
    // Four doubles behind the "color" array attribute, whose count of 4 matches the factory "0.5
    // 0.5 0.5 1".
    double color[4];
    // Backs "size", whose factory value is 12.
    t_atom_long size;
    // Backs "hidden", which carries a default name and also asks for no default.
    t_atom_long hidden;
};

// The typed creator passes the class name as s, so this one constructor serves every class
// make_class registers. It looks the name up in the box namespace and returns null when no such
// class exists. The arguments are ignored.
void *dtest_new(t_symbol *s, long, t_atom *)
{
    t_noxclass *c = class_findbyname(_sym_box, s);
    return c ? object_alloc(c) : nullptr;
}

// Registers a class with three attributes, each carrying a "defaultname" factory value. After it
// returns, the global object holds defaults named "<class>_color" and "<class>_size", but none for
// "hidden". A null colorlabel or a false sizelabel leaves that label out, so the defaults code has
// to supply one.
t_noxclass *make_class(const char *name, const char *colorlabel = "Colour", bool sizelabel = true)
{
    t_noxclass *c = class_new(name, M(dtest_new), nullptr, sizeof(t_dtest), nullptr, atomtype_gimme, 0);
    // Without this offset, instances would have no obex, and the "defaults" and "#P" lookups used
    // by applying() would have nothing to read.
    class_obexoffset_set(c, offsetof(t_dtest, obex));
    class_addattr(c, attr_offset_array_new("color", S("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(t_dtest, color)));
    // Parsed into four float64 atoms. These become both the global default and the defaults
    // class's prototype entry, which text() prints back as "0.5 0.5 0.5 1".
    class_attr_addattr_parse(c, S("color"), "defaultname", S("float64"), 0, "0.5 0.5 0.5 1.");
    // Label annotations are copied onto the matching default, as the "label" check for dtA_color
    // shows.
    if (colorlabel)
        class_attr_addattr_format(c, S("color"), "label", S("symbol"), 0, "s", gensym(colorlabel));
    class_attr_addattr_format(c, S("color"), "style", S("symbol"), 0, "s", S("rgba"));
    class_addattr(c, attr_offset_new("size", S("long"), 0, nullptr, nullptr, offsetof(t_dtest, size)));
    class_attr_addattr_parse(c, S("size"), "defaultname", S("long"), 0, "12");
    if (sizelabel)
        class_attr_addattr_format(c, S("size"), "label", S("symbol"), 0, "s", S("Size"));
    class_addattr(c, attr_offset_new("hidden", S("long"), 0, nullptr, nullptr, offsetof(t_dtest, hidden)));
    class_attr_addattr_parse(c, S("hidden"), "defaultname", S("long"), 0, "7");
    // Set on top of defaultname 7. The tests expect no "dtA_hidden" attribute and expect
    // applying() to give "-" for it.
    class_attr_addattr_parse(c, S("hidden"), "nodefaultname", S("long"), 0, "1");
    // Registration is what creates the defaults: each test reads the global values right after
    // this call.
    class_register(_sym_box, c);
    return c;
}

// Made through the typed creator, which hands a gimme constructor the class name.
t_object *make(const char *cls)
{
    // Uses the box namespace because make_class registers there.
    return static_cast<t_object *>(object_new_typed(_sym_box, gensym(cls), 0, nullptr));
}

// Joins atoms with single spaces. Symbols print by name and floats with %g, so 1.0 prints as "1"
// and 0.5 as "0.5". Every other type prints as an integer through atom_getlong. No atoms gives "".
std::string text(long ac, t_atom *av)
{
    std::string s;
    for (long i = 0; i < ac; i++) {
        if (i)
            s += ' ';
        if (atom_gettype(av + i) == atomtype_sym)
            s += atom_getsym(av + i)->name;
        else if (atom_gettype(av + i) == atomtype_float) {
            char b[32];
            snprintf(b, sizeof b, "%g", atom_getfloat(av + i));
            s += b;
        } else
            s += std::to_string(atom_getlong(av + i));
    }
    return s;
}

// The value of an attribute of any object as text; "-" when it cannot be read.
std::string value(t_object *x, const char *name)
{
    // Getting a value fills av with an array that the caller frees. When the read fails, av is
    // left untouched and "-" is returned.
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(x, S(name), &ac, &av) != NOX_ERR_NONE)
        return "-";
    std::string s = text(ac, av);
    if (av)
        sysmem_freeptr(av);
    return s;
}

// Reads one annotation, such as "label", "style", "classname", "category" or "enumvals", from a
// default on the global object. A missing annotation reads as "-", which is how the tests check
// that "category_first" is absent.
std::string annotation(const char *dname, const char *which)
{
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_attr_getvalueof(defaults_getinstance(), S(dname), S(which), &ac, &av) != NOX_ERR_NONE)
        return "-";
    std::string s = text(ac, av);
    if (av)
        sysmem_freeptr(av);
    return s;
}

// Which default applies, as text; "-" for none.
std::string applying(t_object *x, const char *attr)
{
    long ac = 0;
    t_atom *av = nullptr;
    // defaults_attr_getvalueof sets alloc when av was allocated for the caller. The array is freed
    // only in that case.
    char alloc = 0;
    if (defaults_attr_getvalueof(x, S(attr), &ac, &av, &alloc) != NOX_ERR_NONE)
        return "-";
    std::string s = text(ac, av);
    if (alloc)
        sysmem_freeptr(av);
    return s;
}

void set(t_object *x, const char *name, const char *values)
{
    long ac = 0;
    t_atom *av = nullptr;
    // "0.5 0.5 0.5 1" parses to four atoms and "30" to one long. The setter's result is ignored,
    // so a rejected value only shows up in later reads.
    atom_setparse(&ac, &av, values);
    object_attr_setvalueof(x, S(name), ac, av);
    if (av)
        sysmem_freeptr(av);
}

// Sends a message as a patch would, its arguments parsed from text.
void send(t_object *x, const char *sel, const char *args)
{
    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, args);
    t_atom rv;
    // rv receives the method's return value, which is discarded. Only side effects, such as
    // console lines or written files, are checked.
    object_method_typed(x, S(sel), ac, av, &rv);
    if (av)
        sysmem_freeptr(av);
}

// Records every "defaultvaluechanged" the global object sends.
std::vector<std::string> g_changes;
struct t_listener {
    t_object ob;
};
// Each record reads "self|old|attr|class|new|name". The first field is "self" when the change's
// defaults pointer is the sending object. For example, a colour change on the global object gives
// "self|0.5 0.5 0.5 1|color|dtD|0 1 0 1|dtD_color".
void listener_notify(t_listener *, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg != S("defaultvaluechanged"))
        return;
    auto *c = static_cast<t_defaultvaluechanged *>(data);
    g_changes.push_back(std::string(c->defaults == sender ? "self" : "other") + "|" + text(c->oldac, c->oldav) +
                        "|" + c->attrname->name + "|" + c->classname->name + "|" + text(c->newac, c->newav) + "|" +
                        c->name->name);
}
t_object *make_listener()
{
    // The class is built once and kept for every later test in the process. Because c is static,
    // the captureless constructor lambda can allocate instances of it.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("dtest_listener", M(+[](t_symbol *, long, t_atom *) -> void * { return object_alloc(c); }),
                      nullptr, sizeof(t_listener), nullptr, atomtype_gimme, 0);
        // Registered as the "notify" method, so attaching the object to the global defaults routes
        // change messages here.
        class_addmethod(c, M(listener_notify), "notify", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    return static_cast<t_object *>(object_new(_sym_nobox, S("dtest_listener")));
}

// Each test runs in a fresh scratch root that serves as both the config home and the application
// folder.
class DefaultsTest : public ScratchFolderTest {
protected:

    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/nox-defaults-XXXXXX"));
        use_as_config_home("config");
        // config/Nox holds defaults.noxdefaults, app/default-definitions holds .noxdefines files,
        // and app/default-settings holds saved skins.
        for (const char *d : {"/config", "/config/Nox", "/app", "/app/default-definitions", "/app/default-settings"})
            mkdir((root + d).c_str(), 0755);
        path_setappfolder_internal((root + "/app").c_str());
        // Clears preferences, defaults, scripted alert answers, recorded changes and console
        // lines, so nothing from an earlier test leaks in.
        preferences_testforget();
        defaults_reset_for_tests();
        sysalert_script_reset();
        g_changes.clear();
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Defaults are reset before the app folder is unset and the scratch folder is removed.
        defaults_reset_for_tests();
        preferences_testforget();
        sysalert_script_reset();
        path_setappfolder_internal(nullptr);
        nox_test_console_clear();
        ScratchFolderTest::TearDown();
    }
    // Gives "" when shutdown wrote nothing, which the tests use to check that no file was written.
    std::string defaultsfile() { return read("config/Nox/defaults.noxdefaults"); }
};

TEST_F(DefaultsTest, RegistrationMakesOneDefaultPerNamedAttribute)
{
    make_class("dtA");
    t_object *g = defaults_getinstance();
    ASSERT_NE(g, nullptr);
    // The global object is also bound to the symbol "defs".
    EXPECT_EQ(S("defs")->thing, g);
    EXPECT_EQ(value(g, "dtA_color"), "0.5 0.5 0.5 1");
    EXPECT_EQ(value(g, "dtA_size"), "12");
    EXPECT_EQ(object_attr_get(g, S("dtA_hidden")), nullptr) << "nodefaultname 1 asks for no default";
    EXPECT_EQ(annotation("dtA_color", "label"), "Colour");
    EXPECT_EQ(annotation("dtA_color", "style"), "rgba");
    EXPECT_EQ(annotation("dtA_color", "classname"), "dtA");
    EXPECT_EQ(annotation("dtA_color", "attrname"), "color");
    // Class defaults are filed under their class name, with no "category_first" annotation.
    EXPECT_EQ(annotation("dtA_color", "category"), "dtA");
    EXPECT_EQ(annotation("dtA_color", "category_first"), "-");

    // The factory values are the defaults class's prototype.
    t_dictionary *proto = dictionary_prototypefromclass(object_class(g));
    ASSERT_NE(proto, nullptr);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(proto, S("dtA_color"), &ac, &av), NOX_ERR_NONE);
    EXPECT_EQ(text(ac, av), "0.5 0.5 0.5 1");

    // A "newex" class name finds the defaults of "newobj"; "jpatcher" defaults belong to "Patcher".
    ASSERT_EQ(defaults_define_parse(S("newobj"), S("fontsize"), S("Font Size"), nullptr, nullptr, "14"), NOX_ERR_NONE);
    t_atom a;
    ASSERT_EQ(defaults_getatom(g, S("newex"), S("fontsize"), &a), NOX_ERR_NONE);
    EXPECT_EQ(atom_getlong(&a), 14);
    // "jpatcher" defaults are filed under the category "Patcher" and flagged category_first 1.
    ASSERT_EQ(defaults_define_parse(S("jpatcher"), S("boguscolor"), nullptr, nullptr, nullptr, "1 0 0 1"), NOX_ERR_NONE);
    EXPECT_EQ(annotation("jpatcher_boguscolor", "category"), "Patcher");
    EXPECT_EQ(annotation("jpatcher_boguscolor", "category_first"), "1");
    EXPECT_EQ(value(g, "jpatcher_boguscolor"), "1 0 0 1");
}

TEST_F(DefaultsTest, KnownDefaultIsCompletedAndResetWhenItsCountChanged)
{
    // Defined before the class exists, without a label, with two values where the class has one.
    ASSERT_EQ(defaults_define_parse(S("dtB"), S("size"), nullptr, nullptr, nullptr, "3 4"), NOX_ERR_NONE);
    ASSERT_EQ(defaults_define_parse(S("dtB"), S("color"), nullptr, nullptr, nullptr, "0 0 1 1"), NOX_ERR_NONE);
    make_class("dtB");
    t_object *g = defaults_getinstance();
    // With no label given, the class's label gets the class name in parentheses appended.
    EXPECT_EQ(annotation("dtB_size", "label"), "Size (dtB)");
    EXPECT_EQ(value(g, "dtB_size"), "12") << "a stored value of another count is reset to the class's";
    EXPECT_EQ(value(g, "dtB_color"), "0 0 1 1") << "the same count keeps the stored value";
    EXPECT_EQ(annotation("dtB_color", "style"), "rgba");
}

TEST_F(DefaultsTest, TheDefaultThatAppliesComesFromTheObjectThenItsPatcherThenTheGlobalObject)
{
    make_class("dtC");
    t_object *x = make("dtC");
    ASSERT_NE(x, nullptr);
    // With nothing attached to the box, the global default applies. "hidden" has no default, so it
    // gives "-".
    EXPECT_EQ(applying(x, "size"), "12");
    EXPECT_EQ(applying(x, "hidden"), "-");

    // A patcher's own defaults object.
    t_object *patcher = make_listener();
    // A separate defaults object. initnameddefault copies one named default from the global object
    // into it before it is changed.
    t_object *pdefs = static_cast<t_object *>(object_new(_sym_nobox, S("defaults")));
    ASSERT_NE(pdefs, nullptr);
    object_method(pdefs, S("initnameddefault"), S("dtC_size"));
    set(pdefs, "dtC_size", "20");
    // The default is found through the box's "#P" and then that patcher's "defaults", so both
    // stores are needed for 20 to apply.
    object_obex_store(patcher, S("defaults"), pdefs);
    object_obex_store(x, S("#P"), patcher);
    EXPECT_EQ(applying(x, "size"), "20");
    EXPECT_EQ(applying(x, "color"), "0.5 0.5 0.5 1") << "a default the patcher does not define is the global one";
    EXPECT_EQ(value(defaults_getinstance(), "dtC_size"), "12") << "the copy shares nothing with the global one";

    // The object's own.
    t_object *odefs = static_cast<t_object *>(object_new(_sym_nobox, S("defaults")));
    object_method(odefs, S("initnameddefault"), S("dtC_size"));
    set(odefs, "dtC_size", "30");
    // A defaults object on the box itself takes precedence over the patcher's (30 over 20).
    object_obex_store(x, S("defaults"), odefs);
    EXPECT_EQ(applying(x, "size"), "30");

    // Comparing.
    set(x, "size", "30");
    // comparevalue gives 1 only when the box's value equals the default that applies: 30 matches
    // and 31 does not.
    EXPECT_EQ(defaults_comparevalue(x, S("size")), 1);
    set(x, "size", "31");
    EXPECT_EQ(defaults_comparevalue(x, S("size")), 0);
    // The colour default comes from the global grey, because the box's own defaults object holds
    // only size.
    t_jrgba grey = {0.5, 0.5, 0.5, 1}, red = {1, 0, 0, 1};
    EXPECT_EQ(defaults_comparecolor(x, S("color"), &grey), 1);
    EXPECT_EQ(defaults_comparecolor(x, S("color"), &red), 0);
    // size is not a colour attribute, so the colour comparison gives 0.
    EXPECT_EQ(defaults_comparecolor(x, S("size"), &grey), 0);
    object_free(x);
    object_free(patcher);
}

TEST_F(DefaultsTest, ChangingADefaultNotifiesAndUpdatesObjectsStillShowingTheOldValue)
{
    make_class("dtD");
    t_object *g = defaults_getinstance();
    t_object *l = make_listener();
    // Attaching routes the global object's "defaultvaluechanged" notification to listener_notify.
    object_attach_byptr(l, g);
    // same holds the old default, other holds a different colour, and own has its own defaults
    // object that was copied while the global value was grey.
    t_object *same = make("dtD"), *other = make("dtD"), *own = make("dtD");
    set(same, "color", "0.5 0.5 0.5 1");
    set(other, "color", "1 0 0 1");
    set(own, "color", "0.5 0.5 0.5 1");
    t_object *odefs = static_cast<t_object *>(object_new(_sym_nobox, S("defaults")));
    object_method(odefs, S("initnameddefault"), S("dtD_color"));
    object_obex_store(own, S("defaults"), odefs);

    // Patchers pass the change on to their boxes; here the test does.
    struct Pass {
        std::vector<t_object *> boxes;
    };
    static Pass pass;
    pass.boxes = {same, other, own};
    // A freshly reset set of defaults starts clean.
    EXPECT_FALSE(defaults_isdirty());
    set(g, "dtD_color", "0 1 0 1");
    ASSERT_EQ(g_changes.size(), 1u);
    EXPECT_EQ(g_changes[0], "self|0.5 0.5 0.5 1|color|dtD|0 1 0 1|dtD_color");
    EXPECT_TRUE(defaults_isdirty());

    // Rebuilds the change as atoms. The old value is 0.5 0.5 0.5 1, and the new value has 1 at
    // indexes 1 and 3, giving 0 1 0 1.
    t_atom oldv[4], newv[4];
    for (int i = 0; i < 4; i++) {
        atom_setfloat(oldv + i, i == 3 ? 1 : 0.5);
        atom_setfloat(newv + i, i == 1 || i == 3 ? 1 : 0);
    }
    // The fields follow the order the listener reads them: sender, old count and atoms, attribute,
    // class, new count and atoms, default name.
    t_defaultvaluechanged change = {g, 4, oldv, S("color"), S("dtD"), 4, newv, S("dtD_color")};
    for (t_object *b : pass.boxes)
        defaults_setdefaultvalue(b, &change);
    EXPECT_EQ(value(same, "color"), "0 1 0 1");
    EXPECT_EQ(value(other, "color"), "1 0 0 1") << "a box with another colour is left alone";
    EXPECT_EQ(value(own, "color"), "0.5 0.5 0.5 1") << "its own defaults object answers for it";
    EXPECT_EQ(applying(same, "color"), "0 1 0 1");

    object_detach_byptr(l, g);
    for (t_object *b : pass.boxes)
        object_free(b);
    object_free(l);
}

TEST_F(DefaultsTest, StartupReadsDefinitionsAndTheDefaultsFile)
{
    // Covers a full entry, an entry with enumvals, an entry without a class, an entry without a
    // default, and a non-dictionary element. Only the first, second and fourth should produce
    // defaults.
    write("app/default-definitions/one.noxdefines",
          R"({ "definitions": [
               { "class": "dtE", "attr": "size", "label": "Point Size", "default": 9 },
               { "class": "dtE", "attr": "color", "default": [ 0.1, 0.2, 0.3, 1.0 ], "enumvals": [ "a", "b" ] },
               { "attr": "nothing" },
               { "class": "dtE", "attr": "zero" },
               "not a dictionary" ] })");
    // Truncated JSON: startup must skip this file and still read the one next to it.
    write("app/default-definitions/broken.noxdefines", "{ \"definitions\": [ ");
    make_class("dtE"); // registered before the start-up: the definitions replace its defaults
    defaults_startup();
    t_object *g = defaults_getinstance();
    EXPECT_EQ(value(g, "dtE_size"), "9");
    EXPECT_EQ(annotation("dtE_size", "label"), "Point Size");
    EXPECT_EQ(value(g, "dtE_color"), "0.1 0.2 0.3 1");
    EXPECT_EQ(annotation("dtE_color", "enumvals"), "a b");
    EXPECT_EQ(value(g, "dtE_zero"), "0") << "no \"default\" gives 0";
    // An entry without a class creates no default; the test checks the name "_nothing".
    EXPECT_EQ(object_attr_get(g, S("_nothing")), nullptr);
    // Values read from definitions do not count as changes, unlike values restored from the
    // defaults file.
    EXPECT_FALSE(defaults_isdirty());

    defaults_shutdown();
    EXPECT_EQ(defaultsfile(), "") << "nothing changed, nothing written";
}

TEST_F(DefaultsTest, TheDefaultsFileRoundTripsThroughTheSetters)
{
    make_class("dtF");
    // dtF_later_attr names an attribute the class does not have.
    write("config/Nox/defaults.noxdefaults",
          R"({ "defaults": { "dtF_size": 40, "dtF_later_attr": 5 } })");
    defaults_startup();
    t_object *g = defaults_getinstance();
    EXPECT_EQ(value(g, "dtF_size"), "40");
    // Restored values pass through the setter, so startup leaves the defaults dirty and shutdown
    // writes the file.
    EXPECT_TRUE(defaults_isdirty()) << "restored values go through the setter";

    // A default stored before its class registered stays a plain attribute: boxes take the class value.
    EXPECT_EQ(value(g, "dtF_later_attr"), "5");
    defaults_shutdown();
    std::string saved = defaultsfile();
    // Entries are written as "key" : value, and a key restored without a class is written back as
    // well.
    EXPECT_NE(saved.find("\"dtF_size\" : 40"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"dtF_later_attr\" : 5"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("dtF_color"), std::string::npos) << "factory values are left out: " << saved;

    // "defaultdefaults": the next file holds no entry for a default at its factory value.
    defaults_reset_for_tests();
    make_class("dtF2");
    set(defaults_getinstance(), "dtF2_size", "3");
    object_method(defaults_getinstance(), S("defaultdefaults"));
    EXPECT_EQ(value(defaults_getinstance(), "dtF2_size"), "12");
    defaults_shutdown();
    // A default at its factory value is left out of the defaults file.
    EXPECT_EQ(defaultsfile().find("dtF2"), std::string::npos) << defaultsfile();
}

TEST_F(DefaultsTest, LateClassRegistrationAfterRestoreTakesTheClassValue)
{
    // The value is restored before the class registers, so it stays a plain attribute holding 40.
    write("config/Nox/defaults.noxdefaults", R"({ "defaults": { "dtG_size": 40 } })");
    defaults_startup();
    make_class("dtG", "Colour", true);
    t_object *x = make("dtG");
    // Registering later still adds the label and category annotations, but gives the box no value
    // through applying().
    EXPECT_EQ(applying(x, "size"), "-") << "the plain attribute has no value to give";
    EXPECT_EQ(annotation("dtG_size", "label"), "Size (dtG)");
    EXPECT_EQ(annotation("dtG_size", "category"), "dtG");
    object_free(x);
}

TEST_F(DefaultsTest, DumpclassWritesTheDefinitionFile)
{
    make_class("dtH");
    t_object *g = defaults_getinstance();
    // The unknown class produces the console line checked below. The known class writes
    // <class>.noxdefines into app/default-definitions.
    send(g, "dumpclass", "nosuchclass");
    send(g, "dumpclass", "dtH");
    auto lines = nox_test_console_take();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("defaults dump: unknown class nosuchclass"), std::string::npos) << lines[0];
    std::string defs = read("app/default-definitions/dtH.noxdefines");
    ASSERT_FALSE(defs.empty());
    t_dictionary *d = nullptr;
    short folder = 0;
    char fname[MAX_FILENAME_CHARS] = "";
    // dictionary_read takes a folder id, so the path is resolved first.
    ASSERT_EQ(path_frompathname((root + "/app/default-definitions").c_str(), &folder, fname), 0);
    ASSERT_EQ(dictionary_read("dtH.noxdefines", folder, &d), NOX_ERR_NONE);
    ASSERT_NE(d, nullptr);
    t_atom arr;
    ASSERT_EQ(dictionary_getatom(d, S("definitions"), &arr), NOX_ERR_NONE);
    long n = 0;
    t_atom *av = nullptr;
    // "definitions" holds an atomarray whose elements are dictionaries, one for each attribute
    // with a default name.
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(arr.value.w_obj), &n, &av);
    ASSERT_EQ(n, 3) << defs; // color, size and hidden carry a default name
    auto *first = reinterpret_cast<t_dictionary *>(av[0].value.w_obj);
    long kc = 0;
    t_symbol **keys = nullptr;
    // Keys come out in the order they were written. The first entry is expected to carry "default
    // class attr label style".
    dictionary_getkeys_ordered(first, &kc, &keys);
    std::string order;
    for (long i = 0; i < kc; i++)
        order += std::string(keys[i]->name) + " ";
    sysmem_freeptr(keys);
    EXPECT_EQ(order, "default class attr label style ");
    object_free(d);

    // A class without default attributes writes nothing.
    t_noxclass *c = class_new("dtH_plain", M(dtest_new), nullptr, sizeof(t_dtest), nullptr, atomtype_gimme, 0);
    class_register(_sym_box, c);
    send(g, "dumpclass", "dtH_plain");
    EXPECT_FALSE(exists("app/default-definitions/dtH_plain.noxdefines"));
}

TEST_F(DefaultsTest, DumpclassWithoutADefinitionsFolderSaysSo)
{
    // The application folder is set again after its default-definitions subfolder is deleted, and
    // dumpclass then reports the missing folder as the last console line.
    sysfolders_deletetree((root + "/app/default-definitions").c_str());
    path_setappfolder_internal((root + "/app").c_str());
    make_class("dtI");
    send(defaults_getinstance(), "dumpclass", "dtI");
    auto lines = nox_test_console_take();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("defaults dump: no default-definitions folder"), std::string::npos) << lines.back();
}

TEST_F(DefaultsTest, SkinsSaveAndLoad)
{
    make_class("dtJ");
    t_object *g = defaults_getinstance();
    set(g, "dtJ_size", "33");
    // The scripted answer "s1" is the filename the save prompt asks for, so the skin lands in
    // app/default-settings/s1.noxdefaults.
    sysalert_script_pushtext("s1");
    object_method(g, S("saveskin"));
    const char *asked[4];
    // Exactly one prompt was shown, and its text mentions "Settings Filename".
    ASSERT_EQ(sysalert_script_take(asked, 4), 1);
    EXPECT_NE(std::string(asked[0]).find("Settings Filename"), std::string::npos) << asked[0];
    std::string skin = read("app/default-settings/s1.noxdefaults");
    EXPECT_NE(skin.find("\"dtJ_size\" : 33"), std::string::npos) << skin;
    // Unlike the defaults file, a skin keeps defaults that are still at their factory value.
    EXPECT_NE(skin.find("\"dtJ_color\""), std::string::npos) << "save flags 1 keep factory values: " << skin;

    set(g, "dtJ_size", "1");
    // Loading a name with no file leaves the current value (1) in place.
    object_method(g, S("loadskin"), S("missing"));
    EXPECT_EQ(value(g, "dtJ_size"), "1") << "a missing skin changes nothing";
    object_method(g, S("loadskin"), S("s1"));
    EXPECT_EQ(value(g, "dtJ_size"), "33");

    // A null answer cancels the prompt, so no file is written under any name.
    sysalert_script_pushtext(nullptr); // cancelled: nothing written
    object_method(g, S("saveskin"));
    EXPECT_FALSE(exists("app/default-settings/untitled.noxdefaults"));
}

// Saving a skin relists the "loadskin" command's entries, so the new file shows in its menu.
long g_skinlistings = 0;
// Adds one enum entry each time it is called, so the menu shows a single item.
void list_skins(t_object *, t_jmenu *menu, t_jcommand *c)
{
    ++g_skinlistings;
    jmenu_addenum(menu, c, "a skin");
}

TEST_F(DefaultsTest, SavingASkinRelistsTheLoadskinMenu)
{
    // The lister class is created once per process through the static initializer.
    static t_noxclass *lister = [] {
        t_noxclass *c = class_new("dtskinlister", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, nox_kernel_internal::as_method(list_skins), "listskins", atomtype_private, 0);
        class_register(S("nobox"), c);
        return c;
    }();
    t_object *o = static_cast<t_object *>(object_alloc(lister));
    // Binding the symbol lets the command's target name "dtskinlister" resolve to this object.
    S("dtskinlister")->thing = o;
    // Reuses the command if an earlier test made it. Otherwise it is created with target
    // "dtskinlister" and method "listskins".
    t_jcommand *cmd = jcommand_lookup(S("loadskin"));
    if (!cmd)
        cmd = jcommand_new(S("loadskin"), S("Load Skin"), S("defaults"), S("dtskinlister"), S("listskins"), nullptr,
                           nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    t_jmenu *menu = jmenu_new(S("dtskinmenu"), S("Skins"), S(""), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                              nullptr);
    jmenu_add(menu, cmd);
    // Reset after jmenu_add, so only listings caused by saveskin are counted.
    g_skinlistings = 0;
    sysalert_script_pushtext("s2");
    object_method(defaults_getinstance(), S("saveskin"));
    EXPECT_EQ(g_skinlistings, 1);
    // After the relisting, the menu holds exactly the one entry list_skins adds.
    EXPECT_EQ(linklist_getsize(menu->m_items), 1);
    // The menu is taken off the command's menu list before it is freed, and the symbol is unbound
    // before its object is freed.
    jmenu_clearenums(menu, cmd);
    linklist_chuckobject(cmd->c_menus, menu);
    object_free(menu);
    S("dtskinlister")->thing = nullptr;
    object_free(o);
}

TEST_F(DefaultsTest, OverriddenPrototypeAndTheInspectorHooks)
{
    t_noxclass *c = make_class("dtK");
    t_object *mine = static_cast<t_object *>(object_new(_sym_nobox, S("defaults")));
    object_method(mine, S("initnameddefault"), S("dtK_size"));
    set(mine, "dtK_size", "50");
    // Returns a new dictionary built from the class's prototype, with this object's size of 50 in
    // place of 12.
    auto *copy = static_cast<t_dictionary *>(object_method(mine, S("createoverridenprototype"), c));
    ASSERT_NE(copy, nullptr);
    t_atom_long size = 0;
    EXPECT_EQ(dictionary_getlong(copy, S("size"), &size), NOX_ERR_NONE);
    EXPECT_EQ(size, 50);
    t_atom_long classsize = 0;
    dictionary_getlong(dictionary_prototypefromclass(c), S("size"), &classsize);
    EXPECT_EQ(classsize, 12) << "the class's prototype is untouched";
    object_free(copy);
    // With no class, there is no prototype and nothing is returned.
    EXPECT_EQ(object_method(mine, S("createoverridenprototype"), nullptr), nullptr);

    t_object *g = defaults_getinstance();
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(g, S("inspector_tabheight"))), 30);
    // The rectangle is asked with four pointers; only the size is written.
    double rx = 20, ry = 0, w = 0, h = 0;
    object_method(g, S("inspector_rect"), &rx, &ry, &w, &h);
    EXPECT_EQ(rx, 20);
    EXPECT_EQ(ry, 0);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 400);
    // The symbol hooks answer through an out symbol (always handed: a missing one would be read
    // from whatever the caller left).
    const struct { const char *hook, *answer; } outs[] = {
        {"inspector_title", "Object Defaults"}, {"inspector_toolbarid", "defaultswindow"}, {"inspector_clueclass", "defaults"}};
    for (const auto &o : outs) {
        t_symbol *out = nullptr;
        object_method(g, S(o.hook), &out);
        EXPECT_EQ(out, S(o.answer)) << o.hook;
    }
    object_free(mine);
}

} // namespace

}  // namespace defaults_test
