// Sectioned list and table models for the tests of the sectioned boxes: sections kept in a vector
// (a section pointer is the address of its entry), items named after their section and row, cells
// painted as plain text, and every notice the boxes give written to a log as one line.
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_HIERARCHICAL_TEST_MODELS_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_HIERARCHICAL_TEST_MODELS_H

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/HierarchicalListBoxModel.h"
#include "jpatcherlib/components/HierarchicalTableListBoxModel.h"

namespace hierarchical_test {

// The name serves as the header text and appears in every log line. The defaults give an open
// section with a visible, unselectable header and no rows.
struct TestSection {
    std::string name;
    int rows = 0;
    bool open = true;
    bool header = true;
    bool showsAll = false;
    bool selectable = false;
};

// The parts both test models share: the sections and the log.
struct SectionStore {
    std::vector<TestSection> sections;
    std::vector<std::string> log;

    // Out-of-range indexes give nullptr, which getSectionAtIndex passes on unchanged.
    void *at(int i) { return i >= 0 && i < (int)sections.size() ? &sections[(size_t)i] : nullptr; }
    // The cast is unchecked; it expects a pointer obtained from at.
    TestSection &of(void *s) { return *static_cast<TestSection *>(s); }
    // The section's name, or "null" for no section, or "?" for one that is not listed.
    std::string nameOf(void *s)
    {
        if (!s)
            return "null";
        for (TestSection &t : sections)
            if (&t == s)
                return t.name;
        return "?";
    }
    // Lines are appended in call order, so tests can check ordering as well as presence.
    void note(const std::string &line) { log.push_back(line); }
    // Only whole-line equality counts.
    bool logged(const std::string &line) const
    {
        for (const std::string &l : log)
            if (l == line)
                return true;
        return false;
    }
    // The log lines that start with `prefix`.
    std::vector<std::string> linesStartingWith(const std::string &prefix) const
    {
        std::vector<std::string> out;
        for (const std::string &l : log)
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
};

// The operations of both model interfaces answered from the store.
template <class Interface>
class StoredModel : public Interface, public SectionStore {
public:
    int getNumSections() override { return (int)sections.size(); }
    void *getSectionAtIndex(int i) override { return at(i); }
    bool sectionHeaderIsSelectable(void *s) override { return of(s).selectable; }
    bool isSectionOpen(void *s) override { return of(s).open; }
    // Changes the state and logs "setOpen <name> 1|0", so a test can check both the effect and the
    // notice.
    void sectionSetOpen(void *s, bool open) override
    {
        of(s).open = open;
        note("setOpen " + of(s).name + (open ? " 1" : " 0"));
    }
    bool sectionShowsAll(void *s) override { return of(s).showsAll; }
    void sectionSetShowsAll(void *s, bool all) override
    {
        of(s).showsAll = all;
        // Logged as "setShowsAll <name> 1|0".
        note("setShowsAll " + of(s).name + (all ? " 1" : " 0"));
    }
    bool isSectionHeaderVisible(void *s) override { return of(s).header; }
    int getNumRowsForSection(void *s) override { return of(s).rows; }
    juce::String getSectionHeaderName(void *s) override { return of(s).name; }
    void topWasSelected() override { note("topWasSelected"); }
    // The section may be null or unlisted; nameOf turns those cases into "null" and "?" instead of
    // dereferencing.
    void selectedRowsChangedInSection(void *s, int row) override
    {
        note("selected " + nameOf(s) + " " + std::to_string(row));
    }
};

class TestListModel : public StoredModel<HierarchicalListBoxModel> {
public:
    // Items are named "<section> <row>" with a fixed secondary text and an empty image, so a test
    // can read back which item a row shows.
    void getSectionItem(void *s, int row, juce::Image &image, juce::String &name, juce::String &secondary) override
    {
        image = juce::Image();
        name = juce::String(of(s).name) + " " + juce::String(row);
        secondary = "more";
    }
    void sectionItemClicked(void *s, int row, const juce::MouseEvent &) override
    {
        note("itemClicked " + nameOf(s) + " " + std::to_string(row));
    }
    void sectionItemDoubleClicked(void *s, int row, const juce::MouseEvent &) override
    {
        note("itemDoubleClicked " + nameOf(s) + " " + std::to_string(row));
    }
    // Logs the key's description and lastRow, then returns handleKeys, so each test chooses
    // whether the key counts as handled.
    bool otherKeyPressed(const juce::KeyPress &key, int lastRow) override
    {
        note("otherKey " + key.getTextDescription().toStdString() + " " + std::to_string(lastRow));
        return handleKeys;
    }
    bool getSelectionIsCircular() override { return circular; }
    bool getTopIsSelectable() override { return topSelectable; }

    // By default keys are not handled, selection wraps, and the top cannot be selected.
    bool handleKeys = false, circular = true, topSelectable = false;
};

class TestTableModel : public StoredModel<HierarchicalTableListBoxModel> {
public:
    void paintSectionRowBackground(juce::Graphics &g, void *s, int row, int width, int height, bool selected) override
    {
        g.setColour(getSectionItemBackgroundColour(s, row, selected));
        g.fillRect(0, 0, width, height);
    }
    // Draws "<section> <row>/<column>" in black, inset 2 pixels on each side, so every cell shows
    // its own address.
    void paintSectionCell(juce::Graphics &g, void *s, int row, int columnId, int width, int height, bool) override
    {
        g.setColour(juce::Colours::black);
        g.setFont(juce::Font(12.f));
        g.drawText(juce::String(of(s).name) + " " + juce::String(row) + "/" + juce::String(columnId), 2, 0, width - 4,
                   height, juce::Justification::centredLeft, true);
    }
    // Logs whether a component was passed in, deletes it as JUCE table models own the one they
    // replace, and returns nullptr so no cell keeps a component.
    juce::Component *refreshComponentForSectionCell(void *s, int row, int columnId, bool,
                                                    juce::Component *existing) override
    {
        note("refreshCell " + nameOf(s) + " " + std::to_string(row) + " " + std::to_string(columnId) +
             (existing ? " with existing" : ""));
        delete existing;
        return nullptr;
    }
    void mouseEnteredSectionCell(void *s, int row, int columnId, const juce::MouseEvent &) override
    {
        note("entered " + nameOf(s) + " " + std::to_string(row) + " " + std::to_string(columnId));
    }
    void mouseExitedSectionCell(void *s, int row, int columnId, const juce::MouseEvent &) override
    {
        note("exited " + nameOf(s) + " " + std::to_string(row) + " " + std::to_string(columnId));
    }
    void mouseMovedInSectionCell(void *s, int row, int columnId, const juce::MouseEvent &) override
    {
        note("moved " + nameOf(s) + " " + std::to_string(row) + " " + std::to_string(columnId));
    }
    // Fills the requested area and logs its rectangle, so tests can see which area the box asked
    // to paint.
    void paintBackground(juce::Graphics &g, int x, int y, int width, int height) override
    {
        g.setColour(juce::Colour(0xffd0e8d0));
        g.fillRect(x, y, width, height);
        note("paintBackground " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
             std::to_string(height));
    }
    void returnKeyPressedInSection(void *s, int row) override
    {
        note("return " + nameOf(s) + " " + std::to_string(row));
    }
    void deleteKeyPressedInSection(void *s, int row) override
    {
        note("delete " + nameOf(s) + " " + std::to_string(row));
    }
    // Returning false reports the key as not consumed.
    bool otherKeyPressedInSection(const juce::KeyPress &key, void *s, int row) override
    {
        note("otherKey " + key.getTextDescription().toStdString() + " " + nameOf(s) + " " + std::to_string(row));
        return false;
    }
    // Returning false reports the key as not consumed.
    bool keyPressedWhenNothingSelected(const juce::KeyPress &key) override
    {
        note("nothingSelected " + key.getTextDescription().toStdString());
        return false;
    }
    // Set ignoreKeys so a test can make the box skip every key press.
    bool ignoreAllKeyPresses() override { return ignoreKeys; }
    void sectionCellClicked(void *s, int row, int columnId, const juce::MouseEvent &) override
    {
        note("cellClicked " + nameOf(s) + " " + std::to_string(row) + " " + std::to_string(columnId));
    }

    bool ignoreKeys = false;
};

} // namespace hierarchical_test

#endif
