// Fuzz target: the file names a drag brings onto a box view. The first byte chooses what the box
// answers to "candropfiles" (bit 0) and the drop point; the rest, split at newlines, are the names,
// read as UTF-8 by the toolkit (invalid sequences included), and one very long name made by
// repeating the input. The box view asks its box, hovers, takes the drop and builds the name list
// alone as well. Nothing may crash, leak or read out of bounds.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/console_prequeue.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

struct DropBox {
    t_jbox box;
    long answer;
    long names; // the names the drop carried, summed
};

DropBox *s_box = nullptr;

void *dropbox_new(t_symbol *s, long argc, t_atom *argv)
{
    t_noxclass *c = class_findbyname(_sym_box, s);
    auto *x = c ? static_cast<DropBox *>(object_alloc(c)) : nullptr;
    if (!x)
        return nullptr;
    if (jbox_new(&x->box, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.b_firstin = &x->box.b_ob;
    attr_dictionary_process(x, reinterpret_cast<t_dictionary *>(object_dictionaryarg(argc, argv)));
    jbox_ready(&x->box);
    return x;
}
void dropbox_free(DropBox *x) { jbox_free(&x->box); }
// Reads every name, as an object receiving the list would.
long read_names(long count, t_atom *av)
{
    long bytes = 0;
    for (long i = 0; i < count; i++)
        if (t_symbol *s = atom_getsym(av + i))
            bytes += static_cast<long>(strlen(s->name));
    return bytes;
}
void *dropbox_candropfiles(DropBox *x, t_object *, long count, t_atom *av)
{
    read_names(count, av);
    return reinterpret_cast<void *>(x->answer);
}
void *dropbox_dropfiles(DropBox *x, t_object *, long count, t_atom *av, long, long)
{
    x->names += read_names(count, av);
    return nullptr;
}
void *dropbox_nothing(DropBox *) { return nullptr; }

void dropbox_initclass()
{
    t_noxclass *c = class_new("fuzzdropbox", M(dropbox_new), M(dropbox_free), sizeof(DropBox), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_addmethod(c, M(dropbox_candropfiles), "candropfiles", atomtype_private, 0);
    class_addmethod(c, M(dropbox_dropfiles), "dropfiles", atomtype_private, 0);
    for (const char *sel : {"filedragenter", "filedragmove", "filedragexit"})
        class_addmethod(c, M(dropbox_nothing), sel, atomtype_private, 0);
    class_register(_sym_box, c);
}

t_jpatcher *s_patcher = nullptr;
t_object *s_view = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    patcherview_initclass();
    dropbox_initclass();
    // One patcher, view and box for the whole run: the drop is what is fuzzed.
    s_patcher = nox_test_patcher_new();
    s_box = reinterpret_cast<DropBox *>(
        newobject_sprintf(&s_patcher->p_ob, "@noxclass fuzzdropbox @patching_rect 10 10 80 40"));
    t_atom a;
    atom_setobj(&a, s_patcher);
    s_view = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 1, &a));
    if (s_view)
        reinterpret_cast<t_patcherview *>(s_view)->canvas->setBounds(0, 0, 200, 200);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!s_view || !s_box)
        return 0;
    BoxComponent *bc = reinterpret_cast<t_patcherview *>(s_view)->canvas->boxComponentFromBox(&s_box->box.b_ob);
    if (!bc)
        return 0;
    nox_fuzz::Reader in{data, size};
    const uint8_t first = in.byte();
    s_box->answer = first & 1;
    const int x = first >> 4, y = (first >> 1) & 7;
    juce::StringArray names;
    in.lines([&](const char *start, size_t length) {
        names.add(juce::String::fromUTF8(start, static_cast<int>(length)));
    });
    if (first & 0x80) {
        std::string longname;
        while (longname.size() < 70000 && in.n > 0)
            longname.append(reinterpret_cast<const char *>(in.p), in.n);
        names.add(juce::String::fromUTF8(longname.data(), static_cast<int>(longname.size())));
    }
    long count = 0;
    t_atom *av = nullptr;
    BoxComponent::makeFilenameList(names, &count, &av);
    if (av)
        sysmem_freeptr(av);
    if (bc->isInterestedInFileDrag(names)) {
        bc->fileDragEnter(names, x, y);
        bc->fileDragMove(names, x + 1, y + 1);
        bc->filesDropped(names, x, y);
    } else {
        bc->fileDragExit(names);
    }
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
