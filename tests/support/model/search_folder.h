// A test's scratch folder on the search path: joined for the test and left at its end. While it
// is joined the search looks at the folders themselves, so files written during the test are
// found without a rescan of the path cache (which was filled before the folder joined).
#ifndef NOX_TESTS_SUPPORT_MODEL_SEARCH_FOLDER_H
#define NOX_TESTS_SUPPORT_MODEL_SEARCH_FOLDER_H

#include <string>

#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"

// Adds the folder to the search path: its path id in *folder, the former search mode in *slow
// (for nox_test_searchpath_leave). False when the folder has no path id.
inline bool nox_test_searchpath_join(const std::string &root, short *folder, long *slow)
{
    *slow = g_nox_use_slow_but_complete_searching;
    char name[MAX_FILENAME_CHARS] = "";
    if (path_frompathname(root.c_str(), folder, name) != 0)
        return false;
    path_addpath(*folder, 0, 0);
    g_nox_use_slow_but_complete_searching = 1;
    return true;
}

// Puts the search mode back and takes the folder off the search path.
inline void nox_test_searchpath_leave(short folder, long slow)
{
    g_nox_use_slow_but_complete_searching = slow;
    path_removepath(folder);
}

#endif
