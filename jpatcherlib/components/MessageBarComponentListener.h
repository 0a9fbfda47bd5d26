// Hears clicks on a message bar: on the bar itself, and on its clear button (a press released
// inside the button).
#ifndef NOX_JPATCHERLIB_COMPONENTS_MESSAGEBARCOMPONENTLISTENER_H
#define NOX_JPATCHERLIB_COMPONENTS_MESSAGEBARCOMPONENTLISTENER_H

class MessageBarComponent;

class MessageBarComponentListener {
public:
    virtual void messageBarClicked(MessageBarComponent *) = 0;
    virtual void messageBarClearButtonClicked(MessageBarComponent *) = 0;
    virtual ~MessageBarComponentListener() = default;
};

#endif
