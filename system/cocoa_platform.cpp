// The small services of the platform layer on Linux (see the header).
#include "system/cocoa_platform.h"

#include <string.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include <juce_core/juce_core.h>

#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "system/event_state.h"

namespace {

// The lock guards s_fns and s_hasfns together, so a reader never sees a half-copied table while
// cocoa_platform_setwindowfns runs on another thread.
std::mutex s_fnslock;
t_cocoa_windowfns s_fns = {};
bool s_hasfns = false;
char s_menumode = 0;

// Hands back a copy taken under the lock, so each caller tests and calls a member without holding
// the lock; with nothing installed every member is null and the caller takes its headless path.
t_cocoa_windowfns fns()
{
    std::lock_guard<std::mutex> lock(s_fnslock);
    return s_hasfns ? s_fns : t_cocoa_windowfns{};
}

} // namespace

// Copies the whole table by value; a null pointer clears every member as well as the flag.
void cocoa_platform_setwindowfns(const t_cocoa_windowfns *f)
{
    std::lock_guard<std::mutex> lock(s_fnslock);
    s_hasfns = f != nullptr;
    s_fns = f ? *f : t_cocoa_windowfns{};
}

void cocoa_platform_setmenumode(char flag) { s_menumode = flag; }
char cocoa_platform_getmenumode(void) { return s_menumode; }

void cocoa_utils_outputdebugstring(const char *text)
{
    // Passing the text as the argument of "%s" keeps any "%" in it literal; a null text logs an
    // empty entry.
    cpost("%s", text ? text : "");
}

void cocoa_utils_setproxyicon(void *, const char *) {}

void cocoa_utils_setmodified(void *view, long flag)
{
    // Both the installed member and the view must be non-null, else the call does nothing.
    if (auto f = fns().setmodified; f && view)
        f(view, flag);
}

void cocoa_utils_zoom(void *view)
{
    if (auto f = fns().zoom; f && view)
        f(view);
}

void cocoa_utils_miniaturizeall(void)
{
    if (auto f = fns().miniaturizeall)
        f();
}

void cocoa_utils_bringalltofront(void)
{
    if (auto f = fns().bringalltofront)
        f();
}

void *cocoa_utils_nextwindow(void *view)
{
    auto f = fns().nextwindow;
    // A null view or a missing member answers null without calling out to the toolkit.
    return f && view ? f(view) : nullptr;
}

void *cocoa_utils_prevwindow(void *view)
{
    auto f = fns().prevwindow;
    return f && view ? f(view) : nullptr;
}

void *cocoa_utils_topwindow(void)
{
    auto f = fns().topwindow;
    return f ? f() : nullptr;
}

void *cocoa_utils_bottomwindow(void)
{
    auto f = fns().bottomwindow;
    return f ? f() : nullptr;
}

void cocoa_utils_updatewindowsmenu(void) {}

void cocoa_utils_hidecursor(void)
{
    if (auto f = fns().setcursorvisible)
        f(0);
}

void cocoa_utils_showcursor(void)
{
    if (auto f = fns().setcursorvisible)
        f(1);
}

void cocoa_utils_showmenubar(long flag)
{
    if (auto f = fns().showmenubar)
        f(flag);
}

void cocoa_utils_editmenustatus(void)
{
    post("menu mode %d", static_cast<int>(cocoa_platform_getmenumode()));
}

long cocoa_utils_getscrollbarpreference(void) { return 1; }

void *cocoa_utils_cgimage_from_file(const char *path)
{
    auto decode = fns().decodeimage;
    // A null or empty path, or no installed decoder, answers null before the file is opened.
    if (!path || !*path || !decode)
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    // Reads the whole file into memory; the extra parentheses around the first iterator keep this
    // line from parsing as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error or an empty file answers null, so the decoder is never handed zero bytes.
    if (in.bad() || bytes.empty())
        return nullptr;
    return decode(bytes.data(), static_cast<long>(bytes.size()));
}

void cocoa_utils_nstoc(const void *string, char **out)
{
    if (!out)
        return;
    *out = nullptr;
    if (!string)
        return;
    // The opaque pointer is read as a juce::String, and its UTF-8 form is measured up to the
    // terminating zero.
    const char *utf8 = static_cast<const juce::String *>(string)->toRawUTF8();
    size_t n = strlen(utf8);
    // The zero-filled block of n + 1 bytes supplies the terminator without writing it; if
    // allocation fails, *out stays null.
    auto *block = static_cast<char *>(sysmem_newptrclear(static_cast<t_ptr_size>(n + 1)));
    if (!block)
        return;
    memcpy(block, utf8, n);
    *out = block;
}

short cocoa_utils_cmddown(void) { return eventstate_keydown(EVENTSTATE_KEY_COMMAND); }
short cocoa_utils_shiftdown(void) { return eventstate_keydown(EVENTSTATE_KEY_SHIFT); }
short cocoa_utils_alphalockdown(void) { return eventstate_keydown(EVENTSTATE_KEY_CAPSLOCK); }
short cocoa_utils_optiondown(void) { return eventstate_keydown(EVENTSTATE_KEY_OPTION); }
short cocoa_utils_ctrldown(void) { return eventstate_keydown(EVENTSTATE_KEY_CONTROL); }

short cocoa_utils_keydown(long keycode)
{
    // Only the low 16 bits of the code are kept before adding EVENTSTATE_KEY_CODE, so the left
    // arrow 0xff51 asks EVENTSTATE_KEY_CODE + 0xff51.
    return eventstate_keydown(EVENTSTATE_KEY_CODE + (keycode & 0xffff));
}

// Goes through CmdPeriodDown, which reuses its last answer within its interval instead of asking
// the hooks each time.
short cocoa_utils_cmdperioddown(void) { return CmdPeriodDown(); }

short cocoa_utils_leftmousebuttondown(void) { return eventstate_keydown(EVENTSTATE_KEY_LEFTBUTTON); }
