// The plug-in hosting service over the toolkit's plug-in hosting.
#include "jpatcherlib/audiohost/jpluginwrapper.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <string.h>

#include <cmath>
#include <mutex>
#include <vector>
#include <thread>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "jpatcherlib/audiohost/outside_text.h"
#include "jpatcherlib/audiohost/presetfile.h"

namespace {

// Maps a format-name symbol to its preset-file details. Filled by jpluginwrapper_setup and read
// through presetformat_of.
t_noxclass *s_jpluginwrapper_class = nullptr;
t_hashtab *s_presetformats = nullptr;

template <class F> method as_fn(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f)); }

// Packs four characters big-endian, the first in the top byte: "ABCD" gives 0x41424344. It reads
// exactly four bytes, so the text must have at least four.
constexpr uint32_t fourcc(const char *t)
{
    return ((uint32_t)(unsigned char)t[0] << 24) | ((uint32_t)(unsigned char)t[1] << 16) |
           ((uint32_t)(unsigned char)t[2] << 8) | (uint32_t)(unsigned char)t[3];
}

bool valid(t_jpluginwrapper *x) { return x && x->ob.o_magic == OB_MAGIC && x->ob.o_messlist; }


// Loads the pointer atomically because jpluginwrapper_free swaps it to null while perform may be
// running. Returns null for an invalid wrapper, or once free has taken the plug-in out.
juce::AudioPluginInstance *plugin_of(t_jpluginwrapper *x)
{
    return valid(x) ? (juce::AudioPluginInstance *)__atomic_load_n(&x->plugin, __ATOMIC_SEQ_CST) : nullptr;
}

// The plug-in's listener and play head; also keeps the buffers perform needs.
class WrapperInterface : public juce::AudioProcessorListener, public juce::AudioPlayHead
{
  public:
    // The owner receives parameter changes and gives transport time. With a null owner, both are
    // passed over.
    explicit WrapperInterface(t_object *owner) : owner(owner) {}

    // The owner's "parameterchanged" method is looked up on every change, so an owner without one
    // is simply not called.
    void audioProcessorParameterChanged(juce::AudioProcessor *, int index, float value) override
    {
        if (!owner)
            return;
        method m = zgetfn(owner, gensym("parameterchanged"));
        if (m)
            reinterpret_cast<void (*)(t_object *, int, float)>(reinterpret_cast<void (*)(void)>(m))(owner, index, value);
    }
    void audioProcessorChanged(juce::AudioProcessor *, const ChangeDetails &) override {}

    // The owner's "timeupdate" fills a pointer to a record, read field by field with memcpy at
    // fixed byte offsets. The 64-bit flags at byte 96 choose what is set: bit 8 the tempo at 120;
    // bit 4 a time signature from the 32-bit values at 32 and 40; bit 2 the beat position at 24;
    // bit 0x10 playing.
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!owner || !zgetfn(owner, gensym("timeupdate")))
            return {};
        const char *rec = nullptr;
        object_method(owner, gensym("timeupdate"), &rec);
        // With no record, the plug-in gets no position at all.
        if (!rec)
            return {};
        auto d = [rec](int at) {
            double v;
            memcpy(&v, rec + at, sizeof v);
            return v;
        };
        auto i = [rec](int at) {
            int32_t v;
            memcpy(&v, rec + at, sizeof v);
            return v;
        };
        uint64_t flags;
        memcpy(&flags, rec + 96, sizeof flags);
        PositionInfo info;
        if (flags & 8)
            info.setBpm(d(120));
        if (flags & 4)
            info.setTimeSignature(juce::AudioPlayHead::TimeSignature{i(32), i(40)});
        // Time in seconds and edit origin are always zero, the frame rate is the default, and
        // recording is never reported.
        info.setTimeInSeconds(0.0);
        info.setEditOriginTime(0.0);
        if (flags & 2) {
            info.setPpqPosition(d(24));
            // The last bar start is the position minus the double at byte 72. Example: 10.5 and
            // 2.5 give 8.0.
            info.setPpqPositionOfLastBarStart(d(24) - d(72));
        }
        info.setFrameRate(juce::AudioPlayHead::FrameRate());
        info.setIsPlaying((flags & 0x10) != 0);
        info.setIsRecording(false);
        return info;
    }

    t_object *owner;
    // Reused for every block so that perform does not build new buffers. Sized in
    // jpluginwrapper_setsamplerateandvectorsize.
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> scratch; // for callers that give fewer channels than the plug-in has
};

WrapperInterface *interface_of(t_jpluginwrapper *x) { return (WrapperInterface *)x->interface; }

// The listener an editor with a window of its own calls. The toolkit's stock editors have no such
// window, so on this system the window operations below only ever take their plain path.
class AudioEditorWindowListener
{
  public:
    virtual ~AudioEditorWindowListener() = default;
    virtual void windowBecomingActive() {}
    virtual void windowBecomingInactive() {}
    virtual void windowClosing() {}
};

// Always null, so every PluginWindow's nativewindow is null.
void *separate_native_window(juce::Component *) { return nullptr; }

class PluginWindow : public juce::DocumentWindow, public AudioEditorWindowListener
{
  public:
    // On the plain path the window owns the editor through setContentOwned, resizes to fit it, and
    // shows it at (100, 100).
    PluginWindow(t_jpluginwrapper *wrapper, juce::Component *editor, const juce::String &title)
        : DocumentWindow(title, juce::Colours::lightblue, minimiseButton | closeButton, true), wrapper(wrapper),
          editor(editor), nativewindow(separate_native_window(editor))
    {
        if (!nativewindow) {
            setUsingNativeTitleBar(true);
            setSize(400, 300);
            setContentOwned(editor, true);
            setTopLeftPosition(100, 100);
            setVisible(true);
            setBroughtToFrontOnMouseClick(true);
        }
    }
    // clearContentComponent deletes the owned content, so the editor goes with the window.
    ~PluginWindow() override
    {
        if (nativewindow)
            delete editor;
        else
            clearContentComponent();
    }

    // Only becoming active is passed on. It makes this wrapper the kernel's active window and
    // active non-floating window.
    void activeWindowStatusChanged() override
    {
        if (isActiveWindow())
            windowBecomingActive();
    }
    void windowBecomingActive() override
    {
        if (t_object *n = nox_get()) {
            object_attr_setobj(n, gensym("activewindow"), wrapper);
            object_attr_setobj(n, gensym("activenonfloatingwindow"), wrapper);
        }
    }
    void closeButtonPressed() override { windowClosing(); }
    // notifyclose first clears the wrapper's window and component pointers, so the wrapper will
    // not delete the window a second time. The SafePointer turns null if the window is destroyed
    // before the async call runs, and deleting null does nothing.
    void windowClosing() override
    {
        object_method(wrapper, gensym("notifyclose"));
        // The close button is still on the stack: the window goes once the click is over.
        juce::Component::SafePointer<PluginWindow> self(this);
        setVisible(false);
        juce::MessageManager::callAsync([self] { delete self.getComponent(); });
    }
    // On the plain path this only hides the window; the caller deletes it afterwards.
    void closeEditorWindow()
    {
        if (nativewindow) {
            delete editor;
            editor = nullptr;
            nativewindow = nullptr;
        } else {
            setVisible(false);
        }
    }
    // (0, 0) keeps the current position; any other pair moves the window's top left corner there.
    void bringToFrontAt(int x, int y)
    {
        toFront(true);
        if (x || y)
            setTopLeftPosition(x, y);
    }
    juce::Rectangle<int> windowBounds() const { return getBounds(); }

  private:
    t_jpluginwrapper *wrapper;
    juce::Component *editor;
    void *nativewindow;
};

PluginWindow *window_of(t_jpluginwrapper *x) { return (PluginWindow *)x->window; }

// Text handed back through char**: one block per instance, valid until the next such call.
void answer_text(t_jpluginwrapper *x, const juce::String &text, char **out)
{
    if (!out)
        return;
    if (x->text) {
        sysmem_freeptr(x->text);
        x->text = nullptr;
    }
    // The terminating zero is copied too (n + 1 bytes). If allocation fails, *out becomes null.
    const size_t n = strlen(text.toRawUTF8());
    x->text = (char *)sysmem_newptr((t_ptr_size)n + 1);
    if (x->text)
        memcpy(x->text, text.toRawUTF8(), n + 1);
    *out = x->text;
}

// Compares names without regard to case, so "vst3" finds "VST3". name must not be null.
juce::AudioPluginFormat *find_format(t_symbol *name)
{
    auto &fm = jpluginwrapper_formatmanager();
    for (int i = 0; i < fm.getNumFormats(); i++)
        if (fm.getFormat(i)->getName().equalsIgnoreCase(outside_text(name->name)))
            return fm.getFormat(i);
    return nullptr;
}

// Null when the table was never made or the format has no entry.
t_presetformatinfo *presetformat_of(t_symbol *name)
{
    t_object *v = nullptr;
    if (s_presetformats && hashtab_lookup(s_presetformats, name, &v) == NOX_ERR_NONE)
        return (t_presetformatinfo *)v;
    return nullptr;
}

void store_presetformat(t_symbol *key, char hasbank, const char *bankext, const char *programext, uint32_t banktype,
                        uint32_t programtype)
{
    // Zeroed memory, so any field not set here reads as zero.
    auto *p = (t_presetformatinfo *)sysmem_newptrclear(sizeof(t_presetformatinfo));
    if (!p)
        return;
    p->hasbank = hasbank;
    p->bankext = gensym(bankext);
    p->programext = gensym(programext);
    p->banktype = banktype;
    p->programtype = programtype;
    hashtab_storeflags(s_presetformats, key, (t_object *)p, 4); // plain memory, never an object
}

int reported_latency(juce::AudioPluginInstance *p) { return p ? p->getLatencySamples() : 0; }

// Attribute getters.
t_noxerr answer_long(long *ac, t_atom **av, t_atom_long v)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    atom_setlong(*av, v);
    *ac = 1;
    return NOX_ERR_NONE;
}
t_noxerr get_acceptsmidi(t_jpluginwrapper *x, void *, long *ac, t_atom **av)
{
    auto *p = plugin_of(x);
    return answer_long(ac, av, p ? p->acceptsMidi() : 0);
}
t_noxerr get_initialdelay(t_jpluginwrapper *x, void *, long *ac, t_atom **av)
{
    return answer_long(ac, av, reported_latency(plugin_of(x)));
}
t_noxerr get_numinputs(t_jpluginwrapper *x, void *, long *ac, t_atom **av)
{
    auto *p = plugin_of(x);
    return answer_long(ac, av, p ? p->getTotalNumInputChannels() : 0);
}
t_noxerr get_numoutputs(t_jpluginwrapper *x, void *, long *ac, t_atom **av)
{
    auto *p = plugin_of(x);
    return answer_long(ac, av, p ? p->getTotalNumOutputChannels() : 0);
}
// No toolkit format on this system keeps named user presets.
t_noxerr get_presetcount(t_jpluginwrapper *x, void *, long *ac, t_atom **av)
{
    (void)x;
    return answer_long(ac, av, 0);
}
// Gives the same rectangle as jpluginwrapper_getwindowrect, including its 500 by 200 fallback, as
// four floats.
t_noxerr get_windowrect(t_jpluginwrapper *x, void *, long *ac, t_atom **av)
{
    double r[4];
    jpluginwrapper_getwindowrect(x, r);
    char alloc = 0;
    if (atom_alloc_array(4, ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    for (int i = 0; i < 4; i++)
        atom_setfloat(*av + i, r[i]);
    *ac = 4;
    return NOX_ERR_NONE;
}
t_noxerr set_windowrect(t_jpluginwrapper *, void *, long ac, t_atom *av)
{
    if (ac < 4 || !av)
        return NOX_ERR_GENERIC;
    for (int i = 0; i < 4; i++)
        (void)atom_getfloat(av + i);
    return NOX_ERR_NONE;
}

void post_file_error(t_jpluginwrapper *x, const char *what, const char *name)
{
    object_error(&x->ob, "%s preset file %s", what, name ? name : "(null)");
}

// Reads the whole file; posts what went wrong.
bool read_file(t_jpluginwrapper *x, const char *name, short path, juce::MemoryBlock &data)
{
    t_sysfile *f = nullptr;
    if (path_opensysfile(name, path, &f, 1) != 0 || !f) {
        post_file_error(x, "cannot open", name);
        return false;
    }
    int64_t length = 0;
    // The length must be under 2^31, because the data is later passed to setStateInformation as an
    // int. A failed or negative length counts as a read error.
    bool ok = sysfile_geteof_64(f, &length) == NOX_ERR_NONE && length >= 0 && length < ((int64_t)1 << 31);
    if (ok) {
        data.setSize((size_t)length);
        t_ptr_size count = (t_ptr_size)length;
        // An empty file succeeds without a read. Otherwise the whole length must arrive; a short
        // read is a failure.
        ok = length == 0 || (sysfile_read(f, &count, data.getData()) == NOX_ERR_NONE && count == (t_ptr_size)length);
    }
    // The file is closed whether or not the read worked.
    sysfile_close(f);
    if (!ok)
        post_file_error(x, "cannot read", name);
    return ok;
}

// Hands a preset image to the plug-in: chunks as its state, parameter lists value by value.
void apply_image(juce::AudioPluginInstance *p, const PresetImage &img, bool bank)
{
    // Writes stored values to parameters in index order, stopping at the shorter of the two lists,
    // then renames the current program if the plug-in has programs.
    auto apply_program = [p](const PresetProgram &prog) {
        auto &params = p->getParameters();
        // Values are normalised: a damaged file's values are kept in range, NaN and infinities skipped.
        for (size_t i = 0; i < prog.values.size() && (int)i < params.size(); i++)
            if (std::isfinite(prog.values[i]))
                params[(int)i]->setValue(juce::jlimit(0.0f, 1.0f, prog.values[i]));
        if (p->getNumPrograms() > 0)
            p->changeProgramName(p->getCurrentProgram(), outside_text(prog.name.data(), prog.name.size()));
    };
    // A chunk is handed over whole: a bank as the plug-in's full state, a program as its current
    // program's state. No names are changed.
    if (img.chunked) {
        if (bank)
            p->setStateInformation(img.chunk.data(), (int)img.chunk.size());
        else
            p->setCurrentProgramStateInformation(img.chunk.data(), (int)img.chunk.size());
        return;
    }
    // A single-program file goes to whichever program is current.
    if (!img.bank) {
        if (!img.programs.empty())
            apply_program(img.programs.front());
        return;
    }
    // For a bank, each program is selected in turn so its values and name land on it. Programs in
    // the file beyond the plug-in's count are ignored.
    const int programs = p->getNumPrograms();
    for (size_t i = 0; i < img.programs.size() && (int)i < programs; i++) {
        p->setCurrentProgram((int)i);
        apply_program(img.programs[i]);
    }
    // Restores the file's current program, falling back to 0 when it is out of range. Example: 4
    // programs with 5 stored gives 0.
    if (programs > 0)
        p->setCurrentProgram(img.currentprogram >= 0 && img.currentprogram < programs ? img.currentprogram : 0);
}

} // namespace

juce::AudioPluginFormatManager &jpluginwrapper_formatmanager()
{
    // Made on first call and never deleted, so it stays valid at every point after.
    static juce::AudioPluginFormatManager *manager = new juce::AudioPluginFormatManager();
    return *manager;
}

void jpluginwrapper_setup(void)
{
    static std::once_flag once;
    // Formats are added once. The preset table is made by the first call that finds it null, and
    // each call adds entries only for formats that have none yet.
    std::call_once(once, [] { jpluginwrapper_formatmanager().addDefaultFormats(); });
    if (!s_presetformats)
        s_presetformats = hashtab_new(0);
    if (!s_presetformats)
        return;
    auto &fm = jpluginwrapper_formatmanager();
    for (int i = 0; i < fm.getNumFormats(); i++) {
        const juce::String name = fm.getFormat(i)->getName();
        t_symbol *key = gensym(name.toRawUTF8());
        if (presetformat_of(key))
            continue;
        // VST presets are program and bank files; VST3 plug-ins keep theirs in the same files.
        if (name.equalsIgnoreCase("VST") || name.equalsIgnoreCase("VST3"))
            store_presetformat(key, 1, "fxb", "fxp", fourcc("AFxB"), fourcc("AFxP"));
        else if (name.equalsIgnoreCase("AudioUnit"))
            store_presetformat(key, 0, "", "aupreset", 0, fourcc("AUps"));
    }
}

t_jpluginwrapper *jpluginwrapper_new(t_symbol *formatname, const char *filename, short path, t_object *owner,
                                     const char *subname, t_atom_long uniqueid)
{
    jpluginwrapper_setup();
    // Null arguments become empty strings, so later code needs no null checks.
    if (!formatname)
        formatname = gensym("");
    if (!filename)
        filename = "";
    if (!subname)
        subname = "";
    juce::AudioPluginFormat *format = find_format(formatname);
    if (!format) {
        if (juce::String(formatname->name).equalsIgnoreCase("AudioUnit"))
            object_error(owner, "%s: plug-in format not supported on this system", formatname->name);
        else
            object_error(owner, "%s: not a valid plug-in format", formatname->name);
        return nullptr;
    }
    char text[MAX_PATH_CHARS + 256];
    char full[MAX_PATH_CHARS];
    full[0] = 0;
    // The file must resolve to an existing absolute system path, even when a sub-name is used
    // below.
    if (path_toabsolutesystempath(path, filename, full) != 0 || !full[0] ||
        !juce::File(outside_text(full)).exists()) {
        sprintf_tr(text, sizeof text, "%s: plugin file not found", filename);
        error("%s", text);
        return nullptr;
    }
    juce::OwnedArray<juce::PluginDescription> descs;
    // A non-empty sub-name replaces the full path as the identifier given to the format. One file
    // can describe several plug-ins.
    format->findAllTypesForFile(descs, outside_text(subname[0] ? subname : full));
    if (descs.isEmpty()) {
        sprintf_tr(text, sizeof text, "%s: no format %s exists", filename, formatname->name);
        error("%s", text);
        return nullptr;
    }
    // The first description is the default. A nonzero uniqueid picks the matching one, or keeps
    // the first if none matches. Example: ids 10 and 20 with uniqueid 20 pick the second.
    juce::PluginDescription *chosen = descs[0];
    if (uniqueid)
        for (auto *d : descs)
            if (d->uniqueId == (int)uniqueid) {
                chosen = d;
                break;
            }
    juce::String why;
    std::unique_ptr<juce::AudioPluginInstance> made =
        jpluginwrapper_formatmanager().createPluginInstance(*chosen, 44100.0, 512, why);
    if (!made) {
        sprintf_tr(text, sizeof text, "%s (format %s): failed to instantiate, error: %s", filename, formatname->name,
                   why.toRawUTF8());
        error("%s", text);
        return nullptr;
    }
    // If allocation fails, made still owns the instance and deletes it on return.
    auto *x = (t_jpluginwrapper *)object_alloc(s_jpluginwrapper_class);
    if (!x)
        return nullptr;
    x->formatname = formatname;
    x->format = format;
    x->owner = owner;
    x->presetformat = presetformat_of(formatname);
    x->title = gensym(subname[0] ? subname : filename);
    x->listwindow = 1;
    // The name-to-unique-id table exists only when the file describes two or more plug-ins;
    // otherwise idtab stays as object_alloc left it.
    if (descs.size() >= 2 && (x->idtab = hashtab_new(0)) != nullptr)
        for (auto *d : descs)
            hashtab_storelong(x->idtab, gensym(d->name.toRawUTF8()), d->uniqueId);
    // Released only after the wrapper exists; from here on the wrapper owns the instance until
    // jpluginwrapper_free.
    juce::AudioPluginInstance *p = made.release();
    auto *iface = new WrapperInterface(owner);
    x->interface = iface;
    p->addListener(iface);
    p->setPlayHead(iface);
    x->producesmidi = p->producesMidi();
    x->acceptsmidi = p->acceptsMidi();
    x->parametercount = p->getParameters().size();
    x->programcount = p->getNumPrograms();
    x->haseditor = p->hasEditor();
    x->initialdelay = p->getLatencySamples();
    x->savesuserpresets = 0;
    x->issynth = descs[0]->isInstrument;
    x->uniqueid = chosen->uniqueId;
    // Published last with a sequentially consistent store, so plugin_of and perform see the
    // plug-in only after its listener, play head and cached fields are in place.
    __atomic_store_n(&x->plugin, (void *)p, __ATOMIC_SEQ_CST);
    object_register(gensym("nobox"), symbol_unique(), x);
    return x;
}

void jpluginwrapper_free(t_jpluginwrapper *x)
{
    if (!x)
        return;
    // Take the plug-in out first: a perform that starts from now on finds none, and one that
    // already holds it has set `performing` before reading it, so waiting for the flag to clear
    // is enough.
    auto *p = (juce::AudioPluginInstance *)__atomic_exchange_n(&x->plugin, nullptr, __ATOMIC_SEQ_CST);
    while (__atomic_load_n(&x->performing, __ATOMIC_SEQ_CST))
        std::this_thread::yield();
    // The editor window is closed and deleted before the plug-in, since the editor refers to the
    // processor.
    if (x->window) {
        window_of(x)->closeEditorWindow();
        delete window_of(x);
        x->window = nullptr;
    }
    x->component = nullptr;
    if (p) {
        // The listener and play head are detached before the delete, so the plug-in holds no
        // pointer to the interface deleted right after.
        p->removeListener(interface_of(x));
        p->setPlayHead(nullptr);
        delete p;
    }
    delete interface_of(x);
    x->interface = nullptr;
    if (x->idtab) {
        object_free(x->idtab);
        x->idtab = nullptr;
    }
    if (x->text) {
        sysmem_freeptr(x->text);
        x->text = nullptr;
    }
}

void jpluginwrapper_setsamplerateandvectorsize(t_jpluginwrapper *x, long rate, long blocksize)
{
    auto *p = plugin_of(x);
    if (!p || rate <= 0 || blocksize <= 0)
        return;
    // Some hosted formats make the plug-in afresh when preparing, back at its default values:
    // the values set before are kept.
    auto &params = p->getParameters();
    // Takes a snapshot of every normalised parameter value before preparing.
    std::vector<float> kept((size_t)params.size());
    for (int i = 0; i < params.size(); i++)
        kept[(size_t)i] = params[i]->getValue();
    p->setRateAndBufferSizeDetails((double)rate, (int)blocksize);
    p->prepareToPlay((double)rate, (int)blocksize);
    // Only values that changed are written back. Example: a parameter reset from 0.7 to 0.5 is set
    // to 0.7 again; one still at 0.7 is left alone.
    for (int i = 0; i < params.size(); i++)
        if (params[i]->getValue() != kept[(size_t)i])
            params[i]->setValue(kept[(size_t)i]);
    // The scratch buffer takes the larger of the plug-in's input and output counts at this block
    // size, so perform's narrow-caller path can avoid reallocating for blocks up to this size.
    const int channels = juce::jmax(p->getTotalNumInputChannels(), p->getTotalNumOutputChannels());
    interface_of(x)->scratch.setSize(channels, (int)blocksize);
    interface_of(x)->midi.ensureSize(1024);
}

void jpluginwrapper_perform(t_jpluginwrapper *x, float **channels, long channelcount, long samplecount,
                            t_midieventbuf *in, t_midieventbuf *out)
{
    if (!valid(x))
        return;
    // The flag is raised before the pointer is loaded. jpluginwrapper_free relies on this order
    // when it waits for the flag to clear.
    __atomic_store_n(&x->performing, 1, __ATOMIC_SEQ_CST);
    auto *p = (juce::AudioPluginInstance *)__atomic_load_n(&x->plugin, __ATOMIC_SEQ_CST);
    // The block needs a positive sample count. channels may be null only when the caller gives no
    // channels.
    if (p && samplecount > 0 && channelcount >= 0 && (channels || channelcount == 0)) {
        WrapperInterface *iface = interface_of(x);
        juce::MidiBuffer &midi = iface->midi;
        // Cleared every block so that events, including any the plug-in left last time, are not
        // fed in again.
        midi.clear();
        if (in)
            midieventbuf_tojucemidibuffer(in, midi);
        const int needed = juce::jmax(p->getTotalNumInputChannels(), p->getTotalNumOutputChannels());
        // With enough channels, the buffer refers to the caller's arrays and the plug-in works on
        // them in place.
        if (channelcount >= needed) {
            juce::AudioBuffer<float> buffer(channels, (int)channelcount, (int)samplecount);
            p->processBlock(buffer, midi);
        } else {
            // Fewer channels than the plug-in reads or writes: run it on a buffer of its own size.
            juce::AudioBuffer<float> &scratch = iface->scratch;
            // avoidReallocating keeps the memory when the block is no larger. Clearing gives
            // silence on channels the caller lacks. Example: stereo plug-in, mono caller: channel
            // 0 goes in, channel 1 is zero, only channel 0 comes back.
            scratch.setSize(needed, (int)samplecount, false, false, true);
            scratch.clear();
            for (int c = 0; c < (int)channelcount; c++)
                scratch.copyFrom(c, 0, channels[c], (int)samplecount);
            p->processBlock(scratch, midi);
            for (int c = 0; c < (int)channelcount; c++)
                memcpy(channels[c], scratch.getReadPointer(c), sizeof(float) * (size_t)samplecount);
        }
        // Output MIDI is passed on only when the plug-in left events and the caller gave a buffer
        // for them.
        if (!midi.isEmpty() && out)
            midieventbuf_fromjucemidibuffer(out, midi);
    }
    // Cleared on every path, including when there is no plug-in, so jpluginwrapper_free's wait
    // always ends.
    __atomic_store_n(&x->performing, 0, __ATOMIC_SEQ_CST);
}

long jpluginwrapper_openeditor(t_jpluginwrapper *x, long generic, long px, long py)
{
    auto *p = plugin_of(x);
    if (!p)
        return 0;
    // A second call brings the existing window forward instead of opening another.
    if (x->window) {
        window_of(x)->bringToFrontAt((int)px, (int)py);
        return 0;
    }
    // The generic editor is used when asked for, or when the plug-in gives none.
    juce::AudioProcessorEditor *editor = generic ? nullptr : p->createEditorIfNeeded();
    if (!editor)
        editor = new juce::GenericAudioProcessorEditor(*p);
    editor->setBroughtToFrontOnMouseClick(false);
    // component points at the editor the window owns. It is cleared wherever the window is
    // dropped.
    x->component = editor;
    x->window = new PluginWindow(x, editor, p->getName());
    // A nonzero position moves the new window there; otherwise it stays at (100, 100).
    if (px || py)
        window_of(x)->bringToFrontAt((int)px, (int)py);
    return 0;
}

void jpluginwrapper_closeeditor(t_jpluginwrapper *x)
{
    if (!valid(x) || !x->window)
        return;
    window_of(x)->closeEditorWindow();
    delete window_of(x);
    x->window = nullptr;
    x->component = nullptr;
}

void jpluginwrapper_getcomponent(t_jpluginwrapper *x, void **out)
{
    if (valid(x) && out)
        *out = x->component;
}

long jpluginwrapper_updatecommand(t_jpluginwrapper *, t_symbol *) { return 0; }

void jpluginwrapper_setpower(t_jpluginwrapper *, long) {}

void jpluginwrapper_getidtab(t_jpluginwrapper *x, t_hashtab **out)
{
    if (valid(x) && out)
        *out = x->idtab;
}

void jpluginwrapper_notifyclose(t_jpluginwrapper *x)
{
    if (!valid(x))
        return;
    // Called by the window as it closes itself. Only the pointers are dropped, since the window
    // deletes itself later.
    x->window = nullptr;
    x->component = nullptr;
}

void jpluginwrapper_setparameter(t_jpluginwrapper *x, long index, double value)
{
    auto *p = plugin_of(x);
    // Out-of-range indices are ignored. The value is cast to float and passed through as it is.
    if (p && index >= 0 && index < p->getParameters().size())
        p->getParameters()[(int)index]->setValue((float)value);
}

void jpluginwrapper_setprogram(t_jpluginwrapper *x, long index)
{
    auto *p = plugin_of(x);
    if (p && index >= 0 && index < p->getNumPrograms())
        p->setCurrentProgram((int)index);
}

void jpluginwrapper_setlatency(t_jpluginwrapper *x, long samples)
{
    if (auto *p = plugin_of(x))
        p->setLatencySamples((int)samples);
}

void jpluginwrapper_getparameter(t_jpluginwrapper *x, long index, double *out)
{
    if (!out)
        return;
    auto *p = plugin_of(x);
    *out = p && index >= 0 && index < p->getParameters().size() ? (double)p->getParameters()[(int)index]->getValue()
                                                                : 0.0;
}

void jpluginwrapper_getparametername(t_jpluginwrapper *x, long index, char **out)
{
    if (!out)
        return;
    auto *p = plugin_of(x);
    if (!p || index < 0 || index >= p->getParameters().size()) {
        *out = nullptr;
        return;
    }
    // Names are cut at 1024 characters. The text stays valid until the next text answer from this
    // wrapper.
    answer_text(x, p->getParameters()[(int)index]->getName(1024), out);
}

long jpluginwrapper_getparameterindex(t_jpluginwrapper *x, t_symbol *name)
{
    auto *p = plugin_of(x);
    if (!p || !name)
        return -1;
    const juce::String wanted = outside_text(name->name);
    auto &params = p->getParameters();
    // Exact, case-sensitive comparison. The first match wins, and -1 means none.
    for (int i = 0; i < params.size(); i++)
        if (params[i]->getName(1024) == wanted)
            return i;
    return -1;
}

void jpluginwrapper_getprogramname(t_jpluginwrapper *x, long index, char **out)
{
    if (!out)
        return;
    auto *p = plugin_of(x);
    if (!p || index < 0 || index >= p->getNumPrograms()) {
        *out = nullptr;
        return;
    }
    // Shares answer_text's single block with parameter names.
    answer_text(x, p->getProgramName((int)index), out);
}

void jpluginwrapper_setprogramname(t_jpluginwrapper *x, t_symbol *name)
{
    auto *p = plugin_of(x);
    if (p && name && p->getNumPrograms() > 0)
        p->changeProgramName(p->getCurrentProgram(), outside_text(name->name));
}

void jpluginwrapper_getpresetname(t_jpluginwrapper *x, long, char **out)
{
    // No plug-in keeps named user presets here, so every index is out of range.
    (void)x;
    if (out)
        *out = nullptr;
}

// The plug-in a preset file call works on, or null (with an error posted) when it cannot run:
// no plug-in, no file name, or user presets, which this system does not keep.
static juce::AudioPluginInstance *preset_file_plugin(t_jpluginwrapper *x, const char *name)
{
    auto *p = plugin_of(x);
    // With no plug-in, null comes back without an error posted.
    if (!p)
        return nullptr;
    if (!name || !name[0]) {
        object_error(&x->ob, "no preset file name given");
        return nullptr;
    }
    if (x->savesuserpresets) {
        object_error(&x->ob, "user presets are not supported on this system");
        return nullptr;
    }
    return p;
}

long jpluginwrapper_savepresetfile(t_jpluginwrapper *x, const char *name, short path, long bank)
{
    auto *p = preset_file_plugin(x, name);
    if (!p)
        return -1;
    juce::MemoryBlock state;
    // A bank saves the whole state; a program saves only the current program's state.
    if (bank)
        p->getStateInformation(state);
    else
        p->getCurrentProgramStateInformation(state);
    if (state.isEmpty()) {
        object_error(&x->ob, "%s: the plug-in has no state to save", name);
        return -1;
    }
    std::vector<unsigned char> image;
    uint32_t type = 0;
    // With a known preset format, the state is wrapped as a chunk file carrying the unique id, a
    // program count of at least 1, and the current program and its name, with the format's type
    // code. Otherwise the raw bytes are written with type 0.
    if (t_presetformatinfo *info = x->presetformat) {
        type = bank ? info->banktype : info->programtype;
        const int current = p->getNumPrograms() > 0 ? p->getCurrentProgram() : 0;
        image = presetfile_writechunk(bank != 0, (int32_t)x->uniqueid, 1, juce::jmax(1, p->getNumPrograms()), current,
                                      p->getProgramName(current).toStdString(), state.getData(), state.getSize());
    } else {
        image.assign((const unsigned char *)state.getData(), (const unsigned char *)state.getData() + state.getSize());
    }
    t_sysfile *f = nullptr;
    if (path_createsysfile(name, path, type, &f) != 0 || !f) {
        post_file_error(x, "cannot create", name);
        return -1;
    }
    t_ptr_size count = (t_ptr_size)image.size();
    const bool ok = sysfile_write(f, &count, image.data()) == NOX_ERR_NONE && count == (t_ptr_size)image.size();
    // The file is closed even after a failed write, and a failed close is reported as a write
    // error too.
    const bool closed = sysfile_close(f) == NOX_ERR_NONE;
    if (!ok || !closed) {
        post_file_error(x, "cannot write", name);
        return -1;
    }
    return 0;
}

long jpluginwrapper_loadpresetfile(t_jpluginwrapper *x, const char *name, short path, long bank)
{
    auto *p = preset_file_plugin(x, name);
    if (!p)
        return -1;
    juce::MemoryBlock data;
    if (!read_file(x, name, path, data))
        return -1;
    // With no preset format, the file is taken as raw state, the same way the save without a
    // format writes it.
    if (!x->presetformat) {
        if (bank)
            p->setStateInformation(data.getData(), (int)data.getSize());
        else
            p->setCurrentProgramStateInformation(data.getData(), (int)data.getSize());
        return 0;
    }
    PresetImage img;
    std::string why;
    if (!presetfile_read(data.getData(), data.getSize(), img, &why)) {
        object_error(&x->ob, "%s: %s", name, why.c_str());
        return -1;
    }
    // A bank file given as a program, or the reverse, is rejected before anything is applied.
    if (img.bank != (bank != 0)) {
        object_error(&x->ob, "%s: a %s file, not a %s file", name, img.bank ? "bank" : "program",
                     bank ? "bank" : "program");
        return -1;
    }
    apply_image(p, img, bank != 0);
    return 0;
}

void jpluginwrapper_presetfiletypes(t_jpluginwrapper *x, uint32_t *types, t_symbol **extensions, short *count)
{
    if (!count)
        return;
    t_presetformatinfo *info = valid(x) ? x->presetformat : nullptr;
    if (!info) {
        *count = 0;
        return;
    }
    // The caller's arrays need two entries when the format has banks. The program type comes first
    // and the bank type second; the count is 0 when there is no format.
    if (types)
        types[0] = info->programtype;
    if (extensions)
        extensions[0] = info->programext;
    *count = 1;
    if (info->hasbank) {
        if (types)
            types[1] = info->banktype;
        if (extensions)
            extensions[1] = info->bankext;
        *count = 2;
    }
}

long jpluginwrapper_canclose(t_jpluginwrapper *) { return 1; }

void jpluginwrapper_close(t_jpluginwrapper *x, t_symbol *, long, t_atom *) { jpluginwrapper_closeeditor(x); }

void jpluginwrapper_getwindowrect(t_jpluginwrapper *x, double *rect)
{
    if (!rect)
        return;
    // rect holds x, y, width and height, and starts at all zeros.
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (valid(x) && x->window) {
        const juce::Rectangle<int> b = window_of(x)->windowBounds();
        rect[0] = b.getX();
        rect[1] = b.getY();
        rect[2] = b.getWidth();
        rect[3] = b.getHeight();
    }
    // With no window, or a window at most 1 by 1, the size becomes 500 by 200 and the position is
    // kept. Example: a 1 by 1 window at (30, 40) gives (30, 40, 500, 200).
    if (!valid(x) || !x->window || (rect[2] <= 1 && rect[3] <= 1)) {
        rect[2] = 500;
        rect[3] = 200;
    }
}

void jpluginwrapper_initclass(void)
{
    if (s_jpluginwrapper_class)
        return;
    const int P = atomtype_private;
    t_noxclass *c = class_new("jpluginwrapper", as_fn(jpluginwrapper_new), as_fn(jpluginwrapper_free),
                              (t_atom_long)sizeof(t_jpluginwrapper), nullptr, P, 0);
    if (!c)
        return;
    class_addmethod(c, as_fn(jpluginwrapper_setsamplerateandvectorsize), "setsamplerateandvectorsize", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_perform), "perform", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_openeditor), "openeditor", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_closeeditor), "closeeditor", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_getcomponent), "getcomponent", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_updatecommand), "updatecommand", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_setpower), "setpower", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_getidtab), "getidtab", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_notifyclose), "notifyclose", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_setparameter), "setparameter", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_setprogram), "setprogram", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_setlatency), "setlatency", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_getparameter), "getparameter", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_getparametername), "getparametername", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_getparameterindex), "getparameterindex", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_getprogramname), "getprogramname", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_setprogramname), "setprogramname", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_getpresetname), "getpresetname", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_savepresetfile), "savepresetfile", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_loadpresetfile), "loadpresetfile", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_presetfiletypes), "presetfiletypes", P, 0);
    class_addmethod(c, as_fn(jpluginwrapper_canclose), "canclose", P, 0);
    // close takes a gimme list, which it ignores, and closes the editor.
    class_addmethod(c, as_fn(jpluginwrapper_close), "close", atomtype_gimme, 0);

    // Flags that stop these attributes from being set from outside.
    const long ro = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    t_symbol *sym = gensym("symbol"), *ch = gensym("char"), *i32 = gensym("int32"), *lng = gensym("long");
    // These attributes are read straight from the wrapper's fields by offset, so each type must
    // match its field's size.
    struct Stored {
        const char *name;
        t_symbol *type;
        long flags;
        long offset;
    } stored[] = {
        {"title", sym, 0, (long)offsetof(t_jpluginwrapper, title)},
        {"dirty", ch, 0, (long)offsetof(t_jpluginwrapper, dirty)},
        {"listwindow", ch, 0, (long)offsetof(t_jpluginwrapper, listwindow)},
        {"producesmidi", ch, ro, (long)offsetof(t_jpluginwrapper, producesmidi)},
        {"parametercount", i32, ro, (long)offsetof(t_jpluginwrapper, parametercount)},
        {"programcount", i32, ro, (long)offsetof(t_jpluginwrapper, programcount)},
        {"haseditor", ch, ro, (long)offsetof(t_jpluginwrapper, haseditor)},
        {"issynth", ch, ro, (long)offsetof(t_jpluginwrapper, issynth)},
        {"uniqueid", lng, ro, (long)offsetof(t_jpluginwrapper, uniqueid)},
        {"savesuserpresets", ch, ro, (long)offsetof(t_jpluginwrapper, savesuserpresets)},
    };
    for (const Stored &s : stored)
        if (t_object *a = attr_offset_new(s.name, s.type, s.flags, nullptr, nullptr, s.offset))
            class_addattr(c, a);
    // These are worked out from the plug-in on each read. They are read-only, with no setter.
    struct Asked {
        const char *name;
        t_symbol *type;
        method get;
    } asked[] = {
        {"acceptsmidi", ch, as_fn(get_acceptsmidi)},   {"presetcount", i32, as_fn(get_presetcount)},
        {"initialdelay", i32, as_fn(get_initialdelay)}, {"numinputs", i32, as_fn(get_numinputs)},
        {"numoutputs", i32, as_fn(get_numoutputs)},
    };
    for (const Asked &a : asked)
        if (t_object *attr = attribute_new(a.name, a.type, ro, a.get, nullptr))
            class_addattr(c, attr);
    // A four-element float64 array with its own getter and setter, not backed by a field.
    if (t_object *a = attr_offset_array_new("windowrect", gensym("float64"), 4, 0, as_fn(get_windowrect),
                                            as_fn(set_windowrect), 0, 0))
        class_addattr(c, a);
    class_register(gensym("nobox"), c);
    s_jpluginwrapper_class = c;
    // The plug-in formats (the LV2 one reads every installed plug-in's description) and the
    // preset table are made when the first plug-in is, not at start-up.
}
