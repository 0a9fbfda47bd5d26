// Fuzz target: the outside input of the embedded views. First a device of the Stage host: a
// patcher view made with the window class "stagewind" (no host window, so nothing goes on the
// desktop) gets "devicerects" of 0 to 15 values (a count byte, then per value a kind byte and four
// bytes: an integer, a float of those bits, or a symbol), is shown, moved, converted through, and
// hidden (odd counts) or freed while shown (even counts). Then a bpatcher in module mode with 0 to 39 inlets and outlets (two bytes), an offset
// (two bytes) and the inlet states (16 bytes) is shown in a parent view and its component
// painted. Nothing may crash, leak or hang.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/console_prequeue.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/model/jbpatcher.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/BPatcherComponent.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/stagewind.h"
#include "jpatcherlib/ui/textfield.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

void device(nox_fuzz::Reader &in)
{
    t_jpatcher *p = nox_test_patcher_new();
    if (!p)
        return;
    t_atom va[2];
    atom_setobj(va, p);
    atom_setsym(va + 1, S("stagewind"));
    auto *view = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 2, va));
    if (view) {
        t_object *w = static_cast<t_object *>(object_method(view, S("getholder")));
        t_atom v[16];
        const int n = in.byte() % 16;
        for (int i = 0; i < n; i++) {
            const uint8_t kind = in.byte();
            const uint32_t bits = in.word();
            if (kind % 3 == 0) {
                atom_setlong(v + i, static_cast<int32_t>(bits));
            } else if (kind % 3 == 1) {
                float f = 0.f;
                std::memcpy(&f, &bits, sizeof f);
                atom_setfloat(v + i, f);
            } else {
                atom_setsym(v + i, S("x"));
            }
        }
        object_attr_setvalueof(w, S("devicerects"), n, v);
        object_method(view, S("vis"));
        object_attr_setvalueof(w, S("devicerects"), n, v);
        t_rect r = {0., 0., 0., 0.};
        object_method(w, S("getrect"), &r);
        object_method(w, S("setrect"), &r);
        using ToScreen = void *(*)(t_object *, double, double, long *, long *);
        if (auto fn = reinterpret_cast<ToScreen>(object_method_direct_getmethod(w, S("canvastoscreen")))) {
            long sx = 0, sy = 0;
            fn(w, r.x * 1e6, -r.height, &sx, &sy);
        }
        object_method(view, S("vis")); // shown again: re-attached
        if (n % 2)
            object_method(view, S("invis"));
        object_free(view); // an even count frees the view while its device shows it
    }
    object_free(p);
}

std::string ports(const char *cls, int n, int y)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += R"(,{"box":{"id":")" + std::string(cls) + std::to_string(i) + R"(","noxclass":")" + cls +
             R"(","patching_rect":[)" + std::to_string(10 + 25 * i) + "," + std::to_string(y) + ",20,20]}}";
    return s;
}

void module(nox_fuzz::Reader &in)
{
    const int inlets = in.byte() % 40, outlets = in.byte() % 40;
    const int ox = static_cast<int8_t>(in.byte()) * 8, oy = static_cast<int8_t>(in.byte()) * 8;
    std::string inner = R"({"box":{"id":"t","noxclass":"testuibox","patching_rect":[30,30,20,20]}})" +
                        ports("inlet", inlets, 10) + ports("outlet", outlets, 200);
    const std::string json = R"({"patcher":{"boxes":[{"box":{"id":"bp","varname":"bp","noxclass":"bpatcher",)"
                             R"("embed":1,"modulemode":1,"patching_rect":[10,10,300,120],"offset":[)" +
                             std::to_string(ox) + "," + std::to_string(oy) + R"(],"patcher":{"boxes":[)" + inner +
                             "]}}}]}}";
    t_jpatcher *p = nox_test_patcher_fromjson(json.c_str());
    if (!p)
        return;
    auto *b = reinterpret_cast<t_jbpatcher *>(jpatcher_getnamedbox(p, S("bp")));
    t_atom va[2];
    atom_setobj(va, p);
    atom_setsym(va + 1, _sym_nothing);
    auto *view = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 2, va));
    if (view && b) {
        for (unsigned char &s : b->j_module.inletstate)
            s = in.byte() % 4;
        PatcherComponent *c = reinterpret_cast<t_patcherview *>(view)->canvas;
        c->setBounds(0, 0, 400, 200);
        if (BoxComponent *bc = c->boxComponentFromBox(&b->j_box.b_ob))
            if (juce::Component *bp = bc->getContainedComponent()) {
                juce::Image image(juce::Image::ARGB, 400, 200, true);
                juce::Graphics g(image);
                bp->paintEntireComponent(g, true);
            }
    }
    if (view)
        object_free(view);
    object_free(p);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    nox_test_box_classes_init();
    textfield_initclass();
    jbox_layer_images_init();
    jbox_painters_init();
    patcherview_initclass();
    stagewind_initclass();
    jinlet_initclass();
    joutlet_initclass();
    jbpatcher_initclass();
    BPatcherComponent::installHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    nox_fuzz::Reader in{data, size};
    device(in);
    module(in);
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
