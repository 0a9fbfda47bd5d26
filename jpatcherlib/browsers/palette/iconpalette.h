// The icon palette box "iconpalette": the classes of the object lookup data as a grid of icons with
// captions under collapsible category headers. The box keeps the category records built from a
// filter result; its view (ContainedComponent) shows them in a tree of headers and icon grids; the
// icons (PaletteIcon) lay out and paint one cell each.
//
// Ownership: the box owns its category records and their object records. The view belongs to the
// patcher view that shows it; the box keeps a pointer to the latest one, which the view clears
// when it goes, and the box cuts the view's way back when the box goes first. The view owns its
// root item and the Category lists of its headers, and frees them with each rebuild and itself.
#ifndef NOX_JPATCHERLIB_BROWSERS_PALETTE_ICONPALETTE_H
#define NOX_JPATCHERLIB_BROWSERS_PALETTE_ICONPALETTE_H

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/browsers/lists/browserlists_internal.h"
#include "jpatcherlib/browsers/objectinfo.h"
#include "jpatcherlib/model/jbox.h"

class ContainedComponent;
class ContainerItem;
struct t_paletteicon_drawing;

struct t_iconpalette {
    t_jbox box;
    ContainerItem *rootitem;
    ContainedComponent *view;
    t_symbol *dragrole;
    int32_t xsize;
    int32_t ysize;
    t_symbol *selectedname;
    t_symbol *fontname;
    double scrollpos;
    t_catinfo_array cats;
};

// The class-wide layout parameters, fractions of the cell width or height.
struct t_iconpalette_params {
    float iconsize = 0.61f;
    float fontsize = 0.235f;
    float horizmargin = 0.175f; // kept, read by nothing
    float topmargin = 0.11f;
    float label_margin = 0.04f;
    float textselectionborder = 0.06f;
    float iconselectionborder = 0.09f;
};
t_iconpalette_params &iconpalette_params();

void iconpalette_initclass(void);
// The object record of a lookup entry: name, kind "object", digest (empty symbol without one),
// picture, caption and action.
t_objectinfo *iconpalette_makeobjectinfo(struct _dictionary *entry);
// The largest cell side the grid lays out, in pixels.
constexpr int32_t kLargestCell = 4096;
// The cell size the grid uses: the box's, held to 1 to kLargestCell pixels each way.
int iconpalette_cellwidth(t_iconpalette *x);
int iconpalette_cellheight(t_iconpalette *x);

// ---- icons -------------------------------------------------------------------------------------

class PaletteIcon {
public:
    explicit PaletteIcon(t_objectinfo *record);

    void loadSVG(t_symbol *name);
    void makeRects(int x, int y, int w, int h, juce::Rectangle<float> &iconRect, juce::Rectangle<float> &captionRect,
                   float &iconBorder, float &captionBorder, bool clamp);
    bool iconClicked(int x, int y, int w, int h, const juce::MouseEvent &e);
    bool iconClicked(int x, int y, int w, int h, juce::Point<float> p);
    void drawWithinBounds(juce::Graphics &g, int x, int y, int w, int h, bool selected);
    void draw(juce::Graphics &g, juce::Rectangle<float> iconRect, juce::Rectangle<float> captionRect,
              const juce::Font &f, juce::Colour colour);
    juce::Image getImage(int w, int h);

    juce::String caption;
    juce::String action;
    juce::String digest;
    t_paletteicon_drawing *drawing = nullptr;
    juce::Font font;
};

// One rebuild of the palette's icons: while a pass is open, a picture name not found is searched
// for once, not again for every further icon that names it (a rebuild makes an icon per class,
// most of them naming the same default picture). Nothing found is remembered past the pass, so a
// picture added later is found by the next rebuild.
class PictureSearchPass {
public:
    PictureSearchPass();
    ~PictureSearchPass();
    PictureSearchPass(const PictureSearchPass &) = delete;
    PictureSearchPass &operator=(const PictureSearchPass &) = delete;
};

class Category {
public:
    Category(const juce::String &name, t_catinfo *record);
    std::vector<std::unique_ptr<PaletteIcon>> icons;
    juce::String name;
};

// Forgets the disclosure states every view shares (tests: each starts without them).
void iconpalette_release_internal(void);
// Forgets every loaded picture (tests: a missing file found later is loaded again anyway).
void paletteicon_release_internal(void);
// How many times a picture file was read (tests: the cache reads each file once).
long paletteicon_loadcount_internal(void);

// ---- view --------------------------------------------------------------------------------------

class ContainerItem : public juce::TreeViewItem {
public:
    ContainerItem(const juce::String &name, t_iconpalette *box, juce::TreeView *tree);
    bool mightContainSubItems() override { return true; }
    juce::String getUniqueName() const override { return name; }
    void itemOpennessChanged(bool isNowOpen) override;
    int getItemWidth() const override { return -1; }
    int getItemHeight() const override { return 22; }
    void paintItem(juce::Graphics &g, int width, int height) override;
    void paintOpenCloseButton(juce::Graphics &g, const juce::Rectangle<float> &area, juce::Colour background,
                              bool isMouseOver) override;
    void itemSelectionChanged(bool isNowSelected) override;
    void updateSelection(juce::TreeViewItem *keep);

    juce::String name;
    t_iconpalette *box;
    juce::TreeView *tree;
};

class PaletteItem : public juce::TreeViewItem {
public:
    PaletteItem(Category *category, t_iconpalette *box);
    bool mightContainSubItems() override { return false; }
    juce::String getUniqueName() const override { return name + name; }
    int getItemWidth() const override { return -1; }
    int getItemHeight() const override;
    void paintItem(juce::Graphics &g, int width, int height) override;
    void itemClicked(const juce::MouseEvent &e) override;
    void itemDoubleClicked(const juce::MouseEvent &e) override;
    juce::Image getDragImage(const juce::MouseEvent &e, juce::Point<int> &offset);
    void itemSelectionChanged(bool) override {}
    juce::var getDragSourceDescription() override;

    void selectionChanged();
    void notifyAltClick();
    void getIconGrid(int &columns, int &rows, int cellWidth) const;
    bool findIcon(juce::Point<int> p, int &index, int &row, int &column) const;
    bool moveSelection(int direction);
    // Clicks in item coordinates (itemClicked and itemDoubleClicked use these).
    void clickAt(juce::Point<int> p, bool alt);
    void doubleClickAt(juce::Point<int> p);

    juce::String name;
    Category *category;
    t_iconpalette *box;
    int selected = -1;
};

class ContainedComponent : public juce::Component {
public:
    explicit ContainedComponent(t_iconpalette *box);
    ~ContainedComponent() override;

    void paint(juce::Graphics &) override {}
    bool keyPressed(const juce::KeyPress &key) override;
    void resized() override;

    void regenerateTree();
    long getItemCount();
    void discloseAllSections();
    void discloseOnlySection(const juce::String &name);
    void scrollToCategory(const juce::String &name);
    void saveCategoryDisclosureStates();
    void restoreCategoryDisclosureStates();
    bool paletteItemKeyPressed(PaletteItem *item, const juce::KeyPress &key, bool passOn);
    bool containerItemKeyPressed(const juce::KeyPress &key);
    // The box goes first: the view no longer reaches it.
    void detach();

    juce::TreeView &treeView() { return *tree; }
    ContainerItem *rootItem() { return root.get(); }
    bool isFresh() const { return fresh; }

    // A drag over the tree from a selected icon: starts the drag of the box with the icon's
    // picture.
    void startIconDrag(const juce::MouseEvent &e);

private:
    struct DragStarter : juce::MouseListener {
        explicit DragStarter(ContainedComponent &o) : owner(o) {}
        void mouseDrag(const juce::MouseEvent &e) override { owner.startIconDrag(e); }
        ContainedComponent &owner;
    };

    std::unique_ptr<ContainerItem> root;
    std::unique_ptr<juce::TreeView> tree;
    t_iconpalette *box;
    bool fresh = false;
    std::vector<std::unique_ptr<Category>> categories;
    DragStarter dragStarter{*this};
};

#endif
