/* User-interface translations.
 *
 * A translation is a sub-folder of the "translations" folder of the support folder, holding text
 * files of quoted pairs: the system's own text, then its translation. The chosen one (the
 * "Language" preference, kept in "translation.noxpref" of the preferences folder) is read at
 * start-up by translation_init and stays active until quit; choosing another writes the file and
 * takes effect at the next start. While one is active, texts shown to the user come out
 * translated through the calls below, and its "help", "docs", "content" and "extras" sub-folders
 * take the place of the standard ones on the search path.
 *
 * The map is filled by translation_init on the main thread before other threads read it;
 * afterwards every lookup may run on any thread. C-compatible. */
#ifndef NOX_FILES_TRANSLATION_H
#define NOX_FILES_TRANSLATION_H

#include <stddef.h>

#include "core/kernel/kernel_types.h"
#include "core/shell/post.h"

NOX_EXTERN_C_BEGIN

struct _symbol;

/* ---- translating ------------------------------------------------------------------------------- */

/* The text in the active translation; with none active the text itself (the same pointer). */
const char *str_tr(const char *text);
/* gensym(text), or its translation when one is active and has it. */
struct _symbol *gensym_tr(const char *text);
/* The symbol's translation, else the symbol itself (null for null). */
struct _symbol *symbol_tr(struct _symbol *s);
/* Formats into buffer (size bytes, always terminated) with the format's translation, when one is
 * active and its conversions match the format's in number, order and kind; else with the format.
 * Answers what vsnprintf answers. */
int sprintf_tr(char *buffer, size_t size, const char *format, ...) NOX_PRINTF_FORMAT(3, 4);
/* The format sprintf_tr formats with: the format's translation when its conversions match the
 * format's, else the format itself. */
const char *str_trformat(const char *format);
/* The text itself when it starts and ends with a double quote or holds no blank; else the text
 * between double quotes, in a buffer of the calling thread (valid until its next call). */
const char *mayquote(const char *text);

/* ---- choosing ---------------------------------------------------------------------------------- */

/* Start-up: finds the translations, reads the stored choice and makes it active. Calling it again
 * starts over (the previous translation's folders leave the search path first). */
void translation_init(void);
/* Frees every translation record and map; English is active afterwards. */
void translation_shutdown(void);
/* Stores the choice for the next start ("translation.noxpref"); "%s: no such translation" for a
 * name no translation matches. The empty name or one matching "en" chooses English. */
t_noxerr translation_set(struct _symbol *name);
/* The chosen name ("English (en)" until another is chosen). */
struct _symbol *translation_get(void);
/* The enumeration of the choices: the entry for "en", then one per translation. The text stays
 * valid until the next call on the same thread. */
const char *translation_getenumstring(const char **text);
/* Defines the "translation" preference ("Language"), when the preferences exist. */
void translation_initpreferences(void);
/* The same symbol, or name holds "(" and the two characters after it are code's first two. */
long translation_matchsym(struct _symbol *code, struct _symbol *name);
/* The system's preferred language: its name ("English") and two-letter code ("en"). From
 * LC_ALL, then LC_MESSAGES, then LANG; "C", "POSIX" and nothing set give English. */
t_noxerr translation_getpreferredlanguage(struct _symbol **name, struct _symbol **code);
/* The system's name for a language code, in English ("fr" gives "French"); -1 when it has none. */
t_noxerr translation_getnameforlanguagecode(struct _symbol *code, struct _symbol **name);
/* The folder that holds the interface file: the active translation's "interfaces" folder when it
 * has the file, else the application's "interfaces" folder. */
t_noxerr translation_getinterfacepath(const char *filename, short *path);

/* ---- element names ----------------------------------------------------------------------------- */

/* Reads "noxelements.json" of the application's "interfaces" folder, when there is one. */
void localize_init(void);
/* The translated label of a class's element: 0; without one, the id itself and -1. */
long localize_lookupstring(struct _symbol *classname, struct _symbol *id, struct _symbol **text);

/* ---- translation files ------------------------------------------------------------------------- */

/* Reads the entries of a translation file's text (length bytes), calling add for each pair in
 * order; stops at the first incomplete entry. Answers the number of entries. */
long translation_parse(const char *text, long length, void (*add)(void *ctx, const char *source, const char *translated),
                       void *ctx);

NOX_EXTERN_C_END

#ifdef __cplusplus
namespace juce { class String; }
/* The toolkit string of gensym_tr(text). */
juce::String String_tr(const char *text);
#endif

#endif
