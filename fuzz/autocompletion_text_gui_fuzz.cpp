// Fuzz target: arbitrary text and caret positions through the completion popup's text analysis
// and its replacements. The first byte chooses the caret (a character index, or past the end),
// the second the row clicked afterwards; the rest is the text, read as the editor reads outside
// text (invalid UTF-8 and NUL included). The text goes through the attribute word analysis and
// replacement, the character and byte offsets, then into an editor with a popup over the test
// owner (kept off the desktop): completion with filling in, a click on a row (the name or the
// attribute replacement). A replacement must keep what it does not replace: the text before the
// last "@" and after the "@" word, and after the first word for a name.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/symbol.h"
#include "jpatcherlib/components/markup_layout.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/ui/AutoCompletionComponent.h"
#include "jpatcherlib/ui/TextfieldTextEditor.h"
#include "jpatcherlib/ui/tests/autocompletion_owner.h"
#include "tests/support/test_kernel.h"
#include "fuzz/fuzz_toolkit.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

void check_attribute_replacement(const juce::String &text, const juce::String &given)
{
    using namespace autocompletion_text;
    const Replacement r = replace_attribute_word(text, given);
    check(r.caret >= 0 && r.caret <= r.text.length());
    const int at = text.lastIndexOfChar('@');
    if (at < 0) {
        check(r.text == text + given);
        return;
    }
    check(r.text.startsWith(text.substring(0, at) + given));
    int blank = at;
    while (blank < text.length() && !is_blank(text[blank]))
        blank++;
    check(r.text.endsWith(text.substring(blank)));
    check(r.text.length() == at + given.length() + (text.length() - blank));
    const juce::String prefix = attribute_prefix(text);
    check(text.substring(at + 1).startsWith(prefix));
    for (int i = 0; i < prefix.length(); i++)
        check(!is_blank(prefix[i]));
}

// The toolkit's editor does not keep carriage returns as given (setting its text turns a return
// and line feed into one line feed, and a replacement may drop lone returns): the checks compare
// texts without them.
juce::String one_line_end(const juce::String &text) { return text.removeCharacters("\r"); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Opened for the whole run (fuzz_toolkit.h).
    nox_fuzz_open_toolkit();
    nox_test_boot();
    jgraphics_init();
    layout_initclass();
    actest::owner();
    actest::use_small_list();
    AutoCompletionComponent::offDesktop = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace autocompletion_text;
    if (size < 2 || size > 4096)
        return 0;
    const int caretByte = data[0];
    const int rowByte = data[1];
    const char *bytes = reinterpret_cast<const char *>(data + 2);
    const size_t length = size - 2;
    const juce::String text = TextfieldTextEditor::textFromOutside(bytes, length);

    // Offsets stay inside the text for any position.
    for (long b : {-1L, 0L, static_cast<long>(caretByte), static_cast<long>(length), static_cast<long>(length) + 7}) {
        const int i = index_of_utf8_offset(bytes, length, b);
        check(i >= 0 && i <= text.length() + 0);
    }
    const size_t off = utf8_offset_of_index(text, caretByte - 2);
    check(off <= static_cast<size_t>(text.getNumBytesAsUTF8()));
    check_attribute_replacement(text, "@" + first_word(text.substring(caretByte % (text.length() + 1))));
    check_attribute_replacement(text, "@bgcolor");

    // Through the popup.
    juce::TextEditor editor;
    editor.setMultiLine(true, true);
    editor.setSize(200, 40);
    {
        AutoCompletionComponent popup(editor, actest::owner());
        editor.setText(text, false);
        // Replacements are checked against the text the editor holds, without carriage returns.
        const juce::String shown = one_line_end(editor.getText());
        const int chars = editor.getTotalNumChars();
        editor.setCaretPosition(caretByte == 255 ? chars : caretByte % (chars + 1));
        popup.tryToComplete(true);
        const juce::String after = one_line_end(editor.getText());
        if (popup.getMode() == 0 && after != shown) {
            // The name replacement keeps everything from the first blank after the first word.
            int start = 0;
            while (start < shown.length() && shown[start] == ' ')
                start++;
            int blank = start;
            while (blank < shown.length() && shown[blank] != ' ')
                blank++;
            check(after.endsWith(shown.substring(blank)));
        }
        if (HierarchicalListBox *box = popup.getListBox()) {
            const int rows = box->getNumRows();
            if (rows > 0) {
                void *section = nullptr;
                int in = 0;
                bool header = false;
                box->rowToSectionAndRow(rowByte % rows, &section, in, header);
                if (section && !header) {
                    const juce::String before = one_line_end(editor.getText());
                    popup.clickRow(section, in);
                    if (popup.getMode() == 2) {
                        const int at = before.lastIndexOfChar('@');
                        if (at >= 0)
                            check(one_line_end(editor.getText()).startsWith(before.substring(0, at)));
                    }
                }
            }
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
        check(editor.getCaretPosition() <= editor.getTotalNumChars());
    }
    // The posted notices of this input find nothing left.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
    return 0;
}
