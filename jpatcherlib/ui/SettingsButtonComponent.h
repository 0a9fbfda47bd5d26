// The small button in the magnifier's corner that opens its settings menu: a rounded square with
// a downward triangle. A press tells its listener. Main thread.
#ifndef NOX_JPATCHERLIB_UI_SETTINGSBUTTONCOMPONENT_H
#define NOX_JPATCHERLIB_UI_SETTINGSBUTTONCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

class SettingsButtonComponentListener {
public:
    virtual ~SettingsButtonComponentListener() = default;
    virtual void settingsButtonClicked() = 0;
};

class SettingsButtonComponent : public juce::Component {
public:
    explicit SettingsButtonComponent(SettingsButtonComponentListener *listener);
    ~SettingsButtonComponent() override;
    void mouseDown(const juce::MouseEvent &) override;
    void paint(juce::Graphics &g) override;

private:
    SettingsButtonComponentListener *listener;

    JUCE_DECLARE_NON_COPYABLE(SettingsButtonComponent)
};

#endif
