// The harvest and metadata entry points the file database calls while indexing and finalising.
// Until document text and metadata are harvested these do nothing: files keep their file and
// object rows, as a file that cannot be harvested does.
#include "core/files/pathcache.h"

extern "C" {

void pathcache_harvest_xml(const char *, short, long, t_symbol *, t_symbol *) {}
void pathcache_harvest_patcher(const char *, short, long, t_symbol *, t_symbol *) {}
void pathcache_metadata_attach(void) {}
void pathcache_metadata_push(void) {}
void pathcache_virtual_write(void) {}

} // extern "C"
