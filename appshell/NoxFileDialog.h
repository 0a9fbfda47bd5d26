/* The file responder of the application (system/sysalert.h): open, choose-folder and save
 * questions are answered with the toolkit's own file browser in a modal dialog box, the one the
 * toolkit's file chooser shows when it does not use the desktop's dialog. The browser lists what
 * the platform layer's entry filter admits (patterns, packages, symbolic links). A save dialog has
 * no format menu: the format chosen is the first one offered that lists the chosen name's suffix,
 * else the first one offered.
 *
 * Main thread only. */
#ifndef NOX_APPSHELL_NOXFILEDIALOG_H
#define NOX_APPSHELL_NOXFILEDIALOG_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "system/sysalert.h"

/* The responder itself (tests call it directly). */
long noxfiledialog_ask(void *ctx, const t_sysalert_filequestion *q, t_sysalert_fileanswer *a);

/* Installs the responder, points the file layer's dialog service at the dialog service's file
 * functions (jpatcherlib/components/jdialog.h) and makes the toolkit answer its other questions. */
void noxfiledialog_install(void);

/* The entry filter of the browser. */
class NoxFileFilter : public juce::FileFilter {
public:
    NoxFileFilter(const char *const *patterns, long count);
    bool isFileSuitable(const juce::File &file) const override;
    bool isDirectorySuitable(const juce::File &file) const override;

private:
    std::vector<std::string> patterns;
};

/* The toolkit's browser lists every folder whatever its filter says; this one asks the entry filter
 * about folders too, so packages that match no pattern are not listed. */
class NoxFileBrowser : public juce::FileBrowserComponent {
public:
    NoxFileBrowser(int flags, const juce::File &start, const NoxFileFilter *filter)
        : juce::FileBrowserComponent(flags, start, filter, nullptr), entryFilter(filter)
    {
        // The base starts its scan while it is made, when folders are still asked of the base's
        // own test (which admits them all): scan again now that this one answers.
        refresh();
    }
    bool isDirectorySuitable(const juce::File &folder) const override
    {
        return !entryFilter || entryFilter->isDirectorySuitable(folder);
    }

private:
    const NoxFileFilter *entryFilter;
};

#endif
