// The browsers' shared handle on the file database (see browser_filedb.h).
#include "jpatcherlib/browsers/browser_filedb.h"

#include "core/files/db.h"
#include "core/files/pathcache.h"
#include "core/kernel/symbol.h"

namespace {

t_database *s_db = nullptr;

} // namespace

t_object *browser_filedb(void)
{
    if (s_db)
        return s_db;
    // Without the file database an object under its name would be an empty database in memory,
    // which the file database itself would then share if it were made later: the browsers count
    // the database as unavailable instead.
    if (!pathcache_db_enabled())
        return nullptr;
    if (db_open(gensym("__nox5db__"), nullptr, &s_db) != 0)
        s_db = nullptr;
    return s_db;
}

void browser_filedb_release_internal(void)
{
    db_close(&s_db);
}
