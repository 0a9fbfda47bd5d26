// The hover side of a box view (see BoxComponent.h): the one caption bubble shared by all box
// views and the box's annotation in the clue window. Texts come from patcher files, so they are
// cut on a character boundary where they are invalid UTF-8 or too long. Main thread.
#include <cstring>
#include <memory>
#include <string>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jclue.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/ToolbarCaptionComponent.h"

namespace {

// The caption on screen and the request it was shown for (screen rectangle before a width or
// height of 0 was replaced by the box view's, and the text as cut).
struct CaptionState {
    std::unique_ptr<ToolbarCaptionComponent> bubble;
    juce::Rectangle<int> request;
    std::string text;
};

CaptionState &caption_state()
{
    static CaptionState state;
    return state;
}

// The longest clue headline written: one line of the clue window.
constexpr size_t kHeadlineBytes = 255;

} // namespace

ToolbarCaptionComponent *BoxComponent::getCaption() { return caption_state().bubble.get(); }

void BoxComponent::hideCaption() { caption_state().bubble.reset(); }

void BoxComponent::showCaption(const char *text, int x, int y, int width, int height)
{
    CaptionState &state = caption_state();
    const juce::Point<int> origin = getScreenPosition();
    const juce::Rectangle<int> request(origin.x + x, origin.y + y, width, height);
    const std::string cut = ToolbarCaptionComponent::cutText(text, 127);
    if (state.bubble && state.request == request && state.text == cut)
        return;
    state.bubble.reset();
    const auto *patcher = boxGone ? nullptr : reinterpret_cast<t_jpatcher *>(jbox_get_patcher(box()));
    state.bubble = std::make_unique<ToolbarCaptionComponent>(juce::String::fromUTF8(cut.c_str()), true,
                                                             patcher && patcher->p_statusbarvisible);
    state.request = request;
    state.text = cut;
    state.bubble->showBelowGlobalRect(request.getX(), request.getY(), width ? width : getWidth(),
                                      height ? height : getHeight());
}

void BoxComponent::showAnnotation()
{
    annotationShown = true;
    if (boxGone)
        return;
    const char *annotation = jbox_get_annotation(boxObject);
    if (!annotation || !*annotation)
        return; // the class's reference page would give the headline; it has none to give
    t_object *object = jbox_get_object(boxObject);
    if (!object)
        object = boxObject;
    static t_symbol *const annotationName = gensym("annotation_name");
    std::string headline;
    long usertext = 1;
    t_symbol *named = object_attr_get(object, annotationName) ? object_attr_getsym(object, annotationName) : nullptr;
    t_symbol *varname = jbox_get_varname(box());
    if (named && named->name[0]) {
        headline = named->name;
        usertext = object_attr_attr_getlong(object, annotationName, gensym("invisible")) ? 0 : 1;
    } else if (!varname || !varname->name[0]) {
        t_symbol *description = jbox_getdescription(box());
        headline = description ? description->name : "";
    } else {
        headline = std::string(object_classname(object)->name) + " (" + varname->name + ")";
    }
    jclue_writetext(usertext, ToolbarCaptionComponent::cutText(headline.c_str(), kHeadlineBytes).c_str(),
                    ToolbarCaptionComponent::cutText(annotation, std::strlen(annotation)).c_str());
}

void BoxComponent::clearAnnotation()
{
    annotationShown = false;
    jclue_clear();
}
