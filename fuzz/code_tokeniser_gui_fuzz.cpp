// Fuzz target: arbitrary bytes as a code document, walked token by token by each of the three
// tokenisers (every token advances and the walk ends at the document's end); the same bytes
// through the line-ending normaliser, the tab expansion and the code editor's paste path (plain
// or compressed patcher text on an in-memory clipboard, inserted at the caret).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/kernel/shims.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/audiohost/outside_text.h"
#include "jpatcherlib/components/CodeTokenisers.h"
#include "jpatcherlib/components/JedCodeAnnotationComponent.h"
#include "jpatcherlib/components/JedTextEditor.h"
#include "jpatcherlib/model/jclipboard.h"
#include "tests/support/test_kernel.h"
#include "fuzz/fuzz_toolkit.h"

namespace {

std::string g_clip;

t_noxerr fuzz_gettext(t_handle h)
{
    if (sysmem_resizehandle(h, g_clip.size()) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    if (!g_clip.empty())
        memcpy(*h, g_clip.data(), g_clip.size());
    return NOX_ERR_NONE;
}

JedTextEditor *g_editor = nullptr;

void walk(juce::CodeTokeniser &tokeniser, const juce::CodeDocument &doc)
{
    const int end = doc.getNumCharacters();
    juce::CodeDocument::Iterator it(doc);
    while (it.getPosition() < end) {
        const int before = it.getPosition();
        const int type = tokeniser.readNextToken(it);
        if (it.getPosition() <= before || type < 0 || type > 12)
            abort();
    }
    if (it.getPosition() != end)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    clipboard_initclass();
    t_systemclip_hooks hooks = {};
    hooks.gettext = fuzz_gettext;
    clipboard_setsystemclip(&hooks);
    // Opened and made once for the whole run (fuzz_toolkit.h); the editor is never deleted.
    nox_fuzz_open_toolkit();
    g_editor = new JedTextEditor(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const juce::String text = outside_text(bytes, size); // as the paste path reads them

    juce::CodeDocument doc;
    doc.replaceAllContent(text);
    JSCodeTokeniser js;
    ExprCodeTokeniser expr;
    LuaCodeTokeniser lua;
    walk(js, doc);
    walk(expr, doc);
    walk(lua, doc);

    // Every CR goes; line feeds are one per CR LF pair, lone CR and LF.
    const juce::String normal = JedTextEditor::normalizedText(text);
    if (normal.containsChar('\r'))
        abort();
    int want = 0, got = 0;
    for (int i = 0; i < text.length(); i++)
        want += text[i] == '\n' ? (i == 0 || text[i - 1] != '\r') : text[i] == '\r';
    for (int i = 0; i < normal.length(); i++)
        got += normal[i] == '\n';
    if (got != want)
        abort();

    // No tab remains and each one reaches the next stop.
    const int tabSize = size > 0 ? 1 + data[0] % 8 : 4;
    const juce::String expanded = convertTabs(text, tabSize);
    if (expanded.containsChar('\t') || expanded.length() < text.length())
        abort();

    // The paste path, into the document of a code editor.
    g_clip.assign(bytes, size);
    evnum_incr();
    g_editor->setText({});
    g_editor->getCodeEditor().handlePaste();
    // The document's lines rewritten give what the whole text rewritten gives.
    const juce::String pasted = g_editor->getDocument().getAllContent();
    g_editor->normalize();
    if (g_editor->getDocument().getAllContent() != JedTextEditor::normalizedText(pasted))
        abort();
    return 0;
}
