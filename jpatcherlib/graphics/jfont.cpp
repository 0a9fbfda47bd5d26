// Fonts: the reference-counted font record sized by character height, measuring, the typeface
// lookup that stands in for families no installed font has, the installed-font list, the
// process-wide text settings with their preferences, and the font measure the patcher model
// converts old files' font sizes with.
#include "jpatcherlib/graphics/jfont_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/graphics/fontinfo.h"
#include "core/kernel/atom.h"
#include "core/kernel/charset.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"

namespace {

double s_jgraphics_fontscale = 1.0;
char s_jgraphics_juce_fontname[128] = "";

// The text switches. The toolkit's Linux renderer has no native text rendering and no sub-pixel
// anti-aliasing, so these are kept and read back but change no drawing.
long s_nativetextrendering = 1;
long s_nativetextrenderingtotransparentimages = 0;
float s_maxcharheightforsubpixelantialiasing = 16.f;

// The default sans-serif family given by the system font preference (empty: the toolkit's own).
juce::String s_default_sans;

// ---- family resolution --------------------------------------------------------------------------

// The installed families, read once (the toolkit scans the font folders once too).
const juce::StringArray &installedFamilies()
{
    static const juce::StringArray names = juce::Font::findAllTypefaceNames();
    return names;
}

// The installed spelling of a family (case ignored), or empty.
juce::String installedSpelling(const juce::String &name)
{
    const auto &names = installedFamilies();
    if (names.contains(name))
        return name;
    const int i = names.indexOf(name, true);
    return i >= 0 ? names[i] : juce::String();
}

bool isPlaceholder(const juce::String &name)
{
    return name == juce::Font::getDefaultSansSerifFontName() || name == juce::Font::getDefaultSerifFontName()
           || name == juce::Font::getDefaultMonospacedFontName();
}

// Stand-ins for the families the interface names that a Linux system seldom has.
juce::String standIn(const juce::String &name)
{
    static const struct {
        const char *family;
        int kind; // 0 sans-serif, 1 monospaced, 2 serif
    } table[] = {{"Arial", 0}, {"Geneva", 0}, {"Helvetica", 0}, {"Verdana", 0},
                 {"Courier", 1}, {"Courier New", 1}, {"Times New Roman", 2}};
    for (const auto &row : table)
        if (name.equalsIgnoreCase(row.family))
            return row.kind == 0   ? juce::Font::getDefaultSansSerifFontName()
                   : row.kind == 1 ? juce::Font::getDefaultMonospacedFontName()
                                   : juce::Font::getDefaultSerifFontName();
    return {};
}

// An installed family or one of the toolkit's placeholder names; never a missing family.
juce::String resolveName(const juce::String &name, bool usedefaultsans = true)
{
    juce::String r;
    if (name.isEmpty())
        r = juce::Font::getDefaultSansSerifFontName();
    else if (isPlaceholder(name))
        r = name;
    else if (auto installed = installedSpelling(name); installed.isNotEmpty())
        return installed;
    else if (auto stand = standIn(name); stand.isNotEmpty())
        r = stand;
    else if (auto fallback = installedSpelling(juce::Font::getFallbackFontName()); fallback.isNotEmpty())
        return fallback;
    else
        r = juce::Font::getDefaultSansSerifFontName();
    // The default sans-serif is the system font when that is installed (or has an installed
    // stand-in other than the default itself).
    if (usedefaultsans && r == juce::Font::getDefaultSansSerifFontName() && s_default_sans.isNotEmpty()) {
        const auto sys = resolveName(s_default_sans, false);
        if (!isPlaceholder(sys))
            return sys;
    }
    return r;
}

// The typeface lookup of the whole process: the look-and-feel's only difference.
struct FontResolvingLookAndFeel : juce::LookAndFeel_V4 {
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font &font) override { return jfont_typeface_for_font(font); }
};

// The typeface's character height over line height (0 when there is none).
float heightToPoints(const juce::Font &font)
{
    auto face = font.getTypefacePtr();
    const float factor = face ? face->getHeightToPointsFactor() : 0.f;
    return std::isfinite(factor) ? factor : 0.f;
}

void setCharHeight(juce::Font &font, double charheight)
{
    if (!std::isfinite(charheight))
        charheight = 0.;
    const float factor = heightToPoints(font);
    font.setHeight(factor > 0.f ? (float)(charheight / factor) : (float)charheight);
}

void copyOut(const juce::String &s, char *out, long size)
{
    if (out && size > 0)
        strncpy_zero(out, s.toRawUTF8(), size);
}

} // namespace

juce::String jfont_string_from_utf8(const char *text, long length)
{
    if (!text)
        return {};
    if (length < 0)
        length = (long)std::strlen(text);
    length = std::min<long>(length, 0x7fffffff);
    if (charset_isvalidutf8(text, length, nullptr))
        return juce::String::fromUTF8(text, (int)length);
    long outlength = 0;
    char *converted = charset_macromantoutf8(text, length, &outlength);
    if (!converted)
        return {};
    juce::String s = juce::String::fromUTF8(converted, (int)std::min<long>(outlength, 0x7fffffff));
    sysmem_freeptr(converted);
    return s;
}

// ---- the typeface lookup --------------------------------------------------------------------------

juce::String jfont_slanted_style(const juce::StringArray &styles, const juce::String &asked)
{
    if (styles.contains(asked))
        return asked;
    // Families name their slanted faces "Italic" or "Oblique" (DejaVu Sans: "Oblique",
    // "Bold Oblique"); a font asks by the first word, so the other one is tried too.
    for (const auto &[from, to] : {std::pair<const char *, const char *>{"Italic", "Oblique"}, {"Oblique", "Italic"}})
        if (asked.contains(from))
            if (const auto other = asked.replace(from, to); styles.contains(other))
                return other;
    return {};
}

juce::Typeface::Ptr jfont_typeface_for_font(const juce::Font &font)
{
    juce::Font f(font);
    juce::String family = resolveName(font.getTypefaceName());
    f.setTypefaceName(family);
    if (font.isItalic()) {
        // The toolkit takes a family's first face for a style the family does not name, which
        // for a family whose slanted face is "Oblique" draws italic text upright. The toolkit has
        // no synthetic slant: a family without any slanted face stays upright.
        if (isPlaceholder(family))
            if (auto face = juce::Font::getDefaultTypefaceForFont(juce::Font(family, 12.f, juce::Font::plain)))
                family = face->getName();
        const auto style = jfont_slanted_style(juce::Font::findAllTypefaceStyles(family), font.getTypefaceStyle());
        if (style.isNotEmpty()) {
            f.setTypefaceName(family);
            f.setTypefaceStyle(style);
        }
    }
    return juce::Font::getDefaultTypefaceForFont(f);
}

void jfont_resolve_family(const char *name, char *out, long size)
{
    juce::String r = resolveName(jfont_string_from_utf8(name));
    if (isPlaceholder(r))
        if (auto face = juce::Font::getDefaultTypefaceForFont(juce::Font(r, 12.f, juce::Font::plain)))
            r = face->getName();
    copyOut(r, out, size);
}

void jfont_init(void)
{
    // The lookup becomes the process's unless the program installed a look-and-feel of its own
    // (which then answers getTypefaceForFont with jfont_typeface_for_font itself). Checked on
    // every call: the toolkit makes a new plain default when its desktop is made again.
    auto &current = juce::LookAndFeel::getDefaultLookAndFeel();
    if (typeid(current) == typeid(juce::LookAndFeel_V4)) {
        static FontResolvingLookAndFeel lookandfeel;
        if (s_default_sans.isNotEmpty())
            lookandfeel.setDefaultSansSerifTypefaceName(s_default_sans);
        juce::LookAndFeel::setDefaultLookAndFeel(&lookandfeel);
        // Typefaces found before the lookup was installed are looked up again.
        juce::Typeface::clearTypefaceCache();
    }
}

// ---- fonts ------------------------------------------------------------------------------------------

void jfont_set_juce_charheight(juce::Font &font, double charheight) { setCharHeight(font, charheight); }

juce::Font jfont_make_juce_font(const juce::String &name, bool bold, bool italic, double charheight)
{
    const int style = (bold ? juce::Font::bold : 0) | (italic ? juce::Font::italic : 0);
    juce::Font f(name.isEmpty() ? juce::Font::getDefaultSansSerifFontName() : name, 12.f, style);
    setCharHeight(f, charheight);
    return f;
}

double jfont_juce_heightratio(const juce::Font &font)
{
    const float factor = heightToPoints(font);
    return factor > 0.f ? 1.0 / factor : 1.0;
}

t_jfont *jfont_create_from_juce_font(const juce::Font &font)
{
    auto *f = new t_jfont;
    f->font = font;
    return f;
}

juce::Font *jfont_get_juce_font(t_jfont *font) { return font ? &font->font : nullptr; }

t_jfont *jfont_create(const char *name, long slant, long weight, double size)
{
    return jfont_create_from_juce_font(jfont_make_juce_font(jfont_string_from_utf8(name), weight != 0,
                                                            slant != 0, size * s_jgraphics_fontscale));
}

t_jfont *jfont_create_from_noxfont(long fontnumber, long size)
{
    t_symbol *name = fontinfo_getname(fontnumber);
    const char *family = name && name->name[0] ? name->name : "Courier";
    return jfont_create(family, 0, 0, (double)(int16_t)(size & 0xffff));
}

t_jfont *jfont_reference(t_jfont *font)
{
    if (font)
        font->refcount++;
    return font;
}

long jfont_destroy(t_jfont *font)
{
    if (!font)
        return 0;
    if (font->refcount <= 1) {
        delete font;
        return 0;
    }
    return --font->refcount;
}

void jfont_set_font_size(t_jfont *font, double size)
{
    if (font)
        setCharHeight(font->font, size * s_jgraphics_fontscale);
}

void jfont_set_underline(t_jfont *font, long on)
{
    if (font)
        font->font.setUnderline(on != 0);
}

long jfont_isequalto(t_jfont *a, t_jfont *b) { return a && b && a->font == b->font ? 1 : 0; }

double jfont_get_heighttocharheightratio(t_jfont *font)
{
    if (!font || !font->font.getTypefacePtr())
        return 1.0;
    return jfont_juce_heightratio(font->font);
}

void jfont_extents(t_jfont *font, t_jgraphics_font_extents *extents)
{
    if (!font || !extents)
        return;
    extents->ascent = font->font.getAscent();
    extents->descent = font->font.getDescent();
    extents->height = font->font.getHeight();
    extents->max_x_advance = 0.;
    extents->max_y_advance = 0.;
}

void jfont_text_measure(t_jfont *font, const char *utf8, double *width, double *height)
{
    if (!font)
        return;
    if (height)
        *height = font->font.getHeight();
    if (width && utf8)
        *width = font->font.getStringWidthFloat(jfont_string_from_utf8(utf8));
}

void jfont_text_measuretext_wrapped(t_jfont *font, const char *utf8, double wrapwidth, long includewhitespace,
                                    double *width, double *height, long *numlines)
{
    t_jtextlayout *layout = jtextlayout_create();
    jtextlayout_set(layout, utf8, font, 0, 0, wrapwidth, 100, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
    jtextlayout_measuretext(layout, 0, -1, includewhitespace, width, height, numlines);
    jtextlayout_destroy(layout);
}

void jfont_get_em_dimensions(t_jfont *font, double *width, double *height)
{
    if (!font)
        return;
    const double h = font->font.getHeight();
    if (height)
        *height = h;
    if (width) {
        auto face = font->font.getTypefacePtr();
        *width = face ? face->getStringWidth("M") * h : 0.;
    }
}

// ---- fonts of boxes -----------------------------------------------------------------------------------

void jbox_fontface_to_weight_slant(t_jbox *box, long *weight, long *slant)
{
    const t_atom_long face = box ? object_attr_getlong(box, gensym("fontface")) : 0;
    if (weight)
        *weight = face == 1 || face == 3 ? 1 : 0;
    if (slant)
        *slant = face == 2 || face == 3 ? 1 : 0;
}

long jbox_get_font_weight(t_jbox *box)
{
    long weight = 0;
    jbox_fontface_to_weight_slant(box, &weight, nullptr);
    return weight;
}

long jbox_get_font_slant(t_jbox *box)
{
    long slant = 0;
    jbox_fontface_to_weight_slant(box, nullptr, &slant);
    return slant;
}

t_jfont *jbox_createfont(t_jbox *box)
{
    if (!box)
        return nullptr;
    long weight = 0, slant = 0;
    jbox_fontface_to_weight_slant(box, &weight, &slant);
    t_symbol *name = object_attr_getsym(box, gensym("fontname"));
    return jfont_create(name ? name->name : nullptr, slant, weight, object_attr_getfloat(box, gensym("fontsize")));
}

// ---- installed fonts ----------------------------------------------------------------------------------

std::vector<std::string> jfont_filter_fontnames(const std::vector<std::string> &input)
{
    static const char *const endings[] = {" bold", " italic", " bold italic", " bolditalic",
                                          " oblique", " bold oblique", " boldoblique"};
    std::vector<juce::String> names;
    names.reserve(input.size());
    for (const auto &n : input)
        names.push_back(jfont_string_from_utf8(n.c_str()));
    auto has = [&names](const juce::String &base) {
        const juce::String plain = base + " plain";
        for (const auto &n : names)
            if (n == base || n.equalsIgnoreCase(plain))
                return true;
        return false;
    };
    for (size_t i = names.size(); i-- > 0;) {
        for (const char *ending : endings) {
            const juce::String &name = names[i];
            if (!name.endsWithIgnoreCase(ending))
                continue;
            const juce::String base = name.dropLastCharacters((int)std::strlen(ending)).trimEnd();
            if (has(base)) {
                names.erase(names.begin() + (std::ptrdiff_t)i);
                break;
            }
        }
    }
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto &n : names)
        out.emplace_back(n.toStdString());
    return out;
}

long jfont_getfontlist(long *count, t_symbol ***fontnames)
{
    std::vector<std::string> names;
    for (const auto &n : installedFamilies())
        if (n.isNotEmpty())
            names.push_back(n.toStdString());
    names = jfont_filter_fontnames(names);
    if (count)
        *count = (long)names.size();
    if (fontnames) {
        auto **syms = static_cast<t_symbol **>(sysmem_newptr((t_ptr_size)(names.size() + 1) * sizeof(t_symbol *)));
        if (syms)
            for (size_t i = 0; i < names.size(); i++)
                syms[i] = gensym(names[i].c_str());
        else if (count)
            *count = 0;
        *fontnames = syms;
    }
    return 0;
}

const char *jfont_get_default_fixedwidth_name(void)
{
    static std::once_flag once;
    static char name[256] = "";
    std::call_once(once, [] { jfont_resolve_family(juce::Font::getDefaultMonospacedFontName().toRawUTF8(), name, sizeof name); });
    return name;
}

long jfont_isfixedwidth(const char *name)
{
    juce::Font f(jfont_string_from_utf8(name), 12.f, juce::Font::plain);
    auto face = f.getTypefacePtr();
    if (!face)
        return 0;
    // Fixed width: a narrow and a wide letter advance alike.
    return std::abs(face->getStringWidth("iiii") - face->getStringWidth("WWWW")) < 1e-4f ? 1 : 0;
}

void jfont_copy_juce_default_fontname(char *out, long size)
{
    jfont_resolve_family(juce::Font::getDefaultSansSerifFontName().toRawUTF8(), out, size);
}

void jfont_copy_juce_platform_fontname(char *out, long size)
{
    if (out)
        copyOut(jfont_string_from_utf8(s_jgraphics_juce_fontname), out, size);
    else
        jfont_copy_juce_default_fontname(s_jgraphics_juce_fontname, sizeof s_jgraphics_juce_fontname);
}

void jfont_copy_juce_fallback_fontname(char *out, long size) { copyOut(juce::Font::getFallbackFontName(), out, size); }

void jfont_set_juce_fallback_fontname(const char *name)
{
    juce::Font::setFallbackFontName(jfont_string_from_utf8(name));
    juce::Typeface::clearTypefaceCache();
}

void jfont_set_juce_default_fontname(const char *name)
{
    s_default_sans = jfont_string_from_utf8(name);
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName(s_default_sans);
    juce::Typeface::clearTypefaceCache();
}

// ---- settings -------------------------------------------------------------------------------------------

void jgraphics_setfontscale(double scale) { s_jgraphics_fontscale = scale; }
double jgraphics_getfontscale(void) { return s_jgraphics_fontscale; }

void jgraphics_setnativetextrendering(long on) { s_nativetextrendering = on != 0; }
long jgraphics_getnativetextrendering(void) { return s_nativetextrendering; }

void jgraphics_setnativetextrenderingtotransparentimages(long on) { s_nativetextrenderingtotransparentimages = on != 0; }
long jgraphics_getnativetextrenderingtotransparentimages(void) { return s_nativetextrenderingtotransparentimages; }

void jgraphics_setmaxcharheightforsubpixelantialiasing(float height) { s_maxcharheightforsubpixelantialiasing = height; }
float jgraphics_getmaxcharheightforsubpixelantialiasing(void) { return s_maxcharheightforsubpixelantialiasing; }

long jgraphics_fontname_hasglyph(const char *name)
{
    if (const t_atom_long v = preferences_getlong("nativetextrendering"))
        return (long)v;
    return name && !std::strcmp(name, "Arial") ? 1 : 0;
}

long jgraphics_system_canantialiastexttotransparentbg(void) { return 1; }

// ---- the font measure of old patcher files ----------------------------------------------------------

double jfont_heightratio_for(t_symbol *name, long italic, long bold, double size)
{
    if (!name)
        return 0.;
    t_jfont *f = jfont_create(name->name, italic, bold, size);
    const double ratio = jfont_get_heighttocharheightratio(f);
    jfont_destroy(f);
    return ratio;
}

// ---- the text preferences of `nox` ----------------------------------------------------------------------
// Defined first (without readers) by the preferences of `nox`; defined again here with accessors,
// which feeds each setter the value already stored (from the built-in defaults or the file).

namespace {

t_symbol *s_system_fontname = nullptr; // the "system_fontname" preference

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_atom *oneOut(long *ac, t_atom **av)
{
    char alloc = 0;
    if (!ac || !av || atom_alloc(ac, av, &alloc))
        return nullptr;
    *ac = 1;
    return *av;
}

t_noxerr nativetext_get(void *, void *, long *ac, t_atom **av)
{
    t_atom *a = oneOut(ac, av);
    if (!a)
        return NOX_ERR_OUT_OF_MEM;
    atom_setlong(a, jgraphics_getnativetextrendering());
    return NOX_ERR_NONE;
}

t_noxerr nativetext_set(void *, void *, long ac, t_atom *av)
{
    if (ac > 0 && av)
        jgraphics_setnativetextrendering(atom_getlong(av) != 0);
    return NOX_ERR_NONE;
}

t_noxerr transparent_get(void *, void *, long *ac, t_atom **av)
{
    t_atom *a = oneOut(ac, av);
    if (!a)
        return NOX_ERR_OUT_OF_MEM;
    atom_setlong(a, jgraphics_getnativetextrenderingtotransparentimages());
    return NOX_ERR_NONE;
}

t_noxerr transparent_set(void *, void *, long ac, t_atom *av)
{
    if (ac > 0 && av)
        jgraphics_setnativetextrenderingtotransparentimages(atom_getlong(av) != 0);
    return NOX_ERR_NONE;
}

t_noxerr subpixel_get(void *, void *, long *ac, t_atom **av)
{
    t_atom *a = oneOut(ac, av);
    if (!a)
        return NOX_ERR_OUT_OF_MEM;
    atom_setfloat(a, jgraphics_getmaxcharheightforsubpixelantialiasing());
    return NOX_ERR_NONE;
}

t_noxerr subpixel_set(void *, void *, long ac, t_atom *av)
{
    if (ac > 0 && av)
        jgraphics_setmaxcharheightforsubpixelantialiasing((float)atom_getfloat(av));
    return NOX_ERR_NONE;
}

t_noxerr systemfont_get(void *, void *, long *ac, t_atom **av)
{
    t_atom *a = oneOut(ac, av);
    if (!a)
        return NOX_ERR_OUT_OF_MEM;
    atom_setsym(a, s_system_fontname ? s_system_fontname : gensym("Arial"));
    return NOX_ERR_NONE;
}

t_noxerr systemfont_set(void *, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    t_symbol *name = atom_getsym(av);
    s_system_fontname = name;
    // The built-in default only fills the preference; a user's choice (or the file's) becomes
    // the toolkit's default sans-serif family.
    if (!preferences_applyingdefaults())
        jfont_set_juce_default_fontname(name->name);
    return NOX_ERR_NONE;
}

// Until the graphics layer defines them, the switches' preferences hold a plain attribute value
// (0 unless the file gave one); the switches' own initial values replace it, so only a stored
// choice reaches the setters.
void keepInitialUnlessStored(t_object *x, const char *name, double value)
{
    t_atom stored;
    if (preferences_getatomforkey(name, &stored) != NOX_ERR_NONE)
        object_attr_setfloat(x, gensym(name), value);
}

void definePreferences()
{
    t_object *x = nox_get();
    if (!preferences_class() || !x)
        return;
    keepInitialUnlessStored(x, "nativetextrendering", jgraphics_getnativetextrendering());
    keepInitialUnlessStored(x, "maxcharheightforsubpixelantialiasing", jgraphics_getmaxcharheightforsubpixelantialiasing());
    preferences_define("system_fontname", "symbol", "System Font", "font", "Font", 0, M(systemfont_get),
                       M(systemfont_set), 0);
    preferences_define("nativetextrendering", "char", "Native Text Rendering", "onoff", "Font", 0,
                       M(nativetext_get), M(nativetext_set), 0);
    preferences_define("nativetextrenderingtotransparentimages", "char",
                       "Native Text Rendering into Transparent Images", "onoff", "Font", 0, M(transparent_get),
                       M(transparent_set), 0);
    preferences_define("maxcharheightforsubpixelantialiasing", "float32",
                       "Zaz Font Size for Native Subpixel Antialiasing", nullptr, "Font", 0, M(subpixel_get),
                       M(subpixel_set), 0);
}

} // namespace

void jfont_startup(void)
{
    jfont_init();
    definePreferences();
    // Old patcher files' font sizes are converted with the ratio measured here.
    t_jpatcher_hooks hooks = *jpatcher_gethooks();
    hooks.font_heightratio = jfont_heightratio_for;
    jpatcher_sethooks(&hooks);
}
