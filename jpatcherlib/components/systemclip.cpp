// The system clipboard: the event-long text cache over a backend (the system's, or in memory).
#include "jpatcherlib/components/systemclip.h"

#include <string.h>

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/shims.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jclipboard.h"

namespace {

char *new_block(const char *text, size_t n)
{
    char *p = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
    if (p) {
        memcpy(p, text, n);
        p[n] = 0;
    }
    return p;
}

// ---- the system's backend: text through the toolkit, images through X ------------------------------

// The toolkit's clipboard needs its display; without one there is no clipboard.
bool toolkit_clipboard()
{
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm && mm->isThisTheMessageThread() && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
}

char *system_gettext()
{
    if (!toolkit_clipboard())
        return nullptr;
    const juce::String text = juce::SystemClipboard::getTextFromClipboard();
    if (text.isEmpty())
        return nullptr;
    const char *utf8 = text.toRawUTF8();
    return new_block(utf8, strlen(utf8));
}

void system_puttext(const char *text, long length)
{
    if (!toolkit_clipboard())
        return;
    juce::SystemClipboard::copyTextToClipboard(juce::String::fromUTF8(text, static_cast<int>(length)));
    // The toolkit's claim of the selection waits in its connection's output buffer until
    // something sends it, and an idle loop sends nothing: another client pasting meanwhile would
    // find the old owner. A read asks the server who owns the selection, which sends it now.
    juce::SystemClipboard::getTextFromClipboard();
}

const t_systemclip_backend kSystem = {system_gettext, system_puttext, systemclip_x11_getpng};

// ---- the in-memory backend ---------------------------------------------------------------------------

std::string s_memtext;
std::string s_mempng;

char *memory_gettext() { return s_memtext.empty() ? nullptr : new_block(s_memtext.data(), s_memtext.size()); }

void memory_puttext(const char *text, long length) { systemclip_memory_settext(text, length); }

void *memory_getpng(t_ptr_size *size)
{
    *size = 0;
    if (s_mempng.empty())
        return nullptr;
    *size = static_cast<t_ptr_size>(s_mempng.size());
    return new_block(s_mempng.data(), s_mempng.size());
}

// ---- the cache -----------------------------------------------------------------------------------------

t_systemclip_backend s_backend = kSystem;
t_atom_long s_serial = 0;
char *s_text = nullptr; // the text read in event s_serial, or null

void drop_text()
{
    if (s_text)
        sysmem_freeptr(s_text);
    s_text = nullptr;
}

bool is_png(const void *data, t_ptr_size size)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    return data && size >= 8 && !memcmp(data, signature, 8);
}

// ---- the clipboard object's hooks ---------------------------------------------------------------------

// The text cut to its length: the hook table counts no terminator.
t_noxerr hook_gettext(t_handle h)
{
    long length = 0;
    if (systemclip_gettext(&length, h) != 0)
        return NOX_ERR_GENERIC;
    return sysmem_resizehandle(h, static_cast<t_ptr_size>(length));
}

t_noxerr hook_puttext(const char *text, long length) { return static_cast<t_noxerr>(systemclip_puttext(text, length)); }

long hook_hasimage(void) { return systemclip_getimage(nullptr) == 0; }

t_noxerr hook_getimage(t_object **surface)
{
    return static_cast<t_noxerr>(systemclip_getimage(reinterpret_cast<t_jsurface **>(surface)));
}

void hook_clear(void) { systemclip_clear(); }

} // namespace

void systemclip_bindclipboard(void)
{
    static const t_systemclip_hooks hooks = {hook_gettext, hook_puttext, hook_hasimage, hook_getimage, hook_clear};
    clipboard_setsystemclip(&hooks);
}

long systemclip_clear(void) { return 0; }

long systemclip_putimage(void) { return 0; }

long systemclip_getimage(t_jsurface **surface)
{
    if (surface)
        *surface = nullptr;
    t_ptr_size size = 0;
    void *data = s_backend.getpng ? s_backend.getpng(&size) : nullptr;
    if (!data)
        return -1;
    // Only PNG data counts: the target says PNG, and the decoder would also take other formats.
    long result = -1;
    if (!is_png(data, size)) {
        result = -1;
    } else if (!surface) {
        result = 0;
    } else {
        const juce::Image image = jgraphics_decode_imagedata(data, static_cast<size_t>(size));
        if (image.isValid())
            *surface = jgraphics_image_surface_create_from_juce_image(image);
        result = *surface ? 0 : -1;
    }
    sysmem_freeptr(data);
    return result;
}

long systemclip_puttext(const char *text, long length)
{
    if (!text || length < 0)
        length = 0;
    if (s_backend.puttext)
        s_backend.puttext(text ? text : "", length);
    return 0;
}

long systemclip_gettext(long *length, t_handle h)
{
    long ignored = 0;
    if (!length)
        length = &ignored;
    *length = 0;
    // Read again once per event: all reads of one event see the same text.
    const t_atom_long serial = evnum_get();
    if (!s_text || s_serial != serial) {
        drop_text();
        s_serial = serial;
        s_text = s_backend.gettext ? s_backend.gettext() : nullptr;
    }
    if (!s_text || !*s_text)
        return -1;
    const size_t n = strlen(s_text);
    *length = static_cast<long>(n);
    if (h) {
        if (sysmem_resizehandle(h, static_cast<t_ptr_size>(n + 1)) != NOX_ERR_NONE || !*h) {
            *length = 0;
            return -1;
        }
        memcpy(*h, s_text, n + 1);
    }
    return 0;
}

void systemclip_setbackend(const t_systemclip_backend *backend)
{
    s_backend = backend ? *backend : kSystem;
    drop_text();
    s_serial = 0;
}

void systemclip_memory_install(void)
{
    static const t_systemclip_backend memory = {memory_gettext, memory_puttext, memory_getpng};
    systemclip_setbackend(&memory);
}

void systemclip_memory_settext(const char *text, long length)
{
    s_memtext.assign(text ? text : "", text && length > 0 ? static_cast<size_t>(length) : 0);
}

void systemclip_memory_setpng(const void *data, t_ptr_size size)
{
    s_mempng.assign(static_cast<const char *>(data ? data : ""), data ? static_cast<size_t>(size) : 0);
}
