// The font and colour panels' logic over a scripted toolkit: which font is selected, what reaches
// nox's font attributes, what a colour panel client is told, and what is ignored.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"
#include "system/cocoa_panels.h"
#include "tests/support/test_kernel.h"

namespace {

// Casts any function pointer to the kernel's method type through a plain void function pointer, so
// class_new and class_addmethod can take handlers whose arguments are typed.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// The scripted toolkit: three fonts, one of them fixed-pitch.
struct Selected {
    std::string name;
    double size;
    t_jrgba color;
    long multiple;
};
// Each call of the scripted select function adds one entry, so tests read the latest with back().
// Both colour functions append to g_panelcolors, so its size counts how often the panel was given
// a colour, whether by show or by set.
std::vector<Selected> g_selected;
std::vector<t_jrgba> g_panelcolors;
// Holds the font panel's visibility as 0 or 1, written by show and read by isvisible.
long g_visible = 0;

// Only these three names exist, so any other name makes the panel code look for a substitute.
long fontexists(const char *n) { return !strcmp(n, "Mono") || !strcmp(n, "Sans") || !strcmp(n, "Serif"); }
long fontisfixed(const char *n) { return !strcmp(n, "Mono"); }
// UnknownFontFallsBack expects this name whenever the preferred default font is absent.
const char *fallback() { return "Sans"; }
void show(long f) { g_visible = f != 0; }
long isvisible() { return g_visible; }
void select(const char *n, double s, const t_jrgba *c, long m) { g_selected.push_back({n, s, *c, m}); }
void cshow(const t_jrgba *c, long) { g_panelcolors.push_back(*c); }
void csetcolor(const t_jrgba *c) { g_panelcolors.push_back(*c); }

// The initialiser is positional, so the functions must appear in the field order of
// t_cocoa_panelfns.
const t_cocoa_panelfns kFns = {fontexists, fontisfixed, fallback, show, isvisible, select, cshow, csetcolor};

// The colour panel's client: records what it is told; while answering "colorchanged" it tries
// to set the panel's colour, which must be ignored.
struct Client {
    t_object ob;
};
std::vector<std::string> g_told;
std::vector<t_jrgba> g_colors;

// Called when the panel code sends "colorchanged". After recording the colour it tries to set the
// panel to grey, and ColourPanelTellsItsClient checks that this attempt adds nothing to
// g_panelcolors.
void client_colorchanged(Client *, t_jrgba *c)
{
    g_told.push_back("colorchanged");
    g_colors.push_back(*c);
    const t_jrgba echo = {0.5, 0.5, 0.5, 1};
    cocoa_utils_colorpanel_setcolor(&echo);
}
void client_panelclosing(Client *) { g_told.push_back("panelclosing"); }
// The instance is allocated from the class registered under "test.colorclient" in the "nobox"
// namespace.
void *client_new() { return object_alloc(class_findbyname(gensym("nobox"), gensym("test.colorclient"))); }

t_object *make_client()
{
    // Several tests in one process may ask for a client, so the class is created and registered
    // only once.
    static bool made = false;
    if (!made) {
        t_noxclass *c = class_new("test.colorclient", M(client_new), nullptr, sizeof(Client), nullptr, 0);
        class_addmethod(c, M(client_colorchanged), "colorchanged", atomtype_private, 0);
        class_addmethod(c, M(client_panelclosing), "panelclosing", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        made = true;
    }
    return static_cast<t_object *>(object_new(gensym("nobox"), gensym("test.colorclient")));
}

class Panels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every record is cleared so no test sees another's calls. The preferred font is a name
        // the scripted toolkit lacks, so an unknown font falls back to the toolkit's own default
        // unless a test changes the preference.
        nox_test_boot();
        g_selected.clear();
        g_panelcolors.clear();
        g_told.clear();
        g_colors.clear();
        g_visible = 0;
        cocoa_panels_setfns(&kFns);
        preferences_setsym("default_fontname", gensym("No Such Font"));
    }
    void TearDown() override
    {
        // Removing the toolkit and the refresh callback leaves later tests in the process
        // headless.
        cocoa_panels_setfns(nullptr);
        cocoa_fontpanel_setrefresh(nullptr);
    }

    static std::string fontname() { return object_attr_getsym(nox_get(), gensym("fontpanelfontname"))->name; }
    static double fontsize() { return object_attr_getfloat(nox_get(), gensym("fontpanelfontsize")); }
    static std::vector<double> fontcolor()
    {
        // Zero-initialised, so any element the read does not fill stays 0.
        double c[4] = {};
        object_attr_getdouble_array(nox_get(), gensym("fontpanelfontcolor"), 4, c);
        return {c[0], c[1], c[2], c[3]};
    }
    static void set_fontcolor(double r, double g, double b, double a)
    {
        double c[4] = {r, g, b, a};
        object_attr_setdouble_array(nox_get(), gensym("fontpanelfontcolor"), 4, c);
    }
};

TEST_F(Panels, UnknownFontFallsBack)
{
    const t_jrgba red = {1, 0, 0, 1};
    // The arguments after the colour are the fixed-width-only flag, the multiple flag and the
    // size. Here they are 0, 0 and 14.
    cocoa_utils_fontpanel_setselection("Nowhere Gothic", &red, 0, 0, 14);
    ASSERT_EQ(g_selected.size(), 1u);
    EXPECT_EQ(g_selected[0].name, "Sans") << "the toolkit's default sans-serif";
    EXPECT_EQ(g_selected[0].size, 14);
    EXPECT_EQ(g_selected[0].color.red, 1);

    // Serif exists in the scripted toolkit, so the unknown name now resolves to the preference
    // instead of the toolkit's fallback.
    preferences_setsym("default_fontname", gensym("Serif"));
    cocoa_utils_fontpanel_setselection("Nowhere Gothic", &red, 0, 1, 9);
    EXPECT_EQ(g_selected.back().name, "Serif") << "the preferred default font when it exists";
    EXPECT_EQ(g_selected.back().multiple, 1);

    cocoa_utils_fontpanel_setselection("Mono", &red, 0, 0, 9);
    EXPECT_EQ(g_selected.back().name, "Mono");
    EXPECT_STREQ(cocoa_fontpanel_selectedname(), "Mono");

    // Without a toolkit no font exists: the last resort is the named fallback.
    cocoa_panels_setfns(nullptr);
    cocoa_utils_fontpanel_setselection("Mono", &red, 0, 0, 9);
    EXPECT_STREQ(cocoa_fontpanel_selectedname(), "Lucida Grande");
}

TEST_F(Panels, FamilyChangeSetsNameAndSizeButNotColour)
{
    const t_jrgba blue = {0, 0, 1, 1};
    cocoa_utils_fontpanel_setselection("Sans", &blue, 0, 0, 12);
    // The colour is set directly so the next check can show that fontchanged leaves it alone.
    set_fontcolor(0.25, 0.25, 0.25, 1);
    cocoa_fontpanel_fontchanged("Serif", 18);
    EXPECT_EQ(fontname(), "Serif");
    EXPECT_EQ(fontsize(), 18);
    EXPECT_EQ(fontcolor(), (std::vector<double>{0.25, 0.25, 0.25, 1})) << "a family change carries no colour";

    const t_jrgba green = {0, 1, 0, 0.5};
    // A colour report rewrites only the colour; the name from the family change stays.
    cocoa_fontpanel_colorchanged(&green);
    EXPECT_EQ(fontname(), "Serif");
    EXPECT_EQ(fontcolor(), (std::vector<double>{0, 1, 0, 0.5}));
}

TEST_F(Panels, FixedWidthOnlyRefusesAProportionalFont)
{
    int refreshed = 0;
    // A static pointer lets the lambda reach the local counter without capturing, so the lambda
    // stays captureless.
    static int *counter;
    counter = &refreshed;
    cocoa_fontpanel_setrefresh([] { ++*counter; });
    const t_jrgba black = {0, 0, 0, 1};
    // The fixed-width-only flag is 1 here.
    cocoa_utils_fontpanel_setselection("Mono", &black, 1, 0, 11);
    cocoa_fontpanel_fontchanged("Mono", 13);
    EXPECT_EQ(fontname(), "Mono");
    EXPECT_EQ(fontsize(), 13);
    // Sans is not fixed-pitch in the scripted toolkit, so this change is refused.
    cocoa_fontpanel_fontchanged("Sans", 20);
    EXPECT_EQ(fontname(), "Mono") << "the former font stays";
    EXPECT_EQ(fontsize(), 13);
    EXPECT_STREQ(cocoa_fontpanel_selectedname(), "Mono");
    EXPECT_EQ(refreshed, 0) << "the refresh waits for the low-priority queue";
    // Draining the scheduler's queue runs the refresh requested by the changes above, and it runs
    // exactly once.
    for (int i = 0; i < 3; i++)
        sched_dequeue();
    EXPECT_EQ(refreshed, 1);
}

TEST_F(Panels, FontPanelVisibilityAndFixedWidthQuestion)
{
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 0);
    // Visibility goes through the toolkit's show and isvisible, that is, through g_visible.
    cocoa_utils_fontpanel_show(1);
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 1);
    cocoa_utils_fontpanel_show(0);
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 0);
    EXPECT_EQ(cocoa_utils_font_isfixedwidth("Mono"), 1);
    EXPECT_EQ(cocoa_utils_font_isfixedwidth("Sans"), 0);
    EXPECT_EQ(cocoa_utils_font_isfixedwidth("Nowhere Mono"), 0);
    EXPECT_EQ(cocoa_utils_font_isfixedwidth(nullptr), 0);
}

TEST_F(Panels, ColourPanelTellsItsClient)
{
    // The panel's target is made by the first bind and kept for the process: no test before
    // this one binds a client.
    const t_jrgba c = {0.1, 0.2, 0.3, 0.4};
    cocoa_utils_colorpanel_show(&c, 1);
    EXPECT_TRUE(g_panelcolors.empty()) << "no client bound yet: nothing shows";
    cocoa_utils_colorpanel_setcolor(&c);
    EXPECT_TRUE(g_panelcolors.empty());

    t_object *client = make_client();
    ASSERT_NE(client, nullptr);
    // Binds the client as the receiver of colour reports; from here on, show reaches the toolkit.
    cocoa_utils_colorpanel_init(client);
    cocoa_utils_colorpanel_show(&c, 1);
    ASSERT_EQ(g_panelcolors.size(), 1u);
    EXPECT_TRUE(g_told.empty()) << "showing a colour is not a change";

    const t_jrgba chosen = {0.9, 0.8, 0.7, 1};
    // The toolkit side's report of a chosen colour is forwarded to the client as "colorchanged".
    cocoa_colorpanel_changed(&chosen);
    ASSERT_EQ(g_told, std::vector<std::string>{"colorchanged"});
    EXPECT_EQ(g_colors[0].red, 0.9);
    EXPECT_EQ(g_colors[0].alpha, 1);
    EXPECT_EQ(g_panelcolors.size(), 1u) << "the client's setcolor inside colorchanged is ignored";

    cocoa_utils_colorpanel_setcolor(&c);
    EXPECT_EQ(g_panelcolors.size(), 2u) << "outside a report it sets the panel";
    EXPECT_EQ(g_told.size(), 1u) << "and is not reported back";

    cocoa_colorpanel_closing();
    EXPECT_EQ(g_told.back(), "panelclosing");
    // Binding null drops the receiver, so the report and the closing below reach nobody.
    cocoa_utils_colorpanel_init(nullptr);
    cocoa_colorpanel_changed(&chosen);
    cocoa_colorpanel_closing();
    EXPECT_EQ(g_told.size(), 2u) << "no receiver: nobody is told";
    object_free(client);
}

} // namespace
