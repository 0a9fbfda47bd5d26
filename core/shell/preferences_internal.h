// Preferences state for the shell's own tests.
#ifndef NOX_SHELL_PREFERENCES_INTERNAL_H
#define NOX_SHELL_PREFERENCES_INTERNAL_H

#include <vector>

#include "core/shell/preferences.h"

// Frees the restored dictionaries, as shut-down does, without writing or telling clients.
void preferences_testforget(void);
// Forgets the cached default folder name, so the next call looks it up again; answers how many
// times it was looked up so far.
long preferences_testnamelookups(long forget);

// Set (and cleared with null) by preferences_noxclass around its definitions.
void preferences_noxclass_defining(struct _noxclass *c);
// The preferences defined on the class of nox, in definition order.
std::vector<t_symbol *> preferences_testdefined(void);

#endif
