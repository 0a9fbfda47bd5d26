// What the halves of the file database share beyond its public interface: the state flags, the
// statement sender without a length limit, transactions and insertion ids. C++ only.
#ifndef NOX_FILES_PATHCACHE_INTERNAL_H
#define NOX_FILES_PATHCACHE_INTERNAL_H

#include <string>

#include "core/files/pathcache.h"

namespace pathcache_detail
{

// The role id every virtual and typed object row carries ("object", made third in a new database).
constexpr long kRoleObject = 3;

// The database exists and is not being freed.
bool usable();
// The enable flag of "db.enable".
bool enabled();
// The first full update of this database has finished.
bool launched();
// The database is being freed (entry points return at once).
bool freeing();

// Sends one statement with its values bound and no length limit, without a result and without
// logging a failure: the harvested document text may be of any length. Answers the database's
// result (0 without a database).
long sql_unlimited(const char *format, ...);

// "starttransaction" or "endtransaction" when the database groups its writes.
void transaction(bool start);
// The calling thread's last insertion id.
long lastinsertid();
// The first field of the first record of a statement's result, or "" (the result is freed).
std::string sql_firstfield(const char *format, ...);
// An atom's text: a symbol's name, a number as printed, "" for anything else.
std::string atomtext(const t_atom *a);

} // namespace pathcache_detail

// ---- search results -------------------------------------------------------------------------------

#include <vector>

struct _jsonwriter;

// The longest "text" line of a search result, its closing quote included.
constexpr size_t kSearchTextLineMax = 4095;

// Writes the JSON of search results: strings escaped exactly as the kernel's JSON writer escapes
// them. One per search; not shared between threads.
class PathcacheSearchJson
{
  public:
    PathcacheSearchJson();
    ~PathcacheSearchJson();
    PathcacheSearchJson(const PathcacheSearchJson &) = delete;
    PathcacheSearchJson &operator=(const PathcacheSearchJson &) = delete;

    // The text as a JSON string, quotes included.
    std::string string(const char *text);
    // The "text" line of a record: blanks collapsed, runs of backslashes made one, escaped, and
    // when longer than kSearchTextLineMax cut before the last whole character that fits, then
    // closed with a quote.
    std::string textline(const char *text);
    // Appends the lines of one record; last: no comma after its closing brace.
    void record(const char *name, const char *filename, const char *text, bool last, std::vector<std::string> &lines);

  private:
    struct _jsonwriter *writer_ = nullptr;
};

#endif
