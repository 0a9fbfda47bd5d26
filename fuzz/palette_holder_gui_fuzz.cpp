// Fuzz target: a palette holder over a patcher of three boxes (no display: the holder window never
// goes on the desktop), driven by a script read from the input. Each step takes a byte: scripted
// answers of the palette object (integers, symbols, the boxes, a foreign object, null), keys,
// mouse moves, presses, drags, releases and double clicks at points of the layer, "vis" and
// "invis", resizing the patcher component, painting the layer and clicking the prototype button.
// The answers are whatever the bytes say, so every handler meets answers of the wrong type.
// Nothing may crash, leak or hang.
#include <stdint.h>
#include <stddef.h>
#include <stdlib.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/JPatcherHolderComponent.h"
#include "jpatcherlib/ui/PatcherClickScreen.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PrototypeButtonComponent.h"
#include "jpatcherlib/ui/jpatcherholder.h"
#include "jpatcherlib/ui/patcherview.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Casts any function to a method through a plain function pointer type, so handlers of differing
// signatures can be registered with class_addmethod.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Each message here is answered by palette_ask from the answers slot of the same index.
const char *const kMessages[] = {"trackaction", "clickaction", "doubleclickaction", "keyaction",
                                 "caption",     "specialcount", "specialclick"};
constexpr int kCount = sizeof kMessages / sizeof kMessages[0];

// The palette object the holder is given; answers holds one scripted reply per message in
// kMessages, and step kind 0 rewrites them.
struct Palette {
    t_object ob;
    t_atom answers[kCount];
};

t_noxclass *s_palette = nullptr;
t_noxclass *s_target = nullptr;

// Finds the selector in kMessages and copies the stored answer into rv, whatever its type; a
// selector not in the list answers the integer 0. It always reports no error, so the caller alone
// must cope with answers of the wrong kind.
t_noxerr palette_ask(Palette *x, t_symbol *s, long, t_atom *, t_atom *rv)
{
    atom_setlong(rv, 0);
    for (int i = 0; i < kCount; i++)
        if (s == gensym(kMessages[i]))
            *rv = x->answers[i];
    return NOX_ERR_NONE;
}

// Registered for "invisaction" and "showtarget", so both messages are found and do nothing.
void *nothing(void *) { return nullptr; }

// Must run before the first input, because every input allocates its palette and target from
// s_palette and s_target.
void init_classes()
{
    s_palette = class_new("fuzzpalette", nullptr, nullptr, sizeof(Palette), nullptr, 0);
    for (const char *m : kMessages)
        class_addmethod(s_palette, M(palette_ask), m, atomtype_gimmeback, 0);
    class_addmethod(s_palette, M(nothing), "invisaction", atomtype_private, 0);
    class_register(_sym_nobox, s_palette);
    s_target = class_new("fuzztarget", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(s_target, M(nothing), "showtarget", atomtype_private, 0);
    class_register(_sym_nobox, s_target);
}

// The event's position and mouse-down position are both at; the left button counts as held only
// when down is true.
juce::MouseEvent event(juce::Component *c, juce::Point<float> at, bool down, int clicks, bool dragged)
{
    const juce::ModifierKeys mods(down ? juce::ModifierKeys::leftButtonModifier : 0);
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                            juce::MouseInputSource::defaultPressure, 0.f, 0.f, 0.f, 0.f, c, c, now, at, now, clicks,
                            dragged);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // With DISPLAY unset before boot, the holder is built without reaching a display.
    unsetenv("DISPLAY");
    nox_test_boot_patcher();
    patcherview_initclass();
    jpatcherholder_initclass();
    init_classes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Larger inputs are skipped; with at most 200 steps, later bytes would go unused anyway.
    if (size > 2048)
        return 0;
    nox_fuzz::Reader in{data, size};
    t_jpatcher *p = nox_test_patcher_new();
    if (!p)
        return 0;
    t_object *boxes[3];
    const char *const rects[] = {"20 20 40 20", "80 20 40 20", "20 60 100 20"};
    for (int i = 0; i < 3; i++)
        boxes[i] = newobject_sprintf(&p->p_ob, "@noxclass testuibox @patching_rect %s", rects[i]);
    auto *palette = static_cast<Palette *>(object_alloc(s_palette));
    auto *target = static_cast<t_object *>(object_alloc(s_target));
    // Every answer starts as the integer 0 on each input, the same as palette_ask's default.
    for (t_atom &a : palette->answers)
        atom_setlong(&a, 0);
    // The view gets the patcher, the holder class name, the target and the palette; the step loop
    // runs only if the view, the holder, the window and the click layer all exist.
    t_atom av[4];
    atom_setobj(av, p);
    atom_setsym(av + 1, gensym("jpatcherholder"));
    atom_setobj(av + 2, target);
    atom_setobj(av + 3, palette);
    auto *view = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 4, av));
    auto *holder = view ? reinterpret_cast<t_jpatcherholder *>(reinterpret_cast<t_patcherview *>(view)->holder) : nullptr;
    JPatcherHolderComponent *w = holder ? holder->window : nullptr;
    PatcherClickScreen *layer = w ? w->getClickScreen() : nullptr;
    t_symbol *const symbols[] = {gensym("__track__"), gensym("caption"), gensym(""), _sym_nothing};
    // Each step reads an op byte and two coordinate bytes, each minus 20, so points from -20 to
    // 235 are reached, e.g. bytes 10 and 250 give (-10, 230).
    for (int steps = 0; layer && in.more() && steps < 200; steps++) {
        const uint8_t op = in.byte();
        const juce::Point<float> at(static_cast<float>(in.byte()) - 20.f, static_cast<float>(in.byte()) - 20.f);
        switch (op % 12) {
        case 0: { // an answer
            // The next byte mod 7 picks the slot; v's low two bits pick the kind and v/4 the
            // value. E.g. v = 0 gives the integer -32, v = 9 the empty symbol, v = 14 the target
            // ((14/4) % 5 = 3), and v = 255 the float 15.875.
            t_atom &a = palette->answers[in.byte() % kCount];
            const uint8_t v = in.byte();
            switch (v % 4) {
            case 0: atom_setlong(&a, static_cast<long>(v / 4) - 32); break;
            case 1: atom_setsym(&a, symbols[(v / 4) % 4]); break;
            case 2: atom_setobj(&a, (v / 4) % 5 < 3 ? boxes[(v / 4) % 5] : ((v / 4) % 5 == 3 ? target : nullptr)); break;
            default: atom_setfloat(&a, (static_cast<double>(v) - 128.) / 8.); break;
            }
            break;
        }
        // An odd byte gives tab and consumes no more; an even one is followed by a byte that picks
        // the letter.
        case 1: layer->keyPressed(juce::KeyPress(in.byte() & 1 ? juce::KeyPress::tabKey : 'a' + in.byte() % 26)); break;
        case 2: layer->mouseMove(event(layer, at, false, 0, false)); break;
        case 3: layer->mouseDown(event(layer, at, true, 1, false)); break;
        case 4: layer->mouseDrag(event(layer, at, true, 1, true)); break;
        case 5: layer->mouseUp(event(layer, at, false, 1, false)); break;
        case 6: layer->mouseDoubleClick(event(layer, at, true, 2, false)); break;
        case 7: object_method(view, gensym("vis")); break;
        case 8: object_method(view, gensym("invis")); break;
        case 9:
            // Adding 40 keeps each side between 20 and 275.
            if (PatcherComponent *pc = layer->getPatcherComponent())
                pc->setSize(static_cast<int>(at.x) + 40, static_cast<int>(at.y) + 40);
            break;
        case 10: {
            // Paints into a cleared 200 by 150 image, so nothing is drawn on screen.
            juce::Image image(juce::Image::ARGB, 200, 150, true);
            juce::Graphics g(image);
            layer->paintEntireComponent(g, true);
            break;
        }
        default:
            // A press and release at (1, 1), only when the layer has a prototype button.
            if (PrototypeButtonComponent *b = layer->getPrototypeButton()) {
                b->mouseDown(event(b, {1.f, 1.f}, true, 1, false));
                b->mouseUp(event(b, {1.f, 1.f}, false, 1, false));
            }
            break;
        }
    }
    // The view is freed before the patcher, palette and target it was made with.
    if (view)
        object_free(view);
    object_free(p);
    object_free(palette);
    object_free(target);
    return 0;
}
