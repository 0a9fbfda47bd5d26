// The view of one box on a canvas: its bounds (the box's rectangle for the view grown by 3 on
// every side), its paint (background and frame through the cached box layers "#bglayer" and
// "#framelayer", inlets and outlets for boxes that ask for them, then the object's own "paint"
// through the view's drawing context), its named drawing layers, and a toolkit component that the
// object places inside it. Main thread.
#ifndef NOX_JPATCHERLIB_UI_BOX_COMPONENT_H
#define NOX_JPATCHERLIB_UI_BOX_COMPONENT_H

#include <map>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/ui/SelectableComponent.h"
#include "jpatcherlib/ui/jdrag_recipient.h"

struct _jbox;
struct _jboxdrawparams;
struct _jgraphics;

class TextfieldComponent;
class BoxComponentMouseListener;
class MyComponentMovementWatcher;
class ToolbarCaptionComponent;

class BoxComponent : public SelectableComponent,
                     public DragRecipient,
                     public juce::FileDragAndDropTarget,
                     public juce::TooltipClient {
public:
    static constexpr double kMargin = 3.;

    BoxComponent(PatcherComponent *canvas, t_object *box);
    ~BoxComponent() override;

    t_object *getObject() override { return boxObject; }
    t_symbol *getType() override;
    // A box view whose text is being edited (the canvas's edited box) cannot be selected.
    bool canSelect() override;
    // The box's memory is given back already: the view is deleted without reading or telling it.
    void forgetBox() { boxGone = true; }
    void getBoundsCanvasRelative(double &x, double &y, double &width, double &height) override;
    using ZoomableComponent::updateComponentBounds;
    // The bounds from the box's rectangle for the view read already (the canvas reads each box's
    // rectangle once while making a view).
    void updateComponentBounds(const t_rect &rect);

    using SelectableComponent::paint;
    using SelectableComponent::paintOverChildren;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    void paintOverChildren(juce::Graphics &g, const juce::AffineTransform &t) override;
    void resized() override;
    void moved() override;

    // Notifications from the canvas.
    void notify_locked(bool locked);
    void notify_canhilite(bool locked);
    void notify_rect() { updateComponentBounds(); }
    void notify_presentation();
    void notify_presentation_rect();
    // The text field's margins, click setting, other settings or text changed.
    void notify_textmargins();
    void notify_editonclick();
    void notify_textsettings();
    void invalidateFrame();
    void invalidateBG();
    // Repaints the view less a margin of trunc(inset × zoom) + trunc(3 × zoom) pixels on every
    // side. The same area asked again before the view's next paint is not asked of the toolkit
    // again. The last area asked and the count of requests passed on are kept (tests, benchmarks).
    void repaintCanvasInset(double inset);
    juce::Rectangle<int> getLastInsetRepaint() const { return lastInsetRepaint; }
    long getInsetRepaintsPassed() const { return insetRepaintsPassed; }

    // The box's named layers in this view: made on demand (create), invalidated, removed
    // (0, or -1 when there is no such layer).
    t_object *getLayer(t_symbol *name, bool create);
    long invalidateLayer(t_symbol *name);
    long removeLayer(t_symbol *name);
    void invalidateAllLayers();
    // The canvas's zoom changed (once per zoom, however often asked): the layers drawn at the
    // zoom left are put aside, valid ones only, and those put aside earlier at the new zoom, when
    // that is the one kept, come back. An invalidation or removal reaches the layers put aside
    // too, so a layer that comes back is the one a redraw at that zoom would make.
    void zoomChanged();

    // Hosts a toolkit component inside the box (deleting any held before), filling the view less
    // an inset of 3 × zoom pixels; it takes clicks by its own settings in a locked view.
    void setContainedComponent(juce::Component *c);
    // The box's "useimagebuffer" changed: the view caches its painting in an image when on (and
    // while the zoom is at most 4).
    void setUseImageBuffer(bool on);
    // Frees the pictures the view keeps of its painting and the layers it keeps of another zoom
    // (made again when next painted).
    void releaseCachedImages();
    juce::Component *getContainedComponent() const { return containedComponent.getComponent(); }

    // The component showing the box's text field, or null when the box has none.
    TextfieldComponent *getTextfieldComponent() const { return textfieldComponent; }

    // ---- input (BoxComponent_input.cpp) ----
    // Which points belong to the box: the toolkit's own test first (an ignoreclick box takes no
    // clicks), then the box's hit test for the view.
    bool hitTest(int x, int y) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void mouseMove(const juce::MouseEvent &e) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDoubleClick(const juce::MouseEvent &e) override;
    void mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel) override;
    bool keyPressed(const juce::KeyPress &key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void focusGained(FocusChangeType type) override;
    void focusLost(FocusChangeType type) override;
    void focusOfChildComponentChanged(FocusChangeType type) override;
    juce::MouseCursor getMouseCursor() override;
    bool isInterestedInFileDrag(const juce::StringArray &files) override;
    void fileDragEnter(const juce::StringArray &files, int x, int y) override;
    void fileDragMove(const juce::StringArray &files, int x, int y) override;
    void fileDragExit(const juce::StringArray &files) override;
    void filesDropped(const juce::StringArray &files, int x, int y) override;
    juce::String getTooltip() override;
    // ---- item drops (jdrag_recipient.cpp) ----
    // The drop's receiver is the box, its reference the view; the box view is the recipient
    // component of every drop (for the drop's screen point). The box draws the drag-over outline
    // while its drag-over flag is set.
    using DragRecipient::itemDragEnter;
    using DragRecipient::itemDragExit;
    using DragRecipient::itemDropped;
    // Each repaints the view after the box heard it, so that the outline follows the box's
    // drag-over flag also where the view buffers its painting.
    void itemDragEnter(const juce::String &description, juce::Component *source, int x, int y) override;
    void itemDragExit(const juce::String &description, juce::Component *source) override;
    void itemDropped(const juce::String &description, juce::Component *source, int x, int y) override;
    t_object *getDragReceiver() override;
    t_object *getDragReference() override;
    // The delay the box's class asks for its tooltip ("gethintdelay"), 0 for the window's own.
    int getDelayBeforeTipAppears();
    void handleFocusGained(FocusChangeType type);
    void handleFocusLost(FocusChangeType type);
    // While on, every point is tested by the box's hit test alone (the toolkit's test skipped).
    static void setSpecialHitTestMode(bool on);
    // Adds the key to the keys this box view was told of and sends the box "key".
    bool sendKeyPressMessage(const juce::KeyPress &key);
    // The mouse arguments of an event: canvas units relative to the box's rectangle for the view,
    // and the modifier word.
    void getMouseCoordinatesAndModifiers(const juce::MouseEvent &e, double &x, double &y, long &modifiers);
    // The box was freed while it held a press: the object gets its release at the press point.
    void releaseHeldPress();

    // ---- text editing (BoxComponent_textedit.cpp) ----
    // Begins editing the box's text (the key, when given, is the first one typed): refused (false)
    // without a text field, or in an unlocked view unless the field's "editwhenunlocked" is set.
    // While editing, the box view neither wants the keyboard focus nor takes it on a click.
    bool beginEdit(const juce::KeyPress *key);
    // Ends the edit and commits the text (see TextfieldComponent::endEdit); the box view takes the
    // keyboard focus back when it or a child held it.
    void endEdit();
    bool canUndoTextEditing() const;
    bool canRedoTextEditing() const;
    bool canCutOrCopyTextEditing() const;
    bool canSelectAllTextEditing() const;
    // The edit commands; each acts only while editing.
    void menu_undo();
    void menu_redo();
    // Copies the highlighted text to the clipboard, then cuts it with notification.
    void menu_cut();
    void menu_copy();
    void menu_paste();
    void menu_clear();
    void menu_selectall();
    void setTextCaretPosition(int position);
    // Highlights from start to start + length; a negative length means to the end of the text.
    void setTextHighlightedRegion(int start, int length);
    // Clears the editor and enters the text (UTF-8), the caret after it.
    void insertText(const char *text);
    // In an unlocked view, the auto-completion popup completes the edited text now.
    void showAutocompletion();
    // Passes a key to the auto-completion popup.
    void editorKeyPressed(const juce::KeyPress &key);
    // The box's "keyfilter" (box, view, pointers to key code, modifier word and text character in
    // the kernel's coding): the key passes unchanged without one; otherwise the key is rebuilt
    // from what the object left and passes when it answers non-zero. False for a refused key or
    // when the answer deleted this box view.
    bool keyPressedFilter(juce::KeyPress &key);
    // The edited text changed (UTF-8): the box's "settext", then for object-box typing the box is
    // fitted to its text, and the view laid out again.
    void textfieldComponentNotifyTextChanged(const char *text);
    // A cut, paste, undo or redo changed the text: "textchangedfrommenu" (box).
    void textfieldComponentNotifyTextChangedFromMenuCommand();
    // A press in the editor: "mousedownonchar" (box, index, character, word as UTF-8).
    void textfieldComponentMouseDownOnCharacter(int index, juce::juce_wchar character, const juce::String &word);
    bool isFileDragHover() const { return fileDragHover; }
    // One symbol atom for each file, its name composed (NFC) when it holds non-ASCII characters;
    // a name of MAX_PATH_CHARS bytes or more is left out with an error on the console. The atoms
    // are the caller's (sysmem_freeptr); count 0 and null when no name is left.
    static void makeFilenameList(const juce::StringArray &files, long *count, t_atom **atoms);

    // ---- quick reference (jbox_quickref_inletmenu.cpp) ----
    // The quick-reference menu of the box at inlet `inlet` (the canvas calls it on a press or
    // release over an inlet in an unlocked view); option held widens the list to the box's own
    // attributes and those the user cannot set.
    void showInletMenu(long inlet, bool option);

    // ---- hover feedback (BoxComponent_hover.cpp) ----
    // The box for messages from the view's companions: null once its memory is given back.
    t_object *getBoxForMessages() const { return boxGone ? nullptr : boxObject; }
    // Shows the one caption bubble of all box views below the rectangle at the view's screen
    // origin + (x, y), width by height (0 takes the view's own). The same text and request again
    // keeps the bubble on screen; anything else replaces it.
    void showCaption(const char *text, int x, int y, int width, int height);
    // Deletes the caption bubble when there is one.
    static void hideCaption();
    static ToolbarCaptionComponent *getCaption();
    // On entry: writes the box's annotation to the clue window; on exit: clears it.
    void showAnnotation();
    void clearAnnotation();
    bool isAnnotationShown() const { return annotationShown; }
    bool hasMovementWatcher() const { return movementWatcher != nullptr; }

    double getMargin() const { return kMargin; }
    // Whether this box's text is being edited (its text field component holds an editor).
    bool isEditing() const;
    // Counts of redraws of the two cached layers (for tests and benchmarks).
    long getBackgroundLayerDraws() const { return bgDraws; }
    long getFrameLayerDraws() const { return frameDraws; }

protected:
    const char *getDragReceiverName() override;

private:
    struct _jbox *box() const { return reinterpret_cast<struct _jbox *>(boxObject); }
    t_object *view() const;
    // Sends the box a view message (box, view) when its class answers it.
    void sendToBox(t_symbol *selector, t_object *view);
    int insetPixels() const;
    struct _jgraphics *makeContext(juce::Graphics &g, const juce::AffineTransform &t, double w, double h) const;
    void paintFrame(struct _jgraphics *g, const struct _jboxdrawparams &params);
    // Sends the object its drawing message (paint, paintoverchildren) with the view.
    void paintObject(juce::Graphics &g, struct _jgraphics *ctx, int inset, const char *selector);
    // Draws the background or frame through its cached layer (or directly without one).
    void paintThroughLayer(struct _jgraphics *g, t_symbol *layer, const struct _jboxdrawparams &params, bool fill,
                           bool frame);
    void invalidateBGIfChanged(const struct _jboxdrawparams &params);
    void invalidateFrameIfChanged(const struct _jboxdrawparams &params);
    void layoutContainedComponent();
    // Fits an object box being typed into to its text (textfieldComponentNotifyTextChanged).
    void fitBoxToText(t_object *textfield);
    class TextfieldTextEditor *textEditor() const;

    t_object *boxObject;
    const t_rect *givenRect = nullptr; // the rectangle updateComponentBounds(rect) lays out
    // The rectangle read last, and the canvas's count of changes heard when it was read.
    t_rect readRect = {0., 0., 0., 0.};
    unsigned long rectReadAt = ~0UL;
    bool useImageBuffer = false; // the box's "useimagebuffer" as last told
    TextfieldComponent *textfieldComponent = nullptr; // a child, deleted with the others
    juce::Component::SafePointer<juce::Component> containedComponent;
    bool containedInterceptsClicks = true;
    bool containedInterceptsChildClicks = true;
    std::map<t_symbol *, t_object *> layers;
    // The valid layers of the one other zoom kept (see zoomChanged); made on the first zoom.
    struct LayersAside {
        double zoom = 0.;
        std::map<t_symbol *, t_object *> layers;
    };
    std::unique_ptr<LayersAside> layersAside;
    void freeLayersAside(t_symbol *name);
    // The picture of the view's painting while it buffers to an image (owned by the component).
    class ImageCache;
    ImageCache *imageCache = nullptr;
    bool picturesHeld = false; // the picture holds an image (now or aside) since it last held none
    void setBuffered(bool on);
    // Whether the canvas's zoom is laying this view out (its layers and picture already switched).
    bool layingOutForZoom() const;
    // The canvas's zoom in which this view last dropped its layers (see getBoundsCanvasRelative).
    unsigned long zoomLayersDroppedAt = 0;
    t_jrgba bgCacheFill = {-1., -1., -1., -1.};
    double bgCacheCorner = -1.;
    t_jrgba frameCacheColor = {-1., -1., -1., -1.};
    double frameCacheThickness = -1.;
    double frameCacheCorner = -1.;
    long bgDraws = 0;
    long frameDraws = 0;
    bool boxGone = false;
    // Hover companions: the listener always, the watcher only for classes that want it.
    std::unique_ptr<BoxComponentMouseListener> mouseListener;
    std::unique_ptr<MyComponentMovementWatcher> movementWatcher;
    bool annotationShown = false;
    // Input state.
    bool mouseDownOnBox = false;
    bool focusMessageSent = false;
    bool fileDragHover = false;
    juce::MouseCursor savedCursor;
    juce::Point<int> pressScreenPosition;
    // The mouse arguments of the press held, for a release at its point.
    double pressX = 0., pressY = 0.;
    long pressModifiers = 0;
    // Sends a mouse message by direct call to whichever object answers it for the box.
    long sendMouseMessage(const juce::MouseEvent &e, t_symbol *selector);
    long sendMouseArguments(t_symbol *selector, double x, double y, long modifiers);
    void sendMouseWheelMessage(const juce::MouseEvent &e, double dx, double dy);
    void dragDelta(const juce::MouseEvent &e);
    juce::Rectangle<int> lastInsetRepaint;
    bool insetRepaintPending = false; // an inset repaint asked since the last paint
    long insetRepaintsPassed = 0;
};

#endif
