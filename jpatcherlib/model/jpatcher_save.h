/* A patcher's file: taking a file name, the name and path texts it answers, its file type and
 * suffix, finding files again after folders changed, saving to a file, prototype files, the
 * description for lists, and the reaction to a change of its file on disk. C-compatible. */
#ifndef NOX_MODEL_JPATCHER_SAVE_H
#define NOX_MODEL_JPATCHER_SAVE_H

#include "jpatcherlib/model/jpatcher.h"

NOX_EXTERN_C_BEGIN

/* The suffix of patcher files. */
#define JPATCHER_FILE_SUFFIX ".noxpat"

/* The four-character code of the patcher's file type: 'JSON' for the "box" name space, else the
 * name space's fifth character followed by its first three in upper case. */
uint32_t jpatcher_filetype(t_jpatcher *x);
t_symbol *jpatcher_getfiletype(t_jpatcher *x);

/* Takes the file name and folder: name, filename (or sourcefilename for a patcher made from
 * legacy numbers), vol, the file watch; tells the views "filepath" and "title". */
void jpatcher_filename(t_jpatcher *x, t_symbol *name, short path);
t_symbol *jpatcher_getfilename(t_jpatcher *x);
t_symbol *jpatcher_getpathname(t_jpatcher *x);
t_symbol *jpatcher_getfilepath(t_jpatcher *x);
t_symbol *jpatcher_getsavefilepath(t_jpatcher *x);
t_symbol *jpatcher_getrealfilepath(t_jpatcher *x);
void jpatcher_getdescription(t_jpatcher *x, char *out, long size);
/* Writes ".noxpat" when it fits the size (with its terminating zero), else empties the text and
 * answers the suffix's length; 0 when written. */
long jpatcher_extension(void *ignored, char *out, long size);

long jpatcher_resolvepath(t_jpatcher *x, short former);
long jpatcher_updatepathids(t_jpatcher *x);
long jpatcher_updateobjectpaths(t_jpatcher *x);

/* Flags of jpatcher_saveto: save the file that owns this patcher. */
enum { JPATCHER_SAVE_OWNINGFILE = 1 };
t_noxerr jpatcher_saveto(t_jpatcher *x, t_object *view, const char *name, short path, long flags);
/* The patcher's dictionary as the JSON text of its file (a handle the caller frees). */
t_noxerr jpatcher_savetext(t_jpatcher *x, t_handle *text);
/* The patcher saved to a memory block: the text jpatcher_saveto writes, in a new handle (the caller
 * frees it; null on failure). The patcher's file, name and dirty state are left alone. */
t_noxerr jpatcher_savetohandle(t_jpatcher *x, t_handle *handle);
t_noxerr jpatcher_writeprototype(t_jpatcher *x, t_jbox *box, t_object *image, const char *name, short path);

/* The graphics layer's image writer: the PNG bytes of an image in a new block (sysmem_freeptr).
 * Without it prototype files hold no preview. */
typedef t_noxerr (*t_jpatcher_imagewriter)(t_object *image, char **data, t_atom_long *size);
void jpatcher_setimagewriter(t_jpatcher_imagewriter fn);

/* The file changed on disk: the holding box (or associated object) reloads the patcher. */
void *jpatcher_filechanged(t_jpatcher *x);
void *jpatcher_pupdate(t_jpatcher *x, t_object *o);
void jpatcher_dopupdate(t_jpatcher *x, t_object *o);

/* A collective's files were merged with files on disk: the loader's recursion guard starts
 * afresh and every open document reloads what holds the changed file (the class update). */
void jpatcher_collectiveupdate(t_symbol *filename);

/* The class start-up of this part: the typed form of "filename" and the watch classes. */
void jpatcher_file_initclass(struct _noxclass *c);

NOX_EXTERN_C_END

#endif
