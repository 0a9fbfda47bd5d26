// Parameter value text: a parameter's value as text in the unit style of its record (eleven
// styles, MIDI note names, the Custom style's format) and typed text read back into a value. A
// user-interface class may answer either direction with its own `valuetostring` or
// `stringtovalue` method. Main thread (display and typing). Model layer.
#ifndef NOX_PARAMETER_PARAM_TEXT_H
#define NOX_PARAMETER_PARAM_TEXT_H

#include "core/kernel/kernel_types.h"
#include "parameter/param_object.h"
#include "parameter/parameter.h"

// Unit styles.
enum {
    PARAM_UNIT_INT = 0,
    PARAM_UNIT_FLOAT,
    PARAM_UNIT_TIME,
    PARAM_UNIT_HERTZ,
    PARAM_UNIT_DECIBEL,
    PARAM_UNIT_PERCENT,
    PARAM_UNIT_PAN,
    PARAM_UNIT_SEMITONES,
    PARAM_UNIT_MIDI,
    PARAM_UNIT_CUSTOM,
    PARAM_UNIT_NATIVE
};

// The text of a linear value into buffer (size bytes): 0, or -1 for a unit style above 10.
long param_object_parameter_valuetostring(t_param_object *x, char *buffer, long size, double linear);
// The record's text of a linear value (the owner's `valuetostring` when its class has one): a new
// 256-byte block when text is given (the caller frees it with sysmem_freeptr), else the record's
// own buffer (valid until the next call). The empty text without an owner.
char *param_object_parameter_string_get(t_param_object *x, char **text, double linear);
// The same for a user-interface object: object_parameter_string_get (parameter/parameter.h).

// Reads typed text into *value: 0, or -1 for a unit style above 10. The caller's text is not
// changed. Text that does not parse leaves *value (or sets -1 for enums and MIDI notes).
long param_object_parameter_stringtovalue(t_param_object *x, double *value, const char *text);
// The value of typed text (the owner's `stringtovalue` when its class has one); 0 without owner.
double param_object_parameter_value_get(t_param_object *x, const char *text);
// The same for a user-interface object: object_parameter_stringtovalue (parameter/parameter.h).

// MIDI note names: "C3" is 60, "C-2" 0, "G8" 127.
long param_object_parameter_note2num(const char *text);
void param_object_parameter_num2note(long note, char *buffer, long size);
// "-" below 0, "+" from 128, else the note name (an octave higher with octave_up).
void param_object_parameter_cnote2str(long note, char *buffer, long size, long octave_up);

// The number and unit of typed text: 0 when the text matched (then *value and up to three
// characters of the unit into unit, which holds at least 4 bytes), else -1 with both left.
long param_object_get_value_and_unit(const char *text, double *value, char *unit);

#endif
