// The object palette without a display: reading the palette and model files, the entry order and
// categories, prototypes, the recent list, the layout, the palette patcher and its boxes, and the
// holder's messages answered with a recording target view.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/browsers/palette/tests/palette_fixture.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/tests/paint_canvas.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/reference_picture.h"

namespace palettetest {

// Most tests call basic before start so the palette has a file of five entries to read.
class ObjectPaletteTest : public PaletteTest {
protected:
    // A palette file of five classes, three categories and a file category named "Recent".
    void basic()
    {
        // The entries are written as print, metro, delay, pack, message; "All" shows them sorted
        // as delay message metro pack print, and print's file category "All" is skipped.
        write("object-palettes/basic.json",
              document({entry("print", R"("palette_category": ["All", "Basic"], "palette_caption": "print")", "a.svg"),
                        entry("metro", R"("palette_category": ["Basic", "Time"])", "b.svg"),
                        entry("delay", R"("palette_category": ["Time", "Recent"])"),
                        entry("pack", R"("palette_category": ["Lists"])"), entry("message", "", "a.svg")}));
    }
};

// ---- layout ----

TEST_F(ObjectPaletteTest, LayoutWithTheDefaultModel)
{
    // With no model file the palette takes its default rect, 554 by 256, and icon spacing 12
    // across and 40 down.
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->rect.width, 554.);
    EXPECT_EQ(x->rect.height, 256.);
    EXPECT_EQ(x->iconspacing.x, 12.);
    EXPECT_EQ(x->iconspacing.y, 40.);
    struct Case {
        long n, columns;
        double step, icon;
    };
    // Each case gives an icon count and the columns, step and icon size it should lay out: counts
    // up to 16, and 0, keep 8 columns with a step of 64, while 30 and 60 icons need 10 and 13
    // narrower columns. In every case the icon is the step less the 12 of spacing, e.g. 54 − 12 =
    // 42.
    for (const Case &c : {Case{8, 8, 64., 52.}, Case{9, 8, 64., 52.}, Case{16, 8, 64., 52.}, Case{30, 10, 54., 42.},
                          Case{60, 13, 39.2, 27.2}, Case{0, 8, 64., 52.}}) {
        objectpalette_calcspacing(x, c.n);
        EXPECT_EQ(x->columns, c.columns) << c.n;
        EXPECT_NEAR(x->hstep, c.step, 1e-9) << c.n;
        EXPECT_NEAR(x->vstep, c.step, 1e-9) << c.n;
        EXPECT_NEAR(x->iconsize, c.icon, 1e-9) << c.n;
    }
    // Sizes that leave no room still give a grid (the usable sizes are at least 10).
    for (double w : {0., -50., 1e300, std::nan("")}) {
        x->rect = {0., 0., w, w};
        objectpalette_calcspacing(x, 40);
        EXPECT_GE(x->columns, 1) << w;
        EXPECT_TRUE(std::isfinite(x->hstep) && x->hstep > 0.) << w;
    }
}

TEST_F(ObjectPaletteTest, RequestedRectAndModelFile)
{
    // No model: the default, unless the request has a width or height.
    struct Case {
        t_rect requested, want;
    };
    // A request of all zeros takes the default rect at 78, 289; a request with only a width or
    // only a height is kept as given, its zero side included.
    for (const Case &c : {Case{{0., 0., 0., 0.}, {78., 289., 554., 256.}}, Case{{5., 6., 300., 0.}, {5., 6., 300., 0.}},
                          Case{{5., 6., 0., 200.}, {5., 6., 0., 200.}}}) {
        t_objectpalette *x = start(c.requested);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->rect.x, c.want.x);
        EXPECT_EQ(x->rect.width, c.want.width);
        EXPECT_EQ(x->rect.height, c.want.height);
        // Each case releases the palette so the next start reads its request anew.
        objectpalette_release_internal();
    }
    // The model: the first box with a tag decides; the three untagged settings keep their defaults.
    write("models/palette-model.json",
          document({R"({"box": {"noxclass": "comment", "palette_size": 1, "patching_rect": [10, 20, 400, 300]}})",
                    R"({"box": {"noxclass": "comment", "palette_size": 1, "patching_rect": [0, 0, 9, 9]}})",
                    R"({"box": {"noxclass": "comment", "palette_icon_spacing": 1, "patching_rect": [20, 50, 0, 0]}})",
                    R"({"box": {"noxclass": "comment", "palette_label_font": 1, "fontname": "Lato"}})",
                    R"({"box": {"noxclass": "comment", "palette_label_fontsize": 1}})",
                    R"({"box": {"noxclass": "comment", "palette_color": 1, "color": [1, 0, 0, 1]}})"}));
    // The first palette_size box gives 10, 20, 400 by 300 and the second such box is ignored; the
    // icon spacing box gives its patching_rect's x and y, 20 and 50.
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->rect.x, 10.);
    EXPECT_EQ(x->rect.width, 400.);
    EXPECT_EQ(x->rect.height, 300.);
    EXPECT_EQ(x->iconspacing.x, 20.);
    EXPECT_EQ(x->iconspacing.y, 50.);
    EXPECT_EQ(x->labelfont, S("Lato"));
    EXPECT_EQ(x->labelfontsize, 12.) << "a tag without its value gives the default";
    EXPECT_EQ(x->palettecolor.red, 0.) << "the palette colour's tag is not among the query's keys";
    EXPECT_EQ(x->palettecolor.alpha, 0.6);
    t_rect r = {0., 0., 0., 0.};
    // "getrect" fills the caller's rect with the palette's rect.
    object_method(&x->ob, S("getrect"), &r);
    EXPECT_EQ(r.width, 400.);
    objectpalette_release_internal();
    // A model rect that is not finite keeps the default.
    write("models/palette-model.json",
          document({R"({"box": {"noxclass": "comment", "palette_size": 1, "patching_rect": [0, 0, 1e999, 5]}})"}));
    // 1e999 is out of double range; a rect read with it keeps the default width of 554.
    x = start();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->rect.width, 554.);
}

// ---- order and categories ----

TEST_F(ObjectPaletteTest, EntryOrder)
{
    write("object-palettes/order.json",
          document({entry("b"), entry("a", R"("palette_order": "last")"), entry("c", R"("palette_order": "first")"),
                    entry("d", R"("palette_numerical_order": 5)"), entry("e", R"("palette_numerical_order": 2)")}));
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    // c has palette_order first, e and d follow by ascending number (2 then 5), b has no order,
    // and a is last.
    EXPECT_EQ(actions(x->allcat->entries), "c e d b a");
    EXPECT_EQ(shown(x), "c e d b a") << "the palette shows \"All\" at first";

    // Filing sequences and the order they give, in a category of their own.
    struct Filed {
        const char *action, *order;
        long number;
        const char *caption;
    };
    struct Case {
        const char *what;
        std::vector<Filed> filed;
        const char *want;
    };
    // Each case files dictionaries one by one into a fresh category and reads back their captions;
    // e.g. "B a b" is byte order, so upper case comes before lower case.
    const std::vector<Case> cases = {
        {"first after last", {{"p", "last", 0, "p"}, {"q", "first", 0, "q"}}, "q p"},
        {"none after last", {{"p", "last", 0, "p"}, {"q", nullptr, 0, "q"}}, "q p"},
        {"equal numbers: the later first", {{"p", nullptr, 3, "p"}, {"q", nullptr, 3, "q"}}, "q p"},
        {"numbered before unnumbered", {{"a", nullptr, 0, "a"}, {"z", nullptr, 9, "z"}}, "z a"},
        {"another order symbol ranks as none", {{"b", "middle", 0, "b"}, {"a", nullptr, 0, "a"}}, "a b"},
        {"byte order of the actions", {{"b", nullptr, 0, "b"}, {"B", nullptr, 0, "B"}, {"a", nullptr, 0, "a"}}, "B a b"},
        {"same action keeps filing order", {{"s", nullptr, 0, "one"}, {"s", nullptr, 0, "two"}}, "one two"},
    };
    for (const Case &c : cases) {
        t_palettecategory *cat = palettecategory_new(S("test"), 0);
        // The filed dictionaries are kept here and freed separately after the category.
        std::vector<t_dictionary *> filed;
        for (const Filed &f : c.filed) {
            t_dictionary *d = dictionary_new();
            dictionary_appendsym(d, S("palette_action"), S(f.action));
            dictionary_appendsym(d, S("palette_caption"), S(f.caption));
            if (f.order)
                dictionary_appendsym(d, S("palette_order"), S(f.order));
            if (f.number)
                dictionary_appendlong(d, S("palette_numerical_order"), f.number);
            filed.push_back(d);
            palettecategory_append(cat, &d->ob);
        }
        // Captions, not actions, are joined, so two entries with the same action can be told apart
        // by filing order.
        std::string got;
        for (long i = 0; i < linklist_getsize(cat->entries); i++) {
            t_symbol *s = nullptr;
            dictionary_getsym(static_cast<t_dictionary *>(linklist_getindex(cat->entries, i)), S("palette_caption"), &s);
            got += (i ? " " : "") + std::string(s->name);
        }
        EXPECT_EQ(got, c.want) << c.what;
        object_free(cat);
        for (t_dictionary *d : filed)
            object_free(d);
    }
}

TEST_F(ObjectPaletteTest, CategoriesAndTabStrip)
{
    basic();
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    t_linklist *cats = nullptr;
    // "getcategories" writes the palette's own list through the pointer argument, not a copy.
    object_method(&x->ob, S("getcategories"), &cats);
    ASSERT_EQ(cats, x->categories) << "the list itself";
    std::vector<std::string> names, hidden;
    for (long i = 0; i < linklist_getsize(cats); i++) {
        auto *c = static_cast<t_palettecategory *>(linklist_getindex(cats, i));
        (c->flags & PALETTECATEGORY_HIDDEN ? hidden : names).push_back(c->name->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"All", "Recent", "Basic", "Time", "Lists"}))
        << "a file category \"Recent\" is the existing one; \"All\" in a file is skipped";
    EXPECT_EQ(hidden, (std::vector<std::string>{"delay", "message", "metro", "pack", "print"}))
        << "one hidden category per entry of \"All\", after the others";
    EXPECT_EQ(objectpalette_numcategories(x), 12);
    // "All" holds each action once, sorted.
    EXPECT_EQ(actions(x->allcat->entries), "delay message metro pack print") << "once each";
    EXPECT_EQ(actions(category(x, "Basic")->entries), "metro print");
    EXPECT_EQ(actions(category(x, "Recent")->entries), "delay");
    // Entry 1 of "Basic" is print, which is filed in "Basic" but not in "Time".
    t_object *entry = static_cast<t_object *>(linklist_getindex(category(x, "Basic")->entries, 1));
    EXPECT_TRUE(objectpalette_objincategory(entry, S("Basic")));
    EXPECT_FALSE(objectpalette_objincategory(entry, S("Time")));

    // The patcher and its tab strip.
    ASSERT_NE(patcher, nullptr);
    EXPECT_EQ(object_attr_getsym(patcher, S("title")), S("object-palette"));
    ASSERT_NE(x->tabstrip, nullptr);
    EXPECT_EQ(object_classname(x->tabstrip), S("tab"));
    t_rect r = {0., 0., 0., 0.};
    jbox_get_patching_rect(x->tabstrip, &r);
    // The tab strip sits at x 12 and y 8, spans the palette's width less 12 on each side, and is
    // 22 high.
    EXPECT_EQ(r.x, 12.);
    EXPECT_EQ(r.y, 8.);
    EXPECT_EQ(r.width, 554. - 24.);
    EXPECT_EQ(r.height, 22.);
    long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(x->tabstrip, S("tabs"), &ac, &av);
    // The strip's tabs are the visible category names in list order; activetab 0 is "All".
    EXPECT_EQ(atoms_text(ac, av), "All Recent Basic Time Lists");
    sysmem_freeptr(av);
    EXPECT_EQ(object_attr_getlong(x->tabstrip, S("activetab")), 0);
}

TEST_F(ObjectPaletteTest, AFileThatDoesNotReadIsSkippedWithOneError)
{
    basic();
    // A truncated file, then a palette file read after it and a .txt file; zz from zlast.json
    // appears, "never" does not.
    write("object-palettes/broken.json", "{\"patcher\": {\"boxes\": [");
    write("object-palettes/zlast.json", document({entry("zz")}));
    write("object-palettes/notes.txt", document({entry("never")}));
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(actions(x->allcat->entries), "delay message metro pack print zz");
    long errors = 0;
    // Counts the console lines that name the broken file; exactly one is expected.
    for (const std::string &line : nox_test_console_take())
        errors += line.find("broken.json") != std::string::npos;
    EXPECT_EQ(errors, 1);
}

TEST_F(ObjectPaletteTest, EntriesWithoutAUsableActionAreSkipped)
{
    // Only "ok" survives: the entry with a numeric action, the one with an empty action and the
    // one without a pic are dropped, while a numeric pic and a number among the categories do not
    // drop "ok"; its category "Ten" is still made.
    write("object-palettes/odd.json",
          document({R"({"box": {"palette_action": 5, "pic": "x.svg"}})", R"({"box": {"palette_action": "", "pic": "x.svg"}})",
                    R"({"box": {"palette_action": "ok", "pic": 7, "palette_category": [3, "Ten"]}})",
                    R"({"box": {"palette_action": "nopic"}})"}));
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(actions(x->allcat->entries), "ok");
    ASSERT_NE(category(x, "Ten"), nullptr);
    EXPECT_EQ(shown(x), "ok") << "a picture that is not a name is no picture";
}

// ---- prototypes and the recent list ----

TEST_F(ObjectPaletteTest, PrototypeCategories)
{
    basic();
    // p2 is a JSON prototype with a preview image and p1 a text file; both are filed under the
    // class's hidden category after the class's own entry, by name.
    write("object-prototypes/print/p2.noxproto",
          R"({"boxes": [{"box": {"noxclass": "print", "patching_rect": [0, 0, 40, 20]}}], "preview_image": [3, "PNG", "abc"]})");
    write("object-prototypes/print/p1.txt", "#N print;\n");
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    t_palettecategory *c = category(x, "print");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->flags, PALETTECATEGORY_HIDDEN);
    EXPECT_EQ(actions(c->entries), "print p1 p2");
    auto *p1 = reinterpret_cast<t_dictionary *>(linklist_getindex(c->entries, 1));
    auto *p2 = reinterpret_cast<t_dictionary *>(linklist_getindex(c->entries, 2));
    t_symbol *pic = nullptr;
    EXPECT_EQ(dictionary_getsym(p1, S("pic"), &pic), NOX_ERR_NONE);
    // p1 falls back to generic.svg since its file gives no readable dictionary; p2 carries its
    // preview data instead of a pic.
    EXPECT_EQ(pic, S("generic.svg")) << "no readable dictionary";
    EXPECT_TRUE(dictionary_hasentry(p2, S("previewimagedata")));
    EXPECT_FALSE(dictionary_hasentry(p2, S("pic")));
    EXPECT_EQ(actions(category(x, "metro")->entries), "") << "a class without prototypes keeps it empty";
    // The shown "print" icon counts its prototypes; the others carry no count.
    for (long i = 0; i < linklist_getsize(x->boxes); i++) {
        t_object *b = box(x, i);
        const bool isprint = object_attr_getsym(b, S("palette_action")) == S("print");
        EXPECT_EQ(object_attr_get(b, S("palette_protocount")) != nullptr, isprint);
        if (isprint) {
            EXPECT_EQ(object_attr_getlong(b, S("palette_protocount")), 2);
        }
    }
    // Updating forgets the prototype entries and reads them again.
    write("object-prototypes/print/p0.txt", "#N print;\n");
    prototype_updatelist(S("print"));
    objectpalette_updateprototypes(x, S("print"));
    EXPECT_EQ(actions(category(x, "print")->entries), "print p0 p1 p2");
}

TEST_F(ObjectPaletteTest, RecentList)
{
    basic();
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    // The list starts with delay, the entry filed under "Recent" in the file.
    t_linklist *recent = x->recentcat->entries;
    EXPECT_EQ(actions(recent), "delay");
    // An added action goes to the front; adding the front action again changes nothing, and adding
    // one already further back moves it to the front without a second copy.
    objectpalette_addrecent(x, S("print"));
    EXPECT_EQ(actions(recent), "print delay");
    objectpalette_addrecent(x, S("print"));
    EXPECT_EQ(actions(recent), "print delay") << "the same action twice in a row";
    objectpalette_addrecent(x, S("metro"));
    objectpalette_addrecent(x, S("print"));
    EXPECT_EQ(actions(recent), "print metro delay");
    objectpalette_addrecent(x, S("nosuchclass"));
    EXPECT_EQ(actions(recent), "print metro delay") << "an action not in \"All\"";
}

// ---- the view ----

TEST_F(ObjectPaletteTest, IconBoxesAtTheirCellsAndResize)
{
    basic();
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(shown(x), "delay message metro pack print");
    // Each icon is an fpic box in its column: x is 12 plus i times the 64 step, y is the 40
    // spacing, width the 52 icon; box 3 lands at 204, as calcobjrect gives.
    for (long i = 0; i < 5; i++) {
        t_object *b = box(x, i);
        EXPECT_EQ(object_classname(b), S("fpic"));
        t_rect r = {0., 0., 0., 0.}, want;
        jbox_get_patching_rect(b, &r);
        objectpalette_calcobjrect(x, i, &want);
        EXPECT_EQ(r.x, i * 64. + 12.) << i;
        EXPECT_EQ(r.y, 40.) << i;
        EXPECT_EQ(r.width, 52.) << i;
        EXPECT_EQ(r.x, want.x);
    }
    // Box 1 is message, filed with a.svg; print's box has its file caption, while delay's has none
    // and no isproto.
    EXPECT_EQ(object_attr_getsym(box(x, 1), S("pic")), S("a.svg"));
    EXPECT_EQ(object_attr_getsym(box(x, 4), S("palette_caption")), S("print"));
    EXPECT_EQ(object_attr_get(box(x, 0), S("palette_caption")), nullptr);
    EXPECT_EQ(object_attr_get(box(x, 0), S("isproto")), nullptr);
    // The palette's attributes are not the user's: no message reads or sets them.
    EXPECT_EQ(zgetfn(box(x, 0), S("palette_action")), nullptr);
    // "resizeaction" with two numbers lays out again; other argument counts do nothing.
    t_atom size[3];
    atom_setlong(size, 600);
    atom_setlong(size + 1, 300);
    atom_setlong(size + 2, 1);
    t_atom rv;
    // Three numbers leave the rect at 554; two numbers set it to 600 by 300 and lay out the boxes
    // and the tab strip again.
    object_method_typed(&x->ob, S("resizeaction"), 3, size, &rv);
    EXPECT_EQ(x->rect.width, 554.);
    object_method_typed(&x->ob, S("resizeaction"), 2, size, &rv);
    EXPECT_EQ(x->rect.width, 600.);
    EXPECT_EQ(x->rect.height, 300.);
    // The step for five icons at the new size is the one the relayout used, so box 2 sits at 2 ×
    // step + 12.
    objectpalette_calcspacing(x, 5);
    const double step = x->hstep;
    t_rect r;
    jbox_get_patching_rect(box(x, 2), &r);
    EXPECT_EQ(r.x, 2 * step + 12.);
    jbox_get_patching_rect(x->tabstrip, &r);
    EXPECT_EQ(r.width, 600. - 24.);
    // Showing another category replaces the icon boxes and keeps the tab strip.
    objectpalette_showcategory(x, S("Basic"));
    EXPECT_EQ(shown(x), "metro print");
    EXPECT_EQ(x->current, S("Basic"));
    // The patcher keeps three boxes: the tab strip and the two icons of "Basic".
    EXPECT_EQ(jpatcher_get_count(patcher), 3);
    objectpalette_showcategory(x, S("nosuch"));
    EXPECT_EQ(x->current, S("Basic")) << "a name no category has shows nothing";
    // The holder's options: resizable.
    char options = 0;
    object_method(&x->ob, S("holderoptions"), &options);
    EXPECT_EQ(options, 3);
}

// A stand-in patcher that refuses the box of one picture and passes the others to the palette's.
struct Refuser {
    t_object ob;
    t_object *real;
};
// Only a one-argument "newobject" whose box pic is not b.svg is made in the real patcher;
// otherwise rv is left as it was and the palette gets no box.
t_noxerr refuser_newobject(Refuser *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    auto *outer = static_cast<t_dictionary *>(atom_getobj(av));
    t_object *box = nullptr;
    t_symbol *pic = nullptr;
    dictionary_getdictionary(outer, S("box"), &box);
    dictionary_getsym(reinterpret_cast<t_dictionary *>(box), S("pic"), &pic);
    if (ac == 1 && pic != S("b.svg"))
        atom_setobj(rv, newobject_fromdictionary(x->real, outer));
    return NOX_ERR_NONE;
}

TEST_F(ObjectPaletteTest, ARefusedBoxLeavesItsCellEmpty)
{
    basic();
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    t_noxclass *c = class_new("optestrefuser", nullptr, nullptr, sizeof(Refuser), nullptr, 0);
    class_addmethod(c, M(refuser_newobject), "newobject", atomtype_gimmeback, 0);
    auto *refuser = static_cast<Refuser *>(object_alloc(c));
    refuser->real = x->patcher;
    // The icon boxes are cleared from the real patcher first; the refuser stands in only while
    // "All" is shown, and the real patcher is put back before the checks.
    objectpalette_clearcategory(x, x->patcher);
    x->patcher = &refuser->ob;
    objectpalette_showcategory(x, S("All"));
    x->patcher = refuser->real;
    EXPECT_EQ(shown(x), "delay message pack print") << "metro's box was refused";
    t_rect r;
    jbox_get_patching_rect(box(x, 2), &r);
    // Cells follow the entry's place in "All", not the count of boxes made: pack is entry 3, so x
    // is 3 × 64 + 12 = 204 with metro's cell left empty.
    EXPECT_EQ(r.x, 3 * 64. + 12.) << "pack keeps the fourth cell";
    object_free(refuser);
}

// ---- the holder's messages ----

TEST_F(ObjectPaletteTest, ClickCreatesTheObject)
{
    basic();
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    t_object *metro = box(x, 2);
    // Hovering writes the clue.
    t_atom rv = ask(x, "trackaction", metro);
    EXPECT_EQ(atom_getsym(&rv), S("metro"));
    EXPECT_STREQ(jclue_getheadline(), "metro");
    EXPECT_STREQ(jclue_gettext(), "No description available. Click to create an instance of the metro object");
    rv = ask(x, "caption", box(x, 4));
    EXPECT_EQ(atom_getsym(&rv), S("print"));
    // The tab strip: passed through, its own clue.
    rv = ask(x, "clickaction", x->tabstrip);
    EXPECT_EQ(atom_getlong(&rv), -1);
    rv = ask(x, "trackaction", x->tabstrip);
    EXPECT_EQ(atom_getsym(&rv), S("__track__"));
    // A click on an icon.
    rv = ask(x, "clickaction", metro);
    // A click answers 1, records one "newobjects" message, empties the clue's headline and puts
    // metro at the front of the recent list.
    EXPECT_EQ(atom_getlong(&rv), 1);
    ASSERT_EQ(made().size(), 1u);
    EXPECT_EQ(made()[0], "newobjects {box: {noxclass: metro, patching_position: 0 0, orderfront: 1}}");
    EXPECT_STREQ(jclue_getheadline(), "");
    EXPECT_EQ(actions(x->recentcat->entries), "metro delay");
    // A double click does the same; the background (no box) answers 0.
    rv = ask(x, "doubleclickaction", box(x, 0));
    EXPECT_EQ(atom_getlong(&rv), 1);
    // With no box a click answers 0 and "caption" sets no atom.
    rv = ask(x, "clickaction", nullptr);
    EXPECT_EQ(atom_getlong(&rv), 0);
    rv = ask(x, "caption", nullptr);
    EXPECT_EQ(atom_gettype(&rv), atomtype_none) << "no caption, no answer";
    // Two objects in all: the click on metro and the double click on delay.
    EXPECT_EQ(made().size(), 2u);
}

TEST_F(ObjectPaletteTest, PrototypesAreMadeFromTheirFirstBoxOrTheirMessageBuffer)
{
    basic();
    // p2 has two boxes, of which only the first is made; p1 is a binary prototype; p3 has an empty
    // box list.
    write("object-prototypes/print/p2.noxproto",
          R"({"boxes": [{"box": {"noxclass": "print", "text": "print two"}}, {"box": {"noxclass": "x"}}]})");
    write_binary_prototype("p1.noxb");
    write("object-prototypes/print/p3.noxproto", R"({"boxes": []})");
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    t_object *print = box(x, 4);
    t_atom rv = ask(x, "specialcount", print);
    // print counts its three prototype files, p3 included; delay has none.
    EXPECT_EQ(atom_getlong(&rv), 3);
    rv = ask(x, "specialcount", box(x, 0));
    EXPECT_EQ(atom_getlong(&rv), 0);
    // A special click on print shows its hidden category of prototypes and sets protoview.
    rv = ask(x, "specialclick", print);
    EXPECT_EQ(atom_getlong(&rv), 1);
    EXPECT_EQ(x->current, S("print"));
    EXPECT_EQ(x->protoview, 1);
    ASSERT_EQ(shown(x), "print p1 p2 p3");
    rv = ask(x, "specialcount", box(x, 0));
    EXPECT_EQ(atom_getlong(&rv), 0) << "none while the prototypes are shown";
    rv = ask(x, "specialclick", box(x, 0));
    EXPECT_EQ(atom_getlong(&rv), 0) << "the class shown already";
    // The clue of a prototype names the class shown.
    ask(x, "trackaction", box(x, 2));
    EXPECT_STREQ(jclue_getheadline(), "p2");
    EXPECT_STREQ(jclue_gettext(),
                 "No description available. Click to create a prototype instance of the print object");
    // Clicks.
    for (long i : {2, 1, 3})
        ask(x, "clickaction", box(x, i));
    ASSERT_EQ(made().size(), 2u) << "an empty box list makes nothing";
    EXPECT_EQ(made()[0], "newobjects {box: {noxclass: print, text: print two, prototypename: p2}}");
    EXPECT_EQ(made()[1], "prototype_binbuf buffer p1");
    // The tab strip's choice leaves the prototype view.
    object_method_long(x->tabstrip, S("int"), 2, nullptr);
    EXPECT_EQ(x->current, S("Basic"));
    EXPECT_EQ(x->protoview, 0);
}

TEST_F(ObjectPaletteTest, KeysMoveTheHighlight)
{
    // Ten entries give 8 columns, so a0–a7 fill the first row and a8, a9 the second.
    write("object-palettes/many.json",
          document({entry("a0"), entry("a1"), entry("a2"), entry("a3"), entry("a4"), entry("a5"), entry("a6"),
                    entry("a7"), entry("a8"), entry("a9")}));
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->columns, 8);
    struct Case {
        long key;
        int from, want; // box numbers, -1 none
    };
    const long right = -12, left = -11, up = -9, down = -10;
    // With no highlight, right and down go to the first box and left and up to the last; down from
    // 1 goes a row on to 9, up from 9 back to 1; moves off the grid stay, e.g. down from 5 would
    // be 13 of 10 boxes.
    for (const Case &c : {Case{right, -1, 0}, Case{left, -1, 9}, Case{down, -1, 0}, Case{up, -1, 9},
                          Case{right, 3, 4}, Case{left, 3, 2}, Case{down, 1, 9}, Case{up, 9, 1},
                          Case{right, 9, 9}, Case{left, 0, 0}, Case{up, 3, 3}, Case{down, 5, 5}}) {
        t_object *got = key(x, c.key, c.from < 0 ? nullptr : box(x, c.from));
        EXPECT_EQ(got, c.want < 0 ? nullptr : box(x, c.want)) << c.key << " from " << c.from;
    }
    // Return makes the highlighted object; without a box it answers nothing.
    t_atom rv = ask(x, "keyaction", box(x, 5), -4, true);
    EXPECT_EQ(atom_getlong(&rv), 1);
    EXPECT_EQ(made().size(), 1u);
    rv = ask(x, "keyaction", nullptr, -4, true);
    EXPECT_EQ(atom_gettype(&rv), atomtype_none) << "no answer";
    // Escape hides; tab and shift-tab move the tab strip; other keys answer 0.
    rv = ask(x, "keyaction", nullptr, -3, true);
    EXPECT_EQ(atom_getlong(&rv), 1);
    rv = ask(x, "keyaction", nullptr, -5, true);
    EXPECT_EQ(atom_getlong(&rv), 0);
    EXPECT_EQ(object_attr_getlong(x->tabstrip, S("activetab")), 1);
    EXPECT_EQ(x->current, S("Recent")) << "the tab strip's notification shows the category";
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    rv = ask(x, "keyaction", nullptr, -5, true);
    // The shift modifier is cleared again so later keys and tests see no modifiers.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_EQ(object_attr_getlong(x->tabstrip, S("activetab")), 0);
    EXPECT_EQ(x->current, S("All"));
    // Other codes, -6, -7, 300 and 0, answer 0.
    for (long k : {-6L, -7L, 300L, 0L}) {
        rv = ask(x, "keyaction", nullptr, k, true);
        EXPECT_EQ(atom_getlong(&rv), 0) << k;
    }
}

TEST_F(ObjectPaletteTest, TypeAheadSearch)
{
    // Rebuilds the palette from captions alone: the previous palette is released, and actions k00,
    // k01, … keep the captions in the given order.
    auto palette = [&](std::vector<const char *> captions) {
        objectpalette_release_internal();
        std::vector<std::string> boxes;
        int n = 0;
        for (const char *c : captions) {
            char action[16];
            std::snprintf(action, sizeof action, "k%02d", n++);
            boxes.push_back(entry(action, std::string(R"("palette_caption": ")") + c + "\""));
        }
        write("object-palettes/p.json", document(boxes));
        return start();
    };
    auto caption = [](t_object *b) {
        return b ? std::string(object_attr_getsym(b, S("palette_caption"))->name) : std::string("null");
    };
    struct Case {
        std::vector<const char *> captions;
        const char *typed;
        const char *want;
    };
    // Each case lists captions, the letters typed and the caption the search lands on; e.g. "mb"
    // between "ma" and "mc" lands on "ma", between "mc" and "md" on "mc", and a lone "q" finds
    // nothing.
    for (const Case &c : {Case{{"mc", "md"}, "mb", "mc"}, Case{{"md", "mc"}, "mb", "mc"}, Case{{"ma", "mc"}, "mb", "ma"},
                          Case{{"print", "pack", "pipe"}, "pr", "print"}, Case{{"pack", "pak", "p"}, "pa", "pack"},
                          Case{{"metro", "mer"}, "me", "metro"}, Case{{"p", "pack"}, "pack", "pack"},
                          Case{{"abc", "xyz"}, "q", "null"}, Case{{"Zeta", "zeta"}, "z", "zeta"}}) {
        t_objectpalette *x = palette(c.captions);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(caption(type(x, c.typed)), c.want) << c.typed;
    }
    // The one-second rule, space and the length limit.
    t_objectpalette *x = palette({"e", "me", "x"});
    ASSERT_NE(x, nullptr);
    // "me" typed with a 400 ms gap after the previous search finds me.
    EXPECT_EQ(caption(type(x, "me", 400)), "me");
    EXPECT_EQ(caption(type(x, "e", 1001)), "e") << "after a pause of over a second";
    // The search text becomes "em", which matches no caption, so the highlight stays on e.
    EXPECT_EQ(caption(type(x, "m", 100)), "e") << "a quick letter goes on: \"em\" keeps e";
    key(x, -2);
    EXPECT_EQ(caption(type(x, "x", 10)), "x") << "space starts a new search";
    key(x, -2);
    // 128 letters fill the search text exactly; the next letter starts a new search of length 1.
    std::string longtext(128, 'e');
    type(x, longtext, 1);
    EXPECT_EQ(x->searchlen, 128);
    EXPECT_EQ(caption(type(x, "m", 1)), "me") << "the 129th letter starts again";
    EXPECT_EQ(x->searchlen, 1);
    EXPECT_EQ(caption(type(x, "E", 1)), "me") << "upper case is typed lower case";
    EXPECT_STREQ(x->searchtext, "me");
}

TEST_F(ObjectPaletteTest, RecentViewAndHiding)
{
    basic();
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    // Tab 2 shows "Basic" before the recent view is asked for.
    object_method_long(x->tabstrip, S("int"), 2, nullptr);
    ASSERT_EQ(x->current, S("Basic"));
    // "showrecent" shows "Recent" and saves "Basic" to return to.
    object_method(&x->ob, S("showrecent"));
    EXPECT_EQ(x->current, S("Recent"));
    EXPECT_EQ(x->savedcat, S("Basic"));
    object_method(&x->ob, S("showrecent"));
    EXPECT_EQ(x->savedcat, S("Basic")) << "nothing while \"Recent\" is shown";
    // Hiding goes back to the saved category and forgets it.
    object_method(&x->ob, S("invisaction"));
    EXPECT_EQ(x->current, S("Basic"));
    EXPECT_EQ(x->savedcat, nullptr);
    // The user chose another tab before the palette hid: only the saved category is forgotten.
    object_method(&x->ob, S("showrecent"));
    // Tab 3, "Time", is chosen while "Recent" is shown, so hiding keeps "Time".
    object_method_long(x->tabstrip, S("int"), 3, nullptr);
    object_method(&x->ob, S("invisaction"));
    EXPECT_EQ(x->current, S("Time"));
    EXPECT_EQ(x->savedcat, nullptr);
    // Notifications from elsewhere, or about other attributes, change nothing.
    object_attr_setlong(x->tabstrip, S("mode"), 0);
    EXPECT_EQ(x->current, S("Time"));
}

TEST_F(ObjectPaletteTest, ABoxNoLongerShownIsNotRead)
{
    basic();
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    // After tab 4 shows only pack, this print box is no longer among the palette's boxes.
    t_object *gone = box(x, 4); // print, highlighted by a key just before a tab was chosen
    object_method_long(x->tabstrip, S("int"), 4, nullptr);
    ASSERT_EQ(shown(x), "pack");
    for (const char *m : {"caption", "trackaction", "clickaction", "specialcount", "specialclick"}) {
        const t_atom rv = ask(x, m, gone);
        EXPECT_TRUE(atom_gettype(&rv) == atomtype_none || atom_getlong(&rv) == 0) << m;
    }
    EXPECT_TRUE(made().empty());
    // Right from the gone box acts as right with no highlight and gives the first box.
    EXPECT_EQ(key(x, -12, gone), box(x, 0)) << "as with no box";
    // A box of another patcher is no box of the palette either.
    t_jpatcher *elsewhere = nox_test_patcher_new();
    // An fpic box in another patcher; a click on it answers 0.
    t_object *foreign = newobject_sprintf(&elsewhere->p_ob, "@noxclass fpic @patching_rect 0 0 10 10");
    t_atom rv = ask(x, "clickaction", foreign);
    EXPECT_EQ(atom_getlong(&rv), 0);
    object_free(elsewhere);
    // Freeing the tab strip leaves a palette without one.
    object_free(x->tabstrip);
    EXPECT_EQ(x->tabstrip, nullptr);
    rv = ask(x, "keyaction", nullptr, -5, true);
    EXPECT_EQ(atom_getlong(&rv), 0);
}

TEST_F(ObjectPaletteTest, LongNamesReachTheClueWhole)
{
    // A 3000-letter caption and a 400-letter action must reach the clue uncut.
    const std::string caption(3000, 'c'), action(400, 'a');
    write("object-palettes/long.json", document({entry(action, R"("palette_caption": ")" + caption + "\"")}));
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    t_atom rv = ask(x, "trackaction", box(x, 0));
    EXPECT_EQ(atom_getsym(&rv)->name, caption);
    EXPECT_EQ(std::string(jclue_getheadline()), caption);
    EXPECT_EQ(std::string(jclue_gettext()),
              "No description available. Click to create an instance of the " + action + " object");
}

TEST_F(ObjectPaletteTest, BackgroundColourAccessors)
{
    t_atom c[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(c + i, 0.25 * i);
    // Before the palette exists the default colour is set; the palette then uses it.
    objectpalette_attr_setbgcolor(nullptr, nullptr, 4, c);
    t_objectpalette *x = start();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->palettecolor.green, 0.25);
    long ac = 0;
    t_atom *av = nullptr;
    objectpalette_attr_getbgcolor(x, nullptr, &ac, &av);
    ASSERT_EQ(ac, 4);
    // The fourth component is 0.25 × 3 = 0.75.
    EXPECT_EQ(atom_getfloat(av + 3), 0.75);
    sysmem_freeptr(av);
    atom_setfloat(c + 3, 1.);
    // Setting the colour on a live palette also sets its patcher's background.
    objectpalette_attr_setbgcolor(x, nullptr, 4, c);
    t_jrgba bg;
    jpatcher_get_bgcolor(x->patcher, &bg);
    EXPECT_EQ(bg.alpha, 1.);
    // Back to the default for the other tests.
    const double def[4] = {0., 0., 0., 0.6};
    for (int i = 0; i < 4; i++)
        atom_setfloat(c + i, def[i]);
    objectpalette_attr_setbgcolor(nullptr, nullptr, 4, c);
    // The offered rectangles.
    t_rect r;
    // Tab 2's rect: x = 2 × 96 + 12 = 204, width 86.
    objectpalette_calccattabrect(2, &r);
    EXPECT_EQ(r.x, 2 * 96. + 12.);
    EXPECT_EQ(r.width, 86.);
    objectpalette_calclabelrect(x, nullptr, &r);
    EXPECT_EQ(r.y, 4.);
    EXPECT_EQ(r.width, 48.);
}

TEST_F(ObjectPaletteTest, TheViewPreferenceReadsThePalettesRect)
{
    // The preference "objectpalette_rect" then answers four numbers from the started palette's
    // rect, its width 320.
    patcherview_initclass();
    t_objectpalette *x = start({10., 20., 320., 180.});
    ASSERT_NE(x, nullptr);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(preferences_getatoms("objectpalette_rect", &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getfloat(av + 2), 320.);
    sysmem_freeptr(av);
}

// The palette's icons painted without a display, each through a painting stand-in view, on the
// palette's background colour.
TEST_F(ObjectPaletteTest, PaintedHeadlessMatchesItsReferencePicture)
{
    basic();
    // A palette of 360 by 130 with the basic file; the canvas is filled with its background colour
    // first.
    t_objectpalette *x = start({0., 0., 360., 130.});
    ASSERT_NE(x, nullptr);
    painttest::Canvas c(360, 130);
    const t_jrgba &bg = x->palettecolor;
    jgraphics_set_source_rgba(c.g, bg.red, bg.green, bg.blue, bg.alpha);
    jgraphics_rectangle(c.g, 0., 0., 360., 130.);
    jgraphics_fill(c.g);
    for (long i = 0; i < linklist_getsize(x->boxes); i++) {
        t_rect r;
        jbox_get_patching_rect(box(x, i), &r);
        painttest::PaintView *v = painttest::paintview_new(c.g);
        jgraphics_save(c.g);
        jgraphics_translate(c.g, r.x, r.y);
        object_method(box(x, i), S("paint"), v);
        jgraphics_restore(c.g);
        object_free(v);
    }
    expect_reference_picture(c.surface->image.convertedToFormat(juce::Image::ARGB), data_folder() + "/palette_layout.png");
}

} // namespace palettetest
