// A small stand-in for the outside "coll" box class, for the tests of the dict box's coll
// exchange. coll_standin_register() registers "coll" in "box" (once): made with a name and a
// number, the object binds itself to the name symbol when nothing is bound there, takes "store"
// with a key (an integer or a symbol) and atoms (a row with that key is replaced, else appended),
// and answers the private "getrows" (coll, dictionary) by storing each row in list order under
// its key (integer keys written with "%i"). The rows of a name are shared by every object of it
// and outlive them, so a test can read what was stored after the object is gone.
#ifndef NOX_TESTS_SUPPORT_MODEL_COLL_STANDIN_H
#define NOX_TESTS_SUPPORT_MODEL_COLL_STANDIN_H

#include <string>
#include <vector>

#include "core/kernel/kernel_types.h"

void coll_standin_register();
// The rows of the name as text, "key atom atom ...", in list order.
std::vector<std::string> coll_standin_rows(const char *name);
// Forgets the rows of the name.
void coll_standin_clear(const char *name);

#endif
