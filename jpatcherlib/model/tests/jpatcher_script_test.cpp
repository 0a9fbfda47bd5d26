// Scripting through the patcher's "script" message: making and naming boxes, connecting and
// disconnecting them, moving, sizing and layering them, replacing and deleting them, and the
// four reports scripting posts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstddef>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/nox_system.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchline.h"
#include "tests/support/model/patcher_script.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace jpatcher_script_test {

namespace {

// Wraps a plain function as a method pointer for class_new and class_addmethod; it is undefined
// after the namespace closes.
#define M(f) nox_kernel_internal::as_method(f)

// "script_test_box": one inlet, one outlet; remembers the last int it got.
struct ScriptBox {
    // The object header stays first so the results of object_alloc and jbox_getobject can be cast
    // straight to ScriptBox.
    t_object ob;
    void *out;
    // Starts at -1, so a later read of 5 proves an int really arrived.
    t_atom_long last;
};
// Built by the first SetUp and reused by every later test, since the guard in SetUp creates and
// registers the class only while this is null.
t_noxclass *s_class = nullptr;
void *sb_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<ScriptBox *>(object_alloc(s_class));
    // The single outlet is what carries an int from a to b once a cord joins them.
    x->out = outlet_new(x, nullptr);
    x->last = -1;
    return x;
}
// Stores the int before passing it on, so every box along a cord chain records the same value.
void sb_int(ScriptBox *x, t_atom_long n)
{
    x->last = n;
    outlet_int(x->out, n);
}

class ScriptTest : public ::testing::Test {
protected:
    t_jpatcher *p = nullptr;
    void SetUp() override
    {
        // The patcher environment is booted before the class is made and before any patcher is
        // built from JSON.
        nox_test_boot_patcher();
        if (!s_class) {
            s_class = class_new("script_test_box", M(sb_new), nullptr, sizeof(ScriptBox), nullptr, atomtype_gimme, 0);
            class_addmethod(s_class, M(sb_int), "int", atomtype_long, 0);
            // Registered under "box" so the newobj text "script_test_box" in the JSON finds the
            // class.
            class_register(gensym("box"), s_class);
        }
        // Clears the console so each test's console checks see only its own posts.
        nox_test_console_clear();
        // Boxes a and b are named; the third has no name, argument 7 and x 200, which the "class"
        // test relies on to find it.
        p = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[
            {"box":{"id":"obj-1","noxclass":"newobj","text":"script_test_box","varname":"a","patching_rect":[10,10,60,20]}},
            {"box":{"id":"obj-2","noxclass":"newobj","text":"script_test_box","varname":"b","patching_rect":[10,80,60,20]}},
            {"box":{"id":"obj-3","noxclass":"newobj","text":"script_test_box 7","patching_rect":[200,10,60,20]}}]}})");
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override { object_free(p); }

    void script(const char *text) { nox_test_script(p, text); }
    // Looks a box up by its varname; the tests expect nullptr for an unknown name.
    t_jbox *box(const char *name) { return jpatcher_getnamedbox(p, gensym(name)); }
    // p_lines can be null when there are no cords, which counts as 0.
    long cords() { return p->p_lines ? static_cast<long>(linklist_getsize(p->p_lines)) : 0; }
};

} // namespace

TEST_F(ScriptTest, MovingNeedsIntegers)
{
    // Float coordinates are ignored, so x keeps its earlier value of 10.
    script("move a 10.0 20.0");
    EXPECT_EQ(box("a")->b_patching_rect.x, 10.);
    script("move a 30 40");
    EXPECT_EQ(box("a")->b_patching_rect.x, 30.);
    EXPECT_EQ(box("a")->b_patching_rect.y, 40.);
    // Offset adds to the current place: x 30+5=35, y 40-5=35.
    script("offset a 5 -5");
    EXPECT_EQ(box("a")->b_patching_rect.x, 35.);
    script("size a 100 30");
    EXPECT_EQ(box("a")->b_patching_rect.width, 100.);
    // An unknown box name changes nothing and posts nothing.
    script("size nobody 100 30"); // nothing
    // With flag 1, b goes past a's far corner: x = 35+100+5 = 140, y = 35+30+5 = 70.
    script("offsetfrom b a 1 5 5");
    EXPECT_EQ(box("b")->b_patching_rect.x, 35. + 100. + 5.);
    EXPECT_EQ(box("b")->b_patching_rect.y, 35. + 30. + 5.);
    // With flag 0, only a's origin is used: x = 35+5 = 40.
    script("offsetfrom b a 0 5 5");
    EXPECT_EQ(box("b")->b_patching_rect.x, 40.);
    script("hide a");
    EXPECT_EQ(box("a")->b_hidden, 1);
    script("show a");
    EXPECT_EQ(box("a")->b_hidden, 0);
    script("ignoreclick a");
    EXPECT_EQ(box("a")->b_ignoreclick, 1);
    script("background a 1");
    EXPECT_EQ(box("a")->b_background, 1);
    // The float move and the unknown name above posted nothing.
    EXPECT_TRUE(nox_test_console_take().empty()) << "scripting is silent on bad arguments";
}

TEST_F(ScriptTest, ConnectingAndTheReports)
{
    // The "hidden" prefix makes the new cord hidden.
    script("hidden connect a 0 b 0");
    ASSERT_EQ(cords(), 1);
    auto *line = static_cast<t_jpatchline *>(linklist_getindex(p->p_lines, 0));
    EXPECT_NE(jpatchline_get_hidden(line), 0);
    script("disconnect a 0 b 0");
    EXPECT_EQ(cords(), 0);
    // A plain connect after the disconnect gives a visible cord.
    script("connect a 0 b 0");
    ASSERT_EQ(cords(), 1);
    EXPECT_EQ(jpatchline_get_hidden(static_cast<t_jpatchline *>(linklist_getindex(p->p_lines, 0))), 0);
    nox_test_console_clear();
    // Connecting an existing pair again keeps one cord and is silent.
    script("connect a 0 b 0");
    EXPECT_EQ(cords(), 1);
    EXPECT_TRUE(nox_test_console_take().empty()) << "an existing cord posts nothing";

    // A missing target box is reported with both ends of the connection.
    script("connect a 0 nobody 0");
    EXPECT_TRUE(nox_test_console_contains("script connect: can't make connection (a 0 -> nobody 0)"));
    // Cords have a direction, so b 0 -> a 0 is not the a 0 -> b 0 cord.
    script("disconnect b 0 a 0");
    EXPECT_TRUE(nox_test_console_contains("script disconnect: connection not found"));

    // A message sent through the cord arrives.
    script("send a 5");
    auto *bo = reinterpret_cast<ScriptBox *>(jbox_getobject(box("b")));
    EXPECT_EQ(bo->last, 5);
    // a's stored value is still 5 afterwards, so nothing was delivered to it.
    script("send a");
    EXPECT_EQ(reinterpret_cast<ScriptBox *>(jbox_getobject(box("a")))->last, 5) << "no message atoms, nothing sent";

    // "new" with a kind whose answer is not an object (a number) is reported, never read.
    p->p_linecount = 5;
    script("new foo getlinecount");
    EXPECT_TRUE(nox_test_console_contains("instantiating object via scripting: name=foo"));
    EXPECT_EQ(box("foo"), nullptr);
    // The numbers after the kind form the creation message; the box made from it gets the name n.
    script("new n newobj 20 20 60 196617 script_test_box");
    EXPECT_NE(box("n"), nullptr) << "a legacy creation message makes and names the box";
}

TEST_F(ScriptTest, MakingNamingReplacingAndDeleting)
{
    // 10 is an int and 20.5 a float, so no box is made.
    script("newdefault n1 10 20.5 script_test_box");
    EXPECT_EQ(box("n1"), nullptr) << "mixed number types";
    // With no coordinates the box is still made and named.
    script("newdefault n1 script_test_box");
    ASSERT_NE(box("n1"), nullptr);
    // A quoted argument with escaped inner quotes still creates the box at x 30.
    script("newdefault n2 30 40 script_test_box \"say \\\"hi\\\"\"");
    ASSERT_NE(box("n2"), nullptr);
    EXPECT_EQ(box("n2")->b_patching_rect.x, 30.);

    // Names the existing box whose text is "script_test_box 7", shown by its x of 200.
    script("class c7 script_test_box 7");
    ASSERT_NE(box("c7"), nullptr);
    EXPECT_EQ(box("c7")->b_patching_rect.x, 200.);
    script("connect a 0 b 0");
    const t_symbol *id = jbox_get_id(box("b"));
    const t_rect place = box("b")->b_patching_rect;
    // The replacement keeps b's id and place, and the a -> b cord is remade.
    script("replace b script_test_box 9");
    ASSERT_NE(box("b"), nullptr);
    EXPECT_EQ(jbox_get_id(box("b")), id);
    EXPECT_EQ(box("b")->b_patching_rect.x, place.x);
    EXPECT_EQ(cords(), 1) << "the cords come back";

    // Deleting a box also removes its cords, so the count drops to 0.
    script("delete b");
    EXPECT_EQ(box("b"), nullptr);
    EXPECT_EQ(cords(), 0);

    // nth counts boxes of the class in list order, from 1.
    t_jbox *second = nullptr;
    long seen = 0;
    // Walks p_boxes in list order and stops once the second box of class script_test_box is found,
    // skipping boxes that have no object.
    for (long i = 0; i < static_cast<long>(linklist_getsize(p->p_boxes)) && !second; i++) {
        auto *b = static_cast<t_jbox *>(linklist_getindex(p->p_boxes, i));
        if (jbox_getobject(b) && object_classname(jbox_getobject(b)) == gensym("script_test_box") && ++seen == 2)
            second = b;
    }
    // nth counts from 1, so 2 names the same box the loop found.
    script("nth second script_test_box 2");
    EXPECT_EQ(box("second"), second);
}

// ---- name paths ------------------------------------------------------------------------------------------

namespace {

// "poly~" for tests: four subpatchers, answered by index.
struct Poly {
    t_object ob;
    // The four subpatchers are owned by this object and freed in poly_free.
    t_jpatcher *subs[4];
};
t_noxclass *s_poly = nullptr;
void *poly_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<Poly *>(object_alloc(s_poly));
    for (t_jpatcher *&s : x->subs)
        s = nox_test_patcher_new();
    return x;
}
void poly_free(Poly *x)
{
    for (t_jpatcher *s : x->subs)
        object_free(s);
}
// Takes a 0-based index, so only 0 to 3 give a patcher.
void *poly_subpatcher(Poly *x, long index, void *)
{
    return index >= 0 && index < 4 ? x->subs[index] : nullptr;
}

// "script_knob": an attribute "value".
struct Knob {
    t_object ob;
    // Read and written by the "value" attribute through its offset.
    t_atom_long value;
};
t_noxclass *s_knob = nullptr;
void *knob_new(t_symbol *, long, t_atom *) { return object_alloc(s_knob); }

void path_classes()
{
    // One guard covers both classes, since they are always registered together.
    if (!s_poly) {
        s_poly = class_new("poly~", M(poly_new), M(poly_free), sizeof(Poly), nullptr, atomtype_gimme, 0);
        class_addmethod(s_poly, M(poly_subpatcher), "subpatcher", atomtype_private, 0);
        class_register(gensym("box"), s_poly);
        s_knob = class_new("script_knob", M(knob_new), nullptr, sizeof(Knob), nullptr, atomtype_gimme, 0);
        // The attribute reads and writes Knob::value in place through offsetof.
        class_addattr(s_knob, attr_offset_new("value", gensym("long"), 0, nullptr, nullptr, offsetof(Knob, value)));
        class_register(gensym("box"), s_knob);
    }
}

// Turns a name path into strings; a count of zero or less gives an empty vector, and the array is
// freed either way.
std::vector<std::string> split(const char *path)
{
    t_symbol **names = nullptr;
    const long n = jpatcher_namepath_symarray_new(path, &names);
    std::vector<std::string> out;
    for (long i = 0; i < n; i++)
        out.push_back(names[i]->name);
    jpatcher_namepath_symarray_free(names);
    return out;
}

} // namespace

TEST_F(ScriptTest, NamePaths)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(split("a::b"), (V{"a", "b"}));
    EXPECT_EQ(split("a:b"), (V{"a", "b"}));
    // Runs of one, two or three colons all count as one separator.
    EXPECT_EQ(split("a:::b"), (V{"a", "b"}));
    // A leading "::" becomes a first element "global".
    EXPECT_EQ(split("::g::b"), (V{"global", "g", "b"}));
    // With the OSC-style separator a "/" splits and ":" is part of a name.
    nox_pattr_separator(nullptr, gensym("osc"));
    EXPECT_EQ(split("a/b:c"), (V{"a", "b:c"}));
    // A null separator goes back to the colon default, where "/" is part of a name.
    nox_pattr_separator(nullptr, nullptr);
    EXPECT_EQ(split("a/b"), (V{"a/b"}));
    // Beyond the limits: refused, never written past the array.
    std::string many;
    // 256 elements are too many, so the whole path is refused.
    for (int i = 0; i < 256; i++)
        many += "n::";
    EXPECT_TRUE(split(many.c_str()).empty());
    // 512 characters are too long for one name, while 511 still fit.
    EXPECT_TRUE(split(std::string(512, 'x').c_str()).empty());
    EXPECT_EQ(split(std::string(511, 'x').c_str()).size(), 1u);

    path_classes();
    t_jpatcher *top = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[
        {"box":{"id":"obj-1","noxclass":"newobj","text":"poly~","varname":"voices","patching_rect":[10,10,60,20]}},
        {"box":{"id":"obj-2","noxclass":"newobj","text":"p sub","varname":"sub","patching_rect":[10,50,60,20],
          "patcher":{"boxes":[
            {"box":{"id":"obj-1","noxclass":"newobj","text":"script_knob","varname":"knob","patching_rect":[10,10,60,20]}}]}}}]}})");
    ASSERT_NE(top, nullptr);
    t_jbox *voices = jpatcher_getnamedbox(top, gensym("voices"));
    auto *poly = reinterpret_cast<Poly *>(jbox_getobject(voices));

    t_symbol *attr = nullptr;
    t_jpatcher *in = nullptr;
    // The trailing "value" is not a box, so it comes back as the attribute, and in gets the
    // patcher that holds the knob.
    t_jbox *knob = jpatcher_resolvebox_ex(top, gensym("sub::knob::value"), &attr, &in);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(attr, gensym("value"));
    EXPECT_EQ(object_classname(jbox_getobject(knob)), gensym("script_knob"));
    t_jpatcher *sub = jpatcher_resolvepatcher(top, gensym("sub"));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(in, sub);
    // "parent" steps up from the subpatcher to the top patcher.
    EXPECT_EQ(jpatcher_resolvebox(sub, gensym("parent::voices"), nullptr), voices);
    EXPECT_EQ(jpatcher_resolvepatcher(sub, gensym("parent")), top);

    t_object *instance = nullptr;
    // Instance numbers count from 1, so "voices.3" reaches subs[2]; 0 and a non-number are
    // refused.
    EXPECT_EQ(jpatcher_getnamedbox_ex(top, gensym("voices.3"), &instance), voices);
    EXPECT_EQ(instance, &poly->subs[2]->p_ob);
    EXPECT_EQ(jpatcher_getnamedbox_ex(top, gensym("voices.0"), &instance), nullptr);
    EXPECT_EQ(jpatcher_getnamedbox_ex(top, gensym("voices.x"), &instance), nullptr);
    EXPECT_EQ(jpatcher_resolvepatcher(top, gensym("voices.2")), poly->subs[1]);

    // A global patcher name as the first element.
    object_attr_setsym(&top->p_ob, gensym("globalpatchername"), gensym("script_gp"));
    EXPECT_EQ(jpatcher_resolvebox(sub, gensym("::script_gp::voices"), nullptr), voices);
    EXPECT_EQ(jpatcher_resolvepatcher(sub, gensym("::script_gp")), top);

    // A path of box ids through the subpatcher.
    EXPECT_EQ(jpatcher_resolvebox_boxpath(top, gensym("obj-2::obj-1")), knob);
    EXPECT_EQ(jpatcher_resolvebox_boxpath(top, gensym("obj-2::obj-9")), nullptr);
    // The over-long path is refused by box resolution as well.
    EXPECT_EQ(jpatcher_resolvebox(top, gensym(many.c_str()), nullptr), nullptr);
    object_free(top);
}

}  // namespace jpatcher_script_test
#undef M
