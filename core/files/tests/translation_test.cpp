// Translations: the translation-file reader, the active map, the stored choice, the folders a
// translation puts on the search path, the interface files and the element labels.
#include "core/files/tests/files_fixture.h"

#include <stdio.h>

#include <juce_core/juce_core.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/files/path_internal.h"
#include "core/files/loader.h"
#include "core/files/searchpath.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"

namespace
{

using Entries = std::vector<std::pair<std::string, std::string>>;

void collect(void *ctx, const char *source, const char *translated)
{
    static_cast<Entries *>(ctx)->emplace_back(source, translated);
}

Entries parse(const std::string &text)
{
    Entries out;
    long n = translation_parse(text.data(), static_cast<long>(text.size()), collect, &out);
    EXPECT_EQ(n, static_cast<long>(out.size()));
    return out;
}

TEST(TranslationParse, Rules)
{
    nox_test_boot();
    struct Case {
        const char *text;
        Entries want;
    } cases[] = {
        {"\"Open\" \"Ouvrir\"", {{"Open", "Ouvrir"}}},
        // Anything outside the quotes is ignored, line breaks included.
        {"# menus\n\"Open\"\t=\t\"Ouvrir\";\n\"Close\" , \"Fermer\"\n", {{"Open", "Ouvrir"}, {"Close", "Fermer"}}},
        // A blank goes before a "%" that follows a copied letter; a blank already there is kept once.
        {"\"size:%d\" \"taille:%d\"", {{"size: %d", "taille: %d"}}},
        {"\"size: %d\" \"taille : %d\"", {{"size: %d", "taille : %d"}}},
        // Blanks right after a "%" are dropped; a "%" at the start gets no blank.
        {"\"% d\" \"%   d\"", {{"%d", "%d"}}},
        {"\"%s: no such translation\" \"%s : traduction inconnue\"",
         {{"%s: no such translation", "%s : traduction inconnue"}}},
        // A "%" that ends the string gets no blank; the second "%" of "%%" follows a copied "%".
        {"\"100%\" \"100%\"", {{"100%", "100%"}}},
        {"\"a%%b\" \"100%%\"", {{"a % %b", "100 %%"}}},
        // A backslash is not copied; before a double quote it makes the quote part of the string.
        {"\"say \\\"hi\\\"\" \"dis \\\"salut\\\"\"", {{"say \"hi\"", "dis \"salut\""}}},
        {"\"a\\b\" \"c\\\\d\"", {{"ab", "cd"}}},
        // UTF-8 passes through.
        {"\"Delete\" \"Supprimer l\xe2\x80\x99objet\"", {{"Delete", "Supprimer l\xe2\x80\x99objet"}}},
        // An incomplete entry stops the reading: a lone source, an unclosed string.
        {"\"One\" \"Un\" \"Two\"", {{"One", "Un"}}},
        {"\"One\" \"Un\" \"Two\" \"Deu", {{"One", "Un"}}},
        {"\"One\" \"Un", {}},
        {"no quotes at all", {}},
        {"", {}},
        // Empty strings are entries like any other.
        {"\"\" \"\"", {{"", ""}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse(c.text), c.want) << c.text;

    // A string keeps at most 4000 characters; the rest is read past.
    std::string longer(5000, 'x');
    Entries e = parse("\"" + longer + "\" \"y\" \"a\" \"b\"");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].first, std::string(4000, 'x'));
    EXPECT_EQ(e[0].second, "y");
    // At the limit a "%" is kept without the blank that would push it out.
    e = parse("\"" + std::string(3999, 'x') + "%d\" \"y\"");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].first, std::string(3999, 'x') + "%");
    EXPECT_EQ(translation_parse(nullptr, 10, collect, &e), 0);
}

TEST(TranslationNames, MatchingAndLanguageNames)
{
    nox_test_boot();
    struct Case {
        const char *code, *name;
        long want;
    } cases[] = {
        {"en", "English (en)", 1}, {"en", "en", 1},     {"fr", "English (en)", 0}, {"en", "English", 0},
        {"en", "x (e", 0},         {"fr", "fr", 1},     {"fr", "French (fr)", 1},  {"fr_CA", "French (fr)", 1},
        {"e", "English (en)", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(translation_matchsym(gensym(c.code), gensym(c.name)), c.want) << c.code << " / " << c.name;
    EXPECT_EQ(translation_matchsym(nullptr, gensym("en")), 0);

    t_symbol *name = nullptr;
    ASSERT_EQ(translation_getnameforlanguagecode(gensym("fr"), &name), NOX_ERR_NONE);
    EXPECT_STREQ(name->name, "French");
    ASSERT_EQ(translation_getnameforlanguagecode(gensym("de"), &name), NOX_ERR_NONE);
    EXPECT_STREQ(name->name, "German");
    EXPECT_NE(translation_getnameforlanguagecode(gensym("qq"), &name), NOX_ERR_NONE);
    EXPECT_NE(translation_getnameforlanguagecode(gensym(""), &name), NOX_ERR_NONE);
}

TEST(TranslationNames, PreferredLanguageFromTheEnvironment)
{
    nox_test_boot();
    struct Saved {
        const char *var;
        std::string value;
        bool set;
    } saved[] = {{"LC_ALL", "", false}, {"LC_MESSAGES", "", false}, {"LANG", "", false}};
    for (Saved &s : saved)
        if (const char *v = getenv(s.var)) {
            s.value = v;
            s.set = true;
        }
    struct Case {
        const char *all, *messages, *lang, *code, *name;
    } cases[] = {
        {nullptr, nullptr, "fr_FR.UTF-8", "fr", "French"}, {nullptr, "de_DE", "fr_FR.UTF-8", "de", "German"},
        {"it", "de_DE", "fr_FR", "it", "Italian"},          {"", "", "es_ES@euro", "es", "Spanish"},
        {nullptr, nullptr, "C", "en", "English"},           {"POSIX", nullptr, nullptr, "en", "English"},
        {nullptr, nullptr, nullptr, "en", "English"},       {nullptr, nullptr, "qq_QQ", "qq", "qq"},
    };
    for (const Case &c : cases) {
        const char *values[] = {c.all, c.messages, c.lang};
        for (int i = 0; i < 3; i++) {
            if (values[i])
                setenv(saved[i].var, values[i], 1);
            else
                unsetenv(saved[i].var);
        }
        t_symbol *name = nullptr, *code = nullptr;
        EXPECT_EQ(translation_getpreferredlanguage(&name, &code), NOX_ERR_NONE);
        EXPECT_STREQ(code->name, c.code) << (c.lang ? c.lang : "-");
        EXPECT_STREQ(name->name, c.name) << (c.lang ? c.lang : "-");
    }
    for (Saved &s : saved) {
        if (s.set)
            setenv(s.var, s.value.c_str(), 1);
        else
            unsetenv(s.var);
    }
}

TEST(TranslationFormats, QuotingIsPerThread)
{
    nox_test_boot();
    EXPECT_STREQ(mayquote("plain"), "plain");
    const char *q = "\"already quoted\"";
    EXPECT_EQ(mayquote(q), q);
    EXPECT_STREQ(mayquote("two words"), "\"two words\"");
    EXPECT_EQ(mayquote(nullptr), nullptr);
    // Each thread's answer stays its own while another thread quotes.
    const char *mine = mayquote("main thread");
    std::string other;
    std::thread([&] { other = mayquote("worker thread"); }).join();
    EXPECT_STREQ(mine, "\"main thread\"");
    EXPECT_EQ(other, "\"worker thread\"");
}

// A fixture install tree: the application folder "app" with the maker's folder "Orrery", whose
// "translations" folder holds "fr" (with help, extras and interface folders) and "zz".
class TranslationTest : public FilesTest
{
  protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        for (const char *d : {"app/Orrery/help/tutorials", "app/Orrery/help/objects", "app/Orrery/interfaces",
                              "app/extras/menu", "app/Orrery/translations/fr/help/tutorials",
                              "app/Orrery/translations/fr/extras/menufr", "app/Orrery/translations/fr/interfaces",
                              "app/Orrery/translations/zz", "other"})
            mkdirs(d);
        writefile("app/Orrery/translations/fr/menus.txt",
                  "\"Open\" \"Ouvrir (brouillon)\"\n"
                  "\"Open\" \"Ouvrir\"\n"
                  "\"Close\" \"Fermer\"\n"
                  "\"size:%d\" \"taille:%d\"\n"
                  "\"%ld items\" \"%s objets\"\n"
                  "\"%ld files\" \"%ld fichiers\"\n"
                  "\"%d left\" \"%ld restants\"\n"
                  "\"ratio %lf\" \"rapport %Lf\"\n"
                  "\"%d of %s\" \"%s : %d\"\n"
                  "\"Interval\" \"Intervalle\"\n"
                  "\"All Devices by Channel\" \"Tous les appareils par canal\"\n");
        writefile("app/Orrery/translations/fr/more.txt", "\"Save\" \"Enregistrer\"\n\"Quit\"");
        writefile("app/Orrery/translations/fr/interfaces/inspector.json", "{}");
        writefile("app/Orrery/interfaces/inspector.json", "{}");
        writefile("app/Orrery/interfaces/other.json", "{}");
        writefile("app/Orrery/interfaces/noxelements.json",
                  R"({"noxelements": [
                        {"class": "metro", "elements": [{"id": "interval", "label": "Interval"},
                                                        {"label": "no id"}, 7,
                                                        {"id": "active", "label": "Active"}]},
                        "not a dictionary",
                        {"class": "toggle", "elements": [{"id": "size", "label": "Size"}]}]})");
        path_setappfolder_internal((root + "/app").c_str());
        translation_init();
        nox_test_console_clear();
    }

    void TearDown() override
    {
        translation_shutdown();
        path_setappfolder_internal(nullptr);
        FilesTest::TearDown();
    }

    void writefile(const std::string &rel, const std::string &text) { std::ofstream(root + "/" + rel) << text; }


    // The stored choice, or "" when the file is missing or has none.
    std::string stored()
    {
        t_dictionary *d = nullptr;
        t_symbol *s = nullptr;
        if (preferences_readdictionary("translation.noxpref", &d) == NOX_ERR_NONE && d)
            dictionary_getsym(d, gensym("current_translation"), &s);
        if (d)
            object_free(d);
        return s ? s->name : "";
    }

    void choose(const char *name)
    {
        ASSERT_EQ(translation_set(gensym(name)), NOX_ERR_NONE);
        translation_init();
    }
};

TEST_F(TranslationTest, WithoutATranslationTextsComeBackUnchanged)
{
    const char *text = "Open";
    EXPECT_EQ(str_tr(text), text);
    EXPECT_EQ(str_tr(nullptr), nullptr);
    EXPECT_EQ(gensym_tr("Open"), gensym("Open"));
    EXPECT_EQ(gensym_tr(nullptr), nullptr);
    EXPECT_EQ(symbol_tr(gensym("Close")), gensym("Close"));
    EXPECT_EQ(symbol_tr(nullptr), nullptr);
    EXPECT_STREQ(translation_get()->name, "English (en)");
    char buffer[32];
    EXPECT_EQ(sprintf_tr(buffer, sizeof(buffer), "size: %d", 4), 7);
    EXPECT_STREQ(buffer, "size: 4");
}

TEST_F(TranslationTest, ChoosingWritesAtOnceAndTakesEffectAtTheNextInit)
{
    const char *text = "Open";
    ASSERT_EQ(translation_set(gensym("French (fr)")), NOX_ERR_NONE);
    EXPECT_EQ(stored(), "French (fr)");
    EXPECT_STREQ(translation_get()->name, "French (fr)");
    // Nothing else changes until the next start.
    EXPECT_EQ(str_tr(text), text);
    EXPECT_FALSE(listed("app/Orrery/translations/fr/help/tutorials"));

    translation_init();
    EXPECT_STREQ(str_tr("Open"), "Ouvrir"); // the later entry replaced the earlier one
    EXPECT_EQ(gensym_tr("Close"), gensym("Fermer"));
    EXPECT_EQ(symbol_tr(gensym("Save")), gensym("Enregistrer")); // the second file, up to its incomplete entry
    EXPECT_EQ(symbol_tr(gensym("Quit")), gensym("Quit"));
    EXPECT_STREQ(str_tr("size: %d"), "taille: %d");
    EXPECT_STREQ(str_tr("Not translated"), "Not translated");
    EXPECT_STREQ(translation_get()->name, "French (fr)");
    EXPECT_STREQ(str_tr("All Devices by Channel"), "Tous les appareils par canal");
    EXPECT_EQ(String_tr("Close"), juce::String::fromUTF8("Fermer"));
    EXPECT_EQ(String_tr("Not translated"), juce::String("Not translated"));

    // Lookups may run on any thread once the map is published.
    std::string other;
    std::thread([&] { other = str_tr("Close"); }).join();
    EXPECT_EQ(other, "Fermer");

    // Back to English: stored at once, active at the next init.
    choose("en");
    EXPECT_EQ(stored(), "English (en)");
    EXPECT_EQ(str_tr(text), text);
}

TEST_F(TranslationTest, UnknownNamesAreRefused)
{
    ASSERT_EQ(translation_set(gensym("fr")), NOX_ERR_NONE);
    nox_test_console_clear();
    EXPECT_NE(translation_set(gensym("xx")), NOX_ERR_NONE);
    EXPECT_TRUE(nox_test_console_contains("error: xx: no such translation"));
    EXPECT_NE(translation_set(gensym("Klingon (tl)")), NOX_ERR_NONE);
    EXPECT_TRUE(nox_test_console_contains("Klingon (tl): no such translation"));
    EXPECT_EQ(stored(), "fr");
    EXPECT_STREQ(translation_get()->name, "fr");
    // The empty name chooses English.
    EXPECT_EQ(translation_set(gensym("")), NOX_ERR_NONE);
    EXPECT_EQ(stored(), "English (en)");

    // A stored name that no folder matches leaves English active.
    ASSERT_EQ(translation_set(gensym("zz")), NOX_ERR_NONE);
    sysfolders_deletetree((root + "/app/Orrery/translations/zz").c_str());
    translation_init();
    EXPECT_STREQ(translation_get()->name, "English (en)");
}

TEST_F(TranslationTest, EnumerationNamesEveryChoice)
{
    const char *text = nullptr;
    translation_getenumstring(&text);
    EXPECT_STREQ(text, "\"English (en)\" \"French (fr)\" zz");
}

TEST_F(TranslationTest, TheLanguagePreference)
{
    translation_initpreferences();
    t_noxclass *c = nox_class();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(class_attr_get(c, gensym("translation")), nullptr);
    auto attrattr = [&](const char *which) {
        long ac = 0;
        t_atom *av = nullptr;
        std::string out;
        if (class_attr_attr_getvalueof(c, gensym("translation"), gensym(which), &ac, &av) == NOX_ERR_NONE)
            for (long i = 0; i < ac; i++)
                out += (i ? " " : "") + std::string(atom_gettype(av + i) == atomtype_sym
                                                        ? atom_getsym(av + i)->name
                                                        : std::to_string(atom_getlong(av + i)));
        if (av)
            sysmem_freeptr(av);
        return out;
    };
    EXPECT_EQ(attrattr("label"), "Language");
    EXPECT_EQ(attrattr("category"), "Language");
    EXPECT_EQ(attrattr("style"), "enum");
    EXPECT_EQ(attrattr("basic"), "1");
    EXPECT_EQ(attrattr("enumvals"), "English (en) French (fr) zz");

    // The attribute of `nox` reads the current name and chooses through translation_set.
    t_object *x = nox_get();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_attr_getsym(x, gensym("translation")), gensym("English (en)"));
    object_attr_setsym(x, gensym("translation"), gensym("French (fr)"));
    EXPECT_EQ(stored(), "French (fr)");
    EXPECT_EQ(object_attr_getsym(x, gensym("translation")), gensym("French (fr)"));
    const char *text = "Open";
    EXPECT_EQ(str_tr(text), text);
}

TEST_F(TranslationTest, TranslatedFormatsAreUsedOnlyWhenTheirConversionsMatch)
{
    choose("fr");
    char buffer[64];
    EXPECT_EQ(sprintf_tr(buffer, sizeof(buffer), "size: %d", 12), 10);
    EXPECT_STREQ(buffer, "taille: 12");
    // "%s objets" would read a number as a string: the source format is used.
    sprintf_tr(buffer, sizeof(buffer), "%ld items", 5L);
    EXPECT_STREQ(buffer, "5 items");
    sprintf_tr(buffer, sizeof(buffer), "%ld files", 3L);
    EXPECT_STREQ(buffer, "3 fichiers");
    // A long double in place of a double, arguments in another order: the source format.
    sprintf_tr(buffer, sizeof(buffer), "ratio %lf", 0.5);
    EXPECT_STREQ(buffer, "ratio 0.500000");
    sprintf_tr(buffer, sizeof(buffer), "%d of %s", 2, "ten");
    EXPECT_STREQ(buffer, "2 of ten");
    // The format chosen, for callers that format through other calls.
    EXPECT_STREQ(str_trformat("size: %d"), "taille: %d");
    EXPECT_STREQ(str_trformat("%d left"), "%d left"); // a long in place of an int
    EXPECT_STREQ(str_trformat("not translated %s"), "not translated %s");
    EXPECT_STREQ(str_trformat(nullptr), "");
    // The buffer's size bounds the write; the answer is the full length.
    char small[5];
    EXPECT_EQ(sprintf_tr(small, sizeof(small), "size: %d", 12), 10);
    EXPECT_STREQ(small, "tail");
    EXPECT_EQ(sprintf_tr(nullptr, 0, "size: %d", 12), 10);
}

// A translation whose text asks for more (or other) arguments than the error has is never used
// as the format of the loader's and the translation layer's errors (it read past the arguments).
TEST_F(TranslationTest, ErrorsNeverFormatWithAMismatchedTranslation)
{
    writefile("app/Orrery/translations/zz/hostile.txt",
              "\"%s: can't find file\" \"%s %s %s %s %s %s %s %s\"\n"
              "\"%s: no such translation\" \"%n %d %s\"\n"
              "\"error parsing patcher file %s\" \"%s %s %s %s\"\n");
    choose("zz");
    nox_test_console_clear();
    EXPECT_EQ(stringload_unique("nox_no_such_patcher_file", 0), nullptr);
    EXPECT_TRUE(nox_test_console_contains("nox_no_such_patcher_file: can't find file"));
    EXPECT_NE(translation_set(gensym("xx")), NOX_ERR_NONE);
    EXPECT_TRUE(nox_test_console_contains("xx: no such translation"));
    const char bad[] = "{ not json";
    EXPECT_EQ(jpatcher_load_frombuffer("broken.noxpat", 0, bad, static_cast<long>(sizeof bad - 1), 0, nullptr),
              nullptr);
    EXPECT_TRUE(nox_test_console_contains("error parsing patcher file broken.noxpat"));
}

TEST_F(TranslationTest, TheTranslationsFoldersTakeThePlaceOfTheStandardOnes)
{
    ASSERT_TRUE(listed("app/Orrery/help/tutorials"));
    ASSERT_TRUE(listed("app/extras"));
    ASSERT_TRUE(listed("app/extras/menu"));
    choose("fr");
    // The help sub-folder replaces the folder of its name; the others stay.
    EXPECT_TRUE(listed("app/Orrery/translations/fr/help/tutorials"));
    EXPECT_FALSE(listed("app/Orrery/help/tutorials"));
    EXPECT_TRUE(listed("app/Orrery/help/objects"));
    // The translation's extras replace the standard extras with all it holds.
    EXPECT_TRUE(listed("app/Orrery/translations/fr/extras"));
    EXPECT_TRUE(listed("app/Orrery/translations/fr/extras/menufr"));
    EXPECT_FALSE(listed("app/extras"));
    EXPECT_FALSE(listed("app/extras/menu"));
    // The interface files of the translation come first.
    short path = 0;
    ASSERT_EQ(translation_getinterfacepath("inspector.json", &path), NOX_ERR_NONE);
    EXPECT_EQ(path, folder("app/Orrery/translations/fr/interfaces"));
    ASSERT_EQ(translation_getinterfacepath("other.json", &path), NOX_ERR_NONE);
    EXPECT_EQ(path, folder("app/Orrery/interfaces"));

    // Going back to English restores the standard folders the translation had replaced.
    choose("en");
    EXPECT_FALSE(listed("app/Orrery/translations/fr/help/tutorials"));
    EXPECT_FALSE(listed("app/Orrery/translations/fr/extras"));
    EXPECT_FALSE(listed("app/Orrery/translations/fr/extras/menufr"));
    EXPECT_TRUE(listed("app/Orrery/help/tutorials"));
    EXPECT_TRUE(listed("app/extras"));
    EXPECT_TRUE(listed("app/extras/menu"));
    ASSERT_EQ(translation_getinterfacepath("inspector.json", &path), NOX_ERR_NONE);
    EXPECT_EQ(path, folder("app/Orrery/interfaces"));

    // Starting the same translation twice still brings the standard folders back afterwards.
    choose("fr");
    translation_init();
    EXPECT_FALSE(listed("app/Orrery/help/tutorials"));
    EXPECT_TRUE(listed("app/Orrery/translations/fr/help/tutorials"));
    choose("en");
    EXPECT_TRUE(listed("app/Orrery/help/tutorials"));
    EXPECT_TRUE(listed("app/extras/menu"));
    EXPECT_FALSE(listed("app/Orrery/translations/fr/extras"));
}

TEST_F(TranslationTest, ElementLabels)
{
    t_symbol *text = nullptr;
    localize_init();
    EXPECT_EQ(localize_lookupstring(gensym("metro"), gensym("interval"), &text), 0);
    EXPECT_EQ(text, gensym("Interval"));
    EXPECT_EQ(localize_lookupstring(gensym("toggle"), gensym("size"), &text), 0);
    EXPECT_EQ(text, gensym("Size"));
    // A missing label gives the id and -1: an unknown class, an unknown id, an element without id.
    EXPECT_EQ(localize_lookupstring(gensym("metro"), gensym("speed"), &text), -1);
    EXPECT_EQ(text, gensym("speed"));
    EXPECT_EQ(localize_lookupstring(gensym("nosuchclass"), gensym("interval"), &text), -1);
    EXPECT_EQ(text, gensym("interval"));
    EXPECT_EQ(localize_lookupstring(gensym("metro"), gensym("active"), &text), 0);

    // With a translation active the labels come out translated.
    choose("fr");
    localize_init();
    EXPECT_EQ(localize_lookupstring(gensym("metro"), gensym("interval"), &text), 0);
    EXPECT_EQ(text, gensym("Intervalle"));

    // Without the file nothing is translated and nothing fails.
    remove((root + "/app/Orrery/interfaces/noxelements.json").c_str());
    translation_shutdown();
    localize_init();
    EXPECT_EQ(localize_lookupstring(gensym("metro"), gensym("interval"), &text), -1);
}

} // namespace
