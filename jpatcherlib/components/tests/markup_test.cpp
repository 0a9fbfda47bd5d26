// The markup layout parser and the markup box without a display: runs and their styles, line
// breaks, links and user elements, the error path, buffer limits, colour text and escaping, the
// text messages, what a clicked link sends, and which view is laid out.
#include <cstring>
#include <string>
#include <vector>

#include "jpatcherlib/components/tests/markup_fixture.h"

namespace markup_test {

using namespace markup_fixture;

// A layout object feeding a component of its own, with link colour blue and text black.
class LayoutTest : public MarkupFixture {
protected:
    // The layout writes into a 400-wide component so that text has room to lay out. The tests
    // below expect plain text in black Arial 13 and link words blue and underlined but not bold.
    void SetUp() override
    {
        MarkupFixture::SetUp();
        component = std::make_unique<MarkupComponent>(nullptr, false);
        component->setBounds(0, 0, 400, 200);
        l = layout_new();
        ASSERT_NE(l, nullptr);
        // The layout keeps the raw component pointer, which is why TearDown frees the layout
        // before resetting the component.
        layout_setcomponent(l, component.get());
        const t_jrgba black = {0, 0, 0, 1}, blue = {0, 0, 1, 1};
        layout_setinitialfont(l, S("Arial"), 13, &black);
        layout_setlinkstyle(l, 0, 1, &blue);
        // One element table is shared by every parse in a test, so elements that define() adds
        // stay defined across parses.
        elements = element_table_new();
    }
    void TearDown() override
    {
        object_free(l);
        object_free(elements);
        component.reset();
        MarkupFixture::TearDown();
    }
    // Each call starts the layout over on the new text. The result is nonzero on success and 0 on
    // a parse error, as the tests below check.
    long parse(const char *text)
    {
        layout_initparsing(l, text, elements);
        return layout_parse(l);
    }
    void define(const char *name, const char *format, long link, long bold, long italic, long underline,
                const t_jrgba *colour = nullptr)
    {
        // The table stores objects, so the new element is cast to t_object * under its own name;
        // storing a name again replaces the earlier definition.
        hashtab_store(elements, S(name),
                      reinterpret_cast<t_object *>(element_new(S(name), S(format), link, bold, italic, underline, colour)));
    }
    HypertextComponent *h() { return component->getLayout(); }
    std::string shown() { return h()->getTextLayout().getText().toStdString(); }

    std::unique_ptr<MarkupComponent> component;
    t_layout *l = nullptr;
    t_hashtab *elements = nullptr;
};

// Tags match whatever their case (<B>, <U>). In the last case the italic run nested in bold makes
// "both" bold and italic, while "bold" stays only bold.
TEST_F(LayoutTest, StylesApplyBetweenTheirTagsWhateverTheCase)
{
    struct Case {
        const char *markup;
        const char *shown;
        std::vector<bool> bold, italic, underlined;
    } cases[] = {
        {"one <b>two</b> three", "one two three", {false, true, false}, {false, false, false}, {false, false, false}},
        {"x <B>y</B> z", "x y z", {false, true, false}, {false, false, false}, {false, false, false}},
        {"<i>a</i> <U>b</U> c", "a b c", {false, false, false}, {true, false, false}, {false, true, false}},
        {"<b><i>both</i> bold</b>", "both bold", {true, true}, {true, false}, {false, false}},
    };
    for (const Case &k : cases) {
        ASSERT_NE(parse(k.markup), 0) << k.markup;
        EXPECT_EQ(shown(), k.shown) << k.markup;
        const auto words = words_of(h());
        ASSERT_EQ(words.size(), k.bold.size()) << k.markup;
        for (size_t i = 0; i < words.size(); i++) {
            EXPECT_EQ(words[i].bold, k.bold[i]) << k.markup << " word " << i;
            EXPECT_EQ(words[i].italic, k.italic[i]) << k.markup << " word " << i;
            EXPECT_EQ(words[i].underlined, k.underlined[i]) << k.markup << " word " << i;
        }
    }
}

TEST_F(LayoutTest, LineBreaksWhiteSpaceAndFonts)
{
    // <br/> becomes a newline and gives a layout of two lines.
    ASSERT_NE(parse("a<br/>b"), 0);
    EXPECT_EQ(shown(), "a\nb");
    EXPECT_EQ(h()->getTextLayout().getNumLines(), 2);
    ASSERT_NE(parse("a<br></br>   b"), 0);
    EXPECT_EQ(shown(), "a\nb") << "no leading blank after a line break";
    // Runs of spaces, tabs and newlines shrink to one blank. Leading ones are dropped, but a
    // trailing run stays as a single space.
    ASSERT_NE(parse("  many \n\t spaces\n here  "), 0);
    EXPECT_EQ(shown(), "many spaces here ");

    // The inner font tag sets only the face, so its word keeps the outer size and colour. After
    // both tags close, the last word is back to black at the starting height.
    ASSERT_NE(parse("s <font size=\"30\" color=\"#ff0000\">big <font face=\"Courier\">red</font></font> s"), 0);
    const auto words = words_of(h());
    ASSERT_EQ(words.size(), 4u);
    // A size of 30 against the starting 13 should give a height more than 1.8 times larger.
    EXPECT_GT(words[1].height, words[0].height * 1.8f);
    EXPECT_EQ(words[1].colour, juce::Colour(0xffff0000));
    EXPECT_EQ(words[2].colour, juce::Colour(0xffff0000)) << "the inner tag gives no colour: the outer one's";
    EXPECT_EQ(words[2].height, words[1].height);
    EXPECT_EQ(words[3].colour, juce::Colours::black);
    EXPECT_EQ(words[3].height, words[0].height);
}

TEST_F(LayoutTest, AHugeFontSizeIsBoundedAndLaysOutAtOnce)
{
    // The first size is far beyond any integer type and must be held to LAYOUT_MAX_FONTSIZE. The
    // second is negative and is treated as if no size were given, so the word keeps the 13-point
    // height, under 20.
    ASSERT_NE(parse("<font size=\"99999999999999999999\">W</font> <font size=\"-4\">x</font>"), 0);
    const auto words = words_of(h());
    ASSERT_EQ(words.size(), 2u);
    EXPECT_LE(words[0].height, LAYOUT_MAX_FONTSIZE * 1.5f);
    EXPECT_LT(words[1].height, 20.f) << "a negative size counts as none given";
}

TEST_F(LayoutTest, AnchorsAndLinkElementsBecomeLinks)
{
    // "link" is not a defined element, yet it becomes a link. Its href is the tag name followed by
    // each attribute name and value with a trailing blank, and a value holding a blank is quoted:
    // "link cmd \"two words\" n 3 ". The doubled blanks inside the anchor shrink, and no blank
    // shows before the comma.
    ASSERT_NE(parse("see <a href=\"open foo\" title=\"Opens foo\">the  foo  </a>, then <link cmd=\"two words\" n=\"3\">go</link>"), 0);
    EXPECT_EQ(shown(), "see the foo, then go");
    ASSERT_EQ(h()->getNumLinks(), 2);
    EXPECT_EQ(h()->getLink(0)->href, "open foo");
    EXPECT_EQ(h()->getLink(0)->title, "Opens foo");
    EXPECT_EQ(h()->getLink(1)->href, "link cmd \"two words\" n 3 ");
    const auto words = words_of(h());
    // words[1] is "the", the first word of the anchor, and takes the link style set in SetUp.
    EXPECT_EQ(words[1].colour, juce::Colours::blue);
    EXPECT_TRUE(words[1].underlined);
    EXPECT_FALSE(words[1].bold);

    // "HREF" is matched without regard to case; an anchor without href has an empty one.
    ASSERT_NE(parse("<a HREF=\"first\">one</a> <a>two</a>"), 0);
    ASSERT_EQ(h()->getNumLinks(), 2);
    EXPECT_EQ(h()->getLink(0)->href, "first");
    EXPECT_EQ(h()->getLink(1)->href, "") << "the previous link's href is not reused";
}

TEST_F(LayoutTest, ElementsStyleOrLinkTheirText)
{
    const t_jrgba green = {0, 1, 0, 1};
    // "o" is a link element whose format has one %s. "em" is bold and italic green with no link.
    // "pct" is a link whose format holds other conversions around %s.
    define("o", "object %s", 1, 0, 0, 0);
    define("em", "", 0, 1, 1, 0, &green);
    define("pct", "%n%s%d", 1, 0, 0, 0);
    // <EM> matches "em" without regard to case. The seven words are the, metro, and, this, and,
    // %x, end.
    ASSERT_NE(parse("the <o>metro</o> and <EM>this</EM> and <pct>%x</pct> end"), 0);
    EXPECT_EQ(shown(), "the metro and this and %x end");
    const auto words = words_of(h());
    ASSERT_EQ(words.size(), 7u);
    EXPECT_EQ(words[1].colour, juce::Colours::blue) << "an element link without colour: the link colour";
    EXPECT_FALSE(words[1].bold);
    EXPECT_FALSE(words[1].underlined);
    EXPECT_EQ(words[3].colour, juce::Colour(0xff00ff00));
    EXPECT_TRUE(words[3].bold);
    EXPECT_TRUE(words[3].italic);
    EXPECT_FALSE(words[6].bold) << "the element's flags are taken back at its end";
    ASSERT_EQ(h()->getNumLinks(), 2);
    // The element's text "metro" takes the place of %s, giving "object metro", and an element link
    // has no title.
    EXPECT_EQ(h()->getLink(0)->href, "object metro");
    EXPECT_EQ(h()->getLink(0)->title, "");
    EXPECT_EQ(h()->getLink(1)->href, "%n%x%d") << "the text goes in literally, other conversions stay";
}

TEST_F(LayoutTest, NestedElementsTakeBackOnlyTheirOwnFlags)
{
    define("e", "", 0, 1, 0, 0);
    // Both elements add bold. Each end takes back only what its own start added, so "d" after the
    // outer end is expected to be plain.
    ASSERT_NE(parse("<e>a <e>b</e> c</e> d"), 0);
    const auto words = words_of(h());
    ASSERT_FALSE(words.empty());
    EXPECT_FALSE(words.back().bold) << "text after both elements is plain";
}

TEST_F(LayoutTest, MalformedMarkupFailsWithExpatsMessageAndKeepsWhatWasAppended)
{
    ASSERT_EQ(parse("fine <b>bold</b>\nthen <i>crossed</b> rest"), 0);
    EXPECT_STREQ(layout_geterrorstring(l), "mismatched tag");
    EXPECT_EQ(layout_geterrorline(l), 2);
    EXPECT_EQ(shown(), "fine bold then ") << "text still pending at the error point is not shown";
    // A bare &, a bare <, an unclosed tag, a stray end tag and an unterminated attribute quote
    // must each fail with a non-empty message.
    for (const char *bad : {"a & b", "a < b", "<b>open", "</x>", "<a href='x>y</a>"}) {
        EXPECT_EQ(parse(bad), 0) << bad;
        EXPECT_STRNE(layout_geterrorstring(l), "") << bad;
    }
}

TEST_F(LayoutTest, LongTextIsCutAtAWholeCharacter)
{
    std::string many;
    for (int i = 0; i < 1500; i++)
        many += "\xc3\xa9"; // é, two bytes
    // Each run is 3000 bytes and must be cut. "x" plus whole two-byte characters has an odd
    // length, and the link run of whole characters has an even one, so a cut in mid-character
    // would break the parity or the UTF-8 check.
    ASSERT_NE(parse(("x" + many + " <a href=\"h\">" + many + "</a>").c_str()), 0);
    const auto words = words_of(h());
    ASSERT_EQ(words.size(), 2u);
    for (const Word &w : words) {
        EXPECT_LE(w.text.size(), static_cast<size_t>(LAYOUT_TEXT_SIZE - 1));
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(w.text.c_str(), static_cast<int>(w.text.size())));
    }
    EXPECT_EQ(words[0].text.size() % 2, 1u) << "x and whole two-byte characters";
    EXPECT_EQ(words[1].text.size() % 2, 0u);
}

TEST_F(LayoutTest, ColourTextAndEscaping)
{
    struct Case {
        const char *text;
        t_jrgba want;
    } cases[] = {
        {"#ff8000", {1., 128 / 255., 0., 1.}}, {"FF8000", {1., 128 / 255., 0., 1.}}, {"#fff", {0, 0, 0, 1}},
        {"#gg0000", {0, 0, 0, 1}},             {"", {0, 0, 0, 1}},                    {"#00ff0000", {0, 0, 0, 1}},
    };
    for (const Case &k : cases) {
        // Every field starts at -1, so each check also shows that layout_parsecolor wrote that
        // field.
        t_jrgba c = {-1, -1, -1, -1};
        layout_parsecolor(k.text, &c);
        EXPECT_NEAR(c.red, k.want.red, 1e-9) << k.text;
        EXPECT_NEAR(c.green, k.want.green, 1e-9) << k.text;
        EXPECT_NEAR(c.blue, k.want.blue, 1e-9) << k.text;
        EXPECT_EQ(c.alpha, 1.) << k.text;
    }
    // 0x80 is 128, and 128/255 is about 0.502, the green value checked again in
    // DefaultsAndElementDefinitions.
    EXPECT_NEAR(128 / 255., 0.502, 0.001);

    // <, & and > become decimal character references padded to four digits, and other text passes
    // through unchanged.
    EXPECT_STREQ(markup_escapedtext_util("a<b&c"), "a&#0060;b&#0038;c");
    EXPECT_STREQ(markup_escapedtext_util("x > y"), "x &#0062; y");
    EXPECT_STREQ(markup_escapedtext_util("plain"), "plain");
    // Escaped text shows as written.
    ASSERT_NE(parse(markup_escapedtext_util("if a<b & c>d")), 0);
    EXPECT_EQ(shown(), "if a<b & c>d");
}

TEST_F(LayoutTest, ElementDefinitionsKeepTheirArgumentsInFieldOrder)
{
    const t_jrgba zero = {0, 0, 0, 0}, red = {1, 0, 0, 1};
    // The arguments after the format are stored in the order link, bold, italic, underline. An
    // all-zero colour leaves hascolor at 0, while red sets it to 1.
    t_element *a = element_new(S("n"), S("f %s"), 1, 2, 3, 4, &zero);
    EXPECT_EQ(a->islink, 1);
    EXPECT_EQ(a->bold, 2);
    EXPECT_EQ(a->italic, 3);
    EXPECT_EQ(a->underline, 4);
    EXPECT_EQ(a->hascolor, 0);
    t_element *b = element_new(S("m"), S(""), 0, 0, 0, 0, &red);
    EXPECT_EQ(b->hascolor, 1);
    sysmem_freeptr(a);
    sysmem_freeptr(b);
    // A negative size is stored as -1.
    t_layout_fonttag *t = layout_fonttag_new(_sym_nothing, -7, nullptr);
    EXPECT_EQ(t->size, -1);
    layout_fonttag_free(t);
}

// ---- the box ----

class MarkupBoxTest : public MarkupFixture {};

TEST_F(MarkupBoxTest, TextMessagesSetAppendAndPrepend)
{
    t_markup *x = markup();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(text_of(x), "<none>");
    object_method_typed(x, S("append"), 0, nullptr, nullptr); // nothing to add: nothing happens
    EXPECT_EQ(text_of(x), "<none>");
    t_atom a[2];
    atom_setsym(a, S("hello"));
    atom_setsym(a + 1, S("big world"));
    object_method_typed(x, S("append"), 2, a, nullptr);
    // Appending to no text puts a space before the first atom. Symbols with blanks are not quoted
    // by append or prepend, but set quotes them.
    EXPECT_EQ(text_of(x), " hello big world") << "append to no text starts with a space";
    object_method_typed(x, S("set"), 2, a, nullptr);
    EXPECT_EQ(text_of(x), "hello \"big world\"") << "set quotes symbols with blanks";
    object_method_typed(x, S("set"), 0, nullptr, nullptr);
    EXPECT_EQ(text_of(x), "");
    object_method(x, S("prepend2"), "first");
    // prepend2 onto an empty text adds no separating space.
    EXPECT_EQ(text_of(x), "first") << "no space before an empty text";
    object_method_typed(x, S("prepend"), 2, a, nullptr);
    EXPECT_EQ(text_of(x), "hello big world first");

    long length = -1;
    char *text = nullptr;
    object_method(x, S("getattrtext"), S("text"), &length, &text);
    EXPECT_STREQ(text, "hello big world first");
    // 21 is the length of "hello big world first" (5+1+3+1+5+1+5).
    EXPECT_EQ(length, 21);
    length = -1;
    object_method(x, S("getattrtext"), S("border"), &length, &text);
    // For an attribute other than text, the length is left as it was.
    EXPECT_EQ(length, -1);
    EXPECT_STREQ(static_cast<const char *>(object_method(x, S("escapedtext"), "a<b")), "a&#0060;b");

    // The attribute: a symbol, a string object, or atoms.
    object_attr_setsym(x, S("text"), S("<b>sym</b>"));
    EXPECT_EQ(text_of(x), "<b>sym</b>");
    long ac = 0;
    t_atom *av = nullptr;
    // Reading the attribute gives one atom holding a string object. The test frees both that
    // object and the atom array after writing the atom back.
    ASSERT_EQ(object_attr_getvalueof(x, S("text"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 1);
    t_object *str = static_cast<t_object *>(atom_getobj(av));
    ASSERT_NE(str, nullptr);
    EXPECT_STREQ(string_getptr(reinterpret_cast<t_string *>(str)), "<b>sym</b>");
    object_attr_setvalueof(x, S("text"), 1, av);
    EXPECT_EQ(text_of(x), "<b>sym</b>");
    object_free(str);
    sysmem_freeptr(av);
}

TEST_F(MarkupBoxTest, TextAndSettingsSurviveTheBoxDictionary)
{
    t_markup *x = markup("@linkbold 1 @justification 2 @border 3");
    ASSERT_NE(x, nullptr);
    object_attr_setsym(x, S("text"), S("a <b>\"quoted\"</b> & text"));
    t_dictionary *d = dictionary_new();
    jbox_appendtodictionary(&x->box, d);
    // The JSON is used only in failure messages.
    const std::string json = nox_test_json(d);
    auto *y = reinterpret_cast<t_markup *>(nox_test_box_fromdictionary(p, "markup", d));
    object_free(d);
    ASSERT_NE(y, nullptr) << json;
    EXPECT_EQ(text_of(y), "a <b>\"quoted\"</b> & text") << json;
    EXPECT_EQ(y->linkbold, 1);
    EXPECT_EQ(y->justification, 2);
    EXPECT_EQ(y->border, 3);
}

TEST_F(MarkupBoxTest, DefaultsAndElementDefinitions)
{
    t_markup *x = markup();
    ASSERT_NE(x, nullptr);
    // By default links are underlined and not bold, link colour has full blue, text is opaque, and
    // the background is fully transparent.
    EXPECT_EQ(x->linkunderline, 1);
    EXPECT_EQ(x->linkbold, 0);
    EXPECT_EQ(x->linkcolor.blue, 1.);
    EXPECT_EQ(x->textcolor.alpha, 1.);
    EXPECT_EQ(x->bgcolor.alpha, 0.);

    t_atom five[5];
    atom_setsym(five, S("o"));
    atom_setsym(five + 1, S("object %s"));
    for (int i = 2; i < 5; i++)
        atom_setlong(five + i, 0);
    // Five atoms are too few: a console message is posted and nothing is stored under "o".
    object_method_typed(x, S("define_element"), 5, five, nullptr);
    EXPECT_TRUE(nox_test_console_contains("not enough arguments for define_element"));
    t_object *e = nullptr;
    EXPECT_NE(hashtab_lookup(x->elements, S("o"), &e), NOX_ERR_NONE);

    // The seven atoms are name, format, link, bold, italic, underline and colour.
    t_atom seven[7];
    atom_setsym(seven, S("o"));
    atom_setsym(seven + 1, S("object %s"));
    atom_setlong(seven + 2, 1);
    atom_setlong(seven + 3, 0);
    atom_setlong(seven + 4, 1);
    atom_setlong(seven + 5, 0);
    atom_setsym(seven + 6, S("#ff8000"));
    object_method_typed(x, S("define_element"), 7, seven, nullptr);
    ASSERT_EQ(hashtab_lookup(x->elements, S("o"), &e), NOX_ERR_NONE);
    auto *def = reinterpret_cast<t_element *>(e);
    EXPECT_EQ(def->islink, 1);
    EXPECT_EQ(def->italic, 1);
    EXPECT_EQ(def->hascolor, 1);
    EXPECT_NEAR(def->color.green, 0.502, 0.001);
    // The first six of the same atoms redefine "o" without a colour.
    object_method_typed(x, S("define_element"), 6, seven, nullptr); // replaces it, now without colour
    ASSERT_EQ(hashtab_lookup(x->elements, S("o"), &e), NOX_ERR_NONE);
    EXPECT_EQ(reinterpret_cast<t_element *>(e)->hascolor, 0);
    object_method(x, S("undefine_element"), S("o"));
    // Undefining a name that was never defined must be harmless.
    object_method(x, S("undefine_element"), S("never"));
    EXPECT_NE(hashtab_lookup(x->elements, S("o"), &e), NOX_ERR_NONE);
}

TEST_F(MarkupBoxTest, ADefinedElementShowsAsALinkInTheLinkColour)
{
    t_markup *x = markup("@linkcolor 0 0.5 0 1");
    ASSERT_NE(x, nullptr);
    MarkupComponent *c = view_of(x);
    ASSERT_NE(c, nullptr);
    t_atom a[6];
    atom_setsym(a, S("o"));
    atom_setsym(a + 1, S("object %s"));
    atom_setlong(a + 2, 1);
    for (int i = 3; i < 6; i++)
        atom_setlong(a + i, 0);
    object_method_typed(x, S("define_element"), 6, a, nullptr);
    object_attr_setsym(x, S("text"), S("use <o>metro</o> here"));
    const auto words = words_of(c->getLayout());
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1].text, "metro");
    // An element link without its own colour takes the box's linkcolor, and unlike anchors it is
    // neither bold nor underlined, even with linkunderline at its default of 1.
    EXPECT_EQ(words[1].colour, juce::Colour::fromFloatRGBA(0.f, 0.5f, 0.f, 1.f));
    EXPECT_FALSE(words[1].bold);
    EXPECT_FALSE(words[1].underlined);
    ASSERT_EQ(c->getLayout()->getNumLinks(), 1);
    EXPECT_EQ(c->getLayout()->getLink(0)->href, "object metro");
    EXPECT_EQ(words[2].colour, juce::Colours::black);
}

TEST_F(MarkupBoxTest, ClickedLinksSendTheirHref)
{
    t_markup *x = markup();
    ASSERT_NE(x, nullptr);
    record_outlet(x);
    bind("markuptest_rcv");
    struct Case {
        long preservehref;
        const char *href;
        std::vector<std::string> heard;
    } cases[] = {
        {0, "open foo", {"open foo"}},
        {1, "open foo", {"\"open foo\""}},
        {0, "1 2.5 3", {"list 1 2.5 3"}},
        {0, "", {}},
        {0, "; markuptest_rcv bang", {"bound:bang"}},
        {0, "; markuptest_rcv set 1 2", {"bound:set 1 2"}},
        {0, "; nobody_bound_here bang", {}},
        {0, "; markuptest_rcv", {}},
        {0, "link cmd \"two words\" ", {"link cmd \"two words\""}},
    };
    for (const Case &k : cases) {
        heard().clear();
        object_attr_setlong(x, S("preservehref"), k.preservehref);
        object_method(x, S("action"), k.href);
        EXPECT_EQ(heard(), k.heard) << k.href << " with preservehref " << k.preservehref;
    }
}

// A listener object takes the href instead of the outlet.
struct HrefListener {
    // Has only the object header; the class is registered in
    // AListenerTakesTheHrefInsteadOfTheOutlet.
    t_object ob;
};
// Static, so it is shared by both listener methods and persists across tests; each test clears it
// before use.
std::vector<std::string> &listened()
{
    static std::vector<std::string> l;
    return l;
}
// Given the href as one C string, which is recorded with the prefix "text:".
void *listener_text(HrefListener *, const char *href)
{
    listened().push_back(std::string("text:") + href);
    return nullptr;
}
// Given the href as atoms, which are recorded with the prefix "atoms:".
void *listener_atoms(HrefListener *, long ac, t_atom *av)
{
    listened().push_back("atoms:" + atoms_text(nullptr, ac, av));
    return nullptr;
}

TEST_F(MarkupBoxTest, AListenerTakesTheHrefInsteadOfTheOutlet)
{
    // The static initialiser registers the listener class only once, however often this test runs.
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("markuptestlistener", nullptr, nullptr, sizeof(HrefListener), nullptr, 0);
        class_addmethod(k, nox_kernel_internal::as_method(listener_text), "hreftext", atomtype_private, 0);
        class_addmethod(k, nox_kernel_internal::as_method(listener_atoms), "hrefatoms", atomtype_private, 0);
        class_register(_sym_nobox, k);
        return k;
    }();
    t_markup *x = markup();
    ASSERT_NE(x, nullptr);
    record_outlet(x);
    auto *l = static_cast<HrefListener *>(object_alloc(c));
    object_attr_setobj(x, S("listener"), l);
    listened().clear();
    object_attr_setsym(x, S("listenermessage"), S("hrefatoms"));
    // With preservehref 0 the listener gets atoms through "hrefatoms"; with preservehref 1 it gets
    // text through "hreftext". The outlet stays silent in both cases.
    object_method(x, S("action"), "open 3 foo");
    object_attr_setlong(x, S("preservehref"), 1);
    object_attr_setsym(x, S("listenermessage"), S("hreftext"));
    object_method(x, S("action"), "open 3 foo");
    EXPECT_EQ(listened(), (std::vector<std::string>{"atoms:open 3 foo", "text:open 3 foo"}));
    EXPECT_TRUE(heard().empty());
    // The listener attribute is cleared before the object is freed, so the box keeps no pointer to
    // freed memory.
    object_attr_setobj(x, S("listener"), nullptr);
    object_free(l);
}

TEST_F(MarkupBoxTest, OnlyTheNewestViewIsLaidOutAndTheTestMessageShowsThreeRuns)
{
    t_markup *x = markup();
    ASSERT_NE(x, nullptr);
    // With no view yet, __test has no component to write into.
    object_method(x, S("__test")); // no view: nothing
    MarkupComponent *first = view_of(x);
    MarkupComponent *second = view_of(x);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(x->component, second);
    ASSERT_NE(second->getViewport(), nullptr) << "a viewport unless noviewport";
    EXPECT_TRUE(second->getLayout()->isAutoHeight());
    object_attr_setsym(x, S("text"), S("new <b>words</b>"));
    EXPECT_EQ(second->getLayout()->getTextLayout().getText(), "new words");
    // Only the newest view (x->component) is laid out; the first component keeps no tokens.
    EXPECT_EQ(first->getLayout()->getTextLayout().getNumTokens(), 0);

    // __test lays out "foo bar bas" with only "bar" bold.
    object_method(x, S("__test"));
    const auto words = words_of(second->getLayout());
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text, "foo");
    EXPECT_EQ(words[1].text, "bar");
    EXPECT_FALSE(words[0].bold);
    EXPECT_TRUE(words[1].bold);
    EXPECT_FALSE(words[2].bold);
    EXPECT_EQ(words[2].text, "bas");

    // After "freepatcherview" the box leaves the view's component alone.
    object_method(x, S("freepatcherview"), nullptr);
    EXPECT_EQ(x->component, nullptr);
    object_attr_setsym(x, S("text"), S("later"));
    // After freepatcherview, setting text no longer reaches the old component, which keeps its
    // previous words.
    EXPECT_EQ(second->getLayout()->getTextLayout().getText(), "foo bar bas");
}

TEST_F(MarkupBoxTest, AComponentGoingFirstOrTheBoxGoingFirstLeavesNoDanglingPointer)
{
    t_markup *x = markup("@noviewport 1 @text hello");
    ASSERT_NE(x, nullptr);
    MarkupComponent *c = view_of(x);
    ASSERT_NE(c, nullptr);
    // With noviewport set, the component has no viewport and its layout has no automatic height.
    EXPECT_EQ(c->getViewport(), nullptr);
    EXPECT_FALSE(c->getLayout()->isAutoHeight());
    EXPECT_EQ(c->getLayout()->getTextLayout().getText(), "hello");
    kept.clear(); // the view deletes the component
    EXPECT_EQ(x->component, nullptr);
    // Setting text while the box has no component must be harmless.
    object_attr_setsym(x, S("text"), S("still fine"));

    MarkupComponent *d = view_of(x);
    ASSERT_NE(d, nullptr);
    jpatcher_deleteobj(p, &x->box); // the box goes first; the component stays with its view
    EXPECT_EQ(d->getOwner(), nullptr);
    juce::String href = "open";
    // With the box deleted, the component's owner is null, so a click reaches no box.
    d->linkClicked(d->getLayout(), href); // reaches no freed box
}

TEST_F(MarkupBoxTest, MalformedMarkupPostsTheErrorAndKeepsTheText)
{
    t_markup *x = markup();
    ASSERT_NE(x, nullptr);
    MarkupComponent *c = view_of(x);
    ASSERT_NE(c, nullptr);
    nox_test_console_clear();
    object_attr_setsym(x, S("text"), S("good <b>start</i> end"));
    const auto lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 2u);
    // The first line gives the expat message with its line number. The second shows the text
    // wrapped in a <foo> root element.
    EXPECT_NE(lines[0].find("parsing error at line 1: mismatched tag"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("text: <foo>good <b>start</i> end</foo>"), std::string::npos) << lines[1];
    // The attribute keeps the raw text, while the layout keeps only what was appended before the
    // error.
    EXPECT_EQ(text_of(x), "good <b>start</i> end");
    EXPECT_EQ(c->getLayout()->getTextLayout().getText(), "good ");
}

TEST_F(MarkupBoxTest, PaintAttributesLayOutAgainWithTheBoxsStyle)
{
    t_markup *x = markup("@text \"plain <a href='go'>link</a>\" @linkbold 1 @linkunderline 0");
    ASSERT_NE(x, nullptr);
    MarkupComponent *c = view_of(x);
    ASSERT_NE(c, nullptr);
    auto words = words_of(c->getLayout());
    ASSERT_EQ(words.size(), 2u);
    EXPECT_TRUE(words[1].bold);
    EXPECT_FALSE(words[1].underlined);
    const t_jrgba red = {1, 0, 0, 1};
    // Each paint attribute lays the text out again with the box's new style.
    object_attr_setcolor(x, S("textcolor"), &red);
    words = words_of(c->getLayout());
    EXPECT_EQ(words[0].colour, juce::Colours::red);
    object_attr_setlong(x, S("border"), 6);
    EXPECT_EQ(c->getBorderSize(), 6);
    object_attr_setlong(x, S("justification"), 2);
    EXPECT_EQ(c->getLayout()->getJustification(), juce::Justification(juce::Justification::right));
    // An out-of-range justification of 7 falls back to left.
    object_attr_setlong(x, S("justification"), 7);
    EXPECT_EQ(c->getLayout()->getJustification(), juce::Justification(juce::Justification::left));
    const t_jrgba bg = {0, 1, 0, 1};
    object_attr_setcolor(x, S("bgcolor"), &bg);
    // The opaque pure green that was set compares equal to juce::Colours::lime.
    EXPECT_EQ(c->getBackgroundColor(), juce::Colours::lime);
}

} // namespace markup_test
