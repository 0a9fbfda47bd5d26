// A scratch preferences folder for a test: while the object lives, XDG_CONFIG_HOME names a new
// temporary folder (and the preferences module has forgotten the folder it found before); when it
// goes, the old setting comes back and the temporary folder is deleted with all it holds.
#ifndef NOX_TESTS_SUPPORT_SCRATCH_PREFERENCES_H
#define NOX_TESTS_SUPPORT_SCRATCH_PREFERENCES_H

#include <stdlib.h>

#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/shell/preferences.h"
#include "core/shell/preferences_internal.h"
#include "system/sysfolders.h"

class ScratchPreferences {
public:
    // pattern: a mkdtemp template such as "/tmp/noxname-XXXXXX". ok() tells whether it was made.
    explicit ScratchPreferences(const char *pattern)
    {
        std::vector<char> tmpl(pattern, pattern + std::char_traits<char>::length(pattern) + 1);
        if (!mkdtemp(tmpl.data()))
            return;
        if (char *real = realpath(tmpl.data(), nullptr)) {
            root_ = real;
            free(real);
        }
        if (const char *x = getenv("XDG_CONFIG_HOME")) {
            had_ = true;
            saved_ = x;
        }
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        preferences_testforget();
    }
    ~ScratchPreferences()
    {
        if (root_.empty())
            return;
        preferences_testforget();
        if (had_)
            setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        sysfolders_deletetree(root_.c_str());
    }
    ScratchPreferences(const ScratchPreferences &) = delete;
    ScratchPreferences &operator=(const ScratchPreferences &) = delete;

    bool ok() const { return !root_.empty(); }
    const std::string &root() const { return root_; }
    // The preferences folder's path id (made when missing; 0 on failure) and, when asked, its name
    // on disk without a trailing slash.
    short folder(std::string *dir = nullptr) const
    {
        short path = 0;
        if (preferences_path(nullptr, 1, &path) != 0)
            return 0;
        if (dir) {
            char out[MAX_PATH_CHARS] = "";
            path_toabsolutesystempath(path, "", out);
            *dir = out;
            if (!dir->empty() && dir->back() == '/')
                dir->pop_back();
        }
        return path;
    }

private:
    std::string root_, saved_;
    bool had_ = false;
};

#endif
