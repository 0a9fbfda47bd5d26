// Fuzz target: a patcher read from a patcher dictionary, shown by a patcher view without holder and
// painted headless into a 256 x 256 picture. The first byte chooses the zoom, from 0.01 to 16 on a
// logarithmic scale; the rest is the dictionary's JSON text (boxes of the test classes, the cord
// test box among them, and cords). The boxes and cords are laid out and painted, every cord view
// is hit tested at its middle and has its badge and message animation run (the first one's dot is
// left holding when the view goes), the view is switched
// to presentation and back, and painted again after a zoom change; view and patcher are freed.
// Nothing may crash, leak or hang.
#include <stdint.h>
#include <stddef.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/console_prequeue.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/jpatchline_painter.h"
#include "jpatcherlib/ui/PatchlineComponent.h"
#include "jpatcherlib/ui/PatchlineMessageAnimation.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/textfield.h"
#include "jpatcherlib/model/jpatchline.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

void paint(PatcherComponent *c)
{
    juce::Image image(juce::Image::ARGB, 256, 256, true);
    juce::Graphics g(image);
    c->paintEntireComponent(g, true);
}

uint32_t s_now = 0;
uint32_t fuzz_clock() { return s_now; }

// Every cord view: hit at its middle, its badge brought up to date, its dot run through a hold and
// released to its end.
void exercise_cords(PatcherComponent *c)
{
    const std::vector<PatchlineComponent *> views = c->getPatchlineComponents();
    for (PatchlineComponent *lc : views) {
        int segment = 0;
        lc->hitTest(lc->getWidth() / 2, lc->getHeight() / 2, &segment);
        lc->updateBadge();
        auto *cord = reinterpret_cast<t_jpatchline *>(lc->getObject());
        jpatchline_pulsate(cord, 1);
        if (PatchlineMessageAnimation *a = lc->getMessageAnimation()) {
            s_now += 300;
            a->timerCallback();
        }
        jpatchline_pulsate(cord, 0);
        juce::Component::SafePointer<PatchlineMessageAnimation> a(lc->getMessageAnimation());
        for (int i = 0; i < 3 && a; i++) {
            s_now += 150;
            a->timerCallback();
        }
    }
    // The first cord's dot left holding: it goes with the view.
    if (!views.empty()) {
        jpatchline_pulsate(reinterpret_cast<t_jpatchline *>(views.front()->getObject()), 1);
        if (PatchlineMessageAnimation *a = views.front()->getMessageAnimation()) {
            s_now += 300;
            a->timerCallback();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    nox_test_cord_classes_init();
    PatchlineMessageAnimation::setClock(fuzz_clock);
    textfield_initclass();
    jgraphics_init();
    jbox_layer_images_init();
    jbox_painters_init();
    jpatchline_painter_init();
    patcherview_initclass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    nox_fuzz::Reader in{data, size};
    const double zoom = 0.01 * std::pow(1600., in.byte() / 255.);
    t_jsonreader *r = jsonreader_new();
    t_atom a;
    atom_setobj(&a, nullptr);
    t_noxerr err = jsonreader_parse_len(r, reinterpret_cast<const char *>(in.p), static_cast<t_atom_long>(in.n), &a);
    object_free(r);
    t_object *o = err == NOX_ERR_NONE && atom_gettype(&a) == atomtype_obj ? static_cast<t_object *>(atom_getobj(&a)) : nullptr;
    if (o && object_classname(o) == _sym_dictionary) {
        t_atom arg;
        atom_setobj(&arg, o);
        auto *p = static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 1, &arg));
        if (p) {
            t_atom va[2];
            atom_setobj(va, p);
            atom_setsym(va + 1, _sym_nothing);
            auto *view = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 2, va));
            if (view) {
                PatcherComponent *c = reinterpret_cast<t_patcherview *>(view)->canvas;
                c->setBounds(0, 0, 256, 256);
                paint(c);
                exercise_cords(c);
                object_attr_setlong(view, gensym("presentation"), 1);
                paint(c);
                object_attr_setlong(view, gensym("presentation"), 0);
                c->ZoomTo(zoom);
                paint(c);
                object_free(view);
            }
            object_free(p);
        }
    }
    if (o)
        object_free(o);
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
