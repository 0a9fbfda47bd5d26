// Fuzz target: markup text. Lines at the start of the input that begin with "!" define elements
// ("!name|format|LBIU|colour": link, bold, italic and underline flags as digits, a colour text);
// the rest is markup, parsed by a layout object into a markup component off the desktop, laid
// out at two widths, hit-tested and painted. A failed parse must report expat's error; either way
// the component keeps a consistent layout.
#include <stdint.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/hashtab.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/MarkupComponent.h"
#include "jpatcherlib/components/markup_layout.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "tests/support/test_kernel.h"
#include "fuzz/fuzz_toolkit.h"

namespace {

std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return out;
        from = at + 1;
    }
}

void define(t_hashtab *table, const std::string &line)
{
    const std::vector<std::string> f = split(line, '|');
    if (f.empty() || f[0].empty())
        return;
    const std::string flags = f.size() > 2 ? f[2] : "";
    auto flag = [&](size_t i) { return i < flags.size() ? static_cast<long>(flags[i] - '0') : 0L; };
    t_jrgba colour = {0, 0, 0, 0};
    if (f.size() > 3)
        layout_parsecolor(f[3].c_str(), &colour);
    t_symbol *name = gensym(f[0].c_str());
    t_element *e = element_new(name, gensym(f.size() > 1 ? f[1].c_str() : ""), flag(0), flag(1), flag(2), flag(3), &colour);
    if (e)
        hashtab_store(table, name, reinterpret_cast<t_object *>(e));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Opened for the whole run (fuzz_toolkit.h).
    nox_fuzz_open_toolkit();
    nox_test_boot();
    jgraphics_init();
    layout_initclass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    std::string input(reinterpret_cast<const char *>(data), size);
    input = input.substr(0, std::strlen(input.c_str())); // the markup is zero-terminated text
    t_hashtab *table = element_table_new();
    while (!input.empty() && input[0] == '!') {
        const size_t end = input.find('\n');
        define(table, input.substr(1, end == std::string::npos ? std::string::npos : end - 1));
        input = end == std::string::npos ? std::string() : input.substr(end + 1);
    }
    const bool viewport = size % 2 == 0;
    auto component = std::make_unique<MarkupComponent>(nullptr, viewport);
    component->setBounds(0, 0, 160, 90);
    component->setBorderSize(static_cast<int>(size % 5));
    t_layout *l = layout_new();
    layout_setcomponent(l, component.get());
    const t_jrgba text = {0, 0, 0, 1}, link = {0, 0, 1, 1}, bg = {1, 1, 1, 1};
    layout_setinitialfont(l, gensym("Arial"), 12, &text);
    layout_setlinkstyle(l, static_cast<long>(size % 3 == 0), 1, &link);
    layout_setbgcolor(l, &bg);
    layout_setjustification(l, static_cast<long>(size % 4));
    layout_initparsing(l, input.c_str(), table);
    if (!layout_parse(l)) {
        if (!*layout_geterrorstring(l))
            abort(); // a failure without expat's message
    }
    HypertextComponent *h = component->getLayout();
    const WordTokenLayout &tokens = h->getTextLayout();
    for (int i = 0; i < h->getNumLinks(); i++) {
        const HypertextComponent::Link *k = h->getLink(i);
        if (k->firstToken < 0 || k->lastToken >= tokens.getNumTokens())
            abort(); // a link outside the layout's tokens
    }
    component->setBounds(0, 0, 37, 200);
    for (float y = 0.f; y < 60.f; y += 7.f)
        for (float x = 0.f; x < 40.f; x += 5.f)
            (void)h->linkAt({x, y});
    juce::Image image(juce::Image::ARGB, 40, 60, true);
    {
        juce::Graphics g(image);
        component->paintEntireComponent(g, true);
    }
    object_free(l);
    component.reset();
    object_free(table);
    return 0;
}
