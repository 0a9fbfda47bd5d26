// The text preferences of `nox` reach the graphics layer's switches and survive the preferences
// file; old patcher files' font sizes are converted with the measured font ratio.
#include <cstdlib>
#include <memory>
#include <string>

#include "core/kernel/attr_typed.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"
#include "core/shell/preferences_internal.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"
#include "jpatcherlib/model/jpatcher.h"
#include "system/sysfolders.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_preferences.h"

namespace jfont_preferences_test {

namespace {

// Shorthand for `gensym`, used for attribute names and symbol values.
t_symbol *S(const char *s) { return gensym(s); }

// The preferences folder in a scratch folder of each test.
class TextPreferencesTest : public GraphicsTest {
protected:
    // A scratch preferences folder per test, made in SetUp from the template and released in
    // TearDown, so saved preferences never reach the real folder.
    std::unique_ptr<ScratchPreferences> scratch;
    void SetUp() override
    {
        GraphicsTest::SetUp();
        // The graphics layer is set up before its switches are read or written.
        jgraphics_init();
        scratch = std::make_unique<ScratchPreferences>("/tmp/noxtextprefs-XXXXXX");
        ASSERT_TRUE(scratch->ok());
    }
    void TearDown() override { scratch.reset(); }
};

TEST_F(TextPreferencesTest, EachReachesItsSwitchReadsBackAndSurvivesSaveAndRestore)
{
    // The preferences are attributes of this object; setting one goes to both the preference store
    // and the graphics switch.
    t_object *x = nox_get();
    ASSERT_NE(x, nullptr);
    // Initial values.
    EXPECT_EQ(preferences_getlong("nativetextrendering"), 1);
    EXPECT_EQ(preferences_getlong("nativetextrenderingtotransparentimages"), 0);
    EXPECT_FLOAT_EQ(preferences_getfloat("maxcharheightforsubpixelantialiasing"), 16.f);
    EXPECT_EQ(jgraphics_fontname_hasglyph("Arial"), 1); // the preference answers

    // Each attribute below must show up in the matching `jgraphics_get...` switch and in the
    // preference store.
    object_attr_setlong(x, S("nativetextrendering"), 0);
    object_attr_setlong(x, S("nativetextrenderingtotransparentimages"), 1);
    object_attr_setfloat(x, S("maxcharheightforsubpixelantialiasing"), 11.5);
    object_attr_setsym(x, S("system_fontname"), S("DejaVu Serif"));
    EXPECT_EQ(jgraphics_getnativetextrendering(), 0);
    EXPECT_EQ(jgraphics_getnativetextrenderingtotransparentimages(), 1);
    EXPECT_FLOAT_EQ(jgraphics_getmaxcharheightforsubpixelantialiasing(), 11.5f);
    EXPECT_EQ(preferences_getlong("nativetextrendering"), 0);
    EXPECT_EQ(preferences_getlong("nativetextrenderingtotransparentimages"), 1);
    EXPECT_FLOAT_EQ(preferences_getfloat("maxcharheightforsubpixelantialiasing"), 11.5f);
    EXPECT_EQ(preferences_getsym("system_fontname"), S("DejaVu Serif"));

    // With the preference 0, only "Arial" has the glyphs.
    EXPECT_EQ(jgraphics_fontname_hasglyph("Arial"), 1);
    // With native rendering at 0, a name other than "Arial" has no glyphs and a null name has none
    // either.
    EXPECT_EQ(jgraphics_fontname_hasglyph("Geneva"), 0);
    EXPECT_EQ(jgraphics_fontname_hasglyph(nullptr), 0);

    // The system font is the default sans-serif family now.
    char name[128];
    // Setting `system_fontname` also set the toolkit's default font name.
    jfont_copy_juce_default_fontname(name, sizeof name);
    EXPECT_STREQ(name, "DejaVu Serif");
    // "Arial" is not installed and resolves to the default sans family, which is now DejaVu Serif.
    t_jfont *f = jfont_create("Arial", 0, 0, 12);
    EXPECT_EQ(jfont_get_juce_font(f)->getTypefacePtr()->getName(), "DejaVu Serif");
    jfont_destroy(f);

    // Saved, changed, restored.
    preferences_shutdown();
    jgraphics_setnativetextrendering(1);
    jgraphics_setnativetextrenderingtotransparentimages(0);
    jgraphics_setmaxcharheightforsubpixelantialiasing(16.f);
    object_attr_setsym(x, S("system_fontname"), S("Arial"));
    preferences_startup();
    EXPECT_EQ(jgraphics_getnativetextrendering(), 0);
    EXPECT_EQ(jgraphics_getnativetextrenderingtotransparentimages(), 1);
    EXPECT_FLOAT_EQ(jgraphics_getmaxcharheightforsubpixelantialiasing(), 11.5f);
    // Set to "Arial" before startup, the name reads DejaVu Serif again: startup read the saved
    // file.
    EXPECT_EQ(preferences_getsym("system_fontname"), S("DejaVu Serif"));

    // Back to the built-in values (the defaults do not change the toolkit's font).
    object_attr_setlong(x, S("nativetextrendering"), 1);
    object_attr_setlong(x, S("nativetextrenderingtotransparentimages"), 0);
    object_attr_setfloat(x, S("maxcharheightforsubpixelantialiasing"), 16.);
    // Clearing the toolkit's default name first, so after the defaults the name differs from
    // DejaVu Serif.
    jfont_set_juce_default_fontname("");
    preferences_defaults();
    // The built-in default of `system_fontname` is "Arial".
    EXPECT_EQ(preferences_getsym("system_fontname"), S("Arial"));
    jfont_copy_juce_default_fontname(name, sizeof name);
    EXPECT_STRNE(name, "DejaVu Serif");
}

TEST_F(TextPreferencesTest, OldFilesFontSizesUseTheMeasuredRatio)
{
    t_jfont *f = jfont_create("DejaVu Sans", 0, 0, 12);
    // The line-height to character-height ratio measured from a real font; the conversion below
    // must use the same value.
    const double ratio = jfont_get_heighttocharheightratio(f);
    jfont_destroy(f);
    EXPECT_DOUBLE_EQ(jfont_heightratio_for(S("DejaVu Sans"), 0, 0, 12), ratio);
    // A null family gives 0 rather than a ratio.
    EXPECT_EQ(jfont_heightratio_for(nullptr, 0, 0, 12), 0.);
    // The patcher layer reaches this function through its hook table, so the model code converts
    // sizes without linking the graphics code.
    EXPECT_EQ(jpatcher_gethooks()->font_heightratio, jfont_heightratio_for);

    // A patcher without `fileversion` counts as old: its size 12 becomes 12 * 1.333333333333 /
    // ratio, that is 16 / ratio.
    t_jpatcher *p = nox_test_patcher_fromjson(
        "{\"patcher\":{\"default_fontname\":\"DejaVu Sans\",\"default_fontsize\":12}}");
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->p_default_fontsize, 12 * 1.333333333333 / ratio, 1e-9);
    object_free(p);
    p = nox_test_patcher_fromjson(
        "{\"patcher\":{\"fileversion\":1,\"default_fontname\":\"DejaVu Sans\",\"default_fontsize\":12}}");
    EXPECT_DOUBLE_EQ(p->p_default_fontsize, 12.);
    object_free(p);
}

TEST_F(TextPreferencesTest, BoxFontsComeFromTheBoxsFontAttributes)
{
    // Registers the test box classes, among them "testtextbox".
    nox_test_box_classes_init();
    t_jpatcher *p = nox_test_patcher_new();
    struct Case {
        long face, weight, slant;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}};
    for (const auto &k : cases) {
        const std::string attrs = "@fontname \"DejaVu Serif\" @fontsize 20 @fontface " + std::to_string(k.face);
        t_jbox *b = nox_test_box_new(p, "testtextbox", attrs.c_str());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(jbox_get_font_weight(b), k.weight) << k.face;
        EXPECT_EQ(jbox_get_font_slant(b), k.slant) << k.face;
        t_jfont *f = jbox_createfont(b);
        ASSERT_NE(f, nullptr);
        const juce::Font &jf = *jfont_get_juce_font(f);
        EXPECT_EQ(jf.getTypefaceName(), "DejaVu Serif");
        // The box's font size reaches the toolkit font as its height in points.
        EXPECT_NEAR(jf.getHeightInPoints(), 20., 1e-3);
        EXPECT_EQ(jf.isBold(), k.weight == 1);
        EXPECT_EQ(jf.isItalic(), k.slant == 1);
        jfont_destroy(f);
    }
    object_free(p);
}

} // namespace

}  // namespace jfont_preferences_test
