/* Hooks of the standalone builder: the registration hooks do nothing; the two helpers prepare a
 * standalone's folder (the database switch, the extensions folder). Main thread. C-compatible. */
#ifndef NOX_PROJECTS_APPBUILDER_H
#define NOX_PROJECTS_APPBUILDER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

void appbuilder_register(t_symbol *name, method fn);
void appbuilder_keyword(t_symbol *name, t_symbol *value);
/* Writes "init/database.txt" in path holding "nox db.enable 1;\n". 0 or the error. */
short appbuilder_enabledatabase(short path);
/* Copies the application's "extensions" folder into path. 0 or the error. */
short appbuilder_copyextensions(short path);

NOX_EXTERN_C_END

#endif
