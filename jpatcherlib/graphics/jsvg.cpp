// SVG drawings: a document parsed by the toolkit's XML reader and turned into a toolkit drawable,
// from text, a file or a bundle resource, measured and drawn through the context's transforms.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <memory>
#include <vector>
#include <sys/stat.h>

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

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_' || c == '-'; }

// Every number of the text, as SVG's grammar has them, within the limit, and none with an exponent
// of more than three digits (leading zeros aside): the toolkit's number reader keeps the exponent
// in an int and overflows it. A number is digits with an optional point and fraction (or a point
// and a fraction), then an optional exponent; the toolkit starts reading one only at the start of
// a value or after a separator. So outside path data the digits of names are not numbers: a "#"
// colour or element reference (fill="#2e3436", url(#linearGradient53551)) and a word starting
// with a letter or "_" (a keyword, unit, function or class name) are stepped over whole. In path
// data every letter is a command, so the digits after one are a number.
bool numbersInRange(const juce::String &text, bool pathData)
{
    const std::string s = text.toStdString();
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const char c = s[i];
        if (!pathData && c == '#') {
            i++;
            while (i < n && (isNameChar(s[i]) || s[i] == '.' || s[i] == ':'))
                i++;
        } else if (!pathData && (isLetter(c) || c == '_')) {
            while (i < n && isNameChar(s[i]))
                i++;
        } else if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(s[i + 1]))) {
            size_t j = i;
            while (j < n && isDigit(s[j]))
                j++;
            if (j < n && s[j] == '.')
                for (j++; j < n && isDigit(s[j]);)
                    j++;
            if (j < n && (s[j] == 'e' || s[j] == 'E')) {
                size_t k = j + 1;
                if (k < n && (s[k] == '+' || s[k] == '-'))
                    k++;
                if (k < n && isDigit(s[k])) {
                    while (k < n && s[k] == '0')
                        k++;
                    size_t digits = 0;
                    while (k + digits < n && isDigit(s[k + digits]))
                        digits++;
                    if (digits > 3)
                        return false;
                    j = k + digits;
                }
            }
            const double v = std::strtod(s.substr(i, j - i).c_str(), nullptr);
            if (!std::isfinite(v) || std::fabs(v) > kLargestNumber)
                return false;
            i = j;
        } else {
            i++;
        }
    }
    return true;
}

// Attributes the toolkit never reads as numbers: those that name things, and those of other
// namespaces (an editor's own settings), which it does not read at all.
bool namesSomething(const juce::String &attribute)
{
    for (const char *name : {"id", "class", "href", "xlink:href", "font-family"})
        if (attribute == name)
            return true;
    return attribute.containsChar(':');
}

// The numbers of the attributes, and of the text of style sheets (other text is shown, not read).
bool documentNumbersInRange(const juce::XmlElement &e, bool stylesheet = false)
{
    if (e.isTextElement())
        return !stylesheet || numbersInRange(e.getText(), false);
    for (int i = 0, n = e.getNumAttributes(); i < n; i++) {
        const juce::String name = e.getAttributeName(i);
        if (!namesSomething(name) && !numbersInRange(e.getAttributeValue(i), name == "d"))
            return false;
    }
    for (auto *child : e.getChildIterator())
        if (!documentNumbersInRange(*child, e.hasTagName("style")))
            return false;
    return true;
}

// Largest picture an image element may ask for, in pixels: the toolkit scales the picture to the
// element's width and height, and a few bytes asking for 32768 x 32768 would make it allocate and
// fill 4 GB. As for decoded images.
constexpr double kLargestImage = 16777216.;

// The bytes of the picture an image element links to, where the toolkit's drawing reader would
// look: base64 PNG or JPEG data, or a file resolved as it resolves one. False when it would read
// nothing.
bool linkedImageData(const juce::String &link, juce::MemoryBlock &bytes)
{
    if (link.startsWith("data:")) {
        const int comma = link.indexOf(",");
        const juce::String format = link.substring(5, comma).trim();
        const int semicolon = format.indexOf(";");
        if (!format.substring(semicolon + 1).trim().equalsIgnoreCase("base64"))
            return false;
        const juce::String mime = format.substring(0, semicolon).trim();
        if (!mime.equalsIgnoreCase("image/png") && !mime.equalsIgnoreCase("image/jpeg"))
            return false;
        juce::MemoryOutputStream out(bytes, false);
        return juce::Base64::convertFromBase64(out, link.substring(comma + 1).removeCharacters("\t\n\r "));
    }
    // Only a regular file: a pipe or a device could block or never end.
    const juce::File file = juce::File().getParentDirectory().getChildFile(link);
    struct stat st;
    return stat(file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG(st.st_mode) &&
           file.loadFileAsData(bytes);
}

// A side of an image element as the toolkit scales the picture to it: the whole part of the
// number, at least 1 pixel.
double imageSide(const juce::XmlElement &e, const char *attribute, int natural)
{
    if (!e.hasAttribute(attribute))
        return natural;
    const double v = e.getStringAttribute(attribute).getFloatValue();
    return std::isfinite(v) ? std::max(1., std::floor(std::fabs(v))) : 1.;
}

// Every image element's picture decoded by the project's image decoders, not by the toolkit's
// readers (which crash or write out of bounds on damaged files): a picture that decodes is handed
// to the toolkit again as a PNG made here, one that does not is dropped (the toolkit draws nothing
// for it either). A picture scaled beyond the largest size is dropped with an error.
void decodeImages(juce::XmlElement &e)
{
    if (e.isTextElement())
        return;
    // The toolkit reaches its image reader for an element named "image" in any namespace, and
    // through a "use" for one named so in any case; it reads the first of repeated attributes.
    if (e.getTagNameWithoutNamespace().equalsIgnoreCase("image") && e.hasAttribute("xlink:href")) {
        const juce::String link = e.getStringAttribute("xlink:href");
        while (e.hasAttribute("xlink:href")) // every one, so that none comes forward in its place
            e.removeAttribute("xlink:href");
        juce::MemoryBlock bytes;
        juce::Image image;
        if (linkedImageData(link, bytes) && bytes.getSize() > 0)
            image = jgraphics_decode_imagedata(bytes.getData(), bytes.getSize());
        juce::MemoryOutputStream png;
        if (image.isValid() &&
            imageSide(e, "width", image.getWidth()) * imageSide(e, "height", image.getHeight()) > kLargestImage) {
            error("jsvg: an image in the SVG document is larger than %.0f pixels", kLargestImage);
            image = {};
        }
        if (image.isValid() && juce::PNGImageFormat().writeImageToStream(image, png))
            e.setAttribute("xlink:href",
                           "data:image/png;base64," + juce::Base64::toBase64(png.getData(), png.getDataSize()));
    }
    for (auto *child : e.getChildIterator())
        decodeImages(*child);
}

// The longest chain of "use" elements, each naming the next, that the toolkit is given: it follows
// a reference by recursion (a "use" of itself, or two of each other, recursed until the stack ran
// out; found by fuzzing).
constexpr int kLongestUseChain = 64;
constexpr int kEndless = kLongestUseChain + 1;

bool isUse(const juce::XmlElement &e)
{
    return !e.isTextElement() && e.getTagNameWithoutNamespace().equalsIgnoreCase("use");
}

struct UseGraph {
    std::multimap<juce::String, const juce::XmlElement *> ids; // every element with an id
    std::vector<juce::XmlElement *> uses;
    std::map<const juce::XmlElement *, int> chain; // uses measured: the longest chain from each
};

void collectUses(juce::XmlElement &e, UseGraph &g)
{
    if (e.isTextElement())
        return;
    if (e.hasAttribute("id"))
        g.ids.emplace(e.getStringAttribute("id"), &e);
    if (isUse(e))
        g.uses.push_back(&e);
    for (auto *child : e.getChildIterator())
        collectUses(*child, g);
}

// The longest chain of uses starting at this one, following its reference to every element of
// that id (the toolkit finds one of them); kEndless for a cycle or a chain beyond the limit (then
// every use on it counts as endless, as does one met deeper than the limit).
int useChain(const juce::XmlElement *use, UseGraph &g, int depth)
{
    if (auto known = g.chain.find(use); known != g.chain.end())
        return known->second; // measured, or kEndless while on the way: a cycle when met again
    if (depth >= kLongestUseChain)
        return kEndless;
    g.chain[use] = kEndless;
    int longest = 1;
    const juce::String link = use->getStringAttribute("xlink:href");
    if (link.startsWithChar('#')) {
        const auto [from, to] = g.ids.equal_range(link.substring(1));
        for (auto it = from; it != to && longest < kEndless; ++it)
            if (isUse(*it->second))
                longest = std::min(kEndless, std::max(longest, 1 + useChain(it->second, g, depth + 1)));
    }
    g.chain[use] = longest;
    return longest;
}

// Every "use" whose chain of references comes back on itself or runs beyond the limit loses its
// reference (it draws nothing), with an error.
void cutEndlessUses(juce::XmlElement &root)
{
    UseGraph g;
    collectUses(root, g);
    bool cut = false;
    for (auto *use : g.uses)
        if (useChain(use, g, 0) >= kEndless) {
            while (use->hasAttribute("xlink:href"))
                use->removeAttribute("xlink:href");
            cut = true;
        }
    if (cut)
        error("jsvg: a use element in the SVG document refers to itself or to more than %d others",
              kLongestUseChain);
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
    decodeImages(*element);
    cutEndlessUses(*element);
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
