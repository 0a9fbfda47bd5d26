/* The file-usage protocol: an object that uses files answers "fileusage" with a message buffer and
 * appends to it one message per file or folder through the functions below. Each message is the
 * symbol "#CX", the selector and its arguments; whoever collects the files (a dependency list, a
 * project) binds "#CX" to itself while it evaluates the buffer. Flag bit 1 in any message means the
 * file is not to be collected. Main thread. C-compatible. */
#ifndef NOX_PROJECTS_FILEUSAGE_H
#define NOX_PROJECTS_FILEUSAGE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Flag of every file-usage message: the file is named but not collected. */
enum { FILEUSAGE_FLAG_NOTCOLLECTED = 1 };

/* The longest name the file-usage functions look up on the search path (bytes, with its zero). */
#define FILEUSAGE_MAXNAME 512

void fileusage_makefolder(void *buffer, t_symbol *name);
void fileusage_copyfolder(void *buffer, t_symbol *name, long recursive);
void fileusage_addpathname(void *buffer, long flags, t_symbol *name);
void fileusage_addfilename(void *buffer, long flags, t_symbol *name);
/* The name is prepared first (fileusage_preparefilename). */
void fileusage_addfile(void *buffer, long flags, t_symbol *name, short path);
/* As fileusage_addfile, with the file's four-character type written as its symbol. */
void fileusage_addfiletype(void *buffer, long flags, t_symbol *name, short path, uint32_t type);

/* With path not 0: out receives the last component of name (the text after the last "/", ":" or
 * "\", a trailing separator dropped). With path 0: name is looked up on the search path and *path
 * becomes the folder where it was found (0 when it was not); out receives the located name. out
 * holds FILEUSAGE_MAXNAME bytes. */
void fileusage_preparefilename(const char *name, short *path, char *out);

NOX_EXTERN_C_END

#endif
