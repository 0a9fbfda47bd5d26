// The audio device service: "jaw_typelist" lists the kinds of audio device, "jaudiowrapper"
// opens one input and one output device of a kind, reports their channels, rates and buffer
// sizes, and forwards every block of the running device to a plain function. Both classes live
// in the "nobox" name space; every method is private (type code 9): call them with
// object_method, or through the function pointers declared here.
//
// Device kinds: the toolkit's (ALSA, and JACK where it is compiled in) followed by "Null", a
// clocked null device that serves machines without a sound card.
#ifndef NOX_JPATCHERLIB_AUDIOHOST_JAUDIOWRAPPER_H
#define NOX_JPATCHERLIB_AUDIOHOST_JAUDIOWRAPPER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef void (*t_jaw_iocallback)(void *owner, const float **inputs, int numinputs, float **outputs,
                                 int numoutputs, int numsamples);
typedef void (*t_jaw_hardwarecallback)(void *owner);

typedef struct _jaudiowrapper {
    t_object ob;
    t_object *owner;
    void *devicetype;        /* juce::AudioIODeviceType, an entry of the module list */
    void *device;            /* juce::AudioIODevice, owned */
    t_jaw_iocallback iocallback;
    t_jaw_hardwarecallback hardwarecallback;
    void *callback;          /* WrapperCallback, owned */
    double samplerate;
    long vectorsize;
    t_symbol *inputname;
    t_symbol *outputname;
} t_jaudiowrapper;

void jaudiowrapper_initclass(void);
/* Makes the module's device manager and list of kinds (once). */
void jaudiowrapper_setup(void);

void jaw_typelist_gettypes(t_object *x, t_symbol ***names, long *count);

t_jaudiowrapper *jaudiowrapper_new(t_object *owner, t_symbol *kindname);
void jaudiowrapper_free(t_jaudiowrapper *x);
void jaudiowrapper_getsamplerates(t_jaudiowrapper *x, double **rates, long *count);
void jaudiowrapper_getvectorsizes(t_jaudiowrapper *x, long **sizes, long *count);
void jaudiowrapper_getdevicenames(t_jaudiowrapper *x, long output, t_symbol ***names, long *count);
void jaudiowrapper_getnuminputchannels(t_jaudiowrapper *x, long *count);
void jaudiowrapper_getnumoutputchannels(t_jaudiowrapper *x, long *count);
void jaudiowrapper_getinputchannelnames(t_jaudiowrapper *x, t_symbol ***names, long *count);
void jaudiowrapper_getoutputchannelnames(t_jaudiowrapper *x, t_symbol ***names, long *count);
void jaudiowrapper_getdefaultdeviceindex(t_jaudiowrapper *x, long output, long *index);
void jaudiowrapper_getcurrentinputdeviceindex(t_jaudiowrapper *x, long *index);
void jaudiowrapper_getcurrentoutputdeviceindex(t_jaudiowrapper *x, long *index);
void jaudiowrapper_getdefaultvectorsize(t_jaudiowrapper *x, long *size);
void jaudiowrapper_getdefaultsamplerate(t_jaudiowrapper *x, double *rate);
void jaudiowrapper_setsamplerate(t_jaudiowrapper *x, long rate);
void jaudiowrapper_setvectorsize(t_jaudiowrapper *x, long size);
void jaudiowrapper_createdevice(t_jaudiowrapper *x, t_symbol *input, t_symbol *output);
void jaudiowrapper_setiocallback(t_jaudiowrapper *x, t_jaw_iocallback fn);
void jaudiowrapper_sethardwarecallback(t_jaudiowrapper *x, t_jaw_hardwarecallback fn);
void jaudiowrapper_start(t_jaudiowrapper *x);
void jaudiowrapper_stop(t_jaudiowrapper *x);

NOX_EXTERN_C_END

#endif
