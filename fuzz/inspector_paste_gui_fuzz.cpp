// Fuzz target: clipboard text (outside input: any program can put it there) read as a dictionary
// and pasted as attributes onto a test box through the inspector controller's paste.
// Checked: a dictionary without an "attributes" dictionary applies nothing; after any paste one
// undo restores every watched attribute; nothing crashes, leaks or reads out of bounds.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/attrquery.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_controller.h"
#include "jpatcherlib/components/objectlist.h"
#include "jpatcherlib/model/jclipboard.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "fuzz/fuzz_toolkit.h"

namespace {

t_jpatcher *s_patcher = nullptr;
t_object *s_box = nullptr;
t_objectlist *s_list = nullptr;

const char *const kWatched[] = {"mood", "word", "patching_rect", "presentation_rect", "varname", "hidden",
                                "background", "presentation", "ignoreclick", "color"};

// Prints the reason to standard error and aborts.
[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "inspector_paste_gui_fuzz: %s\n", what);
    abort();
}

std::vector<std::string> snapshot()
{
    std::vector<std::string> v;
    for (const char *name : kWatched) {
        long size = 0;
        char *text = nullptr;
        if (object_attr_gettext(s_box, gensym(name), &size, &text) == NOX_ERR_NONE && text)
            v.emplace_back(text);
        else
            v.emplace_back("<none>");
        if (text)
            sysmem_freeptr(text);
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_fuzz_open_toolkit();
    nox_test_boot_patcher();
    clipboard_initclass();
    jinspector_initclass();
    jpatchercontroller_initclass(); // the patcher's undo lives in its controller
    s_patcher = nox_test_patcher_new();
    if (!s_patcher || !s_patcher->p_controller)
        fail("no patcher with a controller");
    // The box and its two added attributes, a long "mood" of 1 and a symbol "word" of "hello", are
    // made once and kept for the whole run.
    s_box = &nox_test_box_new(s_patcher, "testuibox", "@patching_rect 10 10 20 20")->b_ob;
    object_addattr_parse(s_box, "mood", _sym_long, 0, "1");
    object_addattr_parse(s_box, "word", _sym_symbol, 0, "hello");
    // The paste acts on this list of one box.
    s_list = objectlist_new(1, &s_box);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Text that does not parse into a dictionary ends the input before anything is pasted.
    t_dictionary *d = nullptr;
    if (clipboard_text_todictionary(reinterpret_cast<const char *>(data), static_cast<long>(size), &d) !=
            NOX_ERR_NONE ||
        !d)
        return 0;
    // Taken before the paste so that both checks below have a baseline.
    const std::vector<std::string> before = snapshot();
    t_object *attrs = nullptr;
    // Read before the paste and before d is freed, because d is not touched after object_free.
    const bool shaped = dictionary_getdictionary(d, gensym("attributes"), &attrs) == NOX_ERR_NONE && attrs;
    const long applied = inspectorcontroller_pasteattributes(s_list, d);
    object_free(d);
    // Without an "attributes" dictionary, the paste must report zero applied and leave every
    // watched text as it was.
    if (!shaped && (applied || snapshot() != before))
        fail("a paste without attributes changed the box");
    // The undo runs only when the paste reports something applied.
    if (applied) {
        jpatchercontroller_undo(reinterpret_cast<t_jpatchercontroller *>(s_patcher->p_controller));
        const std::vector<std::string> after = snapshot();
        // The first watched attribute whose text differs from the baseline is printed with both
        // values before aborting.
        for (size_t i = 0; i < after.size(); i++)
            if (after[i] != before[i]) {
                fprintf(stderr, "%s: \"%s\" became \"%s\"\n", kWatched[i], before[i].c_str(), after[i].c_str());
                fail("one undo did not restore the box");
            }
    }
    return 0;
}
