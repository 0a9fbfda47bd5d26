// The drop target base, the box view's item drop and the canvas's file and item drops.
#include "jpatcherlib/ui/jdrag_recipient.h"

#include <cmath>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/shell/jclue.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/jdrag_internal.h"
#include "system/event_state.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

using DragMessageFn = void *(*)(t_object *receiver, t_object *drag, t_object *view, void *source, double x, double y);

} // namespace

// Picks the text from the action count alone: none gives an empty text, three or more give the
// menu note, and otherwise it is the menu text of action 0, or of action 1 when there are exactly
// two and `option` is set. With one action and option held it stays on action 0.
juce::String jdrag_hinttext(t_object *drag, bool option)
{
    const long n = jdrag_actioncount(drag);
    if (n <= 0)
        return {};
    if (n >= 3)
        return juce::String::fromUTF8(str_tr("Multiple actions possible, menu will appear when item dropped"));
    return juce::String::fromUTF8(jdrag_menutext(drag, n == 2 && option ? 1 : 0).c_str());
}

// ---- DragRecipient ----

t_object *DragRecipient::getDrag(const juce::String &description)
{
    // Read every time, like the reference: a box view whose box is gone answers null and then
    // does nothing, instead of sending to the memory of the box it was made for.
    receiverObject = getDragReceiver();
    viewObject = getDragReference();
    // Without a receiver, no drag is looked up even if the description names a live one, so every
    // caller then does nothing. The view is still recorded.
    if (!receiverObject)
        return nullptr;
    return jdrag_fromstring(description.toRawUTF8());
}

// Answers from the receiver stored by the last getDrag, so it is empty before any drag has been
// read.
const char *DragRecipient::getDragReceiverName()
{
    if (!receiverObject)
        return "";
    if (jpatcher_is_patcher(receiverObject))
        return "patcher";
    return object_classname(receiverObject)->name;
}

void DragRecipient::sendDragMessage(const char *selector, t_object *drag, juce::Component *source, double x, double y)
{
    // The selector is looked up on the receiver each time, so a receiver without that method gets
    // nothing. The method is called directly so that x and y travel as doubles. Callers reach this
    // only after getDrag returned a drag, which needs a non-null receiver.
    if (method m = zgetfn(receiverObject, S(selector)))
        reinterpret_cast<DragMessageFn>(m)(receiverObject, drag, viewObject, source, x, y);
}

bool DragRecipient::isInterestedInDragSource(const juce::String &description, juce::Component *)
{
    t_object *drag = getDrag(description);
    if (!drag || !zgetfn(receiverObject, S("acceptsdrag")))
        return false;
    // The actions are emptied before asking, so that only those that "acceptsdrag" adds now count.
    // Without this, a repeated query would add its actions again on top of the earlier ones.
    jdrag_clearactions(drag);
    // Any non-null answer means interested.
    return object_method(receiverObject, S("acceptsdrag"), drag, viewObject) != nullptr;
}

void DragRecipient::itemDragEnter(const juce::String &description, juce::Component *source, int x, int y)
{
    if (t_object *drag = getDrag(description))
        sendDragMessage("dragenter", drag, source, x, y);
}

void DragRecipient::itemDragMove(const juce::String &description, juce::Component *source, int x, int y)
{
    t_object *drag = getDrag(description);
    // When the receiver's "acceptsdrag" added no action, the drag gets neither "dragmove" nor a
    // hint.
    if (!drag || jdrag_actioncount(drag) == 0)
        return;
    sendDragMessage("dragmove", drag, source, x, y);
    // Checked again after the message: the receiver's code runs in between, and the items are read
    // only while the drag is still live.
    if (!jdrag_islive(drag))
        return;
    // Only the first item's role names the drag. With no role, over a patcher, the headline reads
    // "Drag item to patcher".
    t_symbol *role = jdrag_itemdragrole(drag, 0);
    const juce::String headline = juce::String::formatted("Drag %s to %s", role ? role->name : "item",
                                                          getDragReceiverName());
    // The option key is read on each move, so pressing or releasing it during a two-action drag
    // switches the hint between the two actions.
    jclue_writetext(0, headline.toRawUTF8(), jdrag_hinttext(drag, OptionKeyDown() != 0).toRawUTF8());
}

void DragRecipient::itemDragExit(const juce::String &description, juce::Component *source)
{
    if (t_object *drag = getDrag(description)) {
        // An exit has no point, so 0, 0 is passed.
        sendDragMessage("dragexit", drag, source, 0., 0.);
        jclue_writetext(0, "", "");
    }
}

void DragRecipient::itemDropped(const juce::String &description, juce::Component *source, int x, int y)
{
    t_object *drag = getDrag(description);
    if (!drag)
        return;
    // Set only through setRecipientComponent, which the box view does before each drop. Without it
    // the drag's global point is left as it was.
    if (juce::Component *c = recipientComponent.getComponent()) {
        const auto screen = c->localPointToGlobal(juce::Point<int>(x, y));
        jdrag_setglobalcoords(drag, screen.x, screen.y);
    }
    sendDragMessage("dragdrop", drag, source, x, y);
}

bool DragRecipient::isInterestedInDragSource(const SourceDetails &d)
{
    return isInterestedInDragSource(d.description.toString(), d.sourceComponent.get());
}

void DragRecipient::itemDragEnter(const SourceDetails &d)
{
    // localPosition is relative to this target component.
    itemDragEnter(d.description.toString(), d.sourceComponent.get(), d.localPosition.x, d.localPosition.y);
}

void DragRecipient::itemDragMove(const SourceDetails &d)
{
    itemDragMove(d.description.toString(), d.sourceComponent.get(), d.localPosition.x, d.localPosition.y);
}

void DragRecipient::itemDragExit(const SourceDetails &d)
{
    itemDragExit(d.description.toString(), d.sourceComponent.get());
}

void DragRecipient::itemDropped(const SourceDetails &d)
{
    itemDropped(d.description.toString(), d.sourceComponent.get(), d.localPosition.x, d.localPosition.y);
}

// ---- the box view ----

t_object *BoxComponent::getDragReceiver() { return boxGone ? nullptr : boxObject; }

t_object *BoxComponent::getDragReference() { return view(); }

const char *BoxComponent::getDragReceiverName()
{
    // Names the box's object class rather than the box. It is empty once the box is gone.
    t_object *o = boxGone ? nullptr : jbox_get_object(boxObject);
    return o ? object_classname(o)->name : "";
}

void BoxComponent::itemDragEnter(const juce::String &description, juce::Component *source, int x, int y)
{
    // The messages go to code that may delete this view, so it repaints only if it still exists.
    juce::Component::SafePointer<BoxComponent> self(this);
    DragRecipient::itemDragEnter(description, source, x, y);
    if (self)
        repaint();
}

void BoxComponent::itemDragExit(const juce::String &description, juce::Component *source)
{
    juce::Component::SafePointer<BoxComponent> self(this);
    DragRecipient::itemDragExit(description, source);
    if (self)
        repaint();
}

void BoxComponent::itemDropped(const juce::String &description, juce::Component *source, int x, int y)
{
    juce::Component::SafePointer<BoxComponent> self(this);
    // The box view names itself, so that the base converts the drop point to the screen through
    // this component.
    setRecipientComponent(this);
    DragRecipient::itemDropped(description, source, x, y);
    if (self)
        repaint();
}

// ---- the canvas ----

t_object *PatcherComponent::getDragReceiver() { return patcher; }

t_object *PatcherComponent::getDragReference() { return view; }

// Returns 1 only when the view has the method and it answered non-null. The atom array is made for
// this one call and freed after it. When every name is left out, the method still gets the call,
// with count 0 and null atoms.
long PatcherComponent::sendPatcherviewFileDragMessage(t_symbol *selector, const juce::StringArray &files, int x, int y)
{
    using FileDragFn = void *(*)(t_object *view, double x, double y, long count, t_atom *atoms);
    method m = view ? zgetfn(view, selector) : nullptr;
    if (!m)
        return 0;
    // One symbol atom per named file, in the list's order. A name from another program that is
    // empty or longer than any path names no file: it is left out (a long one with an error).
    std::vector<juce::String> names;
    for (const juce::String &f : files) {
        if (f.isEmpty())
            continue;
        // The limit counts UTF-8 bytes, not characters.
        if (f.getNumBytesAsUTF8() >= MAX_PATH_CHARS) {
            object_error(view, "file name too long (%d bytes), left out", static_cast<int>(f.getNumBytesAsUTF8()));
            continue;
        }
        names.push_back(f);
    }
    t_atom *atoms = nullptr;
    if (!names.empty()) {
        atoms = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(names.size() * sizeof(t_atom))));
        // If the allocation fails, no message is sent and 0 is returned.
        if (!atoms)
            return 0;
        for (size_t i = 0; i < names.size(); i++)
            atom_setsym(atoms + i, gensym(names[i].toRawUTF8()));
    }
    void *answer = reinterpret_cast<FileDragFn>(m)(view, static_cast<double>(x), static_cast<double>(y),
                                                    static_cast<long>(names.size()), atoms);
    if (atoms)
        sysmem_freeptr(atoms);
    return answer != nullptr;
}

bool PatcherComponent::isInterestedInFileDrag(const juce::StringArray &files)
{
    // The toolkit gives no point here, so the current mouse position relative to this component is
    // used.
    const auto p = getMouseXYRelative();
    return sendPatcherviewFileDragMessage(S("isinterestedinfiledrag"), files, p.x, p.y) != 0;
}

void PatcherComponent::fileDragEnter(const juce::StringArray &files, int x, int y)
{
    sendPatcherviewFileDragMessage(S("dragenter"), files, x, y);
}

void PatcherComponent::fileDragMove(const juce::StringArray &files, int x, int y)
{
    sendPatcherviewFileDragMessage(S("dragmove"), files, x, y);
}

void PatcherComponent::fileDragExit(const juce::StringArray &files)
{
    // The exit call has no point either, so the mouse position is read here too.
    const auto p = getMouseXYRelative();
    sendPatcherviewFileDragMessage(S("dragexit"), files, p.x, p.y);
}

void PatcherComponent::filesDropped(const juce::StringArray &files, int x, int y)
{
    juce::Component::SafePointer<PatcherComponent> self(this);
    sendPatcherviewFileDragMessage(S("dropfiles"), files, x, y);
    // After the drop, an exit is sent so the view can end its hover state. This is skipped when
    // the drop deleted this component.
    if (self)
        fileDragExit(files);
}

void PatcherComponent::itemDropped(const juce::String &description, juce::Component *source, int x, int y)
{
    // The screen point is taken from the component point before it is converted to the canvas.
    const auto screen = localPointToGlobal(juce::Point<int>(x, y));
    double cx = 0., cy = 0.;
    // The canvas point is cut toward zero for the base, e.g. 12.7 gives 12 and -3.4 gives -3. The
    // global point is set here from the component point because the point passed on below is in
    // canvas coordinates.
    componentPositionToCanvas(this, x, y, cx, cy);
    if (t_object *drag = getDrag(description))
        object_method(drag, S("setglobalcoords"), reinterpret_cast<void *>(static_cast<t_ptr_int>(screen.x)),
                      reinterpret_cast<void *>(static_cast<t_ptr_int>(screen.y)));
    DragRecipient::itemDropped(description, source, static_cast<int>(std::trunc(cx)), static_cast<int>(std::trunc(cy)));
}
