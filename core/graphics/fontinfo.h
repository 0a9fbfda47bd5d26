/* Legacy font numbers, the font map and legacy text encodings.
 *
 * Old patchers name fonts by number and keep text in single-byte encodings of their time:
 * - the font number tables translate a legacy font number to a font name and back (two kernel
 *   hash tables: number to record and lower-cased name to record, filled by fontinfo_init from a
 *   built-in table and extended by `nox`'s "fontinfo");
 * - the font map holds font name substitutions given to `nox` ("fontmap", "genericfontmap"), the
 *   save font map those of "savefontmap" and "genericsavefontmap";
 * - legacy-encoded text converts to UTF-8, and text once decoded as Mac Roman by mistake is
 *   decoded again with its true encoding.
 *
 * Legacy encoding numbers (docs/graphics-tables.md): 0 Mac Roman, 0x0201 ISO Latin 1, 0x0500
 * Windows Latin 1, 0x0600 US-ASCII, 0x0A01 Shift-JIS; any other number fails with status -1.
 *
 * The tables and lists are made once and kept for the run; their records are never freed.
 * Changes on the main thread; look-ups from any thread. C-compatible. */
#ifndef NOX_GRAPHICS_FONTINFO_H
#define NOX_GRAPHICS_FONTINFO_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* A font number record. */
typedef struct _fontinfo {
    t_symbol *name;
    long number;
} t_fontinfo;

/* A font map entry: from-name, to-name, and 1 when made by a generic message. */
typedef struct _fontmap {
    t_symbol *from;
    t_symbol *to;
    long generic;
} t_fontmap;

/* Conversion statuses besides 0: some bytes had no mapping and became U+FFFD (the result is
 * kept), and the encoding number is not one of the table's. */
enum { FONTINFO_STATUS_FALLBACK = -8783, FONTINFO_STATUS_UNKNOWN = -1 };

/* ---- font numbers ------------------------------------------------------------------------------ */

/* Builds both tables from the built-in rows, once. */
void fontinfo_init(void);
/* Stores a record under the number and under the lower-cased name (a later store under the same
 * key replaces the earlier). Builds the tables first when missing. Also `nox`'s "fontinfo". */
long fontinfo_add(void *x, long number, t_symbol *name);
/* The name of the number, taken as a 16-bit value; "Arial" when the table has none. */
t_symbol *fontinfo_getname(long number);
/* The number of the name, case ignored; -1 when unknown or before the tables exist. */
long fontinfo_getnumber(t_symbol *name);
/* size times the import font scale. */
double fontinfo_getsize(long size);
/* Always 0. */
long fontinfo_getencoding(void);
/* The "checkencoding" preference. */
long fontinfo_prefcheckencoding(void);
/* `nox`'s "fontinfomake" and "fontinfomakecode": do nothing. */
long fontinfo_makefile(t_symbol *s);
long fontinfo_makecode(t_symbol *s);
/* A record with the empty name and number -1, and its release. */
t_fontinfo *fontinfo_new(void);
void fontinfo_free(t_fontinfo *x);

/* ---- text encodings ---------------------------------------------------------------------------- */

/* The encoding symbol name ("macroman", "iso-8859-1", ...) of a legacy encoding number, or null. */
const char *fontinfo_encodingname(long encoding);
/* Converts length bytes of text in the legacy encoding to UTF-8. Status 0, or
 * FONTINFO_STATUS_FALLBACK when bytes without a mapping became U+FFFD: *result is then a new
 * zero-ended block (free with sysmem_freeptr). Any other status posts "error %ld converting text"
 * as x's error and leaves *result untouched. Answers the status. */
long fontinfo_convert(t_object *x, const char *text, long length, long encoding, char **result);
/* Takes UTF-8 text back to the Mac Roman bytes it was decoded from and converts those with the
 * given encoding (as fontinfo_convert). -1 when the text has no Mac Roman form. */
long fontinfo_reconvert(t_object *x, const char *text, long length, long encoding, char **result);
/* fontinfo_reconvert on the handle's text (up to its first zero byte); the handle is locked
 * meanwhile. Only for status 0 is the handle resized and its text replaced (keeping a final zero
 * byte when it had one); every other status leaves it as it was. */
void fontinfo_reconverthandle(t_object *x, t_handle h, long encoding);

/* ---- the font map ------------------------------------------------------------------------------ */

/* Makes both lists, once. */
void fontmap_init(void);
/* "fontmap": sets the to-name of the first entry with that from-name, or appends (from, to, 0). */
long fontmap_add(void *x, t_symbol *from, t_symbol *to);
/* "genericfontmap": as fontmap_add; a new entry is generic, an existing one keeps its flag. */
long fontmap_addgeneric(void *x, t_symbol *from, t_symbol *to);
/* "savefontmap": appends (from, to, 0) to the save font map, even for a from-name already there. */
long fontmap_addsave(void *x, t_symbol *from, t_symbol *to);
/* "genericsavefontmap": appends (from, to, 1) to the save font map. */
long fontmap_addsavegeneric(void *x, t_symbol *from, t_symbol *to);
/* The to-name of the first font map entry for the name, found set to 1; else the name itself
 * with found 0. found may be null. */
t_symbol *fontmap_getmapping(t_symbol *name, long *found);
/* The same over the save font map. */
t_symbol *fontmap_getsavemapping(t_symbol *name);
/* A new entry (not in any list). */
t_fontmap *fontmap_new(t_symbol *from, t_symbol *to, long generic);

/* ---- tests ------------------------------------------------------------------------------------- */

/* Drops the tables (fontinfo) or the lists (fontmap), as before their init. */
void fontinfo_testreset(void);
void fontmap_testreset(void);
/* Entries in the font map (save 0) or the save font map (save 1), and the entry at an index. */
long fontmap_testcount(long save);
t_fontmap *fontmap_testentry(long save, long index);

NOX_EXTERN_C_END

#endif
