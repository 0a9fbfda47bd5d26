// The canvas of one patcher view: a viewport over a content component holding a 65536-pixel world
// with six layers, the box views on the two box layers, the zoom controller and the conversions
// between canvas, world, component and screen coordinates, the bounds of the scrollable content,
// and the handlers that make, place and remove box views when the model says so. Every view is
// locked. Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHER_COMPONENT_H
#define NOX_JPATCHERLIB_UI_PATCHER_COMPONENT_H

#include <functional>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/ui/BoxSizingComponent.h"
#include "jpatcherlib/ui/SelectedComponentSet.h"
#include "jpatcherlib/ui/ZoomController.h"
#include "jpatcherlib/ui/jdrag_recipient.h"

struct _qelem;
class BoxComponent;
class PatchlineComponent;
class SelectableComponent;
class TingeComponent;
class PatcherComponentListener;
class PaletteTargetComponent;
class PatcherComponentDisableScreen;
class PatchlineHandleComponent;
class PatcherContentComponent;
class PatcherLayerComponent;
class PatcherViewport;
class PatcherWorldComponent;

class PatcherComponent : public juce::Component, public DragRecipient, public juce::FileDragAndDropTarget {
public:
    PatcherComponent(t_object *patcher, t_object *view);
    ~PatcherComponent() override;

    // The component property that holds a box or cord view's selection state.
    static const juce::Identifier PROP_SELECTED;
    // The properties of a box view in motion: its rectangle when the gesture began, its font size
    // before the first font scaling (0 when none) and the mark "sizing_box".
    static const juce::Identifier PROP_START_X, PROP_START_Y, PROP_START_WIDTH, PROP_START_HEIGHT,
        PROP_START_FONTSIZE, PROP_SIZING_BOX;

    t_object *getPatcher() const { return patcher; }
    t_object *getView() const { return view; }
    PatcherViewport *getViewport() const { return viewport; }
    PatcherContentComponent *getContentComponent() const { return content; }
    PatcherWorldComponent *getWorldComponent() const { return world; }
    ZoomController *getZoomController() const { return zoomController.get(); }
    double getZoomFactor() const { return zoomController->getZoomFactor(); }
    // The outermost canvas among this one and the canvases that contain it.
    PatcherComponent *getTopLevelPatcherComponent();
    BoxComponent *boxComponentFromBox(t_object *box) const;
    const std::vector<BoxComponent *> &getBoxComponents() const { return boxViews; }
    // The view's `locked` and `unlockedinteraction`.
    bool getLocked() const;
    bool getPresentation() const;
    bool getUnlockedInteraction() const;
    // Whether the box is hidden in this view (jbox_hiddenforview, read from the view's own fields:
    // every view is locked, so a hidden box is hidden, and presentation shows presentation boxes).
    bool isHiddenForView(t_object *box) const;

    // The layers, bottom to top after construction.
    enum Layer { BackgroundBoxes, ForegroundBoxes, Cords, Overlay, CordDecoration, Presentation, LayerCount };
    PatcherLayerComponent *getLayer(Layer l) const { return layers[l]; }

    // ---- coordinates ----
    void worldToCanvas(int wx, int wy, double &cx, double &cy) const { zoomController->worldToCanvas(wx, wy, cx, cy); }
    void canvasToWorld(double cx, double cy, int &wx, int &wy) const { zoomController->canvasToWorld(cx, cy, wx, wy); }
    void componentPositionToCanvas(juce::Component *c, int x, int y, double &cx, double &cy) const
    {
        zoomController->componentPositionToCanvas(c, x, y, cx, cy);
    }
    void canvasToComponentPosition(juce::Component *c, double cx, double cy, int &x, int &y) const
    {
        zoomController->canvasToComponentPosition(c, cx, cy, x, y);
    }
    // Screen points relative to the foreground box layer, whose pixels are the world's.
    void screenToWorld(int sx, int sy, int &wx, int &wy) const;
    void worldToScreen(int wx, int wy, int &sx, int &sy) const;
    void screenToCanvas(int sx, int sy, double &cx, double &cy) const;
    void canvasToScreen(double cx, double cy, int &sx, int &sy) const;
    // The canvas rectangle now visible, and the one covered by the whole content (the view span).
    t_rect getVisibleCanvasRect() const;
    t_rect getViewSpan() const;

    // ---- bounds, scrolling and zoom ----
    // Recomputes the content's size and the world's place in it so that every box, the canvas's
    // own size, the view's "minimumviewspan" and what is in view can be scrolled to.
    void doUpdateBounds();
    // Schedules doUpdateBounds on the main thread; repeated requests before it runs give one run.
    void scheduleUpdateBounds();
    // The canvas point becomes the view's top-left (animated over "patcher_scrollanimatetime"
    // when asked), kept inside the content.
    void scrollViewportTo(const t_pt *point, bool animate);
    // The smallest scroll that brings the canvas rectangle into view.
    void scrollViewportToShow(const t_rect *r, bool animate);
    // Brings the span of the selected boxes into view; nothing without a selection.
    void scrollSelectedObjectsIntoView(bool animate);
    // Zooms, keeping the centre of the selected boxes' span (or of the view) in the middle. A
    // factor that is 0, negative or not a finite number changes nothing; 0.99 … 1.01 snaps to 1;
    // the rest is held to the zoom range (ZoomController). Box views drop their cached layers.
    void ZoomTo(double factor);
    // A tinge over the canvas rectangle (TingeComponent), scrolled into view first when asked and
    // both scroll bars are enabled. An unkept tinge replaces the canvas's current one and fades
    // by itself; a kept one is the caller's to fade and is not remembered here.
    TingeComponent *tinge(const t_rect *r, bool scrollToShow, bool animate, bool keep);
    TingeComponent *getCurrentTinge() const { return currentTinge; }
    // A tinge going away: the current tinge becomes none when it is that one.
    void forgetTinge(TingeComponent *t)
    {
        if (currentTinge == t)
            currentTinge = nullptr;
    }
    // While a handle is dragged with the mouse outside the visible area: scrolls towards it, a
    // fifth of the overshoot per event and at most 100 pixels either way, within the content;
    // asks the toolkit to repeat the drag every 50 ms while the mouse is held still.
    void handleDragAutoScroll(const juce::MouseEvent &e);
    // A picture of the content (of the canvas rectangle r when it has a positive size), painted
    // without selection marks and with its background; both selections are the same afterwards.
    juce::Image createPatcherSnapshot(const t_rect *r);

    // ---- the model's notifications ----
    // A view for every box of the patcher, in the patcher's order (the view's set-up: the same
    // steps as boxnotify_newobject for each box, read in one walk).
    void populate();
    // Box notifications. Each looks the box's view up by the box's address before anything reads
    // the box, and does nothing when this canvas has no view of it, except where noted.
    void boxnotify_newobject(t_object *box);
    // `gone`: the box's memory is already given back (freed on another thread before its rows
    // reached the main thread): its view goes without the box being read or told.
    void boxnotify_free(t_object *box, bool gone = false);
    void boxnotify_rect(t_object *box);                // also schedules the bounds update
    void boxnotify_presentation_rect(t_object *box);   // also schedules the bounds update
    void boxnotify_hidden(t_object *box);              // also schedules the bounds update
    void boxnotify_background(t_object *box);          // also schedules the bounds update
    void boxnotify_zorder(t_object *box);
    void boxnotify_presentation(t_object *box);
    void boxnotify_canhilite(t_object *box);
    void boxnotify_ignoreclick(t_object *box);
    void boxnotify_redraw(t_object *box);
    void boxnotify_redrawcontents(t_object *box);
    void boxnotify_color(t_object *box);
    void boxnotify_annotation(t_object *box);
    void boxnotify_inletoutlet(t_object *box);
    void boxnotify_outline(t_object *box);             // reaches the box without a view too
    void boxnotify_fontchanged(t_object *) {}
    void boxnotify_opaque(t_object *box);
    void boxnotify_useimagebuffer(t_object *box);
    void boxnotify_grabfocus(t_object *box);
    // The box's "getcaptioninfo" answer shown as the one box caption; removing it.
    void boxnotify_showcaption(t_object *box);
    void boxnotify_hidecaption(t_object *box);
    void boxnotify_editonclick(t_object *box);
    void boxnotify_textmargins(t_object *box);
    // "textchanged", "textcolor", "readonly", "wordwrap", "useellipsis", "autoscroll",
    // "wantsreturn", "wantstab": the text field re-reads its settings.
    void boxnotify_textsettings(t_object *box);
    // Cord notifications. Each finds the cord's view by the cord's address and does nothing when
    // this canvas has none, except where noted.
    void linenotify_newobject(t_object *cord);     // makes the view (once); schedules the bounds update
    void linenotify_free(t_object *cord);          // removes the view; schedules the bounds update
    void linenotify_linechanged(t_object *cord);   // also schedules the bounds update
    void linenotify_hidden(t_object *cord);        // also schedules the bounds update
    void linenotify_color(t_object *cord);
    void linenotify_wiretap(t_object *cord);       // "addwiretap", "removewiretap": the badge
    void linenotify_pulsate(t_object *cord);
    void linenotify_watchpoint_gotmessage(t_object *cord);
    void linenotify_nothing(t_object *) {}
    // A view for every cord of the patcher, in the order of the patcher's cord list.
    void populateLines();
    PatchlineComponent *patchlineComponentFromLine(t_object *cord) const;
    const std::vector<PatchlineComponent *> &getPatchlineComponents() const { return lineViews; }
    // Patcher notifications.
    void patchernotify_bgcolor() { repaintCanvas(); }
    void patchernotify_bglocked();
    void patchernotify_rect() {}
    void patchernotify_free() {}
    // View notifications.
    void patcherviewnotify_activate() { repaintCanvas(); }
    void patcherviewnotify_viewspan() { doUpdateBounds(); }
    // The view switched between patching and presentation: the content follows, animated.
    void patcherviewnotify_presentation();
    // Lays the canvas out and brings the content into line with the view's mode, without animation.
    void initBoundsAndVisibility();
    // Brings the visibility, click-taking and (with updateBounds) bounds of every box and cord
    // view, and the layers, into line with the view's mode. Animated: fades and glides over the
    // patcher's "boxanimatetime" (seven times longer with shift held); otherwise fades over the box
    // fade time and no glide. The canvas point at the view's top-left stays there.
    void updateVisibilityOfContent(bool animate, bool updateBounds);
    // How views are faded in and out: the toolkit's component fades unless a test sets its own
    // (null sets them back). A fade of 0 ms is done at once.
    struct Fader {
        void (*fadeIn)(juce::Component *c, int ms);
        void (*fadeOut)(juce::Component *c, int ms);
    };
    static void setFader(const Fader *fader);
    // The box fade time, the preference "patcher_boxfadetime" (ms).
    static int getBoxFadeTime();
    // Repaints the whole canvas; counted (getCanvasRepaints) for tests and benchmarks.
    void repaintCanvas();
    long getCanvasRepaints() const { return canvasRepaints; }
    // Whether the bounds update is waiting to run (tests).
    bool isBoundsUpdatePending() const;

    // ---- selection ----
    SelectedComponentSet &getBoxSelection() { return *boxSelection; }
    SelectedComponentSet &getLineSelection() { return *lineSelection; }
    long getSelectedBoxes(long *count, t_atom **atoms, long leading, long trailing) const
    {
        return boxSelection->getSelectedObjects(count, atoms, leading, trailing);
    }
    long getSelectedLines(long *count, t_atom **atoms) const
    {
        return lineSelection->getSelectedObjects(count, atoms, 0, 0);
    }
    long setSelectedBoxes(long count, t_atom *atoms) { return boxSelection->setSelectedObjects(count, atoms); }
    long setSelectedLines(long count, t_atom *atoms) { return lineSelection->setSelectedObjects(count, atoms); }
    long boxselectcount() const { return boxSelection->getNumSelected(); }
    long lineselectcount() const { return lineSelection->getNumSelected(); }
    // The canvas part of a selection change (type "box" or "patchline"): cord badges and handles
    // follow the cord selection once cord views exist; nothing to do before.
    void notifySelectionChanged(t_symbol *type);
    // The highlight colour of selected box views: the active or inactive preference colour by
    // the view's `active`.
    t_jrgba getBoxSelectionColour() const;
    // The view of the box or cord an atom names in this patcher (a box id, a moniker or the
    // object), or null: nothing found, no view here, or a box outside the presentation shown.
    SelectableComponent *selectableFromAtom(t_atom *a);
    // The box view whose text is being edited, or null. Setting it tells the view's listeners
    // that `editbox` changed; the box view leaves the selection (a box being edited cannot be
    // selected).
    BoxComponent *getEditedBox() const { return editedBox; }
    void setEditedBox(BoxComponent *bc);
    // Tells the view object's listeners that one of its attributes changed ("attr_modified").
    void notifyViewAttribute(t_symbol *name);

    // ---- selection handles and their gestures (PatcherComponent_handles.cpp) ----
    // The boxes in motion as object atoms; the buffer rules of getSelectedObjects, and -1 also
    // when there are boxes but the atom array is null.
    long getCurrentBoxes(long *count, t_atom **atoms) const;
    const std::vector<BoxComponent *> &getBoxesInMotion() const { return boxesInMotion; }
    // Counts the changes of the box views' list and of the rectangles of boxes not in motion
    // (a box view added or removed, a rectangle or presentation notice of a box that is not
    // being moved or sized). What was read of the boxes standing still stays true while it is
    // unchanged: the snapping keeps it for the whole gesture.
    unsigned long getStillBoxesGeneration() const { return stillBoxesGeneration; }
    bool isMovingBoxes() const { return moving; }
    bool isSizingBoxes() const { return sizing; }
    SizingMode getSizingMode() const { return sizingMode; }
    bool areBoundsUpdatesSuspended() const { return boundsUpdatesSuspended; }
    // The patcher's controller, through which every move and size is recorded for undo.
    struct _jpatchercontroller *getController() const;
    // "presentation_rect" in presentation mode, else "patching_rect".
    t_symbol *getRectName() const;
    // Sizing: a size of the given boxes (or of the selection) begins, one transaction for the
    // whole drag ("sizebox" or "sizeboxes"); each step sizes every box in motion by the mouse's
    // offset from the press (dx, dy) for the running handle; the end tells the listeners and
    // closes the transaction.
    void beginSizeSelectedBoxes(bool notify, SizingMode mode);
    void beginSizeBoxes(long count, t_atom *boxes, bool notify, SizingMode mode);
    void sizeBoxes(double dx, double dy);
    void endSizeBoxes();
    // Moving: as sizing, under "Move box" or "Move boxes" (the word given, then "box" or "boxes").
    void beginMoveSelectedBoxes(bool notify);
    void beginMoveBoxes(long count, t_atom *boxes, const char *name, bool notify);
    void moveBoxes(double dx, double dy);
    void endMoveBoxes();
    // The end of either: the start marks go, the transaction ends, bounds updates resume and the
    // boxes are scrolled into view when none of them is in the visible area.
    void finishMoveOrSizeObjects();
    // Keeps the start rectangle's proportions for a handle: the edge handles centre the other
    // dimension on the start rectangle; a corner keeps the opposite corner, the dimension that
    // changed more relative to its start driving (on a tie, the height follows the width). A
    // start rectangle of zero width or height, or a mode outside 0 to 7, changes nothing.
    static void constrainAspectRatio(SizingMode mode, double &left, double &top, double &right, double &bottom,
                                     const t_rect &start);
    // Cord handles: two on every selected cord, rebuilt after each change of the cord selection
    // (once, on the main thread); the one under the mouse is the current handle and stays.
    void createPatchlineHandleComponent(PatchlineComponent *cord);
    void doUpdatePatchlineHandleComponents();
    void freePatchlineHandleComponents();
    void releasePatchlineHandleComponentLine(PatchlineComponent *cord);
    void setPatchlineHandleComponent(PatchlineHandleComponent *handle);
    PatchlineHandleComponent *getCurrentPatchlineHandle() const { return currentCordHandle; }
    // Schedules doUpdatePatchlineHandleComponents.
    void scheduleCordHandleUpdate();
    // A sizing handle held by the mouse goes (its box left the selection mid-drag): the toolkit
    // sends it no release, so the gesture ends here (nothing while the canvas itself is going).
    void handleRemovedDuringGesture();

    // ---- making the view in one go ----
    // While a hold is open (the view's construction), the box span that doUpdateBounds needs is
    // read from the model once and reused, and initBoundsAndVisibility does not read again the
    // rectangles of box views that populate has just laid out, as long as no change of the model
    // has been heard since (modelChanged).
    void beginConstruction();
    void endConstruction();
    // Said for every notification of the patcher, its boxes and cords: what was read may be stale.
    void modelChanged() { ++modelChanges; }
    // The count of changes heard, and whether ZoomTo is laying the box views out (their
    // rectangles read since the last change heard still hold).
    unsigned long getModelChanges() const { return modelChanges; }
    bool isZooming() const { return zooming; }
    // Each zoom's number, and the count of box views that dropped their layers in it.
    unsigned long getZoomGeneration() const { return zoomGeneration; }
    // The factor the current zoom left (the box views keep their layers of that zoom).
    double getZoomLeft() const { return zoomLeft; }
    void noteZoomLayersDropped() { zoomLayersDropped++; }
    // The box's rectangle for this view (jbox_get_rect_for_view, with the view's mode read from
    // its record).
    t_noxerr getBoxRect(t_object *box, t_rect *r) const;
    // The box's method for one of the messages the view sends to every box (zgetfn). While the
    // view is made or freed, each class is asked once for each message.
    method getBoxMethod(t_object *box, t_symbol *selector);

    // ---- listeners ----
    void addPatcherComponentListener(PatcherComponentListener *l);
    void removePatcherComponentListener(PatcherComponentListener *l);
    // The listeners in the order added (told from the last).
    const std::vector<PatcherComponentListener *> &getPatcherComponentListeners() const { return listeners; }

    // ---- state read by the content component ----
    bool isTakingSnapshot() const { return snapshotInProgress; }
    void setTakingSnapshot(bool on) { snapshotInProgress = on; }
    bool isDragAndDropActive() const { return dragAndDropActive; }
    void setDragAndDropActive(bool on);
    // ---- mouse and keyboard (every view is locked; PatcherComponent_input.cpp) ----
    // What lies under the mouse or was pressed: nothing, a box, an inlet or outlet area, a sizing
    // handle, a cord (unlocked), a cord in a locked view.
    enum HitKind { HitNothing = 0, HitBox = 1, HitInletArea = 2, HitOutletArea = 3, HitHandle = 4, HitLine = 5,
                   HitLineLocked = 6 };
    // The gates a box view asks before it sends its object a mouse, key or focus message; true
    // means the object gets it.
    bool mouseDown(const juce::MouseEvent &e, BoxComponent *box, HitKind kind, long index, bool beginEditOnClick);
    bool mouseDrag(const juce::MouseEvent &e, BoxComponent *box);
    bool mouseUp(const juce::MouseEvent &e, BoxComponent *box);
    bool mouseMove(const juce::MouseEvent &e, BoxComponent *box);
    bool mouseEnter(const juce::MouseEvent &e, BoxComponent *box);
    bool mouseExit(const juce::MouseEvent &e, BoxComponent *box);
    bool mouseDoubleClick(const juce::MouseEvent &e, BoxComponent *box);
    bool mouseWheelMove(const juce::MouseEvent &e, float dx, float dy, BoxComponent *box);
    using juce::Component::mouseWheelMove; // over empty area the toolkit's: the viewport scrolls
    bool keyPressed(const juce::KeyPress &key, BoxComponent *box);
    bool focusGained(FocusChangeType type, BoxComponent *box);
    // The same events on empty canvas area, from the content component.
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseMove(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    // Only for a canvas inside a box view of an outer canvas (an embedded view).
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDoubleClick(const juce::MouseEvent &) override {}
    // Keys with the content component focused: the key delegate, then the key objects (only the
    // outermost canvas tells them). True when the key was used.
    bool keyPressedFromContentComponent(const juce::KeyPress &key);
    bool keyStateChangedFromContentComponent(bool isKeyDown);
    // Calls the target's method for the selector with (view, key code, modifiers, character);
    // true when it exists and answers non-zero.
    bool sendKeyMessageToObject(t_object *target, const juce::KeyPress &key, t_symbol *selector);
    // Text editing in boxes, for the view object. beginEditBox (nothing while the message
    // debugger steps, or for a box without a view here) empties both selections, begins the box
    // view's edit and, given a text (UTF-8), enters it. endEditBox ends the edit and answers the
    // view of the box that now stands where the edited one stood (an object box may have been
    // made again), null without an edit. The caret and the highlighted region (start to end, a
    // negative end meaning to the end of the text) go to the edited box; nothing without one.
    void beginEditBox(t_object *box, const char *text);
    SelectableComponent *endEditBox();
    void setEditBoxCaretPosition(int position);
    void setEditBoxHighlightedRegion(int start, int end);
    // The cord view under the mouse (selected ones first, then in the order made), with its
    // segment; null when there is none.
    PatchlineComponent *getPatchLineForMouseEvent(const juce::MouseEvent &e, int *segment);
    // The cord view under a point of the world.
    PatchlineComponent *getPatchLineAt(juce::Point<int> worldPoint, int *segment);
    // A cord view moved, changed size or was shown or hidden: the bounds kept for the lookup are
    // read again at the next one.
    void cordViewsChanged() { cordBoundsKnown = false; }
    // The mouse-near state and its change, told to the listeners.
    void updateMouseNearParameters(HitKind kind, juce::Component *component, long index);
    HitKind getMouseNearKind() const { return nearKind; }
    juce::Component *getMouseNearComponent() const { return nearComponent; }
    bool isMouseDown() const { return mouseIsDown; }
    // The box view that holds an accepted press, or null.
    BoxComponent *getPressHolder() const { return pressHolder; }
    // Whether the key objects' is-down question of a key code is asked of the toolkit (null) or
    // of a test's reader.
    static void setKeyDownReader(bool (*reader)(int keycode));
    static bool isKeyDown(int keycode);
    // The process-wide list of keys down, as the key objects were told (tests).
    static size_t keysDownCount();
    // A key event begins: the shared auto-repeat tracker's answer for it, asked once (a box view
    // that passes the key on to its canvas asked already); endKeyEvent when it is handled.
    static long beginKeyEvent(const juce::KeyPress &key);
    static void endKeyEvent();
    static void clearKeysDown();

    // ---- commands and overlays of a locked view (PatcherComponent_commands.cpp) ----
    // The clipboard commands: the edited box's text editor does the work; without an edited box
    // the focused box view's object is sent "bcut", "bcopy", "bpaste" or "bclear" with the view.
    // The flags change nothing in a locked view; "dup" does nothing at all.
    void menu_cut();
    void menu_copy(bool compressed);
    void menu_paste(bool atMouse);
    void menu_clear();
    void menu_dup() {}
    // Sends "reference" to every selected box; without a selection, the class name of the edited
    // box's text.
    void menu_reference();
    // The box view of this canvas that holds the keyboard focus (or contains what holds it);
    // null when the focus is elsewhere, in another canvas's box included.
    BoxComponent *getFocusedChildBoxComponent() const;
    // The box whose text is being edited in this canvas (or none). At most one box per window is
    // edited: the outermost canvas remembers which canvas has one and makes it give it up first.
    void setCurrentEditBox(BoxComponent *bc);
    // The canvas that has a box in text editing, as remembered here (outermost canvases only).
    PatcherComponent *getEditHolder() const { return editHolder.getComponent(); }
    // The palette's target mark at a canvas point, and its removal.
    void showTarget(int x, int y);
    void hideTarget();
    PaletteTargetComponent *getPaletteTarget() const { return paletteTarget.get(); }
    // The veil over the whole canvas while its user interface is disabled.
    void setPatcherDisabled(bool disabled);
    PatcherComponentDisableScreen *getDisableScreen() const { return disableScreen.get(); }
    // Starts a kept tinge's fade (null: nothing).
    void fadeTinge(TingeComponent *t);
    // Drops the cached images of the box views that buffer their painting; run when the canvas
    // stops showing.
    void freeCachedImages();
    void visibilityChanged() override;
    // The colours of "assistance_textcolor" and "assistance_bgcolor".
    juce::Colour getAssistanceTextColor() const;
    juce::Colour getAssistanceBackgroundColor() const;

    void paint(juce::Graphics &g) override;
    void paintOverChildren(juce::Graphics &) override {}
    void resized() override;
    void lookAndFeelChanged() override;
    bool keyPressed(const juce::KeyPress &) override { return false; }
    bool keyStateChanged(bool) override { return false; }
    void focusGained(FocusChangeType) override;

    // ---- drops (jdrag_recipient.cpp) ----
    // File drags become the view's "isinterestedinfiledrag", "dragenter", "dragmove", "dragexit"
    // and "dropfiles" (then "dragexit"), each with one symbol atom per file and the point in
    // pixels of this component.
    bool isInterestedInFileDrag(const juce::StringArray &files) override;
    void fileDragEnter(const juce::StringArray &files, int x, int y) override;
    void fileDragMove(const juce::StringArray &files, int x, int y) override;
    void fileDragExit(const juce::StringArray &files) override;
    void filesDropped(const juce::StringArray &files, int x, int y) override;
    // Looks up the view's method for the selector and calls it with (x, y, count, atoms); 1 when
    // it answered non-null.
    long sendPatcherviewFileDragMessage(t_symbol *selector, const juce::StringArray &files, int x, int y);
    // Items go to the patcher with the view; a drop sends the drag "setglobalcoords" with its
    // screen point and the patcher "dragdrop" at the canvas point truncated toward zero.
    t_object *getDragReceiver() override;
    t_object *getDragReference() override;
    using DragRecipient::itemDropped;
    void itemDropped(const juce::String &description, juce::Component *source, int x, int y) override;

private:
    // The box that follows a box in the patcher's order, or null.
    using NextBox = std::function<struct _jbox *(struct _jbox *)>;
    // The box a box view is placed behind: the next box in the order for a background box when
    // that one is a background box too, the next foreground box for a foreground box.
    static struct _jbox *neighbourInOrder(struct _jbox *box, const NextBox &next);
    // A box view placed behind the neighbour; its bounds from the rectangle given (read for this
    // view since the last change heard) or read now.
    void newBoxComponent(t_object *box, struct _jbox *neighbour, const t_rect *rect = nullptr);
    void placeBoxComponent(BoxComponent *bc, t_object *box, struct _jbox *neighbour);
    // Shows or hides a view through the fader.
    static void fadeIn(juce::Component *c, int ms);
    static void fadeOut(juce::Component *c, int ms);
    // A handle move or size in progress ends (the release, or a switch of the view's mode): the
    // open transaction ends, then a running size and a running move.
    void endHandleGesture();
    // The press and drag gates' handle steps (PatcherComponent_handles.cpp).
    bool pressHandle(BoxComponent *box, HitKind kind, long index);
    void dragHandle(const juce::MouseEvent &e);
    // Component properties holding the start of a gesture on a box view.
    void markStart(BoxComponent *bc, const t_rect &r);
    void clearStart(BoxComponent *bc);
    // The boxes in motion as atoms, in order; the selected boxes as atoms.
    std::vector<t_atom> motionAtoms() const;
    std::vector<t_atom> selectedBoxAtoms() const;
    // Records the boxes' rectangles for undo and puts their views in motion, marked with their
    // start (from the last box to the first).
    void putInMotion(long count, t_atom *boxes);
    // Tells every listener, from the last to the first.
    void tellListeners(const std::function<void(PatcherComponentListener *)> &fn);
    // Takes a box view out of both tables and the selection and deletes it.
    void removeBoxComponent(BoxComponent *bc, bool gone);
    // The steps of the "ignoreclick" and "hidden" notifications on a box view at hand.
    void applyIgnoreClick(BoxComponent *bc, t_object *box);
    void applyHidden(BoxComponent *bc, t_object *box);
    t_rect boxSpan();
    // The span of the boxes shown, read through the box views (false when they do not stand for
    // every box of the patcher).
    bool viewedBoxesSpan(t_rect &span) const;
    // The span of the selected boxes for this view; false with none selected.
    bool selectedBoxSpan(t_rect &span) const;
    // While the view is made: the boxes in the patcher's order with their rectangles for the view,
    // read in one walk of the list and kept as long as no change is heard; the span and the box
    // views both take them from here.
    struct HeldBox {
        struct _jbox *box;
        t_rect rect;
        bool hasRect;
        bool spanned;    // shown in the view: neither hidden nor left out of a presentation
        bool background; // on the background layer
    };
    bool readHeldBoxes();

    t_object *patcher;
    t_object *view;
    std::unique_ptr<ZoomController> zoomController;
    PatcherViewport *viewport = nullptr;
    PatcherContentComponent *content = nullptr;
    PatcherWorldComponent *world = nullptr;
    PatcherLayerComponent *layers[LayerCount] = {};
    // The box views by box; its entries come from a pool of the canvas's own (one allocation for
    // many entries instead of one for each box view).
    std::pmr::unsynchronized_pool_resource boxTableMemory;
    std::pmr::unordered_map<t_object *, BoxComponent *> boxTable{&boxTableMemory};
    std::vector<BoxComponent *> boxViews;
    // The box of each box view, in the same order (read where the views themselves are not needed).
    std::vector<t_object *> viewedBoxes;
    // The cord views, in the order they were made, and by cord.
    std::vector<PatchlineComponent *> lineViews;
    std::unordered_map<t_object *, PatchlineComponent *> lineTable;
    std::vector<PatcherComponentListener *> listeners;
    std::unique_ptr<SelectedComponentSet> boxSelection;
    std::unique_ptr<SelectedComponentSet> lineSelection;
    BoxComponent *editedBox = nullptr;
    long canvasRepaints = 0;
    struct _qelem *boundsUpdate = nullptr;
    // The construction hold: the notifications counted, the span read at a count, and the count
    // at which populate laid out every box view.
    int constructionDepth = 0;
    unsigned long modelChanges = 0;
    bool spanKnown = false;
    unsigned long spanAt = 0;
    t_rect heldSpan = {0., 0., 0., 0.};
    std::vector<HeldBox> heldBoxes;
    bool boxesKnown = false;
    unsigned long boxesAt = 0;
    bool populated = false;
    // The box methods looked up while the view is made or freed (classes do not change meanwhile).
    struct KnownMethod {
        struct _noxclass *cls;
        t_symbol *selector;
        method fn;
    };
    std::vector<KnownMethod> knownMethods;
    bool freeingViews = false;
    bool boundsUpdatePending = false;
    unsigned long populatedAt = 0;
    bool snapshotInProgress = false;
    bool dragAndDropActive = false;
    TingeComponent *currentTinge = nullptr;
    bool spanPresentation = false;
    bool zooming = false;
    unsigned long zoomGeneration = 0;
    size_t zoomLayersDropped = 0;
    double zoomLeft = 1.;
    // A box or cord view leaves: the mouse-near state forgets it, a press it holds is released.
    void forgetInputComponent(juce::Component *c);
    // Ends the text editing of this canvas's edited box, and of the outermost canvas's one.
    void endEditingUnder();
    // The mouse-near state, the press state.
    HitKind nearKind = HitNothing;
    juce::Component *nearComponent = nullptr;
    long nearIndex = 0;
    bool mouseIsDown = false;
    bool pressedWhileLocked = false;
    HitKind pressKind = HitNothing;
    long pressIndex = 0;
    juce::Point<int> pressPoint, lastMousePoint; // world pixels
    BoxComponent *pressHolder = nullptr;
    // The bounds of the visible cord views in the order made (world pixels), read when the
    // lookup needs them after a change: one pass over a packed array instead of over the views.
    struct CordBounds {
        juce::Rectangle<int> bounds;
        PatchlineComponent *view;
    };
    std::vector<CordBounds> cordBounds;
    bool cordBoundsKnown = false;
    // A grid over the cords' bounds, made with them: each cell lists, in ascending order, the
    // indices into cordBounds of the cords whose bounds touch it, so a lookup tries only the cords
    // near its point. A cord covering too many cells is listed once among the wide ones instead.
    void buildCordGrid();
    std::vector<std::vector<int>> cordCells;
    std::vector<int> wideCords, cordCandidates;
    juce::Rectangle<int> cordGridArea;
    int cordCellSize = 64, cordCols = 0, cordRows = 0;
    // The canvas that has a box in text editing (kept on the outermost canvas).
    juce::Component::SafePointer<PatcherComponent> editHolder;
    std::unique_ptr<PaletteTargetComponent> paletteTarget;
    std::unique_ptr<PatcherComponentDisableScreen> disableScreen;
    // Handle gestures: the box views in motion, what runs, the transaction, the press on a handle.
    std::vector<BoxComponent *> boxesInMotion;
    unsigned long stillBoxesGeneration = 0;
    // A box's rectangle or presentation changed: counted unless the box is in motion.
    void boxGeometryChanged(t_object *box);
    // One step of a handle gesture changes each box in motion twice (the step, then the snapping
    // correction); the views of those boxes (and their handles) follow once, at the end of the
    // step, from the rectangles the model then holds. Nothing in the step reads a view's bounds.
    // A rectangle notice of a box in motion during a step is kept here (the view, and whether it
    // was the presentation rectangle) and replayed by endMotionStep.
    bool inMotionStep = false;
    std::vector<std::pair<BoxComponent *, bool>> motionStepNotices;
    void beginMotionStep() { inMotionStep = true; }
    void endMotionStep();
    bool deferredToMotionStep(BoxComponent *bc, bool presentation);
    bool moving = false;
    bool sizing = false;
    bool transactionOpen = false;
    bool firstMoveStep = false;
    SizingMode sizingMode = SizingNone;
    bool boundsUpdatesSuspended = false;
    bool handlePress = false; // the press came from a box's sizing handle
    PatchlineHandleComponent *currentCordHandle = nullptr;
    struct _qelem *cordHandleUpdate = nullptr;
};

#endif
