// The editing view of a code document: the toolkit's code editor with what the text editor window
// and the code box need on top of it. Keys for pasting go to the owner ("paste"), Ctrl-Return
// evaluates, Escape ends a search ("finddoneclicked"); Return indents automatically; a double click
// selects a number or a name; highlight ranges are painted over the text; the first-line and font
// notices reach the listeners. The owner (a `jed` or `codebox`) is reached only by message.
// Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_JEDCODEEDITORCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_JEDCODEEDITORCOMPONENT_H

#include <algorithm>
#include <utility>
#include <vector>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/kernel/kernel_types.h"

class JedCodeEditorComponent : public juce::CodeEditorComponent, public juce::ChangeBroadcaster {
public:
    // Told to evaluate on Ctrl-Return.
    class JedListener {
    public:
        virtual ~JedListener() = default;
        virtual void evaluate() {}
    };

    // The notices the toolkit's editor does not give: the first visible line and the font changed.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void codeEditorFirstLineChanged(JedCodeEditorComponent &) {}
        virtual void codeEditorFontChanged(JedCodeEditorComponent &) {}
    };

    // The tokeniser may be null (plain text); it is not owned.
    JedCodeEditorComponent(juce::CodeDocument &document, juce::CodeTokeniser *tokeniser);
    ~JedCodeEditorComponent() override;

    void setOwner(t_object *o) { owner = o; }
    t_object *getOwner() const { return owner; }
    juce::CodeTokeniser *getTokeniser() const { return tokeniser; }

    void addJedListener(JedListener *l) { addOnce(jedListeners, l); }
    void removeJedListener(JedListener *l) { removeFrom(jedListeners, l); }
    void addListener(Listener *l) { addOnce(listeners, l); }
    void removeListener(Listener *l) { removeFrom(listeners, l); }

    // Sets the toolkit editor's font and tells the listeners. Use this one, not the toolkit's.
    void setFont(const juce::Font &font);

    // Inserts a new line typed by the user, indented after a line with tabs or braces when there
    // is a tokeniser.
    virtual void insertNewLine(const juce::String &newLine);
    // Widens [start, end) (both at the clicked position) to the number or name around it.
    virtual void detectToken(juce::CodeDocument::Position &start, juce::CodeDocument::Position &end);

    // Inserts the system clipboard's text at the caret (decompressing compressed patcher text);
    // nothing in a read-only editor. The owner calls it for its "paste".
    void handlePaste();
    // Inserts UTF-8 bytes at the caret: the paste's last step, apart for the tests and the fuzzer.
    void insertUTF8(const char *bytes, size_t length);

    // Ranges painted over the text in the editor's highlight colour, kept until cleared.
    void addHighlightRange(int startLine, int startIndex, int endLine, int endIndex);
    void clearHighlightRanges();
    // The rectangles a range covers, in this component's coordinates.
    juce::RectangleList<int> highlightRectangles(int startLine, int startIndex, int endLine, int endIndex) const;

    bool keyPressed(const juce::KeyPress &) override;
    void mouseDoubleClick(const juce::MouseEvent &) override;
    void paint(juce::Graphics &) override;
    void handleReturnKey() override;
    void editorViewportPositionChanged() override;

private:
    t_object *owner = nullptr;
    juce::CodeTokeniser *tokeniser;
    // Called in the order added; a listener removed during a call is not called after that
    // (callEach walks a copy and skips those no longer listed).
    std::vector<JedListener *> jedListeners;
    std::vector<Listener *> listeners;
    template <typename L> static void addOnce(std::vector<L *> &list, L *l)
    {
        if (l && std::find(list.begin(), list.end(), l) == list.end())
            list.push_back(l);
    }
    template <typename L> static void removeFrom(std::vector<L *> &list, L *l)
    {
        list.erase(std::remove(list.begin(), list.end(), l), list.end());
    }
    template <typename L, typename F> static void callEach(const std::vector<L *> &list, F call)
    {
        const std::vector<L *> copy = list;
        for (L *l : copy)
            if (std::find(list.begin(), list.end(), l) != list.end())
                call(*l);
    }
    struct Range {
        int startLine, startIndex, endLine, endIndex;
    };
    std::vector<Range> highlights;

    JUCE_DECLARE_NON_COPYABLE(JedCodeEditorComponent)
};

#endif
