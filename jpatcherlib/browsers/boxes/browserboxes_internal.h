// The records and components of the browser boxes, shared with their tests.
#ifndef NOX_JPATCHERLIB_BROWSERS_BOXES_BROWSERBOXES_INTERNAL_H
#define NOX_JPATCHERLIB_BROWSERS_BOXES_BROWSERBOXES_INTERNAL_H

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/browsers/boxes/browserboxes.h"
#include "jpatcherlib/model/jbox.h"

class DetailsComponent;
class RolodexComponent;

// The details box. `view` is the component of the latest patcher view, not owned: the view that
// holds it deletes it, and the box forgets it on "freepatcherview" or when the component goes.
struct t_details {
    t_jbox box;
    DetailsComponent *view;
    t_symbol *fontname;
    t_symbol *deftitle;
    t_symbol *defdigest;
    t_symbol *defdesc;
    t_symbol *button1[2]; // action, label (null until a label is given)
    t_symbol *button2[2];
    t_symbol *button3[2];
    t_jrgba bgcolor;
    t_jrgba defaultbgcolor;
    t_jrgba titlecolor;
    t_jrgba defaulttitlecolor;
    t_jrgba textcolor;
    t_jrgba linkcolor;
};

class DetailsComponent : public juce::Component, public juce::Button::Listener {
public:
    explicit DetailsComponent(t_details *owner);
    ~DetailsComponent() override;
    void paint(juce::Graphics &g) override;
    void resized() override;
    void buttonClicked(juce::Button *b) override;

    // "show": the item named (the defaults for the empty symbol) with its role.
    void setNameAndRole(t_symbol *name, t_symbol *role);
    void update();
    // The digest and description of the item's class-information dictionary (none: nothing).
    void addInfo(struct _dictionary *info);
    t_symbol *getName() const { return name; }
    // The box is going: the component no longer reaches it.
    void detach() { owner = nullptr; }

    // One run of the title: its text and font; the colour is given when drawn.
    struct TitleRun {
        juce::String text;
        juce::Font font;
    };
    const std::vector<TitleRun> &titleRuns() const { return title; }
    const juce::String &getDescription() const { return description; }
    bool showsDefaults() const { return defaults; }
    juce::HyperlinkButton *button(int slot) const { return buttons[slot].get(); }
    t_symbol *action(int slot) const { return actions[slot]; }
    // The title laid out for the width given, in the colour given.
    juce::TextLayout titleLayout(float width, juce::Colour colour) const;
    float titleHeight() const;

private:
    void makeActionButton(int slot, const juce::String &label);

    t_details *owner;
    t_symbol *name;
    t_symbol *role;
    std::unique_ptr<juce::HyperlinkButton> buttons[3];
    t_symbol *actions[3];
    std::vector<TitleRun> title;
    bool titlemade = false;
    juce::String description;
    juce::Font linkfont;
    bool defaults = false;
};

// The rolodex box. `component` is the component of the latest patcher view, not owned.
struct t_rolodex {
    t_jbox box;
    RolodexComponent *component;
    t_atom_long selectedtab;
    t_symbol *fontname;
};

class RolodexComponent : public juce::Component {
public:
    explicit RolodexComponent(t_rolodex *owner);
    ~RolodexComponent() override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void paint(juce::Graphics &g) override;
    void resized() override;

    void setSelectedTab(int n);
    void drawTab(juce::Graphics &g, juce::Rectangle<float> &r);
    // The tab under the vertical position y (halves to even); may lie outside 0..27.
    int tabAt(float y) const;
    int getSelectedTab() const { return selected; }
    float getTabHeight() const { return tabheight; }
    bool isHovering() const { return hover; }
    void detach() { owner = nullptr; }

private:
    void choose(const juce::MouseEvent &e);

    t_rolodex *owner;
    float tabheight = 0.f;
    juce::Font font;
    juce::String letters;
    int selected = 0;
    bool hover = false;
};

#endif
