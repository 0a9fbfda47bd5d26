// Fuzz target: texts that claim to describe a drag, and file names from other programs dropped on
// a canvas. The first byte makes and frees drags (a few stay alive between inputs, so stale
// descriptions of freed ones are about); the whole input is then read as a description (through
// jdrag_fromstring and the canvas's drop-target operations), every freed drag's description is
// tried again, and the input split at newlines is the file list of a file drag over the canvas
// and of its drop. A text that names no live drag must give no drag; an empty name gives no atom.
// Nothing may crash, leak or read out of bounds.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/console_prequeue.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/jdrag_internal.h"
#include "jpatcherlib/ui/patcherview.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// The view's owner: takes every file drag and reads every name it is given.
struct Owner {
    t_object ob;
};
void *owner_filedrag(Owner *, t_object *, double, double, long count, t_atom *av)
{
    for (long i = 0; i < count; i++) {
        t_symbol *s = atom_getsym(av + i);
        if (!s || !s->name[0])
            abort(); // an empty name must give no atom
        (void)strlen(s->name);
    }
    return reinterpret_cast<void *>(1);
}

t_object *s_patcher = nullptr;
t_object *s_view = nullptr;
std::vector<t_object *> s_drags;           // live drags made by this target
std::vector<std::string> s_stale;          // descriptions of drags freed
constexpr size_t kMaxDrags = 6, kMaxStale = 64;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    patcherview_initclass();
    jdrag_initclass();
    t_noxclass *c = class_new("fuzzdragowner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
    for (const char *sel : {"isinterestedinfiledrag", "dragenter", "dragmove", "dragexit", "dropfiles"})
        class_addmethod(c, M(owner_filedrag), sel, atomtype_private, 0);
    class_register(_sym_nobox, c);
    s_patcher = &nox_test_patcher_new()->p_ob;
    t_atom a[2];
    atom_setobj(a, s_patcher);
    atom_setobj(a + 1, static_cast<t_object *>(object_alloc(c)));
    s_view = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 2, a));
    if (s_view)
        reinterpret_cast<t_patcherview *>(s_view)->canvas->setBounds(0, 0, 300, 200);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!s_view)
        return 0;
    PatcherComponent *canvas = reinterpret_cast<t_patcherview *>(s_view)->canvas;
    nox_fuzz::Reader in{data, size};
    const uint8_t op = in.byte();
    // Bits 0-1: drags to make; bit 2: free the oldest; bit 3: free all.
    for (int i = 0; i < (op & 3) && s_drags.size() < kMaxDrags; i++)
        s_drags.push_back(jdrag_new());
    if ((op & 4) && !s_drags.empty()) {
        if (s_stale.size() < kMaxStale)
            s_stale.push_back(jdrag_tostring(s_drags.front()));
        object_free(s_drags.front());
        s_drags.erase(s_drags.begin());
    }
    if (op & 8) {
        for (t_object *d : s_drags) {
            if (s_stale.size() < kMaxStale)
                s_stale.push_back(jdrag_tostring(d));
            object_free(d);
        }
        s_drags.clear();
    }
    // The whole input as a description.
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (t_object *d = jdrag_fromstring(text.c_str())) {
        bool known = false;
        for (t_object *live : s_drags)
            known = known || live == d;
        if (!known && !jdrag_islive(d))
            abort(); // a text gave a drag that is not alive
    }
    for (const std::string &s : s_stale)
        if (jdrag_fromstring(s.c_str()))
            abort(); // a freed drag's description named a drag
    const juce::String description = juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
    if (canvas->isInterestedInDragSource(description, nullptr)) {
        canvas->itemDragEnter(description, nullptr, 5, 5);
        canvas->itemDragMove(description, nullptr, 6, 6);
        canvas->itemDropped(description, nullptr, 6, 6);
    } else {
        canvas->itemDragExit(description, nullptr);
    }
    // The rest, split at newlines, as file names.
    juce::StringArray names;
    in.lines([&](const char *start, size_t length) {
        names.add(juce::String::fromUTF8(start, static_cast<int>(length)));
    });
    if (canvas->isInterestedInFileDrag(names)) {
        canvas->fileDragEnter(names, 3, 4);
        canvas->fileDragMove(names, 5, 6);
        canvas->filesDropped(names, 5, 6);
    }
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
