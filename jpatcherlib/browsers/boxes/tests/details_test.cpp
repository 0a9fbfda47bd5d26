// The details box in a patcher with a real patcher view, without a display: the default and named
// contents, the action buttons and their layout, the notification of a click, the description's
// band, the name query, the colour attributes and a box whose view went.
#include "core/kernel/attr_typed.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/boxes/tests/boxes_fixture.h"

namespace details_test {

using namespace boxes_test;

class DetailsTest : public BoxesTest {
protected:
    // A details box shown in the view, its component sized w × h.
    t_details *details(const char *attrs, int w = 300, int h = 100)
    {
        // Every details box gets a 300 × 100 patching_rect before the extra attributes; only the
        // first call makes a view, whose newpatcherview sets x->view.
        t_object *o = box((std::string("@noxclass details @patching_rect 10 10 300 100 ") + attrs).c_str());
        EXPECT_NE(o, nullptr) << attrs;
        if (!o)
            return nullptr;
        auto *x = reinterpret_cast<t_details *>(o);
        if (views.empty())
            view();
        EXPECT_NE(x->view, nullptr) << "the view asked for the component";
        // setSize gives the component the size the layouts in the tests measure against.
        if (x->view)
            x->view->setSize(w, h);
        return x;
    }
    static void show(t_details *x, const char *name = nullptr, const char *role = nullptr)
    {
        // A missing name or role is sent as S("").
        object_method(x, S("show"), S(name ? name : ""), S(role ? role : ""));
    }
    // The item's reference page as the class-information service would give it.
    static void info(t_details *x, const char *digest, const char *description)
    {
        t_dictionary *d = dictionary_new();
        if (digest)
            dictionary_appendstring(d, S("digest"), digest);
        if (description)
            dictionary_appendstring(d, S("description"), description);
        // Feeds the dictionary to addInfo directly, without the class information lookup, then
        // lays the buttons out again; addInfo copies the strings, so the dictionary can be freed
        // right after.
        x->view->addInfo(d);
        x->view->resized();
        object_free(d);
    }
    static std::vector<std::string> title(t_details *x)
    {
        std::vector<std::string> out;
        for (const auto &run : x->view->titleRuns())
            out.push_back(run.text.toStdString());
        return out;
    }
};

TEST_F(DetailsTest, BoxTextWithoutDictionaryMakesNoBoxAndAttributesStartEmpty)
{
    EXPECT_EQ(object_new_typed(_sym_box, S("details"), 0, nullptr), nullptr);
    t_object *o = box("@noxclass details");
    ASSERT_NE(o, nullptr);
    // Prefilled with 1s so the checks see values actually read from the attribute.
    t_rect r = {1., 1., 1., 1.};
    object_attr_getdouble_array(o, S("patching_rect"), 4, &r.x);
    EXPECT_EQ(r.width, 100.);
    EXPECT_EQ(r.height, 100.);
    for (const char *colour : {"bgcolor", "defaultbgcolor", "titlecolor", "defaulttitlecolor", "textcolor", "linkcolor"}) {
        // Prefilled with 1s, so a sum of 0 shows all four components were read as zero.
        double c[4] = {1., 1., 1., 1.};
        object_attr_getdouble_array(o, S(colour), 4, c);
        EXPECT_EQ(c[0] + c[1] + c[2] + c[3], 0.) << colour;
        t_object *attr = reinterpret_cast<t_object *>(object_attr_get(o, S(colour)));
        ASSERT_NE(attr, nullptr) << colour;
        EXPECT_EQ(object_attr_getlong(attr, S("paint")), 1) << colour << " repaints the box when it changes";
    }
    for (const char *sym : {"deftitle", "defdigest", "defdesc"})
        EXPECT_EQ(object_attr_getsym(o, S(sym)), _sym_nothing) << sym;
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(o, S("button2"), &ac, &av), NOX_ERR_NONE);
    EXPECT_EQ(ac, 2) << "always two values";
    EXPECT_EQ(atom_getsym(av), _sym_nothing);
    sysmem_freeptr(av);
}

TEST_F(DetailsTest, ShowWithoutNameGivesTheDefaultsAndHidesTheButtons)
{
    t_details *x = details("@deftitle Things @defdesc \"Long text\" @button1 go Go");
    ASSERT_TRUE(x && x->view);
    // A named show first, so button 0 exists and is visible before the defaults show hides it.
    show(x, "thing");
    ASSERT_NE(x->view->button(0), nullptr);
    EXPECT_TRUE(x->view->button(0)->isVisible());
    show(x);
    EXPECT_EQ(title(x), (std::vector<std::string>{"Things", " - ", ""})) << "an empty digest still leaves \" - \"";
    EXPECT_EQ(x->view->getDescription(), "Long text");
    EXPECT_TRUE(x->view->showsDefaults());
    EXPECT_FALSE(x->view->button(0)->isVisible());
    // The new digest appears only at the next show, since update reads defdigest then.
    object_attr_setsym(x, S("defdigest"), S("all of them"));
    show(x);
    EXPECT_EQ(title(x), (std::vector<std::string>{"Things", " - ", "all of them"}));
    EXPECT_TRUE(x->view->titleRuns()[0].font.isBold());
    EXPECT_FALSE(x->view->titleRuns()[2].font.isBold());
}

TEST_F(DetailsTest, ShowWithNameLaysOutTheButtonsAlongTheBottom)
{
    t_details *x = details("@button1 open \"Open it\" @button3 help Help", 300, 120);
    ASSERT_TRUE(x && x->view);
    show(x, "cycle", "object");
    EXPECT_EQ(title(x), std::vector<std::string>{"cycle"});
    EXPECT_TRUE(x->view->titleRuns()[0].font.isBold());
    EXPECT_EQ(x->view->getDescription(), "");
    EXPECT_FALSE(x->view->showsDefaults());
    // The first show measures with the toolkit's default font; later ones with the link font.
    const juce::Font first;
    // y 95 is 120 - 25; the width comes from the default font because the first show lays out
    // before linkfont is assigned.
    EXPECT_EQ(x->view->button(0)->getBounds(), juce::Rectangle<int>(5, 95, first.getStringWidth("Open it") + 5, 20));
    show(x, "cycle");
    const juce::Font link("Arial", 13.f, juce::Font::underlined);
    const int w1 = link.getStringWidth("Open it"), w3 = link.getStringWidth("Help");
    ASSERT_EQ(x->view->button(1), nullptr) << "button2 is unset";
    EXPECT_EQ(x->view->button(0)->getBounds(), juce::Rectangle<int>(5, 95, w1 + 5, 20));
    EXPECT_EQ(x->view->button(2)->getBounds(), juce::Rectangle<int>(5 + w1 + 15, 95, w3 + 5, 20))
        << "10 after the previous button's end";
    EXPECT_EQ(x->view->action(0), S("open"));
    // A reference page adds the digest and gives the description.
    info(x, "sine wave", "A long text");
    EXPECT_EQ(title(x), (std::vector<std::string>{"cycle", " - ", "sine wave"}));
    EXPECT_EQ(x->view->getDescription(), "A long text");
    EXPECT_EQ(x->view->action(2), S("help"));
}

TEST_F(DetailsTest, ButtonsAreMadeOnceTheirAttributeNamesAnAction)
{
    t_details *x = details("@button1 first One");
    ASSERT_TRUE(x && x->view);
    show(x, "a");
    EXPECT_NE(x->view->button(0), nullptr);
    EXPECT_EQ(x->view->button(1), nullptr);
    // Only an action: the action is the label.
    object_attr_setsym(x, S("button2"), S("second"));
    // One symbol sets the action and clears the label, which reads back as _sym_nothing, so button
    // 2's text is its action.
    object_attr_setsym(x, S("button1"), S("changed"));
    show(x, "a");
    ASSERT_NE(x->view->button(1), nullptr);
    EXPECT_EQ(x->view->button(1)->getButtonText(), "second");
    // Button 0 already existed, so the changed button1 attribute is ignored.
    EXPECT_EQ(x->view->action(0), S("first")) << "an existing button keeps its action";
    EXPECT_EQ(x->view->button(0)->getButtonText(), "One");
}

TEST_F(DetailsTest, ClickNotifiesTheSlotsAction)
{
    t_details *x = details("@button1 a1 A @button2 a2 B @button3 a3 C");
    ASSERT_TRUE(x && x->view);
    listen(&x->box.b_ob);
    show(x, "n");
    // Slots are tried out of order to show that each click maps to its own slot.
    for (int slot : {1, 0, 2}) {
        heard.clear();
        x->view->buttonClicked(x->view->button(slot));
        ASSERT_EQ(count("action"), 1) << slot;
        EXPECT_EQ(heard[0].data, x->view->action(slot)) << slot;
    }
    heard.clear();
    juce::TextButton stranger;
    x->view->buttonClicked(&stranger);
    EXPECT_EQ(count("action"), 0) << "a button of no slot is ignored";
}

TEST_F(DetailsTest, DescriptionIsDrawnOnlyInItsBand)
{
    t_details *x = details("@bgcolor 1 1 1 1 @titlecolor 0 0 1 1 @textcolor 1 0 0 1 @linkcolor 0 1 0 1 "
                           "@button1 go Go",
                           200, 100);
    ASSERT_TRUE(x && x->view);
    show(x, "name");
    // A description far too long for its band.
    juce::String lots;
    // Sixty words, far more than the band can hold.
    for (int i = 0; i < 60; i++)
        lots << "word" << i << " ";
    info(x, nullptr, lots.toRawUTF8());
    const float h = x->view->titleHeight();
    ASSERT_GT(h, 0.f);
    // For a pane 100 high the band runs from round(h + 20) to 75, which is 100 - 25; red text may
    // appear only there.
    const int top = juce::roundToInt(h + 20.f), bottom = juce::roundToInt(100.f - 25.f);
    juce::Image image(juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g(image);
        x->view->paint(g);
    }
    // Only textcolor is red: the title is blue, the link green and the background white.
    auto red = [](juce::Colour c) { return c.getRed() > 128 && c.getGreen() < 100 && c.getBlue() < 100; };
    long inside = 0;
    // Row 0 is skipped because the top rule is drawn in textcolor as well.
    for (int py = 1; py < 100; py++)
        for (int px = 0; px < 200; px++) {
            if (!red(image.getPixelAt(px, py)))
                continue;
            EXPECT_TRUE(py >= top && py < bottom) << "description pixel at " << px << ", " << py;
            inside++;
        }
    EXPECT_GT(inside, 0);
    // The rule half covers row 0, so white blended with red gives about (255, 128, 128), green and
    // blue under 160.
    const juce::Colour rule = image.getPixelAt(50, 0); // a 1-wide line on the edge: half covered
    EXPECT_TRUE(rule.getRed() == 255 && rule.getGreen() < 160 && rule.getBlue() < 160) << "the rule along the top";
}

TEST_F(DetailsTest, GetNameAnswersTheNameShown)
{
    t_details *x = details("");
    ASSERT_TRUE(x && x->view);
    t_symbol *name = nullptr;
    // Before any show the name is _sym_nothing.
    object_method(x, S("getname"), &name);
    EXPECT_EQ(name, _sym_nothing);
    show(x);
    object_method(x, S("getname"), &name);
    EXPECT_EQ(name, _sym_nothing);
    show(x, "metro");
    object_method(x, S("getname"), &name);
    EXPECT_EQ(name, S("metro"));
}

TEST_F(DetailsTest, ShowAfterTheViewReleasedTheComponentTouchesNothing)
{
    t_details *x = details("@button1 a A");
    ASSERT_TRUE(x && x->view);
    show(x, "before");
    // The view's box component goes: it sends "freepatcherview" and deletes the component.
    pvtest::canvas(views[0])->boxnotify_free(&x->box.b_ob);
    EXPECT_EQ(x->view, nullptr);
    // Later shows do nothing, and getname overwrites "unchanged" with _sym_nothing.
    show(x, "after");
    show(x);
    t_symbol *name = S("unchanged");
    object_method(x, S("getname"), &name);
    EXPECT_EQ(name, _sym_nothing);
    // A component deleted without the message is forgotten as well.
    object_method(x, S("newpatcherview"), views[0]);
    ASSERT_NE(x->view, nullptr);
    delete x->view;
    EXPECT_EQ(x->view, nullptr);
    show(x, "again");
}

TEST_F(DetailsTest, PaintedPaneMatchesItsReferencePicture)
{
    t_details *x = details("@bgcolor 0.95 0.95 0.9 1 @titlecolor 0.1 0.1 0.4 1 @textcolor 0.2 0.2 0.2 1 "
                           "@linkcolor 0.1 0.3 0.8 1 @button1 open Open @button2 help \"Reference page\" "
                           "@button3 example Example",
                           320, 140);
    ASSERT_TRUE(x && x->view);
    // Shown twice so the second layout measures the buttons with linkfont, as in the layout test.
    show(x, "drunk", "object");
    show(x, "drunk", "object");
    info(x, "random steps", "Outputs random numbers within a step range of the previous one, for wandering melodies and slow changes.");
    juce::Image image(juce::Image::ARGB, 320, 140, true);
    {
        juce::Graphics g(image);
        // paintEntireComponent also draws the child buttons, which paint alone leaves out.
        x->view->paintEntireComponent(g, true);
    }
    expect_reference_picture(image, data_folder() + "/details_pane.png");
}

} // namespace details_test
