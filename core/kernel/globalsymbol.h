/* Global symbols (one object bound to a name and class, process-wide, with clients told when it
 * binds or unbinds), named servers (one server and its clients meeting at "<name>.connect"), and
 * the small assistance helpers. C-compatible. */
#ifndef NOX_KERNEL_GLOBALSYMBOL_H
#define NOX_KERNEL_GLOBALSYMBOL_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The longest name part kept in a global symbol's table key (name + "_" + class name). */
#define GLOBALSYMBOL_MAXKEY 1024

typedef struct _globalsymbol {
    t_object gs_ob;
    t_symbol *gs_name;      /* the bound name */
    t_symbol *gs_classname; /* class of object that may bind it */
    t_atom_long gs_refcount;
    t_atom_long gs_unused;
    t_object *gs_object;    /* the object bound now, or null */
} t_globalsymbol;

void globalsymbol_initclass(void);
void *globalsymbol_reference(t_object *client, const char *name, const char *classname);
void globalsymbol_dereference(t_object *client, const char *name, const char *classname);
t_noxerr globalsymbol_bind(t_object *object, const char *name);
void globalsymbol_unbind(t_object *object, const char *name);
void globalsymbol_notify(t_object *object, const char *name, t_symbol *message, void *data);

/* Named servers. The clients chain through fields of their own: next(client, &link) answers
 * the client after the given one (null at the end) and stores into link the address of the
 * client's field that holds that successor. */
typedef t_object *(*t_connection_next)(t_object *client, t_object ***link);

/* Longest part of a server name kept before ".connect" is appended. */
#define CONNECTION_MAXNAME 247

/* connection: an instance of the legacy class "connection" (short header, "nobox"). */
typedef struct _connection {
    struct _messlist *c_messlist;
    t_ptr_int c_magic;
    t_symbol *c_key;           /* "<name>.connect"; its thing is this record */
    t_object *c_server;        /* the server, or null */
    t_object *c_first;         /* the first client, or null */
    t_connection_next c_next;  /* the clients' chain function, or null */
} t_connection;

/* Defines the class (once; connection_new also does it on first use). */
void c_connection(void);
t_symbol *connection_key(const char *name);
t_connection *connection_new(t_symbol *key);
/* The class's free method: clears the key's thing. Records are freed with object_free. */
void connection_free(t_connection *x);
void connection_server(t_object *server, const char *name);
void *connection_client(t_object *client, const char *name, const char *classname, t_connection_next next);
void connection_send(t_object *server, const char *name, t_symbol *message, void *argument);
void connection_delete(t_object *object, const char *name);

/* Assistance. */
void stdinletinfo(t_object *object, void *box, long index, char *out);
void stdassist(t_object *object, void *box, long message, long arg, char *text);
void assist_text(void);
void assist_sprintf(void);
/* Room of the text an assistance method fills in, terminator included. */
#define ASSIST_STRING_MAXSIZE 512
/* The assistance text of an inlet (kind 1) or outlet (any other kind) from the string list stored
 * under resource (core/files/sysres.h): string number + firstinlet (or + firstoutlet), used as a
 * format with the remaining arguments and written to text (ASSIST_STRING_MAXSIZE bytes). A missing
 * string gives an empty text. */
void assist_string(t_atom_long resource, long kind, long number, long firstinlet, long firstoutlet,
                   char *text, ...);

NOX_EXTERN_C_END

#endif
