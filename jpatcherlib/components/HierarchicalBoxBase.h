// What the sectioned list box and the sectioned table list box share, between the toolkit's box
// (juce::ListBox or juce::TableListBox) and each of them: the row layout and the section-terms
// operations built on it, the arrow-key walks, and three things the toolkit's boxes do not offer
// their models, reached here from our side: keys offered to the model (navigation keys first,
// then every key the toolkit leaves), the area below the rows painted through the model, and the
// wheel scrolling by the application's wheel multiplier. Main thread. Decisions:
// docs/list-boxes.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_HIERARCHICALBOXBASE_H
#define NOX_JPATCHERLIB_COMPONENTS_HIERARCHICALBOXBASE_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "jpatcherlib/components/HierarchicalListBoxModel.h"
#include "jpatcherlib/components/HierarchicalRowMap.h"
#include "jpatcherlib/components/HierarchicalTableListBoxModel.h"
#include "jpatcherlib/graphics/jinput.h"

// The two selection flags as each model interface keeps them: the list model answers operations,
// the table model has data members.
inline bool hierarchical_selectioniscircular(HierarchicalListBoxModel &m) { return m.getSelectionIsCircular(); }
inline bool hierarchical_topisselectable(HierarchicalListBoxModel &m) { return m.getTopIsSelectable(); }
inline bool hierarchical_selectioniscircular(HierarchicalTableListBoxModel &m) { return m.selectionIsCircular; }
inline bool hierarchical_topisselectable(HierarchicalTableListBoxModel &m) { return m.topIsSelectable; }

// The show-all notice under each interface's name.
inline void hierarchical_showsallchanged(HierarchicalListBoxModel &m, void *s) { m.sectionShowingAllChanged(s); }
inline void hierarchical_showsallchanged(HierarchicalTableListBoxModel &m, void *s) { m.sectionShowsAllChanged(s); }

// The questions of the row layout answered by model class M.
template <class M>
class HierarchicalModelQuestions final : public HierarchicalRowMap::Model {
public:
    M *model = nullptr;

    int getNumSections() override { return model ? model->getNumSections() : 0; }
    void *getSectionAtIndex(int index) override { return model ? model->getSectionAtIndex(index) : nullptr; }
    bool isSectionHeaderVisible(void *s) override { return model && model->isSectionHeaderVisible(s); }
    bool isSectionOpen(void *s) override { return model && model->isSectionOpen(s); }
    int getNumRowsForSection(void *s) override { return model ? model->getNumRowsForSection(s) : 0; }
    int getSectionDefaultShowingItemCount(void *s) override
    {
        return model ? model->getSectionDefaultShowingItemCount(s) : 0;
    }
    bool sectionShowsAll(void *s) override { return model && model->sectionShowsAll(s); }
    bool sectionHeaderIsSelectable(void *s) override { return model && model->sectionHeaderIsSelectable(s); }
    bool selectionIsCircular() override { return model && hierarchical_selectioniscircular(*model); }
    bool topIsSelectable() override { return model && hierarchical_topisselectable(*model); }
    void topWasSelected() override
    {
        if (model)
            model->topWasSelected();
    }
};

template <class ToolkitBox, class M>
class HierarchicalBoxBase : public ToolkitBox {
public:
    explicit HierarchicalBoxBase(const juce::String &name) : ToolkitBox(name, nullptr), wheel(*this)
    {
        this->addMouseListener(&wheel, true);
    }
    ~HierarchicalBoxBase() override { this->removeMouseListener(&wheel); }

    // ---- rows in section terms ---------------------------------------------------------------------
    // The section (null past the last section), the row within it and whether it is the header.
    void rowToSectionAndRow(int row, void **section, int &rowInSection, bool &isHeader)
    {
        const HierarchicalRowMap::Place place = placeOf(row);
        if (section)
            *section = place.section;
        rowInSection = place.rowInSection;
        isHeader = place.isHeader;
    }
    // The list row of a section's row (-1 its header); -1 when the model does not list the section
    // or the section does not show that row.
    void sectionAndRowToRow(void *section, int rowInSection, int &row) const
    {
        row = rows.sectionAndRowToRow(section, rowInSection);
    }
    // The number of rows the section takes (header included).
    int sectionRowCount(void *section) const { return rows.sectionRowCount(section); }
    // Rows within the section of the last selected range, for each range of `selection`.
    juce::SparseSet<int> transformRows(const juce::SparseSet<int> &selection, void **section)
    {
        return rows.transformRows(&questions, selection, section);
    }

    // Brings the section's first row (its header when shown) to the top.
    void scrollToSectionHeader(void *section)
    {
        const int first = rows.firstRowOfSection(section);
        if (first < 0)
            return;
        const int s = rows.getNumRows() - this->getNumRowsOnScreen();
        this->setVerticalPosition(s > 0 ? std::min(1.0, (double)first / (double)s) : 0.0);
    }

    // The arrow keys' walks (see HierarchicalRowMap).
    void selectPrevious() { rows.selectPrevious(&questions, selection); }
    void selectNext() { rows.selectNext(&questions, selection); }
    // Up walks to the previous row, down to the next; true when the key was one of them.
    bool walkForArrowKey(const juce::KeyPress &key)
    {
        if (key.isKeyCode(juce::KeyPress::upKey))
            selectPrevious();
        else if (key.isKeyCode(juce::KeyPress::downKey))
            selectNext();
        else
            return false;
        return true;
    }
    // The model's drag description of the rows, in terms of the section of the last range.
    juce::var dragDescriptionOf(const juce::SparseSet<int> &selectedRows)
    {
        if (!model)
            return {};
        void *section = nullptr;
        const juce::SparseSet<int> inSection = transformRows(selectedRows, &section);
        return model->getSectionDragSourceDescription(section, inSection);
    }

    void setHeaderOpen(void *section, bool open)
    {
        if (!model)
            return;
        model->sectionSetOpen(section, open);
        model->sectionOpeningChanged(section);
        this->updateContent();
        this->repaint();
    }
    void toggleHeaderOpen(void *section)
    {
        if (model)
            setHeaderOpen(section, !model->isSectionOpen(section));
    }
    // Flips the section's show-all state and tells the model.
    void toggleMoreOrLess(void *section)
    {
        if (!model)
            return;
        model->sectionSetShowsAll(section, !model->sectionShowsAll(section));
        hierarchical_showsallchanged(*model, section);
        this->updateContent();
        this->repaint();
    }

    // ---- what the toolkit's models lack --------------------------------------------------------------
    // A key offered to the model: the navigation keys before the toolkit handles them, any other key
    // the toolkit did not handle. True when handled.
    virtual bool otherKeyPressed(const juce::KeyPress &key, int lastRowSelected) = 0;
    // True: the box handles no key at all.
    virtual bool ignoreAllKeyPresses() { return false; }
    // Paints the area below the last row.
    virtual void paintBackground(juce::Graphics &, int /*x*/, int /*y*/, int /*width*/, int /*height*/) {}

    bool keyPressed(const juce::KeyPress &key) override
    {
        if (ignoreAllKeyPresses())
            return false;
        if (isNavigationKey(key))
            return otherKeyPressed(key, this->getLastRowSelected()) || ToolkitBox::keyPressed(key);
        return ToolkitBox::keyPressed(key) || otherKeyPressed(key, this->getLastRowSelected());
    }

    // The toolkit's viewport is opaque and fills the area below the rows with the background colour,
    // so the model paints it over the box's children, before the toolkit's outline.
    void paintOverChildren(juce::Graphics &g) override
    {
        juce::Viewport *viewport = this->getViewport();
        const juce::Component *content = viewport ? viewport->getViewedComponent() : nullptr;
        if (content) {
            const int top = viewport->getY() + std::max(0, content->getBottom());
            const int bottom = viewport->getY() + viewport->getMaximumVisibleHeight();
            if (top < bottom) {
                juce::Graphics::ScopedSaveState state(g);
                g.reduceClipRegion(viewport->getX(), top, viewport->getMaximumVisibleWidth(), bottom - top);
                paintBackground(g, viewport->getX(), top, viewport->getMaximumVisibleWidth(), bottom - top);
            }
        }
        ToolkitBox::paintOverChildren(g);
    }

    void resized() override
    {
        ToolkitBox::resized();
        applyWheelMultiplier();
    }

    static bool isNavigationKey(const juce::KeyPress &key)
    {
        for (int code : {juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::homeKey, juce::KeyPress::endKey,
                         juce::KeyPress::pageUpKey, juce::KeyPress::pageDownKey})
            if (key.getKeyCode() == code)
                return true;
        return false;
    }

    // The viewport's wheel steps: the toolkit's (20 across, a row down) times the application's wheel
    // multiplier, at least one pixel. The toolkit's viewport takes the wheel before the box sees it,
    // so the multiplier goes into its steps: after every layout, and whenever the pointer enters,
    // moves over or turns the wheel over the box (a changed multiplier counts from the next step).
    void applyWheelMultiplier()
    {
        juce::Viewport *viewport = this->getViewport();
        if (!viewport)
            return;
        const double m = std::max(0.0, (double)jgraphics_getscrollmultiplier());
        viewport->setSingleStepSizes(std::max(1, (int)std::lround(20.0 * m)),
                                     std::max(1, (int)std::lround(this->getRowHeight() * m)));
    }

protected:
    // Asks the model for the row layout again; the toolkit's row count follows it.
    int rebuildRows()
    {
        const int height = std::max(1, this->getRowHeight());
        rows.rebuild(&questions, std::numeric_limits<int>::max() / height);
        return rows.getNumRows();
    }
    HierarchicalRowMap::Place placeOf(int row) { return rows.rowToSectionAndRow(&questions, row); }
    // Takes the model (may be null): its row height, and the wheel steps that follow the height.
    void adoptModel(M *m)
    {
        model = questions.model = m;
        if (m)
            this->setRowHeight(m->getRowHeight());
        applyWheelMultiplier();
    }
    // Lets go of the model without asking it anything: a box being destroyed asks its model nothing
    // more, since the object that is the model often owns the box and is being destroyed too.
    void forgetModel() { model = questions.model = nullptr; }
    // A model different from the current one is adopted, and the box repainted and updated.
    void replaceModel(M *m)
    {
        if (m == model)
            return;
        adoptModel(m);
        this->repaint();
        this->updateContent();
    }

    M *model = nullptr;
    HierarchicalRowMap rows;
    HierarchicalModelQuestions<M> questions;

private:
    class BoxSelection final : public HierarchicalRowMap::Selection {
    public:
        explicit BoxSelection(ToolkitBox &b) : box(b) {}
        int selectedRow() override { return box.getLastRowSelected(); }
        void selectRow(int row) override { box.selectRow(row, false, true); }
        void deselectAllRows() override { box.deselectAllRows(); }

    private:
        ToolkitBox &box;
    };
    class WheelSteps final : public juce::MouseListener {
    public:
        explicit WheelSteps(HierarchicalBoxBase &b) : box(b) {}
        void mouseEnter(const juce::MouseEvent &) override { box.applyWheelMultiplier(); }
        void mouseMove(const juce::MouseEvent &) override { box.applyWheelMultiplier(); }
        void mouseWheelMove(const juce::MouseEvent &, const juce::MouseWheelDetails &) override
        {
            box.applyWheelMultiplier();
        }

    private:
        HierarchicalBoxBase &box;
    };

    BoxSelection selection{*this};
    WheelSteps wheel;
};

#endif
