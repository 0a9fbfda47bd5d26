// The audio device service over the toolkit's audio-device layer.
#include "jpatcherlib/audiohost/jaudiowrapper.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <mutex>

#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/audiohost/nulldevice.h"
#include "jpatcherlib/audiohost/outside_text.h"

namespace {

// The two classes made by jaudiowrapper_initclass. The wrapper class pointer also keeps that
// function from registering the classes twice.
t_noxclass *s_jaw_typelist_class = nullptr;
t_noxclass *s_jaudiowrapper_class = nullptr;

// Module state, made once and kept for the life of the process.
juce::AudioDeviceManager *s_jaudiowrapper_manager = nullptr;
// The device kinds, in the order createAudioDeviceTypes gives them, with the null kind added last.
// Made once by jaudiowrapper_setup and never freed.
juce::OwnedArray<juce::AudioIODeviceType> *s_jaudiowrapper_types = nullptr;
// One interned symbol for each kind, at the same index, so entry i names
// (*s_jaudiowrapper_types)[i]. jaw_typelist_gettypes hands this array out as it is.
t_symbol **s_jaudiowrapper_typenames = nullptr;
// The length shared by the kind list and the name array.
long s_jaudiowrapper_typecount = 0;

// The class table stores every method as one generic function type. Casting through a plain
// function pointer lets any signature be stored.
template <class F> method as_fn(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f)); }

// Checks for null, the kernel's magic number in the object header and a message list before any
// other field of the wrapper is read.
bool valid(t_jaudiowrapper *x) { return x && x->ob.o_magic == OB_MAGIC && x->ob.o_messlist; }

// The header keeps the toolkit pointers as void* so that it stays plain C; these casts give back
// their types.
juce::AudioIODeviceType *type_of(t_jaudiowrapper *x) { return (juce::AudioIODeviceType *)x->devicetype; }
juce::AudioIODevice *device_of(t_jaudiowrapper *x) { return (juce::AudioIODevice *)x->device; }

// Forwards the toolkit's audio blocks and device-list changes to the owner's functions.
class WrapperCallback : public juce::AudioIODeviceCallback, public juce::AudioIODeviceType::Listener
{
  public:
    explicit WrapperCallback(t_jaudiowrapper *x) : x(x) {}

    void audioDeviceIOCallbackWithContext(const float *const *inputs, int numinputs, float *const *outputs,
                                          int numoutputs, int numsamples,
                                          const juce::AudioIODeviceCallbackContext &) override
    {
        // The acquire load pairs with the release store in jaudiowrapper_setiocallback, so the
        // function can be swapped while the device runs. Each block reads it once and uses that
        // value for the whole call.
        t_jaw_iocallback fn = __atomic_load_n(&x->iocallback, __ATOMIC_ACQUIRE);
        // With no function set, the block is passed over and nothing is called.
        if (fn)
            fn(x->owner, const_cast<const float **>(inputs), numinputs, const_cast<float **>(outputs), numoutputs,
               numsamples);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice *) override {}
    void audioDeviceStopped() override {}
    // Reached through the listener that jaudiowrapper_new adds to the device kind, whenever that
    // kind's device list changes. It uses the same acquire load as the audio path.
    void audioDeviceListChanged() override
    {
        t_jaw_hardwarecallback fn = __atomic_load_n(&x->hardwarecallback, __ATOMIC_ACQUIRE);
        if (fn)
            fn(x->owner);
    }

  private:
    t_jaudiowrapper *x;
};

WrapperCallback *callback_of(t_jaudiowrapper *x) { return (WrapperCallback *)x->callback; }

// A block of symbols of the texts, for the caller to free with sysmem_freeptr.
void symbol_block(const juce::StringArray &texts, t_symbol ***names, long *count)
{
    // At least one slot is asked for, so an empty list still gets a real block. Example: zero
    // texts ask for one pointer and report a count of 0.
    t_symbol **block = (t_symbol **)sysmem_newptr((t_ptr_size)(texts.size() ? texts.size() : 1) * sizeof(t_symbol *));
    for (int i = 0; i < texts.size(); i++)
        if (block)
            block[i] = gensym(texts[i].toRawUTF8());
    // When the caller gives no place for the block, it is freed at once and only the count goes
    // back.
    if (names)
        *names = block;
    else if (block)
        sysmem_freeptr(block);
    // The count is zero if the allocation failed, so a caller can loop up to the count without
    // testing the block.
    if (count)
        *count = block ? texts.size() : 0;
}

// Rescans first so that devices plugged in since the last call are listed. The toolkit's flag asks
// for input names, hence the negation.
juce::StringArray device_names(t_jaudiowrapper *x, bool output)
{
    type_of(x)->scanForDevices();
    return type_of(x)->getDeviceNames(!output);
}

// A null symbol gives an empty string, which createDevice receives as no device on that side.
juce::String text_of(t_symbol *s) { return s ? outside_text(s->name) : juce::String(); }

// Makes the device of the chosen output and input names; no device is reported on the console,
// not left to be found out later.
void make_device(t_jaudiowrapper *x, const juce::String &out, const juce::String &in)
{
    // The toolkit takes the output name first, then the input name. A null result is kept as "no
    // device", and every later call checks for it.
    x->device = type_of(x)->createDevice(out, in);
    if (!x->device)
        object_error(&x->ob, "no %s audio device (output \"%s\", input \"%s\")",
                     type_of(x)->getTypeName().toRawUTF8(), out.toRawUTF8(), in.toRawUTF8());
}

void jaudiowrapper_open(t_jaudiowrapper *x)
{
    juce::AudioIODevice *d = device_of(x);
    // Does nothing with no device, or with a device already open, so jaudiowrapper_start can call
    // this each time.
    if (!d || d->isOpen())
        return;
    juce::BigInteger ins, outs;
    // Every channel the device reports is turned on: setRange sets bits 0 to n-1. Example: a
    // device with 2 input channels gets bits 0 and 1.
    ins.setRange(0, d->getInputChannelNames().size(), true);
    outs.setRange(0, d->getOutputChannelNames().size(), true);
    // Uses the rate and buffer size last stored by the setters. The toolkit returns an empty
    // string on success.
    const juce::String err = d->open(ins, outs, x->samplerate, (int)x->vectorsize);
    if (err.isNotEmpty())
        object_error(&x->ob, "cannot open audio device %s: %s", d->getName().toRawUTF8(), err.toRawUTF8());
}

void jaudiowrapper_reopen(t_jaudiowrapper *x)
{
    juce::AudioIODevice *d = device_of(x);
    if (!d || !d->isOpen())
        return;
    // The playing state is read before stopping, so it can be brought back after the device is
    // opened again.
    const bool playing = d->isPlaying();
    if (playing)
        d->stop();
    d->close();
    jaudiowrapper_open(x);
    // Restarts only if opening worked, and with the same callback jaudiowrapper_start gives.
    if (playing && d->isOpen())
        d->start(callback_of(x));
}

void delete_device(t_jaudiowrapper *x)
{
    juce::AudioIODevice *d = device_of(x);
    // The field is cleared before the delete, so nothing reached through the wrapper finds the
    // device while it is going.
    x->device = nullptr;
    delete d;
}

} // namespace

void jaudiowrapper_setup(void)
{
    static std::once_flag once;
    // call_once makes the manager and the kind list exactly once, even when several callers reach
    // setup first.
    std::call_once(once, [] {
        s_jaudiowrapper_manager = new juce::AudioDeviceManager();
        s_jaudiowrapper_types = new juce::OwnedArray<juce::AudioIODeviceType>();
        s_jaudiowrapper_manager->createAudioDeviceTypes(*s_jaudiowrapper_types);
        // The null kind goes last, so when the toolkit gives any kinds, index 0 (the default in
        // jaudiowrapper_new) is the first of them.
        s_jaudiowrapper_types->add(nulldevice_newtype().release());
        s_jaudiowrapper_typecount = s_jaudiowrapper_types->size();
        // At least one slot is allocated, so the array exists even when there are no kinds.
        s_jaudiowrapper_typenames = (t_symbol **)sysmem_newptr(
            (t_ptr_size)(s_jaudiowrapper_typecount ? s_jaudiowrapper_typecount : 1) * sizeof(t_symbol *));
        for (long i = 0; i < s_jaudiowrapper_typecount; i++)
            s_jaudiowrapper_typenames[i] = gensym((*s_jaudiowrapper_types)[(int)i]->getTypeName().toRawUTF8());
    });
}

static void *jaw_typelist_new(void)
{
    // Setup runs first so that gettypes always finds the list made.
    jaudiowrapper_setup();
    return object_alloc(s_jaw_typelist_class);
}

// Gives the module's own array, not a copy. The caller must not free it, and it lives for the
// whole process.
void jaw_typelist_gettypes(t_object *, t_symbol ***names, long *count)
{
    if (names)
        *names = s_jaudiowrapper_typenames;
    if (count)
        *count = s_jaudiowrapper_typecount;
}

t_jaudiowrapper *jaudiowrapper_new(t_object *owner, t_symbol *kindname)
{
    jaudiowrapper_setup();
    const char *name = kindname ? kindname->name : "";
    long kind = -1;
    // An empty name picks kind 0. Otherwise the last kind whose interned name is the same symbol
    // wins. With no kinds at all, every name is unknown. Example: "Null" matches the final entry.
    if (s_jaudiowrapper_typecount > 0) {
        if (!name[0])
            kind = 0;
        else
            for (long i = 0; i < s_jaudiowrapper_typecount; i++)
                if (s_jaudiowrapper_typenames[i] == gensym(name))
                    kind = i;
    }
    if (kind < 0) {
        error("unknown audio device type %s", name);
        return nullptr;
    }
    t_jaudiowrapper *x = (t_jaudiowrapper *)object_alloc(s_jaudiowrapper_class);
    if (!x)
        return nullptr;
    x->owner = owner;
    // The wrapper points into the module list and does not own the kind.
    x->devicetype = (*s_jaudiowrapper_types)[(int)kind];
    juce::AudioIODeviceType *t = type_of(x);
    t->scanForDevices();
    const juce::StringArray ins = t->getDeviceNames(true), outs = t->getDeviceNames(false);
    // The default indices pick names out of fresh lists. A StringArray index out of range gives an
    // empty string, which createDevice treats as no device on that side.
    const int in = t->getDefaultDeviceIndex(true), out = t->getDefaultDeviceIndex(false);
    make_device(x, outs[out], ins[in]);
    // The callback lives until jaudiowrapper_free. Registering it as the kind's listener is what
    // makes the hardware function reachable.
    auto *cb = new WrapperCallback(x);
    x->callback = cb;
    t->addListener(cb);
    return x;
}

void jaudiowrapper_free(t_jaudiowrapper *x)
{
    if (!x)
        return;
    // The device is deleted before the callback it may have been started with.
    delete_device(x);
    if (auto *cb = callback_of(x)) {
        if (type_of(x))
            type_of(x)->removeListener(cb);
        x->callback = nullptr;
        delete cb;
    }
}

void jaudiowrapper_getsamplerates(t_jaudiowrapper *x, double **rates, long *count)
{
    // The outputs are left untouched for an invalid wrapper or when there is no device.
    if (!valid(x) || !device_of(x))
        return;
    const juce::Array<double> r = device_of(x)->getAvailableSampleRates();
    // Same block rules as symbol_block: at least one slot, the block is freed when rates is null,
    // and the count is 0 on failure.
    double *block = (double *)sysmem_newptr((t_ptr_size)(r.size() ? r.size() : 1) * sizeof(double));
    for (int i = 0; block && i < r.size(); i++)
        block[i] = r[i];
    if (rates)
        *rates = block;
    else if (block)
        sysmem_freeptr(block);
    if (count)
        *count = block ? r.size() : 0;
}

void jaudiowrapper_getvectorsizes(t_jaudiowrapper *x, long **sizes, long *count)
{
    if (!valid(x) || !device_of(x))
        return;
    const juce::Array<int> s = device_of(x)->getAvailableBufferSizes();
    // Sizes are widened from int to long into a block the caller frees with sysmem_freeptr.
    long *block = (long *)sysmem_newptr((t_ptr_size)(s.size() ? s.size() : 1) * sizeof(long));
    for (int i = 0; block && i < s.size(); i++)
        block[i] = s[i];
    if (sizes)
        *sizes = block;
    else if (block)
        sysmem_freeptr(block);
    if (count)
        *count = block ? s.size() : 0;
}

void jaudiowrapper_getdevicenames(t_jaudiowrapper *x, long output, t_symbol ***names, long *count)
{
    if (!valid(x))
        return;
    // The device names come from a fresh scan of this wrapper's kind.
    symbol_block(device_names(x, output != 0), names, count);
}

void jaudiowrapper_getnuminputchannels(t_jaudiowrapper *x, long *count)
{
    if (valid(x) && device_of(x) && count)
        *count = device_of(x)->getInputChannelNames().size();
}

void jaudiowrapper_getnumoutputchannels(t_jaudiowrapper *x, long *count)
{
    if (valid(x) && device_of(x) && count)
        *count = device_of(x)->getOutputChannelNames().size();
}

void jaudiowrapper_getinputchannelnames(t_jaudiowrapper *x, t_symbol ***names, long *count)
{
    if (valid(x) && device_of(x))
        symbol_block(device_of(x)->getInputChannelNames(), names, count);
}

void jaudiowrapper_getoutputchannelnames(t_jaudiowrapper *x, t_symbol ***names, long *count)
{
    if (valid(x) && device_of(x))
        symbol_block(device_of(x)->getOutputChannelNames(), names, count);
}

void jaudiowrapper_getdefaultdeviceindex(t_jaudiowrapper *x, long output, long *index)
{
    // output == 0 asks for the default input device's index.
    if (valid(x) && index)
        *index = type_of(x)->getDefaultDeviceIndex(output == 0);
}

// Finds the chosen name's position in a fresh device list. It gives 0 when no name was chosen, the
// name is no longer listed, or there is no device, so 0 can also mean the first device. Example:
// list {"a","b"}, chosen "b" gives 1; chosen "c" gives 0.
static long current_index(t_jaudiowrapper *x, bool output)
{
    if (!valid(x) || !device_of(x))
        return 0;
    t_symbol *chosen = output ? x->outputname : x->inputname;
    const int i = device_names(x, output).indexOf(text_of(chosen));
    return chosen && i >= 0 ? i : 0;
}

void jaudiowrapper_getcurrentinputdeviceindex(t_jaudiowrapper *x, long *index)
{
    if (index)
        *index = current_index(x, false);
}

void jaudiowrapper_getcurrentoutputdeviceindex(t_jaudiowrapper *x, long *index)
{
    if (index)
        *index = current_index(x, true);
}

void jaudiowrapper_getdefaultvectorsize(t_jaudiowrapper *x, long *size)
{
    if (valid(x) && device_of(x) && size)
        *size = device_of(x)->getDefaultBufferSize();
}

void jaudiowrapper_getdefaultsamplerate(t_jaudiowrapper *x, double *rate)
{
    if (!valid(x) || !device_of(x) || !rate)
        return;
    const juce::Array<double> r = device_of(x)->getAvailableSampleRates();
    // Leaves *rate unchanged when the device offers no rates. Otherwise it prefers 44100, else the
    // first listed rate. Example: {48000, 96000} gives 48000.
    if (r.isEmpty())
        return;
    *rate = r.contains(44100.0) ? 44100.0 : r.getFirst();
}

void jaudiowrapper_setsamplerate(t_jaudiowrapper *x, long rate)
{
    // An unchanged value returns at once, so the device is not reopened for nothing.
    if (!valid(x) || (double)rate == x->samplerate)
        return;
    x->samplerate = (double)rate;
    // An open device is closed and opened at the new rate. A closed one stays closed and takes the
    // rate on its next open.
    jaudiowrapper_reopen(x);
}

void jaudiowrapper_setvectorsize(t_jaudiowrapper *x, long size)
{
    if (!valid(x) || size == x->vectorsize)
        return;
    x->vectorsize = size;
    jaudiowrapper_reopen(x);
}

void jaudiowrapper_createdevice(t_jaudiowrapper *x, t_symbol *input, t_symbol *output)
{
    if (!valid(x))
        return;
    // The old device is deleted before a new one is made, so the wrapper never holds two.
    delete_device(x);
    cpost("jaudiowrapper_createdevice %s %s\n", input ? input->name : "", output ? output->name : "");
    // The names are kept so current_index can find them in later scans.
    x->inputname = input;
    x->outputname = output;
    // The output name goes first, as make_device expects.
    make_device(x, text_of(output), text_of(input));
}

void jaudiowrapper_setiocallback(t_jaudiowrapper *x, t_jaw_iocallback fn)
{
    // The release store pairs with the acquire load in the audio callback.
    if (valid(x))
        __atomic_store_n(&x->iocallback, fn, __ATOMIC_RELEASE);
}

void jaudiowrapper_sethardwarecallback(t_jaudiowrapper *x, t_jaw_hardwarecallback fn)
{
    if (valid(x))
        __atomic_store_n(&x->hardwarecallback, fn, __ATOMIC_RELEASE);
}

void jaudiowrapper_start(t_jaudiowrapper *x)
{
    if (!valid(x) || !device_of(x))
        return;
    // Opens on demand, then starts the device with the wrapper's callback, which forwards each
    // block to the function set by jaudiowrapper_setiocallback.
    jaudiowrapper_open(x);
    device_of(x)->start(callback_of(x));
}

void jaudiowrapper_stop(t_jaudiowrapper *x)
{
    if (valid(x) && device_of(x))
        device_of(x)->stop();
}

void jaudiowrapper_initclass(void)
{
    if (s_jaudiowrapper_class)
        return;
    // Every method is registered with the private type code, so each is reached only through
    // object_method.
    const int P = atomtype_private;
    t_noxclass *t = class_new("jaw_typelist", as_fn(jaw_typelist_new), nullptr, (t_atom_long)sizeof(t_object), nullptr, 0);
    if (t) {
        class_addmethod(t, as_fn(jaw_typelist_gettypes), "gettypes", P, 0);
        class_register(gensym("nobox"), t);
        s_jaw_typelist_class = t;
    }
    t_noxclass *c = class_new("jaudiowrapper", as_fn(jaudiowrapper_new), as_fn(jaudiowrapper_free),
                              (t_atom_long)sizeof(t_jaudiowrapper), nullptr, P, 0);
    if (!c)
        return;
    class_addmethod(c, as_fn(jaudiowrapper_getsamplerates), "getsamplerates", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_getvectorsizes), "getvectorsizes", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_getdevicenames), "getdevicenames", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_getnuminputchannels), "getnuminputchannels", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_getnumoutputchannels), "getnumoutputchannels", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_getinputchannelnames), "getinputchannelnames", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_getoutputchannelnames), "getoutputchannelnames", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_getdefaultdeviceindex), "getdefaultdeviceindex", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_getcurrentinputdeviceindex), "getcurrentinputdeviceindex", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_getcurrentoutputdeviceindex), "getcurrentoutputdeviceindex", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_getdefaultvectorsize), "getdefaultvectorsize", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_getdefaultsamplerate), "getdefaultsamplerate", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_setsamplerate), "setsamplerate", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_setvectorsize), "setvectorsize", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_createdevice), "createdevice", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_setiocallback), "setiocallback", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_sethardwarecallback), "sethardwarecallback", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_start), "start", P, 0);
    class_addmethod(c, as_fn(jaudiowrapper_stop), "stop", P, 0);
    class_register(gensym("nobox"), c);
    s_jaudiowrapper_class = c;
    // Setup runs at registration, so the kind list exists before the first object is made.
    jaudiowrapper_setup();
}
