// The file database's type keys and roles, kept in memory until the database exists.
#include "core/files/pathcache.h"

#include <string>
#include <unordered_map>

namespace
{
std::unordered_map<std::string, long> s_roles;
}

extern "C" {

t_atom_long pathcache_gettypekey(const char *typetext, const char *suffix, const char *description)
{
    return 0;
}

void pathcache_role_define(const char *name, long showextension)
{
    if (name && *name) s_roles[name] = showextension ? 1 : 0;
}

long pathcache_role_showextension(const char *name)
{
    auto it = name ? s_roles.find(name) : s_roles.end();
    return it == s_roles.end() ? -1 : it->second;
}

} // extern "C"
