/* The toolkit's font panel and colour panel (system/cocoa_panels.h): small floating windows of
 * our own. The font panel lists the families the toolkit finds, their faces, a size and a text
 * colour; the colour panel holds a colour selector. The application installs them at start.
 * Main thread. */
#ifndef NOX_JPATCHERLIB_UI_TOOLKIT_PANELS_H
#define NOX_JPATCHERLIB_UI_TOOLKIT_PANELS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Installs the panels and the font questions. */
void toolkit_panels_install(void);
/* Closes and frees the panels (before the toolkit shuts down). */
void toolkit_panels_free(void);

NOX_EXTERN_C_END

#ifdef __cplusplus
#include <juce_gui_extra/juce_gui_extra.h>

/* For tests: the panels' parts, made on first show (null before). */
juce::ComboBox *toolkit_panels_familybox();
juce::ComboBox *toolkit_panels_facebox();
juce::Slider *toolkit_panels_sizeslider();
juce::ColourSelector *toolkit_panels_fontcolour();
juce::ColourSelector *toolkit_panels_colourselector();
juce::DocumentWindow *toolkit_panels_colourwindow();
#endif

#endif
