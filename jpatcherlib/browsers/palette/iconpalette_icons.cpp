// Palette icons: an object class's picture with its caption under it, laid out in one cell of the
// icon palette's grid and painted plain or selected, and the run-long cache of loaded pictures.
// Pictures are read only through the project's own readers (SVG drawings and checked bitmap
// decoding); a picture that is missing or does not read shows the default picture "newobj.svg".
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/files/locatefile.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/palette/iconpalette.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

// A loaded picture: an SVG drawing or a decoded bitmap.
struct t_paletteicon_drawing {
    t_jsvg *svg = nullptr;
    juce::Image image;
    double width = 0.;
    double height = 0.;
};

namespace {

// Picture name to its loaded t_paletteicon_drawing; the table does not free them (both live for
// the run).
t_hashtab *s_iconpalette_svgs = nullptr;
long s_loadcount = 0;
// The names not found during the open search passes (message thread only).
int s_passdepth = 0;
std::unordered_set<t_symbol *> s_missing;

bool ends_with_svg(const char *name)
{
    const size_t n = std::strlen(name);
    return n >= 4 && juce::String(name + n - 4).equalsIgnoreCase(".svg");
}

t_paletteicon_drawing *read_picture(const char *name, short path)
{
    s_loadcount++;
    auto *d = new t_paletteicon_drawing;
    if (ends_with_svg(name)) {
        d->svg = jsvg_create_from_file(name, path);
        if (d->svg)
            jsvg_get_size(d->svg, &d->width, &d->height);
    } else if (t_jsurface *s = jgraphics_image_surface_create_from_file(name, path)) {
        if (juce::Image *im = jgraphics_image_from_surface(s))
            d->image = im->createCopy();
        jgraphics_surface_destroy(s);
        d->width = d->image.getWidth();
        d->height = d->image.getHeight();
    }
    if ((!d->svg && !d->image.isValid()) || !(d->width > 0.) || !(d->height > 0.)) {
        if (d->svg)
            jsvg_destroy(d->svg);
        delete d;
        return nullptr;
    }
    return d;
}

// The cached picture of the name, loaded on first use; null when it is not found or does not read
// (nothing is remembered then, so a later icon searches again).
t_paletteicon_drawing *find_picture(t_symbol *name)
{
    if (!s_iconpalette_svgs)
        s_iconpalette_svgs = hashtab_new(0);
    if (!name || !s_iconpalette_svgs)
        return nullptr;
    t_object *found = nullptr;
    if (hashtab_lookup(s_iconpalette_svgs, name, &found) == NOX_ERR_NONE && found)
        return reinterpret_cast<t_paletteicon_drawing *>(found);
    if (s_passdepth > 0 && s_missing.count(name))
        return nullptr;
    char filename[2048];
    std::snprintf(filename, sizeof filename, "%s", name->name);
    short path = 0;
    uint32_t type = 0;
    t_paletteicon_drawing *d = nullptr;
    if (locatefile_extended(filename, &path, &type, nullptr, 0) == 0)
        d = read_picture(filename, path);
    if (d)
        hashtab_storeflags(s_iconpalette_svgs, name, reinterpret_cast<t_object *>(d), 2);
    else if (s_passdepth > 0)
        s_missing.insert(name);
    return d;
}

t_symbol *default_picture()
{
    static t_symbol *const s_default = gensym("newobj.svg");
    return s_default;
}

// The caption font: Arial, bold, at the toolkit's default height, made in one step (naming the
// typeface and then the style on a default font looks up the default typeface and parses the
// style twice per icon).
juce::Font caption_font()
{
    static const float height = juce::Font().getHeight();
    return juce::Font("Arial", height, juce::Font::bold);
}

// A symbol's text as a toolkit string. Every rebuild makes an icon per class with its caption,
// action and digest: each symbol is converted once and its string shared (symbols live for the
// run, so a kept string never goes stale). Message thread only.
juce::String text(t_symbol *s)
{
    static std::unordered_map<t_symbol *, juce::String> s_texts;
    if (!s)
        return {};
    auto it = s_texts.find(s);
    if (it == s_texts.end())
        it = s_texts.emplace(s, juce::String::fromUTF8(s->name)).first;
    return it->second;
}

} // namespace

PictureSearchPass::PictureSearchPass() { s_passdepth++; }

PictureSearchPass::~PictureSearchPass()
{
    if (--s_passdepth == 0)
        s_missing.clear();
}

void paletteicon_release_internal(void)
{
    if (!s_iconpalette_svgs)
        return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(s_iconpalette_svgs, &n, &keys);
    for (long i = 0; i < n; i++) {
        t_object *o = nullptr;
        if (hashtab_lookup(s_iconpalette_svgs, keys[i], &o) == NOX_ERR_NONE && o) {
            auto *d = reinterpret_cast<t_paletteicon_drawing *>(o);
            if (d->svg)
                jsvg_destroy(d->svg);
            delete d;
        }
    }
    if (keys)
        sysmem_freeptr(keys);
    object_free(s_iconpalette_svgs);
    s_iconpalette_svgs = nullptr;
    s_loadcount = 0;
}

long paletteicon_loadcount_internal(void) { return s_loadcount; }

// ---- icons -------------------------------------------------------------------------------------

PaletteIcon::PaletteIcon(t_objectinfo *record) : font(caption_font())
{
    if (!record)
        return;
    if (!record->pic)
        record->pic = default_picture();
    loadSVG(record->pic);
    caption = text(record->palette_caption);
    action = text(record->palette_action);
    digest = text(record->digest);
}

void PaletteIcon::loadSVG(t_symbol *name)
{
    drawing = find_picture(name);
    if (!drawing && name != default_picture())
        drawing = find_picture(default_picture());
}

void PaletteIcon::makeRects(int x, int y, int w, int h, juce::Rectangle<float> &iconRect,
                            juce::Rectangle<float> &captionRect, float &iconBorder, float &captionBorder, bool clamp)
{
    const t_iconpalette_params &p = iconpalette_params();
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    const float s = p.iconsize * W;
    iconRect = {W / 2.f - s / 2.f, p.topmargin * H, s, s};
    const float fh = p.fontsize * H;
    font.setHeight(fh > 0.f ? fh : 0.f);
    float tw = static_cast<float>(font.getStringWidth(caption));
    if (clamp && tw > 0.95f * W)
        tw = 0.95f * W;
    captionRect = {W / 2.f - tw / 2.f, p.topmargin * H + s + p.label_margin * H, tw, fh};
    iconRect.translate(static_cast<float>(x), static_cast<float>(y));
    captionRect.translate(static_cast<float>(x), static_cast<float>(y));
    iconBorder = p.iconselectionborder;
    captionBorder = p.textselectionborder;
}

bool PaletteIcon::iconClicked(int x, int y, int w, int h, juce::Point<float> pt)
{
    juce::Rectangle<float> ir, cr;
    float ib = 0.f, cb = 0.f;
    makeRects(x, y, w, h, ir, cr, ib, cb, true);
    auto in = [pt](const juce::Rectangle<float> &r) {
        return r.getX() <= pt.x && pt.x < r.getX() + r.getWidth() && r.getY() <= pt.y && pt.y < r.getY() + r.getHeight();
    };
    return in(ir) || in(cr);
}

bool PaletteIcon::iconClicked(int x, int y, int w, int h, const juce::MouseEvent &e)
{
    return iconClicked(x, y, w, h, e.position);
}

namespace {

juce::Rectangle<float> grown(const juce::Rectangle<float> &r, float m)
{
    return {r.getX() - m, r.getY() - m, juce::jmax(0.f, r.getWidth() + 2.f * m), juce::jmax(0.f, r.getHeight() + 2.f * m)};
}

} // namespace

void PaletteIcon::drawWithinBounds(juce::Graphics &g, int x, int y, int w, int h, bool selected)
{
    juce::Rectangle<float> ir, cr;
    float ib = 0.f, cb = 0.f;
    makeRects(x, y, w, h, ir, cr, ib, cb, !selected);
    juce::Colour colour(60, 60, 60);
    if (selected) {
        const float m = ib * static_cast<float>(w), t = cb * static_cast<float>(w);
        const auto ih = grown(ir, m), ch = grown(cr, t);
        g.setGradientFill(juce::ColourGradient(juce::Colour(179, 189, 220), 0.f, ih.getY(), juce::Colour(70, 70, 88), 0.f,
                                               ch.getBottom(), false));
        g.fillRoundedRectangle(ih, 2.f * m);
        g.fillRoundedRectangle(ch, 2.f * t);
        colour = juce::Colour(169, 236, 0);
    }
    draw(g, ir, cr, juce::Font(font), colour);
}

void PaletteIcon::draw(juce::Graphics &g, juce::Rectangle<float> ir, juce::Rectangle<float> cr, const juce::Font &f,
                       juce::Colour colour)
{
    if (drawing && ir.getWidth() > 0.f && ir.getHeight() > 0.f) {
        const auto placed = juce::RectanglePlacement(juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop)
                                .getTransformToFit({0.f, 0.f, static_cast<float>(drawing->width),
                                                    static_cast<float>(drawing->height)},
                                                   ir);
        if (drawing->svg) {
            juce::Graphics::ScopedSaveState s(g);
            g.addTransform(placed);
            const auto clip = g.getClipBounds();
            if (t_jgraphics *jg = jgraphics_create_internal(g, juce::AffineTransform(), clip.getRight(), clip.getBottom())) {
                jsvg_render(drawing->svg, jg);
                jgraphics_destroy(jg);
            }
        } else {
            g.setOpacity(1.f);
            g.drawImageTransformed(drawing->image, placed);
        }
    }
    g.setFont(f);
    g.setColour(colour);
    g.drawText(caption,
               juce::Rectangle<int>(juce::roundToInt(cr.getX()), juce::roundToInt(cr.getY()),
                                    juce::roundToInt(cr.getWidth()), juce::roundToInt(cr.getHeight())),
               juce::Justification::centred, false);
}

juce::Image PaletteIcon::getImage(int w, int h)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, w), juce::jmax(1, h), true, juce::NativeImageType());
    juce::Graphics g(image);
    drawWithinBounds(g, 0, 0, w, h, false);
    return image;
}

Category::Category(const juce::String &n, t_catinfo *record) : name(n)
{
    for (int64_t i = 0; record && record->objects && i < record->total; i++)
        if (record->objects[i])
            icons.push_back(std::make_unique<PaletteIcon>(record->objects[i]));
}
