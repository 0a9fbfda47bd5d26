// The status line and the frame of the text editor window.
#include "jpatcherlib/components/JedFrameComponent.h"

#include <cstdio>

#include "core/files/translation.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/audiohost/outside_text.h"

// ---- the status line ----

JedLineComponent::JedLineComponent(t_object *o, JedTextEditor *e) : owner(o), editor(e) { getCaretPosition(); }

juce::Font JedLineComponent::statusFont() { return juce::Font("Arial", 12.5f, juce::Font::bold); }

// Returns true only when the caret moves to another line, so moves within a line cause no repaint.
// The constructor calls it to seed caretLine.
bool JedLineComponent::getCaretPosition()
{
    if (!editor)
        return false;
    const int line = editor->getCodeEditor().getCaretPos().getLineNumber();
    if (line == caretLine)
        return false;
    caretLine = line;
    return true;
}

juce::String JedLineComponent::getErrorStatus() const
{
    // An owner without a "geterrorstatus" method gives an empty status, which paint skips.
    if (!owner || !object_getmethod(owner, gensym("geterrorstatus")))
        return {};
    char *status = nullptr;
    object_method(owner, gensym("geterrorstatus"), &status);
    return outside_text(status);
}

float JedLineComponent::errorStatusWidth(const juce::String &status) const
{
    // A status wider than half the line takes the whole width. For example, on a 400 px line, a
    // 250 px status gets 400.
    const float w = statusFont().getStringWidthFloat(status) + 15.f;
    return getWidth() * 0.5f < w ? (float)getWidth() : w;
}

bool JedLineComponent::mouseOverErrorStatus(const juce::MouseEvent &e) const
{
    const juce::String status = getErrorStatus();
    // Clickable only when the text contains "line" in any case and the mouse is within the status
    // area at the right.
    return status.containsIgnoreCase("line") && e.x > getWidth() - errorStatusWidth(status);
}

void JedLineComponent::selectErrorStatusLine()
{
    const juce::String status = getErrorStatus();
    const int at = status.indexOf("line");
    if (at < 0 || !owner)
        return;
    const std::string after = status.substring(at + 5).toStdString();
    int line = 0;
    if (std::sscanf(after.c_str(), "%d", &line) == 1)
        object_method(owner, gensym("selectline"), reinterpret_cast<void *>((t_ptr_int)line));
}

// -1 leaves a part out; lines are shown 1-based. For example, hover 4 and caret 9 give "Cursor
// Line: 5   Insertion Point Line: 10" in translated words.
juce::String JedLineComponent::lineText(int hoverLine, int caretLine)
{
    juce::String text;
    if (hoverLine != -1)
        text << String_tr("Cursor Line") << ": " << (hoverLine + 1) << "   ";
    if (caretLine != -1)
        text << String_tr("Insertion Point Line") << ": " << (caretLine + 1);
    return text;
}

void JedLineComponent::paint(juce::Graphics &g)
{
    g.fillAll(juce::Colour(210, 210, 210));
    g.setColour(juce::Colour(83, 83, 83));
    g.drawLine(0.f, 0.5f, (float)getWidth(), 0.5f);
    const juce::Font font = statusFont();
    g.setFont(font);
    const juce::String left = lineText();
    g.drawText(left, 10, 0, juce::roundToInt(font.getStringWidthFloat(left)) + 5, getHeight(),
               juce::Justification::centredLeft, false);
    const juce::String status = getErrorStatus();
    if (status.isEmpty())
        return;
    const int w = juce::roundToInt(errorStatusWidth(status));
    g.setFont(overStatus ? font.withStyle(juce::Font::bold | juce::Font::underlined) : font);
    // The status is right-aligned with a 15 px right margin and is cut with an ellipsis if it is
    // too long.
    g.drawText(status, getWidth() - w, 0, w - 15, getHeight(), juce::Justification::centredRight, true);
}

void JedLineComponent::mouseMove(const juce::MouseEvent &e)
{
    // This component also receives the code editor's mouse events, because the frame registers it
    // as a listener there.
    if (e.eventComponent == this) {
        const bool over = mouseOverErrorStatus(e);
        if (over != overStatus) {
            overStatus = over;
            repaint();
        }
        setMouseCursor(over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        return;
    }
    if (editor && e.eventComponent == &editor->getCodeEditor()) {
        const juce::MouseEvent local = e.getEventRelativeTo(&editor->getCodeEditor());
        const int line = editor->getCodeEditor().getPositionAt(local.x, local.y).getLineNumber();
        if (line != hoverLine) {
            hoverLine = line;
            repaint();
        }
    }
}

// Either component's exit clears both the status underline and the hover line.
void JedLineComponent::mouseExit(const juce::MouseEvent &)
{
    if (overStatus) {
        overStatus = false;
        repaint();
    }
    if (hoverLine != -1) {
        hoverLine = -1;
        repaint();
    }
}

void JedLineComponent::mouseUp(const juce::MouseEvent &e)
{
    if (e.eventComponent == this) {
        if (mouseOverErrorStatus(e))
            selectErrorStatusLine();
        return;
    }
    // A click in the code may move the caret to another line.
    if (editor && e.eventComponent == &editor->getCodeEditor() && getCaretPosition())
        repaint();
}

void JedLineComponent::changeListenerCallback(juce::ChangeBroadcaster *)
{
    // Reached through the change message the editor sends when a key moves the caret.
    if (getCaretPosition())
        repaint();
}

// ---- the frame ----

JedFrameComponent::JedFrameComponent(t_object *o) : owner(o)
{
    makeEditorComponents();
    resized();
}

JedFrameComponent::~JedFrameComponent() { deleteEditorComponents(); }

void JedFrameComponent::makeEditorComponents()
{
    // The editor is made before the status line, which keeps a raw pointer to it.
    editor = std::make_unique<JedTextEditor>(owner);
    findBar = std::make_unique<FindComponent>(false);
    findBar->setFindMaster(owner);
    addAndMakeVisible(editor->getAnnotationComponent());
    // The find bar starts hidden; resized gives it height only while it is visible.
    addChildComponent(*findBar);
    findBar->addComponentListener(this);
    statusLine = std::make_unique<JedLineComponent>(owner, editor.get());
    addAndMakeVisible(*statusLine);
    JedCodeEditorComponent &code = editor->getCodeEditor();
    // Registered on the code editor alone, not its children, so only its own events reach the
    // status line.
    code.addMouseListener(statusLine.get(), false);
    code.addChangeListener(statusLine.get());
    resized();
}

void JedFrameComponent::deleteEditorComponents()
{
    if (editor) {
        JedCodeEditorComponent &code = editor->getCodeEditor();
        // This removes every change listener on the code editor, not just the status line.
        code.removeAllChangeListeners();
        if (statusLine)
            code.removeMouseListener(statusLine.get());
    }
    if (findBar)
        findBar->removeComponentListener(this);
    // The children are detached before the members are destroyed. The editor goes before the
    // status line, which no longer gets its events.
    removeAllChildren();
    editor.reset();
    statusLine.reset();
    findBar.reset();
}

void JedFrameComponent::resized()
{
    const int h = findBar && findBar->isVisible() ? 26 : 0;
    if (findBar)
        findBar->setBounds(0, 0, getWidth(), h);
    if (editor)
        editor->getAnnotationComponent().setBounds(0, h, getWidth(), getHeight() - h - 20);
    if (statusLine)
        statusLine->setBounds(0, getHeight() - 20, getWidth(), 20);
}
