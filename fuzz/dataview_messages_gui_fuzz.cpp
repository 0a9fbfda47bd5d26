// Fuzz target: messages from a patcher to the two sample table boxes ("fcb" and "jdatatest"),
// each shown by its table component in a stand-in view. The input is a list of messages:
// one byte picks the box and the selector (one of the boxes' own or a made-up name), one byte the
// number of atoms, then each atom's type byte and value (a 32-bit integer, a float from 32 bits,
// or a symbol among column names, made-up names and empty). After each message the component
// is asked to paint a row, a cell and the empty area.
// Checked: an fcb message naming a cell outside the grid (setcell, a list of two or three) changes
// no cell and sends nothing out; nothing crashes, leaks or reads out of bounds.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/connection.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/shell/console_prequeue.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/DataViewSamples.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "fuzz/fuzz_toolkit.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

struct Receiver {
    t_object ob;
};
long s_received = 0;
void *receiver_anything(Receiver *, t_symbol *, long, t_atom *)
{
    s_received++;
    return nullptr;
}
t_object *receiver_new()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("dvfuzzreceiver", nullptr, nullptr, sizeof(Receiver), nullptr, 0);
        class_addmethod(k, M(receiver_anything), "list", atomtype_gimme, 0);
        class_addmethod(k, M(receiver_anything), "anything", atomtype_gimme, 0);
        class_register(_sym_nobox, k);
        return k;
    }();
    return static_cast<t_object *>(object_alloc(c));
}

const char *const kFcb[] = {"addrow", "addcolumn", "setcell", "list", "setscroll", "deleterow", "deletecolumn",
                            "bang", "int", "float", "nosuch"};
const char *const kTest[] = {"addcolumn", "addrow", "deletecolumn", "setcolumnvisible", "setcolumndraggable",
                             "setcolumnsortable", "setcolumnhideable", "setcolumnwidth", "setcolumnresizable",
                             "colname", "editcell", "scrollstuff", "setscroll", "bang", "list", "nosuch"};
const char *const kSymbols[] = {"one", "two", "three", "four", "five", "c 0", "c 9", "col 6", "x", "", "oof!"};

void check(bool ok)
{
    if (!ok)
        abort();
}

// A stand-in patcher view keeping the component a box hands it (a real view's canvas is covered
// by the screen tests; here the messages are what is fuzzed).
struct FuzzView {
    t_object ob;
    juce::Component *contained;
};
void *fuzzview_setcontained(FuzzView *v, t_object *, juce::Component *c)
{
    v->contained = c;
    return nullptr;
}
t_noxclass *s_viewclass = nullptr;
t_jpatcher *s_patcher = nullptr;

std::vector<std::string> texts(t_jdataview *dv)
{
    std::vector<std::string> out;
    if (!dv)
        return out;
    for (long c = 0; c < jdataview_getnumcolumns(dv); c++)
        for (long r = 1; r <= jdataview_getnumrows(dv); r++) {
            char buf[64] = "";
            jdataview_getcelltext(dv, jcolumn_getname(jdataview_getnthcolumn(dv, c)), reinterpret_cast<void *>(r),
                                  buf, sizeof buf);
            out.push_back(buf);
        }
    return out;
}

void paint_some(DataViewComponent *c)
{
    if (!c || !c->getListBox())
        return;
    juce::Image image(juce::Image::ARGB, 64, 32, true);
    juce::Graphics g(image);
    void *section = c->getSectionAtIndex(0);
    c->paintSectionRowBackground(g, section, 0, 64, 18, false);
    c->paintSectionRowBackground(g, section, 1, 64, 18, true);
    const int id = c->getColumnIdOfIndex(0, 1);
    if (id)
        c->paintSectionCell(g, section, 0, id, 64, 18, false);
    c->paintBackground(g, 0, 0, 64, 32);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_fuzz_open_toolkit();
    nox_test_boot_patcher();
    jdataview_initclass();
    jdatatest_initclass();
    DataViewComponent::installFactory();
    s_viewclass = class_new("dvfuzzview", nullptr, nullptr, sizeof(FuzzView), nullptr, 0);
    class_addmethod(s_viewclass, M(fuzzview_setcontained), "setcontainedcomponent", atomtype_private, 0);
    class_register(_sym_nobox, s_viewclass);
    s_patcher = nox_test_patcher_new();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    nox_fuzz::Reader in{data, size};
    t_jpatcher *p = s_patcher;
    if (!p)
        return 0;
    t_object *fcb = newobject_sprintf(&p->p_ob, "@noxclass fcb @patching_rect 10 10 200 200");
    t_object *test = newobject_sprintf(&p->p_ob, "@noxclass jdatatest @patching_rect 220 10 320 240");
    t_object *receiver = receiver_new();
    if (fcb)
        outlet_add(outlet_nth(fcb, 0), receiver);
    FuzzView *views[2] = {nullptr, nullptr};
    DataViewComponent *comps[2] = {nullptr, nullptr};
    t_object *boxes[2] = {fcb, test};
    for (int i = 0; i < 2; i++) {
        if (!boxes[i])
            continue;
        views[i] = static_cast<FuzzView *>(object_alloc(s_viewclass));
        views[i]->contained = nullptr;
        object_method(boxes[i], gensym("newpatcherview"), views[i]);
        comps[i] = dynamic_cast<DataViewComponent *>(views[i]->contained);
        if (comps[i])
            comps[i]->setBounds(0, 0, 300, 200);
    }
    nox_test_run_low();
    const bool view = comps[0] && comps[1];
    int messages = 0;
    while (in.more() && messages++ < 64 && view && fcb && test) {
        const uint8_t pick = in.byte();
        const bool toFcb = (pick & 0x80) == 0;
        const char *selector = toFcb ? kFcb[(pick & 0x7f) % (sizeof kFcb / sizeof *kFcb)]
                                     : kTest[(pick & 0x7f) % (sizeof kTest / sizeof *kTest)];
        const int argc = in.byte() % 8;
        t_atom argv[8];
        for (int i = 0; i < argc; i++) {
            const uint8_t type = in.byte();
            switch (type % 3) {
            case 0:
                atom_setlong(argv + i, static_cast<int32_t>(in.word()) >> (type >> 3));
                break;
            case 1: {
                const uint32_t bits = in.word();
                float f;
                memcpy(&f, &bits, sizeof f);
                atom_setfloat(argv + i, f);
                break;
            }
            default:
                atom_setsym(argv + i, gensym(kSymbols[(type >> 2) % (sizeof kSymbols / sizeof *kSymbols)]));
                break;
            }
        }
        t_object *target = toFcb ? fcb : test;
        t_jdataview *dv = comps[toFcb ? 0 : 1]->getDataView();
        // Growth is bounded so that an input stays fast.
        if (dv && (jdataview_getnumrows(dv) > 40 || jdataview_getnumcolumns(dv) > 40) &&
            (!strcmp(selector, "addrow") || !strcmp(selector, "addcolumn")))
            continue;
        const bool cellMessage = toFcb && (!strcmp(selector, "setcell") || !strcmp(selector, "list"));
        bool outside = false;
        if (cellMessage && dv && argc >= 2 && atom_gettype(argv) != atomtype_sym &&
            atom_gettype(argv + 1) != atomtype_sym) {
            const t_atom_long r = atom_getlong(argv), c = atom_getlong(argv + 1);
            outside = r < 0 || c < 0 || r >= jdataview_getnumrows(dv) || c >= jdataview_getnumcolumns(dv);
        }
        const std::vector<std::string> before = outside ? texts(dv) : std::vector<std::string>();
        const long sent = s_received;
        object_method_typed(target, gensym(selector), argc, argv, nullptr);
        if (outside) {
            check(texts(dv) == before);
            check(s_received == sent);
        }
        paint_some(comps[toFcb ? 0 : 1]);
        console_prequeue_drain(nullptr, nullptr);
    }
    nox_test_run_low();
    for (int i = 0; i < 2; i++) {
        if (!views[i])
            continue;
        object_method(boxes[i], gensym("freepatcherview"), views[i]);
        delete views[i]->contained;
        object_free(views[i]);
    }
    if (fcb)
        object_free(fcb);
    if (test)
        object_free(test);
    object_free(receiver);
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
