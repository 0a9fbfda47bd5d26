// The toolkit's file dialogs behind the file responder (see NoxFileDialog.h).
#include "appshell/NoxFileDialog.h"

#include <string.h>

#include "core/files/filedialog.h"
#include "core/files/translation.h"
#include "core/kernel/sysstring.h"
#include "jpatcherlib/components/jdialog.h"
#include "system/cocoa_dialogs.h"
#include "system/cocoa_doctypes.h"

namespace
{

// The first offered format whose declaration lists the name's suffix; else the first offered.
long format_for(const t_sysalert_filequestion *q, const juce::String &name)
{
    if (q->nformats <= 0) return -1;
    juce::String suffix = name.fromLastOccurrenceOf(".", false, false);
    // Without a dot, fromLastOccurrenceOf returns the whole name ("report" gives "report"), so the
    // dot test keeps plain names on the fallback; "a.txt" gives "txt".
    if (suffix.isNotEmpty() && name.containsChar('.')) {
        // Offered formats form the outer loop, so the earliest offered match wins over the order
        // of the declared types.
        for (long i = 0; i < q->nformats; i++)
            for (const auto &d : nox_system::document_types())
                if (!strcmp(d.name, q->formats[i]))
                    for (const char *e : d.extensions)
                        if (e && suffix.equalsIgnoreCase(e)) return i;
    }
    return 0;
}

} // namespace

// A null array or null entries are skipped, leaving fewer or no patterns.
NoxFileFilter::NoxFileFilter(const char *const *p, long count) : juce::FileFilter("")
{
    for (long i = 0; p && i < count; i++)
        if (p[i]) patterns.emplace_back(p[i]);
}

bool NoxFileFilter::isFileSuitable(const juce::File &file) const
{
    return nox_system::dialog_shows_entry(patterns, file.getFullPathName().toStdString());
}

bool NoxFileFilter::isDirectorySuitable(const juce::File &file) const
{
    return nox_system::dialog_shows_entry(patterns, file.getFullPathName().toStdString());
}

long noxfiledialog_ask(void *, const t_sysalert_filequestion *q, t_sysalert_fileanswer *a)
{
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    // Returns 0, as for a cancel, when there is no message manager or the caller is off the
    // message thread, since the modal box below needs that thread's loop.
    if (!mm || !mm->isThisTheMessageThread()) return 0; // no modal loop elsewhere: cancelled
    const bool save = q->kind == SYSALERT_FILE_SAVE;
    const bool folder = q->kind == SYSALERT_FILE_FOLDER;
    int flags = save ? (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles)
                     : (juce::FileBrowserComponent::openMode |
                        (folder ? juce::FileBrowserComponent::canSelectDirectories
                                : juce::FileBrowserComponent::canSelectFiles));
    // With no folder in the question the browser starts in the user's home directory; a save
    // question's name is then joined to it so the browser opens with that name proposed.
    juce::File start = q->folder[0] ? juce::File(juce::String::fromUTF8(q->folder))
                                    : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    if (save && q->name[0]) start = start.getChildFile(juce::String::fromUTF8(q->name));
    // Save dialogs get an empty filter (null patterns, count 0); open and folder dialogs list only
    // entries the pattern list admits.
    NoxFileFilter filter(save ? nullptr : q->patterns, save ? 0 : q->npatterns);
    NoxFileBrowser browser(flags, start, &filter);
    juce::String title = juce::String::fromUTF8(q->title);
    if (title.isEmpty()) title = save ? String_tr("Save") : folder ? String_tr("Choose Folder") : String_tr("Open");
    juce::FileChooserDialogBox box(title, {}, browser, save, juce::Colours::lightgrey);
    bool ok = box.show();
    // The folder the browser ended in is written back even when the user cancels, so the caller
    // can reopen the next dialog there.
    strncpy_zero(a->folder, browser.getRoot().getFullPathName().toRawUTF8(), SYSALERT_PATHMAX);
    if (!ok || browser.getNumSelectedFiles() < 1) return 0;
    juce::File chosen = browser.getSelectedFile(0);
    // A selection with an empty path counts as cancelled, leaving the answer's path untouched.
    if (chosen.getFullPathName().isEmpty()) return 0;
    strncpy_zero(a->path, chosen.getFullPathName().toRawUTF8(), SYSALERT_PATHMAX);
    // Only save answers carry a format; open and folder answers get -1.
    a->format = save ? format_for(q, chosen.getFileName()) : -1;
    return 1;
}

void noxfiledialog_install(void)
{
    sysalert_setfileresponder(noxfiledialog_ask, nullptr);
    // The file layer's dialogs go through the dialog service, which asks the platform panels.
    static const t_filedialog_hooks hooks = {jdialog_getfile, jdialog_savefile, jdialog_choosefolder};
    filedialog_sethooks(&hooks);
    jdialog_install();
}
