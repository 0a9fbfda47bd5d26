// Fuzz target: text typed and pasted into boxes being edited. The first byte chooses the box (an
// object box or a test text box), whether the rest is pasted repeated up to 100,000 bytes, whether
// it is also typed key by key (the text box's key filter freeing the box at the first key, when
// asked), entered by "insertboxtext" and undone; the second where the caret
// and the highlighted region go first. The rest is pasted as clipboard bytes are (invalid UTF-8 and
// NUL included). Then the edit is committed. Nothing may crash or leak, and the box's text
// afterwards must be valid UTF-8.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/console_prequeue.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/TextfieldComponent.h"
#include "jpatcherlib/ui/TextfieldTextEditor.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/tests/textfield_edit_box.h"
#include "jpatcherlib/ui/textfield.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

std::string text_of(t_object *box)
{
    char *text = nullptr;
    long size = 0;
    if (t_object *tf = box ? jbox_get_textfield(reinterpret_cast<t_jbox *>(box)) : nullptr)
        object_method(tf, gensym("gettextptr"), &text, &size);
    return text ? text : "";
}

void check_utf8(const std::string &s)
{
    if (!juce::CharPointer_UTF8::isValidString(s.c_str(), static_cast<int>(s.size())))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    jgraphics_init();
    textfield_initclass();
    nox_test_box_classes_init();
    patcherview_initclass();
    tfedit::initclass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    nox_fuzz::Reader in{data, size};
    const uint8_t first = in.byte();
    const uint8_t where = in.byte();
    const std::string bytes(reinterpret_cast<const char *>(in.p), in.n);
    t_jpatcher *p = nox_test_patcher_new();
    if (!p)
        return 0;
    t_object *box = nullptr;
    if (first & 1) {
        t_dictionary *d = dictionary_fromtext("@patching_rect 20 20 80 22");
        dictionary_appendsym(d, gensym("noxclass"), gensym("newobj"));
        dictionary_appendstring(d, gensym("text"), "pack 1 2");
        box = newobject_fromdictionary(&p->p_ob, d);
        object_free(d);
    } else {
        box = reinterpret_cast<t_object *>(tfedit::make(p, "@patching_rect 20 20 80 22", "text"));
    }
    t_atom a;
    atom_setobj(&a, p);
    auto *view = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("patcherview"), 1, &a));
    if (view && box) {
        PatcherComponent *canvas = reinterpret_cast<t_patcherview *>(view)->canvas;
        canvas->setBounds(0, 0, 400, 300);
        object_method(view, gensym("begineditbox"), box);
        BoxComponent *bc = canvas->boxComponentFromBox(box);
        TextfieldTextEditor *e = bc && bc->getTextfieldComponent() ? bc->getTextfieldComponent()->getEditor() : nullptr;
        if (e) {
            object_method(view, gensym("seteditboxcaretposition"), reinterpret_cast<void *>(static_cast<t_ptr_int>(where & 7)));
            if (where & 8)
                object_method(view, gensym("seteditboxhighlightedregion"), reinterpret_cast<void *>(static_cast<t_ptr_int>(where >> 4)),
                              reinterpret_cast<void *>(static_cast<t_ptr_int>((where & 0x40) ? -1 : 3)));
            std::string text = bytes;
            if (first & 4)
                while (!text.empty() && text.size() < 100000)
                    text += text;
            e->pasteBytes(text.data(), text.size(), true);
            const juce::String pasted = TextfieldTextEditor::textFromOutside(bytes.data(), bytes.size());
            // Keys go into the text of the plain paste only: the toolkit's editor lays its whole
            // text out again for every key, which for 100,000 characters of short lines is the
            // toolkit's cost, not this code's.
            // The text box's key filter may free the box (and its view) at the first key.
            tfedit::record().keyfilterFrees = (first & 0x21) == 0x20;
            if ((first & 2) && !(first & 4))
                for (int i = 0; i < pasted.length() && i < 64; i++) {
                    const juce::juce_wchar c = pasted[i];
                    e->keyPressed(juce::KeyPress(static_cast<int>(c), juce::ModifierKeys(), c));
                    if (!canvas->getEditedBox())
                        break;
                }
            // The typing may have ended the edit (return, tab) and with it replaced the box.
            if ((first & 16) && canvas->getEditedBox())
                object_method(view, gensym("insertboxtext"), canvas->getEditedBox()->getObject(),
                              const_cast<char *>(bytes.c_str()));
            if ((first & 8) && canvas->getEditedBox())
                canvas->getEditedBox()->menu_undo();
        }
        tfedit::record().keyfilterFrees = false;
        auto *now = static_cast<BoxComponent *>(object_method(view, gensym("endeditbox")));
        check_utf8(text_of(now ? now->getObject() : nullptr));
    }
    if (view)
        object_free(view);
    object_free(p);
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
