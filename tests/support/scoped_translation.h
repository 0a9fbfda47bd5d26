// A translation made active for the length of a scope: a scratch application folder whose
// "translations" folder holds one translation "fr" with the given file text, and preferences of
// its own (XDG_CONFIG_HOME). Afterwards English, the running application folder and the
// environment are back. Call nox_test_boot() first.
#ifndef NOX_TESTS_SUPPORT_SCOPED_TRANSLATION_H
#define NOX_TESTS_SUPPORT_SCOPED_TRANSLATION_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/files/path_internal.h"
#include "core/files/translation.h"
#include "core/kernel/symbol.h"
#include "system/sysfolders.h"

class ScopedTranslation
{
  public:
    explicit ScopedTranslation(const std::string &text)
    {
        char tmpl[] = "/tmp/noxtranslation-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        root_ = tmpl;
        if (const char *config = getenv("XDG_CONFIG_HOME")) {
            saved_ = config;
            hadconfig_ = true;
        }
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        std::filesystem::create_directories(root_ + "/config");
        std::filesystem::create_directories(root_ + "/app/Orrery/translations/fr");
        std::ofstream(root_ + "/app/Orrery/translations/fr/strings.txt") << text;
        path_setappfolder_internal((root_ + "/app").c_str());
        translation_init();
        active_ = translation_set(gensym("fr")) == NOX_ERR_NONE;
        translation_init();
    }

    ~ScopedTranslation()
    {
        translation_shutdown();
        path_setappfolder_internal(nullptr);
        if (hadconfig_)
            setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (!root_.empty())
            sysfolders_deletetree(root_.c_str());
    }

    ScopedTranslation(const ScopedTranslation &) = delete;
    ScopedTranslation &operator=(const ScopedTranslation &) = delete;

    bool active() const { return active_; }

  private:
    std::string root_, saved_;
    bool hadconfig_ = false, active_ = false;
};

#endif
