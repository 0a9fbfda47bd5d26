// The mouse hider.
#include "jpatcherlib/ui/MouseHider.h"

#include <cmath>

#include "system/cocoa_platform.h"

MouseHider &MouseHider::getInstance()
{
    static MouseHider *instance = new MouseHider(); // kept to the end of the program
    return *instance;
}

MouseHider::~MouseHider() { showCursor(); }

void MouseHider::hideUntilMouseMoves()
{
    // A repeated call keeps the first hiding point and does not add the listener twice.
    if (cursorHidden)
        return;
    juce::Desktop &desktop = juce::Desktop::getInstance();
    desktop.addGlobalMouseListener(this);
    const juce::Point<int> at = desktop.getMainMouseSource().getScreenPosition().roundToInt();
    hiddenX = at.x;
    hiddenY = at.y;
    cocoa_utils_hidecursor();
    cursorHidden = true;
}

void MouseHider::showIfMoved(juce::Point<int> screen)
{
    const double dx = screen.x - hiddenX, dy = screen.y - hiddenY;
    // The distance is truncated: offsets (3,2) give 3.6, read as 3, so the cursor stays hidden;
    // offsets (3,3) give 4.2, read as 4, so it shows.
    if (static_cast<int>(std::sqrt(dx * dx + dy * dy)) >= 4)
        showCursor();
}

void MouseHider::showCursor()
{
    // When the cursor is already shown, this returns at once, so the destructor does nothing then.
    if (!cursorHidden)
        return;
    juce::Desktop::getInstance().removeGlobalMouseListener(this);
    cocoa_utils_showcursor();
    cursorHidden = false;
}
