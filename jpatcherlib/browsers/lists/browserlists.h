/* The sectioned browser lists: "obc" (the object catalogue by category, the list twin of the icon
 * palette), "refbar" (the reference of one class, or any dictionary of categories) and "querylist"
 * (the rows of the file database's fixed queries). Each is a box whose on-screen part is a
 * sectioned list box. Main thread only. C-compatible. Decisions: docs/browsers.md. */
#ifndef NOX_JPATCHERLIB_BROWSERS_LISTS_BROWSERLISTS_H
#define NOX_JPATCHERLIB_BROWSERS_LISTS_BROWSERLISTS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Register the box classes in "box" (and, for obc, the record class "obc_objectinfo" in "nobox");
 * each does its work once. */
void obc_initclass(void);
void refbar_initclass(void);
void querylist_initclass(void);

/* The explorer's text matcher. A pattern that is not one character long (the empty pattern
 * included) matches a text containing it, ignoring the case of ASCII letters. A one-character
 * pattern matches nothing with `wholetext` 0; with it set, a text starting with that character
 * (ignoring case), or whose character right after its first '.' (not the last character) is that
 * character exactly. Texts are UTF-8 (a character is one code point); null counts as empty. */
long obc_searchtext(const char *text, const char *pattern, long wholetext);

NOX_EXTERN_C_END

#endif
