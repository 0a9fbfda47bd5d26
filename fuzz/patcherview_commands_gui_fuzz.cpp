// Fuzz target: a patcher view's commands, pictures and overlays driven by a byte script. A patcher
// of up to eight boxes (the first byte says how many, each placed by four more bytes) is shown by a
// view without holder; each following byte picks an operation and its arguments from the next bytes:
// the six clipboard commands and their enablers, "triggerreference", a selection, the view's picture
// of a rectangle at a zoom, a box's picture, an export at a resolution into a scratch file, the
// palette target (shown, stepped, hidden), the disable screen, "dragactive", tinges (kept or not)
// and their fading, a zoom change and an edited box. Nothing may crash, leak or hang; the view and
// the patcher are freed at the end.
#include <stdint.h>
#include <stddef.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/console_prequeue.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PaletteTargetComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/TingeComponent.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/patcherview_commands.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

const char *const kCommands[] = {"cut", "copy", "copycompressed", "paste", "clr", "dup", "contextualpaste", "nosuch"};
std::string s_exportfile;

double coord(nox_fuzz::Reader &in) { return static_cast<double>(static_cast<int8_t>(in.byte())) * 4.; }

template <typename F> F fn_of(t_object *o, const char *name)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(zgetfn(o, gensym(name))));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    jgraphics_init();
    jbox_layer_images_init();
    jbox_painters_init();
    patcherview_initclass();
    s_exportfile = "/tmp/nox-pvcmd-fuzz-" + std::to_string(static_cast<long>(getpid())) + ".png";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    nox_fuzz::Reader in{data, size};
    t_jpatcher *p = nox_test_patcher_new();
    if (!p)
        return 0;
    std::vector<t_object *> boxes;
    const int nboxes = in.byte() % 9;
    for (int i = 0; i < nboxes; ++i) {
        char text[160];
        std::snprintf(text, sizeof text, "@testflags 65536 @patching_rect %g %g %d %d", coord(in), coord(in),
                      in.byte() % 120 + 1, in.byte() % 90 + 1);
        if (t_jbox *b = nox_test_box_new(p, "testuiboxflags", text))
            boxes.push_back(&b->b_ob);
    }
    t_atom va[2];
    atom_setobj(va, p);
    atom_setsym(va + 1, _sym_nothing);
    auto *view = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 2, va));
    if (!view) {
        object_free(p);
        return 0;
    }
    PatcherComponent *c = reinterpret_cast<t_patcherview *>(view)->canvas;
    c->setBounds(0, 0, 200, 160);
    std::vector<TingeComponent *> kept; // tinges handed out; "fadetinge" must ignore stale ones
    for (int steps = 0; in.more() && steps < 64; ++steps) {
        const uint8_t op = in.byte();
        t_object *box = boxes.empty() ? nullptr : boxes[in.byte() % boxes.size()];
        switch (op % 14) {
        case 0:
            patcherview_command(view, gensym(kCommands[in.byte() % 8]), 0, nullptr, nullptr);
            break;
        case 1:
            patcherview_updatecommand(view, gensym(kCommands[in.byte() % 8]), nullptr);
            break;
        case 2:
            object_method(view, gensym("triggerreference"));
            break;
        case 3: {
            t_atom a;
            atom_setobj(&a, box);
            object_attr_setvalueof(view, gensym("selectedboxes"), box ? 1 : 0, &a);
            break;
        }
        case 4: {
            const t_rect r = {coord(in), coord(in), coord(in), coord(in)};
            const double zoom = 0.25 * (in.byte() % 16);
            if (t_jsurface *s = patcherview_dogetimage(view, &r, zoom))
                jgraphics_surface_destroy(s);
            break;
        }
        case 5: {
            const t_rect r = {0., 0., coord(in), coord(in)};
            if (t_jsurface *s = patcherview_getboximage(view, box, &r))
                jgraphics_surface_destroy(s);
            break;
        }
        case 6: {
            const long dpi = static_cast<long>(in.byte()) - 20;
            patcherview_doexportimage(view, gensym(s_exportfile.c_str()), dpi, coord(in), coord(in), coord(in),
                                      coord(in));
            break;
        }
        case 7:
            if (in.byte() & 1) {
                c->showTarget(static_cast<int>(coord(in)), static_cast<int>(coord(in)));
                if (PaletteTargetComponent *t = c->getPaletteTarget())
                    for (int i = in.byte() % 8; i > 0; --i)
                        t->step();
            } else {
                c->hideTarget();
            }
            break;
        case 8:
            fn_of<void *(*)(t_object *, long)>(view, "disableui")(view, in.byte() & 1);
            break;
        case 9:
            fn_of<void *(*)(t_object *, long)>(view, "dragactive")(view, in.byte() % 3);
            break;
        case 10: {
            std::vector<t_atom> named;
            for (int i = in.byte() % 4; i > 0 && !boxes.empty(); --i) {
                t_atom a;
                atom_setobj(&a, boxes[in.byte() % boxes.size()]);
                named.push_back(a);
            }
            const long keep = in.byte() & 1;
            auto *t = static_cast<TingeComponent *>(
                fn_of<void *(*)(t_object *, long, t_atom *, t_atom *, long, long, long)>(view, "tinge")(
                    view, static_cast<long>(named.size()), named.data(), nullptr, 0, 0, keep));
            if (t)
                kept.push_back(t);
            break;
        }
        case 11:
            if (!kept.empty())
                object_method(view, gensym("fadetinge"), kept[in.byte() % kept.size()]);
            break;
        case 12:
            c->ZoomTo(0.25 + 0.25 * (in.byte() % 12));
            break;
        case 13:
            if (BoxComponent *bc = box ? c->boxComponentFromBox(box) : nullptr)
                c->setCurrentEditBox((in.byte() & 1) ? bc : nullptr);
            break;
        }
    }
    c->setCurrentEditBox(nullptr);
    object_free(view);
    object_free(p);
    std::remove(s_exportfile.c_str());
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
