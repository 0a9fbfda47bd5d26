// An in-process plug-in format for the tests, fuzz targets and benchmarks of the plug-in host.
// Its name is "VST" (this system has no host of that name of its own), so the program and bank
// preset files of that format are exercised without any plug-in binary.
//
// A plug-in "file" of the format is a text file with one plug-in a line: "<name> <unique id>" and,
// for an instrument, " synth". Every plug-in has stereo input and output, three parameters
// "Gain" (default 1, the output is the input times it), "Pan" and "Tone", three programs
// ("Init", "Bright", "Dark") and no editor of its own. It takes MIDI in and sends every event it
// got back out; the raw events it got are kept for the tests.
#ifndef NOX_JPATCHERLIB_AUDIOHOST_TESTS_TESTPLUGIN_H
#define NOX_JPATCHERLIB_AUDIOHOST_TESTS_TESTPLUGIN_H

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

class TestPluginInstance : public juce::AudioPluginInstance
{
  public:
    TestPluginInstance(const juce::PluginDescription &desc);

    void fillInPluginDescription(juce::PluginDescription &d) const override { d = desc; }
    const juce::String getName() const override { return desc.name; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float> &buffer, juce::MidiBuffer &midi) override;
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor *createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 3; }
    int getCurrentProgram() override { return current; }
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String &name) override;
    void getStateInformation(juce::MemoryBlock &data) override;
    void setStateInformation(const void *data, int size) override;
    void getCurrentProgramStateInformation(juce::MemoryBlock &data) override;
    void setCurrentProgramStateInformation(const void *data, int size) override;

    // Every MIDI message received, as raw bytes, in order.
    std::vector<std::vector<unsigned char>> received;

  private:
    struct Program {
        juce::String name;
        float values[3];
    };
    void store_current();
    void load_current();

    juce::PluginDescription desc;
    Program programs[3];
    int current = 0;
};

// Adds the format to the plug-in host's format manager (once) and rebuilds the host's table of
// preset formats.
void testplugin_register();
// Writes a plug-in file of the format: one line per entry.
bool testplugin_writefile(const std::string &path, const std::vector<std::string> &lines);

#endif
