// Popup menu records: building, looks, placement and showing. Main thread; showing runs a nested
// modal loop.
#include "jpatcherlib/graphics/jpopupmenu.h"

#include <cmath>

#include "core/shell/post.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"
#include "jpatcherlib/graphics/jpopupmenu_item.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

// A record pointer and a pointer to its toolkit menu share one address.
static_assert(offsetof(t_jpopupmenu, menu) == 0, "the record begins with the toolkit menu");

namespace {

const t_jrgba s_jpopupmenu_darkstyle_menutext = {0.88, 0.88, 0.88, 1.};
const t_jrgba s_jpopupmenu_darkstyle_menubg = {0.3, 0.3, 0.3, 1.};
const t_jrgba s_jpopupmenu_darkstyle_menuhighlightedtext = {1., 1., 1., 1.};
const t_jrgba s_jpopupmenu_darkstyle_menuhighlightedbg = {0.4, 0.4, 0.4, 1.};

// It is set only while a menu is shown, and the outer value is restored afterwards. Destroying the
// shown record clears it.
t_jpopupmenu *s_shown = nullptr; // the record whose menu is shown now
// When set, the chooser answers for the menu in place of the toolkit's modal loop.
t_jpopupmenu_chooser s_chooser = nullptr; // replaces the toolkit's showing when set

// The look-and-feel is made on the first colour, font or style call and attached to the toolkit
// menu. Later calls reuse it.
JPopupMenuLookAndFeel *ownlookandfeel(t_jpopupmenu *menu)
{
    if (!menu->lookandfeel) {
        menu->lookandfeel = new JPopupMenuLookAndFeel();
        menu->menu.setLookAndFeel(menu->lookandfeel);
    }
    return menu->lookandfeel;
}

void setcolor(juce::LookAndFeel &laf, int id, const t_jrgba &c) { laf.setColour(id, juce_color_from_jrgba(&c)); }

// The style's font: bold, named by the "system_fontname" preference, 10.5 unless a size is given.
juce::Font stylefont(double fontsize)
{
    t_symbol *name = NoxLookAndFeel::systemFontName();
    t_jfont *f = jfont_create(name->name, 0, 1, fontsize == 0. ? 10.5 : fontsize);
    // The toolkit font is copied out before the font record is destroyed, so nothing refers to it
    // afterwards.
    juce::Font font = *jfont_get_juce_font(f);
    jfont_destroy(f);
    return font;
}

// The dark style on a look-and-feel: its four colours and its font; the header colour too when given.
void darkstyle(JPopupMenuLookAndFeel &laf, const t_jrgba *header, double fontsize)
{
    setcolor(laf, juce::PopupMenu::textColourId, s_jpopupmenu_darkstyle_menutext);
    setcolor(laf, juce::PopupMenu::backgroundColourId, s_jpopupmenu_darkstyle_menubg);
    setcolor(laf, juce::PopupMenu::highlightedTextColourId, s_jpopupmenu_darkstyle_menuhighlightedtext);
    setcolor(laf, juce::PopupMenu::highlightedBackgroundColourId, s_jpopupmenu_darkstyle_menuhighlightedbg);
    if (header)
        setcolor(laf, juce::PopupMenu::headerTextColourId, *header);
    laf.menuFont = stylefont(fontsize);
}

} // namespace

// A listener that is already there is not added again.
void jpopupmenu_addlistener(t_jpopupmenu *menu, JPopupMenuListenerBase *l)
{
    if (menu && l)
        menu->listeners.addIfNotAlreadyThere(l);
}

void jpopupmenu_removelistener(t_jpopupmenu *menu, JPopupMenuListenerBase *l)
{
    // Every copy of the listener is removed.
    if (menu)
        menu->listeners.removeAllInstancesOf(l);
}

t_jpopupmenu *jpopupmenu_shownmenu(void) { return s_shown; }

juce::PopupMenu *jpopupmenu_getjucemenu(t_jpopupmenu *menu) { return menu ? &menu->menu : nullptr; }

extern "C" {

t_jpopupmenu *jpopupmenu_create(void)
{
    auto *menu = new t_jpopupmenu();
    // Every record registers the shared listener that carries the hover callback set by
    // jpopupmenu_setitemcallback.
    jpopupmenu_addlistener(menu, JPopupMenuListener::theListener());
    return menu;
}

void jpopupmenu_destroy(t_jpopupmenu *menu)
{
    if (!menu)
        return;
    jpopupmenu_removelistener(menu, JPopupMenuListener::theListener());
    if (s_shown == menu)
        s_shown = nullptr;
    // The pointer is taken before the record is freed. A look-and-feel the record does not own,
    // one handed in by jpopupmenu_sharelookandfeel, is left to its owner.
    JPopupMenuLookAndFeel *laf = menu->ownslookandfeel ? menu->lookandfeel : nullptr;
    delete menu; // the toolkit menu lets go of the look-and-feel before it is deleted
    delete laf;
}

void jpopupmenu_clear(t_jpopupmenu *menu)
{
    if (menu) {
        menu->menu.clear();
        // The reset lets a completer run again over items added after the clear.
        menu->completed = false;
    }
}

// A null text is added as an empty one, and disabled is inverted into enabled. A colour is set
// only when one is given. An icon is used only when its surface yields a valid image. Without a
// completer, each item gets its component here.
void jpopupmenu_additem(t_jpopupmenu *menu, int itemid, const char *utf8text, t_jrgba *textcolor, int checked,
                        int disabled, t_jsurface *icon)
{
    if (!menu)
        return;
    juce::PopupMenu::Item item(juce::String::fromUTF8(utf8text ? utf8text : ""));
    item.itemID = itemid;
    item.isTicked = checked != 0;
    item.isEnabled = disabled == 0;
    if (textcolor)
        item.colour = juce_color_from_jrgba(textcolor);
    if (icon)
        if (juce::Image *image = jgraphics_image_from_surface(icon))
            if (image->isValid()) {
                auto drawable = std::make_unique<juce::DrawableImage>();
                drawable->setImage(*image);
                item.image = std::move(drawable);
            }
    if (!menu->completer) // otherwise made when the menu is completed
        item.customComponent = JPopupMenuItemComponent::take(menu);
    menu->menu.addItem(std::move(item));
}

void jpopupmenu_addsubmenu(t_jpopupmenu *menu, const char *utf8text, t_jpopupmenu *submenu, int disabled)
{
    if (!menu || !submenu)
        return;
    // A nonzero disabled makes the submenu entry disabled.
    menu->menu.addSubMenu(juce::String::fromUTF8(utf8text ? utf8text : ""), submenu->menu, disabled == 0);
}

void jpopupmenu_addseperator(t_jpopupmenu *menu)
{
    if (menu)
        menu->menu.addSeparator();
}

void jpopupmenu_addheader(t_jpopupmenu *menu, const char *utf8text)
{
    if (menu)
        menu->menu.addSectionHeader(juce::String::fromUTF8(utf8text ? utf8text : ""));
}

void jpopupmenu_addownerdrawitem(t_jpopupmenu *, int, struct _object *) {}

void jpopupmenu_setfont(t_jpopupmenu *menu, t_jfont *font)
{
    if (!menu || !font)
        return;
    if (juce::Font *f = jfont_get_juce_font(font))
        ownlookandfeel(menu)->menuFont = *f;
}

void jpopupmenu_setcolors(t_jpopupmenu *menu, t_jrgba text, t_jrgba bg, t_jrgba highlightedtext,
                          t_jrgba highlightedbg)
{
    if (!menu)
        return;
    auto *laf = ownlookandfeel(menu);
    setcolor(*laf, juce::PopupMenu::textColourId, text);
    setcolor(*laf, juce::PopupMenu::backgroundColourId, bg);
    setcolor(*laf, juce::PopupMenu::highlightedTextColourId, highlightedtext);
    setcolor(*laf, juce::PopupMenu::highlightedBackgroundColourId, highlightedbg);
}

void jpopupmenu_setheadercolor(t_jpopupmenu *menu, t_jrgba *headertext)
{
    if (!menu || !headertext)
        return;
    setcolor(*ownlookandfeel(menu), juce::PopupMenu::headerTextColourId, *headertext);
}

void jpopupmenu_setstandardstyle(t_jpopupmenu *menu, long style, long padding, double fontsize)
{
    if (!menu)
        return;
    // Only style 1, the dark style, is defined. Any other style warns and changes nothing.
    if (style != 1) {
        object_warn(nullptr, "no menu style %d defined", (int)style);
        return;
    }
    darkstyle(*ownlookandfeel(menu), nullptr, fontsize);
    // A padding of 0 keeps the look-and-feel's item height factor and padding. Any other value
    // sets the factor to 1.4.
    if (padding != 0) {
        menu->lookandfeel->itemHeightFactor = 1.4;
        menu->lookandfeel->itemPadding = (int32_t)padding;
    }
}

} // extern "C"

// The look-and-feel is allocated here and stored nowhere else, so the caller must keep it alive
// while the menu uses it and must free it. An unknown style still yields a plain one, with a
// warning. The header colour defaults to the style's text colour.
JPopupMenuLookAndFeel *jpopupmenu_setstandardstyle_forjucemenu(juce::PopupMenu *menu, long style,
                                                               const t_jrgba *headercolor, double fontsize)
{
    auto *laf = new JPopupMenuLookAndFeel();
    if (style == 1) {
        darkstyle(*laf, headercolor ? headercolor : &s_jpopupmenu_darkstyle_menutext, fontsize);
    } else {
        object_warn(nullptr, "no menu style %d defined", (int)style);
    }
    if (menu)
        menu->setLookAndFeel(laf);
    return laf;
}

void jpopupmenu_sharelookandfeel(t_jpopupmenu *menu, JPopupMenuLookAndFeel *laf)
{
    if (!menu || !laf)
        return;
    JPopupMenuLookAndFeel *before = menu->ownslookandfeel ? menu->lookandfeel : nullptr;
    // The menu switches to the new look-and-feel before the old owned one is deleted, so the menu
    // never points at freed memory.
    menu->menu.setLookAndFeel(laf);
    menu->lookandfeel = laf;
    // The record no longer owns a look-and-feel, so jpopupmenu_destroy will not delete this shared
    // one.
    menu->ownslookandfeel = false;
    delete before;
}

void jpopupmenu_setcompleter(t_jpopupmenu *menu, t_jpopupmenu_completer fn, void *data)
{
    if (!menu)
        return;
    menu->completer = fn;
    menu->completerdata = data;
    // The reset makes the next showing or size estimate run the new completer.
    menu->completed = false;
}

void jpopupmenu_complete(t_jpopupmenu *menu)
{
    if (!menu || !menu->completer || menu->completed)
        return;
    // The flag is set before the loop, so completion runs once per completer or clear.
    menu->completed = true;
    // Plain items are the ones jpopupmenu_additem left without their component.
    for (juce::PopupMenu::MenuItemIterator it(menu->menu); it.next();) {
        auto &item = it.getItem();
        // Separators, headers, submenus and items that already have a component are left alone.
        // The completer sees each plain item before that item's component is made.
        if (item.isSeparator || item.isSectionHeader || item.subMenu || item.customComponent)
            continue;
        menu->completer(menu->completerdata, item);
        item.customComponent = JPopupMenuItemComponent::take(menu);
    }
}

// ---- placement ----

juce::Rectangle<int> jpopupmenu_pointarea(t_pt pt)
{
    // A 1 by 1 area at the rounded point makes the toolkit place the menu beside that point.
    return {jgraphics_round(pt.x), jgraphics_round(pt.y), 1, 1};
}

juce::Rectangle<int> jpopupmenu_rectarea(t_rect r)
{
    return {jgraphics_round(r.x), jgraphics_round(r.y), jgraphics_round(r.width), jgraphics_round(r.height)};
}

juce::Rectangle<int> jpopupmenu_aboveboxarea(t_rect r, double sx, double sy, int offset, t_rect display)
{
    const double px = sx + offset; // the offset counts again, in screen pixels
    // The height runs from the menu's top to the bottom of the display's usable area. On a display
    // at y 0 with height 1080, sy 700 gives 380.
    return {jgraphics_round(px), jgraphics_round(sy), jgraphics_round(r.width),
            jgraphics_round(display.height - (sy - display.y))};
}

juce::Rectangle<int> jpopupmenu_leftofptarea(t_pt pt, int width, int height)
{
    // Integer halves: with width 120, height 61 and the point (500,300), the area is x 380, y 300
    // - 30 - 15 = 255, width 60, height 15.
    t_rect r = {pt.x - width, pt.y - height / 2 - 15, (double)(width / 2), 15.};
    return jpopupmenu_rectarea(r);
}

t_jpopupmenu_chooser jpopupmenu_setchooser(t_jpopupmenu_chooser chooser)
{
    // The previous chooser is returned so the caller can put it back.
    t_jpopupmenu_chooser before = s_chooser;
    s_chooser = chooser;
    return before;
}

int jpopupmenu_show_at(t_jpopupmenu *menu, juce::Rectangle<int> area, int defitemid)
{
    if (!menu)
        return 0;
    if (s_chooser) {
        // With a chooser, the menu is not completed and its hover report is not reset. Only the
        // shown record is switched around the call.
        t_jpopupmenu *outer = s_shown;
        s_shown = menu;
        const int chosen = s_chooser(menu, area, defitemid);
        s_shown = outer;
        return chosen;
    }
    auto options = juce::PopupMenu::Options()
                       .withTargetScreenArea(area)
                       .withItemThatMustBeVisible(defitemid)
                       .withMinimumWidth(0)
                       .withMaximumNumColumns(0)
                       .withStandardItemHeight(0);
    // Items get their components before the window lays them out.
    jpopupmenu_complete(menu);
    t_jpopupmenu *outer = s_shown;
    s_shown = menu;
    // The hover report starts empty for this showing.
    menu->reported = nullptr;
    menu->reportedany = false;
    // The call blocks in a nested loop until an item is chosen or the menu is dismissed; 0 means
    // none.
    const int chosen = menu->menu.showMenu(options);
    s_shown = outer;
    return chosen;
}

extern "C" {

int jpopupmenu_popup(t_jpopupmenu *menu, t_pt screen, int defitemid)
{
    return jpopupmenu_show_at(menu, jpopupmenu_pointarea(screen), defitemid);
}

int jpopupmenu_popup_belowrect(t_jpopupmenu *menu, t_rect rect, int defitemid)
{
    return jpopupmenu_show_at(menu, jpopupmenu_rectarea(rect), defitemid);
}

int jpopupmenu_popup_nearbox(t_jpopupmenu *menu, struct _object *box, struct _object *view, int defitemid)
{
    t_rect r = {0, 0, 0, 0};
    // A box whose rectangle the view cannot give shows no menu and answers 0.
    if (!menu || !box || !view || jbox_get_rect_for_view(box, view, &r) != NOX_ERR_NONE)
        return 0;
    double sx = 0., sy = 0.;
    patcherview_canvas_to_screen(view, r.x, r.y, &sx, &sy);
    // The screen position is truncated, and the box's canvas size is used unchanged as the area's
    // size.
    return jpopupmenu_show_at(menu, {(int)sx, (int)sy, (int)r.width, (int)r.height}, defitemid);
}

int jpopupmenu_popup_abovebox(t_jpopupmenu *menu, struct _object *box, struct _object *view, int offset,
                              int defitemid)
{
    t_rect r = {0, 0, 0, 0};
    if (!menu || !box || !view || jbox_get_rect_for_view(box, view, &r) != NOX_ERR_NONE)
        return 0;
    double sx = 0., sy = 0.;
    patcherview_canvas_to_screen(view, r.x + offset, r.y, &sx, &sy);
    // The toolkit places the menu window by the display list as it has it: reading the list again
    // from the display server for every menu would cost round trips to it and place nothing
    // differently.
    t_rect display = {0, 0, 0, 0};
    // The usable area is asked for, so the menu's height stops above things such as a taskbar.
    jmonitor_getdisplayrect_forpoint_asknown(1, &display, sx + offset, sy);
    return jpopupmenu_show_at(menu, jpopupmenu_aboveboxarea(r, sx, sy, offset, display), defitemid);
}

int jpopupmenu_popup_leftofpt(t_jpopupmenu *menu, t_pt pt, int defitemid, int compact)
{
    if (!menu)
        return 0;
    // Compact settings apply only to a look-and-feel that already exists, and they stay on it for
    // later showings.
    if (compact && menu->lookandfeel) {
        menu->lookandfeel->itemHeightFactor = 1.3;
        menu->lookandfeel->itemPadding = 5;
    }
    int w = 0, h = 0;
    jpopupmenu_estimatesize(menu, &w, &h);
    return jpopupmenu_show_at(menu, jpopupmenu_leftofptarea(pt, w, h), defitemid);
}

// Sums the ideal item sizes the way the menu window lays out one column, plus its border.
void jpopupmenu_estimatesize(t_jpopupmenu *menu, int *width, int *height)
{
    int w = 0, h = 0;
    if (menu) {
        jpopupmenu_complete(menu); // sizes are those of the items as shown
        juce::LookAndFeel &laf = menu->lookandfeel ? *menu->lookandfeel : juce::LookAndFeel::getDefaultLookAndFeel();
        for (juce::PopupMenu::MenuItemIterator it(menu->menu); it.next();) {
            const auto &item = it.getItem();
            // The 80 and 16 are starting values that the look-and-feel may overwrite. For example,
            // two items of height 20 and a separator of 8, with a border of 2, give a height of
            // 52. A null menu gives 0 by 0.
            int iw = 80, ih = 16;
            laf.getIdealPopupMenuItemSize(item.text, item.isSeparator, 0, iw, ih);
            w = juce::jmax(w, iw);
            h += ih;
        }
        const int border = laf.getPopupMenuBorderSize();
        w += 2 * border;
        h += 2 * border;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void jpopupmenu_closeall(void) { juce::PopupMenu::dismissAllActiveMenus(); }

void jpopupmenu_setitemcallback(t_jpopupmenu_itemcallback fn, void *userdata)
{
    // One callback serves every menu, because every record registers this listener when it is
    // created.
    auto *l = JPopupMenuListener::theListener();
    l->callback = fn;
    l->userdata = userdata;
}

} // extern "C"

namespace {

// The texts as items 1 … count of a menu shown at the mouse (the menu is destroyed); the chosen
// item, 0 for none.
long popup_texts_at_mouse(t_jpopupmenu *menu, long count, const char **texts)
{
    // Ids start at 1, so 0 stays free to mean that nothing was chosen. A null text becomes an
    // empty item.
    for (long i = 0; i < count; i++)
        jpopupmenu_additem(menu, (int)(i + 1), texts[i] ? texts[i] : "", nullptr, 0, 0, nullptr);
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    const int chosen = jpopupmenu_popup(menu, {mouse.x, mouse.y}, 0);
    // The menu is destroyed only after the modal showing has returned.
    jpopupmenu_destroy(menu);
    return chosen;
}

} // namespace

extern "C" {

long jpopupmenu_busmenu(long count, const char **texts)
{
    if (count <= 0 || !texts)
        return 0;
    t_jpopupmenu *menu = jpopupmenu_create();
    // Padding 0 keeps the default item heights, and font size 0 takes 10.5.
    jpopupmenu_setstandardstyle(menu, 1, 0, 0);
    return popup_texts_at_mouse(menu, count, texts);
}

long jpopupmenu_textmenu(long count, const char **texts, const char *fontname, double fontsize)
{
    if (count <= 0 || !texts)
        return 0;
    t_jpopupmenu *menu = jpopupmenu_create();
    // With no positive size, no look-and-feel is made and the toolkit's default font is used.
    if (fontsize > 0.) {
        // An empty name is the system font (jfont_typeface_for_font).
        t_jfont *font = jfont_create(fontname ? fontname : "", 0, 0, fontsize);
        jpopupmenu_setfont(menu, font);
        // The menu keeps a copy of the toolkit font, so the font record can go at once.
        jfont_destroy(font);
    }
    return popup_texts_at_mouse(menu, count, texts);
}

long jpopupmenu_boxcontextmenu(struct _jbox *b, struct _object *view, long count, const char **items,
                               const char *checked, struct _symbol *fontname, double fontsize,
                               const t_jrgba colors[4])
{
    if (!b || !view || count <= 0 || !items)
        return 0;
    t_jpopupmenu *menu = jpopupmenu_create();
    if (colors)
        jpopupmenu_setcolors(menu, colors[0], colors[1], colors[2], colors[3]);
    if (fontname && fontsize > 0.) {
        t_jfont *font = jfont_create(fontname->name, 0, 0, fontsize);
        jpopupmenu_setfont(menu, font);
        jfont_destroy(font);
    }
    for (long i = 0; i < count; i++)
        jpopupmenu_additem(menu, (int)(i + 1), items[i], nullptr, checked && checked[i], 0, nullptr);
    const int chosen = jpopupmenu_popup_nearbox(menu, reinterpret_cast<t_object *>(b), view, 0);
    jpopupmenu_destroy(menu);
    return chosen;
}

void jpopupmenu_setitemtooltip(void *itemcomponent, const char *utf8text)
{
    auto *c = static_cast<juce::Component *>(itemcomponent);
    // A component that cannot hold a tooltip is left unchanged.
    if (auto *tip = dynamic_cast<juce::SettableTooltipClient *>(c))
        tip->setTooltip(juce::String::fromUTF8(utf8text ? utf8text : ""));
}

} // extern "C"
