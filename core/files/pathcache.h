/* The file database: a catalogue of what the search path holds (folders, files with type, dates,
 * size and validity, the objects files provide, roles and types), kept in the SQL database object
 * "__nox5db__" (core/files/sqlitedb.h) and brought up to date in the background.
 *
 * The database exists only when "db.enable" was set before start-up reaches pathcache_new. A full
 * update runs at start-up on a worker thread; folders that join the search list later are indexed
 * on the add-folder thread; at most one of the two runs at a time. Every statement goes through
 * pathcache_sql, whose values are bound, never written into the SQL text.
 *
 * Types and roles: a role is a file kind's name with its show-suffix flag; definitions are kept in
 * memory and replayed into each new database. A type key is the database's id of a four-char type
 * with a suffix, 0 while there is no database.
 *
 * Entry points run on the main thread unless said otherwise. C-compatible. */
#ifndef NOX_FILES_PATHCACHE_H
#define NOX_FILES_PATHCACHE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _object;
struct _sysfile;

/* The schema version kept in the environment table. */
#define PATHCACHE_DB_VERSION "6.1.0"

/* Creates the database object when enabled and starts the full update. */
void pathcache_new(void);
/* Starts a full update unless one runs (the argument is passed on and unused). */
void pathcache_update(void *arg);
/* Queues an incremental update of a folder that joined the search list or changed. */
void pathcache_addfolder(short path);
/* Marks the files of a folder that left the search list as gone (recursive is not supported). */
void pathcache_removefolder(short path, long recursive);
/* Joins both worker threads, writes the database out and frees it. */
void pathcache_free(void);

/* The key of a four-char type (text), registered with its suffix and description; 0 without a
 * database. Any thread. */
t_atom_long pathcache_gettypekey(const char *typetext, const char *suffix, const char *description);
/* Defines (or redefines) a role; adds it when a database exists. */
void pathcache_role_define(const char *name, long showextension);
/* Adds or finds the role's row and records its id. Any thread. */
void pathcache_role_add(const char *name, long showextension);
/* A role's show-extension flag: 0 or 1, -1 when the role is not defined. */
long pathcache_role_showextension(const char *name);
/* A role's row id in the database, 0 when it has none. */
long pathcache_role_id(const char *name);

/* Sends one statement (printf-style format, values bound) to the database: 0 and nothing sent
 * without one, -1 when longer than 4,095 characters, else the database's answer (non-zero answers
 * are written to the system log). Any thread. */
t_noxerr pathcache_sql(struct _object **result, const char *format, ...);

/* The database file's name (512 bytes) and folder, and its full name (2,048 bytes); any may be
 * null. 0, or -1 when the preferences folder cannot be found. */
t_noxerr pathcache_getfilepath(char *filename, short *path, char *fullname);
/* The database object, or null. */
struct _object *pathcache_getdb(void);
/* 1 once the first full update has finished. */
long pathcache_isready(void);
void pathcache_newfilebrowseropened(void);

/* Handlers of the global receiver: "db.enable", "db.log" (argc 0 means 1), "db.filter". */
void pathcache_db_enable(long on);
/* The flag "db.enable" sets: 1 when the database is to be made. */
long pathcache_db_enabled(void);
void pathcache_db_log(long argc, t_atom_long level);
void pathcache_db_filter(long argc, t_atom *argv);

/* Milliseconds the update thread sleeps after every third folder (1,000 by default). */
void pathcache_setupdatesleep(long ms);
/* Waits (servicing the main thread's queues through the function given, or sleeping) until no
 * worker thread runs; for tests and benchmarks. */
void pathcache_waitidle(void (*tick)(void));

/* Text helpers. */
/* Copies text for a LIKE pattern with ESCAPE '#': "#" before each "%", "_" and "#" (dst holds at
 * least twice the text's length plus one). */
void pathcache_escape(char *dst, const char *src);
char *pathcache_stripwhitespace(char *text);
/* Copies name into stripped without its suffix; answers the suffix inside name, or null. */
const char *pathcache_getsuffix(const char *name, char *stripped);
long pathcache_getlong_from_FCC(const char *fcc);
void pathcache_getFCC_from_long(long code, char *fcc);
long pathcache_datetostring(t_ptr_uint seconds, char *text);
t_ptr_uint pathcache_stringtodate(const char *text);

/* ---- harvesting and metadata ------------------------------------------------------------------
 * Called while a file is indexed (on a worker thread): the document text, description and metadata
 * of reference pages, tutorials and vignettes (XML), and of patchers, help patchers and
 * code-generation patchers (JSON). */
void pathcache_harvest_xml(const char *filename, short path, long object_id, t_symbol *objectname, t_symbol *kind);
void pathcache_harvest_json(const char *filename, short path, long object_id, t_symbol *objectname, t_symbol *kind);
/* Stores (or replaces) an object's document text of one title and type; the text has no length limit. */
void pathcache_addcontent(const char *title, const char *type, long object_id, const char *text);

/* Metadata: object name, role (a symbol names it, a number is its id), class, data. A call with
 * another count posts "wrong number of args for addmetadata". A call with a receiver counts as a
 * message: before the first full update has finished it waits in the queue; without a database
 * every call waits there. */
void pathcache_addmetadata(struct _object *x, t_symbol *s, long argc, t_atom *argv);
/* Rebuilds one object's tags (its "tag" facts joined with ", ") and description. */
void pathcache_update_metadata_summary(struct _object *x, long object_id);
/* One more typed use of an object name (objects and patchers). */
void pathcache_object_typed(struct _object *x, t_symbol *name);
/* Virtual objects: kind ("internal", "external" or "alias"), name, optional file name. */
void pathcache_addvirtual(long argc, t_atom *argv);
void pathcache_object_addinternal(t_symbol *classname);

/* Called when a full update finishes: attach unattached metadata and rebuild the summaries, push
 * the queued metadata, write the queued virtual objects. */
void pathcache_metadata_attach(void);
void pathcache_metadata_push(void);
void pathcache_virtual_write(void);
/* Number of metadata records waiting in the queue (tests). */
long pathcache_metadata_queued(void);

/* Handlers of the global receiver: "db.addvirtual", "db.object_addinternal", "db.object_typed",
 * "db.addmetadata", "db.addobjectmetadata", "db.updatemetadata", "db.exportmetadata",
 * "db.importmetadata" (an argc of 0 means the default file). */
void pathcache_db_addvirtual(struct _object *x, long argc, t_atom *argv);
void pathcache_db_object_addinternal(struct _object *x, long argc, t_atom *argv);
void pathcache_db_object_typed(struct _object *x, long argc, t_atom *argv);
void pathcache_db_addmetadata(struct _object *x, long argc, t_atom *argv);
void pathcache_db_addobjectmetadata(struct _object *x, long argc, t_atom *argv);
void pathcache_db_updatemetadata(struct _object *x, long argc, t_atom *argv);
void pathcache_db_exportmetadata(struct _object *x, long argc, t_atom *argv);
void pathcache_db_importmetadata(struct _object *x, long argc, t_atom *argv);

/* ---- searches and maintenance ------------------------------------------------------------------ */
/* "db.flushorphans": deletes the rows of files no longer valid with their objects and metadata. */
void pathcache_flushorphans(void);
/* "db.reset": drops every table and runs a full update, which sets the database up as new. */
void pathcache_reset(void);
/* "db.dump": each table exported as "<name>.<table>.noxdbtable" beside the file named (a save
 * dialog asks when name is null or empty). */
void pathcache_dump(const char *name);
/* Exports one table to "<base>.<table>.noxdbtable" in the folder; 0 or an error. */
t_noxerr pathcache_dumptable(short path, const char *base, const char *table);
/* "db.search": output file, file kind, text. "db.simpledocsearch": output file, text. */
void pathcache_db_search(const char *output, const char *kind, const char *text);
void pathcache_db_simpledocsearch(const char *output, const char *text);
/* Writes the line and a new-line at *position, advancing it; 0 or the write error. */
t_noxerr pathcache_db_search_writeline(struct _sysfile *f, long *position, const char *line);

/* Handlers of the global receiver: "db.flushorphans", "db.reset", "db.dump", "db.search",
 * "db.simpledocsearch". */
void pathcache_db_flushorphans(struct _object *x, long argc, t_atom *argv);
void pathcache_db_reset(struct _object *x, long argc, t_atom *argv);
void pathcache_db_dump(struct _object *x, long argc, t_atom *argv);
void pathcache_db_searchmsg(struct _object *x, long argc, t_atom *argv);
void pathcache_db_simpledocsearchmsg(struct _object *x, long argc, t_atom *argv);

NOX_EXTERN_C_END

#endif
