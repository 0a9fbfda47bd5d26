/* Watching patcher files: one watch manager per file (path id and file name) serves every
 * watch client of that file, one client per patcher. The manager owns the file watcher and tells
 * its clients when the file changed; a client tells its owner ("filechanged"), unless the client
 * itself caused the change (a save of that patcher).
 *
 * Managers are kept in one table by key ("%ld-%s": the path id as a signed 16-bit value and the
 * file name). While a manager notifies its clients, clients made meanwhile wait in a pending list
 * and join the clients after the walk; a client freed during the walk leaves whichever list holds
 * it. Main thread only. C-compatible. */
#ifndef NOX_MODEL_FILEWATCHERCLIENT_H
#define NOX_MODEL_FILEWATCHERCLIENT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;
struct _filewatcher;

typedef struct _filewatchermanager {
    t_object m_ob;
    struct _filewatcher *m_watcher;
    short m_path;
    t_symbol *m_name;
    char m_running;
    struct _linklist *m_clients;
    struct _linklist *m_pending;  /* exists only while the clients are notified */
    long m_notifying;             /* nesting depth of notifications */
    t_symbol *m_key;
} t_filewatchermanager;

typedef struct _filewatcherclient {
    t_object c_ob;
    t_filewatchermanager *c_manager;
    t_object *c_owner;
    char c_suppressed;
} t_filewatcherclient;

void filewatchermanager_initclass(void);
void filewatcherclient_initclass(void);

/* The key of a file: "%ld-%s" with the path id (as a signed 16-bit value) and the name, cut to
 * 767 characters. */
t_symbol *filewatchermanager_key(short path, const char *name);
/* The manager of a key, or null. */
t_filewatchermanager *filewatchermanager_find(t_symbol *key);
t_filewatchermanager *filewatchermanager_new(short path, const char *name);
void filewatchermanager_free(t_filewatchermanager *x);
/* Tells every client, then lets the clients made meanwhile join; frees a manager left clientless. */
void filewatchermanager_notify(t_filewatchermanager *x);
/* The file watcher's report. */
void filewatchermanager_filechanged(t_filewatchermanager *x, char *name, t_atom_long path);

/* A client for the owner, joining the manager of the file (made, not started, when there is none). */
t_filewatcherclient *filewatcherclient_new(t_object *owner, short path, const char *name);
void filewatcherclient_free(t_filewatcherclient *x);
void filewatcherclient_start(t_filewatcherclient *x);
void filewatcherclient_stop(t_filewatcherclient *x);
/* Adds the client to its manager: to the pending list while a notification runs, else to the
 * clients. */
void filewatcherclient_appendclient(t_filewatcherclient *x);
/* Notifies the manager's clients except this one. */
void filewatcherclient_notifyotherclients(t_filewatcherclient *x);
void filewatcherclient_filechanged(t_filewatcherclient *x);
/* The key of the client's file (null without a manager). */
t_symbol *filewatcherclient_getkey(t_filewatcherclient *x);

NOX_EXTERN_C_END

#endif
