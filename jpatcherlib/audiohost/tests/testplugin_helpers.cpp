// The in-process test plug-in format.
#include "jpatcherlib/audiohost/tests/testplugin.h"

#include <cmath>
#include <fstream>
#include <mutex>

#include "jpatcherlib/audiohost/jpluginwrapper.h"
#include "jpatcherlib/audiohost/outside_text.h"

namespace {

// The value is atomic because processBlock reads the gain on the audio thread while other calls
// set it. setValue clamps, so 1.5 is stored as 1. getValueForText parses without clamping. The ID
// is the lower-cased name, for example "gain".
class TestParameter : public juce::AudioPluginInstance::HostedParameter
{
  public:
    TestParameter(const juce::String &name, float initial) : name(name), value(initial), initial(initial) {}
    float getValue() const override { return value.load(); }
    void setValue(float v) override { value.store(juce::jlimit(0.0f, 1.0f, v)); }
    float getDefaultValue() const override { return initial; }
    juce::String getName(int length) const override { return name.substring(0, length); }
    juce::String getLabel() const override { return {}; }
    float getValueForText(const juce::String &text) const override { return text.getFloatValue(); }
    juce::String getParameterID() const override { return name.toLowerCase(); }

  private:
    juce::String name;
    std::atomic<float> value;
    float initial;
};

// Creation is synchronous: the callback runs at once with a new instance and an empty error. The
// existence of the file alone decides whether it might hold plug-ins.
class TestPluginFormat : public juce::AudioPluginFormat
{
  public:
    juce::String getName() const override { return "VST"; }
    // A missing file gives no results. Lines with fewer than two words are skipped. An id that is
    // not a number becomes 0 through getIntValue. "synth" anywhere in the line, the name included,
    // marks an instrument.
    void findAllTypesForFile(juce::OwnedArray<juce::PluginDescription> &results, const juce::String &file) override
    {
        juce::File f(file);
        if (!f.existsAsFile())
            return;
        juce::StringArray lines;
        f.readLines(lines);
        for (const auto &line : lines) {
            juce::StringArray words;
            words.addTokens(line, " ", "");
            words.removeEmptyStrings();
            if (words.size() < 2)
                continue;
            auto *d = new juce::PluginDescription();
            d->name = words[0];
            d->uniqueId = words[1].getIntValue();
            d->isInstrument = words.contains("synth");
            d->pluginFormatName = getName();
            d->fileOrIdentifier = file;
            d->numInputChannels = d->numOutputChannels = 2;
            results.add(d);
        }
    }
    bool fileMightContainThisPluginType(const juce::String &file) override { return juce::File(file).existsAsFile(); }
    juce::String getNameOfPluginFromIdentifier(const juce::String &id) override { return id; }
    bool pluginNeedsRescanning(const juce::PluginDescription &) override { return false; }
    bool doesPluginStillExist(const juce::PluginDescription &d) override
    {
        return juce::File(d.fileOrIdentifier).existsAsFile();
    }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins(const juce::FileSearchPath &, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation(const juce::PluginDescription &) const override { return false; }

  protected:
    void createPluginInstance(const juce::PluginDescription &d, double, int, PluginCreationCallback cb) override
    {
        cb(std::make_unique<TestPluginInstance>(d), {});
    }
};

// The starting values of Gain, Pan and Tone, in parameter index order.
constexpr float k_defaults[3] = {1.0f, 0.5f, 0.25f};

// State: per program a name (NUL-terminated, at most 32 bytes) and three floats.
void put_program(juce::MemoryOutputStream &out, const juce::String &name, const float *values)
{
    // Names are cut to 31 characters, and writeString adds the terminating NUL that get_program
    // reads up to.
    out.writeString(name.substring(0, 31));
    for (int i = 0; i < 3; i++)
        out.writeFloat(values[i]);
}

// A name of more than 32 bytes before its NUL fails. At least 12 bytes must then remain for the
// three floats, which are read back little-endian as writeFloat wrote them. Non-finite values
// become 0. On failure, the name or values may already have been partly written.
bool get_program(juce::MemoryInputStream &in, juce::String &name, float *values)
{
    juce::MemoryBlock bytes;
    char c;
    int n = 0;
    while (in.read(&c, 1) == 1 && c != 0)
        if (++n > 32)
            return false;
        else
            bytes.append(&c, 1);
    if (in.getNumBytesRemaining() < 12)
        return false;
    name = outside_text((const char *)bytes.getData(), bytes.getSize());
    for (int i = 0; i < 3; i++) {
        values[i] = in.readFloat();
        if (!std::isfinite(values[i]))
            values[i] = 0.0f;
    }
    return true;
}

} // namespace

TestPluginInstance::TestPluginInstance(const juce::PluginDescription &d)
    : AudioPluginInstance(BusesProperties()
                              .withInput("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      desc(d)
{
    // Added in this order, so parameter indices 0 to 2 match the names and k_defaults.
    const char *names[3] = {"Gain", "Pan", "Tone"};
    for (int i = 0; i < 3; i++)
        addHostedParameter(std::make_unique<TestParameter>(names[i], k_defaults[i]));
    const char *programnames[3] = {"Init", "Bright", "Dark"};
    // Every program starts at the defaults.
    for (int p = 0; p < 3; p++) {
        programs[p].name = programnames[p];
        for (int i = 0; i < 3; i++)
            programs[p].values[i] = k_defaults[i];
    }
}

void TestPluginInstance::processBlock(juce::AudioBuffer<float> &buffer, juce::MidiBuffer &midi)
{
    // Parameter 0 is the gain, applied to every channel. The MIDI buffer is left untouched, so
    // every event goes back out to the host.
    buffer.applyGain(getParameters()[0]->getValue());
    for (const auto meta : midi)
        received.emplace_back(meta.data, meta.data + meta.numBytes);
}

// Saves the live parameter values into the current program. It runs before a switch or a save so
// that edits are not lost.
void TestPluginInstance::store_current()
{
    for (int i = 0; i < 3; i++)
        programs[current].values[i] = getParameters()[i]->getValue();
}

void TestPluginInstance::load_current()
{
    for (int i = 0; i < 3; i++)
        getParameters()[i]->setValue(programs[current].values[i]);
}

void TestPluginInstance::setCurrentProgram(int index)
{
    // Out-of-range indices are ignored. The store-switch-load order means leaving a program and
    // returning to it keeps its edits.
    if (index < 0 || index >= 3)
        return;
    store_current();
    current = index;
    load_current();
}

const juce::String TestPluginInstance::getProgramName(int index)
{
    return index >= 0 && index < 3 ? programs[index].name : juce::String();
}

void TestPluginInstance::changeProgramName(int index, const juce::String &name)
{
    if (index >= 0 && index < 3)
        programs[index].name = name.substring(0, 31);
}

void TestPluginInstance::getStateInformation(juce::MemoryBlock &data)
{
    store_current();
    // Layout: the current index as an int, then each of the three programs.
    juce::MemoryOutputStream out(data, false);
    out.writeInt(current);
    for (const Program &p : programs)
        put_program(out, p.name, p.values);
}

void TestPluginInstance::setStateInformation(const void *data, int size)
{
    // Blocks of fewer than 4 bytes are ignored.
    if (!data || size < 4)
        return;
    juce::MemoryInputStream in(data, (size_t)size, false);
    const int cur = in.readInt();
    // Parsed into a temporary first, so a short or bad block leaves every program as it was.
    Program read[3];
    for (Program &p : read)
        if (!get_program(in, p.name, p.values))
            return;
    for (int p = 0; p < 3; p++)
        programs[p] = read[p];
    // An out-of-range index becomes 0.
    current = cur >= 0 && cur < 3 ? cur : 0;
    load_current();
}

void TestPluginInstance::getCurrentProgramStateInformation(juce::MemoryBlock &data)
{
    store_current();
    juce::MemoryOutputStream out(data, false);
    put_program(out, programs[current].name, programs[current].values);
}

void TestPluginInstance::setCurrentProgramStateInformation(const void *data, int size)
{
    // Sizes of zero or less are ignored. A block that fails to parse leaves the current program
    // unchanged.
    if (!data || size <= 0)
        return;
    juce::MemoryInputStream in(data, (size_t)size, false);
    Program p;
    if (!get_program(in, p.name, p.values))
        return;
    programs[current] = p;
    load_current();
}

void testplugin_register()
{
    static std::once_flag once;
    // The format manager keeps the format across tests, so it is added only once. The preset table
    // is still rebuilt on every call.
    std::call_once(once, [] { jpluginwrapper_formatmanager().addFormat(new TestPluginFormat()); });
    jpluginwrapper_setup();
}

bool testplugin_writefile(const std::string &path, const std::vector<std::string> &lines)
{
    std::ofstream f(path);
    for (const auto &l : lines)
        f << l << "\n";
    // False if the file could not be opened or a write failed.
    return (bool)f;
}
