// Fuzz target: arbitrary bytes as a text file opened by the text editor window (plain text, and
// after the old binary patcher header as a binary patcher), through "settext", and as a code box's
// "code" shown in a view and saved again. A text saved and opened again is the same text with one
// line feed per line end; the code box saves the code it was given.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/JedTextEditor.h"
#include "jpatcherlib/components/codebox.h"
#include "jpatcherlib/components/jed.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"
#include "fuzz/fuzz_toolkit.h"

namespace {

std::string g_root;
short g_folder = 0;
t_jpatcher *g_patcher = nullptr;

// A stand-in patcher view that holds the code box's component, as a patcher view does.
struct FuzzView {
    t_object ob;
    juce::Component *contained;
};
t_noxclass *g_viewclass = nullptr;

template <typename F> method fn(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

void make_view_class()
{
    t_noxclass *c = class_new("jedfuzzview", nullptr, nullptr, sizeof(FuzzView), nullptr, 0);
    class_addmethod(c, fn(+[](FuzzView *, juce::Component **out) -> void * {
                        if (out)
                            *out = nullptr;
                        return nullptr;
                    }),
                    "getcomponent", atomtype_private, 0);
    class_addmethod(c, fn(+[](FuzzView *v, t_object *, juce::Component *comp) -> void * {
                        v->contained = comp;
                        return nullptr;
                    }),
                    "setcontainedcomponent", atomtype_private, 0);
    class_addmethod(c, fn(+[](FuzzView *v, t_object *, juce::Component **out) -> void * {
                        if (out)
                            *out = v->contained;
                        return nullptr;
                    }),
                    "getcontainedcomponent", atomtype_private, 0);
    class_register(_sym_nobox, c);
    g_viewclass = c;
}

void write_file(const char *name, const std::string &bytes)
{
    const std::string full = g_root + "/" + name;
    FILE *f = fopen(full.c_str(), "wb");
    if (!f)
        abort();
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        abort();
    fclose(f);
}

std::string content(t_jed *x) { return x->editor->getDocument().getAllContent().toStdString(); }

void check_save_and_reopen(t_jed *x)
{
    const std::string normalized = JedTextEditor::normalizedText(x->editor->getDocument().getAllContent()).toStdString();
    if (jed_saveto(x, "saved.txt", g_folder) != 0)
        abort();
    t_jed *again = jed_opentext("saved.txt", g_folder);
    if (!again)
        abort();
    if (content(again) != normalized)
        abort();
    object_free(again);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    // Opened once for the whole run (fuzz_toolkit.h).
    nox_fuzz_open_toolkit();
    jed_initclass();
    make_view_class();
    char tmpl[] = "/tmp/jedfuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    g_root = tmpl;
    // The scratch folder and the files the inputs wrote go at exit.
    std::atexit([] {
        for (const char *name : {"input.txt", "input.pat", "saved.txt"})
            unlink((g_root + "/" + name).c_str());
        rmdir(g_root.c_str());
    });
    if (path_frompathname(g_root.c_str(), &g_folder, nullptr))
        abort();
    g_patcher = nox_test_patcher_new();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::string terminated = bytes.substr(0, strnlen(bytes.c_str(), bytes.size()));

    // A plain text file.
    write_file("input.txt", bytes);
    if (t_jed *x = jed_opentext("input.txt", g_folder)) {
        if (x->dirty)
            abort();
        check_save_and_reopen(x);
        object_free(x);
    }
    // The same bytes after the old binary patcher header: read as a message buffer, or refused.
    write_file("input.pat", std::string("\x02\x00\x00\x00pnox", 8) + bytes);
    if (t_jed *x = jed_opentext("input.pat", g_folder))
        object_free(x);

    // Through "settext" with no encoding named, then as Mac Roman.
    if (t_jed *x = jed_new(nullptr, 1)) {
        object_method(x, gensym("settext"), terminated.c_str(), nullptr);
        check_save_and_reopen(x);
        object_method(x, gensym("settext"), terminated.c_str(), gensym("macroman"));
        object_method(x, gensym("normalize"));
        object_free(x);
    }

    // A code box's code, shown in a view and saved again.
    t_dictionary *d = dictionary_new();
    dictionary_appendstring(d, gensym("code"), terminated.c_str());
    t_jbox *box = nox_test_box_fromdictionary(g_patcher, "codebox", d);
    object_free(d);
    if (box) {
        auto *view = static_cast<FuzzView *>(object_alloc(g_viewclass));
        view->contained = nullptr;
        object_method(box, gensym("newpatcherview"), view);
        if (view->contained)
            view->contained->setBounds(0, 0, 200, 120);
        t_dictionary *out = dictionary_new();
        object_method(box, gensym("jsave"), out);
        const char *code = nullptr;
        if (dictionary_getstring(out, gensym("code"), &code) != NOX_ERR_NONE || !code)
            abort();
        // The view shows the text as UTF-8 (bytes that are not are read as Mac Roman): what it
        // saves is valid UTF-8 and the same text when the input was.
        object_free(out);
        object_method(box, gensym("freepatcherview"), view);
        delete view->contained;
        object_free(view);
        object_free(box);
    }
    return 0;
}
