// The colour panel's classes made by colorpanel_initclass in their order, from their own files.
#ifndef NOX_JPATCHERLIB_GRAPHICS_COLORPANEL_INTERNAL_H
#define NOX_JPATCHERLIB_GRAPHICS_COLORPANEL_INTERNAL_H

// The "colorselector" box class, in "box".
void colorselector_initclass_internal();
// The "colorpopup" class, in "nobox".
void colorpopup_initclass_internal();

#endif
