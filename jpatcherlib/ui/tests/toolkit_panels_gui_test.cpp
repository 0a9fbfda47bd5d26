// The toolkit's font and colour panels under an X server: choices made in the panels reach nox's
// font attributes and the colour panel's client.
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/ui/toolkit_panels.h"
#include "system/cocoa_panels.h"
#include "tests/support/display_guard.h"
#include "tests/support/test_kernel.h"

namespace {

// Casts a function pointer of any signature to the kernel's method type, going through a plain
// function pointer. This lets handlers with their own argument lists be passed to class_addmethod
// and class_new.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// The colour panel's client object, with t_object first so the kernel can treat it as one. Its
// "colorchanged" and "panelclosing" handlers append to g_told, and colour changes also to
// g_colors, in the order they arrive.
struct Client {
    t_object ob;
};
std::vector<std::string> g_told;
std::vector<t_jrgba> g_colors;
void client_colorchanged(Client *, t_jrgba *c)
{
    g_told.push_back("colorchanged");
    g_colors.push_back(*c);
}
void client_panelclosing(Client *) { g_told.push_back("panelclosing"); }
void *client_new() { return object_alloc(class_findbyname(gensym("nobox"), gensym("test.guicolorclient"))); }

// The class is registered only on the first call, because the flag is static for the process.
// Every call then makes a fresh instance through client_new.
t_object *make_client()
{
    static bool made = false;
    if (!made) {
        t_noxclass *c = class_new("test.guicolorclient", M(client_new), nullptr, sizeof(Client), nullptr, 0);
        class_addmethod(c, M(client_colorchanged), "colorchanged", atomtype_private, 0);
        class_addmethod(c, M(client_panelclosing), "panelclosing", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        made = true;
    }
    return static_cast<t_object *>(object_new(gensym("nobox"), gensym("test.guicolorclient")));
}

// Runs the message loop for 60 ms, so notifications the panels queued are delivered before the
// checks that follow.
void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil(60); }

class ToolkitPanels : public ::testing::Test {
protected:
    // The record vectors are globals shared by all tests, so each test starts them empty.
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot();
        toolkit_panels_install();
        g_told.clear();
        g_colors.clear();
    }
    void TearDown() override
    {
        toolkit_panels_free();
        gui.reset();
    }
    // Reads the family name the font panel's choices write into the nox object's
    // "fontpanelfontname" attribute.
    static std::string fontname() { return object_attr_getsym(nox_get(), gensym("fontpanelfontname"))->name; }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

TEST_F(ToolkitPanels, FontPanelReportsChoicesAndKeepsFixedWidth)
{
    // The cases name these three families, so without them the test skips instead of failing.
    const juce::StringArray names = juce::Font::findAllTypefaceNames();
    if (!names.contains("DejaVu Sans Mono") || !names.contains("DejaVu Sans") || !names.contains("DejaVu Serif"))
        GTEST_SKIP() << "needs the DejaVu fonts";
    EXPECT_EQ(cocoa_utils_font_isfixedwidth("DejaVu Sans Mono"), 1);
    EXPECT_EQ(cocoa_utils_font_isfixedwidth("DejaVu Sans"), 0);

    // Both the default font preference and the selection name families that are not installed. The
    // family box must still show some nonempty family rather than the unknown name.
    preferences_setsym("default_fontname", gensym("No Such Font"));
    const t_jrgba black = {0, 0, 0, 1};
    cocoa_utils_fontpanel_setselection("Nowhere Gothic", &black, 0, 0, 12);
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 0);
    cocoa_utils_fontpanel_show(1);
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 1);
    juce::ComboBox *family = toolkit_panels_familybox();
    ASSERT_NE(family, nullptr);
    const juce::String fallback = family->getText();
    EXPECT_TRUE(fallback.isNotEmpty()) << "the default sans-serif family is shown";
    EXPECT_NE(fallback, "Nowhere Gothic");

    // The colour is set to grey before the family changes, to check that a family choice does not
    // write the selection's black back over it.
    double grey[4] = {0.5, 0.5, 0.5, 1};
    object_attr_setdouble_array(nox_get(), gensym("fontpanelfontcolor"), 4, grey);
    // The family chosen always differs from the fallback, so the change really happens. The
    // synchronous notification updates the attribute before it is read.
    family->setText(fallback == "DejaVu Serif" ? "DejaVu Sans" : "DejaVu Serif", juce::sendNotificationSync);
    pump();
    EXPECT_EQ(fontname(), family->getText().toStdString());
    EXPECT_EQ(object_attr_getfloat(nox_get(), gensym("fontpanelfontsize")), 12);
    double got[4] = {};
    object_attr_getdouble_array(nox_get(), gensym("fontpanelfontcolor"), 4, got);
    EXPECT_EQ(got[0], 0.5) << "a family change leaves the colour alone";

    // With 1 as the third argument, the family box shows the fixed-width family. Picking a
    // proportional family afterwards leaves the attribute at "DejaVu Sans Mono".
    cocoa_utils_fontpanel_setselection("DejaVu Sans Mono", &black, 1, 0, 12);
    EXPECT_EQ(family->getText(), "DejaVu Sans Mono");
    family->setText("DejaVu Serif", juce::sendNotificationSync);
    pump();
    EXPECT_EQ(fontname(), "DejaVu Sans Mono") << "only fixed-width fonts are taken";

    cocoa_utils_fontpanel_show(0);
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 0);
}

TEST_F(ToolkitPanels, ColourPanelTellsItsClient)
{
    // Before cocoa_utils_colorpanel_init gives the panel a client, showing it makes no window.
    const t_jrgba c = {0.2, 0.4, 0.6, 1};
    cocoa_utils_colorpanel_show(&c, 1);
    pump();
    EXPECT_EQ(toolkit_panels_colourwindow(), nullptr) << "no client yet";

    t_object *client = make_client();
    cocoa_utils_colorpanel_init(client);
    cocoa_utils_colorpanel_show(&c, 1);
    pump();
    ASSERT_NE(toolkit_panels_colourwindow(), nullptr);
    EXPECT_TRUE(toolkit_panels_colourwindow()->isVisible());
    EXPECT_TRUE(g_told.empty());

    // A change made through the selector is reported with float components. Red comes back exactly
    // 1.0. Alpha 0.5 passes through the toolkit's 8-bit colour, so it returns only near 0.5.
    toolkit_panels_colourselector()->setCurrentColour(juce::Colour::fromFloatRGBA(1.0f, 0.0f, 0.0f, 0.5f));
    pump();
    ASSERT_FALSE(g_told.empty());
    EXPECT_EQ(g_told.back(), "colorchanged");
    EXPECT_DOUBLE_EQ(g_colors.back().red, 1.0);
    EXPECT_NEAR(g_colors.back().alpha, 0.5, 0.01);

    // A colour set by the program does reach the selector (green 255), but the client is not told.
    const size_t before = g_told.size();
    const t_jrgba quiet = {0, 1, 0, 1};
    cocoa_utils_colorpanel_setcolor(&quiet);
    pump();
    EXPECT_EQ(toolkit_panels_colourselector()->getCurrentColour().getGreen(), 255);
    EXPECT_EQ(g_told.size(), before) << "the program's own change is not reported";

    // The close button tells the client "panelclosing" and hides the window. The client is
    // detached with init(nullptr) before it is freed, so the panel keeps no pointer to the freed
    // object.
    toolkit_panels_colourwindow()->closeButtonPressed();
    EXPECT_EQ(g_told.back(), "panelclosing");
    EXPECT_FALSE(toolkit_panels_colourwindow()->isVisible());
    cocoa_utils_colorpanel_init(nullptr);
    object_free(client);
}

} // namespace
