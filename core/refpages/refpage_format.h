/* The reference-page format shared by the reader and the page writer: element names, the
 * placeholders that mark text still to be written, and the file names of pages and group pages.
 * C-compatible. */
#ifndef NOX_REFPAGES_REFPAGE_FORMAT_H
#define NOX_REFPAGES_REFPAGE_FORMAT_H

/* File names. */
#define REFPAGE_FILE_SUFFIX ".noxref.xml"
#define REFPAGE_FILE_FORMAT "%s.noxref.xml"
#define REFPAGE_EDITS_FORMAT "%s_ref.xml"
#define REFPAGE_GROUP_MOP "qvr.group-mop.noxref.xml"
#define REFPAGE_GROUP_GL "qvr.group-gl.noxref.xml"

/* Placeholders. A text holding REFPAGE_TEXT_HERE counts as absent. */
#define REFPAGE_TEXT_HERE "TEXT_HERE"
#define REFPAGE_INLET_TYPE "INLET_TYPE"
#define REFPAGE_OUTLET_TYPE "OUTLET_TYPE"
#define REFPAGE_OBJARG_NAME "OBJARG_NAME"
#define REFPAGE_OBJARG_TYPE "OBJARG_TYPE"
#define REFPAGE_ARG_NAME_FORMAT "ARG_NAME_%ld"

/* Element names. */
#define REFPAGE_ROOT "q51object"
#define REFPAGE_DIGEST "digest"
#define REFPAGE_DESCRIPTION "description"
#define REFPAGE_DISCUSSION "discussion"
#define REFPAGE_METADATALIST "metadatalist"
#define REFPAGE_METADATA "metadata"
#define REFPAGE_INLETLIST "inletlist"
#define REFPAGE_INLET "inlet"
#define REFPAGE_OUTLETLIST "outletlist"
#define REFPAGE_OUTLET "outlet"
#define REFPAGE_OBJARGLIST "objarglist"
#define REFPAGE_OBJARG "objarg"
#define REFPAGE_MOP "mop"
#define REFPAGE_MATRIXINPUT "matrixinput"
#define REFPAGE_MATRIXOUTPUT "matrixoutput"
#define REFPAGE_TYPES "types"
#define REFPAGE_OB3D "OB3D"
#define REFPAGE_PARAMETER "parameter"
#define REFPAGE_METHODLIST "methodlist"
#define REFPAGE_METHOD "method"
#define REFPAGE_ARGLIST "arglist"
#define REFPAGE_ARG "arg"
#define REFPAGE_ARGGROUP "arggroup"
#define REFPAGE_QUIVERMETHODLIST "quivermethodlist"
#define REFPAGE_QUIVERMETHOD "quivermethod"
#define REFPAGE_ATTRIBUTELIST "attributelist"
#define REFPAGE_ATTRIBUTE "attribute"
#define REFPAGE_ATTRIBUTE_RGB_LEGACY "attribute_rgb_legacy"
#define REFPAGE_ENUMLIST "enumlist"
#define REFPAGE_ENUM "enum"
#define REFPAGE_QUIVERATTRIBUTELIST "quiverattributelist"
#define REFPAGE_QUIVERATTRIBUTE "quiverattribute"
#define REFPAGE_MENUITEMLIST "menuitemlist"
#define REFPAGE_MENUITEM "menuitem"
#define REFPAGE_EXAMPLELIST "examplelist"
#define REFPAGE_EXAMPLE "example"
#define REFPAGE_SEEALSOLIST "seealsolist"
#define REFPAGE_SEEALSO "seealso"
#define REFPAGE_MISC "misc"
#define REFPAGE_PALETTE "palette"

/* Description markup. */
#define REFPAGE_P "p"
#define REFPAGE_BR "br"

/* Group name of a numbered input or output attribute ("[in/out]_type" for in2_type). */
#define REFPAGE_GROUP_INOUT "[in/out]"

#endif
