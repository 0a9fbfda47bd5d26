/* The code box: class "codebox" in "box", editable source code inside a patcher. The code is kept
 * in the box's dictionary under "code"; each patcher view showing the box holds one
 * CodeBoxComponent (a frame labelled "CodeBox" with a compile button around the code editor).
 * Clients set its code, annotate it, highlight ranges and ask it to compile, by messages.
 * Registered by jed_initclass. Main thread only. */
#ifndef NOX_JPATCHERLIB_COMPONENTS_CODEBOX_H
#define NOX_JPATCHERLIB_COMPONENTS_CODEBOX_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"

struct _linklist;

typedef struct _codebox {
    t_jbox box;
    t_symbol *syntax;
    int32_t margin;         /* the frame's side width at zoom 1 */
    t_atom_long insidebar;  /* 0 or 1: no frame, read-only */
    void *views;            /* the views and their components, in the order made (not owned) */
    char *code;             /* UTF-8, owned; null while the dictionary had none */
    t_object *compiletarget;
    struct _linklist *errors;
    char dirty;
    char drawermode;
} t_codebox;

NOX_EXTERN_C_BEGIN

/* Registers the class (once). */
void codebox_initclass(void);

NOX_EXTERN_C_END

#ifdef __cplusplus
#include <memory>

#include <juce_gui_extra/juce_gui_extra.h>

#include "jpatcherlib/components/JedTextEditor.h"

// One view's code box: the frame with its label and compile button, around the code editor.
class CodeBoxComponent : public juce::Component, public JedCodeEditorComponent::JedListener {
public:
    explicit CodeBoxComponent(t_codebox *box);
    ~CodeBoxComponent() override;

    JedTextEditor &getEditor() const { return *editor; }
    void setMargin(int m) { margin = m; }
    int getMargin() const { return margin; }
    void setInsideSidebar(bool inside);
    bool isInsideSidebar() const { return insideSidebar; }
    void zoomTo(float z);
    float getZoom() const { return zoom; }
    // Whether the code editor takes clicks (drawer mode, or an unlocked view) or they reach the
    // frame only.
    void updateMouseTaking(bool editorTakesClicks);
    bool isOverButton() const { return overButton; }
    bool isPressed() const { return pressed; }
    // The box is going: nothing reaches it after this.
    void detach();
    // The compile button's hit area.
    bool inButton(juce::Point<float> p) const;

    void mouseMove(const juce::MouseEvent &) override;
    void mouseExit(const juce::MouseEvent &) override;
    void mouseDown(const juce::MouseEvent &) override;
    void mouseUp(const juce::MouseEvent &) override;
    void paint(juce::Graphics &) override;
    void resized() override;
    void evaluate() override;

    // The class-wide compile icon, loaded from "compile.svg" on the search path.
    static std::unique_ptr<juce::Drawable> m_compile;
    static void loadCompileIcon();

private:
    void setOver(bool over);

    t_codebox *box;
    std::unique_ptr<JedTextEditor> editor;
    int margin = 0;
    bool framed = true;
    float zoom = 1.f;
    float baseFontHeight;
    bool overButton = false;
    bool pressed = false;
    bool insideSidebar = false;

    JUCE_DECLARE_NON_COPYABLE(CodeBoxComponent)
};
#endif

#endif
