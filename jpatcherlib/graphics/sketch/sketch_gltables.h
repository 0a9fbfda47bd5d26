/* The enumeration tables of the sketch object's OpenGL messages: for each kind of argument (blend
 * factor, capability, light, face ...) the symbols it accepts, the integer codes it accepts, and
 * what anything else becomes. The tables are data; the message handlers look arguments up through
 * sketch_glenum_atom, and the symbol-only and integer-only converters (sketch_cullface_sym,
 * sketch_cullface_int ...) are views of the same rows.
 *
 * An integer (or float) given where a table takes only symbols is looked up as the empty symbol,
 * so it falls to the table's default. C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_GLTABLES_H
#define NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_GLTABLES_H

#include <GL/gl.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _sketch_glenum_symbol {
    const char *name;
    GLenum value;
} t_sketch_glenum_symbol;

typedef struct _sketch_glenum_code {
    long code;
    GLenum value;
} t_sketch_glenum_code;

typedef struct _sketch_glenum_table {
    const char *name;                      /* what the table converts, e.g. "blend factor" */
    const t_sketch_glenum_symbol *symbols; /* accepted symbols */
    long symbolcount;
    const t_sketch_glenum_code *codes;     /* accepted integer codes; null: symbols only */
    long codecount;
    GLenum symboldefault;                  /* any other symbol (and any number without codes) */
    GLenum codedefault;                    /* any other integer, when the table takes codes */
} t_sketch_glenum_table;

/* The tables, one per kind of argument. A default of 0 is no valid enumeration: for the
 * capability table it means no call is made; elsewhere GL refuses the call. */
extern const t_sketch_glenum_table sketch_glenum_blendfactor;
extern const t_sketch_glenum_table sketch_glenum_capability;
extern const t_sketch_glenum_table sketch_glenum_clipplane;
extern const t_sketch_glenum_table sketch_glenum_light;
extern const t_sketch_glenum_table sketch_glenum_cullface;
extern const t_sketch_glenum_table sketch_glenum_materialface;
extern const t_sketch_glenum_table sketch_glenum_materialparam;
extern const t_sketch_glenum_table sketch_glenum_lightparam;
extern const t_sketch_glenum_table sketch_glenum_lightmodel;
extern const t_sketch_glenum_table sketch_glenum_matrixmode;
extern const t_sketch_glenum_table sketch_glenum_polygonmode;
extern const t_sketch_glenum_table sketch_glenum_shademodel;
extern const t_sketch_glenum_table sketch_glenum_logicop;
extern const t_sketch_glenum_table sketch_glenum_hinttarget;
extern const t_sketch_glenum_table sketch_glenum_hintmode;
extern const t_sketch_glenum_table sketch_glenum_texenvparam;
extern const t_sketch_glenum_table sketch_glenum_texenvmode;
extern const t_sketch_glenum_table sketch_glenum_texcoord;
extern const t_sketch_glenum_table sketch_glenum_texgenparam;
extern const t_sketch_glenum_table sketch_glenum_texgenmode;
extern const t_sketch_glenum_table sketch_glenum_texparam;
extern const t_sketch_glenum_table sketch_glenum_texparamvalue;
extern const t_sketch_glenum_table sketch_glenum_clearmask;
extern const t_sketch_glenum_table sketch_glenum_pixeltransfer;
/* The fog mode of glfog: "linear", "exp", "exp2"; anything else "linear". */
extern const t_sketch_glenum_table sketch_glenum_fogmode;

/* Every table above, in that order, and their number (for tests and the fuzz target). */
extern const t_sketch_glenum_table *const sketch_glenum_tables[];
extern const long sketch_glenum_tablecount;

/* A symbol looked up in a table (null counts as the empty symbol). */
GLenum sketch_glenum_sym(const t_sketch_glenum_table *t, t_symbol *s);
/* An integer code looked up in a table; a table without codes answers its symbol default. */
GLenum sketch_glenum_int(const t_sketch_glenum_table *t, t_atom_long code);
/* An atom: integers and floats (truncated) as codes, anything else as its symbol (the empty
 * symbol for atoms that are no symbol); a null atom counts as the empty symbol. */
GLenum sketch_glenum_atom(const t_sketch_glenum_table *t, const t_atom *a);
/* Atom i of a list, or the given value when the list has fewer atoms. */
GLenum sketch_glenum_arg(const t_sketch_glenum_table *t, long ac, const t_atom *av, long i, GLenum absent);

/* The symbol-only and integer-only converters: the same rows as the tables. */
GLenum sketch_blendfunc_sym(t_symbol *s);
GLenum sketch_blendfunc_int(t_atom_long n);
GLenum sketch_capability_sym(t_symbol *s);
GLenum sketch_clipplane_sym(t_symbol *s);
GLenum sketch_clipplane_int(t_atom_long n);
GLenum sketch_light_sym(t_symbol *s);
GLenum sketch_light_int(t_atom_long n);
GLenum sketch_cullface_sym(t_symbol *s);
GLenum sketch_cullface_int(t_atom_long n);
GLenum sketch_materialface_sym(t_symbol *s);
GLenum sketch_materialface_int(t_atom_long n);
GLenum sketch_materialparam_sym(t_symbol *s);
GLenum sketch_lightparam_sym(t_symbol *s);
GLenum sketch_lightmodel_sym(t_symbol *s);
GLenum sketch_matrixmode_sym(t_symbol *s);
GLenum sketch_matrixmode_int(t_atom_long n);
GLenum sketch_polygonmode_sym(t_symbol *s);
GLenum sketch_polygonmode_int(t_atom_long n);
GLenum sketch_shademodel_sym(t_symbol *s);
GLenum sketch_shademodel_int(t_atom_long n);
GLenum sketch_logicop_sym(t_symbol *s);
GLenum sketch_hinttarget_sym(t_symbol *s);
GLenum sketch_hintmode_sym(t_symbol *s);
GLenum sketch_texenvparam_sym(t_symbol *s);
GLenum sketch_texenvmode_sym(t_symbol *s);
GLenum sketch_texcoord_sym(t_symbol *s);
GLenum sketch_texcoord_int(t_atom_long n);
GLenum sketch_texgenparam_sym(t_symbol *s);
GLenum sketch_texgenparam_int(t_atom_long n);
GLenum sketch_texgenmode_sym(t_symbol *s);
GLenum sketch_texgenmode_int(t_atom_long n);
GLenum sketch_texparam_sym(t_symbol *s);
GLenum sketch_texparamvalue_sym(t_symbol *s);
GLenum sketch_clearmask_sym(t_symbol *s);
GLenum sketch_pixeltransfer_sym(t_symbol *s);

NOX_EXTERN_C_END

#endif
