// The program's entry: the toolkit's application main with NoxApplication as the application.
#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/noxapplication.h"
#include "system/sysdisplay.h"

namespace {

juce::JUCEApplicationBase *createNoxApplication() { return new NoxApplication(); }

} // namespace

int main(int argc, char *argv[])
{
    // Before the toolkit opens the display: its windows need atoms a bare X server lacks.
    sysdisplay_prepare();
    juce::JUCEApplicationBase::createInstance = &createNoxApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char **>(argv));
}
