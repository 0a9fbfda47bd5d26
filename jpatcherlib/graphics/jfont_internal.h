// The text layer's toolkit-facing helpers (C++ only): the typeface lookup every font goes through,
// fonts sized by character height, the installed-font list rule and the start-up of the layer.
#ifndef NOX_JPATCHERLIB_GRAPHICS_JFONT_INTERNAL_H
#define NOX_JPATCHERLIB_GRAPHICS_JFONT_INTERNAL_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

// Text handed in as UTF-8 as a toolkit string (length -1: up to the zero byte). Text that is not
// valid UTF-8 is read as Mac Roman: the toolkit's own UTF-8 reader writes past its buffer on
// malformed sequences.
juce::String jfont_string_from_utf8(const char *text, long length = -1);

// The typeface a toolkit font is drawn with: its family resolved (jfont_resolve_family), the
// style kept when the family has it; a slanted style gets the family's slanted face whether the
// family calls it "Italic" or "Oblique". Every look-and-feel of the program answers this from
// getTypefaceForFont.
juce::Typeface::Ptr jfont_typeface_for_font(const juce::Font &font);
// The style of `styles` (a family's face names) that serves the style asked: itself, else with
// "Italic" and "Oblique" exchanged; empty when the family has neither.
juce::String jfont_slanted_style(const juce::StringArray &styles, const juce::String &asked);

// A toolkit font of that family (empty: the default sans-serif), face and character height.
juce::Font jfont_make_juce_font(const juce::String &name, bool bold, bool italic, double charheight);
// Gives the font the character height (the toolkit's point height); 0 for a height that is not
// a finite number.
void jfont_set_juce_charheight(juce::Font &font, double charheight);
// Line height over character height of a toolkit font (1 when its typeface gives no ratio).
double jfont_juce_heightratio(const juce::Font &font);
juce::Font *jfont_get_juce_font(t_jfont *font);
t_jfont *jfont_create_from_juce_font(const juce::Font &font);

// The installed-font list rule: a name ending in a style word (" bold", " italic", ...) is
// dropped when its family, or the family followed by " plain", is in the list too. Order kept.
std::vector<std::string> jfont_filter_fontnames(const std::vector<std::string> &names);

// Installs the typeface lookup as the process's when the program set no look-and-feel of its own.
void jfont_init(void);
// The text layer's start-up, run by jgraphics_init: the typeface lookup, the text preferences of
// `nox` defined again with their accessors, and the patcher model's font measure hook.
void jfont_startup(void);

#endif
