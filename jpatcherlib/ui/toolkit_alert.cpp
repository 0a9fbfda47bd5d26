// Modal questions as toolkit alert windows. There are no sheets here: a question about a window
// is an alert like any other, answered with the same codes.
#include "jpatcherlib/ui/toolkit_alert.h"

#include <string.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/translation.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "system/sysalert.h"

namespace {

juce::String text_of(const char *s) { return juce::String::fromUTF8(s ? s : ""); }

bool given(const char *s) { return s && *s; }

// A modal loop needs the toolkit's message thread; elsewhere the question cannot be shown.
bool can_show(const char *message)
{
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm && mm->isThisTheMessageThread())
        return true;
    cpost("alert: %s: not shown (not on the interface thread)", message ? message : "");
    return false;
}

// Answers the position of the chosen button among those shown (first, then the second and the
// third when given), or -1 when the alert was closed otherwise.
long toolkit_advise(void *, t_object *, const char *message, const char *explanation, const char *first,
                    const char *second, const char *third)
{
    if (!can_show(message))
        return -1;
    juce::AlertWindow w(text_of(message), text_of(explanation), juce::MessageBoxIconType::NoIcon);
    // runModalLoop answers a button's return value, 0 when closed without one: positions + 1.
    int shown = 0;
    w.addButton(text_of(first), ++shown, juce::KeyPress(juce::KeyPress::returnKey));
    if (given(second))
        w.addButton(text_of(second), ++shown);
    if (given(third))
        w.addButton(text_of(third), ++shown, juce::KeyPress(juce::KeyPress::escapeKey));
    int r = w.runModalLoop();
    return r > 0 ? r - 1 : -1;
}

long toolkit_text(void *, const char *message, const char *initial, char **text)
{
    if (!can_show(message))
        return 0;
    juce::AlertWindow w(text_of(message), {}, juce::MessageBoxIconType::NoIcon);
    w.addTextEditor("text", text_of(initial));
    w.addButton(String_tr("OK"), 1, juce::KeyPress(juce::KeyPress::returnKey));
    w.addButton(String_tr("Cancel"), 0, juce::KeyPress(juce::KeyPress::escapeKey));
    if (w.runModalLoop() != 1)
        return 0;
    juce::String entered = w.getTextEditorContents("text");
    const char *utf8 = entered.toRawUTF8();
    size_t n = strlen(utf8);
    char *out = static_cast<char *>(sysmem_newptrclear(static_cast<t_ptr_size>(n + 1)));
    if (!out)
        return 0;
    memcpy(out, utf8, n);
    *text = out;
    return 1;
}

} // namespace

void toolkit_alert_install(void) { sysalert_setresponder(toolkit_advise, toolkit_text, nullptr); }
