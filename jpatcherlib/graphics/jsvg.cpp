// SVG drawings: a document parsed by the toolkit's XML reader and turned into a toolkit drawable,
// from text, a file or a bundle resource, measured and drawn through the context's transforms.
#include <algorithm>
#include <cstdio>
#include <cstring>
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

// A record for the document's element; null without an element or when no drawing comes of it.
t_jsvg *fromDocument(std::unique_ptr<juce::XmlElement> element)
{
    if (!element)
        return nullptr;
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
    return fromDocument(juce::XmlDocument::parse(jfont_string_from_utf8(xml)));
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
    return fromDocument(juce::XmlDocument::parse(juce::File(jfont_string_from_utf8(native))));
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
        svg = fromDocument(juce::XmlDocument::parse(jfont_string_from_utf8(text, length)));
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
    if (auto *gr = g->state->surface->graphics)
        svg->drawable->draw(*gr, 1.f, jgraphics_get_user_to_screen_transform(g));
}

void jsvg_destroy(t_jsvg *svg) { delete svg; }
