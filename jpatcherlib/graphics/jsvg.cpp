// SVG drawings: a document parsed by the toolkit's XML reader and turned into a toolkit drawable,
// from text, a file or a bundle resource, measured and drawn through the context's transforms.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/graphics/jfont_internal.h"

struct _jsvg {
    std::unique_ptr<juce::Drawable> drawable;
};

namespace {

// The largest magnitude of a number in a document the toolkit is given. Its drawing code keeps
// bounds as integers (and 24.8 fixed-point while filling); numbers far beyond any drawing's size
// overflow them.
constexpr double kLargestNumber = 32768.;

// Every number in the text (an optional sign, digits with a point, an exponent) within the limit,
// and no exponent of more than three digits (leading zeros aside): the toolkit's number reader
// keeps the exponent in an int and overflows it.
bool numbersInRange(const juce::String &text)
{
    const std::string s = text.toStdString();
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != 'e' && s[i] != 'E')
            continue;
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            j++;
        while (j < s.size() && s[j] == '0')
            j++;
        size_t digits = 0;
        while (j + digits < s.size() && s[j + digits] >= '0' && s[j + digits] <= '9')
            digits++;
        if (digits > 3)
            return false;
    }
    const char *p = s.c_str();
    while (*p) {
        if ((*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9')) {
            char *end = nullptr;
            const double v = std::strtod(p, &end);
            if (!std::isfinite(v) || std::fabs(v) > kLargestNumber)
                return false;
            p = end > p ? end : p + 1;
        } else {
            p++;
        }
    }
    return true;
}

// Attributes that name things rather than measure them, whose digits are not numbers.
bool namesSomething(const juce::String &attribute)
{
    for (const char *name : {"id", "class", "href", "xlink:href", "font-family"})
        if (attribute == name)
            return true;
    return false;
}

// The numbers of the attributes, and of the text of style sheets (other text is shown, not read).
bool documentNumbersInRange(const juce::XmlElement &e, bool stylesheet = false)
{
    if (e.isTextElement())
        return !stylesheet || numbersInRange(e.getText());
    for (int i = 0, n = e.getNumAttributes(); i < n; i++)
        if (!namesSomething(e.getAttributeName(i)) && !numbersInRange(e.getAttributeValue(i)))
            return false;
    for (auto *child : e.getChildIterator())
        if (!documentNumbersInRange(*child, e.hasTagName("style")))
            return false;
    return true;
}

// Path data without a horizontal or vertical line command left without its number at the end
// (nor trailing blanks and commas): the toolkit's path reader steps past the end of the text there.
juce::String trimmedPathData(juce::String d)
{
    for (;;) {
        d = d.trimEnd();
        while (d.endsWithChar(','))
            d = d.dropLastCharacters(1).trimEnd();
        const auto last = d.getLastCharacter();
        if (last != 'H' && last != 'h' && last != 'V' && last != 'v')
            return d;
        d = d.dropLastCharacters(1);
    }
}

void trimPathData(juce::XmlElement &e)
{
    if (e.isTextElement())
        return;
    if (e.hasAttribute("d"))
        e.setAttribute("d", trimmedPathData(e.getStringAttribute("d")));
    for (auto *child : e.getChildIterator())
        trimPathData(*child);
}

// The text without processing instructions after the document element has begun. The toolkit's
// XML reader loops for ever on one followed by text inside an element (it skips the instruction,
// finds text, steps back to read the text and stops at the instruction again).
juce::String withoutInnerInstructions(const juce::String &text)
{
    int root = 0;
    for (;;) {
        root = text.indexOfChar(root, '<');
        if (root < 0)
            return text;
        const auto next = text[root + 1];
        if (next != '?' && next != '!')
            break;
        root++;
    }
    if (text.indexOf(root, "<?") < 0)
        return text;
    juce::String out = text.substring(0, root);
    for (int i = root;;) {
        const int pi = text.indexOf(i, "<?");
        if (pi < 0) {
            out += text.substring(i);
            return out;
        }
        out += text.substring(i, pi);
        const int end = text.indexOf(pi + 2, "?>");
        if (end < 0)
            return out;
        i = end + 2;
    }
}

// The document element of the text, or null.
std::unique_ptr<juce::XmlElement> parseDocument(const juce::String &text)
{
    return juce::XmlDocument::parse(withoutInnerInstructions(text));
}

// A record for the document's element; null without an element, for a document holding numbers
// beyond the limit, or when no drawing comes of it.
t_jsvg *fromDocument(std::unique_ptr<juce::XmlElement> element)
{
    if (!element)
        return nullptr;
    if (!documentNumbersInRange(*element)) {
        error("jsvg: a number in the SVG document is beyond %g", kLargestNumber);
        return nullptr;
    }
    trimPathData(*element);
    auto drawable = juce::Drawable::createFromSVG(*element);
    if (!drawable)
        return nullptr;
    auto *svg = new t_jsvg;
    svg->drawable = std::move(drawable);
    return svg;
}

} // namespace

t_jsvg *jsvg_create_from_xmlstring(const char *xml)
{
    if (!xml)
        return nullptr;
    return fromDocument(parseDocument(jfont_string_from_utf8(xml)));
}

t_jsvg *jsvg_create_from_file(const char *name, short path)
{
    char filename[2048];
    std::snprintf(filename, sizeof filename, "%s", name ? name : ""); // longer names are cut
    short folder = path;
    if (path > 0) {
        // A collective's member is read from a temporary copy, removed with the other temporary
        // files at shut-down.
        char tempname[MAX_PATH_CHARS];
        short temppath = 0;
        if (path_copytotempfile(path, filename, &temppath, tempname) != 0) {
            post("jsvg_create_from_file: unable to write temp file");
            return nullptr;
        }
        folder = temppath;
        std::snprintf(filename, sizeof filename, "%s", tempname);
    }
    char native[MAX_PATH_CHARS];
    if (!jgraphics_native_path(folder, filename, false, native)) {
        error("jsvg_create_from_file: can't get pathname");
        return nullptr;
    }
    const juce::File file(jfont_string_from_utf8(native));
    return file.existsAsFile() ? fromDocument(parseDocument(file.loadFileAsString())) : nullptr;
}

t_jsvg *jsvg_create_from_resource(void *bundle, const char *name)
{
    t_atom type;
    atom_setsym(&type, gensym("svg"));
    void *data = nullptr;
    t_ptr_size size = 0;
    jgraphics_get_resource_data(bundle, name, 1, &type, &data, &size);
    if (!data)
        return nullptr;
    t_jsvg *svg = nullptr;
    // The text ends at the first zero byte, if any.
    const auto *text = static_cast<const char *>(data);
    const auto length = (long)strnlen(text, (size_t)std::min<t_ptr_size>(size, 0x7fffffff));
    if (length > 0)
        svg = fromDocument(parseDocument(jfont_string_from_utf8(text, length)));
    sysmem_freeptr(data);
    return svg;
}

void jsvg_get_size(t_jsvg *svg, double *width, double *height)
{
    if (width)
        *width = 0.;
    if (height)
        *height = 0.;
    if (!svg || !svg->drawable)
        return;
    const auto bounds = svg->drawable->getDrawableBounds();
    if (width)
        *width = bounds.getX() + bounds.getWidth();
    if (height)
        *height = bounds.getY() + bounds.getHeight();
}

void jsvg_render(t_jsvg *svg, t_jgraphics *g)
{
    if (!svg || !svg->drawable || !g)
        return;
    auto *gr = g->state->surface->graphics;
    if (!gr)
        return;
    const auto t = jgraphics_get_user_to_screen_transform(g);
    // The toolkit's rasteriser keeps coordinates as 24.8 fixed-point integers: a drawing reaching
    // beyond a few million pixels (or to no number at all) is not drawn rather than overflow them.
    if (!jgraphics_transformed_fits_rasteriser(svg->drawable->getDrawableBounds(), t))
        return;
    // The drawing's components map the clip back into their own space through the inverse: a
    // nearly singular transform makes that huge as well (found by fuzzing).
    const double det = (double)t.mat00 * t.mat11 - (double)t.mat01 * t.mat10;
    if (!std::isfinite(det) || det == 0.
        || !jgraphics_transformed_fits_rasteriser(gr->getClipBounds().toFloat(), t.inverted()))
        return;
    svg->drawable->draw(*gr, 1.f, t);
}

void jsvg_destroy(t_jsvg *svg) { delete svg; }
