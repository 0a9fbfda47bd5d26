// What a canvas tells the objects that follow its mouse and its box moves and sizes. Every
// operation does nothing by default; a listener overrides those it cares about. The canvas keeps
// its listeners in the order they were added and always tells them from the last to the first;
// when the canvas goes it tells each one freeingPatcherComponent, where a listener that belongs to
// the canvas deletes itself. Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHER_COMPONENT_LISTENER_H
#define NOX_JPATCHERLIB_UI_PATCHER_COMPONENT_LISTENER_H

namespace juce {
class Component;
}
class PatcherComponent;

class PatcherComponentListener {
public:
    virtual void freeingPatcherComponent(PatcherComponent *) {}
    virtual void mouseEnterOutletArea(PatcherComponent *) {}
    virtual void mouseExitOutletArea(PatcherComponent *) {}
    virtual void mouseEnterInletArea(PatcherComponent *) {}
    virtual void mouseExitInletArea(PatcherComponent *) {}
    virtual void mouseConnectBegin(PatcherComponent *) {}
    virtual void mouseConnectEnd(PatcherComponent *) {}
    virtual void mouseEnterBox(PatcherComponent *) {}
    virtual void mouseExitBox(PatcherComponent *) {}
    virtual void mouseMoveOverBox(PatcherComponent *) {}
    virtual void mouseDownOverBox(PatcherComponent *) {}
    virtual void mouseDragOnBox(PatcherComponent *) {}
    virtual void mouseUpOverBox(PatcherComponent *) {}
    virtual void mouseEnterLine(PatcherComponent *) {}
    virtual void mouseMoveOverLine(PatcherComponent *) {}
    virtual void mouseDownOverLine(PatcherComponent *) {}
    virtual void mouseUpOverLine(PatcherComponent *) {}
    virtual void mouseExitLine(PatcherComponent *) {}
    virtual void mouseEnterLineLocked(PatcherComponent *) {}
    virtual void mouseExitLineLocked(PatcherComponent *) {}
    virtual void moveBoxBegin(PatcherComponent *, bool) {}
    virtual void movedBox(PatcherComponent *) {}
    virtual void moveBoxEnd(PatcherComponent *) {}
    virtual void sizeBoxBegin(PatcherComponent *, bool) {}
    virtual void sizedBox(PatcherComponent *) {}
    virtual void sizeBoxEnd(PatcherComponent *) {}
    virtual void freeingLine(PatcherComponent *, juce::Component *) {}
    virtual ~PatcherComponentListener() = default;
};

#endif
