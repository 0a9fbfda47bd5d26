// The plug-in hosting service "jpluginwrapper": one instance hosts one audio plug-in made from a
// plug-in file (or, for formats that name plug-ins by identifier, from the identifier given as the
// sub-plug-in name). It processes blocks with MIDI in and out, reads and sets parameters and
// programs, loads and saves presets, opens the plug-in's editor in a window of its own, answers
// the plug-in's transport questions through the owner's "timeupdate" record and tells the owner's
// "parameterchanged" method of parameter changes.
//
// Formats on this system: the toolkit's VST3 and LV2 hosts, plus whatever a program adds to the
// format manager before jpluginwrapper_setup (the tests add an in-process format). Every method
// but "close" is private (type code 9): call them with object_method or directly.
#ifndef NOX_JPATCHERLIB_AUDIOHOST_JPLUGINWRAPPER_H
#define NOX_JPATCHERLIB_AUDIOHOST_JPLUGINWRAPPER_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/audiohost/midieventbuf.h"

NOX_EXTERN_C_BEGIN

struct _hashtab;

typedef struct _presetformatinfo {
    char hasbank;
    t_symbol *bankext;
    t_symbol *programext;
    uint32_t banktype;
    uint32_t programtype;
} t_presetformatinfo;

typedef struct _jpluginwrapper {
    t_object ob;
    t_symbol *formatname;
    void *format;            /* juce::AudioPluginFormat, owned by the format manager */
    t_object *owner;
    void *plugin;            /* juce::AudioPluginInstance, owned; null while none */
    void *interface;         /* WrapperInterface: parameter listener and play head */
    t_symbol *title;
    void *window;            /* PluginWindow, or null */
    void *component;         /* editor component of the last "openeditor" */
    char dirty;
    char acceptsmidi, producesmidi;
    char listwindow;
    char haseditor, issynth;
    int32_t parametercount, programcount;
    t_atom_long uniqueid;
    int32_t initialdelay;
    struct _hashtab *idtab;
    t_presetformatinfo *presetformat;
    volatile char performing; /* 1 while perform runs */
    char savesuserpresets;
    char *text;              /* text handed back through char** (kernel block) */
} t_jpluginwrapper;

void jpluginwrapper_initclass(void);
/* Adds the default formats to the format manager (once) and builds the preset-format table from
 * the manager's formats as they are now. */
void jpluginwrapper_setup(void);

t_jpluginwrapper *jpluginwrapper_new(t_symbol *formatname, const char *filename, short path, t_object *owner,
                                     const char *subname, t_atom_long uniqueid);
void jpluginwrapper_free(t_jpluginwrapper *x);

void jpluginwrapper_setsamplerateandvectorsize(t_jpluginwrapper *x, long rate, long blocksize);
void jpluginwrapper_perform(t_jpluginwrapper *x, float **channels, long channelcount, long samplecount,
                            t_midieventbuf *in, t_midieventbuf *out);
long jpluginwrapper_openeditor(t_jpluginwrapper *x, long generic, long px, long py);
void jpluginwrapper_closeeditor(t_jpluginwrapper *x);
void jpluginwrapper_getcomponent(t_jpluginwrapper *x, void **out);
long jpluginwrapper_updatecommand(t_jpluginwrapper *x, t_symbol *s);
void jpluginwrapper_setpower(t_jpluginwrapper *x, long on);
void jpluginwrapper_getidtab(t_jpluginwrapper *x, struct _hashtab **out);
void jpluginwrapper_notifyclose(t_jpluginwrapper *x);
void jpluginwrapper_setparameter(t_jpluginwrapper *x, long index, double value);
void jpluginwrapper_setprogram(t_jpluginwrapper *x, long index);
void jpluginwrapper_setlatency(t_jpluginwrapper *x, long samples);
void jpluginwrapper_getparameter(t_jpluginwrapper *x, long index, double *out);
void jpluginwrapper_getparametername(t_jpluginwrapper *x, long index, char **out);
long jpluginwrapper_getparameterindex(t_jpluginwrapper *x, t_symbol *name);
void jpluginwrapper_getprogramname(t_jpluginwrapper *x, long index, char **out);
void jpluginwrapper_setprogramname(t_jpluginwrapper *x, t_symbol *name);
void jpluginwrapper_getpresetname(t_jpluginwrapper *x, long index, char **out);
/* Both answer 0 on success and a non-zero error code after posting what went wrong. */
long jpluginwrapper_savepresetfile(t_jpluginwrapper *x, const char *name, short path, long bank);
long jpluginwrapper_loadpresetfile(t_jpluginwrapper *x, const char *name, short path, long bank);
void jpluginwrapper_presetfiletypes(t_jpluginwrapper *x, uint32_t *types, t_symbol **extensions, short *count);
long jpluginwrapper_canclose(t_jpluginwrapper *x);
void jpluginwrapper_close(t_jpluginwrapper *x, t_symbol *s, long argc, t_atom *argv);
/* x, y, width and height of the editor window; 0, 0, 500, 200 without one. */
void jpluginwrapper_getwindowrect(t_jpluginwrapper *x, double *rect);

NOX_EXTERN_C_END

#ifdef __cplusplus
#include <juce_audio_processors/juce_audio_processors.h>
/* The shared format manager; a program may add formats of its own, then call jpluginwrapper_setup. */
juce::AudioPluginFormatManager &jpluginwrapper_formatmanager();
#endif

#endif
