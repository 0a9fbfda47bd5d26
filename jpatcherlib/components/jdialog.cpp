// The dialog service: every question through the responder seam (system/sysalert.h), and the
// toolkit's answers to the fields and multi-line text questions.
#include "jpatcherlib/components/jdialog.h"

#include <string.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/components/ModalEditorWindow.h"
#include "jpatcherlib/components/NameAndPasswordContentComponent.h"
#include "jpatcherlib/components/viewcomponent.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "system/cocoa_dialogs.h"
#include "system/sysalert.h"

namespace {

const char *tr(const char *text) { return gensym_tr(text)->name; }

// Copies UTF-8 text into a buffer of JDIALOG_NAMEANDPASSWORD_SIZE bytes, cut before a character
// that would not fit whole.
void copy_cut(char *dst, const char *src)
{
    size_t n = strlen(src);
    // Cuts to the buffer's last usable byte, then steps back past UTF-8 continuation bytes
    // (10xxxxxx). For example, if the cut would land on the second byte of a two-byte character, n
    // drops by one, so that character's lead byte is left out too.
    if (n > JDIALOG_NAMEANDPASSWORD_SIZE - 1) {
        n = JDIALOG_NAMEANDPASSWORD_SIZE - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xc0) == 0x80)
            n--;
    }
    memcpy(dst, src, n);
    dst[n] = 0;
}

char *new_copy(const char *text)
{
    const size_t n = strlen(text);
    // Answers null when the allocation fails; every caller here checks for that.
    char *p = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
    if (p)
        memcpy(p, text, n + 1);
    return p;
}

// Refuses, with a posted note naming the question, when there is no message manager or the caller
// is not on its thread; the toolkit's modal windows must run there.
bool on_interface_thread(const char *what)
{
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm && mm->isThisTheMessageThread())
        return true;
    cpost("dialog: %s: not shown (not on the interface thread)", what);
    return false;
}

// ---- the toolkit's answers ---------------------------------------------------------------------------

long toolkit_fields(void *, const t_sysalert_fieldsquestion *q, t_sysalert_fieldsanswer *a)
{
    if (!on_interface_thread(q->message ? q->message : ""))
        return -1;
    NameAndPasswordContentComponent content(*q);
    // A positive result r is reported as button r-1; zero or less, as from a closed window,
    // becomes -1.
    const int r = juce::DialogWindow::showModalDialog({}, &content, nullptr, juce::Colours::white, false, false,
                                                      false);
    // Copies only the fields the content has an answer for, bounded by both the question's count
    // and SYSALERT_FIELDS_MAX. The caller releases the copies through sysalert_fieldsanswer_free.
    for (int i = 0; i < SYSALERT_FIELDS_MAX && i < q->nfields; i++)
        if (const juce::String *typed = content.answer(i))
            a->texts[i] = new_copy(typed->toRawUTF8());
    return r > 0 ? r - 1 : -1;
}

long toolkit_edit(void *, const t_sysalert_editquestion *q, char **text)
{
    auto *owner = static_cast<juce::Component *>(q->owner);
    // Without an owner component to place the editor over, or off the interface thread, this
    // answers 0 as if cancelled.
    if (!owner || !on_interface_thread(q->caption ? q->caption : ""))
        return 0;
    ModalEditorWindow w(owner, juce::String::fromUTF8(q->text ? q->text : ""),
                        juce::String::fromUTF8(q->caption ? q->caption : ""), q->returnends != 0);
    // A loop result of 0 counts as cancel, and *text is left untouched.
    if (w.runModalLoop() == 0)
        return 0;
    juce::String edited;
    w.getEditorText(edited);
    *text = new_copy(edited.toRawUTF8());
    return *text ? 1 : 0;
}

} // namespace

long jdialog_showtext(const char *prompt, const char *text, long, char **out)
{
    char *answer = nullptr;
    // Succeeds only with a true result and a non-null text. The caller owns the text when out is
    // given; otherwise it is freed here.
    if (!cocoa_utils_textdialog(prompt, text, 0, &answer) || !answer)
        return 0;
    if (out)
        *out = answer;
    else
        sysmem_freeptr(answer);
    return 1;
}

long jdialog_getnameandpassword(char *name, char *password)
{
    t_sysalert_fieldsquestion q = {};
    q.message = tr("enter name and password");
    q.nfields = 2;
    q.labels[0] = tr("Name:");
    q.labels[1] = tr("Password:");
    q.texts[0] = name ? name : "";
    q.texts[1] = password ? password : "";
    q.secret[1] = 1;
    q.toggle = tr("Remember Me");
    q.nbuttons = 2;
    q.buttons[0] = tr("Cancel");
    q.buttons[1] = tr("Connect");
    q.confirm = 1;
    q.cancel = 0;
    t_sysalert_fieldsanswer a;
    // Only an answer of 1, the index of "Connect", confirms. Cancel (index 0) or a failed question
    // leaves name and password unchanged.
    const long confirmed = sysalert_askfields(&q, &a) == 1 ? 1 : 0;
    if (confirmed) {
        if (name)
            copy_cut(name, a.texts[0] ? a.texts[0] : "");
        if (password)
            copy_cut(password, a.texts[1] ? a.texts[1] : "");
    }
    sysalert_fieldsanswer_free(&a);
    return confirmed;
}

short jdialog_getfile(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes,
                      short startpath, const char *, const char *prompt)
{
    // A negative type count is passed on as 0, and the final 0 asks for files rather than folders.
    return cocoa_utils_openfiledialog(prompt ? prompt : "", startpath, name, path, type, typelist,
                                      ntypes > 0 ? ntypes : 0, 0);
}

short jdialog_savefile(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes,
                       short startpath, const char *defaultname, const char *, const char *, char)
{
    uint32_t chosen = type ? *type : 0;
    // A nonzero dialog result is reported as 1 (not chosen), and then *type is not written.
    if (cocoa_utils_savedialog(nullptr, name, path, &chosen, typelist, ntypes, startpath, defaultname) != 0)
        return 1;
    if (type)
        *type = chosen;
    return 0;
}

short jdialog_choosefolder(short *path, short startpath)
{
    char name[MAX_FILENAME_CHARS] = "";
    short folder = 0;
    // The final 1 puts the open dialog in folder mode; a nonzero result is reported as 1.
    if (cocoa_utils_openfiledialog("", startpath, name, &folder, nullptr, nullptr, 0, 1) != 0)
        return 1;
    // A chosen folder comes back as its parent and its name: the folder's own id is wanted.
    if (name[0]) {
        char full[MAX_PATH_CHARS] = "";
        char rest[MAX_FILENAME_CHARS] = "";
        // Joins parent and name into a full path and parses it back. A non-empty remainder means
        // no folder id was found for it, which counts as failure.
        if (path_topathname(folder, name, full) != 0 || path_frompathname(full, &folder, rest) != 0 || rest[0])
            return 1;
    }
    if (path)
        *path = folder;
    return 0;
}

long jdialog_boxeditorwindow(t_object *box, t_object *view, const char *label, const char *text, long flags,
                             char **out)
{
    // With no view given, the first view of the box's patcher is used.
    if (!view && box)
        if (t_object *patcher = static_cast<t_object *>(object_attr_getobj(box, gensym("patcher"))))
            view = jpatcher_get_firstview(patcher);
    if (!view || !box)
        return -1;
    // The box's component can only be found once the view has a patcher component.
    if (!view_component(view, "patchercomponent", nullptr))
        return -1;
    juce::Component *boxview = view_component(view, "boxcomponent", box);
    if (!boxview)
        return -1;
    // Bit 0 of flags becomes returnends, so the return key ends editing.
    const t_sysalert_editquestion q = {boxview, label ? label : "", text ? text : "", flags & 1};
    char *edited = nullptr;
    // -1 on cancel or when no text comes back; on success 0, and the edited text goes to *out or
    // is freed.
    if (!sysalert_askedit(&q, &edited) || !edited)
        return -1;
    if (out)
        *out = edited;
    else
        sysmem_freeptr(edited);
    return 0;
}

void jdialog_install(void)
{
    // Routes the fields and edit questions to the toolkit answers above, with no context pointer.
    sysalert_setfieldsresponder(toolkit_fields, nullptr);
    sysalert_seteditresponder(toolkit_edit, nullptr);
}
