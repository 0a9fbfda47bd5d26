#include "jpatcherlib/components/popup.h"

#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/PopupComponent.h"
#include "jpatcherlib/components/viewcomponent.h"

namespace {

// The handle: a safe pointer to the bubble it owns (empty once the bubble has deleted itself),
// and the box and view the bubble was made for.
struct Popper {
    juce::Component::SafePointer<PopupComponent> bubble;
    t_object *box = nullptr;
    t_object *view = nullptr;

    ~Popper() { delete bubble.getComponent(); }
};

} // namespace

void *popup_new(void) { return new Popper; }

void popup_show(void *handle, t_object *box, t_object *view, const char *text)
{
    auto *p = static_cast<Popper *>(handle);
    if (!p)
        return;
    // A bubble made for another box or view would point at the wrong place: it goes, and the
    // text gets a bubble of its own box.
    if (p->bubble && (p->box != box || p->view != view))
        delete p->bubble.getComponent();
    if (!p->bubble && view) {
        if (view_component(view, "patchercomponent", nullptr)) {
            p->bubble = new PopupComponent(box ? view_component(view, "boxcomponent", box) : nullptr);
            p->box = box;
            p->view = view;
        }
    }
    if (PopupComponent *b = p->bubble.getComponent())
        b->show(juce::String::fromUTF8(text ? text : ""));
}

void popup_free(void *handle) { delete static_cast<Popper *>(handle); }
