// Looking at each file once during one burst of work.
//
// Filing an item of a project looks at its file three times within microseconds: the search-path
// cache makes sure the file it lists is still there, the search reads the file's type for the
// types it was asked for, and the item's file watcher tells a file from a folder and reads its
// date. While a scope is open on a thread, the path layer's looks at a named item of a folder
// (file information, type, dates) and `filelook_child` answer from the first look taken in the
// scope; a missing item is not remembered, so asking again looks again. A scope is for work that
// writes nothing: call `filelook_forget` before handing control to code that may change files
// (listeners, notifications).
#ifndef NOX_FILES_FILELOOK_H
#define NOX_FILES_FILELOOK_H

#include "core/files/fileops.h"

namespace nox_files
{

class FileLookScope
{
public:
    FileLookScope();
    ~FileLookScope();
    FileLookScope(const FileLookScope &) = delete;
    FileLookScope &operator=(const FileLookScope &) = delete;
};

// Drops every look the open scopes of this thread remember.
void filelook_forget();

// One look at a named item of a folder of the path table, without its recorded type or creator
// (as a folder listing sees it). An error when the folder is unknown, the name is not one plain
// name or nothing is there.
t_noxerr filelook_child(short path, const char *name, t_fileref *ref);

} // namespace nox_files

#endif
