// The sound-file service class "jsoundfile" over the toolkit's audio-file support.
#include "jpatcherlib/ui/jsoundfile.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <math.h>
#include <string.h>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "navserv/sndfile.h"

namespace {

// Set once by jsoundfile_initclass; until then jsoundfile_new returns null.
t_noxclass *s_jsoundfile_class = nullptr;

// Methods are stored as the kernel's generic function type and called with their true types.
template <class F> method as_fn(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f)); }

// Packs four characters with the first in the highest byte, so codes compare as 32-bit values.
constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return ((uint32_t)(uint8_t)a << 24) | ((uint32_t)(uint8_t)b << 16) | ((uint32_t)(uint8_t)c << 8) |
           (uint32_t)(uint8_t)d;
}
constexpr uint32_t k_flac = fourcc('F', 'L', 'A', 'C');
constexpr uint32_t k_wave = fourcc('W', 'A', 'V', 'E');
constexpr uint32_t k_aiff = fourcc('A', 'I', 'F', 'F');
constexpr uint32_t k_unknown = fourcc('?', '?', '?', '?');

// The object keeps toolkit objects as untyped fields; these casts restore their types. All are
// owned by the object and deleted in jsoundfile_close.
juce::File *file_of(t_jsoundfile *x) { return (juce::File *)x->file; }
juce::AudioFormatReader *reader_of(t_jsoundfile *x) { return (juce::AudioFormatReader *)x->reader; }
juce::AudioTransportSource *transport_of(t_jsoundfile *x) { return (juce::AudioTransportSource *)x->transport; }
juce::ResamplingAudioSource *resampler_of(t_jsoundfile *x) { return (juce::ResamplingAudioSource *)x->resampler; }
ReversibleAudioSource *reversible_of(t_jsoundfile *x) { return (ReversibleAudioSource *)x->reversible; }
juce::AudioBuffer<float> *block_of(t_jsoundfile *x) { return (juce::AudioBuffer<float> *)x->blockbuffer; }
juce::AudioSourceChannelInfo *info_of(t_jsoundfile *x) { return (juce::AudioSourceChannelInfo *)x->channelinfo; }

// Every message handler but new, free and close starts with this check on the object header.
bool valid(t_jsoundfile *x) { return x && x->ob.o_magic == OB_MAGIC && x->ob.o_messlist; }

// Reads the instrument chunk of an AIFF file with the kernel's own header reader.
void read_instrument(t_jsoundfile *x, t_sysfile *f)
{
    int64_t off = 0, count = 0, size = 0;
    int32_t ch = 0, rate = 0, le = 0;
    uint32_t fmt = 0;
    char *inst = nullptr, *markers = nullptr;
    // Only the instrument chunk is used; the marker copy, when returned, is freed at once.
    aiff_parse(f, &off, &count, &ch, &size, &rate, &fmt, &inst, &markers, &le);
    if (markers) sysmem_freeptr(markers);
    // Without an instrument chunk the instrument fields keep their earlier values.
    if (!inst) return;
    // memcpy reads the 16-bit value at any offset without alignment demands.
    auto s16 = [inst](int o) {
        int16_t v;
        memcpy(&v, inst + o, 2);
        return (int32_t)v;
    };
    auto u8 = [inst](int o) { return (int32_t)(unsigned char)inst[o]; };
    x->sustainloopstart = s16(18);
    x->sustainloopend = s16(20);
    x->releaseloopstart = s16(24);
    x->releaseloopend = s16(26);
    x->basepitch = u8(8);
    x->detune = u8(9);
    x->lowpitch = u8(10);
    x->highpitch = u8(11);
    x->lowvelocity = u8(12);
    x->highvelocity = u8(13);
    x->gain = s16(14);
    sysmem_freeptr(inst);
}

} // namespace

// Reverse play steps back two block lengths and reads one block forward, then reverses it.
// Example: next position 1000, 256 samples: reads 488 to 743, leaving 744; the next call reads 232
// to 487, so blocks run downward without gaps.
void ReversibleAudioSource::getNextAudioBlock(const juce::AudioSourceChannelInfo &info)
{
    if (forward.load()) {
        source->getNextAudioBlock(info);
        return;
    }
    juce::int64 p = source->getNextReadPosition() - 2 * (juce::int64)info.numSamples;
    // Only a looping source wraps a position before the start, by one file length.
    if (p < 0 && source->isLooping()) p += source->getTotalLength();
    source->setNextReadPosition(p);
    source->getNextAudioBlock(info);
    for (int ch = 0; ch < info.buffer->getNumChannels(); ch++) {
        float *d = info.buffer->getWritePointer(ch, info.startSample);
        std::reverse(d, d + info.numSamples);
    }
}

void *jsoundfile_new(void)
{
    if (!s_jsoundfile_class) return nullptr;
    auto *x = (t_jsoundfile *)object_alloc(s_jsoundfile_class);
    // A new object writes FLAC unless the format is changed.
    if (x) x->format = k_flac;
    return x;
}

void jsoundfile_free(t_jsoundfile *x)
{
    jsoundfile_close(x);
}

void jsoundfile_close(t_jsoundfile *x)
{
    if (!x) return;
    // Deleted from the playback end inward: each source holds a pointer to the one it reads and
    // was built not to delete it.
    delete resampler_of(x);
    delete transport_of(x);
    delete reversible_of(x);
    delete (juce::AudioFormatReaderSource *)x->readersource;
    delete reader_of(x); // deletes its input stream
    // The stream is deleted directly only when no reader took it over.
    if (!x->reader) delete (juce::MemoryInputStream *)x->stream;
    delete file_of(x);
    delete block_of(x);
    delete info_of(x);
    // Deleting null does nothing, so a second close, or free after close, is harmless.
    x->resampler = x->transport = x->reversible = x->readersource = x->reader = nullptr;
    x->file = x->stream = x->blockbuffer = x->channelinfo = nullptr;
    // The file's bytes go last: the memory stream read them in place.
    if (x->bytes) sysmem_freeptr(x->bytes);
    x->bytes = nullptr;
}

long jsoundfile_open(t_jsoundfile *x, short path, const char *name, unsigned long channels,
                     unsigned long blocklength)
{
    // Returns 0 on success, the path error code when the file cannot be opened, and -1 otherwise.
    if (!valid(x) || !name) return -1;
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    // The earlier file is released first, even if this open then fails.
    jsoundfile_close(x);

    std::unique_ptr<juce::AudioFormatReader> reader;
    // A negative path is resolved to a system path and read from disk through x->file; any other
    // path is read whole into memory.
    if (path < 0) {
        char full[MAX_PATH_CHARS];
        if (path_toabsolutesystempath(path, name, full) != 0) return -1;
        x->file = new juce::File(juce::String::fromUTF8(full));
        reader.reset(manager.createReaderFor(*file_of(x)));
    } else {
        t_sysfile *f = nullptr;
        short err = path_opensysfile(name, path, &f, 1);
        if (err) return err;
        char *bytes = nullptr;
        t_noxerr rerr = sysfile_readtoptr(f, &bytes);
        sysfile_close(f);
        if (rerr != 0 || !bytes) {
            if (bytes) sysmem_freeptr(bytes);
            return -1;
        }
        x->bytes = bytes;
        // The stream reads the bytes in place without a copy, so x->bytes must outlive it.
        auto *stream = new juce::MemoryInputStream(bytes, (size_t)sysmem_ptrsize(bytes), false);
        x->stream = stream;
        // The stream's ownership passes to the manager and then to the reader it makes.
        reader.reset(manager.createReaderFor(std::unique_ptr<juce::InputStream>(stream)));
        if (!reader) x->stream = nullptr; // the manager deleted the stream it could not read
    }
    if (!reader) {
        if (x->bytes) sysmem_freeptr(x->bytes);
        x->bytes = nullptr;
        return -1;
    }
    // The reader now belongs to the object and is deleted in close.
    x->reader = reader.release();

    // The playback chain is built only for a nonzero block length: reader source, reversible
    // source, transport, resampler. Without it start, loop, speed and playsamples do nothing
    // beyond silence.
    if (blocklength) {
        auto *rs = new juce::AudioFormatReaderSource(reader_of(x), false);
        x->readersource = rs;
        auto *rev = new ReversibleAudioSource(rs);
        x->reversible = rev;
        // No read-ahead thread: blocks are read on the calling (audio) thread, in order, so the
        // reversible source sees exactly the positions it sets.
        auto *tr = new juce::AudioTransportSource();
        // A source rate of 0 asks the transport for no rate correction; speed goes through the
        // resampler instead; the transport is limited to 2 channels.
        tr->setSource(rev, 0, nullptr, 0.0, 2);
        x->transport = tr;
        x->resampler = new juce::ResamplingAudioSource(tr, false, 2);
        // playsamples serves requests in runs that fit this buffer.
        x->blockbuffer = new juce::AudioBuffer<float>((int)channels, (int)blocklength);
        block_of(x)->clear();
        // playsamples sets the start and count before every read.
        x->channelinfo = new juce::AudioSourceChannelInfo(block_of(x), 0, 0);
        tr->setPosition(0);
        // Prepared here only when preparetoplay has already given a block size; otherwise
        // preparetoplay does it later.
        if (x->vectorsize) resampler_of(x)->prepareToPlay((int)x->vectorsize, (double)x->samplerate);
    }

    juce::String fname = reader_of(x)->getFormatName();
    // Formats other than these three become the unknown code, which writefloats refuses.
    if (fname == "FLAC file") x->format = k_flac;
    else if (fname == "WAV file") x->format = k_wave;
    else if (fname == "AIFF file") x->format = k_aiff;
    else x->format = k_unknown;

    // The instrument chunk is read from the in-memory copy when there is one, else by reopening
    // the file on disk.
    if (x->format == k_aiff) {
        t_sysfile *f = nullptr;
        if (x->bytes) {
            if (sysfile_openptrsize(x->bytes, sysmem_ptrsize(x->bytes), 0, &f) == 0 && f) {
                read_instrument(x, f);
                sysfile_close(f);
            }
        } else if (file_of(x)) {
            if (sysfile_openpath(file_of(x)->getFullPathName().toRawUTF8(), 1, 0, &f) == 0 && f) {
                read_instrument(x, f);
                sysfile_close(f);
            }
        }
    }
    return 0;
}

void jsoundfile_readfloats(t_jsoundfile *x, float *buffer, unsigned long start, unsigned long frames,
                           long channels)
{
    // The frame cap keeps the count within the int the reader takes.
    if (!valid(x) || !reader_of(x) || !buffer || channels <= 0 || frames == 0 || frames > 0x7FFFFFFF) return;
    auto *r = reader_of(x);
    std::vector<std::vector<int>> bufs((size_t)channels, std::vector<int>(frames, 0));
    std::vector<int *> ptrs((size_t)channels);
    for (long i = 0; i < channels; i++) ptrs[(size_t)i] = bufs[(size_t)i].data();
    // With the last argument false, requested channels beyond the file's own come back zero rather
    // than copies of the first.
    if (!r->read(ptrs.data(), (int)channels, (juce::int64)start, (int)frames, false)) {
        cpost("jsoundfile fail\n");
        return;
    }
    // Output is interleaved: frame j, channel i at j * channels + i. Integer data is scaled by
    // 2^-31, so -2^31 maps to -1.0 and 2^31 - 1 to just under 1.0; floating-point data is copied
    // back bit for bit.
    for (unsigned long j = 0; j < frames; j++)
        for (long i = 0; i < channels; i++) {
            int v = bufs[(size_t)i][j];
            float s;
            if (r->usesFloatingPointData) memcpy(&s, &v, sizeof(float));
            else s = (float)((double)v * (1.0 / 2147483648.0));
            buffer[j * (unsigned long)channels + (unsigned long)i] = s;
        }
}

long jsoundfile_writefloats(t_jsoundfile *x, const float *samples, unsigned long frames, long channels)
{
    // x->file is set only by opening through a negative path, so only such files can be written.
    if (!valid(x) || !file_of(x)) return -1;
    if (!samples || channels <= 0 || channels > 0xFFFF || frames > 0x7FFFFFFF) return -1;
    // The writer is chosen before the file is touched: an unwritable format deletes nothing.
    std::unique_ptr<juce::AudioFormat> fmt;
    // The writer follows x->format, which open sets from the file or jsoundfile_format sets
    // directly.
    if (x->format == k_aiff) fmt = std::make_unique<juce::AiffAudioFormat>();
    else if (x->format == k_wave) fmt = std::make_unique<juce::WavAudioFormat>();
    else if (x->format == k_flac) fmt = std::make_unique<juce::FlacAudioFormat>();
    else {
        error("jsoundfile_writefloats: bogus format specified");
        return -1;
    }
    // Written beside the file and moved over it only when whole: a failed write (a full disk)
    // keeps the old file (it was deleted first).
    juce::File file = *file_of(x);
    juce::TemporaryFile temp(file);
    // Output buffer sized to the data, clamped to 4 KiB to 1 MiB. Example: 1000 frames, 2
    // channels: 8000 bytes.
    size_t bufsize = (size_t)frames * (size_t)channels * 4;
    if (bufsize < 4096) bufsize = 4096;
    if (bufsize > (1u << 20)) bufsize = 1u << 20;
    auto stream = std::make_unique<juce::FileOutputStream>(temp.getFile(), bufsize);
    if (!stream->openedOk()) {
        error("jsoundfile_writefloats: could not create output stream. check permissions of output directory.");
        return -1;
    }
    std::unique_ptr<juce::AudioFormatWriter> writer(
        fmt->createWriterFor(stream.get(), (double)x->samplerate, (unsigned)channels, 24, {}, 0));
    if (!writer) {
        // The writer was not made, so it never took the stream and the stream is freed here.
        stream.reset();
        error("jsoundfile_writefloats: could not make a writer for %ld channels at %ld Hz", (long)channels,
              (long)x->samplerate);
        return -1;
    }
    juce::FileOutputStream *out = stream.release(); // the writer owns it now
    // Each channel gets at least one element, so its data pointer exists even with no frames.
    std::vector<std::vector<int>> bufs((size_t)channels, std::vector<int>(frames ? frames : 1, 0));
    // The extra entry stays null and ends the channel list the writer reads.
    std::vector<const int *> ptrs((size_t)channels + 1, nullptr);
    for (long i = 0; i < channels; i++) {
        for (unsigned long j = 0; j < frames; j++) {
            float s = samples[j * (unsigned long)channels + (unsigned long)i];
            // Out-of-range samples clip at full scale instead of wrapping around.
            double v = (double)s;
            // Only NaN fails v == v; it is written as silence.
            if (!(v == v)) v = 0;
            if (v > 1.0) v = 1.0;
            if (v < -1.0) v = -1.0;
            // Scaled by 2^31 - 1: 1.0 gives 2147483647 and -1.0 gives -2147483647.
            bufs[(size_t)i][j] = (int)(v * 2147483647.0);
        }
        ptrs[(size_t)i] = bufs[(size_t)i].data();
    }
    // With no frames nothing is written, but the file is still finished and moved over the target.
    bool ok = frames == 0 || writer->write(ptrs.data(), (int)frames);
    // The stream reports a write that fails outright, not one cut short (a full disk): the
    // file on disk must also hold everything written so far.
    juce::int64 written = 0;
    if (ok) {
        out->flush();
        written = out->getPosition();
        ok = !out->getStatus().failed() && temp.getFile().getSize() >= written;
    }
    writer.reset(); // finishes and closes the file
    // Finishing may write more, so the size on disk is checked again against what the stream had
    // written.
    if (ok && temp.getFile().getSize() < written)
        ok = false;
    if (!ok) {
        error("jsoundfile_writefloats: could not write the samples");
        return -1;
    }
    // On failure the target is untouched; the temporary file is deleted when temp goes out of
    // scope.
    if (!temp.overwriteTargetFileWithTemporary()) {
        error("jsoundfile_writefloats: could not replace %s", file.getFullPathName().toRawUTF8());
        return -1;
    }
    return 0;
}

long jsoundfile_sr(t_jsoundfile *x, double rate)
{
    if (!valid(x)) return 0;
    // NaN and negatives become 0 and values past the int32 range are clamped; the rest truncate
    // (44100.7 gives 44100). This rate is used by the writer; getsr reports the open file's own
    // rate.
    if (!(rate == rate) || rate < 0) rate = 0;
    if (rate > 2147483647.0) rate = 2147483647.0;
    x->samplerate = (int32_t)rate;
    return x->samplerate;
}

long jsoundfile_getsr(t_jsoundfile *x) { return valid(x) && reader_of(x) ? (long)reader_of(x)->sampleRate : 0; }

// Any code is stored unchecked and is returned even when the object is not valid.
uint32_t jsoundfile_format(t_jsoundfile *x, uint32_t code)
{
    if (valid(x)) x->format = code;
    return code;
}

uint32_t jsoundfile_getformat(t_jsoundfile *x) { return valid(x) ? x->format : 0; }

long jsoundfile_getchannelcount(t_jsoundfile *x)
{
    return valid(x) && reader_of(x) ? (long)reader_of(x)->numChannels : 0;
}

int64_t jsoundfile_getlength(t_jsoundfile *x) { return valid(x) && reader_of(x) ? reader_of(x)->lengthInSamples : 0; }

// Each getter returns an instrument field from the last AIFF read, or 0 for an invalid object.
#define JSF_GETTER(name, field)                                                                            \
    long jsoundfile_get##name(t_jsoundfile *x) { return valid(x) ? (long)x->field : 0; }
JSF_GETTER(sustainloopstart, sustainloopstart)
JSF_GETTER(sustainloopend, sustainloopend)
JSF_GETTER(releaseloopstart, releaseloopstart)
JSF_GETTER(releaseloopend, releaseloopend)
JSF_GETTER(basepitch, basepitch)
JSF_GETTER(detune, detune)
JSF_GETTER(lowpitch, lowpitch)
JSF_GETTER(highpitch, highpitch)
JSF_GETTER(lowvelocity, lowvelocity)
JSF_GETTER(highvelocity, highvelocity)
JSF_GETTER(gain, gain)
#undef JSF_GETTER

void jsoundfile_start(t_jsoundfile *x)
{
    if (!valid(x) || !transport_of(x)) return;
    // Rewinds before starting; playing tells playsamples to report the end.
    transport_of(x)->setPosition(0);
    transport_of(x)->start();
    x->playing = 1;
}

void jsoundfile_stop(t_jsoundfile *x)
{
    // playing stays set, so the next playsamples sees the transport stopped and calls the end
    // callback.
    if (valid(x) && transport_of(x)) transport_of(x)->stop();
}

void jsoundfile_pause(t_jsoundfile *x) { jsoundfile_stop(x); }

void jsoundfile_resume(t_jsoundfile *x)
{
    // Starts from where the transport stopped, without rewinding.
    if (valid(x) && transport_of(x)) transport_of(x)->start();
}

void jsoundfile_loop(t_jsoundfile *x, long flag)
{
    if (!valid(x) || !transport_of(x)) return;
    transport_of(x)->setLooping(flag != 0);
    // The reader source's flag is the one the reversible source checks before wrapping past the
    // start.
    if (x->readersource) ((juce::AudioFormatReaderSource *)x->readersource)->setLooping(flag != 0);
}

void jsoundfile_speed(t_jsoundfile *x, const double *ratio)
{
    if (!valid(x) || !ratio || !resampler_of(x) || !reversible_of(x)) return;
    double r = *ratio;
    if (!(r == r)) return;
    // The sign picks the direction and the magnitude the ratio: -2.0 plays reversed at ratio 2.
    // NaN changes nothing.
    reversible_of(x)->forward = !(r < 0);
    double m = fabs(r);
    if (m <= 0) m = 1e-6; // the resampler needs a positive ratio
    resampler_of(x)->setResamplingRatio(m);
}

void jsoundfile_preparetoplay(t_jsoundfile *x, unsigned long blocksize, const double *rate)
{
    if (!valid(x) || !rate) return;
    x->vectorsize = (uint32_t)blocksize;
    double r = *rate;
    // A rate outside 0 to the int32 maximum is stored as 0, but the resampler is still prepared
    // with the rate as given.
    x->samplerate = (r == r && r >= 0 && r < 2147483647.0) ? (int32_t)r : 0;
    if (resampler_of(x)) resampler_of(x)->prepareToPlay((int)blocksize, r);
}

void jsoundfile_playsamples(t_jsoundfile *x, unsigned long outchannels, unsigned long count, double **out)
{
    if (!valid(x) || !out) return;
    auto *rs = resampler_of(x);
    auto *block = block_of(x);
    auto *info = info_of(x);
    // With no playback chain every output channel is zero-filled.
    if (!rs || !block || !info || block->getNumSamples() <= 0) {
        for (unsigned long c = 0; c < outchannels; c++)
            if (out[c]) memset(out[c], 0, count * sizeof(double));
        return;
    }
    const unsigned long blocklen = (unsigned long)block->getNumSamples();
    const unsigned long nch = (unsigned long)block->getNumChannels();
    // The request is served in runs that each fit in the block buffer from the current start
    // sample, so no request size can run past its end.
    unsigned long done = 0;
    while (done < count) {
        unsigned long start = (unsigned long)info->startSample;
        if (start >= blocklen) start = 0;
        unsigned long n = count - done;
        if (n > blocklen - start) n = blocklen - start;
        info->startSample = (int)start;
        info->numSamples = (int)n;
        rs->getNextAudioBlock(*info);
        for (unsigned long c = 0; c < outchannels; c++) {
            if (!out[c]) continue;
            // Output channels past the buffer's channels get silence; null outputs are skipped.
            if (c < nch) {
                const float *src = block->getReadPointer((int)c, (int)start);
                for (unsigned long k = 0; k < n; k++) out[c][done + k] = (double)src[k];
            } else {
                memset(out[c] + done, 0, n * sizeof(double));
            }
        }
        start += n;
        if (start >= blocklen) start -= blocklen;
        info->startSample = (int)start;
        done += n;
    }
    // The end is reported once: the flag is cleared before the callback, which runs on the thread
    // calling playsamples.
    if (!transport_of(x)->isPlaying() && x->playing) {
        x->playing = 0;
        if (x->callback) x->callback(x->callbackobject);
    }
}

void jsoundfile_setcallback(t_jsoundfile *x, t_object *object, void (*fn)(t_object *))
{
    if (!valid(x)) return;
    x->callbackobject = object;
    x->callback = fn;
}

void jsoundfile_initclass(void)
{
    // A second call registers nothing.
    if (s_jsoundfile_class) return;
    t_noxclass *c = class_new("jsoundfile", as_fn(jsoundfile_new), as_fn(jsoundfile_free),
                              (t_atom_long)sizeof(t_jsoundfile), nullptr, 0);
    if (!c) return;
    // Every method is private with no argument list; callers use their true C signatures through
    // the object.
    const int P = atomtype_private;
    class_addmethod(c, as_fn(jsoundfile_open), "open", P, 0);
    class_addmethod(c, as_fn(jsoundfile_close), "close", P, 0);
    class_addmethod(c, as_fn(jsoundfile_readfloats), "readfloats", P, 0);
    class_addmethod(c, as_fn(jsoundfile_writefloats), "writefloats", P, 0);
    class_addmethod(c, as_fn(jsoundfile_sr), "sr", P, 0);
    class_addmethod(c, as_fn(jsoundfile_getsr), "getsr", P, 0);
    class_addmethod(c, as_fn(jsoundfile_format), "format", P, 0);
    class_addmethod(c, as_fn(jsoundfile_getformat), "getformat", P, 0);
    class_addmethod(c, as_fn(jsoundfile_getchannelcount), "getchannelcount", P, 0);
    class_addmethod(c, as_fn(jsoundfile_getlength), "getlength", P, 0);
    class_addmethod(c, as_fn(jsoundfile_getsustainloopstart), "getsustainloopstart", P, 0);
    class_addmethod(c, as_fn(jsoundfile_getsustainloopend), "getsustainloopend", P, 0);
    class_addmethod(c, as_fn(jsoundfile_getreleaseloopstart), "getreleaseloopstart", P, 0);
    class_addmethod(c, as_fn(jsoundfile_getreleaseloopend), "getreleaseloopend", P, 0);
    class_addmethod(c, as_fn(jsoundfile_getbasepitch), "getbasepitch", P, 0);
    class_addmethod(c, as_fn(jsoundfile_getdetune), "getdetune", P, 0);
    class_addmethod(c, as_fn(jsoundfile_getlowpitch), "getlowpitch", P, 0);
    class_addmethod(c, as_fn(jsoundfile_gethighpitch), "gethighpitch", P, 0);
    class_addmethod(c, as_fn(jsoundfile_getlowvelocity), "getlowvelocity", P, 0);
    class_addmethod(c, as_fn(jsoundfile_gethighvelocity), "gethighvelocity", P, 0);
    class_addmethod(c, as_fn(jsoundfile_getgain), "getgain", P, 0);
    class_addmethod(c, as_fn(jsoundfile_start), "start", P, 0);
    class_addmethod(c, as_fn(jsoundfile_stop), "stop", P, 0);
    class_addmethod(c, as_fn(jsoundfile_pause), "pause", P, 0);
    class_addmethod(c, as_fn(jsoundfile_resume), "resume", P, 0);
    class_addmethod(c, as_fn(jsoundfile_loop), "loop", P, 0);
    class_addmethod(c, as_fn(jsoundfile_speed), "speed", P, 0);
    class_addmethod(c, as_fn(jsoundfile_preparetoplay), "preparetoplay", P, 0);
    class_addmethod(c, as_fn(jsoundfile_playsamples), "playsamples", P, 0);
    class_addmethod(c, as_fn(jsoundfile_setcallback), "setcallback", P, 0);
    // Registered among the classes that have no box.
    class_register(gensym("nobox"), c);
    s_jsoundfile_class = c;
}
