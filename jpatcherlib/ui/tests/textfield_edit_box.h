// The text box the text-editing tests, the fuzz target and the benchmark type into: class
// "tfeditbox", a box with a text field whose class answers "settext" (recorded, with what the
// symbol "textfield_inserted" held meanwhile, then stored in its field), "enter", "keyfilter"
// (answering or deleting the box, as the record says), "textchangedfrommenu" and
// "mousedownonchar". Everything it hears goes into one record, emptied by reset().
#ifndef NOX_JPATCHERLIB_UI_TESTS_TEXTFIELD_EDIT_BOX_H
#define NOX_JPATCHERLIB_UI_TESTS_TEXTFIELD_EDIT_BOX_H

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"

namespace tfedit {

struct Record {
    std::vector<std::string> events;     // "settext <text>", "enter <text>", "menu", "char <i> <c> <word>"
    std::vector<std::u32string> inserted; // what "textfield_inserted" showed during each "settext"
    long keyfilterAnswer = 1;
    bool keyfilterFrees = false;         // the filter frees the box (and so its view)
    long keyfilterCalls = 0;
    long keyfilterCode = 0;              // the key code the filter saw last
    void reset() { *this = Record(); }
};

inline Record &record()
{
    static Record r;
    return r;
}

struct EditBox {
    t_jbox box;
};

template <typename F> method fn(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

inline std::string field_text(EditBox *x)
{
    char *text = nullptr;
    long size = 0;
    if (x->box.b_textfield)
        object_method(x->box.b_textfield, gensym("gettextptr"), &text, &size);
    return text ? text : "";
}

inline void *editbox_new(t_symbol *s, long argc, t_atom *argv)
{
    t_noxclass *c = class_findbyname(_sym_box, s);
    auto *x = c ? static_cast<EditBox *>(object_alloc(c)) : nullptr;
    if (!x)
        return nullptr;
    if (jbox_new(&x->box, JBOX_TEXTFIELD | JBOX_FONTATTR | JBOX_TEXTJUSTIFICATIONATTR, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.b_firstin = &x->box.b_ob;
    outlet_new(x, nullptr);
    attr_dictionary_process(x, reinterpret_cast<t_dictionary *>(object_dictionaryarg(argc, argv)));
    jbox_ready(&x->box);
    return x;
}

inline void editbox_free(EditBox *x) { jbox_free(&x->box); }

inline void *editbox_settext(EditBox *x, const char *text)
{
    record().events.push_back(std::string("settext ") + (text ? text : ""));
    const t_symbol *s = gensym("textfield_inserted");
    std::u32string shown;
    if (s->thing)
        for (auto *p = reinterpret_cast<const juce::juce_wchar *>(s->thing); *p; ++p)
            shown.push_back(static_cast<char32_t>(*p));
    record().inserted.push_back(shown);
    jbox_settext(&x->box, text);
    return nullptr;
}

inline void *editbox_enter(EditBox *x)
{
    record().events.push_back("enter " + field_text(x));
    return nullptr;
}

inline void *editbox_keyfilter(EditBox *x, t_object *, long *code, long *, long *)
{
    Record &r = record();
    r.keyfilterCalls++;
    r.keyfilterCode = code ? *code : 0;
    if (r.keyfilterFrees) {
        r.keyfilterFrees = false;
        object_free(&x->box.b_ob);
        return nullptr;
    }
    return reinterpret_cast<void *>(r.keyfilterAnswer);
}

inline void *editbox_textchangedfrommenu(EditBox *)
{
    record().events.push_back("menu");
    return nullptr;
}

inline void *editbox_mousedownonchar(EditBox *, long index, long character, const char *word)
{
    record().events.push_back("char " + std::to_string(index) + " " +
                              juce::String::charToString(static_cast<juce::juce_wchar>(character)).toStdString() + " " +
                              (word ? word : ""));
    return nullptr;
}

inline void *editbox_jsave(EditBox *, void *) { return nullptr; }

inline void initclass()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    t_noxclass *c = class_new("tfeditbox", fn(editbox_new), fn(editbox_free), sizeof(EditBox), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_TEXTFIELD | JBOX_FONTATTR | JBOX_TEXTJUSTIFICATIONATTR);
    class_addmethod(c, fn(editbox_settext), "settext", atomtype_private, 0);
    class_addmethod(c, fn(editbox_enter), "enter", atomtype_private, 0);
    class_addmethod(c, fn(editbox_keyfilter), "keyfilter", atomtype_private, 0);
    class_addmethod(c, fn(editbox_textchangedfrommenu), "textchangedfrommenu", atomtype_private, 0);
    class_addmethod(c, fn(editbox_mousedownonchar), "mousedownonchar", atomtype_private, 0);
    class_addmethod(c, fn(editbox_jsave), "jsave", atomtype_private, 0);
    class_register(_sym_box, c);
}

// A box of the class in the patcher, with its text and the attributes given as text.
inline EditBox *make(t_jpatcher *p, const char *attrs, const char *text)
{
    t_dictionary *d = dictionary_fromtext(attrs);
    dictionary_appendsym(d, gensym("noxclass"), gensym("tfeditbox"));
    dictionary_appendstring(d, gensym("text"), text);
    t_object *o = newobject_fromdictionary(&p->p_ob, d);
    object_free(d);
    return reinterpret_cast<EditBox *>(o);
}

} // namespace tfedit

#endif
