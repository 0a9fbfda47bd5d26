/* The XML tree: a small document model (documents, elements, attributes, text, comments and
 * CDATA sections), read with expat and written back as indented XML text in a normal layout and
 * in a reference-page layout where markup elements stay inline within running text.
 *
 * Every node kind is a kernel class in "nobox" ("xmltree_document", "xmltree_element",
 * "xmltree_attribute", "xmltree_text", "xmltree_comment", "xmltree_cdata"), registered by
 * xmltree_init. The operations below are also bound as messages of those classes.
 *
 * Ownership: a parent owns its children and attributes through its lists (lists that free their
 * items); freeing a node frees its subtree, its attributes and its value. A node that was made
 * but never attached belongs to whoever made it. Tree changes run inside the global critical
 * region; reads take no lock. C-compatible. */
#ifndef NOX_FORMATS_XMLTREE_H
#define NOX_FORMATS_XMLTREE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;
struct _noxclass;
struct _charset_converter;
struct _sysfile;

/* Forms of a node value. */
enum { XMLTREE_VALUE_NONE = 0, XMLTREE_VALUE_ATOMS = 1, XMLTREE_VALUE_TEXT = 2 };

/* Most values the typed array getters and setters and the tokenising of a text value handle. */
#define XMLTREE_MAX_VALUES 2048

/* Layout flags of the writer: 0 the normal layout, 3 the reference-page layout. */
enum { XMLTREE_INLINE_TEXTMARKUP = 1, XMLTREE_INLINE_REFMARKUP = 2, XMLTREE_LAYOUT_REFPAGE = 3 };

typedef struct _xmltree_node {
    t_object n_ob;
    t_symbol *n_nodename;
    long n_valuecount;          /* atoms of an atom value */
    t_atom *n_valueatoms;
    char *n_valuetext;          /* the text of a text value */
    long n_valueform;           /* XMLTREE_VALUE_... */
    t_symbol *n_nodetype;
    struct _xmltree_node *n_parentnode;
    struct _linklist *n_childnodes;
    struct _xmltree_node *n_firstchild;
    struct _xmltree_node *n_lastchild;
    struct _xmltree_node *n_previoussibling;
    struct _xmltree_node *n_nextsibling;
    struct _linklist *n_attributes;
    struct _xmltree_document *n_ownerdocument;
} t_xmltree_node;

/* Text, comment and CDATA nodes. */
typedef struct _xmltree_charnode {
    t_xmltree_node c_node;
    char *c_data;     /* zero-terminated */
    long c_length;
    long c_capacity;  /* bytes allocated for c_data (so appending while parsing stays linear) */
} t_xmltree_charnode;

typedef struct _xmltree_attribute {
    t_xmltree_node a_node;
    long a_specified;
} t_xmltree_attribute;

typedef struct _xmltree_element {
    t_xmltree_node e_node;
} t_xmltree_element;

typedef t_xmltree_charnode t_xmltree_text;
typedef t_xmltree_charnode t_xmltree_comment;
typedef t_xmltree_charnode t_xmltree_cdata;

typedef struct _xmltree_document {
    t_xmltree_node d_node;
    t_symbol *d_filename;
    short d_path;
    t_xmltree_node *d_currentnode; /* while parsing */
    long d_depth;                  /* while parsing */
    long d_header;
    t_symbol *d_encoding;
    long d_pi;
    t_symbol *d_pitarget;
    t_symbol *d_pidata;
    struct _charset_converter *d_converter; /* while parsing or writing */
    long d_failed;                 /* while parsing: a node could not be made */
} t_xmltree_document;

/* Text buffer record of xml_textslurp. */
typedef struct _xmltree_textbuf {
    char *text;
    long length;   /* used, without the zero */
    long capacity; /* bytes of text */
} t_xmltree_textbuf;

/* Registers the six classes; later calls do nothing. */
void xmltree_init(void);

/* ---- construction and freeing ---- */
t_xmltree_node *xmltree_node_new(t_xmltree_node *x);
t_xmltree_charnode *xmltree_charnode_new(t_xmltree_charnode *x);
t_xmltree_attribute *xmltree_attribute_new(t_symbol *s, long ac, t_atom *av); /* first atom: the name */
t_xmltree_element *xmltree_element_new(t_symbol *s, long ac, t_atom *av);       /* first atom: the tag */
t_xmltree_text *xmltree_text_new(t_symbol *s, long ac, t_atom *av);
t_xmltree_comment *xmltree_comment_new(t_symbol *s, long ac, t_atom *av);
t_xmltree_cdata *xmltree_cdata_new(t_symbol *s, long ac, t_atom *av);
t_xmltree_document *xmltree_document_new(t_symbol *s, long ac, t_atom *av);
void xmltree_node_free(t_xmltree_node *x);
void xmltree_charnode_free(t_xmltree_charnode *x);
void xmltree_attribute_free(t_xmltree_attribute *x);
void xmltree_element_free(t_xmltree_element *x);
void xmltree_text_free(t_xmltree_text *x);
void xmltree_comment_free(t_xmltree_comment *x);
void xmltree_cdata_free(t_xmltree_cdata *x);
void xmltree_document_free(t_xmltree_document *x);
void xmltree_node_addinterface(struct _noxclass *c);
void xmltree_charnode_addinterface(struct _noxclass *c);

/* ---- the document ---- */
long xmltree_document_read(t_xmltree_document *x, t_symbol *s, long ac, t_atom *av);
long xmltree_document_read_frombuffer(t_xmltree_document *x, const char *text, long length);
long xmltree_document_parse(t_xmltree_document *x, const char *text, long length, const char *name);
long xmltree_document_write(t_xmltree_document *x, t_symbol *s, long ac, t_atom *av);
long xmltree_document_write_refpage(t_xmltree_document *x, t_symbol *s, long ac, t_atom *av);
t_xmltree_element *xmltree_document_createelement(t_xmltree_document *x, t_symbol *tagname);
t_xmltree_text *xmltree_document_createtextnode(t_xmltree_document *x, const char *text);
t_xmltree_comment *xmltree_document_createcomment(t_xmltree_document *x, const char *text);
t_xmltree_cdata *xmltree_document_createcdatasection(t_xmltree_document *x, const char *text);
t_xmltree_attribute *xmltree_document_createattribute(t_xmltree_document *x, t_symbol *name);
void xmltree_document_createheader(t_xmltree_document *x, t_symbol *encoding);
void xmltree_document_createprocessinginstruction(t_xmltree_document *x, t_symbol *target, t_symbol *data);
struct _linklist *xmltree_document_getelementsbytagname(t_xmltree_document *x, t_symbol *tagname);
void xmltree_document_print(t_xmltree_document *x);
t_noxerr xmltree_document_filename(t_xmltree_document *x, void *attr, long ac, t_atom *av);
void xmltree_document_gen_header(t_xmltree_document *x, char **text);

/* Parser handlers (expat's user data is the document). */
void xmltree_document_xmlparse_element_start(t_xmltree_document *x, const char *name, const char **atts);
void xmltree_document_xmlparse_element_end(t_xmltree_document *x, const char *name);
void xmltree_document_xmlparse_characterdata(t_xmltree_document *x, const char *s, int len);
void xmltree_document_xmlparse_comment(t_xmltree_document *x, const char *data);
void xmltree_document_xmlparse_cdata_start(t_xmltree_document *x);
void xmltree_document_xmlparse_cdata_end(t_xmltree_document *x);
void xmltree_document_xmlparse_default(t_xmltree_document *x, const char *s, int len);
void xmltree_document_xmlparse_doctype_start(t_xmltree_document *x, const char *name, const char *sysid,
                                             const char *pubid, int has_internal_subset);
void xmltree_document_xmlparse_doctype_end(t_xmltree_document *x);

/* ---- every node ---- */
t_xmltree_node *xmltree_node_insertbefore(t_xmltree_node *x, t_xmltree_node *newchild, t_xmltree_node *refchild);
t_xmltree_node *xmltree_node_replacechild(t_xmltree_node *x, t_xmltree_node *newchild, t_xmltree_node *oldchild);
long xmltree_node_removechild(t_xmltree_node *x, t_xmltree_node *child);
t_xmltree_node *xmltree_node_appendchild(t_xmltree_node *x, t_xmltree_node *child);
long xmltree_node_haschildnodes(t_xmltree_node *x);
long xmltree_node_clonenode(t_xmltree_node *x, long deep);
long xmltree_node_removeallchildren(t_xmltree_node *x);
long xmltree_node_sortchildnodes(t_xmltree_node *x, method cmp);
t_noxerr xmltree_node_setnodevalasstring(t_xmltree_node *x, const char *text);
t_noxerr xmltree_node_getnodevalasstring(t_xmltree_node *x, long *size, char **text);
t_noxerr xmltree_node_nodevalue(t_xmltree_node *x, void *ignored, long ac, t_atom *av);
t_noxerr xmltree_node_getnodevalue(t_xmltree_node *x, void *ignored, long *ac, t_atom **av);
struct _linklist *xmltree_element_getchildrenbytagname(t_xmltree_element *x, t_symbol *tagname);

/* Typed values: setters keep the values as atoms (at most XMLTREE_MAX_VALUES); getters answer 0,
 * 0.0 or the empty symbol without a value; array getters copy at most max values and answer the
 * value's count. */
void xmltree_node_nodevalue_long(t_xmltree_node *x, t_atom_long v);
void xmltree_node_nodevalue_float(t_xmltree_node *x, float v);
void xmltree_node_nodevalue_sym(t_xmltree_node *x, t_symbol *v);
void xmltree_node_nodevalue_long_array(t_xmltree_node *x, long count, const t_atom_long *v);
void xmltree_node_nodevalue_float_array(t_xmltree_node *x, long count, const float *v);
void xmltree_node_nodevalue_sym_array(t_xmltree_node *x, long count, t_symbol **v);
t_atom_long xmltree_node_getnodevalue_long(t_xmltree_node *x);
float xmltree_node_getnodevalue_float(t_xmltree_node *x);
t_symbol *xmltree_node_getnodevalue_sym(t_xmltree_node *x);
long xmltree_node_getnodevalue_long_array(t_xmltree_node *x, long max, t_atom_long *v);
long xmltree_node_getnodevalue_float_array(t_xmltree_node *x, long max, float *v);
long xmltree_node_getnodevalue_sym_array(t_xmltree_node *x, long max, t_symbol **v);

/* ---- elements ---- */
long xmltree_element_getattribute(t_xmltree_element *x, t_symbol *name, long *ac, t_atom **av);
long xmltree_element_setattribute(t_xmltree_element *x, t_symbol *name, long ac, t_atom *av);
long xmltree_element_removeattribute(t_xmltree_element *x, t_symbol *name);
t_xmltree_attribute *xmltree_element_getattributenode(t_xmltree_element *x, t_symbol *name);
t_xmltree_attribute *xmltree_element_setattributenode(t_xmltree_element *x, t_xmltree_attribute *attr);
long xmltree_element_removeattributenode(t_xmltree_element *x, t_xmltree_attribute *attr);
struct _linklist *xmltree_element_getelementsbytagname(t_xmltree_element *x, t_symbol *tagname);
long xmltree_element_symcompare(t_xmltree_node *x, t_symbol *name);
long xmltree_attr_symcompare(t_xmltree_node *x, t_symbol *name);

t_atom_long xmltree_element_getattribute_long(t_xmltree_element *x, t_symbol *name);
float xmltree_element_getattribute_float(t_xmltree_element *x, t_symbol *name);
t_symbol *xmltree_element_getattribute_sym(t_xmltree_element *x, t_symbol *name);
long xmltree_element_getattribute_long_array(t_xmltree_element *x, t_symbol *name, long max, t_atom_long *v);
long xmltree_element_getattribute_float_array(t_xmltree_element *x, t_symbol *name, long max, float *v);
long xmltree_element_getattribute_sym_array(t_xmltree_element *x, t_symbol *name, long max, t_symbol **v);
long xmltree_element_setattribute_long(t_xmltree_element *x, t_symbol *name, t_atom_long v);
long xmltree_element_setattribute_float(t_xmltree_element *x, t_symbol *name, float v);
long xmltree_element_setattribute_sym(t_xmltree_element *x, t_symbol *name, t_symbol *v);
long xmltree_element_setattribute_long_array(t_xmltree_element *x, t_symbol *name, long count, const t_atom_long *v);
long xmltree_element_setattribute_float_array(t_xmltree_element *x, t_symbol *name, long count, const float *v);
long xmltree_element_setattribute_sym_array(t_xmltree_element *x, t_symbol *name, long count, t_symbol **v);

/* ---- character nodes (offsets and counts in bytes, as in DOM level 1) ---- */
t_noxerr xmltree_charnode_substringdata(t_xmltree_charnode *x, long offset, long count, char **out);
t_noxerr xmltree_charnode_appenddata(t_xmltree_charnode *x, const char *text);
t_noxerr xmltree_charnode_insertdata(t_xmltree_charnode *x, long offset, const char *text);
t_noxerr xmltree_charnode_deletedata(t_xmltree_charnode *x, long offset, long count);
t_noxerr xmltree_charnode_replacedata(t_xmltree_charnode *x, long offset, long count, const char *text);
long xmltree_text_splittext(t_xmltree_text *x, long offset);
long xmltree_cdata_splittext(t_xmltree_cdata *x, long offset);

/* ---- writing ---- */
long xmltree_node_write(t_xmltree_node *x, struct _sysfile *f, long depth);
long xmltree_node_write_refpage(t_xmltree_node *x, struct _sysfile *f, long depth);
char *xmltree_convert_entities(const char *text, long *length);
char *xmltree_unconvert_entities(const char *text, long *length);
void xml_textslurp(t_xmltree_node *x, t_xmltree_textbuf *buf);

NOX_EXTERN_C_END

#endif
