/* The two-operand operator boxes: "+", "-", "*", "/", ">", ">=", "<", "<=", "==", "!=", "&&",
 * "&", "||", "|", "%", ">>" and "<<". Each has an integer class, registered in "box", and eleven
 * have a float class of the same name, reached only through the integer constructor when the
 * box's argument is a float.
 *
 * Integer +, -, * and << wrap in 64 bits; "/" and "%" never divide by zero (a zero right operand
 * is stored as 1) and give the most negative integer and 0 for that integer divided by -1.
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_OPERATORS_H
#define NOX_INTERNALS_OPERATORS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

/* Integer form: both operands 64-bit integers. */
typedef struct _binop {
    t_object b_ob;
    t_atom_long b_left;
    t_atom_long b_right;
} t_binop;

/* Float form: both operands doubles; "/" keeps the reciprocal of its right operand. */
typedef struct _fbinop {
    t_object b_ob;
    double b_left;
    double b_right;
} t_fbinop;

/* Registers the 28 operator classes, once; later calls do nothing. */
void obj2_init(void);

/* Shared construction: an instance of the float class when the first argument is a float (none
 * and "int only" reported without a float class), else of the integer class. */
void *binop_new(struct _noxclass *intclass, struct _noxclass *floatclass, t_symbol *floatoutlettype, long argc,
                t_atom *argv);

/* The first word of the box's text into text (0), or -1 when the object has no box or text. */
long binop_opname(t_object *x, char *text);

NOX_EXTERN_C_END

#endif
