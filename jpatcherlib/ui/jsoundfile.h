// jsoundfile: the sound-file service used by the audio extension. One instance holds at most one
// open file: it reads frames as interleaved floats, writes a whole file from interleaved floats,
// reports the file's properties and plays the file block by block (variable speed, forwards or
// backwards, looping, completion callback). Every method is private (type code 9): call them
// with object_method, or, for "sr" (which takes a double), through the function pointer of
// zgetfn cast to its type.
#ifndef NOX_JPATCHERLIB_UI_JSOUNDFILE_H
#define NOX_JPATCHERLIB_UI_JSOUNDFILE_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _jsoundfile {
    t_object ob;
    t_object *callbackobject;
    void (*callback)(t_object *);
    void *file;        /* toolkit file object (negative path ids) */
    void *stream;      /* memory input stream over bytes (owned by the reader once it exists) */
    char *bytes;       /* the file's bytes (kernel block) */
    void *reader;      /* audio-format reader */
    void *readersource;
    void *reversible;  /* ReversibleAudioSource */
    void *resampler;
    void *transport;
    void *blockbuffer; /* channels x block length floats */
    void *channelinfo; /* buffer, start sample, sample count handed to the resampler */
    int32_t samplerate;
    uint32_t vectorsize;
    uint32_t format;   /* "FLAC", "WAVE", "AIFF" or "????" */
    int32_t sustainloopstart, sustainloopend, releaseloopstart, releaseloopend;
    int32_t basepitch, detune, lowpitch, highpitch, lowvelocity, highvelocity, gain;
    char playing;
} t_jsoundfile;

void jsoundfile_initclass(void);

void *jsoundfile_new(void);
void jsoundfile_free(t_jsoundfile *x);
long jsoundfile_open(t_jsoundfile *x, short path, const char *name, unsigned long channels,
                     unsigned long blocklength);
void jsoundfile_close(t_jsoundfile *x);
void jsoundfile_readfloats(t_jsoundfile *x, float *buffer, unsigned long start, unsigned long frames,
                           long channels);
long jsoundfile_writefloats(t_jsoundfile *x, const float *samples, unsigned long frames, long channels);
long jsoundfile_sr(t_jsoundfile *x, double rate);
long jsoundfile_getsr(t_jsoundfile *x);
uint32_t jsoundfile_format(t_jsoundfile *x, uint32_t code);
uint32_t jsoundfile_getformat(t_jsoundfile *x);
long jsoundfile_getchannelcount(t_jsoundfile *x);
int64_t jsoundfile_getlength(t_jsoundfile *x);
long jsoundfile_getsustainloopstart(t_jsoundfile *x);
long jsoundfile_getsustainloopend(t_jsoundfile *x);
long jsoundfile_getreleaseloopstart(t_jsoundfile *x);
long jsoundfile_getreleaseloopend(t_jsoundfile *x);
long jsoundfile_getbasepitch(t_jsoundfile *x);
long jsoundfile_getdetune(t_jsoundfile *x);
long jsoundfile_getlowpitch(t_jsoundfile *x);
long jsoundfile_gethighpitch(t_jsoundfile *x);
long jsoundfile_getlowvelocity(t_jsoundfile *x);
long jsoundfile_gethighvelocity(t_jsoundfile *x);
long jsoundfile_getgain(t_jsoundfile *x);
void jsoundfile_start(t_jsoundfile *x);
void jsoundfile_stop(t_jsoundfile *x);
void jsoundfile_pause(t_jsoundfile *x);
void jsoundfile_resume(t_jsoundfile *x);
void jsoundfile_loop(t_jsoundfile *x, long flag);
void jsoundfile_speed(t_jsoundfile *x, const double *ratio);
void jsoundfile_preparetoplay(t_jsoundfile *x, unsigned long blocksize, const double *rate);
void jsoundfile_playsamples(t_jsoundfile *x, unsigned long outchannels, unsigned long count, double **out);
void jsoundfile_setcallback(t_jsoundfile *x, t_object *object, void (*fn)(t_object *));

NOX_EXTERN_C_END

#ifdef __cplusplus
#include <juce_audio_formats/juce_audio_formats.h>

// Plays the wrapped source forwards, or backwards block by block (each block reversed).
class ReversibleAudioSource : public juce::PositionableAudioSource
{
  public:
    explicit ReversibleAudioSource(juce::PositionableAudioSource *source) : source(source) {}
    ~ReversibleAudioSource() override = default;

    void prepareToPlay(int samplesPerBlock, double sampleRate) override
    {
        source->prepareToPlay(samplesPerBlock, sampleRate);
    }
    void releaseResources() override { source->releaseResources(); }
    void getNextAudioBlock(const juce::AudioSourceChannelInfo &info) override;
    void setNextReadPosition(juce::int64 position) override { source->setNextReadPosition(position); }
    juce::int64 getNextReadPosition() const override { return source->getNextReadPosition(); }
    juce::int64 getTotalLength() const override { return source->getTotalLength(); }
    bool isLooping() const override { return source->isLooping(); }

    std::atomic<bool> forward{true};

  private:
    juce::PositionableAudioSource *source; // not owned
};
#endif

#endif
