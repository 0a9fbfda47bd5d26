// Fuzz target: arbitrary bytes as the object explorer's search texts, query labels and the names
// its details pane shows, headless (an explorer shown as in a drawer, in a view without a window).
// The input is cut at its zero bytes into texts; its first byte chooses the tags that are on and
// the role of the named items. Each text becomes the search text (the content refiltered, the
// filter function asked about the other texts as names and digests), the query label (the query
// tag relabelled and laid out) and a name shown in the details pane, which is parsed again.
// Checked: the details text of a name is "<b>", the name escaped, "</b>" and what follows, and the
// escaped name holds no "<" or ">"; the item count label reads a number and "Item" or "Items";
// nothing crashes, leaks or reads out of bounds.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/fileformat.h"
#include "core/files/path_internal.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/browsers/explorer/explorer_internal.h"
#include "jpatcherlib/browsers/explorer/tests/explorer_boot.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/browsers/lists/browserlists.h"
#include "jpatcherlib/browsers/objdata.h"
#include "jpatcherlib/browsers/palette/iconpalette.h"
#include "jpatcherlib/browsers/querykind.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/markup.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/textfield.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "fuzz/fuzz_toolkit.h"

namespace {

t_explorer *s_explorer = nullptr;

const char *kCatalogue = R"({
 "metro": {"category": ["Timing"], "digest": "Output a bang at intervals"},
 "button": {"palette": {"category": ["Interface"]}, "digest": "Blink <b>on</b> any message"},
 "osc~": {"category": ["VOG Synthesis"], "digest": "Cosine oscillator"},
 "qvr.grab": {"category": ["Quiver Input"], "digest": "Grab frames"},
 "newobj": {"category": ["Basic"], "digest": "Make an object"}
})";

// The text as a symbol that is not interned: the explorer only reads it while it is current.
struct FakeSymbol {
    std::string text;
    t_symbol sym;
    explicit FakeSymbol(const std::string &t) : text(t), sym{text.c_str(), nullptr, nullptr} {}
};

void check_details(const std::string &name)
{
    auto *m = reinterpret_cast<t_markup *>(s_explorer->details);
    const std::string text = m && m->text ? m->text : "";
    const std::string escaped = markup_escapedtext_util(name.c_str());
    if (escaped.find_first_of("<>") != std::string::npos)
        abort();
    if (!name.empty() && text.compare(0, 3 + escaped.size() + 4, "<b>" + escaped + "</b>") != 0)
        abort();
    markup_layout(m);
}

void check_count()
{
    t_symbol *s = object_attr_getsym(s_explorer->itemcountlabel, gensym("text"));
    const std::string text = s ? s->name : "";
    const size_t blank = text.find(' ');
    if (blank == std::string::npos || text.find_first_not_of("0123456789") != blank)
        abort();
    const std::string word = text.substr(blank + 1);
    if (word != "Item" && word != "Items")
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_fuzz_open_toolkit();
    nox_test_boot_patcher();
    noxlookandfeel_install();
    patcherview_initclass();
    explorer_boot::initclasses();
    char folder[] = "/tmp/noxexplorerfuzz-XXXXXX";
    if (!mkdtemp(folder) || explorer_boot::readcatalogue(folder, kCatalogue) != 0)
        abort();
    s_explorer = explorer_new();
    if (!s_explorer || !explorer_show(s_explorer, 1) || !s_explorer->details || !s_explorer->content)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    t_explorer *x = s_explorer;
    nox_fuzz::Reader in{data, size};
    const uint8_t choice = in.byte();
    std::vector<std::string> texts = in.texts();
    if (texts.size() > 8)
        texts.resize(8);

    explorer_cleartagstate(x);
    for (long i = 0; i < EXPLORER_TAGCOUNT; i++)
        if (choice & (1 << i))
            x->tagstates[i] = 1;
    t_symbol *role = choice & 0x40 ? gensym("object") : gensym("patcher");
    for (size_t i = 0; i < texts.size(); i++) {
        FakeSymbol search(texts[i]);
        explorer_setsearchtext(x, &search.sym);
        explorer_refilter(x);
        check_count();
        for (size_t k = 0; k < texts.size(); k++) {
            FakeSymbol name(texts[k]), digest(texts[(k + 1) % texts.size()]);
            explorer_filtermethod(x, &name.sym, &digest.sym, choice >> 6, nullptr);
            explorer_filtermethod(x, &name.sym, nullptr, 2, nullptr);
        }
        explorer_setsearchtext(x, nullptr);

        FakeSymbol label(texts[i].substr(0, 80));
        x->querylabel = &label.sym;
        explorer_updatequerytaglabel(x);
        explorer_resized(x);
        x->querylabel = nullptr;

        FakeSymbol name(texts[i]);
        explorer_setdetails(x, &name.sym, role);
        check_details(texts[i]);
    }
    return 0;
}
