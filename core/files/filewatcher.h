/* File watchers: tell an owner object that a file or folder changed on disk, one second after the
 * last notification, through its method "filechanged" (name, path id). A watched file is reported
 * only when its modification date changed.
 *
 * Notifications come from an outside watcher class ("fseventwatcher") when its bundle is present and
 * the class can be made, else from the system's notifications (system/sysfilewatch.h). They arrive on
 * other threads and only reschedule the watcher's clock on the main-thread scheduler; the owner is
 * told on the main thread.
 *
 * A kernel object of the class "filewatcher" ("nobox") with the attributes path (read-only), moddate
 * and started (read-only). C-compatible. */
#ifndef NOX_FILES_FILEWATCHER_H
#define NOX_FILES_FILEWATCHER_H

#include "core/kernel/kernel_types.h"
#include "core/files/path.h"

NOX_EXTERN_C_BEGIN

struct _clock;
struct _sysfilewatch;

typedef struct _filewatcher {
    t_object ob;
    t_object *owner;
    short path;                  /* the watched folder, or the folder of the watched file */
    char name[MAX_PATH_CHARS];   /* the watched file's name; empty for a folder */
    t_atom_long moddate;         /* the last modification date seen */
    struct _clock *clock;        /* runs the update on the main-thread scheduler */
    struct _sysfilewatch *subscription;
    t_object *watcher;           /* the outside watcher object */
    char started;
    char datefresh;              /* moddate was read when the watcher was made and not used since */
} t_filewatcher;

/* The owner's method: void filechanged(t_object *owner, char *name, short path). */
t_filewatcher *filewatcher_new(t_object *owner, short path, const char *name);
void filewatcher_start(t_filewatcher *x);
void filewatcher_stop(t_filewatcher *x);
void filewatcher_free(t_filewatcher *x);
/* The clock's function. */
void filewatcher_update(t_filewatcher *x);
/* Notification entries: each (re)schedules the clock 1000 ms ahead. */
void filewatcher_callback_fsevents(t_filewatcher *x);
void filewatcher_callback(long message, void *x);
void filewatcher_triggerupdate(t_filewatcher *x);

NOX_EXTERN_C_END

#endif
