// Bundle look-ups, the parts for tests: where the machine's folders are, and the look-up of an
// image path that follows the dynamic loader's answer. C++.
#ifndef NOX_SYSTEM_BUNDLELOOKUP_INTERNAL_H
#define NOX_SYSTEM_BUNDLELOOKUP_INTERNAL_H

#include "system/bundlelookup.h"

// The longest location line taken whole, line feed excluded (the system's longest path).
constexpr long PLUGINLIB_LOCATION_MAX = 4095;

// The frameworks folder LoadFrameworkBundle looks in; null restores the build's
// (NOX_FRAMEWORKS_FOLDER).
void bundlelookup_setframeworksfolder(const char *folder);
// The root below which the location file and the default plug-in folder are found (a test's
// scratch folder); null or "" restores the file-system root.
void pluginlib_setroot(const char *root);

// The bundle of a shared object, by its path (what GetCurrentlyExecutingBundleOfFunction does
// with the dynamic loader's answer); null as there.
t_sysbundle *bundlelookup_imagebundle(const char *imagepath);

#endif
