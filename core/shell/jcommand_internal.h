// Test and fuzzing support of the command module: not part of the kernel's interface.
#ifndef NOX_SHELL_JCOMMAND_INTERNAL_H
#define NOX_SHELL_JCOMMAND_INTERNAL_H

// Frees every command and the kept interface dictionary and empties both command tables, so that a
// test or a fuzzing run starts from nothing. The id counter goes on: ids are never reused.
void jmenu_reset_internal();

#endif
