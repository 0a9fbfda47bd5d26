/* Helpers shared by the atom, call and dispatch modules of the kernel (C++ only, not part of
 * the interface handed to external objects). */
#ifndef NOX_KERNEL_ATOM_INTERNAL_H
#define NOX_KERNEL_ATOM_INTERNAL_H

#include <cstddef>
#include <string>

#include "core/kernel/kernel_types.h"

/* The array an attribute getter writes its answer of n atoms into: the caller's own when it holds
 * at least n atoms, else a new one the caller frees (the caller's array is then left as it was);
 * *ac becomes n. NOX_ERR_GENERIC without ac or av, NOX_ERR_OUT_OF_MEM when no array could be
 * made (*av is then null). */
t_noxerr nox_atom_getter_room(long *ac, t_atom **av, long n);

/* A double truncated toward zero into a long: NaN gives 0, values beyond the range saturate. */
t_atom_long nox_double_to_long(double x);

/* True for a non-null object whose header carries the magic and a method list. */
bool nox_object_isvalid(const void *x);

/* nox_object_isvalid for a pointer that may be anything (a number read from a file, an atom of
 * unknown origin, the address of a small global): the header is copied through the system, which
 * refuses an unmapped or unreadable address, so nothing is read past what the pointer names. A
 * system call each: for probing outside input, not for hot paths. */
bool nox_object_probe(const void *x);

/* The class name of an object for text forms: "NULL" for a null pointer, "<nogood_object>" for
 * a dead or foreign block. */
const char *nox_object_classname_text(const void *x);

/* The text appendatom adds for one atom, its trailing space included; empty when none. */
std::string nox_atom_appendtext(const t_atom *a);

/* atoms_totext with the size of dst: at most size bytes are written, the text cut at a whole
 * character and always terminated; answers the full length, as atoms_totext does. atoms_totext
 * (which takes no size) writes at most ATOMS_TOTEXT_MAXSIZE bytes through it. */
#define ATOMS_TOTEXT_MAXSIZE 2048
extern "C" long atoms_totext_sized(char *dst, size_t size, short count, const t_atom *atoms);

/* Reads the next atom of text[0..len) from *pos (advanced past it): 1 when an atom was read,
 * 0 at the end of the text. Tokens hold at most 32,767 characters. */
int nox_atom_lex(const char *text, size_t len, size_t *pos, t_atom *out);

#endif
