// The inspector classes' tables: classes, attributes, messages and commands in the order the
// classes are given them. A row whose handler is not built yet keeps the handler's name only
// (its function is null): it is not bound, so it answers nothing, and a class whose constructor
// is pending makes nothing. Turning a row on is putting the function into it. Internal to the
// inspector (and its tests).
#ifndef NOX_COMPONENTS_JINSPECTOR_TABLES_H
#define NOX_COMPONENTS_JINSPECTOR_TABLES_H

#include "core/kernel/kernel_types.h"

namespace nox_inspector {

struct ClassRow {
    const char *name;
    const char *name_space;  // null: made directly, not registered
    method newfn;            // null: pending (or made directly)
    const char *newname;
    method freefn;           // null: pending (or none)
    const char *freename;
    long size;
    int newtype;             // argument code of the constructor
};

enum AttrKind { STORED, ARRAY, OWN };

struct AttrRow {
    const char *name;
    const char *type;
    long count;              // elements of an ARRAY row
    long flags;
    AttrKind kind;
    long offset;
    method set;              // null: the attribute's own setter (or a pending one, named below)
    const char *setter;      // the setter's name, or null for none
    const char *defaultvalue;// the "default" annotation, or null
    bool paint;              // the "paint" annotation
};

struct MessageRow {
    const char *selector;
    method fn;               // null: pending
    const char *handler;
    unsigned char types[3];  // argument codes, 0-terminated
};

struct CommandRow {
    const char *command;
    method fn;               // null: pending
    const char *handler;
    method enabler;          // null: pending
    const char *enablername;
};

struct Table {
    const ClassRow *cls;
    const AttrRow *attrs;
    long attrcount;
    const MessageRow *messages;
    long messagecount;
    const CommandRow *commands;
    long commandcount;
};

// The six classes in registration order: "inspector", "attreditor", "inspectorcontroller",
// "singleinspector", "objectlist", "symobj".
const Table *class_tables(long *count);
// The box attributes' defaults of the inspector box: name, type, value text.
struct BoxDefault {
    const char *name;
    const char *type;
    const char *value;
};
const BoxDefault *box_defaults(long *count);
// The preferences client of the inspector (pending while null) and its name.
typedef void (*PreferencesClient)(long code, void *data);
PreferencesClient preferences_client(const char **name);

} // namespace nox_inspector

#endif
