// The text field component of box views without a display: which boxes get one, its bounds at
// two zooms and after a margin change, its click interception, and the text boxes of a canvas
// painted into a picture.
#include "jpatcherlib/ui/TextfieldComponent.h"
#include "jpatcherlib/ui/textfield.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "jpatcherlib/ui/tests/textfield_scene.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;

namespace {

class TextfieldComponentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tfscene::boot();
        paintbox_initclass();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        if (v)
            object_free(v);
        object_free(p);
    }
    t_object *view()
    {
        v = make_view(p, "");
        return v;
    }
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
};

TEST_F(TextfieldComponentTest, TextBoxesGetOneCoveringTheBoxLessTheMargins)
{
    t_jbox *text = tfscene::text_box(p, "testtextbox", "@patching_rect 20 30 100 40", "words");
    t_object *plain = newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox @patching_rect 150 30 50 40");
    ASSERT_NE(plain, nullptr);
    view();
    EXPECT_EQ(boxview(v, plain)->getTextfieldComponent(), nullptr);
    BoxComponent *bc = boxview(v, &text->b_ob);
    TextfieldComponent *tc = bc->getTextfieldComponent();
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc->getParentComponent(), bc);
    EXPECT_EQ(tc->getTextfield(), text->b_textfield);
    const struct {
        double zoom;
        juce::Rectangle<int> bounds;
    } cases[] = {
        {1., {3 + 4, 3 + 3, 100 - 8, 40 - 6}},
        {2., {6 + 8, 6 + 6, 200 - 16, 80 - 12}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zoom);
        canvas(v)->ZoomTo(c.zoom);
        EXPECT_EQ(tc->getBounds(), c.bounds);
    }
    canvas(v)->ZoomTo(1.);
    // New margins reach the component through the box notification.
    textfield_set_textmargins(text->b_textfield, 10, 2, 10, 2);
    EXPECT_EQ(tc->getBounds(), juce::Rectangle<int>(3 + 10, 3 + 2, 100 - 20, 40 - 4));
    // A box that grows takes its text with it.
    t_rect r = {20, 30, 140, 40};
    jbox_set_patching_rect(&text->b_ob, &r);
    EXPECT_EQ(tc->getWidth(), 140 - 20);
}

TEST_F(TextfieldComponentTest, ClicksAreTakenOnlyWhenAClickEdits)
{
    t_jbox *text = tfscene::text_box(p, "testtextbox", "@patching_rect 20 30 100 40", "words");
    t_jbox *object = tfscene::text_box(p, "newobj", "@patching_rect 20 90 100 22", "pack 1 2");
    ASSERT_TRUE(text && object);
    view();
    TextfieldComponent *tc = boxview(v, &text->b_ob)->getTextfieldComponent();
    TextfieldComponent *oc = boxview(v, &object->b_ob)->getTextfieldComponent();
    ASSERT_TRUE(tc && oc);
    bool self = false, children = false;
    tc->getInterceptsMouseClicks(self, children);
    EXPECT_TRUE(self && children) << "a locked view and editonclick";
    // The object box is edited by typing when unlocked, not by a click.
    oc->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children);
    EXPECT_TRUE(oc->getEditWhenUnlocked());
    EXPECT_FALSE(tc->getEditWhenUnlocked());
    textfield_set_editonclick(text->b_textfield, 0);
    tc->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children);
    EXPECT_FALSE(tc->isEditing());
}

TEST_F(TextfieldComponentTest, TextBoxesPictureWithoutADisplay)
{
    tfscene::build(p);
    view();
    canvas(v)->setBounds(0, 0, tfscene::kWidth, tfscene::kHeight);
    // The first paint lays the boxes' text out, which may resize them: the second one is kept.
    juce::Image picture(juce::Image::ARGB, tfscene::kWidth, tfscene::kHeight, true);
    for (int i = 0; i < 2; i++) {
        picture.clear(picture.getBounds());
        juce::Graphics g(picture);
        canvas(v)->paintEntireComponent(g, true);
    }
    expect_picture(picture, "textfield_canvas.png");
}

} // namespace
